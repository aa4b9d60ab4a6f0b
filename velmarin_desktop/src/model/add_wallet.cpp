#include "velmarin_desktop/model/add_wallet.h"
#include "velmarin_desktop/model/model.h"

namespace velmarin_desktop::model {

namespace add_wallet {

Model Model::make(const dirs::Dirs&,
                  const std::optional<velmarin_types::proxy_address::ProxyAddress>&) {
    return Model{};
}
Outcomes Model::update(const ui::UiAddWallet&, std::chrono::system_clock::time_point, Effects&) {
    return {};
}
Outcomes Model::timer(velmarin_wallet::timer_mng::TimerId) { return {}; }
Outcomes Model::http(HttpReqId, JsonResult) { return {}; }
Outcomes Model::scan_devices(const runtime::JadeDevicesResult&) { return {}; }
void Model::amp0_update(velmarin_wallet::ws_mng::WsId, velmarin_wallet::ws_mng::Event) {}
void Model::jade_update(velmarin_wallet::device::DeviceId, velmarin_wallet::device::Event) {}
Outcomes Model::take_outcomes() { return {}; }
Outcomes Model::save_file_res(const ui::OpenFileResult&) { return {}; }
Outcomes Model::open_file_res(const ui::OpenFileResult&) { return {}; }
ui::Pages Model::view() const { return {ui::page::AddWallet{}}; }
void Model::shutdown(Effects&) {}

}  // namespace add_wallet

void Model::process_add_wallet(add_wallet::Outcomes, Effects&) {}
// Stand-in until the setup model is built: the wizard keeps the text for its page.
void Model::wallet_save_failed(std::string text, Effects&) {
    if (add_wallet) add_wallet->save_error = std::move(text);
}

}  // namespace velmarin_desktop::model
