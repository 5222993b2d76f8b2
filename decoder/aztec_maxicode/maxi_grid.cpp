/*
 * Turns grey pixels around a bulls-eye candidate into the numbers that a hexagonal grid fit needs:
 * threshold, ring pitch, module points and refined module centres. Control runs from a sampled
 * line to its edges, from the edges to the ring test, and from a passed test to points in the
 * image. The functions share g_maxiGrid: rays read its edge ratio and minimum step, and the
 * centroid walks read its threshold, so these must be set for the current candidate first.
 * Maxi_MeasureThreshold stores the threshold itself but hands step and ratio back through
 * pointers, so they affect rays only once they are in g_maxiGrid.
 */
#include "aztec_maxicode/maxi_grid.h"

#include "core/pixel.h"
#include "toolkit/profile.h"
#include "toolkit/sampling.h"

namespace vexo {

// Maxi_ResetGridState builds the same values separately, so a changed default has to be changed in
// both places.
MAXI_GRID_STATE g_maxiGrid = {.stage = 0,
                              .threshold = 0,
                              .points = {},
                              .pitches = {},
                              .idealRings = {},
                              .imageRings = {},
                              .centre = {},
                              .edgeRatio = kMaxiInitialEdgeRatio,
                              .minStep = kMaxiInitialMinStep};

void Maxi_ResetGridState() {
    g_maxiGrid = MAXI_GRID_STATE{};
    g_maxiGrid.edgeRatio = kMaxiInitialEdgeRatio;
    g_maxiGrid.minStep = kMaxiInitialMinStep;
}

namespace {

constexpr i32 kEdgeDescents = 256;
constexpr i32 kMinDrop = 6;
constexpr float kModuleFirstOffset = 32.0f;  // two samples past the dark run's start, in 1/16
constexpr float kModuleNearest = 7.0f;       // ring pitches from the start
constexpr float kModuleFarthest = 9.3f;

bool InImage(i64 x, i64 y) { return x >= 0 && y >= 0 && x < g_image.width && y < g_image.height; }

// Does no bounds check and takes the row stride to be the image width; callers establish that (x,
// y) lies inside first.
i32 ImagePixel(i32 x, i32 y) { return g_image.data[static_cast<i64>(y) * g_image.width + x]; }

}  // namespace

// A descent is a strictly falling run of samples; a sample that starts none is skipped
// together with the one after it.
void Maxi_EstimateEdgeParams(const u8 *run, i32 n, i32 readable, i32 minDrop, i32 minRatio, i32 *step, i32 *ratio,
                             i32 *drops, i32 *ratios, i32 capacity) {
    // Averages the kept descents and returns 0.45 of the mean drop and of the mean relative drop.
    // For 100, 80, 56, 60 the one descent drops 44, its ratio is (44 x 1024 + 50) / 100 = 451, and
    // the results are step 20 and ratio 203.
    i32 count = 0;
    i64 sumDrop = 0;
    i64 sumRatio = 0;
    // The bound is readable and not n, so a descent still falling at the last sample may close on
    // run[n] when that pixel exists.
    auto falls = [&](i32 k) { return k + 1 < readable && run[k + 1] < run[k]; };
    for (i32 j = 0; run != nullptr && j < n && count < capacity;) {
        if (!falls(j)) {
            j += 2;
            continue;
        }
        i32 k = j + 1;
        while (k < n && falls(k)) ++k;
        const i32 top = run[j];
        const i32 drop = top - run[k];
        // A descent must pass both the absolute and the relative limit. top is at least 1 because
        // a lower sample follows it, so the division below never meets zero.
        if (drop > minDrop && static_cast<i64>(drop) * 1024 >= static_cast<i64>(top) * minRatio) {
            const i32 r = (drop * 1024 + top / 2) / top;
            if (drops != nullptr) drops[count] = drop;
            if (ratios != nullptr) ratios[count] = r;
            sumDrop += drop;
            sumRatio += r;
            ++count;
        }
        // run[k] ended the descent and so cannot start another; the scan resumes after it.
        j = k + 1;
    }
    if (count == 0) {
        *step = kMaxiInitialMinStep;
        *ratio = kMaxiInitialEdgeRatio;
        return;
    }
    // Adding half rounds the means to nearest. The floors below matter for weak edges: a mean drop
    // under 15 gives the step 7, one more than the 6 returned when no descent is kept.
    const i64 half = count >> 1;
    const i32 r = static_cast<i32>(0.45 * static_cast<double>((sumRatio + half) / count) + 0.5);
    const i32 s = static_cast<i32>(0.45 * static_cast<double>((sumDrop + half) / count) + 0.5);
    *ratio = r < kMaxiInitialEdgeRatio ? kMaxiInitialEdgeRatio : r;
    *step = s < 7 ? 7 : s;
}

// A centre outside the image or a size of 0 leaves n at 0 and takes the default path, which still
// writes all three results.
void Maxi_MeasureThreshold(const MAXI_BULLSEYE *candidate, i32 size, i32 *step, i32 *ratio) {
    if (candidate == nullptr || step == nullptr || ratio == nullptr) return;
    const i32 w = g_image.width;
    i64 n = 0;
    i64 start = 0;
    if (g_image.data != nullptr && InImage(candidate->x, candidate->y)) {
        // Clamping the start at column 0 does not shorten the run, it shifts it: with x = 30 and
        // size 40 the pixels are 0..119 and not -30..89. From here on start is a column, and after
        // the block it is an offset into the whole image.
        const double x0 = static_cast<double>(candidate->x) - 1.5 * size;
        start = x0 > 0 ? static_cast<i64>(x0) : 0;
        n = 3 * static_cast<i64>(size) < w ? 3 * static_cast<i64>(size) : w - 1;
        // The run reads on into the next rows, never past the image.
        const i64 offset = static_cast<i64>(candidate->y) * w + start;
        const i64 left = static_cast<i64>(w) * g_image.height - offset;
        if (n > left) n = left;
        if (n < 0) n = 0;
        start = offset;
    }
    if (n < 1) {
        g_maxiGrid.threshold = kMaxiEmptyThreshold;
        Maxi_EstimateEdgeParams(nullptr, 0, 0, kMinDrop, kMaxiInitialEdgeRatio, step, ratio, nullptr, nullptr, 0);
        return;
    }
    const u8 *run = g_image.data + start;
    const i64 total = static_cast<i64>(w) * g_image.height;
    // One pixel beyond the run may be read unless the run ends on the last pixel of the image.
    const i32 readable = static_cast<i32>(start + n < total ? n + 1 : n);
    i32 drops[kEdgeDescents];
    i32 ratios[kEdgeDescents];
    Maxi_EstimateEdgeParams(run, static_cast<i32>(n), readable, kMinDrop, kMaxiInitialEdgeRatio, step, ratio, drops,
                            ratios, kEdgeDescents);
    i32 lo = 255;
    i32 hi = 0;
    for (i64 k = 0; k < n; ++k) {
        if (run[k] < lo) lo = run[k];
        if (run[k] > hi) hi = run[k];
    }
    g_maxiGrid.threshold = (hi + lo) >> 1;
}

i32 Maxi_MeasureRingPitch(const MAXI_BULLSEYE *candidate, i32 size) {
    if (candidate == nullptr) return 0;
    const i32 x = candidate->x;
    const i32 y = candidate->y;
    const i32 w = g_image.width;
    // A centre on the outermost rows or columns has no room for a ray on one side and gives 0.
    if (!(x > 0 && x < w - 1 && y > 0 && y < g_image.height - 1)) return 0;
    const i64 a = static_cast<i64>(2.5 * size);
    const GEO_POINT from{x, y};
    const GEO_POINT right{static_cast<i32>(x + a < w ? x + a : w), y};
    const GEO_POINT left{static_cast<i32>(x - a > 0 ? x - a : 0), y};
    const i32 pr = Maxi_MeasureRay(&from, &right, 0, nullptr, nullptr, 0, 1);
    const i32 pl = Maxi_MeasureRay(&from, &left, 0, nullptr, nullptr, 0, 0);
    // One passing side is enough, so a bulls-eye damaged or cut off on the other side still yields
    // a pitch.
    if (pr > 0 && pl > 0) return (pr + pl) / 2;
    return pr > 0 ? pr : (pl > 0 ? pl : 0);
}

i32 Maxi_MeasureRay(const GEO_POINT *from, const GEO_POINT *to, i32 mode, GEO_POINT *points, i32 *count,
                    i32 capacity, i32 subpixel) {
    if (from == nullptr || to == nullptr || g_image.data == nullptr) return 0;
    u8 samples[kMaxiRaySamples];
    i32 n = 0;
    if (subpixel != 0) {
        n = Geo_SampleLine16(from->x * 16, from->y * 16, to->x * 16, to->y * 16, samples, kMaxiRaySamples);
    } else {
        n = Geo_SampleLine(g_image.data, from, to, samples, kMaxiRaySamples);
    }
    i32 rising[kMaxiRayEdges];
    i32 falling[kMaxiRayEdges];
    const i32 nr = Prof_FindRisingEdges(samples, n, g_maxiGrid.edgeRatio, g_maxiGrid.minStep, rising, kMaxiRayEdges);
    const i32 nf = Prof_FindFallingEdges(samples, n, g_maxiGrid.edgeRatio, g_maxiGrid.minStep, falling, kMaxiRayEdges);
    i32 modules[kMaxiRayModules] = {};
    float ratios[kMaxiRayModules] = {};
    // The initialiser is positional and must follow the field order of MAXI_RAY_RINGS; limit and
    // mode are both i32, so swapping them would still compile.
    MAXI_RAY_RINGS rec{rising, falling, nr, nf, modules, 0, ratios, kMaxiRayModules, mode, 0, 0};
    const i32 pitch = Maxi_AnalyseRayRings(&rec);
    // Positions are in 1/16 of a sample, so the pitch must be at least one whole sample. When this
    // is not reached *count keeps its old value, so the caller has to initialise it.
    if (mode == 1 && pitch > 15 && count != nullptr) {
        *count = 0;
        *count = Maxi_RayModulePoints(from, to, modules, ratios, rec.moduleCount, points, capacity);
    }
    return pitch;
}

i32 Maxi_AnalyseRayRings(MAXI_RAY_RINGS *rec) {
    if (rec == nullptr || rec->rising == nullptr || rec->falling == nullptr) return 0;
    if (rec->risingCount < 3 || rec->fallingCount < 3) return 0;
    const i32 *r = rec->rising;
    const i32 *f = rec->falling;
    // The d values are the widths of the three dark rings and the l values those of the two light
    // rings between them. Requiring all to be positive forces the order f0 < r0 < f1 < r1 < f2 <
    // r2, which rejects a ray whose first edge is a rising one.
    const i32 d1 = r[0] - f[0];
    const i32 d2 = r[1] - f[1];
    const i32 d3 = r[2] - f[2];
    const i32 l1 = f[1] - r[0];
    const i32 l2 = f[2] - r[1];
    if (d1 <= 0 || d2 <= 0 || d3 <= 0 || l1 <= 0 || l2 <= 0) return 0;
    // Dark rings alike within 1.5 of each other, except that the second may reach 1.6 times
    // the third.
    const double a = d1, b = d2, c = d3;
    if (!(b <= 1.5 * a && a <= 1.5 * b && c <= 1.5 * a && c <= 1.5 * b && a <= 1.5 * c && b <= 1.6 * c)) return 0;
    const i32 span = r[2] - f[0];
    const float w = static_cast<float>(d1 + d2 + d3) / 3.0f;
    const float u = static_cast<float>(l1 + l2) * 0.5f;
    rec->darkMean = static_cast<i32>(w + 0.5f);
    rec->lightMean = static_cast<i32>(u + 0.5f);
    // Three dark and two light rings make five widths, and adding 2 rounds to nearest. With
    // falling edges at 100, 196, 292 and rising ones at 148, 244, 340 the span is 240 and the
    // pitch 48.
    const i32 pitch = (span + 2) / 5;
    if (rec->mode != 1) return pitch;
    if (rec->fallingCount < 4) return 0;
    const float gap = static_cast<float>(f[3] - r[2]);
    // The light gap beyond the third ring must be 0.9 to 2.2 mean light widths; for a mean of 48
    // that is 43.2 to 105.6.
    if (gap < 0.9f * u || gap > 2.2f * u) return 0;
    const i32 pairs = rec->risingCount < rec->fallingCount ? rec->risingCount : rec->fallingCount;
    const float ringPitch = static_cast<float>(span) / 5.0f;
    for (i32 k = 3; k < pairs && k < kMaxiRayEdges && rec->moduleCount < rec->limit; ++k) {
        const i32 run = r[k] - f[k];
        float pos = static_cast<float>(f[k]) + 0.5f * w + kModuleFirstOffset;
        // Rounds the dark run to whole modules: at pitch 48 a run of 100 passes 24 and 72 but not
        // 120, so it counts as two, the second placed one mean dark width further on.
        for (i32 m = 0; run >= (pitch >> 1) + m * pitch && rec->moduleCount < rec->limit; ++m, pos += w) {
            const float ratio = pos / ringPitch;
            // A dark run this close to the bulls-eye fails the whole ray, not just this module.
            if (ratio < kModuleNearest) return 0;
            if (rec->modules != nullptr) rec->modules[rec->moduleCount] = static_cast<i32>(pos + 0.5f);
            if (rec->ratios != nullptr) rec->ratios[rec->moduleCount] = ratio;
            ++rec->moduleCount;
        }
    }
    return pitch;
}

i32 Maxi_RayModulePoints(const GEO_POINT *from, const GEO_POINT *to, const i32 *positions, const float *ratios,
                         i32 count, GEO_POINT *points, i32 capacity) {
    if (from == nullptr || to == nullptr || positions == nullptr || ratios == nullptr || points == nullptr) return 0;
    i32 written = 0;
    for (i32 k = 0; k < count && written < capacity; ++k) {
        // A far module is skipped without ending the loop, so the number returned can be smaller
        // than count.
        if (ratios[k] > kModuleFarthest) continue;
        SEGMENT_STEP s{from->x * 16, from->y * 16, to->x * 16, to->y * 16, positions[k], 0, 0};
        Geo_SegmentPointAt(&s);
        points[written++] = GEO_POINT{s.outX, s.outY};
    }
    return written;
}

namespace {

// One walk of the dark centroid: from (x, y) (1/16 pixel) by (sx, sy) per pixel while the
// walked coordinate stays within its limit; stops at a light pixel or one brighter than
// 1.08 times the one before.
struct CentroidSums {
    u64 w;
    u64 sx;
    u64 sy;
};

void CentroidWalk(i32 x, i32 y, i32 sx, i32 sy, i32 steps, i32 previous, CentroidSums *sums) {
    const i32 t = g_maxiGrid.threshold;
    for (i32 k = 0; k < steps; ++k, x += sx, y += sy) {
        // Also protects the unsigned sums: a negative coordinate is turned away before it is cast.
        if (!InImage(x >> 4, y >> 4)) return;
        const i32 g = ImagePixel(x >> 4, y >> 4);
        if (g >= t) return;
        // The limit is truncated: after a pixel of 40 the walk accepts up to 43. A negative
        // previous switches the test off for the first pixel of a walk.
        if (previous >= 0 && g > static_cast<i32>(1.08 * previous)) return;
        // Darker pixels weigh more, and the weight is at least 1 for any pixel below a threshold
        // of at most 255.
        const u64 weight = static_cast<u64>(255 - g);
        sums->w += weight;
        sums->sx += weight * static_cast<u64>(x);
        sums->sy += weight * static_cast<u64>(y);
        previous = g;
    }
}

}  // namespace

i32 Maxi_DarkCentroid(const GEO_POINT *p, i32 radius, GEO_POINT *out) {
    if (p == nullptr || out == nullptr) return 0;
    const i64 x = p->x;
    const i64 y = p->y;
    const i64 r2 = 2 * static_cast<i64>(radius);
    *out = *p;
    // The margin of twice the radius plus a pixel exceeds the longest walk, 1.3 times the radius
    // on each axis.
    if (g_image.data == nullptr ||
        !(x - r2 > 16 && x + r2 < (static_cast<i64>(g_image.width) - 1) * 16 && y - r2 > 16 &&
          y + r2 < (static_cast<i64>(g_image.height) - 1) * 16)) {
        return 0;
    }
    const i32 r = radius < 0 ? 0 : radius;
    const i32 px = p->x;
    const i32 py = p->y;
    const i32 centre = ImagePixel(px >> 4, py >> 4);
    // Whole steps within r, and within 1.3 r on the diagonals (their limit is on y).
    const i32 straight = r / 16;
    const i32 diagUp = (py - static_cast<i32>(py - 1.3 * r)) / 16;
    const i32 diagDown = (static_cast<i32>(py + 1.3 * r) - py) / 16;
    CentroidSums s{0, 0, 0};
    // Only this walk includes the centre pixel, hence its extra step; the other seven start one
    // pixel out, so the centre is weighted once, and compare their first pixel with it.
    CentroidWalk(px, py, -16, 0, straight + 1, -1, &s);
    CentroidWalk(px + 16, py, 16, 0, straight, centre, &s);
    CentroidWalk(px, py - 16, 0, -16, straight, centre, &s);
    CentroidWalk(px, py + 16, 0, 16, straight, centre, &s);
    CentroidWalk(px - 16, py - 16, -16, -16, diagUp, centre, &s);
    CentroidWalk(px + 16, py + 16, 16, 16, diagDown, centre, &s);
    CentroidWalk(px + 16, py - 16, 16, -16, diagUp, centre, &s);
    CentroidWalk(px - 16, py + 16, -16, 16, diagDown, centre, &s);
    if (s.w > 0) *out = GEO_POINT{static_cast<i32>(s.sx / s.w), static_cast<i32>(s.sy / s.w)};
    return 1;
}

void Maxi_EquilateralApex(const GEO_POINT *a, const GEO_POINT *b, GEO_POINT *out) {
    if (a == nullptr || b == nullptr || out == nullptr) return;
    // Local copies let out be the same point as a or b, and 64 bits hold the scaled products.
    const i64 ax = a->x, ay = a->y, bx = b->x, by = b->y;
    // Midpoint of a-b plus its perpendicular times 0.86602, the sine of 60 degrees. For a = (0, 0)
    // and b = (100, 0) the apex is (50, -86); swapping a and b puts it on the other side, at (50,
    // 86).
    out->x = static_cast<i32>(((by - ay) * 86602 + (ax + bx) * 50000) / 100000);
    out->y = static_cast<i32>(((ax - bx) * 86602 + (ay + by) * 50000) / 100000);
}

}  // namespace vexo
