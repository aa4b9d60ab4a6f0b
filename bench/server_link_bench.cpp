// The cost of the link to the trading server, in three figures:
// 1. the session alone, per request/answer pair and per quote notification, beside the API
//    layer's own writing and reading of the same texts;
// 2. the session with the websocket manager against the fake trading server on loopback, beside
//    a bare websocket connection to the same fake: 10,000 pairs with 100 in flight;
// 3. the timer manager: adding 100,000 timers, and how late they fire.
#include <fmt/format.h>

#include <algorithm>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <random>
#include <unordered_map>
#include <vector>

#include "bench/support.h"
#include "platform/base/src/assert.h"
#include "platform/base/src/log.h"
#include "platform/codec/src/json/codec.h"
#include "platform/net/src/async.h"
#include "platform/net/src/websocket.h"
#include "testing/fakes/fake_trading_server/src/server.h"
#include "velmarin_api/src/message.h"
#include "velmarin_wallet/src/server.h"
#include "velmarin_wallet/src/timer_mng.h"
#include "velmarin_wallet/src/ws_mng.h"

namespace {

using bench::best_seconds;
using Clock = std::chrono::steady_clock;
namespace server = velmarin_wallet::server;
namespace ws_mng = velmarin_wallet::ws_mng;
namespace timer_mng = velmarin_wallet::timer_mng;

// Constants at namespace scope are initialised from top to bottom, and `kPair` and the quote
// notification are put together from the ones above them. Moving one above its parts would build
// it from strings that do not exist yet.
const std::string kBase(64, '1');
const std::string kQuote(64, '2');
const std::string kPair = R"({"base":")" + kBase + R"(","quote":")" + kQuote + R"("})";

// An instant swap's request for quotes, with one coin offered: a typical request of the flow.
velmarin_api::Request typical_request() {
    // The text is put together on the first call only, but it is parsed on each call. Callers that
    // measure therefore build their requests before the clock starts, except `Driver::send`, which
    // pays for this inside its timed loop.
    static const std::string kStart =
        R"({"asset_pair":)" + kPair +
        R"(,"asset_type":"Base","amount":100000,"trade_dir":"Sell","utxos":[{"txid":")" +
        std::string(64, 'a') + R"(","vout":1,"asset":")" + kBase + R"(","asset_bf":")" +
        std::string(64, '3') + R"(","value":150000,"value_bf":")" + std::string(64, '4') +
        R"(","redeem_script":"0014751e76e8199196d454941c45d1b3a323f1433bd6"}],)"
        R"("receive_address":"lq1qq0jz963k7c5qvunrhu8qeyazulfwlysr7jaa9egzm0jyxlf83vpsxlzulgmtm)"
        R"(pjsdudxw96l3nkdkqs4djw26hy7t0f7l4yf0","change_address":"ex1q03w05d4asegx7xn8za0cemxm)"
        R"(qg2ke89dzsus0d","order_id":null,"private_id":null,"instant_swap":true,)"
        R"("dealer_filter":null})";
    auto start = codec::json::read<velmarin_api::mkt::StartQuotesRequest>(kStart);
    // Prints the reader's reason first, since the assertion below only says that reading failed.
    if (!start) fmt::print(stderr, "{}\n", start.error().what());
    VM_ASSERT(start.has_value(), "the typical request must read");
    return velmarin_api::Request::make<velmarin_api::Method::Market>(
        velmarin_api::mkt::Request(std::move(*start)));
}

// Both the ready-made answers of the first part and the fake server of the second part use this
// text, so the two parts parse the same payload.
constexpr std::string_view kAnswerResult =
    R"({"Ok":{"Market":{"start_quotes":{"quote_sub_id":5,"fee_asset":"Quote"}}}})";

// Doubled braces are literal ones in a format string, so id 2 gives {"Response":[{"Int":2},
// followed by the result and ]}. The id must be the one the request was sent under.
std::string answer_text(std::int64_t id) {
    return fmt::format(R"({{"Response":[{{"Int":{}}},{}]}})", id, kAnswerResult);
}

// Its `quote_sub_id` of 5 is the one handed out in `kAnswerResult`, so the notification belongs to
// that subscription.
const std::string kQuoteNotification =
    R"({"Notification":{"Market":{"quote":{"quote_sub_id":5,"asset_pair":)" + kPair +
    R"(,"asset_type":"Base","amount":100000,"trade_dir":"Sell","status":{"Success":)"
    R"({"quote_id":9,"base_amount":100000,"quote_amount":2500000,"server_fee":125,)"
    R"("fixed_fee":40,"ttl":30000}}}}}})";

// ---- 1. the session alone

// A session brought to ready without a network.
struct ReadySession {
    // Plays the network's side by hand. `start` must come first: its first effect names the
    // websocket id, which each later input has to carry. Then the connection is reported as open,
    // and the login, sent under request id 1, gets its answer. Only after these two inputs is the
    // session ready.
    ReadySession() : session(config()) {
        server::Effects effects;
        session.start(effects);
        ws = std::get<server::effect::Ws>(effects.at(0)).ws;
        effects.clear();
        session.update(server::input::Ws{ws, ws_mng::Connected{}}, effects);
        session.update(
            server::input::Ws{
                ws, ws_mng::Received{ws_mng::Text(
                        R"({"Response":[{"Int":1},{"Ok":{"LoginClient":{"cookie":"c"}}}]})")}},
            effects);
        VM_ASSERT(session.state() == server::State::Ready, "must be ready");
    }
    // Static, so that `Driver` can take the same settings and change only the URL. With this URL
    // nothing is dialled, because `ReadySession` does not carry out the effects it receives.
    static server::Config config() {
        server::Config c;
        c.url = "ws://127.0.0.1:1";
        c.user_agent = "VelmarinDesktop";
        c.version = "0.1.0";
        c.api_key = base::Secret<std::string>(std::string(server::kClientApiKey));
        return c;
    }
    server::Server session;
    ws_mng::WsId ws;
};

// Times the same work twice, with bare API calls (`anchor`) and through a session, so that the
// ratio shows the session's own share.
void session_alone() {
    constexpr int kPairs = 20'000;
    // The requests are built beforehand in both runs: only their writing is measured.
    const auto prepared = [&] {
        // Writing moves each request out of the vector, so a new one is needed before each timed
        // run.
        std::vector<velmarin_api::Request> out;
        out.reserve(kPairs);
        for (int k = 0; k < kPairs; ++k) out.push_back(typical_request());
        return out;
    };
    std::vector<std::string> answers;
    // The login used id 1, so a fresh session numbers its requests from 2: the request at k = 0 is
    // answered under id 2.
    for (int k = 0; k < kPairs; ++k) answers.push_back(answer_text(k + 2));

    double anchor = 1e9, session = 1e9;
    // The two variants take turns within each round and the best time of each is kept, so a slow
    // spell of the machine is less likely to hit only one of them. 1e9 is simply above any real
    // time.
    for (int round = 0; round < 5; ++round) {
        auto requests = prepared();
        // One repetition only: a second would find the requests already moved out.
        anchor = std::min(anchor, best_seconds(1, [&] {
                              // Summing the sizes and checking the sum makes use of the written
                              // texts.
                              std::size_t bytes = 0;
                              for (int k = 0; k < kPairs; ++k) {
                                  bytes += velmarin_api::write_request(
                                               velmarin_api::RequestId(std::int64_t{k + 2}),
                                               std::move(requests[k]))
                                               .size();
                                  auto read = velmarin_api::read_message(answers[k]);
                                  VM_ASSERT(read.has_value(), "the answer must read");
                              }
                              VM_ASSERT(bytes > 0, "must write");
                          }));
        requests = prepared();
        // A new session per round starts its ids over, so that they match the prepared `answers`
        // again.
        ReadySession s;
        session = std::min(
            session, best_seconds(1, [&] {
                server::Effects effects;
                for (int k = 0; k < kPairs; ++k) {
                    effects.clear();
                    s.session.request(server::ReqId{std::uint64_t(k)}, std::move(requests[k]),
                                      effects);
                    // Drops the effects of sending, so the count below covers the answer alone.
                    effects.clear();
                    s.session.update(
                        server::input::Ws{s.ws, ws_mng::Received{ws_mng::Text(answers[k])}},
                        effects);
                    VM_ASSERT(effects.size() == 1, "one answer per request");
                }
            }));
    }
    // Seconds for the whole run, divided by the pairs and multiplied by 1e6, give microseconds per
    // pair: 0.2 s over 20,000 pairs is 10 us.
    fmt::print(
        "1. session alone, request/answer pair: {:.2f} us (API layer's write + read: {:.2f} us), "
        "{:.2f}x\n",
        session / kPairs * 1e6, anchor / kPairs * 1e6, session / anchor);

    constexpr int kNotifications = 50'000;
    // One string per notification, so the loop walks through memory as it would with messages that
    // arrive separately.
    std::vector<std::string> copies(kNotifications, kQuoteNotification);
    const double read_only = best_seconds(5, [&] {
        for (int k = 0; k < kNotifications; ++k) {
            auto read = velmarin_api::read_message(copies[k]);
            VM_ASSERT(read.has_value(), "the notification must read");
        }
    });
    // Notifications carry no request id and use nothing up, so one session can serve all five
    // repetitions, unlike the pairs above.
    ReadySession s;
    const double through = best_seconds(5, [&] {
        server::Effects effects;
        for (int k = 0; k < kNotifications; ++k) {
            effects.clear();
            s.session.update(server::input::Ws{s.ws, ws_mng::Received{ws_mng::Text(copies[k])}},
                             effects);
            VM_ASSERT(effects.size() == 1, "one event per notification");
        }
    });
    fmt::print("   quote notification: {:.2f} us (API layer's read: {:.2f} us), {:.2f}x\n",
               through / kNotifications * 1e6, read_only / kNotifications * 1e6,
               through / read_only);
}

// ---- 2. against the fake trading server

constexpr int kLoopPairs = 10'000;
// The window of requests sent but not yet answered, kept the same in both variants so that their
// rates can be compared.
constexpr int kInFlight = 100;

// The lower bound for part 2: the same requests and window with no session or manager between. The
// texts are written in advance, so the timed part covers sending, receiving and parsing. There is
// no login here, so ids start at 1.
double bare_connection(fake_trading_server::Server& fake, net::Runtime& runtime) {
    std::vector<std::string> texts;
    for (int k = 0; k < kLoopPairs; ++k) {
        texts.push_back(velmarin_api::write_request(velmarin_api::RequestId(std::int64_t{k + 1}),
                                                    typical_request()));
    }
    // The coroutine works through the lambda's captured references, so `run` must live until it
    // ends. Waiting on the future below guarantees that.
    auto run = [&]() -> net::Task<double> {
        net::ws::ConnectOptions options(fake.base_url() + "/ws");
        auto opened = co_await net::ws::Connection::connect(std::move(options));
        VM_ASSERT(opened.has_value(), "the fake must accept the connection");
        auto& connection = **opened;
        // The clock starts once the connection is open, so the handshake is left out.
        const auto start = Clock::now();
        int sent = 0, received = 0;
        // Fills the window first. After that each answer releases one request, so 100 stay in
        // flight until all 10,000 are sent, and the last 100 answers come in without new sends.
        while (sent < kInFlight) {
            co_await connection.send(net::ws::Text(texts[sent++]));
        }
        while (received < kLoopPairs) {
            auto message = co_await connection.receive();
            VM_ASSERT(message && *message, "the fake must answer");
            // Parses each answer, as the session does in the other variant.
            auto read = velmarin_api::read_message(std::get<net::ws::Text>(**message).data);
            VM_ASSERT(read.has_value(), "the answer must read");
            ++received;
            if (sent < kLoopPairs) co_await connection.send(net::ws::Text(texts[sent++]));
        }
        co_return std::chrono::duration<double>(Clock::now() - start).count();
    };
    auto future = net::asio::co_spawn(runtime.io(), run(), net::asio::use_future);
    return future.get();
}

// The application core's part: events in through one queue, effects out.
class Driver {
public:
    // The manager's callback only queues the event and wakes the waiting thread; the session
    // itself is driven from `run`. The lock is released before the notification, so the woken
    // thread does not have to wait for it.
    Driver(fake_trading_server::Server& fake, net::Runtime& runtime)
        : manager_(runtime,
                   [this](ws_mng::WsId id, ws_mng::Event event) {
                       {
                           std::lock_guard lock(mutex_);
                           queue_.emplace_back(id, std::move(event));
                       }
                       changed_.notify_one();
                   }),
          session_([&] {
              auto c = ReadySession::config();
              c.url = fake.base_url();
              return c;
          }()) {}

    // Connects and logs in before the clock starts, then keeps the window full until each request
    // has its answer. Returns the seconds from the first request to the last answer.
    double run() {
        apply([&](server::Effects& e) { session_.start(e); });
        while (!connected_) step();
        const auto start = Clock::now();
        int sent = 0;
        while (sent < kInFlight) send(sent++);
        while (answered_ < kLoopPairs) {
            const int before = answered_;
            step();
            // One step can bring several answers, and each of them frees a place: going from 40 to
            // 43 answered sends three more. Near the end `sent` reaches the total and the loop
            // only drains.
            for (int k = before; k < answered_ && sent < kLoopPairs; ++k) send(sent++);
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

private:
    void send(int k) {
        apply([&](server::Effects& e) {
            session_.request(server::ReqId{std::uint64_t(k)}, typical_request(), e);
        });
    }
    // Blocks until an event is there, then takes the whole queue in one swap. The session works on
    // `taken` without the lock, so the manager can go on queueing meanwhile.
    void step() {
        std::deque<std::pair<ws_mng::WsId, ws_mng::Event>> taken;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return !queue_.empty(); });
            taken.swap(queue_);
        }
        for (auto& [id, event] : taken) {
            apply([&](server::Effects& e) {
                session_.update(server::input::Ws{id, std::move(event)}, e);
            });
        }
    }
    template <class F>
    void apply(F call) {
        // Carries out what one call to the session asked for: websocket commands go to the
        // manager, and events update the counters that `run` watches. The list is new for each
        // call, so no effect is carried out twice.
        server::Effects effects;
        call(effects);
        for (auto& effect : effects) {
            if (auto* ws = std::get_if<server::effect::Ws>(&effect)) {
                manager_.send(ws->ws, std::move(ws->command));
            } else if (auto* event = std::get_if<server::effect::Event>(&effect)) {
                if (std::holds_alternative<server::event::Connected>(event->event))
                    connected_ = true;
                if (auto* answer = std::get_if<server::event::Response>(&event->event)) {
                    // An error is also a result, but counting one would make a failing run look
                    // fast.
                    VM_ASSERT(std::holds_alternative<velmarin_api::Response>(*answer->result),
                              "every request must be answered");
                    ++answered_;
                }
                // After a lost connection the answers still awaited might not come, and `run`
                // would wait for them without end.
                VM_ASSERT(!std::holds_alternative<server::event::Disconnected>(event->event),
                          "the connection must hold");
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::pair<ws_mng::WsId, ws_mng::Event>> queue_;
    // Declared after the mutex, the condition and the queue, which its callback uses: they exist
    // before the manager starts and are destroyed after it.
    ws_mng::WsMng manager_;
    server::Server session_;
    // This flag and the counter below need no lock, as only the thread inside `run` touches them;
    // the callback stays with the queue.
    bool connected_ = false;
    int answered_ = 0;
};

void against_the_fake() {
    fake_trading_server::Server fake;
    // Each request of the kind "Market" gets this fixed result, so the fake does the same work in
    // both variants.
    fake.answer("Market", fake_trading_server::Answer{std::string(kAnswerResult)});
    net::Runtime runtime;
    double bare = 1e9, linked = 1e9;
    // Both variants run in each round against the same fake and runtime, and the best time of each
    // counts. Every round has a new `Driver`, since its counters cover one run only.
    for (int round = 0; round < 3; ++round) {
        bare = std::min(bare, bare_connection(fake, runtime));
        Driver driver(fake, runtime);
        linked = std::min(linked, driver.run());
    }
    // A pair is two messages, hence the factor 2. The last figure is the ratio of the rates, which
    // is the inverse of the times: 0.5 s bare and 1 s linked give 40,000 and 20,000 messages per
    // second, so 0.50.
    fmt::print(
        "2. {} pairs, {} in flight, loopback: session + websocket manager {:.0f} messages/s, "
        "bare connection {:.0f} messages/s, {:.2f} of it\n",
        kLoopPairs, kInFlight, 2 * kLoopPairs / linked, 2 * kLoopPairs / bare, bare / linked);
}

// ---- 3. the timer manager

void timers() {
    constexpr int kTimers = 100'000;
    net::Runtime runtime;
    // The fixed seed gives the same delays on each run, so results can be compared.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> spread(0, 2000);  // ms
    std::vector<std::pair<timer_mng::TimerId, std::chrono::milliseconds>> plan;
    std::unordered_map<std::uint64_t, std::size_t> index;  // read only once the timers run
    for (int k = 0; k < kTimers; ++k) {
        plan.emplace_back(timer_mng::TimerId::make(), std::chrono::milliseconds(spread(random)));
        index.emplace(plan.back().first.value, k);
    }
    std::vector<Clock::time_point> due(kTimers);
    std::vector<Clock::duration> lateness;
    lateness.reserve(kTimers);
    std::mutex mutex;
    std::condition_variable all_fired;
    // Reads the clock before taking the lock, so that waiting for other callbacks does not count
    // as lateness. `manager` is declared after all that the callback refers to and is therefore
    // destroyed first.
    timer_mng::TimerMng manager(runtime, [&](timer_mng::TimerId id) {
        const auto now = Clock::now();
        std::lock_guard lock(mutex);
        lateness.push_back(now - due[index.at(id.value)]);
        if (lateness.size() == kTimers) all_fired.notify_one();
    });
    const auto start = Clock::now();
    for (std::size_t k = 0; k < plan.size(); ++k) {
        {
            std::lock_guard lock(mutex);
            // The due time is stored before the timer is added, because a delay of 0 can fire at
            // once and the callback reads this entry. The lock covers that reading. The time `add`
            // itself takes counts towards the lateness.
            due[k] = Clock::now() + plan[k].second;
        }
        manager.add(plan[k].first, plan[k].second);
    }
    const double add_seconds = std::chrono::duration<double>(Clock::now() - start).count();
    {
        std::unique_lock lock(mutex);
        // The condition is tested before sleeping, so it does no harm if the last timer fired
        // before this point.
        all_fired.wait(lock, [&] { return lateness.size() == kTimers; });
    }
    // All timers have reported by now, so the list no longer changes. Once sorted, index 50,000 is
    // the median and index 99,000 the 99th percentile.
    std::sort(lateness.begin(), lateness.end());
    const auto us = [](Clock::duration d) {
        return std::chrono::duration<double, std::micro>(d).count();
    };
    fmt::print(
        "3. {} timers (0 to 2 s): adding {:.1f} ms in all ({:.0f} ns each, clock reads "
        "included); lateness median {:.0f} us, 99th percentile {:.0f} us\n",
        kTimers, add_seconds * 1e3, add_seconds / kTimers * 1e9, us(lateness[kTimers / 2]),
        us(lateness[kTimers * 99 / 100]));
}

}  // namespace

int main() {
    base::log::set_sink(nullptr);  // the session's log lines are not part of the figures
    session_alone();
    against_the_fake();
    timers();
}
