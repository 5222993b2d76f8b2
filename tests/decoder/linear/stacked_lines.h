// Rows of Code 16K and Code 49 symbols built from the public standards (EN 12323 and the
// Code 49 standard) for the row decoders' tests, where libzint has no way to produce what
// a test needs: any row or value, the modes libzint never chooses. Free of libzint.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/params.h"
#include "edge_lists.h"
#include "linear/code128.h"
#include "linear/code16k.h"
#include "linear/code49.h"
#include "linear/line_driver.h"
#include "linear/test_hooks_linear.h"

namespace linetest {

// Module runs of hex digits, first digit first (a pattern of `digits` elements).
inline std::vector<int> HexRuns(uint32_t pattern, int digits) {
    std::vector<int> runs;
    for (int k = digits - 1; k >= 0; --k) runs.push_back(static_cast<int>((pattern >> (4 * k)) & 0xF));
    return runs;
}

// A Code 16K row: start pattern, separator bar, five characters (value 106 is the Code 128
// stop without its final bar), stop pattern.
inline std::vector<int> Code16KRowRuns(int row, const std::array<uint8_t, 5> &values) {
    std::vector<int> runs = HexRuns(vexo::kCode16KGuardPatterns[vexo::kCode16KStartOfRow[row]], 4);
    runs.push_back(1);
    for (uint8_t v : values) {
        const std::vector<int> c = v < vexo::kCode128Stop ? HexRuns(vexo::kCode128Patterns[v], 6)
                                                          : HexRuns(vexo::kCode128Patterns[v] >> 4, 6);
        runs.insert(runs.end(), c.begin(), c.end());
    }
    const std::vector<int> stop = HexRuns(vexo::kCode16KGuardPatterns[vexo::kCode16KStopOfRow[row]], 4);
    runs.insert(runs.end(), stop.begin(), stop.end());
    return runs;
}

// The values of a whole Code 16K symbol: the row count and mode value, the data, pads and
// the two checks (value x (position + 2), then x (position + 1), mod 107).
inline std::vector<uint8_t> Code16KSymbolValues(int mode, const std::vector<uint8_t> &data, int minRows = 2) {
    int rows = minRows;
    while (rows * 5 < static_cast<int>(data.size()) + 3) ++rows;
    std::vector<uint8_t> v{static_cast<uint8_t>((rows - 2) * 7 + mode)};
    v.insert(v.end(), data.begin(), data.end());
    while (static_cast<int>(v.size()) < rows * 5 - 2) v.push_back(103);
    for (int weight = 2; weight >= 1; --weight) {
        uint32_t sum = 0;
        for (size_t i = 0; i < v.size(); ++i) sum += v[i] * static_cast<uint32_t>(i + weight);
        v.push_back(static_cast<uint8_t>(sum % 107));
    }
    return v;
}

inline std::vector<std::vector<int>> Code16KSymbolRuns(const std::vector<uint8_t> &values) {
    std::vector<std::vector<int>> rows;
    for (size_t r = 0; r * 5 < values.size(); ++r)
        rows.push_back(Code16KRowRuns(static_cast<int>(r), {values[5 * r], values[5 * r + 1], values[5 * r + 2],
                                                            values[5 * r + 3], values[5 * r + 4]}));
    return rows;
}

// Word parities of the Code 49 rows 1-8 (first word highest).
inline constexpr uint8_t kCode49RowParity[8] = {9, 5, 12, 3, 10, 6, 15, 0};

// A Code 49 row numbered 1-8 (8 the last row) of eight characters: start, four words, stop.
inline std::vector<int> Code49RowRuns(int row, const std::array<uint8_t, 8> &chars) {
    std::vector<int> runs{1, 1};
    for (int w = 0; w < 4; ++w) {
        const int parity = (kCode49RowParity[row - 1] >> (3 - w)) & 1;
        const int index = 2 * (49 * chars[2 * w] + chars[2 * w + 1]) + parity;
        const std::vector<int> word = HexRuns(vexo::kCode49Widths[index], 8);
        runs.insert(runs.end(), word.begin(), word.end());
    }
    runs.push_back(4);
    return runs;
}

inline uint32_t Code49Word(const uint8_t *c) { return 49u * c[0] + c[1]; }

// The characters of a whole Code 49 symbol, row after row: data characters (pads of 48
// added), row checks, and the last row's check words, row count and mode.
inline std::vector<std::array<uint8_t, 8>> Code49SymbolChars(int mode, std::vector<uint8_t> data, int minRows = 2) {
    auto room = [](int rows) { return 7 * (rows - 1) + (rows <= 6 ? 2 : 0); };
    int rows = minRows;
    while (room(rows) < static_cast<int>(data.size())) ++rows;
    data.resize(static_cast<size_t>(room(rows)), 48);
    std::vector<std::array<uint8_t, 8>> out(static_cast<size_t>(rows));
    std::vector<uint32_t> words;
    for (int r = 0; r + 1 < rows; ++r) {
        uint32_t sum = 0;
        for (int k = 0; k < 7; ++k) sum += out[r][k] = data[static_cast<size_t>(7 * r + k)];
        out[r][7] = static_cast<uint8_t>(sum % 49);
        for (int w = 0; w < 4; ++w) words.push_back(Code49Word(&out[r][2 * w]));
    }
    std::array<uint8_t, 8> &last = out.back();
    const uint32_t count = static_cast<uint32_t>((rows - 2) * 7 + mode);
    auto check = [&](const uint8_t *weights) {
        uint32_t sum = weights[0] * count;
        for (size_t i = 0; i < words.size(); ++i) sum += weights[i + 1] * words[i];
        return sum % 2401;
    };
    auto put = [&](int at, uint32_t word) {
        last[at] = static_cast<uint8_t>(word / 49);
        last[at + 1] = static_cast<uint8_t>(word % 49);
        words.push_back(word);
    };
    if (rows > 6) put(0, check(vexo::kCode49WeightsZ));
    else put(0, Code49Word(&data[data.size() - 2]));
    put(2, check(vexo::kCode49WeightsY));
    put(4, check(vexo::kCode49WeightsX));
    last[6] = static_cast<uint8_t>(count);
    uint32_t sum = 0;
    for (int k = 0; k < 7; ++k) sum += last[k];
    last[7] = static_cast<uint8_t>(sum % 49);
    return out;
}

inline std::vector<std::vector<int>> Code49SymbolRuns(const std::vector<std::array<uint8_t, 8>> &chars) {
    std::vector<std::vector<int>> rows;
    for (size_t r = 0; r < chars.size(); ++r)
        rows.push_back(Code49RowRuns(r + 1 == chars.size() ? 8 : static_cast<int>(r) + 1, chars[r]));
    return rows;
}

// Code 49 characters of an ASCII text in alphanumeric mode (the full-ASCII pair table).
inline std::vector<uint8_t> Code49AsciiChars(const std::string &text) {
    std::vector<uint8_t> out;
    for (char ch : text) {
        const vexo::CODE49_PAIR &p = vexo::kCode49PairTable[static_cast<uint8_t>(ch) & 0x7F];
        out.push_back(p.first);
        if (p.second != vexo::kCode49Empty) out.push_back(p.second);
    }
    return out;
}

// The driver with only the two row decoders in its table (installed through the test hook)
// and their ids enabled; every other record empty.
inline void InstallStackedRecords() {
    vexo::Test_ResetLinearStatics();
    vexo::g_params = vexo::DECODE_PARAMS{};
    vexo::kCode16KRecord.reset();
    vexo::kCode49Record.reset();
    vexo::Test_ClearLineTable();
    vexo::Test_InstallLineRecord(0, &vexo::kCode16KRecord);
    vexo::Test_InstallLineRecord(1, &vexo::kCode49Record);
    vexo::g_params.flagsWord[vexo::kLineIdCode16K] |= vexo::kFlagEnabled;
    vexo::g_params.flagsWord[vexo::kLineIdCode49] |= vexo::kFlagEnabled;
}

// One scan line of module runs through the driver's edge list: Line_DecodeEdgeLine's answer.
inline int FeedLine(const std::vector<int> &runs, const EdgeLineOptions &o = {}) {
    EdgeLine line = MakeEdgeLine(runs, o);
    Install(line);
    return vexo::Line_DecodeEdgeLine();
}

inline std::string ResultText() {
    const uint8_t *data = vexo::Line_GetResultData();
    if (data == nullptr) return std::string();
    return std::string(reinterpret_cast<const char *>(data), vexo::Line_GetResultLength());
}

inline std::string ResultAim() {
    char aim[3];
    vexo::Line_WriteResultAimId(aim);
    return std::string(aim, 3);
}

}  // namespace linetest
