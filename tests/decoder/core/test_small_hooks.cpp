// Small hooks, words and forwarding entries that nothing in the library calls: each keeps the
// answer and the effect its signature promises.
#include <climits>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/api.h"
#include "core/entry_points.h"
#include "core/modules.h"
#include "core/params.h"
#include "core/small_hooks.h"
#include "core/state.h"
#include "decoder_test.h"
#include "linear/code93.h"
#include "linear/line_edge_input.h"
#include "linear_image/lineimg_module.h"
#include "linear_image/lineimg_spare.h"
#include "qr/qr_state.h"

namespace {

using namespace vexo;
using vexo_test::DecoderTest;

// Calls small entry points of the core and the linear module and compares one number per call with
// the expected one. Each check is a table row holding a name, a deferred call and the wanted
// value; the table is built first and run in order at the end. The calls work on global state, so
// rows set the fields they depend on themselves. Where a call has both an answer and an effect,
// the two are packed into one number, as answer * 1000 + effect.
class SmallHooksTest : public DecoderTest {};

TEST_F(SmallHooksTest, EachAnswersAndStoresWhatItsSignaturePromises) {
    const i32 args[] = {0, 1, -7, 0x12345678, INT32_MIN, INT32_MAX};
    struct Row {
        std::string what;
        std::function<i64()> run;  // the call and what it answers or changes
        // Wide enough for i32 answers, zero-extended u32 words and the bit patterns of u64 values
        // alike.
        i64 want;
    };
    std::vector<Row> rows;
    // The rows run after these loops have ended, so the lambdas capture the argument and index by
    // value.
    for (i32 a : args) {
        for (size_t k = 0; k < g_entryEchoHooks.size(); ++k)
            rows.push_back({"entry echo " + std::to_string(k + 1), [=] { return g_entryEchoHooks[k](a); }, a});
        for (size_t k = 0; k < g_traceEchoHooks.size(); ++k)
            rows.push_back({"trace echo " + std::to_string(k + 1), [=] { return g_traceEchoHooks[k](a); }, a});
        for (size_t k = 0; k < g_traceZeroHooks.size(); ++k)
            rows.push_back({"trace zero " + std::to_string(k + 1), [=] { return g_traceZeroHooks[k](a); }, 0});
        // The comma operator stores first and then yields the value read back, so one expression
        // covers both halves.
        rows.push_back({"spare word", [=] { return (Dec_SetSpareWord(a), Dec_GetSpareWord()); }, a});
        // The word is unsigned: -7 is expected back as 4294967289, not as -7.
        rows.push_back({"entry word", [=] { return (Dec_StoreEntryWord(static_cast<u32>(a)), g_smallWords.entryWord); },
                        static_cast<u32>(a)});
        rows.push_back({"trace word", [=] { return (Dec_SetTraceWord(static_cast<u32>(a)), g_smallWords.traceWord); },
                        static_cast<u32>(a)});
        rows.push_back({"connect hook", [=] { return Dec_ConnectHook(static_cast<u32>(a)); }, static_cast<u32>(a)});
    }
    // The last value needs more than 32 bits, so a hook that narrowed it would return 1 and fail.
    for (u64 v : {u64{0}, u64{0x10011}, u64{0xFFFFFFFF00000001}}) {
        rows.push_back({"pass value", [=] { return static_cast<i64>(Par_PassValue(v)); }, static_cast<i64>(v)});
        rows.push_back({"option 202", [=] { return static_cast<i64>(Dec_IgnoreOption202(v)); }, static_cast<i64>(v)});
        rows.push_back({"option 210", [=] { return static_cast<i64>(Dec_IgnoreOption210(v)); }, static_cast<i64>(v)});
    }
    rows.push_back({"spare area stays put", [] { return Dec_GetSpareArea() == Dec_GetSpareArea() ? 1 : 0; }, 1});
    rows.push_back({"spare area zero at load", [] {
                        const u8 *p = Dec_GetSpareArea();
                        i64 sum = 0;
                        // The bytes are unsigned and cannot cancel out, so the sum is 0 only when
                        // every byte is 0.
                        for (int i = 0; i < kSpareAreaBytes; ++i) sum += p[i];
                        return sum;
                    },
                    0});

    // Forwarding entries: the effect of the routine each names.
    rows.push_back({"smoothing on", [] { return (Dec_EntrySetSmoothing(1), static_cast<i64>(g_state.smoothing)); }, 1});
    // Runs after the row that sets smoothing to 1, so the 0 must come from this call.
    rows.push_back({"smoothing off", [] { return (Dec_EntrySetSmoothing(2), static_cast<i64>(g_state.smoothing)); }, 0});
    rows.push_back({"DataBar value of another code", [] {
                        g_lineImgState.id = kSymDataBar - 1;
                        // The 99 marks an untouched output: the wanted 99 means answer 0 with v
                        // unchanged, while 1000 in the next row means answer 1 with v set to 0.
                        i32 v = 99;
                        return Dec_EntryGetDataBarValue(&v) * 1000 + v;
                    },
                    99});
    rows.push_back({"DataBar value", [] {
                        g_lineImgState.id = kSymDataBar;
                        i32 v = 99;
                        return Dec_EntryGetDataBarValue(&v) * 1000 + v;
                    },
                    1000});
    rows.push_back({"QR symbol type", [] {
                        g_qrResult.decoded = 1;
                        g_qrResult.symbolType = 10;
                        u32 t = 0;
                        // Answer 1 and type 10 give 1 * 1000 + 10 = 1010.
                        return Dec_EntryGetSymbolType(&t) * 1000 + t;
                    },
                    1010});
    rows.push_back({"settings record", [] {
                        u32 rec[kSettingsRecordBytes / 4] = {};
                        rec[0] = 16;
                        rec[5] = 2;
                        // The first and sixth words must both arrive: 1000 + 16 + 2 = 1018.
                        return Dec_EntrySetSettingsRecord(rec) * 1000 + g_entryState.settings[0] + g_entryState.settings[5];
                    },
                    1018});
    rows.push_back({"settings record missing", [] { return Dec_EntrySetSettingsRecord(nullptr); }, 0});
    rows.push_back({"merged regions", [] {
                        g_params.flagsWord[kSymQr] = 0;
                        REGION_QUAD q[2] = {{{{10, 10}, {50, 10}, {10, 50}, {50, 50}}},
                                            {{{20, 20}, {60, 20}, {20, 60}, {60, 60}}}};
                        // The two overlapping squares become one region whose last corner moves
                        // from x = 50 to 60, giving 1 * 1000 + 60.
                        return Dec_EntryMergeOverlappingRegions(q, 2) * 1000 + q[0].c[3].x;
                    },
                    1060});
    rows.push_back({"settings C", [] {
                        // 5 has bits 0 and 2 set, which turn on 50 and 52 but not 51, so the
                        // digits read 1101.
                        u32 rec[kSettingsRecordBytes / 4] = {5};
                        const int a = Dec_EntryApplySettingsC(rec);
                        return a * 1000 + (Par_Enabled(50) ? 100 : 0) + (Par_Enabled(51) ? 10 : 0) +
                               (Par_Enabled(52) ? 1 : 0);
                    },
                    1101});
    rows.push_back({"settings D", [] {
                        // Only bit 5 is set; it turns on 53 and leaves 54 off, giving 1000 + 1.
                        u32 rec[kSettingsDRecordBytes / 4] = {1u << 5};
                        const int a = Dec_EntryApplySettingsD(rec);
                        return a * 1000 + (Par_Enabled(53) ? 1 : 0) + (Par_Enabled(54) ? 10 : 0);
                    },
                    1001});

    // The linear module's small accessors.
    rows.push_back({"decoded flag", [] { return (g_lineImgOutput.decoded = 1, LineImg_IsDecoded()); }, 1});
    rows.push_back({"component mode", [] { return (g_lineImgState.componentMode = 2, LineImg_GetComponentMode()); }, 2});
    rows.push_back({"second reset entry", [] {
                        // A nonzero length is planted first, so the 0 can only come from the
                        // reset.
                        g_code93History.storedLength = 5;
                        LineImg_ResetLineDecoders();
                        return static_cast<i64>(g_code93History.storedLength);
                    },
                    0});
    rows.push_back({"sample count", [] { return (LineImg_SetSampleCount(321), g_lineEdgeInput.sampleCount); }, 321});
    // A positive count comes back as it was given, while zero and negative counts give 0.
    for (i32 n : {1000, 1, 0, -5})
        rows.push_back({"busy wait " + std::to_string(n), [=] { return LineImg_BusyWait(n); }, n > 0 ? n : 0});

    // EXPECT_EQ lets the remaining rows run after a failure, and the row's name tells which call
    // it was.
    for (const Row &r : rows) EXPECT_EQ(r.run(), r.want) << r.what;
}

}  // namespace
