// The fee-rate choices of the peg form and the texts of rates and percentages. A peg-in prices its
// funding transaction at a Bitcoin fee rate in satoshi per 1000 weight units (250 = 1 sat/vB),
// chosen among the Electrum server's estimates or typed; a peg-out chooses the rate, in sat/vB, at
// which the server pays the bitcoin out, among the server's published rates or typed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmarin_api/src/server_status.h"
#include "velmarin_desktop/src/model/fwd.h"

namespace velmarin_desktop::model::peg {

// The peg-in rows: the three estimates, then the custom rate; row 1 when none is chosen.
inline constexpr std::size_t kCustomBtcRow = 3;
inline constexpr std::size_t kDefaultBtcRow = 1;

// A typed custom rate in sat/vB: 1.000 to 5000.000 with at most three decimals. Fails with
// "peg.error.fee_rate_empty" for a blank text, "common.invalid_fee_rate" with the amount
// parser's text, "common.fee_rate_too_low" or "common.fee_rate_too_high".
std::expected<double, std::string> parse_custom_fee_rate(std::string_view text);

// The payout rate in sat/vB: the server rate of row `index` (row 0 when none is chosen or the
// index is past the custom row, which comes right after the server's rates), or the custom rate.
// Fails with "peg.status.waiting_server_fee_rates" before the server listed any rate, or with
// the custom rate's error.
std::expected<double, std::string> payout_fee_rate(const wallet::Wallet& wallet,
                                                   std::optional<std::size_t> index,
                                                   std::string_view custom);

// The labels of the payout rows (the server's rates, then "peg.fee_rate.custom") and the row
// selected by `index` as `payout_fee_rate` reads it; none before the server listed any rate.
struct PayoutFeeLabels {
    std::vector<std::string> labels;
    std::size_t selected = 0;
    friend bool operator==(const PayoutFeeLabels&, const PayoutFeeLabels&) = default;
};
std::optional<PayoutFeeLabels> payout_fee_labels(const wallet::Wallet& wallet,
                                                 std::optional<std::size_t> index);

// "peg.fee_rate.blocks" for a target of 2 blocks or more, else "peg.fee_rate.next_block", each
// with the rate's text.
std::string fee_rate_label(const velmarin_api::FeeRate& rate);

// Whether a payout at `rate` (sat/vB) waits for lower fees: it does below the server's pushed
// next-block rate, which comes with the answer; never without that value.
struct PayoutHold {
    bool held = false;
    std::optional<double> next_block;
    friend bool operator==(const PayoutHold&, const PayoutHold&) = default;
};
PayoutHold payout_held_by(const wallet::Wallet& wallet, double rate);

// "1.5 sat/vB": three decimals without the trailing zeros and point. The texts of non-finite
// values are those of the amounts they saturate to: NaN and -inf give 0, +inf the largest amount.
std::string format_fee_rate(double sat_per_vb);
// The same of a rate in satoshi per 1000 weight units: 1100 gives "4.4 sat/vB".
std::string format_btc_fee_rate(std::uint64_t per_kwu);
// A fraction as a percentage with up to four decimals: 0.0025 gives "0.25%".
std::string format_percent(double fraction);

}  // namespace velmarin_desktop::model::peg
