// The quote subscription cycle: starting a subscription from the record, its start_quotes request
// and answer, the retry, the restart that every change ends in, quote notifications with their
// amounts, expiry, and the server link going down and coming back.
#include <algorithm>
#include <array>
#include <utility>

#include "generated/velmarin_desktop/model_texts.h"
#include "platform/base/src/log.h"
#include "platform/base/src/overloaded.h"
#include "platform/base/src/saturating.h"
#include "platform/codec/src/json/codec.h"
#include "velmarin_desktop/src/model/instant_swap/assets.h"
#include "velmarin_desktop/src/model/instant_swap/inputs.h"
#include "velmarin_desktop/src/model/instant_swap/model.h"
#include "velmarin_desktop/src/model/instant_swap/order.h"
#include "velmarin_desktop/src/model/wallet.h"
#include "velmarin_desktop/src/text.h"
#include "velmarin_wallet/src/amount.h"

namespace velmarin_desktop::model::instant_swap {

namespace {

constexpr std::string_view kTarget = "velmarin_desktop::model::instant_swap";

// Stops at the largest uint64 instead of wrapping, so a fee added to a huge amount can't turn it
// into a small one.
std::uint64_t add(std::uint64_t a, std::uint64_t b) {
    base::add_saturating(a, b);
    return a;
}
// Stops at zero: a fee above the amount, as in sub(50, 80), gives 0 where plain unsigned
// subtraction would wrap to a huge amount.
std::uint64_t sub(std::uint64_t a, std::uint64_t b) {
    return a > b ? a - b : 0;
}

// Quote-side over base-side amount, each in whole units of its asset.
double price_of(std::uint64_t quote_side, std::uint64_t base_side, std::uint8_t quote_precision,
                std::uint8_t base_precision) {
    static constexpr std::array<double, 9> kUnits = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
    // quote_amounts passes 0 here when the base amount is zero or the server fee uses it up; price
    // 0 keeps infinity and NaN out of the state.
    if (base_side == 0) return 0;
    // Amounts of assets with different precisions only compare in whole units: 250000000 at
    // precision 8 is 2.5. The index is capped at 8, the last entry of the table.
    const double numerator =
        static_cast<double>(quote_side) / kUnits[std::min<std::uint8_t>(quote_precision, 8)];
    const double denominator =
        static_cast<double>(base_side) / kUnits[std::min<std::uint8_t>(base_precision, 8)];
    return numerator / denominator;
}

std::unexpected<std::string> fail(std::string text) {
    return std::unexpected(std::move(text));
}

// The user delivers the pair's quote asset.
bool delivers_quote(const Started& started) {
    // trade_dir applies to the asset the amount is in, so buying base and selling quote both pay
    // with quote. This recovers the direction that start() encoded in the two fields.
    return (started.asset_type == AssetType::Base && started.trade_dir == TradeDir::Buy) ||
           (started.asset_type == AssetType::Quote && started.trade_dir == TradeDir::Sell);
}

}  // namespace

Outcomes only(Outcome outcome) {
    Outcomes out;
    out.push_back(std::move(outcome));
    return out;
}

// Reduces the answer to a start_quotes request to what quotes_started needs: the response, or an
// error text with a flag that says whether to try again. The result is taken by value so that the
// visitor can move out of it.
StartResult start_result(velmarin_wallet::server::Result result) {
    return std::visit(
        base::Overloaded{
            [](velmarin_api::Response& response) -> StartResult {
                // The response is a variant within a variant; an answer of another kind at either
                // level ends as a failure that is not retried.
                auto* market = std::get_if<velmarin_api::mkt::Response>(&response);
                auto* started =
                    market ? std::get_if<velmarin_api::mkt::StartQuotesResponse>(market) : nullptr;
                if (started == nullptr) {
                    return std::unexpected(StartFailure{"unexpected server response", false});
                }
                return std::move(*started);
            },
            [](velmarin_wallet::server::Error& error) -> StartResult {
                // Only an UnknownUtxo code sent by the server is worth a retry. For the other
                // kinds of error get_if gives null, and the flag stays false.
                const auto* server = std::get_if<velmarin_wallet::server::error::Server>(&error);
                const bool retry =
                    server && server->error.code == velmarin_api::ErrorCode::UnknownUtxo;
                return std::unexpected(StartFailure{error.what(), retry});
            },
        },
        result);
}

// Here a and b are the dealer's base and quote amounts, s the server fee and x the fixed fee. A
// fee in the delivered asset is added to what the user pays, one in the received asset is taken
// off what the user gets. The cases below are worked with a = 1000, b = 500, s = 10, x = 5 and
// equal precisions.
QuoteAmounts quote_amounts(std::uint64_t a, std::uint64_t b, std::uint64_t s, std::uint64_t x,
                           bool fee_in_quote, bool deliver_is_quote, std::uint8_t base_precision,
                           std::uint8_t quote_precision) {
    const std::uint64_t f = add(s, x);
    QuoteAmounts out{.server_fee = s, .fixed_fee = x, .fee_in_quote = fee_in_quote};
    // Only the server fee enters the price; the fixed fee enters the amounts.
    std::uint64_t numerator = b;
    std::uint64_t denominator = a;
    if (!deliver_is_quote && fee_in_quote) {
        // Delivers 1000 and receives 500 - 15 = 485; the price is 490 / 1000 = 0.49.
        out.deliver_amount = a;
        out.receive_amount = sub(b, f);
        numerator = sub(b, s);
    } else if (!deliver_is_quote) {
        // Delivers 1015 and receives 500; the price is 500 / 1010, about 0.495.
        out.deliver_amount = add(a, f);
        out.receive_amount = b;
        denominator = add(a, s);
    } else if (fee_in_quote) {
        // Delivers 515 and receives 1000; the price is 510 / 1000 = 0.51.
        out.deliver_amount = add(b, f);
        out.receive_amount = a;
        numerator = add(b, s);
    } else {
        // Delivers 500 and receives 985; the price is 500 / 990, about 0.505.
        out.deliver_amount = b;
        out.receive_amount = sub(a, f);
        denominator = sub(a, s);
    }
    out.price = price_of(numerator, denominator, quote_precision, base_precision);
    // The dealer's price leaves out both fees: 0.5 in all four cases of the example.
    out.dealer_price = price_of(b, a, quote_precision, base_precision);
    return out;
}

// Checks the record and builds the next subscription from it. The result is an error text to show,
// nothing when there is nothing to send yet, a request to resolve addresses, or the start_quotes
// request itself. `started` is written only after the last check, so a refused start leaves no
// half-built subscription behind.
std::expected<std::optional<Outcome>, std::string> Model::start(const Wallets& wallets) {
    const auto found = wallet(wallets);
    if (!found) return fail(found.error());
    const wallet::Wallet& w = **found;
    // These are states to wait in, not errors: the quote stays empty. server_connected() runs the
    // start again once the link is back.
    if (paused || !w.server_connected || !w.markets) return std::nullopt;

    AssetPair pair;
    bool deliver_is_quote = false;
    if (!order) {
        if (!deliver_asset || !receive_asset) return std::nullopt;
        const auto* market = find_market(w, *deliver_asset, *receive_asset);
        if (market == nullptr) return fail("no such market");
        pair = market->asset_pair;
        // find_market matches the pair in either order, so when the delivered asset isn't the base
        // it must be the quote.
        deliver_is_quote = !(pair.base == *deliver_asset && pair.quote == *receive_asset);
    } else {
        if (!order->market) return std::nullopt;
        pair = *order->market;
        if (auto checked = order::check_market(w, pair); !checked) {
            return fail(std::move(checked.error()));
        }
        // The side refers to the asset the amount is in. Buying an amount of base pays with quote
        // (true != false), buying an amount of quote pays with base (true != true), and selling an
        // amount of quote delivers quote.
        deliver_is_quote =
            (order->side == ui::TradeSide::Buy) != (order->amount_asset == ui::MarketAsset::Quote);
    }
    const AssetId& deliver = deliver_is_quote ? pair.quote : pair.base;
    const AssetId& receive = deliver_is_quote ? pair.base : pair.quote;

    Started next{.asset_pair = pair, .instant_swap = !order.has_value()};
    const std::string_view text = text::trim(amount);
    if (text.empty()) {
        if (order) return std::nullopt;
        // Without an amount the popup still shows the market's price: it asks for a small probe
        // and offers no coins.
        const auto& policy = velmarin_wallet::network::parameters(w.network).policy_asset;
        next.indicative = true;
        // The probe is sized in the policy asset when the pair has it, on whichever side it
        // stands. The direction has to follow that side: delivering quote is a Buy of base but a
        // Sell of quote.
        if (policy == pair.base) {
            next.asset_type = AssetType::Base;
            next.amount = kProbePolicyAmount;
            next.trade_dir = deliver_is_quote ? TradeDir::Buy : TradeDir::Sell;
        } else if (policy == pair.quote) {
            next.asset_type = AssetType::Quote;
            next.amount = kProbePolicyAmount;
            next.trade_dir = deliver_is_quote ? TradeDir::Sell : TradeDir::Buy;
        } else {
            next.asset_type = AssetType::Base;
            next.amount = kProbeBaseAmount;
            next.trade_dir = deliver_is_quote ? TradeDir::Buy : TradeDir::Sell;
        }
    } else {
        AssetId amount_asset;
        if (!order) {
            // An amount typed on the receiving side is what the user wants to get, hence Buy; one
            // typed on the delivering side is what the user gives, hence Sell.
            amount_asset = receive_typed ? receive : deliver;
            next.asset_type = amount_asset == pair.base ? AssetType::Base : AssetType::Quote;
            next.trade_dir = receive_typed ? TradeDir::Buy : TradeDir::Sell;
        } else {
            const bool in_quote = order->amount_asset == ui::MarketAsset::Quote;
            amount_asset = in_quote ? pair.quote : pair.base;
            next.asset_type = in_quote ? AssetType::Quote : AssetType::Base;
            next.trade_dir = order->side == ui::TradeSide::Sell ? TradeDir::Sell : TradeDir::Buy;
        }
        // The lookup map is a temporary, but the pointer found leads into the wallet's own asset
        // list and outlives it.
        const auto* known = KnownAssets(w).find(amount_asset);
        // The default precision of 8 won't do for parsing: for an asset with 2 decimals it would
        // read "1.5" as 150000000 units instead of 150.
        if (known == nullptr) return fail("unknown asset");
        using velmarin_types::asset_precision::AssetPrecision;
        const auto precision = AssetPrecision::try_from(known->precision);
        if (!precision) return fail(precision.error().what());
        auto parsed = velmarin_wallet::amount::parse_amount(text, *precision);
        if (!parsed) return fail(parsed.error().what());
        next.amount = *parsed;
        // Offers every coin of the delivered asset in the swap accounts, not a selection that
        // covers the amount. The kept redeem scripts spare deriving them again at each restart.
        auto utxos = swap_utxos(w, deliver, &redeem_scripts);
        if (!utxos) return fail(std::move(utxos.error()));
        next.utxos = std::move(*utxos);
    }

    auto sources = address_sources(w, deliver, receive);
    if (!sources) return fail(std::move(sources.error()));

    // A fresh number for each subscription lets quotes_started recognise an answer to one that has
    // since been replaced.
    next.start_id = ++start_counter;
    next.sources = *sources;
    VM_LOG_TO(kTarget, base::log::Level::Debug,
              "start quotes {}: {} {} {} amount {}, indicative: {}, instant swap: {}, {} UTXOs",
              next.start_id, codec::json::debug_text(next.asset_pair),
              codec::json::debug_text(next.asset_type), codec::json::debug_text(next.trade_dir),
              next.amount, next.indicative, next.instant_swap, next.utxos.size());
    // Must be set before the addresses are looked at, since start_request builds the request from
    // it.
    started = std::move(next);

    if (address_cache && address_cache->first == *sources) {
        const Addresses copy = address_cache->second;
        return start_request(copy);
    }
    address_cache.reset();
    // A request for these sources is in flight: its answer builds the request.
    if (requested_sources == *sources) return std::nullopt;
    // Copied here before the sources are moved into the outcome, so that a restart with the same
    // sources finds the lookup already under way.
    requested_sources = *sources;
    return Outcome{outcome::SwapAddresses{std::move(*sources)}};
}

// Sends the pending start once its addresses are known. It gives nothing when that start was
// dropped while the addresses were being resolved, or when its request already went out.
std::optional<Outcome> Model::start_request(const Addresses& addresses) {
    if (!started || started->requested) return std::nullopt;
    // Besides blocking a second request, this flag tells restart() that the server may hold a
    // subscription that needs stopping.
    started->requested = true;
    velmarin_api::mkt::StartQuotesRequest request{
        .asset_pair = started->asset_pair,
        .asset_type = started->asset_type,
        .amount = started->amount,
        .trade_dir = started->trade_dir,
        .utxos = started->utxos,
        .receive_address = velmarin_api::LiquidAddress(addresses.receive),
        .change_address = velmarin_api::LiquidAddress(addresses.change),
        .order_id = std::nullopt,
        .private_id = std::nullopt,
        .instant_swap = started->instant_swap,
        .dealer_filter = std::nullopt,
    };
    return Outcome{outcome::StartQuotes{std::move(request), started->start_id}};
}

Outcomes Model::quotes_started(std::uint32_t start_id, StartResult result) {
    // When start 4 has been replaced by start 5, a late answer to 4 must not put its subscription
    // id on 5.
    if (!started || started->start_id != start_id) return {};
    if (result) {
        VM_LOG_TO(kTarget, base::log::Level::Debug, "quotes {} started: {}, fee asset {}", start_id,
                  codec::json::debug_text(result->quote_sub_id),
                  codec::json::debug_text(result->fee_asset));
        // on_quote drops notifications until this is set; the fee asset is kept because each
        // quote's amounts depend on it.
        started->subscription = Subscription{result->quote_sub_id, result->fee_asset};
        return {};
    }
    VM_LOG_TO(kTarget, base::log::Level::Debug, "quotes {} failed: {}, retry: {}", start_id,
              result.error().text, result.error().retry);
    // The server holds no subscription for a failed start: nothing to stop.
    started.reset();
    // Only the text is moved out of the error, so its retry flag can still be read below.
    quote = quote_state::Failed{std::move(result.error().text)};
    if (!result.error().retry) return {};
    retry = start_id;
    return only(outcome::RetryStart{start_id});
}

Outcomes Model::retry_start(const Wallets& wallets, std::uint32_t start_id) {
    // restart() clears `retry`, and an empty optional equals no id, so a retry scheduled before a
    // change of the form does nothing when it fires.
    if (retry != start_id || !is_idle()) return {};
    retry.reset();
    auto next = start(wallets);
    if (!next) {
        quote = quote_state::Failed{std::move(next.error())};
        return {};
    }
    Outcomes out;
    if (*next) out.push_back(std::move(**next));
    return out;
}

// Drops the current subscription with its quote and pending retry, then starts anew from the
// record as it now stands.
Outcomes Model::restart(const Wallets& wallets) {
    Outcomes out;
    // Cleared before anything else, so that no old subscription remains when start() refuses or
    // has to wait.
    const auto stopped = std::exchange(started, std::nullopt);
    // A start still waiting for addresses never reached the server and needs no stop. The stop
    // carries no id here, so it has to go ahead of the new start in the list.
    if (stopped && stopped->requested) out.emplace_back(outcome::StopQuotes{});
    quote = quote_state::NoQuote{};
    retry.reset();
    // While a quote is being accepted, or after the swap went, a restart only stops.
    if (!is_idle()) return out;
    review.reset();
    auto next = start(wallets);
    if (!next) {
        // A refused start shows its reason in place of a quote; one that merely waits leaves
        // NoQuote.
        quote = quote_state::Failed{std::move(next.error())};
    } else if (*next) {
        out.push_back(std::move(**next));
    }
    return out;
}

Outcomes Model::on_quote(const Wallets& wallets, const velmarin_api::mkt::QuoteNotif& notif,
                         Instant now) {
    const auto found = wallets.find(wallet_id);
    if (found == wallets.end() || !started || !started->subscription) return {};
    // Quotes of the former subscription can still arrive after a restart, and their amounts may
    // belong to another pair or direction.
    if (notif.quote_sub_id != started->subscription->id) {
        VM_LOG_TO(kTarget, base::log::Level::Debug, "ignore a quote of an old subscription");
        return {};
    }
    VM_LOG_TO(kTarget, base::log::Level::Debug, "quote: {}", codec::json::debug_text(notif.status));

    // Read from what was requested rather than from the form's fields, as the quote answers the
    // request.
    const bool deliver_is_quote = delivers_quote(*started);
    const KnownAssets known(found->second);
    const auto* base = known.find(started->asset_pair.base);
    const auto* quote_asset = known.find(started->asset_pair.quote);
    // Without both assets there are no precisions to compute prices with, so the notification is
    // ignored and the present quote stays.
    if (base == nullptr || quote_asset == nullptr) return {};
    const auto* deliver = deliver_is_quote ? quote_asset : base;
    const bool fee_in_quote = started->subscription->fee_asset == AssetType::Quote;

    const auto amounts_of = [&](const auto& status) {
        return quote_amounts(status.base_amount, status.quote_amount, status.server_fee,
                             status.fixed_fee, fee_in_quote, deliver_is_quote, base->precision,
                             quote_asset->precision);
    };
    // The popup's quote must be for what was typed: a dealer that can give only part of it
    // says how much it can take instead.
    const auto matches = [&](const QuoteAmounts& amounts) {
        // Sell fixes the delivered amount and Buy the received one, both with fees included. If
        // 1000 was typed to deliver and the quote covers 600, the two differ and max_amount
        // reports 600.
        const auto side =
            started->trade_dir == TradeDir::Sell ? amounts.deliver_amount : amounts.receive_amount;
        return side == started->amount;
    };
    // The limit is given in the delivered asset even when the user typed the received amount.
    const auto max_amount = [&](const QuoteAmounts& amounts) {
        return quote_state::Failed{texts::swap::error::max_amount(
            {.amount = amount_text(amounts.deliver_amount, deliver->precision),
             .ticker = deliver->ticker})};
    };

    Outcomes out;
    std::visit(base::Overloaded{
                   [&](const velmarin_api::mkt::QuoteSuccess& success) {
                       const auto amounts = amounts_of(success);
                       // Set before the match check, so a quote for only part of the amount still
                       // updates the price shown.
                       last_price = amounts.price;
                       if (!is_order_form() && !started->indicative && !matches(amounts)) {
                           quote = max_amount(amounts);
                           return;
                       }
                       // The lifetime comes from the server as an unsigned count; it is capped
                       // before the conversion so that a huge value can't overflow the signed
                       // duration or the time added to it.
                       constexpr std::uint64_t kMaxMs =
                           std::chrono::milliseconds(kMaxQuoteLife).count();
                       const velmarin_wallet::timer_mng::Duration life =
                           std::chrono::milliseconds(std::min(success.ttl.value, kMaxMs));
                       quote = quote_state::Quoted{success.quote_id, amounts, now + life};
                       out.emplace_back(outcome::QuoteTimer{life});
                   },
                   [&](const velmarin_api::mkt::QuoteLowBalance& low) {
                       const auto amounts = amounts_of(low);
                       last_price = amounts.price;
                       // A probe offers no coins, so a low balance says nothing about the user's
                       // funds; only its price is of use.
                       if (started->indicative) {
                           quote = quote_state::NoQuote{};
                       } else if (!is_order_form() && !matches(amounts)) {
                           quote = max_amount(amounts);
                       } else {
                           quote = quote_state::LowBalance{low.available, amounts};
                       }
                   },
                   [&](const velmarin_api::mkt::QuoteError& error) {
                       quote = quote_state::Failed{error.error_msg};
                   },
               },
               notif.status);
    return out;
}

void Model::expire(Instant now) {
    const auto* live = std::get_if<quote_state::Quoted>(&quote);
    // Compares with the live quote's own expiry, so a timer set for an earlier quote leaves a
    // newer one alone. The bound is inclusive: a timer that fires exactly on time clears its
    // quote.
    if (live && live->expires_at <= now) quote = quote_state::NoQuote{};
}

void Model::server_disconnected() {
    // The connection is gone, and the server's subscription with it: nothing to stop.
    started.reset();
    quote = quote_state::NoQuote{};
    // A review is kept while a quote is being accepted or after the swap went, as in restart().
    if (is_idle()) review.reset();
}

Outcomes Model::server_connected(const Wallets& wallets) {
    // Emptied before restart() so that it sends no stop: the new session holds no subscription of
    // ours.
    started.reset();
    quote = quote_state::NoQuote{};
    // An address the server resolved holds for one server session only.
    if (address_cache &&
        std::holds_alternative<address_source::AmpAsset>(address_cache->first.receive)) {
        address_cache.reset();
    }
    return restart(wallets);
}

}  // namespace velmarin_desktop::model::instant_swap
