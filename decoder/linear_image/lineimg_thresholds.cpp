#include "linear_image/lineimg_thresholds.h"

#include "toolkit/matrix.h"

namespace vexo {

namespace {

// A scan line is judged on its first 128 falls.
constexpr i32 kMaxRuns = 128;

}  // namespace

i32 LineImg_EstimateEdgeThresholds(const u8 *samples, i32 count, i32 minDrop, i32 ratio, i32 *minStep,
                                   i32 /*scratch*/) {
    return Prof_EstimateFallThresholdsUpTo(samples, count, minDrop, ratio, minStep, kMaxRuns);
}

i32 LineImg_ContrastStep(const u8 *samples, i32 count, i32 minStep) {
    if (samples == nullptr || count <= 0) return minStep;
    i32 lo = 255, hi = 0;
    for (i32 k = 0; k < count; ++k) {
        lo = samples[k] < lo ? samples[k] : lo;
        hi = samples[k] > hi ? samples[k] : hi;
    }
    const i32 floor = (hi - lo) >> 3;
    return floor > minStep ? floor : minStep;
}

}  // namespace vexo
