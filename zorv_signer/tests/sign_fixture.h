// The signer of the BIP-39 phrase "abandon … about" on a regtest chain, and a PSET that spends
// three of its outputs (P2WPKH, P2SH-P2WPKH and a key-path-only P2TR) and one output of another
// wallet, with the key origins that the wallet fills in.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "platform/base/src/hex.h"
#include "platform/bitcoin/src/script.h"
#include "platform/crypto/src/hash.h"
#include "platform/elements/src/pset.h"
#include "platform/elements/src/taproot.h"
#include "zorv_common/src/network.h"
#include "zorv_signer/src/software.h"

namespace sign_fixture {

using zorv_signer::software::SwSigner;

// The tests of descriptors and key origins expect this phrase's master fingerprint, 73c5da0a, in
// their texts, so another phrase would break them.
inline constexpr std::string_view kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
    "about";

// ASSERT_TRUE cannot be used here, since it returns nothing and this function returns a value; the
// error text is read only when creation failed.
inline SwSigner signer(
    zorv_common::network::Network network = zorv_common::network::Network::default_regtest()) {
    auto made = SwSigner::new_with_network(kPhrase, std::move(network));
    EXPECT_TRUE(made) << made.error().what();
    return std::move(*made);
}

// Works for any type with a `bytes` array, so that ids, hashes and keys of one repeated byte are
// easy to tell apart in a failure message.
template <class T>
T filled(std::uint8_t byte) {
    T out;
    out.bytes.fill(byte);
    return out;
}

// For literals known to parse: the result is dereferenced without a check, as in the helpers
// below.
inline bitcoin::DerivationPath path(const char* text) {
    return *bitcoin::DerivationPath::parse(text);
}

inline secp::PublicKey public_key_at(const SwSigner& s, const char* at) {
    return s.derive_xpub(path(at))->public_key();
}

inline secp::XOnlyPublicKey x_only_at(const SwSigner& s, const char* at) {
    return secp::XOnlyPublicKey::from_public_key(public_key_at(s, at)).key;
}

inline crypto::Hash20 key_hash(const secp::PublicKey& key) {
    return crypto::hash160(key.serialize().span());
}

// An unblinded output of 40,000 units is spent. The txid byte must differ from input to input,
// because the output index is always 0 and two inputs may not spend the same output. The sequence
// 0xfffffffe is one below final, which leaves a lock time in force.
inline elements::PsetInput spending(std::uint8_t txid_byte, bitcoin::Script script) {
    elements::PsetInput input;
    input.previous_txid = filled<elements::Txid>(txid_byte);
    input.output_index = 0;
    input.sequence = 0xfffffffe;
    input.witness_utxo = elements::TxOut{
        filled<elements::AssetId>(0x25), std::uint64_t{40'000}, {}, std::move(script), {}};
    return input;
}

inline constexpr const char* kWpkhPath = "m/84h/1h/0h/0/0";
inline constexpr const char* kShWpkhPath = "m/49h/1h/0h/1/3";
inline constexpr const char* kTrPath = "m/86h/1h/0h/0/2";

inline elements::PsetInput wpkh_input(const SwSigner& s) {
    const auto key = public_key_at(s, kWpkhPath);
    auto input = spending(0x01, bitcoin::p2wpkh_script(key_hash(key)));
    // The `true` marks the key as compressed. It is part of the map key, so the same point marked
    // uncompressed would be another entry.
    input.bip32_derivation[{key, true}] = {s.fingerprint(), path(kWpkhPath)};
    return input;
}

inline elements::PsetInput sh_wpkh_input(const SwSigner& s) {
    const auto key = public_key_at(s, kShWpkhPath);
    // The P2WPKH script is the redeem script here: the output commits only to its hash, so the
    // input has to carry the script itself.
    const auto redeem = bitcoin::p2wpkh_script(key_hash(key));
    auto input = spending(0x02, bitcoin::p2sh_script(crypto::hash160(redeem.bytes)));
    input.redeem_script = redeem;
    input.bip32_derivation[{key, true}] = {s.fingerprint(), path(kShWpkhPath)};
    return input;
}

inline elements::PsetInput tr_input(const SwSigner& s) {
    const auto internal = x_only_at(s, kTrPath);
    auto input = spending(
        0x03, bitcoin::p2tr_script(elements::taproot_output_key(internal, std::nullopt)->key));
    input.tap_internal_key = internal;
    // The empty first member is the list of leaf hashes: this key signs for the key path and
    // belongs to no script leaf.
    input.tap_key_origins[internal] = {{}, {s.fingerprint(), path(kTrPath)}};
    return input;
}

// A P2WPKH input of another wallet, whose origin carries another fingerprint.
inline elements::PsetInput foreign_input() {
    const auto key = *secp::PublicKey::parse(
        *base::from_hex("02c6047f9441ed7d6d3045406e95c07cd85c778e4b8cef3ca7abac09b95c709ee5"));
    auto input = spending(0x04, bitcoin::p2wpkh_script(key_hash(key)));
    // The path equals kWpkhPath, so a signer that ignored the fingerprint would derive a key of
    // its own here, though not the stated one.
    input.bip32_derivation[{key, true}] = {*bitcoin::Fingerprint::parse("0badf00d"),
                                           path("m/84h/1h/0h/0/0")};
    return input;
}

// Taproot digests of this chain commit to the genesis hash, so the PSET and the check of a
// finished spend must use the same value.
inline const elements::BlockHash kGenesis = filled<elements::BlockHash>(0x5c);

// The signer's three inputs in the order wpkh, sh(wpkh), tr, then the foreign one when asked.
inline elements::Pset pset(const SwSigner& s, bool with_foreign_input = true) {
    elements::Pset out;
    out.inputs = {wpkh_input(s), sh_wpkh_input(s), tr_input(s)};
    if (with_foreign_input) out.inputs.push_back(foreign_input());
    elements::PsetOutput paid;
    // Keeps the amounts balanced: three inputs give 120,000 = 119,500 + 500, and the fourth raises
    // both sides by 40,000.
    paid.amount = 119'500 + (with_foreign_input ? 40'000 : 0);
    paid.asset = filled<elements::AssetId>(0x25);
    paid.script = bitcoin::p2wpkh_script(filled<crypto::Hash20>(0x42));
    out.outputs.push_back(paid);
    elements::PsetOutput fee;
    fee.amount = 500;
    fee.asset = filled<elements::AssetId>(0x25);
    // In Elements an output with an empty script is the fee.
    fee.script = bitcoin::Script();
    out.outputs.push_back(fee);
    elements::set_genesis_hash(out, kGenesis);
    return out;
}

}  // namespace sign_fixture
