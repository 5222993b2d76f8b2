// The grid's sides: each side of the symbol followed along the short border segments of the
// alignment lattice, the side line refitted through them and border nodes pinned where a
// traced segment meets its partner; then the remaining border nodes from lines through their
// neighbours; and the corner-only grid, the symbol's outer corners refined the same way
// under a perspective.
#include <math.h>

#include "hanxin/cscn_grid.h"
#include "toolkit/geometry.h"
#include "toolkit/geometry_points.h"
#include "toolkit/perspective.h"

namespace vexo {

namespace {

// Room for the points gathered along one side. A pick adds two, and the sides traced here stay
// well below the limit: at class 11 a corner-grid side has at most 11 positions, so 22 points plus
// 2 seeds.
constexpr i32 kFollowPoints = 40;
constexpr i32 kSideTraces = 10;
// Indexes into a finder's fitted lines. The outer ones can stand in for a side of the symbol; the
// inner pair is crossed to place the anchor of slot 3.
constexpr i32 kArm1Outer = 0, kArm1Inner = 2, kArm2Outer = 3, kArm2Inner = 5;
// Corner entries of a side set by slot.
constexpr i32 kEntryOfSlot[4] = {kCscnCornerSlot0, kCscnCornerSlot1, kCscnCornerSlot2, kCscnCornerSlot3};

bool Filled(const CSCN_SYMBOL *s, i32 slot) { return s->corners[slot].valid != 0; }

// Sixteenths of a pixel to whole pixels, rounded to nearest: 40 (2.5 pixels) gives 48 / 16 = 3.
i32 WholeSize(const CSCN_FINDER &f) { return static_cast<i32>((f.moduleSize + 8.0f) / 16.0f); }

// Where the affine model predicts node (u, v), in sixteenths of a pixel. The node need not exist:
// the side crossings also ask for nodes at -1 and c + 1, just outside the symbol.
POINT_I32 ModelAt(const CSCN_AFFINE_GRID *m, i32 u, i32 v) {
    return POINT_I32{m->origin.x + u * m->basisU.x + v * m->basisV.x, m->origin.y + u * m->basisU.y + v * m->basisV.y};
}

// (2N + M) / 3 in whole pixels.
GEO_POINT Third(POINT_I32 n, POINT_I32 m) { return GEO_POINT{(2 * n.x + m.x) / 3 / 16, (2 * n.y + m.y) / 3 / 16}; }

}  // namespace

// Takes the corners in slot order and in whole pixels, hence the factor 16 to reach the sixteenths
// used by the side set. The ends and line of each side are filled before the sides are crossed
// with each other.
i32 CSCN_QuadFromPoints(const POINT_I32 *corners, CSCN_SIDE_SET *set) {
    struct Ends {
        i32 entry, a, b;
    };
    // Opposite sides run the same way: 01 and 23 toward slots 1 and 2, 30 and 12 toward slots 3
    // and 2. Code that compares directions can then treat both sides of a pair alike.
    static constexpr Ends kEnds[4] = {{kCscnSide01, 0, 1}, {kCscnSide30, 0, 3}, {kCscnSide12, 1, 2}, {kCscnSide23, 3, 2}};
    for (const Ends &e : kEnds) {
        CSCN_EDGE_SEGMENT &s = set->sides[e.entry];
        const GEO_POINT a{corners[e.a].x * 16, corners[e.a].y * 16}, b{corners[e.b].x * 16, corners[e.b].y * 16};
        s.x0 = a.x;
        s.y0 = a.y;
        s.x1 = b.x;
        s.y1 = b.y;
        Geo_LineThroughPoints(&a, &b, &s.line);
        s.valid = 1;
    }
    CSCN_IntersectSides(set);
    return 1;
}

// Builds the outline from the finders alone. One usable finder gives two sides and fails; two
// neighbours give three sides, two diagonal ones or more give all four. The module sizes are
// written on success alone, so the caller's array is untouched after a 0.
i32 CSCN_OuterOutline(const CSCN_SYMBOL *symbol, CSCN_SIDE_SET *set, i32 *moduleSizes) {
    *set = CSCN_SIDE_SET{};
    const CSCN_FINDER *f = symbol->corners;
    GEO_POINT anchor[4] = {};
    bool has[4] = {false, false, false, false};
    i32 size[4] = {0, 0, 0, 0};
    for (i32 k = 0; k < 4; ++k) {
        if (!Filled(symbol, k)) continue;
        size[k] = WholeSize(f[k]);
        anchor[k] = f[k].latticeCorner;
        has[k] = true;
        // Slot 3 has its lattice corner on the other side of its inner lines, so its anchor has to
        // be carried over to the symbol's outer corner. Without a crossing the slot counts as
        // having no finder.
        if (k == 3) {
            GEO_POINT x;
            if (Geo_IntersectLineFits(&f[3].lines[kArm1Inner], &f[3].lines[kArm2Inner], &x) == 0) {
                has[3] = false;
                continue;
            }
            // Goes from the crossing x twice the distance between corner and x, away from the
            // corner: corner 100 and x 120 give 360 - 200 = 160.
            anchor[3] = GEO_POINT{3 * x.x - 2 * anchor[3].x, 3 * x.y - 2 * anchor[3].y};
        }
    }
    // A corner without a finder borrows the size of the one at the other end of a side, and later
    // rules overwrite earlier ones. With finders at 0 and 2, slot 1 first gets the size of 0, then
    // that of 2, while slot 3 ends with that of 0.
    i32 sizes[4] = {0, 0, 0, 0};
    // Sides 01, 12, 23, 30: through both anchors, else from the one finder's arm line.
    struct Rule {
        i32 entry, a, b;
        i32 lineA;  // the outer arm line of a alone
        i32 lineB;  // of b alone
    };
    // Side 30 swaps the two arms because it leaves slot 0 along the second arm and slot 3 along
    // the first, unlike the other three sides.
    static constexpr Rule kRules[4] = {{kCscnSide01, 0, 1, kArm1Outer, kArm2Outer},
                                       {kCscnSide12, 1, 2, kArm1Outer, kArm2Outer},
                                       {kCscnSide23, 2, 3, kArm1Outer, kArm2Outer},
                                       {kCscnSide30, 0, 3, kArm2Outer, kArm1Outer}};
    for (const Rule &r : kRules) {
        CSCN_EDGE_SEGMENT &side = set->sides[r.entry];
        if (has[r.a] && has[r.b]) {
            Geo_LineThroughPoints(&anchor[r.a], &anchor[r.b], &side.line);
            sizes[r.a] = size[r.a];
            sizes[r.b] = size[r.b];
        } else if (has[r.a] || has[r.b]) {
            const i32 slot = has[r.a] ? r.a : r.b;
            const LINE_FIT &arm = f[slot].lines[has[r.a] ? r.lineA : r.lineB];
            // Slot 3's outer lines run through its far side: moved onto the anchor.
            if (slot == 3) Geo_ParallelLineThrough(&arm, &anchor[3], &side.line);
            else side.line = arm;
            sizes[r.a] = sizes[r.b] = size[slot];
        } else {
            continue;
        }
        side.valid = 1;
    }
    i32 missing = -1, valid = 0;
    for (i32 s = 0; s < 4; ++s) {
        if (set->sides[s].valid != 0) ++valid;
        else missing = s;
    }
    // Three sides are enough to go on, since the crossing step is then relied on to complete the
    // set; with two there is nothing to fix the far corners.
    if (valid < 3 || CSCN_IntersectSides(set) == 0) return 0;
    // Row per missing side entry, holding two pairs of target and source slot. Each end of the
    // missing side takes the size of the corner joined to it by a neighbouring side: row 3 copies
    // slot 1 to slot 2 and slot 0 to slot 3.
    static constexpr i32 kAcross[4][4] = {{0, 3, 1, 2}, {3, 2, 0, 1}, {1, 0, 2, 3}, {2, 1, 3, 0}};
    if (valid == 3) {
        sizes[kAcross[missing][0]] = sizes[kAcross[missing][1]];
        sizes[kAcross[missing][2]] = sizes[kAcross[missing][3]];
    }
    for (i32 k = 0; k < 4; ++k) moduleSizes[k] = sizes[k];
    return 1;
}

// Prefers the four extreme nodes of the lattice and falls back to the finders' outline when there
// is no usable model or the node lines do not cross. Only the fallback rewrites the context's
// module sizes; on the lattice path they keep the values they had.
i32 CSCN_SidesFromGrid(CSCN_GRID_CONTEXT *context, CSCN_SIDE_SET *set) {
    CSCN_SYMBOL *s = context->symbol;
    const CSCN_AFFINE_GRID *m = context->model;
    const i32 c = s->maxClass;
    if (m != nullptr && m->valid != 0 && s->gridFound == 1 && c >= 1 && c < kCscnGridSide) {
        GEO_POINT node[4];  // slot order
        static constexpr i32 kNodes[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (i32 k = 0; k < 4; ++k) {
            const i32 u = kNodes[k][0] * c, v = kNodes[k][1] * c;
            // Cells are stored row by row with c + 1 nodes to a row. A node located in the image
            // outranks the model's prediction.
            const CSCN_REFERENCE_CELL &cell = s->referenceCells[v * (c + 1) + u];
            node[k] = cell.imageFound != 0 ? GEO_POINT{cell.imageX, cell.imageY} : ModelAt(m, u, v);
        }
        *set = CSCN_SIDE_SET{};
        Geo_LineThroughPoints(&node[0], &node[1], &set->sides[kCscnSide01].line);
        Geo_LineThroughPoints(&node[3], &node[2], &set->sides[kCscnSide23].line);
        Geo_LineThroughPoints(&node[1], &node[2], &set->sides[kCscnSide12].line);
        Geo_LineThroughPoints(&node[0], &node[3], &set->sides[kCscnSide30].line);
        for (CSCN_EDGE_SEGMENT &side : set->sides) side.valid = 1;
        if (CSCN_IntersectSides(set) == 1) return 1;
    }
    return CSCN_OuterOutline(s, set, context->moduleSizes);
}

// Extends a side by one traced segment. Answers the index of the chosen segment in the given
// array, or -1 with the follower unchanged. On a pick, the segment's ends join the point list, the
// side line is refitted through the whole list and the direction is nudged.
i32 CSCN_FollowSide(CSCN_SIDE_FOLLOWER *f, const CSCN_EDGE_SEGMENT *segments, const i32 *scores, i32 count) {
    // A point ahead of the follower, so that angles at its position can be measured against the
    // direction.
    const GEO_POINT q{f->point.x + f->direction.x, f->point.y + f->direction.y};
    i32 pick = -1, best = 0;
    for (i32 i = 0; i < count; ++i) {
        const CSCN_EDGE_SEGMENT &s = segments[i];
        if (s.valid != 1) continue;
        // First gate: the segment must run nearly parallel to the direction. Cosines are scaled by
        // 1000, so a threshold of 940 allows about 20 degrees and 985 about 10.
        const i32 score = scores != nullptr ? scores[i] : CSCN_Cosine1000(POINT_I32{s.x1 - s.x0, s.y1 - s.y0}, f->direction);
        if (score < f->threshold) continue;
        const GEO_POINT e0{s.x0, s.y0}, e1{s.x1, s.y1};
        // Second gate: both ends must lie in the cone seen from the follower's point, which
        // rejects parallel edges off to the side. With direction (1600, 0), an end at (800, 160)
        // scores 980 and passes 940 but not 985.
        const i32 c0 = static_cast<i32>(1000.0 * Geo_CosAngleAt(&f->point, &q, &e0));
        const i32 c1 = static_cast<i32>(1000.0 * Geo_CosAngleAt(&f->point, &q, &e1));
        if (c0 < f->threshold || c1 < f->threshold) continue;
        // The straightest continuation wins by the sum of both ends; on a tie the later segment
        // replaces the earlier.
        if (pick < 0 || c0 + c1 >= best) {
            pick = i;
            best = c0 + c1;
        }
    }
    if (pick < 0) return -1;
    const CSCN_EDGE_SEGMENT &s = segments[pick];
    // With a full list the ends are dropped, while the fit still runs on the points already held.
    if (f->count < kFollowPoints) f->points[f->count++] = POINT_I32{s.x0, s.y0};
    if (f->count < kFollowPoints) f->points[f->count++] = POINT_I32{s.x1, s.y1};
    POINT_NODE nodes[kFollowPoints];
    for (i32 i = 0; i < f->count; ++i)
        nodes[i] = POINT_NODE{f->points[i].x, f->points[i].y, i + 1 < f->count ? &nodes[i + 1] : nullptr};
    LINE_FIT fit;
    // The fit is told the axis of the current side line, so the line keeps its form from one pick
    // to the next.
    if (Geo_FitLineToPointList(nodes, f->count, &fit, f->sideLine.alongX) == 1) {
        f->sideLine = fit;
        GEO_POINT x;
        // The point does not advance along the side: it returns to where the refitted line meets
        // the cross side. Angles are thus measured from the start corner throughout.
        if (Geo_IntersectLineFits(&f->sideLine, &f->crossLine, &x) == 1) f->point = x;
        // A segment running against the follower is turned its way first, so that the mean
        // neither shortens nor reverses the direction.
        POINT_I32 d{s.x1 - s.x0, s.y1 - s.y0};
        // Direction (1600, 0) with segment (-160, 32) turns the segment to (160, -32) and yields
        // (880, -16). The length shrinks, but only angles are taken from it. The products are
        // formed in 64 bits so that they cannot overflow.
        if (static_cast<i64>(d.x) * f->direction.x + static_cast<i64>(d.y) * f->direction.y < 0) d = POINT_I32{-d.x, -d.y};
        f->direction = POINT_I32{(f->direction.x + d.x) / 2, (f->direction.y + d.y) / 2};
    }
    return pick;
}

// Lists every second segment of a side, in the order it is followed. The side index is that of
// kBorderSides: 01, 23, 12, 30. Both arrays need room for 6; classes up to 11 yield at most 5, and
// class 1 none.
i32 CSCN_ListBorderPositions(i32 side, i32 c, i32 *at, i32 *halved) {
    i32 n = 0;
    // Half the length where the segment ends at a corner finder: the border runs only from
    // the finder's separator to the first node there (on side 01 the segment from node (0, 0)).
    if (side == 0) {
        // Class 11 gives 8, 6, 4, 2, 0 with the last one halved; class 10 gives 7, 5, 3, 1 with
        // none halved.
        for (i32 p = c - 3; p >= 0 && n < 6; p -= 2) at[n] = p, halved[n++] = p == 0;
    } else if (side == 1) {
        for (i32 p = 1; p < c && n < 6; p += 2) at[n] = p, halved[n++] = p == c - 1;
    } else if (side == 2) {
        for (i32 p = 2; p < c && n < 6; p += 2) at[n] = p, halved[n++] = p == c - 1;
    } else {
        // Here the position is the upper node of the segment, which runs from q - 1 to q, so the
        // one touching slot 0 has q equal to 1.
        for (i32 q = c - 1; q >= 1 && n < 6; q -= 2) at[n] = q, halved[n++] = q == 1;
    }
    return n;
}

namespace {

struct BorderSide {
    i32 entry;                       // side-set entry
    // The follower starts at startSlot unless only the node at otherSlot was found in the image;
    // then the two pairs swap roles.
    i32 startSlot, startCross;       // default start and its cross side
    i32 otherSlot, otherCross;
    // These slots run toward rising u or v whichever end the follower starts from, matching the
    // way the side tables are indexed.
    i32 fromSlot, toSlot;            // forward direction (reference)
    i32 sizeA, sizeB;
    // Sides 01 and 12 are crossed from inside to outside, 23 and 30 from outside to inside, so the
    // same border shows the opposite edge sense in the second pair.
    i32 risingInPass1;               // rising = (pass == 1) when 1, (pass != 1) when 0
};
// The row number is also the side index given to CSCN_ListBorderPositions and BorderPositions, so
// the three must be reordered together. Sides 01 and 23 come first because the other two take them
// as cross sides.
constexpr BorderSide kBorderSides[4] = {
    {kCscnSide01, 0, kCscnSide30, 1, kCscnSide12, 0, 1, 0, 1, 1},
    {kCscnSide23, 3, kCscnSide30, 2, kCscnSide12, 3, 2, 2, 3, 0},
    {kCscnSide12, 1, kCscnSide01, 2, kCscnSide23, 1, 2, 1, 2, 1},
    {kCscnSide30, 0, kCscnSide01, 3, kCscnSide23, 0, 3, 0, 3, 0},
};

// The grid node of a slot's corner.
void SlotNode(i32 slot, i32 c, i32 *u, i32 *v) {
    *u = slot == 1 || slot == 2 ? c : 0;
    *v = slot >= 2 ? c : 0;
}

// One border segment to trace: the node N it ends at and the two diagonal neighbours that place
// the crossing. For side 01 at p = 4, N is (5, 0) and the neighbours are (4, 1) and (4, -1), so
// the crossing lies at u = 4 2/3 and runs from v = 1/3 to -1/3.
struct BorderPosition {
    i32 nu, nv;          // N
    i32 m1u, m1v, m2u, m2v;
    // Both pointers lead into the symbol's own side tables, so writing through them changes the
    // grid itself.
    CSCN_EDGE_SEGMENT *entry;
    // The segment that leaves the border at N toward the inside; crossing it with the traced one
    // fixes the node.
    CSCN_EDGE_SEGMENT *partner;
    i32 endAtN;          // of the traced segment
    i32 partnerEndAtN;
    i32 halved;
};

// The positions of side `k` (table order), at most 6.
i32 BorderPositions(CSCN_SYMBOL *s, i32 k, i32 c, BorderPosition *out) {
    i32 at[6], halved[6];
    const i32 n = CSCN_ListBorderPositions(k, c, at, halved);
    for (i32 i = 0; i < n; ++i) {
        const i32 p = at[i];
        // Row sides are indexed [u][v] from node u to u + 1, column sides [v][u] from v to v + 1.
        // That decides which end touches N: end 1 on sides 01 and 30, end 0 on the others.
        if (k == 0)
            out[i] = BorderPosition{p + 1, 0, p, 1, p, -1, &s->rowSides[p][0], &s->columnSides[0][p + 1], 1, 0, halved[i]};
        else if (k == 1)
            out[i] = BorderPosition{p, c, p + 1, c + 1, p + 1, c - 1, &s->rowSides[p][c], &s->columnSides[c - 1][p], 0, 1,
                                    halved[i]};
        else if (k == 2)
            out[i] = BorderPosition{c, p, c - 1, p + 1, c + 1, p + 1, &s->columnSides[p][c], &s->rowSides[c - 1][p], 0, 1,
                                    halved[i]};
        else
            out[i] = BorderPosition{0, p, -1, p - 1, 1, p - 1, &s->columnSides[p - 1][0], &s->rowSides[0][p], 1, 0, halved[i]};
    }
    return n;
}

POINT_I32 EndOf(const CSCN_EDGE_SEGMENT &s, i32 end) { return end == 0 ? POINT_I32{s.x0, s.y0} : POINT_I32{s.x1, s.y1}; }

void SetEnd(CSCN_EDGE_SEGMENT *s, i32 end, POINT_I32 p) {
    if (end == 0) {
        s->x0 = p.x;
        s->y0 = p.y;
    } else {
        s->x1 = p.x;
        s->y1 = p.y;
    }
}

}  // namespace

// Traces the missing border segments and pins border nodes on them. A selector of 0 takes the
// outline from the grid or finders, any other value from the context's corners. Answers 0 without
// a valid model or outline, or for a class outside 1 to 11; in the class case the unrefined
// outline has already been stored.
i32 CSCN_RefineBorder(CSCN_GRID_CONTEXT *context, i32 selector) {
    CSCN_SYMBOL *s = context->symbol;
    CSCN_AFFINE_GRID *m = context->model;
    i32 t = 0;
    for (i32 k = 0; k < 4; ++k)
        if (Filled(s, k)) {
            // Largest distance per axis between a pinned node and its prediction: one and a half
            // modules, in sixteenths, from the first finder present. A module size of 40 gives 60,
            // or 3.75 pixels.
            t = static_cast<i32>(1.5f * s->corners[k].moduleSize + 0.5f);
            break;
        }
    if (m == nullptr || m->valid == 0) return 0;
    CSCN_SIDE_SET set;
    if (selector == 0) {
        if (CSCN_SidesFromGrid(context, &set) != 1) return 0;
    } else {
        CSCN_QuadFromPoints(context->corners, &set);
    }
    s->refinedSides = set;
    s->refinedSidesValid = 1;
    const i32 c = s->maxClass;
    if (c > 11) return 0;
    if (c < 1) return 0;
    const u32 pass1 = g_cscnCurrentPass == 1 ? 1u : 0u;
    for (i32 k = 0; k < 4; ++k) {
        const BorderSide &b = kBorderSides[k];
        i32 su, sv, ou, ov;
        SlotNode(b.startSlot, c, &su, &sv);
        SlotNode(b.otherSlot, c, &ou, &ov);
        const CSCN_REFERENCE_CELL &startCell = s->referenceCells[sv * (c + 1) + su];
        const CSCN_REFERENCE_CELL &otherCell = s->referenceCells[ov * (c + 1) + ou];
        // Starting from a corner really seen in the image beats starting from one derived by
        // crossing lines.
        const bool fromOther = otherCell.imageFound != 0 && startCell.imageFound == 0;
        const i32 startSlot = fromOther ? b.otherSlot : b.startSlot, endSlot = fromOther ? b.startSlot : b.otherSlot;
        CSCN_SIDE_FOLLOWER f{};
        f.sideLine = set.sides[b.entry].line;
        f.crossLine = set.sides[fromOther ? b.otherCross : b.startCross].line;
        const POINT_I32 start = set.corners[kEntryOfSlot[startSlot]], end = set.corners[kEntryOfSlot[endSlot]];
        f.point = start;
        f.direction = POINT_I32{end.x - start.x, end.y - start.y};
        f.threshold = 940;
        const CSCN_REFERENCE_CELL &first = fromOther ? otherCell : startCell, &second = fromOther ? startCell : otherCell;
        // Located corner nodes seed the point list, so the first refit already passes near them.
        if (first.imageFound != 0) f.points[f.count++] = POINT_I32{first.imageX, first.imageY};
        if (second.imageFound != 0) f.points[f.count++] = POINT_I32{second.imageX, second.imageY};
        const POINT_I32 from = set.corners[kEntryOfSlot[b.fromSlot]], to = set.corners[kEntryOfSlot[b.toSlot]];
        CSCN_TRACE_REQUEST req{};
        req.moduleWidth = (context->moduleSizes[b.sizeA] + context->moduleSizes[b.sizeB] + 1) / 2;
        req.rising = b.risingInPass1 != 0 ? pass1 : 1u - pass1;
        req.refDirection = POINT_I32{to.x - from.x, to.y - from.y};
        req.minCosine = 940;
        req.checkDirection = 1;
        BorderPosition positions[6];
        const i32 np = BorderPositions(s, k, c, positions);
        for (i32 i = 0; i < np; ++i) {
            BorderPosition &p = positions[i];
            // A segment found earlier is kept as it is and does not feed the follower.
            if (p.entry->valid != 0) continue;
            const POINT_I32 nPoint = ModelAt(m, p.nu, p.nv);
            const GEO_POINT a = Third(nPoint, ModelAt(m, p.m1u, p.m1v)), e = Third(nPoint, ModelAt(m, p.m2u, p.m2v));
            CSCN_EDGE_SEGMENT segs[kSideTraces];
            i32 scores[kSideTraces];
            req.from = &a;
            req.to = &e;
            req.segments = segs;
            req.scores = scores;
            req.maxSegments = kSideTraces;
            // In whole pixels: with modules 3 wide, 30 for a full segment and 15 for a halved one.
            req.minLength = (p.halved != 0 ? 5 : 10) * req.moduleWidth;
            const i32 n = CSCN_TraceEdgesAcross(&req);
            i32 kept = 0;
            for (i32 j = 0; j < n; ++j) {
                // The model is used in reverse: the segment's end at N is converted to grid
                // coordinates and must come out as N. This drops parallel edges that belong to
                // another node. Scores are compacted together with the segments, since
                // CSCN_FollowSide reads both by one index.
                m->point = EndOf(segs[j], p.endAtN);
                if (CSCN_SolveGridCoordinates(m) == 0 || m->u != p.nu || m->v != p.nv) continue;
                segs[kept] = segs[j];
                scores[kept] = scores[j];
                ++kept;
            }
            const i32 picked = CSCN_FollowSide(&f, segs, scores, kept);
            if (picked < 0) continue;
            *p.entry = segs[picked];
            // Without the crossing segment the traced one still stays in the table; only the node
            // is left unpinned.
            if (p.partner->valid == 0) continue;
            GEO_POINT x;
            if (Geo_IntersectLineFits(&p.entry->line, &p.partner->line, &x) == 0) continue;
            // A crossing far from the prediction means that one of the two lines belongs to
            // something else, so neither the ends nor the cell are moved.
            if (x.x - nPoint.x > t || nPoint.x - x.x > t || x.y - nPoint.y > t || nPoint.y - x.y > t) continue;
            // Both segments are made to end in the very same point, which keeps the lattice joined
            // at the node.
            SetEnd(p.entry, p.endAtN, x);
            SetEnd(p.partner, p.partnerEndAtN, x);
            CSCN_REFERENCE_CELL &cell = s->referenceCells[p.nv * (c + 1) + p.nu];
            cell.imageX = x.x;
            cell.imageY = x.y;
            cell.imageFound = 1;
        }
        // The corners are recomputed at once, because the sides still to come take their start
        // point, direction and cross line from this set.
        if (f.count > 1) {
            set.sides[b.entry].line = f.sideLine;
            CSCN_IntersectSides(&set);
        }
    }
    s->refinedSides = set;
    s->refinedSidesValid = 1;
    return 1;
}

namespace {

// A line through the found cells at distance 1, then 2, from (u, v) along one axis, else
// through a side-table entry; 1 when found.
i32 NeighbourLine(const CSCN_SYMBOL *s, i32 c, i32 u, i32 v, i32 alongU, LINE_FIT *out) {
    POINT_NODE nodes[4];
    i32 n = 0;
    for (i32 k = 1; k <= 2; ++k) {
        const i32 lo = (alongU != 0 ? u : v) - k, hi = (alongU != 0 ? u : v) + k;
        const i32 ends[2] = {lo, hi};
        for (const i32 w : ends) {
            if (w < 0 || w > c) continue;
            const CSCN_REFERENCE_CELL &cell = s->referenceCells[alongU != 0 ? v * (c + 1) + w : w * (c + 1) + u];
            if (cell.imageFound == 0) continue;
            nodes[n] = POINT_NODE{cell.imageX, cell.imageY, nullptr};
            if (n > 0) nodes[n - 1].next = &nodes[n];
            ++n;
        }
        // Two cells fix the line exactly; a third, possible in the second round only, calls for a
        // fit.
        if (n == 2) {
            const GEO_POINT a{nodes[0].x, nodes[0].y}, b{nodes[1].x, nodes[1].y};
            Geo_LineThroughPoints(&a, &b, out);
            return 1;
        }
        if (n > 2) {
            const i32 dx = nodes[1].x - nodes[0].x, dy = nodes[1].y - nodes[0].y;
            // The fit runs along the axis on which the first two cells lie further apart.
            const i32 alongX = (dx < 0 ? -dx : dx) > (dy < 0 ? -dy : dy) ? 1 : 0;
            if (Geo_FitLineToPointList(nodes, n, out, alongX) == 1) return 1;
        }
        const CSCN_EDGE_SEGMENT *low = nullptr, *high = nullptr;
        if (lo >= 1) low = alongU != 0 ? &s->rowSides[lo][v] : &s->columnSides[lo][u];
        if (hi <= c) high = alongU != 0 ? &s->rowSides[hi - 1][v] : &s->columnSides[hi - 1][u];
        if (low != nullptr && low->valid != 0) {
            *out = low->line;
            return 1;
        }
        if (high != nullptr && high->valid != 0) {
            *out = high->line;
            return 1;
        }
    }
    return 0;
}

// Radius of the cells on a side from its finders, else from the opposite side's.
i32 SideRadius(const CSCN_SYMBOL *s, i32 a, i32 b, i32 oa, i32 ob) {
    const bool fa = Filled(s, a), fb = Filled(s, b);
    // Dividing the sum by 32 averages the two sizes and turns sixteenths into whole pixels: 40 and
    // 56 give 3.
    if (fa && fb) return static_cast<i32>((s->corners[a].moduleSize + s->corners[b].moduleSize) / 32.0f);
    if (fa) return static_cast<i32>(s->corners[a].moduleSize / 16.0f);
    if (fb) return static_cast<i32>(s->corners[b].moduleSize / 16.0f);
    return static_cast<i32>((s->corners[oa].moduleSize + s->corners[ob].moduleSize) / 32.0f);
}

}  // namespace

// Lists the border nodes that lie between those pinned by CSCN_RefineBorder: on side 01 at class
// 11 that one pins 9, 7, 5, 3, 1 and this lists 10, 8, 6, 4, 2. Corners are left out. The arrays
// need 20 entries, reached at class 11.
i32 CSCN_ListBorderTargets(i32 c, i32 *u, i32 *v, i32 *group) {
    i32 n = 0;
    if (c < 2 || c > 11) return 0;
    for (i32 p = c - 1; p > 0; p -= 2) u[n] = p, v[n] = 0, group[n++] = 0;
    for (i32 p = 1; p < c; p += 2) u[n] = c, v[n] = p, group[n++] = 1;
    for (i32 p = c - 2; p > 0; p -= 2) u[n] = 0, v[n] = p, group[n++] = 2;
    for (i32 p = 2; p < c; p += 2) u[n] = p, v[n] = c, group[n++] = 3;
    return n;
}

i32 CSCN_BorderTargetRadius(const CSCN_SYMBOL *s, i32 group) {
    // The first two slots bound the group's own side, the last two the opposite one.
    static constexpr i32 kSlots[4][4] = {{0, 1, 2, 3}, {1, 2, 0, 3}, {0, 3, 1, 2}, {2, 3, 0, 1}};
    const i32 *k = kSlots[group & 3];
    return SideRadius(s, k[0], k[1], k[2], k[3]);
}

// Places each listed border node where a line along its row crosses a line along its column. It
// works best after CSCN_RefineBorder, whose pinned nodes are the direct neighbours here. Nodes
// lacking either line, or whose lines do not cross, keep their cell.
void CSCN_RefineCells(CSCN_SYMBOL *symbol) {
    const i32 c = symbol->maxClass;
    if (symbol->gridFound != 1 || c < 2 || c > 11) return;
    i32 tu[20], tv[20], tg[20];
    const i32 n = CSCN_ListBorderTargets(c, tu, tv, tg);
    for (i32 i = 0; i < n; ++i) {
        LINE_FIT row, column;
        if (NeighbourLine(symbol, c, tu[i], tv[i], 1, &row) == 0) continue;
        if (NeighbourLine(symbol, c, tu[i], tv[i], 0, &column) == 0) continue;
        GEO_POINT x;
        if (Geo_IntersectLineFits(&row, &column, &x) == 0) continue;
        const i32 radius = CSCN_BorderTargetRadius(symbol, tg[i]);
        // Larger modules skip the centre-of-mass step and keep the plain crossing.
        if (radius <= 12) CSCN_CentreOfMass(&x, radius);
        CSCN_REFERENCE_CELL &cell = symbol->referenceCells[tv[i] * (c + 1) + tu[i]];
        cell.imageX = x.x;
        cell.imageY = x.y;
        // The new node counts as a neighbour for targets later in the list, so their order affects
        // the result.
        cell.imageFound = 1;
    }
}

namespace {

// How one side is followed when there is no lattice, just the outline's corners.
struct CornerSide {
    i32 entry;
    i32 slotA, slotB;        // seed order and module sizes
    i32 startSlot, cross;    // start corner and crossLine
    i32 dirFrom, dirTo;      // direction
    i32 refFrom, refTo;      // initial reference direction
    // Set for side 23 alone, whose reference runs from slot 2 to 3 while the follower goes from 3
    // to 2. Replacing it by the follower's direction would turn it round.
    i32 fixedReference;      // 1: the reference stays after a pick
    i32 cornerA, cornerB;    // the side's corners: slots, each with the side crossing there
    i32 crossA, crossB;
};
constexpr CornerSide kCornerSides[4] = {
    {kCscnSide01, 0, 1, 0, kCscnSide30, 0, 1, 0, 1, 0, 0, 1, kCscnSide30, kCscnSide12},
    {kCscnSide23, 3, 2, 3, kCscnSide30, 3, 2, 2, 3, 1, 3, 2, kCscnSide30, kCscnSide12},
    {kCscnSide12, 1, 2, 1, kCscnSide01, 1, 2, 1, 2, 0, 1, 2, kCscnSide01, kCscnSide23},
    {kCscnSide30, 0, 3, 3, kCscnSide23, 3, 0, 3, 0, 0, 0, 3, kCscnSide01, kCscnSide23},
};
// Cells 0..3 hold the corners of slots 0, 1, 3, 2.
constexpr i32 kCellOfSlot[4] = {0, 1, 3, 2};

// Maps a square frame, three units per class step, onto the current corners: class 4 gives a 12 by
// 12 frame. The frame points must follow slot order to pair with the corners.
i32 FitCorners(const CSCN_SIDE_SET &set, i32 c0, PERSPECTIVE *t) {
    const i32 f = 3 * c0;
    const GEO_POINT from[4] = {{0, 0}, {f, 0}, {f, f}, {0, f}};
    const GEO_POINT to[4] = {set.corners[kEntryOfSlot[0]], set.corners[kEntryOfSlot[1]], set.corners[kEntryOfSlot[2]],
                             set.corners[kEntryOfSlot[3]]};
    return Geo_FitPerspectivePairs(from, to, 4, 1048576, t);
}

// The crossing of side k's positions: frame points of position p.
void CornerCrossing(i32 side, i32 c0, i32 p, GEO_POINT *a, GEO_POINT *b) {
    // Each crossing starts two units inside the frame and ends two outside, so all four sides show
    // the border with the same edge sense.
    const i32 f = 3 * c0;
    switch (side) {
        case 0: *a = GEO_POINT{p, 2}, *b = GEO_POINT{p, -2}; break;
        case 1: *a = GEO_POINT{p, f - 2}, *b = GEO_POINT{p, f + 2}; break;
        case 2: *a = GEO_POINT{f - 2, p}, *b = GEO_POINT{f + 2, p}; break;
        default: *a = GEO_POINT{2, p}, *b = GEO_POINT{-2, p}; break;
    }
}

}  // namespace

// Positions are three units apart, one per class step. With class 2 (frame 6) side 01 gives 2 and
// 5, side 30 gives 2, and the other two give 4. Side 30 counts down because it is followed from
// slot 3 to slot 0.
i32 CSCN_ListCornerPositions(i32 side, i32 c0, i32 *out, i32 room) {
    i32 n = 0;
    const i32 f = 3 * c0;
    if (side == 0) {
        for (i32 k = 2; k <= f - 1 && n < room; k += 3) out[n++] = k;
    } else if (side == 3) {
        for (i32 k = f - 4; k >= 2 && n < room; k -= 3) out[n++] = k;
    } else {
        for (i32 k = 4; k <= f - 2 && n < room; k += 3) out[n++] = k;
    }
    return n;
}

namespace {

// Copies two corners of the set into the four-cell grid of class 1, where slot 2 at (1, 1) is cell
// 3 and slot 3 at (0, 1) is cell 2.
void SetCornerCells(CSCN_SYMBOL *symbol, const CSCN_SIDE_SET &set, i32 slotA, i32 slotB) {
    const i32 slots[2] = {slotA, slotB};
    for (const i32 slot : slots) {
        CSCN_REFERENCE_CELL &cell = symbol->referenceCells[kCellOfSlot[slot]];
        cell.imageX = set.corners[kEntryOfSlot[slot]].x;
        cell.imageY = set.corners[kEntryOfSlot[slot]].y;
    }
}

}  // namespace

// Makes a grid of one cell from the outline, then sharpens its corners side by side. The outline,
// corner cells and class 1 are stored before the refinement begins, so they also stand when the
// class or perspective check answers 0.
i32 CSCN_BuildCornerGrid(CSCN_SYMBOL *symbol) {
    CSCN_SIDE_SET set;
    i32 sizes[4];
    if (CSCN_OuterOutline(symbol, &set, sizes) == 0) return 0;
    symbol->refinedSides = set;
    symbol->refinedSidesValid = 1;
    // Must be read before the class is set to 1 below: the real class still sets the frame size
    // and the number of crossings.
    const i32 c0 = symbol->maxClass;
    for (i32 slot = 0; slot < 4; ++slot) SetCornerCells(symbol, set, slot, slot);
    symbol->gridFound = 1;
    symbol->minClass = symbol->maxClass = 1;
    PERSPECTIVE t;
    if (c0 < 1 || c0 > 11 || FitCorners(set, c0, &t) == 0) return 0;
    const u32 pass1 = g_cscnCurrentPass == 1 ? 1u : 0u;
    for (i32 k = 0; k < 4; ++k) {
        const CornerSide &cs = kCornerSides[k];
        CSCN_SIDE_FOLLOWER f{};
        f.sideLine = set.sides[cs.entry].line;
        f.crossLine = set.sides[cs.cross].line;
        const POINT_I32 start = set.corners[kEntryOfSlot[cs.startSlot]];
        f.point = start;
        const POINT_I32 df = set.corners[kEntryOfSlot[cs.dirFrom]], dt = set.corners[kEntryOfSlot[cs.dirTo]];
        f.direction = POINT_I32{dt.x - df.x, dt.y - df.y};
        // Stricter than the lattice tracing, since no model is there to check which node a segment
        // belongs to.
        f.threshold = 985;
        const i32 seeds[2] = {cs.slotA, cs.slotB};
        // Only corners backed by a finder become points; the others are estimates that would pull
        // the fit.
        for (const i32 slot : seeds)
            if (Filled(symbol, slot)) f.points[f.count++] = set.corners[kEntryOfSlot[slot]];
        const POINT_I32 rf = set.corners[kEntryOfSlot[cs.refFrom]], rt = set.corners[kEntryOfSlot[cs.refTo]];
        CSCN_TRACE_REQUEST req{};
        req.maxSegments = kSideTraces;
        req.moduleWidth = (sizes[cs.slotA] + sizes[cs.slotB] + 1) / 2;
        req.minLength = 6 * req.moduleWidth;
        req.rising = pass1;
        req.refDirection = POINT_I32{rt.x - rf.x, rt.y - rf.y};
        req.minCosine = 985;
        req.checkDirection = 1;
        i32 positions[32];
        const i32 np = CSCN_ListCornerPositions(k, c0, positions, 32);
        for (i32 i = 0; i < np; ++i) {
            GEO_POINT fa, fb, ia, ib;
            CornerCrossing(k, c0, positions[i], &fa, &fb);
            if (Geo_MapPointPerspective(&t, fa.x, fa.y, &ia.x, &ia.y) == 0 ||
                Geo_MapPointPerspective(&t, fb.x, fb.y, &ib.x, &ib.y) == 0)
                continue;
            // The perspective yields sixteenths of a pixel, while the trace takes its end points
            // in whole pixels.
            const GEO_POINT a{ia.x / 16, ia.y / 16}, b{ib.x / 16, ib.y / 16};
            CSCN_EDGE_SEGMENT segs[kSideTraces];
            i32 scores[kSideTraces];
            req.from = &a;
            req.to = &b;
            req.segments = segs;
            req.scores = scores;
            const i32 n = CSCN_TraceEdgesAcross(&req);
            if (n <= 0) continue;
            // Later crossings on this side are judged against the direction found so far rather
            // than the outline's first guess.
            if (CSCN_FollowSide(&f, segs, scores, n) >= 0 && cs.fixedReference == 0) req.refDirection = f.direction;
        }
        // Fewer than two points do not define a side, so the outline's line stays.
        if (f.count <= 1) continue;
        set.sides[cs.entry].line = f.sideLine;
        GEO_POINT ca, cb;
        // The refined side moves both of its corners. If a crossing fails, this side's cells are
        // not rewritten and the next side is tried.
        if (Geo_IntersectLineFits(&set.sides[cs.entry].line, &set.sides[cs.crossA].line, &ca) == 0) continue;
        set.corners[kEntryOfSlot[cs.cornerA]] = ca;
        if (Geo_IntersectLineFits(&set.sides[cs.entry].line, &set.sides[cs.crossB].line, &cb) == 0) continue;
        set.corners[kEntryOfSlot[cs.cornerB]] = cb;
        // The perspective is refitted to the moved corners so that the next side is crossed at
        // better places; after the last side there is no further use for it. A failed fit ends the
        // refinement with 1, keeping the cells written so far.
        if (k < 3 && FitCorners(set, c0, &t) == 0) return 1;
        SetCornerCells(symbol, set, cs.cornerA, cs.cornerB);
    }
    // Crosses the final lines once more so that the stored corners agree with all four refined
    // sides.
    CSCN_IntersectSides(&set);
    symbol->refinedSides = set;
    symbol->refinedSidesValid = 1;
    return 1;
}

}  // namespace vexo
