// The scan-line pair's edge lists on hostile lines: the one walk that lists both signs
// against the two single-sign walks, on any samples, least step and capacity.
//
// Invariants (trap on violation): both lists equal the single-sign walks' entry for entry,
// a list without buffers stays empty, and no count passes its capacity.
//
// Input: [least step] [capacity] [flags: bit 0 no rising buffers] [samples...].
#include <cstdint>
#include <vector>

#include "linear_image/lineimg_edges.h"

namespace {

using namespace vexo;

#define EDGES_CHECK(cond)              \
    do {                               \
        if (!(cond)) __builtin_trap(); \
    } while (0)

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    const i32 minStep = data[0];
    const i32 cap = data[1] % 2 == 0 ? data[1] : 600;
    const bool noRise = (data[2] & 1) != 0;
    const std::vector<u8> s(data + 3, data + size);
    const i32 n = static_cast<i32>(s.size());
    const size_t room = 700;
    std::vector<i32> rp(room), rs(room), fp(room), fs(room), bp(room), bs(room), cp(room), cs(room);
    const u16 nr = LineImg_RisingEdges(s.data(), n, rp.data(), rs.data(), minStep, cap);
    const u16 nf = LineImg_FallingEdges(s.data(), n, fp.data(), fs.data(), minStep, cap);
    u16 br = 0xFFFF, bf = 0xFFFF;
    LineImg_BothEdges(s.data(), n, minStep, cap, noRise ? nullptr : bp.data(), bs.data(), &br, cp.data(), cs.data(),
                      &bf);
    EDGES_CHECK(br <= room && bf <= room && (cap <= 0 || (br <= cap && bf <= cap)));
    EDGES_CHECK(br == (noRise ? 0 : nr) && bf == nf);
    for (u16 k = 0; k < br; ++k) EDGES_CHECK(bp[k] == rp[k] && bs[k] == rs[k]);
    for (u16 k = 0; k < bf; ++k) EDGES_CHECK(cp[k] == fp[k] && cs[k] == fs[k]);
    return 0;
}
