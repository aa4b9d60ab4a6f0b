#include "velmarin_desktop/model/icons.h"

namespace velmarin_desktop::model::icons {

Data Data::make(Effects&) { return Data{}; }

}  // namespace velmarin_desktop::model::icons
