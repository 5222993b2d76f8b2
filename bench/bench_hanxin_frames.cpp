// Han Xin Code from camera frames: whole decodes through the exported interface per frame with
// Han Xin enabled in both polarities (both passes run): an empty 752 x 480 frame, a textured
// frame of many L-like corners (the grouping's worst case), versions 1, 10 and 24 at 4 px
// clean and blurred, a version-10 symbol damaged beyond correction (the level and mask
// search), version 84 at 3 px in 1280 x 960, and a QR frame with and without Han Xin.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_corpus.h"
#include "core/params.h"
#include "support/decoder_api.h"
#include "support/render.h"
#include "support/symbol.h"
#include "support/testkit.h"

namespace {

// The exported interface with Han Xin alone (or with QR Code) enabled, both polarities.
testkit::DecoderApi HanXinDecoder(bool withQr) {
    testkit::DecoderApi api = bench_corpus::OnlyGroupDecoder(withQr ? VEXO_GROUP_PDF417 : VEXO_GROUP_HANXIN);
    if (withQr) api.set(VEXO_ID_HANXIN_ENABLE, VEXO_ON);
    vexo::g_params.flagsWord[vexo::kSymCsCode] |= vexo::kFlag2DDarkOnLight | vexo::kFlag2DLightOnDark;
    return api;
}

testkit::Frame Render(const testkit::Symbol &s, double module, double blur, int w, int h) {
    testkit::RenderOptions o;
    o.width = w;
    o.height = h;
    o.moduleSize = module;
    o.angleDeg = 10;
    o.quietZone = 3;
    o.blurSigma = blur;
    o.noiseSigma = 1;
    return testkit::Render(s, o).frame;
}

testkit::Symbol HanXin(int version, int level) {
    testkit::SymbolInput in;
    in.symbology = BARCODE_HANXIN;
    in.data = "Han Xin bench " + std::to_string(version);
    in.option1 = level + 1;
    in.option2 = version;
    return testkit::Encode(in);
}

// Frames by argument: 0 empty, 1 L-corners, 100 + version at 4 px (200 + blurred), 310
// damaged version 10, 384 version 84 at 3 px, 500 QR Code.
testkit::Frame MakeFrame(int which) {
    testkit::Frame f;
    if (which <= 1) {
        f.width = 752;
        f.height = 480;
        f.pixels.resize(static_cast<size_t>(f.width) * f.height);
        uint32_t x = 99;
        for (uint8_t &p : f.pixels) {
            x = x * 1103515245u + 12345u;
            p = static_cast<uint8_t>(178 + (x >> 16) % 5);
        }
        if (which == 1) {
            // L shapes of 7-module bars at 4 px in a grid, turned every which way.
            for (int cy = 20; cy < 460; cy += 40)
                for (int cx = 20; cx < 730; cx += 40) {
                    const int k = (cx / 40 + cy / 40) % 4;
                    const int sx = k & 1 ? -1 : 1, sy = k & 2 ? -1 : 1;
                    for (int t = 0; t < 28; ++t)
                        for (int d = 0; d < 4; ++d) {
                            f.pixels[static_cast<size_t>(cy + sy * d) * 752 + cx + sx * t] = 30;
                            f.pixels[static_cast<size_t>(cy + sy * t) * 752 + cx + sx * d] = 30;
                        }
                }
        }
        return f;
    }
    if (which == 500) {
        testkit::SymbolInput in;
        in.data = "QR beside Han Xin 0123456789";
        return Render(testkit::Encode(in), 4, 0.5, 752, 480);
    }
    if (which == 384) return Render(HanXin(84, 1), 3, 0.5, 1280, 960);
    if (which == 310) {
        testkit::Symbol s = HanXin(10, 0);
        // A third of the data modules flipped in the middle band: beyond any level's correction.
        for (int y = 12; y < s.rows - 12; ++y)
            for (int x = 12; x < s.cols - 12; ++x)
                if ((x * 7 + y * 3) % 3 == 0) s.modules[static_cast<size_t>(y) * s.cols + x] ^= 1;
        return Render(s, 4, 0.5, 752, 480);
    }
    const int version = which % 100;
    return Render(HanXin(version, 1), 4, which >= 200 ? 1.0 : 0.3, 752, 480);
}

const char *FrameLabel(int which) {
    switch (which) {
        case 0: return "empty 752x480";
        case 1: return "L-corners 752x480";
        case 101: return "v1 4px";
        case 110: return "v10 4px";
        case 124: return "v24 4px";
        case 201: return "v1 4px blurred";
        case 210: return "v10 4px blurred";
        case 224: return "v24 4px blurred";
        case 310: return "v10 damaged";
        case 384: return "v84 3px 1280x960";
        default: return "QR 4px";
    }
}

void BM_HxDecodeFrame(benchmark::State &state) {
    const int which = static_cast<int>(state.range(0));
    const testkit::DecoderApi api = HanXinDecoder(false);
    bench_corpus::TimeFrameReads(state, MakeFrame(which), [&api](const testkit::Frame &f) { return testkit::RunFrame(api, f, false); },
                                 FrameLabel(which));
}
BENCHMARK(BM_HxDecodeFrame)->Arg(0)->Arg(1)->Arg(101)->Arg(110)->Arg(124)->Arg(201)->Arg(210)->Arg(224)->Arg(310)->Arg(384)
    ->Unit(benchmark::kMicrosecond);

// A QR frame with QR Code alone, then with Han Xin on as well: what the Han Xin finder adds.
void BM_HxQrFrame(benchmark::State &state) {
    const bool withHanXin = state.range(0) != 0;
    const testkit::DecoderApi api = withHanXin ? HanXinDecoder(true) : bench_corpus::OnlyGroupDecoder(VEXO_GROUP_PDF417);
    bench_corpus::TimeFrameReads(state, MakeFrame(500), [&api](const testkit::Frame &f) { return testkit::RunFrame(api, f, false); },
                                 withHanXin ? "QR 4px, Han Xin on" : "QR 4px, Han Xin off");
}
BENCHMARK(BM_HxQrFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
