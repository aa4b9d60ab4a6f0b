/*
 * Turns a LiquidexError into its display text or its name, by using the enumerator's integer value
 * as an index into one constant table.
 */
#include "zorv_purse/src/liquidex.h"

#include <array>

#include "zorv_common/src/error_variant.h"

namespace zorv_purse::liquidex {
namespace {

// Rows must stay in the order in which the header declares the enumerators: UnexpectedInputs has
// value 8 and so reads row 8, counting from 0. A new failure needs a row at the same position and
// a larger array size, or the later ones would give each other's texts.
constexpr std::array<zorv_common::detail::VariantEntry, 15> kEntries = {{
    {"InputMissingAsset", "Missing asset in input"},
    {"InputMissingAbf", "Missing abf in input"},
    {"InputMissingAmount", "Missing amount in input"},
    {"InputMissingBlindValueProof", "Missing blind value proof in input"},
    {"OutputMissingAsset", "Missing asset in output"},
    {"OutputMissingAbf", "Missing abf in output"},
    {"OutputMissingAmount", "Missing amount in output"},
    {"OutputMissingBlindValueProof", "Missing blind value proof in output"},
    {"UnexpectedInputs", "Unexpected number of inputs (must be one)"},
    {"UnexpectedOutputs", "Unexpected number of outputs (must be one)"},
    {"UnexpectedScalars", "Unexpected number of scalars (must be one)"},
    {"MakerInvalidParams", "Invalid parameters for liquidex make"},
    {"TakerInvalidParams", "Invalid parameters for liquidex take"},
    {"VerificationFailed", "Verification failed: amount and asset can be incorrect"},
    {"MissingSignature", "Missing signature"},
}};

}  // namespace

std::string_view to_string(LiquidexError error) {
    return kEntries[static_cast<std::size_t>(error)].text;
}

std::string_view debug_name(LiquidexError error) {
    return kEntries[static_cast<std::size_t>(error)].name;
}

}  // namespace zorv_purse::liquidex
