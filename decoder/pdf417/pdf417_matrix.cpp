/*
 * Reads a located symbol into a matrix of codewords, one column at a time. PDF_ReadMatrix
 * rasterises the first column boundary, then for each column PDF_NextColumnLine fits the next
 * boundary line and PDF_ReadColumn votes on the cells between the old and the new one. The row
 * entries and the point list move on with each column, and the candidate carries the lines and
 * corner guards between the steps, so these calls work only in that order. Repeated segment reads
 * within a column are answered from one static table.
 */
#include "pdf417/pdf417_matrix.h"

#include <cstdlib>
#include <cstring>

#include "core/arena.h"
#include "core/pixel.h"
#include "pdf417/pdf417_arena.h"
#include "pdf417/pdf417_codeword.h"
#include "pdf417/pdf417_geometry.h"
#include "toolkit/geometry_points.h"
#include "toolkit/sampling.h"

namespace vexo {

namespace {

i32 Min32(i32 a, i32 b) { return a < b ? a : b; }
i32 Max32(i32 a, i32 b) { return a > b ? a : b; }

// A column's cells are voted on segments between points of its two boundaries, a few points
// either side of each row's, and again a few points along B where the first votes found no
// codeword; where rows lie closer than the votes reach, one segment is read for two rows. While
// a column is read, each read is kept by its two points' places on the boundaries. Not while
// grid reads are on: those vote as they read, so a read again is not the same read.
constexpr i32 kKeptReadBits = 12;
// A read that falls on an occupied slot replaces what was there. The full tag is compared, so a
// collision costs a second read but not a wrong answer.
struct KEPT_CELL_READ {
    u64 tag;  // the column's number, the place on A, the place on B; 0 never
    i32 ok;
    i32 value;
};
struct COLUMN_READS {
    i32 on = 0;     // a column is being read, without grid reads
    // Raising the number makes every earlier read stale without clearing the table.
    u32 epoch = 0;  // the column's number
    KEPT_CELL_READ reads[1 << kKeptReadBits];
};
COLUMN_READS g_columnReads;
// The tag gives each place 16 bits, so a longer list would let two segments share a tag.
static_assert(kPdfBoundaryPoints <= 0xFFFF);

// The read of the segment from point i of boundary A to point j of B, kept where i and j index
// the column's own lists (kKeep; PDF_ReadCell keeps them inside 0..count-1, below 2^16).
template <bool kKeep>
int ReadCodewordKept(const POINT_NODE *a, i32 i, const POINT_NODE *b, i32 j, i32 *value) {
    COLUMN_READS &k = g_columnReads;
    const GEO_POINT p{a[i].x, a[i].y}, q{b[j].x, b[j].y};
    if (!kKeep || k.on == 0) return PDF_ReadCodewordOnSegment(p, q, value);
    // Column 3, i = 100 and j = 102 give the tag 0x0000000300640066 and the slot 100 * 37 + 102 =
    // 3802.
    const u64 tag = static_cast<u64>(k.epoch) << 32 | static_cast<u64>(i) << 16 | static_cast<u64>(j);
    KEPT_CELL_READ &r = k.reads[static_cast<u32>(i * 37 + j) & ((1u << kKeptReadBits) - 1)];
    if (r.tag == tag) {
        *value = r.value;
        return r.ok;
    }
    const int ok = PDF_ReadCodewordOnSegment(p, q, value);
    // Failed reads are kept as well, with the value the read left, so a bad segment is not sampled
    // twice either.
    r = KEPT_CELL_READ{tag, ok, *value};
    return ok;
}

// Chains the nodes in array order; the last one's next stays null from the clearing.
void LinkNodes(POINT_NODE *nodes, i32 n) {
    std::memset(nodes, 0, sizeof(POINT_NODE) * static_cast<size_t>(n));
    for (i32 i = 0; i + 1 < n; ++i) nodes[i].next = &nodes[i + 1];
}

GEO_POINT At(const POINT_NODE *list, i32 i) { return GEO_POINT{list[i].x, list[i].y}; }

// The row's point on the boundary towards the next column, and its other point.
GEO_POINT Leading(const PDF_CANDIDATE *c, const PDF_ROW_ENTRY &e) { return c->startFlag != 0 ? e.firstTo : e.firstFrom; }
GEO_POINT Trailing(const PDF_CANDIDATE *c, const PDF_ROW_ENTRY &e) {
    return c->startFlag != 0 ? e.firstFrom : e.firstTo;
}

// Orientation 1 is measured along x against the image width, any other along y against the height.
// The point lookups in PDF_ReadColumn choose their coordinate the same way.
i32 TestCoordinate(const PDF_CANDIDATE *c, GEO_POINT p) { return c->orientation == 1 ? p.x : p.y; }
i32 TestLimit(const PDF_CANDIDATE *c) { return c->orientation == 1 ? g_image.width : g_image.height; }

bool Inside(const PDF_CANDIDATE *c, const PDF_ROW_ENTRY &e) {
    const i32 v = TestCoordinate(c, e.firstTo);
    return v > 0 && v < TestLimit(c);
}

// The row's segment moved one column on: its boundary point becomes the old one and the
// crossing with the new column line the new one.
void MoveAcross(const PDF_CANDIDATE *c, PDF_ROW_ENTRY *e) {
    GEO_POINT x = e->firstFrom;
    Geo_IntersectWithSlopeLine(&e->firstFrom, &e->firstTo, &c->innerLine, &x);
    // The shared boundary point is copied to the other end before its own place is overwritten;
    // the reverse order would lose it.
    if (c->startFlag != 0) {
        e->firstFrom = e->firstTo;
        e->firstTo = x;
    } else {
        e->firstTo = e->firstFrom;
        e->firstFrom = x;
    }
}

// Searches from `from` on but answers an index into the whole list. With no exact match the answer
// is an end of the searched part; -1 comes back only when that part is empty.
i32 FindFrom(const POINT_NODE *list, i32 from, i32 count, GEO_POINT p, i32 byX) {
    const i32 i = PDF_FindPointIndex(list + from, count - from, p, byX);
    return i < 0 ? -1 : i + from;
}

}  // namespace

// Answers the first point whose x (or y) equals the wanted one, else the end that is nearer in
// that coordinate, the last point on a tie. With x running from 10 to 50, a wanted 55 gives count
// - 1.
i32 PDF_FindPointIndex(const POINT_NODE *points, i32 count, GEO_POINT point, i32 byX) {
    if (points == nullptr || count <= 0) return -1;
    const i32 want = byX != 0 ? point.x : point.y;
    for (i32 i = 0; i < count; ++i) {
        if ((byX != 0 ? points[i].x : points[i].y) == want) return i;
    }
    const i64 first = std::llabs(static_cast<i64>(byX != 0 ? points[0].x : points[0].y) - want);
    const i64 last = std::llabs(static_cast<i64>(byX != 0 ? points[count - 1].x : points[count - 1].y) - want);
    return first < last ? 0 : count - 1;
}

// Decides in which order PDF_NextColumnLine hands the two ends of the expected boundary to the
// line fit. With rapMode set the row order plays no part; otherwise rowsDescending flips the
// answer: kind 1 in orientation 1 gives 1 for ascending rows and 0 for descending ones.
int PDF_LeftToRight(const PDF_CANDIDATE *c) {
    const i32 k = c->kind;
    const i32 rd = c->rowsDescending != 0 ? 1 : 0;
    if (c->rapMode != 0) {
        if (k == 1 || k == 3 || k == 5) return c->orientation == 1 ? 1 : 0;
        // A left column met from the body side (kind 2) reads the other way from kind 3,
        // as kind 4 does from kind 1: it answered right to left in both orientations.
        if (k == 2 || k == 4 || k == 6) return c->orientation == 0 ? 1 : 0;
        return 0;
    }
    if (k == 1 || k == 3 || k == -2 || k == -4) return c->orientation == 1 ? 1 - rd : rd;
    if (k == 2 || k == 4 || k == -1 || k == -3) return c->orientation == 1 ? rd : 1 - rd;
    return 1 - rd;
}

// Answers whether enough rows lie inside the image for error correction to make up for the rest.
// Rows are counted as lost only at the two ends; one outside between inside rows is not.
int PDF_RowsInsideImage(const PDF_CANDIDATE *c, const PDF_ROW_ENTRY *rows) {
    const i32 limit = TestLimit(c);
    i32 first = 0;
    while (first < c->rows) {
        const i32 v = TestCoordinate(c, Leading(c, rows[first]));
        if (v > 0 && v < limit) break;
        ++first;
    }
    i32 last = -1;
    for (i32 r = 0; r < c->rows; ++r) {
        const i32 v = TestCoordinate(c, Leading(c, rows[r]));
        if (v > 0 && v < limit) last = r;
    }
    if (c->rowPitch > 7.0) return 1;
    // With rapMode set, level is itself the number of check codewords; otherwise there are
    // 2^(level+1). Two lost rows are forgiven: at level 2 (8 check codewords) and 10 columns, two
    // lost rows cost 0 and pass, three cost 10 and fail.
    const i64 budget = c->rapMode != 0 ? c->level : (i64{1} << (c->level + 1));
    return budget >= static_cast<i64>(c->columns) * (first + c->rows - last - 3) ? 1 : 0;
}

// Sets the corner guards that PDF_ReadMatrix rasterises as the first boundary, and the skew ratio
// that PDF_ReadCell needs.
void PDF_MeasureSkew(PDF_CANDIDATE *c, const PDF_ROW_ENTRY *rows) {
    const i32 d = Max32(15, static_cast<i32>(c->rowPitch + 1));
    const GEO_POINT a = Leading(c, rows[0]);
    const PDF_ROW_ENTRY &l = rows[c->rows - 1];
    const GEO_POINT b = c->startFlag != 0 ? l.lastTo : l.lastFrom;
    Geo_ShiftAlong(&b, &a, &a, d, &c->cornerGuard1);
    Geo_ShiftAlong(&a, &b, &b, d, &c->cornerGuard2);
    const i32 dx = std::abs(c->cornerGuard2.x - c->cornerGuard1.x);
    const i32 dy = std::abs(c->cornerGuard2.y - c->cornerGuard1.y);
    const i32 dist = Geo_DistanceInt(c->cornerGuard1.x, c->cornerGuard1.y, c->cornerGuard2.x, c->cornerGuard2.y);
    // The longer axis over the length: 1.0 for an upright boundary, about 0.71 at 45 degrees. A
    // rasterised line has about one point per step of its longer axis, so ratio times row pitch is
    // the list points per row.
    c->skewRatio = dist > 0 ? static_cast<f64>(Max32(dx, dy)) / dist : 1.0;
}

// Projects the first and the last row onto the new column line and places the corner guards from
// there; PDF_ReadColumn rasterises the new boundary between them.
void PDF_FitColumnBoundaries(PDF_CANDIDATE *c, const PDF_ROW_ENTRY *rows, const SLOPE_LINE *line) {
    const PDF_ROW_ENTRY &f = rows[0];
    const PDF_ROW_ENTRY &l = rows[c->rows - 1];
    Geo_SlopeLineFromPoints(f.firstFrom, f.firstTo, &c->rowLine1);
    Geo_SlopeLineFromPoints(l.firstFrom, l.firstTo, &c->rowLine2);
    GEO_POINT g1{};
    GEO_POINT g2{};
    PDF_ProjectOntoLine(f.firstTo, &c->rowLine1, line, &g1);
    PDF_ProjectOntoLine(l.firstTo, &c->rowLine2, line, &g2);
    // The shift is 20 up to a pitch of 14 and grows with the pitch beyond it: 26 for a pitch of
    // 20.
    const i32 d = c->rowPitch + 1 < 15 ? 20 : static_cast<i32>(c->rowPitch + 6);
    Geo_ShiftAlong(&g2, &g1, &g1, d, &c->cornerGuard1);
    Geo_ShiftAlong(&g1, &g2, &g2, d, &c->cornerGuard2);
}

// Predicts the next boundary from the column just passed and fits a line near it. Answers 0, with
// innerLine unchanged, when nothing of the prediction is left inside the image.
int PDF_NextColumnLine(PDF_CANDIDATE *c, const PDF_ROW_ENTRY *rows) {
    const int direction = PDF_LeftToRight(c);
    const i32 m = Min32(c->end1.contrast, c->end2.contrast);
    // Two thirds of the weaker contrast, held between 7 and 26: 30 gives 20. The fit below caps it
    // at 20, so contrasts above 30 change nothing more.
    const i32 t = m >= 40 ? 26 : 2 * m < 23 ? 7 : 2 * m / 3;
    const PDF_ROW_ENTRY &f = rows[0];
    const PDF_ROW_ENTRY &l = rows[c->rows - 1];
    const GEO_POINT lf = Leading(c, f);
    const GEO_POINT ll = Leading(c, l);
    // These distances must be taken before guardLine is replaced below. From the second column on,
    // they measure the width of the column last read.
    const i32 e = Geo_DistanceToSlopeLine(lf, c->guardLine.slope, c->guardLine.intercept);
    const i32 g = Geo_DistanceToSlopeLine(ll, c->guardLine.slope, c->guardLine.intercept);
    const GEO_POINT tf = Trailing(c, f);
    const GEO_POINT tl = Trailing(c, l);
    // The trailing point mirrored through the leading one, a column of equal width further on:
    // leading x 100 and trailing x 60 give 140.
    const GEO_POINT p1{static_cast<i32>(2 * static_cast<i64>(lf.x) - tf.x), static_cast<i32>(2 * static_cast<i64>(lf.y) - tf.y)};
    const GEO_POINT p2{static_cast<i32>(2 * static_cast<i64>(ll.x) - tl.x), static_cast<i32>(2 * static_cast<i64>(ll.y) - tl.y)};
    const i32 pitch = static_cast<i32>(c->rowPitch);
    Geo_ShiftAlong(&p2, &p1, &p1, pitch, &c->cornerInner1);
    Geo_ShiftAlong(&p1, &p2, &p2, pitch, &c->cornerInner2);
    c->guardLine = c->innerLine;
    Geo_ClipSegment(&c->cornerInner1, &c->cornerInner2, g_image.width, g_image.height);
    if (c->cornerInner1.x == c->cornerInner2.x && c->cornerInner1.y == c->cornerInner2.y) return 0;
    // The sum of two distances, so the factors are 1.25 and 0.75 of their mean: 40 and 44 give 52
    // without rapMode and 31 with it.
    const f64 expected = (static_cast<f64>(e) + g) * (c->rapMode == 0 ? 0.625 : 0.375);
    const GEO_POINT p = direction != 0 ? c->cornerInner2 : c->cornerInner1;
    const GEO_POINT q = direction != 0 ? c->cornerInner1 : c->cornerInner2;
    PDF_FitGuardLineNoScore(p, q, static_cast<i32>(expected), Min32(t, 20), &c->innerLine);
    PDF_FitColumnBoundaries(c, rows, &c->innerLine);
    return 1;
}

namespace {

// The cell's votes on segments from point ia + n of boundary A to point ib + n of B, n from 0
// outwards, each inside both lists; kKeep: ia and ib index the column's own lists.
template <bool kKeep>
i32 VoteCell(const POINT_NODE *pointsA, i32 ia, const POINT_NODE *pointsB, i32 ib, PDF_VOTE *votes, i32 cluster,
             i32 radius) {
    // Answers 0 when a value has two or three votes, with that value, its mean offset and its
    // votes in votes[0]. Otherwise it answers how many different values were seen once each, the
    // earliest in votes[0], or -1 for none.
    i32 held = 0;
    i32 n = 0;
    for (i32 guard = 0; n >= -radius && n <= radius && guard <= 4 * radius + 4; ++guard) {
        i32 value = kPdfNoCodeword;
        const int ok = ReadCodewordKept<kKeep>(pointsA, ia + n, pointsB, ib + n, &value);
        // The top four bits of a read value are its cluster. A codeword from another cluster
        // belongs to a neighbouring row and is not counted.
        const bool good = ok == 1 && static_cast<i32>(static_cast<u32>(value) >> 28) == cluster;
        if (good) {
            i32 k = 0;
            while (k < held && votes[k].value != value) ++k;
            if (k < held) {
                if (votes[k].votes == 2) {
                    // A third equal vote settles the cell at once. From here offsetSum holds the
                    // mean: votes at 0, 1 and 2 give 1.
                    votes[0] = PDF_VOTE{value, (votes[k].offsetSum + n) / 3, 3};
                    return 0;
                }
                ++votes[k].votes;
                votes[k].offsetSum += n;
            } else {
                if (held == kPdfCellVotes) break;
                votes[held++] = PDF_VOTE{value, n, 1};
            }
            // A good read goes on in the same direction; a miss changes sides, moving one further
            // out when it comes back from the negative side. Misses alone give 0, 1, -1, 2, -2.
            // The distance from the centre does not shrink, so no offset is tried twice.
            n = n >= 0 ? n + 1 : n - 1;
        } else {
            n = n > 0 ? -n : n < 0 ? -n + 1 : 1;
        }
    }
    for (i32 k = 0; k < held; ++k) {
        if (votes[k].votes == 2) {
            votes[0] = PDF_VOTE{votes[k].value, votes[k].offsetSum / 2, 2};
            return 0;
        }
    }
    return held > 0 ? held : -1;
}

}  // namespace

// Grid reads stay on or off for a whole column.
void PDF_BeginColumnReads() {
    COLUMN_READS &k = g_columnReads;
    // After 2^32 - 1 columns the reads are cleared rather than an old one met under its number.
    if (++k.epoch == 0) {
        for (KEPT_CELL_READ &r : k.reads) r.tag = 0;
        k.epoch = 1;
    }
    k.on = PDF_GridReadsOn() == 0 ? 1 : 0;
}

void PDF_EndColumnReads() { g_columnReads.on = 0; }

int PDF_ColumnReadsKept() { return g_columnReads.on; }

// Its points are the caller's, not the column's indexes: read afresh.
i32 PDF_VoteCell(const POINT_NODE *a, const POINT_NODE *b, PDF_VOTE *votes, i32, i32 cluster, i32 radius) {
    // a and b point at the cell's centre nodes, and nodes before them are read too, so the caller
    // must have `radius` nodes on either side of both.
    return VoteCell<false>(a, 0, b, 0, votes, cluster, radius);
}

// Answers the votes behind the value (1 to 3), or -1 with both indexes as they were. On success
// the indexes and the entry's points move to where the votes agreed, so the following rows and
// columns start from the measured place.
i32 PDF_ReadCell(const POINT_NODE *pointsA, i32 *indexA, const POINT_NODE *pointsB, i32 *indexB, i32 count,
                 const PDF_CANDIDATE *c, PDF_ROW_ENTRY *entry) {
    const i32 ia = *indexA;
    const i32 start = *indexB;
    if (count <= 0 || ia < 0 || ia >= count || start < 0 || start >= count) return -1;
    // The reach of the votes is about one row in list points: a pitch of 10 at 45 degrees gives 8,
    // and a step of 2.
    const i32 r = static_cast<i32>(c->skewRatio * c->rowPitch + 1.0);
    const i32 step = r < 8 ? 1 : r >> 2;
    // Every read stays inside both lists, whatever the radius asked for.
    auto radius = [&](i32 ib) { return Max32(0, Min32(Min32(r, Min32(ia, count - 1 - ia)), Min32(ib, count - 1 - ib))); };
    PDF_VOTE votes[kPdfCellVotes] = {};
    i32 ib = start;
    for (i32 attempt = 1; attempt <= 3; ++attempt) {
        const i32 R = radius(ib);
        const i32 res = VoteCell<true>(pointsA, ia, pointsB, ib, votes, entry->cluster, R);
        // A lone vote is accepted only at the expected place; the two attempts with B shifted need
        // at least two equal votes.
        if (res == 0 || (attempt == 1 && res > 0)) {
            const i32 offset = votes[0].offsetSum;
            const i32 count1 = res == 0 ? votes[0].votes : 1;
            *indexA = ia + offset;
            *indexB = ib + offset;
            entry->value = votes[0].value;
            entry->firstFrom = At(pointsA, *indexA);
            entry->firstTo = At(pointsB, *indexB);
            return count1;
        }
        ib = attempt == 1 ? Min32(start + step, count - 1) : Max32(start - step, 0);
    }
    *indexB = start;
    return -1;
}

// Reads one column and carries the row entries over to its far boundary. On success points and
// pointCount describe that boundary, ready for the next column; on 0 they are left alone, though
// rows and codewords may already have changed.
int PDF_ReadColumn(PDF_CANDIDATE *c, PDF_ROW_ENTRY *rows, i32 *codewords, i32 column, POINT_NODE *points,
                   i32 *pointCount) {
    PDF_ALIGNED_BLOCK<POINT_NODE> freshBlock;
    POINT_NODE *fresh = freshBlock.Take(kPdfBoundaryPoints);
    if (fresh == nullptr) return 0;
    int ok = 0;
    i32 first = -1;
    i32 last = -1;
    for (i32 r = 0; r < c->rows; ++r) {
        if (!Inside(c, rows[r])) continue;
        if (first < 0) first = r;
        last = r;
    }
    if (first >= 0) {
        MoveAcross(c, &rows[first]);
        LinkNodes(fresh, kPdfBoundaryPoints);
        const i32 freshCount = Geo_RasteriseLine(&c->cornerGuard1, &c->cornerGuard2, fresh, kPdfBoundaryPoints);
        // One count bounds the indexes into both lists, so it has to be the shorter length.
        const i32 count = Min32(*pointCount, freshCount);
        // A must be the side of firstFrom and B that of firstTo, matching the way MoveAcross fills
        // the entry.
        const POINT_NODE *A = c->startFlag != 0 ? points : fresh;
        const POINT_NODE *B = c->startFlag != 0 ? fresh : points;
        const i32 byX = c->orientation == 1 ? 1 : 0;
        i32 ia = FindFrom(A, 0, count, rows[first].firstFrom, byX);
        i32 ib = FindFrom(B, 0, count, rows[first].firstTo, byX);
        ok = ia >= 0 && ib >= 0 ? 1 : 0;
        PDF_BeginColumnReads();
        for (i32 r = first; ok != 0 && r <= last; ++r) {
            // With startFlag set the matrix fills from its first column, otherwise from its last:
            // of 5 columns, the first one read puts row 2 in cell 10 or in cell 14.
            const i32 cell = (c->startFlag != 0 ? column : c->columns - 1 - column) + r * c->columns;
            const i32 v = PDF_ReadCell(A, &ia, B, &ib, count, c, &rows[r]);
            if (v >= 1) {
                codewords[cell] = rows[r].value & 0x0FFFFFFF;
                if (c->confidence != nullptr) c->confidence[cell] = static_cast<u8>(v);
                rows[r].reads = v + 1;
                // Only counted down here and not set in PDF_ReadMatrix, so the caller must give
                // erasures its starting value.
                --c->erasures;
            } else {
                rows[r].reads = -1;
            }
            if (r == last) break;
            MoveAcross(c, &rows[r + 1]);
            // The search resumes five points before the last row's place: a little slack for a
            // misplaced row without going back over the whole list.
            ia = FindFrom(A, Max32(ia - 5, 0), count, rows[r + 1].firstFrom, byX);
            ib = FindFrom(B, Max32(ib - 5, 0), count, rows[r + 1].firstTo, byX);
            if (ia < 0 || ib < 0) ok = 0;
        }
        PDF_EndColumnReads();
        if (ok != 0) {
            const GEO_POINT g1 = c->cornerGuard1;
            const GEO_POINT g2 = c->cornerGuard2;
            // Rows beyond the image edge are placed by whole pitches from the nearest row inside.
            // PDF_NextColumnLine works from the first and last row, so these must reach the new
            // boundary too. A pitch of 6.4 puts the second row out at -13.
            for (i32 k = 1; first - k >= 0; ++k) {
                PDF_ROW_ENTRY &e = rows[first - k];
                const i32 d = -static_cast<i32>(k * c->rowPitch + 0.5);
                Geo_ShiftAlong(&g1, &g2, &rows[first].firstFrom, d, &e.firstFrom);
                Geo_ShiftAlong(&g1, &g2, &rows[first].firstTo, d, &e.firstTo);
                e.lastFrom = e.firstFrom;
                e.lastTo = e.firstTo;
                e.reads = -k;
                e.row = first - k + 1;
            }
            for (i32 k = 1; last + k < c->rows; ++k) {
                PDF_ROW_ENTRY &e = rows[last + k];
                const i32 d = static_cast<i32>(k * c->rowPitch + 0.5);
                Geo_ShiftAlong(&g1, &g2, &rows[last].firstFrom, d, &e.firstFrom);
                Geo_ShiftAlong(&g1, &g2, &rows[last].firstTo, d, &e.firstTo);
                e.lastFrom = e.firstFrom;
                e.lastTo = e.firstTo;
                e.reads = -k;
                e.row = last + k + 1;
            }
            // Only the coordinates are copied: the links of fresh point into a block that is
            // released below.
            for (i32 i = 0; i < freshCount; ++i) {
                points[i].x = fresh[i].x;
                points[i].y = fresh[i].y;
            }
            *pointCount = freshCount;
        }
    }
    freshBlock.Release();
    return ok;
}

// Answers the columns read, fewer than c->columns when the next boundary leaves the image, or -1
// when the arguments, the memory, the rows inside the image or a column fail. The row entries are
// changed in place, and codewords needs room for rows * columns values.
i32 PDF_ReadMatrix(PDF_CANDIDATE *c, PDF_ROW_ENTRY *rows, i32 *codewords) {
    if (c == nullptr || rows == nullptr || codewords == nullptr || c->rows < 1 || c->rows > kPdfMaxRows ||
        c->columns < 1 || c->columns > 30 || c->rows * c->columns > 929) {
        return -1;
    }
    PDF_ALIGNED_BLOCK<POINT_NODE> block;
    POINT_NODE *points = block.Take(kPdfBoundaryPoints);
    if (points == nullptr) return -1;
    if (PDF_RowsInsideImage(c, rows) == 0) {
        block.Release();
        return -1;
    }
    // Cells that are never read keep this mark, which tells them from real codewords.
    for (i32 i = 0; i < c->rows * c->columns; ++i) codewords[i] = kPdfNoCodeword;
    PDF_MeasureSkew(c, rows);
    LinkNodes(points, kPdfBoundaryPoints);
    // Uses the corner guards PDF_MeasureSkew has just set; PDF_NextColumnLine then replaces them
    // for each column.
    i32 count = Geo_RasteriseLine(&c->cornerGuard1, &c->cornerGuard2, points, kPdfBoundaryPoints);
    i32 read = 0;
    for (i32 column = 0; column < c->columns; ++column) {
        if (PDF_NextColumnLine(c, rows) == 0) break;
        if (PDF_ReadColumn(c, rows, codewords, column, points, &count) == 0) {
            read = -1;
            break;
        }
        ++read;
    }
    block.Release();
    return read;
}

}  // namespace vexo
