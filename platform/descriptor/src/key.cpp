/*
 * Reads one key expression (origin, key, steps, wildcard) into a Key, prints it back and derives
 * concrete public keys from it. Key::parse cuts the text at '/', tells extended keys from single
 * ones by their Base58Check payload, and hands on to parse_path and public_side or to
 * parse_single. A key written as private has two sides: the public one in `origin` and `material`,
 * the private one in `secret`. with_path and at_index must change both alike, or the printed
 * public key and the derived one would differ. Errors of parsing carry a byte position, later ones
 * do not.
 */
#include "platform/descriptor/src/key.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "platform/base/src/assert.h"
#include "platform/base/src/hex.h"
#include "platform/base/src/secret.h"
#include "platform/codec/src/base58.h"
#include "platform/crypto/src/hash.h"
#include "platform/descriptor/src/wif.h"

namespace descriptor {
namespace {

using bitcoin::ChildNumber;
using bitcoin::HardenedMark;
using Kind = Error::Kind;

// Decimal digits of an index below 2^31: ten digits at most.
constexpr std::size_t kMaxIndexDigits = 10;

std::unexpected<Error> key_error(std::size_t position, std::string reason) {
    return std::unexpected(Error::at(Kind::InvalidKey, position, std::move(reason)));
}

// A text cut into the pieces between `separator`s, each with where it starts.
struct Piece {
    std::string_view text;
    std::size_t position;
};
// Gives at least one piece, so callers take front() without a test. Empty pieces stay in: "0//1"
// gives "0", "" and "1", and the empty one is refused later as a step. With `position` 10, "0/1"
// gives "0" at 10 and "1" at 12.
std::vector<Piece> split(std::string_view text, std::size_t position, char separator) {
    std::vector<Piece> out;
    std::size_t start = 0;
    while (true) {
        const auto next = text.find(separator, start);
        // For the last piece `next` is npos, and substr cuts the oversized length to the rest of
        // the text.
        out.push_back({text.substr(start, next - start), position + start});
        if (next == std::string_view::npos) return out;
        start = next + 1;
    }
}

bool all_hex(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return base::hex_digit(c); });
}

// "12", "12'" or "12h".
std::expected<Step, Error> parse_step(Piece piece) {
    std::string_view text = piece.text;
    std::optional<HardenedMark> mark;
    // The mark is kept beside the number so that the step prints as it was written; "12h" and
    // "12'" give the same child.
    if (!text.empty() && (text.back() == '\'' || text.back() == 'h')) {
        mark = text.back() == 'h' ? HardenedMark::H : HardenedMark::Apostrophe;
        text.remove_suffix(1);
    }
    if (text.empty()) return key_error(piece.position, "an empty derivation step");
    // The limit of ten digits keeps stoull from overflowing, which would throw. 2147483648 also
    // has ten digits, so the range check below is still needed. Leading zeros pass, as in "007".
    if (text.size() > kMaxIndexDigits ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return key_error(piece.position, fmt::format("invalid derivation step '{}'", piece.text));
    }
    const std::uint64_t value = std::stoull(std::string(text));
    if (value >= ChildNumber::kHardenedBit) {
        return key_error(
            piece.position,
            fmt::format("derivation index {} out of range (at most 2147483647)", value));
    }
    const auto index = static_cast<std::uint32_t>(value);
    if (mark) return Step{*ChildNumber::hardened(index), *mark};
    return Step{*ChildNumber::normal(index)};
}

// "[fingerprint/step/...]": the text between the brackets.
std::expected<Origin, Error> parse_origin(Piece inside) {
    const auto pieces = split(inside.text, inside.position, '/');
    const Piece& fp = pieces.front();
    // Tested before Fingerprint::parse, whose result is dereferenced without a check below. An
    // empty origin "[]" ends here too, as split gives it one empty piece.
    if (fp.text.size() != 8 || !all_hex(fp.text)) {
        return key_error(fp.position, fmt::format("fingerprint '{}' is not 8 hex digits", fp.text));
    }
    Origin origin{*bitcoin::Fingerprint::parse(fp.text), {}};
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        const Piece& piece = pieces[i];
        if (piece.text.find_first_of("*<>;") != std::string_view::npos) {
            return key_error(piece.position,
                             "a key origin holds plain steps only, no wildcard or multipath");
        }
        auto step = parse_step(piece);
        if (!step) return std::unexpected(step.error());
        origin.path.push_back(*step);
    }
    return origin;
}

// The steps after an extended key.
struct ParsedPath {
    std::vector<PathElement> path;
    std::optional<Wildcard> wildcard;
};
std::expected<ParsedPath, Error> parse_path(const std::vector<Piece>& pieces) {
    ParsedPath out;
    bool multipath = false;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Piece& piece = pieces[i];
        const std::string_view text = piece.text;
        if (!text.empty() && text.front() == '*') {
            if (text != "*" && text != "*'" && text != "*h") {
                return key_error(piece.position, fmt::format("invalid wildcard '{}'", text));
            }
            if (i + 1 != pieces.size()) {
                return key_error(piece.position, "a wildcard must be the last step");
            }
            // Two characters mean a hardened wildcard, as the test above leaves only "*", "*'" and
            // "*h". The mark given to a plain "*" has no effect, since marks are printed for
            // hardened steps only.
            out.wildcard = Wildcard{text.size() == 2,
                                    text == "*h" ? HardenedMark::H : HardenedMark::Apostrophe};
            continue;
        }
        if (!text.empty() && text.front() == '<') {
            if (text.back() != '>' || text.size() < 2) {
                return key_error(piece.position, "a multipath step without its closing '>'");
            }
            if (multipath) return key_error(piece.position, "a second multipath step");
            multipath = true;
            // The brackets are cut off and positions start after '<': for "<0;1>" at position 20
            // the choices stand at 21 and 23. "<>" yields a single empty piece and fails the count
            // below.
            const auto choices = split(text.substr(1, text.size() - 2), piece.position + 1, ';');
            if (choices.size() < 2) {
                return key_error(piece.position, "a multipath step needs two or more indexes");
            }
            PathElement element;
            std::set<std::uint32_t> seen;
            for (const Piece& choice : choices) {
                auto step = parse_step(choice);
                if (!step) return std::unexpected(step.error());
                // Compares child numbers, not texts, so "<1;01>" and "<0h;0'>" count as repeats.
                // Equal choices would make two paths of the same key.
                if (!seen.insert(step->child.to_u32()).second) {
                    return key_error(choice.position, "an index repeated within a multipath step");
                }
                element.choices.push_back(*step);
            }
            out.path.push_back(std::move(element));
            continue;
        }
        if (text.find_first_of("<>;") != std::string_view::npos) {
            return key_error(piece.position, fmt::format("invalid multipath step '{}'", text));
        }
        auto step = parse_step(piece);
        if (!step) return std::unexpected(step.error());
        // A plain step is an element with one choice, so code that walks a path can take
        // choices.front() of either kind.
        out.path.push_back(PathElement{{*step}});
    }
    return out;
}

void append_step(std::string& out, const Step& step) {
    out += std::to_string(step.child.index());
    if (step.child.is_hardened()) out += step.mark == HardenedMark::H ? 'h' : '\'';
}

void append_origin(std::string& out, const std::optional<Origin>& origin) {
    if (!origin) return;
    out += '[';
    out += origin->fingerprint.to_string();
    for (const Step& step : origin->path) {
        out += '/';
        append_step(out, step);
    }
    out += ']';
}

void append_path(std::string& out, const std::vector<PathElement>& path,
                 const std::optional<Wildcard>& wildcard) {
    for (const PathElement& element : path) {
        out += '/';
        if (!element.is_multipath()) {
            append_step(out, element.choices.front());
            continue;
        }
        out += '<';
        for (std::size_t i = 0; i < element.choices.size(); ++i) {
            if (i > 0) out += ';';
            append_step(out, element.choices[i]);
        }
        out += '>';
    }
    if (wildcard) {
        out += "/*";
        if (wildcard->hardened) out += wildcard->mark == HardenedMark::H ? 'h' : '\'';
    }
}

// The text follows the stored form, not the point alone: 66 digits compressed, 130 uncompressed,
// and 64 for x-only, which leaves out the parity.
std::string single_key_hex(const SingleKey& key) {
    switch (key.form) {
        case KeyForm::Compressed:
            return base::to_hex(key.key.serialize().span());
        case KeyForm::Uncompressed:
            return base::to_hex(key.key.serialize_uncompressed().span());
        case KeyForm::XOnly:
            return base::to_hex(
                secp::XOnlyPublicKey::from_public_key(key.key).key.serialize().span());
    }
    return {};
}

// Takes the first choice of each element. public_side and public_key pass only paths without a
// multipath step, where that is the whole path; full_path may pass one that has it.
std::vector<ChildNumber> children(const std::vector<PathElement>& path) {
    std::vector<ChildNumber> out;
    for (const PathElement& element : path) out.push_back(element.choices.front().child);
    return out;
}

// The public side of an extended private key: the key at the last hardened step before any
// multipath step, that prefix moving into the origin.
std::expected<Key, Error> public_side(const bitcoin::Xpriv& xpriv,
                                      const std::optional<Origin>& origin,
                                      const std::vector<PathElement>& path,
                                      const std::optional<Wildcard>& wildcard,
                                      std::size_t position) {
    // `prefix` ends as the number of steps up to and including the last hardened one: 3 for
    // 84h/0h/0h/0, 2 for 0/1h/2, and 0 without any. An xpub cannot derive hardened steps, so these
    // are taken now with the private key. The walk stops at a multipath step, whose alternatives
    // lead to different keys; a hardened step after it stays in the public path and needs the
    // secret later.
    std::size_t prefix = 0;
    for (std::size_t i = 0; i < path.size() && !path[i].is_multipath(); ++i) {
        if (path[i].choices.front().child.is_hardened()) prefix = i + 1;
    }
    const std::vector<PathElement> head(path.begin(), path.begin() + prefix);
    auto derived = xpriv.derive(bitcoin::DerivationPath(children(head)));
    if (!derived) return key_error(position, derived.error().what());

    std::optional<Origin> public_origin = origin;
    if (prefix > 0) {
        if (!public_origin) public_origin = Origin{xpriv.fingerprint(), {}};
        for (const PathElement& element : head) {
            public_origin->path.push_back(element.choices.front());
        }
    }
    return Key{std::move(public_origin),
               ExtendedKey{derived->to_xpub(),
                           std::vector<PathElement>(path.begin() + prefix, path.end()), wildcard},
               std::nullopt};
}

// The version bytes that start an extended key's serialisation.
std::uint32_t version_of(const base::Bytes& serialised) {
    // Big-endian. Needs at least four bytes, which Key::parse ensures by testing the length first.
    // The bytes are widened before the shift because one shifted by 24 as an int could overflow.
    return (std::uint32_t{serialised[0]} << 24) | (std::uint32_t{serialised[1]} << 16) |
           (std::uint32_t{serialised[2]} << 8) | serialised[3];
}
bool is_public_version(const base::Bytes& serialised) {
    const auto version = version_of(serialised);
    return version == 0x0488b21e || version == 0x043587cf;  // xpub, tpub
}
bool is_private_version(const base::Bytes& serialised) {
    const auto version = version_of(serialised);
    return version == 0x0488ade4 || version == 0x04358394;  // xprv, tprv
}

// Taproot commits to x coordinates only, so a compressed key there is an x-only key and prints
// as one: its text (and checksum) then matches the same descriptor written with the x-only key.
KeyForm written_form(bool compressed, KeyContext context) {
    if (!compressed) return KeyForm::Uncompressed;
    return context == KeyContext::Taproot ? KeyForm::XOnly : KeyForm::Compressed;
}

// Tries hex by its length, then WIF; hex of any other length falls through to WIF. The context
// decides what is allowed: x-only keys in taproot only, uncompressed keys in legacy scripts only.
std::expected<Key, Error> parse_single(Piece key_text, const std::optional<Origin>& origin,
                                       KeyContext context) {
    const std::string_view text = key_text.text;
    const bool segwit = context != KeyContext::Legacy;
    if (all_hex(text) && (text.size() == 64 || text.size() == 66 || text.size() == 130)) {
        const auto bytes = *base::from_hex(text);
        if (text.size() == 64) {
            if (context != KeyContext::Taproot) {
                return key_error(key_text.position, "an x-only key outside tr()");
            }
            auto xonly = secp::XOnlyPublicKey::parse(bytes);
            if (!xonly) return key_error(key_text.position, "an x-only key that is no point");
            // An x-only key names no parity, so the even point is taken, as BIP 340 defines it.
            // The XOnly form makes it print as 64 digits again.
            return Key{origin, SingleKey{xonly->public_key(secp::Parity::Even), KeyForm::XOnly},
                       std::nullopt};
        }
        const bool compressed = text.size() == 66;
        // The prefix must agree with the length: 02 or 03 for 33 bytes, 04 for 65. The hybrid
        // prefixes 06 and 07 are thus refused before the point is parsed.
        const bool prefix_ok =
            compressed ? (bytes[0] == 0x02 || bytes[0] == 0x03) : bytes[0] == 0x04;
        if (!prefix_ok) {
            return key_error(key_text.position,
                             fmt::format("public key '{}' has an invalid prefix", text));
        }
        if (!compressed && segwit) {
            return key_error(key_text.position, "an uncompressed key in a segwit context");
        }
        auto point = secp::PublicKey::parse(bytes);
        if (!point) return key_error(key_text.position, "a public key that is no point");
        return Key{origin, SingleKey{*point, written_form(compressed, context)}, std::nullopt};
    }
    auto wif = parse_wif(text);
    if (!wif) return key_error(key_text.position, fmt::format("invalid key '{}'", text));
    if (!wif->compressed && segwit) {
        return key_error(key_text.position, "an uncompressed key in a segwit context");
    }
    // Built before the next statement moves wif->key away. The secret keeps `compressed` and the
    // network on its own, because to_secret_string needs them to write the WIF again and SingleKey
    // does not record the network.
    SingleKey single{wif->key.public_key(), written_form(wif->compressed, context)};
    return Key{origin, single,
               WifSecret{std::make_shared<const secp::SecretKey>(std::move(wif->key)),
                         wif->compressed, wif->network}};
}

}  // namespace

std::expected<Key, Error> Key::parse(std::string_view text, std::size_t position,
                                     KeyContext context) {
    std::optional<Origin> origin;
    std::size_t offset = 0;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string_view::npos) {
            return key_error(position, "a key origin without its closing ']'");
        }
        // Positions are those of the whole text. For "[deadbeef/0]xpub..." at position 5, the
        // inside starts at 6, `close` is 11 and `offset` 12, so the key itself stands at 17.
        auto parsed = parse_origin({text.substr(1, close - 1), position + 1});
        if (!parsed) return std::unexpected(parsed.error());
        origin = std::move(*parsed);
        offset = close + 1;
    }
    const auto pieces = split(text.substr(offset), position + offset, '/');
    const Piece& key_text = pieces.front();
    if (key_text.text.empty()) return key_error(key_text.position, "a key is missing");
    if (key_text.text.find_first_of("[]") != std::string_view::npos) {
        return key_error(key_text.position, "a key origin must come first, once, in brackets");
    }

    const std::vector<Piece> steps(pieces.begin() + 1, pieces.end());
    // Decoding here only sorts the keys: a payload as long as an extended key's makes it extended,
    // and everything else, WIF and hex included, goes to parse_single.
    auto decoded = codec::base58check_decode(key_text.text);
    const bool extended = decoded && decoded->size() == bitcoin::Xpub::kEncodedSize;
    // The version says which kind of key the text means to be, and so whose refusal to report.
    const bool is_private = extended && is_private_version(*decoded);
    // Both flags have to be read before the wipe below; after it, the key is parsed anew from its
    // text.
    const bool is_public = extended && is_public_version(*decoded);
    // The decoded bytes may hold a private key.
    if (decoded) base::secure_wipe(decoded->data(), decoded->capacity());
    if (!extended) {
        if (!steps.empty()) {
            return key_error(steps.front().position,
                             "derivation steps after a key that is not an extended key");
        }
        return parse_single(key_text, origin, context);
    }

    // Steps are read before the key's version and contents are judged, so with mistakes in both,
    // the step's error is the one reported.
    auto path = parse_path(steps);
    if (!path) return std::unexpected(path.error());
    if (!is_private && !is_public) {
        return key_error(key_text.position,
                         "an extended key of another version than xpub, tpub, xprv or tprv");
    }
    if (!is_private) {
        auto xpub = bitcoin::Xpub::parse(key_text.text);
        if (!xpub) return key_error(key_text.position, xpub.error().what());
        return Key{std::move(origin), ExtendedKey{*xpub, std::move(path->path), path->wildcard},
                   std::nullopt};
    }
    auto xpriv = bitcoin::Xpriv::parse(key_text.text);
    if (!xpriv) return key_error(key_text.position, xpriv.error().what());
    // Has to run before the moves below, as it reads the private key, origin and path. It returns
    // the public side; the secret then takes origin and path as written, for to_secret_string to
    // print and public_key to derive along.
    auto key = public_side(*xpriv, origin, path->path, path->wildcard, key_text.position);
    if (!key) return key;
    // Copies of a Key share this one private key through the pointer, while each has its own path,
    // so with_path and at_index can change a copy alone.
    key->secret = XprivSecret{std::make_shared<const bitcoin::Xpriv>(std::move(*xpriv)),
                              std::move(origin), std::move(path->path), path->wildcard};
    return key;
}

std::string Key::to_string() const {
    std::string out;
    append_origin(out, origin);
    if (const auto* single = std::get_if<SingleKey>(&material)) {
        out += single_key_hex(*single);
    } else {
        const auto& extended = std::get<ExtendedKey>(material);
        out += extended.xpub.to_string();
        append_path(out, extended.path, extended.wildcard);
    }
    return out;
}

base::Secret<std::string> Key::to_secret_string() const {
    if (!secret) return base::Secret<std::string>(to_string());
    std::string out;
    if (const auto* wif = std::get_if<WifSecret>(&*secret)) {
        append_origin(out, origin);
        out += to_wif(*wif->key, wif->compressed, wif->network).expose();
    } else {
        // Prints the secret's own origin and path, because the key's origin may have grown by the
        // hardened steps that public_side derived. A WIF key has no such steps and uses the key's
        // origin.
        const auto& xpriv = std::get<XprivSecret>(*secret);
        append_origin(out, xpriv.origin);
        out += xpriv.xpriv->to_string().expose();
        append_path(out, xpriv.path, xpriv.wildcard);
    }
    return base::Secret<std::string>(std::move(out));
}

bool Key::has_wildcard() const {
    const auto* extended = std::get_if<ExtendedKey>(&material);
    return extended && extended->wildcard.has_value();
}

// parse admits one multipath step per key, so the first one found decides. It has two or more
// choices, which lets is_definite read a count of 1 as "no multipath step".
std::size_t Key::path_count() const {
    const auto* extended = std::get_if<ExtendedKey>(&material);
    if (!extended) return 1;
    for (const PathElement& element : extended->path) {
        if (element.is_multipath()) return element.choices.size();
    }
    return 1;
}

bool Key::is_definite() const {
    return !has_wildcard() && path_count() == 1;
}

bool Key::is_uncompressed() const {
    const auto* single = std::get_if<SingleKey>(&material);
    return single && single->form == KeyForm::Uncompressed;
}

Key Key::with_path(std::size_t choice) const {
    // A key without a multipath step counts one path, so 0 is its only valid choice and gives an
    // unchanged copy.
    VM_ASSERT(choice < path_count(), "a multipath choice within the key's alternatives");
    auto pick = [choice](std::vector<PathElement>& path) {
        for (PathElement& element : path) {
            if (element.is_multipath()) element = PathElement{{element.choices[choice]}};
        }
    };
    Key out = *this;
    // The public path holds the multipath step whenever the secret's path does, since public_side
    // stops before it. One choice therefore fits both.
    if (auto* extended = std::get_if<ExtendedKey>(&out.material)) pick(extended->path);
    if (out.secret) {
        if (auto* xpriv = std::get_if<XprivSecret>(&*out.secret)) pick(xpriv->path);
    }
    return out;
}

std::expected<Key, Error> Key::at_index(std::uint32_t index) const {
    if (index >= ChildNumber::kHardenedBit) {
        return std::unexpected(
            Error(Kind::InvalidIndex, fmt::format("derivation index {} is not below 2^31", index)));
    }
    auto fix = [index](std::vector<PathElement>& path, std::optional<Wildcard>& wildcard) {
        if (!wildcard) return;
        const ChildNumber child =
            wildcard->hardened ? *ChildNumber::hardened(index) : *ChildNumber::normal(index);
        path.push_back(PathElement{{Step{child, wildcard->mark}}});
        wildcard.reset();
    };
    Key out = *this;
    if (auto* extended = std::get_if<ExtendedKey>(&out.material)) {
        fix(extended->path, extended->wildcard);
    }
    if (out.secret) {
        if (auto* xpriv = std::get_if<XprivSecret>(&*out.secret)) fix(xpriv->path, xpriv->wildcard);
    }
    return out;
}

std::expected<bitcoin::PublicKey, Error> Key::public_key() const {
    if (const auto* single = std::get_if<SingleKey>(&material)) {
        // A single key has nothing to derive, so its stored point is the answer. An x-only key
        // counts as compressed here.
        return bitcoin::PublicKey{single->key, single->form != KeyForm::Uncompressed};
    }
    if (!is_definite()) {
        return std::unexpected(
            Error(Kind::NotDefinite,
                  fmt::format("key {} has a wildcard or a multipath step", to_string())));
    }
    // A secret that gets this far is an XprivSecret, as a WIF one comes only with a SingleKey.
    // Deriving from the private key also covers hardened steps left in the public path, after a
    // multipath step or from a hardened wildcard, which the xpub branch below cannot derive.
    if (secret) {
        const auto& xpriv = std::get<XprivSecret>(*secret);
        auto derived = xpriv.xpriv->derive(bitcoin::DerivationPath(children(xpriv.path)));
        if (!derived) return std::unexpected(Error(Kind::Derivation, derived.error().what()));
        return bitcoin::PublicKey{derived->to_xpub().public_key(), true};
    }
    const auto& extended = std::get<ExtendedKey>(material);
    auto derived = extended.xpub.derive(bitcoin::DerivationPath(children(extended.path)));
    if (!derived) {
        return std::unexpected(Error(
            Kind::Derivation, fmt::format("key {}: {}", to_string(), derived.error().what())));
    }
    return bitcoin::PublicKey{derived->public_key(), true};
}

std::expected<secp::XOnlyPublicKey, Error> Key::x_only_public_key() const {
    auto key = public_key();
    if (!key) return std::unexpected(key.error());
    return secp::XOnlyPublicKey::from_public_key(key->key).key;
}

bitcoin::KeySource Origin::key_source() const {
    // Only the child numbers go on; whether a step was written with "h" or "'" is lost here.
    std::vector<ChildNumber> steps;
    for (const Step& step : path) steps.push_back(step.child);
    return {fingerprint, bitcoin::DerivationPath(std::move(steps))};
}

bitcoin::Fingerprint Key::master_fingerprint() const {
    // An origin names the master key. Without one, an extended key is taken as its own master. A
    // private key with derived hardened steps has an origin by then, added by public_side.
    if (origin) return origin->fingerprint;
    if (const auto* extended = std::get_if<ExtendedKey>(&material)) {
        return extended->xpub.fingerprint();
    }
    // A single key stands for itself: the hash of the bytes it is written as.
    const auto& single = std::get<SingleKey>(material);
    crypto::Hash20 hash;
    switch (single.form) {
        case KeyForm::Compressed:
            hash = crypto::hash160(single.key.serialize().span());
            break;
        case KeyForm::Uncompressed:
            hash = crypto::hash160(single.key.serialize_uncompressed().span());
            break;
        case KeyForm::XOnly:
            hash = crypto::hash160(
                secp::XOnlyPublicKey::from_public_key(single.key).key.serialize().span());
            break;
    }
    // The first 4 of the 20 hash bytes.
    return *bitcoin::Fingerprint::from_span<bitcoin::Fingerprint>(
        base::ByteSpan(hash.bytes).first(4));
}

bitcoin::DerivationPath Key::full_path() const {
    std::vector<ChildNumber> steps;
    if (origin) steps = origin->key_source().path.steps();
    if (const auto* extended = std::get_if<ExtendedKey>(&material)) {
        for (ChildNumber child : children(extended->path)) steps.push_back(child);
    }
    return bitcoin::DerivationPath(std::move(steps));
}

}  // namespace descriptor
