// The GS1 DataBar stacked frames sweep read by two other decoders on the same frames
// (zxing-cpp with its defaults, zbar as zbarimg runs it), for the sweep's pass marks. Not a
// test: run by hand when the sweep's frames change, and its table copied into
// test_lineimg_frame_databar_symbols.cpp (kStackedPeerMarks).
//
// usage: databar_frames_peers                 one line per form and module size: frames,
//                                              zxing-cpp, zbar
//        databar_frames_peers FORM MODULE [DIR]
//                                              the frames of one cell, one line each (and
//                                              each frame written to DIR as SEED.pgm)
#include <zbar.h>

#include <ZXing/ReadBarcode.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "databar_stacked_frames.h"
#include "support/zbar_scan.h"

namespace {

using namespace zbar;

bool ZxingReads(const testkit::Frame &f, const dbstk::Form &form) {
    ZXing::DecodeHints hints;
    hints.setFormats(form.symbology == BARCODE_DBAR_EXPSTK ? ZXing::BarcodeFormat::DataBarExpanded
                                                            : ZXing::BarcodeFormat::DataBar);
    const ZXing::ImageView view(f.pixels.data(), f.width, f.height, ZXing::ImageFormat::Lum);
    const ZXing::Result r = ZXing::ReadBarcode(view, hints);
    if (!r.isValid()) return false;
    const bool fixed = form.symbology != BARCODE_DBAR_EXPSTK;
    return dbstk::Plain(r.text(), fixed) == dbstk::Plain(form.text, fixed);
}

bool ZbarReads(const testkit::Frame &f, const dbstk::Form &form) {
    const bool fixed = form.symbology != BARCODE_DBAR_EXPSTK;
    return testkit::ZbarScan(f, {zbar::ZBAR_DATABAR, zbar::ZBAR_DATABAR_EXP}, [&](const zbar::zbar_symbol_t *s) {
        return dbstk::Plain(zbar::zbar_symbol_get_data(s), fixed) == dbstk::Plain(form.text, fixed);
    });
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 3 || argc == 4) {
        const int form = std::atoi(argv[1]), m = std::atoi(argv[2]);
        if (form < 0 || form >= dbstk::kFormCount || m < 0 || m >= dbstk::kModuleCount) return 2;
        const testkit::Symbol symbol = dbstk::MakeSymbol(dbstk::kForms[form]);
        dbstk::ForEachCase(form, m, [&](const dbstk::Case &c) {
            const testkit::Frame f = dbstk::Render(symbol, c);
            if (argc == 4) imageio::WritePgm(std::string(argv[3]) + "/" + std::to_string(c.seed) + ".pgm", f);
            std::printf("angle %3d blur %.1f noise %.0f seed %llu: zxing-cpp %d zbar %d\n", c.angle, c.blur, c.noise,
                        static_cast<unsigned long long>(c.seed), ZxingReads(f, dbstk::kForms[form]) ? 1 : 0,
                        ZbarReads(f, dbstk::kForms[form]) ? 1 : 0);
        });
        return 0;
    }
    std::printf("// form, module: frames, zxing-cpp, zbar\n");
    for (int form = 0; form < dbstk::kFormCount; ++form) {
        const testkit::Symbol symbol = dbstk::MakeSymbol(dbstk::kForms[form]);
        for (int m = 0; m < dbstk::kModuleCount; ++m) {
            int frames = 0, zx = 0, zb = 0;
            dbstk::ForEachCase(form, m, [&](const dbstk::Case &c) {
                const testkit::Frame f = dbstk::Render(symbol, c);
                ++frames;
                zx += ZxingReads(f, dbstk::kForms[form]) ? 1 : 0;
                zb += ZbarReads(f, dbstk::kForms[form]) ? 1 : 0;
            });
            std::printf("    {%d, %d, %d, %d, %d},  // %s, %.1f px\n", form, m, frames, zx, zb,
                        dbstk::kForms[form].name, dbstk::kModules[m]);
            std::fflush(stdout);
        }
    }
    return 0;
}
