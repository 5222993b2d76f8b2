// 2 of 5 variant A and the fixed 8-digit code (which libzint cannot make), built from their
// published patterns as one-row symbols, rendered as a camera sees them and read through the
// decoder's exported interface.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/params.h"
#include "core/test_hooks.h"
#include "linear/code128.h"
#include "linear/two_of_five.h"
#include "linear/var25a_fixed8.h"
#include "support/testkit.h"
#include "var25a_fixed8_lines.h"

namespace {

using namespace vexo;
using linetest::Fixed8SymbolRuns;
using linetest::Fixed8Text;
using linetest::Var25aSymbolRuns;

constexpr uint32_t kVar25aCodeId = 0xFFFF;  // variant A's enable bit has no code id
constexpr uint32_t kFixed8CodeId = 0;

// One row of runs (bar first) repeated over `rows` rows.
testkit::Symbol RunsSymbol(const std::vector<int> &runs, int rows) {
    std::vector<uint8_t> row;
    for (size_t k = 0; k < runs.size(); ++k) row.insert(row.end(), static_cast<size_t>(runs[k]), k % 2 == 0 ? 1 : 0);
    std::vector<uint8_t> modules;
    for (int r = 0; r < rows; ++r) modules.insert(modules.end(), row.begin(), row.end());
    return testkit::FromModules(rows, static_cast<int>(row.size()), modules);
}

struct Var25aFrameCase {
    bool fixed8;
    std::string text;
    double module, angle, blur, noise, tilt;
    uint64_t seed;
};

// The conditions of a frame from its seed: the symbol, text, size, angle, blur, noise, tilt.
Var25aFrameCase Var25aFrameFromSeed(uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    Var25aFrameCase c{};
    c.fixed8 = seed % 2 == 0;
    std::string digits;
    for (int k = 0; k < (c.fixed8 ? 7 : 6 + static_cast<int>(rng() % 9)); ++k) digits += static_cast<char>('0' + rng() % 10);
    c.text = c.fixed8 ? Fixed8Text(digits) : digits;
    const double modules[] = {2, 2.5, 3, 4};
    const double blurs[] = {0, 0.6, 1};
    const double noises[] = {0, 2, 4};
    c.module = modules[seed / 2 % 4];
    c.angle = 15.0 * static_cast<double>(rng() % 24);
    c.blur = blurs[rng() % 3];
    c.noise = noises[rng() % 3];
    c.tilt = u(rng) < 0.33 ? 0.3 * u(rng) : 0;
    c.seed = seed;
    return c;
}

std::string Var25aFrameDescribe(const Var25aFrameCase &c) {
    char b[160];
    std::snprintf(b, sizeof b, "%s %s module %.1f angle %.0f blur %.1f noise %.0f tilt %.2f seed %llu",
                  c.fixed8 ? "fixed 8-digit" : "variant A", c.text.c_str(), c.module, c.angle, c.blur, c.noise, c.tilt,
                  static_cast<unsigned long long>(c.seed));
    return b;
}

testkit::Frame Var25aFrameRender(const Var25aFrameCase &c) {
    testkit::RenderOptions o;
    o.moduleSize = c.module;
    o.angleDeg = c.angle;
    o.blurSigma = c.blur;
    o.noiseSigma = c.noise;
    o.keystone = c.tilt;
    o.quietZone = 12;
    o.seed = c.seed;
    const std::vector<int> runs = c.fixed8 ? Fixed8SymbolRuns(c.text) : Var25aSymbolRuns(c.text, 1, 3);
    return testkit::Render(RunsSymbol(runs, 30), o).frame;
}

// 0 missed, 1 read, -1 read wrongly. The fixed code's word is enabled after Init.
int Var25aFrameRead(const Var25aFrameCase &c) {
    testkit::InitDecoder();
    g_params.flagsWord[kSymFixed8] |= kFlagEnabled;
    const testkit::DecodeResult r = testkit::DecodeFrame(Var25aFrameRender(c));
    if (!r.decoded) return 0;
    const uint32_t id = c.fixed8 ? kFixed8CodeId : kVar25aCodeId;
    return r.text == c.text && r.codeId == id && r.aim == "]X0" ? 1 : -1;
}

// Seeds 1-24. Expected misses: the fixed code is read only from a line of exactly its 33
// widths, and at 2-2.5 px a module with blur no line through the symbol gives its edges
// cleanly: seed 10 (2.5 px, blur 0.6, tilted), 24 (2 px, blur 1).
TEST(Var25aFixed8Frames, FixedSeedSubset) {
    const uint64_t kExpectedMisses[] = {10, 24};
    // Named misses at most (the ceiling only goes down: a frame read once and lost again is a
    // fault to mend or state, never an entry added to stay green).
    constexpr size_t kExpectedMissCeiling = 2;
    EXPECT_LE(std::size(kExpectedMisses), kExpectedMissCeiling) << "the named misses grew";
    int reads = 0;
    for (uint64_t seed = 1; seed <= 24; ++seed) {
        const Var25aFrameCase c = Var25aFrameFromSeed(seed);
        const int got = Var25aFrameRead(c);
        EXPECT_NE(got, -1) << "wrong read: " << Var25aFrameDescribe(c);
        bool expected = false;
        for (uint64_t s : kExpectedMisses) expected = expected || s == seed;
        if (got == 1) ++reads;
        if (got == 0) std::printf("miss: %s\n", Var25aFrameDescribe(c).c_str());
        EXPECT_TRUE(got == 1 || expected) << "miss: " << Var25aFrameDescribe(c);
    }
    std::printf("variant A and fixed 8-digit subset: %d of 24 read\n", reads);
    Test_ResetDecoderStatics();
}

TEST(Var25aFixed8Frames, InitAloneReadsNeither) {
    for (const bool fixed8 : {false, true}) {
        Var25aFrameCase c{fixed8, fixed8 ? Fixed8Text("5550123") : "20461375", 3, 0, 0, 0, 0, 1};
        const testkit::DecodeResult r =
            testkit::DecodeFrame(Var25aFrameRender(c), {.init = true, .enableAll = false});
        EXPECT_FALSE(r.decoded) << Var25aFrameDescribe(c) << " read " << r.text;
    }
    Test_ResetDecoderStatics();
}

// The whole sweep: seeds 1000-1479; zero wrong reads, the read count printed. Today 227 of
// 240 variant A and 218 of 240 fixed-code frames read; the misses are 2-2.5 px modules with
// blur or tilt, and fixed-code frames with noise 4, whose specks in the quiet zone add edges
// to every line so that none holds exactly the symbol's 33 widths.
TEST(Var25aFixed8FramesSlow, FullSweep) {
    int reads[2] = {0, 0}, total[2] = {0, 0};
    for (uint64_t seed = 1000; seed < 1480; ++seed) {
        const Var25aFrameCase c = Var25aFrameFromSeed(seed);
        const int got = Var25aFrameRead(c);
        EXPECT_NE(got, -1) << "wrong read: " << Var25aFrameDescribe(c);
        ++total[c.fixed8];
        reads[c.fixed8] += got == 1 ? 1 : 0;
        if (got == 0) std::printf("miss: %s\n", Var25aFrameDescribe(c).c_str());
    }
    std::printf("variant A: %d of %d read; fixed 8-digit: %d of %d read\n", reads[0], total[0], reads[1], total[1]);
    Test_ResetDecoderStatics();
}

}  // namespace
