// The popup shown while the add-wallet flow looks for a Jade: the devices found so far, the error
// of the last scan, and Back.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/ui_kit/src/element.h"
#include "velmarin_desktop/src/ui/page.h"

namespace velmarin::pages::connect_jade {

// The 480-pixel card: the hint, the last scan's error, the searching row while the list is
// empty, one row per device, and Back.
ui_kit::Element render(const velmarin_desktop::ui::page::ConnectJade& page);
// A full-width row "jade-device-<index>" naming the device under "Blockstream Jade"; a click
// sends SelectJade with a copy of the name.
ui_kit::Element device_row(std::size_t index, std::string_view name);

}  // namespace velmarin::pages::connect_jade
