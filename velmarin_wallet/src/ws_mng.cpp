#include "velmarin_wallet/src/ws_mng.h"

#include <fmt/format.h>

#include <atomic>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/system/system_error.hpp>
#include <exception>
#include <mutex>
#include <unordered_map>

#include "platform/base/src/assert.h"
#include "platform/base/src/overloaded.h"
#include "platform/net/src/async.h"
#include "platform/net/src/channel_await.h"
#include "platform/net/src/oneshot.h"
#include "platform/net/src/websocket.h"

namespace velmarin_wallet::ws_mng {

namespace asio = net::asio;
using Clock = std::chrono::steady_clock;

namespace {

std::atomic<std::uint64_t> next_ws_id{0};

// What a connection task takes from its queue, in arrival order: the loop's messages and close
// requests, the loop's abort, and the end that the reading side found.
struct CloseRequest {};
struct Abort {};
struct Ended {
    std::optional<Error> error;
};
using Work = std::variant<Message, CloseRequest, Abort, Ended>;

// The one way a connection's events reach the callback. An abort and a delivery exclude each
// other, so that once the loop has aborted a connection not even an event that was on its way
// gets through.
class Link {
public:
    Link(WsId id, std::shared_ptr<const Callback> callback)
        : id_(id), callback_(std::move(callback)) {}

    // Calls back unless the connection was aborted or has ended; whether it did.
    bool deliver(Event event) {
        std::lock_guard lock(mutex_);
        if (!open_) return false;
        (*callback_)(id_, std::move(event));
        return true;
    }
    // The connection's last event: nothing is delivered after it.
    void finish(Event event) {
        std::lock_guard lock(mutex_);
        if (!open_) return;
        open_ = false;
        (*callback_)(id_, std::move(event));
    }
    void abort() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }

private:
    const WsId id_;
    const std::shared_ptr<const Callback> callback_;
    std::mutex mutex_;
    bool open_ = true;
};

Error to_error(const net::ws::Error& error) {
    switch (error.kind) {
        case net::ws::Error::Kind::Timeout:
            return Timeout{};
        case net::ws::Error::Kind::Socks5:
            if (error.socks5) return Socks5{*error.socks5};
            break;
        default:
            break;
    }
    return WebSocket{error.message};
}

// A helper coroutine of a connection task that the task can stop; its end by cancellation is no
// fault.
class Helper {
public:
    Helper(const asio::any_io_executor& executor, net::Task<void> task)
        : signal_(std::make_shared<asio::cancellation_signal>()) {
        asio::co_spawn(executor, std::move(task),
                       asio::bind_cancellation_slot(
                           signal_->slot(), [signal = signal_](std::exception_ptr error) {
                               if (!error) return;
                               try {
                                   std::rethrow_exception(error);
                               } catch (const boost::system::system_error& e) {
                                   if (e.code() == asio::error::operation_aborted) return;
                               } catch (...) {
                               }
                               base::fail("a websocket helper task ended with an exception");
                           }));
    }
    // Cancels the helper. Call it on the executor the helper was spawned on, and not while the
    // runtime is being destroyed (the helper's operations may be gone already).
    void stop() { signal_->emit(asio::cancellation_type::terminal); }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

private:
    // Shared with the completion handler, so that it outlives the helper's last operation.
    std::shared_ptr<asio::cancellation_signal> signal_;
};

// The reading side: every message goes to the callback as it comes; the end goes to the task.
net::Task<void> read_messages(std::shared_ptr<net::ws::Connection> connection,
                              std::shared_ptr<Link> link, net::Sender<Work> to_task) {
    while (true) {
        auto incoming = co_await connection->receive();
        if (!incoming) {
            to_task.send(Ended{to_error(incoming.error())});
            co_return;
        }
        if (!*incoming) {
            to_task.send(Ended{std::nullopt});
            co_return;
        }
        if (!link->deliver(Received{std::move(**incoming)})) co_return;
    }
}

// The close handshake runs beside the task: its outcome shows on the reading side, which ends
// in order once the server has answered, or with the error that broke the connection.
net::Task<void> close_connection(std::shared_ptr<net::ws::Connection> connection) {
    co_await connection->close();
}

struct Setup {
    WsId id;
    ConnectParams params;
    std::shared_ptr<Link> link;
    net::Sender<Work> to_self;  // for the reading side
};

// Everything of one connection from the connect to its last event.
net::Task<void> serve(Setup& setup, net::Receiver<Work>& queue) {
    const ConnectParams& params = setup.params;
    std::optional<net::socks5::Proxy> proxy;
    if (params.proxy) proxy = net::socks5::Proxy{params.proxy->ip.to_string(), params.proxy->port};
    net::ws::ConnectOptions options(params.url, params.protocols,
                                    std::chrono::ceil<std::chrono::milliseconds>(params.timeout),
                                    std::move(proxy));
    auto opened = co_await net::ws::Connection::connect(std::move(options));
    if (!opened) {
        setup.link->finish(ConnectFailed{to_error(opened.error())});
        co_return;
    }
    std::shared_ptr<net::ws::Connection> connection = std::move(*opened);
    if (!setup.link->deliver(Connected{connection->subprotocol()})) co_return;

    const auto executor = co_await asio::this_coro::executor;
    std::optional<Helper> reader;
    reader.emplace(executor, read_messages(connection, setup.link, std::move(setup.to_self)));
    std::optional<Helper> closer;
    std::optional<Error> ending;
    bool aborted = false;
    bool close_sent = false;
    // A server that never ends the connection after our close would hold it for ever.
    Clock::time_point close_deadline = Clock::time_point::max();
    while (true) {
        if (co_await net::wait_until(queue, close_deadline) == net::WaitStatus::TimedOut) {
            ending = Error{Timeout{}};
            break;
        }
        auto work = queue.try_receive();
        if (!work) {
            aborted = true;
            break;
        }
        if (auto* message = std::get_if<Message>(&*work)) {
            if (close_sent) continue;
            auto sent = co_await connection->send(std::move(*message));
            if (!sent) {
                ending = Error{WebSocket{sent.error().what()}};
                break;
            }
        } else if (std::holds_alternative<CloseRequest>(*work)) {
            if (close_sent) continue;
            close_sent = true;
            close_deadline = Clock::now() + params.timeout;
            closer.emplace(executor, close_connection(connection));
        } else if (std::holds_alternative<Abort>(*work)) {
            aborted = true;
            break;
        } else {
            ending = std::move(std::get<Ended>(*work).error);
            // The stream's own closing limit equals ours and may end the reading side first.
            if (close_sent && Clock::now() >= close_deadline) ending = Error{Timeout{}};
            break;
        }
    }
    // Stopping the helpers lets go of the connection, which drops it if it is still open.
    reader->stop();
    if (closer) closer->stop();
    connection.reset();
    if (!aborted) setup.link->finish(Disconnected{std::move(ending)});
}

struct Finished {
    WsId id;
    std::uint64_t generation;
};
struct Shutdown {};

}  // namespace

struct WsMng::Item {
    struct Order {
        WsId id;
        Command command;
    };
    std::variant<Order, Finished, Shutdown> value;
};

// The last handle tells the loop to shut down.
struct WsMng::Owner {
    explicit Owner(net::Sender<Item> s) : sender(std::move(s)) {}
    ~Owner() { sender.send(Item{Shutdown{}}); }
    net::Sender<Item> sender;
};

namespace {

using Done = net::OneshotReceiver<std::monostate>;

net::Task<void> run_connection(Setup setup, net::Receiver<Work> queue,
                               net::Sender<WsMng::Item> loop, std::uint64_t generation,
                               net::OneshotSender<std::monostate> done) {
    co_await serve(setup, queue);
    const WsId id = setup.id;
    // The queue goes first, so that a message the loop pushes from now on is simply dropped.
    { auto dropped = std::move(queue); }
    loop.send(WsMng::Item{Finished{id, generation}});
    (void)done;  // dropped with the frame: the loop's join handle then completes
}

// The loop's record of a live connection task.
struct Live {
    net::Sender<Work> queue;
    std::shared_ptr<Link> link;
    Done done;
    std::uint64_t generation;

    void abort() const {
        link->abort();
        queue.send(Abort{});
    }
};

net::Task<void> run_loop(net::Receiver<WsMng::Item> items, net::Sender<WsMng::Item> reports,
                         std::shared_ptr<const Callback> callback) {
    const auto executor = co_await asio::this_coro::executor;
    std::unordered_map<WsId, Live> live;
    std::uint64_t generation = 0;
    while (true) {
        auto item = co_await net::receive(items);
        if (!item || std::holds_alternative<Shutdown>(item->value)) break;
        if (auto* finished = std::get_if<Finished>(&item->value)) {
            auto it = live.find(finished->id);
            // A report of an older generation is of a task that was replaced.
            if (it != live.end() && it->second.generation == finished->generation) live.erase(it);
            continue;
        }
        auto& order = std::get<WsMng::Item::Order>(item->value);
        auto it = live.find(order.id);
        if (auto* connect = std::get_if<Connect>(&order.command)) {
            VM_ASSERT(connect->params != nullptr, "must exist");
            // The old task is not waited for: the abort already keeps every event of it away, and
            // a connect in progress could hold the loop for its whole time-out.
            if (it != live.end()) {
                it->second.abort();
                live.erase(it);
            }
            auto [queue_sender, queue] = net::make_channel<Work>();
            auto [done_sender, done] = net::make_oneshot<std::monostate>();
            auto link = std::make_shared<Link>(order.id, callback);
            const std::uint64_t g = generation++;
            Setup setup{order.id, std::move(*connect->params), link, queue_sender};
            net::spawn(asio::make_strand(executor),
                       run_connection(std::move(setup), std::move(queue), reports, g,
                                      std::move(done_sender)));
            live.emplace(order.id,
                         Live{std::move(queue_sender), std::move(link), std::move(done), g});
        } else if (auto* send = std::get_if<Send>(&order.command)) {
            if (it != live.end()) it->second.queue.send(std::move(send->message));
        } else if (it != live.end()) {
            it->second.queue.send(CloseRequest{});
        }
    }
    std::vector<Done> ends;
    for (auto& [id, connection] : live) {
        connection.abort();
        ends.push_back(std::move(connection.done));
    }
    live.clear();
    for (auto& end : ends) co_await net::receive(end);
}

}  // namespace

WsId WsId::make() {
    return WsId{next_ws_id.fetch_add(1, std::memory_order_relaxed)};
}

std::string debug_text(WsId id) {
    return fmt::format("WsId({})", id.value);
}

std::string Error::what() const {
    return std::visit(base::Overloaded{
                          [](const WebSocket& e) { return "WebSocket error: " + e.message; },
                          [](const Timeout&) { return std::string("connection timeout"); },
                          [](const Socks5& e) { return "SOCKS5 error: " + e.error.what(); },
                      },
                      static_cast<const variant&>(*this));
}

WsMng::WsMng(net::Runtime& runtime, Callback callback) {
    auto [sender, receiver] = net::make_channel<Item>();
    auto shared = std::make_shared<const Callback>(std::move(callback));
    net::spawn(net::asio::make_strand(runtime.io()),
               run_loop(std::move(receiver), sender, std::move(shared)));
    owner_ = std::make_shared<Owner>(std::move(sender));
}

void WsMng::send(WsId id, Command command) const {
    owner_->sender.send(Item{Item::Order{id, std::move(command)}});
}

}  // namespace velmarin_wallet::ws_mng
