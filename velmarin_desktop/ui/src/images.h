// The two pictures built into the application: its logo and the hardware-wallet mark.
#pragma once

#include <memory>
#include <mutex>
#include <string_view>

#include "platform/ui_kit/src/image.h"

namespace velmarin::images {

// A picture made on first use and shared by every later use until the process ends.
struct SvgCell {
    std::once_flag once;
    std::shared_ptr<const ui_kit::Image> image;
};

// The cell's shared image, made from `svg` on the first call.
std::shared_ptr<const ui_kit::Image> svg(SvgCell& cell, std::string_view svg);

namespace logo {
// The application logo, 155.5 by 151.09 units.
extern const std::string_view SVG;
extern SvgCell LOGO;
std::shared_ptr<const ui_kit::Image> image();
}  // namespace logo

namespace jade {
// The hardware-wallet mark, 25 by 25 units.
extern const std::string_view SVG;
extern SvgCell JADE;
std::shared_ptr<const ui_kit::Image> image();
}  // namespace jade

}  // namespace velmarin::images
