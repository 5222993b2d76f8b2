// QR Code with large modules, read through the decode sequence's reduced copies (half and
// quarter size): the text, and the positions left behind (the stored result quad, the
// multi-result outline, the decoded quads) in the frame's own pixels, not the copy's. A
// small-module read, taken in the first pass, is held to the same checks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/modules.h"
#include "core/params.h"
#include "core/state.h"
#include "core/test_hooks.h"
#include "support/testkit.h"

namespace large_modules {

constexpr uint32_t kLargeQrCodeId = 0x102;
const std::string kLargeText = "QR at every size";

struct LargeCase {
    int width, height;
    double module, angle;
};

// The quad's centre and its longest diagonal.
void MeasureQuad(const vexo::REGION_QUAD &q, double *cx, double *cy, double *diagonal) {
    *cx = *cy = 0;
    for (const vexo::POINT_I32 &p : q.c) *cx += p.x / 4.0, *cy += p.y / 4.0;
    const auto dist = [](const vexo::POINT_I32 &a, const vexo::POINT_I32 &b) {
        return std::hypot(static_cast<double>(a.x - b.x), static_cast<double>(a.y - b.y));
    };
    // Corners are stored top-left, top-right, bottom-left, bottom-right.
    *diagonal = std::max(dist(q.c[0], q.c[3]), dist(q.c[1], q.c[2]));
}

TEST(QrLargeModules, PositionsAreInTheFramesPixels) {
    testkit::SymbolInput in;
    in.symbology = BARCODE_QRCODE;
    in.data = kLargeText;
    const testkit::Symbol sym = testkit::Encode(in);
    ASSERT_TRUE(sym.ok) << sym.error;
    // 4 px reads in the first pass; 16 px on 752 x 480 and 24 px on 1280 x 960 through the
    // half copy; 36 px on 1280 x 960 (the symbol fills the frame) through the quarter copy.
    const LargeCase cases[] = {{752, 480, 4, 15}, {752, 480, 16, 0}, {752, 480, 16, 15}, {1280, 960, 24, 0}, {1280, 960, 36, 0}};
    for (const LargeCase &c : cases) {
        const std::string where = std::to_string(c.width) + "x" + std::to_string(c.height) + " at " +
                                  std::to_string(c.module) + " px, " + std::to_string(c.angle) + " deg";
        const testkit::Rendered r = testkit::Render(
            sym, {.width = c.width, .height = c.height, .moduleSize = c.module, .angleDeg = c.angle, .quietZone = 2, .dark = 0, .light = 255});
        const testkit::DecodeResult d = testkit::DecodeFrame(r.frame);
        ASSERT_TRUE(testkit::ReadAs(d, kLargeText, kLargeQrCodeId, "]Q1")) << where;
        // The symbol's centre and diagonal (outer corners of the corner modules) in the frame.
        const int n = sym.rows;
        const testkit::Point a = r.ModuleCentre(sym, 0, 0), b = r.ModuleCentre(sym, n - 1, n - 1);
        const double cx = (a.x + b.x) / 2, cy = (a.y + b.y) / 2;
        const double diagonal = std::hypot(b.x - a.x, b.y - a.y) + c.module * std::sqrt(2.0);
        const auto check = [&](const vexo::REGION_QUAD &q, const char *what) {
            double qx = 0, qy = 0, qd = 0;
            MeasureQuad(q, &qx, &qy, &qd);
            EXPECT_NEAR(qx, cx, c.module) << where << ": " << what << " centre x";
            EXPECT_NEAR(qy, cy, c.module) << where << ": " << what << " centre y";
            EXPECT_NEAR(qd, diagonal, 2.5 * c.module) << where << ": " << what << " diagonal";
        };
        const vexo::RESULT_STORE &rs = vexo::g_params.resultStore;
        ASSERT_GE(rs.storedCount, 1) << where;
        check(rs.storedQuad[0], "stored quad");
        ASSERT_GE(vexo::g_multiList.entryCount, 1) << where;
        check(vexo::g_multiList.entries[0].outline, "result outline");
        ASSERT_GE(vexo::g_state.decodedQuadCount, 1) << where;
        check(vexo::g_state.decodedQuads[0], "decoded quad");
    }
}

}  // namespace large_modules
