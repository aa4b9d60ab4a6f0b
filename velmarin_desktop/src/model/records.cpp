// Stand-in until transaction completion and wallet records are built: memos are not stored.
#include "velmarin_desktop/model/model.h"

namespace velmarin_desktop::model {

void Model::store_tx_memo(WalletId, const std::string&, std::uint8_t, std::string, Effects&) {}

}  // namespace velmarin_desktop::model
