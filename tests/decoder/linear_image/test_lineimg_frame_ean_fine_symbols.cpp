// EAN-13 at 1.5 px a module, clean, upright and turned: once read as a UPC-A of other digits
// ("716261379624" for 9780201379624) whose check digit held. A frame gives its own text or
// nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/testkit.h"

namespace {

TEST(LineImgEanFine, FineModulesGiveTheirOwnTextOrNothing) {
    struct Case {
        int zint;
        const char *data;  // libzint input
        const char *text;  // the whole EAN-13
        double module, angle;
        uint64_t seed;
    };
    static constexpr Case kCases[] = {
        {BARCODE_ISBNX, "9780201379624", "9780201379624", 1.5, 0, 1},
        {BARCODE_ISBNX, "9780201379624", "9780201379624", 1.5, 90, 7},
        {BARCODE_ISBNX, "9780201379624", "9780201379624", 1.5, 180, 3},
        {BARCODE_ISBNX, "9780201379624", "9780201379624", 1.5, 270, 5},
        {BARCODE_EANX, "400638133393", "4006381333931", 1.5, 0, 1},
        {BARCODE_EANX, "400638133393", "4006381333931", 1.5, 90, 7},
    };
    int reads = 0;
    for (const Case &c : kCases) {
        const testkit::Symbol sym = testkit::Encode(c.zint, c.data);
        ASSERT_TRUE(sym.ok) << sym.error;
        testkit::RenderOptions o;
        o.moduleSize = c.module;
        o.angleDeg = c.angle;
        o.background = o.light;
        o.seed = c.seed;
        const testkit::DecodeResult r = testkit::DecodeFrame(testkit::Render(sym, o).frame);
        const std::string where = std::string(c.text) + " at " + std::to_string(c.module) + " px, " +
                                  std::to_string(c.angle) + " deg";
        if (!r.decoded) {
            std::printf("no read: %s\n", where.c_str());
            continue;
        }
        EXPECT_EQ(r.text, c.text) << where << " (code id " << r.codeId << ")";
        if (r.text == c.text) ++reads;
    }
    std::printf("EAN-13 at 1.5 px: %d of %zu read\n", reads, std::size(kCases));
}

}  // namespace
