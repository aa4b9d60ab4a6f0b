#include "velmarin_desktop/model/portfolio.h"

namespace velmarin_desktop::model::portfolio {

View view(const wallet::Wallet&, const Prices&, std::string_view) { return {}; }

}  // namespace velmarin_desktop::model::portfolio
