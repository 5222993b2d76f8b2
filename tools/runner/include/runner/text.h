// A decoded symbol's bytes as text a user reads: UTF-8, whatever character set the symbol
// used, and the forms the tools print it in (escaped text lines, hex bytes, JSON strings).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace runner {

// The decoder's bytes as UTF-8. An ECI always wins: the decoder writes each designator as a
// backslash and six digits (a backslash of the data stays single), and the bytes after it
// are in that ECI's character set. Without one: UTF-8 when the bytes are valid UTF-8; else,
// for QR Code and Micro QR, GB 2312 where every byte fits it and either Shift JIS does not
// or GB 2312 makes more double-byte characters, else Shift JIS where every byte fits; for
// Han Xin Code GB 18030 (GB 2312's superset) where every byte fits; else ISO 8859-1. Shift
// JIS (ECI 20 too) keeps 0x5C and 0x7E as backslash and tilde. Bytes that do not form a
// character of their set become U+FFFD. aim is the symbology identifier ("]Q1"; may be empty).
std::string TextAsUtf8(std::string_view bytes, uint32_t codeId, std::string_view aim);

// True when bytes are well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// The bytes as upper-case hex, two digits each, no separators.
std::string HexBytes(std::string_view bytes);

// UTF-8 text for a line of output: characters stay, a backslash becomes "\\" and every
// control character (below 0x20, and 0x7F) "\xNN".
std::string EscapeText(std::string_view utf8);

// A JSON string literal (quotes included) of UTF-8 text: quote, backslash and control
// characters escaped, every other character as it is.
std::string JsonString(std::string_view utf8);

}  // namespace runner
