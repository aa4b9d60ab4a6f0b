// The settings pages that show what the model or the build gives: the descriptor export with its
// copy and QR buttons, the currency and language lists, and the about rows.
#include "platform/ui_kit/src/desktop.h"
#include "platform/ui_kit/src/host.h"
#include "velmarin_desktop/src/build_info.h"
#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/src/backend.h"
#include "velmarin_desktop/ui/src/design.h"
#include "velmarin_desktop/ui/src/pages/settings.h"
#include "velmarin_desktop/ui/src/qr.h"
#include "velmarin_desktop/ui/src/translation_catalogue.h"
#include "velmarin_desktop/ui/src/widgets.h"

namespace velmarin::pages::settings {

using design::c;
using ui_kit::Align;

namespace {

constexpr float kRem = 16;
constexpr float kCardWidth = 480;
constexpr float kExportWidth = 560;
constexpr float kQrSize = 280;

// The messages of the export, currency and language pages leave through here. The unnamed
// namespace keeps this function, like section() below, apart from those of the same name in
// settings.cpp.
void send(ui::UiSettings m) {
    backend::Backend::send(ui::msg::Settings{std::move(m)});
}

// An account held as ui::Account counts as Liquid and any other alternative as Bitcoin, so a new
// alternative would be listed under Bitcoin.
bool is_liquid(const ui::AnyAccount& account) {
    return std::holds_alternative<ui::Account>(account);
}

// A full-width row of a list of choices: the check mark's slot, then the label.
Element choice_row(std::string id, std::string_view label, bool selected, ui::UiSettings message) {
    ui_kit::HoverStyle hover;
    hover.background = c(0x103652);
    // The slot is present in unselected rows too, only empty, so the labels of all rows start at
    // the same place.
    Element slot = ui_kit::box().square(kRem).fixed();
    if (selected) slot.child(ui_kit::icon("check", kRem));
    // The handler owns its message and sends a copy, so the row can be clicked more than once. A
    // long label is cut with an ellipsis instead of widening the row.
    Element line = ui_kit::row()
                       .with_id(std::move(id))
                       .full_width()
                       .height(40)
                       .fixed()
                       .items(Align::Center)
                       .gap(0.75f * kRem)
                       .padding(0, 0.75f * kRem)
                       .radius(10)
                       .border(1, c(0x1C4A6B))
                       .cursor(ui_kit::Cursor::Pointer)
                       .hover(hover)
                       .action([message = std::move(message)] { send(message); })
                       .child(std::move(slot))
                       .child(ui_kit::text(std::string(label)).grow().min_width(0).ellipsis());
    // Replaces the border set above. The colour goes on the row because neither the check icon nor
    // the label sets one of its own.
    if (selected) line.text_color(c(0x00C5FF)).border(1, c(0x00C5FF));
    return line;
}

// Called once per chain over the same list, each call picking out its own rows. The index passed
// on is the one in page.rows, since export_qr_row and qr_box() count over the whole list: after
// two Liquid rows the first Bitcoin row is 2, not 0.
std::optional<Element> section(AppView& view, const sp::Export& page, bool liquid) {
    Element rows =
        ui_kit::column().gap(0.5f * kRem).child(widgets::kicker(liquid ? "Liquid" : "Bitcoin"));
    bool any = false;
    for (std::size_t i = 0; i < page.rows.size(); ++i) {
        if (is_liquid(page.rows[i].account) != liquid) continue;
        any = true;
        rows.child(descriptor_row(view, i, page.rows[i], view.export_qr_row == i, [&view, i] {
            // One slot holds the open QR code, so at most one shows at a time. With row 0 open, a
            // click on row 2 makes the slot 2, and a second click there empties it.
            view.export_qr_row =
                view.export_qr_row == i ? std::nullopt : std::optional<std::size_t>(i);
            view.redraw();
        }));
    }
    // A chain without accounts gets no heading either, because the kicker built above is dropped
    // with the column.
    if (!any) return std::nullopt;
    return rows;
}

std::optional<Element> qr_box(AppView& view, const sp::Export& page) {
    // The slot outlives a single draw while the rows come with each page, so an index chosen
    // earlier may lie beyond a shorter list. The bound must be tested before the row is read.
    if (!view.export_qr_row || *view.export_qr_row >= page.rows.size()) return std::nullopt;
    // When no code comes back for the descriptor the box is left out, although the row's button
    // still counts as open.
    auto data = view.qr_for(page.rows[*view.export_qr_row].descriptor);
    if (!data) return std::nullopt;
    // QR readers need a light margin around the code, so the box is white whatever the card's
    // colour. With 8 pixels of padding on each side the 280-pixel code takes 296.
    return ui_kit::row()
        .justify(ui_kit::Justify::Center)
        .child(ui_kit::box()
                   .with_id("export-qr-box")
                   .padding(0.5f * kRem)
                   .radius(10)
                   .background(c(0xFFFFFF))
                   .child(qr::qr_code(std::move(data), kQrSize).with_id("export-qr-code")));
}

}  // namespace

Element descriptor_row(AppView& view, std::size_t index, const ui::DescriptorRow& row,
                       bool qr_shown, std::function<void()> toggle_qr) {
    // The text column may shrink to nothing, so a long descriptor is cut on screen and the two
    // buttons stay visible. Both buttons have an empty label and an icon, which leaves the tooltip
    // to say what they do.
    return ui_kit::row()
        .with_id(ui_kit::element_id("export-row", index))
        .items(Align::Center)
        .gap(0.75f * kRem)
        .child(ui_kit::column()
                   .grow()
                   .min_width(0)
                   .gap(0.25f * kRem)
                   .child(ui_kit::text(widgets::any_account_label(row.account))
                              .text_size(14)
                              .text_color(c(0xFFFFFF)))
                   .child(ui_kit::text(row.descriptor)
                              .with_id(ui_kit::element_id("export-descriptor", index))
                              .mono()
                              .ellipsis()
                              .text_size(11)
                              .text_color(c(0x8FB3CC))))
        .child(ui_kit::button(ui_kit::element_id("export-copy", index), "")
                   .with_icon("copy")
                   .with_variant(ui_kit::ButtonVariant::Flat)
                   .sized(ui_kit::ButtonSize::Small)
                   .with_tooltip(translate("common.copy"))
                   .action([&view, text = row.descriptor] {
                       // Copies the whole descriptor, not the shortened text on screen. It was
                       // captured by value because `row` is a reference that need not be valid any
                       // more when the click comes.
                       ui_kit::copy_text(text);
                       view.notice(ui_kit::NoticeKind::Success,
                                   translate("settings.export.copied"));
                   }))
        .child(ui_kit::button(ui_kit::element_id("export-qr", index), "")
                   .with_icon("qr-code")
                   .with_variant(ui_kit::ButtonVariant::Flat)
                   .sized(ui_kit::ButtonSize::Small)
                   .with_tooltip(translate(qr_shown ? "receive.qr.hide" : "receive.qr.show"))
                   .action(std::move(toggle_qr)));
}

// Liquid accounts come before Bitcoin ones, and the QR code stands below both lists instead of
// inside a row. The sections and the QR box are optional elements, so the missing ones simply add
// nothing.
Element export_descriptors(AppView& view, const sp::Export& page) {
    Element card =
        widgets::modal_card(kExportWidth)
            .child(widgets::modal_title("eye", translate("settings.export.title")))
            .child(widgets::hint(translate("settings.export.hint", {{"wallet", page.wallet_name}})))
            .child(widgets::note(false, translate("settings.export.caution")))
            .child(section(view, page, true))
            .child(section(view, page, false))
            .child(qr_box(view, page));
    // Tests whether the option is there, not whether it is on: an include_login that holds false
    // still draws the checkbox, unticked, and only an absent one hides it.
    if (page.include_login) {
        card.child(ui_kit::column()
                       .gap(0.25f * kRem)
                       .child(ui_kit::checkbox("settings-export-login",
                                               translate("settings.export.amp0_login"),
                                               *page.include_login)
                                  .disabled(page.busy)
                                  .on_check([busy = page.busy](bool on) {
                                      // Nothing is stored on this side. The tick is drawn from the
                                      // page, so it is the model's next page that settles the new
                                      // state.
                                      if (!busy) send(ui::settings_msg::SetExportLogin{on});
                                  }))
                       .child(widgets::hint(translate("settings.export.amp0_login_hint"))));
    }
    // The saved path and the error are independent fields, each shown when present.
    if (page.saved_to) card.child(widgets::saved_to(*page.saved_to).with_id("settings-saved-to"));
    if (page.error) card.child(widgets::note(true, *page.error).with_id("settings-error"));
    return std::move(card).child(
        footer(ui_kit::button("settings-export-save", translate("settings.export.save"))
                   .with_icon("download")
                   .with_variant(ui_kit::ButtonVariant::Primary)
                   .disabled(page.busy)
                   .action([busy = page.busy] {
                       // Uses the busy flag of the draw that made the button, a second guard
                       // beside disabled() against starting another save while one runs.
                       if (!busy) send(ui::settings_msg::SaveExport{});
                   })));
}

// The code serves as id, label and message, so "EUR" gives the id "currency-EUR" and shows as
// "EUR".
Element currency_row(const std::string& code, bool selected) {
    return choice_row("currency-" + code, code, selected, ui::settings_msg::SelectCurrency{code});
}

// The name is only for display; the id and the message use the code.
Element language_row(const ui::LanguageRow& row, bool selected) {
    return choice_row("language-" + row.code, row.name, selected,
                      ui::settings_msg::SelectLanguage{row.code});
}

Element currency(const sp::Currency& page) {
    // The height limit makes a long list scroll inside the card and keeps the footer in reach.
    // Rows are 40 high with gaps of 8, so eight take 8 * 40 + 7 * 8 = 376 and a ninth, at 424,
    // passes the limit of 420. The rows are fixed in height, so they scroll instead of being
    // squeezed.
    Element list = ui_kit::column()
                       .with_id("currency-list")
                       .gap(0.5f * kRem)
                       .max_height(420)
                       .scroll_y(nullptr);
    // If no code equals the chosen one, no row is marked.
    for (const std::string& code : page.codes) list.child(currency_row(code, code == page.chosen));
    return widgets::modal_card(kCardWidth)
        .child(widgets::modal_title("coins", translate("settings.currency.title")))
        .child(widgets::hint(translate("settings.currency.hint")))
        .child(std::move(list))
        .child(footer());
}

Element language(const sp::Language& page) {
    Element list = ui_kit::column().with_id("language-list").gap(0.5f * kRem);
    for (const ui::LanguageRow& row : page.rows) {
        // The choice is compared by code, since page.chosen holds a code and not a name.
        list.child(language_row(row, row.code == page.chosen));
    }
    return widgets::modal_card(kCardWidth)
        .child(widgets::modal_title("languages", translate("settings.language.title")))
        .child(widgets::hint(translate("settings.language.hint")))
        .child(std::move(list))
        .child(footer());
}

// Label and value differ in text size, 13 against 14, so they are aligned on the baseline and not
// on their boxes. The fixed label column makes the values of all rows start at the same place.
Element about_row(std::string_view label, std::string_view value) {
    return ui_kit::row()
        .items(Align::Baseline)
        .gap(0.75f * kRem)
        .child(ui_kit::text(std::string(label))
                   .width(80)
                   .fixed()
                   .text_size(13)
                   .text_color(c(0x8FB3CC)))
        .child(ui_kit::text(std::string(value)).text_size(14).text_color(c(0xFFFFFF)));
}

Element about() {
    namespace build = velmarin_desktop::build_info;
    // Joined into a named string, as about_row() takes a view and copies the text into its
    // element; the string has to live until that call is done.
    const std::string platform = std::string(build::os()) + "/" + std::string(build::processor());
    return widgets::modal_card(kCardWidth)
        .child(widgets::modal_title("info", translate("settings.about.title")))
        .child(ui_kit::column()
                   .with_id("settings-about-rows")
                   .gap(0.5f * kRem)
                   .child(about_row(translate("settings.about.version"), build::version()))
                   .child(about_row(translate("settings.about.build"), build::commit()))
                   .child(about_row(translate("settings.about.platform"), platform)))
        .child(footer());
}

}  // namespace velmarin::pages::settings
