// The popup shown while the wizard creates a new wallet's AMP0 account: a spinner, the last
// failure while the model retries, and Cancel.
#pragma once

#include <optional>
#include <string>

#include "platform/ui_kit/src/element.h"

namespace velmarin::pages::amp0_setup {

// The 440-pixel card; `error` is the model's text of the last failed attempt.
ui_kit::Element render(const std::optional<std::string>& error);

}  // namespace velmarin::pages::amp0_setup
