/*
 * Turns a PSET detail failure into its display and debug texts. The index of the held alternative
 * picks a row of one table, and the shared helpers in error_variant.h fill in the carried value.
 * Only the missing previous output is formatted here, as it carries two values.
 */
#include "zorv_common/src/error.h"

#include <fmt/format.h>

#include <array>
#include <string_view>

#include "zorv_common/src/outpoint_text.h"

namespace zorv_common::error {
namespace {

// Rows must follow the order of the alternatives in Error::kind: InputNotBlinded has index 3 and
// so reads the fourth row. A surplus row does not compile, but a swapped or missing one does, and
// gives wrong or empty texts. An empty text marks a variant that is formatted in what() or shows
// its wrapped text.
constexpr std::array<detail::VariantEntry, std::variant_size_v<decltype(Error::kind)>> kEntries = {{
    {"MissingPreviousOutput", ""},
    {"InputPeginUnsupported", "Input #{} has a pegin, but it's not supported"},
    {"InputBlindedIssuance", "Input #{} has a blinded issuance, but it's not supported"},
    {"InputNotBlinded", "Input #{} is not blinded"},
    {"InputMineNotUnblindable", "Input #{} belongs to the wallet but cannot be unblinded"},
    {"InputCommitmentsMismatch",
     "Input #{} belongs to the wallet but its commitments do not match the unblinded values"},
    {"OutputAssetNone", "Output #{} has none asset"},
    {"OutputValueNone", "Output #{} has none value"},
    {"OutputAssetValueNone", "Output #{} has none value and none asset"},
    {"MultipleFee", "Multiple fee outputs"},
    {"BlindedFee", "Fee output is blinded"},
    {"InvalidAssetBlindProof", "Output #{} has invalid asset blind proof"},
    {"InvalidValueBlindProof", "Output #{} has invalid value blind proof"},
    {"InvalidTxOutSecretsAsset", "Output #{} unblinded secrets has invalid asset"},
    {"InvalidTxOutSecretsValue", "Output #{} unblinded secrets has invalid value"},
    {"OutputNotBlinded", "Output #{} is not blinded"},
    {"OutputMineNotUnblindable", "Output #{} belongs to the wallet but cannot be unblinded"},
    {"OutputCommitmentsMismatch",
     "Output #{} belongs to the wallet but its commitments do not match the unblinded values"},
    {"MissingPrivateBlindingKey", "Private blinding key not available"},
    {"DescConversion", ""},
    {"Miniscript", ""},
}};

}  // namespace

std::string Error::what() const {
    return detail::table_text(
        kind, kEntries[kind.index()].text, [](const MissingPreviousOutput& v) {
            return fmt::format(
                "There is no unblinding information and Input #{} is missing witness_utxo of "
                "outpoint {}",
                v.idx, outpoint_text(v.previous_outpoint));
        });
}

// An InputNotBlinded with idx 3 gives "InputNotBlinded(Input #3 is not blinded)", while
// MultipleFee carries nothing and gives just its name.
std::string Error::debug() const {
    return detail::debug_text(kind, kEntries[kind.index()].name, what());
}

}  // namespace zorv_common::error
