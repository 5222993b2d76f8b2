// decode-image --multi: every symbol of an image, each once, with the part of the image it
// was read in, on images made with libzint of several symbols on a light ground; and the
// decoder's centre test (VEXO_ID_EXTRA_GEOMETRY with a box) that the search rests on.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "imageio/image_io.h"
#include "runner/library.h"
#include "runner/symbologies.h"
#include "multi_scenes.h"
#include "support/temp_dir.h"
#include "tool_run.h"

namespace {

using imageio::Frame;
using Json = std::map<std::string, std::string>;

using multiscene::Compose;
using multiscene::Placed;
using multiscene::Scene;
using multiscene::Scenes;
using multiscene::Tile;

class Multi : public ::testing::Test {
protected:
    std::string Save(const std::string &name, const Frame &f) { return tooltest::SavePng(dir_, name, f); }
    // status: decode-image's exit status (1: an image without a code).
    std::vector<Json> ReadMulti(const std::string &name, int status = 0) {
        const tooltest::ToolRun r = tooltest::RunTool(DECODE_IMAGE_PATH, dir_, "--multi --json " + name);
        EXPECT_EQ(r.status, status) << r.err;
        std::vector<Json> out;
        for (const std::string &line : r.out) {
            Json j;
            EXPECT_TRUE(tooltest::ParseJsonObject(line, &j)) << line;
            out.push_back(j);
        }
        return out;
    }
    testkit::TempDir dir_;
};

bool Overlap(const Tile &t, int x, int y, int w, int h) { return x < t.x1 && t.x0 < x + w && y < t.y1 && t.y0 < y + h; }

// Every symbol once, with its exact text and code type, and a region that holds part of
// it; a matrix symbol's centre within it (its decoder tests that very centre).
TEST_F(Multi, EverySymbolOnceWithItsRegion) {
    for (const Scene &scene : Scenes()) {
        SCOPED_TRACE(scene.name);
        std::vector<Tile> tiles;
        Save(scene.name, Compose(scene.width, scene.height, scene.symbols, &tiles));
        const std::vector<Json> lines = ReadMulti(scene.name);
        ASSERT_EQ(lines.size(), scene.symbols.size());
        std::vector<bool> seen(scene.symbols.size(), false);
        for (const Json &j : lines) {
            ASSERT_EQ(j.at("decoded"), "true");
            const auto it = std::find_if(scene.symbols.begin(), scene.symbols.end(), [&](const Placed &p) { return j.at("text") == p.text; });
            ASSERT_NE(it, scene.symbols.end()) << j.at("text");
            const size_t i = static_cast<size_t>(it - scene.symbols.begin());
            EXPECT_FALSE(seen[i]) << "twice: " << it->text;
            seen[i] = true;
            EXPECT_EQ(j.at("symbology"), it->typeName);
            const int x = std::stoi(j.at("regionX")), y = std::stoi(j.at("regionY"));
            const int w = std::stoi(j.at("regionWidth")), h = std::stoi(j.at("regionHeight"));
            EXPECT_GT(w, 0);
            EXPECT_GT(h, 0);
            EXPECT_LE(x + w, scene.width);
            EXPECT_LE(y + h, scene.height);
            const Tile &t = tiles[i];
            EXPECT_TRUE(Overlap(t, x, y, w, h)) << it->text << " read at " << x << "," << y << " " << w << "x" << h;
            if (it->symbology == BARCODE_QRCODE || it->symbology == BARCODE_DATAMATRIX) {
                const int cx = (t.x0 + t.x1) / 2, cy = (t.y0 + t.y1) / 2;
                EXPECT_TRUE(cx >= x - 2 && cx <= x + w + 2 && cy >= y - 2 && cy <= y + h + 2)
                    << it->text << " centred at " << cx << "," << cy << ", read at " << x << "," << y << " " << w << "x" << h;
            }
        }
    }
}

// One symbol: one line, as without --multi, with the region in the plain line; no symbol:
// the one "no code" line of every image, no symbol; --raw: the texts alone.
TEST_F(Multi, OneSymbolOneLineNoneNoSymbol) {
    std::vector<Tile> tiles;
    Save("one.png", Compose(500, 300, {{BARCODE_QRCODE, "alone", 4, 150, 60, "alone", "QR Code"}}, &tiles));
    const tooltest::ToolRun one = tooltest::RunTool(DECODE_IMAGE_PATH, dir_, "--multi one.png");
    ASSERT_EQ(one.out.size(), 1u) << one.err;
    EXPECT_TRUE(std::regex_match(one.out[0], std::regex(R"(one\.png \[region \d+,\d+ \d+x\d+\]: QR Code \(0x102\) \]Q1 alone)"))) << one.out[0];

    Frame blank(500, 300, 220);
    for (int x = 100; x < 400; x += 37) {
        for (int y = 50; y < 250; ++y) blank.At(x, y) = 40;  // a few lines, no symbol
    }
    Save("none.png", blank);
    const std::vector<Json> none = ReadMulti("none.png", 1);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].at("decoded"), "false");

    const tooltest::ToolRun raw = tooltest::RunTool(DECODE_IMAGE_PATH, dir_, "--multi --raw one.png none.png");
    EXPECT_EQ(raw.out, std::vector<std::string>{"alone"}) << raw.err;
}

// The centre test the search rests on: with VEXO_ID_EXTRA_GEOMETRY on, a symbol reads only
// in a box that holds its centre. A small QR Code centred outside the box read through the
// grid re-fit, which sampled it after the grid's own test had refused it; a Micro QR read
// wherever its centre lay (its reader had no test).
TEST(MultiCentreTest, ASymbolReadsOnlyInABoxThatHoldsItsCentre) {
    struct Pair {
        multiscene::Placed first;
        multiscene::Placed beside;
    };
    const Pair kPairs[] = {
        {{BARCODE_QRCODE, "QR beside", 5, 40, 40, "QR beside", "QR Code"},
         {BARCODE_DATAMATRIX, "DM beside", 5, 420, 200, "DM beside", "Data Matrix"}},
        {{BARCODE_MICROQR, "12345", 6, 40, 40, "12345", "Micro QR"},
         {BARCODE_DATAMATRIX, "DM beside", 5, 420, 200, "DM beside", "Data Matrix"}},
    };
    runner::DecoderLibrary library;
    std::string error;
    ASSERT_TRUE(library.Load(VEXO3_PATH, &error)) << error;
    const runner::DecoderApi &api = library.api();
    ASSERT_EQ(api.init(), 1);
    runner::EnableAllSymbologies(api);
    ASSERT_EQ(api.set(VEXO_ID_EXTRA_GEOMETRY, 1), 1);
    for (const Pair &pair : kPairs) {
        SCOPED_TRACE(pair.first.typeName);
        std::vector<Tile> tiles;
        const Frame frame = Compose(752, 480, {pair.first, pair.beside}, &tiles);
        const std::string first = pair.first.text, beside = pair.beside.text;
        struct Case {
            const char *what;
            ROI_RECORD box;  // top, left, right, bottom, enabled
            const std::string *text;  // nullptr: nothing reads; &either: either symbol
        };
        const int qx = (tiles[0].x0 + tiles[0].x1) / 2, qy = (tiles[0].y0 + tiles[0].y1) / 2;
        const int dx = (tiles[1].x0 + tiles[1].x1) / 2, dy = (tiles[1].y0 + tiles[1].y1) / 2;
        const std::string either = "either";
        const Case kCases[] = {
            {"the whole frame", {0, 0, 751, 479, 1}, &either},
            {"round the first symbol's centre", {qy - 10, qx - 10, qx + 10, qy + 10, 1}, &first},
            {"round the other's centre", {dy - 10, dx - 10, dx + 10, dy + 10, 1}, &beside},
            {"a corner without a centre", {0, 0, 10, 10, 1}, nullptr},
            {"the other corner", {469, 741, 751, 479, 1}, nullptr},
            {"left of the other, below the first", {300, 0, 400, 479, 1}, nullptr},
        };
        for (const Case &c : kCases) {
            SCOPED_TRACE(c.what);
            ASSERT_EQ(api.set(VEXO_ID_ROI_RECORD, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&c.box))), 1);
            const runner::DecodeResult r = runner::RunFrame(api, frame, false);
            if (c.text == &either) {
                EXPECT_TRUE(r.text == first || r.text == beside) << r.text;
            } else if (c.text == nullptr) {
                EXPECT_FALSE(r.decoded) << r.text;
            } else {
                EXPECT_TRUE(r.decoded);
                EXPECT_EQ(r.text, *c.text);
            }
        }
    }
}

}  // namespace
