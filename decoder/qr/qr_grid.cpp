/*
 * Samples a located QR symbol into a module matrix, using a grid of alignment nodes that tie
 * module coordinates to quarter-pixel image positions. QR_InitAlignGrid seeds the grid from the
 * finders, and QR_ReorientByAlignment turns it when an alignment node was found where a finder
 * would belong. QR_FitGlobalTransform tries one perspective for the whole symbol;
 * QR_CompleteAlignGrid comes after it, predicting missing nodes only while globalValid is not 1.
 * QR_SampleModules follows the same flag, to one transform or a fit per cell. All share
 * g_qrGeomWork and g_qrSymbol, which QR_SaveGeometry and QR_RestoreGeometry copy out and back.
 */
#include "qr/qr_grid.h"

#include "core/pixel.h"
#include "core/state.h"
#include "qr/qr_symbol_stages.h"
#include "qr/qr_tables.h"
#include "toolkit/geometry_numeric.h"
#include "toolkit/quad.h"

namespace vexo {

// 0 starts each fit with reset mode 1, any other value with kPerspectiveResetCentred. The pair
// fits and QR_FitGlobalTransform both read it at call time, so a change affects the next fit of
// either kind.
i32 g_qrExactFits = 0;

int QR_FitPerspectivePairs(const GEO_POINT *from, const GEO_POINT *to, i32 count, i32 scale, PERSPECTIVE *out) {
    return Geo_FitPerspectivePairs(from, to, count, scale, out, g_qrExactFits == 0 ? 1 : kPerspectiveResetCentred);
}

namespace {

// Completion rounds: each round settles at least one missing node, so 49 suffice.
constexpr i32 kCompleteRounds = kQrMaxGridNodes;
// Pairs handed to the fitter per call in QR_FitGlobalTransform. The same buffers first take the
// finder pairs, up to 3 x 5 = 15, so this cannot go below 15.
constexpr i32 kGlobalBatch = 40;
// Below this many pixels a module the measured node positions are noisier than a fit.
constexpr f64 kRefitAllBelow = 2.3;
// Above this many pixels a module the piecewise sampler takes the 4-pixel mean.
constexpr f32 kMeanSamplerAbove = 8.0f;

// The upper bound keeps n * n inside the fixed kQrMaxGridNodes arrays; the lower one keeps the
// four corner nodes distinct.
bool AlignCountOk(i32 n) { return n >= 2 && n <= kQrMaxAlignCount; }

i32 MinI(i32 a, i32 b) { return a < b ? a : b; }
i32 MaxI(i32 a, i32 b) { return a > b ? a : b; }

// Rewrites every node's module coordinates and grid indices from the alignment table.
void LayOutNodes(QR_GRID_NODE *grid, i32 n, const u8 *pos) {
    // Nodes are stored row by row, so node (c, r) is grid[r * n + c]. One table serves both axes.
    // Image position and found flag stay as they are, which lets TurnGrid call this after moving
    // them.
    for (i32 r = 0; r < n; ++r) {
        for (i32 c = 0; c < n; ++c) {
            QR_GRID_NODE &node = grid[r * n + c];
            node.moduleX = pos[c];
            node.moduleY = pos[r];
            node.gridCol = c;
            node.gridRow = r;
        }
    }
}

void SeedNode(QR_GRID_NODE *node, i32 slot, i32 point) {
    node->imageX = g_qrGeomWork.imagePoints[slot][point].x;
    node->imageY = g_qrGeomWork.imagePoints[slot][point].y;
    node->found = 1;
}

// One perspective fit over a list of pairs, scale 2^20, solved at once.
bool FitPairs(const GEO_POINT *from, const GEO_POINT *to, i32 count, PERSPECTIVE *out) {
    // from holds module coordinates and to holds quarter-pixel image points, so the resulting
    // transform maps module to image.
    return QR_FitPerspectivePairs(from, to, count, kQrPerspectiveScale, out) == 1;
}

// X = (c0 u + c1 v + c2 + den / 2) / den and likewise Y, divisions truncating; 0 when den is
// 0. False when a value leaves the 32-bit range.
bool PredictNode(const PERSPECTIVE &t, i32 u, i32 v, i32 *x, i32 *y) {
    // Collects overflow from every checked step, so one test after a group of operations is
    // enough.
    bool ok = true;
    const i64 *c = t.c;
    const i64 den = Chk_Add(Chk_Add(Chk_Mul(c[6], u, &ok), Chk_Mul(c[7], v, &ok), &ok), c[8], &ok);
    const i64 nx = Chk_Add(Chk_Mul(c[0], u, &ok), Chk_Mul(c[1], v, &ok), &ok);
    const i64 ny = Chk_Add(Chk_Mul(c[3], u, &ok), Chk_Mul(c[4], v, &ok), &ok);
    if (!ok) return false;
    // A zero denominator counts as success with position (0, 0), so the caller still marks the
    // node as found.
    if (den == 0) {
        *x = 0;
        *y = 0;
        return true;
    }
    // Half the denominator turns truncation into rounding for positive results: 57 / 10 becomes
    // (57 + 5) / 10 = 6. With both signs flipped, h is negative too and -62 / -10 is again 6. A
    // negative result is pulled towards zero instead: (-57 + 5) / 10 = -5.
    const i64 h = den / 2;
    const i64 px = Chk_Div(Chk_Add(Chk_Add(nx, c[2], &ok), h, &ok), den, &ok);
    const i64 py = Chk_Div(Chk_Add(Chk_Add(ny, c[5], &ok), h, &ok), den, &ok);
    if (!ok || !Num_FitsI32(px) || !Num_FitsI32(py)) return false;
    *x = static_cast<i32>(px);
    *y = static_cast<i32>(py);
    return true;
}

// Grid indices of the missing nodes per quadrant: 0 top left, 1 top right, 2 bottom left, 3 bottom
// right. Bit 0 thus means right and bit 1 bottom, which QuadrantWindow relies on.
struct Quadrants {
    i32 nodes[4][kQrMaxGridNodes];
    i32 count[4];
};

// Missing nodes by quadrant; a node may sit in several.
void CollectMissing(const QR_GRID_NODE *grid, i32 n, Quadrants *q) {
    // First column and row of the right and bottom quadrants. For n = 7 it is 3, so column 3
    // belongs to both left and right; for n = 5 it is 1, so columns 1 to 3 are shared; for n of 4
    // or less it is 0 and every missing node lands in all four quadrants.
    const i32 s = MinI(MaxI(n - 4, 0), 4);
    for (i32 k = 0; k < 4; ++k) q->count[k] = 0;
    for (i32 i = 0; i < n * n; ++i) {
        if (grid[i].found != 0) continue;
        const i32 r = i / n;
        const i32 c = i % n;
        const bool left = c <= 3, top = r <= 3, right = c >= s, bottom = r >= s;
        if (left && top) q->nodes[0][q->count[0]++] = i;
        if (right && top) q->nodes[1][q->count[1]++] = i;
        if (left && bottom) q->nodes[2][q->count[2]++] = i;
        if (right && bottom) q->nodes[3][q->count[3]++] = i;
    }
}

// The non-empty quadrant with the fewest missing nodes (lower number on ties), or -1.
i32 ChooseQuadrant(const Quadrants &q) {
    i32 best = -1;
    for (i32 k = 0; k < 4; ++k) {
        if (q.count[k] == 0) continue;
        // Filling the quadrant with the fewest gaps first lets its predicted nodes count as known
        // ones when the fuller quadrants are fitted in later rounds.
        if (best < 0 || q.count[k] < q.count[best]) best = k;
    }
    return best;
}

struct Window {
    i32 col0, col1, row0, row1;
};

// The block of size x size nodes at the quadrant's grid corner, clipped to the grid.
Window QuadrantWindow(i32 quadrant, i32 size, i32 n) {
    // For n = 7 and size 4, quadrant 1 covers columns 3 to 6 and rows 0 to 3, the same nodes
    // CollectMissing assigns to it. A grid smaller than size is covered whole.
    Window w{};
    w.col0 = (quadrant & 1) != 0 ? MaxI(n - size, 0) : 0;
    w.col1 = (quadrant & 1) != 0 ? n - 1 : MinI(size, n) - 1;
    w.row0 = (quadrant & 2) != 0 ? MaxI(n - size, 0) : 0;
    w.row1 = (quadrant & 2) != 0 ? n - 1 : MinI(size, n) - 1;
    return w;
}

// Fits the window's known nodes and predicts the missing nodes of the quadrant (or every
// node of the window when modules are small). False on too few nodes or a failed fit.
bool FillQuadrant(QR_GRID_NODE *grid, i32 n, const Quadrants &q, i32 quadrant) {
    // With 8 nodes missing, a 4 x 4 block has only 8 known ones left, so the window grows to 5 x 5
    // to bring in more. For n = 7 and quadrant 3 that moves the first column from 3 to 2. Grids of
    // 4 x 4 or less are clipped and gain nothing.
    const Window w = QuadrantWindow(quadrant, q.count[quadrant] == 8 ? 5 : 4, n);
    GEO_POINT from[kQrMaxGridNodes];
    GEO_POINT to[kQrMaxGridNodes];
    i32 pairs = 0;
    for (i32 r = w.row0; r <= w.row1; ++r) {
        for (i32 c = w.col0; c <= w.col1; ++c) {
            const QR_GRID_NODE &node = grid[r * n + c];
            if (node.found == 0) continue;
            from[pairs] = {node.moduleX, node.moduleY};
            to[pairs] = {node.imageX, node.imageY};
            ++pairs;
        }
    }
    PERSPECTIVE t{};
    // Four pairs already determine a perspective, so five leave at least one to spare. A 2 x 2
    // grid has four nodes in all and therefore stops here whenever one is missing.
    if (pairs < 5 || !FitPairs(from, to, pairs, &t)) return false;
    // Sets found as soon as a position is predicted, so the node becomes fit input in later
    // rounds. If a later node fails, the ones already predicted keep their new positions.
    auto predict = [&](QR_GRID_NODE &node) {
        if (!PredictNode(t, node.moduleX, node.moduleY, &node.imageX, &node.imageY)) return false;
        node.found = 1;
        return true;
    };
    // Here measured nodes in the window are overwritten as well. The fit was solved beforehand, so
    // the overwriting cannot feed back into it within this round.
    if (g_qrGeomWork.pairModuleSize < kRefitAllBelow) {
        for (i32 r = w.row0; r <= w.row1; ++r) {
            for (i32 c = w.col0; c <= w.col1; ++c) {
                if (!predict(grid[r * n + c])) return false;
            }
        }
        return true;
    }
    for (i32 k = 0; k < q.count[quadrant]; ++k) {
        if (!predict(grid[q.nodes[quadrant][k]])) return false;
    }
    return true;
}


// Finder k's four corner image points rotated so that new point j is old point (j + 2) mod 4.
void RotateCornerPoints(GEO_POINT points[5]) {
    // The copy is needed because the points are rewritten in place. Entry 4, the centre, is the
    // same under any rotation and stays put.
    const GEO_POINT old[4] = {points[0], points[1], points[2], points[3]};
    for (i32 j = 0; j < 4; ++j) points[j] = old[(j + 2) % 4];
}

void SetModulePoints(i32 slot, const GEO_POINT (&pts)[5]) {
    for (i32 k = 0; k < 5; ++k) g_qrGeomWork.modulePoints[slot][k] = pts[k];
}

// Top-left in slot 0 and top-right in slot 2, module points as symbol indices.
void SetTopPairModulePoints(i32 d) {
    // Corners run from the symbol's top left through top right and bottom right to bottom left,
    // then the centre. For d = 25, slot 2 gets (18, 0), (24, 0), (24, 6), (18, 6) and (21, 3).
    // Image points must be stored in the same order, since the fits pair them by index.
    SetModulePoints(0, {{0, 0}, {6, 0}, {6, 6}, {0, 6}, {3, 3}});
    SetModulePoints(2, {{d - 7, 0}, {d - 1, 0}, {d - 1, 6}, {d - 7, 6}, {d - 4, 3}});
}

// Turns the grid: node (c, r) moves to turn(c, r); then the table coordinates are rewritten.
template <typename Turn>
void TurnGrid(QR_GRID_NODE *grid, i32 n, Turn turn) {
    QR_GRID_NODE old[kQrMaxGridNodes];
    // Source and target are the same array, so reading from a copy keeps a node from being
    // overwritten before it has moved. turn must map the grid onto itself one to one, or some
    // nodes would keep stale values.
    for (i32 i = 0; i < n * n; ++i) old[i] = grid[i];
    for (i32 r = 0; r < n; ++r) {
        for (i32 c = 0; c < n; ++c) {
            i32 nc = 0, nr = 0;
            turn(c, r, &nc, &nr);
            QR_GRID_NODE &dst = grid[nr * n + nc];
            const QR_GRID_NODE &src = old[r * n + c];
            dst.imageX = src.imageX;
            dst.imageY = src.imageY;
            dst.nearestFinder = src.nearestFinder;
            dst.found = src.found;
        }
    }
    // Module coordinates belong to the place in the grid and not to the moved node, so they are
    // laid out afresh. The table is indexed from 0, hence version - 1.
    LayOutNodes(grid, n, QR_GetAlignmentCoords(g_qrSymbol.version - 1));
}

// Exchanges finder summaries and image points but leaves the module points, which describe the
// slot's place in the symbol.
void SwapSlots(i32 a, i32 b) {
    const QR_FINDER_SUMMARY s = g_qrGeomWork.finder[a];
    g_qrGeomWork.finder[a] = g_qrGeomWork.finder[b];
    g_qrGeomWork.finder[b] = s;
    for (i32 k = 0; k < 5; ++k) {
        const GEO_POINT p = g_qrGeomWork.imagePoints[a][k];
        g_qrGeomWork.imagePoints[a][k] = g_qrGeomWork.imagePoints[b][k];
        g_qrGeomWork.imagePoints[b][k] = p;
    }
}

// The region-of-interest test of the symbol's centre, when that option is on.
bool CentreAccepted(const REGION_QUAD &quad) {
    if (g_state.extraGeometryStep != 1) return true;
    return Geo_InRoi(&quad, nullptr, 1) == 1;
}

// The transform with its numerators times 4: module indices to 1/16 pixel.
bool ScaleToSixteenths(const PERSPECTIVE &t, PERSPECTIVE *out) {
    bool ok = true;
    *out = t;
    // Only the numerators change; c[6] to c[8] form the shared denominator. A position of 401
    // quarter pixels thus becomes 1604 sixteenths.
    for (i32 k = 0; k < 6; ++k) out->c[k] = Chk_Mul(t.c[k], 4, &ok);
    return ok;
}

// Column and row bounds are inclusive. The checks keep the rectangle inside the d x d matrix, and
// the offset and step place module (c, r) at matrix[r * d + c], so separate rectangles can fill
// one matrix.
bool WalkModules(const PERSPECTIVE &t16, i32 col0, i32 row0, i32 col1, i32 row1, i32 d, u8 *matrix,
                 SampleManyFn sampler) {
    if (sampler == nullptr) return false;
    if (col0 < 0 || row0 < 0 || col1 >= d || row1 >= d || col0 > col1 || row0 > row1) return false;
    GRID_WALK walk{};
    walk.transform = t16;
    walk.firstColumn = col0;
    walk.firstRow = row0;
    walk.lastColumn = col1;
    walk.lastRow = row1;
    walk.outStep = d;
    walk.outOffset = col0 + d * row0;
    walk.outBase = matrix;
    walk.param = 128;
    walk.rowCallback = sampler;
    return Geo_MapGridRows(&walk) == 1;
}

// Fits cell (c, r) of the grid, with the finder pairs of the corner cells, and samples its
// module rectangle.
bool SampleCell(const QR_GRID_NODE *grid, i32 n, i32 d, i32 c, i32 r, u8 *matrix) {
    GEO_POINT from[9];
    GEO_POINT to[9];
    i32 pairs = 0;
    i32 slot = -1;
    // Corner cells that border a finder. With n of at least 3, as SamplePiecewise demands, the
    // three tests pick different cells; the bottom right cell has no finder.
    if (c == 0 && r == 0) slot = 0;
    if (c == n - 2 && r == 0) slot = 2;
    if (c == 0 && r == n - 2) slot = 1;
    // Five finder pairs plus four nodes fill the arrays of 9. Without a finder the fit rests on
    // the four nodes alone, the least a perspective needs.
    if (slot >= 0 && g_qrGeomWork.finder[slot].size > 0) {
        for (i32 k = 0; k < 5; ++k) {
            from[pairs] = g_qrGeomWork.modulePoints[slot][k];
            to[pairs] = g_qrGeomWork.imagePoints[slot][k];
            ++pairs;
        }
    }
    const QR_GRID_NODE *corner[4] = {&grid[r * n + c], &grid[r * n + c + 1], &grid[(r + 1) * n + c],
                                     &grid[(r + 1) * n + c + 1]};
    for (const QR_GRID_NODE *node : corner) {
        from[pairs] = {node->moduleX, node->moduleY};
        to[pairs] = {node->imageX, node->imageY};
        ++pairs;
    }
    PERSPECTIVE t{};
    PERSPECTIVE t16{};
    if (!FitPairs(from, to, pairs, &t) || !ScaleToSixteenths(t, &t16)) return false;
    // Outer cells reach past their nodes to the symbol's edge. In version 7 (d = 45, nodes at 6,
    // 22 and 38) the two cells of a row cover columns 0 to 22 and 22 to 44. The shared column is
    // sampled twice and the later cell's values stay.
    const i32 col0 = c == 0 ? 0 : corner[0]->moduleX;
    const i32 col1 = c == n - 2 ? d - 1 : corner[3]->moduleX;
    const i32 row0 = r == 0 ? 0 : corner[0]->moduleY;
    const i32 row1 = r == n - 2 ? d - 1 : corner[3]->moduleY;
    const SampleManyFn sampler =
        g_qrSymbol.moduleSize > kMeanSamplerAbove ? g_frame.sampleMean4Many : g_frame.sampleBilinearMany;
    return WalkModules(t16, col0, row0, col1, row1, d, matrix, sampler);
}

i32 SamplePiecewise(const QR_GRID_NODE *grid, u8 *matrix, i32 d) {
    const i32 n = g_qrSymbol.alignmentCount;
    // The found flags are not looked at below, so the grid must be complete: call this only after
    // QR_CompleteAlignGrid returned 1.
    if (grid == nullptr || n < 3 || n > kQrMaxAlignCount) return 0;
    const i32 cornerNodes[4] = {0, n - 1, (n - 1) * n, n * n - 1};
    REGION_QUAD quad{};
    // Quarter pixels to whole pixels, so 403 becomes 100. These are the outermost alignment nodes,
    // which lie some modules inside the symbol's edge.
    for (i32 k = 0; k < 4; ++k) quad.c[k] = {grid[cornerNodes[k]].imageX >> 2, grid[cornerNodes[k]].imageY >> 2};
    if (!CentreAccepted(quad)) return 0;
    g_qrResult.corners = quad;
    for (i32 r = 0; r <= n - 2; ++r) {
        for (i32 c = 0; c <= n - 2; ++c) {
            // A failing cell ends the walk with the matrix partly written, so its contents count
            // only when 1 is returned.
            if (!SampleCell(grid, n, d, c, r, matrix)) return 0;
        }
    }
    return 1;
}

// X16 = 4 (c0 u + c1 v + c2) / (c6 u + c7 v + c8), truncating; 0 for a zero denominator.
GEO_POINT MapCorner(const PERSPECTIVE &t, i32 u, i32 v) {
    bool ok = true;
    const i64 *c = t.c;
    const i64 den = Chk_Add(Chk_Add(Chk_Mul(c[6], u, &ok), Chk_Mul(c[7], v, &ok), &ok), c[8], &ok);
    const i64 nx = Chk_Add(Chk_Add(Chk_Mul(c[0], u, &ok), Chk_Mul(c[1], v, &ok), &ok), c[2], &ok);
    const i64 ny = Chk_Add(Chk_Add(Chk_Mul(c[3], u, &ok), Chk_Mul(c[4], v, &ok), &ok), c[5], &ok);
    // Overflow and a zero denominator both yield pixel (0, 0), and the caller gets no separate
    // signal.
    if (!ok || den == 0) return {0, 0};
    // Multiplying before dividing keeps two more bits of the quotient. With nx = 403 and den = 4,
    // x is 403 sixteenths, and the shift gives pixel 25.
    const i64 x = Chk_Div(Chk_Mul(nx, 4, &ok), den, &ok);
    const i64 y = Chk_Div(Chk_Mul(ny, 4, &ok), den, &ok);
    if (!ok) return {0, 0};
    return {Num_ClampI64(x) >> 4, Num_ClampI64(y) >> 4};
}

i32 SampleWhole(u8 *matrix, i32 d) {
    const PERSPECTIVE &t = g_qrGeomWork.globalTransform;
    // A reference into the result, so the corners are stored even when the centre test then
    // rejects the symbol. They are the centres of the outermost modules, indices 0 and d - 1.
    REGION_QUAD &corners = g_qrResult.corners;
    corners.c[kTopLeft] = MapCorner(t, 0, 0);
    corners.c[kTopRight] = MapCorner(t, d - 1, 0);
    corners.c[kBottomLeft] = MapCorner(t, 0, d - 1);
    corners.c[kBottomRight] = MapCorner(t, d - 1, d - 1);
    if (!CentreAccepted(corners)) return 0;
    PERSPECTIVE t16{};
    if (!ScaleToSixteenths(t, &t16)) return 0;
    return WalkModules(t16, 0, 0, d - 1, d - 1, d, matrix, g_frame.sampleBilinearMany) ? 1 : 0;
}

}  // namespace

// Packs the pairs of the occupied slots without gaps, in slot order, and returns 0, 5, 10 or 15.
// Both arrays need room for 15 entries.
i32 QR_CollectFinderPairs(GEO_POINT *from, GEO_POINT *to) {
    i32 count = 0;
    for (i32 s = 0; s < 3; ++s) {
        if (g_qrGeomWork.finder[s].size <= 0) continue;
        for (i32 k = 0; k < 5; ++k) {
            from[count] = g_qrGeomWork.modulePoints[s][k];
            to[count] = g_qrGeomWork.imagePoints[s][k];
            ++count;
        }
    }
    return count;
}

void QR_InitAlignGrid(QR_GRID_NODE *grid) {
    const i32 n = g_qrSymbol.alignmentCount;
    const i32 version = g_qrSymbol.version;
    // Version 1 has no alignment patterns, so it is turned away. On any refusal the grid keeps its
    // old contents.
    if (grid == nullptr || !AlignCountOk(n) || version < 2 || version > kQrMaxVersion) return;
    const u8 *pos = QR_GetAlignmentCoords(version - 1);
    for (i32 i = 0; i < n * n; ++i) {
        grid[i].imageX = 0;
        grid[i].imageY = 0;
        grid[i].found = 0;
    }
    LayOutNodes(grid, n, pos);
    QR_GRID_NODE *topLeft = &grid[0];
    QR_GRID_NODE *topRight = &grid[n - 1];
    QR_GRID_NODE *bottomLeft = &grid[(n - 1) * n];
    // Each finder's inner corner falls on a corner node of the grid. Which point that is depends
    // on the arrangement: in the order of SetTopPairModulePoints, slot 0 point 2 is module (6, 6)
    // and slot 2 point 3 is (d - 7, 6), as the top pair uses them. A corner without a finder stays
    // unfound, which QR_ReorientByAlignment tests later.
    switch (g_qrGeomWork.arrangement) {
        case kQrArrangeThree:
            SeedNode(topLeft, 0, 3);
            SeedNode(topRight, 2, 3);
            SeedNode(bottomLeft, 1, 0);
            break;
        case kQrArrangeTopPair:
            SeedNode(topLeft, 0, 2);
            SeedNode(topRight, 2, 3);
            break;
        case kQrArrangeSidePair:
            SeedNode(topLeft, 0, 3);
            SeedNode(bottomLeft, 1, 0);
            break;
        case kQrArrangeDiagonal:
            SeedNode(topRight, 2, 0);
            SeedNode(bottomLeft, 1, 0);
            break;
        default:
            break;
    }
}

i32 QR_CompleteAlignGrid(QR_GRID_NODE *grid) {
    // With a global transform the sampler does not read the grid, so missing nodes may stay
    // missing.
    if (g_qrGeomWork.globalValid == 1) return 1;
    if (g_qrSymbol.version < 2) return 0;
    const i32 n = g_qrSymbol.alignmentCount;
    if (grid == nullptr || !AlignCountOk(n)) return 0;
    for (i32 round = 0; round < kCompleteRounds; ++round) {
        // Rebuilt each round, because nodes predicted in one quadrant may also have been missing
        // from its neighbours.
        Quadrants q;
        CollectMissing(grid, n, &q);
        const i32 quadrant = ChooseQuadrant(q);
        if (quadrant < 0) return 1;
        // The chosen quadrant has the fewest gaps, so more than 8 here means that every quadrant
        // still to be filled has more than 8.
        if (q.count[quadrant] > 8) return 0;
        if (!FillQuadrant(grid, n, q, quadrant)) return 0;
    }
    return 0;
}

void QR_FitGlobalTransform(QR_GRID_NODE *grid) {
    // Cleared first, so that every early return sends QR_SampleModules to the piecewise path and
    // no earlier transform is reused.
    g_qrGeomWork.globalValid = 0;
    GEO_POINT from[kGlobalBatch];
    GEO_POINT to[kGlobalBatch];
    PERSPECTIVE out{};
    PERSPECTIVE_FIT fit{};
    fit.outInt = &out;
    fit.scale = kQrPerspectiveScale;
    fit.from = from;
    fit.to = to;
    fit.reset = g_qrExactFits != 0 ? kPerspectiveResetCentred : 1;
    fit.count = QR_CollectFinderPairs(from, to);
    // Adds the finder pairs without solving. The reset belongs to this first call alone; it is set
    // to 0 below so that later batches add to the same sums.
    if (Geo_FitPerspectiveInt(&fit, 0) != 1) return;
    fit.reset = 0;
    const i32 n = g_qrSymbol.alignmentCount;
    const i32 nodes = grid != nullptr && AlignCountOk(n) ? n * n : 0;
    fit.count = 0;
    for (i32 i = 0; i < nodes; ++i) {
        if (grid[i].found != 1) continue;
        // A full batch is flushed only when another node is waiting. With 49 found nodes, 40 go
        // out here and 9 with the solving call.
        if (fit.count == kGlobalBatch) {
            if (Geo_FitPerspectiveInt(&fit, 0) != 1) return;
            fit.count = 0;
        }
        from[fit.count] = {grid[i].moduleX, grid[i].moduleY};
        to[fit.count] = {grid[i].imageX, grid[i].imageY};
        ++fit.count;
    }
    // The second argument of 1 asks for the solution over everything gathered so far. It is
    // published only on success, transform first and flag second.
    if (Geo_FitPerspectiveInt(&fit, 1) != 1) return;
    g_qrGeomWork.globalTransform = out;
    g_qrGeomWork.globalValid = 1;
}

void QR_ReorientByAlignment(QR_GRID_NODE *grid) {
    const i32 n = g_qrSymbol.alignmentCount;
    const i32 version = g_qrSymbol.version;
    if (grid == nullptr || !AlignCountOk(n) || version < 2 || version > kQrMaxVersion) return;
    const i32 d = g_qrSymbol.dimension;
    // The side pair was taken as top left and bottom left, so an alignment pattern at the top
    // right corner sits where the third finder would be. That corner must really be the bottom
    // right, and a quarter turn, (c, r) to (n - 1 - r, c), takes it there.
    if (g_qrGeomWork.arrangement == kQrArrangeSidePair && grid[n - 1].found == 1) {
        TurnGrid(grid, n, [n](i32 c, i32 r, i32 *nc, i32 *nr) {
            *nc = n - 1 - r;
            *nr = c;
        });
        // Slot 0 is copied to slot 2 before slot 1 replaces it; the other order would lose the
        // first finder.
        g_qrGeomWork.finder[2] = g_qrGeomWork.finder[0];
        for (i32 k = 0; k < 5; ++k) g_qrGeomWork.imagePoints[2][k] = g_qrGeomWork.imagePoints[0][k];
        g_qrGeomWork.finder[0] = g_qrGeomWork.finder[1];
        for (i32 k = 0; k < 5; ++k) g_qrGeomWork.imagePoints[0][k] = g_qrGeomWork.imagePoints[1][k];
        // Slot 1's inner corner is point 0, while a top left finder needs it at point 2, and the
        // rotation moves it there. Slot 2 needs none, since its inner corner was point 3 and stays
        // point 3.
        RotateCornerPoints(g_qrGeomWork.imagePoints[0]);
        g_qrGeomWork.finder[1].size = 0;
        SetTopPairModulePoints(d);
        g_qrGeomWork.arrangement = kQrArrangeTopPair;
        g_qrGeomWork.orientationKnown = 1;
        return;
    }
    // The same reasoning for a diagonal pair: an alignment pattern at the assumed top left belongs
    // at the bottom right. A half turn moves it there and exchanges the two finders. Both have
    // their inner corner at point 0, so no rotation of points is needed.
    if (g_qrGeomWork.arrangement == kQrArrangeDiagonal && grid[0].found == 1) {
        TurnGrid(grid, n, [n](i32 c, i32 r, i32 *nc, i32 *nr) {
            *nc = n - 1 - c;
            *nr = n - 1 - r;
        });
        SwapSlots(1, 2);
        g_qrGeomWork.orientationKnown = 1;
    }
}

i32 QR_SampleModules(QR_GRID_NODE *grid, u8 *matrix) {
    const i32 d = g_qrSymbol.dimension;
    if (matrix == nullptr || d < kQrMinDimension || d > kQrMaxDimension) return 0;
    // The grid may be null or incomplete on this path. SamplePiecewise needs it complete and
    // refuses fewer than 3 nodes a side, so smaller symbols can be sampled only through the global
    // transform.
    if (g_qrGeomWork.globalValid == 1) return SampleWhole(matrix, d);
    return SamplePiecewise(grid, matrix, d);
}

i32 QR_SaveGeometry(QR_GEOMETRY *g) {
    if (g == nullptr) return 0;
    // Marks the snapshot as filled; QR_RestoreGeometry refuses one without this mark and then
    // changes nothing.
    g->saved = 1;
    for (i32 s = 0; s < 3; ++s) {
        g->finder[s] = g_qrGeomWork.finder[s];
        g->finderTransform[s] = g_qrGeomWork.finderTransform[s];
        for (i32 k = 0; k < 5; ++k) {
            g->imagePoints[s][k] = g_qrGeomWork.imagePoints[s][k];
            g->modulePoints[s][k] = g_qrGeomWork.modulePoints[s][k];
        }
    }
    g->arrangement = g_qrGeomWork.arrangement;
    g->orientationKnown = g_qrGeomWork.orientationKnown;
    g->pairModuleSize = g_qrGeomWork.pairModuleSize;
    g->symbol = g_qrSymbol;
    g->globalTransform = g_qrGeomWork.globalTransform;
    g->globalValid = g_qrGeomWork.globalValid;
    return 1;
}

i32 QR_RestoreGeometry(const QR_GEOMETRY *g) {
    if (g == nullptr || g->saved != 1) return 0;
    for (i32 s = 0; s < 3; ++s) {
        g_qrGeomWork.finder[s] = g->finder[s];
        g_qrGeomWork.finderTransform[s] = g->finderTransform[s];
        for (i32 k = 0; k < 5; ++k) {
            g_qrGeomWork.imagePoints[s][k] = g->imagePoints[s][k];
            g_qrGeomWork.modulePoints[s][k] = g->modulePoints[s][k];
        }
    }
    g_qrGeomWork.arrangement = g->arrangement;
    g_qrGeomWork.orientationKnown = g->orientationKnown;
    g_qrGeomWork.pairModuleSize = g->pairModuleSize;
    // The alignment grid is not part of the snapshot. If QR_ReorientByAlignment turned it after
    // the save, it no longer matches the restored arrangement and has to be set up again with
    // QR_InitAlignGrid.
    g_qrSymbol = g->symbol;
    g_qrGeomWork.globalTransform = g->globalTransform;
    g_qrGeomWork.globalValid = g->globalValid;
    return 1;
}

}  // namespace vexo
