// The order form of the Markets page: the same state machine as the popup, driven by a market, a
// side and the asset the amount is typed in, with a review that freezes a live quote.
#include "velmarin_desktop/src/model/instant_swap/order.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "generated/velmarin_desktop/model_texts.h"
#include "platform/base/src/overloaded.h"
#include "velmarin_desktop/src/model/instant_swap/assets.h"
#include "velmarin_desktop/src/model/instant_swap/inputs.h"
#include "velmarin_desktop/src/model/instant_swap/model.h"
#include "velmarin_desktop/src/text.h"

namespace velmarin_desktop::model::instant_swap {

namespace order {

// Shared by the order forms of the whole process; atomic, so two forms made at the same time still
// get different numbers.
std::atomic<std::uint32_t> FORMS{0};

// The listing is tested before the names, so an unlisted market gives that error even when its
// assets are unknown too.
std::expected<void, std::string> check_market(const wallet::Wallet& wallet,
                                              const velmarin_api::mkt::AssetPair& pair) {
    // Markets that have not been loaded count as not listed. Base and quote must match in their
    // places: a listed A/B does not admit B/A.
    const bool listed =
        wallet.markets && std::ranges::any_of(*wallet.markets, [&](const auto& market) {
            return market.asset_pair.base == pair.base && market.asset_pair.quote == pair.quote;
        });
    if (!listed) return std::unexpected(texts::swap::error::market_not_listed());
    const KnownAssets known(wallet);
    // Both assets need an entry in the wallet's known assets, since their precision and ticker are
    // needed to show amounts. The first one missing is named by its short id, base before quote.
    for (const auto* asset : {&pair.base, &pair.quote}) {
        if (known.find(*asset) == nullptr) {
            return std::unexpected(
                texts::swap::error::asset_unnamed({.asset = wallet::short_asset_id(*asset)}));
        }
    }
    return {};
}

// Picks the most helpful text the wallet's data allows. The registrar is named only when the
// server's assets are loaded, include this one and give its domain agent; otherwise the general
// text is used. An asset without a known ticker appears under its short id.
std::string unregistered_amp_id(const wallet::Wallet& wallet, const elements::AssetId& asset) {
    const auto* known = KnownAssets(wallet).find(asset);
    const std::string ticker = known ? known->ticker : wallet::short_asset_id(asset);
    if (wallet.server_assets) {
        const auto found = wallet.server_assets->find(asset);
        if (found != wallet.server_assets->end() && found->second.domain_agent) {
            return texts::swap::error::amp_id_register_at(
                {.ticker = ticker, .registrar = *found->second.domain_agent});
        }
    }
    return texts::swap::error::amp_id_not_registered({.ticker = ticker});
}

}  // namespace order

namespace {

using Result = std::expected<Outcomes, std::string>;

// Leaves the value type open, so the lambdas below can return it as their Result.
std::unexpected<std::string> fail(std::string text) {
    return std::unexpected(std::move(text));
}

// The assets of the form's market as the side and the amount asset make them: the side applies
// to the amount asset (Sell delivers it, Buy receives it).
struct Assets {
    // The three references point into the market passed to assets_of, so an Assets must not
    // outlive that market or be used after the market is replaced.
    const AssetId& deliver;
    const AssetId& receive;
    const AssetId& amount;
    bool deliver_is_quote;
};
Assets assets_of(const OrderState& order, const AssetPair& market) {
    // Buy with the amount in base delivers quote, and so does Sell with the amount in quote. Sell
    // in base and Buy in quote deliver base. Example: buying 100 of the quote asset means paying
    // in base, as Buy != Quote compares true with true and gives false.
    const bool deliver_is_quote =
        (order.side == ui::TradeSide::Buy) != (order.amount_asset == ui::MarketAsset::Quote);
    const bool in_quote = order.amount_asset == ui::MarketAsset::Quote;
    return Assets{deliver_is_quote ? market.quote : market.base,
                  deliver_is_quote ? market.base : market.quote,
                  in_quote ? market.quote : market.base, deliver_is_quote};
}

// Whole seconds from `now` to `until`, rounded up; 0 once it has passed.
std::uint32_t seconds_left(Instant now, Instant until) {
    if (until <= now) return 0;
    const auto left = (until - now).count();
    constexpr std::int64_t kSecond = 1'000'000'000;
    // 1'500'000'000 ns left gives 1 + 1 = 2, exactly 1'000'000'000 gives 1, and a single
    // nanosecond gives 1, so the countdown reaches 0 no sooner than the quote expires.
    const std::int64_t seconds = left / kSecond + (left % kSecond != 0 ? 1 : 0);
    constexpr std::int64_t kMax = std::numeric_limits<std::uint32_t>::max();
    // Capped before the cast, which would otherwise wrap a very long time into a short one.
    return static_cast<std::uint32_t>(std::min(seconds, kMax));
}

}  // namespace

Model Model::order_form(WalletId wallet) {
    Model form{.wallet_id = wallet};
    form.order = OrderState{};
    // The counter wraps as the revision does: only differences tell forms apart.
    form.revision = static_cast<std::uint32_t>(order::FORMS.fetch_add(1) << 16);
    return form;
}

Outcomes Model::set_market(const Wallets& wallets, std::optional<AssetPair> market) {
    // Setting the same market again must not wipe what the user has typed or restart its quotes.
    if (!order || order->market == market) return {};
    order->market = std::move(market);
    order->amount_asset = ui::MarketAsset::Base;
    // The text was typed for an asset of the former market. The new revision marks the clearing as
    // the model's own change.
    amount.clear();
    ++revision;
    return restart(wallets);
}

// Taking `started` out first leaves the form without a subscription whatever is returned.
// StopQuotes is given only if start_quotes was emitted; a start still waiting for its addresses
// just disappears.
Outcomes Model::close_order() {
    review.reset();
    const auto stopped = std::exchange(started, std::nullopt);
    if (stopped && stopped->requested) return only(outcome::StopQuotes{});
    return {};
}

Outcomes Model::update_order(const Wallets& wallets, const ui::UiMarketOrder& message,
                             Instant now) {
    namespace m = ui::order_msg;
    // The side and the amount asset change only while editing; the amount typed before no
    // longer means the same and goes.
    const auto change = [&](auto field, auto value) -> Result {
        // `field` is a pointer to a member of OrderState, so the side and the amount asset share
        // these checks. Picking the value already set returns early and keeps the typed amount.
        if (!is_idle()) return fail("unexpected state");
        if (!order) return fail("not an order form");
        if ((*order).*field == value) return Outcomes{};
        (*order).*field = value;
        amount.clear();
        ++revision;
        return restart(wallets);
    };
    Result result = std::visit(
        base::Overloaded{
            [&](const m::SetSide& m) { return change(&OrderState::side, m.side); },
            [&](const m::SetAmountAsset& m) { return change(&OrderState::amount_asset, m.asset); },
            [&](const m::SetAmount& m) -> Result {
                // Unlike the other edits, typing outside Idle is ignored silently. The revision is
                // left alone because the text is the user's own.
                if (!is_idle() || !order) return Outcomes{};
                amount = m.amount;
                return restart(wallets);
            },
            [&](const m::Max&) -> Result {
                if (!is_idle()) return fail("unexpected state");
                if (!order) return fail("not an order form");
                // For Sell the amount asset is the one delivered, so its balance is a meaningful
                // amount. For Buy it is the asset received, and its balance says nothing about
                // what can be bought.
                if (order->side != ui::TradeSide::Sell) {
                    return fail("the whole balance can be sold, not bought");
                }
                if (!order->market) return fail("no market");
                const auto found = wallet(wallets);
                if (!found) return fail(found.error());
                // The reference stays good after the temporary Assets is gone, because it refers
                // to the asset inside order->market.
                const auto& asset = assets_of(*order, *order->market).amount;
                const auto* known = KnownAssets(**found).find(asset);
                if (known == nullptr) return fail("unknown asset");
                const auto balance = (*found)->balance_in(asset, swap_account);
                if (balance == 0) return fail(texts::swap::error::nothing_to_sell());
                amount = amount_text(balance, known->precision);
                ++revision;
                return restart(wallets);
            },
            [&](const m::Review&) -> Result {
                if (!is_idle()) return fail("unexpected state");
                if (!order) return fail("not an order form");
                // A second press keeps the open review and its timer; another ReviewTimer would
                // start a second chain of ticks for it.
                if (review) return Outcomes{};
                const auto* live = std::get_if<quote_state::Quoted>(&quote);
                if (live == nullptr) return fail(texts::swap::error::no_quote());
                // The quote may have run out before its own timer cleared it, so the time is
                // checked here as well.
                if (live->expires_at <= now) return fail(texts::swap::error::quote_expired());
                // The quote is copied, so newer quotes don't change the numbers under review. The
                // fresh id lets review_tick tell this review from an earlier one whose timer is
                // still pending.
                review = Review{*live, ++review_counter};
                return only(outcome::ReviewTimer{review->review_id});
            },
            [&](const m::CancelReview&) -> Result {
                // While an accept runs the review stays open, since its page shows the progress.
                if (is_idle()) review.reset();
                return Outcomes{};
            },
            [&](const m::Accept&) -> Result { return accept_now(wallets, now); },
            [&](const m::CloseSent&) -> Result {
                // Idle is set before restart, which starts new quotes only in that state. The
                // amount is cleared so that the finished order isn't quoted again.
                if (!std::holds_alternative<accept_state::Sent>(accept)) return Outcomes{};
                accept = accept_state::Idle{};
                amount.clear();
                ++revision;
                return restart(wallets);
            },
        },
        message);
    if (!result) return only(outcome::ShowError{std::move(result.error())});
    return std::move(*result);
}

Outcomes Model::review_tick(std::uint32_t review_id, Instant now) {
    // Returning nothing also ends the chain of ticks, as the timer is armed again only at the end.
    if (!review || review->review_id != review_id) return {};
    // Outside Idle the frozen quote stays even past its expiry, so the page doesn't switch to
    // another quote's numbers during an accept.
    if (is_idle() && review->quote.expires_at <= now) {
        // The review rolls over to the newest live quote, or closes when none is live.
        const auto* live = std::get_if<quote_state::Quoted>(&quote);
        if (live == nullptr || live->expires_at <= now) {
            review.reset();
            return {};
        }
        // The review id is kept, so the timer armed below still belongs to this review.
        review->quote = *live;
    }
    return only(outcome::ReviewTimer{review_id});
}

// Gives nothing rather than partial texts when either asset is unknown, as an amount can't be
// written without its precision.
std::optional<ui::OrderAmounts> Model::order_amounts(const wallet::Wallet& wallet,
                                                     const QuoteAmounts& amounts) const {
    if (!order || !order->market) return std::nullopt;
    const auto& market = *order->market;
    const Assets assets = assets_of(*order, market);
    const KnownAssets known(wallet);
    const auto* deliver = known.find(assets.deliver);
    const auto* receive = known.find(assets.receive);
    if (deliver == nullptr || receive == nullptr) return std::nullopt;
    const auto& policy = velmarin_wallet::network::parameters(wallet.network).policy_asset;
    const double price = amounts.dealer_price;
    // A market quoted in the policy asset gets 8 decimals. Otherwise the size decides: 99.5 gets 4
    // and 100 gets 2.
    const int decimals = market.quote == policy ? 8 : std::abs(price) < 100 ? 4 : 2;
    return ui::OrderAmounts{
        .deliver = amount_text(amounts.deliver_amount, deliver->precision),
        .receive = amount_text(amounts.receive_amount, receive->precision),
        .price = fixed_text(price, decimals),
        .deliver_quote = assets.deliver_is_quote,
    };
}

ui::MarketOrder Model::order_view(const wallet::Wallet& wallet) const {
    ui::MarketOrder view;
    view.amount = amount;
    // A changed number shows that the model replaced the amount itself, apart from the text the
    // user types.
    view.form = revision;
    if (order) {
        view.side = order->side;
        view.amount_asset = order->amount_asset;
    }
    const KnownAssets known(wallet);
    const wallet::AssetInfo* delivered = nullptr;
    if (order && order->market) {
        // A market error doesn't end the view: the balance is still filled in when the amount
        // asset is known.
        if (auto checked = order::check_market(wallet, *order->market); !checked) {
            view.error = std::move(checked.error());
        }
        const Assets assets = assets_of(*order, *order->market);
        if (const auto* asset = known.find(assets.amount)) {
            view.balance =
                amount_text(wallet.balance_in(assets.amount, swap_account), asset->precision);
        }
        // Kept for the low balance case below, where the available coins are counted in the
        // deliver asset.
        delivered = known.find(assets.deliver);
    }

    namespace oq = ui::order_quote;
    // The order of these tests matters. A market error hides the quote, and a failure shows even
    // with no amount typed. An empty amount comes before a live quote, because a start without an
    // amount asks with a probe amount, and its figures must not look like the user's order.
    if (view.error) {
        view.quote = oq::Empty{};
    } else if (const auto* failed = std::get_if<quote_state::Failed>(&quote)) {
        view.quote = oq::Error{failed->text};
    } else if (text::trim(amount).empty()) {
        view.quote = oq::Empty{};
    } else if (const auto* live = std::get_if<quote_state::Quoted>(&quote)) {
        auto amounts = order_amounts(wallet, live->amounts);
        // Amounts that can't be written for lack of an asset show as waiting, not as an error.
        view.quote = amounts ? ui::OrderQuote(oq::Quote{std::move(*amounts)}) : oq::Waiting{};
    } else if (const auto* low = std::get_if<quote_state::LowBalance>(&quote)) {
        auto amounts = order_amounts(wallet, low->amounts);
        if (amounts && delivered) {
            view.quote = oq::LowBalance{std::move(*amounts),
                                        amount_text(low->available, delivered->precision)};
        } else {
            view.quote = oq::Waiting{};
        }
    } else {
        view.quote = oq::Waiting{};
    }
    return view;
}

ui::Pages Model::order_pages(const Wallets& wallets, Instant now) const {
    // Tested before the wallet and the review, so the sent page needs neither of them to be there
    // still.
    if (const auto* sent = std::get_if<accept_state::Sent>(&accept)) {
        return {ui::page::MarketOrderSent{base::ByteArray<32>(sent->txid.bytes)}};
    }
    const auto found = wallets.find(wallet_id);
    if (found == wallets.end() || !order || !order->market || !review) return {};
    const wallet::Wallet& w = found->second;
    // Taken from the review's frozen quote, not from `quote`, which may already hold a newer one.
    const auto amounts = order_amounts(w, review->quote.amounts);
    if (!amounts) return {};
    const auto& market = *order->market;
    const Assets assets = assets_of(*order, market);
    const KnownAssets known(w);
    const auto* deliver = known.find(assets.deliver);
    const auto* receive = known.find(assets.receive);
    const auto* quote_asset = known.find(market.quote);
    // Both fees are charged in one asset of the market, so this one supplies the precision and
    // ticker for the two of them.
    const auto* fee_asset =
        known.find(review->quote.amounts.fee_in_quote ? market.quote : market.base);
    const auto* ticker = known.find(assets.amount);
    // The page is shown whole or not at all; one unknown asset would leave a text without its
    // ticker.
    if (!deliver || !receive || !quote_asset || !fee_asset || !ticker) return {};
    const auto fee = [&](std::uint64_t value) {
        return amount_text(value, fee_asset->precision) + " " + fee_asset->ticker;
    };
    // Once the frozen quote has expired during an accept, `valid_for` is 0 while `accepting` keeps
    // the page in its progress state.
    return {ui::page::MarketOrderReview{
        .ticker = ticker->ticker,
        .deliver = amounts->deliver + " " + deliver->ticker,
        .receive = amounts->receive + " " + receive->ticker,
        .price = amounts->price + " " + quote_asset->ticker,
        .fixed_fee = fee(review->quote.amounts.fixed_fee),
        .server_fee = fee(review->quote.amounts.server_fee),
        .valid_for = seconds_left(now, review->quote.expires_at),
        .side = order->side,
        .accepting = std::holds_alternative<accept_state::Accepting>(accept),
    }};
}

}  // namespace velmarin_desktop::model::instant_swap
