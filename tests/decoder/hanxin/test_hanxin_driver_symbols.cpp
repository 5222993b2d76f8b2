// The module driver on rendered libzint symbols, with a scripted symbol decoder where libzint
// cannot make the case (it writes no Han Xin structured append): the pass bytes, the region
// test, the size range, group order and overlap, two-symbol mode, structured append, the
// accessors after a failure, and texts longer than a result-store slot.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/adapters.h"
#include "core/module_types.h"
#include "core/params.h"
#include "core/pixel.h"
#include "core/state.h"
#include "core/test_hooks.h"
#include "hanxin/cscn_data.h"
#include "hanxin/cscn_decode.h"
#include "hanxin/cscn_services.h"
#include "locate/finder.h"
#include "support/testkit.h"

namespace hxdriver {

using namespace vexo;

testkit::Symbol Make(int version, const std::string &text) {
    testkit::SymbolInput in;
    in.symbology = BARCODE_HANXIN;
    in.data = text;
    in.option1 = 2;
    in.option2 = version;
    return testkit::Encode(in);
}

// One or two symbols (left and right halves) on paper, 752 x 480, 4 px a module, turned a little.
std::vector<u8> Frame(const testkit::Symbol &a, const testkit::Symbol *b) {
    testkit::RenderOptions o;
    o.moduleSize = 4;
    o.angleDeg = 8;
    o.blurSigma = 0.5;
    o.noiseSigma = 1;
    if (b == nullptr) return testkit::Render(a, o).frame.pixels;
    o.center = testkit::Point{188, 240};
    std::vector<u8> left = testkit::Render(a, o).frame.pixels;
    o.center = testkit::Point{564, 240};
    const std::vector<u8> right = testkit::Render(*b, o).frame.pixels;
    for (int y = 0; y < 480; ++y)
        for (int x = 376; x < 752; ++x) left[static_cast<size_t>(y) * 752 + x] = right[static_cast<size_t>(y) * 752 + x];
    return left;
}

// What the scripted decoder does after the real one succeeded.
struct Script {
    int calls = 0;
    int appendOn = -1;  // the call whose symbol carries structured append
    int appendTotal = 0;
    int length = 0;     // > 0: the text replaced by this many bytes
};
Script g_script;

i32 ScriptedDecoder(CSCN_MATRIX_REQUEST *req) {
    if (CSCN_DecodeMatrix(req) != 1) return 0;
    const int k = g_script.calls++;
    if (k == g_script.appendOn) {
        CSCN_SA_RECORD *r = CSCN_ResetSaRecord();
        r->sequence = 1;
        r->total = g_script.appendTotal;
        r->parity = 0x5A;
    }
    if (g_script.length > 0) {
        std::memset(req->text, 'a' + k, static_cast<size_t>(g_script.length));
        req->textLength = g_script.length;
    }
    return 1;
}

class HanXinDriver : public ::testing::Test {
protected:
    void SetUp() override {
        Test_ResetDecoderStatics();
        g_script = Script{};
    }
    // The frame installed and the finders run over the whole of it, as the core does per region.
    void Install(const std::vector<u8> &pixels, u32 countBits = 0) {
        frame = pixels;
        Pix_SetImagePointer(frame.data());
        Pix_SetSecondBuffer(g_internalImage);
        Pix_SetImageSize(752, 480);
        for (u32 &w : g_params.flagsWord) w &= ~kFlagEnabled;
        u32 &w = g_params.flagsWord[kSymCsCode];
        w = (w & ~(kFlag2DReadModeMask | kFlag2DCountMask)) | kFlagEnabled | kFlag2DDarkOnLight | countBits;
        region = REGION_QUAD{{{0, 0}, {751, 0}, {0, 479}, {751, 479}}};
        g_state.stageRegionRaw = region;
        Loc_ResetFinders(&region, &region);
        Loc_RunFinders(&region);
    }
    std::string Text() const {
        const u8 *t = CSCN_GetResultText();
        return t == nullptr ? std::string("<null>") : std::string(reinterpret_cast<const char *>(t), CSCN_GetResultLength());
    }
    std::vector<u8> frame;
    REGION_QUAD region{};
};

const testkit::Symbol &SymbolA() {
    static const testkit::Symbol s = Make(4, "First symbol A");
    return s;
}
const testkit::Symbol &SymbolB() {
    static const testkit::Symbol s = Make(7, "Second symbol, B");
    return s;
}

TEST_F(HanXinDriver, ReadsOneSymbolAndKeepsIt) {
    Install(Frame(SymbolA(), nullptr));
    ASSERT_EQ(CSCNProcMain(), 1);
    EXPECT_EQ(Text(), "First symbol A");
    EXPECT_EQ(g_moduleWords.csCode[0], 1);
    EXPECT_EQ(g_moduleWords.csCode[1], 14);
    EXPECT_EQ(g_params.resultStore.storedCount, 1);
    EXPECT_EQ(g_params.resultStore.storedLength[0], 14);
    EXPECT_EQ(std::memcmp(g_params.resultStore.storedData0, "First symbol A", 14), 0);
    REGION_QUAD q{};
    EXPECT_EQ(CSCN_GetCorners(&q), 1);
    EXPECT_EQ(std::memcmp(&q, &g_params.resultStore.storedQuad[0], sizeof q), 0);
    EXPECT_EQ(CSCN_HasSa(), 0);
    EXPECT_EQ(CSCN_GetSaIndex(), -1);
}

// Both pass bytes 0: no group is formed.
TEST_F(HanXinDriver, NoPassNoGroup) {
    Install(Frame(SymbolA(), nullptr));
    g_cscnNormalGate = g_cscnInverseGate = 0;
    EXPECT_EQ(CSCNProcMain(), 0);
    EXPECT_EQ(g_cscnFurthestStep, kCscnStepNone);
}

// No arranged finder inside the region: the group goes no further.
TEST_F(HanXinDriver, GroupOutsideTheRegionStops) {
    Install(Frame(SymbolA(), nullptr));
    g_state.stageRegionRaw = REGION_QUAD{{{0, 0}, {60, 0}, {0, 60}, {60, 60}}};
    EXPECT_EQ(CSCNProcMain(), 0);
    EXPECT_EQ(g_cscnFurthestStep, kCscnStepArranged);
}

// After a failed call: no text, length 0, the corners refused and their output untouched.
TEST_F(HanXinDriver, AccessorsAfterAFailure) {
    Install(Frame(SymbolA(), nullptr));
    ASSERT_EQ(CSCNProcMain(), 1);
    std::vector<u8> blank(752 * 480, 200);
    Install(blank);
    EXPECT_EQ(CSCNProcMain(), 0);
    EXPECT_EQ(CSCN_GetResultText(), nullptr);
    EXPECT_EQ(CSCN_GetResultLength(), 0);
    REGION_QUAD q{{{1, 2}, {3, 4}, {5, 6}, {7, 8}}};
    const REGION_QUAD before = q;
    EXPECT_EQ(CSCN_GetCorners(&q), 0);
    EXPECT_EQ(std::memcmp(&q, &before, sizeof q), 0);
    // Without a work memory that holds the layout the module answers 0.
    Install(Frame(SymbolA(), nullptr));
    Pix_SetSecondBuffer(nullptr);
    EXPECT_EQ(CSCNProcMain(), 0);
}

TEST_F(HanXinDriver, SizeRange) {
    struct Case {
        i32 size, lo, hi, minSize, maxSize, sizeVersion;
    };
    const Case cases[] = {
        {0, 0, 0, 23, 189, 0},        {42, 40, 44, 41, 45, 11},   {43, 41, 45, 41, 45, 11},
        {30, 20, 200, 23, 189, 5},    {25, 21, 27, 23, 27, 2},    {300, 180, 300, 181, 189, 84},
    };
    for (const Case &c : cases) {
        CSCN_SYMBOL s{};
        s.gridFound = s.functionInfoFound = 1;
        CSCN_ApplySizeRange(&s, c.size, c.lo, c.hi);
        EXPECT_EQ(s.minSize, c.minSize) << c.size;
        EXPECT_EQ(s.maxSize, c.maxSize) << c.size;
        EXPECT_EQ(s.sizeVersion, c.sizeVersion) << c.size;
        EXPECT_EQ(s.minVersion, (c.minSize - 21) / 2) << c.size;
        EXPECT_EQ(s.maxVersion, (c.maxSize - 21) / 2) << c.size;
        EXPECT_EQ(s.minClass, CSCN_VersionGroup(s.minVersion));
        EXPECT_EQ(s.gridFound, 0);
        EXPECT_EQ(s.functionInfoFound, 0);
    }
}

CSCN_FINDER_GROUP Group(u16 a, u16 b, u16 c, u16 d, i32 normal) {
    CSCN_FINDER_GROUP g{};
    g.slot[0] = a;
    g.slot[1] = b;
    g.slot[2] = c;
    g.slot[3] = d;
    g.normalMembers = normal;
    return g;
}

TEST_F(HanXinDriver, GroupOrderAndOverlap) {
    CSCN_FINDER_GROUP g[3] = {Group(0, 1, 2, kCscnEmptySlot, 3), Group(3, 4, kCscnEmptySlot, kCscnEmptySlot, 2),
                              Group(5, 6, 7, 8, 4)};
    CSCN_OrderGroups(g, 3);
    EXPECT_EQ(CSCN_GroupOrder(g[2]), 0);
    EXPECT_EQ(CSCN_GroupOrder(g[0]), 1);
    EXPECT_EQ(CSCN_GroupOrder(g[1]), 2);
    // Equal keys: the higher group number first.
    CSCN_FINDER_GROUP e[2] = {Group(0, 1, 2, 3, 4), Group(4, 5, 6, 7, 4)};
    CSCN_OrderGroups(e, 2);
    EXPECT_EQ(CSCN_GroupOrder(e[1]), 0);
    EXPECT_EQ(CSCN_GroupOrder(e[0]), 1);

    // {F1, F2, F3, empty} beside {F1, F2, F3, F4} goes, whichever comes first.
    for (int first = 0; first < 2; ++first) {
        CSCN_FINDER_GROUP three = Group(1, 2, 3, kCscnEmptySlot, 3), four = Group(1, 2, 3, 4, 4);
        CSCN_FINDER_GROUP o[3] = {first == 0 ? three : four, first == 0 ? four : three, Group(9, 10, 11, 12, 4)};
        ASSERT_EQ(CSCN_RemoveOverlappingGroups(o, 3, 0), 2) << first;
        EXPECT_TRUE((o[0].slot[3] == 4 && o[1].slot[0] == 9) || (o[1].slot[3] == 4 && o[0].slot[0] == 9)) << first;
    }
    // The same finder in different slots is no overlap.
    CSCN_FINDER_GROUP d[2] = {Group(1, 2, 3, 4, 4), Group(2, 1, 4, 3, 4)};
    EXPECT_EQ(CSCN_RemoveOverlappingGroups(d, 2, 0), 2);
}

// Two-symbol mode: text 1 then text 2, the summed length, the second's corners, both stored.
TEST_F(HanXinDriver, TwoSymbolMode) {
    Install(Frame(SymbolA(), &SymbolB()), 2);
    ASSERT_EQ(CSCNProcMain(), 1);
    const RESULT_STORE &rs = g_params.resultStore;
    ASSERT_EQ(rs.storedCount, 2);
    const std::string first(reinterpret_cast<const char *>(rs.storedData0), rs.storedLength[0]);
    const std::string second(reinterpret_cast<const char *>(rs.storedData1), rs.storedLength[1]);
    EXPECT_EQ(Text(), first + second);
    EXPECT_TRUE((first == "First symbol A" && second == "Second symbol, B") ||
                (second == "First symbol A" && first == "Second symbol, B"));
    EXPECT_EQ(CSCN_GetResultLength(), 30);
    REGION_QUAD q{};
    ASSERT_EQ(CSCN_GetCorners(&q), 1);
    EXPECT_EQ(std::memcmp(&q, &rs.storedQuad[1], sizeof q), 0);
}

// Structured append in either symbol fails two-symbol mode.
TEST_F(HanXinDriver, TwoSymbolModeRefusesStructuredAppend) {
    for (int on = 0; on < 2; ++on) {
        Test_ResetDecoderStatics();
        g_script = Script{0, on, 3, 0};
        g_cscnMatrixDecoder = ScriptedDecoder;
        Install(Frame(SymbolA(), &SymbolB()), 2);
        EXPECT_EQ(CSCNProcMain(), 0) << on;
        EXPECT_EQ(g_script.calls, 2) << on;
    }
}

// One symbol alone in two-symbol mode is returned; the same symbol met again (its corners
// already stored) is dropped and not counted.
TEST_F(HanXinDriver, TwoSymbolModeWithOneSymbol) {
    Install(Frame(SymbolA(), nullptr), 2);
    ASSERT_EQ(CSCNProcMain(), 1);
    EXPECT_EQ(Text(), "First symbol A");
    EXPECT_EQ(g_params.resultStore.storedCount, 1);
    Install(Frame(SymbolA(), nullptr), 2);
    EXPECT_EQ(CSCNProcMain(), 0);
    EXPECT_EQ(g_params.resultStore.storedCount, 1);
    EXPECT_EQ(g_moduleWords.csCode[1], 0);
}

// A structured-append count of 1 fails normal mode; a count of 3 reads with its accessors.
TEST_F(HanXinDriver, AppendCountOneFailsNormalMode) {
    g_script = Script{0, 0, 1, 0};
    g_cscnMatrixDecoder = ScriptedDecoder;
    Install(Frame(SymbolA(), nullptr));
    EXPECT_EQ(CSCNProcMain(), 0);
    // The refused symbol was stored before its count was looked at; the core clears the store
    // for every image.
    EXPECT_EQ(g_params.resultStore.storedCount, 1);
    g_params.resultStore.storedCount = 0;
    g_script = Script{0, 0, 3, 0};
    Install(Frame(SymbolA(), nullptr));
    EXPECT_EQ(CSCNProcMain(), 1);
    EXPECT_EQ(CSCN_HasSa(), 1);
    EXPECT_EQ(CSCN_GetSaIndex(), 0);
    EXPECT_EQ(CSCN_GetSaCount(), 3);
    EXPECT_EQ(CSCN_GetSaParity(), 0x5A);
}

// A text longer than a result-store slot: not stored; the module still carries it, and the
// default length window refuses it (status 11).
TEST_F(HanXinDriver, LongTextIsNotStored) {
    testkit::InitDecoder();
    g_script = Script{0, -1, 0, 15000};
    g_cscnMatrixDecoder = ScriptedDecoder;
    for (u32 &w : g_params.flagsWord) w &= ~kFlagEnabled;
    g_params.flagsWord[kSymCsCode] |= kFlagEnabled;
    testkit::Frame f;
    f.width = 752;
    f.height = 480;
    f.pixels = Frame(SymbolA(), nullptr);
    const testkit::DecodeResult d = testkit::DecodeFrame(f, {.init = false, .enableAll = false});
    EXPECT_FALSE(d.decoded);
    EXPECT_GE(g_script.calls, 1);
    EXPECT_EQ(g_adapterStatus[kAdapterCsCode], kStatusLengthRefused);
    EXPECT_EQ(g_params.resultStore.storedCount, 0);
    EXPECT_EQ(CSCN_GetResultLength(), 15000);
}

// Two texts of the largest size fill the text area exactly and overwrite none of the data
// layer's areas beyond it.
TEST_F(HanXinDriver, TwoLargestTextsStayInTheTextArea) {
    g_script = Script{0, -1, 0, kCscnTextCapacity};
    g_cscnMatrixDecoder = ScriptedDecoder;
    Install(Frame(SymbolA(), &SymbolB()), 2);
    u8 *work = Pix_WorkMemory(kCscnWorkBytes);
    ASSERT_NE(work, nullptr);
    ASSERT_EQ(CSCNProcMain(), 1);
    // The second decode's work areas were prepared after the first text was written; mark them
    // now and read the result again.
    std::memset(work + kCscnModuleBitsOffset, 0xA5, 64);
    const u8 *t = CSCN_GetResultText();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(CSCN_GetResultLength(), 2 * kCscnTextCapacity);
    EXPECT_EQ(t[0], 'a');
    EXPECT_EQ(t[kCscnTextCapacity - 1], 'a');
    EXPECT_EQ(t[kCscnTextCapacity], 'b');
    EXPECT_EQ(t[2 * kCscnTextCapacity - 1], 'b');
    EXPECT_EQ(t[2 * kCscnTextCapacity], 0);
    EXPECT_LE(kCscnTextOffset + 2 * kCscnTextCapacity + 1, kCscnModuleBitsOffset);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(work[kCscnModuleBitsOffset + i], 0xA5);
    EXPECT_EQ(g_params.resultStore.storedCount, 0);
}

}  // namespace hxdriver
