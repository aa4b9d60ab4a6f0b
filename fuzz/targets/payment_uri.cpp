// Payment requests pasted or scanned on the send page: the scheme, the address and the query's
// parameters. A request that reads writes back, in one plain form, to a request equal to it.
#include "velmarin_wallet/src/payment_uri.h"

#include <string>
#include <utility>
#include <vector>

#include "fuzz/harness/target.h"
#include "platform/net/src/http.h"

namespace {

namespace payment_uri = velmarin_wallet::payment_uri;

// Reads a payment request, checks what was read, and has this function write it back as text that
// must read as an equal request. Recognising the scheme and reading the request are separate
// calls, and run demands that they agree on which texts are requests at all. The writer uses one
// scheme name per chain and a fixed order of parameters, so it is the parsed requests that are
// compared, never the texts. Parameters that are absent are not written, and without any the
// question mark is left out too.
std::string written(const payment_uri::PaymentUri& uri) {
    std::string out = uri.chain == payment_uri::Chain::Bitcoin ? "bitcoin:" : "liquidnetwork:";
    // A leading "//" is dropped once when read, so an address that starts with one needs two.
    if (uri.address.starts_with("//")) out += "//";
    out += uri.address;
    std::vector<std::pair<std::string, std::string>> fields;
    if (uri.amount) fields.emplace_back("amount", *uri.amount);
    if (uri.asset_id) fields.emplace_back("assetid", uri.asset_id->to_string());
    if (uri.label) fields.emplace_back("label", *uri.label);
    if (uri.message) fields.emplace_back("message", *uri.message);
    if (fields.empty()) return out;
    const base::Bytes query = net::http::Body::form(fields).data;
    return out + "?" + std::string(query.begin(), query.end());
}

void run(fuzz::Input input) {
    const std::string_view text = fuzz::as_text(input);
    const auto chain = payment_uri::scheme_chain(text);
    const auto parsed = payment_uri::parse(text);
    FUZZ_CHECK(parsed.has_value() == chain.has_value(), "a known scheme not taken as a request");
    if (!parsed) return;
    // There are two layers: the outer one is empty when the scheme is unknown, and the inner one
    // holds either the request or the reason it was refused.
    if (!*parsed) {
        FUZZ_CHECK(!(*parsed).error().text_key().empty(), "a refusal without its text");
        return;
    }
    const payment_uri::PaymentUri& uri = **parsed;
    FUZZ_CHECK(uri.chain == *chain, "a request of another chain than its scheme");
    FUZZ_CHECK(!uri.address.empty(), "a request without an address");
    FUZZ_CHECK(uri.chain == payment_uri::Chain::Liquid || !uri.asset_id,
               "an asset on a Bitcoin request");
    const auto again = payment_uri::parse(written(uri));
    FUZZ_CHECK(again && *again && **again == uri, "a written request reads as another");
}

void seeds(fuzz::Seeds& out) {
    const std::string asset = "ce091c998b83c78bb71a632313ba3760f1763d9cfcffae02258ffa9865a37bd2";
    out.add("plain", "bitcoin:bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4");
    out.add("amount", "BITCOIN:1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2?amount=0.001&label=Shop+one");
    out.add("liquid",
            "liquidnetwork:"
            "VJLCbLBTCdxhWyjVLdjcSmGAksVMtabYg15maSi93zknQD2ihC38R7CUd8KbDFnV8A4hiykxnRB3Uv6d?"
            "amount=1.5&assetid=" +
                asset + "&message=%E2%82%AC5");
    out.add("testnet", "liquidtestnet://tlq1qq?assetid=" + asset + "&req-x=1");
    // The two keys differ only in case, which brings the reader to its handling of repeated
    // parameters.
    out.add("repeated", "bitcoin:addr?amount=1&Amount=2");
    // Nothing stands between the scheme and the query, so the address is empty, which run does not
    // accept in a request that was read.
    out.add("empty", "bitcoin:?label=%20");
}

}  // namespace

VELMARIN_FUZZ_TARGET(payment_uri, run, seeds);
