// Region selection over rendered symbols: QR Code, Data Matrix and Code 128 at 3 and 4
// pixels per module, turned up to 30 degrees, with noise, placed at known points of camera
// frames. Every symbol's centre must lie in a returned region.
#include <array>
#include <string>
#include <vector>

#include "locate_test.h"
#include "support/render.h"
#include "support/symbol.h"

namespace {

using locate_test::LocateTest;
using vexo::REGION_QUAD;

// Compose also uses this grey as its transparency key: a rendered pixel with exactly this value is
// not pasted. The frame and the renderer must therefore be given the same value.
constexpr int kRegionBackground = 100;

struct Placement {
    int symbology;
    const char *data;
    double moduleSize;
    double angleDeg;
    double x, y;  // image point of the symbol's centre
};

// One frame to compose and search. A noiseSigma of 0 leaves the frame without noise, and the seed
// is repeated in the failure messages so that a failing frame can be rebuilt.
struct SymbolCase {
    const char *name;
    int width, height;
    std::vector<Placement> symbols;
    double noiseSigma;
    uint32_t seed;
};

// The symbols rendered on their paper, pasted over a flat frame, then noise over all.
locate_test::GreyFrame Compose(const SymbolCase &c, std::vector<testkit::Point> *centres) {
    locate_test::GreyFrame f(c.width, c.height, kRegionBackground);
    for (const Placement &p : c.symbols) {
        // A failed encoding is reported and skipped, so centres may end up shorter than c.symbols,
        // and its indices then count only the symbols that were drawn.
        const testkit::Symbol s = testkit::Encode(p.symbology, p.data);
        EXPECT_TRUE(s.ok) << c.name << ": " << s.error;
        if (!s.ok) continue;
        testkit::RenderOptions o;
        o.width = c.width;
        o.height = c.height;
        o.moduleSize = p.moduleSize;
        o.angleDeg = p.angleDeg;
        o.center = testkit::Point{p.x, p.y};
        o.quietZone = 4;
        o.background = kRegionBackground;
        const testkit::Rendered r = testkit::Render(s, o);
        // Each render is as large as the whole frame. Copying only the pixels that differ from the
        // background keeps a later symbol's empty surroundings from wiping out the symbols pasted
        // before it.
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                if (r.frame.At(x, y) != kRegionBackground) f.At(x, y) = r.frame.At(x, y);
        // The centre goes through the renderer's own transform, so the test compares regions with
        // the place where the symbol was really drawn, rotation included.
        centres->push_back(r.transform.ToImage(testkit::Point{s.width / 2, s.height / 2}));
    }
    // The cast drops the fraction: a sigma of 4 gives 6.8 and passes 6, a sigma of 6 gives 10.2
    // and passes 10.
    if (c.noiseSigma > 0) f.Noise(c.seed, static_cast<int>(c.noiseSigma * 1.7));
    return f;
}

// Treats the quad as an upright box with its borders included: left and top come from corner 0,
// right from corner 1, bottom from corner 2. Corner 3 is not read, so a turned quad would be
// judged wrongly.
bool Inside(const REGION_QUAD &q, testkit::Point p) {
    return p.x >= q.c[0].x && p.x <= q.c[1].x && p.y >= q.c[0].y && p.y <= q.c[2].y;
}

const std::vector<SymbolCase> &Cases() {
    static const std::vector<SymbolCase> cases = {
        {"QR, 4 px, upright, 640 x 480", 640, 480, {{BARCODE_QRCODE, "REGION SELECTION 1", 4, 0, 320, 240}}, 0, 11},
        {"QR, 3 px, 30 degrees, off centre, noise", 752, 480,
         {{BARCODE_QRCODE, "https://example.com/region/2", 3, 30, 200, 150}}, 6, 12},
        {"QR, 4 px, 20 degrees, near a corner", 640, 480, {{BARCODE_QRCODE, "CORNER 3", 4, 20, 560, 400}}, 4, 13},
        {"Data Matrix, 4 px, 15 degrees", 1280, 960, {{BARCODE_DATAMATRIX, "DM-REGION-0004", 4, 15, 900, 600}}, 4, 14},
        {"Data Matrix, 3 px, 30 degrees, 1280 x 720", 1280, 720,
         {{BARCODE_DATAMATRIX, "DATA MATRIX 3PX 30DEG", 3, 30, 420, 300}}, 6, 15},
        {"Code 128, 3 px, upright", 640, 480, {{BARCODE_CODE128, "REGION-128", 3, 0, 320, 240}}, 4, 16},
        {"Code 128, 4 px, 30 degrees, 752 x 480", 752, 480, {{BARCODE_CODE128, "C128 TURNED", 4, 30, 420, 260}}, 6, 17},
        {"Code 128, 3 px, 10 degrees, 1280 x 960", 1280, 960, {{BARCODE_CODE128, "ABC-12345", 3, 10, 600, 480}}, 4, 18},
        {"three symbols in one frame", 1280, 960,
         {{BARCODE_QRCODE, "FIRST OF THREE", 4, 5, 400, 330},
          {BARCODE_DATAMATRIX, "SECOND OF THREE", 4, 25, 850, 350},
          {BARCODE_CODE128, "THIRD", 3, 0, 640, 650}},
         6, 19},
        {"two symbols, 640 x 480", 640, 480,
         {{BARCODE_QRCODE, "LEFT", 3, 30, 170, 240}, {BARCODE_DATAMATRIX, "RIGHT", 4, 0, 480, 240}}, 4, 20},
    };
    return cases;
}

TEST_F(LocateTest, EverySymbolCentreLiesInARegion) {
    for (const SymbolCase &c : Cases()) {
        std::vector<testkit::Point> centres;
        locate_test::GreyFrame f = Compose(c, &centres);
        Install(f);
        std::array<REGION_QUAD, 50> out{};
        const int n = vexo::Loc_SelectRegions(out.data());
        // Both bounds are asserted before the loop below uses n to index out, which holds 50
        // entries. A failure here ends the test, so the remaining cases do not run.
        ASSERT_GE(n, 1) << c.name << " seed " << c.seed;
        ASSERT_LE(n, 50) << c.name << " seed " << c.seed;
        // The centred window stands in when nothing is found: it does not count as a find.
        const int left = (c.width - 480) >> 1, top = (c.height - 320) >> 1;
        // For 640 x 480 this is the box from (80, 80) to (560, 400). It contains the centre (320,
        // 240) of the first case, which would pass without any find if the window were accepted.
        const REGION_QUAD fallback = locate_test::Box(left, top, left + 480, top + 320);
        // A frame whose symbols give regions is not taken for an untextured one.
        EXPECT_EQ(vexo::g_roiUntextured, 0) << c.name << " seed " << c.seed;
        for (size_t k = 0; k < centres.size(); ++k) {
            bool held = false;
            for (int i = 0; i < n; ++i) {
                const REGION_QUAD &q = out[static_cast<size_t>(i)];
                // The window is refused only when it is the sole answer; the same box among
                // several regions counts like any other.
                held = held || (Inside(q, centres[k]) && !(n == 1 && q == fallback));
            }
            EXPECT_TRUE(held) << c.name << ": symbol " << k << " at (" << centres[k].x << ", " << centres[k].y
                              << ") in none of " << n << " regions; seed " << c.seed;
        }
    }
}

TEST_F(LocateTest, ALoneTexturedBlockBesideNoSymbolGivesTheCentredWindow) {
    const struct {
        int w, h, x, y;
        uint32_t seed;
    } cases[] = {{640, 480, 100, 100, 31}, {752, 480, 500, 300, 32}, {1280, 960, 700, 500, 33}};
    for (auto c : cases) {
        locate_test::GreyFrame f(c.w, c.h, kRegionBackground);
        // The standard fixes the output of mt19937 for a given seed, so the 8 x 8 block has the
        // same pattern on every platform.
        std::mt19937 rng(c.seed);
        for (int y = c.y; y < c.y + 8; ++y)
            for (int x = c.x; x < c.x + 8; ++x) f.At(x, y) = static_cast<uint8_t>(rng() % 2 != 0 ? 230 : 20);
        Install(f);
        std::array<REGION_QUAD, 50> out{};
        ASSERT_EQ(vexo::Loc_SelectRegions(out.data()), 1) << c.w << "x" << c.h << " seed " << c.seed;
        const int left = (c.w - 480) >> 1, top = (c.h - 320) >> 1;
        // All three blocks lie inside their centred window, so containment would prove little; the
        // exact box is compared instead. For 752 x 480 it runs from (136, 80) to (616, 400).
        EXPECT_EQ(out[0], locate_test::Box(left, top, left + 480, top + 320)) << c.w << "x" << c.h;
        // The search ran and kept no block: the later stages may take the stand-in as empty.
        EXPECT_EQ(vexo::g_roiUntextured, 1) << c.w << "x" << c.h;
        EXPECT_EQ(vexo::Loc_IsUntexturedStandIn(&out[0]), 1) << c.w << "x" << c.h;
        REGION_QUAD other = out[0];
        // Moving one coordinate of the last corner by a single pixel must be enough for a no, even
        // though the untextured flag is still set: the flag alone does not decide.
        other.c[3].x -= 1;
        EXPECT_EQ(vexo::Loc_IsUntexturedStandIn(&other), 0) << c.w << "x" << c.h;
    }
}

}  // namespace
