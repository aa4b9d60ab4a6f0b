/*
 * Draws a placeholder card that shows the page kind as its text and carries it in its element id;
 * the peg status page returns that card whatever its page state holds.
 */
#include "velmarin/pages/standins.h"

#include <algorithm>
#include <utility>

#include "platform/ui_kit/host.h"
#include "velmarin/app_view.h"
#include "velmarin/design.h"
#include "velmarin/translation_catalogue.h"
#include "velmarin/widgets.h"

namespace velmarin::pages {

using design::c;

Element standin(std::string_view kind) {
    return widgets::modal_card(480)
        .with_id("standin-" + std::string(kind))
        .child(widgets::hint(kind));
}

namespace peg_status {
Element render(AppView&, const ui::page::PegStatus&) {
    return standin("peg-status");
}
}  // namespace peg_status

}  // namespace velmarin::pages
