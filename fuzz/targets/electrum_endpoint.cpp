// Electrum server addresses, as a user enters them in the settings: the client's endpoint and
// the wallet's server URL.
#include "fuzz/harness/target.h"
#include "platform/electrum/src/endpoint.h"
#include "zorv_purse/src/electrum_url.h"

namespace {

// The same text goes to the client's parser and to the wallet's, and one may take what the other
// refuses. Values are compared after the second reading, not texts, so the written form may differ
// from what was typed.
void run(fuzz::Input input) {
    const std::string_view text = fuzz::as_text(input);
    if (const auto endpoint = electrum::parse_endpoint(text)) {
        const auto again = electrum::parse_endpoint(endpoint->to_string());
        FUZZ_CHECK(again && *again == *endpoint, "a written endpoint reads as another");
    }
    if (const auto url = zorv_purse::clients::electrum_url::ElectrumUrl::from_str(text)) {
        const auto again =
            zorv_purse::clients::electrum_url::ElectrumUrl::from_str(url->to_string());
        FUZZ_CHECK(again && *again == *url, "a written server URL reads as another");
    }
}

void seeds(fuzz::Seeds& out) {
    // The list varies the scheme's case, a bracketed IPv6 host, ports from 1 to 65535, a path, a
    // user part and a missing port. A parser need not accept them all.
    for (const char* text : {"tcp://electrum.example:50001", "ssl://electrum.example:50002",
                             "SSL://[::1]:50002", "tcp://127.0.0.1:60401", "ssl://10.0.0.1:1",
                             "tcp://host:65535/path", "tcp://user@host:1", "ssl://host"}) {
        out.add(text, std::string_view(text));
    }
}

}  // namespace

VELMARIN_FUZZ_TARGET(electrum_endpoint, run, seeds);
