/*
 * Turns address texts into a network, a payload and an optional blinding key, and back again.
 * Parsing tries the segwit forms first, when the human-readable part belongs to a network, and
 * then base58check, where the payload size tells a plain address from a confidential one and the
 * prefix bytes give network and kind. Text and script both come from the stored payload, and the
 * blinding key changes only the text. Parsing and script matching admit only witness programs that
 * encode, and printing asserts this.
 */
#include "platform/elements/src/address.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "platform/base/src/assert.h"
#include "platform/codec/src/base58.h"
#include "platform/codec/src/bech32.h"

namespace elements {
namespace {

// The version byte and a 20-byte hash: 21 bytes.
constexpr std::size_t kBase58Size = 1 + 20;
// The blinded prefix, the version byte, a 33-byte compressed key and a 20-byte hash: 55 bytes.
constexpr std::size_t kConfidentialBase58Size = 1 + 1 + 33 + 20;
// No address form comes near this (blech32's own limit); it keeps base58's quadratic decoding
// away from long pasted texts.
constexpr std::size_t kMaxTextSize = 1000;

Error invalid(std::string_view reason) {
    return Error(Error::Kind::InvalidAddress, fmt::format("invalid address: {}", reason));
}

std::expected<secp::PublicKey, Error> blinding_key_of(base::ByteSpan bytes) {
    auto key = secp::PublicKey::parse(bytes);
    if (!key) return std::unexpected(invalid("the blinding key is not a public key"));
    return *key;
}

// Networks are tried in the order of kNetworks and the first match wins.
std::optional<Network> network_with(auto matches) {
    for (Network network : kNetworks) {
        if (matches(network_params(network).address)) return network;
    }
    return std::nullopt;
}

std::string lower(std::string_view text) {
    std::string out(text);
    // The lambda takes unsigned char because std::tolower is undefined for most negative values,
    // which a plain char above 127 can become.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::optional<AddressPayload> base58_payload(std::uint8_t prefix, const AddressParams& params,
                                             base::ByteSpan hash_bytes) {
    // The result is dereferenced unchecked, so hash_bytes must hold exactly 20 bytes. Both callers
    // cut them from a payload of known size: 21 - 1 and 55 - 35.
    const crypto::Hash20 hash = *crypto::Hash20::from_span<crypto::Hash20>(hash_bytes);
    if (prefix == params.p2pkh_prefix) return PubkeyHashPayload{hash};
    if (prefix == params.p2sh_prefix) return ScriptHashPayload{hash};
    return std::nullopt;
}

}  // namespace

std::expected<Address, Error> Address::parse(std::string_view text) {
    if (text.size() > kMaxTextSize) {
        return std::unexpected(invalid(fmt::format("invalid length {}", text.size())));
    }
    // The human-readable part picks the segwit forms; the separator is the last '1', which the
    // data characters never contain.
    std::optional<Error> segwit_error;
    // A base58 text may hold a '1' too; what precedes it then usually matches no network's
    // human-readable part, and the text goes on to base58 below.
    if (const auto separator = text.rfind('1'); separator != std::string_view::npos) {
        // Lowered only for the lookup: the decoders get the text as typed, so its case is still
        // theirs to judge.
        const std::string hrp = lower(text.substr(0, separator));
        if (auto network =
                network_with([&](const AddressParams& p) { return p.bech32_hrp == hrp; })) {
            auto decoded = codec::decode_segwit_address(text);
            if (decoded) return Address(*network, std::move(decoded->witness), std::nullopt);
            // Kept, not returned, because the text may still be valid base58check; it is reported
            // only when that fails as well.
            segwit_error = invalid(decoded.error().what());
        } else if (auto network =
                       network_with([&](const AddressParams& p) { return p.blech32_hrp == hrp; })) {
            auto decoded = codec::decode_confidential_segwit_address(text);
            if (decoded) {
                // The text has decoded as a whole by now, so a bad key ends the parse instead of
                // falling through to base58.
                auto key = blinding_key_of(decoded->blinding_key.span());
                if (!key) return std::unexpected(key.error());
                return Address(*network, std::move(decoded->witness), *key);
            }
            segwit_error = invalid(decoded.error().what());
        }
    }

    auto payload = codec::base58check_decode(text);
    if (!payload) {
        if (segwit_error) return std::unexpected(*segwit_error);
        // A sound segwit text of another chain is best told by its prefix.
        auto other = codec::bech32_decode(text);
        if (!other) other = codec::blech32_decode(text);
        if (other) {
            return std::unexpected(
                invalid(fmt::format("the prefix \"{}\" is of no Liquid network", other->hrp)));
        }
        return std::unexpected(invalid(payload.error().what()));
    }
    const base::ByteSpan bytes(*payload);
    if (bytes.size() == kBase58Size) {
        for (Network network : kNetworks) {
            if (auto p =
                    base58_payload(bytes[0], network_params(network).address, bytes.subspan(1))) {
                return Address(network, std::move(*p), std::nullopt);
            }
        }
        return std::unexpected(invalid(fmt::format("unknown version byte {}", bytes[0])));
    }
    if (bytes.size() == kConfidentialBase58Size) {
        // Byte 0 is the blinded prefix, byte 1 the version, bytes 2 to 34 the key and bytes 35 to
        // 54 the hash. Both prefixes must belong to one network, otherwise the next network is
        // tried.
        for (Network network : kNetworks) {
            const AddressParams& params = network_params(network).address;
            if (bytes[0] != params.blinded_prefix) continue;
            if (auto p = base58_payload(bytes[1], params, bytes.subspan(35))) {
                auto key = blinding_key_of(bytes.subspan(2, 33));
                if (!key) return std::unexpected(key.error());
                return Address(network, std::move(*p), *key);
            }
        }
        return std::unexpected(
            invalid(fmt::format("unknown version bytes {} {}", bytes[0], bytes[1])));
    }
    return std::unexpected(invalid(fmt::format("a base58 payload of {} bytes", bytes.size())));
}

std::expected<Address, Error> Address::parse(std::string_view text, Network network) {
    auto address = parse(text);
    // A text that fails to parse keeps its own error; the networks are compared only after
    // success.
    if (address && address->network() != network) {
        return std::unexpected(Error(
            Error::Kind::WrongNetwork,
            fmt::format("the address is for {}, not for {}",
                        elements::to_string(address->network()), elements::to_string(network))));
    }
    return address;
}

std::expected<Address, Error> Address::from_script(
    const Script& script, const std::optional<secp::PublicKey>& blinding_key, Network network) {
    if (auto hash = bitcoin::match_p2pkh(script)) {
        return Address(network, PubkeyHashPayload{*hash}, blinding_key);
    }
    if (auto hash = bitcoin::match_p2sh(script)) {
        return Address(network, ScriptHashPayload{*hash}, blinding_key);
    }
    if (auto program = bitcoin::match_witness_program(script)) {
        // Version 0 allows only the two program lengths that have a meaning.
        if (codec::encode_segwit_address(network_params(network).address.bech32_hrp, *program)) {
            return Address(network, std::move(*program), blinding_key);
        }
    }
    return std::unexpected(Error(Error::Kind::NoAddressForm, "the script has no address form"));
}

Script Address::script_pubkey() const {
    if (const auto* p = std::get_if<PubkeyHashPayload>(&payload_))
        return bitcoin::p2pkh_script(p->hash);
    if (const auto* p = std::get_if<ScriptHashPayload>(&payload_))
        return bitcoin::p2sh_script(p->hash);
    // Cannot throw, since the two other alternatives are ruled out above.
    return bitcoin::witness_program_script(std::get<codec::WitnessProgram>(payload_));
}

Address Address::to_unconfidential() const {
    return Address(network_, payload_, std::nullopt);
}

Address Address::with_blinding_key(const secp::PublicKey& key) const {
    return Address(network_, payload_, key);
}

std::string Address::to_string() const {
    const AddressParams& params = network_params(network_).address;
    if (const auto* program = std::get_if<codec::WitnessProgram>(&payload_)) {
        auto text = blinding_key_
                        ? codec::encode_confidential_segwit_address(
                              params.blech32_hrp,
                              codec::CompressedKeyBytes(blinding_key_->serialize().bytes), *program)
                        : codec::encode_segwit_address(params.bech32_hrp, *program);
        VM_ASSERT(text.has_value(), "an address holds only programs that encode");
        return *text;
    }
    const bool script_hash = std::holds_alternative<ScriptHashPayload>(payload_);
    const crypto::Hash20& hash = script_hash ? std::get<ScriptHashPayload>(payload_).hash
                                             : std::get<PubkeyHashPayload>(payload_).hash;
    // The order is the one that parse takes apart: blinded prefix, version, key, hash. Without a
    // key only version and hash remain, 21 bytes instead of 55.
    base::Bytes payload;
    if (blinding_key_) payload.push_back(params.blinded_prefix);
    payload.push_back(script_hash ? params.p2sh_prefix : params.p2pkh_prefix);
    if (blinding_key_) base::append(payload, blinding_key_->serialize().span());
    base::append(payload, hash.span());
    return codec::base58check_encode(payload);
}

}  // namespace elements
