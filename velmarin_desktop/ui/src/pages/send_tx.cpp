/*
 * Draws the three stages of a payment: the form for composing it, the confirmation of its details
 * and the notice once it is sent. What the user types lives in a SendForm kept on the view, while
 * outputs, fees, errors and whether editing is allowed come from the page value. Controls either
 * change the form and redraw, or send a message to the backend, whose answer arrives as a new page
 * value. On the composing page the form must exist and have followed the page before the sections
 * read it. Handlers run after the draw has ended, so they look the form up again through the view
 * and own copies of the page data they need.
 */
#include "velmarin_desktop/ui/src/pages/send_tx.h"

#include <algorithm>
#include <utility>

#include "platform/ui_kit/src/desktop.h"
#include "platform/ui_kit/src/host.h"
#include "velmarin_desktop/src/text.h"
#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/src/backend.h"
#include "velmarin_desktop/ui/src/design.h"
#include "velmarin_desktop/ui/src/translation_catalogue.h"
#include "velmarin_desktop/ui/src/widgets.h"

namespace velmarin::pages::send_tx {

using design::c;
using ui_kit::Align;
using ui_kit::Edges;
using ui_kit::Element;
using ui_kit::Justify;

namespace {

namespace msg = ui::send_tx_msg;

// Spacing unit in pixels, so 0.5f * kRem is 8 and 0.75f * kRem is 12.
constexpr float kRem = 16;
// Beyond this height the output lists scroll inside the card, which keeps a long list from pushing
// the controls below it away. The composing and the confirming card share the limit.
constexpr float kOutputsMaxHeight = 220;

// Wraps a message in the SendTx envelope that the backend expects. The page-wide messages Close
// and Broadcast go through it as well as those of send_tx_msg.
void send(ui::UiSendTx message) {
    backend::Backend::send(ui::msg::SendTx{std::move(message)});
}

// Text made of white space alone counts as blank, so an address or amount field holding just
// spaces does not enable the add button.
bool blank(const std::string& text) {
    return velmarin_desktop::text::trim(text).empty();
}

Element section(std::string_view label) {
    return ui_kit::column().gap(0.5f * kRem).child(section_label(label));
}

Element button_row() {
    return ui_kit::row().items(Align::Center).gap(0.5f * kRem).padding(Edges{0.5f * kRem, 0, 0, 0});
}

// Draws the recipient row, then up to two lines under it. The error comes from the page, the route
// line is worked out here from the field's text and the chosen chain; they are independent, so
// either, both or neither can appear.
Element to_section(app_view::AppView& view, const ui::page::SendTx& page, SendForm& form) {
    Element paste = ui_kit::button("send-paste", "")
                        .with_icon("clipboard-paste")
                        .with_tooltip(translate("common.paste_from_clipboard"))
                        .disabled(!page.editable)
                        .action([&view] {
                            if (!view.send_form) return;
                            // Without text on the clipboard this is an empty string, so the button
                            // then clears the field. The trimmed result is copied into a string of
                            // its own within the same statement, while the temporary clipboard
                            // text it came from still exists.
                            const std::string pasted(velmarin_desktop::text::trim(
                                ui_kit::clipboard_text().value_or("")));
                            view.send_form->address_input->set_text(pasted);
                            // Setting the input's text from code raises no edit event, so the
                            // model has to be told of the new address here. It gets the same
                            // trimmed text that the field shows.
                            send(msg::AddressChanged{pasted});
                            view.redraw();
                        });
    Element to = section(translate("common.to"))
                     .child(ui_kit::row()
                                .items(Align::Center)
                                .gap(0.5f * kRem)
                                .child(ui_kit::text_input(form.address_input)
                                           .with_id("send-address")
                                           .grow()
                                           .min_width(0)
                                           .mono()
                                           .disabled(!page.editable))
                                .child(std::move(paste)));
    if (page.address_error) {
        to.child(ui_kit::text(*page.address_error)
                     .with_id("send-address-error")
                     .text_size(13)
                     .text_color(c(0xFF7878)));
    }
    // Computed from the field as it stands at this draw, so it depends on a redraw to keep up with
    // the text. With no route to tell, the line is left out altogether.
    if (auto route = route_line(form.address_input->text(), page.chain)) {
        to.child(ui_kit::row()
                     .with_id("send-route")
                     .items(Align::Center)
                     .gap(0.5f * kRem)
                     .text_size(13)
                     .text_color(c(0x00C5FF))
                     .child(ui_kit::icon("route", kRem))
                     .child(ui_kit::text(std::move(*route)).grow().min_width(0)));
    }
    return to;
}

Element amount_section(app_view::AppView& view, const ui::page::SendTx& page, SendForm& form) {
    // Points at the asset picked in the form, or is null when there is none. It is used for
    // drawing only; the handlers below take copies or ask the form again, because the assets may
    // have changed by the time of a click.
    const ui::SendAsset* chosen = form.selected_asset();
    Element line = ui_kit::row().items(Align::Center).gap(0.75f * kRem);
    if (chosen) line.child(asset_icon(view, chosen->icon));
    line.child(ui_kit::box().width(160).fixed().child([&] {
        Element select =
            ui_kit::select("send-asset", form.asset_picker.items, form.asset_picker.selected)
                .disabled(page.assets.empty() || !page.editable)
                .on_pick([&view](std::size_t index) {
                    if (!view.send_form) return;
                    // The choice is kept in the form and no message goes out: the model learns of
                    // the asset when an output is added. The amount field keeps its text when
                    // another asset is picked.
                    view.send_form->asset_picker.selected = index;
                    view.redraw();
                });
        select.text = translate("common.asset");
        return select;
    }()));
    line.child(ui_kit::text_input(form.amount_input)
                   .with_id("send-amount")
                   .grow()
                   .min_width(0)
                   .mono()
                   .disabled(!page.editable));
    // A copy of the balance for the Max handler, so that it does not hold on to `chosen`. Empty
    // when no asset is picked, in which case the button is also disabled.
    std::optional<std::string> balance;
    if (chosen) balance = chosen->balance;
    line.child(ui_kit::button("send-max", translate("common.max"))
                   .sized(ui_kit::ButtonSize::Small)
                   .disabled(!chosen || !page.editable)
                   .action([&view, balance] {
                       if (!balance || !view.send_form) return;
                       // The balance string goes into the field exactly as shown in the hint
                       // below, with no fee taken off at this point; paying the fee out of an
                       // output is a separate choice in the outputs section.
                       view.send_form->amount_input->set_text(*balance);
                       view.redraw();
                   }));

    // Only tells whether there is something to submit: an asset and two fields that are not blank.
    // It does not parse the address or the amount, so "abc" as an amount still enables the button
    // and goes to the model as typed.
    const bool can_add = page.editable && chosen && !blank(form.address_input->text()) &&
                         !blank(form.amount_input->text());
    // The number of outputs on the page as drawn, captured by value because the page may have been
    // replaced when the button is clicked.
    const std::size_t shown = page.outputs.size();
    Element add = ui_kit::button("send-add-output", translate("send.button.add_output"))
                      .with_icon("plus")
                      .disabled(!can_add)
                      .action([&view, shown] {
                          if (!view.send_form) return;
                          SendForm& f = *view.send_form;
                          // Asked for again at the click rather than captured, since a pointer
                          // from the draw could refer to assets that have been replaced. No asset
                          // means nothing is sent.
                          const ui::SendAsset* asset = f.selected_asset();
                          if (!asset) return;
                          // The output count to expect once the new one is accepted: with 2
                          // outputs shown it is 3. It is stored before the message leaves, so it
                          // is already in place when the next page arrives. The fields are not
                          // cleared here, so a refused output leaves the user's text to be
                          // corrected.
                          f.clear_after = shown + 1;
                          send(msg::AddOutput{f.address_input->text(), asset->asset_id,
                                              f.amount_input->text()});
                      });
    // With no asset picked the hint says that there are none to send, instead of showing a
    // balance.
    const std::string balance_text =
        chosen ? translate("send.hint.balance",
                           {{"balance", chosen->balance}, {"ticker", chosen->ticker}})
               : translate("send.empty.no_assets");
    return section(translate("common.send"))
        .child(std::move(line))
        .child(ui_kit::row()
                   .items(Align::Center)
                   .justify(Justify::Between)
                   .gap(0.75f * kRem)
                   .child(widgets::hint(balance_text).with_id("send-balance").grow().min_width(0))
                   .child(std::move(add)));
}

Element outputs_section(const app_view::AppView& view, const ui::page::SendTx& page) {
    // The page names the output that pays the fee; the checkbox is ticked when there is one,
    // whichever it is.
    const bool deducting = page.deduct_fee_output.has_value();
    const bool any_deductible = std::ranges::any_of(page.outputs, &ui::TxOutput::deductible);
    // A deduct choice that no longer fits can be switched off, not on.
    const bool toggle_enabled = page.editable && (any_deductible || deducting);
    Element outputs = section(translate("common.outputs"))
                          .child(ui_kit::column()
                                     .with_id("send-outputs")
                                     .max_height(kOutputsMaxHeight)
                                     .scroll_y(nullptr)
                                     .child(outputs_list(view, page.outputs, page.deduct_fee_output,
                                                         true, !page.editable)))
                          .child(ui_kit::checkbox("send-deduct-fee",
                                                  translate("send.label.deduct_fee",
                                                            {{"fee_ticker", page.fee_ticker}}),
                                                  deducting)
                                     .disabled(!toggle_enabled)
                                     .on_check([](bool on) { send(msg::SetDeductFee{on}); }));
    // Shown only while the deduction is on, to explain the choice made in the list above.
    if (deducting) outputs.child(widgets::hint(translate("send.hint.deduct_output")));
    return outputs;
}

// The presets and the free rate field share one line. Picking a preset sends its index to the
// model and does not write the field here.
Element fee_rate_section(const ui::page::SendTx& page, SendForm& form) {
    Element line = ui_kit::row()
                       .items(Align::Center)
                       .gap(0.75f * kRem)
                       .child(section_label(translate("send.label.fee_rate")));
    if (!page.fee_presets.empty()) {
        std::vector<std::string> labels;
        for (const ui::FeePreset& p : page.fee_presets) {
            // A preset labelled "Fast" with the rate "0.1" reads "Fast (0.1)". The labels keep the
            // order of the page's presets, because the index picked is what the message carries.
            labels.push_back(p.label + " (" + p.rate + ")");
        }
        // Converted to the index type the radio group takes; it stays empty when the page has no
        // preset selected, and no radio is marked then.
        std::optional<std::size_t> chosen;
        if (page.selected_fee_preset) chosen = *page.selected_fee_preset;
        line.child(ui_kit::radio_group("send-fee-preset", std::move(labels), chosen)
                       .row_dir()
                       .gap(0.75f * kRem)
                       .grow()
                       .min_width(0)
                       .disabled(!page.editable)
                       .on_pick([](std::size_t index) {
                           send(msg::SelectFeePreset{static_cast<std::uint32_t>(index)});
                       }));
    } else {
        // With no presets an empty box takes up the spare width, so the rate field stays at the
        // right-hand end of the line, where it also sits beside the radios.
        line.child(ui_kit::box().grow());
    }
    line.child(ui_kit::box().width(96).fixed().child(ui_kit::text_input(form.fee_rate_input)
                                                         .with_id("send-fee-rate")
                                                         .mono()
                                                         .disabled(!page.editable)));
    Element fee =
        ui_kit::column().with_id("send-fee-rate-section").gap(0.5f * kRem).child(std::move(line));
    if (page.fee_presets.empty()) {
        fee.child(widgets::hint(translate("send.hint.no_fee_suggestions")));
    }
    return fee;
}

// Reached only when there are two or more fee assets. `labels` and `ids` are filled in the same
// order, so a picked index finds its asset in both.
Element fee_asset_section(const ui::page::SendTx& page) {
    std::vector<std::string> labels;
    std::vector<ui::AssetId> ids;
    for (const ui::FeeAsset& a : page.fee_assets) {
        labels.push_back(a.ticker);
        ids.push_back(a.asset_id);
    }
    std::optional<std::size_t> chosen;
    if (page.selected_fee_asset) chosen = *page.selected_fee_asset;
    Element fee =
        ui_kit::column()
            .with_id("send-fee-asset-section")
            .gap(0.5f * kRem)
            .child(ui_kit::row()
                       .items(Align::Center)
                       .gap(0.75f * kRem)
                       .child(section_label(translate("send.label.pay_fee_in")))
                       .child(ui_kit::radio_group("send-fee-asset", std::move(labels), chosen)
                                  .row_dir()
                                  .gap(0.75f * kRem)
                                  .disabled(!page.editable)
                                  .on_pick([ids = std::move(ids)](std::size_t index) {
                                      // The message names the asset by its id rather than by its
                                      // position, so it still means the asset the user clicked if
                                      // the page's list has changed in the meantime.
                                      if (index < ids.size()) send(msg::SetFeeAsset{ids[index]});
                                  })));
    // Any fee asset but the first has the server pay the network fee, for a fee in that asset.
    if (chosen && *chosen > 0 && *chosen < page.fee_assets.size()) {
        fee.child(widgets::hint(translate("send.hint.payjoin_fee",
                                          {{"ticker", page.fee_assets[*chosen].ticker}}))
                      .with_id("send-payjoin-hint"));
    }
    return fee;
}

}  // namespace

Element render_create(app_view::AppView& view, const ui::page::SendTx& page) {
    // The form is created once and then kept across draws, which is what preserves typed text when
    // the model sends a new page. The callback it receives captures the view by reference, so the
    // view has to outlive the form.
    if (!view.send_form) {
        view.send_form = SendForm::create(page.assets, [&view] { view.redraw(); });
    }
    SendForm& form = *view.send_form;
    // Must come before the sections are built: they read the asset, the address and the amount
    // from the form, and would otherwise draw it as it was for the previous page.
    form.follow(page);

    Element card =
        widgets::modal_card(600).child(widgets::modal_title("send", translate("common.send")));
    // A choice of network is drawn only if there is one to make; with a single chain the row is
    // omitted.
    if (page.chains.size() >= 2) {
        std::vector<std::string> labels;
        for (ui::Chain chain : page.chains) {
            labels.emplace_back(chain == ui::Chain::Liquid ? "Liquid" : "Bitcoin");
        }
        std::optional<std::size_t> chosen;
        // For the chains Liquid and Bitcoin with Bitcoin current, the distance is 1 and the second
        // radio is marked. If the page's chain is not in its own list, no radio is.
        if (const auto it = std::ranges::find(page.chains, page.chain); it != page.chains.end()) {
            chosen = static_cast<std::size_t>(it - page.chains.begin());
        }
        card.child(ui_kit::row()
                       .with_id("send-network")
                       .items(Align::Center)
                       .gap(0.75f * kRem)
                       .child(section_label(translate("common.network")))
                       .child(ui_kit::radio_group("send-chain", std::move(labels), chosen)
                                  .row_dir()
                                  .gap(0.75f * kRem)
                                  .disabled(!page.editable)
                                  .on_pick([chains = page.chains](std::size_t index) {
                                      if (index < chains.size()) {
                                          send(msg::SetChain{chains[index]});
                                      }
                                  })));
    }
    card.child(to_section(view, page, form));
    card.child(amount_section(view, page, form));
    card.child(outputs_section(view, page));
    card.child(widgets::memo_field(form.memo_input, page.editable));
    // The fee rate is offered for Bitcoin payments alone, and the fee asset just when there are at
    // least two to choose from. With fewer, the hint in the button row names the fee's ticker
    // instead, so exactly one of the two is shown.
    if (page.chain == ui::Chain::Bitcoin) card.child(fee_rate_section(page, form));
    if (page.fee_assets.size() >= 2) card.child(fee_asset_section(page));

    Element buttons = button_row();
    if (page.fee_assets.size() < 2) {
        buttons.child(
            widgets::hint(translate("send.hint.fee_asset", {{"fee_ticker", page.fee_ticker}}))
                .with_id("send-fee-asset-hint"));
    }
    // The growing empty box pushes Cancel and Review to the right, whether or not the hint stands
    // on their left.
    buttons.child(ui_kit::box().grow())
        .child(ui_kit::button("send-cancel", translate("common.cancel"))
                   .disabled(!page.editable)
                   .action([] { send(ui::page_msg::Close{}); }))
        .child(ui_kit::button("send-review", translate("send.button.review"))
                   .with_variant(ui_kit::ButtonVariant::Primary)
                   .disabled(page.outputs.empty() || !page.editable)
                   .busy_if(!page.editable)
                   .action([] { send(msg::Review{}); }));
    return std::move(card).child(std::move(buttons));
}

// Draws the finished transaction from the page alone: there are no inputs and the SendForm is
// neither read nor changed, so going back finds the typed text as it was left.
Element render_confirm(app_view::AppView& view, const ui::page::SendTxConfirm& page) {
    Element details = ui_kit::column()
                          .with_id("confirm-details")
                          .full_width()
                          .gap(0.5f * kRem)
                          .padding(Edges{0.5f * kRem, 0, 0, 0})
                          .border(Edges{1, 0, 0, 0}, c(0x14344E));
    details.child(detail_row(translate("send.label.fee_per_byte"), page.fee_rate + " s/vB"));
    // The discount flag changes the label only; the number shown is page.size in both cases.
    details.child(detail_row(translate(page.discount_vsize ? "send.label.estimated_discount_vsize"
                                                           : "send.label.estimated_size"),
                             std::to_string(page.size) + " vB"));
    // With a payjoin fee two amounts are listed: the network fee under a label saying who pays it,
    // then the separate fee in its own asset's ticker. Without one, a single network fee row is
    // shown.
    details.child(detail_row(
        translate(page.payjoin_fee ? "send.label.network_fee_by_velmarin" : "common.network_fee"),
        page.network_fee + " " + page.fee_ticker));
    if (page.payjoin_fee) {
        details.child(detail_row(translate("send.label.velmarin_fee"),
                                 page.payjoin_fee->amount + " " + page.payjoin_fee->ticker));
    }
    details.child(
        detail_row(translate("send.label.input_count"), std::to_string(page.input_count)));
    details.child(
        detail_row(translate("send.label.output_count"), std::to_string(page.output_count)));

    Element card = widgets::modal_card(600)
                       .child(widgets::modal_title("circle-check", translate("send.title.confirm")))
                       .child(ui_kit::column()
                                  .with_id("confirm-outputs")
                                  .max_height(kOutputsMaxHeight)
                                  .scroll_y(nullptr)
                                  .child(outputs_list(view, page.outputs, std::nullopt, false)))
                       .child(std::move(details));
    if (page.payjoin_fee) {
        card.child(widgets::hint(translate("send.hint.payjoin_outputs",
                                           {{"ticker", page.payjoin_fee->ticker}}))
                       .with_id("confirm-payjoin-hint"));
    }
    // The warning and the memo are optional; each adds its block only when the page carries it, so
    // the card has no empty headings.
    if (page.warning) card.child(widgets::note(false, *page.warning).with_id("confirm-warning"));
    if (page.memo) {
        card.child(ui_kit::column()
                       .with_id("confirm-memo")
                       .gap(0.25f * kRem)
                       .child(section_label(translate("common.my_notes")))
                       .child(ui_kit::text(*page.memo).text_size(0.875f * kRem)));
    }
    return std::move(card).child(
        button_row()
            .justify(Justify::End)
            .child(ui_kit::button("confirm-back", translate("common.back"))
                       .with_icon("arrow-left")
                       .disabled(!page.can_broadcast)
                       .action([] { send(msg::Back{}); }))
            .child(ui_kit::button("confirm-broadcast", translate("send.button.broadcast"))
                       .with_icon("send-horizontal")
                       .with_variant(ui_kit::ButtonVariant::Primary)
                       .disabled(!page.can_broadcast)
                       .busy_if(!page.can_broadcast)
                       .action([] { send(ui::page_msg::Broadcast{}); })));
}

// Takes its texts and the close action from the caller, so it is not tied to one kind of page.
// `close` is a plain function pointer: a lambda without captures fits, one that captures does not.
Element render_sent(app_view::AppView& view, std::string_view txid, std::string_view title,
                    std::string_view body, void (*close)()) {
    Element heading = widgets::modal_title("circle-check", title);
    // The title row's last child is the title text.
    heading.children.back().with_id("sent-title");
    return widgets::modal_card(520)
        .child(std::move(heading))
        .child(widgets::hint(body).with_id("sent-body"))
        .child(ui_kit::column()
                   .gap(0.25f * kRem)
                   .child(section_label(translate("common.transaction_id")))
                   .child(ui_kit::box()
                              .full_width()
                              .padding(0.75f * kRem)
                              .radius(6)
                              .background(c(0x103652))
                              .child(ui_kit::text(widgets::breakable(txid))
                                         .with_id("sent-txid")
                                         .min_width(0)
                                         .mono()
                                         .text_size(0.875f * kRem))))
        .child(button_row()
                   .justify(Justify::End)
                   .child(ui_kit::button("sent-copy", translate("common.copy"))
                              .with_icon("copy")
                              .action([&view, id = std::string(txid)] {
                                  ui_kit::copy_text(id);
                                  view.notice(ui_kit::NoticeKind::Success,
                                              translate("common.transaction_id_copied"));
                              }))
                   .child(ui_kit::button("sent-close", translate("common.close"))
                              .with_variant(ui_kit::ButtonVariant::Primary)
                              .action(close)));
}

}  // namespace velmarin::pages::send_tx
