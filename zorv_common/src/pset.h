// The kit's reading of PSETs: the chain they are for, and the check of a PSET that an outside
// signer returned against the PSET sent to it.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "platform/bitcoin/src/derivation_path.h"
#include "platform/elements/src/chain_ids.h"
#include "platform/elements/src/pset.h"
#include "zorv_common/src/error_variant.h"
#include "zorv_common/src/sighash.h"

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

// The genesis block hash that `pset` records (ELIP-101: the proprietary global entry "pset",
// subtype 0x02, empty key data); none when absent or when its value is not 32 bytes long.
std::optional<elements::BlockHash> get_genesis_hash(const elements::Pset& pset);

// Checks that `returned`, the PSET an outside signer gave back, is `sent` with signatures added
// and nothing else: every field other than the inputs' partial, taproot key-path and taproot
// script-path signatures equal, every signature of `sent` still there unchanged, and each added
// one valid over the message computed here, made by a key whose origin in the PSET carries
// `fingerprint`. Returns the number of signatures added, or the first failure: for the lowest
// input index, partial signatures before the key-path signature before script-path ones.
// Neither PSET is changed.
std::expected<std::size_t, PsetValidationError> verify_added_sigs(
    const elements::Pset& sent, const elements::Pset& returned,
    const bitcoin::Fingerprint& fingerprint);

}  // namespace zorv_common::pset
