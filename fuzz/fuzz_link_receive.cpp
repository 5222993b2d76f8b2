// The link's message reassembly over chunk boundaries taken from the input.
//
// Input: byte 0 picks the mode (bit 7) and the number of split bytes (bits 0-3, plus one);
// the split bytes give the chunk sizes in turn (size = byte * 8 + 1). Raw mode feeds the
// rest as it is: every message that comes out is 16 + its header's length bytes and within
// the limit. Well-formed mode reads the rest as (length byte, payload) pairs, sends them
// as messages and expects them back one by one, whole and in order.
//
// Bit 6 of byte 0 selects the two-connection mode instead: the rest is a list of
// operations on two connections' streams, as a server holds them. Operation byte b:
//   b >> 6 == 0: the next byte n, then n + 1 bytes read from connection b & 1;
//   b >> 6 == 1: connection b & 1 closes;
//   b >> 6 == 2: (b & 0x3F) * 100 ms pass, and stalled messages go with their connection;
//   b >> 6 == 3: the next byte n, then n + 1 bytes split between the two connections,
//                byte by byte, by the bits of b (bit i & 7 for byte i).
// Invariant: every message dispatched for a connection is exactly the next run of that
// connection's own bytes since its last reset, so no message holds bytes of two.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "link_internal.h"

namespace {

struct Output {
    std::vector<std::vector<uint8_t>> messages;
};

void check_and_collect(void *user, LINK_CHUNK *m) {
    if (m->length < static_cast<int32_t>(LINK_HEADER_SIZE)) abort();
    uint32_t length;
    memcpy(&length, m->data + 12, sizeof length);
    if (length > LINK_PAYLOAD_MAX || static_cast<uint32_t>(m->length) != length + LINK_HEADER_SIZE) abort();
    static_cast<Output *>(user)->messages.emplace_back(m->data, m->data + m->length);
}

std::vector<uint8_t> well_formed(const uint8_t *data, size_t size, std::vector<std::vector<uint8_t>> *sent) {
    std::vector<uint8_t> stream;
    size_t at = 0;
    uint32_t sequence = 1;
    while (at < size) {
        size_t length = data[at++];
        if (length > size - at) length = size - at;
        LINK_HEADER h{};
        h.sequence = sequence++;
        h.mark = LINK_MARK;
        h.direction = LINK_DIR_REQUEST;
        h.length = static_cast<uint32_t>(length);
        std::vector<uint8_t> m(LINK_HEADER_SIZE + length);
        memcpy(m.data(), &h, sizeof h);
        if (length > 0) memcpy(m.data() + LINK_HEADER_SIZE, data + at, length);
        at += length;
        stream.insert(stream.end(), m.begin(), m.end());
        sent->push_back(std::move(m));
    }
    return stream;
}

// One connection as the server keeps it, and what it has sent.
struct Conn {
    LINK_STREAM stream{};
    std::vector<uint8_t> sent;
    size_t cursor = 0;  // where its next message must begin in sent
};

void check_own_bytes(void *user, LINK_CHUNK *m) {
    Conn *c = static_cast<Conn *>(user);
    size_t n = static_cast<size_t>(m->length);
    if (n < LINK_HEADER_SIZE || c->cursor + n > c->sent.size()) abort();
    if (memcmp(m->data, c->sent.data() + c->cursor, n) != 0) abort();
    uint32_t length;
    memcpy(&length, m->data + 12, sizeof length);
    if (length > LINK_PAYLOAD_MAX || n != length + LINK_HEADER_SIZE) abort();
    c->cursor += n;
}

void reset_conn(Conn *c, int64_t now) {
    link_stream_reset(&c->stream, now);
    c->cursor = c->sent.size();
}

void feed_conn(Conn *c, const uint8_t *bytes, size_t n, int64_t now) {
    c->sent.insert(c->sent.end(), bytes, bytes + n);
    // A refused header closes the connection: what follows starts a new stream.
    if (!link_stream_feed(&c->stream, bytes, static_cast<int32_t>(n), now, check_own_bytes, c)) c->cursor = c->sent.size();
    if (link_assembler_started(&c->stream.assembler) && c->cursor >= c->sent.size()) abort();
}

void two_connections(const uint8_t *data, size_t size) {
    Conn conns[2];
    int64_t now = 0;
    size_t at = 0;
    while (at < size) {
        uint8_t op = data[at++];
        switch (op >> 6) {
        case 0:
        case 3: {
            if (at >= size) break;
            size_t n = static_cast<size_t>(data[at++]) + 1;
            if (n > size - at) n = size - at;
            if ((op >> 6) == 0) {
                feed_conn(&conns[op & 1], data + at, n, now);
            } else {
                for (size_t i = 0; i < n; ++i) feed_conn(&conns[(op >> (i & 7)) & 1], data + at + i, 1, now);
            }
            at += n;
            break;
        }
        case 1:
            reset_conn(&conns[op & 1], now);
            break;
        default:
            now += static_cast<int64_t>(op & 0x3F) * 100;
            for (Conn &c : conns)
                if (link_stream_stalled(&c.stream, now)) reset_conn(&c, now);
            break;
        }
    }
    for (Conn &c : conns) link_stream_reset(&c.stream, now);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    if ((data[0] & 0x40) != 0) {
        two_connections(data + 1, size - 1);
        return 0;
    }
    bool formed = (data[0] & 0x80) != 0;
    size_t splits = (data[0] & 0x0F) + 1u;
    if (size < 1 + splits) return 0;
    const uint8_t *split = data + 1;
    const uint8_t *rest = data + 1 + splits;
    size_t rest_size = size - 1 - splits;

    std::vector<std::vector<uint8_t>> sent;
    std::vector<uint8_t> stream = formed ? well_formed(rest, rest_size, &sent) : std::vector<uint8_t>(rest, rest + rest_size);
    LINK_ASSEMBLER assembler{};
    Output out;
    size_t at = 0;
    for (size_t i = 0; at < stream.size(); ++i) {
        size_t chunk = static_cast<size_t>(split[i % splits]) * 8 + 1;
        if (chunk > stream.size() - at) chunk = stream.size() - at;
        link_assemble_chunk(&assembler, stream.data() + at, static_cast<int32_t>(chunk), check_and_collect, &out);
        at += chunk;
    }
    link_assembler_reset(&assembler);
    if (formed && out.messages != sent) abort();
    return 0;
}
