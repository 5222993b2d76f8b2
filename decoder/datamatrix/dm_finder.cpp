// The Data Matrix entry of the 2D finder table: edges of each scanned line paired with those
// of the line before, and tracked from line to line into straight edge segments.
#include "datamatrix/dm_finder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#include "core/params.h"
#include "locate/finder_services.h"

namespace vexo {

DM_FINDER_STORE g_dmFinder;
u64 g_dmStoreResets = 0;

// round(16 x atan(d / 64) in degrees), d = 0..99 (source: the expression itself; a test
// rebuilds it).
const i16 kDmAngleT1[kDmAngleEntries] = {
    0,   14,  29,  43,  57,  71,  86,  100, 114, 128, 142, 156, 170, 184, 197, 211, 225, 238, 251, 265,
    278, 291, 304, 316, 329, 341, 354, 366, 378, 390, 402, 414, 425, 436, 448, 459, 470, 481, 491, 502,
    512, 522, 532, 542, 552, 562, 571, 581, 590, 599, 608, 617, 626, 634, 642, 651, 659, 667, 675, 683,
    690, 698, 705, 713, 720, 727, 734, 741, 748, 754, 761, 767, 774, 780, 786, 792, 798, 804, 810, 816,
    821, 827, 832, 838, 843, 848, 854, 859, 864, 868, 873, 878, 883, 887, 892, 897, 901, 905, 910, 914,
};
static_assert(sizeof(kDmAngleT1) / sizeof(kDmAngleT1[0]) == kDmAngleEntries);

i32 DM_AngleT2(i32 d) { return 1440 - kDmAngleT1[d]; }

namespace {

// A match differs by at most this much along the line (1/16 pixel).
constexpr i32 kMaxMatchDistance = 95;
// A segment must cross more than this (1/16 pixel of line coordinate) to be kept.
constexpr i32 kTrackMinSpan = 240;
constexpr i32 kCloseMinSpan = 239;
constexpr i32 kLineStep16 = 64;
// A step turns by less than this (1/16 degree) to extend its segment.
constexpr i32 kMaxTurn = 480;
// A pair's step marked so (the rescan's other neighbour): it may extend a segment, not
// start one, and only turning by less than kExtendOnlyTurn (1/16 degree).
constexpr u16 kExtendOnly = 0x100;
constexpr i32 kExtendOnlyTurn = 160;

u32 ConfigWord() { return g_params.flagsWord[kSymDataMatrix]; }

i32 Abs(i32 v) { return v < 0 ? -v : v; }

// Inclination of a displacement per line step; |d| is at most 95 for a counted match.
// The size looked up and the sign put back: no branch on a sign that texture makes
// unpredictable, and no clamp on each side.
i32 AngleOfDisplacement(i32 d) {
    const u32 a = d < 0 ? 0u - static_cast<u32>(d) : static_cast<u32>(d);
    const i32 t = kDmAngleT1[a < kDmAngleEntries - 1u ? a : kDmAngleEntries - 1u];
    return d < 0 ? -t : t;
}

bool Falling(const EDGE_ITEM &e) { return (e.flags & kEdgeFalling) != 0; }
i32 StepOf(const EDGE_ITEM &e) { return e.flags & 0xFF; }
i32 HalfLevelOf(const EDGE_ITEM &e) { return (e.flags >> 8) & 0x7F; }

// The two edges' steps and ground levels agree; ha and hb are the ground sides' levels,
// halved, as a light ground (its brighter end) would read.
// Levels are not negative, so g >= 0, and for g > 0 128 ds / g <= 16 (whole-number
// quotients) is 128 ds < 17 g, 256 dh / g <= 8 is 256 dh < 9 g: no division on the finder's
// every edge.
constexpr bool LevelsAgreePlain(i32 sa, i32 ha, i32 sb, i32 hb) {
    const i32 ds = sa < sb ? sb - sa : sa - sb;
    const i32 dh = ha < hb ? hb - ha : ha - hb;
    const i32 g = 2 * (ha + hb);
    if (g == 0) return true;
    return (ds <= 8 || 128 * ds < 17 * g) && (dh <= 4 || 256 * dh < 9 * g);
}

// Per pair of halved levels (7 bits each) the largest step difference that agrees, -1 where
// the levels disagree: both bound tests of LevelsAgreePlain in one look-up, as steps (8 bits)
// differ by at most 255 and the step test holds for every difference below one that passes.
struct LEVEL_LIMITS {
    i16 v[128][128];
};
constexpr LEVEL_LIMITS kLevelLimits = [] {
    LEVEL_LIMITS t{};
    for (i32 ha = 0; ha < 128; ++ha) {
        for (i32 hb = 0; hb < 128; ++hb) {
            i32 most = -1;
            while (most < 255 && LevelsAgreePlain(most + 1, ha, 0, hb)) ++most;
            t.v[ha][hb] = static_cast<i16>(most);
        }
    }
    return t;
}();

bool LevelsAgree(i32 sa, i32 ha, i32 sb, i32 hb) { return Abs(sa - sb) <= kLevelLimits.v[ha][hb]; }

// The same limits indexed by a's level bits in place (flags & 0x7F00) plus b's flags >> 8, whose
// polarity bit picks one of two equal halves: the index takes no shift of a and no mask of b.
struct LEVEL_LIMITS_BY_FLAGS {
    i16 v[128 * 256];
};
constexpr LEVEL_LIMITS_BY_FLAGS kLevelLimitsByFlags = [] {
    LEVEL_LIMITS_BY_FLAGS t{};
    for (i32 ha = 0; ha < 128; ++ha)
        for (i32 hb = 0; hb < 256; ++hb) t.v[ha * 256 + hb] = kLevelLimits.v[ha][hb & 0x7F];
    return t;
}();

bool FlagLevelsAgree(u32 fa, u32 fb) {
    return Abs(static_cast<i32>(fa & 0xFF) - static_cast<i32>(fb & 0xFF)) <= kLevelLimitsByFlags.v[(fa & 0x7F00) + (fb >> 8)];
}

// The ground of light modules is the darker end of their edges, whose brighter end is the
// module and varies with its neighbours at small modules: where light on dark alone is
// searched the darker ends are compared, as the inverted image's brighter ends would be.
i32 InvertedHalfLevel(const EDGE_ITEM &e) {
    const i32 darker = 2 * HalfLevelOf(e) - StepOf(e);
    return (255 - (darker > 0 ? darker : 0)) / 2;
}

[[gnu::always_inline]] inline bool ContrastsAgree(const EDGE_ITEM &a, const EDGE_ITEM &b, u32 polarity) {
    if (polarity == kFlag2DLightOnDark)
        return LevelsAgree(StepOf(a), InvertedHalfLevel(a), StepOf(b), InvertedHalfLevel(b));
    return FlagLevelsAgree(a.flags, b.flags);
}

// Light on dark alone compares the darker ends; otherwise the brighter ends, as ever
// (comparing either where both are searched pairs other edges of dark symbols too).
u32 PairingPolarity() {
    return (ConfigWord() & kFlag2DReadModeMask) == kFlag2DLightOnDark ? kFlag2DLightOnDark : kFlag2DDarkOnLight;
}

i32 LineEdgeCount(const EDGE_LINE &l) {
    const i32 c = l.edgeCount < l.capacity ? l.edgeCount : l.capacity;
    return l.edges == nullptr || c < 0 ? 0 : (c > kFinderLineEdges ? kFinderLineEdges : c);
}

// Index of the first edge at or after pos.
i32 FirstEdgeFrom(const EDGE_ITEM *edges, i32 count, i32 pos) {
    return static_cast<i32>(
        std::partition_point(edges, edges + count, [pos](const EDGE_ITEM &e) { return e.position < pos; }) - edges);
}

// Polarity index: 1 falling, 0 rising (the flag's top bit, no test).
// Read as the item's whole word (flags above the position): one shift, no mask.
static_assert(offsetof(EDGE_ITEM, flags) == 2 && std::endian::native == std::endian::little);
i32 PolarityOf(const EDGE_ITEM &e) {
    u32 word;
    std::memcpy(&word, &e, sizeof word);
    return static_cast<i32>(word >> 31);
}

// Per index the index of the first edge at or after it, per polarity (PolarityOf); the two
// side by side, as one look-up reads them.
struct NEXT_BY_POLARITY {
    i16 next[kFinderLineEdges + 1][2];
};

void BuildNext(const EDGE_ITEM *edges, i32 count, NEXT_BY_POLARITY *n) {
    i16 falling = -1;
    i16 rising = -1;
    n->next[count][0] = -1;
    n->next[count][1] = -1;
    for (i32 k = count - 1; k >= 0; --k) {
        if (Falling(edges[k])) {
            falling = static_cast<i16>(k);
        } else {
            rising = static_cast<i16>(k);
        }
        n->next[k][1] = falling;
        n->next[k][0] = rising;
    }
}

// The tables of the last line paired as the current one. The finder passes hand each line on
// as the next pairing's previous one, whose table is then the same: a line's table is built
// once, not twice. A line is known by its record and what the pass filled it with; a reset of
// the finder forgets the table (a new region, frame or rescan fills the records anew).
// The two tables are reached through pointers that swap, not by a slot number: the walk then
// keeps one table address, not a base and a slot offset to add on every look-up.
struct NEXT_CACHE {
    NEXT_BY_POLARITY tables[2];
    NEXT_BY_POLARITY *kept = &tables[0];   // the last current line's table
    NEXT_BY_POLARITY *spare = &tables[1];  // the other
    i32 held = -1;                         // kept holds a line's table; -1 none
    const EDGE_LINE *line = nullptr;
    const EDGE_ITEM *edges = nullptr;
    const u8 *samples = nullptr;
    i32 count = 0;
    i32 sampleCount = 0;
    i32 base = 0;
    i32 linePosition16 = 0;
    i32 direction = 0;
};
NEXT_CACHE g_nextCache;

bool HoldsLine(const NEXT_CACHE &c, const EDGE_LINE &l, i32 count) {
    return c.held >= 0 && c.line == &l && c.edges == l.edges && c.samples == l.samples && c.count == count &&
           c.sampleCount == l.sampleCount && c.base == l.base && c.linePosition16 == l.linePosition16 &&
           c.direction == l.direction;
}

// The tables of both lines: the previous line's kept from the last pairing where it was that
// pairing's current line, the current line's built and kept.
// Inlined: as a call it cost more than the table it saves on lines with few edges.
[[gnu::always_inline]] inline void NextTables(const EDGE_LINE &pl, i32 pc, const EDGE_LINE &cl, i32 cc,
                                              const NEXT_BY_POLARITY **prevNext, const NEXT_BY_POLARITY **curNext) {
    NEXT_CACHE &c = g_nextCache;
    NEXT_BY_POLARITY *const prevTable = c.kept;
    NEXT_BY_POLARITY *const curTable = c.spare;
    if (!HoldsLine(c, pl, pc)) BuildNext(pl.edges, pc, prevTable);
    BuildNext(cl.edges, cc, curTable);
    c.kept = curTable;
    c.spare = prevTable;
    c.held = 1;
    c.line = &cl;
    c.edges = cl.edges;
    c.samples = cl.samples;
    c.count = cc;
    c.sampleCount = cl.sampleCount;
    c.base = cl.base;
    c.linePosition16 = cl.linePosition16;
    c.direction = cl.direction;
    *prevNext = prevTable;
    *curNext = curTable;
}

// The kept position where no edge of a polarity is passed: far below any 16-bit position, so
// that the midpoint test takes the later edge, as it must with no earlier one.
constexpr i32 kNonePassed = -(1 << 20);

// One side of the walk: its edges, the next index and the last edge passed per polarity, with
// that edge's position (kNonePassed for none).
struct WALK_SIDE {
    const EDGE_ITEM *edges;
    i64 count;  // 64-bit: the walk addresses its lists and tables by them, no widening a step
    i64 index;
    i64 lastPassed[2];
    i32 lastPassedPos[2];
    const NEXT_BY_POLARITY *next;
};

// The edge of `other` that `e` matches: the first of its polarity at or after other's
// index, or the last of its polarity passed, whichever is nearer; index -1 without a later
// one. earlier: the last passed was taken. It is the only way to an index below other's (the
// later one is at or after it), and it implies one was passed (with none, its kept position
// makes the sum the smaller), so the walk asks neither the sign nor the side again.
struct MATCH {
    i64 index;
    bool earlier;
};
MATCH MatchIn(const EDGE_ITEM &e, const WALK_SIDE &other) {
    const i32 pol = PolarityOf(e);
    const i32 later = other.next->next[other.index][pol];
    if (later < 0) return {-1, false};
    // The midpoint's test without the halving: positions are not negative (a line starts at
    // or after the frame's first pixel), so floor((a + b) / 2) < p is a + b < 2 p. Without an
    // earlier edge its kept position makes the sum the smaller.
    if (other.lastPassedPos[pol] + other.edges[later].position < 2 * e.position) return {later, false};
    return {other.lastPassed[pol], true};
}

[[gnu::always_inline]] inline void InsertPair(DM_EDGE_PAIR *out, i32 *n, const DM_EDGE_PAIR &p) {
    i32 at = *n;
    // Most pairs come in order: past the last one, no place to look for and nothing to move.
    if (at == 0 || out[at - 1].prevPos < p.prevPos) {
        out[at] = p;
        *n = at + 1;
        return;
    }
    while (at > 0 && out[at - 1].prevPos > p.prevPos) --at;
    if (at > 0 && out[at - 1].prevPos == p.prevPos && out[at - 1].curPos == p.curPos) return;
    for (i32 k = *n; k > at; --k) out[k] = out[k - 1];
    out[at] = p;
    ++*n;
}

// |d| <= kMaxMatchDistance as one unsigned compare: no absolute value on every pairing test.
bool Near(i32 d) { return static_cast<u32>(d + kMaxMatchDistance) <= 2u * kMaxMatchDistance; }

[[gnu::always_inline]] inline bool Matches(const EDGE_ITEM &prev, const EDGE_ITEM &cur, u32 polarity) {
    return Near(prev.position - cur.position) && ContrastsAgree(prev, cur, polarity);
}

[[gnu::always_inline]] inline void InsertMatch(const EDGE_ITEM &prev, const EDGE_ITEM &cur, i32 curIndex,
                                               DM_EDGE_PAIR *out, i32 *n, u16 mark = 0) {
    const DM_EDGE_PAIR p{static_cast<u16>(prev.position), cur.position, static_cast<u16>(StepOf(cur) | mark),
                         static_cast<i16>(static_cast<i16>(prev.flags) > 0 ? 1 : 0), static_cast<u16>(curIndex)};
    InsertPair(out, n, p);
}

// Inlined: it is called for nearly every edge of every line the finder sees.
[[gnu::always_inline]] inline bool OfferMatch(const EDGE_ITEM &prev, const EDGE_ITEM &cur, i32 curIndex, u32 polarity,
                                              DM_EDGE_PAIR *out, i32 *n, u16 mark = 0) {
    if (!Matches(prev, cur, polarity)) return false;
    InsertMatch(prev, cur, curIndex, out, n, mark);
    return true;
}

// The other neighbour of its polarity than MatchIn's choice m, or -1.
i32 OtherMatchIn(const EDGE_ITEM &e, const WALK_SIDE &other, i32 m) {
    const i32 pol = PolarityOf(e);
    const i32 later = other.next->next[other.index][pol];
    const i32 earlier = static_cast<i32>(other.lastPassed[pol]);
    if (later < 0 || earlier < 0) return -1;
    return m == later ? earlier : later;
}

void Pass(WALK_SIDE *side) {
    const EDGE_ITEM &e = side->edges[side->index];
    const i32 pol = PolarityOf(e);
    side->lastPassed[pol] = side->index;
    side->lastPassedPos[pol] = e.position;
    ++side->index;
}

u16 AllocateSegment() {
    const i32 top = kDmMaxSegments - 1 - g_dmFinder.allocated;
    ++g_dmFinder.allocated;
    return g_dmFinder.freeList[top];
}

// Frees the active segment at window index k: the last one takes its place.
void FreeActive(i32 k) {
    DM_FINDER_STORE &f = g_dmFinder;
    const i32 at = f.windowStart + k;
    const i32 last = f.windowStart + f.windowLength - 1;
    DM_ReleaseSegmentId(f.list[at]);
    f.list[at] = f.list[last];
    --f.windowLength;
}

// Finishes the active segment at window index k: it moves before the window.
void FinishActive(i32 k) {
    DM_FINDER_STORE &f = g_dmFinder;
    const i32 at = f.windowStart + k;
    const u16 id = f.list[at];
    f.list[at] = f.list[f.windowStart];
    f.list[f.windowStart] = id;
    ++f.windowStart;
    --f.windowLength;
}

// The line's pairs by prevPos: the first index of each position, written by IndexPairs. An
// entry left from an earlier line is told apart by the pair it names, whose prevPos is not
// pos (a position that this line has was written again), so nothing is ever cleared.
u8 g_pairAt[1 << 16];
static_assert(kDmMaxLinePairs <= 256);

// Written from the last pair back, so that equals leave the first.
void IndexPairs(const DM_EDGE_PAIR *pairs, i32 count) {
    for (i32 k = count - 1; k >= 0; --k) g_pairAt[pairs[k].prevPos] = static_cast<u8>(k);
}

// Index of a pair whose prevPos is pos (the first of equals), or -1. A look-up rather than a
// binary search per active segment: fewer instructions, and no branch that a segment's place
// among the pairs makes unpredictable.
i32 FindPair(const DM_EDGE_PAIR *pairs, i32 count, u16 pos) {
    const i32 k = g_pairAt[pos];
    return k < count && pairs[k].prevPos == pos ? k : -1;
}

// Of the found pair and a neighbour with the same prevPos, the one whose displacement lies
// strictly nearer to k wins; the found pair, when it loses, is cancelled.
// FindPair answers the first pair of its prevPos, so the pair before it never shares the
// prevPos: only the one after is looked at.
i32 ResolveFork(DM_EDGE_PAIR *pairs, i32 count, i32 found, i32 k) {
    const i32 n = found + 1;
    if (n >= count || pairs[n].prevPos != pairs[found].prevPos) return found;
    const i32 dFound = Abs(pairs[found].curPos - static_cast<i32>(pairs[found].prevPos) - k);
    const i32 dOther = Abs(pairs[n].curPos - static_cast<i32>(pairs[n].prevPos) - k);
    if (dOther < dFound) {
        pairs[found].curPos = 0;
        return n;
    }
    return found;
}

// Extends active segment k with its pair; false when the segment ends here.
// Marked: pairs may carry kExtendOnly (only the rescan's walk marks any).
template <bool Marked>
bool ExtendSegment(DM_SEGMENT &s, DM_EDGE_PAIR *pairs, i32 count) {
    i32 found = FindPair(pairs, count, static_cast<u16>(s.x1));
    if (found < 0) return false;
    found = ResolveFork(pairs, count, found, static_cast<i8>(s.angle & 0xFF));
    DM_EDGE_PAIR &p = pairs[found];
    if (p.curPos == 0) return false;
    const i32 angle = AngleOfDisplacement(p.curPos - static_cast<i32>(p.prevPos));
    if (Abs(angle - s.angle) >= (Marked && (p.step & kExtendOnly) != 0 ? kExtendOnlyTurn : kMaxTurn)) return false;
    s.x1 = p.curPos;
    s.pairScale = p.curIndex;
    s.contrast = static_cast<u16>(s.contrast + (p.step & 0xFF));
    s.y1 = static_cast<i16>(s.y1 + kLineStep16);
    s.angle = static_cast<i16>(angle);
    p.curPos = 0;
    return true;
}

// The pairing walk's answer for each previous-line edge it passed (its nearer neighbour in
// the current line times two plus the match) and how many it passed, for WouldExtend: the
// caller's own array, which no edge list can share (a global one made the walk reload its
// edges after every store).
struct WALK_ANSWERS {
    i16 prev[kFinderLineEdges];
    i32 passed;
    bool ordered;  // both lines Unwrapped
};

// Its positions lie in 0..32767 in list order: a line of fewer than 2,048 samples spans less
// than 2^15, so first and last not negative leave no wrap between them.
bool Unwrapped(const EDGE_LINE &l, i32 count) {
    return count == 0 || (l.sampleCount < 2048 && l.edges[0].position >= 0 && l.edges[count - 1].position >= 0);
}

// The segment's edge in the previous line matches the other of its two neighbours of that
// polarity in the current line (not the nearer, which the pairing takes), straight on:
// what the rescan would offer it.
// Where the pairing's walk passed the edge (answers->passed is 0 unless both lines are
// Unwrapped), its nearer neighbour is kept and the other is the next one of its polarity
// beside it: the walk's current-line index at the edge is the first current edge at or after
// it, and the nearer is the other neighbour's complement by the same midpoint (positions not
// negative, so the halving is the walk's sum test).
bool WouldExtend(const DM_SEGMENT &s, const FINDER_LINE &line, const WALK_ANSWERS &answers) {
    const EDGE_LINE &pl = *line.previous;
    const EDGE_LINE &cl = *line.current;
    const i32 pc = LineEdgeCount(pl);
    const i32 cc = LineEdgeCount(cl);
    // The index that the pair which set x1 carried, where it is the first edge at x1 of an
    // ordered line (what the search would find); else the search.
    i32 k = s.pairScale;
    const bool carried =
        answers.ordered && k < pc && pl.edges[k].position == s.x1 && (k == 0 || pl.edges[k - 1].position != s.x1);
    if (!carried) {
        k = FirstEdgeFrom(pl.edges, pc, s.x1);
        if (k >= pc || pl.edges[k].position != s.x1) return false;
    }
    const EDGE_ITEM &e = pl.edges[k];
    i32 o = -1;
    if (k < answers.passed) {
        const i32 m = answers.prev[k] >> 1;
        if (m < 0) return false;
        if (cl.edges[m].position >= e.position) {
            o = m - 1;
            while (o >= 0 && Falling(cl.edges[o]) != Falling(e)) --o;
            if (o < 0) return false;
        } else {
            o = m + 1;
            while (o < cc && Falling(cl.edges[o]) != Falling(e)) ++o;
            if (o >= cc) return false;
        }
    } else {
        const i32 at = FirstEdgeFrom(cl.edges, cc, e.position);
        i32 later = at;
        while (later < cc && Falling(cl.edges[later]) != Falling(e)) ++later;
        i32 earlier = at - 1;
        while (earlier >= 0 && Falling(cl.edges[earlier]) != Falling(e)) --earlier;
        if (later >= cc || earlier < 0) return false;
        const i32 mid = (cl.edges[earlier].position + cl.edges[later].position) / 2;
        o = mid < e.position ? earlier : later;
    }
    const EDGE_ITEM &oe = cl.edges[o];
    if (Abs(oe.position - e.position) > kMaxMatchDistance || !ContrastsAgree(e, oe, PairingPolarity())) return false;
    return Abs(AngleOfDisplacement(oe.position - e.position) - s.angle) < kExtendOnlyTurn;
}

template <bool Marked>
void StartSegments(const DM_EDGE_PAIR *pairs, i32 count, i32 previousLine) {
    DM_FINDER_STORE &f = g_dmFinder;
    for (i32 k = 0; k < count && f.allocated < kDmMaxSegments; ++k) {
        const DM_EDGE_PAIR &p = pairs[k];
        if (p.curPos == 0 || (Marked && (p.step & kExtendOnly) != 0)) continue;
        const u16 id = AllocateSegment();
        f.list[f.windowStart + f.windowLength] = id;
        ++f.windowLength;
        DM_SEGMENT &s = f.segments[id];
        s = DM_SEGMENT{};
        s.x0 = static_cast<i16>(p.prevPos);
        s.y0 = static_cast<i16>(previousLine);
        s.x1 = p.curPos;
        s.pairScale = p.curIndex;
        s.y1 = static_cast<i16>(previousLine + kLineStep16);
        s.contrast = p.step;
        s.angle = static_cast<i16>(AngleOfDisplacement(p.curPos - static_cast<i32>(p.prevPos)));
        s.flag = p.rising;
    }
}

// The pairs of the line's edges with the previous line's; Other: the rescan's, with the
// other neighbour offered where the nearer one does not match.
// Two edges that are each other's nearest are offered twice, once as each is passed: the
// second time the test's answer is taken from the first (the same two edges, the same test),
// kept per edge as the other side's index times two plus the answer. A pair that matched is
// not inserted again: between the two offers no other pair can take the same previous-line
// position (a current edge passed between would have to share the pair's polarity, and
// then it, not the partner, would be the nearest), so InsertPair would find the pair last
// and drop it. That needs the previous line's positions apart in 16 bits, which a line of
// at most 4,096 samples gives (its edges at least one sample apart); a longer one inserts.
// Polarity: the pairing's (PairingPolarity), fixed per instance so that the contrast test
// does not ask it again for every pair.
// Distinct: the previous line's positions are apart in 16 bits (pl.sampleCount <= 4096), fixed
// per instance so that the walk keeps no register for it.
template <bool Other, u32 polarity, bool Distinct>
i32 PairEdges(const FINDER_LINE *line, DM_EDGE_PAIR *out, WALK_ANSWERS *answers) {
    answers->passed = 0;
    if (line == nullptr || line->previous == nullptr || line->current == nullptr || out == nullptr) return 0;
    const EDGE_LINE &pl = *line->previous;
    const EDGE_LINE &cl = *line->current;
    WALK_SIDE prev{pl.edges, LineEdgeCount(pl), 0, {-1, -1}, {kNonePassed, kNonePassed}, nullptr};
    WALK_SIDE cur{cl.edges, LineEdgeCount(cl), 0, {-1, -1}, {kNonePassed, kNonePassed}, nullptr};
    NextTables(pl, prev.count, cl, cur.count, &prev.next, &cur.next);
    // Written for an edge as it is passed, read only for passed edges.
    i16 *const askedPrev = answers->prev;
    i16 askedCur[kFinderLineEdges];
    i32 n = 0;
    // The two sides written out: as one routine for either side the walk cost more. Each step
    // tests the bound of the side it passed on, the other's being where it was.
    while (prev.count > 0 && cur.count > 0) {
        const EDGE_ITEM &c = cur.edges[cur.index];
        const EDGE_ITEM &p = prev.edges[prev.index];
        if (c.position < p.position) {
            const MATCH match = MatchIn(c, prev);
            const i64 m = match.index;
            i32 ok = 0;
            if (match.earlier || m >= 0) {
                const EDGE_ITEM &pm = prev.edges[m];
                bool known = false;
                if (match.earlier && askedPrev[m] >> 1 == cur.index) {
                    ok = askedPrev[m] & 1;
                    known = Distinct;
                } else {
                    ok = Matches(pm, c, polarity) ? 1 : 0;
                }
                if (ok != 0) {
                    if (!known) InsertMatch(pm, c, cur.index, out, &n);
                } else if constexpr (Other) {
                    const i32 o = OtherMatchIn(c, prev, m);
                    if (o >= 0) OfferMatch(prev.edges[o], c, cur.index, polarity, out, &n, kExtendOnly);
                }
            }
            askedCur[cur.index] = static_cast<i16>(m * 2 + ok);
            Pass(&cur);
            if (cur.index >= cur.count) break;
        } else {
            const MATCH match = MatchIn(p, cur);
            const i64 m = match.index;
            i32 ok = 0;
            if (match.earlier || m >= 0) {
                const EDGE_ITEM &cm = cur.edges[m];
                bool known = false;
                if (match.earlier && askedCur[m] >> 1 == prev.index) {
                    ok = askedCur[m] & 1;
                    known = Distinct;
                } else {
                    ok = Matches(p, cm, polarity) ? 1 : 0;
                }
                if (ok != 0) {
                    if (!known) InsertMatch(p, cm, m, out, &n);
                } else if constexpr (Other) {
                    const i32 o = OtherMatchIn(p, cur, m);
                    if (o >= 0) OfferMatch(p, cur.edges[o], o, polarity, out, &n, kExtendOnly);
                }
            }
            askedPrev[prev.index] = static_cast<i16>(m * 2 + ok);
            Pass(&prev);
            if (prev.index >= prev.count) break;
        }
        if (n >= kDmMaxLinePairs) break;
    }
    answers->passed = static_cast<i32>(prev.index);
    return n;
}

template <bool Other, u32 polarity>
i32 PairEdgesOf(const FINDER_LINE *line, DM_EDGE_PAIR *out, WALK_ANSWERS *answers) {
    if (line != nullptr && line->previous != nullptr && line->previous->sampleCount > 4096)
        return PairEdges<Other, polarity, false>(line, out, answers);
    return PairEdges<Other, polarity, true>(line, out, answers);
}

i32 PairLineEdges(const FINDER_LINE *line, DM_EDGE_PAIR *out, WALK_ANSWERS *answers) {
    if (PairingPolarity() == kFlag2DLightOnDark)
        return g_dmFinder.otherNeighbour != 0 ? PairEdgesOf<true, kFlag2DLightOnDark>(line, out, answers)
                                              : PairEdgesOf<false, kFlag2DLightOnDark>(line, out, answers);
    return g_dmFinder.otherNeighbour != 0 ? PairEdgesOf<true, kFlag2DDarkOnLight>(line, out, answers)
                                          : PairEdgesOf<false, kFlag2DDarkOnLight>(line, out, answers);
}

// tracked: the lines being tracked (outside the rescan), in which a segment that ends is
// looked at, with the walk's answers for them; nullptr: none. Marked: as ExtendSegment's.
template <bool Marked>
void TrackSegments(DM_EDGE_PAIR *pairs, u16 count, i32 previousLine, const FINDER_LINE *tracked,
                   const WALK_ANSWERS *answers) {
    DM_FINDER_STORE &f = g_dmFinder;
    const i32 n = count < kDmMaxLinePairs ? count : kDmMaxLinePairs;
    IndexPairs(pairs, n);
    i32 k = 0;
    while (k < f.windowLength) {
        DM_SEGMENT &s = f.segments[f.list[f.windowStart + k]];
        if (ExtendSegment<Marked>(s, pairs, n)) {
            ++k;
            continue;
        }
        if (tracked != nullptr && s.y1 - s.y0 > kLineStep16 && WouldExtend(s, *tracked, *answers)) ++f.extendable;
        if (s.y1 - s.y0 <= kTrackMinSpan) {
            FreeActive(k);
        } else {
            FinishActive(k);
        }
    }
    StartSegments<Marked>(pairs, n, previousLine);
}

void HandleLine(FINDER_LINE *line) {
    if (Loc_OtherFinderSucceeded(kFinderIdDataMatrix) != 0 || line == nullptr) return;
    const EDGE_LINE *prev = line->previous;
    if (prev == nullptr || prev->samples == nullptr || line->current == nullptr) return;
    DM_EDGE_PAIR pairs[kDmMaxLinePairs];
    WALK_ANSWERS answers;
    const i32 n = PairLineEdges(line, pairs, &answers);
    if (n <= 0) return;
    const bool tracked = g_dmFinder.otherNeighbour == 0;
    const EDGE_LINE &cur = *line->current;
    answers.ordered = tracked && Unwrapped(*prev, LineEdgeCount(*prev)) && Unwrapped(cur, LineEdgeCount(cur));
    if (!answers.ordered) answers.passed = 0;
    const i32 previousLine = cur.linePosition16 - kLineStep16;
    // Only the rescan's walk (not tracked) marks pairs.
    if (tracked) {
        TrackSegments<false>(pairs, static_cast<u16>(n), previousLine, line, &answers);
    } else {
        TrackSegments<true>(pairs, static_cast<u16>(n), previousLine, nullptr, &answers);
    }
}

}  // namespace

void DM_ReleaseSegmentId(u16 id) {
    --g_dmFinder.allocated;
    g_dmFinder.freeList[kDmMaxSegments - 1 - g_dmFinder.allocated] = id;
}

i32 DM_PairLineEdges(const FINDER_LINE *line, DM_EDGE_PAIR *out) {
    WALK_ANSWERS answers;
    return PairLineEdges(line, out, &answers);
}

void DM_TrackSegments(DM_EDGE_PAIR *pairs, u16 count, i32 previousLine) {
    TrackSegments<true>(pairs, count, previousLine, nullptr, nullptr);
}

void DM_TrackIfPairs(DM_EDGE_PAIR *pairs, u16 count, i32 previousLine) {
    if (count > 0) DM_TrackSegments(pairs, count, previousLine);
}

void DM_CloseActiveSegments() {
    DM_FINDER_STORE &f = g_dmFinder;
    while (f.windowLength > 0) {
        const DM_SEGMENT &s = f.segments[f.list[f.windowStart]];
        if (s.y1 - s.y0 <= kCloseMinSpan) {
            FreeActive(0);
        } else {
            FinishActive(0);
        }
    }
}

namespace {
// Ids from the top of the store down, as the free stack starts.
constexpr std::array<u16, kDmMaxSegments> kFullFreeList = [] {
    std::array<u16, kDmMaxSegments> a{};
    for (i32 k = 0; k < kDmMaxSegments; ++k) a[static_cast<size_t>(k)] = static_cast<u16>(kDmMaxSegments - 1 - k);
    return a;
}();
static_assert(sizeof(kFullFreeList) == sizeof(DM_FINDER_STORE::freeList));
}  // namespace

void DM_ResetSegmentStore() {
    g_nextCache.held = -1;
    DM_FINDER_STORE &f = g_dmFinder;
    f.allocated = 0;
    f.windowStart = 0;
    f.windowLength = 0;
    f.rowSegments = 0;
    f.prepared = 0;
    f.pending = nullptr;
    f.extendable = 0;
    f.indexed = 0;
    ++g_dmStoreResets;
    // Every frame resets the store: a copy of the full free list costs a twentieth of
    // writing it entry by entry.
    std::memcpy(f.freeList, kFullFreeList.data(), sizeof f.freeList);
}

void DM_FinderReset(REGION_QUAD *region, REGION_QUAD *) {
    DM_ResetSegmentStore();
    g_dmFinder.haveRegion = region != nullptr ? 1 : 0;
    if (region != nullptr) g_dmFinder.region = *region;
    const u32 word = ConfigWord();
    g_dmFinder.slots[0].darkOnLight = (word & kFlag2DDarkOnLight) != 0 ? 1 : 0;
    g_dmFinder.slots[1].darkOnLight = (word & kFlag2DLightOnDark) == 0 ? 1 : 0;
}

int DM_FinderRowWanted() { return Par_Enabled(kSymDataMatrix) ? 1 : 0; }

int DM_FinderColumnWanted() { return Par_Enabled(kSymDataMatrix) ? 1 : 0; }

void DM_FinderRowLine(FINDER_LINE *line) { HandleLine(line); }

void DM_FinderColumnLine(FINDER_LINE *line) { HandleLine(line); }

void DM_FinderRowFinish() {
    DM_CloseActiveSegments();
    g_dmFinder.rowSegments = g_dmFinder.allocated;
}

void DM_FinderColumnFinish() {}

i32 DM_RescanOtherNeighbour() {
    DM_FINDER_STORE &f = g_dmFinder;
    if (f.haveRegion == 0) return 0;
    // This finder's own entry of the finder table, run alone.
    const FINDER_MODULE *alone = nullptr;
    for (const FINDER_MODULE &e : g_finderTable)
        if (e.reset == DM_FinderReset) alone = &e;
    if (alone == nullptr) return 0;
    REGION_QUAD region = f.region;
    DM_FinderReset(&region, nullptr);
    f.otherNeighbour = 1;
    const i32 linear = Loc_RunFinderTable(alone, 1, &region);
    f.otherNeighbour = 0;
    return linear == 0 ? 1 : 0;
}

}  // namespace vexo
