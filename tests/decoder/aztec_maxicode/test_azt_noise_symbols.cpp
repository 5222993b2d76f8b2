// Small compact symbols, sharp, under sensor noise: the bulls-eye rays must step over the
// noise on the flat rings (the second, tolerant try of the ray edges).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "aztec_maxicode/azt_symbol.h"
#include "azt_finder_scene.h"
#include "core/test_hooks.h"
#include "support/peer_hook.h"
#include "support/sweep_sample.h"
#include "support/testkit.h"

namespace {

struct NoisyCase {
    int layers;
    double module, angle, blur;
    int noise;
    uint64_t seed;
};

std::string DescribeNoisy(const NoisyCase &c) {
    char b[128];
    std::snprintf(b, sizeof b, "layers %d module %.0f angle %.0f blur %.1f noise %d seed %llu", c.layers, c.module, c.angle,
                  c.blur, c.noise, static_cast<unsigned long long>(c.seed));
    return b;
}

// A frame's key in the peer table: the seed, which leaves the blur out, and the blur in tenths.
uint64_t PeerKey(const NoisyCase &c) { return c.seed * 10 + static_cast<uint64_t>(10 * c.blur + 0.5); }

class AztNoisyFrames : public ::testing::Test {
protected:
    void SetUp() override {
        vexo::Test_ResetDecoderStatics();
        testkit::InitDecoder();
        testkit::EnableAllSymbologies(testkit::LinkedDecoder());
    }
};

// Misses of the table below, by layers, module, blur x 10, noise and seed, with the stage:
// "locate", the bulls-eye verified but the mode message not read at 3 px under noise 3;
// "finder", no five-run window of the row scan lands on the centre under noise 3 (the
// windows queued beside it fail their rays).
struct NoisyMiss {
    int layers, module, blur10, noise;
    uint64_t seed;
    const char *stage;
};
const NoisyMiss kNoisyMisses[] = {
    {3, 3, 0, 3, 13303, "locate"}, {3, 3, 3, 3, 13303, "locate"},
    {4, 4, 0, 3, 14403, "finder"}, {4, 4, 3, 3, 14403, "finder"},
};
// Named misses at most (the ceiling only goes down: a frame read once and lost again is a
// fault to mend or state, never an entry added to stay green).
constexpr size_t kNoisyMissCeiling = 4;

// The pass mark: the frames zxing-cpp 1.4 reads (PeerKey; aztec_maxicode_tests_peers on
// "azt-noise", scripts/sweep-peer-table.sh).
constexpr uint64_t kNoisyPeerReads[] = {
#include "azt_noise_peer_reads.inc"
};

// Compact 15 x 15 to 27 x 27 at 3 and 4 px, square to the frame and turned 10 degrees, no
// blur or 0.3, noise sigma 1-3, two seeds each: every frame reads its own text but the named
// misses, which miss at their stage (the table is exact both ways).
TEST_F(AztNoisyFrames, SharpSmallSymbolsReadUnderNoise) {
    std::vector<NoisyCase> cases;
    for (int layers = 1; layers <= 4; ++layers)
        for (double module : {3.0, 4.0})
            for (double angle : {0.0, 10.0})
                for (double blur : {0.0, 0.3})
                    for (int noise = 1; noise <= 3; ++noise)
                        for (uint64_t seed : {1, 2})
                            cases.push_back({layers, module, angle, blur, noise,
                                             static_cast<uint64_t>(seed * 10000 + layers * 1000 + module * 100 + angle + noise)});
    EXPECT_LE(std::size(kNoisyMisses), kNoisyMissCeiling) << "the named misses grew";
    testkit::PeerMark mark(kNoisyPeerReads, std::size(kNoisyPeerReads));
    int read = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const NoisyCase &c = cases[i];
        if (testkit::g_peerReader == nullptr && !testkit::InSweepSample(i)) {
            mark.Skip(PeerKey(c));
            continue;
        }
        testkit::SymbolInput in;
        in.symbology = BARCODE_AZTEC;
        in.data = "Noisy " + std::to_string(c.layers) + " " + std::to_string(c.seed);
        in.option2 = c.layers;
        testkit::RenderOptions o;
        o.moduleSize = c.module;
        o.angleDeg = c.angle;
        o.quietZone = 4;
        o.blurSigma = c.blur;
        o.noiseSigma = c.noise;
        o.seed = c.seed;
        const testkit::Rendered r = testkit::Render(testkit::Encode(in), o);
        if (testkit::NotePeer("azt-noise", PeerKey(c), r.frame, testkit::PeerSymbology::kAztec, in.data)) continue;
        azt_finder_test::SetReadPolarity(false);
        vexo::g_aztDriver.status = vexo::kAztStatusNoImage;
        const testkit::DecodeResult d = testkit::DecodeFrame(r.frame, {.init = false, .enableAll = false});
        const bool ok = d.decoded && d.text == in.data && d.codeId == 0x104 && d.aim == "]z0";
        EXPECT_FALSE(d.decoded && !ok) << DescribeNoisy(c) << " read '" << testkit::EscapeBytes(d.text) << "'";
        const NoisyMiss *named = nullptr;
        for (const NoisyMiss &m : kNoisyMisses)
            if (m.layers == c.layers && m.module == static_cast<int>(c.module) && m.blur10 == static_cast<int>(10 * c.blur + 0.5) &&
                m.noise == c.noise && m.seed == c.seed)
                named = &m;
        read += ok ? 1 : 0;
        mark.Add(PeerKey(c), ok, DescribeNoisy(c));
        if (named == nullptr) {
            EXPECT_TRUE(ok) << DescribeNoisy(c) << " missed at " << azt_finder_test::AztMissStage();
        } else {
            EXPECT_FALSE(ok) << DescribeNoisy(c) << " named as a miss, now read";
            if (!ok) {
                EXPECT_STREQ(azt_finder_test::AztMissStage(), named->stage) << DescribeNoisy(c);
            }
        }
    }
    std::printf("noisy sharp frames: %d of %zu read; zxing-cpp 1.4 reads %d\n%s", read, cases.size(), mark.peerReads,
                mark.peerOnly.c_str());
    if (testkit::g_peerReader == nullptr) {
        EXPECT_TRUE(mark.TableMatches()) << "the peer table is of other frames";
        EXPECT_GE(read, mark.peerReads) << "the pass mark: what zxing-cpp 1.4 reads of the same frames";
    }
}

}  // namespace
