// The popup of a freshly issued receive address: the address with its QR code on request, copy,
// and for Jade wallets the check of the address on the device. Its card serves every page that
// shows an address to pay to.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "platform/ui_kit/src/element.h"
#include "velmarin_desktop/src/ui/page.h"
#include "velmarin_desktop/ui/src/qr.h"

namespace velmarin::app_view {
class AppView;
}

namespace velmarin::pages::show_address {

namespace ui = velmarin_desktop::ui;

// The popup of kind ShowAddress; its QR button flips the view's `receive_qr_shown`.
ui_kit::Element render(app_view::AppView& view, const ui::page::ShowAddress& page);

// The card of an address: the QR code when `code` is given, the whole address wrapping anywhere,
// Copy (the whole address, with a notice through `view`) and the QR button, which runs `on_qr`.
// The caller keeps whether the code is shown.
ui_kit::Element address_card(app_view::AppView& view, std::string_view address,
                             std::shared_ptr<const qr::QrData> code, std::function<void()> on_qr);

// The "Verify on Jade" button with the result of the last check.
ui_kit::Element jade_check(const ui::page::AddressCheck& check);

}  // namespace velmarin::pages::show_address
