// Liquid transactions, as Electrum servers send them, scan updates store them and the trading
// server hands them over for signing.
#include "fuzz/harness/liquid_fixture.h"
#include "fuzz/harness/target.h"
#include "fuzz/harness/vectors.h"
#include "platform/base/src/hex.h"
#include "platform/elements/src/transaction.h"

namespace {

void run(fuzz::Input input) {
    const auto tx = elements::parse_transaction(input);
    if (!tx) return;
    // Writing aborts on what no transaction may hold (an input index beyond 30 bits, a coinbase
    // with flags), so whatever reads must be writable, and back to the same bytes.
    const base::Bytes written = elements::serialize(*tx);
    FUZZ_CHECK(written == base::Bytes(input.begin(), input.end()),
               "a transaction does not write back as it was read");
    FUZZ_CHECK(elements::discount_weight(*tx) <= elements::weight(*tx),
               "a discount that adds weight");
    (void)elements::txid(*tx);
    (void)elements::wtxid(*tx);
}

void seeds(fuzz::Seeds& out) {
    const auto& fixture = fuzz::liquid_fixture();
    for (const auto& txid : fixture.txids) {
        out.add("fixture-" + base::to_hex(txid.span()).substr(0, 16),
                elements::serialize(fixture.builder.transaction(txid)));
    }
    int n = 0;
    for (const char* path :
         {"elips/elip-0200/test-vectors.json", "liquid-generated/unblind.json",
          "liquid-generated/sighash_elements.json", "liquid-generated/issuance.json",
          "elements/src/test/data/sighash.json"}) {
        for (const auto& bytes : fuzz::vector_hex(path, 60)) {
            if (elements::parse_transaction(bytes)) out.add("tx-" + std::to_string(n++), bytes);
        }
    }
}

}  // namespace

VELMARIN_FUZZ_TARGET(elements_transaction, run, seeds);
