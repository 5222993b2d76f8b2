// The job row scan with the QR finder's table entry on rendered QR symbols: the three finder
// patterns are verified where the renderer put them.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/params.h"
#include "locate/finder.h"
#include "qr/qr_finder.h"
#include "support/render.h"
#include "support/symbol.h"
#include "test_finder_support.h"

namespace {

// Scans a rendered QR symbol row by row through a column job, has the queued hits verified into
// g_qrFinder, and compares the resulting centres with the renderer's geometry at three module
// sizes.
class FinderRowsSymbols : public finder_test::FinderTest {};

TEST_F(FinderRowsSymbols, QrPatternsAreFoundWhereTheyWereDrawn) {
    vexo::g_params.flagsWord[vexo::kSymQr] = vexo::kFlagEnabled | vexo::kFlag2DDarkOnLight | 1u;
    const testkit::Symbol qr = testkit::Encode(BARCODE_QRCODE, "ROW SCAN 0123456789");
    ASSERT_TRUE(qr.ok);
    for (double module : {3.0, 4.5, 6.0}) {
        const testkit::Rendered img = testkit::Render(qr, {.width = 400, .height = 320, .moduleSize = module});
        // A mutable copy, since img is const and Install takes a writable pointer; it has to
        // outlive the scan and the verification.
        std::vector<uint8_t> pixels = img.frame.pixels;
        Install(pixels.data(), img.frame.width, img.frame.height);
        // The finder store is global and the fixture's set-up runs once per test, not once per
        // module size.
        vexo::QR_FinderResetStore();
        std::vector<vexo::EDGE_ITEM> edges(1024);
        const vexo::FINDER_MODULE *qrEntry = &vexo::g_finderTable[0];
        vexo::COLUMN_JOB job{0, 0, img.frame.width, img.frame.height, 102, 6, edges.data(), 1024, qrEntry, 1, 4, 0};
        vexo::Loc_ScanRowsWithFinders(&job);
        vexo::QR_VerifyQueuedHits(vexo::kQrVerifyAllRows);
        ASSERT_EQ(vexo::g_qrFinder.patternCount, 3) << module << " px";
        // A finder pattern is seven modules wide, so its centre is index 3 from one edge and size
        // - 4 from the other: 3 and 21 for 25 modules.
        const testkit::Point truth[3] = {img.ModuleCentre(qr, 3, 3), img.ModuleCentre(qr, 3, qr.cols - 4),
                                         img.ModuleCentre(qr, qr.rows - 4, 3)};
        for (const testkit::Point &t : truth) {
            double best = 1e9;
            for (int k = 0; k < 3; ++k) {
                const vexo::QR_FINDER_PATTERN &p = vexo::g_qrFinder.patterns[k];
                // Centres are in sixteenths of a pixel, so 808 means 50.5; taking the nearest
                // leaves the pattern order open.
                best = std::fmin(best, std::hypot(p.centreX / 16.0 - t.x, p.centreY / 16.0 - t.y));
            }
            EXPECT_LT(best, 1.0) << module << " px, pattern at (" << t.x << ", " << t.y << ")";
        }
    }
}

}  // namespace
