#include "velmarin_desktop/model/ostrelle_dialog/model.h"

#include "velmarin_desktop/model/model.h"

namespace velmarin_desktop::model {

namespace ostrelle_dialog {

std::expected<Model, std::string> Model::open(WalletId wallet, const Wallets&) {
    return Model{.wallet_id = wallet};
}
Outcome Model::update(const Wallets&, const ui::UiOstrelle&) {
    return outcome::Nothing{};
}
ui::Pages Model::view(const Wallets&, const std::optional<std::string>&) const {
    return {ui::page::Ostrelle{}};
}

}  // namespace ostrelle_dialog

// Stand-ins until the dialog's requests are built.
void Model::process_ostrelle(ostrelle_dialog::Outcome, Effects&) {}
void Model::refresh_ostrelle(Effects&) {}

}  // namespace velmarin_desktop::model
