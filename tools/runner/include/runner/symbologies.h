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
// The code id to read a Java code type's bytes as text with (runner::TextAsUtf8): QR Code's
// and Micro QR's, whose bytes may be Shift JIS; 0 for the others.
uint32_t JavaTypeCodeId(uint32_t javaType);

// The property groups a name of --formats switches on (case, blanks, '-' and '_' ignored:
// "qrcode", "QR Code", "ean-13"); empty for an unknown name. A family's name takes its
// members: "code128" Code 128, GS1-128, Code 128 FNC1 second and ISBT 128; "ean13" EAN-13,
// UPC-A, ISBN and ISSN; "ean" and "upc" every EAN/UPC symbology (FormatHelp lists them all).
std::vector<uint32_t> GroupsNamed(std::string_view name);
// The groups of a comma-separated list of such names, appended to *groups; false at the
// first unknown name.
bool AddGroupsNamed(std::string_view list, std::vector<uint32_t> *groups);
// True when a --formats list names ean13 and UPC-A neither by itself nor in a family: its
// UPC-A symbols are then shown as the EAN-13 they are (ShowUpcaAsEan13).
bool UpcaAsEan13(std::string_view list);
// A UPC-A read as EAN-13: the code id EAN-13, a 0 before the digits, the identifier ]E0.
// Other reads are left as they are.
void ShowUpcaAsEan13(DecodeResult *result);
// Every symbology's own name, comma-separated.
std::string FormatNames();
// The help text's lines on what --formats takes, each starting with indent blanks: every
// symbology's name, then every family and short name with its members.
std::string FormatHelp(int indent);

// The decoder settings the tools apply unless --device-defaults: the output users of other
// readers expect (Code 39 and Codabar without start and stop characters, Code 39 full ASCII,
// GS1 DataBar with its "01", ISBN and ISSN as their EAN-13, EAN/UPC add-ons read when present).
const std::vector<Setting> &ToolDefaults();
// What a read with the tool defaults tries when nothing reads: EAN/UPC add-ons off, since a
// symbol without one must read as it does without them (the decoder gives nothing for a
// line with something dark where an add-on would be while add-ons are admitted). Settings
// that a --set names are left out.
std::vector<Setting> ToolRetry(const std::vector<Setting> &userSets);


}  // namespace runner
