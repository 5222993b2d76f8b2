// One Decode call per frame, this decoder beside Debian's zxing-cpp 1.4 on the same grey buffer,
// frame by frame, over the frame classes that decide whether a camera loop keeps up:
//   kit        the test kit's camera frames: every symbology's libzint symbol at four placements
//   s11        gen_synth.py's seed-11 frames with a symbol (STACK_SYNTH_DIR/s11)
//   empty752   frames without a symbol, 752 x 480: decoder_bench's nothing-found scenes and the
//              seed-11 none_* frames
//   empty1280  the same at 1280 x 960 (the none_* frames resized, bilinear)
//   fp1        ../shared/corpus/falsepositives-1
//   corpus     every other corpus image (each holds a symbol), shrunk to the frame limit
// Each frame is two benchmarks, "frame/CLASS/ID/this" then "frame/CLASS/ID/zxing", one iteration
// each, timed manually around the decode call alone. This decoder reads with every symbology on
// (the runner's "all symbologies", the identifier prefix on) from the state right after Init;
// zxing-cpp with ReadBarcode, try-harder and rotate on, add-ons read, every format. Counters:
// "right" (the read is the frame's truth, judged as the wrong-read sweep judges), "partial" (a
// part of the symbol read alone: a composite's linear part, EAN/UPC without its add-on), "read"
// (any text). scripts/bench-ratios.py runs it pinned to one core and prints the per-class figures.
//
// Options before Google Benchmark's own: --sample=N keeps every Nth frame of kit, s11 and corpus
// (a fixed sample; the empty classes and fp1 are always whole); --no-warm-up leaves out the
// untimed first decodes (for instruction counts of the frames alone).
#include <benchmark/benchmark.h>

#define ZX_USE_UTF8 1
#include <ZXing/BarcodeFormat.h>
#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>
#include <ZXing/Result.h>

#include <chrono>
#include <csetjmp>
#include <csignal>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/test_hooks.h"
#include "nothing_found_frame.h"
#include "support/decoder_api.h"
#include "support/image_io.h"
#include "support/render.h"
#include "support/scale.h"
#include "support/symbol.h"
#include "support/testkit.h"
#include "vexo3.h"
#include "wrong_reads.h"

namespace fs = std::filesystem;

namespace {

struct FrameSpec {
    std::string cls;
    std::string id;
    std::function<testkit::Frame()> load;
    wrongreads::Truth truth;
};

// ---- the test kit's camera frames -------------------------------------------------------------

struct KitSymbol {
    const char *name;
    const char *kind;  // gen_synth's kind: the documented forms and identifiers of a right read
    int zint;
    const char *data;
    int inputMode;
    int option1, option2;
    const char *primary;
    std::vector<std::string> right;
    std::vector<std::string> partial;
};

// One symbol of every symbology the decoder reads (the wrong-read sweep's set).
std::vector<KitSymbol> KitSymbols() {
    // clang-format off
    return {
        {"QR Code", "qr", BARCODE_QRCODE, "Frame bench 0123", DATA_MODE, -1, 0, "", {"Frame bench 0123"}, {}},
        {"Micro QR", "microqr", BARCODE_MICROQR, "MQR 4567", DATA_MODE, -1, 0, "", {"MQR 4567"}, {}},
        {"Data Matrix", "datamatrix", BARCODE_DATAMATRIX, "DM bench 2026", DATA_MODE, -1, 0, "", {"DM bench 2026"}, {}},
        {"Data Matrix rectangle", "datamatrix", BARCODE_DATAMATRIX, "Rect 12", DATA_MODE, -1, 26, "", {"Rect 12"}, {}},
        {"PDF417", "pdf417", BARCODE_PDF417, "PDF417 bench text", DATA_MODE, -1, 0, "", {"PDF417 bench text"}, {}},
        {"MicroPDF417", "micropdf417", BARCODE_MICROPDF417, "uPDF 417", DATA_MODE, -1, 0, "", {"uPDF 417"}, {}},
        {"Aztec", "aztec", BARCODE_AZTEC, "Aztec bench", DATA_MODE, -1, 0, "", {"Aztec bench"}, {}},
        {"MaxiCode", "maxicode", BARCODE_MAXICODE, "MaxiCode bench text", DATA_MODE, 4, 0, "", {"MaxiCode bench text"}, {}},
        {"Han Xin", "hanxin", BARCODE_HANXIN, "Han Xin bench", DATA_MODE, -1, 0, "", {"Han Xin bench"}, {}},
        {"Code 128", "code128", BARCODE_CODE128, "Bench-128", DATA_MODE, -1, 0, "", {"Bench-128"}, {}},
        {"GS1-128", "gs1_128", BARCODE_GS1_128, "[01]09501101530003[10]AB1", GS1_MODE, -1, 0, "", {"010950110153000310AB1"}, {}},
        {"EAN-13", "ean13", BARCODE_EANX, "400638133393", DATA_MODE, -1, 0, "", {"4006381333931"}, {}},
        {"EAN-13 with 2-digit add-on", "ean13_addon", BARCODE_EANX, "590123412345+12", DATA_MODE, -1, 0, "", {"590123412345712"}, {"5901234123457"}},
        {"EAN-13 with 5-digit add-on", "ean13_addon", BARCODE_EANX, "400638133393+52495", DATA_MODE, -1, 0, "", {"400638133393152495"}, {"4006381333931"}},
        {"EAN-8", "ean8", BARCODE_EANX, "9638507", DATA_MODE, -1, 0, "", {"96385074"}, {}},
        {"UPC-A", "upca", BARCODE_UPCA, "03600029145", DATA_MODE, -1, 0, "", {"036000291452"}, {}},
        {"UPC-A with add-on", "upca_addon", BARCODE_UPCA, "03600029145+12", DATA_MODE, -1, 0, "", {"03600029145212"}, {"036000291452"}},
        {"UPC-E", "upce", BARCODE_UPCE, "0123456", DATA_MODE, -1, 0, "", {"01234565"}, {}},
        {"UPC-E with add-on", "upce_addon", BARCODE_UPCE, "0123456+34567", DATA_MODE, -1, 0, "", {"0123456534567"}, {"01234565"}},
        {"ISBN", "isbn", BARCODE_ISBNX, "9780201379624", DATA_MODE, -1, 0, "", {"9780201379624"}, {}},
        {"ISSN", "issn", BARCODE_EANX, "977123456700", DATA_MODE, -1, 0, "", {"9771234567003"}, {}},
        {"Code 39", "code39", BARCODE_CODE39, "CODE39 BENCH", DATA_MODE, -1, 0, "", {"CODE39 BENCH"}, {}},
        {"Code 39 full ASCII", "code39_ext", BARCODE_EXCODE39, "Full ascii 39", DATA_MODE, -1, 0, "", {"Full ascii 39"}, {"F+U+L+L +A+S+C+I+I 39"}},
        {"Code 32", "code32", BARCODE_CODE32, "12345678", DATA_MODE, -1, 0, "", {"123456788", "A123456788"}, {wrongreads::Code32AsCode39("123456788")}},
        {"Code 93", "code93", BARCODE_CODE93, "CODE93 BENCH", DATA_MODE, -1, 0, "", {"CODE93 BENCH"}, {}},
        {"Codabar", "codabar", BARCODE_CODABAR, "A40156B", DATA_MODE, -1, 0, "", {"A40156B", "40156"}, {}},
        {"Code 11", "code11", BARCODE_CODE11, "123-45", DATA_MODE, -1, 0, "", {"123-45", "123-4552"}, {}},
        {"Interleaved 2 of 5", "itf", BARCODE_C25INTER, "12345670", DATA_MODE, -1, 0, "", {"12345670"}, {}},
        {"ITF-14", "itf14", BARCODE_ITF14, "1540014128876", DATA_MODE, -1, 0, "", {"15400141288763"}, {}},
        {"Matrix 2 of 5", "matrix2of5", BARCODE_C25STANDARD, "123456", DATA_MODE, -1, 0, "", {"123456"}, {}},
        {"Industrial 2 of 5", "industrial2of5", BARCODE_C25IND, "123456", DATA_MODE, -1, 0, "", {"123456"}, {}},
        {"IATA 2 of 5", "iata2of5", BARCODE_C25IATA, "123456", DATA_MODE, -1, 0, "", {"123456"}, {}},
        {"2 of 5 variant A", "datalogic2of5", BARCODE_C25LOGIC, "123456", DATA_MODE, -1, 0, "", {"123456"}, {}},
        {"MSI", "msi", BARCODE_MSI_PLESSEY, "1234567", DATA_MODE, -1, 1, "", {"1234567", "12345674"}, {}},
        {"Plessey", "plessey", BARCODE_PLESSEY, "12345A", DATA_MODE, -1, 0, "", {"12345A"}, {}},
        {"GS1 DataBar", "databar", BARCODE_DBAR_OMN, "0950110153000", DATA_MODE, -1, 0, "", {"0109501101530003"}, {}},
        {"GS1 DataBar Stacked", "databar_stk", BARCODE_DBAR_STK, "0950110153000", DATA_MODE, -1, 0, "", {"0109501101530003"}, {}},
        {"GS1 DataBar Stacked Omnidirectional", "databar_stk_omni", BARCODE_DBAR_OMNSTK, "0950110153000", DATA_MODE, -1, 0, "", {"0109501101530003"}, {}},
        {"GS1 DataBar Limited", "databar_ltd", BARCODE_DBAR_LTD, "0950110153000", DATA_MODE, -1, 0, "", {"0109501101530003"}, {}},
        {"GS1 DataBar Expanded", "databar_exp", BARCODE_DBAR_EXP, "[01]09501101530003[10]AB12", GS1_MODE, -1, 0, "", {"010950110153000310AB12"}, {}},
        {"GS1 DataBar Expanded Stacked", "databar_exp_stk", BARCODE_DBAR_EXPSTK, "[01]09501101530003[10]AB12[21]X9", GS1_MODE, -1, 2, "",
         {"010950110153000310AB12\x1d" "21X9"}, {}},
        {"EAN-13 with CC-A", "composite_cca", BARCODE_EANX_CC, "[99]1234-abcd", GS1_MODE, 1, 0, "331234567890",
         {"3312345678903991234-abcd"}, {"3312345678903"}},
        {"GS1 DataBar with CC-A", "composite_cca", BARCODE_DBAR_OMN_CC, "[17]250101[10]LOT7", GS1_MODE, 1, 0, "0950110153000",
         {"01095011015300031725010110LOT7"}, {"0109501101530003", "09501101530003"}},
        {"GS1-128 with CC-C", "composite_ccc", BARCODE_GS1_128_CC, "[99]CC-C bench data 1234", GS1_MODE, 3, 0, "[01]09501101530003",
         {"010950110153000399CC-C bench data 1234"}, {"0109501101530003"}},
        {"Code 16K", "code16k", BARCODE_CODE16K, "Code 16K bench", DATA_MODE, -1, 0, "", {"Code 16K bench"}, {}},
        {"Code 49", "code49", BARCODE_CODE49, "CODE 49 BENCH", DATA_MODE, -1, 0, "", {"CODE 49 BENCH"}, {}},
    };
    // clang-format on
}

// A camera's placements: module size, turn, focus blur, sensor noise, uneven light. At 97
// degrees the symbols' length lies across the frame's 480 rows: 2.6 px a module fits the linear
// ones.
struct Placement {
    double module, angle, blur, noise, uneven;
};
constexpr Placement kPlacements[] = {
    {3.0, 0, 0.6, 2, 0},
    {2.5, 18, 0.7, 3, 0.2},
    {2.0, 33, 0.9, 4, 0.1},
    {2.6, 97, 0.8, 3, 0.3},
};

void AddKitFrames(std::vector<FrameSpec> *out) {
    for (const KitSymbol &k : KitSymbols()) {
        for (size_t i = 0; i < std::size(kPlacements); ++i) {
            const Placement p = kPlacements[i];
            char id[160];
            std::snprintf(id, sizeof id, "%s %.1fpx %.0fdeg", k.name, p.module, p.angle);
            FrameSpec s;
            s.cls = "kit";
            s.id = id;
            s.truth = wrongreads::MakeTruth(k.kind, k.right, k.partial);
            s.load = [k, p, i]() {
                testkit::SymbolInput in;
                in.symbology = k.zint;
                in.data = k.data;
                in.inputMode = k.inputMode;
                in.option1 = k.option1;
                in.option2 = k.option2;
                in.primary = k.primary;
                testkit::RenderOptions o;
                // MaxiCode's hexagons need more pixels than square modules.
                o.moduleSize = k.zint == BARCODE_MAXICODE ? p.module * 2 : p.module;
                o.angleDeg = p.angle;
                o.blurSigma = p.blur;
                o.noiseSigma = p.noise;
                o.unevenLight = p.uneven;
                o.lightAngleDeg = 30.0 * static_cast<double>(i);
                o.seed = i + 1;
                return testkit::Render(testkit::Encode(in), o).frame;
            };
            out->push_back(std::move(s));
        }
    }
}

// ---- frames without a symbol ------------------------------------------------------------------

// decoder_bench's BM_DecodeNothingFound frames (bench_sequence.cpp, seed 11): grey with sensor
// noise; scene 1 adds six symbol-sized patches of 3- and 4-pixel modules, scene 2 a field of bars.
testkit::Frame NothingFoundFrame(int w, int h, int scene) {
    testkit::Frame f;
    f.width = w;
    f.height = h;
    f.pixels = benchframes::MakeNothingFoundFrame(w, h, static_cast<benchframes::Scene>(scene), 11);
    return f;
}

// Bilinear resize, pixel centres aligned.
testkit::Frame Resize(const testkit::Frame &in, int w, int h) {
    testkit::Frame out;
    out.width = w;
    out.height = h;
    out.pixels.resize(static_cast<size_t>(w) * h);
    const double sx = static_cast<double>(in.width) / w, sy = static_cast<double>(in.height) / h;
    for (int y = 0; y < h; ++y) {
        const double fy = std::max(0.0, (y + 0.5) * sy - 0.5);
        const int y0 = std::min(static_cast<int>(fy), in.height - 1), y1 = std::min(y0 + 1, in.height - 1);
        const double ty = fy - y0;
        for (int x = 0; x < w; ++x) {
            const double fx = std::max(0.0, (x + 0.5) * sx - 0.5);
            const int x0 = std::min(static_cast<int>(fx), in.width - 1), x1 = std::min(x0 + 1, in.width - 1);
            const double tx = fx - x0;
            auto px = [&](int xx, int yy) { return static_cast<double>(in.pixels[static_cast<size_t>(yy) * in.width + xx]); };
            const double v = (px(x0, y0) * (1 - tx) + px(x1, y0) * tx) * (1 - ty) + (px(x0, y1) * (1 - tx) + px(x1, y1) * tx) * ty;
            out.pixels[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(std::lround(v));
        }
    }
    return out;
}

testkit::Frame LoadOrEmpty(const fs::path &path, bool fit) {
    testkit::Frame f;
    std::string error;
    if (!testkit::LoadImage(path.string(), &f, &error)) {
        std::fprintf(stderr, "frame_classes_bench: %s: %s\n", path.c_str(), error.c_str());
        return testkit::Frame{};
    }
    return fit ? testkit::FitToFrameLimit(f) : f;
}

fs::path SynthDir() {
    const char *env = std::getenv("STACK_SYNTH_DIR");
    return env != nullptr && env[0] != '\0' ? fs::path(env) / "s11" : fs::path();
}

void AddSynthAndEmptyFrames(int sample, std::vector<FrameSpec> *out) {
    const wrongreads::Truth none = wrongreads::MakeTruth("none", {}, {});
    for (const std::pair<int, int> &size : {std::pair{752, 480}, std::pair{1280, 960}}) {
        const int w = size.first, h = size.second;
        const std::string cls = w == 752 ? "empty752" : "empty1280";
        for (int scene = 0; scene < 3; ++scene) {
            static const char *const kScene[] = {"flat", "patches", "bars"};
            out->push_back({cls, std::string("bench ") + kScene[scene], [w, h, scene] { return NothingFoundFrame(w, h, scene); }, none});
        }
    }
    const fs::path dir = SynthDir();
    std::vector<wrongreads::SynthFrame> frames;
    std::string error;
    if (dir.empty() || !wrongreads::ReadSynthTruth(dir, &frames, &error)) {
        std::fprintf(stderr, "frame_classes_bench: no seed-11 frames (STACK_SYNTH_DIR/s11%s%s): s11 left out, empty frames are the bench's only\n",
                     error.empty() ? "" : ": ", error.c_str());
        return;
    }
    int withSymbol = 0;
    for (const wrongreads::SynthFrame &s : frames) {
        const fs::path path = dir / s.file;
        if (s.truth.kind == "none") {
            out->push_back({"empty752", s.file, [path] { return LoadOrEmpty(path, false); }, s.truth});
            out->push_back({"empty1280", s.file + "@1280x960", [path] { return Resize(LoadOrEmpty(path, false), 1280, 960); }, s.truth});
        } else if (withSymbol++ % sample == 0) {
            out->push_back({"s11", s.file, [path] { return LoadOrEmpty(path, false); }, s.truth});
        }
    }
}

void AddCorpusFrames(int sample, std::vector<FrameSpec> *out) {
    int withSymbol = 0;
    for (const std::string &folder : wrongreads::CorpusFolders()) {
        std::vector<wrongreads::CorpusImage> images;
        std::string error;
        if (!wrongreads::CorpusFolderImages(folder, &images, &error)) {
            std::fprintf(stderr, "frame_classes_bench: %s\n", error.c_str());
            continue;
        }
        const bool fp = folder == "falsepositives-1";
        for (const wrongreads::CorpusImage &img : images) {
            if (!fp && withSymbol++ % sample != 0) continue;
            const fs::path path = img.path;
            out->push_back({fp ? "fp1" : "corpus", folder + "/" + path.filename().string(), [path] { return LoadOrEmpty(path, true); },
                            img.truth});
        }
    }
}

// ---- the two readers --------------------------------------------------------------------------

// The frame last loaded: its two benchmarks run one after the other.
const testkit::Frame &FrameOf(const std::vector<FrameSpec> &specs, size_t index) {
    static size_t loaded = SIZE_MAX;
    static testkit::Frame frame;
    if (loaded != index) {
        frame = specs[index].load();
        loaded = index;
    }
    return frame;
}

void Report(benchmark::State &state, const FrameSpec &entry, const testkit::DecodeResult &r, size_t pixels) {
    const wrongreads::Verdict v = wrongreads::Judge(entry.truth, r);
    state.counters["right"] = v == wrongreads::Verdict::kRight ? 1 : 0;
    state.counters["partial"] = v == wrongreads::Verdict::kPartial ? 1 : 0;
    state.counters["read"] = r.decoded ? 1 : 0;
    state.counters["pixels"] = static_cast<double>(pixels);
}

void BM_ThisDecoder(benchmark::State &state, const std::vector<FrameSpec> *specs, size_t index) {
    const testkit::Frame &f = FrameOf(*specs, index);
    if (f.pixels.empty()) {
        state.SkipWithError("frame not loaded");
        return;
    }
    testkit::DecodeResult r;
    for (auto _ : state) {
        vexo::Test_ResetDecoderStatics();
        ZPT_SE_VexoDec_Init();
        // RunFrame times the Decode call alone.
        r = testkit::RunFrame(testkit::LinkedDecoder(), f.pixels.data(), f.width, f.height, true);
        state.SetIterationTime(r.decodeMs / 1000.0);
    }
    Report(state, (*specs)[index], r, f.pixels.size());
}

// zxing-cpp as bench/ runs it: try-harder and rotate on, add-ons read, every format.
ZXing::DecodeHints ZxingHints() {
    ZXing::DecodeHints hints;
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    hints.setEanAddOnSymbol(ZXing::EanAddOnSymbol::Read);
    return hints;
}

// Debian's zxing-cpp 1.4 keeps its assertions, and one fails inside ReadBarcode on a few frames
// (two DataBar results compared while one spans several lines): the abort is caught here and
// the frame left out of the figures (its benchmarks report the error) instead of ending the run.
sigjmp_buf g_zxingAbort;
volatile sig_atomic_t g_inZxing = 0;

void OnAbort(int sig) {
    if (g_inZxing != 0) siglongjmp(g_zxingAbort, 1);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void BM_Zxing(benchmark::State &state, const std::vector<FrameSpec> *specs, size_t index) {
    const testkit::Frame &f = FrameOf(*specs, index);
    if (f.pixels.empty()) {
        state.SkipWithError("frame not loaded");
        return;
    }
    const ZXing::DecodeHints hints = ZxingHints();
    testkit::DecodeResult r;
    std::optional<ZXing::Result> z;
    bool aborted = false;
    struct sigaction action {}, previous{};
    action.sa_handler = OnAbort;
    sigaction(SIGABRT, &action, &previous);
    for (auto _ : state) {
        const ZXing::ImageView view(f.pixels.data(), f.width, f.height, ZXing::ImageFormat::Lum);
        const auto t0 = std::chrono::steady_clock::now();
        if (sigsetjmp(g_zxingAbort, 1) == 0) {
            g_inZxing = 1;
            z = ZXing::ReadBarcode(view, hints);
            g_inZxing = 0;
        } else {
            g_inZxing = 0;
            aborted = true;  // what ReadBarcode held is leaked
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(ms / 1000.0);
    }
    sigaction(SIGABRT, &previous, nullptr);
    if (aborted || !z) {
        state.SkipWithError("zxing-cpp aborted");
        return;
    }
    r.decoded = z->isValid();
    if (r.decoded) {
        r.text = z->text();
        r.aim = z->symbologyIdentifier();
    }
    Report(state, (*specs)[index], r, f.pixels.size());
}

}  // namespace

int main(int argc, char **argv) {
    int sample = 1;
    bool warmUp = true;
    std::vector<char *> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--sample=", 9) == 0) {
            sample = std::max(1, std::atoi(argv[i] + 9));
            continue;
        }
        if (std::strcmp(argv[i], "--no-warm-up") == 0) {
            warmUp = false;
            continue;
        }
        args.push_back(argv[i]);
    }
    static std::vector<FrameSpec> specs;
    AddKitFrames(&specs);
    if (sample > 1) {
        std::vector<FrameSpec> kept;
        for (size_t i = 0; i < specs.size(); i += static_cast<size_t>(sample)) kept.push_back(specs[i]);
        specs.swap(kept);
    }
    AddSynthAndEmptyFrames(sample, &specs);
    AddCorpusFrames(sample, &specs);
    for (size_t i = 0; i < specs.size(); ++i) {
        const std::string name = "frame/" + specs[i].cls + "/" + specs[i].id;
        benchmark::RegisterBenchmark((name + "/this").c_str(), BM_ThisDecoder, &specs, i)
            ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((name + "/zxing").c_str(), BM_Zxing, &specs, i)
            ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    }
    // The process's first decodes fault in the readers' tables and work areas: done once here,
    // untimed, so that the first frame of a run is not dearer for it.
    for (const testkit::Frame &f : warmUp ? std::vector<testkit::Frame>{NothingFoundFrame(752, 480, 1), NothingFoundFrame(1280, 960, 1)}
                                          : std::vector<testkit::Frame>{}) {
        vexo::Test_ResetDecoderStatics();
        ZPT_SE_VexoDec_Init();
        testkit::RunFrame(testkit::LinkedDecoder(), f.pixels.data(), f.width, f.height, true);
        ZXing::ReadBarcode(ZXing::ImageView(f.pixels.data(), f.width, f.height, ZXing::ImageFormat::Lum), ZxingHints());
    }
    if (warmUp && !specs.empty()) {
        const testkit::Frame f = specs.front().load();
        vexo::Test_ResetDecoderStatics();
        ZPT_SE_VexoDec_Init();
        testkit::RunFrame(testkit::LinkedDecoder(), f.pixels.data(), f.width, f.height, true);
        ZXing::ReadBarcode(ZXing::ImageView(f.pixels.data(), f.width, f.height, ZXing::ImageFormat::Lum), ZxingHints());
    }
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
