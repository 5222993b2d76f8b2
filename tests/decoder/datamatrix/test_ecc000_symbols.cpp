// ECC 000-140: the tables against the data files, every stage on its own (stream, header,
// sequential decoders, format and length, CRC), and symbols of the test kit's writer through
// DM_DecodeMatrix.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "datamatrix/dm_ecc000.h"
#include "datamatrix/dm_locate.h"
#include "datamatrix/dm_stages.h"
#include "datamatrix/test_hooks_dm.h"
#include "dm_frames_util.h"
#include "dm_symbols_util.h"
#include "dm_test_util.h"
#include "support/dm_ecc000_writer.h"
#include "support/render.h"
#include "toolkit/matrix.h"

namespace {

using vexo::i16;
using vexo::i32;
using vexo::u8;

const int kE000Levels[5] = {0, 1, 2, 3, 4};

// The b, c and zero bits ahead of the data of each coded level (index level - 1), and the
// iteration limit of its sequential decoder.
struct E000Code {
    int b, c, m;
    int limit;
    i32 (*decode)(u8 *, i32);
    void (*encode)(const u8 *, u8 *, i32, i32);
};
const E000Code kE000Codes[4] = {
    {3, 4, 3, 9999, vexo::DM_Ecc050Decode, vexo::DM_Ecc050Encode},
    {2, 3, 11, 10000, vexo::DM_Ecc080Decode, vexo::DM_Ecc080Encode},
    {1, 2, 15, 10000, vexo::DM_Ecc100Decode, vexo::DM_Ecc100Encode},
    {1, 4, 13, 12000, vexo::DM_Ecc140Decode, vexo::DM_Ecc140Encode},
};
// Smallest data-area side of each level.
const int kE000Smallest[5] = {7, 9, 11, 11, 15};

std::vector<uint8_t> E000Bits(const std::string &s) {
    std::vector<uint8_t> v;
    for (char c : s) v.push_back(static_cast<uint8_t>(c - '0'));
    return v;
}

std::vector<uint8_t> E000Random(std::mt19937 *rng, size_t n) {
    std::vector<uint8_t> v(n);
    for (auto &b : v) b = static_cast<uint8_t>((*rng)() & 1);
    return v;
}

// The text of a format's alphabet cycled to n characters.
std::string E000Text(int format, int n, int shift = 0) {
    static const char *const alpha[6] = {" 0123456789", " ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                                         " ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,-/",
                                         " ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", nullptr, nullptr};
    std::string t;
    for (int i = 0; i < n; ++i) {
        const int k = i * 7 + shift;
        if (format == 4) {
            t.push_back(static_cast<char>(k % 128));
        } else if (format == 5) {
            t.push_back(static_cast<char>(k % 256));
        } else {
            const std::string a = alpha[format];
            t.push_back(a[static_cast<size_t>(k) % a.size()]);
        }
    }
    return t;
}

// Sequential decoding of received bits; answers the first count output bits. Every call
// ends within its level's iteration limit, whatever the damage.
std::vector<uint8_t> E000Decode(int level, std::vector<uint8_t> received, int count) {
    vexo::g_dmSeqSteps = -1;
    kE000Codes[level - 1].decode(received.data(), static_cast<i32>(received.size()));
    EXPECT_GE(vexo::g_dmSeqSteps, 0) << "level " << level;
    EXPECT_LE(vexo::g_dmSeqSteps, kE000Codes[level - 1].limit) << "level " << level;
    received.resize(static_cast<size_t>(count));
    return received;
}

class Ecc000Test : public dmtest::DmTest {};
class Ecc000SlowTest : public dmtest::DmTest {};

// ---------------------------------------------------------------------------------------
// Tables

TEST_F(Ecc000Test, GridsArePermutationsWithCornerBitsAndEqualTheDataFile) {
    static const uint64_t checksums[21] = {27710, 128614, 435696, 1182889, 2808202, 5971836, 11686684,
                                           21343538, 36865603, 60662360, 96401348, 148118037, 221076682,
                                           321838456, 458520740, 640283700, 878289289, 1185927791,
                                           1578599129, 2073813190, 2691946929u};
    const testkit::Ecc000Grids &data = testkit::Ecc000Data();
    ASSERT_TRUE(data.ok);
    for (int n = 7; n <= 47; n += 2) {
        SCOPED_TRACE(n);
        const i32 *g = vexo::DM_Ecc000Grid(n);
        ASSERT_NE(g, nullptr);
        std::vector<int> seen(static_cast<size_t>(n * n), 0);
        uint64_t sum = 0;
        const std::vector<int> &file = data.grid[static_cast<size_t>((n - 7) / 2)];
        for (int i = 0; i < n * n; ++i) {
            ASSERT_GE(g[i], 0);
            ASSERT_LT(g[i], n * n);
            ++seen[static_cast<size_t>(g[i])];
            sum += static_cast<uint64_t>(i) * static_cast<uint64_t>(g[i]);
            EXPECT_EQ(g[i], file[static_cast<size_t>(i)]) << "entry " << i;
        }
        for (int s : seen) EXPECT_EQ(s, 1);
        EXPECT_EQ(sum, checksums[(n - 7) / 2]);
        EXPECT_EQ(g[(n - 1) * n], 0);      // bottom-left
        EXPECT_EQ(g[n - 1], 1);            // top-right
        EXPECT_EQ(g[0], 2);                // top-left
        EXPECT_EQ(g[n * n - 1], 3);        // bottom-right
    }
    EXPECT_EQ(vexo::DM_Ecc000Grid(5), nullptr);
    EXPECT_EQ(vexo::DM_Ecc000Grid(8), nullptr);
    EXPECT_EQ(vexo::DM_Ecc000Grid(49), nullptr);

    static const int small[49] = {2,  45, 10, 38, 24, 21, 1,  12, 40, 26, 5,  33, 19, 47, 22, 31, 29,
                                  15, 43, 8,  36, 34, 20, 48, 13, 41, 27, 6,  44, 9,  37, 23, 17, 30,
                                  16, 39, 25, 4,  32, 18, 46, 11, 0,  28, 14, 42, 7,  35, 3};
    for (int i = 0; i < 49; ++i) EXPECT_EQ(vexo::DM_Ecc000Grid(7)[i], small[i]);
    const i32 *big = vexo::DM_Ecc000Grid(47);
    EXPECT_EQ(big[6 * 47 + 33], 4);
    EXPECT_EQ(big[22 * 47 + 1], 5);
    EXPECT_EQ(big[42 * 47 + 8], 6);
    EXPECT_EQ(big[10 * 47 + 25], 7);

    static const int head[16] = {0x05, 0xFF, 0xC7, 0x31, 0x88, 0xA8, 0x83, 0x9C,
                                 0x64, 0x87, 0x9F, 0x64, 0xB3, 0xE0, 0x4D, 0x9C};
    const i32 *rnd = vexo::DM_Ecc000Random();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(rnd[i], head[i]);
    EXPECT_EQ(rnd[vexo::kDmEcc000RandomBytes - 1], 0);
    for (int i = 0; i < vexo::kDmEcc000RandomBytes; ++i) EXPECT_EQ(rnd[i], data.random[static_cast<size_t>(i)]);
}

TEST_F(Ecc000Test, HeaderWordsAndAlphabets) {
    auto value = [](const char *s) {
        int v = 0;
        for (int k = 0; s[k] != 0; ++k) v |= (s[k] - '0') << k;
        return v;
    };
    EXPECT_EQ(value("0111111"), vexo::kDmEcc000Word);
    EXPECT_EQ(vexo::kDmEcc000Word, 0x7E);
    const char *words[4] = {"0111000000000111000", "0111000000111000111", "0111000000111111111",
                            "0111000111000111111"};
    const int expected[4] = {0xE00E, 0x71C0E, 0x7FC0E, 0x7E38E};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(value(words[i]), expected[i]);
        EXPECT_EQ(vexo::kDmEccHeaderWords[i], expected[i]);
    }
    const std::string text = vexo::kDmEcc000Alphabets;
    EXPECT_EQ(text.substr(0, 11), " 0123456789");
    EXPECT_EQ(text.substr(11, 27), " ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    EXPECT_EQ(text.substr(38, 41), " ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,-/");
    EXPECT_EQ(text.substr(79), " ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    const int offsets[4] = {0, 11, 38, 79};
    for (int f = 0; f < 4; ++f) EXPECT_EQ(vexo::kDmEcc000Formats[f][8], offsets[f]);
}

// ---------------------------------------------------------------------------------------
// Convolutional layer

TEST_F(Ecc000Test, EncodersAgreeWithTheWriterOnRandomRegisters) {
    std::mt19937 rng(6901);
    std::printf("encoder seed 6901\n");
    for (int level = 1; level <= 4; ++level) {
        SCOPED_TRACE(level);
        const E000Code &code = kE000Codes[level - 1];
        for (int trial = 0; trial < 20; ++trial) {
            const int steps = 5 + static_cast<int>(rng() % 60);
            const std::vector<uint8_t> record = E000Random(&rng, static_cast<size_t>(steps * code.b));
            const std::vector<uint8_t> coded = testkit::Ecc000Convolve(level, record);
            ASSERT_EQ(coded.size(), static_cast<size_t>((steps + code.m) * code.c));
            // The decoder's register: the zero bits ahead, the record, the flush zeros.
            const int d0 = code.b * code.m;
            std::vector<u8> reg(static_cast<size_t>((d0 + record.size() + d0) / 8 + 2), 0);
            for (size_t j = 0; j < record.size(); ++j) {
                if (record[j] != 0) reg[(d0 + j) / 8] = static_cast<u8>(reg[(d0 + j) / 8] | (1u << ((d0 + j) % 8)));
            }
            std::vector<u8> out(coded.size());
            for (int t = 0; t < steps + code.m; ++t) code.encode(reg.data(), out.data(), d0 + t * code.b, t * code.c);
            EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), coded) << "trial " << trial;
        }
    }
}

TEST_F(Ecc000Test, WorkedExampleCodesAndDecodes) {
    const std::vector<uint8_t> record =
        E000Bits("000101001101010101110011000000001001011110110011111011111111110");
    const std::vector<uint8_t> coded = E000Bits(
        "000010101011111110101010101000000100001101101000010100011000000011101010100110101001100001001010");
    EXPECT_EQ(testkit::Ecc000Record(2, "AB12-X"), record);
    EXPECT_EQ(testkit::Ecc000Convolve(1, record), coded);
    EXPECT_EQ(testkit::Ecc000Crc(2, "AB12-X"), 0x9AAE);
    std::vector<uint8_t> received = coded;
    received.resize(121 - 19, 0);
    const std::vector<uint8_t> out = E000Decode(1, received, 63);
    EXPECT_EQ(out, record);
}

// Random payloads at the smallest and largest L of each coded level come back exactly.
TEST_F(Ecc000Test, DecodersRoundTripAtTheSmallestAndLargestL) {
    std::mt19937 rng(6902);
    std::printf("round-trip seed 6902\n");
    for (int level = 1; level <= 4; ++level) {
        const E000Code &code = kE000Codes[level - 1];
        for (int n : {kE000Smallest[level], 47}) {
            SCOPED_TRACE(testing::Message() << "level " << level << " n " << n);
            const int L = n * n - 19;
            const int R = code.b * (L / code.c - code.m);
            ASSERT_GT(R, 0);
            const std::vector<uint8_t> record = E000Random(&rng, static_cast<size_t>(R));
            std::vector<uint8_t> received = testkit::Ecc000Convolve(level, record);
            ASSERT_LE(received.size(), static_cast<size_t>(L));
            received.resize(static_cast<size_t>(L), 0);
            EXPECT_EQ(E000Decode(level, received, R), record);
        }
    }
}

TEST_F(Ecc000Test, OneFlippedBitIsCorrectedAtEveryLevel) {
    std::mt19937 rng(6903);
    std::printf("one-flip seed 6903\n");
    for (int level = 1; level <= 4; ++level) {
        const E000Code &code = kE000Codes[level - 1];
        const int n = 17;
        const int L = n * n - 19;
        const int R = code.b * (L / code.c - code.m);
        const std::vector<uint8_t> record = E000Random(&rng, static_cast<size_t>(R));
        std::vector<uint8_t> coded = testkit::Ecc000Convolve(level, record);
        const int span = static_cast<int>(coded.size()) * 9 / 10;
        coded.resize(static_cast<size_t>(L), 0);
        int wrong = 0;
        for (int pos = 0; pos < span; ++pos) {
            std::vector<uint8_t> received = coded;
            received[static_cast<size_t>(pos)] ^= 1;
            if (E000Decode(level, received, R) != record) {
                ++wrong;
                ADD_FAILURE() << "level " << level << ": flipped bit " << pos << " not corrected";
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// The corrected share at 1, 2, 4 and 8 flipped bits per 100 is a figure without an outside
// mark (no other decoder reads ECC 000-140): bench/bench_dm_ecc000.cpp reports it
// (BM_DmEcc000CorrectionShare).

// A clean stream takes one search step per received step; a stream of noise runs each
// decoder to its iteration limit and no further.
TEST_F(Ecc000Test, SearchStepsStopAtTheIterationLimit) {
    std::mt19937 rng(6906);
    std::printf("step-limit seed 6906\n");
    for (int level = 1; level <= 4; ++level) {
        const E000Code &code = kE000Codes[level - 1];
        const int L = 47 * 47 - 19;
        const int steps = L / code.c;
        const std::vector<uint8_t> record = E000Random(&rng, static_cast<size_t>(code.b * (steps - code.m)));
        std::vector<uint8_t> coded = testkit::Ecc000Convolve(level, record);
        coded.resize(static_cast<size_t>(L), 0);
        E000Decode(level, coded, 0);
        EXPECT_EQ(vexo::g_dmSeqSteps, steps) << "level " << level;
        E000Decode(level, E000Random(&rng, static_cast<size_t>(L)), 0);
        EXPECT_EQ(vexo::g_dmSeqSteps, code.limit) << "level " << level;
    }
}

TEST_F(Ecc000Test, WeakestFreeSlotAndSortByMetric) {
    struct Row {
        std::vector<i32> metric;
        std::vector<u8> listed;
        int count;
        int expected;
    };
    const Row rows[] = {
        {{5, 3, 3, 9}, {0, 0, 0, 0}, 4, 1},   // first slot on ties
        {{5, 3, 3, 9}, {0, 1, 0, 0}, 4, 2},   // listed slots are passed over
        {{5, 3, 3, 9}, {0, 1, 1, 0}, 4, 0},
        {{5, 3, 3, 9}, {0, 0, 0, 0}, 0, 0},   // count <= 0
        {{5, 3, 3, 9}, {0, 0, 0, 0}, -3, 0},
        {{-7, 3, -9, -9}, {0, 0, 0, 0}, 4, 2},
    };
    for (const Row &r : rows) {
        i32 slot = -1;
        EXPECT_EQ(vexo::DM_FindWeakestFreeSlot(r.metric.data(), r.listed.data(), r.count, &slot), r.expected);
        EXPECT_EQ(slot, r.expected);
    }
    struct SortRow {
        std::vector<i16> slots;
        int k;
        std::vector<i16> expected;
    };
    // Metrics by slot: equal metrics at 1, 2 and 5.
    std::vector<i32> metric(210, 0);
    metric[0] = 50;
    metric[1] = 20;
    metric[2] = 20;
    metric[3] = 40;
    metric[4] = 10;
    metric[5] = 20;
    metric[200] = 30;
    metric[201] = 60;
    const SortRow sorts[] = {
        {{3, 1, 4, 0, 200, 201, 5}, 3, {201, 0, 3, 200, 1, 5, 4}},
        {{1, 2, 5}, 1, {1, 2, 5}},  // equal metrics keep their order
        {{3, 4, 0}, 1, {0, 3, 4}},
        {{0}, 0, {0}},
    };
    for (const SortRow &s : sorts) {
        std::vector<i16> v = s.slots;
        vexo::DM_SortSlotsByMetric(v.data(), metric.data(), s.k);
        EXPECT_EQ(v, s.expected);
    }
}

// ---------------------------------------------------------------------------------------
// Header, data and CRC

struct E000StageOutcome {
    int status = -1;
    int level = -1;
    std::string text;
};

// Header, data and CRC on a stream of an n x n data area.
E000StageOutcome E000Stages(std::vector<uint8_t> stream, int n) {
    vexo::g_dmData.mappingRows = n;
    vexo::g_dmData.mappingCols = n;
    vexo::g_dmData.eccLevel = -1;
    std::memset(vexo::g_dmResult.text, 0, vexo::kDmTextClearBytes);
    vexo::g_dmResult.length = 0;
    stream.resize(vexo::kDmEcc000BitBytes, 0);
    E000StageOutcome o;
    o.status = vexo::DM_ReadEcc000Header(stream.data());
    o.level = vexo::g_dmData.eccLevel;
    if (o.status == 0) o.status = vexo::DM_ReadEcc000Data(stream.data());
    if (o.status == 0) o.status = vexo::DM_CheckEcc000Crc(stream.data());
    if (o.status == 0) o.text = dmtest::ResultText();
    return o;
}

TEST_F(Ecc000Test, HeaderLevels) {
    // ECC 000: no decoding, the record from bit 7.
    std::vector<uint8_t> s = testkit::Ecc000Stream(0, 2, "AB12-X", 11);
    ASSERT_FALSE(s.empty());
    E000StageOutcome o = E000Stages(s, 11);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.level, 0);
    EXPECT_EQ(o.text, "AB12-X");
    // 19 zero header bits read as ECC 000: the record then starts at bit 7 anyway.
    // Format 0 and a CRC whose top 7 bits are zero leave bits 7-18 zero.
    std::string digits;
    for (int i = 0; i < 100000; ++i) {
        digits = std::to_string(i);
        if ((testkit::Ecc000Crc(0, digits) >> 9) == 0) break;
    }
    std::vector<uint8_t> zeros(7, 0);
    const std::vector<uint8_t> rec = testkit::Ecc000Record(0, digits);
    zeros.insert(zeros.end(), rec.begin(), rec.end());
    zeros.resize(121, 0);
    for (int k = 7; k < 19; ++k) ASSERT_EQ(zeros[static_cast<size_t>(k)], 0) << "the record must start with zeros";
    o = E000Stages(zeros, 11);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.level, 0);
    EXPECT_EQ(o.text, digits);

    // Two bits from ECC 100 decode as ECC 100 unless both lie in 13-15, where ECC 080 is
    // one bit away.
    const std::vector<uint8_t> base = testkit::Ecc000Stream(3, 1, "ECC", 13);
    ASSERT_FALSE(base.empty());
    for (int i = 0; i < 19; ++i) {
        for (int j = i + 1; j < 19; ++j) {
            std::vector<uint8_t> h = base;
            h[static_cast<size_t>(i)] ^= 1;
            h[static_cast<size_t>(j)] ^= 1;
            o = E000Stages(h, 13);
            const bool near080 = i >= 13 && j <= 15;
            if (near080) {
                EXPECT_EQ(o.level, 2) << i << "," << j;
            } else {
                EXPECT_EQ(o.status, 0) << i << "," << j;
                EXPECT_EQ(o.level, 3) << i << "," << j;
                EXPECT_EQ(o.text, "ECC") << i << "," << j;
            }
        }
    }
    // Three bits from every word.
    int tried = 0;
    for (int v = 1; v < (1 << 19) && tried < 20; v += 97) {
        bool far = (v & 0x7F) != 0x7E;
        for (int w : vexo::kDmEccHeaderWords) far = far && __builtin_popcount(static_cast<unsigned>(v ^ w)) >= 3;
        if (!far) continue;
        ++tried;
        std::vector<uint8_t> h(121, 0);
        for (int k = 0; k < 19; ++k) h[static_cast<size_t>(k)] = static_cast<uint8_t>((v >> k) & 1);
        EXPECT_EQ(E000Stages(h, 11).status, 30) << std::hex << v;
    }
    EXPECT_EQ(tried, 20);
}

TEST_F(Ecc000Test, CrcRegister) {
    struct Row {
        int format;
        std::string text;
        int reg;
    };
    const Row rows[] = {{0, "", 0x1B98}, {4, "A", 0x0C56}, {2, "AB12-X", 0x9AAE}};
    for (const Row &r : rows) {
        std::vector<u8> in;
        auto put = [&](int v) {
            for (int i = 0; i < 8; ++i) in.push_back(static_cast<u8>((v >> i) & 1));
        };
        put(r.format + 1);
        put(0);
        for (char c : r.text) put(static_cast<uint8_t>(c));
        u8 reg[16] = {};
        vexo::DM_Crc16Bits(in.data(), static_cast<i32>(in.size()), reg);
        int v = 0;
        for (int i = 0; i < 16; ++i) v |= reg[i] << i;
        EXPECT_EQ(v, r.reg) << r.text;
        EXPECT_EQ(testkit::Ecc000Crc(r.format, r.text), r.reg);
        if (r.reg == 0x1B98) {
            std::string bits;
            for (int i = 15; i >= 0; --i) bits.push_back(static_cast<char>('0' + reg[i]));
            EXPECT_EQ(bits, "0001101110011000");
        }
    }
}

TEST_F(Ecc000Test, FormatLengthAndCrcTable) {
    struct Row {
        const char *what;
        int format;
        std::string text;
        int n;
        int flip;  // stream bit to flip, -1 none
        int unused;
        int status;
    };
    const Row rows[] = {
        {"length 0", 0, "", 7, -1, 0, 0},
        {"base 11 seven digits", 0, "1234567", 9, -1, 0, 0},
        {"base 11 full groups at capacity", 0, "123456789012", 9, -1, 0, 0},
        {"base 27", 1, "HELLO WORLD", 11, -1, 0, 0},
        {"base 41", 2, "A-B/C.D,9", 11, -1, 0, 0},
        {"base 37", 3, "XYZ 019", 11, -1, 0, 0},
        {"ascii", 4, "Hi!\x7f", 9, -1, 0, 0},
        {"bytes", 5, std::string("\xff\x00\x80", 3), 9, -1, 0, 0},
        {"crc mismatch", 4, "Hi", 9, 7 + 30, 0, 30},
        {"format 6", 4, "Hi", 9, 7 + 3, 0, 30},                 // 00100 -> 00110
        {"format 16", 0, "12", 9, 7 + 0, 0, 30},
        {"length beyond the bits", 0, "12", 9, 7 + 29, 0, 30},  // 256 more characters
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<uint8_t> s = testkit::Ecc000Stream(0, r.format, r.text, r.n);
        ASSERT_FALSE(s.empty());
        if (r.flip >= 0) s[static_cast<size_t>(r.flip)] ^= 1;
        const E000StageOutcome o = E000Stages(s, r.n);
        EXPECT_EQ(o.status, r.status);
        if (r.status == 0) {
            EXPECT_EQ(o.text, r.text);
            EXPECT_EQ(vexo::g_dmResult.length, static_cast<int>(r.text.size()));
        }
    }
    // Base 11 with N = 7: one group of 21 bits and one of 4.
    const std::vector<uint8_t> rec = testkit::Ecc000Record(0, "1234567");
    EXPECT_EQ(rec.size(), 30u + 21u + 4u);
    // The header and fields of seven digits in a 7 x 7 area, whose 12 data bits are short.
    {
        std::vector<uint8_t> s = testkit::Ecc000Stream(0, 0, "1234567", 9);
        std::vector<uint8_t> t(s.begin(), s.begin() + 49);
        EXPECT_EQ(E000Stages(t, 7).status, 30);
    }
}

TEST_F(Ecc000Test, MendsAndSpareRoutines) {
    // Square only.
    std::vector<uint8_t> m(15 * 17, 0);
    EXPECT_EQ(dmtest::DecodeMatrix(m, 15, 17).status, -1000);
    EXPECT_EQ(dmtest::DecodeMatrix(m, 17, 15).status, -1000);
    // Alone with too few bits: the remainder never reads the base or offset as a count.
    vexo::g_dmData.formatId = 0;
    vexo::g_dmResult.length = 13;
    std::vector<u8> bits(64, 1);
    EXPECT_EQ(vexo::DM_UnpackBaseN(bits.data(), 10), 30);
    vexo::g_dmResult.length = 6;
    EXPECT_EQ(vexo::DM_UnpackBaseN(bits.data(), 22), 0);
    EXPECT_EQ(vexo::DM_UnpackBaseN(bits.data(), 20), 30);
    // A decoder takes at most 47 x 47 - 19 received bits, whatever L says.
    std::vector<u8> big(4000, 0);
    EXPECT_EQ(vexo::DM_Ecc050Decode(big.data(), 4000), 0);
    EXPECT_EQ(vexo::DM_Ecc140Decode(big.data(), 4000), 0);

    const std::vector<i32> values = {4, 9, -2, 9, -2, 0};
    i32 hi = -1;
    i32 lo = -1;
    vexo::DM_FindMinMaxIndex(values.data(), 6, &hi, &lo);
    EXPECT_EQ(hi, 1);
    EXPECT_EQ(lo, 2);
    EXPECT_EQ(vexo::DM_FindMaxIndex(values.data(), 6), 1);
    EXPECT_EQ(vexo::DM_FindMinIndex(values.data(), 6), 2);
    EXPECT_EQ(vexo::DM_FindMaxIndex(values.data(), 0), 0);
    EXPECT_EQ(vexo::DM_FindMinIndex(values.data(), -1), 0);
    const std::vector<uint8_t> seven = E000Bits("10000010100001");  // 'A', 'B'
    EXPECT_EQ(vexo::DM_PackBits7(seven.data(), 2), 2);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(vexo::g_dmResult.text), 2), "AB");
    const std::vector<uint8_t> eight = E000Bits("0100011011111111");
    EXPECT_EQ(vexo::DM_PackBits8(eight.data(), 2), 2);
    EXPECT_EQ(vexo::g_dmResult.text[0], 0x62);
    EXPECT_EQ(vexo::g_dmResult.text[1], 0xFF);
    std::vector<u8> many(8 * 4000, 0);
    EXPECT_EQ(vexo::DM_PackBits8(many.data(), 4000), vexo::kDmTextLimit);
    EXPECT_EQ(vexo::DM_PackBits7(many.data(), 0), 0);
}

// ---------------------------------------------------------------------------------------
// Writer symbols through DM_DecodeMatrix

// Lengths 0, 1, each remainder of a partial group and the capacity.
std::vector<int> E000Lengths(int format, int capacity) {
    std::vector<int> out = {0};
    if (capacity >= 1) out.push_back(1);
    const int g = format <= 3 ? vexo::kDmEcc000Formats[format][0] : 1;
    for (int r = 2; r < g && r <= capacity; ++r) out.push_back(capacity >= g + r ? g + r : r);
    if (capacity > 1) out.push_back(capacity);
    return out;
}

void E000CheckSymbols(bool everything) {
    int checked = 0;
    for (int level : kE000Levels) {
        for (int n = 7; n <= 47; n += 2) {
            if (!everything && n != kE000Smallest[level] && n != 47 && n != 21) continue;
            for (int format = 0; format < 6; ++format) {
                const int cap = testkit::Ecc000Capacity(level, format, n);
                if (cap < 0) continue;
                for (int len : E000Lengths(format, cap)) {
                    const std::string text = E000Text(format, len, n + level);
                    const std::vector<uint8_t> area = testkit::Ecc000DataArea(level, format, text, n);
                    ASSERT_FALSE(area.empty()) << level << " " << n << " " << format << " " << len;
                    const dmtest::Decoded d = dmtest::DecodeMatrix(area, n, n);
                    EXPECT_EQ(d.status, 0) << "level " << level << " n " << n << " format " << format << " len " << len;
                    EXPECT_EQ(d.text, text) << "level " << level << " n " << n << " format " << format;
                    EXPECT_EQ(vexo::g_dmResult.length, len);
                    EXPECT_EQ(dmtest::Aim(), '0');
                    ++checked;
                }
            }
        }
    }
    std::printf("ECC 000-140 symbols decoded: %d\n", checked);
}

TEST_F(Ecc000Test, WriterSymbolsDecode) {
    // The smallest sizes the rules allow.
    const int smallest[5] = {7, 9, 11, 11, 15};
    for (int level : kE000Levels) {
        EXPECT_GE(testkit::Ecc000Capacity(level, 5, smallest[level]), 0) << level;
        EXPECT_EQ(testkit::Ecc000Capacity(level, 5, smallest[level] - 2), -1) << level;
    }
    E000CheckSymbols(false);
}

TEST_F(Ecc000SlowTest, EveryWriterSymbolDecodes) {
    E000CheckSymbols(true);
}

TEST_F(Ecc000Test, WorkedExampleSymbol) {
    const char *rows[13] = {"1010101010101", "1110100110010", "1100101011011", "1101110010100", "1110111010101",
                            "1011000011000", "1111010011011", "1001001111100", "1101011110011", "1011111010100",
                            "1100100111101", "1001101101110", "1111111111111"};
    std::vector<uint8_t> printed;
    std::vector<uint8_t> area;
    for (int y = 0; y < 13; ++y) {
        for (int x = 0; x < 13; ++x) {
            const uint8_t v = static_cast<uint8_t>(rows[y][x] - '0');
            printed.push_back(v);
            if (y >= 1 && y <= 11 && x >= 1 && x <= 11) area.push_back(v);
        }
    }
    const dmtest::Decoded d = dmtest::DecodeMatrix(area, 11, 11);
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.text, "AB12-X");
    EXPECT_EQ(vexo::g_dmData.eccLevel, 1);
    EXPECT_EQ(vexo::g_dmData.formatId, 2);
    EXPECT_EQ(testkit::Ecc000SymbolModules(1, 2, "AB12-X", 11), printed);
}

// Every one-bit change of the text of an ECC 000 symbol is caught by the CRC.
TEST_F(Ecc000Test, FlippedTextModulesGiveCrcFailure) {
    for (int format : {4, 5}) {
        const int n = 13;
        const std::string text = E000Text(format, 12, 3);
        const std::vector<uint8_t> area = testkit::Ecc000DataArea(0, format, text, n);
        ASSERT_FALSE(area.empty());
        ASSERT_EQ(dmtest::DecodeMatrix(area, n, n).status, 0);
        const int first = 7 + 30;
        const int last = first + (format == 4 ? 7 : 8) * static_cast<int>(text.size());
        const i32 *grid = vexo::DM_Ecc000Grid(n);
        int flipped = 0;
        for (int i = 0; i < n * n; ++i) {
            if (grid[i] < first || grid[i] >= last) continue;
            std::vector<uint8_t> m = area;
            m[static_cast<size_t>(i)] ^= 1;
            EXPECT_EQ(dmtest::DecodeMatrix(m, n, n).status, 30) << "format " << format << " module " << i;
            ++flipped;
        }
        EXPECT_EQ(flipped, last - first);
    }
}

TEST_F(Ecc000Test, CutEcc200AndRandomOddMatricesNeverDecode) {
    for (int size : {3, 5, 8, 12}) {
        const dmtest::Mapping mp = dmtest::MappingOf(dmtest::DataMatrix("ECC200", size));
        ASSERT_GT(mp.rows, 0);
        std::vector<uint8_t> cut;
        for (int r = 0; r + 1 < mp.rows; ++r) {
            for (int c = 0; c + 1 < mp.cols; ++c) cut.push_back(mp.m[static_cast<size_t>(r * mp.cols + c)]);
        }
        EXPECT_NE(dmtest::DecodeMatrix(cut, mp.rows - 1, mp.cols - 1).status, 0) << size;
    }
    std::mt19937 rng(6905);
    std::printf("random odd matrices seed 6905\n");
    for (int trial = 0; trial < 40; ++trial) {
        const int n = 7 + 2 * static_cast<int>(rng() % 21);
        const std::vector<uint8_t> m = E000Random(&rng, static_cast<size_t>(n * n));
        const int s = dmtest::DecodeMatrix(m, n, n).status;
        EXPECT_NE(s, 0) << "trial " << trial << " n " << n;
        EXPECT_TRUE(s == 30 || s == -1000) << s;
    }
}

// ---------------------------------------------------------------------------------------
// Frames

// What the locating step made of a frame's candidates: the class the diagonals gave the
// candidate with the longest shorter arm (the symbol's own L), and whether a one-region
// attempt (class 1) ran on any candidate, by the large-symbol path or the standard one.
struct E000LocateTrace {
    int mainClass = -2;  // -2: nothing classified
    double mainArm = 0;
    bool oneRegion = false, oneRegionLarge = false;
};
E000LocateTrace g_e000Trace;

vexo::i32 E000TraceClassify(u8 *image, vexo::GEO_POINT *a, vexo::GEO_POINT *c, vexo::GEO_POINT *b, vexo::i32 dark) {
    const double arm1 = std::hypot(a->x - c->x, a->y - c->y), arm2 = std::hypot(b->x - c->x, b->y - c->y);
    const vexo::i32 cls = vexo::kDmLocateCalls.classify(image, a, c, b, dark);
    if (std::min(arm1, arm2) > g_e000Trace.mainArm) {
        g_e000Trace.mainArm = std::min(arm1, arm2);
        g_e000Trace.mainClass = cls;
    }
    return cls;
}
vexo::i32 E000TraceLarge(vexo::DM_PREPARED_CANDIDATE *cand, vexo::DM_GEOMETRY *geo) {
    const vexo::i32 r = vexo::DM_TryLargeSymbolPath(cand, geo);
    if (geo->layoutClass == vexo::kDmLayoutSquare1) {
        g_e000Trace.oneRegion = true;
        g_e000Trace.oneRegionLarge = g_e000Trace.oneRegionLarge || (r != 0 && r != -1);
    }
    return r;
}
const vexo::DM_LOCATE_CALLS kE000TraceCalls = {E000TraceClassify, E000TraceLarge, vexo::DM_MeasureCell,
                                              vexo::DM_CompleteLattice};

struct E000FrameCase {
    int level;
    int n;  // data-area side
    int module;
    int angle;
    bool invert;
    uint64_t seed;
    int noise = 1;
    bool mirror = false;
};

// Why a frame missed, from how far its candidates got (the stages of the frames trace).
enum class E000Miss {
    None,        // read
    NoL,         // no L candidate
    DataLayer,   // located with the symbol's size, the data fails
    CountedOff,  // a one-region geometry with another count, by the standard path
    LargeOff,    // the same by the large-symbol path
    OneFails,    // the one-region attempt fails to locate
    NoOne,       // no one-region attempt (every chain ended before class 1)
    Mirrored,    // only ECC 200 matrices are read mirrored
};
const char *E000MissName(E000Miss m) {
    switch (m) {
        case E000Miss::None: return "read";
        case E000Miss::NoL: return "no L";
        case E000Miss::DataLayer: return "data layer";
        case E000Miss::CountedOff: return "counted off";
        case E000Miss::LargeOff: return "large path counted off";
        case E000Miss::OneFails: return "one region not located";
        case E000Miss::NoOne: return "no one-region attempt";
        case E000Miss::Mirrored: return "mirrored";
    }
    return "";
}

struct E000FrameOutcome {
    dmframes::Outcome o;
    E000LocateTrace trace;
    E000Miss miss = E000Miss::None;
};

E000Miss E000MissOf(const E000FrameCase &c, const dmframes::Outcome &o, const E000LocateTrace &t) {
    if (o.read) return E000Miss::None;
    if (c.mirror) return E000Miss::Mirrored;
    switch (o.trace.stage) {
        case dmframes::Stage::NoL: return E000Miss::NoL;
        case dmframes::Stage::DataLayer: return E000Miss::DataLayer;
        case dmframes::Stage::Read: return E000Miss::None;
        default: break;
    }
    if (o.trace.oneRegionRows != 0) return t.oneRegionLarge ? E000Miss::LargeOff : E000Miss::CountedOff;
    return t.oneRegion ? E000Miss::OneFails : E000Miss::NoOne;
}

// The test kit's square symbol in the frame conditions of the ECC 200 frames.
E000FrameOutcome E000Frame(const E000FrameCase &c) {
    E000FrameOutcome out;
    const int cap = testkit::Ecc000Capacity(c.level, 2, c.n);
    if (cap < 1) return out;
    const std::string text =
        ("E" + std::to_string(c.level) + "-" + std::to_string(c.n)).substr(0, static_cast<size_t>(cap));
    const std::vector<uint8_t> modules = testkit::Ecc000SymbolModules(c.level, 2, text, c.n);
    if (modules.empty()) return out;
    const int side = c.n + 2;
    dmframes::Case f;
    f.module = c.module;
    f.angle = c.angle;
    f.invert = c.invert;
    f.noise = c.noise;
    f.mirror = c.mirror;
    f.seed = c.seed;
    g_e000Trace = E000LocateTrace{};
    vexo::Test_SetDmLocateCalls(&kE000TraceCalls);
    out.o = dmframes::RunSymbol(testkit::FromModules(side, side, modules), text, f, "]d0");
    vexo::Test_SetDmLocateCalls(nullptr);
    out.trace = g_e000Trace;
    out.miss = E000MissOf(c, out.o, out.trace);
    return out;
}

std::string E000FrameName(const E000FrameCase &c) {
    char b[128];
    std::snprintf(b, sizeof b, "level %d, %d x %d, %d px, %d deg, noise %d%s%s, seed %llu", c.level, c.n + 2, c.n + 2,
                  c.module, c.angle, c.noise, c.invert ? ", light on dark" : "", c.mirror ? ", mirrored" : "",
                  static_cast<unsigned long long>(c.seed));
    return b;
}

// The sample (not tuned; traced through the locating step):
// - 49 x 49 at 4 px, 15 deg, light on dark (seed 6): classes 4 and 2 fail, the one-region
//   attempt takes the large-symbol path; its bands count 49 (110 votes) and 47 (31 votes),
//   and the better-voted count gives the size.
// - 43 x 43 at 4 px, 165 deg, light on dark (seed 4104332): the large-symbol path's search
//   for the right boundary meets two falls of the lines' contrast, at the symbol's edge and
//   at the paper's edge two modules beyond (the quiet zone between keeps a little); the
//   paper's is the tail of the symbol's and the boundary is the symbol's own.
// - 33 x 33 at 8 px, 15 deg (seed 3108031): the top search's line of one slope grazes the
//   paper's edge, its contrast rises nearly to the symbol's level and falls to zero beyond;
//   that fall lies below the top of the symbol's, so the top boundary is the symbol's.
// - Mirrored symbols: only ECC 200 matrices are read mirrored.
// - 11 x 11 at 7 px, 285 deg (seed 907571): the sampling of the measured lattice alone is
//   checked in OneRegionSamplingOnMeasuredCornersReadsEveryModule.
TEST_F(Ecc000Test, FramesSample) {
    testkit::InitDecoder();  // earlier tests of the binary may reset the decoder's statics
    struct {
        E000FrameCase c;
        E000Miss miss;
    } const cases[] = {
        {{4, 15, 6, 0, false, 1}, E000Miss::None},
        {{3, 47, 5, 0, false, 2}, E000Miss::None},
        {{0, 19, 6, 90, true, 3, 3}, E000Miss::None},
        {{1, 25, 5, 30, false, 4}, E000Miss::None},
        {{2, 31, 4, 345, true, 5, 3}, E000Miss::None},
        {{3, 47, 4, 15, true, 6}, E000Miss::None},
        {{0, 41, 4, 165, true, 4104332}, E000Miss::None},
        {{4, 31, 8, 15, false, 3108031}, E000Miss::None},
        {{4, 21, 8, 180, false, 7, 3}, E000Miss::None},
        {{0, 7, 8, 0, false, 8}, E000Miss::None},
        {{2, 11, 6, 60, false, 9, 3}, E000Miss::None},
        {{4, 17, 5, 120, false, 10, 1, true}, E000Miss::Mirrored},
        {{0, 9, 7, 285, false, 907571}, E000Miss::None},
    };
    for (const auto &k : cases) {
        const E000FrameOutcome r = E000Frame(k.c);
        std::printf("%s: %s\n", E000FrameName(k.c).c_str(),
                    !r.o.fits ? "does not fit" : (r.o.wrong ? "WRONG" : E000MissName(r.miss)));
        ASSERT_TRUE(r.o.fits) << E000FrameName(k.c);
        EXPECT_FALSE(r.o.wrong) << E000FrameName(k.c);
        EXPECT_EQ(r.o.read, k.miss == E000Miss::None) << E000FrameName(k.c);
        EXPECT_STREQ(E000MissName(r.miss), E000MissName(k.miss)) << E000FrameName(k.c);
    }
}

// An ECC 000-140 11 x 11 at 6 px, 165 deg (seed 906331) whose bands count 11 (15 votes) and
// 14 (7 votes): three apart, so the size is the larger, an ECC 200 size, and the data layer
// fails (-10). The re-sampling takes the other band's count, of the other family, and reads
// the symbol; one module fewer (13) did not.
// Earlier tests of the binary may reset the decoder's statics: Init before the frame.
TEST_F(Ecc000Test, AFailedSizeIsResampledAtTheOtherBandsCount) {
    testkit::InitDecoder();
    const E000FrameCase c{1, 9, 6, 165, false, 906331};
    const E000FrameOutcome r = E000Frame(c);
    ASSERT_TRUE(r.o.fits) << E000FrameName(c);
    EXPECT_TRUE(r.o.read) << E000FrameName(c);
    EXPECT_FALSE(r.o.wrong) << E000FrameName(c);
    EXPECT_EQ(r.o.trace.oneRegionRows, 14) << E000FrameName(c);
}

// A one-region lattice as the locating step measured it on a sweep frame (11 x 11 ECC 000
// at 7 px, 285 degrees, seed 907571), sampled alone: every module of the symbol, its
// finder and alternating sides included. The right side's probe lines, moved into the
// region with rounded steps, differ in length by a sample; the profile's first sample,
// reached by one line of three, once read as a dark module of its own, and every row
// was sampled a module off.
TEST_F(Ecc000Test, OneRegionSamplingOnMeasuredCornersReadsEveryModule) {
    const int n = 9, side = n + 2;
    const std::string text = "E0-9";
    const std::vector<uint8_t> modules = testkit::Ecc000SymbolModules(0, 2, text, n);
    ASSERT_EQ(modules.size(), static_cast<size_t>(side * side));
    testkit::RenderOptions o;
    o.moduleSize = 7;
    o.angleDeg = 285;
    o.keystone = 0.08;
    o.blurSigma = 0.8;
    o.noiseSigma = 1;
    o.quietZone = 2;
    o.seed = 907571;
    const testkit::Rendered r = testkit::Render(testkit::FromModules(side, side, modules), o);
    ASSERT_EQ(r.frame.pixels.size(), frame_.size());
    std::copy(r.frame.pixels.begin(), r.frame.pixels.end(), frame_.begin());
    vexo::DM_GEOMETRY g{};
    g.layoutClass = vexo::kDmLayoutSquare1;
    g.regionRows = g.regionCols = 1;
    g.moduleRows = g.moduleCols = side;
    g.darkOnLight = 1;
    std::vector<uint8_t> grey(static_cast<size_t>(side * side), 7), bits(grey.size());
    g.modules = grey.data();
    g.lattice[0][0] = {329, 263};
    g.lattice[0][1] = {347, 195};
    g.lattice[1][0] = {403, 286};
    g.lattice[1][1] = {422, 211};
    ASSERT_EQ(vexo::DM_SampleModules(frame_.data(), &g), 0);
    vexo::MODULE_BITS m{grey.data(), bits.data(), side, side, 1, 1, 12};
    ASSERT_EQ(vexo::Geo_BinariseModules(&m), 1);
    int wrong = 0;
    for (int i = 0; i < side * side; ++i) {
        wrong += bits[static_cast<size_t>(i)] != modules[static_cast<size_t>(i)];
        EXPECT_EQ(bits[static_cast<size_t>(i)], modules[static_cast<size_t>(i)])
            << "row " << i / side << ", column " << i % side << ", grey " << int{grey[static_cast<size_t>(i)]};
    }
    EXPECT_EQ(wrong, 0);
}

// The full sweep, one test per data-area side: 3-8 px, 0-345 degrees, noise 1 and 3, both
// polarities; the level cycles through those the size holds, one per angle. One record per
// frame ("e000 frame: side level px angle noise inverted large read cause seed") for the
// tables. No wrong read anywhere, and every miss is named in kE000Misses with its cause,
// exactly: a miss not named there, named with another cause, or a named miss that reads
// fails the sweep.
//
// kE000Misses was written from the sweep after the half-step mends (a band whose count fails
// counted again, a failed symbol sampled once more, at half-pixel steps): 1,545 misses of
// 12,096 frames, against 1,902 before; 358 frames read that did not, and one that read does
// not (49 x 49, 7 px, 195 deg, light on dark, seed 4707392: now counted off by the large
// path, not traced). Written anew after the L-finder's mends (arm ends followed on to the
// symbol's corner, partners up to 35 degrees off perpendicular, the enclosing L ranked, an
// odd square tried one module under): 1,438 misses, 219 frames read that did not and 112
// that read do not (most now classed counted off or data layer; not traced one by one).
// Written anew after a size that does not snap is counted again with the bands' lines half a
// module inside: 1,271 misses, 167 frames read that did not, none lost.
// Written anew after the timing sides refitted for a symbol that fails and the reduced-copy
// pass: 949 misses (counted off 445, data layer 204, large path counted off 184, one region
// not located 116), 325 frames read that did not, 16 miss for another cause, and three
// that read do not, lost in an earlier change (49 x 49, 8 px, 300 deg, noise 3, seed
// 4708603; 31 x 31, 3 px, 315 deg, noise 3, seed 2903633; 39 x 39, 3 px, 315 deg, seed
// 3703631; not traced).
// After a region whose Ls all fail is scanned again with the other neighbour offered to
// broken arms: 15 frames read that did not (3-5 px, 225-315 deg mostly), three miss for
// another cause (45 x 45, 3 px, 135 deg, noise 3, light on dark: data layer, was counted
// off; 11 x 11, 3 px, 315 deg, noise 3, light on dark: counted off, was one region not
// located; 47 x 47, 3 px, 315 deg, noise 3, light on dark: large path counted off, was
// counted off), none lost.
// The causes below are those of the 1,902 misses before:
// - Rotations of 45, 135, 225 and 315 degrees have no cause of their own: at 4-8 px they
//   read 1,343 of 1,680 frames (the other oblique angles 6,084 of 6,720) and miss for the
//   causes below. At 3 px nearly all miss (4 of 336 read), as counted off or data layer
//   mostly: lines are sampled one whole pixel per step of their major axis, 1.41 px along a
//   diagonal, about two samples to a module of 3 px.
// - one region not located (340; mostly 9 x 9 to 19 x 19, and 49 x 49 at 3 px): the one-region
//   attempt fails, mostly on the standard path (its cell's pair-search scores). The
//   large-symbol path's searches no longer take the paper's edge two modules beyond the
//   symbol for the symbol's own (the fall there is the tail of the symbol's fall).
// - large path counted off (234; 15 x 15 and up, mostly 39 x 39 to 49 x 49 at 3-4 px): the
//   one-region attempt on the large-symbol path measures bands one or two modules off, or
//   counts far from the symbol's size on a cell that is not the symbol's (an L of the data,
//   arms that end well beyond the symbol). Two bands that disagree at the larger sizes, one
//   of them right, are no longer a cause: the better-voted band gives the size. Where a
//   nearly even stretch a module or two inside the symbol makes a larger fall of the lines'
//   contrast than the symbol's edge, the edge's fall is taken for its tail and the count
//   comes out short (47 x 47, 6 px, 30 deg, seed 4506061: 43 for 45).
// - counted off (604; nearly all 9 x 9 to 25 x 25, mostly at 3 px and 7-8 px): the standard
//   path first locates another size (the cause is named by that first size). Traced:
//   - one band right, the other one over (about 100, most at 3 px): the re-sampling
//     reaches the symbol's size and the data layer fails there, as it does when that size
//     is located at once (level 0 and 1 at 3-5 px: 11 x 11, 3 px, 105 deg, seed 903211,
//     bands 12 and 11; 9 x 9, 4 px, 30 deg, light on dark, seed 704062, bands 10 and 9).
//   - at 7-8 px, 9 x 9 to 15 x 15: the band's three lines lie 0-2 px inside the cell's
//     edge, i.e. astride the symbol's outer edge at so large a module, and the nearest-
//     pixel walk of a slanted line swings across that edge with its step period (about 4
//     samples at 15 deg), 60 grey levels or more, above the minimum step: extra edges
//     spread the votes (9 x 9, 7 px, 15 deg, noise 3, seed 707033: bands 12 and 9 with 7
//     votes each; 11 x 11, 8 px, 105 deg, light on dark, seed 908212: 17 and 18).
//   - both bands off the same way, or one band failing its votes and the other off.
//   - 29 x 29 at 3 px, 120 deg (seeds 2703241, 2703243): the edge followed round the
//     symbol's far corner makes the bottom arm's segment touch a short one along the timing
//     side; that pair outscored the symbol's own L, its arms were taken, and the L the
//     ranking kept was not the symbol's. Of two partners in one slot the solid one now
//     wins over one whose inner line alternates, and these read.
// - data layer (723; mostly 3-4 px): located at the right size, the data fails. At level 0 (no
//   error correction) mostly the binarisation's isolated-module correction: a module well
//   on its side of the threshold but more than 12 grey levels off both neighbours along one
//   direction, with a neighbour of the other colour across, is turned over (9 x 9 at 4 px,
//   0 deg, seed 704001: module (1, 3) at 216 between 229 and 232, 41 below, read dark); in
//   202 of the 354 no module is wrong without it. At the coded levels mostly a lattice
//   corner half a module or more off (the sides' probe lines, 0-2 px inside the boundary,
//   then sample the quiet zone and the centres slip a module) or a side that gives no
//   centres on it; at 3 px the rest leave 5-10 % of the modules wrong, beyond what ECC 050
//   and 080 correct.
// - no L, no one-region attempt: the L-finder gives no candidate; every candidate's chain
//   ended before class 1 (a rejected diagonal class, or a candidate that is no symbol L).
// No frame of the sweep gives a small symbol whose diagonals show 4 transitions or fewer
// (class -1): the finder's L and alternating edges add transitions of their own.
// The L-finder's 45-degree mends (merging, the crossing's place, the arm check before the
// slot) read 143 named frames and lose two, not traced: 27 x 27, level 4, 3 px, 315 deg,
// noise 3, seed 2503633 (counted off) and 49 x 49, level 0, 5 px, 225 deg, noise 3, light
// on dark, seed 4705454 (large path counted off).
// The pairing's preference for a solid partner over a timing side reads 56 named frames
// (most at 3 px turned 45 degrees off an axis) and loses none; 17 misses stop at another
// stage now that the symbol's L replaces a corner of its timing sides among the candidates
// (one region not located -> counted off 8, data layer <-> counted off 7, 2 others), not
// traced one by one.
// A short arm's end more than a sixth of the arm short of the edge's end moves there (the
// L-finder, for 2 px modules): 14 named frames of 9 x 9 at 3 px read, none lost; 6 misses
// of 9 x 9 at 3 px stop at another stage now that their first arm reaches the corner (one
// region not located -> counted off 2, -> data layer 1; counted off <-> data layer 3).
// A one-region symbol that fails sampled on a top side parallel to the bottom arm at the
// height of square modules, and arm ends followed on to three times the longer arm: 4 named
// frames read (9 x 9 at 3 px, 11 x 11 at 4 and 5 px, 43 x 43 at 3 px), none lost.
// A short-armed candidate that fails located again with a wider timing-side reach: 19 named
// frames read (9 x 9 and 11 x 11 at 3 px), none lost; 2 of 9 x 9 at 3 px now counted right
// and failing in the data layer (were counted off).
// A short-armed candidate counted without a size located again with that reach once the
// frame has failed otherwise: 6 named frames read (9 x 9 and 11 x 11 at 3 px), none lost; 6
// of 9 x 9 and 11 x 11 at 3 px stop at another stage (one region not located -> counted off
// 5, -> data layer 1).
struct E000MissRow {
    int side, module;
    E000Miss cause;
    uint64_t low, high;  // bit 4 x (angle / 15) + 2 x (noise 3) + (light on dark)
};
constexpr E000MissRow kE000Misses[] = {
    {9, 3, E000Miss::DataLayer, 0x0000000000044040ull, 0x00104050ull},
    {9, 3, E000Miss::CountedOff, 0x11b0a100a0008600ull, 0xa0013008ull},
    {9, 3, E000Miss::OneFails, 0xa00000b000000900ull, 0x00000007ull},
    {9, 4, E000Miss::DataLayer, 0x0010100400000400ull, 0x60010000ull},
    {9, 4, E000Miss::CountedOff, 0x502020a000004800ull, 0x0000208aull},
    {9, 4, E000Miss::OneFails, 0x2000000000000000ull, 0x00040000ull},
    {9, 5, E000Miss::DataLayer, 0x0000000000000000ull, 0x00500010ull},
    {9, 5, E000Miss::CountedOff, 0x0020000000000020ull, 0x2000a000ull},
    {9, 6, E000Miss::CountedOff, 0x0000000000500000ull, 0x20000008ull},
    {9, 7, E000Miss::OneFails, 0x0000000000000000ull, 0x04000000ull},
    {9, 8, E000Miss::CountedOff, 0x0020400030000000ull, 0x900000f0ull},
    {9, 8, E000Miss::OneFails, 0x0000200000000000ull, 0x00000000ull},
    {11, 3, E000Miss::DataLayer, 0x0000000000001000ull, 0x40004040ull},
    {11, 3, E000Miss::CountedOff, 0xf0f3f0f0d0002070ull, 0xa0f0b000ull},
    {11, 3, E000Miss::OneFails, 0x0000000000004000ull, 0x000000b0ull},
    {11, 4, E000Miss::DataLayer, 0x0000000000000000ull, 0x0a000000ull},
    {11, 4, E000Miss::CountedOff, 0x00000a0000020800ull, 0x00000000ull},
    {11, 5, E000Miss::DataLayer, 0x0000000000004000ull, 0x00000000ull},
    {11, 5, E000Miss::CountedOff, 0x00000000a0000000ull, 0x00000000ull},
    {11, 7, E000Miss::CountedOff, 0x0000000050000400ull, 0x20000000ull},
    {11, 8, E000Miss::CountedOff, 0x0000000020000000ull, 0x00000000ull},
    {13, 3, E000Miss::DataLayer, 0x0010000000000000ull, 0x00200050ull},
    {13, 3, E000Miss::CountedOff, 0xd0a000f00065afafull, 0x0ad000a0ull},
    {13, 3, E000Miss::OneFails, 0x20000a0000000000ull, 0x00000000ull},
    {13, 4, E000Miss::DataLayer, 0x0000000000010000ull, 0x00080008ull},
    {13, 4, E000Miss::CountedOff, 0x0000002000000000ull, 0x00000000ull},
    {13, 5, E000Miss::CountedOff, 0x2000000000000000ull, 0x00000000ull},
    {13, 6, E000Miss::CountedOff, 0x0000000000400000ull, 0x00000000ull},
    {13, 6, E000Miss::OneFails, 0x0000800000000000ull, 0x00000080ull},
    {13, 8, E000Miss::CountedOff, 0x0080000040000000ull, 0x00000000ull},
    {15, 3, E000Miss::DataLayer, 0x0040000000000000ull, 0x00000000ull},
    {15, 3, E000Miss::CountedOff, 0xd000a0000010b000ull, 0x00f0a0fcull},
    {15, 3, E000Miss::OneFails, 0x2000000000000000ull, 0x00000000ull},
    {15, 4, E000Miss::DataLayer, 0x0000000000080000ull, 0x00000000ull},
    {15, 4, E000Miss::CountedOff, 0x1000000080000000ull, 0x00000002ull},
    {15, 7, E000Miss::CountedOff, 0x0000000000100000ull, 0x00000000ull},
    {15, 8, E000Miss::CountedOff, 0x0000000000100000ull, 0x00000000ull},
    {17, 3, E000Miss::DataLayer, 0x0000000000000100ull, 0x00000000ull},
    {17, 3, E000Miss::CountedOff, 0xf0b000e0a0007a00ull, 0x00a00000ull},
    {17, 3, E000Miss::OneFails, 0x0000000000000000ull, 0x00000020ull},
    {17, 6, E000Miss::CountedOff, 0x0000100000000400ull, 0x00000000ull},
    {17, 7, E000Miss::OneFails, 0x0000000000400000ull, 0x00000000ull},
    {19, 3, E000Miss::DataLayer, 0x0001000000000000ull, 0x00000050ull},
    {19, 3, E000Miss::CountedOff, 0xb00a08e07000f040ull, 0x808000a1ull},
    {19, 4, E000Miss::DataLayer, 0x0000400004000040ull, 0x00000004ull},
    {19, 4, E000Miss::CountedOff, 0x00000000000000a0ull, 0x00000000ull},
    {19, 5, E000Miss::CountedOff, 0x0000000000800000ull, 0x00000000ull},
    {19, 6, E000Miss::DataLayer, 0x0000001000000000ull, 0x00000000ull},
    {19, 8, E000Miss::LargeOff, 0x0000000000010000ull, 0x00000040ull},
    {19, 8, E000Miss::OneFails, 0x0000000000000000ull, 0x04000000ull},
    {21, 3, E000Miss::DataLayer, 0x000c000000000000ull, 0x00000010ull},
    {21, 3, E000Miss::CountedOff, 0xb00200e4000bf000ull, 0x05b000a2ull},
    {21, 4, E000Miss::CountedOff, 0x0000200000000000ull, 0x00200000ull},
    {21, 5, E000Miss::CountedOff, 0x0000000000200000ull, 0x00000000ull},
    {21, 6, E000Miss::DataLayer, 0x0000005000000000ull, 0x00000000ull},
    {21, 6, E000Miss::CountedOff, 0x0000008000000000ull, 0x00000000ull},
    {23, 3, E000Miss::CountedOff, 0xf0a000b0f000f000ull, 0x57e0a0a0ull},
    {23, 4, E000Miss::DataLayer, 0x0000800000000000ull, 0x00400006ull},
    {23, 4, E000Miss::CountedOff, 0x0000000000000000ull, 0x00200000ull},
    {23, 5, E000Miss::DataLayer, 0x0000010000000000ull, 0x00000000ull},
    {23, 5, E000Miss::CountedOff, 0x0000000000000f00ull, 0x00000000ull},
    {23, 6, E000Miss::LargeOff, 0x0b0000a000100000ull, 0x00000000ull},
    {23, 8, E000Miss::LargeOff, 0x0500000000000f00ull, 0x00000000ull},
    {25, 3, E000Miss::DataLayer, 0x0000000000000d00ull, 0x00000000ull},
    {25, 3, E000Miss::CountedOff, 0xf00800c0b000f200ull, 0x0f1000a0ull},
    {25, 4, E000Miss::CountedOff, 0x0000a00000000000ull, 0x0000000aull},
    {25, 5, E000Miss::CountedOff, 0x9000000000000000ull, 0x00000000ull},
    {25, 7, E000Miss::LargeOff, 0x0400000000000000ull, 0x20000000ull},
    {25, 8, E000Miss::LargeOff, 0x1000000000000000ull, 0x00080000ull},
    {27, 3, E000Miss::DataLayer, 0x0000000020000000ull, 0x00000000ull},
    {27, 3, E000Miss::CountedOff, 0x1000002000000000ull, 0x00004040ull},
    {27, 6, E000Miss::LargeOff, 0x0400000000040000ull, 0x01000000ull},
    {27, 7, E000Miss::LargeOff, 0x0000000000004000ull, 0x04000000ull},
    {29, 3, E000Miss::DataLayer, 0x000d000000000f00ull, 0x058000a0ull},
    {29, 3, E000Miss::CountedOff, 0x2000002000000000ull, 0x00000000ull},
    {29, 4, E000Miss::DataLayer, 0x0000000000000000ull, 0x00500008ull},
    {29, 4, E000Miss::CountedOff, 0x0000005000000000ull, 0x00000000ull},
    {29, 8, E000Miss::LargeOff, 0x0000000000000000ull, 0x0000000aull},
    {31, 3, E000Miss::DataLayer, 0x000d000000000000ull, 0x00000060ull},
    {31, 3, E000Miss::CountedOff, 0x000000a000020000ull, 0x00a00000ull},
    {31, 4, E000Miss::DataLayer, 0x0000000000000000ull, 0x0010000aull},
    {31, 5, E000Miss::DataLayer, 0x2000000000000000ull, 0x00000000ull},
    {31, 5, E000Miss::LargeOff, 0x0010000000000000ull, 0x00010000ull},
    {31, 6, E000Miss::LargeOff, 0x0000000010100000ull, 0x00000000ull},
    {33, 3, E000Miss::DataLayer, 0x0000000000000800ull, 0x00000000ull},
    {33, 3, E000Miss::CountedOff, 0x000000a000002000ull, 0x00800000ull},
    {35, 3, E000Miss::DataLayer, 0x0000000010000000ull, 0x02000000ull},
    {35, 3, E000Miss::CountedOff, 0x0a0000a000000000ull, 0x00000000ull},
    {35, 4, E000Miss::DataLayer, 0x0000000000000040ull, 0x00000000ull},
    {35, 4, E000Miss::LargeOff, 0x0000000200000000ull, 0x00000000ull},
    {35, 8, E000Miss::LargeOff, 0x0000000000000000ull, 0x04000000ull},
    {37, 3, E000Miss::DataLayer, 0x0000000050000100ull, 0x000000b0ull},
    {37, 3, E000Miss::CountedOff, 0x0000000000000000ull, 0x00200000ull},
    {37, 3, E000Miss::OneFails, 0x0000000000000000ull, 0x00100000ull},
    {37, 4, E000Miss::DataLayer, 0x0000006000000000ull, 0x00f00000ull},
    {37, 4, E000Miss::LargeOff, 0x0000200000000000ull, 0x00000000ull},
    {37, 7, E000Miss::LargeOff, 0x0000000000200000ull, 0x00000000ull},
    {39, 3, E000Miss::DataLayer, 0x20050a20b0000c00ull, 0x08000080ull},
    {39, 3, E000Miss::CountedOff, 0x000000100000a000ull, 0x00000000ull},
    {39, 4, E000Miss::DataLayer, 0x0000000000004000ull, 0x00700004ull},
    {39, 6, E000Miss::LargeOff, 0x0000010000040000ull, 0x00000000ull},
    {39, 7, E000Miss::LargeOff, 0x0000000000000000ull, 0x000000a0ull},
    {41, 3, E000Miss::DataLayer, 0x0000008040000000ull, 0x00100040ull},
    {41, 3, E000Miss::CountedOff, 0x0000006000000000ull, 0x00600000ull},
    {41, 4, E000Miss::DataLayer, 0x0000008002001000ull, 0x00500200ull},
    {41, 4, E000Miss::LargeOff, 0x0000000000000008ull, 0x00000000ull},
    {41, 4, E000Miss::OneFails, 0x1000000000000000ull, 0x00000000ull},
    {41, 5, E000Miss::LargeOff, 0x0000000000000000ull, 0x40000000ull},
    {41, 5, E000Miss::OneFails, 0x1000000000000000ull, 0x00000000ull},
    {41, 6, E000Miss::LargeOff, 0x0000000000040000ull, 0x00000000ull},
    {41, 7, E000Miss::LargeOff, 0x0000000000080000ull, 0x06000000ull},
    {43, 3, E000Miss::DataLayer, 0xa00000a050000000ull, 0x00000070ull},
    {43, 3, E000Miss::CountedOff, 0x00000000000a0000ull, 0x00000000ull},
    {43, 4, E000Miss::DataLayer, 0x0000080000000000ull, 0x00120000ull},
    {43, 4, E000Miss::LargeOff, 0x0020020000500000ull, 0x00000a00ull},
    {43, 5, E000Miss::LargeOff, 0x0000000000000000ull, 0x00000001ull},
    {43, 6, E000Miss::LargeOff, 0x2000000000000000ull, 0x00000000ull},
    {43, 8, E000Miss::OneFails, 0x0400000000000000ull, 0x00000000ull},
    {45, 3, E000Miss::DataLayer, 0x0001008000000a10ull, 0x00004100ull},
    {45, 3, E000Miss::CountedOff, 0x0000000020008000ull, 0x00b00000ull},
    {45, 4, E000Miss::DataLayer, 0x0000010000011080ull, 0x00000000ull},
    {45, 4, E000Miss::LargeOff, 0x0005860005000005ull, 0x00000100ull},
    {45, 5, E000Miss::DataLayer, 0x0000020000000000ull, 0x00000000ull},
    {45, 5, E000Miss::LargeOff, 0x0000002000000000ull, 0x00000000ull},
    {45, 6, E000Miss::DataLayer, 0x0000000000000400ull, 0x00000000ull},
    {45, 6, E000Miss::LargeOff, 0x0000000000020000ull, 0x00000000ull},
    {47, 3, E000Miss::DataLayer, 0x00040000f0008000ull, 0x0a0000a0ull},
    {47, 3, E000Miss::LargeOff, 0x0000002000002000ull, 0x00a10000ull},
    {47, 4, E000Miss::DataLayer, 0x0000000000041000ull, 0x00600000ull},
    {47, 4, E000Miss::LargeOff, 0x0000001000400000ull, 0x01000000ull},
    {47, 5, E000Miss::LargeOff, 0x0000040000000000ull, 0x00000000ull},
    {47, 6, E000Miss::DataLayer, 0x0000001100000000ull, 0x00000000ull},
    {47, 6, E000Miss::LargeOff, 0x0040000000000500ull, 0x00000010ull},
    {47, 8, E000Miss::LargeOff, 0x0000000000000000ull, 0x00400000ull},
    {49, 3, E000Miss::DataLayer, 0x0000800000120a00ull, 0x0a800000ull},
    {49, 3, E000Miss::LargeOff, 0x200020f080000000ull, 0x00308000ull},
    {49, 3, E000Miss::OneFails, 0x0000000000400000ull, 0x00000000ull},
    {49, 4, E000Miss::DataLayer, 0x0000a00100001000ull, 0x00304000ull},
    {49, 4, E000Miss::LargeOff, 0xa0004008000ac000ull, 0x80020020ull},
    {49, 4, E000Miss::OneFails, 0x0000080000000000ull, 0x00000008ull},
    {49, 5, E000Miss::DataLayer, 0x2000000000000000ull, 0x00000000ull},
    {49, 5, E000Miss::LargeOff, 0x8004080000001000ull, 0x00000000ull},
    {49, 6, E000Miss::LargeOff, 0x0000030000000000ull, 0x00200001ull},
    {49, 7, E000Miss::DataLayer, 0x0000000000000000ull, 0x00100000ull},
    {49, 8, E000Miss::LargeOff, 0x0000000000000000ull, 0x00040000ull},
};

// Named misses at most (the ceiling only goes down: a frame read once and lost again is a
// fault to mend or state, never an entry added to stay green).
constexpr int kE000MissCeiling = 652;

int E000NamedFrames() {
    int n = 0;
    for (const E000MissRow &r : kE000Misses) n += std::popcount(r.low) + std::popcount(r.high);
    return n;
}

E000Miss E000NamedMiss(const E000FrameCase &c) {
    const int bit = 4 * (c.angle / 15) + 2 * (c.noise == 3) + (c.invert ? 1 : 0);
    for (const E000MissRow &r : kE000Misses) {
        if (r.side != c.n + 2 || r.module != c.module) continue;
        if (((bit < 64 ? r.low >> bit : r.high >> (bit - 64)) & 1) != 0) return r.cause;
    }
    return E000Miss::None;
}

class Ecc000FramesSlow : public ::testing::TestWithParam<int> {};

TEST_P(Ecc000FramesSlow, FullSweep) {
    // Earlier tests of the binary leave the decoder's statics reset (run whole, every frame
    // of the sweep was "no L").
    testkit::InitDecoder();
    EXPECT_LE(E000NamedFrames(), kE000MissCeiling) << "the named misses grew";
    const int n = GetParam();
    std::vector<int> levels;
    for (int level : kE000Levels) {
        if (testkit::Ecc000Capacity(level, 2, n) >= 1) levels.push_back(level);
    }
    ASSERT_FALSE(levels.empty());
    int read = 0, fitted = 0;
    std::map<std::string, int> causes;
    for (int module = 3; module <= 8; ++module) {
        for (int angle = 0; angle < 360; angle += 15) {
            const int level = levels[static_cast<size_t>(angle / 15 + module) % levels.size()];
            for (int noise : {1, 3}) {
                for (bool invert : {false, true}) {
                    E000FrameCase c{level, n, module, angle, invert, 0, noise};
                    c.seed = static_cast<uint64_t>(n) * 100000 + module * 1000 + angle * 2 + noise + invert;
                    const E000FrameOutcome r = E000Frame(c);
                    if (!r.o.fits) continue;
                    ++fitted;
                    read += r.o.read;
                    if (!r.o.read) ++causes[E000MissName(r.miss)];
                    EXPECT_FALSE(r.o.wrong) << "wrong read: " << E000FrameName(c);
                    EXPECT_STREQ(E000MissName(r.miss), E000MissName(E000NamedMiss(c))) << E000FrameName(c);
                    std::printf("e000 frame: %d %d %d %d %d %d %d %d %s %llu\n", n + 2, level, module, angle, noise,
                                invert, r.o.large, r.o.read, E000MissName(r.miss),
                                static_cast<unsigned long long>(c.seed));
                }
            }
        }
    }
    std::printf("%d x %d: %d of %d read\n", n + 2, n + 2, read, fitted);
    for (const auto &[name, k] : causes) std::printf("%d x %d misses: %s %d\n", n + 2, n + 2, name.c_str(), k);
    ASSERT_GT(fitted, 0);
}

INSTANTIATE_TEST_SUITE_P(Sides, Ecc000FramesSlow, ::testing::Range(7, 48, 2));

}  // namespace
