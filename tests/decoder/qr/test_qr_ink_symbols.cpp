// Ink at every grey level and symbols at the frame's edge: QR Code and Micro QR rendered
// with their ink at grey 0 read as with it at 1, and a Micro QR symbol whose quiet zone ends
// at the frame's edge reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/test_hooks.h"
#include "support/testkit.h"
#include "vexo3.h"
#include "support/sweep_sample.h"

namespace qr_ink {
namespace {

constexpr uint32_t kMicroQrCodeId = 0x103;

struct InkCase {
    int symbology;
    int version;  // libzint's option2: M1-M4 as 1-4, QR versions as given
    const char *text;
    int smallest, largest;  // module sizes in pixels
};

// Micro QR from 3 px a module (at 2 px neither level reads) to 12; the QR versions at 2-4 px,
// version 40 at 2-3 (at 4 px it is 708 pixels tall, more than the 640 rows the decoder
// searches in a large frame).
const InkCase kInkCases[] = {
    {BARCODE_MICROQR, 1, "12345", 3, 12},       {BARCODE_MICROQR, 2, "AB-12", 3, 12},
    {BARCODE_MICROQR, 3, "micro qr!", 3, 12},   {BARCODE_MICROQR, 4, "Micro QR, M4-L", 3, 12},
    {BARCODE_QRCODE, 10, "version 10", 2, 4},   {BARCODE_QRCODE, 20, "version 20", 2, 4},
    {BARCODE_QRCODE, 30, "version 30", 2, 4},   {BARCODE_QRCODE, 40, "version 40", 2, 3},
};

testkit::Symbol Make(const InkCase &c) {
    testkit::SymbolInput in;
    in.symbology = c.symbology;
    in.data = c.text;
    in.option2 = c.version;
    return testkit::Encode(in);
}

bool Reads(const InkCase &c, const testkit::DecodeResult &r) {
    const uint32_t code = c.symbology == BARCODE_MICROQR ? kMicroQrCodeId : VEXO_CODE_QR;
    return testkit::ReadAs(r, c.text, code, "]Q1");
}

class QrInk : public ::testing::Test {
protected:
    void SetUp() override {
        vexo::Test_ResetDecoderStatics();
        testkit::InitDecoder();
    }
};

// A pixel of grey 0 is ink, not a marker for "outside" or "unset": the format and version
// samples of both symbologies once left such pixels out of their light-dark range.
TEST_F(QrInk, InkAtZeroReadsAsAtOne) {
    uint64_t symbol = 0;
    for (const InkCase &c : kInkCases) {
        const testkit::Symbol s = Make(c);
        ASSERT_TRUE(s.ok) << c.text << ": " << s.error;
        uint64_t index = 0;
        ++symbol;
        for (int m = c.smallest; m <= c.largest; ++m) {
            const int w = std::min(1280, std::max(752, (s.cols + 16) * m));
            const int h = std::min(960, std::max(480, (s.rows + 16) * m));
            for (int ink : {1, 0}) {
                // Grey 0 is what the test is about: the sample keeps it.
                if (ink != 0 && !testkit::InSweepSample(index++, symbol)) continue;
                const testkit::Rendered r = testkit::Render(
                    s, {.width = w, .height = h, .moduleSize = static_cast<double>(m), .dark = ink, .light = 255, .background = 255});
                EXPECT_TRUE(Reads(c, testkit::DecodeFrame(r.frame))) << c.text << " at " << m << " px, ink at grey " << ink;
            }
        }
    }
}

// A lone finder pattern near the frame's edge once gave no candidate when a QR symbol
// (three patterns wide) would leave the frame: Micro QR with the standard's two modules of
// quiet zone and the frame ending there, as a cropped image framed with a small margin.
TEST_F(QrInk, MicroQrWithItsQuietZoneAtTheFrameEdge) {
    for (const InkCase &c : kInkCases) {
        if (c.symbology != BARCODE_MICROQR) continue;
        const testkit::Symbol s = Make(c);
        ASSERT_TRUE(s.ok) << c.text << ": " << s.error;
        for (int m = 3; m <= 8; ++m) {
            for (int ink : {0, 40}) {
                const int side = (s.cols + 4) * m;
                const testkit::Rendered r = testkit::Render(s, {.width = side, .height = side, .moduleSize = static_cast<double>(m),
                                                                .quietZone = 2, .dark = ink, .light = 230, .background = 230});
                EXPECT_TRUE(Reads(c, testkit::DecodeFrame(r.frame))) << c.text << " at " << m << " px, ink at grey " << ink;
            }
        }
    }
}

// Modules of 2 px at the centre of a 1280 x 960 frame: single-precision sums of raw
// coordinates there lost the finder rings' sides and the finder and grid transforms, and
// neither symbology read at any angle. The exact fits' looks read them; the plain look still
// comes first (Micro QR) or after (QR Code), so what it read still reads.
TEST_F(QrInk, TwoPixelModulesAtTheCentreOfALargeFrame) {
    // Cells of the module-size sweep (its symbols, inks and seeds): angle index (15 degrees
    // apart), ink 0 on 255 or 20 on 235, camera blur and noise.
    struct SmallCase {
        InkCase symbol;
        int angle, ink;
        bool camera;
    };
    const InkCase qr{BARCODE_QRCODE, 0, "QR at every size", 2, 2};
    const InkCase micro{BARCODE_MICROQR, 0, "MQR 1234", 2, 2};
    const SmallCase cases[] = {
        {qr, 0, 0, false}, {qr, 0, 1, false}, {qr, 1, 0, true},     {qr, 2, 0, false},
        {qr, 1, 1, true},  {qr, 3, 1, true},  {micro, 0, 0, false}, {micro, 0, 1, true},
        {micro, 2, 0, false}, {micro, 3, 0, false},
        // The plain corners made these finders a quarter too small for the ring search; the
        // second look sizes it from the exact corners.
        {micro, 1, 1, true}, {micro, 2, 0, true},
    };
    for (const SmallCase &c : cases) {
        const testkit::Symbol s = Make(c.symbol);
        ASSERT_TRUE(s.ok) << c.symbol.text << ": " << s.error;
        testkit::RenderOptions o;
        o.width = 1280;
        o.height = 960;
        o.moduleSize = 2;
        o.angleDeg = 15.0 * c.angle;
        o.dark = c.ink == 0 ? 0 : 20;
        o.light = c.ink == 0 ? 255 : 235;
        o.background = o.light;
        if (c.camera) {
            o.blurSigma = 0.6;
            o.noiseSigma = 2;
        }
        o.seed = static_cast<uint64_t>((c.symbol.symbology == BARCODE_QRCODE ? 22040 : 23040) + c.angle);
        const testkit::Rendered r = testkit::Render(s, o);
        EXPECT_TRUE(Reads(c.symbol, testkit::DecodeFrame(r.frame)))
            << c.symbol.text << " at 2 px, " << 15 * c.angle << " degrees, ink " << o.dark << (c.camera ? ", camera" : "");
    }
}

}  // namespace
}  // namespace qr_ink
