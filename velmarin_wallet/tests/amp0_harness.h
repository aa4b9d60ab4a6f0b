// A stand-in owner for AMP0 sessions fed with synthetic input: it keeps the effects a session
// appends, describes them as short lines, and builds the settings and frames the tests use.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/bitcoin/src/extended_key.h"
#include "platform/codec/src/display.h"
#include "platform/codec/src/msgpack/decode.h"
#include "platform/codec/src/msgpack/encode.h"
#include "velmarin_wallet/src/amp0/service.h"
#include "velmarin_wallet/src/amp0/session.h"
#include "velmarin_wallet/tests/wallet_fixture.h"

namespace amp0_test {

namespace amp0 = velmarin_wallet::amp0;
namespace msg = velmarin_wallet::amp0::wamp::message;
namespace mp = codec::msgpack;
namespace ws_mng = velmarin_wallet::ws_mng;
using amp0::Effects;
using Lines = std::vector<std::string>;

inline constexpr std::string_view kPassword = "watch-only-password-7e1f";
inline constexpr std::string_view kUser = "vlmr_0a1b2c3d4e5f60718293";
// The key of the fixture's SLIP-77 descriptor, which must never show.
inline constexpr std::string_view kBlindingKey =
    "b2396b3ee20509cdb64fe24180a14a72dbd671728eaa49bac69d2bdecb5f5a04";

inline amp0::Credentials credentials() {
    return {std::string(kUser), base::Secret<std::string>(std::string(kPassword))};
}

inline amp0::PurseDescriptor account_descriptor() {
    return velmarin_wallet::testing::descriptor(velmarin_wallet::testing::kMultiText);
}

inline amp0::Params watch_only(
    velmarin_wallet::network::Network network = velmarin_wallet::network::Network::Regtest,
    std::optional<velmarin_types::proxy_address::ProxyAddress> proxy = std::nullopt) {
    return amp0::Params{amp0::login::WatchOnly{account_descriptor(), credentials(), 1}, proxy,
                        network};
}

inline amp0::SignerData signer_data() {
    const base::Bytes seed(32, 0x42);
    auto master = bitcoin::Xpriv::from_seed(seed, bitcoin::NetworkKind::Test).value();
    auto gait = master.derive_child(bitcoin::ChildNumber::hardened(18241).value()).value();
    bitcoin::MasterBlindingKey key{base::Secret<base::ByteArray<32>>(
        base::from_hex_fixed<base::ByteArray<32>>(kBlindingKey).value())};
    return amp0::SignerData{master.to_xpub(), gait.to_xpub(), std::move(key)};
}

inline amp0::Params full(
    velmarin_wallet::network::Network network = velmarin_wallet::network::Network::Regtest) {
    return amp0::Params{amp0::login::Full{credentials(), signer_data()}, std::nullopt, network};
}

inline mp::Value u(std::uint64_t v) {
    return mp::UInt{v};
}
inline mp::Value s(std::string v) {
    return mp::Str{std::move(v)};
}

// The frame of one message, as the service sends it.
inline ws_mng::Event frame(const msg::Msg& message) {
    return ws_mng::Received{ws_mng::Binary(msg::encode(message))};
}
inline ws_mng::Event raw(base::Bytes bytes) {
    return ws_mng::Received{ws_mng::Binary(std::move(bytes))};
}

// "Connect ws://… [wamp.2.msgpack] 30 s", "Send Hello", "Send Call 5 a.b [1]",
// "Send Subscribe 6 t", "Send Ping", "Close", "Timer 60 s", "Signer …", "Event …".
inline std::string line(const amp0::Effect& effect) {
    if (const auto* ws = std::get_if<amp0::effect::Ws>(&effect)) {
        if (const auto* connect = std::get_if<ws_mng::Connect>(&ws->command)) {
            std::string protocols;
            for (const auto& p : connect->params->protocols)
                protocols += (protocols.empty() ? "" : ",") + p;
            return fmt::format(
                "Connect {} [{}] {} s{}", connect->params->url, protocols,
                std::chrono::duration_cast<std::chrono::seconds>(connect->params->timeout).count(),
                connect->params->proxy ? " via " + connect->params->proxy->to_string() : "");
        }
        if (std::holds_alternative<ws_mng::Close>(ws->command)) return "Close";
        const auto& sent = std::get<ws_mng::Send>(ws->command).message;
        if (std::holds_alternative<ws_mng::Ping>(sent)) return "Send Ping";
        const auto* binary = std::get_if<ws_mng::Binary>(&sent);
        if (!binary) return "Send other";
        auto decoded = msg::decode(binary->data);
        if (!decoded) return "Send undecodable";
        if (std::holds_alternative<msg::Hello>(*decoded)) return "Send Hello";
        if (const auto* call = std::get_if<msg::Call>(&*decoded)) {
            return fmt::format("Send Call {} {} [{}]", call->request, call->procedure,
                               call->args ? call->args->size() : 0);
        }
        if (const auto* sub = std::get_if<msg::Subscribe>(&*decoded)) {
            return fmt::format("Send Subscribe {} {}", sub->request, sub->topic);
        }
        return "Send " + msg::debug_text(*decoded);
    }
    if (const auto* timer = std::get_if<amp0::effect::StartTimer>(&effect)) {
        return fmt::format(
            "Timer {} s",
            std::chrono::duration_cast<std::chrono::seconds>(timer->duration).count());
    }
    if (const auto* signer = std::get_if<amp0::effect::SignerRequest>(&effect)) {
        return "Signer " + amp0::debug_text(signer->request);
    }
    return "Event " + amp0::debug_text(std::get<amp0::effect::Event>(effect).event);
}

// "ok N" for an answer of N arguments, else the error's text.
// Kept out of line: inlined into a continuation, GCC 12 takes the moved answer for unset.
[[gnu::noinline]] inline std::string outcome(const amp0::CallResult& result) {
    if (!result) return result.error().what();
    return fmt::format("ok {}", result->size());
}

// A session with its effects, fed one input at a time.
class Harness {
public:
    // Without `with_login` WELCOME starts no login, so that the tests of the session's machinery
    // see only their own calls.
    explicit Harness(amp0::Params params = watch_only(), bool with_login = false)
        : session(std::move(params)) {
        if (!with_login) session.set_login_entry([](amp0::Amp0&, Effects&) {});
    }

    // What the last operations appended, as lines; taken out.
    Lines take() {
        Lines out;
        for (const auto& e : effects) out.push_back(line(e));
        kept.insert(kept.end(), std::make_move_iterator(effects.begin()),
                    std::make_move_iterator(effects.end()));
        effects.clear();
        return out;
    }

    void start() { session.start(effects); }
    void stop() { session.stop(effects); }
    void feed(ws_mng::Event event) { feed_to(connection(), std::move(event)); }
    void feed_to(amp0::WsId id, ws_mng::Event event) {
        session.update(amp0::input::Ws{id, std::move(event)}, effects);
    }
    void receive(const msg::Msg& message) { feed(frame(message)); }
    void fire(amp0::TimerId timer) { session.update(amp0::input::Timer{timer}, effects); }
    void answer(amp0::SignerResponse response) {
        session.update(amp0::input::Signer{std::move(response)}, effects);
    }

    // The connection of the last Connect seen.
    amp0::WsId connection() const {
        const auto* found = find_last([](const amp0::Effect& e) {
            const auto* ws = std::get_if<amp0::effect::Ws>(&e);
            return ws && std::holds_alternative<ws_mng::Connect>(ws->command);
        });
        if (!found) {
            ADD_FAILURE() << "no connection";
            return {};
        }
        return std::get<amp0::effect::Ws>(*found).ws;
    }
    // The last timer started with `duration`.
    amp0::TimerId timer(amp0::Duration duration) const {
        const auto* found = find_last([&](const amp0::Effect& e) {
            const auto* t = std::get_if<amp0::effect::StartTimer>(&e);
            return t && t->duration == duration;
        });
        if (!found) {
            ADD_FAILURE() << "no timer of " << duration.count() << " ns";
            return {};
        }
        return std::get<amp0::effect::StartTimer>(*found).timer;
    }
    void fire_last(amp0::Duration duration) { fire(timer(duration)); }
    // The request id of the last CALL or SUBSCRIBE sent.
    amp0::WampId last_request() const {
        std::optional<amp0::WampId> id;
        find_last([&](const amp0::Effect& e) {
            const auto* ws = std::get_if<amp0::effect::Ws>(&e);
            const auto* send = ws ? std::get_if<ws_mng::Send>(&ws->command) : nullptr;
            const auto* binary = send ? std::get_if<ws_mng::Binary>(&send->message) : nullptr;
            if (!binary) return false;
            auto decoded = msg::decode(binary->data);
            if (!decoded) return false;
            if (const auto* call = std::get_if<msg::Call>(&*decoded)) id = call->request;
            if (const auto* sub = std::get_if<msg::Subscribe>(&*decoded)) id = sub->request;
            return id.has_value();
        });
        if (!id) ADD_FAILURE() << "no request sent";
        return id.value_or(amp0::WampId{});
    }

    // Connected with the right subprotocol and WELCOME received: state 4, the login running.
    void open() {
        start();
        feed(ws_mng::Connected{std::string(amp0::kSubprotocol)});
        receive(msg::Welcome{amp0::WampId{77}, {}});
        take();
    }

    // A call whose outcome is kept in `outcomes` as "ok N" (N arguments) or the error's text.
    void call(std::string procedure, msg::Args args = {}) {
        session.call(
            std::move(procedure), std::move(args),
            [this, n = calls++](amp0::Amp0&, amp0::CallResult result, Effects&) {
                outcomes.push_back(fmt::format("call {}: {}", n, outcome(result)));
            },
            effects);
    }

    // Logs in at once on WELCOME with the fixture's account and subaccount 3.
    void log_in_on_welcome() {
        session.set_login_entry([](amp0::Amp0& self, Effects& e) {
            self.set_account(account_descriptor(), "amp-id", 3);
            self.finish_login(e);
        });
    }

    amp0::Amp0 session;
    Effects effects;
    Effects kept;  // everything taken so far, for connection() and timer()
    std::vector<std::string> outcomes;
    int calls = 0;

private:
    template <class F>
    const amp0::Effect* find_last(F matches) const {
        for (auto it = effects.rbegin(); it != effects.rend(); ++it) {
            if (matches(*it)) return &*it;
        }
        for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
            if (matches(*it)) return &*it;
        }
        return nullptr;
    }
};

}  // namespace amp0_test
