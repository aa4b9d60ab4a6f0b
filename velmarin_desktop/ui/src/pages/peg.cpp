// The peg form: the two side selects, the receiving address, the amounts with their fee-rate
// choice and fee rows, and Continue; and the small widgets of the peg pages.
#include "velmarin_desktop/ui/src/pages/peg.h"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/ui_kit/src/desktop.h"
#include "platform/ui_kit/src/host.h"
#include "platform/ui_kit/src/theme.h"
#include "velmarin_desktop/src/text.h"
#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/src/backend.h"
#include "velmarin_desktop/ui/src/pages/peg_parts.h"
#include "velmarin_desktop/ui/src/translation_catalogue.h"
#include "velmarin_desktop/ui/src/widgets.h"

namespace velmarin::pages::peg {

using ui_kit::Align;
using ui_kit::Element;

namespace {

namespace msg = ui::peg_msg;

// Draws the peg form and keeps its long-lived widgets in step with the page state that comes from
// the model. render creates the PegForm once, syncs it with the page and only then builds
// elements, because a sync may replace a select object. What the user types or picks goes out as a
// message, and the model's answer returns through the next sync. The form remembers the last ids,
// labels, fee index and amount revision, which lets it tell a user's choice from a value the page
// set itself and protect text being typed. The smaller builders here also supply the common look
// of rows, labels and selects.
std::optional<std::size_t> widen(std::optional<std::uint32_t> index) {
    if (!index) return std::nullopt;
    return static_cast<std::size_t>(*index);
}

// A value other than the two side constants means the fee select. The result refers to the form's
// own pointer, so it reflects any replacement made by a sync.
std::shared_ptr<Select>& select_of(PegForm& form, std::uint8_t which) {
    if (which == kFromSelect) return form.from_select;
    if (which == kToSelect) return form.to_select;
    return form.fee_select;
}

// The select handler. A selection the page set itself equals the remembered id or index, so it
// is never sent back; an event of a select the form has since replaced is stale.
void on_select_event(app_view::AppView& view, std::uint8_t which, const Select& select) {
    // The handlers capture the view and not the form, so an event may arrive when the view holds
    // no form.
    if (!view.peg_form) return;
    PegForm& form = *view.peg_form;
    if (select_of(form, which).get() != &select) return;
    if (!select.selected) return;
    const std::size_t s = *select.selected;
    if (which == kFeeSelect) {
        // picked_fee has already dropped rows out of range and the row the model chose, so
        // whatever remains is a real change.
        if (const auto row = picked_fee(select, form.fee_labels, form.fee_index)) {
            send(msg::SelectFeeRate{*row});
        }
        return;
    }
    const std::vector<ui::PegChoice>& items =
        which == kFromSelect ? form.from_items : form.to_items;
    const std::optional<ui::PegChoiceId>& remembered =
        which == kFromSelect ? form.from_id : form.to_id;
    // The index comes from the widget and the list from the form's copy, so it is checked before
    // it is used.
    if (s >= items.size()) return;
    const ui::PegChoiceId& chosen = items[s].id;
    // Ids are compared rather than positions, because a position means something only within one
    // particular list. The remembered id is not updated here; it changes when the model's page is
    // next synced.
    if (remembered && *remembered == chosen) return;
    if (which == kFromSelect) {
        send(msg::SetFrom{chosen});
    } else {
        send(msg::SetTo{chosen});
    }
}

// Brings one side's select in line with the model. An unchanged list leaves the items alone, a
// list with the same ids but new labels updates them in place, and any other list gets a new
// select. For example, ids A, B becoming A, B, C rebuild it, and so do A, B becoming B, A, since
// order counts.
void sync_side(app_view::AppView& view, std::uint8_t which, const std::vector<ui::PegChoice>& list,
               const std::optional<ui::PegChoiceId>& wanted_id, std::vector<ui::PegChoice>& copy,
               std::shared_ptr<Select>& select, std::optional<ui::PegChoiceId>& remembered) {
    // This stays empty when the model has chosen nothing or its id is not in the list, and the
    // select is then left without a selection.
    std::optional<std::size_t> wanted;
    if (wanted_id) {
        const auto it = std::ranges::find(list, *wanted_id, &ui::PegChoice::id);
        if (it != list.end()) wanted = static_cast<std::size_t>(it - list.begin());
    }
    if (list != copy) {
        // This must be worked out before the copy is overwritten on the next step, or the
        // comparison would always succeed.
        const bool same_ids =
            list.size() == copy.size() &&
            std::ranges::equal(list, copy, {}, &ui::PegChoice::id, &ui::PegChoice::id);
        copy = list;
        if (same_ids) {
            select->items = select_items(list);
        } else {
            // The new object also makes late events from the old one fail the identity check in
            // on_select_event.
            select = PegForm::new_select(select_items(list), wanted, which, view);
        }
    }
    // Assigning the field does not run on_event, which is called only from the pick handler in
    // select_element.
    if (select->selected != wanted) select->selected = wanted;
    // The id is stored even if the list lacks it, so it mirrors the model's choice and not what
    // the widget shows.
    remembered = wanted_id;
}

// An input with its suffix beside it, on one line.
Element with_suffix(Element input, Element suffix) {
    return ui_kit::row()
        .items(Align::Center)
        .gap(0.5f * kRem)
        .child(std::move(input).grow().min_width(0))
        .child(std::move(suffix).fixed());
}

Element receiving_side(const ui::page::Peg& page, const PegForm& form) {
    Element side = section(translate("common.to"))
                       .child(select_element(form.to_select, "peg-to",
                                             translate("peg.placeholder.receiving_side"))
                                  .disabled(page.to_choices.empty()));
    // The address field belongs only to the choice that pays to a typed address. can_continue
    // makes the same test, so the two must stay in agreement.
    if (page.to && std::holds_alternative<ui::peg_choice::Address>(*page.to)) {
        side.child(ui_kit::text_input(form.address_input).with_id("peg-address").mono());
        if (page.address_error) {
            side.child(small_text(*page.address_error, danger()).with_id("peg-address-error"));
        }
    }
    return side;
}

Element fee_rate_block(const ui::PegAmounts& amounts, const PegForm& form) {
    Element line =
        ui_kit::row()
            .items(Align::Center)
            .gap(0.75f * kRem)
            .child(select_element(form.fee_select, "peg-fee-rate", "").grow().min_width(0));
    // The free entry is added beside the select, not in its place, so a listed rate can still be
    // picked.
    if (amounts.custom_fee) {
        line.child(custom_fee_box(form.custom_fee_input, "peg-custom-fee", 150, false));
    }
    return section(amounts.fee_title).child(std::move(line));
}

}  // namespace

void send(const ui::UiPeg& message) {
    backend::Backend::send(ui::msg::Peg{message});
}

ui_kit::Color muted() {
    return ui_kit::theme().color("muted.foreground");
}

ui_kit::Color danger() {
    return ui_kit::theme().color("danger.background");
}

ui_kit::Color warning() {
    return ui_kit::theme().color("warning.background");
}

Element small_text(std::string text, ui_kit::Color color) {
    return ui_kit::text(std::move(text)).text_size(0.875f * kRem).text_color(color);
}

Element section(std::string_view label) {
    return ui_kit::column().gap(0.5f * kRem).child(section_label(label));
}

Element footer_row() {
    return ui_kit::row()
        .items(Align::Center)
        .justify(ui_kit::Justify::End)
        .gap(0.5f * kRem)
        .padding(ui_kit::Edges{0.5f * kRem, 0, 0, 0});
}

// The handler is stored after the initial selection, and nothing here calls it, so creating a
// select sends no message.
std::shared_ptr<Select> make_select(std::vector<std::string> labels,
                                    std::optional<std::size_t> selected,
                                    std::function<void(const Select&)> on_event) {
    auto select = std::make_shared<Select>();
    select->items = std::move(labels);
    select->selected = selected;
    select->on_event = std::move(on_event);
    return select;
}

Element select_element(const std::shared_ptr<Select>& select, std::string id,
                       std::string placeholder) {
    // The element is built from the items and selection of this moment, so later changes to the
    // Select show at the next render. The handler shares ownership, which keeps the Select alive
    // even after the form has replaced it.
    Element e = ui_kit::select(std::move(id), select->items, select->selected)
                    .on_pick([select](std::size_t index) {
                        // The selection is stored first because on_event receives the Select and
                        // reads the new index from it.
                        select->selected = index;
                        if (select->on_event) select->on_event(*select);
                    });
    e.text = std::move(placeholder);
    return e;
}

Element custom_fee_box(const std::shared_ptr<ui_kit::TextInput>& input, std::string id, float width,
                       bool disabled) {
    return ui_kit::box().width(width).fixed().child(
        with_suffix(ui_kit::text_input(input).with_id(std::move(id)).disabled(disabled),
                    small_text("sat/vB", muted())));
}

// Follows the model's fee rates by position, as the rows have no ids. Three labels that become
// three others are updated in place, while three that become four lead to a new select from
// rebuild. The caller supplies rebuild so that the new select gets the right event handler.
void sync_fee_select(const std::vector<std::string>& rates, std::optional<std::uint32_t> index,
                     std::vector<std::string>& labels, std::optional<std::uint32_t>& remembered,
                     std::shared_ptr<Select>& select,
                     const std::function<std::shared_ptr<Select>(
                         std::vector<std::string>, std::optional<std::size_t>)>& rebuild) {
    const std::optional<std::size_t> wanted = widen(index);
    if (rates != labels) {
        // The counts are compared before labels takes the new list; afterwards they would always
        // match.
        const bool same_count = rates.size() == labels.size();
        labels = rates;
        if (same_count) {
            select->items = labels;
        } else {
            select = rebuild(labels, wanted);
        }
    }
    // A rebuilt select already has this selection, so the line matters for one that was kept.
    if (select->selected != wanted) select->selected = wanted;
    remembered = index;
}

// Returns the row only if the user changed it. With three labels and row 1 remembered, picking row
// 2 returns 2; picking row 1 returns nothing, and so does an index of 3, which is past the end.
std::optional<std::uint32_t> picked_fee(const Select& select,
                                        const std::vector<std::string>& labels,
                                        std::optional<std::uint32_t> remembered) {
    if (!select.selected || *select.selected >= labels.size()) return std::nullopt;
    const auto row = static_cast<std::uint32_t>(*select.selected);
    if (remembered && *remembered == row) return std::nullopt;
    return row;
}

ui_kit::Handler copy_address(app_view::AppView& view, std::string address) {
    // The address is moved into the handler, which therefore does not depend on the page, but the
    // view is held by reference and must outlive it.
    return [&view, address = std::move(address)] {
        ui_kit::copy_text(address);
        view.notice(ui_kit::NoticeKind::Success, translate("common.address_copied"));
    };
}

// Builds the widgets with empty selects, which the first sync fills. The handlers capture the view
// and never the local form, so returning the form by value leaves no reference to a dead object.
PegForm PegForm::create(app_view::AppView& view) {
    PegForm form;
    form.address_input =
        ui_kit::TextInput::create({.placeholder = translate("peg.placeholder.receiving_address")});
    // sync does not write to this input, so its text flows only from the user to the model.
    form.address_input->subscribe([](const std::string& text) { send(msg::SetAddress{text}); });
    form.send_input = ui_kit::TextInput::create({.placeholder = "0.00"});
    form.recv_input = ui_kit::TextInput::create({.placeholder = "0.00"});
    subscribe_amount(form.send_input, kSendSide, view);
    subscribe_amount(form.recv_input, kRecvSide, view);
    form.custom_fee_input = ui_kit::TextInput::create({.placeholder = "sat/vB"});
    form.custom_fee_input->subscribe(
        [](const std::string& text) { send(msg::SetCustomFeeRate{text}); });
    form.from_select = new_select({}, std::nullopt, kFromSelect, view);
    form.to_select = new_select({}, std::nullopt, kToSelect, view);
    form.fee_select = new_select({}, std::nullopt, kFeeSelect, view);
    return form;
}

std::shared_ptr<Select> PegForm::new_select(std::vector<std::string> labels,
                                            std::optional<std::size_t> selected, std::uint8_t which,
                                            app_view::AppView& view) {
    return make_select(std::move(labels), selected,
                       [&view, which](const Select& s) { on_select_event(view, which, s); });
}

void PegForm::subscribe_amount(const std::shared_ptr<ui_kit::TextInput>& input, std::uint8_t side,
                               app_view::AppView& view) {
    input->subscribe([&view, side](const std::string& text) {
        // The side is noted before the message goes out, so that a sync caused by the answer
        // already knows which input to leave alone.
        if (view.peg_form) view.peg_form->edited_side = side;
        if (side == kSendSide) {
            send(msg::SetSendAmount{text});
        } else {
            send(msg::SetRecvAmount{text});
        }
    });
}

void PegForm::sync_amounts(ui_kit::TextInput& input, const std::string& text) {
    // Equal text is not written again, which spares the input a needless reset on every render.
    if (input.text() != text) input.set_text(text);
}

// Applies a page to the form. The side selects are always updated; amounts and fee rates only when
// the page has them. The amount revision decides how far the model may overwrite the inputs: with
// the same revision it fills one side, with a new one both.
void PegForm::sync(const ui::page::Peg& page, app_view::AppView& view) {
    sync_side(view, kFromSelect, page.from_choices, page.from, from_items, from_select, from_id);
    sync_side(view, kToSelect, page.to_choices, page.to, to_items, to_select, to_id);
    // Without amounts, the inputs, the revision and the fee select keep their previous state until
    // a page brings amounts again.
    if (!page.amounts) return;
    const ui::PegAmounts& amounts = *page.amounts;

    // If revision 4 arrives twice and the user types in the receive side, the second pass writes
    // only the send input. When revision 5 arrives, both inputs are written. The first sync has no
    // stored revision and also writes both.
    if (last_amount_rev && *last_amount_rev == amounts.amount_rev) {
        // Only the side the user does not type in follows the model, so a late view can never
        // overwrite what is being typed.
        std::uint8_t typed = edited_side;
        // With no edit since the last new revision, the model's own record of which amount was
        // entered takes the place of the typed side.
        if (typed == kNoSide) typed = amounts.amount_is_recv ? kRecvSide : kSendSide;
        if (typed == kRecvSide) {
            sync_amounts(*send_input, amounts.send_amount);
        } else {
            sync_amounts(*recv_input, amounts.recv_amount);
        }
    } else {
        // A new revision ends the protection of the typed side; leaving the old side set would
        // keep shielding it on later passes.
        edited_side = kNoSide;
        sync_amounts(*send_input, amounts.send_amount);
        sync_amounts(*recv_input, amounts.recv_amount);
    }
    last_amount_rev = amounts.amount_rev;

    sync_fee_select(amounts.fee_rates, amounts.fee_rate_index, fee_labels, fee_index, fee_select,
                    [&view](std::vector<std::string> labels, std::optional<std::size_t> row) {
                        return new_select(std::move(labels), row, kFeeSelect, view);
                    });
}

std::vector<std::string> select_items(const std::vector<ui::PegChoice>& choices) {
    std::vector<std::string> items;
    items.reserve(choices.size());
    for (const ui::PegChoice& c : choices) items.push_back(c.label);
    return items;
}

// Decides whether Continue is enabled. It needs a known direction, no request under way, an
// acceptable address where one is asked for, and amounts that are ready if the page has them.
bool can_continue(const ui::page::Peg& page) {
    // The test is whether peg_out is set, not its value: a set value of false is a valid direction
    // and passes.
    if (!page.peg_out || page.requesting) return false;
    if (page.to && std::holds_alternative<ui::peg_choice::Address>(*page.to)) {
        // The address is trimmed first, so one made of spaces alone counts as empty.
        if (velmarin_desktop::text::trim(page.address).empty() || page.address_error) return false;
    }
    return !page.amounts || page.amounts->ready;
}

Element amount_row(std::string id, std::string_view label,
                   const std::shared_ptr<ui_kit::TextInput>& input, std::string_view unit,
                   bool with_max) {
    Element suffix = ui_kit::row()
                         .items(Align::Center)
                         .gap(0.5f * kRem)
                         .child(small_text(std::string(unit), muted()).no_wrap());
    // The button's id is fixed, so only one row on a page should ask for it; here that is the send
    // row.
    if (with_max) {
        suffix.child(ui_kit::button("peg-max", translate("common.max"))
                         .with_variant(ui_kit::ButtonVariant::Outlined)
                         .sized(ui_kit::ButtonSize::Small)
                         .action([] { send(msg::Max{}); }));
    }
    return section(label).child(
        with_suffix(ui_kit::text_input(input).with_id(std::move(id)).mono(), std::move(suffix)));
}

Element amounts_section(const ui::PegAmounts& amounts, const PegForm& form) {
    // Both columns start from nothing and share the width alike, whatever their content.
    Element inputs = ui_kit::row()
                         .gap(0.75f * kRem)
                         .child(amount_row("peg-send-amount", translate("common.send"),
                                           form.send_input, amounts.send_ticker, true)
                                    .width(ui_kit::pct(50))
                                    .grow()
                                    .min_width(0))
                         .child(amount_row("peg-recv-amount", translate("common.receive"),
                                           form.recv_input, amounts.recv_ticker, false)
                                    .width(ui_kit::pct(50))
                                    .grow()
                                    .min_width(0));
    Element part = ui_kit::column().gap(kRem).child(std::move(inputs));
    // With no rates to offer, the whole block is left out, the custom fee box included.
    if (!amounts.fee_rates.empty()) part.child(fee_rate_block(amounts, form));

    Element details = ui_kit::column()
                          .with_id("peg-fees")
                          .gap(0.25f * kRem)
                          .padding(ui_kit::Edges{0.5f * kRem, 0, 0, 0})
                          .border(ui_kit::Edges{1, 0, 0, 0}, ui_kit::theme().color("border"));
    for (const ui::PegFeeRow& r : amounts.rows) details.child(info_row(r.label, r.value));
    // There is one status line, and an error takes precedence over a notice when both are set.
    Element status = amounts.error    ? small_text(*amounts.error, danger())
                     : amounts.notice ? small_text(*amounts.notice, warning())
                                      : small_text("", muted());
    // One line high even while empty, so that an error appearing moves nothing below it.
    details.child(std::move(status).with_id("peg-amounts-status").min_height(1.25f * kRem));
    return std::move(part).child(std::move(details));
}

Element render(app_view::AppView& view, const ui::page::Peg& page) {
    // The form is created on the first render and reused, so typed text and selections survive
    // each redraw.
    if (!view.peg_form) view.peg_form = PegForm::create(view);
    PegForm& form = *view.peg_form;
    // This has to precede the elements below, which copy items and selections from the selects as
    // they are built.
    form.sync(page, view);

    // The direction can be described only once peg_out is set; until then the hint asks for the
    // sides to be picked.
    const std::string hint =
        page.peg_out ? direction_text(*page.peg_out) : translate("peg.hint.pick_sides");
    Element card = widgets::modal_card(560)
                       .child(widgets::modal_title("bridge", translate("common.peg_in_out")))
                       .child(widgets::hint(hint).with_id("peg-hint"))
                       .child(section(translate("peg.label.from"))
                                  .child(select_element(form.from_select, "peg-from",
                                                        translate("peg.placeholder.sending_side"))))
                       .child(receiving_side(page, form));
    if (page.amounts) card.child(amounts_section(*page.amounts, form));
    // While a request is under way, Continue changes its label and can_continue keeps it disabled,
    // which prevents a second click from sending again. Cancel stays enabled throughout.
    return std::move(card).child(
        footer_row()
            .child(ui_kit::button("peg-cancel", translate("common.cancel"))
                       .with_variant(ui_kit::ButtonVariant::Flat)
                       .action([] { send(ui::page_msg::Close{}); }))
            .child(ui_kit::button(
                       "peg-continue",
                       translate(page.requesting ? "peg.button.requesting" : "common.continue"))
                       .with_variant(ui_kit::ButtonVariant::Primary)
                       .disabled(!can_continue(page))
                       .action([] { send(msg::Continue{}); })));
}

std::string direction_text(bool peg_out) {
    return translate(peg_out ? "peg.direction.peg_out" : "peg.direction.peg_in");
}

Element section_label(std::string_view label) {
    return ui_kit::text(std::string(label))
        .text_size(0.875f * kRem)
        .weight(500)
        .text_color(muted());
}

// The label keeps its full width on one line, and only the value gives way when space runs short.
Element info_row(std::string_view label, std::string_view value) {
    // A long value (an address shown in full) wraps anywhere rather than widen the card.
    return ui_kit::row()
        .items(Align::Start)
        .justify(ui_kit::Justify::Between)
        .gap(0.75f * kRem)
        .text_size(0.875f * kRem)
        .child(ui_kit::text(std::string(label)).no_shrink().no_wrap().text_color(muted()))
        .child(ui_kit::text(std::string(value))
                   .min_width(0)
                   .mono()
                   .wrap_anywhere()
                   .text_align(ui_kit::TextAlign::End));
}

}  // namespace velmarin::pages::peg
