// The root view of the main window: the page stack the core sent last, the state pages keep
// between renders (their inputs and small choices), the images the core sent and the last QR
// code made. It applies every UI effect on the UI thread and turns the stack into the element
// tree; every user action leaves as a UiMsg through the back-end bridge.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ui_kit/src/element.h"
#include "velmarin_desktop/src/ui/effect.h"
#include "velmarin_desktop/ui/src/backend.h"
#include "velmarin_desktop/ui/src/os_services.h"
#include "velmarin_desktop/ui/src/pages/add_wallet.h"
#include "velmarin_desktop/ui/src/pages/addresses.h"
#include "velmarin_desktop/ui/src/pages/amp0_setup.h"
#include "velmarin_desktop/ui/src/pages/asset_details.h"
#include "velmarin_desktop/ui/src/pages/country_restrictions.h"
#include "velmarin_desktop/ui/src/pages/enter_pin.h"
#include "velmarin_desktop/ui/src/pages/instant_swap.h"
#include "velmarin_desktop/ui/src/pages/jade_accounts.h"
#include "velmarin_desktop/ui/src/pages/jade_device.h"
#include "velmarin_desktop/ui/src/pages/main.h"
#include "velmarin_desktop/ui/src/pages/markets.h"
#include "velmarin_desktop/ui/src/pages/markets_order.h"
#include "velmarin_desktop/ui/src/pages/new_wallet_pin.h"
#include "velmarin_desktop/ui/src/pages/ostrelle.h"
#include "velmarin_desktop/ui/src/pages/peg.h"
#include "velmarin_desktop/ui/src/pages/peg_status.h"
#include "velmarin_desktop/ui/src/pages/review_mnemonic.h"
#include "velmarin_desktop/ui/src/pages/send_tx.h"
#include "velmarin_desktop/ui/src/pages/settings.h"
#include "velmarin_desktop/ui/src/pages/terms.h"
#include "velmarin_desktop/ui/src/pages/transactions.h"
#include "velmarin_desktop/ui/src/pages/tx_details.h"
#include "velmarin_desktop/ui/src/pages/watch_only.h"
#include "velmarin_desktop/ui/src/qr.h"

class QObject;

namespace ui_kit {
enum class NoticeKind : std::uint8_t;
}

namespace velmarin::app_view {

// What the view needs of the window and the desktop. Each function may be empty (tests).
struct Services {
    os::DialogService* dialogs = nullptr;
    os::Notifier* notifier = nullptr;
    std::function<void()> redraw;         // render again soon
    std::function<void()> refresh_all;    // redraw every window (the language changed)
    std::function<void()> rebuild_menus;  // the application menu, in the current language
    // An in-window notice; dropped when the window has gone.
    std::function<void(ui_kit::NoticeKind, std::string)> notice;
    std::function<void(std::string)> copy;  // to the clipboard
};

class AppView {
public:
    explicit AppView(Services services);
    AppView(const AppView&) = delete;
    AppView& operator=(const AppView&) = delete;

    // Applies one effect of the core (or of the preview).
    void handle_effect(velmarin_desktop::ui::UiEffect effect);

    // The element tree of the stack; runs the rendered-page rule first.
    ui_kit::Element render();
    // One popup page at `index` in the stack.
    ui_kit::Element render_popup(const velmarin_desktop::ui::UiPage& page, std::size_t index);

    // The code of `text`, from the one-entry cache when it holds that text; nothing when the text
    // cannot be encoded (the cache is then left as it was).
    std::shared_ptr<const qr::QrData> qr_for(const std::string& text);

    const velmarin_desktop::ui::Pages& stack() const { return pages; }
    const Services& services() const { return services_; }
    void redraw() const;
    void notice(ui_kit::NoticeKind kind, std::string message) const;

    // Fields that page renderers keep between renders. Each is dropped when its page leaves the
    // stack (see render), so a reopened popup starts afresh.
    velmarin_desktop::ui::Pages pages;
    std::map<velmarin_desktop::ui::ImageId, std::shared_ptr<const ui_kit::Image>> images;
    std::optional<pages::review_mnemonic::ReviewForm> review_form;
    std::optional<pages::send_tx::SendForm> send_form;
    std::optional<pages::instant_swap::SwapForm> swap_form;
    std::optional<pages::markets::OrderForm> order_form;
    std::optional<pages::peg::PegForm> peg_form;
    std::optional<pages::peg_status::PegStatusForm> peg_status_form;
    std::optional<pages::ostrelle::TetherForm> tether_form;
    std::optional<pages::jade_device::JadeDeviceForm> jade_device_form;
    std::optional<pages::jade_accounts::JadeAccountsForm> jade_accounts_form;
    std::optional<pages::settings::PinForm> pin_form;
    std::optional<pages::settings::ProxyForm> proxy_form;
    std::optional<pages::settings::electrum::ElectrumForm> electrum_form;
    std::shared_ptr<ui_kit::TextInput> pin_input;
    std::shared_ptr<ui_kit::TextInput> restore_input;
    std::shared_ptr<ui_kit::TextInput> descriptors_input;
    std::optional<std::pair<std::string, std::shared_ptr<const qr::QrData>>> qr_cache;
    // What qr_for encodes with; tests count its calls.
    std::function<std::shared_ptr<const qr::QrData>(std::string_view)> qr_encoder =
        &qr::QrData::create;
    std::array<std::shared_ptr<ui_kit::ScrollState>, 6> scrolls;
    // The wallet page's balances and pending lists, kept for the view's whole life.
    std::shared_ptr<ui_kit::ScrollState> balances_scroll;
    std::shared_ptr<ui_kit::ScrollState> pending_scroll;
    // The history's table and its sideways position, and the two address tables, each kept
    // for the view's whole life so that a reopened page or tab shows where the user left it.
    std::shared_ptr<ui_kit::ScrollState> transactions_scroll;
    std::shared_ptr<ui_kit::ScrollState> transactions_hscroll;
    std::shared_ptr<ui_kit::ScrollState> addresses_scroll;
    std::shared_ptr<ui_kit::ScrollState> utxos_scroll;
    std::shared_ptr<ui_kit::TextInput> search_input;
    std::optional<std::pair<std::string, std::shared_ptr<ui_kit::TextInput>>> memo_input;
    std::optional<pages::country_restrictions::CountryForm> country_form;
    std::optional<std::size_t> export_qr_row;
    bool deposit_qr_shown = false;
    bool receive_qr_shown = false;
    pages::addresses::Tab addresses_tab = pages::addresses::Tab::Addresses;
    // The market list, kept for the view's whole life; the chart's range, the same for every
    // market and wallet.
    std::shared_ptr<ui_kit::ScrollState> markets_scroll;
    pages::markets::ChartRange chart_range = pages::markets::ChartRange::Quarter;

private:
    void save_file(velmarin_desktop::ui::effect::SaveFile request);
    void open_file(velmarin_desktop::ui::FileKind kind);
    void apply_rendered_page_rule();

    Services services_;
};

// Applies every effect of `effects` to `view` on the UI thread, one per turn of the event loop
// and in order, for as long as `owner` lives.
void listen(AppView& view, backend::EffectReceiver effects, QObject* owner);

// The image format named by the first bytes; PNG for anything not known.
ui_kit::ImageFormat sniff_image(std::span<const std::uint8_t> bytes);

// The rail mark of the main page: 1 instant swap, 2 peg, 3 USDt transfer, by the first such page
// of the stack; 0 without one.
std::uint32_t rail_highlight(const velmarin_desktop::ui::Pages& stack);
// The first Markets, Addresses or Transactions page of the stack.
const velmarin_desktop::ui::UiPage* content_page(const velmarin_desktop::ui::Pages& stack);

}  // namespace velmarin::app_view
