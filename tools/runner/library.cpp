/*
 * Loads a decoder shared library, binds its entry points and can put it back to its state at load.
 * Load binds a new library before it lets go of the old one, then Snapshot copies the library's
 * writable memory. Reload writes that copy back or, without one, closes the library and loads it
 * again. ReloadingReset joins Reload and the decoder's init into the reset a StillReader runs
 * before a read.
 */
#include "runner/library.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstring>

namespace runner {

namespace {

// Keeps the first name not found in *missing, so Load can bind them all in a row and check once.
template <typename Fn>
bool Bind(void *handle, const char *name, Fn *slot, std::string *missing) {
    *slot = reinterpret_cast<Fn>(dlsym(handle, name));
    if (*slot == nullptr && missing->empty()) *missing = name;
    return *slot != nullptr;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RUNNER_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define RUNNER_SANITIZED 1
#endif
#endif

#ifndef RUNNER_SANITIZED
struct WritableSearch {
    uintptr_t base = 0;
    uintptr_t begin = 0, end = 0;
};

// The writable part of the loaded object at search->base: its writable segment after the
// part made read-only once relocated.
int FindWritable(struct dl_phdr_info *info, size_t, void *data) {
    auto *search = static_cast<WritableSearch *>(data);
    // Returning 0 makes dl_iterate_phdr go on to the next object; the 1 below ends the walk.
    if (info->dlpi_addr != search->base) return 0;
    uintptr_t begin = 0, end = 0, relroEnd = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_LOAD && (ph.p_flags & PF_W) != 0) {
            begin = info->dlpi_addr + ph.p_vaddr;
            end = begin + ph.p_memsz;
        } else if (ph.p_type == PT_GNU_RELRO) {
            relroEnd = info->dlpi_addr + ph.p_vaddr + ph.p_memsz;
        }
    }
    if (end == 0) return 0;
    // A segment 0x3000 to 0x9000 with its read-only part ending at 0x4000 gives 0x4000 to 0x9000:
    // writing below that would fault. Without such a part relroEnd is 0 and begin stays.
    search->begin = std::max(begin, std::min(relroEnd, end));
    search->end = end;
    return 1;
}
#endif

}  // namespace

DecoderLibrary::~DecoderLibrary() {
    if (handle_ != nullptr) dlclose(handle_);
}

bool DecoderLibrary::Load(const std::string &path, std::string *error) {
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror clears its message when read, so it is called once and kept.
        const char *why = dlerror();
        *error = why != nullptr ? why : "cannot load " + path;
        return false;
    }
    DecoderApi api;
    std::string missing;
    Bind(handle, "ZPT_SE_VexoDec_Init", &api.init, &missing);
    Bind(handle, "ZPT_SE_VexoDec_Set", &api.set, &missing);
    Bind(handle, "ZPT_SE_VexoDec_Get", &api.get, &missing);
    Bind(handle, "ZPT_SE_VexoDec_Decode", &api.decode, &missing);
    Bind(handle, "X3_Dec_TSI", &api.tsi, &missing);
    Bind(handle, "ZPT_SE_VexoConnect_Init", &api.connectInit, &missing);
    if (!missing.empty()) {
        *error = path + ": no function " + missing;
        dlclose(handle);
        return false;
    }
    if (handle_ != nullptr) dlclose(handle_);
    handle_ = handle;
    api_ = api;
    path_ = path;
    // Taken before any init call through api_, so the copy holds no settings or results.
    Snapshot();
    return true;
}

void DecoderLibrary::Snapshot() {
    writable_ = nullptr;
    atLoad_.clear();
#ifndef RUNNER_SANITIZED
    struct link_map *map = nullptr;
    if (dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return;
    WritableSearch search;
    search.base = map->l_addr;
    if (dl_iterate_phdr(&FindWritable, &search) == 0 || search.end <= search.begin) return;
    writable_ = reinterpret_cast<uint8_t *>(search.begin);
    atLoad_.assign(writable_, writable_ + (search.end - search.begin));
#endif
}

// After a restore in place the handle and function pointers stay valid; the other path replaces
// them.
bool DecoderLibrary::Reload(std::string *error) {
    if (writable_ != nullptr) {
        // Page by page, only where it changed: a frame touches a small part of the buffers.
        constexpr size_t kPage = 4096;
        for (size_t at = 0; at < atLoad_.size(); at += kPage) {
            const size_t n = std::min(kPage, atLoad_.size() - at);
            if (std::memcmp(writable_ + at, atLoad_.data() + at, n) != 0) std::memcpy(writable_ + at, atLoad_.data() + at, n);
        }
        return true;
    }
    // Closed first, since dlopen of a library still open returns the same one with its globals as
    // they are.
    if (handle_ != nullptr) dlclose(handle_);
    handle_ = nullptr;
    api_ = DecoderApi{};
    return Load(path_, error);
}

// The function holds both pointers, so library and error must outlive it.
ResetFn ReloadingReset(DecoderLibrary *library, std::string *error) {
    return [library, error](DecoderApi *api) {
        if (!library->Reload(error)) return false;
        *api = library->api();
        return api->init() == 1;
    };
}

}  // namespace runner
