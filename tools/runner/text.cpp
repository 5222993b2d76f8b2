#include "runner/text.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "vexo3.h"

namespace runner {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr const char *kShiftJis = "SHIFT_JIS";

// The character set of an ECI value, as iconv names it; nullptr for one this reader does
// not know (its bytes are then taken as ISO 8859-1).
const char *EciCharset(int eci) {
    switch (eci) {
        case 0: case 2: return "CP437";
        case 1: case 3: return "ISO-8859-1";
        case 4: return "ISO-8859-2";
        case 5: return "ISO-8859-3";
        case 6: return "ISO-8859-4";
        case 7: return "ISO-8859-5";
        case 8: return "ISO-8859-6";
        case 9: return "ISO-8859-7";
        case 10: return "ISO-8859-8";
        case 11: return "ISO-8859-9";
        case 12: return "ISO-8859-10";
        case 13: return "ISO-8859-11";
        case 15: return "ISO-8859-13";
        case 16: return "ISO-8859-14";
        case 17: return "ISO-8859-15";
        case 18: return "ISO-8859-16";
        case 20: return kShiftJis;
        case 21: return "CP1250";
        case 22: return "CP1251";
        case 23: return "CP1252";
        case 24: return "CP1256";
        case 25: return "UTF-16BE";
        case 26: return "UTF-8";
        case 27: case 170: return "ASCII";
        case 28: return "BIG5";
        case 29: return "GB18030";
        case 30: return "EUC-KR";
        case 31: return "GBK";
        case 32: return "GB18030";
        case 33: return "UTF-16LE";
        case 34: return "UTF-32BE";
        case 35: return "UTF-32LE";
        default: return nullptr;
    }
}

void Latin1ToUtf8(std::string_view bytes, std::string *out) {
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out->push_back(static_cast<char>(c));
        } else {
            out->push_back(static_cast<char>(0xC0 | (c >> 6)));
            out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
}

// iconv's Shift JIS gives the single bytes 0x5C and 0x7E their JIS X 0201 meaning, yen sign
// (U+00A5) and overline (U+203E), and no other byte string becomes either. Symbols carry
// ASCII there: URLs, paths and MECARD escapes broke. They become backslash and tilde, as
// other readers print them; the full-width backslash (0x815F) stays U+FF3C, so no two byte
// strings give one text.
void AsciiBackslashAndTilde(std::string *utf8) {
    std::string out;
    out.reserve(utf8->size());
    for (size_t i = 0; i < utf8->size(); ++i) {
        const std::string_view rest = std::string_view(*utf8).substr(i);
        if (rest.starts_with("\xC2\xA5")) {
            out.push_back('\\');
            i += 1;
        } else if (rest.starts_with("\xE2\x80\xBE")) {
            out.push_back('~');
            i += 2;
        } else {
            out.push_back((*utf8)[i]);
        }
    }
    utf8->swap(out);
}

// Appends bytes of charset as UTF-8; a byte that starts no character becomes U+FFFD and is
// passed over. strict: answers false instead at the first such byte, or for a set iconv
// lacks (out then unchanged).
bool Convert(const char *charset, std::string_view bytes, std::string *out, bool strict) {
    if (std::string_view(charset) == "ISO-8859-1") {
        Latin1ToUtf8(bytes, out);
        return true;
    }
    iconv_t cd = iconv_open("UTF-8", charset);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // A set this system's iconv lacks fits nothing that a guess could choose.
        if (strict) return false;
        Latin1ToUtf8(bytes, out);
        return true;
    }
    std::string result;
    std::vector<char> in(bytes.begin(), bytes.end());
    char *src = in.data();
    size_t left = in.size();
    char buf[256];
    bool ok = true;
    // Each step converts or skips at least one byte: the loop ends within bytes.size() steps.
    while (left > 0) {
        char *dst = buf;
        size_t room = sizeof buf;
        const size_t r = iconv(cd, &src, &left, &dst, &room);
        result.append(buf, static_cast<size_t>(dst - buf));
        if (r != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) continue;
        if (strict) {
            ok = false;
            break;
        }
        // EILSEQ or EINVAL (a sequence cut by the end): one byte replaced.
        result.append(kReplacement);
        ++src;
        --left;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    if (!ok) return false;
    if (std::string_view(charset) == kShiftJis) AsciiBackslashAndTilde(&result);
    out->append(result);
    return true;
}

bool HasDoubleByte(std::string_view bytes) {
    for (unsigned char c : bytes) {
        if (c >= 0x80) return true;
    }
    return false;
}

// Double-byte characters of bytes read as Shift JIS: each lead byte (0x81-0x9F, 0xE0-0xFC)
// takes the byte after it.
int ShiftJisDoubleBytes(std::string_view bytes) {
    int n = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) {
            ++n;
            ++i;
        }
    }
    return n;
}

// Double-byte characters of bytes read as GB 2312 (EUC-CN: a byte from 0xA1 starts one), or
// -1 when one is a Hanzi of the second level (first byte 0xD8-0xF7). That level holds the
// rare characters; ISO 8859-1 text read as GB 2312 lands there or nowhere, as its lower-case
// letters (0xE0-0xFF) lead there or to no character.
int Gb2312DoubleBytes(std::string_view bytes) {
    int n = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0xA1) continue;
        if (c >= 0xD8 && c <= 0xF7) return -1;
        ++n;
        ++i;
    }
    return n;
}

// QR Code and Micro QR bytes without an ECI that are not UTF-8: Shift JIS, the set of their
// Kanji mode, or GB 2312, the Chinese one. A GB 2312 text read as Shift JIS is mostly
// half-width katakana (0xA1-0xDF are single bytes there), so GB 2312 wins when its bytes are
// plausible GB 2312 (valid, Hanzi of the first level only) and either no valid Shift JIS, or
// GB 2312 makes more double-byte characters of them; a tie goes to Shift JIS. The cost: an
// even run of half-width katakana alone reads as Hanzi.
bool QrText(std::string_view bytes, std::string *out) {
    std::string sjis, gb;
    const bool sjisOk = Convert(kShiftJis, bytes, &sjis, true);
    const int gbChars = Gb2312DoubleBytes(bytes);
    const bool gbOk = gbChars > 0 && Convert("GB2312", bytes, &gb, true);
    if (gbOk && (!sjisOk || gbChars > ShiftJisDoubleBytes(bytes))) {
        out->append(gb);
        return true;
    }
    if (sjisOk) out->append(sjis);
    return sjisOk;
}

// Text without ECI: UTF-8, else the symbology's own double-byte set, else ISO 8859-1.
void DefaultText(std::string_view bytes, uint32_t codeId, std::string *out) {
    if (IsValidUtf8(bytes)) {
        out->append(bytes);
        return;
    }
    const bool qr = codeId == VEXO_CODE_QR || codeId == VEXO_CODE_MICROQR, hanXin = codeId == VEXO_CODE_HANXIN;
    if (HasDoubleByte(bytes) && ((qr && QrText(bytes, out)) || (hanXin && Convert("GB18030", bytes, out, true)))) {
        return;
    }
    Latin1ToUtf8(bytes, out);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// At bytes[i]: a designator "\NNNNNN"; its value, or -1.
int Designator(std::string_view bytes, size_t i) {
    if (bytes[i] != '\\' || i + 7 > bytes.size()) return -1;
    int v = 0;
    for (size_t k = i + 1; k < i + 7; ++k) {
        if (!IsDigit(bytes[k])) return -1;
        v = v * 10 + (bytes[k] - '0');
    }
    return v;
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        int n = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + static_cast<size_t>(n) >= bytes.size()) return false;
        for (int k = 1; k <= n; ++k) {
            const auto t = static_cast<unsigned char>(bytes[i + static_cast<size_t>(k)]);
            if ((t & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (t & 0x3F);
        }
        if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += static_cast<size_t>(n) + 1;
    }
    return true;
}

std::string TextAsUtf8(std::string_view bytes, uint32_t codeId, std::string_view aim) {
    (void)aim;
    bool eci = false;
    for (size_t i = 0; i < bytes.size() && !eci; ++i) eci = Designator(bytes, i) >= 0;
    std::string out;
    if (!eci) {
        DefaultText(bytes, codeId, &out);
        return out;
    }
    // Segments between designators, each in its set; before the first, the default rules.
    std::string segment;
    int current = -1;
    auto flush = [&] {
        if (current < 0) {
            DefaultText(segment, codeId, &out);
        } else {
            const char *charset = EciCharset(current);
            Convert(charset != nullptr ? charset : "ISO-8859-1", segment, &out, false);
        }
        segment.clear();
    };
    // The decoders write a backslash of the data as it is (none doubles it): only "\NNNNNN"
    // is a designator, and "\\" two backslashes of the data.
    for (size_t i = 0; i < bytes.size();) {
        if (const int v = Designator(bytes, i); v >= 0) {
            flush();
            current = v;
            i += 7;
        } else {
            segment.push_back(bytes[i]);
            ++i;
        }
    }
    flush();
    return out;
}

std::string HexBytes(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 0xF]);
    }
    return out;
}

std::string EscapeText(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (unsigned char c : utf8) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c == 0x7F) {
            char esc[5];
            std::snprintf(esc, sizeof esc, "\\x%02X", c);
            out += esc;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

std::string JsonString(std::string_view utf8) {
    // A name that is not UTF-8 (a file name in another set) is taken as ISO 8859-1.
    std::string latin;
    if (!IsValidUtf8(utf8)) {
        Latin1ToUtf8(utf8, &latin);
        utf8 = latin;
    }
    std::string out = "\"";
    for (unsigned char c : utf8) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20 || c == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04X", c);
            out += esc;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out + "\"";
}

}  // namespace runner
