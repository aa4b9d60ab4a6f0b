/*
 * Converts between a key with its origin and the text "[fingerprint/path]xpub". Reading splits off
 * the bracketed part first, parses fingerprint and path from it, and hands what follows the
 * bracket to the key parser; writing joins the same pieces in the same order. The first piece that
 * fails to parse ends the reading with its own error text.
 */
#include "zorv_common/src/keyorigin_xpub.h"

#include <fmt/format.h>

namespace zorv_common::keyorigin_xpub {

std::string KeyOriginXpub::to_string() const {
    std::string out;
    if (origin) {
        out = "[" + origin->fingerprint.to_string();
        // An empty path gets no slash, so the text is "[73c5da0a]xpub…", which reads back as an
        // origin with the empty path.
        if (!origin->path.empty()) {
            out += "/" + origin->path.to_string(bitcoin::HardenedMark::H);
        }
        out += "]";
    }
    return out + xpub.to_string();
}

std::string InvalidKeyOriginXpub::what() const {
    return fmt::format("Invalid key origin xpub \"{}\", expected [fingerprint/path]xpub", text);
}

std::string InvalidKeyOriginXpub::debug() const {
    return fmt::format("InvalidKeyOriginXpub(\"{}\")", text);
}

std::expected<KeyOriginXpub, InvalidKeyOriginXpub> keyorigin_xpub_from_str(std::string_view text) {
    const auto fail = [](const bitcoin::Error& error) {
        return std::unexpected(InvalidKeyOriginXpub{error.what()});
    };
    std::optional<bitcoin::KeySource> origin;
    std::string_view key_text = text;
    if (text.starts_with('[')) {
        if (const auto close = text.find(']'); close != std::string_view::npos) {
            const std::string_view inside = text.substr(1, close - 1);
            const auto slash = inside.find('/');
            // Without a slash the count is npos, so substr takes everything inside the brackets as
            // the fingerprint.
            auto fingerprint = bitcoin::Fingerprint::parse(inside.substr(0, slash));
            if (!fingerprint) return fail(fingerprint.error());
            bitcoin::DerivationPath path;
            if (slash != std::string_view::npos) {
                // The text inside the brackets has no "m", so it is put in front before parsing:
                // "84h/1776h/0h" is parsed as "m/84h/1776h/0h".
                auto parsed =
                    bitcoin::DerivationPath::parse(fmt::format("m/{}", inside.substr(slash + 1)));
                if (!parsed) return fail(parsed.error());
                path = std::move(*parsed);
            }
            origin = bitcoin::KeySource{*fingerprint, std::move(path)};
            key_text = text.substr(close + 1);
        }
    }
    auto xpub = bitcoin::Xpub::parse(key_text);
    if (!xpub) return fail(xpub.error());
    return KeyOriginXpub{std::move(origin), std::move(*xpub)};
}

}  // namespace zorv_common::keyorigin_xpub
