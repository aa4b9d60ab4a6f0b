// The PIN form shared with the new wallet's PIN page, and the settings pages that hold secrets:
// setting and turning off the PIN, the recovery phrase and the restore of a lost seed. What the
// user typed is read only when a button sends it, and sent as typed: the model checks it.
#include <algorithm>

#include "platform/base/src/assert.h"
#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/src/backend.h"
#include "velmarin_desktop/ui/src/design.h"
#include "velmarin_desktop/ui/src/pages/settings.h"
#include "velmarin_desktop/ui/src/translation_catalogue.h"
#include "velmarin_desktop/ui/src/widgets.h"

namespace velmarin::pages::settings {

namespace {

// Gaps in these pages are written as multiples of this unit, so 0.5f * kRem is 8 and 1.25f * kRem
// is 20.
constexpr float kRem = 16;
constexpr float kCardWidth = 480;

// Wraps a settings message in the envelope the backend takes. The message is moved along because
// it may carry a typed secret.
void send(ui::UiSettings m) {
    backend::Backend::send(ui::msg::Settings{std::move(m)});
}

Element group(std::string_view kicker, Element content) {
    return ui_kit::column()
        .gap(0.5f * kRem)
        .child(widgets::kicker(kicker))
        .child(std::move(content));
}

// The top that the Set and Disable pages have in common. They differ only in the hint, and each
// caller appends its own fields and footer.
Element pin_card(std::string_view hint) {
    return widgets::modal_card(kCardWidth)
        .child(widgets::modal_title("lock", translate("common.pin_protection")))
        .child(widgets::hint(hint));
}

}  // namespace

// Undo is switched off along with masking, so a PIN that was erased cannot be brought back into
// the field by an undo.
std::shared_ptr<ui_kit::TextInput> PinForm::new_input() {
    return ui_kit::TextInput::create(
        {.placeholder = translate("common.pin_placeholder"), .masked = true, .undo = false});
}

// Returns the form kept in the view, so text typed so far survives a redraw in the same mode. A
// change of mode builds a new form with empty inputs: a PIN typed on the Set page does not turn up
// on the Disable page. The reference points into view.pin_form and dies when the form is made
// again or reset, so use it within one render and do not keep it in a handler.
PinForm& pin_form(AppView& view, PinFormMode mode) {
    // A form without its inputs (made by hand) is made again too.
    if (!view.pin_form || view.pin_form->mode != mode || !view.pin_form->pin ||
        !view.pin_form->confirm) {
        // Both inputs are made before the old form is dropped, so the view gets a complete form in
        // one step.
        auto pin = PinForm::new_input();
        auto confirm = PinForm::new_input();
        view.pin_form.reset();
        view.pin_form.emplace(PinForm{std::move(pin), std::move(confirm), mode});
    }
    VM_ASSERT(view.pin_form && view.pin_form->pin && view.pin_form->confirm,
              "the PIN form exists once asked for");
    return *view.pin_form;
}

// Draws the fields over the inputs owned by the form. The confirm input exists in both modes, but
// only a caller that passes with_confirm shows it. While busy, both fields are disabled so that
// the text stays as it was sent.
Element pin_inputs(const PinForm& form, bool with_confirm, bool busy) {
    Element fields =
        ui_kit::column()
            .gap(1.25f * kRem)
            .child(group(translate("common.pin"),
                         ui_kit::text_input(form.pin).with_id("pin-input").disabled(busy)));
    if (with_confirm) {
        fields.child(group(translate("common.confirm_pin"),
                           ui_kit::text_input(form.confirm).with_id("pin-confirm").disabled(busy)));
    }
    return fields;
}

// Sends both entries without comparing them here. A refusal comes back as page.error and is drawn
// above the button on a later render, with the typed text still in the form.
Element set_pin(AppView& view, const sp::SetPin& page) {
    const PinForm& form = pin_form(view, PinFormMode::Set);
    Element card = pin_card(translate("settings.pin.set_hint", {{"wallet", page.wallet_name}}))
                       .child(widgets::note(false, translate("common.pin_server_caution")))
                       .child(pin_inputs(form, true, page.busy));
    if (page.error) card.child(widgets::note(true, *page.error).with_id("settings-error"));
    // Copied out because the button's handler runs after this call, when the page reference may no
    // longer be valid.
    const bool busy = page.busy;
    return std::move(card).child(
        footer(ui_kit::button("settings-set-pin",
                              translate(busy ? "settings.pin.enabling" : "settings.pin.enable"))
                   .with_variant(ui_kit::ButtonVariant::Primary)
                   .disabled(busy)
                   .action([&view, busy] {
                       // The press comes later than the render, and the form may have been reset
                       // in between. The handler therefore looks it up through the view again
                       // instead of capturing `form`.
                       if (busy || !view.pin_form) return;
                       send(ui::settings_msg::SetPin{ui::Secret(view.pin_form->pin->text()),
                                                     ui::Secret(view.pin_form->confirm->text())});
                   })));
}

// Asks for the current PIN only, so the form's confirm input is neither drawn nor read.
Element disable_pin(AppView& view, const sp::DisablePin& page) {
    const PinForm& form = pin_form(view, PinFormMode::Disable);
    Element card = pin_card(translate("settings.pin.disable_hint", {{"wallet", page.wallet_name}}))
                       .child(pin_inputs(form, false, page.busy));
    if (page.error) card.child(widgets::note(true, *page.error).with_id("settings-error"));
    const bool busy = page.busy;
    return std::move(card).child(
        footer(ui_kit::button("settings-disable-pin",
                              translate(busy ? "common.checking" : "settings.pin.disable"))
                   .with_variant(ui_kit::ButtonVariant::Danger)
                   .disabled(busy)
                   .action([&view, busy] {
                       // The same recheck as in set_pin: without it, a form reset after the render
                       // would be dereferenced empty.
                       if (busy || !view.pin_form) return;
                       send(ui::settings_msg::DisablePin{ui::Secret(view.pin_form->pin->text())});
                   })));
}

// Takes everything from the page and needs no view, as nothing is typed here. The footer gets no
// button of its own.
Element recovery_phrase(const sp::RecoveryPhrase& page) {
    Element words = ui_kit::row().with_id("settings-phrase-words").wrap().gap(0.5f * kRem);
    for (std::size_t i = 0; i < page.words.size(); ++i) {
        // The number shown counts from 1 and the element id from 0: the word shown as "1. " has
        // index 0 in its id.
        words.child(widgets::pill(std::to_string(i + 1) + ". " + page.words[i].expose())
                        .with_id(ui_kit::element_id("settings-phrase-word", i)));
    }
    return widgets::modal_card(kCardWidth)
        .child(widgets::modal_title("key", translate("settings.recovery_phrase.title")))
        .child(widgets::hint(translate(
            "settings.recovery_phrase.hint",
            {{"count", std::to_string(page.words.size())}, {"wallet", page.wallet_name}})))
        .child(widgets::note(false, translate("settings.recovery_phrase.caution")))
        .child(std::move(words))
        .child(footer());
}

Element restore_seed(AppView& view, const sp::RestoreSeed& page) {
    // Created only when missing, because a new input on each redraw would wipe the phrase being
    // typed. This page does not reset it after sending, so the text is still there when an error
    // is shown.
    if (!view.restore_input) {
        view.restore_input =
            ui_kit::TextInput::create({.placeholder = translate("settings.restore.placeholder"),
                                       .multi_line = true,
                                       .min_rows = 3,
                                       .max_rows = 6,
                                       .undo = false});
    }
    Element card =
        widgets::modal_card(kCardWidth)
            .child(widgets::modal_title("lock", translate("settings.restore.title")))
            .child(
                widgets::hint(translate("settings.restore.hint", {{"wallet", page.wallet_name}})))
            .child(ui_kit::text_input(view.restore_input).with_id("settings-restore-input"));
    if (page.error) card.child(widgets::note(true, *page.error).with_id("settings-error"));
    return std::move(card).child(
        footer(ui_kit::button("settings-restore", translate("settings.restore.button"))
                   .with_variant(ui_kit::ButtonVariant::Primary)
                   .action([&view] {
                       // The handler holds the view and not the input, so it has to check that the
                       // input still exists when pressed.
                       if (!view.restore_input) return;
                       send(ui::settings_msg::RestoreSeed{ui::Secret(view.restore_input->text())});
                   })));
}

}  // namespace velmarin::pages::settings
