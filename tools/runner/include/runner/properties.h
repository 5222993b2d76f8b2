// The decoder's properties and value codes by the names vexo3.h gives them, for --set.
#pragma once

#include <cstdint>
#include <string_view>

#include "runner/still.h"

namespace runner {

// A property id by its name: "VEXO_ID_QR_ENABLE", "QR_ENABLE" or "qr-enable" (any case,
// '-' for '_', the prefix optional); false for an unknown name.
bool PropertyNamed(std::string_view name, uint32_t *id);
// A value code by its name: "VEXO_ON", "on", "FNC1_AS_GS", ...; false for an unknown name.
bool ValueNamed(std::string_view name, uint64_t *value);
// The name of a property id without its prefix ("QR_ENABLE"); empty for an id without one.
std::string_view PropertyName(uint32_t id);
// False for the ids the tools set themselves or that take a pointer (the frame's pixels,
// width and height, the ROI record).
bool SettableByTool(uint32_t id);

enum class SettingError { kNone, kForm, kProperty, kNotSettable, kValue };
// "NAME=VALUE": the property by name or number (decimal or 0x hex), the value by a value
// code's name or a number. kNone with *out set, else what was wrong (*out untouched).
SettingError ParseNamedSetting(std::string_view text, Setting *out);

}  // namespace runner
