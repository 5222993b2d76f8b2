// Atomic access to the plain fields that two threads touch outside mLock: the u32 fields of
// COMMON_STATE and THREAD_RECORD (mState, mEvent, mScanCount, mAwake, run, running) and the
// engine record's open flag. The records keep their C layout; every such access, in the
// runtime, the drivers and the service, goes through these so that the other thread sees it.
#pragma once

#include <stdint.h>

#include <atomic>

#include "readercore.h"

inline uint32_t common_load(const uint32_t &field) {
    return std::atomic_ref<uint32_t>(const_cast<uint32_t &>(field)).load(std::memory_order_acquire);
}

inline void common_store(uint32_t &field, uint32_t value) {
    std::atomic_ref<uint32_t>(field).store(value, std::memory_order_release);
}

// The engine record's open flag: set by the service thread that opens or closes the engine,
// read by the decode thread's open and close procedures (a reopen writes it while a cycle's
// close procedure may be reading it).
inline int32_t engine_opened(const ENGINE_RECORD *record) {
    return std::atomic_ref<int32_t>(const_cast<int32_t &>(record->opened)).load(std::memory_order_acquire);
}

inline void set_engine_opened(ENGINE_RECORD *record, int32_t value) {
    std::atomic_ref<int32_t>(record->opened).store(value, std::memory_order_release);
}

// The current cycle's event callback: written by a start on a service thread, read by
// the decode thread and the packet reader.
inline SCAN_EVENT_CALLBACK common_callback(COMMON_STATE *cs) {
    return std::atomic_ref<SCAN_EVENT_CALLBACK>(cs->mCallback).load(std::memory_order_acquire);
}
