// The symbologies as the tools name them: the name of a code id (and of the Java code type
// the scanner service hands over), the property groups a --formats name switches on, and the
// settings the tools give the decoder by default.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runner/still.h"

namespace runner {

// "QR Code", "EAN-13", ...; "Unknown" for a code id without a name.
std::string_view SymbologyName(uint32_t codeId);
// The name of the code type the scanner service hands to Java (Get VEXO_ID_EXTERNAL_SYMBOLOGY after a read);
// "Unknown" where the type names no one symbology.
std::string_view JavaTypeName(uint32_t javaType);
// The code id a Java code type stands for, VEXO_CODE_NONE where it covers several: scan
// converts a text by it as decode-image does by the code id (Shift JIS in a Micro QR).
uint32_t JavaTypeCodeId(uint32_t javaType);

// The property groups a name of --formats switches on (case, blanks, '-' and '_' ignored:
// "qrcode", "QR Code", "ean-13"); empty for an unknown name.
std::vector<uint32_t> GroupsNamed(std::string_view name);
// The groups of a comma-separated list of such names, appended to *groups; false at the
// first unknown name.
bool AddGroupsNamed(std::string_view list, std::vector<uint32_t> *groups);
// Every name --formats takes, for the help text.
std::string FormatNames();

// The decoder settings the tools apply unless --device-defaults: the output users of other
// readers expect (Code 39 and Codabar without start and stop characters, Code 39 full ASCII,
// GS1 DataBar with its "01", ISBN and ISSN as their EAN-13, EAN/UPC add-ons read when present).
const std::vector<Setting> &ToolDefaults();
// What a read with the tool defaults tries when nothing reads: EAN/UPC add-ons off, since a
// symbol without one must read as it does without them (the decoder gives nothing for a
// line with something dark where an add-on would be while add-ons are admitted). Settings
// that a --set names are left out.
std::vector<Setting> ToolRetry(const std::vector<Setting> &userSets);

// "ID=VALUE" with numbers in decimal or 0x hex: true with *out set.
bool ParseSetting(std::string_view text, Setting *out);

}  // namespace runner
