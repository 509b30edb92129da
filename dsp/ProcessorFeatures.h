#pragma once

namespace ovrinplayer
{
/** Whether the processor has fused multiply-add, asked once; false where the question has no
    meaning. The filter loops written for it are chosen by this at run time; they may use 256-bit
    AVX as well, which every such processor has and which the check requires the system to support.
*/
inline bool hasFusedMultiplyAdd() noexcept
{
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("fma") != 0;
    }();
    return has;
#else
    return false;
#endif
}

/** Whether the processor also has four-lane double-precision vectors with lane permutes (AVX2). */
inline bool hasWideFusedMultiplyAdd() noexcept
{
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool has = [] {
        __builtin_cpu_init();
        return hasFusedMultiplyAdd() && __builtin_cpu_supports ("avx2") != 0;
    }();
    return has;
#else
    return false;
#endif
}
} // namespace ovrinplayer
