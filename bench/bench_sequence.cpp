// The fixed cost of the camera loop: one whole decode per frame in which every module
// answers "nothing" (projection proposals, region selection, region preparation, the
// finder passes over every region and the module walks), through the exported interface.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/test_hooks.h"
#include "nothing_found_frame.h"
#include "vexo3.h"

namespace {

using benchframes::Scene;
using benchframes::kFlat;
using benchframes::kPatches;
using benchframes::kBars;

// Milliseconds per decode: arguments width, height, scene.
void BM_DecodeNothingFound(benchmark::State &state) {
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    std::vector<uint8_t> frame = benchframes::MakeNothingFoundFrame(w, h, static_cast<Scene>(state.range(2)), 11);
    vexo::Test_ResetDecoderStatics();
    ZPT_SE_VexoDec_Init();
    ZPT_SE_VexoDec_Set(VEXO_ID_IMAGE_WIDTH, static_cast<uint32_t>(w));
    ZPT_SE_VexoDec_Set(VEXO_ID_IMAGE_HEIGHT, static_cast<uint32_t>(h));
    ZPT_SE_VexoDec_Set(VEXO_ID_IMAGE_PIXELS, reinterpret_cast<uintptr_t>(frame.data()));
    for (auto _ : state) benchmark::DoNotOptimize(ZPT_SE_VexoDec_Decode());
}
BENCHMARK(BM_DecodeNothingFound)
    ->Args({752, 480, kFlat})
    ->Args({752, 480, kPatches})
    ->Args({752, 480, kBars})
    ->Args({640, 480, kPatches})
    ->Args({1280, 960, kPatches})
    ->Unit(benchmark::kMillisecond);

// The same with smoothing of every second frame on (the frame is smoothed in place, so
// it is restored before each decode; the copy is timed too).
void BM_DecodeNothingFoundSmoothing(benchmark::State &state) {
    const std::vector<uint8_t> original = benchframes::MakeNothingFoundFrame(752, 480, kPatches, 11);
    std::vector<uint8_t> frame = original;
    vexo::Test_ResetDecoderStatics();
    ZPT_SE_VexoDec_Init();
    ZPT_SE_VexoDec_Set(VEXO_ID_IMAGE_WIDTH, 752);
    ZPT_SE_VexoDec_Set(VEXO_ID_IMAGE_HEIGHT, 480);
    ZPT_SE_VexoDec_Set(VEXO_ID_IMAGE_PIXELS, reinterpret_cast<uintptr_t>(frame.data()));
    ZPT_SE_VexoDec_Set(VEXO_ID_SMOOTHING, 1);
    for (auto _ : state) {
        frame = original;
        benchmark::DoNotOptimize(ZPT_SE_VexoDec_Decode());
    }
}
BENCHMARK(BM_DecodeNothingFoundSmoothing)->Unit(benchmark::kMillisecond);

}  // namespace
