#include "runner/symbologies.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace runner {

namespace {

struct Symbology {
    const char *name;
    uint32_t codeId;    // 0xFFFF: none of its own
    uint32_t group;     // its property group; 0: none
};

// Every symbology the decoder reads, by the code id it reports and the group that enables it.
constexpr Symbology kSymbologies[] = {
    {"Code 128", 2, 0x10000},         {"GS1-128", 3, 0x10100},        {"ISBT 128", 0xFFFF, 0x10300},
    {"EAN-8", 7, 0x10400},            {"EAN-13", 8, 0x10500},         {"ISSN", 0xFFFF, 0x10600},
    {"ISBN", 11, 0x10700},            {"UPC-E", 9, 0x10800},          {"UPC-A", 10, 0x10900},
    {"Interleaved 2 of 5", 17, 0x10A00}, {"ITF-6", 18, 0x10B00},      {"ITF-14", 19, 0x10C00},
    {"Matrix 2 of 5", 24, 0x11000},   {"Industrial 2 of 5", 25, 0x11100}, {"IATA 2 of 5", 23, 0x11200},
    {"Code 39", 13, 0x11400},         {"Codabar", 16, 0x11500},       {"Code 93", 14, 0x11600},
    {"Code 11", 27, 0x11700},         {"Plessey", 29, 0x11800},       {"MSI", 28, 0x11900},
    {"GS1 DataBar", 43, 0x11A00},     {"GS1 Composite", 270, 0x11C00},
    {"PDF417", 0x100, 0x20100},       {"QR Code", 0x102, 0x20200},    {"Aztec", 0x104, 0x20300},
    {"Data Matrix", 0x105, 0x20400},  {"MaxiCode", 0x106, 0x20500},   {"Han Xin Code", 0x107, 0x20700},
    {"MicroPDF417", 0x101, 0x20800},  {"Micro QR", 0x103, 0x20900},
};

// Code ids without a group of their own.
constexpr Symbology kOtherIds[] = {
    {"Fixed 8-digit code", 0, 0}, {"Code 128", 1, 0}, {"OCR/postal", 0x300, 0},
};

// The Java code types of the scanner service, where one names one symbology (the linear
// ones measured on rendered symbols: tests/tools holds them to the code ids).
struct JavaType {
    uint32_t type;
    const char *name;
};
// Type 2 is every EAN/UPC symbology alike.
constexpr JavaType kJavaTypes[] = {
    {1, "Interleaved 2 of 5"}, {2, "EAN/UPC"}, {4, "ISBN"},       {7, "Code 128"},    {8, "GS1-128"},
    {11, "Code 39"},           {14, "Code 93"}, {18, "Codabar"},  {21, "GS1 DataBar"}, {51, "Data Matrix"},
    {52, "PDF417"},            {53, "MicroPDF417"}, {56, "MaxiCode"}, {57, "QR Code"}, {58, "Micro QR"},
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
    if (codeId == 0xFFFF) return "Unknown";
    for (const Symbology &s : kSymbologies) {
        if (s.codeId == codeId) return s.name;
    }
    for (const Symbology &s : kOtherIds) {
        if (s.codeId == codeId) return s.name;
    }
    return "Unknown";
}

std::string_view JavaTypeName(uint32_t javaType) {
    for (const JavaType &j : kJavaTypes) {
        if (j.type == javaType) return j.name;
    }
    return "Unknown";
}

std::vector<uint32_t> GroupsNamed(std::string_view name) {
    const std::string folded = Folded(name);
    std::vector<uint32_t> groups;
    for (const Symbology &s : kSymbologies) {
        if (Folded(s.name) == folded) groups.push_back(s.group);
    }
    // A few names others use.
    if (folded == "itf" || folded == "i2of5") groups.push_back(0x10A00);
    if (folded == "databar" || folded == "rss14" || folded == "rssexpanded") groups.push_back(0x11A00);
    if (folded == "hanxin") groups.push_back(0x20700);
    if (folded == "ean" || folded == "upc") groups.insert(groups.end(), {0x10400, 0x10500, 0x10800, 0x10900});
    return groups;
}

std::string FormatNames() {
    std::string out;
    for (const Symbology &s : kSymbologies) out.append(out.empty() ? "" : ", ").append(s.name);
    return out;
}

const std::vector<Setting> &ToolDefaults() {
    static const std::vector<Setting> kDefaults = {
        {0x11403, VEXO_OFF},  // Code 39: start and stop characters not sent
        {0x11404, VEXO_ON},   // Code 39: full ASCII
        {0x11503, VEXO_OFF},  // Codabar: start and stop characters not sent
        {0x11A01, VEXO_ON},   // GS1 DataBar: with its "01"
        {0x10700, VEXO_OFF},  // ISBN read as its EAN-13
        {0x10600, VEXO_OFF},  // ISSN read as its EAN-13
        {0x10402, VEXO_ON},   // EAN-8, EAN-13, UPC-A, UPC-E: 2- and 5-digit add-ons read when present
        {0x10403, VEXO_ON},
        {0x10502, VEXO_ON},
        {0x10503, VEXO_ON},
        {0x10902, VEXO_ON},
        {0x10903, VEXO_ON},
        {0x10802, VEXO_ON},
        {0x10803, VEXO_ON},
    };
    return kDefaults;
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
