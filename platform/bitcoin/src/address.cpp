/*
 * Turns address text into the script it pays, and a script back into text. Parsing picks a decoder
 * by the text's prefix, then accepts only a known segwit prefix or base58 version; the form that
 * takes a network adds its check to that result. Both directions fill the field their kind does
 * not use with the same value, Main for segwit and an empty prefix for base58. Equality compares
 * those fields too, so the fillers must stay alike.
 */
#include "platform/bitcoin/src/address.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/codec/src/base58.h"
#include "platform/codec/src/segwit_address.h"

namespace bitcoin {
namespace {

// Testnet4 and signet share testnet's segwit prefix, so these three networks cover the prefixes.
constexpr std::array kNetworks = {Network::Bitcoin, Network::Testnet, Network::Regtest};

Error invalid_address(std::string text) {
    return Error(Error::Kind::InvalidAddress, "invalid address: " + std::move(text));
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// True when the text carries one of our segwit prefixes, so that a failure is reported as
// the segwit decoder's rather than base58's.
bool looks_segwit(std::string_view text) {
    // Five characters hold the longest prefix with its separator, "bcrt1"; a shorter text is taken
    // whole. Lowering admits addresses written in capitals.
    const std::string l = lower(text.substr(0, 5));
    return std::any_of(kNetworks.begin(), kNetworks.end(), [&](Network n) {
        const std::string prefix = std::string(segwit_hrp(n)) + "1";
        return l.starts_with(prefix);
    });
}

}  // namespace

std::expected<Address, Error> Address::parse(std::string_view text) {
    if (looks_segwit(text)) {
        auto decoded = codec::decode_segwit_address(text);
        if (!decoded) return std::unexpected(invalid_address(decoded.error().what()));
        const bool known = std::any_of(kNetworks.begin(), kNetworks.end(),
                                       [&](Network n) { return segwit_hrp(n) == decoded->hrp; });
        // Bech32 ends the prefix at the last '1', so a text that starts with "bc1" can still
        // decode to a longer, unknown prefix.
        if (!known) return std::unexpected(invalid_address("unknown segwit prefix"));
        return Address(witness_program_script(decoded->witness), lower(text), true,
                       NetworkKind::Main, decoded->hrp);
    }
    auto payload = codec::base58check_decode(text);
    if (!payload) return std::unexpected(invalid_address(payload.error().what()));
    // One version byte and a 20-byte hash. This must come before the two reads below, which rely
    // on the length.
    if (payload->size() != 21) return std::unexpected(invalid_address("invalid length"));
    auto hash = *crypto::Hash20::from_span<crypto::Hash20>(base::ByteSpan(*payload).subspan(1));
    const std::uint8_t version = (*payload)[0];
    for (auto kind : {NetworkKind::Main, NetworkKind::Test}) {
        if (version == p2pkh_prefix(kind)) {
            // The text is kept as typed, since case carries meaning in base58.
            return Address(p2pkh_script(hash), std::string(text), false, kind, "");
        }
        if (version == p2sh_prefix(kind)) {
            return Address(p2sh_script(hash), std::string(text), false, kind, "");
        }
    }
    return std::unexpected(invalid_address("unknown version " + std::to_string(version)));
}

std::expected<Address, Error> Address::parse(std::string_view text, Network network) {
    auto address = parse(text);
    // A parse failure passes through with its own error; only an address that parsed can become
    // WrongNetwork.
    if (address && !address->is_valid_for(network)) {
        return std::unexpected(
            Error(Error::Kind::WrongNetwork,
                  "the address is not for " + std::string(bitcoin::to_string(network))));
    }
    return address;
}

std::optional<Address> Address::from_script(const Script& script, Network network) {
    const NetworkKind kind = network_kind(network);
    auto base58 = [&](std::uint8_t version, const crypto::Hash20& hash) {
        // The version and then the hash, the same 21 bytes that parsing expects.
        base::Bytes payload{version};
        base::append(payload, hash.span());
        return Address(script, codec::base58check_encode(payload), false, kind, "");
    };
    if (auto hash = match_p2pkh(script)) return base58(p2pkh_prefix(kind), *hash);
    if (auto hash = match_p2sh(script)) return base58(p2sh_prefix(kind), *hash);
    if (auto program = match_witness_program(script)) {
        const std::string hrp(segwit_hrp(network));
        auto text = codec::encode_segwit_address(hrp, *program);
        // A version-0 program of another length than 20 or 32 bytes has no address.
        if (!text) return std::nullopt;
        return Address(script, *text, true, NetworkKind::Main, hrp);
    }
    return std::nullopt;
}

bool Address::is_valid_for(Network network) const {
    if (segwit_) return hrp_ == segwit_hrp(network);
    return kind_ == network_kind(network);
}

}  // namespace bitcoin
