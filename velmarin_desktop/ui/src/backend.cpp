/*
 * Owns the core and its runtime and joins them to the UI: start runs the core and hands back the
 * bridge with the receiving end of its effects, install makes that bridge the global, and send
 * passes messages to it. shutdown takes the bridge out and stops the core. Starting and stopping
 * block the caller until the core's task for it has finished.
 */
#include "velmarin_desktop/ui/src/backend.h"

#include <boost/asio/strand.hpp>
#include <future>

#include "platform/base/src/assert.h"
#include "platform/base/src/log.h"
#include "platform/net/src/async.h"
#include "platform/net/src/runtime.h"
#include "velmarin_desktop/src/api.h"

namespace velmarin::backend {

namespace ui = velmarin_desktop::ui;

namespace {

constexpr const char* kTarget = "velmarin::backend";

std::unique_ptr<Backend>& global() {
    static std::unique_ptr<Backend> bridge;
    return bridge;
}

Backend::Tap& tap() {
    static Backend::Tap current;
    return current;
}

// Must not be called from a thread of the runtime, which could then wait for work only it can run.
// The handler refers to done on this stack, so the wait has to stay.
void block_on(net::Runtime& runtime, net::Task<void> task) {
    std::promise<void> done;
    net::asio::co_spawn(net::asio::make_strand(runtime.io()), std::move(task),
                        [&](std::exception_ptr error) {
                            if (error) base::fail("a back-end call ended with an exception");
                            done.set_value();
                        });
    done.get_future().wait();
}

}  // namespace

struct Backend::Impl {
    // Declared before app because members are destroyed in reverse order, so the runtime outlives
    // the core started on it.
    std::unique_ptr<net::Runtime> runtime;
    velmarin_desktop::api::App app;
};

Backend::Backend(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Backend::~Backend() {
    // Only reached when the bridge was never stopped (a test, or an early return): its runtime
    // is then shut down properly.
    if (impl_ && impl_->runtime) block_on(*impl_->runtime, impl_->app.stop());
}

std::function<void(ui::UiEffect)> effect_sink(net::Sender<ui::UiEffect> sender) {
    return [sender = std::move(sender)](ui::UiEffect effect) {
        if (!sender.send(std::move(effect))) {
            VM_LOG_TO(kTarget, base::log::Level::Debug, "ui effect receiver is closed");
        }
    };
}

Backend::Started Backend::start() {
    auto impl = std::make_unique<Impl>();
    impl->runtime = std::make_unique<net::Runtime>();
    // Made before the core starts, so effects sent during the start queue up until someone
    // listens.
    auto [sender, receiver] = net::make_channel<ui::UiEffect>();
    auto callback =
        std::make_shared<const std::function<void(ui::UiEffect)>>(effect_sink(std::move(sender)));
    block_on(*impl->runtime, impl->app.start(*impl->runtime, std::move(callback)));
    return Started{std::unique_ptr<Backend>(new Backend(std::move(impl))), std::move(receiver)};
}

void Backend::install(std::unique_ptr<Backend> backend) {
    VM_ASSERT(!global(), "one back-end bridge at a time");
    global() = std::move(backend);
}

bool Backend::present() {
    return global() != nullptr;
}

void Backend::send(ui::UiMsg message) {
    VM_LOG_TO(kTarget, base::log::Level::Trace, "ui msg: {}", ui::debug_text(message));
    if (tap()) {
        tap()(message);
        return;
    }
    if (global()) {
        global()->impl_->app.update(std::move(message));
        return;
    }
    VM_LOG_TO(kTarget, base::log::Level::Info, "no wallet backend (preview), ignoring {}",
              ui::debug_text(message));
}

void Backend::shutdown() {
    // Emptying the global first means that send finds no bridge while the core is stopping.
    std::unique_ptr<Backend> bridge = std::move(global());
    if (!bridge) return;
    // Released so that the bridge's destructor finds no runtime and does not stop the core a
    // second time.
    net::Runtime* runtime = bridge->impl_->runtime.release();
    block_on(*runtime, bridge->impl_->app.stop());
    // Abandoned on purpose: shutting it down would wait for blocking jobs, and its threads must
    // not race destructors. The process ends soon after without running them.
    (void)runtime;
}

Backend::Tap Backend::set_tap(Tap next) {
    return std::exchange(tap(), std::move(next));
}

}  // namespace velmarin::backend
