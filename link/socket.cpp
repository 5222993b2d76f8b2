// Local socket layer: abstract AF_UNIX stream sockets, a server with two client slots and
// a client that reconnects. Bytes go to a receive callback as they are read; a framed
// record (the link's transports) instead hands over whole messages, each rebuilt from its
// own connection's bytes and tagged with it, so that answers go back to it alone.
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include "link_internal.h"

namespace {

constexpr int kSendBufferBytes = 3900000;
constexpr int kSlots = 2;
constexpr int kBacklog = 2;
constexpr int kServerPollMs = 1;
constexpr long kClientPollNs = 100000;
constexpr int kReconnectSleepMs = 10;
constexpr int kAcceptRetrySleepMs = 20;
// A write that makes no progress for this long gives up and drops its connection, so a
// peer that stops reading cannot hold a sender (and the locks it holds) for ever.
constexpr int kSendStallMs = 2000;
constexpr int kInterruptRetries = 100;

// One accepted socket and the reassembly of what it sends.
struct SOCKET_CONN {
    int32_t fd;          // -1: none
    uint64_t id;         // the origin number of its messages
    LINK_STREAM stream;
    int64_t since_ms;    // when it took its slot
    bool spoke;          // it has sent a byte since
    bool closing;        // gives its slot up once its message begun and its answers are done
    uint32_t pending;    // messages handed over and not yet reported done
    int64_t paused_ms;   // when reading stopped in the middle of a message, -1 when reading
};

// A client accepted while both slots are busy: it waits, unread, for a slot.
struct SOCKET_WAITER {
    int32_t fd;
    bool asks;  // it has sent bytes (a request), so it waits for an answer, not for reports
};

struct SOCKET_SERVER {
    pthread_mutex_t lock;
    SOCKET_CONN slots[kSlots];  // fd -1: empty
    SOCKET_WAITER waiting[LINK_WAITING_MAX];  // in arrival order
    int32_t waiting_count;
    int32_t listener;       // -1: none
    bool framed;
    COMM_THREAD accept_thread;
    COMM_THREAD recv_thread;
    socket_recv_callback callback;       // a raw record's
    socket_message_callback on_message;  // a framed record's
    uint8_t buffer[SOCKET_READ_SIZE];
    void *user;
    bool accept_started;
    bool recv_started;
};

struct SOCKET_CLIENT {
    int32_t fd;  // -1: not connected
    uint64_t id; // the origin number of the connection's messages
    LINK_STREAM stream;
    bool framed;
    COMM_THREAD recv_thread;
    socket_recv_callback callback;
    socket_message_callback on_message;
    uint8_t buffer[SOCKET_READ_SIZE];
    void *user;
    // Writers hold it while they use fd; the receive thread holds it to replace fd.
    pthread_mutex_t lock;
    bool recv_started;
    char name[SOCKET_NAME_MAX + 1];  // reconnects go to the name of the first connection
};

// Every connection of the process gets its own number: an answer finds the connection
// its request came from, and never a later one in the same slot.
uint64_t g_next_origin = 1;
uint64_t next_origin() { return __atomic_fetch_add(&g_next_origin, 1, __ATOMIC_RELAXED); }

socklen_t abstract_address(const char *name, sockaddr_un *addr) {
    memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    size_t len = strlen(name);
    memcpy(addr->sun_path + 1, name, len);
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + len);
}

bool name_fits(const char *name) { return strnlen(name, SOCKET_NAME_MAX + 1) <= SOCKET_NAME_MAX; }

void enlarge_send_buffer(int fd) {
    int size = kSendBufferBytes;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
}

// Writes all bytes without raising SIGPIPE; false when the peer has gone or stalls.
bool write_all(int fd, const uint8_t *bytes, int32_t count) {
    size_t left = static_cast<size_t>(count);
    int interrupts = 0;
    while (left > 0) {
        ssize_t n = send(fd, bytes, left, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            bytes += n;
            left -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR && ++interrupts < kInterruptRetries) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p = {fd, POLLOUT, 0};
            int ready = poll(&p, 1, kSendStallMs);
            if (ready > 0 && (p.revents & POLLOUT) != 0) continue;
            if (ready < 0 && errno == EINTR && ++interrupts < kInterruptRetries) continue;
        }
        return false;
    }
    return true;
}

int socket_local_server(const char *name) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        link_log(LINK_LOG_ERROR, "%s Error1", "socket_local_server");
        return -1;
    }
    int size = 0;
    socklen_t size_len = sizeof size;
    getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, &size_len);
    enlarge_send_buffer(fd);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_un addr;
    if (!name_fits(name) || bind(fd, reinterpret_cast<sockaddr *>(&addr), abstract_address(name, &addr)) != 0) {
        link_log(LINK_LOG_ERROR, "%s Error2", "socket_local_server");
        close(fd);
        return -1;
    }
    if (listen(fd, kBacklog) != 0) {
        link_log(LINK_LOG_ERROR, "%s Error3", "socket_local_server");
        close(fd);
        return -1;
    }
    return fd;
}

int free_slot(const SOCKET_SERVER *server) {
    for (int i = 0; i < kSlots; ++i)
        if (server->slots[i].fd < 0) return i;
    return -1;
}

// Puts a connection into an empty slot; called with the record lock held.
void take_slot(SOCKET_SERVER *server, int slot, int fd, int64_t now) {
    SOCKET_CONN *conn = &server->slots[slot];
    conn->fd = fd;
    conn->id = next_origin();
    link_stream_reset(&conn->stream, now);
    conn->since_ms = now;
    conn->spoke = false;
    conn->closing = false;
    conn->pending = 0;
    conn->paused_ms = -1;
    link_log(LINK_LOG_ERROR, "Socket=================OK [%d] [%d]\n", slot, fd);
}

// Closes a slot's connection, with any partial message it sent; record lock held. Its
// messages still to be handled find no connection to answer.
void drop_slot(SOCKET_SERVER *server, int slot) {
    SOCKET_CONN *conn = &server->slots[slot];
    close(conn->fd);
    conn->fd = -1;
    conn->id = 0;
    link_stream_reset(&conn->stream, link_now_ms());
    conn->closing = false;
    conn->pending = 0;
    conn->paused_ms = -1;
}

void waiting_remove(SOCKET_SERVER *server, int index) {
    for (int i = index + 1; i < server->waiting_count; ++i) server->waiting[i - 1] = server->waiting[i];
    server->waiting_count -= 1;
}

// The waiting client next in line: the first that has asked, else the first.
int waiting_next(const SOCKET_SERVER *server) {
    for (int i = 0; i < server->waiting_count; ++i)
        if (server->waiting[i].asks) return i;
    return server->waiting_count > 0 ? 0 : -1;
}

void *socket_service_thread_func(void *arg) {
    SOCKET_SERVER *server = static_cast<SOCKET_SERVER *>(arg);
    if (server == nullptr) {
        link_log(LINK_LOG_ERROR, "%s Error 1", "socket_service_thread_func");
        return nullptr;
    }
    // Closing wakes accept by shutting the listener down; accept then fails at once.
    while (link_flag_get(&server->accept_thread.run) != 0) {
        int fd = accept4(server->listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (link_flag_get(&server->accept_thread.run) != 0) msleep(kAcceptRetrySleepMs);
            continue;
        }
        enlarge_send_buffer(fd);
        pthread_mutex_lock(&server->lock);
        int slot = server->waiting_count == 0 ? free_slot(server) : -1;
        if (slot >= 0) {
            take_slot(server, slot, fd, link_now_ms());
        } else if (server->waiting_count < LINK_WAITING_MAX) {
            // Both slots busy: the client waits in line (see serve_waiting).
            server->waiting[server->waiting_count++] = {fd, false};
            link_log(LINK_LOG_ERROR, "socket_service_thread_func slots full [%d] waits\n", fd);
        } else {
            // The line is full: closed at once, so the client sees the drop and tries again.
            link_log(LINK_LOG_ERROR, "socket_service_thread_func slots full [%d]\n", fd);
            close(fd);
        }
        pthread_mutex_unlock(&server->lock);
    }
    return nullptr;
}

int socket_service_openserver(SOCKET_SERVER *server, const char *name) {
    if (server == nullptr) {
        link_log(LINK_LOG_ERROR, "%s Error1", "socket_service_openserver");
        return -1;
    }
    int fd = socket_local_server(name);
    if (fd < 0) {
        link_log(LINK_LOG_ERROR, "%s Error2", "socket_service_openserver");
        return -1;
    }
    server->listener = fd;
    if (comm_thread_start_joinable(&server->accept_thread, socket_service_thread_func, server) != 0) return -1;
    server->accept_started = true;
    return 0;
}

// A whole message of one slot's connection: counted until the link reports it done.
struct Delivery {
    SOCKET_SERVER *server;
    SOCKET_CONN *conn;
};

void deliver_message(void *user, LINK_CHUNK *message) {
    auto *d = static_cast<Delivery *>(user);
    // Counted when taken (0); its done comes under the record lock, held here.
    if (d->server->on_message != nullptr &&
        d->server->on_message(d->server->user, message->data, message->length, d->conn->id) == 0)
        d->conn->pending += 1;
}

// Whether the receive thread reads a slot now: not while LINK_PENDING_MAX of its messages
// wait to be handled, and, once it is to give its slot up, only the rest of the message
// it has begun.
bool wants_bytes(const SOCKET_CONN *conn) {
    if (conn->fd < 0) return false;
    if (conn->closing && !link_assembler_started(&conn->stream.assembler)) return false;
    return conn->pending < LINK_PENDING_MAX;
}

// The time a message waits for its own answers is not the peer's: its clock stops while
// reading does.
void note_pause(SOCKET_CONN *conn, bool reading, int64_t now) {
    if (!reading && conn->paused_ms < 0 && link_assembler_started(&conn->stream.assembler)) conn->paused_ms = now;
    if (reading && conn->paused_ms >= 0) {
        conn->stream.message_start_ms += now - conn->paused_ms;
        conn->paused_ms = -1;
    }
}

bool conn_stalled(const SOCKET_CONN *conn, int64_t now) {
    return link_stream_stalled(&conn->stream, conn->paused_ms >= 0 ? conn->paused_ms : now);
}

// Reads one slot that poll found ready; called with the record lock held. A slot that is
// giving itself up reads no byte beyond the message it has begun.
void server_read_slot(SOCKET_SERVER *server, int slot) {
    SOCKET_CONN *conn = &server->slots[slot];
    size_t want = sizeof server->buffer;
    if (conn->closing && link_assembler_missing(&conn->stream.assembler) < want)
        want = link_assembler_missing(&conn->stream.assembler);
    ssize_t n = recv(conn->fd, server->buffer, want, MSG_DONTWAIT);
    if (n > 0) {
        conn->spoke = true;
        if (!server->framed) {
            conn->stream.last_byte_ms = link_now_ms();
            if (server->callback != nullptr) server->callback(server->user, server->buffer, static_cast<int32_t>(n));
            return;
        }
        Delivery delivery = {server, conn};
        if (!link_stream_feed(&conn->stream, server->buffer, static_cast<int32_t>(n), link_now_ms(), deliver_message,
                              &delivery)) {
            // The rest of the stream cannot be framed: the peer has to start afresh.
            link_log(LINK_LOG_ERROR, "%s refused header, closed [%d] [%d]\n", "socket_recv_proc", slot, conn->fd);
            drop_slot(server, slot);
        }
        return;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    link_log(LINK_LOG_ERROR, n == 0 ? "socket disconnected!connect again 2\n" : "socket disconnected! connect again! 1\n");
    drop_slot(server, slot);
}

// A message that has not arrived whole in its time (link_message_time_ms) goes, with its
// connection: the peer has stopped or trickles, and its slot is worth more to the next
// client.
void drop_stalled(SOCKET_SERVER *server, int64_t now) {
    for (int i = 0; i < kSlots; ++i) {
        SOCKET_CONN *conn = &server->slots[i];
        if (conn->fd < 0 || !conn_stalled(conn, now)) continue;
        link_log(LINK_LOG_ERROR, "%s stalled message dropped, closed [%d] [%d] [%u] [%u]\n", "socket_recv_proc", i,
                 conn->fd, conn->stream.assembler.have, conn->stream.assembler.total);
        drop_slot(server, i);
    }
}

// Whether a slot may be asked to give itself up for a waiting client. A framed slot gives
// way to a client that has asked once it has sent something or held its slot
// LINK_SLOT_GRACE_MS, however busy it is; to a client that only waits for reports once it
// has held its slot LINK_SLOT_SHARE_MS. A raw record knows no messages: it gives up only a
// connection silent for LINK_SLOT_SHARE_MS.
bool may_yield(const SOCKET_SERVER *server, const SOCKET_CONN *conn, bool asks, int64_t now) {
    if (conn->fd < 0 || conn->closing) return false;
    if (!server->framed) return now - conn->stream.last_byte_ms >= LINK_SLOT_SHARE_MS;
    int64_t held = now - conn->since_ms;
    if (!asks) return held >= LINK_SLOT_SHARE_MS;
    return conn->spoke || held >= LINK_SLOT_GRACE_MS;
}

// Waiting clients get slots: a free one at once; otherwise the connection that has held
// its slot longest is asked to give it up, and goes once the message it has begun has
// arrived (in its time, or it is dropped) and its answers are written. Clients that have
// asked come first, each kind in arrival order. With nobody waiting every connection
// keeps its slot.
void serve_waiting(SOCKET_SERVER *server, int64_t now) {
    int free = 0, closing = 0, askers = 0;
    for (const SOCKET_CONN &conn : server->slots) {
        if (conn.fd < 0) ++free;
        if (conn.fd >= 0 && conn.closing) ++closing;
    }
    for (int i = 0; i < server->waiting_count; ++i)
        if (server->waiting[i].asks) ++askers;
    for (int k = free + closing; k < server->waiting_count && k < kSlots; ++k) {
        bool asks = k < askers;
        int victim = -1;
        for (int i = 0; i < kSlots; ++i) {
            // Origin numbers grow as slots are taken: unlike the millisecond clock they never
            // tie, so the longest holder is always the one that came first.
            if (may_yield(server, &server->slots[i], asks, now) &&
                (victim < 0 || server->slots[i].id < server->slots[victim].id))
                victim = i;
        }
        if (victim < 0) break;
        server->slots[victim].closing = true;
        link_log(LINK_LOG_ERROR, "%s slot to be given up for a waiting client [%d] [%d] [%lld]\n", "socket_recv_proc",
                 victim, server->slots[victim].fd, static_cast<long long>(now - server->slots[victim].since_ms));
    }
    for (int i = 0; i < kSlots; ++i) {
        SOCKET_CONN *conn = &server->slots[i];
        if (conn->fd < 0 || !conn->closing || link_assembler_started(&conn->stream.assembler) || conn->pending != 0)
            continue;
        link_log(LINK_LOG_ERROR, "%s slot given up for a waiting client [%d] [%d]\n", "socket_recv_proc", i, conn->fd);
        drop_slot(server, i);
    }
    for (int slot = free_slot(server); slot >= 0 && server->waiting_count > 0; slot = free_slot(server)) {
        int next = waiting_next(server);
        take_slot(server, slot, server->waiting[next].fd, now);
        waiting_remove(server, next);
    }
}

// A waiting client poll found ready: one that has sent bytes asks; one that has gone is
// closed. Record lock held.
void check_waiting(SOCKET_SERVER *server, int index) {
    SOCKET_WAITER *w = &server->waiting[index];
    uint8_t byte;
    ssize_t n = w->asks ? 0 : recv(w->fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) {
        w->asks = true;
        return;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    link_log(LINK_LOG_ERROR, "%s waiting client gone [%d]\n", "socket_recv_proc", w->fd);
    close(w->fd);
    waiting_remove(server, index);
}

void *socket_recv_proc(void *arg) {
    SOCKET_SERVER *server = static_cast<SOCKET_SERVER *>(arg);
    constexpr int kPollMax = kSlots + LINK_WAITING_MAX;
    while (link_flag_get(&server->recv_thread.run) != 0) {
        pollfd fds[kPollMax];
        bool reading[kSlots];
        uint64_t polled[kSlots];
        pthread_mutex_lock(&server->lock);
        int64_t now = link_now_ms();
        for (int i = 0; i < kSlots; ++i) {
            SOCKET_CONN *conn = &server->slots[i];
            reading[i] = wants_bytes(conn);
            polled[i] = conn->id;
            if (conn->fd >= 0) note_pause(conn, reading[i], now);
            // -1 is ignored by poll; a slot not read is only watched for hanging up.
            fds[i] = {conn->fd, static_cast<short>(reading[i] ? POLLIN : 0), 0};
        }
        // A waiting client is not read: only watched until it asks, then for hanging up.
        int waiting = server->waiting_count;
        for (int j = 0; j < waiting; ++j)
            fds[kSlots + j] = {server->waiting[j].fd, static_cast<short>(server->waiting[j].asks ? 0 : POLLIN), 0};
        pthread_mutex_unlock(&server->lock);
        int ready = poll(fds, static_cast<nfds_t>(kSlots + waiting), kServerPollMs);
        if (ready < 0) {
            if (errno != EINTR) link_log(LINK_LOG_ERROR, "socket disconnected ! connect again!\n");
            continue;
        }
        pthread_mutex_lock(&server->lock);
        for (int i = 0; i < kSlots && ready > 0; ++i) {
            // The slot may have been emptied (and even refilled) since the poll.
            if (fds[i].fd < 0 || fds[i].revents == 0 || server->slots[i].fd < 0 || server->slots[i].id != polled[i])
                continue;
            if (reading[i]) {
                server_read_slot(server, i);
            } else {
                link_log(LINK_LOG_ERROR, "socket disconnected!connect again 2\n");
                drop_slot(server, i);
            }
        }
        // Only this thread removes waiting clients, and the accept thread only appends: the
        // first entries are the ones polled. Walked backwards, a removal moves none unseen.
        for (int j = waiting - 1; j >= 0 && ready > 0; --j) {
            if (fds[kSlots + j].revents != 0 && server->waiting[j].fd == fds[kSlots + j].fd) check_waiting(server, j);
        }
        now = link_now_ms();
        if (server->framed) drop_stalled(server, now);
        serve_waiting(server, now);
        pthread_mutex_unlock(&server->lock);
    }
    return nullptr;
}

void *socket_service_open(socket_recv_callback callback, socket_message_callback on_message, const char *name,
                          void *user) {
    SOCKET_SERVER *server = static_cast<SOCKET_SERVER *>(calloc(1, sizeof(SOCKET_SERVER)));
    if (server == nullptr) return nullptr;
    server->user = user;
    server->framed = on_message != nullptr;
    pthread_mutex_init(&server->lock, nullptr);
    server->slots[0].fd = server->slots[1].fd = -1;
    server->listener = -1;
    if (name != nullptr) link_log(LINK_LOG_ERROR, "%s [%s]", "socket_service_open", name);
    socket_service_openserver(server, name != nullptr ? name : SOCKET_DEFAULT_NAME);
    server->callback = callback;
    server->on_message = on_message;
    if (comm_thread_start_joinable(&server->recv_thread, socket_recv_proc, server) != 0) {
        socket_service_close(server);
        link_log(LINK_LOG_ERROR, "%s Error [%d]", "socket_service_open", 805);
        return nullptr;
    }
    server->recv_started = true;
    return server;
}

// A connected socket, -1 when none can be made or the name is too long, -2 when refused.
int socket_client_connect(const char *name) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    enlarge_send_buffer(fd);
    if (!name_fits(name)) {
        close(fd);
        return -1;
    }
    sockaddr_un addr;
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), abstract_address(name, &addr)) != 0) {
        close(fd);
        return -2;
    }
    return fd;
}

// Closes the connection; the next pass reconnects. The pause keeps a client that a full
// server closes at once from reconnecting in a tight loop. A partial message goes with the
// connection: the next one starts a new stream.
void client_drop(SOCKET_CLIENT *client) {
    pthread_mutex_lock(&client->lock);
    close(client->fd);
    client->fd = -1;
    pthread_mutex_unlock(&client->lock);
    link_stream_reset(&client->stream, link_now_ms());
    msleep(kReconnectSleepMs);
}

void client_deliver(void *user, LINK_CHUNK *message) {
    auto *client = static_cast<SOCKET_CLIENT *>(user);
    if (client->on_message != nullptr) client->on_message(client->user, message->data, message->length, client->id);
}

// Hands over what one read brought: false when the connection is to be dropped.
bool client_received(SOCKET_CLIENT *client, int32_t count) {
    if (!client->framed) {
        if (client->callback != nullptr) client->callback(client->user, client->buffer, count);
        return true;
    }
    if (link_stream_feed(&client->stream, client->buffer, count, link_now_ms(), client_deliver, client)) return true;
    link_log(LINK_LOG_ERROR, "%s refused header, closed [%d]\n", "socket_client_recv_proc", client->fd);
    return false;
}

void *socket_client_recv_proc(void *arg) {
    SOCKET_CLIENT *client = static_cast<SOCKET_CLIENT *>(arg);
    // Only this thread changes fd, so it reads its own value without the lock.
    while (link_flag_get(&client->recv_thread.run) != 0) {
        if (client->fd < 0) {
            int fd = socket_client_connect(client->name);
            if (fd < 0) {
                msleep(kReconnectSleepMs);
                continue;
            }
            pthread_mutex_lock(&client->lock);
            client->fd = fd;
            client->id = next_origin();
            pthread_mutex_unlock(&client->lock);
            link_log(LINK_LOG_ERROR, "socket connect again!\n");
        }
        pollfd p = {client->fd, POLLIN, 0};
        timespec wait = {0, kClientPollNs};
        int ready = ppoll(&p, 1, &wait, nullptr);
        if (ready < 0) {
            if (errno != EINTR) {
                link_log(LINK_LOG_ERROR, "socket disconnected ! connect again!\n");
                client_drop(client);
            }
            continue;
        }
        if (ready == 0) {
            if (client->framed && link_stream_stalled(&client->stream, link_now_ms())) {
                link_log(LINK_LOG_ERROR, "%s stalled message dropped [%d]\n", "socket_client_recv_proc", client->fd);
                client_drop(client);
            }
            continue;
        }
        ssize_t n = recv(client->fd, client->buffer, sizeof client->buffer, MSG_DONTWAIT);
        if (n > 0) {
            if (!client_received(client, static_cast<int32_t>(n))) client_drop(client);
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
            link_log(LINK_LOG_ERROR, n == 0 ? "socket disconnected!connect again 2\n"
                                            : "socket disconnected! connect again! 1\n");
            client_drop(client);
        }
    }
    return nullptr;
}

void *socket_client_open(socket_recv_callback callback, socket_message_callback on_message, const char *name,
                         void *user) {
    SOCKET_CLIENT *client = static_cast<SOCKET_CLIENT *>(calloc(1, sizeof(SOCKET_CLIENT)));
    if (client == nullptr) return nullptr;
    client->user = user;
    client->framed = on_message != nullptr;
    pthread_mutex_init(&client->lock, nullptr);
    const char *use = name != nullptr ? name : SOCKET_DEFAULT_NAME;
    client->fd = socket_client_connect(use);
    if (client->fd < 0) {
        client->fd = -1;  // never connects later: no thread, no callback
        return client;
    }
    size_t len = strlen(use);  // fits: the connect checked it
    memcpy(client->name, use, len + 1);
    client->id = next_origin();
    client->callback = callback;
    client->on_message = on_message;
    if (comm_thread_start_joinable(&client->recv_thread, socket_client_recv_proc, client) != 0) {
        socket_client_close(client);
        return nullptr;
    }
    client->recv_started = true;
    return client;
}

int socket_client_send(SOCKET_CLIENT *client, const uint8_t *bytes, int32_t count) {
    pthread_mutex_lock(&client->lock);
    int result = 0;
    if (client->fd >= 0) {
        if (write_all(client->fd, bytes, count)) {
            result = count;
        } else {
            // Never leave half a message in the stream: the receive thread sees the end and
            // reconnects.
            link_log(LINK_LOG_ERROR, "%s Error [%d]", "socket_send", errno);
            shutdown(client->fd, SHUT_RDWR);
            result = -1;
        }
    }
    pthread_mutex_unlock(&client->lock);
    return result;
}

}  // namespace

extern "C" {

void *socket_open(int kind, socket_recv_callback callback, const char *name, void *user) {
    if (kind == SOCKET_KIND_SERVER) return socket_service_open(callback, nullptr, name, user);
    return socket_client_open(callback, nullptr, name, user);
}

int socket_send(void *record, int kind, const uint8_t *bytes, int32_t count) {
    if (record == nullptr || count < 0 || (bytes == nullptr && count > 0)) return 0;
    if (kind == SOCKET_KIND_SERVER) return socket_service_send(record, bytes, count);
    return socket_client_send(static_cast<SOCKET_CLIENT *>(record), bytes, count);
}

int socket_service_send(void *record, const uint8_t *bytes, int32_t count) {
    SOCKET_SERVER *server = static_cast<SOCKET_SERVER *>(record);
    if (server == nullptr || count < 0 || (bytes == nullptr && count > 0)) return 0;
    pthread_mutex_lock(&server->lock);
    for (int i = 0; i < kSlots; ++i) {
        if (server->slots[i].fd < 0 || write_all(server->slots[i].fd, bytes, count)) continue;
        // A client that has gone or stopped reading loses its connection.
        link_log(LINK_LOG_ERROR, "%s Error [%d] [%d]", "socket_service_send", i, errno);
        drop_slot(server, i);
    }
    pthread_mutex_unlock(&server->lock);
    return 0;
}

void socket_close(void *record, int kind) {
    if (record == nullptr) {
        link_log(LINK_LOG_ERROR, "%s Error1", "socket_close");
        return;
    }
    if (kind == SOCKET_KIND_SERVER) {
        socket_service_close(record);
    } else {
        socket_client_close(record);
    }
}

void socket_service_close(void *record) {
    SOCKET_SERVER *server = static_cast<SOCKET_SERVER *>(record);
    if (server == nullptr) return;
    // Both threads have left before anything they use goes away.
    if (server->recv_started) comm_thread_join(&server->recv_thread);
    if (server->accept_started) {
        link_flag_set(&server->accept_thread.run, 0);
        shutdown(server->listener, SHUT_RDWR);  // wakes accept; closing alone does not
        comm_thread_join(&server->accept_thread);
    }
    if (server->listener >= 0) close(server->listener);
    pthread_mutex_lock(&server->lock);
    for (int i = 0; i < kSlots; ++i) {
        if (server->slots[i].fd >= 0) close(server->slots[i].fd);
        server->slots[i].fd = -1;
        link_assembler_reset(&server->slots[i].stream.assembler);
    }
    for (int j = 0; j < server->waiting_count; ++j) close(server->waiting[j].fd);
    server->waiting_count = 0;
    pthread_mutex_unlock(&server->lock);
    pthread_mutex_destroy(&server->lock);
    free(server);
    link_log(LINK_LOG_ERROR, "%s ", "socket_service_close");
}

void socket_client_close(void *record) {
    SOCKET_CLIENT *client = static_cast<SOCKET_CLIENT *>(record);
    if (client == nullptr) return;
    if (client->recv_started) comm_thread_join(&client->recv_thread);
    pthread_mutex_lock(&client->lock);
    if (client->fd >= 0) close(client->fd);
    client->fd = -1;
    pthread_mutex_unlock(&client->lock);
    link_assembler_reset(&client->stream.assembler);
    pthread_mutex_destroy(&client->lock);
    free(client);
    link_log(LINK_LOG_ERROR, "%s ", "socket_client_close");
}

}  // extern "C"

void *socket_open_framed(int kind, socket_message_callback callback, const char *name, void *user) {
    if (callback == nullptr) return nullptr;
    if (kind == SOCKET_KIND_SERVER) return socket_service_open(nullptr, callback, name, user);
    return socket_client_open(nullptr, callback, name, user);
}

int socket_send_to(void *record, int kind, uint64_t origin, const uint8_t *bytes, int32_t count) {
    if (record == nullptr || count < 0 || (bytes == nullptr && count > 0)) return 0;
    int written = 0;
    if (kind != SOCKET_KIND_SERVER) {
        SOCKET_CLIENT *client = static_cast<SOCKET_CLIENT *>(record);
        pthread_mutex_lock(&client->lock);
        bool same = client->id == origin;
        pthread_mutex_unlock(&client->lock);
        // An answer to a request of an earlier connection means nothing to the server now.
        return same && socket_client_send(client, bytes, count) == count ? 1 : 0;
    }
    SOCKET_SERVER *server = static_cast<SOCKET_SERVER *>(record);
    pthread_mutex_lock(&server->lock);
    for (int i = 0; i < kSlots; ++i) {
        if (server->slots[i].fd < 0 || server->slots[i].id != origin) continue;
        if (write_all(server->slots[i].fd, bytes, count)) {
            written = 1;
        } else {
            link_log(LINK_LOG_ERROR, "%s Error [%d] [%d]", "socket_send_to", i, errno);
            drop_slot(server, i);
        }
    }
    pthread_mutex_unlock(&server->lock);
    return written;
}

void socket_message_done(void *record, int kind, uint64_t origin) {
    if (record == nullptr || kind != SOCKET_KIND_SERVER) return;
    SOCKET_SERVER *server = static_cast<SOCKET_SERVER *>(record);
    pthread_mutex_lock(&server->lock);
    for (SOCKET_CONN &conn : server->slots)
        if (conn.fd >= 0 && conn.id == origin && conn.pending > 0) conn.pending -= 1;
    pthread_mutex_unlock(&server->lock);
}
