// MaxiCode in camera frames of the second renderer (gen_synth.py beside the corpus: its own
// camera model, libzint's symbols through the zint program): levels 0 (3-5 px per module,
// tilt up to 5 degrees) and 1 (2.6-4 px, tilt up to 15 degrees, turned up to 20 degrees or
// upside down), ten frames a level, seed 11 (the one whose peer results the tools keep) and
// seed 1234. Each frame is read from the decoder's state at load with every symbology on, as
// a camera frame is. No frame reads another text. Pass marks are the goals set for MaxiCode in
// camera frames (no open decoder reads MaxiCode outside pure images): 9 in 10 at level 0 and
// 7 in 10 at level 1. Skipped where the generator, python3 with numpy and PIL, or zint is
// missing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "aztec_maxicode/test_hooks_maxi.h"
#include "core/test_hooks.h"
#include "support/image_io.h"
#include "support/temp_dir.h"
#include "support/testkit.h"

namespace {

constexpr uint32_t kSynthMaxiCodeId = 0x106;

std::string SynthToolsDir() {
    const char *env = std::getenv("STACK_TOOLS_DIR");
    return env != nullptr ? env : STACK_TOOLS_DEFAULT;
}

// A python3 that has numpy and PIL, or empty.
std::string SynthPython() {
    for (const char *py : {"/usr/bin/python3", "python3"}) {
        const std::string probe = std::string(py) + " -c 'import numpy, PIL' >/dev/null 2>&1";
        if (std::system(probe.c_str()) == 0) return py;
    }
    return {};
}

std::string SynthUnhex(const std::string &hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

struct SynthFrame {
    std::string file;
    int level = 0;
    std::vector<std::string> accepted;  // the expected bytes and their alternatives
};

// The MaxiCode frames of truth.tsv: file, symbology, level, expected_hex, expected_text,
// alt_hex (comma-separated), ...
std::vector<SynthFrame> SynthReadTruth(const std::string &dir) {
    std::vector<SynthFrame> frames;
    std::ifstream in(dir + "/truth.tsv");
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string field;
        while (std::getline(ss, field, '\t')) f.push_back(field);
        if (f.size() < 4 || f[1] != "maxicode") continue;
        SynthFrame s;
        s.file = dir + "/" + f[0];
        s.level = std::atoi(f[2].c_str());
        s.accepted.push_back(SynthUnhex(f[3]));
        if (f.size() > 5) {
            std::stringstream alts(f[5]);
            while (std::getline(alts, field, ',')) {
                if (!field.empty()) s.accepted.push_back(SynthUnhex(field));
            }
        }
        frames.push_back(s);
    }
    return frames;
}

class MaxiSynthFramesSlow : public ::testing::Test {
protected:
    void Check(int seed) {
        const std::string gen = SynthToolsDir() + "/gen_synth.py";
        if (!std::filesystem::exists(gen)) GTEST_SKIP() << "no " << gen;
        const std::string py = SynthPython();
        if (py.empty()) GTEST_SKIP() << "no python3 with numpy and PIL";
        if (std::system("zint --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no zint program";
        testkit::TempDir dir;
        const std::string cmd = py + " " + gen + " " + dir.path().string() + " --seed " + std::to_string(seed) +
                                " --per-level 10 --levels 0,1 --only maxicode --jobs 2 >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        const std::vector<SynthFrame> frames = SynthReadTruth(dir.path().string());
        ASSERT_EQ(frames.size(), 20u);
        std::map<int, int> read, total;
        for (const SynthFrame &s : frames) {
            testkit::Frame frame;
            std::string error;
            ASSERT_TRUE(testkit::LoadPgm(s.file, &frame, &error)) << s.file << ": " << error;
            vexo::Test_ResetDecoderStatics();
            vexo::Test_ResetMaxiStatics();
            testkit::InitDecoder();
            const testkit::DecodeResult d = testkit::DecodeFrame(frame);
            ++total[s.level];
            const std::string name = std::filesystem::path(s.file).filename().string();
            if (!d.decoded) {
                std::printf("seed %d %s: not read\n", seed, name.c_str());
                continue;
            }
            bool right = false;
            for (const std::string &a : s.accepted) right = right || d.text == a;
            EXPECT_TRUE(right && d.codeId == kSynthMaxiCodeId)
                << "seed " << seed << " " << name << " read '" << testkit::EscapeBytes(d.text) << "' code " << d.codeId;
            if (right && d.codeId == kSynthMaxiCodeId) ++read[s.level];
        }
        std::printf("seed %d: level 0 %d of %d, level 1 %d of %d\n", seed, read[0], total[0], read[1], total[1]);
        EXPECT_GE(read[0] * 10, total[0] * 9) << "seed " << seed << " level 0";
        EXPECT_GE(read[1] * 10, total[1] * 7) << "seed " << seed << " level 1";
    }
};

TEST_F(MaxiSynthFramesSlow, Seed11) { Check(11); }
TEST_F(MaxiSynthFramesSlow, Seed1234) { Check(1234); }

}  // namespace
