/*
 * Serves a small HTTP API for transfer quotes from memory, with answers a test can replace or
 * queue. A request goes from the HTTP server to Impl::serve, which records a posted pipe body,
 * then gives a queued reply for that path if there is one, and otherwise answers from its own
 * state. create_pipe checks the request and stores the new pipe. The Service methods that change
 * or read this state take the same mutex as serve, so a test can call them while requests arrive.
 */
#include "testing/fakes/fake_ostrelle/src/service.h"

#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>

#include "platform/base/src/hex.h"
#include "platform/bitcoin/src/script.h"
#include "platform/codec/src/base58.h"
#include "platform/crypto/src/hash.h"
#include "platform/elements/src/address.h"
#include "platform/secp/src/keys.h"

namespace fake_ostrelle {
namespace {

using nlohmann::json;

const char* const kChains[] = {"liquid", "tron", "ethereum", "solana"};

// The match is exact and case-sensitive, so "Liquid" is refused.
bool is_chain(const std::string& name) {
    for (const char* chain : kChains) {
        if (name == chain) return true;
    }
    return false;
}

fake_http::Response answer(int status, const json& body) {
    return {status, {{"Content-Type", "application/json"}}, body.dump()};
}

fake_http::Response refuse(int status, std::string why) {
    return answer(status, json{{"error", std::move(why)}});
}

fake_http::Response from(const Reply& reply) {
    // An engaged but empty `raw` replaces the whole response, status line included, so no bytes
    // are sent.
    if (reply.close) return fake_http::Response{.raw = std::string()};
    fake_http::Response response{reply.status, {}, reply.body};
    // Without a content type the header is left out altogether, which is what Reply::bare relies
    // on.
    if (!reply.content_type.empty()) response.headers = {{"Content-Type", reply.content_type}};
    return response;
}

// Addresses of each chain's kind that the service hands out until a test names others.
std::map<std::string, std::string> first_deposit_addresses() {
    // A Tron address is the prefix byte 0x41 and 20 bytes of account hash, 21 in all;
    // base58check_encode adds the checksum.
    base::Bytes tron{0x41};
    tron.resize(21, 0x5c);
    // Fixed secret keys give the same Liquid address on each run; the blinding key is what makes
    // it confidential.
    const auto owner = *secp::SecretKey::parse(base::Bytes(32, 0x61));
    const auto blinding = *secp::SecretKey::parse(base::Bytes(32, 0x62));
    const auto liquid = elements::Address::from_script(
        bitcoin::p2wpkh_script(crypto::hash160(owner.public_key().serialize().span())),
        blinding.public_key(), elements::Network::Liquid);
    return {
        {"liquid", liquid->to_string()},
        {"tron", codec::base58check_encode(tron)},
        {"ethereum", "0x" + base::to_hex(base::Bytes(20, 0xe7))},
        {"solana", codec::base58_encode(base::Bytes(32, 0x50))},
    };
}

// The terms the service quotes for a new pipe, by its deposit chain.
json quoted_terms(const std::string& deposit_chain) {
    // These terms are fixed here and not read from the rates document, so set_info does not change
    // them. They also ignore the destination: a pipe to Ethereum is quoted 240 seconds although
    // default_info lists 600. minPayout is a string here and a number below, so a client has to
    // read both forms.
    if (deposit_chain == "liquid") {
        return {{"networkFee", "1000000"}, {"minPayout", "2000000"}, {"expectedSeconds", 240}};
    }
    return {{"networkFee", "150000000"}, {"minPayout", 1000000000}, {"expectedSeconds", 120}};
}

}  // namespace

Reply Reply::error(int status, std::string text) {
    return Reply{status, json{{"error", std::move(text)}}.dump()};
}

// The second empty string clears the default JSON content type.
Reply Reply::bare(int status) {
    return Reply{status, "", ""};
}

Reply Reply::not_json(int status) {
    return Reply{status, "<html><body><h1>Internal Server Error</h1></body></html>", "text/html"};
}

// The status keeps its default of 200, but `from` ignores it once `close` is set.
Reply Reply::closed() {
    return Reply{.close = true};
}

// The mutex guards the members from `info` to `created`; serve holds it for the whole request, and
// create_pipe relies on that and takes no lock itself.
struct Service::Impl {
    fake_http::Response serve(const fake_http::Request& request) {
        std::lock_guard lock(mutex);
        const std::string path = request.target;
        // Comes before the scripted replies, so a body is recorded even when the answer is a
        // queued error or a closed connection.
        if (path == "/pipes" && request.method == "POST") bodies.push_back(request.body);
        // The key is the exact request target, query string included, and the method is not looked
        // at: a GET to "/pipes" also uses up a queued reply. A drained queue stays in the map,
        // hence the check for empty.
        if (auto queued = scripts.find(path); queued != scripts.end() && !queued->second.empty()) {
            Reply reply = std::move(queued->second.front());
            queued->second.pop_front();
            return from(reply);
        }
        if (path == "/info") {
            if (request.method != "GET") return refuse(405, "GET only");
            // The text is sent as it stands, without parsing, so a test can serve a malformed
            // document.
            return {200, {{"Content-Type", "application/json"}}, info};
        }
        if (path == "/pipes") {
            if (request.method != "POST") return refuse(405, "POST only");
            return create_pipe(request.body);
        }
        return refuse(404, "no such endpoint");
    }

    fake_http::Response create_pipe(const std::string& body) {
        // With exceptions turned off, a parse failure gives a discarded value, which is not an
        // object and so falls into the refusal below.
        const json request = json::parse(body, nullptr, false);
        if (!request.is_object()) return refuse(400, "the body is not a JSON object");
        for (const char* member : {"depositChain", "destChain", "destAddress"}) {
            if (!request.contains(member) || !request[member].is_string()) {
                return refuse(400, std::string("no ") + member);
            }
        }
        Pipe pipe{request["depositChain"].get<std::string>(),
                  request["destChain"].get<std::string>(),
                  request["destAddress"].get<std::string>(), std::nullopt, ""};
        if (!is_chain(pipe.deposit_chain) || !is_chain(pipe.dest_chain)) {
            return refuse(400, "unknown chain");
        }
        // Refuses when both ends are liquid or neither is. Liquid to tron compares true with false
        // and passes; tron to solana compares false with false and is refused.
        if ((pipe.deposit_chain == "liquid") == (pipe.dest_chain == "liquid")) {
            return refuse(400, "a pipe starts or ends on liquid");
        }
        if (pipe.dest_address.empty()) return refuse(400, "empty destAddress");
        // The member may be absent, but a null counts as present and is refused because it is not
        // a string.
        if (request.contains("refundAddress")) {
            if (!request["refundAddress"].is_string() || pipe.deposit_chain != "liquid") {
                return refuse(400, "refundAddress is for sends from liquid");
            }
            pipe.refund_address = request["refundAddress"].get<std::string>();
        }
        // at() finds an entry because is_chain has passed, the map starts with the same four
        // chains, and entries are never removed.
        pipe.deposit_address = deposit_addresses.at(pipe.deposit_chain);
        json answer_body = quoted_terms(pipe.deposit_chain);
        answer_body["depositAddress"] = pipe.deposit_address;
        // Moves the pipe away, so the answer takes its address first. Refused requests return
        // earlier and leave `created` as it was.
        created.push_back(std::move(pipe));
        return answer(200, answer_body);
    }

    mutable std::mutex mutex;
    std::string info = Service::default_info();
    std::map<std::string, std::string> deposit_addresses = first_deposit_addresses();
    std::map<std::string, std::deque<Reply>> scripts;
    std::vector<std::string> bodies;
    std::vector<Pipe> created;
    fake_http::Server http;  // last, so that it stops before the state it reads goes
};

Service::Service() : impl_(std::make_unique<Impl>()) {
    // The handler keeps a plain pointer to Impl, which stays valid because Impl sits on the heap
    // and owns the server that calls it.
    impl_->http.handle(
        [impl = impl_.get()](const fake_http::Request& r) { return impl->serve(r); });
}

// Defined here, where Impl is complete, as unique_ptr needs to delete it.
Service::~Service() = default;

std::string Service::base_url() const {
    return impl_->http.url("/");
}

std::string Service::default_info() {
    // Sends give the spread as a number and the fees as strings, while deposits below do the
    // reverse, so a reader of the document meets both forms for these members. The nested "fees"
    // entry holds a separate network fee under "new".
    const auto send_to = [](const char* chain, int spread, std::uint64_t expected) {
        return json{{"from", "liquid"},
                    {"to", chain},
                    {"spreadBps", spread},
                    {"networkFee", "1000000"},
                    {"minPayout", "2000000"},
                    {"expectedSeconds", expected},
                    {"fees", {{"new", {{"networkFee", "1500000"}}}}}};
    };
    const auto deposit_from = [](const char* chain) {
        return json{{"from", chain},           {"to", "liquid"},          {"spreadBps", "25"},
                    {"networkFee", 150000000}, {"minPayout", 1000000000}, {"expectedSeconds", 120}};
    };
    // A braced list of objects becomes a JSON array, while a list of string-first pairs becomes an
    // object. Solana appears in the directions but has no entry under "assets".
    const json info = {
        {"directions",
         {send_to("tron", 50, 240), send_to("ethereum", 50, 600), send_to("solana", 40, 60),
          deposit_from("tron"), deposit_from("ethereum"), deposit_from("solana")}},
        {"assets",
         {{"liquid", {{"id", kMainnetUsdt}, {"decimals", 8}}},
          {"tron", {{"id", "TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6t"}, {"decimals", 6}}},
          {"ethereum", {{"id", "0xdAC17F958D2ee523a2206206994597C13D831ec7"}, {"decimals", 6}}}}},
    };
    return info.dump();
}

void Service::set_info(std::string body) {
    std::lock_guard lock(impl_->mutex);
    impl_->info = std::move(body);
}

void Service::set_deposit_address(const std::string& chain, std::string address) {
    std::lock_guard lock(impl_->mutex);
    // Affects pipes created from now on; those already stored keep the address they were given.
    impl_->deposit_addresses[chain] = std::move(address);
}

std::string Service::deposit_address(const std::string& chain) const {
    std::lock_guard lock(impl_->mutex);
    // Throws std::out_of_range for a chain that has no address.
    return impl_->deposit_addresses.at(chain);
}

void Service::script(const std::string& path, Reply reply) {
    std::lock_guard lock(impl_->mutex);
    impl_->scripts[path].push_back(std::move(reply));
}

std::vector<std::string> Service::pipe_bodies() const {
    std::lock_guard lock(impl_->mutex);
    // Returns a copy made under the lock, so later requests do not change what the test holds.
    return impl_->bodies;
}

std::vector<Pipe> Service::pipes() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->created;
}

std::vector<fake_http::Request> Service::requests() const {
    // Read from the HTTP server's own record, so it also covers requests that serve refused.
    return impl_->http.requests();
}

}  // namespace fake_ostrelle
