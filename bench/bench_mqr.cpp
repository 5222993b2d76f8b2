// Micro QR from camera frames: whole decodes per 752 x 480 frame through the exported
// interface with Micro QR alone enabled (one M3 symbol, an empty frame, a frame of 50
// finder-like squares), and the microqrcode-1 corpus folder read rate and median time; each
// beside zxing-cpp on the same frames when built with it (scripts/setup.sh compare). Then
// the cost of each stage for one candidate (outline, grid fit, format word, module matrix,
// codewords), calling the stage routines on an M3 and an M4 frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_corpus.h"
#include "core/pixel.h"
#include "core/state.h"
#include "core/test_hooks.h"
#include "qr/mqr_codewords.h"
#include "qr/mqr_decode.h"
#include "qr/mqr_grid.h"
#include "qr/mqr_locate.h"
#include "qr/qr_state.h"
#include "qr/qr_symbol.h"
#include "qr/qr_symbol_stages.h"
#include "support/blackbox.h"
#include "support/decoder_api.h"
#include "support/render.h"
#include "support/symbol.h"
#include "support/testkit.h"

#ifdef VEXO_BENCH_ZXING
// Times Micro QR decoding at three levels: whole synthetic frames, a corpus folder and the single
// stages of one candidate. The first two go through the exported interface, and optionally through
// ZXing on the same frames. The stage benchmark instead calls the internal routines on global
// decoder state, so a scene must be installed and taken through outline, grid fit and format word
// before a later stage can run alone. The macro stands ahead of the ZXing headers because it
// affects only what is included after it.
#define ZX_USE_UTF8 1
#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>
#include <ZXing/Result.h>
#endif

namespace {

// The exported interface with Micro QR alone enabled.
const testkit::DecoderApi &MicroQrOnlyDecoder() {
    // Initialised once and then shared by the frame and corpus benchmarks. BM_MqrCandidateStage
    // resets the decoder's statics without setting this up again, so it is registered after those
    // benchmarks.
    static const testkit::DecoderApi api = [] {
        return bench_corpus::OnlyGroupDecoder(VEXO_GROUP_MICROQR);
    }();
    return api;
}

testkit::Frame SymbolFrame() {
    testkit::SymbolInput in;
    in.symbology = BARCODE_MICROQR;
    in.data = "MICRO QR M3";
    in.option2 = 3;
    return testkit::Render(testkit::Encode(in), {.moduleSize = 5, .angleDeg = 12, .blurSigma = 0.6, .noiseSigma = 1})
        .frame;
}

testkit::Frame EmptyFrame() {
    testkit::Frame f;
    f.width = 752;
    f.height = 480;
    f.pixels.assign(static_cast<size_t>(f.width * f.height), 200);
    return f;
}

// 50 finder-like squares (ring and core, 2-4 px modules) scattered over a light frame.
testkit::Frame SquaresFrame() {
    testkit::Frame f = EmptyFrame();
    std::mt19937 rng(5);
    for (int s = 0; s < 50; ++s) {
        // The largest square is 7 * 4 = 28 px, so it ends at column 709 + 27 = 736 and row 439 +
        // 27 = 466 at most, inside the 752 x 480 frame.
        const int x0 = 10 + static_cast<int>(rng() % 700), y0 = 10 + static_cast<int>(rng() % 430);
        const int m = 2 + static_cast<int>(rng() % 3);
        for (int y = 0; y < 7 * m; ++y) {
            for (int x = 0; x < 7 * m; ++x) {
                const int mx = x / m, my = y / m;
                // Modules 0 and 6 form the ring and 2 to 4 the core, so a cut through the middle
                // runs 1:1:3:1:1 like a real finder pattern.
                const bool ink = mx == 0 || my == 0 || mx == 6 || my == 6 || (mx >= 2 && mx <= 4 && my >= 2 && my <= 4);
                if (ink && x0 + x < f.width && y0 + y < f.height) {
                    f.pixels[static_cast<size_t>((y0 + y) * f.width + x0 + x)] = 40;
                }
            }
        }
    }
    return f;
}

testkit::Frame FrameOf(int64_t which) {
    return which == 0 ? SymbolFrame() : which == 1 ? EmptyFrame() : SquaresFrame();
}

void BM_MqrFrame(benchmark::State &state) {
    const testkit::Frame f = FrameOf(state.range(0));
    const testkit::DecoderApi &api = MicroQrOnlyDecoder();
    int64_t reads = 0;
    for (auto _ : state) reads += testkit::RunFrame(api, f, false).decoded ? 1 : 0;
    // A plain total over all iterations, so it must be set against the iteration count to give a
    // rate.
    state.counters["reads"] = static_cast<double>(reads);
}
// 0: one Micro QR symbol, 1: empty, 2: 50 finder-like squares.
BENCHMARK(BM_MqrFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

#ifdef VEXO_BENCH_ZXING
ZXing::DecodeHints MicroQrHints() {
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::MicroQRCode);
    return hints;
}

void BM_MqrFrameZxing(benchmark::State &state) {
    const testkit::Frame f = FrameOf(state.range(0));
    const ZXing::DecodeHints hints = MicroQrHints();
    int64_t reads = 0;
    for (auto _ : state) {
        const ZXing::ImageView view(f.pixels.data(), f.width, f.height, ZXing::ImageFormat::Lum);
        reads += ZXing::ReadBarcode(view, hints).isValid() ? 1 : 0;
    }
    state.counters["reads"] = static_cast<double>(reads);
}
BENCHMARK(BM_MqrFrameZxing)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
#endif

std::filesystem::path MicroQrCorpus() {
    const char *env = std::getenv("STACK_CORPUS_DIR");
    // A set, non-empty variable takes the place of the built-in corpus folder.
    const std::filesystem::path root = env != nullptr && env[0] != '\0' ? env : VEXO_CORPUS_DIR;
    return root / "microqrcode-1";
}

void Report(benchmark::State &state, const testkit::FolderResult &r, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    state.counters["images"] = r.expected;
    state.counters["passed"] = r.passed;
    state.counters["read_rate_pct"] = r.expected > 0 ? 100.0 * r.passed / r.expected : 0;
    // For an even count this is the upper of the two middle values: four times give index 2, the
    // third smallest. No images give 0.
    state.counters["median_ms"] = ms.empty() ? 0 : ms[ms.size() / 2];
}

void BM_MqrCorpus(benchmark::State &state) {
    if (!std::filesystem::is_directory(MicroQrCorpus())) {
        state.SkipWithError("corpus folder missing");
        return;
    }
    const testkit::DecoderApi &api = MicroQrOnlyDecoder();
    for (auto _ : state) {
        std::vector<double> ms;
        const testkit::FolderResult r = testkit::RunBlackboxFolder(MicroQrCorpus(), [&](const testkit::Frame &f) {
            testkit::DecodeResult d = testkit::RunFrame(api, f, false);
            // The median rests on the decode times that RunFrame reports, while the benchmark's
            // own time covers the whole folder pass.
            ms.push_back(d.decodeMs);
            return d;
        });
        Report(state, r, ms);
    }
}
// One iteration already reads the whole folder, and Report overwrites its counters on each pass.
BENCHMARK(BM_MqrCorpus)->Iterations(1)->Unit(benchmark::kMillisecond);

#ifdef VEXO_BENCH_ZXING
void BM_MqrCorpusZxing(benchmark::State &state) {
    if (!std::filesystem::is_directory(MicroQrCorpus())) {
        state.SkipWithError("corpus folder missing");
        return;
    }
    const ZXing::DecodeHints hints = MicroQrHints();
    for (auto _ : state) {
        std::vector<double> ms;
        const testkit::FolderResult r = testkit::RunBlackboxFolder(MicroQrCorpus(), [&](const testkit::Frame &f) {
            const ZXing::ImageView view(f.pixels.data(), f.width, f.height, ZXing::ImageFormat::Lum);
            const auto t0 = std::chrono::steady_clock::now();
            const ZXing::Result z = ZXing::ReadBarcode(view, hints);
            testkit::DecodeResult d;
            // The clock stops before text and identifier are copied out, so the median covers only
            // the ReadBarcode call.
            d.decodeMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            ms.push_back(d.decodeMs);
            d.decoded = z.isValid();
            if (d.decoded) {
                d.codeId = VEXO_CODE_MICROQR;
                d.text = z.text();
                d.aim = z.symbologyIdentifier();
            }
            return d;
        });
        Report(state, r, ms);
    }
}
BENCHMARK(BM_MqrCorpusZxing)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif


// ---- One candidate, stage by stage.

// An M3 or an M4 at 5 px and 12 degrees installed as the decoder's image, with the QR work
// areas and the one-pattern candidate its finder gives (centre and size from the placement).
struct StageScene {
    std::vector<uint8_t> pixels;
    vexo::QR_FINDER_SUMMARY summary{};
    // Zero until SceneOf has built the scene; after that it equals the array index.
    int version = 0;
};

// Builds a scene on first request and returns the cached one afterwards; the array is static, so
// pixels and summary stay valid for the pointers handed to the decoder. The version indexes it
// directly and must stay below 5.
StageScene &SceneOf(int version) {
    static StageScene scenes[5];
    StageScene &s = scenes[version];
    if (s.version == version) return s;
    testkit::SymbolInput in;
    in.symbology = BARCODE_MICROQR;
    in.data = version == 3 ? "MICRO QR M3" : "Micro QR, M4-L";
    in.option1 = 1;
    in.option2 = version;
    const testkit::Symbol sym = testkit::Encode(in);
    const double m = 5;
    const testkit::Rendered r = testkit::Render(sym, {.moduleSize = m, .angleDeg = 12, .blurSigma = 0.6, .noiseSigma = 1});
    s.pixels = r.frame.pixels;
    const testkit::Point c = r.ModuleCentre(sym, 3, 3);
    // Module (3, 3) is the middle of the 7 x 7 finder pattern. Taking off 0.5 turns a continuous
    // position into a pixel index, so 100.5 becomes pixel 100.
    s.summary.centreX = static_cast<int32_t>(std::lround(c.x - 0.5));
    s.summary.centreY = static_cast<int32_t>(std::lround(c.y - 0.5));
    s.summary.size = static_cast<int32_t>(7 * m + 0.5);
    s.summary.width = s.summary.size;
    s.summary.height = s.summary.size;
    s.summary.score = 600;
    s.summary.moduleSize = static_cast<float>(m);
    s.version = version;
    return s;
}

// The reset comes first so that the settings after it survive. The image pointer refers to the
// scene's own vector, which stays in SceneOf's static array.
void InstallScene(StageScene &s) {
    vexo::Test_ResetDecoderStatics();
    vexo::Pix_SetImageSize(752, 480);
    vexo::Pix_SetImagePointer(s.pixels.data());
    vexo::Pix_SetSecondBuffer(vexo::g_internalImage);
    vexo::QR_SetWorkBuffers();
    vexo::g_qrPolarity = 1;
}

// Stages: 0 outline, 1 grid fit, 2 format word, 3 module matrix and codewords (the grid
// extended, sampled, binarised, timing checked, decoded), 4 codewords alone, 5 the whole
// candidate.
void BM_MqrCandidateStage(benchmark::State &state) {
    const int stage = static_cast<int>(state.range(0));
    StageScene &scene = SceneOf(static_cast<int>(state.range(1)));
    InstallScene(scene);
    vexo::MQR_LOCATE loc{};
    loc.polarity = 1;
    loc.candidate = &scene.summary;
    static vexo::MQR_STATE grid, work;
    // The stages run once untimed, each only if the one before returned 1. This leaves loc and
    // grid filled for the timed stages, and a zero size means no usable format was found.
    if (vexo::MQR_LocateFinder(&loc) != 1 || vexo::MQR_InitGridState(&grid, &loc) != 1 || vexo::MQR_FitGrid(&grid) != 1 ||
        vexo::MQR_ReadFormat(&grid) != 1 || grid.formats[0].size == 0) {
        state.SkipWithError("candidate not set up");
        return;
    }
    // A copy is decoded so that grid keeps the state right after the format step, from which stage
    // 3 starts each time.
    work = grid;
    if (vexo::MQR_DecodeMatrix(&work) != 1) {
        state.SkipWithError("candidate does not read");
        return;
    }
    const int size = grid.formats[0].size;
    // Stage 4 gets its own copy of the modules, one byte each, taken from the shared work area
    // that DecodeMatrix has just filled; 15 modules a side make 225 bytes.
    std::vector<uint8_t> bits(vexo::g_qrWorkAreas.bitMatrix, vexo::g_qrWorkAreas.bitMatrix + size * size);
    int64_t ok = 0;
    for (auto _ : state) {
        switch (stage) {
            case 0: {
                vexo::MQR_LOCATE l{};
                l.polarity = 1;
                l.candidate = &scene.summary;
                ok += vexo::MQR_LocateFinder(&l);
                break;
            }
            case 1:
                ok += vexo::MQR_InitGridState(&work, &loc) == 1 && vexo::MQR_FitGrid(&work) == 1 ? 1 : 0;
                break;
            case 2:
                ok += vexo::MQR_ReadFormat(&grid);
                break;
            case 3:
                state.PauseTiming();
                // The decode works on the state it is given, so it is restored before each call,
                // with the clock stopped to leave the copying out.
                work = grid;
                state.ResumeTiming();
                ok += vexo::MQR_DecodeMatrix(&work);
                break;
            case 4:
                // Success is 0 here, unlike the stages that return 1, so the result is mapped
                // before being counted.
                ok += vexo::MQR_DecodeCodewords(grid.formats[0].data, bits.data(), vexo::g_qrResult.textBuffer,
                                                vexo::kQrTextCapacity) == 0
                          ? 1
                          : 0;
                break;
            default:
                ok += vexo::MQR_DecodeSymbol(&scene.summary);
                break;
        }
    }
    state.counters["ok_pct"] = state.iterations() > 0 ? 100.0 * static_cast<double>(ok) / static_cast<double>(state.iterations()) : 0;
}
// (stage, version): stages 0-5 as above, M3 and M4.
BENCHMARK(BM_MqrCandidateStage)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {3, 4}})->ArgNames({"stage", "M"})->Unit(benchmark::kMicrosecond);

}  // namespace
