// The Instant Swap popup: its form kept in step with the model's view, the asset rows, the quote
// box and the buttons.
#include "velmarin_desktop/ui/src/pages/instant_swap.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/src/backend.h"
#include "velmarin_desktop/ui/src/design.h"
#include "velmarin_desktop/ui/src/pages/peg.h"
#include "velmarin_desktop/ui/src/translation_catalogue.h"
#include "velmarin_desktop/ui/src/widgets.h"

namespace velmarin::pages::instant_swap {

using design::c;
using ui_kit::Align;
using ui_kit::Element;

namespace {

namespace msg = ui::swap_msg;

constexpr float kRem = 16;
constexpr float kSelectWidth = 150;
constexpr float kIconSize = 36;
// The colour of the banners that say the server is out of reach and of the message line.
constexpr std::uint32_t kAlert = 0xFF7878;

void send(const ui::UiInstantSwap& message) {
    backend::Backend::send(ui::msg::InstantSwap{message});
}

// The row of the asset with this id, or none when there is no id or the list does not hold it.
// With assets A, B, C and the id of C the result is 2. Ids are compared, not tickers, because two
// rows may share a ticker.
std::optional<std::size_t> position(const std::vector<ui::SwapAsset>& list,
                                    const std::optional<ui::AssetId>& id) {
    if (!id) return std::nullopt;
    const auto it = std::ranges::find(list, *id, &ui::SwapAsset::asset_id);
    if (it == list.end()) return std::nullopt;
    return static_cast<std::size_t>(it - list.begin());
}

// The result points into the given list, so it is valid only while that list lives unchanged. It
// is null when nothing is chosen or the chosen asset is not listed.
const ui::SwapAsset* chosen(const std::vector<ui::SwapAsset>& list,
                            const std::optional<ui::AssetId>& id) {
    const auto at = position(list, id);
    return at ? &list[*at] : nullptr;
}

// Row i of the select is asset i of the list. on_pick relies on this to turn a picked row back
// into an asset, so no row may be skipped or sorted here.
std::shared_ptr<Select> new_select(const std::vector<ui::SwapAsset>& list,
                                   std::optional<std::size_t> selected) {
    auto select = std::make_shared<Select>();
    select->items.reserve(list.size());
    for (const ui::SwapAsset& a : list) select->items.push_back(a.ticker);
    select->selected = selected;
    return select;
}

// A pick sends the row's asset unless the view chose it already: a selection the page set
// itself always equals the side's last asset, so it never comes back as a message. The position
// in the cached list decides the asset, also between two rows of one ticker.
void on_pick(app_view::AppView& view, Side side, const std::shared_ptr<Select>& select,
             std::size_t index) {
    select->selected = index;
    if (!view.swap_form) return;
    SwapForm& form = *view.swap_form;
    // Each handler holds the select it was made for. Once sync_select has put a new one in its
    // place, the old row number refers to a list that is gone, so the pick is dropped.
    if (form.select(side) != select) return;
    const std::vector<ui::SwapAsset>& list = form.assets(side);
    // Guards the lookup below: the row number comes from the widget, the list from the form.
    if (index >= list.size()) return;
    const ui::AssetId& asset = list[index].asset_id;
    if (form.last_asset(side) == asset) return;
    if (side == Side::Deliver) {
        send(msg::SetDeliverAsset{asset});
    } else {
        send(msg::SetReceiveAsset{asset});
    }
}

void subscribe_amount(const std::shared_ptr<ui_kit::TextInput>& input, Side side,
                      app_view::AppView& view) {
    // The input raises its event for the user's edits only, so what the page writes into it is
    // never sent back.
    input->subscribe([&view, side](const std::string& text) {
        // Set before the message goes out, so that a render which follows already knows which side
        // is being typed in and leaves that input alone.
        if (view.swap_form) view.swap_form->edited_side = side;
        if (side == Side::Deliver) {
            send(msg::SetDeliverAmount{text});
        } else {
            send(msg::SetReceiveAmount{text});
        }
    });
}

// Brings one side's select, cached list and last asset up to date together; on_pick reads all
// three and needs them to agree. The selection is written straight into the select, so no pick
// handler runs.
void sync_select(const std::vector<ui::SwapAsset>& list, const std::optional<ui::AssetId>& id,
                 std::vector<ui::SwapAsset>& copy, std::shared_ptr<Select>& select,
                 std::optional<ui::AssetId>& last) {
    const std::optional<std::size_t> index = position(list, id);
    // With an unchanged list the same Select object stays, so handlers from earlier renders remain
    // valid. Its selection still follows the model: if the user picked row 2 and the page still
    // names row 0, the select goes back to row 0.
    if (list == copy) {
        if (select->selected != index) select->selected = index;
    } else {
        // A changed list needs a new object, not new items in the old one, since on_pick
        // recognises outdated handlers by the pointer.
        copy = list;
        select = new_select(list, index);
    }
    last = id;
}

// Writes the model's text into `input` unless it holds exactly that: no event, no message.
void bring_in_step(ui_kit::TextInput& input, const std::string& text) {
    if (input.text() != text) input.set_text(text);
}

// The handler shares ownership of the select, so the pointer it later compares stays valid even
// after the form has moved on to another one.
Element select_element(app_view::AppView& view, Side side, const std::shared_ptr<Select>& select,
                       std::string id) {
    Element e = ui_kit::select(std::move(id), select->items, select->selected)
                    .on_pick([&view, side, select](std::size_t index) {
                        on_pick(view, side, select, index);
                    });
    e.text = translate("common.asset");
    return e;
}

Element asset_row(app_view::AppView& view, Side side, const ui::SwapAsset* asset,
                  bool controls_enabled) {
    // The form must exist by now; render creates and syncs it before it builds any row.
    SwapForm& form = *view.swap_form;
    const bool deliver = side == Side::Deliver;
    std::shared_ptr<const ui_kit::Image> image;
    if (asset) {
        // The icon may be missing from the view's images, or no asset may be chosen; the image
        // then stays null and asset_icon gets that.
        if (const auto it = view.images.find(asset->icon); it != view.images.end()) {
            image = it->second;
        }
    }
    Element input = ui_kit::text_input(deliver ? form.deliver_input : form.receive_input)
                        .with_id(deliver ? "swap-deliver-amount" : "swap-receive-amount")
                        .mono()
                        .disabled(!controls_enabled)
                        .grow()
                        .min_width(0);
    // The select keeps its fixed width and this part grows into the rest of the row, so a long
    // amount does not push the select aside.
    Element amount = ui_kit::row()
                         .items(Align::Center)
                         .gap(0.5f * kRem)
                         .grow()
                         .min_width(0)
                         .child(std::move(input));
    // Max is offered on the deliver side only. Its message carries no amount; the model works it
    // out and the result arrives with a later page.
    if (deliver) {
        amount.child(ui_kit::button("swap-max", translate("common.max"))
                         .with_variant(ui_kit::ButtonVariant::Outlined)
                         .sized(ui_kit::ButtonSize::Small)
                         .disabled(!controls_enabled)
                         .fixed()
                         .action([] { send(msg::Max{}); }));
    }
    return ui_kit::row()
        .with_id(deliver ? "swap-deliver-row" : "swap-receive-row")
        .items(Align::Center)
        .gap(0.75f * kRem)
        .child(widgets::asset_icon(std::move(image), kIconSize)
                   .with_id(deliver ? "swap-deliver-icon" : "swap-receive-icon"))
        .child(select_element(view, side, form.select(side),
                              deliver ? "swap-deliver-asset" : "swap-receive-asset")
                   .disabled(!controls_enabled)
                   .width(kSelectWidth)
                   .fixed())
        .child(std::move(amount));
}

Element banner(std::string_view icon, std::string text, bool alert) {
    const std::uint32_t tone = alert ? kAlert : 0x8FB3CC;
    return ui_kit::row()
        .with_id("swap-banner")
        .items(Align::Center)
        .gap(0.5f * kRem)
        .padding(ui_kit::Edges{0.5f * kRem, 0.75f * kRem, 0.5f * kRem, 0.75f * kRem})
        .radius(10)
        .background(ui_kit::rgba(alert ? 0xFF78781A : 0x103652FF))
        .text_color(c(tone))
        .text_size(13)
        .child(ui_kit::icon(std::string(icon), kRem))
        .child(ui_kit::text(std::move(text)).with_id("swap-banner-text").grow().min_width(0));
}

// The order of the checks matters, as only the first that applies is shown. A lost connection
// hides the loading notice, and an empty deliver list counts as "no markets" only once the markets
// have loaded.
std::optional<Element> status_banner(const ui::page::InstantSwap& page) {
    if (!page.connected) return banner("wifi-off", translate("swap.status.reconnecting"), true);
    if (!page.markets_loaded) {
        return banner("loader-circle", translate("swap.status.loading_markets"), false);
    }
    if (page.deliver_assets.empty()) {
        return banner("wifi-off", translate("swap.empty.no_markets"), true);
    }
    return std::nullopt;
}

// Only the LowBalance and Error statuses give a line. The ticker comes from the chosen deliver
// asset and is left empty when there is none, while the available amount comes with the status
// itself.
std::optional<std::string> message_line(const ui::page::InstantSwap& page,
                                        const ui::SwapAsset* deliver) {
    if (const auto* low = std::get_if<ui::swap_status::LowBalance>(&page.status)) {
        return translate("swap.error.low_balance", {{"available", low->available},
                                                    {"ticker", deliver ? deliver->ticker : ""}});
    }
    if (const auto* error = std::get_if<ui::swap_status::Error>(&page.status)) return error->text;
    return std::nullopt;
}

Element info_box(const ui::page::InstantSwap& page, const ui::SwapAsset* deliver) {
    Element box =
        ui_kit::column()
            .with_id("swap-info")
            .gap(0.5f * kRem)
            .padding(0.75f * kRem)
            .radius(10)
            .background(c(0x103652))
            .child(peg::info_row(translate("common.price"), page.price.value_or("-"))
                       .with_id("swap-price"))
            .child(peg::info_row(translate("common.server_fee"), page.server_fee.value_or("-"))
                       .with_id("swap-server-fee"));
    if (auto line = message_line(page, deliver)) {
        box.child(ui_kit::text(std::move(*line))
                      .with_id("swap-message")
                      .text_size(13)
                      .text_color(c(kAlert)));
    }
    return box;
}

}  // namespace

// The handlers keep a reference to the view, not to this form, which is returned by value; they
// find the form through the view when an edit comes. The view must therefore outlive the inputs.
SwapForm SwapForm::create(app_view::AppView& view) {
    SwapForm form;
    form.deliver_input = ui_kit::TextInput::create({.placeholder = "0.00"});
    form.receive_input = ui_kit::TextInput::create({.placeholder = "0.00"});
    subscribe_amount(form.deliver_input, Side::Deliver, view);
    subscribe_amount(form.receive_input, Side::Receive, view);
    // The selects start as real, empty objects because sync_select reads through the pointer when
    // the page's list is empty too and so equals the cached one.
    form.deliver_select = new_select({}, std::nullopt);
    form.receive_select = new_select({}, std::nullopt);
    return form;
}

void SwapForm::sync(const ui::page::InstantSwap& page) {
    sync_select(page.deliver_assets, page.deliver_asset, last_deliver_assets, deliver_select,
                last_deliver_asset);
    sync_select(page.receive_assets, page.receive_asset, last_receive_assets, receive_select,
                last_receive_asset);

    // The stored revision is replaced in the same step that reads the old one. On the first sync
    // there is no old one, so the comparison fails and both inputs are filled from the page.
    const std::optional<std::uint32_t> previous = std::exchange(last_revision, page.revision);
    if (previous == page.revision) {
        // Only the side not being typed in follows the model, so a late view of the typed
        // amount never overwrites what the user has typed since.
        const Side typed = edited_side.value_or(page.receive_typed ? Side::Receive : Side::Deliver);
        // For example, with revision 4 seen before and again now, and the user typing in the
        // deliver input, only the receive input is written. If nothing has been typed since the
        // last new revision, the page's receive_typed flag decides.
        if (typed == Side::Receive) {
            bring_in_step(*deliver_input, page.deliver_amount);
        } else {
            bring_in_step(*receive_input, page.receive_amount);
        }
    } else {
        // A new revision means that the model's amounts win on both sides, so the note of the
        // typed side is cleared before they are written.
        edited_side.reset();
        bring_in_step(*deliver_input, page.deliver_amount);
        bring_in_step(*receive_input, page.receive_amount);
    }
}

Element render(app_view::AppView& view, const ui::page::InstantSwap& page) {
    // The form must be synced before the rows are built, because they take their selects and
    // inputs from it.
    if (!view.swap_form) view.swap_form = SwapForm::create(view);
    view.swap_form->sync(page);

    const ui::SwapAsset* deliver = chosen(page.deliver_assets, page.deliver_asset);
    const ui::SwapAsset* receive = chosen(page.receive_assets, page.receive_asset);
    // Leaves the connection out: with markets loaded, assets and amounts can still be edited while
    // the server is out of reach. Swapping itself also needs the connection, as can_swap demands.
    const bool ready = page.markets_loaded && !page.deliver_assets.empty();
    const bool controls = ready && !page.busy;
    // The status must be Ready, so a low balance, an error or any other status keeps Swap
    // disabled. The Swap message carries no amounts or assets; the model acts on what it already
    // holds.
    const bool can_swap =
        !page.busy && page.connected && std::holds_alternative<ui::swap_status::Ready>(page.status);

    const std::string hint =
        deliver ? translate("swap.hint.balance",
                            {{"balance", deliver->balance}, {"ticker", deliver->ticker}})
                : std::string();
    Element card = widgets::modal_card(560)
                       .child(widgets::modal_title("arrow-left-right", translate("swap.title")))
                       .child(status_banner(page));
    card.child(ui_kit::column()
                   .gap(0.5f * kRem)
                   .child(peg::section_label(translate("common.deliver")))
                   .child(asset_row(view, Side::Deliver, deliver, controls))
                   // One line high while empty, so that choosing an asset moves nothing below.
                   .child(widgets::hint(hint).with_id("swap-balance").min_height(1.25f * kRem)));
    card.child(ui_kit::row()
                   .justify(ui_kit::Justify::Center)
                   .child(ui_kit::button("swap-flip", "")
                              .with_icon("arrow-down-up")
                              .with_variant(ui_kit::ButtonVariant::Flat)
                              .with_tooltip(translate("swap.button.flip_assets"))
                              .disabled(!controls)
                              .action([] { send(msg::Flip{}); })));
    card.child(ui_kit::column()
                   .gap(0.5f * kRem)
                   .child(peg::section_label(translate("common.receive")))
                   .child(asset_row(view, Side::Receive, receive, controls)));
    card.child(info_box(page, deliver));
    // Cancel is disabled as well while a swap is busy, so neither button of this row can be used
    // until the page says otherwise.
    return std::move(card).child(
        ui_kit::row()
            .items(Align::Center)
            .justify(ui_kit::Justify::End)
            .gap(0.5f * kRem)
            .child(ui_kit::button("swap-cancel", translate("common.cancel"))
                       .with_variant(ui_kit::ButtonVariant::Flat)
                       .disabled(page.busy)
                       .action([] { send(ui::page_msg::Close{}); }))
            .child(ui_kit::button("swap-accept", translate("swap.button.swap"))
                       .with_icon("arrow-left-right")
                       .with_variant(ui_kit::ButtonVariant::Primary)
                       .disabled(!can_swap)
                       .busy_if(page.busy)
                       .action([] { send(ui::page_msg::Swap{}); })));
}

}  // namespace velmarin::pages::instant_swap
