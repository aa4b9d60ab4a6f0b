/*
 * Runs an HTTP server with two POST endpoints, one that registers a descriptor and one that signs
 * a PSET with the service's key. Each request passes through Impl::handle under one mutex, which
 * checks it and hands the body on. Signing does not look at the registrations, so neither call
 * depends on the other. Faults set by a test bend single steps of this path, and registrations and
 * signature counts are kept for the test to read.
 */
#include "testing/fakes/fake_amp2/src/service.h"

#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>

#include "platform/base/src/hex.h"
#include "platform/crypto/src/hash.h"
#include "platform/elements/src/pset.h"
#include "platform/elements/src/pset_sighash.h"
#include "platform/elements/src/sighash.h"
#include "platform/secp/src/ecdsa.h"

namespace fake_amp2 {

namespace {

// The service's test keys come from fixed seeds, so that runs are alike.
bitcoin::Xpriv master_of(std::uint8_t fill, bitcoin::NetworkKind network) {
    const base::Bytes seed(32, fill);
    return *bitcoin::Xpriv::from_seed(seed, network);
}

fake_http::Response refuse(int status, std::string why) {
    return {status, {}, std::move(why)};
}

fake_http::Response json_answer(const nlohmann::json& body) {
    return {200, {{"Content-Type", "application/json"}}, body.dump()};
}

// The one string member of a JSON object body, or nothing.
std::optional<std::string> string_member(const std::string& body, const char* name) {
    // With exceptions turned off, malformed JSON gives a discarded value, which is not an object
    // and so takes the same way out as a body of the wrong shape.
    auto json = nlohmann::json::parse(body, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    auto it = json.find(name);
    if (it == json.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

struct Service::Impl {
    explicit Impl(Options o)
        : options(std::move(o)),
          http(fake_http::Options{.tls = options.tls, .silent = options.silent}),
          master(master_of(0xA2, options.network)),
          other(master_of(0x5C, options.network)),
          fingerprint(master.fingerprint()),
          origin_path(*bitcoin::DerivationPath::parse(
              options.network == bitcoin::NetworkKind::Main ? "87h/1776h/0h" : "87h/1h/0h")) {
        // Set in the body, when all the members that the handler uses have been built.
        http.handle([this](const fake_http::Request& r) { return handle(r); });
    }

    // The order of checks decides the status: an unknown target gives 404 whatever the method, a
    // known one without POST gives 405, and a POST with the wrong content type gives 415.
    fake_http::Response handle(const fake_http::Request& request) {
        std::lock_guard lock(mutex);
        // A fixed answer comes before every check, so nothing is registered, signed or counted
        // while it is set.
        if (faults.answer) return *faults.answer;
        if (request.target != "/wallets/register" && request.target != "/wallets/sign") {
            return refuse(404, "not found");
        }
        if (request.method != "POST") return refuse(405, "POST only");
        const auto type = request.header("Content-Type");
        // Compares only the beginning, so "application/json; charset=utf-8" passes too.
        if (!type || !type->starts_with("application/json")) {
            return refuse(415, "expected a JSON body");
        }
        if (request.target == "/wallets/register") return register_wallet(request.body);
        return sign(request.body);
    }

    fake_http::Response register_wallet(const std::string& body) {
        auto descriptor = string_member(body, "descriptor");
        if (!descriptor) return refuse(400, "expected {\"descriptor\": string}");
        // The bracket ties the match to the start of a key origin, as server_key writes it. This
        // is a text search; the descriptor is not parsed.
        if (descriptor->find("[" + fingerprint.to_string()) == std::string::npos) {
            return refuse(400, "the descriptor does not use the service key");
        }
        const auto digest = crypto::sha256(base::ByteSpan(
            reinterpret_cast<const std::uint8_t*>(descriptor->data()), descriptor->size()));
        // The id is the first 16 bytes of the hash, 32 hex digits. The same text always gives the
        // same id, and registering it again adds a second entry.
        std::string wid = base::to_hex(base::ByteSpan(digest.span()).first(16));
        registrations.emplace_back(*descriptor, wid);
        return json_answer({{"wid", wid}});
    }

    fake_http::Response sign(const std::string& body) {
        auto text = string_member(body, "pset");
        if (!text) return refuse(400, "expected {\"pset\": string}");
        auto pset = elements::parse_pset_base64(*text);
        if (!pset) return refuse(400, "invalid PSET: " + pset.error().what());
        if (!faults.unchanged_pset) {
            auto count = add_signatures(*pset);
            if (!count) return refuse(400, count.error());
            // Zero is recorded too: a PSET in which no key matches is answered with 200 and no new
            // signature.
            counts.push_back(*count);
        }
        // Done after signing, so the signatures were made for the old amount. An output without an
        // explicit amount is left alone.
        if (faults.change_output && !pset->outputs.empty() && pset->outputs[0].amount) {
            *pset->outputs[0].amount += 1;
        }
        // A replacement text changes only what is sent; signing and counting have already taken
        // place.
        return json_answer({{"pset", faults.pset_text.value_or(elements::to_base64(*pset))}});
    }

    // Signs each input for every key derivation that names the service's master key and states
    // the key that the path gives. Every message is computed before anything is added.
    std::expected<std::size_t, std::string> add_signatures(elements::Pset& pset) {
        auto tx = elements::unsigned_transaction(pset);
        if (!tx) return std::unexpected("PSET without a transaction: " + tx.error().what());
        const elements::SighashCache cache(*tx);
        struct Signature {
            std::size_t input;
            bitcoin::PublicKey key;
            bitcoin::EcdsaSig sig;
        };
        std::vector<Signature> made;
        for (std::size_t i = 0; i < pset.inputs.size(); ++i) {
            for (const auto& [key, source] : pset.inputs[i].bip32_derivation) {
                // A cheap filter before the derivation. A fingerprint has only four bytes and may
                // belong to another key, so the derived public key is compared as well.
                if (source.fingerprint != fingerprint) continue;
                auto child = master.derive(source.path);
                // A path that cannot be derived or leads to another key is passed over and does
                // not fail the request.
                if (!child || child->to_xpub().public_key() != key.key) continue;
                auto message = elements::ecdsa_message(pset, cache, i);
                if (!message) return std::unexpected("cannot sign: " + message.error().what());
                // Under wrong_key the same path is followed from the other master, but the
                // signature is still filed under the expected key, so it does not verify there.
                const auto signer = faults.wrong_key ? other.derive(source.path) : child->clone();
                made.push_back({i,
                                key,
                                {secp::sign_ecdsa(signer->private_key(), message->digest),
                                 static_cast<std::uint8_t>(message->sighash_type)}});
            }
        }
        // Reached only when every message could be computed, so an error leaves the PSET as it
        // was. A signature already present for the same key is replaced.
        for (auto& s : made) pset.inputs[s.input].partial_sigs.insert_or_assign(s.key, s.sig);
        return made.size();
    }

    // Members are built in this order: the server and the master keys read options, and the
    // fingerprint reads master, so they must stay behind what they use.
    Options options;
    fake_http::Server http;
    bitcoin::Xpriv master;
    bitcoin::Xpriv other;
    bitcoin::Fingerprint fingerprint;
    bitcoin::DerivationPath origin_path;

    mutable std::mutex mutex;
    Faults faults;
    std::vector<std::pair<std::string, std::string>> registrations;
    std::vector<std::size_t> counts;
};

Service::Service(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}
Service::~Service() = default;

// Gives the account key with its origin, in the form [fingerprint/87h/1h/0h]xpub outside the main
// network. It reads only values fixed at construction, so it takes no lock.
std::string Service::server_key() const {
    const auto account = impl_->master.derive(impl_->origin_path)->to_xpub();
    return "[" + impl_->fingerprint.to_string() + "/" +
           impl_->origin_path.to_string(bitcoin::HardenedMark::H) + "]" + account.to_string();
}

bitcoin::Fingerprint Service::fingerprint() const {
    return impl_->master.fingerprint();
}

std::string Service::base_url() const {
    const std::string url = impl_->http.url("/");
    // Cuts the closing slash, so that a caller can append a target such as "/wallets/sign".
    return url.substr(0, url.size() - 1);
}

std::uint16_t Service::port() const {
    return impl_->http.port();
}

// Replaces all faults at once, so default Faults clear earlier ones. A request in progress holds
// the mutex and finishes under the old set.
void Service::set_faults(Faults faults) {
    std::lock_guard lock(impl_->mutex);
    impl_->faults = std::move(faults);
}

std::vector<fake_http::Request> Service::requests() const {
    return impl_->http.requests();
}

std::vector<std::pair<std::string, std::string>> Service::registered() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->registrations;
}

// Has one entry for each request that went through signing, in order. Requests answered under
// unchanged_pset or with a fixed answer add none.
std::vector<std::size_t> Service::signed_counts() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->counts;
}

}  // namespace fake_amp2
