// The Instant Swap popup: the asset to deliver and the one to receive, an amount typed on either
// side, the live quote's price and server fee, and Swap. Everything shown is the model's view;
// the form below only holds the controls and copies of what was last put into them, so that the
// model's values reach the controls without fighting the user's typing and nothing the page sets
// itself is ever sent back as the user's choice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui_kit/src/element.h"
#include "velmarin_desktop/src/ui/page.h"

namespace velmarin::app_view {
class AppView;
}

namespace velmarin::pages::instant_swap {

namespace ui = velmarin_desktop::ui;

enum class Side : std::uint8_t { Deliver, Receive };

// A select that lives across renders: the tickers it offers and the row it shows. A pick by the
// user first becomes the selection, as the widget shows it at once, then reaches the form; a
// pick on a select the form has since replaced is dropped.
struct Select {
    std::vector<std::string> items;
    std::optional<std::size_t> selected;
};

// What the popup keeps between renders, on the root view while the popup is on the stack.
struct SwapForm {
    std::vector<ui::SwapAsset> last_deliver_assets;
    std::vector<ui::SwapAsset> last_receive_assets;
    std::optional<std::uint32_t> last_revision;
    std::shared_ptr<Select> deliver_select;
    std::shared_ptr<Select> receive_select;
    std::shared_ptr<ui_kit::TextInput> deliver_input;
    std::shared_ptr<ui_kit::TextInput> receive_input;
    std::optional<ui::AssetId> last_deliver_asset;
    std::optional<ui::AssetId> last_receive_asset;
    // The input the user typed in since the model last rewrote the amounts.
    std::optional<Side> edited_side;

    // Empty inputs whose every edit by the user is sent whole, untrimmed, and empty selects.
    static SwapForm create(app_view::AppView& view);
    // Brings the selects and the amount inputs in line with the page, once per render.
    void sync(const ui::page::InstantSwap& page);

    std::shared_ptr<Select>& select(Side side) {
        return side == Side::Deliver ? deliver_select : receive_select;
    }
    const std::vector<ui::SwapAsset>& assets(Side side) const {
        return side == Side::Deliver ? last_deliver_assets : last_receive_assets;
    }
    const std::optional<ui::AssetId>& last_asset(Side side) const {
        return side == Side::Deliver ? last_deliver_asset : last_receive_asset;
    }
};

// The popup of the page kind InstantSwap. Creates the view's form on first use.
ui_kit::Element render(app_view::AppView& view, const ui::page::InstantSwap& page);

}  // namespace velmarin::pages::instant_swap
