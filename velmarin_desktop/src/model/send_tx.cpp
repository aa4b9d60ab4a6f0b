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

// Stand-in until the send flow is built: there is no co-signing service to post to yet.
void Model::amp0_cosign_request(velmarin_wallet::amp0::cosign::Request, std::uint32_t, LiquidTxCallback then,
                                Effects& effects) {
    then(*this, effects, std::unexpected(std::string("AMP0 co-signing is not available in this build")));
}

}  // namespace velmarin_desktop::model
