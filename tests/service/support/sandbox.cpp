/*
 * Builds temporary platform roots on the host and runs programs against them. A device path is
 * appended to the root's path as it stands, and the parent folders are made before a file or link
 * is put there. Configuration text comes from templates or is assembled in code, and the encrypted
 * files pass through the openssl command in a scratch folder. make_pl7230_terminal joins these
 * steps into one terminal. The message link library and the templates' folder are process-wide and
 * have to be set, by the build or through use_files, before link_libraries or render_template can
 * succeed.
 */
#include "sandbox.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "framecam.h"

extern char **environ;

namespace svc_sandbox {

namespace {

// The AES block size; openssl_blocks splits its input into encrypted blocks and plain tail by it.
constexpr size_t kBlock = 16;

// Makes each folder that is followed by a slash, from the left. The part after the last slash
// counts as a file name and is not made, so "/tmp/r/cache/x" and "/tmp/r/cache/" both end with the
// folder cache. A caller that wants the last folder itself must pass the trailing slash.
bool make_parent_dirs(const std::string &host_path) {
    for (size_t i = 1; i < host_path.size(); ++i) {
        if (host_path[i] != '/') continue;
        std::string dir = host_path.substr(0, i);
        if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

bool read_file(const std::string &path, std::string *out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    // For an empty file this inserts nothing and sets the failbit of text, which is not checked:
    // an empty file is a success with an empty result.
    text << in.rdbuf();
    *out = text.str();
    return true;
}

bool write_file(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // The flush brings a write error, such as a full disk, into the result; left to the destructor
    // it would go unnoticed.
    return static_cast<bool>(out.flush());
}

// openssl takes the raw key as hex digits after -K. The text is filled with zero bytes to the 32
// that AES-256 needs, so "AB" becomes 4142 followed by sixty zeros.
std::string key_hex(const std::string &key_text) {
    std::string key = key_text;
    key.resize(32, '\0');
    std::string hex;
    char digits[3];
    // The unsigned type keeps a byte above 0x7f at two digits; a signed char would be
    // sign-extended and overflow the room for them.
    for (unsigned char c : key) {
        snprintf(digits, sizeof digits, "%02x", c);
        hex += digits;
    }
    return hex;
}

// The whole blocks through "openssl enc", the tail copied.
bool openssl_blocks(const std::string &in, const std::string &key_text, bool encrypt, std::string *out) {
    // With at most 31 characters, the 32-byte key that key_hex makes keeps at least one zero byte
    // and nothing of the text is cut off.
    if (key_text.size() > 31) return false;
    // For 37 bytes whole is 32: two blocks go through openssl and the last 5 bytes are appended
    // unchanged. Input shorter than 16 bytes does not start openssl at all.
    size_t whole = in.size() - in.size() % kBlock;
    std::string done;
    if (whole > 0) {
        std::string dir = make_root("svc-enc");
        if (dir.empty()) return false;
        std::string in_path = dir + "/in", out_path = dir + "/out";
        // -nopad keeps the output as long as the input, which the size comparison then confirms.
        // The chain stops at the first failure, yet the scratch folder is removed in either case
        // because the result is only tested afterwards.
        bool ok = write_file(in_path, in.substr(0, whole)) &&
                  run_tool({"openssl", "enc", encrypt ? "-e" : "-d", "-aes-256-ecb", "-nopad", "-K", key_hex(key_text),
                            "-in", in_path, "-out", out_path},
                           nullptr) &&
                  read_file(out_path, &done) && done.size() == whole;
        remove_root(dir);
        if (!ok) return false;
    }
    *out = done + in.substr(whole);
    return true;
}

}  // namespace

std::string make_root(const char *stem) {
    const char *tmp = getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the new folder would land directly under "/".
    return make_root_in(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp", stem);
}

std::string make_root_in(const std::string &parent, const char *stem) {
    // The added slash makes make_parent_dirs create parent itself and not just the folders above
    // it.
    if (!make_parent_dirs(parent + "/")) return std::string();
    std::string pattern = parent + "/" + stem + "-XXXXXX";
    // mkdtemp overwrites the six X characters in place, so it needs a writable, terminated copy of
    // the pattern.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    return mkdtemp(buf.data()) != nullptr ? std::string(buf.data()) : std::string();
}

void remove_root(const std::string &dir) {
    auto remove_entry = [](const char *path, const struct stat *, int, struct FTW *) { return remove(path); };
    // FTW_DEPTH reports a folder after its contents, so that it is empty when remove reaches it.
    // FTW_PHYS does not follow links: the host libraries linked into a root lose only their links,
    // not the files behind them. An empty name, which is what make_root returns on failure, is
    // ignored.
    if (!dir.empty()) nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

namespace {

// The build's files, where the library was built with them (see sandbox.cmake).
#ifdef SVC_LINK_LIBRARY
std::string g_link_library = SVC_LINK_LIBRARY;
std::string g_templates_dir = SVC_SANDBOX_TEMPLATES;
#else
// Empty until use_files sets them, and until then link_libraries and render_template return false.
std::string g_link_library;
std::string g_templates_dir;
#endif

}  // namespace

void use_files(const std::string &link_library, const std::string &templates_dir) {
    g_link_library = link_library;
    g_templates_dir = templates_dir;
}

// Both XML names lead to the same host library. The argument has to be a single bit: a mask such
// as kAllLibraries (13) matches no case and gives null, which link_library reports as false.
const char *host_library(Library library) {
    switch (library) {
        case kXml:
        case kXmlSystem: return SVC_HOST_LIBXML2;
        case kSqlite: return SVC_HOST_LIBSQLITE3;
        case kCrypto: return SVC_HOST_LIBCRYPTO;
        default: return nullptr;
    }
}

bool link_library(const std::string &root, Library library, const std::string &device_path) {
    const char *target = host_library(library);
    return target != nullptr && link_file(root, target, device_path);
}

bool link_file(const std::string &root, const std::string &target, const std::string &device_path) {
    std::string path = root + device_path;
    if (target.empty() || !make_parent_dirs(path)) return false;
    // symlink fails on a name that exists, so an earlier link or file has to go first. A missing
    // name is no error here. The target is not checked either: a link to a file that does not
    // exist is still made and reported as success.
    unlink(path.c_str());
    return symlink(target.c_str(), path.c_str()) == 0;
}

bool link_libraries(const std::string &root, unsigned libraries) {
    const std::pair<Library, const char *> places[] = {
        {kXml, "/system/lib64/libzptxml2.so"},
        {kXmlSystem, "/system/lib64/libxml2.so"},
        {kSqlite, "/system/lib64/libsqlite.so"},
        {kCrypto, "/system/lib64/libcrypto.so"},
    };
    // With kXml | kSqlite the mask is 5, so the rows for 1 and 4 are linked and those for 2 and 8
    // are skipped. kAllLibraries does not contain kXmlSystem; a caller that needs libxml2.so adds
    // that bit.
    for (const auto &place : places)
        if ((libraries & place.first) != 0 && !link_library(root, place.first, place.second)) return false;
    std::string path = root + "/system/lib64/libzptutils.so";
    // This is reached for an empty mask too. Without a message link library the call returns
    // false, although the links chosen by the mask have already been made.
    if (g_link_library.empty() || !make_parent_dirs(path)) return false;
    unlink(path.c_str());
    return symlink(g_link_library.c_str(), path.c_str()) == 0;
}

const char *link_library_path() { return g_link_library.c_str(); }

bool write_device_file(const std::string &root, const std::string &device_path, const std::string &bytes) {
    std::string path = root + device_path;
    return make_parent_dirs(path) && write_file(path, bytes);
}

bool render_template(const std::string &name, const Vars &vars, std::string *out) {
    std::string text;
    if (g_templates_dir.empty() || !read_file(g_templates_dir + "/" + name, &text)) return false;
    // The variables are applied one after the other over the whole text, so a value may itself
    // contain the placeholder of a later variable, which is then replaced in its turn.
    for (const auto &var : vars) {
        std::string placeholder = "@" + var.first + "@";
        for (size_t at = text.find(placeholder); at != std::string::npos;
             at = text.find(placeholder, at + var.second.size()))
            text.replace(at, placeholder.size(), var.second);
    }
    // A placeholder left over is a mistake of the caller.
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1)) {
        // A placeholder is '@', at least one capital or underscore, and '@' again: a remaining
        // "@LEVEL@" fails the call, while "a@b" and "@@" are ordinary text. Inserted values are
        // scanned as well. On failure out keeps its old content.
        size_t end = at + 1;
        while (end < text.size() && (isupper(static_cast<unsigned char>(text[end])) || text[end] == '_')) ++end;
        if (end > at + 1 && end < text.size() && text[end] == '@') return false;
    }
    *out = text;
    return true;
}

// The child's standard output is collected through a pipe until its last writer closes it, and
// only then is the exit status fetched. Standard error stays that of the caller.
bool run_tool(const std::vector<std::string> &argv, std::string *out, const std::vector<std::string> &env) {
    if (argv.empty()) return false;
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return false;
    pid_t child = fork();
    if (child < 0) {
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        return false;
    }
    if (child == 0) {
        dup2(pipe_fds[1], STDOUT_FILENO);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        // putenv stores the pointer and copies nothing, which is enough here because env outlives
        // the exec.
        for (const std::string &entry : env) putenv(const_cast<char *>(entry.c_str()));
        std::vector<char *> args;
        for (const std::string &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when execvp fails. _exit skips the exit handlers and the buffered output
        // inherited from the parent, which exit would run and print a second time; the caller sees
        // the status 127 as false.
        _exit(127);
    }
    // The parent's own write end has to be closed before reading: as long as it is open, the loop
    // below would not see the end of the output.
    close(pipe_fds[1]);
    std::string output;
    char buf[4096];
    ssize_t n;
    while ((n = read(pipe_fds[0], buf, sizeof buf)) > 0) output.append(buf, static_cast<size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    // Waiting comes after the pipe is drained, since a child that blocks on a full pipe would not
    // exit. The output is handed over below even when the command failed.
    if (waitpid(child, &status, 0) != child) return false;
    if (out != nullptr) *out = output;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Unlike run_tool, this replaces environment entries through a list of its own, can limit the
// running time and tells the exit status apart from a signal. posix_spawn does not search PATH,
// hence the need for a path in argv[0].
int run_program(const std::vector<std::string> &argv, const std::string &root, const std::vector<std::string> &extra,
                bool merge_stderr, int guard_s, std::string *out) {
    if (argv.empty()) return -1;
    std::vector<std::string> set = extra;
    if (!root.empty()) set.push_back("STACK_PLATFORM_ROOT=" + root);
    // Names are compared up to and including the '=', so a new "PATH=/x" replaces "PATH=/bin" and
    // leaves "PATHS=/y" alone.
    auto replaced = [&set](const std::string &entry) {
        for (const std::string &s : set)
            if (entry.compare(0, s.find('=') + 1, s, 0, s.find('=') + 1) == 0) return true;
        return false;
    };
    std::vector<std::string> env;
    // An inherited STACK_PLATFORM_ROOT is dropped even when root is empty, so that the program
    // does not end up in the root of this process. 20 is the length of the name with its '='.
    for (char **e = environ; *e != nullptr; ++e)
        if (!replaced(*e) && strncmp(*e, "STACK_PLATFORM_ROOT=", 20) != 0) env.push_back(*e);
    env.insert(env.end(), set.begin(), set.end());
    std::vector<char *> args, envp;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    // envp points into the strings of env, which therefore must not be changed or extended from
    // here until the spawn.
    for (std::string &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the order they are added: the write end is first copied to 1 and 2, then
    // both original descriptors are closed.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    if (merge_stderr) posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    if (spawned != 0) {
        close(pipe_fds[0]);
        return -1;
    }
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(guard_s);
    bool killed = false;
    for (;;) {
        struct pollfd p = {pipe_fds[0], POLLIN, 0};
        // The wait of 100 ms bounds how late the time limit is noticed while the program prints
        // nothing. A pipe closed by the other side also makes poll return, and the read of 0 bytes
        // then ends the loop.
        int ready = poll(&p, 1, 100);
        if (ready > 0) {
            char buf[4096];
            ssize_t n = read(pipe_fds[0], buf, sizeof buf);
            if (n <= 0) break;
            if (out != nullptr) out->append(buf, static_cast<size_t>(n));
        }
        // The signal is sent once, and the loop goes on reading until the pipe ends, so output
        // written before the kill still reaches out.
        if (guard_s > 0 && !killed && std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            killed = true;
        }
    }
    close(pipe_fds[0]);
    int status = 0;
    // An interrupted wait is repeated; given up early, status would still be 0 and read as a
    // successful exit.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program killed by the time limit ends with SIGKILL, which is 9, and so returns 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<std::string> jvm_sanitizer_env(const char *runtime, const char *suppressions) {
    // A JVM uses SIGSEGV in normal operation, for example for its null checks, so the sanitizer
    // must neither take that signal nor prevent the JVM from installing its own handler.
    return {std::string("LD_PRELOAD=") + runtime,
            std::string("ASAN_OPTIONS=handle_segv=0:allow_user_segv_handler=1:detect_leaks=0:suppressions=") +
                suppressions};
}

bool openssl_encrypt(const std::string &plain, const std::string &key_text, std::string *out) {
    return openssl_blocks(plain, key_text, true, out);
}

bool openssl_decrypt(const std::string &cipher, const std::string &key_text, std::string *out) {
    return openssl_blocks(cipher, key_text, false, out);
}

bool write_config(const std::string &root, const std::string &device_path, const std::string &template_name,
                  const Vars &vars, bool encrypt) {
    std::string text;
    if (!render_template(template_name, vars, &text)) return false;
    // Input and output are the same string here. That works because openssl_blocks assigns its
    // result as the last step, after its final use of the input.
    if (encrypt && !openssl_encrypt(text, kConfigKey, &text)) return false;
    return write_device_file(root, device_path, text);
}

namespace {

// The platform name serves both as the name of the probe command and as the element under
// ScanEngine. DriverChannel repeats the number under which make_pl7230_terminal lists the I2C bus.
// Taking both from the shared constants keeps the files in agreement.
std::string pl7230_engine_file() {
    std::string platform = kPl7230Platform;
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Engine>\n"
           "  <Scaninfo>PL7230</Scaninfo>\n  <Scantype>2</Scantype>\n  <ScanWakeUp>0</ScanWakeUp>\n"
           "  <TrigChannel>0</TrigChannel>\n  <PowerChannel>0</PowerChannel>\n"
           "  <ScanProbe><Cmd name=\"" + platform + "\">" + kPl7230ProbePath + "</Cmd></ScanProbe>\n"
           "  <ScanEngine><" + platform + "><DriverChannel>" + std::to_string(kPl7230Channel) +
           "</DriverChannel><PowerChannel>0</PowerChannel><ScanDirection>0</ScanDirection></" + platform +
           "></ScanEngine>\n"
           // SleepTime 1: the shortest idle time that still enters low power (0 never does).
           "  <Devices><PL7230><Width>752</Width><Height>480</Height><ScanFormat>0</ScanFormat>"
           "<ScanBuffer>3</ScanBuffer><SleepTime>1</SleepTime></PL7230></Devices>\n"
           "</Engine>\n";
}

// The codes the terminal declares, each with its decoder group (the group id is the
// enable setting's property), the decoder's symbologies in its own order.
struct CodeGroup {
    const char *code;
    uint32_t group;
};
static constexpr CodeGroup kCodeGroups[] = {
    {"Code128", 0x10000},    {"GS1128", 0x10100},    {"Code128Fnc1", 0x10200}, {"ISBT128", 0x10300},
    {"EAN8", 0x10400},       {"EAN13", 0x10500},     {"ISSN", 0x10600},        {"ISBN", 0x10700},
    {"UPCE", 0x10800},       {"UPCA", 0x10900},      {"ITF", 0x10A00},         {"ITF6", 0x10B00},
    {"ITF14", 0x10C00},      {"ITF14W49", 0x10D00},  {"ITF12W49", 0x10E00},    {"Code25B", 0x10F00},
    {"Matrix25", 0x11000},   {"Industrial25", 0x11100}, {"IATA25", 0x11200},   {"Code39", 0x11400},
    {"Codabar", 0x11500},    {"Code93", 0x11600},    {"Code11", 0x11700},      {"Plessey", 0x11800},
    {"MSI", 0x11900},        {"DataBar", 0x11A00},   {"Linear11B", 0x11B00},   {"Composite", 0x11C00},
    {"Code25A", 0x11D00},    // 2D
    {"PDF417", 0x20100},     {"QRCode", 0x20200},    {"Aztec", 0x20300},       {"DataMatrix", 0x20400},
    {"MaxiCode", 0x20500},   {"Matrix2D6", 0x20600}, {"CSCode", 0x20700},      {"MicroPDF417", 0x20800},
    {"MicroQR", 0x20900},
};
static_assert(sizeof kCodeGroups / sizeof kCodeGroups[0] == 38, "29 linear and 9 2D groups");
// Data Matrix reads squares only unless this property is cleared.
constexpr uint32_t kDataMatrixSquareOnly = 0x20405;

// Every code's enable setting ("Enable": value0 off, value1 on); the choices name settings,
// the settings name decoder values. Data Matrix also has "Rectangle" (1 reads rectangles).
// An element with text: <name attributes>text</name>.
void add_element(std::string *out, const std::string &name, const std::string &attributes, const std::string &text) {
    // The text is inserted without escaping because callers also pass finished child elements as
    // text. attributes brings its own leading space, or is empty.
    out->append("<").append(name).append(attributes).append(">").append(text).append("</").append(name).append(">");
}

std::string setting_item(const std::string &name, uint32_t value) {
    char hex[16];
    // The value is written as hex without a prefix: 0x10001 becomes "10001".
    snprintf(hex, sizeof hex, "%x", value);
    return "    <Item name=\"" + name + "\" value=\"" + hex + "\"/>\n";
}

std::string pl7230_code_file(const std::vector<Pl7230Terminal::Setting> &extra) {
    // The two values that the choices below refer to: the names are the decimal spelling of the
    // numbers, 65536 for 0x10000 and 65537 for 0x10001. They are listed once and shared by all
    // settings.
    std::string names = setting_item("65536", 0x10000) + setting_item("65537", 0x10001);
    std::string codes;
    for (const CodeGroup &g : kCodeGroups) {
        std::string setting = std::string(g.code) + "_ENABLE";
        names += setting_item(setting, g.group);
        std::string params;
        add_element(&params, kQrEnable, " value0=\"65536\" value1=\"65537\"", setting);
        // Clearing the low byte of 0x20405 leaves 0x20400, the group of the DataMatrix row, so the
        // extra parameter is added to that code alone.
        if (g.group == (kDataMatrixSquareOnly & ~0xffu)) {
            names += setting_item("DM_SQUARE_ONLY", kDataMatrixSquareOnly);
            // The two choices are swapped against the other settings because the property means
            // squares only: Rectangle 1 selects 65536, which turns the restriction off.
            add_element(&params, "Rectangle", " value0=\"65537\" value1=\"65536\"", "DM_SQUARE_ONLY");
        }
        // A further setting is used only where its code equals the name of a row. Code39 with
        // FullASCII adds the item "Code39_FullASCII" and a parameter FullASCII that refers to it.
        for (const Pl7230Terminal::Setting &e : extra) {
            if (e.code != g.code) continue;
            std::string name = e.code + "_" + e.param;
            names += setting_item(name, e.property);
            add_element(&params, e.param, " value0=\"65536\" value1=\"65537\"", name);
        }
        codes += "    ";
        add_element(&codes, g.code, "", params);
        codes += "\n";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Settings>\n  <EngineSetCodeValue>\n" + names +
           "  </EngineSetCodeValue>\n  <Code>\n" + codes + "  </Code>\n</Settings>\n";
}

// Every code on (or every code off), Data Matrix rectangles read.
std::string pl7230_defaults(bool on, const std::vector<Pl7230Terminal::Setting> &extra) {
    std::string body;
    // The same table and the same extra list as in pl7230_code_file give each declared parameter a
    // default. on decides only the Enable values: Rectangle stays at 1 and each further setting
    // brings its own value.
    for (const CodeGroup &g : kCodeGroups) {
        std::string params;
        add_element(&params, kQrEnable, "", on ? "1" : "0");
        if (g.group == (kDataMatrixSquareOnly & ~0xffu)) add_element(&params, "Rectangle", "", "1");
        for (const Pl7230Terminal::Setting &e : extra) {
            if (e.code == g.code) add_element(&params, e.param, "", e.on ? "1" : "0");
        }
        add_element(&body, g.code, "", params);
    }
    return "<?xml version=\"1.0\"?>\n<Defaults><PL7230>" + body + "</PL7230></Defaults>\n";
}

bool write_encrypted(const std::string &root, const std::string &name, const std::string &plain) {
    std::string cipher;
    return openssl_encrypt(plain, kConfigKey, &cipher) && write_device_file(root, kConfigDir + name, cipher);
}

}  // namespace

// Stops at the first step that fails and leaves what was written so far, so removing the root
// remains with the caller. error may be null and is written only on failure.
bool make_pl7230_terminal(const std::string &root, const Pl7230Terminal &t, std::string *error) {
    auto fail = [error](const std::string &what) {
        if (error != nullptr) *error = what;
        return false;
    };
    std::string lib = kLibraryDir;
    if (!link_libraries(root, kAllLibraries)) return fail("cannot link the host libraries");
    // The libraries are linked, not copied, so a rebuilt one is picked up without laying out the
    // root again. link_file refuses an empty target, which makes decoder, driver and camera all
    // mandatory.
    if (!link_file(root, t.decoder, lib + "libvexo3.so") || !link_file(root, t.driver, lib + "libPL7230.so") ||
        !link_file(root, t.camera, lib + "libframecam.so"))
        return fail("cannot link the build's libraries");
    std::string config = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Config>\n  <ScannerType>none</ScannerType>\n"
                         "  <Scan>PL7230</Scan>\n</Config>\n";
    std::string drivers = "<?xml version=\"1.0\"?>\n<Driver>\n"
                          "  <SWITCH1D name=\"0\">" + std::string(kPl7230SwitchDir) + "</SWITCH1D>\n"
                          "  <SWITCH2D name=\"0\">" + kPl7230Node2d + "</SWITCH2D>\n"
                          "  <I2C name=\"" + std::to_string(kPl7230Channel) + "\">" + kPl7230Bus + "</I2C>\n"
                          "  <MTD name=\"1\">" + kPl7230Mtd + "</MTD>\n"
                          "</Driver>\n";
    std::string images;
    for (const std::string &image : t.images) images += image + "\n";
    std::string model;
    if (t.bus_model) {
        char address[16];
        // Gives "0x5c", so the model holds the line "bus /dev/i2c-2" and then "device /dev/i2c-2
        // 0x5c 1".
        snprintf(address, sizeof address, "0x%02x", kPl7230Address);
        model = std::string("bus ") + kPl7230Bus + "\ndevice " + kPl7230Bus + " " + address + " 1\n";
    }
    // The device nodes are ordinary files, and an empty text still creates its file. Only the
    // camera settings and the bus model are left out when empty. The paths with a trailing slash
    // create the folders themselves. EXTRA is passed even though it is empty, because a
    // placeholder without a value would make render_template fail.
    bool files = write_device_file(root, kConfigDir + std::string("CONFIG.xml"), config) &&
                 write_device_file(root, std::string(kPl7230SwitchDir) + "scan_switch", "") &&
                 write_device_file(root, kPl7230Node2d, "") &&
                 write_device_file(root, kPl7230Mtd, std::string(64, '\0')) &&
                 write_device_file(root, kPl7230ProbePath, "") &&
                 // Without the bus library the node is a plain file: the engine's commands fail
                 // at the kernel, which the driver ignores.
                 write_device_file(root, kPl7230Bus, "") &&
                 write_device_file(root, FRAMECAM_IMAGES_PATH, images) &&
                 (t.camera_config.empty() || write_device_file(root, FRAMECAM_CONFIG_PATH, t.camera_config)) &&
                 (model.empty() || write_device_file(root, kBusModelPath, model)) &&
                 make_parent_dirs(root + "/cache/") && make_parent_dirs(root + "/data/zpt/") &&
                 write_config(root, kConfigDir + std::string("ZPTConfig.xml"), "ZPTConfig.xml",
                              {{"LEVEL", std::to_string(t.log_level)}, {"FILE", t.log_file}, {"EXTRA", ""}}, false);
    if (!files) return fail("cannot write the terminal's files under " + root);
    // These four files are written apart from the plain ones so that a failure names openssl. The
    // code file and the defaults receive the same settings, so that each declared setting also has
    // its value.
    if (!write_encrypted(root, "DRIVEREN", drivers) || !write_encrypted(root, "PL7230EN", pl7230_engine_file()) ||
        !write_encrypted(root, "EngineSettingCodeEN", pl7230_code_file(t.settings)) ||
        !write_encrypted(root, "DEFAULTEN", pl7230_defaults(t.codes_on, t.settings)))
        return fail("cannot encrypt the configuration (openssl)");
    return true;
}

}  // namespace svc_sandbox
