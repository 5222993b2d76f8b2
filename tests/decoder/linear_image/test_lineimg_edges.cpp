// Edge lists of a scan-line pair: centroid edges, matching the two lines, pairing,
// alternation, trimming, merging, weak runs and the widths and edges handed to the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <random>
#include <vector>

#include "linear/line_edge_input.h"
#include "linear_image/lineimg_edges.h"

namespace {

using namespace vexo;

struct Lists {
    std::vector<i32> risePos, riseStep, fallPos, fallStep;
};

// n bars of equal strength: bar k from 160 k + 16 to 160 k + 80, steps `step`.
Lists Bars(int n, int step) {
    Lists l;
    for (int k = 0; k < n; ++k) {
        l.fallPos.push_back(160 * k + 16);
        l.fallStep.push_back(step);
        l.risePos.push_back(160 * k + 80);
        l.riseStep.push_back(step);
    }
    return l;
}

// The one-walk lists against the single-sign walks: noise, plateaus, drift and bars, short
// lines, full lists (capacities small, and above the list cap) and a missing list.
TEST(LineImgEdges, BothSignsInOneWalkMatchTheSingleWalks) {
    std::mt19937 rng(5);
    int edges = 0;
    for (int round = 0; round < 600; ++round) {
        const int n = round < 6 ? round : 2 + static_cast<int>(rng() % 500);
        std::vector<u8> v(static_cast<size_t>(std::max(n, 1)));
        int level = static_cast<int>(rng() % 256);
        for (int i = 0; i < n; ++i) {
            const u32 r = rng();
            switch (round % 4) {
                case 0: level = static_cast<int>(r % 256); break;
                case 1: level = r % 4 == 0 ? static_cast<int>(rng() % 256) : level; break;
                case 2: level = std::clamp(level + static_cast<int>(r % 9) - 4, 0, 255); break;
                default: level = (i / (2 + static_cast<int>(r % 3))) % 2 != 0 ? 30 : 200; break;
            }
            v[static_cast<size_t>(i)] = static_cast<u8>(level);
        }
        const i32 minStep = 1 + static_cast<i32>(rng() % 40);
        const i32 cap = round % 5 == 0 ? static_cast<i32>(rng() % 6) : (round % 5 == 1 ? 600 : 300);
        std::vector<i32> rp(600), rs(600), fp(600), fs(600), bp(600), bs(600), cp(600), cs(600);
        const u16 nr = LineImg_RisingEdges(v.data(), n, rp.data(), rs.data(), minStep, cap);
        const u16 nf = LineImg_FallingEdges(v.data(), n, fp.data(), fs.data(), minStep, cap);
        u16 br = 9999, bf = 9999;
        const bool noRise = round % 7 == 3;
        LineImg_BothEdges(v.data(), n, minStep, cap, noRise ? nullptr : bp.data(), bs.data(), &br, cp.data(), cs.data(), &bf);
        ASSERT_EQ(br, noRise ? 0 : nr) << round;
        ASSERT_EQ(bf, nf) << round;
        for (int k = 0; k < br; ++k) ASSERT_TRUE(bp[k] == rp[k] && bs[k] == rs[k]) << round << " rise " << k;
        for (int k = 0; k < bf; ++k) ASSERT_TRUE(cp[k] == fp[k] && cs[k] == fs[k]) << round << " fall " << k;
        edges += nr + nf;
    }
    EXPECT_GT(edges, 10000);
}

// A walk that ends at its fallStop-th falling edge gives the whole walk's lists up to there,
// and the whole walk's counts where it holds fewer falling edges.
TEST(LineImgEdges, WalkEndedAtAFallingEdgeGivesTheWholeWalksPrefix) {
    std::mt19937 rng(17);
    int stopped = 0;
    for (int round = 0; round < 600; ++round) {
        const int n = 2 + static_cast<int>(rng() % 1100);
        std::vector<u8> v(static_cast<size_t>(n));
        int level = static_cast<int>(rng() % 256);
        for (int i = 0; i < n; ++i) {
            const u32 r = rng();
            level = round % 2 == 0 ? static_cast<int>(r % 256) : std::clamp(level + static_cast<int>(r % 9) - 4, 0, 255);
            v[static_cast<size_t>(i)] = static_cast<u8>(level);
        }
        const i32 minStep = 1 + static_cast<i32>(rng() % 12);
        const i32 fallStop = 1 + static_cast<i32>(rng() % 200);
        std::vector<i32> rp(400), rs(400), fp(400), fs(400), bp(400), bs(400), cp(400), cs(400);
        u16 nr = 0, nf = 0, br = 0, bf = 0;
        LineImg_BothEdges(v.data(), n, minStep, 400, rp.data(), rs.data(), &nr, fp.data(), fs.data(), &nf);
        LineImg_BothEdges(v.data(), n, minStep, 400, bp.data(), bs.data(), &br, cp.data(), cs.data(), &bf, fallStop);
        if (nf < fallStop) {
            ASSERT_EQ(br, nr) << round;
            ASSERT_EQ(bf, nf) << round;
        } else {
            ++stopped;
            ASSERT_EQ(bf, fallStop) << round;
            // The rising edges before the last falling edge kept, and none after it.
            i32 before = 0;
            while (before < nr && rp[before] < fp[fallStop - 1]) ++before;
            ASSERT_EQ(br, before) << round;
        }
        for (int k = 0; k < br; ++k) ASSERT_TRUE(bp[k] == rp[k] && bs[k] == rs[k]) << round << " rise " << k;
        for (int k = 0; k < bf; ++k) ASSERT_TRUE(cp[k] == fp[k] && cs[k] == fs[k]) << round << " fall " << k;
    }
    EXPECT_GT(stopped, 100);
}

// The agreement test against the matcher's answer and count: random lists of agreeing and
// unrelated edges, of every length around the matcher's limits and its step limit.
TEST(LineImgEdges, AgreementTestAnswersAsTheMatcher) {
    std::mt19937 rng(23);
    int agree = 0, refused = 0, stepLimited = 0;
    for (int round = 0; round < 20000; ++round) {
        const int countA = 3 + static_cast<int>(rng() % 128);
        const int countB = 3 + static_cast<int>(rng() % 128);
        const int spacing = 20 + static_cast<int>(rng() % 200);
        const int jitter = 1 + static_cast<int>(rng() % (round % 3 == 0 ? 8 : 60));
        const int shift = static_cast<int>(rng() % 200) - 100;
        std::vector<i32> a, b;
        i32 x = static_cast<i32>(rng() % 300);
        for (int k = 0; k < countA; ++k) a.push_back(x += spacing + static_cast<i32>(rng() % jitter));
        x = static_cast<i32>(rng() % 300) + shift;
        for (int k = 0; k < countB; ++k) b.push_back(x += spacing + static_cast<i32>(rng() % jitter));
        if (round % 5 == 1) {
            // Line B copies a stretch of line A, its other edges unrelated.
            const int from = static_cast<int>(rng() % static_cast<u32>(countA));
            for (int k = 0; k < countB && from + k < countA; ++k)
                if (k % 7 != 3) b[static_cast<size_t>(k)] = a[static_cast<size_t>(from + k)] + static_cast<i32>(rng() % 9);
            std::sort(b.begin(), b.end());
        } else if (round % 5 == 2) {
            // A few agreeing edges first, then edges never 69 or closer: every step moves one
            // line on, and the search runs near its step limit after the agreeing run.
            const int common = 4 + static_cast<int>(rng() % 4);
            a.clear();
            b.clear();
            const int na = 90 + static_cast<int>(rng() % 37), nb = 90 + static_cast<int>(rng() % 37);
            for (int k = 0; k < na; ++k) a.push_back(k < common ? 100 + 80 * k : 100 + 80 * common + 200 * (k - common));
            for (int k = 0; k < nb; ++k)
                b.push_back(k < common ? 100 + 80 * k : 200 + 80 * common + 200 * (k - common));
        }
        const i32 na = static_cast<i32>(a.size()), nb = static_cast<i32>(b.size());
        std::vector<i32> out(kLineImgMatchCap);
        i32 matched = 0;
        const int answer = LineImg_MatchLines(a.data(), na, b.data(), nb, out.data(), &matched);
        const bool want = answer == 1 && matched >= 4;
        ASSERT_EQ(LineImg_LinesAgree(a.data(), na, b.data(), nb), want) << round;
        agree += want ? 1 : 0;
        refused += answer == 1 && !want ? 1 : 0;
        stepLimited += answer == 0 && na >= 5 && nb >= 5 && na <= kLineImgMatchCap && nb <= kLineImgMatchCap ? 1 : 0;
    }
    EXPECT_GT(agree, 2000);
    EXPECT_GT(refused, 1000);
    EXPECT_GT(stepLimited, 1000);
}

TEST(LineImgEdges, CentroidEdgesOfMonotonicRuns) {
    struct Case {
        std::vector<u8> samples;
        i32 minStep;
        std::vector<i32> rising;  // position, step pairs
        std::vector<i32> falling;
    };
    const Case cases[] = {
        // 16 x (0 x 100 + 1 x 400 + 2 x 1) / 501 + 8 = 20.
        {{10, 20, 40, 41}, 10, {20, 31}, {}},
        {{10, 20, 40, 41}, 32, {}, {}},
        // 16 x (0 x 1 + 1 x 400 + 2 x 100) / 501 + 8 = 27.
        {{41, 40, 20, 10}, 31, {}, {27, 31}},
        // A flat top splits the runs; a run of one step sits halfway between its samples.
        {{0, 100, 100, 0, 0, 50}, 10, {8, 100, 72, 50}, {40, 100}},
        {{7, 7, 7}, 1, {}, {}},
    };
    for (const Case &c : cases) {
        i32 pos[8] = {}, step[8] = {};
        const int n = static_cast<int>(c.samples.size());
        std::vector<i32> got;
        for (int k = LineImg_RisingEdges(c.samples.data(), n, pos, step, c.minStep, 8), i = 0; i < k; ++i) {
            got.push_back(pos[i]);
            got.push_back(step[i]);
        }
        EXPECT_EQ(got, c.rising);
        got.clear();
        for (int k = LineImg_FallingEdges(c.samples.data(), n, pos, step, c.minStep, 8), i = 0; i < k; ++i) {
            got.push_back(pos[i]);
            got.push_back(step[i]);
        }
        EXPECT_EQ(got, c.falling);
    }
    // The capacity bounds the list.
    const u8 saw[] = {0, 90, 0, 90, 0, 90, 0, 90};
    i32 pos[2] = {}, step[2] = {};
    EXPECT_EQ(LineImg_RisingEdges(saw, 8, pos, step, 10, 2), 2);
}

// Long runs far along a line: each kept edge lies at 16 sum(k d_k^2) / sum(d_k^2) + 8 over
// its run's steps d_k from sample k.
TEST(LineImgEdges, CentroidsOfLongRunsFarAlongTheLine) {
    std::mt19937 rng(11);
    int checked = 0;
    for (int round = 0; round < 200; ++round) {
        const int n = 3000 + static_cast<int>(rng() % 2000);
        std::vector<u8> v(static_cast<size_t>(n));
        // Ramps of 2 - 250 samples up and down, steps of 0 - 3 levels (0 ends a run).
        int level = 128, dir = 1, left = 0;
        for (int i = 0; i < n; ++i) {
            if (left-- <= 0) {
                dir = -dir;
                left = 2 + static_cast<int>(rng() % 249);
            }
            level = std::clamp(level + dir * static_cast<int>(rng() % 4), 0, 255);
            v[static_cast<size_t>(i)] = static_cast<u8>(level);
        }
        std::vector<i32> pos(600), step(600);
        const int m = LineImg_RisingEdges(v.data(), n, pos.data(), step.data(), 1, 600);
        // The same runs walked here: a run from i while the next sample rises.
        int k = 0;
        for (int i = 0; i + 1 < n && k < m;) {
            if (v[static_cast<size_t>(i + 1)] <= v[static_cast<size_t>(i)]) {
                ++i;
                continue;
            }
            int64_t weighted = 0, total = 0;
            int j = i;
            for (; j + 1 < n && v[static_cast<size_t>(j + 1)] > v[static_cast<size_t>(j)]; ++j) {
                const int64_t d = v[static_cast<size_t>(j + 1)] - v[static_cast<size_t>(j)];
                weighted += j * d * d;
                total += d * d;
            }
            ASSERT_EQ(pos[static_cast<size_t>(k)], static_cast<i32>(16 * weighted / total) + 8) << round << " edge " << k;
            ASSERT_EQ(step[static_cast<size_t>(k)], v[static_cast<size_t>(j)] - v[static_cast<size_t>(i)]);
            ++k;
            ++checked;
            i = j;
        }
        ASSERT_EQ(k, m) << round;
    }
    EXPECT_GT(checked, 5000);
}

TEST(LineImgEdges, MatchLinesBoundsItsCountsAndItsSearch) {
    auto edges = [](int n, int start, int spacing) {
        std::vector<i32> v;
        for (int k = 0; k < n; ++k) v.push_back(start + k * spacing);
        return v;
    };
    struct Case {
        const char *what;
        std::vector<i32> a, b;
        int answer;
        int matched;
    };
    const Case cases[] = {
        {"4 falling edges", edges(4, 100, 80), edges(4, 100, 80), 0, 0},
        {"5 falling edges", edges(5, 100, 80), edges(5, 104, 80), 1, 5},
        {"126 falling edges", edges(126, 100, 80), edges(126, 110, 80), 1, 126},
        {"127 falling edges", edges(127, 100, 80), edges(127, 100, 80), 0, 0},
        {"spacings that never agree", edges(20, 100, 80), edges(20, 170, 110), 1, 0},
        // Interleaved lines never 69 or closer: every step moves one line on, 238 in all.
        {"a search of more than 200 steps", edges(120, 100, 200), edges(120, 200, 200), 0, 0},
        // An extra edge on line B at the start: the agreeing run is found behind it.
        {"an extra edge on line B", edges(10, 100, 80), [] {
             std::vector<i32> v{20};
             for (int k = 0; k < 10; ++k) v.push_back(100 + 80 * k);
             return v;
         }(), 1, 10},
    };
    for (const Case &c : cases) {
        std::vector<i32> out(kLineImgMatchCap, -1);
        i32 matched = -1;
        EXPECT_EQ(LineImg_MatchLines(c.a.data(), static_cast<i32>(c.a.size()), c.b.data(), static_cast<i32>(c.b.size()),
                                     out.data(), &matched),
                  c.answer)
            << c.what;
        EXPECT_EQ(matched, c.matched) << c.what;
    }
}

TEST(LineImgEdges, IntersectionPairsEdgesWithin32) {
    std::vector<i32> posA{100, 200, 300, 420, 440}, stepA{1, 2, 3, 4, 5};
    std::vector<i32> posB{110, 240, 332, 445}, stepB{6, 7, 8, 9};
    // 200-240 is too far; 300-332 is at the limit; 440 lies nearer 445 than 420 does.
    ASSERT_EQ(LineImg_IntersectEdges(posA.data(), stepA.data(), 5, posB.data(), stepB.data(), 4), 3);
    EXPECT_EQ(std::vector<i32>(posA.begin(), posA.begin() + 3), (std::vector<i32>{100, 300, 440}));
    EXPECT_EQ(std::vector<i32>(stepA.begin(), stepA.begin() + 3), (std::vector<i32>{1, 3, 5}));
    EXPECT_EQ(std::vector<i32>(posB.begin(), posB.begin() + 3), (std::vector<i32>{110, 332, 445}));
    EXPECT_EQ(std::vector<i32>(stepB.begin(), stepB.begin() + 3), (std::vector<i32>{6, 8, 9}));
}

TEST(LineImgEdges, AlternationNeedsEightBarsAndKeepsTheStrongest) {
    Lists seven = Bars(7, 100);
    EXPECT_EQ(LineImg_AlternateEdges(seven.risePos.data(), seven.riseStep.data(), 7, seven.fallPos.data(),
                                     seven.fallStep.data(), 7),
              0);
    Lists l = Bars(8, 100);
    // A rising edge before the first bar, a weaker second rise in bar 2, a second fall in
    // the space before bar 5 that is stronger than bar 5's own.
    l.risePos.insert(l.risePos.begin(), 4);
    l.riseStep.insert(l.riseStep.begin(), 50);
    l.risePos.insert(l.risePos.begin() + 3, 2 * 160 + 60);
    l.riseStep.insert(l.riseStep.begin() + 3, 20);
    l.fallPos.insert(l.fallPos.begin() + 5, 5 * 160 + 8);
    l.fallStep.insert(l.fallStep.begin() + 5, 150);
    const int n = LineImg_AlternateEdges(l.risePos.data(), l.riseStep.data(), static_cast<i32>(l.risePos.size()),
                                         l.fallPos.data(), l.fallStep.data(), static_cast<i32>(l.fallPos.size()));
    ASSERT_EQ(n, 8);
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(l.fallPos[k], k == 5 ? 5 * 160 + 8 : 160 * k + 16) << k;
        EXPECT_EQ(l.risePos[k], 160 * k + 80) << k;
    }
}

TEST(LineImgEdges, TrimWeakEndsThresholds) {
    struct Case {
        const char *what;
        i32 largest;    // step of the strong edges
        i32 endStep;    // step of the first fall and the last rise
        int answer;
        i32 first, last;
    };
    const Case cases[] = {
        {"largest step 16", 16, 16, 0, 0, 0},
        {"largest step 17", 17, 17, 1, 0, 9},
        {"threshold 30 from 124", 124, 31, 1, 0, 9},
        {"threshold 30 above 124", 200, 31, 1, 0, 9},
        {"threshold largest / 4 below 124", 123, 30, 1, 1, 8},
        {"end edges at the threshold", 200, 30, 1, 1, 8},
    };
    for (const Case &c : cases) {
        Lists l = Bars(10, c.largest);
        l.fallStep[0] = c.endStep;
        l.riseStep[9] = c.endStep;
        i32 first = -1, last = -1;
        EXPECT_EQ(LineImg_TrimWeakEnds(l.risePos.data(), l.riseStep.data(), l.fallPos.data(), l.fallStep.data(), 10,
                                       &first, &last),
                  c.answer)
            << c.what;
        if (c.answer == 1) {
            EXPECT_EQ(first, c.first) << c.what;
            EXPECT_EQ(last, c.last) << c.what;
        }
    }
}

TEST(LineImgEdges, MergeWeakElementsJoinsSpuriousSpacesAndDropsSpuriousBars) {
    Lists l = Bars(10, 100);
    // A faint gap inside bar 3 (rise 3 and fall 4 weak): bars 3 and 4 become one.
    l.riseStep[3] = 5;
    l.fallStep[4] = 5;
    // A faint bar 7 (both its edges weak): it goes, its spaces merge.
    l.fallStep[7] = 5;
    l.riseStep[7] = 5;
    const int n = LineImg_MergeWeakElements(l.risePos.data(), l.riseStep.data(), l.fallPos.data(), l.fallStep.data(),
                                            0, 9);
    ASSERT_EQ(n, 8);
    const i32 starts[] = {0, 1, 2, 3, 5, 6, 8, 9};
    const i32 ends[] = {0, 1, 2, 4, 5, 6, 8, 9};
    for (int k = 0; k < n; ++k) {
        EXPECT_EQ(l.fallPos[k], 160 * starts[k] + 16) << k;
        EXPECT_EQ(l.risePos[k], 160 * ends[k] + 80) << k;
    }
}

// An element whose two steps are a sixth of its neighbours' (between an eighth and a fifth):
// narrower than the elements beside it it is one blur has faded and stays; wider than both,
// between two steps each larger than its own two, it is a dip inside one element (a sharpened
// print's wide space sagging between its light rims) and goes; beside a weak step (a blot,
// the symbol's end) it stays.
TEST(LineImgEdges, MergeWeakElementsDropsWideDipsOnAFifth) {
    struct Case {
        bool bar;         // the weak element is bar 7 (else the space after bar 3)
        bool wide;        // wider than both elements beside it
        bool weakBeside;  // one neighbouring step 50, under the element's own two (60)
        int bars;         // bars left
    };
    const Case cases[] = {{true, true, false, 9},  {true, false, false, 10}, {false, true, false, 9},
                          {false, false, false, 10}, {true, true, true, 10},  {false, true, true, 10}};
    for (const Case &c : cases) {
        Lists l = Bars(10, 180);
        if (c.bar) {
            l.fallStep[7] = l.riseStep[7] = 30;  // 60 against (180 + 180): a sixth
            if (c.wide) {
                l.fallPos[7] = 1110;  // spaces 70 and 70 beside a dip of 116
                l.risePos[7] = 1226;
            }
            if (c.weakBeside) {
                l.riseStep[6] = 300;  // 60 against (300 + 50): still a sixth
                l.fallStep[8] = 50;
            }
        } else {
            l.riseStep[3] = l.fallStep[4] = 30;
            l.risePos[3] = c.wide ? 556 : 600;  // bars 60 and 60 beside a gap of 104, or a gap of 40
            l.fallPos[4] = c.wide ? 660 : 640;
            if (c.weakBeside) {
                l.fallStep[3] = 300;
                l.riseStep[4] = 50;
            }
        }
        const int n = LineImg_MergeWeakElements(l.risePos.data(), l.riseStep.data(), l.fallPos.data(),
                                                l.fallStep.data(), 0, 9);
        EXPECT_EQ(n, c.bars) << "bar " << c.bar << " wide " << c.wide << " weak beside " << c.weakBeside;
        if (n != 9) continue;
        if (c.bar) {
            EXPECT_EQ(l.risePos[6], 160 * 6 + 80);  // bar 6 ends where it did, bar 8 is next
            EXPECT_EQ(l.fallPos[7], 160 * 8 + 16);
        } else {
            EXPECT_EQ(l.fallPos[3], 160 * 3 + 16);  // bars 3 and 4 are one
            EXPECT_EQ(l.risePos[3], 160 * 4 + 80);
        }
    }
}

TEST(LineImgEdges, RunsOfMoreThanFiveWeakBarsGo) {
    for (int weak : {5, 6}) {
        Lists l = Bars(12, 100);
        for (int k = 3; k < 3 + weak; ++k) l.fallStep[k] = l.riseStep[k] = 14;  // 28 < 30
        const int n = LineImg_DropWeakRuns(l.risePos.data(), l.riseStep.data(), l.fallPos.data(), l.fallStep.data(), 12);
        EXPECT_EQ(n, weak == 5 ? 12 : 6) << weak;
        if (weak == 6) {
            EXPECT_EQ(l.fallPos[3], 160 * 9 + 16);
        }
    }
    // A weak run at the end stays when short.
    Lists l = Bars(10, 100);
    for (int k = 7; k < 10; ++k) l.fallStep[k] = l.riseStep[k] = 10;
    EXPECT_EQ(LineImg_DropWeakRuns(l.risePos.data(), l.riseStep.data(), l.fallPos.data(), l.fallStep.data(), 10), 10);
}

TEST(LineImgEdges, WidthsAndEdgeInput) {
    u16 edges[600] = {}, widths[600] = {};
    LINEIMG_LINE_RECORD rec{};
    rec.edges = edges;
    rec.widths = widths;
    rec.room = 600;
    // One bar: two edges, one width.
    const i32 s1[] = {16}, e1[] = {48};
    EXPECT_EQ(LineImg_WriteWidths(s1, e1, 1, &rec), 1);
    EXPECT_EQ(rec.widthCount, 1);
    EXPECT_EQ(widths[0], 32);
    EXPECT_EQ(LineImg_WriteEdgeInput(s1, e1, 1), 2);
    EXPECT_EQ(g_lineEdgeInput.edgeCount, 2);
    EXPECT_EQ(g_lineEdgeInput.widthCount, 1);
    EXPECT_EQ(g_lineEdgeInput.edges[0], 16);
    EXPECT_EQ(g_lineEdgeInput.edges[1], 48);
    // Widths bar, space, bar; a bar or space without width is refused.
    const i32 s2[] = {16, 100}, e2[] = {48, 150};
    EXPECT_EQ(LineImg_WriteWidths(s2, e2, 2, &rec), 3);
    EXPECT_EQ(std::vector<u16>(widths, widths + 3), (std::vector<u16>{32, 52, 50}));
    EXPECT_EQ(g_lineEdgeInput.widthCount, 3);
    EXPECT_EQ(g_lineEdgeInput.widths[1], 52);
    const i32 s3[] = {16, 48}, e3[] = {48, 150};
    EXPECT_EQ(LineImg_WriteWidths(s3, e3, 2, &rec), 0);
    EXPECT_EQ(LineImg_WriteEdgeInput(s3, e3, 2), 0);
    const i32 s4[] = {16}, e4[] = {16};
    EXPECT_EQ(LineImg_WriteWidths(s4, e4, 1, &rec), 0);
    // No edge input exceeds 252 edges.
    Lists l = Bars(127, 100);
    EXPECT_EQ(LineImg_WriteEdgeInput(l.fallPos.data(), l.risePos.data(), 126), 252);
    EXPECT_EQ(LineImg_WriteWidths(l.fallPos.data(), l.risePos.data(), 126, &rec), 251);
    EXPECT_EQ(LineImg_WriteEdgeInput(l.fallPos.data(), l.risePos.data(), 127), 0);
    EXPECT_EQ(LineImg_WriteWidths(l.fallPos.data(), l.risePos.data(), 127, &rec), 0);
    // A record with less room than the bars need.
    rec.room = 3;
    EXPECT_EQ(LineImg_WriteWidths(s2, e2, 2, &rec), 0);
}


// The level edges against a plain model: each edge's level from the extremes of the four
// elements of each kind around it, those beyond the line's first or last element left out.
// Random bar lines of 1 to 126 bars, near the line's ends and across it, with noise.
TEST(LineImgEdges, LevelEdgesMatchAPlainModel) {
    const auto model = [](const std::vector<u8> &s, std::vector<i32> &starts, std::vector<i32> &ends) {
        const i32 n = static_cast<i32>(s.size()), m = static_cast<i32>(starts.size()), edges = 2 * m;
        std::vector<i32> e(static_cast<size_t>(edges));
        for (i32 k = 0; k < m; ++k) {
            e[static_cast<size_t>(2 * k)] = starts[static_cast<size_t>(k)];
            e[static_cast<size_t>(2 * k + 1)] = ends[static_cast<size_t>(k)];
        }
        const i32 elements = edges + 1;
        std::vector<i32> at(static_cast<size_t>(elements)), value(static_cast<size_t>(elements));
        for (i32 j = 0; j < elements; ++j) {
            const bool bar = (j & 1) == 1;
            const i32 left = j == 0 ? e[0] : e[static_cast<size_t>(j - 1)];
            const i32 right = j == edges ? e[static_cast<size_t>(edges - 1)] : e[static_cast<size_t>(j)];
            i32 from = j == 0 ? left / 16 - 6 : (left + 15) / 16;
            i32 to = j == edges ? right / 16 + 6 : right / 16;
            from = std::max(from, 0);
            to = std::min(to, n - 1);
            if (from > to) from = to = (left + right) / 32;
            if (from < 0 || from > n - 1) return;
            i32 best = from;
            for (i32 k = from + 1; k <= to; ++k)
                if (bar ? s[static_cast<size_t>(k)] < s[static_cast<size_t>(best)]
                        : s[static_cast<size_t>(k)] > s[static_cast<size_t>(best)])
                    best = k;
            at[static_cast<size_t>(j)] = best;
            value[static_cast<size_t>(j)] = s[static_cast<size_t>(best)];
        }
        for (i32 i = 0; i < edges; ++i) {
            i32 light = 0, dark = 255;
            for (i32 j = std::max(i - 3, 0); j <= std::min(i + 4, elements - 1); ++j) {
                if ((j & 1) == 1) dark = std::min(dark, value[static_cast<size_t>(j)]);
                else light = std::max(light, value[static_cast<size_t>(j)]);
            }
            const i32 level2 = light + dark, a = at[static_cast<size_t>(i)], b = at[static_cast<size_t>(i + 1)];
            const i32 here = 2 * value[static_cast<size_t>(i)], there = 2 * value[static_cast<size_t>(i + 1)];
            const bool falling = (i & 1) == 0;
            if (falling ? !(here > level2 && there < level2) : !(here < level2 && there > level2)) continue;
            i32 bestPos = -1;
            for (i32 k = a; k < b; ++k) {
                const i32 u = 2 * s[static_cast<size_t>(k)] - level2, v = 2 * s[static_cast<size_t>(k + 1)] - level2;
                if (falling ? !(u >= 0 && v < 0) : !(u <= 0 && v > 0)) continue;
                const i32 pos = 16 * k + 16 * u / (u - v);
                if (bestPos < 0 || std::abs(pos - e[static_cast<size_t>(i)]) < std::abs(bestPos - e[static_cast<size_t>(i)]))
                    bestPos = pos;
            }
            if (bestPos >= 0) e[static_cast<size_t>(i)] = bestPos;
        }
        for (i32 k = 0; k < m; ++k) {
            starts[static_cast<size_t>(k)] = e[static_cast<size_t>(2 * k)];
            ends[static_cast<size_t>(k)] = e[static_cast<size_t>(2 * k + 1)];
        }
    };
    std::mt19937 rng(31);
    for (int round = 0; round < 3000; ++round) {
        const i32 m = round < 8 ? std::array<i32, 8>{1, 2, 3, 4, 5, 125, 126, 9}[round] : 1 + static_cast<i32>(rng() % 126);
        std::vector<i32> widths(static_cast<size_t>(2 * m - 1));
        for (i32 &w : widths) w = 1 + static_cast<i32>(rng() % 9);
        const i32 lead = static_cast<i32>(rng() % 12);
        i32 total = lead + 2;
        for (i32 w : widths) total += w;
        std::vector<u8> s(static_cast<size_t>(total + static_cast<i32>(rng() % 12)));
        const i32 light = 120 + static_cast<i32>(rng() % 136), dark = static_cast<i32>(rng() % 120);
        const i32 noise = 1 + static_cast<i32>(rng() % 40);
        for (u8 &v : s) v = static_cast<u8>(std::clamp(light - static_cast<i32>(rng() % noise), 0, 255));
        std::vector<i32> starts(static_cast<size_t>(m)), ends(static_cast<size_t>(m));
        i32 x = lead;
        for (i32 k = 0; k < m; ++k) {
            const i32 w = widths[static_cast<size_t>(2 * k)];
            for (i32 t = x; t < x + w; ++t) s[static_cast<size_t>(t)] = static_cast<u8>(dark + static_cast<i32>(rng() % noise));
            // The first estimates a few sixteenths off the bar's ends.
            starts[static_cast<size_t>(k)] = std::max(16 * x + static_cast<i32>(rng() % 24) - 12, 0);
            ends[static_cast<size_t>(k)] = 16 * (x + w) + static_cast<i32>(rng() % 24) - 12;
            x += w + (k + 1 < m ? widths[static_cast<size_t>(2 * k + 1)] : 0);
        }
        std::vector<i32> wantStarts = starts, wantEnds = ends;
        model(s, wantStarts, wantEnds);
        LineImg_LevelEdges(s.data(), static_cast<i32>(s.size()), starts.data(), ends.data(), m);
        ASSERT_EQ(starts, wantStarts) << "round " << round;
        ASSERT_EQ(ends, wantEnds) << "round " << round;
    }
}

}  // namespace
