/*
 * Resets the MaxiCode records for tests and runs the candidate search with a codeword decode of
 * the test's choice.
 */
#include "aztec_maxicode/test_hooks_maxi.h"

#include "aztec_maxicode/maxi_driver.h"
#include "aztec_maxicode/maxi_finder.h"
#include "aztec_maxicode/maxi_grid.h"
#include "aztec_maxicode/maxi_module.h"

namespace vexo {

void Test_ResetMaxiStatics() {
    g_maxiState = MAXI_STATE{.eciCount = 0, .appendPosition = 0, .appendCount = 0, .aimModifier = '0', .append = {}};
    g_maxiFinder = MAXI_FINDER_STATE{};
    Maxi_ResetGridState();
}

int Test_MaxiDecodeWholeImageWith(MaxiCodewordDecodeFn decode) {
    // Cleared before the search, so it does not start with an earlier result's length.
    g_maxiResult.length = 0;
    return Maxi_DecodeCandidates(decode);
}

}  // namespace vexo
