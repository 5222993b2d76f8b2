// The PL7230 driver as the service loads it: its plug-in bound into an engine record, a
// platform root with the XML library, SQLite, the build's decoder and this host's camera
// library, the simulated I2C bus with the engine at 0x5c and the 2D power node.
#pragma once

#include <dirent.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "common_atomic.h"
#include "fake_calls.h"
#include "framecam.h"
#include "framesource.h"
#include "plat.h"
#include "readercore.h"
#include "sandbox.h"
#include "service_log.h"
#include "sim.h"
#include "support/image_io.h"
#include "support/render.h"
#include "support/symbol.h"

// Drives a dynamically loaded engine plug-in through its function-pointer record against simulated
// I2C and power devices, then lets a test inspect bus traffic, camera calls and callback events.
// SetUp builds the root, registers the devices and binds the plug-in. A test next places a decoder
// library, writes the two XML configurations and runs probe, init and sync, for which start_engine
// is the shortcut. Settings live in a list hung off the owner object, while events collect in a
// static list behind a mutex. TearDown releases all this in dependency order.
inline constexpr char kBus[] = "/dev/i2c-2";
inline constexpr int kChannel = 2;
inline constexpr uint16_t kEngineAddress = 0x5c;
inline constexpr char k2dNode[] = "/sys/devices/scan2d/power";
inline constexpr char kPlatform[] = "MT6735_TX52W_PL7230";
inline constexpr char kProbePath[] = "/sys/bus/platform/pl7230";

// The engine configuration: probe commands (raw XML), then the platform's and the engine's
// elements (raw XML inside ScanEngine / platform and Devices / PL7230).
// The threads of this process, from /proc/self/task.
inline int process_thread_count() {
    int n = 0;
    if (DIR *d = opendir("/proc/self/task")) {
        while (struct dirent *e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

// The channels written here have to agree with the registrations in SetUp: DriverChannel 2 is
// kChannel on the I2C bus, and PowerChannel 0 is the switch device on k2dNode. The arguments are
// pasted in unescaped, so they must be well-formed XML fragments.
inline std::string engine_xml(const std::string &probe, const std::string &platform, const std::string &device) {
    return "<?xml version=\"1.0\"?>\n<Engine><ScanProbe>" + probe + "</ScanProbe><ScanEngine><" + kPlatform +
           "><DriverChannel>2</DriverChannel><PowerChannel>0</PowerChannel>" + platform + "</" + kPlatform +
           "></ScanEngine><Devices><PL7230>" + device + "</PL7230></Devices></Engine>\n";
}

inline std::string probe_cmd(const char *name, const char *path) {
    return std::string("<Cmd name=\"") + name + "\">" + path + "</Cmd>";
}

// What the cycle's callback received.
struct Event {
    int event;
    bool result;
    uint32_t codeId = 0;
    uint32_t kind = 0;
    uint32_t len1 = 0;
    uint32_t len2 = 0;
    std::string bytes; // len1 bytes and the byte after them
};

class Pl7230Test : public ServiceTest {
  protected:
    // A failed assertion here skips the test body but GoogleTest still runs TearDown, which
    // therefore checks each handle for null before using it.
    void SetUp() override {
        ServiceTest::SetUp();
        sim_kernel_install();
        sim_sleep_install(0);
        events().clear();
        ASSERT_TRUE(svc_sandbox::link_libraries(root_, svc_sandbox::kXml | svc_sandbox::kSqlite));
        make_dirs("/cache");
        make_dirs("/system/lib64");
        ASSERT_EQ(symlink(FRAMECAM_LIB, host("/system/lib64/libframecam.so").c_str()), 0);
        write_file(k2dNode, "");
        make_dirs("/dev");
        ASSERT_EQ(sim_i2c_bus_create(kBus), 0);
        ASSERT_EQ(sim_i2c_add_device(kBus, kEngineAddress, 1), 0);
        ASSERT_EQ(register_device(PORT_KIND_I2C, kChannel, kBus), 0);
        ASSERT_EQ(register_device(PORT_KIND_SWITCH2D, 0, k2dNode), 0);
        // The list heads must be initialised before add_setting links a node into them.
        list_init(&owner_.settings);
        list_init(&owner_.codeGroups);
        handle_ = dlopen(PL7230_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        bind();
    }
    void TearDown() override {
        // Deinit comes first because its code lives in the plug-in that handle_ keeps mapped, and
        // the XML documents and settings it may still use are released only afterwards.
        if (record_.common != nullptr) record_.scanner_deinit(&record_);
        // Documents are closed while the XML library is still loaded; XmlLibFree follows further
        // down.
        if (record_.engineXml != nullptr) XMLClose(record_.engineXml);
        if (record_.codeXml != nullptr) XMLClose(record_.codeXml);
        for (SETTING_NODE *n : nodes_) {
            list_del(&n->link);
            free(n);
        }
        X3_Free();
        SqliteFree();
        XmlLibFree();
        if (handle_ != nullptr) dlclose(handle_);
        // Repeats until the call reports non-zero, so teardown does not depend on how many devices
        // were registered.
        while (unregister_device(0, -1) == 0) {
        }
        sim_sleep_remove();
        sim_kernel_remove();
        ServiceTest::TearDown();
        if (fake_ != nullptr) dlclose(fake_);
        fake_ = nullptr;
    }

    // QR Code's Enable setting (attributes: more of its element's) and the rows behind it.
    void add_qr_enable(const char *attributes) {
        open_code_xml(std::string("<?xml version=\"1.0\"?>\n<Root><Code><QR><Enable ") + attributes +
                      "value0=\"65536\" value1=\"65537\">QR_ENABLE</Enable></QR></Code></Root>\n");
        add_setting("QR_ENABLE", "20200");
        add_setting("65537", "10001");
        add_setting("65536", "10000");
    }

    // Another driver plug-in bound into the record in place of the PL7230's.
    void load_driver(const char *path) {
        dlclose(handle_);
        handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        bind();
    }

    // The recording fake decoder as the decoder: once a test, since the file must not be
    // rewritten while the module is mapped.
    void install_fake() { write_file("/system/lib64/libvexo3.so", read_host_file(FAKE_DECODER_SHORT)); }
    // The module the driver loaded, held so that its record outlives the decoder's unloading.
    template <typename Fn>
    Fn fake_fn(const char *name) {
        if (fake_ == nullptr) fake_ = dlopen(host("/system/lib64/libvexo3.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
        return fake_ != nullptr ? reinterpret_cast<Fn>(dlsym(fake_, name)) : nullptr;
    }
    // Returns a marker text when the decoder is not mapped, so a test can compare against it; the
    // other fake_ helpers fail the test in that case.
    std::string fake_calls() {
        auto fn = fake_fn<const char *(*)()>("fake_decoder_calls");
        return fn != nullptr ? plain_calls(fn()) : "<not loaded>";
    }
    void fake_clear() {
        auto fn = fake_fn<void (*)()>("fake_decoder_clear");
        ASSERT_NE(fn, nullptr);
        fn();
    }
    void fake_script(int decode_result, const char *text) {
        auto fn = fake_fn<void (*)(int, const char *, int)>("fake_decoder_script");
        ASSERT_NE(fn, nullptr);
        fn(decode_result, text, 0);
    }
    void fake_answer(uint32_t id, uint32_t value) {
        auto fn = fake_fn<void (*)(uint32_t, uint32_t)>("fake_decoder_answer");
        ASSERT_NE(fn, nullptr);
        fn(id, value);
    }

    void bind() {
        // Starting from an empty record drops pointers left by an earlier plug-in. A symbol the
        // plug-in does not export leaves its field null.
        record_ = ENGINE_RECORD{};
        record_.Scantype = ENGINE_KIND_CAMERA;
        // The record's device field has another pointer type, so the owner, which carries the
        // settings lists, is passed by cast.
        record_.device = reinterpret_cast<DEVICE_OBJECT *>(&owner_);
#define BIND(f) record_.f = reinterpret_cast<decltype(record_.f)>(dlsym(handle_, #f))
        BIND(scanner_probe);
        BIND(scanner_init);
        BIND(scanner_deinit);
        BIND(scanner_open);
        BIND(scanner_close);
        BIND(scanner_start_decode);
        BIND(scanner_stop_decode);
        BIND(scanner_set);
        BIND(scanner_get);
        BIND(scanner_ioctrl);
        BIND(scanner_version);
        BIND(scanner_sync);
#undef BIND
    }

    // Must precede open_code_xml, because XMLInit is called only here.
    void open_engine_xml(const std::string &text) {
        write_file("/system/usr/xml/engine.xml", text);
        ASSERT_EQ(XMLInit(), 0);
        record_.engineXml = XMLOpen("/system/usr/xml/engine.xml");
        ASSERT_NE(record_.engineXml, nullptr);
    }
    void open_code_xml(const std::string &text) {
        write_file("/system/usr/xml/code.xml", text);
        record_.codeXml = XMLOpen("/system/usr/xml/code.xml");
        ASSERT_NE(record_.codeXml, nullptr);
    }
    // The node is linked into the owner's list and also remembered in nodes_, which is how
    // TearDown finds it to unlink and free it.
    void add_setting(const char *name, const char *hex) {
        SETTING_NODE *n = get_setting_value(name, hex);
        ASSERT_NE(n, nullptr);
        list_add_tail(&owner_.settings, &n->link);
        nodes_.push_back(n);
    }
    void install_decoder() { write_file("/system/lib64/libvexo3.so", read_host_file(VEXO3_LIBRARY)); }

    // The standard engine: probe path present, decoder, QR Code on by its setting.
    void start_engine(const std::string &device = "<ScanFormat>0</ScanFormat><ScanBuffer>3</ScanBuffer>") {
        write_file(kProbePath, "");
        open_engine_xml(engine_xml(probe_cmd(kPlatform, kProbePath), "<ScanDirection>0</ScanDirection>", device));
        add_qr_enable("");
        ASSERT_EQ(record_.scanner_probe(&record_), 0);
        ASSERT_EQ(record_.scanner_init(&record_), 0);
        ASSERT_EQ(record_.scanner_sync(&record_, "QR", "Enable"), 1);
    }

    // A QR frame of this host's camera, served from the next frame on.
    static testkit::Frame render_qr(const std::string &text, int width, int height) {
        testkit::Symbol qr = testkit::Encode(BARCODE_QRCODE, text);
        // EXPECT is used since ASSERT cannot appear in a function that returns a value.
        EXPECT_TRUE(qr.ok) << qr.error;
        testkit::RenderOptions options;
        options.width = width;
        options.height = height;
        options.moduleSize = 5;
        options.angleDeg = 10;
        options.blurSigma = 0.6;
        return testkit::Render(qr, options).frame;
    }
    // The image is written through its host path, but the list names it by its path inside the
    // root. The list is written last so that it never points at an image not yet there.
    void serve_qr(const std::string &text, int width, int height) {
        frame_ = render_qr(text, width, height);
        make_dirs("/data/framecam");
        ASSERT_TRUE(testkit::WritePgm(host("/data/framecam/qr.pgm"), frame_));
        write_file(FRAMECAM_IMAGES_PATH, "/data/framecam/qr.pgm\n");
    }

    // Static because on_event is a plain function without access to the fixture; entries would
    // carry over between tests if SetUp did not clear them.
    static std::vector<Event> &events() {
        static std::vector<Event> list;
        return list;
    }
    static std::mutex &events_lock() {
        static std::mutex lock;
        return lock;
    }
    static int on_event(int event, DECODE_RESULT *result, int) {
        Event e{event, result != nullptr, 0, 0, 0, 0, {}};
        if (result != nullptr) {
            e.codeId = result->codeId;
            e.kind = result->kind;
            e.len1 = result->len1;
            e.len2 = result->len2;
            // Strictly less, because the byte at index len1 is read too. With len1 5, a capacity
            // of 6 gives 6 bytes, while a capacity of 5 leaves bytes empty.
            if (result->len1 < result->capacity)
                e.bytes.assign(reinterpret_cast<char *>(result->data), result->len1 + 1);
        }
        // The lock is taken only for the append, as the callback may run on another thread than
        // the test.
        std::lock_guard<std::mutex> hold(events_lock());
        events().push_back(e);
        return 0;
    }
    // Returns a copy, so callers such as has_event can iterate without holding the lock while more
    // events arrive.
    std::vector<Event> events_now() {
        std::lock_guard<std::mutex> hold(events_lock());
        return events();
    }
    bool has_event(int event) {
        for (const Event &e : events_now())
            if (e.event == event) return true;
        return false;
    }

    // The writes of the engine's command messages, one string per transfer ("55 01 AA").
    static std::vector<std::string> engine_commands() {
        std::vector<std::string> out;
        for (const SimI2cTransfer &t : sim_i2c_transfers(kBus)) {
            std::string text;
            for (const SimI2cMessage &m : t.msgs) {
                char part[64];
                snprintf(part, sizeof part, "%s@%02x/%u/%u:", text.empty() ? "" : "|", m.addr, m.flags, m.timing);
                text += part;
                for (uint8_t b : m.bytes) {
                    snprintf(part, sizeof part, " %02X", b);
                    text += part;
                }
            }
            out.push_back(text);
        }
        return out;
    }
    std::vector<std::string> journal() const { return split_lines(read_file(FRAMECAM_JOURNAL_PATH)); }
    // The space after the name keeps a name from matching longer ones that begin with it, so
    // "open" does not count "open_all 1".
    int journal_calls(const std::string &name) const {
        int n = 0;
        for (const std::string &line : journal())
            if (line.rfind(name + " ", 0) == 0) ++n;
        return n;
    }

    SETTING_OWNER owner_{};
    std::vector<SETTING_NODE *> nodes_;
    ENGINE_RECORD record_{};
    void *handle_ = nullptr;
    void *fake_ = nullptr;
    // The last frame served, kept so that a test can compare it with what the camera delivered.
    testkit::Frame frame_;
};
