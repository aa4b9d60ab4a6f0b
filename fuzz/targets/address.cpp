// Addresses of every kind a user pastes or a server names: Bitcoin base58 and segwit, Liquid
// base58, segwit and their confidential forms. Most inputs are made into texts with the
// project's own encoders first, so that mutations reach past the checksums.
#include "platform/bitcoin/src/address.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

#include "fuzz/harness/target.h"
#include "fuzz/harness/vectors.h"
#include "platform/codec/src/base58.h"
#include "platform/codec/src/bech32.h"
#include "platform/elements/src/address.h"

namespace {

constexpr std::array<std::string_view, 9> kHrps = {"bc",  "tb", "bcrt", "ex", "tex",
                                                   "ert", "lq", "tlq",  "el"};

std::vector<std::uint8_t> known_prefixes() {
    std::vector<std::uint8_t> out;
    for (auto kind : {bitcoin::NetworkKind::Main, bitcoin::NetworkKind::Test}) {
        out.push_back(bitcoin::p2pkh_prefix(kind));
        out.push_back(bitcoin::p2sh_prefix(kind));
    }
    for (auto network : elements::kNetworks) {
        const auto& params = elements::network_params(network).address;
        out.insert(out.end(), {params.p2pkh_prefix, params.p2sh_prefix, params.blinded_prefix});
    }
    return out;
}

// The text that `input` stands for. The first byte says how it is made: as it is, base58check,
// bech32 or bech32m, blech32 or blech32m, in upper case or not; the next bytes pick a known
// prefix or human-readable part and the witness version.
std::string address_text(fuzz::Input input) {
    if (input.empty()) return {};
    const std::uint8_t how = input[0];
    fuzz::Input rest = input.subspan(1);
    std::string text;
    switch (how & 3) {
        case 0:
            return std::string(fuzz::as_text(rest));
        case 1: {
            static const auto prefixes = known_prefixes();
            base::Bytes payload;
            if (!rest.empty()) {
                payload.push_back(rest[0] < prefixes.size() ? prefixes[rest[0]] : rest[0]);
                payload.insert(payload.end(), rest.begin() + 1, rest.end());
            }
            text = codec::base58check_encode(payload);
            break;
        }
        default: {
            if (rest.size() < 2) return {};
            const std::string_view hrp = kHrps[rest[0] % kHrps.size()];
            std::vector<std::uint8_t> values{static_cast<std::uint8_t>(rest[1] % 17)};
            const auto program = codec::bytes_to_values(rest.subspan(2));
            values.insert(values.end(), program.begin(), program.end());
            const auto variant =
                (how & 4) ? codec::Bech32Variant::Bech32m : codec::Bech32Variant::Bech32;
            text = (how & 3) == 2 ? codec::bech32_encode(hrp, values, variant)
                                  : codec::blech32_encode(hrp, values, variant);
            break;
        }
    }
    if (how & 8)
        std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

std::string lower(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

void check_bitcoin(const std::string& text) {
    const auto address = bitcoin::Address::parse(text);
    if (!address) return;
    const std::string& written = address->to_string();
    FUZZ_CHECK(written == text || written == lower(text), "an address writes as another text");
    const auto again = bitcoin::Address::parse(written);
    FUZZ_CHECK(again && *again == *address, "a written address parses as another");
    bool some_network = false;
    for (auto network :
         {bitcoin::Network::Bitcoin, bitcoin::Network::Testnet, bitcoin::Network::Testnet4,
          bitcoin::Network::Signet, bitcoin::Network::Regtest}) {
        if (!address->is_valid_for(network)) continue;
        some_network = true;
        const auto from_script = bitcoin::Address::from_script(address->script_pubkey(), network);
        FUZZ_CHECK(from_script && from_script->script_pubkey() == address->script_pubkey(),
                   "the script of an address has no address");
    }
    FUZZ_CHECK(some_network, "an address of no network");
}

void check_liquid(const std::string& text) {
    const auto address = elements::Address::parse(text);
    if (!address) return;
    const std::string written = address->to_string();
    FUZZ_CHECK(written == text || written == lower(text), "an address writes as another text");
    const auto again = elements::Address::parse(written, address->network());
    FUZZ_CHECK(again && *again == *address, "a written address parses as another");
    const auto from_script = elements::Address::from_script(
        address->script_pubkey(), address->blinding_key(), address->network());
    FUZZ_CHECK(from_script && *from_script == *address, "the script of an address gives another");
    const auto plain = elements::Address::parse(address->to_unconfidential().to_string());
    FUZZ_CHECK(
        plain && !plain->is_confidential() && plain->script_pubkey() == address->script_pubkey(),
        "the unconfidential form pays another script");
}

void run(fuzz::Input input) {
    const std::string text = address_text(input);
    check_bitcoin(text);
    check_liquid(text);
}

// The input that address_text turns into `text` through the encoders, when it decodes.
std::optional<base::Bytes> encoder_input(const std::string& text) {
    if (auto payload = codec::base58check_decode(text); payload && !payload->empty()) {
        static const auto prefixes = known_prefixes();
        const auto known = std::ranges::find(prefixes, (*payload)[0]);
        // Sized first: GCC 12 warns of a bound it cannot see when a short list is grown.
        base::Bytes input(payload->size() + 1);
        input[0] = 1;
        input[1] = known != prefixes.end() ? static_cast<std::uint8_t>(known - prefixes.begin())
                                           : (*payload)[0];
        std::copy(payload->begin() + 1, payload->end(), input.begin() + 2);
        return input;
    }
    for (bool blech : {false, true}) {
        auto data = blech ? codec::blech32_decode(text) : codec::bech32_decode(text);
        if (!data || data->values.empty()) continue;
        const auto hrp = std::ranges::find(kHrps, data->hrp);
        auto program = codec::values_to_bytes(std::span(data->values).subspan(1));
        if (hrp == kHrps.end() || !program) continue;
        const bool m = data->variant == codec::Bech32Variant::Bech32m;
        base::Bytes input{static_cast<std::uint8_t>((blech ? 3 : 2) | (m ? 4 : 0)),
                          static_cast<std::uint8_t>(hrp - kHrps.begin()), data->values[0]};
        base::append(input, *program);
        return input;
    }
    return std::nullopt;
}

void seeds(fuzz::Seeds& out) {
    int n = 0;
    for (const char* path :
         {"bips/bip-0173/test-vectors.json", "bips/bip-0350/test-vectors.json",
          "liquid-generated/addresses.json", "elements/src/test/data/key_io_valid.json",
          "elements/src/test/data/key_io_invalid.json", "bips/bip-0084/test-vectors.json",
          "bips/bip-0086/test-vectors.json"}) {
        for (const std::string& text : fuzz::vector_strings(path)) {
            if (text.size() < 14 || text.size() > 200) continue;
            const bool parses = bitcoin::Address::parse(text) || elements::Address::parse(text);
            if (!parses && n % 4 != 0) {
                ++n;
                continue;  // a quarter of the refused ones is enough
            }
            if (auto input = encoder_input(text)) {
                out.add("encoded-" + std::to_string(n), *input);
            }
            std::string seed(1, '\0');
            seed += text;
            out.add("text-" + std::to_string(n++), seed);
        }
    }
}

}  // namespace

VELMARIN_FUZZ_TARGET(address, run, seeds);
