// QR Code read from camera frames through the exported interface, end to end: a sweep of
// versions 1-10 over levels, module sizes, rotations and both frame sizes (a fixed-seed
// subset by default, the whole sweep in the slow suite), larger versions frontal, symbols
// that lost a finder, two symbols in one frame under read modes 1 and 2, damaged format
// copies and the light-on-dark option.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/test_hooks.h"
#include "qr/qr_state.h"
#include "qr/qr_symbol.h"
#include "support/peer_hook.h"
#include "support/testkit.h"
#include "support/sweep_sample.h"

namespace {

constexpr double kImagesPi = 3.14159265358979323846;
constexpr uint32_t kQrCodeId = 0x102;  // symbology number 258

// Where a frame is lost, from the decoder's record of how far the frame's candidates came
// (over all of them, not only the last): no candidate of two or three finder patterns; a
// candidate without a version; versions, but never the symbol's (the pair measurement or the
// version blocks); the symbol's version but no grid or matrix sampled for it; or a matrix of
// the right size sampled without a corrected read (the grid lies off by more than the blocks
// correct).
enum Cause : int { kNoCandidate, kNoVersion, kWrongVersion, kNoGrid, kGrid, kCauseCount };
const char *const kCauseIds[kCauseCount] = {"kNoCandidate", "kNoVersion", "kWrongVersion", "kNoGrid", "kGrid"};
const char *const kCauseNames[kCauseCount] = {"no candidate", "no version", "wrong version", "no grid",
                                              "grid (blocks not corrected)"};

Cause MissCause(int version) {
    const vexo::QR_RESULT &r = vexo::g_qrResult;
    const uint64_t bit = uint64_t{1} << version;
    if (r.frameStage <= vexo::kQrFrameNoCandidate) return kNoCandidate;
    if (r.frameVersions == 0) return kNoVersion;
    if ((r.frameVersions & bit) == 0) return kWrongVersion;
    return (r.frameSampledVersions & bit) != 0 ? kGrid : kNoGrid;
}

class QrImagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        vexo::Test_ResetDecoderStatics();
        testkit::InitDecoder();
    }
    static void Set(uint32_t id, uint32_t value) { EXPECT_EQ(testkit::LinkedDecoder().set(id, value), 1) << std::hex << id; }
};

// Printable bytes and a few others, from the seed.
std::string Payload(uint32_t seed, int length) {
    std::mt19937 rng(seed);
    std::string s;
    for (int i = 0; i < length; ++i) {
        const uint32_t v = rng() % 100;
        s.push_back(v < 90 ? static_cast<char>(' ' + rng() % 95) : static_cast<char>(0x80 + rng() % 0x7F));
    }
    return s;
}

// Bytes that fit in a symbol of this version and level (byte mode, with room to spare).
int PayloadLength(int version, int level) {
    static const int kBytes[4] = {17, 14, 11, 7};  // version 1
    const double scale = (4.0 * version + 17) * (4.0 * version + 17) / (21.0 * 21.0);
    return std::max(3, static_cast<int>(kBytes[level] * scale * 0.6));
}

testkit::Symbol MakeQr(const std::string &data, int version, int level) {
    testkit::SymbolInput in;
    in.symbology = BARCODE_QRCODE;
    in.data = data;
    in.inputMode = DATA_MODE;
    in.option1 = level + 1;
    in.option2 = version;
    return testkit::Encode(in);
}

// Whether the turned symbol with a quiet zone of 4 modules fits the frame.
bool Fits(int dimension, double m, double angleDeg, int width, int height) {
    const double side = (dimension + 8) * m;
    const double a = angleDeg * kImagesPi / 180;
    const double extent = side * (std::abs(std::cos(a)) + std::abs(std::sin(a)));
    return extent <= width - 2 && extent <= height - 2;
}

// How far the reported corners lie from the corner modules' centres, in the decoder's
// pixel coordinates (the renderer's minus half a pixel): each reported corner is matched
// to a different one of the four, and the largest coordinate difference is answered. (The
// corners come in the order of the frame the candidate was sampled in, which for two
// finders is settled only by the matrix decoder's turned retries.) A symbol sampled cell by
// cell through its alignment grid reports the outermost alignment centres instead, the
// modules `inset` from each side.
double CornerError(const testkit::Rendered &r, int d, int inset = 0) {
    const int a = inset, b = d - 1 - inset;
    const int uv[4][2] = {{a, a}, {b, a}, {a, b}, {b, b}};
    bool taken[4] = {false, false, false, false};
    double worst = 0;
    for (int k = 0; k < 4; ++k) {
        const vexo::POINT_I32 c = vexo::g_qrResult.corners.c[k];
        int best = -1;
        double bestDist = 1e9;
        for (int j = 0; j < 4; ++j) {
            const testkit::Point p = r.transform.ToImage(testkit::Point{uv[j][0] + 0.5, uv[j][1] + 0.5});
            const double dist = std::max(std::abs(c.x - (p.x - 0.5)), std::abs(c.y - (p.y - 0.5)));
            if (!taken[j] && dist < bestDist) {
                bestDist = dist;
                best = j;
            }
        }
        if (best < 0) return 1e9;
        taken[best] = true;
        worst = std::max(worst, bestDist);
    }
    return worst;
}

struct ImagesSweepCase {
    int version;
    int level;
    double moduleSize;
    double angle;
    int width;
    int height;
    uint32_t seed;
};

std::string Describe(const ImagesSweepCase &c) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "version %d level %d module %.1f angle %.0f frame %dx%d seed %u", c.version, c.level,
                  c.moduleSize, c.angle, c.width, c.height, c.seed);
    return buf;
}

// How one frame read.
enum class ImagesOutcome { kExact, kMissed, kWrong };

// The corners of versions 1-10 lie within 2 pixels (each coordinate) of the corner
// modules' centres (or, sampled cell by cell, of the outermost alignment centres), except
// at small modules where the whole-symbol transform reaches the bottom-right corner by
// extrapolation: from version 2 the bottom-right alignment pattern takes part in the fit, and
// 19 of the 9,713 reads of the full sweep lie beyond 2 pixels, all but one by less than 2.5
// pixels (a third of a module at the 7-8 px where they occur; version 1 at 8 px turned 180
// degrees by 3.5; 110 of 9,429, up to 3.2 px, with the
// finders alone, 70 while alignment centres dropped the half pixel of even-length runs, 10
// while diagonal rows pulled them right and low), none beyond 4. They are printed.
constexpr double kCornerTolerance = 2.0;
constexpr double kCornerLimit = 4.0;
constexpr double kFarCornerPercent = 0.25;

// One symbol: rendered with mild blur and noise and decoded. A read must be exact, with
// symbology number 258 and "]Q1"; for versions 1-10, *cornerError receives how far its
// corners lie (0 otherwise). A missed symbol is only counted.
ImagesOutcome ReadOne(const ImagesSweepCase &c, double *cornerError = nullptr, double noiseSigma = 1) {
    const std::string data = Payload(c.seed, PayloadLength(c.version, c.level));
    const testkit::Symbol s = MakeQr(data, c.version, c.level);
    if (!s.ok) {
        ADD_FAILURE() << s.error << " " << Describe(c);
        return ImagesOutcome::kWrong;
    }
    testkit::RenderOptions o;
    o.width = c.width;
    o.height = c.height;
    o.moduleSize = c.moduleSize;
    o.angleDeg = c.angle;
    o.blurSigma = 0.6;
    o.noiseSigma = noiseSigma;
    o.seed = c.seed;
    const testkit::Rendered r = testkit::Render(s, o);
    if (testkit::NotePeer(noiseSigma <= 1 ? "qr-images" : "qr-images-noise3", c.seed, r.frame,
                          testkit::PeerSymbology::kQrCode, data))
        return ImagesOutcome::kMissed;
    vexo::g_qrResult.frameStage = vexo::kQrFrameNoCandidate;
    vexo::g_qrResult.frameVersions = 0;
    vexo::g_qrResult.frameSampledVersions = 0;
    const testkit::DecodeResult d = testkit::DecodeFrame(r.frame);
    if (!d.decoded) return ImagesOutcome::kMissed;
    const ::testing::AssertionResult exact = testkit::ReadAs(d, data, kQrCodeId, "]Q1");
    EXPECT_TRUE(exact) << Describe(c);
    if (c.version <= 10) {
        const int inset = vexo::g_qrGeomWork.globalValid == 1 ? 0 : 6;
        const double e = CornerError(r, s.rows, inset);
        if (noiseSigma <= 1) {
            EXPECT_LE(e, kCornerLimit) << Describe(c);
        }
        if (cornerError != nullptr) *cornerError = e;
    }
    return exact ? ImagesOutcome::kExact : ImagesOutcome::kWrong;
}

// A frame a sweep expects to miss, with the stage that loses it.
struct ImagesMiss {
    int version, level, module, angle, width;
    uint32_t seed;
    Cause cause;
};

const ImagesMiss *FindImagesMiss(std::span<const ImagesMiss> named, const ImagesSweepCase &c) {
    for (const ImagesMiss &m : named) {
        if (m.seed == c.seed && m.version == c.version && m.level == c.level && m.module == static_cast<int>(c.moduleSize) &&
            m.angle == static_cast<int>(c.angle) && m.width == c.width) {
            return &m;
        }
    }
    return nullptr;
}

// The pass mark of a sweep or a part of it: at least the frames zxing-cpp 1.4 reads of the
// same frames (mark filled frame by frame), which are printed where missed here.
void ExpectPeerMark(const testkit::PeerMark &mark) {
    std::printf("zxing-cpp 1.4 reads %d of the %d frames, %d read here\n%s", mark.peerReads, mark.frames, mark.reads,
                mark.peerOnly.c_str());
    EXPECT_GE(mark.reads, mark.peerReads) << "the pass mark: what zxing-cpp 1.4 reads of the same frames";
}

// Reads every case: no read may be wrong and every miss must be named in `named` with the
// stage that loses it (an unnamed miss, or one lost at another stage, fails and prints its
// entry); a named case that reads is printed. The misses are listed by cause.
void ReadAll(const std::vector<ImagesSweepCase> &cases, std::span<const ImagesMiss> named,
             testkit::PeerMark *mark = nullptr) {
    int exact = 0;
    int farCorners = 0;
    int byCause[kCauseCount] = {};
    std::string far, misses[kCauseCount], unnamed, nowRead;
    for (const ImagesSweepCase &c : cases) {
        double cornerError = 0;
        const ImagesOutcome o = ReadOne(c, &cornerError);
        if (mark != nullptr) mark->Add(c.seed, o == ImagesOutcome::kExact, Describe(c));
        const Cause cause = o == ImagesOutcome::kMissed ? MissCause(c.version) : kNoCandidate;
        const ImagesMiss *entry = FindImagesMiss(named, c);
        exact += o == ImagesOutcome::kExact ? 1 : 0;
        if (o == ImagesOutcome::kExact && cornerError > kCornerTolerance) {
            ++farCorners;
            char buf[48];
            std::snprintf(buf, sizeof buf, " corners off by %.2f pixels", cornerError);
            far += "  far corners: " + Describe(c) + buf + "\n";
        }
        if (o == ImagesOutcome::kExact && entry != nullptr) nowRead += "  named, now read: " + Describe(c) + "\n";
        if (o != ImagesOutcome::kMissed) continue;
        ++byCause[cause];
        misses[cause] += "  missed: " + Describe(c) + "\n";
        if (entry == nullptr || entry->cause != cause) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "{%d, %d, %d, %d, %d, %u, %s},\n", c.version, c.level, static_cast<int>(c.moduleSize),
                          static_cast<int>(c.angle), c.width, c.seed, kCauseIds[cause]);
            unnamed += buf;
        }
    }
    const double percent = cases.empty() ? 100 : 100.0 * exact / static_cast<double>(cases.size());
    std::printf("read %d of %zu (%.1f %%), corners beyond %.0f pixels in %d\n%s", exact, cases.size(), percent,
                kCornerTolerance, farCorners, far.c_str());
    for (int k = 0; k < kCauseCount; ++k) {
        if (byCause[k] != 0) std::printf("lost at %s: %d\n%s", kCauseNames[k], byCause[k], misses[k].c_str());
    }
    std::printf("%s", nowRead.c_str());
    EXPECT_TRUE(unnamed.empty()) << "misses not named (or named with another cause):\n" << unnamed;
    EXPECT_LE(100.0 * farCorners, kFarCornerPercent * std::max(exact, 1));
    if (mark != nullptr) ExpectPeerMark(*mark);
}

// Versions 1-10, every level, 3-8 pixels a module, turned in steps of 15 degrees, in both
// frame sizes wherever the turned symbol fits.
std::vector<ImagesSweepCase> Sweep() {
    std::vector<ImagesSweepCase> cases;
    const int frames[2][2] = {{752, 480}, {640, 480}};
    uint32_t seed = 1;
    for (int version = 1; version <= 10; ++version) {
        for (int level = 0; level < 4; ++level) {
            for (int m = 3; m <= 8; ++m) {
                for (int step = 0; step < 24; ++step) {
                    for (const auto &f : frames) {
                        const double angle = 15.0 * step;
                        ++seed;
                        if (!Fits(4 * version + 17, m, angle, f[0], f[1])) continue;
                        cases.push_back({version, level, static_cast<double>(m), angle, f[0], f[1], seed});
                    }
                }
            }
        }
    }
    return cases;
}

// The sweep's misses, each named by its case with the stage that loses it (a file of their
// own, regenerated from the slow test's message): 15 of 9,728 frames, none read wrong.
// - no candidate (2, at 3 px).
// - wrong version (13, versions 4, 6 and 7 at 4 px): the candidates settle on another
//   version than the symbol's (versions 4 and 6: their size halfway between two versions,
//   where the rings' module lies within a module of the tie; version 7 not traced further).
// 265 once named here read since: 230 at 8 px turned 0, 90, 180 or 270 degrees (the region
// held fewer than two finder patterns), 27 at 4 px turned 30 degrees from an axis (one
// pattern verified), the grid miss of version 9 at 3 px, and 7 wrong versions of versions
// 4 and 6 at 4 px (their size halfway between two versions, now decided by the rings).
constexpr ImagesMiss kImagesSweepMisses[] = {
#include "qr_sweep_expected_misses.inc"
};
// Named misses at most (the ceiling only goes down: a frame read once and lost again is a
// fault to mend or state, never an entry added to stay green).
constexpr size_t kImagesSweepMissCeiling = 15;

// The sweep's pass mark: the frames zxing-cpp 1.4 reads (their seeds; qr_tests_peers on
// "qr-images", scripts/sweep-peer-table.sh).
constexpr uint64_t kImagesSweepPeerReads[] = {
#include "qr_sweep_peer_reads.inc"
};

// A fixed-seed sample of the sweep.
TEST_F(QrImagesTest, SweepSample) {
    const std::vector<ImagesSweepCase> all = Sweep();
    std::mt19937 rng(20240613);
    std::vector<ImagesSweepCase> sample;
    for (int k = 0; k < 60; ++k) {
        const ImagesSweepCase &c = all[rng() % all.size()];
        if (testkit::InSweepSample(k)) sample.push_back(c);
    }
    ReadAll(sample, kImagesSweepMisses);
}

class QrImagesSlowTest : public QrImagesTest {};

TEST_F(QrImagesSlowTest, SweepVersions1To10) {
    EXPECT_LE(std::size(kImagesSweepMisses), kImagesSweepMissCeiling) << "the named misses grew";
    testkit::PeerMark mark(kImagesSweepPeerReads, std::size(kImagesSweepPeerReads));
    ReadAll(Sweep(), kImagesSweepMisses, &mark);
    EXPECT_TRUE(mark.TableMatches()) << "the peer table is of other frames";
}

// What the isolated-module correction of the block binarisation costs: the sweep's frames of
// versions 8-10 at 3 pixels a module turned 30-60 degrees from an axis, each read with the
// correction and with it switched off (the same sampled matrices binarised without it). The
// frames that read only without it are the misses the correction causes; they are printed
// with the counts. No read may be wrong either way.
TEST_F(QrImagesSlowTest, IsolatedCorrectionNear45Degrees) {
    int withFix = 0, withoutFix = 0, onlyWithout = 0, onlyWith = 0, frames = 0;
    std::string lines;
    for (const ImagesSweepCase &c : Sweep()) {
        const int a = static_cast<int>(c.angle) % 90;
        if (c.version < 8 || c.moduleSize != 3 || a < 30 || a > 60) continue;
        ++frames;
        vexo::g_qrIsolatedCorrection = 1;
        const ImagesOutcome on = ReadOne(c);
        vexo::g_qrIsolatedCorrection = 0;
        const ImagesOutcome off = ReadOne(c);
        vexo::g_qrIsolatedCorrection = 1;
        EXPECT_NE(on, ImagesOutcome::kWrong) << Describe(c);
        EXPECT_NE(off, ImagesOutcome::kWrong) << Describe(c);
        const bool readOn = on == ImagesOutcome::kExact, readOff = off == ImagesOutcome::kExact;
        withFix += readOn ? 1 : 0;
        withoutFix += readOff ? 1 : 0;
        if (readOff && !readOn) {
            ++onlyWithout;
            lines += "  read only without the correction: " + Describe(c) + "\n";
        }
        if (!readOn && !readOff) lines += "  missed either way: " + Describe(c) + "\n";
        if (readOn && !readOff) {
            ++onlyWith;
            lines += "  read only with the correction: " + Describe(c) + "\n";
        }
    }
    std::printf("versions 8-10, 3 px, 30-60 degrees: %d frames; read with the correction %d, without %d; "
                "only without %d, only with %d\n%s",
                frames, withFix, withoutFix, onlyWithout, onlyWith, lines.c_str());
    EXPECT_GT(frames, 0);
}

// The sigma 3 frames' pass mark: the frames zxing-cpp 1.4 reads (their seeds; qr_tests_peers on
// "qr-images-noise3", scripts/sweep-peer-table.sh).
constexpr uint64_t kNoisySweepPeerReads[] = {
#include "qr_noise3_peer_reads.inc"
};
// Frames of the sigma 3 sweep that zxing-cpp 1.4 reads and this decoder misses (their seeds):
// versions 4, 6, 7 and 10, all at 4 px but one (version 4 at 3 px), mostly where the frame
// sweep's named wrong versions lie (not traced further). The whole sweep reads more than the
// peer (9,716 against 9,714 of 9,728), but versions 5-7 alone read 7 fewer: an open gap below
// that part's mark, named so that it cannot grow unseen (the ceiling only goes down).
constexpr uint64_t kNoisyPeerOnly[] = {3550, 4071, 4127, 6426, 6694, 6992, 7280, 7545, 7581, 7868, 11301, 11324};
constexpr size_t kNoisyPeerOnlyCeiling = 12;

// The sweep's frames under sensor noise of sigma 3 (instead of 1), in parts that can run side
// by side: reads and the frames where no candidate of two or three finder patterns formed are
// counted and printed, by version, with the reads that only the quadratic re-sampling or the
// grid re-fit brought, and so are reads whose corners lie beyond the sweep's limit. No read
// may be wrong, and each part reads at least what zxing-cpp 1.4 reads of its frames.
void ReadNoisy(int first, int last) {
    std::unordered_set<uint64_t> sweepSeeds, partSeeds;
    for (const ImagesSweepCase &c : Sweep()) {
        sweepSeeds.insert(c.seed);
        if (c.version >= first && c.version <= last) partSeeds.insert(c.seed);
    }
    std::vector<uint64_t> partPeerReads;
    int foreign = 0;
    for (const uint64_t k : kNoisySweepPeerReads) {
        foreign += sweepSeeds.count(k) == 0 ? 1 : 0;
        if (partSeeds.count(k) != 0) partPeerReads.push_back(k);
    }
    EXPECT_EQ(foreign, 0) << "the peer table is of other frames";
    EXPECT_LE(std::size(kNoisyPeerOnly), kNoisyPeerOnlyCeiling) << "the named gap grew";
    const std::unordered_set<uint64_t> peerReads(partPeerReads.begin(), partPeerReads.end());
    testkit::PeerMark mark(partPeerReads.data(), partPeerReads.size());
    int namedGap = 0;
    std::string unnamedGap;
    int frames = 0, exact = 0, noCandidate = 0, byQuadratic = 0, byRefit = 0;
    int byVersion[11][3] = {};
    for (const ImagesSweepCase &c : Sweep()) {
        if (c.version < first || c.version > last) continue;
        double cornerError = 0;
        const ImagesOutcome o = ReadOne(c, &cornerError, 3);
        EXPECT_NE(o, ImagesOutcome::kWrong) << Describe(c);
        mark.Add(c.seed, o == ImagesOutcome::kExact, Describe(c));
        if (o != ImagesOutcome::kExact && peerReads.count(c.seed) != 0) {
            const bool named = std::find(std::begin(kNoisyPeerOnly), std::end(kNoisyPeerOnly), c.seed) !=
                               std::end(kNoisyPeerOnly);
            namedGap += named ? 1 : 0;
            if (!named) unnamedGap += "  " + Describe(c) + "\n";
        }
        if (o == ImagesOutcome::kExact && cornerError > kCornerLimit) {
            std::printf("  corners off by %.2f pixels: %s\n", cornerError, Describe(c).c_str());
        }
        const bool none = o == ImagesOutcome::kMissed && vexo::g_qrResult.frameStage <= vexo::kQrFrameNoCandidate;
        ++frames;
        exact += o == ImagesOutcome::kExact ? 1 : 0;
        if (o == ImagesOutcome::kExact) {
            byQuadratic += vexo::g_qrResult.readBy == vexo::kQrSampledQuadratic ? 1 : 0;
            byRefit += vexo::g_qrResult.readBy == vexo::kQrSampledRefit ? 1 : 0;
        }
        noCandidate += none ? 1 : 0;
        ++byVersion[c.version][0];
        byVersion[c.version][1] += o == ImagesOutcome::kExact ? 1 : 0;
        byVersion[c.version][2] += none ? 1 : 0;
    }
    std::printf("noise sigma 3, versions %d-%d: %d frames, read %d (%d by the quadratic re-sampling, %d by the re-fit), "
                "no candidate %d\n",
                first, last, frames, exact, byQuadratic, byRefit, noCandidate);
    for (int v = first; v <= last; ++v) {
        std::printf("  version %2d: %d frames, read %d, no candidate %d\n", v, byVersion[v][0], byVersion[v][1],
                    byVersion[v][2]);
    }
    EXPECT_GT(frames, 0);
    EXPECT_TRUE(mark.TableMatches());
    std::printf("zxing-cpp 1.4 reads %d of the %d frames, %d read here; %d of the peer's reads named as missed here\n%s",
                mark.peerReads, mark.frames, mark.reads, namedGap, mark.peerOnly.c_str());
    EXPECT_TRUE(unnamedGap.empty()) << "frames zxing-cpp 1.4 reads, missed here and not named:\n" << unnamedGap;
    EXPECT_GE(mark.reads + namedGap, mark.peerReads) << "the pass mark: what zxing-cpp 1.4 reads of the same frames";
}

// A symbol read through the grid re-fit reports the corner modules of that grid: before, it
// kept the corners of the whole-symbol fit that had failed (7.7 px off here). At 3 px the
// exact look now reads this frame before the re-fit is tried; its grid's corners are the ones
// reported then.
TEST_F(QrImagesTest, ARefitReadReportsItsOwnCorners) {
    for (const ImagesSweepCase &c : Sweep()) {
        if (c.seed != 1458) continue;
        double cornerError = 0;
        ASSERT_EQ(ReadOne(c, &cornerError, 3), ImagesOutcome::kExact) << Describe(c);
        EXPECT_TRUE(vexo::g_qrResult.readBy == vexo::kQrSampledRefit || vexo::g_qrResult.readBy == vexo::kQrSampledPlain)
            << Describe(c);
        EXPECT_LE(cornerError, kCornerLimit) << Describe(c);
        return;
    }
    FAIL() << "seed 1458 is not in the sweep";
}

TEST_F(QrImagesSlowTest, NoiseSigma3Versions1To4) { ReadNoisy(1, 4); }
TEST_F(QrImagesSlowTest, NoiseSigma3Versions5To7) { ReadNoisy(5, 7); }
TEST_F(QrImagesSlowTest, NoiseSigma3Versions8To10) { ReadNoisy(8, 10); }

// Versions 11-40 frontal at every whole module size from 3 pixels that fits: every frame
// reads (8 of the 92 at 3 px missed while the grid was laid between the finders alone).

TEST_F(QrImagesSlowTest, LargerVersionsFrontal) {
    std::vector<ImagesSweepCase> cases;
    for (int version = 11; version <= 40; ++version) {
        const int d = 4 * version + 17;
        for (const int width : {752, 640}) {
            for (int m = 3; m <= 8; ++m) {
                if (!Fits(d, m, 0, width, 480)) continue;
                cases.push_back({version, version % 4, static_cast<double>(m), 0, width, 480,
                                 static_cast<uint32_t>(version * 10 + m)});
            }
        }
    }
    ReadAll(cases, {});
}

TEST_F(QrImagesTest, LargerVersionsFrontalSample) {
    std::vector<ImagesSweepCase> cases;
    for (const int version : {11, 14, 17, 20}) {
        const int d = 4 * version + 17;
        cases.push_back({version, 1, std::floor(470.0 / (d + 8)), 0, 752, 480, static_cast<uint32_t>(version)});
    }
    ReadAll(cases, {});
}

// Paints a finder (0 top-left, 1 bottom-left, 2 top-right) light.
void DestroyFinder(testkit::Symbol *s, int role) {
    const int d = s->rows;
    const int u0 = role == 2 ? d - 7 : 0, v0 = role == 1 ? d - 7 : 0;
    for (int r = v0; r < v0 + 7; ++r) {
        for (int c = u0; c < u0 + 7; ++c) s->modules[static_cast<size_t>(r * d + c)] = 0;
    }
}

// A symbol that lost one finder reads from the other two (a side pair or the diagonal
// pair), through the turned and mirrored retries where the orientation stays open. A
// diagonal pair measures its size on rays through the corners of the pattern's rings,
// which blur rounds: versions 4 and 6 without the top-left finder, at 15 and 270 degrees,
// were estimated halfway to the next version and missed until the rings' module decided
// such ties. Every case must read, and no read may be wrong.
TEST_F(QrImagesTest, SymbolsWithAFinderLost) {
    struct Case {
        int version;
        int lost;
        double angle;
    };
    const Case cases[] = {{2, 1, 0},   {2, 2, 30},  {3, 0, 0},  {3, 0, 60},  {4, 1, 200}, {5, 2, 135},
                          {7, 1, 10},  {8, 2, 300}, {9, 0, 45}, {6, 0, 270}, {4, 0, 15},  {5, 1, 90}};
    for (const Case &c : cases) {
        const std::string data = Payload(static_cast<uint32_t>(c.version * 100 + c.lost), PayloadLength(c.version, 1));
        testkit::Symbol s = MakeQr(data, c.version, 1);
        ASSERT_TRUE(s.ok);
        DestroyFinder(&s, c.lost);
        const testkit::Rendered r = testkit::Render(s, {.moduleSize = 4, .angleDeg = c.angle, .blurSigma = 0.5});
        const testkit::DecodeResult d = testkit::DecodeFrame(r.frame);
        EXPECT_TRUE(testkit::ReadAs(d, data, kQrCodeId, "]Q1"))
            << "version " << c.version << " lost " << c.lost << " angle " << c.angle;
    }
}

// Two symbols in one frame: read mode 1 gives one of them; read mode 2 joins both.
TEST_F(QrImagesTest, ReadModesWithTwoSymbols) {
    const std::string left = "LEFT SYMBOL 1", right = "RIGHT SYMBOL 2";
    const testkit::Symbol a = MakeQr(left, 2, 1), b = MakeQr(right, 2, 1);
    const testkit::Rendered ra = testkit::Render(a, {.moduleSize = 4, .center = testkit::Point{190, 240}, .angleDeg = 5});
    const testkit::Rendered rb = testkit::Render(b, {.moduleSize = 4, .center = testkit::Point{560, 240}, .angleDeg = -8});
    testkit::Frame f = ra.frame;
    for (int y = 0; y < f.height; ++y) {
        for (int x = f.width / 2; x < f.width; ++x) f.At(x, y) = rb.frame.At(x, y);
    }
    const testkit::DecodeResult one = testkit::DecodeFrame(f);
    EXPECT_TRUE(one.decoded);
    EXPECT_TRUE(one.text == left || one.text == right) << testkit::EscapeBytes(one.text);

    Set(0x20203, 2);
    const testkit::DecodeResult two = testkit::DecodeFrame(f);
    EXPECT_TRUE(two.decoded);
    EXPECT_EQ(two.text, left + right) << testkit::EscapeBytes(two.text);
    Set(0x20203, 1);
}

// A light-on-dark symbol reads only when the light-on-dark patterns are searched.
TEST_F(QrImagesTest, LightOnDarkNeedsItsOption) {
    const std::string data = "INVERSE 12345";
    const testkit::Symbol s = MakeQr(data, 3, 2);
    const testkit::Rendered r = testkit::Render(s, {.moduleSize = 4, .angleDeg = 20, .invert = true, .blurSigma = 0.5});
    EXPECT_FALSE(testkit::DecodeFrame(r.frame).decoded);
    Set(0x20205, 0x10019);  // light on dark only
    EXPECT_TRUE(testkit::ReadAs(testkit::DecodeFrame(r.frame), data, kQrCodeId, "]Q1"));
    const testkit::Rendered plain = testkit::Render(s, {.moduleSize = 4, .angleDeg = 20, .blurSigma = 0.5});
    EXPECT_FALSE(testkit::DecodeFrame(plain.frame).decoded);
    Set(0x20205, 0x1001A);  // both
    EXPECT_TRUE(testkit::ReadAs(testkit::DecodeFrame(r.frame), data, kQrCodeId, "]Q1"));
    EXPECT_TRUE(testkit::ReadAs(testkit::DecodeFrame(plain.frame), data, kQrCodeId, "]Q1"));
}

// Format copies damaged in the image: the other copy (or a mixture) still gives the level
// and mask.
TEST_F(QrImagesTest, DamagedFormatCopies) {
    const std::string data = Payload(77, 20);
    testkit::Symbol s = MakeQr(data, 3, 1);
    ASSERT_TRUE(s.ok);
    const int d = s.rows;
    // The top-left copy's bits 8-14 (row 8, columns 0-7) and the top-right copy's bits
    // 0-7 (row 8, columns d-8 .. d-1) all flipped.
    for (int c = 0; c <= 7; ++c) {
        if (c == 6) continue;  // timing
        s.modules[static_cast<size_t>(8 * d + c)] ^= 1;
        s.modules[static_cast<size_t>(8 * d + d - 1 - c)] ^= 1;
    }
    const testkit::Rendered r = testkit::Render(s, {.moduleSize = 4, .angleDeg = 10, .blurSigma = 0.5});
    EXPECT_TRUE(testkit::ReadAs(testkit::DecodeFrame(r.frame), data, kQrCodeId, "]Q1"));
}

}  // namespace

namespace {

// ---- Perspective and bend.

struct DistortedCase {
    int version;
    int level;
    double moduleSize;
    double angle;
    int width;
    int height;
    int kind;  // 0 keystone, 1 cylindrical bend, 2 both
    double keystone;
    uint32_t seed;
};

const char *const kDistortionNames[3] = {"keystone", "bend", "keystone+bend"};

std::string DescribeDistorted(const DistortedCase &c) {
    char buf[200];
    std::snprintf(buf, sizeof buf, "version %d level %d module %.0f angle %.0f frame %dx%d %s %.2f seed %u", c.version,
                  c.level, c.moduleSize, c.angle, c.width, c.height, kDistortionNames[c.kind], c.keystone, c.seed);
    return buf;
}

// Versions 2-40 at every level, 3-8 pixels a module, turned in steps of 15 degrees, in the
// smaller of the two frames that holds the symbol with its quiet zone; the distortion and the
// keystone (20-30 %) cycle with the seed, the bend is 40 degrees.
std::vector<DistortedCase> DistortedSweep() {
    std::vector<DistortedCase> cases;
    const int frames[2][2] = {{752, 480}, {1280, 960}};
    uint32_t seed = 50000;
    for (int version = 2; version <= 40; ++version) {
        for (int level = 0; level < 4; ++level) {
            for (int m = 3; m <= 8; ++m) {
                for (int step = 0; step < 24; ++step) {
                    ++seed;
                    const double angle = 15.0 * step;
                    for (const auto &f : frames) {
                        // The keystone widens the bottom edge: leave it room.
                        if (!Fits(4 * version + 17, m * 1.15, angle, f[0], f[1])) continue;
                        const int kind = static_cast<int>(seed % 3);
                        cases.push_back({version, level, static_cast<double>(m), angle, f[0], f[1], kind, 0.2 + 0.05 * (seed / 3 % 3), seed});
                        break;
                    }
                }
            }
        }
    }
    return cases;
}

// The misses of the whole sweep, each named by its case with its cause (a file of their own,
// regenerated from the slow tests' messages): 1,724 of 14,144 frames, none read wrong, when
// the classes below were counted; 1,216 named since the small-module exact looks and the
// version-word fallback, whose classes are not counted again.
// - no candidate (1,006; keystone 407, bend 319, both 280): no two or three finder patterns
//   of the symbol were grouped. Mostly versions 20 and up (868; 599 of them at 3-4 px, where
//   the far side's finders shrink below 3 px a module under keystone); in versions 2-19 at
//   6-8 px (104, all in 1280 x 960 frames) the region the decoder selects spans only the
//   frame's middle rows (160-799) and leaves a finder out (three traced). One (version 31
//   at 3 px turned 270 degrees, seed 67155) was a wrong-version miss until the Aztec
//   finder's noise-tolerant rays found a bulls-eye in it, which mutes the QR row scan for
//   the region (with Aztec off it is a wrong-version miss again): the alignment pattern at
//   module (108, 6), a dark centre module and one ring on the timing row, whose modules
//   beside it pass for further rings;
// - no version (57, at 3-4 px, all but one versions 28 and up): candidates, but none got a
//   version from the size measurement and the version blocks;
// - wrong version (517; 174 of them versions 30-40 at 3 px): the candidates settle on
//   other versions than the symbol's (the pair measurement, left as it is, one or two
//   versions off and the version blocks not read);
// - grid (144; 93 at 3 px): a matrix of the symbol's size is sampled but its blocks are not
//   corrected: the alignment grid misses by more than they correct, under keystone (61) or
//   keystone and bend (63) most often where the bottom-right nodes were not found (their
//   modules about 30 % larger than the finder's the templates come from).
// No miss has the symbol's version without a sampled matrix ("no grid"); the class stays to
// keep the stages apart.
struct DistortedMiss {
    int version, level, module, angle, kind;
    uint32_t seed;
    Cause cause;
};
constexpr DistortedMiss kDistortedMisses[] = {
#include "qr_distorted_expected_misses.inc"
};
// Named misses at most (the ceiling only goes down: a frame read once and lost again is a
// fault to mend or state, never an entry added to stay green).
constexpr size_t kDistortedMissCeiling = 1191;

const DistortedMiss *FindDistortedMiss(const DistortedCase &c) {
    for (const DistortedMiss &m : kDistortedMisses) {
        if (m.seed == c.seed && m.version == c.version && m.level == c.level &&
            m.module == static_cast<int>(c.moduleSize) && m.angle == static_cast<int>(c.angle) && m.kind == c.kind) {
            return &m;
        }
    }
    return nullptr;
}

struct DistortedOutcome {
    ImagesOutcome outcome;
    bool wholeFit;
    int listed, found;  // alignment nodes of the last candidate
    Cause cause;        // of a miss
    int stage;          // the furthest stage of the frame's candidates
};

DistortedOutcome ReadDistorted(const DistortedCase &c) {
    const std::string data = Payload(c.seed, PayloadLength(c.version, c.level));
    const testkit::Symbol s = MakeQr(data, c.version, c.level);
    if (!s.ok) {
        ADD_FAILURE() << s.error << " " << DescribeDistorted(c);
        return {ImagesOutcome::kWrong, false, 0, 0, kNoCandidate, 0};
    }
    testkit::RenderOptions o;
    o.width = c.width;
    o.height = c.height;
    o.moduleSize = c.moduleSize;
    o.angleDeg = c.angle;
    o.keystone = c.kind != 1 ? c.keystone : 0;
    o.bendDeg = c.kind == 0 ? 0 : (c.kind == 1 ? 40 : 30);
    o.blurSigma = 0.6;
    o.noiseSigma = 1;
    o.seed = c.seed;
    vexo::g_qrResult.frameStage = vexo::kQrFrameNoCandidate;
    vexo::g_qrResult.frameVersions = 0;
    vexo::g_qrResult.frameSampledVersions = 0;
    const testkit::Frame frame = testkit::Render(s, o).frame;
    if (testkit::NotePeer("qr-distorted", c.seed, frame, testkit::PeerSymbology::kQrCode, data))
        return {ImagesOutcome::kMissed, false, 0, 0, kNoCandidate, 0};
    const testkit::DecodeResult d = testkit::DecodeFrame(frame);
    DistortedOutcome r{ImagesOutcome::kMissed, vexo::g_qrGeomWork.globalValid == 1, vexo::g_qrResult.alignListed,
                       vexo::g_qrResult.alignFound, kNoCandidate, vexo::g_qrResult.frameStage};
    if (!d.decoded) {
        r.cause = MissCause(c.version);
        return r;
    }
    const ::testing::AssertionResult exact = testkit::ReadAs(d, data, kQrCodeId, "]Q1");
    EXPECT_TRUE(exact) << DescribeDistorted(c);
    r.outcome = exact ? ImagesOutcome::kExact : ImagesOutcome::kWrong;
    return r;
}

// The whole sweep's pass mark: the frames zxing-cpp 1.4 reads (their seeds; qr_tests_peers on
// "qr-distorted", scripts/sweep-peer-table.sh).
constexpr uint64_t kDistortedPeerReads[] = {
#include "qr_distorted_peer_reads.inc"
};
// Frames zxing-cpp 1.4 reads that this decoder misses (their seeds, each also a named miss):
// 275, against 4,185 frames read here that the peer misses. No candidate 211 (bend 125, most
// of them versions 20-29 at 4-6 px), wrong version 52 (34 of them versions 2-7, mostly at
// 3 px), grid 12. The whole sweep and each part read more than the peer; these are an open
// gap, named so that it cannot grow unseen (not traced yet).
constexpr uint64_t kDistortedPeerOnly[] = {
#include "qr_distorted_peer_only.inc"
};
// The ceiling only goes down, as the named misses' does.
constexpr size_t kDistortedPeerOnlyCeiling = 275;

// Reads the cases and prints a table by version range, module size and distortion: reads,
// frames, reads sampled through the whole-symbol fit, and the alignment nodes found and
// listed over the cell's frames; then the misses by cause, each with its nodes. No read may
// be wrong, every miss must be named in kDistortedMisses with its cause, and a named case
// that reads is reported. With `mark` (the slow parts), the cases read at least what
// zxing-cpp 1.4 reads of them, and every frame it reads is read here or named in
// kDistortedPeerOnly; under the sanitizers only the sampled frames count, on both sides.
void ReadDistortedAll(const std::vector<DistortedCase> &cases, testkit::PeerMark *mark = nullptr) {
    if (testkit::g_peerReader != nullptr) {  // the peers program: the other reader's verdict only
        for (const DistortedCase &c : cases) ReadDistorted(c);
        return;
    }
    EXPECT_LE(std::size(kDistortedMisses), kDistortedMissCeiling) << "the named misses grew";
    const int ranges[7] = {2, 7, 14, 21, 28, 35, 41};
    int read[6][6][3] = {}, total[6][6][3] = {}, whole[6][6][3] = {}, found[6][6][3] = {}, listed[6][6][3] = {};
    int exact = 0, frames = 0, namedGap = 0;
    int byCause[kCauseCount] = {};
    std::string misses[kCauseCount];
    std::string unnamed, nowRead, unnamedGap;
    for (const DistortedCase &c : cases) {
        if (mark != nullptr && !testkit::InSweepSample(c.seed)) {
            mark->Skip(c.seed);
            continue;
        }
        ++frames;
        const DistortedOutcome o = ReadDistorted(c);
        if (mark != nullptr) {
            mark->Add(c.seed, o.outcome == ImagesOutcome::kExact, DescribeDistorted(c));
            const bool gapNamed = std::find(std::begin(kDistortedPeerOnly), std::end(kDistortedPeerOnly), c.seed) !=
                                  std::end(kDistortedPeerOnly);
            if (o.outcome != ImagesOutcome::kExact && mark->Reads(c.seed)) {
                namedGap += gapNamed ? 1 : 0;
                if (!gapNamed) unnamedGap += "  " + DescribeDistorted(c) + "\n";
            }
            if (o.outcome == ImagesOutcome::kExact && gapNamed) {
                nowRead += "  named as read by zxing-cpp 1.4 only, now read: " + DescribeDistorted(c) + "\n";
            }
        }
        int r = 0;
        while (c.version >= ranges[r + 1]) ++r;
        const int mi = static_cast<int>(c.moduleSize) - 3;
        ++total[r][mi][c.kind];
        found[r][mi][c.kind] += o.found;
        listed[r][mi][c.kind] += o.listed;
        const DistortedMiss *named = FindDistortedMiss(c);
        if (o.outcome == ImagesOutcome::kExact) {
            ++exact;
            ++read[r][mi][c.kind];
            whole[r][mi][c.kind] += o.wholeFit ? 1 : 0;
            if (named != nullptr) nowRead += "  named, now read: " + DescribeDistorted(c) + "\n";
        } else if (o.outcome == ImagesOutcome::kMissed) {
            ++byCause[o.cause];
            char buf[96];
            std::snprintf(buf, sizeof buf, " nodes %d/%d%s stage %d", o.found, o.listed, o.wholeFit ? " whole-symbol fit" : "",
                          o.stage);
            misses[o.cause] += "  missed: " + DescribeDistorted(c) + buf + "\n";
            if (named == nullptr || named->cause != o.cause) {
                char entry[96];
                std::snprintf(entry, sizeof entry, "{%d, %d, %d, %d, %d, %u, %s},\n", c.version, c.level,
                              static_cast<int>(c.moduleSize), static_cast<int>(c.angle), c.kind, c.seed, kCauseIds[o.cause]);
                unnamed += entry;
            }
        }
    }
    std::printf("versions  module  distortion      read/frames  whole-symbol fit  nodes found/listed\n");
    for (int r = 0; r < 6; ++r) {
        for (int mi = 0; mi < 6; ++mi) {
            for (int k = 0; k < 3; ++k) {
                if (total[r][mi][k] == 0) continue;
                std::printf("%2d-%-2d     %d px    %-14s  %4d/%-4d    %4d              %d/%d\n", ranges[r], ranges[r + 1] - 1, mi + 3,
                            kDistortionNames[k], read[r][mi][k], total[r][mi][k], whole[r][mi][k], found[r][mi][k], listed[r][mi][k]);
            }
        }
    }
    const double percent = frames == 0 ? 100 : 100.0 * exact / static_cast<double>(frames);
    std::printf("read %d of %d (%.1f %%)\n", exact, frames, percent);
    for (int k = 0; k < kCauseCount; ++k) std::printf("lost at %s: %d\n%s", kCauseNames[k], byCause[k], misses[k].c_str());
    std::printf("%s", nowRead.c_str());
    EXPECT_TRUE(unnamed.empty()) << "misses not named (or named with another cause):\n" << unnamed;
    if (mark == nullptr) return;
    EXPECT_LE(std::size(kDistortedPeerOnly), kDistortedPeerOnlyCeiling) << "the named gap grew";
    EXPECT_TRUE(mark->TableMatches()) << "the peer table is of other frames";
    std::printf("zxing-cpp 1.4 reads %d of the %d frames, %d read here; %d of the peer's reads named as missed here\n%s",
                mark->peerReads, mark->frames, mark->reads, namedGap, mark->peerOnly.c_str());
    EXPECT_TRUE(unnamedGap.empty()) << "frames zxing-cpp 1.4 reads, missed here and not named:\n" << unnamedGap;
    EXPECT_GE(mark->reads, mark->peerReads) << "the pass mark: what zxing-cpp 1.4 reads of the same frames";
}

std::vector<DistortedCase> DistortedVersions(int first, int last) {
    std::vector<DistortedCase> cases;
    for (const DistortedCase &c : DistortedSweep()) {
        if (c.version >= first && c.version <= last) cases.push_back(c);
    }
    return cases;
}

TEST_F(QrImagesTest, DistortedSample) {
    const std::vector<DistortedCase> all = DistortedSweep();
    std::mt19937 rng(20261211);
    std::vector<DistortedCase> sample;
    for (int k = 0; k < 48; ++k) {
        const DistortedCase &c = all[rng() % all.size()];
        if (testkit::InSweepSample(k)) sample.push_back(c);
    }
    ReadDistortedAll(sample);
}

// A version 30 symbol whose other finders the keystone and bend hide: its one finder left,
// with the format and timing modules beside it, must not pass for a Micro QR symbol.
TEST_F(QrImagesTest, NoMicroQrFromALoneQrFinder) {
    const DistortedCase c{30, 0, 4, 120, 1280, 960, 2, 0.20, 66161};
    EXPECT_NE(ReadDistorted(c).outcome, ImagesOutcome::kWrong);
}

// Turned 45 or 315 degrees at 3 px a module under keystone: the column through a window
// confirms a finder pattern a row before the row pair does, and the corners the rays fit from
// that hit lie up to a pixel from those of the row pair's hit, enough to lose the symbol's
// version or grid. Such hits are verified after the ring's. Where the row pairs give two
// patterns, a third from such a hit (the far corner under keystone, versions 15-23 at 3 px)
// fits too poorly for the three-pattern grid, and the pair alone reads: it is not added.
TEST_F(QrImagesTest, ColumnConfirmedHitsLeaveTheRowPairsPatterns) {
    const uint32_t seeds[] = {67158, 67284, 68436, 68868, 57786, 60371, 62549};
    int n = 0;
    for (const DistortedCase &c : DistortedSweep()) {
        if (std::find(std::begin(seeds), std::end(seeds), c.seed) == std::end(seeds)) continue;
        ++n;
        EXPECT_EQ(ReadDistorted(c).outcome, ImagesOutcome::kExact) << DescribeDistorted(c);
    }
    EXPECT_EQ(n, 7);
}

// The part of versions first-last, measured against the peer's reads of its frames. The
// peer table holds no frame outside the sweep, and the named gap only frames of the table.
void ReadDistortedPart(int first, int last) {
    std::unordered_set<uint64_t> sweepSeeds;
    for (const DistortedCase &c : DistortedSweep()) sweepSeeds.insert(c.seed);
    const std::vector<DistortedCase> cases = DistortedVersions(first, last);
    std::unordered_set<uint64_t> partSeeds;
    for (const DistortedCase &c : cases) partSeeds.insert(c.seed);
    std::vector<uint64_t> partPeerReads;
    int foreign = 0;
    for (const uint64_t k : kDistortedPeerReads) {
        foreign += sweepSeeds.count(k) == 0 ? 1 : 0;
        if (partSeeds.count(k) != 0) partPeerReads.push_back(k);
    }
    EXPECT_EQ(foreign, 0) << "the peer table is of other frames";
    const std::unordered_set<uint64_t> peerReads(std::begin(kDistortedPeerReads), std::end(kDistortedPeerReads));
    int notPeerRead = 0;
    for (const uint64_t k : kDistortedPeerOnly) notPeerRead += peerReads.count(k) == 0 ? 1 : 0;
    EXPECT_EQ(notPeerRead, 0) << "the named gap holds frames the peer table lacks";
    testkit::PeerMark mark(partPeerReads.data(), partPeerReads.size());
    ReadDistortedAll(cases, &mark);
}

// The whole sweep in three parts that can run side by side.
TEST_F(QrImagesSlowTest, DistortedVersions2To19) { ReadDistortedPart(2, 19); }
TEST_F(QrImagesSlowTest, DistortedVersions20To29) { ReadDistortedPart(20, 29); }
TEST_F(QrImagesSlowTest, DistortedVersions30To40) { ReadDistortedPart(30, 40); }

}  // namespace
