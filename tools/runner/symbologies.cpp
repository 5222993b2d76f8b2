#include "runner/symbologies.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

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

std::vector<uint32_t> GroupsNamed(std::string_view name) {
    const std::string folded = Folded(name);
    std::vector<uint32_t> groups;
    for (const Symbology &s : kSymbologies) {
        if (Folded(s.name) == folded) groups.push_back(s.group);
    }
    // A few names others use.
    if (folded == "itf" || folded == "i2of5") groups.push_back(VEXO_GROUP_ITF);
    if (folded == "databar" || folded == "rss14" || folded == "rssexpanded") groups.push_back(VEXO_GROUP_DATABAR);
    if (folded == "hanxin") groups.push_back(VEXO_GROUP_HANXIN);
    if (folded == "qr") groups.push_back(VEXO_GROUP_QR);
    if (folded == "ean" || folded == "upc") groups.insert(groups.end(), {VEXO_GROUP_EAN8, VEXO_GROUP_EAN13, VEXO_GROUP_UPCE, VEXO_GROUP_UPCA});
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

std::string FormatNames() {
    std::string out;
    for (const Symbology &s : kSymbologies) out.append(out.empty() ? "" : ", ").append(s.name);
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

bool ParseSetting(std::string_view text, Setting *out) {
    const size_t eq = text.find('=');
    if (eq == std::string_view::npos || eq == 0 || eq + 1 == text.size()) return false;
    const std::string id(text.substr(0, eq)), value(text.substr(eq + 1));
    char *end = nullptr;
    errno = 0;
    const unsigned long long i = std::strtoull(id.c_str(), &end, 0);
    if (*end != '\0' || errno != 0 || i > 0xFFFFFFFFull || id[0] == '-') return false;
    const unsigned long long v = std::strtoull(value.c_str(), &end, 0);
    if (*end != '\0' || errno != 0 || value[0] == '-') return false;
    *out = {static_cast<uint32_t>(i), static_cast<uint64_t>(v)};
    return true;
}

}  // namespace runner
