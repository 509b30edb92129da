#pragma once

#include <cstdint>

namespace ovrinplayer
{
/** The faceplate choice, stored in the settings as "finish" and "vu". */
struct Skin
{
    /** Index into the finish table, 0 to 18. */
    std::int32_t finish = 0;
    /** VU meter style: 0 warm, 1 teal. */
    std::int32_t vu = 0;
};
} // namespace ovrinplayer
