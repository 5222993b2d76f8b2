// Which cases of an image sweep a build reads. The release build reads every case. Under a
// sanitizer the same decoder code runs over every frame at several times its cost, while the
// memory checks need each code path once: there a sweep reads a fixed eighth of its cases.
// The eighth is picked by a hash of the case's number, not every eighth case, so that a
// table whose kinds repeat with a period (seed % 4, angle steps) still has each kind read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace testkit {

#if defined(STACK_SANITIZED)
inline constexpr bool kSweepSampled = true;
#else
inline constexpr bool kSweepSampled = false;
#endif

// True when case `index` of a sweep (its running number, or its seed) is read in this build.
// A sweep of several groups (symbologies, symbol sizes) numbers the cases of each group from
// 0 and names the group: the first case of every group is always read.
inline bool InSweepSample(uint64_t index, uint64_t group = 0) {
    if (!kSweepSampled || index == 0) return true;
    uint64_t h = (index + 1) * 0x9E3779B97F4A7C15ull ^ (group * 0xC2B2AE3D27D4EB4Full);
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
    return (h & 7) == 0;
}

}  // namespace testkit
