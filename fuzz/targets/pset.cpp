// Liquid PSETs, binary and base64, as the trading server, co-signers and the user hand them over.
#include "platform/elements/src/pset.h"

#include "fuzz/harness/target.h"
#include "fuzz/harness/vectors.h"

namespace {

// Checks that a PSET which parses survives being written and read again, in binary and in base64,
// and that writing it twice gives the same bytes. It is then asked for its lock time and its
// transactions, where a refusal is accepted. run tries each input in both forms, and the seeds
// supply both from the published vectors.
void check(const elements::Pset& pset) {
    const base::Bytes written = elements::serialize(pset);
    const auto again = elements::parse_pset(written);
    FUZZ_CHECK(again.has_value(), "a written PSET does not parse");
    FUZZ_CHECK(*again == pset, "a written PSET parses as another");
    FUZZ_CHECK(elements::serialize(*again) == written, "writing a PSET is not stable");
    const auto from_text = elements::parse_pset_base64(elements::to_base64(pset));
    FUZZ_CHECK(from_text && *from_text == pset, "the base64 text parses as another PSET");
    (void)elements::compute_lock_time(pset);
    if (auto tx = elements::unsigned_transaction(pset)) (void)elements::serialize(*tx);
    if (auto tx = elements::extract_transaction(pset)) (void)elements::serialize(*tx);
}

void run(fuzz::Input input) {
    if (auto pset = elements::parse_pset(input)) check(*pset);
    if (auto pset = elements::parse_pset_base64(fuzz::as_text(input))) check(*pset);
}

void seeds(fuzz::Seeds& out) {
    int n = 0;
    for (const char* path :
         {"liquid-generated/pset.json", "elips/elip-0100/test-vectors.json",
          "elips/elip-0102/test-vectors.mediawiki", "elips/elip-0202/test-vectors.mediawiki",
          "elips/elip-0203/test-vectors.mediawiki"}) {
        for (const std::string& text : fuzz::vector_strings(path)) {
            // The mediawiki files hold a PSET per line among their prose.
            const auto start = text.find("cHNldP");
            if (start == std::string::npos) continue;
            // Cuts at the first space, angle bracket or quote. With none of them the count is
            // still larger than what remains, so substr takes the rest of the line.
            const std::string base64 =
                text.substr(start, text.find_first_of(" <\"'", start) - start);
            if (auto pset = elements::parse_pset_base64(base64)) {
                out.add("base64-" + std::to_string(n), base64);
                // The number moves on only here, so both forms of one PSET share it.
                out.add("binary-" + std::to_string(n++), elements::serialize(*pset));
            } else {
                out.add("refused-" + std::to_string(n++), base64);
            }
        }
    }
}

}  // namespace

VELMARIN_FUZZ_TARGET(pset, run, seeds);
