// The device's operations: each forwards to the current engine's plug-in function and
// answers its failure value at the first of device, engine or slot that is missing.
#include <atomic>
#include <mutex>

#include "common_atomic.h"
#include "service_internal.h"

namespace {

std::mutex g_engine_turn;

// The caller's result callback; the engine is given deliver_result, which marks its thread
// as delivering while the caller's callback runs.
std::atomic<SCAN_EVENT_CALLBACK> g_result_callback{nullptr};
thread_local bool t_delivering = false;

int deliver_result(int event, DECODE_RESULT *result, int arg) {
    SCAN_EVENT_CALLBACK callback = g_result_callback.load(std::memory_order_acquire);
    if (callback == nullptr) return 0;
    t_delivering = true;
    int answer = callback(event, result, arg);
    t_delivering = false;
    return answer;
}

ENGINE_RECORD *engine_of(DEVICE_OBJECT *device) { return device != nullptr ? device_current(device) : nullptr; }

// A cycle started while the engine was closed ends at its open procedure; its close
// procedure reads the open flag: the power comes on only after it.
int dev_open(DEVICE_OBJECT *device) {
    ENGINE_RECORD *r = engine_of(device);
    if (r == nullptr || r->scanner_open == nullptr) return -1;
    EngineTurn turn;
    if (engine_opened(r) != 1) common_scanner_wait_cycle(r);
    return r->scanner_open(r);
}

// A cycle still running when the engine is closed is ended first and waited for (inside
// the driver's close): its close procedure sends the engine its stop command while the
// power is on, and no start can come between.
int dev_close(DEVICE_OBJECT *device) {
    ENGINE_RECORD *r = engine_of(device);
    if (r == nullptr || r->scanner_close == nullptr) return -1;
    EngineTurn turn;
    if (r->scanner_stop_decode != nullptr) r->scanner_stop_decode(r, 0);
    return r->scanner_close(r);
}

int dev_start_decode(DEVICE_OBJECT *device, SCAN_EVENT_CALLBACK callback, void *reserved, int arg) {
    ENGINE_RECORD *r = engine_of(device);
    if (r == nullptr || r->scanner_start_decode == nullptr) return -1;
    EngineTurn turn;
    g_result_callback.store(callback, std::memory_order_release);
    return r->scanner_start_decode(r, callback != nullptr ? deliver_result : nullptr, reserved, arg);
}

int dev_stop_decode(DEVICE_OBJECT *device, int arg) {
    ENGINE_RECORD *r = engine_of(device);
    if (r == nullptr || r->scanner_stop_decode == nullptr) return -1;
    EngineTurn turn;
    return r->scanner_stop_decode(r, arg);
}

ENGINE_RECORD *dev_get_engine(DEVICE_OBJECT *device) { return engine_of(device); }

int dev_get_scan_type(DEVICE_OBJECT *device) {
    ENGINE_RECORD *r = engine_of(device);
    return r != nullptr ? r->Scantype : -1;
}

int dev_ioctrl(DEVICE_OBJECT *device, int code, int arg, void *pointer) {
    ENGINE_RECORD *r = engine_of(device);
    return r != nullptr && r->scanner_ioctrl != nullptr ? r->scanner_ioctrl(r, code, arg, pointer) : -1;
}

int dev_version(DEVICE_OBJECT *device, char *out) {
    ENGINE_RECORD *r = engine_of(device);
    return r != nullptr && r->scanner_version != nullptr ? r->scanner_version(r, out) : 0;
}

}  // namespace

EngineTurn::EngineTurn() {
    if (t_delivering) return;
    g_engine_turn.lock();
    held_ = true;
}

EngineTurn::~EngineTurn() {
    if (held_) g_engine_turn.unlock();
}

void device_fill_operations(DEVICE_OBJECT *device) {
    device->open = dev_open;
    device->close = dev_close;
    device->start_decode = dev_start_decode;
    device->stop_decode = dev_stop_decode;
    device->set_param = set_code_param;
    device->get_param = dev_get_param;
    device->get_engine = dev_get_engine;
    device->get_scan_type = dev_get_scan_type;
    device->ioctrl = dev_ioctrl;
    device->version = dev_version;
    device->change_engine = change_engine;
}
