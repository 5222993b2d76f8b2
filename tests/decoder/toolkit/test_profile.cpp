// Intensity profiles and edge lists: worked examples, a reference model of the transition
// walk against every wrapper, column routines on a transposed image, and canary bytes
// after every output.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <utility>
#include <vector>

#include "core/pixel.h"
#include "decoder_test.h"
#include "toolkit/profile.h"

namespace {

using vexo::EDGE_ITEM;
using vexo::EDGE_LINE;
using vexo::PROFILE_REQUEST;
using vexo::PROFILE_SCAN;
using vexo_test::DecoderTest;
using Bytes = std::vector<uint8_t>;
using Ints = std::vector<int32_t>;

// ---------------------------------------------------------------------------------------
// Reference model, written from the step lists rather than from the library's walk.

struct RefEdge {
    // Position counts sixteenths of a sample, so sample k lies at base + 16 * k.
    int32_t position;
    // Size of the change between the two end samples, from 1 to 255 for a transition the walks
    // below produce.
    int step;
    int top;  // brighter end
    // Direction along the profile. Top and step alone cannot tell a fall from a rise between the
    // same two values, so comparisons need this as well.
    bool falling;
};

// 16 * i + 8 is the midpoint between samples i and i + 1, and num / step moves it on for the
// samples inside the transition. The reciprocal is truncated first and the product again, so the
// result can fall short of the exact quotient. For 200, 150, 100, 50 num is 150 and r is 6990: 150
// * 6990 / 65536 gives 15, not 16, and the position is 23. Folding this into one exact division
// would break the comparison with the table.
int32_t RefPosition(int base, int i, long long num, int step) {
    const long long r = step == 0 ? 0 : (1LL << 20) / step;
    return static_cast<int32_t>(base + 16LL * i + 8 + num * r / 65536);
}

using Keep = std::function<bool(int hi, int lo)>;

// Ratio is in 1024ths of the brighter end, and both limits are inclusive. With ratio 102, a fall
// from 250 to 230 gives 20 * 1024 = 20480 against 250 * 102 = 25500 and is refused, while a fall
// to 220 gives 30720 and is kept. The products are 64-bit because tests pass ratios up to
// INT32_MAX.
Keep RatioKeep(int ratio, int minStep) {
    return [=](int hi, int lo) {
        return hi - lo >= minStep && static_cast<long long>(hi - lo) * 1024 >= static_cast<long long>(hi) * ratio;
    };
}
// The level must lie above the darker end and at or below the brighter one. For level 128, the
// pair 128, 127 crosses and 129, 128 does not, so a transition that stops exactly on the level
// from above is not counted.
Keep CrossingKeep(int level) {
    return [=](int hi, int lo) { return hi >= level && level > lo; };
}
// The least step depends on the brighter end: a fixed 10 below 64, and hi / 4 - 5 in integer
// division from there on. At 100 that is 20, so 100 to 80 is kept and 100 to 81 is not; at 64 it
// is 11.
Keep ByLevelKeep() {
    return [](int hi, int lo) { return hi < 64 ? hi - lo >= 10 : hi - lo >= hi / 4 - 5; };
}

// Follows a transition that starts at i in the given direction; returns its end.
int RefFollow(const Bytes &s, int i, bool falling) {
    // The caller must already have seen s[i + 1] differ from s[i] in the wanted direction, since
    // that first pair is taken unchecked. Equal neighbours carry the transition on, so a plateau
    // in the middle or at the end belongs to it.
    const int last = static_cast<int>(s.size()) - 1;
    int end = i + 1;
    while (end < last && (falling ? s[end + 1] <= s[end] : s[end + 1] >= s[end])) ++end;
    return end;
}

// Num sums how far each inner sample still is from the value at the end. Samples on a trailing
// plateau add zero, so following one does not move the position: 200, 200, 50, 50, 200 gives 24
// for the fall although its end is the second 50. The step is at least 1 here, because a
// transition starts with a real change.
RefEdge RefMake(const Bytes &s, int base, int i, int end, bool falling) {
    const int top = falling ? s[i] : s[end];
    const int bottom = falling ? s[end] : s[i];
    long long num = 0;
    for (int t = i + 1; t < end; ++t) num += falling ? s[t] - bottom : top - s[t];
    return {RefPosition(base, i, num, top - bottom), top - bottom, top, falling};
}

// The single-direction walk: samples that do not go the wanted way are stepped one by one.
std::vector<RefEdge> RefSingle(const Bytes &s, bool falling, const Keep &keep, int capacity, int base = 0) {
    std::vector<RefEdge> out;
    const int last = static_cast<int>(s.size()) - 1;
    // The loop below reads s[i + 1] before it tests i, so profiles with fewer than two samples
    // have to leave here. A zero or negative capacity leaves too, as the loop tests the count only
    // after an edge may have been added.
    if (last < 1 || capacity <= 0) return out;
    int i = 0;
    int ref = s[0];
    do {
        // Ref equals s[i] at this point on each pass, whichever branch ran before.
        const bool starts = falling ? s[i + 1] < ref : s[i + 1] > ref;
        if (!starts) {
            ++i;
            ref = s[i];
            // In a do-while loop, continue goes to the condition at the bottom, so i < last is
            // still tested before the next s[i + 1] is read.
            continue;
        }
        const int end = RefFollow(s, i, falling);
        const RefEdge e = RefMake(s, base, i, end, falling);
        // A refused transition is still stepped over as a whole. Restarting inside it would find
        // shorter transitions with the same end and report edges that the full one does not
        // justify.
        if (keep(e.top, e.top - e.step)) out.push_back(e);
        i = end;
        ref = s[end];
    } while (i < last && static_cast<int>(out.size()) < capacity);
    return out;
}

// All transitions of the two-direction pass, kept or not, in order.
std::vector<RefEdge> RefTransitions(const Bytes &s, int base) {
    // Equal pairs are skipped only between transitions; once one has started, RefFollow carries it
    // across them. Each new transition starts at the sample where the last one ended, so
    // neighbouring entries share that sample. An empty profile gives last = -1 and an empty list.
    std::vector<RefEdge> out;
    const int last = static_cast<int>(s.size()) - 1;
    int i = 0;
    while (i < last) {
        if (s[i + 1] == s[i]) {
            ++i;
            continue;
        }
        const bool falling = s[i + 1] < s[i];
        const int end = RefFollow(s, i, falling);
        out.push_back(RefMake(s, base, i, end, falling));
        i = end;
    }
    return out;
}

struct RefTwo {
    Ints rising, falling;
};

// Each list has its own limit, and a full one only drops its own edges while the walk goes on for
// the other. RefEdgeList below differs here: it has one limit for both directions and stops there.
RefTwo RefTwoLists(const Bytes &s, int base, const Keep &keep, int risingCap, int fallingCap) {
    RefTwo out;
    for (const RefEdge &e : RefTransitions(s, base)) {
        Ints &list = e.falling ? out.falling : out.rising;
        const int cap = e.falling ? fallingCap : risingCap;
        // The size is cast to int because a capacity may be -1. Compared as size_t, -1 would turn
        // into the largest value and the list would never count as full.
        if (static_cast<int>(list.size()) >= cap) continue;
        if (keep(e.top, e.top - e.step)) list.push_back(e.position);
    }
    return out;
}

std::vector<RefEdge> RefEdgeList(const Bytes &s, int base, int ratio, int minStep, int capacity) {
    std::vector<RefEdge> out;
    const Keep keep = RatioKeep(ratio, minStep);
    for (const RefEdge &e : RefTransitions(s, base)) {
        // Capacity is tested before the edge is added, so zero or a negative value yields an empty
        // list. Refused transitions do not use up capacity.
        if (static_cast<int>(out.size()) >= capacity) break;
        if (keep(e.top, e.top - e.step)) out.push_back(e);
    }
    return out;
}

uint16_t RefFlags(const RefEdge &e) {
    // Bit 15 marks a fall, bits 8 to 14 hold half the brighter end and the low byte holds the
    // step. Halving makes 255 fit seven bits, at the cost of its lowest bit. A fall from 200 by
    // 150 gives 0x8000 | 0x6400 | 0x96 = 0xE496.
    return static_cast<uint16_t>((e.falling ? 0x8000 : 0) | ((e.top / 2) << 8) | e.step);
}

// The strict-run variant, step by step.
Ints RefSub16(const Bytes &s, int maxCount, int ratio, int minStep) {
    // This walk puts both directions in one list and differs from the others in its rules. An
    // equal pair ends a run, the step must exceed minStep, and the ratio is taken against the
    // value at the end of the run, which is the darker one for a fall and the brighter one for a
    // rise.
    Ints out;
    const int last = static_cast<int>(s.size()) - 1;
    if (last < 1) return out;
    int d = 0;
    while (d < last) {
        if (s[d + 1] == s[d]) {
            ++d;
            continue;
        }
        const int dir = s[d + 1] > s[d] ? 1 : -1;
        // Multiplying a difference by dir makes it positive just when the run goes on in the same
        // direction. An equal pair gives zero and ends the run, so 200, 120, 120, 40 splits into
        // two falls at 8 and 40.
        int end = d + 1;
        while (end < last && (s[end + 1] - s[end]) * dir > 0) ++end;
        const int g = std::abs(s[end] - s[d]);
        // With ratio 1024, the samples 100, 40, 100 keep the fall, since 60 is at least 40, and
        // drop the rise, since 60 is less than 100.
        if (g > minStep && g * 1024LL >= static_cast<long long>(ratio) * s[end]) {
            // Scaling d by g lets the start and the inner distances share a single division, so
            // truncation happens once. For 200, 150, 100, 50 h is 100 + 50 = 150 and 16 * 150 /
            // 150 + 8 gives 24, one more than the reciprocal form gives for the same samples.
            long long h = static_cast<long long>(g) * d;
            for (int t = d + 1; t < end; ++t) h += std::abs(s[t] - s[end]);
            out.push_back(static_cast<int32_t>(16 * h / g + 8));
            // The count is tested only after an edge has gone in, so a maxCount of zero or less
            // would still return one edge. Callers handle those capacities themselves.
            if (static_cast<int>(out.size()) >= maxCount) return out;
        }
        d = end;
    }
    return out;
}

Ints PositionsOf(const std::vector<RefEdge> &edges) {
    Ints out;
    for (const RefEdge &e : edges) out.push_back(e.position);
    return out;
}

// Profiles with plateaus, clean steps, slow ramps and noise, over the whole grey range.
Bytes RandomProfile(std::mt19937 &rng, int maxLength) {
    // Length zero is a possible draw, so the empty profile is tested along with the others.
    const int length = std::uniform_int_distribution<int>(0, maxLength)(rng);
    Bytes s;
    int v = static_cast<int>(rng() % 256);
    while (static_cast<int>(s.size()) < length) {
        const int kind = static_cast<int>(rng() % 4);
        const int run = 1 + static_cast<int>(rng() % 6);
        // The size is tested here too, or a run could carry the profile past its drawn length.
        for (int k = 0; k < run && static_cast<int>(s.size()) < length; ++k) {
            // Kind 0 leaves v alone and gives a plateau, kind 1 jumps anywhere, kind 2 moves by up
            // to 30 and kind 3 by up to 2. The value carries over from run to run, so the kinds
            // join into one profile.
            if (kind == 0) {
            } else if (kind == 1) {
                v = static_cast<int>(rng() % 256);
            } else if (kind == 2) {
                v += static_cast<int>(rng() % 61) - 30;
            } else {
                v += static_cast<int>(rng() % 5) - 2;
            }
            // Clamping keeps v inside a byte before the cast. Without it a ramp past 255 would
            // wrap to a dark value and turn into a sharp edge.
            v = std::clamp(v, 0, 255);
            s.push_back(static_cast<uint8_t>(v));
        }
    }
    return s;
}

// An output array followed by canary words; Check() fails when any canary changed.
template <class T>
struct Guarded {
    static constexpr int kCanaries = 8;
    // A negative capacity is sized as zero, so the canaries then start at the first element.
    // Data() is non-null even then, which matters because a null output asks the single-list
    // routines to count without writing. T must be a type that can be filled bytewise.
    explicit Guarded(int capacity) : cap(capacity), v(static_cast<size_t>(std::max(capacity, 0) + kCanaries)) {
        std::memset(v.data(), 0xA5, v.size() * sizeof(T));
    }
    T *data() { return v.data(); }
    bool CanariesIntact() const {
        // The canaries are compared as bytes, so a write that spoils part of an element is noticed
        // as well.
        const uint8_t *b = reinterpret_cast<const uint8_t *>(v.data() + std::max(cap, 0));
        for (size_t k = 0; k < kCanaries * sizeof(T); ++k) {
            if (b[k] != 0xA5) return false;
        }
        return true;
    }
    // N must lie between zero and the size of v. Passing the routine's own count makes one vector
    // comparison check both the number of edges and their values.
    std::vector<T> First(int n) const { return std::vector<T>(v.begin(), v.begin() + n); }
    int cap;
    std::vector<T> v;
};

// ---------------------------------------------------------------------------------------
// Worked examples.

enum class Fn { Falling, Rising, FallingCross, RisingCross, FallingByLevel, RisingByLevel, Sub16 };

struct ExampleCase {
    const char *what;
    Fn fn;
    Bytes samples;
    int ratio, minStep;  // level for the crossing routines
    Ints expect;
};

// The crossing routines get their level from the ratio field, and the by-level routines take
// neither number. The strict routine has its output and capacity ahead of the two limits, unlike
// the ratio routines.
int32_t RunExample(const ExampleCase &c, int32_t *out, int capacity) {
    const uint8_t *s = c.samples.data();
    const int n = static_cast<int>(c.samples.size());
    switch (c.fn) {
        case Fn::Falling:
            return vexo::Prof_FindFallingEdges(s, n, c.ratio, c.minStep, out, capacity);
        case Fn::Rising:
            return vexo::Prof_FindRisingEdges(s, n, c.ratio, c.minStep, out, capacity);
        case Fn::FallingCross:
            return vexo::Prof_FallingCrossings(s, n, c.ratio, out, capacity);
        case Fn::RisingCross:
            return vexo::Prof_RisingCrossings(s, n, c.ratio, out, capacity);
        case Fn::FallingByLevel:
            return vexo::Prof_FindFallingEdgesByLevel(s, n, out, capacity);
        case Fn::RisingByLevel:
            return vexo::Prof_FindRisingEdgesByLevel(s, n, out, capacity);
        case Fn::Sub16:
            return vexo::Prof_FindEdgesSub16(s, n, out, capacity, c.ratio, c.minStep);
    }
    return -1;
}

TEST_F(DecoderTest, ProfileExamplesGiveTheirPositions) {
    // Expected positions have base 0. For the profile ending in a descent, 90, 200, 180, 100, the
    // fall starts at i = 1 with num 80 and step 100; the reciprocal 10485 gives 80 * 10485 / 65536
    // = 12, and 16 + 8 + 12 is 36. Pairs of cases on either side of a limit, such as minStep 140
    // and 141 for a step of 140, fix whether that limit is inclusive.
    const ExampleCase cases[] = {
        {"clean step", Fn::Falling, {200, 200, 200, 50, 200}, 205, 20, {40}},
        {"rising step", Fn::Rising, {50, 50, 200, 50, 50}, 205, 20, {24}},
        {"flat pair inside descent", Fn::Falling, {200, 120, 120, 40, 200}, 102, 6, {23}},
        {"ratio refuses", Fn::Falling, {250, 230, 250}, 102, 6, {}},
        {"ratio accepts", Fn::Falling, {250, 220, 250}, 102, 6, {8}},
        {"step equal to minStep", Fn::Falling, {200, 200, 60, 60, 200}, 0, 140, {24}},
        {"step below minStep", Fn::Falling, {200, 200, 60, 60, 200}, 0, 141, {}},
        {"truncated reciprocal", Fn::Falling, {200, 150, 100, 50}, 0, 0, {23}},
        {"profile ends in a descent", Fn::Falling, {90, 200, 180, 100}, 0, 50, {36}},
        {"two falls", Fn::Falling, {200, 50, 200, 50}, 102, 6, {8, 40}},
        {"ratio 1024 needs full drop", Fn::Falling, {100, 40, 100}, 1024, 6, {}},
        {"crossing clean", Fn::FallingCross, {200, 200, 50, 50, 200}, 128, 0, {24}},
        {"crossing ramp", Fn::FallingCross, {200, 150, 100, 50, 200}, 128, 0, {23}},
        {"crossing missed", Fn::FallingCross, {200, 150, 200}, 128, 0, {}},
        {"crossing level at top", Fn::FallingCross, {128, 127}, 128, 0, {8}},
        {"crossing level at bottom", Fn::FallingCross, {129, 128}, 128, 0, {}},
        {"rising crossing", Fn::RisingCross, {50, 50, 200, 200}, 128, 0, {24}},
        {"rising crossing level at top", Fn::RisingCross, {100, 128}, 128, 0, {8}},
        {"by level dark", Fn::FallingByLevel, {63, 53, 63}, 0, 0, {8}},
        {"by level dark too small", Fn::FallingByLevel, {63, 54, 63}, 0, 0, {}},
        {"by level bright too small", Fn::FallingByLevel, {100, 81, 100}, 0, 0, {}},
        {"by level bright", Fn::FallingByLevel, {100, 80, 100}, 0, 0, {8}},
        {"by level rising", Fn::RisingByLevel, {80, 100, 100}, 0, 0, {8}},
        {"strict clean", Fn::Sub16, {200, 200, 50, 50, 200}, 0, 0, {24, 56}},
        {"strict flat pair splits", Fn::Sub16, {200, 120, 120, 40, 200}, 0, 0, {8, 40, 56}},
        {"strict ratio at darker end", Fn::Sub16, {100, 40, 100}, 1024, 6, {8}},
        {"strict step equal to minStep", Fn::Sub16, {200, 200, 60, 60, 200}, 0, 140, {}},
        {"strict step above minStep", Fn::Sub16, {200, 200, 60, 60, 200}, 0, 139, {24, 56}},
        {"strict ramp", Fn::Sub16, {200, 150, 100, 50}, 0, 0, {24}},
        {"one sample", Fn::Falling, {200}, 0, 0, {}},
        {"one sample strict", Fn::Sub16, {200}, 0, 0, {}},
    };
    for (const ExampleCase &c : cases) {
        // Eight places are more than any example needs, so capacity plays no part in these
        // results.
        Guarded<int32_t> out(8);
        const int32_t found = RunExample(c, out.data(), 8);
        EXPECT_EQ(out.First(found), c.expect) << c.what;
        EXPECT_TRUE(out.CanariesIntact()) << c.what;
    }
}

TEST_F(DecoderTest, ReciprocalTableIsTwoToTheTwentyOverH) {
    // Entry 0 has no quotient and is pinned to 0. The others must be truncated, not rounded:
    // 1048576 / 150 is a little over 6990.5, and an entry of 6991 would move positions.
    EXPECT_EQ(vexo::kProfReciprocal.r[0], 0);
    for (int h = 1; h < 256; ++h) EXPECT_EQ(vexo::kProfReciprocal.r[h], (1 << 20) / h) << h;
    EXPECT_EQ(vexo::kProfReciprocal.r[1], 1048576);
    EXPECT_EQ(vexo::kProfReciprocal.r[2], 524288);
    EXPECT_EQ(vexo::kProfReciprocal.r[150], 6990);
}

EDGE_LINE LineOver(const Bytes &s, int base, int ratio, int minStep, EDGE_ITEM *edges, int capacity) {
    EDGE_LINE line{};
    line.samples = s.data();
    line.sampleCount = static_cast<int32_t>(s.size());
    line.base = base;
    line.edges = edges;
    line.capacity = capacity;
    // No routine can report a negative count, so a count that is left unwritten shows up in the
    // comparisons. The line only points at s and at the edge array, so both must outlive it.
    line.edgeCount = line.risingCount = line.fallingCount = -7;
    line.ratio = ratio;
    line.minStep = minStep;
    return line;
}

TEST_F(DecoderTest, RowEdgesPackFlagsAndStopAtCapacity) {
    const Bytes s = {200, 200, 200, 50, 200};
    Guarded<EDGE_ITEM> items(4);
    // The fall starts at sample 2 and gives 160 + 32 + 8 = 200; the rise starts at sample 3 and
    // gives 160 + 48 + 8 = 216. Both have the brighter end 200 and step 150, so their flags differ
    // only in the top bit.
    EDGE_LINE line = LineOver(s, 160, 102, 6, items.data(), 4);
    vexo::Prof_RowEdges(&line);
    ASSERT_EQ(line.edgeCount, 2);
    EXPECT_EQ(line.risingCount, 1);
    EXPECT_EQ(line.fallingCount, 1);
    EXPECT_EQ(items.v[0].position, 200);
    EXPECT_EQ(items.v[0].flags, 0xE496);
    EXPECT_EQ(items.v[1].position, 216);
    EXPECT_EQ(items.v[1].flags, 0x6496);
    EXPECT_TRUE(items.CanariesIntact());

    // Three transitions could be kept, but one place is given. The walk must stop after the first
    // fall, leaving the rising count at zero, instead of going on to count the rise.
    const Bytes alternating = {200, 50, 200, 50};
    Guarded<EDGE_ITEM> one(1);
    line = LineOver(alternating, 0, 102, 6, one.data(), 1);
    vexo::Prof_RowEdges(&line);
    EXPECT_EQ(line.edgeCount, 1);
    EXPECT_EQ(line.fallingCount, 1);
    EXPECT_EQ(line.risingCount, 0);
    EXPECT_EQ(one.v[0].position, 8);
    EXPECT_TRUE(one.CanariesIntact());

    // Positions are kept to 16 bits.
    line = LineOver(s, 32760, 102, 6, items.data(), 4);
    vexo::Prof_RowEdges(&line);
    // 32800 is past the largest int16_t and is kept as -32736.
    EXPECT_EQ(items.v[0].position, static_cast<int16_t>(32760 + 40));
}

// Items keep a position's low 16 bits: a transition with thousands of inner samples far from
// its end (a product of its distances and reciprocal past 32 bits) still gives the reference
// position's low bits, at bases on both sides of the 16-bit wrap.
TEST_F(DecoderTest, EdgeItemsKeepTheLowBitsOfLongTransitions) {
    // The fall has step 255 and reciprocal 4112, with inner samples 254 above its end. At 3000
    // samples the product 3000 * 254 * 4112 is past 2^31, at 4093 it is just under 2^32, at 5000
    // it is past that and at 9000 past 2^33.
    for (const int inner : {3000, 4093, 5000, 9000}) {
        Bytes s(static_cast<size_t>(inner) + 4, 254);
        s[0] = 255;
        s[static_cast<size_t>(inner) + 1] = 0;
        // A second zero gives the fall a trailing plateau, and the 255 after it adds a rise, so
        // each profile has exactly two transitions.
        s[static_cast<size_t>(inner) + 2] = 0;
        s[static_cast<size_t>(inner) + 3] = 255;
        // 32760 puts the positions across the signed 16-bit limit, -40000 starts below the range,
        // and 1 << 20 is a multiple of 65536, so its low bits must equal those for base 0.
        for (const int base : {0, 32760, -40000, 1 << 20}) {
            const std::vector<RefEdge> ref = RefEdgeList(s, base, 102, 6, 8);
            ASSERT_EQ(ref.size(), 2u);
            Guarded<EDGE_ITEM> items(8);
            EDGE_LINE line = LineOver(s, base, 102, 6, items.data(), 8);
            vexo::Prof_RowEdges(&line);
            ASSERT_EQ(line.edgeCount, 2) << inner << " " << base;
            for (int k = 0; k < 2; ++k) {
                EXPECT_EQ(items.v[k].position, static_cast<int16_t>(ref[k].position)) << inner << " " << base;
                EXPECT_EQ(items.v[k].flags, RefFlags(ref[k])) << inner << " " << base;
            }
            EXPECT_TRUE(items.CanariesIntact());
        }
    }
}

// Falls start at samples 0, 2 and 4 and rises at 1, 3 and 5. After the fall at 1008 the falling
// list is full, yet the rises at 1024, 1056 and 1088 must still be found.
TEST_F(DecoderTest, TwoListPassSkipsAFullListAndGoesOn) {
    const Bytes s = {200, 50, 200, 50, 200, 50, 200};
    int32_t rising[4] = {}, falling[1] = {};
    PROFILE_REQUEST r{};
    r.samples = s.data();
    r.count = static_cast<int32_t>(s.size());
    r.base = 1000;
    r.ratio = 102;
    r.minStep = 6;
    r.risingPositions = rising;
    r.risingCapacity = 4;
    r.fallingPositions = falling;
    r.fallingCapacity = 1;
    vexo::Prof_FindEdgesRec(&r);
    EXPECT_EQ(r.fallingFound, 1);
    EXPECT_EQ(falling[0], 1008);
    ASSERT_EQ(r.risingFound, 3);
    EXPECT_EQ(rising[0], 1024);
    EXPECT_EQ(rising[2], 1088);
}

// ---------------------------------------------------------------------------------------
// Every wrapper against the reference model on random profiles.

struct Params {
    int ratio, minStep, level, base, capacity, otherCapacity;
};

Params RandomParams(std::mt19937 &rng) {
    Params p;
    // The ranges go past the useful values on purpose. A negative ratio refuses nothing, and one
    // above 1024 asks for more than the whole brighter end.
    p.ratio = std::uniform_int_distribution<int>(-20, 1100)(rng);
    p.minStep = std::uniform_int_distribution<int>(-3, 200)(rng);
    // Large least steps refuse most transitions, so about a third of the draws are replaced by one
    // from 0 to 11 to keep lists well filled.
    if (rng() % 3 == 0) p.minStep = static_cast<int>(rng() % 12);
    // Neither end of this range can be crossed: no sample lies below 0 and none reaches 256.
    p.level = std::uniform_int_distribution<int>(0, 256)(rng);
    p.base = std::uniform_int_distribution<int>(-5000, 5000)(rng);
    // A capacity of -1 or 0 must give empty lists without a write, and small ones cut the walk
    // short.
    p.capacity = std::uniform_int_distribution<int>(-1, 40)(rng);
    p.otherCapacity = std::uniform_int_distribution<int>(-1, 40)(rng);
    return p;
}

using SingleFn = std::function<int32_t(const Bytes &, const Params &, int32_t *, uint8_t *)>;

// Run calls one library routine with the parameters it takes, and keep builds the matching test
// for the reference walk from the same parameters. A new single-list routine is covered by adding
// one entry to the table below.
struct SingleWrapper {
    const char *name;
    bool falling;
    bool withSteps;
    SingleFn run;
    std::function<Keep(const Params &)> keep;
};

std::vector<SingleWrapper> SingleWrappers() {
    using namespace vexo;
    auto n = [](const Bytes &s) { return static_cast<int32_t>(s.size()); };
    auto ratio = [](const Params &p) { return RatioKeep(p.ratio, p.minStep); };
    // Ratio 1 switches the ratio test off: any step of at least 1 gives 1024 or more, while the
    // right side is at most 255. Only minStep then decides.
    auto abs = [](const Params &p) { return RatioKeep(1, p.minStep); };
    auto cross = [](const Params &p) { return CrossingKeep(p.level); };
    auto byLevel = [](const Params &) { return ByLevelKeep(); };
    return {
        {"FindFallingEdges", true, false,
         [=](const Bytes &s, const Params &p, int32_t *o, uint8_t *) {
             return Prof_FindFallingEdges(s.data(), n(s), p.ratio, p.minStep, o, p.capacity);
         },
         ratio},
        {"FindRisingEdges", false, false,
         [=](const Bytes &s, const Params &p, int32_t *o, uint8_t *) {
             return Prof_FindRisingEdges(s.data(), n(s), p.ratio, p.minStep, o, p.capacity);
         },
         ratio},
        {"FindFallingEdgesAbs", true, false,
         [=](const Bytes &s, const Params &p, int32_t *o, uint8_t *) {
             return Prof_FindFallingEdgesAbs(s.data(), n(s), p.minStep, o, p.capacity);
         },
         abs},
        {"FindRisingEdgesAbs", false, false,
         [=](const Bytes &s, const Params &p, int32_t *o, uint8_t *) {
             return Prof_FindRisingEdgesAbs(s.data(), n(s), p.minStep, o, p.capacity);
         },
         abs},
        {"FindFallingEdgesAbsDepth", true, true,
         [=](const Bytes &s, const Params &p, int32_t *o, uint8_t *st) {
             return Prof_FindFallingEdgesAbsDepth(s.data(), n(s), p.minStep, o, st, p.capacity);
         },
         abs},
        {"FindRisingEdgesAbsDepth", false, true,
         [=](const Bytes &s, const Params &p, int32_t *o, uint8_t *st) {
             return Prof_FindRisingEdgesAbsDepth(s.data(), n(s), p.minStep, o, st, p.capacity);
         },
         abs},
        {"FallingCrossings", true, false,
         [=](const Bytes &s, const Params &p, int32_t *o, uint8_t *) {
             return Prof_FallingCrossings(s.data(), n(s), p.level, o, p.capacity);
         },
         cross},
        {"RisingCrossings", false, false,
         [=](const Bytes &s, const Params &p, int32_t *o, uint8_t *) {
             return Prof_RisingCrossings(s.data(), n(s), p.level, o, p.capacity);
         },
         cross},
        {"FindFallingEdgesByLevel", true, false,
         [=](const Bytes &s, const Params &p, int32_t *o, uint8_t *) {
             return Prof_FindFallingEdgesByLevel(s.data(), n(s), o, p.capacity);
         },
         byLevel},
        {"FindRisingEdgesByLevel", false, false,
         [=](const Bytes &s, const Params &p, int32_t *o, uint8_t *) {
             return Prof_FindRisingEdgesByLevel(s.data(), n(s), o, p.capacity);
         },
         byLevel},
    };
}

TEST_F(DecoderTest, SingleListWrappersMatchTheReferenceWalk) {
    const uint32_t seed = 6102;
    std::mt19937 rng(seed);
    const std::vector<SingleWrapper> wrappers = SingleWrappers();
    for (int iter = 0; iter < 3000; ++iter) {
        const Bytes s = RandomProfile(rng, 120);
        const Params p = RandomParams(rng);
        for (const SingleWrapper &w : wrappers) {
            const std::vector<RefEdge> expect = RefSingle(s, w.falling, w.keep(p), p.capacity);
            // The steps array is guarded at the same capacity as the positions, so a depth routine
            // that limits one array but not the other is caught.
            Guarded<int32_t> out(p.capacity);
            Guarded<uint8_t> steps(p.capacity);
            const int32_t found = w.run(s, p, out.data(), steps.data());
            ASSERT_EQ(out.First(found), PositionsOf(expect)) << w.name << " seed " << seed << " iteration " << iter;
            ASSERT_TRUE(out.CanariesIntact()) << w.name << " iteration " << iter;
            ASSERT_TRUE(steps.CanariesIntact()) << w.name << " iteration " << iter;
            if (w.withSteps) {
                for (int k = 0; k < found; ++k) ASSERT_EQ(steps.v[k], expect[k].step) << w.name << " " << iter;
            }
            // Without an output array the same edges are only counted.
            ASSERT_EQ(w.run(s, p, nullptr, nullptr), found) << w.name << " iteration " << iter;
        }
    }
}

TEST_F(DecoderTest, TwoListAndEdgeListRoutinesMatchTheReferenceWalk) {
    const uint32_t seed = 6103;
    std::mt19937 rng(seed);
    for (int iter = 0; iter < 3000; ++iter) {
        const Bytes s = RandomProfile(rng, 120);
        const Params p = RandomParams(rng);
        const int n = static_cast<int>(s.size());
        struct RecCase {
            const char *name;
            void (*fn)(PROFILE_REQUEST *);
            Keep keep;
        };
        const RecCase recs[] = {
            {"FindEdgesRec", &vexo::Prof_FindEdgesRec, RatioKeep(p.ratio, p.minStep)},
            {"FindEdgesAbsRec", &vexo::Prof_FindEdgesAbsRec, RatioKeep(1, p.minStep)},
            {"FindCrossingsRec", &vexo::Prof_FindCrossingsRec, CrossingKeep(p.level)},
        };
        for (const RecCase &rc : recs) {
            // The two capacities are drawn independently, so one list often fills while the other
            // still has room.
            const RefTwo expect = RefTwoLists(s, p.base, rc.keep, p.capacity, p.otherCapacity);
            Guarded<int32_t> rising(p.capacity), falling(p.otherCapacity);
            // Both found counts start at -1, which a routine must replace even when it finds
            // nothing.
            PROFILE_REQUEST r{s.data(),      n,  p.base,     p.ratio,        p.level, p.minStep,
                              rising.data(), -1, p.capacity, falling.data(), -1,      p.otherCapacity};
            rc.fn(&r);
            ASSERT_EQ(rising.First(r.risingFound), expect.rising) << rc.name << " seed " << seed << " " << iter;
            ASSERT_EQ(falling.First(r.fallingFound), expect.falling) << rc.name << " seed " << seed << " " << iter;
            ASSERT_TRUE(rising.CanariesIntact() && falling.CanariesIntact()) << rc.name << " " << iter;
        }

        const std::vector<RefEdge> expect = RefEdgeList(s, p.base, p.ratio, p.minStep, p.capacity);
        Guarded<EDGE_ITEM> items(p.capacity), words(p.capacity);
        EDGE_LINE line = LineOver(s, p.base, p.ratio, p.minStep, items.data(), p.capacity);
        vexo::Prof_RowEdges(&line);
        EDGE_LINE packed = LineOver(s, p.base, p.ratio, p.minStep, words.data(), p.capacity);
        vexo::Prof_RowEdgesPacked(&packed);
        ASSERT_EQ(line.edgeCount, static_cast<int>(expect.size())) << "seed " << seed << " " << iter;
        int rises = 0;
        for (size_t k = 0; k < expect.size(); ++k) {
            ASSERT_EQ(items.v[k].position, static_cast<int16_t>(expect[k].position)) << iter << " " << k;
            ASSERT_EQ(items.v[k].flags, RefFlags(expect[k])) << iter << " " << k;
            uint32_t word;
            // The 4 bytes are read as one word, with the position in the low half and the flags in
            // the high half: position 200 with flags 0xE496 reads 0xE49600C8. The position is cut
            // to uint16_t first, or the sign bits of a negative one would spread over the flags.
            std::memcpy(&word, &words.v[k], 4);
            ASSERT_EQ(word, static_cast<uint16_t>(expect[k].position) | static_cast<uint32_t>(RefFlags(expect[k]))
                                                                            << 16);
            rises += expect[k].falling ? 0 : 1;
        }
        ASSERT_EQ(line.risingCount, rises) << iter;
        ASSERT_EQ(line.fallingCount, line.edgeCount - rises) << iter;
        ASSERT_EQ(packed.edgeCount, line.edgeCount) << iter;
        ASSERT_TRUE(items.CanariesIntact() && words.CanariesIntact()) << iter;
    }
}

TEST_F(DecoderTest, StrictRunEdgesMatchTheReferenceWalk) {
    const uint32_t seed = 6104;
    std::mt19937 rng(seed);
    for (int iter = 0; iter < 5000; ++iter) {
        const Bytes s = RandomProfile(rng, 150);
        const Params p = RandomParams(rng);
        // RefSub16 tests its limit only after adding an edge, so the empty result for these
        // capacities is supplied here.
        const Ints expect = p.capacity <= 0 ? Ints{} : RefSub16(s, p.capacity, p.ratio, p.minStep);
        Guarded<int32_t> out(p.capacity);
        const uint16_t found = vexo::Prof_FindEdgesSub16(s.data(), static_cast<int32_t>(s.size()), out.data(),
                                                         p.capacity, p.ratio, p.minStep);
        ASSERT_EQ(out.First(found), expect) << "seed " << seed << " iteration " << iter;
        ASSERT_TRUE(out.CanariesIntact()) << "seed " << seed << " iteration " << iter;
    }
}

// Row walks read lines in 64-step words: lengths around the word and length limits, and
// plateaus long enough to carry a transition across one or more words.
Bytes PlateauProfile(std::mt19937 &rng, int length) {
    // Unlike RandomProfile, this fills exactly the length asked for, so the tests can aim at
    // chosen boundaries.
    Bytes s;
    int v = static_cast<int>(rng() % 256);
    while (static_cast<int>(s.size()) < length) {
        const int kind = static_cast<int>(rng() % 5);
        // Plateau runs reach 150 samples, enough to cover a full 64-step word wherever the run
        // begins; the other kinds stay short.
        const int run = kind == 0 ? 1 + static_cast<int>(rng() % 150) : 1 + static_cast<int>(rng() % 6);
        for (int k = 0; k < run && static_cast<int>(s.size()) < length; ++k) {
            if (kind == 1) v = static_cast<int>(rng() % 256);
            if (kind == 2) v += static_cast<int>(rng() % 61) - 30;
            if (kind == 3) v += static_cast<int>(rng() % 5) - 2;
            if (kind == 4) v += k % 2 == 0 ? 9 : -9;  // a turn at every sample
            v = std::clamp(v, 0, 255);
            s.push_back(static_cast<uint8_t>(v));
        }
    }
    return s;
}

TEST_F(DecoderTest, LongRowWalksMatchTheReferenceWalk) {
    const uint32_t seed = 6105;
    std::mt19937 rng(seed);
    // A line of n samples has n - 1 steps, so 65 and 129 samples fill whole words while their
    // neighbours fall one short or one over. The values around 33 and 4097 do the same for 32 and
    // 4096 steps.
    const int lengths[] = {32, 33, 34, 64, 65, 66, 127, 128, 129, 130, 191, 700, 4096, 4097, 4098, 6000};
    for (const int length : lengths) {
        for (int iter = 0; iter < 40; ++iter) {
            const Bytes s = PlateauProfile(rng, length);
            const int n = static_cast<int>(s.size());
            const int ratio = std::uniform_int_distribution<int>(0, 300)(rng);
            const int minStep = static_cast<int>(rng() % 8);
            // 7000 exceeds the 5999 transitions that the longest profile can hold, so three of
            // four rounds see the complete list and the fourth is cut off early.
            const int capacity = iter % 4 == 0 ? 1 + static_cast<int>(rng() % 20) : 7000;
            const int base = std::uniform_int_distribution<int>(-5000, 5000)(rng);

            const std::vector<RefEdge> expect = RefEdgeList(s, base, ratio, minStep, capacity);
            Guarded<EDGE_ITEM> items(capacity);
            EDGE_LINE line = LineOver(s, base, ratio, minStep, items.data(), capacity);
            vexo::Prof_RowEdges(&line);
            ASSERT_EQ(line.edgeCount, static_cast<int>(expect.size())) << length << " " << iter;
            for (size_t k = 0; k < expect.size(); ++k) {
                ASSERT_EQ(items.v[k].position, static_cast<int16_t>(expect[k].position)) << length << " " << k;
                ASSERT_EQ(items.v[k].flags, RefFlags(expect[k])) << length << " " << iter << " " << k;
            }
            ASSERT_TRUE(items.CanariesIntact()) << length << " " << iter;

            const RefTwo two = RefTwoLists(s, base, RatioKeep(ratio, minStep), capacity, capacity);
            Guarded<int32_t> rising(capacity), falling(capacity);
            PROFILE_REQUEST r{s.data(),      n,  base,     ratio,          0, minStep,
                              rising.data(), -1, capacity, falling.data(), -1, capacity};
            vexo::Prof_FindEdgesRec(&r);
            ASSERT_EQ(rising.First(r.risingFound), two.rising) << length << " " << iter;
            ASSERT_EQ(falling.First(r.fallingFound), two.falling) << length << " " << iter;

            // The one-direction walks look for their starts in their own way, so both are run on
            // the same samples as the two-direction passes.
            for (const bool down : {true, false}) {
                Guarded<int32_t> out(capacity);
                const int32_t found =
                    down ? vexo::Prof_FindFallingEdges(s.data(), n, ratio, minStep, out.data(), capacity)
                         : vexo::Prof_FindRisingEdges(s.data(), n, ratio, minStep, out.data(), capacity);
                ASSERT_EQ(out.First(found), PositionsOf(RefSingle(s, down, RatioKeep(ratio, minStep), capacity)))
                    << length << " " << iter << " " << down;
                ASSERT_TRUE(out.CanariesIntact()) << length << " " << iter;
            }

            Guarded<int32_t> strict(capacity);
            // The strict routine returns its count in 16 bits; at most 5999 edges can arise here,
            // so the value is not cut.
            const uint16_t strictFound =
                vexo::Prof_FindEdgesSub16(s.data(), n, strict.data(), capacity, ratio, minStep);
            ASSERT_EQ(strict.First(strictFound), RefSub16(s, capacity, ratio, minStep)) << length << " " << iter;
            ASSERT_TRUE(strict.CanariesIntact()) << length << " " << iter;
        }
    }
}

// The finder lines' edge lists look the ratio test up per brighter end, from a table kept per
// ratio and least step. Each line is one dip (t, t - d, t): both of its transitions have the
// brighter end t and the step d, taken at and beside the least step the ratio allows, under
// thresholds at and past the ends of the step range and pairs asked for again after others;
// the one-direction lists, which test the ratio itself, keep the same.
TEST_F(DecoderTest, RowEdgeThresholdsMatchTheReferenceAtEveryBrighterEnd) {
    // Some pairs have known extremes. Ratio 1024 keeps only falls to zero and rises from it, 1025
    // and a least step of 256 keep nothing, {0, 255} keeps only a full-range step, and two
    // INT32_MIN values keep each real step. The repeats of {102, 6} and {5, 0} come after other
    // pairs, so a table left over from another pair would show.
    const std::pair<int, int> thresholds[] = {
        {102, 6},       {5, 0},   {1023, 1}, {1024, 0},      {1025, 0}, {INT32_MIN, INT32_MIN},
        {INT32_MAX, 0}, {0, 255}, {0, 256},  {-1, -1},       {102, 6},  {INT32_MAX, -500},
        {1, 1},         {333, 2}, {700, 40}, {0, INT32_MAX}, {102, 6},  {5, 0}};
    for (const auto &[ratio, minStep] : thresholds) {
        for (int t = 1; t < 256; ++t) {
            // The least step the ratio admits at t, worked out apart from the decoder's table.
            long long least = 1;
            while (least <= t && least * 1024 < static_cast<long long>(t) * ratio) ++least;
            // For t = 200 and ratio 102, 19 * 1024 = 19456 is below 20400 and 20 * 1024 = 20480 is
            // not, so least is 20 and the steps tried are 19, 20, 21 and 200. When not even t
            // passes, least ends at t + 1 and the full step t is still tried.
            for (const long long d : {least - 1, least, least + 1, static_cast<long long>(t)}) {
                // A step of zero makes no transition, and one above t would need a negative
                // sample.
                if (d < 1 || d > t) continue;
                const Bytes s = {static_cast<uint8_t>(t), static_cast<uint8_t>(t - d), static_cast<uint8_t>(t)};
                const std::vector<RefEdge> expect = RefEdgeList(s, 0, ratio, minStep, 4);
                Guarded<EDGE_ITEM> items(4);
                EDGE_LINE line = LineOver(s, 0, ratio, minStep, items.data(), 4);
                vexo::Prof_RowEdges(&line);
                ASSERT_EQ(line.edgeCount, static_cast<int>(expect.size()))
                    << ratio << " " << minStep << " " << t << " " << d;
                for (size_t k = 0; k < expect.size(); ++k)
                    ASSERT_EQ(items.v[k].flags, RefFlags(expect[k])) << ratio << " " << minStep << " " << t << " " << d;
                // The one-direction lists test the ratio itself, held within the steps' range.
                int32_t at[4];
                // Both transitions of a dip have the same ends and pass or fail together, so this
                // is 0 or 1 and the rises must match it.
                const int falls = static_cast<int>(
                    std::count_if(expect.begin(), expect.end(), [](const RefEdge &e) { return e.falling; }));
                ASSERT_EQ(vexo::Prof_FindFallingEdges(s.data(), 3, ratio, minStep, at, 4), falls)
                    << ratio << " " << t << " " << d;
                ASSERT_EQ(vexo::Prof_FindRisingEdges(s.data(), 3, ratio, minStep, at, 4),
                          static_cast<int>(expect.size()) - falls)
                    << ratio << " " << t << " " << d;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// Column routines read the same profile down a column of the installed image.

struct ColumnImage {
    // Puts the profile in column `column` of a width x rows image, other pixels random.
    ColumnImage(const Bytes &s, int width, int column, std::mt19937 &rng)
        : w(width), pixels(static_cast<size_t>(width) * std::max<size_t>(s.size(), 1)) {
        // Random neighbours make a wrong stride visible: a routine that steps by anything but the
        // image width reads values unrelated to the profile.
        for (uint8_t &p : pixels) p = static_cast<uint8_t>(rng());
        for (size_t k = 0; k < s.size(); ++k) pixels[k * width + column] = s[k];
        // The column routines take no width, so the installed image gives them their stride. It
        // points into this object's own pixels, so the object must stay alive and in place while
        // they run. An empty profile still gets one row, which keeps the image and the first
        // pointer valid.
        vexo::Pix_SetImagePointer(pixels.data());
        vexo::Pix_SetImageSize(width, static_cast<int>(pixels.size() / width));
        first = pixels.data() + column;
    }
    int w;
    Bytes pixels;
    const uint8_t *first;
};

TEST_F(DecoderTest, ColumnRoutinesEqualRowRoutinesOnATransposedProfile) {
    const uint32_t seed = 6105;
    std::mt19937 rng(seed);
    for (int iter = 0; iter < 1500; ++iter) {
        const Bytes s = RandomProfile(rng, 100);
        const Params p = RandomParams(rng);
        const int width = 1 + static_cast<int>(rng() % 40);
        const ColumnImage img(s, width, static_cast<int>(rng() % width), rng);
        const int n = static_cast<int>(s.size());
        const int cap = std::max(p.capacity, 0);
        // One spare element keeps data() non-null when the capacity is zero or less, so the calls
        // do not turn into count-only ones. The vectors start zeroed, which also makes the unused
        // places comparable.
        Ints rowOut(cap + 1), colOut(cap + 1);
        Bytes rowSteps(cap + 1), colSteps(cap + 1);
        // The row and column calls are arguments of one call and may run in either order; they
        // write to separate arrays, so the order does not matter. Steps are compared after
        // routines that do not fill them as well, which works because both arrays have had the
        // same writes before. A failed ASSERT leaves only this lambda, not the test.
        auto same = [&](const char *name, int32_t rowFound, int32_t colFound) {
            ASSERT_EQ(colFound, rowFound) << name << " seed " << seed << " " << iter;
            for (int k = 0; k < rowFound; ++k) {
                ASSERT_EQ(colOut[k], rowOut[k]) << name << " seed " << seed << " " << iter;
                ASSERT_EQ(colSteps[k], rowSteps[k]) << name << " seed " << seed << " " << iter;
            }
        };
        using namespace vexo;
        same("falling", Prof_FindFallingEdges(s.data(), n, p.ratio, p.minStep, rowOut.data(), p.capacity),
             Prof_FindColumnFallingEdges(img.first, n, p.ratio, p.minStep, colOut.data(), p.capacity));
        same("rising", Prof_FindRisingEdges(s.data(), n, p.ratio, p.minStep, rowOut.data(), p.capacity),
             Prof_FindColumnRisingEdges(img.first, n, p.ratio, p.minStep, colOut.data(), p.capacity));
        same("falling depth",
             Prof_FindFallingEdgesAbsDepth(s.data(), n, p.minStep, rowOut.data(), rowSteps.data(), p.capacity),
             Prof_FindColumnFallingEdgesAbsDepth(img.first, n, p.minStep, colOut.data(), colSteps.data(), p.capacity));
        same("rising depth",
             Prof_FindRisingEdgesAbsDepth(s.data(), n, p.minStep, rowOut.data(), rowSteps.data(), p.capacity),
             Prof_FindColumnRisingEdgesAbsDepth(img.first, n, p.minStep, colOut.data(), colSteps.data(), p.capacity));
        same("falling by level", Prof_FindFallingEdgesByLevel(s.data(), n, rowOut.data(), p.capacity),
             Prof_FindColumnFallingEdgesByLevel(img.first, n, colOut.data(), p.capacity));
        same("rising by level", Prof_FindRisingEdgesByLevel(s.data(), n, rowOut.data(), p.capacity),
             Prof_FindColumnRisingEdgesByLevel(img.first, n, colOut.data(), p.capacity));

        // Two-list records.
        for (int abs = 0; abs < 2; ++abs) {
            Ints rr(cap + 1), rf(cap + 1), cr(cap + 1), cf(cap + 1);
            PROFILE_REQUEST row{s.data(),  n, p.base,     p.ratio,   0, p.minStep,
                                rr.data(), 0, p.capacity, rf.data(), 0, p.capacity};
            // The copy keeps limits, base and capacities identical; only the samples and the two
            // output arrays are redirected.
            PROFILE_REQUEST col = row;
            col.samples = img.first;
            col.risingPositions = cr.data();
            col.fallingPositions = cf.data();
            (abs ? Prof_FindEdgesAbsRec : Prof_FindEdgesRec)(&row);
            (abs ? Prof_FindColumnEdgesAbsRec : Prof_FindColumnEdgesRec)(&col);
            ASSERT_EQ(col.risingFound, row.risingFound) << "seed " << seed << " " << iter;
            ASSERT_EQ(col.fallingFound, row.fallingFound) << "seed " << seed << " " << iter;
            // Whole vectors are compared, so a stray write into an unused place on one side also
            // fails.
            ASSERT_EQ(cr, rr) << iter;
            ASSERT_EQ(cf, rf) << iter;
        }

        // Edge lists, plain and packed.
        std::vector<EDGE_ITEM> ri(cap + 1), ci(cap + 1), cw(cap + 1);
        EDGE_LINE row = LineOver(s, p.base, p.ratio, p.minStep, ri.data(), p.capacity);
        EDGE_LINE col = row, colPacked = row;
        col.samples = img.first;
        col.edges = ci.data();
        colPacked.samples = img.first;
        colPacked.edges = cw.data();
        Prof_RowEdges(&row);
        Prof_ColumnEdges(&col);
        Prof_ColumnEdgesPacked(&colPacked);
        ASSERT_EQ(col.edgeCount, row.edgeCount) << iter;
        ASSERT_EQ(col.risingCount, row.risingCount) << iter;
        ASSERT_EQ(colPacked.fallingCount, row.fallingCount) << iter;
        // The comparison takes 4 bytes per item over the full arrays, including the zeroed places
        // after the last edge.
        ASSERT_EQ(std::memcmp(ci.data(), ri.data(), ri.size() * 4), 0) << iter;
        ASSERT_EQ(std::memcmp(cw.data(), ri.data(), ri.size() * 4), 0) << iter;
    }
}

// Columns long and short of the copy that walks them as rows.
TEST_F(DecoderTest, LongColumnEdgeListsEqualTheRowLists) {
    const uint32_t seed = 6106;
    std::mt19937 rng(seed);
    for (const int length : {32, 33, 34, 65, 700, 4096, 4097, 4098, 6000}) {
        for (int iter = 0; iter < 10; ++iter) {
            const Bytes s = PlateauProfile(rng, length);
            // Three columns with the profile in each in turn test the first, middle and last
            // column of a row.
            const ColumnImage img(s, 3, iter % 3, rng);
            // The short capacity must cut row and column lists at the same edge, even if the
            // column is handled in pieces.
            const int capacity = iter % 3 == 0 ? 5 : 7000;
            const int ratio = static_cast<int>(rng() % 200);
            std::vector<EDGE_ITEM> ri(capacity), ci(capacity), cw(capacity);
            EDGE_LINE row = LineOver(s, 0, ratio, 2, ri.data(), capacity);
            EDGE_LINE col = row, colPacked = row;
            col.samples = colPacked.samples = img.first;
            col.edges = ci.data();
            colPacked.edges = cw.data();
            vexo::Prof_RowEdges(&row);
            vexo::Prof_ColumnEdges(&col);
            vexo::Prof_ColumnEdgesPacked(&colPacked);
            // Two empty lists would compare equal and prove nothing, so long profiles must yield
            // at least one edge.
            if (length >= 700) {
                ASSERT_GT(row.edgeCount, 0) << length << " " << iter;
            }
            ASSERT_EQ(col.edgeCount, row.edgeCount) << length << " " << iter;
            ASSERT_EQ(colPacked.risingCount, row.risingCount) << length << " " << iter;
            ASSERT_EQ(std::memcmp(ci.data(), ri.data(), ri.size() * 4), 0) << length << " " << iter;
            ASSERT_EQ(std::memcmp(cw.data(), ri.data(), ri.size() * 4), 0) << length << " " << iter;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Degenerate arguments.

TEST_F(DecoderTest, ProfileRoutinesIgnoreMissingInputAndNonPositiveCapacity) {
    const Bytes s = {200, 50, 200, 50, 200};
    for (int cap : {0, -1, INT32_MIN}) {
        // Capacity zero still gives a real array made up of canaries, so even a single write is
        // noticed.
        Guarded<int32_t> out(0);
        EXPECT_EQ(vexo::Prof_FindFallingEdges(s.data(), 5, 0, 0, out.data(), cap), 0);
        EXPECT_EQ(vexo::Prof_FindEdgesSub16(s.data(), 5, out.data(), cap, 0, 0), 0);
        EXPECT_TRUE(out.CanariesIntact()) << cap;
    }
    int32_t out[4];
    EXPECT_EQ(vexo::Prof_FindFallingEdges(nullptr, 5, 0, 0, out, 4), 0);
    // INT32_MIN is the harshest count, since taking 1 from it to get the last index would
    // overflow.
    EXPECT_EQ(vexo::Prof_FindRisingEdges(s.data(), INT32_MIN, 0, 0, out, 4), 0);
    EXPECT_EQ(vexo::Prof_FindEdgesSub16(nullptr, 5, out, 4, 0, 0), 0);
    // The strict routine returns 0 without an output array, while the single-list routines count
    // in that case.
    EXPECT_EQ(vexo::Prof_FindEdgesSub16(s.data(), 5, nullptr, 4, 0, 0), 0);
    // Null records have no result to check; the test passes these calls by returning from them.
    vexo::Prof_FindEdgesRec(nullptr);
    vexo::Prof_RowEdges(nullptr);
    EDGE_LINE line = LineOver(s, 0, 0, 0, nullptr, 10);
    vexo::Prof_RowEdges(&line);  // counts without writing
    // Zero limits keep each of the four transitions between the five samples.
    EXPECT_EQ(line.edgeCount, 4);
    // The line is built anew so that edgeCount is back at -7 and the expected 0 has to come from
    // the routine.
    line = LineOver(s, 0, 0, 0, nullptr, 10);
    line.samples = nullptr;
    vexo::Prof_ColumnEdges(&line);
    EXPECT_EQ(line.edgeCount, 0);

    // Fields not set below stay zero, so the limits refuse nothing. The samples hold two falls and
    // two rises, well within both capacities.
    PROFILE_SCAN scan{};
    scan.samples = s.data();
    scan.count = 5;
    scan.fallingCapacity = 9;
    scan.risingCapacity = 9;
    vexo::Prof_ScanEdges(&scan);
    EXPECT_EQ(scan.fallingFound, 2);
    EXPECT_EQ(scan.risingFound, 2);
    vexo::Prof_ScanRisingEdges(nullptr);
}

}  // namespace
