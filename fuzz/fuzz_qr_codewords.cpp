// QR Code block correction on hostile codewords, and the failed trials it keeps. Every input
// of a run belongs to one image, so the kept first blocks pile up from input to input (the
// slots and the pool fill). Invariants (trap on violation): a trial answers as the first
// block's correction does afresh, twice in a row and for the stream with a byte changed; a
// full decode answers 0, -1 or -2, and -2 where the trial failed.
//
// Input: [version index] [level, low two bits] then the codewords (zeros pad them to the
// version's count).
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "qr/qr_codewords.h"
#include "qr/qr_matrix.h"
#include "qr/qr_segments.h"
#include "qr/qr_tables.h"
#include "toolkit/reed_solomon.h"

namespace {

using namespace vexo;

#define QR_CHECK(cond)                 \
    do {                               \
        if (!(cond)) __builtin_trap(); \
    } while (0)

uint8_t g_codewords[kQrMaxCodewords];
uint8_t g_text[kQrTextCapacity];

// The first block's correction, gathered here from the interleaved stream (lowest degree
// first: its last check codeword first) and corrected over QR Code's field (x^8 + x^4 + x^3 +
// x^2 + 1).
int FreshFirstBlock(const QR_BLOCK_ROW &r) {
    const int blocks = r.count1 + r.count2;
    const int dataTotal = r.count1 * r.data1 + r.count2 * r.data2;
    const int check = r.codewords1 - r.data1;
    const int size = r.data1 + check;
    int block[256];
    int k = size - 1;
    for (int t = 0; t < r.data1; ++t) block[k--] = g_codewords[t * blocks];
    for (int t = 0; t < check; ++t) block[k--] = g_codewords[dataTotal + t * blocks];
    RS_ResetField();
    RS_SelectField(2, 256, 0x11D);
    return RS_DecodeBlockQr(block, size, check);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const int vi = data[0] % 40;
    const int level = data[1] & 3;
    QR_BLOCK_ROW r{};
    if (QR_GetBlockRow(vi, level, &r) == 0 || r.count1 < 1) return 0;
    const int total = QR_GetTotalCodewords(vi);
    std::memset(g_codewords, 0, sizeof g_codewords);
    std::memcpy(g_codewords, data + 2, std::min<size_t>(size - 2, static_cast<size_t>(total)));
    for (int variant = 0; variant < 3; ++variant) {
        if (variant > 0) g_codewords[(variant * 7 + data[0]) % total] ^= static_cast<uint8_t>(data[1] | 1);
        const int trial = QR_CorrectBlocks(vi, level, g_codewords, g_text, kQrTextCapacity, 1);
        QR_CHECK(trial == (FreshFirstBlock(r) == 0 ? 0 : -1));
        QR_CHECK(QR_CorrectBlocks(vi, level, g_codewords, g_text, kQrTextCapacity, 1) == trial);
        const int full = QR_CorrectBlocks(vi, level, g_codewords, g_text, kQrTextCapacity, 0);
        QR_CHECK(full == 0 || full == -1 || full == -2);
        QR_CHECK(trial == 0 || full == -2);
    }
    return 0;
}
