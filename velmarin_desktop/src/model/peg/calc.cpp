/*
 * Turns the typed amount and the wallet's state into the amounts, fee rows, error, warning and
 * coin selection of a peg. `Model::calc` gathers the server's pushed fees, a fee rate and the
 * wallet's coins into a `Direction`; `derive_amounts` works out the target, runs `select` and does
 * the fee arithmetic; `fee_rows` lays out the result. A wallet that cannot pay gets a second
 * selection with a made-up probe coin, so that amounts can stand beside the shortage, but that
 * selection is not handed on. `Direction::args` changes in place on the way: `aim` comes before a
 * selection, and the probe leaves right after its own.
 */
#include "velmarin_desktop/src/model/peg/calc.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "generated/velmarin_desktop/model_texts.h"
#include "velmarin_desktop/src/model/build_tx.h"
#include "velmarin_desktop/src/model/peg/arithmetic.h"
#include "velmarin_desktop/src/model/peg/fee_rates.h"
#include "velmarin_desktop/src/model/peg/model.h"
#include "velmarin_desktop/src/model/peg/sides.h"
#include "velmarin_desktop/src/model/tx_list.h"
#include "velmarin_desktop/src/model/wallet.h"
#include "velmarin_desktop/src/text.h"
#include "velmarin_wallet/src/amount.h"

namespace velmarin_desktop::model::peg {

namespace {

using velmarin_api::SubscribedValueType;
using velmarin_wallet::amount::AssetPrecision;
namespace sv = velmarin_api::subscribed_value;

// 300 sat/vB and above is a high fee whatever the amount.
constexpr std::uint64_t kHighFeeRate = 300 * 250;

AssetPrecision eight() {
    return AssetPrecision::try_from(8).value();
}

std::string amount_text(std::uint64_t amount, std::string_view ticker) {
    std::string text = velmarin_wallet::amount::format_amount(amount, eight());
    text += ' ';
    text += ticker;
    return text;
}

std::string optional_text(const std::optional<std::uint64_t>& amount, std::string_view ticker) {
    return amount ? amount_text(*amount, ticker) : std::string("-");
}

// Null both when the server has not pushed the value yet and when the entry holds another
// alternative than `Value`, so callers have one case to handle. The pointer looks into
// `wallet.subscribed_values` and lives no longer than that entry.
template <class Value>
const Value* server_value(const wallet::Wallet& wallet, SubscribedValueType type) {
    const auto found = wallet.subscribed_values.find(type);
    return found == wallet.subscribed_values.end() ? nullptr : std::get_if<Value>(&found->second);
}

// Points the selection at `target`, the network fee coming out of it when `deduct`.
void aim(SelectArgs& args, std::uint64_t target, bool deduct) {
    // The 0 is an index into the recipients, not an amount: the fee comes out of the one recipient
    // that `bitcoin_args` and `liquid_args` put there. `front()` below relies on that recipient
    // too, so the arguments must come from one of those two.
    const std::optional<std::size_t> deduct_fee =
        deduct ? std::optional<std::size_t>(0) : std::nullopt;
    std::visit(
        [&](auto& selection) {
            selection.args.recipients.front().amount = target;
            selection.args.deduct_fee = deduct_fee;
        },
        args.kind);
}

// The coin that prices a transaction the wallet cannot pay: it covers the target and more, and
// its id and index are no real coin's.
void add_probe(SelectArgs& args, std::uint64_t target, utxo_select::WalletType probe_wallet) {
    // A target of 50,000 sat gives a coin of 100,050,000 sat. Near the top of the range the sum
    // stops at 2^64 - 1 instead of wrapping to a coin smaller than the target.
    const std::uint64_t value = sat_add(target, kProbeExtra);
    constexpr std::uint32_t kNoIndex = 0xFFFFFFFF;
    if (auto* liquid = std::get_if<SelectArgs::Liquid>(&args.kind)) {
        liquid->args.utxos.push_back(utxo_select::Utxo{probe_wallet, liquid->args.policy_asset,
                                                       value, utxo_select::Txid{}, kNoIndex});
        return;
    }
    // The Bitcoin probe takes the change kind as its script type, so it is weighed like a coin of
    // the wallet's first started account; `probe_wallet` matters to the Liquid branch alone.
    auto& bitcoin = std::get<SelectArgs::Bitcoin>(args.kind).args;
    bitcoin.utxos.push_back(btc_select::Utxo{bitcoin.change, value, {bitcoin::Txid{}, kNoIndex}});
}

// Takes off the last coin, whatever it is. It must therefore follow an `add_probe` on the same
// arguments with nothing appended in between, or a real coin is lost from the list.
void remove_probe(SelectArgs& args) {
    std::visit([](auto& selection) { selection.args.utxos.pop_back(); }, args.kind);
}

std::optional<std::uint64_t> amount_of(const std::optional<Amounts>& amounts,
                                       std::uint64_t Amounts::*field) {
    if (!amounts) return std::nullopt;
    return (*amounts).*field;
}

// The server's pushed values of one direction.
struct ServerFees {
    double fee_share = 0;                       // p
    std::uint64_t fixed_fee = 0;                // F, peg-in
    std::uint64_t vsize = 0;                    // of the payout transaction, peg-out
    std::uint64_t min_amount = 0;               // of what reaches the peg address
    std::optional<std::uint64_t> paid_at_once;  // what the server can pay out at once
};

// None until the three values the amounts depend on have arrived; `calc` then reports that it is
// waiting for the server's fees. The server's balance is not required: without it `paid_at_once`
// stays empty and `fee_rows` leaves out the payout time.
std::optional<ServerFees> server_fees(const wallet::Wallet& wallet, bool peg_in) {
    using T = SubscribedValueType;
    ServerFees fees;
    if (peg_in) {
        const auto* fixed = server_value<sv::PegInFixedFee>(wallet, T::PegInFixedFee);
        const auto* share = server_value<sv::PegInFeeRate>(wallet, T::PegInFeeRate);
        const auto* min = server_value<sv::PegInMinAmount>(wallet, T::PegInMinAmount);
        if (!fixed || !share || !min) return std::nullopt;
        fees.fixed_fee = fixed->fixed_fee;
        fees.fee_share = share->fee_rate;
        fees.min_amount = min->min_amount;
        if (const auto* balance =
                server_value<sv::PegInWalletBalance>(wallet, T::PegInWalletBalance)) {
            fees.paid_at_once = balance->available;
        }
        return fees;
    }
    const auto* share = server_value<sv::PegOutFeeRate>(wallet, T::PegOutFeeRate);
    const auto* size = server_value<sv::PegOutFixedFeeVsize>(wallet, T::PegOutFixedFeeVsize);
    const auto* min = server_value<sv::PegOutMinAmount>(wallet, T::PegOutMinAmount);
    if (!share || !size || !min) return std::nullopt;
    fees.fee_share = share->fee_rate;
    fees.vsize = size->vsize;
    fees.min_amount = min->min_amount;
    if (const auto* balance =
            server_value<sv::PegOutWalletBalance>(wallet, T::PegOutWalletBalance)) {
        fees.paid_at_once = balance->available;
    }
    return fees;
}

// The rate the direction prices with: the funding transaction's (peg-in) or the payout's.
struct Rates {
    std::uint64_t btc = 0;  // per 1000 weight units
    double payout = 0;      // sat/vB
    PayoutHold hold;
};

struct Tickers {
    std::string_view liquid;
    std::string_view bitcoin;
};

// A peg-in's selection, target and fee deduction still to be set. The peg address does not exist
// before the order: a recipient of the kind the server's addresses are stands in for its weight.
SelectArgs bitcoin_args(BitcoinCoins coins, velmarin_wallet::network::Network network,
                        std::uint64_t fee_rate) {
    const auto placeholder = btc_select::placeholder_address(
        btc_select::ScriptType::P2tr, velmarin_wallet::network::btc_network(network));
    // `coins.change` is still valid after the move, which empties the coin list alone. The 0
    // amount and the missing fee deduction are filled in by `aim` before each selection.
    return {SelectArgs::Bitcoin{btc_select::Args{
        .utxos = std::move(coins.utxos),
        .recipients = {btc_select::Recipient{placeholder, 0}},
        .deduct_fee = std::nullopt,
        .change = coins.change,
        .fee_rate = fee_rate,
        .use_all_utxos = false,
    }}};
}

// A peg-out's selection, likewise; the selection prices its own Liquid fee.
SelectArgs liquid_args(std::vector<utxo_select::Utxo> coins, const elements::AssetId& lbtc) {
    return {SelectArgs::Liquid{utxo_select::Args{
        .policy_asset = lbtc,
        .utxos = std::move(coins),
        .recipients = {utxo_select::Recipient{
            utxo_select::RecipientAddress::unknown(utxo_select::WalletType::Native), lbtc, 0}},
        .deduct_fee = std::nullopt,
        .force_change_wallets = {},
        .use_all_utxos = false,
    }}};
}

// When the payout comes, by what the server can pay out at once.
std::string paid_after(const Calculation& calculation, bool peg_in, const PayoutHold& hold,
                       std::uint64_t paid_at_once) {
    // The hold comes first because it depends on the chosen rate alone, so it is told even before
    // an amount is typed. After that the amount reaching the peg address is compared with the
    // server's balance, an equal amount still counting as paid at once: 5,000,000 sat against a
    // balance of 5,000,000 gives the two-confirmations text, 5,000,001 the delayed one.
    if (!peg_in && hold.held) return texts::peg::paid_after::next_block_rate_drop();
    if (!calculation.amounts) return "-";
    if (calculation.amounts->peg_amount <= paid_at_once) {
        return texts::peg::paid_after::two_confirmations();
    }
    return peg_in ? texts::peg::paid_after::peg_in_delayed()
                  : texts::peg::paid_after::peg_out_delayed();
}

// The network fee, the server's fees and, when the server says how soon it pays, the payout time.
std::vector<ui::PegFeeRow> fee_rows(const Calculation& calculation, const Direction& direction,
                                    const ServerFees& fees, const Rates& rates,
                                    const Tickers& tickers) {
    // Without amounts the fees that depend on them show "-", while the rates and the fixed or
    // payout fee are still filled in, so the rows keep their number and order as the user types.
    const auto& amounts = calculation.amounts;
    std::string network_fee =
        optional_text(amount_of(amounts, &Amounts::network_fee), direction.ticker);
    // Priced with the probe coin, the fee only estimates what the wallet would pay.
    if (amounts && !calculation.selection) network_fee.insert(0, "\u2248 ");
    const std::string percent = format_percent(fees.fee_share);
    std::vector<ui::PegFeeRow> rows;
    if (direction.peg_in) {
        // The percentage fee is what remains of the peg amount after the fixed fee and the payout.
        // With 1,000,000 sat, a fixed fee of 1,000 and a share of 0.1%, the payout is 998,001 and
        // this row shows 999 sat. The saturating differences give 0 where rounding would take the
        // result below it.
        std::optional<std::uint64_t> server_fee;
        if (amounts) {
            server_fee =
                sat_sub(sat_sub(amounts->peg_amount, fees.fixed_fee), amounts->recv_amount);
        }
        rows = {
            {texts::peg::label::btc_network_fee_at({.rate = format_btc_fee_rate(rates.btc)}),
             std::move(network_fee)},
            {texts::peg::label::velmarin_fixed_fee(), amount_text(fees.fixed_fee, tickers.bitcoin)},
            {texts::peg::label::velmarin_fee_percent({.percent = percent}),
             optional_text(server_fee, tickers.bitcoin)}};
    } else {
        // Here the payout fee has a row of its own, so the percentage is worked out from the peg
        // amount directly: 1,000,000 sat at 0.1% keeps 999,000 and shows 1,000. The rounding is
        // the one `derive_amounts` uses for `gross`, so the rows add up with the amount received.
        std::optional<std::uint64_t> server_fee;
        if (amounts) {
            const double peg = static_cast<double>(amounts->peg_amount);
            server_fee = sat_sub(amounts->peg_amount, round_amount((1.0 - fees.fee_share) * peg));
        }
        rows = {{texts::peg::label::liquid_network_fee(), std::move(network_fee)},
                {texts::peg::label::velmarin_fee_percent({.percent = percent}),
                 optional_text(server_fee, tickers.liquid)},
                {texts::peg::label::btc_payout_fee_at({.rate = format_fee_rate(rates.payout)}),
                 amount_text(direction.payout_fee, tickers.bitcoin)}};
    }
    if (fees.paid_at_once) {
        rows.push_back({texts::peg::label::paid_after(),
                        paid_after(calculation, direction.peg_in, rates.hold, *fees.paid_at_once)});
    }
    return rows;
}

}  // namespace

LiquidCoins liquid_utxos(const wallet::Wallet& wallet) {
    // Coins of other assets stay in the list passed to the selection; only those of the policy
    // asset count towards the total, which serves the shortage text and `Model::max`.
    LiquidCoins coins{wallet.spendable_utxos().utxos, 0};
    const auto& lbtc = velmarin_wallet::network::parameters(wallet.network).policy_asset;
    for (const auto& utxo : coins.utxos) {
        if (utxo.asset_id == lbtc) coins.lbtc_total = sat_add(coins.lbtc_total, utxo.value);
    }
    return coins;
}

// No started account and started accounts without coins are different answers: the first gives
// none, which `calc` reports as accounts not ready, the second an empty list with a total of 0,
// which ends in a shortage.
std::optional<BitcoinCoins> btc_utxos(const wallet::Wallet& wallet) {
    const auto accounts = wallet.started_btc_accounts();
    if (accounts.empty()) return std::nullopt;
    BitcoinCoins coins;
    coins.change = build_tx::script_type(accounts.front().first);
    std::size_t count = 0;
    for (const auto& [kind, account] : accounts) count += account->utxos.size();
    coins.utxos.reserve(count);
    for (const auto& [kind, account] : accounts) {
        const auto type = build_tx::script_type(kind);
        for (const auto& utxo : account->utxos) {
            coins.utxos.push_back(btc_select::Utxo{type, utxo.txout.value, utxo.outpoint});
            coins.total = sat_add(coins.total, utxo.txout.value);
        }
    }
    return coins;
}

std::string insufficient_balance(std::uint64_t available, std::string_view ticker) {
    const std::string amount = velmarin_wallet::amount::format_amount(available, eight());
    return texts::peg::error::insufficient_balance({.available = amount, .ticker = ticker});
}

// Runs the selection for `args`, or takes over a result kept from an earlier call, and turns a
// selector's error into text. `is_final` steers `derive_amounts`: invalid arguments stop there
// with the selector's own message, while other failures are told as an insufficient balance and
// lead to the probe.
SelectResult Model::select(const SelectArgs& args, std::uint64_t available,
                           std::string_view ticker) const {
    SelectResult result =
        selections.find_or_run(args, [&](const SelectArgs& asked) -> SelectResult {
            // An argument error is final; a shortage may still be priced with the probe coin.
            const auto fail = [&](const auto& error, bool is_final) {
                return std::unexpected(SelectError{
                    is_final ? error.what() : insufficient_balance(available, ticker), is_final});
            };
            if (const auto* liquid = std::get_if<SelectArgs::Liquid>(&asked.kind)) {
                auto res = selectors.liquid(liquid->args);
                if (res) return Selection{Selection::Liquid{std::move(*res)}};
                using Invalid = utxo_select::Error::InvalidArgs;
                return fail(res.error(), std::holds_alternative<Invalid>(res.error().kind));
            }
            auto res = selectors.bitcoin(std::get<SelectArgs::Bitcoin>(asked.kind).args);
            if (res) return Selection{Selection::Bitcoin{std::move(*res)}};
            using Invalid = btc_select::Error::InvalidArgs;
            return fail(res.error(), std::holds_alternative<Invalid>(res.error().kind));
        });
    // A shortage kept from before a language change is told in the current language.
    if (!result && !result.error().is_final) {
        // `result` is this call's own copy, so rewriting the message leaves the kept entry as it
        // was.
        result.error().message = insufficient_balance(available, ticker);
    }
    return result;
}

// Works in one direction from the typed side and returns amounts, error and selection in one of
// four combinations: nothing without a typed amount, an error alone, amounts with a shortage, or
// amounts with a selection. `direction.args` is left aimed at the last target but without the
// probe coin.
Derived Model::derive_amounts(Direction& direction, const std::optional<Typed>& typed) const {
    Derived out;
    if (!typed) return out;
    const double keep = 1.0 - direction.fee_share;
    // Typed on the sending side, the network fee comes out of it; typed on the receiving side,
    // the send amount is worked back from it and the network fee comes on top.
    std::uint64_t target = typed->amount;
    // Undoes the server's deductions in reverse order. For a peg-in with a share of 0.1% and a
    // fixed fee of 1,000, receiving 999,000 needs 999,000 / 0.999 + 1,000 = 1,001,000 at the peg
    // address. For a peg-out with a payout fee of 2,000, receiving 997,000 needs (997,000 + 2,000)
    // / 0.999 = 1,000,000. A share of 100% divides by zero; `round_amount` turns the infinity into
    // the largest amount.
    if (typed->is_recv) {
        target =
            direction.peg_in
                ? sat_add(round_amount(static_cast<double>(typed->amount) / keep),
                          direction.fixed_fee)
                : round_amount(static_cast<double>(sat_add(typed->amount, direction.payout_fee)) /
                               keep);
    }
    aim(direction.args, target, !typed->is_recv);

    auto result = select(direction.args, direction.available, direction.ticker);
    std::optional<std::string> shortage;
    if (!result) {
        if (result.error().is_final) {
            out.error = std::move(result.error().message);
            return out;
        }
        // The shortage is set aside before `result` is overwritten. The probe run only prices the
        // transaction, and the user is still told that the balance is too small.
        shortage = std::move(result.error().message);
        add_probe(direction.args, target, direction.probe_wallet);
        result = select(direction.args, direction.available, direction.ticker);
        // Removed before the result is looked at, so that the early return below does not leave
        // the probe among the wallet's coins.
        remove_probe(direction.args);
        if (!result) {
            out.error = std::move(shortage);
            return out;
        }
    }

    const std::uint64_t peg_amount = result->peg_amount();
    const std::uint64_t network_fee = result->network_fee();
    std::uint64_t recv = typed->amount;
    if (!typed->is_recv && direction.peg_in) {
        // Guards the unsigned subtraction below, which would wrap to a huge payout. A peg amount
        // equal to the fixed fee passes and gives a payout of 0. When the wallet is short as well,
        // the shortage is the error shown, since it was found first.
        if (peg_amount < direction.fixed_fee) {
            out.error = shortage.value_or(texts::peg::error::fixed_fee_not_covered());
            return out;
        }
        // The fixed fee goes before the percentage. Sending 1,000,000 sat with a network fee of
        // 1,000 brings 999,000 to the peg address; less a fixed fee of 1,000 that is 998,000, and
        // at a share of 0.1% the payout is 997,002.
        recv = round_amount(keep * static_cast<double>(peg_amount - direction.fixed_fee));
    } else if (!typed->is_recv) {
        // In a peg-out the percentage goes first and the payout fee after it: 1,000,000 sat at
        // 0.1% gives a gross of 999,000, and a payout fee of 2,000 leaves 997,000. The check that
        // follows keeps this subtraction from wrapping too.
        const std::uint64_t gross = round_amount(keep * static_cast<double>(peg_amount));
        if (gross < direction.payout_fee) {
            out.error = shortage.value_or(texts::peg::error::payout_fee_not_covered());
            return out;
        }
        recv = gross - direction.payout_fee;
    }
    // An amount typed on the receiving side is passed through as `recv`, not recomputed from the
    // peg amount, so rounding cannot change what the user typed.
    out.amounts = Amounts{sat_add(peg_amount, network_fee), network_fee, peg_amount, recv};
    out.error = std::move(shortage);
    // After a shortage the result contains the probe coin, which the wallet does not own, so only
    // a selection made without it is given out.
    if (!out.error) out.selection = std::move(*result);
    return out;
}

std::expected<Calculation, std::string> Model::calc(const wallet::Wallet& wallet,
                                                    bool peg_in) const {
    // Problems found before the amounts can be worked out return as the unexpected value, without
    // any rows. Problems with the amount itself, from `derive_amounts` or the minimum, go into
    // `Calculation::error` beside the rows. The order of the checks decides which message wins: an
    // unreadable amount is told before missing server fees.
    if (!wallet.server_connected) return std::unexpected(texts::peg::status::not_connected());

    // An empty or blank field is not an error: `typed` stays empty and the rows are built without
    // amounts.
    std::optional<Typed> typed;
    if (const auto trimmed = velmarin_desktop::text::trim(amount); !trimmed.empty()) {
        const auto parsed = velmarin_wallet::amount::parse_amount(trimmed, eight());
        if (!parsed) return std::unexpected(parsed.error().what());
        typed = Typed{*parsed, amount_is_recv};
    }

    const auto fees = server_fees(wallet, peg_in);
    if (!fees) return std::unexpected(texts::peg::status::waiting_server_fees());

    Tickers tickers{tx_list::liquid_ticker(wallet.network),
                    tx_list::bitcoin_ticker(wallet.network)};
    Direction direction;
    direction.peg_in = peg_in;
    direction.fee_share = fees->fee_share;
    direction.ticker = peg_in ? tickers.bitcoin : tickers.liquid;
    Rates rates;
    if (peg_in) {
        const auto rate = btc_fee_rate(wallet);
        if (!rate) return std::unexpected(rate.error());
        rates.btc = *rate;
        auto coins = btc_utxos(wallet);
        if (!coins) return std::unexpected(texts::common::bitcoin_accounts_not_ready());
        direction.fixed_fee = fees->fixed_fee;
        // The total is read before the coins are moved into the arguments on the next line.
        direction.available = coins->total;
        direction.args = bitcoin_args(std::move(*coins), wallet.network, rates.btc);
    } else {
        const auto rate = payout_fee_rate(wallet, fee_rate_index, custom_fee_rate);
        if (!rate) return std::unexpected(rate.error());
        rates.payout = *rate;
        rates.hold = payout_held_by(wallet, rates.payout);
        // Rounded up, so that a fraction of a satoshi counts as a whole one: 141 vB at 1.5 sat/vB
        // is 211.5 and gives 212 sat.
        direction.payout_fee = ceil_amount(static_cast<double>(fees->vsize) * rates.payout);
        auto coins = liquid_utxos(wallet);
        const auto& lbtc = velmarin_wallet::network::parameters(wallet.network).policy_asset;
        // The probe copies the account kind of the wallet's first L-BTC coin; without one it stays
        // `Native`. The iterator has to be used before the coins are moved away below.
        const auto first_lbtc = std::ranges::find(coins.utxos, lbtc, &utxo_select::Utxo::asset_id);
        if (first_lbtc != coins.utxos.end()) direction.probe_wallet = first_lbtc->wallet;
        direction.available = coins.lbtc_total;
        direction.args = liquid_args(std::move(coins.utxos), lbtc);
    }

    Derived derived = derive_amounts(direction, typed);
    Calculation calculation{.amounts = derived.amounts,
                            .rows = {},
                            .error = std::move(derived.error),
                            .warning = std::nullopt,
                            .selection = std::move(derived.selection)};
    const auto& amounts = calculation.amounts;
    // The minimum applies to what reaches the peg address.
    if (!calculation.error && amounts && amounts->peg_amount < fees->min_amount) {
        const std::string minimum =
            velmarin_wallet::amount::format_amount(fees->min_amount, eight());
        calculation.error =
            texts::peg::error::below_min({.amount = minimum, .ticker = direction.ticker});
    }
    calculation.rows = fee_rows(calculation, direction, *fees, rates, tickers);
    // High means more than a tenth of the peg amount, or the fixed rate limit: on 10,000 sat a fee
    // of 1,000 passes and 1,001 warns. `sat_mul` keeps a huge fee from wrapping round to a small
    // product. Without amounts a peg-in gets no warning, while a held payout is warned of from the
    // rate alone.
    if (peg_in && amounts &&
        (sat_mul(10, amounts->network_fee) > amounts->peg_amount || rates.btc >= kHighFeeRate)) {
        calculation.warning = texts::common::high_network_fee();
    } else if (!peg_in && rates.hold.held) {
        calculation.warning = texts::peg::warning::below_next_block_rate(
            {.next_block = format_fee_rate(rates.hold.next_block.value_or(0))});
    }
    return calculation;
}

// Writes the whole balance as an amount on the sending side, which makes `derive_amounts` take the
// network fee out of it instead of adding it on top. On an error the typed amount is left
// untouched.
std::expected<void, std::string> Model::max(const Wallets& wallets) {
    const auto sender = effective_from(wallets);
    const auto* side = std::get_if<ui::peg_choice::Wallet>(&sender);
    if (!side) return std::unexpected(texts::peg::error::pick_sending_wallet_first());
    const auto found = wallets.find(side->wallet);
    if (found == wallets.end()) return std::unexpected(texts::peg::error::sending_wallet_closed());
    std::uint64_t total = 0;
    if (side->chain == ui::Chain::Bitcoin) {
        const auto coins = btc_utxos(found->second);
        // Bitcoin accounts that have not started count as a balance of 0 here; `calc` is where
        // they are reported.
        total = coins ? coins->total : 0;
    } else {
        total = liquid_utxos(found->second).lbtc_total;
    }
    amount = velmarin_wallet::amount::format_amount(total, eight());
    amount_is_recv = false;
    ++amount_rev;
    return {};
}

}  // namespace velmarin_desktop::model::peg
