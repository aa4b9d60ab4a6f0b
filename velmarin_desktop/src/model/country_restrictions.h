// Stand-in until the markets are built: the country-restriction notice.
#pragma once

#include <optional>
#include <string>

#include "velmarin_desktop/model/fwd.h"
#include "velmarin_desktop/ui/page.h"

namespace velmarin_desktop::model::country_restrictions {

void update(Model& model, bool dont_show_again, Effects& effects);
std::optional<ui::UiPage> view(const ui::SharedList<std::string>& notice, const Model& model);

}  // namespace velmarin_desktop::model::country_restrictions
