// A short Interleaved 2 of 5 (four digits) printed under a label's Code 128: the frame holds
// both, and the Code 128 is what a reader reports (the open readers give no Interleaved
// read under six digits at all). Alone, with its quiet zones, the short symbol reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/modules.h"
#include "support/testkit.h"

namespace {

constexpr uint32_t kCodeIdCode128 = 2;
constexpr uint32_t kCodeIdInterleaved = 17;

testkit::Symbol Make(int symbology, const std::string &data, float height) {
    testkit::SymbolInput in;
    in.symbology = symbology;
    in.data = data;
    in.height = height;
    const testkit::Symbol s = testkit::Encode(in);
    EXPECT_TRUE(s.ok) << s.error;
    return s;
}

struct Label {
    const char *code128;
    const char *itf;
    double module128, moduleItf, gap, blur;
};

// The label: the Code 128 above, the Interleaved symbol `gap` pixels under it (where the
// Code 128's text would stand), both on one paper; ink is the darker of the two renders.
testkit::Frame DrawLabel(const Label &l, uint64_t seed, bool withItf = true) {
    const testkit::Symbol top = Make(BARCODE_CODE128, l.code128, 30);
    const testkit::Symbol under = Make(BARCODE_C25INTER, l.itf, 20);
    const double topHeight = top.height * l.module128, underHeight = under.height * l.moduleItf;
    const double y0 = 240 - (topHeight + l.gap + underHeight) / 2;
    testkit::Rendered a = testkit::Render(top, {.moduleSize = l.module128, .center = testkit::Point{376, y0 + topHeight / 2},
                                                .blurSigma = l.blur, .noiseSigma = 3, .seed = seed});
    const testkit::Rendered b =
        testkit::Render(under, {.moduleSize = l.moduleItf, .center = testkit::Point{376, y0 + topHeight + l.gap + underHeight / 2},
                                .blurSigma = l.blur, .noiseSigma = 3, .seed = seed + 1});
    if (withItf)
        for (size_t i = 0; i < a.frame.pixels.size(); ++i) a.frame.pixels[i] = std::min(a.frame.pixels[i], b.frame.pixels[i]);
    return a.frame;
}

TEST(LineImgFrames, ShortInterleavedUnderACode128GivesTheCode128) {
    const Label labels[] = {
        {"12RJ8GLCYP", "6160", 1.5, 3.0, 24, 0.9},  {"4M072Q", "8474", 1.5, 3.5, 20, 1.0},
        {"2KJE5", "2602", 1.6, 3.0, 16, 1.1},       {"5M6HTRCZDGF", "0061", 1.4, 2.5, 24, 0.8},
        {"TL4TFS", "5280", 1.5, 2.8, 12, 1.2},      {"CSXW2", "6320", 2.0, 3.0, 20, 0.7},
        // The linear stage's first proposal holds the Interleaved symbol alone; the Code 128
        // is in a later one.
        {"LGKUB4WB7B", "3943", 1.7, 4.0, 30, 1.0},
        // Open: DZX0D / 6822 (1.3, 3.2, 18, 0.9): beside the Interleaved symbol its Code 128
        // reads unconfirmed only, and the short read is reported after three frames.
    };
    // Where the Code 128 reads in its frame alone, the label's frame gives it or nothing;
    // where it does not, the real short symbol may be reported.
    int code128 = 0, interleaved = 0;
    uint64_t seed = 71;
    for (const Label &l : labels) {
        seed += 2;
        testkit::InitDecoder();
        const testkit::DecodeResult r = testkit::DecodeFrame(DrawLabel(l, seed));
        testkit::InitDecoder();
        const testkit::DecodeResult topAlone = testkit::DecodeFrame(DrawLabel(l, seed, false));
        if (!testkit::ReadAs(topAlone, l.code128, kCodeIdCode128, "]C0")) continue;
        const bool itf = r.decoded && r.codeId == kCodeIdInterleaved;
        interleaved += itf ? 1 : 0;
        EXPECT_FALSE(itf) << l.code128 << " / " << l.itf << ": the Interleaved symbol was reported";
        if (r.decoded && !itf) {
            EXPECT_TRUE(testkit::ReadAs(r, l.code128, kCodeIdCode128, "]C0")) << l.code128;
        }
        code128 += testkit::ReadAs(r, l.code128, kCodeIdCode128, "]C0") ? 1 : 0;
    }
    std::printf("labels: %zu, Code 128 read %d, Interleaved reported %d\n", std::size(labels), code128, interleaved);
    EXPECT_GE(code128, 4);
    // The short symbol alone, with its quiet zones, still reads.
    for (const double module : {2.0, 3.0}) {
        testkit::InitDecoder();
        const testkit::Rendered img = testkit::Render(Make(BARCODE_C25INTER, "6160", 20), {.moduleSize = module, .noiseSigma = 3});
        EXPECT_TRUE(testkit::ReadAs(testkit::DecodeFrame(img.frame), "6160", kCodeIdInterleaved, "]I0")) << module;
    }
    testkit::InitDecoder();
}

}  // namespace
