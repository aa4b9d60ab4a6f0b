#include "velmarin/pages/peg.h"

#include <string>

#include "platform/ui_kit/theme.h"

namespace velmarin::pages::peg {

namespace {

constexpr float kRem = 16;

ui_kit::Color muted() {
    return ui_kit::theme().color("muted.foreground");
}

}  // namespace

ui_kit::Element section_label(std::string_view label) {
    return ui_kit::text(std::string(label))
        .text_size(0.875f * kRem)
        .weight(500)
        .text_color(muted());
}

ui_kit::Element info_row(std::string_view label, std::string_view value) {
    // A long value (an address shown in full) wraps anywhere rather than widen the card.
    return ui_kit::row()
        .items(ui_kit::Align::Start)
        .justify(ui_kit::Justify::Between)
        .gap(0.75f * kRem)
        .text_size(0.875f * kRem)
        .child(ui_kit::text(std::string(label)).no_shrink().text_color(muted()))
        .child(ui_kit::text(std::string(value))
                   .min_width(0)
                   .mono()
                   .wrap_anywhere()
                   .text_align(ui_kit::TextAlign::End));
}

}  // namespace velmarin::pages::peg
