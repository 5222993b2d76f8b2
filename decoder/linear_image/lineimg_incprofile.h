// The incremental scan profile: a second way of reading a candidate quadrilateral along
// many lines that the decode sequence does not call. It lays 20 lines across the
// quadrilateral, places every pixel they cross on one axis (the middle line's length) with
// a one-dimensional projective map fitted from how strong-gradient points drift from line
// to line, and then, call by call, projects a window of up to 8 lines onto that axis,
// sharpens the projection against the blur it measures in it and returns where the
// projection crosses its mid level.
//
// Coordinates: pixel (x, y) has its centre at (x, y). Positions on the common axis are
// 1/16 pixel of the middle line (line 10), from its start on the quadrilateral's first
// side (corners 0 and 2) towards the other (corners 1 and 3).
#pragma once

#include "core/types.h"
#include "toolkit/geometry_numeric.h"

namespace vexo {

inline constexpr i32 kIncLines = 20;
inline constexpr i32 kIncRefLine = kIncLines / 2;
inline constexpr i32 kIncLineCap = 1024;  // pixels of one line
inline constexpr i32 kIncWindow = 8;      // lines of one projection
inline constexpr i32 kIncBinsPerPixel = 4;
inline constexpr i32 kIncBinCap = kIncLineCap * kIncBinsPerPixel;
inline constexpr i32 kIncPointCap = 4096;  // drift points kept for the fit
inline constexpr i32 kIncLinePoints = 512;  // strong-gradient points of one line

// Drift point: position along line j (px), its line index, and how far its feature moved
// per line on the way to the next line (px).
struct INC_DRIFT_POINT {
    f32 t, j, d;
};

// The builder's state, the caller's memory (about 250 KB: static storage or an arena block).
struct LINEIMG_INC_PROFILE {
    f64 corner[4][2];
    f64 refLength;  // middle line's length, px
    i32 lines;      // 20 once laid
    i32 count[kIncLines];
    u8 value[kIncLines][kIncLineCap];
    i16 along[kIncLines][kIncLineCap];   // position along the line scaled to refLength, 1/16 px
    i16 across[kIncLines][kIncLineCap];  // line index, 1/256 line
    // Drift per line at common position u: alpha + beta u (px per line).
    f64 alpha, beta;
    i32 pointsUsed;  // points of the last fit round
    i32 next;        // centre line of the next window
    i32 first, last;  // lines of the last window, last excluded
    i32 bins;
    f64 sigma;  // blur of the last window, bins (1/4 px)
    i32 lo, hi;  // dark and light level of the last window (grey x 16)
    i32 sum[kIncBinCap];
    i32 weight[kIncBinCap];
    i32 proj[kIncBinCap];
    i32 sharp[kIncBinCap];
    INC_DRIFT_POINT points[kIncPointCap];
    u8 keep[kIncPointCap];
    i32 pointCount;
};

// Lays and samples the lines over the installed image and fits the map. Every corner must
// lie in the image and every line must cross at least 16 pixels. 1, or 0 (the state is then
// not usable: LineImg_IncProfileNext answers -1).
int LineImg_IncProfileBegin(LINEIMG_INC_PROFILE *s, const REGION_QUAD *quad);
// Projects the next window (the lines within 4 of the next centre line, up to 8), sharpens
// it and writes where it crosses its mid level, light to dark first, alternating, in 1/16
// pixel of the common axis; at most capacity. Returns the count, or -1 when no window is
// left.
i32 LineImg_IncProfileNext(LINEIMG_INC_PROFILE *s, i32 *out, i32 capacity);

// ---- Steps, each on the state.

// Strong-gradient points of both lines matched and their drifts appended; the fit of
// d = alpha + beta u, refitted four times without the points whose residual exceeds twice
// the mean. 1, or 0 with fewer than 8 points or a map that would fold within the lines.
int LineImg_IncFitDrift(LINEIMG_INC_PROFILE *s);
// Common position (px) of a pixel at position t (px) along line index j.
f64 LineImg_IncCommonPosition(const LINEIMG_INC_PROFILE *s, f64 t, f64 j);
// Sums the pixels of lines [first, last) into the bins, fills the empty bins from their
// neighbours and smooths by [1 2 1] / 4 (values grey x 16 in proj). 1, or 0 when no bin
// received a pixel.
int LineImg_IncProject(LINEIMG_INC_PROFILE *s, i32 first, i32 last);
// Dark and light levels of proj (its 5th and 95th percentile) and the blur in bins from
// them and the histogram of local slope peaks; 0 when the contrast is under 8 grey levels.
f64 LineImg_IncBlurWidth(const i32 *proj, i32 bins, i32 *lo, i32 *hi);
// out = proj convolved with 2 delta - Gaussian(sigma bins).
void LineImg_IncSharpen(const i32 *proj, i32 bins, f64 sigma, i32 *out);
// Positions (1/16 px, four per bin) where v crosses level, light to dark first.
i32 LineImg_IncLevelChanges(const i32 *v, i32 bins, i32 level, i32 *out, i32 capacity);

}  // namespace vexo
