// Model 2 codewords: version tables checked by their invariants, the function-module map,
// masks, the codeword walk, and block correction on hand-made interleaved codewords
// (error-correction sweeps up to and beyond the correctable count).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/state.h"
#include "qr/qr_codewords.h"
#include "qr/qr_matrix.h"
#include "qr/qr_segments.h"
#include "qr/qr_tables.h"
#include "qr_test_util.h"

namespace {

using namespace vexo;
using qr_test::BitWriter;

using QrTables = qr_test::QrTest;
using QrCodewords = qr_test::QrTest;

// Remainder bits after the last codeword, per version (ISO/IEC 18004 codeword capacities).
int RemainderBits(int version) {
    // Modules left over when the data area is cut into whole codewords. Version 2 has 359 data
    // modules and 44 codewords, so 359 - 8 x 44 = 7 remain; version 1 has 208 = 8 x 26 and none
    // remain.
    if (version == 1) return 0;
    if (version <= 6) return 7;
    if (version <= 13) return 0;
    if (version <= 20) return 3;
    if (version <= 27) return 4;
    if (version <= 34) return 3;
    return 0;
}

// Counts the modules a freshly built map leaves for data. The 0xAA fill makes the builder write
// its zeros itself: a map that was only marked, not cleared, would give too few data modules.
// EXPECT is used because gtest's ASSERT macros return without a value, which a function returning
// int cannot do.
int DataModules(int version) {
    const int n = QR_DimensionOfVersion(version);
    std::vector<uint8_t> map(static_cast<size_t>(n * n), 0xAA);
    EXPECT_EQ(QR_BuildFunctionMap(map.data(), n), 1);
    int data = 0;
    for (uint8_t v : map) {
        EXPECT_TRUE(v == 0 || v == kQrFunctionModule);
        data += v == 0 ? 1 : 0;
    }
    return data;
}

// Table indices are version - 1 and level 0 to 3. Each row describes up to two groups of blocks,
// and both groups together must use up exactly the version's codewords: version 5 at level 2 has 2
// x 33 + 2 x 34 = 134.
TEST_F(QrTables, BlockRowsAddUpToTheVersionTotals) {
    for (int vi = 0; vi < 40; ++vi) {
        for (int level = 0; level < 4; ++level) {
            QR_BLOCK_ROW r{};
            ASSERT_EQ(QR_GetBlockRow(vi, level, &r), 1);
            EXPECT_EQ(r.count1 * r.codewords1 + r.count2 * r.codewords2, QR_GetTotalCodewords(vi)) << vi << " " << level;
            EXPECT_GT(r.count1, 0);
            // At least one check codeword per block.
            EXPECT_GT(r.codewords1 - r.data1, 0);
            if (r.count2 == 0) {
                EXPECT_EQ(r.codewords2 + r.data2, 0) << vi << " " << level;
            } else {
                // Both the total and the data part grow by one, so the check count is the same in
                // both groups, as in 33 - 15 = 34 - 16 = 18. Interleave and StreamIndex rely on
                // this.
                EXPECT_EQ(r.codewords2, r.codewords1 + 1) << vi << " " << level;
                EXPECT_EQ(r.data2, r.data1 + 1) << vi << " " << level;
            }
            // Fewer data codewords at each stronger level.
            if (level > 0) {
                QR_BLOCK_ROW weaker{};
                QR_GetBlockRow(vi, level - 1, &weaker);
                EXPECT_LT(r.count1 * r.data1 + r.count2 * r.data2, weaker.count1 * weaker.data1 + weaker.count2 * weaker.data2);
            }
        }
    }
    struct Example {
        int version, level;
        QR_BLOCK_ROW row;
    };
    // The row fields are count1, codewords1, data1, count2, codewords2, data2. The last example
    // adds up to 20 x 45 + 61 x 46 = 3706, the total expected for index 39 below.
    const Example examples[] = {
        {1, 0, {1, 26, 19, 0, 0, 0}}, {1, 1, {1, 26, 16, 0, 0, 0}},   {1, 2, {1, 26, 13, 0, 0, 0}},
        {1, 3, {1, 26, 9, 0, 0, 0}},  {5, 2, {2, 33, 15, 2, 34, 16}}, {40, 3, {20, 45, 15, 61, 46, 16}},
    };
    for (const Example &e : examples) {
        QR_BLOCK_ROW r{};
        QR_GetBlockRow(e.version - 1, e.level, &r);
        EXPECT_EQ(std::vector<int>({r.count1, r.codewords1, r.data1, r.count2, r.codewords2, r.data2}),
                  std::vector<int>({e.row.count1, e.row.codewords1, e.row.data1, e.row.count2, e.row.codewords2, e.row.data2}))
            << e.version << " " << e.level;
    }
    // The sevens make a write by a refused call visible: the row must come back as it went in.
    QR_BLOCK_ROW untouched{7, 7, 7, 7, 7, 7};
    EXPECT_EQ(QR_GetBlockRow(40, 0, &untouched), 0);
    EXPECT_EQ(QR_GetBlockRow(0, 4, &untouched), 0);
    EXPECT_EQ(QR_GetBlockRow(-1, 0, &untouched), 0);
    EXPECT_EQ(untouched.count1, 7);
    EXPECT_EQ(QR_GetTotalCodewords(0), 26);
    EXPECT_EQ(QR_GetTotalCodewords(1), 44);
    EXPECT_EQ(QR_GetTotalCodewords(39), 3706);
    // Index 40 would be version 41; the total has no separate status, so 0 stands for a version
    // out of range.
    EXPECT_EQ(QR_GetTotalCodewords(40), 0);
}

// Ties two independent sources together: the drawn function map and the codeword table. A function
// pattern that is misplaced so that it covers more or fewer free modules breaks the equation for
// its version. For version 7 it is 1568 = 8 x 196 + 0.
TEST_F(QrTables, DataModulesMatchCodewordTotals) {
    EXPECT_EQ(DataModules(1), 208);
    EXPECT_EQ(DataModules(2), 359);
    EXPECT_EQ(DataModules(7), 1568);
    for (int version = 1; version <= 40; ++version) {
        EXPECT_EQ(DataModules(version), 8 * QR_GetTotalCodewords(version - 1) + RemainderBits(version)) << version;
    }
}

TEST_F(QrTables, AlignmentCoordinates) {
    const auto coords = [](int version) {
        // The row pointer carries no length, so the count has to come from QR_GetAlignmentCount.
        // Version 1 must have count 0 to give the empty list.
        const uint8_t *c = QR_GetAlignmentCoords(version - 1);
        return std::vector<int>(c, c + QR_GetAlignmentCount(version - 1));
    };
    EXPECT_EQ(coords(1), std::vector<int>{});
    EXPECT_EQ(coords(2), std::vector<int>({6, 18}));
    EXPECT_EQ(coords(7), std::vector<int>({6, 22, 38}));
    EXPECT_EQ(coords(40), std::vector<int>({6, 30, 58, 86, 114, 142, 170}));
    for (int version = 2; version <= 40; ++version) {
        const std::vector<int> c = coords(version);
        // The count grows with every seventh version, version / 7 + 2 in integer arithmetic:
        // version 6 gives 2, version 7 gives 3, version 40 gives 7.
        const size_t expectedCount = version <= 6 ? 2 : version <= 13 ? 3 : version <= 20 ? 4 : version <= 27 ? 5 : version <= 34 ? 6 : 7;
        ASSERT_EQ(c.size(), expectedCount) << version;
        EXPECT_EQ(c.front(), 6);
        // The last centre lies seven modules inside the far edge: version 7 is 45 wide, so 45 - 7
        // = 38.
        EXPECT_EQ(c.back(), QR_DimensionOfVersion(version) - 7) << version;
        // Even positions, equal steps after the first.
        for (size_t i = 0; i < c.size(); ++i) EXPECT_EQ(c[i] % 2, 0) << version;
        // The gap between the first two coordinates is left out because it may differ from the
        // others. With three coordinates the only gap is compared with itself, so the check has
        // effect from version 14 on, where there are four.
        for (size_t i = 2; i < c.size(); ++i) EXPECT_EQ(c[i] - c[i - 1], c.back() - c[c.size() - 2]) << version;
        const uint8_t *raw = QR_GetAlignmentCoords(version - 1);
        // Rows hold seven entries whatever the count, and the unused ones must be zero.
        for (size_t i = c.size(); i < 7; ++i) EXPECT_EQ(raw[i], 0) << version;
    }
    EXPECT_EQ(QR_GetAlignmentCoords(40), nullptr);
    EXPECT_EQ(QR_GetAlignmentCount(-1), 0);
}

// Checks single modules on both sides of each pattern's border, in a version 7 map with n = 45.
// Version 7 is the smallest version that carries version blocks, and it also has alignment
// patterns on the timing lines.
TEST_F(QrCodewords, FunctionMapShapes) {
    const int n = QR_DimensionOfVersion(7);
    std::vector<uint8_t> map(static_cast<size_t>(n * n), 0);
    ASSERT_EQ(QR_BuildFunctionMap(map.data(), n), 1);
    // Row first, then column; QR_MaskBit and QR_ReadMaskedModule take the column first.
    const auto at = [&](int r, int c) { return map[static_cast<size_t>(r * n + c)]; };
    EXPECT_EQ(at(0, 0), kQrFunctionModule);
    EXPECT_EQ(at(7, 7), kQrFunctionModule);     // separator
    EXPECT_EQ(at(8, 8), kQrFunctionModule);     // format
    EXPECT_EQ(at(9, 9), 0);
    EXPECT_EQ(at(n - 8, 8), kQrFunctionModule); // dark module
    // One row above the dark module, in the same column, data begins again.
    EXPECT_EQ(at(n - 9, 8), 0);
    EXPECT_EQ(at(0, n - 11), kQrFunctionModule); // version block
    // The version block is three columns wide, n - 11 to n - 9, so column n - 12 is the first one
    // free beside it.
    EXPECT_EQ(at(0, n - 12), 0);
    EXPECT_EQ(at(6, 20), kQrFunctionModule);    // timing
    EXPECT_EQ(at(22, 22), kQrFunctionModule);   // alignment centre
    EXPECT_EQ(at(20, 20), kQrFunctionModule);
    // The pattern centred at (22, 22) covers rows and columns 20 to 24; row 19 is just outside.
    EXPECT_EQ(at(19, 20), 0);
    EXPECT_EQ(at(6, 22), kQrFunctionModule);    // alignment on the timing row
    EXPECT_EQ(at(4, 22), kQrFunctionModule);
    // The map is symmetric under transposition.
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) ASSERT_EQ(at(r, c), at(c, r)) << r << " " << c;
    }
    // Sizes must be 4 x version + 17: 22 lies between versions 1 and 2, and 181 would be version
    // 41.
    EXPECT_EQ(QR_BuildFunctionMap(map.data(), 22), 0);
    EXPECT_EQ(QR_BuildFunctionMap(map.data(), 181), 0);
    EXPECT_EQ(QR_BuildFunctionMap(nullptr, 21), 0);
    // Version 1: nothing to mark.
    std::vector<uint8_t> small(21 * 21, 0);
    QR_MarkAlignmentPatterns(small.data(), 21);
    for (uint8_t v : small) ASSERT_EQ(v, 0);
    // The marking steps are also called on their own, on a blank map, so that no other pattern can
    // hide a timing line drawn in the wrong row or column.
    QR_MarkTimingLines(small.data(), 21);
    EXPECT_EQ(small[6 * 21 + 13], kQrFunctionModule);
    EXPECT_EQ(small[13 * 21 + 6], kQrFunctionModule);
    EXPECT_EQ(small[5 * 21 + 13], 0);
}

// The one-walk reading of all eight masks against masking and reading each in turn, on
// matrices of 0 and 1 and on matrices with other non-zero values, over small and large
// versions.
TEST_F(QrCodewords, AllMasksInOneWalkReadAsEachMaskApplied) {
    // The fixed seed gives the same matrices on each run, so a failure can be repeated.
    std::mt19937 rng(31);
    for (const int version : {1, 2, 7, 14, 40}) {
        const int n = 17 + 4 * version;
        const int total = QR_GetTotalCodewords(version - 1);
        std::vector<uint8_t> map(static_cast<size_t>(n * n));
        ASSERT_EQ(QR_BuildFunctionMap(map.data(), n), 1);
        for (const bool bytes : {false, true}) {
            std::vector<uint8_t> m(static_cast<size_t>(n * n));
            // In the second pass about a quarter of the modules get any byte value. Both ways of
            // reading then have to agree on how values other than 0 and 1 count.
            for (auto &v : m) v = static_cast<uint8_t>(bytes && rng() % 4 == 0 ? rng() % 256 : rng() & 1);
            // The stride is three bytes longer than the codewords of one mask, which leaves a gap
            // after each mask's result. The 0xA5 filler in the gaps shows whether the walk writes
            // past its share.
            const int stride = total + 3;
            std::vector<uint8_t> all(static_cast<size_t>(8 * stride), 0xA5);
            ASSERT_EQ(QR_ReadCodewordsAllMasks(all.data(), stride, m.data(), map.data(), n, total), total);
            for (int mask = 0; mask < 8; ++mask) {
                std::vector<uint8_t> masked = m;
                QR_ApplyDataMask(masked.data(), map.data(), n, mask);
                std::vector<uint8_t> one(static_cast<size_t>(total));
                ASSERT_EQ(QR_ReadCodewords(one.data(), masked.data(), map.data(), n, total), total);
                // The result for a mask starts at mask x stride, not at mask x total.
                const std::vector<uint8_t> got(all.begin() + mask * stride, all.begin() + mask * stride + total);
                ASSERT_EQ(got, one) << "version " << version << " mask " << mask << " bytes " << bytes;
                for (int k = total; k < stride; ++k) ASSERT_EQ(all[static_cast<size_t>(mask * stride + k)], 0xA5);
            }
        }
        // Fewer codewords asked: only those are written.
        std::vector<uint8_t> few(static_cast<size_t>(8 * 10), 0);
        // The map also serves as the matrix here, since only the return values matter. The buffer
        // has exactly 8 x 10 bytes, so writing more than the codewords asked for would overrun it.
        EXPECT_EQ(QR_ReadCodewordsAllMasks(few.data(), 10, map.data(), map.data(), n, 10), 10);
        // A stride shorter than the codeword count would make neighbouring masks overwrite each
        // other, so the call is refused with 0.
        EXPECT_EQ(QR_ReadCodewordsAllMasks(few.data(), 9, map.data(), map.data(), n, 10), 0);
    }
}

TEST_F(QrCodewords, MasksTouchDataModulesOnlyAndUndoThemselves) {
    const int n = 25;
    std::vector<uint8_t> map(static_cast<size_t>(n * n)), m(static_cast<size_t>(n * n));
    QR_BuildFunctionMap(map.data(), n);
    std::mt19937 rng(12);
    for (auto &v : m) v = static_cast<uint8_t>(rng() & 1);
    const std::vector<uint8_t> original = m;
    for (int mask = 0; mask < 8; ++mask) {
        // Success is 0 here, unlike the map builder, which returns 1.
        ASSERT_EQ(QR_ApplyDataMask(m.data(), map.data(), n, mask), 0);
        int changed = 0;
        for (int r = 0; r < n; ++r) {
            for (int c = 0; c < n; ++c) {
                const size_t i = static_cast<size_t>(r * n + c);
                const int flip = m[i] ^ original[i];
                // A function module must never flip, and a data module flips exactly where the
                // pattern has a 1.
                ASSERT_EQ(flip, map[i] != 0 ? 0 : QR_MaskBit(mask, c, r)) << mask << " " << r << " " << c;
                // QR_ReadMaskedModule gets no function map, so it applies the pattern to every
                // module, function modules included. Callers have to keep to data modules
                // themselves.
                EXPECT_EQ(QR_ReadMaskedModule(original.data(), c, r, n, mask), original[i] ^ QR_MaskBit(mask, c, r));
                changed += flip;
            }
        }
        // Without this, a mask that changes nothing would still pass the undo check below.
        EXPECT_GT(changed, 0) << mask;
        // Masking is an XOR, so applying it twice restores the matrix. The next mask in the loop
        // depends on starting from the original.
        QR_ApplyDataMask(m.data(), map.data(), n, mask);
        ASSERT_EQ(m, original) << mask;
    }
    // The ISO patterns at a few modules (row i, column j).
    EXPECT_EQ(QR_MaskBit(0, 1, 1), 1);
    EXPECT_EQ(QR_MaskBit(0, 1, 0), 0);
    // Column 5, row 2: this mask looks at the row only, and 2 is even, so the bit is 1. With the
    // arguments swapped the row would be 5 and the bit 0, so the line also pins the argument
    // order.
    EXPECT_EQ(QR_MaskBit(1, 5, 2), 1);
    EXPECT_EQ(QR_MaskBit(2, 3, 1), 1);
    EXPECT_EQ(QR_MaskBit(2, 4, 0), 0);
    EXPECT_EQ(QR_MaskBit(3, 2, 1), 1);
    EXPECT_EQ(QR_MaskBit(4, 3, 2), 1);   // 2/2 + 3/3 = 2
    EXPECT_EQ(QR_MaskBit(4, 3, 0), 0);   // 0 + 1
    EXPECT_EQ(QR_MaskBit(5, 5, 7), 0);   // 35: 1 + 2
    EXPECT_EQ(QR_MaskBit(5, 6, 1), 1);   // 6: 0 + 0
    EXPECT_EQ(QR_MaskBit(6, 1, 1), 1);   // 1: (1 + 1) % 2 = 0
    EXPECT_EQ(QR_MaskBit(7, 1, 2), 0);   // (2 + 1) % 2 = 1
    // An unknown mask gives 0, which cannot be told from an ordinary clear bit; the two calls
    // below report it with -1 instead.
    EXPECT_EQ(QR_MaskBit(8, 0, 0), 0);
    EXPECT_EQ(QR_MaskBit(-1, 0, 0), 0);
    EXPECT_EQ(QR_ApplyDataMask(m.data(), map.data(), n, 8), -1);
    EXPECT_EQ(QR_ReadMaskedModule(m.data(), 0, 0, n, 8), -1);
    EXPECT_EQ(QR_ReadMaskedModule(nullptr, 0, 0, n, 0), -1);
    // The refused call must not have touched the matrix.
    EXPECT_EQ(m, original);
}

TEST_F(QrCodewords, WalkReadsEveryDataModuleOnceInOrder) {
    for (int version = 1; version <= 40; ++version) {
        const int n = QR_DimensionOfVersion(version);
        // With every module dark, each complete codeword must read 0xFF, whichever path the walk
        // takes.
        std::vector<uint8_t> map(static_cast<size_t>(n * n)), m(static_cast<size_t>(n * n), 1);
        QR_BuildFunctionMap(map.data(), n);
        std::vector<uint8_t> cw(4000, 0);
        const int total = QR_GetTotalCodewords(version - 1);
        // The limit of 4000 is above the largest total, 3706, so the walk must stop by itself and
        // drop the remainder bits.
        ASSERT_EQ(QR_ReadCodewords(cw.data(), m.data(), map.data(), n, 4000), total) << version;
        for (int i = 0; i < total; ++i) ASSERT_EQ(cw[static_cast<size_t>(i)], 0xFF) << version;
        EXPECT_EQ(QR_ReadCodewords(cw.data(), m.data(), map.data(), n, 3), 3);
        EXPECT_EQ(cw[3], 0xFF);
    }
    // The first codeword of version 1: up the rightmost two-column strip, right column first.
    const int n = 21;
    std::vector<uint8_t> map(static_cast<size_t>(n * n));
    QR_BuildFunctionMap(map.data(), n);
    // Cells as row, column, in the order of the bits from the most significant down.
    const int cells[8][2] = {{20, 20}, {20, 19}, {19, 20}, {19, 19}, {18, 20}, {18, 19}, {17, 20}, {17, 19}};
    for (int b = 0; b < 8; ++b) {
        std::vector<uint8_t> m(static_cast<size_t>(n * n), 0);
        m[static_cast<size_t>(cells[b][0] * n + cells[b][1])] = 1;
        uint8_t cw[2] = {0, 0};
        QR_ReadCodewords(cw, m.data(), map.data(), n, 2);
        // One dark module at a time shows where each bit comes from: b = 2 is row 19, column 20,
        // and gives 0x20.
        EXPECT_EQ(cw[0], 0x80 >> b) << b;
        EXPECT_EQ(cw[1], 0);
    }
    // Up the first strip rows 20..9 give three codewords; the strip of columns 18-17 then
    // runs down from row 9.
    std::vector<uint8_t> m(static_cast<size_t>(n * n), 0);
    // The first strip holds 12 rows x 2 columns = 24 modules, codewords 0 to 2. This module is
    // therefore the top bit of codeword 3, hence 0x80 there.
    m[static_cast<size_t>(9 * n + 18)] = 1;
    uint8_t cw[26] = {};
    QR_ReadCodewords(cw, m.data(), map.data(), n, 26);
    EXPECT_EQ(cw[2], 0);
    EXPECT_EQ(cw[3], 0x80);
    EXPECT_EQ(QR_ReadCodewords(cw, m.data(), map.data(), n, 0), 0);
    EXPECT_EQ(QR_ReadCodewords(cw, m.data(), nullptr, n, 3), 0);
}

// Data codewords of a byte segment, padded with pad codewords to `count`.
std::vector<uint8_t> ByteStream(const std::string &text, int vi, int count) {
    // Byte mode indicator 4, then a character count of 8 bits up to version 9 and 16 bits above,
    // the bytes and a four-bit terminator. This always ends on a byte boundary, with n + 2 or n +
    // 3 bytes for n characters. The text must fit in `count`, because Bytes only pads and does not
    // cut.
    BitWriter w;
    w.Put(4, 4).Put(static_cast<uint32_t>(text.size()), vi < 9 ? 8 : 16);
    for (unsigned char c : text) w.Put(c, 8);
    w.Put(0, 4);
    return w.Bytes(static_cast<size_t>(count), true);
}

// Splits data codewords into the version's blocks, adds the check codewords and interleaves
// the whole: what a symbol holds.
std::vector<uint8_t> Interleave(const std::vector<uint8_t> &data, int vi, int level, std::vector<std::vector<uint8_t>> *blocksOut = nullptr) {
    QR_BLOCK_ROW r{};
    QR_GetBlockRow(vi, level, &r);
    // One check count serves all blocks, since both groups have the same number. The data must
    // hold at least the sum of the blocks' data codewords, as it is cut up below without a length
    // check.
    const int check = r.codewords1 - r.data1;
    std::vector<std::vector<uint8_t>> dataBlocks, checkBlocks;
    size_t at = 0;
    for (int j = 0; j < r.count1 + r.count2; ++j) {
        const int k = j < r.count1 ? r.data1 : r.data2;
        dataBlocks.emplace_back(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at) + k);
        at += static_cast<size_t>(k);
        checkBlocks.push_back(qr_test::RsCheck(dataBlocks.back(), check));
    }
    std::vector<uint8_t> out;
    // Takes codeword t of each block in turn. Short blocks drop out at the end, so the last data
    // codewords come from the longer ones only. For version 5 at level 2: 15 x 4 + 2 = 62 data
    // codewords, then 18 x 4 = 72 check codewords, 134 in all.
    for (int t = 0; t <= r.data2 || t <= r.data1; ++t) {
        for (const auto &b : dataBlocks) {
            if (t < static_cast<int>(b.size())) out.push_back(b[static_cast<size_t>(t)]);
        }
    }
    for (int t = 0; t < check; ++t) {
        for (const auto &b : checkBlocks) out.push_back(b[static_cast<size_t>(t)]);
    }
    if (blocksOut != nullptr) *blocksOut = dataBlocks;
    return out;
}

// Position in the interleaved stream of codeword `t` (data first, then check) of block j.
int StreamIndex(const QR_BLOCK_ROW &r, int j, int t) {
    // Must mirror the order that Interleave writes. In version 5 at level 2, codeword 15 of block
    // 3 is its extra data codeword, at 15 x 4 + (3 - 2) = 61. Codeword 15 of block 1 is already
    // its first check codeword, at 62 + 0 + 1 = 63.
    const int blocks = r.count1 + r.count2;
    const int dataTotal = r.count1 * r.data1 + r.count2 * r.data2;
    const int k = j < r.count1 ? r.data1 : r.data2;
    if (t < r.data1) return t * blocks + j;
    if (t < k) return r.data1 * blocks + (j - r.count1);
    return dataTotal + (t - k) * blocks + j;
}

TEST_F(QrCodewords, BlocksCorrectUpToHalfTheirCheckCodewords) {
    struct Case {
        int version, level;
    };
    const Case cases[] = {{1, 0}, {1, 3}, {5, 2}, {7, 3}, {10, 1}, {22, 3}, {40, 0}, {40, 3}};
    std::vector<uint8_t> out(kQrTextCapacity);
    for (const Case &c : cases) {
        const int vi = c.version - 1;
        QR_BLOCK_ROW r{};
        QR_GetBlockRow(vi, c.level, &r);
        const int dataTotal = r.count1 * r.data1 + r.count2 * r.data2;
        const int check = r.codewords1 - r.data1;
        // The seed is printed on failure. The generator's numbers are fixed by the standard, but
        // std::shuffle may use them differently from one standard library to another.
        const uint32_t seed = static_cast<uint32_t>(c.version * 4 + c.level);
        std::mt19937 rng(seed);
        std::string text;
        // Half the data capacity leaves room for the segment header and the padding even in the
        // smallest case: version 1 at level 3 has 9 data codewords, and 4 letters need 6.
        for (int i = 0; i < dataTotal / 2; ++i) text.push_back(static_cast<char>('a' + rng() % 26));
        const std::vector<uint8_t> clean = Interleave(ByteStream(text, vi, dataTotal), vi, c.level);
        ASSERT_EQ(static_cast<int>(clean.size()), QR_GetTotalCodewords(vi));

        // floor(check / 2) errors in every block: corrected.
        std::vector<uint8_t> damaged = clean;
        const int blocks = r.count1 + r.count2;
        for (int j = 0; j < blocks; ++j) {
            const int size = j < r.count1 ? r.codewords1 : r.codewords2;
            std::vector<int> positions(static_cast<size_t>(size));
            for (int t = 0; t < size; ++t) positions[static_cast<size_t>(t)] = t;
            // Taking the first entries of a shuffled list gives distinct positions, so each block
            // gets exactly check / 2 wrong codewords.
            std::shuffle(positions.begin(), positions.end(), rng);
            for (int e = 0; e < check / 2; ++e) {
                // The XOR value is 1 to 255, never 0, so every chosen codeword really changes.
                damaged[static_cast<size_t>(StreamIndex(r, j, positions[static_cast<size_t>(e)]))] ^= static_cast<uint8_t>(1 + rng() % 255);
            }
        }
        ASSERT_EQ(QR_CorrectBlocks(vi, c.level, damaged.data(), out.data(), kQrTextCapacity, 1), 0) << "seed " << seed;
        ASSERT_EQ(QR_CorrectBlocks(vi, c.level, damaged.data(), out.data(), kQrTextCapacity, 0), 0) << "seed " << seed;
        EXPECT_EQ(qr_test::Text(out.data(), g_qrData.length), text) << "seed " << seed;

        // One more error in the last block: that block fails, the trial (first block) still passes.
        const int last = blocks - 1;
        std::vector<uint8_t> tooMany = damaged;
        // Looks for a codeword that is still intact, since changing a damaged one again would not
        // raise the error count.
        for (int t = 0; t < r.codewords1; ++t) {
            const size_t i = static_cast<size_t>(StreamIndex(r, last, t));
            if (tooMany[i] != clean[i]) continue;
            tooMany[i] ^= 0x5A;
            break;
        }
        // Resets the word so that the value read after a failure comes from the calls below.
        QR_SetErrorWord(kQrErrInitial);
        // With a single block the last block is also the first, so the trial is not expected to
        // pass.
        if (blocks > 1) {
            EXPECT_EQ(QR_CorrectBlocks(vi, c.level, tooMany.data(), out.data(), kQrTextCapacity, 1), 0);
        }
        // A wrongly corrected block may also end in refused segments, which give -1; that result
        // is accepted as well.
        const int rc = QR_CorrectBlocks(vi, c.level, tooMany.data(), out.data(), kQrTextCapacity, 0);
        // Beyond the limit a block may be taken for another codeword; then its data differ,
        // so a success never gives the original text back.
        if (rc == -2) {
            EXPECT_EQ(QR_GetErrorWord(), kQrErrBlock) << "seed " << seed;
        } else if (rc == 0) {
            EXPECT_NE(qr_test::Text(out.data(), g_qrData.length), text) << "seed " << seed;
        }
    }
}

TEST_F(QrCodewords, TrialLooksAtTheFirstBlockOnly) {
    const int vi = 4, level = 2;  // version 5-Q: 2 x (33,15) + 2 x (34,16)
    QR_BLOCK_ROW r{};
    QR_GetBlockRow(vi, level, &r);
    // 2 x 15 + 2 x 16 = 62 data codewords.
    const int dataTotal = r.count1 * r.data1 + r.count2 * r.data2;
    std::vector<uint8_t> stream = Interleave(ByteStream("trial", vi, dataTotal), vi, level);
    std::vector<uint8_t> out(kQrTextCapacity);
    // Ruin block 1 completely: the trial passes, the full decode fails with error word 10.
    for (int t = 0; t < r.codewords1; ++t) stream[static_cast<size_t>(StreamIndex(r, 1, t))] ^= 0xFF;
    // Block 0 is intact, and the last argument 1 stops the check there.
    EXPECT_EQ(QR_CorrectBlocks(vi, level, stream.data(), out.data(), kQrTextCapacity, 1), 0);
    EXPECT_EQ(QR_CorrectBlocks(vi, level, stream.data(), out.data(), kQrTextCapacity, 0), -2);
    EXPECT_EQ(QR_GetErrorWord(), kQrErrBlock);
    // Ruin block 0 as well: the trial fails.
    for (int t = 0; t < r.codewords1; ++t) stream[static_cast<size_t>(StreamIndex(r, 0, t))] ^= 0xFF;
    // A failed trial returns -1, while a failed block in the full decode returns -2.
    EXPECT_EQ(QR_CorrectBlocks(vi, level, stream.data(), out.data(), kQrTextCapacity, 1), -1);
}

// Failed trials are kept for the image by their bytes and check count: whatever is kept, every
// trial answers as a fresh correction would.
TEST_F(QrCodewords, KeptFailedTrialsAnswerAsTrialsAfresh) {
    // Version 1 is one block of 26 codewords at every level; an L codeword (7 check) is no
    // H codeword (17 check), so the same bytes fail at H and pass at L.
    const int vi = 0;
    std::vector<uint8_t> out(kQrTextCapacity);
    // 19 is the data count of version 1 at level 0: 11 characters make 13 codewords, and 6 pad
    // codewords follow.
    const std::vector<uint8_t> clean = Interleave(ByteStream("kept trials", vi, 19), vi, 0);
    const auto trial = [&](const std::vector<uint8_t> &stream, int level) {
        return QR_CorrectBlocks(vi, level, stream.data(), out.data(), kQrTextCapacity, 1);
    };
    // The second round repeats the sequence under a new image serial. In each round the second
    // trial repeats a failure just seen, and the third must not be answered from it, because its
    // check count differs.
    for (int round = 0; round < 2; ++round) {
        ++g_state.imageSerial;
        EXPECT_EQ(trial(clean, 3), -1);
        EXPECT_EQ(trial(clean, 3), -1);
        EXPECT_EQ(trial(clean, 0), 0) << "the same bytes under another check count";
    }

    // Many failures fill the slots and the pool; a correctable stream among them still passes
    // and a failed one still fails, kept or not.
    ++g_state.imageSerial;
    std::mt19937 rng(7);
    std::vector<std::vector<uint8_t>> failed;
    for (int k = 0; k < 1500; ++k) {
        std::vector<uint8_t> s = clean;
        // Up to eight errors, where 7 check codewords correct three. Positions can repeat, and a
        // stream beyond the limit may still be taken for another codeword, so only streams that do
        // fail are collected.
        for (int e = 0; e < 8; ++e) s[rng() % s.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
        if (trial(s, 0) == -1) failed.push_back(s);
    }
    // Makes sure that there are enough failures to put the storage under load.
    ASSERT_GT(failed.size(), 1000u);
    for (int k = 0; k < 300; ++k) {
        std::vector<uint8_t> s = clean;
        // The positions lie 5 apart modulo 26, so the three are distinct and the stream sits
        // exactly at the correctable limit. A pass here shows that no kept failure is mistaken for
        // it.
        for (int e = 0; e < 3; ++e) s[(static_cast<size_t>(k) * 7 + static_cast<size_t>(e) * 5) % s.size()] ^= static_cast<uint8_t>(1 + k % 255);
        ASSERT_EQ(trial(s, 0), 0) << k;
    }
    // Repeats every failure after many others have come between, so the answer must be the same
    // whether it was kept or has to be worked out again.
    for (const auto &s : failed) ASSERT_EQ(trial(s, 0), -1);
    EXPECT_EQ(trial(clean, 0), 0);
}

TEST_F(QrCodewords, ErrorWordsOfBlockCorrection) {
    EXPECT_EQ(QR_GetErrorWord(), kQrErrInitial);
    std::vector<uint8_t> out(kQrTextCapacity);
    // 3706 codewords are enough for the largest version.
    std::vector<uint8_t> cw(3706, 0);
    // A bad version and a bad level both return -3; only the error word tells them apart.
    EXPECT_EQ(QR_CorrectBlocks(40, 0, cw.data(), out.data(), kQrTextCapacity, 0), -3);
    EXPECT_EQ(QR_GetErrorWord(), kQrErrVersion);
    EXPECT_EQ(QR_CorrectBlocks(0, 4, cw.data(), out.data(), kQrTextCapacity, 0), -3);
    EXPECT_EQ(QR_GetErrorWord(), kQrErrSearch);
    EXPECT_EQ(QR_CorrectBlocks(0, -1, cw.data(), out.data(), kQrTextCapacity, 1), -3);
    // Refused data segments (an unassigned indicator with many bits left): error word 0.
    std::vector<uint8_t> data(19, 0xF0);
    // Interleave adds matching check codewords, so the block itself passes and the refusal can
    // only come from the segments.
    const std::vector<uint8_t> stream = Interleave(data, 0, 0);
    // In a full decode -1 means refused segments, while in a trial it means that the first block
    // failed. The result has to be read together with the last argument.
    EXPECT_EQ(QR_CorrectBlocks(0, 0, stream.data(), out.data(), kQrTextCapacity, 0), -1);
    EXPECT_EQ(QR_GetErrorWord(), kQrErrSegments);
}

TEST_F(QrCodewords, Model2DecoderRefusesWhatItCannotHold) {
    std::vector<uint8_t> m(21 * 21, 0), map(21 * 21, 0), out(64);
    // Version 1 has 26 codewords, so a capacity of 25 is one short.
    EXPECT_EQ(QR_DecodeModel2(m.data(), map.data(), 21, out.data(), 25), -1);
    EXPECT_EQ(QR_GetErrorWord(), kQrErrCapacity);
    EXPECT_EQ(QR_DecodeModel2(m.data(), map.data(), 22, out.data(), 64), -1);
    EXPECT_EQ(QR_GetErrorWord(), kQrErrVersion);
    EXPECT_EQ(QR_DecodeModel2(nullptr, map.data(), 21, out.data(), 64), -1);
    // A missing output buffer is reported as a capacity error.
    EXPECT_EQ(QR_DecodeModel2(m.data(), map.data(), 21, nullptr, 64), -1);
    EXPECT_EQ(QR_GetErrorWord(), kQrErrCapacity);
    // Random modules pass nothing: the whole search fails, matrix and map are left as given.
    std::mt19937 rng(21);
    for (auto &v : m) v = static_cast<uint8_t>(rng() & 1);
    const std::vector<uint8_t> before = m;
    QR_BuildFunctionMap(map.data(), 21);
    const std::vector<uint8_t> mapBefore = map;
    // The size is valid and 64 bytes are enough, so only the search itself can fail here.
    EXPECT_EQ(QR_DecodeModel2(m.data(), map.data(), 21, out.data(), 64), -1);
    EXPECT_EQ(QR_GetErrorWord(), kQrErrSearch);
    EXPECT_EQ(m, before);
    EXPECT_EQ(map, mapBefore);
}

}  // namespace
