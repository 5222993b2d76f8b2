// Grid sampling on rendered libzint symbols whose reference cells are placed from the render
// transform: candidates tried in order, the corner-only and class-1 grids, missing cells
// completed by local fits or by row and column lines (then smoothed), the row samplers, the
// region-of-interest test and the second binarisation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/pixel.h"
#include "core/state.h"
#include "decoder_test.h"
#include "hanxin_segment.h"
#include "hanxin/cscn_data.h"
#include "hanxin/cscn_decode.h"
#include "hanxin/cscn_symbol.h"
#include "hanxin/cscn_tables.h"
#include "support/render.h"
#include "support/symbol.h"

namespace hxsampling {

using namespace vexo;

struct Scene {
    testkit::Symbol symbol;
    testkit::Rendered rendered;
    CSCN_SYMBOL sym{};
    std::string text;

    GEO_POINT At(double x, double y) const {
        testkit::Point q = symbol.ModuleCentre(0, 0);
        q.x += x;
        q.y += y;
        const testkit::Point p = rendered.transform.ToImage(q);
        return GEO_POINT{static_cast<i32>(std::lround((p.x - 0.5) * 16)), static_cast<i32>(std::lround((p.y - 0.5) * 16))};
    }
};

void Make(Scene *s, int version, double module, double angle) {
    testkit::SymbolInput in;
    in.symbology = BARCODE_HANXIN;
    s->text = "Sampled " + std::to_string(version);
    in.data = s->text;
    in.option1 = 2;
    in.option2 = version;
    s->symbol = testkit::Encode(in);
    ASSERT_TRUE(s->symbol.ok);
    testkit::RenderOptions o;
    o.moduleSize = module;
    o.angleDeg = angle;
    o.quietZone = 3;
    o.blurSigma = 0.5;
    o.noiseSigma = 1;
    s->rendered = testkit::Render(s->symbol, o);
    Pix_SetImagePointer(s->rendered.frame.pixels.data());
    Pix_SetSecondBuffer(g_internalImage);
    Pix_SetImageSize(s->rendered.frame.width, s->rendered.frame.height);
    g_cscnCurrentPass = 1;
    u8 *work = Pix_WorkMemory(kCscnWorkBytes);
    ASSERT_NE(work, nullptr);
    char *text = reinterpret_cast<char *>(work + kCscnTextOffset);
    g_cscnWork = CSCN_WORK_AREAS{work + kCscnSampleMatrixOffset, work + kCscnBitMatrixOffset, text, text};
}

// Cells of class c at the version's nodes (class 1: the four corners), all image-found.
void PlaceCells(Scene *s, int version, int c) {
    CSCN_SYMBOL &sym = s->sym;
    sym = CSCN_SYMBOL{};
    sym.gridFound = 1;
    sym.minClass = sym.maxClass = c;
    sym.levelHint = sym.maskHint = -1;
    const int n = s->symbol.rows;
    const CSCN_VERSION_INFO *info = CSCN_VersionInfo(version);
    for (int v = 0; v <= c; ++v)
        for (int u = 0; u <= c; ++u) {
            CSCN_REFERENCE_CELL &cell = sym.referenceCells[v * (c + 1) + u];
            i32 mx = u * (n - 1), my = v * (n - 1);
            if (c > 1) CSCN_GridNodePosition(info->r, info->k, n, version, c, u, v, &mx, &my);
            const GEO_POINT p = s->At(mx, my);
            cell = CSCN_REFERENCE_CELL{p.x, p.y, 0, 0, u, v, 1, 0, 1, 0};
        }
}

std::string Decoded(const CSCN_MATRIX_REQUEST &req) { return std::string(req.text, req.textLength); }

class HanXinSampling : public vexo_test::DecoderTest {};

// Three candidates: the first (a wrong version) fails, the second decodes and is returned.
TEST_F(HanXinSampling, SecondCandidateDecodes) {
    Scene s;
    Make(&s, 4, 5, 20);
    PlaceCells(&s, 4, 2);
    s.sym.candidateVersions[0] = 5;
    s.sym.candidateVersions[1] = 4;
    s.sym.candidateVersions[2] = 6;
    s.sym.candidateCount = 3;
    MODULE_BITS bits{};
    CSCN_MATRIX_REQUEST req{};
    ASSERT_EQ(CSCN_SampleCandidates(&s.sym, 1, &bits, &req), 1);
    EXPECT_EQ(Decoded(req), s.text);
    EXPECT_EQ(s.sym.maxVersion, 4);
    EXPECT_EQ(s.sym.maxSize, 29);
    EXPECT_EQ(req.text, g_cscnWork.textStart);
}

// A version-3 symbol through one perspective from its four corners: the corner-only grid
// (grid 0) and a class-1 reference grid alike.
TEST_F(HanXinSampling, Class1OnePerspective) {
    for (int grid = 0; grid < 2; ++grid) {
        Scene s;
        Make(&s, 3, 4, 35);
        PlaceCells(&s, 3, 1);
        s.sym.candidateVersions[0] = 3;
        s.sym.candidateCount = 1;
        MODULE_BITS bits{};
        CSCN_MATRIX_REQUEST req{};
        ASSERT_EQ(CSCN_SampleCandidates(&s.sym, grid, &bits, &req), 1) << grid;
        EXPECT_EQ(Decoded(req), s.text) << grid;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(s.sym.referenceCells[k].moduleX, (k & 1) * 26) << grid;
        // The corners: the corner cells in whole pixels.
        EXPECT_EQ(s.sym.quad.c[3].x, s.sym.referenceCells[3].imageX >> 4);
        // One corner missing leaves a class-1 grid nothing to sample with.
        s.sym.referenceCells[2].usable = 0;
        EXPECT_EQ(CSCN_SampleGrid(&s.sym, g_cscnWork.samples), 0);
    }
}

// One missing cell of a class-2 grid: filled by a local fit near its node; the other cells are
// not smoothed (a cell put one pixel off stays where it is).
TEST_F(HanXinSampling, OneMissingCellByLocalFit) {
    Scene s;
    Make(&s, 7, 4, 25);
    PlaceCells(&s, 7, 2);
    const CSCN_REFERENCE_CELL truth = s.sym.referenceCells[4];
    s.sym.referenceCells[4].imageFound = 0;
    s.sym.referenceCells[4].imageX = s.sym.referenceCells[4].imageY = 0;
    s.sym.referenceCells[2].imageX += 16;
    const CSCN_SYMBOL before = s.sym;
    s.sym.candidateVersions[0] = 7;
    s.sym.candidateCount = 1;
    MODULE_BITS bits{};
    CSCN_MATRIX_REQUEST req{};
    ASSERT_EQ(CSCN_SampleCandidates(&s.sym, 1, &bits, &req), 1);
    EXPECT_EQ(Decoded(req), s.text);
    const CSCN_REFERENCE_CELL &c = s.sym.referenceCells[4];
    EXPECT_EQ(c.imageFound, 1);
    EXPECT_EQ(c.usable, 1);
    EXPECT_LT(std::hypot(c.imageX - truth.imageX, c.imageY - truth.imageY), 2 * 16);  // 2 px: half a module
    for (int i = 0; i < 9; ++i) {
        if (i == 4) continue;
        EXPECT_EQ(s.sym.referenceCells[i].imageX, before.referenceCells[i].imageX) << i;
        EXPECT_EQ(s.sym.referenceCells[i].imageY, before.referenceCells[i].imageY) << i;
    }
}

CSCN_EDGE_SEGMENT Segment(GEO_POINT a, GEO_POINT b) { return hanxin_test::EdgeSegment(a, b); }

// Three found cells: the local fits fill nothing; row and column lines through the found cells
// and the traced segments fill every cell whose row and column give two points; then the
// smoothing moves a found cell put one pixel off back toward the fit.
TEST_F(HanXinSampling, ThreeCellsByRowAndColumnLines) {
    Scene s;
    Make(&s, 7, 4, 25);
    PlaceCells(&s, 7, 2);
    const CSCN_SYMBOL truth = s.sym;
    auto node = [&](int u, int v) {
        const CSCN_REFERENCE_CELL &c = truth.referenceCells[v * 3 + u];
        return GEO_POINT{c.imageX, c.imageY};
    };
    for (int i = 0; i < 9; ++i) {
        CSCN_REFERENCE_CELL &c = s.sym.referenceCells[i];
        if (i == 0 || i == 2 || i == 6) continue;
        c.imageFound = 0;
        c.imageX = c.imageY = 0;
    }
    s.sym.referenceCells[2].imageX += 16;
    // Column 1 from (1, 0) to (1, 1), row 1 from (0, 1) to (1, 1), column 2 and row 2 whole.
    s.sym.columnSides[0][1] = Segment(node(1, 0), node(1, 1));
    s.sym.rowSides[0][1] = Segment(node(0, 1), node(1, 1));
    s.sym.columnSides[0][2] = Segment(node(2, 0), node(2, 1));
    s.sym.columnSides[1][2] = Segment(node(2, 1), node(2, 2));
    s.sym.rowSides[0][2] = Segment(node(0, 2), node(1, 2));
    s.sym.rowSides[1][2] = Segment(node(1, 2), node(2, 2));
    // Module coordinates as the candidate step sets them.
    const CSCN_VERSION_INFO *info = CSCN_VersionInfo(7);
    for (int i = 0; i < 9; ++i) {
        CSCN_REFERENCE_CELL &c = s.sym.referenceCells[i];
        CSCN_GridNodePosition(info->r, info->k, 35, 7, 2, c.column, c.row, &c.moduleX, &c.moduleY);
        c.moduleSet = 1;
        c.usable = c.imageFound;
    }
    const i32 offX = s.sym.referenceCells[2].imageX;
    CSCN_CompleteReferenceCells(&s.sym);
    for (int i = 0; i < 9; ++i) {
        const CSCN_REFERENCE_CELL &c = s.sym.referenceCells[i];
        EXPECT_EQ(c.imageFound, 1) << i;
        EXPECT_LT(std::hypot(c.imageX - truth.referenceCells[i].imageX, c.imageY - truth.referenceCells[i].imageY), 32) << i;
    }
    EXPECT_NE(s.sym.referenceCells[2].imageX, offX);
    EXPECT_LT(std::abs(s.sym.referenceCells[2].imageX - truth.referenceCells[2].imageX), 16);

    // With only row 1's first segment: column 0's two cells meet it at (0, 1); column 1 holds
    // no point and column 2 one, so their cells stay missing; four usable cells fit nothing.
    Scene t;
    Make(&t, 7, 4, 25);
    PlaceCells(&t, 7, 2);
    for (int i = 0; i < 9; ++i) {
        CSCN_REFERENCE_CELL &c = t.sym.referenceCells[i];
        CSCN_GridNodePosition(info->r, info->k, 35, 7, 2, c.column, c.row, &c.moduleX, &c.moduleY);
        c.moduleSet = 1;
        if (i != 0 && i != 2 && i != 6) c.imageFound = 0;
        c.usable = c.imageFound;
    }
    t.sym.rowSides[0][1] = Segment(node(0, 1), node(1, 1));
    CSCN_CompleteReferenceCells(&t.sym);
    EXPECT_EQ(t.sym.referenceCells[3].imageFound, 1);
    EXPECT_LT(std::hypot(t.sym.referenceCells[3].imageX - truth.referenceCells[3].imageX,
                         t.sym.referenceCells[3].imageY - truth.referenceCells[3].imageY), 32);
    for (int i : {1, 4, 5, 7, 8}) EXPECT_EQ(t.sym.referenceCells[i].imageFound, 0) << i;
}

// Finder module sizes 8 and 12 px: the piecewise mapping samples bilinearly (smallest 8), the
// global one with the four-pixel mean (mean 10); no valid finder: bilinear.
TEST_F(HanXinSampling, RowSamplers) {
    CSCN_SYMBOL s{};
    EXPECT_EQ(CSCN_PickRowSampler(&s, 1), g_frame.sampleBilinearMany);
    EXPECT_EQ(CSCN_PickRowSampler(&s, 0), g_frame.sampleBilinearMany);
    s.corners[0].valid = s.corners[1].valid = 1;
    s.corners[0].moduleSize = 8 * 16;
    s.corners[1].moduleSize = 12 * 16;
    EXPECT_EQ(CSCN_PickRowSampler(&s, 1), g_frame.sampleBilinearMany);
    EXPECT_EQ(CSCN_PickRowSampler(&s, 0), g_frame.sampleMean4Many);
    s.corners[1].moduleSize = 8 * 16 + 7;  // rounds to 8
    EXPECT_EQ(CSCN_PickRowSampler(&s, 0), g_frame.sampleBilinearMany);
    EXPECT_NE(g_frame.sampleBilinearMany, g_frame.sampleMean4Many);
}

// With the region-of-interest byte 1, a symbol centred outside the region is refused in
// normal mode only.
TEST_F(HanXinSampling, RegionOfInterestInNormalModeOnly) {
    Scene s;
    Make(&s, 3, 4, 10);
    PlaceCells(&s, 3, 1);
    for (int k = 0; k < 4; ++k) {
        s.sym.referenceCells[k].moduleX = (k & 1) * 26;
        s.sym.referenceCells[k].moduleY = (k >> 1) * 26;
        s.sym.referenceCells[k].moduleSet = s.sym.referenceCells[k].usable = 1;
    }
    s.sym.minSize = s.sym.maxSize = 27;
    g_state.extraGeometryStep = 1;
    g_state.roiQuad = REGION_QUAD{{{0, 0}, {80, 0}, {0, 80}, {80, 80}}};
    g_cscnJoinedMode = 0;
    EXPECT_EQ(CSCN_SampleGrid(&s.sym, g_cscnWork.samples), 0);
    g_cscnJoinedMode = 2;
    EXPECT_EQ(CSCN_SampleGrid(&s.sym, g_cscnWork.samples), 1);
    g_cscnJoinedMode = 0;
    g_state.roiQuad = REGION_QUAD{{{0, 0}, {751, 0}, {0, 479}, {751, 479}}};
    EXPECT_EQ(CSCN_SampleGrid(&s.sym, g_cscnWork.samples), 1);
    g_state.extraGeometryStep = 0;
}

int g_calls = 0;
i32 FailFirst(CSCN_MATRIX_REQUEST *req) { return g_calls++ == 0 ? 0 : CSCN_DecodeMatrix(req); }

// The first binarisation's matrix fails, the local one's decodes: its text is returned.
TEST_F(HanXinSampling, LocalBinarisationSecond) {
    Scene s;
    Make(&s, 4, 5, 40);
    PlaceCells(&s, 4, 2);
    s.sym.candidateVersions[0] = 4;
    s.sym.candidateCount = 1;
    g_calls = 0;
    g_cscnMatrixDecoder = FailFirst;
    MODULE_BITS bits{};
    CSCN_MATRIX_REQUEST req{};
    ASSERT_EQ(CSCN_SampleCandidates(&s.sym, 1, &bits, &req), 1);
    EXPECT_EQ(g_calls, 2);
    EXPECT_EQ(Decoded(req), s.text);
    g_cscnMatrixDecoder = CSCN_DecodeMatrix;
}

}  // namespace hxsampling
