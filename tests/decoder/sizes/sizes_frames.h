// The module-size sweep's frames: one clean libzint symbol per symbology, padded on a white
// frame and rendered from the smallest module a handheld resolves up to the size where the
// symbol fills the frame, at four angles, two frame sizes, two ink levels, clean and through
// a mild camera (blur and noise), in both polarities where the read mode offers them.
// Shared by the sweep (test_sizes_symbols.cpp) and its peers' program
// (bench/bench_module_sizes.cpp), so both see the very same frames.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "linear/test_hooks_linear.h"
#include "support/testkit.h"

namespace sizes {

// Which peers read a symbology: bits of kZxing, kZbar, kDmtx.
inline constexpr int kZxing = 1, kZbar = 2, kDmtx = 4;

struct Kind {
    const char *name;
    int zint;            // libzint BARCODE_*
    const char *data;    // what is encoded (GS1 data in libzint's bracket form)
    int inputMode;
    const char *text;    // what the decoder transmits
    uint32_t codeId;
    bool twoD;
    uint32_t readMode;   // the read-mode property that offers light on dark; 0: none
    double minModule;    // the sweep's smallest module, px
    int peers;           // the peers that read it
    int zxingFormat;     // bit of ZXing::BarcodeFormat (1.4 numbering), 0: none
    int zbarType;        // zbar_symbol_type_t, 0: none
};

// zxing-cpp 1.4's format bits and zbar's symbol types, spelled out so the test needs
// neither library.
enum : int {
    kZxAztec = 1 << 0, kZxCodabar = 1 << 1, kZxCode39 = 1 << 2, kZxCode93 = 1 << 3, kZxCode128 = 1 << 4,
    kZxDataBar = 1 << 5, kZxDataBarExp = 1 << 6, kZxDataMatrix = 1 << 7, kZxEan8 = 1 << 8, kZxEan13 = 1 << 9,
    kZxItf = 1 << 10, kZxMaxi = 1 << 11, kZxPdf417 = 1 << 12, kZxQr = 1 << 13, kZxUpcA = 1 << 14,
    kZxUpcE = 1 << 15, kZxMicroQr = 1 << 16,
};
enum : int {
    kZbEan8 = 8, kZbUpcE = 9, kZbIsbn10 = 10, kZbUpcA = 12, kZbEan13 = 13, kZbIsbn13 = 14, kZbI25 = 25,
    kZbDataBar = 34, kZbDataBarExp = 35, kZbCodabar = 38, kZbCode39 = 39, kZbCode93 = 93, kZbCode128 = 128,
};

// clang-format off
inline const Kind kKinds[] = {
    // linear
    {"Code 128", BARCODE_CODE128, "Scan-42", DATA_MODE, "Scan-42", VEXO_CODE_CODE128, false, 0, 1.5, kZxing | kZbar, kZxCode128, kZbCode128},
    {"GS1-128", BARCODE_GS1_128, "[01]09501101530003", GS1_MODE, "0109501101530003", VEXO_CODE_GS1_128, false, 0, 1.5, kZxing | kZbar, kZxCode128, kZbCode128},
    {"EAN-13", BARCODE_EANX, "400638133393", DATA_MODE, "4006381333931", VEXO_CODE_EAN13, false, 0, 1.5, kZxing | kZbar, kZxEan13, kZbEan13},
    {"EAN-8", BARCODE_EANX, "9638507", DATA_MODE, "96385074", VEXO_CODE_EAN8, false, 0, 1.5, kZxing | kZbar, kZxEan8, kZbEan8},
    {"UPC-A", BARCODE_UPCA, "03600029145", DATA_MODE, "036000291452", VEXO_CODE_UPCA, false, 0, 1.5, kZxing | kZbar, kZxUpcA, kZbUpcA},
    {"UPC-E", BARCODE_UPCE, "0123456", DATA_MODE, "1234565", VEXO_CODE_UPCE, false, 0, 1.5, kZxing | kZbar, kZxUpcE, kZbUpcE},
    {"Code 39", BARCODE_CODE39, "CODE-39", DATA_MODE, "*CODE-39*", VEXO_CODE_CODE39, false, 0, 1.5, kZxing | kZbar, kZxCode39, kZbCode39},
    {"Code 93", BARCODE_CODE93, "CODE93", DATA_MODE, "CODE93", VEXO_CODE_CODE93, false, 0, 1.5, kZxing | kZbar, kZxCode93, kZbCode93},
    {"Codabar", BARCODE_CODABAR, "A40156B", DATA_MODE, "A40156B", VEXO_CODE_CODABAR, false, 0, 1.5, kZxing | kZbar, kZxCodabar, kZbCodabar},
    {"Interleaved 2 of 5", BARCODE_C25INTER, "12345670", DATA_MODE, "12345670", VEXO_CODE_ITF, false, 0, 1.5, kZxing | kZbar, kZxItf, kZbI25},
    {"ITF-14", BARCODE_ITF14, "1540014128876", DATA_MODE, "15400141288763", VEXO_CODE_ITF14, false, 0, 1.5, kZxing | kZbar, kZxItf, kZbI25},
    {"IATA 2 of 5", BARCODE_C25IATA, "123456", DATA_MODE, "123456", VEXO_CODE_IATA25, false, 0, 1.5, 0, 0, 0},
    {"Matrix 2 of 5", BARCODE_C25STANDARD, "123456", DATA_MODE, "123456", VEXO_CODE_MATRIX25, false, 0, 1.5, 0, 0, 0},
    {"Industrial 2 of 5", BARCODE_C25IND, "123456", DATA_MODE, "123456", VEXO_CODE_INDUSTRIAL25, false, 0, 1.5, 0, 0, 0},
    {"Code 11", BARCODE_CODE11, "123-45", DATA_MODE, "123-4552", VEXO_CODE_CODE11, false, 0, 1.5, 0, 0, 0},
    {"MSI", BARCODE_MSI_PLESSEY, "1234567", DATA_MODE, "12345674", VEXO_CODE_MSI, false, 0, 1.5, 0, 0, 0},
    {"Plessey", BARCODE_PLESSEY, "12345A", DATA_MODE, "12345A", VEXO_CODE_PLESSEY, false, 0, 1.5, 0, 0, 0},
    {"DataBar", BARCODE_DBAR_OMN, "0950110153000", DATA_MODE, "09501101530003", VEXO_CODE_DATABAR, false, 0, 1.5, kZxing | kZbar, kZxDataBar, kZbDataBar},
    {"DataBar Limited", BARCODE_DBAR_LTD, "0950110153000", DATA_MODE, "09501101530003", VEXO_CODE_DATABAR, false, 0, 1.5, 0, 0, 0},
    {"DataBar Expanded", BARCODE_DBAR_EXP, "[01]09501101530003[10]AB12", GS1_MODE, "010950110153000310AB12", VEXO_CODE_DATABAR, false, 0, 1.5, kZxing | kZbar, kZxDataBarExp, kZbDataBarExp},
    // 2D
    {"PDF417", BARCODE_PDF417, "PDF417 sizes", DATA_MODE, "PDF417 sizes", VEXO_CODE_PDF417, true, 0, 2, kZxing, kZxPdf417, 0},
    {"MicroPDF417", BARCODE_MICROPDF417, "Micro 417", DATA_MODE, "Micro 417", VEXO_CODE_MICROPDF417, true, 0, 2, 0, 0, 0},
    {"QR Code", BARCODE_QRCODE, "QR at every size", DATA_MODE, "QR at every size", VEXO_CODE_QR, true, VEXO_ID_QR_READ_MODE, 2, kZxing, kZxQr, 0},
    {"Micro QR", BARCODE_MICROQR, "MQR 1234", DATA_MODE, "MQR 1234", VEXO_CODE_MICROQR, true, 0, 2, kZxing, kZxMicroQr, 0},
    {"Aztec", BARCODE_AZTEC, "Aztec at every size", DATA_MODE, "Aztec at every size", VEXO_CODE_AZTEC, true, VEXO_ID_AZTEC_READ_MODE, 2, kZxing, kZxAztec, 0},
    {"Data Matrix", BARCODE_DATAMATRIX, "DataMatrix sizes", DATA_MODE, "DataMatrix sizes", VEXO_CODE_DATAMATRIX, true, VEXO_ID_DATAMATRIX_READ_MODE, 2, kZxing | kDmtx, kZxDataMatrix, 0},
    {"MaxiCode", BARCODE_MAXICODE, "MaxiCode at every size", DATA_MODE, "MaxiCode at every size", VEXO_CODE_MAXICODE, true, 0, 4, kZxing, kZxMaxi, 0},
    {"Han Xin", BARCODE_HANXIN, "Han Xin sizes", DATA_MODE, "Han Xin sizes", VEXO_CODE_HANXIN, true, 0, 2, 0, 0, 0},
};
// clang-format on
inline constexpr int kKindCount = static_cast<int>(sizeof kKinds / sizeof kKinds[0]);

inline testkit::Symbol MakeSymbol(const Kind &k) {
    testkit::SymbolInput in;
    in.symbology = k.zint;
    in.data = k.data;
    in.inputMode = k.inputMode;
    if (k.zint == BARCODE_MAXICODE) in.option1 = 4;
    if (k.zint == BARCODE_MSI_PLESSEY) in.option2 = 1;  // a modulo-10 digit, as the reader checks by default
    return testkit::Encode(in);
}

inline constexpr double kAngles[] = {0, 15, 30, 45};
inline constexpr int kFrames[][2] = {{752, 480}, {1280, 960}};
inline constexpr int kInks[][2] = {{0, 255}, {20, 235}};

// Modules of quiet zone kept inside the frame: a linear symbol's scan line needs its quiet
// zones; a 2D symbol only a little paper between it and the frame's edge.
inline double QuietModules(const Kind &k) { return k.twoD ? 2 : 10; }

// The largest module (in steps of 0.5 px) at which the symbol, turned by angle, still lies
// with its quiet zone inside the frame (a linear symbol's bars may run off the top and
// bottom: a scan line across them is all it needs).
inline double FillModule(const Kind &k, const testkit::Symbol &s, double angle, int w, int h) {
    const double q = QuietModules(k);
    const double sw = s.width + 2 * q;
    const double sh = k.twoD ? s.height + 2 * q : 0;
    const double a = angle * M_PI / 180;
    const double bw = sw * std::cos(a) + sh * std::sin(a);
    const double bh = sw * std::sin(a) + sh * std::cos(a);
    double m = std::min(w / bw, bh > 0 ? h / bh : 1e9);
    return std::floor(m * 2) / 2;
}

// The sweep's module sizes for one symbology, angle and frame: a ladder from the smallest
// up to the frame-filling size, which is always the last.
inline std::vector<double> ModuleSizes(const Kind &k, const testkit::Symbol &s, double angle, int w, int h) {
    static constexpr double kLadder[] = {1.5, 2, 3, 4, 5, 6, 8, 10, 12, 14, 16, 20, 24, 28, 32, 40, 48, 64};
    const double fill = FillModule(k, s, angle, w, h);
    std::vector<double> out;
    for (double m : kLadder)
        if (m >= k.minModule && m < fill) out.push_back(m);
    if (fill >= k.minModule) out.push_back(fill);
    return out;
}

struct Cell {
    int kind;
    int frame;     // index into kFrames
    double module;
    int angle;     // index into kAngles
    int ink;       // index into kInks
    bool camera;   // mild camera: blur and noise
    bool invert;   // light on dark
};

inline std::string Describe(const Cell &c) {
    char buf[200];
    std::snprintf(buf, sizeof buf, "%s, %dx%d, %.1f px, %.0f deg, ink %d on %d, %s%s", kKinds[c.kind].name,
                  kFrames[c.frame][0], kFrames[c.frame][1], c.module, kAngles[c.angle], kInks[c.ink][0],
                  kInks[c.ink][1], c.camera ? "camera" : "clean", c.invert ? ", light on dark" : "");
    return buf;
}

// Where in a (kind, frame, module) line of the peers' table a cell's read stands.
inline int VariantIndex(const Cell &c) {
    return ((c.angle * 2 + c.ink) * 2 + (c.camera ? 1 : 0)) * 2 + (c.invert ? 1 : 0);
}
inline constexpr int kVariants = 4 * 2 * 2 * 2;

inline testkit::Rendered RenderCell(const Cell &c, const testkit::Symbol &s) {
    const int dark = kInks[c.ink][0], light = kInks[c.ink][1];
    testkit::RenderOptions o;
    o.width = kFrames[c.frame][0];
    o.height = kFrames[c.frame][1];
    o.moduleSize = c.module;
    o.angleDeg = kAngles[c.angle];
    o.invert = c.invert;
    o.dark = dark;
    o.light = light;
    o.background = light;
    if (c.camera) {
        o.blurSigma = 0.6;
        o.noiseSigma = 2;
    }
    o.seed = static_cast<uint64_t>(c.kind * 1000 + static_cast<int>(c.module * 2) * 10 + c.angle);
    return testkit::Render(s, o);
}

// Every cell of one symbology, in the table's order (frame, module, then variants).
inline std::vector<Cell> KindCells(int kind) {
    const Kind &k = kKinds[kind];
    const testkit::Symbol s = MakeSymbol(k);
    std::vector<Cell> out;
    for (int f = 0; f < 2; ++f) {
        // Module sizes per angle differ only in the fill size; the table's lines take the
        // union, and a cell exists where its size fits at its angle.
        std::vector<double> all;
        for (int a = 0; a < 4; ++a)
            for (double m : ModuleSizes(k, s, kAngles[a], kFrames[f][0], kFrames[f][1])) all.push_back(m);
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
        for (double m : all)
            for (int a = 0; a < 4; ++a) {
                if (m > FillModule(k, s, kAngles[a], kFrames[f][0], kFrames[f][1])) continue;
                for (int ink = 0; ink < 2; ++ink)
                    for (int cam = 0; cam < 2; ++cam)
                        for (int inv = 0; inv < (k.readMode != 0 ? 2 : 1); ++inv)
                            out.push_back(Cell{kind, f, m, a, ink, cam == 1, inv == 1});
            }
    }
    return out;
}

// The decoder on one cell: light on dark read with the symbology's read mode set to it.
inline testkit::DecodeResult DecodeCell(const Cell &c, const testkit::Frame &f) {
    const Kind &k = kKinds[c.kind];
    // Every cell is a first frame. The linear families' read histories, pair store and
    // multi-read flags live across images (a read left pending by one frame keeps the next
    // frame's line scan going), so a cell would otherwise read by what ran before it.
    vexo::Test_ResetLinearStatics();
    if (!c.invert) return testkit::DecodeFrame(f);
    ZPT_SE_VexoDec_Set(k.readMode, VEXO_READ_LIGHT_ON_DARK);
    const testkit::DecodeResult r = testkit::DecodeFrame(f);
    ZPT_SE_VexoDec_Set(k.readMode, VEXO_READ_DARK_ON_LIGHT);
    return r;
}

inline bool ReadsKind(const Kind &k, const testkit::DecodeResult &r) {
    return r.decoded && r.codeId == k.codeId && r.text == k.text;
}

inline bool DecoderReads(const Cell &c, const testkit::Frame &f) { return ReadsKind(kKinds[c.kind], DecodeCell(c, f)); }

}  // namespace sizes
