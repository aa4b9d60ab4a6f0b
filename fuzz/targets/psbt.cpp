// Bitcoin PSBTs, binary and base64, as a user pastes or loads them and a signer returns them.
#include "platform/bitcoin/src/psbt.h"

#include "fuzz/harness/target.h"
#include "fuzz/harness/vectors.h"

namespace {

void check(const bitcoin::Psbt& psbt) {
    // Entries are written back in the order read: the bytes read back as the same PSBT, and
    // writing that again changes nothing.
    const base::Bytes written = bitcoin::serialize(psbt);
    const auto again = bitcoin::parse_psbt(written);
    FUZZ_CHECK(again.has_value(), "a written PSBT does not parse");
    FUZZ_CHECK(*again == psbt, "a written PSBT parses as another");
    FUZZ_CHECK(bitcoin::serialize(*again) == written, "writing a PSBT is not stable");
    const auto from_text = bitcoin::parse_psbt_base64(bitcoin::to_base64(psbt));
    FUZZ_CHECK(from_text && *from_text == psbt, "the base64 text parses as another PSBT");
    // What a wallet asks of a PSBT it was handed must answer or refuse, never crash.
    if (auto tx = bitcoin::unsigned_transaction(psbt)) (void)bitcoin::serialize(*tx);
    (void)bitcoin::fee(psbt);
    if (auto tx = bitcoin::extract_transaction(psbt)) (void)bitcoin::serialize(*tx);
}

void run(fuzz::Input input) {
    if (auto psbt = bitcoin::parse_psbt(input)) check(*psbt);
    if (auto psbt = bitcoin::parse_psbt_base64(fuzz::as_text(input))) check(*psbt);
}

void seeds(fuzz::Seeds& out) {
    int n = 0;
    for (const char* path : {"bips/bip-0174/test-vectors.json", "bips/bip-0370/test-vectors.json",
                             "bips/bip-0371/test-vectors.json", "liquid-generated/bitcoin.json",
                             "elements/test/functional/data/rpc_psbt.json"}) {
        for (const std::string& text : fuzz::vector_strings(path)) {
            if (auto psbt = bitcoin::parse_psbt_base64(text)) {
                // Both forms: the binary one reaches the maps without the base64 decoder.
                out.add("base64-" + std::to_string(n), text);
                out.add("binary-" + std::to_string(n++), bitcoin::serialize(*psbt));
            } else if (text.starts_with("cHNidP")) {
                out.add("refused-" + std::to_string(n++), text);
            }
        }
    }
}

}  // namespace

VELMARIN_FUZZ_TARGET(psbt, run, seeds);
