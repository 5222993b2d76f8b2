// Version estimation on rendered libzint symbols whose reference cells are placed from the
// render transform (the grid's own accuracy is tested elsewhere): the function information
// read beside the finders for classes 1-3, the pair, plain and version-code reads, the
// finder-corner scores of class 3 (64-bit, saturating) and the spacing estimate of the large
// classes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/pixel.h"
#include "core/state.h"
#include "decoder_test.h"
#include "hanxin/cscn_decode.h"
#include "hanxin/cscn_symbol.h"
#include "hanxin/cscn_tables.h"
#include "support/render.h"
#include "support/symbol.h"

namespace hxversion {

using namespace vexo;

testkit::Symbol Make(int version, int level, int mask) {
    testkit::SymbolInput in;
    in.symbology = BARCODE_HANXIN;
    in.data = "Version " + std::to_string(version);
    in.option1 = level + 1;
    in.option2 = version;
    in.option3 = (mask + 1) << 8;
    return testkit::Encode(in);
}

// One rendered symbol with its cells: the grid of class c as the reference grid leaves it.
struct Scene {
    testkit::Symbol symbol;
    testkit::Rendered rendered;
    CSCN_SYMBOL sym{};

    // Image position (1/16 pixel, decoder convention) of module (x, y)'s centre.
    GEO_POINT At(double x, double y) const {
        testkit::Point p = rendered.transform.ToImage(symbol.ModuleCentre(0, 0));
        testkit::Point q = symbol.ModuleCentre(0, 0);
        q.x += x;
        q.y += y;
        p = rendered.transform.ToImage(q);
        return GEO_POINT{static_cast<i32>(std::lround((p.x - 0.5) * 16)), static_cast<i32>(std::lround((p.y - 0.5) * 16))};
    }
};

void Install(Scene *s, double module, double angle, bool inverted) {
    testkit::RenderOptions o;
    o.moduleSize = module;
    o.angleDeg = angle;
    o.invert = inverted;
    o.quietZone = 3;
    o.blurSigma = 0.5;
    o.noiseSigma = 1;
    const int n = s->symbol.rows;
    if ((n + 8) * module * 1.5 > 470) {
        o.width = 1280;
        o.height = 960;
    }
    s->rendered = testkit::Render(s->symbol, o);
    Pix_SetImagePointer(s->rendered.frame.pixels.data());
    Pix_SetSecondBuffer(g_internalImage);
    Pix_SetImageSize(s->rendered.frame.width, s->rendered.frame.height);
    g_cscnCurrentPass = inverted ? 0 : 1;
}

// Cells of class c at the version's node modules; a class-1 grid gets the four corners.
void PlaceCells(Scene *s, int version, int c, int minVersion, int maxVersion) {
    CSCN_SYMBOL &sym = s->sym;
    sym = CSCN_SYMBOL{};
    sym.gridFound = 1;
    sym.minClass = sym.maxClass = c;
    sym.minVersion = minVersion;
    sym.maxVersion = maxVersion;
    sym.minSize = CSCN_SizeOfVersion(minVersion);
    sym.maxSize = CSCN_SizeOfVersion(maxVersion);
    sym.size = s->symbol.rows;
    const int n = s->symbol.rows;
    const CSCN_VERSION_INFO *info = CSCN_VersionInfo(version);
    for (int v = 0; v <= c; ++v)
        for (int u = 0; u <= c; ++u) {
            CSCN_REFERENCE_CELL &cell = sym.referenceCells[v * (c + 1) + u];
            i32 mx = 0, my = 0;
            if (c == 1) {
                mx = u * (n - 1);
                my = v * (n - 1);
            } else {
                ASSERT_EQ(CSCN_GridNodePosition(info->r, info->k, n, version, c, u, v, &mx, &my), 1);
            }
            const GEO_POINT p = s->At(mx, my);
            cell.imageX = p.x;
            cell.imageY = p.y;
            cell.column = u;
            cell.row = v;
            cell.imageFound = cell.present = 1;
        }
}

class HanXinVersion : public vexo_test::DecoderTest {};

// Classes 1-3 read their version, level and mask from the function information: one
// candidate, flag 1, both polarities, turned.
TEST_F(HanXinVersion, SmallClassesReadTheirFunctionInformation) {
    struct Case {
        int version, level, mask, c, lo, hi;
        double module, angle;
        bool inverted;
    };
    const Case cases[] = {
        {1, 0, 0, 1, 1, 5, 5, 0, false},    {2, 1, 1, 1, 1, 3, 4, 30, true},   {3, 2, 2, 1, 1, 20, 4, 75, false},
        {4, 3, 3, 2, 4, 10, 4, 15, false},  {7, 1, 2, 2, 4, 10, 4, 200, true}, {10, 0, 3, 2, 8, 10, 3, 300, false},
        {5, 2, 1, 2, 4, 6, 5, 45, false},   {11, 3, 0, 3, 11, 21, 4, 10, false}, {16, 2, 3, 3, 11, 21, 3, 120, true},
        {21, 1, 1, 3, 17, 21, 3, 330, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE("version " + std::to_string(k.version));
        Scene s;
        s.symbol = Make(k.version, k.level, k.mask);
        ASSERT_TRUE(s.symbol.ok) << s.symbol.error;
        Install(&s, k.module, k.angle, k.inverted);
        PlaceCells(&s, k.version, k.c, k.lo, k.hi);
        ASSERT_EQ(CSCN_EstimateVersion(&s.sym), 1);
        ASSERT_EQ(s.sym.candidateCount, 1);
        EXPECT_EQ(s.sym.candidateVersions[0], k.version);
        EXPECT_EQ(s.sym.functionInfoFound, 1);
        EXPECT_EQ(s.sym.levelHint, k.level);
        EXPECT_EQ(s.sym.maskHint, k.mask);
        EXPECT_EQ(s.sym.minVersion, k.version);
        EXPECT_EQ(s.sym.maxSize, s.symbol.rows);
    }
}

// The 17 bits of region k read straight from a libzint matrix (1 = dark), as grey samples.
void RegionSamples(const testkit::Symbol &sym, int k, u8 *out) {
    const int f = sym.rows - 1;
    const int corner[4][2] = {{0, 0}, {f, 0}, {f, f}, {0, f}};
    const i8(*r)[2] = CSCN_FunctionRegion(k);
    for (int i = 0; i < kCscnFunctionBits; ++i) {
        const int x = corner[k][0] + r[i][0], y = corner[k][1] + r[i][1];
        out[i] = sym.modules[static_cast<size_t>(y) * sym.cols + x] != 0 ? 20 : 230;
    }
}

// Damaged regions 0 and 1: the pair (2, 3) still reads; regions 0 and 2 alone and equal give
// the plain read; regions 1 and 3 alone and equal, the version code's two versions.
TEST_F(HanXinVersion, RegionPairsPlainAndCodeReads) {
    g_cscnCurrentPass = 1;
    const testkit::Symbol sym = Make(9, 2, 1);
    ASSERT_TRUE(sym.ok);
    CSCN_FUNCTION_READ r{};
    for (int k = 0; k < 4; ++k) {
        RegionSamples(sym, k, r.samples[k]);
        r.present[k] = 1;
    }
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < kCscnFunctionBits; ++i) r.samples[k][i] = static_cast<u8>((i * 7 + k * 3) % 5 < 2 ? 20 : 230);
    ASSERT_EQ(CSCN_ReadFunctionRegions(&r), 1);
    EXPECT_EQ(r.errorCorrected, 1);
    EXPECT_EQ(r.version1, 9);
    EXPECT_EQ(r.level1, 2);
    EXPECT_EQ(r.mask1, 1);

    // Plain: version 37 (byte 57), level 3, mask 2, the rest anything; regions 0 and 2 only.
    CSCN_FUNCTION_READ p{};
    const int bits[12] = {0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 1, 0};
    for (int i = 0; i < kCscnFunctionBits; ++i) p.samples[0][i] = p.samples[2][i] = (i < 12 ? bits[i] : i & 1) ? 20 : 230;
    p.present[0] = p.present[2] = 1;
    ASSERT_EQ(CSCN_ReadFunctionRegions(&p), 1);
    EXPECT_EQ(p.errorCorrected, 0);
    EXPECT_EQ(p.version1, 37);
    EXPECT_EQ(p.level1, 3);
    EXPECT_EQ(p.mask1, 2);
    EXPECT_EQ(p.version2, 0);
    // Not equal: nothing.
    p.samples[2][16] = p.samples[2][16] == 20 ? 230 : 20;
    for (int i = 0; i < kCscnFunctionBits; ++i) p.samples[0][i] = (i < 12 ? bits[i] : i & 1) ? 20 : 230;
    EXPECT_EQ(CSCN_ReadFunctionRegions(&p), 0);

    // The version code of regions 1 and 3: the table's two versions, no level or mask.
    const CSCN_VERSION_CODE &e = CSCN_VersionCodeTable()[100];
    CSCN_FUNCTION_READ c{};
    for (int i = 0; i < kCscnFunctionBits; ++i)
        c.samples[1][i] = c.samples[3][i] = (i < 11 ? (e.code >> (10 - i)) & 1 : 1 - (i & 1)) ? 20 : 230;
    c.present[1] = c.present[3] = 1;
    ASSERT_EQ(CSCN_ReadFunctionRegions(&c), 1);
    EXPECT_EQ(c.version1, e.first);
    EXPECT_EQ(c.version2, e.second);
    EXPECT_EQ(c.level1, -1);
    EXPECT_EQ(c.mask1, -1);
}

// A blank frame reads no error-corrected version: a class-2 range 6..8 gives no candidate;
// a size estimate of 0 over a class-1 range takes the smallest of the collected versions.
TEST_F(HanXinVersion, NoReadAndTheNearestSize) {
    std::vector<u8> blank(752 * 480, 200);
    Pix_SetImagePointer(blank.data());
    Pix_SetImageSize(752, 480);
    g_cscnCurrentPass = 1;
    CSCN_SYMBOL s{};
    s.gridFound = 1;
    s.minClass = s.maxClass = 2;
    s.minVersion = 6;
    s.maxVersion = 8;
    for (int v = 0; v <= 2; ++v)
        for (int u = 0; u <= 2; ++u) {
            CSCN_REFERENCE_CELL &cell = s.referenceCells[v * 3 + u];
            cell = CSCN_REFERENCE_CELL{(200 + u * 80) * 16, (100 + v * 80) * 16, 0, 0, u, v, 1, 0, 1, 0};
        }
    ASSERT_EQ(CSCN_EstimateVersion(&s), 1);
    EXPECT_EQ(s.candidateCount, 0);

    // The uniform regions read as the version code 0 when the table holds it; every version
    // tried collects its two versions, and the estimate 0 picks the smaller.
    i32 a = 0, b = 0;
    const bool code0 = CSCN_LookupVersionCode(0, &a, &b) == 1;
    CSCN_SYMBOL t{};
    t.gridFound = 1;
    t.minClass = t.maxClass = 1;
    t.minVersion = 1;
    t.maxVersion = 84;
    t.size = 0;
    const i32 place[4][2] = {{200, 100}, {400, 100}, {200, 300}, {400, 300}};
    for (int k = 0; k < 4; ++k)
        t.referenceCells[k] = CSCN_REFERENCE_CELL{place[k][0] * 16, place[k][1] * 16, 0, 0, k & 1, k >> 1, 1, 0, 1, 0};
    ASSERT_EQ(CSCN_EstimateVersion(&t), 1);
    if (!code0) {
        EXPECT_EQ(t.candidateCount, 0);
        GTEST_SKIP() << "code 0 is not in the version-code table";
    }
    ASSERT_EQ(t.candidateCount, 1);
    const i32 smaller = b != 0 && b < a ? b : a;
    EXPECT_EQ(t.candidateVersions[0], smaller);
    EXPECT_EQ(t.functionInfoFound, 1);
    EXPECT_EQ(t.levelHint, -1);
}

// Class 3 with the function information painted out: two candidates from the finder-corner
// scores, the smaller version first, the true one among them.
TEST_F(HanXinVersion, Class3UnreadableGivesTwoByFinderCorners) {
    Scene s;
    s.symbol = Make(16, 1, 2);
    ASSERT_TRUE(s.symbol.ok);
    const int n = s.symbol.rows, f = n - 1;
    const int corner[4][2] = {{0, 0}, {f, 0}, {f, f}, {0, f}};
    for (int k = 0; k < 4; ++k) {
        const i8(*r)[2] = CSCN_FunctionRegion(k);
        for (int i = 0; i < kCscnFunctionBits; ++i) {
            const int x = corner[k][0] + r[i][0], y = corner[k][1] + r[i][1];
            s.symbol.modules[static_cast<size_t>(y) * s.symbol.cols + x] = static_cast<u8>((i + k) % 3 == 0);
        }
    }
    Install(&s, 4, 20, false);
    PlaceCells(&s, 16, 3, 11, 21);
    // The finders' inner corners where the true version's modules put them.
    const double at[4][2] = {{2, 2}, {n - 3.0, 2}, {n - 3.0, n - 3.0}, {4, n - 5.0}};
    for (int k = 0; k < 4; ++k) {
        CSCN_FINDER &fd = s.sym.corners[k];
        fd.valid = 1;
        const GEO_POINT p = s.At(at[k][0], at[k][1]);
        const GEO_POINT px{p.x + 400, p.y + 37}, py{p.x - 29, p.y + 400};
        Geo_LineThroughPoints(&p, &px, &fd.lines[2]);
        Geo_LineThroughPoints(&p, &py, &fd.lines[5]);
    }
    ASSERT_EQ(CSCN_EstimateVersion(&s.sym), 1);
    ASSERT_EQ(s.sym.candidateCount, 2);
    EXPECT_LT(s.sym.candidateVersions[0], s.sym.candidateVersions[1]);
    EXPECT_TRUE(s.sym.candidateVersions[0] == 16 || s.sym.candidateVersions[1] == 16);
    EXPECT_EQ(s.sym.functionInfoFound, 0);
    EXPECT_EQ(s.sym.levelHint, -1);
    EXPECT_EQ(s.sym.maskHint, -1);
}

// Scores are 64-bit: finder corners mapped some 200 px (3,200 sixteenths) away from where the
// finders put them sum past 2^31 exactly; beyond 64 bits they saturate below the score of a
// failed fit.
TEST_F(HanXinVersion, FinderCornerScoresAre64BitAndSaturate) {
    CSCN_SYMBOL s{};
    const i32 size = 51;
    // The identity (scale 2^20) from module coordinates to 1/16 pixel, shifted by 3,200.
    PERSPECTIVE t{};
    t.c[0] = t.c[4] = t.c[8] = 1 << 20;
    t.c[2] = t.c[5] = static_cast<i64>(3200) << 20;
    const i32 at[4][2] = {{2, 2}, {size - 3, 2}, {size - 3, size - 3}, {4, size - 5}};
    for (int k = 0; k < 4; ++k) {
        CSCN_FINDER &f = s.corners[k];
        f.valid = 1;
        const GEO_POINT p{at[k][0], at[k][1]}, px{at[k][0] + 100, at[k][1]}, py{at[k][0], at[k][1] + 100};
        Geo_LineThroughPoints(&p, &px, &f.lines[2]);
        Geo_LineThroughPoints(&p, &py, &f.lines[5]);
    }
    const i64 want = 4LL * size * (2LL * 3200 * 3200);
    EXPECT_GT(want, 0x7FFFFFFFLL);
    EXPECT_EQ(CSCN_FinderCornerScore(&s, &t, size), want);
    t.c[2] = t.c[5] = static_cast<i64>(1) << 50;  // 2^30 sixteenths away
    const i64 big = CSCN_FinderCornerScore(&s, &t, size);
    EXPECT_EQ(big, kCscnUnfittedScore - 1);
    EXPECT_LT(big, kCscnUnfittedScore);
}

// The large classes: a class-4 range of ten versions gives three candidates, the true one
// first; a range of exactly one version gives none, and is counted for diagnosis.
TEST_F(HanXinVersion, LargeClassesRankBySpacing) {
    g_cscnOneVersionRanges = 0;
    for (int version : {26, 35, 60}) {
        SCOPED_TRACE("version " + std::to_string(version));
        Scene s;
        s.symbol = Make(version, 0, 0);
        ASSERT_TRUE(s.symbol.ok);
        Install(&s, 3, 10, false);
        const int c = CSCN_VersionGroup(version);
        i32 lo = 0, hi = 0;
        CSCN_VersionGroupRange(c, &lo, &hi);
        PlaceCells(&s, version, c, lo, hi);
        ASSERT_EQ(CSCN_EstimateVersion(&s.sym), 1);
        ASSERT_EQ(s.sym.candidateCount, hi - lo + 1 >= 3 ? 3 : hi - lo + 1);
        EXPECT_EQ(s.sym.candidateVersions[0], version);
        EXPECT_EQ(g_cscnOneVersionRanges, version == 26 ? 0 : (version == 35 ? 1 : 2));
        PlaceCells(&s, version, c, version, version);
        ASSERT_EQ(CSCN_EstimateVersion(&s.sym), 1);
        EXPECT_EQ(s.sym.candidateCount, 0);
    }
    EXPECT_EQ(g_cscnOneVersionRanges, 3);
}

// The dispatch refuses a grid not found and a range spanning two classes.
TEST_F(HanXinVersion, DispatchNeedsOneClassAndAGrid) {
    CSCN_SYMBOL s{};
    s.minClass = s.maxClass = 2;
    EXPECT_EQ(CSCN_EstimateVersion(&s), 0);
    s.gridFound = 1;
    s.minClass = 1;
    EXPECT_EQ(CSCN_EstimateVersion(&s), 0);
}

}  // namespace hxversion
