// Open, start, stop and close through the exported C API on a PL7230 terminal, one cycle
// after another: the stop returns at once, and the close must wait for the decode thread's
// close procedure (which reads the open flag and sends the engine its stop command) before
// the power goes down. Waits are cut short by the recording sleep seam, so nothing but that
// wait orders the two; the ThreadSanitizer run (label threads) reports any race.
#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <thread>

#include "scanner_test.h"

namespace {

std::atomic<int> g_events{0};

int count_event(int, DECODE_RESULT *, int) {
    g_events.fetch_add(1);
    return 0;
}

class CloseCyclesTest : public ScannerTest {
  protected:
    void SetUp() override {
        ScannerTest::SetUp();
        svc_sandbox::Pl7230Terminal terminal;
        terminal.decoder = VEXO3_LIBRARY;
        terminal.driver = PL7230_LIBRARY;
        terminal.camera = FRAMECAM_LIB;
        // One frame without a code, served again and again.
        std::string pgm = "P5\n752 480\n255\n" + std::string(752 * 480, '\xc8');
        write_file("/data/scan/blank.pgm", pgm);
        terminal.images = {"/data/scan/blank.pgm"};
        std::string error;
        ASSERT_TRUE(svc_sandbox::make_pl7230_terminal(root_, terminal, &error)) << error;
    }
    void TearDown() override {
        zpt_scandeinit();
        ScannerTest::TearDown();
    }
};

TEST_F(CloseCyclesTest, ThirtyCyclesCloseOnlyAfterTheDecodeThreadsCloseProcedure) {
    ASSERT_EQ(zpt_scaninit(), 1);
    ASSERT_TRUE(eventually([] { return zpt_scangetstate() == 1; }));
    ASSERT_EQ(zpt_getscantype(), ENGINE_KIND_CAMERA);
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(zpt_scanopen(), 1);
        ASSERT_EQ(zpt_scanstartdecode(count_event, 0), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(zpt_scanstopdecode(0), 1);
        ASSERT_EQ(zpt_scanclose(), 1);
        // The cycle's close procedure has returned: nothing of it runs after the close.
        COMMON_STATE *cs = device_current(m_scanner_dev)->common;
        pthread_mutex_lock(&cs->mLock);
        EXPECT_EQ(cs->mInCycle, 0u);
        pthread_mutex_unlock(&cs->mLock);
    }
    std::string log = log_text();
    EXPECT_EQ(log.find("cycle still running"), std::string::npos);
    EXPECT_EQ(log.find("scanner_decode_close POWER HAS DOWN"), std::string::npos);
}

size_t count_of(const std::string &text, const std::string &needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// The same thirty cycles while a second thread keeps starting cycles: a start can neither
// slip between a close's end of the cycle and its power-off, nor race the open flag
// (ThreadSanitizer), and no close waits in vain. Every cycle that found the power on sends
// the engine its stop command: the close procedure meets the power down only in cycles
// whose open procedure met it down too (a start while the engine was closed).
TEST_F(CloseCyclesTest, ThirtyCyclesWithASecondThreadStartingCyclesSendEveryStopCommand) {
    ASSERT_EQ(zpt_scaninit(), 1);
    ASSERT_TRUE(eventually([] { return zpt_scangetstate() == 1; }));
    std::atomic<bool> stop{false};
    std::atomic<int> starts{0};
    std::thread starter([&] {
        while (!stop.load()) {
            if (zpt_scanstartdecode(count_event, 1) == 1) ++starts;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(zpt_scanopen(), 1);
        ASSERT_EQ(zpt_scanstartdecode(count_event, 0), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(zpt_scanstopdecode(0), 1);
        ASSERT_EQ(zpt_scanclose(), 1);
    }
    stop = true;
    starter.join();
    EXPECT_GT(starts.load(), 0);
    // The starter's last cycle may still run on the closed engine: the next close ends it.
    ASSERT_EQ(zpt_scanclose(), 1);
    std::string log = log_text();
    EXPECT_EQ(log.find("cycle still running"), std::string::npos);
    EXPECT_EQ(count_of(log, "scanner_decode_close POWER HAS DOWN"), count_of(log, "open_camera==========Error Power Off"));
    std::cout << count_of(log, "scanner_send_cmd PL7230") << " engine commands, "
              << count_of(log, "open_camera==========Error Power Off") << " cycles started on the closed engine, "
              << starts.load() << " starts from the second thread\n";
}

}  // namespace
