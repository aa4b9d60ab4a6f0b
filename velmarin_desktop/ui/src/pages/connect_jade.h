// The popup shown while the add-wallet flow looks for a Jade: the devices found so far, the error
// of the last scan, and Back.
#pragma once

#include "platform/ui_kit/element.h"
#include "velmarin_desktop/ui/page.h"

namespace velmarin::pages::connect_jade {

// The page's `text` is the error of the last device scan.
ui_kit::Element render(const velmarin_desktop::ui::page::ConnectJade& page);

}  // namespace velmarin::pages::connect_jade
