// What the model asks of the outside world: every side effect is one of these values, executed in
// order by the run task after the update that produced it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/base/src/bytes.h"
#include "platform/base/src/secret.h"
#include "velmarin_desktop/src/ui/effect.h"
#include "velmarin_types/src/proxy_address.h"
#include "velmarin_wallet/src/bdk_mng/manager.h"
#include "velmarin_wallet/src/device.h"
#include "velmarin_wallet/src/http.h"
#include "velmarin_wallet/src/kv_man.h"
#include "velmarin_wallet/src/settings_db.h"
#include "velmarin_wallet/src/timer_mng.h"
#include "velmarin_wallet/src/ws_mng.h"
#include "velmarin_wallet/src/zorv_mng/manager.h"

namespace velmarin_desktop::model {

// Ids of the model's HTTP jobs: every one has the top bit set.
using HttpReqId = std::uint64_t;
using FileReqId = std::uint64_t;
using PinReqId = std::uint32_t;

// A blocking job on a file the user chose: read one (at most 1 MiB) to import it, or write an
// export; and the lookup of a proxy host name.
namespace user_file {
struct Read {
    std::filesystem::path path;
    friend bool operator==(const Read&, const Read&) = default;
};
struct Write {
    std::filesystem::path path;
    base::Bytes bytes;
    // Also an existing file is made readable by its owner alone (the file may hold a login).
    bool owner_only = false;
    friend bool operator==(const Write&, const Write&) = default;
};
// A proxy address whose host is a name: the job looks it up and answers with the address as a
// literal ("socks5://192.0.2.7:9050"), or the lookup's error.
struct ResolveProxy {
    std::string address;
    friend bool operator==(const ResolveProxy&, const ResolveProxy&) = default;
};
}  // namespace user_file
using UserFileRequest = std::variant<user_file::Read, user_file::Write, user_file::ResolveProxy>;

// A lock (encrypt) or unlock of a seed through the PIN server. `data` is the secret to lock, or
// the stored locked record to unlock.
struct PinJob {
    base::Secret<std::string> pin;
    base::Secret<base::Bytes> data;
    std::optional<velmarin_types::proxy_address::ProxyAddress> proxy;
    PinReqId id = 0;
    bool encrypt = false;
};

namespace effect {
struct Ui {
    ui::UiEffect effect;
};
struct SettingsDb {
    velmarin_wallet::settings_db::ReqId id = 0;
    velmarin_wallet::settings_db::Item item;
};
struct Timer {
    velmarin_wallet::timer_mng::TimerId id;
    velmarin_wallet::timer_mng::Duration duration{};
};
struct Kv {
    velmarin_wallet::kv_man::ReqId id = 0;
    velmarin_wallet::kv_man::Request request;
};
struct Pin {
    PinJob job;
};
struct Liquid {
    velmarin_wallet::zorv_mng::ReqId id = 0;
    velmarin_wallet::zorv_mng::Request request;
};
struct Bitcoin {
    velmarin_wallet::bdk_mng::ReqId id = 0;
    velmarin_wallet::bdk_mng::Request request;
};
struct Ws {
    velmarin_wallet::ws_mng::WsId id;
    velmarin_wallet::ws_mng::Command command;
};
struct Device {
    velmarin_wallet::device::DeviceId id;
    velmarin_wallet::device::Command command;
};
struct ScanJade {};
struct Http {
    HttpReqId id = 0;
    velmarin_wallet::http::HttpRequest request;
};
struct WriteFile {
    std::filesystem::path path;
    base::Bytes bytes;
};
struct ReadUserFile {
    UserFileRequest request;
    FileReqId id = 0;
};
struct Exit {
    std::int32_t code = 0;
};
}  // namespace effect

// The 14 kinds in their fixed order.
using Effect =
    std::variant<effect::Ui, effect::SettingsDb, effect::Timer, effect::Kv, effect::Pin,
                 effect::Liquid, effect::Bitcoin, effect::Ws, effect::Device, effect::ScanJade,
                 effect::Http, effect::WriteFile, effect::ReadUserFile, effect::Exit>;
using Effects = std::vector<Effect>;

}  // namespace velmarin_desktop::model
