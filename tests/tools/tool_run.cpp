/*
 * Reads one flat JSON object into a map of strings in a single forward pass. One shared position
 * moves through the text: each reading step starts there and leaves it just past what it accepted.
 * A false from any step ends the whole parse, so nothing backs up to try another reading. Values
 * are kept as text without their type, so the string "true" and the bare literal true come out the
 * same.
 */
#include "tool_run.h"

namespace tooltest {

namespace {

class Json {
public:
    explicit Json(const std::string &t) : t_(t) {}

    bool Object(std::map<std::string, std::string> *members) {
        Space();
        if (!Eat('{')) return false;
        Space();
        if (Eat('}')) return End();
        for (;;) {
            std::string key, value;
            // After a comma a key must follow, so {"a":1,} fails here on the closing brace.
            Space();
            if (!String(&key)) return false;
            Space();
            if (!Eat(':')) return false;
            Space();
            if (!Value(&value)) return false;
            if (!members->emplace(key, value).second) return false;  // a key twice
            Space();
            if (Eat('}')) return End();
            if (!Eat(',')) return false;
        }
    }

private:
    // Only white space may follow the closing brace: {} x is refused because the position stops at
    // the x.
    bool End() {
        Space();
        return i_ == t_.size();
    }
    void Space() {
        while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r')) ++i_;
    }
    bool Eat(char c) {
        if (i_ < t_.size() && t_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    bool Literal(const char *word, std::string *out) {
        const std::string w(word);
        if (t_.compare(i_, w.size(), w) != 0) return false;
        i_ += w.size();
        *out = w;
        return true;
    }
    // The first character picks the form. An opening brace or bracket falls through to Number,
    // which refuses it for want of a digit.
    bool Value(std::string *out) {
        if (i_ >= t_.size()) return false;
        if (t_[i_] == '"') return String(out);
        if (t_[i_] == 't') return Literal("true", out);
        if (t_[i_] == 'f') return Literal("false", out);
        if (t_[i_] == 'n') return Literal("null", out);
        return Number(out);
    }
    bool Number(std::string *out) {
        const size_t start = i_;
        Eat('-');
        if (i_ >= t_.size() || !Digit(t_[i_])) return false;
        // A leading zero stands alone: for 012 this takes the 0, and Object then fails on the 1,
        // where it wants a comma or a brace.
        if (t_[i_] == '0') {
            ++i_;
        } else {
            while (i_ < t_.size() && Digit(t_[i_])) ++i_;
        }
        if (Eat('.')) {
            if (i_ >= t_.size() || !Digit(t_[i_])) return false;
            while (i_ < t_.size() && Digit(t_[i_])) ++i_;
        }
        *out = t_.substr(start, i_ - start);
        return true;
    }
    static bool Digit(char c) { return c >= '0' && c <= '9'; }
    static int Hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    void Utf8(uint32_t cp, std::string *out) {
        if (cp < 0x80) {
            out->push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    bool String(std::string *out) {
        if (!Eat('"')) return false;
        out->clear();
        while (i_ < t_.size()) {
            // Unsigned, because where char is signed the UTF-8 bytes from 0x80 up would be
            // negative and fail the control character test below.
            const auto c = static_cast<unsigned char>(t_[i_++]);
            if (c == '"') return true;
            if (c < 0x20) return false;  // control characters must be escaped
            if (c != '\\') {
                out->push_back(static_cast<char>(c));
                continue;
            }
            if (i_ >= t_.size()) return false;
            const char e = t_[i_++];
            // The two strings pair up by index and must keep the same order: n is at 5 in the
            // first, the newline at 5 in the second.
            static const std::string kSimple = "\"\\/bfnrt", kValue = "\"\\/\b\f\n\r\t";
            if (const size_t k = kSimple.find(e); k != std::string::npos) {
                out->push_back(kValue[k]);
            } else if (e == 'u' && i_ + 4 <= t_.size()) {
                uint32_t cp = 0;
                for (int k = 0; k < 4; ++k) {
                    const int h = Hex(t_[i_++]);
                    if (h < 0) return false;
                    cp = cp * 16 + static_cast<uint32_t>(h);
                }
                Utf8(cp, out);
            } else {
                return false;
            }
        }
        return false;
    }

    // A reference, so the text must outlive the reader.
    const std::string &t_;
    size_t i_ = 0;
};

}  // namespace

bool ParseJsonObject(const std::string &text, std::map<std::string, std::string> *members) {
    // Old entries would count as repeated keys. After a failure the map may still hold the members
    // read before it.
    members->clear();
    return Json(text).Object(members);
}

}  // namespace tooltest
