// Micro QR: symbols made with libzint (and libqrencode where installed), read as module
// matrices through the codeword stage and as rendered frames through the whole decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/adapters.h"
#include "core/module_types.h"
#include "core/params.h"
#include "core/pixel.h"
#include "core/test_hooks.h"
#include "qr/mqr_codewords.h"
#include "qr/mqr_decode.h"
#include "qr/qr_format.h"
#include "qr/qr_matrix.h"
#include "mqr_frames_util.h"
#include "qr_test_util.h"
#include "support/render.h"
#include "support/testkit.h"
#include "vexo3.h"

#if defined(STACK_HAVE_QRENCODE)
#include <qrencode.h>
#endif

namespace {

using qr_test::BitWriter;

constexpr uint32_t kMicroQrCodeId = 0x103;  // symbology number 259

using mqrframes::kKinds;
using mqrframes::MicroQr;
using mqrframes::SymbolKind;

// The module matrix of a symbol (1 dark) and the five format data bits read from it.
struct MqrMatrix {
    int size = 0;
    std::vector<uint8_t> bits;
    int format = -1;
};

constexpr int kMqrFormatPos[15][2] = {{8, 1}, {8, 2}, {8, 3}, {8, 4}, {8, 5}, {8, 6}, {8, 7}, {8, 8},
                                   {7, 8}, {6, 8}, {5, 8}, {4, 8}, {3, 8}, {2, 8}, {1, 8}};

MqrMatrix MatrixOf(int size, std::vector<uint8_t> bits) {
    MqrMatrix m;
    m.size = size;
    m.bits = std::move(bits);
    int word = 0;
    for (int i = 0; i < 15; ++i) word |= (m.bits[kMqrFormatPos[i][1] * size + kMqrFormatPos[i][0]] ? 1 : 0) << i;
    const int corrected = vexo::MQR_CorrectFormatWord(word);
    if (corrected > 0) m.format = ((corrected ^ vexo::kMqrFormatMask) >> 10) & 31;
    return m;
}

MqrMatrix MatrixOf(const testkit::Symbol &sym) { return MatrixOf(sym.rows, sym.modules); }

// The codewords of a matrix in symbol order, the 4-bit one in the high half.
std::vector<int> MqrCodewordsOf(const MqrMatrix &m) {
    int cw[vexo::kMqrMaxCodewords];
    const int n = vexo::MQR_ReadCodewordUnits(m.bits.data(), m.format >> 2, vexo::MQR_QrMaskOf(m.format & 3), cw);
    std::vector<int> v(cw, cw + (n > 0 ? n : 0));
    const vexo::MQR_SYMBOL_ROW *row = vexo::MQR_SymbolRow(m.format >> 2);
    const int number = m.format >> 2;
    if (number == 0 || number == 3 || number == 4) v[static_cast<size_t>(row->dataCodewords) - 1] <<= 4;
    return v;
}

// The matrix holding these codewords (symbol order, the 4-bit one in the high half) in
// place of the given symbol's: each module of a codeword is found by flipping it.
MqrMatrix MqrWithCodewords(const MqrMatrix &base, const std::vector<int> &target) {
    MqrMatrix m = base;
    const std::vector<int> have = MqrCodewordsOf(base);
    for (int cell = 0; cell < m.size * m.size; ++cell) {
        MqrMatrix probe = base;
        probe.bits[static_cast<size_t>(cell)] ^= 1;
        const std::vector<int> now = MqrCodewordsOf(probe);
        for (size_t j = 0; j < now.size() && j < target.size(); ++j) {
            const int bit = now[j] ^ have[j];
            if (bit != 0 && (target[j] ^ have[j]) & bit) m.bits[static_cast<size_t>(cell)] ^= 1;
        }
    }
    return m;
}

// An M1 whose stream counts six digits, "123" then "456": the second group runs three bits
// past the 20 data bits, into the spare four that must stay 0 (456 ends in three 0 bits).
MqrMatrix MqrM1SixDigits() {
    const MqrMatrix base = MatrixOf(MicroQr(kKinds[0], 1));
    const std::vector<uint8_t> data = BitWriter().Put(6, 3).Put(123, 10).Put(456, 10).Bytes(3);
    EXPECT_EQ(data[2] & 0x0F, 0);
    const std::vector<uint8_t> check = qr_test::RsCheck({data[0], data[1], static_cast<uint8_t>(data[2] & 0xF0)}, 2);
    return MqrWithCodewords(base, {data[0], data[1], data[2] & 0xF0, check[0], check[1]});
}

class MicroQrCodewords : public qr_test::QrTest {
protected:
    // Decodes the matrix: the status, and the text on success.
    int Decode(const MqrMatrix &m, std::string *text) {
        uint8_t out[64] = {};
        const int rc = vexo::MQR_DecodeCodewords(m.format, m.bits.data(), out, 64);
        if (rc == 0) *text = qr_test::Text(out, vexo::g_qrData.length);
        return rc;
    }
    static std::vector<int> Codewords(const MqrMatrix &m) { return MqrCodewordsOf(m); }
};

// Every symbol number and mask from libzint: format data as asked, exact text, "]Q1".
TEST_F(MicroQrCodewords, EverySymbolAndMask) {
    for (const SymbolKind &k : kKinds) {
        for (int mask = 0; mask < 4; ++mask) {
            const testkit::Symbol sym = MicroQr(k, mask);
            ASSERT_TRUE(sym.ok) << k.name << ": " << sym.error;
            const MqrMatrix m = MatrixOf(sym);
            ASSERT_EQ(m.format, k.number * 4 + mask) << k.name << " mask " << mask;
            std::string text;
            ASSERT_EQ(Decode(m, &text), 0) << k.name << " mask " << mask;
            EXPECT_EQ(text, k.text) << k.name << " mask " << mask;
            EXPECT_EQ(qr_test::AimId(), "]Q1");
            EXPECT_EQ(vexo::g_qrSymbol.kind, vexo::kQrKindMicro);
        }
    }
}

// An M1 stream counting six digits holds only five digits' bits: the data stage keeps the
// digits read before it ran out (three here), so no M1 text reaches the M1 check above five
// digits. The check itself refuses more than five characters or a non-digit.
TEST_F(MicroQrCodewords, M1TextCheck) {
    const MqrMatrix m = MqrM1SixDigits();
    ASSERT_EQ(m.format, 1);
    std::vector<int> cw = MqrCodewordsOf(m);
    const std::vector<int> before = cw;
    EXPECT_EQ(vexo::MQR_CorrectBlock(0, cw.data()), 0);
    EXPECT_EQ(cw, before);
    std::string text;
    ASSERT_EQ(Decode(m, &text), 0);
    EXPECT_EQ(text, "123");
    struct Case {
        const char *text;
        int valid;
    };
    const Case kCases[] = {{"12345", 1}, {"0", 1}, {"", 1}, {"123456", 0}, {"12A45", 0}, {"1234 ", 0}, {"/", 0}, {":", 0}};
    for (const Case &c : kCases) {
        EXPECT_EQ(vexo::MQR_M1TextValid(reinterpret_cast<const uint8_t *>(c.text), static_cast<int32_t>(std::string(c.text).size())),
                  c.valid)
            << c.text;
    }
}

#if defined(STACK_HAVE_QRENCODE)
// A second encoder chooses its own masks: every version and level it makes reads.
TEST_F(MicroQrCodewords, SecondEncoder) {
    struct Case {
        int version;
        QRecLevel level;
        const char *text;
    };
    const Case kCases[] = {{1, QR_ECLEVEL_L, "12345"}, {1, QR_ECLEVEL_L, "90210"}, {2, QR_ECLEVEL_L, "AB-12"},
                           {2, QR_ECLEVEL_M, "4711"},  {3, QR_ECLEVEL_L, "micro qr!"}, {3, QR_ECLEVEL_M, "QR3-M"},
                           {4, QR_ECLEVEL_L, "Micro QR, M4-L"}, {4, QR_ECLEVEL_M, "m4 medium 42"}, {4, QR_ECLEVEL_Q, "M4 Q!"},
                           {3, QR_ECLEVEL_L, "1234567890123"}};
    for (const Case &c : kCases) {
        QRcode *q = QRcode_encodeStringMQR(c.text, c.version, c.level, QR_MODE_8, 1);
        ASSERT_NE(q, nullptr) << c.text;
        std::vector<uint8_t> bits(static_cast<size_t>(q->width * q->width));
        for (size_t i = 0; i < bits.size(); ++i) bits[i] = q->data[i] & 1;
        const MqrMatrix m = MatrixOf(q->width, bits);
        QRcode_free(q);
        std::string text;
        EXPECT_EQ(Decode(m, &text), 0) << c.text;
        EXPECT_EQ(text, c.text);
        // Every codeword sits where the block expects it: no correction was needed.
        std::vector<int> cw = Codewords(m);
        const std::vector<int> before = cw;
        EXPECT_EQ(vexo::MQR_CorrectBlock(m.format >> 2, cw.data()), 0) << c.text;
        EXPECT_EQ(cw, before) << c.text;
    }
}
#endif

// M1 "12345": no mode indicator, a 3-bit count, the numeric segment ends the stream.
TEST_F(MicroQrCodewords, M1DigitsWithoutModeIndicator) {
    const std::vector<uint8_t> bytes = BitWriter().Put(5, 3).Put(123, 10).Put(45, 7).Bytes(3);
    uint8_t out[16];
    ASSERT_EQ(vexo::MQR_DecodeData(bytes.data(), 3, 0, out, 16), 0);
    EXPECT_EQ(qr_test::Text(out, vexo::g_qrData.length), "12345");
    // An M4 mode indicator of 100 and above is refused.
    for (int mode = 4; mode < 8; ++mode) {
        const std::vector<uint8_t> m4 = BitWriter().Put(static_cast<uint32_t>(mode), 3).Put(1, 5).Bytes(16);
        EXPECT_EQ(vexo::MQR_DecodeData(m4.data(), 16, 5 * 4, out, 16), -1) << mode;
    }
    const std::vector<uint8_t> m4 = BitWriter().Put(1, 3).Put(1, 5).Put(10, 6).Bytes(16);
    EXPECT_EQ(vexo::MQR_DecodeData(m4.data(), 16, 5 * 4, out, 16), 0);
    EXPECT_EQ(qr_test::Text(out, vexo::g_qrData.length), "A");
}

TEST_F(MicroQrCodewords, Terminators) {
    struct Case {
        int version, left, next;
        int stop;
    };
    const Case kCases[] = {{-1, 2, 0xFF, 1}, {-1, 3, 0x00, 1}, {-1, 3, 0x20, 0}, {-2, 4, 0xFF, 1}, {-2, 5, 0x08, 0},
                           {-3, 7, 0x01, 1}, {-3, 7, 0x02, 0}, {-4, 8, 0xFF, 1}, {-4, 9, 0x80, 0}, {-5, 9, 0xFF, 1}};
    for (const Case &c : kCases) {
        const uint8_t bytes[2] = {static_cast<uint8_t>(c.next), 0xFF};
        vexo::QR_BITS bits;
        vexo::QR_InitBits(&bits, bytes, 2, 16);
        EXPECT_EQ(vexo::MQR_IsTerminator(&bits, c.left, c.version), c.stop) << c.version << " " << c.left;
    }
}

// The 4-bit last data codeword of M1 and M3 enters the block shifted to the high half: a
// symbol whose 4-bit codeword is not 0 is a codeword as read (M3-L: the 11th codeword, M3-M:
// the 9th).
TEST_F(MicroQrCodewords, HalfCodewordReachesTheBlockClean) {
    struct Case {
        int level, version;
        const char *text;
        size_t halfIndex;
    };
    const Case kCases[] = {{1, 1, "12345", 2}, {1, 1, "90210", 2}, {1, 3, "12345678901234567890123", 10},
                           {2, 3, "123456789012345678", 8}};
    for (const Case &c : kCases) {
        bool nonZero = false;
        for (int mask = 0; mask < 4; ++mask) {
            const MqrMatrix m = MatrixOf(MicroQr(c.text, c.level, c.version, mask));
            std::vector<int> cw = Codewords(m);
            ASSERT_GT(cw.size(), c.halfIndex);
            nonZero = nonZero || cw[c.halfIndex] != 0;
            EXPECT_EQ(cw[c.halfIndex] & 0x0F, 0);
            const std::vector<int> before = cw;
            EXPECT_EQ(vexo::MQR_CorrectBlock(m.format >> 2, cw.data()), 0) << c.text << " mask " << mask;
            EXPECT_EQ(cw, before) << c.text << " mask " << mask;
        }
        EXPECT_TRUE(nonZero) << c.text;
    }
}

// Printed M3 symbols whose check codewords were computed with 0xFF for the 4-bit codeword
// while it holds its data bits: the block corrects only that codeword, with bits left in
// its low half. The text stands when it ends before the 4-bit codeword (the corrected value
// gives the same text); a text running into it, or any other codeword corrected besides,
// is refused.
TEST_F(MicroQrCodewords, HalfCodewordInDoubt) {
    struct Case {
        int level;
        const char *text;
        int damaged;  // further data codewords damaged
        bool reads;
    };
    const Case kCases[] = {{2, "ezik", 0, true},        {1, "Victus", 0, true}, {2, "123456789012345678", 0, false},
                           {2, "ezik", 1, false}};
    for (const Case &c : kCases) {
        const MqrMatrix base = MatrixOf(MicroQr(c.text, c.level, 3, 2));
        const vexo::MQR_SYMBOL_ROW *row = vexo::MQR_SymbolRow(base.format >> 2);
        std::vector<int> cw = Codewords(base);
        const size_t half = static_cast<size_t>(row->dataCodewords) - 1;
        std::vector<uint8_t> data(cw.begin(), cw.begin() + static_cast<long>(half));
        data.push_back(0xFF);
        const std::vector<uint8_t> check = qr_test::RsCheck(data, row->totalCodewords - row->dataCodewords);
        for (size_t j = 0; j < check.size(); ++j) cw[half + 1 + j] = check[j];
        for (int d = 0; d < c.damaged; ++d) cw[static_cast<size_t>(d)] ^= 0x01;
        std::vector<int> block = cw;
        int corrected = 0;
        EXPECT_EQ(vexo::MQR_CorrectBlock(base.format >> 2, block.data(), &corrected), c.damaged == 0 ? vexo::kMqrHalfInDoubt : -1)
            << c.text;
        std::string text;
        const int rc = Decode(MqrWithCodewords(base, cw), &text);
        EXPECT_EQ(rc == 0, c.reads) << c.text << " damaged " << c.damaged;
        if (rc == 0) {
            EXPECT_EQ(text, c.text);
        }
    }
}

// Damaged codewords: up to half the check codewords correct (M1 detects only), one more
// never gives a wrong text. M2-L and M2-M read the same positions with 5 and 6 checks; an M3
// corrects as many as its block allows with the 4-bit codeword in the high half.
TEST_F(MicroQrCodewords, DamageUpToTheBlockCapacity) {
    const int kCorrectable[8] = {0, 2, 3, 3, 4, 4, 5, 7};
    for (const SymbolKind &k : kKinds) {
        for (uint32_t seed = 1; seed <= 6; ++seed) {
            const testkit::Symbol sym = MicroQr(k, static_cast<int>(seed % 4));
            const MqrMatrix clean = MatrixOf(sym);
            const vexo::MQR_SYMBOL_ROW *row = vexo::MQR_SymbolRow(k.number);
            std::mt19937 rng(seed);
            std::vector<int> order(static_cast<size_t>(row->totalCodewords));
            for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
            std::shuffle(order.begin(), order.end(), rng);
            for (int errors : {kCorrectable[k.number], kCorrectable[k.number] + 1}) {
                // Damage whole codewords by flipping one module of each unit: the units are
                // found by flipping modules until the codeword changes.
                MqrMatrix m = clean;
                const std::vector<int> base = Codewords(clean);
                int damaged = 0;
                for (int idx = 0; idx < errors; ++idx) {
                    const size_t target = static_cast<size_t>(order[static_cast<size_t>(idx)]);
                    for (int cell = 0; cell < m.size * m.size; ++cell) {
                        m.bits[static_cast<size_t>(cell)] ^= 1;
                        const std::vector<int> now = Codewords(m);
                        int changed = 0;
                        for (size_t j = 0; j < now.size(); ++j) changed += now[j] != base[j] ? 1 : 0;
                        if (changed == damaged + 1 && now[target] != base[target]) {
                            ++damaged;
                            break;
                        }
                        m.bits[static_cast<size_t>(cell)] ^= 1;
                    }
                }
                ASSERT_EQ(damaged, errors) << k.name;
                std::string text;
                const int rc = Decode(m, &text);
                const std::string where = std::string(k.name) + " seed " + std::to_string(seed) + " errors " +
                                          std::to_string(errors);
                if (errors <= kCorrectable[k.number]) {
                    EXPECT_EQ(rc, 0) << where;
                    EXPECT_EQ(text, k.text) << where;
                } else if (rc == 0) {
                    EXPECT_EQ(text, k.text) << where;
                }
                if (k.number == 0 && errors == 1) {
                    EXPECT_EQ(rc, -2) << "M1 detects only: " << where;
                }
            }
        }
    }
}

// ---- Outline and grid routines.

TEST(MicroQrOutline, RingWindowAndCosine) {
    EXPECT_EQ(vexo::MQR_RingWindow(13), 2);
    EXPECT_EQ(vexo::MQR_RingWindow(21), 3);
    EXPECT_EQ(vexo::MQR_RingWindow(40), 4);
    EXPECT_EQ(vexo::MQR_RingWindow(34), 4);
    EXPECT_EQ(vexo::MQR_RingWindow(35), 4);
    // Ring points 600 px apart (1/16 pixel): the same as a 128-bit reference.
    std::mt19937 rng(7);
    for (int i = 0; i < 200; ++i) {
        auto coord = [&] { return static_cast<int32_t>(rng() % (600 * 16)) + 1000; };
        const vexo::GEO_POINT p{coord(), coord()}, q{coord(), coord()}, r{coord(), coord()};
        const __int128 ux = q.x - p.x, uy = q.y - p.y, vx = r.x - p.x, vy = r.y - p.y;
        const __int128 a = ux * ux + uy * uy, b = vx * vx + vy * vy, c = (q.x - r.x) * static_cast<__int128>(q.x - r.x) +
                                                                           (q.y - r.y) * static_cast<__int128>(q.y - r.y);
        const __int128 n = (a + b - c) * (a + b - c), d = 4 * a * b;
        const int expect = n > 0 && d > 0 ? static_cast<int>(1024 * n / d) : 0;
        EXPECT_EQ(vexo::MQR_Cos2x1024(&p, &q, &r), expect) << i;
    }
    const vexo::GEO_POINT o{0, 0}, x{100, 0}, y{0, 100}, mx{-50, 0};
    EXPECT_EQ(vexo::MQR_Cos2x1024(&o, &x, &y), 0);
    EXPECT_EQ(vexo::MQR_Cos2x1024(&o, &x, &mx), 1024);
}

TEST(MicroQrOutline, BandCentre) {
    // Dark centre, light inner ring, dark ring from 20 to 27, light beyond (polarity 1).
    std::vector<uint8_t> v(40, 220);
    for (int i = 0; i < 6; ++i) v[static_cast<size_t>(i)] = 30;
    for (int i = 20; i < 28; ++i) v[static_cast<size_t>(i)] = 30;
    vexo::MQR_BAND_PROBE p{v.data(), 40, 2, 1, 0, 0};
    ASSERT_EQ(vexo::MQR_FindBandCentre(&p), 1);
    EXPECT_NEAR(p.position / 16.0, 23.5, 1.5);
    // Without the second rising edge no band is taken.
    std::vector<uint8_t> open = v;
    for (size_t i = 20; i < open.size(); ++i) open[i] = 30;
    vexo::MQR_BAND_PROBE q{open.data(), 40, 2, 1, 0, 0};
    EXPECT_EQ(vexo::MQR_FindBandCentre(&q), 0);
    // The inverted profile reads with polarity 0.
    std::vector<uint8_t> inv(v.size());
    for (size_t i = 0; i < v.size(); ++i) inv[i] = static_cast<uint8_t>(250 - v[i]);
    vexo::MQR_BAND_PROBE r{inv.data(), 40, 2, 0, 0, 0};
    ASSERT_EQ(vexo::MQR_FindBandCentre(&r), 1);
    EXPECT_NEAR(r.position / 16.0, 23.5, 1.5);
    // The raw-sum search finds the same band.
    vexo::MQR_BAND_PROBE raw{v.data(), 40, 2, 1, 0, 0};
    ASSERT_EQ(vexo::MQR_FindBandCentreRaw(&raw), 1);
    EXPECT_NEAR(raw.position / 16.0, 23.5, 2.5);
    // A ring band at 2 px a module, blurred over four samples: the window's two samples
    // alone snap its centre to a whole sample; widened, the centroid comes near the whole
    // band's (weights 70, 180, 160, 50 at 5-8: 6.41).
    std::vector<uint8_t> thin(24, 220);
    for (int i = 0; i < 3; ++i) thin[static_cast<size_t>(i)] = 30;
    thin[5] = 150;
    thin[6] = 40;
    thin[7] = 60;
    thin[8] = 170;
    vexo::MQR_BAND_PROBE narrow{thin.data(), 24, 2, 1, 0, 0};
    vexo::MQR_BAND_PROBE wide{thin.data(), 24, 2, 1, 0, 1};
    ASSERT_EQ(vexo::MQR_FindBandCentre(&narrow), 1);
    ASSERT_EQ(vexo::MQR_FindBandCentre(&wide), 1);
    EXPECT_NEAR(wide.position / 16.0, 6.41, 0.25);
    EXPECT_GT(std::abs(narrow.position / 16.0 - 6.41), 0.35);
    // Smoothing.
    const uint8_t s[5] = {10, 20, 30, 40, 50};
    uint8_t out[5];
    EXPECT_EQ(vexo::MQR_SmoothProfile(s, 5, 2, out), 4);
    EXPECT_EQ(out[0], 15);  // 30 * 32768 >> 16
    EXPECT_EQ(out[3], 45);
}

// Points on a square of side 2s around (c, c), n per side (corners once), in ray order.
std::vector<vexo::GEO_POINT> SquarePoints(int c, int s, int perSide) {
    std::vector<vexo::GEO_POINT> p;
    const int corners[4][2] = {{c + s, c - s}, {c + s, c + s}, {c - s, c + s}, {c - s, c - s}};
    for (int side = 0; side < 4; ++side) {
        const int *a = corners[side], *b = corners[(side + 1) % 4];
        for (int k = 0; k < perSide; ++k) {
            p.push_back({a[0] + (b[0] - a[0]) * k / perSide, a[1] + (b[1] - a[1]) * k / perSide});
        }
    }
    return p;
}

TEST(MicroQrOutline, RunsToFourSides) {
    // A clean square: four sides.
    std::vector<vexo::GEO_POINT> sq = SquarePoints(8000, 800, 9);
    vexo::MQR_RUN runs[vexo::kMqrMaxRuns] = {};
    int n = static_cast<int>(sq.size());
    int made = vexo::MQR_SplitRuns(sq.data(), n, runs, vexo::kMqrMaxRuns);
    EXPECT_GE(made, 4);
    EXPECT_EQ(vexo::MQR_FitRunLines(sq.data(), n, runs, made), 4);
    // A side broken by a spot (a point pushed out): the extra runs merge or are dropped.
    std::vector<vexo::GEO_POINT> spot = sq;
    spot[4].x += 300;
    made = vexo::MQR_SplitRuns(spot.data(), n, runs, vexo::kMqrMaxRuns);
    EXPECT_GT(made, 4);
    EXPECT_EQ(vexo::MQR_FitRunLines(spot.data(), n, runs, made), 4);
    // A zigzag ring splits into many short runs; merged back, every point is fitted
    // without passing the gather buffer.
    std::vector<vexo::GEO_POINT> zig = sq;
    for (size_t i = 0; i < zig.size(); i += 2) {
        zig[i].x += (i % 4 == 0 ? 60 : -60);
        zig[i].y += (i % 4 == 0 ? -60 : 60);
    }
    made = vexo::MQR_SplitRuns(zig.data(), n, runs, vexo::kMqrMaxRuns);
    EXPECT_GT(made, 8);
    const int left = vexo::MQR_FitRunLines(zig.data(), n, runs, made);
    EXPECT_LE(left, 4);
    // Checked forms.
    EXPECT_EQ(vexo::MQR_SplitRunsChecked(sq.data(), 1, runs, 35), 0);
    EXPECT_EQ(vexo::MQR_SplitRunsChecked(sq.data(), n, runs, 0), 0);
    vexo::MQR_RUN a{}, b{};
    a.end0 = {0, 0};
    a.end1 = {100, 0};
    b.end0 = {200, 1};
    b.end1 = {300, 1};
    EXPECT_EQ(vexo::MQR_RunsCollinear(&a, &b), 1);
    EXPECT_EQ(vexo::MQR_RunsCollinearChecked(&a, &b), 0);
    a.valid = b.valid = 1;
    EXPECT_EQ(vexo::MQR_RunsCollinearChecked(&a, &b), 1);
}

TEST(MicroQrOutline, RotateCornersAndDiagonals) {
    const vexo::GEO_POINT c[4] = {{0, 100}, {0, 0}, {100, 0}, {100, 100}};
    for (int o = 0; o < 4; ++o) {
        vexo::GEO_POINT r[4] = {c[0], c[1], c[2], c[3]};
        ASSERT_EQ(vexo::MQR_RotateCorners(r, o), 1);
        const int shift = (o + 1) % 4;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(r[k].x, c[(k + shift) % 4].x) << o;
    }
    vexo::GEO_POINT r[4] = {c[0], c[1], c[2], c[3]};
    EXPECT_EQ(vexo::MQR_RotateCorners(r, 4), 0);
    EXPECT_EQ(r[0].y, 100);
    const vexo::GEO_POINT centre{50, 50}, off{80, 20};
    EXPECT_EQ(vexo::MQR_CheckDiagonals(&centre, c), 1);
    EXPECT_EQ(vexo::MQR_CheckDiagonals(&off, c), 0);
}

// Orientation from the variation along the lines just outside the finder's four sides: the
// pair of neighbouring sides with the largest sum faces the data; two equal largest pairs fail.
int g_mqrSideAmplitude[4];  // left, top, right, bottom
int32_t MqrSideSampler(int32_t x16, int32_t y16, int32_t) {
    const int side = x16 < 0 ? 0 : y16 < 0 ? 1 : x16 > 66 * 16 ? 2 : 3;
    const int along = side == 0 || side == 2 ? y16 : x16;
    return 100 + ((along + 8) / (11 * 16)) % 2 * g_mqrSideAmplitude[side];
}

TEST(MicroQrOutline, OrientationTie) {
    const vexo::SamplePointFn saved = vexo::g_frame.sampleBilinear;
    vexo::g_frame.sampleBilinear = MqrSideSampler;
    const vexo::GEO_POINT pts[5] = {{0, 66 * 16}, {0, 0}, {66 * 16, 0}, {66 * 16, 66 * 16}, {33 * 16, 33 * 16}};
    vexo::PERSPECTIVE w{};
    ASSERT_EQ(vexo::MQR_FitFinderTransform(pts, &w), 1);
    struct Case {
        int left, top, right, bottom, expect;
    };
    // Pair sums: left + bottom, left + top, top + right, right + bottom.
    const Case kCases[] = {{20, 10, 0, 0, 1},  {0, 10, 20, 0, 2},  {0, 0, 20, 10, 3}, {20, 0, 0, 10, 0},
                           {20, 10, 0, 10, -1}, {0, 10, 20, 10, -1}, {5, 5, 5, 5, -1},  {0, 0, 0, 0, -1}};
    for (const Case &c : kCases) {
        g_mqrSideAmplitude[0] = c.left;
        g_mqrSideAmplitude[1] = c.top;
        g_mqrSideAmplitude[2] = c.right;
        g_mqrSideAmplitude[3] = c.bottom;
        EXPECT_EQ(vexo::MQR_FindOrientation(&w), c.expect) << c.left << " " << c.top << " " << c.right << " " << c.bottom;
    }
    vexo::g_frame.sampleBilinear = saved;
}

// Spacing test of the finder's edge keys (0, 2, 4, 10, 12, 14), each set on its own: a stray
// line before the outer edge in one set (text close above a symbol) moves that set only.
TEST(MicroQrGrid, FinderSpacing) {
    struct Case {
        const char *what;
        int keys[7];
        int expect;
    };
    const Case kCases[] = {
        {"clean", {0, 2, 4, 10, 12, 14, 16}, 0},
        {"six lines: the seventh repeats", {0, 2, 4, 10, 12, 14, 14}, 0},
        {"extra line before the outer edge", {-2, 0, 2, 4, 10, 12, 14}, 1},
        {"extra line next to the outer edge", {-1, 0, 2, 4, 10, 12, 14}, 1},
        {"first spacing above 3", {-6, 0, 2, 4, 10, 12, 14}, 1},
        {"six lines, first spacing above 3: zero last spacing", {-6, 0, 2, 4, 10, 12, 12}, 1},
        {"six lines from the outer edge", {-5, 1, 3, 5, 11, 13, 13}, 1},
        {"wide middle", {0, 2, 4, 12, 14, 16, 18}, -1},
        {"two extra lines", {-4, -2, 0, 2, 4, 10, 12}, -1},
    };
    for (const Case &c : kCases) EXPECT_EQ(vexo::MQR_FinderStart(c.keys), c.expect) << c.what;
}

// The nine finder points from six column and six row lines; a parallel pair anywhere behind
// them fails the fit at that crossing, and the centre point is never formed from it.
TEST(MicroQrGrid, FinderPointsAndParallelPair) {
    const int keys[6] = {0, 2, 4, 10, 12, 14};
    vexo::LINE_FIT cols[6], rows[6];
    auto columnAt = [](int key) { return vexo::LINE_FIT{0.05, 800.0 + 48.0 * key, 0}; };  // x = 0.05 y + c
    auto rowAt = [](int key) { return vexo::LINE_FIT{-0.05, 600.0 + 48.0 * key, 1}; };     // y = -0.05 x + c
    for (int k = 0; k < 6; ++k) {
        cols[k] = columnAt(keys[k]);
        rows[k] = rowAt(keys[k]);
    }
    vexo::GEO_POINT p[9];
    ASSERT_EQ(vexo::MQR_FinderPoints(cols, rows, p), 1);
    vexo::GEO_POINT centre{};
    const vexo::LINE_FIT midCol = columnAt(7), midRow = rowAt(7);
    ASSERT_EQ(vexo::Geo_IntersectLineFits(&midCol, &midRow, &centre), 1);
    EXPECT_NEAR(p[8].x, centre.x, 2);
    EXPECT_NEAR(p[8].y, centre.y, 2);
    // Each line in turn made parallel to a line it is crossed with.
    for (int which = 0; which < 12; ++which) {
        vexo::LINE_FIT a[6], b[6];
        std::copy(cols, cols + 6, a);
        std::copy(rows, rows + 6, b);
        if (which < 6) {
            a[which] = b[which];
        } else {
            b[which - 6] = a[which - 6];
        }
        vexo::GEO_POINT q[9];
        for (vexo::GEO_POINT &v : q) v = {-12345, -12345};
        EXPECT_EQ(vexo::MQR_FinderPoints(a, b, q), 0) << which;
        EXPECT_EQ(q[8].x, -12345) << which;
    }
}

// Edge lines: a two-point line is never fitted, sorted taking skips it and fails short.
TEST(MicroQrGrid, EdgeLinesAndSortedTake) {
    vexo::MQR_EDGE_SET set{};
    auto add = [&](int line, int key, int n) {
        for (int i = 0; i < n; ++i) {
            vexo::MQR_EDGE_POINT p{{key * 16 + i, i * 40}, key, 1};
            EXPECT_EQ(vexo::MQR_EdgeLineAdd(&set.lines[line], &p), 1);
        }
        vexo::MQR_EDGE_POINT other{{0, 0}, key + 1, 1};
        EXPECT_EQ(vexo::MQR_EdgeLineAdd(&set.lines[line], &other), 0);
    };
    const int keys[7] = {14, 0, 2, 12, 4, 10, 6};
    for (int i = 0; i < 7; ++i) add(i, keys[i], i == 6 ? 2 : 5);
    set.count = 7;
    for (int i = 0; i < 7; ++i) EXPECT_EQ(vexo::MQR_EdgeLineFit(&set.lines[i]), i == 6 ? 0 : 1) << i;
    // Seven lines, the two-point one unfitted: six taken, the sixth repeated.
    const vexo::MQR_EDGE_LINE *out[7] = {};
    ASSERT_EQ(vexo::MQR_TakeSortedLines(&set, out), 7);
    const int sorted[7] = {0, 2, 4, 10, 12, 14, 14};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(out[i]->key, sorted[i]);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(set.lines[i].fitted, 0) << i;
    // Five fitted lines fill five entries: too few for the spacing test.
    for (int i = 0; i < 5; ++i) set.lines[i].fitted = 1;
    EXPECT_EQ(vexo::MQR_TakeSortedLines(&set, out), 5);
}

TEST(MicroQrGrid, LineMapAndCurvedMap) {
    // Points on a line under a 1-D perspective: x = (30 t + 100) / (0.01 t + 1).
    std::vector<vexo::GEO_POINT> pts;
    std::vector<int32_t> ts;
    for (int t = 0; t <= 20; t += 2) {
        const double d = 0.01 * t + 1;
        pts.push_back({static_cast<int32_t>((30.0 * t + 100) / d + 0.5), static_cast<int32_t>((-5.0 * t + 40) / d + 0.5)});
        ts.push_back(t);
    }
    vexo::MQR_LINE_MAP lm{};
    ASSERT_EQ(vexo::MQR_FitLineMap(&lm, pts.data(), ts.data(), static_cast<int32_t>(pts.size()), 1 << 16), 1);
    vexo::GEO_POINT at{};
    ASSERT_EQ(vexo::MQR_LineMapPoint(&lm, 10, &at), 1);
    EXPECT_NEAR(at.x, 400.0 / 1.1, 1.5);
    EXPECT_NEAR(at.y, -10.0 / 1.1, 1.5);
    EXPECT_EQ(vexo::MQR_FitLineMap(&lm, pts.data(), ts.data(), 2, 1 << 16), 0);
    // A map that bends along u: y' = v + 0.01 u^2.
    std::vector<vexo::GEO_POINT> from, to;
    for (int u = -5; u <= 5; u += 2) {
        for (int v = -4; v <= 4; v += 4) {
            from.push_back({u * 10, v * 10});
            to.push_back({u * 20 + 500, v * 20 + u * u + 300});
        }
    }
    vexo::MQR_CURVED_MAP cm{};
    ASSERT_EQ(vexo::MQR_FitCurvedMap(&cm, from.data(), to.data(), static_cast<int32_t>(from.size())), 1);
    ASSERT_EQ(vexo::MQR_CurvedMapPoint(&cm, 30, 0, &at), 1);
    EXPECT_NEAR(at.x, 560, 2);
    EXPECT_NEAR(at.y, 309, 2);
    EXPECT_EQ(vexo::MQR_FitCurvedMap(&cm, from.data(), to.data(), 5), 0);
}

TEST(MicroQrFormat, TimingToleranceAndTranspose) {
    struct Case {
        int size, mismatches, ok;
    };
    const Case kCases[] = {{11, 0, 1}, {11, 1, 0}, {13, 1, 1}, {13, 2, 0}, {15, 1, 1},
                           {15, 2, 0}, {17, 2, 1}, {17, 3, 0}, {12, 0, 0}, {21, 0, 0}};
    for (const Case &c : kCases) EXPECT_EQ(vexo::MQR_TimingTolerance(c.size, c.mismatches), c.ok) << c.size;
    const uint8_t bits[9] = {1, 0, 1, 1, 1, 0, 0, 0, 1};
    EXPECT_EQ(vexo::MQR_CountAlternationErrors(bits, 0, 9, 1), 2);
    EXPECT_EQ(vexo::MQR_CountAlternationErrors(bits, 0, 9, 3), 2);
    uint8_t m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    vexo::MQR_TransposeMatrix(m, 3);
    const uint8_t t[9] = {1, 4, 7, 2, 5, 8, 3, 6, 9};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(m[i], t[i]);
}

// ---- Frames.

using mqrframes::Describe;
using mqrframes::FrameCase;

// Where a frame was lost: the furthest stage the Micro QR reading reached on it.
enum MqrCause : int {
    kMqNoCandidate,  // the QR finder handed over no one-pattern candidate
    kMqNoRing,       // no ring points around the finder
    kMqOutline,      // ring points, but no four sides, diagonals or orientation
    kMqGridFit,      // outline, the module grid fit failed
    kMqFormatWord,   // grid, neither format word corrects
    kMqTiming,       // format word, the module matrix fails the timing check
    kMqCodewords,    // timing, the codewords do not correct
    kMqTextRefused,  // codewords decoded, the text refused
    kMqRead,
    kMqCauseCount
};
const char *const kMqCauseIds[kMqCauseCount] = {"kMqNoCandidate", "kMqNoRing",     "kMqOutline",     "kMqGridFit", "kMqFormatWord",
                                            "kMqTiming",      "kMqCodewords", "kMqTextRefused", "kMqRead"};
static_assert(static_cast<int>(vexo::kMqrReachedText) == static_cast<int>(kMqRead));

struct MqrOutcome {
    bool read;
    MqrCause cause;
};

class MicroQrFrames : public ::testing::Test {
protected:
    void SetUp() override {
        vexo::Test_ResetDecoderStatics();
        testkit::InitDecoder();
    }
    static testkit::Rendered RenderCase(const FrameCase &c) { return mqrframes::RenderFrame(c); }
    // Read right, or missed with the stage reached; a wrong read fails the test.
    static MqrOutcome Decode(const FrameCase &c) {
        // The QR read mode: dark on light, or light on dark (QR word bit 6).
        EXPECT_EQ(testkit::LinkedDecoder().set(0x20205, c.invert ? 0x10019 : 0x10018), 1);
        vexo::g_mqrTrace = {};
        const testkit::DecodeResult r = testkit::DecodeFrame(RenderCase(c).frame);
        const MqrCause reached = static_cast<MqrCause>(std::clamp(vexo::g_mqrTrace.furthest, 0, static_cast<int>(kMqRead)));
        if (!r.decoded) return {false, reached == kMqRead ? kMqTextRefused : reached};
        EXPECT_TRUE(testkit::ReadAs(r, kKinds[c.kind].text, kMicroQrCodeId, "]Q1")) << Describe(c);
        return {true, kMqRead};
    }
    static int Read(const FrameCase &c) { return Decode(c).read ? 1 : 0; }
    // Sweep frames (symbol, module size, angle, noise) that must each read.
    struct SweepCell {
        int kind, module, angle, noise;
    };
    static void ExpectSweepCellsRead(std::initializer_list<SweepCell> cells) {
        for (const SweepCell &c : cells) {
            const FrameCase f = mqrframes::MqrSweepCase(c.kind, c.module, c.angle / 15, c.noise);
            const MqrOutcome o = Decode(f);
            EXPECT_TRUE(o.read) << Describe(f) << " reached " << kMqCauseIds[o.cause];
        }
    }
    // Checks one frame against its named miss (kMqRead when none is named): an unnamed miss,
    // or a miss at another stage, fails; a named case that reads is printed and counted.
    static void Check(const FrameCase &c, const MqrOutcome &o, MqrCause expected, const std::string &entry, int *nowRead) {
        if (o.read) {
            if (expected != kMqRead) {
                std::printf("named miss now reads: %s (was %s)\n", Describe(c).c_str(), kMqCauseIds[expected]);
                ++*nowRead;
            }
            return;
        }
        EXPECT_EQ(kMqCauseIds[o.cause], std::string(kMqCauseIds[expected])) << Describe(c) << "\n  entry: " << entry;
    }
};

// The sample's named misses by frame index, with their stages (in a file of their own; none
// now), the causes those of the sweep below.
struct MqrSampleMiss {
    int index;
    MqrCause cause;
};
const std::vector<MqrSampleMiss> kSampleMisses = {
#include "mqr_sample_expected_misses.inc"
};
// Named misses at most (the ceiling only goes down: a frame read once and lost again is a
// fault to mend or state, never an entry added to stay green).
constexpr size_t kSampleMissCeiling = 0;

FrameCase MqrSampleCase(int i, std::mt19937 *rng) {
    return FrameCase{i % 8, (i / 8) % 4, 4.0 + (i % 5), 15.0 * ((*rng)() % 24), i % 3 == 0 ? 3.0 : 1.0,
                     i % 4 == 1, i % 5 == 2, static_cast<uint64_t>(i + 1)};
}

// A fixed-seed sample over symbols, masks, sizes, angles, noise, polarity and mirroring:
// never a wrong read, every miss named with its stage.
TEST_F(MicroQrFrames, Sample) {
    EXPECT_LE(kSampleMisses.size(), kSampleMissCeiling) << "the named misses grew";
    std::mt19937 rng(2024);
    int read = 0, nowRead = 0;
    for (int i = 0; i < 32; ++i) {
        const FrameCase c = MqrSampleCase(i, &rng);
        const MqrOutcome o = Decode(c);
        read += o.read ? 1 : 0;
        MqrCause expected = kMqRead;
        for (const MqrSampleMiss &m : kSampleMisses) expected = m.index == i ? m.cause : expected;
        char entry[64];
        std::snprintf(entry, sizeof entry, "{%d, %s},", i, kMqCauseIds[o.cause]);
        Check(c, o, expected, entry, &nowRead);
    }
    std::printf("sample: %d of 32 read, %d named misses now read\n", read, nowRead);
}

TEST_F(MicroQrFrames, MirroredAndOptionOff) {
    const FrameCase mirrored{5, 2, 5, 30, 1, false, true, 3};
    EXPECT_EQ(Read(mirrored), 1);
    // QR option bit 10 declines every one-pattern candidate.
    vexo::g_params.flagsWord[vexo::kSymQr] |= vexo::kFlagQrNoMicroQr;
    const testkit::DecodeResult r = testkit::DecodeFrame(RenderCase({0, 0, 5, 0, 1, false, false, 1}).frame,
                                                         {.init = false, .enableAll = false});
    EXPECT_FALSE(r.decoded);
}

// The Micro QR length window (0x20901, 0x20902) bounds a Micro QR text, the QR one does not:
// a window that excludes the text refuses the read with status 11.
TEST_F(MicroQrFrames, LengthWindow) {
    const testkit::DecoderApi api = testkit::LinkedDecoder();
    const FrameCase c{3, 1, 5, 10, 1, false, false, 1};  // "micro qr!", 9 bytes
    const testkit::Rendered img = RenderCase(c);
    struct Case {
        int microMin, microMax, qrMin, qrMax;
        bool reads;
    };
    const Case kCases[] = {{20, 30, 1, 7089, false}, {9, 9, 1, 7089, true}, {1, 35, 20, 30, true}, {1, 8, 1, 7089, false}};
    for (const Case &k : kCases) {
        testkit::EnableAllSymbologies(api);
        ASSERT_EQ(api.set(0x20901, static_cast<uint64_t>(k.microMin)), 1);
        ASSERT_EQ(api.set(0x20902, static_cast<uint64_t>(k.microMax)), 1);
        ASSERT_EQ(api.set(0x20201, static_cast<uint64_t>(k.qrMin)), 1);
        ASSERT_EQ(api.set(0x20202, static_cast<uint64_t>(k.qrMax)), 1);
        const testkit::DecodeResult r = testkit::DecodeFrame(img.frame, {.init = false, .enableAll = false});
        EXPECT_EQ(r.decoded, k.reads) << k.microMin << ".." << k.microMax;
        if (k.reads) {
            EXPECT_TRUE(testkit::ReadAs(r, kKinds[3].text, kMicroQrCodeId, "]Q1"));
            EXPECT_EQ(vexo::g_adapterStatus[vexo::kAdapterQr], 0);
        } else {
            EXPECT_EQ(vexo::g_adapterStatus[vexo::kAdapterQr], vexo::kStatusLengthRefused) << k.microMin;
        }
    }
}

// Timing modules spoilt in the symbol: M4 reads with two wrong in row 0, not with three; M1
// with one wrong does not read.
TEST_F(MicroQrFrames, DamagedTiming) {
    struct Case {
        int kind;
        int wrong;
        bool reads;
    };
    const Case kCases[] = {{5, 2, true}, {5, 3, false}, {0, 1, false}, {0, 0, true}};
    for (const Case &c : kCases) {
        testkit::Symbol sym = MicroQr(kKinds[c.kind], 0);
        for (int k = 0; k < c.wrong; ++k) sym.modules[static_cast<size_t>(9 + 2 * k)] ^= 1;
        const testkit::Symbol built = testkit::FromModules(sym.rows, sym.cols, sym.modules);
        const testkit::Rendered img = testkit::Render(built, {.moduleSize = 5, .angleDeg = 10});
        const testkit::DecodeResult r = testkit::DecodeFrame(img.frame);
        EXPECT_EQ(r.decoded, c.reads) << kKinds[c.kind].name << " wrong " << c.wrong;
        if (r.decoded) {
            EXPECT_TRUE(testkit::ReadAs(r, kKinds[c.kind].text, kMicroQrCodeId, "]Q1"));
        }
    }
}

// A candidate rejected after the grid fit (its format word made unreadable in both bit
// orders) still leaves its outline as the reported corners; the intact symbol reads.
TEST_F(MicroQrFrames, RejectedCandidateChangesCorners) {
    for (const bool wiped : {true, false}) {
        MqrMatrix m = MatrixOf(MicroQr(kKinds[0], 1));
        if (wiped) {
            for (int i = 0; i < 15; ++i) m.bits[static_cast<size_t>(kMqrFormatPos[i][1] * m.size + kMqrFormatPos[i][0])] = i == 0 ? 1 : 0;
            EXPECT_LE(vexo::MQR_CorrectFormatWord(1), 0);
            EXPECT_LE(vexo::MQR_CorrectFormatWord(1 << 14), 0);
        }
        const testkit::Rendered img =
            testkit::Render(testkit::FromModules(m.size, m.size, m.bits), {.moduleSize = 5, .angleDeg = 10});
        vexo::g_qrResult.corners = {};
        vexo::g_mqrTrace = {};
        const testkit::DecodeResult r = testkit::DecodeFrame(img.frame);
        ASSERT_EQ(r.decoded, !wiped);
        if (!wiped) {
            EXPECT_TRUE(testkit::ReadAs(r, kKinds[0].text, kMicroQrCodeId, "]Q1"));
            continue;
        }
        EXPECT_EQ(vexo::g_mqrTrace.furthest, vexo::kMqrReachedGrid);
        const testkit::Point expect[4] = {img.transform.ToImage({0, 0}), img.transform.ToImage({11, 0}),
                                          img.transform.ToImage({0, 11}), img.transform.ToImage({11, 11})};
        // The outline is laid out from the finder alone: its finder corner is close, the
        // others within a few modules.
        for (int k = 0; k < 4; ++k) {
            const double tolerance = (k == 0 ? 2 : 5) * 5.0;
            EXPECT_NEAR(vexo::g_qrResult.corners.c[k].x, expect[k].x, tolerance) << k;
            EXPECT_NEAR(vexo::g_qrResult.corners.c[k].y, expect[k].y, tolerance) << k;
        }
    }
}

// A mirrored M2-L with mask 0: its format word read forward corrects too (to M4-M, 17
// modules, whose attempt extends the grid twice and fails); the state before that attempt is
// restored and the reversed word reads the symbol.
TEST_F(MicroQrFrames, BothFormatWordsDecode) {
    const testkit::Symbol sym = MicroQr(kKinds[1], 0);
    const MqrMatrix m = MatrixOf(sym);
    int word = 0;
    for (int i = 0; i < 15; ++i) word |= (m.bits[static_cast<size_t>(kMqrFormatPos[i][1] * m.size + kMqrFormatPos[i][0])] ? 1 : 0) << (14 - i);
    const int other = vexo::MQR_CorrectFormatWord(word);
    ASSERT_GT(other, 0);
    EXPECT_EQ(((other ^ vexo::kMqrFormatMask) >> 12) & 7, 6);
    for (const double angle : {0.0, 20.0, 200.0}) {
        const FrameCase c{1, 0, 5, angle, 1, false, true, 7};
        const MqrOutcome o = Decode(c);
        EXPECT_TRUE(o.read) << Describe(c) << " reached " << kMqCauseIds[o.cause];
    }
}

// Small frames with the symbol against every border.
TEST_F(MicroQrFrames, SmallFramesAtBorders) {
    const testkit::Symbol sym = MicroQr(kKinds[3], 1);
    const double m = 4, half = sym.width * m / 2;
    for (const testkit::Point centre : {testkit::Point{half + 2, 60}, testkit::Point{118 - half, 60},
                                        testkit::Point{60, half + 2}, testkit::Point{60, 118 - half}}) {
        const testkit::Rendered img =
            testkit::Render(sym, {.width = 120, .height = 120, .moduleSize = m, .center = centre, .quietZone = 1});
        const testkit::DecodeResult r = testkit::DecodeFrame(img.frame);
        if (r.decoded) {
            EXPECT_TRUE(testkit::ReadAs(r, kKinds[3].text, kMicroQrCodeId, "]Q1"));
        }
    }
}

// Symbols tilted so that the frame's top edge cuts off the far end of the timing row while
// the finder and the format modules stay inside: the last timing modules' centres lie above
// the frame, and the symbol still reads. The timing band scans (module columns 7-11 over rows
// 0-13, rows 7-11 over columns 0-13) still find their edge lines in the data modules below
// row 0, so the grid is fitted beyond the nine finder points here. Left out: M1, whose row is
// too short to leave the frame without the format modules, and M4-M at -15 degrees (margin
// 3 px), for which the QR finder hands over no candidate.
TEST_F(MicroQrFrames, TimingRowLeavesTheFrame) {
    struct Case {
        int kind;
        double angle, margin;  // margin: px between the frame's top and the finder's top-right corner
        int outside;           // timing modules of row 0 whose centres lie above the frame, at least
    };
    const Case kCases[] = {{1, -20, 1, 2}, {2, -20, 3, 1}, {3, -15, 3, 1}, {4, -15, 3, 1}, {5, -15, 3, 3}, {5, -20, 6, 3}, {7, -15, 3, 3}};
    for (const Case &c : kCases) {
        const testkit::Symbol sym = MicroQr(kKinds[c.kind], 1);
        testkit::RenderOptions o{.moduleSize = 5, .angleDeg = c.angle, .blurSigma = 0.6, .noiseSigma = 1};
        // Module (0, 6)'s centre lies 1.25 modules below the finder's top-right corner at 5 px.
        const testkit::Point finder = testkit::MakeTransform(sym, o).ToImage(sym.ModuleCentre(0, 6));
        o.center = testkit::Point{376, 240 - (finder.y - 6.25) + c.margin};
        const testkit::Rendered img = testkit::Render(sym, o);
        int outside = 0;
        for (int col = 7; col < sym.cols; ++col) outside += img.ModuleCentre(sym, 0, col).y < 0 ? 1 : 0;
        EXPECT_GE(outside, c.outside) << kKinds[c.kind].name << " " << c.angle;
        for (int col = 0; col < 7; ++col) ASSERT_GT(img.ModuleCentre(sym, 0, col).y, 0);
        const testkit::DecodeResult r = testkit::DecodeFrame(img.frame);
        EXPECT_TRUE(r.decoded && testkit::ReadAs(r, kKinds[c.kind].text, kMicroQrCodeId, "]Q1"))
            << kKinds[c.kind].name << " " << c.angle << " deg, " << outside << " timing modules outside";
    }
}

// A grey smear over the symbol's right part: every pixel whose symbol-space point lies in the
// box [x0, x1) x [y0, y1) (modules) is pulled towards mid grey, keeping `keep` of its contrast;
// the smear fades in over one module from x0 and fades out over half a module past the box.
void Smear(testkit::Rendered *img, double x0, double x1, double y0, double y1, double keep) {
    testkit::Frame &f = img->frame;
    auto ramp = [](double t) { return t <= 0 ? 0.0 : t >= 1 ? 1.0 : t * t * (3 - 2 * t); };
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x) {
            testkit::Point p;
            if (!img->transform.ToSymbol({x + 0.5, y + 0.5}, &p)) continue;
            const double w = ramp(p.x - x0) * ramp(2 * (x1 - p.x) + 1) * ramp(2 * (p.y - y0) + 1) * ramp(2 * (y1 - p.y) + 1);
            if (w <= 0) continue;
            uint8_t &v = f.pixels[static_cast<size_t>(y) * static_cast<size_t>(f.width) + static_cast<size_t>(x)];
            const double out = 125 + (v - 125) * (1 - (1 - keep) * w);
            v = static_cast<uint8_t>(std::clamp(static_cast<int>(std::lround(out)), 0, 255));
        }
    }
}

// A grey smear (contrast kept at 7 %, so no step on it passes the grid's edge threshold of
// 15 while the module centres still lie either side of mid grey) over the timing band right
// of the finder, module columns 7-11 over rows 0-12: that band fits two edge lines, the
// finder's own edge (key 14) and the smear's fading edge (15), fewer than the three its
// acceptance needs, and the grid stays on the nine finder points. Smeared to the symbol's right edge, the later bands find nothing either and
// the symbol is sampled from the nine points alone. Each frame reads exactly, through that
// path; unsmeared, the same frame fits the timing band.
TEST_F(MicroQrFrames, SmearedTimingBandReadsOnFinderPoints) {
    struct Case {
        int kind, mask;
        double module, angle;
        bool wholeRight;  // smeared to the symbol's right edge: no later band adds a point
    };
    const Case kCases[] = {
        {1, 0, 4, 10, false}, {1, 0, 4, 200, false}, {3, 1, 5, 0, false},   {3, 1, 5, 100, false},
        {4, 0, 5, 10, false}, {4, 0, 5, 200, false}, {5, 0, 5, 35, false},  {5, 2, 6, 100, false},
        {2, 3, 4, 10, true},  {2, 3, 4, 200, true},  {7, 0, 4, 100, true},  {7, 0, 5, 35, true},
        {7, 0, 6, 0, true},
    };
    for (const Case &c : kCases) {
        const testkit::Symbol sym = MicroQr(kKinds[c.kind], c.mask);
        const std::string what = std::string(kKinds[c.kind].name) + " mask " + std::to_string(c.mask) + ", " +
                                 std::to_string(static_cast<int>(c.module)) + " px, " +
                                 std::to_string(static_cast<int>(c.angle)) + " deg";
        for (const bool smeared : {false, true}) {
            testkit::Rendered img = testkit::Render(
                sym, {.moduleSize = c.module, .angleDeg = c.angle, .blurSigma = 0.6, .noiseSigma = 1, .seed = 7});
            if (smeared) Smear(&img, 7, c.wholeRight ? sym.cols + 2.5 : 12, -0.5, 13, 0.07);
            vexo::g_mqrTrace = {};
            const testkit::DecodeResult r = testkit::DecodeFrame(img.frame);
            EXPECT_TRUE(r.decoded && testkit::ReadAs(r, kKinds[c.kind].text, kMicroQrCodeId, "]Q1")) << what;
            EXPECT_EQ(vexo::g_mqrTrace.candidates, 1) << what;
            EXPECT_EQ(vexo::g_mqrTrace.finderOnly, smeared ? 1 : 0) << what << (smeared ? ", smeared" : "");
            if (smeared && c.wholeRight) {
                EXPECT_EQ(vexo::g_mqrTrace.extended, 0) << what;
            }
        }
    }
}

// The row search queues a finder hit until the scan is two pattern widths below it. When the
// scan ends sooner (the frame's or the located region's bottom, often for a Micro QR symbol,
// which reaches less than two finder widths below its finder), the lone finder's hit is still
// queued; the candidates verify it all the same, and the symbol reads.
TEST_F(MicroQrFrames, LoneFinderNearTheFrameBottom) {
    struct Case {
        int kind;
        double module, angle;
    };
    const Case kCases[] = {{0, 8, 0},   {0, 7, 250}, {1, 8, 120}, {2, 7, 200},
                           {3, 6, 250}, {3, 8, 200}, {5, 7, 250}, {7, 8, 250}};
    for (const Case &c : kCases) {
        const testkit::Symbol sym = MicroQr(kKinds[c.kind], 1);
        testkit::RenderOptions o{.moduleSize = c.module, .angleDeg = c.angle, .blurSigma = 0.6, .noiseSigma = 1};
        // The symbol's lowest corner 2.5 modules above the frame's bottom.
        double lowest = 0;
        const testkit::Transform t = testkit::MakeTransform(sym, o);
        for (const testkit::Point corner : {testkit::Point{0, 0}, testkit::Point{sym.width, 0},
                                            testkit::Point{0, sym.height}, testkit::Point{sym.width, sym.height}}) {
            lowest = std::max(lowest, t.ToImage(corner).y);
        }
        o.center = testkit::Point{376, 240 - (lowest - 240) + o.height - 240 - 2.5 * c.module};
        const testkit::Rendered img = testkit::Render(sym, o);
        const double finderY = img.transform.ToImage({3.5, 3.5}).y;
        // The frame ends within two finder widths below the finder's centre.
        ASSERT_GT(finderY + 2 * 7 * c.module, o.height) << kKinds[c.kind].name;
        vexo::g_mqrTrace = {};
        const testkit::DecodeResult r = testkit::DecodeFrame(img.frame);
        EXPECT_TRUE(r.decoded && testkit::ReadAs(r, kKinds[c.kind].text, kMicroQrCodeId, "]Q1"))
            << kKinds[c.kind].name << " " << c.module << " px " << c.angle << " deg, finder centre at y " << finderY;
        EXPECT_EQ(vexo::g_mqrTrace.candidates, 1) << kKinds[c.kind].name << " " << c.module << " px " << c.angle;
    }
}

// Frames without a symbol, and 50 finder-like squares, give no read.
TEST_F(MicroQrFrames, NoFalseReads) {
    testkit::Frame f;
    f.width = 752;
    f.height = 480;
    f.pixels.assign(static_cast<size_t>(f.width * f.height), 200);
    std::mt19937 rng(5);
    for (int s = 0; s < 50; ++s) {
        const int x0 = 10 + static_cast<int>(rng() % 700), y0 = 10 + static_cast<int>(rng() % 430), m = 2 + static_cast<int>(rng() % 3);
        for (int y = 0; y < 7 * m; ++y) {
            for (int x = 0; x < 7 * m; ++x) {
                const int mx = x / m, my = y / m;
                const bool ring = mx == 0 || my == 0 || mx == 6 || my == 6;
                const bool core = mx >= 2 && mx <= 4 && my >= 2 && my <= 4;
                const int px = x0 + x, py = y0 + y;
                if (px < f.width && py < f.height && (ring || core)) f.pixels[static_cast<size_t>(py * f.width + px)] = 40;
            }
        }
    }
    EXPECT_FALSE(testkit::DecodeFrame(f).decoded);
}

// Frames of the sweep once lost in the grid: a mirrored M2-M at 8 px whose finder rows had
// a stray edge line one key inside the outer edge (the spacing test took it for the edge),
// and frames at 3-4 px whose timing bands pulled the grid off.
TEST_F(MicroQrFrames, GridFromTheFinderLines) {
    ExpectSweepCellsRead({{2, 8, 0, 1}, {0, 4, 15, 3}, {0, 3, 150, 3}});
}

// Frames at 3-4 px that zxing-cpp 1.4 reads and that were lost where the perspective fitted
// to the finder bent the far modules away: timing failed on every fitted grid (M2-L 210 and
// 330 deg, M3-L), or the first grid passed the timing check but not the codewords (M2-L
// 60 deg, M4-L); they read on the finder's affine fit, its timing axes aligned where needed.
// At 3-4 px a module the outline's transform takes the corners' diagonal crossing for the
// finder's centre (the QR finder's centre, in whole pixels, tilted it so far that the grid
// fit found no finder or a grid a module off); the last two read only on the finder's centre,
// tried once more where a timing pattern shows.
TEST_F(MicroQrFrames, OutlineCentreFromTheCorners) {
    ExpectSweepCellsRead({{0, 3, 105, 1}, {1, 3, 195, 1}, {2, 3, 195, 1}, {3, 3, 195, 3}, {4, 4, 0, 3}, {5, 3, 15, 1},
                          {1, 3, 240, 1}, {6, 3, 225, 1}});
}

// At 3 px a module and 45 degrees off the axes, rays that miss the ring near its corners
// end on modules beyond it; the ring's second search leaves out points farther than 1.5
// times the median from the centre.
TEST_F(MicroQrFrames, TurnedRingWithoutFarPoints) {
    ExpectSweepCellsRead({{7, 3, 135, 1}, {7, 3, 135, 3}, {2, 3, 315, 1}, {2, 3, 315, 3}});
}

// Frames at 8 px a module turned 30-60 degrees, with noise: the finder pattern is wider than
// 64 px, the QR finder's rows matched noise edges in the row above in place of the
// pattern's own edges and no row hit stood; they read on the match straight above.
TEST_F(MicroQrFrames, WideTurnedFinderRows) {
    ExpectSweepCellsRead({{0, 8, 300, 3}, {3, 8, 60, 3}, {3, 8, 330, 3}, {5, 8, 240, 3}, {7, 8, 30, 3}});
}

// M1 at 4 px, turned 330 degrees, noisy: one scanned row crosses the finder in 1:1:3:1:1 and
// the row above it crosses the ring's corner; the column through the window confirms it.
TEST_F(MicroQrFrames, FinderRowConfirmedDownItsColumn) { ExpectSweepCellsRead({{0, 4, 330, 3}}); }

// M2-L at 3 px, 225 degrees (and M2-M at 135): the format word, read on the first grid,
// corrected to mask 2 where the symbol has mask 3; the affine grid with its timing axes
// aligned samples every module right, and its own format reading gives the symbol's word.
TEST_F(MicroQrFrames, FormatReadAgainOnTheLastGrid) { ExpectSweepCellsRead({{1, 3, 225, 1}, {2, 3, 135, 3}}); }

TEST_F(MicroQrFrames, AffineGridAtSmallModules) {
    ExpectSweepCellsRead({{1, 3, 210, 1}, {1, 3, 330, 3}, {3, 3, 60, 1}, {1, 3, 60, 1}, {5, 3, 240, 1}, {5, 4, 150, 3}});
}

// The sweep's pass marks: per module size, at least the frames that Debian's zxing-cpp 1.4
// reads on the same frames (with its defaults, Micro QR only; it reads no light-on-dark
// frame). Its reads by frame are in mqr_sweep_peer_reads.inc (mqr_frames_peers.cpp).
//
// The sweep's named misses: symbol (index into kKinds), module size, angle, noise and the
// stage reached; mask, polarity, mirroring and seed follow from these (MqrSweepCase). 17 of
// 2,304 frames (191 before the outline took the corners' diagonal crossing for its centre and
// searched its ring again, widened and without far points, where the sides failed; 27 before
// the decode sequence's second pass over a reduced copy), traced by stage; 5 of them
// zxing-cpp 1.4 reads (the number in brackets):
// - no candidate (6; 3): 5 at 8 px, where the located region cuts the finder: its outer
//   edge falls outside the region's columns (no row hit), or its fitted centre lies a few
//   pixels outside the region's quad and the region test skips it; one (M1 at 4 px, noise 3)
//   gives no row hit.
// - timing (7; 1), all at 3 px: no grid keeps both timing patterns within tolerance.
// - codewords (2; 1), format word (1; 0), grid fit (1; 0), all at 3 px.
struct MqrPeerReads {
    int kind, module;
    const char *reads;  // '1' where zxing-cpp 1.4 reads the frame, in the sweep's order
};
const MqrPeerReads kPeerReads[] = {
#include "mqr_sweep_peer_reads.inc"
};
static_assert(std::size(kPeerReads) == 48);

bool PeerReads(int kind, int module, int a, int noise) {
    for (const MqrPeerReads &p : kPeerReads) {
        if (p.kind == kind && p.module == module) return p.reads[2 * a + (noise == 3 ? 1 : 0)] == '1';
    }
    return false;
}

struct MqrSweepMiss {
    int kind, module, angle, noise;
    MqrCause cause;
};
const std::vector<MqrSweepMiss> kSweepMisses = {
#include "mqr_sweep_expected_misses.inc"
};
// Named misses at most (the ceiling only goes down: a frame read once and lost again is a
// fault to mend or state, never an entry added to stay green).
constexpr size_t kSweepMissCeiling = 4;

using mqrframes::MqrSweepCase;

// The whole sweep: every symbol, every mask, 3-8 px, 0-345 degrees, noise 1 and 3, both
// polarities and mirrored. Per module size it reads at least what zxing-cpp 1.4 reads; every
// miss is named in kSweepMisses with its stage; the table by symbol and size, angle, noise
// and cause is printed.
TEST_F(MicroQrFrames, SlowSweep) {
    EXPECT_LE(kSweepMisses.size(), kSweepMissCeiling) << "the named misses grew";
    std::map<std::string, std::pair<int, int>> bySymbolSize, byAngle, byNoise, byForm;
    std::map<std::string, int> byCause;
    int total = 0, read = 0, nowRead = 0, peerOnly = 0;
    int ours[9] = {}, peer[9] = {};
    for (int kind = 0; kind < 8; ++kind) {
        for (int module = 3; module <= 8; ++module) {
            for (int a = 0; a < 24; ++a) {
                for (int noise : {1, 3}) {
                    const FrameCase c = MqrSweepCase(kind, module, a, noise);
                    const MqrOutcome o = Decode(c);
                    const int ok = o.read ? 1 : 0;
                    const bool peerReads = PeerReads(kind, module, a, noise);
                    ++total;
                    read += ok;
                    ours[module] += ok;
                    peer[module] += peerReads ? 1 : 0;
                    peerOnly += peerReads && !o.read ? 1 : 0;
                    auto add = [&](std::map<std::string, std::pair<int, int>> &m, const std::string &key) {
                        m[key].first += ok;
                        m[key].second += 1;
                    };
                    char key[32];
                    std::snprintf(key, sizeof key, "%-5s %d px", kKinds[kind].name, module);
                    add(bySymbolSize, key);
                    std::snprintf(key, sizeof key, "%3d deg", 15 * a);
                    add(byAngle, key);
                    add(byNoise, "noise " + std::to_string(noise));
                    add(byForm, std::string(c.invert ? "light on dark" : "dark on light") + (c.mirror ? ", mirrored" : ""));
                    if (!o.read) ++byCause[kMqCauseIds[o.cause]];
                    MqrCause expected = kMqRead;
                    for (const MqrSweepMiss &m : kSweepMisses) {
                        if (m.kind == kind && m.module == module && m.angle == 15 * a && m.noise == noise) expected = m.cause;
                    }
                    char entry[64];
                    std::snprintf(entry, sizeof entry, "{%d, %d, %d, %d, %s},", kind, module, 15 * a, noise,
                                  kMqCauseIds[o.cause]);
                    if (!o.read) std::printf("miss %s  // %s\n", entry, Describe(c).c_str());
                    Check(c, o, expected, entry, &nowRead);
                }
            }
        }
    }
    for (auto *m : {&bySymbolSize, &byAngle, &byNoise, &byForm}) {
        for (const auto &[key, v] : *m) std::printf("%-24s %4d / %4d\n", key.c_str(), v.first, v.second);
    }
    for (const auto &[key, n] : byCause) std::printf("missed at %-14s %4d\n", key.c_str(), n);
    std::printf("all %d / %d, %d named misses now read, %d misses zxing-cpp 1.4 reads\n", read, total, nowRead, peerOnly);
    for (int module = 3; module <= 8; ++module) {
        std::printf("%d px: %d read, zxing-cpp 1.4 %d\n", module, ours[module], peer[module]);
        EXPECT_GE(ours[module], peer[module]) << module << " px";
    }
}

}  // namespace
