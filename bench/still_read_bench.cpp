// still_read_bench: decode-image's whole still read per image (its defaults: the reset, the
// framing, the views and passes, every Decode call) over the sample corpus, beside zxing-cpp
// 1.4's read of the same grey pixels (try harder and rotations, as zxing_read reads them).
// Each image is read several times by each reader and the fastest read counts (wall time on
// a shared host). Counters per group of images: those decode-image reads, those that hold no
// symbol (the falsepositives folders) and those with a symbol it misses: the images, the
// median, 95th and 99th percentile of decode-image's time and of its ratio to zxing-cpp's on
// the same image, zxing-cpp's median, the Decode calls (median, 95th percentile, most), and
// each reader's images per second over the group. zxing-cpp 1.4 aborts on an assertion on a
// few images: each image is read by it in a child, and an image it aborts on counts in
// decode-image's figures only.
//   still_read_bench [benchmark flags] [--per-image FILE]   (FILE: a tab-separated line per image)
// The corpus: ../shared/corpus beside the source tree, or STACK_CORPUS_DIR.
#define ZX_USE_UTF8 1
#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>
#include <ZXing/Result.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "imageio/image_io.h"
#include "runner/library.h"
#include "runner/still.h"
#include "runner/symbologies.h"

namespace {

constexpr int kRuns = 3;  // reads of each image by each reader; the fastest counts

struct Image {
    std::string path;
    imageio::Frame frame;
    bool noSymbol = false;  // a falsepositives folder's image
};

struct Timed {
    std::string path;
    bool read = false;
    bool noSymbol = false;
    int decodes = 0;
    double ms = 0;        // decode-image's whole still read
    double decodeMs = 0;  // its Decode calls
    double zxingMs = 0;
};

std::filesystem::path CorpusDir() {
    const char *env = std::getenv("STACK_CORPUS_DIR");
    return env != nullptr && env[0] != '\0' ? std::filesystem::path(env) : std::filesystem::path(STILL_BENCH_CORPUS_DIR);
}

std::vector<Image> LoadCorpus() {
    std::vector<std::filesystem::path> paths;
    std::error_code ec;
    for (const auto &dir : std::filesystem::directory_iterator(CorpusDir(), ec)) {
        if (!dir.is_directory()) continue;
        for (const auto &f : std::filesystem::directory_iterator(dir.path(), ec)) {
            if (f.path().extension() == ".png") paths.push_back(f.path());
        }
    }
    std::sort(paths.begin(), paths.end());
    std::vector<Image> images;
    for (const auto &p : paths) {
        Image image{p.string(), {}, p.parent_path().filename().string().rfind("falsepositives", 0) == 0};
        std::string error;
        if (imageio::LoadImage(image.path, &image.frame, &error)) images.push_back(std::move(image));
    }
    return images;
}

// decode-image's settings with its defaults (tools/decode-image/main.cpp).
runner::Settings ToolSettings() {
    runner::Settings s;
    s.sets = runner::ToolDefaults();
    s.retry = runner::ToolRetry({});
    return s;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t rank = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(v.size())));
    return v[std::min(v.size() - 1, rank == 0 ? 0 : rank - 1)];
}

// zxing-cpp's fastest of kRuns reads, in a child: zxing-cpp 1.4 aborts on an assertion on
// some images (a negative answer then).
double ZxingMs(const imageio::Frame &frame, const ZXing::DecodeHints &hints) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // Its assertion's message is not the benchmark's output.
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 2);
        double best = 1e300;
        for (int run = 0; run < kRuns; ++run) {
            const ZXing::ImageView view(frame.pixels.data(), frame.width, frame.height, ZXing::ImageFormat::Lum);
            const auto start = std::chrono::steady_clock::now();
            const ZXing::Result z = ZXing::ReadBarcode(view, hints);
            benchmark::DoNotOptimize(z.isValid());
            best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        const ssize_t written = write(fds[1], &best, sizeof best);
        _exit(written == static_cast<ssize_t>(sizeof best) ? 0 : 1);
    }
    close(fds[1]);
    double ms = -1;
    if (pid < 0 || read(fds[0], &ms, sizeof ms) != static_cast<ssize_t>(sizeof ms)) ms = -1;
    close(fds[0]);
    if (pid > 0) waitpid(pid, nullptr, 0);
    return ms;
}

std::vector<Timed> ReadCorpus(const std::vector<Image> &images, std::string *error) {
    runner::DecoderLibrary library;
    if (!library.Load(STILL_BENCH_VEXO3_PATH, error)) return {};
    std::string reloadError;
    runner::StillReader reader(library.api(), runner::ReloadingReset(&library, &reloadError), ToolSettings(), {});
    ZXing::DecodeHints hints;
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    std::vector<Timed> out;
    for (const Image &image : images) {
        Timed t{image.path, false, image.noSymbol, 0, 1e300, 1e300, 1e300};
        for (int run = 0; run < kRuns; ++run) {
            const runner::StillRead r = reader.Read(image.frame);
            t.read = r.result.decoded;
            t.decodes = r.decodes;
            t.ms = std::min(t.ms, r.readMs);
            t.decodeMs = std::min(t.decodeMs, r.decodeMs);
        }
        t.zxingMs = ZxingMs(image.frame, hints);
        if (!reloadError.empty()) {
            *error = reloadError;
            return {};
        }
        out.push_back(t);
    }
    return out;
}

const std::vector<Timed> *g_timed = nullptr;

void SetGroupCounters(benchmark::State &state, bool (*member)(const Timed &)) {
    std::vector<double> ms, ratio, zx, decodes;
    double total = 0, zxTotal = 0, bothTotal = 0;
    for (const Timed &t : *g_timed) {
        if (!member(t)) continue;
        ms.push_back(t.ms);
        decodes.push_back(t.decodes);
        total += t.ms;
        if (t.zxingMs < 0) continue;  // zxing-cpp aborted on it
        zx.push_back(t.zxingMs);
        ratio.push_back(t.ms / std::max(t.zxingMs, 1e-3));
        zxTotal += t.zxingMs;
        bothTotal += t.ms;
    }
    state.counters["images"] = static_cast<double>(ms.size());
    state.counters["ms_median"] = Percentile(ms, 50);
    state.counters["ms_p95"] = Percentile(ms, 95);
    state.counters["ms_p99"] = Percentile(ms, 99);
    state.counters["zxing_ms_median"] = Percentile(zx, 50);
    state.counters["x_zxing_median"] = Percentile(ratio, 50);
    state.counters["x_zxing_p95"] = Percentile(ratio, 95);
    state.counters["x_zxing_p99"] = Percentile(ratio, 99);
    state.counters["decodes_median"] = Percentile(decodes, 50);
    state.counters["decodes_p95"] = Percentile(decodes, 95);
    state.counters["decodes_max"] = Percentile(decodes, 100);
    state.counters["images_per_s"] = total > 0 ? 1000.0 * static_cast<double>(ms.size()) / total : 0;
    // Over the images both read to the end.
    state.counters["zxing_images_per_s"] = zxTotal > 0 ? 1000.0 * static_cast<double>(zx.size()) / zxTotal : 0;
    state.counters["same_images_per_s"] = bothTotal > 0 ? 1000.0 * static_cast<double>(zx.size()) / bothTotal : 0;
}

// The reads are made once, before the benchmarks: each benchmark reports its group's figures.
void BM_StillRead(benchmark::State &state, bool (*member)(const Timed &)) {
    for (auto _ : state) benchmark::DoNotOptimize(g_timed->size());
    SetGroupCounters(state, member);
}

bool AllImages(const Timed &) { return true; }
bool ImagesRead(const Timed &t) { return t.read; }
bool ImagesWithoutSymbol(const Timed &t) { return t.noSymbol; }
bool SymbolsMissed(const Timed &t) { return !t.read && !t.noSymbol; }

}  // namespace

int main(int argc, char **argv) {
    std::string perImage;
    std::vector<char *> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--per-image") == 0 && i + 1 < argc) {
            perImage = argv[++i];
        } else {
            args.push_back(argv[i]);
        }
    }
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    const std::vector<Image> images = LoadCorpus();
    if (images.empty()) {
        std::fprintf(stderr, "still_read_bench: no images in %s\n", CorpusDir().c_str());
        return 2;
    }
    std::string error;
    const std::vector<Timed> timed = ReadCorpus(images, &error);
    if (timed.empty()) {
        std::fprintf(stderr, "still_read_bench: %s\n", error.c_str());
        return 2;
    }
    g_timed = &timed;
    if (!perImage.empty()) {
        FILE *f = std::fopen(perImage.c_str(), "w");
        if (f == nullptr) {
            std::fprintf(stderr, "still_read_bench: cannot write %s\n", perImage.c_str());
            return 2;
        }
        std::fprintf(f, "file\tread\tno_symbol\tdecodes\tread_ms\tdecode_ms\tzxing_ms\n");
        for (const Timed &t : timed) {
            std::fprintf(f, "%s\t%d\t%d\t%d\t%.3f\t%.3f\t%.3f\n", t.path.c_str(), t.read ? 1 : 0, t.noSymbol ? 1 : 0, t.decodes, t.ms,
                         t.decodeMs, t.zxingMs);
        }
        std::fclose(f);
    }
    benchmark::RegisterBenchmark("StillRead/all", BM_StillRead, &AllImages)->Iterations(1);
    benchmark::RegisterBenchmark("StillRead/read", BM_StillRead, &ImagesRead)->Iterations(1);
    benchmark::RegisterBenchmark("StillRead/no_symbol", BM_StillRead, &ImagesWithoutSymbol)->Iterations(1);
    benchmark::RegisterBenchmark("StillRead/symbol_missed", BM_StillRead, &SymbolsMissed)->Iterations(1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
