// Sequence numbers, answers to unhandled requests, reply matching, synchronous commands
// and queued sends with resends, against raw peers that speak the wire format by hand.
#include "link_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// Whole milliseconds, rounded down: 1000.9 ms counts as 1000. The steady clock keeps changes of
// the system time out of the measurement.
int64_t ms_since(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Each test uses one of the two open helpers or starts its links itself and stores them in server_
// and client_. Links stored there are stopped by TearDown, also when an assertion ends the test
// early.
class LinkProtocolTest : public LinkTest {
  protected:
    // A server link with the type-2 handlers of recorder 0, and a raw client on it.
    void open_server_with_raw_client() {
        name_ = unique_link_name("proto");
        server_ = start_comm(1, name_.c_str());
        ASSERT_NE(server_, nullptr);
        // The recorder and its handlers are in place before the raw client connects, so its first
        // message already finds them.
        Recorder::at(0).reset(server_);
        ASSERT_EQ(set_recivedata_func(server_, 2, Recorder::at(0).request_handler(), Recorder::at(0).reply_handler()),
                  1);
        ASSERT_TRUE(raw_.connect_to(name_));
        // Waits until the server has logged the connection, so that a test starts writing on a
        // link that is up.
        ASSERT_TRUE(wait_logged("Socket=================OK [0]"));
    }
    // A client link with the type-2 handlers of recorder 1, connected to a raw server.
    void open_client_with_raw_server() {
        name_ = unique_link_name("proto");
        // The raw server must listen before the client link starts, so that the link finds
        // something to connect to.
        ASSERT_TRUE(raw_.listen_on(name_));
        client_ = start_comm(0, name_.c_str());
        ASSERT_NE(client_, nullptr);
        Recorder::at(1).reset(client_);
        ASSERT_EQ(set_recivedata_func(client_, 2, Recorder::at(1).request_handler(), Recorder::at(1).reply_handler()),
                  1);
        ASSERT_TRUE(raw_.accept_one());
    }
    void TearDown() override {
        // A test that started only one link leaves the other pointer null, and stop_comm takes
        // null. The links stop before the raw socket closes, so they don't see their peer vanish
        // first.
        stop_comm(client_);
        stop_comm(server_);
        raw_.close_fd();
        LinkTest::TearDown();
    }
    std::string name_;
    LINK_CONTEXT *server_ = nullptr;
    LINK_CONTEXT *client_ = nullptr;
    RawPeer raw_;
};

// Zero is left out of the cycle because the senders return it for a refused request. After 65535
// the next number is therefore 1.
TEST_F(LinkProtocolTest, SequenceNumbersRunOneTo65535AndWrap) {
    // Nothing listens here: the requests go nowhere, but each still gets its number.
    std::string name = unique_link_name("seq");
    client_ = start_comm(0, name.c_str());
    ASSERT_NE(client_, nullptr);
    EXPECT_EQ(net_direct_send(client_, 0x201, nullptr, 0), 1u);
    // Runs from 2 to 65534; the last number and the wrap are checked one by one below.
    for (uint32_t expect = 2; expect < 65535; ++expect) ASSERT_EQ(net_direct_send(client_, 0x201, nullptr, 0), expect);
    EXPECT_EQ(net_direct_send(client_, 0x201, nullptr, 0), 65535u);
    EXPECT_EQ(net_direct_send(client_, 0x201, nullptr, 0), 1u);
    // Queued sends draw from the same counter as direct ones, so this request follows the 1 handed
    // out just before.
    EXPECT_EQ(net_send(client_, 0x201, nullptr, 0, 1, 1), 2u);
}

TEST_F(LinkProtocolTest, SendersRefuseBadPayloads) {
    std::string name = unique_link_name("refuse");
    client_ = start_comm(0, name.c_str());
    ASSERT_NE(client_, nullptr);
    uint8_t byte = 0;
    struct Case {
        const void *payload;
        int32_t length;
    };
    // A negative length, a missing payload with a length above 0, and one byte more than the
    // limit. The last case points at a single byte, so the length has to be refused before any
    // payload is read.
    const Case cases[] = {{&byte, -1}, {nullptr, 1}, {&byte, static_cast<int32_t>(LINK_PAYLOAD_MAX + 1)}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(net_direct_send(client_, 0x201, c.payload, c.length), 0u);
        EXPECT_EQ(net_send(client_, 0x201, c.payload, c.length, 1, 1), 0u);
        EXPECT_EQ(send_command(client_, 0x201, c.payload, c.length, 1, nullptr, nullptr, nullptr), 0);
    }
    EXPECT_TRUE(logged("comm_fill_payload Error length [-1]"));
    EXPECT_TRUE(logged("comm_fill_payload Error length [6143985]"));
    // The counter did not move for refused requests.
    EXPECT_EQ(net_direct_send(client_, 0x201, nullptr, 0), 1u);
    // Without a link each function reports failure with the same 0 that it gives for bad
    // arguments.
    EXPECT_EQ(net_direct_send(nullptr, 0x201, nullptr, 0), 0u);
    EXPECT_EQ(net_send(nullptr, 0x201, nullptr, 0, 1, 1), 0u);
    EXPECT_EQ(set_recivedata_func(nullptr, 2, nullptr, nullptr), 0);
    EXPECT_TRUE(logged("set_recivedata_func Error1"));
    // The handler slots are numbered 0 to 3, so 4 is the first type that is refused.
    EXPECT_EQ(set_recivedata_func(client_, 4, nullptr, nullptr), 0);
}

// The type forms the high byte and the command the low byte: type 2 with command 4 gives 0x204.
// The largest command, 0xFF, must not spill into the type.
TEST_F(LinkProtocolTest, CommandWordOfAHeader) {
    LINK_HEADER h{};
    h.type = 2;
    h.command = 4;
    EXPECT_EQ(get_cmd_by_nethead(&h), 0x204);
    h.type = 3;
    h.command = 0xFF;
    EXPECT_EQ(get_cmd_by_nethead(&h), 0x3FF);
}

TEST_F(LinkProtocolTest, UnhandledRequestIsAnsweredWithStatusOne) {
    open_server_with_raw_client();
    // The fixture sets handlers for type 2 only, so type 1 has none and the link has to answer by
    // itself. That answer repeats sequence, type and command but not the three payload bytes.
    ASSERT_TRUE(raw_.write_bytes(wire_message(0x1234, LINK_DIR_REQUEST, 1, 5, 0, {1, 2, 3})));
    WireMessage answer;
    ASSERT_TRUE(raw_.read_message(&answer));
    EXPECT_EQ(answer.header.sequence, 0x1234u);
    EXPECT_EQ(answer.header.direction, LINK_DIR_REPLY);
    EXPECT_EQ(answer.header.type, 1);
    EXPECT_EQ(answer.header.command, 5);
    EXPECT_EQ(answer.header.status, 1);
    EXPECT_EQ(answer.header.mark, LINK_MARK);
    EXPECT_EQ(answer.header.length, 0u);
    // A type beyond the four slots is answered the same way.
    ASSERT_TRUE(raw_.write_bytes(wire_message(7, LINK_DIR_REQUEST, 9, 1, 0, {})));
    ASSERT_TRUE(raw_.read_message(&answer));
    EXPECT_EQ(answer.header.type, 9);
    EXPECT_EQ(answer.header.status, 1);
    // Neither request may have reached the type-2 handler on its way to the status-1 answer.
    EXPECT_EQ(Recorder::at(0).request_count(), 0u);
}

TEST_F(LinkProtocolTest, HandlerThatAnswersAndGivesZeroProducesBothAnswers) {
    open_server_with_raw_client();
    // The last argument is what the handler returns. The 0 says that the request was not handled,
    // so the link adds its own status-1 answer although the handler has already sent one.
    Recorder::at(0).set_answer(true, 0x33, {9, 8, 7}, 0);
    ASSERT_TRUE(raw_.write_bytes(wire_message(42, LINK_DIR_REQUEST, 2, 6, 0, {})));
    WireMessage own, unhandled;
    // The handler answers while it runs and the link only after it has returned, which fixes the
    // order of the two reads.
    ASSERT_TRUE(raw_.read_message(&own));
    ASSERT_TRUE(raw_.read_message(&unhandled));
    EXPECT_EQ(own.header.status, 0x33);
    EXPECT_EQ(own.payload, (Bytes{9, 8, 7}));
    EXPECT_EQ(unhandled.header.status, 1);
    EXPECT_EQ(unhandled.header.length, 0u);
    EXPECT_EQ(own.header.sequence, 42u);
    EXPECT_EQ(unhandled.header.sequence, 42u);
}

TEST_F(LinkProtocolTest, UnmatchedReplyReachesReplyHandlerWithoutNode) {
    open_server_with_raw_client();
    // The server has sent no request, so there is nothing that sequence 999 could belong to.
    ASSERT_TRUE(raw_.write_bytes(wire_message(999, LINK_DIR_REPLY, 2, 3, 5, {4, 4})));
    ASSERT_TRUE(wait_until([] { return Recorder::at(0).reply_count() == 1; }));
    Recorded seen = Recorder::at(0).snapshot();
    ASSERT_TRUE(seen.replies[0].has_reply);
    EXPECT_FALSE(seen.replies[0].has_node);
    EXPECT_EQ(seen.replies[0].reply.header.sequence, 999u);
    EXPECT_EQ(seen.replies[0].reply.payload, (Bytes{4, 4}));
}

TEST_F(LinkProtocolTest, UnknownDirectionIsDroppedSilently) {
    open_server_with_raw_client();
    // Type 1 has no handler: taken for a request, it would be answered.
    ASSERT_TRUE(raw_.write_bytes(wire_message(5, 0x55, 1, 1, 0, {1})));
    ASSERT_TRUE(raw_.write_bytes(wire_message(6, 0x55, 2, 1, 0, {1})));
    ASSERT_TRUE(raw_.write_bytes(wire_message(7, LINK_DIR_REQUEST, 2, 1, 0, {2})));
    // The valid request comes last on the same connection. Once it is recorded, the two messages
    // before it have been dealt with, and any trace of them would show in the checks below.
    ASSERT_TRUE(wait_until([] { return Recorder::at(0).request_count() == 1; }));
    EXPECT_FALSE(raw_.readable_within(100));
    Recorded seen = Recorder::at(0).snapshot();
    EXPECT_EQ(seen.requests[0].header.sequence, 7u);
    EXPECT_TRUE(seen.replies.empty());
}

// The server's handler answers each request with its own payload.
LINK_CONTEXT *g_echo_server = nullptr;
// A handler receives only the request and no user pointer, so the link it answers on has to come
// from the global, which must be set before requests arrive.
int echo_request(LINK_CHUNK *request) {
    // The length of the request includes the header, so an 18-byte request echoes 2 bytes. The
    // header size is cast first to keep the subtraction signed.
    send_echo_packet(g_echo_server, request, 0, request->data + LINK_HEADER_SIZE,
                     request->length - static_cast<int32_t>(LINK_HEADER_SIZE));
    // Returning 1 marks the request as handled. With 0 the link would send a second answer with
    // status 1, and the next read would pick that up.
    return 1;
}

// Every client counts from 1: two connections that send the same sequence number with
// different commands each get their own answer, and only that. The next message each reads
// is the answer to its next request, so no answer of the other came in between.
TEST_F(LinkProtocolTest, EqualSequencesOfTwoConnectionsGetOnlyTheirOwnAnswers) {
    name_ = unique_link_name("own");
    server_ = start_comm(1, name_.c_str());
    ASSERT_NE(server_, nullptr);
    g_echo_server = server_;
    ASSERT_EQ(set_recivedata_func(server_, 2, echo_request, nullptr), 1);
    RawPeer a, b;
    ASSERT_TRUE(a.connect_to(name_));
    ASSERT_TRUE(b.connect_to(name_));
    // The second connection is numbered 1, so both peers are connected from here on.
    ASSERT_TRUE(wait_logged("Socket=================OK [1]"));
    struct Peer {
        RawPeer *raw;
        uint8_t command;
        Bytes payload;
    };
    // The peers differ in command, payload content and payload length, so an answer that went to
    // the wrong one can't pass for its own.
    Peer peers[] = {{&a, 0x01, {'A', 1}}, {&b, 0x10, {'B', 2, 2}}};
    // Both peers use the same number in each round, so the sequence alone can't tell the server
    // where an answer belongs.
    for (uint32_t seq = 1; seq <= 3; ++seq) {
        for (Peer &p : peers) {
            SCOPED_TRACE(std::to_string(seq) + " " + std::to_string(p.command));
            ASSERT_TRUE(p.raw->write_bytes(wire_message(seq, LINK_DIR_REQUEST, 2, p.command, 0, p.payload)));
            WireMessage m;
            ASSERT_TRUE(p.raw->read_message(&m));
            EXPECT_EQ(m.header.direction, LINK_DIR_REPLY);
            EXPECT_EQ(m.header.sequence, seq);
            EXPECT_EQ(m.header.command, p.command);
            EXPECT_EQ(m.payload, p.payload);
        }
    }
}

class LinkCommandTest : public LinkProtocolTest {};

TEST_F(LinkCommandTest, HundredRoundTrips) {
    name_ = unique_link_name("rt");
    server_ = start_comm(1, name_.c_str());
    client_ = start_comm(0, name_.c_str());
    ASSERT_TRUE(server_ && client_);
    Recorder::at(0).reset(server_);
    set_recivedata_func(server_, 2, Recorder::at(0).request_handler(), nullptr);
    for (int i = 0; i < 100; ++i) {
        // Answers grow from 0 bytes in the first round to 99 * 37 = 3663 in the last, so the empty
        // reply is covered too.
        Bytes answer = seeded_bytes(static_cast<uint32_t>(i), static_cast<size_t>(i * 37));
        uint8_t status_given = static_cast<uint8_t>(i == 50 ? 0xFF : i);  // 0xFF is a status like any other
        Recorder::at(0).set_answer(true, status_given, answer, 1);
        // Neither 0xEE nor the 12345 below is a value that a round expects, so an output that
        // send_command failed to write shows up as a mismatch.
        uint8_t status = 0xEE;
        uint8_t *reply = nullptr;
        uint32_t length = 12345;
        Bytes request = seeded_bytes(1000u + static_cast<uint32_t>(i), 16);
        ASSERT_EQ(send_command(client_, 0x209, request.data(), 16, 2, &status, &reply, &length), 1) << i;
        EXPECT_EQ(status, status_given) << i;
        ASSERT_EQ(length, answer.size()) << i;
        // An empty answer need not come with a buffer, so the pointer is read only when there are
        // bytes.
        if (length > 0) {
            EXPECT_EQ(Bytes(reply, reply + length), answer) << i;
        }
        // The reply buffer belongs to the caller, who has to free it in each round; free accepts
        // null as well.
        free(reply);
    }
    EXPECT_EQ(Recorder::at(0).request_count(), 100u);
}

TEST_F(LinkCommandTest, SilentPeerTimesOutAndTheLateReplyGoesToTheReplyHandler) {
    open_client_with_raw_server();
    uint8_t status = 0;
    // Any non-null address would do here: it shows whether a failed command leaves the output
    // pointer alone.
    uint8_t *reply = reinterpret_cast<uint8_t *>(&status);
    auto start = Clock::now();
    EXPECT_EQ(send_command(client_, 0x204, "abc", 3, 0, &status, &reply, nullptr), 0);
    // A time-out of 0 does not mean an immediate return: the command still waits for at least a
    // second.
    EXPECT_GE(ms_since(start), 1000);
    EXPECT_EQ(reply, reinterpret_cast<uint8_t *>(&status));  // untouched
    WireMessage req;
    ASSERT_TRUE(raw_.read_message(&req));
    EXPECT_EQ(req.payload, (Bytes{'a', 'b', 'c'}));
    // By now the command has given up and its waiter is gone. The reply has the right sequence,
    // type and command but no longer finds a request, so it ends up in the reply handler without a
    // node.
    ASSERT_TRUE(raw_.write_bytes(wire_message(req.header.sequence, LINK_DIR_REPLY, 2, 4, 0, {1})));
    ASSERT_TRUE(wait_until([] { return Recorder::at(1).reply_count() == 1; }));
    Recorded seen = Recorder::at(1).snapshot();
    EXPECT_TRUE(seen.replies[0].has_reply);
    EXPECT_FALSE(seen.replies[0].has_node);
}

// The waiter is registered before the request leaves: a reply written the moment the
// request is read is never lost to the reply handler.
TEST_F(LinkCommandTest, ImmediateRepliesAlwaysReachTheWaiter) {
    open_client_with_raw_server();
    std::atomic<bool> stop{false};
    std::thread answerer([&] {
        WireMessage req;
        while (!stop.load()) {
            // The 100 ms limit lets the thread look at the stop flag regularly; a longer wait
            // would hold up the join at the end.
            if (!raw_.read_message(&req, 100)) continue;
            raw_.write_bytes(wire_message(req.header.sequence, LINK_DIR_REPLY, req.header.type, req.header.command,
                                          0x11, {}));
        }
    });
    for (int i = 0; i < 50; ++i) {
        uint8_t status = 0;
        ASSERT_EQ(send_command(client_, 0x201, nullptr, 0, 1, &status, nullptr, nullptr), 1) << i;
        EXPECT_EQ(status, 0x11);
    }
    stop = true;
    answerer.join();
    // A reply that came before its waiter was registered would have been counted here.
    EXPECT_EQ(Recorder::at(1).reply_count(), 0u);
}

TEST_F(LinkCommandTest, QueuedRequestIsResentThenGivenUp) {
    open_client_with_raw_server();
    // Asks for 3 sends in total, the first one included, with 1000 ms between them.
    uint32_t seq = net_send(client_, 0x205, "x", 1, 3, 1000);
    ASSERT_NE(seq, 0u);
    std::vector<int64_t> at;
    auto start = Clock::now();
    for (int copy = 0; copy < 3; ++copy) {
        WireMessage m;
        ASSERT_TRUE(raw_.read_message(&m)) << "copy " << copy;
        at.push_back(ms_since(start));
        EXPECT_EQ(m.header.sequence, seq);
        EXPECT_EQ(m.payload, (Bytes{'x'}));
    }
    // The link resends once the time-out has passed, so the gap between the first two copies has
    // to be above 1000 ms.
    EXPECT_GT(at[1] - at[0], 1000);
    ASSERT_TRUE(wait_until([] { return Recorder::at(1).reply_count() == 1; }));
    Recorded seen = Recorder::at(1).snapshot();
    // The reply handler tells three outcomes apart. A node without a reply is a request given up,
    // a reply without a node is an unmatched one, and both together are a request with its answer.
    EXPECT_FALSE(seen.replies[0].has_reply);
    ASSERT_TRUE(seen.replies[0].has_node);
    EXPECT_EQ(seen.replies[0].node_sequence, seq);
    EXPECT_EQ(seen.replies[0].node_sends, 3);
    // The give-up has been reported, so a fourth copy must not follow.
    EXPECT_FALSE(raw_.readable_within(300));
}

// The next pass is told from a later one by the order of the give-ups, not by the clock: a
// request queued behind it with a time-out of one pass goes at the pass after.
TEST_F(LinkCommandTest, DefaultsWriteOnceAndGiveUpAtTheNextPass) {
    open_client_with_raw_server();
    // Zero for both the send count and the time-out selects the defaults, which the checks below
    // show to be one send and a give-up before that of the later request.
    uint32_t seq = net_send(client_, 0x205, nullptr, 0, 0, 0);
    uint32_t later = net_send(client_, 0x205, nullptr, 0, 1, 200);
    WireMessage m;
    // Takes both requests off the socket, so that anything readable at the end of the test would
    // be a resend.
    ASSERT_TRUE(raw_.read_message(&m));
    ASSERT_TRUE(raw_.read_message(&m));
    ASSERT_TRUE(wait_until([] { return Recorder::at(1).reply_count() == 2; })) << "both requests given up";
    Recorded seen = Recorder::at(1).snapshot();
    // The first entry has to be the request with the defaults. If it had waited for a later pass,
    // the one with the 200 ms time-out would not have come second.
    EXPECT_FALSE(seen.replies[0].has_reply);
    EXPECT_EQ(seen.replies[0].node_sequence, seq);
    EXPECT_EQ(seen.replies[0].node_sends, 1);
    EXPECT_EQ(seen.replies[1].node_sequence, later);
    EXPECT_FALSE(raw_.readable_within(300));
}

TEST_F(LinkCommandTest, ReplyInTimeStopsTheResends) {
    open_client_with_raw_server();
    uint32_t seq = net_send(client_, 0x206, "q", 1, 3, 1000);
    WireMessage m;
    ASSERT_TRUE(raw_.read_message(&m));
    ASSERT_TRUE(raw_.write_bytes(wire_message(seq, LINK_DIR_REPLY, 2, 6, 0, {5})));
    ASSERT_TRUE(wait_until([] { return Recorder::at(1).reply_count() == 1; }));
    Recorded seen = Recorder::at(1).snapshot();
    EXPECT_TRUE(seen.replies[0].has_reply);
    EXPECT_TRUE(seen.replies[0].has_node);
    EXPECT_EQ(seen.replies[0].node_sequence, seq);
    // Waits longer than the 1000 ms time-out, since a request still in the queue would be sent
    // again within that time.
    EXPECT_FALSE(raw_.readable_within(1500));
    // The answered request must not be reported a second time as given up.
    EXPECT_EQ(Recorder::at(1).reply_count(), 1u);
}

// A reply counts only when it repeats the request's sequence, type and command: replies of
// another command or type with the same number are not taken for it (they reach the reply
// handler as unmatched), by a synchronous command or by a queued request.
TEST_F(LinkCommandTest, AReplyOfAnotherCommandIsRefused) {
    open_client_with_raw_server();
    // send_command blocks until its answer arrives, so the raw side has to reply from another
    // thread.
    std::thread server([&] {
        WireMessage req;
        if (!raw_.read_message(&req)) return;
        uint32_t seq = req.header.sequence;
        // Two near misses go out before the true answer: command 5 instead of 4, then type 3
        // instead of 2. Their payloads and status differ from the real ones, so taking either by
        // mistake would show.
        raw_.write_bytes(wire_message(seq, LINK_DIR_REPLY, 2, static_cast<uint8_t>(req.header.command + 1), 0, {9}));
        raw_.write_bytes(wire_message(seq, LINK_DIR_REPLY, 3, req.header.command, 0, {8}));
        raw_.write_bytes(wire_message(seq, LINK_DIR_REPLY, 2, req.header.command, 0x21, {7, 7}));
    });
    uint8_t status = 0;
    uint8_t *reply = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(send_command(client_, 0x204, "abc", 3, 5, &status, &reply, &length), 1);
    server.join();
    EXPECT_EQ(status, 0x21);
    ASSERT_EQ(length, 2u);
    EXPECT_EQ(Bytes(reply, reply + length), (Bytes{7, 7}));
    free(reply);
    // The reply of the other command reached the type-2 reply handler, without a request.
    ASSERT_TRUE(wait_until([] { return Recorder::at(1).reply_count() == 1; }));
    // The type-3 reply is not counted, as the recorder's handlers are set for type 2 only.
    EXPECT_FALSE(Recorder::at(1).snapshot().replies[0].has_node);

    uint32_t seq = net_send(client_, 0x206, "q", 1, 3, 1000);
    WireMessage m;
    ASSERT_TRUE(raw_.read_message(&m));
    // The same check for a queued request: command 7 has the right number but must leave request
    // 0x206 waiting for the reply with command 6.
    ASSERT_TRUE(raw_.write_bytes(wire_message(seq, LINK_DIR_REPLY, 2, 7, 0, {5})));
    ASSERT_TRUE(raw_.write_bytes(wire_message(seq, LINK_DIR_REPLY, 2, 6, 0, {6})));
    // One reply is left over from the first half of the test and two come from this one, so the
    // new entries are at index 1 and 2.
    ASSERT_TRUE(wait_until([] { return Recorder::at(1).reply_count() == 3; }));
    Recorded seen = Recorder::at(1).snapshot();
    EXPECT_FALSE(seen.replies[1].has_node);
    EXPECT_EQ(seen.replies[1].reply.payload, (Bytes{5}));
    EXPECT_TRUE(seen.replies[2].has_node);
    EXPECT_EQ(seen.replies[2].node_sequence, seq);
}

}  // namespace
