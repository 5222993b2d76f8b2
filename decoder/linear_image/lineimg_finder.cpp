#include "linear_image/lineimg_finder.h"

#include <algorithm>

#include "core/arena.h"
#include "core/pixel.h"
#include "linear_image/lineimg_bands.h"
#include "linear_image/lineimg_finder_scratch.h"
#include "linear_image/lineimg_grouping.h"
#include "linear_image/lineimg_segments.h"
#include "toolkit/geometry_points.h"
#include "toolkit/matrix.h"
#include "toolkit/profile.h"
#include "toolkit/sampling.h"

namespace vexo {

LINEIMG_FINDER g_finder;

namespace {

constexpr i32 kRows = 1;
constexpr i32 kColumns = 0;
constexpr i32 kPairCap = 256;
constexpr i32 kColumnEdgeCap = 128;
constexpr i32 kPairTolerance = 70;
constexpr i32 kPairMinRun = 4;
constexpr i32 kLineGap = 4;       // the two lines of a pair
constexpr i32 kMinSpan = 27;      // a pass needs more than this along its lines
constexpr i32 kMinDepth = 6;      // and more than this across them
constexpr i32 kMinEdges = 7;
constexpr i32 kWidenMinEdges = 3;  // a line with fewer tells no spacing
constexpr i32 kFilterBorder = 16;
constexpr i32 kFilterWindow = 8;
constexpr i32 kDefaultRatio = 106;
constexpr i32 kDefaultMinStep = 6;
constexpr i32 kCompanionMin = 8;
constexpr i32 kCompanionMax = 14;
// The dense row look (DenseRowLook): its step between pairs of lines, the longest segment
// that calls for it, how far beyond such segments it scans across and along the lines, and
// the quadrilaterals it keeps: lower than a region the reading scans whole (a low one is
// read for DataBar alone, lineimg_regions.cpp) and about as long as a stacked row of 50
// modules at up to 2 px with the margins left at its ends.
constexpr i32 kDenseStep = 6;
constexpr i32 kDenseRowMax = 24;
constexpr i32 kDenseMargin = 16;
constexpr i32 kDenseReach = 64;
constexpr f64 kDenseQuadHeight = 20;
constexpr f64 kDenseQuadLength = 160;
// The column pass's five arrays lie at the start of the finder's block, its tracer behind them.
constexpr i32 kColumnArrayBytes = kPairCap * static_cast<i32>(sizeof(i32));
static_assert(5 * kColumnArrayBytes == kTraceScratchColumns);
static_assert(kTraceScratchColumns + kTraceScratchBytes <= kTraceScratchRefit);
static_assert(kTraceScratchRefit + kTraceScratchBytes <= kFinderScratchBytes);

// The step to the next pair: long segments mean tall bars, so fewer pairs are needed.
i32 NextStep(i32 mean) { return mean >= 32 ? 16 : (mean >= 16 ? 8 : 4); }

i32 Round(f64 v) { return static_cast<i32>(v + 0.5); }

struct BOX {
    i32 left, right, top, bottom;
};

// The region as a box, kept 4 pixels inside the frame (the passes read past it unchecked).
BOX ClipBox(const REGION_QUAD *r) {
    const i32 w = Pix_GetImageWidth();
    const i32 h = Pix_GetImageHeight();
    BOX b{r->c[0].x, r->c[1].x, r->c[0].y, r->c[2].y};
    const auto clamp = [](i32 v, i32 lo, i32 hi) { return v < lo ? lo : (v > hi ? hi : v); };
    b.left = clamp(b.left, kLineGap, w - 1 - kLineGap);
    b.right = clamp(b.right, kLineGap, w - 1 - kLineGap);
    b.top = clamp(b.top, kLineGap, h - 1 - kLineGap);
    b.bottom = clamp(b.bottom, kLineGap, h - 1 - kLineGap);
    return b;
}

// What both passes start from: the clipped box, the span of their lines (0 when the box is
// too small for the pass) and the region's edge thresholds.
struct PASS_START {
    BOX b;
    i32 span;
    i32 ratio;
    i32 minStep;
    const u8 *image;
    i32 stride;
};

bool StartPass(const REGION_QUAD *region, bool columns, PASS_START *p) {
    p->b = ClipBox(region);
    const BOX &b = p->b;
    p->span = columns ? b.bottom - b.top + 1 : b.right - b.left + 1;
    const i32 depth = columns ? b.right - b.left : b.bottom - b.top;
    p->image = Pix_GetImagePointer();
    p->stride = Pix_GetImageWidth();
    if (p->span <= kMinSpan || depth <= kMinDepth || p->image == nullptr) return false;
    u32 ratio = kDefaultRatio;
    u32 minStep = kDefaultMinStep;
    Prof_EstimateQuadThresholds(region, &ratio, &minStep);
    p->ratio = static_cast<i32>(ratio);
    p->minStep = static_cast<i32>(minStep);
    return true;
}

int TracePair(EDGE_PAIRING *e, i32 lineStart, i32 scratch, i32 *meanOut, bool columns) {
    if (meanOut != nullptr) *meanOut = 0;
    Geo_MatchPositionRuns(e);
    if (e->matchCount < 2) return 0;
    if (g_segmentStore.count >= kSegmentCapacity) {
        g_finder.full = 1;
        return 0;
    }
    i32 mean = 0;
    const int r = columns ? LineImg_BuildColumnSegments(e, &g_segmentStore, &mean, lineStart, scratch)
                          : LineImg_BuildRowSegments(e, &g_segmentStore, &mean, lineStart, scratch);
    if (meanOut != nullptr) *meanOut = mean;
    return r;
}

// Appends above each long, low quadrilateral in the central box one of its size.
i32 AddCompanions(REGION_QUAD *out, i32 n, i32 capacity) {
    REGION_QUAD central;
    LineImg_CentralBox(&central);
    i32 total = n;
    for (i32 i = 0; i < n && total < capacity; ++i) {
        const REGION_QUAD &q = out[i];
        bool inside = true;
        for (const POINT_I32 &c : q.c) inside = inside && Geo_PointInQuad(&c, &central) != 0;
        if (!inside) continue;
        const i32 a = Round(Geo_Distance(q.c[0].x, q.c[0].y, q.c[1].x, q.c[1].y));
        const i32 h = Round(Geo_Distance(q.c[0].x, q.c[0].y, q.c[2].x, q.c[2].y));
        if (h <= 0) continue;
        const i32 ratio = static_cast<i32>(static_cast<f32>(a) / static_cast<f32>(h) + 0.5f);
        if (ratio < kCompanionMin || ratio > kCompanionMax) continue;
        REGION_QUAD c{};
        Geo_StepTowards(&q.c[0], &q.c[2], &c.c[0], -h);
        Geo_StepTowards(&q.c[1], &q.c[3], &c.c[1], -h);
        c.c[2] = q.c[0];
        c.c[3] = q.c[1];
        out[total++] = c;
    }
    return total;
}

// A pass that found no quadrilateral looks once more with short bands checked across their
// whole lines. Only then: in textured frames that check passes marks around stray lines too,
// whose quadrilaterals would come before a symbol's. Grouping flat segments turns their ends
// round, so they are turned back first.
// Whether the row pass's quadrilaterals came from the whole-line look.
bool g_rowsFromWholeLook = false;

i32 GroupWithWholeChecks(REGION_QUAD *out, i32 capacity, i32 orientation) {
    if (g_segmentStore.count <= 0) return 0;
    if (orientation == kColumns) {
        for (i32 i = 0; i < g_segmentStore.count && i < kSegmentCapacity; ++i) {
            LINE_SEGMENT &s = g_segmentStore.seg[i];
            const i32 x0 = s.x0, y0 = s.y0;
            s.x0 = s.x1;
            s.y0 = s.y1;
            s.x1 = x0;
            s.y1 = y0;
            for (i32 k = 0; k < 4; ++k) {
                const i16 t = s.endBox[k];
                s.endBox[k] = s.endBox[k + 4];
                s.endBox[k + 4] = t;
            }
        }
    }
    LineImg_SetWholeBandCheck(true);
    const i32 n = LineImg_GroupSegments(out, capacity, orientation);
    LineImg_SetWholeBandCheck(false);
    return n;
}

// A row line needs kMinEdges falling edges inside the region, whose box region selection
// makes in pixels: at large modules (UPC-E at 10.5 px on 752 x 480, 14 px on 1280 x 960) the
// box holds two or three characters, fewer edges than that. When no region of the frame gives
// a quadrilateral, the row pass runs once more (LineImg_FindQuadsWidened), and a line that
// shows a few edges spaced too far apart for the box to hold kMinEdges is scanned again,
// widened on both sides to hold kMinEdges + 1 of its spacings (within the frame).
bool g_widenRows = false;
// Set by the first row pass when some line of it would be widened: without one the widened
// pass scans the same lines to the same end, and the first pass found nothing there.
bool g_rowsWouldWiden = false;

// The widened span [*lo, *hi] of a line showing n edges; false when the line is not widened.
bool WidenedSpan(i32 stride, const BOX &b, const i32 *positions, i32 n, i32 span, i32 *lo, i32 *hi) {
    if (n < kWidenMinEdges || n >= kMinEdges) return false;
    const i32 spacing = (positions[n - 1] - positions[0]) / (16 * (n - 1));
    const i32 need = (kMinEdges + 1) * spacing;
    if (spacing <= 0 || need <= span) return false;
    const i32 extra = (need - span) / 2 + spacing;
    *lo = b.left - extra > kLineGap ? b.left - extra : kLineGap;
    const i32 last = stride - 1 - kLineGap;
    *hi = b.right + extra < last ? b.right + extra : last;
    return *hi - *lo + 1 > span;
}

void WidenRowLine(const u8 *row, i32 stride, const BOX &b, i32 ratio, i32 minStep, i32 *positions, i32 *count,
                  i32 *left, i32 *span) {
    i32 lo = 0;
    i32 hi = 0;
    if (!WidenedSpan(stride, b, positions, *count, *span, &lo, &hi)) return;
    *left = lo;
    *span = hi - lo + 1;
    *count = Prof_FindFallingEdges(row + lo, *span, ratio, minStep, positions, kPairCap);
}

}  // namespace

void LineImg_CentralBox(REGION_QUAD *box) {
    const i32 w = Pix_GetImageWidth();
    const i32 h = Pix_GetImageHeight();
    const i32 dx = static_cast<i32>(0.4 * w);
    const i32 dy = static_cast<i32>(0.4 * h);
    box->c[0] = {w / 2 - dx, h / 2 - dy};
    box->c[1] = {w / 2 + dx, h / 2 - dy};
    box->c[2] = {w / 2 - dx, h / 2 + dy};
    box->c[3] = {w / 2 + dx, h / 2 + dy};
}

int LineImg_TraceRowPair(EDGE_PAIRING *pairing, i32 lineStart, i32 scratch, i32 *meanOut) {
    return TracePair(pairing, lineStart, scratch, meanOut, false);
}

int LineImg_TraceColumnPair(EDGE_PAIRING *pairing, i32 lineStart, i32 scratch, i32 *meanOut) {
    return TracePair(pairing, lineStart, scratch, meanOut, true);
}

void LineImg_FilterSegments(i32 orientation, i32) {
    const u8 *image = Pix_GetImagePointer();
    const i32 w = Pix_GetImageWidth();
    const i32 h = Pix_GetImageHeight();
    SEGMENT_STORE &s = g_segmentStore;
    if (s.count > kSegmentCapacity) s.count = kSegmentCapacity;
    i32 guard = 2 * kSegmentCapacity + 2;
    for (i32 i = 0; i < s.count && guard-- > 0;) {
        const LINE_SEGMENT &g = s.seg[i];
        bool keep = g.midX >= kFilterBorder && g.midX < w - kFilterBorder && g.midY >= kFilterBorder &&
                    g.midY < h - kFilterBorder && image != nullptr;
        if (keep) {
            i32 edges[kFilterWindow];
            // The midpoint is at least 16 pixels inside, so the 8 pixels around it are too.
            const i32 n = orientation == kRows
                              ? Prof_FindFallingEdges(image + static_cast<i64>(g.midY) * w + g.midX - kFilterWindow / 2,
                                                      kFilterWindow, kDefaultRatio, kDefaultMinStep, edges, kFilterWindow)
                              : Prof_FindColumnFallingEdges(image + static_cast<i64>(g.midY - kFilterWindow / 2) * w + g.midX,
                                                            kFilterWindow, kDefaultRatio, kDefaultMinStep, edges,
                                                            kFilterWindow);
            keep = n > 0;
        }
        if (keep) {
            ++i;
            continue;
        }
        s.seg[i] = s.seg[s.count - 1];
        --s.count;
    }
}

namespace {

// The pairs of lines of the row pass; dense: every kDenseStep pixels, whatever a line shows.
void ScanRows(const PASS_START &p, i32 *const *arrays, bool dense) {
    const BOX &b = p.b;
    const u8 *image = p.image;
    const i32 stride = p.stride;
    i32 *posA = arrays[0];
    i32 *posB = arrays[1];
    const i32 r = p.ratio;
    const i32 m = p.minStep;
    const bool widen = g_widenRows;
    bool wouldWiden = false;
    // The last line B's edges, kept for a pair that starts on it (a step of kLineGap).
    i32 heldRow = -1, heldLeft = 0, heldSpan = 0, heldCount = 0;
    for (i32 y = b.top + kLineGap; y < b.bottom;) {
        i32 left = b.left;
        i32 span = p.span;
        i32 na = 0;
        if (y == heldRow && left == heldLeft && span == heldSpan) {
            std::swap(posA, posB);
            na = heldCount;
        } else {
            na = Prof_FindFallingEdges(image + static_cast<i64>(y) * stride + left, span, r, m, posA, kPairCap);
        }
        heldRow = -1;
        if (widen) {
            WidenRowLine(image + static_cast<i64>(y) * stride, stride, b, r, m, posA, &na, &left, &span);
        } else if (na >= kWidenMinEdges && na < kMinEdges && !wouldWiden) {
            i32 lo = 0;
            i32 hi = 0;
            wouldWiden = WidenedSpan(stride, b, posA, na, span, &lo, &hi);
        }
        const i32 nb = na < kMinEdges ? 0
                                      : Prof_FindFallingEdges(image + static_cast<i64>(y + kLineGap) * stride + left,
                                                              span, r, m, posB, kPairCap);
        if (na >= kMinEdges) {
            heldRow = y + kLineGap;
            heldLeft = left;
            heldSpan = span;
            heldCount = nb;
        }
        if (nb < kMinEdges) {
            y += dense ? kDenseStep : 16;
            continue;
        }
        EDGE_PAIRING e{kPairTolerance, kPairCap, kPairMinRun, na, nb, posA, posB, arrays[2], 0,
                       arrays[3], arrays[4], 0, y, y + kLineGap};
        i32 mean = 0;
        LineImg_TraceRowPair(&e, left, kTraceScratchRows, &mean);
        y += dense ? kDenseStep : NextStep(mean);
        if (g_finder.full != 0) break;
    }
    g_rowsWouldWiden = wouldWiden;
}

// The box of the short segments (a stacked row's bars, up to kDenseRowMax long) the row pass
// traced: false when there are fewer than two.
bool ShortSegmentBox(BOX *box) {
    i32 n = 0;
    for (i32 i = 0; i < g_segmentStore.count && i < kSegmentCapacity; ++i) {
        const LINE_SEGMENT &s = g_segmentStore.seg[i];
        if (s.length > kDenseRowMax) continue;
        box->left = n == 0 || s.box[0] < box->left ? s.box[0] : box->left;
        box->right = n == 0 || s.box[1] > box->right ? s.box[1] : box->right;
        box->top = n == 0 || s.box[2] < box->top ? s.box[2] : box->top;
        box->bottom = n == 0 || s.box[3] > box->bottom ? s.box[3] : box->bottom;
        ++n;
    }
    return n >= 2;
}

// The row scan's five pair arrays, freed on every way out.
struct ROW_ARRAYS {
    void *blocks[5];
    i32 *arrays[5];
    bool ok;
    ROW_ARRAYS() {
        for (void *&q : blocks) q = Mem_Alloc(kPairCap * static_cast<i32>(sizeof(i32)));
        ok = Mem_AllNonNull(blocks, 5) != 0;
        for (i32 k = 0; k < 5; ++k) arrays[k] = static_cast<i32 *>(blocks[k]);
    }
    ~ROW_ARRAYS() { Mem_FreeList(blocks, 5); }
    ROW_ARRAYS(const ROW_ARRAYS &) = delete;
    ROW_ARRAYS &operator=(const ROW_ARRAYS &) = delete;
};

// Where the row pass's whole-line look found nothing but traced short segments: their box.
struct DENSE_ROWS {
    bool wanted;
    BOX box;
};
DENSE_ROWS g_denseRows{};

// A dense look at a region in which neither pass found a quadrilateral but the row pass
// traced short segments: the rows of a DataBar Stacked symbol at 1.5-2 px a module (7.5-14
// px) lie between the usual pairs of lines (16 px apart where a line shows few edges), and
// the one pair that crosses them traces too few bars to group. Pairs every kDenseStep
// pixels around the short segments only, and only quadrilaterals as low and short as such a
// row are kept (read for DataBar alone by the main lines). Anything more cost failed frames,
// and beside a symbol that the column pass found (GS1-128, UPC-E turned) it cost their reads.
i32 DenseRowLook(const REGION_QUAD *region, REGION_QUAD *out, i32 capacity) {
    PASS_START p;
    if (!StartPass(region, false, &p)) return 0;
    const BOX &near = g_denseRows.box;
    BOX &d = p.b;
    d.left = std::max(d.left, near.left - kDenseReach);
    d.right = std::min(d.right, near.right + kDenseReach);
    d.top = std::max(d.top, near.top - kDenseMargin);
    d.bottom = std::min(d.bottom, near.bottom + kDenseMargin);
    p.span = d.right - d.left + 1;
    if (p.span <= kMinSpan || d.bottom - d.top <= kMinDepth) return 0;
    ROW_ARRAYS rows;
    if (!rows.ok) return 0;
    i32 **arrays = rows.arrays;
    g_finder.full = 0;
    g_segmentStore.count = 0;
    ScanRows(p, arrays, true);
    LineImg_FilterSegments(kRows, kTraceScratchRows);
    const i32 found = GroupWithWholeChecks(out, capacity, kRows);
    i32 kept = 0;
    for (i32 k = 0; k < found; ++k) {
        const REGION_QUAD &q = out[k];
        if (Geo_Distance(q.c[0].x, q.c[0].y, q.c[2].x, q.c[2].y) < kDenseQuadHeight &&
            Geo_Distance(q.c[0].x, q.c[0].y, q.c[1].x, q.c[1].y) <= kDenseQuadLength)
            out[kept++] = q;
    }
    return kept;
}

}  // namespace

i32 LineImg_RowPass(const REGION_QUAD *region, REGION_QUAD *out, i32 capacity) {
    if (region == nullptr || out == nullptr || capacity <= 0) return 0;
    PASS_START p;
    if (!StartPass(region, false, &p)) return 0;
    ROW_ARRAYS rows;
    if (!rows.ok) return 0;
    i32 **arrays = rows.arrays;
    ScanRows(p, arrays, false);
    LineImg_FilterSegments(kRows, kTraceScratchRows);
    i32 n = 0;
    if (g_finder.count < kFinderQuadCap) {
        n = LineImg_GroupSegments(out, capacity, kRows);
        g_rowsFromWholeLook = n == 0;
        if (n == 0) {
            g_denseRows.wanted = ShortSegmentBox(&g_denseRows.box);
            n = GroupWithWholeChecks(out, capacity, kRows);
        }
        if (n > 0 && n < capacity) n = AddCompanions(out, n, capacity);
    }
    return n;
}

i32 LineImg_ColumnPass(const REGION_QUAD *region, REGION_QUAD *out, i32 capacity) {
    if (region == nullptr || out == nullptr || capacity <= 0) return 0;
    PASS_START p;
    if (!StartPass(region, true, &p)) return 0;
    u8 *block = LineImg_FinderScratch(0, 5 * kColumnArrayBytes);
    if (block == nullptr) return 0;
    const BOX &b = p.b;
    const i32 height = p.span;
    const u8 *image = p.image;
    const i32 stride = p.stride;
    i32 *arrays[5];
    for (i32 k = 0; k < 5; ++k) arrays[k] = reinterpret_cast<i32 *>(block + k * kColumnArrayBytes);
    const i32 r = p.ratio;
    const i32 m = p.minStep;
    // As the row pass: the last line B's edges serve a pair that starts on it.
    i32 *posA = arrays[0];
    i32 *posB = arrays[1];
    i32 heldColumn = -1, heldCount = 0;
    for (i32 x = b.left + kLineGap; x < b.right;) {
        const u8 *first = image + static_cast<i64>(b.top) * stride;
        i32 na = 0;
        if (x == heldColumn) {
            std::swap(posA, posB);
            na = heldCount;
        } else {
            na = Prof_FindColumnFallingEdges(first + x, height, r, m, posA, kColumnEdgeCap);
        }
        heldColumn = -1;
        const i32 nb =
            na < kMinEdges ? 0 : Prof_FindColumnFallingEdges(first + x + kLineGap, height, r, m, posB, kColumnEdgeCap);
        if (na >= kMinEdges) {
            heldColumn = x + kLineGap;
            heldCount = nb;
        }
        if (nb < kMinEdges) {
            x += 16;
            continue;
        }
        EDGE_PAIRING e{kPairTolerance, kPairCap, kPairMinRun, na, nb, posA, posB, arrays[2], 0,
                       arrays[3], arrays[4], 0, x, x + kLineGap};
        i32 mean = 0;
        LineImg_TraceColumnPair(&e, b.top, kTraceScratchColumns, &mean);
        x += NextStep(mean);
        if (g_finder.full != 0) break;
    }
    LineImg_FilterSegments(kColumns, kTraceScratchColumns);
    if (g_finder.count >= kFinderQuadCap) return 0;
    const i32 n = LineImg_GroupSegments(out, capacity, kColumns);
    return n != 0 ? n : GroupWithWholeChecks(out, capacity, kColumns);
}

i32 LineImg_RowPassAlone(const REGION_QUAD *region, REGION_QUAD *out, i32 capacity) {
    g_finder.full = 0;
    g_segmentStore.count = 0;
    return LineImg_RowPass(region, out, capacity);
}

i32 LineImg_ColumnPassAlone(const REGION_QUAD *region, REGION_QUAD *out, i32 capacity) {
    g_finder.full = 0;
    g_segmentStore.count = 0;
    return LineImg_ColumnPass(region, out, capacity);
}

namespace {

// The last LineImg_FindQuads's row pass found no quadrilateral and would widen no line.
bool g_widenedPassSame = false;

// A finder run starts from an empty store.
void ResetFinder() {
    g_finder.count = 0;
    g_finder.full = 0;
    g_segmentStore.count = 0;
}

// The passes' quadrilaterals stand: extended along their sides and split where they hold two.
i32 FinishQuads() {
    LineImg_ExtendQuadSides(g_finder.quads, g_finder.kinds, g_finder.count);
    g_finder.count = static_cast<i16>(LineImg_SplitQuads(g_finder.quads, g_finder.kinds, g_finder.count));
    return g_finder.count;
}

}  // namespace

i32 LineImg_FindQuads(const REGION_QUAD *region) {
    ResetFinder();
    if (region == nullptr) return 0;
    g_rowsFromWholeLook = false;
    g_denseRows.wanted = false;
    g_rowsWouldWiden = false;
    i32 r = LineImg_RowPass(region, g_finder.quads, kFinderQuadCap);
    g_widenedPassSame = r == 0 && !g_rowsWouldWiden;
    const bool rowsFromWholeLook = g_rowsFromWholeLook;
    for (i32 k = 0; k < r; ++k) g_finder.kinds[k] = kQuadUpright;
    g_finder.count = static_cast<i16>(r);
    g_finder.full = 0;
    g_segmentStore.count = 0;
    const i32 c = r < kFinderQuadCap ? LineImg_ColumnPass(region, g_finder.quads + r, kFinderQuadCap - r) : 0;
    for (i32 k = r; k < r + c; ++k) g_finder.kinds[k] = kQuadFlat;
    if (r == 0 && c == 0 && g_denseRows.wanted) {
        r = DenseRowLook(region, g_finder.quads, kFinderQuadCap);
        for (i32 k = 0; k < r; ++k) g_finder.kinds[k] = kQuadUpright;
    }
    g_finder.count = static_cast<i16>(r + c);
    // Quadrilaterals of the row pass's whole-line look (short bands, stacked rows) come after
    // the column pass's: marks beside a turned symbol's bars would otherwise come before it.
    if (rowsFromWholeLook && r > 0 && c > 0) {
        std::rotate(g_finder.quads, g_finder.quads + r, g_finder.quads + r + c);
        std::rotate(g_finder.kinds, g_finder.kinds + r, g_finder.kinds + r + c);
    }
    return FinishQuads();
}

bool LineImg_WidenedPassRepeats() { return g_widenedPassSame; }

i32 LineImg_FindQuadsWidened(const REGION_QUAD *region) {
    ResetFinder();
    if (region == nullptr) return 0;
    g_widenRows = true;
    const i32 r = LineImg_RowPass(region, g_finder.quads, kFinderQuadCap);
    g_widenRows = false;
    for (i32 k = 0; k < r; ++k) g_finder.kinds[k] = kQuadUpright;
    g_finder.count = static_cast<i16>(r);
    return FinishQuads();
}

i32 LineImg_GetQuads(REGION_QUAD *quads, u8 *kinds, i32 capacity) {
    i32 n = g_finder.count < capacity ? g_finder.count : capacity;
    if (n < 0 || quads == nullptr || kinds == nullptr) return 0;
    for (i32 k = 0; k < n; ++k) {
        quads[k] = g_finder.quads[k];
        kinds[k] = g_finder.kinds[k];
    }
    return n;
}

}  // namespace vexo
