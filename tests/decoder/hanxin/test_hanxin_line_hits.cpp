// Han Xin line stage: run patterns on synthetic edge lists (forms, widths, polarity, rows and
// columns), edge merging, the hit ring's laps and the polarity mode.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "hanxin/cscn_line_hits.h"

namespace {

using namespace vexo;

// Edges at the boundaries of runs of the given widths (pixels) from `start`, the first edge
// falling when dark comes first; steps of 100.
std::vector<EDGE_ITEM> RunEdges(int start, std::initializer_list<int> runs, bool darkFirst) {
    std::vector<EDGE_ITEM> e;
    int x = start;
    bool falling = darkFirst;
    e.push_back({static_cast<i16>(16 * x), static_cast<u16>((falling ? 0x8000 : 0) | 100)});
    for (int w : runs) {
        x += w;
        falling = !falling;
        e.push_back({static_cast<i16>(16 * x), static_cast<u16>((falling ? 0x8000 : 0) | 100)});
    }
    return e;
}

struct MatchCase {
    const char *name;
    std::vector<EDGE_ITEM> edges;
    int isRow;
    int hits;
    int x, y, width, form, polarity;
};

TEST(HanXinLineHits, RunMatcherTable) {
    const MatchCase cases[] = {
        {"1:1:1:1:3 at 4 px", RunEdges(100, {4, 4, 4, 4, 12}, true), 1, 1, 122, 40, 28, 1, 1},
        {"3:1:1:1:1 at 4 px", RunEdges(100, {12, 4, 4, 4, 4}, true), 1, 1, 106, 40, 28, 2, 1},
        {"QR 1:1:3:1:1", RunEdges(100, {4, 4, 12, 4, 4}, true), 1, 0, 0, 0, 0, 0, 0},
        {"12 px modules", RunEdges(20, {12, 12, 12, 12, 36}, true), 1, 1, 86, 40, 84, 1, 1},
        {"light modules", RunEdges(100, {4, 4, 4, 4, 12}, false), 1, 1, 122, 40, 28, 1, 2},
        {"on a column", RunEdges(50, {12, 4, 4, 4, 4}, true), 0, 1, 40, 56, 28, 2, 1},
        // Pair widths 8 against 4 + w: a hit for 11.2 < 4 + w < 20.8.
        {"wide pair 11 of 8", RunEdges(100, {4, 4, 4, 4, 7}, true), 1, 0, 0, 0, 0, 0, 0},
        {"wide pair 12 of 8", RunEdges(100, {4, 4, 4, 4, 8}, true), 1, 1, 120, 40, 24, 1, 1},
        {"wide pair 20 of 8", RunEdges(100, {4, 4, 4, 4, 16}, true), 1, 1, 124, 40, 32, 1, 1},
        {"wide pair 21 of 8", RunEdges(100, {4, 4, 4, 4, 17}, true), 1, 0, 0, 0, 0, 0, 0},
    };
    for (const MatchCase &c : cases) {
        CSCN_HIT_RING ring{};
        CSCN_ResetHitRing(&ring);
        EXPECT_EQ(CSCN_MatchRuns(c.edges.data(), static_cast<i32>(c.edges.size()), 40, c.isRow, &ring), c.hits)
            << c.name;
        if (c.hits == 0) {
            EXPECT_EQ(CSCN_RingEmpty(&ring), 1) << c.name;
            continue;
        }
        CSCN_LINE_HIT h{};
        ASSERT_EQ(CSCN_RingPop(&ring, &h), 1);
        EXPECT_EQ((std::vector<int>{h.x, h.y, h.width, h.form, h.polarity}),
                  (std::vector<int>{c.x, c.y, c.width, c.form, c.polarity}))
            << c.name;
        EXPECT_EQ(h.reach, 40 + h.width + (h.width >> 1));
    }
}

// The matcher as plainly written: every window's four pair widths from its six positions,
// both forms tested in full.
std::vector<CSCN_LINE_HIT> PlainMatch(const std::vector<EDGE_ITEM> &e, int lineIndex, int isRow) {
    auto twice = [](int wide, int w) { return 14 * w < 10 * wide && 10 * wide < 26 * w; };
    std::vector<CSCN_LINE_HIT> hits;
    for (size_t i = 5; i < e.size() && hits.size() < static_cast<size_t>(kCscnHitRingSize); ++i) {
        const int p[6] = {e[i - 5].position, e[i - 4].position, e[i - 3].position,
                          e[i - 2].position, e[i - 1].position, e[i].position};
        const int a = p[2] - p[0], b = p[3] - p[1], c = p[4] - p[2], d = p[5] - p[3];
        int form = 0;
        if (twice(d, a) && twice(d, b) && twice(d, c)) form = 1;
        else if (twice(a, b) && twice(a, c) && twice(a, d)) form = 2;
        if (form == 0) continue;
        CSCN_LINE_HIT h{};
        const int along = form == 1 ? (p[4] + p[5]) >> 5 : (p[0] + p[1]) >> 5;
        h.x = static_cast<i16>(isRow != 0 ? along : lineIndex);
        h.y = static_cast<i16>(isRow != 0 ? lineIndex : along);
        h.width = static_cast<i16>((p[5] - p[0]) >> 4);
        h.reach = lineIndex + h.width + (h.width >> 1);
        h.form = static_cast<u8>(form);
        h.polarity = (e[i - 3].flags & 0x8000) != 0 ? 1 : 2;
        hits.push_back(h);
    }
    return hits;
}

// Random lines with many near-patterns (module widths 1 - 6 px, runs of one or three modules,
// jitter), some positions going back or wrapping: the sliding matcher gives the plain one's
// hits in order.
TEST(HanXinLineHits, RunMatcherMatchesThePlainWindowTest) {
    std::mt19937 rng(4711);
    int total = 0, forms[3] = {0, 0, 0};
    for (int line = 0; line < 3000; ++line) {
        const int count = 6 + static_cast<int>(rng() % 120);
        const int module = 16 + static_cast<int>(rng() % 80);
        int x = static_cast<int>(rng() % 65536) - 32768;
        bool falling = (rng() & 1) != 0;
        std::vector<EDGE_ITEM> e;
        for (int k = 0; k < count; ++k) {
            e.push_back({static_cast<i16>(x), static_cast<u16>((falling ? 0x8000 : 0) | (rng() & 0xFF))});
            falling = (rng() % 16 != 0) ? !falling : falling;
            const int runs = rng() % 4 == 0 ? 3 : 1;
            int step = runs * module + static_cast<int>(rng() % 25) - 12;
            if (rng() % 50 == 0) step = -static_cast<int>(rng() % 200);
            x += step;
        }
        const int isRow = static_cast<int>(line & 1);
        const int lineIndex = static_cast<int>(rng() % 2000);
        const std::vector<CSCN_LINE_HIT> want = PlainMatch(e, lineIndex, isRow);
        CSCN_HIT_RING ring{};
        CSCN_ResetHitRing(&ring);
        ASSERT_EQ(CSCN_MatchRuns(e.data(), count, lineIndex, isRow, &ring), static_cast<i32>(want.size())) << line;
        for (const CSCN_LINE_HIT &w : want) {
            CSCN_LINE_HIT h{};
            ASSERT_EQ(CSCN_RingPop(&ring, &h), 1);
            ASSERT_EQ((std::vector<int>{h.x, h.y, h.width, h.reach, h.form, h.polarity}),
                      (std::vector<int>{w.x, w.y, w.width, w.reach, w.form, w.polarity}))
                << line;
            ++forms[w.form];
        }
        total += static_cast<int>(want.size());
    }
    // Both forms occur often enough to hold the test to something.
    EXPECT_GT(forms[1], 500);
    EXPECT_GT(forms[2], 500);
    EXPECT_GT(total, 1000);
}

TEST(HanXinLineHits, MergeKeepsTheStrongestOfARun) {
    std::vector<EDGE_ITEM> e = {{16, 0x8000 | 20}, {32, 0x8000 | 50}, {48, 0x8000 | 50}, {64, 30},
                                {80, 10},          {96, 0x8000 | 5},  {112, 40},         {128, 0x8000 | 9},
                                {144, 12}};
    std::vector<EDGE_ITEM> out(e.size());
    ASSERT_EQ(CSCN_MergeEdges(e.data(), static_cast<i32>(e.size()), out.data()), 6);
    // Equal steps: the later edge replaces the kept one.
    EXPECT_EQ(out[0].position, 48);
    EXPECT_EQ(out[1].position, 64);
    EXPECT_EQ(out[2].position, 96);
    EXPECT_EQ(out[5].position, 144);
    // Fewer than six after merging: nothing.
    e.resize(7);
    EXPECT_EQ(CSCN_MergeEdges(e.data(), 7, out.data()), 0);
    // A line of more than 512 edges is cut to its first 512.
    std::vector<EDGE_ITEM> many(600);
    for (int i = 0; i < 600; ++i) many[i] = {static_cast<i16>(16 * i), static_cast<u16>((i % 2 ? 0x8000 : 0) | 50)};
    std::vector<EDGE_ITEM> merged(kCscnLineEdges);
    EXPECT_EQ(CSCN_MergeEdges(many.data(), 600, merged.data()), kCscnLineEdges);
}

// Random lists with long runs of one direction and equal steps: the merge keeps what a plain
// walk over the kept list keeps (the strongest of a run, the later on equal steps).
TEST(HanXinLineHits, MergeMatchesAPlainWalk) {
    std::mt19937 rng(2024);
    for (int line = 0; line < 3000; ++line) {
        const int count = 1 + static_cast<int>(rng() % 600);
        std::vector<EDGE_ITEM> e(count);
        bool falling = (rng() & 1) != 0;
        for (int k = 0; k < count; ++k) {
            if (rng() % 3 == 0) falling = !falling;
            const u16 step = static_cast<u16>(rng() % 4 == 0 ? 40 : rng() % 256);
            e[k] = {static_cast<i16>(rng()), static_cast<u16>((falling ? 0x8000 : 0) | (rng() & 0x7F00) | step)};
        }
        std::vector<EDGE_ITEM> want;
        for (int k = 0; k < count && k < kCscnLineEdges; ++k) {
            const bool f = (e[k].flags & 0x8000) != 0;
            if (want.empty() || f != ((want.back().flags & 0x8000) != 0)) want.push_back(e[k]);
            else if ((e[k].flags & 0xFF) >= (want.back().flags & 0xFF)) want.back() = e[k];
        }
        std::vector<EDGE_ITEM> got(kCscnLineEdges);
        const i32 n = CSCN_MergeEdges(e.data(), count, got.data());
        ASSERT_EQ(n, want.size() < 6 ? 0 : static_cast<i32>(want.size())) << line;
        for (i32 k = 0; k < n; ++k) {
            ASSERT_EQ(got[k].position, want[k].position) << line << " " << k;
            ASSERT_EQ(got[k].flags, want[k].flags) << line << " " << k;
        }
    }
}

TEST(HanXinLineHits, RingLapsAndAFullRingStopsTheMatcher) {
    CSCN_HIT_RING ring{};
    CSCN_ResetHitRing(&ring);
    // Many patterns on one line: 400 hits fill the ring, the rest are not written.
    std::vector<EDGE_ITEM> line;
    for (int p = 0; p < 450; ++p) {
        const int base = 40 * p;
        for (int k : {0, 4, 8, 12, 16, 28}) line.push_back({static_cast<i16>(base + k), static_cast<u16>(((k / 4) % 2 == 0 ? 0x8000 : 0) | 90)});
    }
    // Positions in 1/16 pixel: one pattern every 40/16 pixel is only a count test.
    const i32 written = CSCN_MatchRuns(line.data(), static_cast<i32>(line.size()), 7, 1, &ring);
    EXPECT_EQ(written, kCscnHitRingSize);
    CSCN_LINE_HIT h{};
    EXPECT_EQ(CSCN_RingPush(&ring, &h), 0);
    int drained = 0;
    while (CSCN_RingPop(&ring, &h) == 1) ++drained;
    EXPECT_EQ(drained, kCscnHitRingSize);
    EXPECT_EQ(CSCN_RingEmpty(&ring), 1);
    // After a full lap the ring works as new.
    h.x = 5;
    EXPECT_EQ(CSCN_RingPush(&ring, &h), 1);
    EXPECT_EQ(CSCN_RingEmpty(&ring), 0);
    CSCN_LINE_HIT g{};
    EXPECT_EQ(CSCN_RingPop(&ring, &g), 1);
    EXPECT_EQ(g.x, 5);
}

TEST(HanXinLineHits, PolarityModeAndGates) {
    struct Case {
        u32 word;
        i32 previous, mode;
        u8 normal, inverse;
    };
    const Case cases[] = {{0x20, 1, 0, 1, 0}, {0x40, 0, 1, 0, 1}, {0x60, 0, 2, 1, 1}, {0x400000, 1, 1, 0, 1},
                          {0, 0, 0, 1, 0},    {0, 2, 2, 1, 1},    {0, 7, 7, 0, 0}};
    for (const Case &c : cases) {
        const i32 mode = CSCN_PolarityMode(c.word, c.previous);
        EXPECT_EQ(mode, c.mode) << c.word;
        u8 n = 9, i = 9;
        CSCN_PolarityGates(mode, &n, &i);
        EXPECT_EQ(n * 10 + i, c.normal * 10 + c.inverse) << c.word;
    }
}

}  // namespace
