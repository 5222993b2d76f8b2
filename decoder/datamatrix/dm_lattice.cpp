// The region lattice of a Data Matrix candidate: the cell next to the L corner (whose timing
// edges give the module counts), then every further region. Two paths: the standard one
// finds each timing edge by the pair search near its predicted place; the large-symbol one,
// for long arms, moves lines of five slopes along a window on the solid edges.
#include <cstring>

#include "core/pixel.h"
#include "datamatrix/dm_line_walk.h"
#include "datamatrix/dm_locate.h"
#include "toolkit/geometry.h"
#include "toolkit/geometry_points.h"

namespace vexo {

namespace {

// Arms up to and including these lengths stay on the standard path. Class 2 gets the larger limit,
// so its arms of 200 and 240 px stay there while a class 1 arm of 151 px does not.
constexpr i32 kLargeSingleLimit = 150;
constexpr i32 kLargeSquare2Limit = 250;
constexpr i32 kCellMinScore = 99;        // a pair search at or below fails the first cell
// The sum has to exceed this as well: scores of 100 and 150 each pass alone but fail together,
// while 100 and 200 just pass.
constexpr i32 kCellMinSum = 299;
constexpr i32 kLargeMinScore = 149;
constexpr i32 kLargeMinSum = 299;
// Unlike the limits above, a score equal to this one passes.
constexpr i32 kCompleteMinScore = 61;
// Internal marker for a failed fit or weak first cell on the large path; DM_TryLargeSymbolPath
// turns it into -5, on which DM_LocateAndSize falls back to DM_MeasureCell.
constexpr i32 kLargeFailed = -50;
// Line sets are indexed 0 to the region count, so that count has to stay below this.
constexpr i32 kLineSets = 7;
constexpr i32 kRefitPasses = 3;

// Row 0 is the top of the symbol and row regionRows the bottom, so the L corner sits at
// Node(regionRows, 0) and the first cell between rows regionRows - 1 and regionRows.
GEO_POINT &Node(DM_GEOMETRY *geo, i32 r, i32 c) { return geo->lattice[r][c]; }
// Fourth vertex of the parallelogram with c opposite it: (100, 0) + (0, -50) - (0, 0) gives (100,
// -50). It is a prediction that holds exactly without perspective.
GEO_POINT Plus(GEO_POINT a, GEO_POINT b, GEO_POINT c) { return GEO_POINT{a.x + b.x - c.x, a.y + b.y - c.y}; }

// The fits below order their points so that the probes run towards the lighter side.
enum class Edge { LeftSolid, BottomSolid, TopOuter, TopInner, RightOuter, RightInner };

// a, b: lower then upper node for vertical edges, left then right for horizontal ones.
i32 FitEdge(Edge e, i32 darkOnLight, GEO_POINT a, GEO_POINT b, i32 probe, SLOPE_LINE *out) {
    bool aFirst = false;
    switch (e) {
        // For a dark symbol the left side is walked upwards, which keeps the light outside on the
        // walker's left hand; the other cases keep that same hand.
        case Edge::LeftSolid: aFirst = darkOnLight != 0; break;
        case Edge::BottomSolid: aFirst = darkOnLight == 0; break;
        case Edge::TopOuter: aFirst = darkOnLight != 0; break;
        // Beyond an inner boundary lies the solid edge of the next region, darker than the
        // alternating timing edge, so the order is the reverse of TopOuter.
        case Edge::TopInner: aFirst = darkOnLight == 0; break;
        case Edge::RightOuter: aFirst = darkOnLight == 0; break;
        case Edge::RightInner: aFirst = darkOnLight != 0; break;
    }
    return aFirst ? DM_FitEdgeLine(a, b, probe, out) : DM_FitEdgeLine(b, a, probe, out);
}

// The polarity that orders the fits: a mirrored candidate's L turns the other way, which
// puts the lighter side of every edge on the other hand.
i32 FitPolarity(const DM_PREPARED_CANDIDATE *cand) { return (cand->darkOnLight != 0) != (cand->mirrored != 0) ? 1 : 0; }

// Where two slope lines meet; out is kept when they are parallel.
void Meet(const SLOPE_LINE &a, const SLOPE_LINE &b, GEO_POINT *out) {
    Geo_IntersectSlopeLines(out, a.slope, a.intercept, b.slope, b.intercept);
}

SLOPE_LINE Through(GEO_POINT p, GEO_POINT q) {
    SLOPE_LINE l{};
    Geo_SlopeLineFromPoints(p, q, &l);
    return l;
}

// The line keeps its slope and passes through p.
void Reanchor(SLOPE_LINE *l, GEO_POINT p) {
    // A vertical line has no finite slope, so its intercept field holds x instead of y at x = 0.
    // Otherwise slope 2 through (10, 30) gives intercept 10.
    if (l->slope == kVerticalSlope) {
        l->intercept = p.x;
    } else {
        l->intercept = p.y - l->slope * p.x;
    }
}

// Segment intersection, kept when parallel.
void MeetSegments(GEO_POINT a, GEO_POINT b, GEO_POINT c, GEO_POINT d, GEO_POINT *out) {
    Geo_IntersectSegments(&a, &b, &c, &d, out);
}

// Classes with a single region row, where the top of the first cell is the top of the symbol.
bool TopIsOuter(i32 cls) { return cls == -1 || cls == 0 || cls == 1; }
// Class -1 is absent because it has two region columns, which makes the right edge of its first
// cell an inner boundary.
bool RightIsOuter(i32 cls) { return cls == 0 || cls == 1; }
bool ManyRegions(i32 cls) { return cls == 2 || cls == 4 || cls == 6; }

// Measures the cell at the L corner. Lines are slid along the left side to find the top edge and
// along the bottom side to find the right edge, all four sides are then fitted, and their
// crossings become the nodes that DM_CountModules samples. On success cols[0..1] and rows[0..1]
// hold the cell's sides, which DM_CompleteLargeLattice continues from.
i32 DM_MeasureLargeCell(DM_PREPARED_CANDIDATE *cand, DM_GEOMETRY *geo, const SLOPE_LINE &diagonal, SLOPE_LINE *cols,
                     SLOPE_LINE *rows) {
    const i32 cls = geo->layoutClass;
    geo->moduleCols = DM_DefaultModuleCount(cls, 0);
    geo->moduleRows = DM_DefaultModuleCount(cls, 1);
    geo->regionRows = cls == -1 || cls == 0 ? 1 : cls;
    geo->regionCols = cls == -1 ? 2 : (cls == 0 ? 1 : cls);
    const i32 R = geo->regionRows;
    GEO_POINT t1{}, t2{};
    if (ManyRegions(cls)) {
        DM_BoundaryWindowMulti(&cols[0], cand->corner, cand->armEnd1, cls, &t1, &t2);
    } else {
        DM_BoundaryWindowSingle(&cols[0], cand->corner, cand->armEnd1, &t1, &t2);
    }
    // The top edge starts with the slope of the bottom one; the search and the later fit adjust it
    // for perspective.
    rows[1] = rows[0];
    const i32 hint = cand->contrastHint / 2;
    // The threshold is shared state and is only raised here: a hint of 60 lifts 15 to 30. It stays
    // raised for the module count below and for a fallback to DM_MeasureCell.
    if (hint > DM_GetNoiseThreshold()) DM_SetNoiseThreshold(hint);
    GEO_POINT tl{}, br{};
    i32 scoreTop = 0;
    DM_SearchParallelEdge(t1, t2, &diagonal, &rows[1], cand->longerArm, &tl, &scoreTop);
    if (scoreTop <= kLargeMinScore) return kLargeFailed;
    if (ManyRegions(cls)) {
        DM_BoundaryWindowMulti(&rows[0], cand->corner, cand->armEnd2, cls, &t1, &t2);
    } else if (cls == -1) {
        // Class -1 has two region columns, so 2 is passed as the number of divisions; the class
        // number itself cannot serve.
        DM_BoundaryWindowMulti(&rows[0], cand->corner, cand->armEnd2, 2, &t1, &t2);
    } else {
        DM_BoundaryWindowSingle(&rows[0], cand->corner, cand->armEnd2, &t1, &t2);
    }
    cols[1] = cols[0];
    i32 scoreRight = 0;
    DM_SearchParallelEdge(t1, t2, &diagonal, &cols[1], cand->longerArm, &br, &scoreRight);
    if (scoreRight <= kLargeMinScore || scoreTop + scoreRight <= kLargeMinSum) return kLargeFailed;
    const i32 dark = FitPolarity(cand);
    if (!FitEdge(Edge::LeftSolid, dark, cand->corner, tl, 2 * geo->moduleCols / 3, &cols[0])) return kLargeFailed;
    // The found line must pass through tl, and cols[1] through br, before their crossing can give
    // the top right corner.
    Reanchor(&rows[1], tl);
    if (!FitEdge(Edge::BottomSolid, dark, cand->corner, br, 2 * geo->moduleRows / 3, &rows[0])) return kLargeFailed;
    Reanchor(&cols[1], br);
    // The parallelogram estimate remains as tr if the two lines turn out parallel.
    GEO_POINT tr = Plus(br, tl, cand->corner);
    Meet(cols[1], rows[1], &tr);
    if (!FitEdge(TopIsOuter(cls) ? Edge::TopOuter : Edge::TopInner, dark, tl, tr, geo->moduleRows, &rows[1])) {
        return kLargeFailed;
    }
    if (!FitEdge(RightIsOuter(cls) ? Edge::RightOuter : Edge::RightInner, dark, br, tr, geo->moduleCols, &cols[1])) {
        return kLargeFailed;
    }
    // These positions stand wherever a crossing below fails on parallel lines.
    Node(geo, R - 1, 0) = tl;
    Node(geo, R - 1, 1) = tr;
    Node(geo, R, 0) = cand->corner;
    Node(geo, R, 1) = br;
    Meet(cols[0], rows[1], &Node(geo, R - 1, 0));
    Meet(cols[1], rows[1], &Node(geo, R - 1, 1));
    Meet(cols[0], rows[0], &Node(geo, R, 0));
    Meet(cols[1], rows[0], &Node(geo, R, 1));
    // Counting reads the four nodes just stored and replaces the default module counts, so it has
    // to come last.
    const i32 r = DM_CountModules(g_image.data, geo);
    return r == -3 ? kDmStatusNoCandidate : r;
}

// Extends the first cell to all regions: up the left column, then column by column to the right,
// each from the bottom up. rows[k] is the k-th horizontal boundary from the bottom and is refitted
// for each column; cols[0] is the left side and cols[k] the right side of the k-th region from the
// bottom in the column being worked on.
i32 DM_CompleteLargeLattice(DM_PREPARED_CANDIDATE *cand, DM_GEOMETRY *geo, SLOPE_LINE *cols, SLOPE_LINE *rows) {
    const i32 R = geo->regionRows;
    const i32 C = geo->regionCols;
    const i32 dark = FitPolarity(cand);
    if (R < 1 || C < 1 || R >= kLineSets || C >= kLineSets) return kDmStatusNoCandidate;
    GEO_POINT t1{}, t2{};
    // The left column upwards; the new cell lies between node rows f - 1 and f.
    for (i32 i = 1; i <= R - 1; ++i) {
        const i32 f = R - i;
        GEO_POINT &up0 = Node(geo, f - 1, 0);
        GEO_POINT &up1 = Node(geo, f - 1, 1);
        const GEO_POINT lo0 = Node(geo, f, 0);
        const GEO_POINT lo1 = Node(geo, f, 1);
        // With f regions left, the next node is predicted at 1/f of the way to the arm end. For f
        // = 3, lo0.y = 200 and an end at 80, (80 + 2 * 200) / 3 = 160. At f = 1 it is the arm end
        // itself.
        up0 = GEO_POINT{(cand->armEnd1.x + (f - 1) * lo0.x) / f, (cand->armEnd1.y + (f - 1) * lo0.y) / f};
        up1 = Plus(up0, lo1, lo0);
        rows[i + 1] = rows[i];
        const SLOPE_LINE cellDiagonal = Through(up1, lo0);
        DM_BoundaryWindowSingle(&cols[0], lo0, up0, &t1, &t2);
        i32 score = 0;
        DM_SearchParallelEdge(t1, t2, &cellDiagonal, &rows[i + 1], cand->longerArm, &up0, &score);
        if (score == 0) return kDmStatusNoCandidate;
        // The search has moved up0, so the right-hand node is predicted again from it.
        up1 = Plus(up0, lo1, lo0);
        // One and a half cell widths from up0, so the fit also covers half of the next column:
        // up0.x = 10 and a width of 40 give 70.
        const GEO_POINT far{(2 * up0.x + 3 * (lo1.x - lo0.x)) / 2, (2 * up0.y + 3 * (lo1.y - lo0.y)) / 2};
        if (!FitEdge(i == R - 1 ? Edge::TopOuter : Edge::TopInner, dark, up0, far, geo->moduleRows, &rows[i + 1])) {
            return kLargeFailed;
        }
        // cols[0] is refitted for each region, so the next window follows the side as it runs
        // here.
        if (!FitEdge(Edge::LeftSolid, dark, lo0, up0, 2 * geo->moduleCols / 3, &cols[0])) return kLargeFailed;
        cols[i + 1] = cols[i];
        Meet(cols[i + 1], rows[i + 1], &up1);
        // Half a cell below lo1, which lets the fit take in part of the side already known: lo1.y
        // = 100 and up1.y = 60 give 120.
        const GEO_POINT below{(3 * lo1.x - up1.x) / 2, (3 * lo1.y - up1.y) / 2};
        if (!FitEdge(Edge::RightInner, dark, below, up1, geo->moduleCols, &cols[i + 1])) return kLargeFailed;
        Meet(cols[0], rows[i + 1], &up0);
        Meet(cols[i + 1], rows[i + 1], &up1);
    }
    // Further columns; the new column lies between node columns i and i + 1.
    for (i32 i = 1; i <= C - 1; ++i) {
        const i32 d = C - i;
        GEO_POINT &b1 = Node(geo, R, i + 1);
        GEO_POINT &u1 = Node(geo, R - 1, i + 1);
        const GEO_POINT b0 = Node(geo, R, i);
        const GEO_POINT u0 = Node(geo, R - 1, i);
        b1 = GEO_POINT{(cand->armEnd2.x + (d - 1) * b0.x) / d, (cand->armEnd2.y + (d - 1) * b0.y) / d};
        u1 = Plus(b1, u0, b0);
        const SLOPE_LINE cellDiagonal = Through(u1, b0);
        DM_BoundaryWindowSingle(&rows[0], b0, b1, &t1, &t2);
        i32 score = 0;
        // cols[1] enters with the slope of the previous column's boundary and leaves as the new
        // one.
        DM_SearchParallelEdge(t1, t2, &cellDiagonal, &cols[1], cand->longerArm, &b1, &score);
        if (score == 0) return kDmStatusNoCandidate;
        u1 = Plus(b1, u0, b0);
        const bool lastCol = i + 1 == C;
        if (!FitEdge(lastCol ? Edge::RightOuter : Edge::RightInner, dark, b1, u1, geo->moduleCols, &cols[1])) {
            return kLargeFailed;
        }
        const GEO_POINT left{(3 * u0.x - u1.x) / 2, (3 * u0.y - u1.y) / 2};
        const Edge top = geo->layoutClass == -1 ? Edge::TopOuter : Edge::TopInner;
        if (!FitEdge(top, dark, left, u1, geo->moduleRows, &rows[1])) return kLargeFailed;
        if (!FitEdge(Edge::BottomSolid, dark, b0, b1, 2 * geo->moduleRows / 3, &rows[0])) return kLargeFailed;
        Meet(cols[1], rows[0], &b1);
        Meet(cols[1], rows[1], &u1);
        // The upper regions of this column need no search: each node is predicted by crossing the
        // side from below with the row boundary from the left, both lines are refitted towards it,
        // and the node is taken again from the refitted pair.
        for (i32 j = 1; j <= R - 1; ++j) {
            cols[j + 1] = cols[j];
            GEO_POINT &n = Node(geo, R - j - 1, i + 1);
            Meet(cols[j + 1], rows[j + 1], &n);
            const GEO_POINT a = Node(geo, R - j, i + 1);
            const GEO_POINT b = Node(geo, R - j + 1, i + 1);
            // Middle of the region side below, so the fit spans one and a half regions; rowMid
            // does the same along the row boundary.
            const GEO_POINT colMid{(a.x + b.x) / 2, (a.y + b.y) / 2};
            if (!FitEdge(lastCol ? Edge::RightOuter : Edge::RightInner, dark, colMid, n, geo->moduleCols,
                         &cols[j + 1])) {
                return kLargeFailed;
            }
            const GEO_POINT l0 = Node(geo, R - j - 1, i - 1);
            const GEO_POINT l1 = Node(geo, R - j - 1, i);
            const GEO_POINT rowMid{(l0.x + l1.x) / 2, (l0.y + l1.y) / 2};
            if (!FitEdge(j == R - 1 ? Edge::TopOuter : Edge::TopInner, dark, rowMid, n, geo->moduleRows,
                         &rows[j + 1])) {
                return kLargeFailed;
            }
            Meet(cols[j + 1], rows[j + 1], &n);
        }
    }
    return 0;
}

i32 DM_MeasureLargeSymbol(DM_PREPARED_CANDIDATE *cand, DM_GEOMETRY *geo) {
    SLOPE_LINE cols[kLineSets] = {};
    SLOPE_LINE rows[kLineSets] = {};
    const i32 cls = geo->layoutClass;
    SLOPE_LINE diagonal{};
    if (cls == -1) {
        // The first cell covers half the width, so its diagonal ends midway along the top: ends at
        // x = 0 and 200 give 100. In the square classes the symbol's own diagonal runs through the
        // first cell.
        const GEO_POINT mid{(cand->armEnd1.x + cand->fourthCorner.x) / 2, (cand->armEnd1.y + cand->fourthCorner.y) / 2};
        diagonal = Through(mid, cand->corner);
    } else {
        diagonal = Through(cand->fourthCorner, cand->corner);
    }
    cols[0] = Through(cand->armEnd1, cand->corner);
    rows[0] = Through(cand->armEnd2, cand->corner);
    const i32 r = DM_MeasureLargeCell(cand, geo, diagonal, cols, rows);
    if (r != 0) return r;
    // One region means the first cell is already the whole lattice.
    if (cls == 0 || cls == 1) return 0;
    return DM_CompleteLargeLattice(cand, geo, cols, rows);
}

// p and q are both input and output: they enter as the predicted edge and come back as the found
// one. The result is its score.
i32 Search(u8 *image, GEO_POINT *p, GEO_POINT *q, GEO_POINT r, i32 reach) {
    return DM_SearchTimingEdge(image, p, q, r, reach);
}

}  // namespace

// Returns 1 when the lattice is complete, 0 when both arms are short enough for the standard path,
// -1 for bad arguments or a class outside -1 to 2, -5 when the caller should try DM_MeasureCell,
// and -3 when it should go on to the next class.
i32 DM_TryLargeSymbolPath(DM_PREPARED_CANDIDATE *cand, DM_GEOMETRY *geo) {
    if (cand == nullptr || geo == nullptr) return -1;
    const i32 cls = geo->layoutClass;
    if (cls < -1 || cls > 2) return -1;
    const i32 limit = cls == kDmLayoutSquare2 ? kLargeSquare2Limit : kLargeSingleLimit;
    if (cand->arm1Length <= limit && cand->arm2Length <= limit) return 0;
    const i32 r = DM_MeasureLargeSymbol(cand, geo);
    if (r == 0) return 1;
    return r == kLargeFailed || r == -5 ? -5 : -3;
}

// Standard measurement of the cell at the L corner: its far corners are predicted from the arms,
// the top and right timing edges are searched, the solid sides are fitted, and the modules are
// counted between the resulting nodes. Returns 0 with the counts in geo, otherwise a failure
// status.
i32 DM_MeasureCell(u8 *image, DM_PREPARED_CANDIDATE *cand, DM_GEOMETRY *geo) {
    if (cand == nullptr || geo == nullptr) return kDmStatusNoCandidate;
    const i32 cls = geo->layoutClass;
    geo->moduleCols = DM_DefaultModuleCount(cls, 0);
    geo->moduleRows = DM_DefaultModuleCount(cls, 1);
    GEO_POINT tl{}, br{};
    if (cls == kDmLayoutWideRectangle) {
        geo->regionRows = 1;
        geo->regionCols = 2;
        tl = cand->armEnd1;
        DM_FirstBoundaryPoint(cand->corner, cand->armEnd2, 2, &br);
    } else if (cls == kDmLayoutRectangle || cls == kDmLayoutSquare1) {
        geo->regionRows = 1;
        geo->regionCols = 1;
        tl = cand->armEnd1;
        br = cand->armEnd2;
    } else if (ManyRegions(cls)) {
        geo->regionRows = cls;
        geo->regionCols = cls;
        DM_FirstBoundaryPoint(cand->corner, cand->armEnd1, cls, &tl);
        DM_FirstBoundaryPoint(cand->corner, cand->armEnd2, cls, &br);
    } else {
        return kDmStatusNoCandidate;
    }
    const i32 R = geo->regionRows;
    const GEO_POINT bl = cand->corner;
    GEO_POINT tr = Plus(br, tl, bl);
    // Each search moves its own copy of the far corner; the true corner is then where the two
    // found edges cross.
    GEO_POINT f1 = tr;
    GEO_POINT f2 = tr;
    const i32 scoreTop = Search(image, &tl, &f1, bl, DM_EdgeSearchReach(cand, geo, 1));
    if (scoreTop <= kCellMinScore) return kDmStatusNoCandidate;
    const i32 scoreRight = Search(image, &br, &f2, bl, DM_EdgeSearchReach(cand, geo, 0));
    MeetSegments(tl, f1, br, f2, &tr);
    if (scoreRight <= kCellMinScore || scoreTop + scoreRight <= kCellMinSum) return kDmStatusNoCandidate;
    const i32 dark = FitPolarity(cand);
    // DM_CountModules overwrites the counts in geo, so the starting values are kept for the second
    // pass.
    const i32 rows = geo->moduleRows, cols = geo->moduleCols, regionCols = geo->regionCols;
    // The side fits probe 1.5 modules of the count of the other side (the left side by the
    // columns, the bottom by the rows). On a rectangle the bottom probe so reaches several
    // modules inward (12 x 26 at 2 px: five modules, 10 px) and fits an inner edge; when the
    // cell then fails, it is fitted once more with each side's probe from its own count.
    i32 r = kDmStatusNoCandidate;
    for (i32 own = 0; own < 2; ++own) {
        // With equal counts the probes would be the same and the pass would repeat the first.
        if (own == 1 && rows == cols) break;
        geo->moduleRows = rows;
        geo->moduleCols = cols;
        geo->regionRows = R;
        geo->regionCols = regionCols;
        SLOPE_LINE left = Through(bl, tl);
        SLOPE_LINE bottom = Through(bl, br);
        // For the defaults of 20 columns and 8 rows the first pass uses 13 for the left side and 5
        // for the bottom, the second 5 and 13.
        const i32 leftProbe = 2 * (own != 0 ? rows : cols) / 3, bottomProbe = 2 * (own != 0 ? cols : rows) / 3;
        if (!FitEdge(Edge::LeftSolid, dark, bl, tl, leftProbe, &left)) continue;
        if (!FitEdge(Edge::BottomSolid, dark, bl, br, bottomProbe, &bottom)) continue;
        const SLOPE_LINE top = Through(tl, tr);
        const SLOPE_LINE right = Through(br, tr);
        GEO_POINT ntl = tl, nbr = br, nbl = bl;
        Meet(top, left, &ntl);
        Meet(right, bottom, &nbr);
        Meet(left, bottom, &nbl);
        Node(geo, R - 1, 0) = ntl;
        Node(geo, R - 1, 1) = tr;
        Node(geo, R, 0) = nbl;
        Node(geo, R, 1) = nbr;
        const i32 s = DM_CountModules(image, geo);
        if (s == 0) return s;
        // If the first pass stopped at a fit, r still holds kDmStatusNoCandidate and a failed
        // second count does not replace it.
        if (own == 0) r = s;  // a failed second fit answers as the first
    }
    return r;
}

// Refits the outer top and right sides over the full symbol while the solid left and bottom lines
// stay fixed, repeating because moved corners give the next fit a better start. Returns 1 if the
// lattice was changed, else 0.
i32 DM_RefitTimingSides(const DM_PREPARED_CANDIDATE *cand, DM_GEOMETRY *geo) {
    if (cand == nullptr || geo == nullptr) return 0;
    const i32 R = geo->regionRows, K = geo->regionCols;
    if (R < 1 || K < 1 || R >= kDmLatticeSide || K >= kDmLatticeSide) return 0;
    const i32 dark = FitPolarity(cand);
    const GEO_POINT bl = Node(geo, R, 0);
    GEO_POINT tl = Node(geo, 0, 0), tr = Node(geo, 0, K), br = Node(geo, R, K);
    const SLOPE_LINE left = Through(bl, tl), bottom = Through(bl, br);
    SLOPE_LINE top = Through(tl, tr), right = Through(br, tr);
    bool moved = false;
    for (i32 pass = 0; pass < kRefitPasses; ++pass) {
        SLOPE_LINE nt = Through(tl, tr), nr = Through(br, tr);
        // A failed fit ends the loop, and the sides accepted in earlier passes stand.
        if (!FitEdge(Edge::TopOuter, dark, tl, tr, geo->moduleRows * R, &nt)) break;
        if (!FitEdge(Edge::RightOuter, dark, br, tr, geo->moduleCols * K, &nr)) break;
        GEO_POINT ntl = tl, ntr = tr, nbr = br;
        Meet(nt, left, &ntl);
        Meet(nt, nr, &ntr);
        Meet(nr, bottom, &nbr);
        // Sum of the three corner moves, each by its larger coordinate: (1, 0), (2, -1) and (0, 0)
        // give 3. Zero means the fit has settled.
        const i32 shift = DM_ChebyshevLength(ntl, tl) + DM_ChebyshevLength(ntr, tr) + DM_ChebyshevLength(nbr, br);
        if (shift == 0) break;
        tl = ntl;
        tr = ntr;
        br = nbr;
        top = nt;
        right = nr;
        moved = true;
    }
    if (!moved) return 0;
    // The nodes between the corners move along their region boundaries onto the new sides.
    for (i32 c = 1; c < K; ++c) Meet(Through(Node(geo, R, c), Node(geo, 0, c)), top, &Node(geo, 0, c));
    for (i32 r = 1; r < R; ++r) Meet(Through(Node(geo, r, 0), Node(geo, r, K)), right, &Node(geo, r, K));
    Node(geo, 0, 0) = tl;
    Node(geo, 0, K) = tr;
    Node(geo, R, K) = br;
    return 1;
}

// Extends the first cell over the other regions by predicting each edge from neighbouring nodes
// and searching near it. It needs the nodes and module counts DM_MeasureCell left in geo; with one
// region both loops are empty and it returns 0.
i32 DM_CompleteLattice(u8 *image, DM_PREPARED_CANDIDATE *cand, DM_GEOMETRY *geo) {
    if (cand == nullptr || geo == nullptr) return kDmStatusNoCandidate;
    const i32 R = geo->regionRows;
    const i32 C = geo->regionCols;
    if (R < 1 || C < 1 || R >= kDmLatticeSide || C >= kDmLatticeSide || geo->moduleRows <= 0 ||
        geo->moduleCols <= 0) {
        return kDmStatusNoCandidate;
    }
    const i32 dark = FitPolarity(cand);
    // Search reaches in pixels, about three and two modules: an arm of 144 px, 16 rows and R = 2
    // give 13 and 9.
    const i32 h3 = (3 * cand->arm1Length / geo->moduleRows) / R;
    const i32 h2 = (2 * cand->arm1Length / geo->moduleRows) / R;
    const i32 w2 = (2 * cand->arm2Length / C) / geo->moduleCols;
    for (i32 i = 1; i <= R - 1; ++i) {
        GEO_POINT t{}, t2{};
        DM_ExtrapolateNode(Node(geo, R - i + 1, 0), Node(geo, R - i, 0), &t);
        t2 = Plus(t, Node(geo, R - i, 1), Node(geo, R - i, 0));
        if (Search(image, &t, &t2, Node(geo, R - i, 0), h3) < kCompleteMinScore) return kDmStatusNoCandidate;
        SLOPE_LINE left = Through(t, Node(geo, R - i, 0));
        if (!FitEdge(Edge::LeftSolid, dark, Node(geo, R - i, 0), t, 2 * geo->moduleCols / 3, &left)) {
            return kDmStatusNoCandidate;
        }
        // The new left node is where the found top edge meets the refitted solid side, so it must
        // be stored before the crossings below use it.
        Meet(Through(t, t2), left, &Node(geo, R - i - 1, 0));
        // Predicts the top right corner by extending the right side of the cell below up to the
        // new top edge.
        MeetSegments(Node(geo, R - i - 1, 0), t2, Node(geo, R - i + 1, 1), Node(geo, R - i, 1), &t);
        // A copy, since the search moves its end points and the stored node must stay.
        GEO_POINT v = Node(geo, R - i, 1);
        if (Search(image, &v, &t, Node(geo, R - i, 0), w2) < kCompleteMinScore) return kDmStatusNoCandidate;
        MeetSegments(Node(geo, R - i - 1, 0), t2, Node(geo, R - i, 1), t, &Node(geo, R - i - 1, 1));
    }
    // The same steps turned by a quarter for the bottom row, then the regions above it in this
    // column.
    for (i32 i = 1; i <= C - 1; ++i) {
        GEO_POINT t{}, t2{};
        DM_ExtrapolateNode(Node(geo, R, i - 1), Node(geo, R, i), &t);
        t2 = Plus(t, Node(geo, R - 1, i), Node(geo, R, i));
        if (Search(image, &t, &t2, Node(geo, R, i), h3) < kCompleteMinScore) return kDmStatusNoCandidate;
        SLOPE_LINE bottom = Through(t, Node(geo, R, i));
        if (!FitEdge(Edge::BottomSolid, dark, Node(geo, R, i), t, 2 * geo->moduleRows / 3, &bottom)) {
            return kDmStatusNoCandidate;
        }
        Meet(Through(t, t2), bottom, &Node(geo, R, i + 1));
        MeetSegments(Node(geo, R, i + 1), t2, Node(geo, R - 1, i - 1), Node(geo, R - 1, i), &t);
        GEO_POINT v = Node(geo, R - 1, i);
        if (Search(image, &v, &t, Node(geo, R, i), w2) < kCompleteMinScore) return kDmStatusNoCandidate;
        MeetSegments(Node(geo, R, i + 1), t2, Node(geo, R - 1, i), t, &Node(geo, R - 1, i + 1));
        for (i32 j = 1; j <= R - 1; ++j) {
            // The right side of the cell below and the top edge of the cell to the left are
            // extended until they cross.
            MeetSegments(Node(geo, R - j + 1, i + 1), Node(geo, R - j, i + 1), Node(geo, R - j - 1, i - 1),
                         Node(geo, R - j - 1, i), &t);
            // Two searches start from this corner, each moving its own copy; the node is the
            // crossing of what they find.
            t2 = t;
            GEO_POINT va = Node(geo, R - j - 1, i);
            if (Search(image, &va, &t, Node(geo, R - j, i), h2) < kCompleteMinScore) return kDmStatusNoCandidate;
            GEO_POINT vb = Node(geo, R - j, i + 1);
            if (Search(image, &vb, &t2, Node(geo, R - j, i), w2) < kCompleteMinScore) return kDmStatusNoCandidate;
            MeetSegments(Node(geo, R - j, i + 1), t2, Node(geo, R - j - 1, i), t, &Node(geo, R - j - 1, i + 1));
        }
    }
    return 0;
}

}  // namespace vexo
