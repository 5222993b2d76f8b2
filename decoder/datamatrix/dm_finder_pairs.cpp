// Pairing the prepared segments into L candidates: a roughly perpendicular partner whose end
// lies near, the arm checks, arm balancing, the texture inside the square and the mutual
// best-partner check.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/pixel.h"
#include "datamatrix/dm_finder.h"
#include "datamatrix/dm_stages.h"
#include "toolkit/geometry.h"

namespace vexo {

namespace {

constexpr i32 kFullTurn = 5760;
constexpr i32 kQuarterTurn = 1440;
// Perpendicular within 35 degrees: a label seen at a slant shows its L sheared by more than
// 30 degrees (34 on one photographed on a curved part).
constexpr i32 kPerpendicularSlack = 560;
constexpr i32 kParallelSlack = 319;       // arm extensions: within 20 degrees
constexpr i64 kMaxGap = 2097135;
constexpr u32 kMinArmSq = 16382;          // arms longer than 8 pixels
constexpr i64 kMaxExtensionGapSq = 524286;
constexpr u32 kMaxArmRatio = 20;
// The gap of arms whose segments touch: the turn lies somewhere within a scan step (4 px)
// of the shared point, as a gapped L's corner lies within a step beyond its arm ends.
// Counting it as no gap would put a fragment touching an arm above the whole other arm.
constexpr i64 kTouchingGap = 64 * 64;
// An arm may run on past the crossing by this much (two scan steps, 1/16 pixel squared)
// before the pair counts as a T.
constexpr i64 kTeeOvershoot = 128 * 128;

struct PT {
    i64 x;
    i64 y;
};

PT First(const DM_SEGMENT &s) { return PT{s.x0, s.y0}; }
PT Second(const DM_SEGMENT &s) { return PT{s.x1, s.y1}; }
i64 DistSq(PT a, PT b) { return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y); }
i64 Abs64(i64 v) { return v < 0 ? -v : v; }
u32 ClampU32(i64 v) { return v < 0 ? 0u : (v > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<u32>(v)); }

i32 WrapTurn(i32 a) {
    if (a > kFullTurn / 2) a -= kFullTurn;
    if (a < -(kFullTurn / 2 - 1)) a += kFullTurn;
    return a;
}

i32 SegmentCount() { return g_dmFinder.windowStart; }
i32 &Cursor() { return g_dmFinder.windowLength; }
DM_SEGMENT &SegmentAt(i32 k) { return g_dmFinder.segments[g_dmFinder.list[k]]; }

// Where X lies on the segment a-b: -1 before a, 0 on it, 1 beyond b, along the segment's
// major axis. X's offset is read on that same axis: taken on its own larger component, it
// mixed x and y for a segment near 45 degrees (a crossing beyond one end read as before the
// other), and the symbol's L at 45 degrees was refused as two arms on one side.
i32 PositionOn(PT a, PT b, PT x) {
    const i64 dx = b.x - a.x, dy = b.y - a.y;
    const bool alongX = Abs64(dx) > Abs64(dy);
    const i64 d = alongX ? dx : dy;
    const i64 t = alongX ? x.x - a.x : x.y - a.y;
    if (d > 0) return t < 0 ? -1 : (t <= d ? 0 : 1);
    return t > 0 ? -1 : (t >= d ? 0 : 1);
}

bool Same(PT a, PT b) { return a.x == b.x && a.y == b.y; }

// An edge tracked across the L corner turns there by a right angle: its segment ends on the
// scanned line nearest the corner and the other arm's segment starts at that very point
// (symbols near 45 degrees to the scan). The crossing is then the end of both, which the
// inclusive ends call "on both", as if the two crossed. Where one segment's first point is
// the other's second, the crossing lies beyond the one and before the other: an L. Ends that
// meet first to first or second to second turn the dark side away and stay refused.
bool TouchingEnds(PT p0, PT p1, PT q0, PT q1, PT x, i32 *u, i32 *v) {
    if (*u != 0 || *v != 0) return false;
    if (Same(x, p1) && Same(x, q0)) {
        *u = 1;
        *v = -1;
        return true;
    }
    if (Same(x, p0) && Same(x, q1)) {
        *u = -1;
        *v = 1;
        return true;
    }
    return false;
}

// Both segments run on past the crossing, each by less than a scan step: the blur and the
// scan step carry each arm's edge a little beyond the corner (12 x 26 at 16.5 px, 15 deg,
// on the half copy: the left arm's last row and the bottom arm's first column each a pixel
// past it), which read as two crossing edges, and the symbol's L was refused. Each end is
// taken as its arm's end at the corner, as touching ends are; a cross of module edges runs
// on further.
bool OvershootingEnds(PT p0, PT p1, PT q0, PT q1, PT x, i32 *u, i32 *v) {
    if (*u != 0 || *v != 0) return false;
    const i64 s0 = DistSq(x, p0), s1 = DistSq(x, p1), t0 = DistSq(x, q0), t1 = DistSq(x, q1);
    if (std::min(s0, s1) > kTouchingGap || std::min(t0, t1) > kTouchingGap) return false;
    const i32 su = s1 < s0 ? 1 : -1, tv = t1 < t0 ? 1 : -1;
    if (su == tv) return false;
    *u = su;
    *v = tv;
    return true;
}

i64 EndGap(i32 u, i64 g, PT x, PT a, PT b) {
    if (u == 0) {
        // The crossing on the segment itself: an L's arm overshoots its corner by the blur
        // and the scan step; a segment that goes on well past the crossing is a T (a module
        // edge meeting the L's solid side), not a corner. Its overshoot beyond two scan
        // steps counts in the gap: at 2 px a module such a T took the L's long arm first
        // (12 x 26, 0 deg: 12 px past the crossing) and the symbol's L was never formed.
        const i64 over = std::min(DistSq(x, a), DistSq(x, b));
        return ((g + 32768) >> 16) + (over > kTeeOvershoot ? over - kTeeOvershoot : 0);
    }
    return u < 0 ? DistSq(x, a) : DistSq(x, b);
}

// The crossing of the lines through the segments, as Geo_IntersectLines64 finds it ({0, 0}
// for parallel lines or a crossing beyond 32 bits). The ends are 16-bit: every product
// stays below 2^50, so none of that routine's overflow checks can fail and the same
// quotients are taken directly.
PT LineIntersection(PT p0, PT p1, PT q0, PT q1) {
    const i64 a = q0.x - q1.x, b = p1.y - p0.y, c = q1.y - q0.y, e = p0.x - p1.x;
    const i64 den = a * b - c * e;
    if (den == 0) return PT{0, 0};
    const i64 r1 = p0.y * e + b * p0.x, r2 = q0.y * a + c * q0.x;
    const i64 x = (a * r1 - e * r2) / den, y = (b * r2 - c * r1) / den;
    if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) return PT{0, 0};
    return PT{x, y};
}

void EmptySlot(DM_PAIR *p) {
    const i32 flag = p->darkOnLight;
    *p = DM_PAIR{};
    p->darkOnLight = flag;
}

bool OfferToSlot(DM_PAIR *slot, DM_SEGMENT *a, DM_SEGMENT *b, DM_SEGMENT *s, DM_SEGMENT *t, PT x, u32 score,
                 u32 gap) {
    if (score <= slot->score) return false;
    slot->roughnessKnown = 0;
    slot->armA = a;
    slot->armB = b;
    slot->searched = s;
    slot->partner = t;
    slot->cornerX = static_cast<i32>(x.x);
    slot->cornerY = static_cast<i32>(x.y);
    slot->score = score;
    slot->gap = gap;
    return true;
}

// Whether GreyAt16 reads the point (1/16 pixel).
[[gnu::always_inline]] inline bool Inside16(i64 x, i64 y) {
    return g_image.data != nullptr && x >= 0 && y >= 0 && x < 16 * static_cast<i64>(g_image.width - 1) &&
           y < 16 * static_cast<i64>(g_image.height - 1);
}

// Grey at a point in 1/16 pixel that Inside16 takes, bilinear.
[[gnu::always_inline]] inline i32 GreyInside16(i64 x, i64 y) {
    const i32 w = g_image.width;
    const i64 X = x >> 4, Y = y >> 4, fx = x & 15, fy = y & 15;
    const u8 *p = g_image.data + Y * w + X;
    // (16 - fy) T + fy B with T, B the rows' sums (16 - fx) a + fx b: the four weights'
    // products regrouped, the same sum with three multiplications.
    const i64 top = 16 * p[0] + fx * (p[1] - p[0]);
    const i64 bottom = 16 * p[w] + fx * (p[w + 1] - p[w]);
    return static_cast<i32>((16 * top + fy * (bottom - top)) >> 8);
}

// Grey at a point in 1/16 pixel, bilinear; -1 outside the frame.
[[gnu::always_inline]] inline i32 GreyAt16(i64 x, i64 y) { return Inside16(x, y) ? GreyInside16(x, y) : -1; }

// Step from an edge into its module line, 1/16 pixel (as the arm ends' probes).
constexpr i64 kInsideEdge = 24;
// A partner's inner line counts as alternating when its mean step is at least this many
// times the other partner's, plus kRoughSlack grey levels (x16) for noise.
constexpr i64 kRoughRatio = 2;
constexpr i64 kRoughSlack = 8 * 16;

// The grey steps along the segment from a, 1.5 px inside it (normal (nx, ny)), per pixel.
i64 MeasureInnerLine(PT a, f64 dx, f64 dy, f64 len, f64 nx, f64 ny) {
    const i32 n = static_cast<i32>(len / 16);
    const f64 ox = nx * kInsideEdge, oy = ny * kInsideEdge;
    auto pointX = [&](i32 k) { return static_cast<i64>(static_cast<f64>(a.x) + dx * k / n + ox); };
    auto pointY = [&](i32 k) { return static_cast<i64>(static_cast<f64>(a.y) + dy * k / n + oy); };
    i64 sum = 0;
    i32 prev = -1, steps = 0;
    // Each coordinate is monotone in k (every operation on it rounds monotonically): with
    // both ends read, every point between is, and no point is tested.
    if (Inside16(pointX(0), pointY(0)) && Inside16(pointX(n), pointY(n))) {
        prev = GreyInside16(pointX(0), pointY(0));
        for (i32 k = 1; k <= n; ++k) {
            const i32 v = GreyInside16(pointX(k), pointY(k));
            sum += v > prev ? v - prev : prev - v;
            prev = v;
        }
        return 16 * sum / n;
    }
    for (i32 k = 0; k <= n; ++k) {
        const i32 v = GreyAt16(pointX(k), pointY(k));
        if (v < 0) continue;
        if (prev >= 0) {
            sum += v > prev ? v - prev : prev - v;
            ++steps;
        }
        prev = v;
    }
    return steps > 0 ? 16 * sum / steps : 0;
}

// The inner lines measured since the segment store was last reset: a segment offered as the
// partner of several segments (a symbol's edges meet many) has its inner line measured once a
// side. Its value depends only on the segment's ends, the side and the frame, which a reset
// of the store (a new region, frame or copy) may change: an entry holds the count of the
// store's resets (g_dmStoreResets, 64 bits: it does not come round), and one of an earlier
// reset is free.
constexpr i32 kRoughnessSlots = 1024;  // a power of two
constexpr i32 kRoughnessProbes = 8;

struct ROUGHNESS_ENTRY {
    u64 ends;  // the segment's four end coordinates, 16 bits each
    u64 resets;
    u32 side;
    i64 value;
};

// Zero resets is no reset's count (the first makes it 1).
ROUGHNESS_ENTRY g_roughness[kRoughnessSlots];

u64 PackedEnds(PT a, PT b) {
    return static_cast<u64>(static_cast<u16>(a.x)) | static_cast<u64>(static_cast<u16>(a.y)) << 16 |
           static_cast<u64>(static_cast<u16>(b.x)) << 32 | static_cast<u64>(static_cast<u16>(b.y)) << 48;
}

// Mean step (grey x 16 per pixel) of the greys along partner t, 1.5 px inside its edge on
// the side of the searched segment s, which meets it at x: about noise along the solid
// module line of an L's arm, about the contrast along a timing side's alternate modules.
i64 InnerRoughness(const DM_SEGMENT &t, const DM_SEGMENT &s, PT x) {
    const PT a = First(t), b = Second(t);
    const f64 dx = static_cast<f64>(b.x - a.x), dy = static_cast<f64>(b.y - a.y);
    const f64 len = std::sqrt(dx * dx + dy * dy);
    if (len < 32) return 0;
    const PT far = DistSq(First(s), x) > DistSq(Second(s), x) ? First(s) : Second(s);
    f64 nx = -dy / len, ny = dx / len;
    const bool turned = nx * static_cast<f64>(far.x - x.x) + ny * static_cast<f64>(far.y - x.y) < 0;
    if (turned) nx = -nx, ny = -ny;
    // Few segments offer few partners twice: there the look-up would cost more than it saves.
    if (g_dmFinder.indexed == 0) return MeasureInnerLine(a, dx, dy, len, nx, ny);
    const u64 ends = PackedEnds(a, b);
    const u32 side = turned ? 1u : 0u;
    const u64 mixed = (ends ^ side) * 0x9E3779B97F4A7C15ull;
    const u64 resets = g_dmStoreResets;
    ROUGHNESS_ENTRY *free = nullptr;
    for (i32 k = 0; k < kRoughnessProbes; ++k) {
        ROUGHNESS_ENTRY &e = g_roughness[((mixed >> 54) + static_cast<u64>(k)) & (kRoughnessSlots - 1)];
        if (e.resets != resets) {
            free = &e;
            break;
        }
        if (e.ends == ends && e.side == side) return e.value;
    }
    const i64 value = MeasureInnerLine(a, dx, dy, len, nx, ny);
    if (free != nullptr) *free = ROUGHNESS_ENTRY{ends, resets, side, value};
    return value;
}

// Of two partners of one segment turning the same way, the L's other solid side against a
// timing side (a square's next corner): near 45 degrees at small modules the scanned lines
// follow a timing side as one straight edge and its segment may score above the arm's (a
// longer segment, or a gap the arm's touching ends count as a scan step). Where one
// partner's inner line alternates and the other's does not, the solid one takes the slot;
// else the score decides. 1: t takes it, 0: it does not, -1: the score decides. t's roughness
// goes to *measured when it was measured (else -1).
i32 SolidPartnerWins(DM_PAIR *slot, const DM_SEGMENT *s, const DM_SEGMENT *t, PT x, u32 score, i64 *measured) {
    *measured = -1;
    if (slot->partner == nullptr || slot->searched != s) return -1;
    // Scoring above the standing partner, t takes the slot unless its own line alternates
    // (rt >= 2 rc + slack, rc >= 0): with rt under the slack the standing partner's line is
    // not needed (t takes the slot either way, and its own roughness with it).
    if (score > slot->score && slot->roughnessKnown == 0) {
        const i64 rt = InnerRoughness(*t, *s, x);
        *measured = rt;
        if (rt < kRoughSlack) return -1;
        slot->roughness = InnerRoughness(*slot->partner, *s, PT{slot->cornerX, slot->cornerY});
        slot->roughnessKnown = 1;
        if (slot->roughness >= kRoughRatio * rt + kRoughSlack) return 1;
        if (rt >= kRoughRatio * slot->roughness + kRoughSlack) return 0;
        return -1;
    }
    if (slot->roughnessKnown == 0) {
        slot->roughness = InnerRoughness(*slot->partner, *s, PT{slot->cornerX, slot->cornerY});
        slot->roughnessKnown = 1;
    }
    const i64 rc = slot->roughness;
    // At a score not above the standing partner's, t takes the slot only as the solid one
    // (rc >= 2 rt + slack, rt >= 0); beside a standing partner under the slack it cannot, and
    // its line is not sampled.
    if (score <= slot->score && rc < kRoughSlack) return 0;
    const i64 rt = InnerRoughness(*t, *s, x);
    *measured = rt;
    if (rc >= kRoughRatio * rt + kRoughSlack) return 1;
    if (rt >= kRoughRatio * rc + kRoughSlack) return 0;
    return -1;
}

// The squared gap (1/16 pixel) between the ends where s and t would meet.
[[gnu::always_inline]] inline i64 EndsGapSq(const DM_SEGMENT *s, const DM_SEGMENT *t) {
    const i64 ga = DistSq(First(*t), Second(*s)), gb = DistSq(Second(*t), First(*s));
    return ga < gb ? ga : gb;
}

// A partner not roughly perpendicular, used already or of other contrast: most segments of
// a region, looked at in the pairing loop itself (the turn first: it refuses about a third
// of the segments offered, a used one about one in twenty). *turn: t's turn from s.
[[gnu::always_inline]] inline bool PartnerRuledOut(const DM_SEGMENT *s, const DM_SEGMENT *t, i32 *turn) {
    const i32 n = *turn = WrapTurn(t->angle - s->angle);
    const i32 off = (n < 0 ? -n : n) - kQuarterTurn;
    if ((off < 0 ? -off : off) > kPerpendicularSlack) return true;
    if (t->flag != 0) return true;
    const i32 cs = s->contrast, ct = t->contrast;
    return (cs > ct ? cs - ct : ct - cs) > (cs < ct ? cs : ct);
}

// Ends gap g: more than the shorter segment's length class (also in the loop, before the
// call, as it rules out most of the rest).
[[gnu::always_inline]] inline bool EndsTooFar(const DM_SEGMENT *s, const DM_SEGMENT *t, i64 g) {
    const i64 minClass = s->lengthClass < t->lengthClass ? s->lengthClass : t->lengthClass;
    return ((g + 32768) >> 16) > minClass;
}

// t, neither ruled out nor too far (ends gap g), as s's partner in the slot of its turn n.
[[gnu::noinline]] void TryPartner(DM_SEGMENT *s, DM_SEGMENT *t, i32 n, i64 g, DM_PAIR *first, DM_PAIR *second) {
    const PT p0 = First(*s), p1 = Second(*s), q0 = First(*t), q1 = Second(*t);
    const PT x = LineIntersection(p0, p1, q0, q1);
    i32 u = PositionOn(p0, p1, x), v = PositionOn(q0, q1, x);
    const bool touching =
        u == v && (TouchingEnds(p0, p1, q0, q1, x, &u, &v) || OvershootingEnds(p0, p1, q0, q1, x, &u, &v));
    if (u == v) return;
    const bool tFirst = v == 1 || u == -1;
    DM_SEGMENT *armA = tFirst ? t : s, *armB = tFirst ? s : t;
    // A partner whose arms the arm check refuses (an arm no longer than the gap, or of 8 px
    // and less) does not take the slot from one it accepts: near 45 degrees the edge inside
    // the symbol's solid side, a module in and turned the other way, meets the first arm
    // with a smaller gap than the symbol's own other arm. The arms' length needs no gap: it
    // is asked first, as it refuses a third of the partners tried here.
    const i64 shorter = std::min(DistSq(First(*armA), x), DistSq(Second(*armB), x));
    if (shorter <= kMinArmSq) return;
    const i64 gap = touching ? kTouchingGap : EndGap(u, g, x, p0, p1) + EndGap(v, g, x, q0, q1);
    if (gap > kMaxGap || shorter < gap) return;
    const u32 score = gap == 0 ? 0u : static_cast<u32>(((static_cast<i64>(s->lengthClass) + t->lengthClass) << 12) / gap);
    DM_PAIR *slot = (n <= 0) == tFirst ? first : second;
    i64 rt = -1;
    const i32 solid = SolidPartnerWins(slot, s, t, x, score, &rt);
    if (solid == 0) return;
    if (solid == 1) slot->score = 0;
    if (OfferToSlot(slot, armA, armB, s, t, x, score, static_cast<u32>(gap)) && rt >= 0) {
        slot->roughness = rt;
        slot->roughnessKnown = 1;
    }
}

// The four-times gap rule: of two standing pairs, the one with more than four times the
// other's gap falls unless its arm ratio is above 15.
void DropFarPair(const DM_PAIR *a, const DM_PAIR *b, bool *aStands, bool *bStands) {
    if (!*aStands || !*bStands) return;
    if (static_cast<u64>(a->gap) > 4ull * b->gap && a->score <= 15) *aStands = false;
    if (static_cast<u64>(b->gap) > 4ull * a->gap && b->score <= 15) *bStands = false;
}

u32 PartnerCentreDistanceSq(const DM_PAIR *p) { return DM_SegmentCentreDistanceSq(*p->partner); }

// The prepared segments' ends by place: per end (0 first, 1 second) a grid of 32 px cells,
// each holding a chain of list places. A noisy frame leaves hundreds of short segments, and
// each one's partner search and each arm extension looked at every other segment, most of
// them too far away (15 - 20 % of such a frame's instructions).
constexpr i32 kCellShift = 9;  // 32 px in 1/16 pixel
constexpr i32 kGridSide = 64;  // 2048 px: every i16 coordinate (others fall in the border cells)
constexpr u16 kNoPlace = 0xFFFF;
constexpr i32 kPlaceWords = kDmMaxSegments / 64;
// Each place also keeps its segment's sixteenth of a turn: a partner lies across, an
// extension along, and a chain's end whose direction the search cannot take is passed over
// before its distance is worked out (the bars of a linear symbol, all one way, offer no
// partner at all).
constexpr i32 kAngleClasses = 16;
constexpr i32 kClassTurn = kFullTurn / kAngleClasses;
static_assert(kClassTurn * kAngleClasses == kFullTurn);
constexpr u32 kAllClasses = (1u << kAngleClasses) - 1;
// Whole turns added so that every direction and search bound divides as a positive number
// (segment directions are 16-bit; a search reaches a quarter turn and its slack beyond).
constexpr i32 kTurnBias = 8 * kFullTurn;

// The class of a direction (directions a whole turn apart share it).
i32 AngleClass(i32 angle) { return static_cast<i32>(static_cast<u32>(angle + kTurnBias) / kClassTurn % kAngleClasses); }

// The classes that hold a direction from lo to hi (lo <= hi), as bits: a run of bits from
// lo's class, turned round the class count.
u32 ArcClasses(i32 lo, i32 hi) {
    const u32 first = static_cast<u32>(lo + kTurnBias) / kClassTurn;
    const u32 span = static_cast<u32>(hi + kTurnBias) / kClassTurn - first;
    if (span >= kAngleClasses - 1) return kAllClasses;
    const u32 run = (2u << span) - 1;
    const u32 at = first % kAngleClasses;
    return ((run << at) | (run >> (kAngleClasses - at))) & kAllClasses;
}

struct END_INDEX {
    u16 head[2][kGridSide * kGridSide];
    // Per cell the direction classes of the places linked to it since indexing, as bits (a
    // place moved out leaves its bit): a search passes over a cell none of whose ends it can
    // take without walking its chain (a linear symbol's bars fill cells with one direction).
    u16 classes[2][kGridSide * kGridSide];
    u8 classOf[kDmMaxSegments];  // per place, its segment's direction class
    u16 next[2][kDmMaxSegments];
    u16 cell[2][kDmMaxSegments];
    i16 x[2][kDmMaxSegments];     // each place's end (1/16 pixel), beside its chain
    i16 y[2][kDmMaxSegments];
    u16 placeOf[kDmMaxSegments];  // segment id -> list place
    i32 columns;                  // the grid over the frame: columns x rows cells
    i32 rows;
    i32 occupied[2];              // cells holding an end when indexed
};
END_INDEX g_ends;

i32 Clamp(i64 v, i32 hi) { return static_cast<i32>(v < 0 ? 0 : (v > hi ? hi : v)); }
i32 CellColumn(i64 x) { return Clamp(x >> kCellShift, g_ends.columns - 1); }
i32 CellRow(i64 y) { return Clamp(y >> kCellShift, g_ends.rows - 1); }

u16 CellOf(PT p) { return static_cast<u16>(CellRow(p.y) * g_ends.columns + CellColumn(p.x)); }

PT EndOf(const DM_SEGMENT &s, i32 end) { return end == 0 ? First(s) : Second(s); }

// Each chain runs from its highest place down (indexing links places in rising order, each at
// its chain's head; a moved end is linked where its place falls), so a walk for the places
// from a cursor on stops at the first place below it.
void SetEnd(i32 end, u16 place, u16 cell, PT p) {
    g_ends.x[end][place] = static_cast<i16>(p.x);
    g_ends.y[end][place] = static_cast<i16>(p.y);
    g_ends.cell[end][place] = cell;
    g_ends.classes[end][cell] = static_cast<u16>(g_ends.classes[end][cell] | 1u << g_ends.classOf[place]);
}

void LinkEnd(i32 end, u16 place, u16 cell, PT p) {
    SetEnd(end, place, cell, p);
    g_ends.next[end][place] = g_ends.head[end][cell];
    g_ends.head[end][cell] = place;
}

void LinkEndInOrder(i32 end, u16 place, u16 cell, PT p) {
    SetEnd(end, place, cell, p);
    u16 *link = &g_ends.head[end][cell];
    while (*link != kNoPlace && *link > place) link = &g_ends.next[end][*link];
    g_ends.next[end][place] = *link;
    *link = place;
}

// An end of segment s was moved: its place in the grid follows.
void MoveEnd(const DM_SEGMENT *s, i32 end) {
    if (g_dmFinder.indexed == 0) return;
    const u16 place = g_ends.placeOf[s - g_dmFinder.segments];
    const PT p = EndOf(*s, end);
    const u16 cell = CellOf(p);
    const u16 old = g_ends.cell[end][place];
    if (cell == old) {
        g_ends.x[end][place] = static_cast<i16>(p.x);
        g_ends.y[end][place] = static_cast<i16>(p.y);
        return;
    }
    // The place is always on its cell's chain; should it not be, the chain's end stops the
    // walk rather than an index past the store.
    u16 *link = &g_ends.head[end][old];
    while (*link != place && *link != kNoPlace) link = &g_ends.next[end][*link];
    if (*link == place) *link = g_ends.next[end][place];
    LinkEndInOrder(end, place, cell, p);
}

// The list places from `from` on whose end lies nearer to p than the square root of limit
// and whose direction class is among `wanted`, as bits.
void PlacesNear(i32 end, PT p, i64 reach, i64 limit, i32 from, u32 wanted, u64 *bits) {
    for (i32 w = 0; w < kPlaceWords; ++w) bits[w] = 0;
    const i32 x0 = CellColumn(p.x - reach), x1 = CellColumn(p.x + reach);
    const i32 y0 = CellRow(p.y - reach), y1 = CellRow(p.y + reach);
    const i16 *xs = g_ends.x[end], *ys = g_ends.y[end];
    for (i32 y = y0; y <= y1; ++y) {
        for (i32 x = x0; x <= x1; ++x) {
            if ((g_ends.classes[end][y * g_ends.columns + x] & wanted) == 0) continue;
            for (u16 k = g_ends.head[end][y * g_ends.columns + x]; k != kNoPlace && k >= from; k = g_ends.next[end][k]) {
                if ((wanted >> g_ends.classOf[k] & 1) == 0) continue;
                const i64 dx = xs[k] - p.x, dy = ys[k] - p.y;
                if (dx * dx + dy * dy < limit) bits[k >> 6] |= u64{1} << (k & 63);
            }
        }
    }
}

// The cells PlacesNear visits.
i64 CellsNear(PT p, i64 reach) {
    return static_cast<i64>(CellColumn(p.x + reach) - CellColumn(p.x - reach) + 1) *
           (CellRow(p.y + reach) - CellRow(p.y - reach) + 1);
}

// Whether PlacesNear over `cells` cells of the end's grid costs less than looking at
// `segments` segments one by one: about 5 instructions a cell and 9 an end in it (the
// occupied cells' mean) against 12 a segment.
bool IndexCheaper(i32 end, i64 cells, i64 segments) {
    const i64 occupied = g_ends.occupied[end] > 0 ? g_ends.occupied[end] : 1;
    return cells * (5 * occupied + 9 * SegmentCount()) < 12 * segments * occupied;
}

// Calls f(place) for each set bit, in ascending order.
template <typename F>
void ForEachPlace(const u64 *bits, F f) {
    for (i32 w = 0; w < kPlaceWords; ++w) {
        for (u64 b = bits[w]; b != 0; b &= b - 1) f(w * 64 + __builtin_ctzll(b));
    }
}

// A whole number whose square exceeds every value below limit (limit > 0).
i64 ReachFor(i64 limit) { return static_cast<i64>(std::sqrt(static_cast<f64>(limit))) + 1; }

// Segment k as the nearest extension so far (*best, at *bestSq) by the chosen end to target,
// with direction near angle.
[[gnu::always_inline]] inline void ConsiderExtension(i32 k, i32 angle, PT target, bool byFirst, DM_SEGMENT **best,
                                                     i64 *bestSq) {
    DM_SEGMENT &c = SegmentAt(k);
    const i32 d = WrapTurn(c.angle - angle);
    if ((d < 0 ? -d : d) > kParallelSlack) return;
    const i64 e = DistSq(byFirst ? First(c) : Second(c), target);
    if (*best == nullptr || e < *bestSq) {
        *best = &c;
        *bestSq = e;
    }
}

// NearestExtension through the index. Only a segment within kMaxExtensionGapSq is accepted
// as an extension, so the search looks only there: when nothing lies within it, the nearest
// would be refused. False where the loop over the segments is cheaper.
[[gnu::noinline]] bool NearestIndexed(i32 angle, PT target, bool byFirst, DM_SEGMENT **best, i64 *bestSq) {
    constexpr i64 reach = 725;
    static_assert(reach * reach > kMaxExtensionGapSq);
    const i32 end = byFirst ? 0 : 1;
    if (!IndexCheaper(end, CellsNear(target, reach), SegmentCount())) return false;
    // The cells' chains walked once: of the ends within reach and with the direction, the
    // nearest, ties to the lowest place, as the loop over the places in order takes it.
    const i32 x0 = CellColumn(target.x - reach), x1 = CellColumn(target.x + reach);
    const i32 y0 = CellRow(target.y - reach), y1 = CellRow(target.y + reach);
    const i16 *xs = g_ends.x[end], *ys = g_ends.y[end];
    // Only directions within kParallelSlack of angle can extend the arm.
    const u32 wanted = ArcClasses(angle - kParallelSlack, angle + kParallelSlack);
    i32 bestK = -1;
    i64 bestE = 0;
    for (i32 y = y0; y <= y1; ++y) {
        for (i32 x = x0; x <= x1; ++x) {
            if ((g_ends.classes[end][y * g_ends.columns + x] & wanted) == 0) continue;
            for (u16 k = g_ends.head[end][y * g_ends.columns + x]; k != kNoPlace; k = g_ends.next[end][k]) {
                if ((wanted >> g_ends.classOf[k] & 1) == 0) continue;
                const i64 dx = xs[k] - target.x, dy = ys[k] - target.y;
                const i64 e = dx * dx + dy * dy;
                if (e > kMaxExtensionGapSq || (bestK >= 0 && (e > bestE || (e == bestE && k > bestK)))) continue;
                const i32 d = WrapTurn(SegmentAt(k).angle - angle);
                if ((d < 0 ? -d : d) > kParallelSlack) continue;
                bestK = k;
                bestE = e;
            }
        }
    }
    if (bestK >= 0) {
        *best = &SegmentAt(bestK);
        *bestSq = bestE;
    }
    return true;
}

// The nearest segment by the chosen end to target, with direction near angle, or null.
DM_SEGMENT *NearestExtension(i32 angle, PT target, bool byFirst, i64 *bestSq) {
    DM_SEGMENT *best = nullptr;
    if (g_dmFinder.indexed != 0 && NearestIndexed(angle, target, byFirst, &best, bestSq)) return best;
    for (i32 k = 0; k < SegmentCount(); ++k) ConsiderExtension(k, angle, target, byFirst, &best, bestSq);
    return best;
}

// An extension of an arm: near its end, and the same edge. Light on dark, the noise of the
// dark ground leaves weak segments beyond the L's ends (12 x 26 at 5 and 6 px through the
// camera: contrast 6 beside the arm's 216), which took the short arm 30-35 px on past the
// symbol's corner; an extension under a quarter of the arm's contrast is refused (the
// factor at which segments are not merged).
bool AcceptExtension(const DM_SEGMENT *c, i64 e, i64 h, i64 other, i64 imbalance, u32 armContrast) {
    if (c == nullptr || e > kMaxExtensionGapSq || (e >> 13) >= c->lengthClass) return false;
    if (4 * static_cast<u32>(c->contrast) < armContrast) return false;
    return e <= 8191 || Abs64(h - other) < imbalance;
}

i32 PixelAt(i64 x256, i64 y256, bool *inside) {
    const i64 x = (x256 + 128) >> 8, y = (y256 + 128) >> 8;
    if (x < 0 || y < 0 || x >= g_image.width || y >= g_image.height || g_image.data == nullptr) {
        *inside = false;
        return 0;
    }
    return g_image.data[y * g_image.width + x];
}

void FillCandidate(const DM_PAIR *p, DM_L_CANDIDATE *out) {
    out->end1X = p->armA->x0;
    out->end1Y = p->armA->y0;
    out->end2X = p->armB->x1;
    out->end2Y = p->armB->y1;
    out->cornerX = p->cornerX;
    out->cornerY = p->cornerY;
    out->fourthX = out->end1X + out->end2X - out->cornerX;
    out->fourthY = out->end1Y + out->end2Y - out->cornerY;
    out->darkOnLight = p->darkOnLight;
}


// Step across an arm's edge to either side, 1/16 pixel: within the solid module line of
// two pixels and more, and beyond it in the quiet zone.
constexpr f64 kAcrossEdge = 24;
constexpr i32 kArmProbes = 8;
constexpr f64 kArmEndSlack = 64;  // one scanned line's step, 1/16 pixel

// The edge's contrast at distance t (1/16 pixel) from the corner along the arm: the grey
// outside the L minus the grey inside it, for a dark L (the other way for a light one);
// -1000 off the frame.
i32 ArmContrast(f64 cx, f64 cy, f64 ux, f64 uy, f64 nx, f64 ny, f64 t, i32 sign) {
    const f64 px = cx + ux * t, py = cy + uy * t;
    const i32 in = GreyAt16(static_cast<i64>(px + nx * kAcrossEdge), static_cast<i64>(py + ny * kAcrossEdge));
    const i32 out = GreyAt16(static_cast<i64>(px - nx * kAcrossEdge), static_cast<i64>(py - ny * kAcrossEdge));
    if (in < 0 || out < 0) return -1000;
    return sign * (out - in);
}

// The arm from the corner to *end, the other arm's end on its inner side: the end moves
// on along the arm while the edge goes on with at least half the contrast it has along
// the arm (one pixel without it is passed over).
// Flattened: its contrast walks cost more in their calls than inlined.
[[gnu::flatten]]
void ExtendArm(i32 cornerX, i32 cornerY, i32 *endX, i32 *endY, i32 otherX, i32 otherY, i32 darkOnLight) {
    const f64 dx = *endX - cornerX, dy = *endY - cornerY;
    const f64 len = std::sqrt(dx * dx + dy * dy);
    if (len < 16 * 8) return;
    const f64 ux = dx / len, uy = dy / len;
    f64 nx = -uy, ny = ux;
    if (nx * (otherX - cornerX) + ny * (otherY - cornerY) < 0) nx = -nx, ny = -ny;
    const i32 sign = darkOnLight != 0 ? 1 : -1;
    i32 probes[kArmProbes];
    for (i32 k = 0; k < kArmProbes; ++k)
        probes[k] = ArmContrast(cornerX, cornerY, ux, uy, nx, ny, len * (k + 2) / (kArmProbes + 2), sign);
    std::sort(probes, probes + kArmProbes);
    const i32 reference = probes[kArmProbes / 2];
    if (reference < 16) return;
    // Up to three times the longer of the two arms: a segment can break a few modules past
    // the corner (12 x 26 at 4 px, 30 deg: the bottom arm 27 px of 104) and three times
    // that piece stopped the end 23 px short.
    const f64 ox = otherX - cornerX, oy = otherY - cornerY;
    const f64 limit = 3 * std::max(len, std::sqrt(ox * ox + oy * oy));
    f64 last = len;
    for (f64 t = len + 16; t <= limit; t += 16) {
        if (2 * ArmContrast(cornerX, cornerY, ux, uy, nx, ny, t, sign) >= reference) {
            last = t;
        } else if (t - last > 16) {
            break;
        }
    }
    // Within a scanned line's step of the edge's end the segments place it as well as this;
    // on a short arm (small modules) a step is more than locating's edge searches reach (a
    // sixth of the arm; 12 x 26 at 2 px: the left arm 19 px of 23), so there an end more
    // than a sixth of the arm short moves too.
    if (last - len <= std::min(kArmEndSlack, len / 6)) return;
    *endX = cornerX + static_cast<i32>(std::lround(ux * last));
    *endY = cornerY + static_cast<i32>(std::lround(uy * last));
}

// An arm made of the segments tracked along the scanned lines can end modules short of
// the symbol's corner: at 45 degrees the scanned lines cross the tip of the L's last
// module in a wedge the blur closes, and a long edge breaks where a line misses it. Each
// arm end is followed on along the image.
void ExtendArmEnds(DM_L_CANDIDATE *c) {
    ExtendArm(c->cornerX, c->cornerY, &c->end1X, &c->end1Y, c->end2X, c->end2Y, c->darkOnLight);
    ExtendArm(c->cornerX, c->cornerY, &c->end2X, &c->end2Y, c->end1X, c->end1Y, c->darkOnLight);
    c->fourthX = c->end1X + c->end2X - c->cornerX;
    c->fourthY = c->end1Y + c->end2Y - c->cornerY;
}

}  // namespace

void DM_IndexSegmentEnds() {
    DM_FINDER_STORE &f = g_dmFinder;
    g_ends.columns = Clamp(((static_cast<i64>(g_image.width) * 16) >> kCellShift) + 1, kGridSide);
    g_ends.rows = Clamp(((static_cast<i64>(g_image.height) * 16) >> kCellShift) + 1, kGridSide);
    const i32 cells = g_ends.columns * g_ends.rows;
    for (i32 end = 0; end < 2; ++end) {
        std::fill(g_ends.head[end], g_ends.head[end] + cells, kNoPlace);
        std::fill(g_ends.classes[end], g_ends.classes[end] + cells, u16{0});
        g_ends.occupied[end] = 0;
    }
    for (i32 k = 0; k < SegmentCount(); ++k) {
        const DM_SEGMENT &s = SegmentAt(k);
        g_ends.placeOf[f.list[k]] = static_cast<u16>(k);
        g_ends.classOf[k] = static_cast<u8>(AngleClass(s.angle));
        for (i32 end = 0; end < 2; ++end) {
            const u16 cell = CellOf(EndOf(s, end));
            g_ends.occupied[end] += g_ends.head[end][cell] == kNoPlace ? 1 : 0;
            LinkEnd(end, static_cast<u16>(k), cell, EndOf(s, end));
        }
    }
    f.indexed = 1;
}

namespace {

// t as s's partner.
[[gnu::always_inline]] inline void ConsiderPartner(DM_SEGMENT *s, DM_SEGMENT *t, DM_PAIR *first, DM_PAIR *second) {
    i32 n = 0;
    if (PartnerRuledOut(s, t, &n)) return;
    const i64 g = EndsGapSq(s, t);
    if (!EndsTooFar(s, t, g)) TryPartner(s, t, n, g, first, second);
}

// DM_FindPartners through the index. EndsTooFar passes only a gap below (s's length class +
// 1/2) x 65536 (the shorter segment's class is at most s's): t's first end that near s's
// second, or t's second end that near s's first. The places are taken in list order, as the
// whole loop takes them (ties between partners go to the earlier). Where the cells to visit
// hold about as many ends as there are segments left, the loop is cheaper.
[[gnu::noinline]] void FindPartnersIndexed(DM_SEGMENT *s, i32 from, DM_PAIR *first, DM_PAIR *second) {
    const i32 count = SegmentCount();
    const i64 limit = (static_cast<i64>(s->lengthClass) + 1) * 65536 - 32768;
    const i64 reach = ReachFor(limit);
    if (!IndexCheaper(0, CellsNear(Second(*s), reach), count - from) ||
        !IndexCheaper(1, CellsNear(First(*s), reach), count - from)) {
        for (i32 k = from; k < count; ++k) ConsiderPartner(s, &SegmentAt(k), first, second);
        return;
    }
    // A partner turns by a quarter turn give or take kPerpendicularSlack (PartnerRuledOut).
    const i32 a = s->angle;
    const u32 across = ArcClasses(a + kQuarterTurn - kPerpendicularSlack, a + kQuarterTurn + kPerpendicularSlack) |
                       ArcClasses(a - kQuarterTurn - kPerpendicularSlack, a - kQuarterTurn + kPerpendicularSlack);
    u64 near[kPlaceWords], other[kPlaceWords];
    PlacesNear(0, Second(*s), reach, limit, from, across, near);
    PlacesNear(1, First(*s), reach, limit, from, across, other);
    for (i32 w = 0; w < kPlaceWords; ++w) near[w] |= other[w];
    ForEachPlace(near, [&](i32 k) { ConsiderPartner(s, &SegmentAt(k), first, second); });
}

}  // namespace

void DM_FindPartners(DM_SEGMENT *s, DM_PAIR *first, DM_PAIR *second) {
    EmptySlot(first);
    EmptySlot(second);
    if (s == nullptr) return;
    // Trying a partner writes only the slots: the count and the list stay as they are.
    const i32 from = Cursor() < 0 ? 0 : Cursor();
    if (g_dmFinder.indexed != 0) {
        FindPartnersIndexed(s, from, first, second);
        return;
    }
    const i32 count = SegmentCount();
    DM_SEGMENT *const segments = g_dmFinder.segments;
    const u16 *const list = g_dmFinder.list;
    for (i32 k = from; k < count; ++k) ConsiderPartner(s, &segments[list[k]], first, second);
}

i32 DM_CheckPairArms(DM_PAIR *p) {
    if (p == nullptr || p->armA == nullptr || p->armB == nullptr) return 0;
    const u32 scale = p->armA->pairScale < p->armB->pairScale ? p->armA->pairScale : p->armB->pairScale;
    if (static_cast<u64>(p->gap) > static_cast<u64>(scale) * 128) return 0;
    const PT x{p->cornerX, p->cornerY};
    p->arm1Sq = ClampU32(DistSq(First(*p->armA), x));
    p->arm2Sq = ClampU32(DistSq(Second(*p->armB), x));
    if (p->arm1Sq <= kMinArmSq || p->arm2Sq <= kMinArmSq) return 0;
    const u32 shorter = p->arm1Sq < p->arm2Sq ? p->arm1Sq : p->arm2Sq;
    p->score = p->gap == 0 ? 0 : shorter / p->gap;
    return p->score != 0 ? 1 : 0;
}

i32 DM_CheckScoredPair(DM_PAIR *p) { return p != nullptr && p->score != 0 ? DM_CheckPairArms(p) : 0; }

DM_PAIR *DM_ChoosePair(DM_SEGMENT *s, DM_PAIR *first, DM_PAIR *second, DM_PAIR **pending) {
    DM_FindPartners(s, first, second);
    bool a = DM_CheckScoredPair(first) != 0;
    bool b = DM_CheckScoredPair(second) != 0;
    DropFarPair(first, second, &a, &b);
    if (a && b) {
        const bool firstNearer = PartnerCentreDistanceSq(first) <= PartnerCentreDistanceSq(second);
        if (pending != nullptr) *pending = firstNearer ? second : first;
        return firstNearer ? first : second;
    }
    if (a) return first;
    if (b) return second;
    return nullptr;
}

i32 DM_BalanceArms(DM_PAIR *p) {
    if (p == nullptr || p->armA == nullptr || p->armB == nullptr) return 0;
    const PT x{p->cornerX, p->cornerY};
    i64 a2 = p->arm1Sq, b2 = p->arm2Sq;
    i64 c = Abs64(a2 - b2);
    for (i32 n = 0; n < kDmMaxArmExtensions; ++n) {
        i64 e = 0;
        if (a2 > b2) {
            DM_SEGMENT *ext = NearestExtension(p->armB->angle, Second(*p->armB), true, &e);
            const i64 h = ext != nullptr ? DistSq(Second(*ext), x) : 0;
            if (!AcceptExtension(ext, e, h, a2, c, p->armB->contrast)) break;
            ext->flag = 1;
            p->armB->x1 = ext->x1;
            p->armB->y1 = ext->y1;
            MoveEnd(p->armB, 1);
            b2 = h;
            p->arm2Sq = ClampU32(h);
            c = Abs64(h - a2);
        } else {
            DM_SEGMENT *ext = NearestExtension(p->armA->angle, First(*p->armA), false, &e);
            const i64 h = ext != nullptr ? DistSq(First(*ext), x) : 0;
            if (!AcceptExtension(ext, e, h, b2, c, p->armA->contrast)) break;
            ext->flag = 1;
            p->armA->x0 = ext->x0;
            p->armA->y0 = ext->y0;
            MoveEnd(p->armA, 0);
            a2 = h;
            p->arm1Sq = ClampU32(h);
            c = Abs64(h - b2);
        }
    }
    const i64 larger = a2 > b2 ? a2 : b2, smaller = a2 > b2 ? b2 : a2;
    return smaller > 0 && larger / smaller <= kMaxArmRatio ? 1 : 0;
}

i32 DM_CheckTexture(DM_PAIR *p) {
    if (p == nullptr || p->armA == nullptr || p->armB == nullptr) return 0;
    const i64 xx = p->cornerX, xy = p->cornerY;
    const i64 ux = p->armA->x0 - xx, uy = p->armA->y0 - xy;
    const i64 wx = p->armB->x1 - xx, wy = p->armB->y1 - xy;
    // The samples are an affine grid: each lies between the four corner samples in x and in
    // y, and rounds between them, so all are on the frame when those four are.
    bool inside = true;
    for (i32 l = 0; l < 8; l += 7) {
        for (i32 k = 0; k < 8; k += 7) {
            PixelAt(xx * 16 + (1 + 2 * k) * ux + (1 + 2 * l) * wx, xy * 16 + (1 + 2 * k) * uy + (1 + 2 * l) * wy, &inside);
            if (!inside) return 0;
        }
    }
    const u8 *const data = g_image.data;
    const i64 width = g_image.width;
    i32 s[8][8];  // [l][k]: k along u, l along w
    i32 sum = 0, lo = 255, hi = 0;
    for (i32 l = 0; l < 8; ++l) {
        for (i32 k = 0; k < 8; ++k) {
            const i64 px = xx * 16 + (1 + 2 * k) * ux + (1 + 2 * l) * wx;
            const i64 py = xy * 16 + (1 + 2 * k) * uy + (1 + 2 * l) * wy;
            const i32 v = data[((py + 128) >> 8) * width + ((px + 128) >> 8)];
            s[l][k] = v;
            sum += v;
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
    }
    const i32 mean = (sum + 32) >> 6, range = hi - lo;
    i32 total = 0, below = 0;
    for (i32 a = 0; a < 8; ++a) {
        i32 along = 0, across = 0;
        for (i32 b = 0; b + 1 < 8; ++b) {
            along += s[a][b + 1] > s[a][b] ? s[a][b + 1] - s[a][b] : s[a][b] - s[a][b + 1];
            across += s[b + 1][a] > s[b][a] ? s[b + 1][a] - s[b][a] : s[b][a] - s[b + 1][a];
        }
        total += along + across;
        below += (along < range ? 1 : 0) + (across < range ? 1 : 0);
    }
    return total >= 13 * mean && below <= 4 ? 1 : 0;
}

i32 DM_ConfirmPair(DM_PAIR *p) {
    if (p == nullptr || p->partner == nullptr) return 0;
    DM_PAIR scratch[2];
    scratch[0].darkOnLight = g_dmFinder.slots[0].darkOnLight;
    scratch[1].darkOnLight = g_dmFinder.slots[1].darkOnLight;
    const i32 saved = Cursor();
    Cursor() = saved - 1;
    DM_FindPartners(p->partner, &scratch[0], &scratch[1]);
    Cursor() = saved;
    bool a = DM_CheckScoredPair(&scratch[0]) != 0;
    bool b = DM_CheckScoredPair(&scratch[1]) != 0;
    DropFarPair(&scratch[0], &scratch[1], &a, &b);
    const bool counts = p->darkOnLight == 1 ? a : b;
    const DM_PAIR &examined = p->darkOnLight == 1 ? scratch[0] : scratch[1];
    if (!counts || examined.partner != p->searched) return 0;
    if (a != b && g_dmFinder.pending == nullptr) {
        p->armA->flag = 1;
        p->armB->flag = 1;
    }
    return 1;
}

i32 DM_GetDM(DM_L_CANDIDATE *out) {
    DM_FINDER_STORE &f = g_dmFinder;
    if (out == nullptr) return 0;
    if (f.prepared == 0) DM_PrepareSegments();
    while (Cursor() < SegmentCount()) {
        DM_PAIR *pair = nullptr;
        if (f.pending != nullptr) {
            pair = f.pending;
            f.pending = nullptr;
        } else {
            DM_SEGMENT *s = &SegmentAt(Cursor());
            ++Cursor();
            if (s->flag != 0) continue;
            pair = DM_ChoosePair(s, &f.slots[0], &f.slots[1], &f.pending);
            if (pair == nullptr) continue;
        }
        if (DM_BalanceArms(pair) != 0 && DM_CheckTexture(pair) != 0 && DM_ConfirmPair(pair) != 0) {
            const u16 scale = static_cast<u16>(((pair->gap + 16) >> 5) & 0x7FF);
            pair->armA->pairScale = scale;
            pair->armB->pairScale = scale;
            FillCandidate(pair, out);
            ExtendArmEnds(out);
            return 1;
        }
        pair->armA->flag = 0;
        pair->armB->flag = 0;
    }
    return 0;
}

i32 DM_NoLongerSegmentInside(const DM_L_CANDIDATE *c, u16 lengthClass) {
    if (c == nullptr) return 0;
    // The square mapped affinely onto 256 x 256: u along corner->end2, v along corner->end1.
    const i64 ax = c->end2X - c->cornerX, ay = c->end2Y - c->cornerY;
    const i64 bx = c->end1X - c->cornerX, by = c->end1Y - c->cornerY;
    const i64 det = ax * by - ay * bx;
    if (det == 0) return 0;
    for (i32 k = 0; k < SegmentCount(); ++k) {
        const DM_SEGMENT &s = SegmentAt(k);
        if (s.lengthClass <= lengthClass) continue;
        for (i32 end = 0; end < 2; ++end) {
            const i64 px = (end == 0 ? s.x0 : s.x1) - c->cornerX, py = (end == 0 ? s.y0 : s.y1) - c->cornerY;
            const i64 u = 256 * (px * by - py * bx) / det, v = 256 * (ax * py - ay * px) / det;
            const i64 uMin = end == 0 ? 25 : 40;
            if (u > uMin && u < 253 && v > 3 && v < 253) return 0;
        }
    }
    return 1;
}

i32 DM_CollectAllCandidates(DM_L_CANDIDATE *out, i32 max) {
    i32 n = 0;
    while (out != nullptr && n < max && DM_GetDM(&out[n]) != 0) ++n;
    return n;
}

}  // namespace vexo
