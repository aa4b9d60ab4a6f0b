// Stand-in until the Electrum servers and watch-only reasons are built: no wallet is refused.
#include "velmarin_desktop/model/model.h"

namespace velmarin_desktop::model {

std::optional<std::string> Model::watch_only_reason() const { return std::nullopt; }

}  // namespace velmarin_desktop::model
