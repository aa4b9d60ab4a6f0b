#include "velmarin_api/chain_values.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/codec/base58.h"
#include "platform/codec/segwit_address.h"

namespace velmarin_api {
namespace {

// What tells the networks' addresses apart: Liquid, its testnet and regtest.
struct AddressPrefixes {
    std::uint8_t p2pkh;
    std::uint8_t p2sh;
    std::uint8_t blinded;  // before the P2PKH or P2SH prefix of a confidential base58 address
    std::string_view segwit_hrp;
    std::string_view confidential_hrp;
};

constexpr std::array<AddressPrefixes, 3> kNetworks = {{
    {57, 39, 12, "ex", "lq"},
    {36, 19, 23, "tex", "tlq"},
    {235, 75, 4, "ert", "el"},
}};

constexpr std::size_t kHashSize = 20;  // the hash of a P2PKH or P2SH address
constexpr std::size_t kKeySize = 33;   // the blinding key of a confidential address

AddressError address_error(std::string_view why) {
    return {fmt::format("invalid Liquid address: {}", why)};
}

// Whether `text` starts with `hrp` and the separator '1', in either case: which of the segwit
// forms a text claims to be. Their data characters exclude '1', but a damaged text may hold one,
// so the separator is not searched for.
bool has_hrp(std::string_view text, std::string_view hrp) {
    if (text.size() <= hrp.size() || text[hrp.size()] != '1') return false;
    return std::ranges::equal(text.substr(0, hrp.size()), hrp, [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
}

std::expected<void, AddressError> check_base58(std::string_view text) {
    auto payload = codec::base58check_decode(text);
    if (!payload) return std::unexpected(address_error(payload.error().what()));
    const base::Bytes& bytes = *payload;
    for (const auto& network : kNetworks) {
        if (bytes.size() == 1 + kHashSize &&
            (bytes[0] == network.p2pkh || bytes[0] == network.p2sh))
            return {};
        if (bytes.size() == 2 + kKeySize + kHashSize && bytes[0] == network.blinded &&
            (bytes[1] == network.p2pkh || bytes[1] == network.p2sh)) {
            return {};
        }
    }
    return std::unexpected(address_error("unknown prefix or length"));
}

}  // namespace

std::expected<LiquidAddress, AddressError> LiquidAddress::parse(std::string_view text) {
    auto is = [&](std::string_view AddressPrefixes::*part) {
        return std::ranges::any_of(kNetworks,
                                   [&](const auto& n) { return has_hrp(text, n.*part); });
    };
    if (is(&AddressPrefixes::confidential_hrp)) {
        auto decoded = codec::decode_confidential_segwit_address(text);
        if (!decoded) return std::unexpected(address_error(decoded.error().what()));
    } else if (is(&AddressPrefixes::segwit_hrp)) {
        auto decoded = codec::decode_segwit_address(text);
        if (!decoded) return std::unexpected(address_error(decoded.error().what()));
    } else {
        auto checked = check_base58(text);
        if (!checked) return std::unexpected(checked.error());
    }
    return LiquidAddress(std::string(text));
}

namespace detail {

bool read_script(codec::json::Reader& r, Script& script) {
    std::string_view text;
    if (!r.read_string_view(text, "a hex string")) return false;
    auto bytes = base::from_hex(text);
    if (!bytes) return r.fail_value(bytes.error().what());
    script.bytes = std::move(*bytes);
    return true;
}

bool read_address(codec::json::Reader& r, LiquidAddress& address) {
    std::string_view text;
    if (!r.read_string_view(text, "a string")) return false;
    auto parsed = LiquidAddress::parse(text);
    if (!parsed) return r.fail_value(parsed.error().what());
    address = std::move(*parsed);
    return true;
}

}  // namespace detail
}  // namespace velmarin_api
