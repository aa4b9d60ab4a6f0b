// The addresses of the selected wallet beside the rail: every address its started accounts know,
// or every unspent output they hold, each as a virtualised table. The page sends nothing to the
// model: a row's click copies its address or outpoint, and the tab lives on the root view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ui_kit/src/element.h"
#include "velmarin_desktop/src/ui/page.h"
#include "velmarin_desktop/ui/src/widgets.h"

namespace velmarin::app_view {
class AppView;
}

namespace velmarin::pages::addresses {

namespace ui = velmarin_desktop::ui;

enum class Tab : std::uint8_t { Addresses, Coins };

// The content of the main page.
ui_kit::Element render(app_view::AppView& view, const ui::page::Addresses& page);

// One virtualised table named `id` over the page's shared rows, bound to `scroll`.
template <class Row>
ui_kit::Element table(std::string id, const ui::SharedList<Row>& rows,
                      std::function<ui_kit::Element(std::size_t, const Row&)> build,
                      std::shared_ptr<ui_kit::ScrollState> scroll) {
    return widgets::shared_rows<Row>(std::move(id), rows.shared(), std::move(build),
                                     std::move(scroll));
}

// The frame of row `index`; a click copies `copy` whole and shows `notice`.
ui_kit::Element row(app_view::AppView& view, std::string id, std::size_t index, std::string copy,
                    std::string notice);
// The address cell: takes the width left in the row and cuts the address with "…".
ui_kit::Element mono(std::string_view text);

// The two row builders.
ui_kit::Element address_row(app_view::AppView& view, std::size_t index, const ui::AddressRow& r);
ui_kit::Element utxo_row(app_view::AppView& view, std::size_t index, const ui::UtxoRow& r);

// The outpoint as the Coins tab shows it: the short txid, ":" and the output index.
std::string short_outpoint(const ui::UtxoRow& r);

}  // namespace velmarin::pages::addresses
