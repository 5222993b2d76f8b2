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

namespace {

// out: frame moved by half a pixel, into out's own storage (a burst reuses its buffers).
void ShiftInto(const imageio::Frame &frame, int across, int down, imageio::Frame *out) {
    out->width = frame.width;
    out->height = frame.height;
    out->pixels.resize(frame.pixels.size());
    const int dx = across != 0 ? 1 : 0, dy = down != 0 ? 1 : 0;
    const int weights = (1 + dx) * (1 + dy);
    const size_t w = static_cast<size_t>(frame.width);
    for (int y = 0; y < frame.height; ++y) {
        const uint8_t *row = &frame.pixels[static_cast<size_t>(y) * w];
        const uint8_t *next = &frame.pixels[static_cast<size_t>(std::min(y + dy, frame.height - 1)) * w];
        uint8_t *to = &out->pixels[static_cast<size_t>(y) * w];
        for (size_t x = 0; x < w; ++x) {
            const size_t x1 = std::min(x + static_cast<size_t>(dx), w - 1);
            int sum = row[x] + (dx != 0 ? row[x1] : 0);
            if (dy != 0) sum += next[x] + (dx != 0 ? next[x1] : 0);
            to[x] = static_cast<uint8_t>((sum + weights / 2) / weights);
        }
    }
}

// The burst's frames: the view, then moved by half a pixel across, down and both.
constexpr int kBurstShifts[kBurstFrames][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};

}  // namespace

imageio::Frame HalfPixelShifted(const imageio::Frame &frame, int across, int down) {
    imageio::Frame out;
    ShiftInto(frame, across, down, &out);
    return out;
}

bool StillReader::Burst(const imageio::Frame &frame, StillRead *out) {
    for (int i = 0; i < options_.burst; ++i) {
        const int *shift = kBurstShifts[i % kBurstFrames];
        if (i % kBurstFrames != 0) ShiftInto(frame, shift[0], shift[1], &shifted_);
        DecodeResult r = RunFrame(api_, i % kBurstFrames == 0 ? frame : shifted_, false);
        ++out->decodes;
        out->decodeMs += r.decodeMs;
        if (r.decoded) {
            out->result = std::move(r);
            return true;
        }
    }
    return false;
}

// The views of one pass of an image, made when first tried and kept for the retry.
struct StillReader::PassViews {
    enum Kind { kTerminal, kTerminalOwn, kFramed, kOwn, kGiven };
    struct View {
        Kind kind;
        bool made = false;
        imageio::Frame frame;
        imageio::FramePlan plan;
    };
    std::vector<View> views;
    uint8_t light = 255;
};

void StillReader::PlanViews(const imageio::Frame &image, Pass pass, PassViews *out) const {
    using V = PassViews;
    out->views.clear();
    auto add = [&](V::Kind kind) { out->views.push_back({kind, false, {}, {}}); };
    if (options_.frame) {
        out->light = imageio::LightLevel(image);
        // The image also as scan frames it, on the terminal camera's whole frame: the
        // decoder's locators sample on grids fixed to the frame, so the frame around a symbol
        // can decide a read, and what the terminal reads, the tool reads too. An image the
        // terminal's frame holds is read that way first in the first pass, so that the two
        // tools give the same answer; otherwise after the views of its own.
        const imageio::FramePlan onTerminal = imageio::PlanFrame(image.width, image.height, imageio::kTerminalFrameLimit);
        const bool terminal = options_.limit.maxPixels > imageio::kTerminalFrameLimit.maxPixels;
        const bool terminalFirst = terminal && pass == Pass::kAsGiven && !onTerminal.scaledDown;
        auto terminalViews = [&] {
            add(V::kTerminal);
            if (onTerminal.scaleUp > 1) add(V::kTerminalOwn);
        };
        if (terminalFirst) terminalViews();
        add(V::kFramed);
        if (imageio::PlanFrame(image.width, image.height, options_.limit).scaleUp > 1) add(V::kOwn);
        if (terminal && !terminalFirst) terminalViews();
        if (pass != Pass::kAsGiven) return;
    }
    add(V::kGiven);
}

const imageio::Frame &StillReader::MakeView(const imageio::Frame &image, PassViews *views, size_t i) const {
    using V = PassViews;
    V::View &v = views->views[i];
    if (v.made) return v.frame;
    const imageio::FrameLimit &terminal = imageio::kTerminalFrameLimit;
    switch (v.kind) {
        case V::kTerminal:
        case V::kTerminalOwn:
            v.frame = imageio::OnWholeFrame(imageio::FrameStill(image, terminal, views->light, nullptr, v.kind == V::kTerminal ? imageio::kMaxScaleUp : 1),
                                            terminal, views->light);
            v.plan = imageio::PlanFrame(image.width, image.height, terminal);
            break;
        case V::kFramed: v.frame = imageio::FrameStill(image, options_.limit, views->light, &v.plan); break;
        case V::kOwn: v.frame = imageio::FrameStill(image, options_.limit, views->light, &v.plan, 1); break;
        case V::kGiven: {
            bool scaled = false;
            v.frame = imageio::FitToFrameLimit(image, &scaled);
            v.plan.scaledDown = scaled;
            v.plan.imageWidth = v.plan.frameWidth = v.frame.width;
            v.plan.imageHeight = v.plan.frameHeight = v.frame.height;
            break;
        }
    }
    v.made = true;
    return v.frame;
}

bool StillReader::ReadPass(const imageio::Frame &image, Pass pass, bool retry, PassViews *views, StillRead *out) {
    if (views->views.empty()) PlanViews(image, pass, views);
    for (size_t i = 0; i < views->views.size(); ++i) {
        // The retry reads the first view and the image as given, the inverted pass its first
        // view: no corpus image nor seed-11 frame read on another there.
        if (retry && i != 0 && views->views[i].kind != PassViews::kGiven) continue;
        if (pass == Pass::kInverted && i != 0) break;
        // The view that reads, or the read's very first view, is the one reported.
        const bool firstView = out->decodes == 0;
        const imageio::Frame &frame = MakeView(image, views, i);
        const bool read = Burst(frame, out);
        if (read || firstView) {
            const PassViews::View &v = views->views[i];
            out->pass = read ? pass : Pass::kAsGiven;
            out->framed = v.kind != PassViews::kGiven;
            out->plan = v.plan;
            out->scaledDown = v.plan.scaledDown;
        }
        if (read) return true;
    }
    return false;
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
    // The other passes' images and every pass's views are made once, when first needed.
    PassViews views[3];
    imageio::Frame inverted, mirrored;
    auto passes = [&](bool retry) {
        if (ReadPass(image, Pass::kAsGiven, retry, &views[0], &r)) return true;
        if (!options_.otherPasses) return false;
        if (!retry) {
            if (inverted.Empty()) inverted = imageio::Inverted(image);
            if (ReadPass(inverted, Pass::kInverted, retry, &views[1], &r)) return true;
        }
        if (mirrored.Empty()) mirrored = imageio::Mirrored(image);
        return ReadPass(mirrored, Pass::kMirrored, retry, &views[2], &r);
    };
    if (passes(false)) return r;
    if (!settings_.retry.empty()) {
        // The retry reads mirrored too: a symbol that reads only mirrored without its add-on
        // settings was lost when the retry read the image as given alone. Not inverted: no
        // corpus image nor seed-11 frame read there, and it cost every image without a symbol
        // a sixth of its calls.
        for (const Setting &s : settings_.retry) api_.set(s.id, s.value);
        passes(true);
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
