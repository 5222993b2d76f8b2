// Compact Aztec symbols read from rendered camera frames: end to end through the exported
// interface, the locating steps on the finder's real bulls-eyes, the grid refinement measured
// against the render transform, and the driver collecting several symbols of one region.
#include <gtest/gtest.h>

#include "core/sequence.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>
#include <string>
#include <vector>

#include "aztec_maxicode/azt_data.h"
#include "aztec_maxicode/azt_services.h"
#include "aztec_maxicode/azt_symbol.h"
#include "azt_finder_scene.h"
#include "azt_test_util.h"
#include "core/adapters.h"
#include "core/arena.h"
#include "core/state.h"
#include "toolkit/perspective.h"
#include "core/test_hooks.h"
#include "support/peer_hook.h"
#include "support/testkit.h"

namespace {

using azt_finder_test::ModulePoint;
using azt_finder_test::OrientationCorner;

constexpr uint32_t kAztecCodeId = 0x104;

// A long text for the size: five sixths of the longest text of the alphabet below that it
// holds, found once per size. (libzint's fullest four-layer symbols, 87 characters of it and
// more, fail the data layer's error correction even as clean matrices: left out here.)
std::string LongText(int layers) {
    static std::string made[5];
    if (!made[layers].empty()) return made[layers];
    const std::string alphabet = "Aztec Long Payload 0123456789 abc/XYZ-";
    for (size_t n = 120; n > 4; --n) {
        std::string t;
        for (size_t i = 0; i < n; ++i) t += alphabet[i % alphabet.size()];
        testkit::SymbolInput in;
        in.symbology = BARCODE_AZTEC;
        in.data = t;
        in.option2 = layers;
        if (testkit::Encode(in).ok) return made[layers] = t.substr(0, n * 5 / 6);
    }
    return made[layers] = "X";
}

std::string ShortText(int layers) { return "Az" + std::to_string(layers); }

const testkit::Symbol &CompactSymbol(int layers, bool longText) {
    static testkit::Symbol made[5][2];
    testkit::Symbol &s = made[layers][longText ? 1 : 0];
    if (!s.ok) {
        testkit::SymbolInput in;
        in.symbology = BARCODE_AZTEC;
        in.data = longText ? LongText(layers) : ShortText(layers);
        in.option2 = layers;
        s = testkit::Encode(in);
    }
    return s;
}

struct AztFrameCase {
    int layers;
    double module;
    double angle;
    double keystone;
    double blur;
    double noise;
    bool inverted;
    int width;
    bool longText;
    uint64_t seed;
};

std::string Describe(const AztFrameCase &c) {
    char b[200];
    std::snprintf(b, sizeof b, "layers %d module %.0f angle %.0f keystone %.2f blur %.2f noise %.1f %s %dx480 %s seed %llu",
                  c.layers, c.module, c.angle, c.keystone, c.blur, c.noise, c.inverted ? "light-on-dark" : "dark-on-light",
                  c.width, c.longText ? "long" : "short", static_cast<unsigned long long>(c.seed));
    return b;
}

testkit::Rendered RenderCase(const AztFrameCase &c) {
    testkit::RenderOptions o;
    o.width = c.width;
    o.moduleSize = c.module;
    o.angleDeg = c.angle;
    o.keystone = c.keystone;
    o.invert = c.inverted;
    o.quietZone = 4;
    o.blurSigma = c.blur;
    o.noiseSigma = c.noise;
    o.seed = c.seed;
    return testkit::Render(CompactSymbol(c.layers, c.longText), o);
}

void SetPolarity(bool inverted) { azt_finder_test::SetReadPolarity(inverted); }

// Corners of the ring at distance 3.
double CornerError(const testkit::Symbol &sym, const testkit::Rendered &r) {
    vexo::REGION_QUAD q{};
    vexo::Azt_GetCorners(&q);
    return azt_finder_test::RingCornerError(q, sym, r, 3);
}

enum class AztOutcome { kRead, kMissed, kWrong };

struct FrameResult {
    AztOutcome outcome = AztOutcome::kMissed;
    double cornerError = 0;
    std::string got;
};

FrameResult ReadFrame(const AztFrameCase &c) {
    const testkit::Symbol &sym = CompactSymbol(c.layers, c.longText);
    const testkit::Rendered r = RenderCase(c);
    testkit::NotePeer("azt-compact", c.seed, r.frame, testkit::PeerSymbology::kAztec,
                      c.longText ? LongText(c.layers) : ShortText(c.layers));
    SetPolarity(c.inverted);
    vexo::g_aztDriver.status = vexo::kAztStatusNoImage;
    const testkit::DecodeResult d = testkit::DecodeFrame(r.frame, {.init = false, .enableAll = false});
    FrameResult out;
    if (!d.decoded) return out;
    const std::string want = c.longText ? LongText(c.layers) : ShortText(c.layers);
    out.got = d.text;
    const bool right = d.text == want && d.codeId == kAztecCodeId && d.aim == "]z0";
    out.outcome = right ? AztOutcome::kRead : AztOutcome::kWrong;
    // A symbol read on a reduced copy of the frame is placed to that copy's pixels: its
    // corners are judged in them.
    out.cornerError = CornerError(sym, r) / vexo::g_resultCopyFactor;
    return out;
}

class AztFrames : public ::testing::Test {
protected:
    void SetUp() override {
        vexo::Test_ResetDecoderStatics();
        testkit::InitDecoder();
        testkit::EnableAllSymbologies(testkit::LinkedDecoder());
    }
};

// A fixed-seed subset over the sizes, module sizes, angles, keystone, blur, noise, both frame
// sizes and both polarities: every frame reads its own text with corners within 2 px.
TEST_F(AztFrames, FixedSeedSubset) {
    // Cases of the sweep below that read (its frames of 2 px modules mostly miss: see there).
    const AztFrameCase cases[] = {
        {1, 2, 270, 0.1, 0.5, 3, false, 640, false, 12270}, {1, 3, 210, 0.0, 0.9, 3, true, 752, false, 13210},
        {1, 5, 30, 0.2, 0.9, 2, false, 640, false, 15030},  {1, 8, 345, 0.2, 0.3, 3, true, 752, false, 18345},
        {2, 3, 120, 0.1, 0.9, 2, false, 640, false, 23120}, {2, 4, 105, 0.2, 0.9, 1, true, 752, true, 24105},
        {2, 6, 300, 0.1, 0.9, 3, false, 640, false, 26300}, {3, 3, 225, 0.1, 0.4, 3, true, 640, true, 33225},
        {3, 4, 255, 0.2, 0.6, 0, false, 640, false, 34255}, {3, 7, 345, 0.2, 0.7, 0, true, 752, false, 37345},
        {4, 2, 195, 0.1, 0.8, 1, true, 640, false, 42195},  {4, 3, 285, 0.1, 1.0, 0, true, 640, false, 43285},
        {4, 4, 165, 0.2, 0.7, 3, false, 640, true, 44165},  {4, 6, 255, 0.2, 0.4, 1, true, 752, true, 46255},
    };
    for (const AztFrameCase &c : cases) {
        const FrameResult r = ReadFrame(c);
        EXPECT_EQ(r.outcome, AztOutcome::kRead) << Describe(c) << " read '" << testkit::EscapeBytes(r.got) << "'";
        if (r.outcome == AztOutcome::kRead) {
            EXPECT_LE(r.cornerError, 2.0) << Describe(c);
        }
    }
}

// The sweep's misses, case by case: size, module px, angle, keystone x 10, blur x 10, noise,
// light on dark, seed, stage. Causes by stage (133 of 672 frames): "finder" 104, no bulls-eye
// verified: 76 at 2-3 px (46 of them with blur 0.6 or more, where the rings merge), 12 at 4 px,
// and 16 at 5-8 px, all with noise 2-3 (sharp noisy rings, not traced one by one); "locate"
// 12, the mode message around the bulls-eye not read (all at 2-3 px); "codewords" 17, more
// module errors than the error correction mends (all at 2-3 px). A miss is named by the
// furthest stage of the candidate's two looks.
// Regenerate from the sweep's message "misses not named".
struct CompactSweepMiss {
    int size, module, angle, keystone10, blur10, noise, inverted;
    uint64_t seed;
    const char *stage;
};
const std::vector<CompactSweepMiss> kCompactSweepMisses = {
#include "azt_compact_sweep_expected_misses.inc"
};
// Named misses at most (the ceiling only goes down: a frame read once and lost again is a
// fault to mend or state, never an entry added to stay green).
constexpr size_t kCompactSweepMissCeiling = 133;

// The sweep's pass mark: the frames zxing-cpp 1.4 reads (their seeds; aztec_maxicode_tests_peers
// on "azt-compact", scripts/sweep-peer-table.sh).
constexpr uint64_t kCompactSweepPeerReads[] = {
#include "azt_compact_sweep_peer_reads.inc"
};

// The whole sweep: sizes 1-4 layers, 2-8 px per module where the turned symbol fits, every
// 15 degrees, keystone, blur and noise drawn from the seed, both frame sizes and polarities.
// No frame reads another text; every miss is named in kCompactSweepMisses with its stage, and
// a named case that reads fails too (the table stays exact both ways).
class AztFramesSlow : public AztFrames {};

TEST_F(AztFramesSlow, Sweep) {
    EXPECT_LE(kCompactSweepMisses.size(), kCompactSweepMissCeiling) << "the named misses grew";
    testkit::PeerMark mark(kCompactSweepPeerReads, std::size(kCompactSweepPeerReads));
    int read = 0, missed = 0, total = 0;
    double worstCorner = 0;
    std::string unnamed, nowRead;
    for (int layers = 1; layers <= 4; ++layers) {
        for (int module = 2; module <= 8; ++module) {
            for (int angle = 0; angle < 360; angle += 15) {
                const uint64_t seed = static_cast<uint64_t>(layers * 10000 + module * 1000 + angle);
                // Parameters drawn from a mix of the seed.
                const uint64_t h = (seed * 0x9E3779B97F4A7C15ull) >> 32;
                const int width = h % 2 == 0 ? 752 : 640;
                const int size = 11 + 4 * layers;
                if (!azt_finder_test::Fits(size, module, angle, width, 480)) continue;
                const AztFrameCase c{layers, static_cast<double>(module), static_cast<double>(angle), 0.1 * ((h >> 1) % 3),
                                  0.3 + 0.1 * ((h >> 3) % 8), static_cast<double>((h >> 6) % 4), (h >> 8) % 2 == 1, width,
                                  (h >> 9) % 2 == 1, seed};
                const FrameResult r = ReadFrame(c);
                ++total;
                mark.Add(seed, r.outcome == AztOutcome::kRead, Describe(c));
                EXPECT_NE(r.outcome, AztOutcome::kWrong) << Describe(c) << " read '" << testkit::EscapeBytes(r.got) << "'";
                const CompactSweepMiss *named = nullptr;
                for (const CompactSweepMiss &m : kCompactSweepMisses)
                    if (m.seed == seed) named = &m;
                if (r.outcome == AztOutcome::kRead) {
                    ++read;
                    worstCorner = std::max(worstCorner, r.cornerError);
                    EXPECT_LE(r.cornerError, 2.0) << Describe(c);
                    if (named != nullptr) nowRead += "  named, now read: " + Describe(c) + "\n";
                    continue;
                }
                ++missed;
                const char *stage = azt_finder_test::AztMissStage();
                const CompactSweepMiss want{size, module, angle, static_cast<int>(std::lround(10 * c.keystone)),
                                            static_cast<int>(std::lround(10 * c.blur)), static_cast<int>(c.noise),
                                            c.inverted ? 1 : 0, seed, stage};
                if (named == nullptr || std::strcmp(named->stage, stage) != 0 || named->size != want.size ||
                    named->module != module || named->angle != angle || named->keystone10 != want.keystone10 ||
                    named->blur10 != want.blur10 || named->noise != want.noise || named->inverted != want.inverted) {
                    char entry[112];
                    std::snprintf(entry, sizeof entry, "{%d, %d, %d, %d, %d, %d, %d, %llu, \"%s\"},\n", want.size, module, angle,
                                  want.keystone10, want.blur10, want.noise, want.inverted, static_cast<unsigned long long>(seed),
                                  stage);
                    unnamed += entry;
                }
            }
        }
    }
    std::printf("sweep: %d frames, %d read, %d missed, worst corner %.2f px; zxing-cpp 1.4 reads %d\n%s", total, read,
                missed, worstCorner, mark.peerReads, mark.peerOnly.c_str());
    EXPECT_TRUE(mark.TableMatches()) << "the peer table is of other frames";
    EXPECT_GE(read, mark.peerReads) << "the pass mark: what zxing-cpp 1.4 reads of the same frames";
    EXPECT_TRUE(unnamed.empty()) << "misses not named (or named otherwise):\n" << unnamed;
    EXPECT_TRUE(nowRead.empty()) << "named misses that read (take them out of the table):\n" << nowRead;
}

}  // namespace

namespace {

// ---- Locating and reading on the finder's real bulls-eyes.

testkit::Symbol AztecSymbol(int option2, const std::string &text, int saIndex = 0, int saCount = 0) {
    testkit::SymbolInput in;
    in.symbology = BARCODE_AZTEC;
    in.data = text;
    in.option2 = option2;
    in.structAppIndex = saIndex;
    in.structAppCount = saCount;
    return testkit::Encode(in);
}

testkit::RenderOptions Clean(double module, double angle, testkit::Point centre = {376, 240}) {
    testkit::RenderOptions o;
    o.moduleSize = module;
    o.angleDeg = angle;
    o.center = centre;
    o.blurSigma = 0.5;
    return o;
}

// A frame installed with the finder run over all of it (Aztec alone, dark on light) and the
// driver's work areas ready.
class AztLocate : public ::testing::Test {
protected:
    void SetUp() override {
        vexo::Test_ResetDecoderStatics();
        vexo::Mem_ResetArena();
        vexo::Azt_SetWorkAreas(work.data());
    }
    void Install(const testkit::Frame &f) {
        frame = f;
        vexo::Pix_SetImagePointer(frame.pixels.data());
        vexo::Pix_SetSecondBuffer(vexo::g_internalImage);
        vexo::Pix_SetImageSize(frame.width, frame.height);
        azt_finder_test::EnableAztecOnly(vexo::kFlag2DDarkOnLight);
        vexo::REGION_QUAD region{{{0, 0}, {frame.width - 1, 0}, {0, frame.height - 1}, {frame.width - 1, frame.height - 1}}};
        vexo::Loc_ResetFinders(&region, &region);
        vexo::Loc_RunFinders(&region);
    }
    // Locates the next bulls-eye into s; false when none is left or it is not located.
    bool LocateNext(vexo::AZT_SYMBOL *s) {
        const vexo::AZT_BULLSEYE *b = vexo::Azt_NextBullseyeCandidate();
        if (b == nullptr) return false;
        vexo::g_aztDriver.bullseye = *b;
        const vexo::AZT_GEOMETRY g{b->full != 0 ? 1 : 0, b->centreX >> 4, b->centreY >> 4, b->polarity == 0 ? 1 : 0};
        *s = vexo::AZT_SYMBOL{};
        return vexo::Azt_LocateSymbol(&g, s) == 1;
    }
    testkit::Frame frame;
    std::vector<uint8_t> work = std::vector<uint8_t>(vexo::kAztWorkBytes, 0);
};

// Mean distance (modules) of the mapped module centres from the rendered ones.
double GridError(const vexo::AZT_SYMBOL &s, const testkit::Symbol &sym, const testkit::Rendered &r, double module) {
    double sum = 0;
    int n = 0;
    for (int v = 0; v < sym.rows; ++v)
        for (int u = 0; u < sym.cols; ++u) {
            int32_t x = 0, y = 0;
            if (vexo::Geo_MapPointPerspective(&s.toImage, u, v, &x, &y) == 0) return 1e9;
            const testkit::Point m = ModulePoint(r, sym, v, u);
            sum += std::hypot(x / 16.0 - m.x, y / 16.0 - m.y);
            ++n;
        }
    return sum / n / module;
}

// Turned symbols: the grid comes out in the symbol's own orientation (equal to libzint's
// matrix) and the steps run along its axes.
TEST_F(AztLocate, TurnedSymbolsGiveTheGridInTheirOwnOrientation) {
    const testkit::Symbol sym = AztecSymbol(2, "Turned 19");
    for (double angle : {0.0, 90.0, 180.0, 270.0, 30.0}) {
        const testkit::Rendered r = testkit::Render(sym, Clean(5, angle));
        Install(r.frame);
        vexo::AZT_SYMBOL s{};
        ASSERT_TRUE(LocateNext(&s)) << angle;
        ASSERT_EQ(s.size, 19) << angle;
        ASSERT_EQ(vexo::Azt_ReadCompactGrid(&s), 1) << angle;
        EXPECT_EQ(std::memcmp(vexo::g_aztDriver.grid, sym.modules.data(), sym.modules.size()), 0) << angle;
        const int c = 9;
        const testkit::Point u0 = ModulePoint(r, sym, c, c - 2), u1 = ModulePoint(r, sym, c, c + 2);
        const testkit::Point v0 = ModulePoint(r, sym, c - 2, c), v1 = ModulePoint(r, sym, c + 2, c);
        EXPECT_NEAR(s.uStepX / 16.0, u1.x - u0.x, 1.0) << angle;
        EXPECT_NEAR(s.uStepY / 16.0, u1.y - u0.y, 1.0) << angle;
        EXPECT_NEAR(s.vStepX / 16.0, v1.x - v0.x, 1.0) << angle;
        EXPECT_NEAR(s.vStepY / 16.0, v1.y - v0.y, 1.0) << angle;
        EXPECT_LT(GridError(s, sym, r, 5), 0.25) << angle;
    }
}

// The four-layer symbol (27 modules) is refined again before sampling; 23 modules is not.
TEST_F(AztLocate, OnlyTheLargestCompactSymbolIsRefinedBeforeSampling) {
    for (const auto &[layers, refined] : std::vector<std::pair<int, bool>>{{3, false}, {4, true}}) {
        const testkit::Symbol sym = AztecSymbol(layers, "Refine");
        const testkit::Rendered r = testkit::Render(sym, Clean(4, 20));
        Install(r.frame);
        vexo::AZT_SYMBOL s{};
        ASSERT_TRUE(LocateNext(&s)) << layers;
        s.located = 1;
        const vexo::PERSPECTIVE before = s.toImage;
        ASSERT_EQ(vexo::Azt_ReadCompactGrid(&s), 1) << layers;
        EXPECT_EQ(std::memcmp(&before, &s.toImage, sizeof before) != 0, refined) << layers;
        EXPECT_EQ(std::memcmp(vexo::g_aztDriver.grid, sym.modules.data(), sym.modules.size()), 0) << layers;
    }
}

// Full-range symbols are located, their size read from the mode ring and their grid read
// through the reference grid.
TEST_F(AztLocate, FullRangeSymbolsAreLocatedAndRead) {
    for (int layers = 1; layers <= 6; ++layers) {
        const testkit::Symbol sym = AztecSymbol(layers + 4, "Full range " + std::to_string(layers));
        ASSERT_TRUE(sym.ok);
        const testkit::Rendered r = testkit::Render(sym, Clean(4, 15.0 * layers));
        Install(r.frame);
        vexo::AZT_SYMBOL s{};
        ASSERT_TRUE(LocateNext(&s)) << sym.rows;
        EXPECT_EQ(s.full, 1);
        EXPECT_EQ(s.size, sym.rows);
        s.located = 1;
        EXPECT_EQ(vexo::Azt_ReadSymbol(&s), 1) << sym.rows << " status " << vexo::g_aztDriver.status;
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(vexo::g_aztDriver.text), vexo::g_aztDriver.textLength),
                  "Full range " + std::to_string(layers));
    }
}

// The refinement at the centre of a 27-module symbol in its own frame (start 7, reach 12,
// band 4), measured against the render: mean error of the mapped module centres, modules.
// None is made worse; 3 px at 20 and 135 degrees with keystone 0.15 is not located (the
// side fits or probes fail on 3-pixel rings under that perspective).
class AztLocateRefinement : public AztLocate {
protected:
    void Table(const std::vector<double> &modules, const std::vector<double> &angles) {
        const testkit::Symbol sym = AztecSymbol(4, "Refinement measured on the render transform");
        std::printf("module angle keystone  before  after\n");
        for (double module : modules) {
            for (double angle : angles) {
                for (double keystone : {0.0, 0.15}) {
                    testkit::RenderOptions o = Clean(module, angle);
                    o.keystone = keystone;
                    const testkit::Rendered r = testkit::Render(sym, o);
                    Install(r.frame);
                    vexo::AZT_SYMBOL s{};
                    if (!LocateNext(&s)) {
                        std::printf("%6.0f %5.0f %8.2f  not located\n", module, angle, keystone);
                        continue;
                    }
                    const double before = GridError(s, sym, r, module);
                    const int refined = vexo::Azt_RefineGridFromEdges(&s, 13, 13, 7, 12, 4);
                    const double after = GridError(s, sym, r, module);
                    std::printf("%6.0f %5.0f %8.2f %7.3f %6.3f%s\n", module, angle, keystone, before, after,
                                refined == 1 ? "" : "  (not refined)");
                    EXPECT_LE(after, before + 0.01) << module << " " << angle << " " << keystone;
                }
            }
        }
    }
};

TEST_F(AztLocateRefinement, AgainstTheRenderTransform) { Table({4}, {20, 135}); }

class AztLocateRefinementSlow : public AztLocateRefinement {};
TEST_F(AztLocateRefinementSlow, Table) { Table({3, 4, 6}, {0, 20, 45, 135}); }

// ---- The driver over real bulls-eyes.

// Two symbols in one frame: each rendered on paper filling the frame, the darker pixel kept.
testkit::Frame Pair(const testkit::Symbol &a, testkit::Point pa, const testkit::Symbol &b, testkit::Point pb, double angle) {
    testkit::RenderOptions oa = Clean(4, angle, pa), ob = Clean(4, angle, pb);
    testkit::Frame f = testkit::Render(a, oa).frame;
    const testkit::Frame g = testkit::Render(b, ob).frame;
    for (size_t i = 0; i < f.pixels.size(); ++i) f.pixels[i] = std::min(f.pixels[i], g.pixels[i]);
    return f;
}

class AztRegionDriver : public AztLocate {
protected:
    static void SetJoined(uint32_t n) {
        uint32_t &w = vexo::g_params.flagsWord[vexo::kSymAztec];
        w = (w & ~vexo::kFlag2DCountMask) | n;
    }
    static std::string Text() {
        const vexo::u8 *t = vexo::Azt_GetResultText();
        return t == nullptr ? "<null>" : std::string(reinterpret_cast<const char *>(t), static_cast<size_t>(vexo::Azt_GetResultLength()));
    }
};

TEST_F(AztRegionDriver, JoinsTwoSymbolsInTheirReadingOrder) {
    const testkit::Symbol first = AztecSymbol(1, "First"), second = AztecSymbol(1, "Second");
    // Side by side, then the pair turned by 180 degrees (the first now on the right).
    Install(Pair(first, {200, 240}, second, {500, 240}, 0));
    SetJoined(3);
    ASSERT_EQ(vexo::AztbProcMain(), 1) << vexo::g_aztDriver.status;
    EXPECT_EQ(Text(), "FirstSecond");
    EXPECT_EQ(vexo::g_params.resultStore.storedCount, 2);
    Install(Pair(first, {500, 240}, second, {200, 240}, 180));
    SetJoined(3);
    ASSERT_EQ(vexo::AztbProcMain(), 1);
    EXPECT_EQ(Text(), "FirstSecond");
    // One above the other (inside the middle half of the rows, which the finder scans).
    Install(Pair(first, {380, 170}, second, {376, 310}, 0));
    SetJoined(2);
    ASSERT_EQ(vexo::AztbProcMain(), 1);
    EXPECT_EQ(Text(), "FirstSecond");
    // Joined count 1: the first read ends the decode; the other bulls-eye is not handed out.
    Install(Pair(first, {200, 240}, second, {500, 240}, 0));
    SetJoined(1);
    ASSERT_EQ(vexo::AztbProcMain(), 1);
    EXPECT_EQ(vexo::g_aztFinder.handOut, 1);
    EXPECT_EQ(vexo::g_aztFinder.count, 2);
}

TEST_F(AztRegionDriver, RegionOfInterestSkipsCandidatesOutsideIt) {
    const testkit::Symbol sym = AztecSymbol(2, "Interest");
    Install(testkit::Render(sym, Clean(4, 0)).frame);
    SetJoined(1);
    vexo::g_state.extraGeometryStep = 1;
    vexo::g_state.roiQuad = vexo::REGION_QUAD{{{0, 0}, {100, 0}, {0, 100}, {100, 100}}};
    EXPECT_EQ(vexo::AztbProcMain(), 0);
    EXPECT_EQ(vexo::g_aztDriver.status, vexo::kAztStatusStarted);
    Install(testkit::Render(sym, Clean(4, 0)).frame);
    vexo::g_state.roiQuad = vexo::REGION_QUAD{{{300, 180}, {450, 180}, {300, 300}, {450, 300}}};
    EXPECT_EQ(vexo::AztbProcMain(), 1);
    EXPECT_EQ(Text(), "Interest");
}

TEST_F(AztRegionDriver, DamagedCodewordsLeaveStatusMinus40) {
    testkit::Symbol sym = AztecSymbol(1, "Damaged");
    const int c = sym.rows / 2;
    std::mt19937 rng(54);
    for (int row = 0; row < sym.rows; ++row)
        for (int col = 0; col < sym.cols; ++col)
            if (std::max(std::abs(row - c), std::abs(col - c)) > 5) sym.modules[static_cast<size_t>(row * sym.cols + col)] = rng() & 1;
    Install(testkit::Render(sym, Clean(5, 10)).frame);
    SetJoined(1);
    EXPECT_EQ(vexo::AztbProcMain(), 0);
    EXPECT_EQ(vexo::g_aztDriver.status, vexo::kAztStatusCodewordsFailed);
    EXPECT_EQ(vexo::Azt_GetResultText(), nullptr);
}

// Through the exported interface: the second part of a set of three alone with its own text,
// and a text outside the Aztec length window refused with status 11.
TEST_F(AztFrames, StructuredAppendPartAndLengthWindow) {
    const testkit::Symbol part = AztecSymbol(3, "middle part", 2, 3);
    ASSERT_TRUE(part.ok) << part.error;
    SetPolarity(false);
    testkit::DecodeResult d = testkit::DecodeFrame(testkit::Render(part, Clean(4, 40)).frame, {.init = false, .enableAll = false});
    EXPECT_TRUE(d.decoded);
    EXPECT_EQ(d.text, "middle part");
    EXPECT_EQ(vexo::g_aztState.append.present, 1);
    EXPECT_EQ(vexo::g_aztState.append.position, 'B');
    const testkit::DecoderApi api = testkit::LinkedDecoder();
    ASSERT_EQ(api.set(0x20301, 20), 1);
    d = testkit::DecodeFrame(testkit::Render(AztecSymbol(1, "short"), Clean(4, 0)).frame, {.init = false, .enableAll = false});
    EXPECT_FALSE(d.decoded);
    EXPECT_EQ(vexo::g_adapterStatus[vexo::kAdapterAztec], vexo::kStatusLengthRefused);
}

}  // namespace

namespace {

// A compact one-layer grid holding the given data codewords (six bits each) with their
// check codewords, placed where the data layer reads them: codeword j of the standard's
// order from stream bit (17 - 1 - j) x 6, least significant bit first.
testkit::Symbol CompactWithCodewords(const std::vector<int> &data) {
    testkit::Symbol sym = AztecSymbol(1, "x");
    const azttest::Field field(0x43);
    std::vector<int> words = data;
    const std::vector<int> check = field.Check(data, 17 - static_cast<int>(data.size()));
    words.insert(words.end(), check.begin(), check.end());
    const std::vector<int> positions = azttest::StreamPositions(15, false, 1);
    for (int j = 0; j < 17; ++j)
        for (int k = 0; k < 6; ++k)
            sym.modules[static_cast<size_t>(positions[static_cast<size_t>((16 - j) * 6 + k)])] =
                static_cast<uint8_t>((words[static_cast<size_t>(j)] >> k) & 1);
    azttest::PlaceModeMessage(sym.modules, 15, false, azttest::ModeMessage(false, 1, static_cast<int>(data.size())));
    return sym;
}

TEST_F(AztRegionDriver, TextTheDecoderRefusesLeavesStatus10) {
    // P/S, FLG(n) with n = 7, stuffed: 00000(1) 00000(1) 11111(0).
    const testkit::Symbol sym = CompactWithCodewords({1, 1, 62});
    Install(testkit::Render(sym, Clean(5, 15)).frame);
    SetJoined(1);
    EXPECT_EQ(vexo::AztbProcMain(), 0);
    EXPECT_EQ(vexo::g_aztDriver.status, vexo::kAztStatusTextFailed);
    // The same layout holding "AB" (Upper 2 and 3) reads: the placement is the data layer's.
    const testkit::Symbol ab = CompactWithCodewords({0b000100, 0b001111, 0b111110});
    Install(testkit::Render(ab, Clean(5, 15)).frame);
    EXPECT_EQ(vexo::AztbProcMain(), 1) << vexo::g_aztDriver.status;
    EXPECT_EQ(Text(), "AB");
}

}  // namespace
