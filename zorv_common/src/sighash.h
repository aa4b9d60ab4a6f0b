// The messages that the inputs of a PSET are signed over, and the failures of computing them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/crypto/src/hash.h"
#include "platform/elements/src/chain_ids.h"
#include "platform/elements/src/pset.h"
#include "platform/elements/src/sighash.h"
#include "platform/elements/src/transaction.h"
#include "zorv_common/src/error_variant.h"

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

// The sighash type that an ECDSA signature of `input` carries: the declared one, or 0x01 (All)
// when none is declared; none for a declared type other than 0x01 to 0x03 and 0x81 to 0x83.
std::optional<std::uint8_t> ecdsa_sighash_type(const elements::PsetInput& input);
// The sighash type that a taproot signature of `input` carries: the declared one, or 0x00
// (Default) when none is declared; none for a declared type other than 0x00 to 0x03 and 0x81
// to 0x83.
std::optional<std::uint8_t> schnorr_sighash_type(const elements::PsetInput& input);

// Computes the messages of one PSET's inputs, keeping the hashes that all inputs share once
// computed. The PSET is borrowed and must neither change nor go while the context lives.
class SighashCtx {
public:
    // A context for `pset` on the chain of `genesis_hash` (none: taproot messages fail).
    // TxExtraction when the PSET describes no unsigned transaction.
    static std::expected<SighashCtx, SighashError> create(
        const elements::Pset& pset, std::optional<elements::BlockHash> genesis_hash);

    // The ECDSA message of input `index`: the segwit version 0 digest of a witness spend
    // (native or nested), else the legacy one, with the declared sighash type or All. Checked in
    // this order: IndexOutOfBounds, MissingSpentOutput, UnexpectedTaproot for a taproot spent
    // output, then Psbt with the digest's own failure (among others a declared type that is
    // not one of the six standard ones).
    std::expected<crypto::Hash32, SighashError> ecdsa_msg(std::size_t index) const;

    // The taproot message of input `index`: the key-path digest without `leaf`, the script-path
    // digest of that leaf with it. Checked in this order: IndexOutOfBounds, NotTaproot (no spent
    // output, or not a taproot one), InvalidSighashType, MissingGenesisHash, MissingSpentOutput
    // for the first input of the PSET without its spent output, then Computation with the
    // digest's own failure.
    std::expected<crypto::Hash32, SighashError> taproot_msg(
        std::size_t index, const std::optional<elements::TapLeafHash>& leaf) const;

private:
    SighashCtx(const elements::Pset& pset, std::unique_ptr<const elements::Transaction> tx,
               std::optional<elements::BlockHash> genesis_hash)
        : pset_(&pset), tx_(std::move(tx)), cache_(*tx_), genesis_hash_(genesis_hash) {}

    const elements::Pset* pset_;
    // Held on the heap: the cache refers to it, and it must stay put when the context moves.
    std::unique_ptr<const elements::Transaction> tx_;
    elements::SighashCache cache_;
    std::optional<elements::BlockHash> genesis_hash_;
};

}  // namespace zorv_common::sighash
