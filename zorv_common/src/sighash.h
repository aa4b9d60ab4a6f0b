// The signature hash of a PSET input: the failures of computing it.
#pragma once

#include <string>
#include <variant>

#include "zorv_common/error_variant.h"

namespace zorv_common::sighash {

struct TxExtraction : UnitVariant {};
struct IndexOutOfBounds : AtIndex {};
struct MissingSpentOutput : AtIndex {};
struct NotTaproot : AtIndex {};
struct UnexpectedTaproot : AtIndex {};
struct InvalidSighashType : AtIndex {};
struct MissingGenesisHash : UnitVariant {};
// The taproot signature-hash error, and the PSET signature-hash error, by their own texts.
struct Computation : TextVariant {};
struct Psbt : TextVariant {};

struct SighashError {
    std::variant<TxExtraction, IndexOutOfBounds, MissingSpentOutput, NotTaproot, UnexpectedTaproot,
                 InvalidSighashType, MissingGenesisHash, Computation, Psbt>
        kind;

    // The display text, such as "input #2 does not exist".
    std::string what() const;
    // The variant's name, then its display text in parentheses when it carries values.
    std::string debug() const;

    friend bool operator==(const SighashError&, const SighashError&) = default;
};

}  // namespace zorv_common::sighash
