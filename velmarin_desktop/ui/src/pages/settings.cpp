// The frame of the settings dialog (its slots, the dispatch, rows and the back button), the menu
// and the proxy page. The PIN, phrase and restore pages are in settings_pin.cpp.
#include "velmarin_desktop/ui/src/pages/settings.h"

#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/src/backend.h"
#include "velmarin_desktop/ui/src/design.h"
#include "velmarin_desktop/ui/src/translation_catalogue.h"
#include "velmarin_desktop/ui/src/widgets.h"

namespace velmarin::pages::settings {

using design::c;
using ui_kit::Align;

namespace {

constexpr float kRem = 16;
constexpr float kCardWidth = 480;

// Wraps a settings message in the application's ui::msg::Settings and hands it to the backend. The
// click handlers of this file report to the model through here and change no page themselves; what
// shows next follows from the page that render() is given.
void send(ui::UiSettings m) {
    backend::Backend::send(ui::msg::Settings{std::move(m)});
}

// Builds a message that carries no data. Its use is as a function pointer: message<m::OpenPin> has
// exactly the type that row() takes, so a menu row needs no lambda. A message with fields to fill
// in can't go this way, since M is value-initialised.
template <class M>
ui::UiSettings message() {
    return M{};
}

Element section(std::string_view kicker) {
    return ui_kit::column().gap(0.5f * kRem).child(widgets::kicker(kicker));
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when PinState grows.
std::string pin_state(ui::PinState state) {
    switch (state) {
        case ui::PinState::Off:
            return translate("settings.pin.state_off");
        case ui::PinState::On:
            return translate("settings.pin.state_on");
        case ui::PinState::Lost:
            return translate("settings.pin.state_lost");
    }
    // Reached only by a value outside the three enumerators; the row then gets an empty text.
    return {};
}

// A labelled input of the proxy page; `id` names the input.
Element field(std::string_view kicker, std::string id,
              const std::shared_ptr<ui_kit::TextInput>& input, bool enabled) {
    // Disabling leaves the TextInput object alone, so what was typed is still there when the input
    // is enabled again.
    return ui_kit::column()
        .gap(0.5f * kRem)
        .child(widgets::kicker(kicker))
        .child(ui_kit::text_input(input).with_id(std::move(id)).disabled(!enabled));
}

}  // namespace

// The page's variant alternative decides everything here: first which form slots may stay, then
// which function draws the card.
Element render(AppView& view, const ui::SettingsPage& page) {
    using SK = ui::SettingsKind;
    const SK kind = ui::settings_kind(page);
    // Each slot is cleared unless its own page is showing, and this happens before the dispatch,
    // so the page drawn below finds its own form as it left it. Going from Proxy to the menu
    // empties proxy_form, and the next proxy visit fills it again from the model; a redraw of
    // Proxy itself, say with an error, keeps it.
    if (kind != SK::RestoreSeed) view.restore_input.reset();
    if (kind != SK::Proxy) view.proxy_form.reset();
    if (kind != SK::Electrum) view.electrum_form.reset();
    if (kind != SK::Export) view.export_qr_row.reset();
    // The branches are chosen at compile time for each alternative, so each one may use the fields
    // of its own page type. The stated return type makes all of them yield an Element.
    return std::visit(
        [&view]<class P>(const P& p) -> Element {
            if constexpr (std::is_same_v<P, sp::Menu>) {
                return menu(p);
            } else if constexpr (std::is_same_v<P, sp::SetPin>) {
                return set_pin(view, p);
            } else if constexpr (std::is_same_v<P, sp::DisablePin>) {
                return disable_pin(view, p);
            } else if constexpr (std::is_same_v<P, sp::RecoveryPhrase>) {
                return recovery_phrase(p);
            } else if constexpr (std::is_same_v<P, sp::RestoreSeed>) {
                return restore_seed(view, p);
            } else if constexpr (std::is_same_v<P, sp::Proxy>) {
                return proxy(view, p);
            } else if constexpr (std::is_same_v<P, sp::Export>) {
                return export_descriptors(view, p);
            } else if constexpr (std::is_same_v<P, sp::Currency>) {
                return currency(p);
            } else if constexpr (std::is_same_v<P, sp::Language>) {
                return language(p);
            } else if constexpr (std::is_same_v<P, sp::Electrum>) {
                // The Electrum page lives in its own namespace and takes the rows and the busy
                // flag, not the page object.
                return electrum::render(view, p.rows, p.busy);
            } else {
                // Stops the build when the variant gains a page without a branch above; without it
                // such a page would silently show the about card.
                static_assert(std::is_same_v<P, sp::About>);
                return about();
            }
        },
        page);
}

// The function pointer is kept in the click handler and called there, so a fresh message is made
// on each click.
Element row(std::string id, std::string_view icon, std::string_view title,
            std::optional<std::string_view> value, ui::UiSettings (*message)()) {
    ui_kit::HoverStyle hover;
    hover.background = c(0x103652);
    hover.border_color = c(0x1C4A6B);
    // The border is there from the start, one wide and transparent, so hovering only changes its
    // colour and not the row's size. The title takes the free width and may shrink to nothing, so
    // a long translation ends in an ellipsis and leaves room for the value and the chevron.
    Element line = ui_kit::row()
                       .with_id(id)
                       .full_width()
                       .height(44)
                       .fixed()
                       .items(Align::Center)
                       .gap(0.75f * kRem)
                       .padding(0, 0.75f * kRem)
                       .radius(10)
                       .border(1, ui_kit::kTransparent)
                       .cursor(ui_kit::Cursor::Pointer)
                       .hover(hover)
                       .action([message] { send(message()); })
                       .child(ui_kit::icon(std::string(icon), kRem).text_color(c(0x8FB3CC)))
                       .child(ui_kit::text(std::string(title)).grow().min_width(0).ellipsis());
    // The value gets an id derived from the row's, such as "settings-pin-value" for
    // "settings-pin"; this is why `id` is copied, not moved, into the row above.
    if (value) {
        line.child(ui_kit::text(std::string(*value))
                       .with_id(id + "-value")
                       .no_wrap()
                       .text_size(13)
                       .text_color(c(0x8FB3CC)));
    }
    return std::move(line).child(ui_kit::icon("chevron-right", kRem).text_color(c(0x5E86A3)));
}

Element back_button() {
    return ui_kit::button("settings-back", translate("common.back"))
        .with_icon("arrow-left")
        .action([] { send(ui::settings_msg::Back{}); });
}

Element footer(std::optional<Element> action) {
    // With two children the free space goes between them, which puts Back on the left and the
    // action on the right; Back alone stays at the start.
    return ui_kit::row()
        .gap(0.5f * kRem)
        .justify(action ? ui_kit::Justify::Between : ui_kit::Justify::Start)
        .child(back_button())
        .child(std::move(action));
}

Element menu(const sp::Menu& page) {
    namespace m = ui::settings_msg;
    Element card = widgets::modal_card(kCardWidth)
                       .child(widgets::modal_title("settings", translate("settings.title")));
    // Without a wallet the whole section is left out and the menu holds only the application's
    // rows.
    if (page.wallet) {
        Element wallet =
            section(translate("settings.section.wallet", {{"name", page.wallet->name}}))
                .with_id("settings-wallet");
        // Two levels of absence: a wallet without a PIN state shows neither the PIN row nor the
        // phrase row, but still gets its export row below.
        if (const auto& pin = page.wallet->pin) {
            wallet.child(row("settings-pin", "lock", translate("common.pin_protection"),
                             pin_state(*pin), message<m::OpenPin>));
            // In the Lost state the PIN row stays, with its state as the value, while the way to
            // the recovery phrase is not offered.
            if (*pin != ui::PinState::Lost) {
                wallet.child(row("settings-phrase", "key",
                                 translate("settings.recovery_phrase.title"), std::nullopt,
                                 message<m::OpenRecoveryPhrase>));
            }
        }
        wallet.child(row("settings-export", "eye", translate("settings.export.title"), std::nullopt,
                         message<m::OpenExport>));
        card.child(std::move(wallet));
    }
    // The values on the right are texts taken from the page as they are; About has none to show.
    card.child(
        section(translate("settings.section.app"))
            .with_id("settings-app")
            .child(row("settings-currency", "coins", translate("settings.currency.title"),
                       page.currency, message<m::OpenCurrency>))
            .child(row("settings-language", "languages", translate("settings.language.title"),
                       page.language, message<m::OpenLanguage>))
            .child(row("settings-proxy", "globe", translate("settings.proxy.title"), page.proxy,
                       message<m::OpenProxy>))
            .child(row("settings-electrum", "server", translate("settings.electrum.title"),
                       page.electrum, message<m::OpenElectrum>))
            .child(row("settings-about", "info", translate("settings.about.title"), std::nullopt,
                       message<m::OpenAbout>)));
    // The menu ends in Close, where the sub-pages have the footer with Back.
    return std::move(card).child(
        ui_kit::row()
            .justify(ui_kit::Justify::End)
            .child(ui_kit::button("settings-close", translate("common.close")).action([] {
                send(m::Close{});
            })));
}

Element proxy(AppView& view, const sp::Proxy& page) {
    // Runs only when the slot is empty, on the first draw of a visit. Later draws ignore
    // page.host, page.port and page.enabled, as reading them again would overwrite what the user
    // is typing.
    if (!view.proxy_form) {
        auto input = [](std::string placeholder, const std::string& text) {
            auto in = ui_kit::TextInput::create({.placeholder = std::move(placeholder)});
            in->set_text(text);
            return in;
        };
        view.proxy_form.emplace(
            ProxyForm{input("127.0.0.1", page.host), input("9050", page.port), page.enabled});
    }
    // This reference serves the current draw only. The handlers below capture the view and look
    // the slot up again, because render() may have cleared it by the time they run.
    const ProxyForm& form = *view.proxy_form;
    Element card = widgets::modal_card(kCardWidth)
                       .child(widgets::modal_title("globe", translate("settings.proxy.title")))
                       .child(widgets::hint(translate("settings.proxy.hint")));
    // This text comes from the model's page and not from the form, so editing the inputs doesn't
    // change it.
    if (page.in_use) {
        card.child(widgets::hint(translate("settings.proxy.in_use", {{"active", *page.in_use}}))
                       .with_id("settings-proxy-in-use"));
    }
    card.child(ui_kit::checkbox("settings-proxy-enabled", translate("settings.proxy.enable"),
                                form.enabled)
                   .on_check([&view](bool on) {
                       // Changes the form only; nothing is sent before Save. The redraw is needed
                       // because the host and port inputs take their disabled state from this
                       // flag.
                       if (view.proxy_form) view.proxy_form->enabled = on;
                       view.redraw();
                   }))
        .child(
            field(translate("settings.proxy.host"), "settings-proxy-host", form.host, form.enabled))
        .child(field(translate("common.port"), "settings-proxy-port", form.port, form.enabled));
    if (page.error) card.child(widgets::note(true, *page.error).with_id("settings-error"));
    return std::move(card).child(
        footer(ui_kit::button("settings-proxy-save", translate("common.save"))
                   .with_variant(ui_kit::ButtonVariant::Primary)
                   .action([&view] {
                       // The slot may have been cleared since this button was drawn.
                       if (!view.proxy_form) return;
                       const ProxyForm& f = *view.proxy_form;
                       // The port goes out as typed, with no parsing or range check on this side.
                       // If the answer is the same page with an error, the form survives and the
                       // user can correct the text.
                       send(ui::settings_msg::SetProxy{f.enabled, f.host->text(), f.port->text()});
                   })));
}

}  // namespace velmarin::pages::settings
