// The L-finder on libzint Data Matrix symbols rendered as a camera sees them: after the
// driver's fetch the candidate nearest the symbol's L must have its corner within 2 px, both
// arm ends within 5 px and the right polarity.
//
// The finder's rules are kept as they are; what they miss is recorded, not tuned away:
// - light-on-dark symbols with noise: the framework's edge thresholds (ratio 102, step 6)
//   turn sensor noise on the dark ground into edges; the segment store fills up (about 510
//   segments) before the symbol's edges are tracked, and the L is lost;
// - rotations near 30 and 60 degrees: a segment ends on the last scanned line that crosses
//   its edge, up to one scan step (4 px) short along the scan axis; along an edge at 60
//   degrees to that axis this is up to 4.6 px, and with the half pixel of the edge
//   centroid an arm end lands more than 5 px from the symbol's corner.
// The Slow sweep prints the outcome of every case and a tally; the default sample pins a
// few of each. Measured (blur 0.6, 4/6/8 px, every 15 degrees, all 21 sizes): 3,592 of
// 6,048 cases found; every light-on-dark case with noise 3 misses; dark on light misses
// 27-75 of 126 cases at 45, 135, 225 and 315 degrees, 31-64 at 30, 60, 120, 150, 210,
// 240, 300 and 330 degrees, and at most 10 at the other angles.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/peer_hook.h"
#include "dm_finder_util.h"
#include "dm_symbols_util.h"
#include "dm_test_util.h"

namespace {

using vexo::DM_SEGMENT;
using vexo::g_dmFinder;

enum class Outcome { kFound, kNone, kCorner, kArms, kPolarity };

const char *Name(Outcome o) {
    switch (o) {
        case Outcome::kFound: return "found";
        case Outcome::kNone: return "no L";
        case Outcome::kCorner: return "corner off";
        case Outcome::kArms: return "arm end off";
        case Outcome::kPolarity: return "polarity";
    }
    return "?";
}

struct FinderCase {
    int size;  // libzint option_2: 1-15 squares 10-52, 25-30 rectangles
    int module;
    int angle;
    double noise;
    bool invert;
    uint64_t Seed() const { return static_cast<uint64_t>(size * 100000 + module * 1000 + angle * 2 + (invert ? 1 : 0)); }
};

std::string Describe(const FinderCase &c) {
    char b[96];
    std::snprintf(b, sizeof(b), "size %d, %d px, %d deg, noise %.0f, %s, seed %llu", c.size, c.module, c.angle, c.noise,
                  c.invert ? "light on dark" : "dark on light", static_cast<unsigned long long>(c.Seed()));
    return b;
}

// Polarity flags of all the candidates of the last case: bit 0 for 0, bit 1 for 1.
int g_flagsSeen = 0;

// The case's symbol in a 1280 x 960 frame.
testkit::Rendered RenderCase(const testkit::Symbol &s, const FinderCase &c) {
    testkit::RenderOptions o;
    o.width = 1280;
    o.height = 960;
    o.moduleSize = c.module;
    o.angleDeg = c.angle;
    o.invert = c.invert;
    o.blurSigma = 0.6;
    o.noiseSigma = c.noise;
    o.seed = c.Seed();
    return testkit::Render(s, o);
}

Outcome RunCase(const FinderCase &c, uint32_t polarity = dmtest::kBothPolarities) {
    const testkit::Symbol s = dmtest::DataMatrix("12", c.size);
    if (!s.ok) return Outcome::kNone;
    testkit::Rendered r = RenderCase(s, c);
    if (testkit::NotePeer("dm-finder", c.Seed() * 10 + static_cast<uint64_t>(c.noise), r.frame,
                          testkit::PeerSymbology::kDataMatrix, "12"))
        return Outcome::kNone;
    vexo::Test_ResetDecoderStatics();
    const auto cands = dmtest::FindLs(r.frame.pixels, r.frame.width, r.frame.height, polarity);
    g_flagsSeen = 0;
    for (const vexo::DM_CANDIDATE &k : cands) g_flagsSeen |= 1 << (k.darkOnLight != 0 ? 1 : 0);
    const dmtest::LMatch m = dmtest::BestMatch(cands, dmtest::TrueLOf(s, r));
    if (!m.found) return Outcome::kNone;
    if (m.corner > 2) return Outcome::kCorner;
    if (m.arms > 5) return Outcome::kArms;
    return m.darkOnLight == (c.invert ? 0 : 1) ? Outcome::kFound : Outcome::kPolarity;
}

TEST(DmFinderSymbols, FixedSample) {
    struct Expected {
        FinderCase c;
        Outcome outcome;
    };
    const Expected cases[] = {
        {{1, 6, 0, 1, false}, Outcome::kFound},     {{5, 4, 90, 3, false}, Outcome::kFound},
        {{10, 6, 180, 1, false}, Outcome::kFound},  {{15, 4, 270, 3, false}, Outcome::kFound},
        {{25, 6, 0, 1, false}, Outcome::kFound},    {{30, 5, 15, 1, false}, Outcome::kFound},
        {{1, 6, 0, 0, true}, Outcome::kFound},      {{9, 6, 270, 0, true}, Outcome::kFound},
        {{1, 6, 45, 1, false}, Outcome::kFound},    // both arms' segments share the corner point
        {{1, 6, 60, 1, false}, Outcome::kFound},    // the arm's segment ends on the last scanned
                                                     // row; followed on along the image
        {{1, 6, 0, 3, true}, Outcome::kCorner},     // noise on the dark ground fills the store
    };
    for (const Expected &e : cases) EXPECT_EQ(Name(RunCase(e.c)), std::string(Name(e.outcome))) << Describe(e.c);
}

// A label seen at a slant: the symbol's left side leans 34 degrees off the bottom's normal,
// so the arms of its L meet at 56 degrees. Partners are paired up to 35 degrees off
// perpendicular, and the L is found in both polarities.
TEST(DmFinderSymbols, AnLShearedBy34DegreesIsFound) {
    const testkit::Symbol s = dmtest::DataMatrix("12", 4);
    ASSERT_TRUE(s.ok);
    const double side = 6.0 * s.cols, lean = side * std::tan(34.0 * 3.14159265358979 / 180);
    for (bool invert : {false, true}) {
        testkit::RenderOptions o;
        o.corners = std::array<testkit::Point, 4>{testkit::Point{300 + lean, 190}, testkit::Point{300 + lean + side, 190},
                                                  testkit::Point{300 + side, 190 + side}, testkit::Point{300, 190 + side}};
        o.invert = invert;
        o.blurSigma = 0.6;
        testkit::Rendered r = testkit::Render(s, o);
        vexo::Test_ResetDecoderStatics();
        const auto cands = dmtest::FindLs(r.frame.pixels, r.frame.width, r.frame.height, dmtest::kBothPolarities);
        const dmtest::LMatch m = dmtest::BestMatch(cands, dmtest::TrueLOf(s, r));
        EXPECT_TRUE(m.found && m.corner <= 2 && m.arms <= 5) << (invert ? "light on dark" : "dark on light");
    }
}

TEST(DmFinderSymbols, EachPolarityBitAloneKeepsOnlyItsLs) {
    const FinderCase dark{5, 6, 0, 0, false}, light{5, 6, 0, 0, true};
    // Bit 5 alone flags every L 1 and bit 6 alone every L 0; the symbol of the other
    // polarity gives no L near its own (other L's of the frame may stand).
    EXPECT_EQ(Name(RunCase(dark, vexo::kFlag2DDarkOnLight)), std::string("found"));
    EXPECT_EQ(g_flagsSeen, 2);
    EXPECT_EQ(Name(RunCase(light, vexo::kFlag2DLightOnDark)), std::string("found"));
    EXPECT_EQ(g_flagsSeen, 1);
    EXPECT_NE(Name(RunCase(light, vexo::kFlag2DDarkOnLight)), std::string("found"));
    EXPECT_NE(g_flagsSeen & 1, 1);
    EXPECT_NE(Name(RunCase(dark, vexo::kFlag2DLightOnDark)), std::string("found"));
    EXPECT_NE(g_flagsSeen & 2, 2);
}

// Every L of a frame and every segment as the search leaves it (arm extensions move ends,
// pairs flag segments), the segments' ends indexed by place or every segment looked at.
struct SearchOutcome {
    std::vector<vexo::DM_L_CANDIDATE> ls;
    std::vector<DM_SEGMENT> segments;
};

SearchOutcome SearchAll(std::vector<uint8_t> pixels, int w, int h, bool indexed) {
    vexo::Test_ResetDecoderStatics();
    vexo::Pix_SetImagePointer(pixels.data());
    vexo::Pix_SetSecondBuffer(vexo::g_internalImage);
    vexo::Pix_SetImageSize(w, h);
    vexo::Pix_InstallFrame(pixels.data(), w, h);
    vexo::g_params.flagsWord[vexo::kSymDataMatrix] = vexo::kFlagEnabled | 1u | dmtest::kBothPolarities;
    vexo::REGION_QUAD region{{{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}}};
    vexo::Loc_ResetFinders(&region, &region);
    vexo::Loc_RunFinders(&region);
    vexo::DM_PrepareSegments();
    EXPECT_EQ(g_dmFinder.indexed, g_dmFinder.windowStart >= vexo::kDmIndexedSegments ? 1 : 0);
    if (indexed) vexo::DM_IndexSegmentEnds();
    g_dmFinder.indexed = indexed ? 1 : 0;
    SearchOutcome o;
    o.ls.resize(200);
    o.ls.resize(static_cast<size_t>(vexo::DM_CollectAllCandidates(o.ls.data(), 200)));
    for (int k = 0; k < g_dmFinder.windowStart; ++k) o.segments.push_back(g_dmFinder.segments[g_dmFinder.list[k]]);
    return o;
}

std::string Differences(const SearchOutcome &a, const SearchOutcome &b) {
    std::string d;
    if (a.ls.size() != b.ls.size()) d += " L count " + std::to_string(a.ls.size()) + "/" + std::to_string(b.ls.size());
    for (size_t k = 0; k < a.ls.size() && k < b.ls.size(); ++k) {
        const vexo::DM_L_CANDIDATE &p = a.ls[k], &q = b.ls[k];
        if (p.end1X != q.end1X || p.end1Y != q.end1Y || p.end2X != q.end2X || p.end2Y != q.end2Y ||
            p.cornerX != q.cornerX || p.cornerY != q.cornerY || p.fourthX != q.fourthX || p.fourthY != q.fourthY ||
            p.darkOnLight != q.darkOnLight)
            d += " L " + std::to_string(k);
    }
    if (a.segments.size() != b.segments.size()) d += " segment count";
    for (size_t k = 0; k < a.segments.size() && k < b.segments.size(); ++k) {
        const DM_SEGMENT &p = a.segments[k], &q = b.segments[k];
        if (p.x0 != q.x0 || p.y0 != q.y0 || p.x1 != q.x1 || p.y1 != q.y1 || p.flag != q.flag ||
            p.pairScale != q.pairScale)
            d += " segment " + std::to_string(k);
    }
    return d;
}

// The index of the segments' ends only spares looking at segments too far to pass the
// partner and extension distance tests: every L, in the same order, and every segment's
// ends and flags come out as a look at every segment gives them. Symbols of both
// polarities and several sizes, turned and noisy (light on dark with noise fills the
// store), and frames of pure texture with hundreds of short segments.
TEST(DmFinderSymbols, TheEndIndexGivesWhatLookingAtEverySegmentGives) {
    struct Frame {
        std::string what;
        std::vector<uint8_t> pixels;
        int w, h;
    };
    std::vector<Frame> frames;
    const FinderCase cases[] = {{1, 6, 0, 1, false},  {5, 4, 30, 3, false}, {10, 6, 45, 1, false},
                                {15, 4, 60, 3, false}, {25, 6, 15, 1, true}, {1, 6, 0, 3, true},
                                {9, 5, 75, 3, true},   {30, 8, 45, 1, false}};
    for (const FinderCase &c : cases) {
        const testkit::Symbol s = dmtest::DataMatrix("12", c.size);
        ASSERT_TRUE(s.ok);
        const testkit::Rendered r = RenderCase(s, c);
        frames.push_back({Describe(c), r.frame.pixels, r.frame.width, r.frame.height});
    }
    for (uint32_t seed : {1u, 2u, 3u}) {
        // Rectangles of random grey, size and place over noise.
        std::mt19937 rng(seed);
        Frame f{"texture, seed " + std::to_string(seed), std::vector<uint8_t>(752 * 480), 752, 480};
        for (uint8_t &p : f.pixels) p = static_cast<uint8_t>(110 + rng() % 24);
        for (int n = 0; n < 900; ++n) {
            const int x = static_cast<int>(rng() % 752), y = static_cast<int>(rng() % 480);
            const int rw = 4 + static_cast<int>(rng() % 40), rh = 4 + static_cast<int>(rng() % 40);
            const uint8_t g = static_cast<uint8_t>(rng() % 256);
            for (int yy = y; yy < y + rh && yy < 480; ++yy)
                for (int xx = x; xx < x + rw && xx < 752; ++xx) f.pixels[static_cast<size_t>(yy) * 752 + xx] = g;
        }
        frames.push_back(std::move(f));
    }
    size_t segments = 0, ls = 0;
    for (const Frame &f : frames) {
        const SearchOutcome indexed = SearchAll(f.pixels, f.w, f.h, true);
        const SearchOutcome whole = SearchAll(f.pixels, f.w, f.h, false);
        EXPECT_EQ(Differences(indexed, whole), "") << f.what;
        segments += whole.segments.size();
        ls += whole.ls.size();
    }
    // The frames exercise the search: many segments and Ls to agree on.
    EXPECT_GT(segments, 2000u);
    EXPECT_GT(ls, 20u);
}

// The sweep's pass mark: the frames zxing-cpp 1.4 reads (seed x 10 + noise; dm_tests_peers on
// "dm-finder", scripts/sweep-peer-table.sh). A finder that misses the L of a frame another
// reader decodes loses that frame; the sweep finds an L in at least as many frames.
constexpr uint64_t kFinderSweepPeerReads[] = {
#include "dm_finder_sweep_peer_reads.inc"
};

TEST(DmFinderSymbols, SlowSweep) {
    const int sizes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 25, 26, 27, 28, 29, 30};
    testkit::PeerMark mark(kFinderSweepPeerReads, std::size(kFinderSweepPeerReads));
    std::map<std::string, int> tally;
    int total = 0, found = 0;
    for (int size : sizes) {
        for (int module = 4; module <= 8; module += 2) {
            for (int angle = 0; angle < 360; angle += 15) {
                for (double noise : {1.0, 3.0}) {
                    for (bool invert : {false, true}) {
                        const FinderCase c{size, module, angle, noise, invert};
                        const Outcome o = RunCase(c);
                        ++total;
                        found += o == Outcome::kFound ? 1 : 0;
                        mark.Add(c.Seed() * 10 + static_cast<uint64_t>(noise), o == Outcome::kFound, Describe(c));
                        if (o != Outcome::kFound) {
                            std::printf("miss: %s: %s\n", Describe(c).c_str(), Name(o));
                            ++tally[std::string(invert ? "light on dark, " : "dark on light, ") + Name(o)];
                        }
                    }
                }
            }
        }
    }
    std::printf("found %d of %d\n", found, total);
    for (const auto &t : tally) std::printf("  %s: %d\n", t.first.c_str(), t.second);
    std::printf("zxing-cpp 1.4 reads %d of the %d frames\n%s", mark.peerReads, mark.frames, mark.peerOnly.c_str());
    EXPECT_TRUE(mark.TableMatches()) << "the peer table is of other frames";
    EXPECT_GE(found, mark.peerReads) << "the pass mark: an L in at least the frames zxing-cpp 1.4 reads";
    // Frame by frame too, under a ceiling that only goes down: the frames zxing-cpp 1.4 reads
    // and this finder misses, mostly "arm end off" (an L found, its arm's end beyond the
    // tolerance of the true L's). The peer reads dark on light only here: given the
    // negatives of the light-on-dark frames it reads 5,524 of the 6,048, more than the 4,152
    // this stage alone finds an L in, so the count mark stays with the frames as they are.
    constexpr int kPeerReadMissedCeiling = 243;
    EXPECT_LE(mark.peerMissed, kPeerReadMissedCeiling)
        << "more frames zxing-cpp 1.4 reads with no L found here";
}

}  // namespace
