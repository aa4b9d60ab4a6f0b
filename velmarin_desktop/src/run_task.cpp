/*
 * Runs the back end as one coroutine: it picks the language, opens the settings, builds the model
 * and the managers, then turns queued messages into model updates, effects and page stacks. The
 * managers' callbacks and the signal watcher only post messages through copies of one sender, so
 * the model is used by this task alone. Setup order matters, because effects can be processed only
 * once the managers they go to exist. After the loop the settings and kv managers are stopped
 * before the task returns or the process exits.
 */
#include "velmarin_desktop/src/run_task.h"

#include <cstdlib>
#include <random>
#include <thread>

#include "generated/velmarin_desktop/model_texts.h"
#include "platform/base/src/log.h"
#include "platform/net/src/channel_await.h"
#include "platform/net/src/runtime.h"
#include "velmarin_common/src/signals.h"
#include "velmarin_desktop/src/dirs.h"
#include "velmarin_desktop/src/i18n.h"
#include "velmarin_desktop/src/model/model.h"
#include "velmarin_desktop/src/text.h"
#include "velmarin_wallet/src/server_urls.h"

namespace velmarin_desktop::runtime {

namespace {

constexpr std::string_view kTarget = "velmarin_desktop::runtime";
// Views are skipped for at most this many messages in a row while more are queued.
constexpr std::uint32_t kMaxSkippedViews = 100;

// Sets the language for texts made on this side before telling the UI, so both sides change
// together.
void set_language(const UiCallback& ui_callback, const std::string& code) {
    i18n::set(code);
    (*ui_callback)(ui::effect::Language{code});
}

}  // namespace

net::Task<void> term_signal(net::Sender<Msg> sender) {
    auto executor = co_await net::asio::this_coro::executor;
    const auto notifier = velmarin_common::signals::TermSignal::create(executor);
    co_await notifier.wait();
    sender.send(msg::TermSignal{0});
}

net::Task<void> run(net::Runtime& runtime, UiCallback ui_callback, net::Sender<Msg> sender,
                    net::Receiver<Msg> receiver) {
    // OpenSSL needs no provider chosen per process, unlike the step it stands for elsewhere.
    const std::optional<std::string> system = system_language();
    // Done before anything can fail, so that a fatal startup error is already worded in the user's
    // language.
    set_language(ui_callback, system.value_or("en"));

    auto dirs = dirs::get_project_dirs();
    if (!dirs) {
        report_fatal_error(ui_callback,
                           texts::startup::error::work_dirs({.err = dirs.error().what()}));
        co_return;
    }
    const std::filesystem::path settings_path = dirs->data_dir / "settings.db";
    // The callback owns its copy of the sender and only posts the result, so it needs nothing from
    // this coroutine's frame.
    auto started = velmarin_wallet::settings_db::SettingsDb::start(
        settings_path, [sender](velmarin_wallet::settings_db::ReqId id,
                                velmarin_wallet::settings_db::Result result) {
            sender.send(msg::SettingsDb{id, std::move(result)});
        });
    if (!started) {
        report_fatal_error(ui_callback, texts::startup::error::open_settings(
                                            {.path = text::debug_quoted(settings_path),
                                             .err = started.error().what()}));
        co_return;
    }

    auto server_urls = velmarin_wallet::server_urls::ServerUrls::from_env();
    // No structured bindings in this coroutine: GCC 12 mishandles them across suspensions.
    auto made = model::Model::make(*dirs, started->items, std::move(server_urls), system);
    std::unique_ptr<model::Model> model = std::move(made.first);
    model::Effects initial = std::move(made.second);
    model->seed_rng(std::random_device{}());
    // The saved choice wins over the system's language, and that over "en": saved "sv" on a German
    // system gives "sv", nothing saved gives "de".
    set_language(ui_callback, model->settings.language.value_or(system.value_or("en")));

    RunContext context(runtime, sender);
    context.ui_callback = ui_callback;
    context.settings_db.emplace(std::move(started->db));
    context.kv_manager.emplace(
        [sender](velmarin_wallet::kv_man::ReqId id, velmarin_wallet::kv_man::Result result) {
            sender.send(msg::Kv{id, std::move(result)});
        });
    auto proxy_cell = std::make_shared<ProxyCell>();
    // Filled before the manager is made, so that its first read already finds the model's proxy.
    // The manager's function shares ownership of the cell and reads it at each call, so a later
    // change needs no new manager.
    proxy_cell->set(model->proxy);
    context.zorv_mng.emplace(runtime,
                             std::make_shared<velmarin_wallet::zorv_mng::Callback>(
                                 [sender](velmarin_wallet::zorv_mng::ReqId id,
                                          velmarin_wallet::zorv_mng::Result result) {
                                     sender.send(msg::Liquid{id, std::move(result)});
                                 }),
                             [proxy_cell] { return proxy_cell->get(); });
    context.bdk_mng.emplace(runtime, std::make_shared<velmarin_wallet::bdk_mng::Callback>(
                                         [sender](velmarin_wallet::bdk_mng::ReqId id,
                                                  velmarin_wallet::bdk_mng::Result result) {
                                             sender.send(msg::Bitcoin{id, std::move(result)});
                                         }));
    context.ws_mng.emplace(
        runtime, [sender](velmarin_wallet::ws_mng::WsId id, velmarin_wallet::ws_mng::Event event) {
            sender.send(msg::Ws{id, std::move(event)});
        });
    context.timer_mng.emplace(
        runtime, [sender](velmarin_wallet::timer_mng::TimerId id) { sender.send(msg::Timer{id}); });
    context.serial_mng.emplace(runtime, [sender](velmarin_wallet::device::DeviceId id,
                                                 velmarin_wallet::device::Event event) {
        sender.send(msg::Device{id, std::move(event)});
    });
    context.jade_emulator = serial::emulator_from_env();
    context.pin_server = std::make_shared<const velmarin_wallet::pin::PinServer>(
        velmarin_wallet::pin::PinServer::from_env());
    context.model = std::move(model);

    // Must follow the emplacing of the managers: process_effects asserts that the one an effect
    // needs is there. An exit among these effects keeps the loop below from starting.
    process_effects(context, std::move(initial));
    auto executor = co_await net::asio::this_coro::executor;
    net::spawn(executor, term_signal(sender));

    // The first page stack is sent unconditionally; from then on last is what the UI was given
    // most recently, and an equal stack is not sent again.
    ui::Pages last = context.model->view();
    (*ui_callback)(ui::effect::Pages{last});
    const auto start = std::chrono::steady_clock::now();
    std::uint32_t skipped = 0;

    while (!context.exit_code) {
        auto next = co_await net::receive(receiver);
        // Stop leaves exit_code empty, which later makes the task return instead of ending the
        // process.
        if (!next || std::holds_alternative<msg::Stop>(*next)) break;
        if (const auto* signal = std::get_if<msg::TermSignal>(&*next)) {
            // The model does not see the signal. The loop ends at its next test, and messages
            // still queued are not handled.
            context.exit_code = signal->code;
            continue;
        }
        // Elapsed time comes from the steady clock, which a change of the system time does not
        // move; the wall clock is passed separately.
        auto effects =
            context.model->update_at(std::move(*next), std::chrono::steady_clock::now() - start,
                                     std::chrono::system_clock::now());
        // Set before the effects run, so that a request among them already meets the proxy chosen
        // by this same update.
        proxy_cell->set(context.model->proxy);
        process_effects(context, std::move(effects));
        // With 250 messages queued and no more arriving, views are built after the 101st, the
        // 202nd and the last: 100 skips bring the counter to its limit, and the empty queue forces
        // the final one.
        if (receiver.status() != net::ReceiveStatus::Ready || skipped >= kMaxSkippedViews) {
            ui::Pages pages = context.model->view();
            if (pages != last) {
                last = pages;
                (*ui_callback)(ui::effect::Pages{std::move(pages)});
            }
            skipped = 0;
        } else {
            ++skipped;
        }
    }

    // Both stops block until their threads end; they run side by side on the blocking pool.
    co_await net::run_blocking(runtime.blocking_pool(), [&context] {
        // kv_manager stops on a thread of its own while this pool thread stops the settings, so
        // the wait is that of the slower one. The captured reference holds because the coroutine
        // stays suspended until both are done.
        std::thread kv([&context] { std::move(*context.kv_manager).shutdown(); });
        std::move(*context.settings_db).shutdown();
        kv.join();
    });
    context.kv_manager.reset();
    context.settings_db.reset();
    VM_LOG_TO(kTarget, base::log::Level::Debug, "settings and kv_man stopped succesfully");
    if (context.exit_code) {
        // _Exit runs no exit handlers either, so the log has to be flushed by hand first.
        base::log::flush();
        // Runtime threads still run: no static destructors may run under them.
        std::_Exit(*context.exit_code);
    }
    last.clear();
    context.model.reset();
}

}  // namespace velmarin_desktop::runtime
