// The service socket against raw peers that speak the wire format by hand: each connection
// gets only its own answers, peers that trickle cannot keep a client waiting beyond the
// stated bound, and 50 clients that keep their connections are all answered.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "net_device.h"
#include "readercore.h"
#include "sandbox.h"
#include "scanner_service.h"
#include "service_log.h"

namespace net_connections {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr char kSocketName[] = "com.corvane.brevik.jnisocket";
constexpr uint32_t kLargestPayload = 6143984;
// A message may take 2 s plus 1 ms per 2048 bytes to arrive: 5 s for the largest. A client
// waiting behind two peers that trickle is served once the one that has held its slot
// longest has used its message's time up.
constexpr int kTrickleBoundMs = 5000;

int answer_size(ENGINE_RECORD *, int code, int, void *pointer) {
    if (code == SCANNER_IOCTRL_GET_SIZE) *static_cast<SCANNER_FRAME_SIZE *>(pointer) = {752, 480};
    return 0;
}

int connect_socket() {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path + 1, kSocketName, sizeof kSocketName - 1);
    socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + sizeof kSocketName - 1);
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), size) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

Bytes request(uint32_t seq, uint8_t command, uint32_t length = 0, size_t sent = 0) {
    Bytes m(16 + sent, 0);
    memcpy(m.data(), &seq, 4);
    m[4] = 0x01;
    m[5] = 0x02;
    m[7] = 0xAA;
    m[8] = 2;
    m[9] = command;
    memcpy(m.data() + 12, &length, 4);
    return m;
}

bool send_bytes(int fd, const Bytes &bytes) {
    return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

struct Answer {
    uint32_t sequence = 0;
    uint8_t direction = 0xFF, command = 0, status = 0xFF;
    Bytes payload;
};

bool read_exact(int fd, uint8_t *out, size_t count, Clock::time_point end) {
    size_t got = 0;
    while (got < count) {
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
        if (left <= 0) return false;
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, left) != 1) continue;
        ssize_t n = recv(fd, out + got, count - got, 0);
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

// The next whole message on fd; false when none comes in time or the connection ends.
bool read_answer(int fd, Answer *a, int limit_ms = 5000) {
    auto end = Clock::now() + std::chrono::milliseconds(limit_ms);
    uint8_t h[16];
    if (!read_exact(fd, h, sizeof h, end)) return false;
    memcpy(&a->sequence, h, 4);
    a->direction = h[7];
    a->command = h[9];
    a->status = h[10];
    uint32_t length;
    memcpy(&length, h + 12, 4);
    if (length > 1 << 20) return false;
    a->payload.assign(length, 0);
    return length == 0 || read_exact(fd, a->payload.data(), length, end);
}

std::string name_of(const Answer &a) {
    if (a.payload.size() < 16) return "";
    return std::string(reinterpret_cast<const char *>(a.payload.data()), strnlen(reinterpret_cast<const char *>(a.payload.data()), 16));
}

class NetConnectionsTest : public ServiceTest {
  protected:
    void SetUp() override {
        ServiceTest::SetUp();
        net_test_device(&engine_, &device_, answer_size, nullptr, nullptr);
        ASSERT_TRUE(svc_sandbox::link_libraries(root_, 0));
        ASSERT_EQ(zpt_net_init(&device_), 0);
        ASSERT_TRUE(eventually([&] {
            int fd = connect_socket();
            if (fd >= 0) close(fd);
            return fd >= 0;
        }));
    }
    void TearDown() override {
        for (int fd : fds_) close(fd);
        zpt_net_deinit();
        ServiceTest::TearDown();
    }
    int open_peer() {
        int fd = connect_socket();
        if (fd >= 0) fds_.push_back(fd);
        return fd;
    }
    ENGINE_RECORD engine_{};
    DEVICE_OBJECT device_{};
    std::vector<int> fds_;
};

// A peer that reads what others are answered and sends their next sequence number got the
// other's answer for its own: GetInfo and GetDisplay with the same number on two
// connections each get the answer to their own command, and nothing of the other's (the
// next message each reads answers its own next request).
TEST_F(NetConnectionsTest, EqualSequencesOfTwoConnectionsGetOnlyTheirOwnAnswers) {
    int info = open_peer(), display = open_peer();
    ASSERT_TRUE(info >= 0 && display >= 0);
    struct Peer {
        int fd;
        uint8_t command;
        const char *name;
    };
    const Peer peers[] = {{info, 0x01, "MOCKA"}, {display, 0x10, "DISPA"}};
    for (uint32_t seq = 1; seq <= 3; ++seq) {
        for (const Peer &p : peers) {
            SCOPED_TRACE(std::to_string(seq) + " " + p.name);
            ASSERT_TRUE(send_bytes(p.fd, request(seq, p.command)));
            Answer a;
            ASSERT_TRUE(read_answer(p.fd, &a));
            EXPECT_EQ(a.direction, 0);
            EXPECT_EQ(a.sequence, seq);
            EXPECT_EQ(a.command, p.command);
            EXPECT_EQ(name_of(a), p.name);
        }
    }
}

// Two peers announce the largest message and send a byte every half second, below any
// pause a stall check would see: a third client that asks is answered within the stated
// bound (the longest held slot's message time), where it used to wait for good.
TEST_F(NetConnectionsTest, TwoTricklingPeersCannotKeepAThirdClientUnanswered) {
    // Both hold a slot: each has been answered once.
    int first = open_peer(), second = open_peer();
    ASSERT_TRUE(first >= 0 && second >= 0);
    for (int fd : {first, second}) {
        Answer a;
        ASSERT_TRUE(send_bytes(fd, request(1, 0x01)) && read_answer(fd, &a));
    }
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        send_bytes(first, request(90, 0x01, kLargestPayload));
        send_bytes(second, request(91, 0x01, kLargestPayload));
        while (!stop.load()) {
            send_bytes(first, {1});
            send_bytes(second, {2});
            for (int i = 0; i < 50 && !stop.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    int third = open_peer();
    ASSERT_GE(third, 0);
    auto t0 = Clock::now();
    ASSERT_TRUE(send_bytes(third, request(92, 0x01)));
    Answer a;
    bool got = read_answer(third, &a, kTrickleBoundMs + 10000);
    double waited = std::chrono::duration<double>(Clock::now() - t0).count();
    stop = true;
    trickle.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(a.sequence, 92u);
    EXPECT_EQ(name_of(a), "MOCKA");
    EXPECT_LE(waited, kTrickleBoundMs / 1000.0 + 2.0);
    std::cout << "third client answered after " << waited << " s (bound " << kTrickleBoundMs / 1000.0 << " s)\n";
}

// 50 clients connect at once, each sends one GetInfo and keeps its connection: every one
// is answered, the last within 2 s of the start (measured: see the line printed).
TEST_F(NetConnectionsTest, SlowFiftyClientsKeepingTheirConnectionsAreAllAnswered) {
    constexpr int kClients = 50;
    constexpr double kBoundSeconds = 2.0;
    std::vector<double> took(kClients, -1.0);
    std::vector<int> fds(kClients, -1);
    std::atomic<int> done{0};
    auto t0 = Clock::now();
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&, i] {
            fds[static_cast<size_t>(i)] = connect_socket();
            int fd = fds[static_cast<size_t>(i)];
            Answer a;
            if (fd >= 0 && send_bytes(fd, request(1, 0x01)) && read_answer(fd, &a, 30000) && a.sequence == 1 &&
                name_of(a) == "MOCKA")
                took[static_cast<size_t>(i)] = std::chrono::duration<double>(Clock::now() - t0).count();
            ++done;
            // The connection is kept until every client has its answer.
            while (done.load() < kClients) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
    }
    for (std::thread &t : clients) t.join();
    for (int fd : fds)
        if (fd >= 0) close(fd);
    std::vector<double> sorted = took;
    std::sort(sorted.begin(), sorted.end());
    int answered = static_cast<int>(std::count_if(took.begin(), took.end(), [](double t) { return t >= 0; }));
    EXPECT_EQ(answered, kClients);
    // The bound is the release build's: a sanitizer slows every step several times over.
#if !defined(__SANITIZE_THREAD__) && !defined(STACK_SANITIZE_ADDRESS)
    EXPECT_LE(sorted.back(), kBoundSeconds);
#else
    (void)kBoundSeconds;
#endif
    std::cout << "service socket, " << kClients << " clients keeping their connections: " << answered
              << " answered, median " << sorted[kClients / 2] * 1000 << " ms, last " << sorted.back() * 1000 << " ms\n";
}

}  // namespace net_connections
