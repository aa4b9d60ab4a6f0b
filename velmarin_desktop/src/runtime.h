// The back end's run task and what it uses: its context, the effect executor with its blocking
// jobs, and the small operations of start-up. No Asio here; the task itself is in run_task.h.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/src/bytes.h"
#include "platform/base/src/file.h"
#include "platform/net/src/channel.h"
#include "velmarin_desktop/src/model/effect.h"
#include "velmarin_desktop/src/runtime_msg.h"
#include "velmarin_desktop/src/serial/serial.h"
#include "velmarin_desktop/src/ui/effect.h"
#include "velmarin_wallet/src/bdk_mng/manager.h"
#include "velmarin_wallet/src/kv_man.h"
#include "velmarin_wallet/src/pin.h"
#include "velmarin_wallet/src/settings_db.h"
#include "velmarin_wallet/src/timer_mng.h"
#include "velmarin_wallet/src/ws_mng.h"
#include "velmarin_wallet/src/zorv_mng/manager.h"

namespace net {
class Runtime;
}

namespace velmarin_desktop::model {
struct Model;
}

namespace velmarin_desktop::runtime {

// Takes every UI effect; called from the run task, never from the UI thread.
using UiCallback = std::shared_ptr<const std::function<void(ui::UiEffect)>>;

// The proxy in effect, shared with the Liquid manager's own outside calls: the run task copies
// the model's proxy into it after every update.
class ProxyCell {
public:
    void set(std::optional<velmarin_types::proxy_address::ProxyAddress> proxy);
    std::optional<velmarin_types::proxy_address::ProxyAddress> get() const;

private:
    mutable std::mutex mutex_;
    std::optional<velmarin_types::proxy_address::ProxyAddress> proxy_;
};

// The WriteFile jobs, run one after another in the order given, so the later write of a path is
// the one that stays.
class WriteQueue;

struct RunContext {
    explicit RunContext(net::Runtime& runtime, net::Sender<Msg> sender);
    ~RunContext();
    RunContext(RunContext&&) = delete;

    net::Runtime* runtime;  // whose blocking pool runs the jobs
    std::unique_ptr<model::Model> model;
    UiCallback ui_callback;
    std::optional<velmarin_wallet::settings_db::SettingsDb> settings_db;
    std::optional<velmarin_wallet::kv_man::KvManager> kv_manager;
    std::optional<velmarin_wallet::zorv_mng::ZorvMng> zorv_mng;
    std::optional<velmarin_wallet::bdk_mng::BdkMng> bdk_mng;
    std::optional<velmarin_wallet::ws_mng::WsMng> ws_mng;
    std::optional<velmarin_wallet::timer_mng::TimerMng> timer_mng;
    std::optional<serial::SerialMng> serial_mng;
    std::optional<std::string> jade_emulator;
    std::shared_ptr<const velmarin_wallet::pin::PinServer> pin_server;
    net::Sender<Msg> msg_sender;
    std::optional<std::int32_t> exit_code;
    std::shared_ptr<WriteQueue> writes;
};

// Executes `effects` in order: UI effects to the UI, requests to their managers, slow work to
// the blocking pool. Every manager a request needs must be in the context.
void process_effects(RunContext& context, model::Effects effects);

// Logs the text and shows it as the only page.
void report_fatal_error(const UiCallback& ui_callback, std::string_view text);

// The first of the user's preferred languages that the application speaks.
std::optional<std::string> system_language();

// Writes a file so that a reader sees the old or the new one whole, creating its directory.
std::expected<void, base::FileError> write_file(const std::filesystem::path& path,
                                                base::ByteSpan bytes);

// Reads a file the user chose (at most 1 MiB), or writes one; the error is its display text.
std::expected<base::Bytes, std::string> user_file(const model::UserFileRequest& request);

// `name`, or "stem-N.ext" with the first N from 2 to 1000 that is free in `directory`; `name`
// again when all are taken.
std::string free_file_name(const std::filesystem::path& directory, std::string_view name);

}  // namespace velmarin_desktop::runtime
