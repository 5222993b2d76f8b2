/*
 * Reads a MicroPDF417 symbol by walking across it from its first RAP column, fitting one boundary
 * line after another. The located column gives two edge lines and a row direction; its RAPs are
 * read, the data columns behind it are counted by testing where the next edge fits best, and the
 * second RAP column is read the same way. Both sequences then choose the symbol version, and the
 * codewords are read between the stored lines. The candidate's corners move along with the walk
 * and describe the column passed last, so the order of steps matters. The row table holds one RAP
 * set in each half.
 */
#include "pdf417/mpdf_structure.h"

#include <cmath>
#include <cstring>

#include "core/pixel.h"
#include "pdf417/mpdf_sequence.h"
#include "pdf417/mpdf_variants.h"
#include "pdf417/pdf417_arena.h"
#include "pdf417/pdf417_codeword.h"
#include "pdf417/pdf417_geometry.h"
#include "pdf417/pdf417_matrix.h"
#include "pdf417/pdf417_rows.h"
#include "toolkit/geometry_points.h"
#include "toolkit/sampling.h"

namespace vexo {

namespace {

i32 Min32(i32 a, i32 b) { return a < b ? a : b; }
i32 Abs32(i32 a) { return a < 0 ? -a : a; }

GEO_POINT Mid(GEO_POINT a, GEO_POINT b) { return GEO_POINT{(a.x + b.x) / 2, (a.y + b.y) / 2}; }

i32 Along(GEO_POINT p, i32 orientation) { return orientation == 1 ? p.x : p.y; }
i32 Across(GEO_POINT p, i32 orientation) { return orientation == 1 ? p.y : p.x; }

// The point of line from-to whose coordinate along the column is `at`.
GEO_POINT AtCoordinate(GEO_POINT from, GEO_POINT to, i32 at, i32 orientation) {
    const i32 a = Along(from, orientation);
    const i32 b = Along(to, orientation);
    if (a == b) return from;
    // t is not held to 0..1, so a coordinate beyond the ends extrapolates. From (10, 0) to (20,
    // 100) along y, at = 50 gives t = 0.5 and the point (15, 50).
    const f64 t = static_cast<f64>(at - a) / (b - a);
    return GEO_POINT{static_cast<i32>(std::lround(from.x + t * (to.x - from.x))),
                     static_cast<i32>(std::lround(from.y + t * (to.y - from.y)))};
}

void LineThrough(GEO_POINT p, GEO_POINT q, SLOPE_LINE *line) { Geo_SlopeLineFromPoints(p, q, line); }

// An edge line near p-q fitted in the reading direction; the line through p and q when
// the fit could not start.
void FitEdge(const PDF_CANDIDATE *c, GEO_POINT p, GEO_POINT q, i32 width, i32 minStep, SLOPE_LINE *line) {
    const GEO_POINT a = c->sideFlag == 1 ? q : p;
    const GEO_POINT b = c->sideFlag == 1 ? p : q;
    if (PDF_FitGuardLineNoScore(a, b, width, minStep, line) == 0) LineThrough(p, q, line);
}

// startFlag tells which end of a row's read faces the columns still to come: Leading is that end,
// Trailing the one behind.
GEO_POINT Trailing(const PDF_CANDIDATE *c, const PDF_ROW_ENTRY &e) { return c->startFlag != 0 ? e.firstFrom : e.firstTo; }
GEO_POINT Leading(const PDF_CANDIDATE *c, const PDF_ROW_ENTRY &e) { return c->startFlag != 0 ? e.firstTo : e.firstFrom; }

// The column's corners and row lines from the first and the last row it read.
void CornersFromRows(PDF_CANDIDATE *c, const PDF_ROW_ENTRY *rows, i32 count) {
    const PDF_ROW_ENTRY &f = rows[0];
    const PDF_ROW_ENTRY &l = rows[count - 1];
    c->cornerGuard1 = Trailing(c, f);
    c->cornerInner1 = Leading(c, f);
    c->cornerGuard2 = Trailing(c, l);
    c->cornerInner2 = Leading(c, l);
    LineThrough(f.firstFrom, f.firstTo, &c->rowLine1);
    LineThrough(l.firstFrom, l.firstTo, &c->rowLine2);
    // A row read on a single segment gives no direction when both ends coincide.
    if (f.firstFrom.x == f.firstTo.x && f.firstFrom.y == f.firstTo.y) c->rowLine1 = c->rowDirection;
    if (l.firstFrom.x == l.firstTo.x && l.firstFrom.y == l.firstTo.y) c->rowLine2 = c->rowDirection;
}

int Append(const SLOPE_LINE &line, SLOPE_LINE *lines, i32 *count) {
    if (*count >= kMpdfMaxLines) return 0;
    lines[(*count)++] = line;
    return 1;
}

// Every row at the middle of its reads: the row's centre line rather than its first read.
void CentreRows(PDF_ROW_ENTRY *rows, i32 count) {
    for (i32 i = 0; i < count; ++i) {
        PDF_ROW_ENTRY &e = rows[i];
        // Both pairs end up equal, so running this twice changes nothing. It has to come before
        // MPDF_CompleteRows, which shifts the first points to make the rows not read.
        e.firstFrom = Mid(e.firstFrom, e.lastFrom);
        e.firstTo = Mid(e.firstTo, e.lastTo);
        e.lastFrom = e.firstFrom;
        e.lastTo = e.firstTo;
    }
}

f64 RowPitch(const PDF_ROW_ENTRY *rows, i32 count) {
    const PDF_ROW_ENTRY &f = rows[0];
    const PDF_ROW_ENTRY &l = rows[count - 1];
    // Needs rising RAP numbers, before completion renumbers them: 50 to 4 is (4 - 50 + 52) % 52 =
    // 6 steps, so ends 90 pixels apart give a pitch of 15. Equal numbers give 0, which the caller
    // rejects.
    const i32 steps = (l.row - f.row + 52) % 52;
    if (steps <= 0) return 0;
    return Geo_Distance(f.firstFrom.x, f.firstFrom.y, l.firstFrom.x, l.firstFrom.y) / steps;
}

}  // namespace

void MPDF_SetFirstColumn(PDF_CANDIDATE *c, const GEO_POINT *a, const GEO_POINT *b, REGION_QUAD *corners) {
    if (corners != nullptr) *corners = REGION_QUAD{{a[0], b[0], a[1], b[1]}};
    const i32 o = c->orientation;
    // The common extent: the later start and the earlier end along the column.
    const bool ascending = Along(a[0], o) <= Along(a[1], o);
    const i32 sa = Along(a[0], o);
    const i32 sb = Along(b[0], o);
    const i32 ea = Along(a[1], o);
    const i32 eb = Along(b[1], o);
    // With a running from 10 to 200 and b from 14 to 190, the common extent is 14 to 190. Both
    // lines are then cut at those coordinates, so that each end has a matching pair of points.
    const i32 start = ascending ? (sa > sb ? sa : sb) : (sa < sb ? sa : sb);
    const i32 end = ascending ? (ea < eb ? ea : eb) : (ea > eb ? ea : eb);
    const GEO_POINT a0 = AtCoordinate(a[0], a[1], start, o);
    const GEO_POINT a1 = AtCoordinate(a[0], a[1], end, o);
    const GEO_POINT b0 = AtCoordinate(b[0], b[1], start, o);
    const GEO_POINT b1 = AtCoordinate(b[0], b[1], end, o);
    c->end1.x = a0.x;
    c->end1.y = a0.y;
    c->end1.width = Across(b0, o) - Across(a0, o);
    c->end2.x = a1.x;
    c->end2.y = a1.y;
    c->end2.width = Across(b1, o) - Across(a1, o);
    c->cornerInner1 = b0;
    c->cornerInner2 = b1;
}

void MPDF_SetColumnCorners(PDF_CANDIDATE *c, const SLOPE_LINE *lines, i32 n) {
    if (c == nullptr || lines == nullptr || n < 2) return;
    const SLOPE_LINE &near = lines[n - 2];
    const SLOPE_LINE &far = lines[n - 1];
    // The near line comes first, because the far points are projected from the points just moved
    // onto it.
    PDF_ProjectOntoLine(c->centreGuard, &c->rowDirection, &near, &c->centreGuard);
    PDF_ProjectOntoLine(c->centreGuard, &c->rowDirection, &far, &c->centreInner);
    c->rowLine1.slope = c->rowDirection.slope;
    c->rowLine2.slope = c->rowDirection.slope;
    PDF_ProjectOntoLine(c->cornerGuard1, &c->rowLine1, &near, &c->cornerGuard1);
    PDF_ProjectOntoLine(c->cornerGuard2, &c->rowLine2, &near, &c->cornerGuard2);
    PDF_ProjectOntoLine(c->cornerGuard1, &c->rowLine1, &far, &c->cornerInner1);
    PDF_ProjectOntoLine(c->cornerGuard2, &c->rowLine2, &far, &c->cornerInner2);
}

// Predicts the next boundary from the width of the column just passed and fits a line there. The
// answer is the fit's score, or 0. When the fit gives 0, out still gets the line through the
// predicted points; when clipping leaves a single point, out stays untouched.
i32 MPDF_NextBoundary(PDF_CANDIDATE *c, const SLOPE_LINE *from, f64 factor, SLOPE_LINE *out) {
    if (c == nullptr || from == nullptr || out == nullptr || g_image.data == nullptr) return 0;
    // The leading corners lie towards the columns not read yet, the trailing ones behind.
    const GEO_POINT l1 = c->cornerInner1;
    const GEO_POINT l2 = c->cornerInner2;
    const GEO_POINT t1 = c->cornerGuard1;
    const GEO_POINT t2 = c->cornerGuard2;
    // A trailing x of 100, a leading x of 120 and a factor of 1.7 put the prediction at 120 + 34 =
    // 154.
    GEO_POINT p1{static_cast<i32>(std::lround(l1.x + factor * (l1.x - t1.x))),
                 static_cast<i32>(std::lround(l1.y + factor * (l1.y - t1.y)))};
    GEO_POINT p2{static_cast<i32>(std::lround(l2.x + factor * (l2.x - t2.x))),
                 static_cast<i32>(std::lround(l2.y + factor * (l2.y - t2.y)))};
    const i32 e = Geo_DistanceToSlopeLine(p1, from->slope, from->intercept);
    const i32 g = Geo_DistanceToSlopeLine(p2, from->slope, from->intercept);
    const i32 m = Min32(c->end1.contrast, c->end2.contrast);
    // The threshold follows the weaker end's contrast m: 7 for m up to 11, then two thirds of m
    // with a ceiling of 20, and 26 from 40 on.
    const i32 t = m >= 40 ? 26 : 2 * m < 23 ? 7 : Min32(2 * m / 3, 20);
    const i32 expected = static_cast<i32>((static_cast<f64>(e) + g) * 0.375);
    if (c->startFlag == 0) {
        // Read against the fit's sampling direction, an even vote goes to the edge farthest
        // on; a RAP whose last bar and space are one module each across the rows offers one
        // two modules beyond the boundary. The band ends a little past the prediction.
        const i32 back = -(3 * expected / 17) / 2;
        GEO_POINT s1{};
        GEO_POINT s2{};
        Geo_ShiftAlong(&t1, &l1, &p1, back, &s1);
        Geo_ShiftAlong(&t2, &l2, &p2, back, &s2);
        p1 = s1;
        p2 = s2;
    }
    Geo_ClipSegment(&p1, &p2, g_image.width, g_image.height);
    if (p1.x == p2.x && p1.y == p2.y) return 0;
    const int direction = PDF_LeftToRight(c);
    i32 score = 0;
    const int fit = PDF_FitGuardLine(direction != 0 ? p2 : p1, direction != 0 ? p1 : p2, expected, t, out, &score);
    if (fit == 0) {
        LineThrough(p1, p2, out);
        return 0;
    }
    return fit == 1 ? score : 0;
}

int MPDF_PushBoundary(PDF_CANDIDATE *c, const SLOPE_LINE *line, SLOPE_LINE *lines, i32 *n) {
    if (c == nullptr || line == nullptr || lines == nullptr || n == nullptr || *n >= kMpdfMaxLines) return 0;
    GEO_POINT q1{};
    GEO_POINT q2{};
    // Projected from the old corners before they move. The former leading edge then becomes the
    // trailing one, so the next prediction scales the width of the column just added.
    PDF_ProjectOntoLine(c->cornerGuard1, &c->rowLine1, line, &q1);
    PDF_ProjectOntoLine(c->cornerGuard2, &c->rowLine2, line, &q2);
    c->cornerGuard1 = c->cornerInner1;
    c->cornerGuard2 = c->cornerInner2;
    c->cornerInner1 = q1;
    c->cornerInner2 = q2;
    return Append(*line, lines, n);
}

i32 MPDF_CountDataColumns(PDF_CANDIDATE *c, SLOPE_LINE *lines, i32 *n) {
    if (c == nullptr || lines == nullptr || n == nullptr || *n < 1) return 0;
    // A codeword (17 modules) after the RAP (10).
    SLOPE_LINE first{};
    MPDF_NextBoundary(c, &lines[*n - 1], 1.7, &first);
    if (MPDF_PushBoundary(c, &first, lines, n) == 0) return 0;
    // Then either the next RAP or a second codeword.
    SLOPE_LINE rap{};
    SLOPE_LINE second{};
    // Both guesses start from the same boundary, before either is stored: after a codeword 51
    // pixels wide, a RAP would end 30 further on and a codeword 51.
    const i32 b = MPDF_NextBoundary(c, &lines[*n - 1], 10.0 / 17.0, &rap);
    const i32 f = MPDF_NextBoundary(c, &lines[*n - 1], 1.0, &second);
    i32 columns = 1;
    // A tie above 0 goes to the second codeword; two scores of 0 leave a single column.
    if ((b != 0 || f != 0) && f >= b) {
        if (MPDF_PushBoundary(c, &second, lines, n) == 0) return 0;
        // The first RAP guess started one codeword too early, so it is made again from the new
        // boundary.
        MPDF_NextBoundary(c, &lines[*n - 1], 10.0 / 17.0, &rap);
        columns = 2;
    }
    // The RAP's near edge repeats the last boundary.
    const SLOPE_LINE nearEdge = lines[*n - 1];
    // One data column thus adds the lines codeword, codeword, RAP, and two add first, second,
    // second, RAP. The last two lines are the RAP's edges, as MPDF_SetColumnCorners expects and as
    // the skip of 2 in MPDF_ReadCodewords counts on.
    if (Append(nearEdge, lines, n) == 0 || Append(rap, lines, n) == 0) return 0;
    return columns;
}

int MPDF_StartStructure(const MPDF_RAP_COLUMNS *cols, MPDF_STRUCTURE *s) {
    if (cols == nullptr || s == nullptr || cols->lineCount < 4) return 0;
    *s = MPDF_STRUCTURE{};
    PDF_CANDIDATE &c = s->candidate;
    c.orientation = cols->vertical != 0 ? 0 : 1;
    const GEO_POINT *a = cols->vertical != 0 ? cols->lines[0] : cols->lines[1];
    const GEO_POINT *b = cols->vertical != 0 ? cols->lines[1] : cols->lines[0];
    MPDF_SetFirstColumn(&c, a, b, &s->corners);
    s->kind = MPDF_KindFromSides(c.orientation, cols->sideFlags[0], cols->sideFlags[1], cols->polarityFlags[0]);
    if (s->kind < 0) return 0;
    c.kind = s->kind;
    c.rapMode = 1;
    c.end1.contrast = 7;
    c.end2.contrast = 7;
    c.startFlag = (s->kind == 1 || s->kind == 2 || s->kind == 5) ? 1 : 0;
    return 1;
}

int MPDF_ReadStructure(MPDF_STRUCTURE *s, PDF_ROW_ENTRY *table) {
    if (s == nullptr || table == nullptr || g_image.data == nullptr) return 0;
    PDF_CANDIDATE &c = s->candidate;
    if ((Abs32(c.end1.width) + Abs32(c.end2.width)) / 2 * 17 / 10 > MPDF_MaxGuardWidth()) return 0;
    PDF_PrepareRapGeometry(&c);
    GEO_POINT e1{c.end1.x, c.end1.y};
    GEO_POINT e2{c.end2.x, c.end2.y};
    GEO_POINT workA{};
    GEO_POINT workB{};
    // A negative distance steps outwards, so the edge is fitted over a segment 10 longer at each
    // end.
    Geo_StepTowardsRound(&e1, &e2, -10, &workA);
    Geo_StepTowardsRound(&e2, &e1, -10, &workB);
    const i32 m = Min32(c.end1.contrast, c.end2.contrast);
    // The edge threshold is 7 up to a contrast of 9, then four fifths of it: 10 gives 8, 50 gives
    // 40.
    const i32 d = 4 * m < 37 ? 7 : 4 * m / 5;
    FitEdge(&c, workA, workB, c.rapWidth, d, &c.guardLine);
    // The perpendicular serves as row direction until the real one is fitted below, since the
    // projections need one.
    PDF_PerpendicularSlope(&c.guardLine, &c.rowDirection);
    PDF_ProjectOntoLine(e1, &c.rowDirection, &c.guardLine, &e1);
    PDF_ProjectOntoLine(e2, &c.rowDirection, &c.guardLine, &e2);
    PDF_ProjectOntoLine(workA, &c.rowDirection, &c.guardLine, &c.workQ);
    PDF_ProjectOntoLine(workB, &c.rowDirection, &c.guardLine, &c.workP);
    c.end1.x = e1.x;
    c.end1.y = e1.y;
    c.end2.x = e2.x;
    c.end2.y = e2.y;
    c.cornerGuard1 = e1;
    PDF_ExtendGuardEnd(&c.cornerGuard1, c.workQ, c.guardWidth);
    c.cornerGuard2 = e2;
    PDF_ExtendGuardEnd(&c.cornerGuard2, c.workP, c.guardWidth);
    c.guardLength = Geo_DistanceInt(c.cornerGuard1.x, c.cornerGuard1.y, c.cornerGuard2.x, c.cornerGuard2.y);
    // The other edge of the column, fitted the same way.
    GEO_POINT i1{};
    GEO_POINT i2{};
    Geo_StepTowardsRound(&c.cornerInner1, &c.cornerInner2, -10, &i1);
    Geo_StepTowardsRound(&c.cornerInner2, &c.cornerInner1, -10, &i2);
    FitEdge(&c, i1, i2, c.rapWidth, d, &c.innerLine);
    // Into the symbol body to fit the row direction.
    c.centreGuard = Mid(e1, e2);
    const i32 l = Min32(Geo_DistanceInt(e1.x, e1.y, e2.x, e2.y), 40);
    const i32 k = s->kind;
    // The sign turns the probe towards the symbol body, whose side depends on kind and
    // orientation. RAP and codeword together span 27 modules, 2.7 times the RAP, so a RAP 20 wide
    // is probed 54 sideways.
    const bool negate = (c.orientation == 0 && (k == 1 || k == 4 || k == 5)) ||
                        (c.orientation == 1 && (k == 2 || k == 3 || k == 6));
    const i32 sign = negate ? -1 : 1;
    Geo_StepTowardsRound(&c.centreGuard, &e1, sign * l / 2, &c.workP);
    Geo_OffsetPerpendicular(&c.centreGuard, &e1, &c.workP, sign * c.rapWidth * 27 / 10, &c.workQ);
    if (c.workQ.x > g_image.width + 100 || c.workQ.y > g_image.height + 100) return 0;
    const i32 angleBins = c.guardWidth < 40 ? 79 : c.guardWidth < 50 ? 88 : 96;
    if (PDF_FitRowDirection(c.workQ, c.workP, l + 10, angleBins, 4 * d, &c.rowDirection, nullptr) != 0) return 0;
    PDF_ProjectOntoLine(c.centreGuard, &c.rowDirection, &c.guardLine, &c.centreGuard);
    PDF_ProjectOntoLine(c.centreGuard, &c.rowDirection, &c.innerLine, &c.centreInner);
    // With the fitted direction the width is measured along the rows instead of square to the
    // edge, so the limit has to be tested again.
    c.rapWidth = Geo_DistanceInt(c.centreGuard.x, c.centreGuard.y, c.centreInner.x, c.centreInner.y);
    c.guardWidth = c.rapWidth * 17 / 10;
    if (c.rapWidth <= 0 || c.guardWidth > MPDF_MaxGuardWidth()) return 0;
    s->lineCount = 0;
    Append(c.guardLine, s->lines, &s->lineCount);
    Append(c.innerLine, s->lines, &s->lineCount);
    MPDF_SetColumnCorners(&c, s->lines, s->lineCount);

    // The first RAP column.
    PDF_ROW_ENTRY *rows1 = table;
    // The first column is reduced to at most 52 entries before the second is read, because that
    // read fills the table from entry 52 on.
    PDF_ROW_ENTRY *rows2 = table + kMpdfSetEntries;
    const i32 n1 = PDF_ReadIndicatorColumn(&c, rows1, 0);
    if (n1 <= 0) return 0;
    MPDF_VoteRapSet(rows1, n1);
    s->count1 = MPDF_PrepareRapSequence(rows1, n1, &c);
    if (s->count1 <= 2) return 0;
    c.rows = s->count1;
    CornersFromRows(&c, rows1, s->count1);
    s->columns = MPDF_CountDataColumns(&c, s->lines, &s->lineCount);
    if (s->columns == 0) return 0;
    // Counting leaves the corners on the last codeword; this moves them onto the RAP found behind
    // it, which is read next.
    MPDF_SetColumnCorners(&c, s->lines, s->lineCount);

    // The second.
    const i32 n2 = PDF_ReadIndicatorColumn(&c, rows2, kMpdfSetEntries);
    if (n2 <= 0) return 0;
    const i32 set = MPDF_VoteRapSet(rows2, n2);
    s->count2 = MPDF_PrepareRapSequence(rows2, n2, &c);
    if (s->count2 <= 2) return 0;
    s->rapColumns = 2;
    // A centre set means more data columns and a third RAP column beyond it. Those data columns
    // are counted and the third column's lines are stored, but its RAPs are not read.
    if (set == 2) {
        s->rapColumns = 3;
        c.rows = s->count2;
        CornersFromRows(&c, rows2, s->count2);
        const i32 more = MPDF_CountDataColumns(&c, s->lines, &s->lineCount);
        if (more == 0) return 0;
        s->columns += more;
        s->kind2 = MPDF_NextRapKind(k, 1);
        if (MPDF_NextRapKind(k, 0) < 0) return 0;
    } else {
        s->kind2 = MPDF_NextRapKind(k, 0);
    }
    if (s->kind2 < 0) return 0;
    // The flag is the second column's, as each preparation overwrites it. Reversing makes both
    // sequences rise, which the version ranges, the pitch and the slots rely on.
    if (c.rowsDescending != 0) {
        MPDF_ReverseRows(rows1, s->count1);
        MPDF_ReverseRows(rows2, s->count2);
    }
    CentreRows(rows1, s->count1);
    CentreRows(rows2, s->count2);
    s->variant = MPDF_FindVariant(rows1, s->count1, k, rows2, s->count2, s->kind2, s->columns);
    if (s->variant < 0) return 0;
    // Has to precede completion, which replaces the RAP numbers with row numbers; the one pitch
    // serves both sets.
    c.rowPitch = RowPitch(rows1, s->count1);
    if (c.rowPitch < 1.0) return 0;
    if (MPDF_CompleteRows(&c, rows1, s->count1, k, s->variant) == 0) return 0;
    if (MPDF_CompleteRows(&c, rows2, s->count2, s->kind2, s->variant) == 0) return 0;
    const u8 *e = MPDF_VARIANT_TABLE[s->variant];
    s->rows = e[1];
    s->checkCount = e[11];
    return 1;
}

// Reads the data columns in one or two passes, each guided by the rows of one RAP column. Returns
// the column count when all were read, else -1 with the codewords read so far left in place.
i32 MPDF_ReadCodewords(MPDF_STRUCTURE *s, PDF_ROW_ENTRY *table, i32 *codewords) {
    if (s == nullptr || table == nullptr || codewords == nullptr) return -1;
    for (i32 i = 0; i < kMpdfMaxCodewords; ++i) codewords[i] = kPdfNoCodeword;
    if (s->rows < 1 || s->columns < 1 || s->rows * s->columns > kMpdfMaxCodewords) return -1;
    // Static, since c.confidence still points at it after the return; each call that gets this far
    // clears it again.
    static u8 confidence[929];
    std::memset(confidence, 0, sizeof confidence);
    PDF_CANDIDATE &c = s->candidate;
    c.rows = s->rows;
    c.columns = s->columns;
    c.level = s->checkCount;
    c.confidence = confidence;
    c.erasures = s->rows * s->columns;
    PDF_ALIGNED_BLOCK<POINT_NODE> block;
    POINT_NODE *points = block.Take(kPdfBoundaryPoints);
    if (points == nullptr) return -1;
    i32 a = 0;
    i32 b = 2;
    i32 answer = -1;
    while (PDF_RowsInsideImage(&c, table) != 0) {
        PDF_MeasureSkew(&c, table);
        std::memset(points, 0, sizeof(POINT_NODE) * kPdfBoundaryPoints);
        for (i32 i = 0; i + 1 < kPdfBoundaryPoints; ++i) points[i].next = &points[i + 1];
        i32 count = Geo_RasteriseLine(&c.cornerGuard1, &c.cornerGuard2, points, kPdfBoundaryPoints);
        // Three columns read from the left RAP column: one before the centre column.
        const i32 perPass = (s->columns == 3 && (s->kind == 1 || s->kind == 2) && a == 0) ? 1 : 2;
        i32 column = a;
        for (; column < a + perPass && column < s->columns; ++column) {
            if (b + column - a >= s->lineCount) break;
            c.innerLine = s->lines[b + column - a];
            PDF_FitColumnBoundaries(&c, table, &c.innerLine);
            PDF_ReadColumn(&c, table, codewords, column, points, &count);
        }
        if (column >= s->columns) {
            answer = s->columns;
            break;
        }
        // Another pass needs a centre column, happens at most once and has to follow one that read
        // something.
        if (s->rapColumns < 3 || a > 0 || column == a) break;
        // On from the centre column: its rows replace the first column's.
        for (i32 r = 0; r < s->rows; ++r) table[r] = table[kMpdfSetEntries + r];
        b += column - a + 2;
        a = column;
    }
    block.Release();
    return answer;
}

int MPDF_ReadSymbolByFits(const MPDF_RAP_COLUMNS *cols, PDF_ROW_ENTRY *table, MPDF_SYMBOL *sym) {
    if (cols == nullptr || table == nullptr || sym == nullptr) return 0;
    static MPDF_STRUCTURE s;
    // The structure counts data columns from its first RAP column towards the body, so a
    // centre column (body on both sides) first never matches a variant: where the columns
    // found put one first, the structure starts from the column at the other end (a tilted
    // symbol may show its centre and one outer column only).
    const i32 last = cols->lineCount / 2 - 1;
    if (last >= 1 && cols->sideFlags[0] != 0 && cols->sideFlags[1] != 0 &&
        (cols->sideFlags[2 * last] == 0 || cols->sideFlags[2 * last + 1] == 0)) {
        static MPDF_RAP_COLUMNS turned;
        // MPDF_StartStructure looks at no column but the first, so replacing that one's lines,
        // sides and polarity is enough. With lineCount 6, last is 2 and its lines are 4 and 5.
        turned = *cols;
        for (i32 e = 0; e < 2; ++e) {
            turned.lines[e][0] = cols->lines[2 * last + e][0];
            turned.lines[e][1] = cols->lines[2 * last + e][1];
            turned.sideFlags[e] = cols->sideFlags[2 * last + e];
        }
        turned.polarityFlags[0] = cols->polarityFlags[last];
        cols = &turned;
    }
    if (MPDF_StartStructure(cols, &s) == 0) return 0;
    if (MPDF_ReadStructure(&s, table) == 0) return 0;
    // The symbol's quad: the first column's trailing edge to the last column line read.
    const GEO_POINT t0 = Trailing(&s.candidate, table[0]);
    const GEO_POINT t1 = Trailing(&s.candidate, table[s.rows - 1]);
    // The answer is not checked: a symbol read in part still counts, its other codewords staying
    // kPdfNoCodeword.
    MPDF_ReadCodewords(&s, table, sym->codewords);
    sym->variant = s.variant;
    sym->columns = s.columns;
    sym->rows = s.rows;
    sym->checkCount = s.checkCount;
    SLOPE_LINE r1{};
    SLOPE_LINE r2{};
    LineThrough(table[0].firstFrom, table[0].firstTo, &r1);
    LineThrough(table[s.rows - 1].firstFrom, table[s.rows - 1].firstTo, &r2);
    GEO_POINT l0{};
    GEO_POINT l1{};
    // The row lines give the direction and the last stored line the far side, which completes the
    // quad in the order first row, then last row, trailing corner before leading.
    PDF_ProjectOntoLine(t0, &r1, &s.lines[s.lineCount - 1], &l0);
    PDF_ProjectOntoLine(t1, &r2, &s.lines[s.lineCount - 1], &l1);
    sym->corners = REGION_QUAD{{t0, l0, t1, l1}};
    return 1;
}

}  // namespace vexo
