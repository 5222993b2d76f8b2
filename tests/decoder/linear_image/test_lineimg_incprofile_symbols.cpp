// The incremental scan profile over libzint Code 128 symbols rendered as a camera sees them:
// every window's level changes against the symbol's own edges on the middle line, found by
// mapping points of that line back into the symbol; and the steps on drawn profiles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lineimg_test_util.h"
#include "linear_image/lineimg_incprofile.h"
#include "support/testkit.h"

namespace {

using namespace vexo;
using namespace lineimgtest;

struct IncCase {
    const char *name;
    double module, angle, keystone, blur, noise;
    bool levelQuad;  // lines level across the frame, not along the symbol
};

struct IncScene {
    testkit::Symbol sym;
    testkit::Rendered img;
    REGION_QUAD quad{};
};

testkit::Point ToDecoder(testkit::Point p) { return {p.x - 0.5, p.y - 0.5}; }

// The symbol with 10 modules of quiet zone each side; the quad either follows the symbol or
// is a level box round its middle (then the bars lean against the lines).
IncScene Render(const IncCase &c) {
    IncScene s;
    testkit::SymbolInput in;
    in.symbology = BARCODE_CODE128;
    in.data = "INC-48213";
    in.height = 30;
    s.sym = testkit::Encode(in);
    s.img = testkit::Render(s.sym, {.width = 640, .height = 400, .moduleSize = c.module, .angleDeg = c.angle,
                                    .keystone = c.keystone, .blurSigma = c.blur, .noiseSigma = c.noise, .seed = 11});
    const double w = s.sym.width, h = s.sym.height;
    if (!c.levelQuad) {
        const testkit::Point p[4] = {{-10, 0.1 * h}, {w + 10, 0.1 * h}, {-10, 0.9 * h}, {w + 10, 0.9 * h}};
        for (int k = 0; k < 4; ++k) {
            const testkit::Point q = ToDecoder(s.img.transform.ToImage(p[k]));
            s.quad.c[k] = {static_cast<i32>(std::lround(q.x)), static_cast<i32>(std::lround(q.y))};
        }
    } else {
        const testkit::Point l = ToDecoder(s.img.transform.ToImage({-10, h / 2}));
        const testkit::Point r = ToDecoder(s.img.transform.ToImage({w + 10, h / 2}));
        const int half = static_cast<int>(0.2 * h * c.module);
        const int y = static_cast<int>(std::lround((l.y + r.y) / 2));
        s.quad = Box(static_cast<int>(std::lround(l.x)), y - half, static_cast<int>(std::lround(r.x)), y + half);
    }
    return s;
}

// Where the middle line (line 10 of 20, 11/21 of the way from the first side to the last)
// crosses from paper to ink and back, in 1/16 pixel from its start.
std::vector<double> TrueEdges(const IncScene &s) {
    const double f = 11.0 / 21.0;
    const POINT_I32 *c = s.quad.c;
    const testkit::Point a{c[0].x + f * (c[2].x - c[0].x), c[0].y + f * (c[2].y - c[0].y)};
    const testkit::Point b{c[1].x + f * (c[3].x - c[1].x), c[1].y + f * (c[3].y - c[1].y)};
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    std::vector<double> edges;
    bool dark = false;
    for (double u = 0; u <= length; u += 1.0 / 64) {
        const testkit::Point p{a.x + (b.x - a.x) * u / length + 0.5, a.y + (b.y - a.y) * u / length + 0.5};
        testkit::Point q;
        const bool ink = s.img.transform.ToSymbol(p, &q) && q.y >= 0 && q.y <= s.sym.height && s.sym.DarkAt(q);
        if (ink != dark) edges.push_back(16 * (u - 1.0 / 128));
        dark = ink;
    }
    return edges;
}

class IncProfile : public ::testing::Test {
protected:
    void SetUp() override { ResetAll(); }
    std::unique_ptr<LINEIMG_INC_PROFILE> state = std::make_unique<LINEIMG_INC_PROFILE>();
};

// Every window, the lines nearest the first side as well as the middle ones, gives the
// symbol's edges on the middle line: the map carries each line's pixels onto that line.
// Pass mark: every edge within half a pixel or a quarter module, whichever is larger.
TEST_F(IncProfile, EveryWindowGivesTheSymbolsEdges) {
    const IncCase cases[] = {
        {"3 px level", 3, 0, 0, 0.5, 0, false},
        {"2 px level", 2, 0, 0, 0.6, 2, false},
        {"1.5 px blurred", 1.5, 0, 0, 0.7, 2, false},
        {"2.5 px turned 4 degrees", 2.5, 4, 0, 0.6, 2, false},
        {"3 px in perspective", 3, 0, 0.25, 0.6, 2, false},
        {"3 px leaning 3 degrees against a level box", 3, 3, 0, 0.6, 2, true},
    };
    for (const IncCase &c : cases) {
        SCOPED_TRACE(c.name);
        IncScene s = Render(c);
        ASSERT_TRUE(s.sym.ok);
        std::vector<uint8_t> pixels = s.img.frame.pixels;
        InstallImage(pixels, s.img.frame.width, s.img.frame.height);
        const std::vector<double> want = TrueEdges(s);
        ASSERT_GT(want.size(), 40u);
        ASSERT_EQ(LineImg_IncProfileBegin(state.get(), &s.quad), 1);
        const double tolerance = 16 * std::max(0.5, c.module / 4);
        i32 out[400];
        int windows = 0;
        for (i32 n; (n = LineImg_IncProfileNext(state.get(), out, 400)) >= 0; ++windows) {
            SCOPED_TRACE(testing::Message() << "window " << windows);
            ASSERT_EQ(static_cast<size_t>(n), want.size());
            double worst = 0;
            for (size_t k = 0; k < want.size(); ++k) worst = std::max(worst, std::fabs(out[k] - want[k]));
            EXPECT_LE(worst, tolerance);
        }
        EXPECT_EQ(windows, kIncLines);
        EXPECT_EQ(LineImg_IncProfileNext(state.get(), out, 400), -1);  // no window left
    }
}

// A quad with a corner off the frame, or too short to lay lines of 16 pixels, is refused
// and leaves no window to take.
TEST_F(IncProfile, RefusesQuadsOffTheFrameOrTooShort) {
    std::vector<uint8_t> pixels(200 * 100, 200);
    InstallImage(pixels, 200, 100);
    i32 out[8];
    const REGION_QUAD cases[] = {Box(-1, 10, 150, 90), Box(10, 10, 200, 90), Box(10, 10, 150, 100),
                                 Box(10, 10, 24, 90)};
    for (const REGION_QUAD &q : cases) {
        EXPECT_EQ(LineImg_IncProfileBegin(state.get(), &q), 0);
        EXPECT_EQ(LineImg_IncProfileNext(state.get(), out, 8), -1);
    }
    // Inside the frame and long enough, but blank: no strong-gradient point to fit the map.
    const REGION_QUAD blank = Box(10, 10, 150, 90);
    EXPECT_EQ(LineImg_IncProfileBegin(state.get(), &blank), 0);
    EXPECT_EQ(LineImg_IncProfileBegin(nullptr, &blank), 0);
    EXPECT_EQ(LineImg_IncProfileBegin(state.get(), nullptr), 0);
}

// A step blurred by a known Gaussian: the blur estimate finds its width, the sharpened step
// crosses the mid level where the step lies, and the level changes alternate from light
// to dark.
TEST(IncProfileSteps, BlurWidthSharpeningAndLevelChanges) {
    for (const double sigma : {3.0, 6.0, 10.0}) {  // bins (quarter pixels)
        SCOPED_TRACE(sigma);
        std::vector<i32> proj(400);
        for (int b = 0; b < 400; ++b) {
            // Light 200 to dark 40 at bin 100.5, back to light at bin 300.5 (grey x 16).
            const double down = 0.5 * std::erfc((b - 100.5) / (sigma * std::sqrt(2.0)));
            const double up = 0.5 * std::erfc((b - 300.5) / (sigma * std::sqrt(2.0)));
            proj[static_cast<size_t>(b)] = static_cast<i32>(std::lround(16 * (40 + 160 * (down + 1 - up))));
        }
        i32 lo = 0, hi = 0;
        const f64 blur = LineImg_IncBlurWidth(proj.data(), 400, &lo, &hi);
        EXPECT_NEAR(blur, sigma, 0.25 * sigma);
        EXPECT_NEAR(lo, 16 * 40, 16 * 3);
        EXPECT_NEAR(hi, 16 * 200, 16 * 3);
        std::vector<i32> sharp(400);
        LineImg_IncSharpen(proj.data(), 400, blur, sharp.data());
        i32 at[4];
        ASSERT_EQ(LineImg_IncLevelChanges(sharp.data(), 400, (lo + hi) >> 1, at, 4), 2);
        EXPECT_NEAR(at[0], 4 * 100.5, 2);  // 1/16 pixel: four per bin
        EXPECT_NEAR(at[1], 4 * 300.5, 2);
    }
    // A flat projection has no contrast: no blur estimate.
    std::vector<i32> flat(100, 16 * 120);
    i32 lo = 0, hi = 0;
    EXPECT_EQ(LineImg_IncBlurWidth(flat.data(), 100, &lo, &hi), 0.0);
}

TEST(IncProfileSteps, LevelChangesAlternateAndStopAtCapacity) {
    // Dark first would be a rising change: it waits for the first fall.
    const i32 v[] = {10, 10, 90, 90, 10, 10, 90, 90, 10};
    i32 out[8];
    ASSERT_EQ(LineImg_IncLevelChanges(v, 9, 50, out, 8), 3);
    EXPECT_EQ(out[0], 4 * 3 + 2);  // between bins 3 and 4, halfway
    EXPECT_EQ(out[1], 4 * 5 + 2);
    EXPECT_EQ(out[2], 4 * 7 + 2);
    EXPECT_EQ(LineImg_IncLevelChanges(v, 9, 50, out, 2), 2);
    EXPECT_EQ(LineImg_IncLevelChanges(v, 9, 50, out, 0), 0);
}

}  // namespace
