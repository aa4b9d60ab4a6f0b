/*
 * Runs the exchange with the device as a state machine: calls change the queue, the pending
 * request and the state, and append effects instead of doing I/O. A request enters the queue,
 * send_next encodes the front one and makes it pending, and on_value matches incoming values to it
 * by message id, gathers chunked results and runs the request's decoder. A reply, an error or a
 * time-out ends in finish_pending, which must run before send_next, since that does nothing while
 * a request is pending. reset is the common way back to Closed and answers whatever is still open.
 */
#include "velmarin_wallet/src/jade/manager.h"

#include <fmt/format.h>

#include "platform/base/src/log.h"
#include "platform/base/src/overloaded.h"
#include "platform/codec/src/cbor/diagnostic.h"

namespace velmarin_wallet::jade {

namespace {
constexpr std::string_view kLogTarget = "velmarin_wallet::jade";
using protocol::Request;
}  // namespace

std::string debug_text(ReqId id) {
    return fmt::format("ReqId({})", id.value);
}

Duration timeout_of(const Request& request) {
    return std::visit(
        [](const auto& r) -> Duration {
            using T = std::remove_cvref_t<decltype(r)>;
            if constexpr (std::is_same_v<T, protocol::GetMasterBlindingKeyParams>) {
                return r.only_if_silent ? kShortTimeout : kLongTimeout;
            } else if constexpr (std::is_same_v<T, protocol::AuthUserParams> ||
                                 std::is_same_v<T, protocol::GetReceiveAddressParams> ||
                                 std::is_same_v<T, protocol::SignMessageParams> ||
                                 std::is_same_v<T, protocol::GetSignatureParams> ||
                                 std::is_same_v<T, protocol::SignLiquidTxParams> ||
                                 std::is_same_v<T, protocol::TxInputParams> ||
                                 std::is_same_v<T, protocol::SignPsbtParams> ||
                                 std::is_same_v<T, protocol::RegisterMultisigParams> ||
                                 std::is_same_v<T, protocol::DebugSetMnemonicParams> ||
                                 std::is_same_v<T, Request::Generic>) {
                return kLongTimeout;
            } else {
                // A kind not named above lands here, so a new one that waits for the user must
                // join the list or it times out after 10 s.
                return kShortTimeout;
            }
        },
        request.kind);
}

void Jade::open(const std::string& name, Effects& effects) {
    // The Close needs the old id, which reset clears, so it comes first. Requests of the earlier
    // opening are answered with Disconnected, not carried over to the new one.
    if (device_) effects.push_back(effect::Device{*device_, device::Close{}});
    reset(effects);
    device_ = device::DeviceId::make();
    state_ = State::Opening;
    effects.push_back(effect::Device{*device_, device::Open{name}});
}

void Jade::close(Effects& effects) {
    if (device_) effects.push_back(effect::Device{*device_, device::Close{}});
    // The caller gets no effect::Closed for its own close. Later transport events for this id are
    // dropped in on_device, because device_ is empty by then.
    reset(effects);
}

void Jade::request(ReqId id, Request request, Effects& effects) {
    // Taken before the call below: the order in which arguments are initialised is unspecified, so
    // the move could empty the request first.
    const Duration timeout = timeout_of(request);
    request_with_timeout(id, std::move(request), timeout, effects);
}

void Jade::request_with_timeout(ReqId id, Request request, Duration timeout, Effects& effects) {
    // Only Closed refuses. While Opening, the request stays queued until the Opened event calls
    // send_next.
    if (state_ == State::Closed) {
        effects.push_back(effect::Response{id, std::unexpected(Error{error::Disconnected{}})});
        return;
    }
    queue_.push_back(Queued{std::move(request), timeout, id});
    send_next(effects);
}

void Jade::update(Input input, Effects& effects) {
    std::visit(base::Overloaded{
                   [&](input::Device& d) { on_device(d.id, std::move(d.event), effects); },
                   [&](input::Timer& t) { on_timer(t.id, effects); },
               },
               input);
}

void Jade::on_device(device::DeviceId id, device::Event event, Effects& effects) {
    if (!device_ || *device_ != id) {
        VM_DEBUG("ignore an event of an old device");
        return;
    }
    if (std::holds_alternative<device::Opened>(event)) {
        // A repeated Opened must not announce the device a second time.
        if (state_ != State::Opening) return;
        state_ = State::Open;
        effects.push_back(effect::Opened{});
        send_next(effects);
    } else if (auto* failed = std::get_if<device::Failed>(&event)) {
        reset(effects);
        effects.push_back(effect::Failed{failed->error.what()});
    } else if (std::holds_alternative<device::Closed>(event)) {
        reset(effects);
        effects.push_back(effect::Closed{"the device is gone"});
    } else {
        decoder_.push(std::get<device::Data>(event).bytes);
        // Every complete value is handled, in order; bytes that can start no value end the
        // device and take what followed them along.
        while (device_ && *device_ == id) {
            auto next = decoder_.next_message();
            if (!next) {
                const std::string text = next.error().what();
                VM_WARN("Jade disconnected: {}", text);
                effects.push_back(effect::Device{id, device::Close{}});
                reset(effects);
                effects.push_back(effect::Closed{text});
                return;
            }
            // No complete value is buffered; the decoder keeps the partial bytes for the next Data
            // event.
            if (!*next) return;
            on_value(std::move(**next), effects);
        }
    }
}

void Jade::on_value(::codec::cbor::Value value, Effects& effects) {
    // A malformed frame does not end the pending request, which goes on waiting for a valid reply
    // or its timer.
    auto frame = protocol::RawResponse::from_value(value);
    if (!frame) {
        VM_WARN("drop an invalid Jade message: {}", frame.error());
        return;
    }
    if (!pending_) {
        VM_WARN("drop an unexpected Jade message {}", frame->id);
        return;
    }
    // A late reply to a request that has timed out carries an older id and stops here, so it
    // cannot answer the request sent after it.
    if (frame->id != pending_->current_id) {
        VM_WARN("drop a Jade message with an unknown id {}, expected {}", frame->id,
                pending_->current_id);
        return;
    }
    VM_DEBUG("Jade reply {}", frame->id);
    // An error also ends a request whose chunks are partly gathered; those chunks go with
    // pending_.
    if (frame->error) {
        finish_pending(std::unexpected(Error{
                           error::Jade{frame->error->code, std::move(frame->error->message)}}),
                       effects);
        send_next(effects);
        return;
    }
    ::codec::cbor::Value result =
        frame->result ? std::move(*frame->result) : ::codec::cbor::Value{};
    const std::uint64_t seqnum = frame->seqnum.value_or(1);
    const std::uint64_t seqlen = frame->seqlen.value_or(1);
    // The second test catches a follow-up without sequence fields: it reads as 1 of 1 and, with
    // next_chunk at 2, fails below as out of order instead of passing for the whole result.
    if (seqlen >= 2 || pending_->next_chunk >= 2) {
        auto* chunk = result.get_if<::codec::cbor::ByteString>();
        if (chunk == nullptr) {
            finish_pending(
                std::unexpected(Error::protocol(fmt::format("unexpected chunked result: {}",
                                                            ::codec::cbor::diagnostic(result)))),
                effects);
            send_next(effects);
            return;
        }
        if (seqnum != pending_->next_chunk) {
            finish_pending(std::unexpected(Error::protocol(
                               fmt::format("unexpected chunk {} of {}", seqnum, seqlen))),
                           effects);
            send_next(effects);
            return;
        }
        pending_->chunks.insert(pending_->chunks.end(), chunk->bytes.begin(), chunk->bytes.end());
        pending_->next_chunk += 1;
        // With seqlen 3, chunks 1 and 2 each lead to a fetch of the next one; chunk 3 falls
        // through and the joined bytes go to the decoder as one byte string.
        if (seqnum < seqlen) {
            request_next_chunk(seqnum + 1, seqlen, effects);
            return;
        }
        result = ::codec::cbor::ByteString{std::exchange(pending_->chunks, {})};
    }
    auto decoded = pending_->decoder(std::move(result));
    if (!decoded) VM_WARN("Jade reply decoding failed: {}", decoded.error().what());
    finish_pending(std::move(decoded), effects);
    send_next(effects);
}

void Jade::on_timer(timer_mng::TimerId id, Effects& effects) {
    // Timers are not cancelled when a reply arrives, so those of finished requests and earlier
    // chunks still expire; the id comparison drops them.
    if (!pending_ || pending_->timer != id) return;
    VM_WARN("Jade request timeout");
    finish_pending(std::unexpected(Error{error::Timeout{}}), effects);
    send_next(effects);
}

// The counter is not reset with the device, so ids keep rising across openings.
std::string Jade::take_message_id() {
    return std::to_string(next_id_++);
}

void Jade::send_next(Effects& effects) {
    if (state_ != State::Open || pending_) return;
    // A request that cannot be built or encoded is answered with its error and the loop tries the
    // next one; it ends once one is on its way or the queue is empty.
    while (!queue_.empty()) {
        Queued next = std::move(queue_.front());
        queue_.pop_front();
        const std::string id = take_message_id();
        VM_DEBUG("Jade request {}: {}", id, next.request.debug());
        auto params = next.request.params();
        if (!params) {
            effects.push_back(
                effect::Response{next.id, std::unexpected(std::move(params.error()))});
            continue;
        }
        auto written = write(id, next.request.method(), *params, effects);
        if (!written) {
            effects.push_back(
                effect::Response{next.id, std::unexpected(std::move(written.error()))});
            continue;
        }
        // The time-out runs from the sending, so time spent in the queue does not count.
        const auto timer = timer_mng::TimerId::make();
        effects.push_back(effect::StartTimer{timer, next.timeout});
        pending_ = Pending{
            .current_id = id,
            .request_id = id,
            .method = std::string(next.request.method()),
            .chunks = {},
            .timeout = next.timeout,
            .decoder = next.request.decoder(),
            .id = next.id,
            .timer = timer,
            .next_chunk = 1,
        };
        return;
    }
}

// Success means that the Write effect was appended, not that the device has received the bytes.
std::expected<void, Error> Jade::write(const std::string& id, std::string_view method,
                                       const std::optional<::codec::cbor::Value>& params,
                                       Effects& effects) {
    if (!device_) return std::unexpected(Error{error::Disconnected{}});
    auto bytes = codec::encode_request(id, method, params);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    VM_DEBUG("Jade request {}: {}, {} bytes", id, method, bytes->size());
    effects.push_back(effect::Device{*device_, device::Write{std::move(*bytes)}});
    return {};
}

// Fetches go out under fresh ids while origid stays that of the request. If the request was "7",
// chunk 2 is fetched as "8" and chunk 3 as "9", both with origid "7".
void Jade::request_next_chunk(std::uint64_t seqnum, std::uint64_t seqlen, Effects& effects) {
    const std::string id = take_message_id();
    const protocol::GetExtendedDataParams params{
        .origid = pending_->request_id,
        .orig = pending_->method,
        .seqnum = seqnum,
        .seqlen = seqlen,
    };
    auto written =
        write(id, "get_extended_data", protocol::get_extended_data_params(params), effects);
    if (!written) {
        finish_pending(std::unexpected(std::move(written.error())), effects);
        send_next(effects);
        return;
    }
    const auto timer = timer_mng::TimerId::make();
    // Each chunk gets the full time-out again, so a long chunked reply may take longer in total
    // than one time-out.
    effects.push_back(effect::StartTimer{timer, pending_->timeout});
    // From here on only the reply to this fetch and its own timer are accepted.
    pending_->current_id = id;
    pending_->timer = timer;
}

void Jade::finish_pending(std::expected<protocol::Response, Error> result, Effects& effects) {
    if (!pending_) return;
    // Copied out first, since the reset destroys the record that holds it.
    const ReqId id = pending_->id;
    pending_.reset();
    effects.push_back(effect::Response{id, std::move(result)});
}

// Answers the pending request first, then the queued ones in arrival order. It sends no Close to
// the transport; callers that need one append it themselves.
void Jade::reset(Effects& effects) {
    state_ = State::Closed;
    device_.reset();
    // Drops a partly received value, so that the next device's bytes are not read as its
    // continuation.
    decoder_.clear();
    if (pending_) {
        const ReqId id = pending_->id;
        pending_.reset();
        effects.push_back(effect::Response{id, std::unexpected(Error{error::Disconnected{}})});
    }
    while (!queue_.empty()) {
        const ReqId id = queue_.front().id;
        queue_.pop_front();
        effects.push_back(effect::Response{id, std::unexpected(Error{error::Disconnected{}})});
    }
}

}  // namespace velmarin_wallet::jade
