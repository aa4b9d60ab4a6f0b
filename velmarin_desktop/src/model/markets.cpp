#include "velmarin_desktop/model/country_restrictions.h"
#include "velmarin_desktop/model/markets.h"
#include "velmarin_desktop/model/model.h"

namespace velmarin_desktop::model {

namespace markets {

void open(Model& model, WalletId wallet, const std::optional<ui::page::MarketId>&, Effects&) {
    model.markets = Page{wallet, std::nullopt};
}
void close(Model& model, Effects&) { model.markets.reset(); }
void update(Model&, const ui::UiMarkets&, Effects&) {}
std::optional<ui::UiPage> view(const Page&, const Model&) { return ui::page::Markets{}; }

}  // namespace markets

namespace country_restrictions {

void update(Model&, bool, Effects&) {}
std::optional<ui::UiPage> view(const ui::SharedList<std::string>&, const Model&) {
    return std::nullopt;
}

}  // namespace country_restrictions

}  // namespace velmarin_desktop::model
