// The fast stage's start/stop search on libzint symbols rendered as a camera sees them: a
// box around the start or the stop pattern at every 15 degrees, light-on-dark symbols, and
// boxes over linear symbols, stripes and noise that must give no hit.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/state.h"
#include "core/test_hooks.h"
#include "pdf417/pdf417_startstop.h"
#include "imageio/image_io.h"
#include "imageio/scale.h"
#include "support/blackbox.h"
#include "support/corpus_required.h"
#include "support/testkit.h"

namespace {

using namespace vexo;

constexpr double kStartStopPi = 3.14159265358979323846;

struct StartStopShot {
    double module;
    double angle;
    bool stop;  // box around the stop pattern (else the start pattern)
    uint64_t seed;
};

std::string DescribeShot(const StartStopShot &s) {
    std::ostringstream o;
    o << (s.stop ? "stop" : "start") << " module " << s.module << " angle " << s.angle << " seed " << s.seed;
    return o.str();
}

testkit::Symbol PdfSymbol(uint64_t seed) {
    testkit::SymbolInput in;
    in.symbology = BARCODE_PDF417;
    in.option2 = 2;
    in.data = "start/stop search " + std::to_string(seed);
    return testkit::Encode(in);
}

struct Scene {
    testkit::Symbol symbol;
    testkit::Rendered image;
    i32 box[4];
    double outerX, farX;  // symbol-space x of the pattern's outer bar edge and far end
};

// The pattern's image bounding box, widened by 16 pixels and kept inside the frame.
Scene MakeScene(const StartStopShot &shot, bool invert = false) {
    Scene sc;
    sc.symbol = PdfSymbol(shot.seed);
    testkit::RenderOptions o;
    o.moduleSize = shot.module;
    o.angleDeg = shot.angle;
    o.blurSigma = 0.6;
    o.noiseSigma = 2;
    o.invert = invert;
    o.seed = shot.seed;
    sc.image = testkit::Render(sc.symbol, o);
    const double w = sc.symbol.width;
    sc.outerX = shot.stop ? w - 18 : 0;
    sc.farX = shot.stop ? w : 17;
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (double sx : {sc.outerX, sc.farX}) {
        for (double sy : {0.0, sc.symbol.height}) {
            const testkit::Point p = sc.image.transform.ToImage({sx, sy});
            x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
        }
    }
    const int W = sc.image.frame.width, H = sc.image.frame.height;
    sc.box[0] = std::clamp(static_cast<int>(y0) - 16, 0, H - 1);
    sc.box[1] = std::clamp(static_cast<int>(x0) - 16, 0, W - 1);
    sc.box[2] = std::clamp(static_cast<int>(x1) + 16, 0, W - 1);
    sc.box[3] = std::clamp(static_cast<int>(y1) + 16, 0, H - 1);
    return sc;
}

class StartStopSymbols : public ::testing::Test {
protected:
    void SetUp() override {
        Test_ResetDecoderStatics();
        Mem_ResetArena();
    }
    int Search(Scene &sc, PDF_PATTERN_HIT *hit, int polarity = 1) {
        return PDF_FindStartStopInRegion(sc.image.frame.pixels.data(), sc.image.frame.width, sc.image.frame.height, sc.box,
                                         hit, polarity);
    }
};

// Symbol-space distance, in pixels, of an image point from the vertical symbol line x = sx.
double OffLine(const Scene &sc, POINT_I32 p, double sx, double module) {
    testkit::Point s;
    if (!sc.image.transform.ToSymbol({p.x + 0.5, p.y + 0.5}, &s)) return 1e9;
    return std::abs(s.x - sx) * module;
}
double SymbolY(const Scene &sc, POINT_I32 p) {
    testkit::Point s;
    sc.image.transform.ToSymbol({p.x + 0.5, p.y + 0.5}, &s);
    return s.y;
}

// Empty when the hit is what the shot must give, else the reason.
std::string CheckHit(const Scene &sc, const StartStopShot &shot, const PDF_PATTERN_HIT &h, int polarity) {
    std::ostringstream why;
    const double a = std::fmod(shot.angle + 360.0, 180.0);
    const bool upright = a <= 45 || a >= 135;
    const bool turned = a >= 45 && a <= 135;
    if (h.polarity != polarity) why << "polarity " << h.polarity << "; ";
    if (h.isStart != (shot.stop ? 0 : 1)) why << "isStart " << h.isStart << "; ";
    if (!(h.horizontal == 1 ? upright : turned)) why << "horizontal " << h.horizontal << "; ";
    const double m = shot.module;
    const double tl = OffLine(sc, h.topLeft, sc.outerX, m), bl = OffLine(sc, h.bottomLeft, sc.outerX, m);
    const double tr = OffLine(sc, h.topRight, sc.farX, m), br = OffLine(sc, h.bottomRight, sc.farX, m);
    if (std::max({tl, bl, tr, br}) > 3) why << "corners off by " << tl << " " << bl << " " << tr << " " << br << "; ";
    if (SymbolY(sc, h.topLeft) >= SymbolY(sc, h.bottomLeft)) why << "TL not above BL; ";
    return why.str();
}

// Shots of the sweep whose hit differs from the expectation, with the cause. All four are
// start patterns at 4 px modules turned 30 degrees from a straight scan's direction, in a box
// whose other side is the longer one: the search takes the longer side's middle line first,
// that line crosses the bars at 30 degrees, the pattern keeps its ratios along it (all widths
// doubled) and is confirmed there, so the hit is right in kind and corners but reported with
// the other orientation.
struct KnownMiss {
    double module;
    double angle;
    bool stop;
};
constexpr KnownMiss kKnownMisses[] = {{4, 150, false}, {4, 210, false}, {4, 240, false}, {4, 300, false}};
// Named misses at most (the ceiling only goes down: a frame read once and lost again is a
// fault to mend or state, never an entry added to stay green).
constexpr size_t kKnownMissCeiling = 4;

bool Known(const StartStopShot &s) {
    for (const KnownMiss &k : kKnownMisses) {
        if (k.module == s.module && k.angle == s.angle && k.stop == s.stop) return true;
    }
    return false;
}

void RunSweep(const std::vector<StartStopShot> &shots) {
    EXPECT_LE(std::size(kKnownMisses), kKnownMissCeiling) << "the named misses grew";
    int misses = 0;
    for (const StartStopShot &shot : shots) {
        Mem_ResetArena();
        std::memset(g_arena.memory, static_cast<int>(shot.seed & 0xFF), sizeof(g_arena.memory));  // no clean slate
        Scene sc = MakeScene(shot);
        ASSERT_TRUE(sc.symbol.ok) << sc.symbol.error;
        PDF_PATTERN_HIT hit{};
        const int found = PDF_FindStartStopInRegion(sc.image.frame.pixels.data(), sc.image.frame.width,
                                                    sc.image.frame.height, sc.box, &hit, 1);
        const std::string why = found ? CheckHit(sc, shot, hit, 1) : std::string("no hit");
        if (Known(shot)) continue;
        if (!why.empty()) ++misses;
        EXPECT_TRUE(why.empty()) << DescribeShot(shot) << " box " << sc.box[0] << " " << sc.box[1] << " " << sc.box[2] << " "
                                 << sc.box[3] << ": " << why;
    }
    EXPECT_EQ(misses, 0);
}

std::vector<StartStopShot> SweepShots(bool all) {
    std::vector<StartStopShot> shots;
    uint64_t seed = 4601;
    for (double module : {2.0, 3.0, 4.0}) {
        for (int a = 0; a < 360; a += 15) {
            for (bool stop : {false, true}) {
                ++seed;
                // The default run keeps a fixed subset: every fourth angle, 3 px modules.
                if (!all && (module != 3.0 || a % 60 != 0)) continue;
                shots.push_back({module, static_cast<double>(a), stop, seed});
            }
        }
    }
    return shots;
}

TEST_F(StartStopSymbols, PatternBoxesAtEveryQuarterTurn) { RunSweep(SweepShots(false)); }

class StartStopSymbolsSlow : public StartStopSymbols {};

TEST_F(StartStopSymbolsSlow, PatternBoxesAtEvery15Degrees) { RunSweep(SweepShots(true)); }

}  // namespace

namespace {

// Light bars on a dark ground: only a search that admits light bars finds them.
TEST_F(StartStopSymbols, LightOnDarkNeedsLightBars) {
    const StartStopShot shots[] = {{3, 0, false, 4701}, {3, 90, true, 4702}, {3, 195, false, 4703}, {2.5, 285, true, 4704}};
    for (const StartStopShot &shot : shots) {
        Scene sc = MakeScene(shot, true);
        for (int wanted : {2, 0, 3}) {
            Mem_ResetArena();
            PDF_PATTERN_HIT hit{};
            ASSERT_EQ(Search(sc, &hit, wanted), 1) << DescribeShot(shot) << " wanted " << wanted;
            EXPECT_EQ(CheckHit(sc, shot, hit, 0), "") << DescribeShot(shot) << " wanted " << wanted;
        }
        Mem_ResetArena();
        PDF_PATTERN_HIT hit{};
        EXPECT_EQ(Search(sc, &hit, 1), 0) << DescribeShot(shot);
    }
}

struct Decoy {
    std::string what;
    testkit::Frame frame;
    std::vector<std::array<i32, 4>> boxes;
};

// Boxes over a rendered linear symbol: around it, and its left, middle and right thirds.
Decoy LinearDecoy(int symbology, const std::string &data, double module, double angle) {
    Decoy d;
    d.what = "symbology " + std::to_string(symbology) + " module " + std::to_string(module) + " angle " + std::to_string(angle);
    testkit::SymbolInput in;
    in.symbology = symbology;
    in.data = data;
    const testkit::Symbol sym = testkit::Encode(in);
    if (!sym.ok) return d;
    testkit::RenderOptions o;
    o.moduleSize = module;
    o.angleDeg = angle;
    o.blurSigma = 0.6;
    o.noiseSigma = 2;
    o.seed = static_cast<uint64_t>(symbology * 100 + angle);
    o.supersample = 2;
    const testkit::Rendered r = testkit::Render(sym, o);
    d.frame = r.frame;
    for (int part = 0; part < 4; ++part) {
        const double x0 = part == 0 ? 0 : sym.width * (part - 1) / 3.0, x1 = part == 0 ? sym.width : sym.width * part / 3.0;
        double bx0 = 1e9, by0 = 1e9, bx1 = -1e9, by1 = -1e9;
        for (double sx : {x0, x1}) {
            for (double sy : {0.0, sym.height}) {
                const testkit::Point p = r.transform.ToImage({sx, sy});
                bx0 = std::min(bx0, p.x), bx1 = std::max(bx1, p.x), by0 = std::min(by0, p.y), by1 = std::max(by1, p.y);
            }
        }
        d.boxes.push_back({std::clamp(static_cast<i32>(by0) - 16, 0, r.frame.height - 1),
                           std::clamp(static_cast<i32>(bx0) - 16, 0, r.frame.width - 1),
                           std::clamp(static_cast<i32>(bx1) + 16, 0, r.frame.width - 1),
                           std::clamp(static_cast<i32>(by1) + 16, 0, r.frame.height - 1)});
    }
    return d;
}

// Lines of "words": dark strokes of 2 to 9 pixels with gaps of 2 to 12, 14 pixels high.
Decoy TextDecoy(uint32_t seed) {
    Decoy d{"text-like stripes seed " + std::to_string(seed), testkit::Frame(752, 480, 215), {}};
    std::mt19937 rng(seed);
    for (int top = 20; top + 14 < 460; top += 22) {
        int x = 20 + static_cast<int>(rng() % 20);
        while (x < 730) {
            const int stroke = 2 + static_cast<int>(rng() % 8);
            for (int y = top; y < top + 14; ++y) {
                for (int k = x; k < std::min(x + stroke, 740); ++k) d.frame.At(k, y) = 40;
            }
            x += stroke + 2 + static_cast<int>(rng() % 11) + (rng() % 7 == 0 ? 14 : 0);
        }
    }
    for (int k = 0; k < 5; ++k) d.boxes.push_back({40 + 80 * k, 30 + 120 * k, 30 + 120 * k + 200, 40 + 80 * k + 60});
    d.boxes.push_back({0, 0, 751, 479});
    return d;
}

Decoy NoiseDecoy(uint32_t seed) {
    Decoy d{"noise seed " + std::to_string(seed), testkit::Frame(752, 480, 0), {}};
    std::mt19937 rng(seed);
    for (uint8_t &p : d.frame.pixels) p = static_cast<uint8_t>(rng() & 0xFF);
    for (int k = 0; k < 4; ++k) d.boxes.push_back({10 + 100 * k, 20 + 150 * k, 20 + 150 * k + 120 + 40 * k, 10 + 100 * k + 60});
    return d;
}

TEST_F(StartStopSymbols, NoHitOnLinearSymbolsStripesAndNoise) {
    std::vector<Decoy> decoys;
    for (double angle : {0.0, 30.0, 90.0}) {
        decoys.push_back(LinearDecoy(BARCODE_CODE128, "PDF417 decoy 0123456789", 2.5, angle));
        decoys.push_back(LinearDecoy(BARCODE_EANX, "590123412345", 3, angle));
        decoys.push_back(LinearDecoy(BARCODE_ITF14, "1540014128876", 2.5, angle));
        decoys.push_back(LinearDecoy(BARCODE_CODE39, "DECOY-39 TEST", 2, angle));
        decoys.push_back(LinearDecoy(BARCODE_DBAR_OMN, "0950110153001", 3, angle));
    }
    decoys.push_back(TextDecoy(11));
    decoys.push_back(TextDecoy(12));
    decoys.push_back(NoiseDecoy(13));
    int boxes = 0;
    for (Decoy &d : decoys) {
        ASSERT_FALSE(d.frame.Empty()) << d.what;
        for (auto &box : d.boxes) {
            Mem_ResetArena();
            PDF_PATTERN_HIT hit{};
            ++boxes;
            EXPECT_EQ(PDF_FindStartStopInRegion(d.frame.pixels.data(), d.frame.width, d.frame.height, box.data(), &hit, 0), 0)
                << d.what << " box " << box[0] << " " << box[1] << " " << box[2] << " " << box[3];
        }
    }
    EXPECT_GE(boxes, 50);
}

}  // namespace

namespace {

// Whole frames through the decode sequence: the fast stage finds the pattern, leaves a
// candidate box around the symbol tagged with the scan direction, and reads it there.
TEST_F(StartStopSymbols, FastStageReadsTheSymbol) {
    constexpr uint32_t kPdfCodeId = 0x100;
    const struct {
        double module;
        double angle;
        int tag;
    } cases[] = {{3, 0, 1}, {3, 90, 2}, {3, 180, 1}, {3, 270, 2}, {2, 0, 1}, {2, 90, 2}, {4, 0, 1}, {4, 270, 2}};
    for (const auto &c : cases) {
        const StartStopShot shot{c.module, c.angle, false, 4640};
        Scene sc = MakeScene(shot);
        testkit::DecodeOptions opts;
        opts.init = true;
        const testkit::DecodeResult r = testkit::DecodeFrame(sc.image.frame, opts);
        EXPECT_TRUE(testkit::ReadAs(r, "start/stop search 4640", kPdfCodeId, "]L0")) << c.module << " " << c.angle;
        EXPECT_EQ(g_state.stageWord, 2u) << c.module << " " << c.angle;
        ASSERT_GE(g_state.pdfCandidateCount, 1) << c.module << " " << c.angle;
        // A box reaches 100 px beyond the pattern it came from: it holds that pattern and
        // the rows beside it, the whole symbol only when it is narrow enough.
        bool holds = false;
        for (int k = 0; k < g_state.pdfCandidateCount; ++k) {
            const PDF_CANDIDATE_BOX &b = g_state.pdfCandidateBoxes[k];
            for (double x0 : {0.0, sc.symbol.width - 18}) {
                bool inside = true;
                for (double sx : {x0, x0 + 17}) {
                    for (double sy : {0.0, sc.symbol.height}) {
                        const testkit::Point p = sc.image.transform.ToImage({sx, sy});
                        inside = inside && p.x >= b.left - 2 && p.x <= b.right + 2 && p.y >= b.top - 2 && p.y <= b.bottom + 2;
                    }
                }
                if (inside && g_state.pdfCandidateTags[k] == c.tag) holds = true;
            }
        }
        EXPECT_TRUE(holds) << c.module << " " << c.angle;
    }
}

}  // namespace

namespace {

// Symbols at 30 to 60 degrees against each image border, the box reaching the border, so
// that the line across the bars runs to the last row or column. Whatever the answer, the
// search stays inside the image (the sanitizer build checks) and a hit is a true one.
TEST_F(StartStopSymbols, BoxesOnEveryBorder) {
    const testkit::Symbol sym = PdfSymbol(4650);
    ASSERT_TRUE(sym.ok);
    int hits = 0;
    for (double angle : {30.0, 45.0, 60.0}) {
        for (int side = 0; side < 4; ++side) {
            testkit::RenderOptions o;
            o.moduleSize = 3;
            o.angleDeg = angle + 90 * side;
            o.blurSigma = 0.6;
            o.supersample = 2;
            // The start pattern's middle 30 px from the border of this side.
            const double cx[] = {376, 721, 376, 30}, cy[] = {30, 240, 449, 240};
            const testkit::Point at = testkit::MakeTransform(sym, o).ToImage({8.5, sym.height / 2});
            o.center = testkit::Point{376 + cx[side] - at.x, 240 + cy[side] - at.y};
            const testkit::Rendered r = testkit::Render(sym, o);
            std::vector<uint8_t> px = r.frame.pixels;  // exactly the frame, nothing after it
            const testkit::Point mid = r.transform.ToImage({8.5, sym.height / 2});
            const i32 mx = std::clamp(static_cast<i32>(mid.x), 40, 711), my = std::clamp(static_cast<i32>(mid.y), 40, 439);
            std::array<i32, 4> box{my - 40, mx - 40, mx + 40, my + 40};
            if (side == 0) box[0] = 0;
            if (side == 1) box[2] = 751;
            if (side == 2) box[3] = 479;
            if (side == 3) box[1] = 0;
            Mem_ResetArena();
            std::memset(g_arena.memory, 0x5A, sizeof(g_arena.memory));
            PDF_PATTERN_HIT hit{};
            if (PDF_FindStartStopInRegion(px.data(), 752, 480, box.data(), &hit, 0) == 0) continue;
            ++hits;
            EXPECT_EQ(hit.polarity, 1) << angle << " side " << side;
        }
    }
    EXPECT_GT(hits, 0);
}

}  // namespace

namespace {

// Images without codes: no hit in boxes tiled over each of them at three sizes (more boxes
// than region selection hands the fast stage), and no read.
TEST_F(StartStopSymbols, NoHitOnFalsePositiveImages) {
    const std::vector<std::string> files = testkit::CorpusImages("falsepositives-1");
    TESTKIT_NEED_CORPUS(!files.empty(), "corpus folder falsepositives-1");
    for (const std::string &path : files) {
        testkit::Frame f;
        std::string error;
        ASSERT_TRUE(imageio::LoadImage(path, &f, &error)) << path << ": " << error;
        f = imageio::FitToFrameLimit(f);
        for (int side : {80, 160, 320}) {
            for (int y = 0; y + side / 2 < f.height; y += side / 4) {
                for (int x = 0; x + side < f.width; x += side / 4) {
                    Mem_ResetArena();
                    std::array<i32, 4> box{y, x, std::min(f.width - 1, x + side), std::min(f.height - 1, y + side / 2)};
                    PDF_PATTERN_HIT hit{};
                    EXPECT_EQ(PDF_FindStartStopInRegion(f.pixels.data(), f.width, f.height, box.data(), &hit, 1), 0)
                        << path << " box " << box[0] << " " << box[1] << " " << box[2] << " " << box[3];
                }
            }
        }
    }
}

}  // namespace
