// Han Xin symbols read from rendered camera frames through the exported interface: libzint
// symbols of every alignment class at the four levels with digit, text, byte, Chinese and ECI
// payloads, turned, in perspective, blurred and noisy, in both polarities. Exact bytes, code
// id, identifier and corners; no frame reads a text other than its own.
#include <gtest/gtest.h>

#include "core/sequence.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "core/params.h"
#include "core/state.h"
#include "core/test_hooks.h"
#include "hanxin/cscn_decode.h"
#include "hanxin/cscn_services.h"
#include "support/testkit.h"
#include "hanxin_gb18030.h"
#include "support/sweep_sample.h"

namespace hxread {

constexpr uint32_t kHanXinCodeId = 0x107;

struct Payload {
    const char *name;
    std::string unit;
    int inputMode;
    int eci;
};

const Payload &PayloadOf(int k) {
    static const Payload kPayloads[] = {
        {"digits", "31415926535897932384", DATA_MODE, 0},
        {"text", "Han Xin 2D, read! (a-z) #42 ", DATA_MODE, 0},
        {"bytes", std::string("\x00\x01\x80\xff\xfe byte ", 11), DATA_MODE, 0},
        {"chinese", "汉信码中国数据", UNICODE_MODE, 0},
        {"eci", "Caf\xe9 na\xefve ", DATA_MODE, 3},
    };
    return kPayloads[k % 5];
}

using hanxin_test::ToGb18030;

// Payload text for a version: a few units, more on larger symbols (whole UTF-8 characters).
std::string PayloadData(const Payload &p, int version) {
    const int units = 1 + version / 12;
    std::string s;
    for (int i = 0; i < units; ++i) s += p.unit;
    return s;
}

std::string Expected(const Payload &p, const std::string &data) {
    const std::string body = p.inputMode == UNICODE_MODE ? ToGb18030(data) : data;
    if (p.eci == 0) return body;
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "\\%06d", p.eci);
    return prefix + body;
}

struct HxFrameCase {
    int version;
    int level;  // 0..3
    int payload;
    double module;
    int angle;
    double keystone;
    double blur;
    double noise;
    bool inverted;
    uint64_t seed;
};

std::string Describe(const HxFrameCase &c) {
    char b[200];
    std::snprintf(b, sizeof b, "v%d L%d %s %.0fpx %d deg ks %.2f blur %.1f noise %.0f %s seed %llu", c.version,
                  c.level + 1, PayloadOf(c.payload).name, c.module, c.angle, c.keystone, c.blur, c.noise,
                  c.inverted ? "light-on-dark" : "dark-on-light", static_cast<unsigned long long>(c.seed));
    return b;
}

struct HxMade {
    testkit::Symbol symbol;
    std::string data;
};

// The payload's text for the version, shortened (whole UTF-8 characters) until the level holds it.
const HxMade &HxSymbol(int version, int level, int payload) {
    static std::vector<HxMade> made(85 * 4 * 5);
    HxMade &m = made[(version * 4 + level) * 5 + payload % 5];
    if (!m.symbol.ok) {
        const Payload &p = PayloadOf(payload);
        std::string data = PayloadData(p, version);
        while (!data.empty()) {
            testkit::SymbolInput in;
            in.symbology = BARCODE_HANXIN;
            in.data = data;
            in.inputMode = p.inputMode;
            in.eci = p.eci;
            in.option1 = level + 1;
            in.option2 = version;
            m.symbol = testkit::Encode(in);
            if (m.symbol.ok) break;
            do {
                data.pop_back();
            } while (!data.empty() && p.inputMode == UNICODE_MODE && (static_cast<unsigned char>(data.back()) & 0xC0) == 0x80);
            if (!data.empty() && p.inputMode == UNICODE_MODE && (static_cast<unsigned char>(data.back()) & 0x80) != 0)
                data.pop_back();
        }
        m.data = data;
    }
    return m;
}

// 752 x 480 when the turned symbol with its quiet zone fits, else 1280 x 960; false when
// neither holds it.
bool FrameSize(int size, double module, int angle, int *w, int *h) {
    const double a = angle * M_PI / 180.0;
    const double span = (size + 6) * module * (std::fabs(std::cos(a)) + std::fabs(std::sin(a)));
    if (span < 470) {
        *w = 752;
        *h = 480;
        return true;
    }
    if (span < 950) {
        *w = 1280;
        *h = 960;
        return true;
    }
    return false;
}

enum class Outcome { kRead, kMissed, kWrong, kNoFrame };

struct HxReadResult {
    Outcome outcome = Outcome::kMissed;
    std::string cause;
    int step = 0;  // of a miss: how far its groups came (g_cscnFurthestStep)
    int oneVersionRanges = 0;
    double cornerError = 0;
    std::string got;
};

void SetPolarity(bool inverted) {
    uint32_t &w = vexo::g_params.flagsWord[vexo::kSymCsCode];
    w = (w & ~vexo::kFlag2DReadModeMask) | vexo::kFlagEnabled |
        (inverted ? vexo::kFlag2DLightOnDark : vexo::kFlag2DDarkOnLight);
}

// Where a missed frame was lost: the furthest step of any group, and for the last group tried
// its grid and candidate versions.
std::string MissCause(int size) {
    static const char *const kStep[] = {"no group",
                                        "group not arranged",
                                        "no finder in region",
                                        "no grid",
                                        "no candidate on the corner-only grid",
                                        "no candidate on the reference grid",
                                        "candidates not decoded",
                                        "decoded but not kept"};
    const int step = vexo::g_cscnFurthestStep;
    std::string out = step >= 0 && step <= 7 ? kStep[step] : "?";
    const vexo::CSCN_SYMBOL &s = vexo::g_cscnSymbol;
    char b[160];
    std::snprintf(b, sizeof b, " (finders %d%d%d%d, class %d, versions %d..%d, candidates", s.corners[0].valid,
                  s.corners[1].valid, s.corners[2].valid, s.corners[3].valid, s.maxClass, s.minVersion, s.maxVersion);
    out += b;
    for (int i = 0; i < s.candidateCount; ++i) out += " " + std::to_string(s.candidateVersions[i]);
    out += ", true version " + std::to_string((size - 21) / 2) + ")";
    return out;
}

HxReadResult ReadFrame(const HxFrameCase &c) {
    HxReadResult out;
    const HxMade &made = HxSymbol(c.version, c.level, c.payload);
    const testkit::Symbol &sym = made.symbol;
    EXPECT_TRUE(sym.ok) << sym.error;
    testkit::RenderOptions o;
    if (!FrameSize(sym.rows, c.module, c.angle, &o.width, &o.height)) {
        out.outcome = Outcome::kNoFrame;
        return out;
    }
    o.moduleSize = c.module;
    o.angleDeg = c.angle;
    o.keystone = c.keystone;
    o.invert = c.inverted;
    o.quietZone = 3;
    o.blurSigma = c.blur;
    o.noiseSigma = c.noise;
    o.seed = c.seed;
    const testkit::Rendered r = testkit::Render(sym, o);
    SetPolarity(c.inverted);
    std::memset(&vexo::g_cscnSymbol, 0, sizeof vexo::g_cscnSymbol);
    vexo::g_cscnOneVersionRanges = 0;
    const testkit::DecodeResult d = testkit::DecodeFrame(r.frame, {.init = false, .enableAll = false});
    out.oneVersionRanges = vexo::g_cscnOneVersionRanges;
    if (!d.decoded) {
        out.cause = MissCause(made.symbol.rows);
        out.step = vexo::g_cscnFurthestStep;
        return out;
    }
    out.got = d.text;
    const Payload &p = PayloadOf(c.payload);
    const bool right = d.text == Expected(p, made.data) && d.codeId == kHanXinCodeId && d.aim == "]X0";
    out.outcome = right ? Outcome::kRead : Outcome::kWrong;
    vexo::REGION_QUAD q{};
    if (vexo::CSCN_GetCorners(&q) == 1) {
        const int n = sym.rows;
        // Top-left, top-right, bottom-left, bottom-right module centres.
        const int at[4][2] = {{0, 0}, {n - 1, 0}, {0, n - 1}, {n - 1, n - 1}};
        for (int k = 0; k < 4; ++k) {
            testkit::Point m = r.ModuleCentre(sym, at[k][1], at[k][0]);
            out.cornerError = std::max(out.cornerError, std::hypot(q.c[k].x - (m.x - 0.5), q.c[k].y - (m.y - 0.5)));
        }
        // A symbol read on a reduced copy of the frame is placed to that copy's pixels: its
        // corners are judged in them.
        out.cornerError /= vexo::g_resultCopyFactor;
    } else {
        out.cornerError = 99;
    }
    return out;
}

class HanXinFrames : public ::testing::Test {
protected:
    void SetUp() override {
        vexo::Test_ResetDecoderStatics();
        testkit::InitDecoder();
        for (uint32_t &w : vexo::g_params.flagsWord) w &= ~vexo::kFlagEnabled;
    }
};

struct Totals {
    int read = 0, missed = 0, total = 0, cornerOff = 0;
    double worstCorner = 0;
};

void RunCase(const HxFrameCase &c, Totals *t, bool expectRead) {
    const HxReadResult r = ReadFrame(c);
    if (r.outcome == Outcome::kNoFrame) return;
    ++t->total;
    EXPECT_NE(r.outcome, Outcome::kWrong) << Describe(c) << " read '" << testkit::EscapeBytes(r.got) << "'";
    if (r.outcome == Outcome::kRead) {
        ++t->read;
        t->worstCorner = std::max(t->worstCorner, r.cornerError);
        if (expectRead) {
            EXPECT_LE(r.cornerError, 2.0) << Describe(c);
        } else if (r.cornerError > 2.0) {
            ++t->cornerOff;
            std::printf("corners off %.2f px: %s\n", r.cornerError, Describe(c).c_str());
        }
    } else {
        ++t->missed;
        if (expectRead) ADD_FAILURE() << Describe(c) << " missed: " << r.cause;
        else std::printf("missed: %s: %s\n", Describe(c).c_str(), r.cause.c_str());
    }
}

constexpr int kVersions[] = {1, 2, 3, 4, 7, 10, 11, 16, 21, 22, 31, 32, 40, 49, 62, 75, 84};

// The sweep's frame for a version, module size and angle: level, payload, keystone, blur,
// noise and polarity drawn from the seed. False when no frame holds the turned symbol.
bool SweepCase(int version, int module, int angle, HxFrameCase *out) {
    const uint64_t seed = static_cast<uint64_t>(version * 100000 + module * 1000 + angle);
    const uint64_t h = (seed * 0x9E3779B97F4A7C15ull) >> 24;
    int w = 0, hh = 0;
    if (!FrameSize(2 * version + 21, module, angle, &w, &hh)) return false;
    *out = HxFrameCase{version, static_cast<int>(h % 4), static_cast<int>((h >> 2) % 5), static_cast<double>(module), angle,
                       0.05 * ((h >> 5) % 4), 0.2 * ((h >> 7) % 5), static_cast<double>((h >> 10) % 4),
                       (h >> 12) % 2 == 1, seed};
    return true;
}

// A fixed-seed sample of the sweep below, frames that read in it (one named miss): every
// listed version in both polarities (version 84 dark-on-light only: its light-on-dark frames
// lose a finder), both frame sizes, 3-5 px, keystone, blur and noise from the seed.
TEST_F(HanXinFrames, FixedSeedSample) {
    static constexpr int kPicks[][3] = {
        {1, 5, 120},  {1, 3, 150},  {2, 5, 165},  {2, 3, 345},  {3, 5, 60},   {3, 3, 15},   {4, 5, 30},
        {4, 3, 60},   {7, 5, 165},  {7, 3, 120},  {10, 5, 0},   {10, 3, 30},  {11, 5, 270}, {11, 3, 0},
        {16, 5, 120}, {16, 3, 0},   {21, 5, 120}, {21, 3, 75},  {22, 5, 15},  {22, 3, 45},  {31, 5, 345},
        {31, 4, 210}, {32, 5, 165}, {32, 3, 195}, {40, 5, 75},  {40, 3, 75},  {49, 5, 0},   {49, 3, 0},
        {62, 5, 345}, {62, 3, 15},  {75, 4, 345}, {75, 3, 0},   {84, 3, 0},
    };
    // Named miss: v22 3 px 45 degrees light-on-dark (seed 2203045). All four patterns group,
    // but at 3 px one row module line runs on through a lattice node's one-module step (27
    // modules for a 16-module step); the grid's basis, the mean of two row steps, spans 22
    // modules, slots 0 and 1 solve to three steps apart, and the grid is taken as class 3,
    // whose versions end at 21 (the size estimate's range reaches 21, so the class stands).
    struct NamedMiss {
        int version, module, angle;
        const char *cause;
    };
    static constexpr NamedMiss kSampleMisses[] = {{22, 3, 45, "candidates not decoded (finders 1111, class 3,"}};
    Totals t;
    uint64_t index = 0;
    for (size_t k = 0; k < std::size(kPicks); ++k) {
        const auto &p = kPicks[k];
        // Each version's first pick is read in every build.
        index = k > 0 && kPicks[k - 1][0] == p[0] ? index + 1 : 0;
        if (!testkit::InSweepSample(index, static_cast<uint64_t>(p[0]))) continue;
        HxFrameCase c{};
        ASSERT_TRUE(SweepCase(p[0], p[1], p[2], &c)) << p[0];
        const NamedMiss *named = nullptr;
        for (const NamedMiss &m : kSampleMisses)
            if (m.version == p[0] && m.module == p[1] && m.angle == p[2]) named = &m;
        if (named == nullptr) {
            RunCase(c, &t, true);
            continue;
        }
        const HxReadResult r = ReadFrame(c);
        ++t.total;
        EXPECT_EQ(r.outcome, Outcome::kMissed) << Describe(c) << " read '" << testkit::EscapeBytes(r.got) << "'";
        EXPECT_EQ(r.cause.rfind(named->cause, 0), 0u) << Describe(c) << ": " << r.cause;
    }
    std::printf("sample: %d of %d read, worst corner %.2f px\n", t.read, t.total, t.worstCorner);
}

// Small symbols whose reference grid takes a lone data-area line for the lattice: the
// finders then solve to a class (3 here) that holds no version of the size estimate's range.
// Such a grid is refused and the corner-only grid reads them over the estimated range (the
// range narrowed to the wrong class left no version to read).
TEST_F(HanXinFrames, GridOfAnotherClassThanTheSizeIsRefused) {
    static constexpr int kPicks[][3] = {
        {1, 5, 135}, {1, 8, 135}, {2, 3, 315}, {2, 5, 90}, {2, 8, 45}, {3, 3, 330}, {3, 6, 225}, {2, 3, 30}, {16, 3, 90},
    };
    Totals t;
    for (const auto &p : kPicks) {
        HxFrameCase c{};
        ASSERT_TRUE(SweepCase(p[0], p[1], p[2], &c)) << p[0];
        RunCase(c, &t, true);
    }
    EXPECT_EQ(t.read, static_cast<int>(std::size(kPicks)));
}

// Module lines traced on modules of 6 px or more are centred on the middle of the module, not
// on its edge: on clean and sweep frames every reference cell found lies within a quarter
// module of its lattice node and every corner within 2 px (the upright version-4 frame at
// 8 px had three cells half a module off and did not read).
TEST_F(HanXinFrames, WideModuleLinesMeetAtTheNodes) {
    struct Pick {
        int version, module, angle;
        bool sweep;  // the sweep's frame; else clean (no keystone, blur or noise)
        bool inverted;
    };
    static constexpr Pick kPicks[] = {
        {4, 8, 0, false, false},   {4, 8, 30, false, false},  {7, 6, 0, false, true},    {10, 8, 0, false, false},
        {22, 8, 0, false, true},   {31, 6, 0, false, false},  {4, 8, 240, true, false},  {4, 8, 285, true, false},
        {7, 8, 0, true, false},    {7, 8, 180, true, false},  {16, 7, 180, true, false}, {21, 8, 0, true, false},
        {32, 7, 285, true, false}, {40, 7, 180, true, false},
    };
    for (const Pick &p : kPicks) {
        HxFrameCase c{};
        ASSERT_TRUE(SweepCase(p.version, p.module, p.angle, &c)) << p.version;
        if (!p.sweep) {
            c.keystone = c.blur = c.noise = 0;
            c.inverted = p.inverted;
        }
        const HxReadResult r = ReadFrame(c);
        EXPECT_EQ(r.outcome, Outcome::kRead) << Describe(c) << ": " << r.cause;
        if (r.outcome != Outcome::kRead) continue;
        EXPECT_LE(r.cornerError, 2.0) << Describe(c);
        const vexo::CSCN_SYMBOL &s = vexo::g_cscnSymbol;
        const HxMade &made = HxSymbol(c.version, c.level, c.payload);
        testkit::RenderOptions o;
        ASSERT_TRUE(FrameSize(made.symbol.rows, c.module, c.angle, &o.width, &o.height));
        o.moduleSize = c.module;
        o.angleDeg = c.angle;
        o.keystone = c.keystone;
        o.quietZone = 3;
        const testkit::Transform tr = testkit::MakeTransform(made.symbol, o);
        const int n = s.maxClass + 1;
        EXPECT_GE(s.maxClass, p.version >= 4 ? 2 : 1) << Describe(c);
        for (int i = 0; i < n * n; ++i) {
            const vexo::CSCN_REFERENCE_CELL &cell = s.referenceCells[i];
            if (cell.imageFound == 0) continue;
            testkit::Point q{};
            ASSERT_TRUE(tr.ToSymbol(testkit::Point{cell.imageX / 16.0 + 0.5, cell.imageY / 16.0 + 0.5}, &q));
            EXPECT_LE(std::max(std::fabs(q.x - 0.5 - cell.moduleX), std::fabs(q.y - 0.5 - cell.moduleY)), 0.25)
                << Describe(c) << " cell (" << cell.column << ", " << cell.row << ") at module (" << q.x - 0.5 << ", "
                << q.y - 0.5 << ")";
        }
    }
}

// The stage a sweep frame is lost at (the furthest step of its groups, g_cscnFurthestStep),
// or kCornerOff for a frame read with a corner more than 2 px from its corner module.
enum HxStage : int {
    kNoGroup,
    kNotArranged,
    kNoFinderInRegion,
    kNoGrid,
    kNoCandidateCornerGrid,
    kNoCandidateReferenceGrid,
    kNotDecoded,
    kNotKept,
    kCornerOff,
    kStageCount
};
const char *const kStageIds[kStageCount] = {"kNoGroup",
                                            "kNotArranged",
                                            "kNoFinderInRegion",
                                            "kNoGrid",
                                            "kNoCandidateCornerGrid",
                                            "kNoCandidateReferenceGrid",
                                            "kNotDecoded",
                                            "kNotKept",
                                            "kCornerOff"};

// A named finding of the sweep: the frame's case as SweepCase draws it (keystone in
// hundredths, blur in tenths) and its stage.
struct HxNamedMiss {
    int version, level, module, angle, keystone, blur, noise, inverted;
    uint64_t seed;
    HxStage stage;
};

// Every frame of the sweep that is not read, or read with a corner beyond 2 px, named case
// by case (a file of its own, regenerated from the sweep's output, which prints each entry it
// does not find): 598 of 2,036 frames, none read wrong.
// - kNoGroup (395; 200 of them versions 40 and up, 216 at 3-4 px, 192 light on dark): no
//   group of finder patterns was formed (finders not measured or not grouped);
// - kNotArranged (4) / kNoFinderInRegion (3): a group the arrangement refuses, or whose
//   finders all lie outside the region being walked;
// - kNoCandidateCornerGrid (24, 20 at 3-4 px) / kNoCandidateReferenceGrid (3): version
//   estimation gave no candidate. No group of the sweep meets a class-4 range of one version;
// - kNotDecoded (42): candidates sampled, none decoded. In 3 the last group's reference grid
//   took another class than the symbol's, one that shares a version with the size estimate's
//   range and so narrows it to that class: v10 3 px 90 degrees, and v22 3 px 45 and 120
//   degrees (traced in the sample above: a module line run on through a lattice node makes
//   the basis too long);
// - kCornerOff (127): read, a corner more than 2 px from the centre of its corner module:
//   the corner cell extrapolated because that slot's finder was not measured (the local fit
//   or the lines through the neighbours, 3-8 px, up to 7 px off), taken from the corner-only
//   grid (mostly again a slot without a finder), or from a measured finder (slot 3's corner
//   lies three lattice steps beyond the finder's inner corner, which triples its error); many
//   lie within 2 px before the corner is truncated to whole pixels.
constexpr HxNamedMiss kNamedMisses[] = {
#include "hanxin_frames_expected_misses.inc"
};
// Named misses at most (the ceiling only goes down: a frame read once and lost again is a
// fault to mend or state, never an entry added to stay green).
constexpr size_t kNamedMissCeiling = 598;

const HxNamedMiss *FindNamed(const HxFrameCase &c) {
    for (const HxNamedMiss &m : kNamedMisses)
        if (m.version == c.version && m.module == static_cast<int>(c.module) && m.angle == c.angle) return &m;
    return nullptr;
}

std::string Entry(const HxFrameCase &c, HxStage stage) {
    char b[160];
    std::snprintf(b, sizeof b, "{%d, %d, %d, %d, %d, %d, %d, %d, %llu, %s},\n", c.version, c.level, static_cast<int>(c.module),
                  c.angle, static_cast<int>(std::lround(c.keystone * 100)), static_cast<int>(std::lround(c.blur * 10)),
                  static_cast<int>(c.noise), c.inverted ? 1 : 0, static_cast<unsigned long long>(c.seed), kStageIds[stage]);
    return b;
}

// The whole sweep: every listed version, 3-8 px per module where the turned symbol fits one of
// the two frames, every 15 degrees. No frame reads another text; every miss and every read
// with a corner beyond 2 px is named in kNamedMisses with its stage, and every named frame
// still fails so.
class HanXinFramesSlow : public HanXinFrames {};

TEST_F(HanXinFramesSlow, Sweep) {
    EXPECT_LE(std::size(kNamedMisses), kNamedMissCeiling) << "the named misses grew";
    Totals t;
    int byStage[kStageCount] = {};
    int oneVersionGroups = 0, oneVersionFrames = 0, oneVersionMissed = 0, namedSeen = 0;
    std::string unnamed, stale;
    std::printf("version module frames read\n");
    for (int version : kVersions) {
        for (int module = 3; module <= 8; ++module) {
            const int before = t.read, framesBefore = t.total;
            for (int angle = 0; angle < 360; angle += 15) {
                HxFrameCase c{};
                if (!SweepCase(version, module, angle, &c)) continue;
                const HxReadResult r = ReadFrame(c);
                if (r.outcome == Outcome::kNoFrame) continue;
                ++t.total;
                EXPECT_NE(r.outcome, Outcome::kWrong) << Describe(c) << " read '" << testkit::EscapeBytes(r.got) << "'";
                int stage = -1;
                if (r.outcome == Outcome::kRead) {
                    ++t.read;
                    t.worstCorner = std::max(t.worstCorner, r.cornerError);
                    if (r.cornerError > 2.0) {
                        stage = kCornerOff;
                        ++t.cornerOff;
                        std::printf("corners off %.2f px: %s\n", r.cornerError, Describe(c).c_str());
                    }
                } else if (r.outcome == Outcome::kMissed) {
                    ++t.missed;
                    stage = std::clamp(r.step, 0, static_cast<int>(kNotKept));
                    std::printf("missed: %s: %s\n", Describe(c).c_str(), r.cause.c_str());
                }
                if (r.oneVersionRanges > 0) {
                    oneVersionGroups += r.oneVersionRanges;
                    ++oneVersionFrames;
                    oneVersionMissed += r.outcome == Outcome::kMissed ? 1 : 0;
                    std::printf("one-version range (%d groups): %s\n", r.oneVersionRanges, Describe(c).c_str());
                }
                if (stage >= 0) ++byStage[stage];
                const HxNamedMiss *named = FindNamed(c);
                namedSeen += named != nullptr ? 1 : 0;
                if (stage >= 0 && (named == nullptr || Entry(c, static_cast<HxStage>(stage)) != Entry(c, named->stage) ||
                                   named->seed != c.seed))
                    unnamed += Entry(c, static_cast<HxStage>(stage));
                if (stage < 0 && named != nullptr) stale += "  " + Describe(c) + "\n";
            }
            if (t.total > framesBefore)
                std::printf("%7d %6d %6d %4d\n", version, module, t.total - framesBefore, t.read - before);
        }
    }
    std::printf("sweep: %d frames, %d read, %d missed, %d read with a corner beyond 2 px (worst %.2f px)\n", t.total,
                t.read, t.missed, t.cornerOff, t.worstCorner);
    for (int k = 0; k < kStageCount; ++k) std::printf("%s: %d\n", kStageIds[k], byStage[k]);
    std::printf("groups left without a candidate by a one-version range: %d, in %d frames, %d of them missed\n",
                oneVersionGroups, oneVersionFrames, oneVersionMissed);
    EXPECT_TRUE(unnamed.empty()) << "frames not named (or named with another stage or seed):\n" << unnamed;
    EXPECT_TRUE(stale.empty()) << "named frames that now read with their corners within 2 px:\n" << stale;
    EXPECT_EQ(namedSeen, static_cast<int>(std::size(kNamedMisses))) << "named cases the sweep does not draw";
}

}  // namespace hxread
