// Signature hashes of Bitcoin transactions: the legacy digest, the segwit version 0 digest of
// BIP-143 and the taproot digest of BIP-341 (key path and script path, with an annex).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "platform/base/src/bytes.h"
#include "platform/bitcoin/src/byte_stream.h"
#include "platform/bitcoin/src/error.h"
#include "platform/bitcoin/src/script.h"
#include "platform/bitcoin/src/taproot.h"
#include "platform/bitcoin/src/transaction.h"
#include "platform/crypto/src/hash.h"

namespace bitcoin {

namespace sighash {
inline constexpr std::uint8_t kDefault = 0x00;  // taproot only: all inputs and outputs
inline constexpr std::uint8_t kAll = 0x01;
inline constexpr std::uint8_t kNone = 0x02;
inline constexpr std::uint8_t kSingle = 0x03;
inline constexpr std::uint8_t kAnyoneCanPay = 0x80;
}  // namespace sighash

// True for the taproot types 0x00 to 0x03 and 0x81 to 0x83.
bool is_valid_taproot_sighash_type(std::uint32_t type);
// True for the six types that ECDSA signers use: 0x01 to 0x03 and 0x81 to 0x83.
bool is_standard_ecdsa_sighash_type(std::uint32_t type);

// The script-path part of a taproot digest: the leaf being spent and the position of the last
// executed OP_CODESEPARATOR (0xffffffff for none).
struct TapLeafSpend {
    TapLeafHash leaf_hash;
    std::uint32_t code_separator_position = 0xffffffff;
};

// The checks that a taproot digest makes of what it is asked (Liquid's too): input `index` of a
// transaction of `inputs` inputs and `outputs` outputs, one spent output per input, a taproot
// type, an annex that starts with 0x50, and for SIGHASH_SINGLE an output of the same index.
// Sighash with the reason.
std::expected<void, Error> check_taproot_request(std::size_t index, std::size_t inputs,
                                                 std::size_t outputs, std::size_t spent_outputs,
                                                 std::uint8_t type,
                                                 const std::optional<base::Bytes>& annex);

// The parts of a taproot digest that Liquid's has too, the same bytes in the same places: the
// spend type (2 for a script path, plus 1 with an annex), the SHA-256 of the length-prefixed
// annex when there is one, and for a script path the leaf hash, key version 0 and the position
// of the last executed OP_CODESEPARATOR.
std::uint8_t taproot_spend_type(const std::optional<base::Bytes>& annex,
                                const std::optional<TapLeafSpend>& leaf);
void write_taproot_annex(ByteWriter& out, const std::optional<base::Bytes>& annex);
void write_tapscript_extension(ByteWriter& out, const std::optional<TapLeafSpend>& leaf);

// What the legacy digest gives for SIGHASH_SINGLE on an input past the last output: the value 1,
// which the network accepts as the digest (Liquid's too).
crypto::Hash32 legacy_single_without_output();

// The BIP-143 script code of a P2WPKH output: the P2PKH script of its key hash. Sighash with
// "script is not a script pubkey for a p2wpkh output" for any other script.
std::expected<Script, Error> p2wpkh_script_code(const Script& script_pubkey);

// Writes `script` as the legacy digest covers it: length-prefixed, without its
// OP_CODESEPARATORs. Reading stops at a push that runs past the end, and the rest goes in
// unchanged, as the network does it (Liquid's legacy digest too).
void write_legacy_script_code(ByteWriter& out, const Script& script);

// Digests of one transaction, which must outlive the cache and not change. The hashes that all
// inputs share are computed once, on first use.
class SighashCache {
public:
    explicit SighashCache(const Transaction& tx) : tx_(tx) {}

    // The legacy digest of input `index` with `script_code` (its OP_CODESEPARATORs left out as
    // the network does) and the 32-bit `type` as given. SIGHASH_SINGLE past the last output
    // gives the value 1, as the network has it. Sighash when `index` is not an input.
    std::expected<crypto::Hash32, Error> legacy(std::size_t index, const Script& script_code,
                                                std::uint32_t type) const;

    // The BIP-143 digest of input `index`, which spends `value` with `script_code` (the P2PKH
    // script for a key hash, the witness script for a script hash).
    std::expected<crypto::Hash32, Error> segwit_v0(std::size_t index, const Script& script_code,
                                                   std::uint64_t value, std::uint32_t type) const;

    // The BIP-341 digest of input `index`, given the outputs that every input spends, in input
    // order. Without `leaf` the key-path digest, with it the script-path digest of that leaf.
    // An annex, when there is one, starts with 0x50. Sighash for a bad index, a count of spent
    // outputs other than the input count, an invalid type, SIGHASH_SINGLE without a matching
    // output, or an annex without its 0x50.
    std::expected<crypto::Hash32, Error> taproot(
        std::size_t index, std::span<const TxOut> spent_outputs, std::uint8_t type,
        const std::optional<base::Bytes>& annex = std::nullopt,
        const std::optional<TapLeafSpend>& leaf = std::nullopt) const;

    const Transaction& transaction() const { return tx_; }

private:
    // Single SHA-256 of all prevouts, sequences and outputs (taproot), whose SHA-256 again is
    // the BIP-143 hash.
    struct Shared {
        crypto::Hash32 prevouts, sequences, outputs;
    };
    const Shared& shared() const;

    const Transaction& tx_;
    mutable std::optional<Shared> shared_;
};

}  // namespace bitcoin
