/*
 * Plays the device on loopback connections: a coroutine per connection cuts CBOR items out of the
 * bytes it reads, records each as a request and writes what answer() gives. That answer comes from
 * the chunked result being fetched, the PIN exchange, the script, the seed or the signer, tried in
 * this order. Script, PIN state, keys and records belong to the whole fake rather than to a
 * connection, and one mutex guards them. Since that mutex is not recursive, the helpers differ in
 * whether they lock it themselves or expect it held.
 */
#include "testing/fakes/fake_jade/src/fake_jade.h"

#include <fmt/format.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <condition_variable>
#include <map>
#include <mutex>

#include "pelko_pin_client/src/crypto.h"
#include "pelko_pin_client/src/pin_request.h"
#include "platform/base/src/hex.h"
#include "platform/bitcoin/src/signed_message.h"
#include "platform/bitcoin/src/slip77.h"
#include "platform/codec/src/base64.h"
#include "platform/codec/src/cbor/decode.h"
#include "platform/codec/src/cbor/encode.h"
#include "platform/crypto/src/aes_cbc.h"
#include "platform/crypto/src/constant_time.h"
#include "platform/crypto/src/hmac.h"
#include "platform/secp/src/ecdsa_rfc6979.h"
#include "testing/fakes/fake_jade/src/cbor_fields.h"
#include "testing/support/loopback/src/service.h"

namespace fake_jade {

namespace asio = boost::asio;
namespace cbor = codec::cbor;
using asio::ip::tcp;

namespace {

Value map(std::vector<std::pair<std::string, Value>> entries) {
    cbor::Map out;
    for (auto& [k, v] : entries) out.emplace_back(cbor::text(k), std::move(v));
    return out;
}

// `seq` is a piece's number, counted from 1, and the count of pieces: {2, 3} adds seqnum 2 and
// seqlen 3. Without it neither field is sent.
base::Bytes reply_bytes(const std::string& id, Value result,
                        std::optional<std::pair<std::uint64_t, std::uint64_t>> seq = {}) {
    std::vector<std::pair<std::string, Value>> entries{{"id", cbor::text(id)},
                                                       {"result", std::move(result)}};
    if (seq) {
        entries.emplace_back("seqnum", cbor::Unsigned{seq->first});
        entries.emplace_back("seqlen", cbor::Unsigned{seq->second});
    }
    return cbor::encode(map(std::move(entries)));
}

base::Bytes error_bytes(const std::string& id, std::int64_t code, const std::string& message) {
    return cbor::encode(
        map({{"id", cbor::text(id)},
             {"error", map({{"code", cbor::integer(code)}, {"message", cbor::text(message)}})}}));
}

// "41" gives "42". An id that does not start with a number, or is too large for one, makes stoull
// throw and gets a "1" appended: "abc" gives "abc1".
std::string next_id(const std::string& id) {
    try {
        return std::to_string(std::stoull(id) + 1);
    } catch (...) {
        return id + "1";
    }
}

// What the device keeps of a PIN exchange between its steps.
struct PinState {
    std::optional<PinServer> server;
    std::string typed_pin;
    // Made once and kept for all exchanges of this fake, while `keys` are made anew by each
    // handshake.
    pelko_pin_client::crypto::ClientKey client_key =
        pelko_pin_client::crypto::ClientKey::generate();
    // Whether it is set also picks the endpoint: /set_pin while it is empty, /get_pin afterwards.
    std::optional<base::Bytes> stored_key;  // from the first unlock
    // Set by a good handshake and dropped once an answer has passed the HMAC check, so a
    // "pin_reply" out of turn finds none and is a fault.
    std::optional<pelko_pin_client::pin_request::ExchangeKeys> keys;
};

// `on_reply` names the method with which the host is to bring back the server's answer; pin_step()
// waits for that name.
Value http_request(const std::vector<std::string>& urls, Value data, const std::string& on_reply) {
    cbor::Array list;
    for (const auto& u : urls) list.push_back(cbor::text(u));
    return map({{"http_request", map({{"params", map({{"urls", std::move(list)},
                                                      {"method", cbor::text("POST")},
                                                      {"accept", cbor::text("json")},
                                                      {"data", std::move(data)}})},
                                      {"on-reply", cbor::text(on_reply)}})}});
}

}  // namespace

struct FakeJade::Impl {
    mutable std::mutex mutex;
    // Notified after each recorded request; wait_for_requests() sleeps on it.
    mutable std::condition_variable changed;
    std::map<std::string, Reply> script;
    std::vector<Received> received;
    std::vector<std::string> faults;
    PinState pin;
    // The chunked result being fetched: its request's id and method, and the pieces.
    struct Chunking {
        std::string origid;
        std::string orig;
        std::vector<base::Bytes> pieces;
    };
    // There is one for the whole fake, and a later chunked reply replaces it. It stays after the
    // last piece was fetched.
    std::optional<Chunking> chunking;
    std::unique_ptr<Signer> signer;
    std::optional<base::Bytes> seed;
    std::string address;
    // Declared last, so it is destroyed first, while the state that serve() uses still exists.
    loopback::Service service;

    void fault(std::string text) {
        std::lock_guard lock(mutex);
        faults.push_back(std::move(text));
    }

    // The answer to one request: the bytes of each write, and whether to close after them.
    struct Out {
        std::vector<base::Bytes> writes;
        bool close = false;
    };

    // The order of the checks is the precedence: "get_extended_data" cannot be scripted, and the
    // three PIN methods pass by the script once a PIN server is set. Without a PIN server they are
    // scripted like others.
    Out answer(const Received& request) {
        if (request.method == "get_extended_data") return extended(request);
        if (request.method == "auth_user" || request.method == "handshake_reply" ||
            request.method == "pin_reply") {
            std::unique_lock lock(mutex);
            if (pin.server) {
                // pin_step() locks the same mutex itself, so holding it here would deadlock.
                lock.unlock();
                return Out{{pin_step(request)}, false};
            }
        }
        Reply reply;
        {
            std::lock_guard lock(mutex);
            auto it = script.find(request.method);
            if (it == script.end()) {
                // Seed and signer are asked when the method has no script, and with the lock held,
                // since sign() and keys() do not take it.
                if (auto signed_reply = sign(request)) return Out{{std::move(*signed_reply)}};
                return Out{{error_bytes(request.id, -32601, "unknown method " + request.method)}};
            }
            // A copy, so the rest runs without the lock while a test may replace the script. It
            // also keeps `next_result`, which is then cleared in the script alone.
            reply = it->second;
            // The reply to the next request goes out once, not again with every answer.
            it->second.next_result.reset();
        }
        // No writes and no close: the connection stays open and later requests on it are still
        // read. Of several flags set together, the one tested first here wins.
        if (reply.silent) return {};
        // 0xff is CBOR's "break" code, which cannot begin an item, so a decoder can reject it
        // without waiting for more bytes.
        if (reply.garbage) return Out{{base::Bytes{0xff}}, false};
        if (reply.error) return Out{{error_bytes(request.id, -32000, *reply.error)}};
        if (reply.chunk_size > 0) {
            const auto* whole = reply.result.get_if<cbor::ByteString>();
            Chunking c{request.id, request.method, {}};
            // The last piece takes what is left: 10 bytes with a chunk size of 4 become pieces of
            // 4, 4 and 2.
            for (std::size_t at = 0; whole != nullptr && at < whole->bytes.size();
                 at += reply.chunk_size) {
                const auto end = std::min(whole->bytes.size(), at + reply.chunk_size);
                c.pieces.emplace_back(whole->bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                      whole->bytes.begin() + static_cast<std::ptrdiff_t>(end));
            }
            const std::uint64_t n = c.pieces.size();
            // Built before `c` is moved away, because it reads the first piece. This reply is
            // number 1 of n; extended() serves the others.
            auto first = reply_bytes(request.id, cbor::bytes(c.pieces.front()), {{1, n}});
            std::lock_guard lock(mutex);
            chunking = std::move(c);
            return Out{{std::move(first)}};
        }
        auto bytes = reply_bytes(request.id, reply.result);
        // Both replies form one run of bytes, so the host must cut the first map off and keep the
        // rest for its next request. The flags below then act on the joined bytes.
        if (reply.next_result) {
            auto second = reply_bytes(next_id(request.id), *reply.next_result);
            bytes.insert(bytes.end(), second.begin(), second.end());
        }
        // Rounds down: of 41 bytes, 20 are sent before the connection closes.
        if (reply.close_mid_reply) {
            bytes.resize(bytes.size() / 2);
            return Out{{std::move(bytes)}, true};
        }
        // A reply of 5 bytes or fewer goes out whole, as nothing would be left for a second write.
        // `rest` is copied before the resize cuts those bytes off.
        if (reply.split && bytes.size() > 5) {
            base::Bytes rest(bytes.begin() + 5, bytes.end());
            bytes.resize(5);
            return Out{{std::move(bytes), std::move(rest)}};
        }
        return Out{{std::move(bytes)}};
    }

    // The seed's answer to the key requests, under the lock; nothing for the others.
    std::optional<base::Bytes> keys(const Received& request) {
        if (!seed) return std::nullopt;
        const Value params = request.params.value_or(Value{});
        std::vector<bitcoin::ChildNumber> steps;
        // A step that is no unsigned number counts as 0, and without a path the list stays empty.
        // Hardened steps carry the top bit, as BIP32 numbers them: 84' is 0x80000054.
        if (const auto* path = find(params, "path")) {
            if (const auto* list = path->get_if<cbor::Array>()) {
                for (const auto& step : *list) {
                    steps.push_back(bitcoin::ChildNumber::from_u32(
                        static_cast<std::uint32_t>(unsigned_of(&step).value_or(0))));
                }
            }
        }
        if (request.method == "get_xpub") {
            // The network changes the prefix of the serialized key, not the key itself: the same
            // seed and path give the same public key for both.
            const bool main = text_of(find(params, "network")) == "liquid";
            auto master = bitcoin::Xpriv::from_seed(
                *seed, main ? bitcoin::NetworkKind::Main : bitcoin::NetworkKind::Test);
            auto key = master->derive(bitcoin::DerivationPath{steps});
            if (!key) return error_bytes(request.id, -32602, "bad path");
            return reply_bytes(request.id, cbor::text(key->to_xpub().to_string()));
        }
        if (request.method == "get_master_blinding_key") {
            const auto key = bitcoin::MasterBlindingKey::from_seed(*seed);
            const auto& bytes = key.key.expose();
            return reply_bytes(request.id, cbor::bytes(base::Bytes(bytes.begin(), bytes.end())));
        }
        if (request.method == "sign_message") {
            auto master = bitcoin::Xpriv::from_seed(*seed, bitcoin::NetworkKind::Test);
            auto key = master->derive(bitcoin::DerivationPath{steps});
            if (!key) return error_bytes(request.id, -32602, "bad path");
            const auto digest = bitcoin::signed_message_hash(text_of(find(params, "message")));
            // RFC 6979 derives the nonce from key and digest, so the same message and path give
            // the same signature on each run and a test can compare it.
            const auto signature = secp::sign_ecdsa_rfc6979(key->private_key(), digest);
            // This byte and the 64 of the compact signature make 65, which base64 turns into 88
            // characters.
            base::Bytes out{0x1f};
            const auto& compact = signature.serialize_compact();
            out.insert(out.end(), compact.begin(), compact.end());
            return reply_bytes(request.id, cbor::text(codec::base64_encode(out)));
        }
        return std::nullopt;
    }

    // The signer's answer to the requests it takes, under the lock; nothing for the others.
    std::optional<base::Bytes> sign(const Received& request) {
        // The seed goes first and needs no signer, so a fake may have either or both. An empty
        // result means that neither takes the method, and answer() then replies that it is
        // unknown.
        if (auto answered = keys(request)) return answered;
        if (!signer) return std::nullopt;
        const Value params = request.params.value_or(Value{});
        std::expected<Value, std::string> result;
        if (request.method == "sign_liquid_tx") {
            result = signer->sign_liquid_tx(params);
        } else if (request.method == "tx_input") {
            result = signer->tx_input(params);
        } else if (request.method == "get_signature") {
            result = signer->get_signature(params);
        } else if (request.method == "sign_psbt") {
            result = signer->sign_psbt(params);
        } else if (request.method == "register_multisig") {
            result = signer->register_multisig(params);
        } else if (request.method == "get_receive_address") {
            result = cbor::text(address);
        } else {
            return std::nullopt;
        }
        // What the signer refuses becomes an error reply with its own text, not an entry in
        // `faults`.
        if (!result) return error_bytes(request.id, -32602, result.error());
        return reply_bytes(request.id, std::move(*result));
    }

    // A chunk fetch must name the chunked request and ask for the next piece.
    Out extended(const Received& request) {
        std::lock_guard lock(mutex);
        const Value params = request.params.value_or(Value{});
        const auto origid = text_of(find(params, "origid"));
        const auto orig = text_of(find(params, "orig"));
        const auto seqnum = unsigned_of(find(params, "seqnum"));
        const auto seqlen = unsigned_of(find(params, "seqlen"));
        // Piece 1 went out with the first reply, so with 3 pieces the numbers 2 and 3 are
        // accepted. The range is checked but not the order: a piece may be fetched again.
        if (!chunking || origid != chunking->origid || orig != chunking->orig || !seqnum ||
            !seqlen || *seqlen != chunking->pieces.size() || *seqnum < 2 ||
            *seqnum > chunking->pieces.size()) {
            // Added directly, because fault() would lock the mutex already held here. A missing
            // number shows as 0 in the text.
            faults.push_back(
                fmt::format("bad get_extended_data: origid {} orig {} seqnum {} seqlen {}", origid,
                            orig, seqnum.value_or(0), seqlen.value_or(0)));
            return Out{{error_bytes(request.id, -32602, "bad get_extended_data")}};
        }
        // The pieces are stored from 0 but numbered from 1: seqnum 2 reads pieces[1].
        return Out{{reply_bytes(request.id, cbor::bytes(chunking->pieces[*seqnum - 1]),
                                {{*seqnum, *seqlen}})}};
    }

    // The device's side of the unlock: ask for a handshake, answer it with the encrypted PIN
    // request, then judge the key that came back.
    base::Bytes pin_step(const Received& request) {
        std::lock_guard lock(mutex);
        // answer() saw the server set before it released the lock. use_pin_server() replaces it
        // but does not clear it, so it is still there.
        const auto& server = *pin.server;
        if (request.method == "auth_user") {
            // Changes no state, so the host may start again at any point; the exchange keys are
            // made at the next step.
            return reply_bytes(request.id, http_request({server.onion_url + "/start_handshake",
                                                         server.url + "/start_handshake"},
                                                        cbor::Map{}, "handshake_reply"));
        }
        const Value params = request.params.value_or(Value{});
        if (request.method == "handshake_reply") {
            // The host passes the server's fields on as CBOR, while HandShake reads JSON, so the
            // JSON is put together again. A missing field becomes "" and is left for the checks
            // below.
            const auto json =
                fmt::format(R"({{"sig":"{}","ske":"{}"}})", text_of(find(params, "sig")),
                            text_of(find(params, "ske")));
            auto handshake = pelko_pin_client::pin_request::HandShake::from_json(json);
            if (!handshake || !handshake->verify(server.server_key)) {
                faults.push_back("the handshake did not check out");
                // A failed step is answered with the result false rather than an error reply; the
                // reason goes to `faults`.
                return reply_bytes(request.id, false);
            }
            pin.keys = pelko_pin_client::pin_request::generate_keys(*handshake);
            // The typed PIN is read here, so type_pin() must come before the host sends
            // "handshake_reply", not merely before the unlock ends.
            const auto body = pelko_pin_client::pin_request::PinServerRequest::make(
                base::Secret<std::string>(pin.typed_pin), pin.client_key, *pin.keys);
            const std::string endpoint = pin.stored_key ? "/get_pin" : "/set_pin";
            return reply_bytes(
                request.id,
                http_request({server.onion_url + endpoint, server.url + endpoint},
                             map({{"cke", cbor::text(body.cke)},
                                  {"encrypted_data", cbor::text(body.encrypted_data)},
                                  {"hmac_encrypted_data", cbor::text(body.hmac_encrypted_data)},
                                  {"ske", cbor::text(body.ske)}}),
                             "pin_reply"));
        }
        // "pin_reply": the server's key, encrypted and authenticated for this exchange.
        auto encrypted = base::from_hex(text_of(find(params, "encrypted_key")));
        auto hmac = base::from_hex(text_of(find(params, "hmac")));
        // The first 16 bytes are the IV, so anything shorter cannot be taken apart below.
        if (!pin.keys || !encrypted || !hmac || encrypted->size() < 16) {
            faults.push_back("the PIN answer is malformed");
            return reply_bytes(request.id, false);
        }
        // The HMAC covers the IV as well as the ciphertext, and is checked before anything is
        // decrypted.
        const auto expected =
            ::crypto::hmac_sha256(pin.keys->response_hmac_key.expose().span(), *encrypted);
        if (!::crypto::constant_time_equal(expected.span(), *hmac)) {
            faults.push_back("the PIN answer's HMAC is wrong");
            return reply_bytes(request.id, false);
        }
        // An answer of 64 bytes, for example, splits into 16 of IV and 48 of ciphertext.
        const auto iv =
            ::crypto::AesIv::from_span<::crypto::AesIv>(base::ByteSpan(*encrypted).first(16));
        auto key = ::crypto::aes256_cbc_decrypt(pin.keys->response_encryption_key.expose(), *iv,
                                                base::ByteSpan(*encrypted).subspan(16));
        // The keys serve one authenticated answer, whether it decrypts or not: the same
        // "pin_reply" sent again is malformed until a new handshake. A wrong HMAC returns earlier
        // and leaves them in place.
        pin.keys.reset();
        if (!key) {
            faults.push_back("the PIN answer does not decrypt");
            return reply_bytes(request.id, false);
        }
        const base::Bytes server_key = key->expose();
        // The first unlock has nothing to compare with, so it accepts whatever key decrypts and
        // keeps it.
        if (!pin.stored_key) {
            pin.stored_key = server_key;
            return reply_bytes(request.id, true);
        }
        // Another key than the stored one gives false without a fault, since a wrong PIN is no
        // mistake of the host.
        return reply_bytes(request.id, *pin.stored_key == server_key);
    }

    // Requests of a connection are handled strictly in turn: the next is decoded after the writes
    // for the last are done. `buffer` carries incomplete items from one read to the next.
    asio::awaitable<void> serve(tcp::socket socket) {
        base::Bytes buffer;
        std::array<std::uint8_t, 4096> chunk{};
        while (true) {
            auto [ec, n] = co_await socket.async_read_some(asio::buffer(chunk),
                                                           asio::as_tuple(asio::use_awaitable));
            // The host closing its end lands here too, and is not counted as a fault.
            if (ec) co_return;
            buffer.insert(buffer.end(), chunk.begin(),
                          chunk.begin() + static_cast<std::ptrdiff_t>(n));
            while (true) {
                // One read may bring several requests or part of one, so whole items are taken
                // until the decoder needs more.
                auto front = cbor::decode_front(buffer);
                if (std::holds_alternative<cbor::NeedMore>(front)) break;
                if (std::holds_alternative<cbor::Invalid>(front)) {
                    fault("the host sent bytes that are no CBOR");
                    co_return;
                }
                auto& decoded = std::get<cbor::Decoded>(front);
                // The bytes go before `decoded.value` is read, so a decoded value must own its
                // data and not point into `buffer`.
                buffer.erase(buffer.begin(),
                             buffer.begin() + static_cast<std::ptrdiff_t>(decoded.consumed));
                Received request{text_of(find(decoded.value, "id")),
                                 text_of(find(decoded.value, "method")), std::nullopt};
                if (const auto* p = find(decoded.value, "params")) request.params = *p;
                {
                    std::lock_guard lock(mutex);
                    // Recorded before it is answered, so silent and unknown methods show up in
                    // requests() too.
                    received.push_back(request);
                }
                changed.notify_all();
                Out out = answer(request);
                for (const auto& bytes : out.writes) {
                    // asio does not copy the bytes; `out` lives in the coroutine's frame and so
                    // outlasts the wait. Each element is a write of its own, which is what `split`
                    // relies on.
                    auto [wec, written] = co_await asio::async_write(
                        socket, asio::buffer(bytes), asio::as_tuple(asio::use_awaitable));
                    (void)written;
                    if (wec) co_return;
                }
                // Returning destroys the socket, which closes the connection; requests still in
                // `buffer` are dropped.
                if (out.close) co_return;
            }
        }
    }
};

FakeJade::FakeJade() : impl_(std::make_unique<Impl>()) {
    // The lambda is no coroutine itself. It passes the Impl pointer and the socket on to the frame
    // of serve(), so nothing depends on how long the lambda lives.
    impl_->service.start(
        [impl = impl_.get()](tcp::socket socket) { return impl->serve(std::move(socket)); });
}

// Defined here because unique_ptr needs the complete Impl to delete it, and the header merely
// declares it.
FakeJade::~FakeJade() = default;

std::uint16_t FakeJade::port() const {
    return impl_->service.port();
}

std::string FakeJade::device_name() const {
    return fmt::format("tcp:127.0.0.1:{}", port());
}

void FakeJade::on(const std::string& method, Reply reply) {
    std::lock_guard lock(impl_->mutex);
    // Replaces the whole Reply, so flags of the earlier one do not linger.
    impl_->script.insert_or_assign(method, std::move(reply));
}

void FakeJade::forget(const std::string& method) {
    std::lock_guard lock(impl_->mutex);
    impl_->script.erase(method);
}

void FakeJade::use_pin_server(PinServer server) {
    std::lock_guard lock(impl_->mutex);
    // The key stored by an earlier unlock stays, so the next exchange still goes to /get_pin.
    impl_->pin.server = std::move(server);
}

void FakeJade::type_pin(std::string pin) {
    std::lock_guard lock(impl_->mutex);
    impl_->pin.typed_pin = std::move(pin);
}

void FakeJade::use_signer(const bitcoin::Xpriv& master, std::string address) {
    std::lock_guard lock(impl_->mutex);
    // A fresh Signer: faults, registrations and a half-signed transaction of the one before are
    // gone.
    impl_->signer = std::make_unique<Signer>(master);
    impl_->address = std::move(address);
}

void FakeJade::use_seed(base::Bytes seed) {
    std::lock_guard lock(impl_->mutex);
    impl_->seed = std::move(seed);
}

void FakeJade::with_signer(const std::function<void(Signer&)>& f) {
    std::lock_guard lock(impl_->mutex);
    // `f` must not call the fake's own methods that lock, such as requests() or on(), or it
    // deadlocks. Without a signer `f` is not run.
    if (impl_->signer) f(*impl_->signer);
}

std::vector<Received> FakeJade::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->received;
}

bool FakeJade::wait_for_requests(std::size_t n) const {
    std::unique_lock lock(impl_->mutex);
    // `n` counts from the start of the fake, not from this call: after 3 requests, waiting for one
    // more takes n = 4. If enough were read already, it returns at once.
    return impl_->changed.wait_for(lock, std::chrono::seconds(5),
                                   [&] { return impl_->received.size() >= n; });
}

std::vector<std::string> FakeJade::faults() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->faults;
}

}  // namespace fake_jade
