// BIP-39 recovery phrases, as a user types or pastes one to restore a wallet.
#include "platform/bitcoin/src/mnemonic.h"

#include <algorithm>
#include <set>
#include <sstream>

#include "fuzz/harness/target.h"
#include "fuzz/harness/vectors.h"

namespace {

void check_round_trip(const bitcoin::Mnemonic& mnemonic) {
    const auto again = bitcoin::Mnemonic::parse(mnemonic.phrase().expose());
    FUZZ_CHECK(again && *again == mnemonic, "a written phrase reads as another");
    const auto from_entropy = bitcoin::Mnemonic::from_entropy(mnemonic.entropy().expose());
    FUZZ_CHECK(from_entropy && *from_entropy == mnemonic, "the entropy of a phrase gives another");
}

std::vector<std::string> words_of(std::string text) {
    for (char& c : text) {
        if (c == ',' || c == '.' || c == ':' || c == ';') c = ' ';
    }
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// The words of each kind of refusal: a wrong count, a word not in the list, a bad checksum.
std::set<std::string> refusal_words() {
    std::set<std::string> out;
    std::string unknown, bad_checksum;
    for (int i = 0; i < 12; ++i) {
        unknown += "qqqq ";
        bad_checksum += "abandon ";
    }
    for (const std::string& phrase : {std::string("abandon"), unknown, bad_checksum}) {
        const auto refused = bitcoin::Mnemonic::parse(phrase);
        FUZZ_CHECK(!refused, "a probe phrase was accepted");
        for (const std::string& word : words_of(refused.error().what())) out.insert(word);
    }
    return out;
}

void run(fuzz::Input input) {
    if (input.empty()) return;
    const fuzz::Input rest = input.subspan(1);
    if (input[0] & 1) {
        // Entropy in, so that mutations of it always carry a valid checksum.
        if (auto mnemonic = bitcoin::Mnemonic::from_entropy(rest)) check_round_trip(*mnemonic);
        return;
    }
    const std::string_view text = fuzz::as_text(rest);
    const auto mnemonic = bitcoin::Mnemonic::parse(text);
    if (mnemonic) {
        check_round_trip(*mnemonic);
        return;
    }
    // A refusal names a word by its position only: its text is made of the words of the fixed
    // refusal texts and numbers, whatever the phrase.
    static const std::set<std::string> vocabulary = refusal_words();
    for (const std::string& word : words_of(mnemonic.error().what())) {
        FUZZ_CHECK(vocabulary.contains(word) ||
                       std::ranges::all_of(word, [](char c) { return c >= '0' && c <= '9'; }),
                   "a refusal shows something of the phrase");
    }
}

void seeds(fuzz::Seeds& out) {
    int n = 0;
    for (const std::string& text : fuzz::vector_strings("bip39/vectors.json")) {
        if (std::count(text.begin(), text.end(), ' ') < 11) continue;
        if (!bitcoin::Mnemonic::parse(text)) continue;  // other languages
        out.add("phrase-" + std::to_string(n++), std::string(1, '\0') + text);
        if (auto m = bitcoin::Mnemonic::parse(text)) {
            base::Bytes entropy{1};
            base::append(entropy, m->entropy().expose());
            out.add("entropy-" + std::to_string(n++), entropy);
        }
    }
}

}  // namespace

VELMARIN_FUZZ_TARGET(mnemonic, run, seeds);
