// Bitcoin transactions, as Electrum servers send them and PSBTs carry them.
#include "fuzz/harness/target.h"
#include "fuzz/harness/vectors.h"
#include "platform/bitcoin/src/transaction.h"

namespace {

// Input that doesn't parse is no failure; the checks bind only what the parser accepted.
void check(fuzz::Input input, bool allow_witness) {
    const auto tx = bitcoin::parse_transaction(input, allow_witness);
    if (!tx) return;
    // Counts are minimal and nothing may follow, so a transaction has one serialisation.
    const base::Bytes written = bitcoin::serialize(*tx);
    FUZZ_CHECK(written == base::Bytes(input.begin(), input.end()),
               "a transaction does not write back as it was read");
    // Weight is three times the size without witness plus the full size. With 100 bytes without
    // witness and 150 in all it is 450, against a bound of 400; with no witness the two are equal.
    FUZZ_CHECK(bitcoin::weight(*tx) >= 4 * bitcoin::serialize_without_witness(*tx).size(),
               "a weight below four times the base size");
    (void)bitcoin::txid(*tx);
    (void)bitcoin::wtxid(*tx);
}

// The same bytes are read under both settings, and each reading must write back exactly.
void run(fuzz::Input input) {
    check(input, true);
    check(input, false);
}

void seeds(fuzz::Seeds& out) {
    // The counter runs on across the files, so seed names don't repeat.
    int n = 0;
    for (const char* path :
         {"bips/bip-0143/test-vectors.json", "bips/bip-0341/wallet-test-vectors.json",
          "liquid-generated/bitcoin.json", "elements/src/test/data/tx_valid.json",
          "bips/bip-0174/test-vectors.json"}) {
        for (const auto& bytes : fuzz::vector_hex(path, 60)) {
            // Hex that isn't a whole transaction is passed over.
            if (bitcoin::parse_transaction(bytes)) out.add("tx-" + std::to_string(n++), bytes);
        }
    }
}

}  // namespace

VELMARIN_FUZZ_TARGET(bitcoin_transaction, run, seeds);
