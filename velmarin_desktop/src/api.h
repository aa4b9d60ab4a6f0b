// The handle through which the UI shell drives the back end: start the run task, pass it the
// user's messages, stop it. Brings in Asio.
#pragma once

#include <optional>

#include "platform/net/src/async.h"
#include "platform/net/src/channel.h"
#include "velmarin_desktop/src/runtime.h"
#include "velmarin_desktop/src/ui/msg.h"

namespace velmarin_desktop::api {

class App {
public:
    // Stops a run task that is still there, then spawns a new one on `runtime`.
    net::Task<void> start(net::Runtime& runtime, runtime::UiCallback ui_callback);
    // Queues the message for the run task; never blocks. Calling it before start is a bug.
    void update(ui::UiMsg message);
    // Asks the run task to stop and waits for its end; does nothing when there is none.
    net::Task<void> stop();

private:
    struct Done {};
    std::optional<net::Sender<runtime::Msg>> msg_sender;
    // Finished once the run task has ended: its sending end goes with the task.
    std::optional<net::Receiver<Done>> run_task;
};

}  // namespace velmarin_desktop::api
