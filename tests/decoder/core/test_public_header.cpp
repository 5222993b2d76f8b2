// The names of the public header against the library: every id the header names answers,
// every sub-id a group answers has a name, and every named option moves the bits of the
// parameter block that its name says.
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/params.h"
#include "core/properties.h"
#include "decoder_test.h"

namespace {

using vexo::g_params;

// Adds nothing to the shared fixture; it gives the tests below a suite name of their own. The
// code-name test at the end uses plain TEST because it reads no decoder state.
class PublicHeaderTest : public vexo_test::DecoderTest {};

// Every "#define VEXO_ID_NAME 0x...u" of the header, by id.
std::map<uint32_t, std::string> HeaderIds() {
    // If the header can't be opened, the first getline fails and the map comes back empty. The
    // size assertion in the first test is what turns that into a failure, since a loop over an
    // empty map checks nothing.
    std::ifstream in(VEXO3_HEADER_PATH);
    // Matches one exact spelling: single spaces, a hex literal and a lower-case u. A define
    // written any other way, such as a decimal or an expression, is not collected, so new ids must
    // keep this form to be covered.
    const std::regex define(R"(^#define (VEXO_ID_\w+) 0x([0-9A-Fa-f]+)u\b)");
    std::map<uint32_t, std::string> ids;
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (!std::regex_search(line, m, define)) continue;
        // The pattern guarantees at least one hex digit, so stoul has something to parse. The
        // match points into `line`, so it has to be used before the next getline replaces that
        // text.
        const uint32_t id = static_cast<uint32_t>(std::stoul(m[2].str(), nullptr, 16));
        // emplace leaves an existing entry alone, so for a duplicate id the map keeps the first
        // name and the message can show both names.
        EXPECT_TRUE(ids.emplace(id, m[1].str()).second) << m[1] << " repeats the id of " << ids[id];
    }
    return ids;
}

// Drops the sub-id and keeps the group part. The sweep further down composes ids the other way, as
// group | sub with sub from 0 to 255.
uint32_t GroupOf(uint32_t id) { return id & VEXO_GROUP_MASK; }

// The groups that the property dispatchers serve; the interface's own ids lie outside them,
// except in the result group.
bool DispatcherGroup(uint32_t group) {
    // The range is half open: group 0x2FF00 is inside and 0x30000 is not, unless it is one of the
    // two groups named separately.
    return (group >= 0x10000u && group < 0x30000u) || group == VEXO_GROUP_RESULT || group == VEXO_GROUP_AIM_PREFIX;
}

TEST_F(PublicHeaderTest, TheHeaderNamesAPropertyForEveryGroupAndTheirIdsAreDistinct) {
    const std::map<uint32_t, std::string> ids = HeaderIds();
    // Guards against a wrong path or a pattern that stopped matching. It is an ASSERT because the
    // group checks below would mean nothing on a nearly empty map.
    ASSERT_GT(ids.size(), 250u);
    std::set<uint32_t> groups;
    for (const auto &[id, name] : ids) groups.insert(GroupOf(id));
// The group list is a macro that applies its argument to each (group, name) pair, so a group added
// to that list is checked here without editing the test.
#define VEXO_TEST_GROUP_(group, name) EXPECT_EQ(groups.count(group), 1u) << name;
    VEXO_SYMBOLOGY_GROUPS(VEXO_TEST_GROUP_)
#undef VEXO_TEST_GROUP_
}

// Set with one of a few plain values (an address for the two pointer ids), or Get, answers
// 1 for every named id.
TEST_F(PublicHeaderTest, EveryNamedIdIsAnsweredByTheInterface) {
    // Static, so the address given to the interface stays valid after this test returns.
    static uint8_t pixels[64 * 64];
    ROI_RECORD roi{0, 0, 63, 63, 1};
    for (const auto &[id, name] : HeaderIds()) {
        char text[64];
        TEXT_DESC desc{sizeof(TEXT_DESC), sizeof text, 0, 0, text};
        // Get is tried first, with a descriptor rebuilt for each id so that nothing written by an
        // earlier Get carries over. An id that answers here is never Set, because the later calls
        // sit behind a short-circuiting ||.
        bool answered = ZPT_SE_VexoDec_Get(id, &desc) == 1;
        // These two ids take an address as their value. They get a real one here, and the loop
        // over plain values skips them so that a small number is never passed as a pointer.
        if (id == VEXO_ID_IMAGE_PIXELS || id == VEXO_ID_ROI_RECORD) {
            const void *p = id == VEXO_ID_ROI_RECORD ? static_cast<const void *>(&roi) : pixels;
            answered = answered || ZPT_SE_VexoDec_Set(id, reinterpret_cast<uintptr_t>(p)) == 1;
        }
        // The values are tried in order and the first one accepted ends the attempts. One accepted
        // value is enough, because this test asks only whether the id is known, not what it
        // changes.
        for (const uint64_t v : {uint64_t{VEXO_ON}, uint64_t{VEXO_OFF}, uint64_t{1}}) {
            if (id != VEXO_ID_IMAGE_PIXELS && id != VEXO_ID_ROI_RECORD)
                answered = answered || ZPT_SE_VexoDec_Set(id, v) == 1;
        }
        EXPECT_TRUE(answered) << name << " 0x" << std::hex << id;
    }
}

// Sweeps every sub-id of every dispatcher group: each one that either dispatcher knows has a
// name. The identifier-prefix group accepts every Set and keeps only its own id.
TEST_F(PublicHeaderTest, EverySubIdTheDispatchersKnowHasAName) {
    const std::map<uint32_t, std::string> ids = HeaderIds();
    int known = 0;
    // Walks the groups in steps of 0x100, up to and including the identifier-prefix group;
    // DispatcherGroup drops those in the gaps.
    for (uint32_t group = 0x10000u; group <= VEXO_GROUP_AIM_PREFIX; group += 0x100u) {
        if (!DispatcherGroup(group)) continue;
        for (uint32_t sub = 0; sub < 256; ++sub) {
            const uint32_t id = group | sub;
            char text[64];
            TEXT_DESC desc{sizeof(TEXT_DESC), sizeof text, 0, 0, text};
            // Calls the dispatchers directly, not through the interface, and takes any nonzero
            // result as "known".
            const bool byGet = vexo::Par_DispatchGet(id, &desc) != 0;
            // In the prefix group Set would accept all 256 sub-ids and each would then need a
            // name, so only Get decides there. Elsewhere Set is tried even when Get has answered,
            // and an id known to both still counts once.
            const bool bySet = group != VEXO_GROUP_AIM_PREFIX && vexo::Par_DispatchSet(id, 0xFFFFFFFFu) != 0;
            if (!byGet && !bySet) continue;
            ++known;
            EXPECT_EQ(ids.count(id), 1u) << "no name for 0x" << std::hex << id;
        }
    }
    // Pins the total, so a sub-id that a dispatcher stops answering is noticed even though its
    // name is still in the header. Adding or removing a sub-id means changing this number.
    EXPECT_EQ(known, 234);
}

// ---------------------------------------------------------------------------------------
// What each named option changes.

enum class Place { kWord, kSlot, kOption, kItfMask, kCommon };

// Says where the options of a group are stored. The slot also tells the two kinds of group apart:
// AddBySuffix treats a group with a slot of 0 or more as 2D and looks for its lengths in
// lengthWord instead of flagsWord.
struct GroupWords {
    uint32_t group;
    int word;  // flagsWord index
    int slot;  // lengthWord index, -1 for the linear groups
};

// A group whose named options are checked in flagsWord or lengthWord must have a row here, because
// Field uses the row without a null check for those two places.
constexpr GroupWords kGroupWords[] = {
    {VEXO_GROUP_CODE128, vexo::kSymCode128, -1},
    {VEXO_GROUP_GS1_128, vexo::kSymGs1128, -1},
    {VEXO_GROUP_CODE128_FNC1_SECOND, vexo::kSymCode128Fnc1Second, -1},
    {VEXO_GROUP_ISBT128, vexo::kSymIsbt128, -1},
    {VEXO_GROUP_EAN8, vexo::kSymEan8, -1},
    {VEXO_GROUP_EAN13, vexo::kSymEan13, -1},
    {VEXO_GROUP_ISSN, vexo::kSymIssn, -1},
    {VEXO_GROUP_ISBN, vexo::kSymIsbn, -1},
    {VEXO_GROUP_UPCE, vexo::kSymUpcE, -1},
    {VEXO_GROUP_UPCA, vexo::kSymUpcA, -1},
    {VEXO_GROUP_ITF, vexo::kSymItf, -1},
    {VEXO_GROUP_ITF6, vexo::kSymItf6, -1},
    {VEXO_GROUP_ITF14, vexo::kSymItf14, -1},
    {VEXO_GROUP_ITF14_W49, vexo::kSymItf14W49, -1},
    {VEXO_GROUP_ITF12_W49, vexo::kSymItf12W49, -1},
    {VEXO_GROUP_C25_VARIANT_B, vexo::kSymVar25b, -1},
    {VEXO_GROUP_MATRIX25, vexo::kSymMatrix25, -1},
    {VEXO_GROUP_INDUSTRIAL25, vexo::kSymIndustrial25, -1},
    {VEXO_GROUP_IATA25, vexo::kSymIata25, -1},
    {VEXO_GROUP_CODE39, vexo::kSymCode39, -1},
    {VEXO_GROUP_CODABAR, vexo::kSymCodabar, -1},
    {VEXO_GROUP_CODE93, vexo::kSymCode93, -1},
    {VEXO_GROUP_CODE11, vexo::kSymCode11, -1},
    {VEXO_GROUP_PLESSEY, vexo::kSymPlessey, -1},
    {VEXO_GROUP_MSI, vexo::kSymMsi, -1},
    {VEXO_GROUP_DATABAR, vexo::kSymDataBar, -1},
    {VEXO_GROUP_COMPOSITE, vexo::kSymComposite, -1},
    {VEXO_GROUP_C25_VARIANT_A, vexo::kSymVar25a, -1},
    {VEXO_GROUP_PDF417, vexo::kSymPdf417, vexo::kSlotPdf417},
    {VEXO_GROUP_QR, vexo::kSymQr, vexo::kSlotQr},
    {VEXO_GROUP_AZTEC, vexo::kSymAztec, vexo::kSlotAztec},
    {VEXO_GROUP_DATAMATRIX, vexo::kSymDataMatrix, vexo::kSlotDataMatrix},
    {VEXO_GROUP_MAXICODE, vexo::kSymMaxiCode, vexo::kSlotMaxiCode},
    {VEXO_GROUP_SPARE_20600, vexo::kSymGroup20600, vexo::kSlotGroup20600},
    {VEXO_GROUP_HANXIN, vexo::kSymCsCode, vexo::kSlotCsCode},
    {VEXO_GROUP_MICROPDF417, vexo::kSymMicroPdf417, vexo::kSlotMicroPdf417},
    {VEXO_GROUP_MICROQR, vexo::kSymMicroQr, vexo::kSlotMicroQr},
    {VEXO_GROUP_SPARE_20F00, vexo::kSymGroup20F00, vexo::kSlotGroup20F00},
    {VEXO_GROUP_SPARE_21400, vexo::kSymGroup21400, vexo::kSlotGroup21400},
};

// Returns null for a group that has no row, such as the identifier-prefix group, whose switch
// lives in the common word.
const GroupWords *WordsOf(uint32_t id) {
    for (const GroupWords &g : kGroupWords) {
        if (g.group == GroupOf(id)) return &g;
    }
    return nullptr;
}

// Returns a reference into the live parameter block, so reading it after a Set shows what that Set
// stored. The id matters only for kWord and kSlot; the other places are single words shared by all
// groups.
uint32_t &Field(Place place, uint32_t id) {
    const GroupWords *g = WordsOf(id);
    switch (place) {
        case Place::kWord: return g_params.flagsWord[g->word];
        // Needs a 2D group: a linear one has slot -1, which would index before the array.
        // AddBySuffix keeps to this by choosing kSlot only when the slot is 0 or more.
        case Place::kSlot: return g_params.lengthWord[g->slot];
        case Place::kOption: return g_params.optionWord;
        case Place::kItfMask: return g_params.itfLengthMask;
        case Place::kCommon: return g_params.commonWord;
    }
    // Not reached for the five enumerators; it gives the function a return on every path.
    return g_params.optionWord;
}

// Set(id, value) answers 1 and leaves (field & mask) == want.
struct Move {
    uint32_t id;
    uint32_t value;
    Place place;
    // Bits outside the mask are not compared, so a move says nothing about side effects elsewhere
    // in the word.
    uint32_t mask;
    // Given in its stored position, already shifted, so it must lie within the mask or the
    // comparison can never hold.
    uint32_t want;
};

// A boolean on one bit: on sets it, off clears it.
void AddSwitch(std::vector<Move> &m, uint32_t id, Place place, uint32_t bit, uint32_t sets = VEXO_ON,
               uint32_t clears = VEXO_OFF) {
    // The two moves are independent, since the test calls Init before each. For an option whose
    // bit has the opposite sense, the caller swaps `sets` and `clears`.
    m.push_back({id, sets, place, bit, bit});
    m.push_back({id, clears, place, bit, 0});
}

// The moves every name with one of these endings makes.
bool AddBySuffix(std::vector<Move> &m, uint32_t id, const std::string &name) {
    // The name must be longer than the ending, so a bare suffix does not count. No ending below is
    // itself the end of another, so the order of the branches does not matter.
    const auto ends = [&](const char *s) { return name.size() > std::strlen(s) && name.ends_with(s); };
    const bool twoD = WordsOf(id) != nullptr && WordsOf(id)->slot >= 0;
    if (ends("_ENABLE")) {
        AddSwitch(m, id, Place::kWord, vexo::kFlagEnabled);
    } else if (ends("_TRANSMIT_CHECK")) {
        AddSwitch(m, id, Place::kWord, vexo::kFlagTransmitCheck);
    } else if (ends("_VERIFY_CHECK")) {
        AddSwitch(m, id, Place::kWord, vexo::kFlagVerifyCheck, VEXO_CHECK_VERIFY, VEXO_CHECK_NONE);
    } else if (ends("_MIN_LENGTH")) {
        // The minimum sits in the low part of its word: 8 bits for a linear group, 16 for a 2D
        // one. The test value 200 fits both.
        m.push_back({id, 200, twoD ? Place::kSlot : Place::kWord, twoD ? 0xFFFFu : 0xFFu, 200});
    } else if (ends("_MAX_LENGTH")) {
        // The maximum sits just above the minimum. For 201 (0xC9) the expected bits are 0xC900 in
        // a linear group's flags word and 0xC90000 in a 2D group's length word.
        m.push_back({id, 201, twoD ? Place::kSlot : Place::kWord, twoD ? 0xFFFF0000u : 0xFF00u, twoD ? 201u << 16 : 201u << 8});
    } else if (ends("_SYMBOL_COUNT")) {
        // The count is expected back unshifted, so its field starts at bit 0.
        m.push_back({id, 9, Place::kWord, vexo::kFlag2DCountMask, 9});
    } else if (ends("_COUNT_EXACT")) {
        AddSwitch(m, id, Place::kWord, vexo::kFlag2DCountOption);
    } else if (ends("_READ_MODE")) {
        // The read mode is a field, not a switch: each single mode has its own pattern and "both"
        // fills the whole mask.
        m.push_back({id, VEXO_READ_LIGHT_ON_DARK, Place::kWord, vexo::kFlag2DReadModeMask, vexo::kFlag2DLightOnDark});
        m.push_back({id, VEXO_READ_BOTH, Place::kWord, vexo::kFlag2DReadModeMask, vexo::kFlag2DReadModeMask});
        m.push_back({id, VEXO_READ_DARK_ON_LIGHT, Place::kWord, vexo::kFlag2DReadModeMask, vexo::kFlag2DDarkOnLight});
    } else if (ends("_OPTION_BIT7")) {
        AddSwitch(m, id, Place::kWord, vexo::kFlag2DOption7);
    } else if (ends("_FNC1_OUTPUT")) {
        AddSwitch(m, id, Place::kWord, vexo::kFlagCode128Fnc1AsTilde, VEXO_FNC1_AS_TILDE, VEXO_FNC1_AS_GS);
    } else if (ends("_RESET_PER_LINE")) {
        AddSwitch(m, id, Place::kWord, vexo::kFlagCode128ResetPerLine);
    } else if (ends("_ADDON2")) {
        AddSwitch(m, id, Place::kWord, vexo::kFlagAddOn2);
    } else if (ends("_ADDON5")) {
        AddSwitch(m, id, Place::kWord, vexo::kFlagAddOn5);
    } else if (ends("_ADDON_REQUIRED")) {
        AddSwitch(m, id, Place::kWord, vexo::kFlagAddOnRequired);
    } else if (ends("_TRANSMIT_START_STOP")) {
        // The stored bit means "strip", the reverse of the name, so VEXO_OFF sets it and VEXO_ON
        // clears it.
        AddSwitch(m, id, Place::kWord, vexo::kFlagStripStartStop, VEXO_OFF, VEXO_ON);
    } else {
        // Nothing has been added to the list at this point; the caller reports the name as having
        // no check.
        return false;
    }
    return true;
}

// The names with a meaning of their own.
std::vector<Move> OwnMoves() {
    using namespace vexo;
    // The two symbologies use this pair of bits differently. For none, system and zero-system,
    // UPC-E stores neither, kPre and both, while UPC-A stores kZero, neither and kPre. The rows
    // can't be copied from one to the other.
    constexpr uint32_t kZero = kFlagUpcLeadingZero, kPre = kFlagUpcPreamble;
    // `want` is the stored form, which can differ from the value passed. In the ITF mask, lengths
    // 13 and 14 share bit 6, which fits (length - 1) / 2 in whole numbers: adding 14 sets it and
    // removing 13 clears it. VEXO_COMMON_2D_KEEP expects 0 because it follows a fresh Init.
    std::vector<Move> m = {
        {VEXO_ID_UPCE_PREAMBLE_NONE, VEXO_ON, Place::kWord, kZero | kPre, 0},
        {VEXO_ID_UPCE_PREAMBLE_SYSTEM, VEXO_ON, Place::kWord, kZero | kPre, kPre},
        {VEXO_ID_UPCE_PREAMBLE_ZERO_SYSTEM, VEXO_ON, Place::kWord, kZero | kPre, kZero | kPre},
        {VEXO_ID_UPCA_PREAMBLE_NONE, VEXO_ON, Place::kWord, kZero | kPre, kZero},
        {VEXO_ID_UPCA_PREAMBLE_SYSTEM, VEXO_ON, Place::kWord, kZero | kPre, 0},
        {VEXO_ID_UPCA_PREAMBLE_ZERO_SYSTEM, VEXO_ON, Place::kWord, kZero | kPre, kPre},
        {VEXO_ID_ITF_LENGTH_ADD, 14, Place::kItfMask, 1u << 6, 1u << 6},
        {VEXO_ID_ITF_LENGTH_REMOVE, 13, Place::kItfMask, 1u << 6, 0},
        {VEXO_ID_CODABAR_START_STOP_STYLE, VEXO_CODABAR_STYLE_2, Place::kWord, kCodabarStyleMask, 2u << kCodabarStyleShift},
        {VEXO_ID_CODE11_CHECK_MODE, VEXO_CODE11_CHECK_AUTO_MOD9, Place::kWord, kCode11CheckMask, 5u << kCode11CheckShift},
        {VEXO_ID_CODE11_CHECK_MODE, VEXO_CODE11_CHECK_TWO_MOD9, Place::kWord, kCode11CheckMask, 3u << kCode11CheckShift},
        {VEXO_ID_CODE11_CHECK_MODE, VEXO_CHECK_NONE, Place::kWord, kCode11CheckMask, 0},
        {VEXO_ID_MSI_CHECK_MODE, VEXO_MSI_CHECK_MOD10_MOD11, Place::kWord, kMsiCheckMask, 3u << kMsiCheckShift},
        {VEXO_ID_MSI_CHECK_MODE, VEXO_MSI_CHECK_MOD10, Place::kWord, kMsiCheckMask, 1u << kMsiCheckShift},
        {VEXO_ID_SPARE_20600_NUMBER, 7, Place::kWord, kGroup20600NumberMask, 7u << kGroup20600NumberShift},
        {VEXO_ID_COMMON_2D_MODE, VEXO_COMMON_2D_MODE_2, Place::kCommon, kCommon2DModeMask, 2},
        {VEXO_ID_COMMON_2D_MODE, VEXO_COMMON_2D_KEEP, Place::kCommon, kCommon2DModeMask, 0},
        {VEXO_ID_COMMON_2D_MODE, VEXO_COMMON_2D_MODE_0, Place::kCommon, kCommon2DModeMask, 0},
    };
    AddSwitch(m, VEXO_ID_EAN8_EXTEND, Place::kWord, kFlagEan8Extend);
    AddSwitch(m, VEXO_ID_EAN8_EXTENDED_AS_EAN13, Place::kWord, kFlagEan8AsEan13);
    // The name ends in _TRANSMIT_CHECK, but this id takes values of its own. Listing it here keeps
    // the suffix rule, which would send VEXO_ON and VEXO_OFF, from being applied to it.
    AddSwitch(m, VEXO_ID_ISBN_TRANSMIT_CHECK, Place::kWord, kFlagTransmitCheck, VEXO_ISBN_CHECK_SENT,
              VEXO_ISBN_CHECK_NOT_SENT);
    AddSwitch(m, VEXO_ID_UPCE_PREAMBLE, Place::kWord, kPre);
    AddSwitch(m, VEXO_ID_UPCE_EXPAND, Place::kWord, kFlagUpcEExpand);
    AddSwitch(m, VEXO_ID_UPCE_EXPANDED_AS_UPCA, Place::kWord, kFlagUpcEAsUpcA);
    AddSwitch(m, VEXO_ID_UPCA_PREAMBLE, Place::kWord, kPre);
    AddSwitch(m, VEXO_ID_UPCA_COUPON_JOIN, Place::kWord, kFlagCouponJoinExtension);
    AddSwitch(m, VEXO_ID_UPCA_COUPON_REQUIRE, Place::kWord, kFlagCouponRequireExtension);
    AddSwitch(m, VEXO_ID_UPCA_COUPON_DATABAR_ONLY, Place::kWord, kFlagCouponDataBarOnly);
    // The switch is in the shared option word, while the lengths it refers to are in
    // itfLengthMask, so neither is found in the ITF group's flags word.
    AddSwitch(m, VEXO_ID_ITF_LENGTHS_LISTED, Place::kOption, kOptionItfLengthMask);
    AddSwitch(m, VEXO_ID_CODE39_FULL_ASCII, Place::kWord, kFlagCode39FullAscii);
    AddSwitch(m, VEXO_ID_CODE39_CODE32_PREFIX_A, Place::kWord, kFlagCode32LeadingA);
    AddSwitch(m, VEXO_ID_CODE39_CODE32, Place::kWord, kFlagCode32Convert);
    // This id and the composite one below reuse the transmit-check bit for another meaning, each
    // in its own group's word.
    AddSwitch(m, VEXO_ID_DATABAR_PREFIX_01, Place::kWord, kFlagTransmitCheck);
    AddSwitch(m, VEXO_ID_COMPOSITE_ON_EAN_UPC, Place::kWord, kFlagTransmitCheck);
    AddSwitch(m, VEXO_ID_QR_OPTION_BIT8, Place::kWord, kFlagQrOption8);
    AddSwitch(m, VEXO_ID_QR_OPTION_BIT9, Place::kWord, kFlagQrOption9);
    AddSwitch(m, VEXO_ID_DATAMATRIX_SQUARE_ONLY, Place::kWord, kFlagDmSquareOnly);
    AddSwitch(m, VEXO_ID_DATAMATRIX_CODEWORD_DUMP, Place::kWord, kFlagDmCodewordDump);
    AddSwitch(m, VEXO_ID_DATAMATRIX_LEADING_PAD, Place::kWord, kFlagDmAcceptLeadingPad);
    AddSwitch(m, VEXO_ID_DATAMATRIX_SEGMENT_FINDER, Place::kWord, kFlagDmSegmentFinderOption);
    AddSwitch(m, VEXO_ID_DATAMATRIX_LIMIT_LAYOUTS, Place::kWord, kFlagDmLimitLayouts);
    AddSwitch(m, VEXO_ID_AIM_PREFIX, Place::kCommon, kCommonAimPrefix);
    AddSwitch(m, VEXO_ID_OPTION_BIT1, Place::kOption, kOptionPairSymbols);
    AddSwitch(m, VEXO_ID_OPTION_BIT0, Place::kOption, kOptionPairAll);
    return m;
}

// Named ids that store nothing in the block (checked by EveryNamedIdIsAnsweredByTheInterface):
// the group without a word, the Get-only sub-ids and the result read-back.
bool StoresNothing(uint32_t id) {
    // The two MicroPDF417 ids have endings that AddBySuffix knows, so without this exclusion they
    // would get moves whose Set answers 0 and fail the test.
    return GroupOf(id) == VEXO_GROUP_SPARE_11B00 || GroupOf(id) == VEXO_GROUP_RESULT ||
           id == VEXO_ID_MICROPDF417_READ_MODE || id == VEXO_ID_MICROPDF417_OPTION_BIT7;
}

TEST_F(PublicHeaderTest, EveryNamedOptionMovesTheBitsItsNameSays) {
    const std::map<uint32_t, std::string> ids = HeaderIds();
    std::vector<Move> moves = OwnMoves();
    std::set<uint32_t> explicitIds;
    // Collected before any suffix moves are appended, so the set holds just the ids that OwnMoves
    // covers.
    for (const Move &m : moves) explicitIds.insert(m.id);
    for (const auto &[id, name] : ids) {
        if (!DispatcherGroup(GroupOf(id)) && !explicitIds.count(id)) continue;
        if (explicitIds.count(id) || StoresNothing(id)) continue;
        // A new id in a dispatcher group fails here until it has a known ending, a row in OwnMoves
        // or an entry in StoresNothing.
        EXPECT_TRUE(AddBySuffix(moves, id, name)) << "no check for " << name;
    }
    for (const Move &m : moves) {
        // Each move starts from the defaults, so its result can't depend on the moves before it
        // and the list may be in any order.
        ZPT_SE_VexoDec_Init();
        // `at` throws if OwnMoves uses an id that the header scan did not find, which also fails
        // the test.
        const std::string &name = ids.at(m.id);
        // A refused Set ends the test at once, since comparing the field afterwards would only
        // test the defaults.
        ASSERT_EQ(ZPT_SE_VexoDec_Set(m.id, m.value), 1) << name << " value 0x" << std::hex << m.value;
        EXPECT_EQ(Field(m.place, m.id) & m.mask, m.want) << name << " value 0x" << std::hex << m.value;
    }
}

// The two sub-ids of MicroPDF417 that read its word back but cannot set it.
TEST_F(PublicHeaderTest, MicroPdf417ReadModeAndBit7AreReadOnly) {
    uint32_t &word = g_params.flagsWord[vexo::kSymMicroPdf417];
    EXPECT_EQ(ZPT_SE_VexoDec_Set(VEXO_ID_MICROPDF417_READ_MODE, VEXO_READ_BOTH), 0);
    EXPECT_EQ(ZPT_SE_VexoDec_Set(VEXO_ID_MICROPDF417_OPTION_BIT7, VEXO_ON), 0);
    // Writes the word directly because Set refuses both ids. The read-mode field is cleared first
    // so that old mode bits can't mix with the new pattern; the other bits stay as they were.
    word = (word & ~vexo::kFlag2DReadModeMask) | vexo::kFlag2DLightOnDark | vexo::kFlag2DOption7;
    // Get has to translate the stored bits back into the public values, not return the raw word.
    EXPECT_EQ(vexo_test::GetWord(VEXO_ID_MICROPDF417_READ_MODE), VEXO_READ_LIGHT_ON_DARK);
    EXPECT_EQ(vexo_test::GetWord(VEXO_ID_MICROPDF417_OPTION_BIT7), VEXO_ON);
}

// ---------------------------------------------------------------------------------------
// Code ids.

TEST(PublicHeaderCodes, EveryCodeIdHasItsNameAndOthersHaveNone) {
    std::set<std::string> names;
    int count = 0;
// Checks the text of one name, then records it. The set drops repeats while the counter does not,
// which is how 32 ids give 31 names below.
#define VEXO_TEST_CODE_(id, name)                          \
    EXPECT_STREQ(vexo_code_name(id), name) << #id;         \
    names.insert(name);                                    \
    ++count;
    VEXO_CODE_IDS(VEXO_TEST_CODE_)
#undef VEXO_TEST_CODE_
    EXPECT_EQ(count, 32);
    EXPECT_EQ(names.size(), 31u) << "only the two Code 128 ids share a name";
    // Ids outside the list must give a null pointer, not an empty string, so a caller has to test
    // the result before printing it.
    for (const uint32_t unnamed : {VEXO_CODE_NONE, 4u, 36u, 0x10Au, 0x800u}) {
        EXPECT_EQ(vexo_code_name(unnamed), nullptr) << unnamed;
    }
}

}  // namespace
