// A PSET of three inputs that one outside signer (master fingerprint kSignerFingerprint) can sign:
// a P2WPKH spend, a taproot key-path spend of an output with a script tree, and a taproot
// script-path spend of a leaf; and signatures made for it as that signer would make them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "platform/bitcoin/src/script.h"
#include "platform/crypto/src/hash.h"
#include "platform/elements/src/pset.h"
#include "platform/elements/src/taproot.h"
#include "platform/secp/src/ecdsa.h"
#include "platform/secp/src/keys.h"
#include "platform/secp/src/schnorr.h"
#include "zorv_common/src/sighash.h"

namespace signing_fixture {

inline const bitcoin::Fingerprint kSignerFingerprint = *bitcoin::Fingerprint::parse("5a1e0f11");
inline const bitcoin::Fingerprint kOtherFingerprint = *bitcoin::Fingerprint::parse("0b0b0b0b");

// T needs a default constructor and a `bytes` member with `fill`, as the hash and id types used
// here have. Distinct fillers keep the fixture's values easy to tell apart in a failure.
template <class T>
T filled(std::uint8_t byte) {
    T out;
    out.bytes.fill(byte);
    return out;
}

// n goes into the last, least significant byte, so different n give different keys. 11, 12 and 13
// sign for inputs 0, 1 and 2, and 14 is the internal key of input 2.
inline secp::SecretKey secret(std::uint8_t n) {
    base::ByteArray<32> bytes;
    bytes[31] = n;
    return *secp::SecretKey::parse(bytes.span());
}

// Only the x coordinate is kept; the parity of the point is dropped, as taproot keys are written
// without it.
inline secp::XOnlyPublicKey x_only(const secp::SecretKey& key) {
    return secp::XOnlyPublicKey::from_public_key(key.public_key()).key;
}

inline bitcoin::KeySource origin(const bitcoin::Fingerprint& fingerprint, const char* path) {
    return {fingerprint, *bitcoin::DerivationPath::parse(path)};
}

// The keys of the three inputs, the leaf that input 2 is spent by, and input 1's script tree.
inline secp::SecretKey wpkh_key() {
    return secret(11);
}
inline secp::SecretKey internal_key() {
    return secret(12);
}
inline secp::SecretKey leaf_key() {
    return secret(13);
}
// A plain filler, not the hash of a real script. That is enough for signing, since the digest
// takes the leaf's hash and not its script.
inline const bitcoin::TapLeafHash kLeaf = filled<bitcoin::TapLeafHash>(0x4c);
inline const bitcoin::TapNodeHash kMerkleRoot = filled<bitcoin::TapNodeHash>(0x3d);

// Asset and value are in the clear, not commitments. The asset filler is the one the PSET's
// outputs use, so inputs and outputs are in a single asset.
inline elements::TxOut explicit_output(bitcoin::Script script, std::uint64_t value) {
    elements::TxOut out;
    out.asset = filled<elements::AssetId>(0x6d);
    out.value = value;
    out.script_pubkey = std::move(script);
    return out;
}

// Inputs differ in `txid_byte`, which keeps their outpoints distinct although all spend index 1.
// The sequence 0xfffffffd is not final, so it leaves the lock time in force and signals
// replaceability.
inline elements::PsetInput spending(std::uint8_t txid_byte, bitcoin::Script script) {
    elements::PsetInput input;
    input.previous_txid = filled<elements::Txid>(txid_byte);
    input.output_index = 1;
    input.sequence = 0xfffffffd;
    input.witness_utxo = explicit_output(std::move(script), 50'000);
    return input;
}

// The script holds the internal key tweaked with the root, so a PSET input must record the same
// internal key and root for a signer to arrive at this output key. No root means an output without
// a script tree.
inline bitcoin::Script taproot_script(const secp::XOnlyPublicKey& internal,
                                      const std::optional<bitcoin::TapNodeHash>& root) {
    return bitcoin::p2tr_script(elements::taproot_output_key(internal, root)->key);
}

inline elements::Pset unsigned_pset() {
    elements::Pset pset;
    const auto wpkh_public = wpkh_key().public_key();

    auto wpkh =
        spending(0x01, bitcoin::p2wpkh_script(crypto::hash160(wpkh_public.serialize().span())));
    // `add_wpkh_sig` files its signature under this same {key, true} pair, so the signature can be
    // matched with the key's origin.
    wpkh.bip32_derivation[{wpkh_public, true}] = origin(kSignerFingerprint, "m/84h/1h/0h/0/0");
    pset.inputs.push_back(wpkh);

    auto key_path = spending(0x02, taproot_script(x_only(internal_key()), kMerkleRoot));
    key_path.tap_internal_key = x_only(internal_key());
    key_path.tap_merkle_root = kMerkleRoot;
    // The empty list says that the key belongs to no leaf: it signs for the key path.
    key_path.tap_key_origins[x_only(internal_key())] = {
        {}, origin(kSignerFingerprint, "m/86h/1h/0h/0/0")};
    pset.inputs.push_back(key_path);

    // In a tree of one leaf the Merkle root is the leaf hash itself, so kLeaf serves as both. The
    // internal key has no recorded origin, which leaves the leaf key as the only one the signer
    // can recognise here.
    auto script_path =
        spending(0x03, taproot_script(x_only(secret(14)), bitcoin::TapNodeHash(kLeaf)));
    script_path.tap_internal_key = x_only(secret(14));
    script_path.tap_merkle_root = bitcoin::TapNodeHash(kLeaf);
    script_path.tap_key_origins[x_only(leaf_key())] = {{kLeaf},
                                                       origin(kSignerFingerprint, "m/0/7")};
    pset.inputs.push_back(script_path);

    elements::PsetOutput paid;
    paid.amount = 149'000;
    paid.asset = filled<elements::AssetId>(0x6d);
    paid.script = bitcoin::p2wpkh_script(filled<crypto::Hash20>(0x77));
    pset.outputs.push_back(paid);
    // The amounts balance: three inputs of 50,000 make 150,000, paid out as 149,000 plus this fee
    // of 1,000. In Elements the fee is an output of its own, marked by an empty script.
    elements::PsetOutput fee;
    fee.amount = 1'000;
    fee.asset = filled<elements::AssetId>(0x6d);
    fee.script = bitcoin::Script();
    pset.outputs.push_back(fee);

    // Taproot digests in Elements commit to the genesis hash, so without it the context refuses
    // messages for inputs 1 and 2. The ECDSA message of input 0 does not need it.
    elements::set_genesis_hash(pset, filled<elements::BlockHash>(0x99));
    return pset;
}

// The context of `pset`, which must describe a transaction.
inline zorv_common::sighash::SighashCtx context(const elements::Pset& pset) {
    auto ctx = zorv_common::sighash::SighashCtx::create(pset, elements::genesis_hash(pset));
    EXPECT_TRUE(ctx);
    return std::move(*ctx);
}

// The signatures as the outside signer makes them, over the messages of `pset` as it is.
inline bitcoin::EcdsaSig ecdsa_sig(const elements::Pset& pset, std::size_t index,
                                   const secp::SecretKey& key, std::uint8_t type = 0x01) {
    // The message follows the type declared in the PSET; `type` is only the byte attached to the
    // signature. Passing 0x83 for an input that declares nothing still signs the 0x01 digest, so
    // set the PSET's type first when the two should agree.
    auto message = context(pset).ecdsa_msg(index);
    EXPECT_TRUE(message) << message.error().what();
    return {secp::sign_ecdsa(key, *message), type};
}

inline elements::SchnorrSig schnorr_sig(const elements::Pset& pset, std::size_t index,
                                        const secp::Keypair& keypair,
                                        const std::optional<bitcoin::TapLeafHash>& leaf,
                                        std::optional<std::uint8_t> type = std::nullopt) {
    auto message = context(pset).taproot_msg(index, leaf);
    EXPECT_TRUE(message) << message.error().what();
    // The fixed auxiliary bytes make the signature the same on every run. A `type` of nullopt
    // stands for the taproot default and adds no type byte to the signature.
    return {secp::sign_schnorr(keypair, message->span(), filled<base::ByteArray<32>>(0x21)), type};
}

// The key-path signature of input 1, made with the key tweaked as its output is.
inline elements::SchnorrSig key_path_sig(const elements::Pset& pset) {
    // The output holds the tweaked key, so a signature by the bare internal key would not verify
    // against it. The root must be the one used in `unsigned_pset`.
    const auto tweaked =
        elements::taproot_tweak_keypair(secp::Keypair(internal_key()), kMerkleRoot);
    return schnorr_sig(pset, 1, *tweaked, std::nullopt);
}

inline elements::SchnorrSig script_path_sig(const elements::Pset& pset) {
    // A leaf's script names the key directly, so unlike the key path this one signs untweaked.
    return schnorr_sig(pset, 2, secp::Keypair(leaf_key()), kLeaf);
}

inline void add_wpkh_sig(elements::Pset& pset) {
    const auto sig = ecdsa_sig(pset, 0, wpkh_key());
    // Replaces an earlier signature by the same key, so the call can be repeated after the PSET
    // has changed.
    pset.inputs[0].partial_sigs.insert_or_assign({wpkh_key().public_key(), true}, sig);
}

inline void add_key_path_sig(elements::Pset& pset) {
    const auto sig = key_path_sig(pset);
    pset.inputs[1].tap_key_sig = sig;
}

inline void add_script_path_sig(elements::Pset& pset) {
    const auto sig = script_path_sig(pset);
    // The leaf hash is part of the map key because one key may sign for several leaves, each with
    // its own message.
    pset.inputs[2].tap_script_sigs[{x_only(leaf_key()), kLeaf}] = sig;
}

}  // namespace signing_fixture
