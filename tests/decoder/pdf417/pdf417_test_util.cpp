/*
 * Builds PDF417 codeword streams from text, digits, bytes and bit strings, so that tests can feed
 * a decoder without drawing a symbol. Encoder's methods append to cw and return the encoder, so
 * the order of calls is the order of the stream; the free functions make the bare runs that
 * Encoder puts behind its mode codewords and into Macro fields. WithDescriptor goes before
 * WithCheck, because the check codewords cover the descriptor but are not counted by it. The two
 * Bits functions are a separate path for composite bit streams. Nothing but constant tables is
 * kept between calls.
 */
#include "pdf417_test_util.h"

#include <cstdio>
#include <set>

namespace pdf_test {

namespace {

// Text compaction sub-modes as strings of their characters by value (ISO/IEC 15438, text
// compaction); the values past each string are latches and shifts.
const std::string kSubModes[4] = {
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ ",
    "abcdefghijklmnopqrstuvwxyz ",
    std::string("0123456789&\r\t,:#-.$/+%*=^"),
    std::string(";<>@[\\]_`~!\r\t,:\n-.$/\"|*()?{}'"),
};
// These values index both kSubModes and the rows and columns of kPaths, so the three orders must
// change together.
enum { kAlpha = 0, kLower = 1, kMixed = 2, kPunct = 3 };

int IndexIn(int mode, char c) {
    const size_t p = kSubModes[mode].find(c);
    // Mixed has no space of its own at 25: its space is value 26, after the Punctuation latch.
    if (p == std::string::npos) return mode == kMixed && c == ' ' ? 26 : -1;
    return static_cast<int>(p);
}

// Values that move from one sub-mode to another by latches.
std::vector<int> LatchPath(int from, int to) {
    // Row is the current sub-mode, column the wanted one. Each value is read in the sub-mode
    // reached so far: Lower to Alpha is 28, 28, the first going to Mixed and the second from Mixed
    // to Alpha.
    static const std::vector<int> kPaths[4][4] = {
        {{}, {27}, {28}, {28, 25}},
        {{28, 28}, {}, {28}, {28, 25}},
        {{28}, {27}, {}, {25}},
        {{29}, {29, 27}, {29, 28}, {}},
    };
    return kPaths[from][to];
}

// Tries the sub-modes in a fixed order, so a character found in several gets the first: a space is
// Alpha, and a comma is Mixed, not Punctuation. Answers -1 when only a byte shift can carry it.
int HomeMode(char c) {
    if (c >= 'a' && c <= 'z') return kLower;
    for (int m : {kAlpha, kMixed, kPunct}) {
        if (IndexIn(m, c) >= 0) return m;
    }
    return -1;
}

// Packs sub-mode values two to a codeword as first * 30 + second, so 1 then 2 gives 32. A first
// value waits in pending_, where -1 means that none is waiting; out lacks that half until a second
// value or Pad follows.
class TextWriter {
public:
    void Value(int v) {
        if (pending_ < 0) {
            pending_ = v;
        } else {
            out.push_back(pending_ * 30 + v);
            pending_ = -1;
        }
    }
    // Completes the codeword with a Punctuation shift (cancelled by a following 913).
    void Pad() {
        if (pending_ >= 0) Value(29);
    }
    std::vector<int> out;

private:
    int pending_ = -1;
};

// Decimal digits divided by 900: answers the remainder, leaves the quotient.
int DivideDecimal(std::string &digits) {
    // Long division from the highest digit. The remainder stays below 900, so r * 10 + digit is at
    // most 8999 and each quotient digit fits 0-9. Leading zeros are dropped, which leaves the
    // string empty once the number was below 900; "1123" leaves "1" and answers 223.
    std::string q;
    int r = 0;
    for (char c : digits) {
        r = r * 10 + (c - '0');
        if (!q.empty() || r / 900 != 0) q.push_back(static_cast<char>('0' + r / 900));
        r %= 900;
    }
    digits = q;
    return r;
}

// The % operator keeps the sign of a negative operand, so 929 is added to land in 0..928: -1
// becomes 928.
int Mod(long long v) { return static_cast<int>(((v % 929) + 929) % 929); }

}  // namespace

std::string Printable(const std::string &s) {
    std::string out;
    for (unsigned char c : s) {
        // The backslash is escaped as well, so a literal "\x41" in the data can't be mistaken for
        // an escaped byte.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

// Starts in Alpha and follows the sub-mode a reader would be in. "a;b" gives the values 27, 0, 29,
// 0, 1 and a padding 29, hence the codewords 810, 870, 59.
std::vector<int> TextCodewords(const std::string &s) {
    TextWriter w;
    int mode = kAlpha;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const char next = i + 1 < s.size() ? s[i + 1] : '\0';
        if (IndexIn(mode, c) >= 0) {
            w.Value(IndexIn(mode, c));
            continue;
        }
        const int home = HomeMode(c);
        if (home < 0) {
            // No sub-mode has it: a byte shift between whole codewords, out of Punctuation.
            if (mode == kPunct) {
                // In Punctuation 29 is the latch to Alpha, not a shift. Pad would then change the
                // sub-mode only when a half codeword is waiting, so the latch is sent openly and
                // mode stays in step with the reader.
                w.Value(29);
                mode = kAlpha;
            }
            w.Pad();
            w.out.push_back(913);
            w.out.push_back(static_cast<unsigned char>(c));
            continue;
        }
        // A single upper-case letter among lower-case ones, or a single punctuation mark, is
        // shifted; runs latch.
        if (mode == kLower && home == kAlpha && !(next >= 'A' && next <= 'Z')) {
            // 27 shifts one character to Alpha here, and mode stays Lower for the character after
            // it.
            w.Value(27);
            w.Value(IndexIn(kAlpha, c));
            continue;
        }
        if (home == kPunct && mode != kPunct && (next == '\0' || IndexIn(kPunct, next) < 0)) {
            w.Value(29);
            w.Value(IndexIn(kPunct, c));
            continue;
        }
        for (int v : LatchPath(mode, home)) w.Value(v);
        mode = home;
        w.Value(IndexIn(mode, c));
    }
    w.Pad();
    return w.out;
}

std::vector<int> NumericCodewords(const std::string &digits) {
    std::vector<int> out;
    for (size_t at = 0; at < digits.size(); at += 44) {
        // The leading 1 keeps leading zeros: "001" becomes 1001, which is the codewords 1, 101. A
        // full group of 44 digits takes 15 codewords.
        std::string number(1, '1');
        number.append(digits, at, 44);
        std::vector<int> group;
        while (!number.empty()) group.insert(group.begin(), DivideDecimal(number));
        out.insert(out.end(), group.begin(), group.end());
    }
    return out;
}

Encoder &Encoder::Text(const std::string &s, bool latch) {
    // Without the latch the run reads correctly only where the reader is already in text
    // compaction and in Alpha, since TextCodewords starts there.
    if (latch) cw.push_back(900);
    const std::vector<int> t = TextCodewords(s);
    cw.insert(cw.end(), t.begin(), t.end());
    return *this;
}

Encoder &Encoder::Numeric(const std::string &digits, bool latch) {
    if (latch) cw.push_back(902);
    const std::vector<int> n = NumericCodewords(digits);
    cw.insert(cw.end(), n.begin(), n.end());
    return *this;
}

Encoder &Encoder::Bytes(const std::string &bytes) {
    cw.push_back(bytes.size() % 6 == 0 ? 924 : 901);
    size_t at = 0;
    for (; at + 6 <= bytes.size(); at += 6) {
        // Six bytes are 48 bits, and 2^48 is below 900^5, so five codewords hold them. Remainders
        // come lowest first, so the group is filled from its end.
        uint64_t v = 0;
        for (size_t k = 0; k < 6; ++k) v = v << 8 | static_cast<unsigned char>(bytes[at + k]);
        int group[5];
        for (int k = 4; k >= 0; --k) {
            group[k] = static_cast<int>(v % 900);
            v /= 900;
        }
        cw.insert(cw.end(), group, group + 5);
    }
    for (; at < bytes.size(); ++at) cw.push_back(static_cast<unsigned char>(bytes[at]));
    return *this;
}

Encoder &Encoder::Eci(int value) {
    // Covers designators 0 to 811799. The middle form starts at 900, hence the - 1: 1000 gives
    // 926, 0, 100, and 810899 gives 926, 899, 899.
    if (value < 900) return Raw({927, value});
    if (value < 810900) return Raw({926, value / 900 - 1, value % 900});
    return Raw({925, value - 810900});
}

Encoder &Encoder::Macro(int segmentIndex, const std::vector<int> &fileId,
                        const std::vector<std::pair<int, std::vector<int>>> &fields, bool last) {
    // 100000 is the leading 1 of numeric compaction before a five-digit index, so the index must
    // stay below 100000. Index 7 gives 100007, sent as 111, 107.
    const int v = segmentIndex + 100000;
    Raw({928, v / 900, v % 900});
    cw.insert(cw.end(), fileId.begin(), fileId.end());
    for (const auto &[designator, words] : fields) {
        Raw({923, designator});
        cw.insert(cw.end(), words.begin(), words.end());
    }
    if (last) cw.push_back(922);
    return *this;
}

std::vector<int> EveryFieldBlock(int segmentIndex, const std::vector<int> &fileId, const std::string &name,
                                 const std::vector<int> &timeStamp, const std::string &sender,
                                 const std::string &addressee, const std::string &fileSizeDigits) {
    // Fields 1 and 6 use the same form as the segment index: 111, 102 is 100002, a count of 2, and
    // 111, 200 is 100100, a checksum of 100.
    return Encoder()
        .Macro(segmentIndex, fileId,
               {{0, TextCodewords(name)},
                {1, {111, 102}},
                {2, timeStamp},
                {3, TextCodewords(sender)},
                {4, TextCodewords(addressee)},
                {5, NumericCodewords(fileSizeDigits)},
                {6, {111, 200}}},
               true)
        .cw;
}

std::vector<int> WithDescriptor(const std::vector<int> &data) {
    std::vector<int> out;
    // The descriptor counts itself, so three data codewords are headed by 4.
    out.push_back(static_cast<int>(data.size()) + 1);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::vector<int> WithCheck(const std::vector<int> &data, int checkCount) {
    // Generator (x - 3)(x - 3^2)...(x - 3^N), highest degree first.
    std::vector<int> g{1};
    long long root = 1;
    for (int j = 1; j <= checkCount; ++j) {
        root = root * 3 % 929;
        std::vector<int> next(g.size() + 1, 0);
        for (size_t m = 0; m < g.size(); ++m) {
            next[m] = Mod(next[m] + g[m]);
            // Multiplies g by (x - root): the x part keeps its place and the -root part moves one
            // place down. The leading coefficient stays 1, so the division below needs no inverse.
            next[m + 1] = Mod(next[m + 1] - g[m] * root);
        }
        g = next;
    }
    std::vector<int> rem(data);
    rem.resize(data.size() + static_cast<size_t>(checkCount), 0);
    for (size_t i = 0; i < data.size(); ++i) {
        // Copied first, because the step m = 0 sets rem[i] to zero while the others still need the
        // value.
        const int coef = rem[i];
        if (coef == 0) continue;
        for (size_t m = 0; m < g.size(); ++m) rem[i + m] = Mod(rem[i + m] - static_cast<long long>(coef) * g[m]);
    }
    std::vector<int> out(data);
    // The remainder is negated so that the whole block divides by the generator. Data 5 with one
    // check codeword leaves 15, so 914 is appended, and 5 * 3 + 914 = 929 is zero modulo 929.
    for (int k = 0; k < checkCount; ++k) out.push_back(Mod(-static_cast<long long>(rem[data.size() + k])));
    return out;
}

bool SyndromesZero(const std::vector<int> &block, int checkCount) {
    long long root = 1;
    for (int j = 1; j <= checkCount; ++j) {
        root = root * 3 % 929;
        long long s = 0;
        // Horner's rule with the first codeword as the highest power, the order WithCheck writes.
        for (int c : block) s = (s * root + c) % 929;
        if (s != 0) return false;
    }
    return true;
}

std::vector<int> BitsToBase928(const std::string &bits) {
    std::string b = bits;
    size_t tail = b.size() % 69;
    if (tail != 0) {
        // The smallest k with 10k - 1 >= tail, so the padding count can't go below zero: 14 bits
        // take 2 codewords and 5 zeros, and 60 bits fill up to 69.
        const size_t k = (tail + 1 + 9) / 10;  // codewords of the last group
        b.append(10 * k - 1 - tail, '0');
    }
    std::vector<int> out;
    for (size_t at = 0; at < b.size(); at += 69) {
        const size_t n = b.size() - at < 69 ? b.size() - at : 69;
        // A full group has 69 bits, too many for a 64-bit integer.
        unsigned __int128 v = 0;
        for (size_t i = 0; i < n; ++i) v = v << 1 | static_cast<unsigned>(b[at + i] - '0');
        const size_t k = (n + 1) / 10;
        std::vector<int> group(k);
        for (size_t i = k; i-- > 0;) {
            group[i] = static_cast<int>(v % 928);
            v /= 928;
        }
        out.insert(out.end(), group.begin(), group.end());
    }
    return out;
}

std::vector<int> BitsToByteCodewords(const std::string &bits) {
    std::string bytes;
    for (size_t at = 0; at < bits.size(); at += 8) {
        int v = 0;
        // Positions past the end count as zero bits, so "101" becomes the byte 0xA0.
        for (size_t i = 0; i < 8; ++i) v = v << 1 | (at + i < bits.size() && bits[at + i] == '1' ? 1 : 0);
        bytes.push_back(static_cast<char>(v));
    }
    std::vector<int> out{920};
    const std::vector<int> b = Encoder().Bytes(bytes).cw;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

std::string ElementString(const std::string &gs1) {
    // The two-digit AI prefixes whose element strings have a predefined length (GS1 General
    // Specifications, figure 5.10.2-2).
    static const std::set<std::string> kPredefined = {"00", "01", "02", "03", "04", "11", "12", "13", "14", "15", "16",
                                                      "17", "18", "19", "20", "31", "32", "33", "34", "35", "36", "41"};
    std::string out;
    // Text before the first bracket is dropped, and an unclosed bracket ends the loop.
    // "[10]AB[21]C" gives "10AB", GS, "21C", while "[11]991231[21]XYZ" gets no GS because 11 is
    // predefined.
    for (size_t at = gs1.find('['); at != std::string::npos;) {
        const size_t close = gs1.find(']', at);
        if (close == std::string::npos) break;
        const size_t next = gs1.find('[', close);
        const std::string ai = gs1.substr(at + 1, close - at - 1);
        out += ai + gs1.substr(close + 1, next == std::string::npos ? std::string::npos : next - close - 1);
        if (next != std::string::npos && kPredefined.count(ai.substr(0, 2)) == 0) out.push_back('\x1D');
        at = next;
    }
    return out;
}

// The strings are in the bracketed form that ElementString converts. The list is built on the
// first call, and the reference stays valid until the program ends.
const std::vector<std::string> &CompositeData() {
    static const std::vector<std::string> data = {
        "[10]ABC123",
        "[11]991231[21]XYZ",
        "[17]010203[10]AB",
        "[11]991231",
        "[10]12[21]AB",
        "[21]AB[10]CD",
        "[10]1A",
        "[17]010203[10]1A",
        "[17]010203[10]5",
        "[17]010203[10]5[21]X",
        "[10]1",
        "[11]991231[10]123[21]abc",
        "[90]7BA[21]X",
        "[90]30Z1",
        "[90]999A1",
        "[90]123A[8004]12",
        "[90]123A[21]12",
        "[90]7B12[21]34",
        "[90]12345[21]X",
        "[90]07B",
        "[91]abc!%&'()*+,-./:;<=>?_ def",
        "[400]PO-123/45",
        "[01]12345678901231[10]AB1",
        "[240]lower case",
        "[21]12345678901234567890",
    };
    return data;
}

}  // namespace pdf_test
