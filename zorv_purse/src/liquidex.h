// LiquiDEX swap proposals: the failures of making, taking or checking one.
#pragma once

#include <string_view>

namespace zorv_purse::liquidex {

enum class LiquidexError {
    InputMissingAsset,
    InputMissingAbf,
    InputMissingAmount,
    InputMissingBlindValueProof,
    OutputMissingAsset,
    OutputMissingAbf,
    OutputMissingAmount,
    OutputMissingBlindValueProof,
    UnexpectedInputs,
    UnexpectedOutputs,
    UnexpectedScalars,
    MakerInvalidParams,
    TakerInvalidParams,
    VerificationFailed,
    MissingSignature,
};

// The display text, such as "Missing asset in input".
std::string_view to_string(LiquidexError error);
// The variant's name, such as "InputMissingAsset".
std::string_view debug_name(LiquidexError error);

}  // namespace zorv_purse::liquidex
