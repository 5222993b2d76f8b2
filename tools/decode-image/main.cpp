// decode-image: decodes image files (or the built-in samples) with the decoder library,
// loaded and driven as the scanner runtime drives it, and prints one line per image (per
// symbol with --multi). Each image is read as a scanner reads a still scene
// (runner/still.h).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "imageio/framing.h"
#include "imageio/image_io.h"
#include "report.h"
#include "runner/library.h"
#include "runner/still.h"
#include "runner/symbologies.h"
#include "samples.h"
#include "stack_version.h"

namespace {

constexpr int kExitAllRead = 0;
constexpr int kExitSomeUnread = 1;
constexpr int kExitBadInput = 2;

struct Options {
    std::string library = VEXO3_DEFAULT_PATH;
    bool json = false;
    bool time = false;
    bool fast = false;
    bool sequence = false;
    bool multi = false;
    bool deviceDefaults = false;
    bool version = false;
    std::vector<uint32_t> groups;  // --formats; empty: every symbology
    std::vector<runner::Setting> sets;
    std::vector<std::string> images;
};

void PrintUsage(FILE *to) {
    std::fprintf(to,
                 "usage: decode-image [OPTION...] [IMAGE...]\n"
                 "Decodes each IMAGE (PNG, JPEG, WebP, GIF, TIFF, PGM or PPM; '-' is standard input;\n"
                 "colour is turned grey) with the decoder library and prints one line per image:\n"
                 "  IMAGE: CODE TYPE (0xCODEID) AIM TEXT    or    IMAGE: no code\n"
                 "TEXT is the symbol's text as UTF-8 (an ECI's character set, else UTF-8, GB 2312 or\n"
                 "Shift JIS in QR Code, GB 18030 in Han Xin Code, where the bytes fit, else ISO\n"
                 "8859-1); a backslash is written \\\\ and a control character \\xNN. With no IMAGE,\n"
                 "decodes the built-in sample images.\n"
                 "Each image is read as a scanner reads a still scene: from the decoder's state at\n"
                 "load, scaled up when small (to 300 pixels, at most 4 times) or down to the\n"
                 "decoder's frame limit, with a light margin, as a short burst of frames; when\n"
                 "nothing reads, light on dark (inverted) and mirrored.\n"
                 "By default every symbology is on and the decoder is set for the output other\n"
                 "readers give: Code 39 and Codabar without start and stop characters, Code 39 full\n"
                 "ASCII, GS1 DataBar with its \"01\", ISBN and ISSN as their EAN-13, EAN/UPC add-ons\n"
                 "read when present (an image nothing reads is read once more without them), Code 32\n"
                 "as the Code 39 text its bars hold (--set 0x11408=0x10001 converts it).\n"
                 "  --formats LIST     only these symbologies (comma-separated names, any case:\n"
                 "                     %s)\n"
                 "  --set ID=VALUE     set a decoder property (decimal or 0x hex; repeatable; after\n"
                 "                     the defaults)\n"
                 "  --device-defaults  keep the decoder's own defaults (every symbology still on)\n"
                 "  --multi            every symbol found in the image, one line each\n"
                 "  --fast             no inverted and mirrored passes\n"
                 "  --sequence         keep the decoder's state from image to image (frames of one scene)\n"
                 "  --json             one JSON object per line: \"file\", \"decoded\", \"symbology\",\n"
                 "                     \"codeId\", \"javaType\", \"aim\", \"text\", \"bytes\" (hex)\n"
                 "  --time             add the time the Decode calls of each image took, their\n"
                 "                     number and the time of the whole read\n"
                 "  --lib PATH         decoder library to load (default %s)\n"
                 "  --version          print the version and the decoder's banner\n"
                 "  --help             print this text\n"
                 "On a terminal, a progress line while many images are read and a summary line\n"
                 "go to standard error.\n"
                 "Exit status: 0 every image read, 1 some image not read, 2 bad arguments, an\n"
                 "unreadable image or a library that does not load.\n",
                 runner::FormatNames().c_str(), VEXO3_DEFAULT_PATH);
}

int BadArgument(const char *what, const std::string &arg) {
    std::fprintf(stderr, "decode-image: %s '%s' (see --help)\n", what, arg.c_str());
    return kExitBadInput;
}

bool AddFormats(const std::string &list, Options *o) { return runner::AddGroupsNamed(list, &o->groups); }

// Options that take a value: "--name VALUE" or "--name=VALUE". Answers the value, or nullopt.
std::optional<std::string> ValueOf(const std::string &name, int argc, char **argv, int *i) {
    const std::string a = argv[*i];
    if (a == name && *i + 1 < argc) return std::string(argv[++*i]);
    if (a.rfind(name + "=", 0) == 0 && a.size() > name.size() + 1) return a.substr(name.size() + 1);
    return std::nullopt;
}

// 0 to go on, -1 after --help or --version, else the exit status.
int ParseArgs(int argc, char **argv, Options *o) {
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (optionsEnd || a.empty() || a[0] != '-' || a == "-") {
            o->images.push_back(a);
        } else if (a == "--") {
            optionsEnd = true;
        } else if (a == "--help" || a == "-h") {
            PrintUsage(stdout);
            return -1;
        } else if (a == "--version") {
            o->version = true;
        } else if (a == "--json") {
            o->json = true;
        } else if (a == "--time") {
            o->time = true;
        } else if (a == "--fast") {
            o->fast = true;
        } else if (a == "--sequence") {
            o->sequence = true;
        } else if (a == "--multi") {
            o->multi = true;
        } else if (a == "--device-defaults") {
            o->deviceDefaults = true;
        } else if (a == "--lib" || a.rfind("--lib=", 0) == 0) {
            const std::optional<std::string> v = ValueOf("--lib", argc, argv, &i);
            if (!v) return BadArgument("missing path after", a);
            o->library = *v;
        } else if (a == "--formats" || a.rfind("--formats=", 0) == 0) {
            const std::optional<std::string> v = ValueOf("--formats", argc, argv, &i);
            if (!v) return BadArgument("missing list after", a);
            if (!AddFormats(*v, o)) return BadArgument("unknown symbology in", *v);
        } else if (a == "--set" || a.rfind("--set=", 0) == 0) {
            const std::optional<std::string> v = ValueOf("--set", argc, argv, &i);
            runner::Setting s{};
            if (!v || !runner::ParseSetting(*v, &s)) return BadArgument("expected ID=VALUE after --set, not", v.value_or(a));
            o->sets.push_back(s);
        } else {
            return BadArgument("unknown option", a);
        }
    }
    return 0;
}

runner::Settings DecoderSettings(const Options &o) {
    runner::Settings s;
    if (!o.groups.empty()) {
        s.allGroups = false;
        s.groups = o.groups;
        // Data Matrix rectangles as with every symbology on.
        for (uint32_t g : o.groups) {
            if (g == VEXO_GROUP_DATAMATRIX) s.sets.push_back({VEXO_ID_DATAMATRIX_SQUARE_ONLY, VEXO_OFF});
        }
    }
    if (!o.deviceDefaults) {
        s.sets.insert(s.sets.end(), runner::ToolDefaults().begin(), runner::ToolDefaults().end());
        s.retry = runner::ToolRetry(o.sets);
    }
    s.sets.insert(s.sets.end(), o.sets.begin(), o.sets.end());
    return s;
}

int PrintVersion(const runner::DecoderApi &api) {
    char banner[128] = {};
    TEXT_DESC desc{sizeof(TEXT_DESC), sizeof banner, 0, 0, banner};
    std::string text;
    if (api.get(VEXO_ID_BANNER, &desc) == 1) text.assign(banner, std::min<size_t>(desc.length, sizeof banner));
    while (!text.empty() && (text.front() == '\r' || text.front() == '\n')) text.erase(0, 1);
    std::printf("decode-image %s\ndecoder: %s\n", STACK_VERSION, text.c_str());
    return kExitAllRead;
}

class Runner {
public:
    Runner(runner::StillReader *reader, const Options &o) : reader_(reader), o_(o), terminal_(isatty(2) == 1) {}

    // Decodes one image and prints its lines; answers whether it was read.
    bool Decode(const std::string &name, const imageio::Frame &input) {
        const std::vector<runner::StillRead> reads =
            o_.multi ? reader_->ReadAll(input) : std::vector<runner::StillRead>{reader_->Read(input)};
        const runner::StillRead &first = reads.front();
        if (const imageio::FramePlan plan = imageio::PlanFrame(input.width, input.height, imageio::kDecoderFrameLimit); plan.scaledDown) {
            ClearProgress();
            std::fprintf(stderr, "decode-image: %s: %dx%d scaled down to %dx%d to fit the decoder's frame limit\n",
                         name.c_str(), input.width, input.height, plan.imageWidth, plan.imageHeight);
        }
        for (const runner::StillRead &r : reads) {
            const std::optional<decode_image::ReadTime> ms =
                o_.time ? std::optional<decode_image::ReadTime>({r.decodeMs, r.decodes, r.readMs}) : std::nullopt;
            const std::string line = o_.json ? decode_image::FormatJson(name, r.result, ms) : decode_image::FormatLine(name, r.result, ms);
            ClearProgress();
            std::printf("%s\n", line.c_str());
        }
        std::fflush(stdout);
        return first.result.decoded;
    }

    // "[3/50] NAME" over itself on a terminal, while more than one image is read.
    void Progress(size_t done, size_t total, const std::string &name) {
        if (!terminal_ || total < 2) return;
        std::fprintf(stderr, "\r\033[K[%zu/%zu] %s", done + 1, total, name.c_str());
        std::fflush(stderr);
        shown_ = true;
    }
    void ClearProgress() {
        if (!shown_) return;
        std::fprintf(stderr, "\r\033[K");
        shown_ = false;
    }
    void Summary(size_t read, size_t total) {
        ClearProgress();
        if (terminal_ && total > 1) std::fprintf(stderr, "decode-image: read %zu of %zu images\n", read, total);
    }

private:
    runner::StillReader *reader_;
    const Options &o_;
    bool terminal_;
    bool shown_ = false;
};

}  // namespace

int main(int argc, char **argv) {
    Options o;
    if (const int rc = ParseArgs(argc, argv, &o); rc != 0) return rc < 0 ? kExitAllRead : rc;

    runner::DecoderLibrary library;
    std::string error;
    if (!library.Load(o.library, &error)) {
        std::fprintf(stderr, "decode-image: %s\n", error.c_str());
        return kExitBadInput;
    }
    if (o.version) return PrintVersion(library.api());
    std::string reloadError;
    runner::StillOptions still;
    still.otherPasses = !o.fast;
    still.sequence = o.sequence;
    runner::StillReader reader(library.api(), runner::ReloadingReset(&library, &reloadError), DecoderSettings(o), still);
    Runner runner(&reader, o);

    const size_t total = o.images.empty() ? decode_image::kSampleCount : o.images.size();
    size_t read = 0, done = 0;
    bool badInput = false;
    if (o.images.empty()) {
        for (size_t i = 0; i < decode_image::kSampleCount; ++i) {
            const decode_image::Sample &s = decode_image::kSamples[i];
            runner.Progress(done++, total, s.name);
            read += runner.Decode(s.name, decode_image::ExpandSample(s)) ? 1 : 0;
        }
    }
    for (const std::string &path : o.images) {
        runner.Progress(done++, total, path);
        imageio::Frame frame;
        if (!imageio::LoadImage(path, &frame, &error)) {
            runner.ClearProgress();
            std::fprintf(stderr, "decode-image: %s: %s\n", path.c_str(), error.c_str());
            badInput = true;
            continue;
        }
        read += runner.Decode(path, frame) ? 1 : 0;
        if (!reloadError.empty()) {
            std::fprintf(stderr, "decode-image: %s\n", reloadError.c_str());
            return kExitBadInput;
        }
    }
    runner.Summary(read, total);
    std::fflush(stdout);
    if (badInput) return kExitBadInput;
    return read == total ? kExitAllRead : kExitSomeUnread;
}
