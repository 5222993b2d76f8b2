// The finder ring's corners measured again from its edges, on rendered version 1 symbols at
// 2 px a module: from corners a fraction of a module off, or with one side a module in, the
// corners come within 0.3 pixel of where the renderer put them (they are kept in quarter
// pixels).
#include <gtest/gtest.h>

#include <cmath>

#include "qr/qr_ring_edges.h"
#include "qr_geom_test.h"
#include "support/testkit.h"

namespace {

using namespace qr_geom_test;
using vexo::GEO_POINT;

class QrRingEdgesTest : public QrGeomTest {};

struct RingCase {
    double angle;
    int dark;
    int light;
    bool invert;
    int shift[4][2];  // start offsets of the four corners, 1/4 pixel
};

TEST_F(QrRingEdgesTest, CornersComeToTheRingsCentreLine) {
    const testkit::Symbol s = MakeQr("ring edges", 1);
    // Corners scattered by up to a quarter module; upright, the right side (corners 2 and 3)
    // a module in.
    const RingCase cases[] = {
        {15, 0, 255, false, {{2, -1}, {-2, 1}, {1, 2}, {-1, -2}}},
        {45, 0, 255, false, {{-2, 0}, {0, 2}, {2, 0}, {0, -2}}},
        {0, 20, 235, false, {{0, 0}, {0, 0}, {-8, 0}, {-8, 0}}},
        {30, 20, 235, true, {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}}},
    };
    for (const RingCase &c : cases) {
        testkit::RenderOptions o;
        o.moduleSize = 2;
        o.angleDeg = c.angle;
        o.dark = c.dark;
        o.light = c.light;
        o.background = c.light;
        o.invert = c.invert;
        o.blurSigma = 0.6;
        const testkit::Rendered r = testkit::Render(s, o);
        InstallFrame(r.frame);
        // The top-left finder's ring corners in cyclic order: module centres (0, 6), (0, 0),
        // (6, 0), (6, 6).
        const double module[4][2] = {{0, 6}, {0, 0}, {6, 0}, {6, 6}};
        GEO_POINT truth[4], corners[4];
        for (int k = 0; k < 4; ++k) {
            truth[k] = ToDecoder(ModulePoint(r, module[k][0], module[k][1]), 4);
            corners[k] = {truth[k].x + c.shift[k][0], truth[k].y + c.shift[k][1]};
        }
        ASSERT_EQ(vexo::QR_FitRingCorners(corners, c.invert ? 0 : 1), 1) << "angle " << c.angle;
        for (int k = 0; k < 4; ++k) {
            const double e = std::hypot(corners[k].x - truth[k].x, corners[k].y - truth[k].y) / 4.0;
            EXPECT_LT(e, 0.3) << "angle " << c.angle << " corner " << k;
        }
    }
}

}  // namespace
