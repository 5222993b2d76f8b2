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

bool SameSymbol(const DecodeResult &a, const DecodeResult &b) { return a.codeId == b.codeId && a.text == b.text; }

// A box of the searched view, in its pixels, edges included (as the decoder's box).
struct SearchBox {
    int x0, y0, x1, y1;
    int Width() const { return x1 - x0 + 1; }
    int Height() const { return y1 - y0 + 1; }
};

// out: the w x h pixels of frame from (x0, y0), all inside it.
void CutInto(const imageio::Frame &frame, int x0, int y0, int w, int h, imageio::Frame *out) {
    out->width = w;
    out->height = h;
    out->pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) {
        std::copy_n(&frame.pixels[static_cast<size_t>(y0 + y) * static_cast<size_t>(frame.width) + static_cast<size_t>(x0)],
                    static_cast<size_t>(w), &out->pixels[static_cast<size_t>(y) * static_cast<size_t>(w)]);
    }
}

// Shrinks [*lo, *hi], which holds [b0, b1] (no longer than most), to most round the middle
// of [b0, b1].
void FitCut(int b0, int b1, int most, int *lo, int *hi) {
    if (*hi - *lo + 1 <= most) return;
    const int from = std::max(*lo, (b0 + b1) / 2 - most / 2);
    const int to = std::min(*hi, from + most - 1);
    *lo = std::max(*lo, to - most + 1);
    *hi = to;
}

// The box's halves across its longer side.
void Halve(const SearchBox &b, SearchBox *first, SearchBox *second) {
    *first = *second = SearchBox{b.x0, b.y0, b.x1, b.y1};
    if (b.Width() >= b.Height()) {
        first->x1 = b.x0 + b.Width() / 2 - 1;
        second->x0 = first->x1 + 1;
    } else {
        first->y1 = b.y0 + b.Height() / 2 - 1;
        second->y0 = first->y1 + 1;
    }
}

}  // namespace

void StillReader::SearchBoxes(const imageio::Frame &image, MultiRead *out) {
    // The view: the image as the first pass frames it, else as given; its placement maps a
    // box back to the image.
    imageio::FramePlan plan;
    imageio::Frame view;
    if (options_.frame) {
        view = imageio::FrameStill(image, options_.limit, imageio::LightLevel(image), &plan);
    } else {
        bool scaled = false;
        view = imageio::FitToFrameLimit(image, &scaled);
        plan.imageWidth = view.width;
        plan.imageHeight = view.height;
    }
    if (view.Empty() || plan.imageWidth < 1 || plan.imageHeight < 1) return;
    auto toImage = [&](const SearchBox &b) {
        const auto x = [&](int v) { return static_cast<int>(int64_t{std::clamp(v - plan.margin, 0, plan.imageWidth)} * image.width / plan.imageWidth); };
        const auto y = [&](int v) { return static_cast<int>(int64_t{std::clamp(v - plan.margin, 0, plan.imageHeight)} * image.height / plan.imageHeight); };
        const int left = x(b.x0), top = y(b.y0);
        return ImageRegion{left, top, std::max(1, x(b.x1 + 1) - left), std::max(1, y(b.y1 + 1) - top)};
    };
    auto keepSmaller = [&](size_t i, const SearchBox &b) {
        const ImageRegion r = toImage(b);
        ImageRegion &had = out->symbols[i].region;
        if (int64_t{r.width} * r.height < int64_t{had.width} * had.height) had = r;
    };
    // Each Decode on the next of the burst's frames: a symbol sighted again and again is
    // sighted on different samplings, never on copies of one frame.
    imageio::Frame shifted[kBurstFrames - 1];
    int probes = 0;
    // Each box is read on the view cut to the box and twice its longer side round it, the box
    // given in the cut's pixels: a Decode that finds nothing costs about the frame's area.
    // Twice: a symbol centred in a box that two halvings have made a quarter of its size is
    // still whole in the cut (once lost the large QR Code of multi_scenes.h's bigsmall.png).
    imageio::Frame cut;
    auto probe = [&](const SearchBox &b) {
        const int k = probes++ % kBurstFrames;
        if (k != 0 && shifted[k - 1].Empty()) ShiftInto(view, kBurstShifts[k][0], kBurstShifts[k][1], &shifted[k - 1]);
        const imageio::Frame &frame = k == 0 ? view : shifted[k - 1];
        const int m = kMultiCutSides * std::max(b.Width(), b.Height());
        int cx0 = std::max(0, b.x0 - m), cy0 = std::max(0, b.y0 - m);
        int cx1 = std::min(frame.width - 1, b.x1 + m), cy1 = std::min(frame.height - 1, b.y1 + m);
        FitCut(b.x0, b.x1, kMultiCutMaxWidth, &cx0, &cx1);
        FitCut(b.y0, b.y1, kMultiCutMaxHeight, &cy0, &cy1);
        ROI_RECORD box{b.y0 - cy0, b.x0 - cx0, b.x1 - cx0, b.y1 - cy0, 1};
        api_.set(VEXO_ID_ROI_RECORD, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&box)));
        DecodeResult r;
        if (cx0 == 0 && cy0 == 0 && cx1 == frame.width - 1 && cy1 == frame.height - 1) {
            r = RunFrame(api_, frame, false);
        } else {
            CutInto(frame, cx0, cy0, cx1 - cx0 + 1, cy1 - cy0 + 1, &cut);
            r = RunFrame(api_, cut, false);
        }
        ++out->decodes;
        out->decodeMs += r.decodeMs;
        return r;
    };
    api_.set(VEXO_ID_EXTRA_GEOMETRY, 1);
    std::vector<SearchBox> boxes{{plan.margin, plan.margin, plan.margin + plan.imageWidth - 1, plan.margin + plan.imageHeight - 1}};
    while (!boxes.empty()) {
        const SearchBox b = boxes.back();
        boxes.pop_back();
        SearchBox first, second;
        Halve(b, &first, &second);
        if (b.Width() > kMultiCutMaxWidth || b.Height() > kMultiCutMaxHeight) {
            // Read in halves: no cut that holds it is searched whole.
            boxes.push_back(second);
            boxes.push_back(first);
            continue;
        }
        DecodeResult r = probe(b);
        if (!r.decoded) continue;  // no centre of a symbol that reads in it
        const auto had = std::find_if(out->symbols.begin(), out->symbols.end(), [&](const StillRead &s) { return SameSymbol(s.result, r); });
        if (had != out->symbols.end()) {
            keepSmaller(static_cast<size_t>(had - out->symbols.begin()), b);
        } else {
            StillRead found;
            found.decodes = 1;
            found.decodeMs = r.decodeMs;
            found.framed = options_.frame;
            found.plan = plan;
            found.scaledDown = plan.scaledDown;
            found.region = toImage(b);
            found.result = std::move(r);
            out->symbols.push_back(std::move(found));
        }
        if (b.Width() <= kMultiLeafSide && b.Height() <= kMultiLeafSide) continue;
        // It may hold more centres than the one read: each half is read on its own. (A half
        // that gives nothing does not say that the other holds this centre: a linear symbol
        // also reads through a band of its bars that the box's centre test does not see.)
        boxes.push_back(second);
        boxes.push_back(first);
    }
    api_.set(VEXO_ID_EXTRA_GEOMETRY, 0);
    // The box stays set in the decoder (and keeps its reduced-copy pass off): the next read
    // starts from the state at load.
    prepared_ = false;
}

MultiRead StillReader::ReadAll(const imageio::Frame &image) {
    const auto start = std::chrono::steady_clock::now();
    MultiRead out;
    StillRead first = Read(image);
    out.decodes = first.decodes;
    out.decodeMs = first.decodeMs;
    const bool read = first.ready && first.result.decoded;
    first.region = ImageRegion{0, 0, image.width, image.height};
    out.symbols.push_back(std::move(first));
    if (read) SearchBoxes(image, &out);
    out.readMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return out;
}

}  // namespace runner
