// The test kit runs frames through the host tools' frame runner (tools/runner).
#pragma once

#include "runner/decoder_api.h"
#include "support/frame.h"

namespace testkit {
using runner::CodeTypeLabel;
using runner::CodeTypeName;
using runner::DecodeResult;
using runner::DecoderApi;
using runner::EnableAllSymbologies;
using runner::EscapeBytes;
using runner::kMaxResultText;
using runner::RunFrame;
using runner::SymbologyGroups;
}  // namespace testkit
