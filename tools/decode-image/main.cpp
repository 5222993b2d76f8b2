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
#include "runner/properties.h"
#include "runner/still.h"
#include "runner/symbologies.h"
#include "runner/text.h"
#include "samples.h"
#include "stack_version.h"

namespace {

constexpr int kExitAllRead = 0;
constexpr int kExitSomeUnread = 1;
// Takes precedence over kExitSomeUnread: main tests for bad input before it compares the counts.
constexpr int kExitBadInput = 2;

// Filled by ParseArgs and only read afterwards; Runner keeps a reference to it, so it has to
// outlive the Runner.
struct Options {
    std::string library = VEXO3_DEFAULT_PATH;
    bool json = false;
    bool raw = false;
    bool time = false;
    bool fast = false;
    bool sequence = false;
    bool multi = false;
    bool deviceDefaults = false;
    bool version = false;
    std::vector<uint32_t> groups;  // --formats; empty: every symbology
    std::string formatNames;       // the names of every --formats, comma-separated
    std::vector<runner::Setting> sets;
    std::vector<std::string> images;
};

void PrintUsage(FILE *to) {
    // The text is itself the printf format: its two %s take the symbology list and the default
    // library path in that order, and a literal percent sign would have to be doubled. The 21
    // passed to FormatHelp is the column where the option descriptions start.
    std::fprintf(to,
                 "usage: decode-image [OPTION...] [IMAGE...]\n"
                 "Decodes each IMAGE (PNG, JPEG, WebP, GIF, TIFF, BMP, PBM, PGM or PPM; '-' is standard\n"
                 "input; colour is turned grey) with the decoder library and prints one line per image:\n"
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
                 "  --formats LIST     only these symbologies (comma-separated); a family's name\n"
                 "                     takes its members:\n"
                 "%s"
                 "  --set NAME=VALUE   set a decoder property (repeatable; after the defaults): NAME\n"
                 "                     as vexo3.h names it (VEXO_ID_QR_ENABLE, or qr_enable: any\n"
                 "                     case, the prefix optional) or its number, VALUE a value\n"
                 "                     code's name (VEXO_ON, on, fnc1_as_gs, ...) or a number\n"
                 "                     (decimal or 0x hex)\n"
                 "  --device-defaults  keep the decoder's own defaults (every symbology still on)\n"
                 "  --multi            every symbol of the image, each once, one line each with the\n"
                 "                     part of the image its centre was found in: \"[region X,Y WxH]\"\n"
                 "                     (JSON: \"regionX\", \"regionY\", \"regionWidth\", \"regionHeight\")\n"
                 "  --fast             no inverted and mirrored passes\n"
                 "  --sequence         keep the decoder's state from image to image (frames of one scene)\n"
                 "  --raw              the texts alone, one per line (as UTF-8, unescaped), nothing\n"
                 "                     for an image without a code\n"
                 "  --json             one JSON object per line: \"file\", \"decoded\", \"symbology\",\n"
                 "                     \"codeId\", \"javaType\", \"aim\", \"text\", \"bytes\" (hex)\n"
                 "  --time             add the time the Decode calls of each image took, their\n"
                 "                     number and the time of the whole read\n"
                 "  --lib PATH         decoder library to load (default %s)\n"
                 "  --version          print the version and the decoder's banner\n"
                 "  --help             print this text\n"
                 "On a terminal, a progress line while many images are read and a summary line\n"
                 "go to standard error.\n"
                 "An image file that ends early is read as far as it goes (PNG, JPEG, BMP, PBM, PGM,\n"
                 "PPM; the rest white) with a warning on standard error; the scaling note of a\n"
                 "large image gives the file's size.\n"
                 "Exit status: 0 every image read, 1 some image not read, 2 bad arguments, an\n"
                 "unreadable or truncated image or a library that does not load.\n",
                 runner::FormatHelp(21).c_str(), VEXO3_DEFAULT_PATH);
}

// Returns the exit status so that a parser can report and leave in one statement.
int BadArgument(const char *what, const std::string &arg) {
    std::fprintf(stderr, "decode-image: %s '%s' (see --help)\n", what, arg.c_str());
    return kExitBadInput;
}

// Repeated --formats add up: "--formats a --formats b" leaves formatNames as "a,b". The names are
// kept beside the groups because Runner derives its UPC-A display choice from them. An unknown
// name returns before formatNames is touched.
bool AddFormats(const std::string &list, Options *o) {
    if (!runner::AddGroupsNamed(list, &o->groups)) return false;
    o->formatNames.append(o->formatNames.empty() ? "" : ",").append(list);
    return true;
}

// 0 with *s set, else the exit status after a line that says what was wrong.
int AddSetting(const std::string &text, runner::Setting *s) {
    switch (runner::ParseNamedSetting(text, s)) {
        case runner::SettingError::kNone: return 0;
        case runner::SettingError::kForm: return BadArgument("expected NAME=VALUE after --set, not", text);
        case runner::SettingError::kProperty: return BadArgument("unknown decoder property in --set", text);
        case runner::SettingError::kNotSettable: return BadArgument("a property the tool sets itself, in --set", text);
        case runner::SettingError::kValue: return BadArgument("unknown value in --set", text);
    }
    // Reached only for a value outside the cases above; with no default label, a compiler can
    // still warn when an enumerator is added and not handled.
    return BadArgument("bad --set", text);
}

// Options that take a value: "--name VALUE" or "--name=VALUE". Answers the value, or nullopt.
std::optional<std::string> ValueOf(const std::string &name, int argc, char **argv, int *i) {
    const std::string a = argv[*i];
    // Steps the caller's index onto the value, so ParseArgs does not take it for an image or an
    // option next. The following argument is taken whatever it looks like: "--lib --json" makes
    // "--json" the path.
    if (a == name && *i + 1 < argc) return std::string(argv[++*i]);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // "--lib=/a" gives "/a"; "--lib=" has nothing after the sign and falls through to nullopt.
    if (a.rfind(name + "=", 0) == 0 && a.size() > name.size() + 1) return a.substr(name.size() + 1);
    return std::nullopt;
}

// 0 to go on, -1 after --help or --version, else the exit status.
int ParseArgs(int argc, char **argv, Options *o) {
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // A lone "-" names standard input, so it counts as an image, and so does everything after
        // "--", which lets a file name begin with a dash.
        if (optionsEnd || a.empty() || a[0] != '-' || a == "-") {
            o->images.push_back(a);
        } else if (a == "--") {
            optionsEnd = true;
        } else if (a == "--help" || a == "-h") {
            PrintUsage(stdout);
            // Ends parsing at once, so later arguments are not checked. --version only sets a
            // flag, because the banner needs the library loaded and a --lib may still follow.
            return -1;
        } else if (a == "--version") {
            o->version = true;
        } else if (a == "--json") {
            o->json = true;
        } else if (a == "--raw") {
            o->raw = true;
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
            // The test above asks for the exact name or the name with "=", so a longer word such
            // as "--library" ends up as an unknown option rather than here.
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
            if (!v) return BadArgument("expected NAME=VALUE after --set, not", a);
            if (const int rc = AddSetting(*v, &s); rc != 0) return rc;
            o->sets.push_back(s);
        } else {
            return BadArgument("unknown option", a);
        }
    }
    // Tested after the loop so that the order in which the two options were given does not matter.
    if (o->raw && o->json) return BadArgument("--raw and --json exclude each other:", "--raw");
    return 0;
}

// Builds the list of settings in a fixed order: the Data Matrix adjustment, the tool's defaults,
// then the user's --set entries. Keep the user's entries last, since the help promises they come
// after the defaults.
runner::Settings DecoderSettings(const Options &o) {
    runner::Settings s;
    if (!o.groups.empty()) {
        // Without --formats this branch is skipped and allGroups keeps its initial value, which
        // leaves every symbology on.
        s.allGroups = false;
        s.groups = o.groups;
        // Data Matrix rectangles as with every symbology on.
        for (uint32_t g : o.groups) {
            if (g == VEXO_GROUP_DATAMATRIX) s.sets.push_back({VEXO_ID_DATAMATRIX_SQUARE_ONLY, VEXO_OFF});
        }
    }
    // --device-defaults drops both the tool's defaults and the retry settings; the choice of
    // symbologies above and the --set entries still hold.
    if (!o.deviceDefaults) {
        // ToolDefaults is called twice for one range, so both calls must refer to the same
        // sequence; a version returning a fresh container by value would break this.
        s.sets.insert(s.sets.end(), runner::ToolDefaults().begin(), runner::ToolDefaults().end());
        s.retry = runner::ToolRetry(o.sets);
    }
    s.sets.insert(s.sets.end(), o.sets.begin(), o.sets.end());
    return s;
}

int PrintVersion(const runner::DecoderApi &api) {
    char banner[128] = {};
    // The descriptor points at the local buffer and states its capacity, so the banner has to be
    // copied out before this function returns.
    TEXT_DESC desc{sizeof(TEXT_DESC), sizeof banner, 0, 0, banner};
    std::string text;
    // The reported length is capped at the buffer's size, so a larger figure cannot make assign
    // read past it. If the query fails, text stays empty and the version is still printed, with a
    // blank banner.
    if (api.get(VEXO_ID_BANNER, &desc) == 1) text.assign(banner, std::min<size_t>(desc.length, sizeof banner));
    while (!text.empty() && (text.front() == '\r' || text.front() == '\n')) text.erase(0, 1);
    std::printf("decode-image %s\ndecoder: %s\n", STACK_VERSION, text.c_str());
    return kExitAllRead;
}

// Prints results on standard output and progress on standard error, and keeps the two from mixing
// on a terminal. It owns neither the reader nor the options; main declares both earlier, so they
// are destroyed later.
class Runner {
public:
    // Descriptor 2 is tested because progress goes to standard error; redirecting standard output
    // to a file therefore leaves the progress line on.
    Runner(runner::StillReader *reader, const Options &o)
        : reader_(reader), o_(o), terminal_(isatty(2) == 1), upcaAsEan13_(runner::UpcaAsEan13(o.formatNames)) {}

    // Decodes one image and prints its lines; answers whether it was read. file: the size
    // the file declares (0 x 0: the image's own).
    bool Decode(const std::string &name, const imageio::Frame &input, const imageio::LoadInfo &file = {}) {
        // --multi: each line's time is the whole search's (the image's read, as --time says).
        runner::MultiRead all;
        if (o_.multi) {
            all = reader_->ReadAll(input);
        } else {
            // A single read is wrapped as a search with one symbol, its times copied to the
            // totals, so that the printing below needs one path for both modes.
            all.symbols.push_back(reader_->Read(input));
            all.decodes = all.symbols[0].decodes;
            all.decodeMs = all.symbols[0].decodeMs;
            all.readMs = all.symbols[0].readMs;
        }
        std::vector<runner::StillRead> &reads = all.symbols;
        // Needs at least one entry, so ReadAll has to answer with an undecoded one when it finds
        // nothing. The loop below changes entries in place but must not add or remove any, or this
        // reference would dangle.
        const runner::StillRead &first = reads.front();
        const int fileWidth = file.width > 0 ? file.width : input.width, fileHeight = file.width > 0 ? file.height : input.height;
        // The plan serves only the note below; the reader is given the input frame itself. The
        // note also appears when the loader has already reduced the image, which shows as a file
        // size different from the frame's.
        const imageio::FramePlan plan = imageio::PlanFrame(input.width, input.height, imageio::kDecoderFrameLimit);
        if (plan.scaledDown || fileWidth != input.width || fileHeight != input.height) {
            ClearProgress();
            std::fprintf(stderr, "decode-image: %s: %dx%d scaled down to %dx%d to fit the decoder's frame limit\n",
                         name.c_str(), fileWidth, fileHeight, plan.imageWidth, plan.imageHeight);
        }
        for (runner::StillRead &r : reads) {
            // Rewrites the result before any format is chosen, so plain, raw and JSON output
            // agree.
            if (upcaAsEan13_) runner::ShowUpcaAsEan13(&r.result);
            ClearProgress();
            if (o_.raw) {
                // Raw output skips everything below, so regions and times do not appear in it; an
                // unread image prints nothing.
                if (r.result.decoded) std::printf("%s\n", runner::TextAsUtf8(r.result.text, r.result.codeId, r.result.aim).c_str());
                continue;
            }
            const std::optional<decode_image::ReadTime> ms =
                o_.time ? std::optional<decode_image::ReadTime>({all.decodeMs, all.decodes, all.readMs}) : std::nullopt;
            std::string line;
            // An undecoded entry has no position to report and takes the ordinary branch below,
            // even with --multi.
            if (o_.multi && r.result.decoded) {
                // Where it was read: its centre lies in this part of the image, in the file's
                // pixels (the loaders reduce an image above 2560 pixels a side).
                runner::ImageRegion g = r.region;
                if (fileWidth != input.width || fileHeight != input.height) {
                    // The product is formed in 64 bits, since a coordinate times a file's width
                    // can exceed an int before the division brings it down.
                    const auto x = [&](int v) { return static_cast<int>(int64_t{v} * fileWidth / input.width); };
                    const auto y = [&](int v) { return static_cast<int>(int64_t{v} * fileHeight / input.height); };
                    // Both edges are scaled and then subtracted, rather than scaling the width, so
                    // neighbouring regions still meet after rounding. With a file 3840 wide loaded
                    // at 2560, x 5 and width 3 give edges 5 and 8, which become 7 and 12: width 5.
                    // A region that would round to nothing keeps one pixel.
                    g = {x(g.x), y(g.y), std::max(1, x(g.x + g.width) - x(g.x)), std::max(1, y(g.y + g.height) - y(g.y))};
                }
                if (o_.json) {
                    line = decode_image::FormatJson(name, r.result, ms);
                    // Puts the members in front of the last character, which relies on FormatJson
                    // ending with the closing brace and no newline; the leading comma relies on
                    // the object having members already.
                    line.insert(line.size() - 1, ",\"regionX\":" + std::to_string(g.x) + ",\"regionY\":" + std::to_string(g.y) +
                                                      ",\"regionWidth\":" + std::to_string(g.width) + ",\"regionHeight\":" + std::to_string(g.height));
                } else {
                    const std::string at = " [region " + std::to_string(g.x) + "," + std::to_string(g.y) + " " + std::to_string(g.width) +
                                           "x" + std::to_string(g.height) + "]";
                    // The region travels as part of the name, so FormatLine needs no parameter for
                    // it.
                    line = decode_image::FormatLine(name + at, r.result, ms);
                }
            } else {
                line = o_.json ? decode_image::FormatJson(name, r.result, ms) : decode_image::FormatLine(name, r.result, ms);
            }
            std::printf("%s\n", line.c_str());
        }
        // Flushed once per image, so a program reading through a pipe gets each image's lines as
        // soon as they are ready.
        std::fflush(stdout);
        // With --multi the first symbol alone decides whether the image counts as read, so a
        // decoded symbol must not be listed behind an undecoded one.
        return first.result.decoded;
    }

    // "[3/50] NAME" over itself on a terminal, while more than one image is read.
    void Progress(size_t done, size_t total, const std::string &name) {
        if (!terminal_ || total < 2) return;
        // Returns to the start of the line and erases it, so a short name leaves no tail of a
        // longer one. No newline is written, which is why other output has to call ClearProgress
        // first. The index is zero-based: done 2 of 50 shows as [3/50].
        std::fprintf(stderr, "\r\033[K[%zu/%zu] %s", done + 1, total, name.c_str());
        std::fflush(stderr);
        shown_ = true;
    }
    void ClearProgress() {
        // Makes repeated calls free and keeps escape codes out of redirected output, since shown_
        // is set only on a terminal.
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
    bool upcaAsEan13_;
    bool shown_ = false;
};

}  // namespace

int main(int argc, char **argv) {
    Options o;
    // ParseArgs uses -1 for "finished, all well", which becomes status 0 here; positive values are
    // passed on as they are.
    if (const int rc = ParseArgs(argc, argv, &o); rc != 0) return rc < 0 ? kExitAllRead : rc;

    runner::DecoderLibrary library;
    std::string error;
    if (!library.Load(o.library, &error)) {
        std::fprintf(stderr, "decode-image: %s\n", error.c_str());
        return kExitBadInput;
    }
    // Comes after the load because the banner is asked of the library; any images named along with
    // --version are not read.
    if (o.version) return PrintVersion(library.api());
    std::string reloadError;
    runner::StillOptions still;
    still.otherPasses = !o.fast;
    still.sequence = o.sequence;
    // The reset holds pointers to library and reloadError, so both have to be declared before the
    // reader and outlive it. It has no return path to main; a failure is left in reloadError for
    // the image loop to find.
    runner::StillReader reader(library.api(), runner::ReloadingReset(&library, &reloadError), DecoderSettings(o), still);
    // The variable shares its name with the namespace. "runner::" still finds the namespace,
    // because lookup before "::" ignores variables, while "runner." means this object.
    Runner runner(&reader, o);

    const size_t total = o.images.empty() ? decode_image::kSampleCount : o.images.size();
    // done counts images started and feeds the progress line; read counts those decoded and
    // settles the exit status.
    size_t read = 0, done = 0;
    bool badInput = false;
    if (o.images.empty()) {
        for (size_t i = 0; i < decode_image::kSampleCount; ++i) {
            const decode_image::Sample &s = decode_image::kSamples[i];
            runner.Progress(done++, total, s.name);
            // No load information is passed, so the frame's own size stands as the file's and no
            // region is rescaled.
            read += runner.Decode(s.name, decode_image::ExpandSample(s)) ? 1 : 0;
        }
    }
    for (const std::string &path : o.images) {
        runner.Progress(done++, total, path);
        imageio::Frame frame;
        imageio::LoadInfo info;
        if (!imageio::LoadImage(path, &frame, &error, &info)) {
            runner.ClearProgress();
            std::fprintf(stderr, "decode-image: %s: %s\n", path.c_str(), error.c_str());
            badInput = true;
            // One unreadable file does not stop the run: the rest are still decoded, and badInput
            // carries the failure to the exit status.
            continue;
        }
        if (!info.truncated.empty()) {
            // Read as far as it goes, and the exit status tells the input was damaged.
            runner.ClearProgress();
            std::fprintf(stderr, "decode-image: %s: warning: the file ends early (%s read, the rest taken as white)\n",
                         path.c_str(), info.truncated.c_str());
            // The image is still decoded and may count as read, yet the run will end with status
            // 2.
            badInput = true;
        }
        read += runner.Decode(path, frame, info) ? 1 : 0;
        // Checked after the image's lines are printed. Without a working library the remaining
        // images could not be read, so the run ends here, without a summary.
        if (!reloadError.empty()) {
            std::fprintf(stderr, "decode-image: %s\n", reloadError.c_str());
            return kExitBadInput;
        }
    }
    runner.Summary(read, total);
    std::fflush(stdout);
    // With three images, one missing and one without a code, the status is 2, not 1.
    if (badInput) return kExitBadInput;
    return read == total ? kExitAllRead : kExitSomeUnread;
}
