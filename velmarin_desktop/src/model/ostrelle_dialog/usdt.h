// What the dialog's operations and its view both check of Liquid USDt.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "platform/elements/src/chain_ids.h"
#include "velmarin_desktop/src/model/fwd.h"
#include "velmarin_wallet/src/ostrelle.h"

namespace velmarin_desktop::model::ostrelle_dialog {

// Liquid USDt has 8 decimals whatever the rates or the registry say.
inline constexpr std::uint8_t kUsdtDecimals = 8;

// The USDt asset of the wallet's network.
const elements::AssetId& network_usdt(const wallet::Wallet& wallet);

// The rates must name the network's USDt as their Liquid USDt: their own failure, or "Ostrelle
// names {} as Liquid USDt, not {}" with their id first.
std::expected<void, std::string> check_usdt(const velmarin_wallet::ostrelle::Info& rates,
                                            const wallet::Wallet& wallet);

}  // namespace velmarin_desktop::model::ostrelle_dialog
