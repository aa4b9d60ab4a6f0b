// Stand-in until the wallet lifecycle is built: opening and closing wallets do nothing.
#include "velmarin_desktop/model/model.h"

namespace velmarin_desktop::model {

void Model::open_wallet(std::string, Effects&) {}
void Model::wallet_opened(std::string, bool, velmarin_wallet::kv_man::Result, Effects&) {}
void Model::close_wallet(std::uint32_t, Effects&) {}

}  // namespace velmarin_desktop::model
