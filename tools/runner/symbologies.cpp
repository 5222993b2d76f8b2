#include "runner/symbologies.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <iterator>

namespace runner {

namespace {

struct Symbology {
    const char *name;
    uint32_t group;
};

// Every symbology the decoder reads, by the group that enables it, named as vexo3.h names it.
constexpr Symbology kSymbologies[] = {
#define RUNNER_SYMBOLOGY_(group, name) {name, group},
    VEXO_SYMBOLOGY_GROUPS(RUNNER_SYMBOLOGY_)
#undef RUNNER_SYMBOLOGY_
};

// The Java code types of the scanner service, where one names one symbology (the linear
// ones measured on rendered symbols: tests/tools holds them to the code ids).
struct JavaType {
    uint32_t type;
    const char *name;
    uint32_t codeId = 0;  // where the text depends on the symbology (Shift JIS in QR Code and Micro QR)
};
// Type 2 is every EAN/UPC symbology alike, 3 the same with an add-on; 10 is Code 39, 11 Code 39
// with full ASCII decoded and 13 its Code 32 form.
constexpr JavaType kJavaTypes[] = {
    {1, "Interleaved 2 of 5"}, {2, "EAN/UPC"}, {3, "EAN/UPC"},    {4, "ISBN"},        {7, "Code 128"},
    {8, "GS1-128"},            {10, "Code 39"}, {11, "Code 39"},  {13, "Code 39"},    {14, "Code 93"},
    {15, "Code 11"},           {18, "Codabar"}, {19, "MSI"},      {21, "GS1 DataBar"}, {51, "Data Matrix"},
    {52, "PDF417"},            {53, "MicroPDF417"}, {56, "MaxiCode"}, {57, "QR Code", VEXO_CODE_QR}, {58, "Micro QR", VEXO_CODE_MICROQR},
    {59, "Aztec"},
};

std::string Folded(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == ' ' || c == '-' || c == '_') continue;
        out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return out;
}

}  // namespace

std::string_view SymbologyName(uint32_t codeId) {
    const char *name = vexo_code_name(codeId);
    return name != nullptr ? name : "Unknown";
}

std::string_view JavaTypeName(uint32_t javaType) {
    for (const JavaType &j : kJavaTypes) {
        if (j.type == javaType) return j.name;
    }
    return "Unknown";
}

uint32_t JavaTypeCodeId(uint32_t javaType) {
    for (const JavaType &j : kJavaTypes) {
        if (j.type == javaType) return j.codeId;
    }
    return 0;
}

namespace {

// The families and short names --formats takes besides each symbology's own name. A family
// named by its head's name takes the symbologies that are that symbology to a user: GS1-128
// and ISBT 128 are Code 128 symbols with a meaning in their data, UPC-A an EAN-13 with a
// leading 0, ISBN and ISSN EAN-13 numbers of their ranges.
struct Family {
    const char *names;   // comma-separated, as --help lists them
    const char *members;  // for --help
    uint32_t groups[6];  // the first 0 ends them
};
const Family kFamilies[] = {
    {"code128", "Code 128, GS1-128, Code 128 FNC1 second, ISBT 128",
     {VEXO_GROUP_CODE128, VEXO_GROUP_GS1_128, VEXO_GROUP_CODE128_FNC1_SECOND, VEXO_GROUP_ISBT128}},
    {"ean13", "EAN-13, UPC-A, ISBN, ISSN\n(UPC-A printed as EAN-13, 13 digits, unless upca is named too)",
     {VEXO_GROUP_EAN13, VEXO_GROUP_UPCA, VEXO_GROUP_ISBN, VEXO_GROUP_ISSN}},
    {"ean,upc", "EAN-8, EAN-13, UPC-E, UPC-A, ISBN, ISSN",
     {VEXO_GROUP_EAN8, VEXO_GROUP_EAN13, VEXO_GROUP_UPCE, VEXO_GROUP_UPCA, VEXO_GROUP_ISBN, VEXO_GROUP_ISSN}},
    {"qr", "QR Code only (Micro QR is microqr)", {VEXO_GROUP_QR}},
    {"itf,i2of5", "Interleaved 2 of 5", {VEXO_GROUP_ITF}},
    {"databar,rss14,rssexpanded", "GS1 DataBar (every form)", {VEXO_GROUP_DATABAR}},
    {"hanxin", "Han Xin Code", {VEXO_GROUP_HANXIN}},
};

bool FamilyNamed(const Family &f, const std::string &folded) {
    std::string_view names = f.names;
    while (!names.empty()) {
        const size_t comma = std::min(names.find(','), names.size());
        if (names.substr(0, comma) == folded) return true;
        names.remove_prefix(std::min(comma + 1, names.size()));
    }
    return false;
}

}  // namespace

std::vector<uint32_t> GroupsNamed(std::string_view name) {
    const std::string folded = Folded(name);
    for (const Family &f : kFamilies) {
        if (!FamilyNamed(f, folded)) continue;
        std::vector<uint32_t> groups;
        for (uint32_t g : f.groups) {
            if (g != 0) groups.push_back(g);
        }
        return groups;
    }
    std::vector<uint32_t> groups;
    for (const Symbology &s : kSymbologies) {
        if (Folded(s.name) == folded) groups.push_back(s.group);
    }
    return groups;
}

bool AddGroupsNamed(std::string_view list, std::vector<uint32_t> *groups) {
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string_view::npos) comma = list.size();
        const std::vector<uint32_t> g = GroupsNamed(list.substr(start, comma - start));
        if (g.empty()) return false;
        groups->insert(groups->end(), g.begin(), g.end());
        start = comma + 1;
    }
    return true;
}

bool UpcaAsEan13(std::string_view list) {
    bool ean13 = false, upca = false;
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string_view::npos) comma = list.size();
        const std::string folded = Folded(list.substr(start, comma - start));
        ean13 = ean13 || folded == "ean13";
        // UPC-A by its own name or in a family that names it.
        upca = upca || folded == "upca" || folded == "ean" || folded == "upc";
        start = comma + 1;
    }
    return ean13 && !upca;
}

void ShowUpcaAsEan13(DecodeResult *r) {
    if (!r->decoded || r->codeId != VEXO_CODE_UPCA) return;
    // The leading 0 that makes the 12 digits the EAN-13 they are.
    r->codeId = VEXO_CODE_EAN13;
    r->text = "0" + r->text;
    r->aim = "]E0";
}

std::string FormatNames() {
    std::string out;
    for (const Symbology &s : kSymbologies) out.append(out.empty() ? "" : ", ").append(s.name);
    return out;
}

std::string FormatHelp(int indent) {
    const std::string pad(static_cast<size_t>(indent), ' ');
    std::string out = pad;
    out.append("names (any case; blanks, '-' and '_' ignored):\n");
    // The names, wrapped at 88 columns.
    size_t column = 0;
    for (size_t i = 0; i < std::size(kSymbologies); ++i) {
        const std::string_view name = kSymbologies[i].name;
        if (column == 0 || column + name.size() + 2 > 88) {
            if (column != 0) out.append(",\n");
            out.append(pad).append("  ");
            column = pad.size() + 2;
        } else {
            out.append(", ");
            column += 2;
        }
        out.append(name);
        column += name.size();
    }
    out.append("\n").append(pad).append("families and short names:\n");
    for (const Family &f : kFamilies) {
        out.append(pad).append("  ");
        for (const char *c = f.names; *c != '\0'; ++c) {
            if (*c == ',') {
                out.append(", ");
            } else {
                out.push_back(*c);
            }
        }
        out.append(": ");
        for (const char *c = f.members; *c != '\0'; ++c) {
            out.push_back(*c);
            if (*c == '\n') out.append(pad).append("    ");
        }
        out.append("\n");
    }
    return out;
}

const std::vector<Setting> &ToolDefaults() {
    static const std::vector<Setting> kDefaults = {
        {VEXO_ID_CODE39_TRANSMIT_START_STOP, VEXO_OFF},
        {VEXO_ID_CODE39_FULL_ASCII, VEXO_ON},
        {VEXO_ID_CODABAR_TRANSMIT_START_STOP, VEXO_OFF},
        {VEXO_ID_DATABAR_PREFIX_01, VEXO_ON},
        {VEXO_ID_UPCE_PREAMBLE, VEXO_ON},  // UPC-E's 8 digits, its number system digit first
        {VEXO_ID_ISBN_ENABLE, VEXO_OFF},  // ISBN and ISSN read as their EAN-13
        {VEXO_ID_ISSN_ENABLE, VEXO_OFF},
        // A magazine's add-on is part of what the user scanned; a symbol without one reads as
        // before. Not UPC-E: there the decoder finds a 2-digit add-on in printing beside the
        // symbol (upce-3 01-07) and loses symbols it reads without (09, 10).
        {VEXO_ID_EAN8_ADDON2, VEXO_ON},
        {VEXO_ID_EAN8_ADDON5, VEXO_ON},
        {VEXO_ID_EAN13_ADDON2, VEXO_ON},
        {VEXO_ID_EAN13_ADDON5, VEXO_ON},
        {VEXO_ID_UPCA_ADDON2, VEXO_ON},
        {VEXO_ID_UPCA_ADDON5, VEXO_ON},
    };
    return kDefaults;
}

std::vector<Setting> ToolRetry(const std::vector<Setting> &userSets) {
    static constexpr uint32_t kAddOns[] = {VEXO_ID_EAN8_ADDON2,  VEXO_ID_EAN8_ADDON5, VEXO_ID_EAN13_ADDON2,
                                           VEXO_ID_EAN13_ADDON5, VEXO_ID_UPCA_ADDON2, VEXO_ID_UPCA_ADDON5};
    std::vector<Setting> retry;
    for (uint32_t id : kAddOns) {
        const bool named = std::any_of(userSets.begin(), userSets.end(), [id](const Setting &s) { return s.id == id; });
        if (!named) retry.push_back({id, VEXO_OFF});
    }
    return retry;
}

}  // namespace runner
