// The back end's one long-lived task and its termination watcher. Brings in Asio.
#pragma once

#include "platform/net/src/async.h"
#include "platform/net/src/channel.h"
#include "velmarin_desktop/src/runtime.h"

namespace velmarin_desktop::runtime {

// Starts the managers and the model, then feeds every message to the model and sends the page
// stack to the UI when it changed, until Stop (returns) or an exit code (ends the process).
net::Task<void> run(net::Runtime& runtime, UiCallback ui_callback, net::Sender<Msg> sender,
                    net::Receiver<Msg> receiver);

// Posts TermSignal(0) once SIGTERM or SIGINT has arrived.
net::Task<void> term_signal(net::Sender<Msg> sender);

}  // namespace velmarin_desktop::runtime
