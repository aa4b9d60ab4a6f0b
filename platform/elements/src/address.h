// Liquid addresses: base58 P2PKH and P2SH, segwit (bech32 for version 0, bech32m later), and
// their confidential forms, which carry the blinding public key of the output (base58 behind a
// prefix of their own, and blech32 or blech32m).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/codec/src/segwit_address.h"
#include "platform/crypto/src/hash.h"
#include "platform/elements/src/error.h"
#include "platform/elements/src/network.h"
#include "platform/elements/src/transaction.h"
#include "platform/secp/src/keys.h"

namespace elements {

struct PubkeyHashPayload {
    crypto::Hash20 hash;
    friend bool operator==(const PubkeyHashPayload&, const PubkeyHashPayload&) = default;
};
struct ScriptHashPayload {
    crypto::Hash20 hash;
    friend bool operator==(const ScriptHashPayload&, const ScriptHashPayload&) = default;
};
using AddressPayload = std::variant<PubkeyHashPayload, ScriptHashPayload, codec::WitnessProgram>;

class Address {
public:
    // An address of any Liquid network. InvalidAddress for a text that decodes as no form, or
    // whose prefix or human-readable part is of no Liquid network, or a blinding key that is no
    // point of the curve.
    static std::expected<Address, Error> parse(std::string_view text);
    // As above, and WrongNetwork, naming both networks, for an address of another network.
    static std::expected<Address, Error> parse(std::string_view text, Network network);
    // The address that pays `script` on `network`, confidential when a blinding key is given;
    // NoAddressForm for a script of no address kind.
    static std::expected<Address, Error> from_script(
        const Script& script, const std::optional<secp::PublicKey>& blinding_key, Network network);

    Network network() const { return network_; }
    const AddressPayload& payload() const { return payload_; }
    const std::optional<secp::PublicKey>& blinding_key() const { return blinding_key_; }
    bool is_confidential() const { return blinding_key_.has_value(); }

    Script script_pubkey() const;
    // The same address without its blinding key, or with another one.
    Address to_unconfidential() const;
    Address with_blinding_key(const secp::PublicKey& key) const;

    // The text; segwit forms in lower case.
    std::string to_string() const;

    friend bool operator==(const Address&, const Address&) = default;

private:
    Address(Network network, AddressPayload payload, std::optional<secp::PublicKey> key)
        : network_(network), payload_(std::move(payload)), blinding_key_(std::move(key)) {}

    Network network_;
    AddressPayload payload_;
    std::optional<secp::PublicKey> blinding_key_;
};

}  // namespace elements
