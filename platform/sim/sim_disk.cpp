// A full disk for tests: the file seam of plat_fopen sends writes under one folder to
// /dev/full, so that the kernel itself refuses them with ENOSPC.
#include <string.h>

#include <mutex>
#include <string>

#include "plat.h"
#include "sim.h"

namespace {

std::mutex g_lock;
std::string g_full_prefix;  // host path of the full folder, with a trailing separator

bool writes(const char *mode) { return strpbrk(mode, "wa+") != nullptr; }

FILE *full_disk_fopen(const char *host_path, const char *mode) {
    bool full;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        full = !g_full_prefix.empty() && strncmp(host_path, g_full_prefix.c_str(), g_full_prefix.size()) == 0;
    }
    if (!full || !writes(mode)) return fopen(host_path, mode);
    // The directory entry still has room: the file is there, empty, as a full partition
    // leaves it.
    FILE *created = fopen(host_path, mode);
    if (created == nullptr) return nullptr;
    fclose(created);
    return fopen("/dev/full", mode);
}

}  // namespace

void sim_full_disk_install(const char *device_dir) {
    char host[PLAT_PATH_MAX];
    if (device_dir == nullptr || plat_path(device_dir, host, sizeof host) < 0) return;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_full_prefix = host;
        if (g_full_prefix.empty() || g_full_prefix.back() != '/') g_full_prefix += '/';
    }
    plat_fopen_install(full_disk_fopen);
}

void sim_full_disk_remove() {
    plat_fopen_install(nullptr);
    std::lock_guard<std::mutex> guard(g_lock);
    g_full_prefix.clear();
}
