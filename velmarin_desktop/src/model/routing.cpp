// Stand-in until the server-session and AMP0 routing is built: events and requests go nowhere.
#include "velmarin_desktop/model/model.h"

namespace velmarin_desktop::model {

void Model::server_update(WalletId, velmarin_wallet::ws_mng::Event, Effects&) {}
void Model::amp0_update(WalletId, velmarin_wallet::ws_mng::Event, Effects&) {}
void Model::send_server_request(WalletId, Continuation<std::string>, Effects&) {}
std::optional<std::string> Model::send_amp0_address_request(
    WalletId, Continuation<velmarin_wallet::amp0::Event>, Effects&) {
    return std::nullopt;
}

}  // namespace velmarin_desktop::model
