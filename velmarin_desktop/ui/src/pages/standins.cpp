#include "velmarin/pages/standins.h"

#include <algorithm>
#include <utility>

#include "platform/ui_kit/host.h"
#include "velmarin/app_view.h"
#include "velmarin/design.h"
#include "velmarin/translation_catalogue.h"
#include "velmarin/widgets.h"

namespace velmarin::pages {

using design::c;

namespace {

template <class Kind>
bool on_stack(const AppView& view) {
    return std::ranges::any_of(view.stack(),
                               [](const ui::UiPage& p) { return std::holds_alternative<Kind>(p); });
}

// A stand-in of the main page's content, beside the rail.
Element content_standin(std::string_view kind) {
    return ui_kit::column()
        .with_id("standin-" + std::string(kind))
        .grow()
        .min_width(0)
        .full_height()
        .centered()
        .child(widgets::hint(kind));
}

}  // namespace

Element standin(std::string_view kind) {
    return widgets::modal_card(480)
        .with_id("standin-" + std::string(kind))
        .child(widgets::hint(kind));
}

namespace markets {
void sync_order_form(AppView& view) {
    if (!on_stack<ui::page::Markets>(view)) {
        view.order_form.reset();
    } else if (!view.order_form) {
        view.order_form.emplace();
    }
}
Element book_side(std::string id, std::string, std::string, const std::vector<ui::OrderRow>&,
                  std::uint32_t, const ui::page::MarketView&, std::shared_ptr<ui_kit::ScrollState>,
                  bool) {
    return content_standin(id);
}
Element order_panel(AppView&, const ui::page::Markets&) {
    return widgets::panel().with_id("standin-order-panel").height(200).fixed();
}
Element price_figure(std::string_view label, const std::optional<std::string>& price,
                     std::string_view ticker) {
    return ui_kit::column()
        .items(ui_kit::Align::End)
        .child(widgets::kicker(label))
        .child(ui_kit::text(price ? *price + " " + std::string(ticker) : "\u2014"));
}
}  // namespace markets

namespace peg_status {
Element render(AppView&, const ui::page::PegStatus&) {
    return standin("peg-status");
}
}  // namespace peg_status

}  // namespace velmarin::pages
