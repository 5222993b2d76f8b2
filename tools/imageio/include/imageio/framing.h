// A still image laid out as a camera would see it. A photo or a scan of a symbol is often
// cropped to the symbol's edges or is tiny (one or two pixels per module), where a camera
// frame has the symbol somewhere inside a larger picture at a few pixels per module. So a
// small image is scaled up by a whole factor, a large one down to the frame limit, and a
// light margin is laid around it, giving a symbol that reaches the image's edges its quiet
// zone. decode-image and the blackbox runner frame for the decoder's limit, scan for the
// terminal camera's frame.
#pragma once

#include <cstdint>
#include <vector>

#include "imageio/frame.h"

namespace imageio {

// The largest frame a still image is framed into: both sides and the pixel count bounded.
struct FrameLimit {
    int maxWidth;
    int maxHeight;
    int64_t maxPixels;
};
// The decoder reads frames of up to 1280 per side and 1,228,800 pixels (1280 x 960 or
// 960 x 1280).
inline constexpr FrameLimit kDecoderFrameLimit{1280, 1280, 1228800};
// The PL7230 terminal's camera frame.
inline constexpr FrameLimit kTerminalFrameLimit{752, 480, 752 * 480};

// An image whose shorter side is below this is scaled up by the smallest whole factor that
// reaches it, at most kMaxScaleUp times.
inline constexpr int kSmallSide = 300;
inline constexpr int kMaxScaleUp = 4;
// A flat image, its shorter side under a kFlatRatio-th of its longer one, is a slice across
// a label's bars a few pixels high, where a camera sees bars of a usable height (the
// decoder's region finder and scan lines are sized for frames of hundreds of rows): its rows
// (columns) are repeated until the shorter side is at least a kShownRatio-th of the longer.
// A DataBar Expanded row, the flattest whole symbol, is over a sixteenth as high as long.
inline constexpr int kFlatRatio = 20;
inline constexpr int kShownRatio = 5;
// The margin: this percentage of the scaled image's shorter side, at least kMinMargin pixels.
inline constexpr int kMarginPercent = 10;
inline constexpr int kMinMargin = 16;

struct FramePlan {
    int rowRepeat = 1;      // each row shown this many times before scaling (a flat image)
    int columnRepeat = 1;   // each column, likewise
    int scaleUp = 1;        // whole factor (1: not scaled up)
    bool scaledDown = false;
    int imageWidth = 0;     // the image's size once scaled
    int imageHeight = 0;
    int margin = 0;         // pixels on each side
    int frameWidth = 0;     // imageWidth + 2 margin
    int frameHeight = 0;
};

// The layout of a width x height image (both at least 1) in a frame within limit: a flat
// image's lines repeated first, then the scale-up factor, which drops while the framed image
// would not fit; an image that does not fit unscaled is scaled down until it fits with its
// margin.
FramePlan PlanFrame(int width, int height, const FrameLimit &limit, int maxScaleUp = kMaxScaleUp);

// The image with its lines repeated and scaled as the plan says (whole factors bilinear,
// reductions by area averaging) and centred in a frame of the plan's size filled with light. An empty image gives an empty
// frame.
Frame FrameStill(const Frame &image, const FrameLimit &limit, uint8_t light, FramePlan *plan = nullptr,
                 int maxScaleUp = kMaxScaleUp);

// A framed image centred on a whole frame of the limit's size, filled with light (a camera
// frame has its fixed size).
Frame OnWholeFrame(const Frame &framed, const FrameLimit &limit, uint8_t light);

// The views of an image that the terminal camera serves, as scan frames them, each a whole
// frame of the terminal's size: the image framed (scaled up when small, or down to the
// frame), and when it was scaled up the image at its own size with its margin.
std::vector<Frame> TerminalViews(const Frame &image, uint8_t light);

// The grey level of the margin: the image's light level, the value 90 % of its pixels are
// at or below (paper rather than the odd specular highlight), never darker than mid-grey.
uint8_t LightLevel(const Frame &image);

// Each pixel p made 255 - p.
Frame Inverted(const Frame &image);
// Left and right exchanged.
Frame Mirrored(const Frame &image);
// Enlarged factor times in each direction, bilinear between pixel centres (factor 1: unchanged).
Frame ScaleUp(const Frame &image, int factor);

}  // namespace imageio
