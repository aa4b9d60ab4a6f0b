// An AMP2 co-signing service on 127.0.0.1 for tests. It holds a test key and speaks the service's
// two calls, POST "<base>/wallets/register" with {"descriptor"} -> {"wid"} and POST
// "<base>/wallets/sign" with {"pset"} (base64) -> {"pset"}, signing every input whose key
// derivations name its key. Its answers can be spoiled on purpose.
//
// Requests it cannot take get a 4xx status and a text saying why: another method or path, a body
// that is not a JSON object with the one string member, a descriptor that does not use its key,
// a PSET that does not read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/bitcoin/src/derivation_path.h"
#include "platform/bitcoin/src/extended_key.h"
#include "testing/fakes/fake_http/src/server.h"

namespace fake_amp2 {

struct Faults {
    // Sign calls: the PSET is answered as it came, without signing it.
    bool unchanged_pset = false;
    // Sign calls: signed, then the first output's amount raised by one.
    bool change_output = false;
    // Sign calls: signed with a key other than the one the derivations name.
    bool wrong_key = false;
    // Sign calls: the answer's "pset" member is this text instead.
    std::optional<std::string> pset_text{};
    // Every call is answered with this instead (any status, body and headers).
    std::optional<fake_http::Response> answer{};
};

struct Options {
    std::optional<test_ca::Issued> tls{};
    // Accepts connections and never answers.
    bool silent = false;
    // The service key's kind: xpub texts for the main network, tpub otherwise.
    bitcoin::NetworkKind network = bitcoin::NetworkKind::Test;
};

class Service {
public:
    explicit Service(Options options = {});
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // "[fingerprint/87h/1h/0h]tpub..." (1776h on the main network): the key clients are given.
    std::string server_key() const;
    bitcoin::Fingerprint fingerprint() const;
    // "http://127.0.0.1:<port>" (or https), with no trailing "/".
    std::string base_url() const;
    std::uint16_t port() const;

    // Replaces the faults in effect; the default is a correct service.
    void set_faults(Faults faults);

    // Every HTTP request received, in order, as sent.
    std::vector<fake_http::Request> requests() const;
    // The descriptor texts registered, in order, and the wallet id given to each.
    std::vector<std::pair<std::string, std::string>> registered() const;
    // The number of signatures each correct sign call added, in order.
    std::vector<std::size_t> signed_counts() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace fake_amp2
