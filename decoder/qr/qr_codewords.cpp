// Model 2 codewords: masks, function-module map, codeword walk, block correction and the
// format and level/mask search.
#include "qr/qr_codewords.h"

#include <array>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "aztec_maxicode/azt_probes.h"
#include "core/state.h"
#include "qr/qr_format.h"
#include "qr/qr_matrix.h"
#include "qr/qr_segments.h"
#include "qr/qr_tables.h"
#include "toolkit/reed_solomon.h"

namespace vexo {

i32 g_qrSearchAllFormats = 1;

namespace {

constexpr i32 kQrRsCode = 2;
constexpr i32 kQrRsFieldSize = 256;
constexpr i32 kQrRsPolynomial = 0x11D;
// Largest block (version 40: 153 codewords) and largest data count (version 40-L).
constexpr i32 kMaxBlockCodewords = 256;
constexpr i32 kMaxDataCodewords = 2956;

i32 g_errorWord = kQrErrInitial;

// Scratch of one decode: the codewords as read and the corrected data codewords.
u8 g_codewords[kQrMaxCodewords];
u8 g_dataCodewords[kMaxDataCodewords];

bool ValidMatrix(const void *a, const void *b, i32 n) {
    return a != nullptr && b != nullptr && n >= kQrMinDimension && n <= kQrMaxDimension;
}

void MarkSquare(u8 *map, i32 n, i32 row0, i32 col0, i32 rows, i32 cols) {
    for (i32 r = row0; r < row0 + rows; ++r) {
        if (r < 0 || r >= n) continue;
        for (i32 c = col0; c < col0 + cols; ++c) {
            if (c >= 0 && c < n) map[r * n + c] = kQrFunctionModule;
        }
    }
}

void MarkFindersAndFormat(u8 *map, i32 n) {
    MarkSquare(map, n, 0, 0, 8, 8);
    MarkSquare(map, n, 0, n - 8, 8, 8);
    MarkSquare(map, n, n - 8, 0, 8, 8);
    MarkSquare(map, n, 8, n - 8, 1, 8);  // second format copy, low half
    MarkSquare(map, n, n - 8, 8, 8, 1);  // second format copy, high half and the dark module
    MarkSquare(map, n, 0, 8, 9, 1);      // first copy along column 8
    MarkSquare(map, n, 8, 0, 1, 8);      // first copy along row 8
}

void MarkVersionBlocks(u8 *map, i32 n) {
    MarkSquare(map, n, 0, n - 11, 6, 3);
    MarkSquare(map, n, n - 11, 0, 3, 6);
}

void Transpose(u8 *m, i32 n) {
    for (i32 r = 0; r < n; ++r) {
        for (i32 c = r + 1; c < n; ++c) {
            const u8 t = m[r * n + c];
            m[r * n + c] = m[c * n + r];
            m[c * n + r] = t;
        }
    }
}

// The blocks of one version and level as the interleaved stream holds them.
struct BlockLayout {
    QR_BLOCK_ROW row;
    i32 blocks;     // B
    i32 dataTotal;  // D
    i32 check;      // check codewords per block
};

BlockLayout MakeLayout(const QR_BLOCK_ROW &row) {
    return BlockLayout{row, row.count1 + row.count2, row.count1 * row.data1 + row.count2 * row.data2,
                       row.codewords1 - row.data1};
}

// Gathers block j lowest degree first (its last check codeword first) into out; answers its
// codeword count.
i32 GatherBlock(const BlockLayout &l, const u8 *codewords, i32 j, i32 *out) {
    const bool second = j >= l.row.count1;
    const i32 data = second ? l.row.data2 : l.row.data1;
    const i32 size = data + l.check;
    i32 k = size - 1;
    for (i32 t = 0; t < l.row.data1; ++t) out[k--] = codewords[t * l.blocks + j];
    if (second) out[k--] = codewords[l.row.data1 * l.blocks + (j - l.row.count1)];
    for (i32 t = 0; t < l.check; ++t) out[k--] = codewords[l.dataTotal + t * l.blocks + j];
    return size;
}

bool SameBlockLayout(i32 vi, i32 a, i32 b) {
    QR_BLOCK_ROW ra{};
    QR_BLOCK_ROW rb{};
    if (QR_GetBlockRow(vi, a, &ra) == 0 || QR_GetBlockRow(vi, b, &rb) == 0) return false;
    return ra.count1 == rb.count1 && ra.codewords1 == rb.codewords1 && ra.count2 == rb.count2 &&
           ra.codewords2 == rb.codewords2;
}

// Where two levels cut the codewords into the same blocks, every block of the stronger
// level is also a codeword of the weaker one, so a passing trial may belong to a stronger
// level: decoding with the weaker one would read check codewords as data. The strongest
// level of the same layout whose trial passes is the symbol's.
i32 StrongestPassingLevel(i32 vi, i32 level, u8 *output, i32 capacity) {
    for (i32 stronger = 3; stronger > level; --stronger) {
        if (!SameBlockLayout(vi, level, stronger)) continue;
        if (QR_CorrectBlocks(vi, stronger, g_codewords, output, capacity, 1) == 0) return stronger;
    }
    return level;
}

// Runs the first-block trial, and on success the full decode. A level read from format
// information is taken as it is; a guessed one gives way to the strongest of its layout.
// Answers 1 when the trial failed (search goes on), 0 decoded, -1 the full decode failed
// (search ends).
i32 TryCombination(i32 vi, i32 level, bool guessed, u8 *output, i32 capacity) {
    if (QR_CorrectBlocks(vi, level, g_codewords, output, capacity, 1) != 0) return 1;
    if (guessed) level = StrongestPassingLevel(vi, level, output, capacity);
    return QR_CorrectBlocks(vi, level, g_codewords, output, capacity, 0) == 0 ? 0 : -1;
}

// The four format candidates of the current orientation. Answers 1 when none passed.
i32 TryFormatCandidates(u8 *matrix, const u8 *map, i32 n, const i32 *masks, const i32 *levels, u8 *output,
                        i32 capacity, i32 total) {
    const i32 vi = QR_VersionIndexOfDimension(n);
    for (i32 k = 0; k < 4; ++k) {
        if (masks[k] < 0 || levels[k] < 0) continue;
        QR_ApplyDataMask(matrix, map, n, masks[k]);
        QR_ReadCodewords(g_codewords, matrix, map, n, total);
        const i32 result = TryCombination(vi, levels[k], false, output, capacity);
        if (result != 1) return result;
        QR_ApplyDataMask(matrix, map, n, masks[k]);
    }
    return 1;
}

// The codewords under every mask, read in one walk for the search below.
u8 g_maskCodewords[8 * kQrMaxCodewords];

// Every mask and level of one orientation, skipping the codes already tried (sorted, ending
// with -1). Answers 1 when none passed.
i32 SearchAllCombinations(u8 *matrix, const u8 *map, i32 n, const i32 *tried, i32 *position, i32 codeBase,
                          u8 *output, i32 capacity, i32 total) {
    const i32 vi = QR_VersionIndexOfDimension(n);
    // Applying, reading and removing each mask in turn walked the matrix 24 times.
    const i32 read = QR_ReadCodewordsAllMasks(g_maskCodewords, kQrMaxCodewords, matrix, map, n, total);
    for (i32 mask = 0; mask < 8; ++mask) {
        std::memcpy(g_codewords, g_maskCodewords + mask * kQrMaxCodewords, static_cast<size_t>(read));
        for (i32 level = 0; level < 4; ++level) {
            if (tried[*position] == mask + 8 * level + codeBase) {
                ++*position;
                continue;
            }
            const i32 result = TryCombination(vi, level, true, output, capacity);
            if (result != 1) {
                // The search ends with the matrix masked, as it was read.
                QR_ApplyDataMask(matrix, map, n, mask);
                return result;
            }
        }
    }
    return 1;
}

constexpr i32 MaskBitAt(i32 mask, i32 i, i32 j) {
    const i32 p = i * j;  // at most 176 * 176
    bool invert = false;
    switch (mask) {
        case 0: invert = (i + j) % 2 == 0; break;
        case 1: invert = i % 2 == 0; break;
        case 2: invert = j % 3 == 0; break;
        case 3: invert = (i + j) % 3 == 0; break;
        case 4: invert = (i / 2 + j / 3) % 2 == 0; break;
        case 5: invert = p % 2 + p % 3 == 0; break;
        case 6: invert = (p % 2 + p % 3) % 2 == 0; break;
        case 7: invert = (p % 3 + (i + j) % 2) % 2 == 0; break;
        default: return 0;
    }
    return invert ? 1 : 0;
}

// Bit m: mask m's bit at row i, column j. Every mask repeats over 12 rows (i / 2 mod 2 and
// i mod 6) and 6 columns (j / 3 mod 2 and j mod 6).
constexpr std::array<u8, 72> kMaskBytes = [] {
    std::array<u8, 72> a{};
    for (i32 i = 0; i < 12; ++i) {
        for (i32 j = 0; j < 6; ++j) {
            i32 b = 0;
            for (i32 m = 0; m < 8; ++m) b |= MaskBitAt(m, i, j) << m;
            a[static_cast<size_t>(i * 6 + j)] = static_cast<u8>(b);
        }
    }
    return a;
}();

// Byte m of kSpread[v] holds bit m of v: eight codewords built side by side in a word.
constexpr std::array<u64, 256> kSpread = [] {
    std::array<u64, 256> a{};
    for (i32 v = 0; v < 256; ++v) {
        for (i32 m = 0; m < 8; ++m) a[static_cast<size_t>(v)] |= static_cast<u64>((v >> m) & 1) << (8 * m);
    }
    return a;
}();

// The eight masks' bits at row i, column j (non-negative).
u8 MaskBitsAt(i32 i, i32 j) { return kMaskBytes[static_cast<size_t>((i % 12) * 6 + j % 6)]; }

}  // namespace

i32 QR_MaskBit(i32 mask, i32 column, i32 row) {
    if (column < 0 || row < 0) return 0;
    return MaskBitAt(mask, row, column);
}

i32 QR_ReadMaskedModule(const u8 *matrix, i32 x, i32 y, i32 stride, i32 mask) {
    if (matrix == nullptr || mask < 0 || mask > 7) return -1;
    return (matrix[static_cast<i64>(y) * stride + x] != 0 ? 1 : 0) ^ QR_MaskBit(mask, x, y);
}

namespace {

i32 ReadUnit(const u8 *matrix, i32 x, i32 y, i32 stride, i32 mask, i32 w, i32 h) {
    if (matrix == nullptr || mask < 0 || mask > 7) return -1;
    i32 value = 0;
    for (i32 k = 0; k < w * h; ++k) value |= QR_ReadMaskedModule(matrix, x + k % w, y + k / w, stride, mask) << k;
    return value;
}

}  // namespace

i32 QR_ReadUnit2x2(const u8 *matrix, i32 x, i32 y, i32 stride, i32 mask) { return ReadUnit(matrix, x, y, stride, mask, 2, 2); }
i32 QR_ReadUnit2x4(const u8 *matrix, i32 x, i32 y, i32 stride, i32 mask) { return ReadUnit(matrix, x, y, stride, mask, 2, 4); }
i32 QR_ReadUnit4x2(const u8 *matrix, i32 x, i32 y, i32 stride, i32 mask) { return ReadUnit(matrix, x, y, stride, mask, 4, 2); }

i32 QR_ApplyDataMask(u8 *matrix, const u8 *map, i32 n, i32 mask) {
    if (!ValidMatrix(matrix, map, n) || mask < 0 || mask > 7) return -1;
    for (i32 r = 0; r < n; ++r) {
        for (i32 c = 0; c < n; ++c) {
            if (map[r * n + c] == 0) matrix[r * n + c] ^= static_cast<u8>(MaskBitsAt(r, c) >> mask & 1);
        }
    }
    return 0;
}

void QR_MarkTimingLines(u8 *map, i32 n) {
    if (map == nullptr || n < kQrMinDimension || n > kQrMaxDimension) return;
    MarkSquare(map, n, 6, 0, 1, n);
    MarkSquare(map, n, 0, 6, n, 1);
}

void QR_MarkAlignmentPatterns(u8 *map, i32 n) {
    if (map == nullptr || !QR_IsDimension(n)) return;
    const i32 vi = QR_VersionIndexOfDimension(n);
    const i32 count = QR_GetAlignmentCount(vi);
    const u8 *coords = QR_GetAlignmentCoords(vi);
    for (i32 ia = 0; ia < count; ++ia) {
        for (i32 ib = ia; ib < count; ++ib) {
            const i32 a = coords[ia];
            const i32 b = coords[ib];
            // The patterns that would overlap a finder are left out.
            const auto overlapsFinder = [n](i32 r, i32 c) {
                return (r == 6 && c == 6) || (r == 6 && c == n - 7) || (r == n - 7 && c == 6);
            };
            if (!overlapsFinder(b, a)) MarkSquare(map, n, b - 2, a - 2, 5, 5);
            if (!overlapsFinder(a, b)) MarkSquare(map, n, a - 2, b - 2, 5, 5);
        }
    }
}

i32 QR_BuildFunctionMap(u8 *map, i32 n) {
    if (map == nullptr || !QR_IsDimension(n)) return 0;
    for (i32 i = 0; i < n * n; ++i) map[i] = 0;
    MarkFindersAndFormat(map, n);
    if (QR_VersionIndexOfDimension(n) > 5) MarkVersionBlocks(map, n);
    QR_MarkAlignmentPatterns(map, n);
    QR_MarkTimingLines(map, n);
    return 1;
}

namespace {

// The data modules in codeword order (the two-column zigzag from the bottom-right corner,
// skipping column 6) until `count` codewords: take(row, col) for each module, then
// store(k) after the eighth of codeword k. Answers the codewords completed.
template <class Take, class Store>
i32 WalkCodewords(const u8 *map, i32 n, i32 count, Take take, Store store) {
    i32 read = 0;
    i32 bits = 0;
    bool upward = true;
    for (i32 right = n - 1; right >= 1 && read < count; right -= 2) {
        if (right == 6) right = 5;  // the vertical timing pattern is no strip column
        for (i32 step = 0; step < n && read < count; ++step) {
            const i32 row = upward ? n - 1 - step : step;
            for (i32 col = right; col >= right - 1; --col) {
                if (map[row * n + col] != 0) continue;
                take(row, col);
                if (++bits < 8) continue;
                store(read++);
                bits = 0;
                if (read == count) break;
            }
        }
        upward = !upward;
    }
    return read;
}

}  // namespace

i32 QR_ReadCodewords(u8 *codewords, const u8 *matrix, const u8 *map, i32 n, i32 count) {
    if (codewords == nullptr || !ValidMatrix(matrix, map, n) || count <= 0) return 0;
    i32 value = 0;
    return WalkCodewords(
        map, n, count, [&](i32 row, i32 col) { value = (value << 1) | (matrix[row * n + col] != 0 ? 1 : 0); },
        [&](i32 k) {
            codewords[k] = static_cast<u8>(value);
            value = 0;
        });
}

i32 QR_ReadCodewordsAllMasks(u8 *out, i32 stride, const u8 *matrix, const u8 *map, i32 n, i32 count) {
    if (out == nullptr || !ValidMatrix(matrix, map, n) || count <= 0 || stride < count) return 0;
    u64 lanes = 0;
    return WalkCodewords(
        map, n, count,
        [&](i32 row, i32 col) {
            // A masked module reads dark where it is non-zero: 0 and 1 swap under a mask bit,
            // any other value stays dark.
            const u8 v = matrix[row * n + col];
            const u8 masks = MaskBitsAt(row, col);
            const u8 dark = v > 1 ? u8{0xFF} : static_cast<u8>(v != 0 ? ~masks : masks);
            lanes = ((lanes << 1) & 0xFEFEFEFEFEFEFEFEull) | kSpread[dark];
        },
        [&](i32 k) {
            const u64 word = lanes;  // held apart: a byte store could otherwise alias it
            lanes = 0;
            for (i32 m = 0; m < 8; ++m) out[m * stride + k] = static_cast<u8>(word >> (8 * m));
        });
}

namespace {

// First blocks whose trial failed in this image. The matrix stages sample one symbol again
// from other finder triples and grid fits: matrices a few modules apart miss the failed
// matrix memo below, yet a mask and level's first block is often the same bytes again, and
// its correction fails again (1,165 of 1,645 trials on a blurred version 2 frame). The
// correction depends on the bytes, their count and the check count alone: kept so, compared
// whole; a slot of another image is empty.
constexpr i32 kTrialSlots = 1024;
constexpr i32 kTrialProbes = 8;
constexpr u32 kTrialPoolBytes = 32768;

struct FAILED_TRIAL {
    u32 generation;  // 0: never used
    u32 offset;      // of its bytes in the pool
    u16 size;
    u16 check;
};

struct FAILED_TRIALS {
    FAILED_TRIAL slots[kTrialSlots];
    u8 pool[kTrialPoolBytes];
    u32 used = 0;
    u32 generation = 0;
    u32 image = 0;
};
FAILED_TRIALS g_trials;

u64 BlockHash(const u8 *b, i32 size, i32 check) {
    u64 h = static_cast<u64>(size) * 0x9E3779B97F4A7C15ull ^ static_cast<u64>(check);
    i32 i = 0;
    for (; i + 8 <= size; i += 8) {
        u64 w = 0;
        std::memcpy(&w, b + i, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    for (; i < size; ++i) h = (h ^ b[i]) * 0x100000001B3ull;
    return h ^ (h >> 29);
}

// The slot kept for the block's bytes (*kept), else a free slot to keep them in (-1 for none).
i32 FindTrial(const u8 *bytes, i32 size, i32 check, u64 h, bool *kept) {
    const FAILED_TRIALS &t = g_trials;
    *kept = false;
    for (i32 p = 0; p < kTrialProbes; ++p) {
        const i32 slot = static_cast<i32>((h + static_cast<u64>(p)) & (kTrialSlots - 1));
        const FAILED_TRIAL &e = t.slots[slot];
        if (e.generation != t.generation) return slot;
        if (e.size == size && e.check == check && std::memcmp(t.pool + e.offset, bytes, static_cast<size_t>(size)) == 0) {
            *kept = true;
            return slot;
        }
    }
    return -1;
}

// The trial of a first block: 0 corrected, -1 not. Nothing is looked up before the image has
// a failed trial kept, so that a clean read pays no hash.
i32 FirstBlockTrial(i32 *block, i32 size, i32 check) {
    FAILED_TRIALS &t = g_trials;
    if (t.generation == 0 || t.image != g_state.imageSerial) {
        if (++t.generation == 0) {
            for (FAILED_TRIAL &e : t.slots) e.generation = 0;
            t.generation = 1;
        }
        t.image = g_state.imageSerial;
        t.used = 0;
    }
    u8 bytes[kMaxBlockCodewords];
    u64 h = 0;
    i32 free = -1;
    const bool looked = t.used != 0;
    if (looked) {
        for (i32 k = 0; k < size; ++k) bytes[k] = static_cast<u8>(block[k]);
        h = BlockHash(bytes, size, check);
        bool kept = false;
        free = FindTrial(bytes, size, check, h, &kept);
        if (kept) return -1;
    }
    if (RS_DecodeBlockQr(block, size, check) == 0) return 0;
    // A correction that fails leaves the block as it was given.
    if (!looked) {
        for (i32 k = 0; k < size; ++k) bytes[k] = static_cast<u8>(block[k]);
        h = BlockHash(bytes, size, check);
        bool kept = false;
        free = FindTrial(bytes, size, check, h, &kept);
    }
    if (free >= 0 && t.used + static_cast<u32>(size) <= kTrialPoolBytes) {
        std::memcpy(t.pool + t.used, bytes, static_cast<size_t>(size));
        t.slots[free] = FAILED_TRIAL{t.generation, t.used, static_cast<u16>(size), static_cast<u16>(check)};
        t.used += static_cast<u32>(size);
    }
    return -1;
}

}  // namespace

i32 QR_CorrectBlocks(i32 vi, i32 level, const u8 *codewords, u8 *output, i32 capacity, i32 trial) {
    if (vi < 0 || vi > 39) {
        g_errorWord = kQrErrVersion;
        return -3;
    }
    QR_BLOCK_ROW row{};
    if (QR_GetBlockRow(vi, level, &row) == 0) {
        g_errorWord = kQrErrSearch;
        return -3;
    }
    if (codewords == nullptr) {
        g_errorWord = kQrErrBlock;
        return trial != 0 ? -1 : -2;
    }
    RS_ResetField();
    RS_SelectField(kQrRsCode, kQrRsFieldSize, kQrRsPolynomial);
    const BlockLayout l = MakeLayout(row);
    i32 block[kMaxBlockCodewords];
    i32 out = 0;
    for (i32 j = 0; j < l.blocks; ++j) {
        const i32 size = GatherBlock(l, codewords, j, block);
        if (trial != 0) return FirstBlockTrial(block, size, l.check);
        const i32 rc = RS_DecodeBlockQr(block, size, l.check);
        if (rc != 0) {
            g_errorWord = kQrErrBlock;
            return -2;
        }
        for (i32 k = size - 1; k >= l.check; --k) g_dataCodewords[out++] = static_cast<u8>(block[k]);
    }
    if (QR_DecodeSegments(g_dataCodewords, out, vi, output, capacity) != 0) {
        g_errorWord = kQrErrSegments;
        return -1;
    }
    return 0;
}

namespace {

// The matrices of this image whose every mask and level failed its trial. The matrix stages
// sample the same modules again on a clean print (a later pass, another region over the same
// symbol), and a failed search on the same modules and map fails again the same way, leaving
// the matrix and map as given: its result is answered from here. Each is kept as bits and
// compared whole: the matrix's values (a matrix holding others is not kept), then whether
// each map value is non-zero, all the search asks of the map.
constexpr i32 kFailedMatrices = 8;
constexpr i32 kPlaneBytes = (kQrMaxDimension * kQrMaxDimension + 7) / 8;

struct FAILED_MATRIX {
    i32 n;
    i32 searchAll;
    u8 bits[2 * kPlaneBytes];
};

struct FAILED_MATRICES {
    FAILED_MATRIX entries[kFailedMatrices];
    i32 count = 0;
    i32 next = 0;
    u32 image = 0;  // the image serial they belong to
};
FAILED_MATRICES g_failed;

// Bit k of the 16-bit answer: value i + k of the plane is non-zero, for the sixteen values
// from i (i + 16 <= the plane's cells); -1 when a matrix value is neither 0 nor 1.
[[gnu::always_inline]] inline i32 SixteenBits(const u8 *v, i32 i, bool isMatrix) {
#if defined(__SSE2__)
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(v + i));
    const __m128i one = _mm_set1_epi8(1);
    if (isMatrix && _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(x, one), one)) != 0xFFFF) return -1;
    return ~_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_setzero_si128())) & 0xFFFF;
#else
    i32 m = 0;
    for (i32 k = 0; k < 16; ++k) {
        if (isMatrix && v[i + k] > 1) return -1;
        m |= (v[i + k] != 0 ? 1 : 0) << k;
    }
    return m;
#endif
}

// The plane's bits into out ((cells + 7) / 8 bytes); false when a matrix value is neither 0
// nor 1 (a larger one reads dark under every mask, unlike 1).
bool PackPlane(const u8 *v, i32 cells, bool isMatrix, u8 *out) {
    i32 i = 0;
    for (; i + 16 <= cells; i += 16) {
        const i32 m = SixteenBits(v, i, isMatrix);
        if (m < 0) return false;
        out[i / 8] = static_cast<u8>(m);
        out[i / 8 + 1] = static_cast<u8>(m >> 8);
    }
    std::memset(out + i / 8, 0, static_cast<size_t>((cells + 7) / 8 - i / 8));
    for (; i < cells; ++i) {
        if (isMatrix && v[i] > 1) return false;
        out[i / 8] = static_cast<u8>(out[i / 8] | ((v[i] != 0 ? 1 : 0) << (i % 8)));
    }
    return true;
}

// Whether the plane's bits are those kept in bits, walked until the first difference (most
// kept matrices differ early).
bool SamePlane(const u8 *v, i32 cells, bool isMatrix, const u8 *bits) {
    i32 i = 0;
    for (; i + 16 <= cells; i += 16) {
        if (SixteenBits(v, i, isMatrix) != (bits[i / 8] | bits[i / 8 + 1] << 8)) return false;
    }
    for (; i < cells; ++i) {
        if ((isMatrix && v[i] > 1) || (v[i] != 0 ? 1 : 0) != (bits[i / 8] >> (i % 8) & 1)) return false;
    }
    return true;
}

bool FailedBefore(const u8 *matrix, const u8 *map, i32 n) {
    const i32 cells = n * n;
    const i32 plane = (cells + 7) / 8;
    for (i32 k = 0; k < g_failed.count; ++k) {
        const FAILED_MATRIX &e = g_failed.entries[k];
        if (e.n == n && e.searchAll == g_qrSearchAllFormats && SamePlane(matrix, cells, true, e.bits) &&
            SamePlane(map, cells, false, e.bits + plane))
            return true;
    }
    return false;
}

// At the end of a failed search, the matrix and map back as they were given.
void RememberFailure(const u8 *matrix, const u8 *map, i32 n) {
    FAILED_MATRIX &e = g_failed.entries[g_failed.next];
    const i32 cells = n * n;
    e.n = 0;  // the slot's old bits are being overwritten: it matches nothing unless packed whole
    if (!PackPlane(matrix, cells, true, e.bits) || !PackPlane(map, cells, false, e.bits + (cells + 7) / 8)) return;
    e.n = n;
    e.searchAll = g_qrSearchAllFormats;
    g_failed.next = (g_failed.next + 1) % kFailedMatrices;
    if (g_failed.count < kFailedMatrices) ++g_failed.count;
}

}  // namespace

void QR_ForgetFailedMatrices() { g_failed.count = g_failed.next = 0; }

i32 QR_DecodeModel2(u8 *matrix, u8 *map, i32 n, u8 *output, i32 capacity) {
    if (!ValidMatrix(matrix, map, n) || !QR_IsDimension(n)) {
        g_errorWord = kQrErrVersion;
        return -1;
    }
    const i32 total = QR_GetTotalCodewords(QR_VersionIndexOfDimension(n));
    if (output == nullptr || capacity < total) {
        g_errorWord = kQrErrCapacity;
        return -1;
    }
    if (g_failed.image != g_state.imageSerial) {
        QR_ForgetFailedMatrices();
        g_failed.image = g_state.imageSerial;
    }
    if (FailedBefore(matrix, map, n)) {
        g_errorWord = kQrErrSearch;
        return -1;
    }
    i32 masks[8];
    i32 levels[8];
    QR_ReadFormatCandidates(matrix, n, masks, levels);
    i32 result = TryFormatCandidates(matrix, map, n, masks, levels, output, capacity, total);
    if (result != 1) return result;
    Transpose(matrix, n);
    Transpose(map, n);
    result = TryFormatCandidates(matrix, map, n, masks + 4, levels + 4, output, capacity, total);
    if (result != 1) return result;
    Transpose(matrix, n);
    Transpose(map, n);
    if (g_qrSearchAllFormats == 0) {
        g_errorWord = kQrErrSearch;
        RememberFailure(matrix, map, n);
        return -1;
    }

    // Nine slots: the sort uses the last one as work space, then it ends the list.
    i32 tried[9];
    for (i32 k = 0; k < 8; ++k) {
        tried[k] = masks[k] < 0 || levels[k] < 0 ? -1 : masks[k] + 8 * levels[k] + (k >= 4 ? 32 : 0);
    }
    Azt_SortInts(tried, 8);
    tried[8] = -1;
    i32 position = 0;
    result = SearchAllCombinations(matrix, map, n, tried, &position, 0, output, capacity, total);
    if (result != 1) return result;
    Transpose(matrix, n);
    Transpose(map, n);
    result = SearchAllCombinations(matrix, map, n, tried, &position, 32, output, capacity, total);
    if (result != 1) return result;
    Transpose(matrix, n);
    Transpose(map, n);
    g_errorWord = kQrErrSearch;
    RememberFailure(matrix, map, n);
    return -1;
}

i32 QR_GetErrorWord() { return g_errorWord; }
void QR_SetErrorWord(i32 value) { g_errorWord = value; }

}  // namespace vexo
