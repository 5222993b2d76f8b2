// Interleaved 2 of 5 on at its default lengths (2 digits up) with every other symbology:
// frames of other linear symbols must never read as an Interleaved symbol. A run of
// elements inside their bars passes the start and stop matchers at any width (the start's
// four elements alike, the stop's first bar wider than its last), and a space of eight
// modules with the bar before it passes for the quiet zone; the pairs between them read.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/modules.h"
#include "support/testkit.h"
#include "support/sweep_sample.h"

namespace {

struct ElsewhereSymbol {
    const char *name;
    int symbology;  // libzint's
    const char *data;
};

const ElsewhereSymbol kElsewhereSymbols[] = {
    {"DataBar Expanded", BARCODE_DBAR_EXP, "[10]1098+1234"},
    {"DataBar Expanded", BARCODE_DBAR_EXP, "[01]98898765432106[3202]012345[15]991231"},
    {"EAN-13", BARCODE_EANX, "545866793692"},
    {"EAN-13 + 5", BARCODE_EANX, "564027353356+78944"},
    {"UPC-E + 5", BARCODE_UPCE, "1875232+50490"},
    {"Matrix 2 of 5", BARCODE_C25STANDARD, "98502"},
    {"Plessey", BARCODE_PLESSEY, "54466584"},
    {"Code 11", BARCODE_CODE11, "38511"},
    {"Code 49", BARCODE_CODE49, "EW.E824Q7DF"},
};

constexpr uint32_t kCodeIdsInterleaved[] = {17, 18, 19};  // Interleaved 2 of 5, ITF-6, ITF-14

struct ElsewhereView {
    double module, angle, blur, tilt;
};

// Frames of every symbol; returns how many read as Interleaved 2 of 5 (each one a failure).
int ReadElsewhere(const std::vector<ElsewhereView> &views, int *frames) {
    int interleaved = 0;
    uint64_t seed = 500;
    for (const ElsewhereSymbol &s : kElsewhereSymbols) {
        testkit::SymbolInput in;
        in.symbology = s.symbology;
        in.data = s.data;
        in.height = 40;
        const testkit::Symbol symbol = testkit::Encode(in);
        EXPECT_TRUE(symbol.ok) << s.name << ": " << symbol.error;
        if (!symbol.ok) continue;
        for (const ElsewhereView &v : views) {
            if (!testkit::InSweepSample(++seed)) continue;
            const testkit::Rendered img =
                testkit::Render(symbol, {.width = 752, .moduleSize = v.module, .angleDeg = v.angle, .keystone = v.tilt,
                                         .blurSigma = v.blur, .noiseSigma = 4, .seed = seed});
            testkit::InitDecoder();
            const testkit::DecodeResult r = testkit::DecodeFrame(img.frame);
            ++*frames;
            bool itf = false;
            for (uint32_t id : kCodeIdsInterleaved) itf = itf || (r.decoded && r.codeId == id);
            interleaved += itf ? 1 : 0;
            EXPECT_FALSE(itf) << s.name << " \"" << s.data << "\" module " << v.module << " angle " << v.angle
                              << " blur " << v.blur << " tilt " << v.tilt << " read as Interleaved 2 of 5: \""
                              << testkit::EscapeBytes(r.text) << "\"";
        }
    }
    testkit::InitDecoder();
    return interleaved;
}

// 1.5-3 px a module, three turns, upright and tilted by 0.3: 216 frames. Before the ends
// were measured against the pairs, 6 of the DataBar Expanded frames read "16".
TEST(LineImgFrames, NoInterleavedReadInsideOtherSymbols) {
    std::vector<ElsewhereView> views;
    for (double module : {1.5, 2.0, 2.5, 3.0})
        for (double angle : {0.0, 180.0, 300.0})
            for (double tilt : {0.0, 0.3}) views.push_back({module, angle, 0, tilt});
    int frames = 0;
    const int interleaved = ReadElsewhere(views, &frames);
    std::printf("other symbols: %d frames, %d read as Interleaved 2 of 5\n", frames, interleaved);
}

// 1-4 px a module, turned in 30-degree steps, blur 0, 0.8 and 1.5 px, tilt 0 and 0.3: 4,536
// frames. Before: 37 read as Interleaved 2 of 5 (all the first DataBar Expanded symbol).
TEST(LineImgFramesSlow, NoInterleavedReadInsideOtherSymbolsFullSweep) {
    std::vector<ElsewhereView> views;
    for (double module : {1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0})
        for (double angle = 0; angle < 360; angle += 30)
            for (double blur : {0.0, 0.8, 1.5})
                for (double tilt : {0.0, 0.3}) views.push_back({module, angle, blur, tilt});
    int frames = 0;
    const int interleaved = ReadElsewhere(views, &frames);
    std::printf("other symbols: %d frames, %d read as Interleaved 2 of 5\n", frames, interleaved);
}

}  // namespace
