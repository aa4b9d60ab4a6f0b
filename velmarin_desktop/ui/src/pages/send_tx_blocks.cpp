// The send pages' building blocks and the state of the send form.
#include <algorithm>
#include <utility>

#include "velmarin_desktop/src/ui/address_kind.h"
#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/src/backend.h"
#include "velmarin_desktop/ui/src/design.h"
#include "velmarin_desktop/ui/src/pages/send_tx.h"
#include "velmarin_desktop/ui/src/translation_catalogue.h"
#include "velmarin_desktop/ui/src/widgets.h"

namespace velmarin::pages::send_tx {

using design::c;
using ui_kit::Align;
using ui_kit::Edges;
using ui_kit::Element;

namespace {

namespace msg = ui::send_tx_msg;

// Builds the elements of the send pages from page data passed in, and keeps the send form's inputs
// in step with the pages that arrive. Edits and clicks on a row leave as messages through one
// helper and change no output here; the result shows when a later page is rendered. The form's
// asset picker holds a bare index, so its list and the form's copy of the assets are replaced
// together. A form is made by create and then brought up to date by follow.
constexpr float kRem = 16;
constexpr std::uint32_t kBorder = 0x14344E;
constexpr std::uint32_t kHeadBackground = 0x103652;

void send(ui::UiSendTx message) {
    backend::Backend::send(ui::msg::SendTx{std::move(message)});
}

// In UTF-8 every byte after the first of a character has the top bits 10. For "é", C3 A9, the mask
// gives C0 for the first byte, a start, and 80 for the second, a continuation.
bool starts_code_point(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
}

}  // namespace

Element section_label(std::string_view text) {
    return ui_kit::text(std::string(text))
        .text_size(0.875f * kRem)
        .weight(500)
        .text_color(c(0x8FB3CC));
}

Element asset_icon(const app_view::AppView& view, ui::ImageId icon) {
    // A const view allows only find here. A missing image is a normal state, passed on as null.
    const auto it = view.images.find(icon);
    return widgets::asset_icon(it == view.images.end() ? nullptr : it->second, 1.25f * kRem);
}

std::string short_address(std::string_view address) {
    // The byte offset of every code point, so that both ends are cut between characters.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < address.size(); ++i) {
        if (starts_code_point(address[i])) starts.push_back(i);
    }
    // From 22 characters on, the two ends can't overlap and the result, 21 characters, is always
    // shorter. An ASCII address of 42 characters keeps bytes 0 to 9 and 32 to 41.
    if (starts.size() < 22) return std::string(address);
    std::string out(address.substr(0, starts[10]));
    out += "\u2026";
    out += address.substr(starts[starts.size() - 10]);
    return out;
}

Element output_row(const app_view::AppView& view, std::size_t index, const ui::TxOutput& output,
                   std::optional<std::uint32_t> deduct_fee_output, bool editable, bool busy) {
    // The row's index is the only identity the messages carry, so rows must be drawn in the order
    // of the page's outputs. The handlers capture it by value because they run after this function
    // has returned.
    const auto position = static_cast<std::uint32_t>(index);
    Element row = ui_kit::row()
                      .with_id(ui_kit::element_id("output-row", index))
                      .items(Align::Center)
                      .gap(0.75f * kRem)
                      .padding(Edges{0.5f * kRem, 0.75f * kRem, 0.5f * kRem, 0.75f * kRem});
    // The table head draws its own bottom line, so the first row goes without a top one.
    if (index > 0) row.border(Edges{1, 0, 0, 0}, c(kBorder));
    // This tests whether a position is present, not its value: output 0 as the deducted one still
    // shows the markers.
    if (editable && deduct_fee_output) {
        const bool checked = *deduct_fee_output == position;
        // Each row is a radio group of its own with a single option, so the widget can't make the
        // rows exclude each other; the comparison with the one deducted position does. With
        // position 1, row 1 gets option 0 selected and the others none. The picked option is
        // ignored, since it can only be 0.
        row.child(
            ui_kit::radio_group(ui_kit::element_id("output-deduct", index), {""},
                                checked ? std::optional<std::size_t>(0) : std::nullopt)
                .with_tooltip(translate(output.deductible ? "send.hint.deduct_this_output"
                                                          : "send.hint.deduct_fee_asset_only"))
                .disabled(busy || !output.deductible)
                .on_pick([position](std::size_t) { send(msg::SelectDeductFeeOutput{position}); }));
    }
    // A zero minimum width lets the address shrink below its text and end in an ellipsis, while
    // the fixed amount group keeps its width.
    row.child(ui_kit::text(short_address(output.address))
                  .with_id(ui_kit::element_id("output-address", index))
                  .grow()
                  .min_width(0)
                  .ellipsis()
                  .mono()
                  .text_size(0.875f * kRem));
    row.child(ui_kit::row()
                  .fixed()
                  .items(Align::Center)
                  .gap(0.5f * kRem)
                  .text_size(0.875f * kRem)
                  .child(ui_kit::text(output.amount).mono().no_wrap())
                  .child(asset_icon(view, output.icon))
                  .child(ui_kit::text(output.ticker).no_wrap()));
    if (editable) {
        row.child(ui_kit::button(ui_kit::element_id("output-remove", index), "")
                      .with_icon("x")
                      .with_variant(ui_kit::ButtonVariant::Flat)
                      .sized(ui_kit::ButtonSize::Small)
                      .with_tooltip(translate("send.button.remove_output"))
                      .disabled(busy)
                      .action([position] { send(msg::RemoveOutput{position}); }));
    }
    return row;
}

Element outputs_list(const app_view::AppView& view, const std::vector<ui::TxOutput>& outputs,
                     std::optional<std::uint32_t> deduct_fee_output, bool editable, bool busy) {
    // Clipping keeps the head's background inside the rounded corners.
    Element table = ui_kit::column()
                        .with_id("outputs-table")
                        .full_width()
                        .border(1, c(kBorder))
                        .radius(10)
                        .overflow_hidden();
    table.child(ui_kit::row()
                    .padding(Edges{0.5f * kRem, 0.75f * kRem, 0.5f * kRem, 0.75f * kRem})
                    .border(Edges{0, 0, 1, 0}, c(kBorder))
                    .background(c(kHeadBackground))
                    .text_size(0.875f * kRem)
                    .weight(600)
                    .child(ui_kit::text(translate("common.address")).grow().min_width(0))
                    .child(ui_kit::text(translate("common.amount")).no_wrap()));
    if (outputs.empty()) {
        table.child(ui_kit::box()
                        .with_id("outputs-empty")
                        .padding(Edges{kRem, 0.75f * kRem, kRem, 0.75f * kRem})
                        .child(widgets::hint(translate("send.empty.no_outputs"))));
    }
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        table.child(output_row(view, i, outputs[i], deduct_fee_output, editable, busy));
    }
    return table;
}

Element detail_row(std::string_view label, std::string_view value) {
    return ui_kit::row()
        .items(Align::Center)
        .justify(ui_kit::Justify::Between)
        .gap(0.75f * kRem)
        .padding(Edges{0.25f * kRem, 0, 0.25f * kRem, 0})
        .text_size(0.875f * kRem)
        .child(ui_kit::text(std::string(label)).min_width(0))
        .child(ui_kit::text(std::string(value)).mono().no_wrap());
}

// --- The form --------------------------------------------------------------------------------

std::optional<std::size_t> find_asset(const std::vector<ui::SendAsset>& assets,
                                      const ui::SendAssetId& id) {
    // The first match wins, and equality is that of SendAssetId. Callers get an index, which they
    // can store in a picker.
    const auto it = std::ranges::find(assets, id, &ui::SendAsset::asset_id);
    if (it == assets.end()) return std::nullopt;
    return static_cast<std::size_t>(it - assets.begin());
}

// None of the handlers captures the form, because it is returned by value and its address may
// change. An empty `changed` is allowed, hence the checks before the calls.
SendForm SendForm::create(const std::vector<ui::SendAsset>& assets, std::function<void()> changed) {
    SendForm form;
    form.address_input =
        ui_kit::TextInput::create({.placeholder = translate("send.placeholder.address")});
    form.address_input->subscribe([changed](const std::string& text) {
        send(msg::AddressChanged{text});
        if (changed) changed();
    });
    form.amount_input = ui_kit::TextInput::create({.placeholder = "0.00"});
    // The address handler above took a copy of `changed`; this last user may move it, so the two
    // must stay in this order.
    form.amount_input->subscribe([changed = std::move(changed)](const std::string&) {
        if (changed) changed();
    });
    form.asset_picker = asset_select(assets, std::nullopt);
    form.fee_rate_input = ui_kit::TextInput::create({.placeholder = "sat/vB"});
    form.fee_rate_input->subscribe(
        [](const std::string& text) { send(msg::SetCustomFeeRate{text}); });
    form.memo_input =
        ui_kit::TextInput::create({.placeholder = translate("common.memo_placeholder")});
    form.memo_input->subscribe([](const std::string& text) { send(msg::SetMemo{text}); });
    form.asset_list = assets;
    return form;
}

AssetPicker SendForm::asset_select(const std::vector<ui::SendAsset>& assets,
                                   std::optional<std::size_t> preferred) {
    AssetPicker picker;
    for (const ui::SendAsset& asset : assets) picker.items.push_back(asset.ticker);
    // With three assets, a preferred 2 is kept, while 3 or none gives 0.
    if (!assets.empty()) picker.selected = preferred && *preferred < assets.size() ? *preferred : 0;
    return picker;
}

const ui::SendAsset* SendForm::selected_asset() const {
    // The pointer leads into asset_list and is invalid once that list is replaced.
    const auto& at = asset_picker.selected;
    return at && *at < asset_list.size() ? &asset_list[*at] : nullptr;
}

void SendForm::apply_prefill(const ui::page::SendPrefill& prefill) {
    // A page may carry the same prefill through many renders; the id check applies it once, so
    // later typing isn't overwritten. Before the first prefill no id is stored, so even id 0
    // counts as new.
    if (prefill_id == prefill.id) return;
    prefill_id = prefill.id;
    // The address is always overwritten, even by an empty one, whereas a missing asset or amount
    // leaves the current one in place.
    address_input->set_text(prefill.address);
    if (prefill.asset) {
        // An asset that isn't listed leaves the present choice as it is.
        if (const auto at = find_asset(asset_list, *prefill.asset)) asset_picker.selected = *at;
    }
    if (prefill.amount) amount_input->set_text(*prefill.amount);
    if (memo_input->text() != prefill.memo) memo_input->set_text(prefill.memo);
}

// The order matters: a prefill looks its asset up in asset_list, so the new list must be in place
// first.
void SendForm::follow(const ui::page::SendTx& page) {
    if (page.assets != asset_list) {
        std::optional<std::size_t> keep;
        if (const ui::SendAsset* chosen = selected_asset()) {
            // The chosen asset is looked up by id because its index may differ in the new list:
            // one that moved from 2 to 0 gives 0, and one that is gone gives none, which selects
            // the first. This must happen before asset_list is assigned, as `chosen` points into
            // the old list.
            keep = find_asset(page.assets, chosen->asset_id);
        }
        asset_picker = asset_select(page.assets, keep);
        asset_list = page.assets;
    }
    if (page.prefill) apply_prefill(*page.prefill);
    // With two outputs shown, Add output sets 3. Pages that still show two leave the typed texts
    // alone, so they aren't lost if the output isn't added. The reset makes the clearing happen
    // once; otherwise every later page would wipe new typing.
    if (clear_after && page.outputs.size() >= *clear_after) {
        clear_after.reset();
        address_input->set_text("");
        amount_input->set_text("");
    }
}

std::optional<std::string> route_line(std::string_view address, ui::Chain chain) {
    const auto kind = ui::address_kind(address);
    if (!kind) return std::nullopt;
    using K = ui::AddressKind;
    const bool bitcoin_chain = chain == ui::Chain::Bitcoin;
    // Only Liquid and Bitcoin addresses depend on the chosen chain; the other three give the same
    // sentence on both.
    switch (*kind) {
        case K::Liquid:
            if (bitcoin_chain) return std::nullopt;
            return translate("send.route.stays_on_liquid");
        case K::Bitcoin:
            return translate(bitcoin_chain ? "send.route.bitcoin_wallet"
                                           : "send.route.bitcoin_on_liquid");
        case K::Tron:
            return translate("send.route.tron");
        case K::Ethereum:
            return translate("send.route.ethereum");
        case K::Solana:
            return translate("send.route.solana");
    }
    return std::nullopt;
}

}  // namespace velmarin::pages::send_tx
