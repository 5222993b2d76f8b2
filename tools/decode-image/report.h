// The lines decode-image prints for each symbol (and scan for each image).
//
// Text:  NAME: SYMBOLOGY (0xID) AIM TEXT      (AIM "-" when the library gave none)
//        NAME: no code
//        with --time, NAME is followed by " [1.234 ms, 4 decodes, 5.678 ms read]": the
//        Decode calls' time, their number and the whole still read's time (reset, framing,
//        scaling, copies and every call).
// JSON:  {"file":"NAME","decoded":true,"symbology":"QR Code","codeId":258,"javaType":57,
//         "aim":"]Q1","text":"...","bytes":"48656C6C6F"}
//        {"file":"NAME","decoded":false}
//        with --time, last members "timeMs":1.234,"decodes":4,"readMs":5.678.
// TEXT and "text" are the symbol's text as UTF-8 (runner/text.h); in text lines a backslash
// is written \\ and a control character \xNN. "bytes" are the decoder's bytes, in hex.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runner/decoder_api.h"

namespace decode_image {

// What --time reports of one read.
struct ReadTime {
    double decodeMs = 0;  // the Decode calls together
    int decodes = 0;      // their number
    double readMs = 0;    // the whole still read
};

std::string FormatLine(std::string_view name, const runner::DecodeResult &result, std::optional<ReadTime> time);
std::string FormatJson(std::string_view name, const runner::DecodeResult &result, std::optional<ReadTime> time);

}  // namespace decode_image
