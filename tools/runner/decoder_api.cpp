/*
 * Runs one frame through a decoder reached only by the function pointers in DecoderApi, and turns
 * result codes and bytes into printable text. RunFrame sets the options, size and pixel address,
 * decodes, and reads results back only after a successful decode. It does not call init, so the
 * caller must have done that.
 */
#include "runner/decoder_api.h"

#include "runner/symbologies.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace runner {

const std::vector<uint32_t> &SymbologyGroups() {
    static const std::vector<uint32_t> groups = {
#define RUNNER_GROUP_(group, name) group,
        VEXO_SYMBOLOGY_GROUPS(RUNNER_GROUP_)
#undef RUNNER_GROUP_
    };
    return groups;
}

int EnableAllSymbologies(const DecoderApi &api) {
    int accepted = 0;
    // Refused groups are skipped rather than ending the loop, and the Data Matrix setting below is
    // not counted.
    for (uint32_t group : SymbologyGroups()) accepted += api.set(group, VEXO_ON) == 1 ? 1 : 0;
    // Data Matrix rectangles too: the decoder's default reads squares only.
    api.set(VEXO_ID_DATAMATRIX_SQUARE_ONLY, VEXO_OFF);
    return accepted;
}

DecodeResult RunFrame(const DecoderApi &api, const uint8_t *pixels, int width, int height, bool enableAll) {
    DecodeResult r;
    if (enableAll) EnableAllSymbologies(api);
    const bool prefixed = api.set(VEXO_ID_AIM_PREFIX, VEXO_ON) == 1;
    // Going through uint32_t keeps a negative int from being sign-extended into the upper half of
    // the 64-bit value.
    api.set(VEXO_ID_IMAGE_WIDTH, static_cast<uint64_t>(static_cast<uint32_t>(width)));
    api.set(VEXO_ID_IMAGE_HEIGHT, static_cast<uint64_t>(static_cast<uint32_t>(height)));
    // The buffer's address is handed over as a number, so pixels must stay valid until decode
    // returns.
    api.set(VEXO_ID_IMAGE_PIXELS, reinterpret_cast<uintptr_t>(pixels));
    const auto start = std::chrono::steady_clock::now();
    const int decoded = api.decode();
    r.decodeMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (decoded != 1) return r;
    r.decoded = true;
    uint32_t codeId = 0;
    if (api.get(VEXO_ID_RESULT_CODE_ID, &codeId) == 1) r.codeId = codeId;
    std::vector<char> buffer(kMaxResultText);
    TEXT_DESC desc{sizeof(TEXT_DESC), kMaxResultText, 0, 0, buffer.data()};
    if (api.get(VEXO_ID_RESULT_TEXT, &desc) == 1) {
        // The reported length is capped at the buffer's size, so the copy never reads past it.
        std::string text(buffer.data(), std::min<uint32_t>(desc.length, kMaxResultText));
        // With the prefix on, "]Q1ABC" splits into aim "]Q1" and text "ABC"; a text under three
        // bytes is kept whole.
        if (prefixed && text.size() >= 3) {
            r.aim = text.substr(0, 3);
            text.erase(0, 3);
        }
        r.text = std::move(text);
    }
    uint32_t javaType = 0;
    if (api.get(VEXO_ID_EXTERNAL_SYMBOLOGY, &javaType) == 1) r.javaType = javaType;
    return r;
}

std::string_view CodeTypeName(uint32_t codeId) { return SymbologyName(codeId); }

std::string CodeTypeLabel(uint32_t codeId) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", codeId);
    return std::string(CodeTypeName(codeId)) + " (" + hex + ")";
}

std::string EscapeBytes(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        // Where char is signed, byte 0xE9 would be negative and print as FFFFFFE9, overflowing the
        // four characters esc has room for.
        const auto b = static_cast<uint8_t>(ch);
        // Doubling the backslash keeps a literal "\x41" in the data distinct from an escaped byte.
        if (b == '\\') {
            out += "\\\\";
        } else if (b >= 0x20 && b < 0x7F) {
            out += static_cast<char>(b);
        } else {
            char esc[5];
            std::snprintf(esc, sizeof esc, "\\x%02X", b);
            out += esc;
        }
    }
    return out;
}

}  // namespace runner
