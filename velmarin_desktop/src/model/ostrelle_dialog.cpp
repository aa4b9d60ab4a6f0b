/*
 * Supplies an empty transfer dialog that still links: opening accepts whatever wallet id it is
 * given, messages yield no outcomes, the view is a bare page, and both application hooks do
 * nothing.
 */
#include "velmarin_desktop/model/model.h"
#include "velmarin_desktop/model/ostrelle_dialog.h"

namespace velmarin_desktop::model {

namespace ostrelle_dialog {

std::expected<Model, std::string> Model::open(WalletId wallet, const Wallets&) {
    return Model{wallet, false};
}
Outcomes Model::update(const Wallets&, const ui::UiOstrelle&) { return {}; }
ui::Pages Model::view(const Wallets&, const std::optional<std::string>&) const {
    return {ui::page::Ostrelle{}};
}

}  // namespace ostrelle_dialog

void Model::process_ostrelle(ostrelle_dialog::Outcomes, Effects&) {}
void Model::refresh_ostrelle(Effects&) {}

}  // namespace velmarin_desktop::model
