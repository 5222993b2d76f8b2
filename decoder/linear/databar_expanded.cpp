// GS1 DataBar Expanded and Expanded stacked: runs of symbol-character pairs read on one line,
// voted into a store that lives across lines, and, once the store holds a whole consistent
// pair sequence, the checksum and the element strings of the bit stream.

#include <cstring>

#include "core/state.h"
#include "linear/databar.h"
#include "linear/line_toolkit.h"

namespace vexo {

namespace {

constexpr i32 Finder(i32 a, i32 b, i32 c, i32 d) { return a << 16 | b << 12 | c << 8 | d << 4 | 1; }

struct WEIGHT_ROWS {
    u8 v[2 * kExpandedFinderIds][9];
};

// Row 0 weighs the check character (nothing); row j of the others weighs element i with
// 3^(8(j - 1) + i) mod 211.
constexpr WEIGHT_ROWS MakeWeights() {
    WEIGHT_ROWS t{};
    int p = 1;
    for (int j = 0; j < 2 * kExpandedFinderIds; ++j) {
        t.v[j][0] = static_cast<u8>(j / 2);
        for (int i = 0; i < 8 && j > 0; ++i) {
            t.v[j][1 + i] = static_cast<u8>(p);
            p = p * 3 % 211;
        }
    }
    return t;
}
constexpr WEIGHT_ROWS kWeightRows = MakeWeights();
static_assert(kWeightRows.v[1][1] == 1 && kWeightRows.v[1][6] == 32 && kWeightRows.v[0][8] == 0);

constexpr u32 kMetaCount = 0xFFu;
// Read only from unsure characters (scaled or marginal widths) and not yet seen on a second
// line of one image.
constexpr u32 kMetaUnsure = 1u << 8;
// Lines of the image it was last seen in that read it (up to 3).
constexpr int kMetaNowShift = 10;
constexpr u32 kMetaNow = 3u << kMetaNowShift;
constexpr int kMetaStreakShift = 18;
constexpr u32 kMetaStreak = 7u << kMetaStreakShift;
constexpr u32 kMetaNoRight = 1u << 21;
constexpr int kMetaSequenceShift = 22;

}  // namespace

const i32 kExpandedFinderKeys[kExpandedFinders] = {
    Finder(1, 8, 4, 1), Finder(3, 6, 4, 1), Finder(3, 4, 6, 1),
    Finder(3, 2, 8, 1), Finder(2, 6, 5, 1), Finder(2, 2, 9, 1),
};

const DATABAR_GROUP kExpandedGroupTable[kExpandedGroups] = {
    {0, 12, 5, 7, 2, 87, 4},
    {348, 10, 7, 5, 4, 52, 20},
    {1388, 8, 9, 4, 5, 30, 52},
    {2948, 6, 11, 3, 6, 10, 104},
    {3988, 4, 13, 1, 8, 1, 204},
};
static_assert(3988 + 204 == 4192, "Expanded values fill 0..4191");

const u8 kExpandedWeights[2 * kExpandedFinderIds][9] = {
#define ROW(j)                                                                                                     \
    {kWeightRows.v[j][0], kWeightRows.v[j][1], kWeightRows.v[j][2], kWeightRows.v[j][3], kWeightRows.v[j][4],      \
     kWeightRows.v[j][5], kWeightRows.v[j][6], kWeightRows.v[j][7], kWeightRows.v[j][8]}
    ROW(0),  ROW(1),  ROW(2),  ROW(3),  ROW(4),  ROW(5),  ROW(6),  ROW(7),  ROW(8),  ROW(9),  ROW(10), ROW(11),
    ROW(12), ROW(13), ROW(14), ROW(15), ROW(16), ROW(17), ROW(18), ROW(19), ROW(20), ROW(21), ROW(22), ROW(23),
#undef ROW
};

// Finder ids (2 x letter, + 1 for the second form) of symbols of 2 to 11 pairs.
const u8 kExpandedSequenceTable[kExpandedSequences][kExpandedMaxPairs] = {
    {0, 1},
    {0, 3, 2},
    {0, 5, 2, 7},
    {0, 9, 2, 7, 4},
    {0, 9, 2, 7, 6, 11},
    {0, 9, 2, 7, 8, 11, 10},
    {0, 1, 2, 3, 4, 5, 6, 7},
    {0, 1, 2, 3, 4, 5, 6, 9, 8},
    {0, 1, 2, 3, 4, 5, 6, 9, 10, 11},
    {0, 1, 2, 3, 4, 7, 6, 9, 8, 11, 10},
};
const u8 kExpandedLastFinder[kExpandedSequences] = {1, 2, 7, 4, 11, 10, 7, 8, 11, 10};

EXPANDED_STATE g_dataBarExpanded;

namespace {

i32 Abs(i32 v) { return v < 0 ? -v : v; }

bool Within(i32 a, i32 b, i32 num, i32 den) { return den * a <= num * b && den * b <= num * a; }

int EntryCount(int id) { return static_cast<int>(g_dataBarExpanded.store.occupancy >> (30 - 2 * id) & 3u); }

void SetEntryCount(int id, int count) {
    const u32 shift = static_cast<u32>(30 - 2 * id);
    u32 &occupancy = g_dataBarExpanded.store.occupancy;
    occupancy = (occupancy & ~(3u << shift)) | (static_cast<u32>(count) << shift);
}

}  // namespace

int DataBar_ReadExpandedFinder(const i32 *pos, int keyOrder) {
    i32 w[5];
    for (int k = 0; k < 5; ++k) {
        const i32 width = Abs(pos[k + 1] - pos[k]);
        w[keyOrder ? k : 4 - k] = width;
    }
    const i32 T = w[0] + w[1] + w[2] + w[3] + w[4];
    if (T <= 0) return -1;
    const i32 tail = w[3] + w[4];
    if (w[0] + w[1] < tail || w[1] + w[2] < tail || w[2] + w[3] < tail) return -1;
    if (30 * (w[0] + w[1]) < 6 * T || 30 * (w[1] + w[2]) < 19 * T || 30 * tail < 3 * T || 30 * tail > 6 * T) return -1;
    i32 tenths[5];
    for (int k = 0; k < 5; ++k) tenths[k] = (T + 300 * w[k]) / (2 * T);
    int best = -1;
    i32 bestDistance = 150;
    for (int f = 0; f < kExpandedFinders; ++f) {
        i32 distance = 0;
        for (int k = 0; k < 5; ++k) distance += Abs(tenths[k] - 10 * (kExpandedFinderKeys[f] >> (16 - 4 * k) & 0xF));
        if (distance < bestDistance) {
            bestDistance = distance;
            best = f;
        }
    }
    if (best < 0 || bestDistance > 40) return -1;
    i32 large = 0;
    for (int k = 0; k < 5; ++k) {
        const i32 d = Abs(tenths[k] - 10 * (kExpandedFinderKeys[best] >> (16 - 4 * k) & 0xF));
        if (d >= 5) large += d;
    }
    if (large > 25) return -1;
    return 2 * best + (keyOrder ? 0 : 1);
}

namespace {

u32 WordOf(const i32 *m) {
    u32 word = 0;
    i32 sum = 0;
    for (int k = 0; k < 8; ++k) {
        if (m[k] < 1 || m[k] > 8) return 0;
        sum += m[k];
        word = word << 4 | static_cast<u32>(m[k]);
    }
    return sum == 17 ? word : 0;
}

// Whether the pair sums of `near` rounded the other way, any of them, give another valid
// character: only then can the reading have gone wrong unseen. Where none does, the widths
// rule out every reading but this one (a sum near its boundary, read either way, most often
// leaves no 17-module character of a group). More than four such sums: taken as unsure.
bool OtherWayReads(const i32 *pairs, const i32 *otherWay, u32 near, u32 word) {
    int bits[7];
    int count = 0;
    for (int k = 0; k < 7; ++k)
        if ((near & (1u << k)) != 0) bits[count++] = k;
    if (count > 4) return true;
    for (u32 subset = 1; subset < (1u << count); ++subset) {
        i32 p[7], m[8];
        for (int k = 0; k < 7; ++k) p[k] = pairs[k];
        for (int j = 0; j < count; ++j)
            if ((subset & (1u << j)) != 0) p[bits[j]] = otherWay[bits[j]];
        Line_PairsToWidthsEven(p, m, 17, 4);
        const u32 other = WordOf(m);
        if (other != 0 && other != word && DataBar_ExpandedValue(other, nullptr, nullptr) >= 0) return true;
    }
    return false;
}

}  // namespace

u32 DataBar_ReadExpandedWord(const i32 *pos, int *flags) {
    i32 w[8];
    for (int k = 0; k < 8; ++k) w[k] = Abs(pos[k + 1] - pos[k]);
    const i32 T = Abs(pos[8] - pos[0]);
    if (T <= 0) return 0;
    i32 pairs[7], m[8];
    // A pair sum that lies within a twentieth of a module of its rounding boundary may have
    // gone either way, into another valid character that only the mod-211 check can refuse
    // (a tenth also holds back clean 2 px frames whose rows no second line reads alike).
    u32 near = 0;        // the pairs so near, bit k
    i32 otherWay[7];     // each pair sum rounded the other way
    for (int k = 0; k < 7; ++k) {
        const i32 num = 34 * (w[k] + w[k + 1]);
        pairs[k] = (T + num) / (2 * T);
        otherWay[k] = num % (2 * T) >= T ? pairs[k] - 1 : pairs[k] + 1;
        if (10 * Abs(num % (2 * T) - T) < T) near |= 1u << k;
    }
    Line_PairsToWidthsEven(pairs, m, 17, 4);
    const u32 word = WordOf(m);
    if (word == 0 || DataBar_ExpandedValue(word, nullptr, nullptr) >= 0) {
        if (word != 0 && near != 0 && OtherWayReads(pairs, otherWay, near, word) && flags != nullptr)
            *flags |= kExpandedMarginal;
        return word;
    }
    // Under motion blur at under 2 px a module one pair sum rounds a module off and the
    // widths after it follow it, so that no group fits: the elements' own widths scaled to
    // the nearest groups, as the other DataBar characters are read. Only a word of 17
    // modules is read again, so that no line finds a pair it did not find before.
    for (int rank = 0; rank < 2; ++rank) {
        if (!DataBar_ScaledWidths(pos, 8, kExpandedGroupTable, 0, kExpandedGroups, rank, m)) continue;
        const u32 again = WordOf(m);
        if (again != 0 && DataBar_ExpandedValue(again, nullptr, nullptr) >= 0) {
            if (flags != nullptr) *flags |= kExpandedScaled;
            return again;
        }
    }
    return word;
}

i32 DataBar_ExpandedValue(u32 word, const u8 *weights, i32 *sum) {
    i32 odd[4], even[4];
    i32 oddSum = 0, evenSum = 0;
    for (int k = 0; k < 4; ++k) {
        odd[k] = static_cast<i32>(word >> (28 - 8 * k) & 0xF);
        even[k] = static_cast<i32>(word >> (24 - 8 * k) & 0xF);
        oddSum += odd[k];
        evenSum += even[k];
    }
    for (int g = 0; g < kExpandedGroups; ++g) {
        const DATABAR_GROUP &G = kExpandedGroupTable[g];
        if (oddSum != G.oddModules || evenSum != G.evenModules) continue;
        for (int k = 0; k < 4; ++k)
            if (odd[k] > G.widestOdd || even[k] > G.widestEven) return -1;
        const i32 vOdd = Line_DataBarValue(odd, 4, G.widestOdd, 0);
        const i32 vEven = Line_DataBarValue(even, 4, G.widestEven, 1);
        if (vOdd < 0 || vEven < 0 || vOdd >= G.oddCount || vEven >= G.evenCount) return -1;
        if (sum != nullptr && weights != nullptr)
            for (int k = 0; k < 4; ++k) *sum += odd[k] * weights[2 * k] + even[k] * weights[2 * k + 1];
        return vOdd * G.evenCount + vEven + G.first;
    }
    return -1;
}

namespace {

// Whether the left character read in symbol order from line element `first` starts on a
// space, which puts the finder in the key's order.
int KeyOrder(u32 p, int first) { return (p + static_cast<u32>(first)) % 2 == 1 ? 1 : 0; }

// One pair at edge p; the elements it consumed (13 or 21), 0 none. *mirrored tells which
// kind was read. Inlined: the search asks at every edge, and most edges fail its first tests,
// which cost less than the call.
[[gnu::always_inline]] inline int ReadPair(const u16 *e, u32 n, u32 p, EXPANDED_PAIR *pair, int *mirrored) {
    if (p + 13 >= n) return 0;
    const u32 have = p + 21 < n ? 21 : 13;
    const bool full = have == 21;
    *pair = EXPANDED_PAIR{};
    // The positions are copied for the readers only where a pair's widths fit (a line's
    // every edge is tried, and few fit).
    const u16 *Q = e + p;
    const auto at = [Q](int k) { return static_cast<i32>(Q[k]); };
    i32 P[22];
    // Left character, finder, right character: its finder's first element pair (the ones)
    // is under a quarter of the pair beside it, tested before the copy too.
    const i32 C = at(8) - at(0), F = at(13) - at(8);
    const int order = KeyOrder(p, 0);
    const bool leftFirst = Within(C, F, 13, 10) &&
                           4 * (order ? at(13) - at(11) : at(10) - at(8)) < (order ? at(11) - at(9) : at(12) - at(10));
    const bool againstLine = full && Within(at(13) - at(0), at(21) - at(8), 5, 4);
    const bool finderFirst = Within(at(5) - at(0), at(13) - at(5), 13, 10);
    if (!leftFirst && !againstLine && !finderFirst) return 0;
    // A fixed count, which the compiler copies in lanes.
    if (full) {
        for (u32 k = 0; k < 22; ++k) P[k] = Q[k];
    } else {
        for (u32 k = 0; k < 14; ++k) P[k] = Q[k];
    }
    if (leftFirst) {
        const int id = DataBar_ReadExpandedFinder(P + 8, order);
        int flags = 0;
        const u32 left = id >= 0 ? DataBar_ReadExpandedWord(P, &flags) : 0;
        if (left != 0) {
            pair->left = left;
            pair->finder = static_cast<u16>(id);
            *mirrored = 0;
            if (againstLine) {
                i32 R[9];
                for (int k = 0; k <= 8; ++k) R[k] = P[21 - k];
                pair->right = DataBar_ReadExpandedWord(R, &flags);
            }
            pair->spare = static_cast<u16>(flags);
            return pair->right != 0 ? 21 : 13;
        }
    }
    // Right character, finder, left character: a pair of a symbol lying against the line.
    if (againstLine) {
        i32 S[6], L[9];
        for (int k = 0; k <= 5; ++k) S[k] = P[13 - k];
        for (int k = 0; k <= 8; ++k) L[k] = P[21 - k];
        const int id = DataBar_ReadExpandedFinder(S, KeyOrder(p, 20));
        int flags = 0;
        const u32 left = id >= 0 ? DataBar_ReadExpandedWord(L, &flags) : 0;
        if (left != 0) {
            pair->left = left;
            pair->finder = static_cast<u16>(id);
            pair->right = DataBar_ReadExpandedWord(P, &flags);
            pair->spare = static_cast<u16>(flags);
            *mirrored = 1;
            return pair->right != 0 ? 21 : 13;
        }
    }
    // Finder then character: the last pair of a symbol lying against the line, without its
    // right character.
    if (finderFirst) {
        i32 S[6], L[9];
        for (int k = 0; k <= 5; ++k) S[k] = P[5 - k];
        for (int k = 0; k <= 8; ++k) L[k] = P[13 - k];
        const int id = DataBar_ReadExpandedFinder(S, KeyOrder(p, 12));
        int flags = 0;
        const u32 left = id >= 0 ? DataBar_ReadExpandedWord(L, &flags) : 0;
        if (left != 0) {
            pair->left = left;
            pair->finder = static_cast<u16>(id);
            pair->spare = static_cast<u16>(flags);
            *mirrored = 1;
            return 13;
        }
    }
    return 0;
}

}  // namespace

void DataBar_ResetExpanded() { g_dataBarExpanded = EXPANDED_STATE{}; }

int DataBar_LocateExpanded(LINE_LOCATE_STATE *st) {
    EXPANDED_STATE &X = g_dataBarExpanded;
    X.lineCount = 0;
    if (st->edges == nullptr) return 0;
    const u16 *e = st->edges;
    const u32 n = st->edgeCount;
    for (u32 p = st->nextPos; p + 13 < n; ++p) {
        EXPANDED_PAIR first;
        int mirrored = 0;
        int used = ReadPair(e, n, p, &first, &mirrored);
        if (used == 0) continue;
        EXPANDED_PAIR run[kExpandedMaxPairs];
        int count = 0;
        run[count++] = first;
        u32 at = p + static_cast<u32>(used);
        // A forward run ends with its pair without a right character; a mirrored one begins
        // with it (the symbol's last pair comes first on the line).
        bool open = mirrored ? true : first.right != 0;
        while (open && count < kExpandedMaxPairs) {
            EXPANDED_PAIR next;
            int nextMirrored = 0;
            const int n2 = ReadPair(e, n, at, &next, &nextMirrored);
            if (n2 == 0 || nextMirrored != mirrored) break;
            run[count++] = next;
            at += static_cast<u32>(n2);
            open = next.right != 0;
        }
        for (int k = 0; k < count; ++k) X.line[k] = mirrored ? run[count - 1 - k] : run[k];
        X.lineCount = static_cast<u16>(count);
        ++X.runs;
        const u32 last = at - 1 < n ? at : n - 1;
        st->startIndex = static_cast<u16>(mirrored ? last : p);
        st->endIndex = static_cast<u16>(mirrored ? p : last);
        st->nextPos = static_cast<u16>(last + 1);
        return 1;
    }
    st->phase = 1;
    return 0;
}

namespace {

// Candidate sequences of the line's pairs (bit 9 - r for row r, as bits 31 - r of a meta
// word shifted down by 22); the largest candidate row in *longest.
u32 Candidates(int *longest) {
    EXPANDED_STATE &X = g_dataBarExpanded;
    const int n = X.lineCount;
    u32 cands = 0;
    *longest = -1;
    if (X.line[0].finder == 0) {
        const i32 v = DataBar_ExpandedValue(X.line[0].left, nullptr, nullptr);
        if (v < 0 || v > 4008) return 0;
        X.line[0].left = static_cast<u32>(v);
        const int p = (v / 211 + 3) / 2 + 1;
        const int r = p - 2;
        if (r < 0 || r >= kExpandedSequences || n > r + 2) return 0;
        for (int k = 0; k < n; ++k)
            if (kExpandedSequenceTable[r][k] != X.line[k].finder) return 0;
        *longest = r;
        return 1u << (9 - r);
    }
    for (int r = n - 2 > 0 ? n - 2 : 0; r < kExpandedSequences; ++r) {
        const int len = r + 2;
        for (int at = 0; at + n <= len; ++at) {
            bool match = true;
            for (int k = 0; k < n && match; ++k) match = kExpandedSequenceTable[r][at + k] == X.line[k].finder;
            if (match) {
                cands |= 1u << (9 - r);
                *longest = r;
                break;
            }
        }
    }
    return cands;
}

u32 Streak(u32 meta) { return (meta & kMetaStreak) >> kMetaStreakShift; }

void DropEntry(int id, int k) {
    EXPANDED_ENTRY *entries = g_dataBarExpanded.store.entries[id];
    const int used = EntryCount(id);
    for (int j = k; j + 1 < used; ++j) entries[j] = entries[j + 1];
    entries[used - 1] = EXPANDED_ENTRY{};
    SetEntryCount(id, used - 1);
}

// Pairs not seen for a few images belong to a symbol no longer in view: a scanner moved to
// a similar label must not complete it with them.
void AgeStore() {
    EXPANDED_STATE &X = g_dataBarExpanded;
    const u32 now = g_state.imageSerial;
    if (X.image == now) return;
    X.image = now;
    for (int id = 0; id < kExpandedFinderIds; ++id)
        for (int k = EntryCount(id) - 1; k >= 0; --k)
            if (now - X.store.entries[id][k].seen > kDataBarStaleImages) DropEntry(id, k);
}

bool MovesAhead(const EXPANDED_ENTRY &later, const EXPANDED_ENTRY &earlier) {
    const u32 a = Streak(later.meta), b = Streak(earlier.meta);
    if (a > 2) return true;
    return b <= 2 && (later.meta & kMetaCount) >= (earlier.meta & kMetaCount);
}

// Votes one pair into the store; true when the store changed its first entries.
bool VotePair(const EXPANDED_PAIR &pair, u32 cands, bool openScaled) {
    EXPANDED_STATE &X = g_dataBarExpanded;
    const int id = pair.finder;
    EXPANDED_ENTRY *entries = X.store.entries[id];
    const u32 now = g_state.imageSerial;
    const bool hadFirst = EntryCount(id) > 0;
    const u32 firstLeft = entries[0].left, firstRight = entries[0].right;
    const bool firstUnsure = hadFirst && (entries[0].meta & kMetaUnsure) != 0;
    const bool sure = (pair.spare & (kExpandedScaled | kExpandedMarginal)) == 0;
    // A pair of this image drops the pairs of earlier images that it contradicts (another
    // left character, or both right characters read and different): when the view moves
    // to a similar symbol its pairs would otherwise complete the old one.
    for (int k = EntryCount(id) - 1; k >= 0; --k) {
        const EXPANDED_ENTRY &en = entries[k];
        if (en.seen != now &&
            (en.left != pair.left || (en.right != pair.right && en.right != 0 && pair.right != 0)))
            DropEntry(id, k);
    }
    const int used = EntryCount(id);
    bool changed = false;
    int matched = -1;
    for (int k = 0; k < used; ++k) {
        EXPANDED_ENTRY &en = entries[k];
        if (((en.meta >> kMetaSequenceShift) & cands) == 0 || en.left != pair.left || en.right != pair.right) continue;
        matched = k;
        // A second line of this image confirms an unsure reading; the same line in another
        // image does not (a still is handed over as a burst of equal frames).
        if (sure || en.seen == now) en.meta &= ~kMetaUnsure;
        if (en.seen != now) en.meta &= ~kMetaNow;
        if ((en.meta & kMetaNow) != kMetaNow) en.meta += 1u << kMetaNowShift;
        en.seen = now;
        if ((en.meta & kMetaCount) < kMetaCount) ++en.meta;
        en.meta |= cands << kMetaSequenceShift;
        if (Streak(en.meta) < 7) {
            en.meta += 1u << kMetaStreakShift;
            if (k != 0)
                for (int o = 0; o < used; ++o)
                    if (o != k) entries[o].meta &= ~kMetaStreak;
        }
        break;
    }
    if (matched < 0 && (pair.spare & kExpandedScaled) != 0 && !openScaled) return false;
    if (matched < 0) {
        int slot = used;
        if (used < kExpandedEntries) {
            if (used == 0) changed = true;
            SetEntryCount(id, used + 1);
        } else {
            slot = kExpandedEntries - 1;
        }
        entries[slot] = EXPANDED_ENTRY{pair.left, pair.finder, pair.right,
                                       1u | (1u << kMetaNowShift) | (1u << kMetaStreakShift) | (pair.right == 0 ? kMetaNoRight : 0) |
                                           (sure ? 0 : kMetaUnsure) | (cands << kMetaSequenceShift),
                                       now};
        for (int o = 0; o < EntryCount(id); ++o)
            if (o != slot) entries[o].meta &= ~kMetaStreak;
    }
    const int count = EntryCount(id);
    auto order = [&](int a) {
        if (a + 1 < count && MovesAhead(entries[a + 1], entries[a])) {
            const EXPANDED_ENTRY t = entries[a];
            entries[a] = entries[a + 1];
            entries[a + 1] = t;
        }
    };
    if (count == 3) {
        order(1);
        order(0);
        order(1);
    } else if (count == 2) {
        order(0);
    }
    if (hadFirst && (firstLeft != entries[0].left || firstRight != entries[0].right)) changed = true;
    if (firstUnsure && (entries[0].meta & kMetaUnsure) == 0) changed = true;
    return changed;
}

// Whether the current line holds the whole symbol of sequence row r, and among its pairs
// the one of entry en with the same characters.
bool OnWholeLine(int r, const EXPANDED_ENTRY &en) {
    const EXPANDED_STATE &X = g_dataBarExpanded;
    if (X.lineCount != r + 2 || X.line[0].finder != 0) return false;
    for (int k = 0; k < X.lineCount; ++k)
        if (X.line[k].finder == en.finder) return X.line[k].left == en.left && X.line[k].right == en.right;
    return false;
}

// The symbol from the first entries of the store: text length, 0 when it is not whole or
// not consistent.
u16 Complete(LINE_DECODE_CTX *ctx, u32 *linked, int *seenNow) {
    EXPANDED_STATE &X = g_dataBarExpanded;
    if (EntryCount(0) == 0) return 0;
    const i32 v = static_cast<i32>(X.store.entries[0][0].left);
    if (v < 0 || v > 4008) return 0;
    const int N = v / 211 + 4;
    const int p = (N - 1) / 2 + 1;
    const int r = p - 2;
    if (r < 0 || r >= kExpandedSequences) return 0;
    EXPANDED_ENTRY pairs[kExpandedMaxPairs];
    for (int k = 0; k < p; ++k) {
        const int id = kExpandedSequenceTable[r][k];
        if (EntryCount(id) == 0) return 0;
        pairs[k] = X.store.entries[id][0];
        if (k + 1 < p && pairs[k].right == 0) return 0;
        // The check is mod 211 over the whole symbol: a pair read once from widths that may
        // have rounded either way would be one lottery ticket per line that brings it, joined
        // with rows read on other lines. A line that holds the whole symbol is one reading,
        // checked whole, as a single-row symbol is read.
        if ((pairs[k].meta & kMetaUnsure) != 0 && !OnWholeLine(r, pairs[k])) return 0;
    }
    const int chars = pairs[p - 1].right == 0 ? 2 * p - 1 : 2 * p;
    if (v / 211 != chars - 4) return 0;
    i32 values[2 * kExpandedMaxPairs];
    int count = 0;
    i32 sum = 0;
    for (int k = 0; k < p; ++k) {
        const int id = static_cast<int>(pairs[k].finder);
        if (k > 0) {
            values[count] = DataBar_ExpandedValue(pairs[k].left, &kExpandedWeights[2 * id][1], &sum);
            if (values[count++] < 0) return 0;
        }
        if (pairs[k].right != 0) {
            values[count] = DataBar_ExpandedValue(pairs[k].right, &kExpandedWeights[2 * id + 1][1], &sum);
            if (values[count++] < 0) return 0;
        }
    }
    if (sum % 211 != v % 211 || count != chars - 1) return 0;
    // The fewest lines of this image that read a pair of the symbol (0: a pair of an
    // earlier image).
    *seenNow = 3;
    for (int k = 0; k < p; ++k) {
        const int lines = pairs[k].seen == g_state.imageSerial ? static_cast<int>((pairs[k].meta & kMetaNow) >> kMetaNowShift) : 0;
        if (lines < *seenNow) *seenNow = lines;
    }
    u8 bits[12 * 2 * kExpandedMaxPairs];
    for (int c = 0; c < count; ++c)
        for (int b = 0; b < 12; ++b) bits[12 * c + b] = static_cast<u8>(values[c] >> (11 - b) & 1);
    const u16 length = DataBar_DecodeExpandedBits(bits, 12 * count, chars, ctx->data, ctx->capacity);
    if (length == 0) return 0;
    *linked = bits[0];
    return length;
}

// A symbol given empties the store.
void EmptyStore() {
    EXPANDED_STATE &X = g_dataBarExpanded;
    for (int id = 0; id < kExpandedFinderIds; ++id)
        for (EXPANDED_ENTRY &en : X.store.entries[id]) en.meta &= ~kMetaCount;
    X.store.occupancy = 0;
}

// The check is one in 211 and the store joins pairs of many lines and frames: each change
// of its first entries is another draw, and a blurred label at 1.3 px a module under a hot
// spot completed other data on the 15th draw of a still's four frames, joining two pairs
// read on two lines of its last frame with pairs of an earlier one. A completion is given
// when each of its pairs was read on two lines of this image, or when every pair was read
// in this image and the same text completed in an earlier image in another view (not a
// copy of the frame); after that, each completion of the same text is given until another
// completes. Any other completion is held, the store kept.
bool Given(LINE_DECODE_CTX *ctx, u16 length, int seenNow) {
    EXPANDED_STATE &X = g_dataBarExpanded;
    const u32 now = g_state.imageSerial;
    const u32 view = Line_EdgeViewKey(ctx->edgesBase, 0, ctx->edgeCount > 0 ? ctx->edgeCount - 1 : -1);
    const bool same = X.heldLength == length && std::memcmp(X.heldText, ctx->data, length) == 0;
    const bool given = seenNow >= 2 || (same && X.heldConfirmed != 0) ||
                       (same && seenNow >= 1 && X.heldImage != now && X.heldView != view);
    if (!same) {
        const u16 n = length <= kExpandedHeldBytes ? length : 0;
        if (n > 0) std::memcpy(X.heldText, ctx->data, n);
        X.heldLength = n;
        X.heldView = view;
        X.heldImage = now;
        X.heldConfirmed = 0;
    }
    if (given) {
        X.heldConfirmed = X.heldLength != 0 ? 1 : 0;
        lineMultiReadFlags = static_cast<u16>((lineMultiReadFlags & ~kMultiReadPending) | kMultiReadConfirmed);
        return true;
    }
    lineMultiReadFlags |= kMultiReadPending;
    ctx->length = 0;
    return false;
}

}  // namespace

u16 DataBar_DecodeExpanded(LINE_DECODE_CTX *ctx) {
    EXPANDED_STATE &X = g_dataBarExpanded;
    if (X.lineCount == 0 || ctx->data == nullptr || ctx->capacity <= 76) return 0;
    LINE_AUX *aux = ctx->aux;
    if (aux == nullptr || aux->segmentCapacity < X.lineCount || aux->segments == nullptr) return 0;
    const bool firstIsA1 = X.line[0].finder == 0;
    int longest = -1;
    // A word read again from its elements' own widths opens a store entry (and, as the first
    // pair's check character, sets the line's sequences) only on a line of three pairs or
    // more: on the short rows of a stacked symbol at 1.5 px such reads err in many ways and
    // would split the votes; there they only confirm entries read from pair widths.
    const bool openScaled = X.lineCount >= 3;
    const u32 cands = firstIsA1 && (X.line[0].spare & kExpandedScaled) != 0 && !openScaled ? 0 : Candidates(&longest);
    aux->kind = 1;
    aux->variant = kDataBarExpanded;
    aux->segmentCount = X.lineCount;
    for (int k = 0; k < X.lineCount; ++k) {
        aux->segments[k] = LINE_AUX_ENTRY{};
        aux->segments[k].value1 = static_cast<i32>(X.line[k].left);
        aux->segments[k].value2 = static_cast<i32>(X.line[k].right);
        aux->segments[k].finder = X.line[k].finder;
        aux->segments[k].present = 1;
    }
    if (!firstIsA1) ctx->direction = 0;
    if (cands == 0) return 0;
    AgeStore();
    bool changed = false;
    for (int k = 0; k < X.lineCount; ++k) {
        const EXPANDED_PAIR &pair = X.line[k];
        if (pair.left == 0 && !(k == 0 && firstIsA1)) continue;
        if (pair.right == 0) {
            bool closes = false;
            // Only a sequence the line fits may end here: a pair of a longer symbol whose
            // right character left the line is no last pair of a shorter one.
            for (int r = 0; r <= longest && !closes; ++r)
                closes = (cands >> (9 - r) & 1u) != 0 && kExpandedLastFinder[r] == pair.finder;
            if (!closes) continue;
        }
        changed = VotePair(pair, cands, openScaled) || changed;
    }
    // A held completion is tried again on every line that votes: a pair read once more may
    // be what it waits for.
    const bool held = X.heldLength != 0 && X.heldConfirmed == 0;
    if (!changed && !held) return 0;
    u32 linked = 0;
    int seenNow = 0;
    const u16 length = Complete(ctx, &linked, &seenNow);
    if (length == 0 || !Given(ctx, length, seenNow)) return 0;
    EmptyStore();
    aux->linked = linked;
    ctx->length = length;
    return length;
}

}  // namespace vexo
