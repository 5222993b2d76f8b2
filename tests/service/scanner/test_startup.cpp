// Service start-up and engine probing, the settings cache and the exported scanner API,
// against the test engine plug-ins with the recording sleep seam.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <thread>

#include "gt51x0_sim.h"
#include "startup_test.h"

namespace {

// The lines of one engine's journal that begin with prefix.
std::vector<std::string> lines_with(const std::vector<std::string> &lines, const std::string &prefix) {
    // The order of the journal is kept, so callers can compare whole sequences. A line shorter
    // than the prefix does not match, because compare stops at the end of the line.
    std::vector<std::string> out;
    for (const std::string &l : lines)
        if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
    return out;
}

// Walks the circular list from the head until it returns to the head, and answers null when no
// name is equal. It needs m_scanner_dev to be set, so call it only between start-up and close.
CODE_GROUP *group_named(const char *name) {
    for (struct list_head *n = m_scanner_dev->codeGroups.next; n != &m_scanner_dev->codeGroups; n = n->next) {
        // The link is embedded in the group, so subtracting its offset gives the group's address.
        // The head is not part of a group and must not be converted, which the loop condition
        // ensures.
        CODE_GROUP *g = reinterpret_cast<CODE_GROUP *>(reinterpret_cast<char *>(n) - offsetof(CODE_GROUP, node));
        if (strcmp(g->name, name) == 0) return g;
    }
    return nullptr;
}

// ---- start-up ----

TEST_F(StartupTest, TheAnsweringEngineIsFoundRecordedGivenItsDefaultsAndReadBack) {
    // The recorded type none matches no candidate, so start-up probes the list in order: MOCKA is
    // silent and MOCKB answers.
    write_config("none", {"MOCKA", "MOCKB"});
    add_engine("MOCKA", 1, 1, {"probe=-1"});
    add_engine("MOCKB", 1, 1, {"probe=0", "sync.QRCode.Enable=1", "sync.QRCode.Maxlen=20", "sync.Aztec.Minlen=-5"});
    // MOCKA has defaults too, to show that those of a silent engine are not sent. The 16-character
    // name is one over the limit, and NoParams has nothing to send.
    write_defaults(
        "<MOCKA><QRCode><Enable>0</Enable></QRCode></MOCKA>"
        "<MOCKB><QRCode><Enable>1</Enable><Minlen>4</Minlen></QRCode><Aztec><Enable>1</Enable></Aztec>"
        "<SixteenCharsCode><Enable>1</Enable></SixteenCharsCode><NoParams/></MOCKB>");
    // The names read "Unkown Engine" until the probe publishes: seen at its first fixed wait.
    std::string info_before, display_before;
    sim_sleep_set_hook([&](int ms) {
        // Only the first 500 ms wait is of interest. Once the names are stored, later waits must
        // not replace them with the published ones.
        if (ms != 500 || !info_before.empty()) return;
        info_before = property("persist.sys.scan.info");
        display_before = property("persist.sys.scan.display");
    });
    start();
    // The hook refers to local variables of this test, so it is removed as soon as start-up has
    // passed the point of interest.
    sim_sleep_set_hook(nullptr);
    EXPECT_EQ(info_before, "Unkown Engine");
    EXPECT_EQ(display_before, "Unkown Engine");

    std::string log = log_text();
    // Fatal, because the order check below means nothing when the first line is missing.
    ASSERT_NE(log.find("Now Scanner [MOCKA] probe "), std::string::npos);
    EXPECT_LT(log.find("Now Scanner [MOCKA] probe "), log.find("Now Scanner [MOCKB] probe "));
    EXPECT_TRUE(logged("Found Sensor XML Src [/system/usr/xml/CONFIG.xml] Cache [/cache/CONFIG.xml] Index [2]"));
    EXPECT_TRUE(logged("Fount Driver XML [/system/usr/xml/DRIVEREN]"));
    EXPECT_TRUE(logged("Tpye MOCKB [1]"));
    // The engine that answered is written into the cached copy, replacing none there.
    EXPECT_NE(read_file("/cache/CONFIG.xml").find("<ScannerType>MOCKB</ScannerType>"), std::string::npos);
    EXPECT_EQ(read_file(std::string(kConfigDir) + "CONFIG.xml").find("MOCKB</ScannerType>"), std::string::npos)
        << "the configuration directory's file is only ever copied";

    // Every default of B once, none of A's, the overlong code never sent under a cut name.
    EXPECT_EQ(lines_with(calls("MOCKB"), "set "),
              (std::vector<std::string>{"set QRCode Enable 1", "set QRCode Minlen 4", "set Aztec Enable 1"}));
    EXPECT_TRUE(logged("sync_default_setting code [SixteenCharsCode] longer than 15 characters, skipped"));
    EXPECT_TRUE(lines_with(calls("MOCKA"), "set ").empty());
    // Read back in list order; the cache holds what the engine answered.
    EXPECT_EQ(lines_with(calls("MOCKB"), "sync "),
              (std::vector<std::string>{"sync QRCode Enable", "sync QRCode Minlen", "sync QRCode Maxlen",
                                        "sync Aztec Enable", "sync Aztec Minlen"}));
    char out[32] = {};
    // The result is the length of the text, so 20 and -5 both answer 2.
    EXPECT_EQ(zpt_scangetparam("QRCode", "Maxlen", out), 2);
    EXPECT_STREQ(out, "20");
    EXPECT_EQ(zpt_scangetparam("Aztec", "Minlen", out), 2);
    EXPECT_STREQ(out, "-5");
    EXPECT_EQ(group_named("Empty"), nullptr) << "an empty code element is not cached";

    EXPECT_EQ(property("persist.sys.scan.info"), "MOCKB");
    EXPECT_EQ(property("persist.sys.scan.display"), "MOCKB");
    char engine[ZPT_ENGINE_TEXT_MAX] = {};
    EXPECT_EQ(zpt_getengine(engine), 0);
    EXPECT_STREQ(engine, "MOCKB");
    EXPECT_EQ(get_module_ops(PORT_KIND_I2C, 1) != nullptr, true);
    EXPECT_EQ(get_module_ops(PORT_KIND_MTD, 1) != nullptr, true);

    // The sum of the waits is printed for information and not checked, so a longer start-up shows
    // in the output without failing the test.
    std::vector<int> waits;
    for (const SimWait &w : sim_sleep_waits()) waits.push_back(w.ms);
    int total = std::accumulate(waits.begin(), waits.end(), 0);
    printf("start-up fixed waits: %d ms in %zu waits\n", total, waits.size());
}

TEST_F(StartupTest, WakeLinesChangeOnlyWhereTheWakeModeChangesAndAllPowerComesFirst) {
    write_config("none", {"MOCKA", "MOCKB", "MOCKC"});
    // The third argument is the wake mode: MOCKA and MOCKB share 1, while MOCKC has 0.
    add_engine("MOCKA", 2, 1, {"probe=-1"});
    add_engine("MOCKB", 2, 1, {"probe=-1"});
    add_engine("MOCKC", 2, 0, {"probe=-1"});
    start();
    EXPECT_TRUE(logged("Wait For System No Need"));
    // The line changes, the fixed waits and the probes in one order.
    std::vector<std::pair<uint64_t, std::string>> events;
    for (const SimIo &io : sim_io_journal()) {
        // Going through c_str() ends the text at the first zero byte, so a terminator that was
        // written along does not disturb the comparisons.
        std::string bytes(io.bytes.c_str());
        if (io.op == 'w' && io.path == "/sys/scan/scan_switch" && bytes.rfind("wake", 0) == 0)
            events.push_back({io.seq, bytes});
        // A probe is recognised by the line that the mock writes to its own journal. That write
        // passes through the same I/O journal and so has a sequence number as well.
        for (const char *name : {"MOCKA", "MOCKB", "MOCKC"})
            if (io.op == 'w' && io.path == mock_engine::journal_path(name) && io.bytes == "probe\n")
                events.push_back({io.seq, std::string("probe ") + name});
    }
    // The 500 ms wait follows the power-up and a 200 ms wait follows each change of the wake line.
    // Other waits do not matter for this order.
    for (const SimWait &w : sim_sleep_waits())
        if (w.ms == 200 || w.ms == 500) events.push_back({w.seq, std::to_string(w.ms)});
    // Pairs compare by their first member, so this merges the I/O and the waits by sequence
    // number.
    std::sort(events.begin(), events.end());
    std::vector<std::string> order;
    for (const auto &e : events) order.push_back(e.second);
    auto first_probe = std::find(order.begin(), order.end(), "probe MOCKA");
    ASSERT_NE(first_probe, order.end());
    auto all_power = std::find(order.begin(), order.end(), "500");
    ASSERT_NE(all_power, order.end());
    EXPECT_LT(all_power, first_probe);
    // The engines are powered together and share one wait instead of taking 500 ms each.
    EXPECT_EQ(std::count(order.begin(), order.end(), "500"), 1);
    // The slice begins behind the power wait and ends with the last probe, which leaves out the
    // binding that follows.
    std::vector<std::string> probing(all_power + 1, std::find(order.begin(), order.end(), "probe MOCKC") + 1);
    // The line is set once for MOCKA and MOCKB, which share a wake mode, and changes only before
    // MOCKC. Each change costs 200 ms, so two waits serve three probes.
    EXPECT_EQ(probing, (std::vector<std::string>{"wake_on", "200", "probe MOCKA", "probe MOCKB", "wake_off", "200",
                                                 "probe MOCKC"}));
    // Nobody answered: the first candidate is bound anyway and the device is ready at once.
    EXPECT_EQ(calls("MOCKA"), (std::vector<std::string>{"probe", "init", "open"}));
    // Unknow means that probing ended without an answer. It differs from Unkown Engine, the text
    // that stands there until probing has finished.
    EXPECT_EQ(property("persist.sys.scan.info"), "Unknow");
    EXPECT_EQ(property("persist.sys.scan.display"), "Unknow");
    EXPECT_EQ(zpt_scangetstate(), 1);
}

TEST_F(StartupTest, TheWaitPathIsWaitedForThirtyRoundsAtMostAndReadWhole) {
    // The parts add up to 6 + 79 + 6 = 91 characters, long enough to show a path that gets cut on
    // the way.
    std::string long_path = "/data/" + std::string(79, 'w') + "/ready";
    ASSERT_EQ(long_path.size(), 91u);
    struct Case {
        const char *what;
        std::string path;
        bool present;
        int rounds;
    };
    // A round is one 100 ms wait, so the missing path costs 30 rounds or 3000 ms, and a path that
    // is already there costs none.
    const Case cases[] = {
        {"a path that never appears", "/data/never-there", false, 30},
        {"a 91-character path that is there", long_path, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        write_config("MOCKB", {"MOCKB"});
        add_engine("MOCKB", 1, 1, {"probe=0"});
        if (c.present) write_file(c.path, "up");
        ASSERT_EQ(property_set("persist.sys.wait", c.path.c_str()), 0);
        // The recorded waits would otherwise carry over, and the 30 rounds of the first row would
        // be counted again in the second.
        sim_sleep_clear();
        FileTail log(service_log_file());
        start();
        int rounds = 0;
        for (const SimWait &w : sim_sleep_waits()) rounds += w.ms == 100 ? 1 : 0;
        EXPECT_EQ(rounds, c.rounds);
        // The line with the limit appears only when there was something to wait for. The finish
        // line comes in both rows, so start-up goes on even if the path never appears.
        EXPECT_EQ(log.contains("Wait For System Ready [" + c.path + "] [30]"), c.rounds > 0);
        EXPECT_TRUE(log.contains("Wait For System Finish"));
        // The service has to be closed before the next row can start it afresh.
        EXPECT_EQ(zpt_scandeinit(), 1);
    }
}

// A row is one complete start: the recorded engine, the candidates, their scripted answers, and
// what must be visible from outside afterwards.
struct Outcome {
    const char *what;
    const char *scanner_type;
    // Candidates in probe order. A name without an installed library yields no engine.
    std::vector<std::string> scans;
    // Several probe answers separated by a comma are given one after the other: -1,0 is silent at
    // first and answers the second time.
    std::vector<std::string> a_behaviour;
    std::vector<std::string> b_behaviour;
    // Ready means that zpt_scangetstate answers 1. That also holds when nobody answered but the
    // first candidate could be bound.
    bool ready;
    const char *info;       // the published name
    const char *recorded;   // ScannerType in the cached file afterwards
    // Defaults go out only when the engine found is not the recorded one, so a restart with the
    // same engine keeps its settings.
    bool defaults_pushed;
    bool read_back;
    // When true, neither content nor modification time may change. When false, the row makes no
    // claim about the file being rewritten.
    bool cache_untouched;
};

TEST_F(StartupTest, ProbeOutcomes) {
    // The rows differ in where start-up leaves its normal path. Note the failing init: MOCKB did
    // answer the probe, so it is recorded although the service never becomes ready.
    const Outcome cases[] = {
        {"recorded engine answers", "MOCKB", {"MOCKA", "MOCKB"}, {"probe=-1"}, {"probe=0"}, true, "MOCKB", "MOCKB",
         false, true, true},
        {"recorded engine silent first, found by the full probe", "MOCKB", {"MOCKA", "MOCKB"}, {"probe=-1"},
         {"probe=-1,0"}, true, "MOCKB", "MOCKB", false, true, false},
        {"recorded engine answers neither 0 nor -1 first", "MOCKB", {"MOCKA", "MOCKB"}, {"probe=-1"}, {"probe=5,0"},
         true, "MOCKB", "MOCKB", false, true, false},
        {"another engine answers", "MOCKA", {"MOCKA", "MOCKB"}, {"probe=-1"}, {"probe=0"}, true, "MOCKB", "MOCKB",
         true, true, false},
        {"nobody answers", "none", {"MOCKA", "MOCKB"}, {"probe=-1"}, {"probe=-1"}, true, "Unknow", "none", false,
         false, false},
        {"the bound engine's init fails", "none", {"MOCKB"}, {}, {"probe=0", "init=-1"}, false, "Unkown Engine",
         "MOCKB", false, false, false},
        {"nothing to bind", "none", {"MOCKX"}, {}, {}, false, "Unkown Engine", "none", false, false, false},
    };
    for (const Outcome &c : cases) {
        SCOPED_TRACE(c.what);
        write_config(c.scanner_type, c.scans);
        add_engine("MOCKA", 1, 1, c.a_behaviour);
        add_engine("MOCKB", 1, 0, c.b_behaviour);
        write_defaults("<MOCKB><QRCode><Enable>1</Enable></QRCode></MOCKB>");
        // A cached copy from an earlier start.
        write_file("/cache/CONFIG.xml", read_file(std::string(kConfigDir) + "CONFIG.xml"));
        struct stat before{};
        ASSERT_EQ(stat(host("/cache/CONFIG.xml").c_str(), &before), 0);
        std::string bytes_before = read_file("/cache/CONFIG.xml");
        // The journals outlast a start, so they are emptied for the set and sync checks to see
        // this row's calls alone.
        write_file("/data/mock/MOCKA.calls", "");
        write_file("/data/mock/MOCKB.calls", "");
        FileTail log(service_log_file());

        // This start does not wait for readiness, which two rows never reach. The end of the
        // start-up threads is the common point from which the results are final.
        start(false);
        ASSERT_TRUE(threads_ended());
        EXPECT_EQ(zpt_scangetstate(), c.ready ? 1 : 0);
        EXPECT_EQ(property("persist.sys.scan.info"), c.info);
        std::string cached = read_file("/cache/CONFIG.xml");
        EXPECT_NE(cached.find(std::string("<ScannerType>") + c.recorded + "</ScannerType>"), std::string::npos)
            << cached;
        // Comparing against the negated flag checks both directions: the calls must be there when
        // expected and absent when not.
        EXPECT_EQ(lines_with(calls("MOCKB"), "set ").empty(), !c.defaults_pushed);
        EXPECT_EQ(lines_with(calls("MOCKB"), "sync ").empty(), !c.read_back);
        if (c.cache_untouched) {
            struct stat after{};
            ASSERT_EQ(stat(host("/cache/CONFIG.xml").c_str(), &after), 0);
            EXPECT_EQ(cached, bytes_before);
            // Equal bytes would not reveal a rewrite with the same content, so the time is
            // compared down to the nanosecond.
            EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
            EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        }
        if (!c.ready) {
            // The buffer starts with other text, so the comparison below proves that zpt_getengine
            // wrote its answer into it.
            char out[32] = "x";
            // Without a ready engine the calls answer 0 instead of failing hard. For open and the
            // settings 0 means refused, whereas 0 from zpt_getengine is its normal answer.
            EXPECT_EQ(zpt_scanopen(), 0);
            EXPECT_EQ(zpt_scanclose(), 0);
            EXPECT_EQ(zpt_scanstartdecode([](int, DECODE_RESULT *, int) { return 0; }, 0), 0);
            EXPECT_EQ(zpt_scanstopdecode(0), 0);
            EXPECT_EQ(zpt_scansetparam("QRCode", "Enable", "1"), 0);
            EXPECT_EQ(zpt_scangetparam("QRCode", "Enable", out), 0);
            EXPECT_EQ(zpt_setscanioctrl(SCANNER_IOCTRL_CHECK_LENGTH, 0, nullptr), 0);
            EXPECT_EQ(zpt_getscantype(), 0);
            uint8_t image[4] = {};
            EXPECT_EQ(zpt_scanewimage(image, 2, 2), 0);
            EXPECT_EQ(zpt_getengine(out), 0);
            EXPECT_STREQ(out, "Unkown Engine");
            for (const char *line : {"ScanOpen No init", "ScanClose No init", "ScanStartDecode No init",
                                     "ScanStopDecode No init", "ScansetParam No init", "ScangetParam No init",
                                     "SetScanIOCtrl No init"})
                EXPECT_TRUE(log.contains(line)) << line;
        }
        // Closing answers 1 even after a start that never became ready.
        EXPECT_EQ(zpt_scandeinit(), 1);
    }
    EXPECT_TRUE(logged("probe_proc No Engine To Bind"));
}

// ---- pending upgrade ----

TEST_F(StartupTest, APendingUpgradeReachesTheEngineOnceAndIsClearedWhenDoneOrImpossible) {
    struct Case {
        const char *what;
        // The library build installed as MOCKB. The mock keeps its journal under the build name,
        // so the journal is read by this column and not by the engine name.
        const char *engine_build;
        std::string file;
        const char *answer;
        const char *property_after;
        const char *request;  // the journal line of the request, or "" for none
        const char *log;
    };
    // FIRMWARE is 8 bytes, 46 49 52 4D 57 41 52 45 in hexadecimal, so len and data show that the
    // whole file arrived. The property keeps the path only after a refusal; success, an empty file
    // and an engine without the call all set it to NONE.
    const Case cases[] = {
        {"accepted", "MOCKB", "FIRMWARE", "ioctrl.0x105=0", "NONE",
         "ioctrl 0x105 0 type=2 oper=0 len=8 data=4649524D57415245", nullptr},
        {"refused", "MOCKB", "FIRMWARE", "ioctrl.0x105=-1", "/data/fw.bin",
         "ioctrl 0x105 0 type=2 oper=0 len=8 data=4649524D57415245", nullptr},
        {"an empty file", "MOCKB", "", "ioctrl.0x105=0", "NONE", "", nullptr},
        {"an engine without scanner_ioctrl", "MOCKI", "FIRMWARE", "", "NONE", "", "API ========== NULL"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        write_config("MOCKB", {"MOCKB"});
        add_engine("MOCKB", 1, 1, {"probe=0", c.answer}, c.engine_build);
        write_file("/data/mock/" + std::string(c.engine_build) + ".calls", "");
        write_file("/data/fw.bin", c.file);
        ASSERT_EQ(property_set("persist.sys.upgrade.filename", "/data/fw.bin"), 0);
        FileTail log(service_log_file());
        start();
        EXPECT_EQ(property("persist.sys.upgrade.filename"), c.property_after);
        std::vector<std::string> requests = lines_with(calls(c.engine_build), "ioctrl 0x105");
        if (c.request[0] != '\0') {
            // Comparing with a list of one entry also proves that the request was not sent twice.
            EXPECT_EQ(requests, std::vector<std::string>{c.request});
        } else {
            EXPECT_TRUE(requests.empty());
        }
        if (c.log != nullptr) {
            EXPECT_TRUE(log.contains(c.log));
        }
        EXPECT_EQ(zpt_scandeinit(), 1);
    }
}

TEST_F(StartupTest, APendingSerialUpgradeIsClearedOnlyWhenTheEngineTookTheFile) {
    // This gives the engine a serial line: UART 0 is /dev/ttyS0, the path at which the simulated
    // port is opened below. It has to be written before start-up reads it.
    write_encrypted("DRIVEREN",
                    "<?xml version=\"1.0\"?>\n<Driver>\n"
                    "  <SWITCH1D name=\"0\">/sys/scan/</SWITCH1D>\n"
                    "  <UART name=\"0\">/dev/ttyS0</UART>\n"
                    "</Driver>\n");
    SimPty pty;
    ASSERT_EQ(sim_pty_open(&pty, "/dev/ttyS0"), 0);
    gt51x0::Gt51x0Sim sim(&pty);
    // The simulator must already be answering, because the upgrade runs during start-up.
    sim.start();
    write_config("GT5170", {"GT5170"});
    add_engine("GT5170", 1, 1, {"probe=0", "kind=1", "upgrade=1"});
    gt51x0::FirmwareFile f = gt51x0::make_file(0, 1000, 700, 81);
    write_file("/data/fw.bin", gt51x0::str(f.bytes));
    ASSERT_EQ(property_set("persist.sys.upgrade.filename", "/data/fw.bin"), 0);

    // The engine refuses every frame: the request stays for the next start.
    sim.set_fault(gt51x0::Gt51x0Sim::Fault::reject_always);
    start();
    EXPECT_EQ(property("persist.sys.upgrade.filename"), "/data/fw.bin");
    // Frames did reach the simulator, so the path was kept after a real attempt and not because
    // the upgrade was skipped.
    EXPECT_FALSE(sim.requests().empty());
    EXPECT_TRUE(exists("/data/fw.bin"));
    EXPECT_EQ(sim.firmware("kern"), "");
    EXPECT_EQ(sim.firmware("flah"), "");
    EXPECT_EQ(zpt_scandeinit(), 1);

    // The property and the file are left as they were: the second start has to pick up the pending
    // request by itself.
    sim.set_fault(gt51x0::Gt51x0Sim::Fault::none);
    start();
    EXPECT_EQ(property("persist.sys.upgrade.filename"), "NONE");
    // An empty text means that there is no difference. The trace is printed on failure to show the
    // exchange of frames.
    EXPECT_EQ(gt51x0::firmware_difference(sim.firmware("kern"), f.parts[1]), "") << sim.trace();
    EXPECT_EQ(gt51x0::firmware_difference(sim.firmware("flah"), f.parts[2]), "") << sim.trace();
    EXPECT_EQ(zpt_scandeinit(), 1);
    // The simulator works on the port, so it is stopped before the port is closed.
    sim.stop();
    sim_pty_close(&pty);
}

// ---- settings cache ----

class SettingsTest : public StartupTest {
  protected:
    // After this the cache holds Enable 1, Maxlen 20 and Minlen 5 for QRCode. The limits in the
    // tests below are worked out from these numbers.
    void SetUp() override {
        StartupTest::SetUp();
        write_config("MOCKB", {"MOCKB"});
        add_engine("MOCKB", 1, 1, {"probe=0", "sync.QRCode.Enable=1", "sync.QRCode.Maxlen=20", "sync.QRCode.Minlen=5"});
        start();
    }
};

TEST_F(SettingsTest, SetsReachTheEngineOnlyWhenChangedAndWithinTheLengthLimits) {
    struct Case {
        const char *what;
        // With 1 the service compares lengths with its cache before sending; with 0 it passes the
        // value on and leaves the decision to the engine.
        const char *check_length;  // the engine's answer to 0x201
        const char *code;
        const char *param;
        const char *value;
        int result;
        bool sent;
        const char *log;
    };
    // The rows share one cache, so their order matters. Minlen 25 exceeds Maxlen 20 and is
    // refused; 10 fits and replaces 5, so Maxlen 3 is then too small. Where no Maxlen is cached,
    // Minlen 3 is refused too.
    const Case cases[] = {
        {"equal to the cached value", "1", "QRCode", "Enable", "1", 1, false, nullptr},
        {"not a number, cached as 0", "1", "Aztec", "Enable", "abc", 1, false, nullptr},
        {"Minlen above the cached Maxlen", "1", "QRCode", "Minlen", "25", 0, false, "Set Minlen Error"},
        {"Minlen 0", "1", "QRCode", "Minlen", "0", 0, false, nullptr},
        {"Minlen within", "1", "QRCode", "Minlen", "10", 1, true, nullptr},
        {"Maxlen below the cached Minlen", "1", "QRCode", "Maxlen", "3", 0, false, "Set Maxlen Error"},
        {"Minlen without a cached Maxlen", "1", "Aztec", "Minlen", "3", 0, false, "Set Minlen Error"},
        {"the engine checks lengths itself", "0", "QRCode", "Minlen", "25", 1, true, nullptr},
        {"not cached but accepted", "1", "QRCode", "Other", "7", 1, true, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        behave("MOCKB", {std::string("ioctrl.0x201=") + c.check_length});
        // The journal grows from row to row, so a row is judged by what it adds.
        size_t sets_before = lines_with(calls("MOCKB"), "set ").size();
        FileTail log(service_log_file());
        EXPECT_EQ(zpt_scansetparam(c.code, c.param, c.value), c.result);
        std::vector<std::string> sets = lines_with(calls("MOCKB"), "set ");
        // The result alone does not show whether the engine was called: an unchanged value answers
        // 1 and is not sent.
        EXPECT_EQ(sets.size(), sets_before + (c.sent ? 1 : 0));
        if (c.log != nullptr) {
            EXPECT_TRUE(log.contains(c.log)) << log.text();
        } else {
            EXPECT_FALSE(log.contains("Error"));
        }
    }
    char out[32] = {};
    EXPECT_EQ(zpt_scangetparam("QRCode", "Minlen", out), 2);
    // This 25 comes from the row in which the engine checks lengths itself, so a cached Minlen may
    // lie above the cached Maxlen of 20.
    EXPECT_STREQ(out, "25");
    EXPECT_EQ(zpt_scangetparam("QRCode", "Other", out), 0) << "accepted, not cached";
    behave("MOCKB", {"set=-1"});
    EXPECT_EQ(zpt_scansetparam("QRCode", "Maxlen", "40"), 0) << "refused by the engine";
    EXPECT_EQ(zpt_scangetparam("QRCode", "Maxlen", out), 2);
    // The cache changes only after the engine has accepted a value: 40 was refused, so 20 stays.
    EXPECT_STREQ(out, "20");
}

TEST_F(StartupTest, ACameraEnginesSettingNamesAndCodesComeFromItsCodeFile) {
    // 4 + 56 gives 60 characters, nine more than the 51 that a code name can hold.
    const std::string long_code = "Code" + std::string(56, 'L');
    write_config("MOCKB", {"MOCKB"});
    add_engine("MOCKB", 2, 1, {"probe=0"});
    // The second Cmd has no value attribute, to show that such an entry is left out without ending
    // the list.
    write_encrypted("EngineSettingCodeEN",
                    "<?xml version=\"1.0\"?>\n<Settings>\n"
                    "  <EngineSetCodeValue>\n"
                    "    <Cmd name=\"QR_ENABLE\" value=\"20200\">x</Cmd>\n"
                    "    <Cmd name=\"NO_VALUE\">x</Cmd>\n"
                    "    <Cmd name=\"DM_ENABLE\" value=\"20300\">x</Cmd>\n"
                    "  </EngineSetCodeValue>\n"
                    "  <Code><DataMatrix><Enable>0</Enable></DataMatrix><" +
                        long_code + "><Enable>0</Enable></" + long_code + "></Code>\n"
                    "</Settings>\n");
    start();
    std::vector<std::string> names;
    // Settings hang on an intrusive list like the code groups, here through the member link, whose
    // offset is subtracted to reach the node.
    for (struct list_head *n = m_scanner_dev->settings.next; n != &m_scanner_dev->settings; n = n->next)
        names.push_back(reinterpret_cast<SETTING_NODE *>(reinterpret_cast<char *>(n) - offsetof(SETTING_NODE, link))->name);
    EXPECT_EQ(names, (std::vector<std::string>{"QR_ENABLE", "DM_ENABLE"}));
    // The value text is read as hexadecimal, so 20200 becomes 0x20200. The last argument equals
    // the length of QR_ENABLE, 9 characters.
    EXPECT_EQ(GetSettingValueFromList(m_scanner_dev, "QR_ENABLE", 9), 0x20200u);
    EXPECT_NE(group_named("DataMatrix"), nullptr);
    EXPECT_NE(group_named(long_code.substr(0, CODE_NAME_SIZE - 1).c_str()), nullptr) << "cut to 51 characters";
    EXPECT_TRUE(logged("Code name [" + long_code + "] longer than 51 characters, cut"));
    EXPECT_EQ(group_named("QRCode"), nullptr) << "a camera engine's codes come from its code file";
    EXPECT_NE(find_engine("MOCKB")->codeXml, nullptr);
}

// ---- exported API ----

TEST_F(StartupTest, CallsBeforeReadyAreRefused) {
    write_config("MOCKB", {"MOCKB"});
    add_engine("MOCKB", 2, 1, {"probe=0"});
    // Start-up is stopped in its 500 ms wait, which comes before the first probe, so the time
    // before readiness lasts as long as the test needs it.
    hold_first_wait(500);
    start(false);
    ASSERT_TRUE(wait_held());
    EXPECT_EQ(zpt_scanopen(), 0);
    EXPECT_TRUE(logged("ScanOpen No init"));
    char out[ZPT_ENGINE_TEXT_MAX] = "x";
    EXPECT_EQ(zpt_getengine(out), 0);
    EXPECT_STREQ(out, "Unkown Engine");
    EXPECT_EQ(zpt_getengine(nullptr), -1);
    // Start-up cannot go on until the hook lets it, so this must come before waiting for
    // readiness.
    release_hook();
    ASSERT_TRUE(eventually([] { return zpt_scangetstate() == 1; }));
    EXPECT_EQ(zpt_scanopen(), 1);
    // The log shows 0 for the same call that answers 1 to its caller.
    EXPECT_TRUE(logged("zpt_scanopen [0]"));
}

TEST_F(StartupTest, VersionControlsImagesAndTheSerialNumber) {
    write_config("MOCKB", {"MOCKB", "MOCKC"});
    add_engine("MOCKB", 2, 1, {"probe=0"});
    add_engine("MOCKC", 1, 1, {"probe=-1", "kind=1"});
    start();
    char version[ZPT_VERSION_TEXT_MAX + 8];
    // Filling with a visible character makes a missing terminator show up, as the comparison would
    // run on into it.
    memset(version, '#', sizeof version);
    EXPECT_EQ(zpt_getversion(version), 1);
    EXPECT_STREQ(version, "JNI: V1.01.026");
    behave("MOCKB", {"version_fill=96"});
    memset(version, '#', sizeof version);
    EXPECT_EQ(zpt_getversion(version), 1);
    // The engine's text follows the service's own version on a new line. At first the engine
    // contributed nothing, and then there was no trailing newline either.
    EXPECT_EQ(std::string(version), "JNI: V1.01.026\n" + std::string(96, 'V'));
    EXPECT_TRUE(logged("MOCKB GetVersion [JNI: V1.01.026\n"));

    EXPECT_EQ(zpt_setscanioctrl(SCANNER_IOCTRL_CHECK_LENGTH, 0, nullptr), 1) << "a camera engine answers 1";
    EXPECT_EQ(zpt_getscantype(), 2);
    // The 12 bytes match the 4 by 3 image passed below.
    uint8_t image[12] = {};
    EXPECT_EQ(zpt_scanewimage(image, 4, 3), 0) << "the camera mock decodes nothing";
    EXPECT_EQ(zpt_scanewimage(image, -4, 3), 0);
    EXPECT_EQ(zpt_scanewimage(nullptr, 4, 3), 0);
    // A serial engine's fallback answers the image request with 0.
    ASSERT_EQ(m_scanner_dev->change_engine(m_scanner_dev, "MOCKC", 0), 0);
    EXPECT_EQ(zpt_scanewimage(image, 4, 3), 1);
    EXPECT_EQ(lines_with(calls("MOCKC"), "ioctrl 0x104"), std::vector<std::string>{"ioctrl 0x104 0 w=4 h=3 sum=e23c62b5"});

    std::string sixty;
    // The letters start over after Z, so the position of a cut can be read from the result.
    for (int i = 0; i < 60; ++i) sixty += static_cast<char>('A' + i % 26);
    EXPECT_EQ(zpt_setserialno(sixty.c_str(), 60), 1);
    // At most 49 characters are kept and an @ closes the text, so 60 characters become 50 bytes.
    EXPECT_EQ(read_file("/dev/mtdserial").substr(0, 50), sixty.substr(0, 49) + "@");
    // The length may exceed the text: writing stops at the end of ABC and does not read up to 100.
    EXPECT_EQ(zpt_setserialno("ABC", 100), 1);
    EXPECT_EQ(read_file("/dev/mtdserial").substr(0, 4), "ABC@");
    // A negative length is refused before anything is written, so the earlier number is still
    // there.
    EXPECT_EQ(zpt_setserialno("XYZ", -1), 0);
    EXPECT_EQ(read_file("/dev/mtdserial").substr(0, 4), "ABC@");
    EXPECT_EQ(zpt_setserialno(nullptr, 3), 0);
    // With the MTD device gone there is nothing to write to, and the call answers 0 instead of 1.
    ASSERT_EQ(unregister_device(PORT_KIND_MTD, 1), 0);
    EXPECT_EQ(zpt_setserialno("DEF", 3), 0);
}

TEST_F(StartupTest, CloseTearsEverythingDownInOrder) {
    write_config("none", {"MOCKA", "MOCKB"});
    add_engine("MOCKA", 1, 1, {"probe=0"});
    add_engine("MOCKB", 1, 1, {"probe=-1"});
    start();
    // An engine switched away from keeps its threads until close.
    ASSERT_EQ(m_scanner_dev->change_engine(m_scanner_dev, "MOCKB", 0), 0);
    // Proves that a device was registered beforehand, so that finding none after the close has a
    // meaning.
    ASSERT_NE(get_module_ops(PORT_KIND_SWITCH1D, 0), nullptr);
    FileTail log(service_log_file());
    // The device is closed directly to see the result. The global is cleared first, so nothing can
    // reach the device through it afterwards.
    DEVICE_OBJECT *device = m_scanner_dev;
    m_scanner_dev = nullptr;
    EXPECT_EQ(scanner_device_close(device), 0) << "the result of stopping the service socket";
    EXPECT_EQ(get_module_ops(0, -1), nullptr) << "every device unregistered";
    // An empty circular list is one whose head points at itself.
    EXPECT_TRUE(g_engine_list.next == &g_engine_list);
    // Both engines were initialised, one at start-up and one by the switch, so each must be
    // deinitialised exactly once, whichever is current.
    EXPECT_EQ(count("MOCKA", "deinit"), 1);
    EXPECT_EQ(count("MOCKB", "deinit"), 1);
    std::string text = log.text();
    // The search for a step begins where the previous one was found, so a step logged too early is
    // not found and the test fails.
    size_t at = 0;
    for (const char *step : {"zptconfig_deinit", "ExposureFree", "OpensslFree", "SqliteFree", "XmlLibFree", "X3_Free",
                             "zpt_net_deinit [0]"}) {
        size_t next = text.find(std::string("scanner_device_close ") + step, at);
        ASSERT_NE(next, std::string::npos) << step;
        at = next;
    }
    EXPECT_EQ(scanner_device_close(nullptr), -1);
}

TEST_F(StartupTest, CloseWaitsForTheProbeThreadStillWaitingForTheSystem) {
    write_config("MOCKB", {"MOCKB"});
    add_engine("MOCKB", 1, 1, {"probe=0"});
    // This path is never created, which keeps the probe thread in its rounds of 100 ms waits.
    ASSERT_EQ(property_set("persist.sys.wait", "/data/not-yet"), 0);
    hold_first_wait(100);
    start(false);
    ASSERT_TRUE(wait_held());
    // The close runs here (the thread that unloads the XML library keeps its state in
    // it); a helper looks after 50 ms whether it returned, then lets the probe go on.
    std::atomic<bool> closed{false};
    // Starts as true, so the test fails if the helper never gets to store what it saw.
    std::atomic<bool> closed_while_held{true};
    std::thread releaser([&] {
        // A real sleep, because the ordinary one goes through the recording seam that is being
        // held here.
        plat_sleep_real(50);
        // The flag has to be read before the hook is released; afterwards the close may rightly
        // have returned.
        closed_while_held = closed.load();
        release_hook();
    });
    zpt_scandeinit();
    closed = true;
    // The helper uses local variables and stores the result, so it must have ended before that
    // result is read.
    releaser.join();
    EXPECT_FALSE(closed_while_held.load()) << "close returned while the probe thread still ran";
    // Both flags must be clear, since the probe thread could still have started the post-probe
    // thread after its release.
    EXPECT_EQ(common_load(g_probe_thread.running), 0u);
    EXPECT_EQ(common_load(g_post_probe_thread.running), 0u);
    EXPECT_EQ(count("MOCKB", "deinit"), 1);
}

TEST_F(StartupTest, CloseWaitsUntilTheStartUpThreadsHaveLeftNotOnlyTheirFunctions) {
    // Both start-up threads call the engine (probe, then sync on the post-probe thread)
    // and then linger 300 ms on their way out, after running has cleared: as a thread
    // that used the XML library still releases its state there, which the close unloads.
    write_config("MOCKB", {"MOCKB"});
    add_engine("MOCKB", 1, 1, {"probe=0", "linger=300"});
    start();
    // This tells only that the threads have finished their work. They still linger for 300 ms, and
    // the close below has to fall into that time.
    ASSERT_TRUE(threads_ended());
    ASSERT_GT(count("MOCKB", "sync "), 0) << "the post-probe thread reached the engine";
    zpt_scandeinit();
    // One exit comes from the probe thread and one from the post-probe thread. Fewer than two
    // means that the close did not wait for both.
    EXPECT_EQ(count("MOCKB", "thread-exit"), 2) << "close returned before a start-up thread had left";
}

// ---- threads ----

TEST_F(StartupTest, APollerDuringStartUpSeesTheBoundEngineOnceReady) {
    write_config("none", {"MOCKA", "MOCKB"});
    add_engine("MOCKA", 1, 1, {"probe=-1"});
    add_engine("MOCKB", 1, 1, {"probe=0", "sync.QRCode.Maxlen=20"});
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    // Counts the passes that saw readiness, so that the test cannot pass without having checked
    // anything.
    std::atomic<int> ready_polls{0};
    start(false);
    std::thread poller([&] {
        while (!stop.load()) {
            // The state is read first. If it is 1, the name and the setting read after it must
            // already be in place; the other order could blame a change in between.
            int state = zpt_scangetstate();
            char engine[ZPT_ENGINE_TEXT_MAX] = {};
            // Both buffers are fresh in each pass, so an answer left from the previous pass cannot
            // hide a missing one.
            char value[32] = {};
            zpt_getengine(engine);
            int length = zpt_scangetparam("QRCode", "Maxlen", value);
            // Before readiness any answer is accepted. From then on the pass must see MOCKB and
            // the value 20 with length 2.
            if (state == 1) {
                ready_polls += 1;
                if (strcmp(engine, "MOCKB") != 0 || length != 2 || strcmp(value, "20") != 0) wrong += 1;
            }
        }
    });
    // More than 100 passes are required, so the check does not rest on a single lucky moment.
    EXPECT_TRUE(eventually([&] { return ready_polls.load() > 100; }));
    // The poller captures local variables by reference, so it is stopped and joined before they
    // are evaluated and go out of scope.
    stop = true;
    poller.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
