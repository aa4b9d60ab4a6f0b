// The kit's line-icon set, embedded at build time and named by the icons' file names
// ("circle-x", "triangle-alert").
#pragma once

#include <string>
#include <string_view>

namespace ui_kit {

bool has_icon(std::string_view name);
// The icon's SVG document; empty for an unknown name.
std::string icon_svg(std::string_view name);

}  // namespace ui_kit
