// multi_read_bench: what decode-image --multi's search costs against the default read of the
// same image (tests/tools/multi_scenes.h: several symbols on a light ground), with the tool's
// defaults: the Decode calls and their time, the whole read's time, the symbols found; and
// the bound of one default read per symbol found (x_bound: the search's time over that many
// default reads), a default read of the image without its symbols (all of its passes and
// views) and zxing-cpp 1.4's ReadBarcodes of the same pixels (try harder, every symbol).
// Wall time on a shared host: each figure is the fastest of kRuns reads.
#define ZX_USE_UTF8 1
#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>
#include <ZXing/Result.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "multi_scenes.h"
#include "runner/library.h"
#include "runner/still.h"
#include "runner/symbologies.h"

namespace {

constexpr int kRuns = 5;

runner::Settings ToolSettings() {
    runner::Settings s;
    s.sets = runner::ToolDefaults();
    s.retry = runner::ToolRetry({});
    return s;
}

void BM_MultiRead(benchmark::State &state, const multiscene::Scene *scene) {
    std::vector<multiscene::Tile> tiles;
    const imageio::Frame image = multiscene::Compose(scene->width, scene->height, scene->symbols, &tiles);
    const imageio::Frame blank(scene->width, scene->height, 220);
    runner::DecoderLibrary library;
    std::string error;
    if (!library.Load(MULTI_BENCH_VEXO3_PATH, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::string reloadError;
    runner::StillReader reader(library.api(), runner::ReloadingReset(&library, &reloadError), ToolSettings(), {});
    double readMs = 1e300, readDecodeMs = 1e300, multiMs = 1e300, multiDecodeMs = 1e300, blankMs = 1e300, zxingMs = 1e300;
    int readDecodes = 0, multiDecodes = 0, found = 0, blankDecodes = 0;
    size_t zxingFound = 0;
    ZXing::DecodeHints hints;
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            const runner::StillRead one = reader.Read(image);
            readMs = std::min(readMs, one.readMs);
            readDecodeMs = std::min(readDecodeMs, one.decodeMs);
            readDecodes = one.decodes;
            const runner::MultiRead all = reader.ReadAll(image);
            multiMs = std::min(multiMs, all.readMs);
            multiDecodeMs = std::min(multiDecodeMs, all.decodeMs);
            multiDecodes = all.decodes;
            found = 0;
            for (const runner::StillRead &r : all.symbols) found += r.result.decoded ? 1 : 0;
            const runner::StillRead none = reader.Read(blank);
            blankMs = std::min(blankMs, none.readMs);
            blankDecodes = none.decodes;
            const ZXing::ImageView view(image.pixels.data(), image.width, image.height, ZXing::ImageFormat::Lum);
            const auto start = std::chrono::steady_clock::now();
            const ZXing::Results z = ZXing::ReadBarcodes(view, hints);
            zxingMs = std::min(zxingMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            zxingFound = z.size();
        }
    }
    state.counters["symbols"] = static_cast<double>(scene->symbols.size());
    state.counters["found"] = found;
    state.counters["read_decodes"] = readDecodes;
    state.counters["read_ms"] = readMs;
    state.counters["read_decode_ms"] = readDecodeMs;
    state.counters["multi_decodes"] = multiDecodes;
    state.counters["multi_ms"] = multiMs;
    state.counters["multi_decode_ms"] = multiDecodeMs;
    state.counters["x_bound"] = multiMs / (std::max(found, 1) * readMs);
    state.counters["blank_read_decodes"] = blankDecodes;
    state.counters["blank_read_ms"] = blankMs;
    state.counters["zxing_found"] = static_cast<double>(zxingFound);
    state.counters["zxing_ms"] = zxingMs;
    if (!reloadError.empty()) state.SkipWithError(reloadError.c_str());
}

const int kRegistered = [] {
    for (const multiscene::Scene &s : multiscene::Scenes()) {
        benchmark::RegisterBenchmark(("BM_MultiRead/" + std::string(s.name)).c_str(), BM_MultiRead, &s)->Iterations(1)->Unit(benchmark::kMillisecond);
    }
    return 0;
}();

}  // namespace

BENCHMARK_MAIN();
