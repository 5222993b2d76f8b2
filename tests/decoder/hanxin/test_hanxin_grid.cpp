// The reference grid on hand-made lattices: the affine model's solving and assignment, the
// pairing's refusal, the grid size from the finders, the version range narrowed to the class,
// cells and side tables kept inside their bounds, a grid with too few cells reduced, and the
// border targets of the cell refinement.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/pixel.h"
#include "decoder_test.h"
#include "hanxin_segment.h"
#include "hanxin/cscn_grid.h"
#include "hanxin/cscn_outline.h"
#include "hanxin/cscn_symbol.h"
#include "hanxin/cscn_tables.h"
#include "toolkit/geometry.h"

namespace {

using namespace vexo;

// A lattice of 10 px steps (1/16 pixel), node (u, v) of the hand-made model at kHxGridAt(u, v)
// with the first node placed at (1, 1).
constexpr i32 kHxGridStep = 160;
GEO_POINT HxGridAt(i32 u, i32 v) { return GEO_POINT{1600 + u * kHxGridStep, 1200 + v * kHxGridStep}; }

CSCN_EDGE_SEGMENT HxGridSegment(GEO_POINT a, GEO_POINT b) { return hanxin_test::EdgeSegment(a, b); }

// Lines meeting at node (u, v) as the symbol's staircase has them: on an even node the column
// line ends where the row line starts, on an odd node the row line ends where the column
// line starts.
void HxGridAddNode(CSCN_OUTLINE *o, i32 u, i32 v) {
    if (((u + v) & 1) == 0) {
        o->columnSegments[o->columnCount++] = HxGridSegment(HxGridAt(u, v - 1), HxGridAt(u, v));
        o->rowSegments[o->rowCount++] = HxGridSegment(HxGridAt(u, v), HxGridAt(u + 1, v));
    } else {
        o->rowSegments[o->rowCount++] = HxGridSegment(HxGridAt(u - 1, v), HxGridAt(u, v));
        o->columnSegments[o->columnCount++] = HxGridSegment(HxGridAt(u, v), HxGridAt(u, v + 1));
    }
}

// Finders whose lattice corners lie on model nodes (grid coordinates before the shift).
void HxGridFinder(CSCN_SYMBOL *s, i32 slot, i32 u, i32 v) {
    s->corners[slot].valid = 1;
    s->corners[slot].moduleSize = 48;
    s->corners[slot].latticeCorner = HxGridAt(u, v);
}

class HanXinGrid : public vexo_test::DecoderTest {
protected:
    void SetUp() override {
        DecoderTest::SetUp();
        // A blank frame: the border refinement traces nothing on it.
        blank_.assign(static_cast<size_t>(400) * 300, 128);
        Pix_SetImagePointer(blank_.data());
        Pix_SetImageSize(400, 300);
        g_cscnCurrentPass = 1;
    }
    std::vector<u8> blank_;
};

// Solving: Cramer's rule to the nearest node, a singular basis and a quotient beyond 32
// bits refused; the origin the mean of what was added.
TEST_F(HanXinGrid, SolveAndOrigin) {
    CSCN_AFFINE_GRID m{};
    m.basisU = POINT_I32{160, 20};
    m.basisV = POINT_I32{-20, 160};
    m.origin = POINT_I32{100, 100};
    m.point = POINT_I32{100 + 3 * 160 - 2 * 20 + 70, 100 + 3 * 20 + 2 * 160 - 70};
    ASSERT_EQ(CSCN_SolveGridCoordinates(&m), 1);
    EXPECT_EQ(m.u, 3);
    EXPECT_EQ(m.v, 2);
    m.basisV = POINT_I32{320, 40};  // parallel to basis u
    EXPECT_EQ(CSCN_SolveGridCoordinates(&m), 0);
    m.basisU = POINT_I32{1, 0};
    m.basisV = POINT_I32{0, 1};
    m.origin = POINT_I32{-2147483647, 0};
    m.point = POINT_I32{2147483647, 0};  // u = 2^32 - 2
    EXPECT_EQ(CSCN_SolveGridCoordinates(&m), 0);
    m = CSCN_AFFINE_GRID{};
    m.basisU = POINT_I32{160, 0};
    m.basisV = POINT_I32{0, 160};
    m.point = POINT_I32{500, 300};
    m.u = 1;
    m.v = 1;
    CSCN_AccumulateOrigin(&m, 1);
    m.point = POINT_I32{820, 630};
    m.u = 3;
    m.v = 3;
    CSCN_AccumulateOrigin(&m, 0);
    EXPECT_EQ(m.count, 2);
    EXPECT_EQ(m.origin.x, (340 + 340) / 2);
    EXPECT_EQ(m.origin.y, (140 + 150) / 2);
}

// Assignment: a node is assigned only when its orientation differs from the parity of
// u + v; a singular basis answers 0 and assigns nothing; a pass without a node leaves the
// basis as it was (no mean over nothing).
TEST_F(HanXinGrid, Assignment) {
    CSCN_AFFINE_GRID m{};
    m.valid = 1;
    m.basisU = POINT_I32{160, 0};
    m.basisV = POINT_I32{0, 160};
    m.count = 1;  // an origin is set
    struct HxGridAssignCase {
        i32 u, v, orientation, assigned;
    };
    const HxGridAssignCase cases[] = {{2, 0, 1, 1}, {2, 0, 0, 0}, {1, 0, 0, 1}, {1, 0, 1, 0}, {3, 4, 0, 1}, {4, 4, 0, 0}};
    CSCN_GRID_NODE nodes[6]{};
    for (int i = 0; i < 6; ++i) {
        nodes[i].point = POINT_I32{cases[i].u * 160 + 5, cases[i].v * 160 - 7};
        nodes[i].orientation = cases[i].orientation;
    }
    CSCN_ASSIGNMENT a{&m, nodes, 6, 100, -100, 100, -100};
    EXPECT_EQ(CSCN_AssignGrid(&a, 0, 0), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(nodes[i].assigned, cases[i].assigned) << i;
        if (cases[i].assigned != 0) {
            EXPECT_EQ(nodes[i].u, cases[i].u);
            EXPECT_EQ(nodes[i].v, cases[i].v);
        }
    }
    EXPECT_EQ(a.minU, 1);
    EXPECT_EQ(a.maxU, 3);
    EXPECT_EQ(a.maxV, 4);
    // A pass without a node, estimating: the basis stays.
    CSCN_ASSIGNMENT none{&m, nodes, 0, 0, 0, 0, 0};
    EXPECT_EQ(CSCN_AssignGrid(&none, 1, 1), 0);
    EXPECT_EQ(m.basisU.x, 160);
    EXPECT_EQ(m.basisV.y, 160);
    EXPECT_EQ(m.valid, 1);
    // Singular basis.
    for (CSCN_GRID_NODE &n : nodes) n.assigned = 0;
    m.basisV = POINT_I32{320, 0};
    EXPECT_EQ(CSCN_AssignGrid(&a, 0, 1), 0);
    for (const CSCN_GRID_NODE &n : nodes) EXPECT_EQ(n.assigned, 0);
    EXPECT_EQ(m.count, 1);
}

// The pairing refuses families above 96 lines (the outline never holds that many), pairs
// end to start within an eighth of the line, and builds both orientations.
TEST_F(HanXinGrid, Pairing) {
    static CSCN_EDGE_SEGMENT rows[97], columns[97];
    for (int i = 0; i < 97; ++i) {
        rows[i] = HxGridSegment(HxGridAt(i % 9, i / 9), HxGridAt(i % 9 + 1, i / 9));
        columns[i] = HxGridSegment(HxGridAt(i % 9, i / 9 - 1), HxGridAt(i % 9, i / 9));
    }
    static CSCN_PAIRING p;
    p.rows = rows;
    p.columns = columns;
    for (const int n : {97, 96}) {
        p.rowCount = n;
        p.columnCount = 3;
        EXPECT_EQ(CSCN_PairSegments(&p), n == 97 ? 0 : 3) << n;
        p.rowCount = 3;
        p.columnCount = n;
        EXPECT_EQ(CSCN_PairSegments(&p) > 0, n == 96) << n;
    }
    CSCN_OUTLINE o{};
    HxGridAddNode(&o, 2, 2);  // even: orientation 1
    HxGridAddNode(&o, 3, 2);  // odd: orientation 0 (its row line is the one from (2, 2))
    o.rowSegments[1].x1 += 20;  // 1.25 px off: within 160 / 8
    p.rows = o.rowSegments;
    p.rowCount = o.rowCount;
    p.columns = o.columnSegments;
    p.columnCount = o.columnCount;
    ASSERT_EQ(CSCN_PairSegments(&p), 2);
    EXPECT_EQ(p.firstPassCount, 1);
    EXPECT_EQ(p.nodes[0].orientation, 1);
    EXPECT_EQ(p.nodes[1].orientation, 0);
}

// A hand-made class-4 lattice: finders solving to (0, 0) and (4, 0) give c = 4; the range
// 30..40 becomes 30..31; nodes beyond the grid at (c + 1, v) fill no cell (cell (0, 1) keeps
// its own node's position, cell (0, 3) stays unfound); nodes on u = 0 and v = 0 whose lines
// span from -1 write nothing outside the side tables (the words after each table stay zero).
TEST_F(HanXinGrid, BuildClassFour) {
    static CSCN_OUTLINE o;
    o = CSCN_OUTLINE{};
    HxGridAddNode(&o, 1, 1);  // the first node: (1, 1) of the model
    HxGridAddNode(&o, 2, 2);
    HxGridAddNode(&o, 3, 1);
    HxGridAddNode(&o, 5, 0);  // beyond the grid: odd
    HxGridAddNode(&o, 5, 2);  // beyond the grid, odd: its cell index is that of (0, 3)
    HxGridAddNode(&o, 2, 0);  // even: its column line comes from v = -1
    HxGridAddNode(&o, 0, 1);  // odd: its row line comes from u = -1
    o.corners[1] = POINT_I32{200, 0};
    o.corners[2] = POINT_I32{200, 200};
    o.corners[3] = POINT_I32{0, 200};
    static CSCN_SYMBOL s;
    s = CSCN_SYMBOL{};
    HxGridFinder(&s, 0, 0, 0);
    HxGridFinder(&s, 1, 4, 0);
    s.minVersion = 30;
    s.maxVersion = 40;
    s.maxClass = 5;
    CSCN_BuildReferenceGrid(&o, &s);
    EXPECT_EQ(s.gridFound, 1);
    EXPECT_EQ(s.maxClass, 4);
    EXPECT_EQ(s.minClass, 4);
    EXPECT_EQ(s.minVersion, 30);
    EXPECT_EQ(s.maxVersion, 31);
    EXPECT_EQ(s.minSize, 81);
    EXPECT_EQ(s.maxSize, 83);
    const auto cell = [&](int u, int v) -> const CSCN_REFERENCE_CELL & { return s.referenceCells[v * 5 + u]; };
    EXPECT_EQ(cell(0, 1).imageFound, 1);  // the node at (0, 1) itself
    EXPECT_EQ(cell(0, 1).imageX, HxGridAt(0, 1).x);
    EXPECT_EQ(cell(1, 1).imageFound, 1);
    EXPECT_EQ(cell(1, 1).imageX, HxGridAt(1, 1).x);
    EXPECT_EQ(cell(1, 1).imageY, HxGridAt(1, 1).y);
    EXPECT_EQ(cell(2, 2).imageFound, 1);
    EXPECT_EQ(cell(0, 3).imageFound, 0);  // no node of its own: (5, 2) left it as it was
    // The (0, 1) node's row line spans from u = -1 and the (2, 0) node's column line from
    // v = -1: neither is entered; their other lines are.
    EXPECT_EQ(s.rowSides[0][1].valid, 0);
    EXPECT_EQ(s.columnSides[1][0].valid, 1);
    EXPECT_EQ(s.rowSides[2][0].valid, 1);
    EXPECT_EQ(s.columnSides[0][2].valid, 0);
    // Nothing written past the grid's cells or before the tables.
    for (int i = 25; i < kCscnGridSide * kCscnGridSide; ++i) EXPECT_EQ(s.referenceCells[i].imageFound, 0) << i;
    for (int u = 0; u < kCscnGridSide; ++u) EXPECT_EQ(s.columnSides[11][u].valid, 0) << u;
}

// The class the finders fix must hold a version of the size estimate's range: a class-4
// grid against versions 1..3 or 32..40 is refused and the range kept (the corner-only grid
// follows); against 20..24 it narrows the range to 22..24.
TEST_F(HanXinGrid, ClassOutsideTheSizeRangeRefused) {
    struct Case {
        i32 minVersion, maxVersion, result, gridFound, minAfter, maxAfter;
    };
    const Case cases[] = {{1, 3, 0, 0, 1, 3}, {32, 40, 0, 0, 32, 40}, {20, 24, 1, 1, 22, 24}};
    for (const Case &c : cases) {
        static CSCN_OUTLINE o;
        o = CSCN_OUTLINE{};
        HxGridAddNode(&o, 1, 1);
        HxGridAddNode(&o, 2, 2);
        HxGridAddNode(&o, 3, 1);
        o.corners[1] = POINT_I32{200, 0};
        o.corners[2] = POINT_I32{200, 200};
        o.corners[3] = POINT_I32{0, 200};
        static CSCN_SYMBOL s;
        s = CSCN_SYMBOL{};
        HxGridFinder(&s, 0, 0, 0);
        HxGridFinder(&s, 1, 4, 0);
        s.minVersion = c.minVersion;
        s.maxVersion = c.maxVersion;
        s.minClass = CSCN_VersionGroup(c.minVersion);
        s.maxClass = CSCN_VersionGroup(c.maxVersion);
        const i32 minClass = s.minClass, maxClass = s.maxClass;
        SCOPED_TRACE(c.minVersion);
        EXPECT_EQ(CSCN_BuildReferenceGrid(&o, &s), c.result);
        EXPECT_EQ(s.gridFound, c.gridFound);
        EXPECT_EQ(s.minVersion, c.minAfter);
        EXPECT_EQ(s.maxVersion, c.maxAfter);
        EXPECT_EQ(s.minClass, c.result != 0 ? 4 : minClass);
        EXPECT_EQ(s.maxClass, c.result != 0 ? 4 : maxClass);
    }
}

// A class-3 grid with three found cells (two finders and one node) is reduced to class 1
// and answers 0; with more it stands.
TEST_F(HanXinGrid, TooFewCellsReduce) {
    for (const int extra : {0, 1}) {
        static CSCN_OUTLINE o;
        o = CSCN_OUTLINE{};
        HxGridAddNode(&o, 1, 1);
        if (extra != 0) HxGridAddNode(&o, 2, 2);
        o.corners[1] = POINT_I32{200, 0};
        o.corners[2] = POINT_I32{200, 200};
        o.corners[3] = POINT_I32{0, 200};
        static CSCN_SYMBOL s;
        s = CSCN_SYMBOL{};
        HxGridFinder(&s, 0, 0, 0);
        HxGridFinder(&s, 1, 3, 0);
        s.minVersion = 11;
        s.maxVersion = 21;
        const i32 r = CSCN_BuildReferenceGrid(&o, &s);
        int found = 0;
        for (int i = 0; i < 16; ++i) found += s.referenceCells[i].imageFound;
        // The extra node's column line also meets the first node's row line: a third node.
        EXPECT_EQ(found > 3, extra != 0) << found;
        EXPECT_GE(found, 3);
        EXPECT_EQ(r, extra != 0 ? 1 : 0);
        EXPECT_EQ(s.maxClass, extra != 0 ? 3 : 1);
        EXPECT_EQ(s.minClass, extra != 0 ? 3 : 1);
        EXPECT_EQ(s.gridFound, 1);
    }
}

// Sweeps that traced nothing give no model: 0, the record untouched.
TEST_F(HanXinGrid, EmptySweeps) {
    static CSCN_OUTLINE o;
    o = CSCN_OUTLINE{};
    static CSCN_SYMBOL s;
    s = CSCN_SYMBOL{};
    HxGridFinder(&s, 0, 0, 0);
    HxGridFinder(&s, 1, 4, 0);
    s.minVersion = 30;
    s.maxVersion = 40;
    EXPECT_EQ(CSCN_BuildReferenceGrid(&o, &s), 0);
    EXPECT_EQ(s.gridFound, 0);
    EXPECT_EQ(s.maxVersion, 40);
}

// A basis of nearly opposite vectors (one unpaired row line (20000, 1), one column line
// (-19999, -1): determinant -1) places two finders 4 steps apart on one row at grid
// coordinates near 1.6 x 10^7: the grid's origin moves there by products of some 3 x 10^11
// that cancel to a point beside the finders, and are formed in 64 bits (UBSan). The grid of
// class 4 is built (the versions narrowed to 22..31) and, with only its two finder cells
// found, reduced to class 1.
TEST_F(HanXinGrid, FarGridOriginInSixtyFourBits) {
    static CSCN_OUTLINE o;
    o = CSCN_OUTLINE{};
    o.rowSegments[o.rowCount++] = HxGridSegment(GEO_POINT{1000, 1000}, GEO_POINT{21000, 1001});
    o.columnSegments[o.columnCount++] = HxGridSegment(GEO_POINT{30000, 5000}, GEO_POINT{10001, 4999});
    o.corners[1] = POINT_I32{200, 0};
    o.corners[2] = POINT_I32{200, 200};
    o.corners[3] = POINT_I32{0, 200};
    static CSCN_SYMBOL s;
    s = CSCN_SYMBOL{};
    // From the row line's start: u = dx - 19999 dy, v = dx - 20000 dy, exact in single
    // precision below 2^24; slot 0 at (15999200, 16000000), slot 1 at (15999204, 16000000).
    s.corners[0].valid = s.corners[1].valid = 1;
    s.corners[0].moduleSize = s.corners[1].moduleSize = 48;
    s.corners[0].latticeCorner = GEO_POINT{1000, 200};
    s.corners[1].latticeCorner = GEO_POINT{81000, 204};
    s.minVersion = 20;
    s.maxVersion = 40;
    EXPECT_EQ(CSCN_BuildReferenceGrid(&o, &s), 0);
    EXPECT_EQ(s.minVersion, 22);
    EXPECT_EQ(s.maxVersion, 31);
    EXPECT_EQ(s.gridFound, 1);
    EXPECT_EQ(s.maxClass, 1);
    // The finder cells seeded where the finders are.
    EXPECT_EQ(s.referenceCells[0].imageX, 1000);
    EXPECT_EQ(s.referenceCells[4].imageX, 81000);
}

// The cell refinement's targets: none below c = 2, 20 for c = 11; radii from the
// side's finders, else the opposite side's.
TEST_F(HanXinGrid, BorderTargets) {
    i32 u[20], v[20], g[20];
    EXPECT_EQ(CSCN_ListBorderTargets(1, u, v, g), 0);
    ASSERT_EQ(CSCN_ListBorderTargets(11, u, v, g), 20);
    const i32 want[20][2] = {{10, 0}, {8, 0}, {6, 0}, {4, 0}, {2, 0}, {11, 1}, {11, 3}, {11, 5}, {11, 7}, {11, 9},
                             {0, 9},  {0, 7}, {0, 5}, {0, 3}, {0, 1}, {2, 11}, {4, 11}, {6, 11}, {8, 11}, {10, 11}};
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(u[i], want[i][0]) << i;
        EXPECT_EQ(v[i], want[i][1]) << i;
    }
    CSCN_SYMBOL s{};
    s.corners[0].valid = s.corners[3].valid = 1;
    s.corners[0].moduleSize = 100;
    s.corners[3].moduleSize = 121;
    EXPECT_EQ(CSCN_BorderTargetRadius(&s, 1), (100 + 121) / 32);  // side 12 from slots 0 and 3
    EXPECT_EQ(CSCN_BorderTargetRadius(&s, 2), (100 + 121) / 32);  // side 30 itself
    EXPECT_EQ(CSCN_BorderTargetRadius(&s, 0), 100 / 16);          // side 01: slot 0 alone
}


// The border refinement's positions per side (01, 23, 12, 30) and the corner-only grid's: for
// c = 2 sides 01 and 12 have none, sides 23 and 30 one each, traced with half the minimum
// length; on every side the position whose segment ends at a corner finder is the one traced
// with half the length (on side 01 s = 0: the segment from the slot-0 finder to node (1, 0),
// some ten modules); with c0 = 1 the corner-only grid traces side 01 at frame x = 2 only.
TEST_F(HanXinGrid, SidePositions) {
    struct HxGridPositionCase {
        int side, c;
        std::vector<int> at, halved;
    };
    const HxGridPositionCase border[] = {
        {0, 2, {}, {}},        {1, 2, {1}, {1}},          {2, 2, {}, {}},           {3, 2, {1}, {1}},
        {0, 4, {1}, {0}},      {1, 4, {1, 3}, {0, 1}},    {2, 4, {2}, {0}},         {3, 4, {3, 1}, {0, 1}},
        {0, 3, {0}, {1}},      {0, 5, {2, 0}, {0, 1}},
        {0, 11, {8, 6, 4, 2, 0}, {0, 0, 0, 0, 1}},        {1, 11, {1, 3, 5, 7, 9}, {0, 0, 0, 0, 0}},
        {2, 11, {2, 4, 6, 8, 10}, {0, 0, 0, 0, 1}},       {3, 11, {10, 8, 6, 4, 2}, {0, 0, 0, 0, 0}},
    };
    for (const HxGridPositionCase &k : border) {
        i32 at[6], halved[6];
        const int n = CSCN_ListBorderPositions(k.side, k.c, at, halved);
        EXPECT_EQ(std::vector<int>(at, at + n), k.at) << "side " << k.side << " c " << k.c;
        EXPECT_EQ(std::vector<int>(halved, halved + n), k.halved) << "side " << k.side << " c " << k.c;
    }
    const HxGridPositionCase corner[] = {
        {0, 1, {2}, {}}, {1, 1, {}, {}}, {2, 1, {}, {}}, {3, 1, {}, {}},
        {0, 3, {2, 5, 8}, {}}, {1, 3, {4, 7}, {}}, {2, 3, {4, 7}, {}}, {3, 3, {5, 2}, {}},
    };
    for (const HxGridPositionCase &k : corner) {
        i32 at[32];
        const int n = CSCN_ListCornerPositions(k.side, k.c, at, 32);
        EXPECT_EQ(std::vector<int>(at, at + n), k.at) << "side " << k.side << " c0 " << k.c;
    }
}

// The cell refinement's crossing: a radius of 12 (finder modules of 200/16 px) pulls it to the
// dark spot's centroid 4 px away; 13 (208/16 px) takes the crossing unchanged.
TEST_F(HanXinGrid, CellRadiusThirteenTakesTheCrossing) {
    for (int i = 0; i < 400 * 300; ++i) blank_[i] = 200;
    const GEO_POINT target = HxGridAt(1, 0);  // (110, 75) px: the target (1, 0) of a class-2 grid
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x) blank_[(target.y / 16 + y) * 400 + target.x / 16 + 4 + x] = 20;
    for (const int size : {200, 208}) {
        static CSCN_SYMBOL s;
        s = CSCN_SYMBOL{};
        s.gridFound = 1;
        s.minClass = s.maxClass = 2;
        s.corners[0].valid = s.corners[1].valid = 1;
        s.corners[0].moduleSize = s.corners[1].moduleSize = static_cast<f32>(size);
        const int cells[4][2] = {{0, 0}, {2, 0}, {1, 1}, {1, 2}};  // the target's row and column neighbours
        for (const auto &uv : cells) {
            CSCN_REFERENCE_CELL &cell = s.referenceCells[uv[1] * 3 + uv[0]];
            const GEO_POINT at = HxGridAt(uv[0], uv[1]);
            cell.imageX = at.x;
            cell.imageY = at.y;
            cell.imageFound = 1;
        }
        ASSERT_EQ(CSCN_BorderTargetRadius(&s, 0), size == 200 ? 12 : 13);
        CSCN_RefineCells(&s);
        const CSCN_REFERENCE_CELL &cell = s.referenceCells[1];
        ASSERT_EQ(cell.imageFound, 1) << size;
        if (size == 200) {
            EXPECT_NEAR(cell.imageX, target.x + 4 * 16, 8);
            EXPECT_NEAR(cell.imageY, target.y, 8);
        } else {
            EXPECT_EQ(cell.imageX, target.x);
            EXPECT_EQ(cell.imageY, target.y);
        }
    }
}

// Following a side whose border segments run against the follower (started from the side's
// other corner): each segment is picked in turn to the end of the side, the direction keeps
// its sense, and the side line is refitted through all of them.
TEST_F(HanXinGrid, FollowerAgainstItsSegments) {
    CSCN_SIDE_FOLLOWER f{};
    const GEO_POINT a{0, 800}, b{16000, 960};  // a slightly sloping side, 1/16 pixel
    Geo_LineThroughPoints(&a, &b, &f.sideLine);
    const GEO_POINT c{0, 0}, d{0, 3200};
    Geo_LineThroughPoints(&c, &d, &f.crossLine);
    f.point = a;
    f.direction = POINT_I32{b.x - a.x, b.y - a.y};
    f.threshold = 940;
    f.points[f.count++] = a;
    for (int k = 0; k < 8; ++k) {
        // A segment 1.5 lattice steps on, two pixels below the old side, ends reversed.
        const i32 x0 = 1600 + k * 1760, x1 = x0 + 1280;
        const i32 y = 832 + 32 + x0 / 100;
        CSCN_EDGE_SEGMENT seg = HxGridSegment(GEO_POINT{x1, y + 8}, GEO_POINT{x0, y});
        const i32 score = 990;
        ASSERT_EQ(CSCN_FollowSide(&f, &seg, &score, 1), 0) << k;
        // The sense kept and the length no shorter than a segment (the plain mean gives
        // 7360, 3040, 880, then -200 and no further pick).
        EXPECT_GT(f.direction.x, 1280) << k;
        EXPECT_EQ(f.count, 3 + 2 * k);
    }
    // The refitted line runs through the segments, 32/16 px below the first side.
    const double at = f.sideLine.alongX != 0 ? f.sideLine.slope * 8000 + f.sideLine.offset : 0;
    EXPECT_NEAR(at, 832 + 32 + 80, 40);
}

// Side 01 of a class-4 grid (steps of 40 px, node (0, 0) at (60, 60) px) with one border
// line, 3 px wide, running from u = 0.25 to node (2, 0) 8 px outside the side: seen from slot
// 0's corner its near end lies 39 degrees off the side, from slot 1's corner 3. The follower
// starts from slot 1's corner, and picks the line, only when the cell of node (4, 0) is
// image-found and that of (0, 0) is not; its point list then starts at that cell, so the
// refitted side runs through the cell and the picked segment's ends.
TEST_F(HanXinGrid, SideZeroOneFromSlotOne) {
    constexpr int kW = 400, kH = 300;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) blank_[y * kW + x] = (x >= 70 && x <= 140 && y >= 51 && y <= 53) ? 30 : 200;
    struct Case {
        bool found00, foundC0, picked;
    };
    const Case cases[] = {{false, true, true}, {true, true, false}, {false, false, false}, {true, false, false}};
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "(0, 0) found " << k.found00 << ", (4, 0) found " << k.foundC0);
        static CSCN_SYMBOL s;
        s = CSCN_SYMBOL{};
        s.gridFound = 1;
        s.minClass = s.maxClass = 4;
        CSCN_AFFINE_GRID m{};
        m.valid = 1;
        m.origin = POINT_I32{60 * 16, 60 * 16};
        m.basisU = POINT_I32{40 * 16, 0};
        m.basisV = POINT_I32{0, 40 * 16};
        for (int v = 0; v <= 4; ++v)
            for (int u = 0; u <= 4; ++u) {
                CSCN_REFERENCE_CELL &cell = s.referenceCells[v * 5 + u];
                cell.column = u;
                cell.row = v;
                cell.present = 1;
            }
        const POINT_I32 cellC0{220 * 16, 60 * 16};
        if (k.found00) {
            s.referenceCells[0].imageX = m.origin.x;
            s.referenceCells[0].imageY = m.origin.y;
            s.referenceCells[0].imageFound = 1;
        }
        if (k.foundC0) {
            s.referenceCells[4].imageX = cellC0.x;
            s.referenceCells[4].imageY = cellC0.y;
            s.referenceCells[4].imageFound = 1;
        }
        CSCN_GRID_CONTEXT context{};
        const POINT_I32 corners[4] = {{60, 60}, {220, 60}, {220, 220}, {60, 220}};
        for (int i = 0; i < 4; ++i) {
            context.corners[i] = corners[i];
            context.moduleSizes[i] = 3;
        }
        context.symbol = &s;
        context.model = &m;
        ASSERT_EQ(CSCN_RefineBorder(&context, 0), 1);
        const CSCN_EDGE_SEGMENT &e = s.rowSides[1][0];
        ASSERT_EQ(e.valid != 0, k.picked);
        if (!k.picked) continue;
        // Along the band (within its 3 px), from u = 0.25 to node (2, 0).
        EXPECT_NEAR(e.y0, 52 * 16, 24);
        EXPECT_NEAR(e.y1, 52 * 16, 24);
        EXPECT_LT(e.x0, 80 * 16);
        EXPECT_NEAR(e.x1, 140 * 16, 24);
        POINT_NODE list[3] = {{cellC0.x, cellC0.y, &list[1]}, {e.x0, e.y0, &list[2]}, {e.x1, e.y1, nullptr}};
        LINE_FIT want;
        ASSERT_EQ(Geo_FitLineToPointList(list, 3, &want, 1), 1);
        const LINE_FIT &got = s.refinedSides.sides[kCscnSide01].line;
        ASSERT_EQ(got.alongX, 1);
        for (const double x : {60.0, 140.0, 220.0})
            EXPECT_NEAR(got.slope * x * 16 + got.offset, want.slope * x * 16 + want.offset, 1) << x;
    }
}

// The corner-only grid whose first perspective cannot be fitted: finders at slots 0 and 2
// whose outer arm lines (sides 01 and 30, sides 12 and 23) all run through one point P, so
// that the outline's four corners coincide and the four frame corners map to one point.
// The fit's normal equations are then singular; at these points (whole multiples of 16 px,
// c0 a power of two) single precision meets the zero pivot exactly. The call answers 0 after
// the first two steps: the side set copied, cells 0-3 at P, the grid of class 1; the cells
// get no place and no flags.
TEST_F(HanXinGrid, CornerGridFirstFitFails) {
    struct Case {
        i32 x, y;  // P, whole pixels
        i32 c0;
    };
    const Case cases[] = {{160, 120, 1}, {48, 208, 1}, {352, 32, 1}, {160, 120, 2}, {96, 272, 4}, {384, 16, 8}};
    for (const Case &k : cases) {
        const i32 c0 = k.c0;
        SCOPED_TRACE(testing::Message() << "P (" << k.x << ", " << k.y << ") px, c0 " << c0);
        const i32 px = k.x * 16, py = k.y * 16;
        static CSCN_SYMBOL s;
        s = CSCN_SYMBOL{};
        for (const i32 slot : {0, 2}) {
            s.corners[slot].valid = 1;
            s.corners[slot].moduleSize = 48;
            s.corners[slot].latticeCorner = GEO_POINT{px, py};
        }
        s.corners[0].lines[0] = LINE_FIT{0.0, static_cast<f64>(py), 1};         // side 01: y = P.y
        s.corners[0].lines[3] = LINE_FIT{0.0, static_cast<f64>(px), 0};         // side 30: x = P.x
        s.corners[2].lines[3] = LINE_FIT{1.0, static_cast<f64>(py - px), 1};    // side 12: slope 1
        s.corners[2].lines[0] = LINE_FIT{-1.0, static_cast<f64>(px + py), 0};   // side 23: slope -1
        s.minClass = s.maxClass = c0;
        CSCN_SIDE_SET set;
        i32 sizes[4];
        ASSERT_EQ(CSCN_OuterOutline(&s, &set, sizes), 1);
        for (int e = 0; e < 4; ++e) {
            ASSERT_EQ(set.corners[e].x, px) << e;
            ASSERT_EQ(set.corners[e].y, py) << e;
        }
        EXPECT_EQ(CSCN_EnsureGrid(&s, 0), 0);
        EXPECT_EQ(s.gridFound, 1);
        EXPECT_EQ(s.minClass, 1);
        EXPECT_EQ(s.maxClass, 1);
        EXPECT_EQ(s.refinedSidesValid, 1);
        for (int e = 0; e < 4; ++e) {
            const CSCN_EDGE_SEGMENT &got = s.refinedSides.sides[e], &want = set.sides[e];
            EXPECT_EQ(got.valid, want.valid) << e;
            EXPECT_EQ(got.line.slope, want.line.slope) << e;
            EXPECT_EQ(got.line.offset, want.line.offset) << e;
            EXPECT_EQ(got.line.alongX, want.line.alongX) << e;
            EXPECT_EQ(s.refinedSides.corners[e].x, px) << e;
            EXPECT_EQ(s.refinedSides.corners[e].y, py) << e;
        }
        for (int c = 0; c < 4; ++c) {
            const CSCN_REFERENCE_CELL &cell = s.referenceCells[c];
            EXPECT_EQ(cell.imageX, px) << c;
            EXPECT_EQ(cell.imageY, py) << c;
            EXPECT_EQ(cell.imageFound, 0) << c;
            EXPECT_EQ(cell.present, 0) << c;
            EXPECT_EQ(cell.column, 0) << c;
            EXPECT_EQ(cell.row, 0) << c;
        }
    }
}

}  // namespace
