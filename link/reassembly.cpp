// Rebuilds whole link messages from the socket's reads. The peer's length is checked
// before anything is allocated: any local process can connect to an abstract name.
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "link_internal.h"

namespace {

constexpr uint32_t kLengthOffset = 12;

uint32_t read_u32_le(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

enum class Begin { kStarted, kNeedMore, kRefused };

// Completes the header from the chunk and starts the message it announces. kRefused: the
// caller drops the rest of the chunk.
Begin begin_message(LINK_ASSEMBLER *a, const uint8_t *bytes, uint32_t count, uint32_t *pos) {
    uint32_t take = LINK_HEADER_SIZE - a->header_have;
    if (take > count - *pos) take = count - *pos;
    memcpy(a->header + a->header_have, bytes + *pos, take);
    a->header_have += take;
    *pos += take;
    if (a->header_have < LINK_HEADER_SIZE) return Begin::kNeedMore;
    a->header_have = 0;
    uint32_t length = read_u32_le(a->header + kLengthOffset);
    if (length > LINK_PAYLOAD_MAX) {
        link_log(LINK_LOG_ERROR, "%s Error length [%u]", "distribute_proc", length);
        return Begin::kRefused;
    }
    a->total = length + LINK_HEADER_SIZE;
    a->message = static_cast<uint8_t *>(malloc(a->total));
    if (a->message == nullptr) {
        link_log(LINK_LOG_ERROR, "%s Error memory [%u]", "distribute_proc", a->total);
        return Begin::kRefused;
    }
    memcpy(a->message, a->header, LINK_HEADER_SIZE);
    a->have = LINK_HEADER_SIZE;
    return Begin::kStarted;
}

}  // namespace

bool link_assemble_chunk(LINK_ASSEMBLER *a, const uint8_t *bytes, int32_t count, link_dispatch_fn dispatch,
                         void *user) {
    if (a == nullptr || bytes == nullptr || count <= 0) return true;
    uint32_t n = static_cast<uint32_t>(count);
    uint32_t pos = 0;
    // Every pass takes at least one byte of the chunk or ends the call.
    while (pos < n) {
        if (a->message == nullptr) {
            Begin begun = begin_message(a, bytes, n, &pos);
            if (begun == Begin::kNeedMore) return true;
            if (begun == Begin::kRefused) return false;
        }
        uint32_t take = a->total - a->have;
        if (take > n - pos) take = n - pos;
        memcpy(a->message + a->have, bytes + pos, take);
        a->have += take;
        pos += take;
        if (a->have < a->total) return true;
        LINK_CHUNK message = {nullptr, static_cast<int32_t>(a->total), a->message};
        a->message = nullptr;
        if (dispatch != nullptr) dispatch(user, &message);
        free(message.data);
    }
    return true;
}

void link_assembler_reset(LINK_ASSEMBLER *a) {
    if (a == nullptr) return;
    free(a->message);
    *a = LINK_ASSEMBLER{};
}

bool link_assembler_started(const LINK_ASSEMBLER *a) {
    return a != nullptr && (a->message != nullptr || a->header_have > 0);
}

int64_t link_now_ms(void) {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool link_stream_feed(LINK_STREAM *s, const uint8_t *bytes, int32_t count, int64_t now_ms, link_dispatch_fn dispatch,
                      void *user) {
    if (s == nullptr) return false;
    s->last_byte_ms = now_ms;
    // Whatever follows a refused header cannot be framed: the peer must start again.
    if (link_assemble_chunk(&s->assembler, bytes, count, dispatch, user)) return true;
    link_stream_reset(s, now_ms);
    return false;
}

bool link_stream_stalled(const LINK_STREAM *s, int64_t now_ms) {
    return s != nullptr && link_assembler_started(&s->assembler) && now_ms - s->last_byte_ms >= LINK_STALL_MS;
}

void link_stream_reset(LINK_STREAM *s, int64_t now_ms) {
    if (s == nullptr) return;
    link_assembler_reset(&s->assembler);
    s->last_byte_ms = now_ms;
}
