/*
 * Holds the reader pointer, null before any static constructor can install one, and flushes each
 * verdict so that a later crash loses none.
 */
#include "support/peer_hook.h"

#include <cstdio>

namespace testkit {

PeerReader g_peerReader = nullptr;

bool NotePeer(const char *sweep, uint64_t key, const Frame &f, PeerSymbology s, const std::string &bytes) {
    if (g_peerReader == nullptr) return false;
    std::printf("peer: %s %llu %d\n", sweep, static_cast<unsigned long long>(key), g_peerReader(f, s, bytes) ? 1 : 0);
    std::fflush(stdout);
    return true;
}

}  // namespace testkit
