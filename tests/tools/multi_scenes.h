// Images of several symbols on a light ground, made with libzint as a camera would see a
// shelf or a sheet of labels: decode-image --multi's tests (test_multi.cpp) and the cost
// figure of its search (bench/multi_read_bench.cpp).
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "imageio/frame.h"
#include "support/render.h"
#include "support/symbol.h"

namespace multiscene {

using imageio::Frame;

struct Placed {
    int symbology;
    const char *data;
    double moduleSize;
    int x, y;               // top-left of its tile (the symbol and 4 modules of paper round it)
    const char *text;       // what it reads as
    const char *typeName;    // decode-image's name of it
};

struct Tile {
    int x0, y0, x1, y1;  // [x0, x1) x [y0, y1)
};

// A symbol with 4 modules of paper round it (empty when libzint refuses it).
inline Frame DrawTile(const Placed &p) {
    testkit::SymbolInput in;
    in.symbology = p.symbology;
    in.data = p.data;
    const testkit::Symbol s = testkit::Encode(in);
    testkit::RenderOptions r;
    const double margin = 4;
    r.moduleSize = p.moduleSize;
    r.width = static_cast<int>((s.width + 2 * margin) * p.moduleSize + 0.5);
    r.height = static_cast<int>((s.height + 2 * margin) * p.moduleSize + 0.5);
    r.quietZone = margin;
    r.background = r.light;
    return testkit::Render(s, r).frame;
}

// The symbols laid on a light ground of w x h; tiles: where each landed.
inline Frame Compose(int w, int h, const std::vector<Placed> &symbols, std::vector<Tile> *tiles) {
    Frame f(w, h, 220);
    for (const Placed &p : symbols) {
        const Frame t = DrawTile(p);
        for (int y = 0; y < t.height && p.y + y < h; ++y) {
            for (int x = 0; x < t.width && p.x + x < w; ++x) f.At(p.x + x, p.y + y) = t.At(x, y);
        }
        tiles->push_back({p.x, p.y, std::min(w, p.x + t.width), std::min(h, p.y + t.height)});
    }
    return f;
}

struct Scene {
    const char *name;
    int width, height;
    std::vector<Placed> symbols;
};

// Three EAN-8 as on a shelf, five Data Matrix, a QR Code beside a Code 128 and a PDF417,
// four QR Codes of different sizes.
inline const std::vector<Scene> &Scenes() {
    static const std::vector<Scene> kScenes = {
        {"ean8.png", 900, 320,
         {{BARCODE_EANX, "1234567", 3, 10, 20, "12345670", "EAN-8"},
          {BARCODE_EANX, "9638507", 3, 320, 60, "96385074", "EAN-8"},
          {BARCODE_EANX, "5512345", 3, 620, 10, "55123457", "EAN-8"}}},
        {"datamatrix.png", 640, 420,
         {{BARCODE_DATAMATRIX, "DM one", 5, 20, 20, "DM one", "Data Matrix"},
          {BARCODE_DATAMATRIX, "DM two", 5, 240, 30, "DM two", "Data Matrix"},
          {BARCODE_DATAMATRIX, "DM three", 5, 450, 20, "DM three", "Data Matrix"},
          {BARCODE_DATAMATRIX, "DM four", 5, 100, 240, "DM four", "Data Matrix"},
          {BARCODE_DATAMATRIX, "DM five", 5, 380, 250, "DM five", "Data Matrix"}}},
        {"mixed.png", 900, 420,
         {{BARCODE_QRCODE, "QR beside", 5, 20, 20, "QR beside", "QR Code"},
          {BARCODE_CODE128, "CODE128-42", 3, 300, 40, "CODE128-42", "Code 128"},
          {BARCODE_PDF417, "PDF417 beside a QR Code", 2, 300, 240, "PDF417 beside a QR Code", "PDF417"}}},
        {"qr4.png", 760, 560,
         {{BARCODE_QRCODE, "first of four", 4, 20, 20, "first of four", "QR Code"},
          {BARCODE_QRCODE, "second of four, a longer text for a larger version", 3, 400, 30,
           "second of four, a longer text for a larger version", "QR Code"},
          {BARCODE_QRCODE, "third", 5, 60, 300, "third", "QR Code"},
          {BARCODE_QRCODE, "https://example.com/fourth-of-four", 4, 420, 320, "https://example.com/fourth-of-four", "QR Code"}}},
        {"bigsmall.png", 900, 600,
         {{BARCODE_QRCODE, "a large QR Code of version four or so with this text in it, some more", 7, 20, 20, "a large QR Code of version four or so with this text in it, some more", "QR Code"},
          {BARCODE_DATAMATRIX, "small", 3, 300 + 160, 40, "small", "Data Matrix"},
          {BARCODE_EANX, "9638507", 2, 300 + 160, 200, "96385074", "EAN-8"},
          {BARCODE_QRCODE, "q", 3, 20, 430, "q", "QR Code"},
          {BARCODE_DATAMATRIX, "under", 3, 200, 440, "under", "Data Matrix"}}},
        {"microqr.png", 700, 400,
         {{BARCODE_MICROQR, "12345", 6, 20, 20, "12345", "Micro QR"},
          {BARCODE_DATAMATRIX, "beside micro", 5, 300, 40, "beside micro", "Data Matrix"},
          {BARCODE_QRCODE, "qr beside micro", 4, 420, 200, "qr beside micro", "QR Code"}}},
        // Framed larger than the 960 x 640 the decoder searches in one frame: a symbol in
        // each corner.
        {"corners.png", 1200, 900,
         {{BARCODE_DATAMATRIX, "top left", 6, 10, 10, "top left", "Data Matrix"},
          {BARCODE_QRCODE, "top right", 6, 1000, 10, "top right", "QR Code"},
          {BARCODE_DATAMATRIX, "bottom left", 6, 10, 740, "bottom left", "Data Matrix"},
          {BARCODE_QRCODE, "bottom right", 6, 1000, 700, "bottom right", "QR Code"}}},
    };
    return kScenes;
}

}  // namespace multiscene
