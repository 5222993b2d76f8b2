#include "pdf417/mpdf_locate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/pixel.h"
#include "core/state.h"
#include "linear_image/lineimg_thresholds.h"
#include "toolkit/geometry_points.h"
#include "toolkit/profile.h"
#include "toolkit/quad.h"
#include "toolkit/sampling.h"

namespace vexo {

MPDF_THRESHOLDS g_mpdfThresholds = {102, 6};

namespace {

constexpr i32 kMaxSamples = 1280;
constexpr i32 kMaxSegments = 512;
constexpr i32 kCornerTL = 0;
constexpr i32 kCornerTR = 1;
constexpr i32 kCornerBL = 2;
constexpr i32 kCornerBR = 3;
// Columns of the first search that each get a scan line along the rows.
constexpr i32 kMpdfRowScans = 3;
// Traces the wide search may start: it looks for two or three more columns, and its long
// lines cross much else in a frame that fails.
constexpr i32 kMpdfWideTraces = 12;

i32 Abs32(i32 v) { return v < 0 ? -v : v; }
i32 Min32(i32 a, i32 b) { return a < b ? a : b; }
i32 Max32(i32 a, i32 b) { return a > b ? a : b; }
i32 Manhattan(GEO_POINT a, GEO_POINT b) { return Abs32(a.x - b.x) + Abs32(a.y - b.y); }
GEO_POINT Mid(GEO_POINT a, GEO_POINT b) { return GEO_POINT{(a.x + b.x) / 2, (a.y + b.y) / 2}; }

// Boxes of bars a search keeps (more are not kept: their segments are traced again).
constexpr i32 kBarBoxes = 16;

// The locator's work memory, laid out in the second buffer for one call.
struct LOCATE_WORK {
    u8 samples[kMaxSamples];
    i32 xs[kMaxSamples];
    i32 ys[kMaxSamples];
    i32 edges[kMpdfMaxEdges];
    i32 starts[kMpdfMaxEdges];
    i32 modules[kMpdfMaxEdges];
    MPDF_STEP segments[kMaxSegments];
    i32 segmentCount;
    // 1: the segment's probe fell short (SearchSegments); read for a scan line's twin only.
    u8 probeFailed[kMaxSegments];
    MPDF_STEP traceSteps[kMpdfTraceSteps];
    MPDF_STEP list[kMpdfTraceSteps];
    i32 listCount;
    i32 traceCount;
    MPDF_COLUMN_TABLE table;
    i32 order[kMpdfColumnEntries / 2];
    i32 kept;
    bool wide;  // the second, wide search
    // Where traces met bars rather than a RAP column: a segment inside one is on those bars.
    QUAD_BOX bars[kBarBoxes];
    i32 barCount;
};

LOCATE_WORK *TakeWork() {
    u8 *m = Pix_WorkMemory(static_cast<i64>(sizeof(LOCATE_WORK)) + 8);
    if (m == nullptr) return nullptr;
    const uintptr_t at = (reinterpret_cast<uintptr_t>(m) + 7) & ~static_cast<uintptr_t>(7);
    return reinterpret_cast<LOCATE_WORK *>(at);
}

u16 EdgesOf(const u8 *samples, i32 n, i32 *edges) {
    return Prof_FindEdgesSub16(samples, n, edges, kMpdfMaxEdges, g_mpdfThresholds.ratio, g_mpdfThresholds.minStep);
}

// The coordinate index of an edge position on a line sampled with its coordinates.
i32 SampleIndex(i32 position16, i32 n) { return Max32(0, Min32(position16 / 16, n - 1)); }

// The candidates of one scan line p-q appended to the segment list.
void CollectSegments(LOCATE_WORK *w, GEO_POINT p, GEO_POINT q, bool measure) {
    const i32 n = Geo_SampleLineWithCoords(g_image.data, &p, &q, w->samples, w->xs, w->ys, kMaxSamples);
    if (measure) {
        i32 minStep = 6;
        g_mpdfThresholds.ratio = LineImg_EstimateEdgeThresholds(w->samples, n, 6, 102, &minStep, 0);
        g_mpdfThresholds.minStep = minStep;
    }
    if (n < 2) return;
    const i32 e = EdgesOf(w->samples, n, w->edges);
    if (e < 7) return;
    const i32 c = MPDF_FindRapCandidates(w->edges, e, w->starts, w->modules, kMpdfMaxEdges);
    for (i32 k = 0; k < c && w->segmentCount < kMaxSegments; ++k) {
        const i32 a = SampleIndex(w->edges[w->starts[k]], n);
        const i32 b = SampleIndex(w->edges[w->starts[k] + 6], n);
        w->segments[w->segmentCount++] = MPDF_STEP{GEO_POINT{w->xs[a], w->ys[a]}, GEO_POINT{w->xs[b], w->ys[b]}};
    }
}

// A column's box is the rectangle BoxOf makes (corners 0 and 3 its least and greatest),
// whose bounds alone say what the quad test would.
bool InsideBoxes(const LOCATE_WORK *w, GEO_POINT p) {
    for (i32 k = 0; k < w->table.count / 2; ++k) {
        const REGION_QUAD &b = w->table.box[k];
        if (p.x >= b.c[0].x && p.x <= b.c[3].x && p.y >= b.c[0].y && p.y <= b.c[3].y) return true;
    }
    return false;
}

bool InsideBars(const LOCATE_WORK *w, GEO_POINT p) {
    for (i32 k = 0; k < w->barCount; ++k) {
        const QUAD_BOX &b = w->bars[k];
        if (p.x >= b.x0 && p.x <= b.x1 && p.y >= b.y0 && p.y <= b.y1) return true;
    }
    return false;
}

// The box of a trace that met bars, its starting segment to its last step.
void KeepBars(LOCATE_WORK *w, const MPDF_TRACE &t) {
    if (w->barCount >= kBarBoxes) return;
    const MPDF_STEP &a = t.steps[0];
    const MPDF_STEP &b = t.steps[t.count - 1];
    w->bars[w->barCount++] = QUAD_BOX{Min32(Min32(a.first.x, a.last.x), Min32(b.first.x, b.last.x)),
                                      Min32(Min32(a.first.y, a.last.y), Min32(b.first.y, b.last.y)),
                                      Max32(Max32(a.first.x, a.last.x), Max32(b.first.x, b.last.x)),
                                      Max32(Max32(a.first.y, a.last.y), Max32(b.first.y, b.last.y))};
}

REGION_QUAD BoxOf(MPDF_STEP first, MPDF_STEP last) {
    const GEO_POINT p[4] = {first.first, first.last, last.first, last.last};
    i32 x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (const GEO_POINT &v : p) {
        x0 = Min32(x0, v.x);
        x1 = Max32(x1, v.x);
        y0 = Min32(y0, v.y);
        y1 = Max32(y1, v.y);
    }
    return REGION_QUAD{{{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}}};
}

// Appends entries from..to of the trace (reverse: from down to to): false when they do
// not fit the list, which ends the search.
bool AppendSteps(LOCATE_WORK *w, const MPDF_TRACE &t, bool reverse) {
    const i32 n = t.count - 2;  // without the starting segment and the last step
    if (n <= 0) return true;
    if (w->listCount + n > kMpdfTraceSteps) return false;
    for (i32 i = 0; i < n; ++i) w->list[w->listCount++] = t.steps[reverse ? t.count - 2 - i : 1 + i];
    return true;
}

// The run's end steps put on the straight lines fitted through all its first-edge and all
// its last-edge points: one stray step at an end would otherwise tilt the column's lines.
void FitEdgeLine(const MPDF_STEP *steps, i32 n, bool lastEdge, GEO_POINT *a, GEO_POINT *b) {
    const GEO_POINT p0 = lastEdge ? steps[0].last : steps[0].first;
    const GEO_POINT p1 = lastEdge ? steps[n - 1].last : steps[n - 1].first;
    const bool alongY = Abs32(p1.y - p0.y) >= Abs32(p1.x - p0.x);
    f64 su = 0, sv = 0, suu = 0, suv = 0;
    for (i32 i = 0; i < n; ++i) {
        const GEO_POINT p = lastEdge ? steps[i].last : steps[i].first;
        const f64 u = alongY ? p.y : p.x;
        const f64 v = alongY ? p.x : p.y;
        su += u;
        sv += v;
        suu += u * u;
        suv += u * v;
    }
    const f64 det = n * suu - su * su;
    if (n < 3 || det <= 0) return;
    const f64 slope = (n * suv - su * sv) / det;
    const f64 offset = (sv - slope * su) / n;
    auto put = [&](GEO_POINT *q, GEO_POINT p) {
        const f64 u = alongY ? p.y : p.x;
        const i32 v = static_cast<i32>(slope * u + offset + (slope * u + offset >= 0 ? 0.5 : -0.5));
        if (alongY) {
            *q = GEO_POINT{v, p.y};
        } else {
            *q = GEO_POINT{p.x, v};
        }
    };
    put(a, p0);
    put(b, p1);
}

void FitRunEnds(const MPDF_STEP *steps, i32 n, MPDF_STEP *first, MPDF_STEP *last) {
    FitEdgeLine(steps, n, false, &first->first, &last->first);
    FitEdgeLine(steps, n, true, &first->last, &last->last);
}

MPDF_TRACE StartTrace(MPDF_STEP *steps, i32 capacity, const MPDF_STEP &s, GEO_POINT towards, GEO_POINT away) {
    MPDF_TRACE t{};
    t.towards = towards;
    t.away = away;
    t.start = s;
    Geo_StepTowardsRound(&s.first, &s.last, -2, &t.endA);
    Geo_StepTowardsRound(&s.last, &s.first, -2, &t.endB);
    t.steps = steps;
    t.capacity = capacity;
    return t;
}

// The way down's steps while the way up is traced: beside the work memory, which a small
// frame holds just the locator's work in.
MPDF_STEP g_downSteps[kMpdfTraceSteps];

// Steps a trace needs to count (the starting segment and four more): a trace stopped at this
// capacity took the same steps as the whole one up to there, and goes on from there.
constexpr i32 kTraceCounts = 5;

// For the test of a column's two ends: the RAP window of each leg's last step from its fifth
// on (0 the way up, 1 the way down; a leg of five steps or more kept one), and the entries the
// way down left in its steps (the starting segment first). The way down is traced first.
i32 g_legEnds[2][7];
i32 g_downCount;

// Which trace: a probe, or a leg past it (the way up or the way down), which tests for bars.
enum TraceKind { kProbe, kUpLeg, kDownLeg };

template <TraceKind kKind>
i32 TraceColumn(MPDF_TRACE *t, u8 *samples, i32 capacity, bool *bars);

// A leg's trace on from a probe that counts: out of line, and flattened as the search is
// (SearchSegments).
template <TraceKind kLeg>
[[gnu::noinline, gnu::flatten]] i32 TraceLeg(MPDF_TRACE *t, u8 *samples, i32 capacity, bool *bars) {
    return TraceColumn<kLeg>(t, samples, capacity, bars);
}

// A trace on to its end (the whole trace's steps); false when it met bars, and stopped there
// (TraceColumn).
bool TraceOnUnlessBars(MPDF_TRACE *t, u8 *samples) {
    bool bars = false;
    t->capacity = kMpdfTraceSteps;
    TraceLeg<kUpLeg>(t, samples, kMaxSamples, &bars);
    return !bars;
}

// The search over the three scan lines. The trace list holds the run being judged only: an
// accepted column keeps its end steps and box in the table and nothing reads its other steps
// again, so keeping them would let the columns met first crowd out a later one (three RAP
// columns of 44 rows at 4 px take over 512 steps together).
// Flattened: every round of a trace calls the sampler, the edge finder and the point steps,
// whose calls cost more instructions than their bodies inlined here.
// A segment whose probe falls short is marked so (a probe reads and changes nothing else).
[[gnu::flatten]] void SearchSegments(LOCATE_WORK *w, const REGION_QUAD &quad, i32 from) {
    const GEO_POINT c0 = quad.c[kCornerTL];
    const GEO_POINT c2 = quad.c[kCornerBL];
    for (i32 s = from; s < w->segmentCount; ++s) {
        const MPDF_STEP seg = w->segments[s];
        // Skipped only when both ends lie in found columns' boxes, not either: a window one
        // element off a RAP also spans ten modules, and the box of its shorter column would
        // otherwise hide the true column's segment.
        if (InsideBoxes(w, seg.first) && InsideBoxes(w, seg.last)) continue;
        // Bars met by an earlier trace are not traced again.
        if (InsideBars(w, seg.first) && InsideBars(w, seg.last)) continue;
        // Whether the trace up counts is known from its first steps; the way down is traced
        // before the rest of the way up, which a column too short below does not need (on a
        // linear symbol's bars a long way up was often traced for nothing).
        MPDF_TRACE probe = StartTrace(w->traceSteps, kTraceCounts, seg, c0, c2);
        if (MPDF_TraceRapColumn(&probe, w->samples, kMaxSamples) < 4) {
            w->probeFailed[s] = 1;
            continue;
        }
        if (w->traceCount >= (w->wide ? kMpdfWideTraces : kMpdfMaxTraces)) return;
        ++w->traceCount;
        w->listCount = 0;
        MPDF_TRACE down = StartTrace(g_downSteps, kMpdfTraceSteps, seg, c2, c0);
        bool bars = false;
        if (TraceLeg<kDownLeg>(&down, w->samples, kMaxSamples, &bars) < 4) continue;
        if (bars) {
            KeepBars(w, down);
            continue;
        }
        MPDF_TRACE &up = probe;
        if (!TraceOnUnlessBars(&up, w->samples)) {
            KeepBars(w, up);
            continue;
        }
        if (!AppendSteps(w, up, true)) return;
        if (!AppendSteps(w, down, false)) return;
        const i32 n = w->listCount;
        if (n < 2 || MPDF_SteadyRun(w->list, n) == 0) continue;
        MPDF_STEP first = w->list[0];
        MPDF_STEP last = w->list[n - 1];
        FitRunEnds(w->list, n, &first, &last);
        const i32 before = w->table.count;
        w->table.count = MPDF_AddColumn(&w->table, before, kMpdfColumnEntries, first, last, n + 1, w->wide);
    }
}

// Modules of the widest symbol: three RAP columns, four data columns and the stop bar.
constexpr i32 kMpdfWidestModules = 99;

// The part of line p-q inside the frame (the samplers take 1280 points at most, so a line
// reaching far outside would lose its far end); false when none is.
bool ClipToImage(GEO_POINT *p, GEO_POINT *q) {
    f64 t0 = 0;
    f64 t1 = 1;
    const f64 dx = q->x - p->x;
    const f64 dy = q->y - p->y;
    const f64 lo[2] = {0, 0};
    const f64 hi[2] = {static_cast<f64>(g_image.width - 1), static_cast<f64>(g_image.height - 1)};
    const f64 from[2] = {static_cast<f64>(p->x), static_cast<f64>(p->y)};
    const f64 d[2] = {dx, dy};
    for (int k = 0; k < 2; ++k) {
        if (d[k] == 0) {
            if (from[k] < lo[k] || from[k] > hi[k]) return false;
            continue;
        }
        f64 a = (lo[k] - from[k]) / d[k];
        f64 b = (hi[k] - from[k]) / d[k];
        if (a > b) std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
    }
    if (t0 >= t1) return false;
    const GEO_POINT a{static_cast<i32>(std::lround(from[0] + t0 * dx)), static_cast<i32>(std::lround(from[1] + t0 * dy))};
    const GEO_POINT b{static_cast<i32>(std::lround(from[0] + t1 * dx)), static_cast<i32>(std::lround(from[1] + t1 * dy))};
    *p = a;
    *q = b;
    return true;
}

// Keeps of the segments from `from` on those about as wide as `width` (within a factor of two)
// that reach out of the region where the column stands upright in it: the RAP columns of one
// symbol share their width, the region's own lines have searched inside it (they cross a
// turned symbol's rows aslant), and the wide search's long lines cross much else whose traces
// would cost a failed frame dearly.
void KeepOuterSegmentsOfWidth(LOCATE_WORK *w, const REGION_QUAD &quad, bool upright, i32 from, i32 width) {
    i32 kept = from;
    for (i32 s = from; s < w->segmentCount; ++s) {
        const MPDF_STEP &g = w->segments[s];
        const i32 d = Geo_DistanceInt(g.first.x, g.first.y, g.last.x, g.last.y);
        const bool inside = Geo_PointInQuad(&g.first, &quad) != 0 && Geo_PointInQuad(&g.last, &quad) != 0;
        if (!(upright && inside) && 2 * d >= width && d <= 2 * width) w->segments[kept++] = g;
    }
    w->segmentCount = kept;
}

// The region's scan lines follow its axes; a wide, short symbol turned against them puts its
// outer RAP columns above and below those lines, or lets a line cross them near an end. The
// columns found tell the rows' direction (square to the column): a line along it through the
// middle of each column crosses the others where they are longest.
//
// Wide (a second search after the columns found made no symbol): every column gets these
// lines, upright or not, reaching as far as the widest symbol (99 modules of the column's
// own module) either side within the frame. Region selection's 8 x 8 blocks see no texture
// inside a bar of large modules, so a region can end inside the symbol's outer RAP columns
// or hold one of them only.
void ScanAlongRows(LOCATE_WORK *w, const REGION_QUAD &quad, bool wide) {
    const i32 found = w->table.count / 2;
    // A column that runs along the region's axis (within about 1.5 degrees) has its rows along
    // the region's lines already.
    const i32 quadReach = Geo_DistanceInt(quad.c[kCornerTL].x, quad.c[kCornerTL].y, quad.c[kCornerTR].x,
                                          quad.c[kCornerTR].y);
    const GEO_POINT down{quad.c[kCornerBL].x - quad.c[kCornerTL].x, quad.c[kCornerBL].y - quad.c[kCornerTL].y};
    for (i32 k = 0; k < found && k < kMpdfRowScans; ++k) {
        const MPDF_STEP &f = w->table.ends[2 * k];
        const MPDF_STEP &l = w->table.ends[2 * k + 1];
        const GEO_POINT a = Mid(f.first, f.last);
        const GEO_POINT b = Mid(l.first, l.last);
        if (a.x == b.x && a.y == b.y) continue;
        const f64 cross = static_cast<f64>(b.x - a.x) * down.y - static_cast<f64>(b.y - a.y) * down.x;
        const f64 lengths = Geo_Distance(a.x, a.y, b.x, b.y) * Geo_Distance(0, 0, down.x, down.y);
        const bool upright = std::fabs(cross) * 40 < lengths;
        if (!wide && upright) continue;
        const i32 module = Geo_DistanceInt(f.first.x, f.first.y, f.last.x, f.last.y) / 10;
        const i32 reach = wide ? Max32(quadReach, kMpdfWidestModules * module) : quadReach;
        // Half a module either side of the middle: with an even number of rows the middle is a
        // row boundary, and a line along it reads two rows' halves.
        const i32 half = Geo_DistanceInt(f.first.x, f.first.y, f.last.x, f.last.y) / 20;
        // With no half module to step (under two pixels a module) both lines of a pair are one
        // line: the second takes the first's segments (where neither list was cut at the
        // capacity) but those whose probe fell short the first time, and leaves as much room
        // in the list as its own segments would have taken.
        i32 twinFrom = 0;
        i32 twinRaw = -1;
        // The wide search also crosses at a quarter and three quarters of the column: a turned
        // symbol's other columns may be short of its middle row.
        for (i32 line = wide ? 0 : 2; line < (wide ? 6 : 4); ++line) {
            const i32 side = line % 2 == 0 ? -1 : 1;
            if (side < 0) twinRaw = -1;
            const i32 part = wide ? (2 + line / 2) % 4 + line / 4 : 2;  // the middle, then 3/4, 1/4
            const GEO_POINT mid{a.x + (b.x - a.x) * part / 4, a.y + (b.y - a.y) * part / 4};
            GEO_POINT m = mid;
            if (half > 0) Geo_StepTowards(&mid, &b, &m, side * half);
            // The same way as the region's scan lines: a column's first-edge line is the edge
            // met first along them, and the decoder reads the symbol's side from that.
            GEO_POINT across{m.x - (b.y - a.y), m.y + (b.x - a.x)};
            const GEO_POINT axis{quad.c[kCornerTR].x - quad.c[kCornerTL].x, quad.c[kCornerTR].y - quad.c[kCornerTL].y};
            if (static_cast<i64>(across.x - m.x) * axis.x + static_cast<i64>(across.y - m.y) * axis.y < 0) {
                across = GEO_POINT{m.x + (b.y - a.y), m.y - (b.x - a.x)};
            }
            GEO_POINT p{};
            GEO_POINT q{};
            Geo_StepTowards(&m, &across, &p, -reach);
            Geo_StepTowards(&m, &across, &q, reach);
            if (wide && !ClipToImage(&p, &q)) continue;
            // Traces start along the column found, not the region's axis: the symbol's other
            // columns run parallel to it.
            REGION_QUAD along = quad;
            if (wide) {
                along.c[kCornerTL] = a;
                along.c[kCornerBL] = b;
            }
            const i32 before = w->segmentCount;
            if (half == 0 && side > 0 && twinRaw >= 0 && twinFrom + twinRaw < kMaxSegments &&
                twinRaw <= kMaxSegments - before) {
                i32 n = before;
                for (i32 k = twinFrom; k < before; ++k) {
                    if (w->probeFailed[k] == 0) w->segments[n++] = w->segments[k];
                }
                w->segmentCount = n;
                SearchSegments(w, along, before);
                w->segmentCount = before + (before - twinFrom);
                continue;
            }
            CollectSegments(w, p, q, false);
            const i32 raw = w->segmentCount - before;
            if (wide) {
                KeepOuterSegmentsOfWidth(w, quad, upright, before,
                                         Geo_DistanceInt(f.first.x, f.first.y, f.last.x, f.last.y));
            }
            if (half == 0 && side < 0) {
                twinFrom = before;
                twinRaw = raw;
                std::memset(w->probeFailed + before, 0, static_cast<size_t>(w->segmentCount - before));
            }
            SearchSegments(w, along, before);
        }
    }
}

// The wide search starts from the columns the first one kept, not from the region's lines.
void SeedColumns(LOCATE_WORK *w, const MPDF_RAP_COLUMNS &seed) {
    for (i32 k = 0; 2 * k + 1 < seed.lineCount && 2 * k + 2 <= kMpdfColumnEntries; ++k) {
        const MPDF_STEP first{seed.lines[2 * k][0], seed.lines[2 * k + 1][0]};
        const MPDF_STEP last{seed.lines[2 * k][1], seed.lines[2 * k + 1][1]};
        w->table.count = MPDF_AddColumn(&w->table, w->table.count, kMpdfColumnEntries, first, last, seed.lengths[k]);
    }
}

void MPDF_FindRapColumns(const REGION_QUAD &quad, LOCATE_WORK *w, const MPDF_RAP_COLUMNS *seed) {
    w->segmentCount = 0;
    w->listCount = 0;
    w->traceCount = 0;
    w->table.count = 0;
    w->barCount = 0;
    w->kept = 0;
    w->wide = seed != nullptr;
    if (seed != nullptr) {
        SeedColumns(w, *seed);
        ScanAlongRows(w, quad, true);
        w->kept = MPDF_SelectColumns(&w->table, w->order);
        return;
    }
    const GEO_POINT s = Mid(quad.c[kCornerTL], quad.c[kCornerBL]);
    const GEO_POINT e = Mid(quad.c[kCornerTR], quad.c[kCornerBR]);
    CollectSegments(w, s, e, true);
    CollectSegments(w, Mid(s, quad.c[kCornerTL]), Mid(e, quad.c[kCornerTR]), false);
    CollectSegments(w, Mid(s, quad.c[kCornerBL]), Mid(e, quad.c[kCornerBR]), false);
    SearchSegments(w, quad, 0);
    ScanAlongRows(w, quad, false);
    w->kept = MPDF_SelectColumns(&w->table, w->order);
}

void CopyColumns(const LOCATE_WORK *w, MPDF_RAP_COLUMNS *out) {
    out->lineCount = 0;
    for (i32 i = 0; i < w->kept && out->lineCount + 2 <= kMpdfLineEntries; ++i) {
        const MPDF_STEP &f = w->table.ends[2 * w->order[i]];
        const MPDF_STEP &l = w->table.ends[2 * w->order[i] + 1];
        out->lines[out->lineCount][0] = f.first;
        out->lines[out->lineCount][1] = l.first;
        out->lines[out->lineCount + 1][0] = f.last;
        out->lines[out->lineCount + 1][1] = l.last;
        out->lengths[out->lineCount / 2] = w->table.length[w->order[i]];
        out->lineCount += 2;
    }
}

// ---- Tracing.

struct STEP_STATE {
    i32 step;
    i32 allowance;
    i32 misses;
    i64 sumStart;
    i64 sumEnd;
    i32 accepted;
};

enum StepOutcome { kAccept, kMiss, kStop };

// The column's direction as the trace has measured it: from the starting segment's middle
// to the last accepted step's. False until two steps are taken (the region's axis serves).
bool MeasuredDirection(const MPDF_TRACE *t, GEO_POINT *from, GEO_POINT *to) {
    if (t->count < 3) return false;
    const MPDF_STEP &a = t->steps[0];
    const MPDF_STEP &b = t->steps[t->count - 1];
    *from = Mid(a.first, a.last);
    *to = Mid(b.first, b.last);
    return from->x != to->x || from->y != to->y;
}

// How far p moved across the column: square to its measured direction when there is one,
// else along the region's axis that the scan line follows.
i32 AcrossColumn(const MPDF_TRACE *t, GEO_POINT p, GEO_POINT q) {
    GEO_POINT from{};
    GEO_POINT to{};
    if (MeasuredDirection(t, &from, &to)) {
        const f64 dx = to.x - from.x;
        const f64 dy = to.y - from.y;
        return static_cast<i32>(std::fabs((q.x - p.x) * dy - (q.y - p.y) * dx) / std::sqrt(dx * dx + dy * dy));
    }
    const bool flat = Abs32(t->start.last.x - t->start.first.x) > Abs32(t->start.last.y - t->start.first.y);
    return flat ? Abs32(q.x - p.x) : Abs32(q.y - p.y);
}

// Whether the candidate moved steadily from the previous step: a jump is a miss, a drift
// across the column or a second miss stops.
StepOutcome CheckMove(const MPDF_TRACE *t, const STEP_STATE &st, MPDF_STEP prev, MPDF_STEP cand) {
    const i32 ds = Manhattan(cand.first, prev.first);
    const i32 de = Manhattan(cand.last, prev.last);
    if (st.accepted >= 1) {
        const i64 ms = st.sumStart / st.accepted;
        const i64 me = st.sumEnd / st.accepted;
        if (2 * ms < ds - st.allowance || 2 * me < de - st.allowance) return st.misses >= 2 ? kStop : kMiss;
    }
    if (AcrossColumn(t, prev.first, cand.first) >= 3 || AcrossColumn(t, prev.last, cand.last) >= 3) return kStop;
    return kAccept;
}

// A step's bar pattern: the five distances from each edge of its RAP window e[0..6] to the
// next of its side, then the module (1/16 sample).
constexpr i32 kPattern = 6;

// A leg's fifth-step pattern (TraceColumn), set as its test step is and read only at that
// step: kept here, it needs no clearing at every call.
i32 g_legFirst[kPattern];

void PatternOf(const i32 *e, i32 pattern[kPattern]) {
    for (i32 j = 0; j < 5; ++j) pattern[j] = e[j + 2] - e[j];
    pattern[5] = (e[6] - e[0]) / 10;
}

// Whether window e shows the pattern: no distance apart by half the pattern's module.
bool ShowsPattern(const i32 *e, const i32 pattern[kPattern]) {
    for (i32 j = 0; j < 5; ++j) {
        if (2 * Abs32(e[j + 2] - e[j] - pattern[j]) >= pattern[5]) return false;
    }
    return true;
}

// A column whose two ends show one pattern and lie kMpdfUniformModules modules apart or more
// (a tenth of the wider end window a module) is bars: its ends are in rows apart, and no two
// rows of one RAP column show one pattern (at most 44 rows of a set's 52 patterns). Asked as
// the way up ends, the way down traced; the pattern first, which most columns fail.
[[gnu::noinline]] bool EndsShowOnePattern(const MPDF_TRACE &up) {
    if (g_downCount <= kTraceCounts) return false;
    i32 pattern[kPattern];
    PatternOf(g_legEnds[0], pattern);
    if (pattern[5] <= 0 || !ShowsPattern(g_legEnds[1], pattern)) return false;
    const MPDF_STEP &a = up.steps[up.count - 1];
    const MPDF_STEP &b = g_downSteps[g_downCount - 1];
    const i64 dx = (static_cast<i64>(b.first.x) + b.last.x) - (static_cast<i64>(a.first.x) + a.last.x);
    const i64 dy = (static_cast<i64>(b.first.y) + b.last.y) - (static_cast<i64>(a.first.y) + a.last.y);
    auto width2 = [](const MPDF_STEP &s) {
        const i64 x = static_cast<i64>(s.last.x) - s.first.x;
        const i64 y = static_cast<i64>(s.last.y) - s.first.y;
        return x * x + y * y;
    };
    // The midpoints doubled: (dx^2 + dy^2) / 4 against (12 w / 10)^2.
    return 25 * (dx * dx + dy * dy) >= kMpdfUniformModules * kMpdfUniformModules * std::max(width2(a), width2(b));
}

}  // namespace

namespace {

// Small enough that the samplers' step (float or double) lands strictly between two
// integers or on one: p and the result within 2^20, the direction under 2^16, d within 64.
// Asked of a direction along an axis only, where cx + cy is its one non-zero part; each
// coordinate's offset bound is a power of two, so all of them are asked at once.
bool SmallStep(GEO_POINT p, i64 cx, i64 cy, i32 d) {
    return ((static_cast<u32>(p.x) + (1u << 20)) | (static_cast<u32>(p.y) + (1u << 20))) < (2u << 20) &&
           static_cast<u64>(cx + cy + 0xFFFF) < 0x1FFFFu && static_cast<u32>(d + 64) <= 128u;
}

// SmallStep for two points stepped along one direction.
bool SmallSteps(GEO_POINT p, GEO_POINT q, i64 cx, i64 cy, i32 d) {
    return ((static_cast<u32>(p.x) + (1u << 20)) | (static_cast<u32>(p.y) + (1u << 20)) |
            (static_cast<u32>(q.x) + (1u << 20)) | (static_cast<u32>(q.y) + (1u << 20))) < (2u << 20) &&
           static_cast<u64>(cx + cy + 0xFFFF) < 0x1FFFFu && static_cast<u32>(d + 64) <= 128u;
}

// trunc(v + f) for an integer v and 0 < f < 1.
i32 TruncAbove(i32 v) { return v < 0 ? v + 1 : v; }

// p + d (cx, cy) / |(cx, cy)| as the samplers round it, where the direction runs along an axis
// (one of cx, cy is 0, the other not) and SmallStep holds: the whole part is p + d along that
// axis, the fraction (kHalf: 0.5, else (L >> 1) / L of the length L) is below one and above
// the float rounding, so only a negative coordinate moves, by one. Most probes step along an
// axis; the general forms take a square root and a division each.
template <bool kHalf>
GEO_POINT AxisStep(GEO_POINT p, i32 cx, i32 cy, i32 d) {
    const i32 length = cx != 0 ? Abs32(cx) : Abs32(cy);
    const bool frac = kHalf || length >= 2;
    const i32 x = cx == 0 ? p.x : p.x + (cx > 0 ? d : -d);
    const i32 y = cy == 0 ? p.y : p.y + (cy > 0 ? d : -d);
    return GEO_POINT{frac ? TruncAbove(x) : x, frac ? TruncAbove(y) : y};
}

}  // namespace

// The direction tested once for both ends: the trace steps its two ends alike every round.
void MPDF_StepEndsAlong(GEO_POINT a, GEO_POINT b, GEO_POINT pa, GEO_POINT pb, i32 d, GEO_POINT *outA,
                        GEO_POINT *outB) {
    const i32 cx = a.x - b.x;
    const i32 cy = a.y - b.y;
    if ((cx == 0) != (cy == 0) && SmallSteps(pa, pb, cx, cy, d)) {
        *outA = AxisStep<false>(pa, cx, cy, d);
        *outB = AxisStep<false>(pb, cx, cy, d);
        return;
    }
    const GEO_POINT qa{pa.x + cx, pa.y + cy};
    const GEO_POINT qb{pb.x + cx, pb.y + cy};
    Geo_StepTowards(&pa, &qa, outA, d);
    Geo_StepTowards(&pb, &qb, outB, d);
}

// Along a row or a column the rasteriser's point k is a + k along that axis: the offset k L
// over the length L is whole, and half a unit away from zero truncates back to it. The
// candidates' ends of most rounds lie so; the general form takes two 64-bit divisions.
GEO_POINT MPDF_SegmentPointAt(GEO_POINT a, GEO_POINT b, i32 k) {
    if (a.y == b.y && a.x != b.x) return GEO_POINT{b.x > a.x ? a.x + k : a.x - k, a.y};
    if (a.x == b.x && a.y != b.y) return GEO_POINT{a.x, b.y > a.y ? a.y + k : a.y - k};
    SEGMENT_STEP at{a.x, a.y, b.x, b.y, k, 0, 0};
    Geo_SegmentPointAt(&at);
    return GEO_POINT{at.outX, at.outY};
}

void MPDF_StepTowardsRound(GEO_POINT p, GEO_POINT q, i32 d, GEO_POINT *out) {
    const i64 cx = static_cast<i64>(q.x) - p.x;
    const i64 cy = static_cast<i64>(q.y) - p.y;
    if ((cx == 0) != (cy == 0) && SmallStep(p, cx, cy, d)) {
        *out = AxisStep<true>(p, static_cast<i32>(cx), static_cast<i32>(cy), d);
        return;
    }
    Geo_StepTowardsRound(&p, &q, d, out);
}

i32 MPDF_FindRapCandidates(const i32 *edges, i32 count, i32 *starts, i32 *moduleWidths, i32 capacity) {
    if (edges == nullptr || starts == nullptr || moduleWidths == nullptr || count < 7) return 0;
    i32 n = 0;
    for (i32 i = 0; i + 6 < count && n < capacity; ++i) {
        // m = span / 10 is 0 or less for a span under 10; above, the division is unsigned.
        const i32 span = edges[i + 6] - edges[i];
        if (span < 10) continue;
        const i32 m = static_cast<i32>(static_cast<u32>(span) / 10u);
        const i32 half = m >> 1;
        // The pairs in order, stopping at the first out of range: most windows fail at one.
        i32 sum = 0;
        i32 k = 0;
        for (; k < 3; ++k) {
            const i32 v = (edges[i + 2 * k + 2] - edges[i + 2 * k] + half) / m;
            if (v < 2 || v > 6) break;
            sum += v;
        }
        if (k < 3 || sum != 10) continue;
        starts[n] = i;
        moduleWidths[n] = m;
        ++n;
    }
    return n;
}

namespace {

// The trace. kTestBars: the pattern of its fifth step (the first after a probe's four) held
// against that of the step kMpdfUniformModules of its module further on (two pixels a step,
// more after a miss); where they are one the trace stops there and *bars is set. Any two
// RAPs of a set differ by a module in one of those distances, so a RAP column shows another
// pattern in any other row, and no symbol's rows are that tall; the bars of a linear symbol
// keep theirs all the way. An instance of its own: the probes' loop is as it was.
template <TraceKind kKind>
i32 TraceColumn(MPDF_TRACE *t, u8 *samples, i32 capacity, bool *bars) {
    constexpr bool kTestBars = kKind != kProbe;
    if (t == nullptr || t->steps == nullptr || t->capacity < 1 || samples == nullptr) return 0;
    capacity = Min32(capacity, kMaxSamples);
    i32 edges[kMpdfMaxEdges];
    i32 starts[kMpdfMaxEdges];
    i32 modules[kMpdfMaxEdges];
    // A trace stops at its capacity only right after a step is taken, when the step state
    // is as a new step leaves it: the sums, the count taken and the rounds are all it keeps.
    STEP_STATE st{2, 0, 0, 0, 0, 0};
    i32 round = 0;
    [[maybe_unused]] i32 *const first = g_legFirst;
    [[maybe_unused]] i32 testAt = -1;
    [[maybe_unused]] i32 *const end = g_legEnds[kKind == kDownLeg ? 1 : 0];
    if (t->count <= 0) {
        t->steps[0] = t->start;
        t->count = 1;
    } else {
        round = t->rounds;
        st.sumStart = t->sumStart;
        st.sumEnd = t->sumEnd;
        st.accepted = t->accepted;
    }
    // Every round moves on at least two pixels; the image bounds the number of rounds.
    const i32 budget = 2 * (g_image.width + g_image.height) + 16;
    for (; round < budget && t->count < t->capacity; ++round) {
        const MPDF_STEP prev = t->steps[t->count - 1];
        GEO_POINT a{};
        GEO_POINT b{};
        // Along the column as measured once two steps are taken: a column turned against the
        // region's axes leaves a segment moved along that axis within a few steps.
        GEO_POINT from{};
        GEO_POINT to{};
        if (!MeasuredDirection(t, &from, &to)) {
            from = t->away;
            to = t->towards;
        }
        MPDF_StepEndsAlong(to, from, t->endA, t->endB, st.step, &a, &b);
        // The samplers stop one point short of their far end: reach one pixel past b so that
        // b itself is sampled and the segment keeps its margin at both ends.
        GEO_POINT past{};
        MPDF_StepTowardsRound(b, a, -1, &past);
        // Sample k lies at point k of the rasterised segment, points 1 .. L - 1 taken.
        const i32 major = Max32(Abs32(past.x - a.x), Abs32(past.y - a.y));
        const i32 nc = major < 2 || capacity <= 0 ? 0 : Min32(major - 1, capacity);
        const i32 ns = Geo_SampleLine16(a.x * 16, a.y * 16, past.x * 16, past.y * 16, samples, capacity);
        const i32 n = Min32(nc + 1, ns);
        i32 found = 0;
        i32 e = 0;
        if (n >= 7) {
            e = EdgesOf(samples, n, edges);
            if (e >= 7) found = MPDF_FindRapCandidates(edges, e, starts, modules, kMpdfMaxEdges);
        }
        // A candidate's ends only: each point worked out on its own (the rasteriser's own point,
        // as Geo_SegmentPointAt gives it) instead of the whole segment rasterised, since bars
        // offer a candidate in most rounds.
        auto point = [&](i32 position16) { return MPDF_SegmentPointAt(a, past, Max32(1, Min32(position16 / 16, nc))); };
        StepOutcome outcome = kMiss;
        i32 grow = 2;
        MPDF_STEP cand{};
        if (found == 1) {
            cand = MPDF_STEP{point(edges[starts[0]]), point(edges[starts[0] + 6])};
            const i32 ds = Manhattan(cand.first, prev.first);
            const i32 de = Manhattan(cand.last, prev.last);
            if (Abs32(ds - de) < 4) {
                outcome = CheckMove(t, st, prev, cand);
                grow = st.step;
            } else {
                grow = st.step + 2;
            }
        } else if (found > 1) {
            i32 best = -1;
            i32 bestD = 0;
            i32 bestEnd = -1;
            i32 bestEndD = 0;
            for (i32 k = 0; k < found; ++k) {
                const i32 d1 = Manhattan(point(edges[starts[k]]), prev.first);
                const i32 d2 = Manhattan(point(edges[starts[k] + 6]), prev.last);
                if (best < 0 || d1 < bestD) {
                    best = k;
                    bestD = d1;
                }
                if (bestEnd < 0 || d2 < bestEndD) {
                    bestEnd = k;
                    bestEndD = d2;
                }
            }
            grow = st.step + 2;
            if (bestD >= 20) {
                outcome = kStop;
            } else if (best == bestEnd) {
                if constexpr (kTestBars) starts[0] = starts[best];  // the window taken
                cand = MPDF_STEP{point(edges[starts[best]]), point(edges[starts[best] + 6])};
                outcome = CheckMove(t, st, prev, cand);
            }
        }
        if (outcome == kStop) break;
        if (outcome == kAccept) {
            if constexpr (kTestBars) {
                if (st.accepted >= kTraceCounts - 1) {
                    const i32 *window = edges + starts[0];
                    if (st.accepted == kTraceCounts - 1) {
                        PatternOf(window, first);
                        const i64 steps = (static_cast<i64>(kMpdfUniformModules) * first[5] + 31) / 32;
                        testAt = st.accepted + static_cast<i32>(steps);
                    } else if (st.accepted == testAt && first[5] > 0 && ShowsPattern(window, first)) {
                        *bars = true;
                        break;
                    }
                    std::memcpy(end, window, sizeof g_legEnds[0]);
                }
            }
            st.sumStart += Manhattan(cand.first, prev.first);
            st.sumEnd += Manhattan(cand.last, prev.last);
            ++st.accepted;
            t->steps[t->count++] = cand;
            MPDF_StepTowardsRound(cand.first, cand.last, -3, &t->endA);
            MPDF_StepTowardsRound(cand.last, cand.first, -3, &t->endB);
            st.step = 2;
            st.allowance = 0;
            st.misses = 0;
            continue;
        }
        if (++st.misses >= 3) break;
        st.allowance += found == 0 ? 2 : grow;
        st.step += 2;
    }
    if constexpr (kKind == kDownLeg) {
        g_downCount = t->count;
    } else if constexpr (kKind == kUpLeg) {
        if (!*bars && st.accepted >= kTraceCounts && EndsShowOnePattern(*t)) {
            // The bars' box (KeepBars: the first step to the last) then spans both ways.
            t->steps[0] = g_downSteps[g_downCount - 1];
            *bars = true;
        }
    }
    t->rounds = round;
    t->accepted = st.accepted;
    t->sumStart = st.sumStart;
    t->sumEnd = st.sumEnd;
    return t->count - 1;
}

}  // namespace

i32 MPDF_TraceRapColumn(MPDF_TRACE *t, u8 *samples, i32 capacity) {
    return TraceColumn<kProbe>(t, samples, capacity, nullptr);
}

namespace {
i32 SquaredDistance(GEO_POINT a, GEO_POINT b) { return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y); }
}  // namespace

int MPDF_SteadyRun(const MPDF_STEP *steps, i32 n) {
    if (steps == nullptr || n <= 0) return 0;
    i32 jumps = 0;
    for (i32 i = 1; i < n; ++i) {
        if (SquaredDistance(steps[i].first, steps[i - 1].first) > 25 ||
            SquaredDistance(steps[i].last, steps[i - 1].last) > 25) {
            ++jumps;
        }
    }
    return 20 * jumps > n ? 0 : 1;
}

i32 MPDF_AddColumn(MPDF_COLUMN_TABLE *table, i32 count, i32 capacity, MPDF_STEP first, MPDF_STEP last,
                   i32 length, bool replaceShortest) {
    if (table == nullptr || count < 0) return count;
    capacity = Min32(capacity, kMpdfColumnEntries);
    const GEO_POINT p[4] = {first.first, first.last, last.first, last.last};
    for (i32 k = 0; k < count / 2; ++k) {
        const MPDF_STEP &f = table->ends[2 * k];
        const MPDF_STEP &l = table->ends[2 * k + 1];
        const GEO_POINT q[4] = {f.first, f.last, l.first, l.last};
        bool near = false;
        for (i32 i = 0; i < 4; ++i) near = near || (Abs32(p[i].x - q[i].x) <= 3 && Abs32(p[i].y - q[i].y) <= 3);
        if (!near) continue;
        if (length > table->length[k]) {
            table->ends[2 * k] = first;
            table->ends[2 * k + 1] = last;
            table->length[k] = length;
            table->box[k] = BoxOf(first, last);
        }
        return count;
    }
    // A full table gives its shortest column's place to a longer one when asked (the wide
    // search): short runs traced inside the data columns of a symbol with large modules would
    // otherwise keep out its RAP columns, met later on lines along the rows.
    i32 slot = count;
    if (count + 2 > capacity) {
        if (!replaceShortest) return count;
        slot = -1;
        for (i32 k = 0; k < count / 2; ++k) {
            if (table->length[k] < length && (slot < 0 || table->length[k] < table->length[slot / 2])) slot = 2 * k;
        }
        if (slot < 0) return count;
    }
    table->ends[slot] = first;
    table->ends[slot + 1] = last;
    table->length[slot / 2] = length;
    table->box[slot / 2] = BoxOf(first, last);
    return slot == count ? count + 2 : count;
}

namespace {

// Whether column k's middle lies inside column j: within j's box and no more than half j's
// width outside its two lines. A window one element off a RAP (a data bar and the RAP's
// first five elements, or its last five and the stop bar) also spans ten modules and traces
// a shorter column over the true one; two RAP columns of a symbol never overlap.
bool InsideColumnBand(const MPDF_COLUMN_TABLE *t, i32 j, i32 k) {
    const MPDF_STEP &f = t->ends[2 * k];
    const MPDF_STEP &l = t->ends[2 * k + 1];
    const GEO_POINT m = Mid(Mid(f.first, f.last), Mid(l.first, l.last));
    if (Geo_PointInQuad(&m, &t->box[j]) == 0) return false;
    const MPDF_STEP &jf = t->ends[2 * j];
    const MPDF_STEP &jl = t->ends[2 * j + 1];
    const GEO_POINT jm = Mid(jf.first, jl.first);
    const i32 band = Geo_DistanceToLine(&jm, &jf.last, &jl.last);
    const i32 d1 = Geo_DistanceToLine(&m, &jf.first, &jl.first);
    const i32 d2 = Geo_DistanceToLine(&m, &jf.last, &jl.last);
    return d1 + d2 <= 2 * band;
}

// Drops column k: the column at index last (the caller has just counted it off) takes its slot.
void DropColumn(MPDF_COLUMN_TABLE *t, i32 k, i32 last) {
    t->ends[2 * k] = t->ends[2 * last];
    t->ends[2 * k + 1] = t->ends[2 * last + 1];
    t->length[k] = t->length[last];
    t->box[k] = t->box[last];
}

}  // namespace

i32 MPDF_SelectColumns(MPDF_COLUMN_TABLE *t, i32 *order) {
    if (t == nullptr || order == nullptr) return 0;
    i32 n = Min32(t->count, kMpdfColumnEntries) / 2;
    i32 h = 0;
    for (i32 k = 0; k < n; ++k) h = Max32(h, t->length[k]);
    for (i32 k = 0; k < n;) {
        if (t->length[k] * 2 < h) {
            DropColumn(t, k, --n);
            k = 0;
        } else {
            ++k;
        }
    }
    for (i32 k = 0; k < n;) {
        bool covered = false;
        for (i32 j = 0; j < n && !covered; ++j) {
            const bool longer = t->length[j] > t->length[k] || (t->length[j] == t->length[k] && j < k);
            covered = j != k && longer && InsideColumnBand(t, j, k);
        }
        if (covered) {
            DropColumn(t, k, --n);
            k = 0;
        } else {
            ++k;
        }
    }
    t->count = 2 * n;
    if (n == 0) return 0;
    const GEO_POINT a = t->ends[0].first;
    const GEO_POINT b = t->ends[1].first;
    const bool vertical = Abs32(b.x - a.x) < Abs32(b.y - a.y);
    i32 keys[kMpdfColumnEntries / 2];
    for (i32 k = 0; k < n; ++k) {
        const GEO_POINT f = t->ends[2 * k].first;
        const GEO_POINT l = t->ends[2 * k + 1].first;
        keys[k] = vertical ? (f.x + l.x) / 2 : (f.y + l.y) / 2;
        order[k] = k;
    }
    Geo_PartialSortPairs(keys, n, n, order, vertical ? 0 : 1);
    return n;
}

// ---- Side and polarity hints.

void MPDF_ModuleWidthOfColumn(const GEO_POINT (*lines)[2], i32 k, i32, i32 *width) {
    const GEO_POINT m = Mid(lines[2 * k][0], lines[2 * k][1]);
    *width = Geo_DistanceToLine(&m, &lines[2 * k + 1][0], &lines[2 * k + 1][1]) / 10;
}

i32 MPDF_EdgeSpanModules(GEO_POINT from, GEO_POINT to, i32 moduleWidth) {
    if (moduleWidth <= 0) return 0;
    u8 samples[kMaxSamples];
    i32 edges[kMpdfMaxEdges];
    const i32 n = Geo_SampleLine(g_image.data, &from, &to, samples, kMaxSamples);
    if (n < 2) return 0;
    const i32 e = EdgesOf(samples, n, edges);
    if (e < 6) return 0;
    return ((edges[e - 1] - edges[0]) / 16) / moduleWidth;
}

namespace {

// The probe points at a quarter, a half and three quarters of the line (plus 4 pixels).
void ProbePoints(const GEO_POINT *line, GEO_POINT probes[3]) {
    const i32 length = Geo_DistanceInt(line[0].x, line[0].y, line[1].x, line[1].y) + 4;
    for (i32 i = 0; i < 3; ++i) {
        if (line[0].x == line[1].x && line[0].y == line[1].y) {
            probes[i] = line[0];
        } else {
            Geo_StepTowards(&line[0], &line[1], &probes[i], length * (i + 1) / 4);
        }
    }
}

}  // namespace

void MPDF_ProbeColumnSides(const GEO_POINT *line, const GEO_POINT *other, i32 *sums, i32 w) {
    GEO_POINT probes[3];
    ProbePoints(line, probes);
    const GEO_POINT dir{line[1].x - line[0].x, line[1].y - line[0].y};
    for (const GEO_POINT &p : probes) {
        const GEO_POINT across{p.x - dir.y, p.y + dir.x};
        GEO_POINT partner = p;
        if (Geo_IntersectLines(&p, &across, &other[0], &other[1], &partner) == 0) continue;
        GEO_POINT beyond{};
        GEO_POINT beyondPartner{};
        Geo_StepTowards(&p, &partner, &beyond, -20 * w);
        Geo_StepTowards(&partner, &p, &beyondPartner, -20 * w);
        if (p.x != partner.x || p.y != partner.y) {
            sums[0] += MPDF_EdgeSpanModules(p, beyond, w);
            sums[1] += MPDF_EdgeSpanModules(partner, beyondPartner, w);
        }
    }
}

void MPDF_ClassifyColumnSides(MPDF_RAP_COLUMNS *c) {
    if (c == nullptr || c->lineCount < 2) return;
    const GEO_POINT *l0 = c->lines[0];
    c->vertical = Abs32(l0[1].x - l0[0].x) < Abs32(l0[1].y - l0[0].y) ? 1 : 0;
    for (i32 k = 0; 2 * k + 1 < Min32(c->lineCount, kMpdfLineEntries); ++k) {
        i32 w = 0;
        MPDF_ModuleWidthOfColumn(c->lines, k, 0, &w);
        i32 sums[2] = {0, 0};
        if (w > 0) MPDF_ProbeColumnSides(c->lines[2 * k], c->lines[2 * k + 1], sums, w);
        c->sideFlags[2 * k] = sums[0] > 32 ? 1 : 0;
        c->sideFlags[2 * k + 1] = sums[1] > 32 ? 1 : 0;
    }
}

void MPDF_ProbeColumnPolarity(const GEO_POINT *line, const GEO_POINT *other, i32 *balance) {
    constexpr i32 kProbeSamples = 16;
    GEO_POINT probes[3];
    ProbePoints(line, probes);
    const i32 dx = other[0].x - other[1].x;
    const i32 dy = other[0].y - other[1].y;
    for (const GEO_POINT &p : probes) {
        const GEO_POINT plus{p.x + dy, p.y - dx};
        const GEO_POINT minus{p.x - dy, p.y + dx};
        GEO_POINT a{};
        GEO_POINT b{};
        Geo_StepTowards(&p, &plus, &a, 3);
        Geo_StepTowards(&p, &minus, &b, 3);
        u8 samples[kProbeSamples];
        i32 xs[kProbeSamples];
        i32 ys[kProbeSamples];
        i32 positions[kProbeSamples];
        const i32 n = Geo_SampleLineWithCoords(g_image.data, &a, &b, samples, xs, ys, kProbeSamples);
        if (n < 2) continue;
        auto near = [&](i32 pos) {
            const i32 k = SampleIndex(pos, n);
            return Abs32(xs[k] - p.x) <= 1 && Abs32(ys[k] - p.y) <= 1;
        };
        const i32 nf = Prof_FindFallingEdges(samples, n, g_mpdfThresholds.ratio, g_mpdfThresholds.minStep, positions,
                                             kProbeSamples);
        for (i32 i = 0; i < nf; ++i) balance[0] += near(positions[i]) ? 1 : 0;
        const i32 nr = Prof_FindRisingEdges(samples, n, g_mpdfThresholds.ratio, g_mpdfThresholds.minStep, positions,
                                            kProbeSamples);
        for (i32 i = 0; i < nr; ++i) balance[1] += near(positions[i]) ? 1 : 0;
    }
}

void MPDF_ClassifyColumnPolarity(MPDF_RAP_COLUMNS *c) {
    if (c == nullptr) return;
    std::memset(c->polarityFlags, 0, sizeof c->polarityFlags);
    for (i32 k = 0; 2 * k + 1 < Min32(c->lineCount, kMpdfLineEntries); ++k) {
        i32 balance[2] = {0, 0};  // falling, rising
        MPDF_ProbeColumnPolarity(c->lines[2 * k], c->lines[2 * k + 1], balance);
        c->polarityFlags[k] = balance[1] < balance[0] ? 1 : 0;
    }
}

i32 MPDF_NormaliseQuads(REGION_QUAD *quads, i32 count) {
    if (quads == nullptr) return 0;
    if (count <= 0) {
        const i32 w = g_image.width;
        const i32 h = g_image.height;
        const i32 x0 = w >> 2, x1 = (w >> 1) + (w >> 2), y0 = h >> 2, y1 = (h >> 1) + (h >> 2);
        quads[0] = REGION_QUAD{{{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}}};
        return 1;
    }
    for (i32 i = 0; i < count; ++i) {
        REGION_QUAD &q = quads[i];
        if (Abs32(q.c[1].x - q.c[0].x) < Abs32(q.c[1].y - q.c[0].y)) {
            const GEO_POINT t0 = q.c[0];
            q.c[0] = q.c[1];
            q.c[1] = t0;
            const GEO_POINT t2 = q.c[2];
            q.c[2] = q.c[3];
            q.c[3] = t2;
        }
    }
    return count;
}

int MPDF_LocateInQuad(const REGION_QUAD *region, MPDF_RAP_COLUMNS *out, int wide) {
    if (region == nullptr || out == nullptr) return 0;
    REGION_QUAD quad = *region;
    MPDF_NormaliseQuads(&quad, 1);
    LOCATE_WORK *w = g_image.data != nullptr ? TakeWork() : nullptr;
    if (wide != 0) {
        if (w == nullptr || out->lineCount < 2) return 1;
        const MPDF_RAP_COLUMNS seed = *out;
        MPDF_FindRapColumns(seed.searched, w, &seed);
        CopyColumns(w, out);
        out->searched = seed.searched;
        MPDF_ClassifyColumnSides(out);
        MPDF_ClassifyColumnPolarity(out);
        return 1;
    }
    out->lineCount = 0;
    if (w == nullptr) return 1;
    for (int pass = 0; pass < 2; ++pass) {
        MPDF_FindRapColumns(quad, w, nullptr);
        CopyColumns(w, out);
        out->searched = quad;
        MPDF_ClassifyColumnSides(out);
        MPDF_ClassifyColumnPolarity(out);
        if (out->lineCount > 1) break;
        // Nothing across the rows: the scan lines go the other way.
        const REGION_QUAD q = quad;
        quad = REGION_QUAD{{q.c[kCornerTR], q.c[kCornerBR], q.c[kCornerTL], q.c[kCornerBL]}};
    }
    return 1;
}

int MPDF_LocateRapColumns(MPDF_RAP_COLUMNS *out, int wide) {
    if (out == nullptr || g_state.locatedCount > kMpdfMaxRegions) return 0;
    return MPDF_LocateInQuad(&g_state.stageRegionAligned, out, wide);
}

}  // namespace vexo
