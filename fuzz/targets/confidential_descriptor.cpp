// Confidential descriptors and script lists, as a user pastes them to make a Liquid wallet.
#include "fuzz/harness/target.h"
#include "fuzz/harness/vectors.h"
#include "zorv_purse/src/descriptor.h"

namespace {

using zorv_purse::descriptor::PurseDescriptor;

// Both parsers get the same text and neither depends on the other. An accepted confidential
// descriptor is written, read back and compared by its text; a wallet descriptor goes the same way
// but is compared by value. A text the wallet parser takes is then split into single descriptors,
// and a script and an address are derived from each.
void run(fuzz::Input input) {
    const std::string_view text = fuzz::as_text(input);
    if (auto ct = zorv_purse::descriptor::parse_confidential(text)) {
        const std::string written = ct->to_string();
        const auto again = zorv_purse::descriptor::parse_confidential(written);
        FUZZ_CHECK(again && again->to_string() == written,
                   "a written confidential descriptor writes as another");
    }
    const auto purse = PurseDescriptor::from_str(text);
    if (!purse) return;
    const std::string written = purse->to_string();
    const auto again = PurseDescriptor::from_str(written);
    FUZZ_CHECK(again && *again == *purse, "a written wallet descriptor reads as another");
    (void)purse->is_mainnet();
    (void)purse->chain();
    (void)purse->encryption_key_bytes();
    // A purse that parsed may still refuse to split. That is no failure here, so the run just
    // ends.
    const auto singles = purse->as_single_descriptors();
    if (!singles) return;
    for (const auto& single : *singles) {
        // Index 0 is the one index tried on each chain. The results are dropped: a refused
        // derivation passes, and only the calls themselves are put to the test.
        for (auto chain :
             {zorv_purse::descriptor::Chain::External, zorv_purse::descriptor::Chain::Internal}) {
            (void)single.derive_script_and_blinding_key(chain, *bitcoin::ChildNumber::normal(0));
            (void)single.inner_address(0, elements::Network::Liquid, chain);
        }
    }
}

void seeds(fuzz::Seeds& out) {
    int n = 0;
    for (const char* path :
         {"elips/elip-0150/test-vectors.json", "elips/elip-0151/test-vectors.json"}) {
        for (const std::string& text : fuzz::vector_strings(path)) {
            // The vector files hold other strings too, so just those that begin as a confidential
            // descriptor are kept.
            if (text.starts_with("ct(")) out.add("vector-" + std::to_string(n++), text);
        }
    }
    // The list form: scripts with and without a blinding key.
    out.add("spks", ":0014" + std::string(40, 'a') + "," + std::string(62, '0') + "1:51");
}

}  // namespace

VELMARIN_FUZZ_TARGET(confidential_descriptor, run, seeds);
