#include "velmarin_desktop/model/model.h"
#include "velmarin_desktop/model/send_tx.h"

namespace velmarin_desktop::model {

namespace send_tx {

std::pair<Model, Outcomes> Model::open(WalletId wallet, const Wallets&) {
    return {Model{wallet}, {}};
}
Outcomes Model::update(const Wallets&, const ui::UiSendTx&) { return {}; }
ui::Pages Model::view(const Wallets&) const { return {ui::page::SendTx{}}; }

}  // namespace send_tx

void Model::process_send_tx(send_tx::Outcomes, Effects&) {}

}  // namespace velmarin_desktop::model
