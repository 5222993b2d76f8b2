// Each connection of a server rebuilds its own messages: raw peers that stop half way,
// close half way, announce a refused length or interleave with another client, and a third
// client that waits for a slot.
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <sys/socket.h>

#include "link_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

Bytes request(uint32_t seq, size_t payload_size) {
    return wire_message(seq, LINK_DIR_REQUEST, 2, 1, 0, seeded_bytes(seq, payload_size));
}

// A header announcing length payload bytes, without them.
Bytes header_only(uint32_t seq, uint32_t length) {
    Bytes h = wire_message(seq, LINK_DIR_REQUEST, 2, 1, 0, {});
    memcpy(h.data() + 12, &length, sizeof length);
    return h;
}

Bytes join_bytes(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes prefix(const Bytes &b, size_t n) { return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)); }

// Reads replies until the one to seq; false when it does not come in time (or the
// connection ends).
bool answered(RawPeer &peer, uint32_t seq, int limit_ms = kHangGuardMs) {
    auto end = Clock::now() + std::chrono::milliseconds(limit_ms);
    while (Clock::now() < end) {
        WireMessage m;
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
        if (!peer.read_message(&m, left > 0 ? left : 1)) return false;
        if (m.header.direction == LINK_DIR_REPLY && m.header.sequence == seq) return true;
    }
    return false;
}

// True when the server closes the peer's connection within ms (what it sends meanwhile
// is read and dropped).
bool closed_within(RawPeer &peer, int ms) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    uint8_t buf[4096];
    while (Clock::now() < end) {
        pollfd p = {peer.fd(), POLLIN, 0};
        if (poll(&p, 1, 10) != 1) continue;
        ssize_t n = recv(peer.fd(), buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
    }
    return false;
}

class LinkConnectionTest : public LinkTest {
  protected:
    void SetUp() override {
        LinkTest::SetUp();
        name_ = unique_link_name("conn");
        server_ = start_comm(1, name_.c_str());
        ASSERT_NE(server_, nullptr);
        rec().reset(server_);
        rec().set_answer(true, 0, {}, 1);
        ASSERT_EQ(set_recivedata_func(server_, 2, rec().request_handler(), rec().reply_handler()), 1);
    }
    void TearDown() override {
        stop_comm(server_);
        LinkTest::TearDown();
    }
    static Recorder &rec() { return Recorder::at(0); }
    // The request the server's handler saw with this sequence, as bytes; empty when none.
    Bytes seen(uint32_t seq) {
        for (const WireMessage &m : rec().snapshot().requests)
            if (m.header.sequence == seq) return m.bytes();
        return {};
    }
    // A fresh client sends one request and must get its answer, and the handler the exact
    // bytes.
    void expect_served(uint32_t seq, size_t payload_size) {
        RawPeer peer;
        ASSERT_TRUE(peer.connect_to(name_));
        Bytes r = request(seq, payload_size);
        ASSERT_TRUE(peer.write_bytes(r));
        EXPECT_TRUE(answered(peer, seq)) << "request " << seq;
        EXPECT_EQ(seen(seq), r) << "request " << seq;
    }
    std::string name_;
    LINK_CONTEXT *server_ = nullptr;
};

// A peer that goes away in the middle of a message takes it along: every later client is
// answered and its bytes are its own.
TEST_F(LinkConnectionTest, APeerClosingMidMessageLeavesLaterClientsServed) {
    struct Case {
        const char *name;
        Bytes sent;
    };
    const Case cases[] = {
        {"header of 1000 and 10 bytes", join_bytes({header_only(900, 1000), seeded_bytes(1, 10)})},
        {"8 header bytes", prefix(request(901, 40), 8)},
        {"header of the largest length and 100 bytes", join_bytes({header_only(902, LINK_PAYLOAD_MAX), seeded_bytes(2, 100)})},
    };
    uint32_t seq = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            RawPeer bad;
            ASSERT_TRUE(bad.connect_to(name_));
            ASSERT_TRUE(bad.write_bytes(c.sent));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        for (int i = 0; i < 10; ++i) expect_served(seq++, 10 + 37 * static_cast<size_t>(i));
    }
    EXPECT_EQ(rec().request_count(), 30u);
}

// A refused length ends its connection (nothing after it can be framed); the others and a
// new connection go on.
TEST_F(LinkConnectionTest, ARefusedHeaderClosesItsConnection) {
    RawPeer good;
    ASSERT_TRUE(good.connect_to(name_));
    RawPeer bad;
    ASSERT_TRUE(bad.connect_to(name_));
    ASSERT_TRUE(bad.write_bytes(join_bytes({header_only(50, LINK_PAYLOAD_MAX + 1), request(51, 4)})));
    EXPECT_TRUE(closed_within(bad, kHangGuardMs)) << "the refused connection closed";
    EXPECT_TRUE(wait_logged("refused header, closed"));
    EXPECT_TRUE(wait_logged("distribute_proc Error length [6143985]"));
    Bytes r = request(52, 300);
    ASSERT_TRUE(good.write_bytes(r));
    EXPECT_TRUE(answered(good, 52));
    EXPECT_EQ(seen(52), r);
    EXPECT_TRUE(seen(51).empty());
    expect_served(53, 20);
}

// A message begun and left: the other client is answered meanwhile, and once the message
// has not arrived whole in its time (5 s for the largest) it goes with its connection.
TEST_F(LinkConnectionTest, AStalledMessageIsDroppedWithItsConnection) {
    RawPeer stalled;
    ASSERT_TRUE(stalled.connect_to(name_));
    ASSERT_TRUE(stalled.write_bytes(join_bytes({header_only(70, LINK_PAYLOAD_MAX), seeded_bytes(3, 100)})));
    auto t0 = Clock::now();
    const int64_t limit = link_message_time_ms(LINK_SEND_BUFFER_SIZE);
    EXPECT_EQ(limit, 5000);
    expect_served(71, 64);
    EXPECT_FALSE(closed_within(stalled, 1000));
    EXPECT_TRUE(closed_within(stalled, static_cast<int>(limit) + kHangGuardMs));
    double waited = std::chrono::duration<double>(Clock::now() - t0).count();
    EXPECT_GE(waited, limit / 1000.0 - 0.1);
    EXPECT_TRUE(wait_logged("stalled message dropped, closed"));
    expect_served(72, 5);
    EXPECT_TRUE(seen(70).empty());
}

// A peer that keeps sending, a byte at a time, never finishes in time: its message is
// dropped at its time however short the gaps between its bytes, for a short message and
// for the largest.
TEST_F(LinkConnectionTest, ATricklingPeerLosesItsMessageAtItsTime) {
    struct Case {
        uint32_t length;
        int gap_ms;
    };
    const Case cases[] = {{1000, 100}, {LINK_PAYLOAD_MAX, 400}};
    uint32_t seq = 80;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        RawPeer trickler;
        ASSERT_TRUE(trickler.connect_to(name_));
        auto t0 = Clock::now();
        ASSERT_TRUE(trickler.write_bytes(header_only(seq++, c.length)));
        const int64_t limit = link_message_time_ms(c.length + LINK_HEADER_SIZE);
        bool closed = false;
        while (!closed && std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count() <
                              limit + 10000) {
            trickler.write_bytes({0x5A});
            closed = closed_within(trickler, c.gap_ms);
        }
        double waited = std::chrono::duration<double>(Clock::now() - t0).count();
        EXPECT_TRUE(closed);
        EXPECT_GE(waited, limit / 1000.0 - 0.1);
        std::cout << "message of " << c.length << " bytes trickled, dropped after " << waited << " s (its time "
                  << limit / 1000.0 << " s)\n";
    }
    expect_served(seq, 10);
}

// Two peers that trickle the largest message, a byte every half second, hold both slots:
// a third client that asks is answered once the longest held of them has used up its
// message's time (5 s), not later.
TEST_F(LinkConnectionTest, TwoTricklingPeersCannotKeepAThirdClientUnanswered) {
    RawPeer first, second;
    ASSERT_TRUE(first.connect_to(name_));
    ASSERT_TRUE(wait_logged("Socket=================OK [0]"));
    ASSERT_TRUE(second.connect_to(name_));
    ASSERT_TRUE(wait_logged("Socket=================OK [1]"));
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        first.write_bytes(header_only(90, LINK_PAYLOAD_MAX));
        second.write_bytes(header_only(91, LINK_PAYLOAD_MAX));
        while (!stop.load()) {
            first.write_bytes({1});
            second.write_bytes({2});
            for (int i = 0; i < 50 && !stop.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    RawPeer third;
    ASSERT_TRUE(third.connect_to(name_));
    ASSERT_TRUE(wait_logged("slots full"));
    auto t0 = Clock::now();
    Bytes r = request(92, 30);
    ASSERT_TRUE(third.write_bytes(r));
    const int64_t bound = link_message_time_ms(LINK_SEND_BUFFER_SIZE);
    EXPECT_TRUE(answered(third, 92, static_cast<int>(bound) + 10000));
    double waited = std::chrono::duration<double>(Clock::now() - t0).count();
    stop = true;
    trickle.join();
    EXPECT_EQ(seen(92), r);
    EXPECT_LE(waited, bound / 1000.0 + 2.0);
    std::cout << "third client answered after " << waited << " s (bound " << bound / 1000.0 << " s)\n";
}

// Half a request from A, a whole one from B, the rest from A: two requests, each of its own
// bytes, each answered.
TEST_F(LinkConnectionTest, InterleavedHalvesStayWithTheirConnections) {
    RawPeer a, b;
    ASSERT_TRUE(a.connect_to(name_));
    ASSERT_TRUE(b.connect_to(name_));
    ASSERT_TRUE(wait_logged("Socket=================OK [1]"));
    for (size_t cut : {size_t{5}, size_t{16}, size_t{100}}) {
        SCOPED_TRACE(cut);
        uint32_t sa = 300 + static_cast<uint32_t>(cut), sb = 400 + static_cast<uint32_t>(cut);
        Bytes ra = request(sa, 500), rb = request(sb, 200);
        ASSERT_TRUE(a.write_bytes(prefix(ra, cut)));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(b.write_bytes(rb));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(a.write_bytes(Bytes(ra.begin() + static_cast<std::ptrdiff_t>(cut), ra.end())));
        EXPECT_TRUE(answered(a, sa));
        EXPECT_TRUE(answered(b, sb));
        EXPECT_EQ(seen(sa), ra);
        EXPECT_EQ(seen(sb), rb);
    }
    EXPECT_EQ(rec().request_count(), 6u);
}

// With nobody waiting every connection keeps its slot, however busy or silent. A client
// that waits without asking does not displace anyone yet; one that asks takes the slot of
// the connection that has held its slot longest, though that one keeps sending: its
// message begun is finished and answered, then it goes. The next client that asks takes
// the other slot.
TEST_F(LinkConnectionTest, AnAskingClientTakesTheSlotHeldLongestEvenFromABusyPeer) {
    RawPeer busy, idle;
    ASSERT_TRUE(busy.connect_to(name_));
    ASSERT_TRUE(wait_logged("Socket=================OK [0]"));
    ASSERT_TRUE(idle.connect_to(name_));
    ASSERT_TRUE(wait_logged("Socket=================OK [1]"));
    ASSERT_TRUE(idle.write_bytes(request(1, 8)));
    ASSERT_TRUE(answered(idle, 1));
    std::atomic<bool> stop{false};
    std::atomic<int> busy_answered{0};
    std::thread busy_loop([&] {
        for (uint32_t seq = 1000; !stop.load(); ++seq) {
            if (!busy.write_bytes(request(seq, 40)) || !answered(busy, seq, kHangGuardMs)) break;
            ++busy_answered;
        }
    });
    ASSERT_TRUE(wait_until([&] { return busy_answered.load() >= 20; }));
    EXPECT_FALSE(logged("given up for a waiting client"));

    RawPeer listener;
    ASSERT_TRUE(listener.connect_to(name_));
    ASSERT_TRUE(wait_logged("slots full"));
    RawPeer asker;
    ASSERT_TRUE(asker.connect_to(name_));
    ASSERT_TRUE(wait_until([&] { return count_logged("slots full") == 2; }));
    Bytes ra = request(2, 30);
    ASSERT_TRUE(asker.write_bytes(ra));
    EXPECT_TRUE(answered(asker, 2));
    EXPECT_EQ(seen(2), ra);
    EXPECT_TRUE(closed_within(busy, kHangGuardMs));
    stop = true;
    busy_loop.join();
    EXPECT_TRUE(logged("slot given up for a waiting client [0]"));
    EXPECT_FALSE(logged("given up for a waiting client [1]"));

    // The listener asks at last: it takes the idle connection's slot.
    Bytes rl = request(3, 12);
    ASSERT_TRUE(listener.write_bytes(rl));
    EXPECT_TRUE(answered(listener, 3));
    EXPECT_TRUE(closed_within(idle, kHangGuardMs));
    EXPECT_TRUE(logged("slot given up for a waiting client [1]"));
}

// 50 client links connect at once, each sends one command and keeps its link: every one
// is answered, the last within 2 s of the start (measured: see the line printed). Served
// links that lose their slot to the next reconnect and wait without asking.
TEST_F(LinkConnectionTest, SlowFiftyClientLinksKeepingTheirConnectionsAreAllAnswered) {
    constexpr int kClients = 50;
    constexpr double kBoundSeconds = 2.0;
    rec().set_answer(true, 0, {4, 5, 6}, 1);
    std::vector<double> took(kClients, -1.0);
    std::vector<LINK_CONTEXT *> links(kClients, nullptr);
    std::atomic<int> done{0};
    auto t0 = Clock::now();
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&, i] {
            LINK_CONTEXT *link = start_comm(0, name_.c_str());
            links[static_cast<size_t>(i)] = link;
            uint8_t status = 0xEE;
            uint8_t *reply = nullptr;
            uint32_t length = 0;
            if (link != nullptr && send_command(link, 0x201, &i, sizeof i, 30, &status, &reply, &length) == 1 &&
                status == 0 && length == 3)
                took[static_cast<size_t>(i)] = std::chrono::duration<double>(Clock::now() - t0).count();
            free(reply);
            ++done;
        });
    }
    for (std::thread &t : clients) t.join();
    // Every link was kept until all had their answers.
    for (LINK_CONTEXT *link : links) stop_comm(link);
    std::vector<double> sorted = took;
    std::sort(sorted.begin(), sorted.end());
    int answered = static_cast<int>(std::count_if(took.begin(), took.end(), [](double t) { return t >= 0; }));
    EXPECT_EQ(answered, kClients);
    EXPECT_EQ(rec().request_count(), static_cast<size_t>(kClients));
    // The bound is the release build's: a sanitizer slows every step several times over.
#if !defined(__SANITIZE_THREAD__) && !defined(STACK_SANITIZE_ADDRESS)
    EXPECT_LE(sorted.back(), kBoundSeconds);
#else
    (void)kBoundSeconds;
#endif
    std::cout << "link server, " << kClients << " client links keeping their connections: " << answered
              << " answered, median " << sorted[kClients / 2] * 1000 << " ms, last " << sorted.back() * 1000
              << " ms\n";
}

// A client link whose server goes away half way through a message: the next connection's
// message is delivered whole and alone.
TEST_F(LinkConnectionTest, AClientDropsAPartialMessageWhenItReconnects) {
    std::string name = unique_link_name("cdrop");
    RawPeer server;
    ASSERT_TRUE(server.listen_on(name));
    LINK_CONTEXT *client = start_comm(0, name.c_str());
    ASSERT_NE(client, nullptr);
    Recorder &crec = Recorder::at(1);
    crec.reset(client);
    ASSERT_EQ(set_recivedata_func(client, 2, crec.request_handler(), crec.reply_handler()), 1);
    ASSERT_TRUE(server.accept_one());
    ASSERT_TRUE(server.write_bytes(prefix(request(7, 100), 40)));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    server.close_connection();
    ASSERT_TRUE(server.accept_one());
    Bytes whole = request(8, 100);
    ASSERT_TRUE(server.write_bytes(whole));
    ASSERT_TRUE(wait_until([&] { return crec.request_count() >= 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Recorded got = crec.snapshot();
    ASSERT_EQ(got.requests.size(), 1u);
    EXPECT_EQ(got.requests[0].bytes(), whole);
    stop_comm(client);
}

}  // namespace
