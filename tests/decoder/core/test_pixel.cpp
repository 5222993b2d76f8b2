// Pixel sampling in whole and 1/16 pixels for the three frame variants.
#include <cstdint>
#include <random>
#include <vector>

#include "core/pixel.h"
#include "decoder_test.h"

namespace {

using vexo::g_frame;
using vexo_test::DecoderTest;

// Building a Frame installs its buffer and size in the global frame. The samplers read this buffer
// directly, as later writes to pixels are expected to show, so the object has to outlive the
// sampling done on it.
struct Frame {
    // The width is widened before the multiplication, so the product is formed in size_t. A width
    // of 0 gives an empty buffer.
    Frame(int w, int h, uint32_t seed) : width(w), height(h), pixels(static_cast<size_t>(w) * h) {
        std::mt19937 rng(seed);
        for (uint8_t &p : pixels) p = static_cast<uint8_t>(rng());
        vexo::Pix_SetImagePointer(pixels.data());
        vexo::Pix_SetImageSize(w, h);
    }
    int At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    int width, height;
    std::vector<uint8_t> pixels;
};

// Plain reference: inside when the pixel and its right and lower neighbours exist.
bool RefInside(const Frame &f, int x16, int y16) {
    // The sign tests are needed because the shift rounds down: -1 >> 4 is -1, and -1 + 1 would
    // pass the width test. For width 640, 10223 >> 4 is 638 and its neighbour 639 exists; 10224 >>
    // 4 is 639 and has none.
    return x16 >= 0 && y16 >= 0 && (x16 >> 4) + 1 < f.width && (y16 >> 4) + 1 < f.height;
}
// The four weights add up to 16 * 16 = 256, so the shift by 8 brings the sum back to 0-255,
// rounding down. Call it only for points RefInside accepts, since At does no range check.
int RefBilinear(const Frame &f, int x16, int y16) {
    const int x = x16 >> 4, y = y16 >> 4, fx = x16 & 15, fy = y16 & 15;
    return (f.At(x, y) * (16 - fx) * (16 - fy) + f.At(x + 1, y) * fx * (16 - fy) + f.At(x, y + 1) * (16 - fx) * fy +
            f.At(x + 1, y + 1) * fx * fy) >>
           8;
}
// The 1/16 fraction plays no part: each point within a pixel gives the same mean of the 2x2 block,
// rounded down.
int RefMean4(const Frame &f, int x16, int y16) {
    const int x = x16 >> 4, y = y16 >> 4;
    return (f.At(x, y) + f.At(x + 1, y) + f.At(x, y + 1) + f.At(x + 1, y + 1)) >> 2;
}

// The inside flag is written by hand, so this table does not lean on RefInside.
struct BoundCase {
    int width, height;
    int32_t x16, y16;
    bool inside;
};

TEST_F(DecoderTest, EachFrameVariantHasItsBounds) {
    // The first x outside is (width - 1) * 16: 10224 for 640, 10240 for 641, 12016 for 752. A
    // frame one pixel wide or high has no right or lower neighbour, so no point of it is inside.
    const BoundCase cases[] = {
        {640, 480, 10223, 0, true},    {640, 480, 10224, 0, false},  {640, 480, -1, 0, false},
        {640, 480, 0, 7663, true},     {640, 480, 0, 7664, false},   {640, 480, 0, -16, false},
        {752, 480, 12015, 7663, true}, {752, 480, 12016, 0, false},  {752, 480, 0, 7664, false},
        {641, 480, 10239, 7663, true}, {641, 480, 10240, 0, false},  {641, 480, -1, 0, false},
        {641, 480, 0, 7664, false},    {1, 1, 0, 0, false},          {2, 2, 15, 15, true},
        {2, 2, 16, 0, false},          {0, 5, 0, 0, false},          {100, 1, 0, 0, false},
        {752, 481, 12015, 0, true},    {752, 481, 12016, 0, false},  {1280, 960, 20463, 15343, true},
        {640, 480, INT32_MIN, 0, false}, {640, 480, 0, INT32_MAX, false},
    };
    for (const BoundCase &c : cases) {
        Frame f(c.width, c.height, 1);
        // Lies outside 0-255, so it cannot be mistaken for a sample. The many-point samplers store
        // bytes and get 0x5A as their default instead.
        const int expectDefault = -12345;
        const int32_t b = g_frame.sampleBilinear(c.x16, c.y16, expectDefault);
        const int32_t m = g_frame.sampleMean4(c.x16, c.y16, expectDefault);
        uint8_t many[2] = {0, 0};
        g_frame.sampleBilinearMany(&c.x16, &c.y16, 1, 0x5A, many);
        g_frame.sampleMean4Many(&c.x16, &c.y16, 1, 0x5A, many + 1);
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.x16 << "," << c.y16);
        if (c.inside) {
            EXPECT_EQ(b, RefBilinear(f, c.x16, c.y16));
            EXPECT_EQ(m, RefMean4(f, c.x16, c.y16));
            EXPECT_EQ(many[0], RefBilinear(f, c.x16, c.y16));
            EXPECT_EQ(many[1], RefMean4(f, c.x16, c.y16));
        } else {
            EXPECT_EQ(b, expectDefault);
            EXPECT_EQ(m, expectDefault);
            EXPECT_EQ(many[0], 0x5A);
            EXPECT_EQ(many[1], 0x5A);
        }
    }
}

TEST_F(DecoderTest, SamplingAgreesWithAPlainBilinearReference) {
    const uint32_t seed = 20261210;
    for (auto [w, h] : {std::pair{640, 480}, std::pair{752, 480}, std::pair{97, 61}}) {
        Frame f(w, h, seed);
        std::mt19937 rng(seed);
        // Points reach 40 sixteenths, two and a half pixels, past each border, so both the inside
        // and the outside answer occur.
        std::uniform_int_distribution<int32_t> dx(-40, w * 16 + 40), dy(-40, h * 16 + 40);
        std::vector<int32_t> xs(5000), ys(5000);
        for (size_t i = 0; i < xs.size(); ++i) {
            xs[i] = dx(rng);
            ys[i] = dy(rng);
        }
        std::vector<uint8_t> bil(xs.size()), mean(xs.size());
        g_frame.sampleBilinearMany(xs.data(), ys.data(), static_cast<int32_t>(xs.size()), 7, bil.data());
        g_frame.sampleMean4Many(xs.data(), ys.data(), static_cast<int32_t>(xs.size()), 7, mean.data());
        for (size_t i = 0; i < xs.size(); ++i) {
            const bool in = RefInside(f, xs[i], ys[i]);
            ASSERT_EQ(g_frame.sampleBilinear(xs[i], ys[i], -1), in ? RefBilinear(f, xs[i], ys[i]) : -1)
                << w << "x" << h << " seed " << seed << " at " << xs[i] << "," << ys[i];
            ASSERT_EQ(bil[i], in ? RefBilinear(f, xs[i], ys[i]) : 7);
            ASSERT_EQ(mean[i], in ? RefMean4(f, xs[i], ys[i]) : 7);
        }
    }
}

// The many-point sampler takes its points in runs of eight: every run's points, the border
// ones, the 32-bit extremes and values past 16 bits whose low 16 bits lie inside the frame
// among them, and the points left after the last run agree with
// the one-point sampler, on frames of only 0 and 255 (the blend's widest sums) as on noise,
// for the fixed and the general frame sizes; a default above 255 is stored as its low byte.
TEST_F(DecoderTest, ManyPointsInRunsOfEightAgreeWithOnePoint) {
    std::mt19937 rng(1215);
    for (auto [w, h] : {std::pair{640, 480}, std::pair{752, 480}, std::pair{2, 2}, std::pair{3, 200}, std::pair{97, 61},
                        std::pair{1, 9}, std::pair{9, 1}}) {
        for (int fill = 0; fill < 2; ++fill) {
            Frame f(w, h, 5);
            if (fill == 1)
                for (uint8_t &p : f.pixels) p = (rng() & 1) != 0 ? 255 : 0;
            vexo::Pix_SetImagePointer(f.pixels.data());
            // The first coordinates outside the frame, so edge - 1 is the last one inside. For a
            // width or height of 1 the edge is 0 and nothing is inside.
            const int32_t edgeX = (w - 1) * 16, edgeY = (h - 1) * 16;
            std::vector<int32_t> xs, ys;
            // 65536 + 17 and -65536 + 17 both have 17 as their low 16 bits. A sampler that cut
            // coordinates to 16 bits would take them for pixel 1 with fraction 1 and return a
            // sample instead of the default.
            for (int32_t x : {INT32_MIN, -65536 + 17, -32769, -32768, -16, -1, 0, 1, edgeX - 1, edgeX, edgeX + 1, 32767,
                              32768, 65536 + 17, (1 << 20) + 5, INT32_MAX}) {
                for (int32_t y : {INT32_MIN, -65536 + 7, -32768, -1, 0, 7, edgeY - 1, edgeY, 32767, 65536 + 7, INT32_MAX}) {
                    xs.push_back(x);
                    ys.push_back(y);
                }
            }
            std::uniform_int_distribution<int32_t> dx(-20, w * 16 + 20), dy(-20, h * 16 + 20);
            for (int k = 0; k < 301; ++k) {
                xs.push_back(dx(rng));
                ys.push_back(dy(rng));
            }
            // The full list is 16 * 11 border points plus 301 random ones, 477 in all: 59 runs of
            // eight and five left over. Count 8 is one exact run, 13 a run and a rest, and 7 a
            // rest alone.
            for (int count : {static_cast<int>(xs.size()), 8, 13, 7}) {
                for (uint32_t dflt : {7u, 0x1FEu}) {
                    // One byte more than the count, preset to 0xEE, shows a write past the end.
                    std::vector<uint8_t> many(static_cast<size_t>(count) + 1, 0xEE);
                    g_frame.sampleBilinearMany(xs.data(), ys.data(), count, dflt, many.data());
                    for (int i = 0; i < count; ++i) {
                        const int32_t one = g_frame.sampleBilinear(xs[i], ys[i], -1);
                        // A negative one-point answer means outside, where the stored byte is the
                        // default cut to 8 bits: 0x1FE becomes 0xFE.
                        ASSERT_EQ(many[static_cast<size_t>(i)], one < 0 ? static_cast<uint8_t>(dflt) : one)
                            << w << "x" << h << " fill " << fill << " count " << count << " at " << xs[i] << ","
                            << ys[i];
                    }
                    EXPECT_EQ(many[static_cast<size_t>(count)], 0xEE) << "written past the count";
                }
            }
        }
    }
}

TEST_F(DecoderTest, BilinearWeightsSumTo256) {
    Frame f(16, 16, 3);
    EXPECT_EQ(g_frame.sampleBilinear(5 * 16, 7 * 16, 0), f.At(5, 7)) << "whole pixel";
    const int sum = f.At(5, 7) + f.At(6, 7) + f.At(5, 8) + f.At(6, 8);
    // Halfway in both directions each of the four weights is 8 * 8 = 64.
    EXPECT_EQ(g_frame.sampleBilinear(5 * 16 + 8, 7 * 16 + 8, 0), sum * 64 >> 8);
    std::fill(f.pixels.begin(), f.pixels.end(), 255);
    // 255 * 256 >> 8 is exactly 255, while weights adding up to only 255 would give 254, so each
    // of the 256 fractions proves its full sum.
    for (int fx = 0; fx < 16; ++fx)
        for (int fy = 0; fy < 16; ++fy) EXPECT_EQ(g_frame.sampleBilinear(16 + fx, 16 + fy, 0), 255);
}

TEST_F(DecoderTest, ManyWithNoPointsWritesNothing) {
    Frame f(640, 480, 4);
    uint8_t out[2] = {9, 9};
    const int32_t x = 0, y = 0;
    g_frame.sampleBilinearMany(&x, &y, 0, 1, out);
    // A negative count is treated like 0: nothing is written.
    g_frame.sampleMean4Many(&x, &y, -3, 1, out);
    EXPECT_EQ(out[0], 9);
}

// The image record keeps -5 as given, while the frame used for sampling holds width 0, so even
// point 0,0 is outside and yields the default.
TEST_F(DecoderTest, NegativeSizeIsStoredAsZeroInTheFrameOnly) {
    vexo::Pix_SetImageSize(-5, 480);
    EXPECT_EQ(g_frame.width, 0u);
    EXPECT_EQ(vexo::g_image.width, -5);
    EXPECT_EQ(vexo::Pix_GetImageWidth(), -5);
    EXPECT_EQ(g_frame.sampleBilinear(0, 0, 77), 77);
}


// The debug polyline reaches only an installed drawing callback: the profile's segments in
// colour 255, then the base line in 0xFF0000.
struct DrawnLine {
    int x1, y1, x2, y2;
    uint32_t colour;
    bool operator==(const DrawnLine &) const = default;
};
// The callback has no context argument, so the lines collect in this global, which has to be
// cleared before each call under test.
std::vector<DrawnLine> g_drawn;
void RecordLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour) {
    g_drawn.push_back({x1, y1, x2, y2, colour});
}

TEST_F(DecoderTest, PolylineDrawsThroughTheCallbackOnly) {
    const int32_t offsets[] = {5, -3, 12};
    g_drawn.clear();
    vexo::Dec_DrawPolyline(10, 100, offsets, 3, 4);
    EXPECT_TRUE(g_drawn.empty());  // no callback: nothing

    vexo::g_decDrawLine = RecordLine;
    struct Case {
        const char *what;
        int x0, y;
        const int32_t *offsets;
        int count, step;
        std::vector<DrawnLine> lines;
    };
    const int32_t big[] = {0, 0};
    // Each point lies at y minus its offset: 100 - 5 = 95, 100 - (-3) = 103, 100 - 12 = 88, with x
    // advancing by step. The base line instead runs from x0 to x0 + count, 10 to 13, whatever the
    // step. In the last case 1 + INT32_MAX is held at INT32_MAX.
    const Case cases[] = {
        {"three points", 10, 100, offsets, 3, 4,
         {{10, 95, 14, 103, 255}, {14, 103, 18, 88, 255}, {10, 100, 13, 100, 0xFF0000}}},
        {"one point: the base line only", 10, 100, offsets, 1, 4, {{10, 100, 11, 100, 0xFF0000}}},
        {"no offsets: the base line only", 0, 0, nullptr, 3, 4, {{0, 0, 3, 0, 0xFF0000}}},
        {"steps past the i32 range saturate", 1, 0, big, 2, INT32_MAX,
         {{1, 0, INT32_MAX, 0, 255}, {1, 0, 3, 0, 0xFF0000}}},
    };
    for (const Case &c : cases) {
        g_drawn.clear();
        vexo::Dec_DrawPolyline(c.x0, c.y, c.offsets, c.count, c.step);
        EXPECT_EQ(g_drawn, c.lines) << c.what;
    }
    // Removes the callback again, since the global would otherwise still point at RecordLine after
    // this test.
    vexo::g_decDrawLine = nullptr;
}

}  // namespace

#include <type_traits>

#include "toolkit/perspective.h"

// The frame's batch samplers serve as row callbacks of the grid walk.
static_assert(std::is_same_v<vexo::GRID_ROW_FN, vexo::SampleManyFn>);
