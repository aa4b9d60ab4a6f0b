// The client of the AMP0 co-signing service for one AMP0 account: a WAMP session over one
// websocket with MessagePack payloads, calls matched to their answers by request id with a
// time-out each, a keep-alive ping, and reconnects with a growing back-off after any failure.
//
// The session does no I/O: every operation appends effects that the owner executes in order
// (websocket commands, timer starts, signer requests, events for the model), and the owner feeds
// back the events of the session's connection, the expiries of its timers and the signer's
// answers through `update`.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "platform/bitcoin/src/transaction.h"
#include "platform/elements/src/address.h"
#include "velmarin_types/src/proxy_address.h"
#include "velmarin_wallet/src/amp0/error.h"
#include "velmarin_wallet/src/amp0/models.h"
#include "velmarin_wallet/src/amp0/signer.h"
#include "velmarin_wallet/src/amp0/wamp/common.h"
#include "velmarin_wallet/src/amp0/wamp/message.h"
#include "velmarin_wallet/src/network.h"
#include "velmarin_wallet/src/timer_mng.h"
#include "velmarin_wallet/src/ws_mng.h"
#include "zorv_purse/src/descriptor.h"

namespace velmarin_wallet::amp0 {

using timer_mng::Duration;
using timer_mng::TimerId;
using wamp::common::WampId;
using ws_mng::WsId;
using zorv_purse::descriptor::PurseDescriptor;

inline constexpr std::string_view kSubprotocol = "wamp.2.msgpack";
inline constexpr Duration kConnectTimeout = std::chrono::seconds(30);
inline constexpr Duration kCallTimeout = std::chrono::seconds(60);
inline constexpr Duration kPingInterval = std::chrono::seconds(30);
inline constexpr Duration kRefreshInterval = std::chrono::seconds(3000);
inline constexpr Duration kFirstBackoff = std::chrono::seconds(1);
inline constexpr Duration kMaxBackoff = std::chrono::seconds(60);

namespace login {
// A new AMP0 account is being set up with the wallet's signer at hand.
struct Full {
    std::optional<Credentials> credentials;  // set up on the service for later watch-only logins
    SignerData signer_data;
};
// A saved wallet's AMP0 account is opened.
struct WatchOnly {
    PurseDescriptor descriptor;
    Credentials credentials;
    std::uint32_t subaccount = 0;
};
}  // namespace login

using Login = std::variant<login::Full, login::WatchOnly>;

// The session's settings, kept unchanged for its life.
struct Params {
    Login login;
    std::optional<velmarin_types::proxy_address::ProxyAddress> proxy;  // SOCKS5; none: direct
    network::Network network = network::Network::Mainnet;
};

// The argument record of the watch-only login call: a map of the three texts by name, in this
// order. `minimal` is the text "true", not a boolean.
struct WatchOnlyLoginArgs {
    std::string username;
    base::Secret<std::string> password;
    std::string minimal = "true";
};
constexpr auto msgpack_record(const WatchOnlyLoginArgs*) {
    using codec::msgpack::field;
    return codec::msgpack::record<WatchOnlyLoginArgs>(
        "velmarin_wallet::amp0::WatchOnlyLoginArgs",
        field("username", &WatchOnlyLoginArgs::username),
        field("password", &WatchOnlyLoginArgs::password),
        field("minimal", &WatchOnlyLoginArgs::minimal));
}

// The model's id of one address request, handed back with its answer.
struct ReqId {
    std::uint64_t value = 0;
    friend auto operator<=>(const ReqId&, const ReqId&) = default;
};

// An address the service issued and the account's descriptor was checked to give at `pointer`.
struct AddressInfo {
    elements::Address address;
    std::uint32_t pointer = 0;
};

namespace event {
// The login finished.
struct LoggedIn {
    PurseDescriptor descriptor;
    std::string amp_id;
    std::uint32_t subaccount = 0;
    std::uint32_t last_index = 0;
};
// The connection failed; `error` is the failure's display text.
struct Disconnected {
    std::string error;
};
// A transaction of the account was reported.
struct NewTx {
    bitcoin::Txid txid;
};
// The answer to an address request.
struct Address {
    ReqId req_id;
    std::expected<AddressInfo, Error> result;
};
}  // namespace event

using Event = std::variant<event::LoggedIn, event::Disconnected, event::NewTx, event::Address>;

namespace input {
struct Ws {
    WsId ws;
    ws_mng::Event event;
};
struct Timer {
    TimerId timer;
};
struct Signer {
    SignerResponse response;
};
}  // namespace input

using Input = std::variant<input::Ws, input::Timer, input::Signer>;

namespace effect {
struct Ws {
    WsId ws;
    ws_mng::Command command;
};
struct StartTimer {
    TimerId timer;
    Duration duration;
};
struct SignerRequest {
    amp0::SignerRequest request;
};
struct Event {
    amp0::Event event;
};
}  // namespace effect

using Effect = std::variant<effect::Ws, effect::StartTimer, effect::SignerRequest, effect::Event>;
using Effects = std::vector<Effect>;

namespace timer_kind {
struct CallTimeout {
    WampId request;
};
struct Reconnect {};
struct Ping {};
struct RefreshAddresses {};
}  // namespace timer_kind

using TimerKind = std::variant<timer_kind::CallTimeout, timer_kind::Reconnect, timer_kind::Ping,
                               timer_kind::RefreshAddresses>;

// The value of each state is that of the session's state byte.
enum class State : std::uint8_t {
    Stopped = 0,
    WaitingToReconnect = 1,
    Connecting = 2,
    HelloSent = 3,
    SessionOpen = 4,  // the login runs
    Ready = 5,
};

class Amp0;

// What a call ends with: the RESULT's positional arguments, or why there are none.
using CallResult = std::expected<wamp::message::Args, Error>;
// Runs once with the call's outcome.
using CallContinuation = std::move_only_function<void(Amp0&, CallResult, Effects&)>;
// Runs once with the signer's next answer.
using SignerContinuation = std::move_only_function<void(Amp0&, SignerResponse, Effects&)>;

// A sent call waiting for its answer (defined below: its continuation takes the session).
struct Pending;

// A confirmed subscription; it carries nothing.
struct Subscription {};

class Amp0 {
public:
    // A stopped session with `params`; appends nothing.
    explicit Amp0(Params params);

    // Connects when stopped, with the reconnect delay back at 1 s; otherwise does nothing.
    void start(Effects& effects);
    // Fails every pending call with "not connected", closes the connection and stops. Reports
    // no Disconnected and starts no timer.
    void stop(Effects& effects);
    // One event of the session's connection, the expiry of one of its timers, or the signer's
    // answer. Events of other connections and timers the session no longer waits for are
    // ignored.
    void update(Input input, Effects& effects);

    State state() const { return state_; }
    const Params& params() const { return params_; }
    // The wait before the next reconnection.
    Duration reconnect_delay() const { return reconnect_delay_; }
    // The account descriptor and the AMP ID, from the end of the login until the next reset.
    const std::optional<std::pair<PurseDescriptor, std::string>>& logged_in() const {
        return logged_in_;
    }
    std::uint32_t subaccount() const { return subaccount_; }
    std::uint32_t last_index() const { return last_index_; }
    bool registered() const { return registered_; }
    std::size_t pending_calls() const { return pending_.size(); }
    bool subscribed(WampId subscription) const { return subscriptions_.contains(subscription); }

    // Asks the service for a new address of the account, checked against its descriptor. The
    // answer comes as Event::Address with `id`: at once with "not connected" until the login has
    // finished, else when the service answers (or the connection ends).
    void request_address(ReqId id, Effects& effects);

    // --- The machinery the login and the address requests run on ------------------------------

    // Replaces the login that WELCOME starts: lets tests drive the session's machinery without
    // a login. Without one the session runs the login of its Login setting.
    using LoginEntry = std::move_only_function<void(Amp0&, Effects&)>;
    void set_login_entry(LoginEntry entry) {
        login_entry_ = std::make_unique<LoginEntry>(std::move(entry));
    }

    // Calls `procedure` (a full name, see `procedure()`) with `args`, asking the service for a
    // 30 s time-out and failing the session when no answer comes within 60 s. `continuation`
    // runs once with the answer, the service's refusal, or the error that ends the connection.
    // The call is registered without a connection too; its time-out then takes its course.
    void call(std::string procedure, wamp::message::Args args, CallContinuation continuation,
              Effects& effects);
    // Subscribes to `topic`. No time-out: a refusal fails the session.
    void subscribe(std::string topic, Effects& effects);
    // Asks the signer; `continuation` runs with its answer unless a reset comes first.
    void ask_signer(SignerRequest request, SignerContinuation continuation, Effects& effects);
    // Sends one message; without a connection it is dropped.
    void send(const wamp::message::Msg& msg, Effects& effects);
    // Fails the connection: every pending call gets `error`, the model gets Disconnected, and a
    // reconnection follows after the reconnect delay, which doubles up to 60 s. Does nothing
    // while stopped or waiting to reconnect.
    void fail(const Error& error, Effects& effects);
    // The account the login found: its descriptor, AMP ID and subaccount; the last index
    // starts again from 0.
    void set_account(PurseDescriptor descriptor, std::string amp_id, std::uint32_t subaccount);
    // Raises the last index to `pointer` when that is higher.
    void raise_last_index(std::uint32_t pointer);
    void set_registered() { registered_ = true; }
    // Ends the login: state 5, the reconnect delay back at 1 s, LoggedIn for the model, and the
    // ping and address-refresh timers. The account must be set.
    void finish_login(Effects& effects);

    // The address of the logged-in account at `pointer`, when the service's witness script for
    // it is the one the descriptor gives there: "not connected" without an account, protocol
    // errors "address derivation failed: {why}" and "the backend script does not match the
    // descriptor at index {pointer}".
    std::expected<elements::Address, Error> checked_address(
        std::uint32_t pointer, const bitcoin::Script& witness_script) const;

    // Gets one new checked address from the service; `then` runs once with it or the error.
    using AddressContinuation =
        std::move_only_function<void(Amp0&, std::expected<AddressInfo, Error>, Effects&)>;
    void fund(AddressContinuation then, Effects& effects);

private:
    void connect(Effects& effects);
    void send_hello(Effects& effects);
    void begin_login(Effects& effects);

    // The login's steps; each sends one call or signer request, whose continuation runs the next.
    void get_challenge(Effects& effects);
    void authenticate(std::string signature, Effects& effects);
    void register_wallet(Effects& effects);
    void on_authenticated(models::AuthenticateResult result, Effects& effects);
    void create_subaccount(std::uint32_t pointer, bitcoin::Xpub account_xpub,
                           models::AuthenticateResult result, Effects& effects);
    void watch_only_login(Effects& effects);
    void setup_session(std::string wallet_id, std::uint32_t pointer, std::string amp_id,
                       std::uint32_t upload_count, PurseDescriptor descriptor, Effects& effects);
    void upload_ca(std::uint32_t count, std::vector<std::string> addresses, Effects& effects);
    void set_watch_only(Effects& effects);
    std::expected<PurseDescriptor, Error> full_login_descriptor(
        const std::string& gait_path, std::uint32_t pointer,
        const bitcoin::Xpub& account_xpub) const;
    void on_ws_event(ws_mng::Event event, Effects& effects);
    void on_binary(base::ByteSpan payload, Effects& effects);
    void on_wamp_msg(wamp::message::Msg msg, Effects& effects);
    void on_call_error(wamp::message::Error msg, Effects& effects);
    void on_result(wamp::message::Result msg, Effects& effects);
    void on_event(const wamp::message::Event& msg, Effects& effects);
    void on_timer(TimerId timer, Effects& effects);
    void on_signer(SignerResponse response, Effects& effects);
    TimerId start_timer(TimerKind kind, Duration duration, Effects& effects);
    void reset(const Error& error, Effects& effects);

    std::optional<WsId> connection_;
    Params params_;
    std::optional<std::pair<PurseDescriptor, std::string>> logged_in_;
    std::uint32_t subaccount_ = 0;
    std::uint32_t last_index_ = 0;
    Duration reconnect_delay_ = kFirstBackoff;
    std::unordered_map<TimerId, TimerKind> timers_;
    std::set<WampId> subscribe_requests_;
    std::map<WampId, Subscription> subscriptions_;
    std::map<WampId, Pending> pending_;
    // The continuations take the session itself, so they are held apart from it: a member of
    // their type would need the class complete.
    std::unique_ptr<SignerContinuation> signer_continuation_;  // null when none waits
    bool registered_ = false;
    bool ping_outstanding_ = false;
    State state_ = State::Stopped;
    std::unique_ptr<LoginEntry> login_entry_;
};

// A sent call waiting for its answer.
struct Pending {
    CallContinuation continuation;
    TimerId timer;  // its time-out
};

// Debug texts that keep the master blinding key, the watch-only user name and the password
// hidden ("<hidden>"): a descriptor shows as "ct(<hidden>,…)" without its checksum, which is
// a function of the key.
std::string debug_text(const Login& login);
std::string debug_text(const Params& params);
std::string debug_text(const Event& event);
std::string debug_text(const Effect& effect);
std::string debug_text(ReqId id);

}  // namespace velmarin_wallet::amp0
