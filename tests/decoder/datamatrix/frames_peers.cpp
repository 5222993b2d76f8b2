// The Data Matrix frames sweep read by two other decoders on the same frames (zxing-cpp
// with its defaults, libdmtx as dmtxread runs it), for the sweep's pass marks. Not a test:
// run by hand when the sweep's frames change, and its table copied into
// test_frames_symbols.cpp (kFramesPeerMarks).
//
// usage: dm_frames_peers [--dmtx-ms MS] SIZE...   one line per frame,
//                                                  "peer: SIZE MODULE ANGLE NOISE INVERT ZX DMTX"
//        dm_frames_peers --table FILE...           the per-cell table from such lines
// --dmtx-ms gives libdmtx at most MS milliseconds a frame (dmtxread's -m): on the 1280 x 960
// frames of the largest symbols it otherwise spends half a minute on a frame it cannot read.
#include <dmtx.h>

#include <ZXing/ReadBarcode.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "dm_frames_util.h"

namespace {

bool ZxingReads(const testkit::Frame &f, const std::string &text) {
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::DataMatrix);
    const ZXing::ImageView view(f.pixels.data(), f.width, f.height, ZXing::ImageFormat::Lum);
    const ZXing::Result r = ZXing::ReadBarcode(view, hints);
    if (!r.isValid()) return false;
    const ZXing::ByteArray &b = r.bytes();
    return std::string(b.begin(), b.end()) == text;
}

// As dmtxread with its defaults: regions tried in turn until one decodes or none is left
// (or the time limit, when one is given, has passed).
bool DmtxReads(const testkit::Frame &f, const std::string &text, int limitMs) {
    std::vector<unsigned char> pixels(f.pixels.begin(), f.pixels.end());
    DmtxImage *img = dmtxImageCreate(pixels.data(), f.width, f.height, DmtxPack8bppK);
    if (img == nullptr) return false;
    DmtxDecode *dec = dmtxDecodeCreate(img, 1);
    bool read = false;
    DmtxTime until = dmtxTimeAdd(dmtxTimeNow(), limitMs);
    while (dec != nullptr && !read) {
        DmtxRegion *reg = dmtxRegionFindNext(dec, limitMs > 0 ? &until : nullptr);
        if (reg == nullptr) break;
        DmtxMessage *msg = dmtxDecodeMatrixRegion(dec, reg, DmtxUndefined);
        if (msg != nullptr) {
            read = std::string(reinterpret_cast<const char *>(msg->output), msg->outputIdx) == text;
            dmtxMessageDestroy(&msg);
        }
        dmtxRegionDestroy(&reg);
    }
    if (dec != nullptr) dmtxDecodeDestroy(&dec);
    dmtxImageDestroy(&img);
    return read;
}

int AngleClass(int angle) {
    if (angle % 90 == 0) return 0;
    return angle % 90 == 45 ? 1 : 2;
}

// Lines "peer: ..." of the runs become, per module size and angle class, the frames and
// what each peer read, and the better of the two.
int Table(int argc, char **argv) {
    int frames[9][3] = {}, zx[9][3] = {}, dm[9][3] = {};
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i]);
        std::string line;
        while (std::getline(in, line)) {
            int size, module, angle, noise, invert, a, b;
            if (std::sscanf(line.c_str(), "peer: %d %d %d %d %d %d %d", &size, &module, &angle, &noise, &invert, &a,
                            &b) != 7 ||
                module < 3 || module > 8) {
                continue;
            }
            const int k = AngleClass(angle);
            frames[module][k] += 1;
            zx[module][k] += a;
            dm[module][k] += b;
        }
    }
    std::printf("// module, angle class: frames, zxing-cpp, libdmtx\n");
    for (int m = 3; m <= 8; ++m) {
        for (int k = 0; k < 3; ++k) std::printf("    {%d, %d, %d, %d, %d},\n", m, k, frames[m][k], zx[m][k], dm[m][k]);
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--table") == 0) return Table(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: dm_frames_peers SIZE... | --table FILE...\n");
        return 2;
    }
    int limitMs = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dmtx-ms") == 0 && i + 1 < argc) {
            limitMs = std::atoi(argv[++i]);
            continue;
        }
        const int size = std::atoi(argv[i]);
        if (size < 1 || size > dmframes::kAllSizes) continue;
        const std::string text = dmframes::TextFor(size);
        const testkit::Symbol s = dmtest::DataMatrix(text, size);
        for (int module = 3; module <= 8; ++module) {
            for (int angle = 0; angle < 360; angle += 15) {
                for (int noise : {1, 3}) {
                    for (bool invert : {false, true}) {
                        const dmframes::Case c = dmframes::SweepCase(size, module, angle, noise, invert);
                        dmframes::Outcome o;
                        const testkit::Frame f = dmframes::RenderCase(s, c, &o);
                        if (!o.fits) continue;
                        std::printf("peer: %d %d %d %d %d %d %d\n", size, module, angle, noise, invert ? 1 : 0,
                                    ZxingReads(f, text) ? 1 : 0, DmtxReads(f, text, limitMs) ? 1 : 0);
                        std::fflush(stdout);
                    }
                }
            }
        }
    }
    return 0;
}
