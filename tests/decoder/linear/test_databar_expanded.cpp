// GS1 DataBar Expanded: the standard's tables, every character value through the readers,
// and the bit stream's methods, final digits, dates and length field on hand-built streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linear/databar_lines.h"
#include "linear/line_toolkit.h"

namespace {

using namespace vexo;
using namespace linetest;

std::vector<int32_t> ExpandedPositions(const std::vector<int> &widths, int unit16 = 40) {
    std::vector<int32_t> pos = {800};
    for (int w : widths) pos.push_back(pos.back() + w * unit16);
    return pos;
}

TEST(DataBarExpandedTables, RowsOfTheStandard) {
    const DATABAR_GROUP &g = kExpandedGroupTable[0];
    EXPECT_EQ(std::vector<int>({g.first, g.oddModules, g.evenModules, g.widestOdd, g.widestEven, g.oddCount, g.evenCount}),
              std::vector<int>({0, 12, 5, 7, 2, 87, 4}));
    for (int k = 1; k < kExpandedGroups; ++k) {
        const DATABAR_GROUP &p = kExpandedGroupTable[k - 1];
        EXPECT_EQ(kExpandedGroupTable[k].first, p.first + p.oddCount * p.evenCount) << k;
    }
    EXPECT_EQ(std::vector<int>(kExpandedWeights[1] + 1, kExpandedWeights[1] + 7), std::vector<int>({1, 3, 9, 27, 81, 32}));
    int p = 1;
    for (int j = 0; j < 24; ++j) {
        EXPECT_EQ(kExpandedWeights[j][0], j / 2);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(kExpandedWeights[j][1 + i], j == 0 ? 0 : p) << j << " " << i;
            if (j > 0) p = p * 3 % 211;
        }
    }
    const auto row = [](int r) {
        std::vector<int> v;
        for (int k = 0; k < r + 2; ++k) v.push_back(kExpandedSequenceTable[r][k]);
        return v;
    };
    EXPECT_EQ(row(0), std::vector<int>({0, 1}));
    EXPECT_EQ(row(1), std::vector<int>({0, 3, 2}));
    EXPECT_EQ(row(2), std::vector<int>({0, 5, 2, 7}));
    EXPECT_EQ(row(9), std::vector<int>({0, 1, 2, 3, 4, 7, 6, 9, 8, 11, 10}));
    for (int r = 0; r < kExpandedSequences; ++r) EXPECT_EQ(kExpandedLastFinder[r], kExpandedSequenceTable[r][r + 1]) << r;
}

// Every character value to widths by the standard's encoder and back through the word
// reader and the value; characters whose first element is 5 modules or wider are among them.
TEST(DataBarExpandedTables, EveryCharacterValueRoundTrips) {
    int wideFirst = 0;
    for (int v = 0; v < 4192; ++v) {
        const std::vector<int> widths = ExpandedCharWidths(v);
        const uint32_t word = DataBar_ReadExpandedWord(ExpandedPositions(widths).data());
        ASSERT_EQ(word, Word(widths)) << v;
        int32_t sum = 0;
        ASSERT_EQ(DataBar_ExpandedValue(word, kExpandedWeights[1] + 1, &sum), v) << v;
        EXPECT_EQ(sum, WeightedSum(widths, kExpandedWeights[1] + 1));
    }
    // No rule refuses a first element of 5 modules or more: any such set of groups 0 and 1
    // whose value lies inside its group is read. (Under the groups' value counts none does,
    // so the loop finds nothing today; it guards the reader should the tables admit one.)
    for (int g = 0; g < 2; ++g) {
        const DATABAR_GROUP &G = kExpandedGroupTable[g];
        for (int a = 5; a <= G.widestOdd; ++a)
            for (int b = 1; b <= G.widestOdd; ++b)
                for (int c = 1; c <= G.widestOdd; ++c) {
                    const int d = G.oddModules - a - b - c;
                    if (d < 1 || d > G.widestOdd) continue;
                    const int32_t odd[4] = {a, b, c, d};
                    const int vOdd = Line_DataBarValue(odd, 4, G.widestOdd, 0);
                    if (vOdd < 0 || vOdd >= G.oddCount) continue;
                    const std::vector<int> even = DataBarWidths(0, G.evenModules, 4, G.widestEven, 1);
                    const std::vector<int> w = {a, even[0], b, even[1], c, even[2], d, even[3]};
                    EXPECT_EQ(DataBar_ExpandedValue(Word(w), nullptr, nullptr), vOdd * G.evenCount + G.first) << a << b << c << d;
                    ++wideFirst;
                }
    }
    EXPECT_EQ(wideFirst, 0);
    for (int f = 0; f < kExpandedFinders; ++f) {
        const int32_t k = kExpandedFinderKeys[f];
        const std::vector<int> w = {k >> 16 & 0xF, k >> 12 & 0xF, k >> 8 & 0xF, k >> 4 & 0xF, k & 0xF};
        EXPECT_EQ(DataBar_ReadExpandedFinder(ExpandedPositions(w).data(), 1), 2 * f);
        EXPECT_EQ(DataBar_ReadExpandedFinder(ExpandedPositions(Reversed(w)).data(), 0), 2 * f + 1);
    }
}

// Characters measured on a blurred frame (gen_synth.py seed 11 databar_exp_L1_04, 1.8 px a
// module) whose pair sums give widths of no group; their own widths read them.
TEST(DataBarExpandedTables, BlurredCharactersReadFromTheirOwnWidths) {
    const struct {
        std::vector<int> widths, expected;
    } cases[] = {
        {{106, 38, 35, 44, 37, 58, 118, 53}, {4, 1, 1, 2, 1, 2, 4, 2}},
        {{76, 28, 24, 35, 72, 43, 42, 122}, {3, 1, 1, 1, 3, 2, 1, 5}},
    };
    for (const auto &c : cases) {
        std::vector<int32_t> pos = {800};
        for (int w : c.widths) pos.push_back(pos.back() + w);
        const uint32_t word = DataBar_ReadExpandedWord(pos.data());
        EXPECT_EQ(word, Word(c.expected)) << std::hex << word;
        EXPECT_GE(DataBar_ExpandedValue(word, nullptr, nullptr), 0);
    }
}

struct Bits {
    std::vector<uint8_t> b;
    Bits &Add(uint32_t v, int n) {
        for (int k = n - 1; k >= 0; --k) b.push_back(static_cast<uint8_t>(v >> k & 1));
        return *this;
    }
};

std::string Decode(const Bits &bits, int characters) {
    uint8_t out[128];
    const uint16_t n = DataBar_DecodeExpandedBits(bits.b.data(), static_cast<int>(bits.b.size()), characters, out, sizeof out);
    return n == 0 ? std::string("<refused>") : std::string(reinterpret_cast<char *>(out), n);
}

// Method 00 with two numeric pairs and a final 4-bit field in 24 bits (three characters).
Bits NumericWithFinal(uint32_t lengthField, uint32_t final4) {
    Bits b;
    b.Add(0, 1).Add(0, 2).Add(lengthField, 2).Add(8 + 11 * 1 + 2, 7).Add(8 + 11 * 3 + 4, 7).Add(final4, 4).Add(0, 1);
    return b;
}

TEST(DataBarExpandedBits, FinalDigitsAndLengthField) {
    EXPECT_EQ(Decode(NumericWithFinal(2, 10), 3), "12349");  // 9 coded as 10
    EXPECT_EQ(Decode(NumericWithFinal(2, 1), 3), "12340");
    EXPECT_EQ(Decode(NumericWithFinal(2, 0), 3), "1234");    // 0 ends the data
    EXPECT_EQ(Decode(NumericWithFinal(2, 11), 3), "1234");   // above 10 ends the data
    EXPECT_EQ(Decode(NumericWithFinal(0, 10), 3), "<refused>");  // odd count without its bit
    EXPECT_EQ(Decode(NumericWithFinal(3, 10), 3), "<refused>");  // more than 14 claimed
    EXPECT_EQ(Decode(NumericWithFinal(1, 10), 16), "12349");      // even and above 14
    EXPECT_EQ(Decode(NumericWithFinal(3, 10), 16), "<refused>");
    EXPECT_EQ(Decode(NumericWithFinal(1, 10), 15), "<refused>");
    EXPECT_EQ(Decode(NumericWithFinal(3, 10), 15), "12349");
}

Bits WeightDate(uint32_t xyz, uint32_t date) {
    Bits b;
    b.Add(0, 1).Add(0x38 | xyz, 7).Add(1, 10).Add(234, 10).Add(567, 10).Add(890, 10).Add(1750, 20).Add(date, 16);
    return b;
}

TEST(DataBarExpandedBits, WeightAndDateMethod) {
    const std::string gtin = "0190012345678908";
    EXPECT_EQ(Decode(WeightDate(0, 38400), 8), gtin + "3100001750");
    EXPECT_EQ(Decode(WeightDate(0, 38400), 8).size(), 26u);
    const uint32_t date = 10 * 384 + 2 * 32 + 12;  // 2010-03-12
    EXPECT_EQ(Decode(WeightDate(0, date), 8), gtin + "310000175011100312");
    EXPECT_EQ(Decode(WeightDate(0, date), 8).size(), 34u);
    EXPECT_EQ(Decode(WeightDate(1, date), 8), gtin + "320000175011100312");
    EXPECT_EQ(Decode(WeightDate(6, date), 8), gtin + "310000175017100312");
    EXPECT_EQ(Decode(WeightDate(0, 38401), 8), "<refused>");
    Bits big = WeightDate(0, 38400);
    big.b.push_back(0);  // one bit too many for the method
    EXPECT_EQ(Decode(big, 8), "<refused>");
    Bits group;
    group.Add(0, 1).Add(0x38, 7).Add(1000, 10).Add(0, 30).Add(0, 20).Add(38400, 16);
    EXPECT_EQ(Decode(group, 8), "<refused>");  // a 10-bit group of 1000
}

TEST(DataBarExpandedBits, GeneralPurposeModes) {
    // 00, length bits for 5 characters (odd), then: alphanumeric latch, "A", FNC1 (back to
    // numeric), "12", ISO 646 by way of alphanumeric, "a", and padding.
    Bits b;
    b.Add(0, 1).Add(0, 2).Add(2, 2).Add(0, 4).Add(32, 6).Add(15, 5).Add(8 + 11 * 1 + 2, 7).Add(0, 4).Add(4, 5).Add(90, 7);
    while (b.b.size() < 48) b.Add(0, 1);
    EXPECT_EQ(Decode(b, 5), "A\x1D" "12a");
    // An encoder that follows FNC1 in alphanumeric mode with the 000 latch to numeric: the
    // seven bits after the FNC1 are below 8, so the latch is passed over ("A", FNC1, 000,
    // "42", "21"). Without those three bits the same pairs read as the standard has them.
    for (const bool latch : {true, false}) {
        Bits l;
        l.Add(0, 1).Add(0, 2).Add(latch ? 2 : 0, 2).Add(0, 4).Add(32, 6).Add(15, 5);
        if (latch) l.Add(0, 3);
        l.Add(8 + 11 * 4 + 2, 7).Add(8 + 11 * 2 + 1, 7);
        while (l.b.size() % 12 != 0) l.Add(0, 1);
        EXPECT_EQ(Decode(l, latch ? 5 : 4), "A\x1D" "4221") << latch;
    }
    // The same in ISO/IEC 646 mode ("a", FNC1, 000, "10").
    Bits i;
    i.Add(0, 1).Add(0, 2).Add(2, 2).Add(0, 4).Add(4, 5).Add(90, 7).Add(15, 5).Add(0, 3).Add(8 + 11 * 1, 7);
    while (i.b.size() % 12 != 0) i.Add(0, 1);
    EXPECT_EQ(Decode(i, 5), "a\x1D" "10");
    // A final FNC1 is dropped.
    Bits f;
    f.Add(0, 1).Add(0, 2).Add(0, 2).Add(8 + 11 * 1 + 10, 7).Add(0, 12);
    EXPECT_EQ(Decode(f, 4), "1");
    // An unknown alphanumeric code refuses the stream.
    Bits u;
    u.Add(0, 1).Add(0, 2).Add(0, 2).Add(0, 4).Add(63, 6).Add(0, 8);
    EXPECT_EQ(Decode(u, 4), "<refused>");
}

}  // namespace
