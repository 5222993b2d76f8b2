/*
 * Searches one box of a grey image for a PDF417 start or stop pattern and reports its polarity,
 * kind and four corners. The middle row and middle column are profiled with a Sobel filter, the
 * longer side first, and their extrema become an edge list. Pairs bounding a plausible wide
 * element become windows of edge positions, which are read as start or stop in both directions and
 * must pass ratio tests. A reading counts only after it is found again on neighbouring lines, and
 * only then is the hit written. If both straight scans fail, their edge lists give a gradient
 * direction for one oblique scan, so that retry depends on both having run. One PDF_REGION_SEARCH
 * carries the work arrays, the description of the current scan line and the thresholds through all
 * steps.
 */
#include "pdf417/pdf417_startstop.h"

#include <algorithm>
#include <cmath>

#include "core/arena.h"

namespace vexo {

namespace {

// The step table of the confirmation; only the first two steps are ever taken.
constexpr i32 kConfirmSteps[6] = {8, 4, 12, 16, 20, 24};
static_assert(sizeof(kConfirmSteps) == 6 * sizeof(i32));

// Widths are in positions along the scan line. A pair of edges 7 to 80 apart can be the wide
// element; below 20 it may also get a finely profiled window, above 35 it is also rebuilt with a
// raised threshold.
constexpr i32 kMaxWideElement = 80;
constexpr i32 kMinWideElement = 7;
constexpr i32 kNarrowBelow = 20;
constexpr i32 kPairAbove = 35;
constexpr i32 kRunGap = 50;
constexpr i32 kRunMinEntries = 6;
// Counted in edge list entries, not pixels: a run is cut to 2 * 15 + 1 = 31 entries, and that
// bound sizes PDF_GRADIENT_SET.
constexpr i32 kEstimateHalfSpan = 15;
constexpr i64 kMinGradientSquare = 3200;

i32 Abs(i32 v) { return v < 0 ? -v : v; }
i64 Abs64(i64 v) { return v < 0 ? -v : v; }
bool SignIs(i32 g, i32 sign) { return sign > 0 ? g > 0 : g < 0; }
bool Stronger(i32 g, i32 current, i32 sign) { return sign > 0 ? g > current : g < current; }
// The strict tests divide by small sums with t / 10, which is 0 for patterns under ten positions;
// a zero divisor then adds no slack.
i32 Quotient(i32 a, i32 b) { return b == 0 ? 0 : a / b; }

// No bounds check here: callers keep x and y inside the image, either through the validated box or
// by clamping.
i32 Pixel(const PDF_REGION_SEARCH *s, i32 x, i32 y) { return s->pixels[static_cast<i64>(y) * s->width + x]; }

bool SobelInside(const PDF_REGION_SEARCH *s, i32 x, i32 y) {
    return x >= 1 && y >= 1 && x < s->width - 1 && y < s->height - 1;
}

// Horizontal 3 x 3 Sobel at (x, y); 0 where the neighbourhood leaves the image. The
// neighbourhood is read about one offset (its rows a row length apart) rather than each
// pixel's offset worked out from its row and column.
i32 SobelX(const PDF_REGION_SEARCH *s, i32 x, i32 y) {
    if (!SobelInside(s, x, y)) return 0;
    const i64 w = s->width;
    const u8 *p = s->pixels + static_cast<i64>(y) * w + x;
    return p[1 - w] + 2 * p[1] + p[1 + w] - p[-1 - w] - 2 * p[-1] - p[w - 1];
}

i32 SobelY(const PDF_REGION_SEARCH *s, i32 x, i32 y) {
    if (!SobelInside(s, x, y)) return 0;
    const i64 w = s->width;
    const u8 *p = s->pixels + static_cast<i64>(y) * w + x;
    return p[w - 1] + 2 * p[w] + p[w + 1] - p[-1 - w] - 2 * p[-w] - p[1 - w];
}

bool ColumnLines(const PDF_REGION_SEARCH *s) {
    return s->scanKind == kPdfScanColumn || s->scanKind == kPdfScanObliqueV;
}

// Along a line (row or column) numbered `line`, at position pos.
i32 SobelAlong(const PDF_REGION_SEARCH *s, i32 line, i32 pos) {
    // For rows the line is y and the position is x; for columns it is the reverse, hence the
    // swapped arguments. Code above this level works in (line, position) and serves both axes.
    return ColumnLines(s) ? SobelY(s, line, pos) : SobelX(s, pos, line);
}
i32 SobelAcross(const PDF_REGION_SEARCH *s, i32 line, i32 pos) {
    return ColumnLines(s) ? SobelX(s, line, pos) : SobelY(s, pos, line);
}
i32 PixelOnLine(const PDF_REGION_SEARCH *s, i32 line, i32 pos) {
    return ColumnLines(s) ? Pixel(s, line, pos) : Pixel(s, pos, line);
}

// Positions are absolute image coordinates, so linePtr refers to position 0 and not to the start
// of the scan.
i32 LineSample(const PDF_REGION_SEARCH *s, i32 pos) { return s->linePtr[static_cast<i64>(pos) * s->lineStep]; }

// Image row (kind 3) or column (kind 4) that the oblique line passes at position p.
i32 ObliqueCross(const PDF_REGION_SEARCH *s, i32 p) {
    const i64 v = static_cast<i64>(s->obliqueBase) + static_cast<i64>(s->obliqueSlope) * (p - s->scanStart);
    return static_cast<i32>(v >> s->obliqueShift);
}

// Line number of the scan line at position p.
i32 ScanLineAt(const PDF_REGION_SEARCH *s, i32 p) {
    switch (s->scanKind) {
        case kPdfScanRow: return s->midRow;
        case kPdfScanColumn: return s->midColumn;
        default: return ObliqueCross(s, p);
    }
}

i32 ISqrt(i64 n) {
    if (n <= 0) return 0;
    // The floating-point root is only an estimate; the two loops correct it to the exact floor.
    i64 r = static_cast<i64>(std::sqrt(static_cast<double>(n)));
    while (r * r > n) --r;
    while ((r + 1) * (r + 1) <= n) ++r;
    return static_cast<i32>(r);
}

}  // namespace

// ---- Entry, thresholds and straight scans.

void PDF_InitRegionSearch(PDF_REGION_SEARCH *s, u8 *block, u8 *line, u8 *pixels, i32 width, i32 height,
                          const PDF_SCAN_BOX box, PDF_PATTERN_HIT *out, i32 polarityWanted) {
    *s = PDF_REGION_SEARCH{};
    // The block is cut into fifteen arrays of kPdfSearchMaxSide words each, so
    // kPdfSearchBlockBytes has to cover them all. Most are indexed by image coordinate, which is
    // why the entry point limits width and height to that same constant.
    i32 *arrays = reinterpret_cast<i32 *>(block);
    auto next = [&arrays]() {
        i32 *a = arrays;
        arrays += kPdfSearchMaxSide;
        return a;
    };
    s->rowEdges = next();
    s->rowGradient = next();
    s->rowCrossGradient = next();
    s->columnEdges = next();
    s->columnCrossGradient = next();
    s->columnGradient = next();
    s->normalCandidates = next();
    s->inverseCandidates = next();
    s->windows = next();
    s->fineGradient = next();
    s->narrowWidths = next();
    s->narrowList = next();
    s->pairList = next();
    s->localGradient = next();
    s->localEdges = next();
    s->lineBuffer = line;
    s->pixels = pixels;
    s->width = width;
    s->height = height;
    for (int i = 0; i < 4; ++i) s->box[i] = box[i];
    s->out = out;
    // 1 restricts the search to dark bars and 2 to light bars; another value leaves both enabled.
    s->wantNormal = polarityWanted != 2 ? 1 : 0;
    s->wantInverse = polarityWanted != 1 ? 1 : 0;
    s->windowCapacity = kPdfWindowCapacity;
    s->obliqueShift = 16;
    s->lineStep = 1;
}

void PDF_SetContrastThresholds(PDF_REGION_SEARCH *s) {
    const i32 top = s->box[0], left = s->box[1], right = s->box[2], bottom = s->box[3];
    const i64 area = static_cast<i64>(bottom - top + 1) * (right - left + 1);
    // Spaces the grid so that about twenty samples cover the box, whatever its size. A 200 x 100
    // box gives sqrt(1000) = 31, that is 7 columns by 4 rows.
    const i32 step = std::max(1, ISqrt(area / 20));
    i32 lo = 255, hi = 0;
    for (i32 y = top; y <= bottom; y += step) {
        for (i32 x = left; x <= right; x += step) {
            const i32 v = Pixel(s, x, y);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    s->minGrey = lo;
    s->maxGrey = hi;
    const i32 contrast = hi - lo;
    // A bright maximum fixes the threshold at 30 whatever the contrast. Otherwise it scales: greys
    // 39 to 120 give contrast 81 and 28 * 81 / 162 + 2 = 16. The strong threshold follows contrast
    // alone, here 8100 >> 8 = 31.
    s->edgeThreshold = hi >= 162 ? 30 : 28 * contrast / 162 + 2;
    s->trackThreshold = s->edgeThreshold;
    s->strongThreshold = (contrast * 100) >> 8;
    s->pairThreshold = s->strongThreshold;
    s->fineThreshold = 1;
}

// Lists the local extrema of the current gradient and, in the same pass, the neighbouring pairs
// that could bound a wide element. The gradient must be filled from `from` to lastExtremum + 1,
// since both neighbours of a position are read.
void PDF_ListLineEdges(PDF_REGION_SEARCH *s, i32 from, i32 lastExtremum) {
    const i32 *g = s->gradient;
    i32 *e = s->edges;
    const i32 thr = s->edgeThreshold;
    // The scan start is entered as an edge whatever its gradient, so the list is never empty and
    // the first real extremum has a predecessor to measure from.
    e[0] = from;
    i32 n = 1;
    s->normalCount = 0;
    s->inverseCount = 0;
    for (i32 x = from + 1; x <= lastExtremum && n < kPdfSearchMaxSide; ++x) {
        const i32 v = g[x];
        // One comparison is strict and the other is not, so a flat peak counts once, at its first
        // position: 40, 50, 50, 40 yields the first 50.
        const bool rising = v > thr && g[x + 1] <= v && g[x - 1] < v;
        const bool falling = v < -thr && g[x + 1] >= v && g[x - 1] > v;
        if (!rising && !falling) continue;
        const i32 d = x - e[n - 1];
        const i32 before = g[e[n - 1]];
        if (d >= kMinWideElement && d <= kMaxWideElement) {
            // The candidate is stored as n, the index its second edge is about to receive, so the
            // element lies between entries n - 1 and n. Falling then rising is a dark element,
            // rising then falling a light one.
            if (rising && before < 0) s->normalCandidates[s->normalCount++] = n;
            if (falling && before > 0) s->inverseCandidates[s->inverseCount++] = n;
        }
        e[n++] = x;
    }
    s->edgeCount = n;
}

int PDF_ScanMiddleRow(PDF_REGION_SEARCH *s) {
    const i32 left = s->box[1], right = s->box[2];
    s->scanKind = kPdfScanRow;
    const i32 y = s->midRow = (s->box[0] + s->box[3]) >> 1;
    s->linePtr = s->pixels + static_cast<i64>(y) * s->width;
    s->lineStep = 1;
    s->scanStart = left + 1;
    s->scanEnd = right - 1;
    s->gradient = s->rowGradient;
    s->edges = s->rowEdges;
    for (i32 x = left + 1; x <= right - 1; ++x) s->rowGradient[x] = SobelX(s, x, y);
    PDF_ListLineEdges(s, left + 1, right - 2);
    // Kept per axis because the oblique retry looks at the row list again after the column scan
    // has replaced edgeCount.
    s->rowEdgeCount = s->edgeCount;
    // The start pattern has nine edges and the stop pattern ten, so eight or fewer cannot hold
    // either.
    if (s->edgeCount <= 8) return 0;
    return PDF_TestPatternCandidates(s);
}

int PDF_ScanMiddleColumn(PDF_REGION_SEARCH *s) {
    const i32 top = s->box[0], bottom = s->box[3];
    s->scanKind = kPdfScanColumn;
    const i32 x = s->midColumn = (s->box[1] + s->box[2]) >> 1;
    // Points at row 0 of the column; with a step of one image row, a position is then an absolute
    // y.
    s->linePtr = s->pixels + x;
    s->lineStep = s->width;
    s->scanStart = top + 1;
    s->scanEnd = bottom - 1;
    s->gradient = s->columnGradient;
    s->edges = s->columnEdges;
    for (i32 y = top + 1; y <= bottom - 1; ++y) s->columnGradient[y] = SobelY(s, x, y);
    PDF_ListLineEdges(s, top + 1, bottom - 2);
    s->columnEdgeCount = s->edgeCount;
    if (s->edgeCount <= 8) return 0;
    return PDF_TestPatternCandidates(s);
}

// Validates the box, takes two work blocks and runs the scans until one succeeds. The box must lie
// inside the image and span at least five rows and five columns, which leaves the scans an
// interior once the border lines are dropped.
int PDF_FindStartStopInRegion(u8 *pixels, int width, int height, PDF_SCAN_BOX box, void *arg, int mode) {
    if (width < 1 || width > kPdfSearchMaxSide || height < 1 || height > kPdfSearchMaxSide) return 0;
    if (pixels == nullptr || box == nullptr || arg == nullptr) return 0;
    const i32 top = box[0], left = box[1], right = box[2], bottom = box[3];
    if (top < 0 || bottom >= height || top >= bottom - 3) return 0;
    if (left < 0 || right >= width || left >= right - 3) return 0;
    void *blocks[2] = {Mem_Alloc(kPdfSearchBlockBytes), nullptr};
    if (blocks[0] == nullptr) return 0;
    blocks[1] = Mem_Alloc(kPdfSearchMaxSide);
    // The first block is already held here and has to be returned before giving up.
    if (blocks[1] == nullptr) {
        Mem_FreeList(blocks, 1);
        return 0;
    }
    PDF_REGION_SEARCH s;
    PDF_InitRegionSearch(&s, static_cast<u8 *>(blocks[0]), static_cast<u8 *>(blocks[1]), pixels, width, height, box,
                         static_cast<PDF_PATTERN_HIT *>(arg), mode);
    PDF_SetContrastThresholds(&s);
    int found = 0;
    // The scan along the longer side goes first, and the row goes first when the sides are equal.
    // The second scan runs only if the first found nothing.
    if (right - left < bottom - top) {
        found = PDF_ScanMiddleColumn(&s);
        if (found == 0) found = PDF_ScanMiddleRow(&s);
    } else {
        found = PDF_ScanMiddleRow(&s);
        if (found == 0) found = PDF_ScanMiddleColumn(&s);
    }
    if (found == 0) found = PDF_ObliqueRetry(&s);
    Mem_FreeList(blocks, 2);
    return found != 0 ? 1 : 0;
}

// ---- Pattern ratio tests. e[i - 1] and e[i] bound the wide element; spans are compared with
// the total width in hundredths of a module.

namespace {

// Tests span / t * mul against limits in hundredths of a module, multiplied out in 64 bits so that
// nothing is lost to division. With t = 170 and mul = 1700, a span of 80 is 8.00 modules.
bool SpanWithin(i32 span, i32 mul, i32 t, i32 low, i32 high) {
    const i64 v = static_cast<i64>(span) * mul;
    return v >= static_cast<i64>(t) * low && v <= static_cast<i64>(t) * high;
}
bool SpanAtMost(i32 span, i32 mul, i32 t, i32 high) { return static_cast<i64>(span) * mul <= static_cast<i64>(t) * high; }
bool SpanAtLeast(i32 span, i32 mul, i32 t, i32 low) { return static_cast<i64>(span) * mul >= static_cast<i64>(t) * low; }

// Total widths in hundredths of a module: the start pattern spans 17 modules (8 1 1 1 1 1 1 3),
// the stop pattern 18 (7 1 1 3 1 1 1 2 1).
constexpr i32 kStartModules = 1700;
constexpr i32 kStopModules = 1800;

}  // namespace

// Wide tolerances that reject most windows before the strict test. The spans join a bar and a
// space, so both ends are edges of the same direction and uniform bar growth cancels out. The
// expected values are 9 modules, then five times 2, then 4.
int PDF_QuickStartTest(const i32 *e, i32 i, i32 t) {
    const i32 *p = e + i;
    if (!SpanWithin(p[1] - p[-1], kStartModules, t, 700, 1000)) return 0;
    for (i32 j = 1; j <= 5; ++j) {
        if (!SpanWithin(p[j + 1] - p[j - 1], kStartModules, t, 100, 350)) return 0;
    }
    return SpanWithin(p[7] - p[5], kStartModules, t, 300, 550) ? 1 : 0;
}

// Same scheme for the stop pattern; the expected bar-and-space spans are 8, 2, 4, 4, 2, 2, 3 and 3
// modules.
int PDF_QuickStopTest(const i32 *e, i32 i, i32 t) {
    const i32 *p = e + i;
    const i32 m = kStopModules;
    return SpanWithin(p[1] - p[-1], m, t, 700, 900) && SpanWithin(p[2] - p[0], m, t, 100, 350) &&
                   SpanWithin(p[3] - p[1], m, t, 300, 500) && SpanWithin(p[4] - p[2], m, t, 300, 500) &&
                   SpanWithin(p[5] - p[3], m, t, 100, 350) && SpanWithin(p[6] - p[4], m, t, 100, 350) &&
                   SpanWithin(p[7] - p[5], m, t, 200, 400) && SpanWithin(p[8] - p[6], m, t, 200, 400)
               ? 1
               : 0;
}

int PDF_StrictStartTest(const i32 *e, i32 i, i32 t) {
    const i32 *p = e + i;
    const i32 m = kStartModules;
    // The slack shrinks as the pattern grows, because a position of error weighs less. For the
    // last span, nominally 400, t = 40 allows 338 to 512, while t = 170 allows 371 to 463.
    const i32 k = t / 10;
    if (!SpanWithin(p[7] - p[5], m, t, 380 - Quotient(169, k), 440 + Quotient(437, k + 2))) return 0;
    const i32 pairLow = 170 - Quotient(303, k + 3);
    for (i32 j = 1; j <= 4; ++j) {
        if (!SpanWithin(p[j + 2] - p[j], m, t, pairLow, 180 + Quotient(861, k + 3))) return 0;
    }
    if (!SpanWithin(p[2] - p[0], m, t, pairLow, 200 + Quotient(861, k + 3))) return 0;
    if (!SpanWithin(p[1] - p[-1], m, t, std::max(880 - Quotient(1435, k + 5), 720), 910 + Quotient(322, k + 1))) return 0;
    // These limits look at single elements and longer sums, which the paired spans cannot
    // separate: for example, the last space, nominally 3 modules, must reach 1.8, and the first
    // narrow space must stay within 1.7.
    if (!SpanAtMost(p[3] - p[2], m, t, 170) || !SpanAtLeast(p[7] - p[6], m, t, 180) || !SpanAtMost(p[5] - p[1], m, t, 500) ||
        !SpanAtLeast(p[6] - p[2], m, t, 335) || !SpanAtMost(p[7] - p[4], m, t, 630)) {
        return 0;
    }
    const i64 b1 = p[2] - p[1], s1 = p[3] - p[2], b2 = p[4] - p[3], s2 = p[5] - p[4], b3 = p[6] - p[5], s0 = p[1] - p[0];
    const i64 ends = static_cast<i64>(p[7] - p[5]) - (p[4] - p[0]);
    // An absolute limit in squared positions that does not scale with module size. If only the
    // middle bar is 2 wider than its equals, the sum is 4 + 4 + 4 = 12 and passes; 3 wider gives
    // 27 and fails. `ends` compares two stretches of four modules each.
    const i64 spread = (b2 - b3) * (b2 - b3) + (b2 - b1) * (b2 - b1) + (s1 - s2) * (s1 - s2) + (s1 - s0) * (s1 - s0) + ends * ends;
    return spread <= 20 && Abs64(s2 - b2) <= 4 && Abs64(s1 - b1) <= 4 ? 1 : 0;
}

int PDF_StrictStopTest(const i32 *e, i32 i, i32 t) {
    const i32 *p = e + i;
    const i32 m = kStopModules;
    const i32 k = t / 10;
    const i32 lowA = 280 - Quotient(451, k + 3), highA = 320 + Quotient(272, k + 2);
    if (!SpanWithin(p[8] - p[6], m, t, lowA, highA) || !SpanWithin(p[7] - p[5], m, t, lowA, highA)) return 0;
    const i32 lowB = 180 - Quotient(254, k + 2), highB = 225 + Quotient(373, k + 2);
    if (!SpanWithin(p[6] - p[4], m, t, lowB, highB) || !SpanWithin(p[5] - p[3], m, t, lowB, highB)) return 0;
    const i32 lowC = 375 - Quotient(307, k + 1), highC = 420 + Quotient(334, k + 3);
    if (!SpanWithin(p[4] - p[2], m, t, lowC, highC) || !SpanWithin(p[3] - p[1], m, t, lowC, highC)) return 0;
    if (!SpanWithin(p[2] - p[0], m, t, lowB, 225 + Quotient(542, k + 2))) return 0;
    if (!SpanWithin(p[1] - p[-1], m, t, 785 - Quotient(350, k + 2), 820 + Quotient(232, k + 2))) return 0;
    if (!SpanAtLeast(p[2] - p[-1], m, t, 835)) return 0;
    // All four narrow bars are one module wide, so neighbours may differ by at most three
    // positions, at any scale.
    const i64 bars[4] = {p[2] - p[1], p[4] - p[3], p[6] - p[5], p[8] - p[7]};
    for (int j = 0; j < 3; ++j) {
        if (Abs64(bars[j + 1] - bars[j]) > 3) return 0;
    }
    // The names give the nominal widths in modules, not the order along the line. The one-module
    // space must be strictly narrower than the three-module one, with the two-module space between
    // them, equality allowed.
    const i32 space1 = p[5] - p[4], space3 = p[3] - p[2], space2 = p[7] - p[6];
    return space1 < space3 && space3 >= space2 && space2 >= space1 ? 1 : 0;
}

// ---- Reference strengths for the edges after the wide element.

void PDF_RefsStartFwd(i32 *const *r, const i32 *g, const i32 *p, i32 i, i32 f, i32 s) {
    *r[0] = (f * std::min(g[p[i + 2]], g[p[i + 4]])) >> s;
    *r[5] = (f * g[p[i + 6]]) >> s;
}
// Light bars turn the gradient signs round, so the values are negated to keep a valid reference
// positive. An edge of the wrong sign gives a negative reference, which the confirmation rejects.
void PDF_RefsStartFwdInv(i32 *const *r, const i32 *g, const i32 *p, i32 i, i32 f, i32 s) {
    *r[0] = (f * std::min(-g[p[i + 4]], -g[p[i + 2]])) >> s;
    *r[5] = -(f * g[p[i + 6]]) >> s;
}
// Backward readings run down from slot i - 1, the inner edge of the wide element; i - 3, i - 5 and
// i - 7 are the counterparts of i + 2, i + 4 and i + 6.
void PDF_RefsStartBack(i32 *const *r, const i32 *g, const i32 *p, i32 i, i32 f, i32 s) {
    *r[0] = (f * std::min(-g[p[i - 5]], -g[p[i - 3]])) >> s;
    *r[5] = -(f * g[p[i - 7]]) >> s;
}
void PDF_RefsStartBackInv(i32 *const *r, const i32 *g, const i32 *p, i32 i, i32 f, i32 s) {
    *r[0] = (f * std::min(g[p[i - 3]], g[p[i - 5]])) >> s;
    *r[5] = (f * g[p[i - 7]]) >> s;
}
// The stop pattern keeps three separate references where the start pattern has two. Only slots 0,
// 1 and 5 are written; the remaining entries of the pointer table alias the same variables.
void PDF_RefsStopFwd(i32 *const *r, const i32 *g, const i32 *p, i32 i, i32 f, i32 s) {
    *r[1] = (f * g[p[i + 2]]) >> s;
    *r[0] = (f * g[p[i + 4]]) >> s;
    *r[5] = (f * g[p[i + 6]]) >> s;
}
void PDF_RefsStopFwdInv(i32 *const *r, const i32 *g, const i32 *p, i32 i, i32 f, i32 s) {
    *r[1] = -(f * g[p[i + 2]]) >> s;
    *r[0] = -(f * g[p[i + 4]]) >> s;
    *r[5] = -(f * g[p[i + 6]]) >> s;
}
void PDF_RefsStopBack(i32 *const *r, const i32 *g, const i32 *p, i32 i, i32 f, i32 s) {
    *r[1] = -(f * g[p[i - 3]]) >> s;
    *r[0] = -(f * g[p[i - 5]]) >> s;
    *r[5] = -(f * g[p[i - 7]]) >> s;
}
void PDF_RefsStopBackInv(i32 *const *r, const i32 *g, const i32 *p, i32 i, i32 f, i32 s) {
    *r[1] = (f * g[p[i - 3]]) >> s;
    *r[0] = (f * g[p[i - 5]]) >> s;
    *r[5] = (f * g[p[i - 7]]) >> s;
}

// ---- Candidate dispatch.

namespace {

// One way of reading a window: pattern kind, direction, the slots it occupies relative to the
// window centre, and its reference functions.
struct PDF_READING {
    i32 isStart;
    i32 forward;
    i32 firstSlot;
    i32 lastSlot;
    i32 outerSlot;  // the slot that must be set for the reading to be tried
    // The tracking functions are forward ones even for backward readings, because TrackLine
    // mirrors and negates its profile before calling them.
    PDF_REF_CALLBACK initialDark, initialLight, trackDark, trackLight;
};

// In the order they are tried: start-backward, start-forward, stop-backward, stop-forward.
constexpr PDF_READING kReadings[4] = {
    {1, 0, -8, 0, -8, PDF_RefsStartBack, PDF_RefsStartBackInv, PDF_RefsStartFwd, PDF_RefsStartFwdInv},
    {1, 1, -1, 7, 7, PDF_RefsStartFwd, PDF_RefsStartFwdInv, PDF_RefsStartFwd, PDF_RefsStartFwdInv},
    {0, 0, -9, 0, -9, PDF_RefsStopBack, PDF_RefsStopBackInv, PDF_RefsStopFwd, PDF_RefsStopFwdInv},
    {0, 1, -1, 8, 8, PDF_RefsStopFwd, PDF_RefsStopFwdInv, PDF_RefsStopFwd, PDF_RefsStopFwdInv},
};
static_assert(sizeof(kReadings) / sizeof(kReadings[0]) == 4);

// The reading's edges in forward order (a backward reading mirrored and negated), so that
// one set of tests serves both: out[0] is the wide element's outer edge.
i32 ForwardEdges(const i32 *win, i32 c, const PDF_READING &r, i32 *out) {
    // Negating mirrored positions keeps them ascending with the same distances: slots c - 1 = 100
    // and c = 116 become -116 and -100. The result holds nine edges for a start and ten for a
    // stop.
    const i32 n = r.lastSlot - r.firstSlot + 1;
    for (i32 k = 0; k < n; ++k) out[k] = r.forward ? win[c - 1 + k] : -win[c - k];
    return n;
}

int TryReading(PDF_REGION_SEARCH *s, i32 c, const PDF_READING &r, i32 lightBars, i32 fineWindow) {
    // Slots between the outermost ones are not cleared when a window is opened and may hold values
    // of an earlier window. They mean something only when the outermost slot of that side is set,
    // so this check has to come before the edges are read.
    if (s->windows[c + r.outerSlot] < 0) return 0;
    i32 e[10];
    const i32 n = ForwardEdges(s->windows, c, r, e);
    const i32 t = e[n - 1] - e[0];
    const PDF_PATTERN_TEST quick = r.isStart ? PDF_QuickStartTest : PDF_QuickStopTest;
    const PDF_PATTERN_TEST strict = r.isStart ? PDF_StrictStartTest : PDF_StrictStopTest;
    if (quick(e, 1, t) == 0 || strict(e, 1, t) == 0) return 0;
    PDF_PATTERN_DESC desc{quick,        strict,     lightBars ? r.initialLight : r.initialDark,
                          lightBars ? r.trackLight : r.trackDark, lightBars ? 0 : 1, r.isStart, r.forward,
                          r.firstSlot,  r.lastSlot};
    // desc lives on this stack frame, so the pointer is cleared again before returning.
    s->pattern = &desc;
    const int confirmed = PDF_ConfirmPatternOnLines(s, fineWindow, c);
    s->pattern = nullptr;
    return confirmed;
}

}  // namespace

// Tries dark bars before light bars, each window under the four readings, and stops at the first
// that is confirmed. Building windows replaces the list's edge indices by window centres and
// updates the count, so the loop bound is read afterwards.
int PDF_TestPatternCandidates(PDF_REGION_SEARCH *s) {
    for (i32 lightBars = 0; lightBars <= 1; ++lightBars) {
        if ((lightBars ? s->wantInverse : s->wantNormal) == 0) continue;
        i32 *list = lightBars ? s->inverseCandidates : s->normalCandidates;
        i32 *count = lightBars ? &s->inverseCount : &s->normalCount;
        PDF_BuildEdgeWindows(s, list, count, lightBars);
        for (i32 i = 0; i < *count; ++i) {
            // Windows and list entries are appended together, so list index i is also the window
            // number and can be compared with firstFineWindow.
            for (const PDF_READING &r : kReadings) {
                if (TryReading(s, list[i], r, lightBars, i >= s->firstFineWindow ? 1 : 0) != 0) return 1;
            }
        }
    }
    return 0;
}

// ---- Edge windows.

namespace {

// Merges edges E[from], E[from + step], ... into window slots from `slot` outwards. The open
// slot takes a stronger edge of its sign; an edge of the other sign opens the next slot.
// Edges weaker than h are passed over. endOnLastOpen: stop as soon as the outermost slot is
// opened (else stop when one beyond it would be needed).
void WalkEdges(const PDF_REGION_SEARCH *s, i32 *win, i32 c, i32 slot, i32 sign, bool provisional, i32 from, i32 step, i32 h,
               bool endOnLastOpen) {
    const i32 *e = s->edges;
    const i32 *g = s->gradient;
    // A window spans slots c - 9 to c + 8, enough for the ten edges of a stop pattern in either
    // direction.
    const i32 last = step < 0 ? c - 9 : c + 8;
    for (i32 k = from; k >= 0 && k < s->edgeCount; k += step) {
        const i32 p = e[k];
        const i32 v = g[p];
        if (h > 0 && v > -h && v < h) continue;
        if (SignIs(v, sign)) {
            // A provisional slot still holds a copy of the wide element's own edge, so the first
            // edge of the right sign replaces it regardless of strength; after that only a
            // stronger one does.
            if (provisional || Stronger(v, g[win[slot]], sign)) win[slot] = p;
            provisional = false;
            continue;
        }
        if (slot == last) break;
        slot += step;
        sign = -sign;
        win[slot] = p;
        provisional = false;
        if (endOnLastOpen && slot == last) break;
    }
}

i32 *OpenWindow(PDF_REGION_SEARCH *s, i32 *c) {
    *c = s->windowCount * kPdfWindowSlots + 9;
    i32 *win = s->windows;
    // -1 marks the outermost slots as missing. They are what TryReading checks before it uses a
    // window.
    win[*c - 9] = win[*c - 8] = win[*c + 7] = win[*c + 8] = -1;
    return win;
}

void WindowFromCandidate(PDF_REGION_SEARCH *s, i32 j, i32 s1, i32 *c) {
    const i32 *e = s->edges;
    i32 *win = OpenWindow(s, c);
    // The slots next to the wide element start as copies of its edges. If the first neighbouring
    // edge has the unexpected sign, the copy stays and forms an element of zero width, which the
    // ratio tests judge.
    win[*c - 1] = win[*c - 2] = e[j - 1];
    win[*c] = win[*c + 1] = e[j];
    WalkEdges(s, win, *c, *c - 2, -s1, true, j - 2, -1, 0, true);
    WalkEdges(s, win, *c, *c + 1, s1, true, j + 1, 1, 0, true);
    ++s->windowCount;
}

// Pass 2: wide elements whose inside shows only weak edges.
void WindowsAcrossWeakEdges(PDF_REGION_SEARCH *s, i32 *list, i32 *n, i32 s1, i32 *pairs) {
    // Finds pairs that the plain list misses because small disturbances inside the wide element
    // split it. For dark bars, gradients -200, +30, -25, +180 give t = 100; the two middle edges
    // are skipped and the outer two form the pair.
    const i32 *e = s->edges;
    const i32 *g = s->gradient;
    const i32 nE = s->edgeCount;
    i32 o = 0;
    while (o < nE - 2) {
        const i32 first = g[e[o]];
        if (s1 * first < s->strongThreshold) {
            ++o;
            continue;
        }
        const i32 t = Abs(first) >> 1;
        auto weak = [&](i32 idx) { return g[e[idx]] > -t && g[e[idx]] < t; };
        // If the very next edge is not weak there is nothing to bridge, and the plain candidate
        // list has already considered that pair.
        if (!weak(o + 1)) {
            ++o;
            continue;
        }
        i32 k = o + 1;
        while (k < nE - 2 && weak(k) && e[k] - e[o] <= kMaxWideElement) ++k;
        const i32 d = e[k] - e[o];
        // The closing edge needs the opposite sign and at least half the opening strength. After a
        // failure the search resumes at k, which is beyond o, so the loop always advances.
        if (-s1 * g[e[k]] < t || d < kMinWideElement || d > kMaxWideElement) {
            o = k;
            continue;
        }
        if (s->windowCount >= s->windowCapacity) break;
        s->pairList[2 * *pairs] = o;
        s->pairList[2 * *pairs + 1] = k;
        ++*pairs;
        i32 c = 0;
        i32 *win = OpenWindow(s, &c);
        // A backward start needs seven edges before the wide element. With fewer, only the inner
        // slot is set and the outer ones stay -1, so no backward reading is tried; the block for k
        // does the same on the other side.
        if (o >= 7) {
            for (i32 q = 0; q <= 8; ++q) win[c - 9 + q] = o - 8 + q >= 0 ? e[o - 8 + q] : -1;
        } else {
            win[c - 1] = e[o];
        }
        if (k <= nE - 8) {
            for (i32 q = 0; q <= 8; ++q) win[c + q] = k + q < nE ? e[k + q] : -1;
        } else {
            win[c] = e[k];
        }
        ++s->windowCount;
        list[(*n)++] = c;
        o = k;
    }
}

// Pass 3: the pairs again with a threshold of half their weaker edge.
void WindowsFromPairs(PDF_REGION_SEARCH *s, i32 *list, i32 *n, i32 s1, i32 pairs) {
    const i32 *e = s->edges;
    const i32 *g = s->gradient;
    const i32 taken = std::min(pairs, s->windowCapacity - s->windowCount);
    for (i32 q = 0; q < taken; ++q) {
        const i32 a = s->pairList[2 * q], b = s->pairList[2 * q + 1];
        // The weaker of the two edges sets the level: strengths 240 and 200 give h = 100, and
        // edges below 100 are passed over. This drops noise that would break up the sign sequence.
        const i32 strength = std::min(s1 * g[e[a]], -s1 * g[e[b]]);
        if (strength <= s->pairThreshold) continue;
        i32 c = 0;
        i32 *win = OpenWindow(s, &c);
        win[c - 1] = e[a];
        win[c] = e[b];
        const i32 h = strength >> 1;
        // The walk starts at the wide element's own slot, so a stronger edge of the same sign
        // further out can still replace that edge.
        WalkEdges(s, win, c, c - 1, s1, false, a - 1, -1, h, false);
        WalkEdges(s, win, c, c, -s1, false, b + 1, 1, h, false);
        ++s->windowCount;
        list[(*n)++] = c;
    }
}

// Merges the extrema of the fine profile over [x, xEnd) into fineEdges (entries alternate
// in sign, fineEdges[0]'s sign is `firstSign`); returns the new count.
i32 MergeFineEdges(const PDF_REGION_SEARCH *s, i32 *fineEdges, i32 nF, i32 base, i32 firstSign, i32 x, i32 xEnd) {
    const i32 *d = s->fineGradient;
    const i32 thr = s->fineThreshold;
    for (; x < xEnd; ++x) {
        const i32 v = d[x];
        const bool rising = v > thr && d[x + 1] <= v && d[x - 1] < v;
        const bool falling = v < -thr && d[x + 1] >= v && d[x - 1] > v;
        if (!rising && !falling) continue;
        const i32 sign = rising ? 1 : -1;
        // Entries alternate in sign from `base` on, so the sign of the open entry follows from its
        // parity and need not be stored.
        const i32 openSign = ((nF - 1 - base) & 1) == 0 ? firstSign : -firstSign;
        if (sign == openSign) {
            if (Stronger(v, d[fineEdges[nF - 1]], sign)) fineEdges[nF - 1] = x;
        } else if (nF < kPdfSearchMaxSide) {
            fineEdges[nF++] = x;
        }
    }
    return nF;
}

// Pass 4: one narrow candidate re-profiled with simple differences.
void FineWindow(PDF_REGION_SEARCH *s, i32 j, i32 s1, i32 *list, i32 *n) {
    const i32 a = s->edges[j - 1], b = s->edges[j];
    const i32 w = b - a;
    // Two element widths on each side are enough: beyond the wide element a start pattern has 9
    // modules against 8, and a stop pattern 11 against 7.
    const i32 x0 = std::max(s->scanStart, a - 2 * w);
    const i32 x1 = std::min(s->scanEnd, b + 2 * w);
    i32 *d = s->fineGradient;
    // A difference of adjacent samples does not smooth along the line as the Sobel filter does, so
    // edges one or two positions apart stay separate. Each value depends only on the line and x,
    // so windows that overlap can share this array.
    for (i32 x = x0; x <= x1; ++x) d[x] = LineSample(s, x + 1) - LineSample(s, x);
    i32 *fineEdges = s->narrowWidths;  // the fine edge list from here on
    // A seed entry assumed to have sign s1; the first extremum either strengthens it or opens the
    // next entry.
    fineEdges[0] = x0 + 1;
    i32 nF = MergeFineEdges(s, fineEdges, 1, 0, s1, x0 + 1, a);
    if (((nF - 1) & 1) == 0) --nF;  // the last entry before the element must be of the other sign
    const i32 nb = nF;
    const i32 marker = nF;
    fineEdges[nF++] = b + 1;
    nF = MergeFineEdges(s, fineEdges, nF, marker, s1, b + 1, x1);
    // The seed placed after the element was only assumed to have sign s1. Its actual sign is
    // checked here, so that the first edge taken after the element continues the alternation.
    i32 start = SignIs(d[fineEdges[marker]], s1) ? marker : marker + 1;
    if (start < nF && SignIs(d[fineEdges[start]], -s1)) ++start;
    i32 c = 0;
    i32 *win = OpenWindow(s, &c);
    win[c - 1] = a;
    win[c] = b;
    if (nb >= 8) {
        for (i32 q = 0; q < 8; ++q) win[c - 9 + q] = fineEdges[nb - 8 + q];
    } else if (nb == 7) {
        for (i32 q = 0; q < 7; ++q) win[c - 8 + q] = fineEdges[q];
    }
    const i32 after = nF - start;
    if (after >= 7) {
        const i32 fill = after >= 8 ? 8 : 7;
        for (i32 q = 0; q < fill; ++q) win[c + 1 + q] = fineEdges[start + q];
    }
    ++s->windowCount;
    list[(*n)++] = c;
}

// Orders the first `places` narrow candidates by width, widest first (earlier among equals).
void OrderNarrow(PDF_REGION_SEARCH *s, i32 count, i32 places) {
    i32 *id = s->narrowList;
    i32 *w = s->narrowWidths;
    // A partial selection sort: only the leading places are settled. Entries are shifted rather
    // than swapped, which keeps equal widths in order: widths 9, 12, 12 become 12, 12, 9 with the
    // two twelves as they were.
    for (i32 q = 0; q < places; ++q) {
        i32 best = q;
        for (i32 r = q + 1; r < count; ++r) {
            if (w[r] > w[best]) best = r;
        }
        if (best == q) continue;
        const i32 bw = w[best], bid = id[best];
        for (i32 r = best; r > q; --r) {
            w[r] = w[r - 1];
            id[r] = id[r - 1];
        }
        w[q] = bw;
        id[q] = bid;
    }
}

}  // namespace

// Turns candidate edge pairs into windows in four passes: every listed candidate, wide elements
// with weak edges inside, strong pairs with a raised threshold, and narrow candidates on a finer
// profile. On return the list holds window centres, no longer edge indices.
void PDF_BuildEdgeWindows(PDF_REGION_SEARCH *s, i32 *list, i32 *count, i32 lightBars) {
    const i32 s1 = lightBars ? 1 : -1;
    const i32 *e = s->edges;
    s->windowCount = 0;
    // Every listed candidate needs a window of its own; beyond the capacity they leave the list.
    const i32 listed = std::min(*count, s->windowCapacity);
    i32 narrow = 0, pairs = 0;
    for (i32 q = 0; q < listed; ++q) {
        // Read before the entry is overwritten with the window centre at the end of the loop body;
        // the narrow and pair lists keep the edge indices that later passes need.
        const i32 j = list[q];
        const i32 w = e[j] - e[j - 1];
        if (w < kNarrowBelow) {
            s->narrowList[narrow] = j;
            s->narrowWidths[narrow] = w;
            ++narrow;
        } else if (w > kPairAbove) {
            s->pairList[2 * pairs] = j - 1;
            s->pairList[2 * pairs + 1] = j;
            ++pairs;
        }
        i32 c = 0;
        WindowFromCandidate(s, j, s1, &c);
        list[q] = c;
    }
    i32 n = listed;
    WindowsAcrossWeakEdges(s, list, &n, s1, &pairs);
    WindowsFromPairs(s, list, &n, s1, pairs);
    s->firstFineWindow = s->windowCount;
    const i32 wide = listed - narrow;
    // Fine windows only top up the wider candidates to five: with 3 wider and 4 narrow ones, the 2
    // widest narrow candidates get one. The remaining window capacity limits this as well.
    const i32 taken = std::min({wide >= 5 ? 0 : 5 - wide, narrow, s->windowCapacity - s->windowCount});
    if (taken < narrow) OrderNarrow(s, narrow, taken);
    // The widths are not needed past here: their array becomes the fine edge list.
    for (i32 q = 0; q < taken; ++q) FineWindow(s, s->narrowList[q], s1, list, &n);
    *count = n;
}

// ---- Confirmation on neighbouring lines.

namespace {

struct PDF_TRACK {
    // e0 and e1 bound the wide element and w is their distance; lo and hi bound the whole pattern,
    // in ascending positions for both reading directions. thr is the gradient an edge of the wide
    // element must exceed on the next line.
    i32 e0, e1, w, lo, hi, line, thr;
};

struct PDF_LINE_BOUNDS {
    i32 lineLo, lineHi, posLo, posHi;
};

PDF_LINE_BOUNDS LineBounds(const PDF_REGION_SEARCH *s) {
    const i32 top = s->box[0], left = s->box[1], right = s->box[2], bottom = s->box[3];
    // Oblique scans use the same bounds, since their confirmation also runs along plain rows or
    // columns.
    if (ColumnLines(s)) return {left, right, top, bottom};
    return {top, bottom, left, right};
}

// The strongest member of a run of same-signed extrema and the member right after it.
struct PDF_RUN {
    // `next` is the first weaker member after the strongest; a new strongest one clears it. It
    // serves as a second choice when its distance fits the expected width better.
    i32 sign;
    i32 strongest;
    i32 next;  // -1: none
};

// Finds the pattern on line n from the predicted wide-element start x0. On success the
// line's values go to *t and the refs are renewed from this line.
bool TrackLine(PDF_REGION_SEARCH *s, const PDF_LINE_BOUNDS &bounds, i32 n, i32 x0, i32 fine, PDF_TRACK *t,
               i32 *const *refs) {
    const PDF_PATTERN_DESC *desc = s->pattern;
    const i32 forward = desc->forward;
    const i32 s1 = desc->polarity ? -1 : 1;
    // The wide element is sought only within four positions of its predicted place, inside the box
    // border.
    const i32 ws = std::max(x0 - 4, bounds.posLo + 1);
    const i32 we = std::min(x0 + t->w + 4, bounds.posHi - 1);
    if (we - ws + 1 < 3) return false;
    const i32 len = we - ws + 1;
    i32 *prof = s->localGradient;
    // Index k counts in reading direction. For backward readings the profile is mirrored and its
    // sign flipped, so everything below sees a forward pattern.
    auto posAt = [&](i32 k) { return forward ? ws + k : we - k; };
    for (i32 k = 0; k < len; ++k) {
        const i32 v = SobelAlong(s, n, posAt(k));
        prof[k] = forward ? v : -v;
    }
    // Wide element: the first falling-then-rising (dark bars) pair of runs of the right width.
    i32 f1 = -1, f2 = -1;
    PDF_RUN prev{0, -1, -1}, cur{0, -1, -1};
    auto closeRun = [&]() {
        if (prev.sign == s1 && cur.sign == -s1) {
            const i32 dist = cur.strongest - prev.strongest;
            // The width may differ from the last confirmed line by at most three positions. With w
            // = 40 and a strongest edge at distance 37, a following edge at 39 is taken instead.
            if (Abs(dist - t->w) <= 3) {
                f1 = prev.strongest;
                f2 = cur.strongest;
                if (cur.next >= 0) {
                    const i32 d2 = cur.next - f1;
                    if (Abs(d2 - t->w) <= 3 && Abs(d2 - t->w) < Abs(dist - t->w)) f2 = cur.next;
                }
                return true;
            }
        }
        prev = cur;
        return false;
    };
    for (i32 k = 1; k < len - 1 && f1 < 0; ++k) {
        const i32 v = prof[k];
        const bool rising = v > t->thr && prof[k + 1] <= v && prof[k - 1] < v;
        const bool falling = v < -t->thr && prof[k + 1] >= v && prof[k - 1] > v;
        if (!rising && !falling) continue;
        const i32 sign = rising ? 1 : -1;
        if (cur.strongest >= 0 && sign == cur.sign) {
            if (Stronger(v, prof[cur.strongest], sign)) {
                cur.strongest = k;
                cur.next = -1;
            } else if (cur.next < 0) {
                cur.next = k;
            }
            continue;
        }
        if (cur.strongest >= 0 && closeRun()) break;
        cur = {sign, k, -1};
    }
    // The last run is not ended by a change of sign, so it has to be closed here.
    if (f1 < 0 && cur.strongest >= 0) closeRun();
    if (f1 < 0) return false;
    // Taken before the refill below, which starts at f2 and, for a fine pattern, replaces the
    // Sobel value there by a plain difference.
    const i32 strength1 = Abs(prof[f1]), strength2 = Abs(prof[f2]);

    // Continuation up to the expected far end plus 8 positions.
    const i32 room = forward ? bounds.posHi - 1 - ws : we - bounds.posLo - 1;
    const i32 kEnd = std::min(f2 + (t->hi - t->lo) - t->w + 8, room);
    if (kEnd >= kPdfSearchMaxSide) return false;
    for (i32 k = f2; k <= kEnd; ++k) {
        const i32 pos = posAt(k);
        if (fine) {
            const i32 nextPos = forward ? pos + 1 : pos - 1;
            prof[k] = PixelOnLine(s, n, nextPos) - PixelOnLine(s, n, pos);
        } else {
            const i32 v = SobelAlong(s, n, pos);
            prof[k] = forward ? v : -v;
        }
    }
    const i32 needed = desc->isStart ? 7 : 8;
    i32 e[10] = {f1, f2};
    i32 taken = 0;
    i32 lastSign = -s1;
    for (i32 k = f2 + 1; k < kEnd && taken < needed; ++k) {
        const i32 v = prof[k];
        const bool rising = v > 0 && prof[k + 1] <= v && prof[k - 1] < v;
        const bool falling = v < 0 && prof[k + 1] >= v && prof[k - 1] > v;
        if (!rising && !falling) continue;
        const i32 sign = rising ? 1 : -1;
        if (taken > 0 && sign == lastSign) {
            // A stronger extremum of the same sign moves the edge just taken instead of opening a
            // new one, so the signs keep alternating.
            if (Abs(v) > Abs(prof[e[1 + taken]])) e[1 + taken] = k;
            continue;
        }
        if (sign == lastSign) continue;  // before the first: same sign as the second edge
        // The reference for this edge comes from the last confirmed line or, at first, from the
        // window. Weaker extrema are skipped without changing lastSign.
        if (Abs(v) <= *refs[taken]) continue;
        e[2 + taken] = k;
        ++taken;
        lastSign = sign;
    }
    if (taken < needed) return false;
    const i32 total = e[1 + needed] - e[0];
    if (desc->quickTest(e, 1, total) == 0 || desc->strictTest(e, 1, total) == 0) return false;
    // Only a line that passed both tests renews the references and the track; after a failure the
    // caller retries from the previous values.
    desc->trackRefs(refs, prof, e, 1, 1, 2);
    if (forward) {
        t->lo = t->e0 = ws + f1;
        t->e1 = ws + f2;
        t->hi = ws + e[1 + needed];
    } else {
        t->hi = t->e1 = we - f1;
        t->e0 = we - f2;
        t->lo = we - e[1 + needed];
    }
    t->w = t->e1 - t->e0;
    t->line = n;
    // Half the weaker wide edge, but not below the general threshold: strengths 180 and 140 ask
    // for more than 70 on the next line.
    t->thr = std::max(s->trackThreshold, std::min(strength1, strength2) / 2);
    return true;
}

void WriteHit(PDF_REGION_SEARCH *s, PDF_TRACK first, PDF_TRACK second, const PDF_TRACK &start,
              const PDF_TRACK &firstConfirmed) {
    const PDF_PATTERN_DESC *desc = s->pattern;
    const bool columns = ColumnLines(s);
    const bool forward = desc->forward != 0;
    if (s->scanKind == kPdfScanObliqueH || s->scanKind == kPdfScanObliqueV) {
        // The start line is a projection: the first confirmed line stands in for it.
        const bool topIsFirst = columns ? !forward : forward;
        PDF_TRACK *upper = topIsFirst ? &first : &second;
        PDF_TRACK *lower = topIsFirst ? &second : &first;
        // When a direction confirmed nothing, its track is still the start. On an oblique scan
        // those positions were projected and not measured, so the first confirmed line replaces
        // them; on a straight scan the start line itself was measured and can supply corners.
        if (upper->line == start.line) {
            *upper = firstConfirmed;
        } else if (lower->line == start.line) {
            *lower = firstConfirmed;
        }
    }
    auto point = [columns](i32 pos, i32 line) { return columns ? POINT_I32{line, pos} : POINT_I32{pos, line}; };
    PDF_PATTERN_HIT *out = s->out;
    out->polarity = desc->polarity;
    out->isStart = desc->isStart;
    out->horizontal = columns ? 0 : 1;
    // `first` is the track with the smaller line number. A forward pattern on rows has its upper
    // side there, while one read backward is upside down and has it on `second`. Columns swap the
    // two, because a pattern read downwards has its upper side at the larger x.
    const PDF_TRACK &a = (columns ? !forward : forward) ? first : second;  // TL/TR side
    const PDF_TRACK &b = (&a == &first) ? second : first;
    // The wide bar lies at lo when read forward and at hi when read backward, and the left corners
    // belong to the wide bar.
    if (forward) {
        out->topLeft = point(a.lo, a.line);
        out->bottomLeft = point(b.lo, b.line);
        out->topRight = point(a.hi, a.line);
        out->bottomRight = point(b.hi, b.line);
    } else {
        out->topLeft = point(a.hi, a.line);
        out->bottomLeft = point(b.hi, b.line);
        out->topRight = point(a.lo, a.line);
        out->bottomRight = point(b.lo, b.line);
    }
}

}  // namespace

// Follows the pattern from the scan line first towards smaller and then larger line numbers, and
// needs two further lines in total to accept it. Both may lie on the same side. A hit is written
// only on success.
int PDF_ConfirmPatternOnLines(PDF_REGION_SEARCH *s, i32 fineWindow, i32 c) {
    const PDF_PATTERN_DESC *desc = s->pattern;
    if (desc == nullptr) return 0;
    const i32 sign = desc->polarity ? 1 : -1;
    const i32 *win = s->windows;
    const i32 *g = s->gradient;
    PDF_TRACK start{win[c - 1], win[c], win[c] - win[c - 1], win[c + desc->firstSlot], win[c + desc->lastSlot], 0, 0};
    const i32 den0 = g[start.e1] - g[start.e0];
    const i32 cross0 = SobelAcross(s, ScanLineAt(s, start.e0), start.e0);
    const i32 cross1 = SobelAcross(s, ScanLineAt(s, start.e1), start.e1);
    // Slope of the bars in 1/256 position per line. The two edges have opposite signs, so
    // subtracting adds their strengths: along -200 and 200, across -50 and 50 give 256 * 100 / 400
    // = 64, a quarter position per line.
    const i32 tilt = den0 == 0 ? 0 : static_cast<i32>(256 * static_cast<i64>(cross1 - cross0) / den0);
    start.thr = std::max(s->trackThreshold, std::min(sign * g[start.e1], -sign * g[start.e0]) / 2);
    if (s->scanKind == kPdfScanObliqueH || s->scanKind == kPdfScanObliqueV) {
        // An oblique line crosses several rows or columns within the pattern. The positions are
        // moved along the bars onto the middle one, so that tracking can continue on a straight
        // line.
        const i32 yLo = ObliqueCross(s, start.lo), yHi = ObliqueCross(s, start.hi);
        start.line = (yLo + yHi) >> 1;
        if (yLo != yHi) {
            auto project = [&](i32 p) {
                return p - static_cast<i32>(static_cast<i64>(tilt) * (start.line - ObliqueCross(s, p)) / 256);
            };
            start.e0 = project(start.e0);
            start.e1 = project(start.e1);
            start.lo = project(start.lo);
            start.hi = project(start.hi);
            start.w = start.e1 - start.e0;
        }
    } else {
        start.line = ScanLineAt(s, start.e0);
    }
    // The fine profile is kept only while the wide element is at most 15 positions; the references
    // must then come from the same kind of gradient as the profile they are compared with.
    const i32 fine = fineWindow != 0 && start.w <= 15 ? 1 : 0;
    const i32 *refGradient = fine ? s->fineGradient : s->gradient;
    i32 refA = 0, refB = 0, refC = 0;
    // Entry k is the reference for the k-th edge after the wide element. The reference functions
    // write through some of these pointers, and the shared variables spread the value to the
    // neighbouring edges.
    i32 *const startRefs[8] = {&refA, &refA, &refA, &refA, &refA, &refB, &refB, &refB};
    i32 *const stopRefs[8] = {&refB, &refA, &refA, &refB, &refB, &refC, &refC, &refA};
    i32 *const *refs = desc->isStart ? startRefs : stopRefs;
    desc->initialRefs(refs, refGradient, win, c, 1, 2);
    // A negative reference means an edge in the window has the wrong sign for this reading.
    if (refA < 0 || refB < 0 || refC < 0) return 0;

    const PDF_LINE_BOUNDS bounds = LineBounds(s);
    PDF_TRACK cur = start, first = start, firstConfirmed = start;
    // num / den is the shift in position per line. It starts from the gradient tilt: with tilt 64
    // and a step of 8, d = -2, so the line above is expected 2 positions higher and the line below
    // 2 lower.
    i32 num = tilt, den = -256;
    i32 count = 0, stepIndex = 0, dir = -1;
    // Each round either moves by at least four lines or ends a direction.
    for (i32 round = 0; round < 4 * kPdfSearchMaxSide; ++round) {
        const i32 step = kConfirmSteps[stepIndex];
        const i32 n = dir < 0 ? cur.line - step : cur.line + step;
        bool endDirection = dir < 0 ? n <= bounds.lineLo : n >= bounds.lineHi;
        if (!endDirection) {
            const i32 d = static_cast<i32>(static_cast<i64>(num) * step / den);
            const i32 b = desc->forward ? cur.lo : cur.hi - cur.w;
            const i32 x0 = dir < 0 ? b - d : b + d;
            PDF_TRACK next = cur;
            if (TrackLine(s, bounds, n, x0, fine, &next, refs)) {
                ++count;
                const i32 outerNow = desc->forward ? next.lo : next.hi;
                const i32 outerStart = desc->forward ? start.lo : start.hi;
                // From the first confirmed line on, the slope is measured between the start and
                // the newest line at the outer edge of the wide bar, replacing the gradient
                // estimate.
                num = outerNow - outerStart;
                den = n - start.line;
                cur = next;
                if (count == 1) {
                    stepIndex = 0;
                    firstConfirmed = cur;
                    continue;
                }
                // Two confirmed lines are enough, so the current direction ends here. One more
                // line may still be added on the other side, which moves the corners further
                // apart.
                endDirection = true;
            } else if (count <= 1 && stepIndex == 0) {
                // The first attempt moves eight lines; if that fails while at most one line is
                // confirmed, four lines are tried before the direction is given up.
                stepIndex = 1;
                continue;
            } else {
                endDirection = true;
            }
        }
        if (dir > 0) break;
        // Switch to the other direction from the start line.
        first = cur;
        // Tracking has renewed the references from distant lines; the second direction starts
        // again from the window's own strengths.
        desc->initialRefs(refs, refGradient, win, c, 1, 2);
        cur = start;
        // Negating both leaves the quotient unchanged, so a slope measured in the first direction
        // also predicts the second.
        num = -num;
        den = -den;
        stepIndex = 0;
        dir = 1;
    }
    if (count < 2) return 0;
    WriteHit(s, first, cur, start, firstConfirmed);
    return 1;
}

// ---- The line across the bars.

i32 PDF_LongestEdgeRun(const i32 *edges, i32 n, i32 *a, i32 *b) {
    *a = *b = 0;
    // A run is a stretch of entries with no gap above kRunGap. The result is 1 with both ends at 0
    // when no two entries are close enough, and the earlier run wins a tie.
    i32 best = 1, runStart = 0;
    for (i32 i = 1; i < n; ++i) {
        if (edges[i] - edges[i - 1] > kRunGap) runStart = i;
        if (i - runStart + 1 > best) {
            best = i - runStart + 1;
            *a = runStart;
            *b = i;
        }
    }
    return best;
}

namespace {

void CutToSpan(i32 *a, i32 *b) {
    if (*b - *a > 2 * kEstimateHalfSpan) {
        // Keeps the middle of a long run: entries 10 to 70 become 25 to 55.
        const i32 m = (*a + *b) >> 1;
        *a = m - kEstimateHalfSpan;
        *b = m + kEstimateHalfSpan;
    }
}

struct PDF_GRADIENT_SET {
    // Room for two cut runs of 31 entries, one from the row and one from the column.
    i32 gx[2 * (2 * kEstimateHalfSpan + 1)];
    i32 gy[2 * (2 * kEstimateHalfSpan + 1)];
    i32 n;
};

void AddGradient(PDF_GRADIENT_SET *set, i32 gx, i32 gy) {
    if (static_cast<i64>(gx) * gx + static_cast<i64>(gy) * gy <= kMinGradientSquare) return;
    set->gx[set->n] = gx;
    set->gy[set->n] = gy;
    ++set->n;
}

i32 Truncate100(i64 num, i64 den) {
    // Bounded by Cauchy-Schwarz for real sums; the clamp only keeps the cast defined.
    const double v = std::clamp(100.0 * static_cast<double>(num) / static_cast<double>(den), -1e9, 1e9);
    return static_cast<i32>(v);
}

// Dominant gradient direction of the set, one of its components 100; outliers removed once.
int DirectionFromGradients(const PDF_GRADIENT_SET &set, POINT_I32 *d) {
    i64 sxx = 0, syy = 0, sxy = 0;
    for (i32 i = 0; i < set.n; ++i) {
        sxx += static_cast<i64>(set.gx[i]) * set.gx[i];
        syy += static_cast<i64>(set.gy[i]) * set.gy[i];
        sxy += static_cast<i64>(set.gx[i]) * set.gy[i];
    }
    if (set.n == 0) return 0;
    const bool horizontal = syy < sxx;
    // syy cannot be zero here: the set is not empty, every member passed the minimum strength, and
    // syy is at least sxx.
    const i64 dx = horizontal ? 100 : Truncate100(sxy, syy);
    const i64 dy = horizontal ? Truncate100(sxy, sxx) : 100;
    // Vectors 45 degrees or more away from the first estimate are taken out of the sums, and the
    // ratio is formed again. Opposite gradients do not cancel, since the sums are of products:
    // (200, 50) and (-200, -50) both support (100, 25).
    for (i32 i = 0; i < set.n; ++i) {
        const i64 gx = set.gx[i], gy = set.gy[i];
        const i64 along = dx * gx + dy * gy;
        const i64 across = dx * gy - dy * gx;
        if (Abs64(across) >= Abs64(along)) {
            sxx -= gx * gx;
            syy -= gy * gy;
            sxy -= gx * gy;
        }
    }
    if (horizontal) {
        if (sxx == 0) return 0;
        *d = {100, Truncate100(sxy, sxx)};
    } else {
        if (syy == 0) return 0;
        *d = {Truncate100(sxy, syy), 100};
    }
    return 1;
}

}  // namespace

namespace {

// Gradients at middle-row entries a..b (the cross gradient computed and kept); the sum of
// the positions that counted.
i64 AddRowGradients(PDF_REGION_SEARCH *s, PDF_GRADIENT_SET *set, i32 a, i32 b) {
    i64 sum = 0;
    for (i32 i = a; i <= b; ++i) {
        const i32 x = s->rowEdges[i];
        const i32 gy = s->rowCrossGradient[x] = SobelY(s, x, s->midRow);
        // AddGradient drops weak gradients; comparing the count shows whether this one was kept,
        // so that the position sum and set.n describe the same edges.
        const i32 before = set->n;
        AddGradient(set, s->rowGradient[x], gy);
        if (set->n > before) sum += x;
    }
    return sum;
}

i64 AddColumnGradients(PDF_REGION_SEARCH *s, PDF_GRADIENT_SET *set, i32 a, i32 b) {
    i64 sum = 0;
    for (i32 i = a; i <= b; ++i) {
        const i32 y = s->columnEdges[i];
        const i32 gx = s->columnCrossGradient[y] = SobelX(s, s->midColumn, y);
        const i32 before = set->n;
        AddGradient(set, gx, s->columnGradient[y]);
        if (set->n > before) sum += y;
    }
    return sum;
}

}  // namespace

int PDF_DirectionFromRowEdges(PDF_REGION_SEARCH *s, POINT_I32 *p, POINT_I32 *d, i32 a, i32 b) {
    CutToSpan(&a, &b);
    PDF_GRADIENT_SET set{};
    const i64 sum = AddRowGradients(s, &set, a, b);
    if (set.n == 0 || DirectionFromGradients(set, d) == 0) return 0;
    *p = {static_cast<i32>(sum / set.n), s->midRow};
    return 1;
}

int PDF_DirectionFromColumnEdges(PDF_REGION_SEARCH *s, POINT_I32 *p, POINT_I32 *d, i32 a, i32 b) {
    CutToSpan(&a, &b);
    PDF_GRADIENT_SET set{};
    const i64 sum = AddColumnGradients(s, &set, a, b);
    if (set.n == 0 || DirectionFromGradients(set, d) == 0) return 0;
    *p = {s->midColumn, static_cast<i32>(sum / set.n)};
    return 1;
}

// Pools the gradients of both runs for one direction. The point is midway between the mean
// position on the row and the mean position on the column, or the mean of one run alone when the
// other contributed nothing.
int PDF_DirectionFromBothEdges(PDF_REGION_SEARCH *s, POINT_I32 *p, POINT_I32 *d, i32 a, i32 b, i32 c, i32 e) {
    CutToSpan(&a, &b);
    CutToSpan(&c, &e);
    PDF_GRADIENT_SET set{};
    const i64 sumX = AddRowGradients(s, &set, a, b);
    const i32 rowCount = set.n;
    const i64 sumY = AddColumnGradients(s, &set, c, e);
    const i32 columnCount = set.n - rowCount;
    if (set.n == 0 || DirectionFromGradients(set, d) == 0) return 0;
    if (rowCount == 0) {
        *p = {s->midColumn, static_cast<i32>(sumY / columnCount)};
    } else if (columnCount == 0) {
        *p = {static_cast<i32>(sumX / rowCount), s->midRow};
    } else {
        *p = {static_cast<i32>((sumX / rowCount + s->midColumn) >> 1), static_cast<i32>((s->midRow + sumY / columnCount) >> 1)};
    }
    return 1;
}

int PDF_EstimateScanDirection(PDF_REGION_SEARCH *s, POINT_I32 *p, POINT_I32 *d) {
    i32 a = 0, b = 0, c = 0, e = 0;
    const i32 r = PDF_LongestEdgeRun(s->rowEdges, s->rowEdgeCount, &a, &b);
    const i32 q = PDF_LongestEdgeRun(s->columnEdges, s->columnEdgeCount, &c, &e);
    const bool rowsCount = r >= kRunMinEntries, columnsCount = q >= kRunMinEntries;
    if (!rowsCount) return columnsCount ? PDF_DirectionFromColumnEdges(s, p, d, c, e) : 0;
    if (!columnsCount) return PDF_DirectionFromRowEdges(s, p, d, a, b);
    // The middle row and column cross at (midColumn, midRow). If that point lies within both runs,
    // they are taken to cover the same bars and are pooled; otherwise the longer run decides, and
    // the row wins a tie.
    const bool centreInRows = s->midColumn >= s->rowEdges[a] && s->midColumn <= s->rowEdges[b];
    const bool centreInColumns = s->midRow >= s->columnEdges[c] && s->midRow <= s->columnEdges[e];
    if (centreInRows && centreInColumns) return PDF_DirectionFromBothEdges(s, p, d, a, b, c, e);
    return r < q ? PDF_DirectionFromColumnEdges(s, p, d, c, e) : PDF_DirectionFromRowEdges(s, p, d, a, b);
}

// Finds where the line through p meets the borders and sets *end to the crossing ahead in
// direction d. A p inside the box stays put; one outside moves to the crossing behind. With fewer
// than two crossings it returns -1 and *end equals *p.
int PDF_ClipLineToBox(POINT_I32 *p, POINT_I32 d, const PDF_SCAN_BOX box, POINT_I32 *end) {
    const i64 top = box[0], left = box[1], right = box[2], bottom = box[3];
    const i64 px = p->x, py = p->y, dx = d.x, dy = d.y;
    *end = *p;
    POINT_I32 hits[4];
    i32 n = 0;
    auto add = [&](i64 x, i64 y) {
        for (i32 i = 0; i < n; ++i) {
            if (hits[i].x == x && hits[i].y == y) return;  // a corner met by two border lines
        }
        hits[n++] = {static_cast<i32>(x), static_cast<i32>(y)};
    };
    if (dx != 0) {
        for (const i64 x : {left, right}) {
            const i64 y = (dx * py + dy * (x - px)) / dx;
            if (y >= top && y <= bottom) add(x, y);
        }
    }
    if (dy != 0) {
        for (const i64 y : {top, bottom}) {
            const i64 x = (dy * px + dx * (y - py)) / dy;
            if (x >= left && x <= right) add(x, y);
        }
    }
    if (n < 2) return -1;
    const bool inside = px >= left && px <= right && py >= top && py <= bottom;
    // The sign of the dot product tells whether a crossing lies in direction d as seen from the
    // original p; px and py are copies, so moving *p later does not matter.
    auto ahead = [&](const POINT_I32 &h) { return (h.x - px) * dx + (h.y - py) * dy > 0; };
    if (inside) {
        if (ahead(hits[0])) {
            *end = hits[0];
        } else if (ahead(hits[1])) {
            *end = hits[1];
        }
        return 0;
    }
    const bool firstAhead = ahead(hits[0]);
    *p = firstAhead ? hits[1] : hits[0];
    *end = firstAhead ? hits[0] : hits[1];
    return 0;
}

int PDF_ScanObliqueLine(PDF_REGION_SEARCH *s, POINT_I32 a, POINT_I32 b) {
    // The retry hands points of the box shrunk by one; the samples run one past the end.
    auto inner = [s](POINT_I32 q) {
        // Strictly inside the box, because the sampling reads one position beyond the end point.
        return q.y > s->box[0] && q.x > s->box[1] && q.x < s->box[2] && q.y < s->box[3];
    };
    if (!inner(a) || !inner(b)) return 0;
    i32 dx = b.x - a.x, dy = b.y - a.y;
    const bool mostlyHorizontal = Abs(dy) < Abs(dx);
    // Positions must ascend for the edge list and the windows, so the end points are exchanged if
    // needed.
    if (mostlyHorizontal ? b.x < a.x : b.y < a.y) {
        std::swap(a, b);
        dx = -dx;
        dy = -dy;
    }
    // dy is then at least as large as dx, so a zero dy means both points coincide and there is no
    // line to scan.
    if (!mostlyHorizontal && dy == 0) return 0;
    // Positions run along x (mostly horizontal) or y; the other coordinate follows the slope.
    const bool h = mostlyHorizontal;
    s->scanKind = h ? kPdfScanObliqueH : kPdfScanObliqueV;
    s->obliqueShift = 16;
    s->obliqueSlope = static_cast<i32>((static_cast<i64>(h ? dy : dx) << 16) / (h ? dx : dy));
    // The added half makes the shift in ObliqueCross round to the nearest line rather than down.
    s->obliqueBase = ((h ? a.y : a.x) << 16) | 0x8000;
    s->scanStart = h ? a.x : a.y;
    s->scanEnd = h ? b.x : b.y;
    // This overwrites the gradient and edge list of a straight scan, which is possible because the
    // direction has already been estimated from them.
    i32 *g = h ? s->rowGradient : s->columnGradient;
    // The extra sample past the end is needed by the fine profile, which takes differences with
    // the following position.
    for (i32 p = s->scanStart; p <= s->scanEnd + 1; ++p) {
        const i32 c = ObliqueCross(s, p);
        const i32 x = h ? p : std::clamp(c, 0, s->width - 1);
        const i32 y = h ? std::clamp(c, 0, s->height - 1) : p;
        s->lineBuffer[p] = static_cast<u8>(Pixel(s, x, y));
        g[p] = h ? SobelX(s, x, y) : SobelY(s, x, y);
    }
    s->gradient = g;
    s->edges = h ? s->rowEdges : s->columnEdges;
    s->linePtr = s->lineBuffer;
    s->lineStep = 1;
    PDF_ListLineEdges(s, s->scanStart, s->scanEnd - 1);
    if (mostlyHorizontal) {
        s->rowEdgeCount = s->edgeCount;
    } else {
        s->columnEdgeCount = s->edgeCount;
    }
    if (s->edgeCount < 9) return 0;
    return PDF_TestPatternCandidates(s);
}

int PDF_ObliqueRetry(PDF_REGION_SEARCH *s) {
    POINT_I32 p{}, d{};
    if (PDF_EstimateScanDirection(s, &p, &d) == 0) return 0;
    // Shrunk by one on each side so that the end points satisfy the strict inside check of the
    // oblique scan.
    const i32 inner[4] = {s->box[0] + 1, s->box[1] + 1, s->box[2] - 1, s->box[3] - 1};
    POINT_I32 b{}, a{};
    // The direction is that of the gradients, so the line runs across the bars. Clipping once with
    // d and once with -d extends it from p to both sides. If a clip fails, the end equals p, and
    // the scan itself refuses coinciding points.
    PDF_ClipLineToBox(&p, d, inner, &b);
    PDF_ClipLineToBox(&p, POINT_I32{-d.x, -d.y}, inner, &a);
    return PDF_ScanObliqueLine(s, a, b);
}

}  // namespace vexo
