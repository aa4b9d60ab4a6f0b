/*
 * Chooses the fee rate a peg is priced with and writes rates as text. A peg-in takes its rate from
 * the wallet's estimates, which `fetch_estimates` asks for and `btc_fee_rate` reads, per 1000
 * weight units; a peg-out takes its rate from the server's list, in sat/vB. Both share the
 * selected row and the custom text, which `parse_custom_fee_rate` checks.
 */
#include "velmarin_desktop/src/model/peg/fee_rates.h"

#include <cmath>

#include "generated/velmarin_desktop/model_texts.h"
#include "velmarin_desktop/src/model/num.h"
#include "velmarin_desktop/src/model/peg/arithmetic.h"
#include "velmarin_desktop/src/model/peg/model.h"
#include "velmarin_desktop/src/model/peg/sides.h"
#include "velmarin_desktop/src/model/wallet.h"
#include "velmarin_desktop/src/text.h"
#include "velmarin_wallet/src/amount.h"

namespace velmarin_desktop::model::peg {

namespace {

using velmarin_api::SubscribedValueType;

// Thousandths of sat/vB.
constexpr std::uint64_t kMinCustomRate = 1'000;
// In sat/vB the custom range is 1 to 5,000, both ends included.
constexpr std::uint64_t kMaxCustomRate = 5'000'000;

// `value` with `decimals` decimals, its trailing zeros and then its point removed.
std::string trimmed_fixed(double value, std::uint8_t decimals) {
    // Infinity and NaN have no digits to trim, so they go through `saturate`: +inf prints as
    // 18446744073709551615, NaN and -inf as 0.
    if (!std::isfinite(value)) return std::to_string(saturate(value));
    std::string text = num::fixed(value, decimals);
    // Without a point the zeros are part of the number, and 100 would shrink to 1. With one, 2.500
    // becomes 2.5 and 3.000 becomes 3.
    if (text.find('.') != std::string::npos) {
        while (text.ends_with('0')) text.pop_back();
        while (text.ends_with('.')) text.pop_back();
    }
    return text;
}

}  // namespace

std::expected<double, std::string> parse_custom_fee_rate(std::string_view text) {
    const std::string_view trimmed = velmarin_desktop::text::trim(text);
    if (trimmed.empty()) return std::unexpected(texts::peg::error::fee_rate_empty());
    const auto precision = velmarin_wallet::amount::AssetPrecision::try_from(3).value();
    // Read as a whole number of thousandths, so the limits are compared exactly: 2.5 is 2,500 here
    // and is turned back into 2.5 at the end.
    const auto thousandths = velmarin_wallet::amount::parse_amount(trimmed, precision);
    if (!thousandths) {
        return std::unexpected(
            texts::common::invalid_fee_rate({.err = thousandths.error().what()}));
    }
    if (*thousandths < kMinCustomRate) return std::unexpected(texts::common::fee_rate_too_low());
    if (*thousandths > kMaxCustomRate) {
        return std::unexpected(texts::common::fee_rate_too_high({.max = kMaxCustomRate / 1000}));
    }
    return static_cast<double>(*thousandths) / 1000;
}

// While the estimates are not there, even a custom rate has to wait. Once they have failed, the
// selected row no longer matters and the custom text is used.
std::expected<std::uint64_t, std::string> Model::btc_fee_rate(const wallet::Wallet& wallet) const {
    const auto found = estimates.find(wallet.id);
    const auto* ready =
        found == estimates.end() ? nullptr : std::get_if<estimates::Ready>(&found->second);
    const bool failed =
        found != estimates.end() && std::holds_alternative<estimates::Failed>(found->second);
    if (!ready && !failed) return std::unexpected(texts::peg::status::waiting_btc_fee_rates());
    if (ready) {
        // No selection, or a row beyond the custom one, falls back to the default row.
        const std::size_t row =
            fee_rate_index && *fee_rate_index <= kCustomBtcRow ? *fee_rate_index : kDefaultBtcRow;
        if (row == 0) return ready->fast;
        if (row == 1) return ready->normal;
        if (row == 2) return ready->slow;
    }
    const auto custom = parse_custom_fee_rate(custom_fee_rate);
    if (!custom) return std::unexpected(custom.error());
    // 1000 weight units are 250 vB, so 2.5 sat/vB becomes 625.
    return round_amount(*custom * 250);
}

Outcome Model::fetch_estimates(const Wallets& wallets) {
    const auto sender = effective_sender(from, from_entries(wallets));
    const auto* side = std::get_if<ui::peg_choice::Wallet>(&sender);
    if (!side || side->chain != ui::Chain::Bitcoin) return Outcome::None{};
    // Asked once per wallet for the life of the form, whatever the answer was.
    if (estimates.contains(side->wallet)) return Outcome::None{};
    const auto wallet = wallets.find(side->wallet);
    if (wallet == wallets.end()) return Outcome::None{};
    const auto electrum = wallet->second.btc_electrum_id();
    if (!electrum) return Outcome::None{};
    // Entered before the request goes out, so a second call finds it and does not ask again. The
    // returns above leave no entry, so a wallet without a server id yet can be asked for later.
    estimates.emplace(side->wallet, estimates::Requested{});
    return Outcome::FetchEstimates{side->wallet, *electrum};
}

std::expected<double, std::string> payout_fee_rate(const wallet::Wallet& wallet,
                                                   std::optional<std::size_t> index,
                                                   std::string_view custom) {
    if (!wallet.server_status || wallet.server_status->bitcoin_fee_rates.empty()) {
        return std::unexpected(texts::peg::status::waiting_server_fee_rates());
    }
    const auto& rates = wallet.server_status->bitcoin_fee_rates;
    // The custom row comes right after the server's: with three rates, rows 0 to 2 are theirs, 3
    // is custom and 4 falls back to 0. `payout_fee_labels` uses the same rule, and the two must
    // stay in step or the label shown would not be the rate used.
    const std::size_t row = index && *index <= rates.size() ? *index : 0;
    if (row < rates.size()) return rates[row].value.value;
    return parse_custom_fee_rate(custom);
}

std::optional<PayoutFeeLabels> payout_fee_labels(const wallet::Wallet& wallet,
                                                 std::optional<std::size_t> index) {
    if (!wallet.server_status || wallet.server_status->bitcoin_fee_rates.empty()) {
        return std::nullopt;
    }
    const auto& rates = wallet.server_status->bitcoin_fee_rates;
    PayoutFeeLabels out;
    out.labels.reserve(rates.size() + 1);
    for (const auto& rate : rates) out.labels.push_back(fee_rate_label(rate));
    out.labels.push_back(texts::peg::fee_rate::custom());
    out.selected = index && *index <= rates.size() ? *index : 0;
    return out;
}

std::string fee_rate_label(const velmarin_api::FeeRate& rate) {
    const std::string text = format_fee_rate(rate.value.value);
    // A target of 0 blocks reads as the next block, like 1.
    if (rate.blocks >= 2)
        return texts::peg::fee_rate::blocks({.blocks = rate.blocks, .rate = text});
    return texts::peg::fee_rate::next_block({.rate = text});
}

PayoutHold payout_held_by(const wallet::Wallet& wallet, double rate) {
    const auto found = wallet.subscribed_values.find(SubscribedValueType::PegOutNextBlockFeeRate);
    if (found == wallet.subscribed_values.end()) return {};
    const auto* next =
        std::get_if<velmarin_api::subscribed_value::PegOutNextBlockFeeRate>(&found->second);
    if (!next) return {};
    // A rate equal to the next-block rate is not held, only a lower one. The next-block rate is
    // returned in both cases, for the warning in `calc`.
    return {rate < next->fee_rate.value, next->fee_rate.value};
}

std::string format_fee_rate(double sat_per_vb) {
    return trimmed_fixed(sat_per_vb, 3) + " sat/vB";
}

std::string format_btc_fee_rate(std::uint64_t per_kwu) {
    // The way back from 1000 weight units: 625 is shown as 2.5 sat/vB.
    return format_fee_rate(static_cast<double>(per_kwu) / 250);
}

std::string format_percent(double fraction) {
    // A share of 0.001 is shown as 0.1%.
    return trimmed_fixed(fraction * 100, 4) + "%";
}

}  // namespace velmarin_desktop::model::peg
