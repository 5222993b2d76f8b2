// Inner pieces of libzptutils shared by its source files and reached by its tests.
#pragma once

#include <stdint.h>

#include "zptutils.h"

// Logs one line to the Android log when the mask shares a bit with this library's level.
void link_log(uint32_t mask, const char *format, ...) __attribute__((format(printf, 2, 3)));

// The run flag of a thread record, read and written from several threads.
inline uint32_t link_flag_get(const uint32_t *flag) { return __atomic_load_n(flag, __ATOMIC_ACQUIRE); }
inline void link_flag_set(uint32_t *flag, uint32_t value) { __atomic_store_n(flag, value, __ATOMIC_RELEASE); }

// Starts a joinable thread for a record whose owner waits for it before freeing what it
// uses: 0, or -1 (run is then 0).
int comm_thread_start_joinable(COMM_THREAD *record, void *(*entry)(void *), void *arg);
// Clears run and waits for a thread started by comm_thread_start_joinable.
void comm_thread_join(COMM_THREAD *record);

// Rebuilds whole messages from a stream of chunks. A message is handed over once, whole,
// in order; a header whose length exceeds LINK_PAYLOAD_MAX is refused and the rest of its
// chunk dropped, so that the next chunk starts a new header.
typedef void (*link_dispatch_fn)(void *user, LINK_CHUNK *message);
typedef struct LINK_ASSEMBLER {
    uint8_t header[LINK_HEADER_SIZE];
    uint32_t header_have;  // header bytes gathered while no message buffer exists
    uint8_t *message;      // the message being built, header included
    uint32_t total;        // its full size
    uint32_t have;         // bytes gathered
} LINK_ASSEMBLER;

// Feeds one chunk; dispatch gets each completed message, which is freed after the call.
// false when a header was refused (or no buffer could be had) and the rest of the chunk
// dropped.
bool link_assemble_chunk(LINK_ASSEMBLER *assembler, const uint8_t *bytes, int32_t count, link_dispatch_fn dispatch,
                         void *user);
// Frees a partly built message.
void link_assembler_reset(LINK_ASSEMBLER *assembler);
// True while a message has begun (header bytes or more) and is not yet whole.
bool link_assembler_started(const LINK_ASSEMBLER *assembler);

// One connection's own reassembly. Every connection of a server has one, so that a
// message never takes bytes of another connection, and a connection that goes away takes
// its partial message with it.
typedef struct LINK_STREAM {
    LINK_ASSEMBLER assembler;
    int64_t last_byte_ms;  // when the connection last sent a byte (or was made)
} LINK_STREAM;

// A message begun and then left without a byte this long is dropped with its connection.
#define LINK_STALL_MS 2000
// A waiting client may take the slot of a connection silent this long.
#define LINK_SILENT_EVICT_MS 10000

// Monotonic milliseconds.
int64_t link_now_ms(void);
// Feeds bytes read from the stream's connection at now_ms: false when the connection is
// to be closed (a refused header; the stream is reset).
bool link_stream_feed(LINK_STREAM *stream, const uint8_t *bytes, int32_t count, int64_t now_ms,
                      link_dispatch_fn dispatch, void *user);
// True when a message has begun and no byte has come for LINK_STALL_MS.
bool link_stream_stalled(const LINK_STREAM *stream, int64_t now_ms);
// Drops a partial message; the connection starts (or is gone) at now_ms.
void link_stream_reset(LINK_STREAM *stream, int64_t now_ms);

// The socket layer with whole messages: each connection reassembles its own stream and
// the callback gets one whole message per call. The link's transports open this way.
void *socket_open_framed(int kind, socket_recv_callback callback, const char *name, void *user);
