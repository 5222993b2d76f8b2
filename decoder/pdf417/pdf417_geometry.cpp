/*
 * Finds the straight lines that frame a PDF417 symbol, starting from the two ends of one detected
 * guard. PDF_BuildSymbolLines fits the guard's outer line, measures the row direction, fits the
 * inner line and intersects them into corners; PDF_ReadSymbolRows then reads the row indicators
 * along that frame. Both fits sample short cross segments, let their edges vote in a Hough
 * accumulator and take the best supported angle. Lines are kept as slope and intercept, with
 * kPdfVerticalSlope marking a vertical line whose intercept is an x position. After a decode,
 * PDF_ReleaseCoveredCandidates retires guards lying inside the symbol or hands back its partner
 * guard.
 */
#include "pdf417/pdf417_geometry.h"

#include <cmath>
#include <cstring>

#include "core/arena.h"
#include "core/pixel.h"
#include "pdf417/pdf417_rows.h"
#include "pdf417/pdf417_scanline.h"
#include "pdf417/pdf417_state.h"
#include "toolkit/angle_tables.h"
#include "toolkit/geometry_points.h"
#include "toolkit/quad.h"
#include "toolkit/sampling.h"

namespace vexo {

namespace {

// Angles are in hundredths of a radian, so 157 is a quarter turn and 314 half a turn. Thirty bins
// cover about 8.6 degrees to either side of the expected angle.
constexpr i32 kGuardAngleBins = 30;
constexpr i32 kSampleBlock = 440;
// This block later holds one count and bin pair per distance, so it must not be smaller than the
// number of distances a fit uses. The guard fit needs at most 200 and the row fit 104.
constexpr i32 kOffsetCount = 440;
constexpr i32 kRowMaxBins = 104;
constexpr i32 kRowMaxEdges = 105;

i32 Abs32(i32 v) { return v < 0 ? -v : v; }
i32 Max32(i32 a, i32 b) { return a > b ? a : b; }
i32 Min32(i32 a, i32 b) { return a < b ? a : b; }

// The remainder of a negative number is negative in C++, so one turn is added to get a valid table
// index.
i32 WrapAngle(i32 a) {
    a %= kAngleSteps;
    return a < 0 ? a + kAngleSteps : a;
}

// Point k of the rasterised segment p-q (k = 0 .. L), as the toolkit's rasterisers walk it.
GEO_POINT WalkPoint(GEO_POINT p, GEO_POINT q, i64 L, i64 k) {
    // Needs L above 0. Each axis is rounded to the nearest pixel, with the sign put back
    // afterwards so that both directions round alike. For a step of 10 across and 3 down with L
    // 10, k 5 gives 5 across and (30 + 10) / 20 = 2 down.
    const i64 dx = static_cast<i64>(q.x) - p.x;
    const i64 dy = static_cast<i64>(q.y) - p.y;
    const i64 ox = (2 * k * (dx < 0 ? -dx : dx) + L) / (2 * L);
    const i64 oy = (2 * k * (dy < 0 ? -dy : dy) + L) / (2 * L);
    return GEO_POINT{static_cast<i32>(p.x + (dx < 0 ? -ox : ox)), static_cast<i32>(p.y + (dy < 0 ? -oy : oy))};
}

// A list of Geo_SegmentStepPixelOffsets pairs (x step, pixel offset) as steps across and
// down, with the box they span: worked out once for the many segments a fit samples.
struct STEPS {
    // Borrowed from the caller's offsets, which are rewritten in place; the struct owns nothing.
    GEO_POINT *at;
    i32 n;
    i32 minX, maxX, minY, maxY;
};

// After this call y holds a row step instead of a pixel offset, so the list must not be converted
// twice.
STEPS OffsetsToSteps(GEO_POINT *offsets, i32 n) {
    const i64 w = g_image.width;
    STEPS st{offsets, n, 0, 0, 0, 0};
    for (i32 j = 0; j < n; ++j) {
        const i32 dx = offsets[j].x;
        // An offset is row step times width plus x step, so taking off x leaves an exact multiple.
        // In a 640 wide image, offset 1278 with x step -2 gives 1280 / 640 = 2 rows.
        const i32 dy = static_cast<i32>((static_cast<i64>(offsets[j].y) - dx) / (w > 0 ? w : 1));
        offsets[j].y = dy;
        st.minX = j == 0 ? dx : Min32(st.minX, dx);
        st.maxX = j == 0 ? dx : Max32(st.maxX, dx);
        st.minY = j == 0 ? dy : Min32(st.minY, dy);
        st.maxY = j == 0 ? dy : Max32(st.maxY, dy);
    }
    return st;
}

// Samples the steps translated to start; outside pixels read 0. The test per point only
// where the steps' box does not lie inside the frame.
i32 SampleSteps(GEO_POINT start, const STEPS &st, u8 *out) {
    const i64 w = g_image.width;
    const i64 h = g_image.height;
    const u8 *data = g_image.data;
    const GEO_POINT *d = st.at;
    // One test of the steps' extreme corners replaces a test per sample. It is done in 64 bits so
    // that a far off start cannot wrap.
    if (data != nullptr && static_cast<i64>(start.x) + st.minX >= 0 && static_cast<i64>(start.x) + st.maxX < w &&
        static_cast<i64>(start.y) + st.minY >= 0 && static_cast<i64>(start.y) + st.maxY < h) {
        const u8 *origin = data + static_cast<i64>(start.y) * w + start.x;
        for (i32 j = 0; j < st.n; ++j) out[j] = origin[static_cast<i64>(d[j].y) * w + d[j].x];
        return st.n;
    }
    for (i32 j = 0; j < st.n; ++j) {
        const i64 x = static_cast<i64>(start.x) + d[j].x;
        const i64 y = static_cast<i64>(start.y) + d[j].y;
        // The zeros outside the frame can look like an edge at the border to the edge finders.
        out[j] = (x >= 0 && x < w && y >= 0 && y < h && data != nullptr) ? data[y * w + x] : 0;
    }
    return st.n;
}

// Expected normal angle of the line from v to mid.
i32 NormalAngle(GEO_POINT v, GEO_POINT mid) {
    // The arctangent cannot tell a direction from its opposite, so half a turn is added when mid
    // is not to the right of v. An offset of (10,10) gives 78 and (-10,-10) gives 392. Results
    // such as -78 for (10,-10) are left for WrapAngle.
    const i32 base = mid.x - v.x >= 1 ? 0 : 314;
    // Equal x values make base 314, so mid below v gives 157 and mid above v, or on it, gives 471.
    if (mid.x == v.x) return mid.y - v.y < 1 ? base + 157 : base - 157;
    const f64 slope = (static_cast<f64>(mid.y) - v.y) / (static_cast<f64>(mid.x) - v.x);
    const f64 a = std::fabs(slope);
    if (a >= kPdfVerticalSlope) return slope > 0 ? base + 157 : base - 157;
    if (a <= kPdfFlatSlope) return base;
    return base + static_cast<i32>(100.0 * std::atan(slope));
}

// One Hough vote of the fits: accumulator cells[rho * angles + k], byte counters that stop
// at 255.
struct HOUGH {
    // Row r of the accumulator is a distance from the reference point and column k an angle of
    // firstAngle + k. The shift sets the unit of distance: points come in sixteenths of a pixel
    // and the sines are scaled by 2^20, so dropping 24 bits leaves whole pixels and 22 leaves
    // quarters.
    u8 *cells;
    i32 distances;
    i32 angles;
    i32 firstAngle;
    i32 shift;  // 22: quarter pixels; 24: whole pixels
    // The sines and cosines of the bins' angles, in bin order (wrapped once, not per vote).
    i64 sin[kRowMaxBins];
    i64 cos[kRowMaxBins];
    // The tables hold kRowMaxBins angles, so a caller must not ask for more. The first angle may
    // be negative and is wrapped before the first lookup.
    HOUGH(u8 *c, i32 d, i32 a, i32 first, i32 s) : cells(c), distances(d), angles(a), firstAngle(first), shift(s) {
        i32 t = WrapAngle(first);
        for (i32 k = 0; k < a && k < kRowMaxBins; ++k, t = t + 1 == kAngleSteps ? 0 : t + 1) {
            sin[k] = kAngleSin[t];
            cos[k] = kAngleCos[t];
        }
    }
};

// Adds one edge point to the cell of its distance at each angle, using distance = x cos + y sin
// from the reference point. Points of one straight line pile up where the angle is the line's
// normal.
void Vote(const HOUGH &h, i64 dx, i64 dy) {
    for (i32 k = 0; k < h.angles; ++k) {
        const i64 rho = (dy * h.sin[k] + dx * h.cos[k]) >> h.shift;
        // As an unsigned number a negative distance is huge, so one comparison drops both too near
        // and too far.
        if (static_cast<u64>(rho) >= static_cast<u64>(h.distances)) continue;
        u8 &c = h.cells[rho * h.angles + k];
        // Stopping at 255 keeps a strong cell strong; wrapping to 0 would wipe out the best line.
        if (c < 255) ++c;
    }
}

// The (count, bin) pair of every distance, strongest first, in pairs; answers their count.
// With peak given, also the accumulator's strongest cell above 3, the first in row order
// (distance -1 when none): each row's first strongest bin, the first row whose count beats
// the rows before (one walk over the cells, not a second).
i32 PeakPairs(const HOUGH &h, GEO_POINT *pairs, i32 capacity, GEO_POINT *peak = nullptr) {
    const i32 n = Min32(h.distances, capacity);
    // The pairs stop at the capacity, but the search for the strongest cell has to see the
    // remaining distances too.
    const i32 rows = peak != nullptr ? h.distances : n;
    i32 peakRho = -1, peakBin = 0, peakCount = 3;
    for (i32 r = 0; r < rows; ++r) {
        const u8 *row = h.cells + static_cast<i64>(r) * h.angles;
        // The row's first strongest bin: its count first (a reduction the compiler runs in
        // lanes), then where it first stands.
        u8 most = 0;
        for (i32 k = 0; k < h.angles; ++k) most = row[k] > most ? row[k] : most;
        i32 best = 0;
        while (row[best] != most) ++best;
        if (r < n) pairs[r] = GEO_POINT{row[best], best};
        if (row[best] > peakCount) peakRho = r, peakBin = best, peakCount = row[best];
    }
    // The bin travels with its count as y, so after the sort a pair no longer tells its distance.
    // DistancePeak finds that again.
    Geo_ShellSortPointsDesc(pairs, n);
    if (peak != nullptr) *peak = GEO_POINT{peakRho, peakBin};
    return n;
}

// The winning angle bin among the `considered` strongest pairs, or -1.
i32 ScorePairs(const GEO_POINT *pairs, i32 n, i32 considered, i32 *score) {
    // Picks an angle supported by several strong distances instead of the single strongest cell. A
    // candidate scores its own count plus the other counts divided by the gap in bins plus one.
    // Counts 40, 38 and 37 at bins 3, 15 and 16 score 4556, 5957 and 5885, so bin 15 wins although
    // bin 3 has the highest count.
    const i32 m = Min32(n, considered);
    if (m <= 0 || pairs[0].x <= 3) return -1;
    i32 best = -1;
    i32 bestScore = 0;
    for (i32 i = 0; i < m; ++i) {
        const i32 ci = pairs[i].x;
        // Pairs more than a fifth weaker than the strongest cannot win, though they still lend
        // support. Against 40, a count of 32 stays in and 31 is out.
        if (ci <= 3 || 5 * (pairs[0].x - ci) > pairs[0].x) continue;
        i32 s = 100 * ci;
        for (i32 j = 0; j < m; ++j) {
            if (j != i && pairs[j].x > 3) s += 100 * pairs[j].x / (Abs32(pairs[i].y - pairs[j].y) + 1);
        }
        if (best < 0 || s > bestScore) best = i, bestScore = s;
    }
    if (best < 0) return -1;
    if (score != nullptr) *score = bestScore;
    return pairs[best].y;
}

// The distance with the largest count above 3 in column bin (first on ties), or -1.
i32 DistancePeak(const HOUGH &h, i32 bin) {
    // Looks up the distance that belongs to the angle chosen by ScorePairs. The strict comparison
    // keeps the nearest of equal peaks.
    i32 best = -1;
    for (i32 r = 0; r < h.distances; ++r) {
        const u8 c = h.cells[static_cast<i64>(r) * h.angles + bin];
        if (c > 3 && (best < 0 || c > h.cells[static_cast<i64>(best) * h.angles + bin])) best = r;
    }
    return best;
}

void LineThrough(GEO_POINT p, GEO_POINT q, SLOPE_LINE *line) {
    f64 intercept = 0;
    Geo_SlopeAndInterceptFromPoints(p, q, line, &intercept);
    line->intercept = intercept;
}

// Blocks of a fit, given back newest first.
struct FIT_BLOCKS {
    u8 *cells;
    u8 *samples;
    GEO_POINT *offsets;
    // Either all three blocks are held and zeroed, or none is. The accumulator has to start at
    // zero because votes only add to it.
    bool Take(i32 cellBytes) {
        cells = Mem_Alloc(cellBytes);
        samples = cells != nullptr ? Mem_Alloc(kSampleBlock) : nullptr;
        offsets = samples != nullptr ? Mem_AllocArray<GEO_POINT>(kOffsetCount) : nullptr;
        if (offsets == nullptr) {
            Release();
            return false;
        }
        std::memset(cells, 0, static_cast<size_t>(cellBytes));
        std::memset(samples, 0, kSampleBlock);
        std::memset(offsets, 0, kOffsetCount * sizeof(GEO_POINT));
        return true;
    }
    // Clears the pointers as well, so a repeated call frees nothing twice.
    void Release() {
        if (offsets != nullptr) Mem_Free(offsets);
        if (samples != nullptr) Mem_Free(samples);
        if (cells != nullptr) Mem_Free(cells);
        cells = samples = nullptr;
        offsets = nullptr;
    }
};

bool ImageUsable() { return g_image.data != nullptr && g_image.width > 0 && g_image.height > 0; }

}  // namespace

// Fits the line along a guard edge between p and q: cross segments are sampled along the walk and
// their falling edges vote. Returns 1 for a fitted line. A result of -2 or -3 means too little
// support, and the line then simply runs through p and q. A result of 0 means nothing was fitted
// and the line was not written. Swapping p and q turns the cross segments round, which changes
// which edges read as falling.
int PDF_FitGuardLine(GEO_POINT p, GEO_POINT q, i32 width16, i32 minStep, SLOPE_LINE *line, i32 *score) {
    if (line == nullptr || !ImageUsable()) return 0;
    FIT_BLOCKS b{};
    if (!b.Take(kPdfGuardAccumulator)) return 0;
    if (score != nullptr) *score = 0;
    const i64 L = Max32(Abs32(q.x - p.x), Abs32(q.y - p.y));
    // Refuses a segment too short to have a direction and a width beyond a third of the image.
    if (L <= 1 || 3 * static_cast<i64>(width16) > g_image.width || width16 < 0) {
        b.Release();
        return 0;
    }
    const GEO_POINT mid{static_cast<i32>((static_cast<i64>(p.x) + q.x) >> 1),
                        static_cast<i32>((static_cast<i64>(p.y) + q.y) >> 1)};
    GEO_POINT v{};
    // Distances are measured from a point set off from the middle by 10 pixels, so the sought line
    // keeps clear of distance 0, where votes would turn negative and be lost.
    Geo_OffsetPerpendicularAtEnd(&p, &mid, -10, &v);
    const i32 a0 = NormalAngle(v, mid);
    // The range grows with the guard. A width16 of 32 gives 6 * 32 / 17 = 11, then 1.2 * 21 = 25,
    // and so 100 quarter pixel bins. The cap of 50 holds the accumulator to 200 rows.
    const i32 R = Min32(50, static_cast<i32>(1.2 * (6 * width16 / 17 + 10)));
    const HOUGH h{b.cells, 4 * R, kGuardAngleBins, a0 - 15, 22};
    // Reach of the cross segment to each side of the walk: 5 pixels for a width16 of 32.
    const i32 half = 3 * width16 / 17;
    GEO_POINT a{};
    GEO_POINT e{};
    Geo_OffsetPerpendicularAtEnd(&q, &p, half, &a);
    Geo_OffsetPerpendicularAtEnd(&q, &p, -half, &e);
    const i32 n = Geo_SegmentStepPixelOffsets(&a, &e, b.offsets, 110, 0, 1);
    const STEPS steps = OffsetsToSteps(b.offsets, n);
    // Long guards are sampled more thinly to limit the work: a length of 50 gives 49 cuts, and one
    // of 102 gives 34.
    const i32 stride = L <= 50 ? 1 : L <= 101 ? 2 : 3;
    i32 edges[10];
    for (i64 k = 0; n > 0 && k < L - 1; k += stride) {
        const GEO_POINT cur = WalkPoint(p, q, L, k);
        const GEO_POINT start{static_cast<i32>(static_cast<i64>(a.x) + cur.x - p.x),
                              static_cast<i32>(static_cast<i64>(a.y) + cur.y - p.y)};
        SampleSteps(start, steps, b.samples);
        const i32 found = PDF_FallingEdgeCentres(b.samples, n, edges, 10, minStep);
        for (i32 f = 0; f < found; ++f) {
            // Edge positions are in sixteenths of a sample. The cross segment has p at its middle,
            // so twice the way from a to p is its full span, and edge / n scales that span to the
            // edge's place.
            const i64 dx = 16 * (static_cast<i64>(start.x) - v.x) + 2 * static_cast<i64>(edges[f]) * (p.x - a.x) / n;
            const i64 dy = 16 * (static_cast<i64>(start.y) - v.y) + 2 * static_cast<i64>(edges[f]) * (p.y - a.y) / n;
            Vote(h, dx, dy);
        }
    }
    GEO_POINT *pairs = b.offsets;  // the offsets are done with
    GEO_POINT peak{};
    const i32 count = PeakPairs(h, pairs, kOffsetCount, &peak);
    const i32 bin = ScorePairs(pairs, count, 3, score);
    if (bin < 0) {
        LineThrough(p, q, line);
        b.Release();
        return -2;
    }
    // The angle is settled first and the distance then read from that angle's column, so the two
    // belong to the same line.
    i32 rho = DistancePeak(h, bin);
    if (rho < 0) {
        LineThrough(p, q, line);
        b.Release();
        return -3;
    }
    i32 angleBin = bin;
    const i32 globalRho = peak.x;
    const i32 globalBin = peak.y;
    // The strongest cell overrules the scored choice only when it lies more than 9 bins nearer to
    // R. With R 25 and the strongest at 30, a choice of 60 is replaced (35 against 14) while 38
    // stays (13 against 14).
    if (globalRho >= 0 && (globalRho != rho || globalBin != angleBin) && Abs32(rho - R) > Abs32(globalRho - R) + 9) {
        rho = globalRho;
        angleBin = globalBin;
    }
    const i32 angle = WrapAngle(h.firstAngle + angleBin);
    // At these angles the normal is level and the sine is 0, so the division below is impossible.
    // The intercept becomes the x position, and at 314 the distance counts leftwards.
    if (angle == 0 || angle == 314) {
        line->slope = kPdfVerticalSlope;
        line->intercept = angle == 0 ? v.x + rho / 4.0 : v.x - rho / 4.0;
    } else {
        line->slope = -static_cast<f64>(kAngleCos[angle]) / kAngleSin[angle];
        // Solves x cos + y sin = distance for y. The distance is in quarter pixels and the sines
        // are scaled by 2^20, hence the factor 2^18 = 262144.
        line->intercept = static_cast<f64>(rho) * 262144.0 / kAngleSin[angle] + v.y - v.x * line->slope;
    }
    b.Release();
    return 1;
}

int PDF_FitGuardLineNoScore(GEO_POINT p, GEO_POINT q, i32 width16, i32 minStep, SLOPE_LINE *line) {
    return PDF_FitGuardLine(p, q, width16, minStep, line, nullptr);
}

// Measures the slope of the symbol's rows from rising edges on cross segments walked from p to q.
// Only the slope is written, and only on success, which here is 0; PDF_ProjectOntoLine supplies an
// intercept later. Too little support and unusable arguments give negative results.
int PDF_FitRowDirection(GEO_POINT p, GEO_POINT q, i32 distanceBins, i32 angleBins, i32 minStep, SLOPE_LINE *line,
                        const GEO_POINT *crossSegment) {
    if (line == nullptr || !ImageUsable() || distanceBins <= 0 || angleBins <= 0) return -2;
    const i64 L = Max32(Abs32(q.x - p.x), Abs32(q.y - p.y));
    if (L < 10) return -2;
    // Larger requests are cut to the table size of HOUGH, so an angleBins of 105 works as 104.
    const i32 distances = Min32(distanceBins, kRowMaxBins);
    const i32 angles = Min32(angleBins, kRowMaxBins);
    FIT_BLOCKS b{};
    if (!b.Take(kPdfRowAccumulator)) return -2;
    const GEO_POINT mid{static_cast<i32>((static_cast<i64>(p.x) + q.x) >> 1),
                        static_cast<i32>((static_cast<i64>(p.y) + q.y) >> 1)};
    GEO_POINT v{};
    // The reference point lies as far from the walk as there are distance bins, and by default it
    // is also the far end of the cross segment.
    Geo_OffsetPerpendicular(&p, &q, &mid, -distanceBins, &v);
    // Starting half the bins below the expected normal puts that angle in the middle of the range.
    const HOUGH h{b.cells, distances, angles, NormalAngle(v, mid) - angles / 2, 24};
    const GEO_POINT a = crossSegment != nullptr ? crossSegment[0] : mid;
    const GEO_POINT e = crossSegment != nullptr ? crossSegment[1] : v;
    const i32 n = Geo_SegmentStepPixelOffsets(&a, &e, b.offsets, Min32(distanceBins, kOffsetCount), 0, 1);
    const STEPS steps = OffsetsToSteps(b.offsets, n);
    i32 edges[kRowMaxEdges];
    for (i64 k = 0; n > 0 && k < L; ++k) {
        const GEO_POINT cur = WalkPoint(p, q, L, k);
        // The cross segment follows the walk, as it stands at its middle.
        const GEO_POINT start{static_cast<i32>(static_cast<i64>(a.x) + cur.x - mid.x),
                              static_cast<i32>(static_cast<i64>(a.y) + cur.y - mid.y)};
        SampleSteps(start, steps, b.samples);
        const i32 found = PDF_RisingEdgeCentres(b.samples, n, edges, kRowMaxEdges, minStep);
        for (i32 f = 0; f < found; ++f) {
            const i64 dx = 16 * (static_cast<i64>(start.x) - v.x) + static_cast<i64>(edges[f]) * (e.x - a.x) / n;
            const i64 dy = 16 * (static_cast<i64>(start.y) - v.y) + static_cast<i64>(edges[f]) * (e.y - a.y) / n;
            Vote(h, dx, dy);
        }
    }
    GEO_POINT *pairs = b.offsets;
    const i32 count = PeakPairs(h, pairs, kOffsetCount);
    // Six pairs are weighed where the guard fit uses three, since the boundaries between rows give
    // several parallel lines that confirm one another.
    const i32 bin = ScorePairs(pairs, count, 6, nullptr);
    if (bin < 0) {
        b.Release();
        return -2;
    }
    // The distance itself is not needed for a slope; this only confirms that the chosen angle has
    // a supported line.
    if (DistancePeak(h, bin) < 0) {
        b.Release();
        return -3;
    }
    const i32 angle = WrapAngle(h.firstAngle + bin);
    line->slope = (angle == 0 || angle == 314) ? kPdfVerticalSlope
                                               : -static_cast<f64>(kAngleCos[angle]) / kAngleSin[angle];
    b.Release();
    return 0;
}

// Slides a short cross segment from the end in the direction of towards, for as long as it still
// meets an edge, and moves the end to the last place that did. The end stays put when the two
// points coincide or no step can be sampled. The result is 1 in all cases.
int PDF_ExtendGuardEnd(GEO_POINT *end, GEO_POINT towards, i32 guardWidth) {
    if (end == nullptr) return 1;
    // Half length of the cross segment. A width of 34 gives 3 and 23 gives 2, while 22 comes out
    // as 1 and is raised to 3.
    i32 d = 3 * guardWidth / 34;
    if (d < 2) d = 3;
    GEO_POINT c1{};
    GEO_POINT c2{};
    Geo_OffsetPerpendicularAtEnd(&towards, end, -d, &c1);
    Geo_OffsetPerpendicularAtEnd(&towards, end, d, &c2);
    GEO_POINT offsets[50];
    const i32 n = Geo_SegmentStepPixelOffsets(&c1, &c2, offsets, 50, 0, 1);
    if (n <= 0 || !ImageUsable() || (end->x == towards.x && end->y == towards.y)) return 1;
    const STEPS steps = OffsetsToSteps(offsets, n);
    u8 samples[50];
    i32 risePos[2];
    i32 fallPos[2];
    u8 riseMag[2];
    u8 fallMag[2];
    i32 minStep = 7;
    GEO_POINT seg1 = c1;
    GEO_POINT seg2 = c2;
    GEO_POINT found1 = c1;
    GEO_POINT found2 = c2;
    bool missed = false;
    const i32 limit = 2 * (g_image.width + g_image.height);
    for (i32 k = 1; k <= limit;) {
        SampleSteps(seg1, steps, samples);
        i32 rises = 0;
        i32 falls = 0;
        PDF_AlternatingEdges(samples, n, minStep, risePos, riseMag, &rises, fallPos, fallMag, &falls, 2);
        i32 shift = 0;
        if (rises + falls > 0) {
            i32 m = 0;
            for (i32 i = 0; i < rises; ++i) m = Max32(m, riseMag[i]);
            for (i32 i = 0; i < falls; ++i) m = Max32(m, fallMag[i]);
            // The threshold follows the strongest edge just seen: 7 for a strength below 10, four
            // fifths of it up to 31, and 25 above that. Weak noise beyond a clear guard end is
            // thus not taken for more guard.
            minStep = 4 * m < 40 ? 7 : 4 * m <= 124 ? 4 * m / 5 : 25;
            found1 = seg1;
            found2 = seg2;
            // A hit moves on by 3 pixels. After a miss the segment is tried once more one pixel
            // further: hits at 0, then a miss at 3, lead to a try at 4. A hit there continues at
            // 6, and a second miss in a row ends the search.
            shift = 3 * k;
            ++k;
            missed = false;
        } else {
            if (missed) break;
            missed = true;
            shift = 3 * k - 2;
        }
        Geo_ShiftAlong(end, &towards, &c1, shift, &seg1);
        Geo_ShiftAlong(end, &towards, &c2, shift, &seg2);
        // Stops one pixel inside the left and top borders and at the right and bottom ones.
        if (seg1.x < 1 || seg1.y < 1 || seg2.x < 1 || seg2.y < 1 || seg1.x >= g_image.width ||
            seg2.x >= g_image.width || seg1.y >= g_image.height || seg2.y >= g_image.height) {
            break;
        }
    }
    // The end is written only now because the shifts in the loop take their direction from it.
    Geo_Midpoint(&found1, &found2, end);
    return 1;
}

// Moves the point along the direction until it meets the line. The direction's intercept is
// changed so that it passes through the point, which PDF_BuildSymbolLines uses to place its row
// lines. The point comes by value, so out may be the variable it was read from. Parallel lines
// leave the point where it is.
void PDF_ProjectOntoLine(GEO_POINT point, SLOPE_LINE *direction, const SLOPE_LINE *line, GEO_POINT *out) {
    if (direction == nullptr || line == nullptr || out == nullptr) return;
    direction->intercept = direction->slope == kPdfVerticalSlope
                               ? static_cast<f64>(point.x)
                               : static_cast<f64>(point.y) - direction->slope * point.x;
    if (Geo_IntersectSlopeLines(out, direction->slope, direction->intercept, line->slope, line->intercept) == 0) {
        *out = point;
    }
}

// The limit slopes are exchanged directly, which avoids dividing by zero and yields the exact
// marker that other methods compare with.
void PDF_PerpendicularSlope(const SLOPE_LINE *line, SLOPE_LINE *out) {
    const f64 s = line->slope;
    if (std::fabs(s) >= kPdfVerticalSlope) {
        out->slope = kPdfFlatSlope;
    } else if (std::fabs(s) <= kPdfFlatSlope) {
        out->slope = kPdfVerticalSlope;
    } else {
        out->slope = -1.0 / s;
    }
}

// For these kinds the scan meets the outer edge first, so the inner edge lies one width further
// on.
int PDF_IsLeftSideKind(i32 kind) { return kind == 1 || kind == -1 || kind == 4 || kind == -4; }

namespace {

void MoveAlongScan(GEO_POINT *p, i32 orientation, i32 by) {
    if (orientation == 1) {
        p->y += by;
    } else {
        p->x += by;
    }
}

GEO_POINT EndPoint(const PDF_GUARD_END &e) { return GEO_POINT{e.x, e.y}; }

void SetEnd(PDF_GUARD_END *e, GEO_POINT p) {
    e->x = p.x;
    e->y = p.y;
}

// Both ends by their own widths along the scan direction: onto the pattern's inner edge.
void MoveEndsByWidths(PDF_CANDIDATE *c) {
    // Each end uses its own width, since a slanted or distorted guard can differ in width from one
    // end to the other.
    GEO_POINT e1 = EndPoint(c->end1);
    GEO_POINT e2 = EndPoint(c->end2);
    MoveAlongScan(&e1, c->orientation, c->end1.width);
    MoveAlongScan(&e2, c->orientation, c->end2.width);
    SetEnd(&c->end1, e1);
    SetEnd(&c->end2, e2);
}

}  // namespace

// Measures the guard's true width as the distance from the midpoint of one edge to the line of the
// other. The midpoint is taken before the ends move, or both would lie on the same edge. Upright
// ends at x 100 with width 34 move to 134 and give 34; on a slanted guard the result is smaller
// than the width along the scan.
void PDF_PrepareGuardGeometry(PDF_CANDIDATE *c) {
    GEO_POINT mid{(c->end1.x + c->end2.x) / 2, (c->end1.y + c->end2.y) / 2};
    if (PDF_IsLeftSideKind(c->kind) != 0) {
        MoveEndsByWidths(c);
    } else {
        MoveAlongScan(&mid, c->orientation, (c->end1.width + c->end2.width) / 2);
    }
    const GEO_POINT e1 = EndPoint(c->end1);
    const GEO_POINT e2 = EndPoint(c->end2);
    c->guardWidth = Geo_DistanceToLine(&mid, &e1, &e2);
    const i32 k = c->kind;
    if (c->orientation == 0) {
        // Later decides from which end the line fits run. Changing the sign of the kind flips it,
        // as does changing the orientation, so the wanted edge keeps its sense.
        c->sideFlag = (k == 2 || k == 4 || k == -1 || k == -3) ? 1 : 0;
    } else {
        c->sideFlag = (k == 1 || k == 3 || k == -2 || k == -4) ? 1 : 0;
    }
}

void PDF_PrepareRapGeometry(PDF_CANDIDATE *c) {
    GEO_POINT mid{(c->end1.x + c->end2.x) / 2, (c->end1.y + c->end2.y) / 2};
    const i32 k = c->kind;
    if (k == 2 || k == 3 || k == 5) {
        // The ends are saved as inner corners before they move, because for these kinds the
        // positions first found are already on that edge.
        c->cornerInner1 = EndPoint(c->end1);
        c->cornerInner2 = EndPoint(c->end2);
        MoveEndsByWidths(c);
    } else {
        MoveAlongScan(&mid, c->orientation, (c->end1.width + c->end2.width + 1) / 2);
    }
    const GEO_POINT e1 = EndPoint(c->end1);
    const GEO_POINT e2 = EndPoint(c->end2);
    c->rapWidth = Geo_DistanceToLine(&mid, &e1, &e2);
    // Scales a pattern of 10 modules to the 17 of a guard, so that methods working from guardWidth
    // fit both: 20 becomes 34.
    c->guardWidth = c->rapWidth * 17 / 10;
    i32 side = c->orientation == 1 ? (k == 1 || k == 3 || k == 5) : (k == 2 || k == 4 || k == 5 || k == 6);
    if (c->mirrored != 0) side = side != 0 ? 0 : 1;
    c->sideFlag = side;
}

// Builds the frame in a fixed order: guard line, its end points, row direction, inner line, then
// corners. Each step works from the one before. It returns 0 when no row direction is found, and
// the candidate's ends and lines have been changed by then.
int PDF_BuildSymbolLines(PDF_CANDIDATE *c) {
    if (c == nullptr) return 0;
    // Has to come first, as the fits below take guardWidth, sideFlag and the moved ends from it.
    PDF_PrepareGuardGeometry(c);
    const bool component = g_pdfState.regionFlag != 0;
    // Negative steps lead away from the other end, so the fit covers a little more than the guard
    // that was seen.
    const i32 extend = component ? -5 : -10;
    GEO_POINT e1 = EndPoint(c->end1);
    GEO_POINT e2 = EndPoint(c->end2);
    GEO_POINT workA{};
    GEO_POINT workB{};
    Geo_StepTowardsRound(&e1, &e2, extend, &workA);
    Geo_StepTowardsRound(&e2, &e1, extend, &workB);
    const i32 contrast = Min32(c->end1.contrast, c->end2.contrast);
    // The weaker end sets the threshold so that its edges are not lost. A contrast of 9 gives the
    // floor of 7, and 50 gives 40.
    const i32 minStep = 4 * contrast < 40 ? 7 : 4 * contrast / 5;
    const i32 w16 = 16 * c->guardWidth / 17;
    if (c->sideFlag == 1) {
        PDF_FitGuardLine(workB, workA, w16, minStep, &c->guardLine, nullptr);
    } else {
        PDF_FitGuardLine(workA, workB, w16, minStep, &c->guardLine, nullptr);
    }
    // A first guess, good enough to bring the ends onto the fitted line. The measured row
    // direction replaces it below, which matters for sheared symbols.
    PDF_PerpendicularSlope(&c->guardLine, &c->rowDirection);
    PDF_ProjectOntoLine(e1, &c->rowDirection, &c->guardLine, &e1);
    PDF_ProjectOntoLine(e2, &c->rowDirection, &c->guardLine, &e2);
    PDF_ProjectOntoLine(workA, &c->rowDirection, &c->guardLine, &c->workQ);
    PDF_ProjectOntoLine(workB, &c->rowDirection, &c->guardLine, &c->workP);
    SetEnd(&c->end1, e1);
    SetEnd(&c->end2, e2);
    // A component is bounded by its request's quad, so its slightly lengthened ends serve as
    // corners without a search along the guard.
    if (!component) {
        c->cornerGuard1 = e1;
        PDF_ExtendGuardEnd(&c->cornerGuard1, c->workQ, c->guardWidth);
        c->cornerGuard2 = e2;
        PDF_ExtendGuardEnd(&c->cornerGuard2, c->workP, c->guardWidth);
    } else {
        c->cornerGuard1 = c->workQ;
        c->cornerGuard2 = c->workP;
    }
    c->guardLength = Geo_DistanceInt(c->cornerGuard2.x, c->cornerGuard2.y, c->cornerGuard1.x, c->cornerGuard1.y);
    c->centreGuard = GEO_POINT{(e1.x + e2.x) / 2, (e1.y + e2.y) / 2};
    const i32 wc = Max32(c->guardWidth, 50);
    const i32 lc = Min32(c->guardLength, 40);
    const bool rightKind = PDF_IsLeftSideKind(c->kind) == 0;
    // Picks the side of the guard on which the symbol's rows lie, from the kind and the scan
    // orientation.
    const i32 s = (rightKind == (c->orientation == 0)) ? 1 : -1;
    // From here workP and workQ are reused as the two ends of the row direction walk: at least 50
    // pixels across the rows' start, set off from the guard's centre by up to 20 pixels.
    Geo_StepTowardsRound(&c->centreGuard, &e1, s * lc / 2, &c->workP);
    Geo_OffsetPerpendicular(&c->centreGuard, &e1, &c->workP, s * wc, &c->workQ);
    const i32 angleBins = c->guardWidth <= 39 ? 79 : c->guardWidth <= 49 ? 88 : 105;
    if (PDF_FitRowDirection(c->workQ, c->workP, lc + 10, angleBins, minStep, &c->rowDirection, nullptr) != 0) {
        return 0;
    }
    GEO_POINT i1{};
    GEO_POINT i2{};
    // Estimates the inner edge by moving the guard corners one guard width into the symbol. The
    // lengthened segment between them is where the inner line is then fitted.
    Geo_ShiftAlong(&c->workP, &c->workQ, &c->cornerGuard1, c->guardWidth, &i1);
    Geo_ShiftAlong(&c->workP, &c->workQ, &c->cornerGuard2, c->guardWidth, &i2);
    Geo_StepTowardsRound(&i1, &i2, -10, &c->cornerInner1);
    Geo_StepTowardsRound(&i2, &i1, -10, &c->cornerInner2);
    // Wider than the guard fit's width because the estimated place may be off by more: a guard of
    // 34 gives 44.
    const i32 innerWidth = static_cast<i32>(c->guardWidth * 1.3);
    if (c->sideFlag == 1) {
        PDF_FitGuardLine(c->cornerInner2, c->cornerInner1, innerWidth, minStep, &c->innerLine, nullptr);
    } else {
        PDF_FitGuardLine(c->cornerInner1, c->cornerInner2, innerWidth, minStep, &c->innerLine, nullptr);
    }
    // The centres are placed again now that the measured direction is known.
    PDF_ProjectOntoLine(c->centreGuard, &c->rowDirection, &c->guardLine, &c->centreGuard);
    PDF_ProjectOntoLine(c->centreGuard, &c->rowDirection, &c->innerLine, &c->centreInner);
    c->rowLine1.slope = c->rowDirection.slope;
    c->rowLine2.slope = c->rowDirection.slope;
    // Each row line gets its intercept from its guard corner here, and the inner corner is then
    // found along the same line. The guard corner must therefore be settled first.
    PDF_ProjectOntoLine(c->cornerGuard1, &c->rowLine1, &c->guardLine, &c->cornerGuard1);
    PDF_ProjectOntoLine(c->cornerGuard2, &c->rowLine2, &c->guardLine, &c->cornerGuard2);
    PDF_ProjectOntoLine(c->cornerGuard1, &c->rowLine1, &c->innerLine, &c->cornerInner1);
    PDF_ProjectOntoLine(c->cornerGuard2, &c->rowLine2, &c->innerLine, &c->cornerInner2);
    return 1;
}

// Reads the indicator column, lets the entries vote on the symbol's shape, then builds the row
// table from the result. An empty column or a failed vote gives 0 and the table is not built.
int PDF_ReadSymbolRows(PDF_CANDIDATE *c, PDF_ROW_ENTRY *rowTable) {
    if (c == nullptr || rowTable == nullptr) return 0;
    const i32 entries = PDF_ReadIndicatorColumn(c, rowTable, 0);
    if (entries <= 0) return 0;
    if (PDF_VoteRowIndicators(rowTable, entries, c->startFlag, c) == 0) return 0;
    return PDF_BuildRowTable(rowTable, entries, c);
}

int PDF_BuildSymbolGeometry(PDF_CANDIDATE *c, PDF_ROW_ENTRY *rowTable) {
    if (c == nullptr || rowTable == nullptr || PDF_BuildSymbolLines(c) != 1) return 0;
    return PDF_ReadSymbolRows(c, rowTable);
}

// Left side kinds are shifted by the first end's width, so the centre lies on the inner edge for
// them. Candidates no longer pending keep their old centre.
void PDF_SetGuardCentres(PDF_CANDIDATE *candidates, i32 count) {
    if (candidates == nullptr) return;
    for (i32 i = 0; i < Min32(count, kPdfMaxCandidates); ++i) {
        PDF_CANDIDATE &c = candidates[i];
        if (c.pending == 0) continue;
        c.centreGuard = GEO_POINT{(c.end1.x + c.end2.x) / 2, (c.end1.y + c.end2.y) / 2};
        if (PDF_IsLeftSideKind(c.kind) != 0) MoveAlongScan(&c.centreGuard, c.orientation, c.end1.width);
    }
}

// Two guards can belong to one symbol when their signs agree and their kinds are 1 with 3 or 2
// with 4: 1 and 3 match, 1 and -3 do not.
int PDF_IsGuardPair(i32 a, i32 b) {
    if ((a > 0) != (b > 0)) return 0;
    const i32 x = a < 0 ? -a : a;
    const i32 y = b < 0 ? -b : b;
    return ((x == 1 && y == 3) || (x == 3 && y == 1) || (x == 4 && y == 2) || (x == 2 && y == 4)) ? 1 : 0;
}

// Tests the other pending guards against the outline of the candidate just read. Those inside are
// released; with findPartner nonzero, the first one that pairs with this candidate is returned by
// index and stays pending for the caller. Otherwise the result is -1.
i32 PDF_ReleaseCoveredCandidates(PDF_CANDIDATE *candidates, i32 *count, i32 decodedIndex, i32 findPartner) {
    if (candidates == nullptr || count == nullptr || decodedIndex < 0 || decodedIndex >= *count) return -1;
    const PDF_CANDIDATE &d = candidates[decodedIndex];
    // The decoded symbol's outline in cyclic order: top-left, top-right, bottom-right, bottom-left.
    const GEO_POINT poly[4] = {d.symbolCorners[0], d.symbolCorners[1], d.symbolCorners[3], d.symbolCorners[2]};
    bool allZero = true;
    for (const GEO_POINT &p : poly) allZero = allZero && p.x == 0 && p.y == 0;
    // Zero corners mean the attempt never got as far as an outline, so nothing can be called
    // covered.
    if (allZero) return -1;
    const i32 decodedKind = d.kind;
    // The count is read again on each round, so copies appended below are tested as well.
    for (i32 j = 0; j < *count && j < kPdfMaxCandidates; ++j) {
        PDF_CANDIDATE &c = candidates[j];
        if (j == decodedIndex || c.pending == 0) continue;
        GEO_POINT mA{};
        GEO_POINT mB{};
        const GEO_POINT e1 = EndPoint(c.end1);
        const GEO_POINT e2 = EndPoint(c.end2);
        // Points A and B lie halfway between the centre and either end, so each stands for one
        // half of the guard.
        Geo_Midpoint(&c.centreGuard, &e1, &mA);
        Geo_Midpoint(&c.centreGuard, &e2, &mB);
        const GEO_POINT centre = c.centreGuard;
        const bool inCentre = Geo_PointInConvexPolygon(centre, poly, 4) >= 0;
        const bool inA = Geo_PointInConvexPolygon(mA, poly, 4) >= 0;
        const bool inB = Geo_PointInConvexPolygon(mB, poly, 4) >= 0;
        const i32 length = c.orientation == 0 ? Abs32(c.end1.y - c.end2.y) : Abs32(c.end1.x - c.end2.x);
        const bool partner = findPartner != 0 && PDF_IsGuardPair(c.kind, decodedKind) != 0;
        if (inCentre) {
            if (partner) return j;
            c.pending = 0;
        }
        for (int half = 0; half < 2; ++half) {
            if (!(half == 0 ? inA : inB)) continue;
            // A guard half inside the outline may have run on from this symbol into another. If
            // end1 is at row 0, end2 at 100 and just the first half is covered, the copy runs from
            // 50 to 100 with its centre at 75 and is tried on its own. Guards no longer than they
            // are wide are not split.
            if (*count < kPdfMaxCandidates && c.end1.width < length) {
                PDF_CANDIDATE copy = c;
                if (half == 0) {
                    SetEnd(&copy.end1, centre);
                    copy.centreGuard = mB;
                } else {
                    SetEnd(&copy.end2, centre);
                    copy.centreGuard = mA;
                }
                candidates[(*count)++] = copy;
            }
            if (partner) return j;
            c.pending = 0;
        }
    }
    return -1;
}

}  // namespace vexo
