// Stand-in until the setup model is built: the add-wallet wizard. The core reads which AMP0
// connection and which Jade device its steps hold, and hands it what belongs to them.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/codec/json/raw_value.h"
#include "velmarin_desktop/dirs.h"
#include "velmarin_desktop/model/fwd.h"
#include "velmarin_desktop/runtime_msg.h"
#include "velmarin_desktop/ui/msg.h"
#include "velmarin_desktop/ui/page.h"
#include "velmarin_types/proxy_address.h"

namespace velmarin_desktop::model::add_wallet {

struct Outcome {};
using Outcomes = std::vector<Outcome>;
using JsonResult = std::expected<codec::json::RawValue, std::string>;

struct Model {
    std::optional<velmarin_wallet::ws_mng::WsId> amp0_ws;            // the AMP0 setup step's
    std::optional<velmarin_wallet::device::DeviceId> jade_device;    // the Jade link's
    std::optional<std::string> save_error;  // why the new wallet's file was not saved

    static Model make(const dirs::Dirs& dirs,
                      const std::optional<velmarin_types::proxy_address::ProxyAddress>& proxy);

    Outcomes update(const ui::UiAddWallet& message, std::chrono::system_clock::time_point now,
                    Effects& effects);
    Outcomes timer(velmarin_wallet::timer_mng::TimerId id);
    Outcomes http(HttpReqId id, JsonResult result);
    Outcomes scan_devices(const runtime::JadeDevicesResult& result);
    // The AMP0 step's connection event; its outcomes are then taken with take_outcomes.
    void amp0_update(velmarin_wallet::ws_mng::WsId id, velmarin_wallet::ws_mng::Event event);
    void jade_update(velmarin_wallet::device::DeviceId id, velmarin_wallet::device::Event event);
    Outcomes take_outcomes();
    Outcomes save_file_res(const ui::OpenFileResult& result);
    Outcomes open_file_res(const ui::OpenFileResult& result);
    ui::Pages view() const;
    void shutdown(Effects& effects);
};

}  // namespace velmarin_desktop::model::add_wallet
