// The linear module's routines that the decode sequence does not call: driver steps, region
// steps, same-id joins, the orientation and byte tests, and the line helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "linear/line_edge_input.h"
#include "linear_image/lineimg_edges.h"
#include "linear_image/lineimg_profile.h"
#include "linear_image/lineimg_regions.h"
#include "linear_image/lineimg_spare.h"
#include "lineimg_test_util.h"

namespace {

using namespace vexo;
using namespace lineimgtest;

// Appends one result at index count and raises the count, without checking the run's limit, so the
// run must have been cleared first. The text is copied without a terminator; its end is known from
// length alone.
void Store(LINEIMG_RUN *run, const std::string &text, i32 id, const REGION_QUAD &quad, u8 orientation = 1) {
    const i32 r = run->count++;
    std::memcpy(run->text[r], text.data(), text.size());
    run->length[r] = static_cast<i32>(text.size());
    run->id[r] = id;
    run->aim[r][0] = 'C';
    run->aim[r][1] = '0';
    run->quad[r] = quad;
    run->orientation[r] = orientation;
    run->auxDirection[r] = 1;
}

TEST(LineImgSpare, DriverSteps) {
    ResetAll();
    g_lineImgOutput.partCount = 2;
    g_lineImgOutput.ids[1] = 26;
    g_lineImgOutput.aimChars[0] = ']';
    g_lineImgOutput.length = 5;
    // The reset has to clear entries beyond the first as well, which is why ids[1] was set above.
    // The text length is set too, to show that the part list and the text are reset separately.
    LineImg_ResetPartList();
    EXPECT_EQ(g_lineImgOutput.partCount, 0);
    EXPECT_EQ(g_lineImgOutput.ids[1], 0);
    EXPECT_EQ(g_lineImgOutput.aimChars[0], 0);
    EXPECT_EQ(g_lineImgOutput.length, 5) << "the text stays";

    // The first two members are the state before the call; moved is the expected answer and
    // nextAfter the expected nextRegion.
    struct Step {
        int regions, next;
        int moved, nextAfter;
    };
    // With three regions nextRegion goes from 2 to 3, so it may reach the count; from there the
    // answer is 0 and it stays put, as it does at 0 when there are no regions.
    for (const Step &s : {Step{3, 1, 1, 2}, Step{3, 2, 1, 3}, Step{3, 3, 0, 3}, Step{0, 0, 0, 0}}) {
        g_lineImgRegions.count = s.regions;
        g_lineImgState.nextRegion = s.next;
        EXPECT_EQ(LineImg_NextRegion(), s.moved) << s.regions << " " << s.next;
        EXPECT_EQ(g_lineImgState.nextRegion, s.nextAfter);
    }

    // A run without room decodes nothing and takes no arena block.
    LINEIMG_RUN run;
    // The local run has no initialiser, so it is cleared before count and limit are set.
    LineImg_ClearRun(&run);
    run.count = 2;
    // Count equal to limit already means there is no room.
    run.limit = 2;
    g_lineImgRegions.count = 1;
    g_lineImgState.nextRegion = 1;
    EXPECT_EQ(LineImg_DecodeRegionWhileRoom(&run), 0);
    EXPECT_EQ(LineImg_DecodeRegionWhileRoom(nullptr), 0);
}

// Regions from the installed region source: found only when there is at least one.
int g_sourceCount = 0;
// Stands in as the region source. The hook passes nothing but the table, so the number of regions
// comes in through g_sourceCount, which must be set before the call. Three regions span x 0-5,
// 10-15 and 20-25, all inside the 200 x 100 image.
void Source(LINEIMG_REGIONS *t) {
    t->count = g_sourceCount;
    for (int k = 0; k < g_sourceCount; ++k) t->quads[k] = Box(10 * k, 0, 10 * k + 5, 40);
}

TEST(LineImgSpare, FoundRegionsAnswersWhetherAnyWasFound) {
    ResetAll();
    std::vector<uint8_t> pixels(200 * 100, 200);
    InstallImage(pixels, 200, 100);
    g_lineImgRegionSource = Source;
    for (int n : {0, 1, 3}) {
        g_sourceCount = n;
        EXPECT_EQ(LineImg_FoundRegions(), n > 0 ? 1 : 0) << n;
        // The count is compared as well as the answer, so a search that finds nothing must leave 0
        // here and not the number of an earlier round.
        EXPECT_EQ(g_lineImgRegions.count, n);
    }
    // The hook is a global that outlives this test; left set, it would feed these boxes to later
    // tests.
    g_lineImgRegionSource = nullptr;
}

TEST(LineImgSpare, RegionSteps) {
    const REGION_QUAD box = Box(0, 40, 300, 60);
    REGION_QUAD region = Box(10, 10, 200, 100), second{};
    // This call comes first because a cut changes the region in place: the next call needs the
    // whole one, rows 10 to 100.
    EXPECT_EQ(LineImg_CutRegionIfAsked(&region, &box, &second, 0), 1);
    EXPECT_EQ(region.c[2].y, 100) << "not asked: whole";
    // Box covers rows 40 to 60 across the region. The region keeps the part above it, 10 to 40,
    // and second receives the part below, 60 to 100, so the answer is 2 regions.
    EXPECT_EQ(LineImg_CutRegionIfAsked(&region, &box, &second, 1), 2);
    EXPECT_EQ(region.c[2].y, 40);
    EXPECT_EQ(second.c[0].y, 60);

    struct Centre {
        REGION_QUAD quad;
        GEO_POINT centre;
    };
    // Each coordinate is the sum of the four corners divided by 4. The first quad gives 16 / 4 = 4
    // and 8 / 4 = 2, the second drops the fraction of 6 / 4, and the third gives -8 / 4 = -2 on
    // both axes.
    const Centre cases[] = {{Box(0, 0, 8, 4), {4, 2}},
                            {Quad(1, 1, 2, 1, 1, 2, 2, 2), {1, 1}},  // 6 >> 2
                            {Quad(-3, -3, -1, -3, -3, -1, -1, -1), {-2, -2}}};
    for (const Centre &c : cases) {
        // The start value matches no expected centre, so a centre that was not written fails the
        // test.
        GEO_POINT p{99, 99};
        LineImg_QuadCentre(&c.quad, &p);
        EXPECT_EQ(p.x, c.centre.x);
        EXPECT_EQ(p.y, c.centre.y);
    }
}

// The same-id joins run their twins only for two results of one id.
TEST(LineImgSpare, SameIdJoins) {
    const REGION_QUAD upper = Box(100, 100, 600, 150), lower = Box(100, 300, 600, 350);
    // Members two and fallback are the expected answers of LineImg_JoinTwoSameId and
    // LineImg_JoinFallbackSameId under the same options.
    struct Case {
        const char *what;
        u32 options;
        i32 idA, idB;
        int two, fallback;
        std::string text;
    };
    // The options decide which join may act: with kOptionPairAll it is the join of two, without it
    // the fallback. Differing ids stop both.
    const Case cases[] = {
        {"same id, all pairing", kOptionPairSymbols | kOptionPairAll, kSymCode128, kSymCode128, 1, 0, "UPLOW"},
        {"other ids, all pairing", kOptionPairSymbols | kOptionPairAll, kSymCode128, kSymCode39, 0, 0, ""},
        {"same id, pairing fallback", kOptionPairSymbols, kSymCode39, kSymCode39, 0, 1, "UPLOW"},
        {"other ids, pairing fallback", kOptionPairSymbols, kSymCode39, kSymCode128, 0, 0, ""},
    };
    for (const Case &c : cases) {
        for (int fallback : {0, 1}) {
            // Both joins run from a fresh state, since a join that succeeds leaves its text in the
            // global output.
            ResetAll();
            g_params.optionWord = c.options;
            LineImg_LoadOptions();
            g_lineImgOutput.length = 0;
            LINEIMG_RUN run;
            LineImg_ClearRun(&run);
            // The lower symbol is stored first on purpose: UPLOW can then come only from the
            // positions of the quads, not from the order of storing.
            Store(&run, "LOW", c.idA, lower);
            Store(&run, "UP", c.idB, upper);
            const int answer = fallback != 0 ? LineImg_JoinFallbackSameId(&run) : LineImg_JoinTwoSameId(&run);
            EXPECT_EQ(answer, fallback != 0 ? c.fallback : c.two) << c.what << (fallback ? ", fallback" : ", two");
            if (answer == 1) {
                // The join is called directly and not through a decode, so the test sets the
                // decoded flag itself before reading the output text.
                g_lineImgOutput.decoded = 1;
                EXPECT_EQ(OutputText(), c.text) << c.what;
            }
        }
    }
}

TEST(LineImgSpare, OrientationOfTwoAndByteComparison) {
    LINEIMG_RUN run;
    LineImg_ClearRun(&run);
    Store(&run, "A", kSymCode128, Box(100, 100, 600, 150));
    EXPECT_EQ(LineImg_SameOrientationOfTwo(&run), 0) << "one result";
    Store(&run, "B", kSymCode128, Box(100, 300, 600, 350));
    EXPECT_EQ(LineImg_SameOrientationOfTwo(&run), 1);
    // Store gave both results orientation 1; changing one of them is enough to turn the answer to
    // 0.
    run.orientation[1] = 2;
    EXPECT_EQ(LineImg_SameOrientationOfTwo(&run), 0);
    EXPECT_EQ(LineImg_SameOrientationOfTwo(nullptr), 0);

    // The arrays differ in their third byte alone, so they count as the same over a length of 2
    // and as different over 3.
    const u8 a[] = {'1', '2', '3'}, b[] = {'1', '2', '4'};
    struct Bytes {
        const u8 *x;
        i32 nx;
        const u8 *y;
        i32 ny;
        int same;
    };
    // Unequal lengths are never the same. Two empty spans are, provided both pointers are set: a
    // null pointer gives 0 even at length 0, and so does a negative length, even with equal
    // lengths on both sides.
    for (const Bytes &t : {Bytes{a, 3, a, 3, 1}, Bytes{a, 3, b, 3, 0}, Bytes{a, 2, b, 2, 1}, Bytes{a, 3, b, 2, 0},
                           Bytes{a, 0, b, 0, 1}, Bytes{nullptr, 0, b, 0, 0}, Bytes{a, -1, b, -1, 0}}) {
        EXPECT_EQ(LineImg_SameBytes(t.x, t.nx, t.y, t.ny), t.same) << t.nx << " " << t.ny;
    }
}

TEST(LineImgSpare, LineHelpers) {
    u16 edges[8], widths[8];
    // The record points at the local arrays, so the widths written through it can be read back
    // from widths below.
    LINEIMG_LINE_RECORD record{edges, 0, widths, 0, 8, nullptr, 0, 0, 0, 0, 0};
    struct Case {
        std::vector<u16> list;
        i32 widths;
    };
    // An accepted list has an even number of strictly rising positions, at least two, and gives
    // one width fewer than it has edges. An equal neighbour (48, 48), a falling one (48, 40), an
    // odd count, a single edge and an empty list all give 0.
    const Case cases[] = {
        {{16, 48, 80, 160}, 3}, {{16, 48}, 1}, {{16, 48, 48, 160}, 0}, {{16, 48, 40, 160}, 0},
        {{16, 48, 80}, 0},      {{16}, 0},     {{}, 0},
    };
    for (const Case &c : cases) {
        const i32 n = LineImg_WriteWidths16(c.list.data(), static_cast<i32>(c.list.size()), &record);
        EXPECT_EQ(n, c.widths) << c.list.size();
        // Only the first list gets here: 48 - 16 = 32, 80 - 48 = 32 and 160 - 80 = 80.
        if (n == 3) {
            EXPECT_EQ(widths[0], 32);
            EXPECT_EQ(widths[1], 32);
            EXPECT_EQ(widths[2], 80);
            // The routine also leaves the number of widths in the global line input, not just in
            // the record.
            EXPECT_EQ(g_lineEdgeInput.widthCount, 3);
        }
    }

    u8 line[] = {0, 100, 0, 200, 200, 8};
    // Smoothing is in place but has to use the unsmoothed left neighbour: the third value is (100
    // + 0 + 200) / 4 = 75, where the already smoothed 50 would give 62. The two end values have
    // one neighbour each and stay as they are.
    LineImg_Smooth121(line, 6);
    const u8 smoothed[] = {0, 50, 75, 150, 152, 8};  // (0+200+0)/4, (100+0+200)/4, ...
    EXPECT_EQ(std::memcmp(line, smoothed, 6), 0);
    u8 two[] = {9, 1};
    // Two values have no inner one, so nothing changes.
    LineImg_Smooth121(two, 2);
    EXPECT_EQ(two[0], 9);
    EXPECT_EQ(two[1], 1);

    u8 dst[4] = {7, 7, 7, 7};
    const u8 src[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(LineImg_CopyBytes(dst, 4, src, 3), 3);
    EXPECT_EQ(dst[2], 3);
    EXPECT_EQ(dst[3], 7);
    // A copy that does not fit is refused whole, not cut to the capacity.
    EXPECT_EQ(LineImg_CopyBytes(dst, 4, src, 5), 0) << "beyond the capacity";
    EXPECT_EQ(dst[3], 7);
    EXPECT_EQ(LineImg_CopyBytes(dst, 4, nullptr, 1), 0);
}

// The older area finder on a drawn composite: a linear symbol (bars every 6 px on rows
// 200-259) under a component of finer bars (every 4 px on rows 120-199) on light paper. The
// walk up from the symbol's first side stops on the first line above the component.
TEST(LineImgSpare, OlderAreaFinderStopsBeyondTheComponent) {
    ResetAll();
    const int w = 300, h = 300;
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h, 220);
    // Fills with the right and bottom bounds excluded, so the component's bars end on row 199 and
    // the symbol's begin on row 200 with no light row between them.
    auto fill = [&](int x0, int y0, int x1, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) pixels[static_cast<size_t>(y) * w + x] = 30;
    };
    for (int x = 52; x < 248; x += 6) fill(x, 200, x + 3, 260);
    for (int x = 52; x < 248; x += 4) fill(x, 120, x + 2, 200);
    InstallImage(pixels, w, h);
    const REGION_QUAD q = Box(50, 200, 250, 260);
    REGION_QUAD area{};
    ASSERT_EQ(LineImg_FindComponentAreaOlder(&q, &area), 1);
    // The area's bottom is the symbol's own top side at 200. Its top at 116 lies 4 rows above the
    // component's first row, 120, on light paper.
    const REGION_QUAD expected = Quad(50, 116, 250, 116, 50, 200, 250, 200);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(area.c[k].x, expected.c[k].x) << "corner " << k;
        EXPECT_EQ(area.c[k].y, expected.c[k].y) << "corner " << k;
    }
    EXPECT_EQ(LineImg_FindComponentAreaOlder(nullptr, &area), 0);
}

// The second stretch pass on three kept lines: the middle one, one shifted by 100 whose
// stretches overlap, and one at half the scale. Merged per line, carried into the middle
// line's positions and intersected: [0, 600], [700, 800] and [1100, 1600].
TEST(LineImgSpare, SecondStretchPassAndItsAverage) {
    static LINEIMG_ACCUMULATOR acc;
    // The accumulator is static and keeps its content between runs of the test, so it is emptied
    // here.
    acc = LINEIMG_ACCUMULATOR{};
    // The kept lines are entries 9, 10 and 11, which makes 10 the middle one.
    acc.first = 9;
    acc.lineCount = 3;
    // Stores the stretches in the order given, neither sorted nor merged; ordering them is left to
    // the routine under test.
    auto set = [](LINEIMG_ACC_LINE &l, i32 mapStart, i32 mapEnd, std::vector<std::pair<int, int>> st) {
        l.mapStart = mapStart;
        l.mapEnd = mapEnd;
        l.intervals = static_cast<u8>(st.size());
        for (size_t k = 0; k < st.size(); ++k) {
            l.stretches[k][0] = static_cast<u16>(st[k].first);
            l.stretches[k][1] = static_cast<u16>(st[k].second);
        }
    };
    set(acc.lines[9], 100, 1700, {{1200, 1700}, {100, 600}, {550, 900}});
    set(acc.lines[10], 0, 1600, {{0, 1600}});
    set(acc.lines[11], 0, 800, {{0, 300}, {350, 800}});
    u16 common[kAccStretchCap][2] = {};
    ASSERT_EQ(LineImg_RecountStretches(&acc, common), 3);
    const u16 expected[3][2] = {{0, 600}, {700, 800}, {1100, 1600}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(common[k][0], expected[k][0]) << k;
        EXPECT_EQ(common[k][1], expected[k][1]) << k;
    }
    EXPECT_EQ(acc.lines[9].intervals, 2) << "two of its stretches overlap";
    // The merged list is written back sorted and in the line's own positions: its first stretch
    // ends at 900, not at the middle line's 800.
    EXPECT_EQ(acc.lines[9].stretches[0][1], 900);

    // Entry u lies at middle position 100 u: entries 9 and 10 fall between the stretches.
    constexpr int kLength = 16;
    static u16 profiles[3][kLength];
    for (int k = 0; k < 3; ++k) {
        // The lines hold 90, 100 and 110 throughout, so every averaged entry must be 100.
        for (int u = 0; u < kLength; ++u) profiles[k][u] = static_cast<u16>(90 + 10 * k);
        acc.lines[9 + k].profile = profiles[k];
    }
    profiles[1][9] = 1000;  // outside the stretches: neither averaged nor the maximum
    u16 out[kLength];
    u8 counts[kLength];
    i32 max = 0, min = 0;
    ASSERT_EQ(LineImg_AverageWithinStretches(&acc, 9, 12, 1, kLength, common, 3, out, counts, &max, &min), 1);
    // The ends of a stretch belong to it: entries 8 and 11, at positions 800 and 1100, still get
    // an average.
    for (int u = 0; u < kLength; ++u) EXPECT_EQ(out[u], u == 9 || u == 10 ? kAccNoValue : 100) << u;
    EXPECT_EQ(max, 100);
    EXPECT_EQ(min, 100);

    // A line whose stretches miss the others' leaves nothing common.
    set(acc.lines[11], 0, 800, {{410, 540}});  // middle 820-1080, between line 9's
    EXPECT_EQ(LineImg_RecountStretches(&acc, common), 0);
    EXPECT_EQ(LineImg_RecountStretches(nullptr, common), 0);
}

// The guarded forms refuse their case without touching the lists; what they accept they
// answer as the plain routines do on the same lists.
TEST(LineImgSpare, GuardedEdgeFormsRefuseBeforeReading) {
    struct Lists {
        std::vector<i32> pa, sa, pb, sb;
    };
    const auto Make = [](int na, int nb) {
        Lists l;
        for (int k = 0; k < na; ++k) l.pa.push_back(100 * k), l.sa.push_back(40 + k);
        for (int k = 0; k < nb; ++k) l.pb.push_back(100 * k + 50), l.sb.push_back(60 + k);
        // Room for 16 entries covers the largest count of 12. The filler -7 equals no edge
        // position, so a write beyond the count shows up in a comparison with the untouched copy.
        l.pa.resize(16, -7), l.sa.resize(16, -7), l.pb.resize(16, -7), l.sb.resize(16, -7);
        return l;
    };
    struct Case {
        int countA, countB;
        bool intersectAccepts, alternateAccepts;
    };
    // Intersection needs at least one edge on both sides. Alternation needs eight on both, hence
    // the 7 / 8 and 8 / 7 cases that test each side by itself.
    for (const Case &c : std::vector<Case>{{0, 5, false, false}, {5, 0, false, false}, {-1, 5, false, false},
                                           {7, 8, true, false}, {8, 7, true, false}, {8, 8, true, true},
                                           {12, 12, true, true}}) {
        SCOPED_TRACE(testing::Message() << c.countA << " / " << c.countB);
        Lists guarded = Make(c.countA, c.countB), plain = guarded;
        const Lists before = guarded;
        // Intersection: B's edges lie 50 after A's, beyond the pair distance of 32, so that
        // shifting B by 30 pairs every edge.
        for (i32 &p : guarded.pb) p -= 30;
        // B now lies 20 after A, within the pair distance of 32, while the next A edge is 80 away,
        // so the pairing is unambiguous.
        for (i32 &p : plain.pb) p -= 30;
        // The shift moved the filler entries too, so an untouched list must be compared with this
        // copy and not with before.
        const Lists shifted = guarded;
        const i32 gi = LineImg_IntersectEdgesGuarded(guarded.pa.data(), guarded.sa.data(), c.countA, guarded.pb.data(),
                                                     guarded.sb.data(), c.countB);
        if (!c.intersectAccepts) {
            EXPECT_EQ(gi, 0);
            EXPECT_EQ(guarded.pa, shifted.pa);
            EXPECT_EQ(guarded.pb, shifted.pb);
        } else {
            const i32 pi = LineImg_IntersectEdges(plain.pa.data(), plain.sa.data(), c.countA, plain.pb.data(),
                                                  plain.sb.data(), c.countB);
            // With 7 and 8 edges, B's last at 720 is 120 past A's last at 600 and finds no
            // partner, leaving 7 pairs.
            EXPECT_EQ(gi, std::min(c.countA, c.countB));
            EXPECT_EQ(gi, pi);
            EXPECT_EQ(guarded.pa, plain.pa);
            EXPECT_EQ(guarded.pb, plain.pb);
        }
        // Alternation: A the falling edges (bar starts), B the rising ones 50 later.
        Lists ga = before, pa = before;
        const i32 ag = LineImg_AlternateEdgesGuarded(ga.pb.data(), ga.sb.data(), c.countB, ga.pa.data(), ga.sa.data(),
                                                     c.countA);
        if (!c.alternateAccepts) {
            EXPECT_EQ(ag, 0);
            EXPECT_EQ(ga.pa, before.pa);
            EXPECT_EQ(ga.pb, before.pb);
        } else {
            const i32 ap = LineImg_AlternateEdges(pa.pb.data(), pa.sb.data(), c.countB, pa.pa.data(), pa.sa.data(),
                                                  c.countA);
            // The edges already alternate (0, 50, 100, 150 and so on), so none of A's is dropped.
            EXPECT_EQ(ag, c.countA);
            EXPECT_EQ(ag, ap);
            EXPECT_EQ(ga.pa, pa.pa);
            EXPECT_EQ(ga.pb, pa.pb);
        }
    }
}

TEST(LineImgSpare, GuardedTransitionCountersRefuseAnEmptySpan) {
    // Three dark bars on a light line: six transitions.
    std::vector<u8> bytes;
    // A bar is 4 light, 4 dark and 4 light values, so neighbouring bars are 8 light values apart
    // and the line has 36 values.
    for (int bar = 0; bar < 3; ++bar)
        for (int k = 0; k < 12; ++k) bytes.push_back(k >= 4 && k < 8 ? 20 : 220);
    std::vector<u16> profile(bytes.begin(), bytes.end());
    // The profile is the same line at four times the scale, which is why its levels are passed as
    // 880 and 80 instead of 220 and 20.
    for (u16 &v : profile) v = static_cast<u16>(v * 4);
    const i32 n = static_cast<i32>(bytes.size());
    struct Case {
        bool nullSpan;
        i32 length;
        bool accepted;
    };
    for (const Case &c : std::vector<Case>{{true, n, false}, {false, 0, false}, {false, -3, false}, {false, n, true}}) {
        SCOPED_TRACE(testing::Message() << c.nullSpan << " " << c.length);
        const u8 *b = c.nullSpan ? nullptr : bytes.data();
        const u16 *p = c.nullSpan ? nullptr : profile.data();
        const i32 byteCount = LineImg_CountByteTransitionsGuarded(b, c.length, 220, 20);
        const i32 profileCount = LineImg_CountProfileTransitionsGuarded(p, c.length, 880, 80);
        if (!c.accepted) {
            EXPECT_EQ(byteCount, 0);
            EXPECT_EQ(profileCount, 0);
            continue;
        }
        EXPECT_EQ(byteCount, LineImg_CountByteTransitions(b, c.length, 220, 20));
        EXPECT_EQ(profileCount, LineImg_CountProfileTransitions(p, c.length, 880, 80));
        // The comparisons above would also hold if both forms answered 0, so the counts must be
        // above it.
        EXPECT_GT(byteCount, 0);
        EXPECT_GT(profileCount, 0);
    }
}

}  // namespace
