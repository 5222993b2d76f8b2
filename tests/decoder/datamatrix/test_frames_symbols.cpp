// Data Matrix read from camera-like frames through the exported decoder: libzint ECC 200
// symbols of every size, blur 0.8 px, mild perspective, noise, both polarities. The sample
// runs by default; the full sweep carries the label slow.
//
// The full sweep runs one module size per test; its pass marks, per module size and angle
// class, come from two other decoders on the same frames (kFramesPeers, below). The misses
// before the half-step mends are named frame by frame in kFramesMisses, kept as
// documentation: a named miss that reads is reported. A frame's seed follows from the
// frame: size x 100000 + module x 1000 + angle x 2 + noise + (light on dark), and each miss
// is printed with it and with its class, from how far the frame got (the stages are
// wrapped, dm_frames_util.h). The classes of the 2,638 misses of 15,744 frames before those
// mends, and their causes as traced (a stage-by-stage trace of sample frames, named by
// their seeds):
// - Turned by 45, 135, 225 or 315 degrees the frames have no class of their own: at 4-8 px
//   they read nearly as often as at the other oblique angles (1,721 of 2,144, against 7,420
//   of 8,576) and miss for the causes below. At 3 px nearly all missed (4 of 480 read): lines
//   are sampled one whole pixel per step of their major axis, 1.41 px along a diagonal,
//   about two samples to a module of 3 px, and both the timing-band counts and the sampled
//   modules fail. A band whose count fails is now counted again, and a symbol that fails is
//   sampled once more, at half-pixel steps through the bilinear sampler (3 px at 45 degrees:
//   129 of 480 read).
//   What is left at 45 degrees is mostly the L-finder's: its first arm ends modules short
//   of the corner (12 x 12, 4 px, 225 deg, seed 204451: arms 35 and 48 px for 48), so the
//   first cell is placed inside the symbol, or a 14 x 14 (seed 304451: arms 31 and 55) is
//   taken for a rectangle. Before: 18 x 18, 3 px, 45 deg, seed 503091: the symbol's L, the
//   right 16 x 16 data modules, the data layer finds no block correctable (-10).
//   The arm ends are now followed on along the image, the L that holds the small Ls of a
//   large symbol's module corners is ranked, the finder's lines run beyond the region, and
//   an odd square is tried one module under: 45 degrees at 3-8 px 1,888 -> 2,043 of 2,624,
//   the other angles 8,982 -> 9,358 of 10,496 (TheSymbolsOwnLIsFoundAndTried).
//   At 3 px the bottom arm's segment then took the right timing side, followed by the
//   scanned lines as one straight edge, as its partner in place of the left arm (136 of the
//   241 misses at 45 degrees had no candidate at the symbol's corner, only the paper's
//   edge); a solid partner now takes the slot from an alternating one: 239 -> 323 of 480
//   (TheSolidArmIsPairedBeforeATimingSide).
// - not located (-100) (772; 8 x 18 and 8 x 32 at 3 and 7-8 px, 10 x 10 at 3 px, 80 x 80
//   to 144 x 144 at 4-8 px most): every class tried fails the first cell. Traced:
//   - the large-symbol path's searches (arms above 150 px) once took the paper's edge two
//     modules beyond the symbol for the symbol's own edge; that fall is now the tail of the
//     symbol's fall, and 26 x 26, 8 px, 15 deg, seed 908031 reads.
//   - 10 x 10 and 8 x 18 at 3 px: arm end 1 lies about a module inside the symbol and the
//     top pair search's reach (3 px) keeps all its lines within the top two module rows, so
//     none crosses into the quiet zone. 10 x 10, 3 px, 0 deg, seed 103001: arm end 1 at y =
//     228, the top edge at 225; the top search scores 5 (99 or less fails).
// - counted one over (184 of 766 left; 10 x 10 to 26 x 26, mostly at 3 px): the first
//   located size is one module over. The first cell lies within a pixel or two of the
//   render's corners, but a timing band's run vote answers one module more; the odd count
//   snaps to an ECC 000-140 square and that decoder fails. When only one band counted over
//   (the perspective narrows the top side and the cell does not follow by a pixel or so),
//   the re-sampling now takes the other band's even count and reads (639 frames); of the
//   127 left before the 45-degree frames were found (the counts below are of those):
//   - both bands one over (68; 12 x 12, 3 px, 240 deg, light on dark, seed 203482: 13 and
//     13 with 25 and 23 votes). The vote (2000 j n + 24 d) / (100 d) counts the n = span + 1
//     samples of the line, so a true count N votes about N + 1 / (module in samples) + 0.24
//     before the truncation: N + 0.57 at 3 px along an axis, N + 0.67 at 240 deg (2.3
//     samples a module along the major axis). The arithmetic is the design's: counting
//     the span as n - 1 reads 34 more frames of the sweep but loses 132 that read (most
//     not located or rectangles, whose later steps use the counts), and 43 ECC 000-140.
//   - one band right, the re-sampling at the symbol's size fails the data layer (32; 10 x
//     10, 3 px, 150 deg, light on dark, seed 103302: 11 and 10, then -10 at 10 x 10).
//   - one band one over and the other one under, or the two further apart (20); the
//     sampler refuses the odd size (-30) before any re-sampling (6); the right band's
//     votes too few for its count to pass (1).
// - other counts (class k) (1,094; class 1 779, 2 137, 4 106, -1 44, 0 17, 6 11): the located
//   counts belong to another size. 64 x 64 to 104 x 104 at 6-8 px (the 1280 x 960 frame):
//   the L-finder's arms stop short of the corners, so the diagonals give class 6 and the
//   first cells, placed at arm / regions, lie inside the first region; class 4 measures
//   wrong counts or its completion fails, and the chain ends at class 1, whose large path
//   measures the whole symbol as one region. 80 x 80, 8 px, 15 deg, seed 1808031: arms of
//   566 and 352 px for about 640; 88 x 88, 7 px, 15 deg, light on dark, seed 1907032: 558
//   and 387 for about 616. A failed geometry resumes the class chain, so 26 x 26 at 3-4 px
//   (its diagonals give class 2) and 12 x 26 (arms below 3:5: class -1 first) reach their
//   own class: 26 x 26 then mostly counts one over (above), 12 x 26 misses mostly on the
//   diagonals, the data layer and the pair-search scores.
// - data layer (464; most at 3 px): counts right, the data layer fails on the sampled
//   matrix.
// - no L (69; 8 x 32 and 12 x 36 most): the L-finder gives no candidate.
// - counted one under (55; 10 x 10 at 3 px most): the run vote one module short.
// - At 6-8 px the timing bands' lines, 0-2 px inside the measured timing sides, ran on the
//   symbol's edge where a side was measured a pixel or two outwards, and the size did not
//   snap (other counts, class 1, and not located, most 10 x 10 to 26 x 26 at 15 degrees off
//   an axis); such a size is now counted again half a module inside
//   (LargeModulesAreCountedHalfAModuleInside).
// - The decoder searches the middle 960 x 640 pixels of a larger frame (the core's frame
//   margins). In the 1280 x 960 frame a symbol whose extent passes 640 rows or 960 columns
//   (72 x 72 at 8 px, 45 degrees: 815 px) has corners outside that window, and its L is the
//   paper's edge or arms cut at the window (72 x 72, 8 px, 135 deg, seed 1708271: the
//   symbol's edges end at row 159). 48 frames at 45 degrees and 160 at the other angles
//   per module size from 4 px are such; missed at 7 px 24 and 90, at 8 px 18 and 74.
// - 52 x 52, 4 px, 45 deg, seed 1504091 (data layer): class 2 with the right counts and
//   the first region right; the completion's searches put the top-middle node 5 px and the
//   top-right node 10 px from the render's (the keystone narrows the top), and the two
//   right regions sample wrong.
// - Wide rectangles under a keystone of 8 % of their width (a side tilt of 9 degrees on
//   8 x 32): the first cell's inner side is predicted parallel to the left solid side and
//   the pair search turns it by at most its length / 16 pixels at each end, so the inner
//   node lands about a module off. The frames narrow a rectangle by 8 % x rows / cols, the
//   same camera tilt as a square.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <span>
#include <string>

#include "dm_frames_util.h"
#include "support/sweep_sample.h"

namespace {

using FramesCase = dmframes::Case;

bool ExpectedMiss(const FramesCase &c) { return c.size == 27; }

// One fixed-seed case per square size and a few rectangles, angles spread over the circle.
std::vector<FramesCase> SampleCases() {
    std::vector<FramesCase> out;
    for (int size = 1; size <= dmframes::kAllSizes; ++size) {
        if (size == 9 || ExpectedMiss({.size = size})) continue;
        FramesCase c;
        c.size = size;
        c.module = size <= 8 ? 4 + size % 3 : (size <= 16 ? 4 : 3);
        c.angle = (size * 105) % 360 / 15 * 15;
        c.noise = size % 2 == 0 ? 1 : 3;
        c.invert = size % 4 == 3;
        c.seed = 100 + size;
        out.push_back(c);
    }
    return out;
}

// Sample misses by seed (the same frames miss with noise 1; noise is not the cause):
// 107 22 x 22, 5 px, 15 deg, light on dark: the diagonals give class 2; the class 1 cell
//     counts 23 modules a side, and the re-sampling at 23 and 26 fails the data layer;
// 115 52 x 52, 4 px, 135 deg, light on dark: the L-finder gives the symbol's L; its
//     diagonals give class 2, which measures the right 24 x 24 regions, and the data layer
//     fails; the class 1 retry and the other Ls the finder gives fail their cells;
// 117 72 x 72, 3 px, 345 deg: class 6 fails (-5), class 4 measures the right 16 x 16
//     regions and completes, the data layer fails on the 3 px lattice;
// 119 88 x 88, 3 px, 195 deg, light on dark: as 117 (class 4, 20 x 20 regions right);
// 121 104 x 104, 3 px, 45 deg: the L-finder gives the symbol's L; class 4 and then class 1
//     fail its first cell (-100), the lines sampled at about 2 pixels a module (below);
// 123 132 x 132, 3 px, 255 deg, light on dark: class 6 with 22 x 22 regions right, the
//     data layer fails on the 3 px lattice;
// 125 8 x 18, 3 px, 105 deg: both first cells (class -1, then 0) fail the pair-search
//     scores (-100) on timing sides of 8 and 18 modules of 3 px.
bool SampleMiss(const FramesCase &c) {
    for (uint64_t seed : {107, 115, 117, 119, 121, 123, 125}) {
        if (c.seed == seed) return true;
    }
    return false;
}

// The sweep's named misses, one bit per frame of a size and module size: bit
// 4 x (angle / 15) + 2 x (noise 3) + (light on dark), 96 bits in two words. Causes by class
// (the sweep prints each miss with its class; see the head of this file).
struct FramesMissRow {
    int size, module;
    uint64_t low, high;
};
constexpr FramesMissRow kFramesMisses[] = {
    {1, 3, 0xfb10fafafaafffefull, 0xf5f1f51full},
    {1, 4, 0x0000085800008060ull, 0x00401000ull},
    {1, 5, 0x8000000000000000ull, 0x00000040ull},
    {1, 6, 0x0000000000200070ull, 0x20440000ull},
    {1, 7, 0x0000b08000000000ull, 0x04408070ull},
    {1, 8, 0x08e05020a00000f0ull, 0x8e4020b0ull},
    {2, 3, 0xf1baa8fa5858fb10ull, 0x02f9fb7full},
    {2, 4, 0x100000c000008140ull, 0x04a00000ull},
    {2, 6, 0x80800000004a0000ull, 0x0000a004ull},
    {2, 7, 0x0010500000f00000ull, 0x44000010ull},
    {2, 8, 0x08205100a0b008a0ull, 0x9008b050ull},
    {3, 3, 0xf0000f7a5040fc40ull, 0xd0f500a8ull},
    {3, 4, 0x5000008000000000ull, 0x08000000ull},
    {3, 5, 0x0000000800000400ull, 0x00000000ull},
    {3, 6, 0x8000008100800000ull, 0x00000000ull},
    {3, 7, 0x0800210000000000ull, 0x0800c000ull},
    {3, 8, 0x00e08000105000f0ull, 0xf000c080ull},
    {4, 3, 0xf00078f0a0b4f500ull, 0xa0f05004ull},
    {4, 4, 0x4000008000100000ull, 0x00800080ull},
    {4, 5, 0x0000000000000800ull, 0x00000000ull},
    {4, 6, 0x0000008080000000ull, 0x00000008ull},
    {4, 7, 0x0000000000500810ull, 0x000000a0ull},
    {4, 8, 0x0070a040a0b00000ull, 0xb000f0a0ull},
    {5, 3, 0xf04000f0000ef240ull, 0x5af0c00aull},
    {5, 4, 0x3000000000100000ull, 0x00100000ull},
    {5, 5, 0x0000008000000000ull, 0x00700000ull},
    {5, 6, 0x0800000000200000ull, 0x00000000ull},
    {5, 7, 0x0800604000800000ull, 0x00000008ull},
    {5, 8, 0x00a0f04000c00000ull, 0x0000a000ull},
    {6, 3, 0xf240faf100a0f1c0ull, 0x1af01000ull},
    {6, 4, 0x1000000000008000ull, 0x0080a000ull},
    {6, 5, 0x0000008800000000ull, 0x00000000ull},
    {6, 6, 0x000000e000000000ull, 0x00000000ull},
    {6, 7, 0x00402080000000a0ull, 0x00005000ull},
    {6, 8, 0x0000000000001000ull, 0x00040c0cull},
    {7, 3, 0xf20000ff209afc08ull, 0x20f45204ull},
    {7, 4, 0x800080c800000a00ull, 0x00000000ull},
    {7, 5, 0x00000020000000a0ull, 0x00800000ull},
    {7, 6, 0x000050c800800000ull, 0x04008000ull},
    {7, 7, 0xb000800800200800ull, 0x04441004ull},
    {7, 8, 0x0000000000085400ull, 0x00440000ull},
    {8, 3, 0xfa80aef0006074a0ull, 0x2ff22080ull},
    {8, 4, 0x0000000000000000ull, 0x00e00000ull},
    {8, 5, 0x0000003880000000ull, 0x00000000ull},
    {8, 6, 0x0000006000100000ull, 0x00080000ull},
    {8, 7, 0x080000880000a8a0ull, 0x00800000ull},
    {8, 8, 0x8000808800002800ull, 0x00404000ull},
    {9, 3, 0xf00482fb00adfa00ull, 0xe0f0a400ull},
    {9, 4, 0x042000a0000a0000ull, 0xa8000000ull},
    {9, 5, 0x900000b000000000ull, 0x00800000ull},
    {9, 6, 0x0000004800000800ull, 0x00c00000ull},
    {9, 7, 0x800080e000000020ull, 0x80400000ull},
    {9, 8, 0x00808040200470a0ull, 0x00000004ull},
    {10, 3, 0xf00008fa000cf040ull, 0x00f10000ull},
    {10, 4, 0x8000000000000800ull, 0x00200000ull},
    {10, 5, 0x0800000000000000ull, 0x00000000ull},
    {10, 6, 0x0000000020000800ull, 0x00000000ull},
    {10, 7, 0x0870700070e000c0ull, 0x50008090ull},
    {10, 8, 0x0000000000104400ull, 0x40000010ull},
    {11, 3, 0xf80a08fab008f110ull, 0x00f00020ull},
    {11, 4, 0x0000000000000000ull, 0x00040000ull},
    {11, 5, 0x8000000000000000ull, 0x00000000ull},
    {11, 6, 0x8c00000800404000ull, 0x00000000ull},
    {11, 7, 0x04a0a00400004020ull, 0x40008000ull},
    {11, 8, 0x004040c000080000ull, 0x00884008ull},
    {12, 3, 0xf00040f08020f000ull, 0x72f08082ull},
    {12, 4, 0x8000000000000000ull, 0x00800000ull},
    {12, 5, 0x8000000000000000ull, 0x00000000ull},
    {12, 6, 0x0840000000040000ull, 0x05000004ull},
    {12, 7, 0xc040008800080000ull, 0x50040008ull},
    {12, 8, 0x8000000100500400ull, 0x0044000cull},
    {13, 3, 0xf3000af20088f900ull, 0xa2f00000ull},
    {13, 4, 0x9000006000000400ull, 0x00880000ull},
    {13, 5, 0x8200008000002000ull, 0x00800040ull},
    {13, 6, 0x0000008000000000ull, 0x00040000ull},
    {13, 7, 0x8000000800000400ull, 0x04c40000ull},
    {13, 8, 0x8000040805000000ull, 0x00040044ull},
    {14, 3, 0xf0a840f0882af238ull, 0x02f1a080ull},
    {14, 4, 0xb870002000008050ull, 0x00950000ull},
    {14, 5, 0x800004d800000c00ull, 0x02ee0043ull},
    {14, 6, 0x0000008050000000ull, 0x00040004ull},
    {14, 7, 0x8000000000000000ull, 0x00000000ull},
    {14, 8, 0x8000008005000000ull, 0x00000000ull},
    {15, 3, 0xf00298f0090af008ull, 0x09f56aeaull},
    {15, 4, 0xd00020f04000f000ull, 0x0c800000ull},
    {15, 5, 0x8080008000000000ull, 0x00000002ull},
    {15, 6, 0x8000000000000000ull, 0x00800000ull},
    {15, 7, 0x0000008000000000ull, 0x00080008ull},
    {15, 8, 0x4840008040000000ull, 0x00080004ull},
    {16, 3, 0xf00002f080a0f200ull, 0x00f10004ull},
    {16, 4, 0x0080000000008000ull, 0x00800000ull},
    {16, 6, 0x0000000000500080ull, 0x30007000ull},
    {16, 7, 0x08a08080a05040d0ull, 0x0008c070ull},
    {16, 8, 0x4040f0f050b048c0ull, 0xd004d0f0ull},
    {17, 3, 0xf00020f2a000f800ull, 0x01fa000eull},
    {17, 4, 0x8000000000000000ull, 0x00200000ull},
    {17, 5, 0x0000000000000000ull, 0x00800000ull},
    {17, 6, 0x0010000050000030ull, 0x00003004ull},
    {17, 7, 0x8000f4af00f04070ull, 0x6f0450f8ull},
    {17, 8, 0x4010fffff0b00070ull, 0xfffff0a0ull},
    {18, 3, 0xfa0020f00000f000ull, 0x00f8a0a0ull},
    {18, 4, 0x8000000000000000ull, 0x00a00000ull},
    {18, 6, 0x8000000000004000ull, 0x00400000ull},
    {18, 7, 0xd0b7fffffa888410ull, 0xffffc700ull},
    {18, 8, 0xfffffffff7ffffdfull, 0xfffff8ffull},
    {19, 3, 0xf0100af20002f800ull, 0x00f10000ull},
    {19, 4, 0x0000000000000000ull, 0x00200000ull},
    {19, 5, 0xc000109000000000ull, 0x00d00200ull},
    {19, 6, 0xc080ffff000048a0ull, 0xffef0000ull},
    {19, 7, 0xcfa0fffff0ffff20ull, 0xfffff0ffull},
    {20, 3, 0xf80000f00004fa00ull, 0x00f10080ull},
    {20, 4, 0x800000a000000000ull, 0x00800000ull},
    {20, 5, 0x4800008000008000ull, 0x00100000ull},
    {20, 6, 0x4000fffff000a050ull, 0xfffff000ull},
    {21, 3, 0xf0000ffa00a4f000ull, 0xa5f70000ull},
    {21, 4, 0x8000000000004000ull, 0x00a00000ull},
    {21, 5, 0x80000fff00000000ull, 0x05bf0008ull},
    {21, 6, 0xff96fffff2ffff00ull, 0xfffff1ffull},
    {22, 3, 0xfb0008f00000f000ull, 0x0ff3000full},
    {22, 4, 0x8000000800000000ull, 0x00c00000ull},
    {22, 5, 0x8fa0fffff0df0ff0ull, 0xfffff00full},
    {23, 3, 0xf18000f00002f000ull, 0x08f100a0ull},
    {23, 4, 0x42020fff00002008ull, 0x0fff0200ull},
    {24, 3, 0xf1a008f00000f300ull, 0x20f700a4ull},
    {24, 4, 0x9000fffff0000000ull, 0xfffff000ull},
    {25, 3, 0xf70fa0fff25afffeull, 0x14f5f05full},
    {25, 4, 0x000008a05000c040ull, 0x00350004ull},
    {25, 5, 0x400000f00000a800ull, 0x00800008ull},
    {25, 6, 0x0400000000f00400ull, 0x8c400000ull},
    {25, 7, 0x00301100b06408d0ull, 0xf446a055ull},
    {25, 8, 0x00f0f100d00200e0ull, 0xb100f084ull},
    {26, 3, 0xb0e000ffc062fbfaull, 0xe3ff008eull},
    {26, 4, 0xbf000050a000a00aull, 0x44f80000ull},
    {26, 5, 0xec70430000080b40ull, 0x50187004ull},
    {26, 6, 0x0010006a00448c00ull, 0x04240004ull},
    {26, 7, 0xc4800025e00044c0ull, 0x40002004ull},
    {26, 8, 0x4040c04cb0400400ull, 0x8c4f0034ull},
    {27, 3, 0xf070f0fa40f4f4a0ull, 0xb1f050fbull},
    {27, 4, 0xb800040000508000ull, 0x00147008ull},
    {27, 5, 0x0000000000000800ull, 0x00000004ull},
    {27, 6, 0x00000000a0002100ull, 0x00070080ull},
    {27, 7, 0x58002000f0000400ull, 0x00040000ull},
    {27, 8, 0x0020808a008040a0ull, 0x0444b080ull},
    {28, 3, 0xf0004fe08080ff20ull, 0x81f34050ull},
    {28, 4, 0xb000008000050000ull, 0x00500000ull},
    {28, 5, 0x0000000000000000ull, 0x00400004ull},
    {28, 6, 0x0000000000000400ull, 0x00000004ull},
    {28, 7, 0x0c20400070180400ull, 0x4484200cull},
    {28, 8, 0x80e0504010400880ull, 0x1404a054ull},
    {29, 3, 0xf080a0f00090f000ull, 0x55f0501bull},
    {29, 4, 0xb040000000000000ull, 0x00200000ull},
    {29, 5, 0x8000000000000000ull, 0x00000000ull},
    {29, 6, 0x8000000000000400ull, 0x00040000ull},
    {29, 7, 0x0000000000080480ull, 0x10445000ull},
    {29, 8, 0x8480200000404460ull, 0x00046034ull},
    {30, 3, 0xf5000bfa0000f200ull, 0x00f10005ull},
    {30, 4, 0xb020504010008000ull, 0x000d0004ull},
    {30, 5, 0x100000c050000000ull, 0x04240030ull},
    {30, 6, 0x0000006800020420ull, 0x04000000ull},
    {30, 7, 0x0400004200000400ull, 0x04c4000eull},
    {30, 8, 0x082000c860008400ull, 0x44040044ull},
};

// Named misses at most (the ceiling only goes down: a frame read once and lost again is a
// fault to mend or state, never an entry added to stay green).
constexpr int kFramesMissCeiling = 2638;

int FramesNamedMisses() {
    int n = 0;
    for (const FramesMissRow &r : kFramesMisses) n += std::popcount(r.low) + std::popcount(r.high);
    return n;
}

bool SweepNamedMiss(const FramesCase &c) {
    const int bit = 4 * (c.angle / 15) + 2 * (c.noise == 3) + (c.invert ? 1 : 0);
    for (const FramesMissRow &r : kFramesMisses) {
        if (r.size == c.size && r.module == c.module) return ((bit < 64 ? r.low >> bit : r.high >> (bit - 64)) & 1) != 0;
    }
    return false;
}

// The class of a miss from how far it got.
std::string MissClass(const dmframes::Outcome &o) {
    const dmframes::FramesTrace &t = o.trace;
    switch (t.stage) {
        case dmframes::Stage::NoL: return "no L";
        case dmframes::Stage::NotLocated: return "not located (" + std::to_string(t.lastStatus) + ")";
        case dmframes::Stage::WrongSize:
            if (t.wrongRows == o.rows + 1 && t.wrongCols == o.cols + 1) return "counted one over";
            if (t.wrongRows == o.rows - 1 && t.wrongCols == o.cols - 1) return "counted one under";
            return "other counts (class " + std::to_string(t.wrongClass) + ")";
        case dmframes::Stage::DataLayer: return "data layer";
        case dmframes::Stage::Read: break;
    }
    return "read";
}

// Earlier tests of the binary may reset the decoder's statics: Init before the frames.
TEST(DmFrames, SampleReadsExactly) {
    testkit::InitDecoder();
    const std::vector<FramesCase> cases = SampleCases();
    for (size_t i = 0; i < cases.size(); ++i) {
        if (!testkit::InSweepSample(i)) continue;
        const FramesCase &c = cases[i];
        const dmframes::Outcome o = dmframes::Run(c);
        if (!o.fits) continue;
        if (!SampleMiss(c)) {
            EXPECT_TRUE(o.read) << dmframes::Name(c);
        } else if (o.read) {
            std::printf("named miss reads: %s\n", dmframes::Name(c).c_str());
        }
        EXPECT_FALSE(o.wrong) << dmframes::Name(c);
    }
}

// The large-symbol path's first search runs about three modules past the arm end, across
// the two-module quiet zone to the paper's edge, where a line grazing that edge shows
// contrast and falls to zero beyond: the top boundary is still the symbol's own.
TEST(DmFrames, LargePathTakesTheSymbolsEdgeNotThePapers) {
    testkit::InitDecoder();
    const FramesCase c{.size = 9, .module = 8, .angle = 15, .noise = 1, .seed = 908031};
    const dmframes::Outcome o = dmframes::Run(c);
    ASSERT_TRUE(o.fits) << dmframes::Name(c);
    EXPECT_TRUE(o.read) << dmframes::Name(c);
    EXPECT_FALSE(o.wrong) << dmframes::Name(c);
}

TEST(DmFrames, MirroredSquareReadsAndRectangleWithSquareOnlyDoesNot) {
    testkit::InitDecoder();
    FramesCase c;
    c.size = 3;
    c.module = 5;
    c.angle = 30;
    c.mirror = true;
    EXPECT_TRUE(dmframes::Run(c).read);
    // The decoder's default is squares only: Data Matrix enabled alone leaves bit 8 set.
    testkit::InitDecoder();
    const testkit::DecoderApi api = testkit::LinkedDecoder();
    api.set(0x20400, VEXO_ON);
    FramesCase r;
    r.size = 29;
    r.module = 4;
    r.angle = 90;
    const dmframes::Outcome o = dmframes::Run(r, false);
    EXPECT_FALSE(o.read);
    EXPECT_FALSE(o.wrong);
    EXPECT_TRUE(dmframes::Run(r).read);
}

// A mirrored rectangle: its L shows the longer arm first, which no layout has, and is read
// across its diagonal; every rectangle size, turned, both polarities, about as often as the
// same frames unmirrored (the frames are not exact mirror images: the keystone and the
// pixel grid differ; 33 and 31 of 36 when written). With squares only (the decoder's
// default) it is not read, nor read as anything else.
TEST(DmFrames, MirroredRectangleReads) {
    testkit::InitDecoder();
    int plain = 0, mirrored = 0, frames = 0;
    for (int size = dmframes::kSquareSizes + 1; size <= dmframes::kAllSizes; ++size) {
        for (const int angle : {30, 120, 255}) {
            for (const bool invert : {false, true}) {
                FramesCase c{.size = size, .module = 5, .angle = angle, .invert = invert,
                             .seed = 400u + 10u * static_cast<unsigned>(size) + (invert ? 1u : 0u)};
                const dmframes::Outcome p = dmframes::Run(c);
                c.mirror = true;
                const dmframes::Outcome m = dmframes::Run(c);
                ASSERT_TRUE(m.fits) << dmframes::Name(c);
                EXPECT_FALSE(m.wrong) << dmframes::Name(c);
                frames += 1;
                plain += p.read;
                mirrored += m.read;
            }
        }
    }
    std::printf("mirrored rectangles: %d of %d read, %d plain\n", mirrored, frames, plain);
    EXPECT_GE(mirrored, plain);
    EXPECT_GE(mirrored, 32);
    const testkit::DecoderApi api = testkit::LinkedDecoder();
    testkit::InitDecoder();
    api.set(0x20400, VEXO_ON);
    const FramesCase c{.size = 29, .module = 5, .angle = 30, .mirror = true, .seed = 429};
    const dmframes::Outcome o = dmframes::Run(c, false);
    EXPECT_FALSE(o.read) << dmframes::Name(c);
    EXPECT_FALSE(o.wrong) << dmframes::Name(c);
}

// A 12 x 36 symbol printed mirrored, upright, filling a narrow image (80 x 194 pixels, 5 px
// a module, sharp): its L is read across the diagonal and its sides fit in the narrow frame.
TEST(DmFrames, MirroredRectangleFillingANarrowImageReads) {
    testkit::InitDecoder();
    const std::string text = dmframes::TextFor(28);
    const testkit::Symbol s = dmtest::DataMatrix(text, 28);
    ASSERT_TRUE(s.ok);
    testkit::RenderOptions o;
    o.width = 80;
    o.height = 194;
    o.moduleSize = 5;
    o.angleDeg = 90;
    o.mirror = true;
    o.quietZone = 2;
    o.dark = 0;
    o.light = 255;
    o.background = 255;
    const testkit::DecodeResult r = testkit::DecodeFrame(testkit::Render(s, o).frame, {});
    EXPECT_TRUE(testkit::ReadAs(r, text, 0x105, "]d1"));
}

// A 22 x 22 symbol in steep perspective, as two photographs show it (its corners where
// those images have them, blurred about as much): the fits of the outer timing sides may
// turn only a few degrees from their first guess, which lies parallel to the solid sides; a
// side that converges further is fitted on the timing modules inside it, a corner lands a
// module or more short and the sampled modules fail. Failed, the sides are fitted again,
// each fit turned about the last, and the symbol is sampled on the corners they settle on.
TEST(DmFrames, SteepPerspectiveRefitsTheTimingSides) {
    testkit::InitDecoder();
    const std::string text = "http://datamatrixcode.net";
    const testkit::Symbol s = dmtest::DataMatrix(text, 7);
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.rows, 22);
    struct Row {
        int width, height;
        testkit::Point tl, tr, br, bl;
        double blur;
    };
    const Row rows[] = {
        {259, 200, {31, 47}, {175, 57}, {247, 166}, {87, 165}, 1.5},
        {259, 200, {31, 47}, {175, 57}, {247, 166}, {87, 165}, 2.0},
        {433, 261, {120, 79.5}, {210, 57}, {274.5, 108}, {178.5, 139.5}, 0.75},
        {647, 389, {179.2, 118.72}, {313.6, 85.12}, {409.92, 161.28}, {266.56, 208.32}, 1.12},
        {867, 522, {240, 159}, {420, 114}, {549, 216}, {357, 279}, 3.0},
    };
    for (const Row &r : rows) {
        testkit::RenderOptions o;
        o.width = r.width;
        o.height = r.height;
        o.corners = std::array<testkit::Point, 4>{r.tl, r.tr, r.br, r.bl};
        o.blurSigma = r.blur;
        o.noiseSigma = 2;
        o.background = 220;
        const testkit::DecodeResult d = testkit::DecodeFrame(testkit::Render(s, o).frame, {});
        EXPECT_TRUE(testkit::ReadAs(d, text, 0x105, "]d1")) << r.width << " x " << r.height << ", blur " << r.blur;
    }
}

// The symbology identifier's modifier of libzint symbols read from frames: GS1 (FNC1 first)
// ]d2, an ECI ]d4, both ]d5; at two module sizes, turned, in both polarities.
TEST(DmFrames, ModifiersOfGs1AndEciSymbols) {
    testkit::InitDecoder();
    struct Row {
        const char *name;
        bool gs1;
        int eci;
        std::string text;
        const char *aim;
    };
    const std::string gs1Text = "0109501101530003" "10AB-123\x1D" "21456";
    const Row rows[] = {
        {"GS1", true, 0, gs1Text, "]d2"},
        {"ECI 26", false, 26, "\\000026caf\xC3\xA9", "]d4"},
        {"GS1 and ECI 26", true, 26, "\\000026" + gs1Text, "]d5"},
    };
    for (const Row &r : rows) {
        testkit::SymbolInput in;
        in.symbology = BARCODE_DATAMATRIX;
        in.inputMode = r.gs1 ? GS1_MODE : DATA_MODE;
        in.data = r.gs1 ? "[01]09501101530003[10]AB-123[21]456" : "caf\xC3\xA9";
        in.eci = r.eci;
        const testkit::Symbol s = testkit::Encode(in);
        ASSERT_TRUE(s.ok) << r.name << ": " << s.error;
        for (const FramesCase c : {FramesCase{.module = 4, .angle = 75, .noise = 3, .seed = 31},
                                   FramesCase{.module = 6, .angle = 210, .noise = 1, .invert = true, .seed = 32}}) {
            const dmframes::Outcome o = dmframes::RunSymbol(s, r.text, c, r.aim);
            EXPECT_TRUE(o.read) << r.name << ", " << dmframes::Name(c);
            EXPECT_FALSE(o.wrong) << r.name << ", " << dmframes::Name(c);
        }
    }
}

// Paper at the top of the grey scale, as on a scanned or generated image: a white of 255 is
// a pixel like any other (the edge probes mark their points outside the frame with 255).
// Frames of the sweep whose top band counts one module over (the perspective narrows that
// side, the cell does not follow by a pixel or so) while the right band counts the size: the
// snap takes the larger, odd count, ECC 000-140 fails on it, and the re-sampling at the other
// band's count reads the symbol. Before, the re-sampling went one module larger still. When
// the other band's count is odd too, the re-sampling stays one module larger: 26 x 26 at
// 4 px, 15 deg, whose bands count 27 and 25, is taken as 25 x 25 and read at 26 x 26.
TEST(DmFrames, AnOddCountThatFailsIsResampledAtTheOtherBandsCount) {
    testkit::InitDecoder();
    const struct {
        FramesCase c;
        int firstRows;  // the symbol's rows as first located
    } cases[] = {
        {{.size = 1, .module = 3, .angle = 90, .noise = 1, .seed = 103181}, 11},
        {{.size = 4, .module = 3, .angle = 15, .noise = 1, .invert = true, .seed = 403032}, 17},
        {{.size = 7, .module = 3, .angle = 0, .noise = 1, .invert = true, .seed = 703002}, 23},
        {{.size = 9, .module = 4, .angle = 15, .noise = 1, .seed = 904031}, 25},
    };
    for (const auto &k : cases) {
        const dmframes::Outcome o = dmframes::Run(k.c);
        ASSERT_TRUE(o.fits) << dmframes::Name(k.c);
        EXPECT_TRUE(o.read) << dmframes::Name(k.c);
        EXPECT_FALSE(o.wrong) << dmframes::Name(k.c);
        EXPECT_EQ(o.trace.wrongRows, k.firstRows) << dmframes::Name(k.c);
        EXPECT_EQ(o.trace.wrongClass, vexo::kDmLayoutSquare1) << dmframes::Name(k.c);
    }
}

// Each frame fits, reads, and reads right.
void ExpectEachReads(std::span<const FramesCase> cases) {
    for (const FramesCase &c : cases) {
        const dmframes::Outcome o = dmframes::Run(c);
        ASSERT_TRUE(o.fits) << dmframes::Name(c);
        EXPECT_TRUE(o.read) << dmframes::Name(c);
        EXPECT_FALSE(o.wrong) << dmframes::Name(c);
    }
}

// Small modules turned 45 degrees: the whole-pixel walk gives about two samples a module of
// 3 px (1.41 px a step), and the band count fails or the sampled modules do not correct;
// counted again, and sampled once more, at half-pixel steps through the bilinear sampler,
// these frames of the sweep read (none did before).
TEST(DmFrames, SmallModulesAt45DegreesReadAtHalfSteps) {
    testkit::InitDecoder();
    const FramesCase cases[] = {
        dmframes::SweepCase(3, 3, 45, 1, false), dmframes::SweepCase(4, 3, 45, 3, false),
        dmframes::SweepCase(5, 3, 225, 3, false), dmframes::SweepCase(6, 3, 315, 3, true),
        dmframes::SweepCase(8, 3, 45, 1, true), dmframes::SweepCase(9, 3, 135, 1, true),
    };
    ExpectEachReads(cases);
}

// Frames of the sweep at 4 px and 45 degrees whose corner regions sampled wrong (the data
// layer failed on the right counts; none read before): the mild keystone narrows the top,
// and the fits of the outer timing sides, turned at most a few degrees from their first
// guess, left the top-right nodes off (52 x 52: 5 and 10 px). With the sides fitted again,
// each fit turned about the last, and the nodes on them moved along their region
// boundaries, these read.
TEST(DmFrames, FailedSymbolsAreSampledOnTimingSidesFittedAgain) {
    testkit::InitDecoder();
    const FramesCase cases[] = {
        dmframes::SweepCase(15, 4, 45, 1, false),  dmframes::SweepCase(15, 4, 45, 1, true),
        dmframes::SweepCase(14, 4, 315, 1, false), dmframes::SweepCase(14, 4, 225, 1, true),
        dmframes::SweepCase(12, 4, 315, 3, true),  dmframes::SweepCase(10, 4, 315, 1, true),
    };
    ExpectEachReads(cases);
}

// Light-on-dark frames of the sweep at 4 px and 45 degrees whose L was never formed: a weak
// segment (noise beside the blurred edge) merged with the diagonal edge both passes saw and
// gave it its own contrast (7 against 190), and the pairing refused the other arm. The merged
// edge keeps the stronger contrast; these read (none did before).
TEST(DmFrames, AMergedDiagonalEdgeKeepsItsContrast) {
    testkit::InitDecoder();
    const FramesCase cases[] = {
        dmframes::SweepCase(7, 4, 225, 3, true),  dmframes::SweepCase(10, 4, 225, 3, true),
        dmframes::SweepCase(13, 4, 315, 3, true), dmframes::SweepCase(15, 4, 135, 3, true),
        dmframes::SweepCase(18, 4, 225, 3, true), dmframes::SweepCase(29, 4, 225, 3, true),
    };
    ExpectEachReads(cases);
}

// Light-on-dark frames of the sweep at 4 px and 45 degrees whose L was refused in the pairing:
// an arm at exactly 45 degrees had the arms' crossing placed before it (its offset read on
// the other axis), or the edge inside the solid bottom side, which the arm check refuses,
// took the first arm's partner slot from the bottom arm. These read (none did before).
TEST(DmFrames, TheLAt45DegreesIsPaired) {
    testkit::InitDecoder();
    const FramesCase cases[] = {
        dmframes::SweepCase(2, 4, 315, 3, true),  dmframes::SweepCase(9, 4, 135, 3, true),
        dmframes::SweepCase(12, 4, 315, 1, true), dmframes::SweepCase(17, 4, 315, 1, true),
        dmframes::SweepCase(19, 4, 315, 3, true), dmframes::SweepCase(29, 4, 315, 1, true),
    };
    ExpectEachReads(cases);
}

// Frames of the sweep at 3 px and 45 degrees whose L lost its second arm in the pairing: the
// scanned lines follow a timing side at 45 degrees as one straight edge, and the bottom arm's
// segment took the right timing side as its partner (the same turn, a longer segment or a
// smaller gap than the left arm's touching ends; 14 x 14, 135 deg: classes 20 and 19, both
// touching), so the candidate was the square's next corner and the left arm was never paired.
// The partner whose inner line is solid now takes the slot; these read (none did before).
TEST(DmFrames, TheSolidArmIsPairedBeforeATimingSide) {
    testkit::InitDecoder();
    const FramesCase cases[] = {
        dmframes::SweepCase(3, 3, 135, 1, false), dmframes::SweepCase(1, 3, 135, 3, false),
        dmframes::SweepCase(7, 3, 225, 1, true),  dmframes::SweepCase(16, 3, 225, 1, true),
        dmframes::SweepCase(10, 3, 45, 1, false), dmframes::SweepCase(28, 3, 315, 1, false),
    };
    ExpectEachReads(cases);
}

// Frames of the sweep that read once the L candidates reach the symbol's own L (none read
// before), each for one cause:
// - 12 x 12, 4 px, 225 deg: the first arm's segments end three modules short of the corner
//   (35 px of 48), where the scanned rows cross the tip of the L in a wedge the blur
//   closes; the arm is followed on along the image to the symbol's corner.
// - 104 x 104, 6 px, 30 deg: the small Ls at module corners near the image centre rank
//   before the symbol's L and take all six places; the L that holds them takes one.
// - 80 x 80, 8 px, 0 deg: the region is drawn along the symbol's bottom edge, so no column
//   line crossed that edge; the finder's lines run on beyond the region.
TEST(DmFrames, TheSymbolsOwnLIsFoundAndTried) {
    testkit::InitDecoder();
    const FramesCase cases[] = {
        dmframes::SweepCase(2, 4, 225, 1, false),
        dmframes::SweepCase(21, 6, 30, 1, false),
        dmframes::SweepCase(18, 8, 0, 1, false),
    };
    ExpectEachReads(cases);
}

// At 8 px a module the timing bands' lines, 0-2 px inside the measured timing sides, ran on
// the symbol's edge where a side was measured a pixel or two outwards (12 x 12, 8 px, 165
// deg: counts 21 and 10), and the size did not snap; they are counted again half a module
// inside.
TEST(DmFrames, LargeModulesAreCountedHalfAModuleInside) {
    testkit::InitDecoder();
    const FramesCase cases[] = {
        dmframes::SweepCase(1, 8, 15, 1, false),  dmframes::SweepCase(2, 8, 165, 1, false),
        dmframes::SweepCase(2, 8, 75, 1, true),   dmframes::SweepCase(2, 8, 285, 1, false),
        dmframes::SweepCase(3, 8, 105, 1, false), dmframes::SweepCase(3, 8, 255, 3, true),
    };
    ExpectEachReads(cases);
}

TEST(DmFrames, SaturatedWhiteReads) {
    testkit::InitDecoder();
    struct View {
        int angle;
        double blur;
    };
    for (const int size : {1, 10, 27}) {
        const std::string text = dmframes::TextFor(size);
        const testkit::Symbol s = dmtest::DataMatrix(text, size);
        ASSERT_TRUE(s.ok);
        for (const View v : {View{0, 0.0}, View{0, 0.8}, View{20, 0.8}}) {
            for (const bool invert : {false, true}) {
                testkit::RenderOptions o;
                o.moduleSize = 5;
                o.angleDeg = v.angle;
                o.quietZone = 2;
                o.dark = 0;
                o.light = 255;
                o.background = invert ? 0 : 255;
                o.blurSigma = v.blur;
                o.invert = invert;
                const testkit::DecodeResult r = testkit::DecodeFrame(testkit::Render(s, o).frame, {});
                EXPECT_TRUE(r.decoded && r.text == text && r.codeId == 0x105 && r.aim == "]d1")
                    << "size " << size << ", " << v.angle << " deg, blur " << v.blur << (invert ? ", light on dark" : "");
            }
        }
    }
}

// A 12 x 26 rectangle at 2 px a module through a mild camera (blur and noise), frames of the
// module-size sweep that Debian's zxing-cpp 1.4 or libdmtx read and this decoder did not:
// - dark on light, 0 and 30 degrees: the left arm's segments end a scanned line's step (4 px,
//   two modules) short of the corner, which locating's edge searches (3 px on that arm) do
//   not reach; a short arm's end now moves to the edge's end when it lies more than a sixth
//   of the arm beyond.
// - light on dark (read mode light on dark): no segment was tracked at all. Edges were
//   matched line to line by their brighter ends, the ground of dark modules; for light
//   modules the brighter end is the module, whose grey swings with its neighbours at 2 px,
//   so the solid arm's edge broke at every line. Light on dark compares the darker ends.
// - light on dark, 15 degrees, ink 0 on 255: both arms end about 1.7 modules short, the
//   timing sides are fitted inside the symbol and the bands count 10 x 22, no size; such a
//   candidate is located again with the wider reach once the frame has failed otherwise.
TEST(DmFrames, TwoPixelModulesOfARectangleThroughACamera) {
    testkit::InitDecoder();
    const std::string text = "DataMatrix sizes";
    const testkit::Symbol s = dmtest::DataMatrix(text, 27);
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.rows, 12);
    ASSERT_EQ(s.cols, 26);
    struct View {
        int angle, dark, light;
        bool invert;
        uint64_t seed;
    };
    const View views[] = {
        {0, 0, 255, false, 25040},  {30, 0, 255, false, 25042}, {30, 20, 235, false, 25042},
        {0, 0, 255, true, 25040},   {0, 20, 235, true, 25040},  {45, 0, 255, true, 25043},
        {45, 20, 235, true, 25043}, {15, 0, 255, true, 25041},
    };
    int modeWas = 0;
    ASSERT_EQ(ZPT_SE_VexoDec_Get(VEXO_ID_DATAMATRIX_READ_MODE, &modeWas), 1);
    for (const View &v : views) {
        testkit::RenderOptions o;
        o.width = 752;
        o.height = 480;
        o.moduleSize = 2;
        o.angleDeg = v.angle;
        o.invert = v.invert;
        o.dark = v.dark;
        o.light = v.light;
        o.background = v.light;
        o.blurSigma = 0.6;
        o.noiseSigma = 2;
        o.seed = v.seed;
        ZPT_SE_VexoDec_Set(VEXO_ID_DATAMATRIX_READ_MODE, v.invert ? VEXO_READ_LIGHT_ON_DARK : VEXO_READ_DARK_ON_LIGHT);
        const testkit::DecodeResult r = testkit::DecodeFrame(testkit::Render(s, o).frame, {});
        EXPECT_TRUE(r.decoded && r.text == text && r.codeId == 0x105 && r.aim == "]d1")
            << v.angle << " deg, ink " << v.dark << " on " << v.light << (v.invert ? ", light on dark" : "");
    }
    ZPT_SE_VexoDec_Set(VEXO_ID_DATAMATRIX_READ_MODE, modeWas);
}

// The other decoders on the sweep's frames (frames_peers.cpp: Debian's zxing-cpp 1.4 with its
// defaults, which does not try light-on-dark symbols, and libdmtx 0.7.7 as dmtxread runs it,
// given at most 2 s a frame from 80 x 80 up), per module size and angle class (0: on the
// axes; 1: 45, 135, 225 and 315 degrees; 2: the other angles): frames, zxing-cpp's reads,
// libdmtx's reads. Written by dm_frames_peers (frames_peers.cpp) with --table.
struct PeerCell {
    int module, angleClass, frames, zxing, dmtx;
};
constexpr PeerCell kFramesPeers[] = {
    {3, 0, 480, 240, 321},
    {3, 1, 480, 170, 298},
    {3, 2, 1920, 814, 1306},
    {4, 0, 480, 240, 405},
    {4, 1, 480, 192, 372},
    {4, 2, 1920, 848, 1492},
    {5, 0, 448, 224, 408},
    {5, 1, 448, 176, 376},
    {5, 2, 1792, 788, 1510},
    {6, 0, 432, 216, 394},
    {6, 1, 432, 168, 400},
    {6, 2, 1728, 752, 1542},
    {7, 0, 400, 200, 392},
    {7, 1, 400, 152, 400},
    {7, 2, 1600, 688, 1527},
    {8, 0, 384, 192, 381},
    {8, 1, 384, 144, 384},
    {8, 2, 1536, 656, 1516},
};
static_assert(std::size(kFramesPeers) == 18);

int AngleClass(int angle) { return angle % 90 == 0 ? 0 : (angle % 90 == 45 ? 1 : 2); }

// The pass mark of a cell: at 3 px what the better of the two decoders reads; from 4 px at
// least 9 frames in 10, the goal set for this sweep (libdmtx reads 78-91 % at 4-5 px and
// 89-100 % at 6-8 px; zxing-cpp 1.4 half or less, the dark-on-light frames).
int PassMark(const PeerCell &p) {
    if (p.module == 3) return p.zxing > p.dmtx ? p.zxing : p.dmtx;
    return (9 * p.frames + 9) / 10;
}

// The full sweep of one module size: every symbol size, 0-345 degrees, noise 1 and 3, both
// polarities, in the 752 x 480 frame or, when the symbol does not fit it at every angle, in
// 1280 x 960. No wrong read anywhere, and per angle class at least the pass mark. One record
// per frame ("frame: ...") for the tables; a miss named in kFramesMisses (the misses before
// the half-step mends, kept as documentation) that reads is reported ("named miss reads").
class DmFramesSlow : public ::testing::TestWithParam<int> {};

TEST_P(DmFramesSlow, FullSweep) {
    EXPECT_LE(FramesNamedMisses(), kFramesMissCeiling) << "the named misses grew";
    const int module = GetParam();
    testkit::InitDecoder();
    int read[3] = {}, fitted[3] = {};
    std::map<std::string, int> classes;
    for (int size = 1; size <= dmframes::kAllSizes; ++size) {
        for (int angle = 0; angle < 360; angle += 15) {
            for (int noise : {1, 3}) {
                for (bool invert : {false, true}) {
                    const FramesCase c = dmframes::SweepCase(size, module, angle, noise, invert);
                    const dmframes::Outcome o = dmframes::Run(c);
                    if (!o.fits) continue;
                    const int k = AngleClass(angle);
                    read[k] += o.read;
                    fitted[k] += 1;
                    EXPECT_FALSE(o.wrong) << "wrong read: " << dmframes::Name(c);
                    const std::string kind = o.read ? "read" : MissClass(o);
                    if (!o.read) ++classes[kind];
                    if (o.read && SweepNamedMiss(c)) std::printf("named miss reads: %s\n", dmframes::Name(c).c_str());
                    std::printf("frame: %d %dx%d %d %d %d %d %d %d %s\n", size, o.rows, o.cols, module, angle, noise,
                                invert, o.large, o.read, kind.c_str());
                }
            }
        }
    }
    for (const auto &[kind, n] : classes) std::printf("%d px misses: %s %d\n", module, kind.c_str(), n);
    for (const PeerCell &p : kFramesPeers) {
        if (p.module != module) continue;
        const int k = p.angleClass;
        std::printf("%d px, angle class %d: %d of %d (mark %d; zxing-cpp %d, libdmtx %d)\n", module, k, read[k],
                    fitted[k], PassMark(p), p.zxing, p.dmtx);
        EXPECT_EQ(fitted[k], p.frames) << "the peers' table is of other frames";
        EXPECT_GE(read[k], PassMark(p)) << module << " px, angle class " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, DmFramesSlow, ::testing::Range(3, 9));

}  // namespace
