// Reference-line tracing on rendered full-range symbols: the direction search against the
// true line at the far end of a stretch, and a line traced across a stretch whose timing
// pattern is gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "aztec_maxicode/azt_module.h"
#include "aztec_maxicode/azt_symbol.h"
#include "azt_finder_scene.h"
#include "core/arena.h"
#include "core/pixel.h"
#include "core/state.h"
#include "core/test_hooks.h"
#include "support/testkit.h"
#include "toolkit/perspective.h"

namespace {

using azt_finder_test::ModulePoint;

int SizeOf(int option2) { return vexo::kAztSizeTable[option2 - 5].size; }

testkit::Symbol FullSymbolFor(int option2) {
    testkit::SymbolInput in;
    in.symbology = BARCODE_AZTEC;
    in.data = "Trace " + std::to_string(option2);
    in.option2 = option2;
    return testkit::Encode(in);
}

// Distance of p from the line through a and b.
double LineDistance(testkit::Point p, testkit::Point a, testkit::Point b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    return std::fabs((p.x - a.x) * dy - (p.y - a.y) * dx) / std::hypot(dx, dy);
}

testkit::Point Image16(const int32_t p[2]) { return {p[0] / 16.0, p[1] / 16.0}; }

class AztTraceSymbols : public ::testing::Test {
protected:
    void SetUp() override {
        vexo::Test_ResetDecoderStatics();
        vexo::Mem_ResetArena();
        vexo::Azt_SetWorkAreas(work.data());
    }
    void TearDown() override { vexo::g_aztDriver.current = nullptr; }
    // Renders, installs and locates the symbol; false when it is not located at its size.
    bool RenderAndLocate(const testkit::Symbol &sym, double module, double angle, uint64_t seed) {
        testkit::RenderOptions o;
        o.moduleSize = module;
        o.angleDeg = angle;
        o.quietZone = 4;
        o.blurSigma = 0.5;
        o.noiseSigma = 2;
        o.seed = seed;
        rendered = testkit::Render(sym, o);
        vexo::Pix_SetImagePointer(rendered.frame.pixels.data());
        vexo::Pix_SetSecondBuffer(vexo::g_internalImage);
        vexo::Pix_SetImageSize(rendered.frame.width, rendered.frame.height);
        azt_finder_test::EnableAztecOnly(vexo::kFlag2DDarkOnLight);
        const int w = rendered.frame.width, h = rendered.frame.height;
        vexo::REGION_QUAD region{{{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}}};
        vexo::Loc_ResetFinders(&region, &region);
        vexo::Loc_RunFinders(&region);
        // The first candidate located at the symbol's size.
        for (const vexo::AZT_BULLSEYE *b = vexo::Azt_NextBullseyeCandidate(); b != nullptr; b = vexo::Azt_NextBullseyeCandidate()) {
            vexo::g_aztDriver.bullseye = *b;
            const vexo::AZT_GEOMETRY g{b->full != 0 ? 1 : 0, b->centreX >> 4, b->centreY >> 4, b->polarity == 0 ? 1 : 0};
            symbol = vexo::AZT_SYMBOL{};
            if (vexo::Azt_LocateSymbol(&g, &symbol) == 1 && symbol.size == sym.rows) break;
            symbol.size = 0;
        }
        if (symbol.size != sym.rows) return false;
        vexo::g_aztDriver.current = &symbol;
        vexo::Azt_SetReferenceLines(symbol.size);
        return true;
    }
    // Image point (whole-pixel centres) of module (u, v) of the rendered symbol.
    testkit::Point At(const testkit::Symbol &sym, double u, double v) const {
        const testkit::Point a = ModulePoint(rendered, sym, static_cast<int>(std::floor(v)), static_cast<int>(std::floor(u)));
        const testkit::Point b = ModulePoint(rendered, sym, static_cast<int>(std::floor(v)) + 1, static_cast<int>(std::floor(u)) + 1);
        const testkit::Point c = ModulePoint(rendered, sym, static_cast<int>(std::floor(v)), static_cast<int>(std::floor(u)) + 1);
        const double fu = u - std::floor(u), fv = v - std::floor(v);
        // Affine within one module cell: good enough for a flat symbol.
        return {a.x + fu * (c.x - a.x) + fv * (b.x - c.x), a.y + fu * (c.y - a.y) + fv * (b.y - c.y)};
    }
    testkit::Rendered rendered;
    vexo::AZT_SYMBOL symbol{};
    std::vector<uint8_t> work = std::vector<uint8_t>(vexo::kAztWorkBytes, 0);
};

// From a point on a reference line, towards a cross segment 20 modules on whose prediction is
// off by a module to one side or the other: the chosen end lies within a module of the true
// line.
TEST_F(AztTraceSymbols, DirectionWithinAModuleOfTheTrueLine) {
    struct DirectionCase {
        int option2;
        double module, angle;
        int horizontal;  // the traced line's family
        int line;        // index of the reference line
        int from;        // module along the line where the step starts
        int dir;         // +1 towards larger t, -1 towards smaller
        double off;      // prediction error across the line, modules
    };
    const DirectionCase cases[] = {
        {16, 3, 0, 1, 2, 37, 1, 1.0},    {16, 4, 10, 1, 2, 37, 1, -1.0},  {16, 4, 10, 0, 1, 37, -1, 1.0},
        {16, 3, 30, 0, 3, 37, 1, -1.0},  {24, 3, 15, 1, 0, 51, 1, 1.0},   {24, 3, 15, 0, 4, 51, -1, -1.0},
        {36, 3, 0, 1, 6, 75, 1, 1.0},    {36, 2.5, 5, 0, 1, 75, -1, -1.0},
    };
    for (const DirectionCase &c : cases) {
        const testkit::Symbol sym = FullSymbolFor(c.option2);
        ASSERT_TRUE(sym.ok);
        const std::string what = "size " + std::to_string(SizeOf(c.option2)) + " angle " + std::to_string(c.angle) +
                                 (c.horizontal != 0 ? " horizontal " : " vertical ") + std::to_string(c.line);
        ASSERT_TRUE(RenderAndLocate(sym, c.module, c.angle, 700 + c.option2)) << what;
        const int L = vexo::g_aztReference.positions[c.line];
        const int to = c.from + 20 * c.dir;
        // (u, v) of a point t along the line, shifted across it by s modules.
        const auto uv = [&](double t, double s, double *u, double *v) {
            *u = c.horizontal != 0 ? t : L + s;
            *v = c.horizontal != 0 ? L + s : t;
        };
        double u, v;
        uv(c.from, 0, &u, &v);
        const testkit::Point p = At(sym, u, v);
        const int32_t start[2] = {static_cast<int32_t>(std::lround(16 * p.x)), static_cast<int32_t>(std::lround(16 * p.y))};
        uv(to, c.off - 2, &u, &v);
        const testkit::Point a = At(sym, u, v);
        uv(to, c.off + 2, &u, &v);
        const testkit::Point b = At(sym, u, v);
        const int32_t cross[4] = {static_cast<int32_t>(16 * a.x), static_cast<int32_t>(16 * a.y), static_cast<int32_t>(16 * b.x),
                                  static_cast<int32_t>(16 * b.y)};
        // Spacing of the modules along the major axis, 1/16 pixel.
        uv(c.from + c.dir, 0, &u, &v);
        const testkit::Point next = At(sym, u, v);
        const bool xMajor = std::fabs(next.x - p.x) > std::fabs(next.y - p.y);
        const int spacing = static_cast<int>(16 * std::fabs(xMajor ? next.x - p.x : next.y - p.y));
        int32_t line[4];
        ASSERT_EQ(vexo::Azt_FindLineDirection(start, cross, line, spacing, spacing), 1) << what;
        uv(to - 5 * c.dir, 0, &u, &v);
        const testkit::Point t0 = At(sym, u, v);
        uv(to, 0, &u, &v);
        const testkit::Point t1 = At(sym, u, v);
        EXPECT_LE(LineDistance(Image16(line + 2), t0, t1), c.module) << what;
    }
}

// Full-range symbols of one reference line are sampled through the symbol's own transform;
// from 27 modules on the grid is first refined from the module edges about the centre (start
// 7, reach 12, half band 6), which moves the symbol's image points. Either way every module's
// sample falls on the right side of the midpoint grey.
TEST_F(AztTraceSymbols, OneLineSymbolsSampleThroughTheirOwnTransform) {
    for (const int option2 : {5, 6, 7, 8}) {
        const testkit::Symbol sym = FullSymbolFor(option2);
        ASSERT_TRUE(sym.ok);
        const int size = sym.rows;
        const std::string what = "size " + std::to_string(size);
        ASSERT_TRUE(RenderAndLocate(sym, 3, 20, 600 + option2)) << what;
        ASSERT_EQ(vexo::g_aztReference.count, 1) << what;
        const vexo::AZT_SYMBOL before = symbol;
        vexo::AZT_SYMBOL want = symbol;
        // The copy's fits point at its own pairs and transforms.
        for (vexo::PERSPECTIVE_FIT *f : {&want.fitInt, &want.fitFloat}) {
            f->to = want.image;
            f->from = want.grid;
            if (f->outInt != nullptr) f->outInt = &want.toImage;
            if (f->outFloat != nullptr) f->outFloat = &want.toGrid;
        }
        int refined = 0;
        if (size > 26) {
            refined = vexo::Azt_RefineGridFromEdges(&want, size >> 1, size >> 1, 7, 12, 6);
            EXPECT_EQ(refined, 1) << what;
            for (int k = 0; refined == 1 && k < want.pairCount; ++k)
                vexo::Geo_MapPointPerspective(&want.toImage, want.grid[k].x, want.grid[k].y, &want.image[k].x, &want.image[k].y);
        }
        std::vector<uint8_t> grey(static_cast<size_t>(size) * size, 0);
        ASSERT_EQ(vexo::Azt_SampleFullModules(grey.data()), 1) << what;
        bool moved = false;
        for (int k = 0; k < symbol.pairCount; ++k) {
            EXPECT_EQ(symbol.image[k].x, want.image[k].x) << what << " point " << k;
            EXPECT_EQ(symbol.image[k].y, want.image[k].y) << what << " point " << k;
            moved = moved || symbol.image[k].x != before.image[k].x || symbol.image[k].y != before.image[k].y;
        }
        EXPECT_EQ(moved, size > 26) << what;
        const auto [lo, hi] = std::minmax_element(grey.begin(), grey.end());
        const int mid = (*lo + *hi) / 2;
        int wrong = 0;
        for (int v = 0; v < size; ++v)
            for (int u = 0; u < size; ++u) wrong += (grey[static_cast<size_t>(v) * size + u] < mid) != (sym.modules[v * size + u] != 0);
        EXPECT_EQ(wrong, 0) << what;
    }
}

// What becomes of a line whose timing pattern is gone over one 20-module stretch. The tracing
// refits a step only on 10 or more centres matched with the prediction; two ways past that rule
// leave the far end more than a module out.
enum DamageOutcome {
    kWithinAModule,
    // The direction search across the blank stretch settles on a line up to two modules aside,
    // through the data modules beside the reference line, whose edges give 10 or more matches
    // (with gaps): the stretch is refitted onto them and the steps beyond follow that curve.
    kRefitOnDataEdges,
    // Fewer than 10 matches across the stretch, so no refit there; the next step starts from the
    // curve last refitted before the stretch, extrapolated 40 modules, about half a module off
    // along the line, and pairs its first centre, and so every later one, with a neighbouring
    // module's parameter (row 75 at 20 degrees: the centres of modules 117-133 paired as 118-134).
    kNextStepOff,
};

struct DamageCase {
    int option2;
    double module, angle;
    int horizontal, line;
    int from;  // first destroyed module; 20 of them, one step of the trace from the centre
    DamageOutcome outcome;
};

std::string DescribeDamage(const DamageCase &c, int size, int L) {
    return "size " + std::to_string(size) + (c.horizontal != 0 ? " row " : " column ") + std::to_string(L) + " modules " +
           std::to_string(c.from) + "-" + std::to_string(c.from + 19) + " angle " + std::to_string(static_cast<int>(c.angle)) +
           " seed " + std::to_string(900 + c.option2);
}

class AztTraceDamaged : public AztTraceSymbols {
protected:
    // Blanks the stretch, renders, traces the line from its seed and reads the whole frame.
    // False when the symbol is not located; worst = largest distance of the curve from the true
    // module centres along the whole line, px.
    bool TraceAndRead(const DamageCase &c, std::string *what, double *worst, testkit::DecodeResult *read) {
        stage = "";
        testkit::Symbol sym = FullSymbolFor(c.option2);
        if (!sym.ok) return false;
        const int size = sym.rows;
        vexo::Azt_SetReferenceLines(size);
        const int L = vexo::g_aztReference.positions[c.line];
        const int centre = vexo::g_aztReference.positions[vexo::g_aztReference.count >> 1];
        for (int k = c.from; k < c.from + 20 && k < size; ++k) sym.modules[c.horizontal != 0 ? L * size + k : k * size + L] = 0;
        *what = DescribeDamage(c, size, L);
        if (!RenderAndLocate(sym, c.module, c.angle, 900 + c.option2)) return false;
        const int32_t seed[2] = {c.horizontal != 0 ? centre : L, c.horizontal != 0 ? L : centre};
        vexo::AZT_CURVE curve{};
        *worst = 1e9;
        if (vexo::Azt_TraceReferenceLine(&symbol.toImage, seed, c.horizontal, &curve) == 1) {
            *worst = 0;
            for (int t = 0; t < size; ++t) {
                int32_t p[2];
                if (vexo::Azt_EvalValidCurve(&curve, t, &p[0], &p[1]) != 1) *worst = 1e9;
                const testkit::Point want = c.horizontal != 0 ? ModulePoint(rendered, sym, L, t) : ModulePoint(rendered, sym, t, L);
                *worst = std::max(*worst, std::hypot(p[0] / 16.0 - want.x, p[1] / 16.0 - want.y));
            }
        }
        // The reference modules carry no data: the whole frame should still read.
        vexo::g_aztDriver.current = nullptr;
        vexo::Test_ResetDecoderStatics();
        testkit::InitDecoder();
        testkit::EnableAllSymbologies(testkit::LinkedDecoder());
        azt_finder_test::SetReadPolarity(false);
        *read = testkit::DecodeFrame(rendered.frame, {.init = false, .enableAll = false});
        stage = azt_finder_test::AztMissStage();
        vexo::Test_ResetDecoderStatics();
        vexo::Mem_ResetArena();
        vexo::Azt_SetWorkAreas(work.data());
        return true;
    }
    // The outcome as named: within a module, or more than a module out for a named cause.
    void Check(const DamageCase &c, bool mustRead) {
        std::string what;
        double worst = 0;
        testkit::DecodeResult d;
        ASSERT_TRUE(TraceAndRead(c, &what, &worst, &d)) << what << ": not located";
        if (c.outcome == kWithinAModule) {
            EXPECT_LT(worst, c.module) << what;
        } else {
            EXPECT_GT(worst, c.module) << what << ": named as more than a module out, now " << worst << " px";
        }
        const bool right = d.decoded && d.text == "Trace " + std::to_string(c.option2) && d.codeId == 0x104;
        EXPECT_TRUE(right || !d.decoded) << what << ": read '" << d.text << "'";
        if (mustRead) {
            EXPECT_TRUE(right) << what << ": missed at " << stage;
        }
    }
    const char *stage = "";
};

// A reference line whose timing pattern is gone (all light) over one 20-module stretch of the
// trace's steps is traced from end to end within a module at several angles, and the frame
// reads; the two ways the rules leave a line out are shown once each, and read all the same.
TEST_F(AztTraceDamaged, LineTracedAcrossADestroyedStretch) {
    const DamageCase cases[] = {
        {36, 3, 0, 1, 4, 96, kWithinAModule},   {36, 3, 0, 0, 4, 36, kWithinAModule},
        {36, 3, 8, 1, 5, 56, kWithinAModule},   {36, 3, 8, 0, 3, 96, kWithinAModule},
        {24, 3, 10, 0, 3, 71, kWithinAModule},  {24, 3, 10, 1, 4, 30, kWithinAModule},
        {24, 3, 10, 0, 2, 30, kWithinAModule},  {36, 3, 20, 0, 4, 36, kWithinAModule},
        {36, 3, 20, 1, 5, 56, kWithinAModule},  {36, 3, 20, 0, 3, 96, kWithinAModule},
        {24, 3, 20, 0, 3, 71, kWithinAModule},  {24, 3, 20, 0, 2, 30, kWithinAModule},
        {36, 3, 30, 1, 4, 96, kWithinAModule},  {24, 3, 30, 1, 4, 30, kWithinAModule},
        {36, 3, 20, 1, 4, 96, kNextStepOff},    {36, 3, 0, 0, 3, 96, kRefitOnDataEdges},
    };
    for (const DamageCase &c : cases) Check(c, true);
}

// Lines through the centre and beside it, blanked above or below the centre, every 15 degrees.
// Every case ends within a module unless named in kDamageNamed with its cause; a named case that
// now traces within a module fails too. No frame reads another text; the reads are counted.
struct DamageLine {
    int option2, horizontal, line, from;
};
constexpr DamageLine kDamageLines[] = {
    {36, 1, 4, 96}, {36, 0, 4, 36}, {36, 1, 5, 56}, {36, 0, 3, 96}, {36, 1, 4, 36},
    {36, 0, 4, 96}, {24, 0, 3, 71}, {24, 1, 4, 30}, {24, 0, 2, 30}, {24, 1, 3, 71},
};
struct DamageNamed {
    DamageLine line;
    int angle;
    DamageOutcome outcome;
};
constexpr DamageNamed kDamageNamed[] = {
    {{36, 1, 4, 96}, 45, kNextStepOff},       {{36, 1, 4, 96}, 135, kNextStepOff},
    {{36, 1, 4, 96}, 225, kNextStepOff},      {{36, 1, 4, 96}, 285, kRefitOnDataEdges},
    {{36, 1, 4, 96}, 300, kRefitOnDataEdges}, {{36, 1, 4, 96}, 315, kNextStepOff},
    {{36, 0, 4, 36}, 135, kNextStepOff},      {{36, 0, 4, 36}, 225, kNextStepOff},
    {{36, 0, 4, 36}, 315, kNextStepOff},      {{36, 1, 5, 56}, 240, kNextStepOff},
    {{36, 1, 5, 56}, 255, kNextStepOff},      {{36, 1, 5, 56}, 300, kNextStepOff},
    {{36, 1, 5, 56}, 315, kNextStepOff},      {{36, 0, 3, 96}, 0, kRefitOnDataEdges},
    {{36, 0, 3, 96}, 45, kRefitOnDataEdges},  {{36, 0, 3, 96}, 90, kRefitOnDataEdges},
    {{36, 0, 3, 96}, 105, kRefitOnDataEdges}, {{36, 0, 3, 96}, 180, kRefitOnDataEdges},
    {{36, 0, 3, 96}, 195, kRefitOnDataEdges}, {{36, 0, 3, 96}, 210, kRefitOnDataEdges},
    {{36, 0, 3, 96}, 225, kNextStepOff},      {{36, 0, 3, 96}, 240, kRefitOnDataEdges},
    {{36, 0, 3, 96}, 255, kNextStepOff},      {{36, 0, 3, 96}, 270, kRefitOnDataEdges},
    {{36, 0, 3, 96}, 285, kRefitOnDataEdges}, {{36, 0, 3, 96}, 300, kRefitOnDataEdges},
    {{36, 0, 3, 96}, 345, kRefitOnDataEdges}, {{36, 1, 4, 36}, 105, kNextStepOff},
    {{36, 1, 4, 36}, 150, kNextStepOff},      {{36, 1, 4, 36}, 225, kNextStepOff},
    {{36, 1, 4, 36}, 315, kNextStepOff},      {{36, 0, 4, 96}, 135, kNextStepOff},
    {{36, 0, 4, 96}, 315, kNextStepOff},      {{24, 0, 3, 71}, 75, kNextStepOff},
    {{24, 0, 3, 71}, 225, kRefitOnDataEdges}, {{24, 1, 4, 30}, 255, kNextStepOff},
    {{24, 1, 4, 30}, 315, kNextStepOff},      {{24, 1, 3, 71}, 60, kRefitOnDataEdges},
    {{24, 1, 3, 71}, 75, kRefitOnDataEdges},
};

class AztTraceDamagedSlow : public AztTraceDamaged {};

TEST_F(AztTraceDamagedSlow, EveryAngle) {
    int total = 0, read = 0, within = 0;
    for (const DamageLine &l : kDamageLines) {
        for (int angle = 0; angle < 360; angle += 15) {
            DamageCase c{l.option2, 3, static_cast<double>(angle), l.horizontal, l.line, l.from, kWithinAModule};
            for (const DamageNamed &n : kDamageNamed)
                if (n.line.option2 == l.option2 && n.line.horizontal == l.horizontal && n.line.line == l.line &&
                    n.line.from == l.from && n.angle == angle)
                    c.outcome = n.outcome;
            std::string what;
            double worst = 0;
            testkit::DecodeResult d;
            ASSERT_TRUE(TraceAndRead(c, &what, &worst, &d)) << what << ": not located";
            ++total;
            within += worst < c.module ? 1 : 0;
            if (c.outcome == kWithinAModule) {
                EXPECT_LT(worst, c.module) << what << " (name it if its cause is one of the tracing's rules)";
            } else {
                EXPECT_GT(worst, c.module) << what << ": named as more than a module out, now " << worst << " px";
            }
            const bool right = d.decoded && d.text == "Trace " + std::to_string(c.option2) && d.codeId == 0x104;
            EXPECT_TRUE(right || !d.decoded) << what << ": read '" << d.text << "'";
            read += right ? 1 : 0;
            if (!right) std::printf("not read: %s, at %s\n", what.c_str(), stage);
        }
    }
    std::printf("destroyed stretch: %d frames, %d traced within a module, %d read\n", total, within, read);
}

}  // namespace
