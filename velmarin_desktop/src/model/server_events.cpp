// What a wallet does with the events of its trading-server session: the requests it sends when
// the link comes up, what it resets when the link drops, the pushed notifications, and the
// continuations of its own requests; and the market-asset list made of its markets.
#include <cmath>
#include <set>

#include "platform/base/src/log.h"
#include "platform/base/src/overloaded.h"
#include "platform/codec/src/json/codec.h"
#include "velmarin_desktop/src/model/model.h"

namespace velmarin_desktop::model::wallet {

namespace {

constexpr std::string_view kTarget = "velmarin_desktop::model::wallet";
using base::log::Level;
namespace server = velmarin_wallet::server;
namespace api = velmarin_api;
namespace mkt = velmarin_api::mkt;
namespace sv = velmarin_api::subscribed_value;

// 21 million bitcoin in satoshi, and the largest payout transaction the peg service builds.
constexpr std::uint64_t kMaxFixedFee = 2'100'000'000'000'000;
constexpr std::uint64_t kMaxPayoutVsize = 100'000;

// The pointer leads into the model's own map and is null once the wallet is gone. Request
// continuations therefore capture the id and call this again when the reply arrives, instead of
// holding a pointer across the wait.
Wallet* find(Model& model, WalletId id) {
    const auto found = model.wallets.find(id);
    return found == model.wallets.end() ? nullptr : &found->second;
}

// The reply of method M, when the result is one.
template <api::Method M>
auto* reply(server::Result& result) {
    // The method's numeric value is used as the index into the Response variant, so the variant's
    // alternatives must stay in the order of the Method values. The result is null both for an
    // error and for a reply to a different method, so callers test failure() first to tell the two
    // apart.
    auto* response = std::get_if<api::Response>(&result);
    return response ? std::get_if<static_cast<std::size_t>(M)>(response) : nullptr;
}

const server::Error* failure(const server::Result& result) {
    return std::get_if<server::Error>(&result);
}

// A fee rate of the server's own fee: a fraction of the amount.
bool is_fraction(double rate) {
    // NaN and the infinities fail the first test. A rate of 1 is refused as well, since the fee
    // would then take the whole amount: 0.001 passes, 1.0 and -0.001 do not.
    return std::isfinite(rate) && rate >= 0 && rate < 1;
}

// Whether the pushed value is one the peg forms can compute with.
bool plausible(const api::SubscribedValue& value) {
    // The last lambda is a template, so it is chosen just for kinds without a lambda of their own
    // and lets them through. A newly added kind is thus accepted unchecked until it gets a case
    // here.
    return std::visit(
        base::Overloaded{
            [](const sv::PegInFixedFee& v) { return v.fixed_fee <= kMaxFixedFee; },
            [](const sv::PegInFeeRate& v) { return is_fraction(v.fee_rate); },
            [](const sv::PegOutFeeRate& v) { return is_fraction(v.fee_rate); },
            [](const sv::PegOutNextBlockFeeRate& v) {
                // This rate is not a fraction of the amount, so it has no upper bound: 250.0 is
                // accepted here while is_fraction would refuse it.
                return std::isfinite(v.fee_rate.value) && v.fee_rate.value >= 0;
            },
            [](const sv::PegOutFixedFeeVsize& v) { return v.vsize <= kMaxPayoutVsize; },
            [](const auto&) { return true; },
        },
        value);
}

// Stores one pushed value for the wallet, and rebuilds the transaction list just when the value
// changes what tx_list::waiting_pegs returns, since most of the list does not depend on these
// values.
void subscribed_value(Model& model, WalletId id, const api::SubscribedValue& value) {
    VM_LOG_TO(kTarget, Level::Debug, "subscribed value: {}", codec::json::debug_text(value));
    // The check comes before anything is stored, so after a bad push the wallet keeps the last
    // good value of that kind.
    if (!plausible(value)) {
        VM_LOG_TO(kTarget, Level::Error, "the server sent an invalid value, ignored");
        return;
    }
    Wallet* wallet = find(model, id);
    if (wallet == nullptr) return;
    // Keyed by the value's own type: the two enumerations list their last two kinds in
    // opposite orders.
    const auto before = tx_list::waiting_pegs(*wallet);
    // One value is held per kind and a newer one replaces it. The result of waiting_pegs has to be
    // taken before this line, or the comparison below would compare the new state with itself.
    wallet->subscribed_values.insert_or_assign(api::type_of(value), value);
    if (tx_list::waiting_pegs(*wallet) != before) transactions::rebuild(model, id);
}

// Shared end of both ways a peg status arrives: the server's push and the reply to
// request_peg_status. A status for an order already in the map replaces the earlier one.
void store_peg_status(Model& model, WalletId id, api::PegStatus status) {
    VM_LOG_TO(kTarget, Level::Debug, "peg status: {}", codec::json::debug_text(status));
    if (Wallet* wallet = find(model, id)) {
        // The id is copied out first, so that the map key does not refer into the object that is
        // moved from in the same call.
        auto order_id = status.order_id;
        wallet->peg_statuses.insert_or_assign(order_id, std::move(status));
    }
    transactions::rebuild(model, id);
}

void market_notification(Model& model, WalletId id, mkt::Notification& notification,
                         Effects& effects) {
    std::visit(
        base::Overloaded{
            [&](mkt::MarketAddedNotif& added) {
                // A copy, because it is still compared in the erase below and added.market is
                // moved into the list afterwards.
                const auto pair = added.market.asset_pair;
                VM_LOG_TO(kTarget, Level::Info, "market added: {}", codec::json::debug_text(pair));
                Wallet* wallet = find(model, id);
                // The list is unset until the first ListMarkets reply. An addition pushed before
                // that is dropped, as there is no list to edit yet and the reply brings a whole
                // one.
                if (wallet == nullptr || !wallet->markets) return;
                // Erasing the pair first makes a repeated addition a replacement: the same pair
                // pushed twice leaves one entry, holding the later data, at the end of the list.
                std::erase_if(*wallet->markets,
                              [&](const auto& m) { return m.asset_pair == pair; });
                wallet->markets->push_back(std::move(added.market));
                rebuild_market_assets(model, id, effects);
            },
            [&](mkt::MarketRemovedNotif& removed) {
                VM_LOG_TO(kTarget, Level::Info, "market removed: {}",
                          codec::json::debug_text(removed.asset_pair));
                Wallet* wallet = find(model, id);
                if (wallet == nullptr || !wallet->markets) return;
                // A pair that is not in the list erases nothing, so a repeated removal does no
                // harm; the assets are simply rebuilt to the same result.
                std::erase_if(*wallet->markets,
                              [&](const auto& m) { return m.asset_pair == removed.asset_pair; });
                rebuild_market_assets(model, id, effects);
            },
            [&](mkt::PublicOrderCreatedNotif&) {
                // The whole variant is passed on, not the alternative matched here, because
                // markets::on_notification takes an mkt::Notification.
                markets::on_notification(model, id, notification);
            },
            [&](mkt::PublicOrderRemovedNotif&) {
                markets::on_notification(model, id, notification);
            },
            [&](mkt::ChartUpdateNotif&) { markets::on_notification(model, id, notification); },
            [&](mkt::QuoteNotif& quote) { model.instant_swap_quote(id, quote, effects); },
            [&](mkt::MarketPriceNotif& price) {
                Wallet* wallet = find(model, id);
                if (wallet == nullptr) return;
                // Turns a price that may be absent into an optional double, so that a missing
                // price stays distinct from a price of zero.
                const auto value = [](const auto& pushed) -> std::optional<double> {
                    if (!pushed) return std::nullopt;
                    return pushed->value();
                };
                // Both prices are replaced together. A push with an index price but no last price
                // therefore clears a last price stored earlier for the pair.
                wallet->market_prices.insert_or_assign(
                    price.asset_pair,
                    markets::Price{value(price.ind_price), value(price.last_price)});
            },
            [&](mkt::TxBroadcastNotif& broadcast) {
                on_tx_broadcast(model, id, broadcast.tx, effects);
            },
            [&](auto&) {
                VM_LOG_TO(kTarget, Level::Debug, "ignored server notification: {}",
                          codec::json::debug_text(notification));
            },
        },
        notification);
}

// First level of the dispatch of pushes. Market notifications form a variant of their own inside
// this one and are unpacked by market_notification; kinds without a case are logged at debug level
// and dropped.
void notification(Model& model, WalletId id, api::Notification& pushed, Effects& effects) {
    std::visit(
        base::Overloaded{
            [&](api::ServerStatus& status) {
                if (Wallet* wallet = find(model, id)) wallet->server_status = std::move(status);
            },
            [&](api::PegStatus& status) { store_peg_status(model, id, std::move(status)); },
            [&](api::SubscribedValueNotification& value) {
                subscribed_value(model, id, value.value);
            },
            [&](mkt::Notification& market) { market_notification(model, id, market, effects); },
            [&](auto&) {
                VM_LOG_TO(kTarget, Level::Debug, "ignored server notification: {}",
                          codec::json::debug_text(pushed));
            },
        },
        pushed);
}

// Asks for the full market list. On an error or an unexpected reply the wallet keeps the list it
// had, which after a reconnection is the one from the previous session.
void list_markets(Model& model, WalletId id, Effects& effects) {
    model.send_server_request(
        id, api::Request::make<api::Method::Market>(mkt::Request{mkt::ListMarketsRequest{}}),
        [id](Model& m, Effects& e, server::Result result) {
            if (const auto* error = failure(result)) {
                VM_LOG_TO(kTarget, Level::Warn, "ListMarkets failed: {}", error->what());
                return;
            }
            auto* market = reply<api::Method::Market>(result);
            // The reply is unpacked in two steps, first the Market method and then the kind of
            // market response. Either mismatch ends as null and is reported by the same test.
            auto* listed = market ? std::get_if<mkt::ListMarketsResponse>(market) : nullptr;
            if (listed == nullptr) {
                VM_LOG_TO(kTarget, Level::Error, "unexpected ListMarkets response");
                return;
            }
            VM_LOG_TO(kTarget, Level::Info, "loaded {} markets", listed->markets.size());
            Wallet* wallet = find(m, id);
            if (wallet == nullptr) return;
            // The list is replaced, not merged, so markets that vanished while the link was down
            // disappear here. The asset list is derived from it and has to be rebuilt afterwards.
            wallet->markets = std::move(listed->markets);
            rebuild_market_assets(m, id, e);
        },
        effects);
}

// Fetches the status once per connection. Later changes arrive as pushes, which write the same
// field, so whichever comes last stands.
void server_status(Model& model, WalletId id, Effects& effects) {
    model.send_server_request(
        id, api::Request::make<api::Method::ServerStatus>(),
        [id](Model& m, Effects&, server::Result result) {
            if (const auto* error = failure(result)) {
                VM_LOG_TO(kTarget, Level::Warn, "ServerStatus failed: {}", error->what());
                return;
            }
            auto* status = reply<api::Method::ServerStatus>(result);
            if (status == nullptr) {
                VM_LOG_TO(kTarget, Level::Error, "unexpected ServerStatus response");
                return;
            }
            if (Wallet* wallet = find(m, id)) wallet->server_status = std::move(*status);
        },
        effects);
}

// The continuation needs neither the wallet nor its id, since the reply just confirms the
// subscription. The type is captured to name the failed subscription in the log.
void subscribe_value(Model& model, WalletId id, api::SubscribedValueType type, Effects& effects) {
    model.send_server_request(
        id, api::Request::make<api::Method::SubscribeValue>(api::SubscribeValueRequest{type}),
        [type](Model&, Effects&, server::Result result) {
            if (const auto* error = failure(result)) {
                VM_LOG_TO(kTarget, Level::Warn, "SubscribeValue {} failed: {}",
                          api::to_string(type), error->what());
                return;
            }
            // The values themselves come as notifications.
            if (reply<api::Method::SubscribeValue>(result) == nullptr) {
                VM_LOG_TO(kTarget, Level::Error, "unexpected SubscribeValue response");
            }
        },
        effects);
}

// Runs at every connection, not just the first, so requests and subscriptions are made anew for
// each session. Everything needed from the wallet is read before the first call that gets the
// whole model; the pointer is not used after that.
void connected(Model& model, WalletId id, Effects& effects) {
    Wallet* wallet = find(model, id);
    if (wallet == nullptr) return;
    VM_LOG_TO(kTarget, Level::Info, "server connected: {}", wallet->path);
    wallet->server_connected = true;
    wallet->asset_swap_addresses.clear();
    std::vector<api::HashN<32>> orders;
    orders.reserve(wallet->pegs.size());
    // The order ids are copied out, so that the loop at the end does not walk wallet->pegs while
    // requests are being sent through the model.
    for (const auto& peg : wallet->pegs) orders.push_back(peg.order_id);
    const auto network = wallet->network;
    // A wallet without accounts skips the market, country, swap and payjoin requests. It still
    // gets the server status, the subscribed values and its peg statuses.
    if (!wallet->accounts.empty()) {
        list_markets(model, id, effects);
        country_restrictions::load(model, id, effects);
        model.instant_swap_server_connected(id, effects);
        model.load_payjoin_assets(id, effects);
    }
    // One refresh cycle per network: a second wallet of the network joins the running one.
    const auto prices = model.prices.find(network);
    // A missing price entry or one without a timer means that no cycle is running for this
    // network, so this connection starts one.
    if (prices == model.prices.end() || !prices->second.refresh_timer) {
        portfolio::refresh(model, network, effects);
    }
    server_status(model, id, effects);
    for (const auto type : api::kSubscribedValueTypes) subscribe_value(model, id, type, effects);
    for (const auto& order : orders) request_peg_status(model, id, order, effects);
}

// Resets what depended on the live link. The swap popup, the order form and the market page each
// name their own wallet, so the three tests are independent and more than one may apply. The
// wallet is looked up again at the end because the swap calls in between were given the whole
// model.
void disconnected(Model& model, WalletId id, const std::string& reason, Effects& effects) {
    Wallet* wallet = find(model, id);
    if (wallet == nullptr) return;
    VM_LOG_TO(kTarget, Level::Warn, "server disconnected: {}: {}", wallet->path, reason);
    wallet->server_connected = false;
    if (model.instant_swap && model.instant_swap->wallet_id == id) {
        model.instant_swap->server_disconnected();
        model.process_instant_swap(instant_swap::Which::Popup, {}, effects);
    }
    if (model.markets && model.markets->order.wallet_id == id) {
        model.markets->order.server_disconnected();
        model.process_instant_swap(instant_swap::Which::OrderForm, {}, effects);
    }
    if (model.markets && model.markets->wallet == id) {
        // With the subscription flag down and the book back in Loading, the page does not go on
        // showing orders of the lost session as current.
        model.markets->subscribed = false;
        model.markets->book = markets::book::Loading{};
    }
    // Markets, status and values stay until the next connection replaces them; prices are live.
    if (Wallet* still = find(model, id)) still->market_prices.clear();
}

}  // namespace

// Entry point for session events. Events for a wallet that is no longer in the model are dropped
// here, before any handler runs.
void on_server_event(Model& model, WalletId id, server::Event event, Effects& effects) {
    if (!model.wallets.contains(id)) return;
    std::visit(base::Overloaded{
                   [&](server::event::Connected&) { connected(model, id, effects); },
                   [&](server::event::Disconnected& lost) {
                       disconnected(model, id, lost.error, effects);
                   },
                   [&](server::event::Response& stray) {
                       // Replies normally reach the lambdas given to send_server_request, so one
                       // that arrives here has no continuation to run and is just logged.
                       VM_LOG_TO(kTarget, Level::Error,
                                 "unexpected server response {}, the model dispatches them",
                                 server::debug_text(stray.req_id));
                   },
                   [&](server::event::Notification& pushed) {
                       // A notification event may carry no content; it is then passed over without
                       // a log entry.
                       if (pushed.notification)
                           notification(model, id, *pushed.notification, effects);
                   },
               },
               event);
}

void request_peg_status(Model& model, WalletId id, const api::HashN<32>& order_id,
                        Effects& effects) {
    // Both captures are copies, because the reply comes after this call has returned and order_id
    // is a reference to the caller's object. The order id serves just the failure log; the status
    // brings its own.
    model.send_server_request(
        id, api::Request::make<api::Method::PegStatus>(api::PegStatusRequest{order_id}),
        [id, order_id](Model& m, Effects&, server::Result result) {
            if (const auto* error = failure(result)) {
                VM_LOG_TO(kTarget, Level::Warn, "PegStatus {} failed: {}", order_id.to_string(),
                          error->what());
                return;
            }
            auto* status = reply<api::Method::PegStatus>(result);
            if (status == nullptr) {
                VM_LOG_TO(kTarget, Level::Error, "unexpected PegStatus response");
                return;
            }
            store_peg_status(m, id, std::move(*status));
        },
        effects);
}

// Derives the wallet's asset list from its markets and then tells the registry, the swap and the
// market page. It must run after every change to wallet->markets, and does nothing while that list
// is unset.
void rebuild_market_assets(Model& model, WalletId id, Effects& effects) {
    Wallet* wallet = find(model, id);
    if (wallet == nullptr || !wallet->markets) return;
    const Network network = wallet->network;
    const auto& policy = velmarin_wallet::network::parameters(network).policy_asset;
    // With P as the policy asset and the markets A/P and B/P, wanted becomes {A, B} and met {A, B,
    // P}. If B is unknown, assets holds A then P, in order of first appearance, and unknown is 1.
    std::set<elements::AssetId> wanted;
    std::set<elements::AssetId> met;
    std::vector<AssetInfo> assets;
    std::size_t unknown = 0;
    for (const auto& market : *wallet->markets) {
        for (const auto* asset : {&market.asset_pair.base, &market.asset_pair.quote}) {
            if (*asset != policy) wanted.insert(*asset);
            // insert reports false for an asset seen before, so one that is in ten markets is
            // listed, or counted as unknown, once.
            if (!met.insert(*asset).second) continue;
            auto known = known_asset(model, network, *asset);
            if (!known) {
                ++unknown;
                continue;
            }
            const ui::ImageId image = model.asset_icon(network, *asset, effects);
            assets.push_back(AssetInfo{*asset, std::move(known->name), std::move(known->ticker),
                                       known->precision, image});
        }
    }
    VM_LOG_TO(kTarget, Level::Info, "{} markets with {} known assets, {} unknown",
              wallet->markets->size(), assets.size(), unknown);
    // The new list is in place before the calls below, so whatever they read from the wallet is
    // already up to date.
    wallet->market_assets = std::move(assets);
    // The set holds known assets as well as unknown ones; just the policy asset is left out.
    model.registry_want(network, wanted, effects);
    model.instant_swap_markets_changed(id, effects);
    markets::sync(model, id, effects);
}

}  // namespace velmarin_desktop::model::wallet
