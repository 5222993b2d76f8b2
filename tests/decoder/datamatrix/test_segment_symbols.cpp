// The segment finder's driver on libzint Data Matrix symbols rendered as a camera sees them:
// the candidate nearest the symbol's L must have its corner within 3 px, both arm ends within
// 6 px (armEnd1 the end of the left side, armEnd2 of the bottom side) and the right
// polarity. The default run pins a fixed sample; SlowSweep prints every case and a tally.
//
// Measured (752 x 480, blur 0.6, noise 1, sizes 16 x 16 to 52 x 52, 4/6/8 px, every 15
// degrees, both polarities): 1,654 of 1,728 found (568 while the finder counted its lines on
// whole pixels, which found no symbol off the axes and the diagonals). Of the 74 misses, 72
// are the sizes 40 x 40 to 52 x 52 at 8 px whose rotated L reaches past the 480-row frame
// ('arm end off' or 'no L'). Two are in the frame, both light on dark (size 5 at 6 px, 255
// degrees; size 12 at 8 px, 285 degrees): the candidate's corner lies a pixel inside the
// symbol, so its quiet-side line, two pixels out, runs on the slope of the slanted edge in
// the dark quiet zone, where the automatic contrast is 10 and the reading between pixels
// ripples by about 12 levels at each pixel row the line crosses; the side fails the budget.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/pixel.h"
#include "datamatrix/dm_segment.h"
#include "datamatrix/test_hooks_dm.h"
#include "support/peer_hook.h"
#include "dm_finder_util.h"
#include "dm_symbols_util.h"
#include "dm_test_util.h"

namespace {

struct SegSymbolCase {
    int size;  // libzint option_2: 4-15 squares 16-52
    int module;
    int angle;
    bool invert;
    uint64_t Seed() const { return static_cast<uint64_t>(size * 100000 + module * 1000 + angle * 2 + (invert ? 1 : 0)); }
};

std::string SegDescribe(const SegSymbolCase &c) {
    char b[96];
    std::snprintf(b, sizeof(b), "size %d, %d px, %d deg, %s, seed %llu", c.size, c.module, c.angle,
                  c.invert ? "light on dark" : "dark on light", static_cast<unsigned long long>(c.Seed()));
    return b;
}

std::string SegRunCase(const SegSymbolCase &c) {
    const testkit::Symbol s = dmtest::DataMatrix("12", c.size);
    if (!s.ok) return "no L";
    testkit::RenderOptions o;
    o.width = 752;
    o.height = 480;
    o.moduleSize = c.module;
    o.angleDeg = c.angle;
    o.invert = c.invert;
    o.blurSigma = 0.6;
    o.noiseSigma = 1;
    o.seed = c.Seed();
    testkit::Rendered r = testkit::Render(s, o);
    // The negative is made only for the peers program.
    if (testkit::g_peerReader != nullptr &&
        testkit::NotePeer("dm-segment", c.Seed(), dmtest::PeerView(r.frame, c.invert), testkit::PeerSymbology::kDataMatrix,
                          "12"))
        return "no L";
    vexo::Test_ResetDecoderStatics();
    vexo::Test_ResetDmStatics();
    vexo::Pix_SetImagePointer(r.frame.pixels.data());
    vexo::Pix_SetImageSize(r.frame.width, r.frame.height);
    vexo::Pix_InstallFrame(r.frame.pixels.data(), r.frame.width, r.frame.height);
    vexo::DM_SetImage(r.frame.pixels.data(), r.frame.width, r.frame.height);
    std::vector<vexo::DM_CANDIDATE> out(20);
    const int n = vexo::DM_SegmentFinder(out.data(), 20, 1, 1);
    out.resize(static_cast<size_t>(n < 0 ? 0 : n));
    const dmtest::LMatch m = dmtest::BestMatch(out, dmtest::TrueLOf(s, r));
    return dmtest::JudgeL(m, c.invert, 3, 6);
}

TEST(DmSegmentSymbols, FixedSample) {
    struct SegExpected {
        SegSymbolCase c;
        const char *outcome;
    };
    const SegExpected cases[] = {
        {{4, 6, 0, false}, "found"},
        {{8, 5, 90, false}, "found"},
        {{10, 4, 180, true}, "found"},
        {{15, 4, 270, false}, "found"},
        {{7, 6, 45, false}, "found"},
        {{9, 5, 225, true}, "found"},
        {{6, 8, 15, false}, "found"},
        {{12, 6, 345, true}, "found"},
        {{4, 6, 60, false}, "found"},
        {{10, 4, 105, true}, "found"},
        {{8, 6, 195, false}, "found"},
        {{11, 4, 285, true}, "found"},
        {{13, 8, 45, false}, "arm end off"},  // the L reaches past the frame
        {{15, 8, 15, true}, "arm end off"},   // likewise
        {{5, 6, 255, true}, "no L"},          // quiet side on the slope of the edge in a dark zone
    };
    for (const SegExpected &e : cases) EXPECT_EQ(SegRunCase(e.c), std::string(e.outcome)) << SegDescribe(e.c);
}

// The sweep's pass mark: the frames zxing-cpp 1.4 reads (their seeds; dm_tests_peers on
// "dm-segment", scripts/sweep-peer-table.sh; a light-on-dark frame given to it as its
// negative); the finder finds an L in at least as many, and in each of them but the few
// named below.
constexpr uint64_t kSegmentSweepPeerReads[] = {
#include "dm_segment_sweep_peer_reads.inc"
};

TEST(DmSegmentSymbols, SlowSweep) {
    testkit::PeerMark mark(kSegmentSweepPeerReads, std::size(kSegmentSweepPeerReads));
    std::map<std::string, int> tally;
    int total = 0, found = 0;
    for (int size = 4; size <= 15; ++size) {
        for (int module = 4; module <= 8; module += 2) {
            for (int angle = 0; angle < 360; angle += 15) {
                for (bool invert : {false, true}) {
                    const SegSymbolCase c{size, module, angle, invert};
                    const std::string o = SegRunCase(c);
                    ++total;
                    found += o == "found" ? 1 : 0;
                    mark.Add(c.Seed(), o == "found", SegDescribe(c));
                    if (o != "found") {
                        std::printf("miss: %s: %s\n", SegDescribe(c).c_str(), o.c_str());
                        char key[64];
                        std::snprintf(key, sizeof(key), "%s, %3d deg, %s", invert ? "light on dark" : "dark on light",
                                      angle, o.c_str());
                        ++tally[key];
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
    // Frame by frame too: a count alone holds while a whole class (light on dark, an angle)
    // is lost, the rest making up for it. The ceiling only goes down. Missed today, both
    // light on dark: size 5, 6 px, 255 deg (the fixed sample's quiet side on the slope of
    // the edge in a dark zone) and size 12, 8 px, 285 deg.
    constexpr int kPeerReadMissedCeiling = 2;
    EXPECT_LE(mark.peerMissed, kPeerReadMissedCeiling)
        << "frames zxing-cpp 1.4 reads with no L found here";
}

}  // namespace
