// Firmware upgrades: the shared progress reporter, the serial engines' firmware file,
// camera engines over their I2C upgrade registers and GT51X0 serial engines over their
// UART (command frames, then 512-byte data frames, each protected by CRC-32).
#include <inttypes.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include <atomic>

#include "common_atomic.h"
#include "plat.h"
#include "readercore.h"
#include "rt_log.h"
#include "runtime_internal.h"

namespace {

// ---- CRC-32 (reflected 0xEDB88320, as zlib computes it) ----

struct CrcTable {
    uint32_t v[256];
};

// Entry i is what byte i becomes after eight shift steps, which lets upgrade_crc32 handle a byte
// with one lookup. For i = 128, seven steps shift the bit down to 1 and the eighth yields
// 0xEDB88320.
constexpr CrcTable make_crc_table() {
    CrcTable t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t.v[i] = c;
    }
    return t;
}

static constexpr CrcTable kCrc = make_crc_table();
static_assert(kCrc.v[1] == 0x77073096u && kCrc.v[255] == 0x2D02EF8Du, "CRC-32 table");

// ---- Shared upgrade state ----

constexpr uint8_t kDefaultAddress = 0x12;

// The address and the two register functions are set by Upgrade_Init. Upgrade_Running copies them
// once at its start, so a later Upgrade_Init does not redirect a transfer under way.
std::atomic<uint8_t> g_address{kDefaultAddress};
std::atomic<UPGRADE_REG_WRITE> g_write{nullptr};
std::atomic<UPGRADE_REG_READ> g_read{nullptr};
// Shared by both kinds of upgrade: Upgrade_Init and GT51X0_Upgrade_Init each replace it, and the
// latest call wins. It is loaded anew for every report.
std::atomic<UPGRADE_PROGRESS_PROC> g_progress{nullptr};
// The last percentage reported while no callback was set; an equal one is not sent again. It
// starts at 0, so a first report of 0 is not sent either.
std::atomic<int> g_last_progress{0};
// The engine a serial upgrade holds, from its start to its end (power cycles included).
std::atomic<const ENGINE_RECORD *> g_held{nullptr};

// ---- Firmware file header (little-endian, by offset) ----

constexpr uint32_t kTextField = 32;
constexpr uint32_t kConfMsgField = 2048;

// Where the header keeps a part's include flag, size and file offset, and the bit that stands for
// the part in the result of upgrade_parse_header. GT51X0_Upgrade_Running tests those bits with the
// UPGRADE_TYPE constants, so the two must agree.
struct HeaderPart {
    const char *name;
    uint32_t flag_at, size_at, offset_at;
    int bit;
};
// The order boot, kernel, config is relied on: upgrade_parse_header pairs these entries by index
// with its output pointers.
static constexpr HeaderPart kHeaderParts[] = {
    {"boot", 0x00C, 0x010, 0x014, 1},
    {"kernel", 0x05C, 0x060, 0x064, 2},
    {"config", 0x0CC, 0x0D4, 0x0D8, 4},
};
// The configuration message is the last field and must end exactly where the header does: 220 +
// 2048 = 2268 bytes.
static_assert(0x0DC + kConfMsgField == UPGRADE_FILE_HEADER_SIZE, "header layout");
// The header as it lies in the file; its fields are read by offset, little-endian.
using UPGRADE_FILE_HEADER = uint8_t[UPGRADE_FILE_HEADER_SIZE];

// Built byte by byte, so neither the alignment of p nor the byte order of the host matters: 34 12
// 00 00 reads as 0x1234.
uint32_t le32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The most significant byte goes first, the reverse of le32: 0x1234 is written as 00 00 12 34.
// Frame CRCs and the four-byte I2C registers use this order.
void put_be32(uint8_t *out, uint32_t v) {
    out[0] = static_cast<uint8_t>(v >> 24);
    out[1] = static_cast<uint8_t>(v >> 16);
    out[2] = static_cast<uint8_t>(v >> 8);
    out[3] = static_cast<uint8_t>(v);
}

const char kHeaderBanner[] = "*****************************************************************";
static_assert(sizeof kHeaderBanner == 66, "65 stars");

// A text field has no promised terminator: never read past its width.
void log_text_field(const char *format_name, const uint8_t *field, uint32_t width) {
    // strnlen stops at the field's width and its result becomes the precision, so printing also
    // stops there when no zero byte is found.
    rt_log(LOG_LEVEL_DETAIL, "%s[%.*s]", format_name, static_cast<int>(strnlen(reinterpret_cast<const char *>(field), width)),
           reinterpret_cast<const char *>(field));
}

void log_header(const uint8_t *h) {
    rt_log(LOG_LEVEL_DETAIL, "%s", kHeaderBanner);
    rt_log(LOG_LEVEL_DETAIL, "dwFileType    [%x]", le32(h + 0x000));
    rt_log(LOG_LEVEL_DETAIL, "bBootInc      [%d]", static_cast<int>(le32(h + 0x00C)));
    rt_log(LOG_LEVEL_DETAIL, "dwBootSize    [%d]", static_cast<int>(le32(h + 0x010)));
    rt_log(LOG_LEVEL_DETAIL, "dwBootOffset  [%d]", static_cast<int>(le32(h + 0x014)));
    log_text_field("byBootVer     ", h + 0x01C, kTextField);
    log_text_field("byBootHWVer   ", h + 0x03C, kTextField);
    rt_log(LOG_LEVEL_DETAIL, "bKrnlInc      [%d]", static_cast<int>(le32(h + 0x05C)));
    rt_log(LOG_LEVEL_DETAIL, "dwKrnlSize    [%d]", static_cast<int>(le32(h + 0x060)));
    rt_log(LOG_LEVEL_DETAIL, "dwKrnlOffset  [%d]", static_cast<int>(le32(h + 0x064)));
    log_text_field("byKrnlHWVer   ", h + 0x06C, kTextField);
    log_text_field("byKrnlFWVer   ", h + 0x08C, kTextField);
    log_text_field("byKrnlDDVer   ", h + 0x0AC, kTextField);
    rt_log(LOG_LEVEL_DETAIL, "bConfInc      [%d]", static_cast<int>(le32(h + 0x0CC)));
    rt_log(LOG_LEVEL_DETAIL, "dwConfSize    [%d]", static_cast<int>(le32(h + 0x0D4)));
    rt_log(LOG_LEVEL_DETAIL, "dwConfOffset  [%d]", static_cast<int>(le32(h + 0x0D8)));
    log_text_field("byConfMsg     ", h + 0x0DC, kConfMsgField);
}

// ---- I2C upgrade ----

constexpr int kBlockSize = 512;
constexpr int kSetupWaitMs = 50;
constexpr int kBlockWaitMs = 100;
constexpr int kBlockAttempts = 10;
// send_block keeps polling on this value. A status that is neither busy nor error counts as the
// block being taken.
constexpr uint8_t kStatusBusy = 1;
constexpr uint8_t kStatusError = 2;
enum : int {
    kRegMode = 0x10,
    kRegLength = 0x11,
    kRegBlocks = 0x12,
    kRegStart = 0x13,
    kRegStatus = 0x14,
    kRegBlockNo = 0x15,
    kRegCheck = 0x16,
    kRegData = 0x17,
    kRegReset = 0x18,
};

const char *type_name(int type) {
    switch (type) {
    case UPGRADE_TYPE_NONE: return "UPGRADE_TYPE_NONE";
    case UPGRADE_TYPE_BOOT: return "UPGRADE_TYPE_BOOT";
    case UPGRADE_TYPE_KERNEL: return "UPGRADE_TYPE_KERNEL";
    case UPGRADE_TYPE_CONFIG: return "UPGRADE_TYPE_CONFIG";
    default: return "UPGRADE_TYPE_UNKNOW";
    }
}

// One upgrade's view of the register functions. They must be non-null, which Upgrade_Running
// checks before the first use, and must return the number of bytes moved: a different count is
// treated as failure.
struct RegAccess {
    uint8_t address;
    UPGRADE_REG_WRITE write;
    UPGRADE_REG_READ read;

    bool put(int reg, const uint8_t *bytes, int count) const { return write(address, reg, bytes, count) == count; }
    bool put_be32(int reg, uint32_t v) const {
        uint8_t b[4];
        ::put_be32(b, v);
        return put(reg, b, 4);
    }
    bool status(uint8_t *out) const { return read(address, kRegStatus, out, 1) == 1; }
};

// The engine's status: false, with its message, when unreadable or 2 (the engine's error).
bool status_ok(const RegAccess &regs, const char *error_message, uint8_t *status) {
    if (!regs.status(status)) {
        rt_log(LOG_LEVEL_DETAIL, "Error 0x14");
        return false;
    }
    // Busy passes this check; telling busy from done is left to send_block.
    if (*status == kStatusError) {
        rt_log(LOG_LEVEL_DETAIL, "%s", error_message);
        return false;
    }
    return true;
}

// One block: written on even attempts, polled after each; status 2 is the
// engine refusing the block, not an acceptance.
int send_block(const RegAccess &regs, const uint8_t *block) {
    // Ten polls, at least 100 ms apart, with the block written on attempts 0, 2, 4, 6 and 8. An
    // engine that stays busy thus gets the block five times and about a second before the upgrade
    // fails.
    for (int a = 0; a < kBlockAttempts; ++a) {
        if (a % 2 == 0 && !regs.put(kRegData, block, kBlockSize)) {
            rt_log(LOG_LEVEL_DETAIL, "Write I2c Error");
            return -1;
        }
        plat_sleep_ms(kBlockWaitMs);
        uint8_t status = 0;
        // A failed read or an error status ends the block at once; the remaining attempts are for
        // a busy engine.
        if (!status_ok(regs, "Error 0x14 0x02", &status)) return -1;
        if (status != kStatusBusy) return 0;
    }
    return -1;
}

// ---- GT51X0 serial upgrade ----

constexpr int kFrameSize = 512;
// One lead byte, 512 payload bytes and four CRC bytes: 517, the size GT51X0_Upgrade_PackData
// returns for a full payload.
constexpr int kDataFrameBytes = kFrameSize + 5;
constexpr int kCmdTextMax = 64;
constexpr int kReplyTextSize = 512;
constexpr int kCommandWaitMs = 500;
constexpr int kFrameWaitMs = 100;
constexpr int kRetryWaitMs = 100;
constexpr int kFrameGapMs = 5;
constexpr int kPowerWaitMs = 500;
constexpr int kProbeTries = 20;
constexpr int kFrameAttempts = 50;
constexpr int kForceProbes = 5000;
constexpr int kSlowSpeed = 9600;
constexpr int kFastSpeed = 115200;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kProbe = '?';
constexpr uint8_t kReady = '<';
constexpr uint8_t kFrameAck = '*';
static constexpr uint8_t kEnterCommand[] = {0x7E, 0x00, 0x00, 0x08, 0x7E, 0x75, 0x70,
                                            0x44, 0x61, 0x74, 0x65, 0x7E, 0xC6};
static_assert(sizeof kEnterCommand == 13, "enter-upgrade command");

// The last byte of the command is the complement of the XOR of bytes 2 to 11. Here the XOR is 0x39
// and its complement 0xC6. Checking it at compile time means that an edited command with a stale
// check byte does not build.
constexpr bool enter_check_ok() {
    uint8_t x = 0;
    for (int i = 2; i < 12; ++i) x ^= kEnterCommand[i];
    return static_cast<uint8_t>(~x) == kEnterCommand[12];
}
static_assert(enter_check_ok(), "enter-upgrade check byte");

const char kPartBanner[] = "******************************************************";
static_assert(sizeof kPartBanner == 55, "54 stars");

// One request and its reply on the engine's UART. Each send replaces got and the reply, so begins,
// text and dump speak of the latest exchange and must be called before the next one. The record is
// borrowed, not owned.
struct Exchange {
    ENGINE_RECORD *record;
    uint8_t reply[PACKET_REPLY_SIZE];
    int got = 0;

    // The frame out and the reply in: the reply length (0 none, -1 write failed).
    int send(const uint8_t *frame, int length, int wait_ms) {
        got = WritePacketDirect(record, frame, length, reply, wait_ms, -1);
        return got;
    }
    // got is tested first because the buffer may still hold bytes of an earlier reply when nothing
    // came back.
    bool begins(uint8_t b) const { return got > 0 && reply[0] == b; }
    int command(const char *text, int wait_ms) {
        // Room for the longest text plus the eight bytes GT51X0_Upgrade_PackCmd adds, 72 in all.
        // Longer text is cut at 64 characters; empty text sends nothing and counts as no reply.
        uint8_t frame[kCmdTextMax + 8];
        int n = GT51X0_Upgrade_PackCmd(text, static_cast<int>(strnlen(text, kCmdTextMax)), frame);
        if (n == 0) return got = 0;
        return send(frame, n, wait_ms);
    }
    // A reply's text sits between four header and four trailing bytes; a reply shorter
    // than eight bytes has none. out: kReplyTextSize bytes, always terminated.
    void text(char *out) const {
        memset(out, 0, kReplyTextSize);
        // A reply of 9 bytes holds one character of text. With 8 or fewer, or after a failed
        // write, out stays the empty string.
        int n = got - 8;
        if (n <= 0) return;
        // Leaves the last byte of out at the zero set above, which is the terminator.
        if (n > kReplyTextSize - 1) n = kReplyTextSize - 1;
        memcpy(out, reply + 4, static_cast<size_t>(n));
    }
    void dump(const char *title) const { LogPrintHex(title, reply, got > 0 ? got : 0); }
};

// The field is a plain integer in the record, so it is accessed through atomic_ref; this release
// pairs with the acquire load in upgrade_holds.
void store_locked(ENGINE_RECORD *record, int32_t v) {
    std::atomic_ref<int32_t>(record->powerLocked).store(v, std::memory_order_release);
}

// Common end of a failed part: whatever stage was reached, the port goes back to 115200. A null
// message logs nothing. The result is -1 so that callers can return it directly.
int part_fail(ENGINE_RECORD *record, const char *message) {
    if (message != nullptr) rt_log(LOG_LEVEL_DETAIL, "%s", message);
    serial_speed(record->DriverChannel, kFastSpeed);
    return -1;
}

// Into the upgrade mode, to 115200, versions and announcements. nullptr
// when the part may be sent, else the message it ends with.
const char *prepare_part(Exchange &x, int type, uint32_t length, uint32_t frames, int oper) {
    ENGINE_RECORD *record = x.record;
    // Two ways in. A forced upgrade expects no answer: it restarts the engine and writes 5000
    // probe bytes without reading a reply. Otherwise the running engine is asked with the enter
    // command and must answer with kAck.
    if (oper == UPGRADE_FORCE) {
        // The port is slowed before the power returns, so that the probes already go out at 9600
        // when the engine starts.
        serial_speed(record->DriverChannel, kSlowSpeed);
        control_power_oper(record->PowerChannel, 0);
        plat_sleep_ms(kPowerWaitMs);
        control_power_oper(record->PowerChannel, 1);
        for (int i = 0; i < kForceProbes; ++i) serial_write(record->DriverChannel, &kProbe, 1);
        rt_log(LOG_LEVEL_DETAIL, "UPGRADE_FORCE End");
    } else {
        // Sent at whatever speed the port has now; the change to 9600 comes after the engine has
        // accepted.
        x.send(kEnterCommand, sizeof kEnterCommand, kCommandWaitMs);
        if (!x.begins(kAck)) return "Error 1";
    }

    serial_speed(record->DriverChannel, kSlowSpeed);
    bool ready = false;
    // Up to 20 probes, ending with the first reply that begins with '<'. No reply and a different
    // first byte both count as not ready.
    for (int i = 0; i < kProbeTries && !ready; ++i) {
        x.send(&kProbe, 1, kCommandWaitMs);
        plat_sleep_ms(kRetryWaitMs);
        ready = x.begins(kReady);
    }
    if (!ready) return "Error 2";

    char text[kReplyTextSize];
    // Asks for 115200 while both sides still talk at 9600. The port follows only after a reply
    // text beginning with '0'; a reply too short to carry text leaves text[0] at zero and fails
    // too.
    x.command("#COMM:115200,8,0,1,", kCommandWaitMs);
    x.text(text);
    if (text[0] != '0') return "Error 3";

    serial_speed(record->DriverChannel, kFastSpeed);
    // Exchanges '*' at the new speed until it comes back, at most 20 times. Running out of tries
    // does not end the part; the commands below are sent regardless.
    for (int i = 0; i < kProbeTries; ++i) {
        x.send(&kFrameAck, 1, kCommandWaitMs);
        plat_sleep_ms(kRetryWaitMs);
        if (x.begins(kFrameAck)) break;
    }
    serial_clear(record->DriverChannel);

    static constexpr struct {
        const char *command, *format;
    } kVersions[] = {{"?OSVer", "OSVer [%s]"}, {"?BootVer", "BootVer [%s]"}, {"?HardVer", "HardwareVer [%s]"}};
    // The versions are for the log alone: a query without an answer prints empty brackets and the
    // sequence goes on.
    for (const auto &v : kVersions) {
        x.command(v.command, kCommandWaitMs);
        x.text(text);
        rt_log(LOG_LEVEL_DETAIL, v.format, text);
    }

    char command[kCmdTextMax];
    // The length is the real byte count, while the frame count is rounded up. A part of 1000 bytes
    // is announced as "!DataLens:1000", "!FrameSize:512" and "!Frames:2".
    const struct {
        const char *prefix;
        uint32_t value;
        const char *title;
    } announcements[] = {{"!DataLens:", length, "Datalen Ack"},
                         {"!FrameSize:", static_cast<uint32_t>(kFrameSize), "FrameSize Ack"},
                         {"!Frames:", frames, "Frame Ack"}};
    for (const auto &a : announcements) {
        snprintf(command, sizeof command, "%s%d", a.prefix, static_cast<int>(a.value));
        x.command(command, kCommandWaitMs);
        // The answers are dumped to the log and not judged, so a refusal here does not stop the
        // upgrade.
        x.dump(a.title);
    }

    // Kernel and configuration are the types this transfer can name. A boot part gets this far
    // through the handshake and then ends with "Error 4", before a data frame is sent.
    if (type == UPGRADE_TYPE_KERNEL) {
        x.command("!FileType:kern", kCommandWaitMs);
    } else if (type == UPGRADE_TYPE_CONFIG) {
        x.command("!FileType:flah", kCommandWaitMs);
    } else {
        return "Error 4";
    }
    x.dump("Type Ack");
    // Must stay the last command: send_frames begins with the data as soon as this function
    // returns nullptr.
    x.command(">Start", kCommandWaitMs);
    x.dump("Start Ack");
    return nullptr;
}

// The frames: every one but the last must be acknowledged; the last is sent once (the
// engine may take the image without acknowledging it).
int send_frames(Exchange &x, const uint8_t *part, uint32_t length, uint32_t frames) {
    uint8_t payload[kFrameSize];
    uint8_t frame[kDataFrameBytes];
    for (uint32_t i = 0; i < frames; ++i) {
        const uint32_t at = i * static_cast<uint32_t>(kFrameSize);
        // The last frame takes what is left. With 1000 bytes, frame 0 carries 512 from offset 0
        // and frame 1 carries 488 from offset 512.
        const uint32_t n = length - at < static_cast<uint32_t>(kFrameSize) ? length - at : kFrameSize;
        // Clears the previous frame's bytes, so a short last frame is padded with zeros. It still
        // goes out at full size, and its CRC covers the padding.
        memset(payload, 0, sizeof payload);
        memcpy(payload, part + at, n);
        GT51X0_Upgrade_PackData(payload, kFrameSize, frame);
        // Counts the frames before this one: four frames give 0, 25, 50 and 75. The 64-bit factor
        // keeps 100 * i from overflowing for large parts.
        const int p = static_cast<int>(100ull * i / frames);
        // The last frame's reply does not affect the result. gt51x0_upgrade_part reports 100 once
        // this function has returned 0.
        if (i + 1 == frames) {
            x.send(frame, kDataFrameBytes, kFrameWaitMs);
            upgrade_report_progress(p);
            if (!x.begins(kFrameAck)) upgrade_report_progress(100);
        } else {
            bool acknowledged = false;
            // The same frame is repeated up to 50 times, with a pause after each missing
            // acknowledgement, before the part is given up.
            for (int a = 0; a < kFrameAttempts && !acknowledged; ++a) {
                x.send(frame, kDataFrameBytes, kFrameWaitMs);
                upgrade_report_progress(p);
                acknowledged = x.begins(kFrameAck);
                if (!acknowledged) {
                    rt_log(LOG_LEVEL_DETAIL, "Send Again Frame ========================== [%d]", static_cast<int>(i));
                    plat_sleep_ms(kRetryWaitMs);
                }
            }
            // The engine lacks this frame: what follows would not make its image.
            if (!acknowledged) return -1;
        }
        plat_sleep_ms(kFrameGapMs);
    }
    return 0;
}

// The powerLocked flag is down while the power is switched, yet upgrade_holds stays true
// throughout because g_held still names the engine. Each switch is followed by a 500 ms wait.
void power_cycle(ENGINE_RECORD *record) {
    store_locked(record, 0);
    control_power(record, 0);
    plat_sleep_ms(kPowerWaitMs);
    control_power(record, 1);
    plat_sleep_ms(kPowerWaitMs);
    store_locked(record, 1);
}

// Claims the engine for a serial upgrade unless its decode cycle runs; a start reads the
// claim under the same lock.
bool claim_engine(ENGINE_RECORD *record) {
    // A record without common state has no decode cycle to check; the claim on g_held then decides
    // alone.
    COMMON_STATE *cs = record->common;
    if (cs != nullptr) pthread_mutex_lock(&cs->mLock);
    // State check and claim happen under one hold of mLock. Otherwise a decode cycle could start
    // between them and share the UART with the upgrade.
    bool decoding = cs != nullptr && common_load(cs->mState) == COMMON_STATE_DECODING;
    const ENGINE_RECORD *none = nullptr;
    // Succeeds only while no engine is held, so one serial upgrade runs at a time across all
    // engines; a second call for the same record is refused as well.
    bool claimed = !decoding && g_held.compare_exchange_strong(none, record);
    if (cs != nullptr) pthread_mutex_unlock(&cs->mLock);
    return claimed;
}

}  // namespace

// Either sign is enough: the record's own powerLocked flag or the claim in g_held. The const_cast
// is there because atomic_ref needs a non-const object; the field is only read.
bool upgrade_holds(const ENGINE_RECORD *record) {
    return record != nullptr &&
           (std::atomic_ref<int32_t>(const_cast<int32_t &>(record->powerLocked)).load(std::memory_order_acquire) == 1 ||
            g_held.load() == record);
}

void upgrade_test_reset() {
    g_address.store(kDefaultAddress);
    g_write.store(nullptr);
    g_read.store(nullptr);
    g_progress.store(nullptr);
    g_last_progress.store(0);
    g_held.store(nullptr);
}

// The register starts as all ones and is inverted at the end, so null or empty input gives 0. The
// packing functions run this over a frame's leading bytes as well as its payload.
extern "C" uint32_t upgrade_crc32(const uint8_t *bytes, uint32_t n) {
    uint32_t c = 0xFFFFFFFFu;
    if (bytes != nullptr)
        for (uint32_t i = 0; i < n; ++i) c = kCrc.v[(c ^ bytes[i]) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Nothing is checked here: a null register function is accepted, and Upgrade_Running then returns
// -1. A null progress function sends reports to the service instead.
extern "C" void Upgrade_Init(uint8_t address, UPGRADE_REG_WRITE write_register, UPGRADE_REG_READ read_register,
                             UPGRADE_PROGRESS_PROC progress) {
    g_address.store(address);
    g_write.store(write_register);
    g_read.store(read_register);
    g_progress.store(progress);
}

extern "C" void GT51X0_Upgrade_Init(UPGRADE_PROGRESS_PROC progress) { g_progress.store(progress); }

// A callback receives every report, repeats included, and replaces the log line and the service
// message. Without one, a report equal to the last is dropped, so the resends of a frame do not
// flood the service with the same number.
extern "C" void upgrade_report_progress(int percent) {
    if (UPGRADE_PROGRESS_PROC proc = g_progress.load()) {
        proc(percent);
        return;
    }
    if (g_last_progress.exchange(percent) == percent) return;
    rt_log(LOG_LEVEL_DETAIL, "Upgrade Running [%d]", percent);
    uint32_t value = static_cast<uint32_t>(percent);
    zpt_net_direct_send(SERVICE_CMD_UPGRADE_PROGRESS, &value, sizeof value);
}

// Returns the bits of the parts found, or 0 for a null argument, a file shorter than the header or
// a part outside the file. Outputs of absent parts are left untouched, so callers set them
// beforehand. The data pointers point into file, which must outlive their use.
extern "C" int upgrade_parse_header(const uint8_t **boot_data, uint32_t *boot_size, const uint8_t **kernel_data,
                                    uint32_t *kernel_size, const uint8_t **config_data, uint32_t *config_size,
                                    const uint8_t *file, uint32_t file_length) {
    if (boot_data == nullptr || boot_size == nullptr || kernel_data == nullptr || kernel_size == nullptr ||
        config_data == nullptr || config_size == nullptr || file == nullptr || file_length < UPGRADE_FILE_HEADER_SIZE)
        return 0;
    UPGRADE_FILE_HEADER header;
    memcpy(header, file, sizeof header);
    log_header(header);

    // Every flagged part must lie inside the file before any output is written.
    int parts = 0;
    for (const HeaderPart &p : kHeaderParts) {
        if (le32(header + p.flag_at) == 0) continue;
        const uint32_t size = le32(header + p.size_at);
        const uint32_t offset = le32(header + p.offset_at);
        // Added in 64 bits: offset 0xFFFFFFF0 with size 0x20 would wrap to 0x10 in 32 bits and
        // pass as lying inside the file.
        if (static_cast<uint64_t>(offset) + size > file_length) {
            rt_log(LOG_LEVEL_DETAIL, "Part [%s] Offset [%" PRIu32 "] Size [%" PRIu32 "] past the file [%" PRIu32 "]",
                   p.name, offset, size, file_length);
            return 0;
        }
        parts |= p.bit;
    }
    // Same order as kHeaderParts, since one index serves all three arrays.
    const uint8_t **data[] = {boot_data, kernel_data, config_data};
    uint32_t *sizes[] = {boot_size, kernel_size, config_size};
    for (int i = 0; i < 3; ++i) {
        const HeaderPart &p = kHeaderParts[i];
        if ((parts & p.bit) == 0) continue;
        *data[i] = file + le32(header + p.offset_at);
        *sizes[i] = le32(header + p.size_at);
    }
    rt_log(LOG_LEVEL_DETAIL, "DownLload Type [%x]", parts);
    rt_log(LOG_LEVEL_DETAIL, "%s", kHeaderBanner);
    return parts;
}

// Sends one part over I2C: type and length first, then each block with its number and check byte,
// with the status read along the way. The first failed write, unreadable status or error status
// ends it with -1, and nothing already written is undone.
extern "C" int Upgrade_Running(int type, const uint8_t *data, uint32_t length) {
    const RegAccess regs{g_address.load(), g_write.load(), g_read.load()};
    if (length == 0 || data == nullptr || regs.write == nullptr || regs.read == nullptr) return -1;
    rt_log(LOG_LEVEL_DETAIL, "%s", type_name(type));
    uint8_t mode = 0;
    // The mode is the first value written to the engine. Other types, boot included, are refused
    // here before a register is touched.
    if (type == UPGRADE_TYPE_KERNEL) {
        mode = 0;
    } else if (type == UPGRADE_TYPE_CONFIG) {
        mode = 3;
    } else {
        return -1;
    }
    const uint8_t zero = 0;
    static constexpr uint8_t kStart[] = {0x02, 0x00};
    // Rounds up: 1000 bytes give (1000 + 511) / 512 = 2 blocks. The 64-bit sum keeps a length
    // close to the 32-bit limit from wrapping to a tiny count.
    const uint32_t blocks = static_cast<uint32_t>((static_cast<uint64_t>(length) + kBlockSize - 1) / kBlockSize);

    if (!regs.put(kRegMode, &mode, 1)) return -1;
    plat_sleep_ms(kSetupWaitMs);
    if (!regs.put(kRegReset, &zero, 1)) return -1;
    if (!regs.put_be32(kRegLength, length)) return -1;
    plat_sleep_ms(kSetupWaitMs);
    if (!regs.put_be32(kRegBlocks, blocks)) return -1;
    plat_sleep_ms(kSetupWaitMs);
    if (!regs.put(kRegStart, kStart, sizeof kStart)) return -1;
    plat_sleep_ms(kSetupWaitMs);
    uint8_t status = 0;
    // An engine that reports an error after the start gets no block at all.
    if (!status_ok(regs, "Error 0x14 0x02 [0x14]", &status)) return -1;

    uint8_t block[kBlockSize];
    // The engine is given block numbers from 1, so offset and percentage use n - 1: block 1 starts
    // at offset 0 and reports 0. With two blocks the reports are 0 and 50; completion is told by
    // the return value.
    for (uint32_t n = 1; n <= blocks; ++n) {
        upgrade_report_progress(static_cast<int>(100ull * (n - 1) / blocks));
        rt_log(LOG_LEVEL_DETAIL, "Now [%d] All [%d]", static_cast<int>(n), static_cast<int>(blocks));
        const uint32_t at = (n - 1) * static_cast<uint32_t>(kBlockSize);
        const uint32_t count = length - at < static_cast<uint32_t>(kBlockSize) ? length - at : kBlockSize;
        memset(block, 0, sizeof block);
        memcpy(block, data + at, count);
        // The complement of the XOR over the block's real bytes: 01 02 gives 03, then FC. Leaving
        // out the zero padding changes nothing, as XOR with zero keeps the value.
        uint8_t check = 0;
        for (uint32_t i = 0; i < count; ++i) check ^= block[i];
        check = static_cast<uint8_t>(~check);

        // The number and the check byte go out before the data they describe, and the status is
        // read once more before the block itself is written.
        if (!regs.put_be32(kRegBlockNo, n)) return -1;
        plat_sleep_ms(kBlockWaitMs);
        if (!regs.put(kRegCheck, &check, 1)) return -1;
        plat_sleep_ms(kBlockWaitMs);
        if (!status_ok(regs, "Error 0x14 0x02", &status)) return -1;
        plat_sleep_ms(kBlockWaitMs);
        if (send_block(regs, block) != 0) return -1;
        plat_sleep_ms(kBlockWaitMs);
    }
    return 0;
}

// Frame layout: 02 05, the text length in two big-endian bytes, the text, then the CRC over all of
// that. "?OSVer" has 6 characters and makes 14 bytes, beginning 02 05 00 06. out must hold n + 8
// bytes; the result 0 means nothing was written.
extern "C" int GT51X0_Upgrade_PackCmd(const char *text, int n, uint8_t *out) {
    if (text == nullptr || out == nullptr || n < 1 || n > 0xFFFF) return 0;
    out[0] = 0x02;
    out[1] = 0x05;
    out[2] = static_cast<uint8_t>(n >> 8);
    out[3] = static_cast<uint8_t>(n);
    memcpy(out + 4, text, static_cast<size_t>(n));
    put_be32(out + 4 + n, upgrade_crc32(out, static_cast<uint32_t>(n) + 4));
    return n + 8;
}

// A data frame carries no length: 02, the payload, then the CRC over both. The receiver learns the
// payload size from the "!FrameSize:" command, which is why send_frames pads short parts. out must
// hold n + 5 bytes.
extern "C" int GT51X0_Upgrade_PackData(const uint8_t *data, int n, uint8_t *out) {
    if (data == nullptr || out == nullptr || n < 1) return 0;
    out[0] = 0x02;
    memcpy(out + 1, data, static_cast<size_t>(n));
    put_be32(out + 1 + n, upgrade_crc32(out, static_cast<uint32_t>(n) + 1));
    return n + 5;
}

// Transfers one part: prepare_part does the handshake and announcements, send_frames the data.
// After the argument checks, success and failure alike leave the port at 115200.
extern "C" int gt51x0_upgrade_part(int type, ENGINE_RECORD *record, const uint8_t *part, uint32_t part_length,
                                   int oper) {
    if (record == nullptr) return -1;
    if (part_length == 0 || part == nullptr) {
        rt_log(LOG_LEVEL_DETAIL, "Data NULL [%d]", static_cast<int>(part_length));
        return -1;
    }
    // The same rounding up as for I2C blocks: 513 bytes need two frames. The count is announced to
    // the engine and also drives send_frames.
    const uint32_t frames =
        static_cast<uint32_t>((static_cast<uint64_t>(part_length) + kFrameSize - 1) / kFrameSize);
    rt_log(LOG_LEVEL_DETAIL, "%s", kPartBanner);
    rt_log(LOG_LEVEL_DETAIL, "FirmwareOper [%d]", oper);
    rt_log(LOG_LEVEL_DETAIL, "DataLen      [%d]", static_cast<int>(part_length));
    rt_log(LOG_LEVEL_DETAIL, "FrameSize    [%d]", kFrameSize);
    rt_log(LOG_LEVEL_DETAIL, "Frame        [%d]", static_cast<int>(frames));
    rt_log(LOG_LEVEL_DETAIL, "Type         [%x]", type);
    rt_log(LOG_LEVEL_DETAIL, "DriverChannel[%x]", record->DriverChannel);
    rt_log(LOG_LEVEL_DETAIL, "PowerChannel [%x]", record->PowerChannel);
    rt_log(LOG_LEVEL_DETAIL, "%s", kPartBanner);

    Exchange x{record, {}, 0};
    if (const char *message = prepare_part(x, type, part_length, frames, oper)) return part_fail(record, message);
    if (send_frames(x, part, part_length, frames) != 0) return part_fail(record, nullptr);
    upgrade_report_progress(100);
    serial_speed(record->DriverChannel, kFastSpeed);
    return 0;
}

// Runs the parts of a firmware file in turn while holding the engine. Once claim_engine has
// succeeded, every path must reach the release at the end; an early return added in between would
// leave the engine held and block later serial upgrades.
extern "C" int GT51X0_Upgrade_Running(ENGINE_RECORD *record, const uint8_t *file, uint32_t length, int oper) {
    if (record == nullptr || file == nullptr || length == 0) return -1;
    // One exchange at a time on the engine's UART: a running cycle would read the
    // engine's acknowledgements away.
    if (!claim_engine(record)) {
        rt_log(LOG_LEVEL_DETAIL, "GT51X0_Upgrade_Running refused: the engine is busy");
        return -1;
    }
    const uint8_t *data[3] = {};
    uint32_t sizes[3] = {};
    // A file that cannot be parsed gives 0: the loop then skips all three types and the result
    // stays -1, with the claim still released below.
    const int parts = upgrade_parse_header(&data[0], &sizes[0], &data[1], &sizes[1], &data[2], &sizes[2], file, length);
    common_scanner_open(record);
    store_locked(record, 1);

    static constexpr int kTypes[3] = {UPGRADE_TYPE_BOOT, UPGRADE_TYPE_KERNEL, UPGRADE_TYPE_CONFIG};
    bool attempted = false, main_part = false, main_failed = false;
    int last = -1;
    for (int i = 0; i < 3; ++i) {
        if ((parts & kTypes[i]) == 0) continue;
        // The engine is restarted between two parts, and only after the earlier one succeeded.
        // With all three parts present, boot fails, the kernel follows without a restart, and a
        // successful kernel is followed by a power cycle before the configuration.
        if (attempted && last == 0) power_cycle(record);
        // A failed part does not stop the loop: the configuration is tried even after the kernel
        // failed, and main_failed remembers the failure for the result.
        last = gt51x0_upgrade_part(kTypes[i], record, data[i], sizes[i], oper);
        attempted = true;
        if (kTypes[i] != UPGRADE_TYPE_BOOT) {
            main_part = true;
            if (last != 0) main_failed = true;
        }
    }
    // The file fails when a kernel or configuration part failed; a boot part alone
    // can never succeed over this transfer.
    int result = -1;
    if (main_part) result = main_failed ? -1 : 0;
    // The flag is cleared while the claim still stands. In the other order a new upgrade could
    // claim the engine and set powerLocked, only to have it cleared here.
    store_locked(record, 0);
    g_held.store(nullptr);
    return result;
}
