// Widening and splitting of the finder's quadrilaterals: ends pushed outwards while bar edges
// lie just beyond them, and a quadrilateral cut where one gap much wider than its
// neighbours shows two symbols side by side; a half of a cut trapezoid is rebuilt from two
// bar edges traced afresh.
#include "core/arena.h"
#include "core/pixel.h"
#include "linear_image/lineimg_finder.h"
#include "linear_image/lineimg_finder_scratch.h"
#include "linear_image/lineimg_grouping.h"
#include "linear_image/lineimg_segments.h"
#include "toolkit/geometry_points.h"
#include "toolkit/profile.h"
#include "toolkit/sampling.h"

namespace vexo {

namespace {

constexpr i32 kExtendRounds = 1000;
constexpr i32 kExtendReach = 50;
constexpr i32 kExtendSamples = 100;
constexpr i32 kExtendEdges = 10;
constexpr i32 kExtendRatio = 120;
constexpr i32 kExtendMinStep = 10;
constexpr i32 kNearEdgeMin = 31;
constexpr i32 kNearEdgeMax = 69;
constexpr i32 kExtendMaxScale = 2;
constexpr i32 kMeasureReach = 256;
constexpr i32 kMeasureEdges = 64;
constexpr i32 kSplitSamples = 1280;
constexpr i32 kSplitEdges = 128;
constexpr i32 kSplitRatio = 204;
constexpr i32 kSplitMinStep = 6;
constexpr i32 kSplitMinEdges = 20;
constexpr i32 kSplitFirstGap = 5;
constexpr f32 kSplitGapFactor = 5.0f;
constexpr i32 kSplitListStop = 18;
constexpr f32 kRefitSideFactor = 1.6f;
constexpr i32 kRefitInset = 4;
constexpr i32 kRefitSamples = 512;
constexpr i32 kRefitEdges = 16;
constexpr i32 kRefitRatio = 204;
constexpr i32 kRefitMinStep = 6;
constexpr i32 kRefitTolerance = 70;
constexpr i32 kRefitMinRun = 3;
constexpr i32 kRefitOvershoot = 10;
constexpr f64 kParallelShortest = 0.7;
constexpr f64 kParallelLongest = 1.7;
constexpr i32 kParallelCos = 905;

GEO_POINT Mid(const GEO_POINT &p, const GEO_POINT &q) { return {(p.x + q.x) >> 1, (p.y + q.y) >> 1}; }
bool Equal(const GEO_POINT &p, const GEO_POINT &q) { return p.x == q.x && p.y == q.y; }

// The line between the ends' midpoints more than about 18 degrees from both image axes (the
// trim's test for its 40 pixels).
bool Turned(const REGION_QUAD &q) {
    const GEO_POINT m = Mid(q.c[0], q.c[2]), n = Mid(q.c[1], q.c[3]);
    const i64 dx = m.x > n.x ? m.x - n.x : n.x - m.x, dy = m.y > n.y ? m.y - n.y : n.y - m.y;
    return 3 * dy > dx && 3 * dx > dy;
}

// The narrowest element on the first 256 pixels of the line from the side's midpoint M
// inwards (away from V), in 1/16 pixel; 0 when fewer than two edges lie there.
i32 NarrowestInside(const u8 *image, const GEO_POINT &M, const GEO_POINT &V) {
    GEO_POINT in{};
    Geo_StepTowards(&M, &V, &in, -kMeasureReach);
    u8 samples[kMeasureReach];
    const i32 n = Geo_SampleLine(image, &M, &in, samples, kMeasureReach);
    i32 falls[kMeasureEdges], rises[kMeasureEdges];
    const i32 nf = Prof_FindFallingEdges(samples, n, kExtendRatio, kExtendMinStep, falls, kMeasureEdges);
    const i32 nr = Prof_FindRisingEdges(samples, n, kExtendRatio, kExtendMinStep, rises, kMeasureEdges);
    i32 narrowest = 0;
    for (i32 a = 0, b = 0; a < nf && b < nr;) {
        const i32 d = falls[a] > rises[b] ? falls[a] - rises[b] : rises[b] - falls[a];
        if (d > 0 && (narrowest == 0 || d < narrowest)) narrowest = d;
        if (falls[a] < rises[b]) ++a;
        else ++b;
    }
    return narrowest;
}

// Moves the side p-q (c0-c2 when left, c1-c3 when right) outwards while a falling edge lies
// 31 to 69 pixels out from 50 pixels inside it; away from the opposite corners a, b. Those
// reaches (19 pixels either side of the side) bridge the widest spaces inside a symbol
// (9 modules) only up to 2 px a module: above that they grow with the narrowest element
// measured inside the side, up to twice (each round carries the side half the reach past
// the last edge, and a larger reach carries it past a quiet zone into what lies beyond).
void ExtendSide(GEO_POINT *p, GEO_POINT *q, const GEO_POINT &a, const GEO_POINT &b, bool left) {
    const u8 *image = Pix_GetImagePointer();
    if (image == nullptr) return;
    GEO_POINT P = *p, Q = *q;
    i32 scale16 = 16;  // the reaches' factor, in 1/16
    for (i32 round = 0; round < kExtendRounds; ++round) {
        const GEO_POINT M = Mid(P, Q);
        GEO_POINT V{}, outer{}, inner{};
        if (left) Geo_RotateMinus90(&M, &P, &V);
        else Geo_RotatePlus90(&M, &P, &V);
        if (round == 0) {
            // A module of m px (narrowest element, 1/16 px): factor m / 2 px.
            const i32 m16 = NarrowestInside(image, M, V);
            scale16 = m16 / 2 > 16 ? m16 / 2 : 16;
            if (scale16 > kExtendMaxScale * 16) scale16 = kExtendMaxScale * 16;
        }
        const i32 reach = kExtendReach * scale16 / 16;
        Geo_StepTowards(&M, &V, &outer, reach);
        Geo_StepTowards(&M, &V, &inner, -reach);
        u8 samples[kExtendSamples * kExtendMaxScale];
        const i32 n = Geo_SampleLine(image, &inner, &outer, samples, kExtendSamples * scale16 / 16);
        i32 edges[kExtendEdges];
        const i32 e = Prof_FindFallingEdges(samples, n, kExtendRatio, kExtendMinStep, edges, kExtendEdges);
        if (e <= 0) break;
        bool near = false;
        for (i32 k = 0; k < e; ++k) {
            const i32 d = (edges[k] + 8) >> 4;
            near = near || (d >= kNearEdgeMin * scale16 / 16 && d <= kNearEdgeMax * scale16 / 16);
        }
        if (!near) break;
        const i32 s = (edges[e - 1] + 8) >> 5;
        // The side has reached the opposite one.
        if (Equal(P, a) && Equal(Q, b)) break;
        Geo_StepTowards(&P, &a, &P, -s);
        Geo_StepTowards(&Q, &b, &Q, -s);
    }
    *p = P;
    *q = Q;
}

// The widest gap from index 5 on (the first of equal ones) when it lies inside and is more
// than 5 times both neighbours; else -1.
i32 WideGap(const i32 *pos, i32 n) {
    i32 best = -1, width = -1;
    for (i32 k = kSplitFirstGap; k + 1 < n; ++k)
        if (pos[k + 1] - pos[k] > width) {
            width = pos[k + 1] - pos[k];
            best = k;
        }
    if (best <= 1 || best + 1 >= n - 1) return -1;
    const f32 g = static_cast<f32>(width);
    const f32 before = static_cast<f32>(pos[best] - pos[best - 1]);
    const f32 after = static_cast<f32>(pos[best + 2] - pos[best + 1]);
    if (before <= 0 || after <= 0) return -1;
    return g / before > kSplitGapFactor && g / after > kSplitGapFactor ? best : -1;
}

GEO_POINT PointAlong(const GEO_POINT &from, const GEO_POINT &to, i32 pos16) {
    GEO_POINT out{};
    Geo_StepTowards(&from, &to, &out, pos16 >> 4);
    return out;
}

// The refit's two sampled lines with their coordinates, from the arena.
struct REFIT_LINES {
    void *blocks[4];
    u8 samplesA[kRefitSamples];
    u8 samplesB[kRefitSamples];
};

// Traces the bar edges common to from->to and from'->to' (from' and to' 4 pixels towards
// the corners fromSide and toSide) and finds the first segment parallel to side (0: c0-c2,
// 1: c1-c3); false when there is none.
bool RefitSide(const REGION_QUAD *quad, u8 kind, i32 L, i32 side, REFIT_LINES *r, GEO_POINT *j0, GEO_POINT *j1) {
    const u8 *image = Pix_GetImagePointer();
    if (image == nullptr) return false;
    const POINT_I32 *c = quad->c;
    const GEO_POINT m1 = Mid(c[0], c[2]);
    const GEO_POINT m2 = Mid(c[1], c[3]);
    GEO_POINT m1b{}, m2b{};
    Geo_StepTowards(&m1, &c[2], &m1b, kRefitInset);
    Geo_StepTowards(&m2, &c[3], &m2b, kRefitInset);
    const GEO_POINT &fromA = side == 0 ? m1 : m2;
    const GEO_POINT &toA = side == 0 ? m2 : m1;
    const GEO_POINT &fromB = side == 0 ? m1b : m2b;
    const GEO_POINT &toB = side == 0 ? m2b : m1b;
    i32 *xA = static_cast<i32 *>(r->blocks[0]);
    i32 *yA = static_cast<i32 *>(r->blocks[1]);
    i32 *xB = static_cast<i32 *>(r->blocks[2]);
    i32 *yB = static_cast<i32 *>(r->blocks[3]);
    const i32 na = Geo_SampleLineWithCoords(image, &fromA, &toA, r->samplesA, xA, yA, kRefitSamples);
    const i32 nb = Geo_SampleLineWithCoords(image, &fromB, &toB, r->samplesB, xB, yB, kRefitSamples);
    i32 posA[kRefitEdges], posB[kRefitEdges], outPos[kRefitEdges], matchA[kRefitEdges], matchB[kRefitEdges];
    const i32 ea = Prof_FindFallingEdges(r->samplesA, na, kRefitRatio, kRefitMinStep, posA, kRefitEdges);
    const i32 eb = Prof_FindFallingEdges(r->samplesB, nb, kRefitRatio, kRefitMinStep, posB, kRefitEdges);
    if (ea <= 0 || eb <= 0) return false;
    EDGE_PAIRING e{kRefitTolerance, kRefitEdges, kRefitMinRun, ea, eb, posA, posB, outPos, 0, matchA, matchB, 0, 0, 0};
    Geo_MatchPositionRuns(&e);
    if (e.matchCount < 2) return false;
    const SAMPLED_LINE_PAIR lines{xA, yA, na, xB, yB, nb};
    g_segmentStore.count = 0;
    i32 mean = 0;
    if (kind == kQuadFlat) {
        LineImg_RefitColumnSegments(&e, &lines, &g_segmentStore, &mean, side, kTraceScratchRefit);
    } else {
        LineImg_RefitRowSegments(&e, &lines, &g_segmentStore, &mean, side, kTraceScratchRefit);
    }
    return LineImg_FindParallelSegment(quad, &g_segmentStore, side, j0, j1, L) != 0;
}

}  // namespace

int LineImg_FindParallelSegment(const REGION_QUAD *quad, const SEGMENT_STORE *store, i32 side, GEO_POINT *end0,
                                GEO_POINT *end1, i32 sideLength) {
    if (quad == nullptr || store == nullptr || end0 == nullptr || end1 == nullptr) return 0;
    const GEO_POINT &a = quad->c[side == 0 ? 0 : 1];
    const GEO_POINT &b = quad->c[side == 0 ? 2 : 3];
    // A side or a segment without length has no direction to compare.
    if (sideLength <= 0 || (a.x == b.x && a.y == b.y)) return 0;
    const i32 shortest = static_cast<i32>(kParallelShortest * sideLength);
    const i32 longest = static_cast<i32>(kParallelLongest * sideLength);
    const i32 n = store->count < kSegmentCapacity ? store->count : kSegmentCapacity;
    for (i32 k = 0; k < n; ++k) {
        const LINE_SEGMENT &s = store->seg[k];
        if (s.length < shortest || s.length > longest || (s.x0 == s.x1 && s.y0 == s.y1)) continue;
        const GEO_POINT apex{s.x0, s.y0};
        const GEO_POINT along{s.x1, s.y1};
        const GEO_POINT parallel{s.x0 + (b.x - a.x), s.y0 + (b.y - a.y)};
        const i32 cosine = static_cast<i32>(1000.0 * Geo_CosAngleAt(&apex, &along, &parallel));
        if ((cosine < 0 ? -cosine : cosine) <= kParallelCos) continue;
        *end0 = apex;
        *end1 = along;
        return 1;
    }
    return 0;
}

void LineImg_RefitQuad(REGION_QUAD *quad, u8 kind, i32 sideLength) {
    if (quad == nullptr) return;
    REFIT_LINES r{};
    for (void *&b : r.blocks) b = Mem_Alloc(kRefitSamples * static_cast<i32>(sizeof(i32)));
    GEO_POINT j[4]{};
    const bool found = Mem_AllNonNull(r.blocks, 4) != 0 && RefitSide(quad, kind, sideLength, 0, &r, &j[0], &j[1]) &&
                       RefitSide(quad, kind, sideLength, 1, &r, &j[2], &j[3]);
    Mem_FreeList(r.blocks, 4);
    if (!found) return;
    // The lines through the two first ends and through the two second ends, each carried
    // 10 pixels past both segments.
    Geo_StepTowards(&j[0], &j[2], &quad->c[0], -kRefitOvershoot);
    Geo_StepTowards(&j[2], &j[0], &quad->c[1], -kRefitOvershoot);
    Geo_StepTowards(&j[1], &j[3], &quad->c[2], -kRefitOvershoot);
    Geo_StepTowards(&j[3], &j[1], &quad->c[3], -kRefitOvershoot);
}

void LineImg_ExtendLeftSide(REGION_QUAD *q) { ExtendSide(&q->c[0], &q->c[2], q->c[1], q->c[3], true); }
void LineImg_ExtendRightSide(REGION_QUAD *q) { ExtendSide(&q->c[1], &q->c[3], q->c[0], q->c[2], false); }

namespace {

struct WIDE_ENDS {
    i32 count;
    REGION_QUAD quad[kFinderQuadCap];
    REGION_QUAD wide[kFinderQuadCap];
};
WIDE_ENDS g_wideEnds;
// The square wide ends (LineImg_SquareWideEnds), kept apart: read after the wide ends.
WIDE_ENDS g_squareEnds;

bool SameQuad(const REGION_QUAD &p, const REGION_QUAD &q) {
    for (int k = 0; k < 4; ++k)
        if (!Equal(p.c[k], q.c[k])) return false;
    return true;
}

}  // namespace

void LineImg_ResetWideEnds() { g_wideEnds.count = g_squareEnds.count = 0; }

int LineImg_WideEndsOf(const REGION_QUAD *region, REGION_QUAD *wide, bool square) {
    if (region == nullptr || wide == nullptr) return 0;
    const WIDE_ENDS &ends = square ? g_squareEnds : g_wideEnds;
    for (i32 i = 0; i < ends.count && i < kFinderQuadCap; ++i) {
        const REGION_QUAD &q = ends.quad[i];
        // The region list turns corner orders (handedness, direction): follow each corner.
        i32 found = 0;
        for (int k = 0; k < 4; ++k)
            for (int j = 0; j < 4; ++j)
                if (Equal(region->c[k], q.c[j])) {
                    wide->c[k] = ends.wide[i].c[j];
                    ++found;
                    break;
                }
        if (found == 4) return 1;
    }
    return 0;
}

void LineImg_ExtendQuadSides(REGION_QUAD *quads, const u8 *, i32 count) {
    if (quads == nullptr) return;
    for (i32 i = 0; i < count && i < kFinderQuadCap; ++i) {
        const REGION_QUAD before = quads[i];
        LineImg_ExtendLeftSide(&quads[i]);
        LineImg_ExtendRightSide(&quads[i]);
        const bool leftMoved = !Equal(before.c[0], quads[i].c[0]) || !Equal(before.c[2], quads[i].c[2]);
        const bool rightMoved = !Equal(before.c[1], quads[i].c[1]) || !Equal(before.c[3], quads[i].c[3]);
        // The trim's 40 pixels (fewer on a turned symbol, and fewer still on a side pushed out
        // over bars the finder did not trace) are under three modules at 16 pixels a module:
        // a scan line then misses the quiet zone the readers look for. Both ends are moved
        // out, never in, to a quiet zone's width beyond the outermost bar.
        // The trim keeps 40 pixels past 18 degrees from the image's axes whether or not the
        // widening moves an end (Codabar turned 30 degrees at 8 px a module: 4 modules).
        const bool turned = Turned(quads[i]);
        REGION_QUAD wide = quads[i], square = quads[i];
        if (leftMoved || turned) LineImg_KeepEndMargin(&quads[i], true, &wide, &square);
        if (rightMoved || turned) LineImg_KeepEndMargin(&quads[i], false, &wide, &square);
        if (!SameQuad(wide, quads[i]) && g_wideEnds.count < kFinderQuadCap) {
            g_wideEnds.quad[g_wideEnds.count] = quads[i];
            g_wideEnds.wide[g_wideEnds.count++] = wide;
        }
        if (!SameQuad(square, quads[i]) && LineImg_SquareWideEnds(&square) == 1 && !SameQuad(square, wide) &&
            g_squareEnds.count < kFinderQuadCap) {
            g_squareEnds.quad[g_squareEnds.count] = quads[i];
            g_squareEnds.wide[g_squareEnds.count++] = square;
        }
    }
}

i32 LineImg_SplitQuad(const REGION_QUAD *quad, REGION_QUAD *out) {
    out[0] = *quad;
    const u8 *image = Pix_GetImagePointer();
    if (image == nullptr) return 1;
    const POINT_I32 *c = quad->c;
    const GEO_POINT m1 = Mid(c[0], c[2]);
    const GEO_POINT m2 = Mid(c[1], c[3]);
    u8 samples[kSplitSamples];
    i32 falls[kSplitEdges], rises[kSplitEdges];
    const i32 n = Geo_SampleLine(image, &m1, &m2, samples, kSplitSamples);
    const i32 nf = Prof_FindFallingEdges(samples, n, kSplitRatio, kSplitMinStep, falls, kSplitEdges);
    const i32 nr = Prof_FindRisingEdges(samples, n, kSplitRatio, kSplitMinStep, rises, kSplitEdges);
    if (nf < kSplitMinEdges || nr < kSplitMinEdges) return 1;
    const i32 o = WideGap(falls, nf);
    const i32 u = WideGap(rises, nr);
    if (o < 0 || u < 0) return 1;
    const GEO_POINT t = Mid(PointAlong(c[0], c[1], falls[o]), PointAlong(c[0], c[1], falls[o + 1]));
    const GEO_POINT b = Mid(PointAlong(c[2], c[3], rises[u]), PointAlong(c[2], c[3], rises[u + 1]));
    out[0] = REGION_QUAD{{c[0], t, c[2], b}};
    out[1] = REGION_QUAD{{t, c[1], b, c[3]}};
    return 2;
}

namespace {

// The halves of a cut trapezoid (one end more than 1.6 times the other) are rebuilt, each
// against the shorter of its own two ends.
void RefitTrapezoidHalves(const REGION_QUAD &whole, u8 kind, REGION_QUAD parts[2]) {
    const f32 left = static_cast<f32>(LineImg_RoundedDistance(whole.c[0], whole.c[2]));
    const f32 right = static_cast<f32>(LineImg_RoundedDistance(whole.c[1], whole.c[3]));
    if (left <= kRefitSideFactor * right && right <= kRefitSideFactor * left) return;
    for (i32 k = 0; k < 2; ++k) {
        const i32 a = LineImg_RoundedDistance(parts[k].c[0], parts[k].c[2]);
        const i32 b = LineImg_RoundedDistance(parts[k].c[1], parts[k].c[3]);
        LineImg_RefitQuad(&parts[k], kind, a < b ? a : b);
    }
}

}  // namespace

i32 LineImg_SplitQuads(REGION_QUAD *quads, u8 *kinds, i32 count) {
    if (quads == nullptr || kinds == nullptr) return 0;
    REGION_QUAD list[kFinderQuadCap];
    u8 listKinds[kFinderQuadCap];
    i32 n = 0;
    for (i32 i = 0; i < count && i < kFinderQuadCap && n < kSplitListStop; ++i) {
        REGION_QUAD parts[2];
        const i32 m = LineImg_SplitQuad(&quads[i], parts);
        if (m == 2) RefitTrapezoidHalves(quads[i], kinds[i], parts);
        for (i32 k = 0; k < m && n < kFinderQuadCap; ++k) {
            list[n] = parts[k];
            listKinds[n++] = kinds[i];
        }
    }
    for (i32 i = 0; i < n; ++i) {
        quads[i] = list[i];
        kinds[i] = listKinds[i];
    }
    return n;
}

}  // namespace vexo
