/*
 * Builds three cards from their arguments and fixed texts, with no state between renders. The
 * terms page and the fatal error page pass their card through whole_window, which fills the window
 * and centres it, while the error popup returns its bare card. The terms text is split by
 * paragraphs, and each piece becomes its own text element. Buttons only send a message to the
 * backend; what happens next is decided there, and the fatal error page has no button.
 */
#include "velmarin_desktop/ui/src/pages/terms.h"

#include "velmarin_desktop/ui/src/backend.h"
#include "velmarin_desktop/ui/src/design.h"
#include "velmarin_desktop/ui/src/translation_catalogue.h"
#include "velmarin_desktop/ui/src/widgets.h"

namespace velmarin::pages {

namespace ui = velmarin_desktop::ui;
using design::c;
using ui_kit::Align;
using ui_kit::Element;

namespace {

// The unit of spacing: the 1.5f * kRem padding of whole_window is 24.
constexpr float kRem = 16;
// Used for the card and for the text width derived from it in terms::render, so a change here
// keeps the two in step.
constexpr float kTermsWidth = 620;

// A base page: the whole window, its one card centred.
Element whole_window(std::string id, Element card) {
    return ui_kit::column()
        .with_id(std::move(id))
        .grow()
        .full_width()
        .min_height(0)
        .centered()
        .padding(1.5f * kRem)
        .child(std::move(card));
}

// Wraps the user's answer, Accept or Reject, in the envelope the backend takes.
void send_terms(ui::UiMsgTerms m) {
    backend::Backend::send(ui::msg::Terms{m});
}

}  // namespace

namespace terms {

// Adjacent literals are joined with nothing between them, so each piece that continues a sentence
// ends in a space. The blank line is the separator that paragraphs looks for.
const std::string_view kText =
    "By using Velmarin you agree that you are solely responsible for your wallet, its mnemonic "
    "phrase and any funds it controls. Keep your mnemonic secret and backed up: anyone who knows "
    "it can spend your funds, and there is no way to recover a lost mnemonic.\n\n"
    "The software is provided \"as is\", without warranty of any kind. Digital assets are "
    "volatile and transactions on the Liquid Network are irreversible.";

// Returns views into `text` without copying, so the characters must outlive the result; kText is a
// literal and does. There is at least one entry: "" gives one empty paragraph, "a\n\nb" gives "a"
// and "b", and "a\n\n" gives "a" and an empty one. A third newline in a row stays at the front of
// the next paragraph.
std::vector<std::string_view> paragraphs(std::string_view text) {
    std::vector<std::string_view> out;
    for (;;) {
        const auto at = text.find("\n\n");
        // When no separator is left, `at` is npos and substr takes the whole rest. The push
        // therefore has to come before the return, or the last paragraph would be lost.
        out.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return out;
        // Skips both newlines. The separator was found at `at`, so at + 2 is at most the length of
        // the text.
        text.remove_prefix(at + 2);
    }
}

Element render() {
    // The width comes to 620 - 48 - 2 = 570. Longer text scrolls inside this box, so the title and
    // the buttons stay in place.
    Element body = ui_kit::column()
                       .with_id("terms-text")
                       // A scroll box of fixed width is as tall as its wrapped text, up to 360.
                       .width(kTermsWidth - 2 * 1.5f * kRem - 2)
                       .max_height(360)
                       .scroll_y(nullptr)
                       .gap(0.75f * kRem)
                       .text_size(14)
                       .text_color(c(0xC9DDEB));
    // Counts the paragraphs for their element ids, starting at 0.
    std::size_t i = 0;
    for (std::string_view paragraph : paragraphs(kText)) {
        body.child(ui_kit::text(std::string(paragraph))
                       .with_id(ui_kit::element_id("terms-paragraph", i++)));
    }
    return whole_window(
        "terms-page",
        widgets::modal_card(kTermsWidth)
            .child(ui_kit::text(translate("terms.title"))
                       .text_size(24)
                       .weight(500)
                       .text_color(c(0xFFFFFF)))
            .child(std::move(body))
            .child(ui_kit::row()
                       .gap(0.5f * kRem)
                       .justify(ui_kit::Justify::End)
                       .child(ui_kit::button("terms-reject", translate("terms.button.exit"))
                                  .action([] { send_terms(ui::UiMsgTerms::Reject); }))
                       .child(ui_kit::button("terms-accept", translate("terms.button.agree"))
                                  .with_variant(ui_kit::ButtonVariant::Primary)
                                  .action([] { send_terms(ui::UiMsgTerms::Accept); }))));
}

}  // namespace terms

namespace fatal_error {

// The message is copied into its element and may wrap at any character, so a long path or token
// without spaces still fits the card.
Element render(std::string_view text) {
    const std::uint32_t danger = 0xFF7878;
    // Centred line by line: a centred column would give wrapped lines their one-line width.
    return whole_window(
        "fatal-error-page",
        widgets::modal_card(560)
            .child(ui_kit::row()
                       .justify(ui_kit::Justify::Center)
                       .child(ui_kit::box()
                                  .square(56)
                                  .fixed()
                                  .radius(9999)
                                  .centered()
                                  .background(c(0x3A1A26))
                                  .text_color(c(danger))
                                  .child(ui_kit::icon("octagon-x", 28))))
            .child(ui_kit::text(translate("error.startup.title"))
                       .text_align(ui_kit::TextAlign::Center)
                       .text_size(24)
                       .weight(500)
                       .text_color(c(0xFFFFFF)))
            .child(widgets::hint(translate("error.startup.hint"))
                       .text_align(ui_kit::TextAlign::Center))
            .child(
                ui_kit::column()
                    .with_id("fatal-error-text")
                    .padding(0.75f * kRem)
                    .radius(10)
                    .background(c(0x071D30))
                    .border(1, c(0x1C4A6B))
                    .child(ui_kit::text(std::string(text)).mono().wrap_anywhere().text_size(13))));
}

}  // namespace fatal_error

namespace error_popup {

// The index goes into the ids of the text and the button, so popups that are stacked at the same
// time keep distinct ids.
Element render(std::string_view text, std::size_t index) {
    return widgets::modal_card(440)
        .child(widgets::modal_title("triangle-alert", translate("error.title")))
        .child(ui_kit::text(std::string(text)).with_id(ui_kit::element_id("error-text", index)))
        .child(
            ui_kit::row()
                .justify(ui_kit::Justify::End)
                .child(ui_kit::button(ui_kit::element_id("error-ok", index), translate("error.ok"))
                           .with_variant(ui_kit::ButtonVariant::Primary)
                           .action([] {
                               // The message does not say which popup was answered: the index is
                               // used for element ids only.
                               backend::Backend::send(ui::msg::ErrorPopup{ui::UiErrorPopup::Ok});
                           })));
}

}  // namespace error_popup

}  // namespace velmarin::pages
