// What the AMP2 co-signing service answers: a refusal's text, and a PSET given back with its
// signatures, which must be the PSET sent and nothing else.
#include "fuzz/harness/target.h"
#include "fuzz/harness/vectors.h"
#include "platform/codec/src/utf8.h"
#include "platform/elements/src/pset.h"
#include "zorv_common/src/pset.h"
#include "zorv_purse/src/amp2.h"

namespace {

const std::vector<elements::Pset>& sent_psets() {
    static const std::vector<elements::Pset> psets = [] {
        std::vector<elements::Pset> out;
        for (const std::string& text : fuzz::vector_strings("liquid-generated/pset.json")) {
            if (auto pset = elements::parse_pset_base64(text)) out.push_back(std::move(*pset));
            if (out.size() == 4) break;
        }
        return out;
    }();
    return psets;
}

void run(fuzz::Input input) {
    if (input.size() < 2) return;
    // A refusal: the first byte a status, the rest its body.
    net::http::Response response;
    response.status = 100 + input[0] * 2;
    response.body.assign(input.begin() + 1, input.end());
    const auto answer =
        zorv_purse::amp2::error_for_status_blocking("https://amp2.example/x", response);
    if (!answer) {
        const auto* failure = std::get_if<zorv_purse::error::Amp2HttpError>(&answer.error().kind);
        FUZZ_CHECK(failure != nullptr, "a refusal of another kind");
        if (failure->body) {
            FUZZ_CHECK(codec::is_valid_utf8(*failure->body), "a refusal's text is not UTF-8");
            FUZZ_CHECK(!failure->body->empty(), "an empty refusal text kept");
        }
    }
    // A co-signed PSET: the second byte picks the one that was sent.
    const auto& sent = sent_psets();
    if (sent.empty()) return;
    if (const auto returned = elements::parse_pset(input.subspan(2))) {
        bitcoin::Fingerprint fingerprint;
        (void)zorv_common::pset::verify_added_sigs(sent[input[1] % sent.size()], *returned,
                                                   fingerprint);
    }
}

void seeds(fuzz::Seeds& out) {
    out.add("refusal", std::string_view("\xc8\x00  {\"error\":\"no such wallet\"}  "));
    const auto& sent = sent_psets();
    for (std::size_t i = 0; i < sent.size(); ++i) {
        base::Bytes seed{0x32, static_cast<std::uint8_t>(i)};
        base::append(seed, elements::serialize(sent[i]));
        out.add("returned-" + std::to_string(i), seed);
    }
}

}  // namespace

VELMARIN_FUZZ_TARGET(amp2_reply, run, seeds);
