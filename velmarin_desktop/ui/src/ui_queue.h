// Feeding a channel's items to the UI thread: each item is handled in its own turn of the event
// loop, in the order sent, while nothing blocks the UI thread in between. Only the UI shell's
// sources include this (it needs Qt).
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <utility>

#include "platform/net/src/channel.h"

namespace velmarin {

// Hands every item of `receiver` to `handle` on the UI thread until the channel is finished or
// `owner` is gone; then `done` runs (when the owner is still there) and the receiver is released.
template <class T>
void pump(net::Receiver<T> receiver, QObject* owner, std::function<void(T)> handle,
          std::function<void()> done = {}) {
    struct State {
        net::Receiver<T> receiver;
        QPointer<QObject> owner;
        std::function<void(T)> handle;
        std::function<void()> done;
    };
    auto state = std::make_shared<State>(
        State{std::move(receiver), owner, std::move(handle), std::move(done)});
    // A wake-up may come from any thread; the application object lives for the whole process, so
    // it is the one safe place to post to. The owner is checked on the UI thread.
    auto step = std::make_shared<std::function<void()>>();
    std::weak_ptr<std::function<void()>> weak_step = step;
    *step = [state, weak_step] {
        auto self = weak_step.lock();
        if (!state->owner || !self) return;
        auto post = [self] {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [self] { (*self)(); }, Qt::QueuedConnection);
        };
        if (auto item = state->receiver.try_receive()) {
            state->handle(std::move(*item));
            post();
            return;
        }
        const net::ReceiveStatus status = state->receiver.notify_when_ready(post);
        if (status == net::ReceiveStatus::Ready) {
            post();
        } else if (status == net::ReceiveStatus::Finished && state->done) {
            state->done();
        }
    };
    // The step lives through the wake-up it leaves in the channel and the events it posts; once
    // the channel is finished nothing holds it any more and the receiver goes with it.
    (*step)();
}

}  // namespace velmarin
