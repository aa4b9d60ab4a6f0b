// The settings dialog: one card per sub-page of the model's SettingsPage. The dialog keeps no
// navigation of its own; its forms live in slots of the root view, each made by the sub-page's
// first render and dropped once another sub-page shows, so typed text survives the model's
// answers (an error, a busy flag) but not a visit elsewhere.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui_kit/src/element.h"
#include "velmarin_desktop/src/ui/msg.h"
#include "velmarin_desktop/src/ui/page.h"
#include "velmarin_desktop/ui/src/pages/settings_electrum.h"

namespace velmarin::app_view {
class AppView;
}

namespace velmarin::pages::settings {

namespace ui = velmarin_desktop::ui;
namespace sp = velmarin_desktop::ui::settings_page;
using app_view::AppView;
using ui_kit::Element;

// Which page built the PIN form; another page's form is rebuilt empty.
enum class PinFormMode : std::uint8_t { Set, Disable, NewWallet };

// The two masked PIN inputs of the settings PIN pages and the new wallet's PIN page. Both exist
// in every mode; the disable page shows only `pin`.
struct PinForm {
    std::shared_ptr<ui_kit::TextInput> pin;
    std::shared_ptr<ui_kit::TextInput> confirm;
    PinFormMode mode = PinFormMode::Set;

    // One empty masked PIN input: no copy, no undo history.
    static std::shared_ptr<ui_kit::TextInput> new_input();
};

// The proxy page's inputs, filled once from the stored proxy.
struct ProxyForm {
    std::shared_ptr<ui_kit::TextInput> host;
    std::shared_ptr<ui_kit::TextInput> port;
    bool enabled = false;
};

// The view's PIN form for `mode`, made empty when it holds none or one of another mode.
PinForm& pin_form(AppView& view, PinFormMode mode);
// The PIN group, and the confirmation group when `with_confirm`, each input disabled while busy.
Element pin_inputs(const PinForm& form, bool with_confirm, bool busy);

// Drops the forms of the sub-pages other than `page`, then draws `page` in its card.
Element render(AppView& view, const ui::SettingsPage& page);

// A menu row: icon, title, the value (when given) and a chevron; a click sends `message()`.
Element row(std::string id, std::string_view icon, std::string_view title,
            std::optional<std::string_view> value, ui::UiSettings (*message)());
// "settings-back", which sends Back; the first button of every sub-page's footer.
Element back_button();
// A sub-page's footer row: the back button, then `action` when given.
Element footer(std::optional<Element> action = std::nullopt);

Element menu(const sp::Menu& page);
Element set_pin(AppView& view, const sp::SetPin& page);
Element disable_pin(AppView& view, const sp::DisablePin& page);
Element recovery_phrase(const sp::RecoveryPhrase& page);
Element restore_seed(AppView& view, const sp::RestoreSeed& page);
Element proxy(AppView& view, const sp::Proxy& page);
// `export` is a keyword: the export page's renderer carries the page's name.
Element export_descriptors(AppView& view, const sp::Export& page);
Element currency(const sp::Currency& page);
Element language(const sp::Language& page);
Element about();

// One exported descriptor at `index` of the whole list: its account, the descriptor on one line,
// a copy button and the QR toggle, which calls `toggle_qr`.
Element descriptor_row(AppView& view, std::size_t index, const ui::DescriptorRow& row,
                       bool qr_shown, std::function<void()> toggle_qr);
// "currency-" and the code; a click sends SelectCurrency, also on the current row.
Element currency_row(const std::string& code, bool selected);
// "language-" and the code, showing the language's own name; a click sends SelectLanguage.
Element language_row(const ui::LanguageRow& row, bool selected);
// A label in an 80-pixel column, then its value.
Element about_row(std::string_view label, std::string_view value);

}  // namespace velmarin::pages::settings
