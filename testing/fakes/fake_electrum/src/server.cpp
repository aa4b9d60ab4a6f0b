/*
 * Serves a Chain to Electrum clients as newline-ended JSON-RPC over TCP or TLS, and misbehaves
 * where a test has injected a fault. accept wraps each socket in a Connection, serve reads its
 * lines one after another, and answer takes at most one fault per line before it dispatches the
 * requests and queues the text for write_loop. The chain, the fault rules and the logs are shared
 * with the test thread under the mutex; connections and paused timers belong to the service's
 * thread, which the test reaches through on_io. Whatever replaces or extends the chain keeps the
 * earlier one for notify to compare with.
 */
#include "testing/fakes/fake_electrum/src/server.h"

#include <fmt/format.h>

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <deque>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <set>

#include "platform/base/src/hex.h"
#include "platform/elements/src/transaction.h"
#include "testing/support/loopback/src/service.h"

namespace fake_electrum {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using nlohmann::json;
template <class T = void>
using Task = asio::awaitable<T>;
// Operations hand back their error code in a tuple instead of throwing, so a client that goes away
// is an ordinary value to test.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

// JSON-RPC's own error codes, and the one this server gives for what it does not have.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kNotFound = 2;

struct RpcError {
    int code;
    std::string message;
};

// A result that is written as it stands: hex, which JSON needs no escaping for.
struct RawResult {
    std::string json;
};

// Answers of a batch go out in parts of about this size.
constexpr std::size_t kPartSize = 256 * 1024;

json error_object(const RpcError& e) {
    return {{"code", e.code}, {"message", e.message}};
}

// The height must be one that the chain has, since the header is dereferenced without a check.
json header_json(const Chain& chain, std::uint32_t height) {
    return {{"height", height}, {"hex", base::to_hex(*chain.header(height))}};
}

// It carries no id, which is how a client tells it from an answer.
json notification(std::string_view method, json params) {
    return {{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

// Txids are written with their bytes reversed, hence the flag; text that is not hex of the right
// length gives nothing.
std::optional<bitcoin::Txid> parse_txid(const json& value) {
    if (!value.is_string()) return std::nullopt;
    auto txid = base::from_hex_fixed<bitcoin::Txid>(value.get<std::string>(), /*reversed=*/true);
    return txid ? std::optional(*txid) : std::nullopt;
}

// The script hash parameter, lower-cased as histories are keyed.
std::optional<std::string> parse_script_hash(const json& value) {
    if (!value.is_string()) return std::nullopt;
    // Decoding and encoding again is what lower-cases the digits, and it turns away anything but
    // 64 of them.
    auto bytes = base::from_hex(value.get<std::string>());
    if (!bytes || bytes->size() != 32) return std::nullopt;
    return base::to_hex(*bytes);
}

std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out += ',';
        out += part;
    }
    return out;
}

// The two chains serialize transactions differently, so the kind picks the parser; bytes that do
// not decode give nothing.
std::optional<bitcoin::Txid> txid_of(ChainKind kind, base::ByteSpan raw) {
    if (kind == ChainKind::Liquid) {
        auto tx = elements::parse_transaction(raw);
        return tx ? std::optional(elements::txid(*tx)) : std::nullopt;
    }
    auto tx = bitcoin::parse_transaction(raw);
    return tx ? std::optional(bitcoin::txid(*tx)) : std::nullopt;
}

using ErrorCode = boost::system::error_code;

// One client's connection, over TCP or TLS, with what it subscribed to.
class Connection {
public:
    virtual ~Connection() = default;
    // Appends to `buffer`, perhaps beyond the first newline; the size returned counts up to and
    // including that newline.
    virtual Task<std::tuple<ErrorCode, std::size_t>> read_line(std::string& buffer) = 0;
    virtual Task<std::tuple<ErrorCode, std::size_t>> write(asio::const_buffer bytes) = 0;

    // The flag goes up before the socket closes, so a coroutine that wakes with an error or after
    // a wait finds it set. Calling this again does no harm.
    void close() {
        closed = true;
        close_transport();
    }

    bool headers_subscribed = false;
    std::set<std::string> scripts;  // subscribed script hashes
    // The front text is the one being written and must stay in place until the write ends;
    // `writing` is true while a write_loop runs for this connection.
    std::deque<std::string> outbox;
    bool writing = false;
    bool closed = false;
    // While a batch's answer goes out in parts, other messages wait here for its end.
    bool answering = false;
    std::vector<std::string> held;

private:
    virtual void close_transport() = 0;
};

template <class Stream>
class StreamConnection final : public Connection {
public:
    explicit StreamConnection(Stream stream) : stream_(std::move(stream)) {}
    Task<std::tuple<ErrorCode, std::size_t>> read_line(std::string& buffer) override {
        return asio::async_read_until(stream_, asio::dynamic_buffer(buffer), '\n', kTuple);
    }
    Task<std::tuple<ErrorCode, std::size_t>> write(asio::const_buffer bytes) override {
        return asio::async_write(stream_, bytes, kTuple);
    }

private:
    void close_transport() override {
        ErrorCode ignored;
        // Under TLS this closes the socket beneath without a closing handshake. Pending reads and
        // writes then end with an error.
        stream_.lowest_layer().close(ignored);
    }
    Stream stream_;
};

}  // namespace

struct Server::Impl {
    // Counts the time the server spends making answers, leaving out what it waits for.
    class Busy {
    public:
        explicit Busy(Impl& impl) : impl_(impl), since_(std::chrono::steady_clock::now()) {}
        // Stops the clock on every way out of the scope.
        ~Busy() { pause(); }
        void pause() {
            // A second pause adds nothing, which the destructor relies on after an explicit one.
            // Past this test the mutex is taken, so never pause or destroy a running Busy while
            // holding it.
            if (!running_) return;
            running_ = false;
            std::lock_guard lock(impl_.mutex);
            impl_.busy += std::chrono::steady_clock::now() - since_;
        }
        void resume() {
            running_ = true;
            since_ = std::chrono::steady_clock::now();
        }

    private:
        Impl& impl_;
        std::chrono::steady_clock::time_point since_;
        bool running_ = true;
    };

    // `o` is moved from first, so the later initialisers read the member `options`, which is
    // declared before them. Accepting starts in the body, when all members exist.
    Impl(Chain c, ServerOptions o)
        : options(std::move(o)),
          chain(std::move(c)),
          shuffle(options.shuffle_seed),
          service(options.certificate) {
        service.start([this](tcp::socket socket) { return accept(std::move(socket)); });
    }

    ~Impl() {
        // The connections and held timers go before the context that their sockets and timers
        // belong to, and a client that connects after this (a wallet reconnecting while its
        // test ends) is turned away rather than kept past the context.
        on_io([this] {
            stopping = true;
            // close only marks and shuts each connection; serve erases it from `open` when it next
            // resumes, so this loop is not disturbed.
            for (const auto& c : open) c->close();
            open.clear();
            paused.clear();
        });
    }

    // Runs `work` on the service's thread and waits for it.
    void on_io(std::move_only_function<void()> work) {
        std::promise<void> done;
        auto finished = done.get_future();
        // Capturing by reference is sound because the caller waits below. Call this from another
        // thread only: on the service's own thread it would wait for a job that cannot start.
        asio::post(service.io(), [&] {
            work();
            done.set_value();
        });
        finished.wait();
    }

    Task<void> accept(tcp::socket socket) {
        {
            std::lock_guard lock(mutex);
            // Counted before the handshake, so clients that refuse the certificate are included.
            ++accepted;
        }
        ErrorCode ignored;
        // Small lines go out at once instead of waiting to be merged with later ones.
        socket.set_option(tcp::no_delay(true), ignored);
        if (!service.tls()) {
            co_return co_await serve(
                std::make_shared<StreamConnection<tcp::socket>>(std::move(socket)));
        }
        asio::ssl::stream<tcp::socket> stream(std::move(socket), *service.tls());
        auto [ec] = co_await stream.async_handshake(asio::ssl::stream_base::server, kTuple);
        if (ec) co_return;  // a client that refused the certificate
        co_await serve(
            std::make_shared<StreamConnection<asio::ssl::stream<tcp::socket>>>(std::move(stream)));
    }

    // The next line is read only once the last is answered, so a delayed or paused answer holds up
    // later requests of this client but not of others. The shared pointer keeps the connection
    // alive while the coroutine is suspended.
    Task<void> serve(std::shared_ptr<Connection> c) {
        if (stopping) {
            c->close();
            co_return;
        }
        open.insert(c);
        std::string buffer;
        for (;;) {
            auto [ec, n] = co_await c->read_line(buffer);
            if (ec || c->closed) break;
            // For "ping\nabc" n is 5: the line is "ping", and "abc" stays in the buffer as the
            // start of the next line.
            std::string line = buffer.substr(0, n - 1);
            buffer.erase(0, n);
            co_await answer(c, line);
            if (c->closed) break;
        }
        c->close();
        open.erase(c);
    }

    // What one line asks for, and the fault that takes it.
    Task<void> answer(const std::shared_ptr<Connection>& c, const std::string& line) {
        Busy busy(*this);
        // A line that does not parse gives a discarded value, which names no methods but can still
        // take a fault that is not tied to one.
        json request = json::parse(line, nullptr, /*allow_exceptions=*/false);
        ReceivedLine seen{{}, request.is_array()};
        // A single request is wrapped in an array of one, so that both forms share the loop.
        for (const json& r : request.is_array() ? request : json::array({request})) {
            if (r.is_object() && r.contains("method") && r["method"].is_string()) {
                seen.methods.push_back(r["method"].get<std::string>());
            }
        }
        // A batch counts as one line: one fault covers all of it, even if just one of its methods
        // matches.
        std::optional<Fault> fault = take_fault(seen);

        if (auto* slow = fault ? std::get_if<AnswerSlowly>(&*fault) : nullptr) {
            busy.pause();
            asio::steady_timer timer(service.io(), slow->delay);
            co_await timer.async_wait(kTuple);
            // The client may have gone during the delay.
            if (c->closed) co_return;
            busy.resume();
        }
        // Faults work on the whole text of an answer, so a batch that took one, even a mere delay,
        // is built as one string further down.
        if (!fault && request.is_array() && !request.empty()) {
            co_return co_await answer_in_parts(c, request, busy);
        }
        if (fault && std::holds_alternative<NotifyFirst>(*fault)) {
            // The lock covers reading the chain; write takes no lock itself and only queues the
            // message.
            std::lock_guard lock(mutex);
            write(c, notification("blockchain.headers.subscribe",
                                  json::array({header_json(chain, chain.tip_height())})));
        }
        if (auto* first = fault ? std::get_if<SendFirst>(&*fault) : nullptr) {
            // Sent as it stands, with no newline added; the real answer follows.
            write_raw(c, first->text);
        }
        if (auto* garbage = fault ? std::get_if<AnswerGarbage>(&*fault) : nullptr) {
            // The requests are never dispatched, so a subscription or broadcast in this line has
            // no effect.
            co_return write(c, garbage->line);
        }
        // When set, answer_one gives this error to each request with an id and does not dispatch
        // it.
        const AnswerError* refusal = fault ? std::get_if<AnswerError>(&*fault) : nullptr;

        // Answers are written as texts, so that an injected error object reaches the client
        // byte for byte as the test wrote it.
        std::vector<std::string> answers;
        if (request.is_discarded()) {
            answers.push_back(response(json(nullptr), RpcError{kParseError, "parse error"}).dump());
        } else if (request.is_array() && request.empty()) {
            answers.push_back(
                response(json(nullptr), RpcError{kInvalidRequest, "empty batch"}).dump());
        } else {
            for (const json& r : request.is_array() ? request : json::array({request})) {
                if (auto a = answer_one(c, r, refusal)) answers.push_back(std::move(*a));
            }
        }
        // The line held only notifications, which get no answer.
        if (answers.empty()) co_return;
        const bool batch = request.is_array() && !request.empty();
        if (batch && options.shuffle_seed != 0)
            std::shuffle(answers.begin(), answers.end(), shuffle);
        std::string text = batch ? "[" + join(answers) + "]" : answers.front();

        if (fault && std::holds_alternative<PauseHalfway>(*fault)) {
            busy.pause();
            // Set before the first half is queued: a notification written during the pause would
            // otherwise land in the middle of this line. write_part goes past the hold, while
            // write and write_raw respect it.
            c->answering = true;
            write_part(c, text.substr(0, text.size() / 2));
            // The test may call release before this point is reached; such a release is counted
            // and used up here instead of waiting.
            if (releases_pending > 0) {
                --releases_pending;
            } else {
                // A timer at the end of time never fires by itself; release wakes it by cancelling
                // it.
                auto timer = std::make_shared<asio::steady_timer>(
                    service.io(), asio::steady_timer::time_point::max());
                paused.push_back(timer);
                co_await timer->async_wait(kTuple);
            }
            c->answering = false;
            // Cuts off exactly what was sent: of 101 characters, 50 went before the pause and 51
            // follow. The held messages come after the newline.
            text.erase(0, text.size() / 2);
            text += '\n';
            for (std::string& message : std::exchange(c->held, {})) text += message;
            co_return write_part(c, std::move(text));
        }
        if (fault && std::holds_alternative<DropConnection>(*fault)) {
            busy.pause();
            text.resize(text.size() / 2);
            // Awaited directly, not queued, so that the half line is handed over before the
            // connection closes.
            co_await c->write(asio::buffer(text));
            c->close();
            co_return;
        }
        // Slow, notify-first, send-first and error faults end here too, with a whole line.
        write(c, std::move(text));
    }

    // A batch's answers as a server on a network delivers them: the line goes out part by part
    // while later answers are still being made, in shuffled order.
    Task<void> answer_in_parts(const std::shared_ptr<Connection>& c, const json& request,
                               Busy& busy) {
        std::vector<std::size_t> order(request.size());
        for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
        // Requests are also carried out in this order, not just answered in it; a seed of 0 keeps
        // the client's order.
        if (options.shuffle_seed != 0) std::shuffle(order.begin(), order.end(), shuffle);
        // Notifications that the batch itself causes, by a broadcast for instance, wait in `held`
        // until its line has ended.
        c->answering = true;
        std::string part = "[";
        bool first = true;
        for (std::size_t k : order) {
            auto a = answer_one(c, request[k], nullptr);
            if (!a) continue;
            // `first` decides on the comma because `part` is empty again after each part sent,
            // when a comma is still due.
            if (!first) part += ',';
            first = false;
            part += *a;
            // Tested after adding an answer, so a part can exceed the limit by up to one answer.
            if (part.size() >= kPartSize) {
                write_part(c, std::exchange(part, {}));
                // Lets the part go out before the next is made.
                busy.pause();
                co_await asio::post(service.io(), asio::use_awaitable);
                busy.resume();
                if (c->closed) co_return;
            }
        }
        // Nothing suspends between here and the last write_part, so no message can slip in before
        // the closing bracket.
        c->answering = false;
        if (first) {
            // Only notifications: no answer at all, as for a single one.
            part.clear();
        } else {
            part += "]\n";
        }
        for (std::string& message : std::exchange(c->held, {})) part += message;
        if (!part.empty()) write_part(c, std::move(part));
    }

    std::optional<Fault> take_fault(ReceivedLine seen) {
        std::lock_guard lock(mutex);
        // Every line is recorded, with or without a fault, and this is what received and
        // batch_sizes report.
        received.push_back(seen);
        // Rules are tried in the order they were injected and the first match wins; one without a
        // method matches every line.
        for (auto rule = rules.begin(); rule != rules.end(); ++rule) {
            const bool matches =
                !rule->method || std::find(seen.methods.begin(), seen.methods.end(),
                                           *rule->method) != seen.methods.end();
            if (!matches) continue;
            // Copied first, because erasing the rule destroys it. A rule with times of 2 serves
            // two matching lines and is then gone.
            Fault fault = rule->fault;
            if (--rule->times == 0) rules.erase(rule);
            return fault;
        }
        return std::nullopt;
    }

    static json response(const json& id, const std::variant<json, RpcError>& outcome) {
        json out{{"jsonrpc", "2.0"}, {"id", id}};
        if (const auto* e = std::get_if<RpcError>(&outcome)) {
            out["error"] = error_object(*e);
        } else {
            out["result"] = std::get<json>(outcome);
        }
        return out;
    }

    // The answer to one request; none for a notification.
    std::optional<std::string> answer_one(const std::shared_ptr<Connection>& c, const json& r,
                                          const AnswerError* refusal) {
        if (!r.is_object() || !r.contains("method") || !r["method"].is_string()) {
            return response(json(nullptr), RpcError{kInvalidRequest, "invalid request"}).dump();
        }
        // A notification returns before dispatch, so a subscription sent without an id is not
        // recorded.
        if (!r.contains("id")) return std::nullopt;
        const json& id = r["id"];
        if (refusal) {
            // The doubled braces are literal ones to fmt. The error text is pasted in unparsed, so
            // it may even be invalid JSON.
            return fmt::format(R"({{"jsonrpc":"2.0","id":{},"error":{}}})", id.dump(),
                               refusal->error_object);
        }
        // Absent params count as an empty list.
        const json params = r.value("params", json::array());
        if (!params.is_array()) {
            return response(id, RpcError{kInvalidParams, "params must be an array"}).dump();
        }
        auto outcome = dispatch(c, r["method"].get<std::string>(), params);
        // Pasting the hex spares a second pass over a possibly long transaction.
        if (auto* raw = std::get_if<RawResult>(&outcome)) {
            return fmt::format(R"({{"jsonrpc":"2.0","id":{},"result":{}}})", id.dump(), raw->json);
        }
        if (auto* e = std::get_if<RpcError>(&outcome)) return response(id, *e).dump();
        return response(id, std::get<json>(std::move(outcome))).dump();
    }

    std::variant<json, RpcError, RawResult> dispatch(const std::shared_ptr<Connection>& c,
                                                     const std::string& method,
                                                     const json& params) {
        // Held for the whole call, so an answer is made from one state of the chain; notify runs
        // under it and must not lock again.
        std::lock_guard lock(mutex);
        auto invalid = [&] { return RpcError{kInvalidParams, "invalid params for " + method}; };
        if (method == "server.version") return json::array({options.software, "1.4"});
        if (method == "server.ping") return json(nullptr);
        if (method == "blockchain.headers.subscribe") {
            c->headers_subscribed = true;
            return header_json(chain, chain.tip_height());
        }
        if (method == "blockchain.block.header") {
            if (params.empty() || !params[0].is_number_unsigned()) return invalid();
            // Compared at 64 bits before narrowing: 4294967296 is refused and not mistaken for
            // height 0. Negative and fractional numbers failed the test above.
            const auto height = params[0].get<std::uint64_t>();
            if (height > chain.tip_height()) {
                return RpcError{kNotFound, fmt::format("no block at height {}", height)};
            }
            return base::to_hex(*chain.header(static_cast<std::uint32_t>(height)));
        }
        if (method == "blockchain.transaction.get") {
            auto txid = params.empty() ? std::nullopt : parse_txid(params[0]);
            if (!txid) return invalid();
            if (params.size() > 1 && params[1] == true) {
                return RpcError{kInvalidParams, "verbose transactions are not served"};
            }
            const base::Bytes* raw = chain.transaction(*txid);
            if (!raw) return RpcError{kNotFound, "no transaction " + txid->to_string()};
            return RawResult{'"' + base::to_hex(*raw) + '"'};
        }
        if (method == "blockchain.scripthash.get_history") {
            auto hash = params.empty() ? std::nullopt : parse_script_hash(params[0]);
            if (!hash) return invalid();
            json entries = json::array();
            for (const HistoryItem& item : chain.history(*hash)) {
                json entry{{"tx_hash", item.txid.to_string()}, {"height", item.height}};
                // The key is left out, not null, for an item without a fee.
                if (item.fee) entry["fee"] = *item.fee;
                entries.push_back(std::move(entry));
            }
            return entries;
        }
        if (method == "blockchain.scripthash.subscribe") {
            auto hash = params.empty() ? std::nullopt : parse_script_hash(params[0]);
            if (!hash) return invalid();
            // Subscribing and reading the status happen under one lock, so no change falls between
            // them unnoticed.
            c->scripts.insert(*hash);
            auto status = chain.status(*hash);
            return status ? json(*status) : json(nullptr);
        }
        if (method == "blockchain.scripthash.unsubscribe") {
            auto hash = params.empty() ? std::nullopt : parse_script_hash(params[0]);
            if (!hash) return invalid();
            // True when the client had been subscribed.
            return c->scripts.erase(*hash) > 0;
        }
        if (method == "blockchain.transaction.broadcast") {
            if (params.empty() || !params[0].is_string()) return invalid();
            auto raw = base::from_hex(params[0].get<std::string>());
            if (!raw) return RpcError{kInvalidParams, "the transaction is not hex"};
            // Logged before decoding, so the log includes transactions that are then refused,
            // though not text that is not hex.
            broadcast_log.push_back(*raw);
            auto txid = txid_of(chain.kind(), *raw);
            if (!txid) return RpcError{1, "the transaction does not decode"};
            // The copy is what notify compares with. For a single request the client's
            // notifications are queued before its own answer; in a batch sent in parts they follow
            // it.
            Chain before = chain;
            chain.add_to_mempool(std::move(*raw));
            notify(before);
            return txid->to_string();
        }
        if (method == "blockchain.estimatefee") {
            if (params.empty() || !params[0].is_number_unsigned()) return invalid();
            auto found = chain.fee_estimates.find(params[0].get<std::uint32_t>());
            // Electrum's answer for having no estimate is -1.
            return found == chain.fee_estimates.end() ? json(-1) : json(found->second);
        }
        return RpcError{kMethodNotFound, "unknown method " + method};
    }

    // Tells every subscriber what changed from `before` to the chain now served. The caller
    // holds the mutex.
    void notify(const Chain& before) {
        const std::uint32_t tip = chain.tip_height();
        // Comparing the headers catches a reorganisation that ends at the same height. The earlier
        // chain is asked for this height only when both tips are equal, so the block exists in
        // both.
        const bool new_tip =
            tip != before.tip_height() || *chain.header(tip) != *before.header(tip);
        // Connections already closed may still be listed until serve erases them; write drops what
        // is meant for them.
        for (const auto& c : open) {
            if (new_tip && c->headers_subscribed) {
                write(c, notification("blockchain.headers.subscribe",
                                      json::array({header_json(chain, tip)})));
            }
            for (const std::string& hash : c->scripts) {
                auto now = chain.status(hash);
                // Only script hashes whose status changed are reported; one without a status now
                // is sent as null.
                if (now == before.status(hash)) continue;
                write(c, notification("blockchain.scripthash.subscribe",
                                      json::array({hash, now ? json(*now) : json(nullptr)})));
            }
        }
    }

    void write(const std::shared_ptr<Connection>& c, const json& message) {
        // dump without an indent puts in no line breaks, so a message is always one line.
        write(c, message.dump());
    }

    void write(const std::shared_ptr<Connection>& c, std::string line) {
        write_raw(c, std::move(line) + "\n");
    }

    void write_raw(const std::shared_ptr<Connection>& c, std::string text) {
        if (c->closed) return;
        // All messages but the batch's own parts pass through here, which keeps them out of an
        // unfinished line.
        if (c->answering) {
            c->held.push_back(std::move(text));
            return;
        }
        write_part(c, std::move(text));
    }

    void write_part(const std::shared_ptr<Connection>& c, std::string text) {
        if (c->closed) return;
        c->outbox.push_back(std::move(text));
        // A stream allows one write at a time, so a running loop is left to pick up the new text.
        if (c->writing) return;
        c->writing = true;
        asio::co_spawn(service.io(), write_loop(c), asio::detached);
    }

    Task<void> write_loop(std::shared_ptr<Connection> c) {
        while (!c->outbox.empty() && !c->closed) {
            // The buffer points into the front string. Appending to a deque does not move its
            // elements, so texts can be queued during the write.
            auto [ec, n] = co_await c->write(asio::buffer(c->outbox.front()));
            if (ec) {
                c->close();
                break;
            }
            c->outbox.pop_front();
        }
        // Cleared with no suspension after the loop's last test, so no text can be queued and left
        // without a loop.
        c->writing = false;
    }

    // Const, so both threads may read it without the lock.
    const ServerOptions options;
    std::set<std::shared_ptr<Connection>> open;              // on the service's thread
    std::deque<std::shared_ptr<asio::steady_timer>> paused;  // on the service's thread
    // Releases that came while nothing was paused, each of which lets one later pause through.
    std::size_t releases_pending = 0;                        // on the service's thread
    bool stopping = false;                                   // on the service's thread

    mutable std::mutex mutex;  // over what the test thread reads and changes
    Chain chain;
    std::deque<FaultRule> rules;
    std::vector<ReceivedLine> received;
    std::vector<base::Bytes> broadcast_log;
    std::size_t accepted = 0;
    std::chrono::nanoseconds busy{0};
    std::mt19937_64 shuffle;

    loopback::Service service;  // last, so that it stops first
};

Server::Server(Chain chain, ServerOptions options)
    : impl_(std::make_unique<Impl>(std::move(chain), std::move(options))) {}

Server::~Server() = default;

std::uint16_t Server::port() const {
    return impl_->service.port();
}

std::string Server::url(std::string_view host) const {
    return fmt::format("{}://{}:{}", impl_->service.tls() ? "ssl" : "tcp", host, port());
}

// Runs on the service's thread because notify walks the open connections, and locks because other
// calls read the chain. On return the notifications are queued, not necessarily sent.
void Server::set_chain(Chain chain) {
    impl_->on_io([impl = impl_.get(), &chain] {
        std::lock_guard lock(impl->mutex);
        Chain before = std::exchange(impl->chain, std::move(chain));
        impl->notify(before);
    });
}

Chain Server::chain() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->chain;
}

void Server::inject(FaultRule rule) {
    std::lock_guard lock(impl_->mutex);
    impl_->rules.push_back(std::move(rule));
}

// New clients are still accepted afterwards.
void Server::drop_connections() {
    impl_->on_io([impl = impl_.get()] {
        for (const auto& c : impl->open) c->close();
    });
}

void Server::release() {
    impl_->on_io([impl = impl_.get()] {
        if (impl->paused.empty()) {
            ++impl->releases_pending;
            return;
        }
        // The longest-waiting answer goes first. Its coroutine resumes later, so the second half
        // may not be out when release returns.
        impl->paused.front()->cancel();
        impl->paused.pop_front();
    });
}

std::vector<ReceivedLine> Server::received() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->received;
}

std::vector<base::Bytes> Server::broadcasts() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->broadcast_log;
}

std::chrono::nanoseconds Server::busy() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->busy;
}

// The total accepted so far, closed connections included.
std::size_t Server::connections() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->accepted;
}

// One entry per line that names the method: a batch of three such requests and a ping gives 3, a
// single request gives 1, and other lines are skipped.
std::vector<std::size_t> batch_sizes(const Server& server, std::string_view method) {
    std::vector<std::size_t> out;
    for (const auto& line : server.received()) {
        const auto n = std::count(line.methods.begin(), line.methods.end(), method);
        if (n > 0) out.push_back(static_cast<std::size_t>(n));
    }
    return out;
}

// Builds one batch answer giving the same result to ids 0 to ids - 1, sent in place of the real
// answer to a line that names the method. It fits only requests numbered from 0; with ids of 2 and
// a result of null, ids 0 and 1 both get null.
FaultRule lie(std::string method, std::string_view result_json, int ids) {
    std::string line = "[";
    for (int id = 0; id < ids; ++id) {
        if (id > 0) line += ',';
        line += R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":)" +
                std::string(result_json) + "}";
    }
    line += "]";
    return {AnswerGarbage{line}, std::move(method)};
}

}  // namespace fake_electrum
