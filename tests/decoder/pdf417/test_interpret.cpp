// PDF417 and MicroPDF417 interpretation on hand-made codeword vectors: compaction modes, ECI
// escapes, the length descriptor, the 920 rule, text sub-mode corner cases, the MicroPDF417
// wrappers and mode mapping, the date field after 912, and the identifier.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf417/pdf417_interpret.h"
#include "pdf417/pdf417_services.h"
#include "pdf417/pdf417_state.h"
#include "pdf417_test_util.h"

namespace {

using namespace vexo;
using pdf_test::Canary;
using pdf_test::Encoder;
using pdf_test::NumericCodewords;
using pdf_test::Printable;

// Each run passes this same number as the Canary's size and as the capacity argument, so the two
// cannot drift apart.
constexpr int kCapacity = 2812;
// It lies above kCapacity, so the marker cannot be mistaken for the length of a text that fits the
// output.
constexpr int kLength = 0x7FFF;  // the answer is the text's length

// For PDF417 cw starts with the length descriptor, which counts itself; for MicroPDF417 it starts
// with the first data codeword. RunCases reads text only when answer is kLength, so refused cases
// leave it empty.
struct Case {
    const char *name;
    std::vector<int> cw;
    int answer;  // kLength, 0 or -10
    std::string text;
};

// Takes integers so that 0 and values above 127 can be expected output. Each value is pushed
// singly, so a 0 does not end the string as it would in a literal.
std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s.push_back(static_cast<char>(v));
    return s;
}

// "Hello!" as one 924 group.
std::vector<int> HelloGroup() {
    // The encoder puts a mode latch in front of the group. It is dropped here because the cases
    // supply their own 901 or 924, or continue a run that is already open. Five codewords remain
    // for the six bytes, which is why {7, 924} followed by the group has descriptor 7: 1 + 1 + 5.
    std::vector<int> cw = Encoder().Bytes("Hello!").cw;
    cw.erase(cw.begin());
    return cw;
}

// Joins the parts in order and computes no descriptor. A case has to count its codewords by hand:
// {8, 901}, the group of five and {65} make 2 + 5 + 1 = 8.
std::vector<int> Concat(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> out;
    for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// An answer of kLength checks both the count and the text; 0 or -10 checks the return value alone.
void RunCases(const std::vector<Case> &cases, bool micro) {
    for (const Case &c : cases) {
        // A new buffer for each case keeps the output of one case from satisfying the next.
        Canary out(kCapacity);
        // The 1 is the type argument, the value the micro cases need;
        // MicroWrappersMappingAndRefusals shows 0 and 2 refused.
        const int rc = micro ? MPDF_InterpretCodewords(c.cw.data(), static_cast<int>(c.cw.size()), 1, out.data(), kCapacity)
                             : PDF_InterpretCodewords(c.cw.data(), static_cast<int>(c.cw.size()), out.data(), kCapacity);
        // Checked before the answer is looked at, so a refused stream must leave the buffer's
        // surroundings alone too.
        EXPECT_TRUE(out.Intact()) << c.name;
        if (c.answer == kLength) {
            // The length comes from the string's size, not from a terminator, so a text that holds
            // a 0 byte is still counted in full.
            EXPECT_EQ(rc, static_cast<int>(c.text.size())) << c.name;
            EXPECT_EQ(Printable(out.Text(rc)), Printable(c.text)) << c.name;
        } else {
            EXPECT_EQ(rc, c.answer) << c.name;
        }
    }
}

class PdfInterpret : public pdf_test::PdfTest {};

// Text codewords hold two values as high x 30 + low, so 1 is the pair 0, 1 and gives "AB". In the
// byte cases a codeword outside a group gives its low eight bits: 300 becomes 44 and 899 becomes
// 0x83. Exactly five codewords after 901 stay single bytes, while the same five before a sixth, or
// before an ECI, form a group of six bytes.
TEST_F(PdfInterpret, CodewordVectorsGiveTheirTexts) {
    const std::vector<int> hello = HelloGroup();
    // ECI numbers follow from the escape: 927 a gives a, 926 a b gives (a + 1) x 900 + b, and 925
    // a gives 810900 + a. So 926, 899, 899 is 810000 + 899 = 810899. In the text corner cases, 29
    // is the pair 0, 29: an A and a Punctuation shift. The next codeword 870 is 29, 0, and its 29
    // falls under that shift, so the run stops after the "A" until a new latch such as 900 starts
    // another.
    const std::vector<Case> cases = {
        {"text 0,1 in Alpha", {3, 900, 1}, kLength, "AB"},
        {"text without latch", {2, 1}, kLength, "AB"},
        {"901 five codewords are five bytes", {7, 901, 65, 66, 67, 300, 899}, kLength, Bytes({'A', 'B', 'C', 44, 0x83})},
        {"901 six codewords: a group and a byte", Concat({{8, 901}, hello, {65}}), kLength, "Hello!A"},
        {"901 ten codewords: a group and five bytes", Concat({{12, 901}, hello, {65, 66, 67, 68, 69}}), kLength,
         "Hello!ABCDE"},
        {"924 one group", Concat({{7, 924}, hello}), kLength, "Hello!"},
        {"924 seven codewords", {9, 924, 1, 2, 3, 4, 5, 6, 7}, -10, ""},
        {"924 empty run", {2, 924}, 0, ""},
        {"ECI 927", {3, 927, 5}, kLength, "\\000005"},
        {"ECI 926", {4, 926, 0, 0}, kLength, "\\000900"},
        {"ECI 926 largest", {4, 926, 899, 899}, kLength, "\\810899"},
        {"ECI 925", {3, 925, 0}, kLength, "\\810900"},
        {"ECI then text", {5, 927, 26, 900, 1}, kLength, "\\000026AB"},
        {"ECI argument missing", {2, 927}, -10, ""},
        {"ECI 926 second argument missing", {3, 926, 0}, -10, ""},
        {"ECI argument past the descriptor", {2, 927, 5}, -10, ""},
        {"ECI argument out of range", {3, 927, 900}, -10, ""},
        // An ECI inside byte compaction switches the character set, not the mode: the bytes
        // after it stay bytes, and a group of five before it is six bytes.
        {"901 group, ECI, a byte", Concat({{10, 901}, hello, {927, 3, 65}}), kLength, "Hello!\\000003A"},
        {"901 ECI, group, ECIs, bytes", Concat({{15, 901, 927, 20}, hello, {927, 4, 926, 0, 1, 200}}), kLength,
         "\\000020Hello!\\000004\\000901" + Bytes({200})},
        {"924 groups across an ECI", Concat({{14, 924}, hello, {927, 3}, hello}), kLength, "Hello!\\000003Hello!"},
        {"924 stretch of four before an ECI", {9, 924, 1, 2, 3, 4, 927, 3, 5}, -10, ""},
        {"901 ECI without its argument", Concat({{8, 901}, hello, {927}}), -10, ""},
        {"ECI in 901, then text", {8, 901, 65, 927, 3, 66, 900, 1}, kLength, "A\\000003BAB"},
        // pdf417-1 12-mixed-ecis.png: one character in each of nine character sets.
        {"mixed ECIs in one byte run",
         {40,  1,   927, 10,  901, 927, 20,  246, 877, 166, 106, 797, 927, 30,  927, 29,  415, 537, 357, 329,
          194, 927, 8,   927, 9,   225, 926, 899, 898, 927, 22,  144, 927, 4,   900, 913, 172, 925, 1,   900},
         kLength,
         "AB\\000010\\000020" + Bytes({0x93, 0x5F, 0xE4, 0xAA, 0x83, 0x65}) + "\\000030\\000029" +
             Bytes({0xF7, 0xFE, 0xB0, 0xF2, 0xF4, 0xF6}) + "\\000008\\000009" + Bytes({0xE1}) + "\\810898\\000022" +
             Bytes({0x90}) + "\\000004" + Bytes({0xAC}) + "\\810901"},
        {"numeric", Concat({{0}, {902}, NumericCodewords("0123456789")}), kLength, "0123456789"},
        {"first 920 then 898", {4, 920, 898, 1}, kLength, "AB"},
        {"first 920 then 899", {4, 920, 899, 1}, kLength, "AB"},
        {"first 920 without the flag", {4, 920, 1, 2}, -10, ""},
        {"920 later", {4, 1, 920, 1}, -10, ""},
        {"descriptor 0 with data: the count ends", {0, 900, 1}, kLength, "AB"},
        {"descriptor 0 alone", {0}, -10, ""},
        {"descriptor 0 and zeros", {0, 0, 0, 0}, -10, ""},
        {"descriptor 0, zero then data", {0, 0, 1}, kLength, "AAAB"},
        {"no codewords", {}, 0, ""},
        {"descriptor above the count", {5, 900, 1}, -10, ""},
        {"descriptor below the count", {3, 900, 1, 1, 1}, kLength, "AB"},
        {"negative descriptor", {-1, 1}, -10, ""},
        {"byte shift", {3, 913, 321}, kLength, "A"},
        {"byte shift within text", {5, 1, 913, 66, 1}, kLength, "ABBAB"},
        {"byte shift at the end of the run", {3, 1, 913}, kLength, "AB"},
        {"29 during a Punctuation shift ends the run", {4, 29, 870, 1}, kLength, "A"},
        {"the next run goes on", {6, 29, 870, 1, 900, 1}, kLength, "AAB"},
        {"913 cancels a Punctuation shift", {5, 29, 913, 65, 1}, kLength, "AAAB"},
        {"Alpha shift writes 0 for 27-29", {3, 837, 840}, kLength, Bytes({0, 'a'})},
        {"Punctuation latch and back", {4, 28 * 30 + 25, 0 * 30 + 29, 0}, kLength, ";AA"},
        {"mixed sub-mode", {3, 28 * 30 + 10, 11 * 30 + 24}, kLength, "&\r^"},
        {"value out of range", {3, 1, -5}, -10, ""},
        {"erasure value", {3, 1, 999}, -10, ""},
    };
    RunCases(cases, false);
}

// Every codeword from 903 to 923 except 913 must be refused when it follows text.
TEST_F(PdfInterpret, UnassignedModeCodewordsAreInvalid) {
    for (int c = 903; c <= 923; ++c) {
        // 913 is the byte shift and is valid here: at the end of a run it just adds nothing. The
        // other three are refused for reasons of position, so the second loop takes them.
        if (c == 913 || c == 920 || c == 922 || c == 923) continue;
        // The 1 before the tested codeword is good text, so -10 also shows that output already
        // begun does not turn the answer into a length.
        const std::vector<int> cw = {3, 1, c};
        Canary out(kCapacity);
        EXPECT_EQ(PDF_InterpretCodewords(cw.data(), 3, out.data(), kCapacity), -10) << c;
    }
    // 922 and 923 outside a macro block, and 920 after the first data codeword.
    for (int c : {920, 922, 923}) {
        const std::vector<int> cw = {3, 1, c};
        Canary out(kCapacity);
        EXPECT_EQ(PDF_InterpretCodewords(cw.data(), 3, out.data(), kCapacity), -10) << c;
    }
}

TEST_F(PdfInterpret, RegionFlagHandsA920StreamToCompositeData) {
    // CC-B style: 920, 924 and one group of six bytes; the bit stream is general purpose "0",
    // the numeric pair 12, then zero bits (latches only).
    std::vector<int> group = Encoder().Bytes(Bytes({0x15, 0, 0, 0, 0, 0})).cw;
    // The group still has its latch: descriptor, 920, 924 and five codewords make the 8. Its first
    // byte 0x15 is a 0 bit followed by 0010101, which is 21, and a numeric pair is coded as 11 x
    // first + second + 8, so 21 stands for 1 and 2.
    std::vector<int> cw = Concat({{8, 920}, group});
    // The calls below pass a literal 8, so a different group length has to stop the test here.
    ASSERT_EQ(cw.size(), 8u);
    Canary out(kCapacity);
    // This has to run before the flag is set: the same eight codewords give -10 without it and 2
    // with it.
    EXPECT_EQ(PDF_InterpretCodewords(cw.data(), 8, out.data(), kCapacity), -10);
    PDF_SetRegionFlag(1);
    ASSERT_EQ(PDF_InterpretCodewords(cw.data(), 8, out.data(), kCapacity), 2);
    // Reads one byte past the returned length of 2 to show that a 0 follows the text and is not
    // counted.
    EXPECT_EQ(out.Text(3), std::string("12\0", 3));
    EXPECT_TRUE(out.Intact());
    // The flag only concerns a first data codeword 920.
    const std::vector<int> text = {3, 900, 1};
    EXPECT_EQ(PDF_InterpretCodewords(text.data(), 3, out.data(), kCapacity), 2);
}

TEST_F(PdfInterpret, MicroWrappersMappingAndRefusals) {
    // These are the digits' codewords without a latch, so the codeword in front must select
    // numeric mode itself. Numeric compaction puts a 1 before the digits: 1123 = 1 x 900 + 223,
    // hence the codewords 1 and 223.
    const std::vector<int> n123 = NumericCodewords("123");
    // The literal is split because a hex escape takes every hex digit that follows; joined up,
    // \x1e05 would be read as one character.
    const std::string head05 = "[)>\x1e" "05\x1d";
    const std::string head06 = "[)>\x1e" "06\x1d";
    const std::string tail = "\x1e\x04";
    // There is no length descriptor here, so {1, 1} is two data codewords and gives "ABAB". After
    // 916 the stream starts in numeric mode and after 917 in the Mixed sub-mode, where the pair 0,
    // 1 gives the digits "01" and not "AB". The tail is written once the whole stream has been
    // read, after any later latch.
    const std::vector<Case> cases = {
        {"text from codeword 0", {1, 1}, kLength, "ABAB"},
        {"916 wrapper, numeric", Concat({{916}, n123}), kLength, head05 + "123" + tail},
        {"916 then a text latch", Concat({{916}, n123, {900, 1}}), kLength, head05 + "123AB" + tail},
        {"917 wrapper, Mixed", {917, 1, 900, 1}, kLength, head06 + "01AB" + tail},
        {"917 with a latch back to Alpha", {917, 28 * 30 + 0}, kLength, head06 + "A" + tail},
        {"903 acts as 900", {903, 1}, kLength, "AB"},
        {"906 acts as 900", {906, 1}, kLength, "AB"},
        {"908 acts as 900", {908, 1}, kLength, "AB"},
        {"910 acts as 900", {910, 1}, kLength, "AB"},
        {"904 acts as 902", Concat({{904}, n123}), kLength, "123"},
        {"905 acts as 902", Concat({{905}, n123}), kLength, "123"},
        {"907 acts as 902", Concat({{907}, n123}), kLength, "123"},
        {"909 acts as 902", Concat({{909}, n123}), kLength, "123"},
        {"911 acts as 902", Concat({{911}, n123}), kLength, "123"},
        {"914 writes 10", Concat({{914}, n123}), kLength, "10123"},
        {"915 writes 21", Concat({{915}, n123}), kLength, "21123"},
        {"914 later in the stream", Concat({{1, 914}, n123}), kLength, "AB10123"},
        {"901, 924, ECI as in PDF417", Concat({{927, 3, 924}, HelloGroup()}), kLength, "\\000003Hello!"},
        {"first 920", {920, 1}, 0, ""},
        {"921 first", {921, 1}, 0, ""},
        {"921 later", {1, 921}, 0, ""},
        {"920 later", {1, 920}, -10, ""},
        {"916 later", {1, 916}, -10, ""},
        {"918", {918}, -10, ""},
        {"922 outside a block", {1, 922}, -10, ""},
        {"no codewords", {}, 0, ""},
    };
    RunCases(cases, true);
    Canary out(kCapacity);
    const std::vector<int> cw = {1};
    // The lone codeword is valid text, so the type argument is what causes the refusal.
    EXPECT_EQ(MPDF_InterpretCodewords(cw.data(), 1, 0, out.data(), kCapacity), -10) << "type 0";
    EXPECT_EQ(MPDF_InterpretCodewords(cw.data(), 1, 2, out.data(), kCapacity), -10) << "type 2";
}

TEST_F(PdfInterpret, DateFieldAfter912) {
    const auto run = [](const std::string &digits) {
        return Concat({{912}, NumericCodewords(digits)});
    };
    // The run starts with two year digits, then g and d of two digits each. The month is g mod 13
    // and the day d mod 32; the quotients choose the codes put before day and after it. For
    // 0051330000, g = 51 gives month 12 and code 11, d = 33 gives day 01 and code 10: 00 12 11 01
    // 10. The rewritten field takes ten digits, so nine are refused.
    const std::vector<Case> cases = {
        // g = 14 (month code 15, month 1), d = 45 (10, day 13); D[6..] moved up six places.
        {"date", run("121445123456789012"), kLength, "120115131056123456"},
        {"g / 13 = 0 and d / 32 = 2", run("0001640000"), kLength, "0001170021"},
        {"g / 13 = 3", run("0051330000"), kLength, "0012110110"},
        {"shortest run", run("9912459999"), kLength, "9912171310"},
        {"g mod 13 = 0", run("0013450000"), 0, ""},
        {"g / 13 = 4", run("0053450000"), 0, ""},
        {"d / 32 = 0", run("0001310000"), 0, ""},
        {"d / 32 = 3", run("0001960000"), 0, ""},
        {"nine digits", run("001445000"), 0, ""},
        {"empty run", {912}, 0, ""},
    };
    RunCases(cases, true);
}

TEST_F(PdfInterpret, AimIdentifierIsL0) {
    // The fourth character must still be x afterwards: the writers fill three places and add no
    // terminator.
    char id[4] = {'x', 'x', 'x', 'x'};
    PDF_WriteAimId(id);
    EXPECT_EQ(std::string(id, 4), "]L0x");
    // Overwrites the first result, so the second writer cannot pass on what the first one left.
    id[0] = id[1] = id[2] = 'y';
    MPDF_WriteAimId(id);
    EXPECT_EQ(std::string(id, 4), "]L0x");
    // Nothing can be compared for a null pointer; the test passes if both calls return.
    PDF_WriteAimId(nullptr);
    MPDF_WriteAimId(nullptr);
}

}  // namespace
