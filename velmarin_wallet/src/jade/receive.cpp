/*
 * Turns a wallet descriptor or a Bitcoin account kind into the request that makes a Jade derive
 * and show one receive address. liquid_request narrows the descriptor to a single definite one at
 * the wanted index, then lets its script shape decide between one key, an AMP0 address and a
 * registered multisig. These shapes all read their key paths through path, and a failure at any
 * step comes back as an Error, not as a partial request. bitcoin_request needs no descriptor and
 * builds its path from fixed steps.
 */
#include "velmarin_wallet/src/jade/receive.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/descriptor/src/descriptor.h"
#include "zorv_purse/src/error.h"

namespace velmarin_wallet::jade::receive {

namespace {

namespace address_kind = protocol::address_kind;
constexpr std::uint32_t kHardened = bitcoin::ChildNumber::kHardenedBit;

std::unexpected<Error> fail(std::string text) {
    return std::unexpected(Error{std::move(text)});
}

protocol::Request request(protocol::JadeNetwork network, protocol::AddressKind address) {
    return protocol::GetReceiveAddressParams{network, std::move(address)};
}

std::unexpected<Error> unexpected_descriptor(const ::descriptor::Descriptor& d) {
    return fail(fmt::format("unexpected descriptor {}", d.to_string()));
}

// An AMP0 address: the user's key at 3'/subaccount'/branch/pointer beside the service's key.
std::expected<protocol::AddressKind, Error> green(const ::descriptor::Descriptor& d,
                                                  const ::descriptor::Multi& multi) {
    if (multi.sorted || multi.threshold != 2) return unexpected_descriptor(d);
    // The user's key is recognised by the shape of its path alone, so its position does not matter
    // and the first match wins. A key whose path can't be read ends the search with its error,
    // even if a later key would match.
    for (const auto& key : multi.keys) {
        auto full = path(key);
        if (!full) return std::unexpected(std::move(full.error()));
        const auto& p = *full;
        // The size test comes first because the indexing needs four steps. For 3'/5'/1/12 the
        // steps are 3 and 5 with the hardened bit, then 1 and 12, giving subaccount 5, branch 1
        // and pointer 12.
        if (p.size() == 4 && p[0] == (3 | kHardened) && (p[1] & kHardened) != 0 &&
            (p[2] & kHardened) == 0 && (p[3] & kHardened) == 0) {
            return address_kind::Green{p[1] & ~kHardened, p[2], p[3], std::nullopt, std::nullopt};
        }
    }
    return fail(fmt::format("no Green key path in {}", d.to_string()));
}

// Pairs the descriptor's keys with the registered signers by position and passes on only the steps
// below each signer's derivation; the registered name stands for the rest.
std::expected<protocol::AddressKind, Error> multi(const ::descriptor::Descriptor& d,
                                                  const ::descriptor::Wsh& wsh,
                                                  const std::optional<sign::Multisig>& multisig) {
    if (!multisig) return fail("the multisig account is not registered");
    if (!multisig->master_blinding_key) {
        return fail("the multisig account has no SLIP77 blinding key");
    }
    const auto* m = std::get_if<::descriptor::Multi>(&wsh.script);
    if (m == nullptr || m->sorted) return unexpected_descriptor(d);
    if (m->keys.size() != multisig->signers.size()) return fail("another multisig account");
    address_kind::Multi out{multisig->name, {}};
    for (std::size_t i = 0; i < m->keys.size(); ++i) {
        auto full = path(m->keys[i]);
        if (!full) return std::unexpected(std::move(full.error()));
        const auto& signer = multisig->signers[i];
        // The size is checked before std::equal, which would otherwise read past a shorter path.
        // With derivation 48'/1'/0'/2' and full path 48'/1'/0'/2'/0/7, the steps sent are 0/7.
        const bool below =
            full->size() >= signer.derivation.size() &&
            std::equal(signer.derivation.begin(), signer.derivation.end(), full->begin());
        if (!below || m->keys[i].master_fingerprint() != signer.fingerprint) {
            return fail("another multisig account");
        }
        out.paths.emplace_back(
            full->begin() + static_cast<std::ptrdiff_t>(signer.derivation.size()), full->end());
    }
    return out;
}

}  // namespace

std::string Error::what() const {
    return fmt::format("the address can't be shown on a Jade: {}", text);
}

std::expected<protocol::Path, Error> path(const ::descriptor::Key& key) {
    // A key with a wildcard or several branches stands for many addresses, so there is no one path
    // to send.
    if (!key.is_definite()) return fail(fmt::format("no single key path for {}", key.to_string()));
    return sign::to_path(key.full_path());
}

std::expected<protocol::Request, Error> liquid_request(
    protocol::JadeNetwork network, const zorv_purse::descriptor::PurseDescriptor& descriptor,
    std::uint32_t index, const std::optional<sign::Multisig>& multisig) {
    const auto* ct = descriptor.confidential();
    if (ct == nullptr) {
        return fail(
            zorv_purse::error::Error(zorv_purse::error::UnsupportedWithoutDescriptor{}).what());
    }
    auto singles = ct->descriptor.into_single_descriptors();
    if (!singles) return fail(singles.error().what());
    if (singles->empty()) return fail("an empty descriptor");
    auto at = singles->front().at_index(index);
    if (!at) return fail(at.error().what());
    const auto& d = *at;

    if (const auto* wpkh = std::get_if<::descriptor::Wpkh>(&d.form)) {
        auto p = path(wpkh->key);
        if (!p) return std::unexpected(std::move(p.error()));
        return request(network, address_kind::Single{protocol::Variant::Wpkh, std::move(*p)});
    }
    if (const auto* sh = std::get_if<::descriptor::Sh>(&d.form)) {
        if (const auto* inner = std::get_if<::descriptor::Wpkh>(&sh->inner)) {
            auto p = path(inner->key);
            if (!p) return std::unexpected(std::move(p.error()));
            return request(network, address_kind::Single{protocol::Variant::ShWpkh, std::move(*p)});
        }
        // Nested P2WSH is taken as AMP0 and ignores `multisig`; only a bare wsh() goes through the
        // registration.
        if (const auto* wsh = std::get_if<::descriptor::Wsh>(&sh->inner)) {
            const auto* m = std::get_if<::descriptor::Multi>(&wsh->script);
            if (m == nullptr) return unexpected_descriptor(d);
            auto address = green(d, *m);
            if (!address) return std::unexpected(std::move(address.error()));
            return request(network, std::move(*address));
        }
        return unexpected_descriptor(d);
    }
    if (const auto* wsh = std::get_if<::descriptor::Wsh>(&d.form)) {
        auto address = multi(d, *wsh, multisig);
        if (!address) return std::unexpected(std::move(address.error()));
        return request(network, std::move(*address));
    }
    return unexpected_descriptor(d);
}

std::expected<protocol::Request, Error> bitcoin_request(protocol::JadeNetwork network, bool testnet,
                                                        account::BtcAccount kind,
                                                        std::uint32_t index) {
    // Rejects an index of 2^31 or more, which would collide with the hardened bit.
    const auto child = bitcoin::ChildNumber::normal(index);
    if (!child) return fail(child.error().what());
    // The starting values are those of P2WPKH, so its case changes nothing.
    std::uint32_t purpose = 84;
    protocol::Variant variant = protocol::Variant::Wpkh;
    switch (kind) {
        case account::BtcAccount::P2wpkh:
            break;
        case account::BtcAccount::P2shWpkh:
            purpose = 49;
            variant = protocol::Variant::ShWpkh;
            break;
        case account::BtcAccount::P2tr:
            purpose = 86;
            variant = protocol::Variant::Tr;
            break;
    }
    const std::uint32_t coin = testnet ? 1 : 0;
    // kHardened alone is account 0'. P2shWpkh on a test network at index 5 gives 49'/1'/0'/0/5.
    return request(network, address_kind::Single{variant,
                                                 {purpose | kHardened, coin | kHardened, kHardened,
                                                  0, child->to_u32()}});
}

}  // namespace velmarin_wallet::jade::receive
