#include "imageio/framing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "imageio/scale.h"

namespace imageio {

namespace {

int MarginFor(int width, int height) {
    return std::max(kMinMargin, (std::min(width, height) * kMarginPercent + 50) / 100);
}

bool Fits(int width, int height, int margin, const FrameLimit &limit) {
    const int64_t w = int64_t{width} + 2 * int64_t{margin}, h = int64_t{height} + 2 * int64_t{margin};
    return w <= limit.maxWidth && h <= limit.maxHeight && w * h <= limit.maxPixels;
}

void SetSize(FramePlan *p, int width, int height) {
    p->imageWidth = width;
    p->imageHeight = height;
    p->margin = MarginFor(width, height);
    p->frameWidth = width + 2 * p->margin;
    p->frameHeight = height + 2 * p->margin;
}

// The size of a width x height image scaled by s, at least 1 x 1.
void ScaledSize(int width, int height, double s, int *w, int *h) {
    *w = std::max(1, static_cast<int>(std::floor(width * s)));
    *h = std::max(1, static_cast<int>(std::floor(height * s)));
}

}  // namespace

FramePlan PlanFrame(int width, int height, const FrameLimit &limit, int maxScaleUp) {
    FramePlan p;
    if (width <= 0 || height <= 0) return p;
    if (int64_t{height} * kFlatRatio < width) {
        p.rowRepeat = (width + kShownRatio * height - 1) / (kShownRatio * height);
        height *= p.rowRepeat;
    } else if (int64_t{width} * kFlatRatio < height) {
        p.columnRepeat = (height + kShownRatio * width - 1) / (kShownRatio * width);
        width *= p.columnRepeat;
    }
    const int shorter = std::min(width, height);
    int factor = shorter >= kSmallSide ? 1 : std::min(maxScaleUp, (kSmallSide + shorter - 1) / shorter);
    while (factor > 1 && !Fits(width * factor, height * factor, MarginFor(width * factor, height * factor), limit)) --factor;
    p.scaleUp = factor;
    if (Fits(width * factor, height * factor, MarginFor(width * factor, height * factor), limit)) {
        SetSize(&p, width * factor, height * factor);
        return p;
    }
    // Too large even unscaled: the largest reduction (to a 1/1024 step) that fits with its
    // margin. A scale of 0 fits any limit of at least the minimum margin's frame.
    double lo = 0, hi = 1;
    for (int i = 0; i < 30; ++i) {
        const double mid = (lo + hi) / 2;
        int w = 0, h = 0;
        ScaledSize(width, height, mid, &w, &h);
        (Fits(w, h, MarginFor(w, h), limit) ? lo : hi) = mid;
    }
    int w = 0, h = 0;
    ScaledSize(width, height, lo, &w, &h);
    p.scaledDown = true;
    SetSize(&p, w, h);
    return p;
}

namespace {

// Nearest-pixel resize: every output pixel copies the source pixel it falls on.
Frame Stretched(const Frame &image, int width, int height) {
    Frame out(width, height);
    for (int y = 0; y < height; ++y) {
        const int sy = static_cast<int>(int64_t{y} * image.height / height);
        for (int x = 0; x < width; ++x) out.At(x, y) = image.At(static_cast<int>(int64_t{x} * image.width / width), sy);
    }
    return out;
}

// The image as the plan shows it, before its margin.
Frame Shown(const Frame &image, const FramePlan &p) {
    if (p.rowRepeat == 1 && p.columnRepeat == 1)
        return p.scaledDown ? ScaleDown(image, p.imageWidth, p.imageHeight) : ScaleUp(image, p.scaleUp);
    if (!p.scaledDown)
        return ScaleUp(Stretched(image, image.width * p.columnRepeat, image.height * p.rowRepeat), p.scaleUp);
    // Reduced along its length first: copies of a line average to the line, and the image
    // repeated whole may be far larger than the frame.
    return Stretched(ScaleDown(image, std::min(image.width, p.imageWidth), std::min(image.height, p.imageHeight)),
                     p.imageWidth, p.imageHeight);
}

}  // namespace

namespace {

// Source position of output pixel i at a whole factor, in 1/(2 factor) steps of the source,
// clamped to the first and last pixel: the pixel below and the weight of the one after it.
struct Tap {
    int first;
    int weight;  // of first + 1, out of 2 factor
};

std::vector<Tap> Taps(int inSize, int factor) {
    std::vector<Tap> taps(static_cast<size_t>(inSize) * static_cast<size_t>(factor));
    const int unit = 2 * factor;
    for (size_t i = 0; i < taps.size(); ++i) {
        // Pixel centres: (i + 1/2) / factor - 1/2 source pixels.
        const int pos = std::clamp(2 * static_cast<int>(i) + 1 - factor, 0, (inSize - 1) * unit);
        taps[i] = {pos / unit, pos % unit};
        if (taps[i].first >= inSize - 1) taps[i] = {inSize - 1, 0};
    }
    return taps;
}

}  // namespace

Frame ScaleUp(const Frame &image, int factor) {
    if (factor <= 1 || image.Empty()) return image;
    // Bilinear: pixels repeated as blocks would give every edge a staircase the decoder's
    // edge fits do not expect of a camera frame.
    const std::vector<Tap> xs = Taps(image.width, factor), ys = Taps(image.height, factor);
    const int unit = 2 * factor, round = unit * unit / 2;
    Frame out(image.width * factor, image.height * factor);
    for (int y = 0; y < out.height; ++y) {
        const Tap ty = ys[static_cast<size_t>(y)];
        const int y1 = std::min(ty.first + 1, image.height - 1);
        for (int x = 0; x < out.width; ++x) {
            const Tap tx = xs[static_cast<size_t>(x)];
            const int x1 = std::min(tx.first + 1, image.width - 1);
            const int top = image.At(tx.first, ty.first) * (unit - tx.weight) + image.At(x1, ty.first) * tx.weight;
            const int bottom = image.At(tx.first, y1) * (unit - tx.weight) + image.At(x1, y1) * tx.weight;
            out.At(x, y) = static_cast<uint8_t>((top * (unit - ty.weight) + bottom * ty.weight + round) / (unit * unit));
        }
    }
    return out;
}

Frame FrameStill(const Frame &image, const FrameLimit &limit, uint8_t light, FramePlan *plan, int maxScaleUp) {
    const FramePlan p = PlanFrame(image.width, image.height, limit, maxScaleUp);
    if (plan != nullptr) *plan = p;
    if (image.Empty() || p.frameWidth <= 0) return Frame();
    const Frame scaled = Shown(image, p);
    Frame out(p.frameWidth, p.frameHeight, light);
    for (int y = 0; y < scaled.height; ++y) {
        std::memcpy(&out.At(p.margin, p.margin + y), &scaled.pixels[static_cast<size_t>(y) * static_cast<size_t>(scaled.width)],
                    static_cast<size_t>(scaled.width));
    }
    return out;
}

Frame OnWholeFrame(const Frame &framed, const FrameLimit &limit, uint8_t light) {
    Frame out(std::max(limit.maxWidth, framed.width), std::max(limit.maxHeight, framed.height), light);
    const int x0 = (out.width - framed.width) / 2, y0 = (out.height - framed.height) / 2;
    for (int y = 0; y < framed.height; ++y) {
        std::memcpy(&out.At(x0, y0 + y), &framed.pixels[static_cast<size_t>(y) * static_cast<size_t>(framed.width)],
                    static_cast<size_t>(framed.width));
    }
    return out;
}

std::vector<Frame> TerminalViews(const Frame &image, uint8_t light) {
    const FrameLimit &l = kTerminalFrameLimit;
    FramePlan plan;
    std::vector<Frame> views;
    views.push_back(OnWholeFrame(FrameStill(image, l, light, &plan), l, light));
    if (plan.scaleUp > 1) views.push_back(OnWholeFrame(FrameStill(image, l, light, nullptr, 1), l, light));
    return views;
}

uint8_t LightLevel(const Frame &image) {
    std::array<uint64_t, 256> histogram{};
    for (uint8_t v : image.pixels) ++histogram[v];
    const uint64_t rank = (image.pixels.size() * 9 + 9) / 10;
    uint64_t seen = 0;
    int level = 255;
    for (int v = 0; v < 256; ++v) {
        seen += histogram[static_cast<size_t>(v)];
        if (seen >= rank && rank > 0) {
            level = v;
            break;
        }
    }
    return static_cast<uint8_t>(std::max(level, 128));
}

Frame Inverted(const Frame &image) {
    Frame out = image;
    for (uint8_t &v : out.pixels) v = static_cast<uint8_t>(255 - v);
    return out;
}

Frame Mirrored(const Frame &image) {
    Frame out = image;
    for (int y = 0; y < out.height; ++y) {
        uint8_t *row = &out.pixels[static_cast<size_t>(y) * static_cast<size_t>(out.width)];
        std::reverse(row, row + out.width);
    }
    return out;
}

}  // namespace imageio
