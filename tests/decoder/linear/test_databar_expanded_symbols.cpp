// GS1 DataBar Expanded and Expanded stacked symbols made with libzint, one for every
// encodation method and general-purpose mode, as edge lists of their rows at 2 to 6 samples a
// module with ink spread and jitter, forward and reversed, read through the table walk:
// the element strings with FNC1 as 0x1D and no brackets, "]e0" and code type 44.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/state.h"
#include "core/test_hooks.h"
#include "linear/code128_lines.h"
#include "linear/databar_lines.h"
#include "support/symbol.h"

namespace {

using namespace vexo;
using namespace linetest;

struct ExpandedCase {
    const char *what;
    std::string data;  // libzint's GS1 input
    std::string text;
};

const ExpandedCase kCases[] = {
    {"0100", "[01]98898765432106[3103]001750", "01988987654321063103001750"},
    {"0101 3202", "[01]90012345678908[3202]001000", "01900123456789083202001000"},
    {"0101 3203", "[01]90012345678908[3203]001750", "01900123456789083203001750"},
    {"01100", "[01]90012345678908[3922]795", "0190012345678908392279" "5"},
    {"01101", "[01]90012345678908[3932]0401234", "019001234567890839320401234"},
    {"0111000 date", "[01]90012345678908[3100]001750[11]100312", "0190012345678908310000175011100312"},
    {"0111001 date", "[01]90012345678908[3201]001750[13]100312", "0190012345678908320100175013100312"},
    {"0111010 date", "[01]90012345678908[3102]001750[15]100312", "0190012345678908310200175015100312"},
    {"0111011 date", "[01]90012345678908[3203]001750[17]100312", "0190012345678908320300175017100312"},
    {"0111000 no date", "[01]90012345678908[3100]099999", "01900123456789083100099999"},
    {"1 with data", "[01]00012345678905[10]ABC123", "010001234567890510ABC123"},
    {"1 GTIN only", "[01]00012345678905", "0100012345678905"},
    {"00 numeric", "[10]12345678", "1012345678"},
    {"00 odd digits", "[10]123", "10123"},
    {"00 alphanumeric", "[10]AB-C.D/E*F,G", "10AB-C.D/E*F,G"},
    {"00 ISO 646", "[21]abc%&?_ z!", "21abc%&?_ z!"},
    {"00 FNC1 between fields", "[10]ABC[21]XY12", "10ABC\x1D" "21XY12"},
    // FNC1 in alphanumeric and ISO/IEC 646 mode followed by the next field, whose first
    // pair is small (the three bits the reader passes over after some encoders' FNC1 are
    // not there) or large, or by letters soon after.
    {"alphanumeric FNC1, AI 21", "[10]A-1[21]Q", "10A-1\x1D" "21Q"},
    {"alphanumeric FNC1, AI 240", "[10]AB.C[240]X*Y", "10AB.C\x1D" "240X*Y"},
    {"alphanumeric FNC1, AI 90", "[10]ABCD[90]Z9", "10ABCD\x1D" "90Z9"},
    {"alphanumeric FNC1, AI 00", "[10]AB[00]123456789012345675", "10AB\x1D" "00123456789012345675"},
    {"ISO 646 FNC1, AI 10", "[21]ab%[10]cd", "21ab%\x1D" "10cd"},
    {"ISO 646 FNC1, AI 91", "[21]x_y[91]z", "21x_y\x1D" "91z"},
    {"long", "[01]00012345678905[10]ABCDEFGHIJKLMNOPQRST[21]12345678901234", "010001234567890510ABCDEFGHIJKLMNOPQRST\x1D" "2112345678901234"},
};

testkit::Symbol Make(const std::string &data, int symbology, int columns = 0) {
    testkit::SymbolInput in;
    in.symbology = symbology;
    in.data = data;
    in.inputMode = GS1_MODE;
    in.option2 = columns;
    const testkit::Symbol s = testkit::Encode(in);
    if (!s.ok) ADD_FAILURE() << data << ": " << s.error;
    return s;
}

// Rows that carry characters (separator rows are one module high).
std::vector<std::vector<int>> DataRows(const testkit::Symbol &s) {
    std::vector<std::vector<int>> rows;
    for (int r = 0; r < s.rows; ++r)
        if (s.rowTop[static_cast<size_t>(r) + 1] - s.rowTop[static_cast<size_t>(r)] > 2) rows.push_back(RunsFromRow(s, r));
    return rows;
}

// The rows, each on a line of its own, in one view and then in another: a symbol the store
// completes is given when another view completes it again.
WalkRead ReadRows(const std::vector<std::vector<int>> &rows, const EdgeLineOptions &o) {
    WalkRead r;
    for (int view = 0; view < 2; ++view)
        for (const auto &runs : rows) {
            EdgeLine line = MovedLine(MakeEdgeLine(runs, o), 8 * view);
            r = WalkLine(line);
            if (r.answer == 1) return r;
        }
    return r;
}

// The text the store completed last, held until another view completes it again.
std::string HeldText() {
    return std::string(reinterpret_cast<const char *>(g_dataBarExpanded.heldText), g_dataBarExpanded.heldLength);
}

TEST(DataBarExpandedSymbols, EveryMethodThroughTheWalk) {
    for (const ExpandedCase &c : kCases) {
        for (const int symbology : {BARCODE_DBAR_EXP, BARCODE_DBAR_EXPSTK}) {
            const testkit::Symbol sym = Make(c.data, symbology, symbology == BARCODE_DBAR_EXPSTK ? 2 : 0);
            ASSERT_TRUE(sym.ok) << c.what;
            const std::vector<std::vector<int>> rows = DataRows(sym);
            for (const double size : {2.0, 3.0, 4.5, 6.0}) {
                for (const double spread : {0.0, 0.15}) {
                    for (const bool reversed : {false, true}) {
                        const uint32_t seed = static_cast<uint32_t>(size * 10 + spread * 100) + (reversed ? 1000 : 0);
                        SCOPED_TRACE(testing::Message() << c.what << (symbology == BARCODE_DBAR_EXPSTK ? " stacked" : "")
                                                        << " at " << size << " spread " << spread
                                                        << (reversed ? " reversed" : "") << " seed " << seed);
                        Test_ResetDecoderStatics();
                        SetDataBarWords();
                        const WalkRead r = ReadRows(rows, {.moduleSamples = size,
                                                           .spread = spread,
                                                           .jitter16 = 1,
                                                           .reversed = reversed,
                                                           .seed = seed});
                        EXPECT_EQ(r.answer, 1);
                        EXPECT_EQ(r.text, c.text);
                        EXPECT_EQ(r.aim, "]e0");
                        EXPECT_EQ(r.codeType, 44);
                        EXPECT_EQ(r.link, 0);
                    }
                }
            }
        }
    }
    Test_ResetDecoderStatics();
}

}  // namespace

namespace {

// A line with only the second row of a two-row symbol: a partial Expanded row (code 5,
// direction 0) that completes nothing until the A1 row has been seen.
TEST(DataBarExpandedSymbols, SecondRowWaitsForTheFirst) {
    const testkit::Symbol sym = Make("[01]00012345678905[10]ABC123", BARCODE_DBAR_EXPSTK, 2);
    ASSERT_TRUE(sym.ok);
    const std::vector<std::vector<int>> rows = DataRows(sym);
    ASSERT_GE(rows.size(), 2u);
    Test_ResetDecoderStatics();
    SetDataBarWords();
    for (int k = 0; k < 2; ++k) {
        EdgeLine line = MakeEdgeLine(rows[1], {.moduleSamples = 3});
        const WalkRead r = WalkLine(line);
        EXPECT_EQ(r.answer, 0);
        EXPECT_EQ(r.attempts, std::vector<uint8_t>({5}));
        int16_t dirs[kLineAttemptLimit];
        ASSERT_EQ(Line_CopyAttemptDirections(dirs), 1);
        EXPECT_EQ(dirs[0], 0);
        LINE_AUX_ENTRY room[kLineSegmentCapacity] = {};
        LINE_AUX out{};
        out.segments = room;
        EXPECT_EQ(Line_CopyPartialSegment(&out), 1);
        EXPECT_EQ(out.segmentCount, 1);  // the walk keeps the row's first pair
    }
    EdgeLine first = MakeEdgeLine(rows[0], {.moduleSamples = 3});
    WalkRead r = WalkLine(first);
    for (size_t k = 2; k < rows.size() && r.answer == 0; ++k) {
        EdgeLine more = MakeEdgeLine(rows[k], {.moduleSamples = 3});
        r = WalkLine(more);
    }
    EXPECT_EQ(r.answer, 0);
    EXPECT_EQ(HeldText(), "010001234567890510ABC123");
    r = ReadRows(rows, {.moduleSamples = 3, .jitter16 = 1, .seed = 9});
    EXPECT_EQ(r.answer, 1);
    EXPECT_EQ(r.text, "010001234567890510ABC123");
    Test_ResetDecoderStatics();
}

// A wrong reading of a pair stored first is overtaken by the right one seen more often.
TEST(DataBarExpandedSymbols, VotesHealAWrongPair) {
    const testkit::Symbol sym = Make("[01]00012345678905[10]ABC123", BARCODE_DBAR_EXP);
    ASSERT_TRUE(sym.ok);
    EdgeLine line = MakeEdgeLine(RunsFromRow(sym, 0), {.moduleSamples = 3});
    Test_ResetDecoderStatics();
    LINE_LOCATE_STATE st = LocateState(line);
    ASSERT_EQ(DataBar_LocateExpanded(&st), 1);
    const EXPANDED_STATE good = g_dataBarExpanded;
    ASSERT_GE(good.lineCount, 3);
    uint8_t buffer[kLineTextCapacity];
    LINE_AUX_ENTRY segs[kLineSegmentCapacity];
    auto decode = [&](const EXPANDED_STATE &lineState, int from) {
        g_dataBarExpanded.lineCount = static_cast<uint16_t>(lineState.lineCount - from);
        for (int k = from; k < lineState.lineCount; ++k) g_dataBarExpanded.line[k - from] = lineState.line[k];
        LINE_AUX aux{};
        aux.segments = segs;
        aux.segmentCapacity = kLineSegmentCapacity;
        LINE_DECODE_CTX ctx = DecodeContext(st, buffer, sizeof buffer);
        ctx.aux = &aux;
        return DataBar_DecodeExpanded(&ctx);
    };
    // Pair 2 misread (another valid character) on the first line of pairs 1 onwards.
    EXPANDED_STATE bad = good;
    bad.line[2].left = Word(ExpandedCharWidths(static_cast<int>(DataBar_ExpandedValue(good.line[2].left, nullptr, nullptr) + 1) % 4192));
    EXPECT_EQ(decode(bad, 1), 0);
    EXPECT_EQ(decode(bad, 1), 0);
    EXPECT_EQ(HeldText(), "");
    // The whole line: the right pair 2 is seen once against the wrong one's two sightings
    // and stays behind it, so the checksum fails.
    EXPECT_EQ(decode(good, 0), 0);
    // Its second sighting draws level and moves it ahead: the symbol completes (and waits for
    // another view).
    EXPECT_EQ(decode(good, 1), 0);
    EXPECT_EQ(HeldText(), "010001234567890510ABC123");
    Test_ResetDecoderStatics();
}

// Lines that leave a four-pair symbol inside its third pair (turned symbols at small module
// sizes) read that pair without its right character. Its finder ends a three-pair symbol, but
// the first pair's value says four: those lines must not store it as a last pair, or it
// stays ahead of the whole pair the full lines read and the symbol never completes.
TEST(DataBarExpandedSymbols, ARightlessPairThatEndsNoSequenceTheLineFitsIsNotVoted) {
    const testkit::Symbol sym = Make("[01]09501101530003[10]AB12", BARCODE_DBAR_EXP);
    ASSERT_TRUE(sym.ok);
    EdgeLine line = MakeEdgeLine(RunsFromRow(sym, 0), {.moduleSamples = 3});
    Test_ResetDecoderStatics();
    LINE_LOCATE_STATE st = LocateState(line);
    ASSERT_EQ(DataBar_LocateExpanded(&st), 1);
    const EXPANDED_STATE full = g_dataBarExpanded;
    ASSERT_EQ(full.lineCount, 4);
    ASSERT_NE(full.line[2].right, 0u);
    EXPANDED_STATE cut = full;
    cut.lineCount = 3;
    cut.line[2].right = 0;
    uint8_t buffer[kLineTextCapacity];
    LINE_AUX_ENTRY segs[kLineSegmentCapacity];
    auto decode = [&](const EXPANDED_STATE &lineState) {
        g_dataBarExpanded.lineCount = lineState.lineCount;
        for (int k = 0; k < lineState.lineCount; ++k) g_dataBarExpanded.line[k] = lineState.line[k];
        LINE_AUX aux{};
        aux.segments = segs;
        aux.segmentCapacity = kLineSegmentCapacity;
        LINE_DECODE_CTX ctx = DecodeContext(st, buffer, sizeof buffer);
        ctx.aux = &aux;
        return DataBar_DecodeExpanded(&ctx);
    };
    for (int k = 0; k < 3; ++k) EXPECT_EQ(decode(cut), 0);
    EXPECT_EQ(HeldText(), "");
    EXPECT_EQ(decode(full), 0);
    EXPECT_EQ(HeldText(), "010950110153000310AB12");
    Test_ResetDecoderStatics();
}

// Rows read in successive images (the decoder's image count): two stacked symbols that differ
// in their first pair only. The first symbol's first row was seen in one image; the next
// image shows the second symbol: its first row drops the stored pair it contradicts, and its
// text is read, not the first symbol's.
TEST(DataBarExpandedSymbols, PairsOfAnEarlierImageGiveWayToThisImages) {
    const testkit::Symbol a = Make("[01]98898765432106[3102]001750[15]100312", BARCODE_DBAR_EXPSTK, 2);
    const testkit::Symbol b = Make("[01]98898765432106[3202]001750[13]100312", BARCODE_DBAR_EXPSTK, 2);
    ASSERT_TRUE(a.ok && b.ok);
    const std::vector<std::vector<int>> rowsA = DataRows(a), rowsB = DataRows(b);
    ASSERT_EQ(rowsA.size(), 2u);
    ASSERT_EQ(rowsB.size(), 2u);
    ASSERT_EQ(rowsA[1], rowsB[1]);  // the second rows are alike
    const auto read = [](const std::vector<int> &runs) {
        EdgeLine line = MakeEdgeLine(runs, {.moduleSamples = 3});
        return WalkLine(line);
    };
    for (const bool bFirst : {false, true}) {
        const auto &first = bFirst ? rowsB : rowsA;
        const auto &second = bFirst ? rowsA : rowsB;
        Test_ResetDecoderStatics();
        SetDataBarWords();
        g_state.imageSerial = 1;
        EXPECT_EQ(read(first[0]).answer, 0);
        EXPECT_EQ(read(first[0]).answer, 0);
        g_state.imageSerial = 2;
        EXPECT_EQ(read(second[0]).answer, 0);
        EXPECT_EQ(read(second[1]).answer, 0);
        const WalkRead r = ReadRows(second, {.moduleSamples = 3, .jitter16 = 1, .seed = 9});
        EXPECT_EQ(r.answer, 1);
        EXPECT_EQ(r.text, bFirst ? "0198898765432106310200175015100312" : "0198898765432106320200175013100312");
    }
    Test_ResetDecoderStatics();
}

// A completion is a draw against a check of one in 211: it is given at once only when each
// of its pairs was read on two lines of this image. Otherwise it is held: pairs joined
// across images wait until every pair is read again in a later image in another view, and a
// whole line waits for a second line of another view; copies of one line never count.
TEST(DataBarExpandedSymbols, ACompletionIsGivenOnlyOnTwoReadings) {
    const char *const data = "[01]98898765432106[3202]012345[15]991231";
    const testkit::Symbol stacked = Make(data, BARCODE_DBAR_EXPSTK, 2);
    const testkit::Symbol single = Make(data, BARCODE_DBAR_EXP);
    ASSERT_TRUE(stacked.ok && single.ok);
    const std::vector<std::vector<int>> rows = DataRows(stacked);
    ASSERT_EQ(rows.size(), 2u);
    const std::vector<int> whole = RunsFromRow(single, 0);
    struct Step {
        uint32_t image;
        int line;  // 0, 1: a row of the stacked symbol; 2: the single-row symbol
        int view;  // sixteenths of a sample the edges move
        int answer;
    };
    struct Sequence {
        const char *what;
        std::vector<Step> steps;
    };
    const Sequence sequences[] = {
        {"both rows on two lines of one image", {{1, 0, 0, 0}, {1, 0, 8, 0}, {1, 1, 0, 0}, {1, 1, 8, 1}}},
        {"rows of two images, then both again in a third",
         {{1, 0, 0, 0}, {1, 0, 8, 0}, {2, 1, 0, 0}, {2, 1, 8, 0}, {3, 0, 16, 0}, {3, 1, 16, 1}}},
        {"rows of two images, then copies of their lines", {{1, 0, 0, 0}, {2, 1, 0, 0}, {3, 0, 0, 0}, {3, 1, 0, 0}}},
        {"one line, then its copy, then another view",
         {{1, 2, 0, 0}, {2, 2, 0, 0}, {3, 2, 0, 0}, {4, 2, 8, 1}, {5, 2, 0, 1}}},
        {"one line, then a second line of the image", {{1, 2, 0, 0}, {1, 2, 8, 1}}},
    };
    for (const Sequence &q : sequences) {
        Test_ResetDecoderStatics();
        SetDataBarWords();
        int step = 0;
        for (const Step &st : q.steps) {
            SCOPED_TRACE(testing::Message() << q.what << " step " << step++);
            g_state.imageSerial = st.image;
            EdgeLine line = MovedLine(MakeEdgeLine(st.line < 2 ? rows[static_cast<size_t>(st.line)] : whole,
                                                   {.moduleSamples = 3}),
                                      st.view);
            const WalkRead r = WalkLine(line);
            EXPECT_EQ(r.answer, st.answer);
            if (st.answer == 1) {
                EXPECT_EQ(r.text, "0198898765432106320201234515991231");
            }
        }
    }
    Test_ResetDecoderStatics();
}

// The rows of one symbol join across a few images; pairs not seen for more than eight
// images are dropped.
TEST(DataBarExpandedSymbols, StoredPairsAgeOut) {
    const testkit::Symbol sym = Make("[01]00012345678905[10]ABC123", BARCODE_DBAR_EXPSTK, 2);
    ASSERT_TRUE(sym.ok);
    const std::vector<std::vector<int>> rows = DataRows(sym);
    ASSERT_GE(rows.size(), 2u);
    for (const uint32_t gap : {1u, 8u, 9u, 40u}) {
        Test_ResetDecoderStatics();
        SetDataBarWords();
        g_state.imageSerial = 7;
        EdgeLine first = MakeEdgeLine(rows[0], {.moduleSamples = 3});
        EXPECT_EQ(WalkLine(first).answer, 0);
        g_state.imageSerial = 7 + gap;
        WalkRead r;
        for (size_t k = 1; k < rows.size(); ++k) {
            EdgeLine more = MakeEdgeLine(rows[k], {.moduleSamples = 3});
            r = WalkLine(more);
        }
        EXPECT_EQ(r.answer, 0) << gap;  // a completed text waits for another view
        EXPECT_EQ(HeldText(), gap <= kDataBarStaleImages ? "010001234567890510ABC123" : "") << gap;
    }
    Test_ResetDecoderStatics();
}

// Every encodation method at the edges of its compressed fields, on libzint's symbols: the
// method the symbol carries (from its first data character) and the element strings read.
struct MethodCase {
    const char *method;  // the bits after the linkage bit
    const char *data;
    const char *text;
};

const MethodCase kMethodCases[] = {
    // 0100: 3103 with a 15-bit weight.
    {"0100", "[01]90012345678908[3103]000000", "01900123456789083103000000"},
    {"0100", "[01]90012345678908[3103]032767", "01900123456789083103032767"},
    // 0101: 3202 below 10,000, 3203 as the weight plus 10,000 up to 15 bits.
    {"0101", "[01]90012345678908[3202]000000", "01900123456789083202000000"},
    {"0101", "[01]90012345678908[3202]009999", "01900123456789083202009999"},
    {"0101", "[01]90012345678908[3203]000000", "01900123456789083203000000"},
    {"0101", "[01]90012345678908[3203]022767", "01900123456789083203022767"},
    // 0111xyz: a 20-bit weight with its decimal digit and a date (38400: none).
    {"0111000", "[01]90012345678908[3103]032768", "01900123456789083103032768"},
    {"0111000", "[01]90012345678908[3105]099999", "01900123456789083105099999"},
    {"0111000", "[01]90012345678908[3100]000000[11]000101", "0190012345678908310000000011000101"},
    {"0111001", "[01]90012345678908[3204]099999[11]991231", "0190012345678908320409999911991231"},
    {"0111010", "[01]90012345678908[3101]012345[13]991231", "0190012345678908310101234513991231"},
    {"0111011", "[01]90012345678908[3201]012345[13]000101", "0190012345678908320101234513000101"},
    {"0111100", "[01]90012345678908[3102]000001[15]120200", "0190012345678908310200000115120200"},
    {"0111101", "[01]90012345678908[3205]054321[15]991231", "0190012345678908320505432115991231"},
    {"0111110", "[01]90012345678908[3104]000000[17]000101", "0190012345678908310400000017000101"},
    {"0111111", "[01]90012345678908[3203]099999[17]991231", "0190012345678908320309999917991231"},
    // 01100: 392x, a price of 1 to 15 digits.
    {"01100", "[01]90012345678908[3920]0", "019001234567890839200"},
    {"01100", "[01]90012345678908[3923]123456789012345", "01900123456789083923123456789012345"},
    {"01100", "[01]90012345678908[3922]795[10]AB1", "0190012345678908392279" "5\x1D" "10AB1"},
    // 01101: 393x, a currency code of 000 to 999 before the price.
    {"01101", "[01]90012345678908[3930]0000", "019001234567890839300000"},
    {"01101", "[01]90012345678908[3933]999123456789012345", "0190012345678908393399912345678901234" "5"},
    {"01101", "[01]90012345678908[3931]9781[21]X", "019001234567890839319781\x1D" "21X"},
    // 1: a GTIN of any indicator digit, then general-purpose data.
    {"1", "[01]00000000000000", "0100000000000000"},
    {"1", "[01]99999999999997", "0199999999999997"},
    {"1", "[01]90012345678908[10]1", "0190012345678908101"},
    {"1", "[01]80012345678901[3103]001750[15]100312", "0180012345678901310300175015100312"},
    // 00: no GTIN first.
    {"00", "[10]1", "101"},
    {"00", "[11]991231[3103]000001", "11991231" "3103000001"},
    {"00", "[21]AZ*,-./[91]az!%_", "21AZ*,-./\x1D" "91az!%_"},
};

TEST(DataBarExpandedSymbols, CompressedFieldsAtTheirBoundaries) {
    for (const MethodCase &c : kMethodCases) {
        SCOPED_TRACE(c.data);
        const testkit::Symbol sym = Make(c.data, BARCODE_DBAR_EXP);
        if (!sym.ok) continue;
        EdgeLine line = MakeEdgeLine(RunsFromRow(sym, 0), {.moduleSamples = 3});
        // The method: the first data character is the right one of the first pair.
        Test_ResetDecoderStatics();
        LINE_LOCATE_STATE st = LocateState(line);
        ASSERT_EQ(DataBar_LocateExpanded(&st), 1);
        const int32_t first = DataBar_ExpandedValue(g_dataBarExpanded.line[0].right, nullptr, nullptr);
        EXPECT_GE(first, 0);
        std::string bits;
        for (int b = 10; b >= 0 && bits.size() < std::strlen(c.method); --b) bits += (first >> b & 1) ? '1' : '0';
        EXPECT_EQ(bits, c.method);
        Test_ResetDecoderStatics();
        SetDataBarWords();
        const WalkRead r = WalkInTwoViews(line);
        EXPECT_EQ(r.answer, 1);
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.codeType, 44);
    }
    Test_ResetDecoderStatics();
}

// Composites: the Expanded linear part carries link value 10 with the composite word on.
TEST(DataBarExpandedSymbols, CompositeLink) {
    testkit::SymbolInput in;
    in.symbology = BARCODE_DBAR_EXP_CC;
    in.data = "[10]ABC123";
    in.primary = "[01]00012345678905";
    in.inputMode = GS1_MODE;
    const testkit::Symbol sym = testkit::Encode(in);
    ASSERT_TRUE(sym.ok) << sym.error;
    Test_ResetDecoderStatics();
    SetDataBarWords(1u << 31, kFlagEnabled);
    EdgeLine line = MakeEdgeLine(RunsFromRow(sym, sym.rows - 1), {.moduleSamples = 3});
    const WalkRead r = WalkInTwoViews(line);
    EXPECT_EQ(r.answer, 1);
    EXPECT_EQ(r.text, "0100012345678905");  // never prefixed
    EXPECT_EQ(r.link, 10);
    EXPECT_EQ(r.codeType, 44);
    Test_ResetDecoderStatics();
}

}  // namespace
