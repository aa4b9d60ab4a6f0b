/*
 * Runs Electrum calls as blocking functions on top of a session that answers through callbacks. A
 * public method encodes its parameters with the wire helpers and passes them to `single` or
 * `batch_of`, which send them through `execute` and decode each reply body with the reader they
 * were given. `execute` waits on a future for the outcome and alone decides whether to send again.
 * Raw batches and the streaming form of `transactions` call `execute` directly, because they treat
 * their replies differently. A client comes into being only after the session has connected and
 * the server's version is stored.
 */
#include "platform/electrum/src/client.h"

#include <fmt/format.h>

#include <future>
#include <utility>

#include "platform/base/src/expected.h"
#include "platform/base/src/log.h"
#include "platform/electrum/src/session.h"
#include "platform/electrum/src/wire.h"

namespace electrum {
namespace {

constexpr std::string_view kLogTarget = "electrum::client";

}  // namespace

// Lives behind a pointer, so that moving a Client leaves the session, and whatever its callbacks
// refer to, at the same address.
struct Client::Impl {
    Impl(const Endpoint& e, Options o)
        : endpoint(e),
          options(std::move(o)),
          session(e, detail::Settings{.proxy = options.proxy,
                                      .timeout = options.timeout.value_or(kDefaultTimeout),
                                      .client_name = options.client_name,
                                      .protocol_version = std::string(kProtocolVersion)}) {}

    // Puts the server's host and port into the error, so that callers need to give only the kind
    // and the detail.
    Error failure(Error::Kind kind, std::string detail) const {
        return Error::of(kind, endpoint.server(), std::move(detail));
    }

    // For a request that the server answered with an error: the detail is the method, and the
    // server's own error object is kept beside it in compact form.
    Error refused(std::string_view method, std::string_view object) const {
        Error e = failure(Error::Kind::Server, std::string(method));
        e.error_object.text = codec::json::compact_json(object);
        return e;
    }

    // Sends the requests, again on a new connection while the connection is what failed.
    std::expected<detail::Replies, Error> execute(const std::vector<jsonrpc::Request>& requests,
                                                  bool batch,
                                                  const detail::ReplyArrived& arrived = {}) {
        std::vector<Error> failures;
        // `attempt` counts from 0 and the limit is tested after a failure, so `retries` = 1 allows
        // two sends, and 0 allows one.
        for (unsigned attempt = 0;; ++attempt) {
            // A promise can be fulfilled only once, so each attempt needs its own. It moves into
            // the callback, while the future stays here to be waited on.
            std::promise<std::expected<detail::Replies, Error>> answered;
            auto answer = answered.get_future();
            session.submit(
                requests, batch,
                [answered = std::move(answered)](auto&& result) mutable {
                    answered.set_value(std::move(result));
                },
                arrived);
            // Blocks until the callback has run. A callback that itself made a call on the
            // session's I/O thread would therefore wait for an answer which that thread has to
            // deliver.
            auto result = answer.get();
            // Success means that the replies came in, not that the server accepted each request: a
            // refusal is a reply with `is_error` set, which the callers check, and is therefore
            // not sent again.
            if (result) return result;
            failures.push_back(std::move(result.error()));
            // Only a failure of the connection is worth a new attempt; another kind ends the loop
            // at once, even with retries left.
            if (!failures.back().is_transport_failure() || attempt >= options.retries) break;
            VM_WARN("{} on {} failed, trying again: {}", requests.front().method, endpoint.server(),
                    failures.back().what());
        }
        // A lone failure is returned as it is. With more, the list is returned whatever the last
        // one was: a timeout followed by a failure of another kind still gives AllAttemptsFailed
        // with both, oldest first.
        if (failures.size() == 1) return std::unexpected(std::move(failures.front()));
        Error all = failure(Error::Kind::AllAttemptsFailed, {});
        all.attempts = std::move(failures);
        return std::unexpected(std::move(all));
    }

    // One request of `method` per parameter list.
    static std::vector<jsonrpc::Request> requests_of(std::string_view method,
                                                     std::vector<std::string> params) {
        std::vector<jsonrpc::Request> requests;
        requests.reserve(params.size());
        // `params` was taken by value, so its strings can be moved; the method name is copied into
        // each request.
        for (std::string& p : params) requests.push_back({std::string(method), std::move(p)});
        return requests;
    }

    // One batch of `method`, one request per parameter list, each answer read by `read`.
    template <class Read>
    auto batch_of(std::string_view method, std::vector<std::string> params, Read read)
        -> std::expected<
            std::vector<typename std::invoke_result_t<Read, std::string_view>::value_type>, Error> {
        using T = typename std::invoke_result_t<Read, std::string_view>::value_type;
        // An empty batch is no valid JSON-RPC request, and there is nothing to ask.
        if (params.empty()) return std::vector<T>{};
        // An error from `execute` leaves the function here, so below this line there are replies
        // to read.
        auto replies = VM_TRY(execute(requests_of(method, std::move(params)), /*batch=*/true));
        std::vector<T> out;
        out.reserve(replies.size());
        for (const detail::Reply& reply : replies) {
            // One refused or unreadable answer fails the whole batch and drops the values read so
            // far. As the loop follows the order of the replies, the first such answer decides the
            // error.
            if (reply.is_error) return std::unexpected(refused(method, reply.body));
            auto value = read(reply.body);
            if (!value) return std::unexpected(invalid_answer(method, value.error()));
            out.push_back(std::move(*value));
        }
        return out;
    }

    // One request of `method`, not as a batch.
    template <class Read>
    auto single(std::string_view method, std::string params, Read read)
        -> std::expected<typename std::invoke_result_t<Read, std::string_view>::value_type, Error> {
        auto replies =
            VM_TRY(execute({jsonrpc::Request{std::string(method), std::move(params)}}, false));
        // Relies on `execute` giving one reply for each request, so that a successful result is
        // not empty.
        const detail::Reply& reply = replies.front();
        if (reply.is_error) return std::unexpected(refused(method, reply.body));
        auto value = read(reply.body);
        if (!value) return std::unexpected(invalid_answer(method, value.error()));
        // The reader's own error is only text for a message, so the value is taken out and wrapped
        // again in the result type that carries an Error.
        return std::move(*value);
    }

    // `why` completes the sentence after "is", so a reader's error text has to be worded to fit
    // there.
    Error invalid_answer(std::string_view method, std::string_view why) const {
        return failure(Error::Kind::Protocol, fmt::format("the answer to {} is {}", method, why));
    }

    Endpoint endpoint;
    Options options;
    // Empty until `connect` stores the version here; no later call writes it, including one that
    // is sent again.
    ServerVersion version;
    // Declared after `options` because its initializer reads them, and members are initialized in
    // the order of declaration. Being last, it is also destroyed first, while the other members
    // still exist.
    detail::Session session;
};

std::expected<Client, Error> Client::connect(const Endpoint& endpoint, Options options) {
    auto impl = std::make_unique<Impl>(endpoint, std::move(options));
    std::promise<std::expected<ServerVersion, Error>> connected;
    auto outcome = connected.get_future();
    // Opening does not go through `execute`, so `options.retries` has no effect on it.
    impl->session.connect([connected = std::move(connected)](auto&& result) mutable {
        connected.set_value(std::move(result));
    });
    // On failure this returns the error, and `impl` goes out of scope together with its session,
    // so no half-connected Client is handed out.
    impl->version = VM_TRY(outcome.get());
    return Client(std::move(impl));
}

std::expected<Client, Error> Client::connect(std::string_view url, Options options) {
    // A malformed address is reported before any connection is tried.
    const Endpoint endpoint = VM_TRY(parse_endpoint(url));
    return connect(endpoint, std::move(options));
}

// These members are defined here because destroying the pointer needs the complete Impl, which the
// header only declares. A moved-from Client holds no Impl, so it may only be assigned to or
// destroyed.
Client::Client(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

const Endpoint& Client::endpoint() const {
    return impl_->endpoint;
}
const ServerVersion& Client::server_version() const {
    return impl_->version;
}

std::expected<codec::json::RawValue, Error> Client::call(std::string_view method,
                                                         std::string_view params) {
    return impl_->single(method, std::string(params), [](std::string_view body) {
        // The result is spelled out as a wire::Read because `single` takes its value type and its
        // error from what the reader returns. This reader has no failing case of its own.
        return wire::Read<codec::json::RawValue>(
            codec::json::RawValue{codec::json::compact_json(body)});
    });
}

std::expected<std::vector<codec::json::RawValue>, Error> Client::batch(
    std::span<const jsonrpc::Request> requests) {
    if (requests.empty()) return std::vector<codec::json::RawValue>{};
    // The requests may name different methods, so `batch_of` does not fit. The span is copied into
    // the vector that `execute` takes.
    auto replies = VM_TRY(impl_->execute({requests.begin(), requests.end()}, /*batch=*/true));
    std::vector<codec::json::RawValue> out;
    out.reserve(replies.size());
    for (std::size_t k = 0; k < replies.size(); ++k) {
        if (replies[k].is_error) {
            // The k-th reply belongs to the k-th request, which is where the refused method's name
            // comes from.
            return std::unexpected(impl_->refused(requests[k].method, replies[k].body));
        }
        out.push_back({codec::json::compact_json(replies[k].body)});
    }
    return out;
}

std::expected<HeaderNotification, Error> Client::subscribe_headers() {
    return impl_->single("blockchain.headers.subscribe", wire::no_params(), wire::header);
}

std::expected<std::vector<base::Bytes>, Error> Client::block_headers(
    std::span<const std::uint32_t> heights) {
    std::vector<std::string> params;
    params.reserve(heights.size());
    // One request per height, repeated heights included, so that result k belongs to heights[k].
    for (std::uint32_t height : heights) params.push_back(wire::height_params(height));
    return impl_->batch_of("blockchain.block.header", std::move(params), wire::hex_bytes);
}

std::expected<std::vector<base::Bytes>, Error> Client::transactions(
    std::span<const bitcoin::Txid> txids) {
    std::vector<std::string> params;
    params.reserve(txids.size());
    for (const bitcoin::Txid& txid : txids) params.push_back(wire::txid_params(txid));
    return impl_->batch_of("blockchain.transaction.get", std::move(params), wire::hex_bytes);
}

std::expected<void, Error> Client::transactions(
    std::span<const bitcoin::Txid> txids, std::function<void(std::size_t, base::Bytes)> arrived) {
    constexpr std::string_view method = "blockchain.transaction.get";
    if (txids.empty()) return {};
    std::vector<std::string> params;
    params.reserve(txids.size());
    for (const bitcoin::Txid& txid : txids) params.push_back(wire::txid_params(txid));

    // Kept across attempts, on the I/O thread while a call runs and here once it is over.
    struct Handed {
        std::function<void(std::size_t, base::Bytes)> arrived;
        // True at k once transaction k has been handed over. It outlives a broken connection,
        // which is how a place is kept from being handed over twice.
        std::vector<bool> places;
    };
    // Shared, because `show` is copied into the session's callback and must see the same flags as
    // the loop below.
    auto handed = std::make_shared<Handed>(std::move(arrived), std::vector<bool>(txids.size()));
    const auto show = [handed](std::size_t place, detail::Reply& reply) {
        // A place already handed over keeps its body. Say the first connection breaks after place
        // 0 of three: on the second, answer 0 is left alone here and only checked below, while 1
        // and 2 are handed over and emptied.
        if (reply.is_error || handed->places[place]) return;
        auto bytes = wire::hex_bytes(reply.body);
        // An answer that does not read stays in the reply, and fails the call below.
        if (!bytes) return;
        handed->places[place] = true;
        // The empty body tells the loop below that this answer was read and delivered, so that it
        // is not decoded again.
        reply.body = std::string();
        handed->arrived(place, std::move(*bytes));
    };
    const auto replies =
        VM_TRY(impl_->execute(Impl::requests_of(method, std::move(params)), true, show));
    // As the call without `arrived` reads them: the first answer, in request order, that was
    // refused or does not read is the error. An answer handed over in full on this connection
    // left an empty body (no JSON value is empty).
    for (std::size_t k = 0; k < replies.size(); ++k) {
        if (replies[k].is_error) return std::unexpected(impl_->refused(method, replies[k].body));
        if (replies[k].body.empty()) continue;
        auto bytes = wire::hex_bytes(replies[k].body);
        if (!bytes) return std::unexpected(impl_->invalid_answer(method, bytes.error()));
        // Reached by an answer that reads well but was not handed over by `show`; `arrived` then
        // runs on the calling thread.
        if (!handed->places[k]) {
            handed->places[k] = true;
            handed->arrived(k, std::move(*bytes));
        }
    }
    return {};
}

std::expected<std::vector<std::vector<HistoryEntry>>, Error> Client::histories(
    std::span<const ScriptHash> script_hashes) {
    std::vector<std::string> params;
    params.reserve(script_hashes.size());
    for (const ScriptHash& hash : script_hashes) params.push_back(wire::script_hash_params(hash));
    return impl_->batch_of("blockchain.scripthash.get_history", std::move(params), wire::history);
}

std::expected<std::optional<ScriptStatus>, Error> Client::subscribe_script_hash(
    const ScriptHash& script_hash) {
    return impl_->single("blockchain.scripthash.subscribe", wire::script_hash_params(script_hash),
                         wire::status);
}

std::expected<bitcoin::Txid, Error> Client::broadcast(base::ByteSpan transaction) {
    return impl_->single("blockchain.transaction.broadcast", wire::hex_params(transaction),
                         wire::txid);
}

std::expected<std::vector<double>, Error> Client::estimate_fees(
    std::span<const std::uint32_t> targets) {
    std::vector<std::string> params;
    params.reserve(targets.size());
    for (std::uint32_t blocks : targets) params.push_back(wire::blocks_params(blocks));
    return impl_->batch_of("blockchain.estimatefee", std::move(params), wire::fee_rate);
}

std::vector<HeaderNotification> Client::take_header_notifications() {
    // Sends nothing and does not wait for the server: it empties what the session has queued.
    return impl_->session.take_header_notifications();
}

std::vector<ScriptHashNotification> Client::take_script_hash_notifications() {
    return impl_->session.take_script_hash_notifications();
}

}  // namespace electrum
