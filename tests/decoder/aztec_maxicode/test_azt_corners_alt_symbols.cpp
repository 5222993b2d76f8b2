// The alternative bulls-eye corner measurement on libzint Aztec symbols rendered as a camera
// sees them: the corners of the ring edge against the symbol's own geometry; with the two
// small line routines beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "aztec_maxicode/azt_symbol.h"
#include "aztec_maxicode/test_hooks_azt.h"
#include "core/arena.h"
#include "core/pixel.h"
#include "core/state.h"
#include "decoder_test.h"
#include "support/testkit.h"

namespace {

using vexo::AZT_CORNER_GEOMETRY;
using vexo::GEO_POINT;
using vexo::i32;

class AztCornersAlt : public vexo_test::DecoderTest {
protected:
    void SetUp() override {
        DecoderTest::SetUp();
        vexo::Mem_ResetArena();
        vexo::Azt_SetWorkAreas(work.data());
    }
    void Install(std::vector<uint8_t> &pixels, int width, int height) {
        vexo::Pix_SetImagePointer(pixels.data());
        vexo::Pix_SetSecondBuffer(vexo::g_internalImage);
        vexo::Pix_SetImageSize(width, height);
        vexo::Pix_InstallFrame(pixels.data(), width, height);
    }
    std::vector<uint8_t> work = std::vector<uint8_t>(vexo::kAztWorkBytes, 0);
};

struct CornerCase {
    bool full;
    double module, angle;
    bool inverted;
    double blur;
};

// Decoder coordinates put pixel centres on whole pixels.
testkit::Point Image(const testkit::Rendered &r, testkit::Point symbolPoint) {
    const testkit::Point p = r.transform.ToImage(symbolPoint);
    return {p.x - 0.5, p.y - 0.5};
}

// Compact and full-range bulls-eyes at 3-7 px a module, turned, both polarities: the axis
// points within a pixel and a third of a module of the symbol's own ring edge 3.5 modules
// out; the corners of the ring edge 5.5 (full-range) or 3.5 (compact) modules out within
// 3.5 px of the symbol's own. The corner search ranks whole-pixel hits by their whole-pixel
// distance from its segment, so it may settle a pixel or two along a side from the corner.
TEST_F(AztCornersAlt, CornersOfRenderedBullseyes) {
    std::vector<CornerCase> cases;
    for (const bool full : {false, true})
        for (int module = 3; module <= 7; ++module)
            for (int angle = 0; angle < 90; angle += 15)
                cases.push_back({full, static_cast<double>(module), static_cast<double>(angle), (angle / 15) % 2 == 1,
                                 module == 7 ? 1.0 : 0.6});
    for (const CornerCase &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.full ? "full" : "compact") << " module " << c.module << " angle "
                                        << c.angle << (c.inverted ? " light on dark" : ""));
        testkit::SymbolInput in;
        in.symbology = BARCODE_AZTEC;
        in.data = c.full ? "Full-range Aztec corners 0123456789 abcdefghij" : "Compact 42";
        in.option2 = c.full ? 6 : 0;
        const testkit::Symbol sym = testkit::Encode(in);
        ASSERT_TRUE(sym.ok);
        testkit::Rendered r = testkit::Render(sym, {.width = 480, .height = 400, .moduleSize = c.module,
                                                    .angleDeg = c.angle, .invert = c.inverted, .blurSigma = c.blur,
                                                    .noiseSigma = 2, .seed = 11});
        Install(r.frame.pixels, r.frame.width, r.frame.height);
        const int m = sym.rows / 2;
        const testkit::Point centre = sym.ModuleCentre(m, m);
        ASSERT_TRUE(sym.Dark(m, m));
        const double half = c.full ? 6.5 : 4.5, ring = c.full ? 5.5 : 3.5;
        const testkit::Point cc = Image(r, centre);
        const testkit::Point a = Image(r, {centre.x + half, centre.y}), b = Image(r, {centre.x, centre.y + half});
        const auto sixteenths = [](double v) { return static_cast<i32>(std::lround(16 * v)); };
        const AZT_CORNER_GEOMETRY g{sixteenths(cc.x),        sixteenths(cc.y),        sixteenths(a.x - cc.x),
                                    sixteenths(a.y - cc.y), sixteenths(b.x - cc.x), sixteenths(b.y - cc.y),
                                    sixteenths(2 * half * c.module), c.inverted ? 0 : 1, c.full ? 1 : 0};
        // The axis points: the second edge of the centre's polarity, 3.5 modules out.
        const double axes[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
        for (const auto &ax : axes) {
            i32 p[2];
            ASSERT_EQ(vexo::Azt_AxisRingPoint(&g, static_cast<i32>(std::lround(ax[0] * g.aX + ax[1] * g.bX)),
                                              static_cast<i32>(std::lround(ax[0] * g.aY + ax[1] * g.bY)), p),
                      1);
            const testkit::Point want = Image(r, {centre.x + 3.5 * ax[0], centre.y + 3.5 * ax[1]});
            EXPECT_LE(std::hypot(p[0] / 16.0 - want.x, p[1] / 16.0 - want.y), 1.0 + c.module / 3);
        }
        GEO_POINT got[4];
        ASSERT_EQ(vexo::Azt_MeasureCornersAlt(&g, got), 1);
        const double signs[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
        for (int k = 0; k < 4; ++k) {
            const testkit::Point want = Image(r, {centre.x + ring * signs[k][0], centre.y + ring * signs[k][1]});
            EXPECT_LE(std::hypot(got[k].x - want.x, got[k].y - want.y), 3.5) << "corner " << k;
        }
    }
}

// Refused: no side, no axis, a blank frame, a centre on the border.
TEST_F(AztCornersAlt, RefusedGeometries) {
    std::vector<uint8_t> blank(200 * 200, 200);
    Install(blank, 200, 200);
    const AZT_CORNER_GEOMETRY ok{16 * 100, 16 * 100, 16 * 20, 0, 0, 16 * 20, 16 * 40, 1, 0};
    GEO_POINT got[4];
    EXPECT_EQ(vexo::Azt_MeasureCornersAlt(&ok, got), 0);  // nothing on a blank frame
    AZT_CORNER_GEOMETRY noSide = ok;
    noSide.side = 0;
    AZT_CORNER_GEOMETRY noAxis = ok;
    noAxis.aX = noAxis.aY = 0;
    AZT_CORNER_GEOMETRY border = ok;
    border.centreX = 0;
    i32 p[2];
    for (const AZT_CORNER_GEOMETRY &g : {noSide, noAxis, border})
        EXPECT_EQ(vexo::Azt_AxisRingPoint(&g, g.aX, g.aY, p), 0);
    EXPECT_EQ(vexo::Azt_MeasureCornersAlt(nullptr, got), 0);
}

// The packed sampler and the first run's centre on a drawn bar.
TEST_F(AztCornersAlt, PackedSamplerAndFirstRunCentre) {
    std::vector<uint8_t> frame(120 * 40, 220);
    for (int y = 0; y < 40; ++y)
        for (int x = 30; x < 42; ++x) frame[static_cast<size_t>(y * 120 + x)] = 30;  // a bar 30-41
    Install(frame, 120, 40);
    uint8_t buf[128];
    const auto Pack = [](int x16, int y16) { return static_cast<vexo::u32>(y16) << 16 | static_cast<vexo::u32>(x16); };
    const i32 n = vexo::Azt_SamplePackedLine(Pack(16 * 10, 16 * 20), Pack(16 * 90, 16 * 20), buf, 128);
    ASSERT_EQ(n, 80);
    EXPECT_EQ(buf[0], 220);
    EXPECT_EQ(buf[25], 30);  // pixel 35
    EXPECT_EQ(buf[40], 220);
    const i32 p[2] = {16 * 10, 16 * 20}, q[2] = {16 * 90, 16 * 20};
    i32 out[2];
    ASSERT_EQ(vexo::Azt_FirstRunCentre(p, q, out), 1);
    EXPECT_NEAR(out[0] / 16.0, 35.5, 0.6);  // the bar's middle
    EXPECT_EQ(out[1], 16 * 20);
    const i32 short1[2] = {16 * 10, 16 * 20}, short2[2] = {16 * 20, 16 * 20};  // no edge on it
    EXPECT_EQ(vexo::Azt_FirstRunCentre(short1, short2, out), 0);
}

}  // namespace
