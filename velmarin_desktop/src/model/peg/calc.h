// What the peg form works out from the one amount the user typed: the amounts of the funding
// transaction and the payout, the fee rows, the first problem with the amount, a warning, and the
// coin selection the order is later funded with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmarin_desktop/src/model/fwd.h"
#include "velmarin_desktop/src/model/peg/selection.h"
#include "velmarin_desktop/src/ui/peg.h"

namespace velmarin_desktop::model::peg {

// In satoshi: what leaves the sending wallet (`peg_amount` + `network_fee`), the funding
// transaction's network fee, what it pays to the peg address, and what the server pays out.
struct Amounts {
    std::uint64_t total = 0;
    std::uint64_t network_fee = 0;
    std::uint64_t peg_amount = 0;
    std::uint64_t recv_amount = 0;
    friend bool operator==(const Amounts&, const Amounts&) = default;
};

struct Calculation {
    std::optional<Amounts> amounts;   // none without a typed amount, or when none can be derived
    std::vector<ui::PegFeeRow> rows;  // three, and a fourth when the server says how soon it pays
    std::optional<std::string> error;
    std::optional<std::string> warning;
    // Only when a selection of the wallet's own coins covers the amounts.
    std::optional<Selection> selection;
    friend bool operator==(const Calculation&, const Calculation&) = default;
};

// The amount the user typed, and on which side.
struct Typed {
    std::uint64_t amount = 0;
    bool is_recv = false;
    friend bool operator==(const Typed&, const Typed&) = default;
};

// What one direction brings to the amount rules: the server's fee share p and fixed fee F (peg-in)
// or payout fee (peg-out), and the selection's arguments with the wallet's coins, whose target,
// fee deduction and probe coin the rules set for each selection.
struct Direction {
    bool peg_in = false;
    double fee_share = 0;
    std::uint64_t fixed_fee = 0;
    std::uint64_t payout_fee = 0;
    SelectArgs args;
    std::uint64_t available = 0;  // of the sending asset, for the shortage text
    std::string_view ticker;      // of the sending chain
    // The kind of account the Liquid probe coin is held by.
    utxo_select::WalletType probe_wallet = utxo_select::WalletType::Native;
};

// What the amount rules give around the selection.
struct Derived {
    std::optional<Amounts> amounts;
    std::optional<std::string> error;
    std::optional<Selection> selection;
    friend bool operator==(const Derived&, const Derived&) = default;
};

// The wallet's spendable Liquid coins in the wallet's order, and the sum of its L-BTC ones.
struct LiquidCoins {
    std::vector<utxo_select::Utxo> utxos;
    std::uint64_t lbtc_total = 0;
};
LiquidCoins liquid_utxos(const wallet::Wallet& wallet);

// The coins of the wallet's started Bitcoin accounts (in the wallet's account order), their sum,
// and the change kind: that of the first of those accounts. None without a started account.
struct BitcoinCoins {
    std::vector<btc_select::Utxo> utxos;
    std::uint64_t total = 0;
    btc_select::ScriptType change = btc_select::ScriptType::P2wpkh;
};
std::optional<BitcoinCoins> btc_utxos(const wallet::Wallet& wallet);

// "peg.error.insufficient_balance" with the available amount at 8 decimals and the ticker.
std::string insufficient_balance(std::uint64_t available, std::string_view ticker);

// What the probe coin adds on top of the target: a wallet that cannot pay still gets its
// transaction priced, over its own coins and one coin that covers the rest.
inline constexpr std::uint64_t kProbeExtra = 100'000'000;

}  // namespace velmarin_desktop::model::peg
