// Extended keys, key origins and derivation paths, as a user pastes them or a signer and a
// co-signing service hand them out. Most inputs are made into base58check texts with the
// project's encoder first, so that mutations reach the key decoder behind the checksum.
#include "platform/bitcoin/src/extended_key.h"

#include "fuzz/harness/target.h"
#include "fuzz/harness/vectors.h"
#include "platform/bitcoin/src/derivation_path.h"
#include "platform/codec/src/base58.h"
#include "zorv_common/src/keyorigin_xpub.h"

namespace {

std::string longest_base58_run(std::string_view text) {
    constexpr std::string_view kAlphabet =
        "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
    std::string_view longest;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t begin = text.find_first_of(kAlphabet, start);
        if (begin == std::string_view::npos) break;
        std::size_t end = text.find_first_not_of(kAlphabet, begin);
        if (end == std::string_view::npos) end = text.size();
        if (end - begin > longest.size()) longest = text.substr(begin, end - begin);
        start = end;
    }
    return std::string(longest);
}

void check_key_text(const std::string& text) {
    if (const auto xpub = bitcoin::Xpub::parse(text)) {
        FUZZ_CHECK(xpub->to_string() == text, "a key writes as another text");
        const auto decoded = bitcoin::Xpub::decode(xpub->encode().span());
        FUZZ_CHECK(decoded && *decoded == *xpub, "a key's bytes decode as another key");
    }
    if (const auto xpriv = bitcoin::Xpriv::parse(text)) {
        FUZZ_CHECK(xpriv->to_string().expose() == text, "a private key writes as another text");
    }
    if (const auto with_origin = zorv_common::keyorigin_xpub::keyorigin_xpub_from_str(text)) {
        const auto again =
            zorv_common::keyorigin_xpub::keyorigin_xpub_from_str(with_origin->to_string());
        FUZZ_CHECK(again && *again == *with_origin, "a written key origin reads as another");
    } else {
        // A key is a long run of base58 characters; words and punctuation of the input may be
        // words of the message itself, so only such a run is looked for, and only in the key's
        // part: a refused origin's step or fingerprint is named to say what is wrong in it.
        std::string_view key_part = text;
        if (key_part.starts_with('[')) {
            if (const auto close = key_part.find(']'); close != std::string_view::npos) {
                key_part.remove_prefix(close + 1);
            }
        }
        // A refusal of the origin that reads the same with another key does not show the key,
        // whatever the origin's own text repeats of it.
        const std::string other_key =
            std::string(text.substr(0, text.size() - key_part.size())) + "x";
        const auto with_other_key = zorv_common::keyorigin_xpub::keyorigin_xpub_from_str(other_key);
        const bool origin_refused =
            !with_other_key && with_other_key.error().what() == with_origin.error().what();
        const std::string run = longest_base58_run(key_part);
        FUZZ_CHECK(origin_refused || run.size() < 16 ||
                       with_origin.error().what().find(run) == std::string::npos,
                   "a refused key origin shows the input");
    }
}

void check_path_text(std::string_view text) {
    if (const auto path = bitcoin::DerivationPath::parse(text)) {
        for (auto mark : {bitcoin::HardenedMark::Apostrophe, bitcoin::HardenedMark::H}) {
            const auto again = bitcoin::DerivationPath::parse(path->to_string(mark));
            FUZZ_CHECK(again && *again == *path, "a written path reads as another");
        }
    }
    if (const auto fingerprint = bitcoin::Fingerprint::parse(text)) {
        const auto again = bitcoin::Fingerprint::parse(fingerprint->to_string());
        FUZZ_CHECK(again && *again == *fingerprint, "a written fingerprint reads as another");
    }
}

void run(fuzz::Input input) {
    if (input.empty()) return;
    const fuzz::Input rest = input.subspan(1);
    switch (input[0] % 3) {
        case 0:
            check_key_text(std::string(fuzz::as_text(rest)));
            break;
        case 1:
            // The 78 bytes of a key, with its checksum made right.
            check_key_text(codec::base58check_encode(rest));
            if (const auto xpub = bitcoin::Xpub::decode(rest)) {
                FUZZ_CHECK(xpub->encode().to_vector() == base::Bytes(rest.begin(), rest.end()),
                           "a key's bytes write back as others");
            }
            break;
        default:
            check_path_text(fuzz::as_text(rest));
            break;
    }
}

void seeds(fuzz::Seeds& out) {
    int n = 0;
    for (const char* path : {"bips/bip-0032/test-vectors.json", "slips/slip-0132/test-vectors.json",
                             "bips/bip-0084/test-vectors.json"}) {
        for (const std::string& text : fuzz::vector_strings(path)) {
            if (bitcoin::Xpub::parse(text) || bitcoin::Xpriv::parse(text)) {
                out.add("text-" + std::to_string(n), std::string(1, '\0') + text);
                if (auto payload = codec::base58check_decode(text)) {
                    base::Bytes seed{1};
                    base::append(seed, *payload);
                    out.add("bytes-" + std::to_string(n), seed);
                }
                ++n;
            } else if (text.starts_with("m/") || bitcoin::DerivationPath::parse(text)) {
                out.add("path-" + std::to_string(n++), std::string(1, '\2') + text);
            }
        }
    }
    out.add("origin", std::string(1, '\0') +
                          "[73c5da0a/84h/1776h/"
                          "0h]"
                          "xpub661MyMwAqRbcFkPHucMnrGNzDwb6teAX1RbKQmqtEF8kK3Z7LZ59qafCjB9eCRLiTVG3"
                          "uxBxgKvRgbubRhqSKXnGGb1aoaqLrpMBDrVxga8");
}

}  // namespace

VELMARIN_FUZZ_TARGET(extended_key, run, seeds);
