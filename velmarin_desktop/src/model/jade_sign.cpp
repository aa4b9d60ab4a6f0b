#include "velmarin_desktop/model/jade_sign.h"
#include "velmarin_desktop/model/model.h"

namespace velmarin_desktop::model {

namespace jade_sign {

ui::UiPage view(const Work&, const Model&) { return ui::page::JadeSign{}; }

}  // namespace jade_sign

void Model::jade_sign_update(JadeInput, Effects&) {}
void Model::jade_sign_ui(Effects&) {}
void Model::jade_sign_rescan_later(std::optional<std::string>, Effects&) {}
void Model::jade_sign_try_next(Effects&) {}
void Model::jade_verify_address(WalletId, std::string,
                                Continuation<std::expected<void, std::string>>, Effects&) {}

}  // namespace velmarin_desktop::model
