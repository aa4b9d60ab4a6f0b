/*
 * Runs the back end as one task and talks to it through a message queue. Starting first ends any
 * earlier task, then gives the new one the receiving end and keeps a sender for the user's
 * messages and the stop request. A second channel never carries a value; its closing alone marks
 * the task's end.
 */
#include "velmarin_desktop/src/api.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include "platform/base/src/assert.h"
#include "platform/base/src/log.h"
#include "platform/net/src/channel_await.h"
#include "velmarin_desktop/src/run_task.h"

namespace velmarin_desktop::api {

namespace {

template <class Done>
net::Task<void> run_then_finish(net::Runtime& runtime, runtime::UiCallback ui_callback,
                                net::Sender<runtime::Msg> sender,
                                net::Receiver<runtime::Msg> receiver,
                                [[maybe_unused]] net::Sender<Done> done) {
    co_await runtime::run(runtime, std::move(ui_callback), std::move(sender), std::move(receiver));
    // `done` goes with this frame, which tells stop() that the task has ended.
}

}  // namespace

net::Task<void> App::start(net::Runtime& runtime, runtime::UiCallback ui_callback) {
    co_await stop();
    auto queue = net::make_channel<runtime::Msg>();
    auto done = net::make_channel<Done>();
    // The task only refers to `runtime`, which must therefore outlive it. The strand keeps the
    // task's handlers from running at the same time on several threads.
    net::spawn(net::asio::make_strand(runtime.io()),
               run_then_finish<Done>(runtime, std::move(ui_callback), queue.first,
                                     std::move(queue.second), std::move(done.first)));
    run_task.emplace(std::move(done.second));
    msg_sender.emplace(std::move(queue.first));
}

void App::update(ui::UiMsg message) {
    VM_ASSERT(msg_sender.has_value(), "start must be called first");
    if (!msg_sender->send(runtime::msg::Ui{std::move(message)})) {
        VM_LOG_TO("velmarin_desktop::api", base::log::Level::Debug, "ui_sender is closed");
    }
}

net::Task<void> App::stop() {
    if (msg_sender) {
        msg_sender->send(runtime::msg::Stop{});
        msg_sender.reset();
    }
    if (run_task) {
        // Both members are emptied before the wait, so another stop that comes during it finds
        // nothing and returns at once, without waiting for the task.
        auto task = std::move(*run_task);
        run_task.reset();
        co_await net::receive(task);
    }
}

}  // namespace velmarin_desktop::api
