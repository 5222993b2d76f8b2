// scan: scans image files (or decode-image's built-in samples) through the whole service
// side, as the Java scanner service sees it: a PL7230 terminal laid out in a temporary
// folder, one JVM running the scanner service's natives, the host camera serving each
// image in turn to the PL7230 driver and the decoder, and the Java callback's result.
// Each result is printed as it arrives; SIGINT and SIGTERM end the JVM and remove the
// terminal folder. What it loads is found from its own place, installed or in the build.
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "framecam.h"
#include "imageio/framing.h"
#include "imageio/image_io.h"
#include "runner/symbologies.h"
#include "runner/text.h"
#include "samples.h"
#include "sandbox.h"
#include "stack_version.h"
#include "vexo3.h"

extern char **environ;

namespace {

constexpr int kExitAllRead = 0;
constexpr int kExitSomeUnread = 1;
constexpr int kExitBadInput = 2;
constexpr double kDefaultTimeoutS = 2.0;
// The image folder of the terminal.
constexpr char kImageDir[] = "/data/scan/";

// The codes of the terminal's code file ("EngineSettingCodeEN"), each with the decoder
// group its "Enable" setting switches.
struct TerminalCode {
    const char *code;
    uint32_t group;
};
constexpr TerminalCode kTerminalCodes[] = {
    {"Code128", VEXO_GROUP_CODE128},         {"GS1128", VEXO_GROUP_GS1_128},
    {"Code128Fnc1", VEXO_GROUP_CODE128_FNC1_SECOND}, {"ISBT128", VEXO_GROUP_ISBT128},
    {"EAN8", VEXO_GROUP_EAN8},               {"EAN13", VEXO_GROUP_EAN13},
    {"ISSN", VEXO_GROUP_ISSN},               {"ISBN", VEXO_GROUP_ISBN},
    {"UPCE", VEXO_GROUP_UPCE},               {"UPCA", VEXO_GROUP_UPCA},
    {"ITF", VEXO_GROUP_ITF},                 {"ITF6", VEXO_GROUP_ITF6},
    {"ITF14", VEXO_GROUP_ITF14},             {"ITF14W49", VEXO_GROUP_ITF14_W49},
    {"ITF12W49", VEXO_GROUP_ITF12_W49},      {"Code25B", VEXO_GROUP_C25_VARIANT_B},
    {"Matrix25", VEXO_GROUP_MATRIX25},       {"Industrial25", VEXO_GROUP_INDUSTRIAL25},
    {"IATA25", VEXO_GROUP_IATA25},           {"Code39", VEXO_GROUP_CODE39},
    {"Codabar", VEXO_GROUP_CODABAR},         {"Code93", VEXO_GROUP_CODE93},
    {"Code11", VEXO_GROUP_CODE11},           {"Plessey", VEXO_GROUP_PLESSEY},
    {"MSI", VEXO_GROUP_MSI},                 {"DataBar", VEXO_GROUP_DATABAR},
    {"Linear11B", VEXO_GROUP_SPARE_11B00},   {"Composite", VEXO_GROUP_COMPOSITE},
    {"Code25A", VEXO_GROUP_C25_VARIANT_A},   {"PDF417", VEXO_GROUP_PDF417},
    {"QRCode", VEXO_GROUP_QR},               {"Aztec", VEXO_GROUP_AZTEC},
    {"DataMatrix", VEXO_GROUP_DATAMATRIX},   {"MaxiCode", VEXO_GROUP_MAXICODE},
    {"Matrix2D6", VEXO_GROUP_SPARE_20600},   {"CSCode", VEXO_GROUP_HANXIN},
    {"MicroPDF417", VEXO_GROUP_MICROPDF417}, {"MicroQR", VEXO_GROUP_MICROQR},
};

// Parameter names in the terminal's code file for the tool defaults' properties (those that
// are not a code's own "Enable").
struct ToolSettingName {
    uint32_t property;
    const char *param;
};
constexpr ToolSettingName kToolSettingNames[] = {
    {VEXO_ID_CODE39_TRANSMIT_START_STOP, "StartStop"}, {VEXO_ID_CODE39_FULL_ASCII, "FullASCII"},
    {VEXO_ID_CODABAR_TRANSMIT_START_STOP, "StartStop"}, {VEXO_ID_DATABAR_PREFIX_01, "Prefix01"},
    {VEXO_ID_EAN8_ADDON2, "Addon2"},  {VEXO_ID_EAN8_ADDON5, "Addon5"},  {VEXO_ID_EAN13_ADDON2, "Addon2"},
    {VEXO_ID_EAN13_ADDON5, "Addon5"}, {VEXO_ID_UPCA_ADDON2, "Addon2"},  {VEXO_ID_UPCA_ADDON5, "Addon5"},
    {VEXO_ID_UPCE_PREAMBLE, "Preamble"},
};

struct Options {
    bool json = false;
    bool deviceDefaults = false;
    bool fast = false;  // no inverted and mirrored views
    double timeoutS = kDefaultTimeoutS;
    std::vector<uint32_t> groups;  // --formats; empty: every code
    std::vector<std::string> images;
};

struct Image {
    std::string name;
    imageio::Frame frame;
};

// What scan loads: its classes, the scanner service's JNI folder, the libraries the terminal
// links, the configuration templates, and the folder of the libraries these link ("" where
// they carry its path: in the build).
struct Layout {
    std::string jar, jniDir, decoder, driver, camera, link, templates, libDir;
};

// What the Java side printed for one image.
struct Outcome {
    bool read = false;
    int codeType = 0;
    std::string bytes;
};

volatile sig_atomic_t g_signal = 0;

void OnSignal(int sig) { g_signal = sig; }

void PrintUsage(FILE *to) {
    std::fprintf(to,
                 "usage: scan [--json] [--formats LIST] [--device-defaults] [--fast] [--timeout SECONDS] [IMAGE...]\n"
                 "Scans each IMAGE (PNG, JPEG, WebP, GIF, TIFF, PGM or PPM; colour is turned grey)\n"
                 "through the scanner service in one JVM: the host camera serves it to the PL7230\n"
                 "engine driver, which decodes its frames until a code is read or the time-out ends.\n"
                 "Each image is framed as the terminal's camera would see it: scaled up when small\n"
                 "(to 300 pixels, at most 4 times) or down to 752 x 480, with a light margin; when\n"
                 "nothing reads, light on dark (inverted) and mirrored, as decode-image reads it. One\n"
                 "line per image, as its result arrives:\n"
                 "  IMAGE: SYMBOLOGY (CODETYPE) TEXT    or    IMAGE: no code\n"
                 "CODETYPE is the code type the Java callback received, SYMBOLOGY its name as\n"
                 "decode-image prints it (\"Unknown\" where the type names no one symbology); TEXT is\n"
                 "UTF-8, a backslash written \\\\ and a control character \\xNN. With no IMAGE, scans\n"
                 "decode-image's built-in samples.\n"
                 "  --formats LIST     only these symbologies, through the service's settings\n"
                 "                     (the names decode-image takes)\n"
                 "  --device-defaults  the decoder's own settings; by default the service is set,\n"
                 "                     through its settings, as decode-image sets the decoder: Code 39\n"
                 "                     and Codabar without start and stop, Code 39 full ASCII, GS1\n"
                 "                     DataBar with \"01\", ISBN and ISSN as EAN-13, EAN/UPC add-ons\n"
                 "  --fast             no inverted and mirrored views\n"
                 "  --json             one JSON object per image: \"file\", \"decoded\", \"symbology\",\n"
                 "                     \"javaType\", \"text\", \"bytes\" (hex)\n"
                 "  --timeout SECONDS  wait for each image's result, its views together (default %.0f)\n"
                 "  --version          print the version\n"
                 "  --help             print this text\n"
                 "Ctrl-C ends the scan, the JVM and the terminal folder.\n"
                 "Exit status: 0 every image read, 1 some image not read, 2 bad arguments, an\n"
                 "unreadable image or a service that did not run; 128 + the signal when ended by one.\n",
                 kDefaultTimeoutS);
}

bool ParseSeconds(const char *text, double *out) {
    char *end = nullptr;
    double v = strtod(text, &end);
    if (end == text || *end != '\0' || !(v > 0) || v > 3600) return false;
    *out = v;
    return true;
}

bool AddFormats(const std::string &list, Options *o) { return runner::AddGroupsNamed(list, &o->groups); }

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
            std::printf("scan %s\n", STACK_VERSION);
            return -1;
        } else if (a == "--json") {
            o->json = true;
        } else if (a == "--device-defaults") {
            o->deviceDefaults = true;
        } else if (a == "--fast") {
            o->fast = true;
        } else if (a == "--timeout" && i + 1 < argc && ParseSeconds(argv[i + 1], &o->timeoutS)) {
            ++i;
        } else if (a.rfind("--timeout=", 0) == 0 && ParseSeconds(argv[i] + 10, &o->timeoutS)) {
        } else if (a == "--formats" && i + 1 < argc && AddFormats(argv[i + 1], o)) {
            ++i;
        } else if (a.rfind("--formats=", 0) == 0 && AddFormats(a.substr(10), o)) {
        } else {
            const char *why = a.rfind("--timeout", 0) == 0   ? "bad or missing seconds after"
                              : a.rfind("--formats", 0) == 0 ? "bad or missing list after"
                                                              : "unknown option";
            std::fprintf(stderr, "scan: %s '%s' (see --help)\n", why, a.c_str());
            return kExitBadInput;
        }
    }
    return 0;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// "image <n> none" or "image <n> <code type> <hex>": the image's number, or 0.
size_t ParseOutcome(const std::string &line, Outcome *out) {
    unsigned long n = 0;
    int codeType = 0, used = 0;
    if (sscanf(line.c_str(), "image %lu none%n", &n, &used) == 1 && static_cast<size_t>(used) == line.size()) {
        *out = Outcome{};
        return n;
    }
    if (sscanf(line.c_str(), "image %lu %d %n", &n, &codeType, &used) != 2) return 0;
    std::string hex = line.substr(static_cast<size_t>(used));
    if (hex.size() % 2 != 0) return 0;
    std::string bytes;
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0) return 0;
        bytes.push_back(static_cast<char>(hi * 16 + lo));
    }
    *out = Outcome{true, codeType, bytes};
    return n;
}

std::string FormatLine(const std::string &name, const Outcome &r, bool json) {
    // The code type says QR Code or Micro QR: their bytes may be Shift JIS, as decode-image reads them.
    const std::string text = runner::TextAsUtf8(r.bytes, runner::JavaTypeCodeId(static_cast<uint32_t>(r.codeType)), "");
    const std::string symbology(runner::JavaTypeName(static_cast<uint32_t>(r.codeType)));
    if (json) {
        std::string line = "{\"file\":" + runner::JsonString(name) + ",\"decoded\":" + (r.read ? "true" : "false");
        if (r.read) {
            line += ",\"symbology\":" + runner::JsonString(symbology) + ",\"javaType\":" + std::to_string(r.codeType) +
                    ",\"text\":" + runner::JsonString(text) + ",\"bytes\":\"" + runner::HexBytes(r.bytes) + "\"";
        }
        return line + "}";
    }
    if (!r.read) return name + ": no code";
    return name + ": " + symbology + " (" + std::to_string(r.codeType) + ") " + runner::EscapeText(text);
}

// The views of an image the camera serves, in turn until one reads (imageio::TerminalViews):
// decode-image's first pass tries the same; then, unless fast, the same of the image inverted
// and mirrored, which decode-image's other passes try (without them the two tools answered
// 14 corpus images differently).
std::vector<imageio::Frame> TerminalViews(const imageio::Frame &image, bool fast) {
    std::vector<imageio::Frame> views = imageio::TerminalViews(image, imageio::LightLevel(image));
    if (fast) return views;
    for (const imageio::Frame &other : {imageio::Inverted(image), imageio::Mirrored(image)}) {
        for (imageio::Frame &v : imageio::TerminalViews(other, imageio::LightLevel(other))) views.push_back(std::move(v));
    }
    return views;
}

const char *TerminalCodeOf(uint32_t property) {
    for (const TerminalCode &c : kTerminalCodes) {
        if (c.group == (property & ~0xFFu)) return c.code;
    }
    return nullptr;
}

// The tool defaults as the terminal's own settings, set through the service after --formats
// (as decode-image applies them after its groups): a code's "Enable", or a parameter the
// terminal's code file declares for them.
void ToolSettings(const Options &o, svc_sandbox::Pl7230Terminal *terminal, std::vector<std::string> *sets) {
    if (o.deviceDefaults) return;
    for (const runner::Setting &s : runner::ToolDefaults()) {
        const char *code = TerminalCodeOf(s.id);
        if (code == nullptr || (s.value != VEXO_ON && s.value != VEXO_OFF)) continue;
        const bool on = s.value == VEXO_ON;
        const char *param = (s.id & 0xFFu) == 0 ? "Enable" : nullptr;
        for (const ToolSettingName &n : kToolSettingNames) {
            if (n.property == s.id) {
                param = n.param;
                terminal->settings.push_back({code, n.param, s.id, on});
            }
        }
        if (param != nullptr) sets->push_back(std::string(code) + ":" + param + ":" + (on ? "1" : "0"));
    }
}

// The folder of this program's executable file ("" when /proc does not tell).
std::string OwnFolder() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "";
    path[n] = '\0';
    const char *slash = strrchr(path, '/');
    return slash == nullptr ? "" : std::string(path, static_cast<size_t>(slash - path));
}

// dir/relative, without its ".." steps where the file exists.
std::string Beside(const std::string &dir, const char *relative) {
    const std::string joined = dir + "/" + relative;
    char resolved[PATH_MAX];
    return realpath(joined.c_str(), resolved) != nullptr ? std::string(resolved) : joined;
}

// Installed, scan.jar is in the prefix's data folder; otherwise this is the build's scan,
// beside its targets. false when neither holds the classes.
bool FindLayout(Layout *out) {
    const std::string dir = OwnFolder();
    if (dir.empty()) return false;
    if (access(Beside(dir, SCAN_INSTALLED_JAR).c_str(), R_OK) == 0) {
        *out = {Beside(dir, SCAN_INSTALLED_JAR),    Beside(dir, SCAN_INSTALLED_JNI_DIR), Beside(dir, SCAN_INSTALLED_DECODER),
                Beside(dir, SCAN_INSTALLED_DRIVER), Beside(dir, SCAN_INSTALLED_CAMERA),  Beside(dir, SCAN_INSTALLED_LINK),
                Beside(dir, SCAN_INSTALLED_TEMPLATES), Beside(dir, SCAN_INSTALLED_LIBDIR)};
    } else {
        *out = {Beside(dir, SCAN_BUILD_JAR),    Beside(dir, SCAN_BUILD_JNI_DIR), Beside(dir, SCAN_BUILD_DECODER),
                Beside(dir, SCAN_BUILD_DRIVER), Beside(dir, SCAN_BUILD_CAMERA),  Beside(dir, SCAN_BUILD_LINK),
                Beside(dir, SCAN_BUILD_TEMPLATES), ""};
    }
    return access(out->jar.c_str(), R_OK) == 0;
}

// The Java half's arguments: the views per image, the wait, then "CODE:PARAM:VALUE" settings.
std::vector<std::string> JvmArgs(const Layout &layout, const std::string &views, const Options &o,
                                 const std::vector<std::string> &sets) {
    std::vector<std::string> argv = {SCAN_JAVA, "-Xcheck:jni", "-XX:+UseSerialGC", "-XX:TieredStopAtLevel=1",
                                     "-Djava.library.path=" + layout.jniDir, "-cp", layout.jar, "ScanMain",
                                     views, std::to_string(static_cast<long>(o.timeoutS * 1000))};
    if (!o.groups.empty()) {
        for (const TerminalCode &c : kTerminalCodes) {
            const bool on = std::find(o.groups.begin(), o.groups.end(), c.group) != o.groups.end();
            argv.push_back(std::string(c.code) + ":Enable:" + (on ? "1" : "0"));
        }
    }
    // Data Matrix rectangles too, as decode-image reads with every symbology on (the
    // terminal's start-up leaves its decoder on squares only).
    argv.push_back("DataMatrix:Rectangle:1");
    argv.insert(argv.end(), sets.begin(), sets.end());
    return argv;
}

// The JVM, run in the terminal under root with its standard output on a pipe.
struct Jvm {
    pid_t pid = -1;
    int out = -1;
};

bool StartJvm(const Layout &layout, const std::string &root, const std::vector<std::string> &argv, Jvm *jvm) {
    std::vector<std::string> env;
    const char *searched = getenv("LD_LIBRARY_PATH");
    for (char **e = environ; *e != nullptr; ++e) {
        if (strncmp(*e, "STACK_PLATFORM_ROOT=", 20) == 0) continue;
        if (!layout.libDir.empty() && strncmp(*e, "LD_LIBRARY_PATH=", 16) == 0) continue;
#ifdef JVM_ASAN_RUNTIME
        // The JVM's own sanitizer settings below: the first of two equal names is the one
        // read, and the caller's (leak checks on) made the leak check run at the JVM's exit,
        // where its tracer fails on the JVM's threads.
        if (strncmp(*e, "ASAN_OPTIONS=", 13) == 0 || strncmp(*e, "LD_PRELOAD=", 11) == 0) continue;
#endif
        env.push_back(*e);
    }
    env.push_back("STACK_PLATFORM_ROOT=" + root);
    // The runtime loads the driver through the terminal's link to it, where the driver's
    // $ORIGIN is the terminal's library folder: the prefix's folder finds what it links.
    if (!layout.libDir.empty()) {
        std::string path = "LD_LIBRARY_PATH=" + layout.libDir;
        if (searched != nullptr && searched[0] != '\0') path.append(1, ':').append(searched);
        env.push_back(path);
    }
#ifdef JVM_ASAN_RUNTIME
    for (const std::string &e : svc_sandbox::jvm_sanitizer_env(JVM_ASAN_RUNTIME, JVM_ASAN_SUPPRESSIONS)) env.push_back(e);
#endif
    std::vector<char *> args, envp;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    for (std::string &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    // Its own process group: a Ctrl-C reaches scan, which ends the JVM itself.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    const int spawned = posix_spawn(&jvm->pid, args[0], &actions, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return false;
    }
    jvm->out = fds[0];
    return true;
}

// Ends the JVM (SIGTERM, then SIGKILL after two seconds): its exit status.
int StopJvm(Jvm *jvm, bool now) {
    if (jvm->out >= 0) close(jvm->out);
    jvm->out = -1;
    if (jvm->pid <= 0) return -1;
    if (now) kill(-jvm->pid, SIGTERM);
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        const pid_t r = waitpid(jvm->pid, &status, now ? WNOHANG : 0);
        if (r == jvm->pid || (r < 0 && errno != EINTR)) break;
        if (now && std::chrono::steady_clock::now() > end) {
            kill(-jvm->pid, SIGKILL);
            now = false;
        }
        if (r == 0) usleep(10000);
    }
    jvm->pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Every view of every image into the camera's list; *views the count of each image's.
bool WriteImages(const std::string &root, const std::vector<Image> &images, bool fast,
                 svc_sandbox::Pl7230Terminal *terminal, std::string *views) {
    std::string error;
    for (const Image &image : images) {
        const std::vector<imageio::Frame> frames = TerminalViews(image.frame, fast);
        if (terminal->images.size() + frames.size() > FRAMECAM_IMAGES_MAX) {
            std::fprintf(stderr, "scan: more views than the terminal's camera lists (%d) in one run: scan fewer images at a time\n",
                         FRAMECAM_IMAGES_MAX);
            return false;
        }
        views->append(views->empty() ? "" : ",").append(std::to_string(frames.size()));
        for (const imageio::Frame &f : frames) {
            const std::string path = kImageDir + std::to_string(terminal->images.size() + 1) + ".pgm";
            terminal->images.push_back(path);
            if (!svc_sandbox::write_device_file(root, path, "") || !imageio::WritePgm(root + path, f, &error)) {
                std::fprintf(stderr, "scan: cannot write %s: %s\n", path.c_str(), error.c_str());
                return false;
            }
        }
    }
    return true;
}

// Lays out the terminal, scans the images and prints each line as it arrives: the exit status.
int Scan(const std::vector<Image> &images, const Options &o) {
    Layout layout;
    if (!FindLayout(&layout)) {
        std::fprintf(stderr, "scan: cannot find its classes (%s) from %s\n", layout.jar.c_str(), OwnFolder().c_str());
        return kExitBadInput;
    }
    svc_sandbox::use_files(layout.link, layout.templates);
    // In the temporary folder (TMPDIR, else /tmp): never in a tree scan was built or installed in.
    std::string root = svc_sandbox::make_root("scan-terminal");
    if (root.empty()) {
        std::fprintf(stderr, "scan: cannot make a terminal folder in the temporary folder\n");
        return kExitBadInput;
    }
    svc_sandbox::Pl7230Terminal terminal;
    terminal.decoder = layout.decoder;
    terminal.driver = layout.driver;
    terminal.camera = layout.camera;
    std::vector<std::string> sets;
    ToolSettings(o, &terminal, &sets);
    std::string error, views;
    if (!WriteImages(root, images, o.fast, &terminal, &views) || !svc_sandbox::make_pl7230_terminal(root, terminal, &error)) {
        if (!error.empty()) std::fprintf(stderr, "scan: %s\n", error.c_str());
        svc_sandbox::remove_root(root);
        return kExitBadInput;
    }
    Jvm jvm;
    if (!StartJvm(layout, root, JvmArgs(layout, views, o, sets), &jvm)) {
        std::fprintf(stderr, "scan: cannot start %s\n", SCAN_JAVA);
        svc_sandbox::remove_root(root);
        return kExitBadInput;
    }
    size_t printed = 0;
    bool allRead = true;
    std::string pending;
    while (g_signal == 0) {
        struct pollfd p = {jvm.out, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[4096];
        const ssize_t n = read(jvm.out, buf, sizeof buf);
        if (n <= 0) break;
        pending.append(buf, static_cast<size_t>(n));
        for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            Outcome r;
            // Results come in image order, one line each.
            if (size_t k = ParseOutcome(line, &r); k == printed + 1 && k <= images.size()) {
                std::printf("%s\n", FormatLine(images[printed].name, r, o.json).c_str());
                std::fflush(stdout);
                allRead = allRead && r.read;
                ++printed;
            } else if (!line.empty()) {
                std::fprintf(stderr, "scan: %s\n", line.c_str());
            }
        }
    }
    const int sig = g_signal;
    const int status = StopJvm(&jvm, sig != 0);
    if (sig != 0) {
        svc_sandbox::remove_root(root);
        std::fprintf(stderr, "scan: ended by signal %d after %zu of %zu images\n", sig, printed, images.size());
        return 128 + sig;
    }
    if (status != 0 || printed != images.size()) {
        std::fprintf(stderr, "scan: the scanner service did not run to its end (terminal kept in %s)\n", root.c_str());
        return kExitBadInput;
    }
    svc_sandbox::remove_root(root);
    return allRead ? kExitAllRead : kExitSomeUnread;
}

}  // namespace

int main(int argc, char **argv) {
    Options o;
    if (const int rc = ParseArgs(argc, argv, &o); rc != 0) return rc < 0 ? kExitAllRead : rc;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    std::vector<Image> images;
    bool badInput = false;
    if (o.images.empty()) {
        for (size_t i = 0; i < decode_image::kSampleCount; ++i) {
            const decode_image::Sample &s = decode_image::kSamples[i];
            images.push_back({s.name, decode_image::ExpandSample(s)});
        }
    }
    for (const std::string &path : o.images) {
        Image image{path, {}};
        std::string error;
        if (!imageio::LoadImage(path, &image.frame, &error)) {
            std::fprintf(stderr, "scan: %s: %s\n", path.c_str(), error.c_str());
            badInput = true;
            continue;
        }
        images.push_back(std::move(image));
    }
    int status = images.empty() ? kExitAllRead : Scan(images, o);
    std::fflush(stdout);
    if (status > 128) return status;
    return badInput ? kExitBadInput : status;
}
