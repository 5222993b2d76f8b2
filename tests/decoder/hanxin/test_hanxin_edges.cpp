// Han Xin edge scanners: positions by the area rule, the step thresholds (absolute, by the
// brighter end, relative) and the bounds of a scan.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "hanxin/cscn_edges.h"
#include "random_profiles.h"

namespace {

using namespace vexo;

// Checks the edge scanners in two ways: hand-made profiles with known answers, and random profiles
// compared with a slow reference. Each table row carries a sample profile, the scan's settings and
// the edges expected. The table test copies a row into a scan record and compares the result along
// with the untouched parts of the output array. The random test gives the same inputs to the
// scanner and to ModelEdges, and wants equal counts and positions.
struct EdgeCase {
    const char *name;
    std::vector<u8> samples;
    bool falling;
    // The ratio is in 1024ths of the brighter end: at 512 a step of 100 from 200 just passes,
    // since 102400 >= 102400.
    u16 ratio, minStep, capacity;
    // Positions count in sixteenths of a sample.
    std::vector<int> positions;
};

TEST(HanXinEdges, ScannerTable) {
    const EdgeCase cases[] = {
        {"falling 200 to 50", {200, 200, 200, 50, 200}, true, 153, 6, 5, {40}},
        {"rising mirror", {50, 50, 50, 200, 50}, false, 153, 6, 5, {40}},
        {"ramp over two samples", {200, 125, 50, 50}, true, 0, 6, 5, {16}},
        {"falling then rising", {200, 50, 200, 50}, true, 0, 6, 5, {8, 40}},
        {"rising of the same", {200, 50, 200, 50}, false, 0, 6, 5, {24}},
        {"capacity one", {200, 50, 200, 50}, true, 0, 6, 1, {8}},
        {"no room", {200, 50, 200, 50}, true, 0, 6, 0, {}},
        {"below the minimum step", {100, 95, 100, 95}, true, 0, 6, 5, {}},
        {"dark: 9 below the threshold of 10", {29, 20, 29}, true, 0, 6, 5, {}},
        {"dark: 10 at the threshold", {30, 20, 30}, true, 0, 6, 5, {8}},
        {"bright: threshold by the top, 45 at 200", {200, 156}, true, 0, 6, 5, {}},
        {"bright: 45 passes", {200, 155}, true, 0, 6, 5, {8}},
        {"relative step refused", {200, 100}, true, 600, 6, 5, {}},
        {"relative step at its margin", {200, 100}, true, 512, 6, 5, {8}},
        {"one sample", {200}, true, 0, 6, 5, {}},
        {"small ascent at the end stops", {50, 200, 50, 52}, false, 0, 6, 5, {8}},
    };
    for (const EdgeCase &c : cases) {
        // Eight slots exceed the largest capacity in the table, 5, so the slot after the last edge
        // can still be read. The filler values show which fields were written.
        std::vector<EDGE_ITEM> edges(8, EDGE_ITEM{-1, 0x1234});
        CSCN_EDGE_SCAN scan{edges.data(), c.samples.data(), static_cast<u16>(c.samples.size()), c.ratio, c.minStep,
                            c.capacity, 99};
        const i32 n = CSCN_ProfileEdges(&scan, c.falling ? 1 : 0);
        // Stops here on a wrong count, since n indexes both the expected positions and the edge
        // array below.
        ASSERT_EQ(n, static_cast<i32>(c.positions.size())) << c.name;
        EXPECT_EQ(scan.found, n) << c.name;
        for (i32 i = 0; i < n; ++i) {
            EXPECT_EQ(edges[i].position, c.positions[i]) << c.name << " edge " << i;
            EXPECT_EQ(edges[i].flags, 0x1234) << c.name;  // only positions are written
        }
        EXPECT_EQ(edges[n].position, -1) << c.name;
    }
    CSCN_EDGE_SCAN none{nullptr, nullptr, 4, 0, 6, 5, 7};
    EXPECT_EQ(CSCN_ScanRisingEdges(&none), 0);
    EXPECT_EQ(CSCN_ScanFallingEdges(nullptr), 0);
}

// The scanner against a plain model on random profiles with long ramps: each strict run of
// the wanted direction, its position 16 (i - 1) + 16 A / step + 8, where A sums the run's
// samples' distances from its far end, read by a second walk over them.
std::vector<int> ModelEdges(const std::vector<u8> &s, bool falling, int ratio, int minStep, int capacity) {
    std::vector<int> out;
    const int n = static_cast<int>(s.size());
    int i = 0;
    // Only accepted edges use up capacity; a refused run takes no slot.
    while (i < n - 1 && static_cast<int>(out.size()) < capacity) {
        auto moves = [&](int k) { return falling ? s[k] > s[k + 1] : s[k] < s[k + 1]; };
        if (!moves(i)) {
            ++i;
            continue;
        }
        int j = i + 1;
        while (j < n - 1 && moves(j)) ++j;
        const int step = falling ? s[i] - s[j] : s[j] - s[i];
        const int top = falling ? s[i] : s[j];
        // A top of 200 gives 160 / 4 + 5 = 45, so 200 to 155 passes and 200 to 156 does not. The
        // result is at least 10, which also keeps the division by step below from meeting zero.
        const int threshold = top < 64 ? 10 : (top - 40) / 4 + 5;
        if (step >= minStep && step >= threshold && step * 1024 >= top * ratio) {
            int area = 0;
            for (int k = i; k < j; ++k) area += s[k] > s[j] ? s[k] - s[j] : s[j] - s[k];
            // For 200, 125, 50 the area is 150 + 75 = 225 and the step 150, so the position is -16
            // + 24 + 8 = 16.
            out.push_back(16 * (i - 1) + 16 * area / step + 8);
        }
        // Accepted or not, the run is left at its far end, so no part of it is tried again as a
        // shorter run.
        i = j;
    }
    return out;
}

TEST(HanXinEdges, LongRampsMatchAPlainModel) {
    // The fixed seed repeats the same profiles, so a reported iteration can be reproduced.
    std::mt19937 rng(808);
    for (int iter = 0; iter < 4000; ++iter) {
        // Ramps of up to 40 samples either way, flats and noise.
        const std::vector<u8> s = decodertest::RampProfile(rng, 2 + static_cast<int>(rng() % 200), 40, 12, 15);
        const bool falling = rng() % 2 == 0;
        const u16 ratio = static_cast<u16>(rng() % 300);
        const u16 minStep = static_cast<u16>(rng() % 30);
        const u16 capacity = static_cast<u16>(1 + rng() % 64);
        std::vector<EDGE_ITEM> edges(capacity, EDGE_ITEM{-1, 0});
        CSCN_EDGE_SCAN scan{edges.data(), s.data(), static_cast<u16>(s.size()), ratio, minStep, capacity, 0};
        const i32 n = CSCN_ProfileEdges(&scan, falling ? 1 : 0);
        const std::vector<int> expect = ModelEdges(s, falling, ratio, minStep, capacity);
        ASSERT_EQ(n, static_cast<i32>(expect.size())) << "iteration " << iter;
        for (i32 k = 0; k < n; ++k) ASSERT_EQ(edges[k].position, expect[k]) << "iteration " << iter << " edge " << k;
    }
}

}  // namespace
