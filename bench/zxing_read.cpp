// zxing_read: Debian's zxing-cpp on image files, read through the tools' image library (the
// same grey pixels decode-image gets), one JSON line per file as decode-image --json writes
// it: "file", "decoded", "symbology" (zxing-cpp's name), "text". For scripts/compare-corpus.sh.
#define ZX_USE_UTF8 1
#include <ZXing/BarcodeFormat.h>
#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>
#include <ZXing/Result.h>

#include <cstdio>
#include <string>

#include "imageio/image_io.h"
#include "runner/text.h"

int main(int argc, char **argv) {
    ZXing::DecodeHints hints;
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        imageio::Frame f;
        std::string error;
        if (!imageio::LoadImage(argv[i], &f, &error)) {
            std::fprintf(stderr, "zxing_read: %s: %s\n", argv[i], error.c_str());
            status = 2;
            continue;
        }
        const ZXing::ImageView view(f.pixels.data(), f.width, f.height, ZXing::ImageFormat::Lum);
        const ZXing::Result r = ZXing::ReadBarcode(view, hints);
        std::string line = "{\"file\":" + runner::JsonString(argv[i]) + ",\"decoded\":" + (r.isValid() ? "true" : "false");
        if (r.isValid()) {
            line += ",\"symbology\":" + runner::JsonString(ZXing::ToString(r.format())) + ",\"text\":" + runner::JsonString(r.text());
        }
        std::printf("%s}\n", line.c_str());
    }
    return status;
}
