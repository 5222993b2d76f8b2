// Reading a still image as a scanner reads a scene: every image starts from the decoder's
// state at load with the settings applied again, so that no result depends on the images
// read before it; the image is framed as a camera frames it (imageio/framing.h) and handed
// over as a short burst of frames that differ as a camera's frames of a still scene do; and when
// nothing reads, the other polarity (the image's grey levels inverted) and the mirrored
// image are tried.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "imageio/frame.h"
#include "imageio/framing.h"
#include "runner/decoder_api.h"

namespace runner {

// One decoder property: Set(id, value).
struct Setting {
    uint32_t id;
    uint64_t value;
};

// What a read applies after the decoder's Init.
struct Settings {
    bool allGroups = true;             // every symbology on (Data Matrix rectangles too)
    std::vector<uint32_t> groups;      // else only these symbology groups on
    std::vector<Setting> sets;         // then these, in order
    // When no pass reads: these on top, the first pass once more, then sets again (settings
    // that may cost a symbol what they add to another, such as add-ons admitted).
    std::vector<Setting> retry;
};

// Applies settings through api: answers the number of Sets the decoder refused.
int ApplySettings(const DecoderApi &api, const Settings &settings);

// Puts the decoder back to its state at load and calls Init; may rebind *api (a reloaded
// library). False when that failed.
using ResetFn = std::function<bool(DecoderApi *api)>;

// Frames of one view handed over at most, until one reads: as many as the decoder's read
// confirmation may need (an unclean linear read is accepted on its fourth equal sighting).
// They differ as a camera's frames of a still scene do: the view, then the view moved by
// half a pixel across, down and both (HalfPixelShifted). Copies of one frame repeat every
// line of it to the last bit and would confirm whatever that frame misreads.
inline constexpr int kBurstFrames = 4;

// ReadAll reads a box on the view cut to the box and this many times its longer side round it.
inline constexpr int kMultiCutSides = 2;
// ... and at most this large: the decoder searches the middle 960 x 640 of a larger frame,
// and with a box set it skips its pass over a half-size copy, which covers the rest. A
// larger box is read in halves.
inline constexpr int kMultiCutMaxWidth = 960;
inline constexpr int kMultiCutMaxHeight = 640;

// ReadAll halves a box that read down to this many pixels of the framed view a side: two
// symbols side by side, each at least this wide or high, cannot both be centred in a box of
// this size (smaller ones can, and only one of them is read there).
inline constexpr int kMultiLeafSide = 48;

// The frame moved by half a pixel left (across) and/or up (down), each pixel the mean of the
// pixels it now lies between; the last column and row keep their own.
imageio::Frame HalfPixelShifted(const imageio::Frame &frame, int across, int down);

enum class Pass {
    kAsGiven,   // the image (framed or bare)
    kInverted,  // light on dark read as dark on light
    kMirrored,
};
const char *PassName(Pass pass);

struct StillOptions {
    bool frame = true;         // frame as a camera (else only the image as given, shrunk to the frame limit)
    bool otherPasses = true;   // the inverted and mirrored passes when the first reads nothing
    bool sequence = false;     // keep the decoder's state from image to image
    int burst = kBurstFrames;
    imageio::FrameLimit limit = imageio::kDecoderFrameLimit;
};

// A part of an image, in the image's own pixels: [x, x + width) x [y, y + height).
struct ImageRegion {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// A framed read tries, in each pass, the framed image (scaled up as planned, with its margin),
// then when it was scaled up the same at its own size with its margin, when the terminal
// camera's smaller frame would reduce it the image framed as scan frames it, and in the first
// pass last the image as given: the decoder's locators sample on grids fixed to the frame, so a
// symbol at the edge of what they find can read at one position and scale and not at another,
// and a framed read must never read less than the image as given. The inverted pass reads
// its first view only, the retry the first view and the image as given and the mirrored
// image's first view: nothing in the corpus or the seed-11 frames read on their other views,
// which every image without a symbol paid for.
struct StillRead {
    bool ready = true;          // false: the decoder could not be reset
    DecodeResult result;        // the first read (decoded false when none)
    Pass pass = Pass::kAsGiven; // the pass that read
    bool framed = false;        // the view that read (or the first view) was framed
    imageio::FramePlan plan;    // its layout (scaleUp 1 and margin 0 for the image as given)
    bool scaledDown = false;    // the image was reduced to fit the frame limit
    int decodes = 0;            // Decode calls made
    double decodeMs = 0;        // their time together
    double readMs = 0;          // the whole read: the reset, framing, scaling, copies and every call
    ImageRegion region;         // where it was read (ReadAll: the smallest box that read it; Read: unset)
};

// Every symbol of an image (ReadAll).
struct MultiRead {
    std::vector<StillRead> symbols;  // each once, in the order found; one unread read when none
    int decodes = 0;                 // Decode calls of the whole search, the first read's among them
    double decodeMs = 0;             // their time together
    double readMs = 0;               // the whole search
};

class StillReader {
public:
    StillReader(const DecoderApi &api, ResetFn reset, Settings settings, StillOptions options);

    StillRead Read(const imageio::Frame &image);
    // Every symbol read in the image (--multi): the image read as Read reads it; when that
    // reads, the decoder's centre test (VEXO_ID_EXTRA_GEOMETRY with a VEXO_ID_ROI_RECORD box)
    // searches the image's framed view for the centres of the others: a box whose Decode gives
    // nothing holds no centre of a symbol that reads; one that reads is halved across its
    // longer side, each half read in turn, until the halves are kMultiLeafSide or less. One
    // Decode per box, on the view (or its half-pixel shifts in turn, a burst's frames) cut to
    // the box with kMultiCutSides of its longer side round it, at most kMultiCutMaxWidth x
    // kMultiCutMaxHeight (a larger box is halved unread); no inverted or mirrored pass.
    // The same symbol (code id and text) counts once; each with the smallest box that read
    // it, in image pixels (the whole image for the first read when no box reads it). The
    // decoder is reset for the next image, --sequence or not: nothing takes its box back.
    MultiRead ReadAll(const imageio::Frame &image);

    const DecoderApi &api() const { return api_; }
    const StillOptions &options() const { return options_; }

private:
    struct PassViews;
    StillRead ReadTimed(const imageio::Frame &image);
    bool Prepare();
    // Up to options_.burst decodes of the burst of one view; true on a read.
    bool Burst(const imageio::Frame &frame, StillRead *out);
    // The views of one pass, in order, until one reads (the retry's fewer); made when first
    // tried, kept in *views.
    bool ReadPass(const imageio::Frame &image, Pass pass, bool retry, PassViews *views, StillRead *out);
    void PlanViews(const imageio::Frame &image, Pass pass, PassViews *out) const;
    const imageio::Frame &MakeView(const imageio::Frame &image, PassViews *views, size_t i) const;
    void SearchBoxes(const imageio::Frame &image, MultiRead *out);

    DecoderApi api_;
    ResetFn reset_;
    Settings settings_;
    StillOptions options_;
    bool prepared_ = false;
    imageio::Frame shifted_;  // the burst's moved frame
};

}  // namespace runner
