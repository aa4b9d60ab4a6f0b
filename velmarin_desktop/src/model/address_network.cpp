/*
 * Compares the address parameters of the network an address was parsed for with those of the
 * wallet's network, value by value, so two networks that share all five values count as the same.
 */
#include "velmarin_desktop/src/model/address_network.h"

#include <algorithm>
#include <string_view>

namespace velmarin_desktop::model {

namespace {

bool same_hrp(std::string_view a, std::string_view b) {
    // Folds only A to Z, independent of locale: "EX" equals "ex".
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

bool is_on_network(const elements::Address& address, velmarin_wallet::network::Network network) {
    const auto& found = elements::network_params(address.network()).address;
    const auto& wanted = velmarin_wallet::network::parameters(network).address_params;
    return found.p2pkh_prefix == wanted.p2pkh_prefix && found.p2sh_prefix == wanted.p2sh_prefix &&
           found.blinded_prefix == wanted.blinded_prefix &&
           same_hrp(found.bech32_hrp, wanted.bech32_hrp) &&
           same_hrp(found.blech32_hrp, wanted.blech32_hrp);
}

}  // namespace velmarin_desktop::model
