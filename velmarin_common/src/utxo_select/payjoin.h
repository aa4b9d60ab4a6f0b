// Choosing the coins of a Liquid send whose network fee the payjoin service pays with one of its
// own L-BTC coins, while the user pays the service in another asset. Pure and deterministic; the
// user's coins are taken in the order the caller gives them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "velmarin_common/src/utxo_select.h"

namespace velmarin_common::utxo_select::payjoin {

struct Args {
    // L-BTC.
    AssetId policy_asset;
    // The asset in which the user pays the service.
    AssetId fee_asset;
    // The user's spendable coins, in the caller's order (which this selection keeps).
    std::vector<Utxo> utxos;
    // The user's payments; none of them may be in L-BTC.
    std::vector<Recipient> recipients;
    // The L-BTC coins that the service offered.
    std::vector<Utxo> server_utxos;
    // Fee-asset base units charged per satoshi of network fee.
    double price = 0;
    // Fee-asset base units charged on top.
    std::uint64_t fixed_fee = 0;
    // When set, the service fee is taken out of this recipient, which must be paid in the fee
    // asset.
    std::optional<std::size_t> deduct_fee;
    std::map<AssetId, WalletType> force_change_wallets;
    // Spend every coin of every asset involved, all coins of the fee asset included.
    bool use_all_utxos = false;
    friend bool operator==(const Args&, const Args&) = default;
};

struct Res {
    // The user's coins: those of the other assets, then the chosen fee-asset coins.
    std::vector<Utxo> inputs;
    // The recipients, the one of `deduct_fee` reduced by the service fee.
    std::vector<Recipient> updated_recipients;
    // The user's change: the other assets' in ascending asset-id order, then the fee asset's.
    std::vector<Change> change;
    // Exactly one coin: the service's coin that pays the network fee.
    std::vector<Utxo> server_inputs;
    // Always present: the service coin less the network fee, in L-BTC, to the coin's kind.
    std::optional<Change> server_change;
    // In L-BTC satoshi.
    std::uint64_t network_fee = 0;
    // In fee-asset base units.
    std::uint64_t server_fee = 0;
    friend bool operator==(const Res&, const Res&) = default;
};

// The coins, change and fees of the send, or why it cannot be paid this way. After the argument
// checks of the Liquid selection (the deducted recipient must be in the fee asset), recipients in
// L-BTC are refused ("L-BTC recipients are not allowed"): no input of this selection could fund
// them. The service coin is the largest one offered (the last of equal ones). Growing prefixes of
// the user's fee-asset coins are tried, first without a fee-asset change and then with one, and
// the candidate with the smallest service fee wins (the earlier one on a tie). A service coin
// that does not exceed a candidate's network fee ("server UTXO is too small") and a service fee
// beyond 64 bits ("server fee overflow") end the search at once. Logs the arguments and the
// result at trace level and a one-line summary at debug level.
std::expected<Res, Error> select(Args args);

// The body of select, without its log lines.
std::expected<Res, Error> try_select(Args args);

// The multi-line debug texts of the trace log lines.
std::string debug_text(const Args& args);
std::string debug_text(const std::expected<Res, Error>& result);

}  // namespace velmarin_common::utxo_select::payjoin
