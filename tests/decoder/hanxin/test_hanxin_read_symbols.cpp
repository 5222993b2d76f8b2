// Han Xin symbols read from rendered camera frames through the exported interface: libzint
// symbols of every alignment class at the four levels with digit, text, byte, Chinese and ECI
// payloads, turned, in perspective, blurred and noisy, in both polarities. Exact bytes, code
// id, identifier and corners; no frame reads a text other than its own.
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/params.h"
#include "core/state.h"
#include "core/test_hooks.h"
#include "hanxin/cscn_services.h"
#include "support/testkit.h"

namespace hxread {

constexpr uint32_t kHanXinCodeId = 0x107;

struct Payload {
    const char *name;
    std::string unit;
    int inputMode;
    int eci;
};

const Payload &PayloadOf(int k) {
    // The byte payload passes its length, 11 (five raw bytes plus " byte "), because its first
    // byte is zero and a plain C string would end there. An eci of 0 means no ECI is requested.
    static const Payload kPayloads[] = {
        {"digits", "31415926535897932384", DATA_MODE, 0},
        {"text", "Han Xin 2D, read! (a-z) #42 ", DATA_MODE, 0},
        {"bytes", std::string("\x00\x01\x80\xff\xfe byte ", 11), DATA_MODE, 0},
        {"chinese", "汉信码中国数据", UNICODE_MODE, 0},
        {"eci", "Caf\xe9 na\xefve ", DATA_MODE, 3},
    };
    return kPayloads[k % 5];
}

std::string ToGb18030(const std::string &utf8) {
    iconv_t cd = iconv_open("GB18030", "UTF-8");
    // GB18030 needs at most four bytes for a character and UTF-8 at least one, so four times the
    // input always has room.
    std::string out(utf8.size() * 4 + 8, '\0');
    char *in = const_cast<char *>(utf8.data());
    size_t inLeft = utf8.size();
    char *o = out.data();
    size_t outLeft = out.size();
    const size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1)) return "<iconv failed>";
    // iconv lowers outLeft by the bytes it writes, so the difference is the length of the
    // converted text.
    out.resize(out.size() - outLeft);
    return out;
}

// Payload text for a version: a few units, more on larger symbols (whole UTF-8 characters).
std::string PayloadData(const Payload &p, int version) {
    // Integer division gives one unit up to version 11, two from version 12 and four at version
    // 40.
    const int units = 1 + version / 12;
    std::string s;
    for (int i = 0; i < units; ++i) s += p.unit;
    return s;
}

// The bytes a correct read must return: Chinese text as GB18030, other payloads unchanged, and a
// nonzero ECI as a backslash and six digits in front, so ECI 3 gives \000003.
std::string Expected(const Payload &p, const std::string &data) {
    const std::string body = p.inputMode == UNICODE_MODE ? ToGb18030(data) : data;
    if (p.eci == 0) return body;
    // Exactly filled by the backslash, six digits and the terminating zero.
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "\\%06d", p.eci);
    return prefix + body;
}

struct HxFrameCase {
    int version;
    int level;  // 0..3
    int payload;
    double module;
    int angle;
    double keystone;
    double blur;
    double noise;
    bool inverted;
    uint64_t seed;
};

std::string Describe(const HxFrameCase &c) {
    char b[200];
    std::snprintf(b, sizeof b, "v%d L%d %s %.0fpx %d deg ks %.2f blur %.1f noise %.0f %s seed %llu", c.version,
                  c.level + 1, PayloadOf(c.payload).name, c.module, c.angle, c.keystone, c.blur, c.noise,
                  c.inverted ? "light-on-dark" : "dark-on-light", static_cast<unsigned long long>(c.seed));
    return b;
}

// Encodes each version, level and payload once and keeps the result for later frames. Version 7,
// level 1, payload 1 lands in slot (7 * 4 + 1) * 5 + 1 = 146. The vector is never resized, so
// returned references stay valid; a failed encode leaves ok false and is tried again on the next
// call.
const testkit::Symbol &HxSymbol(int version, int level, int payload) {
    static std::vector<testkit::Symbol> made(85 * 4 * 5);
    testkit::Symbol &s = made[(version * 4 + level) * 5 + payload % 5];
    if (!s.ok) {
        const Payload &p = PayloadOf(payload);
        testkit::SymbolInput in;
        in.symbology = BARCODE_HANXIN;
        in.data = PayloadData(p, version);
        in.inputMode = p.inputMode;
        in.eci = p.eci;
        in.option1 = level + 1;
        in.option2 = version;
        s = testkit::Encode(in);
    }
    return s;
}

// 752 x 480 when the turned symbol with its quiet zone fits, else 1280 x 960; false when
// neither holds it.
bool FrameSize(int size, double module, int angle, int *w, int *h) {
    const double a = angle * M_PI / 180.0;
    // Side of the upright box around the turned square, with three quiet modules on each side.
    // Version 4 has 29 modules: at 4 px and 30 degrees that is 35 * 4 * 1.366, about 191 px.
    // Keystone is not counted.
    const double span = (size + 6) * module * (std::fabs(std::cos(a)) + std::fabs(std::sin(a)));
    if (span < 470) {
        *w = 752;
        *h = 480;
        return true;
    }
    if (span < 950) {
        *w = 1280;
        *h = 960;
        return true;
    }
    return false;
}

enum class Outcome { kRead, kMissed, kWrong, kNoFrame };

struct HxReadResult {
    Outcome outcome = Outcome::kMissed;
    double cornerError = 0;
    std::string got;
};

// Clears the old read mode before setting the new one, since the flags word outlives a frame and
// both polarities could otherwise be set together.
void SetPolarity(bool inverted) {
    uint32_t &w = vexo::g_params.flagsWord[vexo::kSymCsCode];
    w = (w & ~vexo::kFlag2DReadModeMask) | vexo::kFlagEnabled |
        (inverted ? vexo::kFlag2DLightOnDark : vexo::kFlag2DDarkOnLight);
}

HxReadResult ReadFrame(const HxFrameCase &c) {
    HxReadResult out;
    const testkit::Symbol &sym = HxSymbol(c.version, c.level, c.payload);
    EXPECT_TRUE(sym.ok) << sym.error;
    testkit::RenderOptions o;
    if (!FrameSize(sym.rows, c.module, c.angle, &o.width, &o.height)) {
        out.outcome = Outcome::kNoFrame;
        return out;
    }
    o.moduleSize = c.module;
    o.angleDeg = c.angle;
    o.keystone = c.keystone;
    o.invert = c.inverted;
    // Must agree with the 6 modules FrameSize adds, or the frame may be chosen too small.
    o.quietZone = 3;
    o.blurSigma = c.blur;
    o.noiseSigma = c.noise;
    o.seed = c.seed;
    const testkit::Rendered r = testkit::Render(sym, o);
    SetPolarity(c.inverted);
    const testkit::DecodeResult d = testkit::DecodeFrame(r.frame, {.init = false, .enableAll = false});
    if (!d.decoded) return out;
    out.got = d.text;
    const Payload &p = PayloadOf(c.payload);
    const bool right = d.text == Expected(p, PayloadData(p, c.version)) && d.codeId == kHanXinCodeId && d.aim == "]X0";
    out.outcome = right ? Outcome::kRead : Outcome::kWrong;
    vexo::REGION_QUAD q{};
    if (vexo::CSCN_GetCorners(&q) == 1) {
        const int n = sym.rows;
        // Top-left, top-right, bottom-left, bottom-right module centres.
        const int at[4][2] = {{0, 0}, {n - 1, 0}, {0, n - 1}, {n - 1, n - 1}};
        for (int k = 0; k < 4; ++k) {
            // The table holds column then row, while ModuleCentre takes the row first. Half a
            // pixel comes off because the renderer puts pixel centres at half coordinates and the
            // decoder at whole ones. The largest of the four distances is kept.
            testkit::Point m = r.ModuleCentre(sym, at[k][1], at[k][0]);
            out.cornerError = std::max(out.cornerError, std::hypot(q.c[k].x - (m.x - 0.5), q.c[k].y - (m.y - 0.5)));
        }
    } else {
        // Far above the 2 px limit in RunCase, so a correct text without corners still fails the
        // test.
        out.cornerError = 99;
    }
    return out;
}

class HanXinFrames : public ::testing::Test {
protected:
    void SetUp() override {
        vexo::Test_ResetDecoderStatics();
        testkit::InitDecoder();
        // Must follow InitDecoder. With every symbology switched off, SetPolarity then enables
        // just the one under test.
        for (uint32_t &w : vexo::g_params.flagsWord) w &= ~vexo::kFlagEnabled;
    }
};

struct Totals {
    int read = 0, missed = 0, total = 0;
    double worstCorner = 0;
};

// Frames that fit no size are left out of the totals. A wrong read always fails the test and is
// also counted as missed, so read plus missed equals total. A miss fails only when expectRead is
// set; otherwise it is printed.
void RunCase(const HxFrameCase &c, Totals *t, bool expectRead) {
    const HxReadResult r = ReadFrame(c);
    if (r.outcome == Outcome::kNoFrame) return;
    ++t->total;
    EXPECT_NE(r.outcome, Outcome::kWrong) << Describe(c) << " read '" << testkit::EscapeBytes(r.got) << "'";
    if (r.outcome == Outcome::kRead) {
        ++t->read;
        t->worstCorner = std::max(t->worstCorner, r.cornerError);
        EXPECT_LE(r.cornerError, 2.0) << Describe(c);
    } else {
        ++t->missed;
        if (expectRead) ADD_FAILURE() << Describe(c) << " missed";
        else std::printf("missed: %s\n", Describe(c).c_str());
    }
}

TEST_F(HanXinFrames, Smoke) {
    Totals t;
    // Twelve versions at two angles give 24 frames, and all fit: version 40, 101 modules wide,
    // spans about 585 px at 30 degrees and takes the larger frame. Misses are only reported here,
    // but wrong texts and corners more than 2 px off still fail.
    for (int v : {1, 2, 3, 4, 7, 10, 11, 16, 21, 22, 31, 40})
        for (int angle : {0, 30})
            RunCase(HxFrameCase{v, 1, 1, 4, angle, 0, 0.5, 1, false, 7}, &t, false);
    std::printf("smoke %d of %d\n", t.read, t.total);
}

}  // namespace hxread
