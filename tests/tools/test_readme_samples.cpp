// README.md's samples as a reader runs them: every ```console block's commands (cd, then
// decode-image or scan, paths relative to the source tree) are run with the built tools and
// their output compared line by line with the README's, and the ```c block's lines are the
// example program's. The samples are parsed from the README itself, so the two cannot drift
// apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/corpus_required.h"
#include "support/image_io.h"
#include "support/render.h"
#include "support/symbol.h"
#include "support/temp_dir.h"
#include "tool_run.h"

// A namespace of its own: the unity build joins this file with the other tools tests.
namespace readme_samples {

namespace fs = std::filesystem;

struct Block {
    std::string info;                // the word after the opening fence
    int line = 0;                    // of the opening fence, from 1
    std::vector<std::string> lines;  // between the fences
};

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<Block> FencedBlocks(const std::string &markdown) {
    std::vector<Block> blocks;
    Block *open = nullptr;
    int number = 0;
    for (const std::string &line : Lines(markdown)) {
        ++number;
        if (line.rfind("```", 0) == 0) {
            if (open == nullptr) {
                blocks.push_back({line.substr(3), number, {}});
                open = &blocks.back();
            } else {
                open = nullptr;
            }
        } else if (open != nullptr) {
            open->lines.push_back(line);
        }
    }
    EXPECT_EQ(open, nullptr) << "a fence left open";
    return blocks;
}

std::string Trimmed(const std::string &s) {
    const size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

std::vector<Block> ReadmeBlocks(const std::string &info) {
    std::vector<Block> found;
    for (Block &b : FencedBlocks(tooltest::ReadAll(std::string(STACK_SOURCE_DIR) + "/README.md"))) {
        if (b.info == info) found.push_back(std::move(b));
    }
    return found;
}

// One command of a console block and the lines the README shows after it.
struct Command {
    std::string dir;  // relative to the source tree
    std::string tool, args;
    std::vector<std::string> out;
};

std::vector<Command> Commands(const Block &block) {
    std::vector<Command> commands;
    std::string dir = ".";
    for (const std::string &line : block.lines) {
        if (line.rfind("$ ", 0) != 0) {
            if (commands.empty()) {
                ADD_FAILURE() << "README line " << block.line << ": output before any command: " << line;
            } else {
                commands.back().out.push_back(line);
            }
            continue;
        }
        const std::string command = line.substr(2);
        const size_t space = command.find(' ');
        const std::string word = command.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : command.substr(space + 1);
        if (word == "cd") {
            dir = rest;
        } else if (word == "decode-image" || word == "scan") {
            commands.push_back({dir, word, rest, {}});
        } else {
            ADD_FAILURE() << "README line " << block.line << ": a console sample runs only cd, decode-image and scan: " << line;
        }
    }
    return commands;
}

const char *ToolPath(const std::string &tool) {
    if (tool == "decode-image") return DECODE_IMAGE_PATH;
#ifdef SCAN_PATH
    return SCAN_PATH;
#else
    return nullptr;
#endif
}

TEST(ReadmeSamples, ConsoleSamplesPrintWhatTheReadmeShows) {
    const std::vector<Block> blocks = ReadmeBlocks("console");
    ASSERT_GE(blocks.size(), 2u) << "the decode-image and scan samples";
    std::error_code ec;
    TESTKIT_NEED_CORPUS(fs::is_directory(fs::path(STACK_SOURCE_DIR) / "../shared/corpus", ec), "../shared/corpus");
    testkit::TempDir scratch;
    std::vector<std::string> tools;
    for (const Block &block : blocks) {
        for (const Command &c : Commands(block)) {
            SCOPED_TRACE("README line " + std::to_string(block.line) + ": " + c.tool + " " + c.args);
            tools.push_back(c.tool);
            const char *path = ToolPath(c.tool);
            if (path == nullptr) continue;  // scan is not built here
            const std::string out = scratch.File("out"), err = scratch.File("err");
            const std::string cmd = "cd '" + (fs::path(STACK_SOURCE_DIR) / c.dir).string() + "' && '" + path + "' " + c.args +
                                    " >'" + out + "' 2>'" + err + "' </dev/null";
            const int rc = std::system(cmd.c_str());
            ASSERT_TRUE(WIFEXITED(rc));
            EXPECT_EQ(tooltest::ReadAll(err), "");
            EXPECT_EQ(Lines(tooltest::ReadAll(out)), c.out);
            // The exit status says whether every image read.
            const bool allRead = std::none_of(c.out.begin(), c.out.end(),
                                              [](const std::string &l) { return l.ends_with(": no code"); });
            EXPECT_EQ(WEXITSTATUS(rc), allRead ? 0 : 1);
        }
    }
    EXPECT_NE(std::find(tools.begin(), tools.end(), "decode-image"), tools.end());
    EXPECT_NE(std::find(tools.begin(), tools.end(), "scan"), tools.end());
}

// "..." stands for lines left out; every other line is the example's, as it is there and in
// its order.
TEST(ReadmeSamples, TheLibrarySampleIsTheExamplesCode) {
    const std::vector<Block> blocks = ReadmeBlocks("c");
    ASSERT_EQ(blocks.size(), 1u);
    std::vector<std::string> example;
    for (const std::string &line : Lines(tooltest::ReadAll(std::string(STACK_SOURCE_DIR) + "/examples/read_symbol.c")))
        example.push_back(Trimmed(line));
    size_t shown = 0;
    auto from = example.begin();
    for (const std::string &line : blocks[0].lines) {
        const std::string t = Trimmed(line);
        if (t.empty() || t == "...") continue;
        ++shown;
        const auto at = std::find(from, example.end(), t);
        EXPECT_NE(at, example.end()) << "not in examples/read_symbol.c (in this order): " << line;
        if (at != example.end()) from = at + 1;
    }
    EXPECT_GE(shown, 20u);
}

// The example says why it does not decode a frame above the limit, by side or by pixels,
// where Decode would answer 0 as for a frame without a symbol; within the limit it reads.
TEST(ReadmeSamples, TheExampleRefusesFramesAboveTheLimitAndReadsTheRest) {
    testkit::TempDir dir;
    const testkit::Symbol qr = testkit::Encode(BARCODE_QRCODE, "read_symbol");
    ASSERT_TRUE(qr.ok) << qr.error;
    struct Case {
        int width, height;
        bool symbol;
        std::string out, err;
        int status;
    };
    const std::string refused = " is above the decoder's frame limit (1280 per side, 1228800 pixels): scale it down\n";
    const Case kCases[] = {
        {752, 480, true, "QR Code: read_symbol\n", "", 0},
        {1280, 960, false, "no code\n", "", 1},
        {1281, 64, true, "", "read_symbol: 1281 x 64" + refused, 2},
        {1760, 464, true, "", "read_symbol: 1760 x 464" + refused, 2},
        {1000, 1250, true, "", "read_symbol: 1000 x 1250" + refused, 2},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        const testkit::Frame frame = c.symbol ? testkit::Render(qr, {.width = c.width, .height = c.height, .moduleSize = 4}).frame
                                              : testkit::Frame(c.width, c.height, 200);
        ASSERT_TRUE(testkit::WritePgm(dir.File("frame.pgm"), frame));
        const std::string cmd = "'" READ_SYMBOL_PATH "' '" + dir.File("frame.pgm") + "' >'" + dir.File("out") + "' 2>'" +
                                dir.File("err") + "'";
        const int rc = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(rc));
        EXPECT_EQ(WEXITSTATUS(rc), c.status);
        EXPECT_EQ(tooltest::ReadAll(dir.File("out")), c.out);
        EXPECT_EQ(tooltest::ReadAll(dir.File("err")), c.err);
    }
}

}  // namespace readme_samples
