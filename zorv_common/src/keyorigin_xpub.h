// Extended public keys written with their origin, "[fingerprint/path]xpub", as signers and
// co-signing services hand them out.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/bitcoin/src/derivation_path.h"
#include "platform/bitcoin/src/extended_key.h"

namespace zorv_common::keyorigin_xpub {

// An extended public key and, when the text gave one, the fingerprint of its master key and the
// path from that master key.
struct KeyOriginXpub {
    std::optional<bitcoin::KeySource> origin;
    bitcoin::Xpub xpub;

    // "[73c5da0a/84h/1776h/0h]xpub…" with "h" after hardened steps; the bare key text without
    // an origin.
    std::string to_string() const;

    friend bool operator==(const KeyOriginXpub&, const KeyOriginXpub&) = default;
};

// The failure of reading a key-origin text. It holds the text of the underlying failure (of the
// key, the fingerprint or the path), never the input itself.
struct InvalidKeyOriginXpub {
    std::string text;

    // "Invalid key origin xpub \"<held text>\", expected [fingerprint/path]xpub".
    std::string what() const;
    // "InvalidKeyOriginXpub(\"<held text>\")".
    std::string debug() const;

    friend bool operator==(const InvalidKeyOriginXpub&, const InvalidKeyOriginXpub&) = default;
};

// Reads "[fingerprint/path]xpub", "[fingerprint]xpub" (the empty path) or a bare "xpub". The
// first "]" closes the origin; a text that starts with "[" but has no "]" is read whole as a key,
// and so fails.
std::expected<KeyOriginXpub, InvalidKeyOriginXpub> keyorigin_xpub_from_str(std::string_view text);

}  // namespace zorv_common::keyorigin_xpub
