/*
 * Decides which descriptors an account may have and turns a chain and an index into scripts,
 * addresses and blinding keys. The content is either a ct(...) descriptor that has passed try_from
 * or a fixed list of scripts, and the lookups first ask which one they have. For a descriptor they
 * go through derived, which picks the single path of the chain and then fixes the index; for a
 * list the index is a position and the chain is ignored. The printed text serves as identity,
 * since equality and the store key are made from it, so a change in printing is a change of
 * account.
 */
#include "zorv_purse/src/descriptor.h"

#include <fmt/format.h>

#include "platform/base/src/assert.h"
#include "platform/base/src/hex.h"
#include "platform/crypto/src/tagged_hash.h"

namespace zorv_purse::descriptor {
namespace {

Error miniscript(std::string text) {
    return error::ElementsMiniscript(std::move(text));
}

// A derivation error: an index of 2^31 or more is a conversion failure, the rest the library's.
Error derivation(const ::descriptor::Error& e) {
    if (e.kind == ::descriptor::Error::Kind::InvalidIndex) return error::DescConversion(e.what());
    return miniscript(e.what());
}

// The key of the account's store depends on this tag: it must never change.
constexpr std::string_view kStoreKeyTag = "VelmarinPurseStoreKey/1.0";

std::optional<Error> check_blinding_key(const zorv_common::DescriptorBlindingKey& key) {
    if (std::holds_alternative<zorv_common::BareKey>(key)) return error::BlindingBareUnsupported{};
    if (const auto* view = std::get_if<zorv_common::ExtendedViewKey>(&key)) {
        if (view->is_multipath()) return error::BlindingViewMultiUnsupported{};
        if (view->has_wildcard()) return error::BlindingViewWildcardUnsupported{};
    }
    return std::nullopt;
}

// Only the pair <0;1> is accepted, as the last step of every key.
std::optional<Error> check_multipath_shape(const ::descriptor::Descriptor& descriptor) {
    auto count = descriptor.path_count();
    if (!count) return miniscript(count.error().what());
    if (*count == 1) return std::nullopt;
    auto singles = descriptor.into_single_descriptors();
    if (!singles) return miniscript(singles.error().what());
    if (singles->size() > 2) return error::UnsupportedMultipathDescriptor{};
    for (std::uint32_t i = 0; i < singles->size(); ++i) {
        for (const ::descriptor::Key* key : (*singles)[i].keys()) {
            const bitcoin::DerivationPath path = key->full_path();
            const auto& steps = path.steps();
            if (steps.empty() || steps.back() != bitcoin::ChildNumber::from_u32(i)) {
                return error::UnsupportedMultipathDescriptor{};
            }
        }
    }
    return std::nullopt;
}

// The script kinds that the kit can scan and sign for.
std::optional<Error> check_script_kind(const ::descriptor::Form& form) {
    using namespace ::descriptor;
    const auto pre_segwit = [] {
        return std::optional<Error>(error::UnsupportedDescriptorPreSegwit{});
    };
    const auto unsupported = [](std::string_view name) {
        return std::optional<Error>(
            miniscript(fmt::format("{} is not a supported descriptor form", name)));
    };
    const auto wsh_kind = [&](const Wsh& wsh, std::string_view name) -> std::optional<Error> {
        // A multi passes here whether sorted or not, unlike the plain P2SH case below, which takes
        // only the unsorted one.
        if (std::holds_alternative<Multi>(wsh.script)) return std::nullopt;
        return unsupported(fmt::format("{}({}(...))", name,
                                       std::holds_alternative<Pk>(wsh.script) ? "pk" : "pkh"));
    };
    // The generic lambda at the end refuses every form not named above it, so a new form stays
    // refused as pre-segwit until it gets a case of its own.
    return std::visit(zorv_common::detail::Overloaded{
                          [](const Wpkh&) -> std::optional<Error> { return std::nullopt; },
                          [&](const Sh& sh) -> std::optional<Error> {
                              if (std::holds_alternative<Wpkh>(sh.inner)) return std::nullopt;
                              if (const auto* wsh = std::get_if<Wsh>(&sh.inner))
                                  return wsh_kind(*wsh, "elsh(wsh");
                              // Of the plain P2SH kinds only a plain multi is scanned.
                              if (const auto* multi = std::get_if<Multi>(&sh.inner);
                                  multi && !multi->sorted) {
                                  return std::nullopt;
                              }
                              return pre_segwit();
                          },
                          [&](const Wsh& wsh) { return wsh_kind(wsh, "elwsh"); },
                          [&](const Tr& tr) -> std::optional<Error> {
                              if (tr.tree.empty()) return std::nullopt;
                              return unsupported("eltr() with a script tree");
                          },
                          [&](const auto&) { return pre_segwit(); },
                      },
                      form);
}

}  // namespace

std::expected<Spk, Error> Spk::from_str(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::unexpected(error::InvalidSpkFormat{});
    Spk out;
    if (const auto key_text = text.substr(0, colon); !key_text.empty()) {
        auto bytes = base::from_hex(key_text);
        if (!bytes) return std::unexpected(Error(secp::Error{secp::Error::Kind::InvalidSecretKey}));
        auto key = secp::SecretKey::parse(*bytes);
        // Wiped before the result is tested, so the bytes of a refused key are cleared too.
        base::secure_wipe(bytes->data(), bytes->size());
        if (!key) return std::unexpected(Error(key.error()));
        out.blinding_key = std::make_shared<const secp::SecretKey>(std::move(*key));
    }
    auto script = base::from_hex(text.substr(colon + 1));
    if (!script) return std::unexpected(error::ElementsHex{script.error().what()});
    out.script_pubkey = bitcoin::Script(std::move(*script));
    return out;
}

std::string Spk::to_string() const {
    // A null key leaves the part before ":" empty, which from_str reads back as null. With a key
    // the text holds it in clear, so it must be handled as a secret.
    const std::string key = blinding_key ? base::to_hex(blinding_key->expose().span()) : "";
    return key + ":" + base::to_hex(script_pubkey.span());
}

std::expected<PurseDescriptor, Error> PurseDescriptor::from_str(std::string_view text) {
    auto confidential = parse_confidential(text);
    // Once the text reads as ct(...), the verdict of try_from is final: a refused descriptor is
    // not tried again as a list.
    if (confidential) return try_from(std::move(*confidential));
    std::vector<Spk> list;
    std::size_t start = 0;
    // For ":51,:52" the first comma is at 3, giving ":51", and start becomes 4. No comma follows,
    // so the length passed to substr is huge and is cut to the end of the text, giving ":52". An
    // empty item has no ":" and fails, so a list has at least one entry and a trailing comma is
    // refused.
    while (true) {
        const auto comma = text.find(',', start);
        auto spk = Spk::from_str(text.substr(start, comma - start));
        if (!spk) return std::unexpected(confidential.error());
        list.push_back(std::move(*spk));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return PurseDescriptor(std::move(list), false);
}

std::expected<PurseDescriptor, Error> PurseDescriptor::try_from(ConfidentialDescriptor descriptor) {
    if (auto e = check_blinding_key(descriptor.key)) return std::unexpected(*e);
    if (has_hardened_public_derivation(descriptor.descriptor)) {
        return std::unexpected(error::UnsupportedDescriptorHardenedDerivation{});
    }
    if (auto e = check_multipath_shape(descriptor.descriptor)) return std::unexpected(*e);
    // This only sets a flag and refuses nothing; inner_address acts on it later. It has to be
    // computed before the descriptor is moved into the result.
    const bool amp0 = desc_is_amp0(descriptor);
    if (auto e = check_script_kind(descriptor.descriptor.form)) return std::unexpected(*e);
    return PurseDescriptor(std::move(descriptor), amp0);
}

std::string PurseDescriptor::to_string() const {
    if (const auto* ct = confidential()) return ct->to_string();
    std::string out;
    for (const Spk& spk : std::get<std::vector<Spk>>(content_)) {
        // An Spk prints at least its ":", so `out` is empty only before the first item.
        if (!out.empty()) out += ',';
        out += spk.to_string();
    }
    return out;
}

bool PurseDescriptor::is_mainnet() const {
    const auto* ct = confidential();
    if (!ct) return false;
    // Only the keys of the script descriptor are looked at, not the blinding key. A descriptor
    // without extended keys gives true.
    for (const ::descriptor::Key* key : ct->descriptor.keys()) {
        const auto* extended = std::get_if<::descriptor::ExtendedKey>(&key->material);
        if (extended && extended->xpub.network() != bitcoin::NetworkKind::Main) return false;
    }
    return true;
}

bool PurseDescriptor::has_wildcard() const {
    const auto* ct = confidential();
    return ct && ct->descriptor.has_wildcard();
}

std::expected<const Spk*, Error> PurseDescriptor::spk_at(std::uint32_t index) const {
    // std::get throws for the descriptor form, so callers test confidential() first. The pointer
    // returned leads into content_ and is valid only while this object lives unchanged.
    const auto& list = std::get<std::vector<Spk>>(content_);
    if (index >= list.size()) return std::unexpected(error::IndexOutOfRange{});
    return &list[index];
}

std::expected<ConfidentialDescriptor, Error> PurseDescriptor::derived(Chain chain,
                                                                      std::uint32_t index) const {
    auto inner = inner_descriptor_if_available(chain);
    if (!inner) return std::unexpected(inner.error());
    const auto& single = *inner->confidential();
    auto at = single.descriptor.at_index(index);
    if (!at) return std::unexpected(derivation(at.error()));
    return ConfidentialDescriptor{single.key, std::move(*at)};
}

std::expected<elements::Address, Error> PurseDescriptor::address(std::uint32_t index,
                                                                 elements::Network network) const {
    return inner_address(index, network, Chain::External);
}

std::expected<elements::Address, Error> PurseDescriptor::inner_address(std::uint32_t index,
                                                                       elements::Network network,
                                                                       Chain chain) const {
    // The flag is tested before either form is looked at, so address() is refused as well.
    // script_pubkey and derive_script_and_blinding_key do not consult it.
    if (is_amp0_) return std::unexpected(error::Amp0AddressError{});
    if (confidential()) {
        auto definite = derived(chain, index);
        if (!definite) return std::unexpected(definite.error());
        return definite->address(network);
    }
    // The list has no chains, so External and Internal give the same address for one index. A null
    // blinding key leaves `blinding` empty, which makes the address unconfidential.
    auto spk = spk_at(index);
    if (!spk) return std::unexpected(spk.error());
    std::optional<secp::PublicKey> blinding;
    if ((*spk)->blinding_key) blinding = (*spk)->blinding_key->public_key();
    auto address = elements::Address::from_script((*spk)->script_pubkey, blinding, network);
    if (!address) return std::unexpected(error::UnsupportedWithoutDescriptor{});
    return std::move(*address);
}

std::expected<bitcoin::Script, Error> PurseDescriptor::script_pubkey(Chain chain,
                                                                     std::uint32_t index) const {
    if (!confidential()) {
        auto spk = spk_at(index);
        if (!spk) return std::unexpected(spk.error());
        return (*spk)->script_pubkey;
    }
    auto definite = derived(chain, index);
    if (!definite) return std::unexpected(definite.error());
    auto script = definite->descriptor.script_pubkey();
    if (!script) return std::unexpected(miniscript(script.error().what()));
    return std::move(*script);
}

std::expected<::descriptor::Descriptor, Error> PurseDescriptor::definite_descriptor(
    Chain chain, std::uint32_t index) const {
    auto definite = ct_definite_descriptor(chain, index);
    if (!definite) return std::unexpected(definite.error());
    return std::move(definite->descriptor);
}

std::expected<ConfidentialDescriptor, Error> PurseDescriptor::ct_definite_descriptor(
    Chain chain, std::uint32_t index) const {
    if (!confidential()) return std::unexpected(error::UnsupportedWithoutDescriptor{});
    return derived(chain, index);
}

std::expected<std::pair<bitcoin::Script, std::optional<secp::PublicKey>>, Error>
PurseDescriptor::derive_script_and_blinding_key(Chain chain, bitcoin::ChildNumber child) const {
    if (!confidential()) {
        auto spk = spk_at(child.to_u32());
        if (!spk) return std::unexpected(spk.error());
        std::optional<secp::PublicKey> blinding;
        if ((*spk)->blinding_key) blinding = (*spk)->blinding_key->public_key();
        return std::pair{(*spk)->script_pubkey, blinding};
    }
    // The script comes first because the blinding key is derived from it. A hardened child reaches
    // derived as an index of 2^31 or more, 0' being 2^31 itself, and comes back as DescConversion.
    auto script = script_pubkey(chain, child.to_u32());
    if (!script) return std::unexpected(script.error());
    auto blinding = zorv_common::derive_blinding_public_key(confidential()->key, *script);
    // The checks of try_from leave only keys that give every script a blinding key.
    VM_ASSERT(blinding.has_value(), "descriptor used include blinding key");
    return std::pair{std::move(*script), blinding};
}

std::expected<PurseDescriptor, Error> PurseDescriptor::inner_descriptor_if_available(
    Chain chain) const {
    const auto* ct = confidential();
    if (!ct) return std::unexpected(error::UnsupportedWithoutDescriptor{});
    auto singles = ct->descriptor.into_single_descriptors();
    VM_ASSERT(singles.has_value(), "already done in TryFrom");
    // Only a split into two has a separate internal path. A descriptor with one path gives 0 for
    // both chains, so receive and change share their scripts, and calling this on its own result
    // gives the same descriptor again.
    const std::size_t pick = singles->size() == 2 && chain == Chain::Internal ? 1 : 0;
    // Built without another pass through try_from: the path is part of a descriptor already
    // checked, and the AMP0 flag is carried over.
    return PurseDescriptor(ConfidentialDescriptor{ct->key, std::move((*singles)[pick])}, is_amp0_);
}

std::expected<std::vector<PurseDescriptor>, Error> PurseDescriptor::as_single_descriptors() const {
    const auto* ct = confidential();
    if (!ct) return std::vector<PurseDescriptor>{*this};
    auto singles = ct->descriptor.into_single_descriptors();
    if (!singles) return std::unexpected(miniscript(singles.error().what()));
    std::vector<PurseDescriptor> out;
    // The order of the paths is kept, so with <0;1> the external descriptor is first and the
    // internal one second.
    for (auto& single : *singles) {
        out.push_back(
            PurseDescriptor(ConfidentialDescriptor{ct->key, std::move(single)}, is_amp0_));
    }
    return out;
}

base::ByteArray<32> PurseDescriptor::encryption_key_bytes() const {
    static const crypto::TaggedHash kTag(kStoreKeyTag);
    // The whole text is hashed, checksum and blinding key included. Any change in how a descriptor
    // prints gives another key, and a store written under the old one can no longer be opened.
    const std::string text = to_string();
    return base::ByteArray<32>(
        kTag.hash(base::ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))
            .bytes);
}

std::optional<Chain> PurseDescriptor::chain() const {
    const auto* ct = confidential();
    if (!ct) return Chain::External;
    const auto keys = ct->descriptor.keys();
    // Several paths mean several chains, so a descriptor that still holds <0;1> has no single
    // answer; split it first.
    if (keys.empty() || keys.front()->path_count() != 1) return std::nullopt;
    const bitcoin::DerivationPath path = keys.front()->full_path();
    const auto& steps = path.steps();
    // With a wildcard the chain is the step before it; without, the step before the last.
    const std::size_t back = ct->descriptor.has_wildcard() ? 1 : 2;
    if (steps.size() < back) return std::nullopt;
    const auto step = steps[steps.size() - back];
    // The comparison is with unhardened steps, so 0' and 1' match neither chain and give nothing.
    if (step == bitcoin::ChildNumber::from_u32(0)) return Chain::External;
    if (step == bitcoin::ChildNumber::from_u32(1)) return Chain::Internal;
    return std::nullopt;
}

}  // namespace zorv_purse::descriptor
