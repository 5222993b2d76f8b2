#include "runner/still.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "imageio/scale.h"

namespace runner {

int ApplySettings(const DecoderApi &api, const Settings &settings) {
    int refused = 0;
    if (settings.allGroups) {
        EnableAllSymbologies(api);
    } else {
        for (uint32_t group : settings.groups) refused += api.set(group, VEXO_ON) == 1 ? 0 : 1;
    }
    for (const Setting &s : settings.sets) refused += api.set(s.id, s.value) == 1 ? 0 : 1;
    return refused;
}

const char *PassName(Pass pass) {
    switch (pass) {
        case Pass::kAsGiven: return "as given";
        case Pass::kInverted: return "inverted";
        case Pass::kMirrored: return "mirrored";
    }
    return "?";
}

StillReader::StillReader(const DecoderApi &api, ResetFn reset, Settings settings, StillOptions options)
    : api_(api), reset_(std::move(reset)), settings_(std::move(settings)), options_(options) {
    if (options_.burst < 1) options_.burst = 1;
}

bool StillReader::Prepare() {
    if (prepared_ && options_.sequence) return true;
    if (reset_ ? !reset_(&api_) : api_.init() != 1) return false;
    ApplySettings(api_, settings_);
    prepared_ = true;
    return true;
}

imageio::Frame HalfPixelShifted(const imageio::Frame &frame, int across, int down) {
    imageio::Frame out(frame.width, frame.height);
    const int dx = across != 0 ? 1 : 0, dy = down != 0 ? 1 : 0;
    const int weights = (1 + dx) * (1 + dy);
    for (int y = 0; y < frame.height; ++y) {
        const int y1 = std::min(y + dy, frame.height - 1);
        for (int x = 0; x < frame.width; ++x) {
            const int x1 = std::min(x + dx, frame.width - 1);
            int sum = frame.At(x, y) + (dx != 0 ? frame.At(x1, y) : 0);
            if (dy != 0) sum += frame.At(x, y1) + (dx != 0 ? frame.At(x1, y1) : 0);
            out.At(x, y) = static_cast<uint8_t>((sum + weights / 2) / weights);
        }
    }
    return out;
}

namespace {

// The burst's frames: the view, then moved by half a pixel across, down and both.
constexpr int kBurstShifts[kBurstFrames][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};

}  // namespace

bool StillReader::Burst(const imageio::Frame &frame, StillRead *out) {
    for (int i = 0; i < options_.burst; ++i) {
        const int *shift = kBurstShifts[i % kBurstFrames];
        DecodeResult r = i % kBurstFrames == 0 ? RunFrame(api_, frame, false)
                                               : RunFrame(api_, HalfPixelShifted(frame, shift[0], shift[1]), false);
        ++out->decodes;
        out->decodeMs += r.decodeMs;
        if (r.decoded) {
            out->result = std::move(r);
            return true;
        }
    }
    return false;
}

bool StillReader::ReadPass(const imageio::Frame &image, Pass pass, StillRead *out) {
    // The view that reads, or the read's very first view, is the one reported.
    auto tryView = [&](const imageio::Frame &frame, bool framed, const imageio::FramePlan &plan) {
        const bool firstView = out->decodes == 0;
        const bool read = Burst(frame, out);
        if (read || firstView) {
            out->pass = read ? pass : Pass::kAsGiven;
            out->framed = framed;
            out->plan = plan;
            out->scaledDown = plan.scaledDown;
        }
        return read;
    };
    if (options_.frame) {
        const uint8_t light = imageio::LightLevel(image);
        imageio::FramePlan plan;
        // The image also as scan frames it, on the terminal camera's whole frame: the
        // decoder's locators sample on grids fixed to the frame, so the frame around a symbol
        // can decide a read, and what the terminal reads, the tool reads too. An image the
        // terminal's frame holds is read that way first in the first pass, so that the two
        // tools give the same answer; otherwise after the views of its own.
        const bool reduced = imageio::PlanFrame(image.width, image.height, imageio::kTerminalFrameLimit).scaledDown;
        const bool terminal = options_.limit.maxPixels > imageio::kTerminalFrameLimit.maxPixels;
        const bool terminalFirst = terminal && pass == Pass::kAsGiven && !reduced;
        auto terminalViews = [&] {
            for (const imageio::Frame &view : imageio::TerminalViews(image, light)) {
                plan = imageio::PlanFrame(image.width, image.height, imageio::kTerminalFrameLimit);
                if (tryView(view, true, plan)) return true;
            }
            return false;
        };
        if (terminalFirst && terminalViews()) return true;
        const imageio::Frame framed = imageio::FrameStill(image, options_.limit, light, &plan);
        if (tryView(framed, true, plan)) return true;
        if (plan.scaleUp > 1) {
            const imageio::Frame own = imageio::FrameStill(image, options_.limit, light, &plan, 1);
            if (tryView(own, true, plan)) return true;
        }
        if (terminal && !terminalFirst && terminalViews()) return true;
        if (pass != Pass::kAsGiven) return false;
    }
    bool scaled = false;
    const imageio::Frame fitted = imageio::FitToFrameLimit(image, &scaled);
    imageio::FramePlan plan;
    plan.scaledDown = scaled;
    plan.imageWidth = plan.frameWidth = fitted.width;
    plan.imageHeight = plan.frameHeight = fitted.height;
    return tryView(fitted, false, plan);
}

StillRead StillReader::Read(const imageio::Frame &image) {
    const auto start = std::chrono::steady_clock::now();
    StillRead r = ReadTimed(image);
    r.readMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return r;
}

StillRead StillReader::ReadTimed(const imageio::Frame &image) {
    StillRead r;
    if (!Prepare()) {
        r.ready = false;
        return r;
    }
    auto passes = [&] {
        if (ReadPass(image, Pass::kAsGiven, &r)) return true;
        if (!options_.otherPasses) return false;
        return ReadPass(imageio::Inverted(image), Pass::kInverted, &r) ||
               ReadPass(imageio::Mirrored(image), Pass::kMirrored, &r);
    };
    if (passes()) return r;
    if (!settings_.retry.empty()) {
        // The retry reads with every pass: a symbol that reads only mirrored (or inverted)
        // without its add-on settings was lost when the retry read the image as given alone.
        for (const Setting &s : settings_.retry) api_.set(s.id, s.value);
        passes();
        for (const Setting &s : settings_.sets) api_.set(s.id, s.value);
    }
    return r;
}

namespace {

constexpr int kPartDepth = 3;      // parts of parts of parts
constexpr int kSmallestPart = 48;  // pixels on the shorter side

imageio::Frame Crop(const imageio::Frame &image, int x0, int y0, int w, int h) {
    imageio::Frame out(w, h);
    for (int y = 0; y < h; ++y) {
        std::copy_n(&image.pixels[static_cast<size_t>(y0 + y) * static_cast<size_t>(image.width) + static_cast<size_t>(x0)],
                    static_cast<size_t>(w), &out.pixels[static_cast<size_t>(y) * static_cast<size_t>(w)]);
    }
    return out;
}

bool SameSymbol(const DecodeResult &a, const DecodeResult &b) { return a.codeId == b.codeId && a.text == b.text; }

}  // namespace

void StillReader::ReadParts(const imageio::Frame &image, int depth, std::vector<StillRead> *found) {
    const int w = image.width * 2 / 3, h = image.height * 2 / 3;
    if (depth >= kPartDepth || std::min(w, h) < kSmallestPart) return;
    // Every part from the state at load, like an image of its own; true when it read.
    auto readPart = [&](int x0, int y0, int pw, int ph, imageio::Frame *part) {
        *part = Crop(image, x0, y0, pw, ph);
        const bool sequence = options_.sequence;
        options_.sequence = false;
        StillRead r = Read(*part);
        options_.sequence = sequence;
        if (!r.result.decoded) return false;
        const bool known = std::any_of(found->begin(), found->end(), [&](const StillRead &f) { return SameSymbol(f.result, r.result); });
        if (!known) found->push_back(r);
        return true;
    };
    const int xs[] = {0, image.width - w}, ys[] = {0, image.height - h};
    imageio::Frame part;
    for (int y0 : ys) {
        for (int x0 : xs) {
            if (readPart(x0, y0, w, h, &part)) ReadParts(part, depth + 1, found);
        }
    }
    // Two thirds of one side and the whole other: two symbols side by side that fill the
    // image's height (or width) are each whole in one of these and in no corner.
    for (int x0 : xs) readPart(x0, 0, w, image.height, &part);
    for (int y0 : ys) readPart(0, y0, image.width, h, &part);
}

std::vector<StillRead> StillReader::ReadAll(const imageio::Frame &image) {
    std::vector<StillRead> found;
    StillRead first = Read(image);
    if (!first.ready || !first.result.decoded) {
        found.push_back(std::move(first));
        return found;
    }
    found.push_back(std::move(first));
    ReadParts(image, 0, &found);
    return found;
}

}  // namespace runner
