// Han Xin finder set: the line finder's candidates refined along their arms, measured by the
// fine locator and checked, marked for orientation and grouped into symbol hypotheses.
#include <cmath>

#include "core/pixel.h"
#include "hanxin/cscn_data.h"
#include "hanxin/cscn_finder.h"
#include "toolkit/geometry_points.h"
#include "toolkit/profile.h"
#include "toolkit/sampling.h"

namespace vexo {
namespace {

constexpr i32 kArmEdges = 5;
constexpr i32 kShapeSamples = 256;
constexpr i32 kMarkSamples = 200;
constexpr i32 kMarkEdges = 128;
constexpr i32 kNeighbours = 10;

i32 Abs(i32 v) { return v < 0 ? -v : v; }

struct PassView {
    CSCN_FINDER_REF *refs;
    u8 *valid;
    u16 *validCount;
    u16 *count;
    u16 first;
    u16 capacity;
};

PassView View(CSCN_FINDER_SET *set, i32 inverse) {
    if (inverse != 0)
        return {set->inverseRefs, set->inverseValid, &set->inverseValidCount, &set->inverseCount, set->inverseFirst,
                set->inverseCapacity};
    return {set->normalRefs, set->normalValid, &set->normalValidCount, &set->normalCount, set->normalFirst,
            set->normalCapacity};
}

bool PassEnabled(i32 inverse) { return (inverse != 0 ? g_cscnInverseGate : g_cscnNormalGate) != 0; }

bool Inside(POINT_I32 p) { return p.x >= 0 && p.x < g_image.width && p.y >= 0 && p.y < g_image.height; }

i64 Dist2(POINT_I32 a, POINT_I32 b) {
    const i64 dx = static_cast<i64>(a.x) - b.x;
    const i64 dy = static_cast<i64>(a.y) - b.y;
    return dx * dx + dy * dy;
}

// Euclidean length per Chebyshev length along the pattern's two axes, averaged: the module
// size is a Chebyshev length, but the mark's step is taken as a Euclidean distance (at 45
// degrees two and a half modules would otherwise come to 1.8).
f64 EuclidPerChebyshev(const CSCN_FINDER &f) {
    f64 sum = 0.0;
    i32 n = 0;
    const POINT_I32 axes[2] = {f.axis1, f.axis2};
    for (const POINT_I32 &a : axes) {
        const f64 x = std::fabs(static_cast<f64>(a.x)), y = std::fabs(static_cast<f64>(a.y));
        const f64 cheb = x > y ? x : y;
        if (cheb <= 0.0) continue;
        // An axis (10, 0) gives 1, an axis (10, 10) gives 14.14 / 10 = 1.41. A zero axis is left
        // out of the mean, and with none left the factor is 1.
        sum += std::sqrt(x * x + y * y) / cheb;
        ++n;
    }
    return n > 0 ? sum / n : 1.0;
}

// Euclidean distance to the nearest integer.
i32 RoundDist(POINT_I32 a, POINT_I32 b) { return static_cast<i32>(std::sqrt(static_cast<f64>(Dist2(a, b))) + 0.5); }

// The arm end refined at the third band edge from the centre; the end is left alone when
// the arm shows fewer than three edges.
bool RefineArm(POINT_I32 centre, POINT_I32 end, bool normal, POINT_I32 *out) {
    Geo_ClipSegment(&centre, &end, g_image.width, g_image.height);
    const i32 n = Geo_SampleLineBresenham(centre.x, centre.y, end.x, end.y, g_cscnLineBuffer, kCscnLineBufferSize);
    EDGE_ITEM edges[kArmEdges];
    // The scan stops after five edges and ignores steps under 6 grey levels. Going outward from
    // the centre, the normal pass looks for rising edges and the inverse pass for falling ones. On
    // failure *out stays as the caller set it.
    CSCN_EDGE_SCAN scan{edges, g_cscnLineBuffer, static_cast<u16>(n), g_edgeThresholds.ratio, 6, kArmEdges, 0};
    if (CSCN_ProfileEdges(&scan, normal ? 0 : 1) < 3) return false;
    // The sampler's first sample is the centre itself, one before the edge's pixel count.
    CSCN_PointToward(centre, end, out, (edges[2].position >> 4) + 3);
    return true;
}

// Mean difference of the two arms' profiles over their first halves, differences above 10.
i32 ArmAsymmetry(POINT_I32 v, POINT_I32 p1, POINT_I32 p2) {
    u8 s1[kShapeSamples], s2[kShapeSamples];
    const i32 n1 = Geo_SampleLine(g_image.data, &v, &p1, s1, kShapeSamples);
    const i32 n2 = Geo_SampleLine(g_image.data, &v, &p2, s2, kShapeSamples);
    // Both profiles start at v, so equal indices are compared at like steps from the corner.
    // Differences of 10 or less add nothing but still count in m: 5, 12, 30 and 8 give (12 + 30) /
    // 4 = 10.
    const i32 m = (n1 < n2 ? n1 : n2) >> 1;
    if (m <= 0) return 0;
    i32 sum = 0;
    for (i32 k = 0; k < m; ++k) {
        const i32 d = Abs(s1[k] - s2[k]);
        if (d > 10) sum += d;
    }
    return sum / m;
}

// Falling edges of the pass's own picture: the inverse pass counts them on the negative.
// On the raw samples of a dark ground the relative threshold is a few grey levels, and
// sensor noise in the quiet zone counts as edges.
i32 FallingEdgesOn(POINT_I32 a, POINT_I32 b, bool inverse) {
    u8 samples[kMarkSamples];
    i32 positions[kMarkEdges];
    const i32 n = Geo_SampleLine(g_image.data, &a, &b, samples, kMarkSamples);
    if (inverse)
        for (i32 k = 0; k < n && k < kMarkSamples; ++k) samples[k] = static_cast<u8>(255 - samples[k]);
    return Prof_FindFallingEdges(samples, n, 153, 6, positions, kMarkEdges);
}

// ---- Grouping.

enum EntryState : u8 { kFree, kTrial, kUsed };

struct RefList {
    u16 n;
    u8 at[kCscnCandidates];
    void Add(u8 v) {
        if (n < kCscnCandidates) at[n++] = v;
    }
    bool Has(u8 v) const {
        for (i32 i = 0; i < n; ++i)
            if (at[i] == v) return true;
        return false;
    }
};

// Builds one hypothesis from a seed. Split sorts the neighbours by side, the Seed methods chain
// those whose sides agree, Classify turns relative rotation into slots, and Check accepts or
// refuses the result. Patterns are passed as indices into refs, and their shapes and marks are
// read without a test, so the indices must be valid.
struct Grouper {
    CSCN_FINDER_REF *refs;

    // Sign of the cross product of a's arm-end line with b's centre. For ends (0, 0) and (10, 0),
    // a centre at (5, 5) gives 50 and side 1, one at (5, -5) gives side 2. 0 means on the line,
    // and Split puts such a pattern on neither side. Swapping endA and endB would swap the sides.
    i32 Side(u8 a, u8 b) const {
        const POINT_I32 A = *refs[a].endA, B = *refs[a].endB, P = *refs[b].centre;
        const i64 s = (static_cast<i64>(B.x) - A.x) * (static_cast<i64>(P.y) - A.y) -
                      (static_cast<i64>(B.y) - A.y) * (static_cast<i64>(P.x) - A.x);
        return s > 0 ? 1 : s < 0 ? 2 : 0;
    }

    void Split(const RefList &list, u8 a, RefList *s1, RefList *s2) const {
        s1->n = s2->n = 0;
        for (i32 i = 0; i < list.n; ++i) {
            if (list.at[i] == a) continue;
            const i32 side = Side(a, list.at[i]);
            if (side == 1) s1->Add(list.at[i]);
            else if (side == 2) s2->Add(list.at[i]);
        }
    }

    const POINT_I32 *Shape(u8 r) const { return refs[r].finder->shape; }
    bool Marked(u8 r) const { return refs[r].finder->mark == 1; }

    // 1 or 2, or 0 for no rotation class of b relative to a.
    i32 RotationClass(u8 a, u8 b) const {
        // Both shapes are compared with their corners laid on each other. Class 1 is a quarter
        // turn one way, class 2 the other: for a with arm ends (10, 0) and (0, 10) about its
        // corner, class 1 expects b's at (0, 10) and (-10, 0), class 2 at (0, -10) and (10, 0).
        const POINT_I32 *p = Shape(a);
        const POINT_I32 *q = Shape(b);
        // The limit is a squared distance, 0.075 of the squared gap between b's arm ends. Ends 100
        // pixels apart give 750, so a point may be off by about 27 pixels.
        const f64 lim = static_cast<f64>(Dist2(q[0], q[2])) * 0.6 * 0.125;
        const i64 l = static_cast<i64>(lim);
        const POINT_I32 shift{q[1].x - p[1].x, q[1].y - p[1].y};
        auto agrees = [&](POINT_I32 a0, POINT_I32 a2) {
            a0 = {a0.x + shift.x, a0.y + shift.y};
            a2 = {a2.x + shift.x, a2.y + shift.y};
            return Dist2(a0, q[0]) < l && Dist2(a2, q[2]) < l;
        };
        if (agrees({2 * p[1].x - p[2].x, 2 * p[1].y - p[2].y}, p[0])) return 2;
        if (agrees(p[2], {2 * p[1].x - p[0].x, 2 * p[1].y - p[0].y})) return 1;
        return 0;
    }

    // List order is kept, so at[0] of a class is the earliest match in the list. Patterns of
    // neither class are dropped.
    void Classify(const RefList &list, u8 key, const RefList &exclude, RefList *c1, RefList *c2) const {
        c1->n = c2->n = 0;
        for (i32 i = 0; i < list.n; ++i) {
            const u8 e = list.at[i];
            if (e == key || exclude.Has(e)) continue;
            const i32 cls = RotationClass(key, e);
            if (cls == 1) c1->Add(e);
            else if (cls == 2) c2->Add(e);
        }
    }

    // Stable ascending order of the rounded distances of the centres from p.
    void SortByDistance(RefList *list, POINT_I32 p) const {
        if (list->n < 2) return;
        i32 keys[kCscnCandidates], values[kCscnCandidates];
        for (i32 i = 0; i < list->n; ++i) {
            keys[i] = RoundDist(*refs[list->at[i]].centre, p);
            values[i] = list->at[i];
        }
        CSCN_SortPairs(keys, list->n, values);
        for (i32 i = 0; i < list->n; ++i) list->at[i] = static_cast<u8>(values[i]);
    }

    // The pattern whose angle to the other two is nearest a right angle becomes slot 1, and the
    // others go to slots 0 and 2 by their turning sense, so the incoming slot order matters only
    // for ties.
    void TripleOrder(CSCN_FINDER_GROUP *g) const {
        const u16 r[3] = {g->slot[0], g->slot[1], g->slot[2]};
        i32 best = 0, bestCos = 0;
        for (i32 k = 0; k < 3; ++k) {
            const POINT_I32 c = Shape(static_cast<u8>(r[k]))[1];
            const POINT_I32 a = Shape(static_cast<u8>(r[(k + 1) % 3]))[1];
            const POINT_I32 b = Shape(static_cast<u8>(r[(k + 2) % 3]))[1];
            const i32 cs = Abs(static_cast<i32>(1000.0 * Geo_CosAngleAt(&c, &a, &b)));
            if (k == 0 || cs < bestCos) {
                best = k;
                bestCos = cs;
            }
        }
        // The other two in their slot order.
        u16 o[2];
        i32 n = 0;
        for (i32 k = 0; k < 3; ++k)
            if (k != best) o[n++] = r[k];
        const POINT_I32 c = Shape(static_cast<u8>(r[best]))[1];
        const POINT_I32 c1 = Shape(static_cast<u8>(o[0]))[1];
        const POINT_I32 c2 = Shape(static_cast<u8>(o[1]))[1];
        const POINT_I32 m{(c1.x + c2.x) >> 1, (c1.y + c2.y) >> 1};
        // Example: corner (0, 0) with others (10, 0) and (0, 10) has m = (5, 5) and s = 50, so
        // they are swapped and slot 0 gets (0, 10), slot 2 (10, 0). A zero s, with the points on
        // one line, keeps their order.
        const i64 s = (static_cast<i64>(c.x) - m.x) * (static_cast<i64>(c1.y) - m.y) -
                      (static_cast<i64>(c.y) - m.y) * (static_cast<i64>(c1.x) - m.x);
        g->slot[1] = r[best];
        if (s < 0) {
            g->slot[0] = o[0];
            g->slot[2] = o[1];
        } else if (s > 0) {
            g->slot[0] = o[1];
            g->slot[2] = o[0];
        } else {
            g->slot[0] = o[0];
            g->slot[2] = o[1];
        }
    }

    // K at the front of the chain, already in slot 3.
    void MarkedCompletion(const RefList &chain, CSCN_FINDER_GROUP *g) const {
        // Places the others relative to the marked pattern k: a class 1 partner goes to slot 2, a
        // class 2 partner to slot 0. The opposite corner, slot 1, is then sought from slot 2 and,
        // failing that, from slot 0.
        const u8 k = chain.at[0];
        RefList none{}, c1{}, c2{};
        Classify(chain, k, none, &c1, &c2);
        // Excludes patterns that already have a slot, so one pattern cannot fill two corners.
        RefList placed{};
        placed.Add(k);
        if (c1.n > 0) {
            g->slot[2] = c1.at[0];
            placed.Add(c1.at[0]);
        }
        if (c2.n > 0) {
            g->slot[0] = c2.at[0];
            placed.Add(c2.at[0]);
        }
        RefList d1{}, d2{};
        if (g->slot[2] != kCscnEmptySlot) {
            Classify(chain, static_cast<u8>(g->slot[2]), placed, &d1, &d2);
            if (d2.n > 0) g->slot[1] = d2.at[0];
        }
        if (g->slot[1] == kCscnEmptySlot && g->slot[0] != kCscnEmptySlot) {
            Classify(chain, static_cast<u8>(g->slot[0]), placed, &d1, &d2);
            if (d1.n > 0) g->slot[1] = d1.at[0];
        }
        // No partner is a quarter turn away, so the next chain member is taken as the pattern
        // diagonally opposite.
        if (c1.n == 0 && c2.n == 0 && chain.n > 1) {
            g->slot[1] = chain.at[1];
            g->slot[3] = k;
        }
        g->marked = 1;
    }

    // The lists stored by the patterns that joined a chain (the seed stores none).
    struct Stored {
        RefList lists[kCscnCandidates];
        i32 n;
        // True for an empty store, so the first pattern to join is judged without it.
        bool AllHave(u8 e) const {
            for (i32 j = 0; j < n; ++j)
                if (!lists[j].Has(e)) return false;
            return true;
        }
        void Add(const RefList &l) {
            if (n < kCscnCandidates) lists[n++] = l;
        }
    };

    bool AnyOnSide(const RefList &chain, const RefList &s1, const RefList &s2, i32 side) const {
        const RefList &s = side == 1 ? s1 : s2;
        for (i32 i = 0; i < chain.n; ++i)
            if (s.Has(chain.at[i])) return true;
        return false;
    }

    // Grows a chain from an unmarked seed out of the patterns on its side 2, nearest first. If a
    // marked pattern joins, MarkedCompletion fills the slots; otherwise the chain length and the
    // rotation classes choose them. Returning with empty slots is the way to fail: Check refuses
    // such a group.
    void SeedUnmarked(u8 seed, const RefList &neighbours, CSCN_FINDER_GROUP *g) const {
        RefList s1{}, s2{};
        Split(neighbours, seed, &s1, &s2);
        if (s2.n == 0) return;
        // The seed joins its own list so that a split around another pattern also shows on which
        // side the seed lies; without it the first chain test could not succeed.
        s2.Add(seed);
        RefList chain{};
        Stored stored{};
        chain.Add(seed);
        bool markedJoined = false;
        for (i32 i = 0; i < s2.n; ++i) {
            const u8 e = s2.at[i];
            if (e == seed) continue;
            RefList e1{}, e2{};
            Split(s2, e, &e1, &e2);
            if (!Marked(e)) {
                // e must have a chain member on its side 2 and must itself be in the side lists
                // stored by the patterns that joined before. That makes it agree with the earlier
                // joiners and not just with the seed.
                if (AnyOnSide(chain, e1, e2, 2) && stored.AllHave(e)) {
                    stored.Add(e2);
                    chain.Add(e);
                }
            } else if (!markedJoined) {
                // A marked pattern is tested with the opposite side, needs at least two patterns
                // there, and can join once.
                if (AnyOnSide(chain, e1, e2, 1) && stored.AllHave(e) && (e1.n > 1 || s2.n <= 1)) {
                    // The marked pattern goes to the front; the former front to the end.
                    stored.Add(e1);
                    // Chain a, b with marked e becomes e, b, a; MarkedCompletion expects the
                    // marked pattern at the front.
                    chain.Add(chain.at[0]);
                    chain.at[0] = e;
                    markedJoined = true;
                    g->slot[3] = e;
                }
            }
        }
        if (markedJoined) {
            MarkedCompletion(chain, g);
            return;
        }
        RefList none{}, c1{}, c2{};
        Classify(chain, seed, none, &c1, &c2);
        // Two unmarked patterns: a class 1 partner follows the seed, which gives slots 0 and 1, a
        // class 2 partner precedes it, and with no class the pair is taken as a diagonal, slots 0
        // and 2.
        if (chain.n == 2) {
            const u8 f = chain.at[1];
            if (c1.n > 0) {
                g->slot[0] = seed;
                g->slot[1] = f;
                g->marked = 0;
            } else if (c2.n > 0) {
                g->slot[0] = f;
                g->slot[1] = seed;
                g->marked = 0;
            } else {
                g->slot[0] = seed;
                g->slot[2] = f;
            }
        } else if (chain.n == 3) {
            if (c1.n > 0 && c2.n > 0) {
                g->slot[0] = seed;
                g->slot[1] = c2.at[0];
                g->slot[2] = c1.at[0];
                TripleOrder(g);
                g->marked = 1;
            } else if (c2.n > 0) {
                for (i32 k = 0; k < 3; ++k) g->slot[k] = chain.at[k];
                TripleOrder(g);
            }
        }
    }

    // The counterpart for a marked seed: it works with side 1 throughout and passes over other
    // marked patterns, so the group holds one marked pattern at most.
    void SeedMarked(u8 seed, const RefList &neighbours, CSCN_FINDER_GROUP *g) const {
        g->slot[3] = seed;
        RefList s1{}, s2{};
        Split(neighbours, seed, &s1, &s2);
        if (s1.n == 0) return;
        s1.Add(seed);
        RefList chain{};
        Stored stored{};
        chain.Add(seed);
        for (i32 i = 0; i < s1.n; ++i) {
            const u8 e = s1.at[i];
            if (e == seed || Marked(e)) continue;
            RefList e1{}, e2{};
            Split(s1, e, &e1, &e2);
            if (AnyOnSide(chain, e1, e2, 1) && stored.AllHave(e)) {
                stored.Add(e1);
                chain.Add(e);
            }
        }
        if (chain.n < 2) return;
        MarkedCompletion(chain, g);
    }

    // The sides of a two-pattern group from its two missing corners: x1 where lines 0-1 and
    // 2-3 meet, x2 where lines 4-5 and 6-7 meet; sides u-x1, v-x1 (crossed: v-x2), u-x2 and
    // v-x2 (crossed: v-x1). Parallel lines fail the group.
    static bool ConstructedSides(POINT_I32 u, POINT_I32 v, const POINT_I32 l[8], bool crossed, i32 side[4]) {
        POINT_I32 x1, x2;
        if (Geo_IntersectLines(&l[0], &l[1], &l[2], &l[3], &x1) != 1) return false;
        if (Geo_IntersectLines(&l[4], &l[5], &l[6], &l[7], &x2) != 1) return false;
        side[0] = RoundDist(u, x1);
        side[1] = RoundDist(v, crossed ? x2 : x1);
        side[2] = RoundDist(u, x2);
        side[3] = RoundDist(v, crossed ? x1 : x2);
        return true;
    }

    // Decides from the geometry whether the slots can be corners of one symbol. Sides with a
    // missing pattern count as 0 and are skipped; for a diagonal pair the two missing corners are
    // built from the arm lines, so that there are sides to compare.
    bool Check(const CSCN_FINDER_GROUP *g) const {
        POINT_I32 c[4];
        bool has[4];
        for (i32 k = 0; k < 4; ++k) {
            has[k] = g->slot[k] != kCscnEmptySlot;
            c[k] = has[k] ? *refs[g->slot[k]].centre : POINT_I32{0, 0};
        }
        auto d = [&](i32 a, i32 b) { return has[a] && has[b] ? RoundDist(c[a], c[b]) : 0; };
        i32 side[4] = {d(0, 1), d(1, 2), d(2, 3), d(3, 0)};
        const i32 d02 = d(0, 2);
        if (has[0] && has[2] && !has[1] && !has[3]) {
            const POINT_I32 *p = Shape(static_cast<u8>(g->slot[0]));
            const POINT_I32 *q = Shape(static_cast<u8>(g->slot[2]));
            const POINT_I32 lines[8] = {p[0], p[1], q[1], q[2], p[1], p[2], q[0], q[1]};
            if (!ConstructedSides(p[1], q[1], lines, false, side)) return false;
        } else if (has[1] && has[3] && !has[0] && !has[2]) {
            const POINT_I32 *p = Shape(static_cast<u8>(g->slot[1]));
            const POINT_I32 *q = Shape(static_cast<u8>(g->slot[3]));
            const POINT_I32 lines[8] = {p[1], p[2], q[2], q[3], p[0], p[1], q[0], q[3]};
            if (!ConstructedSides(p[1], q[3], lines, true, side)) return false;
        }
        i32 lo = 0, hi = 0;
        for (i32 v : side) {
            if (v == 0) continue;
            if (lo == 0 || v < lo) lo = v;
            if (v > hi) hi = v;
        }
        // One pattern alone has no side and is refused through lo == 0. The longest side may be
        // 2.5 times the shortest: 40 and 100 pass, 40 and 101 do not.
        if (lo == 0 || static_cast<f64>(hi) > 2.5 * lo) return false;
        if (!has[0]) return true;
        if (has[1]) {
            const POINT_I32 *p = Shape(static_cast<u8>(g->slot[0]));
            const POINT_I32 n = Shape(static_cast<u8>(g->slot[1]))[1];
            const i32 t = static_cast<i32>(1000.0 * std::fabs(Geo_CosAngleAt(&p[1], &n, &p[0])));
            // The direction from slot 0 to slot 1 must run nearly along the slot 0 pattern's first
            // arm or nearly across it. In thousandths, values up to 200 (about 78 degrees or more)
            // and from 965 (about 15 degrees or less) are accepted.
            if (t >= 201 && t <= 964) return false;
        }
        // With a diagonal of 100 the side between slots 2 and 3 may be at most 130.
        if (has[2] && has[3] && static_cast<u32>(side[2]) > static_cast<u32>(1.3 * d02 + 0.5)) return false;
        return true;
    }
};

}  // namespace

void CSCN_RefineCandidates(const CSCN_CANDIDATE_LISTS *lists, CSCN_FINDER_SET *set) {
    if (lists == nullptr || set == nullptr || g_image.data == nullptr) return;
    for (i32 inverse = 0; inverse < 2; ++inverse) {
        if (!PassEnabled(inverse)) continue;
        g_cscnCurrentPass = inverse == 0 ? 1 : 0;
        const PassView v = View(set, inverse);
        const CSCN_CANDIDATE *list = inverse == 0 ? lists->normalList : lists->inverseList;
        i32 count = inverse == 0 ? lists->normalListCount : lists->inverseListCount;
        if (list == nullptr || v.refs == nullptr) continue;
        if (count < 0) count = 0;
        if (count > v.capacity) count = v.capacity;
        for (i32 i = 0; i < count; ++i) {
            const CSCN_CANDIDATE &c = list[i];
            CSCN_FINDER_REF &r = v.refs[i];
            *r.centre = c.centre;
            // An arm that shows too few edges keeps the line finder's end.
            *r.endA = c.armEnd[0];
            *r.endB = c.armEnd[1];
            // RefineArm writes its output on success alone, which is why the raw ends were stored
            // first.
            if (!RefineArm(c.centre, c.armEnd[0], inverse == 0, r.endA)) continue;
            if (!RefineArm(c.centre, c.armEnd[1], inverse == 0, r.endB)) continue;
            r.spare0 = c.spare0;
            r.spare1 = c.spare1;
        }
        *v.count = static_cast<u16>(count);
    }
}

int CSCN_MeasureFinders(CSCN_FINDER_SET *set, bool exactSmall, i32 *small) {
    if (set == nullptr || g_image.data == nullptr) return 1;
    const i32 w = g_image.width, h = g_image.height;
    for (i32 inverse = 0; inverse < 2; ++inverse) {
        if (!PassEnabled(inverse)) continue;
        g_cscnCurrentPass = inverse == 0 ? 1 : 0;
        const PassView v = View(set, inverse);
        if (*v.count >= v.capacity) return 0;
        for (i32 i = v.first; i < *v.count; ++i) {
            CSCN_FINDER_REF &r = v.refs[i];
            // Validity from the earlier round is cleared first, because a reference skipped below
            // for lying in a box would otherwise keep it.
            if (exactSmall) r.finder->valid = 0;
            const POINT_I32 c = *r.centre;
            bool boxed = false;
            // Boxes hold patterns measured earlier, in either pass, so a further candidate on the
            // same pattern is passed over. The result therefore depends on the order of the
            // references.
            for (i32 b = 0; b < g_cscnBoxes.count && b < kCscnBoxes; ++b) {
                const CSCN_BOX &x = g_cscnBoxes.boxes[b];
                if (x.xMin <= c.x && c.x <= x.xMax && x.yMin <= c.y && c.y <= x.yMax) boxed = true;
            }
            if (boxed || CSCN_MeasureFinder(&r) == 0) continue;
            CSCN_FINDER &f = *r.finder;
            if (f.moduleSize < kCscnExactArmsBelow) {
                if (small != nullptr) ++*small;
                // The bound of 56 is 3.5 pixels. The finder is counted after its plain measure, so
                // the caller learns of it even when the checks below refuse it.
                if (exactSmall && CSCN_MeasureFinder(&r, true) == 0) {
                    f.valid = 0;
                    continue;
                }
            }
            r.centreDistance = Abs(c.x - (w >> 1)) + Abs(c.y - (h >> 1));
            const i32 span = Abs(r.endA->x - r.endB->x) > Abs(r.endA->y - r.endB->y) ? Abs(r.endA->x - r.endB->x)
                                                                                    : Abs(r.endA->y - r.endB->y);
            r.span = static_cast<u16>(span);
            const POINT_I32 p1 = f.armEnd1, p2 = f.armEnd2;
            // The shape's corner is the pattern's outer lattice corner: from the core centre the
            // walked arm ends stand about 120 degrees apart, and no rotation class would hold.
            const POINT_I32 vx{f.latticeCorner.x >> 4, f.latticeCorner.y >> 4};
            // The fourth corner of the parallelogram: arm ends (40, 10) and (10, 40) with corner
            // (10, 10) give (40, 40).
            const POINT_I32 e{p1.x + p2.x - vx.x, p1.y + p2.y - vx.y};
            f.shape[0] = p1;
            f.shape[1] = vx;
            f.shape[2] = p2;
            f.shape[3] = e;
            if (!Inside(p1) || !Inside(vx) || !Inside(p2) || !Inside(e)) {
                f.valid = 0;
                continue;
            }
            const i64 a = Dist2(p1, vx), b = Dist2(vx, p2);
            const i64 lo = a < b ? a : b, hi = a < b ? b : a;
            // a and b are squared, so 2.5 allows a length ratio of about 1.58: arms of 50 and 79
            // pass (2.496), 50 and 80 do not (2.56).
            if (lo == 0 || static_cast<f32>(hi) / static_cast<f32>(lo) > 2.5f) f.valid = 0;
            // Refuses arms that meet at less than about 46 or more than about 134 degrees.
            if (static_cast<i32>(std::fabs(Geo_CosAngleAt(&vx, &p1, &p2)) * 1000.0) > 700) {
                f.valid = 0;
                continue;
            }
            if (ArmAsymmetry(vx, p1, p2) > 52) {
                f.valid = 0;
                continue;
            }
            // Room for 32 boxes: a pattern beyond them is simply not excluded later.
            if (g_cscnBoxes.count >= kCscnBoxes) continue;
            i32 x0 = p1.x, x1 = p1.x, y0 = p1.y, y1 = p1.y;
            for (const POINT_I32 &p : f.shape) {
                x0 = p.x < x0 ? p.x : x0;
                x1 = p.x > x1 ? p.x : x1;
                y0 = p.y < y0 ? p.y : y0;
                y1 = p.y > y1 ? p.y : y1;
            }
            g_cscnBoxes.boxes[g_cscnBoxes.count++] =
                CSCN_BOX{static_cast<i16>(x0), static_cast<i16>(y0), static_cast<i16>(x1), static_cast<i16>(y1), 0};
        }
    }
    return 1;
}

void CSCN_ListValidFinders(CSCN_FINDER_SET *set) {
    if (set == nullptr) return;
    for (i32 inverse = 0; inverse < 2; ++inverse) {
        if (!PassEnabled(inverse)) continue;
        const PassView v = View(set, inverse);
        u16 n = 0;
        for (i32 i = 0; i < *v.count && i < kCscnCandidates; ++i)
            if (v.refs[i].finder->valid != 0) v.valid[n++] = static_cast<u8>(i);
        *v.validCount = n;
    }
}

void CSCN_MarkFinderOrientation(CSCN_FINDER_SET *set) {
    if (set == nullptr || g_image.data == nullptr) return;
    for (i32 inverse = 0; inverse < 2; ++inverse) {
        if (!PassEnabled(inverse)) continue;
        g_cscnCurrentPass = inverse == 0 ? 1 : 0;
        const PassView v = View(set, inverse);
        for (i32 k = 0; k < *v.validCount && k < kCscnCandidates; ++k) {
            CSCN_FINDER &f = *v.refs[v.valid[k]].finder;
            const POINT_I32 p1 = f.shape[0], vx = f.shape[1], p2 = f.shape[2], e = f.shape[3];
            // Two and a half modules in whole pixels: a module size of 64 (4 pixels) on upright
            // axes gives 160.5 / 16, cut to 10; on 45-degree axes the factor 1.41 raises it to 14.
            const i32 step = static_cast<i32>((f.moduleSize * EuclidPerChebyshev(f) * 2.5 + 0.5) / 16);
            const i32 a = static_cast<i32>(std::sqrt(static_cast<f64>(Dist2(p1, p2)))) + step;
            const i32 c = static_cast<i32>(std::sqrt(static_cast<f64>(Dist2(vx, e)))) + step;
            POINT_I32 x1, x2, x3, x4;
            // The distances reach step pixels beyond the opposite point: x1 past p2, x3 past p1,
            // x2 past the corner and x4 past the far corner. The four lines counted below
            // therefore run outside the shape, along its sides.
            CSCN_PointToward(p1, p2, &x1, a);
            CSCN_PointToward(e, vx, &x2, c);
            CSCN_PointToward(p2, p1, &x3, a);
            CSCN_PointToward(vx, e, &x4, c);
            const bool neg = inverse != 0;
            const i32 c1 = FallingEdgesOn(x2, x3, neg), c2 = FallingEdgesOn(x2, x1, neg);
            const i32 c3 = FallingEdgesOn(x4, x3, neg), c4 = FallingEdgesOn(x4, x1, neg);
            // When the second line shows no edge the sum is halved: 5 and 0 give 2. The far side
            // follows the same rule, so the two sums stay comparable.
            const i32 sc = c2 == 0 ? (c1 + c2) >> 1 : c1 + c2;
            const i32 se = c4 == 0 ? (c3 + c4) >> 1 : c3 + c4;
            // Lines from beyond the outer corner against lines from beyond the far corner: with
            // the shape's corner on the outer lattice corner this picks the odd pattern.
            f.mark = sc > se ? 1 : 0;
        }
    }
}

int CSCN_GroupFinders(CSCN_FINDER_SET *set, CSCN_FINDER_GROUP *groups, int maxGroups, int inverse) {
    if (set == nullptr || groups == nullptr || maxGroups <= 0) return 0;
    const PassView v = View(set, inverse);
    for (i32 k = 0; k < maxGroups; ++k)
        for (u16 &s : groups[k].slot) s = kCscnEmptySlot;
    if (v.refs == nullptr || *v.validCount == 0) return 0;
    Grouper gr{v.refs};
    RefList sorted{};
    for (i32 i = 0; i < *v.validCount && i < kCscnCandidates; ++i) sorted.Add(v.valid[i]);
    gr.SortByDistance(&sorted, POINT_I32{g_image.width >> 1, g_image.height >> 1});
    // Indexed by position in sorted, not by reference. kTrial keeps the current seed out of its
    // own neighbours; kUsed marks patterns already placed in a group, so that a later group of
    // this pass cannot take them.
    u8 state[kCscnCandidates] = {};
    i32 built = 0;
    for (i32 s = 0; s < sorted.n && built < maxGroups; ++s) {
        if (state[s] != kFree) continue;
        state[s] = kTrial;
        const u8 seed = sorted.at[s];
        RefList neighbours{};
        for (i32 i = 0; i < sorted.n; ++i)
            if (state[i] == kFree) neighbours.Add(sorted.at[i]);
        gr.SortByDistance(&neighbours, *v.refs[seed].centre);
        if (neighbours.n > kNeighbours) neighbours.n = kNeighbours;
        // The next free record; a refused hypothesis has its slots emptied and the record is used
        // again, since built does not advance.
        CSCN_FINDER_GROUP &g = groups[built];
        if (gr.Marked(seed)) gr.SeedMarked(seed, neighbours, &g);
        else gr.SeedUnmarked(seed, neighbours, &g);
        if (gr.Check(&g)) {
            i32 members = 0;
            for (u16 slot : g.slot) {
                if (slot == kCscnEmptySlot) continue;
                ++members;
                for (i32 i = 0; i < sorted.n; ++i)
                    if (sorted.at[i] == slot) state[i] = kUsed;
            }
            if (inverse != 0) g.inverseMembers = members;
            else g.normalMembers = members;
            ++built;
        } else {
            for (u16 &x : g.slot) x = kCscnEmptySlot;
        }
        // A seed that got no group becomes free again and can still join a later seed's group,
        // though it is not tried as a seed a second time.
        for (i32 i = 0; i < sorted.n; ++i)
            if (state[i] == kTrial) state[i] = kFree;
    }
    return built;
}

}  // namespace vexo
