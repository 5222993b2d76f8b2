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

// Bytes still missing from what has begun (the header, then the message); 0 when no
// message has begun.
uint32_t link_assembler_missing(const LINK_ASSEMBLER *assembler);

// One connection's own reassembly. Every connection of a server has one, so that a
// message never takes bytes of another connection, and a connection that goes away takes
// its partial message with it.
typedef struct LINK_STREAM {
    LINK_ASSEMBLER assembler;
    int64_t last_byte_ms;      // when the connection last sent a byte (or was made)
    int64_t message_start_ms;  // when the message being built sent its first byte
} LINK_STREAM;

// A message must arrive whole within LINK_MESSAGE_BASE_MS plus one millisecond per
// LINK_MESSAGE_BYTES_PER_MS of its size (header included), counted from its first byte:
// 2 s for a short one, 5 s for the largest. A peer that sends slower loses the message
// with its connection, however steadily it trickles.
#define LINK_MESSAGE_BASE_MS 2000
#define LINK_MESSAGE_BYTES_PER_MS 2048
// The time a message of total bytes (header included) may take to arrive.
int64_t link_message_time_ms(uint32_t total);
// While clients wait for a slot, a connection that took its slot this recently and has
// sent nothing yet keeps it (it is about to ask).
#define LINK_SLOT_GRACE_MS 1000
// A client that waits without asking (it only wants reports) takes a slot held this long.
#define LINK_SLOT_SHARE_MS 10000
// A server reads no further from a connection while this many of its messages wait to be
// handled: one peer's burst neither fills the memory nor delays the other's answers.
#define LINK_PENDING_MAX 8
// Clients accepted while both slots are busy wait in arrival order, at most this many;
// a further one is closed at once.
#define LINK_WAITING_MAX 64

// Monotonic milliseconds.
int64_t link_now_ms(void);
// Feeds bytes read from the stream's connection at now_ms: false when the connection is
// to be closed (a refused header; the stream is reset).
bool link_stream_feed(LINK_STREAM *stream, const uint8_t *bytes, int32_t count, int64_t now_ms,
                      link_dispatch_fn dispatch, void *user);
// True when a message has begun and has not arrived whole in its time.
bool link_stream_stalled(const LINK_STREAM *stream, int64_t now_ms);
// Drops a partial message; the connection starts (or is gone) at now_ms.
void link_stream_reset(LINK_STREAM *stream, int64_t now_ms);

// The framed socket layer's callback: one whole message, and the connection it came from
// (a number never given to another connection of the process; 0 for none known). 0 when it
// took the message: a server then counts it until socket_message_done.
typedef int (*socket_message_callback)(void *user, uint8_t *bytes, int32_t count, uint64_t origin);
// The socket layer with whole messages: each connection reassembles its own stream and
// the callback gets one whole message per call. The link's transports open this way. A
// framed server holds a connection's further bytes while LINK_PENDING_MAX of its messages
// are not yet reported done, and gives slots to waiting clients (see socket.cpp).
void *socket_open_framed(int kind, socket_message_callback callback, const char *name, void *user);
// Writes to the one connection origin of a framed record (a client: its connection, when
// it is still the one of origin); bytes for a connection gone are dropped. 1 when written.
int socket_send_to(void *record, int kind, uint64_t origin, const uint8_t *bytes, int32_t count);
// The link has handled one message of origin (and written its answers).
void socket_message_done(void *record, int kind, uint64_t origin);
// The link's receive callback of a framed transport: queues the message with its origin.
int link_receive_message(void *queues, uint8_t *bytes, int32_t count, uint64_t origin);
