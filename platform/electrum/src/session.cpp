/*
 * Runs one connection to an Electrum server on a thread of its own and matches answers to the
 * calls that wait for them. Public methods post their work to that thread, which owns the
 * connection state and so needs no lock for it; only the notification queues are shared, under a
 * mutex. The first call or connect opens the transport and asks for the server's version, and
 * calls wait until that is answered. After that, lines go out through an outbox and come back
 * through a read loop. A failure ends the calls that wait, and the next use connects again.
 */
#include "platform/electrum/src/session.h"

#include <fmt/format.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/base/src/assert.h"
#include "platform/base/src/log.h"
#include "platform/codec/src/json/raw_value.h"
#include "platform/electrum/src/wire.h"
#include "platform/net/src/socks5_connect.h"
#include "platform/net/src/tls.h"

namespace electrum::detail {
namespace {

constexpr std::string_view kLogTarget = "electrum::session";

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using ErrorCode = boost::system::error_code;
template <class T = void>
using Task = asio::awaitable<T>;
// Makes each awaited operation return its error code in a tuple instead of throwing it, as spawn
// treats an exception that leaves a task as fatal.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

// A line without a line feed after this many bytes is no answer but a server that does not
// stop; it leaves room for a batch of many large transactions.
constexpr std::size_t kMaxLineSize = 512u * 1024 * 1024;
constexpr std::size_t kReadChunk = 64 * 1024;

// The version request is the first one sent on a connection; the two subscriptions below are
// remembered and sent again after a reconnect.
constexpr std::string_view kVersionMethod = "server.version";
constexpr std::string_view kHeadersMethod = "blockchain.headers.subscribe";
constexpr std::string_view kScriptHashMethod = "blockchain.scripthash.subscribe";

// 30000 ms gives "30 s", and 1500 ms gives "1500 ms", since only whole seconds are shortened.
std::string duration_text(std::chrono::milliseconds duration) {
    if (duration.count() % 1000 == 0) return fmt::format("{} s", duration.count() / 1000);
    return fmt::format("{} ms", duration.count());
}

// Notifications wait at most this many to a queue: an owner that never takes them then holds
// a bounded amount of memory, and the newest, which say where things stand, are kept.
constexpr std::size_t kMaxQueued = 1000;

template <class T>
void push_bounded(std::deque<T>& queue, T value) {
    // The oldest entry makes room before the new one goes in, so the size never passes kMaxQueued.
    if (queue.size() == kMaxQueued) queue.pop_front();
    queue.push_back(std::move(value));
}

template <class T>
std::vector<T> take_all(std::deque<T>& queue) {
    std::vector<T> out(std::make_move_iterator(queue.begin()),
                       std::make_move_iterator(queue.end()));
    // Moving the values out leaves their emptied shells in the queue, so it must be cleared as
    // well.
    queue.clear();
    return out;
}

// Errors are values here: a task that throws is a bug.
void spawn(asio::io_context& io, Task<void> task) {
    asio::co_spawn(io, std::move(task), [](std::exception_ptr error) {
        if (error) base::fail("an Electrum connection task ended with an exception");
    });
}

// The byte stream of one connection: plain TCP, or TLS over it.
class Stream {
public:
    virtual ~Stream() = default;
    virtual Task<std::tuple<ErrorCode, std::size_t>> read_some(asio::mutable_buffer buffer) = 0;
    virtual Task<std::tuple<ErrorCode, std::size_t>> write(asio::const_buffer buffer) = 0;
    // A read or write still under way then completes with an error, which resumes the task that
    // waits for it.
    virtual void close() = 0;
};

class PlainStream final : public Stream {
public:
    explicit PlainStream(tcp::socket socket) : socket_(std::move(socket)) {}
    Task<std::tuple<ErrorCode, std::size_t>> read_some(asio::mutable_buffer buffer) override {
        return socket_.async_read_some(buffer, kTuple);
    }
    Task<std::tuple<ErrorCode, std::size_t>> write(asio::const_buffer buffer) override {
        // async_write completes once the whole buffer is sent or the stream fails, so callers need
        // not handle partial writes.
        return asio::async_write(socket_, buffer, kTuple);
    }
    void close() override {
        ErrorCode ignored;
        socket_.close(ignored);
    }

private:
    tcp::socket socket_;
};

class TlsStream final : public Stream {
public:
    TlsStream(tcp::socket socket, asio::ssl::context& context)
        : stream_(std::move(socket), context) {}
    // Needed before the handshake to set the server's name, and after a failed one to explain it.
    ssl_st* native_handle() { return stream_.native_handle(); }
    Task<std::tuple<ErrorCode>> handshake() {
        return stream_.async_handshake(asio::ssl::stream_base::client, kTuple);
    }
    Task<std::tuple<ErrorCode, std::size_t>> read_some(asio::mutable_buffer buffer) override {
        return stream_.async_read_some(buffer, kTuple);
    }
    Task<std::tuple<ErrorCode, std::size_t>> write(asio::const_buffer buffer) override {
        return asio::async_write(stream_, buffer, kTuple);
    }
    // Without a TLS close: the server learns of the end from the closed socket, as it must
    // from a client that vanished.
    void close() override {
        ErrorCode ignored;
        stream_.lowest_layer().close(ignored);
    }

private:
    asio::ssl::stream<tcp::socket> stream_;
};

// One connection, from its first connect to its failure or the session's end.
struct Link {
    explicit Link(asio::io_context& io)
        : resolver(io), socket(io), watchdog(io), connect_timer(io) {}

    // May be called more than once. Operations under way do not stop here but complete later with
    // an error, so a task that resumes from a wait has to look at `closed` before it uses the link
    // or reports a failure. The socket and the stream are both closed because the connection
    // belongs to one or the other, depending on how far connecting has come.
    void close() {
        if (closed) return;
        closed = true;
        resolver.cancel();
        ErrorCode ignored;
        socket.close(ignored);
        if (stream) stream->close();
        watchdog.cancel();
        connect_timer.cancel();
    }

    tcp::resolver resolver;
    tcp::socket socket;              // until the stream takes it over
    std::unique_ptr<Stream> stream;  // once connected
    asio::steady_timer watchdog;     // the silence allowed while calls wait
    // Kept beside the timer so that a handler that was already queued when the wait was renewed
    // can see that it is out of date.
    std::chrono::steady_clock::time_point deadline;
    asio::steady_timer connect_timer;  // from the first connect to the server's version
    bool closed = false;
    // The write under way points into the front string. A deque keeps references to its elements
    // valid when more are pushed at the back, so lines may be added meanwhile.
    std::deque<std::string> outbox;
    bool writing = false;
};

// One submission, a single request or several, shared by the entries in `pending` for its
// unanswered requests. Replies are stored at the place of their request, whatever order they
// arrive in, and `done` gets them together when `remaining` reaches zero.
struct Call {
    std::vector<jsonrpc::Request> requests;
    bool batch = false;
    CallDone done;
    ReplyArrived arrived;
    std::vector<bool> told;  // by `arrived`, per place
    Replies replies;
    std::size_t remaining = 0;
    bool finished = false;
    bool streaming = false;  // sent, with `arrived`, and not finished
};

// The line that is still coming in, while some call wants its replies as they come.
struct PartialLine {
    // Set when a line is incomplete at the end of a read while a call is streaming. It stays set
    // until that line ends, even if the call finishes before.
    bool split = false;
    jsonrpc::ArraySplitter splitter;
    std::vector<jsonrpc::Message> early;  // its elements read so far
};

}  // namespace

struct Session::Impl {
    Impl(Endpoint e, Settings s) : endpoint(std::move(e)), settings(std::move(s)) {
        // Started in the constructor's body, when all members exist, since the I/O thread uses
        // them from its first task on.
        thread = std::thread([this] { io.run(); });
    }

    // Fails what still waits on the I/O thread, where callbacks run at other times too, then stops
    // the loop and joins. The destructor must therefore run on another thread, as a thread cannot
    // join itself.
    ~Impl() {
        asio::post(io, [this] {
            fail_everything(error(Error::Kind::Io, "the client was closed"));
            io.stop();
        });
        thread.join();
    }

    // ---- on the I/O thread ----

    Error error(Error::Kind kind, std::string detail) const {
        return Error::of(kind, endpoint.server(), std::move(detail));
    }

    Error io_error(const ErrorCode& ec) const {
        if (ec == asio::error::eof)
            return error(Error::Kind::Io, "the server closed the connection");
        return error(Error::Kind::Io, ec.message());
    }

    // Subscriptions are noted before sending, so a later connection asks for them even if this
    // call fails. A call that comes while connecting just waits; only an idle session starts a
    // connection, so there is one attempt at a time.
    void submit_now(std::shared_ptr<Call> call) {
        for (const jsonrpc::Request& request : call->requests) {
            if (request.method == kHeadersMethod) headers_subscribed = true;
            if (request.method == kScriptHashMethod) subscribed_scripts.insert(request.params);
        }
        if (state == State::Ready) return send(std::move(call));
        waiting.push_back(std::move(call));
        if (state == State::Idle) start_connect();
    }

    void connect_now(ConnectDone done) {
        // Already connected: answers at once with the version from the current connection's
        // opening, without asking the server again.
        if (state == State::Ready) return done(std::expected<ServerVersion, Error>(version));
        connect_waiters.push_back(std::move(done));
        if (state == State::Idle) start_connect();
    }

    // Gives the requests consecutive ids: with next_id at 7, three requests get 7, 8 and 9, and
    // next_id becomes 10. Ids are not reset for a new connection. It needs a link but not the
    // Ready state, because the version request goes through here while still connecting.
    void send(std::shared_ptr<Call> call) {
        VM_ASSERT(link != nullptr, "must be connected");
        const std::uint64_t first_id = next_id;
        next_id += call->requests.size();
        call->replies.resize(call->requests.size());
        call->remaining = call->requests.size();
        if (call->arrived) {
            call->told.assign(call->requests.size(), false);
            call->streaming = true;
            ++streaming_calls;
        }
        // Taken before the new entries go in. If other calls were waiting, their deadline stands:
        // sending more must not lengthen the silence the server is allowed.
        const bool was_quiet = pending.empty();
        for (std::size_t k = 0; k < call->requests.size(); ++k) pending[first_id + k] = {call, k};
        write_line(link, jsonrpc::request_line(call->requests, first_id, call->batch));
        if (was_quiet) arm_watchdog(link);
    }

    // Runs `done` at most once. A batch of three unanswered requests is listed three times when
    // the link fails, and the second and third time stop at the first test. The streaming count is
    // settled before the callback runs.
    void finish(const std::shared_ptr<Call>& call, CallResult result) {
        if (call->finished) return;
        call->finished = true;
        if (call->streaming) {
            call->streaming = false;
            --streaming_calls;
        }
        call->done(std::move(result));
    }

    void start_connect() {
        state = State::Connecting;
        link = std::make_shared<Link>(io);
        spawn(io, establish(link));
    }

    // Opens the transport, starts reading and sends the version request; negotiated takes over
    // when that is answered. The one timer covers the whole way from the name lookup to the
    // version, so steps that are each quick enough cannot add up to more than the time-out. Its
    // handler holds a weak pointer so that the timer does not keep the link alive.
    Task<void> establish(std::shared_ptr<Link> l) {
        l->connect_timer.expires_after(settings.timeout);
        l->connect_timer.async_wait([this, weak = std::weak_ptr<Link>(l)](const ErrorCode& ec) {
            auto slow = weak.lock();
            if (ec || !slow || slow->closed) return;
            link_failed(slow, error(Error::Kind::Timeout, duration_text(settings.timeout)));
        });
        std::optional<Error> failure = co_await open_transport(*l);
        if (l->closed) co_return;  // timed out, or the session ended
        if (failure) co_return link_failed(l, std::move(*failure));
        VM_DEBUG("connected to {}", endpoint.to_string());
        // Reading starts before the first request goes out, and the loop runs beside this task
        // until the link closes.
        spawn(io, read_loop(l));

        auto hello = std::make_shared<Call>();
        hello->requests.push_back(
            {std::string(kVersionMethod),
             wire::version_params(settings.client_name, settings.protocol_version)});
        hello->done = [this, l](CallResult&& result) { negotiated(l, result); };
        // Sent directly: submit_now would put it among the waiting calls, which are not sent until
        // this one is answered.
        send(std::move(hello));
    }

    // Reaches the server, directly or through the proxy, and speaks TLS with it when asked.
    Task<std::optional<Error>> open_transport(Link& l) {
        const bool proxied = settings.proxy.has_value();
        // With a proxy, the lookup and the connect below concern the proxy's address, and their
        // failures are reported as Proxy rather than Connect.
        const std::string& host = proxied ? settings.proxy->host : endpoint.host;
        const std::uint16_t port = proxied ? settings.proxy->port : endpoint.port;
        const Error::Kind unreachable = proxied ? Error::Kind::Proxy : Error::Kind::Connect;
        auto dial_failure = [&](const ErrorCode& ec) {
            if (!proxied) return error(unreachable, ec.message());
            return error(unreachable, fmt::format("the proxy {}:{}: {}", host, port, ec.message()));
        };
        auto [resolve_error, addresses] =
            co_await l.resolver.async_resolve(host, std::to_string(port), kTuple);
        if (resolve_error) co_return dial_failure(resolve_error);
        auto [connect_error, connected] = co_await asio::async_connect(l.socket, addresses, kTuple);
        if (connect_error) co_return dial_failure(connect_error);
        // Requests are small lines that wait for their answers: send each at once.
        ErrorCode ignored;
        l.socket.set_option(tcp::no_delay(true), ignored);
        if (proxied) {
            // The proxy resolves the server's name, so that no lookup of it leaves this machine.
            auto tunnel = co_await net::socks5::handshake(l.socket, endpoint.host, endpoint.port);
            // No failure is returned for a closed link, since the caller tests `closed` before it
            // looks at the result.
            if (l.closed) co_return std::nullopt;
            if (!tunnel) co_return error(Error::Kind::Proxy, tunnel.error().what());
        }
        if (endpoint.transport == Transport::Tcp) {
            l.stream = std::make_unique<PlainStream>(std::move(l.socket));
            co_return std::nullopt;
        }

        // The context is kept for later connections. If configuring it fails it is dropped, so the
        // next attempt starts from a new one instead of finding it half set up.
        if (!tls_context) {
            tls_context.emplace(asio::ssl::context::tls_client);
            if (auto ready = net::tls::configure_client(tls_context->native_handle()); !ready) {
                tls_context.reset();
                co_return error(Error::Kind::Tls, ready.error().what());
            }
        }
        auto tls = std::make_unique<TlsStream>(std::move(l.socket), *tls_context);
        TlsStream& stream = *tls;
        l.stream = std::move(tls);  // from here on, closing the link ends the handshake
        // The name is the server's even behind a proxy: TLS runs through the tunnel with the
        // server itself.
        if (auto named = net::tls::expect_server(stream.native_handle(), endpoint.host); !named) {
            co_return error(Error::Kind::Tls, named.error().what());
        }
        auto [handshake_error] = co_await stream.handshake();
        if (handshake_error) {
            co_return error(
                Error::Kind::Tls,
                net::tls::handshake_failure(stream.native_handle(), handshake_error.message()));
        }
        co_return std::nullopt;
    }

    // Ends the opening of a connection, for better or worse. When the link fails first,
    // link_failed has already reset `link` before it finishes the version call, so that call's
    // error arrives here with another link or none and is dropped.
    void negotiated(const std::shared_ptr<Link>& l, const CallResult& result) {
        if (l != link) return;
        if (!result) return link_failed(l, result.error());
        const Reply& reply = result->front();
        if (reply.is_error) return link_failed(l, server_error(kVersionMethod, reply.body));
        auto answered = wire::server_version(reply.body);
        if (!answered) {
            return link_failed(
                l, error(Error::Kind::Protocol,
                         fmt::format("the answer to {} is {}", kVersionMethod, answered.error())));
        }
        // From here on the watchdog alone limits the server's silence.
        l->connect_timer.cancel();
        version = std::move(*answered);
        // The state changes before anything is sent or told, so that later submissions go straight
        // out. Renewed subscriptions are sent ahead of the calls that waited, and those ahead of
        // telling the connect waiters.
        state = State::Ready;
        if (connected_before) resubscribe();
        connected_before = true;
        // Each list is taken out before the loop over it, so the member is already empty and free
        // for new entries while callbacks run.
        for (auto& call : std::exchange(waiting, {})) send(std::move(call));
        for (auto& done : std::exchange(connect_waiters, {})) {
            done(std::expected<ServerVersion, Error>(version));
        }
    }

    // A new connection has none of the old one's subscriptions: ask again, and queue the
    // answers as notifications, since the tip and the statuses may have moved meanwhile.
    void resubscribe() {
        if (headers_subscribed) {
            internal_call(std::string(kHeadersMethod), wire::no_params(), [this](const Reply& r) {
                if (auto tip = wire::header(r.body)) push_header(std::move(*tip));
            });
        }
        for (const std::string& params : subscribed_scripts) {
            internal_call(std::string(kScriptHashMethod), params, [this, params](const Reply& r) {
                // Rebuilds the parameters a notification would have: the request's ["ab"] and the
                // answer "cd" become ["ab","cd"]. The same parser then serves both, and a null
                // answer passes through as null.
                auto hashed = wire::script_hash_notification(
                    fmt::format("[{},{}]", params.substr(1, params.size() - 2), r.body));
                if (hashed) push_script_hash(std::move(*hashed));
            });
        }
    }

    // A call of the session's own, with nobody to tell of a failure: errors and refusals are
    // dropped. If the link breaks first, the next connection sends the subscriptions again.
    void internal_call(std::string method, std::string params,
                       std::move_only_function<void(const Reply&)> answered) {
        auto call = std::make_shared<Call>();
        call->requests.push_back({std::move(method), std::move(params)});
        call->done = [answered = std::move(answered)](CallResult&& r) mutable {
            if (r && !r->front().is_error) answered(r->front());
        };
        send(std::move(call));
    }

    Error server_error(std::string_view method, std::string_view object) const {
        Error e = error(Error::Kind::Server, std::string(method));
        e.error_object.text = codec::json::compact_json(object);
        return e;
    }

    // Takes its own reference: `l` may be the member that this resets.
    void link_failed(std::shared_ptr<Link> l, Error failure) {
        if (l != link) return;
        VM_DEBUG("connection to {} lost: {}", endpoint.to_string(), failure.what());
        // The session is made idle, and the lists are emptied, before callbacks run, so they find
        // no trace of the dead link.
        link.reset();
        l->close();
        state = State::Idle;
        std::vector<std::shared_ptr<Call>> failed = std::exchange(waiting, {});
        // A call appears once for each unanswered request; finish lets only the first through.
        // Replies it already has are given up, and `done` gets the failure instead.
        for (auto& [id, slot] : pending) failed.push_back(slot.first);
        pending.clear();
        for (auto& call : failed) finish(call, std::unexpected(failure));
        for (auto& done : std::exchange(connect_waiters, {})) done(std::unexpected(failure));
    }

    void fail_everything(const Error& failure) {
        if (link) return link_failed(link, failure);
        for (auto& call : std::exchange(waiting, {})) finish(call, std::unexpected(failure));
        for (auto& done : std::exchange(connect_waiters, {})) done(std::unexpected(failure));
    }

    // Starts the allowed silence afresh. Setting a new expiry cancels the earlier wait, whose
    // handler then gets an error code and returns. One timer serves all calls, as it measures the
    // silence of the connection rather than the age of a call.
    void arm_watchdog(const std::shared_ptr<Link>& l) {
        l->deadline = std::chrono::steady_clock::now() + settings.timeout;
        l->watchdog.expires_at(l->deadline);
        l->watchdog.async_wait([this, weak = std::weak_ptr<Link>(l)](const ErrorCode& ec) {
            auto watched = weak.lock();
            if (ec || !watched || watched->closed || pending.empty()) return;
            // A wait that was replaced just as it expired.
            if (std::chrono::steady_clock::now() < watched->deadline) return;
            link_failed(watched, error(Error::Kind::Timeout, duration_text(settings.timeout)));
        });
    }

    // Only one write loop may run for a link, because writes on one stream must not overlap. If
    // one is running, it picks the new line up itself.
    void write_line(const std::shared_ptr<Link>& l, std::string line) {
        l->outbox.push_back(std::move(line));
        if (l->writing) return;
        l->writing = true;
        spawn(io, write_loop(l));
    }

    Task<void> write_loop(std::shared_ptr<Link> l) {
        while (!l->outbox.empty()) {
            auto [ec, written] = co_await l->stream->write(asio::buffer(l->outbox.front()));
            // Looked at before the error code: closing the link makes the write fail, and that
            // failure has been dealt with already.
            if (l->closed) co_return;
            if (ec) co_return link_failed(l, io_error(ec));
            // The line must stay in place until its write completes, since the buffer given to the
            // stream points into it.
            l->outbox.pop_front();
        }
        l->writing = false;
    }

    // Reads chunks and cuts them into lines. Between reads the buffer begins with the unfinished
    // line, and `scanned` marks how far it was searched for a line feed, so a long answer is not
    // searched again from its start after each chunk.
    Task<void> read_loop(std::shared_ptr<Link> l) {
        std::string buffer;
        std::size_t scanned = 0;
        PartialLine partial;
        for (;;) {
            const std::size_t before = buffer.size();
            buffer.resize(before + kReadChunk);
            auto [ec, n] =
                co_await l->stream->read_some(asio::buffer(buffer.data() + before, kReadChunk));
            // The buffer was enlarged by a full chunk for the read; this cuts it back to the bytes
            // that arrived.
            buffer.resize(before + n);
            if (l->closed) co_return;
            if (ec) co_return link_failed(l, io_error(ec));
            // Any bytes count as a sign of life, so a large answer that arrives slowly but
            // steadily does not time out.
            if (!pending.empty()) arm_watchdog(l);

            std::size_t start = 0;
            // One chunk may complete several lines. With "ab\ncd" the line is "ab", and start and
            // scanned become 3; the erase below leaves "cd" with scanned at 2.
            for (std::size_t end; (end = buffer.find('\n', scanned)) != std::string::npos;) {
                std::string_view line(buffer.data() + start, end - start);
                if (line.ends_with('\r')) line.remove_suffix(1);
                if (partial.split) {
                    finish_split_line(l, line, partial);
                    partial = PartialLine{};
                } else if (!line.empty()) {
                    handle_line(l, line);
                }
                // Handling a line may have failed the link, and the lines left in the buffer then
                // belong to no call.
                if (l->closed) co_return;
                start = scanned = end + 1;
            }
            buffer.erase(0, start);
            scanned = buffer.size();
            // Splitting costs extra work, so it begins only when a call wants early replies. It
            // has to come after the erase: the splitter's offsets count from the start of the
            // line, which is now the start of the buffer.
            if (!buffer.empty() && (partial.split || streaming_calls > 0)) {
                partial.split = true;
                read_elements(buffer, partial);
                if (l->closed) co_return;
            }
            // Complete lines have been removed by now, so this measures just the unfinished one.
            if (buffer.size() > kMaxLineSize) {
                co_return link_failed(
                    l, error(Error::Kind::Protocol,
                             fmt::format("a line longer than {} bytes", kMaxLineSize)));
            }
        }
    }

    void handle_line(const std::shared_ptr<Link>& l, std::string_view line) {
        // The whole line is parsed before anything is acted on, so a line with one bad element
        // completes no call and fails the connection.
        auto messages = jsonrpc::parse_line(line);
        if (!messages) return link_failed(l, error(Error::Kind::Protocol, messages.error()));
        handle_messages(l, *messages);
    }

    void handle_messages(const std::shared_ptr<Link>& l, std::vector<jsonrpc::Message>& messages) {
        for (jsonrpc::Message& message : messages) {
            // An earlier message of the same line may have closed the link, for example an error
            // with a null id.
            if (l->closed) return;
            if (auto* response = std::get_if<jsonrpc::Response>(&message)) {
                handle_response(l, std::move(*response));
            } else {
                handle_notification(std::get<jsonrpc::Notification>(message));
            }
        }
    }

    // Reads the elements of the line so far that are complete, and shows the replies among
    // them to the calls that want them now. The line as a whole is judged when it ends.
    void read_elements(std::string_view line, PartialLine& partial) {
        for (const auto& span : partial.splitter.feed(line)) {
            auto message = jsonrpc::parse_element(line.substr(span.begin, span.end - span.begin));
            if (!message) {
                // The splitter then never counts as whole, so at the line's end parse_line reads
                // everything again and gives the error for it.
                partial.splitter.give_up();
                return;
            }
            // This only shows the reply. The request stays in `pending` until the line ends, so
            // the call cannot finish on a line that later proves invalid.
            if (auto* response = std::get_if<jsonrpc::Response>(&*message)) tell(*response);
            partial.early.push_back(std::move(*message));
        }
    }

    // A line ends whose elements were read as they came: it gives the messages read, or, when
    // the splitter could not follow it, is read again whole, as any other line.
    void finish_split_line(const std::shared_ptr<Link>& l, std::string_view line,
                           PartialLine& partial) {
        // Feeds the bytes that came since the last chunk, so that the last elements and the
        // closing bracket are seen.
        read_elements(line, partial);
        if (partial.splitter.whole()) return handle_messages(l, partial.early);
        // Reading the line again does not show a reply twice, because `told` remembers the places
        // already shown.
        if (!line.empty()) handle_line(l, line);
    }

    // Shows a reply to its call's `arrived`, once; it may take the body.
    void tell(jsonrpc::Response& response) {
        if (!response.id) return;
        auto slot = pending.find(*response.id);
        if (slot == pending.end()) return;
        auto& [call, index] = slot->second;
        if (!call->arrived || call->told[index]) return;
        call->told[index] = true;
        Reply reply{response.is_error, std::move(response.body)};
        call->arrived(index, reply);
        // Puts back whatever the callback left, since this body becomes part of the call's final
        // replies. If it was taken, the place in those replies is there but without its text.
        response.body = std::move(reply.body);
    }

    void handle_response(const std::shared_ptr<Link>& l, jsonrpc::Response response) {
        if (response.null_id) {
            // The server refused something it could not read, and no call can be told which:
            // fail them all rather than let one wait for an answer that will not come.
            if (response.is_error) return link_failed(l, server_error("a request", response.body));
            VM_WARN("{} sent an answer with a null id; ignored", endpoint.server());
            return;
        }
        // An id that is missing, unknown or already answered matches nothing, so a second answer
        // to the same request is logged and dropped.
        auto slot = response.id ? pending.find(*response.id) : pending.end();
        if (slot == pending.end()) {
            VM_WARN("{} sent an answer to a request it was not asked; ignored", endpoint.server());
            return;
        }
        // Shows the reply now if it was not shown while the line came in, as with a single answer
        // that arrives in one chunk.
        tell(response);
        // Moved out of the entry before it is erased, so that the call outlives its place in the
        // map.
        auto [call, index] = std::move(slot->second);
        pending.erase(slot);
        call->replies[index] = Reply{response.is_error, std::move(response.body)};
        // With nothing left to wait for, the server may stay silent as long as it likes.
        if (pending.empty()) l->watchdog.cancel();
        if (--call->remaining == 0) finish(call, std::move(call->replies));
    }

    // Runs on the I/O thread and only fills the queues; the owner collects from them when it wants
    // to. A notification that cannot be read is logged and dropped, and the connection goes on.
    void handle_notification(const jsonrpc::Notification& notification) {
        if (notification.method == kHeadersMethod) {
            auto tip = wire::header_notification(notification.params);
            if (!tip) {
                VM_WARN("{} sent an invalid header notification: {}", endpoint.server(),
                        tip.error());
                return;
            }
            push_header(std::move(*tip));
        } else if (notification.method == kScriptHashMethod) {
            auto status = wire::script_hash_notification(notification.params);
            if (!status) {
                VM_WARN("{} sent an invalid script hash notification: {}", endpoint.server(),
                        status.error());
                return;
            }
            push_script_hash(std::move(*status));
        } else {
            VM_DEBUG("{} sent a notification of {}; ignored", endpoint.server(),
                     notification.method);
        }
    }

    void push_header(HeaderNotification tip) {
        // The owner may be taking the queue from another thread at this moment.
        std::lock_guard lock(queue_mutex);
        push_bounded(header_queue, std::move(tip));
    }

    void push_script_hash(ScriptHashNotification status) {
        std::lock_guard lock(queue_mutex);
        push_bounded(script_hash_queue, std::move(status));
    }

    // Declared first, so that the suspended tasks it still holds are destroyed last.
    asio::io_context io;
    // Keeps io.run() from returning while the session has nothing to do; without it the thread
    // would end before the first call.
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};

    const Endpoint endpoint;
    const Settings settings;

    // Owned by the I/O thread.
    enum class State { Idle, Connecting, Ready };
    // Idle has no link; Connecting has one whose version request is not answered yet; Ready may
    // send calls.
    State state = State::Idle;
    std::shared_ptr<Link> link;
    std::vector<std::shared_ptr<Call>> waiting;  // until the connection is ready
    // From a request's id to its call and the place of its reply there. An entry goes when the
    // answer is handled or the link fails.
    std::unordered_map<std::uint64_t, std::pair<std::shared_ptr<Call>, std::size_t>> pending;
    std::vector<ConnectDone> connect_waiters;
    std::uint64_t next_id = 0;
    std::size_t streaming_calls = 0;  // calls sent that want their replies as they come
    ServerVersion version;
    bool connected_before = false;
    bool headers_subscribed = false;
    std::set<std::string> subscribed_scripts;  // their parameters
    // Made at the first TLS connection, with the trust anchors in force then.
    std::optional<asio::ssl::context> tls_context;

    // Shared with the owner's threads.
    std::mutex queue_mutex;
    std::deque<HeaderNotification> header_queue;
    std::deque<ScriptHashNotification> script_hash_queue;

    std::thread thread;
};

// Starts the thread but opens no connection; that waits for the first connect or submit.
Session::Session(Endpoint endpoint, Settings settings)
    : impl_(std::make_unique<Impl>(std::move(endpoint), std::move(settings))) {}

Session::~Session() = default;

// May be called from any thread: the call is built here and then handed over whole. Both callbacks
// run on the I/O thread, so while one is busy, reading, writing and the timers stand still.
void Session::submit(std::vector<jsonrpc::Request> requests, bool batch, CallDone done,
                     ReplyArrived arrived) {
    auto call = std::make_shared<Call>();
    call->requests = std::move(requests);
    call->batch = batch;
    call->done = std::move(done);
    call->arrived = std::move(arrived);
    // The plain pointer stays good while the task runs, because the destructor joins the I/O
    // thread before the members go.
    asio::post(impl_->io, [impl = impl_.get(), call = std::move(call)]() mutable {
        impl->submit_now(std::move(call));
    });
}

// `done` is called on the I/O thread, with the version or with the failure of this attempt.
void Session::connect(ConnectDone done) {
    asio::post(impl_->io, [impl = impl_.get(), done = std::move(done)]() mutable {
        impl->connect_now(std::move(done));
    });
}

// Returns the tips gathered since the last call, oldest first, and leaves the queue empty. It does
// not wait, so the result may be empty.
std::vector<HeaderNotification> Session::take_header_notifications() {
    std::lock_guard lock(impl_->queue_mutex);
    return take_all(impl_->header_queue);
}

// Works as above for script statuses; a script that changed several times appears once for each
// change, and its last entry is the current one.
std::vector<ScriptHashNotification> Session::take_script_hash_notifications() {
    std::lock_guard lock(impl_->queue_mutex);
    return take_all(impl_->script_hash_queue);
}

}  // namespace electrum::detail
