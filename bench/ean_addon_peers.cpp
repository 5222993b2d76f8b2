// ean_addon_peers: the EAN/UPC add-on frames of the frames test (tests/decoder/linear_image,
// the full sweep's frames that carry a 2- or 5-digit add-on, add-ons admitted) read by this
// decoder and, on the very same frames, by Debian's zbar with its EAN-2 and EAN-5 add-ons on:
// the pass mark of the add-on reads, per module size and member.
//
// usage: ean_addon_peers
//   one line per module size: frames with an add-on, read whole (main symbol and add-on) by
//   this decoder and by zbar, read without the add-on, and wrong reads; then per member.
// zbar first: its C++ wrappers do not survive the other libraries' macros.
#include <zbar.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "ean_frames.h"
#include "support/zbar_scan.h"

namespace {

using namespace eanframes;

// The member's main digits as zbar may give them: UPC-A as its EAN-13 (a leading 0).
bool MainMatches(const EanFrameText &t, const std::string &got) {
    const std::string digits = t.digits;
    if (got == digits) return true;
    return t.member == kEanFrameUpcA && got.size() == digits.size() + 1 && got[0] == '0' &&
           got.compare(1, std::string::npos, digits) == 0;
}

struct ZbarOutcome {
    bool whole = false, mainOnly = false, wrong = false;
};

ZbarOutcome ZbarRead(const EanFrameCase &c, const testkit::Frame &f) {
    bool main = false, addOn = false, other = false;
    testkit::ZbarScan(f,
                      {zbar::ZBAR_EAN13, zbar::ZBAR_EAN8, zbar::ZBAR_UPCA, zbar::ZBAR_UPCE, zbar::ZBAR_EAN2,
                       zbar::ZBAR_EAN5},
                      [&](const zbar::zbar_symbol_t *s) {
                          const std::string data = zbar::zbar_symbol_get_data(s);
                          const zbar::zbar_symbol_type_t type = zbar::zbar_symbol_get_type(s);
                          if (type == zbar::ZBAR_EAN2 || type == zbar::ZBAR_EAN5) {
                              if (data == c.addOn) addOn = true; else other = true;
                          } else if (MainMatches(*c.t, data)) {
                              main = true;
                          } else {
                              other = true;
                          }
                          return false;
                      });
    ZbarOutcome o;
    o.whole = main && addOn;
    o.mainOnly = main && !addOn;
    o.wrong = other;
    return o;
}

}  // namespace

int main() {
    const double modules[] = {2, 2.5, 3, 4};
    const double blurs[] = {0, 0.6, 1};
    const double noises[] = {0, 2, 4};
    const char *const names[] = {"EAN-13", "UPC-A", "EAN-8", "UPC-E"};
    uint64_t seed = 1000;  // the full sweep's seeds
    std::printf("module  frames  ours whole/main only/wrong  zbar whole/main only/wrong\n");
    for (double m : modules) {
        int frames = 0, ours[3] = {}, peer[3] = {};
        int memberFrames[kEanFrameMembers] = {}, memberOurs[kEanFrameMembers] = {}, memberPeer[kEanFrameMembers] = {};
        for (int a = 0; a < 24; ++a)
            for (double b : blurs)
                for (double n : noises) {
                    EanFrameCase c = EanSweepCase(m, 15.0 * a, b, n, ++seed, b == 0 && n == 0);
                    if (c.addOn[0] == '\0') continue;
                    c.setting = kEanSetAddOns;
                    bool wholly = true;
                    const testkit::Frame f = RenderEanFrame(c, &wholly);
                    const EanFrameResult o = ReadEanFrameCase(c);
                    const ZbarOutcome z = ZbarRead(c, f);
                    ++frames;
                    ++memberFrames[c.t->member];
                    ours[0] += o.read ? 1 : 0;
                    ours[1] += o.mainOnly ? 1 : 0;
                    ours[2] += o.wrong.empty() ? 0 : 1;
                    peer[0] += z.whole ? 1 : 0;
                    peer[1] += z.mainOnly ? 1 : 0;
                    peer[2] += z.wrong ? 1 : 0;
                    memberOurs[c.t->member] += o.read ? 1 : 0;
                    memberPeer[c.t->member] += z.whole ? 1 : 0;
                    if (!o.wrong.empty()) std::printf("  ours wrong: %s read %s\n", DescribeEanFrame(c).c_str(), o.wrong.c_str());
                }
        std::printf("%.1f  %d  %d/%d/%d  %d/%d/%d  |", m, frames, ours[0], ours[1], ours[2], peer[0], peer[1], peer[2]);
        for (int k = 0; k < kEanFrameMembers; ++k)
            std::printf(" %s %d: %d/%d", names[k], memberFrames[k], memberOurs[k], memberPeer[k]);
        std::printf("\n");
    }
    testkit::InitDecoder();
    return 0;
}
