// The other reader of the sweeps' peers programs (peer_hook.h): Debian's zxing-cpp 1.4 with its
// defaults, the sweep's symbology alone, the exact bytes. Installed before main runs.
#include <ZXing/ReadBarcode.h>

#include "support/peer_hook.h"

namespace {

ZXing::BarcodeFormat FormatOf(testkit::PeerSymbology s) {
    switch (s) {
        case testkit::PeerSymbology::kAztec: return ZXing::BarcodeFormat::Aztec;
        case testkit::PeerSymbology::kQrCode: return ZXing::BarcodeFormat::QRCode;
        case testkit::PeerSymbology::kPdf417: return ZXing::BarcodeFormat::PDF417;
        case testkit::PeerSymbology::kDataMatrix: return ZXing::BarcodeFormat::DataMatrix;
    }
    return ZXing::BarcodeFormat::None;
}

bool ZxingReads(const testkit::Frame &f, testkit::PeerSymbology s, const std::string &bytes) {
    ZXing::DecodeHints hints;
    hints.setFormats(FormatOf(s));
    const ZXing::ImageView view(f.pixels.data(), f.width, f.height, ZXing::ImageFormat::Lum);
    const ZXing::Result r = ZXing::ReadBarcode(view, hints);
    if (!r.isValid()) return false;
    const ZXing::ByteArray &b = r.bytes();
    return std::string(b.begin(), b.end()) == bytes;
}

struct Install {
    Install() { testkit::g_peerReader = &ZxingReads; }
} g_install;

}  // namespace
