/*
 * Turns one decode result into a line of output, either plain text or a JSON object. Both forms
 * convert the symbol's bytes to UTF-8 with the same call, then escape the result in their own way.
 * No line break is added at the end, so that is left to the caller.
 */
#include "report.h"

#include <cstdio>

#include "runner/symbologies.h"
#include "runner/text.h"

namespace decode_image {

namespace {

std::string Millis(double ms) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", ms);
    return buf;
}

}  // namespace

std::string FormatLine(std::string_view name, const runner::DecodeResult &r, std::optional<ReadTime> time) {
    std::string line(name);
    if (time) {
        line += " [" + Millis(time->decodeMs) + " ms, " + std::to_string(time->decodes) + " decodes, " + Millis(time->readMs) +
                " ms read]";
    }
    line += ": ";
    // The time is already in the line by now, so a read that found nothing still reports what it
    // cost.
    if (!r.decoded) return line + "no code";
    line += runner::CodeTypeLabel(r.codeId);
    line += ' ';
    line += r.aim.empty() ? std::string("-") : runner::EscapeBytes(r.aim);
    line += ' ';
    line += runner::EscapeText(runner::TextAsUtf8(r.text, r.codeId, r.aim));
    return line;
}

std::string FormatJson(std::string_view name, const runner::DecodeResult &r, std::optional<ReadTime> time) {
    std::string json = "{\"file\":" + runner::JsonString(name) + ",\"decoded\":" + (r.decoded ? "true" : "false");
    if (r.decoded) {
        json += ",\"symbology\":" + runner::JsonString(runner::SymbologyName(r.codeId));
        json += ",\"codeId\":" + std::to_string(r.codeId);
        json += ",\"javaType\":" + std::to_string(r.javaType);
        json += ",\"aim\":" + runner::JsonString(r.aim);
        json += ",\"text\":" + runner::JsonString(runner::TextAsUtf8(r.text, r.codeId, r.aim));
        // Taken from the raw text, not the UTF-8 conversion, so the decoder's exact bytes can be
        // recovered; hex digits need no JSON escaping.
        json += ",\"bytes\":\"" + runner::HexBytes(r.text) + "\"";
    }
    if (time) {
        json += ",\"timeMs\":" + Millis(time->decodeMs) + ",\"decodes\":" + std::to_string(time->decodes) +
                ",\"readMs\":" + Millis(time->readMs);
    }
    return json + "}";
}

}  // namespace decode_image
