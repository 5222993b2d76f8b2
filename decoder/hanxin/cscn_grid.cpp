// The reference grid: row and column module lines that meet end to start are paired into
// lattice nodes; an affine model whose basis is the mean line segment gives every node
// integer grid coordinates; the corner finders placed in the same coordinates fix the grid
// size, which narrows the version range; the nodes then fill the reference cells and the
// side tables, and the border is refined along the symbol's sides.
#include "hanxin/cscn_grid.h"

#include <math.h>

#include "hanxin/cscn_tables.h"
#include "toolkit/geometry.h"

namespace vexo {

namespace {

// Marks a finder that has no usable grid coordinate. Coordinates below -10 are turned into this
// value before use, so it cannot be mistaken for a real one.
constexpr i32 kMissing = -65535;

i32 Abs(i32 x) { return x < 0 ? -x : x; }

// Row segment from the node's point of view: the vector one lattice step along u.
POINT_I32 RowStep(const CSCN_GRID_NODE &n) {
    // With orientation 1 the row starts at the node, so the step runs from the node to the row's
    // far end; otherwise the row ends here and the step runs from its start to the node. Both
    // point towards growing u. A node at (100, 200) whose row ends at (420, 204) gives (320, 4).
    // The row pointer must not be null.
    if (n.orientation == 1) return POINT_I32{n.row->x1 - n.point.x, n.row->y1 - n.point.y};
    return POINT_I32{n.point.x - n.row->x0, n.point.y - n.row->y0};
}

// Mirror of RowStep: with orientation 1 the column ends at the node, so the step comes from its
// start. Either way the vector points towards growing v, which lets steps of both orientations be
// averaged together.
POINT_I32 ColumnStep(const CSCN_GRID_NODE &n) {
    if (n.orientation == 1) return POINT_I32{n.point.x - n.column->x0, n.point.y - n.column->y0};
    return POINT_I32{n.column->x1 - n.point.x, n.column->y1 - n.point.y};
}

// One pairing pass: each `ends` segment's end met by the start of a `starts` segment.
void PairPass(CSCN_PAIRING *p, const CSCN_EDGE_SEGMENT *ends, i32 endCount, u8 *endPaired,
              const CSCN_EDGE_SEGMENT *starts, i32 startCount, u8 *startPaired, i32 orientation) {
    // Local to the pass on purpose: a segment may serve once in each pass, with its start in one
    // and its end in the other. The startPaired flags could not replace it, since the second pass
    // finds them already set by the first.
    u8 taken[kCscnPairLimit] = {};
    i32 made = 0;
    // The cap per pass is half the node array, so two full passes fill nodes exactly and cannot
    // run past it.
    for (i32 i = 0; i < endCount && made < kCscnPassNodes; ++i) {
        const CSCN_EDGE_SEGMENT &a = ends[i];
        const i32 dx = Abs(a.x1 - a.x0), dy = Abs(a.y1 - a.y0);
        // The gap allowed per axis is an eighth of the segment's longer extent, but at least 3: an
        // extent of 320 allows 40, while an extent of 16 would give 2 and is raised to 3.
        i32 e = (dx > dy ? dx : dy) / 8;
        if (e < 3) e = 3;
        for (i32 j = 0; j < startCount; ++j) {
            const CSCN_EDGE_SEGMENT &b = starts[j];
            if (taken[j] != 0 || Abs(b.x0 - a.x1) > e || Abs(b.y0 - a.y1) > e) continue;
            GEO_POINT x;
            // The first free start inside the window decides. If the two fitted lines give no
            // intersection, the search for this end stops here, and neither segment is marked by
            // this attempt.
            if (Geo_IntersectLineFits(&a.line, &b.line, &x) == 0) break;
            CSCN_GRID_NODE &n = p->nodes[p->count++];
            n = CSCN_GRID_NODE{};
            n.row = orientation == 1 ? &b : &a;
            n.column = orientation == 1 ? &a : &b;
            // The node sits at the intersection of the fitted lines, not at either segment's end,
            // so the gap between the two ends does not shift it.
            n.point = x;
            n.orientation = orientation;
            taken[j] = 1;
            endPaired[i] = 1;
            startPaired[j] = 1;
            ++made;
            break;
        }
    }
}

}  // namespace

// Needs rows, columns and their counts set by the caller. The nodes keep pointers into those
// arrays, which must therefore live as long as the nodes are used.
i32 CSCN_PairSegments(CSCN_PAIRING *p) {
    p->count = 0;
    p->firstPassCount = 0;
    for (i32 i = 0; i < kCscnPairLimit; ++i) p->rowPaired[i] = p->columnPaired[i] = 0;
    // The paired flags and the pass's own taken flags have kCscnPairLimit entries, so longer
    // families are refused before anything is indexed. The counts and flags are already cleared by
    // then, leaving an empty result.
    if (p->rowCount > kCscnPairLimit || p->columnCount > kCscnPairLimit || p->rowCount < 0 || p->columnCount < 0)
        return 0;
    PairPass(p, p->columns, p->columnCount, p->columnPaired, p->rows, p->rowCount, p->rowPaired, 1);
    // Splits the node array by orientation: the caller assigns the two parts in separate calls and
    // relies on this index.
    p->firstPassCount = p->count;
    PairPass(p, p->rows, p->rowCount, p->rowPaired, p->columns, p->columnCount, p->columnPaired, 0);
    return p->count;
}

// Each call adds one estimate of where (0, 0) lies, by walking back u and v steps from the point,
// and the origin becomes the mean of the estimates. With basis (320, 0) and (0, 320), a point
// (1000, 660) at u = 2, v = 1 votes for (360, 340).
void CSCN_AccumulateOrigin(CSCN_AFFINE_GRID *m, i32 reset) {
    if (reset != 0) {
        m->sumX = m->sumY = 0;
        m->count = 0;
    }
    // In 64 bits, kept to 32 as the sums are: far nodes must not overflow on the way.
    const i64 x = static_cast<i64>(m->point.x) - static_cast<i64>(m->u) * m->basisU.x - static_cast<i64>(m->v) * m->basisV.x;
    const i64 y = static_cast<i64>(m->point.y) - static_cast<i64>(m->u) * m->basisU.y - static_cast<i64>(m->v) * m->basisV.y;
    m->sumX = static_cast<i32>(static_cast<u32>(static_cast<i64>(m->sumX) + x));
    m->sumY = static_cast<i32>(static_cast<u32>(static_cast<i64>(m->sumY) + y));
    // Restarting at 1 instead of overflowing keeps the divisor below positive.
    m->count = m->count == 2147483647 ? 1 : m->count + 1;
    m->origin = POINT_I32{m->sumX / m->count, m->sumY / m->count};
}

// Inverts the model by Cramer's rule and rounds to the nearest lattice place. With basis (320, 0)
// and (0, 320), an offset of (650, 310) from the origin gives 2.03 and 0.97, hence (2, 1). The
// determinant is tested as an integer, so exact singularity is caught before any rounding. On
// failure u and v keep their former values.
i32 CSCN_SolveGridCoordinates(CSCN_AFFINE_GRID *m) {
    const i64 det = static_cast<i64>(m->basisV.y) * m->basisU.x - static_cast<i64>(m->basisV.x) * m->basisU.y;
    if (det == 0) return 0;
    const f32 dx = static_cast<f32>(static_cast<i64>(m->point.x) - m->origin.x);
    const f32 dy = static_cast<f32>(static_cast<i64>(m->point.y) - m->origin.y);
    const f32 d = static_cast<f32>(det);
    const f32 u = (dx * static_cast<f32>(m->basisV.y) - dy * static_cast<f32>(m->basisV.x)) / d;
    const f32 v = (dy * static_cast<f32>(m->basisU.x) - dx * static_cast<f32>(m->basisU.y)) / d;
    const f32 ru = roundf(u), rv = roundf(v);
    // Written as negated range tests so that a NaN, which fails every comparison, is refused too.
    // The upper bound is exclusive because 2147483648 does not fit the cast that follows.
    if (!(ru >= -2147483648.0f && ru < 2147483648.0f) || !(rv >= -2147483648.0f && rv < 2147483648.0f)) return 0;
    m->u = static_cast<i32>(ru);
    m->v = static_cast<i32>(rv);
    return 1;
}

// Nodes are handled in array order, and with updateOrigin each accepted node moves the origin that
// the next one is measured against. The model carries over between calls, so a later call
// continues from the basis and origin of the earlier one.
i32 CSCN_AssignGrid(CSCN_ASSIGNMENT *a, i32 estimateBasis, i32 updateOrigin) {
    CSCN_AFFINE_GRID *m = a->model;
    if (estimateBasis != 0) {
        // A mean over no node leaves the basis as it was.
        i64 ux = 0, uy = 0, vx = 0, vy = 0;
        i32 nu = 0, nv = 0;
        for (i32 i = 0; i < a->count; ++i) {
            const CSCN_GRID_NODE &n = a->nodes[i];
            // A node made of one line alone lacks one of the two steps, so it has no part in the
            // mean.
            if (n.row != nullptr && n.column != nullptr) {
                const POINT_I32 r = RowStep(n), c = ColumnStep(n);
                ux += r.x;
                uy += r.y;
                vx += c.x;
                vy += c.y;
                ++nu;
                ++nv;
            }
        }
        // Both counters rise together, so this one test guards the divisions by nu and by nv.
        if (nu > 0) {
            POINT_I32 bu{static_cast<i32>(ux / nu), static_cast<i32>(uy / nu)};
            POINT_I32 bv{static_cast<i32>(vx / nv), static_cast<i32>(vy / nv)};
            // An existing basis is averaged half and half with the new mean, whatever number of
            // nodes stands behind either: 320 from the first call and 328 from the second give
            // 324.
            if (m->valid != 0) {
                bu = POINT_I32{(m->basisU.x + bu.x) / 2, (m->basisU.y + bu.y) / 2};
                bv = POINT_I32{(m->basisV.x + bv.x) / 2, (m->basisV.y + bv.y) / 2};
            }
            m->basisU = bu;
            m->basisV = bv;
            m->valid = 1;
        }
    }
    if (m->valid == 0 ||
        static_cast<i64>(m->basisV.y) * m->basisU.x == static_cast<i64>(m->basisV.x) * m->basisU.y)
        return 0;
    i32 examined = 0;
    for (i32 i = 0; i < a->count; ++i) {
        CSCN_GRID_NODE &n = a->nodes[i];
        ++examined;
        m->point = n.point;
        // The first node fixes the numbering: its coordinates are arbitrary apart from parity, and
        // the reset places the origin so that it solves to them. Orientation 1 takes (1, 1) with
        // an even sum and orientation 0 takes (2, 1) with an odd one, so both pass the parity test
        // below.
        if (m->count == 0) {
            m->u = n.orientation == 1 ? 1 : 2;
            m->v = 1;
            CSCN_AccumulateOrigin(m, 1);
        }
        if (CSCN_SolveGridCoordinates(m) == 0) continue;
        // Orientations alternate like a chessboard: 1 belongs where u + v is even, 0 where it is
        // odd. A node of orientation 1 that solves to (3, 2) has sum 5 and is skipped, so it stays
        // unassigned and touches neither the bounds nor the origin.
        if (n.orientation == ((m->u + m->v) & 1)) continue;
        n.u = m->u;
        n.v = m->v;
        n.assigned = 1;
        if (n.u < a->minU) a->minU = n.u;
        if (n.u > a->maxU) a->maxU = n.u;
        if (n.v < a->minV) a->minV = n.v;
        if (n.v > a->maxV) a->maxV = n.v;
        if (updateOrigin != 0) CSCN_AccumulateOrigin(m, 0);
    }
    // Counts nodes that were skipped as well, so a positive answer does not mean that any node got
    // coordinates.
    return examined;
}

// Finder slots run round the symbol, (0, 0), (c, 0), (c, c), (0, c), while cells are stored row by
// row with stride c + 1. Positions written here replace those already in the cells, so this must
// come after the nodes have filled them.
void CSCN_SeedCornerCells(CSCN_SYMBOL *symbol, i32 c) {
    if (c < 1 || c >= kCscnGridSide) return;
    const CSCN_FINDER *f = symbol->corners;
    struct Seed {
        i32 slot, u, v;
    };
    const Seed seeds[4] = {{0, 0, 0}, {1, c, 0}, {2, c, c}, {3, 0, c}};
    for (const Seed &s : seeds) {
        if (f[s.slot].valid == 0) continue;
        POINT_I32 p = f[s.slot].latticeCorner;
        if (s.slot == 3) {
            GEO_POINT x;
            // For slot 3 the corner lies on the ray from latticeCorner L through the intersection
            // X, at three times their distance: 3X - 2L. With L = (100, 100) and X = (116, 100)
            // this gives (148, 100). Without an intersection the cell stays as it was.
            if (Geo_IntersectLineFits(&f[3].lines[2], &f[3].lines[5], &x) == 0) continue;
            p = POINT_I32{3 * x.x - 2 * p.x, 3 * x.y - 2 * p.y};
        }
        CSCN_REFERENCE_CELL &cell = symbol->referenceCells[s.v * (c + 1) + s.u];
        cell.imageX = p.x;
        cell.imageY = p.y;
        cell.column = s.u;
        cell.row = s.v;
        cell.imageFound = 1;
        cell.present = 1;
    }
}

namespace {

// Enters a node's lines into the side tables at the places they span; a span that leaves
// the 12 x 12 tables enters nothing.
void EnterSides(CSCN_SYMBOL *s, const CSCN_GRID_NODE &n) {
    // The slot is named by the step's lower end, so both nodes of one line reach the same place: a
    // row from (2, 1) to (3, 1) gives u = 2 from its start node and 3 - 1 = 2 from its end node.
    // The first line entered stays.
    if (n.row != nullptr) {
        const i32 u = n.orientation == 1 ? n.u : n.u - 1;
        if (u >= 0 && u + 1 < kCscnGridSide && n.v >= 0 && n.v < kCscnGridSide && s->rowSides[u][n.v].valid == 0)
            s->rowSides[u][n.v] = *n.row;
    }
    if (n.column != nullptr) {
        const i32 v = n.orientation == 1 ? n.v - 1 : n.v;
        if (v >= 0 && v + 1 < kCscnGridSide && n.u >= 0 && n.u < kCscnGridSide && s->columnSides[v][n.u].valid == 0)
            s->columnSides[v][n.u] = *n.column;
    }
}

// Divides by n, so callers must pass at least one index.
POINT_I32 MeanVector(const CSCN_EDGE_SEGMENT *segs, const i32 *which, i32 n) {
    i64 x = 0, y = 0;
    for (i32 i = 0; i < n; ++i) {
        x += segs[which[i]].x1 - segs[which[i]].x0;
        y += segs[which[i]].y1 - segs[which[i]].y0;
    }
    return POINT_I32{static_cast<i32>(x / n), static_cast<i32>(y / n)};
}

}  // namespace

// Until the grid size, version range and origin have all passed their checks, a return of 0 leaves
// the symbol untouched. After that the symbol is rewritten step by step, and a 0 from the border
// or cell count leaves those changes in place.
i32 CSCN_BuildReferenceGrid(const CSCN_OUTLINE *outline, CSCN_SYMBOL *symbol) {
    CSCN_EDGE_SEGMENT rows[kCscnOutlineSegments], columns[kCscnOutlineSegments];
    const i32 rowCount = outline->rowCount < kCscnOutlineSegments ? outline->rowCount : kCscnOutlineSegments;
    const i32 columnCount =
        outline->columnCount < kCscnOutlineSegments ? outline->columnCount : kCscnOutlineSegments;
    // The nodes point into these local copies; the side tables later copy whole segments, so no
    // pointer to them is stored in the symbol.
    for (i32 i = 0; i < rowCount; ++i) rows[i] = outline->rowSegments[i];
    for (i32 i = 0; i < columnCount; ++i) columns[i] = outline->columnSegments[i];
    CSCN_PAIRING pairing;
    pairing.rows = rows;
    pairing.rowCount = rowCount;
    pairing.columns = columns;
    pairing.columnCount = columnCount;
    const i32 paired = CSCN_PairSegments(&pairing);
    CSCN_AFFINE_GRID model{};
    CSCN_ASSIGNMENT assign{&model, pairing.nodes, pairing.firstPassCount, 2147483647, -2147483647, 2147483647,
                           -2147483647};
    CSCN_AssignGrid(&assign, 1, 1);
    // The second call takes the nodes of orientation 0. It starts from the origin the first call
    // built up, so both halves share one numbering.
    assign.nodes = pairing.nodes + pairing.firstPassCount;
    assign.count = pairing.count - pairing.firstPassCount;
    CSCN_AssignGrid(&assign, 1, 1);
    // The lines without partner become nodes of their own.
    CSCN_GRID_NODE kept[kCscnGridNodes];
    const i32 keptCount = pairing.count;
    for (i32 i = 0; i < keptCount; ++i) kept[i] = pairing.nodes[i];
    i32 freeRow[kCscnOutlineSegments], freeColumn[kCscnOutlineSegments];
    i32 freeRows = 0, freeColumns = 0;
    for (i32 i = 0; i < rowCount; ++i)
        if (pairing.rowPaired[i] == 0) freeRow[freeRows++] = i;
    for (i32 i = 0; i < columnCount; ++i)
        if (pairing.columnPaired[i] == 0) freeColumn[freeColumns++] = i;
    if (paired == 0) {
        // No node: the basis from the free lines; with none at all there is no model.
        if (freeRows == 0 && freeColumns == 0) return 0;
        const POINT_I32 mu = freeRows > 0 ? MeanVector(rows, freeRow, freeRows) : POINT_I32{};
        const POINT_I32 mv = freeColumns > 0 ? MeanVector(columns, freeColumn, freeColumns) : POINT_I32{};
        // A family without lines borrows the other's mean turned by a quarter: mv = (0, 320) gives
        // basisU (320, 0), and mu = (320, 0) gives basisV (0, 320).
        model.basisU = freeRows > 0 ? mu : POINT_I32{mv.y, -mv.x};
        model.basisV = freeColumns > 0 ? mv : POINT_I32{-mu.y, mu.x};
        model.valid = 1;
        const CSCN_EDGE_SEGMENT &first = freeRows > 0 ? rows[freeRow[0]] : columns[freeColumn[0]];
        model.origin = POINT_I32{first.x0, first.y0};
        model.sumX = first.x0;
        model.sumY = first.y0;
        // A count of 1 stops CSCN_AssignGrid from seeding its own first node, so the start of the
        // first free line remains the origin.
        model.count = 1;
    }
    i32 nodeCount = keptCount;
    const i32 extraStart = nodeCount;
    // A line's start: a row starts where a column ends (orientation 1), a column starts where
    // a row ends (0); its end the other way round.
    for (i32 i = 0; i < freeRows && nodeCount + 2 <= kCscnGridNodes; ++i) {
        const CSCN_EDGE_SEGMENT *r = &rows[freeRow[i]];
        kept[nodeCount++] = CSCN_GRID_NODE{r, nullptr, {r->x0, r->y0}, 0, 0, 1, 0};
        kept[nodeCount++] = CSCN_GRID_NODE{r, nullptr, {r->x1, r->y1}, 0, 0, 0, 0};
    }
    for (i32 i = 0; i < freeColumns && nodeCount + 2 <= kCscnGridNodes; ++i) {
        const CSCN_EDGE_SEGMENT *l = &columns[freeColumn[i]];
        kept[nodeCount++] = CSCN_GRID_NODE{nullptr, l, {l->x0, l->y0}, 0, 0, 0, 0};
        kept[nodeCount++] = CSCN_GRID_NODE{nullptr, l, {l->x1, l->y1}, 0, 0, 1, 0};
    }
    assign.nodes = kept + extraStart;
    assign.count = nodeCount - extraStart;
    // These nodes only receive coordinates. Their points are raw segment ends rather than
    // intersections, so they change neither the basis nor the origin.
    if (assign.count > 0) CSCN_AssignGrid(&assign, 0, 0);
    if (model.valid == 0) return 0;
    // The corner finders in grid coordinates.
    i32 fu[4], fv[4];
    for (i32 k = 0; k < 4; ++k) {
        fu[k] = fv[k] = kMissing;
        if (symbol->corners[k].valid == 0) continue;
        model.point = symbol->corners[k].latticeCorner;
        if (CSCN_SolveGridCoordinates(&model) == 0) continue;
        fu[k] = model.u < -10 ? kMissing : model.u;
        fv[k] = model.v < -10 ? kMissing : model.v;
    }
    // The grid size from the finders along the sides, else across the diagonals.
    static constexpr i32 kSidePairs[4][2] = {{0, 1}, {1, 2}, {2, 3}, {0, 3}};
    i32 c = 0, originU = 2147483647, originV = 2147483647;
    for (const auto &pr : kSidePairs) {
        const i32 a = pr[0], b = pr[1];
        if (fu[a] == kMissing || fv[a] == kMissing || fu[b] == kMissing || fv[b] == kMissing) continue;
        i32 candidate = 0;
        // Finders on the same v are measured along u; otherwise u may differ by at most 1 and the
        // distance is taken along v. Finders at (1, 1) and (4, 1) give 3. The largest result wins,
        // and the smallest coordinates of the accepted pairs become the grid origin.
        if (fv[a] == fv[b]) candidate = Abs(fu[a] - fu[b]);
        else if (Abs(fu[a] - fu[b]) < 2) candidate = Abs(fv[a] - fv[b]);
        else continue;
        // Sizes stop at 11 because a grid of c steps has c + 1 nodes per side and the tables hold
        // 12.
        if (candidate < 1 || candidate > 11) continue;
        if (candidate > c) c = candidate;
        originU = fu[a] < originU ? fu[a] : originU;
        originU = fu[b] < originU ? fu[b] : originU;
        originV = fv[a] < originV ? fv[a] : originV;
        originV = fv[b] < originV ? fv[b] : originV;
    }
    if (c == 0 || originU == 2147483647) {
        c = 0;
        struct Diagonal {
            i32 a, b, originUSlot, originVSlot;
        };
        // Slot 0 is the origin corner and supplies both coordinates. On the other diagonal slot 3
        // lies on the u = 0 side and slot 1 on the v = 0 side: with slot 1 at (5, 2) and slot 3 at
        // (2, 5), c is 3 and the origin (2, 2).
        static constexpr Diagonal kDiagonals[2] = {{0, 2, 0, 0}, {1, 3, 3, 1}};
        for (const Diagonal &d : kDiagonals) {
            if (fu[d.a] == kMissing || fv[d.a] == kMissing || fu[d.b] == kMissing || fv[d.b] == kMissing) continue;
            const i32 du = Abs(fu[d.a] - fu[d.b]), dv = Abs(fv[d.a] - fv[d.b]);
            bool used = false;
            if (du <= 11 && du > c) c = du, used = true;
            if (dv <= 11 && dv > c) c = dv, used = true;
            if (used || originU == 2147483647) {
                originU = fu[d.originUSlot];
                originV = fv[d.originVSlot];
            }
        }
    }
    if (c <= 0 || originU == 2147483647) return 0;
    i32 lo = 0, hi = 0;
    CSCN_VersionGroupRange(c, &lo, &hi);
    // A class that holds no version of the size estimate's range contradicts the finders'
    // own measure (a lone data-area line, or one run on through a node, sets the basis); the
    // corner-only grid then keeps the estimated range.
    if (hi < symbol->minVersion || lo > symbol->maxVersion) return 0;
    // The grid origin's image position, in 64 bits: from a nearly singular basis the finders
    // solve to coordinates far out whose products cancel only in the sum.
    const i64 shiftedX = static_cast<i64>(model.origin.x) + static_cast<i64>(originU) * model.basisU.x +
                         static_cast<i64>(originV) * model.basisV.x;
    const i64 shiftedY = static_cast<i64>(model.origin.y) + static_cast<i64>(originU) * model.basisU.y +
                         static_cast<i64>(originV) * model.basisV.y;
    if (shiftedX < -2147483647 || shiftedX > 2147483647 || shiftedY < -2147483647 || shiftedY > 2147483647) return 0;
    // The grid and the versions of its class.
    symbol->gridFound = 1;
    symbol->minClass = symbol->maxClass = c;
    // A bound already inside the class is kept and one outside moves to the class's own end, so
    // the range only narrows. The sizes are taken afterwards because they follow from the final
    // versions.
    if (CSCN_VersionGroup(symbol->minVersion) != c || symbol->minVersion < lo) symbol->minVersion = lo;
    if (CSCN_VersionGroup(symbol->maxVersion) != c || symbol->maxVersion > hi) symbol->maxVersion = hi;
    symbol->minSize = CSCN_SizeOfVersion(symbol->minVersion);
    symbol->maxSize = CSCN_SizeOfVersion(symbol->maxVersion);
    for (i32 i = 0; i < nodeCount; ++i) {
        // Renumbers the nodes so that the grid's origin corner becomes (0, 0). The model's origin
        // moves by the same number of steps below, which keeps both in agreement.
        const i64 u = static_cast<i64>(kept[i].u) - originU, v = static_cast<i64>(kept[i].v) - originV;
        // A node that far out lies beyond every grid.
        if (u < -2147483647 || u > 2147483647 || v < -2147483647 || v > 2147483647) {
            kept[i].assigned = 0;
            continue;
        }
        kept[i].u = static_cast<i32>(u);
        kept[i].v = static_cast<i32>(v);
    }
    model.origin = POINT_I32{static_cast<i32>(shiftedX), static_cast<i32>(shiftedY)};
    // Cells and side tables; only nodes inside the grid fill cells.
    for (CSCN_REFERENCE_CELL &cell : symbol->referenceCells) cell = CSCN_REFERENCE_CELL{};
    for (auto &line : symbol->columnSides)
        for (CSCN_EDGE_SEGMENT &s : line) s = CSCN_EDGE_SEGMENT{};
    for (auto &line : symbol->rowSides)
        for (CSCN_EDGE_SEGMENT &s : line) s = CSCN_EDGE_SEGMENT{};
    for (i32 v = 0; v <= c; ++v)
        for (i32 u = 0; u <= c; ++u) {
            CSCN_REFERENCE_CELL &cell = symbol->referenceCells[v * (c + 1) + u];
            cell.column = u;
            cell.row = v;
            cell.present = 1;
        }
    for (i32 i = 0; i < nodeCount; ++i) {
        const CSCN_GRID_NODE &n = kept[i];
        if (n.assigned == 0) continue;
        // Only true crossings give a cell its position, and the first one to reach it stays. Ends
        // of single lines still serve the side tables.
        if (n.u >= 0 && n.u <= c && n.v >= 0 && n.v <= c && n.row != nullptr && n.column != nullptr) {
            CSCN_REFERENCE_CELL &cell = symbol->referenceCells[n.v * (c + 1) + n.u];
            if (cell.imageFound == 0) {
                cell.imageX = n.point.x;
                cell.imageY = n.point.y;
                cell.imageFound = 1;
            }
        }
        if (n.u >= 0 && n.u < kCscnGridSide && n.v >= 0 && n.v < kCscnGridSide) EnterSides(symbol, n);
    }
    CSCN_SeedCornerCells(symbol, c);
    // The origin from the corner cells, then the border.
    const i32 cornerCells[4] = {0, c, c * (c + 1), (c + 1) * (c + 1) - 1};
    i32 first = 1;
    for (const i32 k : cornerCells) {
        const CSCN_REFERENCE_CELL &cell = symbol->referenceCells[k];
        if (cell.present == 0 || cell.imageFound == 0) continue;
        model.point = POINT_I32{cell.imageX, cell.imageY};
        model.u = cell.column;
        model.v = cell.row;
        // The first placed corner resets the sums, so the origin then rests on the corner cells
        // alone. If none is placed, the shifted origin stands.
        CSCN_AccumulateOrigin(&model, first);
        first = 0;
    }
    CSCN_GRID_CONTEXT context{};
    for (i32 k = 0; k < 4; ++k) {
        context.corners[k] = outline->corners[k];
        context.moduleSizes[k] = outline->moduleSizes[k];
    }
    context.symbol = symbol;
    // Points to a local model, so the context is good only during this call.
    context.model = &model;
    if (CSCN_RefineBorder(&context, 0) != 1) return 0;
    CSCN_RefineCells(symbol);
    // Too few cells found reduce the grid to class 1.
    if (c <= 1) return 1;
    i32 found = 0;
    // Counted after the refinement, so positions it has added count too.
    for (i32 i = 0; i < (c + 1) * (c + 1); ++i) found += symbol->referenceCells[i].imageFound != 0 ? 1 : 0;
    if (found > 3) return 1;
    symbol->minClass = symbol->maxClass = 1;
    symbol->gridFound = 1;
    return 0;
}

// The order is fixed: the outline must exist before the sweeps work on it, and the grid is built
// from the swept result.
i32 CSCN_FindReferenceGrid(CSCN_SYMBOL *symbol) {
    CSCN_OUTLINE outline;
    if (CSCN_BuildOutline(symbol, &outline) == 0) return 0;
    CSCN_SweepBothWays(&outline);
    return CSCN_BuildReferenceGrid(&outline, symbol);
}

i32 CSCN_EnsureGrid(CSCN_SYMBOL *symbol, i32 found) {
    if (found != 0) return 1;
    if (CSCN_BuildCornerGrid(symbol) == 0) return 0;
    // Labels the first four cells as a class 1 grid with stride 2, so k = 2 is column 0, row 1.
    // Image positions are not written here.
    for (i32 k = 0; k < 4; ++k) {
        CSCN_REFERENCE_CELL &cell = symbol->referenceCells[k];
        cell.column = k & 1;
        cell.row = k >> 1;
        cell.imageFound = 1;
        cell.present = 1;
    }
    return 1;
}

}  // namespace vexo
