#pragma once

#include <cstdint>

namespace ovrinplayer::artwork
{
/** A hash of a lattice point, so that grain and texture come out the same on every run. */
inline uint32_t latticeHash (int x, int y, uint32_t seed) noexcept
{
    auto h = (uint32_t) x * 374761393u + (uint32_t) y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

/** The lattice point's value in 0..1. */
inline float latticeRandom01 (int x, int y, uint32_t seed) noexcept
{
    return (float) (latticeHash (x, y, seed) & 0xffffffu) / 16777216.0f;
}
} // namespace ovrinplayer::artwork
