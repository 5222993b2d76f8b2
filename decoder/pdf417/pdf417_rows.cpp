/*
 * Walks a symbol's row indicator column from its centre towards both ends, merges equal
 * neighbouring reads into entries, and turns these into a table with one slot per symbol row.
 * Control runs from the column walk to the vote for columns, rows and level, which also numbers
 * the entries, and then to the table builder, which settles their order, drops misfits and derives
 * positions for rows not read. The entry table is worked on in place throughout, so the steps
 * depend on that order. Completed walks can be kept in a file-wide memo and answered again while
 * their key matches.
 */
#include "pdf417/pdf417_rows.h"

#include <cstring>

#include "core/arena.h"
#include "core/pixel.h"
#include "pdf417/pdf417_arena.h"
#include "pdf417/pdf417_codeword.h"
#include "pdf417/pdf417_scanline.h"
#include "pdf417/pdf417_state.h"
#include "toolkit/geometry_points.h"
#include "toolkit/sampling.h"

namespace vexo {

namespace {

// Capacity of each point list. A first line that fills it was probably cut short, whereas a
// shorter count shows that its end was reached.
constexpr i32 kWalkPoints = 100;
constexpr i32 kExtension = 25;
constexpr i32 kLastWalkIndex = kPdfWalkEntries - 1;

i32 Max32(i32 a, i32 b) { return a > b ? a : b; }
i32 Min32(i32 a, i32 b) { return a < b ? a : b; }

// The clearing leaves the last node's next null, so the chain ends there.
void LinkNodes(POINT_NODE *nodes, i32 n) {
    std::memset(nodes, 0, sizeof(POINT_NODE) * static_cast<size_t>(n));
    for (i32 i = 0; i + 1 < n; ++i) nodes[i].next = &nodes[i + 1];
}

// State shared by both halves of one walk. misses counts consecutive failed reads, maxReads is the
// size of the largest entry so far, and full is set once an entry no longer fits.
struct WALK {
    PDF_CANDIDATE *c;
    PDF_ROW_ENTRY *t;
    i32 startRow;
    i32 count;
    i32 misses;
    i32 maxReads;
    bool full;
    POINT_NODE *guard;
    POINT_NODE *inner;
};

// The taller the rows seen so far, the longer the gap a walk may cross: 6 misses while no entry
// has more than 3 reads, 7 at 4 reads, 14 at 11, and 15 from 12 on.
i32 MissLimit(i32 m) { return m > 11 ? 15 : m >= 4 ? m + 3 : 6; }

// One reading position: false once the table is full.
bool ReadAt(WALK &w, GEO_POINT g, GEO_POINT in) {
    // With startFlag 1 the segment runs from the guard line to the inner line, otherwise the other
    // way round. The entries store the ends in this reading order, not as guard and inner.
    const GEO_POINT from = w.c->startFlag == 1 ? g : in;
    const GEO_POINT to = w.c->startFlag == 1 ? in : g;
    i32 value = kPdfNoCodeword;
    const int ok = w.c->rapMode == 0 ? PDF_ReadCodewordOnSegment(from, to, &value)
                                     : PDF_ReadRapOnSegment(from, to, &value);
    if (ok != 1) {
        // A failed read is not an end by itself: the caller goes on until the misses exceed
        // MissLimit.
        ++w.misses;
        return true;
    }
    w.misses = 0;
    if (PDF_AddIndicatorRead(w.t, &w.count, w.startRow, value, from, to, &w.maxReads) == 0) {
        w.full = true;
        return false;
    }
    return true;
}

// Reads positions from..n-1 of the two lists, extending them by 25 pixels from their last
// point (away from the centres) while the reads go on.
void RunDirection(WALK &w, i32 n, i32 from, GEO_POINT centreG, GEO_POINT cornerG, GEO_POINT centreI,
                  GEO_POINT cornerI) {
    // Bounds the loop even if reads keep succeeding. A 640 x 480 image gives 1120 / 25 + 2 = 46
    // extension rounds after the first.
    const i32 extensions = (g_image.width + g_image.height) / kExtension + 2;
    for (i32 round = 0; round <= extensions; ++round) {
        for (i32 i = from; i < n; ++i) {
            if (!ReadAt(w, GEO_POINT{w.guard[i].x, w.guard[i].y}, GEO_POINT{w.inner[i].x, w.inner[i].y})) return;
            if (w.misses > MissLimit(w.maxReads)) return;
        }
        // A component's column ends with its quad: the rest would all be misses.
        if (g_pdfState.regionFlag != 0 && n < kWalkPoints) return;
        const GEO_POINT lastG{w.guard[n - 1].x, w.guard[n - 1].y};
        const GEO_POINT lastI{w.inner[n - 1].x, w.inner[n - 1].y};
        GEO_POINT toG{};
        GEO_POINT toI{};
        // The direction comes from the full centre-to-corner line, not from the last short piece,
        // whose rounded end points would let the extension drift.
        Geo_ShiftAlong(&centreG, &cornerG, &lastG, kExtension, &toG);
        Geo_ShiftAlong(&centreI, &cornerI, &lastI, kExtension, &toI);
        LinkNodes(w.guard, kWalkPoints);
        LinkNodes(w.inner, kWalkPoints);
        // The lists are read in pairs, so the shorter one sets how many positions are usable.
        n = Min32(Geo_RasteriseLine(&lastG, &toG, w.guard, kWalkPoints),
                  Geo_RasteriseLine(&lastI, &toI, w.inner, kWalkPoints));
        if (n < 2) return;
        // Point 0 of the new piece is the last point of the previous one and has been read
        // already.
        from = 1;
        // Misses at the end of one piece do not count against the next.
        w.misses = 0;
    }
}

// MicroPDF417 reads its row address columns again when a second region or pass offers the
// same columns (composite_cca_L2_00: each of three walks twice, 190 reads a walk). A walk
// depends on its candidate's six line points, its direction and read mode, the start row,
// whether a region bounds it, the bar reader's settings and the image; the entries it writes
// start at the table's first and read nothing before them.
struct WALK_KEY {
    u32 epoch;  // 0: empty
    const u8 *image;
    i32 width;
    i32 height;
    GEO_POINT lines[6];
    i32 startFlag;
    i32 rapMode;
    i32 startRow;
    i32 regionFlag;
    PDF_READ_PARAMS params;
};
// Only the first count rows are meaningful.
struct KEPT_WALK {
    WALK_KEY key;
    i32 count;
    PDF_ROW_ENTRY rows[kPdfWalkEntries];
};
constexpr i32 kKeptWalks = 4;
// The epoch starts at 0 and Begin raises it before the memo is used, so the zeroed slots never
// match a key. next is the slot to be overwritten by the next walk kept.
struct WALK_MEMO {
    i32 on = 0;
    u32 epoch = 0;
    i32 next = 0;
    KEPT_WALK walks[kKeptWalks];
};
WALK_MEMO g_walkMemo;

// Whatever else a walk comes to depend on must be added both here and in SameWalk, or an outdated
// walk would be returned. The image is identified by pointer and size, not by its pixels.
WALK_KEY WalkKey(const PDF_CANDIDATE *c, i32 startRow) {
    WALK_KEY k{};
    k.epoch = g_walkMemo.epoch;
    k.image = g_image.data;
    k.width = g_image.width;
    k.height = g_image.height;
    const GEO_POINT lines[6] = {c->centreGuard, c->cornerGuard1, c->cornerGuard2,
                                c->centreInner, c->cornerInner1, c->cornerInner2};
    for (i32 i = 0; i < 6; ++i) k.lines[i] = lines[i];
    k.startFlag = c->startFlag;
    k.rapMode = c->rapMode;
    k.startRow = startRow;
    k.regionFlag = g_pdfState.regionFlag;
    k.params = g_pdfReadParams;
    return k;
}

// The epoch test comes first and rejects both empty slots and walks from before the latest Begin.
bool SameWalk(const WALK_KEY &a, const WALK_KEY &b) {
    if (a.epoch != b.epoch || a.image != b.image || a.width != b.width || a.height != b.height) return false;
    for (i32 i = 0; i < 6; ++i)
        if (a.lines[i].x != b.lines[i].x || a.lines[i].y != b.lines[i].y) return false;
    const PDF_READ_PARAMS &p = a.params;
    const PDF_READ_PARAMS &q = b.params;
    return a.startFlag == b.startFlag && a.rapMode == b.rapMode && a.startRow == b.startRow &&
           a.regionFlag == b.regionFlag && p.refineRounds == q.refineRounds && p.skipRefine == q.skipRefine &&
           p.readersOn == q.readersOn && p.minEdgeStep == q.minEdgeStep && p.inverted == q.inverted;
}

// The walk's entries, or -1 where the arena had no room for its point lists.
i32 ReadIndicatorColumn(PDF_CANDIDATE *c, PDF_ROW_ENTRY *rowTable, i32 startRow);

// Needed wherever the direction along the column is turned round; the from and to sides of each
// segment stay as they are.
void SwapEnds(PDF_ROW_ENTRY *e) {
    const GEO_POINT f = e->firstFrom;
    const GEO_POINT g = e->firstTo;
    e->firstFrom = e->lastFrom;
    e->firstTo = e->lastTo;
    e->lastFrom = f;
    e->lastTo = g;
}

void Reverse(PDF_ROW_ENTRY *t, i32 count) {
    for (i32 i = 0, j = count - 1; i < j; ++i, --j) {
        PDF_ROW_ENTRY a = t[i];
        PDF_ROW_ENTRY b = t[j];
        SwapEnds(&a);
        SwapEnds(&b);
        t[i] = b;
        t[j] = a;
    }
}

}  // namespace

int PDF_AddIndicatorRead(PDF_ROW_ENTRY *t, i32 *count, i32 startRow, i32 value, GEO_POINT from, GEO_POINT to,
                         i32 *maxReads) {
    const i32 n = *count;
    PDF_ROW_ENTRY *e = nullptr;
    if (n > 0 && t[n - 1].value == value) {
        // A stray stays the table's last entry when the row around it goes on. Reads A A B A give
        // A three reads and B one, and a further A still finds its entry through n - 2. A second B
        // in a row makes B a row of its own, and the next A then opens a new entry.
        e = &t[n - 1];
    } else if (n > 1 && t[n - 2].value == value && t[n - 1].reads <= 1) {
        // A one-off misread between two equal reads does not split the row.
        e = &t[n - 2];
    }
    if (e != nullptr) {
        // The first segment stays and only the last one moves, so an entry spans the whole height
        // over which its value was read.
        e->lastFrom = from;
        e->lastTo = to;
        *maxReads = Max32(*maxReads, ++e->reads);
        return 1;
    }
    // startRow only reduces the room: entries are still written from index 0, at most
    // kPdfWalkEntries - startRow of them.
    if (n + startRow > kLastWalkIndex) return 0;
    t[(*count)++] = PDF_ROW_ENTRY{from, to, from, to, value, 1, 0, 0};
    *maxReads = Max32(*maxReads, 1);
    return 1;
}

// Raising the epoch makes all kept walks stale at once, without touching their rows.
void PDF_BeginIndicatorMemo() {
    WALK_MEMO &m = g_walkMemo;
    // After 2^32 - 1 calls the walks are cleared rather than an old one met under its number.
    if (++m.epoch == 0) {
        for (KEPT_WALK &w : m.walks) w.key.epoch = 0;
        m.epoch = 1;
    }
    m.on = 1;
}

void PDF_EndIndicatorMemo() { g_walkMemo.on = 0; }

i32 PDF_ReadIndicatorColumn(PDF_CANDIDATE *c, PDF_ROW_ENTRY *rowTable, i32 startRow) {
    if (c == nullptr || rowTable == nullptr || startRow < 0 || startRow > kLastWalkIndex) return 0;
    WALK_MEMO &m = g_walkMemo;
    // Grid reads have effects beyond the value returned, so they must really run. The -1 of a
    // refused arena becomes 0 entries here.
    if (m.on == 0 || PDF_GridReadsOn() != 0) return Max32(ReadIndicatorColumn(c, rowTable, startRow), 0);
    const WALK_KEY key = WalkKey(c, startRow);
    for (const KEPT_WALK &w : m.walks) {
        if (!SameWalk(w.key, key)) continue;
        // Entries beyond the count stay untouched, just as after a real walk.
        std::memcpy(rowTable, w.rows, sizeof(PDF_ROW_ENTRY) * static_cast<size_t>(w.count));
        return w.count;
    }
    const i32 count = ReadIndicatorColumn(c, rowTable, startRow);
    // A walk the arena refused is not kept: asked again with room, it reads.
    if (count < 0) return 0;
    if (count <= kPdfWalkEntries) {
        // Slots are replaced in turn: a fifth different walk takes the place of the first. Walks
        // that found nothing are kept too, so a fruitless column is not read twice.
        KEPT_WALK &w = m.walks[m.next];
        m.next = (m.next + 1) % kKeptWalks;
        w.key = key;
        w.count = count;
        std::memcpy(w.rows, rowTable, sizeof(PDF_ROW_ENTRY) * static_cast<size_t>(count));
    }
    return count;
}

namespace {

i32 ReadIndicatorColumn(PDF_CANDIDATE *c, PDF_ROW_ENTRY *rowTable, i32 startRow) {
    PDF_ALIGNED_BLOCK<POINT_NODE> guardBlock;
    PDF_ALIGNED_BLOCK<POINT_NODE> innerBlock;
    POINT_NODE *guard = guardBlock.Take(kWalkPoints);
    POINT_NODE *inner = guard != nullptr ? innerBlock.Take(kWalkPoints) : nullptr;
    if (inner == nullptr) {
        guardBlock.Release();
        return -1;
    }
    LinkNodes(guard, kWalkPoints);
    LinkNodes(inner, kWalkPoints);
    WALK w{c, rowTable, startRow, 0, 0, 0, false, guard, inner};
    i32 n = Min32(Geo_RasteriseLine(&c->centreGuard, &c->cornerGuard1, guard, kWalkPoints),
                  Geo_RasteriseLine(&c->centreInner, &c->cornerInner1, inner, kWalkPoints));
    if (n > 0) {
        // The first half starts at index 0 and so includes the centre position.
        RunDirection(w, n, 0, c->centreGuard, c->cornerGuard1, c->centreInner, c->cornerInner1);
        // The entries were written from the centre outwards. Reversed, they run from the first
        // corner to the centre, so the second half appends in one direction and its first reads
        // can merge with the row at the centre.
        Reverse(rowTable, w.count);
        if (!w.full) {
            LinkNodes(guard, kWalkPoints);
            LinkNodes(inner, kWalkPoints);
            n = Min32(Geo_RasteriseLine(&c->centreGuard, &c->cornerGuard2, guard, kWalkPoints),
                      Geo_RasteriseLine(&c->centreInner, &c->cornerInner2, inner, kWalkPoints));
            // Index 0 is the centre, read by the first half, so this half starts at 1 and needs at
            // least two new points.
            if (n >= 3) {
                // maxReads is not reset, so this half starts with the miss limit earned by the
                // first.
                w.misses = 0;
                RunDirection(w, n, 1, c->centreGuard, c->cornerGuard2, c->centreInner, c->cornerInner2);
            }
        }
    }
    innerBlock.Release();
    guardBlock.Release();
    return w.count;
}

}  // namespace

// Places lie at k / half of the way from centre to corner: 10 reads give 0, 1/5, 2/5, 3/5 and 4/5
// on each side, the corner itself left out. The values read are dropped; the result is the change
// in the rescue counter.
i32 PDF_ProbeIndicatorGrid(const PDF_CANDIDATE *c, i32 reads) {
    if (c == nullptr || reads < 2) return 0;
    const i32 before = PDF_GridReadsRescued();
    const i32 half = reads / 2;
    for (i32 side = 0; side < 2; ++side) {
        const GEO_POINT cornerG = side == 0 ? c->cornerGuard1 : c->cornerGuard2;
        const GEO_POINT cornerI = side == 0 ? c->cornerInner1 : c->cornerInner2;
        for (i32 k = 0; k < half; ++k) {
            // The product is formed in 64 bits so that large coordinates cannot overflow.
            const GEO_POINT g{c->centreGuard.x + static_cast<i32>((static_cast<i64>(cornerG.x) - c->centreGuard.x) * k / half),
                              c->centreGuard.y + static_cast<i32>((static_cast<i64>(cornerG.y) - c->centreGuard.y) * k / half)};
            const GEO_POINT in{c->centreInner.x + static_cast<i32>((static_cast<i64>(cornerI.x) - c->centreInner.x) * k / half),
                               c->centreInner.y + static_cast<i32>((static_cast<i64>(cornerI.y) - c->centreInner.y) * k / half)};
            i32 value = kPdfNoCodeword;
            if (c->startFlag == 1) {
                PDF_ReadCodewordOnSegment(g, in, &value);
            } else {
                PDF_ReadCodewordOnSegment(in, g, &value);
            }
        }
        // Nothing rescued on one half: the pair sums were not what failed.
        if (PDF_GridReadsRescued() == before) return 0;
    }
    return PDF_GridReadsRescued() - before;
}

// An entry's value holds the cluster in its top four bits and the codeword below. The codeword
// modulo 30 carries one of three symbol properties, chosen by cluster and side, and its quotient
// by 30 carries the row group.
int PDF_VoteRowIndicators(PDF_ROW_ENTRY *t, i32 count, i32 startFlag, PDF_CANDIDATE *c) {
    if (t == nullptr || c == nullptr) return 0;
    i32 hist[3][30] = {};
    // Histogram of each cluster: rows, level and columns for a left indicator column.
    const i32 left[3] = {0, 1, 2};
    // On the right side the same properties sit one cluster later: columns in cluster 0, rows in
    // 3, level in 6.
    const i32 right[3] = {2, 0, 1};
    for (i32 i = 0; i < count; ++i) {
        const i32 cluster = static_cast<i32>(static_cast<u32>(t[i].value) >> 28);
        if (cluster != 0 && cluster != 3 && cluster != 6) continue;
        const i32 h = (startFlag == 1 ? left : right)[cluster / 3];
        // Weighted by reads, so a tall, steadily read row outvotes a one-off misread.
        hist[h][(t[i].value & 0x0FFFFFFF) % 30] += t[i].reads;
    }
    i32 voted[3];
    i64 product = 1;
    for (i32 h = 0; h < 3; ++h) {
        voted[h] = 0;
        for (i32 b = 1; b < 30; ++b) {
            if (hist[h][b] > hist[h][voted[h]]) voted[h] = b;
        }
        // An empty histogram makes the product 0, so all three properties need support. Winning
        // weights 5, 1, 1 are still too few, while 3, 2, 1 pass.
        product *= hist[h][voted[h]];
    }
    c->columns = 0;
    c->rows = 0;
    c->level = 0;
    if (product <= 5) return 0;
    const i32 columns = voted[2] + 1;
    // Winners 7, 13 and 5 give 5 + 1 = 6 columns, 3 * 7 + 13 % 3 + 1 = 23 rows and level 13 / 3 =
    // 4. The remainders limit rows to 90, so no upper test is needed.
    const i32 rows = 3 * voted[0] + voted[1] % 3 + 1;
    const i32 level = voted[1] / 3;
    if (columns > 30 || rows < 3 || level > 8 || columns * rows > 929 || (1 << level) >= columns * rows) return 0;
    c->columns = columns;
    c->rows = rows;
    c->level = level;
    for (i32 i = 0; i < count; ++i) {
        t[i].row = -1;
        const i32 cluster = static_cast<i32>(static_cast<u32>(t[i].value) >> 28);
        if (cluster != 0 && cluster != 3 && cluster != 6) continue;
        const i32 v = t[i].value & 0x0FFFFFFF;
        // Rows count from 1. In cluster 3 a codeword of 73 gives 3 * 2 + 1 + 1 = row 8, accepted
        // only if its remainder 13 is the voted one.
        const i32 r = 3 * (v / 30) + cluster / 3 + 1;
        if (r <= rows && v % 30 == voted[(startFlag == 1 ? left : right)[cluster / 3]]) t[i].row = r;
    }
    return 1;
}

// Compares pairs of numbered entries to find the direction, then drops entries that too many
// neighbours contradict. A tie counts as rising.
int PDF_RowOrderVote(PDF_ROW_ENTRY *t, i32 count) {
    if (t == nullptr) return 0;
    i32 total = 0;
    for (i32 j = 0; j + 1 < count; ++j) {
        if (t[j].row <= 0) continue;
        for (i32 k = j + 1; k < count; ++k) {
            if (t[k].row > 0) total += t[k].row < t[j].row ? -1 : 1;
        }
        // A clear majority after three starting entries settles the direction without comparing
        // the remaining pairs.
        if (j >= 2 && (total > 5 || total < -5)) break;
    }
    const bool falling = total < 0;
    for (i32 j = 0; j < count; ++j) {
        const i32 a = t[j].row;
        if (a <= 0) continue;
        // Counts the numbered entries passed on both sides before one in proper order. In 5 9 6 7
        // 8 the 9 passes 6, 7 and 8 and is dropped; 6 no longer meets it, as marks take effect at
        // once. A single conflict or duplicate is tolerated.
        i32 between = 0;
        for (i32 k = j + 1; k < count; ++k) {
            if (t[k].row <= 0) continue;
            if (falling ? t[k].row < a : t[k].row > a) break;
            ++between;
        }
        for (i32 k = j - 1; j > 0 && k >= 0; --k) {
            if (t[k].row <= 0) continue;
            if (falling ? t[k].row > a : t[k].row < a) break;
            ++between;
        }
        if (between >= 2) t[j].row = -1;
    }
    return falling ? 1 : 0;
}

i32 PDF_CompactRowEntries(PDF_ROW_ENTRY *t, i32 count) {
    if (t == nullptr) return 0;
    i32 kept = 0;
    for (i32 i = 0; i < count; ++i) {
        // kept never runs ahead of i, so the copy in place overwrites no entry still to be looked
        // at.
        if (t[i].row != -1) t[kept++] = t[i];
    }
    return kept;
}

void PDF_SetEndsFromRows(PDF_CANDIDATE *c, const PDF_ROW_ENTRY *t) {
    if (c == nullptr || t == nullptr || c->rows <= 0 || c->rows > kPdfMaxRows) return;
    const PDF_ROW_ENTRY &first = t[0];
    const PDF_ROW_ENTRY &last = t[c->rows - 1];
    // Expects slots whose ends already run towards rising rows. With falling rows the last slot
    // was met first, so its far end becomes end1; end1 thus stays at the end where the walk's
    // entries begin.
    const GEO_POINT e1 = c->rowsDescending != 0 ? last.lastFrom : first.firstFrom;
    const GEO_POINT e2 = c->rowsDescending != 0 ? first.firstFrom : last.lastFrom;
    c->end1.x = e1.x;
    c->end1.y = e1.y;
    c->end2.x = e2.x;
    c->end2.y = e2.y;
}

namespace {

// Slot `at` derived from slot `from`, `steps` row pitches along p->q.
void DeriveSlot(PDF_ROW_ENTRY *t, i32 at, i32 from, GEO_POINT p, GEO_POINT q, f64 distance, i32 reads) {
    const i32 d = static_cast<i32>(distance + 0.5);
    PDF_ROW_ENTRY &e = t[at];
    Geo_ShiftAlong(&p, &q, &t[from].firstFrom, d, &e.firstFrom);
    Geo_ShiftAlong(&p, &q, &t[from].firstTo, d, &e.firstTo);
    // A derived slot has no height of its own: both ends are the same segment. Its negative reads
    // tell it from a read row and give the number of pitches to its source.
    e.lastFrom = e.firstFrom;
    e.lastTo = e.firstTo;
    e.value = kPdfNoCodeword;
    e.reads = reads;
    e.row = at + 1;
}

}  // namespace

// Needs room for kPdfMaxRows slots plus the count entries behind them.
int PDF_BuildRowTable(PDF_ROW_ENTRY *t, i32 count, PDF_CANDIDATE *c) {
    if (t == nullptr || c == nullptr || count < 0 || count > kPdfWalkEntries) return 0;
    const i32 rows = c->rows;
    if (rows < 1 || rows > kPdfMaxRows) return 0;
    c->rowsDescending = PDF_RowOrderVote(t, count);
    count = PDF_CompactRowEntries(t, count);
    c->rowEntries = count;
    if (count <= 2) return 0;
    // The walk's entries move behind the row slots (the two ranges may overlap).
    PDF_ROW_ENTRY *scratch = t + kPdfMaxRows;
    std::memmove(scratch, t, sizeof(PDF_ROW_ENTRY) * static_cast<size_t>(count));
    // Row 0 marks an empty slot from here on, since real rows start at 1.
    std::memset(t, 0, sizeof(PDF_ROW_ENTRY) * kPdfMaxRows);
    for (i32 i = 0; i < count; ++i) {
        const i32 r = scratch[i].row;
        if (r < 1 || r > rows) continue;
        // Where several entries claim one row, the one with more reads wins, and the later one on
        // a tie.
        if (t[r - 1].row == 0 || scratch[i].reads >= t[r - 1].reads) t[r - 1] = scratch[i];
    }
    i32 n = 0;
    while (n < rows && t[n].row == 0) ++n;
    if (n == rows) n = 0;
    i32 b = rows - 1;
    while (b >= 0 && t[b].row == 0) --b;
    if (b < 0) b = rows - 1;
    // The outermost rows read must be at least two slots apart to give a pitch.
    if (b - n <= 1 || t[n].row == t[b].row) return 0;
    const f64 span = Geo_Distance(t[n].firstFrom.x, t[n].firstFrom.y, t[b].firstFrom.x, t[b].firstFrom.y);
    // If rows 3 and 13 lie 60 pixels apart, the pitch is 60 / 10 = 6 pixels.
    const f64 pitch = span / static_cast<f64>(t[b].row - t[n].row);
    c->rowPitch = pitch < 0 ? -pitch : pitch;
    if (c->rowPitch < 1.5) {
        c->columns = 0;
        c->rows = 0;
        c->level = 0;
        return 0;
    }
    const GEO_POINT pn = t[n].firstFrom;
    const GEO_POINT pb = t[b].firstFrom;
    // Slots before the first read row are laid out away from the last one. With n = 2, slot 1 lies
    // one pitch out and slot 0 two.
    for (i32 i = 0; n - 1 - i >= 0; ++i) DeriveSlot(t, n - 1 - i, n, pb, pn, (i + 1) * c->rowPitch, -(i + 1));
    for (i32 k = 1; b + k < rows; ++k) DeriveSlot(t, b + k, b, pn, pb, k * c->rowPitch, -k);
    i32 interpolated = 0;
    for (i32 s = n + 1; s < b; ++s) {
        if (t[s].row != 0) continue;
        i32 g = 0;
        while (s + g < b && t[s + g].row == 0) ++g;
        // Gaps are filled from the read row before them. With slots 5 and 6 empty, both derive
        // from slot 4, at one and two pitches, and the loop resumes after slot 7.
        for (i32 k = 1; k <= g; ++k) DeriveSlot(t, s - 1 + k, s - 1, pn, pb, k * c->rowPitch, -k);
        interpolated += g;
        s += g;
    }
    // The ends were recorded in walking order. After the swap they run towards rising rows, which
    // PDF_SetEndsFromRows below relies on.
    if (c->rowsDescending != 0) {
        for (i32 k = 0; k < rows; ++k) SwapEnds(&t[k]);
    }
    PDF_SetEndsFromRows(c, t);
    // Fails when more than two fifths of the span was interpolated: over 10 slots 4 pass and 5 do
    // not. Slots outside the read span do not count, and the slots and ends are already written by
    // then.
    if (5 * interpolated > 2 * (b - n)) return 0;
    // Clusters repeat 0, 3, 6 down the rows, so slot 4 gets 3.
    for (i32 k = 0; k < rows; ++k) t[k].cluster = 3 * (k % 3);
    return 1;
}

}  // namespace vexo
