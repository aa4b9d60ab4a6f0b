/*
 * Holds the SVG sources of the built-in pictures and turns each into a kit image on demand. Each
 * `image()` passes its own cell and source to `svg`, which builds the image once and then hands
 * out the same shared pointer.
 */
#include "velmarin_desktop/ui/src/images.h"

#include <vector>

namespace velmarin::images {

std::shared_ptr<const ui_kit::Image> svg(SvgCell& cell, std::string_view svg) {
    // Concurrent first calls wait here until one of them has made the image. Later calls ignore
    // their `svg` argument, so a cell must stay paired with one source. If making the image
    // throws, the flag stays unset and the next call tries again.
    std::call_once(cell.once, [&] {
        cell.image = ui_kit::make_image(ui_kit::ImageFormat::Svg,
                                        std::vector<std::uint8_t>(svg.begin(), svg.end()));
    });
    return cell.image;
}

namespace logo {

const std::string_view SVG =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="155.5" height="151.09" viewBox="0 0 155.5 151.09">
<defs><linearGradient id="edge" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#35D3FF"/><stop offset="1" stop-color="#00A8DB"/></linearGradient></defs>
<path d="M77.75 4 L151.5 40.5 V110.6 L77.75 147.09 L4 110.6 V40.5 Z" fill="#0B2B45" stroke="url(#edge)" stroke-width="6" stroke-linejoin="round"/>
<path d="M40 48 L77.75 110 L115.5 48" fill="none" stroke="url(#edge)" stroke-width="14" stroke-linecap="round" stroke-linejoin="round"/>
<path d="M36 96 C54 84 66 104 84 94 S106 84 120 92" fill="none" stroke="#2CCCBF" stroke-width="6" stroke-linecap="round"/>
</svg>)svg";

SvgCell LOGO;

std::shared_ptr<const ui_kit::Image> image() {
    return svg(LOGO, SVG);
}

}  // namespace logo

namespace jade {

const std::string_view SVG =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="25" height="25" viewBox="0 0 25 25">
<rect x="4" y="1.5" width="17" height="22" rx="4" fill="none" stroke="#E4F1FA" stroke-width="1.6"/>
<rect x="7" y="5" width="11" height="7.5" rx="1.5" fill="#00C5FF"/>
<circle cx="12.5" cy="17.6" r="2.3" fill="none" stroke="#E4F1FA" stroke-width="1.6"/>
</svg>)svg";

SvgCell JADE;

std::shared_ptr<const ui_kit::Image> image() {
    return svg(JADE, SVG);
}

}  // namespace jade

}  // namespace velmarin::images
