// Stand-in until the markets are built: the Markets content of the main page, with its own order
// form.
#pragma once

#include <optional>

#include "velmarin_desktop/model/fwd.h"
#include "velmarin_desktop/model/instant_swap/model.h"
#include "velmarin_desktop/ui/msg.h"
#include "velmarin_desktop/ui/page.h"

namespace velmarin_desktop::model::markets {

struct Page {
    WalletId wallet;
    std::optional<instant_swap::Model> order_form;
};

void open(Model& model, WalletId wallet, const std::optional<ui::page::MarketId>& market,
          Effects& effects);
void close(Model& model, Effects& effects);
void update(Model& model, const ui::UiMarkets& message, Effects& effects);
std::optional<ui::UiPage> view(const Page& page, const Model& model);

}  // namespace velmarin_desktop::model::markets
