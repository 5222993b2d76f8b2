#include "linear_image/lineimg_grouping.h"

#include "core/pixel.h"
#include "linear_image/lineimg_finder_scratch.h"
#include "toolkit/geometry_points.h"
#include "toolkit/profile.h"
#include "toolkit/quad.h"
#include "toolkit/sampling.h"

namespace vexo {

static_assert(sizeof(GROUP_WORK) <= static_cast<size_t>(kFinderScratchBytes));

namespace {

// Points along a band's sides for the end-line fits.
constexpr i32 kFitSpacing = 20;
// Bar lengths kept in a cluster: 0.8 to 1.5 times their mean.
constexpr f64 kShortestBar = 0.8;
constexpr f64 kLongestBar = 1.5;
// End trim: samples and edges of a look, the margin left beyond the last bar, and the gap
// (times the widest inside) that marks an edge as lying beyond the symbol. A look runs one
// bar length in from the end and as far beyond it: 512 samples stopped short of the end
// once bars were longer than 256 pixels (large modules, bars running off the frame), and the
// end was then put at the last edge seen, inside the symbol. 2048 reach the end of any bar
// up to 1024 pixels long.
constexpr i32 kTrimSamples = 2048;
constexpr i32 kTrimEdges = 256;
constexpr i32 kTrimRatio = 102;
constexpr i32 kTrimMinStep = 6;
constexpr i32 kPairContrastSamples = 256;
// A bar-and-space pair of 9 px (in 1/16 px; along the axes a sample is about a pixel).
constexpr i32 kContrastPairMin = 144;
constexpr i32 kTrimMargin = 40;
// Pixels a sample along a line turned 18 degrees from the image's axes, and the pair (px) from
// which the trim's margin is taken in true pixels on such a line.
constexpr f64 kTurnedScale = 1.05;
constexpr f64 kTurnedPairMin = 7.0;
constexpr f64 kTrimGap = 1.5;
// The longest region the accumulated and profile reads take (lineimg_regions.cpp).
constexpr i32 kLaterReadsLength = 800;


GROUP_WORK *Work() { return reinterpret_cast<GROUP_WORK *>(LineImg_FinderScratch(0, sizeof(GROUP_WORK))); }

i64 Abs64(i64 v) { return v < 0 ? -v : v; }
i64 Max64(i64 a, i64 b) { return a > b ? a : b; }

i64 FirstSideExtent(const REGION_QUAD &q) {
    const i64 dx = Abs64(static_cast<i64>(q.c[0].x) - q.c[1].x);
    const i64 dy = Abs64(static_cast<i64>(q.c[0].y) - q.c[1].y);
    return dx > dy ? dx : dy;
}

int ContainedVerdict(const REGION_QUAD *a, const REGION_QUAD *b, i32 needed) {
    const bool aSmaller = FirstSideExtent(*a) < FirstSideExtent(*b);
    const REGION_QUAD &small = aSmaller ? *a : *b;
    const REGION_QUAD &large = aSmaller ? *b : *a;
    // Only corners in the larger quad's box can lie in it: too few there, and the quad tests
    // are spared.
    const QUAD_BOX box = Geo_QuadBox(large);
    i32 inBox = 0;
    for (const GEO_POINT &c : small.c) inBox += Geo_BoxHas(box, c) ? 1 : 0;
    if (inBox < needed) return 0;
    i32 inside = 0;
    for (const GEO_POINT &c : small.c) inside += Geo_PointInQuad(&c, &large);
    if (inside < needed) return 0;
    return aSmaller ? 1 : 2;
}

// Points every kFitSpacing pixels along p -> q (below its rounded length) appended to the
// list; false when the list is full.
bool AddSidePoints(GEO_POINT p, GEO_POINT q, POINT_NODE *points, i32 *n) {
    const i32 length = LineImg_RoundedDistance(p, q);
    for (i32 d = kFitSpacing; d < length; d += kFitSpacing) {
        if (*n >= kFitPoints) return false;
        GEO_POINT at;
        Geo_StepTowards(&p, &q, &at, d);
        points[*n] = POINT_NODE{at.x, at.y, nullptr};
        if (*n > 0) points[*n - 1].next = &points[*n];
        ++*n;
    }
    return true;
}

// The line fitted to the first sides (side 0: corners 0 -> 1) or the last sides (corners
// 2 -> 3) of the bands.
int FitSides(const REGION_QUAD *bands, i32 count, i32 side, i32 orientation, POINT_NODE *points, LINE_FIT *out) {
    i32 n = 0;
    const i32 from = side == 0 ? 0 : 2;
    for (i32 i = 0; i < count && AddSidePoints(bands[i].c[from], bands[i].c[from + 1], points, &n); ++i) {
    }
    return Geo_FitLineToPointList(points, n, out, orientation != 0 ? 1 : 0);
}

i64 BandKey(const REGION_QUAD &q, i32 orientation) {
    return orientation != 0 ? static_cast<i64>(q.c[0].x) + q.c[2].x : static_cast<i64>(q.c[0].y) + q.c[2].y;
}

REGION_QUAD FrameRect() {
    const i32 w = g_image.width - 1;
    const i32 h = g_image.height - 1;
    return REGION_QUAD{{{0, 0}, {w, 0}, {0, h}, {w, h}}};
}

bool InImage(GEO_POINT p) { return p.x >= 0 && p.y >= 0 && p.x < g_image.width && p.y < g_image.height; }

// Bar length of a band: its extent along its segment.
i64 BarLength(const REGION_QUAD &q, i32 orientation) {
    return orientation != 0 ? Abs64(static_cast<i64>(q.c[2].y) - q.c[0].y)
                            : Abs64(static_cast<i64>(q.c[2].x) - q.c[0].x);
}

}  // namespace

i32 LineImg_KeepConsistentBars(REGION_QUAD *bars, i32 count, i32 orientation) {
    if (bars == nullptr || count <= 0) return 0;
    i64 sum = 0;
    for (i32 i = 0; i < count; ++i) sum += BarLength(bars[i], orientation);
    const i64 mean = sum / count;
    const i64 lo = static_cast<i64>(kShortestBar * static_cast<f64>(mean) + 0.5);
    const i64 hi = static_cast<i64>(kLongestBar * static_cast<f64>(mean) + 0.5);
    for (i32 i = 0; i < count;) {
        const i64 length = BarLength(bars[i], orientation);
        if (length >= lo && length <= hi) {
            ++i;
            continue;
        }
        bars[i] = bars[--count];
        i = 0;
    }
    return count;
}

namespace {

// The point `at` samples from p towards m: samples lie one pixel apart along the line's
// major axis, from the second pixel on.
GEO_POINT AtSample(GEO_POINT p, GEO_POINT m, i32 at) {
    const i64 major = Abs64(static_cast<i64>(m.x) - p.x) > Abs64(static_cast<i64>(m.y) - p.y)
                          ? Abs64(static_cast<i64>(m.x) - p.x)
                          : Abs64(static_cast<i64>(m.y) - p.y);
    GEO_POINT o = p;
    if (major > 0)
        Geo_StepTowards(&p, &m, &o, static_cast<i32>((at + 1) * Geo_Distance(p.x, p.y, m.x, m.y) / major + 0.5));
    return o;
}

// An edge's least step for the margins' module measure: an eighth of the line's contrast, not
// the trim's 6 grey levels alone. Camera noise on ink of 20 (not clipped at black) steps by 6
// inside a bar, and its spacings of a pixel or two, taken for the narrowest bar-and-space pair,
// held large modules to the trim's 40 pixels.
i32 ContrastStep(const u8 *samples, i32 count) {
    i32 lo = 255, hi = 0;
    for (i32 k = 0; k < count; ++k) {
        lo = samples[k] < lo ? samples[k] : lo;
        hi = samples[k] > hi ? samples[k] : hi;
    }
    return (hi - lo) / 8 > kTrimMinStep ? (hi - lo) / 8 : kTrimMinStep;
}

// The narrowest spacing of the first `capacity` rising edges of at least `step`; 0 when fewer
// than `least` are seen. `widest`, where given, takes the widest spacing.
i32 NarrowestRising(const u8 *samples, i32 count, i32 step, i32 *edges, i32 capacity, i32 least = 2,
                    i32 *widest = nullptr) {
    const i32 found = Prof_FindRisingEdges(samples, count, kTrimRatio, step, edges, capacity);
    if (found < least) return 0;
    i32 narrowest = 0;
    for (i32 k = 1; k < found; ++k) {
        if (k == 1 || edges[k] - edges[k - 1] < narrowest) narrowest = edges[k] - edges[k - 1];
        if (widest != nullptr && edges[k] - edges[k - 1] > *widest) *widest = edges[k] - edges[k - 1];
    }
    return narrowest;
}

// The narrowest spacing of rising edges among the first eight bar-and-space pairs from the
// outermost bar (at `outer`, 1/16 sample from p towards m) inwards, two modules in most
// symbologies; 0 when none is seen.
i32 NarrowestPairInward(GEO_POINT p, GEO_POINT m, i32 outer, u8 *samples, i32 *edges) {
    const GEO_POINT o = AtSample(p, m, (outer + 8) >> 4);
    GEO_POINT t;
    Geo_StepTowards(&o, &m, &t, -kTrimSamples);
    const i32 count = Geo_SampleLine(g_image.data, &o, &t, samples, kTrimSamples);
    const i32 six = NarrowestRising(samples, count, kTrimMinStep, edges, 9);
    const i32 step = ContrastStep(samples, count < kPairContrastSamples ? count : kPairContrastSamples);
    if (step <= kTrimMinStep) return six;
    // The contrast's pair stands only where it shows modules over 4.5 px (the trim's 40 px
    // hold under 9 of them). Below, 40 px hold about a quiet zone already, and the few pixels
    // more margin moved composites' component areas a pixel along (EAN-13 CC-A at 3 px,
    // UPC-E CC-B and DataBar Expanded stacked CC-A at 4 px, noisy), which lost their reads.
    const i32 contrast = NarrowestRising(samples, count, step, edges, 9);
    return contrast > kContrastPairMin ? contrast : six;
}

// Light beyond the outermost bar (at `outer`), up to `reach` samples: the distance to the
// first falling edge, else reach.
i32 LightBeyond(GEO_POINT p, GEO_POINT m, i32 outer, i32 reach, u8 *samples, i32 *edges) {
    const GEO_POINT o = AtSample(p, m, (outer + 8) >> 4);
    GEO_POINT t;
    Geo_StepTowards(&o, &m, &t, 2 * (reach < kTrimSamples ? reach : kTrimSamples));
    const i32 count = Geo_SampleLine(g_image.data, &o, &t, samples, reach < kTrimSamples ? reach : kTrimSamples);
    const i32 found = Prof_FindFallingEdges(samples, count, kTrimRatio, kTrimMinStep, edges, 1);
    return found > 0 ? (edges[0] + 8) >> 4 : reach;
}

// Distance from p towards m to the image's border (0 when p lies outside).
i32 RoomToBorder(GEO_POINT p, GEO_POINT m) {
    const f64 len = Geo_Distance(p.x, p.y, m.x, m.y);
    if (len <= 0 || !InImage(p)) return 0;
    const f64 ux = (m.x - p.x) / len, uy = (m.y - p.y) / len;
    f64 t = 1e9;
    if (ux > 0) t = (g_image.width - 1 - p.x) / ux < t ? (g_image.width - 1 - p.x) / ux : t;
    if (ux < 0) t = -p.x / ux < t ? -p.x / ux : t;
    if (uy > 0) t = (g_image.height - 1 - p.y) / uy < t ? (g_image.height - 1 - p.y) / uy : t;
    if (uy < 0) t = -p.y / uy < t ? -p.y / uy : t;
    return static_cast<i32>(t);
}

// The end `at` from p: the outermost bar plus the margin. 40 pixels hold the quiet zone of
// small modules only: past about 4 px a module a symbol's own quiet zone (10 modules)
// reaches beyond them, and its reader refuses every line. Along the image's axes (within
// about 18 degrees) the margin spans as well the light beyond the bar up to eight of the
// narrowest bar-and-space pairs next to it (sixteen modules) and the image's border; the
// quadrilaterals of more turned symbols follow their bars too loosely for that.
i32 EndWithMargin(GEO_POINT p, GEO_POINT m, i32 at, i32 outer, u8 *samples, i32 *edges) {
    const i32 plain = at + kTrimMargin;
    const i64 dx = Abs64(static_cast<i64>(m.x) - p.x), dy = Abs64(static_cast<i64>(m.y) - p.y);
    if (3 * dy > dx && 3 * dx > dy) return plain;
    const i32 reach = (8 * NarrowestPairInward(p, m, outer, samples, edges) + 8) >> 4;
    if (reach <= kTrimMargin) return plain;
    const i32 light = LightBeyond(p, m, outer, reach, samples, edges);
    const i32 room = RoomToBorder(p, m);
    i32 end = at + (light < reach ? light : reach);
    if (end > room) end = room;
    return end > plain ? end : plain;
}

// The margin a finished quadrilateral keeps beyond its outermost bar: nine and a half modules
// (a symbol's quiet zone of ten, less what ink spread and blur take from its edge), taken
// from the narrowest bar-and-space pair inside (two modules); only where it exceeds the
// trim's 40 pixels.
i32 ModuleMargin(f64 narrowestPairPixels) {
    const bool measured = narrowestPairPixels > 0 && narrowestPairPixels < 4096;
    const i32 modules = measured ? static_cast<i32>(4.75 * narrowestPairPixels + 0.5) : 0;
    return modules > kTrimMargin ? modules : kTrimMargin;
}

// Distance from P (one bar length in from the end point m towards n) to the margin beyond the
// outermost bar; -1 when the inside shows fewer than 3 rising edges. The trim counts samples
// as pixels and leaves 40 of them; inPixels: true pixels and the module margin.
i32 EndDistance(GEO_POINT m, GEO_POINT n, i32 barLength, bool inPixels = false) {
    u8 samples[kTrimSamples];
    i32 edges[kTrimEdges];
    GEO_POINT p, q;
    Geo_StepTowards(&m, &n, &p, barLength);
    Geo_ReflectPoint(&p, &m, &q);
    i32 count = Geo_SampleLine(g_image.data, &p, &q, samples, kTrimSamples);
    i32 found = Prof_FindRisingEdges(samples, count, kTrimRatio, kTrimMinStep, edges, kTrimEdges);
    if (found < 3) return -1;
    i32 lo = 255, hi = 0;
    for (i32 k = 0; k < count; ++k) {
        lo = samples[k] < lo ? samples[k] : lo;
        hi = samples[k] > hi ? samples[k] : hi;
    }
    i32 widest = 0, narrowest = 0;
    for (i32 k = 1; k < found; ++k) {
        const i32 d = edges[k] - edges[k - 1];
        if (d > widest) widest = d;
        if (narrowest == 0 || d < narrowest) narrowest = d;
    }
    // Samples step along the line's longer axis: a turned line has fewer samples than pixels
    // (an edge's sample number read as pixels lies up to 30 % of a bar length short at 45
    // degrees, which eats the margin).
    const i64 major = Max64(Abs64(static_cast<i64>(m.x) - p.x), Abs64(static_cast<i64>(m.y) - p.y));
    const f64 scale = inPixels && major > 0 ? Geo_Distance(p.x, p.y, m.x, m.y) / static_cast<f64>(major) : 1.0;
    const auto pixels = [scale](i32 edge16) { return static_cast<i32>(scale * edge16 / 16.0 + 0.5); };
    // The module as the margins' measure takes it (NarrowestPairInward): by the contrast's
    // step where that shows a pair over 9 px, from nine edges or more, four bar-and-space
    // pairs (a composite's component row, 36 px of bars, showed two and a pair of 16 px at
    // 4 px a module, and a turned DataBar Stacked Omnidirectional end at 3 px a pair too
    // wide; their longer margins lost the reads).
    const i32 step = inPixels && (hi - lo) / 8 > kTrimMinStep ? (hi - lo) / 8 : kTrimMinStep;
    // Where it stands, so does its widest pair: camera noise on ink of 20 splits wide elements
    // at 6 grey levels, and the gap taken for the light beyond the outermost bar (1.5 times
    // the widest pair) fell on a wide bar and wide space inside (Interleaved 2 of 5 turned 30
    // degrees at 8 and 10 px: the end stayed 25 modules inside).
    i32 contrastWidest = 0;
    const i32 contrast =
        step > kTrimMinStep ? NarrowestRising(samples, count, step, edges, kTrimEdges, 9, &contrastWidest) : 0;
    if (scale * contrast > kContrastPairMin) {
        narrowest = contrast;
        if (contrastWidest > widest) widest = contrastWidest;
    }
    const i32 margin = inPixels ? ModuleMargin(scale * narrowest / 16.0) : kTrimMargin;
    // Below about four pixels a module the trim's margin stands. On a turned line its 40 are
    // samples beyond a bar placed in samples, fewer pixels: 8 modules at 4 px and 30 degrees,
    // where the Interleaved 2 of 5 reader asks 8.5 at a line's end. There the 40 are taken in
    // true pixels where the contrast's pair, from nine edges, is 7 px or more (modules of 3.5
    // px; taken from the 6-level pair as well, turned DataBar Expanded Stacked frames at 2.5
    // and 4 px were lost).
    const bool shortTurned = scale > kTurnedScale && scale * contrast >= 16 * kTurnedPairMin;
    if (inPixels && margin <= kTrimMargin && !shortTurned) return -1;
    count = Geo_SampleLine(g_image.data, &p, &m, samples, kTrimSamples);
    found = Prof_FindRisingEdges(samples, count, kTrimRatio, kTrimMinStep, edges, kTrimEdges);
    i32 bar16 = found < 2 ? 0 : edges[found - 1];
    const i32 limit = static_cast<i32>(kTrimGap * widest + 0.5);
    for (i32 k = found - 1; k >= 1; --k)
        if (edges[k] - edges[k - 1] > limit) {
            bar16 = edges[k - 1];
            break;
        }
    if (!inPixels) {
        // The outermost bar stands at p or just beyond it.
        if (found < 2) return EndWithMargin(p, m, 0, found == 1 ? edges[0] : 0, samples, edges);
        return EndWithMargin(p, m, (bar16 + 8) >> 4, bar16, samples, edges);
    }
    // The margin ends short of the first dark element beyond a light run wider than any
    // inside: a quiet zone is no wider than that run, and a line carried over it reads a
    // neighbour's bars (a main symbol's guard seen from its add-on, 7 to 12 modules away).
    GEO_POINT t;
    Geo_StepTowards(&p, &m, &t, pixels(bar16) + margin + 2);
    count = Geo_SampleLine(g_image.data, &p, &t, samples, kTrimSamples);
    const i32 mid = (lo + hi) >> 1;
    i32 k = bar16 >> 4;
    while (k < count && samples[k] < mid) ++k;
    while (k < count && samples[k] >= mid) ++k;
    // A light run no wider than the symbol's widest bar-and-space pair may be one of its own
    // spaces with more of its bars beyond (a side the finder did not trace to the end).
    if (k >= count || 16 * k - bar16 <= widest) return pixels(bar16) + margin;
    const i32 clear = static_cast<i32>(scale * k + 0.5) - pixels(bar16) - 2;
    return pixels(bar16) + (clear < margin ? clear : margin);
}

}  // namespace

int LineImg_ContainedAll4(const REGION_QUAD *a, const REGION_QUAD *b) { return ContainedVerdict(a, b, 4); }
int LineImg_ContainedAny3(const REGION_QUAD *a, const REGION_QUAD *b) { return ContainedVerdict(a, b, 3); }

i32 LineImg_RemoveContained(REGION_QUAD *items, i32 count, QuadVerdictFn verdict) {
    if (items == nullptr || verdict == nullptr) return 0;
    // Each restart follows a removal.
    for (i32 i = 0; i < count; ++i) {
        for (i32 k = 0; k < count; ++k) {
            if (k == i) continue;
            const int v = verdict(&items[i], &items[k]);
            if (v != 1 && v != 2) continue;
            items[v == 1 ? i : k] = items[--count];
            i = -1;
            break;
        }
    }
    return count;
}

int LineImg_QuadFromBands(const REGION_QUAD *bands, i32 count, REGION_QUAD *quad, i32 orientation) {
    GROUP_WORK *w = Work();
    if (bands == nullptr || quad == nullptr || count < 1 || w == nullptr) return 0;
    LINE_FIT first, second;
    if (FitSides(bands, count, 0, orientation, w->fit.points, &first) == 0 ||
        FitSides(bands, count, 2, orientation, w->fit.points, &second) == 0) {
        return 0;
    }
    i32 lo = 0;
    i32 hi = 0;
    for (i32 i = 1; i < count; ++i) {
        if (BandKey(bands[i], orientation) < BandKey(bands[lo], orientation)) lo = i;
        if (BandKey(bands[i], orientation) > BandKey(bands[hi], orientation)) hi = i;
    }
    LINE_FIT near, far;
    Geo_LineThroughPoints(&bands[lo].c[0], &bands[lo].c[2], &near);
    Geo_LineThroughPoints(&bands[hi].c[1], &bands[hi].c[3], &far);
    GEO_POINT meet;
    // Side lines that cross inside the image frame no symbol.
    if (Geo_IntersectLineFits(&first, &second, &meet) != 0 && InImage(meet)) return 0;
    REGION_QUAD q;
    if (Geo_IntersectLineFits(&first, &near, &q.c[0]) == 0 || Geo_IntersectLineFits(&second, &near, &q.c[2]) == 0 ||
        Geo_IntersectLineFits(&first, &far, &q.c[1]) == 0 || Geo_IntersectLineFits(&second, &far, &q.c[3]) == 0) {
        return 0;
    }
    const REGION_QUAD frame = FrameRect();
    Geo_FitQuadToFrame(&q, &frame);
    *quad = q;
    return 1;
}

int LineImg_TryJoinQuads(REGION_QUAD *a, const REGION_QUAD *b, i32 orientation) {
    if (a == nullptr || b == nullptr) return 0;
    GEO_POINT a1, a2, b1, b2;
    Geo_Midpoint(&a->c[0], &a->c[2], &a1);
    Geo_Midpoint(&a->c[1], &a->c[3], &a2);
    Geo_Midpoint(&b->c[0], &b->c[2], &b1);
    Geo_Midpoint(&b->c[1], &b->c[3], &b2);
    const bool continues = (Geo_PointInQuad(&b1, a) != 0 && Geo_PointInQuad(&a2, b) != 0) ||
                           (Geo_PointInQuad(&a1, b) != 0 && Geo_PointInQuad(&b2, a) != 0);
    if (!continues) return 0;
    const REGION_QUAD pair[2] = {*a, *b};
    REGION_QUAD joined;
    if (LineImg_QuadFromBands(pair, 2, &joined, orientation) == 0) return 0;
    *a = joined;
    return 1;
}

int LineImg_TryExtendQuad(REGION_QUAD *a, const REGION_QUAD *b) {
    if (a == nullptr || b == nullptr) return 0;
    const bool aInB = Geo_PointInQuad(&a->c[0], b) != 0 && Geo_PointInQuad(&a->c[2], b) != 0;
    const bool bInA = Geo_PointInQuad(&b->c[0], a) != 0 && Geo_PointInQuad(&b->c[2], a) != 0;
    if (!aInB && !bInA) return 0;
    GEO_POINT top, bottom;
    if (Geo_IntersectLines64(&a->c[0], &a->c[2], &b->c[0], &b->c[1], &top) == 0 ||
        Geo_IntersectLines64(&a->c[0], &a->c[2], &b->c[2], &b->c[3], &bottom) == 0) {
        return 0;
    }
    *a = *b;
    return 1;
}

i32 LineImg_MergeQuads(REGION_QUAD *quads, i32 count, i32 orientation, MERGE_RULES rules) {
    if (quads == nullptr) return 0;
    // Each restart follows a join, which removes one quadrilateral.
    for (i32 a = 0; a < count; ++a) {
        for (i32 b = 0; b < count; ++b) {
            if (b == a) continue;
            const bool merged = (rules.join != 0 && LineImg_TryJoinQuads(&quads[a], &quads[b], orientation) != 0) ||
                                (rules.extend != 0 && LineImg_TryExtendQuad(&quads[a], &quads[b]) != 0);
            if (!merged) continue;
            quads[b] = quads[--count];
            a = -1;
            break;
        }
    }
    return count;
}

i32 LineImg_DropInvertedQuads(REGION_QUAD *quads, i32 count, i32 orientation) {
    if (quads == nullptr) return 0;
    for (i32 i = 0; i < count;) {
        const GEO_POINT *c = quads[i].c;
        const bool inverted = orientation != 0 ? c[2].y < c[0].y : c[0].x < c[2].x;
        if (inverted) {
            quads[i] = quads[--count];
        } else {
            ++i;
        }
    }
    return count;
}

void LineImg_TrimQuadEnds(REGION_QUAD *quad) {
    if (quad == nullptr || g_image.data == nullptr) return;
    GEO_POINT *c = quad->c;
    const i32 barLength = LineImg_RoundedDistance(c[0], c[2]);
    GEO_POINT m1, m2;
    Geo_Midpoint(&c[0], &c[2], &m1);
    Geo_Midpoint(&c[1], &c[3], &m2);
    const i32 nearEnd = EndDistance(m1, m2, barLength);
    if (nearEnd < 0) return;
    const i32 farEnd = EndDistance(m2, m1, barLength);
    if (farEnd < 0) return;
    GEO_POINT inner[4];
    Geo_StepTowards(&c[0], &c[1], &inner[0], barLength);
    Geo_StepTowards(&c[2], &c[3], &inner[2], barLength);
    Geo_StepTowards(&c[1], &c[0], &inner[1], barLength);
    Geo_StepTowards(&c[3], &c[2], &inner[3], barLength);
    REGION_QUAD trimmed;
    Geo_StepTowards(&inner[0], &c[0], &trimmed.c[0], nearEnd);
    Geo_StepTowards(&inner[2], &c[2], &trimmed.c[2], nearEnd);
    Geo_StepTowards(&inner[1], &c[1], &trimmed.c[1], farEnd);
    Geo_StepTowards(&inner[3], &c[3], &trimmed.c[3], farEnd);
    *quad = trimmed;
}

void LineImg_KeepEndMargin(REGION_QUAD *quad, bool nearSide, REGION_QUAD *wide, REGION_QUAD *square) {
    if (quad == nullptr || g_image.data == nullptr) return;
    GEO_POINT *c = quad->c;
    const i32 barLength = LineImg_RoundedDistance(c[0], c[2]);
    const int a = nearSide ? 0 : 1, b = nearSide ? 2 : 3;  // the side's corners
    const int oa = nearSide ? 1 : 0, ob = nearSide ? 3 : 2;  // those opposite them
    GEO_POINT m, n;
    Geo_Midpoint(&c[a], &c[b], &m);
    Geo_Midpoint(&c[oa], &c[ob], &n);
    i32 end = EndDistance(m, n, barLength, true);
    if (end <= barLength) return;
    i32 wideEnd = end;
    GEO_POINT inner[2], mid, na, nb;
    Geo_StepTowards(&c[a], &c[oa], &inner[0], barLength);
    Geo_StepTowards(&c[b], &c[ob], &inner[1], barLength);
    // The frame's edge bounds the margin: beyond it a line reads made-up paper, and a corner
    // carried out of the frame loses a symbol near it (EAN-13 turned 45 degrees at 11.5 px a
    // module with camera blur). Nor does the margin take a region past the length up to which
    // the region's later reads (accumulated and profile lines) take it, unless the region lies
    // whole in the frame: a symbol of 70 modules at 10 px with its quiet zones is longer than
    // that, and the capped margin held 5 of the 10 modules its lines ask (Codabar turned 30
    // degrees on 1280 x 960). A region running off the frame keeps the cap: its later reads
    // read turned EAN-8 and Code 93 frames at 7.5-9.5 px whose main lines fail.
    const i32 length = LineImg_RoundedDistance(m, n);
    const bool whole = InImage(c[0]) && InImage(c[1]) && InImage(c[2]) && InImage(c[3]);
    // The end `e` from the inner points: 1 when it stands (the corners kept in the frame
    // unless `corners` is false).
    const auto stands = [&](i32 e, bool corners) {
        Geo_StepTowards(&inner[0], &c[a], &na, e);
        Geo_StepTowards(&inner[1], &c[b], &nb, e);
        Geo_Midpoint(&na, &nb, &mid);
        const bool inFrame = InImage(mid) && (!corners || ((InImage(na) || !InImage(c[a])) &&
                                                           (InImage(nb) || !InImage(c[b]))));
        return inFrame && (whole || length > kLaterReadsLength || LineImg_RoundedDistance(mid, n) <= kLaterReadsLength);
    };
    const GEO_POINT kept[2] = {c[a], c[b]};
    for (; end > barLength && !stands(end, true); end -= 4) {
    }
    if (end > barLength) {
        c[a] = na;
        c[b] = nb;
    }
    if (wide == nullptr) return;
    wide->c[a] = c[a];
    wide->c[b] = c[b];
    // The square wide end: the whole margin, not held by the frame (LineImg_SquareWideEnds
    // cuts it) nor by the later reads' cap (only the main lines read it).
    if (square != nullptr) {
        square->c[a] = c[a];
        square->c[b] = c[b];
        if (wideEnd > (end > barLength ? end : barLength)) {
            Geo_StepTowards(&inner[0], &c[a], &square->c[a], wideEnd);
            Geo_StepTowards(&inner[1], &c[b], &square->c[b], wideEnd);
        }
    }
    // The wide end, read only where no region reads: the whole margin where a corner would
    // leave the frame (the end drawn in until both corners are inside kept 6 of the 8.5
    // modules of a turned Interleaved 2 of 5; taken as the region's end, moved corners lost
    // EAN/UPC symbols near them).
    const i32 least = end > barLength ? end : barLength;
    for (; wideEnd > least && !stands(wideEnd, false); wideEnd -= 4) {
    }
    if (wideEnd <= least) return;
    // A corner that would leave the frame moves in along the end (along the bars) until it
    // is inside: beyond the frame a line reads made-up paper, quiet zone for a piece of a
    // symbol the frame cuts.
    const GEO_POINT ends[2] = {na, nb};
    GEO_POINT *corner[2] = {&na, &nb};
    const i32 span = LineImg_RoundedDistance(na, nb);
    for (int k = 0; k < 2; ++k) {
        if (!InImage(kept[k])) continue;  // out before: the region's own lines leave the frame there
        i32 d = 0;
        for (; d < span / 2 && !InImage(*corner[k]); d += 2) Geo_StepTowards(&ends[k], &ends[1 - k], corner[k], d + 2);
        if (!InImage(*corner[k])) return;
    }
    wide->c[a] = na;
    wide->c[b] = nb;
}

int LineImg_SquareWideEnds(REGION_QUAD *wide) {
    if (wide == nullptr) return 0;
    const GEO_POINT *c = wide->c;
    // Lines square to the ends, from the near end (A = c[0] + s (c[2] - c[0])) to the far end
    // (C = c[1] + mu(s) (c[3] - c[1])), for the s where both points lie on their ends and in the
    // frame. A region whose bars run off the frame has its long sides along the frame's edges,
    // and lines along them lean across the symbol: at 8.5 px on 752 x 480, turned 30 degrees,
    // no such line held both quiet zones (nor did the wide ends, their middle off the frame),
    // while square lines do over 30 px.
    const f64 ax = c[0].x, ay = c[0].y, nx = c[2].x - ax, ny = c[2].y - ay;
    const f64 cx = c[1].x, cy = c[1].y, fx = c[3].x - cx, fy = c[3].y - cy;
    const f64 bl = Geo_Distance(0, 0, nx + fx, ny + fy);
    if (bl <= 0) return 0;
    const f64 ux = -(ny + fy) / bl, uy = (nx + fx) / bl;  // across the bars
    const f64 den = fx * uy - fy * ux;
    if (den == 0) return 0;
    // mu(s) = mu0 + s mu1: where the line from A(s) along u meets the far end.
    const f64 mu0 = ((ax - cx) * uy - (ay - cy) * ux) / den, mu1 = (nx * uy - ny * ux) / den;
    const f64 px = cx + mu0 * fx, py = cy + mu0 * fy, qx = mu1 * fx, qy = mu1 * fy;
    f64 lo = 0, hi = 1;
    // Keeps the s where e0 + s e1 >= 0.
    const auto keep = [&](f64 e0, f64 e1) {
        if (e1 == 0) return e0 >= 0;
        if (e1 > 0 && -e0 / e1 > lo) lo = -e0 / e1;
        if (e1 < 0 && -e0 / e1 < hi) hi = -e0 / e1;
        return lo <= hi;
    };
    const f64 w = g_image.width - 1, h = g_image.height - 1;
    if (!keep(mu0, mu1) || !keep(1 - mu0, -mu1) || !keep(ax, nx) || !keep(w - ax, -nx) || !keep(ay, ny) ||
        !keep(h - ay, -ny) || !keep(px, qx) || !keep(w - px, -qx) || !keep(py, qy) || !keep(h - py, -qy))
        return 0;
    // On the frame's edge at most: rounding keeps it inside.
    const auto at = [](f64 x, f64 y) {
        const i32 X = static_cast<i32>(x + 0.5), Y = static_cast<i32>(y + 0.5);
        return GEO_POINT{X < 0 ? 0 : X >= g_image.width ? g_image.width - 1 : X,
                         Y < 0 ? 0 : Y >= g_image.height ? g_image.height - 1 : Y};
    };
    *wide = REGION_QUAD{{at(ax + lo * nx, ay + lo * ny), at(px + lo * qx, py + lo * qy), at(ax + hi * nx, ay + hi * ny),
                         at(px + hi * qx, py + hi * qy)}};
    return 1;
}

i32 LineImg_GroupSegments(REGION_QUAD *out, i32 capacity, i32 orientation) {
    GROUP_WORK *w = Work();
    SEGMENT_STORE &store = g_segmentStore;
    if (w == nullptr || out == nullptr || capacity <= 0) return 0;
    if (store.count < 0 || store.count > kSegmentCapacity) store.count = 0;
    if (orientation == 0) {
        // Flat bars are built as upright ones turned a quarter turn: first end on the right.
        for (i32 i = 0; i < store.count; ++i) {
            LINE_SEGMENT &s = store.seg[i];
            const GEO_POINT e0 = {s.x1, s.y1};
            const GEO_POINT e1 = {s.x0, s.y0};
            s.x0 = e0.x;
            s.y0 = e0.y;
            s.x1 = e1.x;
            s.y1 = e1.y;
            for (i32 k = 0; k < 4; ++k) {
                const i16 t = s.endBox[k];
                s.endBox[k] = s.endBox[k + 4];
                s.endBox[k + 4] = t;
            }
        }
    }
    const i32 bands = LineImg_BuildBands(&store, orientation, w->bands, w->segmentOf, kBandCapacity);
    const i32 clusters = LineImg_ClusterBands(w->bands, bands, &w->clusters, &w->shapes);
    i32 n = 0;
    for (i32 k = 0; k < clusters && n < kGroupCandidateCapacity; ++k) {
        const INDEX_RANGE r = w->clusters.cluster[k];
        i32 m = 0;
        for (i32 j = r.start; j <= r.end && m < kClusterWorkingMembers; ++j) w->fit.working[m++] = w->bands[w->clusters.member[j]];
        m = LineImg_RemoveContained(w->fit.working, m, LineImg_ContainedAll4);
        m = LineImg_KeepConsistentBars(w->fit.working, m, orientation);
        if (m <= 1) continue;
        if (LineImg_QuadFromBands(w->fit.working, m, &w->candidates[n], orientation) != 0) ++n;
    }
    n = LineImg_MergeQuads(w->candidates, n, orientation, MERGE_RULES{1, 0});
    n = LineImg_DropInvertedQuads(w->candidates, n, orientation);
    n = LineImg_RemoveContained(w->candidates, n, LineImg_ContainedAny3);
    const GEO_POINT centre = {g_image.width / 2, g_image.height / 2};
    for (i32 i = 0; i < n; ++i) {
        LineImg_TrimQuadEnds(&w->candidates[i]);
        i64 sx = 0;
        i64 sy = 0;
        for (const GEO_POINT &c : w->candidates[i].c) {
            sx += c.x;
            sy += c.y;
        }
        w->keys[i] = LineImg_RoundedDistance(centre, GEO_POINT{static_cast<i32>(sx >> 2), static_cast<i32>(sy >> 2)});
        w->order[i] = i;
    }
    Geo_PartialSortPairs(w->keys, n, n, w->order, 0);
    const i32 written = n < capacity ? n : capacity;
    for (i32 i = 0; i < written; ++i) {
        const REGION_QUAD &q = w->candidates[w->order[i]];
        out[i] = orientation != 0 ? q : REGION_QUAD{{q.c[3], q.c[2], q.c[1], q.c[0]}};
    }
    return written;
}

}  // namespace vexo
