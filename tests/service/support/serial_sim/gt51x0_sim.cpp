/*
 * Builds firmware files with known contents and plays the device end of their upgrade over a
 * pseudo-terminal, so a test can compare what was delivered with what was built. The simulator's
 * thread gathers bytes until the line goes quiet, cuts them into requests and lets answer choose
 * the reply. Command frames go on to command, which stores the length, frame count and kind that
 * completing an image depends on, so they must be announced before the last data frame. The mutex
 * m_ guards the fault, the transfer state and the records shared with the test's thread.
 */
#include "gt51x0_sim.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>
#include <zlib.h>

#include <random>

namespace gt51x0 {

using namespace std::string_literals;

constexpr size_t kHeaderSize = 2268;

// Overwrites four bytes in place, lowest first (0x5A31 becomes 31 5A 00 00), so b must already
// reach at + 4.
void put_le32(Bytes &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The standard fixes this generator's sequence, so equal seeds give equal bytes on any platform.
Bytes seeded(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(n);
    for (uint8_t &b : out) b = static_cast<uint8_t>(rng());
    return out;
}

FirmwareFile make_file(uint32_t boot, uint32_t kernel, uint32_t config, uint32_t seed) {
    FirmwareFile f;
    f.bytes.assign(kHeaderSize, 0);
    put_le32(f.bytes, 0x000, 0x5A31);
    for (size_t at : {0x01Cu, 0x03Cu, 0x06Cu, 0x08Cu, 0x0ACu}) memset(&f.bytes[at], 'V', 32);
    memcpy(&f.bytes[0x0DC], "conf message", 12);
    const uint32_t sizes[3] = {boot, kernel, config};
    const size_t flag_at[3] = {0x00C, 0x05C, 0x0CC}, size_at[3] = {0x010, 0x060, 0x0D4}, offset_at[3] = {0x014, 0x064, 0x0D8};
    // The offset is the file's size before the part is appended, so it must be stored before the
    // insert. Sizes 100, 0 and 50 put boot at 2268 and configuration at 2368, and leave the
    // kernel's fields zero.
    for (int i = 0; i < 3; ++i) {
        if (sizes[i] == 0) continue;
        f.parts[i] = seeded(sizes[i], seed + i);
        put_le32(f.bytes, flag_at[i], 1);
        put_le32(f.bytes, size_at[i], sizes[i]);
        put_le32(f.bytes, offset_at[i], static_cast<uint32_t>(f.bytes.size()));
        f.bytes.insert(f.bytes.end(), f.parts[i].begin(), f.parts[i].end());
    }
    return f;
}

std::string firmware_difference(const std::string &got, const Bytes &want) {
    const std::string w = str(want);
    if (got == w) return "";
    // When one is a prefix of the other, the scan stops at the shorter length and reports that as
    // the difference.
    size_t at = 0;
    while (at < got.size() && at < w.size() && got[at] == w[at]) ++at;
    return std::to_string(got.size()) + " bytes for " + std::to_string(w.size()) + ", the first difference at " +
           std::to_string(at);
}

namespace {

// A request or reply in a trace: its size and up to four first bytes in hex.
std::string traced(const std::string &bytes) {
    std::string out = std::to_string(bytes.size());
    char hex[4];
    for (size_t i = 0; i < bytes.size() && i < 4; ++i) {
        snprintf(hex, sizeof hex, "%s%02x", i == 0 ? ":" : "", static_cast<uint8_t>(bytes[i]));
        out += hex;
    }
    return out;
}

}  // namespace

uint32_t zcrc(const uint8_t *p, size_t n) { return static_cast<uint32_t>(crc32(0L, p, static_cast<uInt>(n))); }

void put_be32(std::string &s, uint32_t v) {
    for (int i = 3; i >= 0; --i) s += static_cast<char>(v >> (8 * i));
}

// Line settings belong to the terminal, not to a descriptor, so this second one on the slave side
// shows port_speed what the driver set.
Gt51x0Sim::Gt51x0Sim(SimPty *pty) : pty_(pty) { slave_ = open(pty->slave, O_RDWR | O_NOCTTY | O_CLOEXEC); }

Gt51x0Sim::~Gt51x0Sim() {
    stop();
    if (slave_ >= 0) close(slave_);
}

void Gt51x0Sim::start() {
    stop_ = false;
    thread_ = std::thread([this] { run(); });
}

// Joins the thread, so it must not be called from the request hook, which runs on that thread. A
// stopped or unstarted simulator returns at once, which lets the destructor call it again.
void Gt51x0Sim::stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    thread_.join();
}

std::string Gt51x0Sim::answer(const std::string &r) {
    // The s suffix keeps the zero bytes; a plain C string would end after the first 0x7E.
    static const std::string kEnter = "\x7E\x00\x00\x08\x7E\x75\x70\x44\x61\x74\x65\x7E\xC6"s;
    const auto *u = reinterpret_cast<const uint8_t *>(r.data());
    if (r == kEnter) return fault_ == Fault::silent_enter ? "" : "\x06";
    if (r.find_first_not_of('?') == std::string::npos) return fault_ == Fault::no_ready ? ">" : "<";
    if (r == "*") return "*";
    if (r.size() >= 8 && u[0] == 0x02 && u[1] == 0x05) {
        // The length counts the text alone; the two marker bytes, the length itself and the CRC
        // add 8. "?OSVer" has 6 bytes, so its frame has 14 and the CRC covers the first 10.
        size_t n = static_cast<size_t>(u[2] << 8 | u[3]);
        if (r.size() != n + 8) return "";
        std::string crc;
        put_be32(crc, zcrc(u, n + 4));
        if (r.compare(n + 4, 4, crc) != 0) return "";
        return command(r.substr(4, n));
    }
    if (r.size() == 517 && u[0] == 0x02) {
        std::string crc;
        put_be32(crc, zcrc(u, 513));
        if (r.compare(513, 4, crc) != 0) return "E";
        // fault_frame_ counts from 0, so 2 rejects the third frame. A rejection leaves received_
        // and image_ alone, so the frame sent again meets this test at the same index: reject_once
        // then lets it through, reject_always does not.
        const bool reject = (fault_ == Fault::reject_always ||
                             (fault_ == Fault::reject_once && !rejected_once_)) &&
                            received_ == fault_frame_;
        if (reject) {
            rejected_once_ = true;
            return "N";
        }
        // The frames carry no number: one sent again because this thread answered it after
        // the driver's 100 ms (a loaded machine) is the same frame, acknowledged again. The
        // test files' frames never repeat.
        if (received_ > 0 && r.compare(1, 512, image_, image_.size() - 512, 512) == 0) return "*";
        image_ += r.substr(1, 512);
        // Frames carry a fixed 512 bytes, so the image is cut to the announced length: 1000 bytes
        // arrive in two frames, and the last 24 of the 1024 are dropped.
        if (++received_ == frames_ && frames_ > 0) firmware_[kind_] = image_.substr(0, static_cast<size_t>(length_));
        return "*";
    }
    return "";
}

std::string Gt51x0Sim::command(const std::string &text) {
    auto number = [&](const char *prefix) { return atoi(text.c_str() + strlen(prefix)); };
    if (text.rfind("#COMM:", 0) == 0) {
        if (fault_ == Fault::speed_short) return std::string("\x02\x05\x00\x01\x30", 5);
        return frame(fault_ == Fault::speed_refused ? "1" : "0");
    }
    if (text == "?OSVer") return frame("OS-2.1");
    if (text == "?BootVer") return frame("BOOT-1.4");
    if (text == "?HardVer") return frame("HW-7");
    if (text.rfind("!DataLens:", 0) == 0) length_ = number("!DataLens:");
    if (text.rfind("!Frames:", 0) == 0) frames_ = number("!Frames:");
    if (text.rfind("!FileType:", 0) == 0) kind_ = text.substr(10);
    // Only the received data is reset; the announced length, count and kind stay in force.
    if (text == ">Start") {
        image_.clear();
        received_ = 0;
    }
    return frame("OK");
}

void Gt51x0Sim::run() {
    std::string pending;
    char buf[2048];
    while (!stop_) {
        ssize_t n = sim_pty_receive(pty_, buf, sizeof buf, pending.empty() ? 5 : 2);
        if (n > 0) {
            pending.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (pending.empty()) continue;
        // A starved thread finds two requests behind one silence (the last data frame and the
        // command after it): each is answered on its own.
        while (!pending.empty()) {
            const size_t n = first_request(pending);
            const std::string request = pending.substr(0, n);
            pending.erase(0, n);
            std::function<void(const std::string &)> hook;
            {
                std::lock_guard<std::mutex> g(m_);
                // Copied out and called without the lock, so the hook can itself call set_fault or
                // requests, which take m_.
                hook = on_request_;
            }
            if (hook) hook(request);
            std::string reply;
            {
                std::lock_guard<std::mutex> g(m_);
                requests_.push_back({request, port_speed()});
                reply = answer(request);
                trace_ += traced(request) + ">" + traced(reply) + " ";
            }
            if (!reply.empty()) sim_pty_send(pty_, reply.data(), reply.size());
        }
    }
}

// The length of the whole frame at the start of `pending` when one is there, else all of it.
size_t Gt51x0Sim::first_request(const std::string &pending) {
    const auto *u = reinterpret_cast<const uint8_t *>(pending.data());
    auto crc_at = [&](size_t n) {
        std::string crc;
        put_be32(crc, zcrc(u, n));
        return pending.compare(n, 4, crc) == 0;
    };
    // Splits only where a matching CRC proves a frame boundary. A 517-byte data frame with a
    // 14-byte command behind it gives 517 here, and the caller's next pass gets the other 14.
    if (pending.size() > 517 && u[0] == 0x02 && crc_at(513)) return 517;
    if (pending.size() >= 8 && u[0] == 0x02 && u[1] == 0x05) {
        const size_t n = static_cast<size_t>(u[2] << 8 | u[3]);
        if (n + 8 < pending.size() && crc_at(n + 4)) return n + 8;
    }
    return pending.size();
}

std::string Gt51x0Sim::frame(const std::string &text) {
    std::string f = std::string("\x02\x05", 2);
    f += static_cast<char>(text.size() >> 8);
    f += static_cast<char>(text.size());
    f += text;
    put_be32(f, zcrc(reinterpret_cast<const uint8_t *>(f.data()), f.size()));
    return f;
}

int Gt51x0Sim::port_speed() const {
    struct termios t;
    if (slave_ < 0 || tcgetattr(slave_, &t) != 0) return -1;
    speed_t code = cfgetospeed(&t);
    return code == B9600 ? 9600 : code == B115200 ? 115200 : 0;
}

}  // namespace gt51x0
