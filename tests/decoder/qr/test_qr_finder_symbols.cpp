// The QR finder on rendered finder patterns: module sizes 2-25 px, rotations 0-90 degrees,
// mild perspective, both polarities.
//
// Every case must give exactly one verified pattern whose ring corners lie within 1 px of
// the centres of the ring's corner modules, except the misses listed in kKnownMisses: the
// finder's rules are kept as they are, and what they miss is recorded there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <string>

#include "decoder_test.h"
#include "qr/qr_candidates.h"
#include "qr/qr_state.h"
#include "support/render.h"
#include "support/symbol.h"
#include "test_qr_finder_support.h"

namespace {

using qr_finder_test::EnableQr;
using qr_finder_test::RunWholeImage;

// A lone finder pattern as a 7 x 7 symbol.
testkit::Symbol FinderSymbol() {
    testkit::Symbol s;
    s.ok = true;
    s.symbology = BARCODE_QRCODE;
    s.rows = s.cols = 7;
    s.modules.assign(49, 0);
    for (int r = 0; r < 7; ++r) {
        for (int c = 0; c < 7; ++c) {
            const bool ring = r == 0 || r == 6 || c == 0 || c == 6;
            const bool centre = r >= 2 && r <= 4 && c >= 2 && c <= 4;
            s.modules[static_cast<size_t>(r * 7 + c)] = ring || centre ? 1 : 0;
        }
    }
    s.rowTop.resize(8);
    for (int r = 0; r <= 7; ++r) s.rowTop[static_cast<size_t>(r)] = r;
    s.width = s.height = 7;
    return s;
}

struct SweepCase {
    int module;  // pixels
    int angle;   // degrees
    bool inverse;
    uint64_t Seed() const { return static_cast<uint64_t>(1000 + module * 100 + angle); }
};

enum class Miss { kNone, kNoPattern, kCorners };

// What the sweep misses, with the reason found when the list was made; any other miss
// fails, and so does a listed case that no longer misses:
// - 4 px/30, 10 px/40 and 10 px/50 degrees gave no pattern: only one scanned row gives the
//   1:1:3:1:1 proportions, and it does not agree with the row before; the column through
//   such a row's window now confirms it;
// - no pattern at 2 px/60 degrees: the sixteen ring points show no four clear corners;
// - corners 1.06 and 1.23 px off at 25 and 23 px and 70 degrees (large patterns).
// The 4 px corner misses (1.0-1.25 px: the small-pattern analyser put the ring's middle
// about 0.75 px outwards) are gone since that analyser reads its ray smoothed: its strict
// runs now end at the ring's true edges, and the worst 4 px corner lies within 0.6 px.
struct KnownMiss {
    int module, angle;
    int polarity;  // 0 dark on light, 1 light on dark, 2 both
    Miss miss;
};
constexpr KnownMiss kKnownMisses[] = {
    {2, 60, 0, Miss::kNoPattern},
    {23, 70, 0, Miss::kCorners},
    {25, 70, 0, Miss::kCorners},
};
// Named misses at most (the ceiling only goes down: a frame read once and lost again is a
// fault to mend or state, never an entry added to stay green).
constexpr size_t kKnownMissCeiling = 3;

Miss KnownMissOf(const SweepCase &c) {
    for (const KnownMiss &k : kKnownMisses) {
        const bool polarity = k.polarity == 2 || k.polarity == (c.inverse ? 1 : 0);
        if (k.module == c.module && k.angle == c.angle && polarity) return k.miss;
    }
    return Miss::kNone;
}

struct SweepResult {
    int patterns = 0;
    double worstCorner = 0;  // largest distance of a ring corner from the truth, pixels
    int inverse = -1;
};

// Frame, sub-pixel placement and a keystone of 0..4 % from the seed.
testkit::RenderOptions SweepOptions(const SweepCase &c) {
    testkit::RenderOptions o;
    const uint64_t seed = c.Seed();
    const int side = std::max(64, static_cast<int>(std::ceil(10.5 * c.module)) + 40);
    o.width = side;
    o.height = side;
    o.moduleSize = c.module;
    o.angleDeg = c.angle;
    const double fx = static_cast<double>(seed % 97) / 97.0, fy = static_cast<double>((seed / 97) % 89) / 89.0;
    o.center = testkit::Point{side / 2.0 + fx, side / 2.0 + fy};
    o.keystone = static_cast<double>(seed % 5) / 100.0;
    o.invert = c.inverse;
    o.supersample = 3;
    o.seed = seed;
    return o;
}

qr_finder_test::Image Install(const testkit::Rendered &img) {
    qr_finder_test::Image image(img.frame.width, img.frame.height, 0);
    image.pixels = img.frame.pixels;
    image.Install();
    return image;
}

// Largest distance of a found ring corner from its nearest (unused) true corner.
double WorstCorner(const vexo::QR_FINDER_PATTERN &p, const testkit::Transform &t) {
    const testkit::Point truth[4] = {{0.5, 0.5}, {6.5, 0.5}, {6.5, 6.5}, {0.5, 6.5}};
    bool used[4] = {false, false, false, false};
    double worst = 0;
    for (const testkit::Point &s : truth) {
        const testkit::Point q = t.ToImage(s);
        // The decoder puts pixel k at k, the renderer at k + 1/2.
        const double tx = q.x - 0.5, ty = q.y - 0.5;
        double best = 1e9;
        int bestK = 0;
        for (int k = 0; k < 4; ++k) {
            const double d = std::hypot(p.corners[k].x / 16.0 - tx, p.corners[k].y / 16.0 - ty);
            if (!used[k] && d < best) {
                best = d;
                bestK = k;
            }
        }
        used[bestK] = true;
        worst = std::max(worst, best);
    }
    return worst;
}

SweepResult RunCase(const SweepCase &c) {
    const testkit::Rendered img = testkit::Render(FinderSymbol(), SweepOptions(c));
    const qr_finder_test::Image image = Install(img);
    SweepResult res;
    res.patterns = RunWholeImage();
    if (res.patterns == 1) {
        res.worstCorner = WorstCorner(vexo::g_qrFinder.patterns[0], img.transform);
        res.inverse = vexo::g_qrFinder.patterns[0].inverse;
    }
    return res;
}

std::string Describe(const SweepCase &c, const SweepResult &r) {
    char buf[200];
    std::snprintf(buf, sizeof buf, "module %d px, angle %d, %s, seed %llu: %d patterns, worst corner %.2f px",
                  c.module, c.angle, c.inverse ? "light on dark" : "dark on light",
                  static_cast<unsigned long long>(c.Seed()), r.patterns, r.worstCorner);
    return buf;
}

class QrFinderSymbolsTest : public vexo_test::DecoderTest {
protected:
    // Runs the sweep over the given angle step: every miss must be listed, and every listed
    // case must miss as listed.
    void Sweep(int angleStep, bool inverse) {
        EXPECT_LE(std::size(kKnownMisses), kKnownMissCeiling) << "the named misses grew";
        EnableQr(!inverse, inverse);
        for (int m = 2; m <= 25; ++m) {
            for (int a = 0; a <= 90; a += angleStep) {
                const SweepCase c{m, a, inverse};
                const SweepResult r = RunCase(c);
                const bool good = r.patterns == 1 && r.worstCorner <= 1.0;
                const Miss known = KnownMissOf(c);
                const Miss seen = good ? Miss::kNone : (r.patterns == 1 ? Miss::kCorners : Miss::kNoPattern);
                EXPECT_EQ(static_cast<int>(seen), static_cast<int>(known)) << Describe(c, r);
                if (known == Miss::kNone) {
                    EXPECT_TRUE(good) << Describe(c, r);
                    if (r.patterns == 1) {
                        EXPECT_EQ(r.inverse, inverse ? 1 : 0) << Describe(c, r);
                    }
                } else if (known == Miss::kCorners) {
                    // A corner miss still finds the one pattern.
                    EXPECT_EQ(r.patterns, 1) << Describe(c, r);
                    EXPECT_LE(r.worstCorner, 1.5) << Describe(c, r);
                }
                if (!good || known != Miss::kNone) std::printf("  %s\n", Describe(c, r).c_str());
            }
        }
    }
};

TEST_F(QrFinderSymbolsTest, SweepEvery15Degrees) {
    Sweep(15, false);
    Sweep(15, true);
}

TEST_F(QrFinderSymbolsTest, SlowSweepEvery5Degrees) {
    Sweep(5, false);
    Sweep(5, true);
}

// A light-on-dark pattern is searched only with its bit; a dark-on-light one only with its.
TEST_F(QrFinderSymbolsTest, PolarityFollowsTheBits) {
    struct Case {
        bool inverse, dark, light;
        int patterns;
    } cases[] = {
        {true, true, false, 0},  {true, false, true, 1},  {true, true, true, 1},  {true, false, false, 0},
        {false, true, false, 1}, {false, false, true, 0}, {false, true, true, 1}, {false, false, false, 0},
    };
    for (const int module : {3, 6, 12}) {
        for (const Case &k : cases) {
            EnableQr(k.dark, k.light);
            const SweepCase c{module, 20, k.inverse};
            const SweepResult r = RunCase(c);
            EXPECT_EQ(r.patterns, k.patterns) << Describe(c, r) << " bits " << k.dark << k.light;
            if (r.patterns == 1) {
                EXPECT_EQ(r.inverse, k.inverse ? 1 : 0) << Describe(c, r);
            }
        }
    }
}

// A real symbol: its three finder patterns and nothing else.
TEST_F(QrFinderSymbolsTest, AQrSymbolGivesItsThreePatterns) {
    EnableQr(true, false);
    const testkit::Symbol qr = testkit::Encode(BARCODE_QRCODE, "QR finder patterns of a real symbol");
    ASSERT_TRUE(qr.ok) << qr.error;
    for (const int angle : {0, 10, 35, 80}) {
        const testkit::Rendered img = testkit::Render(qr, {.moduleSize = 4, .angleDeg = static_cast<double>(angle),
                                                           .blurSigma = 0.6, .noiseSigma = 2, .seed = 77});
        const qr_finder_test::Image image = Install(img);
        ASSERT_EQ(RunWholeImage(), 3) << "angle " << angle;
        // Each pattern lies at one of the three finder centres (module 3.5 from the corners).
        const double n = qr.cols;
        const testkit::Point centres[3] = {{3.5, 3.5}, {n - 3.5, 3.5}, {3.5, n - 3.5}};
        for (int k = 0; k < 3; ++k) {
            const vexo::QR_FINDER_PATTERN &p = vexo::g_qrFinder.patterns[k];
            double best = 1e9;
            for (const testkit::Point &c : centres) {
                const testkit::Point q = img.transform.ToImage(c);
                best = std::min(best, std::hypot(p.centreX / 16.0 - (q.x - 0.5), p.centreY / 16.0 - (q.y - 0.5)));
            }
            EXPECT_LT(best, 1.5) << "angle " << angle << " pattern " << k;
        }
    }
}

// Wide patterns whose hits are all still queued when the region's rows end (each waits for
// the row twice its width below it) are verified by the first candidate fetch: the region
// gives its three-pattern candidate although no pattern was verified during the rows.
TEST_F(QrFinderSymbolsTest, QueuedHitsAloneGiveACandidate) {
    EnableQr(true, false);
    const testkit::Symbol qr = testkit::Encode(BARCODE_QRCODE, "QUEUED HITS");
    ASSERT_TRUE(qr.ok) << qr.error;
    const testkit::Rendered img = testkit::Render(qr, {.moduleSize = 8, .angleDeg = 45, .blurSigma = 0.6});
    const qr_finder_test::Image image = Install(img);
    const double n = qr.cols;
    const testkit::Point centres[3] = {{3.5, 3.5}, {n - 3.5, 3.5}, {3.5, n - 3.5}};
    double lowest = 0;
    for (const testkit::Point &c : centres) lowest = std::max(lowest, img.transform.ToImage(c).y);
    // The rows end a module below the lowest pattern centre: every hit is queued, none ready.
    EXPECT_EQ(qr_finder_test::RunRows(0, 0, image.width, static_cast<int>(lowest) + 8, false), 0);
    ASSERT_EQ(vexo::QR_HitRingEmpty(), 0);
    vexo::QR_FINDER_PATTERN out[3] = {};
    vexo::i32 type = 0;
    ASSERT_EQ(vexo::QR_NextSymbolCandidate(out, &type), 3);
    EXPECT_EQ(type, vexo::kQrCandidateThree);
    for (const vexo::QR_FINDER_PATTERN &p : out) {
        double best = 1e9;
        for (const testkit::Point &c : centres) {
            const testkit::Point q = img.transform.ToImage(c);
            best = std::min(best, std::hypot(p.centreX / 16.0 - (q.x - 0.5), p.centreY / 16.0 - (q.y - 0.5)));
        }
        EXPECT_LT(best, 1.5);
    }
}

}  // namespace
