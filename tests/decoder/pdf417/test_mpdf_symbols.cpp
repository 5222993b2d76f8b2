// MicroPDF417 on libzint symbols: the variant table against every symbol size, the locator's
// RAP columns and whole reads inside a region quad, and the frame sweep through the
// exported interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/modules.h"
#include "core/params.h"
#include "core/state.h"
#include "pdf417/mpdf_decode.h"
#include "pdf417/mpdf_locate.h"
#include "pdf417/mpdf_structure.h"
#include "pdf417/mpdf_variants.h"
#include "pdf417/pdf417_codeword.h"
#include "pdf417/pdf417_rows.h"
#include "pdf417/pdf417_scanline.h"
#include "pdf417/pdf417_services.h"
#include "toolkit/geometry.h"
#include "pdf417_bars.h"
#include "pdf417_test_util.h"
#include "support/testkit.h"

namespace {

using namespace vexo;

// Data of one kind and length: 0 text, 1 bytes, 2 digits.
std::string Data(int kind, int n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s;
    for (int i = 0; i < n; ++i) {
        if (kind == 0) s.push_back(static_cast<char>('A' + rng() % 26));
        if (kind == 1) s.push_back(static_cast<char>(rng() % 256));
        if (kind == 2) s.push_back(static_cast<char>('0' + rng() % 10));
    }
    return s;
}

int SymbolColumns(const testkit::Symbol &s) {
    switch (s.cols) {
        case 38: return 1;
        case 55: return 2;
        case 82: return 3;
        case 99: return 4;
        default: return 0;
    }
}

// One symbol of each of the 34 sizes: the shortest data of `kind` that gives it.
struct SizedSymbol {
    int variant;
    std::string data;
    testkit::Symbol symbol;
};

const std::vector<SizedSymbol> &AllSizes(int kind) {
    static std::map<int, std::vector<SizedSymbol>> cache;
    auto it = cache.find(kind);
    if (it != cache.end()) return it->second;
    std::vector<SizedSymbol> out(kMpdfVariantCount, SizedSymbol{-1, {}, {}});
    for (int columns = 1; columns <= 4; ++columns) {
        for (int n = 1; n <= 400; ++n) {
            testkit::SymbolInput in;
            in.symbology = BARCODE_MICROPDF417;
            in.data = Data(kind, n, 7u + static_cast<uint32_t>(n));
            in.option2 = columns;
            testkit::Symbol s = testkit::Encode(in);
            if (!s.ok || SymbolColumns(s) != columns) break;
            for (int v = 0; v < kMpdfVariantCount; ++v) {
                if (MPDF_VARIANT_TABLE[v][0] == columns && MPDF_VARIANT_TABLE[v][1] == s.rows && out[v].variant < 0) {
                    out[v] = SizedSymbol{v, in.data, s};
                }
            }
        }
    }
    return cache[kind] = out;
}

// Run lengths from module col of row r, alternating from dark, as edge positions (x16).
std::vector<i32> Edges(const testkit::Symbol &s, int r, int col, int count) {
    std::vector<i32> e{0};
    int at = col;
    for (int k = 0; k < count; ++k) {
        int n = 0;
        while (at < s.cols && s.Dark(r, at) == (k % 2 == 0)) ++n, ++at;
        e.push_back(e.back() + 16 * n);
    }
    return e;
}

i32 Rap(const testkit::Symbol &s, int r, int col) {
    i32 value = kPdfNoCodeword;
    PDF_ReadRapSignature(Edges(s, r, col, 6).data(), &value);
    return value;
}

// The codewords of the symbol row by row, read through the decoder's pattern tables.
std::vector<int> Codewords(const testkit::Symbol &s, int columns) {
    std::vector<int> cw;
    for (int r = 0; r < s.rows; ++r) {
        for (int j = 0; j < columns; ++j) {
            // Data columns start after the left RAP, and after the centre one from the
            // third (three columns) or fourth (four columns) on.
            int at = 10 + 17 * j;
            if ((columns == 3 && j >= 1) || (columns == 4 && j >= 2)) at += 10;
            i32 value = kPdfNoCodeword;
            PDF_ReadCodewordSignature(Edges(s, r, at, 8).data(), &value);
            cw.push_back(value & 0x0FFFFFFF);
        }
    }
    return cw;
}

// GF(929) syndrome k (root 3^k) of the codewords, highest degree first.
int Syndrome(const std::vector<int> &cw, int k) {
    int root = 1;
    for (int i = 0; i < k; ++i) root = root * 3 % 929;
    int v = 0;
    for (int c : cw) v = (v * root + c) % 929;
    return v;
}

TEST(MpdfVariantTable, EveryEntryMatchesLibzintSymbols) {
    const auto &sizes = AllSizes(0);
    for (int v = 0; v < kMpdfVariantCount; ++v) {
        const auto &e = MPDF_VARIANT_TABLE[v];
        const SizedSymbol &ss = sizes[static_cast<size_t>(v)];
        ASSERT_EQ(ss.variant, v) << "no libzint symbol of " << int(e[0]) << " x " << int(e[1]);
        const testkit::Symbol &s = ss.symbol;
        const int columns = SymbolColumns(s);
        EXPECT_EQ(columns, e[0]) << "entry " << v;
        EXPECT_EQ(s.rows, e[1]) << "entry " << v;
        const int right = s.cols - 11;
        const int centre = columns == 3 ? 27 : columns == 4 ? 44 : -1;
        EXPECT_EQ(Rap(s, 0, 0), 0x10000000 + e[2] - 1) << "left start, entry " << v;
        EXPECT_EQ(Rap(s, 0, right), 0x10000000 + e[4] - 1) << "right start, entry " << v;
        if (centre >= 0) {
            EXPECT_EQ(Rap(s, 0, centre), 0x20000000 + e[3] - 1) << "centre start, entry " << v;
        } else {
            EXPECT_EQ(e[3], 0) << "entry " << v;
        }
        const std::vector<int> cw = Codewords(s, columns);
        EXPECT_EQ(static_cast<int>(cw.size()), e[10]) << "entry " << v;
        int k = 0;
        while (k < 64 && Syndrome(cw, k + 1) == 0) ++k;
        EXPECT_EQ(k, e[11]) << "check count, entry " << v;
    }
}

class MpdfImageTest : public pdf_bars::ImageTest {
public:
    void Put(const testkit::Rendered &r) {
        InstallFrame(r.frame.width, r.frame.height, r.frame.pixels);
        work.assign(pixels.size(), 0);
        g_image.buffer2 = work.data();
        g_state.locatedCount = 1;
        Dec_ClearResultStore();
    }
    // The region quad around the symbol, `margin` modules out, upright as the region stage
    // gives it: the bounding box of the symbol's corners.
    void SetRegion(const testkit::Symbol &s, const testkit::Rendered &r, double margin) {
        const testkit::Point p[4] = {{-margin, -margin}, {s.width + margin, -margin}, {-margin, s.height + margin},
                                     {s.width + margin, s.height + margin}};
        double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
        for (const testkit::Point &c : p) {
            const testkit::Point v = r.transform.ToImage(c);
            x0 = std::min(x0, v.x);
            y0 = std::min(y0, v.y);
            x1 = std::max(x1, v.x);
            y1 = std::max(y1, v.y);
        }
        const i32 l = std::max(0, static_cast<i32>(x0));
        const i32 t = std::max(0, static_cast<i32>(y0));
        const i32 rr = std::min(r.frame.width - 1, static_cast<i32>(x1));
        const i32 b = std::min(r.frame.height - 1, static_cast<i32>(y1));
        g_state.stageRegionAligned = REGION_QUAD{{{l, t}, {rr, t}, {l, b}, {rr, b}}};
    }
    // Renders the symbol at 3 px, sets its region and locates: the located columns.
    MPDF_RAP_COLUMNS LocateIn(const testkit::Symbol &symbol, double angle, testkit::Rendered *out) {
        testkit::RenderOptions o;
        o.width = 360;
        o.height = 320;
        o.moduleSize = 3;
        o.angleDeg = angle;
        *out = testkit::Render(symbol, o);
        Put(*out);
        SetRegion(symbol, *out, 3);
        MPDF_RAP_COLUMNS cols{};
        EXPECT_EQ(MPDF_LocateRapColumns(&cols), 1);
        PDF_ResetReadParams();
        return cols;
    }
    std::string Read() {
        if (MPDF_DecodeImage() != 1) return "<none>";
        return pdf_test::Str(MPDF_GetResultText(), MPDF_GetResultLength());
    }
    std::vector<uint8_t> work;
};

testkit::Rendered RenderIn(const testkit::Symbol &s, double module, double angle, int width = 360, int height = 320,
                           double blur = 0, double noise = 0, uint64_t seed = 1) {
    testkit::RenderOptions o;
    o.width = width;
    o.height = height;
    o.moduleSize = module;
    o.angleDeg = angle;
    o.blurSigma = blur;
    o.noiseSigma = noise;
    o.seed = seed;
    return testkit::Render(s, o);
}

// Sizes at 3 px inside their region: `step` 1 every size, else every step-th.
void ReadSizes(MpdfImageTest *t, int kind, double angle, int step) {
    const auto &sizes = AllSizes(kind);
    for (size_t v = 0; v < sizes.size(); v += static_cast<size_t>(step)) {
        const SizedSymbol &ss = sizes[v];
        const testkit::Rendered r = RenderIn(ss.symbol, 3, angle);
        t->Put(r);
        t->SetRegion(ss.symbol, r, 3);
        EXPECT_EQ(pdf_test::Printable(t->Read()), pdf_test::Printable(ss.data))
            << "variant " << ss.variant << " kind " << kind << " angle " << angle;
        EXPECT_EQ(g_params.resultStore.storedCount, 1);
    }
}

// Every size upright in text; every sixth turned by quarters and in bytes and digits.
TEST_F(MpdfImageTest, EverySizeReadsInsideItsRegion) {
    ReadSizes(this, 0, 0, 1);
    for (double angle : {90.0, 180.0, 270.0}) ReadSizes(this, 0, angle, 6);
    ReadSizes(this, 1, 0, 6);
    ReadSizes(this, 2, 0, 6);
}

// Every size at 2 and 4 px inside its region quad (752 x 480), upright, the data kind
// turning with the size (text, bytes, digits): the exact bytes. Named miss: the 4 x 4 symbol
// (33) at 2 px, whose RAP columns are 16 px long: a trace from the middle scan line cannot
// make the 4 steps of 2 px each way that keep a column, so no column is found.
TEST_F(MpdfImageTest, EverySizeAtTwoAndFourPixelsInsideItsRegion) {
    for (double module : {2.0, 4.0}) {
        for (int v = 0; v < kMpdfVariantCount; ++v) {
            const SizedSymbol &ss = AllSizes(v % 3)[static_cast<size_t>(v)];
            const testkit::Rendered r = RenderIn(ss.symbol, module, 0, 752, 480);
            Put(r);
            SetRegion(ss.symbol, r, 3);
            const std::string got = Read();
            if (v == 33 && module == 2.0) {
                EXPECT_EQ(got, "<none>");
                EXPECT_EQ(g_mpdfState.columns.lineCount, 0);
                continue;
            }
            EXPECT_EQ(pdf_test::Printable(got), pdf_test::Printable(ss.data))
                << "variant " << v << " kind " << v % 3 << " module " << module;
        }
    }
}

TEST_F(MpdfImageTest, SlowEverySizeKindAndQuarterTurn) {
    for (int kind = 0; kind < 3; ++kind) {
        for (double angle : {0.0, 90.0, 180.0, 270.0}) ReadSizes(this, kind, angle, 1);
    }
}

// The codewords of a three-column symbol: one data column before the centre RAP column,
// two after it; also read from the far side (turned half a turn).
TEST_F(MpdfImageTest, ThreeColumnSymbolSplitsOneAndTwo) {
    static PDF_ROW_ENTRY table[kPdfRowTableEntries];
    static MPDF_SYMBOL symbol;
    for (int v : {13, 18, 22}) {
        const SizedSymbol &ss = AllSizes(0)[static_cast<size_t>(v)];
        const std::vector<int> expected = Codewords(ss.symbol, 3);
        for (double angle : {0.0, 180.0}) {
            testkit::Rendered r;
            const MPDF_RAP_COLUMNS cols = LocateIn(ss.symbol, angle, &r);
            ASSERT_EQ(cols.lineCount, 6) << v;
            ASSERT_EQ(MPDF_ReadSymbolByGaps(&cols, table, &symbol), 1) << v << " " << angle;
            EXPECT_EQ(symbol.variant, v);
            EXPECT_EQ(std::vector<int>(symbol.codewords, symbol.codewords + 3 * symbol.rows), expected)
                << v << " " << angle;
        }
    }
}

// The column lines the structure fits, in list order, as module positions across the symbol:
// each RAP column's two edges (the near one repeating the last data boundary) and the far
// edge of every data column. From the left RAP column three data columns split one and two,
// from the right two and one.
std::vector<double> FittedBoundaries(int columns, bool fromRight) {
    std::vector<double> left;
    switch (columns) {
        case 1: left = {0, 10, 27, 27, 37}; break;
        case 2: left = {0, 10, 27, 44, 44, 54}; break;
        case 3: left = fromRight ? std::vector<double>{0, 10, 27, 44, 44, 54, 71, 71, 81}
                                 : std::vector<double>{0, 10, 27, 27, 37, 54, 71, 71, 81};
            break;
        default: left = {0, 10, 27, 44, 44, 54, 71, 88, 88, 98};
    }
    if (fromRight) {
        const double total = left.back();
        for (double &x : left) x = total - x;
    }
    return left;
}

// Every size in every quarter turn: the first column's kind, the data columns counted, the
// variant, every fitted line on its boundary and the codewords read along them. One named
// miss: the 4 x 4 symbol (entry 33) read from its right RAP column, whose RAP numbers 43-46
// and centre 19-22 also lie in the ranges of the 4 x 20 entry 30, which comes first in the
// table and wins the variant search.
TEST_F(MpdfImageTest, FittedLinesAndCodewordsOfEverySize) {
    static PDF_ROW_ENTRY table[kPdfRowTableEntries];
    static MPDF_STRUCTURE st;
    static i32 codewords[kMpdfMaxCodewords];
    for (int v = 0; v < kMpdfVariantCount; ++v) {
        const SizedSymbol &ss = AllSizes(0)[static_cast<size_t>(v)];
        const int columns = MPDF_VARIANT_TABLE[v][0];
        const std::vector<int> expected = Codewords(ss.symbol, columns);
        for (double angle : {0.0, 90.0, 180.0, 270.0}) {
            // Turned right or half a turn, the first column met is the right RAP column.
            const bool fromRight = angle == 90.0 || angle == 180.0;
            testkit::Rendered r;
            const MPDF_RAP_COLUMNS cols = LocateIn(ss.symbol, angle, &r);
            std::memset(table, 0, sizeof table);
            PDF_SetReadParams(0, 0);
            ASSERT_EQ(MPDF_StartStructure(&cols, &st), 1) << v << " " << angle;
            EXPECT_EQ(st.kind, fromRight ? 4 : 1) << v << " " << angle;
            const int read = MPDF_ReadStructure(&st, table);
            EXPECT_EQ(st.columns, columns) << v << " " << angle;
            EXPECT_EQ(st.rapColumns, columns <= 2 ? 2 : 3) << v << " " << angle;
            const std::vector<double> at = FittedBoundaries(columns, fromRight);
            ASSERT_EQ(st.lineCount, static_cast<i32>(at.size())) << v << " " << angle;
            for (size_t i = 0; i < at.size(); ++i) {
                const testkit::Point p = r.transform.ToImage({at[i], ss.symbol.height / 2});
                const GEO_POINT q{static_cast<i32>(std::lround(p.x)), static_cast<i32>(std::lround(p.y))};
                EXPECT_LE(Geo_DistanceToSlopeLine(q, st.lines[i].slope, st.lines[i].intercept), 2)
                    << "variant " << v << " angle " << angle << " line " << i;
            }
            if (v == 33 && fromRight) {
                EXPECT_EQ(st.variant, 30);
                continue;
            }
            ASSERT_EQ(read, 1) << v << " " << angle;
            EXPECT_EQ(st.variant, v) << angle;
            EXPECT_EQ(MPDF_ReadCodewords(&st, table, codewords), columns) << v << " " << angle;
            EXPECT_EQ(std::vector<int>(codewords, codewords + columns * st.rows), expected) << v << " " << angle;
        }
    }
}

// Read from its right RAP column (turned half a turn), a three-column symbol gives two data
// columns before the centre column and one after it.
TEST_F(MpdfImageTest, FittedThreeColumnsFromTheRightReadTwoThenOne) {
    static PDF_ROW_ENTRY table[kPdfRowTableEntries];
    static MPDF_STRUCTURE st;
    static i32 codewords[kMpdfMaxCodewords];
    for (int v : {13, 18, 22}) {
        const SizedSymbol &ss = AllSizes(0)[static_cast<size_t>(v)];
        testkit::Rendered r;
        const MPDF_RAP_COLUMNS cols = LocateIn(ss.symbol, 180, &r);
        std::memset(table, 0, sizeof table);
        PDF_SetReadParams(0, 0);
        ASSERT_EQ(MPDF_StartStructure(&cols, &st), 1) << v;
        EXPECT_TRUE(st.kind == 3 || st.kind == 4) << v;
        ASSERT_EQ(MPDF_ReadStructure(&st, table), 1) << v;
        EXPECT_EQ(st.variant, v);
        EXPECT_EQ(MPDF_ReadCodewords(&st, table, codewords), 3) << v;
        EXPECT_EQ(std::vector<int>(codewords, codewords + 3 * st.rows), Codewords(ss.symbol, 3)) << v;
    }
}

// A tilted frame may show a symbol's centre RAP column and one outer column only, the centre
// first in the list: the structure starts from the outer column, met from the body's side
// (a left column so met at a half turn read its data columns the wrong way before).
TEST_F(MpdfImageTest, FittedFromTheOuterColumnWhenTheCentreComesFirst) {
    static PDF_ROW_ENTRY table[kPdfRowTableEntries];
    static MPDF_SYMBOL symbol;
    for (int v : {13, 18, 22, 23, 28, 32}) {
        const SizedSymbol &ss = AllSizes(0)[static_cast<size_t>(v)];
        const int columns = MPDF_VARIANT_TABLE[v][0];
        for (double angle : {0.0, 90.0, 180.0, 270.0}) {
            testkit::Rendered r;
            MPDF_RAP_COLUMNS cols = LocateIn(ss.symbol, angle, &r);
            ASSERT_EQ(cols.lineCount, 6) << v << " " << angle;
            // The first outer column lost: the centre column and the other outer one are left.
            for (int k = 0; k < 4; ++k) {
                cols.lines[k][0] = cols.lines[k + 2][0];
                cols.lines[k][1] = cols.lines[k + 2][1];
                cols.sideFlags[k] = cols.sideFlags[k + 2];
            }
            for (int k = 0; k < 2; ++k) cols.polarityFlags[k] = cols.polarityFlags[k + 1];
            cols.lineCount = 4;
            ASSERT_EQ(cols.sideFlags[0] + cols.sideFlags[1], 2) << v << " " << angle;
            std::memset(table, 0, sizeof table);
            PDF_SetReadParams(0, 0);
            ASSERT_EQ(MPDF_ReadSymbolByFits(&cols, table, &symbol), 1) << v << " " << angle;
            EXPECT_EQ(symbol.variant, v) << angle;
            EXPECT_EQ(std::vector<int>(symbol.codewords, symbol.codewords + columns * symbol.rows),
                      Codewords(ss.symbol, columns))
                << v << " " << angle;
        }
    }
}

// Turned a quarter, the RAP columns run along the region's rows: the second pass finds them.
TEST_F(MpdfImageTest, ColumnsAlongTheRowsAreFoundTurnedAQuarter) {
    const SizedSymbol &ss = AllSizes(0)[9];
    for (double angle : {0.0, 90.0}) {
        testkit::Rendered r;
        const MPDF_RAP_COLUMNS cols = LocateIn(ss.symbol, angle, &r);
        EXPECT_EQ(cols.lineCount, 4) << angle;
        EXPECT_EQ(cols.vertical, angle == 0.0 ? 1 : 0) << angle;
        // Each column's two lines are one RAP (10 modules) apart.
        const POINT_I32 m{(cols.lines[0][0].x + cols.lines[0][1].x) / 2, (cols.lines[0][0].y + cols.lines[0][1].y) / 2};
        EXPECT_NEAR(Geo_DistanceToLine(&m, &cols.lines[1][0], &cols.lines[1][1]), 30, 2) << angle;
    }
}

// Two RAP rows on a column are too few; three are enough to go on.
TEST_F(MpdfImageTest, TwoRowsOnAColumnRefuseTheStructure) {
    static PDF_ROW_ENTRY table[kPdfRowTableEntries];
    static MPDF_SYMBOL symbol;
    const SizedSymbol &ss = AllSizes(0)[2];  // 1 x 20
    for (int keep : {2, 3}) {
        testkit::Rendered r;
        const MPDF_RAP_COLUMNS cols = LocateIn(ss.symbol, 0, &r);
        ASSERT_EQ(cols.lineCount, 4);
        // Paper over the right RAP column except `keep` rows in the middle.
        const int rapCol = ss.symbol.cols - 11;
        for (int row = 0; row < ss.symbol.rows; ++row) {
            if (row >= 8 && row < 8 + keep) continue;
            const testkit::Point a = r.transform.ToImage({static_cast<double>(rapCol), ss.symbol.rowTop[static_cast<size_t>(row)]});
            const testkit::Point b =
                r.transform.ToImage({static_cast<double>(rapCol + 10), ss.symbol.rowTop[static_cast<size_t>(row + 1)]});
            for (int y = static_cast<int>(a.y); y < static_cast<int>(b.y); ++y) {
                for (int x = static_cast<int>(a.x) - 1; x <= static_cast<int>(b.x) + 1; ++x) pixels[static_cast<size_t>(y * r.frame.width + x)] = 220;
            }
        }
        EXPECT_EQ(MPDF_ReadSymbolByGaps(&cols, table, &symbol), keep == 2 ? 0 : 1) << keep;
    }
}

// Up to two results per image: a second that overlaps the first is refused, a third is
// decoded but not stored.
TEST_F(MpdfImageTest, ResultStoreTakesTwoSymbolsThatDoNotOverlap) {
    const SizedSymbol &ss = AllSizes(0)[7];
    const testkit::Rendered r = RenderIn(ss.symbol, 3, 0);
    struct Case {
        int stored;
        bool overlapping;
        int answer;
        int storedAfter;
    };
    for (const Case &c : {Case{0, false, 1, 1}, Case{1, true, 0, 1}, Case{1, false, 1, 2}, Case{2, false, 1, 2}}) {
        Put(r);
        SetRegion(ss.symbol, r, 3);
        RESULT_STORE &rs = g_params.resultStore;
        rs.storedCount = c.stored;
        for (int i = 0; i < c.stored; ++i) {
            rs.storedQuad[i] = c.overlapping ? g_state.stageRegionAligned : REGION_QUAD{{{0, 0}, {9, 0}, {0, 9}, {9, 9}}};
            rs.storedLength[i] = 1;
        }
        EXPECT_EQ(MPDF_DecodeImage(), c.answer) << c.stored << c.overlapping;
        EXPECT_EQ(rs.storedCount, c.storedAfter) << c.stored << c.overlapping;
        if (c.stored == 1 && c.storedAfter == 2) {
            EXPECT_EQ(pdf_test::Str(rs.storedData1, rs.storedLength[1]), ss.data);
        }
        if (c.answer == 1) {
            EXPECT_EQ(pdf_test::Str(MPDF_GetResultText(), MPDF_GetResultLength()), ss.data);
        } else {
            EXPECT_EQ(MPDF_GetResultText(), nullptr);
            EXPECT_EQ(MPDF_GetResultLength(), 0);
        }
    }
}

// The trace list holds one column's run at a time. A column longer than the list (a RAP-like
// stripe along the whole width of the largest frame, traced in the quarter-turned pass) ends
// the search, keeping the short column found before it.
TEST_F(MpdfImageTest, AColumnLongerThanTheTraceListEndsTheSearch) {
    const int w = 1280;
    const int h = 960;
    std::vector<uint8_t> frame(static_cast<size_t>(w * h), 220);
    // RAP-like windows across the rows from y0 (2 px modules), over x0..x1, in rows two
    // modules long: each row bars at modules 0, a and b and a closing bar at 10, the fifteen
    // such windows in turn, as a RAP column's rows differ (one unchanging pattern is bars).
    static constexpr int kRows[15][2] = {{2, 4}, {3, 6}, {2, 7}, {4, 8}, {3, 5}, {5, 8}, {2, 5}, {4, 7},
                                         {3, 8}, {2, 6}, {4, 6}, {5, 7}, {2, 8}, {3, 7}, {6, 8}};
    auto stripe = [&](int y0, int x0, int x1) {
        for (int x = x0; x < x1; ++x) {
            const int *row = kRows[(x - x0) / 4 % 15];
            for (int m : {0, row[0], row[1], 10}) {
                for (int y = y0 + 2 * m; y < y0 + 2 * m + 2; ++y) frame[static_cast<size_t>(y * w + x)] = 30;
            }
        }
    };
    stripe(100, 540, 740);
    stripe(500, 0, w);
    InstallFrame(w, h, frame);
    work.assign(pixels.size(), 0);
    g_image.buffer2 = work.data();
    g_state.locatedCount = 1;
    g_state.stageRegionAligned = REGION_QUAD{{{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}}};
    MPDF_RAP_COLUMNS cols{};
    ASSERT_EQ(MPDF_LocateRapColumns(&cols), 1);
    ASSERT_EQ(cols.lineCount, 2);
    EXPECT_EQ(cols.vertical, 0);
    for (int i = 0; i < 2; ++i) {
        EXPECT_LT(cols.lines[i][0].y, 140) << i;
        EXPECT_GT(std::abs(cols.lines[i][1].x - cols.lines[i][0].x), 150) << i;
    }
    EXPECT_EQ(MPDF_DecodeImage(), 0);
}

// A trace samples its segment up to and including the far end: the samplers stop one point
// short of it, and a column that moves one pixel outwards (a tilted symbol, or rounding) then
// lost its last edge on the first steps, three misses ended the trace and the column was
// never kept. A RAP of 4 px modules (bar 2, space 1, bar 1, space 1, bar 3, space 2, then a
// data bar) one pixel towards the segment's far end above the starting row, and mirrored (one
// pixel towards its start): the trace follows it to the image's top either way.
TEST_F(MpdfImageTest, TraceSamplesTheSegmentsFarEnd) {
    const int w = 200;
    const int h = 200;
    for (bool mirrored : {false, true}) {
        std::vector<uint8_t> frame(static_cast<size_t>(w * h), 220);
        const int bars[4][2] = {{0, 8}, {12, 16}, {20, 32}, {40, 56}};
        for (int y = 0; y < h; ++y) {
            const int shift = y < 100 ? 1 : 0;
            for (const auto &b : bars) {
                for (int x = b[0]; x < b[1]; ++x) {
                    const int at = mirrored ? 159 - (40 + x + shift) : 40 + x + shift;
                    frame[static_cast<size_t>(y * w + at)] = 30;
                }
            }
        }
        InstallFrame(w, h, frame);
        // The starting segment as the scan line gives it: first and last edge's samples.
        const MPDF_STEP start = mirrored ? MPDF_STEP{POINT_I32{79, 100}, POINT_I32{119, 100}}
                                         : MPDF_STEP{POINT_I32{39, 100}, POINT_I32{79, 100}};
        std::vector<MPDF_STEP> steps(kMpdfTraceSteps);
        MPDF_TRACE t{};
        t.towards = POINT_I32{0, 0};
        t.away = POINT_I32{0, h - 1};
        t.start = start;
        t.endA = POINT_I32{start.first.x - 2, 100};
        t.endB = POINT_I32{start.last.x + 2, 100};
        t.steps = steps.data();
        t.capacity = kMpdfTraceSteps;
        std::vector<uint8_t> samples(1280);
        const int n = MPDF_TraceRapColumn(&t, samples.data(), 1280);
        EXPECT_GE(n, 45) << "mirrored " << mirrored;
        if (n > 0) {
            EXPECT_LE(steps[static_cast<size_t>(n)].first.y, 10) << "mirrored " << mirrored;
        }
        // The locator learns whether a trace counts from a trace held to five entries, then
        // raises the capacity: it must take the whole trace's steps and stop where it stops.
        std::vector<MPDF_STEP> again(kMpdfTraceSteps);
        MPDF_TRACE probe{};
        probe.towards = t.towards;
        probe.away = t.away;
        probe.start = start;
        probe.endA = POINT_I32{start.first.x - 2, 100};
        probe.endB = POINT_I32{start.last.x + 2, 100};
        probe.steps = again.data();
        probe.capacity = 5;
        ASSERT_EQ(MPDF_TraceRapColumn(&probe, samples.data(), 1280), 4) << "mirrored " << mirrored;
        probe.capacity = kMpdfTraceSteps;
        ASSERT_EQ(MPDF_TraceRapColumn(&probe, samples.data(), 1280), n) << "mirrored " << mirrored;
        for (int k = 0; k <= n; ++k) {
            const MPDF_STEP &a = again[static_cast<size_t>(k)];
            const MPDF_STEP &b = steps[static_cast<size_t>(k)];
            EXPECT_EQ((std::vector<int>{a.first.x, a.first.y, a.last.x, a.last.y}),
                      (std::vector<int>{b.first.x, b.first.y, b.last.x, b.last.y}))
                << "mirrored " << mirrored << " step " << k;
        }
    }
}

// The 44-row three- and four-column symbols at 4 px: three RAP columns 352 px long, some 173
// trace steps each, which together overran the trace list while it kept the steps of accepted
// columns, so the column met last (upright the centre one) went missing. Upright and turned a quarter: all
// three columns are found and the symbol reads.
TEST_F(MpdfImageTest, TallThreeRapColumnSymbolsAtFourPixels) {
    for (int v : {22, 32}) {
        const SizedSymbol &ss = AllSizes(0)[static_cast<size_t>(v)];
        for (double angle : {0.0, 90.0}) {
            const testkit::Rendered r = RenderIn(ss.symbol, 4, angle, 752, 480);
            Put(r);
            SetRegion(ss.symbol, r, 3);
            MPDF_RAP_COLUMNS cols{};
            ASSERT_EQ(MPDF_LocateRapColumns(&cols), 1);
            EXPECT_EQ(cols.lineCount, 6) << v << " " << angle;
            PDF_ResetReadParams();
            EXPECT_EQ(pdf_test::Printable(Read()), pdf_test::Printable(ss.data)) << v << " " << angle;
        }
    }
}

// A RAP column changes its pattern from row to row, bars keep theirs: a trace that meets the
// same pattern twelve modules on stops as bars. Rows five times their height (ten modules)
// still read; a linear symbol's bars leave no column.
TEST_F(MpdfImageTest, TallRowsReadAndBarsAreNoColumn) {
    for (int v : {3, 12, 24}) {
        testkit::Symbol tall = AllSizes(0)[static_cast<size_t>(v)].symbol;
        for (double &y : tall.rowTop) y *= 5;
        tall.height *= 5;
        const testkit::Rendered r = RenderIn(tall, 2, 0, 752, 640);
        Put(r);
        SetRegion(tall, r, 3);
        EXPECT_EQ(pdf_test::Printable(Read()), pdf_test::Printable(AllSizes(0)[static_cast<size_t>(v)].data)) << v;
    }
    testkit::SymbolInput in;
    in.symbology = BARCODE_CODE128;
    in.data = "BARS 0123456789";
    const testkit::Symbol bars = testkit::Encode(in);
    ASSERT_TRUE(bars.ok);
    const testkit::Rendered r = RenderIn(bars, 3, 0, 752, 480);
    Put(r);
    SetRegion(bars, r, 3);
    MPDF_RAP_COLUMNS cols{};
    ASSERT_EQ(MPDF_LocateRapColumns(&cols), 1);
    EXPECT_EQ(cols.lineCount, 0);
}

// Bars of 24 and 30 modules at 3 px, too short for a leg to reach the step twelve modules
// past its fifth (each leg stops at the bars' end first): the column's two ends, further
// apart than that, show one pattern, and the bars leave no column at any quarter turn.
// One-column MicroPDF417 symbols (11 to 17 rows of two modules) still read.
TEST_F(MpdfImageTest, ShortBarsAreNoColumnByTheirEnds) {
    for (const float height : {24.0f, 30.0f}) {
        for (const double angle : {0.0, 90.0, 180.0}) {
            testkit::SymbolInput in;
            in.symbology = BARCODE_CODE128;
            in.data = "BARS 0123456789";
            in.height = height;
            const testkit::Symbol bars = testkit::Encode(in);
            ASSERT_TRUE(bars.ok);
            const testkit::Rendered r = RenderIn(bars, 3, angle, 752, 480);
            Put(r);
            SetRegion(bars, r, 3);
            MPDF_RAP_COLUMNS cols{};
            ASSERT_EQ(MPDF_LocateRapColumns(&cols), 1);
            EXPECT_EQ(cols.lineCount, 0) << height << " " << angle;
        }
    }
    for (int v : {0, 1, 2}) {
        const SizedSymbol &ss = AllSizes(0)[static_cast<size_t>(v)];
        const testkit::Rendered r = RenderIn(ss.symbol, 3, 0, 752, 480);
        Put(r);
        SetRegion(ss.symbol, r, 3);
        EXPECT_EQ(pdf_test::Printable(Read()), pdf_test::Printable(ss.data)) << v;
    }
}

// Frames through the exported interface.
struct FrameCase {
    int variant;
    int kind;
    double module;
    double angle;
    double blur;
    double noise;
};

::testing::AssertionResult ReadsFrame(const FrameCase &c, uint64_t seed) {
    const SizedSymbol &ss = AllSizes(c.kind)[static_cast<size_t>(c.variant)];
    const testkit::Rendered r = RenderIn(ss.symbol, c.module, c.angle, 752, 480, c.blur, c.noise, seed);
    return testkit::ReadAs(testkit::DecodeFrame(r.frame), ss.data, 0x101, "]L0");
}

TEST(MpdfFrames, FixedSubsetReadsThroughTheInterface) {
    const FrameCase cases[] = {
        {0, 0, 3, 0, 0.5, 4},   {6, 1, 3, 90, 0.5, 4},  {13, 2, 3, 180, 0.5, 4}, {27, 0, 3, 270, 0.5, 4},
        {12, 0, 2, 0, 0, 0},    {29, 1, 3, 0, 0.8, 0},  {11, 0, 4, 180, 0, 4},   {2, 2, 4, 10, 0, 0},
    };
    for (const FrameCase &c : cases) {
        EXPECT_TRUE(ReadsFrame(c, 11)) << "variant " << c.variant << " angle " << c.angle << " module " << c.module;
    }
}

// Symbols whose columns were lost in locating (seed 1000 + variant, as in the sweep): a
// window one element off the RAP (the data's last bar and the RAP's first five elements, or
// the RAP's last five and the stop bar, ten modules too) traced a short column whose box hid
// the true column's segment, at 180 and 270 degrees; short tilted columns whose trace lost
// the far edge on its first steps; a one-off column long enough to be kept beside the true
// one; a symbol that read before and must still read.
TEST(MpdfFrames, ColumnsBesideWindowsOneElementOffAndTilted) {
    const FrameCase cases[] = {
        {7, 1, 4, 180, 0, 0}, {27, 0, 4, 270, 0, 0}, {8, 2, 4, 10, 0, 0}, {3, 0, 4, -10, 0, 0},
        {17, 2, 4, -10, 0, 0}, {12, 0, 2, 90, 0, 6}, {3, 0, 4, 180, 0.8, 0},
    };
    for (const FrameCase &c : cases) {
        const uint64_t seed = 1000u + static_cast<uint64_t>(c.variant);
        EXPECT_TRUE(ReadsFrame(c, seed)) << "variant " << c.variant << " angle " << c.angle << " module " << c.module
                                         << " blur " << c.blur << " noise " << c.noise << " seed " << seed;
    }
}

// Wide, short symbols turned 10 degrees against the region (seed 1000 + variant, as in the
// sweep): their outer RAP columns lie above and below the region's scan lines, and only the
// lines along the rows through the column found first reach them; the traces then step along
// each column as measured.
TEST(MpdfFrames, WideShortSymbolsTurnedTenDegrees) {
    const FrameCase cases[] = {
        {24, 0, 4, 10, 0, 0}, {13, 1, 4, 10, 0, 0}, {25, 1, 3, 10, 0.8, 0}, {13, 1, 3, -10, 0, 0},
        {24, 0, 4, -10, 0.8, 0}, {15, 0, 3, 10, 0, 0},
    };
    for (const FrameCase &c : cases) {
        const uint64_t seed = 1000u + static_cast<uint64_t>(c.variant);
        EXPECT_TRUE(ReadsFrame(c, seed)) << "variant " << c.variant << " angle " << c.angle << " module " << c.module
                                         << " blur " << c.blur;
    }
}

// A QR Code in the same frame still reads after the MicroPDF417 search found nothing there.
TEST(MpdfFrames, QrBesideRapStripesStillReads) {
    const testkit::Symbol qr = testkit::Encode(BARCODE_QRCODE, "beside the stripes");
    testkit::RenderOptions o;
    o.moduleSize = 4;
    o.center = testkit::Point{200, 240};
    testkit::Rendered r = testkit::Render(qr, o);
    for (int y = 100; y < 380; ++y) {
        for (int x = 450; x < 700; ++x) r.frame.pixels[static_cast<size_t>(y * r.frame.width + x)] = ((x / 2) % 10) < 5 && ((x / 2) % 2) == 0 ? 30 : 220;
    }
    EXPECT_TRUE(testkit::ReadAs(testkit::DecodeFrame(r.frame), "beside the stripes", 0x102, "]Q1"));
}

// Where a sweep frame is lost, from the decoder's record of how far the frame's regions came:
// no region handed to the module; a region searched without a RAP column; one RAP column
// only; two or more columns but no structure; structures, but never of the symbol's variant;
// the symbol's variant without corrected codewords; or a text read but not reported.
enum Cause : int { kNoSearch, kNoColumn, kOneColumn, kNoStructure, kWrongVariant, kCodewords, kNotReported, kCauseCount };
const char *const kCauseIds[kCauseCount] = {"kNoSearch",    "kNoColumn", "kOneColumn",  "kNoStructure",
                                            "kWrongVariant", "kCodewords", "kNotReported"};

Cause MissCause(int variant) {
    switch (g_mpdfState.frameStage) {
        case kMpdfFrameNoSearch: return kNoSearch;
        case kMpdfFrameSearched: return kNoColumn;
        case kMpdfFrameOneColumn: return kOneColumn;
        case kMpdfFrameColumns: return kNoStructure;
        case kMpdfFrameStructure:
            return (g_mpdfState.frameVariants & (uint64_t{1} << variant)) != 0 ? kCodewords : kWrongVariant;
        default: return kNotReported;
    }
}

// A named miss of the full sweep: module, angle, blur x 10, noise, variant, seed and cause.
struct SweepMiss {
    int module;
    int angle;
    int blur10;
    int noise;
    int variant;
    uint64_t seed;
    Cause cause;
};
const SweepMiss kSweepMisses[] = {
#include "mpdf_sweep_expected_misses.inc"
};
// Named misses at most (the ceiling only goes down: a frame read once and lost again is a
// fault to mend or state, never an entry added to stay green).
constexpr size_t kSweepMissCeiling = 272;

const SweepMiss *FindSweepMiss(int module, int angle, int blur10, int noise, int variant) {
    for (const SweepMiss &m : kSweepMisses) {
        if (m.module == module && m.angle == angle && m.blur10 == blur10 && m.noise == noise && m.variant == variant) return &m;
    }
    return nullptr;
}

// The sweep: every size by module size, angle, blur and noise; each row's read share and
// its floor, the misses with their seeds. No wrong read is allowed anywhere. With both
// readers every miss must be named in kSweepMisses with the stage it is lost at, and every
// named case must miss; with one codeword reader alone (`readers`), only the table and the
// no-wrong-read rule.
void RunSweep(u8 readers) {
    EXPECT_LE(std::size(kSweepMisses), kSweepMissCeiling) << "the named misses grew";
    struct Row {
        double module;
        double angle;
        double blur;
        double noise;
        double floor;
    };
    std::vector<Row> rows;
    for (double m : {2.0, 3.0, 4.0}) {
        for (double a : {0.0, 90.0, 180.0, 270.0, 10.0, -10.0}) {
            for (double b : {0.0, 0.8}) {
                for (double n : {0.0, 6.0}) {
                    // Floors: most of the sharp, clean quarter turns; a quarter of the
                    // blurred or noisy ones; 9 in 10 turned 10 degrees at 3-4 px without
                    // noise, sharp or blurred (the goal set for symbols turned in the plane);
                    // any read at all in the other turned rows.
                    const bool tilted = a == 10.0 || a == -10.0;
                    const bool clean = b == 0.0 && n == 0.0;
                    const double floor = tilted ? (m >= 3.0 && n == 0.0 ? 0.9 : 0.05) : clean ? 0.7 : 0.25;
                    rows.push_back(Row{m, a, b, n, floor});
                }
            }
        }
    }
    const bool named = readers == (kMpdfReadByFits | kMpdfReadByGaps);
    const u8 saved = g_mpdfReaders;
    g_mpdfReaders = readers;
    std::printf("readers %d\nmodule angle blur noise  read/34  floor  misses (variant:seed)\n", readers);
    int total = 0;
    int byCause[kCauseCount] = {};
    std::string unnamed, nowRead;
    for (const Row &row : rows) {
        int read = 0;
        std::string misses;
        const int module = static_cast<int>(row.module);
        const int angle = static_cast<int>(row.angle);
        const int blur10 = static_cast<int>(std::lround(row.blur * 10));
        const int noise = static_cast<int>(row.noise);
        for (int v = 0; v < kMpdfVariantCount; ++v) {
            const uint64_t seed = 1000u + static_cast<uint64_t>(v);
            const SizedSymbol &ss = AllSizes(v % 3)[static_cast<size_t>(v)];
            const testkit::Rendered r = RenderIn(ss.symbol, row.module, row.angle, 752, 480, row.blur, row.noise, seed);
            g_mpdfState.frameStage = kMpdfFrameNoSearch;
            g_mpdfState.frameVariants = 0;
            const testkit::DecodeResult got = testkit::DecodeFrame(r.frame);
            if (got.decoded && got.codeId == 0x101) {
                EXPECT_EQ(pdf_test::Printable(got.text), pdf_test::Printable(ss.data))
                    << "wrong read, variant " << v << " seed " << seed << " module " << module << " angle " << angle;
            }
            const SweepMiss *m = FindSweepMiss(module, angle, blur10, noise, v);
            char entry[96];
            if (testkit::ReadAs(got, ss.data, 0x101, "]L0")) {
                ++read;
                if (m != nullptr) {
                    std::snprintf(entry, sizeof entry, "{%d, %d, %d, %d, %d, %llu, %s},\n", module, angle, blur10, noise, v,
                                  static_cast<unsigned long long>(seed), kCauseIds[m->cause]);
                    nowRead += entry;
                }
                continue;
            }
            const Cause cause = MissCause(v);
            ++byCause[cause];
            misses += " " + std::to_string(v) + ":" + std::to_string(seed);
            if (m == nullptr || m->cause != cause) {
                std::snprintf(entry, sizeof entry, "{%d, %d, %d, %d, %d, %llu, %s},\n", module, angle, blur10, noise, v,
                              static_cast<unsigned long long>(seed), kCauseIds[cause]);
                unnamed += entry;
            }
        }
        total += read;
        std::printf("%4.0f %6.0f %4.1f %4.0f  %3d/34  %.2f %s\n", row.module, row.angle, row.blur, row.noise, read, row.floor,
                    misses.c_str());
        if (named) {
            EXPECT_GE(read, static_cast<int>(std::ceil(row.floor * kMpdfVariantCount))) << row.module << " " << row.angle;
        }
    }
    std::printf("total %d of %zu\n", total, rows.size() * kMpdfVariantCount);
    for (int k = 0; k < kCauseCount; ++k) std::printf("lost at %s: %d\n", kCauseIds[k], byCause[k]);
    g_mpdfReaders = saved;
    if (named) {
        EXPECT_TRUE(unnamed.empty()) << "misses not named (or named with another cause):\n" << unnamed;
        EXPECT_TRUE(nowRead.empty()) << "named misses that now read:\n" << nowRead;
    }
}

TEST(MpdfFramesSlow, Sweep) { RunSweep(kMpdfReadByFits | kMpdfReadByGaps); }

// Each codeword reader alone: the fitted lines, and the even split of the gaps.
TEST(MpdfFramesSlow, SweepByFittedLinesAlone) { RunSweep(kMpdfReadByFits); }
TEST(MpdfFramesSlow, SweepByEvenGapsAlone) { RunSweep(kMpdfReadByGaps); }

}  // namespace

// Large modules: a close-held scanner's frame, clean and upright. The region selection's
// texture blocks see nothing inside wide bars, so regions end inside the symbol or hold one
// RAP column; a guard's first element pair exceeds the old fixed widths; a MicroPDF417
// codeword exceeds 200 px.
namespace large_modules {

struct Case {
    int symbology;
    const char *data;
    double module;
    int width, height;
    uint32_t codeId;
};

TEST(LargeModules, ReadFromRegionsThatHoldPartOfTheSymbol) {
    const Case cases[] = {
        {BARCODE_PDF417, "PDF417 sizes", 10, 1280, 960, 0x100},    // box ends inside the start bar
        {BARCODE_PDF417, "PDF417 sizes", 11.5, 1280, 960, 0x100},  // first element pair above 100 px
        {BARCODE_MICROPDF417, "Micro 417", 6, 752, 480, 0x101},    // two regions, one RAP column each
        {BARCODE_MICROPDF417, "Micro 417", 8, 752, 480, 0x101},    // a region with one RAP column
        {BARCODE_MICROPDF417, "Micro 417", 12, 752, 480, 0x101},   // a codeword of 204 px
        {BARCODE_MICROPDF417, "Micro 417", 15, 752, 480, 0x101},   // the region ends inside both RAPs
    };
    for (const Case &c : cases) {
        testkit::SymbolInput in;
        in.symbology = c.symbology;
        in.data = c.data;
        const testkit::Symbol s = testkit::Encode(in);
        ASSERT_TRUE(s.ok) << s.error;
        testkit::RenderOptions o;
        o.width = c.width;
        o.height = c.height;
        o.moduleSize = c.module;
        const testkit::Rendered r = testkit::Render(s, o);
        EXPECT_TRUE(testkit::ReadAs(testkit::DecodeFrame(r.frame), c.data, c.codeId, "]L0"))
            << c.data << " at " << c.module << " px on " << c.width << "x" << c.height;
    }
}

}  // namespace large_modules
