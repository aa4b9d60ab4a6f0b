// The UI side's owner of the back end: it makes the runtime the whole back end runs on, starts
// the core, carries the user's messages to it and the core's UI effects back. It lives as one
// process-wide global from the window's set-up until shutdown; without it (preview mode, or after
// shutdown) messages are logged and dropped. Everything here runs on the UI thread.
#pragma once

#include <functional>
#include <memory>

#include "platform/net/src/channel.h"
#include "velmarin_desktop/src/ui/effect.h"
#include "velmarin_desktop/src/ui/msg.h"

namespace velmarin::backend {

using EffectReceiver = net::Receiver<velmarin_desktop::ui::UiEffect>;

class Backend {
public:
    struct Started;

    // Makes the runtime and starts the core on it; returns the bridge and the receiving end of
    // the core's UI effects. A runtime that cannot be made ends the process.
    static Started start();

    // Makes `backend` the global; there is at most one.
    static void install(std::unique_ptr<Backend> backend);
    static bool present();

    // Queues the message for the core without blocking; without a bridge it is logged and dropped.
    static void send(velmarin_desktop::ui::UiMsg message);

    // Removes the bridge, stops the core and waits until its run task has ended. The runtime is
    // abandoned, not waited for: a blocking job (an HTTP call) may still run for a minute. Does
    // nothing without a bridge.
    static void shutdown();

    // Tests: messages go to `tap` in place of a bridge while it is set. Returns the one before.
    using Tap = std::function<void(const velmarin_desktop::ui::UiMsg&)>;
    static Tap set_tap(Tap tap);

    ~Backend();
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

private:
    struct Impl;
    explicit Backend(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

struct Backend::Started {
    std::unique_ptr<Backend> backend;
    EffectReceiver effects;
};

// The effect callback the core is given: it queues each effect for the UI; once the receiver is
// gone it drops them with a debug line.
std::function<void(velmarin_desktop::ui::UiEffect)> effect_sink(
    net::Sender<velmarin_desktop::ui::UiEffect> sender);

}  // namespace velmarin::backend
