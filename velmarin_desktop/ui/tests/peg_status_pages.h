// What the tests of the peg status popup share: the preview's status page and the wrapping of
// the popup's messages.
#pragma once

#include <variant>

#include "velmarin_desktop/src/ui/msg.h"
#include "velmarin_desktop/src/ui/page.h"
#include "velmarin_desktop/ui/src/preview.h"

namespace velmarin::test_support {

// The preview's peg-out: two deposits, three rates with the custom one chosen, a current rate
// and its warning, editable with the wallet's address on offer.
inline velmarin_desktop::ui::page::PegStatus status_page() {
    return std::get<velmarin_desktop::ui::page::PegStatus>(preview::pages("peg-status")->back());
}

inline velmarin_desktop::ui::UiMsg status_msg(const velmarin_desktop::ui::UiPegStatus& m) {
    return velmarin_desktop::ui::msg::PegStatus{m};
}

}  // namespace velmarin::test_support
