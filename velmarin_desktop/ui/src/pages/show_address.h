// The popup of a freshly issued receive address: the address with its QR code on request, copy,
// and for Jade wallets the check of the address on the device.
#pragma once

#include <cstdint>

#include "platform/ui_kit/element.h"
#include "velmarin_desktop/ui/page.h"

namespace velmarin::app_view {
class AppView;
}

namespace velmarin::pages::show_address {

// The page's `kind`: which chain the address is on.
inline constexpr std::uint8_t kLiquid = 0;
inline constexpr std::uint8_t kBitcoin = 1;

// The states of the page's device check; a failed one carries its message in `error`.
inline constexpr std::uint8_t kIdle = 0;
inline constexpr std::uint8_t kChecking = 1;
inline constexpr std::uint8_t kVerified = 2;
inline constexpr std::uint8_t kFailed = 3;

ui_kit::Element render(app_view::AppView& view,
                       const velmarin_desktop::ui::page::ShowAddress& page);

}  // namespace velmarin::pages::show_address
