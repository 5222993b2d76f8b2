// The camera engine driver skeleton: probe, setup, the decode step and the exports.
#include "camera_driver.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "common_atomic.h"
#include "plat.h"
#include "zptlog.h"

// Runs a camera scan engine behind exported C entry points, taking the differences between engines
// from the hooks, flags and log lines in g_camera_driver. The probe leaves a platform name in
// g_camera_platform, and setup reads its configuration under that name, so the probe has to come
// first. Setup hangs a CAMERA_PRIVATE on record->common->mPrivate; the decode step, the settings
// calls and cleanup all work through it. Each step grabs a frame, installs it in the decoder,
// copies out a result and gives the frame back.
#define CAMERA_EXPORT extern "C" __attribute__((visibility("default")))

int g_camera_channel = 0;
int g_camera_model = 0;
char g_camera_platform[CAMERA_PLATFORM_SIZE] = {};
// camera_sync resets this to -1 before its database query; a value still at -1 afterwards selects
// the default.
int g_camera_stored = -1;

namespace {

constexpr char kStars[] = "***********************************************";
constexpr uint32_t kDecoderTextCapacity = 2048;
constexpr uint32_t kResultHead = 8;

bool path_exists(const char *path) {
    struct stat st;
    return plat_stat(path, &st) == 0;
}

// The command's path, or the first of its variants with a digit 1 to 5 appended.
bool platform_path_found(const char *path) {
    // An empty path is refused here, since its variants would be the bare names 1 to 5 in the
    // working directory.
    if (path == nullptr || path[0] == '\0') return false;
    if (path_exists(path)) return true;
    char variant[XML_LOOP_TEXT_MAX + 4];
    for (int digit = 1; digit <= 5; ++digit) {
        snprintf(variant, sizeof variant, "%s%d", path, digit);
        if (path_exists(variant)) return true;
    }
    return false;
}

// The platform name is a fixed field: a name that does not fit is refused, never cut.
bool set_platform(const char *name) {
    if (name == nullptr || strlen(name) >= CAMERA_PLATFORM_SIZE) return false;
    // Clearing the whole field supplies the terminator that memcpy leaves out and removes the tail
    // of a longer earlier name.
    memset(g_camera_platform, 0, sizeof g_camera_platform);
    memcpy(g_camera_platform, name, strlen(name));
    return true;
}

// Null when ScanEngine or the platform element is missing; camera_read_int turns that null into 0,
// so callers pass it on unchecked.
XML_NODE *platform_node(XML_HANDLE *xml) {
    XML_NODE *engine = XMLFindCur(xml, nullptr, "ScanEngine");
    return engine == nullptr ? nullptr : XMLFindCurOnce(xml, engine, g_camera_platform);
}

// A missing and an empty attribute both give absent, while text that is not a number gives 0
// through atoi.
int attribute_int(XML_NODE *node, const char *name, int absent) {
    char *text = XMLNodeGetContent(XMLGetAtter(node, name));
    if (text == nullptr) return absent;
    int value = text[0] == '\0' ? absent : atoi(text);
    free(text);
    return value;
}

bool attribute_is(XML_NODE *node, const char *name, const char *wanted) {
    char *text = XMLNodeGetContent(XMLGetAtter(node, name));
    if (text == nullptr) return false;
    bool same = strcmp(text, wanted) == 0;
    free(text);
    return same;
}

// Judges one Cmd entry: 0 accepts it, -1 refuses it. The name is stored before the later tests
// because they and platform_node read g_camera_platform, so an entry refused after that point
// leaves its name behind.
int probe_command(XML_NODE *node, char *name, char *path, void *arg) {
    auto *record = static_cast<ENGINE_RECORD *>(arg);
    const CAMERA_DRIVER_DESC &d = g_camera_driver;
    bool found = platform_path_found(path);
    if (found && !set_platform(name)) return -1;
    // A direct entry is accepted even when its path does not exist, and it bypasses onlyPlatform
    // and probeAccept.
    if (d.directProbe && attribute_is(node, "attr", "direct")) {
        // Needed again here because the name has not been stored yet when the path was not found.
        if (!set_platform(name)) return -1;
        g_camera_model = attribute_int(node, "sensor", 255);
        g_camera_channel = camera_read_int(record->engineXml, platform_node(record->engineXml), "DriverChannel");
        i2c_open(g_camera_channel);
        CAM_LOG(LOG_LEVEL_DRIVER, "%s [%s] [%d] [%d] direct success 1.0", d.probeProc, g_camera_platform,
                g_camera_model, g_camera_channel);
        return 0;
    }
    if (!found) return -1;
    if (d.onlyPlatform != nullptr && strcmp(g_camera_platform, d.onlyPlatform) != 0) return -1;
    // The hook's answer is final: the channel read and i2c_open below are skipped, so a hook that
    // needs them does them itself.
    if (d.probeAccept != nullptr) return d.probeAccept(record, g_camera_platform);
    g_camera_channel = camera_read_int(record->engineXml, platform_node(record->engineXml), "DriverChannel");
    i2c_open(g_camera_channel);
    return 0;
}

void setup_decoder(ENGINE_RECORD *record, CAMERA_PRIVATE *p, COMMON_STATE *cs);

} // namespace

// Builds the driver state in dependency order: private data, platform settings, I2C channel,
// engine name, the device settings found under that name, camera, decoder. Only a failed
// allocation returns -1, and that happens before mPrivate is set.
int camera_driver_setup(ENGINE_RECORD *record) {
    const CAMERA_DRIVER_DESC &d = g_camera_driver;
    COMMON_STATE *cs = record->common;
    auto *p = static_cast<CAMERA_PRIVATE *>(calloc(1, sizeof(CAMERA_PRIVATE)));
    if (p == nullptr) return -1;
    if (d.extraSize != 0) {
        p->extra = calloc(1, d.extraSize);
        if (p->extra == nullptr) {
            free(p);
            return -1;
        }
    }
    // The lock is ready before mPrivate is published, because scanner_open locks it as soon as
    // camera_private returns non-null.
    pthread_mutex_init(&p->lock, nullptr);
    cs->mPrivate = p;
    if (d.beforeSetup != nullptr) d.beforeSetup(record);
    XML_HANDLE *xml = record->engineXml;

    XML_NODE *platform = platform_node(xml);
    p->direction = static_cast<uint32_t>(camera_read_int(xml, platform, "ScanDirection"));
    // The unsigned cast makes a negative setting huge, so it normally fails this test as well. A
    // missing setting reads as 0 and stays 0.
    if (p->direction > d.directionMax) p->direction = 1;
    g_camera_channel = camera_read_int(xml, platform, "DriverChannel");
    record->DriverChannel = g_camera_channel;
    record->PowerChannel = camera_read_int(xml, platform, "PowerChannel");
    // One more than configured: a setting of 3 gives 4, a missing one gives 1. The decode step
    // stops counting mScanCount at this value.
    cs->mScanMinImage = static_cast<uint32_t>(camera_read_int(xml, platform, "ScanMinImage")) + 1;

    i2c_open(record->DriverChannel);
    if (d.afterI2cOpen != nullptr) d.afterI2cOpen(record);

    CAM_LOG(LOG_LEVEL_DRIVER, "%s", kStars);
    const char *name = d.setupName != nullptr ? d.setupName(record) : d.engine;
    if (name == nullptr) {
        // Prints a star, 20 blanks, the text left-aligned in 25 columns and a star: 47 columns for
        // a text of up to 25 characters. Without a name, record->name keeps its content, and the
        // Devices lookup below uses that.
        CAM_LOG(LOG_LEVEL_DRIVER, "*%*s%-*s*", 20, "", 25, d.unknownBanner != nullptr ? d.unknownBanner : "?");
    } else {
        CAM_LOG(LOG_LEVEL_DRIVER, "*%*s%-*s*", 20, "", 25, name);
        memset(record->name, 0, sizeof record->name);
        snprintf(record->name, sizeof record->name, "%s", name);
    }

    XML_NODE *devices = XMLFindCur(xml, nullptr, "Devices");
    XML_NODE *engine = devices == nullptr ? nullptr : XMLFindCurOnce(xml, devices, record->name);
    p->format = static_cast<uint32_t>(camera_read_int(xml, engine, "ScanFormat"));
    p->bufferCount = static_cast<uint32_t>(camera_read_int(xml, engine, "ScanBuffer"));
    p->width = static_cast<uint32_t>(camera_read_int(xml, engine, "Width"));
    p->height = static_cast<uint32_t>(camera_read_int(xml, engine, "Height"));
    // Only the size has a fallback; format, buffer count and sleep time stay 0 when the device
    // element is missing.
    if (p->width == 0) p->width = d.defaultWidth;
    if (p->height == 0) p->height = d.defaultHeight;
    cs->mLowerMax = static_cast<uint32_t>(camera_read_int(xml, engine, "SleepTime"));

    if (d.platformLine)
        CAM_LOG(LOG_LEVEL_DRIVER, "Platform      [%s] ",
                d.platformLogName != nullptr ? d.platformLogName(record) : g_camera_platform);
    CAM_LOG(LOG_LEVEL_DRIVER, "Width         [%d] ", p->width);
    CAM_LOG(LOG_LEVEL_DRIVER, "Height        [%d] ", p->height);
    CAM_LOG(LOG_LEVEL_DRIVER, "Format        [%d] ", p->format);
    CAM_LOG(LOG_LEVEL_DRIVER, "Direction     [%d] ", p->direction);
    CAM_LOG(LOG_LEVEL_DRIVER, "BufferCount   [%d] ", p->bufferCount);
    CAM_LOG(LOG_LEVEL_DRIVER, "DriverChannel [%d] ", record->DriverChannel);
    CAM_LOG(LOG_LEVEL_DRIVER, "PowerChannel  [%d] ", record->PowerChannel);
    // The descriptor supplies the format string, which must hold exactly one integer conversion
    // for mLowerMax.
    CAM_LOG(LOG_LEVEL_DRIVER, d.lowerMaxLine, cs->mLowerMax);
    if (d.scanMinLine != nullptr) CAM_LOG(LOG_LEVEL_DRIVER, d.scanMinLine, cs->mScanMinImage);
    if (d.setupLines != nullptr) d.setupLines(record);
    CAM_LOG(LOG_LEVEL_DRIVER, "%s", kStars);

    // A first value of one byte per pixel; each decode step replaces it with the grabbed length.
    p->frameLength = p->width * p->height;
    p->frame = nullptr;
    p->camera = cam_init(p->direction, p->format, static_cast<int32_t>(p->bufferCount), p->width, p->height,
                         d.notify, record);

    setup_decoder(record, p, cs);
    if (d.afterSetup != nullptr) d.afterSetup(record);
    return 0;
}

namespace {

void setup_decoder(ENGINE_RECORD *record, CAMERA_PRIVATE *p, COMMON_STATE *cs) {
    const CAMERA_DRIVER_DESC &d = g_camera_driver;
    // Setup still returns 0 in this case. No database is opened here, and camera_sync skips its
    // database steps while the pointer is null.
    if (X3_Init() == 0) return;
    // Setup has just cleared p->frame, so this installs a null image; the step installs the
    // grabbed frame before it decodes.
    if (d.pixelsAfterInit) X3_Set(VEXO_ID_IMAGE_PIXELS, reinterpret_cast<uintptr_t>(p->frame));
    X3_Set(VEXO_ID_IMAGE_WIDTH, p->width);
    X3_Set(VEXO_ID_IMAGE_HEIGHT, p->height);
    X3_Set(X3_ID_BEEP_TARGET, reinterpret_cast<uintptr_t>(cs));
    if (d.afterDecoderInit != nullptr) d.afterDecoderInit(record);

    char *text = static_cast<char *>(calloc(1, kDecoderTextCapacity));
    if (text != nullptr) {
        TEXT_DESC desc{sizeof(TEXT_DESC), kDecoderTextCapacity - 1, 0, 0, text};
        X3_Get(VEXO_ID_BANNER, &desc);
        // The reported length is limited to the buffer: 100 ends the text at index 100, while 2048
        // or more ends it at 2047, the last byte.
        text[desc.length < kDecoderTextCapacity ? desc.length : kDecoderTextCapacity - 1] = '\0';
        CAM_LOG(LOG_LEVEL_DRIVER, "Version1 [%s]", text);
        memset(text, 0, kDecoderTextCapacity);
        // Text and length are both reset so that nothing of the banner shows up in the version
        // list.
        desc.length = 0;
        X3_Get(VEXO_ID_VERSION_LIST, &desc);
        text[desc.length < kDecoderTextCapacity ? desc.length : kDecoderTextCapacity - 1] = '\0';
        CAM_LOG(LOG_LEVEL_DRIVER, "Version2 [%s]", text);
        free(text);
    }
    // The private data starts zeroed, so a database already present here came from a hook that ran
    // earlier.
    if (p->database == nullptr) {
        if (d.dbOpenLine != nullptr) CAM_LOG(LOG_LEVEL_DRIVER, "%s", d.dbOpenLine);
        p->database = OpenX3DecodeDB();
    } else if (d.dbKeptLine != nullptr) {
        CAM_LOG(LOG_LEVEL_DRIVER, "%s", d.dbKeptLine);
    }
}

} // namespace

// One pass for one frame. After a successful grab every path hands the frame back with
// cam_rawframe_grab_free; a failed grab or a refused null frame leaves mScanCount as it was.
void camera_decode_step(ENGINE_RECORD *record) {
    const CAMERA_DRIVER_DESC &d = g_camera_driver;
    COMMON_STATE *cs = record->common;
    auto *p = static_cast<CAMERA_PRIVATE *>(cs->mPrivate);
    if (p == nullptr) return;
    int32_t length = 0;
    if (cam_rawframe_grab(p->camera, &p->frame, &length) < 0) return;
    if (d.nullFrameCheck && p->frame == nullptr) {
        CAM_LOG(LOG_LEVEL_CAMERA, "Raw NULL =======================");
        cam_rawframe_grab_free(p->camera);
        return;
    }
    p->frameLength = static_cast<uint32_t>(length);
    if (d.afterGrab != nullptr) d.afterGrab(record);
    // With debugWithoutData set, the debug procedure is skipped while the event is still
    // SCN_EVENT_DATA.
    if (!d.debugWithoutData || common_load(cs->mEvent) != SCN_EVENT_DATA)
        common_scanner_debug_proc(record, &p->frame, static_cast<int>(p->width), static_cast<int>(p->height),
                                  d.debugExtra != nullptr ? d.debugExtra(record) : nullptr);
    if (d.beforeDecode != nullptr) d.beforeDecode(record);
    // Installed only now because the debug procedure receives the address of p->frame and the
    // hooks can reach it too, so the pointer may have changed since the grab.
    X3_Set(VEXO_ID_IMAGE_PIXELS, reinterpret_cast<uintptr_t>(p->frame));
    if (d.sizeEachStep) {
        X3_Set(VEXO_ID_IMAGE_WIDTH, p->width);
        X3_Set(VEXO_ID_IMAGE_HEIGHT, p->height);
    }
    if (X3_Decode() != 0) {
        DECODE_RESULT &r = cs->mResult;
        // Clears at most 8 bytes, fewer when the result buffer is smaller.
        if (d.clearResultHead) memset(r.data, 0, r.capacity < kResultHead ? r.capacity : kResultHead);
        uint32_t n = camera_read_result(cs);
        // A decoded hook replaces the whole default branch, so setting kind and len2 and raising
        // the event are left to it.
        if (d.decoded != nullptr) {
            d.decoded(record, n);
        } else {
            r.kind = 1;
            r.len2 = 0;
            if (d.decodeOkLine != nullptr)
                CAM_LOG(LOG_LEVEL_RESULT, d.decodeOkLine, n, reinterpret_cast<char *>(r.data));
            // Stored last, after text, length, kind and len2 are in place for whoever reacts to
            // the event.
            common_store(cs->mEvent, SCN_EVENT_DATA);
        }
    }
    cam_rawframe_grab_free(p->camera);
    // The buffer belongs to the camera again, so the pointer to it is dropped.
    p->frame = nullptr;
    uint32_t count = common_load(cs->mScanCount);
    // The count stops at the limit: with mScanMinImage 4 it goes from 0 to 4 and stays there.
    if (count < cs->mScanMinImage) common_store(cs->mScanCount, count + 1);
}

void camera_driver_cleanup(ENGINE_RECORD *record) {
    auto *p = static_cast<CAMERA_PRIVATE *>(record->common->mPrivate);
    if (p == nullptr) return;
    // The core's threads have ended. The camera goes first: cam_deinit ends the frame
    // source's notification thread, whose callback reaches the record.
    cam_stream_stop(p->camera);
    cam_rawframe_grab_free_all(p->camera);
    cam_close(p->camera);
    cam_deinit(p->camera);
    // Runs with the camera already gone but with mPrivate, extra and the database still usable.
    if (g_camera_driver.beforeCleanup != nullptr) g_camera_driver.beforeCleanup(record);
    record->common->mPrivate = nullptr;
    // Mirrors the allocation in setup: with extraSize 0 this driver allocated nothing, so a
    // pointer a hook put there is left alone.
    if (g_camera_driver.extraSize != 0) free(p->extra);
    if (p->database != nullptr) SqliteClose(p->database);
    pthread_mutex_destroy(&p->lock);
    free(p);
}


// Copies the decoder's text and code id into mResult and returns the text length. The capacity
// must be at least 1: with 16, a reported length of 20 is cut to 15 and the terminator goes to
// index 15.
uint32_t camera_read_result(COMMON_STATE *cs) {
    DECODE_RESULT &r = cs->mResult;
    // One byte stays free for the terminator.
    TEXT_DESC text{sizeof(TEXT_DESC), r.capacity - 1, 0, 0, reinterpret_cast<char *>(r.data)};
    X3_Get(VEXO_ID_RESULT_TEXT, &text);
    uint32_t n = text.length < r.capacity ? text.length : r.capacity - 1;
    r.data[n] = 0;
    uint32_t id = 0;
    X3_Get(g_camera_driver.codeIdProperty, &id);
    common_store(r.len1, n);
    r.codeId = id;
    return n;
}

// Upgrade_Init hands over the register callbacks before the run starts. The done register is
// written only when the run returns 0; the request must not be null.
int camera_upgrade_run(uint8_t address, int doneRegister, const UPGRADE_REQUEST *request,
                       UPGRADE_REG_WRITE write, UPGRADE_REG_READ read) {
    CAM_LOG(LOG_LEVEL_DRIVER, "============Upgrade Start============");
    Upgrade_Init(address, write, read, nullptr);
    int r = Upgrade_Running(static_cast<int>(request->FirmwareType), request->Buf, request->len);
    CAM_LOG(LOG_LEVEL_DRIVER, "============Upgrade End============[%d]", r);
    if (r == 0) {
        static constexpr uint8_t kDone = 0x00;
        write(address, doneRegister, &kDone, 1);
    }
    return r;
}

// Null before setup has attached the data and again after cleanup, which is how most exports
// refuse calls outside that span.
CAMERA_PRIVATE *camera_private(ENGINE_RECORD *record) {
    if (record == nullptr || record->common == nullptr) return nullptr;
    return static_cast<CAMERA_PRIVATE *>(record->common->mPrivate);
}

// A missing node, missing text and text without a number all give 0, so callers cannot tell them
// from a configured 0. At most 31 characters are read.
int camera_read_int(XML_HANDLE *xml, XML_NODE *parent, const char *name) {
    if (xml == nullptr || parent == nullptr) return 0;
    char text[32] = {};
    XMLReadString(xml, parent, name, nullptr, nullptr, text, sizeof text - 1);
    return atoi(text);
}

CAMERA_EXPORT int scanner_probe(ENGINE_RECORD *record) {
    if (record == nullptr) return -1;
    XMLInit();
    XML_NODE *probe = XMLFindCur(record->engineXml, nullptr, "ScanProbe");
    if (probe == nullptr) return -1;
    return XMLLoopReadAndProcess(record->engineXml, probe, "Cmd", "name", probe_command, record);
}

CAMERA_EXPORT int scanner_init(ENGINE_RECORD *record) {
    return common_scanner_init(record, camera_driver_setup, camera_decode_step, g_camera_driver.open,
                               g_camera_driver.close);
}

CAMERA_EXPORT int scanner_deinit(ENGINE_RECORD *record) {
    return common_scanner_deinit(record, camera_driver_cleanup);
}

CAMERA_EXPORT int scanner_open(ENGINE_RECORD *record) {
    CAMERA_PRIVATE *p = camera_private(record);
    if (p == nullptr) return -1;
    pthread_mutex_lock(&p->lock);
    int r = common_scanner_open(record);
    pthread_mutex_unlock(&p->lock);
    // Runs after a failed open too, and with p->lock released, so the hook may take that lock
    // itself.
    if (g_camera_driver.afterOpen != nullptr) g_camera_driver.afterOpen(record);
    return g_camera_driver.openCoreResult ? r : 0;
}

CAMERA_EXPORT int scanner_close(ENGINE_RECORD *record) {
    if (camera_private(record) == nullptr) return -1;
    // The decode thread's close procedure may still be stopping the engine: the camera and
    // the power go only after it.
    common_scanner_wait_cycle(record);
    return g_camera_driver.closeEngine(record);
}

CAMERA_EXPORT int scanner_start_decode(ENGINE_RECORD *record, SCAN_EVENT_CALLBACK callback, void *reserved,
                                       int arg) {
    return common_scanner_start_decode(record, callback, reserved, arg);
}

CAMERA_EXPORT int scanner_stop_decode(ENGINE_RECORD *record, int arg) {
    return common_scanner_stop_decode(record, arg);
}

CAMERA_EXPORT int scanner_set(ENGINE_RECORD *record, const char *code, const char *param, const char *value) {
    if (camera_private(record) == nullptr) return -1;
    return camera_set(record, code, param, value);
}

// Asks only for the common state, since camera_get works from the configuration and the decoder
// and does not touch CAMERA_PRIVATE.
CAMERA_EXPORT int scanner_get(ENGINE_RECORD *record, const char *code, const char *param, char *out) {
    if (record == nullptr || record->common == nullptr) return -1;
    return camera_get(record, code, param, out);
}

CAMERA_EXPORT int scanner_sync(ENGINE_RECORD *record, const char *code, const char *param) {
    // camera_sync reads p->database without testing p, so this check has to stay ahead of it.
    if (camera_private(record) == nullptr) return -1;
    return camera_sync(record, code, param);
}

CAMERA_EXPORT int scanner_ioctrl(ENGINE_RECORD *record, int cmd, int arg, void *ptr) {
    if (camera_private(record) == nullptr) return -1;
    return camera_ioctrl(record, cmd, arg, ptr);
}

// Needs no setup. out must hold ENGINE_VERSION_SIZE bytes; the default path returns snprintf's
// full length, which exceeds what was stored when the version was cut.
CAMERA_EXPORT int scanner_version(ENGINE_RECORD *record, char *out) {
    if (out == nullptr) return -1;
    if (g_camera_driver.versionText != nullptr) return g_camera_driver.versionText(record, out);
    return snprintf(out, ENGINE_VERSION_SIZE, "%s", g_camera_driver.version);
}
