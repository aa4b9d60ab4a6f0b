/*
 * Runs the page that shows one wallet's markets, with the order book, price chart and order form
 * of the selected one. Opening the page, choosing a market or a changed market list leads to a
 * selection, which resets book and chart to loading and, when the wallet is connected, subscribes
 * to both. Answers and later pushes reach the page only while its wallet and pair still match. The
 * view is built afresh from this state and shares the candle list with it. Order form outcomes go
 * through the model, after which the page is looked up again before further use.
 */
#include "velmarin_desktop/src/model/markets.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <memory>

#include "generated/velmarin_desktop/model_texts.h"
#include "platform/base/src/log.h"
#include "platform/base/src/overloaded.h"
#include "platform/codec/src/json/codec.h"
#include "velmarin_desktop/src/model/country_restrictions.h"
#include "velmarin_desktop/src/model/model.h"
#include "velmarin_desktop/src/model/num.h"
#include "velmarin_wallet/src/amount.h"
#include "velmarin_wallet/src/network.h"

namespace velmarin_desktop::model::markets {

namespace {

constexpr std::string_view kTarget = "velmarin_desktop::model::markets";
using base::log::Level;
namespace api = velmarin_api;
namespace mkt = velmarin_api::mkt;
namespace server = velmarin_wallet::server;
namespace amount = velmarin_wallet::amount;
namespace swap = instant_swap;
using mkt::AssetPair;
using Candles = std::vector<ui::Candle>;

constexpr std::string_view kUnexpected = "unexpected server response";

// Null once the wallet is closed, which callers have to expect when a late answer arrives. The
// pointer leads into the model's map and must not be kept beyond the wallet's removal.
const wallet::Wallet* find(const Model& model, WalletId id) {
    const auto found = model.wallets.find(id);
    return found == model.wallets.end() ? nullptr : &found->second;
}
wallet::Wallet* find(Model& model, WalletId id) {
    const auto found = model.wallets.find(id);
    return found == model.wallets.end() ? nullptr : &found->second;
}

// False for a closed wallet too, so callers need no separate check.
bool connected(const Model& model, WalletId id) {
    const wallet::Wallet* wallet = find(model, id);
    return wallet != nullptr && wallet->server_connected;
}

// The page of `wallet` while `pair` is its selected market: where a late answer finds nothing.
Page* page_for(Model& model, WalletId wallet, const AssetPair& pair) {
    // An empty selection compares unequal to any pair, so a page without a market takes no
    // answers. Matching is by wallet and pair, not by request: after switching from A to B and
    // back to A, the first answer for A still applies.
    if (!model.markets || model.markets->wallet != wallet || model.markets->selected != pair) {
        return nullptr;
    }
    return &*model.markets;
}

// The market answer of a server result, or the text that the page shows instead.
std::expected<mkt::Response*, std::string> market_answer(server::Result& result) {
    if (const auto* error = std::get_if<server::Error>(&result)) {
        return std::unexpected(error->what());
    }
    auto& response = std::get<api::Response>(result);
    // The response variant is indexed by the method number, so an answer to another method gives
    // null here. The returned pointer leads into `result`, which must outlive its use.
    auto* market = std::get_if<static_cast<std::size_t>(api::Method::Market)>(&response);
    if (market == nullptr) return std::unexpected(std::string(kUnexpected));
    return market;
}

// Wraps a market request in the general API request. The continuation gets the whole server result
// and unwraps it with market_answer.
void send_market(Model& model, WalletId wallet, mkt::Request request,
                 Continuation<server::Result> then, Effects& effects) {
    model.send_server_request(wallet, api::Request::make<api::Method::Market>(std::move(request)),
                              std::move(then), effects);
}

// Ends the loading state of the book: with the server's error text, with the fixed text for an
// answer of the wrong type, or with the orders.
void book_answered(Model& model, WalletId wallet, const AssetPair& pair, server::Result result) {
    Page* page = page_for(model, wallet, pair);
    if (page == nullptr) return;
    if (const auto* error = std::get_if<server::Error>(&result)) {
        VM_LOG_TO(kTarget, Level::Warn, "market subscribe failed: {}", error->what());
        page->book = book::Failed{error->what()};
        return;
    }
    // Server errors are handled above, so what can still fail is the type of the answer. A wrong
    // method and a wrong market response both end in the same text, which is why the error inside
    // `answer` is not read.
    auto answer = market_answer(result);
    auto* subscribed = answer ? std::get_if<mkt::SubscribeResponse>(*answer) : nullptr;
    if (subscribed == nullptr) {
        page->book = book::Failed{std::string(kUnexpected)};
        return;
    }
    VM_LOG_TO(kTarget, Level::Debug, "market {}: {} public orders", codec::json::debug_text(pair),
              subscribed->orders.size());
    page->book = book::Loaded{std::move(subscribed->orders)};
}

// Works as book_answered does, for the chart. The two answers are independent, so a book can be
// shown beside a failed chart and the other way round.
void chart_answered(Model& model, WalletId wallet, const AssetPair& pair, server::Result result) {
    Page* page = page_for(model, wallet, pair);
    if (page == nullptr) return;
    if (const auto* error = std::get_if<server::Error>(&result)) {
        VM_LOG_TO(kTarget, Level::Warn, "chart subscribe failed: {}", error->what());
        page->chart = ui::market_chart::Failed{error->what()};
        return;
    }
    auto answer = market_answer(result);
    auto* chart = answer ? std::get_if<mkt::ChartSubResponse>(*answer) : nullptr;
    if (chart == nullptr) {
        page->chart = ui::market_chart::Failed{std::string(kUnexpected)};
        return;
    }
    VM_LOG_TO(kTarget, Level::Debug, "market {}: {} chart points", codec::json::debug_text(pair),
              chart->data.size());
    // Made mutable, so that a later change may write through the list while nobody shares it.
    auto candles = std::make_shared<Candles>();
    candles->reserve(chart->data.size());
    for (const auto& point : chart->data) candles->push_back(candle(point));
    page->chart = ui::market_chart::Loaded{std::move(candles)};
}

// The page has already moved on when this arrives, so a failure changes nothing and is only
// logged.
void unsubscribed(Model&, Effects&, server::Result result) {
    if (const auto* error = std::get_if<server::Error>(&result)) {
        VM_LOG_TO(kTarget, Level::Debug, "market unsubscribe failed: {}", error->what());
    }
}

// The candle list of a loaded chart, for a change: the page's own list when nobody else holds
// it, else a copy that replaces it (the views already sent keep theirs).
Candles& own_candles(ui::market_chart::Loaded& loaded) {
    if (!loaded.candles) {
        loaded.candles = std::make_shared<Candles>();
    } else if (loaded.candles.use_count() > 1) {
        // A sent view that still holds the list makes the count 2, so the change goes to a copy
        // and the view keeps its candles. If no new view takes that copy, the next update finds a
        // count of 1 and writes in place.
        loaded.candles = std::make_shared<Candles>(*loaded.candles);
    }
    // Every list the page holds was made as a mutable vector (here or in chart_answered), so
    // writing through it is sound once the page is its only owner.
    return const_cast<Candles&>(*loaded.candles);
}

// Updates count only on a loaded chart; one that arrives while the chart is loading or has failed
// is dropped.
void apply_chart_update(Page& page, const api::ChartPoint& point) {
    auto* loaded = std::get_if<ui::market_chart::Loaded>(&page.chart);
    if (loaded == nullptr) return;
    Candles& candles = own_candles(*loaded);
    // A point with the time of the last candle replaces it, as the current candle is still
    // changing; another time starts a new one. With the last candle at 100, a point at 100
    // overwrites it and a point at 160 is appended. Only the last candle is compared.
    if (!candles.empty() && candles.back().time == point.time) {
        candles.back() = candle(point);
    } else {
        candles.push_back(candle(point));
    }
}

ui::MarketKind kind_of(api::MarketType type) {
    switch (type) {
        case api::MarketType::Stablecoin:
            return ui::MarketKind::Stablecoin;
        case api::MarketType::Amp:
            return ui::MarketKind::Amp;
        case api::MarketType::Token:
            return ui::MarketKind::Token;
    }
    // Reached only by a value outside the listed cases, which is shown as a token.
    return ui::MarketKind::Token;
}

ui::MarketId id_of(const AssetPair& pair) {
    return ui::MarketId{pair.base, pair.quote};
}
AssetPair pair_of(const ui::MarketId& id) {
    return AssetPair{id.base, id.quote};
}

// False as well while the wallet's market list has not been loaded.
bool lists(const wallet::Wallet& wallet, const AssetPair& pair) {
    return wallet.markets && std::ranges::any_of(*wallet.markets, [&](const mkt::MarketInfo& m) {
               return m.asset_pair == pair;
           });
}

// The chart's price decimals: 8 for an L-BTC quote, else by the last close or the last price.
std::uint8_t price_decimals(const Page& page, std::optional<double> last_price,
                            bool quote_is_policy) {
    if (quote_is_policy) return 8;
    std::optional<double> reference;
    // A loaded chart with no candles counts as having no close, so the last price decides instead.
    if (const auto* loaded = std::get_if<ui::market_chart::Loaded>(&page.chart);
        loaded != nullptr && loaded->candles && !loaded->candles->empty()) {
        reference = loaded->candles->back().close;
    } else {
        reference = last_price;
    }
    // With neither a close nor a last price the axis gets 4 decimals, as for small prices.
    if (!reference) return 4;
    return std::abs(*reference) < 100 ? 4 : 2;  // NaN compares false: 2
}

}  // namespace

// Picks the decimals for each price by itself: 99.5 gets 4 and 100 gets 2. The limit is tested
// before rounding, so 99.99999 still gets 4, and it uses the magnitude, so -150 gets 2.
std::string price_text(double price, bool quote_is_policy) {
    if (quote_is_policy) return num::fixed(price, 8);
    return num::fixed(price, std::abs(price) < 100 ? 4 : 2);
}

// Shows the markets of a wallet, which needs at least one entry in `accounts`. A page already open
// for the same wallet is kept, with its order form and selection.
void open(Model& model, WalletId wallet, const std::optional<ui::MarketId>& market,
          Effects& effects) {
    const wallet::Wallet* record = find(model, wallet);
    if (record == nullptr || record->accounts.empty()) {
        // Without such an account, a page that is open is closed as well, even if it belongs to
        // another wallet.
        close(model, effects);
        model.show_error(texts::markets::error::no_liquid_accounts());
        return;
    }
    // Closing the other wallet's page first ends its order and its subscriptions before the page
    // is replaced.
    if (model.markets && model.markets->wallet != wallet) close(model, effects);
    if (!model.markets) {
        model.markets = Page{wallet,       swap::Model::order_form(wallet), false, book::Loading{},
                             std::nullopt, ui::market_chart::Loading{}};
        // One quote subscription per wallet: the popup of the same wallet keeps it.
        if (model.instant_swap && model.instant_swap->wallet_id == wallet) {
            auto& form = model.markets->order;
            // The form is marked paused before it is restarted, so the restart already runs with
            // the flag set.
            form.paused = true;
            model.process_instant_swap(swap::Which::OrderForm, form.restart(model.wallets),
                                       effects);
        }
    }
    // A market named by the caller is taken without the check against the list that update makes.
    // Once the list is loaded, a sync moves the page off a market that is not in it. Without a
    // named market, sync keeps the current one or picks the first row.
    if (market) {
        select(model, pair_of(*market), effects);
    } else {
        sync(model, wallet, effects);
    }
}

// Ends the order, drops the page and then unsubscribes. It does nothing when no page is open, so
// callers need not check.
void close(Model& model, Effects& effects) {
    if (!model.markets) return;
    model.process_instant_swap(swap::Which::OrderForm, model.markets->order.close_order(), effects);
    // Processing the outcomes works on the whole model, so the page is checked again before it is
    // read.
    if (!model.markets) return;
    // These are copied out because the reset destroys the page, while unsubscribe still needs the
    // wallet and the pair.
    const WalletId wallet = model.markets->wallet;
    const auto selected = model.markets->selected;
    const bool subscribed = model.markets->subscribed;
    model.markets.reset();
    if (selected && subscribed) unsubscribe(model, wallet, *selected, effects);
}

void update(Model& model, const ui::UiMarkets& message, Effects& effects) {
    if (!model.markets) return;
    std::visit(
        base::Overloaded{
            [&](const ui::markets_msg::Select& select_msg) {
                const wallet::Wallet* wallet = find(model, model.markets->wallet);
                const AssetPair pair = pair_of(select_msg.id);
                // The message may come from a view drawn before the list changed, so the pair has
                // to be listed still.
                if (wallet == nullptr || !lists(*wallet, pair)) return;
                select(model, pair, effects);
            },
            [&](const ui::markets_msg::OpenAsset& open_asset) {
                asset_details::open(model, model.markets->wallet, open_asset.asset_id, effects);
            },
            [&](const ui::markets_msg::Order& order) {
                // Accept unlocks the keys first; the form takes every other message itself.
                if (std::holds_alternative<ui::order_msg::Accept>(order.msg)) {
                    model.start_accept(swap::Which::OrderForm, effects);
                    return;
                }
                auto outcomes =
                    model.markets->order.update_order(model.wallets, order.msg, model.elapsed);
                model.process_instant_swap(swap::Which::OrderForm, std::move(outcomes), effects);
            },
        },
        message);
}

// Makes `pair` the page's market. The state is switched before the requests are sent, so that
// their answers match the page and those for the old pair no longer do.
void select(Model& model, const AssetPair& pair, Effects& effects) {
    if (!model.markets) return;
    Page& page = *model.markets;
    // Only a pair that is both selected and subscribed is left alone. The same pair without a
    // subscription passes on and is subscribed again.
    if (page.selected == pair && page.subscribed) return;
    // The old values are saved before the page is overwritten; they decide below whether there is
    // something to unsubscribe.
    const auto old = page.selected;
    const bool was_subscribed = page.subscribed;
    const WalletId wallet = page.wallet;
    page.selected = pair;
    // Cleared here and set again by subscribe only when the wallet is connected. Offline it stays
    // false, and that is how sync knows to subscribe later.
    page.subscribed = false;
    page.book = book::Loading{};
    page.chart = ui::market_chart::Loading{};
    // Skipped when the pair is unchanged, and when no requests were sent for the old one.
    if (old && *old != pair && was_subscribed) unsubscribe(model, wallet, *old, effects);
    subscribe(model, pair, effects);
    if (!model.markets) return;
    model.process_instant_swap(swap::Which::OrderForm,
                               model.markets->order.set_market(model.wallets, pair), effects);
    country_restrictions::market_shown(model, wallet, pair.base);
}

// Sends the book and the chart request for `pair`, which has to be the selected pair already, or
// page_for drops the answers.
void subscribe(Model& model, const AssetPair& pair, Effects& effects) {
    if (!model.markets) return;
    const WalletId wallet = model.markets->wallet;
    if (!connected(model, wallet)) return;
    // Means that the requests were sent, not that they succeeded: a failed answer shows in the
    // book or chart and leaves the flag set.
    model.markets->subscribed = true;
    send_market(
        model, wallet, mkt::Request{mkt::SubscribeRequest{pair}},
        [wallet, pair](Model& m, Effects&, server::Result result) {
            book_answered(m, wallet, pair, std::move(result));
        },
        effects);
    send_market(
        model, wallet, mkt::Request{mkt::ChartSubRequest{pair}},
        [wallet, pair](Model& m, Effects&, server::Result result) {
            chart_answered(m, wallet, pair, std::move(result));
        },
        effects);
}

// Takes the wallet as an argument instead of reading it from the page, because close calls this
// after the page is gone.
void unsubscribe(Model& model, WalletId wallet, const AssetPair& pair, Effects& effects) {
    wallet::Wallet* record = find(model, wallet);
    if (record == nullptr) return;
    // The stored prices go even when the wallet is offline, so view does not show an old price if
    // the market is selected again.
    record->market_prices.erase(pair);
    if (!record->server_connected) return;
    send_market(model, wallet, mkt::Request{mkt::UnsubscribeRequest{pair}}, unsubscribed, effects);
    send_market(model, wallet, mkt::Request{mkt::ChartUnsubRequest{pair}}, unsubscribed, effects);
}

// Brings the page in line with the wallet's market list and connection: it keeps a listed
// selection, replaces one that is gone, and clears it when no market is left. Repeated calls do no
// harm, since a subscribed and listed market is left as it is.
void sync(Model& model, WalletId wallet, Effects& effects) {
    if (!model.markets || model.markets->wallet != wallet) return;
    const wallet::Wallet* record = find(model, wallet);
    // Until the list is loaded nothing can be said about the selection, so it stays.
    if (record == nullptr || !record->markets) return;
    Page& page = *model.markets;
    if (page.selected && lists(*record, *page.selected)) {
        // After a reconnect the still-listed market is subscribed again.
        if (!page.subscribed) subscribe(model, *page.selected, effects);
        return;
    }
    const auto rows = market_rows(model, wallet);
    if (rows.empty()) {
        // The book and chart stay as they are: nothing is left to unsubscribe them from.
        page.selected.reset();
        page.subscribed = false;
        model.process_instant_swap(swap::Which::OrderForm,
                                   page.order.set_market(model.wallets, std::nullopt), effects);
        return;
    }
    // The first row is the default market, so the sort order in market_rows decides which one that
    // is.
    select(model, pair_of(rows.front().id), effects);
}

// Applies a server push to the page. Pushes about another wallet or pair are dropped by page_for,
// and those for a book or chart that is not loaded are dropped as well.
void on_notification(Model& model, WalletId wallet, const mkt::Notification& notification) {
    // The pair a push of the book or the chart is about, and the page it applies to.
    const auto target = [&](const AssetPair& pair) -> Page* {
        return page_for(model, wallet, pair);
    };
    std::visit(base::Overloaded{
                   [&](const mkt::PublicOrderCreatedNotif& created) {
                       Page* page = target(created.order.asset_pair);
                       auto* loaded = page ? std::get_if<book::Loaded>(&page->book) : nullptr;
                       if (loaded == nullptr) return;
                       // An order with the same id is removed first, so a push for an order
                       // already in the book replaces it instead of listing it twice.
                       std::erase_if(loaded->orders, [&](const mkt::PublicOrder& o) {
                           return o.order_id == created.order.order_id;
                       });
                       // The place in the list does not matter, because order_rows sorts the
                       // orders for each view.
                       loaded->orders.push_back(created.order);
                   },
                   [&](const mkt::PublicOrderRemovedNotif& removed) {
                       Page* page = target(removed.asset_pair);
                       auto* loaded = page ? std::get_if<book::Loaded>(&page->book) : nullptr;
                       if (loaded == nullptr) return;
                       std::erase_if(loaded->orders, [&](const mkt::PublicOrder& o) {
                           return o.order_id == removed.order_id;
                       });
                   },
                   [&](const mkt::ChartUpdateNotif& update) {
                       if (Page* page = target(update.asset_pair)) {
                           apply_chart_update(*page, update.update);
                       }
                   },
                   [&](const auto&) {
                       // The remaining kinds of notification change nothing on this page.
                       VM_LOG_TO(kTarget, Level::Debug, "ignored market notification: {}",
                                 codec::json::debug_text(notification));
                   },
               },
               static_cast<const mkt::Notification::variant&>(notification));
}

// Builds the page for the interface from the current state, or nothing when the wallet is closed.
// The market part is filled only when a market is selected and still listed; otherwise the rows go
// out alone.
std::optional<ui::UiPage> view(const Page& page, const Model& model) {
    const wallet::Wallet* wallet = find(model, page.wallet);
    if (wallet == nullptr) return std::nullopt;
    ui::page::Markets out;
    out.rows = market_rows(model, page.wallet);
    out.connected = wallet->server_connected;
    out.markets_loaded = wallet->markets.has_value();
    if (!page.selected) return out;
    const ui::MarketId selected = id_of(*page.selected);
    // Searched in the finished rows, which already hold the tickers, icons and kind that the
    // market part needs.
    const auto row = std::ranges::find(out.rows, selected, &ui::MarketRow::id);
    if (row == out.rows.end()) return out;

    // Prices quoted in the network's policy asset are shown with 8 decimals; the flag goes to each
    // price and total below.
    const bool policy =
        selected.quote == velmarin_wallet::network::parameters(wallet->network).policy_asset;
    std::optional<double> last_price, ind_price;
    // No entry leaves both prices unset, and their fields in the view stay empty.
    if (const auto price = wallet->market_prices.find(*page.selected);
        price != wallet->market_prices.end()) {
        last_price = price->second.last_price;
        ind_price = price->second.ind_price;
    }
    ui::page::MarketView market;
    market.base_ticker = row->base_ticker;
    market.quote_ticker = row->quote_ticker;
    market.id = row->id;
    market.base_icon = row->base_icon;
    market.quote_icon = row->quote_icon;
    market.kind = row->kind;
    if (last_price) market.last_price = price_text(*last_price, policy);
    if (ind_price) market.indicative_price = price_text(*ind_price, policy);
    // A failed book counts as loaded, so the interface stops waiting and can show the error set
    // below.
    market.book_loaded = !std::holds_alternative<book::Loading>(page.book);
    if (const auto* failed = std::get_if<book::Failed>(&page.book)) {
        market.book_error = failed->error;
    }
    if (const auto* loaded = std::get_if<book::Loaded>(&page.book)) {
        // Order amounts are in units of the base asset, so its precision applies to both sides of
        // the book.
        const std::uint8_t precision = market_asset(model, page.wallet, selected.base).precision;
        market.bids = order_rows(loaded->orders, ui::TradeSide::Buy, precision, policy);
        market.asks = order_rows(loaded->orders, ui::TradeSide::Sell, precision, policy);
    }
    // This copy shares the candle list with the page. As long as the view is held, own_candles
    // copies the list before changing it.
    market.chart = page.chart;
    market.price_decimals = price_decimals(page, last_price, policy);
    market.order = page.order.order_view(*wallet);
    out.market = std::move(market);
    return out;
}

// Finds a market that trades `asset` on either side. The kind that comes first in ui::MarketKind
// wins, and the strict comparison keeps the earlier market in the list when kinds are equal.
std::optional<mkt::MarketInfo> market_of(const Model& model, WalletId wallet,
                                         const ui::AssetId& asset) {
    const wallet::Wallet* record = find(model, wallet);
    if (record == nullptr || !record->markets) return std::nullopt;
    std::optional<mkt::MarketInfo> best;
    for (const auto& market : *record->markets) {
        if (market.asset_pair.base != asset && market.asset_pair.quote != asset) continue;
        if (!best || kind_of(market.type_) < kind_of(best->type_)) best = market;
    }
    return best;
}

std::vector<ui::MarketRow> market_rows(const Model& model, WalletId wallet) {
    std::vector<ui::MarketRow> rows;
    const wallet::Wallet* record = find(model, wallet);
    if (record == nullptr || !record->markets) return rows;
    rows.reserve(record->markets->size());
    for (const auto& market : *record->markets) {
        AssetView base = market_asset(model, wallet, market.asset_pair.base);
        AssetView quote = market_asset(model, wallet, market.asset_pair.quote);
        rows.push_back(ui::MarketRow{std::move(base.ticker), std::move(quote.ticker),
                                     id_of(market.asset_pair), base.icon, quote.icon,
                                     kind_of(market.type_)});
    }
    // The stable sort groups the rows by kind and keeps the server's order within a kind.
    std::ranges::stable_sort(rows, {}, &ui::MarketRow::kind);
    return rows;
}

// Always gives something to show: a default view for a closed wallet, and the placeholder of
// KnownAsset::unknown for an asset that is not known. The icon comes from the wallet's own market
// assets and stays unset without an entry there.
AssetView market_asset(const Model& model, WalletId wallet, const ui::AssetId& asset) {
    AssetView out;
    const wallet::Wallet* record = find(model, wallet);
    if (record == nullptr) return out;
    const auto known = wallet::known_asset(model, record->network, asset)
                           .value_or(wallet::KnownAsset::unknown(asset));
    out.ticker = known.ticker;
    out.precision = known.precision;
    const auto info = std::ranges::find(record->market_assets, asset, &wallet::AssetInfo::asset_id);
    if (info != record->market_assets.end()) out.icon = info->image;
    return out;
}

std::vector<ui::OrderRow> order_rows(const std::vector<mkt::PublicOrder>& orders,
                                     ui::TradeSide side, std::uint8_t base_precision,
                                     bool quote_is_policy) {
    const mkt::TradeDir dir = side == ui::TradeSide::Buy ? mkt::TradeDir::Buy : mkt::TradeDir::Sell;
    // Pointers avoid copying the orders for the sort; they stay valid because `orders` is not
    // changed here.
    std::vector<const mkt::PublicOrder*> kept;
    kept.reserve(orders.size());
    for (const auto& order : orders) {
        if (order.trade_dir == dir) kept.push_back(&order);
    }
    // The best price comes first on both sides: bids of 10, 12 and 11 become 12, 11, 10, and the
    // same asks become 10, 11, 12.
    const bool descending = side == ui::TradeSide::Buy;
    std::ranges::stable_sort(
        kept, [descending](const mkt::PublicOrder* a, const mkt::PublicOrder* b) {
            // The total order of doubles keeps the sort sound whatever the server sends (-0 < +0).
            const double pa = a->price.value(), pb = b->price.value();
            const std::strong_ordering by_price =
                descending ? std::strong_order(pb, pa) : std::strong_order(pa, pb);
            if (by_price != 0) return by_price < 0;
            // Equal prices are ordered by id, so rows do not change places between views when a
            // push moves an order within the list.
            return a->order_id < b->order_id;
        });
    // Known assets have at most 8 decimals.
    const std::uint8_t digits = std::min<std::uint8_t>(base_precision, 8);
    const auto precision = amount::AssetPrecision::try_from(digits).value();
    const double scale = std::pow(10.0, digits);
    std::vector<ui::OrderRow> rows;
    rows.reserve(kept.size());
    for (const mkt::PublicOrder* order : kept) {
        const double price = order->price.value();
        // The amount is an integer in the smallest unit, so it is scaled down first: 12345 at
        // precision 2 is 123.45, and at a price of 2 the total is 246.9. Binary rounding here
        // affects only the text shown.
        const double total = static_cast<double>(order->amount) / scale * price;
        // Decimals are chosen row by row, so one book can show 99.5 with 4 decimals next to 100.5
        // with 2.
        rows.push_back(ui::OrderRow{price_text(price, quote_is_policy),
                                    amount::format_amount(order->amount, precision),
                                    num::fixed(total, quote_is_policy ? 8 : 2), order->online});
    }
    return rows;
}

// Used for the first load and for updates alike, so both give the same candles. The values are
// matched by position and must follow the field order of ui::Candle.
ui::Candle candle(const api::ChartPoint& point) {
    return ui::Candle{point.time, point.open, point.high, point.low, point.close, point.volume};
}

}  // namespace velmarin_desktop::model::markets
