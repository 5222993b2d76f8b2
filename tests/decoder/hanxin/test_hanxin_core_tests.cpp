// Han Xin core tests on synthetic images: recentring in a run and the compactness walks.
#include <random>
#include <vector>

#include "core/pixel.h"
#include "decoder_test.h"
#include "hanxin/cscn_core_tests.h"

namespace {

using namespace vexo;

class HanXinCore : public vexo_test::DecoderTest {
protected:
    // A w x h image of `ground` with a rectangle [x0, x1] x [y0, y1] of `ink`.
    void Install(int w, int h, int ground, int ink, int x0, int y0, int x1, int y1) {
        image_.assign(static_cast<size_t>(w) * h, static_cast<u8>(ground));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) image_[static_cast<size_t>(y) * w + x] = static_cast<u8>(ink);
        Pix_SetImageSize(w, h);
        Pix_SetImagePointer(image_.data());
    }
    std::vector<u8> image_;
};

TEST_F(HanXinCore, RecentreFindsTheMiddleOfTheRun) {
    Install(60, 60, 220, 30, 20, 20, 28, 28);
    POINT_I32 p = CSCN_RecentreInRun(22, 25, 1);
    EXPECT_EQ(p.x * 100 + p.y, 2424);
    // A run reaching the border ends at column (row) 2 and W - 2 (H - 2).
    Install(60, 60, 220, 30, 0, 20, 59, 28);
    p = CSCN_RecentreInRun(10, 22, 1);
    EXPECT_EQ(p.x * 100 + p.y, 3024);
    // Down a column likewise: row 2 above, the first light row below (41).
    Install(60, 60, 220, 30, 20, 0, 28, 40);
    p = CSCN_RecentreInRun(24, 10, 1);
    EXPECT_EQ(p.x * 100 + p.y, 2421);
    Install(60, 60, 220, 30, 20, 30, 28, 59);
    p = CSCN_RecentreInRun(24, 50, 1);
    EXPECT_EQ(p.x * 100 + p.y, 2443);
    // Light modules on a dark ground.
    Install(60, 60, 30, 220, 20, 20, 28, 28);
    p = CSCN_RecentreInRun(27, 21, 2);
    EXPECT_EQ(p.x * 100 + p.y, 2424);
    // Within 3 pixels of the border: unchanged.
    p = CSCN_RecentreInRun(2, 30, 1);
    EXPECT_EQ(p.x * 100 + p.y, 230);
    p = CSCN_RecentreInRun(30, 58, 1);
    EXPECT_EQ(p.x * 100 + p.y, 3058);
}

TEST_F(HanXinCore, CompactnessTable) {
    struct Case {
        const char *name;
        int x0, y0, x1, y1;  // the dark rectangle
        int cx, cy, limit, pass;
    };
    const Case cases[] = {
        {"square core", 20, 20, 28, 28, 24, 24, 10, 1},
        {"square core over the limit", 20, 20, 28, 28, 24, 24, 3, 0},
        {"tall bar", 20, 5, 28, 54, 24, 30, 100, 0},
        {"wide bar", 5, 20, 54, 28, 30, 24, 100, 0},
        {"2 : 1 is compact enough", 16, 20, 33, 28, 24, 24, 20, 1},
        {"centre at the border", 20, 20, 28, 28, 3, 24, 10, 0},
        {"centre at the far border", 20, 20, 28, 28, 24, 56, 10, 0},
        // The walks of a 9 px core count at most 5 steps: a limit of 5 passes, 4 does not.
        {"limit equal to the longest walk", 20, 20, 28, 28, 24, 24, 5, 1},
        {"limit one under the longest walk", 20, 20, 28, 28, 24, 24, 4, 0},
        // 25 x smaller >= 10 x larger: 24 px wide against 9 high is the widest that passes.
        {"24 px wide", 20, 20, 43, 28, 24, 24, 100, 1},
        {"25 px wide", 20, 20, 44, 28, 24, 24, 100, 0},
        // The centre's margins, 3 < x < W - 4, with the core against the frame's edge.
        {"centre on column 4", 0, 20, 8, 28, 4, 24, 100, 1},
        {"centre on column 3", 0, 20, 8, 28, 3, 24, 100, 0},
        {"centre on column W - 5", 51, 20, 59, 28, 55, 24, 100, 1},
        {"centre on column W - 4", 51, 20, 59, 28, 56, 24, 100, 0},
        {"centre on row 4", 20, 0, 28, 8, 24, 4, 100, 1},
        {"centre on row 3", 20, 0, 28, 8, 24, 3, 100, 0},
        {"centre on row H - 5", 20, 51, 28, 59, 24, 55, 100, 1},
        {"centre on row H - 4", 20, 51, 28, 59, 24, 56, 100, 0},
    };
    for (const Case &c : cases) {
        Install(60, 60, 220, 30, c.x0, c.y0, c.x1, c.y1);
        EXPECT_EQ(CSCN_CoreCompact(c.cx, c.cy, 1, c.limit), c.pass) << c.name;
    }
    // Walks reaching the image's edges stay inside it (a dark frame: ASan checks the reads).
    Install(12, 12, 30, 30, 0, 0, 11, 11);
    EXPECT_EQ(CSCN_CoreCompact(6, 6, 1, 100), 1);
    Pix_SetImagePointer(nullptr);
    EXPECT_EQ(CSCN_CoreCompact(24, 24, 1, 10), 0);
}

// The run walks pixel by pixel, as written out here, on rows and columns of every length
// against the ends CSCN_RecentreInRun answers: runs that stop in a long row's first sixteen
// pixels, its middle and its last ones, bases near black and white (where the tolerance
// reaches past 0 or 255), either polarity.
TEST_F(HanXinCore, RecentreAgreesWithAPixelByPixelWalk) {
    std::mt19937 rng(1218);
    for (int round = 0; round < 3000; ++round) {
        const int w = 8 + static_cast<int>(rng() % 150), h = 8 + static_cast<int>(rng() % 60);
        const int base = static_cast<int>(rng() % 256);
        const int spread = 4 + static_cast<int>(rng() % 20);
        image_.resize(static_cast<size_t>(w) * h);
        // Mostly near the base, with a few pixels far off: runs of every length.
        for (u8 &p : image_) {
            const int v = rng() % 40 == 0 ? static_cast<int>(rng() % 256)
                                          : base + static_cast<int>(rng() % (2 * spread + 1)) - spread;
            p = static_cast<u8>(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
        Pix_SetImageSize(w, h);
        Pix_SetImagePointer(image_.data());
        const int x = 3 + static_cast<int>(rng() % (w - 5)), y = 3 + static_cast<int>(rng() % (h - 5));
        const int polarity = 1 + static_cast<int>(rng() % 2);
        auto at = [&](int px, int py) { return static_cast<int>(image_[static_cast<size_t>(py) * w + px]); };
        const int b = at(x, y);
        auto inRun = [&](int v) { return polarity == 2 ? v >= b - 8 : v <= b + 8; };
        auto end = [&](int from, int stop, int step, auto pixel) {
            int i = from;
            while (i != stop && inRun(pixel(i))) i += step;
            return i;
        };
        auto column = [&](int k) { return at(x, k); };
        const int cy = (end(y - 1, 2, -1, column) + end(y + 1, h - 2, 1, column)) >> 1;
        auto row = [&](int k) { return at(k, cy); };
        const int cx = (end(x - 1, 2, -1, row) + end(x + 1, w - 2, 1, row)) >> 1;
        const POINT_I32 p = CSCN_RecentreInRun(x, y, polarity);
        ASSERT_EQ(p.x * 1000 + p.y, cx * 1000 + cy) << "round " << round << " w " << w << " base " << base;
    }
}

}  // namespace
