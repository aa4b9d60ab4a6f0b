// Reading and printing "ct(KEY,DESCRIPTOR)" texts, and the checks that come before the kit
// accepts one.
#include <fmt/format.h>

#include <array>
#include <string_view>

#include "platform/base/src/hex.h"
#include "platform/bitcoin/src/script.h"
#include "platform/codec/src/compact_size.h"
#include "platform/crypto/src/tagged_hash.h"
#include "platform/descriptor/src/checksum.h"
#include "platform/descriptor/src/expression.h"
#include "platform/secp/src/scalar.h"
#include "zorv_purse/src/descriptor.h"

namespace zorv_purse::descriptor {
namespace {

using ::descriptor::Expression;

// The fingerprints of the AMP0 service keys.
constexpr std::array<std::string_view, 3> kAmp0Fingerprints = {"0557d83a", "98c379b9", "b5281696"};
constexpr std::size_t kAmp0OriginSteps = 34;

Error miniscript(std::string text) {
    return error::ElementsMiniscript(std::move(text));
}
Error miniscript(const ::descriptor::Error& e) {
    return miniscript(e.what());
}

// Positions count from the start of the parsed text, so `text` must be the very body that gave
// `e`; with another text the cut lands elsewhere.
std::string_view slice(std::string_view text, const Expression& e) {
    return text.substr(e.position, e.end - e.position);
}

bool is_elip151_word(const Expression& e) {
    return e.kind == Expression::Kind::Word && e.name == "elip151";
}

// The expression of `body` when it is "ct(A,B)".
std::expected<Expression, Error> ct_expression(std::string_view body) {
    auto expression = ::descriptor::parse_expression(body);
    if (!expression) return std::unexpected(miniscript(expression.error()));
    if (expression->kind != Expression::Kind::Call || expression->name != "ct") {
        return std::unexpected(miniscript("a confidential descriptor starts with ct("));
    }
    // The callers index args[0] and args[1] without a check of their own and rely on this count.
    if (expression->args.size() != 2) {
        return std::unexpected(
            miniscript(fmt::format("ct() takes a blinding key and a descriptor, not {} arguments",
                                   expression->args.size())));
    }
    return std::move(*expression);
}

void append_step(std::string& out, const ::descriptor::Step& step) {
    // A hardened step keeps the mark in step.mark, so index 44 prints as "44h" or "44'". One fixed
    // mark would change the text, and the printed text is what identifies an account.
    out += std::to_string(step.child.index());
    if (step.child.is_hardened()) out += step.mark == bitcoin::HardenedMark::H ? 'h' : '\'';
}

// No origin gives an empty text, so the caller can put the result in front of a key without a
// condition. Fingerprint d34db33f with steps 44' and 1 gives "[d34db33f/44'/1]".
std::string origin_text(const std::optional<::descriptor::Origin>& origin) {
    if (!origin) return "";
    std::string out = "[" + origin->fingerprint.to_string();
    for (const auto& step : origin->path) {
        out += '/';
        append_step(out, step);
    }
    return out + "]";
}

// A view key written as 64 hex digits, after an optional origin.
std::expected<zorv_common::SingleViewKey, Error> single_view_key(std::string_view text,
                                                                 std::size_t position) {
    std::optional<::descriptor::Origin> origin;
    std::string_view hex = text;
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        if (close == std::string_view::npos) {
            return std::unexpected(miniscript("a key origin without its closing ']'"));
        }
        // The origin grammar is that of key expressions: read it in front of a known key.
        static constexpr std::string_view kGenerator =
            "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";
        // For "[d34db33f/44']" followed by 64 digits this parses "[d34db33f/44']0279be..."; only
        // the origin of the result is kept, and the borrowed public key is dropped. `position` is
        // passed on so that an error still points into the user's text.
        auto key =
            ::descriptor::Key::parse(fmt::format("{}{}", text.substr(0, close + 1), kGenerator),
                                     position, ::descriptor::KeyContext::Legacy);
        if (!key) return std::unexpected(miniscript(key.error()));
        origin = key->origin;
        hex = text.substr(close + 1);
    }
    auto bytes = base::from_hex(hex);
    if (!bytes || bytes->size() != 32) {
        return std::unexpected(miniscript(fmt::format(
            "invalid blinding key at position {}: a public key, an extended key, 64 hex digits "
            "of a view key, slip77(...) or elip151",
            position)));
    }
    auto key = secp::SecretKey::parse(*bytes);
    // The decoded bytes are private, so they are wiped before the result of parse is tested; the
    // refused case is then covered too.
    base::secure_wipe(bytes->data(), bytes->size());
    if (!key)
        return std::unexpected(miniscript(fmt::format("invalid view key: {}", key.error().what())));
    return zorv_common::SingleViewKey{std::move(origin),
                                      std::make_shared<const secp::SecretKey>(std::move(*key))};
}

// Sorts the first argument of ct() by its shape: slip77(...) comes first, other calls and trees
// are refused, and a word is read as a key expression, then as a raw view key. The alternative
// returned decides how the key prints and whether check_blinding_key lets it into an account.
std::expected<zorv_common::DescriptorBlindingKey, Error> blinding_key(std::string_view body,
                                                                      const Expression& e) {
    if (e.kind == Expression::Kind::Call && e.name == "slip77") {
        if (e.args.size() != 1 || e.args[0].kind != Expression::Kind::Word) {
            return std::unexpected(miniscript(fmt::format(
                "slip77() takes one key of 64 hex digits, not {} arguments", e.args.size())));
        }
        auto key = base::from_hex_fixed<base::ByteArray<32>>(e.args[0].name);
        if (!key) {
            return std::unexpected(
                miniscript(fmt::format("invalid slip77 key: {}", key.error().what())));
        }
        return zorv_common::Slip77Key{std::make_shared<const bitcoin::MasterBlindingKey>(
            bitcoin::MasterBlindingKey{base::Secret<base::ByteArray<32>>(*key)})};
    }
    if (e.kind != Expression::Kind::Word) {
        return std::unexpected(miniscript(fmt::format(
            "{} at position {} is not a blinding key",
            e.kind == Expression::Kind::Call ? e.name + "()" : std::string("a tree"), e.position)));
    }
    const std::string_view text = slice(body, e);
    auto key = ::descriptor::Key::parse(text, e.position, ::descriptor::KeyContext::Legacy);
    if (!key) {
        // A text that Key::parse refuses gets a second reading as 64 digits. This depends on the
        // Legacy context refusing a bare 64-digit text: taken as an x-only public key, a private
        // view key would come back as a BareKey.
        auto view = single_view_key(text, e.position);
        if (!view) return std::unexpected(miniscript(key.error()));
        return std::move(*view);
    }
    // A key expression without a secret is public and becomes a BareKey. It parses and prints, but
    // check_blinding_key refuses it for an account.
    if (!key->secret) return zorv_common::BareKey{std::move(*key)};
    if (std::holds_alternative<::descriptor::WifSecret>(*key->secret)) {
        return std::unexpected(miniscript(
            "a single view key is written as 64 hex digits, not in wallet import format"));
    }
    return zorv_common::ExtendedViewKey{std::move(*key)};
}

// Each form prints in the syntax that blinding_key reads. Except for BareKey the text holds
// private key material in clear, so whatever contains it needs the care of a secret. A new
// alternative in the variant does not compile until it has a lambda here.
std::string blinding_key_text(const zorv_common::DescriptorBlindingKey& key) {
    return std::visit(
        zorv_common::detail::Overloaded{
            [](const zorv_common::Slip77Key& k) {
                return "slip77(" + base::to_hex(k.master->key.expose().span()) + ")";
            },
            [](const zorv_common::BareKey& k) { return k.key.to_string(); },
            [](const zorv_common::SingleViewKey& k) {
                return origin_text(k.origin) + base::to_hex(k.key->expose().span());
            },
            [](const zorv_common::ExtendedViewKey& k) { return k.key.to_secret_string().expose(); },
        },
        key);
}

}  // namespace

// Splits the descriptor into its single paths, hashes the script of each at kIndex and reduces the
// digest to a scalar. The paths are hashed in the order of the split, so another order gives
// another key, which does not unblind outputs made for the first.
std::expected<secp::SecretKey, Error> elip151_view_key(const ::descriptor::Descriptor& descriptor) {
    // The last unhardened index: no wallet gets there, so the scripts hashed never hold coins.
    constexpr std::uint32_t kIndex = 0x7fffffff;
    static const crypto::TaggedHash kTag("Deterministic-View-Key/1.0");
    if (std::holds_alternative<::descriptor::Combo>(descriptor.form)) {
        return std::unexpected(miniscript("elip151 does not take combo()"));
    }
    // Without a wildcard there is no step to put kIndex in, and the script hashed would be the one
    // that receives coins.
    if (!descriptor.has_wildcard()) {
        return std::unexpected(miniscript("elip151 needs a descriptor with a wildcard"));
    }
    auto singles = descriptor.into_single_descriptors();
    if (!singles) return std::unexpected(miniscript(singles.error()));
    base::Bytes message;
    for (const auto& single : *singles) {
        auto derived = single.at_index(kIndex);
        if (!derived) return std::unexpected(miniscript(derived.error()));
        auto script = derived->script_pubkey();
        if (!script) return std::unexpected(miniscript(script.error()));
        // OP_INVALIDOPCODE and the script, each as a script is written in a transaction.
        message.push_back(1);
        message.push_back(bitcoin::op::kInvalidOpcode);
        // For an elwpkh script of 22 bytes the message gains 1, the opcode, 22 and the script, 25
        // bytes in all; the two paths of <0;1> give 50.
        codec::write_compact_size(message, script->size());
        base::append(message, script->span());
    }
    crypto::Hash32 digest = kTag.hash(message);
    base::ByteArray<32> reduced = secp::reduce_scalar(digest);
    base::secure_wipe(digest.data(), digest.size());
    // Zero, the one value that is no key, needs a hash equal to the order.
    auto key = secp::SecretKey::from_secret(base::Secret<base::ByteArray<32>>(reduced));
    // Wiped only after from_secret has read the bytes, and before the test, so that the failing
    // case is covered as well.
    base::secure_wipe(reduced.data(), reduced.size());
    if (!key) return std::unexpected(miniscript("elip151 gives no valid view key"));
    return std::move(*key);
}

std::string remove_checksum_if_any(std::string_view text) {
    // Without a "#" find gives npos, and substr then takes the whole text. Nothing is verified
    // here: parse_confidential uses the result for an early look and leaves the checksum to
    // strip_checksum.
    return std::string(text.substr(0, text.find('#')));
}

bool has_hardened_public_derivation(const ::descriptor::Descriptor& descriptor) {
    for (const ::descriptor::Key* key : descriptor.keys()) {
        const auto* extended = std::get_if<::descriptor::ExtendedKey>(&key->material);
        // A hardened child can only be derived from the private parent key, so keys that carry
        // their secret are passed over, as are single keys, which have no steps to derive.
        if (!extended || key->secret) continue;
        if (extended->wildcard && extended->wildcard->hardened) return true;
        for (const auto& element : extended->path) {
            for (const auto& step : element.choices) {
                if (step.child.is_hardened()) return true;
            }
        }
    }
    return false;
}

std::expected<ConfidentialDescriptor, Error> parse_confidential(std::string_view text) {
    // An elip151 descriptor is checked before its view key is derived from it.
    const std::string unchecked = remove_checksum_if_any(text);
    if (auto early = ct_expression(unchecked); early && is_elip151_word(early->args[0])) {
        if (auto inner = ::descriptor::Descriptor::from_expression(early->args[1])) {
            if (has_hardened_public_derivation(*inner)) {
                return std::unexpected(error::UnsupportedDescriptorHardenedDerivation{});
            }
            if (auto paths = inner->check_multipath(); !paths) {
                return std::unexpected(miniscript(paths.error()));
            }
        }
    }

    auto body = ::descriptor::strip_checksum(text);
    if (!body) return std::unexpected(miniscript(body.error()));
    auto expression = ct_expression(*body);
    if (!expression) return std::unexpected(expression.error());
    auto inner = ::descriptor::Descriptor::from_expression(expression->args[1]);
    if (!inner) return std::unexpected(miniscript(inner.error()));
    if (inner->dialect != ::descriptor::Dialect::Elements) {
        return std::unexpected(miniscript(fmt::format(
            "ct() takes a Liquid descriptor (elwpkh, elsh, elwsh, eltr, ...) at position {}",
            expression->args[1].position)));
    }
    if (is_elip151_word(expression->args[0])) {
        // The keyword stands for the view key itself, which is what prints from here on.
        auto view = elip151_view_key(*inner);
        if (!view) return std::unexpected(view.error());
        zorv_common::SingleViewKey key{std::nullopt,
                                       std::make_shared<const secp::SecretKey>(std::move(*view))};
        return ConfidentialDescriptor{std::move(key), std::move(*inner)};
    }
    auto key = blinding_key(*body, expression->args[0]);
    if (!key) return std::unexpected(key.error());
    return ConfidentialDescriptor{std::move(*key), std::move(*inner)};
}

std::string ConfidentialDescriptor::to_string() const {
    return ::descriptor::with_checksum(
        fmt::format("ct({},{})", blinding_key_text(key), descriptor.to_string_without_checksum()));
}

std::expected<elements::Address, Error> ConfidentialDescriptor::address(
    elements::Network network) const {
    auto script = descriptor.script_pubkey();
    if (!script) return std::unexpected(miniscript(script.error()));
    // The blinding key depends on the script as well as on the descriptor's key, so the script is
    // derived first, and the same script then goes into the address.
    const auto blinding = zorv_common::derive_blinding_public_key(key, *script);
    if (!blinding) {
        return std::unexpected(miniscript("the blinding key gives no key for this script"));
    }
    auto address = elements::Address::from_script(*script, blinding, network);
    if (!address) return std::unexpected(miniscript(address.error().what()));
    return std::move(*address);
}

bool desc_is_amp0(const ConfidentialDescriptor& descriptor) {
    if (!std::holds_alternative<zorv_common::Slip77Key>(descriptor.key)) return false;
    const auto* sh = std::get_if<::descriptor::Sh>(&descriptor.descriptor.form);
    if (!sh) return false;
    const auto* wsh = std::get_if<::descriptor::Wsh>(&sh->inner);
    if (!wsh) return false;
    const auto* multi = std::get_if<::descriptor::Multi>(&wsh->script);
    // The service key is found by its place, the first of two. A sorted multi orders its keys by
    // their bytes in the script, not by the text, so it does not match.
    if (!multi || multi->sorted || multi->threshold != 2 || multi->keys.size() != 2) return false;
    const ::descriptor::Key& service = multi->keys.front();
    const auto* extended = std::get_if<::descriptor::ExtendedKey>(&service.material);
    if (!extended || service.path_count() != 1 || !service.origin) return false;
    const std::string fingerprint = service.origin->fingerprint.to_string();
    bool known = false;
    for (auto candidate : kAmp0Fingerprints) known = known || candidate == fingerprint;
    const auto& origin_path = service.origin->path;
    return known && origin_path.size() == kAmp0OriginSteps &&
           origin_path.front().child == bitcoin::ChildNumber::from_u32(3) &&
           extended->path.empty() && extended->wildcard && !extended->wildcard->hardened;
}

}  // namespace zorv_purse::descriptor
