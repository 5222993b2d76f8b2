// The TQ63 driver as the service loads it: the plug-in bound into an engine record over the
// PL7230 tests' root, the engine at 0x12 (identification, version, boot loader) and its
// sensor at 0x60 (2-byte registers) on the simulated bus, the switch lines of power
// channel 0, and the build's exposure library in the root's library directory.
#include <link.h>
#include <semaphore.h>
#include <stdint.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if defined(STACK_SANITIZE_ADDRESS)
#include <sanitizer/lsan_interface.h>
#endif

// Outside the sanitizers (which own the allocator) the test binary interposes the allocator
// and keeps the blocks that the engine's own libraries allocated and have not freed: a
// block is theirs when the allocating call returns into their code.
#if !defined(STACK_SANITIZE_ADDRESS) && !defined(__SANITIZE_THREAD__)
#define TQ63_COUNTS_BLOCKS 1
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);
}

namespace block_count {

constexpr int kLibraries = 3;
constexpr int kSlots = 4096;
std::atomic<uintptr_t> g_low[kLibraries];
std::atomic<uintptr_t> g_high[kLibraries];
std::atomic_flag g_busy = ATOMIC_FLAG_INIT;
void *g_block[kSlots];
int g_owner[kSlots];
int g_used = 0;  // slots in use up to here
std::atomic<int> g_live{0};
std::atomic<bool> g_overflow{false};

int owner_of(void *caller) {
    auto at = reinterpret_cast<uintptr_t>(caller);
    for (int i = 0; i < kLibraries; ++i)
        if (at >= g_low[i].load(std::memory_order_relaxed) && at < g_high[i].load(std::memory_order_relaxed)) return i;
    return -1;
}
void lock() {
    while (g_busy.test_and_set(std::memory_order_acquire)) {
    }
}
void unlock() { g_busy.clear(std::memory_order_release); }
void keep(void *block, int owner) {
    if (block == nullptr || owner < 0) return;
    lock();
    int slot = 0;
    while (slot < g_used && g_block[slot] != nullptr) ++slot;
    if (slot < kSlots) {
        g_block[slot] = block;
        g_owner[slot] = owner;
        if (slot == g_used) ++g_used;
        g_live.fetch_add(1);
    } else {
        g_overflow.store(true);
    }
    unlock();
}
// The owner of a kept block, which is forgotten; -1 for another block.
int forget(void *block) {
    if (block == nullptr || g_live.load() == 0) return -1;
    int owner = -1;
    lock();
    for (int slot = 0; slot < g_used; ++slot) {
        if (g_block[slot] != block) continue;
        owner = g_owner[slot];
        g_block[slot] = nullptr;
        g_live.fetch_sub(1);
        break;
    }
    while (g_used > 0 && g_block[g_used - 1] == nullptr) --g_used;
    unlock();
    return owner;
}
// Blocks kept for one library.
int live(int owner) {
    int n = 0;
    lock();
    for (int slot = 0; slot < g_used; ++slot) n += g_block[slot] != nullptr && g_owner[slot] == owner;
    unlock();
    return n;
}

}  // namespace block_count

extern "C" void *malloc(size_t n) {
    void *p = __libc_malloc(n);
    block_count::keep(p, block_count::owner_of(__builtin_return_address(0)));
    return p;
}
extern "C" void *calloc(size_t count, size_t n) {
    void *p = __libc_calloc(count, n);
    block_count::keep(p, block_count::owner_of(__builtin_return_address(0)));
    return p;
}
extern "C" void *realloc(void *old, size_t n) {
    int owner = block_count::forget(old);
    void *p = __libc_realloc(old, n);
    if (p == nullptr && old != nullptr && n != 0) {
        block_count::keep(old, owner);  // the old block stays
        return p;
    }
    block_count::keep(p, owner >= 0 ? owner : block_count::owner_of(__builtin_return_address(0)));
    return p;
}
extern "C" void free(void *p) {
    block_count::forget(p);
    __libc_free(p);
}
void *operator new(size_t n) {
    void *p = __libc_malloc(n == 0 ? 1 : n);
    if (p == nullptr) throw std::bad_alloc();
    block_count::keep(p, block_count::owner_of(__builtin_return_address(0)));
    return p;
}
void operator delete(void *p) noexcept { free(p); }
void operator delete(void *p, size_t) noexcept { free(p); }
#endif

#include "pl7230_test.h"
#include "zptlog.h"

namespace {

constexpr char kTq63Platform[] = "TQ63_PLAT";
constexpr char kTq63ProbePath[] = "/sys/bus/platform/tq63";
constexpr char kTq63SwitchDir[] = "/sys/devices/scan1d/";
constexpr char kTq63Switch[] = "/sys/devices/scan1d/scan_switch";
constexpr uint16_t kTq63Engine = 0x12;
constexpr uint16_t kTq63Sensor = 0x60;

std::string tq63_engine_xml(const std::string &platform, const std::string &device) {
    std::string dev = "<ScanFormat>0</ScanFormat><ScanBuffer>3</ScanBuffer>" + device;
    return std::string("<?xml version=\"1.0\"?>\n<Engine><ScanProbe><Cmd name=\"") + kTq63Platform + "\">" +
           kTq63ProbePath + "</Cmd></ScanProbe><ScanEngine><" + kTq63Platform +
           "><DriverChannel>2</DriverChannel><PowerChannel>0</PowerChannel>" + platform + "</" + kTq63Platform +
           "></ScanEngine><Devices><TQ63>" + dev + "</TQ63><TQ53>" + dev + "</TQ53></Devices></Engine>\n";
}

// The last `first` is followed by a `then` (a pulse of the aimer thread may come between).
bool tq63_then(const std::vector<std::string> &list, const std::string &first, const std::string &then) {
    auto last = std::find(list.rbegin(), list.rend(), first);
    return last != list.rend() && std::find(list.rbegin(), last, then) != last;
}

// What the engine at 0x12 saw, kept by its model on the bus: every message with the power
// lock at that moment, and the upgrade registers 0x14-0x17 (status read, block number, check
// byte, 512-byte data block placed by its number).
struct Tq63EngineModel {
    struct Message {
        uint64_t seq;
        bool read;
        int reg;     // written register, or the register a read follows
        int locked;  // the record's powerLocked
    };
    std::mutex lock;
    std::vector<Message> messages;
    std::vector<uint8_t> image;
    int bad_checks = 0;
    uint32_t block = 0;
    uint8_t check = 0;
    int reg = -1;
    // Behaviour.
    bool boots = true;            // run mode 0xFF starts the boot loader
    bool refuse_run_mode = false; // the run-mode write is not acknowledged
    uint8_t status = 0;           // upgrade status 0x14

    void reset() {
        messages.clear();
        image.clear();
        bad_checks = 0;
        block = 0;
        check = 0;
        reg = -1;
        boots = true;
        refuse_run_mode = false;
        status = 0;
    }
    // Called on the transfer's thread under the bus's lock: it only records and answers.
    bool message(uint8_t *regs, bool read, const uint8_t *bytes, uint16_t len, int locked) {
        std::lock_guard<std::mutex> hold(lock);
        if (!read && len >= 1) reg = bytes[0];
        messages.push_back({sim_next_sequence(), read, reg, locked});
        if (read) {
            if (reg == 0x14) regs[0x14] = status;
            return true;
        }
        if (reg == 0xFD && len >= 2 && bytes[1] == 0xFF) {
            if (refuse_run_mode) return false;
            if (boots) {
                regs[0x00] = 0xCE;
                regs[0x01] = 0x50;
            }
        } else if (reg == 0x15 && len == 5) {
            block = static_cast<uint32_t>(bytes[1]) << 24 | bytes[2] << 16 | bytes[3] << 8 | bytes[4];
        } else if (reg == 0x16 && len == 2) {
            check = bytes[1];
        } else if (reg == 0x17 && len == 513 && block >= 1) {
            uint8_t x = 0;
            for (int i = 1; i < len; ++i) x ^= bytes[i];
            if (static_cast<uint8_t>(~x) != check) ++bad_checks;
            size_t at = static_cast<size_t>(block - 1) * 512;
            if (image.size() < at + 512) image.resize(at + 512);
            std::copy(bytes + 1, bytes + len, image.begin() + static_cast<long>(at));
        }
        return true;
    }
};

#if defined(TQ63_COUNTS_BLOCKS)
// Marks the code of the libraries whose blocks are kept, by file name; false when one is
// not loaded.
bool count_blocks_of(const std::vector<std::string> &names) {
    struct Search {
        const std::vector<std::string> *names;
        int found;
    } search{&names, 0};
    dl_iterate_phdr(
        [](struct dl_phdr_info *info, size_t, void *arg) {
            auto *s = static_cast<Search *>(arg);
            const std::string path = info->dlpi_name != nullptr ? info->dlpi_name : "";
            for (size_t i = 0; i < s->names->size(); ++i) {
                const std::string &name = (*s->names)[i];
                if (path.size() < name.size() || path.compare(path.size() - name.size(), name.size(), name) != 0)
                    continue;
                uintptr_t low = UINTPTR_MAX, high = 0;
                for (int h = 0; h < info->dlpi_phnum; ++h) {
                    const ElfW(Phdr) &ph = info->dlpi_phdr[h];
                    if (ph.p_type != PT_LOAD || (ph.p_flags & PF_X) == 0) continue;
                    low = std::min<uintptr_t>(low, info->dlpi_addr + ph.p_vaddr);
                    high = std::max<uintptr_t>(high, info->dlpi_addr + ph.p_vaddr + ph.p_memsz);
                }
                block_count::g_low[i].store(low);
                block_count::g_high[i].store(high);
                ++s->found;
            }
            return 0;
        },
        &search);
    return search.found == static_cast<int>(names.size());
}
void stop_counting_blocks() {
    for (int i = 0; i < block_count::kLibraries; ++i) {
        block_count::g_low[i].store(0);
        block_count::g_high[i].store(0);
    }
}
#endif

class Tq63Test : public Pl7230Test {
  protected:
    void SetUp() override {
        Pl7230Test::SetUp();
        load_driver(TQ63_LIBRARY);
        write_file(kTq63Switch, "");
        ASSERT_EQ(register_device(PORT_KIND_SWITCH1D, 0, kTq63SwitchDir), 0);
        write_file(kTq63ProbePath, "");
    }
    void add_engine(uint8_t id) {
        ASSERT_EQ(sim_i2c_add_device(kBus, kTq63Engine, 1), 0);
        engine_regs_ = sim_i2c_registers(kBus, kTq63Engine);
        engine_regs_[0xF0] = id;
        engine_regs_[0xF1] = 0x12;
        engine_regs_[0xF2] = 0x25;
        // Run mode 0xFF starts the boot loader, whose state register then reads CE 50.
        engine_.reset();
        sim_i2c_set_device_hook(kBus, kTq63Engine, [this](uint8_t *regs, bool read, const uint8_t *bytes, uint16_t len) {
            int locked = std::atomic_ref<int32_t>(record_.powerLocked).load();
            return engine_.message(regs, read, bytes, len, locked);
        });
    }
    void add_sensor() {
        ASSERT_EQ(sim_i2c_add_device(kBus, kTq63Sensor, 2), 0);
        sensor_regs_ = sim_i2c_registers(kBus, kTq63Sensor);
    }
    void install_exposure() { write_file("/system/lib64/liblumactl.so", read_host_file(LUMACTL_LIBRARY)); }
    void start_tq63(uint8_t id, const std::string &platform = "", const std::string &device = "") {
        add_engine(id);
        add_sensor();
        open_engine_xml(tq63_engine_xml(platform, device));
        add_qr_enable("default=\"1\" ");
        ASSERT_EQ(record_.scanner_probe(&record_), 0);
        ASSERT_EQ(record_.scanner_init(&record_), 0);
        record_.scanner_sync(&record_, "QR", "Enable");
    }
    // Writes to the engine as "RR=VV" (first data byte), in order.
    static std::vector<std::string> engine_writes(uint16_t addr, int reg_bytes) {
        std::vector<std::string> out;
        for (const SimI2cTransfer &t : sim_i2c_transfers(kBus)) {
            if (t.msgs.size() != 1 || t.msgs[0].addr != addr || (t.msgs[0].flags & PLAT_I2C_M_RD) != 0) continue;
            const std::vector<uint8_t> &b = t.msgs[0].bytes;
            if (b.size() < static_cast<size_t>(reg_bytes) + 1) continue;
            char line[32];
            if (reg_bytes == 2)
                snprintf(line, sizeof line, "%02X%02X=%02X", b[0], b[1], b[2]);
            else
                snprintf(line, sizeof line, "%02X=%02X", b[0], b[1]);
            out.push_back(line);
        }
        return out;
    }
    // Registers read from the engine, in order.
    static std::vector<int> engine_reads() {
        std::vector<int> out;
        for (const SimI2cTransfer &t : sim_i2c_transfers(kBus))
            if (t.msgs.size() == 2 && t.msgs[0].addr == kTq63Engine && !t.msgs[0].bytes.empty())
                out.push_back(t.msgs[0].bytes[0]);
        return out;
    }
    std::vector<std::string> switches() const { return sim_writes(kTq63Switch); }

    // The service's stop after a cycle; returns once the decode thread waits again with no
    // wake-up pending, so that the next start runs exactly one cycle.
    void stop_cycle() {
        record_.scanner_stop_decode(&record_, 0);
        ASSERT_TRUE(eventually([&] {
            int pending = -1;
            sem_getvalue(&record_.common->mDecodeSem, &pending);
            return common_load(record_.common->mState) == COMMON_STATE_IDLE && pending == 0;
        }));
    }
    // The aimer's switch lines, in order.
    std::vector<std::string> aimer_switches() const {
        std::vector<std::string> out;
        for (const std::string &w : switches())
            if (w.rfind("aimer_", 0) == 0) out.push_back(w);
        return out;
    }

    uint8_t *engine_regs_ = nullptr;
    uint8_t *sensor_regs_ = nullptr;
    Tq63EngineModel engine_;
};

TEST_F(Tq63Test, ProbeByIdentification) {
    struct Tq63ProbeCase {
        int id;  // -1: no engine answers
        int result;
        const char *probed, *named;
    };
    const Tq63ProbeCase cases[] = {
        {3, 0, "TQ63", "TQ63"}, {7, 0, "TQ63", "TQ53"}, {5, -1, "", ""}, {-1, -1, "", ""}};
    for (const Tq63ProbeCase &c : cases) {
        SCOPED_TRACE(c.id);
        TearDown();
        SetUp();
        if (c.id >= 0) add_engine(static_cast<uint8_t>(c.id));
        open_engine_xml(tq63_engine_xml("<ScanDirection>2</ScanDirection><ScanMinImage>3</ScanMinImage>",
                                        "<SleepTime>4</SleepTime>"));
        ASSERT_EQ(record_.scanner_probe(&record_), c.result);
        EXPECT_TRUE(logged(c.id >= 0 ? "scanner_readid [" + std::to_string(c.id) + "]" : "scanner_readid [0]"));
        if (c.result != 0) continue;
        EXPECT_STREQ(record_.name, c.probed);
        ASSERT_EQ(record_.scanner_init(&record_), 0);
        EXPECT_STREQ(record_.name, c.named);
        EXPECT_EQ(record_.PowerChannel, 0);
        EXPECT_TRUE(logged("mScanMinImage [4] "));
        EXPECT_TRUE(logged("mLowerMax     [4] "));
        EXPECT_TRUE(logged(std::string("*                    ") + c.named));
        std::vector<std::string> lines = journal();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().rfind("cam_init 1 0 640 480", 0), 0u) << "direction 2 becomes 1: " << lines.back();
    }
}

// The runtime initialises the exposure library once per process: this test comes before
// every other cycle of the binary.
TEST_F(Tq63Test, ExposureFollowsFromTheThirdFrame) {
    install_decoder();
    install_exposure();
    make_dirs("/data/framecam");
    testkit::Frame grey;
    grey.width = 640;
    grey.height = 480;
    grey.pixels.assign(640 * 480, 64);
    ASSERT_TRUE(testkit::WritePgm(host("/data/framecam/grey.pgm"), grey));
    const std::string text = "after the grey frames";
    ASSERT_TRUE(testkit::WritePgm(host("/data/framecam/qr.pgm"), render_qr(text, 640, 480)));
    write_file(FRAMECAM_IMAGES_PATH, "/data/framecam/grey.pgm\n/data/framecam/qr.pgm\n");
    start_tq63(3, "<ScanMinImage>3</ScanMinImage>");
    ASSERT_EQ(record_.scanner_open(&record_), 0);
    ASSERT_EQ(record_.scanner_ioctrl(&record_, FRAMECAM_IOCTRL_SELECT, 1, nullptr), 0);
    sim_i2c_clear_transfers(kBus);
    sim_io_clear();
    ASSERT_EQ(record_.scanner_start_decode(&record_, on_event, nullptr, 0), 0);
    // The grey frames hold no code: after four of them a QR frame ends the cycle.
    ASSERT_TRUE(eventually([&] { return engine_writes(kTq63Sensor, 2).size() >= 30u; }))
        << engine_writes(kTq63Sensor, 2).size();
    ASSERT_EQ(record_.scanner_ioctrl(&record_, FRAMECAM_IOCTRL_SELECT, 2, nullptr), 0);
    ASSERT_TRUE(eventually([&] { return has_event(SCN_EVENT_DATA); }));
    EXPECT_EQ(events_now().back().bytes, text + std::string(1, '\0'));
    std::vector<std::string> sensor = engine_writes(kTq63Sensor, 2);
    // The library's set-up (15 control rows, 5 exposure rows), then five rows per frame from
    // the third frame on: grey 64 asks for gain 2 at exposure 502 first.
    ASSERT_EQ(sensor.size() % 5, 0u);
    EXPECT_EQ(std::vector<std::string>(sensor.begin() + 20, sensor.begin() + 25),
              (std::vector<std::string>{"3500=00", "3501=1F", "3502=60", "350A=00", "350B=20"}));
    const int frames = 2 + static_cast<int>(sensor.size() - 20) / 5;
    // One aimer pulse per frame grabbed in the cycle: the code leaves the decode state at
    // decoding, so the thread pulses for every frame's signal; the close callback switches
    // the aimer off once more.
    std::vector<std::string> aimer;
    ASSERT_TRUE(eventually([&] {
        aimer = aimer_switches();
        return std::count(aimer.begin(), aimer.end(), "aimer_on") >= frames &&
               std::count(aimer.begin(), aimer.end(), "aimer_off") >= frames + 1;
    })) << aimer.size() << " " << frames;
    ASSERT_NO_FATAL_FAILURE(stop_cycle());
    aimer = aimer_switches();
    EXPECT_EQ(std::count(aimer.begin(), aimer.end(), "aimer_on"), frames);
    EXPECT_EQ(std::count(aimer.begin(), aimer.end(), "aimer_off"), frames + 1);
    // Between cycles the stream runs and no frame is grabbed: no pulse.
    sim_io_clear();
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(record_.scanner_ioctrl(&record_, FRAMECAM_IOCTRL_SELECT, 1, nullptr), 0);
        ASSERT_EQ(record_.scanner_ioctrl(&record_, FRAMECAM_IOCTRL_WAIT_FRAME, 30000, nullptr), 0);
    }
    EXPECT_TRUE(aimer_switches().empty());
}

TEST_F(Tq63Test, CycleReadsAQrFrameAndSwitchesTheLights) {
    install_decoder();
    install_exposure();
    const std::string text = "TQ63 reads with exposure control";
    serve_qr(text, 640, 480);
    start_tq63(7, "<ScanDirection>0</ScanDirection>");
    ASSERT_EQ(record_.scanner_open(&record_), 0);
    // scanner_open leaves the lights off: TQ53 also writes its registers.
    EXPECT_EQ(engine_writes(kTq63Engine, 1), (std::vector<std::string>{"7D=01", "7C=01"}));
    ASSERT_EQ(record_.scanner_ioctrl(&record_, FRAMECAM_IOCTRL_SELECT, 1, nullptr), 0);
    sim_i2c_clear_transfers(kBus);
    sim_io_clear();
    ASSERT_EQ(record_.scanner_start_decode(&record_, on_event, nullptr, 0), 0);
    ASSERT_TRUE(eventually([&] { return has_event(SCN_EVENT_DATA); }));
    ASSERT_TRUE(eventually([&] {
        std::vector<std::string> sw = switches();
        return tq63_then(sw, "illum_off", "aimer_off");
    }));
    std::vector<Event> got = events_now();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].event, SCN_EVENT_BEEP);
    EXPECT_EQ(got[1].event, SCN_EVENT_DATA);
    EXPECT_EQ(got[1].codeId, 57u);
    EXPECT_EQ(got[1].bytes, text + std::string(1, '\0'));
    EXPECT_TRUE(logged("TQ63: Decode OK, data:(" + std::to_string(text.size()) + ")(" + text + ")"));
    // The first frame decoded: no exposure change (at most the library's own set-up).
    std::vector<std::string> sensor = engine_writes(kTq63Sensor, 2);
    EXPECT_TRUE(sensor.empty() || sensor.size() == 20u) << sensor.size();
    // Illumination on at the open (switch and register), off then the aimer off at the close.
    std::vector<std::string> sw = switches();
    ASSERT_GE(sw.size(), 3u);
    EXPECT_EQ(sw.front(), "illum_on");
    // A pulse of the last frame may still end after the close callback.
    EXPECT_TRUE(tq63_then(sw, "illum_off", "aimer_off"));
    // Each light's register follows its switch: the aimer's may still be on its way.
    std::vector<std::string> regs;
    EXPECT_TRUE(eventually([&] {
        regs = engine_writes(kTq63Engine, 1);
        return tq63_then(regs, "7D=01", "7C=01");
    }));
    ASSERT_GE(regs.size(), 3u);
    EXPECT_EQ(regs.front(), "7D=00");
    EXPECT_EQ(cam_get_state(), CAM_STATE_OPEN | CAM_STATE_STREAMING) << "the stream runs on";

    // Low power stops it and gives every frame back.
    EXPECT_EQ(record_.scanner_ioctrl(&record_, SCANNER_IOCTRL_LOWPOWER, 0, nullptr), 0);
    EXPECT_TRUE(logged("SCANNER_IOCTRL_LOWPOWER [TQ53] oper"));
    EXPECT_EQ(cam_get_state() & CAM_STATE_STREAMING, 0);
}

TEST_F(Tq63Test, UpgradeThroughTheBootLoader) {
    start_tq63(3);
    std::vector<uint8_t> firmware(512, 0x5A);
    UPGRADE_REQUEST request{UPGRADE_TYPE_KERNEL, 0, static_cast<uint32_t>(firmware.size()), firmware.data()};
    EXPECT_EQ(record_.scanner_ioctrl(&record_, SCANNER_IOCTRL_UPGRADE, 0, nullptr), -1);
    UPGRADE_REQUEST empty{UPGRADE_TYPE_KERNEL, 0, 0, firmware.data()};
    EXPECT_EQ(record_.scanner_ioctrl(&record_, SCANNER_IOCTRL_UPGRADE, 0, &empty), -1);

    sim_i2c_clear_transfers(kBus);
    sim_sleep_clear();
    EXPECT_EQ(record_.scanner_ioctrl(&record_, SCANNER_IOCTRL_UPGRADE, 0, &request), 0);
    EXPECT_TRUE(logged("Booting Bootloader"));
    EXPECT_TRUE(logged("============Upgrade End============[0]"));
    EXPECT_EQ(record_.powerLocked, 0);
    std::vector<int> reads = engine_reads();
    ASSERT_GE(reads.size(), 3u);
    EXPECT_EQ(std::vector<int>(reads.begin(), reads.begin() + 3), (std::vector<int>{0x00, 0xF0, 0x00}));
    std::vector<std::string> w = engine_writes(kTq63Engine, 1);
    ASSERT_FALSE(w.empty());
    EXPECT_EQ(w.front(), "FD=FF");
    EXPECT_EQ(w.back(), "20=00");
    bool waited = false;
    for (const SimWait &x : sim_sleep_waits()) waited = waited || x.ms == 1000;
    EXPECT_TRUE(waited);
    std::string power = read_file(k2dNode);
    EXPECT_EQ(power, "1");

    // The boot loader already runs: no identification.
    sim_i2c_clear_transfers(kBus);
    EXPECT_EQ(record_.scanner_ioctrl(&record_, SCANNER_IOCTRL_UPGRADE, 0, &request), 0);
    reads = engine_reads();
    EXPECT_EQ(std::count(reads.begin(), reads.end(), 0xF0), 0);
    // Forced: neither the state nor the identification is read.
    sim_i2c_clear_transfers(kBus);
    request.FirmwareOper = 1;
    EXPECT_EQ(record_.scanner_ioctrl(&record_, SCANNER_IOCTRL_UPGRADE, 0, &request), 0);
    reads = engine_reads();
    EXPECT_EQ(std::count(reads.begin(), reads.end(), 0x00) + std::count(reads.begin(), reads.end(), 0xF0), 0);
    EXPECT_EQ(record_.powerLocked, 0);

    // A wrong identification: the read's byte count, the lock cleared.
    engine_regs_[0x00] = 0;
    engine_regs_[0x01] = 0;
    engine_regs_[0xF0] = 4;
    request.FirmwareOper = 0;
    EXPECT_EQ(record_.scanner_ioctrl(&record_, SCANNER_IOCTRL_UPGRADE, 0, &request), 3);
    EXPECT_TRUE(logged("TQ63 ID Error And TQ53 ID Error"));
    EXPECT_EQ(record_.powerLocked, 0);
}

TEST_F(Tq63Test, VersionTexts) {
    char out[ENGINE_VERSION_SIZE] = {};
    ExposureFree();  // forget a library an earlier test's root held
    // No decoder and no exposure library.
    start_tq63(3);
    EXPECT_EQ(record_.scanner_version(&record_, out), 9);
    EXPECT_STREQ(out, "Exposure:");
    install_exposure();
    EXPECT_EQ(record_.scanner_version(&record_, out), 17);
    EXPECT_STREQ(out, "Exposure:1.01.012");
}

TEST_F(Tq63Test, VersionWithTheDecodersBannerIsCutToTheField) {
    install_decoder();
    install_exposure();
    start_tq63(3);
    char out[ENGINE_VERSION_SIZE + 8];
    memset(out, 'Z', sizeof out);
    int n = record_.scanner_version(&record_, out);
    EXPECT_EQ(n, static_cast<int>(strlen(out)));
    EXPECT_LE(n, ENGINE_VERSION_SIZE - 1);
    EXPECT_EQ(out[ENGINE_VERSION_SIZE], 'Z');
    std::string text(out);
    const std::string tail = " TQ63(SV-V25 HV-V12)\nExposure:1.01.012";
    if (text.size() < ENGINE_VERSION_SIZE - 1) {
        EXPECT_EQ(text.substr(text.size() - std::min(text.size(), tail.size())), tail);
    }
}

TEST_F(Tq63Test, CloseAnswersZeroAndDeinitLeavesNothing) {
    start_tq63(3);
    unregister_device(PORT_KIND_SWITCH2D, 0);
    EXPECT_EQ(record_.scanner_close(&record_), 0);
    EXPECT_EQ(record_.scanner_deinit(&record_), 0);
    record_.common = nullptr;
}

TEST_F(Tq63Test, VersionWithTheFakeDecodersBanner) {
    install_fake();
    install_exposure();
    start_tq63(3);
    auto banner = fake_fn<void (*)(const char *)>("fake_decoder_banner");
    ASSERT_NE(banner, nullptr);
    banner("##X3");
    char out[ENGINE_VERSION_SIZE + 8];
    const std::string expected = "X3 TQ63(SV-V25 HV-V12)\nExposure:1.01.012";
    EXPECT_EQ(record_.scanner_version(&record_, out), static_cast<int>(expected.size()));
    EXPECT_EQ(std::string(out), expected);

    // A 300-character banner: cut to the service's field, 95 characters and the terminator.
    const std::string long_banner = "##" + std::string(298, 'B');
    banner(long_banner.c_str());
    memset(out, 'Z', sizeof out);
    EXPECT_EQ(record_.scanner_version(&record_, out), ENGINE_VERSION_SIZE - 1);
    EXPECT_EQ(std::string(out), std::string(95, 'B'));
    EXPECT_EQ(out[ENGINE_VERSION_SIZE], 'Z');
}

// A supplied image decodes on the driver's camera path: opened for it, closed after it.
TEST_F(Tq63Test, SuppliedImageDecodes) {
    install_decoder();
    install_exposure();
    const std::string text = "supplied to TQ63";
    start_tq63(3);
    ASSERT_EQ(record_.scanner_open(&record_), 0);
    testkit::Frame supplied = render_qr(text, 640, 480);
    IMAGE_REQUEST request{640, 480, supplied.pixels.data()};
    ASSERT_EQ(record_.scanner_ioctrl(&record_, SCANNER_IOCTRL_DECODE_IMAGE, 0, &request), 0);
    DECODE_RESULT &r = record_.common->mResult;
    EXPECT_EQ(r.codeId, 57u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(r.data), r.len1 + 1), text + std::string(1, '\0'));
    EXPECT_TRUE(logged("TQ63: Decode OK, data:(" + std::to_string(text.size()) + ")(" + text +
                       ") ********************"));
    EXPECT_TRUE(logged("scanner_open_camera TQ63 ret [0]"));
    EXPECT_EQ(cam_get_state() & CAM_STATE_STREAMING, 0u) << "closed after the image";
}

// The decode line is a result line: with only the result level on, each cycle logs it once
// and none of its operation or driver lines. A delivered code leaves the decode state at
// decoding: the service's stop returns it to idle.
TEST_F(Tq63Test, DecodeLineAtTheResultLevel) {
    install_decoder();
    install_exposure();
    const std::string text = "result level";
    serve_qr(text, 640, 480);
    start_tq63(3);
    ASSERT_EQ(record_.scanner_open(&record_), 0);
    ASSERT_EQ(record_.scanner_ioctrl(&record_, FRAMECAM_IOCTRL_SELECT, 1, nullptr), 0);
    log_set_level(LOG_LEVEL_RESULT);
    const std::string line = "TQ63: Decode OK, data:(" + std::to_string(text.size()) + ")(" + text + ")";
    for (int cycle = 1; cycle <= 2; ++cycle) {
        SCOPED_TRACE(cycle);
        {
            std::lock_guard<std::mutex> hold(events_lock());
            events().clear();
        }
        ASSERT_EQ(record_.scanner_start_decode(&record_, on_event, nullptr, 0), 0);
        ASSERT_TRUE(eventually([&] { return has_event(SCN_EVENT_DATA); }));
        ASSERT_NO_FATAL_FAILURE(stop_cycle());
        const std::string log = log_text();
        size_t lines = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++lines;
        EXPECT_EQ(lines, static_cast<size_t>(cycle));
    }
    log_set_level(0xFF);
    EXPECT_FALSE(logged("mOpenProc")) << "operation level";
    EXPECT_FALSE(logged("scanner_open_camera TQ63 ret")) << "driver level";
}

// Exactly one aimer pulse, on then off, per frame grabbed in a cycle: the cycle ends at its
// sixth frame with a code and the decode state stays decoding until the service's stop, so
// the thread finds every frame's signal inside the cycle. Between cycles the stream runs
// and no frame is grabbed: no pulse.
TEST_F(Tq63Test, OneAimerPulsePerGrabbedFrame) {
    install_fake();
    start_tq63(3);
    ASSERT_EQ(record_.scanner_open(&record_), 0);
    ASSERT_EQ(record_.scanner_ioctrl(&record_, FRAMECAM_IOCTRL_SELECT, 0, nullptr), 0);
    auto fail_next = fake_fn<void (*)(int)>("fake_decoder_fail_next");
    auto decodes = fake_fn<int (*)()>("fake_decoder_decodes");
    ASSERT_NE(fail_next, nullptr);
    ASSERT_NE(decodes, nullptr);
    fake_script(1, "aimed");
    for (int frames : {6, 1}) {
        SCOPED_TRACE(frames);
        fail_next(frames - 1);
        const int before = decodes();
        {
            std::lock_guard<std::mutex> hold(events_lock());
            events().clear();
        }
        sim_io_clear();
        ASSERT_EQ(record_.scanner_start_decode(&record_, on_event, nullptr, 0), 0);
        ASSERT_TRUE(eventually([&] { return has_event(SCN_EVENT_DATA); }));
        EXPECT_EQ(decodes() - before, frames) << "the cycle ends at its code";
        // Wait until every frame's pulse and the close callback have switched the aimer off.
        std::vector<std::string> aimer;
        ASSERT_TRUE(eventually([&] {
            aimer = aimer_switches();
            return std::count(aimer.begin(), aimer.end(), "aimer_on") >= frames &&
                   std::count(aimer.begin(), aimer.end(), "aimer_off") >= frames + 1;
        })) << aimer.size();
        ASSERT_NO_FATAL_FAILURE(stop_cycle());
        // The stream delivers more frames; none is grabbed and none pulses.
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(record_.scanner_ioctrl(&record_, FRAMECAM_IOCTRL_SELECT, 0, nullptr), 0);
            ASSERT_EQ(record_.scanner_ioctrl(&record_, FRAMECAM_IOCTRL_WAIT_FRAME, 30000, nullptr), 0);
        }
        EXPECT_EQ(decodes() - before, frames);
        aimer = aimer_switches();
        // Pairs: every on is followed by its off before the next on; the close callback's
        // own off may stand between pulses.
        int on = 0;
        bool lit = false;
        for (const std::string &a : aimer) {
            if (a == "aimer_on") {
                EXPECT_FALSE(lit) << "an on without its off";
                lit = true;
                ++on;
            } else {
                lit = false;
            }
        }
        EXPECT_FALSE(lit);
        EXPECT_EQ(on, frames);
        const int offs = static_cast<int>(std::count(aimer.begin(), aimer.end(), "aimer_off"));
        EXPECT_EQ(offs, frames + 1) << "one off per pulse and the close callback's";
    }
}

// Low power stops the stream and gives every frame back, one still lent included: nothing
// is left to grab.
TEST_F(Tq63Test, LowPowerGivesEveryFrameBack) {
    install_decoder();
    install_exposure();
    start_tq63(3);
    ASSERT_EQ(record_.scanner_open(&record_), 0);
    ASSERT_EQ(record_.scanner_ioctrl(&record_, FRAMECAM_IOCTRL_SELECT, 0, nullptr), 0);
    ASSERT_EQ(record_.scanner_start_decode(&record_, on_event, nullptr, 0), 0);
    ASSERT_TRUE(eventually([&] { return logged("scanner_open_camera TQ63 ret [0]"); }));
    ASSERT_NO_FATAL_FAILURE(stop_cycle());
    // The stream runs on between cycles and fills the ring.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(record_.scanner_ioctrl(&record_, FRAMECAM_IOCTRL_SELECT, 0, nullptr), 0);
        ASSERT_EQ(record_.scanner_ioctrl(&record_, FRAMECAM_IOCTRL_WAIT_FRAME, 30000, nullptr), 0);
    }
    uint8_t *lent = nullptr;
    int32_t length = 0;
    ASSERT_EQ(cam_rawframe_grab(0, &lent, &length), 0);
    ASSERT_EQ(record_.scanner_ioctrl(&record_, FRAMECAM_IOCTRL_SELECT, 0, nullptr), 0);
    ASSERT_EQ(record_.scanner_ioctrl(&record_, FRAMECAM_IOCTRL_WAIT_FRAME, 30000, nullptr), 0);
    EXPECT_EQ(record_.scanner_ioctrl(&record_, SCANNER_IOCTRL_LOWPOWER, 0, nullptr), 0);
    EXPECT_TRUE(logged("SCANNER_IOCTRL_LOWPOWER [TQ63] oper"));
    EXPECT_EQ(cam_get_state(), CAM_STATE_OPEN);
    EXPECT_EQ(cam_rawframe_grab(0, &lent, &length), -1) << "a frame left in the ring";
    // The next cycle starts the stream again and reads.
    ASSERT_EQ(record_.scanner_start_decode(&record_, on_event, nullptr, 0), 0);
    ASSERT_TRUE(eventually([&] { return journal_calls("cam_start") == 2; }));
    ASSERT_NO_FATAL_FAILURE(stop_cycle());
}

// The upgrade power-cycles the engine first (off, then on), holds the power lock over every
// engine access and clears it on every path; a successful one writes the image through the
// engine's upgrade registers.
TEST_F(Tq63Test, UpgradePowerCyclesAndHoldsThePowerLockOnEveryPath) {
    start_tq63(3);
    std::vector<uint8_t> firmware(700);
    for (size_t i = 0; i < firmware.size(); ++i) firmware[i] = static_cast<uint8_t>(i * 7 + 3);
    struct Case {
        const char *name;
        uint32_t oper;
        uint8_t id;
        bool boot_running;  // the boot loader already answers CE 50
        bool boots;
        bool refuse_run_mode;
        uint8_t status;
        int result;
        bool written;
        const char *line;
        int identification_reads, state_reads;
    };
    const Case cases[] = {
        {"identification 3", 0, 3, false, true, false, 0, 0, true, "Booting Bootloader", 1, 2},
        {"identification 7", 0, 7, false, true, false, 0, 0, true, "Booting Bootloader", 1, 2},
        {"boot loader running", 0, 4, true, true, false, 0, 0, true, "============Upgrade End============[0]", 0, 2},
        {"forced", 1, 3, false, true, false, 0, 0, true, "============Upgrade End============[0]", 0, 0},
        {"identification 4", 0, 4, false, true, false, 0, 3, false, "TQ63 ID Error And TQ53 ID Error", 1, 1},
        {"run mode refused", 0, 3, false, true, true, 0, -1, false, "TQ63 TQ63_RUN_MODE Error", 1, 1},
        {"boot loader silent", 0, 3, false, false, false, 0, 3, false, "TQ63 TQ63_LK_STATE Error", 1, 2},
        {"engine reports an error", 0, 3, false, true, false, 2, -1, false, "============Upgrade End============[-1]", 1,
         2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> hold(engine_.lock);
            engine_.reset();
            engine_.boots = c.boots;
            engine_.refuse_run_mode = c.refuse_run_mode;
            engine_.status = c.status;
        }
        memset(engine_regs_, 0, 0x100);
        engine_regs_[0xF0] = c.id;
        if (c.boot_running) {
            engine_regs_[0x00] = 0xCE;
            engine_regs_[0x01] = 0x50;
        }
        sim_io_clear();
        UPGRADE_REQUEST request{UPGRADE_TYPE_KERNEL, c.oper, static_cast<uint32_t>(firmware.size()), firmware.data()};
        EXPECT_EQ(record_.scanner_ioctrl(&record_, SCANNER_IOCTRL_UPGRADE, 0, &request), c.result);
        EXPECT_TRUE(logged(c.line));
        EXPECT_EQ(record_.powerLocked, 0);

        // A copy of the model's record: the bus is asked below, never under the model's lock.
        std::vector<Tq63EngineModel::Message> messages;
        std::vector<uint8_t> image;
        int bad_checks = 0;
        {
            std::lock_guard<std::mutex> hold(engine_.lock);
            messages = engine_.messages;
            image = engine_.image;
            bad_checks = engine_.bad_checks;
        }
        ASSERT_FALSE(messages.empty());
        for (const Tq63EngineModel::Message &m : messages)
            EXPECT_EQ(m.locked, 1) << "register " << m.reg << (m.read ? " read" : " write");
        // The power: off, then on, both before the engine's first access; on afterwards.
        std::vector<uint64_t> power_seq;
        std::vector<std::string> power;
        for (const SimIo &io : sim_io_journal()) {
            if (io.op != 'w' || io.path.find(k2dNode) == std::string::npos) continue;
            power.push_back(io.bytes);
            power_seq.push_back(io.seq);
        }
        EXPECT_EQ(power, (std::vector<std::string>{"0", "1"}));
        if (power_seq.size() == 2) {
            EXPECT_LT(power_seq[1], messages.front().seq);
        }
        EXPECT_EQ(read_file(k2dNode), "1");
        // The image through the upgrade registers, and 0x20 = 00 after it.
        const Tq63EngineModel::Message &last = messages.back();
        if (c.written) {
            ASSERT_EQ(image.size(), 1024u);
            EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.begin() + 700), firmware);
            EXPECT_EQ(std::vector<uint8_t>(image.begin() + 700, image.end()),
                      std::vector<uint8_t>(324, 0));
            EXPECT_EQ(bad_checks, 0);
            EXPECT_TRUE(!last.read && last.reg == 0x20);
            EXPECT_EQ(engine_regs_[0x20], 0);
        } else {
            EXPECT_TRUE(image.empty());
            EXPECT_FALSE(!last.read && last.reg == 0x20);
        }
        // Reads of the identification and of the boot-loader state (before and after the wait).
        int identification = 0, state = 0;
        for (const Tq63EngineModel::Message &m : messages) {
            if (!m.read) continue;
            identification += m.reg == 0xF0;
            state += m.reg == 0x00;
        }
        EXPECT_EQ(identification, c.identification_reads);
        EXPECT_EQ(state, c.state_reads);
    }
}

// Rounds of set-up, a cycle, close and deinit: every thread of the engine ends and nothing
// it allocated stays (under the leak checker: nothing unreachable after the rounds).
TEST_F(Tq63Test, DeinitLeavesNoThreadAndNothingAllocated) {
    install_decoder();
    install_exposure();
    serve_qr("rounds", 640, 480);
    // A first thread makes a sanitizer start its own helper thread, which stays: count after it.
    std::thread([] {}).join();
    const int threads = process_thread_count();
#if defined(TQ63_COUNTS_BLOCKS)
    // The driver, the frame source and the runtime's core.
    ASSERT_TRUE(count_blocks_of({"libTQ63.so", "libframesource.so", "libreadercore.so"}));
#endif
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        if (round == 0) {
            start_tq63(7);
        } else {
            open_engine_xml(tq63_engine_xml("", ""));
            ASSERT_EQ(record_.scanner_probe(&record_), 0);
            ASSERT_EQ(record_.scanner_init(&record_), 0);
            record_.scanner_sync(&record_, "QR", "Enable");
        }
#if defined(TQ63_COUNTS_BLOCKS)
        EXPECT_GE(block_count::live(0), 2) << "the private record and the driver's own";
        EXPECT_GE(block_count::live(1), 1) << "the frame ring";
#endif
        ASSERT_EQ(record_.scanner_open(&record_), 0);
        ASSERT_EQ(record_.scanner_ioctrl(&record_, FRAMECAM_IOCTRL_SELECT, 1, nullptr), 0);
        {
            std::lock_guard<std::mutex> hold(events_lock());
            events().clear();
        }
        ASSERT_EQ(record_.scanner_start_decode(&record_, on_event, nullptr, 0), 0);
        ASSERT_TRUE(eventually([&] { return has_event(SCN_EVENT_DATA); }));
        ASSERT_NO_FATAL_FAILURE(stop_cycle());
        char version[ENGINE_VERSION_SIZE];
        EXPECT_GT(record_.scanner_version(&record_, version), 0);
        EXPECT_EQ(record_.scanner_close(&record_), 0);
        EXPECT_EQ(record_.scanner_deinit(&record_), 0);
        EXPECT_EQ(record_.common, nullptr);
        XMLClose(record_.engineXml);
        record_.engineXml = nullptr;
        EXPECT_TRUE(eventually([&] { return process_thread_count() == threads; })) << process_thread_count() << " " << threads;
#if defined(TQ63_COUNTS_BLOCKS)
        EXPECT_EQ(block_count::live(0), 0) << "driver";
        EXPECT_EQ(block_count::live(1), 0) << "frame source";
        // What stays of the runtime's are the test's own: the code XML's handle and its
        // settings rows.
        EXPECT_EQ(block_count::live(2), 1 + static_cast<int>(nodes_.size())) << "runtime";
#endif
    }
#if defined(TQ63_COUNTS_BLOCKS)
    stop_counting_blocks();
    EXPECT_FALSE(block_count::g_overflow.load());
#endif
#if defined(STACK_SANITIZE_ADDRESS)
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

}  // namespace
