// Output descriptors, as a user pastes them to make a watch-only or multisig wallet.
#include "platform/descriptor/src/descriptor.h"

#include "fuzz/harness/target.h"
#include "fuzz/harness/vectors.h"

namespace {

// Gets a descriptor with no wildcard left in it: either it never had one, or derive has put an
// index in its place. Being definite is the one thing checked; the scripts, the taproot data and
// the address are computed and dropped, so any of them may come back as a refusal.
void derive_definite(const descriptor::Descriptor& at) {
    FUZZ_CHECK(at.is_definite(), "a descriptor at an index is not definite");
    (void)at.script_pubkeys();
    (void)at.redeem_script();
    (void)at.witness_script();
    (void)at.taproot_spend();
    (void)at.address(bitcoin::Network::Bitcoin);
}

// A few indices only: derivations cost microseconds per key, and a descriptor may hold hundreds.
void derive(const descriptor::Descriptor& d) {
    (void)d.max_satisfaction_weight();
    (void)d.extended_keys();
    // A multipath descriptor (BIP-389) stands for several: a step such as <0;1> gives two single
    // ones, each derived by itself.
    const auto single = d.into_single_descriptors();
    if (!single) return;
    for (const auto& one : *single) {
        // Without a wildcard there is no index to fill in, so the descriptor is derived once as it
        // stands and the index checks below are skipped.
        if (!one.has_wildcard()) {
            derive_definite(one);
            continue;
        }
        // These are the two ends of the unhardened range, 0 and 2^31 - 1. An index that is refused
        // is passed over.
        for (std::uint32_t index : {0u, 0x7fffffffu}) {
            if (const auto at = one.at_index(index)) derive_definite(*at);
        }
        // 0x80000000 is 2^31, the first index with the hardened bit set, one past the last index
        // tried above.
        FUZZ_CHECK(!one.at_index(0x80000000u), "a hardened index was accepted");
    }
}

void run(fuzz::Input input) {
    const auto parsed = descriptor::Descriptor::parse(fuzz::as_text(input));
    if (!parsed) return;
    // The written forms read back and write again the same, with their checksum.
    const auto secret_text = parsed->to_secret_string();
    // The secret form keeps the private keys, so it has to carry everything the parser took in.
    // Texts are compared, not parsed values.
    const auto again = descriptor::Descriptor::parse(secret_text.expose());
    FUZZ_CHECK(again.has_value(), "a written descriptor does not parse");
    FUZZ_CHECK(again->to_secret_string().expose() == secret_text.expose(),
               "a written descriptor writes as another");
    // The public form has to stand by itself: it must parse, write the same text again and hold no
    // private key, even where the input held one.
    const auto public_text = parsed->to_string();
    const auto from_public = descriptor::Descriptor::parse(public_text);
    FUZZ_CHECK(from_public && from_public->to_string() == public_text,
               "the public form writes as another");
    FUZZ_CHECK(!from_public->has_secrets(), "the public form holds a private key");
    // Derivation starts from the descriptor as first parsed, with any private keys it holds, not
    // from its public form.
    derive(*parsed);
}

void seeds(fuzz::Seeds& out) {
    int n = 0;
    for (const char* path : {"bips/bip-0380/test-vectors.json", "bips/bip-0381/test-vectors.json",
                             "bips/bip-0382/test-vectors.json", "bips/bip-0383/test-vectors.json",
                             "bips/bip-0384/test-vectors.json", "bips/bip-0385/test-vectors.json",
                             "bips/bip-0386/test-vectors.json", "bips/bip-0389/test-vectors.json",
                             "elips/elip-0150/test-vectors.json"}) {
        for (const std::string& text : fuzz::vector_strings(path)) {
            // Descriptors are written as calls, such as wpkh(...), so strings with no parenthesis,
            // such as bare keys or hex scripts, are dropped. Nothing is parsed here, so a string
            // the parser refuses can be a seed too.
            if (text.find('(') == std::string::npos) continue;
            out.add("vector-" + std::to_string(n++), text);
        }
    }
}

}  // namespace

VELMARIN_FUZZ_TARGET(descriptor, run, seeds);
