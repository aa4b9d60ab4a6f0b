// The run task's input: every answer of a manager or a job, and every UI message, as one queue.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "platform/base/src/bytes.h"
#include "platform/base/src/secret.h"
#include "velmarin_desktop/src/model/effect.h"
#include "velmarin_desktop/src/ui/msg.h"
#include "velmarin_wallet/src/bdk_mng/manager.h"
#include "velmarin_wallet/src/device.h"
#include "velmarin_wallet/src/http.h"
#include "velmarin_wallet/src/kv_man.h"
#include "velmarin_wallet/src/pin.h"
#include "velmarin_wallet/src/settings_db.h"
#include "velmarin_wallet/src/timer_mng.h"
#include "velmarin_wallet/src/ws_mng.h"
#include "velmarin_wallet/src/zorv_mng/manager.h"

namespace velmarin_desktop::runtime {

using PinResult = std::expected<base::Secret<base::Bytes>, velmarin_wallet::pin::Error>;
using JadeDevicesResult = std::expected<std::vector<std::string>, velmarin_wallet::device::IoError>;
using UserFileResult = std::expected<base::Bytes, std::string>;

namespace msg {
// Gives each source of input its own wrapper struct and joins them in one variant, so the receiver
// picks the handler by type even where two payloads look alike. Where an answer belongs to a
// numbered request, the wrapper carries that id beside the result, and the result holds either the
// value or the error. Failures therefore travel through the queue as ordinary messages and keep
// their place among the others.
struct Ui {
    ui::UiMsg msg;
};
struct SettingsDb {
    velmarin_wallet::settings_db::ReqId id = 0;
    velmarin_wallet::settings_db::Result result;
};
struct Timer {
    velmarin_wallet::timer_mng::TimerId id;
};
struct Kv {
    velmarin_wallet::kv_man::ReqId id = 0;
    velmarin_wallet::kv_man::Result result;
};
struct Pin {
    model::PinReqId id = 0;
    PinResult result;
};
struct Liquid {
    velmarin_wallet::zorv_mng::ReqId id = 0;
    velmarin_wallet::zorv_mng::Result result;
};
struct Bitcoin {
    velmarin_wallet::bdk_mng::ReqId id = 0;
    velmarin_wallet::bdk_mng::Result result;
};
struct Ws {
    velmarin_wallet::ws_mng::WsId id;
    velmarin_wallet::ws_mng::Event event;
};
// The two members have the types of the serial Callback's two parameters, so an event of the
// transport task fits in here without conversion.
struct Device {
    velmarin_wallet::device::DeviceId id;
    velmarin_wallet::device::Event event;
};
// Carries no request id, so the answers of two listings in flight cannot be told apart.
struct JadeDevices {
    JadeDevicesResult result;
};
struct Http {
    model::HttpReqId id = 0;
    velmarin_wallet::http::HttpResult result;
};
struct LanguageSet {};
struct UserFile {
    model::FileReqId id = 0;
    UserFileResult result;
};
struct Stop {};
// The code has the integer type of RunContext::exit_code.
struct TermSignal {
    std::int32_t code = 0;
};
}  // namespace msg

// The 15 kinds in their fixed order; Stop and TermSignal are the run loop's own.
using Msg = std::variant<msg::Ui, msg::SettingsDb, msg::Timer, msg::Kv, msg::Pin, msg::Liquid,
                         msg::Bitcoin, msg::Ws, msg::Device, msg::JadeDevices, msg::Http,
                         msg::LanguageSet, msg::UserFile, msg::Stop, msg::TermSignal>;

}  // namespace velmarin_desktop::runtime
