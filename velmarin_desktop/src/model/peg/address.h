// The addresses of a peg: the receiving address the user types, checked on the chain it must be
// of, and the peg address the server returns, checked before any funds move to it.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "platform/bitcoin/src/address.h"
#include "platform/elements/src/address.h"
#include "velmarin_desktop/src/model/fwd.h"
#include "velmarin_desktop/src/ui/peg.h"
#include "velmarin_wallet/src/network.h"

namespace velmarin_desktop::model::peg {

// Where a funding transaction pays: a Bitcoin address (peg-in) or a confidential Liquid one.
using PegAddress = std::variant<bitcoin::Address, elements::Address>;

// A typed receiving address for the funds `sender` sends: the sender must be an open wallet,
// and the address of its other chain ("peg.error.pick_sending_wallet_first",
// "peg.error.sending_wallet_closed", then the texts of `check_chain_address`).
std::expected<void, std::string> check_address(const Wallets& wallets,
                                               const ui::PegChoiceId& sender,
                                               std::string_view text);

// An address of `network`'s Bitcoin chain (`bitcoin`) or its Liquid chain, the text as given:
// Bitcoin is parsed, then its network checked ("common.invalid_bitcoin_address",
// "common.address_wrong_network"); Liquid is parsed, then its network, then its blinding key
// ("peg.error.invalid_liquid_address", "common.address_wrong_network",
// "common.only_confidential_addresses").
std::expected<void, std::string> check_chain_address(velmarin_wallet::network::Network network,
                                                     bool bitcoin, std::string_view text);

}  // namespace velmarin_desktop::model::peg
