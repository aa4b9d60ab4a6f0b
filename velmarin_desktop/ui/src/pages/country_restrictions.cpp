/*
 * Builds the notice listing the countries where an asset is restricted, with a search field over a
 * list that folds open. What the user does to it lives in view.country_form: the input, the scroll
 * state and whether the list is open. render creates that form on the first draw and later draws
 * reuse it, so blocked may rely on it being there. Typing and toggling change the form and ask for
 * a redraw, on which the list is filtered anew from the page's countries.
 */
#include "velmarin_desktop/ui/src/pages/country_restrictions.h"

#include <utility>

#include "platform/base/src/assert.h"
#include "platform/ui_kit/src/desktop.h"
#include "velmarin_desktop/src/text.h"
#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/src/backend.h"
#include "velmarin_desktop/ui/src/design.h"
#include "velmarin_desktop/ui/src/translation_catalogue.h"
#include "velmarin_desktop/ui/src/widgets.h"

namespace velmarin::pages::country_restrictions {

namespace ui = velmarin_desktop::ui;
namespace text = velmarin_desktop::text;
using design::c;
using ui_kit::Align;
using ui_kit::Edges;
using ui_kit::Element;

namespace {

// Base length for the gaps: 0.5f * kRem is 8 and 1.25f * kRem is 20.
constexpr float kRem = 16;
// The list scrolls within this height, so the card does not grow with the number of countries.
constexpr float kListHeight = 196;

// U+0130 and what full lower-casing makes of it: "i" and a combining dot above. The shared
// per-code-point mapping gives a bare "i", which would let "i" find names spelt with "İ".
constexpr std::string_view kCapitalDottedI = "\xC4\xB0";
constexpr std::string_view kDottedI = "i\xCC\x87";

// Lower-cases the pieces between the dotted capitals with the shared mapping and replaces the
// capitals by hand. "AİB" gives "a", then "i" with the combining dot, then "b". The result can be
// longer than the input, as two bytes become three.
std::string full_lower(std::string_view s) {
    std::string out;
    for (std::size_t at = s.find(kCapitalDottedI); at != std::string_view::npos;
         at = s.find(kCapitalDottedI)) {
        out += text::lower_case(s.substr(0, at));
        out += kDottedI;
        // Drops the piece and the letter just handled; the next search starts at the new front, so
        // at counts from there and not from the original text.
        s.remove_prefix(at + kCapitalDottedI.size());
    }
    // The rest after the last dotted capital, or the whole text when there was none.
    return out + text::lower_case(s);
}

void send(ui::UiCountryRestrictions m) {
    backend::Backend::send(ui::msg::CountryRestrictions{m});
}

Element header() {
    return ui_kit::row()
        .justify(ui_kit::Justify::End)
        .child(ui_kit::button("restrictions-close", "")
                   .with_icon("x")
                   .with_variant(ui_kit::ButtonVariant::Flat)
                   .sized(ui_kit::ButtonSize::Small)
                   .text_color(c(0xFF7878))
                   .with_tooltip(translate("common.close"))
                   .action([] { send(ui::UiCountryRestrictions::Close); }));
}

// A radius of 44 is half the side of 88, which makes the square a circle.
Element badge() {
    return ui_kit::row()
        .with_id("restrictions-badge")
        .self_align(Align::Center)
        .square(88)
        .fixed()
        .centered()
        .radius(44)
        .border(4, c(0xFFB43D))
        .child(ui_kit::text("!").text_size(44).weight(500).text_color(c(0xFFFFFF)));
}

// Expects the names already filtered. The list and the scrollbar beside it share form.scroll,
// which keeps the bar in step with the text.
Element country_list(const CountryForm& form, const std::vector<std::string>& shown) {
    Element list = ui_kit::column()
                       .with_id("restrictions-list")
                       .grow()
                       .min_width(0)
                       .full_height()
                       .gap(0.5f * kRem)
                       .padding(Edges{0.75f * kRem, 0.75f * kRem, 0.75f * kRem, kRem})
                       .text_size(14)
                       .text_color(c(0xE4F1FA))
                       .scroll_y(form.scroll);
    // Without this a search that matches nothing would leave an empty panel.
    if (shown.empty()) {
        list.child(widgets::hint(translate("country_restrictions.empty.no_match"))
                       .with_id("restrictions-no-match"));
    }
    for (const std::string& country : shown) list.child(ui_kit::text(country));
    return ui_kit::row()
        .with_id("restrictions-list-panel")
        .full_width()
        .height(kListHeight)
        .fixed()
        .overflow_hidden()
        .background(c(0x103652))
        .border(1, c(0x1C4A6B))
        .radius(10)
        .child(std::move(list))
        .child(ui_kit::scrollbar("restrictions-scrollbar", form.scroll));
}

Element blocked(app_view::AppView& view, const ui::page::CountryRestrictions& page) {
    // Dereferenced without a test because render fills country_form before it calls this function.
    CountryForm& form = *view.country_form;
    const bool open = form.list_open;
    // The count is taken from the page's full list, so it stays the same while a search narrows
    // the names below.
    Element block =
        ui_kit::column()
            .gap(0.75f * kRem)
            .child(ui_kit::text(translate("country_restrictions.blocked_count",
                                          {{"count", std::to_string(page.countries.size())}}))
                       .with_id("restrictions-count")
                       .text_size(13)
                       .text_color(c(0x00C5FF)))
            .child(ui_kit::row()
                       .items(Align::Center)
                       .gap(0.5f * kRem)
                       .child(ui_kit::box().grow().min_width(0).child(
                           ui_kit::text_input(form.search).with_id("restrictions-search")))
                       .child(ui_kit::button("restrictions-toggle", "")
                                  .with_icon(open ? "chevron-up" : "chevron-down")
                                  .with_variant(ui_kit::ButtonVariant::Flat)
                                  .sized(ui_kit::ButtonSize::Small)
                                  .with_tooltip(translate(open ? "country_restrictions.close_list"
                                                               : "country_restrictions.open_list"))
                                  .action([&view] {
                                      // The form is looked up again through the view instead of
                                      // being captured, because it may have been dropped between
                                      // drawing and the click.
                                      if (!view.country_form) return;
                                      view.country_form->list_open = !view.country_form->list_open;
                                      view.redraw();
                                  })));
    // Filtering is done just while the list is open. Closing it leaves the typed text alone, so
    // opening it again shows the same matches.
    if (open)
        block.child(country_list(form, matching(page.countries.items(), form.search->text())));
    return block;
}

Element footer(const ui::page::CountryRestrictions& page) {
    Element row =
        ui_kit::row()
            .gap(0.75f * kRem)
            .child(ui_kit::button("restrictions-hide",
                                  translate("country_restrictions.button.dont_show_again"))
                       .grow()
                       .height(46)
                       .action([] { send(ui::UiCountryRestrictions::DontShowAgain); }));
    // With no link the first button stands alone and, as it grows, takes the full width.
    if (page.link) {
        row.child(ui_kit::button("restrictions-register",
                                 translate("country_restrictions.button.register_stokr"))
                      .with_variant(ui_kit::ButtonVariant::Primary)
                      .grow()
                      .height(46)
                      .action([link = *page.link] { ui_kit::open_url(link); }));
    }
    return row;
}

}  // namespace

CountryForm form(app_view::AppView& view) {
    CountryForm f;
    f.search =
        ui_kit::TextInput::create({.placeholder = translate("country_restrictions.open_list")});
    // Made once with the form and shared by pointer, so the scroll position carries over from one
    // draw to the next.
    f.scroll = std::make_shared<ui_kit::ScrollState>();
    // The view outlives the input, which its form owns.
    f.search->subscribe([&view](const std::string& typed) {
        // Typing opens the list but does not close it: clearing the field or entering spaces
        // leaves it as it was. The form is reached through the view because the local f is
        // returned and its address means nothing later.
        if (view.country_form && !text::trim(typed).empty()) view.country_form->list_open = true;
        view.redraw();
    });
    return f;
}

std::vector<std::string> matching(const std::vector<std::string>& countries,
                                  std::string_view query) {
    // The query and the names go through the same lower-casing, otherwise they could not be
    // compared byte by byte. " LAND " becomes "land" and finds "Finland".
    const std::string q = full_lower(text::trim(query));
    std::vector<std::string> out;
    for (const std::string& country : countries) {
        // An empty query keeps the full list. Matches may start anywhere in a name, and the order
        // of the input is kept.
        if (q.empty() || full_lower(country).find(q) != std::string::npos) out.push_back(country);
    }
    return out;
}

Element render(app_view::AppView& view, const ui::UiPage& p) {
    const auto* page = std::get_if<ui::page::CountryRestrictions>(&p);
    // Has to hold before the page is dereferenced below; calling this with another kind of page is
    // a mistake of the caller.
    VM_ASSERT(page != nullptr, "the notice is built from its page only");
    // Building the form again on later draws would lose the typed text, the scroll position and
    // the open state.
    if (!view.country_form) view.country_form = form(view);
    return widgets::modal_card(560).child(header()).child(
        ui_kit::column()
            .gap(1.25f * kRem)
            .child(badge())
            .child(ui_kit::text(translate("country_restrictions.title"))
                       .with_id("restrictions-title")
                       .text_size(21)
                       .text_color(c(0xFFFFFF)))
            .child(widgets::hint(translate("country_restrictions.hint.residents_only",
                                           {{"ticker", page->ticker}}))
                       .with_id("restrictions-hint"))
            .child(blocked(view, *page))
            .child(footer(*page)));
}

}  // namespace velmarin::pages::country_restrictions
