// The other reader of the sweeps' peers programs (peer_hook.h): Debian's zxing-cpp 1.4 with its
// defaults, the sweep's symbology alone, the exact bytes. Installed before main runs. Where a
// linear symbology's text has forms, the one the sweep's decoder settings give is asked of
// zxing-cpp too: full ASCII Code 39, Codabar's start and stop, EAN/UPC add-ons.
#include <ZXing/ReadBarcode.h>

#include "support/peer_hook.h"

namespace {

using ZXing::BarcodeFormat;

ZXing::BarcodeFormats FormatsOf(testkit::PeerSymbology s) {
    switch (s) {
        case testkit::PeerSymbology::kAztec: return BarcodeFormat::Aztec;
        case testkit::PeerSymbology::kQrCode: return BarcodeFormat::QRCode;
        case testkit::PeerSymbology::kPdf417: return BarcodeFormat::PDF417;
        case testkit::PeerSymbology::kDataMatrix: return BarcodeFormat::DataMatrix;
        case testkit::PeerSymbology::kCode128: return BarcodeFormat::Code128;
        case testkit::PeerSymbology::kEanUpc:
        case testkit::PeerSymbology::kEanUpcAddOn:
            return BarcodeFormat::EAN13 | BarcodeFormat::UPCA | BarcodeFormat::EAN8 | BarcodeFormat::UPCE;
        case testkit::PeerSymbology::kCode39:
        case testkit::PeerSymbology::kCode39FullAscii: return BarcodeFormat::Code39;
        case testkit::PeerSymbology::kCode93: return BarcodeFormat::Code93;
        case testkit::PeerSymbology::kCodabar: return BarcodeFormat::Codabar;
        case testkit::PeerSymbology::kItf: return BarcodeFormat::ITF;
        case testkit::PeerSymbology::kDataBar: return BarcodeFormat::DataBar;
        case testkit::PeerSymbology::kDataBarExpanded: return BarcodeFormat::DataBarExpanded;
        case testkit::PeerSymbology::kNone: break;
    }
    return BarcodeFormat::None;
}

bool ZxingReads(const testkit::Frame &f, testkit::PeerSymbology s, const std::string &bytes) {
    const ZXing::BarcodeFormats formats = FormatsOf(s);
    if (formats.empty()) return false;  // no formats would mean every format to zxing-cpp
    ZXing::DecodeHints hints;
    hints.setFormats(formats);
    hints.setTryCode39ExtendedMode(s == testkit::PeerSymbology::kCode39FullAscii);
    hints.setReturnCodabarStartEnd(s == testkit::PeerSymbology::kCodabar);
    if (s == testkit::PeerSymbology::kEanUpcAddOn) hints.setEanAddOnSymbol(ZXing::EanAddOnSymbol::Read);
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
