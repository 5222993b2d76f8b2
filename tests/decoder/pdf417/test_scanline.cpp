// Scan lines: sampling, the edge extractors' gates and positions, the bar-pattern readers'
// edge choice, the blurred-edge model, and the segment readers on drawn codewords and row
// address patterns.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "pdf417/pdf417_codeword.h"
#include "pdf417/pdf417_scanline.h"
#include "pdf417/pdf417_widths.h"
#include "pdf417_bars.h"

namespace {

using namespace vexo;
using pdf_bars::BarLine;
using pdf_bars::BarLook;

using ScanlineTest = pdf_bars::ImageTest;

std::vector<u8> Steps(std::initializer_list<std::pair<int, u8>> runs) {
    std::vector<u8> s;
    for (const auto &[n, v] : runs) s.insert(s.end(), static_cast<size_t>(n), v);
    return s;
}

TEST_F(ScanlineTest, ExtractorCases) {
    i32 pos[16];
    u8 mag[16];
    i32 pos32[16];
    i32 mag32[16];
    i32 level = 0;
    // A sharp fall between samples 5 and 6: index 5 from the gated extractor, its middle
    // from the edge list.
    const std::vector<u8> step = Steps({{6, 200}, {6, 40}});
    ASSERT_EQ(PDF_FallingEdgesOnLine(step.data(), 12, 7, pos, mag, 16), 1);
    EXPECT_EQ(pos[0], 80);
    EXPECT_EQ(mag[0], 160);
    ASSERT_EQ(PDF_FallingEdgeList(step.data(), 12, pos32, mag32, &level, 6, 16), 1);
    EXPECT_EQ(pos32[0], 88);
    EXPECT_EQ(level, 200);

    struct Case {
        const char *what;
        std::vector<u8> line;
        u8 minStep;
        int falls;
    };
    const Case cases[] = {
        // Three samples: gate 204, the last accepted top and the first refused.
        {"3 samples top 204", {204, 100, 100}, 7, 1},
        {"3 samples top 203", {203, 100, 100}, 7, 0},
        // The dip from 60 has its top below the gate (30 + 170 / 5 = 64) ...
        {"top below gate", Steps({{8, 200}, {4, 30}, {3, 60}, {6, 30}}), 7, 1},
        // ... and counts once minStep passes 14 (gate 0).
        {"minStep 15 gate 0", Steps({{8, 200}, {4, 30}, {3, 60}, {6, 30}}), 15, 2},
        {"minStep 14 gated", Steps({{8, 200}, {4, 30}, {3, 60}, {6, 30}}), 14, 1},
        {"one sample", {200}, 7, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PDF_FallingEdgesOnLine(c.line.data(), static_cast<i32>(c.line.size()), c.minStep, pos, mag, 16), c.falls)
            << c.what;
    }
    // Capacity bounds the output.
    const std::vector<u8> comb = Steps({{2, 200}, {2, 20}, {2, 200}, {2, 20}, {2, 200}, {2, 20}});
    EXPECT_EQ(PDF_FallingEdgesOnLine(comb.data(), 12, 7, pos, mag, 2), 2);
    EXPECT_EQ(PDF_RisingEdgesOnLine(comb.data(), 12, 7, pos, mag, 16), 2);
}

TEST_F(ScanlineTest, ColumnGateAndColumnEdges) {
    // Column 0 falls from 200 to 30 at row 8 (a frame of 4 x 16).
    std::vector<u8> all(64, 200);
    for (int y = 8; y < 16; ++y) all[static_cast<size_t>(y) * 4] = 30;
    InstallFrame(4, 16, all);
    EXPECT_EQ(PDF_ColumnGate({0, 0}, 5), 0);
    EXPECT_EQ(PDF_ColumnGate({0, 0}, 6), 200);  // rows 3 only: 200
    EXPECT_EQ(PDF_ColumnGate({0, 0}, 12), 30 + 170 / 5);
    i32 pos[8];
    u8 mag[8];
    ASSERT_EQ(PDF_FallingEdgesDownColumn({0, 0}, 16, 7, pos, mag, 8), 1);
    EXPECT_EQ(pos[0], 7 * 16);
    // Points outside the image find nothing.
    EXPECT_EQ(PDF_FallingEdgesDownColumn({0, -3}, 16, 7, pos, mag, 8), 0);
    EXPECT_EQ(PDF_FallingEdgesDownColumn({4, 0}, 16, 7, pos, mag, 8), 0);
    EXPECT_EQ(PDF_RisingEdgesDownColumn({0, 15}, 16, 7, pos, mag, 8), 0);
}

// A column's gate gathers its third samples (a frame's width apart) into lanes: against the
// least and most of those samples taken one by one, on columns of every length about the
// lanes' 48-sample blocks, from several starting rows, cut by the frame's last row or not.
TEST_F(ScanlineTest, ColumnGateInLanesMatchesItsThirdSamples) {
    std::mt19937 rng(29);
    constexpr int kW = 37;
    constexpr int kH = 760;
    std::vector<u8> frame(static_cast<size_t>(kW) * kH);
    for (int round = 0; round < 6; ++round) {
        for (size_t i = 0; i < frame.size(); ++i) {
            frame[i] = static_cast<u8>(round % 2 == 0 ? rng() % 256 : 90 + rng() % 60);
        }
        // Extremes in a few places: the darkest or brightest third sample anywhere in a column.
        for (int k = 0; k < 40; ++k) frame[rng() % frame.size()] = static_cast<u8>(k % 2 == 0 ? 0 : 255);
        InstallFrame(kW, kH, frame);
        for (int n = 6; n <= 720; n += (n < 160 ? 1 : 7)) {
            const int x = static_cast<int>(rng() % kW);
            const int y = static_cast<int>(rng() % 80) + (n % 5 == 0 ? kH - n : 0);
            const int rows = std::min(n, kH - y);
            int lo = 255;
            int hi = 0;
            for (int j = 3; j < rows; j += 3) {
                lo = std::min<int>(lo, frame[static_cast<size_t>(y + j) * kW + x]);
                hi = std::max<int>(hi, frame[static_cast<size_t>(y + j) * kW + x]);
            }
            const int expected = hi < lo ? 0 : lo + (hi - lo) / 5;
            ASSERT_EQ(PDF_ColumnGate({x, y}, n), expected) << "n " << n << " at " << x << "," << y << " round " << round;
        }
    }
}

// A line's gate is worked out in lanes, a column's sample by sample: the same samples down a
// column and along a line give the same edges, at lengths about the lanes' 48-sample blocks
// and with darkest and brightest third samples anywhere in them.
TEST_F(ScanlineTest, LineGatesMatchColumnGatesOnTheSameSamples) {
    std::mt19937 rng(11);
    // Lines of 6 samples and more (the two gates differ by design on shorter ones).
    const int lengths[] = {6, 7, 9, 50, 51, 52, 53, 54, 98, 99, 100, 101, 146, 147, 148, 149, 200, 401, 700};
    constexpr int kH = 704;
    int edges = 0;
    for (const int n : lengths) {
        for (int round = 0; round < 24; ++round) {
            std::vector<u8> v(static_cast<size_t>(n));
            int level = static_cast<int>(rng() % 256);
            for (int i = 0; i < n; ++i) {
                const int kind = round % 4;
                if (kind == 0) level = static_cast<int>(rng() % 256);
                if (kind == 1 && rng() % 5 == 0) level = static_cast<int>(rng() % 256);
                if (kind == 2) level = std::clamp(level + static_cast<int>(rng() % 9) - 4, 0, 255);
                if (kind == 3) level = (i / 3) % 2 != 0 ? 60 + static_cast<int>(rng() % 40) : 200;
                v[static_cast<size_t>(i)] = static_cast<u8>(level);
            }
            // One third sample far darker or brighter than the rest: it alone moves the gate.
            if (round % 3 != 0) v[static_cast<size_t>(3 * (1 + rng() % ((n - 1) / 3)))] = round % 3 == 1 ? 0 : 255;
            std::vector<u8> frame(kH, 0);
            std::copy(v.begin(), v.end(), frame.begin());
            InstallFrame(1, kH, frame);
            for (const u8 minStep : {u8{7}, u8{14}}) {
                i32 lp[256], cp[256];
                u8 lm[256], cm[256];
                for (const bool falling : {true, false}) {
                    const int nl = falling ? PDF_FallingEdgesOnLine(v.data(), n, minStep, lp, lm, 256)
                                           : PDF_RisingEdgesOnLine(v.data(), n, minStep, lp, lm, 256);
                    const int nc = falling ? PDF_FallingEdgesDownColumn({0, 0}, n, minStep, cp, cm, 256)
                                           : PDF_RisingEdgesDownColumn({0, 0}, n, minStep, cp, cm, 256);
                    ASSERT_EQ(nl, nc) << n << " " << round << " " << falling;
                    for (int k = 0; k < nl; ++k) ASSERT_TRUE(lp[k] == cp[k] && lm[k] == cm[k]) << n << " " << k;
                    edges += nl;
                }
            }
        }
    }
    EXPECT_GT(edges, 5000);
}

// The one-walk extractor of both polarities against the two single-polarity ones: lines of
// flats, noise, plateaus and steps (a run reaching either end), every gate case (minStep 7
// gated, 15 ungated, 3-sample lines), full lists, and columns cut by the frame's last rows.
TEST_F(ScanlineTest, BothPolaritiesInOneWalkMatchTheSingleExtractors) {
    std::mt19937 rng(7);
    constexpr int kW = 48;
    constexpr int kH = 40;
    std::vector<u8> frame(kW * kH);
    auto line = [&](int n, int kind) {
        std::vector<u8> v(static_cast<size_t>(n));
        int level = static_cast<int>(rng() % 256);
        for (int i = 0; i < n; ++i) {
            const u32 r = rng();
            if (kind == 0) level = static_cast<int>(r % 256);                                    // noise
            if (kind == 1 && r % 5 == 0) level = static_cast<int>(rng() % 256);                  // plateaus
            if (kind == 2) level = std::clamp(level + static_cast<int>(r % 7) - 3, 0, 255);      // drift
            if (kind == 3) level = (i / (1 + static_cast<int>(r % 3))) % 2 != 0 ? 40 : 210;       // bars
            v[static_cast<size_t>(i)] = static_cast<u8>(level);
        }
        return v;
    };
    auto same = [](const char *what, int nf, const i32 *pf, const u8 *mf, int nr, const i32 *pr, const u8 *mr,
                   const PDF_EDGE_RUNS &f, const PDF_EDGE_RUNS &r) {
        ASSERT_EQ(f.count, nf) << what;
        ASSERT_EQ(r.count, nr) << what;
        for (int i = 0; i < nf; ++i) ASSERT_TRUE(f.positions[i] == pf[i] && f.magnitudes[i] == mf[i]) << what << " fall " << i;
        for (int i = 0; i < nr; ++i) ASSERT_TRUE(r.positions[i] == pr[i] && r.magnitudes[i] == mr[i]) << what << " rise " << i;
    };
    int edges = 0;
    for (int round = 0; round < 400; ++round) {
        const int n = round < 8 ? round : 2 + static_cast<int>(rng() % 60);
        const u8 minStep = static_cast<u8>(round % 3 == 0 ? 15 : 7);
        const i32 capacity = round % 4 == 0 ? 1 + static_cast<i32>(rng() % 4) : 64;
        const std::vector<u8> v = line(std::max(n, 1), round % 4);
        i32 pf[64], pr[64], bf[64], br[64];
        u8 mf[64], mr[64], cf[64], cr[64];
        const int nf = PDF_FallingEdgesOnLine(v.data(), n, minStep, pf, mf, capacity);
        const int nr = PDF_RisingEdgesOnLine(v.data(), n, minStep, pr, mr, capacity);
        PDF_EDGE_RUNS f{bf, cf, capacity, -1};
        PDF_EDGE_RUNS r{br, cr, capacity, -1};
        PDF_BothEdgesOnLine(v.data(), n, minStep, &f, &r);
        same("line", nf, pf, mf, nr, pr, mr, f, r);
        edges += nf + nr;
        if (minStep > 14) {
            // Ungated: each run's steps summed and weighted by their index one by one.
            auto reference = [&](bool falling, i32 *pos, i32 *mag) {
                int count = 0;
                for (int j = 0; j + 1 < n && count < capacity;) {
                    auto d = [&](int k) { return falling ? v[k] - v[k + 1] : v[k + 1] - v[k]; };
                    if (d(j) <= 0) {
                        ++j;
                        continue;
                    }
                    i64 sum = 0, moment = 0;
                    for (; j + 1 < n && d(j) >= 0; ++j) sum += d(j), moment += static_cast<i64>(j) * d(j);
                    if (sum >= minStep) pos[count] = static_cast<i32>(16 * moment / sum), mag[count++] = std::min<i32>(sum, 255);
                }
                return count;
            };
            i32 rp[64], rm[64];
            const int rf = reference(true, rp, rm);
            ASSERT_EQ(rf, nf) << round;
            for (int i = 0; i < nf; ++i) ASSERT_TRUE(pf[i] == rp[i] && mf[i] == rm[i]) << round << " fall " << i;
            const int rr = reference(false, rp, rm);
            ASSERT_EQ(rr, nr) << round;
            for (int i = 0; i < nr; ++i) ASSERT_TRUE(pr[i] == rp[i] && mr[i] == rm[i]) << round << " rise " << i;
        }

        for (int x = 0; x < kW; ++x) {
            const std::vector<u8> c = line(kH, (round + x) % 4);
            for (int y = 0; y < kH; ++y) frame[static_cast<size_t>(y) * kW + x] = c[static_cast<size_t>(y)];
        }
        InstallFrame(kW, kH, frame);
        const POINT_I32 at{static_cast<i32>(rng() % (kW + 2)) - 1, static_cast<i32>(rng() % (kH + 2)) - 1};
        const int cn = static_cast<int>(rng() % (kH + 8));
        const int cf2 = PDF_FallingEdgesDownColumn(at, cn, minStep, pf, mf, capacity);
        const int cr2 = PDF_RisingEdgesDownColumn(at, cn, minStep, pr, mr, capacity);
        f.count = r.count = -1;
        PDF_BothEdgesDownColumn(at, cn, minStep, &f, &r);
        same("column", cf2, pf, mf, cr2, pr, mr, f, r);
        edges += cf2 + cr2;
    }
    EXPECT_GT(edges, 2000);
}

// Frame-long lines (1280 samples, rows and columns): the one walk's run moments in 32 bits
// against the single extractors', with runs of full contrast reaching the far end.
TEST_F(ScanlineTest, BothPolaritiesInOneWalkOnFrameLongLines) {
    std::mt19937 rng(11);
    constexpr int kLong = 1280;
    std::vector<i32> pf(kLong), pr(kLong), bf(kLong), br(kLong);
    std::vector<u8> mf(kLong), mr(kLong), cf(kLong), cr(kLong);
    int edges = 0;
    for (int round = 0; round < 24; ++round) {
        const int n = kLong - round % 3;
        std::vector<u8> v(kLong);
        int level = 0;
        for (int i = 0; i < kLong; ++i) {
            const u32 r = rng();
            if (round % 2 == 0 && r % 9 == 0) level = level < 128 ? 255 : 0;                 // wide bars
            if (round % 2 == 1) level = std::clamp(level + static_cast<int>(r % 41) - 20, 0, 255);  // long ramps
            v[static_cast<size_t>(i)] = static_cast<u8>(level);
        }
        const u8 minStep = static_cast<u8>(round % 4 < 2 ? 7 : 15);
        const i32 capacity = round % 3 == 2 ? 40 : kLong / 2;
        const int nf = PDF_FallingEdgesOnLine(v.data(), n, minStep, pf.data(), mf.data(), capacity);
        const int nr = PDF_RisingEdgesOnLine(v.data(), n, minStep, pr.data(), mr.data(), capacity);
        auto check = [&](const char *what, const PDF_EDGE_RUNS &f, const PDF_EDGE_RUNS &r) {
            ASSERT_EQ(f.count, nf) << what << " " << round;
            ASSERT_EQ(r.count, nr) << what << " " << round;
            for (int i = 0; i < nf; ++i) ASSERT_TRUE(bf[i] == pf[i] && cf[i] == mf[i]) << what << " fall " << i;
            for (int i = 0; i < nr; ++i) ASSERT_TRUE(br[i] == pr[i] && cr[i] == mr[i]) << what << " rise " << i;
        };
        PDF_EDGE_RUNS f{bf.data(), cf.data(), capacity, -1};
        PDF_EDGE_RUNS r{br.data(), cr.data(), capacity, -1};
        PDF_BothEdgesOnLine(v.data(), n, minStep, &f, &r);
        check("row", f, r);
        // The same samples down the only column of a 1 x 1280 frame (its last row left out).
        InstallFrame(1, kLong, v);
        const int cfn = PDF_FallingEdgesDownColumn({0, 0}, n, minStep, pf.data(), mf.data(), capacity);
        const int crn = PDF_RisingEdgesDownColumn({0, 0}, n, minStep, pr.data(), mr.data(), capacity);
        f.count = r.count = -1;
        PDF_BothEdgesDownColumn({0, 0}, n, minStep, &f, &r);
        ASSERT_EQ(f.count, cfn) << round;
        ASSERT_EQ(r.count, crn) << round;
        for (int i = 0; i < cfn; ++i) ASSERT_TRUE(bf[i] == pf[i] && cf[i] == mf[i]) << "column fall " << i;
        for (int i = 0; i < crn; ++i) ASSERT_TRUE(br[i] == pr[i] && cr[i] == mr[i]) << "column rise " << i;
        edges += nf + nr;
    }
    EXPECT_GT(edges, 2000);
}

TEST_F(ScanlineTest, SamplingOutsideTheImage) {
    std::vector<u8> row(8);
    for (int i = 0; i < 8; ++i) row[static_cast<size_t>(i)] = static_cast<u8>(10 * (i + 1));
    Install(8, 2, row);
    u8 out[16];
    std::fill(out, out + 16, u8{0xAA});
    // First point outside: 128, then the row.
    EXPECT_EQ(PDF_SampleLine(&g_image, -1, 0, 4, 0, out, 16), 6);
    EXPECT_EQ(out[0], 128);
    EXPECT_EQ(out[1], 10);
    EXPECT_EQ(out[5], 50);
    // Later points outside keep the buffer's bytes; the image width ends the walk.
    std::fill(out, out + 16, u8{0xAA});
    EXPECT_EQ(PDF_SampleLine(&g_image, 5, 1, 15, 1, out, 16), 8);
    EXPECT_EQ(out[0], 60);
    EXPECT_EQ(out[2], 80);
    EXPECT_EQ(out[3], 0xAA);
    EXPECT_EQ(out[8], 0xAA);
    // The caller's capacity ends it too.
    EXPECT_EQ(PDF_SampleLine(&g_image, 0, 0, 7, 0, out, 3), 3);
    EXPECT_EQ(out[3], 0xAA);
}

// Inside the image the walk keeps only the minor axis's term and copies a row read left to
// right: the same pixels as the walk with both terms, in every direction.
TEST_F(ScanlineTest, SamplingInsideFollowsTheTwoTermWalk) {
    const int w = 97, h = 61;
    std::vector<u8> img(static_cast<size_t>(w * h));
    std::mt19937 rng(5);
    for (u8 &v : img) v = static_cast<u8>(rng());
    InstallFrame(w, h, img);
    auto reference = [&](int x0, int y0, int x1, int y1, int capacity) {
        const long adx = std::abs(x1 - x0), ady = std::abs(y1 - y0);
        const int sx = x1 > x0 ? 1 : x1 < x0 ? -1 : 0, sy = y1 > y0 ? 1 : y1 < y0 ? -1 : 0;
        long e1 = 2 * adx - ady, e2 = 2 * ady - adx;
        const long limit = std::min<long>({std::max(adx, ady) + 1, w, capacity});
        std::vector<u8> out{img[static_cast<size_t>(y0 * w + x0)]};
        for (int x = x0, y = y0; static_cast<long>(out.size()) < limit;) {
            e1 += 2 * adx;
            e2 += 2 * ady;
            if (e1 > 0) e1 -= 2 * ady, x += sx;
            if (e2 > 0) e2 -= 2 * adx, y += sy;
            out.push_back(img[static_cast<size_t>(y * w + x)]);
        }
        return out;
    };
    std::uniform_int_distribution<int> px(2, w - 3), py(2, h - 3);
    int cases = 0;
    for (int k = 0; k < 3000; ++k) {
        const int x0 = px(rng), y0 = py(rng);
        // Rows and columns both ways, diagonals, and any direction.
        int x1 = px(rng), y1 = py(rng);
        if (k % 5 == 0) y1 = y0;
        if (k % 5 == 1) x1 = x0;
        if (k % 5 == 2) y1 = std::clamp(y0 + (x1 - x0), 2, h - 3), x1 = x0 + (y1 - y0);
        const int capacity = k % 7 == 0 ? 1 + k % 40 : 128;
        u8 out[128];
        const int n = PDF_SampleLine(&g_image, x0, y0, x1, y1, out, capacity);
        const std::vector<u8> want = reference(x0, y0, x1, y1, capacity);
        ASSERT_EQ(n, static_cast<int>(want.size())) << x0 << "," << y0 << " " << x1 << "," << y1;
        ASSERT_TRUE(std::equal(want.begin(), want.end(), out)) << x0 << "," << y0 << " " << x1 << "," << y1;
        ++cases;
    }
    EXPECT_EQ(cases, 3000);
}

// Codeword `value` of `cluster` between neighbours, as a line of samples with where its
// start and end fall (1/16 sample).
struct DrawnLine {
    std::vector<u8> samples;
    i32 b, c;
};
DrawnLine CodewordLine(int cluster, int value, double modulePx, double offset) {
    std::vector<int> w;
    for (int v : {(value + 17) % 929, value, (value + 400) % 929}) {
        for (u8 e : PDF_CLUSTER_WIDTHS[cluster / 3][v]) w.push_back(e);
    }
    const double start = 17 * modulePx + offset;
    BarLook look{modulePx, offset, 0, 30, 220, false};
    return {BarLine(w, look, static_cast<int>(51 * modulePx + 2 * offset + 4)), static_cast<i32>(std::lround(16 * start)),
            static_cast<i32>(std::lround(16 * (start + 17 * modulePx)))};
}

TEST_F(ScanlineTest, CodewordReaderEdgeChoice) {
    // A clean codeword: nine increasing edges that read back.
    DrawnLine d = CodewordLine(3, 500, 2, 0);
    i32 record[kPdfCodewordRecord] = {};
    ASSERT_EQ(PDF_ReadCodewordOnLine(d.samples.data(), static_cast<i32>(d.samples.size()), d.b, d.c, record), 1);
    i32 value = 0;
    ASSERT_EQ(PDF_ReadCodewordSignature(record + 2, &value), 1);
    EXPECT_EQ(value, 0x30000000 + 500);
    EXPECT_EQ(ArenaUsed(), 0);

    // End point 3 samples before the next leading edge: beyond the tolerance (2 px per
    // module: 32), it stays; 1 sample before, the edge replaces it (refinement off).
    g_pdfReadParams.skipRefine = 1;
    std::fill(record, record + kPdfCodewordRecord, 0);
    ASSERT_EQ(PDF_ReadCodewordOnLine(d.samples.data(), static_cast<i32>(d.samples.size()), d.b, d.c - 48, record), 1);
    EXPECT_EQ(record[10], d.c - 48);
    std::fill(record, record + kPdfCodewordRecord, 0);
    ASSERT_EQ(PDF_ReadCodewordOnLine(d.samples.data(), static_cast<i32>(d.samples.size()), d.b, d.c - 16, record), 1);
    EXPECT_EQ(record[10], d.c - 8);  // the step from sample 67 to 68

    // The strongest trailing and leading edges interleave wrongly: rejected.
    const std::vector<u8> bad = Steps({{9, 200}, {1, 40}, {1, 120}, {1, 110}, {1, 250}, {1, 40}, {1, 60},
                                       {1, 20}, {1, 200}, {1, 40}, {1, 200}, {6, 200}});
    std::fill(record, record + kPdfCodewordRecord, 0);
    EXPECT_EQ(PDF_ReadCodewordOnLine(bad.data(), static_cast<i32>(bad.size()), 128, 320, record), 0);
    EXPECT_EQ(ArenaUsed(), 0);
    // Readers off, or too short a line.
    g_pdfReadParams.readersOn = 0;
    EXPECT_EQ(PDF_ReadCodewordOnLine(d.samples.data(), static_cast<i32>(d.samples.size()), d.b, d.c, record), 0);
    g_pdfReadParams.readersOn = 1;
    EXPECT_EQ(PDF_ReadCodewordOnLine(d.samples.data(), 19, d.b, d.c, record), 0);
}

// The reader skips flat stretches of a line several samples at a time: a line moved on by
// whole samples, or given a longer flat end, reads the same edges moved by as much, wherever
// its flat stretches fall against that skip.
TEST_F(ScanlineTest, CodewordReaderFollowsTheLineWholeSampleShifts) {
    struct Case {
        double modulePx, blur;
    };
    for (const Case cs : {Case{2.5, 0}, Case{4, 0.8}, Case{9, 0}, Case{9, 1.5}}) {
        std::vector<int> w;
        for (int v : {517, 500, 900}) {
            for (u8 e : PDF_CLUSTER_WIDTHS[1][v]) w.push_back(e);
        }
        const BarLook look{cs.modulePx, 0, cs.blur, 30, 220, false};
        const std::vector<u8> line = BarLine(w, look, static_cast<int>(51 * cs.modulePx + 4));
        const i32 b = static_cast<i32>(std::lround(16 * 17 * cs.modulePx));
        const i32 c = static_cast<i32>(std::lround(16 * 34 * cs.modulePx));
        i32 base[kPdfCodewordRecord] = {};
        ASSERT_EQ(PDF_ReadCodewordOnLine(line.data(), static_cast<i32>(line.size()), b, c, base), 1) << cs.modulePx;
        for (i32 m = 0; m <= 17; ++m) {
            for (i32 tail : {0, 1, 7, 8, 9}) {
                std::vector<u8> moved(static_cast<size_t>(m), line.front());
                moved.insert(moved.end(), line.begin(), line.end());
                moved.insert(moved.end(), static_cast<size_t>(tail), line.back());
                i32 record[kPdfCodewordRecord] = {};
                ASSERT_EQ(PDF_ReadCodewordOnLine(moved.data(), static_cast<i32>(moved.size()), b + 16 * m, c + 16 * m,
                                                 record),
                          1)
                    << cs.modulePx << " " << m << " " << tail;
                for (i32 k = 0; k < kPdfCodewordRecord; ++k)
                    EXPECT_EQ(record[k], base[k] + 16 * m) << cs.modulePx << " " << m << " " << tail << " " << k;
            }
        }
    }
}

TEST(PdfBlurModel, StaysInsideItsTables) {
    // Two edges closer than a sample and x beyond both; out-of-order edges; start indexes at
    // and beyond the record's end.
    const i32 close[13] = {0, 80, 160, 164, 168, 300, 400, 500, 600, 700, 800, 880, 960};
    const i32 disorder[13] = {0, 80, 160, 150, 140, 300, 200, 500, 600, 700, 800, 880, 960};
    struct Case {
        const i32 *edges;
        i32 x, index, want;  // want -1: any value in the levels' range
    };
    const Case cases[] = {{close, 160, 2, -1}, {close, 176, 2, -1}, {close, 176, 3, -1}, {disorder, 150, 3, -1},
                          {disorder, 176, 2, -1}, {close, 960, 12, -1}, {close, 1000, 12, -1},
                          {close, 500, 13, 0},  {close, 500, -1, 0}};
    for (const Case &c : cases) {
        const PDF_BLUR_MODEL m{c.edges, 13, c.x, c.index, 0, 220, 30};
        const i32 v = PDF_BlurModelValue(&m);
        if (c.want >= 0) {
            EXPECT_EQ(v, c.want) << c.x << " " << c.index;
        } else {
            EXPECT_GE(v, 0) << c.x << " " << c.index;
            EXPECT_LE(v, 255) << c.x << " " << c.index;
        }
    }
    // Far from every edge the model gives the level of its side.
    const i32 far[13] = {0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200};
    const PDF_BLUR_MODEL dark{far, 13, 250, 2, 0, 220, 30};
    EXPECT_NEAR(PDF_BlurModelValue(&dark), 30, 1);
    const PDF_BLUR_MODEL light{far, 13, 350, 2, 0, 220, 30};
    EXPECT_NEAR(PDF_BlurModelValue(&light), 220, 1);
    const PDF_BLUR_MODEL one{far, 1, 250, 0, 0, 220, 30};
    EXPECT_EQ(PDF_BlurModelValue(&one), 0);
}

// The model against its sum written out edge by edge: the edges after x, nearest first, take
// off, add, take off ... the spread at their distance; the one at or before x takes off the
// spread one further, those before it add, take off ...; each side stops at the first edge
// out of order or out of reach.
TEST(PdfBlurModel, MatchesTheEdgeByEdgeSum) {
    const i32 *t = PDF_EdgeSpreadTable;
    std::mt19937 rng(17);
    auto reference = [&](const i32 *e, i32 x, i32 index, i32 polarity, i32 light, i32 dark) {
        const i32 last = kPdfCodewordRecord - 1;
        i32 i = index;
        if (x < e[i]) --i, polarity ^= 1;
        while (i + 1 <= last && x >= e[i + 1]) ++i, polarity ^= 1;
        long sum = t[0];
        for (i32 j = i + 1, sign = -1; j <= last && (j == i + 1 || e[j] >= e[j - 1]) && e[j] - x <= 52; ++j, sign = -sign)
            sum += sign * t[e[j] - x];
        if (i < 0 || x - e[i] > 51) {
            sum += t[1];
        } else {
            // The edge at or just before x: nothing when x stands on it.
            if (x - e[i] >= 1) sum += t[1] - t[x - e[i] + 1];
            for (i32 j = i - 1, sign = 1; j >= 0 && e[j] <= e[j + 1] && x - e[j] <= 51; --j, sign = -sign)
                sum += sign * t[x - e[j] + 1];
        }
        const long a = polarity != 0 ? dark : light, b = polarity != 0 ? light : dark;
        return static_cast<i32>(((131072 - sum) * a + sum * b) >> 17);
    };
    int compared = 0;
    for (int round = 0; round < 4000; ++round) {
        i32 e[kPdfCodewordRecord];
        i32 at = 40;
        for (i32 &v : e) {
            at += std::uniform_int_distribution<int>(2, 60)(rng);
            // Now and then an edge out of order.
            v = rng() % 9 == 0 ? at - std::uniform_int_distribution<int>(1, 30)(rng) : at;
        }
        const i32 index = std::uniform_int_distribution<int>(2, 10)(rng);
        const i32 x = 16 * (e[index] / 16) + (rng() % 2 == 0 ? 0 : 16);
        const i32 polarity = static_cast<i32>(rng() % 2);
        const PDF_BLUR_MODEL m{e, kPdfCodewordRecord, x, index, polarity, 220, 30};
        ASSERT_EQ(PDF_BlurModelValue(&m), reference(e, x, index, polarity, 220, 30)) << round;
        ++compared;
    }
    EXPECT_EQ(compared, 4000);
}

// Draws `widths` (with neighbours) along every row of a frame, reads between the pattern's
// ends and answers the value (999 when unread).
struct SegmentRead {
    int ok;
    i32 value;
};

class SegmentReaderTest : public pdf_bars::ImageTest {
protected:
    SegmentRead Read(const std::vector<int> &before, const std::vector<int> &pattern, const std::vector<int> &after,
                     BarLook look, bool rap) {
        std::vector<int> w = before;
        w.insert(w.end(), pattern.begin(), pattern.end());
        w.insert(w.end(), after.begin(), after.end());
        int sumBefore = 0, sumPattern = 0, sumAll = 0;
        for (int v : before) sumBefore += v;
        for (int v : pattern) sumPattern += v;
        for (int v : w) sumAll += v;
        look.offsetPx += 10;
        const int width = static_cast<int>(sumAll * look.modulePx + 2 * look.offsetPx);
        Install(width, 4, BarLine(w, look, width));
        g_pdfReadParams.inverted = look.inverted ? 1 : 0;
        const double x0 = look.offsetPx + sumBefore * look.modulePx;
        const POINT_I32 p{static_cast<i32>(std::lround(x0)), 1};
        const POINT_I32 q{static_cast<i32>(std::lround(x0 + sumPattern * look.modulePx)), 1};
        i32 value = 999;
        const int ok = rap ? PDF_ReadRapOnSegment(p, q, &value) : PDF_ReadCodewordOnSegment(p, q, &value);
        EXPECT_EQ(ArenaUsed(), 0);
        return {ok, value};
    }
    static std::vector<int> Widths(const u8 *w, int n) { return std::vector<int>(w, w + n); }
    void Sweep(bool all);
};

// A seeded sample of `per` values below count, or all of them.
std::vector<int> SampleValues(std::mt19937 &rng, int count, int per, bool all) {
    std::vector<int> v;
    for (int i = 0; i < (all ? count : per); ++i) v.push_back(all ? i : static_cast<int>(rng() % count));
    return v;
}

// Expected misses of the row address pattern reader, which has no blur refinement: centre
// patterns with 1-module bars at 2 px per module, on whole pixels, blur sigma 0.7, move an
// edge by half a sample and round one distance to the neighbouring module count.
bool ExpectedRapMiss(int set, int number, double module, double offset, double blur) {
    constexpr int kNumbers[] = {2, 6, 9, 10, 15, 19, 23, 26, 39};
    return set == 1 && module == 2 && offset == 0 && blur == 0.7 &&
           std::find(std::begin(kNumbers), std::end(kNumbers), number) != std::end(kNumbers);
}

constexpr double kModules[] = {2, 2.5, 3, 4};
constexpr double kOffsets[] = {0, 0.3, 0.5, 0.8};
constexpr double kBlurs[] = {0, 0.5, 0.7};

void SegmentReaderTest::Sweep(bool all) {
    std::mt19937 rng(109101);
    for (int cluster : {0, 3, 6}) {
        const auto &t = PDF_CLUSTER_WIDTHS[cluster / 3];
        for (int value : SampleValues(rng, 929, 12, all)) {
            for (double m : kModules) {
                for (double off : kOffsets) {
                    for (double blur : kBlurs) {
                        for (bool inverted : {false, true}) {
                            const SegmentRead r = Read(Widths(t[(value + 5) % 929], 8), Widths(t[value], 8),
                                                       Widths(t[(value + 300) % 929], 8),
                                                       BarLook{m, off, blur, 30, 220, inverted}, false);
                            ASSERT_EQ(r.ok == 1 ? r.value : -1, (cluster << 28) + value)
                                << "cluster " << cluster << " value " << value << " module " << m << " offset " << off
                                << " blur " << blur << " inverted " << inverted;
                        }
                    }
                }
            }
        }
    }
    for (int set = 0; set < 2; ++set) {
        for (int n : SampleValues(rng, 52, 10, all)) {
            for (double m : kModules) {
                for (double off : kOffsets) {
                    for (double blur : kBlurs) {
                        for (bool inverted : {false, true}) {
                            // A RAP between a codeword and the next one.
                            const SegmentRead r = Read(Widths(PDF_CLUSTER_WIDTHS[0][n * 7], 8),
                                                       Widths(PDF_RAP_WIDTHS[set][n], 6),
                                                       Widths(PDF_CLUSTER_WIDTHS[1][n * 11], 8),
                                                       BarLook{m, off, blur, 30, 220, inverted}, true);
                            const bool read = r.ok == 1 && r.value == ((set + 1) << 28) + n;
                            ASSERT_EQ(read, !ExpectedRapMiss(set, n + 1, m, off, blur))
                                << "set " << set << " number " << n + 1 << " module " << m << " offset " << off
                                << " blur " << blur << " inverted " << inverted << " read " << std::hex << r.value;
                        }
                    }
                }
            }
        }
    }
}

TEST_F(SegmentReaderTest, DrawnCodewordsAndRaps) { Sweep(false); }

TEST_F(SegmentReaderTest, SlowEveryCodewordAndRap) { Sweep(true); }

TEST_F(SegmentReaderTest, RefinementAgreesOnSharpRenders) {
    std::mt19937 rng(4170);
    for (int value : SampleValues(rng, 929, 40, false)) {
        const auto &t = PDF_CLUSTER_WIDTHS[2];
        for (int skip : {0, 1}) {
            g_pdfReadParams.skipRefine = skip;
            const SegmentRead r = Read(Widths(t[(value + 1) % 929], 8), Widths(t[value], 8), Widths(t[(value + 2) % 929], 8),
                                       BarLook{3, 0.4, 0, 30, 220, false}, false);
            EXPECT_EQ(r.value, 0x60000000 + value) << "skipRefine " << skip;
        }
    }
}

TEST_F(SegmentReaderTest, EndsAndTightEdges) {
    const auto &t = PDF_CLUSTER_WIDTHS[0];
    // One pixel per module: edges closer than a sample for the refinement to meet.
    for (int value = 0; value < 929; value += 7) {
        Read(Widths(t[(value + 1) % 929], 8), Widths(t[value], 8), Widths(t[(value + 2) % 929], 8),
             BarLook{1, 0.5, 0.7, 30, 220, false}, false);
    }
    // Points on the last column or row are refused, one before is read.
    const std::vector<int> w = Widths(t[100], 8);
    Install(120, 10, BarLine(w, BarLook{3, 30, 0, 30, 220, false}, 120));
    i32 value = 0;
    EXPECT_EQ(PDF_ReadCodewordOnSegment({30, 8}, {81, 8}, &value), 1);
    EXPECT_EQ(value, 100);
    EXPECT_EQ(PDF_ReadCodewordOnSegment({30, 9}, {81, 9}, &value), 0);
    EXPECT_EQ(PDF_ReadCodewordOnSegment({30, 5}, {119, 5}, &value), 0);
    EXPECT_EQ(PDF_ReadCodewordOnSegment({-1, 5}, {81, 5}, &value), 0);
    value = 0;
    EXPECT_EQ(PDF_ReadRapOnSegment({30, 9}, {81, 9}, &value), 0);
    EXPECT_EQ(value, 999);
    EXPECT_EQ(ArenaUsed(), 0);
}

}  // namespace
