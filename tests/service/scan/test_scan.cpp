// The whole service side from Java on a PL7230 terminal laid out by the sandbox builder: a
// real JVM runs java/ScanScenarios.java (the scanner service's natives, the start-up, the
// PL7230 driver over the host camera library and the build's decoder, the simulated bus
// library), and the scan command as a user runs it. Each JVM exits 0 with nothing from
// -Xcheck:jni, and every wait ends at a hang guard, never a pass mark.
#include <stdio.h>
#include <string.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/system_properties.h>
#include <sys/un.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "sandbox.h"
#include "service_test.h"
#include "support/image_io.h"
#include "support/render.h"
#include "support/symbol.h"

namespace {

// One JVM run ends here at the latest (the real start-up waits included), ten times what a
// run takes on a loaded machine.
constexpr int kRunGuardS = 300;
// A wait on the service socket ends here at the latest: a hang guard, never a pass mark.
constexpr int kSocketGuardMs = 30000;

struct ProgramRun {
    int status = -1;
    std::string out;
    double seconds = 0;
};

// Runs argv in the terminal under root (none when empty), stdout and stderr into one
// text, killed at the hang guard; the sanitizer build's JVMs get the sanitizer runtime.
ProgramRun run_program(const std::vector<std::string> &argv, const std::string &root) {
    std::vector<std::string> extra;
#ifdef JVM_ASAN_RUNTIME
    extra = svc_sandbox::jvm_sanitizer_env(JVM_ASAN_RUNTIME, JVM_ASAN_SUPPRESSIONS);
#endif
    ProgramRun run;
    auto t0 = std::chrono::steady_clock::now();
    run.status = svc_sandbox::run_program(argv, root, extra, true, kRunGuardS, &run.out);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return run;
}

// Nothing of the JVM's JNI checks or the sanitizers in the output.
void expect_clean(const ProgramRun &run) {
    EXPECT_EQ(run.out.find("WARNING in native method"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("FATAL ERROR"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("ERROR: AddressSanitizer"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("runtime error:"), std::string::npos) << run.out;
}

std::string all_bytes() {
    std::string s(256, '\0');
    for (int i = 0; i < 256; ++i) s[static_cast<size_t>(i)] = static_cast<char>(i);
    return s;
}

// A QR symbol in byte mode, frontal, at the largest whole module size (up to 6) that fits
// the frame with its quiet zone.
testkit::Frame render_qr(const std::string &bytes) {
    testkit::SymbolInput input;
    input.data = bytes;
    testkit::Symbol qr = testkit::Encode(input);
    EXPECT_TRUE(qr.ok) << qr.error;
    testkit::RenderOptions options;
    double span = qr.width + 8;
    options.moduleSize = std::min(6.0, std::floor(480 / span));
    options.blurSigma = 0.5;
    return testkit::Render(qr, options).frame;
}

class ScanTest : public ServiceRootTest {
  protected:
    // The terminal with these images in the camera's list (expected bytes beside the ones
    // with a code).
    void lay_out(const std::vector<std::pair<testkit::Frame, std::string>> &images, const std::string &camera = "") {
        svc_sandbox::Pl7230Terminal terminal;
        terminal.decoder = SCAN_DECODER;
        terminal.driver = SCAN_DRIVER;
        terminal.camera = SCAN_CAMERA;
        terminal.bus_model = true;
        terminal.camera_config = camera;
        for (size_t i = 0; i < images.size(); ++i) {
            std::string name = std::to_string(i + 1);
            make_dirs("/data/scan/expected");
            ASSERT_TRUE(testkit::WritePgm(host("/data/scan/" + name + ".pgm"), images[i].first));
            if (!images[i].second.empty()) write_file("/data/scan/expected/" + name, images[i].second);
            terminal.images.push_back("/data/scan/" + name + ".pgm");
        }
        std::string error;
        ASSERT_TRUE(svc_sandbox::make_pl7230_terminal(root_, terminal, &error)) << error;
    }

    ProgramRun java(const std::string &main_class, const std::string &argument) {
        bool bench = main_class == "ScanBench";
        return run_program({SCAN_JAVA, bench ? "-Xshare:auto" : "-Xcheck:jni", "-XX:+UseSerialGC",
                            "-XX:TieredStopAtLevel=1", "-Djava.library.path=" SCAN_JNI_LIBRARY_DIR,
                            "-Dscan.simbus=" SCAN_SIMBUS, "-cp", SCAN_CLASSPATH, main_class, argument},
                           root_);
    }

    std::string property(const char *name) const {
        char value[PROP_VALUE_MAX] = {};
        __system_property_get(name, value);
        return value;
    }
    std::string log_text() const { return read_file("/data/zpt/scan.log"); }
};

TEST_F(ScanTest, JavaScansThroughTheWholeStackAndKeepsItsSettings) {
    testkit::Frame blank(752, 480, 200);
    const std::string first = "https://example.org/scan?first=1";
    std::string thousand;
    for (int i = 0; i < 1000; ++i) thousand.push_back(static_cast<char>('A' + (i * 7) % 26));
    lay_out({{render_qr(first), first},
             {render_qr("x"), "x"},
             {render_qr(std::string(100, 'q')), std::string(100, 'q')},
             {render_qr(thousand), thousand},
             {render_qr(all_bytes()), all_bytes()},
             {blank, ""}});

    ProgramRun road = java("ScanScenarios", "road");
    EXPECT_EQ(road.status, 0) << road.out;
    EXPECT_NE(road.out.find(" passed, 0 failed"), std::string::npos) << road.out;
    expect_clean(road);
    printf("first run: %.2f s\n", road.seconds);

    EXPECT_EQ(property("persist.sys.scan.info"), "PL7230");
    EXPECT_EQ(property("persist.sys.scan.display"), "PL7230");
    EXPECT_NE(read_file("/cache/CONFIG.xml").find("<ScannerType>PL7230</ScannerType>"), std::string::npos)
        << read_file("/cache/CONFIG.xml");
    // Start commands to the engine, then the stop command; the 2D node is off.
    std::string bus = read_file(svc_sandbox::kBusJournalPath);
    size_t start = bus.find("5c w: 55 01 AA = 1\n5c w: 59 01 A6 = 1\n");
    EXPECT_NE(start, std::string::npos) << bus;
    EXPECT_NE(bus.find("5c w: 55 00 AB = 1\n5c w: 59 00 A7 = 1\n", start), std::string::npos) << bus;
    EXPECT_EQ(read_file(svc_sandbox::kPl7230Node2d), "0");
    std::string log = log_text();
    for (const char *line : {"Now Scanner [PL7230] probe", "**************************Default Setting*************************",
                             "Tpye PL7230 [1]"})
        EXPECT_NE(log.find(line), std::string::npos) << line;

    // The same terminal again: the fast path, no default pushed, QR Code still off.
    size_t before = log.size();
    ProgramRun again = java("ScanScenarios", "again");
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_NE(again.out.find(" passed, 0 failed"), std::string::npos) << again.out;
    expect_clean(again);
    std::string later = log_text().substr(before);
    EXPECT_NE(later.find("Tpye PL7230 [0]"), std::string::npos) << later;
    EXPECT_EQ(later.find("Default Setting"), std::string::npos);
    EXPECT_EQ(later.find("Now Scanner [PL7230] probe"), std::string::npos);
    printf("second run: %.2f s\n", again.seconds);
}

// Runs scan with these arguments: its run, with the lines it printed on stdout (its own
// messages, which start with "scan: ", left out).
ProgramRun run_scan(const std::vector<std::string> &args, std::vector<std::string> *lines) {
    std::vector<std::string> argv = {SCAN_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    ProgramRun run = run_program(argv, "");
    for (const std::string &l : split_lines(run.out))
        if (l.rfind("scan: ", 0) != 0) lines->push_back(l);
    return run;
}

// The scan command as a user runs it: a table of command lines. A read takes a fraction
// of a second; the time-out given is generous, except where nothing is to be read.
TEST_F(ScanTest, TheScanCommandPrintsOneLinePerImage) {
    make_dirs("/images");
    const std::string png = host("/images/qr.png"), pgm = host("/images/other.pgm"), blank = host("/images/blank.pgm");
    ASSERT_TRUE(testkit::WritePng(png, render_qr("scan png")));
    ASSERT_TRUE(testkit::WritePgm(pgm, render_qr(std::string("pgm \x01\xff\\", 7))));
    ASSERT_TRUE(testkit::WritePgm(blank, testkit::Frame(300, 200, 180)));
    const std::string missing = host("/images/missing.png");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> lines; // exact lines on stdout, in order
        const char *message;            // in the output, or nullptr
    };
    const Case cases[] = {
        // Two images in one run, each line with its own text.
        // The text as UTF-8 (these bytes are not UTF-8: ISO 8859-1), control characters escaped.
        {{"--timeout", "30", png, pgm}, 0, {png + ": QR Code (57) scan png", pgm + ": QR Code (57) pgm \\x01\xC3\xBF\\\\"}, nullptr},
        // Refused before any JVM starts.
        {{missing}, 2, {}, "missing.png"},
        {{"--timeout", "0"}, 2, {}, "bad or missing seconds"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.back());
        std::vector<std::string> lines;
        ProgramRun run = run_scan(c.args, &lines);
        EXPECT_EQ(run.status, c.status) << run.out;
        EXPECT_EQ(lines, c.lines) << run.out;
        if (c.message != nullptr) {
            EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
        }
        expect_clean(run);
    }
}

// An image without a code and JSON lines; with no image, decode-image's samples, each read
// through scan exactly when decode-image reads it, with the same text (decode-image:
// "NAME: TYPE (0xID) AIM TEXT", scan: "NAME: TYPE (CODETYPE) TEXT"). Slow: each miss waits out its
// time-out.
TEST_F(ScanTest, SlowScanCommandMissesAndSamples) {
    make_dirs("/images");
    const std::string blank = host("/images/blank.pgm");
    ASSERT_TRUE(testkit::WritePgm(blank, testkit::Frame(300, 200, 180)));
    std::vector<std::string> lines;
    ProgramRun none = run_scan({"--json", "--timeout", "1", blank}, &lines);
    EXPECT_EQ(none.status, 1) << none.out;
    EXPECT_EQ(lines, std::vector<std::string>{"{\"file\":\"" + blank + "\",\"decoded\":false}"}) << none.out;
    expect_clean(none);

    std::vector<std::string> ours;
    ProgramRun samples = run_scan({"--timeout", "10"}, &ours);
    ProgramRun reference = run_program({DECODE_IMAGE_TOOL}, "");
    expect_clean(samples);
    std::vector<std::string> theirs = split_lines(reference.out);
    ASSERT_EQ(ours.size(), theirs.size()) << samples.out << reference.out;
    for (size_t i = 0; i < ours.size(); ++i) {
        SCOPED_TRACE(theirs[i]);
        bool read = theirs[i].find(": no code") == std::string::npos;
        ASSERT_EQ(ours[i].find(": no code") == std::string::npos, read) << ours[i];
        if (!read) continue;
        size_t text = ours[i].find(") ", ours[i].find(": ") + 2);
        ASSERT_NE(text, std::string::npos);
        std::string suffix = ours[i].substr(text + 1);
        EXPECT_EQ(theirs[i].compare(theirs[i].size() - suffix.size(), suffix.size(), suffix), 0) << ours[i];
    }
    EXPECT_EQ(samples.status, reference.status);
}

// The benchmark (bench/service/ScanBench.java) on this terminal: it prints its figures;
// nothing here is a pass mark but clean exits.
TEST_F(ScanTest, SlowBenchmarkScanTimings) {
    const std::string text = "https://example.org/scan?bench=1";
    lay_out({{render_qr(text), text}}, "rate=30\n");
    ProgramRun latency = java("ScanBench", "latency");
    EXPECT_EQ(latency.status, 0) << latency.out;
    printf("%swhole run with the real start-up waits: %.2f s\n", latency.out.c_str(), latency.seconds);
    write_file("/data/framecam/framecam.conf", "rate=1000\n");
    ProgramRun throughput = java("ScanBench", "throughput");
    EXPECT_EQ(throughput.status, 0) << throughput.out;
    printf("%s", throughput.out.c_str());
}

// Values that no setting takes, through Java: refused, the database keeps its table, and a
// good value set in the same run is there after a restart.
TEST_F(ScanTest, RefusedSettingsChangeNothingAndGoodOnesSurviveARestart) {
    const std::string text = "settings";
    lay_out({{render_qr(text), text}});
    ProgramRun first = java("ScanScenarios", "settings");
    EXPECT_EQ(first.status, 0) << first.out;
    EXPECT_NE(first.out.find(" passed, 0 failed"), std::string::npos) << first.out;
    expect_clean(first);
    std::string log = log_text();
    EXPECT_NE(log.find("scanner_set refused [QRCode] [Enable] [0' where 1=1; DROP TABLE Decode;] [35]"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("scanner_set refused [Code128] [Enable] [0"), std::string::npos);
    std::string rows;
    ASSERT_TRUE(svc_sandbox::run_tool({"sqlite3", host("/cache/Decode.db"),
                                       "SELECT State FROM Decode WHERE CodeID='QRCode' AND Attribute='Enable';"
                                       "SELECT State FROM Decode WHERE CodeID='Code128' AND Attribute='Enable';"},
                                      &rows));
    EXPECT_EQ(rows, "1\n0\n");
    ProgramRun again = java("ScanScenarios", "settings-again");
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_NE(again.out.find(" passed, 0 failed"), std::string::npos) << again.out;
    expect_clean(again);
}

// No database can be opened (a folder in its place): a set cannot be stored and fails,
// and after a restart with a database the setting is as it was.
TEST_F(ScanTest, WithoutADatabaseASetFails) {
    const std::string text = "no database";
    lay_out({{render_qr(text), text}});
    make_dirs("/cache/Decode.db");
    ProgramRun run = java("ScanScenarios", "settings-nodb");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find(" passed, 0 failed"), std::string::npos) << run.out;
    expect_clean(run);
    EXPECT_NE(log_text().find("scanner_set not stored, undone [QRCode] [Enable] [0] [no database]"), std::string::npos);
    // Restarted with a database: QR Code is on, as the failed set left it.
    std::filesystem::remove_all(host("/cache/Decode.db"));
    ProgramRun again = java("ScanScenarios", "settings-nodb-again");
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_NE(again.out.find(" passed, 0 failed"), std::string::npos) << again.out;
    expect_clean(again);
}

// ---- the service socket, with raw clients beside the Java service ----

constexpr char kServiceSocket[] = "com.corvane.brevik.jnisocket";

int connect_service() {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path + 1, kServiceSocket, strlen(kServiceSocket));
    socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + strlen(kServiceSocket));
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&addr), len) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

std::string get_info(uint32_t seq) {
    uint8_t h[16] = {};
    memcpy(h, &seq, 4);
    h[4] = 0x01;
    h[5] = 0x02;
    h[7] = 0xAA;
    h[8] = 2;
    h[9] = 1;
    return std::string(reinterpret_cast<char *>(h), sizeof h);
}

// The largest payload a link message may announce (its send buffer less the header).
constexpr uint32_t kLargestPayload = 6143984;

// A header (and what follows it) announcing length payload bytes.
std::string with_length(std::string message, uint32_t length) {
    memcpy(message.data() + 12, &length, 4);
    return message;
}

bool send_all(int fd, const std::string &bytes) {
    return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// Reads until the reply to seq: success for GetInfo's answer (status 0, 28 bytes); a
// failure says why: another answer to it, the end of the connection, or the end of the time.
testing::AssertionResult reply_to(int fd, uint32_t seq, int limit_ms = kSocketGuardMs) {
    std::string got;
    auto t0 = std::chrono::steady_clock::now();
    auto end = t0 + std::chrono::milliseconds(limit_ms);
    auto after = [&] {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
        return std::to_string(ms.count()) + " ms";
    };
    int others = 0;
    while (std::chrono::steady_clock::now() < end) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 10) != 1) continue;
        char buf[4096];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            std::string how = n == 0 ? "closed by the server" : std::string("failed: ") + strerror(errno);
            return testing::AssertionFailure() << "no reply to " << seq << ": the connection " << how << " after "
                                               << after() << " (" << others << " other messages, " << got.size()
                                               << " bytes of one unfinished)";
        }
        got.append(buf, static_cast<size_t>(n));
        while (got.size() >= 16) {
            uint32_t s, length;
            memcpy(&s, got.data(), 4);
            memcpy(&length, got.data() + 12, 4);
            if (got.size() < 16 + length) break;
            // A reply (direction 0) to seq: GetInfo's when its status is 0.
            if (s == seq && static_cast<uint8_t>(got[7]) == 0) {
                const unsigned status = static_cast<uint8_t>(got[10]);
                if (status == 0 && length == 28)
                    return testing::AssertionSuccess() << "answered " << seq << " after " << after();
                return testing::AssertionFailure() << "reply to " << seq << " of status " << status << " and "
                                                   << length << " bytes after " << after();
            }
            ++others;
            got.erase(0, 16 + length);
        }
    }
    return testing::AssertionFailure() << "no reply to " << seq << " in " << limit_ms << " ms (" << others
                                       << " other messages, " << got.size() << " bytes of one unfinished)";
}

bool closed_by_server(int fd, int limit_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 10) != 1) continue;
        char buf[4096];
        if (recv(fd, buf, sizeof buf, 0) <= 0) return true;
    }
    return false;
}

// The running service's socket: peers that close half way through a message (within the
// header, after part of a payload, after part of the largest one), a refused length, a
// message left unfinished by a peer that stays, two clients interleaving halves, and a
// third client waiting while two hold the slots. GetInfo is answered throughout.
TEST_F(ScanTest, TheServiceSocketServesEveryConnectionOnItsOwn) {
    lay_out({{render_qr("socket"), "socket"}});
    ProgramRun run;
    std::thread jvm([&] { run = java("ScanScenarios", "serve"); });
    // The clients' work; the service is told to end whatever it found.
    auto clients = [&] {
        // The socket listens before the service's handler is in (a request meanwhile is
        // answered as not handled): wait until GetInfo is answered.
        ASSERT_TRUE(eventually([&] {
            const int probe = connect_service();
            const bool answered = probe >= 0 && send_all(probe, get_info(899)) && reply_to(probe, 899);
            if (probe >= 0) close(probe);
            return answered;
        })) << "the service answering GetInfo";
        uint32_t seq = 1;
        {
            // A header announcing 1000 bytes, 10 of them, and the end of the connection.
            int bad = connect_service();
            ASSERT_GE(bad, 0);
            std::string h = get_info(900);
            uint32_t length = 1000;
            memcpy(h.data() + 12, &length, 4);
            EXPECT_TRUE(send_all(bad, h + std::string(10, 'x')));
            close(bad);
            for (int i = 0; i < 10; ++i) {
                int fd = connect_service();
                ASSERT_GE(fd, 0);
                EXPECT_TRUE(send_all(fd, get_info(seq)));
                EXPECT_TRUE(reply_to(fd, seq)) << "client " << i;
                ++seq;
                close(fd);
            }
        }
        // A peer that leaves after 8 header bytes, or after a header of the largest length
        // and 100 bytes: the clients after it are answered.
        for (const std::string &cut : {get_info(901).substr(0, 8), with_length(get_info(902), kLargestPayload) + std::string(100, 'y')}) {
            int bad = connect_service();
            ASSERT_GE(bad, 0);
            EXPECT_TRUE(send_all(bad, cut));
            close(bad);
            for (int i = 0; i < 3; ++i) {
                int fd = connect_service();
                ASSERT_GE(fd, 0);
                EXPECT_TRUE(send_all(fd, get_info(seq)));
                EXPECT_TRUE(reply_to(fd, seq)) << "client " << i << " after " << cut.size() << " bytes";
                ++seq;
                close(fd);
            }
        }
        {
            // A refused length and a request behind it in the same write: the connection is
            // closed, its request never served, and another client is answered.
            int bad = connect_service();
            ASSERT_GE(bad, 0);
            EXPECT_TRUE(send_all(bad, with_length(get_info(903), kLargestPayload + 1) + get_info(904)));
            // Read until the close: no reply on the way.
            EXPECT_FALSE(reply_to(bad, 904)) << "the refused connection's request was answered";
            EXPECT_TRUE(closed_by_server(bad, kSocketGuardMs)) << "the refused connection closed";
            close(bad);
            int fd = connect_service();
            ASSERT_GE(fd, 0);
            EXPECT_TRUE(send_all(fd, get_info(seq)));
            EXPECT_TRUE(reply_to(fd, seq));
            ++seq;
            close(fd);
        }
        {
            // A header of the largest length and 10 bytes, and the peer stays: another client
            // is answered meanwhile, and the stalled connection is closed once the message
            // has used up its time (5 s for the largest).
            int stalled = connect_service();
            ASSERT_GE(stalled, 0);
            auto t0 = std::chrono::steady_clock::now();
            EXPECT_TRUE(send_all(stalled, with_length(get_info(905), kLargestPayload) + std::string(10, 'z')));
            int fd = connect_service();
            ASSERT_GE(fd, 0);
            EXPECT_TRUE(send_all(fd, get_info(seq)));
            EXPECT_TRUE(reply_to(fd, seq));
            ++seq;
            EXPECT_TRUE(closed_by_server(stalled, kSocketGuardMs)) << "the stalled connection closed";
            EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(4900));
            close(stalled);
            EXPECT_TRUE(send_all(fd, get_info(seq)));
            EXPECT_TRUE(reply_to(fd, seq));
            ++seq;
            close(fd);
        }
        {
            // Half a request from A, a whole one from B, the rest from A.
            int a = connect_service(), b = connect_service();
            ASSERT_TRUE(a >= 0 && b >= 0);
            std::string ra = get_info(100), rb = get_info(200);
            EXPECT_TRUE(send_all(a, ra.substr(0, 7)));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_TRUE(send_all(b, rb));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_TRUE(send_all(a, ra.substr(7)));
            EXPECT_TRUE(reply_to(a, 100));
            EXPECT_TRUE(reply_to(b, 200));
            close(a);
            close(b);
        }
        {
            // Two clients, served and then silent; a third that asks takes the slot of the one
            // that has held its slot longest.
            int a = connect_service();
            ASSERT_GE(a, 0);
            EXPECT_TRUE(send_all(a, get_info(301)));
            EXPECT_TRUE(reply_to(a, 301));
            int b = connect_service();
            ASSERT_GE(b, 0);
            EXPECT_TRUE(send_all(b, get_info(302)));
            EXPECT_TRUE(reply_to(b, 302));
            int c = connect_service();
            ASSERT_GE(c, 0);
            EXPECT_TRUE(send_all(c, get_info(300)));
            EXPECT_TRUE(reply_to(c, 300));
            EXPECT_TRUE(closed_by_server(a, kSocketGuardMs)) << "the longest silent connection closed";
            close(a);
            close(b);
            close(c);
        }
    };
    clients();
    write_file("/data/scan/done", "");
    jvm.join();
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find(" passed, 0 failed"), std::string::npos) << run.out;
    expect_clean(run);
    EXPECT_NE(log_text().find("zpt_net_init =================== init"), std::string::npos);
}

}  // namespace
