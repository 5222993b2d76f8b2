// The PL7230 camera engine driver: recognised by its platform's probe command, switched into
// and out of image capture by a two-message command on I2C address 0x5c.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "camera_driver.h"
#include "common_atomic.h"
#include "plat.h"
#include "zptlog.h"

namespace {

// Drives one camera engine for the shared driver core, which reaches the functions here through
// the table at the end. A cycle opens the camera, starts the stream, empties the frame ring and
// then sends command 1 over I2C; its end sends command 0 and leaves the camera open. The low-power
// control and the engine's close therefore do the rest: they stop the stream and release the
// frames. Opening and stopping the stream run under the private record's lock.
constexpr uint16_t kEngineAddress = 0x5c;
constexpr uint8_t kFirstLead = 0x55;
constexpr uint8_t kSecondLead = 0x59;
constexpr int kCommandGapMs = 50;

// One 3-byte write whose bytes add up to 0 mod 256, as one combined transfer.
void send_message(int fd, uint8_t lead, uint8_t command) {
    // The third byte is the negated sum cut to 8 bits: lead 0x55 with command 1 gives the sum 0x56
    // and the byte 0xAA, and 0x56 + 0xAA = 0x100.
    uint8_t bytes[3] = {lead, command, static_cast<uint8_t>(-(lead + command))};
    PLAT_I2C_MSG msg{kEngineAddress, 0, sizeof bytes, bytes, PLAT_I2C_TIMING};
    PLAT_I2C_RDWR_DATA data{&msg, 1};
    plat_kernel()->ioctl(fd, PLAT_I2C_RDWR, &data);
}

// Sends the command under both leads in a fixed order, 50 ms apart. Without an open port it
// returns after its log line, and callers get no result.
void scanner_send_cmd(uint8_t command) {
    CAM_LOG(LOG_LEVEL_DRIVER, "scanner_send_cmd PL7230 [%d] [%d]", g_camera_channel, command);
    PORT_DEVICE *port = i2c_open(g_camera_channel);
    if (port == nullptr || port->fd < 0) return;
    send_message(port->fd, kFirstLead, command);
    plat_sleep_ms(kCommandGapMs);
    send_message(port->fd, kSecondLead, command);
}

// Command 0 goes out before the stream stops. The frame pointer is cleared because the frames have
// just been released. The camera itself stays open; close_engine closes it.
void scanner_close_camera(ENGINE_RECORD *record) {
    CAMERA_PRIVATE *p = camera_private(record);
    pthread_mutex_lock(&p->lock);
    scanner_send_cmd(0);
    cam_stream_stop(p->camera);
    cam_rawframe_grab_free_all(p->camera);
    p->frame = nullptr;
    pthread_mutex_unlock(&p->lock);
    CAM_LOG(LOG_LEVEL_DRIVER, "%s ======================[%s]", "scanner_close_camera", record->name);
}

void scanner_decode_open(ENGINE_RECORD *record) {
    COMMON_STATE *cs = record->common;
    CAMERA_PRIVATE *p = camera_private(record);
    // An open that arrives after the record has left the decoding state does nothing.
    if (p == nullptr || common_load(cs->mState) != COMMON_STATE_DECODING) return;
    pthread_mutex_lock(&p->lock);
    // Stays -1 when the engine is not open, so the closing log line tells that case from a failed
    // camera call.
    int result = -1;
    if (engine_opened(record) != 1) {
        common_scanner_stop_oper(record, SCN_EVENT_FAIL);
        CAM_LOG(LOG_LEVEL_DRIVER, "PL7230 ==========open_camera==========Error Power Off NowPid [%d]", getpid());
    } else {
        result = cam_open(p->camera);
        CAM_LOG(LOG_LEVEL_DRIVER, "PL7230 ==========open_camera========== [%d] NowPid [%d]", result, getpid());
        if (result != 0) {
            cam_close(p->camera);
            common_scanner_stop_oper(record, SCN_EVENT_FAIL);
            CAM_LOG(LOG_LEVEL_DRIVER, "PL7230 ==========open_camera= Open Error NowPid [%d]", getpid());
        } else {
            result = cam_stream_start(p->camera);
            if (result == 0) {
                // The ring keeps frames of an earlier cycle in the slots the camera does not
                // write while nobody reads: a cycle decodes only frames of its own time.
                cam_rawframe_grab_free_all(p->camera);
                // Sent with the lock still held, so scanner_close_camera cannot put its command 0
                // between the two messages.
                scanner_send_cmd(1);
                pthread_mutex_unlock(&p->lock);
                CAM_LOG(LOG_LEVEL_DRIVER, "PL7230 ==========open_camera==========[%d]", 0);
                return;
            }
            CAM_LOG(LOG_LEVEL_DRIVER, "PL7230 ==========open_camera= Stream Error NowPid [%d]", getpid());
            cam_close(p->camera);
            common_scanner_stop_oper(record, SCN_EVENT_FAIL);
        }
    }
    pthread_mutex_unlock(&p->lock);
    CAM_LOG(LOG_LEVEL_DRIVER, "PL7230 ==========open_camera==========[%d]", result);
}

// Does not stop the stream, which is why the next open has to empty the ring.
void scanner_decode_close(ENGINE_RECORD *record) {
    if (engine_opened(record) != 0)
        scanner_send_cmd(0);
    else
        CAM_LOG(LOG_LEVEL_DRIVER, "%s POWER HAS DOWN", "scanner_decode_close");
}

// The hook has no result, so a failed open does not end setup here.
void power_during_setup(ENGINE_RECORD *record) { common_scanner_open(record); }

// The result of the open decides: above 0 the request is answered without decoding, 0 or below
// lets the decode go on.
int prepare_decode_image(ENGINE_RECORD *record, const IMAGE_REQUEST *) { return common_scanner_open(record); }

// Owns the low-power control alone; for other commands *result stays untouched.
bool pl7230_ioctrl(ENGINE_RECORD *record, int cmd, int, void *, int *result) {
    if (cmd != SCANNER_IOCTRL_LOWPOWER) return false;
    scanner_close_camera(record);
    CAM_LOG(LOG_LEVEL_DRIVER, "SCANNER_IOCTRL_LOWPOWER [%s] oper", record->name);
    *result = 0;
    return true;
}

// The common close comes last, so command 0 is sent and the camera closed before it.
int close_engine(ENGINE_RECORD *record) {
    scanner_close_camera(record);
    cam_close(camera_private(record)->camera);
    return common_scanner_close(record);
}

} // namespace

// With directionMax 2 a ScanDirection of 2 is kept, while 3 becomes 1.
extern "C" const CAMERA_DRIVER_DESC g_camera_driver = {
    .engine = "PL7230",
    .defaultWidth = 1280,
    .defaultHeight = 960,
    .directionMax = 2,
    .onlyPlatform = "MT6735_TX52W_PL7230",
    .nullFrameCheck = true,
    .sizeEachStep = true,
    .platformLine = false,
    .syncAttribute = "name",
    .syncOnesForFlags = true,
    .logBusy = true,
    .decodeImageLine = "PL7230: Decode OK, data:(%d)(%s) ********************\n",
    .decodeImageLevel = LOG_LEVEL_CAMERA,
    .version = "V1.0",
    .afterI2cOpen = power_during_setup,
    .open = scanner_decode_open,
    .close = scanner_decode_close,
    .decodeImagePrepare = prepare_decode_image,
    .ioctrl = pl7230_ioctrl,
    .closeEngine = close_engine,
};
