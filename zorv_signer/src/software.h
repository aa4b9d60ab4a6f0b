// The software signer: a wallet's BIP-39 recovery phrase, the BIP-32 keys derived from it, and
// the signatures it adds to the inputs of PSETs that it owns (segwit version 0 with low-R
// ECDSA, and taproot key paths).
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "platform/bitcoin/src/derivation_path.h"
#include "platform/bitcoin/src/extended_key.h"
#include "platform/bitcoin/src/mnemonic.h"
#include "platform/bitcoin/src/slip77.h"
#include "platform/crypto/src/hash.h"
#include "platform/elements/src/pset.h"
#include "platform/secp/src/keys.h"
#include "zorv_common/src/error_variant.h"
#include "zorv_common/src/network.h"
#include "zorv_common/src/sighash.h"
#include "zorv_common/src/signer.h"

namespace zorv_signer::software {

// The phrase is not a BIP-39 phrase, or the seed gives no master key: the text of the phrase
// parser's or of the BIP-32 error.
struct Bip39 : zorv_common::TextVariant {};
struct Bip32 : zorv_common::TextVariant {};

// The failure of making a signer.
struct NewError {
    std::variant<Bip39, Bip32> kind;

    // The wrapped error's text, which is the whole message.
    std::string what() const;
    // The variant's name with the text in parentheses.
    std::string debug() const;

    friend bool operator==(const NewError&, const NewError&) = default;
};

// A signature hash could not be computed.
struct PsetSighash {
    zorv_common::sighash::SighashError error;
    friend bool operator==(const PsetSighash&, const PsetSighash&) = default;
};

// The failure of one of the signer's operations: a signature hash, or a key derivation.
struct SignError {
    std::variant<PsetSighash, Bip32> kind;

    // The wrapped error's text, which is the whole message.
    std::string what() const;
    // The variant's name with the text in parentheses.
    std::string debug() const;

    friend bool operator==(const SignError&, const SignError&) = default;
};

enum class MsgKind { Ecdsa, TaprootKeyPath };

// What is to be signed for one input, worked out before anything is signed.
struct InputMsg {
    MsgKind kind = MsgKind::Ecdsa;
    crypto::Hash32 message;
    // For ECDSA one of 0x01 to 0x03 and 0x81 to 0x83; for taproot also 0x00.
    std::uint8_t sighash_type = 0x01;
    friend bool operator==(const InputMsg&, const InputMsg&) = default;
};

// Signs the inputs of a PSET whose key origins carry the master fingerprint of the phrase. Made
// once and never changed; moved, not shared. Its master key and phrase are wiped when it goes.
class SwSigner final : public zorv_common::signer::Signer<SignError> {
public:
    // The signer of `phrase` (English BIP-39 words, with the empty passphrase, as every
    // software wallet of the system uses) on `network`; its extended keys are of the main
    // network kind on Liquid and of the test kind elsewhere. Bip39 for a phrase that does not
    // parse (bad word count, unknown word or checksum), Bip32 when the seed gives no master key.
    static std::expected<SwSigner, NewError> new_with_network(
        std::string_view phrase, zorv_common::network::Network network);

    SwSigner(SwSigner&&) noexcept = default;
    SwSigner& operator=(SwSigner&&) noexcept = default;

    // The BIP-32 fingerprint of the master key, as the PSET's key origins carry it.
    bitcoin::Fingerprint fingerprint() const;

    // Signs every input whose BIP-32 derivation (or, for a taproot spend, whose internal key's
    // origin) carries the signer's fingerprint and whose stated key is the one derived at the
    // stated path. Every message is computed first, so a PsetSighash failure leaves the PSET
    // unchanged; a Bip32 failure while signing keeps the signatures added before it. Returns the
    // number of signatures added: a signature already there for the same key is replaced by the
    // same bytes and not counted, and a taproot input that has its key-path signature is left.
    std::expected<std::uint32_t, SignError> sign(elements::Pset& pset) const override;
    // The extended public key at `path`; Bip32 when the derivation fails.
    std::expected<bitcoin::Xpub, SignError> derive_xpub(
        const bitcoin::DerivationPath& path) const override;
    // The SLIP-77 master blinding key of the phrase's seed; it computes the seed again each
    // time (the signer keeps the phrase, not the seed) and never fails.
    std::expected<bitcoin::MasterBlindingKey, SignError> slip77_master_blinding_key()
        const override;
    const zorv_common::network::Network& network() const override { return network_; }

private:
    // Destroys the master key and then wipes all of its memory, chain code included, which the
    // key itself does not wipe.
    struct WipingDelete {
        void operator()(bitcoin::Xpriv* key) const;
    };
    using MasterKey = std::unique_ptr<bitcoin::Xpriv, WipingDelete>;

    SwSigner(MasterKey master, bitcoin::Mnemonic mnemonic, zorv_common::network::Network network)
        : master_(std::move(master)),
          mnemonic_(std::move(mnemonic)),
          network_(std::move(network)) {}

    std::expected<secp::SecretKey, SignError> private_key(
        const bitcoin::DerivationPath& path) const;

    MasterKey master_;
    bitcoin::Mnemonic mnemonic_;
    zorv_common::network::Network network_;
};

// Signs `message` for `key` with low-R ECDSA and stores the signature (strict DER and the
// sighash type byte) under the key's compressed public key, replacing one already there.
// True when there was none for that key before.
bool add_partial_sig(elements::PsetInput& input, const crypto::Hash32& message,
                     std::uint8_t sighash_type, const secp::SecretKey& key);

// Signs `message` for the key-path spend of the input's output with `keypair` tweaked by the
// input's merkle root (none: a key-path-only output), with fresh auxiliary randomness, and
// stores it as the input's key-path signature. False, and nothing changed, when the input's
// internal key is absent or not the key pair's, or the input already has a key-path signature.
bool add_tap_key_sig(elements::PsetInput& input, const crypto::Hash32& message,
                     std::uint8_t sighash_type, const secp::Keypair& keypair);

}  // namespace zorv_signer::software
