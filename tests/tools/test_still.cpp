// Still images as the tools read them: the camera-like framing of the image library and the
// still reader's reset, settings, bursts and passes, over a stand-in decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "imageio/framing.h"
#include "runner/library.h"
#include "runner/still.h"

namespace {

using imageio::Frame;
using imageio::FramePlan;

TEST(Framing, PlansScaleUpMarginAndReduction) {
    struct Case {
        int w, h;
        imageio::FrameLimit limit;
        int scaleUp;
        bool down;
        int imageW, imageH, margin;
    };
    const imageio::FrameLimit D = imageio::kDecoderFrameLimit, T = imageio::kTerminalFrameLimit;
    const Case kCases[] = {
        // The smallest whole factor reaching 300 on the shorter side, at most 4.
        {100, 100, D, 3, false, 300, 300, 30},
        {150, 150, D, 2, false, 300, 300, 30},
        {149, 400, D, 2, false, 298, 800, 30},    // 3 times would be 1200 + 90 high
        {299, 299, D, 2, false, 598, 598, 60},
        {300, 300, D, 1, false, 300, 300, 30},
        {21, 21, D, 4, false, 84, 84, 16},        // at most 4 times; the margin at least 16
        {1, 1, D, 4, false, 4, 4, 16},
        // Fits unscaled with its margin.
        {1000, 700, D, 1, false, 1000, 700, 70},
        // The terminal's frame.
        {200, 100, T, 3, false, 600, 300, 30},
        {200, 140, T, 2, false, 400, 280, 28},    // 3 times would be 420 + 84 high
    };
    for (const Case &c : kCases) {
        const FramePlan p = imageio::PlanFrame(c.w, c.h, c.limit);
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(p.scaleUp, c.scaleUp);
        EXPECT_EQ(p.scaledDown, c.down);
        EXPECT_EQ(p.imageWidth, c.imageW);
        EXPECT_EQ(p.imageHeight, c.imageH);
        EXPECT_EQ(p.margin, c.margin);
        EXPECT_EQ(p.frameWidth, c.imageW + 2 * c.margin);
        EXPECT_EQ(p.frameHeight, c.imageH + 2 * c.margin);
    }
}

TEST(Framing, EveryPlanFitsItsLimitAndReductionsKeepTheProportions) {
    const imageio::FrameLimit limits[] = {imageio::kDecoderFrameLimit, imageio::kTerminalFrameLimit};
    const int sizes[][2] = {{1600, 1200}, {1470, 347}, {16384, 16384}, {32768, 3}, {3, 32768}, {1280, 960},
                            {752, 480}, {5000, 40}, {2, 9000}, {1281, 1}};
    for (const imageio::FrameLimit &l : limits) {
        for (const auto &s : sizes) {
            const FramePlan p = imageio::PlanFrame(s[0], s[1], l);
            SCOPED_TRACE(std::to_string(s[0]) + "x" + std::to_string(s[1]) + " in " + std::to_string(l.maxWidth));
            EXPECT_LE(p.frameWidth, l.maxWidth);
            EXPECT_LE(p.frameHeight, l.maxHeight);
            EXPECT_LE(int64_t{p.frameWidth} * p.frameHeight, l.maxPixels);
            EXPECT_GE(p.imageWidth, 1);
            EXPECT_GE(p.imageHeight, 1);
            EXPECT_GE(p.margin, imageio::kMinMargin);
            if (p.scaledDown && p.imageWidth > 20 && p.imageHeight > 20) {
                // The proportions of the image with a flat image's lines repeated.
                const double a = static_cast<double>(s[0]) * p.columnRepeat / (static_cast<double>(s[1]) * p.rowRepeat);
                const double b = static_cast<double>(p.imageWidth) / p.imageHeight;
                EXPECT_NEAR(b / a, 1.0, 0.05);
            }
        }
    }
    // The largest reduction that fits: one more pixel would not.
    const FramePlan p = imageio::PlanFrame(1600, 1200, imageio::kDecoderFrameLimit);
    EXPECT_TRUE(p.scaledDown);
    EXPECT_GT(p.imageWidth, 1050);
}

TEST(Framing, FramesTheImageCentredOnItsLightLevel) {
    Frame image(40, 20, 200);
    image.At(0, 0) = 0;     // a dark module in the corner: the symbol reaching the image's edge
    image.At(39, 19) = 10;
    FramePlan plan;
    const Frame f = imageio::FrameStill(image, imageio::kDecoderFrameLimit, 230, &plan, 1);
    ASSERT_EQ(plan.scaleUp, 1);
    ASSERT_EQ(plan.margin, 16);
    ASSERT_EQ(f.width, 72);
    ASSERT_EQ(f.height, 52);
    EXPECT_EQ(f.At(0, 0), 230);
    EXPECT_EQ(f.At(15, 16), 230);
    EXPECT_EQ(f.At(16, 16), 0);
    EXPECT_EQ(f.At(17, 16), 200);
    EXPECT_EQ(f.At(55, 35), 10);
    EXPECT_EQ(f.At(56, 35), 230);
    EXPECT_EQ(f.At(55, 36), 230);
    EXPECT_TRUE(imageio::FrameStill(Frame(), imageio::kDecoderFrameLimit, 255).Empty());
}

// A flat image (shorter side under a twentieth of the longer) has its lines repeated to a
// fifth of its length before it is scaled up; a DataBar Expanded row's proportions are not flat.
TEST(Framing, FlatImagesHaveTheirLinesRepeated) {
    struct Case {
        int w, h;
        int rowRepeat, columnRepeat, scaleUp, imageW, imageH, margin;
    };
    const Case kCases[] = {
        {69, 1, 14, 1, 4, 276, 56, 16},       // one scan line
        {256, 4, 13, 1, 4, 1024, 208, 21},
        {8, 518, 1, 13, 2, 208, 1036, 21},    // a strip across turned bars; 3 times would be too high
        {400, 20, 1, 1, 3, 1200, 60, 16},     // a twentieth: as it is
        {1082, 68, 1, 1, 1, 1082, 68, 16},    // a DataBar Expanded row of 22 characters
    };
    for (const Case &c : kCases) {
        const FramePlan p = imageio::PlanFrame(c.w, c.h, imageio::kDecoderFrameLimit);
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(p.rowRepeat, c.rowRepeat);
        EXPECT_EQ(p.columnRepeat, c.columnRepeat);
        EXPECT_EQ(p.scaleUp, c.scaleUp);
        EXPECT_FALSE(p.scaledDown);
        EXPECT_EQ(p.imageWidth, c.imageW);
        EXPECT_EQ(p.imageHeight, c.imageH);
        EXPECT_EQ(p.margin, c.margin);
    }
    // Each row shown rowRepeat times, the bars' edges straight across the copies.
    Frame image(60, 2, 200);
    image.At(10, 0) = 0;
    image.At(20, 1) = 0;
    FramePlan plan;
    const Frame f = imageio::FrameStill(image, imageio::kDecoderFrameLimit, 230, &plan, 1);
    ASSERT_EQ(plan.rowRepeat, 6);
    ASSERT_EQ(f.width, 60 + 32);
    ASSERT_EQ(f.height, 12 + 32);
    for (int y = 0; y < 12; ++y) {
        EXPECT_EQ(f.At(16 + 10, 16 + y), y < 6 ? 0 : 200) << y;
        EXPECT_EQ(f.At(16 + 20, 16 + y), y < 6 ? 200 : 0) << y;
    }
    EXPECT_EQ(f.At(16 + 10, 15), 230);
    EXPECT_EQ(f.At(16 + 10, 28), 230);
    // Reduced to the frame: the rows repeated after the reduction, as many as the plan says.
    const Frame wide = imageio::FrameStill(Frame(5000, 3, 100), imageio::kDecoderFrameLimit, 230, &plan);
    EXPECT_TRUE(plan.scaledDown);
    EXPECT_EQ(wide.width, plan.frameWidth);
    EXPECT_EQ(wide.height, plan.frameHeight);
    EXPECT_GT(plan.imageHeight, 200);
    EXPECT_EQ(wide.At(plan.margin, plan.margin + plan.imageHeight - 1), 100);
}

TEST(Framing, ScaleUpIsBilinearBetweenPixelCentres) {
    Frame image(2, 1);
    image.At(0, 0) = 0;
    image.At(1, 0) = 200;
    const Frame up = imageio::ScaleUp(image, 2);
    ASSERT_EQ(up.width, 4);
    ASSERT_EQ(up.height, 2);
    // Centres at -0.25, 0.25, 0.75, 1.25 source pixels: the ends clamp.
    const uint8_t row[] = {0, 50, 150, 200};
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) EXPECT_EQ(up.At(x, y), row[x]) << x << "," << y;
    }
    // A uniform image stays uniform; a factor of 1 changes nothing.
    const Frame flat = imageio::ScaleUp(Frame(3, 5, 77), 4);
    ASSERT_EQ(flat.width, 12);
    for (uint8_t v : flat.pixels) EXPECT_EQ(v, 77);
    EXPECT_EQ(imageio::ScaleUp(image, 1).pixels, image.pixels);
}

// Every factor's path against bilinear interpolation between pixel centres, worked out in
// floating point: exact where the weights are binary fractions (2, 4), within the rounding of
// sixths and tenths otherwise (3, 5).
TEST(Framing, ScaleUpMatchesBilinearAtEveryFactor) {
    Frame image(7, 5);
    uint32_t state = 12345;
    for (uint8_t &v : image.pixels) {
        state = state * 1103515245u + 12345u;
        v = static_cast<uint8_t>(state >> 24);
    }
    const auto source = [](int i, int factor, int size, int *first, double *weight) {
        const double s = std::clamp((i + 0.5) / factor - 0.5, 0.0, static_cast<double>(size - 1));
        *first = std::min(static_cast<int>(s), size - 1);
        *weight = s - *first;
    };
    for (int factor = 2; factor <= 5; ++factor) {
        const Frame up = imageio::ScaleUp(image, factor);
        ASSERT_EQ(up.width, 7 * factor);
        ASSERT_EQ(up.height, 5 * factor);
        const int slack = (factor & (factor - 1)) == 0 ? 0 : 1;
        for (int y = 0; y < up.height; ++y) {
            for (int x = 0; x < up.width; ++x) {
                int x0 = 0, y0 = 0;
                double wx = 0, wy = 0;
                source(x, factor, image.width, &x0, &wx);
                source(y, factor, image.height, &y0, &wy);
                const int x1 = std::min(x0 + 1, image.width - 1), y1 = std::min(y0 + 1, image.height - 1);
                const double top = image.At(x0, y0) * (1 - wx) + image.At(x1, y0) * wx;
                const double bottom = image.At(x0, y1) * (1 - wx) + image.At(x1, y1) * wx;
                const int want = static_cast<int>(std::floor(top * (1 - wy) + bottom * wy + 0.5));
                EXPECT_LE(std::abs(up.At(x, y) - want), slack) << "factor " << factor << " at " << x << "," << y;
            }
        }
    }
}

TEST(Framing, LightLevelInversionAndMirror) {
    Frame image(10, 10, 20);
    for (int i = 0; i < 85; ++i) image.pixels[static_cast<size_t>(i)] = 180;
    image.pixels[0] = 255;  // a highlight does not set the level
    EXPECT_EQ(imageio::LightLevel(image), 180);
    EXPECT_EQ(imageio::LightLevel(Frame(4, 4, 30)), 128) << "never darker than mid-grey";
    Frame row(3, 1);
    row.pixels = {0, 100, 255};
    EXPECT_EQ(imageio::Inverted(row).pixels, (std::vector<uint8_t>{255, 155, 0}));
    EXPECT_EQ(imageio::Mirrored(row).pixels, (std::vector<uint8_t>{255, 100, 0}));
}

// A stand-in decoder: reads when `reads` says so of the frame installed, and records the calls.
struct FakeDecoder {
    std::vector<std::string> calls;
    std::function<bool(const Frame &, int decodeNumber)> reads = [](const Frame &, int) { return false; };
    int width = 0, height = 0;
    const uint8_t *pixels = nullptr;
    int decodes = 0;
};
FakeDecoder *g_fake = nullptr;

int FakeInit() {
    g_fake->calls.push_back("init");
    return 1;
}
int FakeSet(uint32_t id, uint64_t value) {
    if (id == VEXO_ID_IMAGE_WIDTH) g_fake->width = static_cast<int>(value);
    if (id == VEXO_ID_IMAGE_HEIGHT) g_fake->height = static_cast<int>(value);
    if (id == VEXO_ID_IMAGE_PIXELS) g_fake->pixels = reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(value));
    if (id == 0x11A01) g_fake->calls.push_back("set 0x11A01");
    return 1;
}
int FakeGet(uint32_t id, void *out) {
    if (id == VEXO_ID_RESULT_TEXT) {
        auto *d = static_cast<TEXT_DESC *>(out);
        std::memcpy(d->buffer, "]Q1ok", 5);
        d->length = 5;
        return 1;
    }
    if (id == VEXO_ID_RESULT_CODE_ID) *static_cast<uint32_t *>(out) = 0x102;
    if (id == VEXO_ID_EXTERNAL_SYMBOLOGY) *static_cast<uint32_t *>(out) = 57;
    return 1;
}
int FakeDecode() {
    Frame f(g_fake->width, g_fake->height);
    std::memcpy(f.pixels.data(), g_fake->pixels, f.pixels.size());
    ++g_fake->decodes;
    g_fake->calls.push_back("decode " + std::to_string(f.width) + "x" + std::to_string(f.height));
    return g_fake->reads(f, g_fake->decodes) ? 1 : 0;
}

runner::DecoderApi FakeApi(FakeDecoder *fake) {
    g_fake = fake;
    runner::DecoderApi api;
    api.init = &FakeInit;
    api.set = &FakeSet;
    api.get = &FakeGet;
    api.decode = &FakeDecode;
    return api;
}

runner::Settings DataBarSettings() {
    runner::Settings s;
    s.sets.push_back({0x11A01, VEXO_ON});
    return s;
}

// 120 x 100: framed 3 times (360 x 300, margin 30) to 420 x 360, at its own size 152 x 132.
Frame SmallImage() {
    Frame image(120, 100, 200);
    image.At(0, 0) = 0;  // top left dark: tells the mirrored and inverted views apart
    return image;
}

TEST(StillReader, EveryImageFromAResetDecoderWithItsSettingsAndABurstPerView) {
    FakeDecoder fake;
    int resets = 0;
    runner::StillReader reader(FakeApi(&fake), [&](runner::DecoderApi *api) {
        ++resets;
        fake.calls.push_back("reset");
        return api->init() == 1;
    }, DataBarSettings(), {});
    const runner::StillRead none = reader.Read(SmallImage());
    EXPECT_FALSE(none.result.decoded);
    // As given: as scan frames it on the terminal's whole frame (framed and at its own size:
    // the terminal's frame holds it), framed, at its own size, as given; then inverted,
    // framed; mirrored, framed, at its own size and on the terminal's frame; each a burst.
    const std::vector<std::string> views = {"decode 752x480", "decode 752x480", "decode 420x360", "decode 152x132",
                                            "decode 120x100", "decode 420x360", "decode 420x360", "decode 152x132",
                                            "decode 752x480", "decode 752x480"};
    std::vector<std::string> expected = {"reset", "init", "set 0x11A01"};
    for (const std::string &view : views) {
        for (int i = 0; i < runner::kBurstFrames; ++i) expected.push_back(view);
    }
    EXPECT_EQ(fake.calls, expected);
    EXPECT_EQ(none.decodes, 10 * runner::kBurstFrames);
    EXPECT_TRUE(none.framed);
    EXPECT_EQ(none.plan.scaleUp, 3);
    EXPECT_EQ(none.plan.margin, 30);

    // The next image starts again from the reset.
    fake.calls.clear();
    fake.reads = [](const Frame &, int n) { return n % 2 == 0; };
    fake.decodes = 0;
    const runner::StillRead read = reader.Read(SmallImage());
    EXPECT_EQ(resets, 2);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"reset", "init", "set 0x11A01", "decode 752x480", "decode 752x480"}));
    EXPECT_TRUE(read.result.decoded);
    EXPECT_EQ(read.result.text, "ok");
    EXPECT_EQ(read.result.aim, "]Q1");
    EXPECT_EQ(read.result.javaType, 57u);
    EXPECT_EQ(read.pass, runner::Pass::kAsGiven);
    EXPECT_EQ(read.decodes, 2);
}

// The retry (settings that may cost one symbol what they add to another) reads the first
// view and the image as given, then the mirrored image's first view: in the corpus and the
// seed-11 frames nothing read in the retry on another view or inverted.
TEST(StillReader, TheRetryReadsTheFirstViewsAndTheImageAsGiven) {
    FakeDecoder fake;
    runner::Settings settings = DataBarSettings();
    settings.retry.push_back({0x11A01, VEXO_OFF});
    runner::StillReader reader(FakeApi(&fake), nullptr, settings, {});
    const runner::StillRead none = reader.Read(SmallImage());
    EXPECT_FALSE(none.result.decoded);
    EXPECT_EQ(none.decodes, (10 + 3) * runner::kBurstFrames);
    std::vector<std::string> retry(fake.calls.end() - (3 * runner::kBurstFrames + 2), fake.calls.end());
    std::vector<std::string> expected = {"set 0x11A01"};
    for (const char *view : {"decode 752x480", "decode 120x100", "decode 420x360"}) {
        for (int i = 0; i < runner::kBurstFrames; ++i) expected.push_back(view);
    }
    expected.push_back("set 0x11A01");  // the settings again
    EXPECT_EQ(retry, expected);

    // A read in the retry: the mirrored image's framed view (its dark corner at the top right).
    fake.calls.clear();
    fake.reads = [&](const Frame &f, int) { return fake.calls.size() > 45 && f.width == 420 && f.At(389, 30) == 0; };
    const runner::StillRead read = reader.Read(SmallImage());
    EXPECT_TRUE(read.result.decoded);
    EXPECT_EQ(read.pass, runner::Pass::kMirrored);
    EXPECT_EQ(read.decodes, (10 + 2) * runner::kBurstFrames + 1);
}

// A burst is four different frames of the view: the view, then the view moved by half a pixel
// across, down and both. Four copies of one frame would confirm whatever the decoder misreads
// in that frame (an unclean linear read is accepted on its fourth equal sighting).
TEST(StillReader, ABurstIsTheViewAndItsHalfPixelShifts) {
    Frame f(3, 2);
    f.pixels = {0, 100, 200, 40, 140, 240};
    EXPECT_EQ(runner::HalfPixelShifted(f, 1, 0).pixels, (std::vector<uint8_t>{50, 150, 200, 90, 190, 240}));
    EXPECT_EQ(runner::HalfPixelShifted(f, 0, 1).pixels, (std::vector<uint8_t>{20, 120, 220, 40, 140, 240}));
    EXPECT_EQ(runner::HalfPixelShifted(f, 1, 1).pixels, (std::vector<uint8_t>{70, 170, 220, 90, 190, 240}));

    FakeDecoder fake;
    std::vector<Frame> seen;
    fake.reads = [&](const Frame &frame, int) {
        seen.push_back(frame);
        return false;
    };
    runner::StillOptions bare;
    bare.frame = false;
    bare.otherPasses = false;
    runner::StillReader reader(FakeApi(&fake), nullptr, {}, bare);
    Frame image = SmallImage();
    for (int x = 0; x < image.width; ++x) image.At(x, 50) = static_cast<uint8_t>(2 * x);
    reader.Read(image);
    ASSERT_EQ(seen.size(), static_cast<size_t>(runner::kBurstFrames));
    EXPECT_EQ(seen[0].pixels, image.pixels);
    EXPECT_EQ(seen[1].pixels, runner::HalfPixelShifted(image, 1, 0).pixels);
    EXPECT_EQ(seen[2].pixels, runner::HalfPixelShifted(image, 0, 1).pixels);
    EXPECT_EQ(seen[3].pixels, runner::HalfPixelShifted(image, 1, 1).pixels);
    for (size_t i = 1; i < seen.size(); ++i) {
        for (size_t j = 0; j < i; ++j) EXPECT_NE(seen[i].pixels, seen[j].pixels) << "frames " << j << " and " << i;
    }
}

TEST(StillReader, ThePassThatReadsIsReported) {
    FakeDecoder fake;
    runner::StillReader reader(FakeApi(&fake), nullptr, {}, {});
    struct Case {
        std::function<bool(const Frame &, int)> reads;
        bool decoded;
        runner::Pass pass;
        bool framed;
        int scaleUp;
    };
    const Case kCases[] = {
        // Only the image as given (its top left pixel dark, no margin).
        {[](const Frame &f, int) { return f.At(0, 0) == 0; }, true, runner::Pass::kAsGiven, false, 1},
        // Only at its own size with the margin.
        {[](const Frame &f, int) { return f.width == 152 && f.At(16, 16) == 0; }, true, runner::Pass::kAsGiven, true, 1},
        // Only on the terminal's whole frame, as scan frames it.
        {[](const Frame &f, int) { return f.width == 752 && f.height == 480; }, true, runner::Pass::kAsGiven, true, 3},
        // Only inverted: the corner module light on a dark image.
        {[](const Frame &f, int) { return f.width == 420 && f.At(30, 30) == 255; }, true, runner::Pass::kInverted, true, 3},
        // Only mirrored: the dark module at the top right.
        {[](const Frame &f, int) { return f.width == 420 && f.At(389, 30) == 0; }, true, runner::Pass::kMirrored, true, 3},
    };
    for (const Case &c : kCases) {
        fake.reads = c.reads;
        const runner::StillRead r = reader.Read(SmallImage());
        EXPECT_EQ(r.result.decoded, c.decoded);
        EXPECT_EQ(r.pass, c.pass);
        EXPECT_EQ(r.framed, c.framed);
        EXPECT_EQ(r.plan.scaleUp, c.scaleUp);
    }
}

TEST(StillReader, FastSequenceAndBare) {
    FakeDecoder fake;
    int resets = 0;
    const runner::ResetFn reset = [&](runner::DecoderApi *api) {
        ++resets;
        return api->init() == 1;
    };
    runner::StillOptions fast;
    fast.otherPasses = false;
    fast.sequence = true;
    fast.burst = 2;
    runner::StillReader reader(FakeApi(&fake), reset, {}, fast);
    reader.Read(SmallImage());
    reader.Read(SmallImage());
    EXPECT_EQ(resets, 1) << "--sequence keeps the state across images";
    EXPECT_EQ(fake.decodes, 2 * 5 * 2) << "--fast: five views of the image as given, two frames each";

    runner::StillOptions bare;
    bare.frame = false;
    bare.otherPasses = false;
    fake.decodes = 0;
    fake.calls.clear();
    runner::StillReader bareReader(FakeApi(&fake), reset, {}, bare);
    const runner::StillRead r = bareReader.Read(Frame(1600, 1200, 255));
    EXPECT_EQ(fake.decodes, runner::kBurstFrames);
    EXPECT_EQ(fake.calls.back(), "decode 1280x960") << "the image as given, shrunk to the frame limit";
    EXPECT_TRUE(r.scaledDown);
    EXPECT_FALSE(r.framed);

    // A decoder that cannot be reset reads nothing.
    runner::StillReader broken(FakeApi(&fake), [](runner::DecoderApi *) { return false; }, {}, {});
    EXPECT_FALSE(broken.Read(SmallImage()).ready);
}

// The reset between images gives the decoder the state it had at load, as loading the
// library again does: settings that survive Init (the ROI, the centred-symbol check, the
// pairing of linear symbols) are back at their values at load.
TEST(DecoderLibrary, AReloadGivesTheStateAtLoad) {
    runner::DecoderLibrary library;
    std::string error;
    ASSERT_TRUE(library.Load(VEXO3_PATH, &error)) << error;
    const uint32_t kIds[] = {VEXO_ID_EXTRA_GEOMETRY, VEXO_ID_ROI_PERCENT, VEXO_ID_OPTION_BIT1};
    const uint64_t kValues[] = {1, 50, VEXO_ON};
    auto values = [&] {
        std::vector<uint32_t> v;
        for (uint32_t id : kIds) {
            uint32_t word = 0xDEAD;
            EXPECT_EQ(library.api().get(id, &word), 1);
            v.push_back(word);
        }
        return v;
    };
    ASSERT_EQ(library.api().init(), 1);
    const std::vector<uint32_t> atLoad = values();
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < std::size(kIds); ++i) ASSERT_EQ(library.api().set(kIds[i], kValues[i]), 1);
        ASSERT_EQ(library.api().init(), 1);
        const std::vector<uint32_t> set = values();
        for (size_t i = 0; i < set.size(); ++i) EXPECT_NE(set[i], atLoad[i]) << "survives Init: id " << kIds[i];
        ASSERT_TRUE(library.Reload(&error)) << error;
        ASSERT_EQ(library.api().init(), 1);
        EXPECT_EQ(values(), atLoad) << "round " << round;
    }
}

}  // namespace
