// The peg pages' own small widgets, which the USDt transfer pages use as well.
#pragma once

#include <string_view>

#include "platform/ui_kit/element.h"

namespace velmarin::pages::peg {

// The heading of one section of a form: small medium-weight text in the muted colour.
ui_kit::Element section_label(std::string_view label);

// One line of details: the label at the left end in the muted colour, the value at the right end
// in the monospace face.
ui_kit::Element info_row(std::string_view label, std::string_view value);

}  // namespace velmarin::pages::peg
