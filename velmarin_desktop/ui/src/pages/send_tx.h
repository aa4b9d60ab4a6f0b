// The send popups: the form on which the user adds outputs and picks the chain, the fee and the
// memo; the review of the built transaction; and the "sent" card that the send, peg, USDt, swap
// and order flows share. The typed texts live in the form on the root view; every choice goes to
// the model as a message, and the model's next page shows the result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui_kit/src/element.h"
#include "velmarin_desktop/src/ui/page.h"

namespace velmarin::app_view {
class AppView;
}

namespace velmarin::pages::send_tx {

namespace ui = velmarin_desktop::ui;

// --- Building blocks, also used by the swap, market, peg and USDt pages ---------------------

// The label that starts every section of the send pages.
ui_kit::Element section_label(std::string_view text);
// The round icon of an asset, 1.25 rem: its image once the core has sent it, else a placeholder.
ui_kit::Element asset_icon(const app_view::AppView& view, ui::ImageId icon);
// An address as tables show it: fewer than 22 characters whole, else the first 10, "…" and the
// last 10. Characters are code points, so a multi-byte one is never cut.
std::string short_address(std::string_view address);
// The outputs table. With `editable` each row offers its deduct marker (while the fee is
// deducted) and its remove button; with `busy` as well those are drawn but disabled.
ui_kit::Element outputs_list(const app_view::AppView& view,
                             const std::vector<ui::TxOutput>& outputs,
                             std::optional<std::uint32_t> deduct_fee_output, bool editable,
                             bool busy = false);
// Row `index` of that table.
ui_kit::Element output_row(const app_view::AppView& view, std::size_t index,
                           const ui::TxOutput& output,
                           std::optional<std::uint32_t> deduct_fee_output, bool editable,
                           bool busy = false);
// A label on the left and a monospace value on the right.
ui_kit::Element detail_row(std::string_view label, std::string_view value);

// --- The form's state ------------------------------------------------------------------------

// The asset select of the form: the tickers of its list and the chosen index.
struct AssetPicker {
    std::vector<std::string> items;
    std::optional<std::size_t> selected;
};

// What the send form keeps between renders, on the root view while a send form is on the stack.
struct SendForm {
    // Set by Add output to the outputs shown plus one; the address and amount inputs are cleared
    // once a page shows that many outputs.
    std::optional<std::size_t> clear_after;
    // The page's assets the picker was built from; its index points into this list.
    std::vector<ui::SendAsset> asset_list;
    // The id of the last prefill copied into the inputs.
    std::optional<std::uint32_t> prefill_id;
    std::shared_ptr<ui_kit::TextInput> address_input;
    std::shared_ptr<ui_kit::TextInput> amount_input;
    AssetPicker asset_picker;
    std::shared_ptr<ui_kit::TextInput> fee_rate_input;
    std::shared_ptr<ui_kit::TextInput> memo_input;

    // A new form over `assets`. The address, fee-rate and memo inputs send their whole text on
    // every edit; the amount sends nothing. `changed` runs after every edit of the address or
    // the amount, since the route line and Add output follow their texts.
    static SendForm create(const std::vector<ui::SendAsset>& assets, std::function<void()> changed);
    // A picker over `assets`: nothing chosen for an empty list, else `preferred` when it lies in
    // the list, else the first asset.
    static AssetPicker asset_select(const std::vector<ui::SendAsset>& assets,
                                    std::optional<std::size_t> preferred);
    // The chosen entry of `asset_list`; null when none is chosen.
    const ui::SendAsset* selected_asset() const;
    // Copies a prefill whose id is new into the inputs, without telling the model.
    void apply_prefill(const ui::page::SendPrefill& prefill);
    // Follows the page: a changed asset list keeps the chosen asset where it is still listed, a
    // new prefill is applied, and the inputs are cleared once an added output shows.
    void follow(const ui::page::SendTx& page);
};

// The position of the first asset of `assets` that is `id`: the same Liquid asset, or any
// bitcoin entry for bitcoin.
std::optional<std::size_t> find_asset(const std::vector<ui::SendAsset>& assets,
                                      const ui::SendAssetId& id);

// The sentence under the address for the kind of the typed text and the chosen chain; none
// when the text is no known address, or a Liquid one on the Bitcoin chain.
std::optional<std::string> route_line(std::string_view address, ui::Chain chain);

// --- The popups ------------------------------------------------------------------------------

// The send form, kind 22. Creates the view's form on first use and has it follow the page.
ui_kit::Element render_create(app_view::AppView& view, const ui::page::SendTx& page);
// The review of the built transaction, kind 23.
ui_kit::Element render_confirm(app_view::AppView& view, const ui::page::SendTxConfirm& page);
// The "sent" card: the given title and sentence, the whole transaction id with Copy (a notice on
// every click) and Close, which runs `close`.
ui_kit::Element render_sent(app_view::AppView& view, std::string_view txid, std::string_view title,
                            std::string_view body, void (*close)());

}  // namespace velmarin::pages::send_tx
