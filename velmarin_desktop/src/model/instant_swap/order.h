// What the order form of the Markets page adds to the instant swap.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <string>

#include "velmarin_api/src/mkt/market.h"
#include "velmarin_desktop/src/model/wallet.h"

namespace velmarin_desktop::model::instant_swap::order {

// The order forms made so far in the process; each new form takes the next number.
extern std::atomic<std::uint32_t> FORMS;

// Whether the order form can trade `pair`: the server lists it and the wallet knows both its
// assets; otherwise the reason.
std::expected<void, std::string> check_market(const wallet::Wallet& wallet,
                                              const velmarin_api::mkt::AssetPair& pair);

// The message for an AMP ID that the issuer of `asset` has not registered: with the registrar
// of the server's asset list when it names one (shown as received), else without.
std::string unregistered_amp_id(const wallet::Wallet& wallet, const elements::AssetId& asset);

}  // namespace velmarin_desktop::model::instant_swap::order
