// The module-size sweep (sizes_frames.h): every symbology read from frames, from the smallest
// module a handheld resolves to the size where the symbol fills the frame. Pass marks: what
// Debian's zxing-cpp 1.4, zbar and libdmtx read on the very same frames
// (sizes_peer_reads.inc, written by bench/module_sizes_peers.cpp), and on clean upright frames
// every size. A cell that misses must be named in sizes_named_misses.inc with its cause; a
// named cell that reads fails too, so the list only shrinks. Named misses where a peer reads
// or the frame is clean and upright are the open work, counted in the summary.
//
// The default sample: every symbology on the small frame, clean, at 0 and 30 degrees, at its
// smallest, 4 px and frame-filling module. SizesSlow: the whole sweep, one test per symbology.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "sizes_frames.h"
#include "support/sweep_sample.h"

namespace {

struct TableLine {
    int kind;
    int frame;
    int module2;
    const char *bits;
};

const std::vector<TableLine> kPeerReads = {
#include "sizes_peer_reads.inc"
};

struct NamedMiss {
    int kind;
    int frame;
    int module2;
    const char *bits;   // x: this variant misses
    const char *cause;
};

const std::vector<NamedMiss> kNamedMisses = {
#include "sizes_named_misses.inc"
};
// Named misses at most (the ceiling only goes down: a frame read once and lost again is a
// fault to mend or state, never an entry added to stay green).
constexpr size_t kNamedMissCeiling = 353;  // variants marked x

size_t NamedVariants() {
    size_t n = 0;
    for (const NamedMiss &m : kNamedMisses)
        for (const char *b = m.bits; *b != 0; ++b) n += *b == 'x' ? 1 : 0;
    return n;
}

bool PeerReads(const sizes::Cell &c) {
    const int m2 = static_cast<int>(c.module * 2);
    for (const TableLine &t : kPeerReads)
        if (t.kind == c.kind && t.frame == c.frame && t.module2 == m2)
            return t.bits[sizes::VariantIndex(c)] == '1';
    return false;
}

const NamedMiss *FindMiss(const sizes::Cell &c) {
    const int m2 = static_cast<int>(c.module * 2);
    for (const NamedMiss &n : kNamedMisses)
        if (n.kind == c.kind && n.frame == c.frame && n.module2 == m2 && n.bits[sizes::VariantIndex(c)] == 'x')
            return &n;
    return nullptr;
}

struct Tally {
    int cells = 0, read = 0, peerRead = 0, openMisses = 0;
};

// One cell: a read, or a miss named with its cause.
void CheckCell(const sizes::Cell &c, const testkit::Symbol &sym, Tally *t) {
    const testkit::Rendered r = sizes::RenderCell(c, sym);
    const testkit::DecodeResult got = sizes::DecodeCell(c, r.frame);
    const bool read = sizes::ReadsKind(sizes::kKinds[c.kind], got);
    const bool peer = PeerReads(c);
    const NamedMiss *named = FindMiss(c);
    ++t->cells;
    t->read += read ? 1 : 0;
    t->peerRead += peer ? 1 : 0;
    if (read) {
        EXPECT_EQ(named, nullptr) << sizes::Describe(c) << ": reads now; drop it from sizes_named_misses.inc {"
                                  << c.kind << ", " << c.frame << ", " << static_cast<int>(c.module * 2) << ", variant "
                                  << sizes::VariantIndex(c) << "}";
        return;
    }
    const bool mark = peer || (c.angle == 0 && !c.camera);
    if (named != nullptr) {
        t->openMisses += mark ? 1 : 0;
        return;
    }
    ADD_FAILURE() << sizes::Describe(c) << ": not read" << (peer ? " (a peer reads it)" : "")
                  << (got.decoded ? "; read " + testkit::CodeTypeLabel(got.codeId) + " \"" + testkit::EscapeBytes(got.text) + "\"" : "")
                  << "; miss {" << c.kind << ", " << c.frame << ", " << static_cast<int>(c.module * 2) << ", variant "
                  << sizes::VariantIndex(c) << "}";
}

void Report(const char *what, const Tally &t) {
    std::printf("%s: %d cells, read %d, peers read %d, open misses (peer reads or clean upright) %d\n", what, t.cells,
                t.read, t.peerRead, t.openMisses);
}

// A clean upright cell of symbology `kind` reads in both inks.
void ExpectUprightReads(int kind, int frame, double module) {
    const testkit::Symbol sym = sizes::MakeSymbol(sizes::kKinds[kind]);
    ASSERT_TRUE(sym.ok);
    for (int ink = 0; ink < 2; ++ink) {
        const sizes::Cell cell{kind, frame, module, 0, ink, false, false};
        const testkit::DecodeResult got = sizes::DecodeCell(cell, sizes::RenderCell(cell, sym).frame);
        EXPECT_TRUE(sizes::ReadsKind(sizes::kKinds[kind], got)) << sizes::Describe(cell);
    }
}

TEST(SizesSample, SmallestFourPixelAndFillingModulesReadOnTheSmallFrame) {
    Tally t;
    for (int kind = 0; kind < sizes::kKindCount; ++kind) {
        const sizes::Kind &k = sizes::kKinds[kind];
        const testkit::Symbol sym = sizes::MakeSymbol(k);
        ASSERT_TRUE(sym.ok) << k.name << ": " << sym.error;
        uint64_t index = 0;
        for (int a : {0, 2}) {
            const double fill = sizes::FillModule(k, sym, sizes::kAngles[a], sizes::kFrames[0][0], sizes::kFrames[0][1]);
            std::vector<double> ms{k.minModule, 4.0, fill};
            ms.erase(std::unique(ms.begin(), ms.end()), ms.end());
            for (double m : ms) {
                if (m > fill) continue;
                if (!testkit::InSweepSample(index++, kind)) continue;
                CheckCell(sizes::Cell{kind, 0, m, a, 0, false, false}, sym, &t);
            }
        }
    }
    Report("sample", t);
}

// The region finder's widening at large modules: a side that stopped at a wide space inside
// the symbol (DataBar Expanded upright at 5 and 5.5 px: its first 8-module space) or on the
// first bar (DataBar at 10 px turned 45 degrees) left bars out of every line.
TEST(SizesSample, WideSpacesAndOuterBarsAtLargeModulesOnTheLargeFrame) {
    struct Case {
        int kind;
        double module;
        int angle;  // index into kAngles
    };
    const Case cases[] = {{19, 5, 0}, {19, 5.5, 0}, {17, 10, 3}, {17, 12, 2}, {18, 13, 2}};
    for (const Case &c : cases) {
        const testkit::Symbol sym = sizes::MakeSymbol(sizes::kKinds[c.kind]);
        ASSERT_TRUE(sym.ok);
        const sizes::Cell cell{c.kind, 1, c.module, c.angle, 0, false, false};
        const testkit::DecodeResult got = sizes::DecodeCell(cell, sizes::RenderCell(cell, sym).frame);
        EXPECT_TRUE(sizes::ReadsKind(sizes::kKinds[c.kind], got)) << sizes::Describe(cell);
    }
}

// The reduced copy at large modules: there the symbol's modules stand near region selection's
// 8 x 8 blocks, the textured blocks break up and no region held the whole symbol (every 2D
// kind upright at 16 px on 752 x 480, Data Matrix filling 1280 x 960 at 40 px); the whole copy
// is a region of its own now.
TEST(SizesSample, LargeModulesReadOnTheReducedCopy) {
    struct Case {
        int kind;
        int frame;
        double module;
    };
    const Case cases[] = {{22, 0, 16}, {23, 0, 16}, {24, 0, 16}, {25, 0, 16}, {27, 0, 16}, {25, 1, 40}};
    for (const Case &c : cases) ExpectUprightReads(c.kind, c.frame, c.module);
}

// Data Matrix turned 15 degrees. On the reduced copies of 16.5 and 33 px frames (8.25 px a
// module there) the L's two arms each run a pixel past their crossing, which the pairing once
// took for a cross; at 5 and 6 px, ink 20 on 235, the whole-pixel walk along the right side
// counted 16 rows for 12 and the half-step count gives the size.
TEST(SizesSample, DataMatrixTurnedFifteenDegrees) {
    const testkit::Symbol sym = sizes::MakeSymbol(sizes::kKinds[25]);
    ASSERT_TRUE(sym.ok);
    struct Case {
        int frame;
        double module;
        int ink;
    };
    const Case cases[] = {{0, 16.5, 0}, {0, 16.5, 1}, {1, 33, 0}, {1, 33, 1}, {0, 5, 1}, {1, 6, 1}};
    for (const Case &c : cases) {
        const sizes::Cell cell{25, c.frame, c.module, 1, c.ink, false, false};
        EXPECT_TRUE(sizes::DecoderReads(cell, sizes::RenderCell(cell, sym).frame)) << sizes::Describe(cell);
    }
}

// Data Matrix turned, where peers read: at 2 px through the camera the top timing side's fit
// turns about its middle (both top corners a module off), read on a top side parallel to the
// bottom arm at the height of square modules (so too the half copy of 33 px, light on dark);
// at 4 px turned 30 degrees the bottom arm's segment breaks past the corner, and its end was
// followed on only three times that piece's length. At 2 px turned 15 degrees (ink 20 on 235)
// the timing-side search reached 3 px past a short arm's end.
TEST(SizesSample, DataMatrixTurnedAtTwoFourAndThirtyThreePixels) {
    const testkit::Symbol sym = sizes::MakeSymbol(sizes::kKinds[25]);
    ASSERT_TRUE(sym.ok);
    const sizes::Cell cases[] = {
        {25, 0, 2, 1, 0, true, false}, {25, 0, 2, 2, 0, true, true},   {25, 1, 2, 1, 1, true, true},
        {25, 0, 4, 2, 0, false, false}, {25, 0, 4, 2, 1, false, true}, {25, 1, 33, 1, 0, false, true},
        {25, 1, 2, 1, 1, false, false},
    };
    for (const sizes::Cell &cell : cases) {
        EXPECT_TRUE(sizes::DecoderReads(cell, sizes::RenderCell(cell, sym).frame)) << sizes::Describe(cell);
    }
}

// Data Matrix at 2 and 3 px turned 30 degrees through the camera on 1280 x 960: the arms
// break where an inner module edge is the nearer neighbour, and only the region's second scan
// offering the other one reads them.
TEST(SizesSample, DataMatrixWithBrokenArmsReadOnTheRescan) {
    const testkit::Symbol sym = sizes::MakeSymbol(sizes::kKinds[25]);
    ASSERT_TRUE(sym.ok);
    for (const double module : {2.0, 3.0}) {
        for (const int ink : {0, 1}) {
            const sizes::Cell cell{25, 1, module, 2, ink, true, false};
            EXPECT_TRUE(sizes::DecoderReads(cell, sizes::RenderCell(cell, sym).frame)) << sizes::Describe(cell);
        }
    }
}

// Han Xin at 2 px a module, upright on 752 x 480: the core's compactness walks looked two
// pixels aside, over the one-module light band into the pattern's arm, and ran out along it.
TEST(SizesSample, HanXinAtTwoPixelsUpright) {
    ExpectUprightReads(27, 0, 2);
}

// Linear symbols whose modules are so large that the region box holds two or three characters,
// too few edges for a row line of the region finder: UPC-E filling 752 x 480 at 10.5 px and at
// 14 px on 1280 x 960, Code 93 filling 1280 x 960 at 11.5 px.
TEST(SizesSample, LargeModulesWithFewCharactersInTheRegionBox) {
    struct Case {
        int kind;
        int frame;
        double module;
    };
    const Case cases[] = {{5, 0, 10.5}, {5, 1, 14}, {7, 1, 11.5}};
    for (const Case &c : cases) ExpectUprightReads(c.kind, c.frame, c.module);
}

// A turned or camera cell of the sweep reads with its text, code and AIM identifier.
struct TurnedCell {
    int kind;
    int frame;
    double module;
    int angle;  // index into kAngles
    int ink;
    bool camera;
};

void ExpectTurnedReads(const TurnedCell &c) {
    const sizes::Kind &k = sizes::kKinds[c.kind];
    const testkit::Symbol sym = sizes::MakeSymbol(k);
    ASSERT_TRUE(sym.ok);
    const char *aim = c.kind == 27   ? "]X0"
                      : c.kind == 22 || c.kind == 23 ? "]Q1"
                      : c.kind == 8  ? "]F0"
                      : c.kind == 6  ? "]A0"
                      : c.kind == 9  ? "]I0"
                      : c.kind == 0  ? "]C0"
                      : c.kind == 2  ? "]E0"
                      : c.kind == 3  ? "]E4"
                      : c.kind == 5  ? "]E0"
                      : c.kind == 19 ? "]e0"
                                     : "]I1";
    const sizes::Cell cell{c.kind, c.frame, c.module, c.angle, c.ink, c.camera, false};
    const testkit::DecodeResult got = sizes::DecodeCell(cell, sizes::RenderCell(cell, sym).frame);
    EXPECT_TRUE(testkit::ReadAs(got, k.text, k.codeId, aim)) << sizes::Describe(cell);
}

// Han Xin at 2 px a module at the centre of 1280 x 960: the arm lines' single-precision fit
// put a finder's lattice corner a pixel off (refused by the arm check, or sampled from
// corners that do not fit); the frame reads with the finders measured once more with exact
// lines. Upright in both inks and with the camera, and turned 45 degrees.
TEST(SizesSample, HanXinAtTwoPixelsFarFromTheOrigin) {
    const TurnedCell cases[] = {{27, 1, 2, 0, 0, false}, {27, 1, 2, 0, 1, false}, {27, 1, 2, 0, 1, true}, {27, 1, 2, 3, 0, false}};
    for (const TurnedCell &c : cases) ExpectTurnedReads(c);
}

// Quiet zones of turned symbols at large modules on the large frame (Codabar and Code 39 ask
// ten modules): an end of a region turned past 18 degrees from the image's axes kept the
// trim's 40 pixels (5 to 7 modules at 6-8 px) unless the widening moved it.
TEST(SizesSample, QuietZonesOfTurnedSymbolsAtLargeModules) {
    const TurnedCell cases[] = {
        {8, 1, 6, 3, 0, false}, {8, 1, 6, 3, 1, true}, {8, 1, 8, 2, 0, false},
        {8, 1, 8, 2, 1, false}, {6, 1, 6, 3, 0, false}, {6, 1, 6, 3, 1, true},
    };
    for (const TurnedCell &c : cases) ExpectTurnedReads(c);
}

// Interleaved 2 of 5 and ITF-14 turned 15 and 30 degrees at medium and large modules (peers
// read these frames): the region keeps nine and a half modules beyond a turned symbol's
// outermost bar, and the reader asked ten up to the line's end, so no line located them.
TEST(SizesSample, InterleavedQuietZonesAtLargeModules) {
    const TurnedCell cases[] = {
        {9, 0, 8, 2, 0, false},   {9, 1, 13, 2, 1, false},   {9, 0, 7.5, 1, 0, true},
        {9, 1, 12.5, 1, 0, true}, {10, 0, 5.5, 2, 1, false}, {10, 1, 9.5, 2, 0, true},
    };
    for (const TurnedCell &c : cases) ExpectTurnedReads(c);
}

// Interleaved 2 of 5 and ITF-14 turned 15 and 30 degrees (peers read these frames): where a
// corner of a region's end at its whole margin would leave the frame, the end was drawn in
// until both corners were inside (6 of the 8.5 modules the reader asks at a line's end). When
// no region reads, each is read again between its wide ends.
TEST(SizesSample, InterleavedWideEndsOfTurnedRegions) {
    const TurnedCell cases[] = {
        {9, 0, 7, 2, 0, false}, {9, 1, 12.5, 1, 1, false}, {9, 1, 13, 1, 0, true}, {10, 1, 8.5, 2, 0, false},
    };
    for (const TurnedCell &c : cases) ExpectTurnedReads(c);
}

// Codabar turned on the sweep's frames (peers read these): at 10 px turned 30 degrees on
// 1280 x 960 the region's end margin stopped at 800 px of region, 5 of the 10 quiet-zone
// modules; at 1.5 px turned 15 degrees the stop's narrow bars read 1 and 2 samples wide,
// beyond the letter rule's ratio.
TEST(SizesSample, CodabarTurnedAtTenAndOneAndAHalfPixels) {
    const TurnedCell cases[] = {
        {8, 1, 10, 2, 0, false}, {8, 1, 10, 2, 1, true}, {8, 0, 1.5, 1, 0, false}, {8, 1, 1.5, 1, 1, true},
    };
    for (const TurnedCell &c : cases) ExpectTurnedReads(c);
}

// QR Code version 1 at small modules (peers read these frames): at 2 px turned 15 and 45
// degrees (20 on 235, clean) one finder passes the plain fits, the other two only the exact
// ones, and those stayed out beside it; at 3 px turned 45 degrees under the camera the
// diagonal pair's size fell halfway between versions 1 and 2 and was snapped up.
TEST(SizesSample, QrVersionOneAtSmallModules) {
    const TurnedCell cases[] = {
        {22, 1, 2, 1, 1, false}, {22, 0, 2, 3, 1, false}, {22, 1, 3, 3, 0, true}, {22, 1, 3, 3, 1, true}};
    for (const TurnedCell &c : cases) ExpectTurnedReads(c);
}

// QR Code version 1 at 2 px a module that no grid from the finders' corners read (peers read
// these): the last try measures each finder ring again from its edges. Turned 15 degrees on
// the small frame (corners a quarter pixel off), upright under the camera with one ring side
// a module in, and turned 45 degrees on the large frame where one ring's corners folded.
TEST(SizesSample, QrVersionOneAtTwoPixelsFromTheRingEdges) {
    const TurnedCell cases[] = {{22, 0, 2, 1, 0, false}, {22, 1, 2, 0, 1, true}, {22, 1, 2, 3, 0, false}};
    for (const TurnedCell &c : cases) ExpectTurnedReads(c);
}

// Micro QR at 2 px a module turned 15 degrees on the large frame, whose grid from the finder's
// corners stays a fraction of a module off (the format word corrects to another size): placed
// by the edges of its finder, timing patterns and quiet zone (peers read these).
TEST(SizesSample, MicroQrAtTwoPixelsPlacedByItsEdges) {
    const TurnedCell cases[] = {{23, 1, 2, 1, 0, false}, {23, 1, 2, 1, 1, false}};
    for (const TurnedCell &c : cases) ExpectTurnedReads(c);
}

// Symbols turned so that their bars run off the large frame (peers read these): the region's
// first line pairs leave the frame inside the bars and its whole lines lie further on, past
// the five pairs a region was given: EAN-13 at 11.5 px turned 45 degrees, EAN-8 at 16.5 px
// turned 30 degrees, Code 128 at 10 px turned 45 degrees.
TEST(SizesSample, SymbolsWhoseBarsRunOffTheFrame) {
    const TurnedCell cases[] = {
        {2, 1, 11.5, 3, 0, false}, {2, 1, 11.5, 3, 1, false}, {3, 1, 16.5, 2, 0, false},
        {3, 1, 16.5, 2, 1, false}, {0, 1, 10, 3, 0, false},   {0, 1, 10, 3, 1, true},
    };
    for (const TurnedCell &c : cases) ExpectTurnedReads(c);
}

// Symbols that two regions cover, each holding the other's centre, the first listed over a
// part whose lines miss a guard (UPC-E at 19 px turned 30 degrees and 18 px turned 45
// degrees, camera); and DataBar Expanded at 1.5 px turned 45 degrees (camera), whose first
// lines read two of its pairs where blur leaves one- and two-module elements near one width.
TEST(SizesSample, NestedRegionsAndPartReadsOfTurnedSymbols) {
    const TurnedCell cases[] = {{5, 1, 19, 2, 0, true}, {5, 1, 18, 3, 1, true}, {19, 0, 1.5, 3, 0, true}};
    for (const TurnedCell &c : cases) ExpectTurnedReads(c);
}

// Interleaved 2 of 5 and ITF-14 at 4 px turned 30 degrees on the small frame (peers read
// these): the region's end kept the trim's 40 samples beyond a bar placed in samples, 8
// modules in pixels, where the reader asks 8.5 at a line's end.
TEST(SizesSample, InterleavedTurnedAtFourPixels) {
    const TurnedCell cases[] = {
        {9, 0, 4, 2, 0, false}, {9, 0, 4, 2, 0, true}, {9, 0, 4, 2, 1, false},
        {9, 0, 4, 2, 1, true},  {10, 0, 4, 2, 0, true}, {10, 0, 4, 2, 1, true},
    };
    for (const TurnedCell &c : cases) ExpectTurnedReads(c);
}

// Code 39 at 1.5 px turned 15 degrees through the camera, in both inks (a peer reads both):
// the fine lines of a pair, B laid from whole-pixel ends, kept few common edges, and the
// centroid edges left narrow and wide elements too near in width for the start character.
TEST(SizesSample, Code39TurnedAtOneAndAHalfPixels) {
    const TurnedCell cases[] = {{6, 0, 1.5, 1, 1, true}, {6, 1, 1.5, 1, 0, true}};
    for (const TurnedCell &c : cases) ExpectTurnedReads(c);
}

class SizesSlow : public ::testing::TestWithParam<int> {};

TEST_P(SizesSlow, EveryModuleSizeAngleFrameInkAndCamera) {
    EXPECT_LE(NamedVariants(), kNamedMissCeiling) << "the named misses grew";
    const sizes::Kind &k = sizes::kKinds[GetParam()];
    const testkit::Symbol sym = sizes::MakeSymbol(k);
    ASSERT_TRUE(sym.ok) << k.name << ": " << sym.error;
    Tally t;
    for (const sizes::Cell &c : sizes::KindCells(GetParam())) CheckCell(c, sym, &t);
    Report(k.name, t);
}

INSTANTIATE_TEST_SUITE_P(Sweep, SizesSlow, ::testing::Range(0, sizes::kKindCount));

}  // namespace
