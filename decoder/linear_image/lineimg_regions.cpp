// The region table of one image and the decoding of one region: the main scan first, then
// the methods that need buffers of their own.
#include <cmath>
#include <cstring>

#include "core/arena.h"
#include "core/frame_margins.h"
#include "core/state.h"
#include "linear/databar.h"
#include "linear_image/lineimg_finder.h"
#include "linear_image/lineimg_module.h"
#include "linear_image/lineimg_regions.h"
#include "linear_image/lineimg_spare.h"
#include "locate/region_select.h"
#include "toolkit/geometry_points.h"
#include "toolkit/quad.h"

namespace vexo {

LINEIMG_REGIONS g_lineImgRegions;
LineImgRegionSource g_lineImgRegionSource = nullptr;

namespace {

constexpr i32 kWorkingCopyBytes = kLineImgRegionCap * static_cast<i32>(sizeof(REGION_QUAD));
static_assert(kWorkingCopyBytes == 640);
constexpr i32 kMinSide = 20;
// A low region read as a DataBar Stacked row: at least this high, and as long as a row of 50
// modules 5 or 7 high (7-10 times its height) allowing for its region's margins and a row
// traced short: 5.5 to 18 times (print lines are longer).
constexpr i32 kLowRowMin = 7;
constexpr i32 kLowRowShortest = 11;  // in half heights
constexpr i32 kLowRowLongest = 36;
constexpr i32 kMaxSide = 800;
constexpr i32 kMergeReach = 49;

i32 Abs(i32 v) { return v < 0 ? -v : v; }

bool LowRowScanOn() { return DataBar_IsEnabled() != 0; }

bool LowRowShaped(i32 width, i32 height) {
    return height >= kLowRowMin && 2 * width >= kLowRowShortest * height && 2 * width <= kLowRowLongest * height;
}

bool Finished(u8 status) {
    return status == kRegionFinished || status == kRegionRefused || status == kRegionScanned;
}

bool Near(const REGION_QUAD &a, const REGION_QUAD &b) {
    for (int k = 0; k < 4; ++k)
        if (Abs(a.c[k].x - b.c[k].x) > kMergeReach || Abs(a.c[k].y - b.c[k].y) > kMergeReach) return false;
    return true;
}

GEO_POINT Midpoint(const GEO_POINT &p, const GEO_POINT &q) {
    return GEO_POINT{static_cast<i32>((static_cast<i64>(p.x) + q.x) / 2), static_cast<i32>((static_cast<i64>(p.y) + q.y) / 2)};
}

i32 Span(const GEO_POINT &a, const GEO_POINT &b, const GEO_POINT &c, const GEO_POINT &d) {
    const GEO_POINT p = Midpoint(a, b);
    const GEO_POINT q = Midpoint(c, d);
    return Geo_DistanceInt(p.x, p.y, q.x, q.y);
}

void PrepareReads(LINEIMG_READ_SET *reads, u8 *block) {
    *reads = LINEIMG_READ_SET{};
    for (i32 k = 0; k < kLineImgReadCap; ++k) reads->buffer[k] = block + k * kLineImgTextBytes;
    reads->wanted = 2;
}

int MarkAnd(const REGION_QUAD *quad, int answer) {
    Dec_MarkCandidateBox(quad, kLineImgBoxMark);
    return answer;
}

bool CornersMeet(const POINT_I32 &a, const POINT_I32 &b, i32 reach) {
    return Abs(a.x - b.x) <= reach && Abs(a.y - b.y) <= reach;
}

// A region too low to be scanned may be one row of a stacked symbol (a GS1 DataBar stacked
// row is 5 or 7 modules high) whose other row is a region lying against its top or bottom
// side: the two are read as one region. The union of region i with such a neighbour into
// *both, and the neighbour's index; -1 when there is none.
i32 JoinLowRow(i32 i, i32 height, REGION_QUAD *both) {
    const LINEIMG_REGIONS &t = g_lineImgRegions;
    const REGION_QUAD &q = t.quads[i];
    const i32 n = t.count < kLineImgRegionCap ? t.count : kLineImgRegionCap;
    for (i32 j = 0; j < n; ++j) {
        if (j == i || Finished(t.status[j]) || t.kinds[j] != t.kinds[i]) continue;
        const REGION_QUAD &r = t.quads[j];
        const POINT_I32 *c = r.c;
        const i32 other = Span(c[kTopLeft], c[kTopRight], c[kBottomLeft], c[kBottomRight]);
        const i32 reach = (height < other ? height : other) / 2 + 1;
        const bool below = CornersMeet(q.c[kBottomLeft], r.c[kTopLeft], reach) &&
                           CornersMeet(q.c[kBottomRight], r.c[kTopRight], reach);
        const bool above = CornersMeet(q.c[kTopLeft], r.c[kBottomLeft], reach) &&
                           CornersMeet(q.c[kTopRight], r.c[kBottomRight], reach);
        if (!below && !above) continue;
        const REGION_QUAD &top = below ? q : r;
        const REGION_QUAD &bottom = below ? r : q;
        both->c[kTopLeft] = top.c[kTopLeft];
        both->c[kTopRight] = top.c[kTopRight];
        both->c[kBottomLeft] = bottom.c[kBottomLeft];
        both->c[kBottomRight] = bottom.c[kBottomRight];
        return j;
    }
    return -1;
}

// After a low row failed alone: a low neighbour lying against its top or bottom side whose
// ends lie up to a sixth of the row's length apart along that side (each row's region ends
// at its own outer bars, so the two rows' ends differ by a few modules). The union,
// its ends evened out to the outer of the two, into *both, and the neighbour's index; -1
// when there is none.
i32 JoinLowRowLoose(i32 i, i32 width, i32 height, REGION_QUAD *both) {
    const LINEIMG_REGIONS &t = g_lineImgRegions;
    const REGION_QUAD &q = t.quads[i];
    const f64 ux0 = q.c[kTopRight].x - q.c[kTopLeft].x, uy0 = q.c[kTopRight].y - q.c[kTopLeft].y;
    const f64 ulen = Geo_Distance(0, 0, static_cast<i32>(ux0), static_cast<i32>(uy0));
    if (ulen <= 0) return -1;
    const f64 ux = ux0 / ulen, uy = uy0 / ulen;
    const auto along = [&](const POINT_I32 &a, const POINT_I32 &b) { return (b.x - a.x) * ux + (b.y - a.y) * uy; };
    const auto across = [&](const POINT_I32 &a, const POINT_I32 &b) { return (b.y - a.y) * ux - (b.x - a.x) * uy; };
    const i32 n = t.count < kLineImgRegionCap ? t.count : kLineImgRegionCap;
    for (i32 j = 0; j < n; ++j) {
        if (j == i || Finished(t.status[j]) || t.kinds[j] != t.kinds[i]) continue;
        const REGION_QUAD &r = t.quads[j];
        const POINT_I32 *c = r.c;
        const i32 other = Span(c[kTopLeft], c[kTopRight], c[kBottomLeft], c[kBottomRight]);
        if (other >= kMinSide) continue;
        const f64 reach = (height < other ? height : other) / 2 + 1;
        const f64 apart = width / 6.0;
        const auto meet = [&](const POINT_I32 &a, const POINT_I32 &b) {
            const f64 s = along(a, b), d = across(a, b);
            return s >= -apart && s <= apart && d >= -reach && d <= reach;
        };
        const bool below = meet(q.c[kBottomLeft], r.c[kTopLeft]) && meet(q.c[kBottomRight], r.c[kTopRight]);
        const bool above = meet(q.c[kTopLeft], r.c[kBottomLeft]) && meet(q.c[kTopRight], r.c[kBottomRight]);
        if (!below && !above) continue;
        const REGION_QUAD &top = below ? q : r;
        const REGION_QUAD &bottom = below ? r : q;
        POINT_I32 tl = top.c[kTopLeft], tr = top.c[kTopRight], bl = bottom.c[kBottomLeft], br = bottom.c[kBottomRight];
        const auto shift = [&](POINT_I32 *p, f64 s) {
            p->x += static_cast<i32>(std::lround(s * ux));
            p->y += static_cast<i32>(std::lround(s * uy));
        };
        const f64 left = along(tl, bl), right = along(tr, br);
        if (left < 0) shift(&tl, left);
        else shift(&bl, -left);
        if (right > 0) shift(&tr, right);
        else shift(&br, -right);
        both->c[kTopLeft] = tl;
        both->c[kTopRight] = tr;
        both->c[kBottomLeft] = bl;
        both->c[kBottomRight] = br;
        return j;
    }
    return -1;
}

// A low region, or two joined, whose long sides lean over its rows (fitted through the ends
// of short bars, 1.5-2 px a module): the same region with its long sides square to its bars
// into *out, 1 when they lean by more than a third of a row's height over the region's
// length (`rows` rows in the region).
bool SquareToBars(const REGION_QUAD &q, i32 rows, REGION_QUAD *out) {
    const POINT_I32 *c = q.c;
    const f64 vx0 = (c[kBottomLeft].x - c[kTopLeft].x + c[kBottomRight].x - c[kTopRight].x) / 2.0;
    const f64 vy0 = (c[kBottomLeft].y - c[kTopLeft].y + c[kBottomRight].y - c[kTopRight].y) / 2.0;
    const f64 bar = std::sqrt(vx0 * vx0 + vy0 * vy0);
    if (bar <= 0) return false;
    const f64 vx = vx0 / bar, vy = vy0 / bar;
    // Along the rows, from the left side to the right.
    const f64 turn = (c[kTopRight].x - c[kTopLeft].x) * vy - (c[kTopRight].y - c[kTopLeft].y) * vx < 0 ? -1 : 1;
    const f64 wx = turn * vy, wy = -turn * vx;
    const f64 lean = ((c[kTopRight].x - c[kTopLeft].x + c[kBottomRight].x - c[kBottomLeft].x) * vx +
                      (c[kTopRight].y - c[kTopLeft].y + c[kBottomRight].y - c[kBottomLeft].y) * vy) / 2.0;
    if (3 * rows * std::fabs(lean) <= bar) return false;
    const f64 cx = (c[0].x + c[1].x + c[2].x + c[3].x) / 4.0, cy = (c[0].y + c[1].y + c[2].y + c[3].y) / 4.0;
    f64 half = 0, high = 0;
    for (int k = 0; k < 4; ++k) {
        const f64 dx = c[k].x - cx, dy = c[k].y - cy;
        half = std::fmax(half, std::fabs(dx * wx + dy * wy));
        high = std::fmax(high, std::fabs(dx * vx + dy * vy));
    }
    const auto at = [&](f64 s, f64 h) {
        return POINT_I32{static_cast<i32>(std::lround(cx + s * wx + h * vx)), static_cast<i32>(std::lround(cy + s * wy + h * vy))};
    };
    out->c[kTopLeft] = at(-half, -high);
    out->c[kTopRight] = at(half, -high);
    out->c[kBottomLeft] = at(-half, high);
    out->c[kBottomRight] = at(half, high);
    return true;
}

// Region i read for DataBar alone over `quad` (a stand-in for it, with a status of its own):
// 1 when a result was stored.
int ReadLowStandIn(LINEIMG_RUN *run, LINEIMG_READ_SET *reads, i32 i, const REGION_QUAD &quad) {
    LINEIMG_REGIONS &t = g_lineImgRegions;
    LINEIMG_LINE_STATE &st = g_lineImgState;
    u8 status = kRegionUnread;
    LineImg_ResetLineState();
    st.regionStop = 0;
    const u8 was = st.dataBarOnly;
    st.dataBarOnly = 1;
    const int r = LineImg_ScanRegion(run, &quad, &status, t.kinds[i], reads);
    st.dataBarOnly = was;
    return r;
}

// A region's decode once its read set is ready: the region of interest, a low row joined
// with its neighbour or read for DataBar alone, then the scans.
int DecodeRegionWith(LINEIMG_RUN *run, LINEIMG_READ_SET *reads, i32 i) {
    const LINEIMG_OUTPUT &o = g_lineImgOutput;
    LINEIMG_REGIONS &t = g_lineImgRegions;
    const REGION_QUAD *quad = &t.quads[i];
    REGION_QUAD joined{};
    if (o.pairMode == 0 && o.pairAll == 0 && o.joinItf == 0 && g_state.extraGeometryStep == 1 &&
        Geo_InRoi(quad, nullptr, 1) == 0)
        return 0;
    LINEIMG_LINE_STATE &st = g_lineImgState;
    LineImg_ResetLineState();
    st.region = static_cast<u16>(i);
    st.regionStop = 0;
    LineImg_MergeRegionMarks();
    const POINT_I32 *c = quad->c;
    const i32 width = Span(c[kTopLeft], c[kBottomLeft], c[kTopRight], c[kBottomRight]);
    i32 height = Span(c[kTopLeft], c[kTopRight], c[kBottomLeft], c[kBottomRight]);
    const bool unread = !Finished(t.status[i]);
    bool joinedLow = false;
    REGION_QUAD square{};
    // A region already scanned (joined into another) is not read again, so it joins no
    // neighbour: the neighbour would be marked scanned without ever being read.
    if (width >= kMinSide && height < kMinSide && unread) {
        const i32 j = JoinLowRow(i, height, &joined);
        if (j >= 0) {
            joinedLow = true;
            t.status[j] = kRegionScanned;
            quad = &joined;
            c = quad->c;
            height = Span(c[kTopLeft], c[kTopRight], c[kBottomLeft], c[kBottomRight]);
        }
    }
    if (width < kMinSide) return 0;
    if (height < kMinSide) {
        // A low region alone may be one row of a DataBar Stacked symbol whose other row gave
        // no region (5 and 7 modules high, 50 long: rows of 7.5-17.5 px at 1.5-2.5 px a
        // module). It is read for that symbology alone, its other row past its long sides;
        // other symbologies are not read in such low regions (print lines read as them).
        if (!LowRowShaped(width, height) || !LowRowScanOn() ||
            (g_lineImgMethodsOff & kLineImgMainScanOff) != 0)
            return 0;
        st.dataBarOnly = 1;
        int r = LineImg_ScanRegion(run, quad, &t.status[i], t.kinds[i], reads);
        if (r != 1 && unread && quad == &t.quads[i]) {
            // Rows lying against each other whose ends were not close enough to be joined
            // before: their union, read once, the row alone having failed (the row's status
            // is finished now, so the union gets its own).
            const i32 j = JoinLowRowLoose(i, width, height, &joined);
            if (j >= 0) {
                r = ReadLowStandIn(run, reads, i, joined);
                if (r == 1) {
                    t.status[j] = kRegionFinished;
                    t.status[i] = kRegionFinished;
                    quad = &joined;
                }
            }
        }
        // Sides fitted through the ends of short bars lean over the rows: read once more
        // with them square to the bars.
        if (r != 1 && unread && SquareToBars(*quad, joinedLow ? 2 : 1, &square)) {
            r = ReadLowStandIn(run, reads, i, square);
            if (r == 1) {
                t.status[i] = kRegionFinished;
                quad = &square;
            }
        }
        st.dataBarOnly = 0;
        return r == 1 ? MarkAnd(quad, 1) : 0;
    }
    if ((g_lineImgMethodsOff & kLineImgMainScanOff) == 0 &&
        LineImg_ScanRegion(run, quad, &t.status[i], t.kinds[i], reads) == 1)
        return MarkAnd(quad, 1);
    if (width > kMaxSide || height > kMaxSide) return 0;
    // A strip beside a component is read by the main lines alone (see LineImg_Run).
    if (g_lineImgStripScan != 0) return 0;
    // Two low rows joined and read by every method in vain: their region squared to the
    // bars, read for DataBar alone, last.
    const auto squared = [&](int answer) {
        if (!joinedLow || !LowRowScanOn() || (g_lineImgMethodsOff & kLineImgMainScanOff) != 0 ||
            !SquareToBars(*quad, 2, &square) || ReadLowStandIn(run, reads, i, square) != 1)
            return answer;
        t.status[i] = kRegionFinished;
        return MarkAnd(&square, 1);
    };
    if (st.regionStop != 0 || t.status[i] == kRegionSkip) return squared(MarkAnd(quad, 0));
    // The accumulated and profile reads are for fine bars lost in noise on single lines; such
    // bars mark textured blocks. In a frame where region selection found none (large modules,
    // or nothing) the main scan above is what reads, so the region walk stops there.
    if (g_state.stageWord == kStageWordRegionWalk && g_roiUntextured != 0) return squared(0);
    if (LineImg_AllocAccumulator() == 1) {
        const int r = LineImg_ScanRegionAccumulate(run, quad, t.kinds[i], reads);
        LineImg_FreeAccumulator();
        if (r == 1) return MarkAnd(quad, 1);
    }
    if (st.regionStop != 0) return squared(MarkAnd(quad, 0));
    if (st.profileTried == 0 && g_lineImgProfileOn != 0 && LineImg_AllocProfileBuffers() == 1) {
        const int r = LineImg_ScanRegionProfile(run, quad, t.kinds[i]);
        LineImg_FreeProfileBuffers();
        if (r == 1) return MarkAnd(quad, 1);
    }
    return squared(0);
}

}  // namespace

void LineImg_ResetRegions() { g_lineImgRegions = LINEIMG_REGIONS{}; }

int LineImg_FindRegions() {
    u8 *copy = Mem_Alloc(kWorkingCopyBytes);
    if (copy == nullptr) return 0;
    LINEIMG_REGIONS &t = g_lineImgRegions;
    LineImg_ResetWideEnds();
    g_lineImgNestedSpares.count = 0;
    if (g_lineImgRegionSource != nullptr) g_lineImgRegionSource(&t);
    else LineImg_CollectRegions(reinterpret_cast<REGION_QUAD *>(copy), &t);
    if (t.count < 0) t.count = 0;
    if (t.count > kLineImgRegionCap) t.count = kLineImgRegionCap;
    Mem_Free(copy);
    return 1;
}

bool LineImg_LowRegionUnread(const REGION_QUAD *q) {
    const POINT_I32 *c = q->c;
    const i32 width = Span(c[kTopLeft], c[kBottomLeft], c[kTopRight], c[kBottomRight]);
    const i32 height = Span(c[kTopLeft], c[kTopRight], c[kBottomLeft], c[kBottomRight]);
    return height < kMinSide && (width < kMinSide || !LowRowShaped(width, height));
}

void LineImg_MergeRegionMarks() {
    LINEIMG_REGIONS &t = g_lineImgRegions;
    const i32 n = t.count < kLineImgRegionCap ? t.count : kLineImgRegionCap;
    for (i32 i = 0; i < n; ++i) {
        if (t.status[i] != kRegionUnread) continue;
        for (i32 j = 0; j < n; ++j)
            if (j != i && !Finished(t.status[j]) && Near(t.quads[i], t.quads[j])) t.status[j] = t.status[i];
    }
}

int LineImg_DecodeRegion(LINEIMG_RUN *run) {
    if (run == nullptr) return 0;
    u8 *block = Mem_Alloc(kLineImgReadSetBytes);
    if (block == nullptr) return 0;
    std::memset(block, 0, kLineImgReadSetBytes);
    int answer = 0;
    const i32 i = g_lineImgState.nextRegion - 1;
    if (i >= 0 && i < g_lineImgRegions.count && i < kLineImgRegionCap) {
        LINEIMG_READ_SET reads{};
        PrepareReads(&reads, block);
        answer = DecodeRegionWith(run, &reads, i);
    }
    Mem_Free(block);
    return answer;
}

// Region i read by its main lines over `quad` in its place (its wide ends, or a nested
// region dropped for it), where `roi` lies in the ROI: 1 when a result was stored, and the
// region is then finished.
int ReadInPlaceOf(LINEIMG_RUN *run, i32 i, const REGION_QUAD &quad, const REGION_QUAD *roi, u8 kind,
                  bool wholeLinesOnly) {
    LINEIMG_REGIONS &t = g_lineImgRegions;
    const LINEIMG_OUTPUT &o = g_lineImgOutput;
    if (o.pairMode == 0 && o.pairAll == 0 && o.joinItf == 0 && g_state.extraGeometryStep == 1 &&
        Geo_InRoi(roi, nullptr, 1) == 0)
        return 0;
    const POINT_I32 *c = quad.c;
    if (Span(c[kTopLeft], c[kBottomLeft], c[kTopRight], c[kBottomRight]) < kMinSide ||
        Span(c[kTopLeft], c[kTopRight], c[kBottomLeft], c[kBottomRight]) < kMinSide)
        return 0;
    u8 *block = Mem_Alloc(kLineImgReadSetBytes);
    if (block == nullptr) return 0;
    std::memset(block, 0, kLineImgReadSetBytes);
    LINEIMG_READ_SET reads{};
    PrepareReads(&reads, block);
    LINEIMG_LINE_STATE &st = g_lineImgState;
    LineImg_ResetLineState();
    st.region = static_cast<u16>(i);
    st.regionStop = 0;
    u8 status = kRegionUnread;
    g_lineImgWholeLinesOnly = wholeLinesOnly ? 1 : 0;
    const int answer = LineImg_ScanRegion(run, &quad, &status, kind, &reads) == 1 ? MarkAnd(&quad, 1) : 0;
    g_lineImgWholeLinesOnly = 0;
    if (answer == 1) t.status[i] = kRegionFinished;
    Mem_Free(block);
    return answer;
}

int LineImg_DecodeRegionWide(LINEIMG_RUN *run, bool square) {
    LINEIMG_REGIONS &t = g_lineImgRegions;
    const i32 i = g_lineImgState.nextRegion - 1;
    REGION_QUAD wide;
    if (run == nullptr || i < 0 || i >= t.count || i >= kLineImgRegionCap || t.status[i] == kRegionFinished ||
        (g_lineImgMethodsOff & kLineImgMainScanOff) != 0 || LineImg_WideEndsOf(&t.quads[i], &wide, square) == 0)
        return 0;
    return ReadInPlaceOf(run, i, wide, &t.quads[i], t.kinds[i], false);
}

int LineImg_DecodeNestedSpare(LINEIMG_RUN *run, i32 k) {
    const LINEIMG_NESTED_SPARES &spares = g_lineImgNestedSpares;
    LINEIMG_REGIONS &t = g_lineImgRegions;
    if (run == nullptr || k < 0 || k >= spares.count || k >= kLineImgNestedSpareCap ||
        (g_lineImgMethodsOff & kLineImgMainScanOff) != 0)
        return 0;
    const REGION_QUAD &spare = spares.quads[k];
    // The region that stayed in its place: the one holding the spare's centre whose centre
    // the spare holds.
    GEO_POINT centre{}, other{};
    LineImg_QuadCentre(&spare, &centre);
    i32 i = 0;
    for (; i < t.count && i < kLineImgRegionCap; ++i) {
        LineImg_QuadCentre(&t.quads[i], &other);
        if (Geo_PointInQuad(&centre, &t.quads[i]) != 0 && Geo_PointInQuad(&other, &spare) != 0) break;
    }
    if (i >= t.count || i >= kLineImgRegionCap || t.status[i] == kRegionFinished) return 0;
    g_lineImgState.nextRegion = i + 1;
    // A spare is read only where its lines lie whole in the frame: lines cut by the frame's
    // edge read a Code 39 symbol that does not fit as a shorter one.
    return ReadInPlaceOf(run, i, spare, &spare, spares.kinds[k], true);
}

}  // namespace vexo
