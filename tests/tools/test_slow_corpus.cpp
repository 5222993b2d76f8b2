// The tools over the sample-image corpus (slow: whole folders, and scan waits out each miss):
// decode-image with its defaults reads every image the blackbox runner's framed pass reads;
// scan reads nothing decode-image misses, and where an image fits the terminal's frame
// without being scaled down the two give the same text.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "imageio/framing.h"
#include "imageio/image_io.h"
#include "support/corpus_required.h"
#include "support/temp_dir.h"
#include "tool_run.h"

namespace {

namespace fs = std::filesystem;
using Json = std::map<std::string, std::string>;

std::vector<std::string> Images(const std::string &folder) {
    std::vector<std::string> images;
    std::error_code ec;
    for (const fs::directory_entry &e : fs::directory_iterator(std::string(STACK_CORPUS_DIR) + "/" + folder, ec)) {
        if (e.path().extension() == ".png") images.push_back(e.path().string());
    }
    std::sort(images.begin(), images.end());
    return images;
}

// The tool's JSON lines over the images, by file.
std::map<std::string, Json> RunJson(const char *tool, const testkit::TempDir &dir, const std::string &options,
                                const std::vector<std::string> &images) {
    std::string args = options;
    for (const std::string &i : images) args += " '" + i + "'";
    std::map<std::string, Json> out;
    for (const std::string &line : tooltest::RunTool(tool, dir, args).out) {
        Json j;
        EXPECT_TRUE(tooltest::ParseJsonObject(line, &j)) << line;
        out[j["file"]] = j;
    }
    return out;
}

TEST(SlowCorpus, DecodeImageReadsWhatTheFramedPassReads) {
    testkit::TempDir dir;
    const std::string floors = std::string(STACK_SOURCE_DIR) + "/tests/blackbox/floors.txt";
    std::error_code ec;
    TESTKIT_NEED_CORPUS(fs::is_directory(STACK_CORPUS_DIR, ec), std::string("corpus at ") + STACK_CORPUS_DIR);
    for (const fs::directory_entry &e : fs::directory_iterator(STACK_CORPUS_DIR, ec)) {
        if (!e.is_directory()) continue;
        const std::string folder = e.path().filename().string();
        SCOPED_TRACE(folder);
        const tooltest::ToolRun framed = tooltest::RunTool(BLACKBOX_RUNNER_PATH, dir,
            std::string("--corpus '") + STACK_CORPUS_DIR + "' --floors '" + floors + "' --folder " + folder + " --pass framed --verbose");
        const std::map<std::string, Json> reads = RunJson(DECODE_IMAGE_PATH, dir, "--json", Images(folder));
        for (const std::string &line : framed.out) {
            // "  NAME: pass [...]": an image the framed pass reads right.
            if (line.rfind("  ", 0) != 0 || line.find(": pass") == std::string::npos) continue;
            const std::string name = line.substr(2, line.find(": pass") - 2);
            if (name.size() > 2 && name.compare(name.size() - 2, 2, "-*") == 0) continue;  // a set, not a file
            const auto r = reads.find(std::string(STACK_CORPUS_DIR) + "/" + folder + "/" + name);
            ASSERT_NE(r, reads.end()) << name;
            EXPECT_EQ(r->second.at("decoded"), "true") << name;
        }
    }
}

TEST(SlowCorpus, ScanReadsNothingDecodeImageMissesAndAgreesOnFramesThatFit) {
    testkit::TempDir dir;
    std::error_code ec;
    TESTKIT_NEED_CORPUS(fs::is_directory(STACK_CORPUS_DIR, ec), std::string("corpus at ") + STACK_CORPUS_DIR);
    std::vector<std::string> folders;
    for (const fs::directory_entry &e : fs::directory_iterator(STACK_CORPUS_DIR, ec)) {
        if (e.is_directory()) folders.push_back(e.path().filename().string());
    }
    std::sort(folders.begin(), folders.end());
    for (const std::string &folder : folders) {
        SCOPED_TRACE(folder);
        const std::vector<std::string> images = Images(folder);
        if (images.empty()) continue;
        // Both tools with their default settings and passes.
        const std::map<std::string, Json> ours = RunJson(DECODE_IMAGE_PATH, dir, "--json", images);
        const std::map<std::string, Json> scan = RunJson(SCAN_PATH, dir, "--json --timeout 1", images);
        ASSERT_EQ(scan.size(), images.size());
        for (const std::string &image : images) {
            SCOPED_TRACE(image);
            const Json &s = scan.at(image), &d = ours.at(image);
            if (s.at("decoded") != "true") continue;
            EXPECT_EQ(d.at("decoded"), "true") << "scan reads what decode-image misses";
            imageio::Frame f;
            std::string error;
            ASSERT_TRUE(imageio::LoadImage(image, &f, &error)) << error;
            const imageio::FramePlan plan = imageio::PlanFrame(f.width, f.height, imageio::kTerminalFrameLimit);
            // Known differences, by cause. rssexpanded-3 34.png and 92.png: decode-image, from
            // the decoder's state at load, reads "16", an Interleaved 2 of 5 of two digits among
            // the DataBar Expanded symbol's bars; scan's decoder, which has read the folder's
            // images before (the JVM loads it once), tries DataBar first and reads the symbol.
            const auto endsWith = [&](const std::string &tail) {
                return image.size() >= tail.size() && image.compare(image.size() - tail.size(), tail.size(), tail) == 0;
            };
            const bool known = endsWith("/rssexpanded-3/34.png") || endsWith("/rssexpanded-3/92.png");
            if (!plan.scaledDown && d.at("decoded") == "true" && !known) {
                EXPECT_EQ(s.at("text"), d.at("text"));
            }
        }
    }
}

}  // namespace
