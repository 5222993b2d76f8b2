/*
 * Implements the link tests' helpers. RawPeer builds and reads messages by hand over an abstract
 * Unix socket, while a link under test hands its messages to a Recorder through one of four fixed
 * handler pairs. The handlers copy what they get under the recorder's mutex, so a test can poll
 * the counts or take a snapshot while messages still arrive. The fixture resets the recorders
 * around each test, and the log is directed to one temporary file for the whole process.
 */
#include "link_support.h"

#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <thread>

#include "plat.h"

namespace {

// The zero byte left at sun_path[0] makes the name abstract. The length ends at the name's last
// byte, since trailing zeros would count as part of the name: 10 characters give 2 + 1 + 10 = 13.
// The name must fit in sun_path after that zero byte.
socklen_t abstract(const std::string &name, sockaddr_un *addr) {
    memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    memcpy(addr->sun_path + 1, name.data(), name.size());
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The slot is a template argument because a plain function pointer carries no context of its own.
template <int N>
int request_trampoline(LINK_CHUNK *request) {
    Recorder &r = Recorder::at(N);
    r.on_request(request);
    // Takes the mutex anew: on_request has released it by now, and std::mutex can't be locked
    // twice by one thread.
    return r.request_result();
}

template <int N>
void reply_trampoline(LINK_CHUNK *reply, LINK_SEND_NODE *node) {
    Recorder::at(N).on_reply(reply, node);
}

constexpr link_request_handler kRequestHandlers[] = {request_trampoline<0>, request_trampoline<1>,
                                                     request_trampoline<2>, request_trampoline<3>};
constexpr link_reply_handler kReplyHandlers[] = {reply_trampoline<0>, reply_trampoline<1>, reply_trampoline<2>,
                                                 reply_trampoline<3>};
// Covers the request table only; a new slot needs its entry in kReplyHandlers too.
static_assert(sizeof kRequestHandlers / sizeof kRequestHandlers[0] == Recorder::kSlots, "one handler per slot");

// length counts the header too and must be at least LINK_HEADER_SIZE. The bytes are copied, so the
// result doesn't depend on the chunk's lifetime.
WireMessage parse(const uint8_t *data, size_t length) {
    WireMessage m;
    memcpy(&m.header, data, sizeof m.header);
    m.payload.assign(data + LINK_HEADER_SIZE, data + length);
    return m;
}

const std::string &logcat_path() {
    static const std::string path = [] {
        std::string dir = make_temp_dir("link-logcat");
        std::string p = dir + "/logcat";
        plat_logcat_set_file(p.c_str());
        // The exit handler can't capture, so the directory is kept in a static. It is built before
        // atexit is called and therefore destroyed after the handler has run.
        static std::string to_remove = dir;
        atexit([] {
            plat_logcat_set_file(nullptr);
            remove_host_tree(to_remove);
        });
        return p;
    }();
    return path;
}

}  // namespace

// The pid separates processes and the counter separates calls within one, as in
// /test/link/4711/conn/0.
std::string unique_link_name(const char *stem) {
    static std::atomic<int> counter{0};
    return "/test/link/" + std::to_string(getpid()) + "/" + stem + "/" + std::to_string(counter++);
}

bool wait_until(const std::function<bool()> &cond, int limit_ms) {
    int64_t end = now_ms() + limit_ms;
    while (!cond()) {
        // One last check, so that a condition that came true during the final sleep still counts.
        if (now_ms() > end) return cond();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::vector<uint8_t> wire_message(uint32_t sequence, uint8_t direction, uint8_t type, uint8_t command,
                                  uint8_t status, const std::vector<uint8_t> &payload) {
    WireMessage m;
    m.header.sequence = sequence;
    m.header.mark = LINK_MARK;
    m.header.direction = direction;
    m.header.type = type;
    m.header.command = command;
    m.header.status = status;
    m.header.length = static_cast<uint32_t>(payload.size());
    m.payload = payload;
    return m.bytes();
}

std::vector<uint8_t> seeded_bytes(uint32_t seed, size_t count) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(count);
    for (uint8_t &b : out) b = static_cast<uint8_t>(rng());
    return out;
}

std::vector<uint8_t> WireMessage::bytes() const {
    std::vector<uint8_t> out(LINK_HEADER_SIZE + payload.size());
    memcpy(out.data(), &header, LINK_HEADER_SIZE);
    // An empty vector may give a null data(), which memcpy must not get.
    if (!payload.empty()) memcpy(out.data() + LINK_HEADER_SIZE, payload.data(), payload.size());
    return out;
}

bool RawPeer::connect_to(const std::string &name) {
    close_fd();
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr;
    // abstract() fills addr while the arguments are evaluated, hence before connect runs.
    if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr *>(&addr), abstract(name, &addr)) != 0) {
        close_fd();
        return false;
    }
    return true;
}

bool RawPeer::listen_on(const std::string &name) {
    close_fd();
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr;
    return listener_ >= 0 && bind(listener_, reinterpret_cast<sockaddr *>(&addr), abstract(name, &addr)) == 0 &&
           listen(listener_, 2) == 0;
}

// Overwrites fd_, so an earlier connection must first be ended with close_connection.
bool RawPeer::accept_one(int limit_ms) {
    pollfd p = {listener_, POLLIN, 0};
    if (poll(&p, 1, limit_ms) != 1) return false;
    fd_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return fd_ >= 0;
}

bool RawPeer::write_bytes(const std::vector<uint8_t> &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into a false result instead of a
        // SIGPIPE that would end the test process.
        ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// One deadline covers all the bytes, however many pieces they come in. After a false result the
// bytes already taken are gone from the stream.
bool RawPeer::read_exact(uint8_t *out, size_t count, int limit_ms) {
    int64_t end = now_ms() + limit_ms;
    size_t done = 0;
    while (done < count) {
        int left = static_cast<int>(end - now_ms());
        pollfd p = {fd_, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) != 1) return false;
        ssize_t n = recv(fd_, out + done, count - done, 0);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The limit applies to header and payload separately, so a call may last up to twice limit_ms.
bool RawPeer::read_message(WireMessage *out, int limit_ms) {
    uint8_t header[LINK_HEADER_SIZE];
    if (!read_exact(header, sizeof header, limit_ms)) return false;
    memcpy(&out->header, header, sizeof header);
    out->payload.assign(out->header.length, 0);
    return out->header.length == 0 || read_exact(out->payload.data(), out->header.length, limit_ms);
}

// poll also returns 1 when the peer has closed, not just for data.
bool RawPeer::readable_within(int ms) {
    pollfd p = {fd_, POLLIN, 0};
    return poll(&p, 1, ms) == 1;
}

void RawPeer::close_connection() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}
void RawPeer::close_fd() {
    if (fd_ >= 0) close(fd_);
    if (listener_ >= 0) close(listener_);
    fd_ = listener_ = -1;
}

Recorder &Recorder::at(int slot) {
    static Recorder recorders[kSlots];
    return recorders[slot];
}

// The distance from slot 0 is the table index: at(2) gives 2. This holds only for the recorders
// inside at()'s array.
link_request_handler Recorder::request_handler() const { return kRequestHandlers[this - &at(0)]; }
link_reply_handler Recorder::reply_handler() const { return kReplyHandlers[this - &at(0)]; }

// Also clears the answer, so set_answer must come after it. Without a link, requests are recorded
// but not answered.
void Recorder::reset(LINK_CONTEXT *link) {
    std::lock_guard<std::mutex> lock(mu_);
    seen_ = Recorded{};
    link_ = link;
    answer_ = false;
    status_ = 0;
    payload_.clear();
    result_ = 1;
}

void Recorder::set_answer(bool answer, uint8_t status, std::vector<uint8_t> payload, int result) {
    std::lock_guard<std::mutex> lock(mu_);
    answer_ = answer;
    status_ = status;
    payload_ = std::move(payload);
    result_ = result;
}

size_t Recorder::request_count() {
    std::lock_guard<std::mutex> lock(mu_);
    return seen_.requests.size();
}

size_t Recorder::reply_count() {
    std::lock_guard<std::mutex> lock(mu_);
    return seen_.replies.size();
}

Recorded Recorder::snapshot() {
    std::lock_guard<std::mutex> lock(mu_);
    return seen_;
}

// Records before answering, so a test that has received the answer finds the request in the next
// snapshot. The mutex stays held during the send, which keeps reset from changing link_ or
// payload_ midway.
void Recorder::on_request(LINK_CHUNK *request) {
    std::lock_guard<std::mutex> lock(mu_);
    seen_.requests.push_back(parse(request->data, static_cast<size_t>(request->length)));
    if (answer_ && link_ != nullptr) {
        send_echo_packet(link_, request, status_, payload_.data(), static_cast<int32_t>(payload_.size()));
    }
}

int Recorder::request_result() {
    std::lock_guard<std::mutex> lock(mu_);
    return result_;
}

// Either pointer may be null; has_reply and has_node keep that apart from zero values. The
// sequence is read from the first four bytes of the node's data.
void Recorder::on_reply(LINK_CHUNK *reply, LINK_SEND_NODE *node) {
    std::lock_guard<std::mutex> lock(mu_);
    Recorded::Reply r;
    if (reply != nullptr) {
        r.has_reply = true;
        r.reply = parse(reply->data, static_cast<size_t>(reply->length));
    }
    if (node != nullptr) {
        r.has_node = true;
        memcpy(&r.node_sequence, node->data, sizeof r.node_sequence);
        r.node_sends = node->sends;
    }
    seen_.replies.push_back(r);
}

void LinkTest::SetUp() {
    tail_ = std::make_unique<FileTail>(logcat_path());
    log_set_level(LINK_LOG_LEVEL_DEFAULT);
    for (int i = 0; i < Recorder::kSlots; ++i) Recorder::at(i).reset();
}

// Drops the link pointers; a derived fixture stops its link first and then calls this.
void LinkTest::TearDown() {
    for (int i = 0; i < Recorder::kSlots; ++i) Recorder::at(i).reset();
}

int LinkTest::count_logged(const std::string &needle) const {
    std::string text = logcat();
    int count = 0;
    // Moves on by one character, so overlapping matches count: "aa" is found twice in "aaa".
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

int thread_count() { return process_thread_count(); }
