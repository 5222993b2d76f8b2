// The Micro QR frames sweep read by Debian's zxing-cpp (1.4, its defaults, Micro QR only) on
// the same frames, for the sweep's pass marks. Not a test: run by hand when the sweep's
// frames change, and its output copied into mqr_sweep_peer_reads.inc.
//
// usage: mqr_frames_peers   one line per symbol and module size: {kind, module, "reads"},
//                           where reads holds one 0/1 per angle step and noise, in the
//                           sweep's order (angle 0 noise 1, angle 0 noise 3, angle 15 ...).
#include <ZXing/ReadBarcode.h>

#include <cstdio>
#include <string>

#include "mqr_frames_util.h"

namespace {

bool ZxingReads(const testkit::Frame &f, const std::string &text) {
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::MicroQRCode);
    const ZXing::ImageView view(f.pixels.data(), f.width, f.height, ZXing::ImageFormat::Lum);
    const ZXing::Result r = ZXing::ReadBarcode(view, hints);
    if (!r.isValid()) return false;
    const ZXing::ByteArray &b = r.bytes();
    return std::string(b.begin(), b.end()) == text;
}

}  // namespace

int main() {
    for (int kind = 0; kind < 8; ++kind) {
        for (int module = 3; module <= 8; ++module) {
            std::string reads;
            for (int a = 0; a < 24; ++a) {
                for (int noise : {1, 3}) {
                    const mqrframes::FrameCase c = mqrframes::MqrSweepCase(kind, module, a, noise);
                    reads += ZxingReads(mqrframes::RenderFrame(c).frame, mqrframes::kKinds[kind].text) ? '1' : '0';
                }
            }
            std::printf("{%d, %d, \"%s\"},\n", kind, module, reads.c_str());
            std::fflush(stdout);
        }
    }
    return 0;
}
