// A GS1 DataBar Stacked symbol made with libzint (rows of 5 and 7 modules), its rows given to
// the linear module as regions of their own: two rows too low to be read alone are read as
// one region, and a row read alone finds its other row past its region's side, also when it
// is too low for the other symbologies.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lineimg_test_util.h"
#include "support/testkit.h"

namespace {

using namespace vexo;
using namespace lineimgtest;

struct StackedFrame {
    testkit::Rendered img;
    std::vector<uint8_t> pixels;
    REGION_QUAD rows[2]{};  // upper and lower row, 4 modules of quiet zone each side
};

StackedFrame RenderStacked(double module) {
    testkit::SymbolInput in;
    in.symbology = BARCODE_DBAR_STK;
    in.data = "2001234567890";
    const testkit::Symbol sym = testkit::Encode(in);
    EXPECT_TRUE(sym.ok);
    testkit::RenderOptions o;
    o.moduleSize = module;
    o.blurSigma = 0.5;
    o.noiseSigma = 1;
    o.seed = 3;
    StackedFrame f;
    f.img = testkit::Render(sym, o);
    f.pixels = f.img.frame.pixels;
    // The data rows: the first and the last (the separator lies between them).
    EXPECT_EQ(sym.rows, 3);
    const int upper = 0, lower = sym.rows - 1;
    const double tops[2] = {sym.rowTop[static_cast<size_t>(upper)], sym.rowTop[static_cast<size_t>(lower)]};
    const double bottoms[2] = {sym.rowTop[static_cast<size_t>(upper) + 1], sym.rowTop[static_cast<size_t>(lower) + 1]};
    for (int k = 0; k < 2; ++k) {
        const testkit::Point p[4] = {{-4, tops[k]}, {sym.width + 4.0, tops[k]}, {-4, bottoms[k]}, {sym.width + 4.0, bottoms[k]}};
        for (int c = 0; c < 4; ++c) {
            const testkit::Point q = f.img.transform.ToImage(p[c]);
            f.rows[k].c[c] = {static_cast<i32>(std::lround(q.x)), static_cast<i32>(std::lround(q.y))};
        }
    }
    return f;
}

std::string DecodeRegions(StackedFrame &f, const REGION_QUAD *quads, int n) {
    ResetAll();
    g_params.flagsWord[kSymDataBar] |= kFlagEnabled;
    InstallImage(f.pixels, f.img.frame.width, f.img.frame.height);
    const u8 kinds[2] = {1, 1};
    Test_SetLineImgRegions(quads, kinds, n);
    LineImg_SetScanMode(0);  // profile path off
    const int r = LineImg_Decode();
    Test_SetLineImgRegions(nullptr, nullptr, 0);
    if (r != 1) return std::string();
    EXPECT_EQ(OutputAim(), "]e0");
    return OutputText();
}

// At 2.5 px a module the rows are 12.5 and 17.5 px high, each too low to be read as a region:
// lying against each other, they are read as one.
TEST(LineImgStackedRows, TwoLowRowsAreReadAsOneRegion) {
    StackedFrame f = RenderStacked(2.5);
    for (int k = 0; k < 2; ++k) {
        const POINT_I32 *c = f.rows[k].c;
        EXPECT_LT(c[kBottomLeft].y - c[kTopLeft].y, 20) << k;
    }
    EXPECT_EQ(DecodeRegions(f, f.rows, 2), "20012345678909");
    const REGION_QUAD swapped[2] = {f.rows[1], f.rows[0]};
    EXPECT_EQ(DecodeRegions(f, swapped, 2), "20012345678909");
}

// A low region alone (its other row gave none) is read for DataBar alone: either row finds
// the other past its long side, at 2 and 2.5 px a module (rows of 10-17.5 px). With DataBar
// off it is not read.
TEST(LineImgStackedRows, ALowRowAloneIsReadAsADataBarRow) {
    for (double module : {2.0, 2.5}) {
        StackedFrame f = RenderStacked(module);
        EXPECT_EQ(DecodeRegions(f, &f.rows[1], 1), "20012345678909") << module;
        EXPECT_EQ(DecodeRegions(f, &f.rows[0], 1), "20012345678909") << module;
    }
    StackedFrame f = RenderStacked(2.5);
    ResetAll();
    InstallImage(f.pixels, f.img.frame.width, f.img.frame.height);
    const u8 kinds[1] = {1};
    Test_SetLineImgRegions(&f.rows[1], kinds, 1);
    LineImg_SetScanMode(0);
    EXPECT_NE(LineImg_Decode(), 1);
    Test_SetLineImgRegions(nullptr, nullptr, 0);
}

// Other symbologies are not read in a region lower than 20 px (print lines read as them): a
// Code 128 symbol with bars 6 modules tall at 2.5 px (15 px) reads from a region as high as
// its bars with 3 px beyond each end, and not from one as high as its bars.
TEST(LineImgStackedRows, OtherSymbologiesAreNotReadInALowRegion) {
    testkit::SymbolInput in;
    in.symbology = BARCODE_CODE128;
    in.data = "LOW1234";
    in.height = 6;
    const testkit::Symbol sym = testkit::Encode(in);
    ASSERT_TRUE(sym.ok);
    testkit::RenderOptions o;
    o.moduleSize = 2.5;
    o.blurSigma = 0.5;
    o.noiseSigma = 1;
    o.seed = 5;
    testkit::Rendered img = testkit::Render(sym, o);
    std::vector<uint8_t> pixels = img.frame.pixels;
    const auto quad = [&](double beyond) {
        REGION_QUAD q{};
        const double top = sym.rowTop[0] - beyond / 2.5, bottom = sym.rowTop[1] + beyond / 2.5;
        const testkit::Point p[4] = {{-10, top}, {sym.width + 10.0, top}, {-10, bottom}, {sym.width + 10.0, bottom}};
        for (int c = 0; c < 4; ++c) {
            const testkit::Point v = img.transform.ToImage(p[c]);
            q.c[c] = {static_cast<i32>(std::lround(v.x)), static_cast<i32>(std::lround(v.y))};
        }
        return q;
    };
    for (double beyond : {3.0, 0.0}) {
        ResetAll();
        g_params.flagsWord[kSymDataBar] |= kFlagEnabled;
        InstallImage(pixels, img.frame.width, img.frame.height);
        const REGION_QUAD q = quad(beyond);
        const u8 kinds[1] = {1};
        Test_SetLineImgRegions(&q, kinds, 1);
        LineImg_SetScanMode(0);
        const int r = LineImg_Decode();
        Test_SetLineImgRegions(nullptr, nullptr, 0);
        EXPECT_EQ(r == 1 ? OutputText() : std::string(), beyond > 0 ? "LOW1234" : "") << beyond;
    }
}

// At 4 px a module the lower row (28 px) is a region of its own and the upper one (20 px)
// is not proposed: the lower row's lines find the upper row past the region's top side.
TEST(LineImgStackedRows, AnotherRowIsFoundPastTheRegionsSide) {
    StackedFrame f = RenderStacked(4);
    EXPECT_EQ(DecodeRegions(f, &f.rows[1], 1), "20012345678909");
    EXPECT_EQ(DecodeRegions(f, &f.rows[0], 1), "20012345678909");
}

}  // namespace
