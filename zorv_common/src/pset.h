// A PSET that an outside signer returned: the failures of checking it against the PSET sent.
#pragma once

#include <string>
#include <variant>

#include "zorv_common/error_variant.h"
#include "zorv_common/sighash.h"

namespace zorv_common::pset {

struct PartialSigsRemoved : AtIndex {};
struct TapKeySigChanged : AtIndex {};
struct TapScriptSigsRemoved : AtIndex {};
struct MissingKeyOrigin : AtIndex {};
struct MissingInternalKey : AtIndex {};
struct MissingTapKeyOrigin : AtIndex {};
struct WrongFingerprint : AtIndex {};
struct DataMismatch : UnitVariant {};
struct InvalidSignature : UnitVariant {};
struct Sighash {
    sighash::SighashError error;
    friend bool operator==(const Sighash&, const Sighash&) = default;
};

struct PsetValidationError {
    std::variant<PartialSigsRemoved, TapKeySigChanged, TapScriptSigsRemoved, MissingKeyOrigin,
                 MissingInternalKey, MissingTapKeyOrigin, WrongFingerprint, DataMismatch,
                 InvalidSignature, Sighash>
        kind;

    // The display text, such as "input #0: added signature from a different key".
    std::string what() const;
    // The variant's name, then its display text in parentheses when it carries values.
    std::string debug() const;

    friend bool operator==(const PsetValidationError&, const PsetValidationError&) = default;
};

}  // namespace zorv_common::pset
