// URLs as the network layer parses them: service endpoints from the environment, links, the
// addresses of servers a user enters.
#include "platform/net/src/url.h"

#include <algorithm>

#include "fuzz/harness/target.h"
#include "fuzz/harness/vectors.h"
#include "platform/codec/src/utf8.h"

namespace {

void run(fuzz::Input input) {
    // A form's pairs are text whatever the bytes were, and no more than its pieces.
    const auto pairs = net::parse_form_query(fuzz::as_text(input));
    const auto pieces = 1 + static_cast<std::size_t>(std::ranges::count(fuzz::as_text(input), '&'));
    FUZZ_CHECK(pairs.size() <= pieces, "more form pairs than pieces");
    for (const auto& [name, value] : pairs) {
        FUZZ_CHECK(codec::is_valid_utf8(name) && codec::is_valid_utf8(value),
                   "a form pair that is not UTF-8");
    }
    const auto url = net::parse_url(fuzz::as_text(input));
    if (!url) return;
    // A URL's serialisation parses to the same URL and serialises the same.
    const std::string href = url->href();
    const auto again = net::parse_url(href);
    FUZZ_CHECK(again.has_value(), "the serialised URL does not parse");
    FUZZ_CHECK(*again == *url, "the serialised URL parses as another");
    FUZZ_CHECK(again->href() == href, "serialising is not stable");
    if (url->port) FUZZ_CHECK(url->port != net::default_port(url->scheme), "a default port kept");
}

void seeds(fuzz::Seeds& out) {
    int n = 0;
    // The inputs of the standard's own cases; the base URLs among them are absolute too.
    for (const std::string& text : fuzz::vector_strings("url/urltestdata.json")) {
        if (text.find(':') == std::string::npos || !net::parse_url(text)) continue;
        out.add("case-" + std::to_string(n++), text);
    }
}

}  // namespace

VELMARIN_FUZZ_TARGET(url, run, seeds);
