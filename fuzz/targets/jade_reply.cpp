// What the hardware signer sends back over its serial line: CBOR values back to back, arriving in
// pieces of any size; each value is a reply frame whose result the request's own decoder reads.
#include <algorithm>
#include <utility>
#include <variant>

#include "fuzz/harness/target.h"
#include "platform/codec/src/cbor/decode.h"
#include "platform/codec/src/cbor/encode.h"
#include "velmarin_wallet/src/jade/codec.h"
#include "velmarin_wallet/src/jade/protocol.h"

namespace {

namespace cbor = codec::cbor;
namespace protocol = velmarin_wallet::jade::protocol;
using protocol::Request;

// The decoders of every request that needs no more than its default parameters to exist.
template <std::size_t... I>
std::vector<protocol::Decoder> make_decoders(std::index_sequence<I...>) {
    std::vector<protocol::Decoder> out;
    const auto add = [&]<std::size_t N>() {
        using Kind = std::variant_alternative_t<N, Request::Kind>;
        // The test has to be made at compile time: for a kind without a default constructor,
        // Kind{} would not compile. Such kinds are left out, so their decoders are not tried.
        if constexpr (std::is_default_constructible_v<Kind>)
            out.push_back(Request(Kind{}).decoder());
    };
    (add.template operator()<I>(), ...);
    // The fold calls add once for each index, in the order of the alternatives in Request::Kind.
    return out;
}
const std::vector<protocol::Decoder>& decoders() {
    // Built on the first call and kept for the life of the process, so later inputs do not pay for
    // it again.
    static const auto all =
        make_decoders(std::make_index_sequence<std::variant_size_v<Request::Kind>>());
    return all;
}

// Takes one whole value through the steps a reply goes through. A value that is no frame must be
// refused with a reason, and a frame without a result ends here. A result is given to every
// decoder in the list, since the frame is read without knowing the request it answers; a decoder
// may refuse it.
void read_reply(const cbor::Value& value) {
    const auto frame = protocol::RawResponse::from_value(value);
    if (!frame) {
        FUZZ_CHECK(!frame.error().empty(), "a refused frame without a reason");
        return;
    }
    if (!frame->result) return;
    for (const protocol::Decoder decoder : decoders()) {
        if (const auto response = decoder(*frame->result)) (void)response->debug();
    }
    (void)protocol::AuthUserResult::from_value(*frame->result);
}

void run(fuzz::Input input) {
    if (input.empty()) return;
    // The first byte chooses how the rest arrives: a byte at a time up to 64 at a time.
    const std::size_t chunk = 1 + input[0] % 64;
    // A first byte of 0 gives pieces of 1 byte, 7 gives 8, 63 gives 64, and 64 starts again at 1.
    // The piece size is never 0, so the loop below always moves on.
    const base::ByteSpan bytes = input.subspan(1);
    velmarin_wallet::jade::codec::Decoder decoder;
    std::vector<base::Bytes> streamed;
    bool failed = false;
    for (std::size_t fed = 0; fed < bytes.size() && !failed;) {
        // The last piece may be shorter than the others: 20 bytes in pieces of 8 arrive as 8, 8
        // and 4.
        const std::size_t n = std::min(chunk, bytes.size() - fed);
        decoder.push(bytes.subspan(fed, n));
        fed += n;
        // One piece can complete several values, so the decoder is emptied before more is pushed.
        // There are two ways out: a failed result means the stream cannot be read and ends the
        // feeding too, while an empty message means that more bytes are needed.
        while (true) {
            auto message = decoder.next_message();
            if (!message) {
                failed = true;
                break;
            }
            if (!*message) break;
            // Kept in encoded form, in order of arrival, for the comparison after the loop.
            streamed.push_back(cbor::encode(**message));
            read_reply(**message);
        }
    }
    // Whatever arrived whole is read as the values a decoder of all the bytes at once finds.
    base::ByteSpan rest = bytes;
    // Runs after a failure too, for the values that came out before it. Each is matched with the
    // value at the front of the remaining bytes, and consumed moves on to the next one. Both sides
    // are encoded again before they are compared, so an input that spells a value in an unusual
    // way does not count as a difference. Bytes after the last streamed value are not looked at.
    for (const base::Bytes& value : streamed) {
        const auto front = cbor::decode_front(rest);
        const auto* decoded = std::get_if<cbor::Decoded>(&front);
        FUZZ_CHECK(decoded != nullptr && cbor::encode(decoded->value) == value,
                   "a value read in pieces differs from the value read whole");
        rest = rest.subspan(decoded->consumed);
    }
}

void seeds(fuzz::Seeds& out) {
    using cbor::Map;
    using cbor::Text;
    using cbor::Unsigned;
    // Builds the frame of a successful reply, a map with a text id and a result.
    const auto reply = [](std::string id, cbor::Value result) {
        return cbor::encode(
            cbor::Value(Map{{cbor::Value(Text{"id"}), cbor::Value(Text{std::move(id)})},
                            {cbor::Value(Text{"result"}), std::move(result)}}));
    };
    base::Bytes stream;
    const auto add = [&](std::string name, const base::Bytes& bytes) {
        // This byte is the one run takes the piece size from: 7 makes the reply arrive 8 bytes at
        // a time, so a longer one is cut in the middle of its values.
        base::Bytes seed{0x07};
        base::append(seed, bytes);
        out.add(std::move(name), seed);
        base::append(stream, bytes);
    };
    add("true", reply("1", cbor::Value(true)));
    add("xpub",
        reply("2", cbor::Value(Text{"xpub6CUGRUonZSQ4TWtTMmzXdrXDtypWKiKrhko4egpiMZbpiaQL2jkwSB1icq"
                                    "Yh2cfDfVxdx4df189oLKnC5fSwqPfgyP3hooxujYzAu3fDVmz"})));
    add("version",
        reply("3", cbor::Value(
                       Map{{cbor::Value(Text{"JADE_VERSION"}), cbor::Value(Text{"1.0.30"})},
                           {cbor::Value(Text{"JADE_STATE"}), cbor::Value(Text{"READY"})},
                           {cbor::Value(Text{"JADE_NETWORKS"}), cbor::Value(Text{"ALL"})},
                           {cbor::Value(Text{"JADE_HAS_PIN"}), cbor::Value(true)},
                           {cbor::Value(Text{"EFUSEMAC"}), cbor::Value(Text{"A1B2C3D4E5F6"})}})));
    add("bytes", reply("4", cbor::Value(cbor::ByteString{base::Bytes(32, 0x11)})));
    add("ping", reply("5", cbor::Value(Unsigned{0})));
    add("error",
        cbor::encode(cbor::Value(
            Map{{cbor::Value(Text{"id"}), cbor::Value(Text{"6"})},
                {cbor::Value(Text{"error"}),
                 cbor::Value(Map{{cbor::Value(Text{"code"}), cbor::Value(cbor::Negative{32000})},
                                 {cbor::Value(Text{"message"}), cbor::Value(Text{"denied"})}})}})));
    out.add("stream", stream);
}

}  // namespace

VELMARIN_FUZZ_TARGET(jade_reply, run, seeds);
