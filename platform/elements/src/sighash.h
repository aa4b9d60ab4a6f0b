// Signature hashes of Liquid transactions: the legacy digest, the segwit version 0 digest (BIP-143
// with the inputs' issuances and confidential values) and the taproot digest (BIP-341 with
// Liquid's tags, the chain's genesis hash, the spent assets and values, and the issuances,
// their proofs and the outputs' proofs), key path and script path.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "platform/base/src/bytes.h"
#include "platform/bitcoin/src/sighash.h"
#include "platform/crypto/src/hash.h"
#include "platform/elements/src/chain_ids.h"
#include "platform/elements/src/error.h"
#include "platform/elements/src/transaction.h"

namespace elements {

namespace sighash {
using bitcoin::sighash::kAll;
using bitcoin::sighash::kAnyoneCanPay;
using bitcoin::sighash::kDefault;
using bitcoin::sighash::kNone;
using bitcoin::sighash::kSingle;
// Liquid's flag that adds the outputs' range proofs to a digest; this system never signs with
// it, and refuses to compute a digest with it rather than compute one without its effect.
inline constexpr std::uint32_t kRangeProof = 0x40;
}  // namespace sighash

using bitcoin::is_standard_ecdsa_sighash_type;
using bitcoin::is_valid_taproot_sighash_type;
using bitcoin::TapLeafSpend;

// Digests of one transaction, which must outlive the cache and not change. The hashes that all
// inputs share are computed once, on first use.
class SighashCache {
public:
    explicit SighashCache(const Transaction& tx) : tx_(tx) {}

    // The legacy digest of input `index` with `script_code` (its OP_CODESEPARATORs left out) and
    // the 32-bit `type`: the transaction with that script in the signed input, other inputs'
    // scripts empty, and each input followed by its issuance. SIGHASH_SINGLE past the last
    // output gives the value 1, as the network has it. Sighash for a bad index or the range
    // proof flag.
    std::expected<crypto::Hash32, Error> legacy(std::size_t index, const Script& script_code,
                                                std::uint32_t type) const;

    // The segwit version 0 digest of input `index`, which spends `value` (written as the spent
    // output carries it: explicit or a commitment) with `script_code` (the P2PKH script for a
    // key hash, the witness script for a script hash). Sighash for a bad index or the range
    // proof flag.
    std::expected<crypto::Hash32, Error> segwit_v0(std::size_t index, const Script& script_code,
                                                   const ConfidentialValue& value,
                                                   std::uint32_t type) const;

    // The taproot digest of input `index`, given the outputs that every input spends, in input
    // order (their assets, values and scripts count), and the genesis block hash of the chain
    // in its internal order. Without `leaf` the key-path digest, with it the script-path digest
    // of that leaf; an annex, when there is one, starts with 0x50. Sighash for a bad index, a
    // count of spent outputs other than the input count, an invalid type, SIGHASH_SINGLE
    // without a matching output, or an annex without its 0x50.
    std::expected<crypto::Hash32, Error> taproot(
        std::size_t index, std::span<const TxOut> spent_outputs, std::uint8_t type,
        const BlockHash& genesis_hash, const std::optional<base::Bytes>& annex = std::nullopt,
        const std::optional<TapLeafSpend>& leaf = std::nullopt) const;

    const Transaction& transaction() const { return tx_; }

private:
    // Single SHA-256 of the fields of all inputs and outputs; the segwit version 0 digest takes
    // the SHA-256 of some of them again.
    struct Shared {
        crypto::Hash32 prevouts, sequences, issuances, outputs;
        crypto::Hash32 outpoint_flags, issuance_range_proofs, output_witnesses;
    };
    const Shared& shared() const;

    const Transaction& tx_;
    mutable std::optional<Shared> shared_;
};

}  // namespace elements
