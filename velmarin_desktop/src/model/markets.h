// Stand-in until the markets are built: the Markets content of the main page, with its own order
// form.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "velmarin_api/mkt/notification.h"
#include "velmarin_api/mkt/orders.h"
#include "velmarin_desktop/model/fwd.h"
#include "velmarin_desktop/model/instant_swap/model.h"
#include "velmarin_desktop/model/markets/price.h"
#include "velmarin_desktop/ui/msg.h"
#include "velmarin_desktop/ui/page.h"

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

struct Page {
    WalletId wallet;
    std::optional<instant_swap::Model> order_form;
    // The order-book and chart subscriptions of the selected market were sent on the wallet's
    // current server connection.
    bool subscribed = false;
    Book book;
};

void open(Model& model, WalletId wallet, const std::optional<ui::page::MarketId>& market,
          Effects& effects);
void close(Model& model, Effects& effects);
void update(Model& model, const ui::UiMarkets& message, Effects& effects);
std::optional<ui::UiPage> view(const Page& page, const Model& model);
// A market push of the wallet's server link that the wallet does not handle itself: the order
// book's and the chart's.
void on_notification(Model& model, WalletId wallet, const velmarin_api::mkt::Notification& notification);
// The market rows after the wallet's market list changed.
void sync(Model& model, WalletId wallet, Effects& effects);
// The market of the wallet's list in which the asset trades: of those holding it, the first of
// the lowest kind (Stablecoin, Amp, Token); none without one.
std::optional<velmarin_api::mkt::MarketInfo> market_of(const Model& model, WalletId wallet,
                                                       const ui::AssetId& asset);

}  // namespace velmarin_desktop::model::markets
