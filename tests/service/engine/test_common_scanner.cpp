// The decode-cycle core with a recording driver: cycles, events and their thread, the
// post rule, low power counted on the recording sleep seam, deinit under running
// threads, worker threads and their Java VM functions.
#include <gtest/gtest.h>
#include <jni.h>
#include <semaphore.h>
#include <string.h>

#include <atomic>
#include <thread>

#include "engine_test.h"

namespace {

// Drives the decode-cycle core through its own calls and checks what a recording driver saw, in
// which order and on which thread. init() builds the shared state behind record_.common, start()
// begins a cycle on the decode thread, and a test waits for the recorded close before it compares
// sequences. The low-power tests add a driver ioctrl and count recorded one-second waits. Deinit
// stops both threads and frees the state, so nothing may use cs() after it. The last tests
// exercise the worker-thread calls and the Java VM hooks without a core.
class CoreTest : public EngineTest {
  protected:
    // A non-null common means a test left the core running. It is stopped before the base class
    // removes the sleep seam its threads wait on, and before driver_ is destroyed.
    void TearDown() override {
        if (record_.common != nullptr) common_scanner_deinit(&record_, nullptr);
        EngineTest::TearDown();
    }
    // RecordingDriver::init copies scan_min and lower_max into the state during this call, so a
    // test sets them first. The on_open and on_step hooks are looked up at each call and can be
    // replaced later, while no cycle runs.
    void init() {
        ASSERT_EQ(common_scanner_init(&record_, RecordingDriver::init, RecordingDriver::step, RecordingDriver::open,
                                      RecordingDriver::close),
                  0);
        ASSERT_NE(record_.common, nullptr);
    }
    COMMON_STATE *cs() { return record_.common; }
    int start() { return common_scanner_start_decode(&record_, RecordingDriver::event, nullptr, 0); }
    bool on_decode_thread(const DriverCall &c) { return pthread_equal(c.thread, cs()->mDecodeThread.thread) != 0; }
    bool on_low_power_thread(const DriverCall &c) { return pthread_equal(c.thread, cs()->mLowPowerThread.thread) != 0; }
    // The value starts at -1, so a failed sem_getvalue cannot pass for an empty semaphore.
    int decode_sem_value() {
        int v = -1;
        sem_getvalue(&cs()->mDecodeSem, &v);
        return v;
    }
    // 1000 ms waits recorded on the low-power thread, after sequence number from.
    int idle_ticks(uint64_t from = 0, uint64_t to = UINT64_MAX) {
        // Both bounds are exclusive. The thread is compared as well, so a 1000 ms wait made
        // elsewhere is not counted. The thread id comes from the shared state, so this works only
        // between init and deinit.
        int n = 0;
        for (const SimWait &w : sim_sleep_waits())
            if (w.ms == 1000 && w.seq > from && w.seq < to && pthread_equal(w.thread, cs()->mLowPowerThread.thread)) ++n;
        return n;
    }

    // The serial kind would clear a UART first; the camera kind has nothing to switch here.
    ENGINE_RECORD record_ = make_record(ENGINE_KIND_CAMERA);
    // Constructing a driver makes it the current one. A test that creates its own takes over from
    // this one, and current() has no driver once that local one is destroyed.
    RecordingDriver driver_;
};

struct CycleCase {
    const char *name;
    std::function<void(ENGINE_RECORD *)> on_open;
    std::function<void(ENGINE_RECORD *, int)> on_step;
    const char *sequence;
};

TEST_F(CoreTest, CyclesDeliverTheirEventOnceOnTheDecodeThreadThenClose) {
    // In the first case the event ends the cycle at step 3, although the minimum image count is 5.
    // An event set in the open skips the steps but is still delivered, as e5. A cycle ended in the
    // open through common_scanner_stop_oper gives neither a step nor an event, only the close.
    const CycleCase cases[] = {
        {"third step reads a code", nullptr,
         [](ENGINE_RECORD *r, int n) {
             // Step numbers run over the driver's life, and each case has a new driver, so 3 is
             // the third step of this cycle. The event is stored last, after the data and its
             // length are in place.
             if (n != 3) return;
             memcpy(r->common->mResult.data, "ABC", 3);
             common_store(r->common->mResult.len1, 3);
             common_store(r->common->mEvent, SCN_EVENT_DATA);
         },
         "o s s s e1 c"},
        {"open failure", [](ENGINE_RECORD *r) { common_store(r->common->mEvent, SCN_EVENT_OPEN_FAIL); }, nullptr,
         "o e5 c"},
        {"open ends the cycle itself", [](ENGINE_RECORD *r) { common_scanner_stop_oper(r, SCN_EVENT_FAIL); }, nullptr,
         "o c"},
    };
    for (const CycleCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The core must be shut down before this driver goes out of scope, because its procedures
        // reach the driver through current(). The deinit at the end of the loop body sees to that.
        RecordingDriver driver;
        driver.on_open = c.on_open;
        driver.on_step = c.on_step;
        FileTail log(service_log_file());
        init();
        ASSERT_EQ(start(), 0);
        ASSERT_TRUE(driver.wait_count('c', 1));
        // The close posts the low-power thread, which wakes and (mLowerMax 0) waits again.
        ASSERT_TRUE(eventually([&] { return log.contains("SCANNER_IOCTRL_LOWPOWER=====================Running"); }));
        EXPECT_EQ(driver.sequence(), c.sequence);
        for (const DriverCall &call : driver.calls()) {
            EXPECT_TRUE(on_decode_thread(call)) << call.what;
            if (call.what == 'e') {
                // The callback gets the address of the result inside the shared state, not a copy,
                // so the pointer is good only until deinit.
                EXPECT_EQ(call.result, &cs()->mResult);
                EXPECT_EQ(call.reserved, 0);
            }
        }
        EXPECT_TRUE(log.contains("common_scanner_lowpower_post ==================post================ [0] [0]"));
        ASSERT_EQ(common_scanner_deinit(&record_, nullptr), 0);
        EXPECT_EQ(driver.sequence(), c.sequence) << "nothing ran after the close";
    }
}

TEST_F(CoreTest, EventSevenIsDeliveredAfterEveryStepUntilAStop) {
    // Every step sets the event again. Unlike SCN_EVENT_DATA, this one does not end the cycle.
    driver_.on_step = [](ENGINE_RECORD *r, int) { common_store(r->common->mEvent, SCN_EVENT_DELIVER_KEEP); };
    init();
    ASSERT_EQ(start(), 0);
    ASSERT_TRUE(driver_.wait_count('e', 5));
    EXPECT_EQ(common_scanner_stop_decode(&record_, 0), 0);
    ASSERT_TRUE(driver_.wait_count('c', 1));
    // o, then pairs of a step and its delivery, then the close.
    std::vector<DriverCall> calls = driver_.calls();
    // Five deliveries need at least one open, five pairs of step and event, and one close: 1 + 10
    // + 1 = 12. More pairs may run before the stop takes effect.
    ASSERT_GE(calls.size(), 12u);
    EXPECT_EQ(calls.front().what, 'o');
    EXPECT_EQ(calls.back().what, 'c');
    for (size_t i = 1; i + 1 < calls.size(); ++i) {
        EXPECT_EQ(calls[i].what, i % 2 == 1 ? 's' : 'e') << i;
        if (calls[i].what == 'e') {
            EXPECT_EQ(calls[i].value, 7);
        }
    }
    // Open and close add two to an even number of paired calls, so an odd total would mean a step
    // whose event was not delivered.
    EXPECT_EQ(calls.size() % 2, 0u);
}

TEST_F(CoreTest, StopWhileIdleAnswersZeroAndSetsTheCountToTheLimit) {
    init();
    EXPECT_EQ(common_scanner_stop_decode(&record_, 9), 0);
    EXPECT_TRUE(logged("common_scanner_stop_decode has stop"));
    // 5 is the driver's default scan_min. The stop moves the count to the limit but posts no
    // wake-up, so the semaphore stays at 0 and no camera is opened.
    EXPECT_EQ(common_load(cs()->mScanCount), 5u);
    EXPECT_EQ(decode_sem_value(), 0);
    EXPECT_EQ(driver_.count('o'), 0);
}

TEST_F(CoreTest, StartWhileDecodingClearsCounterAndEvent) {
    // The driver has already counted this step when the hook runs, and the hook overwrites that
    // count with 3. It then holds the decode thread inside the step, so both values stand still
    // while the test calls start again.
    driver_.on_step = [](ENGINE_RECORD *r, int n) {
        if (n != 1) return;
        common_store(r->common->mScanCount, 3);
        common_store(r->common->mEvent, SCN_EVENT_DELIVER_KEEP);
        RecordingDriver::current().wait_gate();
    };
    driver_.block_steps();
    init();
    ASSERT_EQ(start(), 0);
    // Without this wait the hook's stores could land after the second start had cleared the
    // fields, and the checks below would depend on timing.
    ASSERT_TRUE(driver_.wait_blocked());
    EXPECT_EQ(start(), 0);
    EXPECT_EQ(common_load(cs()->mScanCount), 0u);
    EXPECT_EQ(common_load(cs()->mEvent), 0u);
    EXPECT_EQ(common_load(cs()->mState), 2u);
    driver_.release_steps();
    // Reaching a third step shows that the cycle went on after the second start. Only step 1 set
    // an event, so any recorded 'e' would be the cleared one.
    ASSERT_TRUE(driver_.wait_count('s', 3));
    EXPECT_EQ(common_scanner_stop_decode(&record_, 0), 0);
    ASSERT_TRUE(driver_.wait_count('c', 1));
    EXPECT_EQ(driver_.count('e'), 0) << "the cleared event is not delivered";
}

// The open ends its cycle and a start lands in the tail, before the steps would begin: the
// ended cycle closes and the start's cycle opens the camera again, never stepping without it.
TEST_F(CoreTest, AStartInTheTailOfAnEndedCycleBeginsTheNextWithItsOwnOpen) {
    int opens = 0;  // the decode thread's alone
    // The start is made on the decode thread itself, inside the open, so it lands in the tail of
    // the cycle every time. The second open ends its cycle without another start, which stops the
    // chain at two. The hook refers to a local variable, so no open may still come when the test
    // returns.
    driver_.on_open = [&opens](ENGINE_RECORD *r) {
        common_scanner_stop_oper(r, SCN_EVENT_FAIL);
        if (++opens == 1) common_scanner_start_decode(r, RecordingDriver::event, nullptr, 0);
    };
    init();
    ASSERT_EQ(start(), 0);
    ASSERT_TRUE(driver_.wait_count('c', 2)) << "the second cycle's close";
    EXPECT_EQ(driver_.sequence(), "o c o c");
    EXPECT_EQ(common_load(cs()->mState), static_cast<uint32_t>(COMMON_STATE_IDLE));
}

TEST_F(CoreTest, StartsWhileBusyNeverPendMoreThanTwoWakeUps) {
    // The first step holds the decode thread, so it cannot take wake-ups from the semaphore while
    // the starts below pile up.
    driver_.on_step = [](ENGINE_RECORD *, int n) {
        if (n == 1) RecordingDriver::current().wait_gate();
    };
    driver_.block_steps();
    init();
    ASSERT_EQ(start(), 0);
    ASSERT_TRUE(driver_.wait_blocked());
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(start(), 0) << i;
        EXPECT_LE(decode_sem_value(), 2) << i;
    }
    // The first start's wake-up was taken by the running cycle. Ten more starts leave exactly 2,
    // which shows that the ceiling is reached as well as kept.
    EXPECT_EQ(decode_sem_value(), 2);
    driver_.release_steps();
    EXPECT_EQ(common_scanner_stop_decode(&record_, 0), 0);
    ASSERT_TRUE(driver_.wait_count('c', 1));
    // The two pending wake-ups find the engine idle and run nothing.
    ASSERT_TRUE(eventually([&] { return decode_sem_value() == 0; }));
    EXPECT_EQ(driver_.count('o'), 1);
}

TEST_F(CoreTest, InitProcedureFailureLeavesNoStateAndNoThread) {
    // The procedure's own code, -3, does not reach the caller, who gets -1. With common left null,
    // the later calls answer -1 too, and TearDown has nothing to shut down.
    driver_.init_result = -3;
    EXPECT_EQ(common_scanner_init(&record_, RecordingDriver::init, RecordingDriver::step, nullptr, nullptr), -1);
    EXPECT_EQ(record_.common, nullptr);
    EXPECT_EQ(common_scanner_start_decode(&record_, RecordingDriver::event, nullptr, 0), -1);
    EXPECT_EQ(common_scanner_stop_decode(nullptr, 0), -1);
    EXPECT_EQ(common_scanner_deinit(&record_, nullptr), -1);
}

TEST_F(CoreTest, DebugImagesAreSavedInTurnAndSentWithTheirTrailer) {
    // This record never goes through common_scanner_init; the debug calls work without the shared
    // state. The count starts at 7 so that its reset to 0 can be seen.
    ENGINE_RECORD r = make_record(ENGINE_KIND_CAMERA);
    r.debugImageCount = 7;
    ASSERT_EQ(common_scanner_debug_init(&r), 0);
    EXPECT_EQ(r.debugImageCount, 0u);
    make_dirs("/data/yuv");
    // 4 x 3 pixels of one byte take 12 bytes. The other 16 are room for the trailer, which the
    // send writes behind the pixels in the caller's own buffer, so a buffer of 12 bytes would be
    // overrun.
    std::vector<uint8_t> frame(4 * 3 + 16, 0x11);
    uint8_t *image = frame.data();
    EXPECT_EQ(common_scanner_debug_ioctrl_proc(&r, SCANNER_IOCTRL_SAVE_BMP, 1, nullptr), 0);
    EXPECT_EQ(common_scanner_debug_proc(&r, &image, 4, 3, nullptr), 0);
    EXPECT_FALSE(exists("/data/yuv/0.bmp")) << "nothing while debugEnable is 0";
    r.debugEnable = 1;
    EXPECT_EQ(common_scanner_debug_proc(&r, &image, 4, 3, nullptr), 0);
    EXPECT_EQ(common_scanner_debug_proc(&r, &image, 4, 3, nullptr), 0);
    // The count names the file and then goes up by one, which gives 0.bmp, 1.bmp and a count of 2.
    // A width of 4 needs no row padding in a BMP, so the pixel part is exactly 12 bytes.
    EXPECT_EQ(read_file("/data/yuv/0.bmp").size(), RT_BMP_HEADER_SIZE + 12u);
    EXPECT_EQ(read_file("/data/yuv/1.bmp").size(), RT_BMP_HEADER_SIZE + 12u);
    EXPECT_EQ(r.debugImageCount, 2u);
    EXPECT_TRUE(logged("SCANNER_IOCTRL_SAVE_BMP [1]"));

    // Saving is switched off before sending is switched on, so the count still being 2 below shows
    // that a send does not advance it.
    EXPECT_EQ(common_scanner_debug_ioctrl_proc(&r, SCANNER_IOCTRL_SAVE_BMP, 0, nullptr), 0);
    EXPECT_EQ(common_scanner_debug_ioctrl_proc(&r, SCANNER_IOCTRL_SEND_BMP, 1, nullptr), 0);
    uint8_t trailer[16];
    for (int i = 0; i < 16; ++i) trailer[i] = static_cast<uint8_t>(0xA0 + i);
    // No service socket yet: the send answers 0; the trailer still stands behind the pixels.
    EXPECT_EQ(common_scanner_debug_proc(&r, &image, 4, 3, trailer), 0);
    EXPECT_EQ(memcmp(frame.data() + 12, trailer, 16), 0);
    EXPECT_EQ(r.debugImageCount, 2u);
    EXPECT_EQ(common_scanner_debug_ioctrl_proc(&r, 0x999, 5, nullptr), 0);

    EXPECT_EQ(common_scanner_debug_proc(&r, nullptr, 4, 3, nullptr), -1);
    EXPECT_TRUE(logged("common_scanner_debug_proc Error"));
    EXPECT_EQ(common_scanner_debug_proc(nullptr, &image, 4, 3, nullptr), -1);
}

// ---- Low power, the idle seconds counted on the recording sleep seam ----

class LowPowerTest : public CoreTest {
  protected:
    void SetUp() override {
        // The base SetUp installs the sleep seam with 0, so the slower setting has to be installed
        // after it to take effect.
        CoreTest::SetUp();
        // Each idle second lasts 10 ms: a loop that must not count keeps ticking slowly.
        sim_sleep_install(100);
        // The core reaches the low-power request through this pointer in the record. The plain
        // core tests leave it null.
        record_.scanner_ioctrl = RecordingDriver::ioctrl;
    }
    // A cycle of a few steps ended by the Java side's stop: the sequence number before it.
    uint64_t cycle_with_stop(int closes) {
        // The closes argument is the total over the driver's life, not one per call: 1 for a
        // test's first cycle, 2 for its second.
        EXPECT_EQ(start(), 0);
        EXPECT_TRUE(driver_.wait_count('s', driver_.count('s') + 2));
        // The number is taken before the stop, so every wait that begins because of the stop has a
        // higher one.
        uint64_t before = sim_next_sequence();
        EXPECT_EQ(common_scanner_stop_decode(&record_, 0), 0);
        EXPECT_TRUE(driver_.wait_count('c', closes));
        return before;
    }
};

TEST_F(LowPowerTest, AfterTheSecondIdleSecondTheDriverIsAskedOnceUnderTheLock) {
    driver_.lower_max = 2;
    init();
    uint64_t stop_seq = cycle_with_stop(1);
    ASSERT_TRUE(driver_.wait_count('l', 1));
    DriverCall l{};
    for (const DriverCall &c : driver_.calls())
        if (c.what == 'l') l = c;
    EXPECT_TRUE(on_low_power_thread(l));
    EXPECT_EQ(l.value, 1) << "mLock is held during the call";
    EXPECT_EQ(l.idle, 2u);
    EXPECT_EQ(l.state, 0u) << "never during a cycle";
    // With a limit of 2 the order is stop, first wait, second wait, driver call. Exactly two
    // one-second waits lie between the two sequence numbers.
    EXPECT_EQ(idle_ticks(stop_seq, l.seq), 2);
    EXPECT_EQ(idle_ticks(0, stop_seq), 0) << "counting starts after the stop";
    EXPECT_EQ(common_load(cs()->mAwake), 0u);
    EXPECT_TRUE(logged("common_lowpower_thread_func [2] [2]"));

    // A new cycle wakes the engine again and its stop leads to a second call.
    uint64_t second = cycle_with_stop(2);
    ASSERT_TRUE(driver_.wait_count('l', 2));
    // The second cycle set the idle count back to zero. Had it gone on from 2, fewer than two new
    // waits would lie behind this stop.
    EXPECT_EQ(idle_ticks(second), 2);
    EXPECT_EQ(driver_.count('l'), 2);
    for (const DriverCall &c : driver_.calls()) {
        if (c.what == 'l') {
            EXPECT_EQ(c.state, 0u);
        }
    }
}

TEST_F(LowPowerTest, ZeroIdleSecondsNeverEntersLowPower) {
    driver_.lower_max = 0;
    init();
    cycle_with_stop(1);
    ASSERT_TRUE(eventually([&] { return logged("SCANNER_IOCTRL_LOWPOWER=====================Running"); }));
    cycle_with_stop(2);
    // A second is shortened to 10 ms here, so 50 ms of real time leaves room for several ticks if
    // the thread counted by mistake.
    plat_sleep_real(50);
    EXPECT_EQ(idle_ticks(), 0);
    EXPECT_EQ(driver_.count('l'), 0);
}

TEST_F(LowPowerTest, ACodeReadWithoutAStopDoesNotCountIdleSeconds) {
    driver_.lower_max = 2;
    driver_.on_step = [](ENGINE_RECORD *r, int n) {
        if (n == 2) common_store(r->common->mEvent, SCN_EVENT_DATA);
    };
    init();
    ASSERT_EQ(start(), 0);
    ASSERT_TRUE(driver_.wait_count('c', 1));
    // The state stays "decoding" until the Java side stops: the seconds pass uncounted.
    ASSERT_TRUE(eventually([&] { return idle_ticks() >= 5; }));
    EXPECT_EQ(driver_.count('l'), 0);
    // mIdleSeconds is a plain field guarded by mLock, unlike the fields read through common_load.
    pthread_mutex_lock(&cs()->mLock);
    EXPECT_EQ(cs()->mIdleSeconds, 0u);
    pthread_mutex_unlock(&cs()->mLock);
    // The stop lets the count run.
    EXPECT_EQ(common_scanner_stop_decode(&record_, 0), 0);
    ASSERT_TRUE(driver_.wait_count('l', 1));
    EXPECT_EQ(driver_.count('e'), 1);
}

// A stopped cycle whose step is still running (short of its minimum image count, or slow)
// keeps its camera: low power in that tail would free the frame the decode thread is reading.
// The count goes on after the cycle's close.
TEST_F(LowPowerTest, AStoppedCycleStillSteppingIsNotPutIntoLowPower) {
    // A limit of 3600 lets the idle count run without reaching low power while the test sets up
    // the blocked step.
    driver_.lower_max = 3600;
    init();
    cycle_with_stop(1);
    ASSERT_TRUE(eventually([&] { return idle_ticks() >= 2; }));
    // The second cycle's first step blocks; its stop leaves the state idle with the cycle running.
    const int blocked_at = driver_.count('s') + 1;
    driver_.on_step = [blocked_at](ENGINE_RECORD *, int n) {
        if (n == blocked_at) RecordingDriver::current().wait_gate();
    };
    driver_.block_steps();
    ASSERT_EQ(start(), 0);
    ASSERT_TRUE(driver_.wait_blocked());
    ASSERT_EQ(common_scanner_stop_decode(&record_, 0), 0);
    pthread_mutex_lock(&cs()->mLock);
    // The limit drops from 3600 to 1 while the step is blocked. From here a single counted second
    // would be enough, so only the running cycle holds low power back.
    cs()->mLowerMax = 1;
    pthread_mutex_unlock(&cs()->mLock);
    const int ticks = idle_ticks();
    // The wait ends on three more ticks or at once on a wrong driver call, so a failure shows up
    // in the check below and not as a timeout.
    ASSERT_TRUE(eventually([&] { return idle_ticks() >= ticks + 3 || driver_.count('l') > 0; }));
    EXPECT_EQ(driver_.count('l'), 0) << "low power while the cycle still steps";
    driver_.release_steps();
    ASSERT_TRUE(driver_.wait_count('c', 2));
    ASSERT_TRUE(driver_.wait_count('l', 1));
    uint64_t close_seq = 0, low_seq = 0;
    for (const DriverCall &c : driver_.calls()) {
        // The loop keeps the last close, which is the second cycle's, so the low-power call has to
        // come after that one.
        if (c.what == 'c') close_seq = c.seq;
        if (c.what == 'l') low_seq = c.seq;
    }
    EXPECT_GT(low_seq, close_seq);
}

// ---- Deinit while the threads are busy ----

TEST_F(LowPowerTest, DeinitWaitsForABlockedStepAndTheCountingThreadBeforeFreeing) {
    // The two rounds differ in powerLocked. With 0, deinit switches the scanner off by writing "0"
    // to the power node; with 1 it writes nothing there. The record counts as closed either way.
    for (int locked : {0, 1}) {
        SCOPED_TRACE(locked);
        RecordingDriver driver;
        driver.lower_max = 3600;
        ASSERT_EQ(register_device(PORT_KIND_SWITCH2D, 0, "/sys/devices/scan2d/power"), 0);
        write_file("/sys/devices/scan2d/power", "");
        init();
        // First cycle and stop: the low-power thread counts its idle seconds.
        ASSERT_EQ(start(), 0);
        ASSERT_TRUE(driver.wait_count('s', 1));
        ASSERT_EQ(common_scanner_stop_decode(&record_, 0), 0);
        ASSERT_TRUE(driver.wait_count('c', 1));
        ASSERT_TRUE(eventually([&] { return idle_ticks() >= 3; }));
        // Second cycle: its step blocks until the test lets it go.
        int blocked_at = driver.count('s') + 1;
        driver.on_step = [blocked_at](ENGINE_RECORD *, int n) {
            if (n == blocked_at) RecordingDriver::current().wait_gate();
        };
        driver.block_steps();
        ASSERT_EQ(start(), 0);
        ASSERT_TRUE(driver.wait_blocked());
        record_.powerLocked = locked;
        // Earlier writes to the power node are dropped, so the list read at the end holds only
        // what deinit wrote.
        sim_io_clear();
        FileTail log(service_log_file());
        std::atomic<bool> returned{false};
        // Deinit has to run on a thread of its own, because it does not return until the blocked
        // step is released, and this test thread does the releasing.
        std::thread deinit([&] {
            EXPECT_EQ(common_scanner_deinit(&record_, RecordingDriver::cleanup), 0);
            returned = true;
        });
        // Past both threads' stop bounds (200 ms each) the step still holds the state.
        ASSERT_TRUE(eventually([&] { return log.contains("common_scanner_deinit waiting for threads"); }));
        // The pause gives a deinit that did not wait for the step time to return and be caught by
        // the next check.
        plat_sleep_real(50);
        EXPECT_FALSE(returned.load());
        driver.release_steps();
        deinit.join();
        EXPECT_EQ(record_.common, nullptr);
        EXPECT_EQ(driver.count('x'), 1);
        for (const DriverCall &c : driver.calls()) {
            if (c.what == 'x') {
                EXPECT_TRUE(c.common_set) << "cleanup runs before the state goes";
            }
        }
        EXPECT_EQ(driver.sequence().back(), 'c') << "the cycle ended with its close";
        EXPECT_TRUE(log.contains("common_scanner_decode_thread_func ============ Exit"));
        EXPECT_TRUE(log.contains("common_lowpower_thread_func ============ Exit"));
        EXPECT_EQ(driver.count('l'), 0);
        std::vector<std::string> off = sim_writes("/sys/devices/scan2d/power");
        EXPECT_EQ(off, locked == 1 ? std::vector<std::string>{} : std::vector<std::string>{"0"});
        EXPECT_EQ(record_.opened, 0);
        record_.powerLocked = 0;
        // The next round registers the same port again, so it has to be given back here.
        unregister_device(PORT_KIND_SWITCH2D, 0);
    }
}

// ---- Worker threads ----

struct Latch {
    // The mutex guards both flags. entered tells the test that the worker has arrived, and open
    // lets it leave.
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    bool entered = false;
};

// The function looks at neither the run flag nor the semaphore, so a stop request cannot end it.
// Waiting releases the mutex, which lets the test take it and set open.
int wait_on_latch(void *arg) {
    Latch *l = static_cast<Latch *>(arg);
    std::unique_lock<std::mutex> g(l->m);
    l->entered = true;
    l->cv.notify_all();
    l->cv.wait(g, [&] { return l->open; });
    return 0;
}

TEST_F(EngineTest, ThreadStopLeavesAThreadBlockedElsewhereRunning) {
    THREAD_RECORD tr{};
    Latch latch;
    sem_t sem;
    sem_init(&sem, 0, 0);
    ASSERT_EQ(ThreadStart(&tr, wait_on_latch, &latch), 0);
    {
        std::unique_lock<std::mutex> g(latch.m);
        ASSERT_TRUE(latch.cv.wait_for(g, kHangGuard, [&] { return latch.entered; }));
    }
    // The stop gives up waiting and still answers 0. It has cleared run and posted the semaphore
    // once, but running stays 1 because the thread is alive, so a caller must check running before
    // freeing what the thread uses.
    EXPECT_EQ(ThreadStop(&tr, &sem), 0);
    EXPECT_EQ(common_load(tr.run), 0u);
    EXPECT_EQ(common_load(tr.running), 1u);
    int posted = -1;
    sem_getvalue(&sem, &posted);
    EXPECT_EQ(posted, 1);
    {
        std::lock_guard<std::mutex> g(latch.m);
        latch.open = true;
        latch.cv.notify_all();
    }
    // The latch and the semaphore live on this stack, so the thread must have finished before the
    // test destroys them and returns.
    EXPECT_TRUE(eventually([&] { return common_load(tr.running) == 0; }));
    sem_destroy(&sem);
    EXPECT_EQ(ThreadStart(nullptr, wait_on_latch, nullptr), -1);
    EXPECT_EQ(ThreadStop(nullptr, nullptr), -1);
}

// A Java VM whose invocation table counts its calls.
struct FakeVm {
    // Everything is static because the functions in a JNI invocation table are plain function
    // pointers with no object of their own. The address of env_token serves as a non-null
    // environment and is only compared.
    static inline std::atomic<int> get_env{0}, attach{0}, detach{0};
    static inline jint get_env_result = JNI_OK;
    static inline jint attach_result = JNI_OK;
    static inline jint version = 0;
    static inline int env_token = 0;
    static jint GetEnv(JavaVM *, void **env, jint v) {
        ++get_env;
        version = v;
        *env = get_env_result == JNI_OK ? &env_token : nullptr;
        return get_env_result;
    }
    static jint AttachCurrentThread(JavaVM *, void **env, void *) {
        ++attach;
        *env = attach_result == JNI_OK ? &env_token : nullptr;
        return attach_result;
    }
    static jint DetachCurrentThread(JavaVM *) {
        ++detach;
        return JNI_OK;
    }
};

int do_nothing(void *) { return 0; }

TEST_F(EngineTest, ThreadsReachTheJavaVmThroughItsInvocationTable) {
    THREAD_RECORD tr{};
    ASSERT_EQ(ThreadStart(&tr, do_nothing, nullptr), 0);
    // The thread has finished by now, yet the attach and detach pointers stay in its record and
    // can be called from the test thread.
    ASSERT_TRUE(eventually([&] { return common_load(tr.running) == 0; }));
    ASSERT_NE(tr.attach, nullptr);
    ASSERT_NE(tr.detach, nullptr);
    EXPECT_EQ(tr.attach(), nullptr) << "no VM stored";
    EXPECT_EQ(tr.detach(), -1);

    FakeVm::detach = 0;
    // The table starts zeroed and gets three entries, so the code under test can call only these
    // three functions.
    JNIInvokeInterface_ table{};
    table.GetEnv = FakeVm::GetEnv;
    table.AttachCurrentThread = FakeVm::AttachCurrentThread;
    table.DetachCurrentThread = FakeVm::DetachCurrentThread;
    JavaVM vm{&table};
    SetJavaVM(&vm);
    struct Case {
        jint get_env_result, attach_result;
        bool env;
        int get_env_calls, attach_calls;
    };
    // In the first row GetEnv finds an environment, so no attach follows. In the other two it
    // reports a detached thread and one attach is tried; when that fails, the caller gets null.
    const Case cases[] = {
        {JNI_OK, JNI_OK, true, 1, 0},        // already attached
        {JNI_EDETACHED, JNI_OK, true, 1, 1}, // attached now
        {JNI_EDETACHED, JNI_ERR, false, 1, 1},
    };
    for (const Case &c : cases) {
        FakeVm::get_env = 0;
        FakeVm::attach = 0;
        FakeVm::get_env_result = c.get_env_result;
        FakeVm::attach_result = c.attach_result;
        void *env = tr.attach();
        EXPECT_EQ(env != nullptr, c.env);
        if (c.env) {
            EXPECT_EQ(env, &FakeVm::env_token);
        }
        EXPECT_EQ(FakeVm::get_env.load(), c.get_env_calls);
        EXPECT_EQ(FakeVm::attach.load(), c.attach_calls);
        // 0x10004 is JNI version 1.4, the version the core asks GetEnv for.
        EXPECT_EQ(FakeVm::version, 0x10004);
    }
    // Success is 1 here, although the table's DetachCurrentThread answers JNI_OK, which is 0.
    EXPECT_EQ(tr.detach(), 1);
    EXPECT_EQ(FakeVm::detach.load(), 1);
    // The VM and its table are locals of this test, so the stored pointer is cleared before they
    // go.
    SetJavaVM(nullptr);
}

}  // namespace
