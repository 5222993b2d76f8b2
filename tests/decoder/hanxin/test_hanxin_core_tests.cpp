// Han Xin core tests on synthetic images: recentring in a run and the compactness walks.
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

}  // namespace
