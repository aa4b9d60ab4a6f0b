// The Jade signing popup: where a signing or an address check on the device stands, the address
// to compare, a notice of the job, and Cancel.
#pragma once

#include <string>
#include <string_view>

#include "platform/ui_kit/src/element.h"
#include "velmarin_desktop/src/ui/page.h"

namespace velmarin::pages::jade_sign {

// The text of a step; the first names the wallet.
std::string step_text(velmarin_desktop::ui::page::JadeSignStep step, std::string_view wallet);

ui_kit::Element render(const velmarin_desktop::ui::page::JadeSign& page);

}  // namespace velmarin::pages::jade_sign
