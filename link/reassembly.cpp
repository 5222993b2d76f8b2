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

uint32_t link_assembler_missing(const LINK_ASSEMBLER *a) {
    if (a == nullptr) return 0;
    if (a->message != nullptr) return a->total - a->have;
    return a->header_have > 0 ? LINK_HEADER_SIZE - a->header_have : 0;
}

int64_t link_message_time_ms(uint32_t total) {
    return LINK_MESSAGE_BASE_MS + static_cast<int64_t>(total) / LINK_MESSAGE_BYTES_PER_MS;
}

int64_t link_now_ms(void) {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

namespace {

// Counts the messages a feed completes on their way to the caller's dispatch.
struct CountingDispatch {
    link_dispatch_fn dispatch;
    void *user;
    int completed;
};

void count_and_dispatch(void *user, LINK_CHUNK *message) {
    auto *c = static_cast<CountingDispatch *>(user);
    c->completed += 1;
    if (c->dispatch != nullptr) c->dispatch(c->user, message);
}

}  // namespace

bool link_stream_feed(LINK_STREAM *s, const uint8_t *bytes, int32_t count, int64_t now_ms, link_dispatch_fn dispatch,
                      void *user) {
    if (s == nullptr) return false;
    s->last_byte_ms = now_ms;
    bool was_started = link_assembler_started(&s->assembler);
    CountingDispatch counting = {dispatch, user, 0};
    // Whatever follows a refused header cannot be framed: the peer must start again.
    if (!link_assemble_chunk(&s->assembler, bytes, count, count_and_dispatch, &counting)) {
        link_stream_reset(s, now_ms);
        return false;
    }
    // A message that began in this read has its clock start now.
    if (link_assembler_started(&s->assembler) && (!was_started || counting.completed > 0)) s->message_start_ms = now_ms;
    return true;
}

bool link_stream_stalled(const LINK_STREAM *s, int64_t now_ms) {
    if (s == nullptr || !link_assembler_started(&s->assembler)) return false;
    // Until its header is whole a message is as long as its header.
    uint32_t total = s->assembler.message != nullptr ? s->assembler.total : LINK_HEADER_SIZE;
    return now_ms - s->message_start_ms >= link_message_time_ms(total);
}

void link_stream_reset(LINK_STREAM *s, int64_t now_ms) {
    if (s == nullptr) return;
    link_assembler_reset(&s->assembler);
    s->last_byte_ms = now_ms;
    s->message_start_ms = now_ms;
}
