// The notice raised when the market just selected trades an asset that only residents of some
// countries may hold: the ticker, how many countries are blocked, a searchable list of them
// that opens and closes, the issuer's registration page and the way never to see it again.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui_kit/src/element.h"
#include "platform/ui_kit/src/scroll_state.h"
#include "platform/ui_kit/src/text_input.h"
#include "velmarin_desktop/src/ui/page.h"

namespace velmarin::app_view {
class AppView;
}

namespace velmarin::pages::country_restrictions {

// What the notice keeps between renders, on the root view, until it leaves the stack: the
// search text, the list's scroll position and whether the list is open. The model never sees
// any of it.
struct CountryForm {
    std::shared_ptr<ui_kit::TextInput> search;
    std::shared_ptr<ui_kit::ScrollState> scroll;
    bool list_open = false;
};

// A new form for `view`. Typing a search text that is not blank opens the list; clearing the
// text leaves it as it is.
CountryForm form(app_view::AppView& view);

// The countries whose text holds the query, in their order. The query is trimmed of Unicode
// white space and both sides are lower-cased code point by code point ("İ" becoming "i̇"),
// so an empty query keeps every country and a query may span both names of one.
std::vector<std::string> matching(const std::vector<std::string>& countries,
                                  std::string_view query);

// The 560-pixel card; the root view adds the backdrop. Only a CountryRestrictions page may be
// given.
ui_kit::Element render(app_view::AppView& view, const velmarin_desktop::ui::UiPage& page);

}  // namespace velmarin::pages::country_restrictions
