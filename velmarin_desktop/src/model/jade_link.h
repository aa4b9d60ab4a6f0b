// One Jade bound to the model that owns it: every request gets a fresh id and keeps the owner's
// continuation until its reply; the manager's device commands and time-outs become the model's
// effects, and everything else goes back to the owner as link events. The PIN unlock's relay to
// the PIN server is the two free functions below.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/codec/src/json/raw_value.h"
#include "velmarin_desktop/src/model/effect.h"
#include "velmarin_types/src/proxy_address.h"
#include "velmarin_wallet/src/http.h"
#include "velmarin_wallet/src/jade/manager.h"

namespace velmarin_desktop::model::jade_link {

using JadeResult =
    std::expected<velmarin_wallet::jade::protocol::Response, velmarin_wallet::jade::Error>;

namespace link_event {
// The device is open and ready.
struct Opened {};
// The device failed: the manager's error text.
struct Failed {
    std::string text;
};
// The device went away ("the device is gone").
struct Closed {
    std::string text;
};
// The reply to one of the link's requests, with the continuation that waited for it.
template <class Cont>
struct Response {
    Response(JadeResult result, Cont then) : result(std::move(result)), then(std::move(then)) {}
    JadeResult result;
    Cont then;
};
}  // namespace link_event

template <class Cont>
using LinkEvent = std::variant<link_event::Opened, link_event::Failed, link_event::Closed,
                               link_event::Response<Cont>>;
template <class Cont>
using LinkEvents = std::vector<LinkEvent<Cont>>;

namespace detail {
// Appends the model effect of a device command or a timer start and returns true; false for
// the other kinds, which stay with the caller.
bool forward(velmarin_wallet::jade::Effect& effect, Effects& effects);
// The debug line of a reply that no request of the link waits for.
void log_dropped(velmarin_wallet::jade::ReqId id);
}  // namespace detail

// `Manager` is the Jade protocol manager; tests give one that replays scripted effects.
template <class Cont, class Manager = velmarin_wallet::jade::Jade>
struct JadeLink {
    Manager jade;
    std::string name;  // the serial port or the emulator's address given to `open`
    std::uint64_t next_id = 1;
    std::map<velmarin_wallet::jade::ReqId, Cont> pending;

    // A link that opens the named device; the events of the opening itself are dropped, since
    // Opened only comes once the transport reports the port open.
    static JadeLink open(std::string name, Effects& effects) {
        JadeLink link;
        link.name = std::move(name);
        velmarin_wallet::jade::Effects out;
        link.jade.open(link.name, out);
        (void)link.process(std::move(out), effects);
        return link;
    }

    // Drops every pending continuation uncalled and closes the device; of the manager's answer
    // only the device commands are kept (its error replies went to the dropped requests).
    void close(Effects& effects) && {
        pending.clear();
        velmarin_wallet::jade::Effects out;
        jade.close(out);
        for (auto& item : out) {
            if (std::holds_alternative<velmarin_wallet::jade::effect::Device>(item)) {
                detail::forward(item, effects);
            }
        }
    }

    // Sends `request` under the next id; `then` waits for its reply.
    LinkEvents<Cont> request(velmarin_wallet::jade::protocol::Request request, Cont then,
                             Effects& effects) {
        const velmarin_wallet::jade::ReqId id{next_id++};
        pending.emplace(id, std::move(then));
        velmarin_wallet::jade::Effects out;
        jade.request(id, std::move(request), out);
        return process(std::move(out), effects);
    }

    // Turns the manager's effects into model effects and link events, in order. The owner calls
    // this after every update it feeds the manager.
    LinkEvents<Cont> process(velmarin_wallet::jade::Effects manager_effects, Effects& effects) {
        namespace je = velmarin_wallet::jade::effect;
        LinkEvents<Cont> events;
        for (auto& item : manager_effects) {
            if (detail::forward(item, effects)) continue;
            // Each event is built in place: moving a temporary one makes GCC warn falsely about
            // an uninitialised reply.
            if (std::holds_alternative<je::Opened>(item)) {
                events.emplace_back(std::in_place_type<link_event::Opened>);
            } else if (auto* failed = std::get_if<je::Failed>(&item)) {
                events.emplace_back(std::in_place_type<link_event::Failed>,
                                    std::move(failed->text));
            } else if (auto* closed = std::get_if<je::Closed>(&item)) {
                events.emplace_back(std::in_place_type<link_event::Closed>,
                                    std::move(closed->text));
            } else if (auto* reply = std::get_if<je::Response>(&item)) {
                auto found = pending.find(reply->id);
                if (found == pending.end()) {
                    detail::log_dropped(reply->id);
                    continue;
                }
                events.emplace_back(std::in_place_type<link_event::Response<Cont>>,
                                    std::move(reply->result), std::move(found->second));
                pending.erase(found);
            }
        }
        return events;
    }
};

namespace unlock_step_result {
// The device finished the PIN exchange: unlocked or not.
struct Done {
    bool unlocked = false;
    friend bool operator==(const Done&, const Done&) = default;
};
// The device asks the host to send `request` to its PIN server and to hand the answer back with
// the device method `on_reply`.
struct Http {
    velmarin_wallet::http::HttpRequest request;
    std::string on_reply;
};
}  // namespace unlock_step_result
using UnlockStep = std::variant<unlock_step_result::Done, unlock_step_result::Http>;

// The time limit of a relayed PIN-server call.
inline constexpr std::chrono::milliseconds kPinServerTimeout{30'000};

// The next step of a Jade's PIN unlock, from the reply to AuthUser or to a relayed answer. The
// onion URL is used only behind the local Tor proxy (127.0.0.1:9050); without any usable URL the
// step fails with "the pinserver request has no URL".
std::expected<UnlockStep, velmarin_wallet::jade::Error> unlock_step(
    JadeResult result, const std::optional<velmarin_types::proxy_address::ProxyAddress>& proxy);

// The device request that carries the PIN server's JSON answer back, as method `on_reply`; a
// failed answer stays that failure.
std::expected<velmarin_wallet::jade::protocol::Request, std::string> pinserver_reply(
    std::string_view on_reply, std::expected<codec::json::RawValue, std::string> answer);

}  // namespace velmarin_desktop::model::jade_link
