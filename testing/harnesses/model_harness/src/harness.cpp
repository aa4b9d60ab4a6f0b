/*
 * Runs a model one message at a time on the calling thread and keeps book of what it asks for.
 * Each update passes through `finish`, which first records the effects, noting requests in
 * `pending_` under family and id and timers in `timers_`, and then, if an executor context is set,
 * hands over those that are not held back. The answer functions strike the request from that book
 * before sending the matching message, so a request can be answered once. Messages from a queue
 * take a parallel way through `deliver`, which strikes the entry without checking it. A misuse is
 * reported as a non-fatal test failure and the call returns, so the test body goes on.
 */
#include "testing/harnesses/model_harness/src/harness.h"

#include <algorithm>
#include <thread>

#include "velmarin_desktop/src/serial/serial.h"

namespace testing_model_harness {

// The callback holds its own copy of `sender`, so it stays usable after this function returns. The
// emulator is looked up once, during this call; a later change of the environment has no effect on
// the context.
void use_device_transport(runtime::RunContext& context, net::Runtime& rt,
                          net::Sender<runtime::Msg> sender) {
    context.serial_mng.emplace(
        rt, [sender](velmarin_wallet::device::DeviceId id, velmarin_wallet::device::Event event) {
            sender.send(runtime::msg::Device{id, std::move(event)});
        });
    context.jade_emulator = velmarin_desktop::serial::emulator_from_env();
}

namespace {

// The first half of a `pending_` key, also printed in failure messages. Ids are counted per
// family, so Liquid request 5 and Bitcoin request 5 can wait side by side without one overwriting
// the other.
constexpr std::string_view kKv = "kv";
constexpr std::string_view kLiquid = "Liquid";
constexpr std::string_view kBitcoin = "Bitcoin";
constexpr std::string_view kPin = "PIN";
constexpr std::string_view kHttp = "HTTP";
constexpr std::string_view kFile = "file";

// The answer kind that a request of kind `request` must get; none when any kind will do.
std::optional<std::size_t> expected_kv_answer(std::size_t request) {
    // Save, Open, Update and Close are answered by Saved, Opened, Updated and Closed, which sit
    // at the same places in their variants.
    return request;
}

// The position of T among the alternatives of a variant.
template <class T, class Variant>
struct IndexOf;
// The fold counts alternatives until the first match, where `false` ends the && chain: for the
// second of three types, `i` goes to 1 and stops. A type that is not in the variant gives the
// number of alternatives, which no live index equals.
template <class T, class... Ts>
struct IndexOf<T, std::variant<Ts...>> {
    static constexpr std::size_t value = [] {
        std::size_t i = 0;
        (void)((std::is_same_v<T, Ts> ? false : (++i, true)) && ...);
        return i;
    }();
};

// An Address request is answered by an Address response; other kinds are not checked.
template <class Request, class Response, class RequestAddress, class ResponseAddress>
std::optional<std::size_t> expected_address_answer(std::size_t request) {
    // The two positions are looked up in their own variants, so Address may sit at different
    // places among the requests and the responses.
    if (request == IndexOf<RequestAddress, Request>::value) {
        return IndexOf<ResponseAddress, Response>::value;
    }
    return std::nullopt;
}

}  // namespace

Harness::Harness(Options options) {
    const auto root = home_.path();
    dirs_ = velmarin_desktop::dirs::Dirs{root / "data" / "wallets", root / "documents",
                                         root / "data", root / "cache"};
    // The directories must exist before the model is made with their paths. The wallets directory
    // lies inside the data directory, and create_directories makes missing parents too.
    for (const auto& dir : {dirs_.wallets_dir, dirs_.user_dir, dirs_.data_dir, dirs_.cache_dir}) {
        std::filesystem::create_directories(dir);
    }
    auto made =
        model::Model::make(dirs_, options.settings_rows, velmarin_wallet::server_urls::ServerUrls{},
                           options.system_language);
    model_ = std::move(made.first);
    // The model exists only after `make`, so the seed governs the random draws that follow, not
    // any made inside `make`.
    model_->seed_rng(options.seed);
    initial_ = std::move(made.second);
    // Recorded from the member, not from the returned pair, because `all_` keeps pointers to the
    // elements. These effects do not pass through `finish`, so they are never executed, but their
    // requests can be answered and their timers fired.
    record(initial_);
}

// Members are destroyed in reverse order of declaration, so the model goes before `home_`, the
// temporary directory it was given.
Harness::~Harness() = default;

// Both values stay in force for every later message until set again; time does not advance by
// itself. Moving it forward fires no timer, even one whose duration has passed.
void Harness::set_time(std::chrono::nanoseconds elapsed,
                       std::chrono::system_clock::time_point wall) {
    elapsed_ = elapsed;
    wall_ = wall;
}

// Needs effects whose ids and requests have not been moved out yet, and a container that stays put
// afterwards, since `all_` points into it.
void Harness::record(model::Effects& effects) {
    namespace effect = model::effect;
    for (auto& item : effects) {
        all_.push_back(&item);
        std::visit(
            [&]<class E>(E& e) {
                if constexpr (std::is_same_v<E, effect::Kv>) {
                    pending_[{std::string(kKv), e.id}] = e.request.index();
                } else if constexpr (std::is_same_v<E, effect::Liquid>) {
                    pending_[{std::string(kLiquid), e.id}] = e.request.index();
                } else if constexpr (std::is_same_v<E, effect::Bitcoin>) {
                    pending_[{std::string(kBitcoin), e.id}] = e.request.index();
                } else if constexpr (std::is_same_v<E, effect::Pin>) {
                    // PIN and HTTP requests have no kinds to tell apart, so 0 is only a
                    // placeholder.
                    pending_[{std::string(kPin), e.job.id}] = 0;
                } else if constexpr (std::is_same_v<E, effect::Http>) {
                    pending_[{std::string(kHttp), e.id}] = 0;
                } else if constexpr (std::is_same_v<E, effect::ReadUserFile>) {
                    pending_[{std::string(kFile), e.id}] = e.request.index();
                } else if constexpr (std::is_same_v<E, effect::Timer>) {
                    // Starting an id that is already live adds a second entry instead of replacing
                    // the first, so each start has to be fired separately.
                    timers_.push_back({e.id, e.duration});
                }
            },
            item);
    }
}

model::Effects& Harness::send(runtime::Msg message) {
    return finish(
        std::make_unique<model::Effects>(model_->update_at(std::move(message), elapsed_, wall_)));
}

model::Effects& Harness::run(const std::function<void(model::Model&, model::Effects&)>& step) {
    auto effects = std::make_unique<model::Effects>();
    step(*model_, *effects);
    return finish(std::move(effects));
}

// The batch lives on the heap and is kept in `batches_`, so the returned reference and the
// pointers in `all_` stay valid for the life of the harness, even when `batches_` grows. A caller
// must not append to a returned batch, as that could move its elements.
model::Effects& Harness::finish(std::unique_ptr<model::Effects> effects) {
    record(*effects);
    // Done before the effects are executed, so that work started by this update already finds the
    // new proxy.
    if (proxy_cell_ != nullptr) proxy_cell_->set(model_->proxy);
    if (context_ != nullptr) {
        model::Effects executed;
        for (auto& item : *effects) {
            // Without a websocket manager the sessions' connections stay unopened, as timers
            // stay unfired, and without an account manager its requests stay unsent (an opened
            // wallet starts its accounts): the run then sees only the answers it waits for.
            const bool kept = std::holds_alternative<model::effect::Timer>(item) ||
                              (std::holds_alternative<model::effect::Ws>(item) &&
                               !context_->ws_mng.has_value()) ||
                              (std::holds_alternative<model::effect::Liquid>(item) &&
                               !context_->zorv_mng.has_value()) ||
                              (std::holds_alternative<model::effect::Bitcoin>(item) &&
                               !context_->bdk_mng.has_value());
            // The recorded item keeps its alternative but its contents are moved away, which is
            // why `record` has to come first. Effects held back stay whole in the batch.
            if (!kept) executed.push_back(std::move(item));
        }
        runtime::process_effects(*context_, std::move(executed));
    }
    batches_.push_back(std::move(effects));
    return *batches_.back();
}

// Removes the request as soon as it is found, before the caller checks the answer's kind: an
// answer of the wrong kind uses the request up, and a second try fails as not waiting. `kind` is
// written only on success.
bool Harness::take_pending(std::string_view family, std::uint64_t id, std::size_t* kind) {
    const auto found = pending_.find({std::string(family), id});
    if (found == pending_.end()) {
        ADD_FAILURE() << "no " << family << " request " << id
                      << " is waiting for an answer (never sent, or answered already)";
        return false;
    }
    *kind = found->second;
    pending_.erase(found);
    return true;
}

namespace {

template <class Result>
bool kind_fits(std::string_view family, std::uint64_t id, std::size_t request, const Result& result,
               std::optional<std::size_t> wanted) {
    // An error fits every request, and testing it first keeps `result->index()` from being read
    // without a value. With 1 wanted, a response of index 1 or any error passes, while index 2
    // fails.
    if (!result || !wanted || result->index() == *wanted) return true;
    ADD_FAILURE() << family << " request " << id << " of kind " << request
                  << " answered with a response of kind " << result->index() << ", not " << *wanted;
    return false;
}

}  // namespace

void Harness::answer_kv(velmarin_wallet::kv_man::ReqId id, velmarin_wallet::kv_man::Result result) {
    std::size_t kind = 0;
    if (!take_pending(kKv, id, &kind)) return;
    if (!kind_fits(kKv, id, kind, result, expected_kv_answer(kind))) return;
    send(runtime::msg::Kv{id, std::move(result)});
}

void Harness::answer_liquid(velmarin_wallet::zorv_mng::ReqId id,
                            velmarin_wallet::zorv_mng::Result result) {
    std::size_t kind = 0;
    if (!take_pending(kLiquid, id, &kind)) return;
    namespace zorv = velmarin_wallet::zorv_mng;
    const auto wanted =
        expected_address_answer<zorv::Request, zorv::Response, zorv::request::Address,
                                zorv::response::Address>(kind);
    if (!kind_fits(kLiquid, id, kind, result, wanted)) return;
    send(runtime::msg::Liquid{id, std::move(result)});
}

void Harness::answer_bitcoin(velmarin_wallet::bdk_mng::ReqId id,
                             velmarin_wallet::bdk_mng::Result result) {
    std::size_t kind = 0;
    if (!take_pending(kBitcoin, id, &kind)) return;
    namespace bdk = velmarin_wallet::bdk_mng;
    const auto wanted = expected_address_answer<bdk::Request, bdk::Response, bdk::request::Address,
                                                bdk::response::Address>(kind);
    if (!kind_fits(kBitcoin, id, kind, result, wanted)) return;
    send(runtime::msg::Bitcoin{id, std::move(result)});
}

void Harness::answer_pin(model::PinReqId id, runtime::PinResult result) {
    std::size_t kind = 0;
    if (!take_pending(kPin, id, &kind)) return;
    send(runtime::msg::Pin{id, std::move(result)});
}

void Harness::answer_http(model::HttpReqId id, velmarin_wallet::http::HttpResult result) {
    std::size_t kind = 0;
    if (!take_pending(kHttp, id, &kind)) return;
    send(runtime::msg::Http{id, std::move(result)});
}

void Harness::answer_file(model::FileReqId id, runtime::UserFileResult result) {
    std::size_t kind = 0;
    // Index 1 is the write among the file request's kinds, so this depends on the order of that
    // variant. Errors pass for both reads and writes.
    if (!take_pending(kFile, id, &kind)) return;
    // A write is answered with no bytes.
    if (result && kind == 1 && !result->empty()) {
        ADD_FAILURE() << "file request " << id << " is a write, answered with " << result->size()
                      << " bytes";
        return;
    }
    send(runtime::msg::UserFile{id, std::move(result)});
}

void Harness::fire_timer(TimerId id) {
    const auto found = std::find_if(timers_.begin(), timers_.end(),
                                    [&](const LiveTimer& timer) { return timer.id == id; });
    if (found == timers_.end()) {
        ADD_FAILURE() << "timer " << velmarin_wallet::timer_mng::debug_text(id)
                      << " is not live (never started, or fired already)";
        return;
    }
    // Erased before sending, because handling the message may start timers, even this id again,
    // and appending to `timers_` can invalidate `found`.
    timers_.erase(found);
    send(runtime::msg::Timer{id});
}

std::vector<LiveTimer> Harness::live_timers() const {
    return timers_;
}

// Polls the queue every 2 ms and reports nothing itself, leaving it to the caller whether silence
// is a failure. `receiver_` must be set. The queue is looked at only while the deadline lies
// ahead, so a timeout of zero returns none even if a message is waiting.
std::optional<runtime::Msg> Harness::wait_message(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto message = receiver_->try_receive()) return message;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::nullopt;
}

// Takes the message without touching `pending_`. Passing it on with `send` leaves its request
// listed as waiting; `pump` and `drain` go through `deliver`, which clears it.
std::optional<runtime::Msg> Harness::next_message(std::chrono::milliseconds timeout) {
    if (receiver_ == nullptr) {
        ADD_FAILURE() << "the harness has no queue to take messages from";
        return std::nullopt;
    }
    auto message = wait_message(timeout);
    if (!message) ADD_FAILURE() << "no message came within " << timeout.count() << " ms";
    return message;
}

// An id that is not pending is no failure here, and the answer's kind is not compared with the
// request's. `timers_` is left alone.
void Harness::deliver(runtime::Msg message) {
    namespace msg = runtime::msg;
    const auto forget = [&](std::string_view family, std::uint64_t id) {
        pending_.erase({std::string(family), id});
    };
    std::visit(
        [&]<class M>(const M& m) {
            if constexpr (std::is_same_v<M, msg::Kv>) forget(kKv, m.id);
            if constexpr (std::is_same_v<M, msg::Liquid>) forget(kLiquid, m.id);
            if constexpr (std::is_same_v<M, msg::Bitcoin>) forget(kBitcoin, m.id);
            if constexpr (std::is_same_v<M, msg::Pin>) forget(kPin, m.id);
            if constexpr (std::is_same_v<M, msg::Http>) forget(kHttp, m.id);
            if constexpr (std::is_same_v<M, msg::UserFile>) forget(kFile, m.id);
        },
        message);
    // Sent after the entry is gone, so that requests the model makes while handling this message
    // are not struck out with it.
    send(std::move(message));
}

bool Harness::pump(std::chrono::milliseconds timeout) {
    auto message = next_message(timeout);
    if (!message) return false;
    deliver(std::move(*message));
    return true;
}

// The quiet period starts anew after each message: with 50 ms and messages at 10, 40 and 80 ms,
// all three are handled and the call returns 3 at about 130 ms. Silence is the normal end, so it
// uses `wait_message`, not `next_message`, which would record a failure. Messages that keep coming
// faster than `quiet` keep it running.
std::size_t Harness::drain(std::chrono::milliseconds quiet) {
    if (receiver_ == nullptr) {
        ADD_FAILURE() << "the harness has no queue to take messages from";
        return 0;
    }
    std::size_t count = 0;
    while (auto message = wait_message(quiet)) {
        deliver(std::move(*message));
        ++count;
    }
    return count;
}

}  // namespace testing_model_harness
