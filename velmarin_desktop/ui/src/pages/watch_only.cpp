/*
 * Builds the watch-only popup out of a page value and turns its controls into messages for the
 * back end. The render function picks the file row or the descriptors area, then adds what was
 * found, the remarks and the buttons. A press or an edit leaves the page value alone: it goes out
 * through the one send helper, and the screen follows when render is called with a changed page.
 */
#include "velmarin_desktop/ui/src/pages/watch_only.h"

#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/src/backend.h"
#include "velmarin_desktop/ui/src/design.h"
#include "velmarin_desktop/ui/src/translation_catalogue.h"
#include "velmarin_desktop/ui/src/widgets.h"

namespace velmarin::pages::watch_only {

namespace ui = velmarin_desktop::ui;
namespace aw = velmarin_desktop::ui::add_wallet_msg;
using design::c;
using ui_kit::Align;
using ui_kit::Element;
using velmarin_wallet::network::Network;

namespace {

// Spacing and padding are written as multiples of this, so 0.75f * kRem is 12 and 0.5f * kRem is
// 8.
constexpr float kRem = 16;

// Wraps the message in AddWallet, so callers name just the inner one.
void send(ui::UiAddWallet m) {
    backend::Backend::send(ui::msg::AddWallet{std::move(m)});
}

// The padding is 0.375 * 16 = 6 on each side of a 16 icon.
Element tile(std::string_view icon) {
    return ui_kit::box()
        .fixed()
        .padding(0.375f * kRem)
        .radius(8)
        .background(c(0x103652))
        .child(ui_kit::icon(std::string(icon), kRem).text_color(c(0x00C5FF)));
}

// The views point at string literals, so they stay valid after the call. Without a network the
// result is empty rather than a guess.
std::string_view network_name(const std::optional<Network>& network) {
    if (!network) return "";
    switch (*network) {
        case Network::Mainnet:
            return "Liquid";
        case Network::Testnet:
            return "Liquid Testnet";
        case Network::Regtest:
            return "Regtest";
    }
    // Reached just for a value outside the three cases. The switch has no default, so a compiler
    // that checks enum switches can point out a network added later.
    return "";
}

}  // namespace

Element descriptors_field(app_view::AppView& view, bool busy) {
    // The input lives on the view because elements are rebuilt by each render. Creating it again
    // would lose the typed text and the cursor.
    if (!view.descriptors_input) {
        // No undo history: a private key pasted by mistake should not outlive its deletion.
        view.descriptors_input =
            ui_kit::TextInput::create({.placeholder = std::string(kPlaceholder),
                                       .multi_line = true,
                                       .min_rows = 4,
                                       .max_rows = 8,
                                       .undo = false});
        // The callback captures nothing, so it holds no reference to the view or the page.
        view.descriptors_input->subscribe(
            [](const std::string& text) { send(aw::WatchOnlyText{text}); });
    }
    // The busy flag goes on the element of this render. Among the creation options above it would
    // keep the value of the first call.
    return ui_kit::column()
        .gap(0.5f * kRem)
        .child(widgets::kicker(translate("add_wallet.watch_only.descriptors")))
        .child(ui_kit::text_input(view.descriptors_input)
                   .with_id("watch-only-descriptors")
                   .mono()
                   .text_size(12)
                   .disabled(busy));
}

Element file_row(std::string_view file_name, bool busy) {
    return ui_kit::row()
        .with_id("watch-only-file")
        .items(Align::Center)
        .gap(0.75f * kRem)
        .padding(0.75f * kRem)
        .radius(10)
        .border(1, c(0x1C4A6B))
        .child(tile("file"))
        .child(ui_kit::box().grow().min_width(0).child(ui_kit::text(
            translate("add_wallet.watch_only.from_file", {{"file", std::string(file_name)}}))))
        .child(ui_kit::button("watch-only-forget-file", "")
                   .with_icon("x")
                   .with_variant(ui_kit::ButtonVariant::Flat)
                   .with_tooltip(translate("add_wallet.watch_only.forget_file"))
                   .disabled(busy)
                   .action([busy] {
                       // The flag is captured by value, so the action goes by the state it was
                       // drawn with. This check backs up the disabled look.
                       if (!busy) send(aw::WatchOnlyClearFile{});
                   }));
}

Element found_row(const ui::AnyAccount& account) {
    return ui_kit::row()
        .items(Align::Center)
        .gap(0.75f * kRem)
        .child(tile("check"))
        .child(ui_kit::text(widgets::any_account_label(account)));
}

Element render(app_view::AppView& view, const ui::page::WatchOnly& page) {
    Element card = widgets::modal_card(560)
                       .child(widgets::modal_title("eye", translate("add_wallet.watch_only.title")))
                       .child(widgets::hint(translate("add_wallet.watch_only.hint")));
    // While a file is open the descriptors area is neither created nor touched.
    if (page.file_name) {
        card.child(file_row(*page.file_name, page.busy));
    } else {
        card.child(descriptors_field(view, page.busy));
    }
    // With no accounts the heading goes too, so no empty list is shown.
    if (!page.accounts.empty()) {
        Element found = ui_kit::column()
                            .with_id("watch-only-found")
                            .gap(0.5f * kRem)
                            .child(widgets::kicker(
                                translate("add_wallet.watch_only.found",
                                          {{"network", std::string(network_name(page.network))}})));
        for (std::size_t i = 0; i < page.accounts.size(); ++i) {
            found.child(
                found_row(page.accounts[i]).with_id(ui_kit::element_id("watch-only-account", i)));
        }
        card.child(std::move(found));
    }
    // The index makes the ids distinct even when two problems have the same text.
    for (std::size_t i = 0; i < page.problems.size(); ++i) {
        card.child(widgets::note(true, page.problems[i])
                       .with_id(ui_kit::element_id("watch-only-problem", i)));
    }
    for (std::size_t i = 0; i < page.notes.size(); ++i) {
        card.child(
            widgets::note(false, page.notes[i]).with_id(ui_kit::element_id("watch-only-note", i)));
    }
    const bool busy = page.busy;
    // A savable page that is busy gives false. Back takes no account of busy, so the popup can be
    // left while work runs.
    const bool can_save = page.savable && !busy;
    return std::move(card).child(
        ui_kit::row()
            .gap(0.5f * kRem)
            .child(ui_kit::button("watch-only-back", translate("common.back"))
                       .with_icon("arrow-left")
                       .action([] { send(aw::Cancel{}); }))
            .child(ui_kit::box().grow())
            .child(
                ui_kit::button("watch-only-open-file", translate("add_wallet.watch_only.open_file"))
                    .with_icon("folder-open")
                    .disabled(busy)
                    .action([busy] {
                        if (!busy) send(aw::WatchOnlyOpenFile{});
                    }))
            .child(ui_kit::button("watch-only-save", translate("new_wallet.button.save"))
                       .with_variant(ui_kit::ButtonVariant::Primary)
                       .disabled(!can_save)
                       .action([can_save] {
                           if (can_save) send(aw::WatchOnlySave{});
                       })));
}

}  // namespace velmarin::pages::watch_only
