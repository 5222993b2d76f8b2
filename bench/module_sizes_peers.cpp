// module_sizes_peers: the module-size sweep's frames (tests/decoder/sizes/sizes_frames.h)
// read by this decoder and, on the very same frames, by Debian's zxing-cpp 1.4, zbar (linear
// symbologies) and libdmtx (Data Matrix). The peers' reads are the sweep's pass marks
// (copied into tests/decoder/sizes/sizes_peer_reads.inc by scripts/module-sizes-table.sh);
// ours give the band each symbology reads.
//
// usage: module_sizes_peers [--kinds i,j,...] [--ours]   (--ours: this decoder only)
//   one line per symbology, frame and module size and reader:
//     P kind frame module2 bits   (any peer)     O kind frame module2 bits   (this decoder)
//   module2 is twice the module size; bits one character per variant in VariantIndex order:
//   1 read, 0 not read, - no such frame (the size does not fit at that angle).
// zbar first: its C++ wrappers do not survive the other libraries' macros.
#include <zbar.h>

#include <ZXing/BarcodeFormat.h>
#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>
#include <ZXing/Result.h>
#include <dmtx.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "sizes_frames.h"
#include "support/zbar_scan.h"

namespace {

bool ZxingReadsHere(const sizes::Kind &k, const testkit::Frame &f) {
    ZXing::DecodeHints hints;
    hints.setFormats(static_cast<ZXing::BarcodeFormat>(k.zxingFormat));
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    const ZXing::ImageView view(f.pixels.data(), f.width, f.height, ZXing::ImageFormat::Lum);
    return ZXing::ReadBarcode(view, hints).isValid();
}

// In a child process: Debian's zxing-cpp 1.4 aborts on an internal assertion on some
// DataBar frames, and a peer that crashes has not read the frame.
bool ZxingReads(const sizes::Kind &k, const testkit::Frame &f) {
    if (k.zxingFormat == 0) return false;
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) return ZxingReadsHere(k, f);
    if (pid == 0) _exit(ZxingReadsHere(k, f) ? 0 : 1);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

using namespace zbar;  // NOLINT: the C interface lives in zbar's namespace under C++

bool ZbarReads(const sizes::Kind &k, const testkit::Frame &f) {
    if (k.zbarType == 0) return false;
    return testkit::ZbarScan(f, {static_cast<zbar_symbol_type_t>(k.zbarType)}, [&](const zbar_symbol_t *s) {
        const int t = zbar_symbol_get_type(s);
        // zbar reports a 13-digit EAN that starts with 978 as ISBN-13.
        return t == k.zbarType || (k.zbarType == sizes::kZbEan13 && t == sizes::kZbIsbn13);
    });
}

bool DmtxReads(const sizes::Kind &k, const testkit::Frame &f) {
    if ((k.peers & sizes::kDmtx) == 0) return false;
    std::vector<unsigned char> px(f.pixels.begin(), f.pixels.end());
    DmtxImage *img = dmtxImageCreate(px.data(), f.width, f.height, DmtxPack8bppK);
    if (img == nullptr) return false;
    DmtxDecode *dec = dmtxDecodeCreate(img, 1);
    bool read = false;
    if (dec != nullptr) {
        DmtxTime until = dmtxTimeAdd(dmtxTimeNow(), 3000);
        DmtxRegion *reg = dmtxRegionFindNext(dec, &until);
        if (reg != nullptr) {
            DmtxMessage *msg = dmtxDecodeMatrixRegion(dec, reg, DmtxUndefined);
            if (msg != nullptr) {
                read = static_cast<size_t>(msg->outputIdx) == std::strlen(k.text) && std::memcmp(msg->output, k.text, static_cast<size_t>(msg->outputIdx)) == 0;
                dmtxMessageDestroy(&msg);
            }
            dmtxRegionDestroy(&reg);
        }
        dmtxDecodeDestroy(&dec);
    }
    dmtxImageDestroy(&img);
    return read;
}

std::vector<int> ParseKinds(int argc, char **argv) {
    std::vector<int> kinds;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--kinds") != 0) continue;
        for (const char *p = argv[i + 1]; *p != '\0';) {
            char *end = nullptr;
            kinds.push_back(static_cast<int>(std::strtol(p, &end, 10)));
            p = *end == ',' ? end + 1 : end;
            if (end == p && *p != '\0') break;
        }
    }
    if (kinds.empty())
        for (int k = 0; k < sizes::kKindCount; ++k) kinds.push_back(k);
    return kinds;
}

}  // namespace

int main(int argc, char **argv) {
    bool oursOnly = false;
    for (int i = 1; i < argc; ++i) oursOnly = oursOnly || std::strcmp(argv[i], "--ours") == 0;
    for (int kind : ParseKinds(argc, argv)) {
        if (kind < 0 || kind >= sizes::kKindCount) continue;
        const sizes::Kind &k = sizes::kKinds[kind];
        const testkit::Symbol sym = sizes::MakeSymbol(k);
        if (!sym.ok) {
            std::fprintf(stderr, "module_sizes_peers: %s: %s\n", k.name, sym.error.c_str());
            continue;
        }
        // (frame, module2) -> bits of peers and ours
        std::map<std::pair<int, int>, std::pair<std::string, std::string>> lines;
        for (const sizes::Cell &c : sizes::KindCells(kind)) {
            const testkit::Rendered r = sizes::RenderCell(c, sym);
            auto &line = lines[{c.frame, static_cast<int>(c.module * 2)}];
            if (line.first.empty()) line = {std::string(sizes::kVariants, '-'), std::string(sizes::kVariants, '-')};
            const bool peer = !oursOnly && (ZxingReads(k, r.frame) || ZbarReads(k, r.frame) || DmtxReads(k, r.frame));
            line.first[static_cast<size_t>(sizes::VariantIndex(c))] = peer ? '1' : '0';
            line.second[static_cast<size_t>(sizes::VariantIndex(c))] = sizes::DecoderReads(c, r.frame) ? '1' : '0';
        }
        for (const auto &[key, bits] : lines) {
            if (!oursOnly) std::printf("P %d %d %d %s\n", kind, key.first, key.second, bits.first.c_str());
            std::printf("O %d %d %d %s\n", kind, key.first, key.second, bits.second.c_str());
        }
        std::fflush(stdout);
    }
    return 0;
}
