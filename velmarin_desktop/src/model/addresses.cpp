#include "velmarin_desktop/model/addresses.h"

namespace velmarin_desktop::model::addresses {

void open(Model&, WalletId, Effects&) {}

}  // namespace velmarin_desktop::model::addresses
