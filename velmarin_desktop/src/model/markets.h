// The Markets content of the main page: the active wallet's market list, and for the selected
// market its live order book, its price chart, its prices and the order form. Requests go out
// over the wallet's server link; the book and the chart follow the server's pushes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "velmarin_api/src/chart_point.h"
#include "velmarin_api/src/mkt/notification.h"
#include "velmarin_api/src/mkt/orders.h"
#include "velmarin_desktop/src/model/fwd.h"
#include "velmarin_desktop/src/model/instant_swap/model.h"
#include "velmarin_desktop/src/model/markets/price.h"
#include "velmarin_desktop/src/ui/msg.h"
#include "velmarin_desktop/src/ui/page.h"

namespace velmarin_desktop::model::markets {

// The selected market's order book.
namespace book {
struct Loading {
    friend bool operator==(const Loading&, const Loading&) = default;
};
struct Loaded {
    std::vector<velmarin_api::mkt::PublicOrder> orders;  // in arrival order
    friend bool operator==(const Loaded&, const Loaded&) = default;
};
struct Failed {
    std::string error;
    friend bool operator==(const Failed&, const Failed&) = default;
};
}  // namespace book
using Book = std::variant<book::Loading, book::Loaded, book::Failed>;

// The open Markets tab of one wallet.
struct Page {
    WalletId wallet;
    // The order panel: the instant swap in order mode, new for every page.
    instant_swap::Model order;
    // The order-book and chart subscriptions of `selected` were sent on the wallet's current
    // server connection.
    bool subscribed = false;
    Book book;
    std::optional<velmarin_api::mkt::AssetPair> selected;
    // Its candle list is shared with the views already sent; a change copies it first while
    // anyone else holds it.
    ui::MarketChart chart;
};

// What the market rows show of one asset.
struct AssetView {
    std::string ticker;
    ui::ImageId icon;  // 0: none
    std::uint8_t precision = 0;
};

// Shows the tab for `wallet` (a new page, or the wallet's page as it is), then selects `market`
// or the first market. A wallet that is not open or has no Liquid account closes the tab and
// shows "markets.error.no_liquid_accounts".
void open(Model& model, WalletId wallet, const std::optional<ui::MarketId>& market,
          Effects& effects);
// Leaves the tab: the order form stops, the page goes, its market is unsubscribed.
void close(Model& model, Effects& effects);
// A message of the page; every one is dropped without a page.
void update(Model& model, const ui::UiMarkets& message, Effects& effects);
// Selects the market: a new book and chart, the old market unsubscribed, the order form pointed
// at it. The market already selected and subscribed changes nothing.
void select(Model& model, const velmarin_api::mkt::AssetPair& pair, Effects& effects);
// After the wallet's market list arrived or changed: subscribes the selected market again, or
// selects the first one when it is gone.
void sync(Model& model, WalletId wallet, Effects& effects);
// Subscribes the page's book and chart of `pair`, only while its wallet's server link is up.
void subscribe(Model& model, const velmarin_api::mkt::AssetPair& pair, Effects& effects);
// Drops the wallet's price of `pair`, then ends the pair's subscriptions while the link is up.
void unsubscribe(Model& model, WalletId wallet, const velmarin_api::mkt::AssetPair& pair,
                 Effects& effects);
// A market push of the wallet's server link that the wallet does not handle itself: the order
// book's and the chart's, applied only to the selected market of the wallet's page.
void on_notification(Model& model, WalletId wallet,
                     const velmarin_api::mkt::Notification& notification);
// The page's view; none once its wallet is closed.
std::optional<ui::UiPage> view(const Page& page, const Model& model);

// The market of the wallet's list in which the asset trades: of those holding it, the first of
// the lowest kind (Stablecoin, Amp, Token); none without one.
std::optional<velmarin_api::mkt::MarketInfo> market_of(const Model& model, WalletId wallet,
                                                       const ui::AssetId& asset);
// The rows of the wallet's markets: the server's order, grouped by kind; none before its list.
std::vector<ui::MarketRow> market_rows(const Model& model, WalletId wallet);
// The ticker, icon and precision of an asset of the wallet's markets; an unknown asset shows its
// short id.
AssetView market_asset(const Model& model, WalletId wallet, const ui::AssetId& asset);
// The book's orders of one side: buys from the highest price, sells from the lowest, equal prices
// by order id; prices with 8 decimals when the quote is L-BTC.
std::vector<ui::OrderRow> order_rows(const std::vector<velmarin_api::mkt::PublicOrder>& orders,
                                     ui::TradeSide side, std::uint8_t base_precision,
                                     bool quote_is_policy);
ui::Candle candle(const velmarin_api::ChartPoint& point);
// A price as the page shows it: 8 decimals for an L-BTC quote, else 4 below 100 and 2 above.
std::string price_text(double price, bool quote_is_policy);

}  // namespace velmarin_desktop::model::markets
