// The MaxiCode bulls-eye finder on synthetic bulls-eyes and hand-made edges, columns and
// rings: the seven row views, the width pairs, the walks' shape and consistency tests, the
// hit queue and the candidate table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "aztec_maxicode/maxi_finder.h"
#include "aztec_maxicode/test_hooks_maxi.h"
#include "decoder_test.h"
#include "grey_image.h"
#include "maxi_finder_util.h"

namespace {

using maxitest::Bullseye;
using vexo::GEO_POINT;
using vexo::i32;
using vexo_test::GreyImage;

class MaxiFinderTest : public vexo_test::DecoderTest {
protected:
    void SetUp() override {
        DecoderTest::SetUp();
        vexo::Test_ResetMaxiStatics();
    }
};

// Edge positions (1/16 pixel) from a start and the widths between them.
std::vector<i32> Edges(std::initializer_list<i32> widths, i32 start = 1600) {
    std::vector<i32> e{start};
    for (i32 w : widths) e.push_back(e.back() + w);
    return e;
}

// A bulls-eye found once, centre within a pixel, radius within a pixel of 4.75 u (the inner
// radius of its third ring), success
// byte 6 raised; 0 when it is not found at all.
int CheckFound(const Bullseye &b, const char *what, double *radiusError = nullptr) {
    GreyImage img(400, 300);
    maxitest::PaintBullseyes(img, {b});
    const int n = maxitest::RunWholeImage(img);
    if (n == 0) return 0;
    EXPECT_EQ(n, 1) << what;
    const vexo::MAXI_BULLSEYE &c = vexo::g_maxiFinder.table[0];
    // Pixel (x, y) covers [x, x + 1): its centre is half a pixel on.
    EXPECT_NEAR(c.x + 0.5, b.cx, 1.0) << what;
    EXPECT_NEAR(c.y + 0.5, b.cy, 1.0) << what;
    const double error = c.radius - maxitest::BullseyeRadius(b);
    EXPECT_LE(std::fabs(error), 1.0) << what;
    if (radiusError != nullptr) *radiusError = error;
    EXPECT_EQ(c.valid, 1) << what;
    EXPECT_EQ(vexo::g_finderState.success[vexo::kFinderIdMaxiCode], 1) << what;
    return 1;
}

// One place of the centre is missed, at u = 3 with the centre at (200.5, 150.5): the row
// pass reads every fourth row, and rows 148 and 152 both pass 2 px from the centre, whose
// light disc is 2.25 px in radius. Their views put the hit on pixel 199, whose grey lies
// below the threshold, so every walk starts dark and fails. A finding about the row pass
// and its whole-pixel hit centre, not tuned away.
bool MissExpected(int u, double fx, double fy) { return u == 3 && fx == 0.5 && fy == 0.5; }

TEST_F(MaxiFinderTest, SyntheticBullseyesAreFoundOnce) {
    for (int u = 3; u <= 12; ++u) {
        for (const auto &[fx, fy] : {std::pair{0.0, 0.25}, std::pair{0.75, 0.5}, std::pair{0.5, 0.5}}) {
            vexo::Test_ResetMaxiStatics();
            const std::string what = "u " + std::to_string(u) + " at +" + std::to_string(fx) + ", +" + std::to_string(fy);
            EXPECT_EQ(CheckFound({200 + fx, 150 + fy, static_cast<double>(u)}, what.c_str()), MissExpected(u, fx, fy) ? 0 : 1)
                << what;
        }
    }
}

// Printed bulls-eyes: light centres from libzint's 1.5 ring widths to 3.6 (a print seen in
// the field has 3.1), dark rings wider than the light ones (ink spread) or narrower, at
// several places of the centre within its pixel. Each is found once with its centre and
// radius. In light on dark none gives a light centre; a dark centre 2.9 ring widths or more
// across passes the four-axis walks of the dark-middle view, whose reading then fails.
TEST_F(MaxiFinderTest, PrintedProportionsAreFound) {
    struct Shape {
        double centre, dark;
    };
    static constexpr Shape kShapes[] = {{1.5, 1.0}, {2.5, 1.0}, {3.2, 1.0}, {3.6, 1.0}, {1.3, 1.25},
                                        {2.9, 1.35}, {1.8, 0.7}, {3.4, 0.75}};
    for (const Shape &shape : kShapes) {
        for (const int u : {3, 4, 6, 9}) {
            // A centre under 4 px across is missed at some places, as libzint's at 3 px above.
            if (shape.centre * u < 4) continue;
            for (const auto &[fx, fy] : {std::pair{0.0, 0.25}, std::pair{0.75, 0.5}}) {
                vexo::Test_ResetMaxiStatics();
                const Bullseye b{200 + fx, 150 + fy, static_cast<double>(u), shape.centre, shape.dark};
                const std::string what = "u " + std::to_string(u) + " centre " + std::to_string(shape.centre) + " dark " +
                                         std::to_string(shape.dark) + " at +" + std::to_string(fx) + ", +" + std::to_string(fy);
                EXPECT_EQ(CheckFound(b, what.c_str()), 1) << what;
                GreyImage inverted(400, 300);
                maxitest::PaintBullseyes(inverted, {b}, 220, 30);
                const int n = maxitest::RunWholeImage(inverted);
                for (int k = 0; k < n; ++k) EXPECT_NE(vexo::g_maxiFinder.table[k].kind, 0) << "light on dark, " << what;
                if (shape.centre < 2.9) {
                    EXPECT_EQ(n, 0) << "light on dark, " << what;
                }
            }
        }
    }
}

// Sixteen places of the centre within its pixel for every u: the table of misses above.
TEST_F(MaxiFinderTest, SlowSyntheticBullseyePhases) {
    for (int u = 3; u <= 12; ++u) {
        int found = 0;
        std::string map;
        double lo = 99, hi = -99, sum = 0;
        for (double fx : {0.0, 0.25, 0.5, 0.75}) {
            for (double fy : {0.0, 0.25, 0.5, 0.75}) {
                vexo::Test_ResetMaxiStatics();
                const std::string what = "u " + std::to_string(u) + " at +" + std::to_string(fx) + ", +" + std::to_string(fy);
                double e = 0;
                const int f = CheckFound({200 + fx, 150 + fy, static_cast<double>(u)}, what.c_str(), &e);
                found += f;
                map += f != 0 ? '1' : '0';
                if (f != 0) {
                    lo = std::min(lo, e);
                    hi = std::max(hi, e);
                    sum += e;
                }
                EXPECT_EQ(f, MissExpected(u, fx, fy) ? 0 : 1) << what;
            }
        }
        std::printf("%s ", map.c_str());
        std::printf("u %2d: found at %2d of 16 places; radius - 4.75 u from %.2f to %.2f, mean %.2f\n", u, found, lo, hi,
                    found > 0 ? sum / found : 0.0);
    }
}

// The walks place each stop where the grey crosses the threshold, so on the diagonals, where
// rings of 3 px are 2.1 steps wide, the widths still hold the walks' tolerance: from the
// centre pixel all eight directions pass at every place of the centre, and W and N put the
// centre and the radius within a pixel.
TEST_F(MaxiFinderTest, EveryDirectionWalksSmallRings) {
    for (double u : {3.0, 4.0}) {
        for (double fx : {0.0, 0.25, 0.5, 0.75}) {
            for (double fy : {0.0, 0.25, 0.5, 0.75}) {
                const Bullseye b{100 + fx, 80 + fy, u};
                GreyImage img(200, 160);
                maxitest::PaintBullseyes(img, {b});
                img.Install();
                vexo::FINDER_LINE line{img.Data(), 200, 160, 200, 159, nullptr, nullptr, nullptr};
                vexo::Maxi_SetSearchBounds(&line);
                i32 cx = 100, cy = 80, s = static_cast<i32>(11.5 * u), sum = 0;
                GEO_POINT points[8] = {};
                i32 value = 0;
                for (i32 k = 0; k < 8; ++k) {
                    EXPECT_EQ(vexo::Maxi_WalkLightCentre(img.Data(), &cx, &cy, &s, k, 125, &sum, 905, points, &value), 1)
                        << "u " << u << " at +" << fx << ", +" << fy << ", direction " << k;
                    EXPECT_GT(value, 0);
                }
                EXPECT_NEAR(cx + 0.5, b.cx, 1.0);
                EXPECT_NEAR(cy + 0.5, b.cy, 1.0);
                EXPECT_NEAR(s / 2.0, maxitest::BullseyeRadius(u), 1.0) << "u " << u << " at +" << fx << ", +" << fy;
            }
        }
    }
}

// Each direction's walk is compiled on its own: the walk k ends on its own ray from the
// centre (W, NW, N, NE, E, SE, S, SW), a diagonal one as far across as down.
TEST_F(MaxiFinderTest, EachDirectionWalksAlongItsOwnRay) {
    constexpr i32 kSteps[8][2] = {{-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}};
    GreyImage img(200, 160);
    maxitest::PaintBullseyes(img, {{100.5, 80.5, 4.0}});
    img.Install();
    vexo::FINDER_LINE line{img.Data(), 200, 160, 200, 159, nullptr, nullptr, nullptr};
    vexo::Maxi_SetSearchBounds(&line);
    for (i32 k = 0; k < 8; ++k) {
        i32 cx = 100, cy = 80, s = 46, sum = 0, value = 0;
        GEO_POINT points[8] = {};
        ASSERT_EQ(vexo::Maxi_WalkLightCentre(img.Data(), &cx, &cy, &s, k, 125, &sum, 905, points, &value), 1)
            << "direction " << k;
        const i32 dx = points[k].x - 100;
        const i32 dy = points[k].y - 80;
        EXPECT_EQ((dx > 0) - (dx < 0), kSteps[k][0]) << "direction " << k;
        EXPECT_EQ((dy > 0) - (dy < 0), kSteps[k][1]) << "direction " << k;
        if (kSteps[k][0] != 0 && kSteps[k][1] != 0) {
            EXPECT_EQ(std::abs(dx), std::abs(dy)) << "direction " << k;
        }
        EXPECT_GT(std::max(std::abs(dx), std::abs(dy)), 10) << "direction " << k;
    }
    // Past the eight directions no walk is made.
    i32 cx = 100, cy = 80, s = 46, sum = 0, value = 0;
    GEO_POINT points[8] = {};
    EXPECT_EQ(vexo::Maxi_WalkLightCentre(img.Data(), &cx, &cy, &s, 8, 125, &sum, 905, points, &value), 0);
    EXPECT_EQ(vexo::Maxi_WalkLightCentre(img.Data(), &cx, &cy, &s, -1, 125, &sum, 905, points, &value), 0);
}

// A walk keeps every pixel it visits strictly inside its box (the centre +- the size): in
// each direction it passes from the smallest size whose box holds its farthest stop, the
// last of the walk along, and fails below it (the walk counts the steps left in the box
// once and carries them from stop to stop).
TEST_F(MaxiFinderTest, WalksStayInsideTheirBox) {
    GreyImage img(200, 160);
    maxitest::PaintBullseyes(img, {{100.3, 80.6, 4.0}});
    img.Install();
    vexo::FINDER_LINE line{img.Data(), 200, 160, 200, 159, nullptr, nullptr, nullptr};
    vexo::Maxi_SetSearchBounds(&line);
    for (i32 k = 0; k < 8; ++k) {
        i32 least = -1;
        GEO_POINT far{};
        for (i32 size = 1; size <= 70; ++size) {
            i32 cx = 100, cy = 80, s = size, sum = 0, value = 0;
            GEO_POINT points[8] = {};
            const i32 ok = vexo::Maxi_WalkLightCentre(img.Data(), &cx, &cy, &s, k, 125, &sum, 905, points, &value);
            if (least < 0 && ok != 0) least = size, far = points[k];
            if (least >= 0) {
                EXPECT_EQ(ok, 1) << "direction " << k << ", size " << size;
            }
        }
        ASSERT_GT(least, 1) << "direction " << k;
        EXPECT_EQ(std::max(std::abs(far.x - 100), std::abs(far.y - 80)), least - 1) << "direction " << k;
    }
}

TEST_F(MaxiFinderTest, NoCandidateFromInvertedOrOutOfBandBullseyes) {
    for (int u : {4, 8}) {
        GreyImage inverted(400, 300);
        maxitest::PaintBullseyes(inverted, {{200, 150, static_cast<double>(u)}}, 220, 30);
        EXPECT_EQ(maxitest::RunWholeImage(inverted), 0) << "inverted, u " << u;
        EXPECT_EQ(vexo::g_finderState.success[vexo::kFinderIdMaxiCode], 0);
        // Rows 75..225 are the middle half; this bulls-eye spans rows 11..69 (u 4) or 4..72.
        GreyImage high(400, 300);
        maxitest::PaintBullseyes(high, {{200, 40, static_cast<double>(u) * 0.75}});
        EXPECT_EQ(maxitest::RunWholeImage(high), 0) << "outside the band, u " << u;
    }
}

TEST_F(MaxiFinderTest, FiveBullseyesKeepFourInScoreOrder) {
    GreyImage img(800, 300);
    std::vector<Bullseye> eyes;
    // Alike up to whole pixels: each is verified on the same row, left to right, with the
    // same score, so the sorted table keeps that order; the fifth finds the table full.
    for (int k = 0; k < 5; ++k) eyes.push_back({80.3 + 150 * k, 150.4, 5.0});
    maxitest::PaintBullseyes(img, eyes);
    ASSERT_EQ(maxitest::RunWholeImage(img), 4);
    const auto &t = vexo::g_maxiFinder.table;
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(t[k].score, t[0].score) << k;
        EXPECT_NEAR(t[k].x, 80 + 150 * k, 1) << k;
    }
    // Different sizes: the table is ordered by score.
    vexo::Test_ResetMaxiStatics();
    eyes.clear();
    for (int k = 0; k < 5; ++k) eyes.push_back({80.0 + 150 * k, 150.0 + 0.3 * k, 5.0 + 0.4 * k});
    maxitest::PaintBullseyes(img, eyes);
    ASSERT_EQ(maxitest::RunWholeImage(img), 4);
    for (int k = 1; k < 4; ++k) EXPECT_GE(t[k - 1].score, t[k].score) << k;
}

TEST_F(MaxiFinderTest, SortIsStableByScore) {
    vexo::MAXI_BULLSEYE t[4] = {{1, 0, 0, 900, 1, 0}, {2, 0, 0, 950, 1, 0}, {3, 0, 0, 900, 1, 0}, {4, 0, 0, 950, 1, 0}};
    vexo::Maxi_SortBullseyes(t, 4);
    const int order[4] = {2, 4, 1, 3};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(t[k].x, order[k]) << k;
    vexo::Maxi_SortBullseyes(t, 9);  // clipped to the table
    for (int k = 0; k < 4; ++k) EXPECT_EQ(t[k].x, order[k]) << k;
}

TEST_F(MaxiFinderTest, LowContrastWindowDropsTheHit) {
    // A window spanning 7 grey levels gives threshold 0 and no candidate; 8 levels verify.
    for (int span : {7, 8}) {
        vexo::Test_ResetMaxiStatics();
        GreyImage img(300, 200);
        maxitest::PaintBullseyes(img, {{150, 100, 6}}, 100, 100 + span);
        img.Install();
        vexo::FINDER_LINE line{img.Data(), 300, 200, 300, 199, nullptr, nullptr, nullptr};
        vexo::Maxi_SetSearchBounds(&line);
        const int size = static_cast<int>(9.5 * 6);
        const int reach = ((size * 16 >> 5) * 7) / 5;
        EXPECT_EQ(vexo::Maxi_HitThreshold(img.Data(), 150, 100, reach), span > 7 ? 100 + span / 2 : 0);
        vexo::g_maxiFinder.hits[0] = vexo::MAXI_ROW_HIT{150, 100, size, reach, 1};
        vexo::g_maxiFinder.used[0] = 1;
        EXPECT_EQ(vexo::Maxi_VerifyHit(img.Data(), 0), span > 7 ? 1 : 0) << "span " << span;
        EXPECT_EQ(vexo::g_maxiFinder.used[0], 0u);
    }
}

TEST_F(MaxiFinderTest, ThresholdWindowIsClippedToTheRow) {
    // Row 0 of an exact heap block: a window starting before the row would read before it.
    GreyImage img(64, 8, 200);
    img.At(0, 0) = 10;
    img.At(25, 0) = 90;
    img.At(30, 0) = 5;  // outside min(2 reach, right - 0) = 26 pixels
    vexo::FINDER_LINE line{img.Data(), 64, 8, 64, 7, nullptr, nullptr, nullptr};
    vexo::Maxi_SetSearchBounds(&line);
    EXPECT_EQ(vexo::Maxi_HitThreshold(img.Data(), 3, 0, 13), (200 + 10) >> 1);
    img.At(0, 0) = 200;
    EXPECT_EQ(vexo::Maxi_HitThreshold(img.Data(), 3, 0, 13), (200 + 90) >> 1);
    // At the right end the window is cut at right - start.
    EXPECT_EQ(vexo::Maxi_HitThreshold(img.Data(), 60, 0, 13), 0);
}

TEST_F(MaxiFinderTest, ThresholdLanesFindTheRowsExtremes) {
    // The window's extremes read sixteen bytes a step against a byte-by-byte scan, on
    // windows of every length about the lane width, extremes put on the window's ends.
    std::mt19937 rng(6);
    for (int round = 0; round < 4000; ++round) {
        const int width = 20 + static_cast<int>(rng() % 200);
        GreyImage img(width, 4, 128);
        const int base = static_cast<int>(rng() % 200);
        for (int x = 0; x < width; ++x) img.At(x, 2) = static_cast<uint8_t>(base + static_cast<int>(rng() % 40));
        const int x = static_cast<int>(rng() % width);
        const int reach = 1 + static_cast<int>(rng() % 40);
        const int start = std::max(x - reach, 0);
        int n = std::min(width - 1 - start, 2 * reach);
        if (start + n > width) n = width - start;
        if (n > 0 && rng() % 2 == 0) {
            img.At(std::max(start, start + n - 1 - static_cast<int>(rng() % 3)), 2) =
                static_cast<uint8_t>(rng() % 2 ? 0 : 255);
        }
        if (n > 0 && rng() % 4 == 0) img.At(start, 2) = static_cast<uint8_t>(rng() % 2 ? 0 : 255);
        vexo::FINDER_LINE line{img.Data(), width, 4, width, 3, nullptr, nullptr, nullptr};
        vexo::Maxi_SetSearchBounds(&line);
        int want = 0;
        if (n > 0) {
            int lo = 255;
            int hi = 0;
            for (int k = start; k < start + n; ++k) {
                lo = std::min<int>(lo, img.At(k, 2));
                hi = std::max<int>(hi, img.At(k, 2));
            }
            want = hi - lo > 7 ? (hi + lo) >> 1 : 0;
        }
        ASSERT_EQ(vexo::Maxi_HitThreshold(img.Data(), x, 2, reach), want)
            << "width " << width << " x " << x << " reach " << reach << " round " << round;
    }
}

// --- Row views.

struct ViewCase {
    const char *what;
    std::vector<i32> edges;
    i32 n;  // edges handed over (<= edges.size())
    i32 type;
};

TEST_F(MaxiFinderTest, ClassifyEdgeRunTable) {
    const i32 u = 64;  // 4 pixels
    // Through the centre: light 2, dark 2, light 1, dark 1, centre 1.5 u, dark 1, ...
    const std::vector<i32> full = Edges({u, u, u, u, 3 * u / 2, u, u, u, u});
    const ViewCase cases[] = {
        {"full view: passes 1 and 5, gives 1", full, 10, 1},
        {"ring 1 across: type 2 (n = 8)", Edges({160, 160, 195, 445, 195, 160, 160}), 8, 2},
        {"centre and ring 1's outer edges", Edges({64, 64, 64, 16, 160, 16, 64, 64, 64}), 10, 3},
        {"dark middle, too short for type 2", Edges({80, 64, 51, 210, 51, 64, 80}), 8, 4},
        {"half view from the centre", full, 6, 5},
        {"half view seen from the centre's left edge", Edges({2 * u, u, u, u, u}), 6, 6},
        {"small centre", Edges({32, 32, 177, 32, 32}), 6, 7},
        {"five edges give nothing", full, 5, 0},
        {"n = 8 never tries type 1: the half view", full, 8, 5},
        {"n = 9 never tries type 3", Edges({64, 64, 64, 16, 160, 16, 64, 64, 64}), 9, 0},
    };
    for (const ViewCase &c : cases) {
        i32 centre = -1, size = -1;
        ASSERT_LE(c.n, static_cast<i32>(c.edges.size()));
        EXPECT_EQ(vexo::Maxi_ClassifyEdgeRun(c.edges.data(), c.n, &centre, &size), c.type) << c.what;
    }
    i32 centre = 0, size = 0;
    ASSERT_EQ(vexo::Maxi_ClassifyEdgeRun(full.data(), 10, &centre, &size), 1);
    EXPECT_EQ(centre, (full[4] + full[5]) >> 1);
    EXPECT_EQ(size, full[9] - full[0]);
    ASSERT_EQ(vexo::Maxi_ClassifyEdgeRun(full.data(), 6, &centre, &size), 5);
    EXPECT_EQ(size, 2 * (full[5] - full[0]));
    // Widths far beyond 2^31 / (846 x 327) do not wrap: a type 7 view 1,000 pixels across.
    const std::vector<i32> wide = Edges({1600, 1600, 8850, 1600, 1600}, 0);
    EXPECT_EQ(vexo::Maxi_ClassifyEdgeRun(wide.data(), 6, &centre, &size), 7);
}

TEST_F(MaxiFinderTest, WidthPairBounds) {
    struct {
        i32 t, g;
    } cases[] = {{850, 763}, {855, 771}, {905, 846}};
    for (const auto &c : cases) {
        i32 ratio = -1;
        EXPECT_EQ(vexo::Maxi_WidthPair(c.g, 1024, c.t, &ratio), 1) << c.t;
        EXPECT_EQ(ratio, c.g);
        EXPECT_EQ(vexo::Maxi_WidthPair(1024, c.g - 1, c.t, &ratio), 0) << c.t;
    }
    // Products beyond 32 bits: g x 327 x widths of more than 530 pixels, min x 1024 of 775.
    i32 ratio = 0;
    EXPECT_EQ(vexo::Maxi_WidthPair(327LL * 16 * 600, 327LL * 16 * 600, 850, &ratio), 1);
    EXPECT_EQ(ratio, 1024);
    EXPECT_EQ(vexo::Maxi_WidthPair(169LL * 16 * 800, 169LL * 16 * 1000, 850, &ratio), 1);
    // The ring ratio test: a pair whose larger side is 0 fails.
    const i32 flat[6] = {5, 5, 5, 5, 5, 5};
    const i32 rings[6] = {108, 92, 82, 72, 62, 52};  // u = 10 round 100: a0 against, a1.. to the west
    i32 sum = 0;
    EXPECT_EQ(vexo::Maxi_RingRatioTest(flat, &sum, 905), 0);
    EXPECT_EQ(sum, 0);
    EXPECT_EQ(vexo::Maxi_RingRatioTest(rings, &sum, 905), 1);
    EXPECT_GT(sum, 905);
}

// Ring points of a circle in the walk's direction order W, NW, N, NE, E, SE, S, SW.
std::vector<GEO_POINT> Circle(std::initializer_list<int> missing) {
    std::vector<GEO_POINT> p(8);
    for (int k = 0; k < 8; ++k) {
        const double a = M_PI - k * M_PI / 4;
        p[k] = {static_cast<i32>(std::lround(100 + 50 * std::cos(a))), static_cast<i32>(std::lround(100 - 50 * std::sin(a)))};
    }
    for (int m : missing) p[m] = {0, 0};
    return p;
}

TEST_F(MaxiFinderTest, RingShapeTable) {
    struct {
        std::vector<GEO_POINT> points;
        int pass;
        const char *what;
    } cases[] = {
        {Circle({}), 1, "all present"},
        {Circle({0, 7}), 1, "0 and 7 missing"},
        {Circle({5, 6, 7}), 1, "5, 6 and 7 missing"},
        {Circle({3, 4}), 1, "3 and 4 missing"},
        {Circle({0, 1, 7}), 0, "0, 1 and 7 missing (wraps)"},
        {Circle({0, 6, 7}), 0, "0, 6 and 7 missing"},
        {Circle({2, 4}), 0, "2 and 4 missing"},
        {Circle({1, 2, 3, 4}), 0, "four missing"},
    };
    for (const auto &c : cases) EXPECT_EQ(vexo::Maxi_RingShapeTest(c.points.data()), c.pass) << c.what;
    // NW pushed onto the line W-N: the angle there is nearly straight.
    std::vector<GEO_POINT> flat = Circle({});
    flat[1] = {(flat[0].x + flat[2].x) / 2, (flat[0].y + flat[2].y) / 2};
    EXPECT_EQ(vexo::Maxi_RingShapeTest(flat.data()), 0);
}

TEST_F(MaxiFinderTest, CosineAt) {
    EXPECT_EQ(vexo::Maxi_CosineAt({0, 0}, {-3, 0}, {5, 0}), -1024);
    EXPECT_EQ(vexo::Maxi_CosineAt({10, 10}, {10, 40}, {50, 10}), 0);
    EXPECT_EQ(vexo::Maxi_CosineAt({10, 10}, {20, 10}, {40, 10}), 1024);
    EXPECT_EQ(vexo::Maxi_CosineAt({10, 10}, {10, 10}, {40, 10}), 0);  // a meets b
    EXPECT_NEAR(vexo::Maxi_CosineAt({0, 0}, {1000, 0}, {500, 866}), 512, 1);
    // Points across a 1280-pixel frame: the products need 64 bits.
    EXPECT_EQ(vexo::Maxi_CosineAt({640, 0}, {0, 0}, {1279, 0}), -1024);
}

TEST_F(MaxiFinderTest, RingConsistency) {
    // Values of a circle of radius r: r^2 x 4 / 15 straight, the same doubled on diagonals.
    const GEO_POINT pts[8] = {{60, 100}, {70, 70}, {100, 60}, {130, 70}, {140, 100}, {130, 130}, {100, 140}, {70, 130}};
    i32 values[8];
    for (int k = 0; k < 8; ++k) values[k] = 1000;
    EXPECT_EQ(vexo::Maxi_RingConsistency(values, pts, 100, 100, 8, 850), 1);
    values[3] = 3000;
    EXPECT_EQ(vexo::Maxi_RingConsistency(values, pts, 100, 100, 8, 850), 0);
    for (i32 &v : values) v = 0;
    EXPECT_EQ(vexo::Maxi_RingConsistency(values, pts, 100, 100, 8, 850), 0);  // nothing walked
}

// --- Columns: a 5 x 40 image whose column 2 holds the runs; bounds top 0, bottom 38.
struct Column {
    GreyImage img{5, 40, 200};
    explicit Column(std::initializer_list<std::pair<int, int>> darkRuns) {
        for (auto [a, b] : darkRuns)
            for (int y = a; y <= b; ++y) img.At(2, y) = 20;
        vexo::FINDER_LINE line{img.Data(), 5, 40, 5, 39, nullptr, nullptr, nullptr};
        vexo::Maxi_SetSearchBounds(&line);
    }
};

TEST_F(MaxiFinderTest, CentreVerticallyTable) {
    struct {
        std::initializer_list<std::pair<int, int>> dark;
        int y, dark01, ok, yOut;
        const char *what;
    } cases[] = {
        {{{0, 9}, {20, 39}}, 12, 0, 1, 14, "light run 10..19: moved to its middle"},
        {{{0, 9}, {20, 39}}, 19, 0, 1, 15, "from its last row: half of -9 truncates to -4"},
        {{{0, 9}, {20, 39}}, 5, 0, 1, 5, "a dark pixel stays where it is"},
        {{{0, 9}, {20, 39}}, 38, 0, 0, 38, "a pixel of the other class on the bottom bound"},
        {{{20, 39}}, 12, 0, 0, 12, "the light run reaches the top"},
        {{{0, 9}}, 12, 0, 0, 12, "the light run reaches the bottom"},
        {{{10, 14}}, 12, 1, 1, 12, "dark run 10..14 centred at 12"},
        {{{10, 14}}, 0, 1, 0, 0, "y on the top bound"},
    };
    for (const auto &c : cases) {
        Column col(c.dark);
        i32 x = 2, y = c.y;
        EXPECT_EQ(vexo::Maxi_CentreVertically(col.img.Data(), &x, &y, 128, c.dark01), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(y, c.yOut) << c.what;
        }
    }
}

TEST_F(MaxiFinderTest, ColumnRunTestTable) {
    struct {
        std::initializer_list<std::pair<int, int>> dark;
        int y, result;
        const char *what;
    } cases[] = {
        {{{0, 4}, {10, 13}, {21, 39}}, 11, 1, "dark 4 between lights 5 and 7"},
        {{{0, 4}, {10, 29}, {33, 39}}, 11, 2, "dark 20 between lights 5 and 3"},
        {{{0, 4}, {10, 13}, {21, 39}}, 7, 1, "a light pixel"},
        {{{10, 13}, {21, 39}}, 11, 0, "the light above reaches the top"},
        {{{0, 4}, {10, 13}}, 11, 0, "the light below reaches the bottom"},
        {{{0, 4}, {10, 39}}, 11, 0, "the dark run reaches the bottom"},
    };
    for (const auto &c : cases) {
        Column col(c.dark);
        EXPECT_EQ(vexo::Maxi_ColumnRunTest(col.img.Data(), 2, c.y, 128, 1), c.result) << c.what;
    }
    Column col({{0, 4}, {10, 13}, {21, 39}});
    EXPECT_EQ(vexo::Maxi_RowRunLength(col.img.Data(), 2, 11, 128), 1);  // one dark pixel across
    EXPECT_EQ(vexo::Maxi_RowRunLength(col.img.Data(), 0, 11, 128), 2);
    EXPECT_EQ(vexo::Maxi_RowRunLength(col.img.Data(), 0, 11, 200), 0);  // equal to the threshold
}

// An edge of an edge list: position, direction and step.
vexo::EDGE_ITEM item(int pos, bool falling, int step) {
    return vexo::EDGE_ITEM{static_cast<vexo::i16>(pos), static_cast<vexo::u16>((falling ? vexo::kEdgeFalling : 0) | step)};
}

// An edge list over a whole array.
vexo::EDGE_LINE LineOf(vexo::EDGE_ITEM *edges, int count) {
    vexo::EDGE_LINE line{};
    line.edges = edges;
    line.edgeCount = count;
    line.capacity = count;
    return line;
}

TEST_F(MaxiFinderTest, ReduceEdgesKeepsTheStrongestOfEachRun) {
    vexo::EDGE_ITEM items[] = {item(10, true, 50),  item(20, false, 30), item(30, false, 60), item(40, false, 60),
                               item(50, true, 40),  item(60, true, 90),  item(70, false, 20)};
    vexo::EDGE_LINE line = LineOf(items, 7);
    i32 out[8];
    ASSERT_EQ(vexo::Maxi_ReduceEdges(&line, out, 8), 3);
    EXPECT_EQ(out[0], 30);  // first of the tied strongest
    EXPECT_EQ(out[1], 60);
    EXPECT_EQ(out[2], 70);
    EXPECT_EQ(vexo::Maxi_ReduceEdges(&line, out, 2), 2);
    line.edgeCount = 1;  // a falling edge alone
    EXPECT_EQ(vexo::Maxi_ReduceEdges(&line, out, 8), 0);
}

// Sensor noise on the ink of a large module: a rising and a falling edge a few grey levels
// high inside a dark run are passed over, an edge a twelfth of its neighbours' or more is
// kept, and a row of low contrast keeps all its edges.
TEST_F(MaxiFinderTest, ReduceEdgesPassesOverNoiseInsideARun) {
    vexo::EDGE_ITEM noisy[] = {item(5, false, 9),    item(100, false, 190), item(220, true, 195), item(300, false, 9),
                               item(310, true, 8),   item(350, false, 192), item(480, true, 188), item(520, false, 17),
                               item(540, true, 18),  item(600, false, 190)};
    vexo::EDGE_LINE line = LineOf(noisy, 10);
    i32 out[10];
    ASSERT_EQ(vexo::Maxi_ReduceEdges(&line, out, 10), 7);
    const i32 want[] = {100, 220, 350, 480, 520, 540, 600};
    for (int k = 0; k < 7; ++k) EXPECT_EQ(out[k], want[k]) << k;
    vexo::EDGE_ITEM faint[] = {item(100, false, 18), item(150, true, 12), item(200, false, 20), item(260, true, 15)};
    line.edges = faint;
    line.edgeCount = 4;
    line.capacity = 4;
    EXPECT_EQ(vexo::Maxi_ReduceEdges(&line, out, 10), 4);
}

}  // namespace
