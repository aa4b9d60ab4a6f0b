// The failures of working out a PSET's details: the balance of a PSET against a wallet.
#pragma once

#include <string>
#include <variant>

#include "platform/elements/src/transaction.h"
#include "zorv_common/src/error_variant.h"

namespace zorv_common::error {

struct MissingPreviousOutput {
    std::size_t idx = 0;
    elements::OutPoint previous_outpoint;
    friend bool operator==(const MissingPreviousOutput&, const MissingPreviousOutput&) = default;
};
struct InputPeginUnsupported : AtIndex {};
struct InputBlindedIssuance : AtIndex {};
struct InputNotBlinded : AtIndex {};
struct InputMineNotUnblindable : AtIndex {};
struct InputCommitmentsMismatch : AtIndex {};
struct OutputAssetNone : AtIndex {};
struct OutputValueNone : AtIndex {};
struct OutputAssetValueNone : AtIndex {};
struct MultipleFee : UnitVariant {};
struct BlindedFee : UnitVariant {};
struct InvalidAssetBlindProof : AtIndex {};
struct InvalidValueBlindProof : AtIndex {};
struct InvalidTxOutSecretsAsset : AtIndex {};
struct InvalidTxOutSecretsValue : AtIndex {};
struct OutputNotBlinded : AtIndex {};
struct OutputMineNotUnblindable : AtIndex {};
struct OutputCommitmentsMismatch : AtIndex {};
struct MissingPrivateBlindingKey : UnitVariant {};
// Wrap a descriptor-key conversion error and a miniscript or descriptor error.
struct DescConversion : WrappedError {
    using WrappedError::WrappedError;
};
struct Miniscript : WrappedError {
    using WrappedError::WrappedError;
};

struct Error {
    std::variant<MissingPreviousOutput, InputPeginUnsupported, InputBlindedIssuance,
                 InputNotBlinded, InputMineNotUnblindable, InputCommitmentsMismatch,
                 OutputAssetNone, OutputValueNone, OutputAssetValueNone, MultipleFee, BlindedFee,
                 InvalidAssetBlindProof, InvalidValueBlindProof, InvalidTxOutSecretsAsset,
                 InvalidTxOutSecretsValue, OutputNotBlinded, OutputMineNotUnblindable,
                 OutputCommitmentsMismatch, MissingPrivateBlindingKey, DescConversion, Miniscript>
        kind;

    // The display text, such as "Input #3 is not blinded".
    std::string what() const;
    // The variant's name, then its display text in parentheses when it carries values.
    std::string debug() const;

    friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace zorv_common::error
