// The signer of hardware and watch-only wallets: it knows the master extended public key, the
// SLIP-77 master blinding key and the extended public keys handed over for chosen paths, and
// no private key, so that descriptors are built from it exactly as from the software signer.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <variant>

#include "platform/bitcoin/src/derivation_path.h"
#include "platform/bitcoin/src/extended_key.h"
#include "platform/bitcoin/src/slip77.h"
#include "platform/elements/src/pset.h"
#include "zorv_common/src/network.h"
#include "zorv_common/src/signer.h"

namespace velmarin_wallet::xpub_signer {

struct CantSign {
    friend bool operator==(const CantSign&, const CantSign&) = default;
};
struct UnknownPath {
    bitcoin::DerivationPath path;
    friend bool operator==(const UnknownPath&, const UnknownPath&) = default;
};

// The signer holds no private key, or no key for the path asked for.
struct Error {
    std::variant<CantSign, UnknownPath> kind;

    // "CantSign", or "UnknownPath(84'/1'/0')": the path's steps joined by "/", with "'" after
    // a hardened one. The same text serves as the display text.
    std::string debug() const;
    std::string what() const { return debug(); }

    friend bool operator==(const Error&, const Error&) = default;
};

class XpubSigner final : public zorv_common::signer::Signer<Error> {
public:
    // A signer of `network` with the master extended public key and the SLIP-77 master blinding
    // key that the hardware signer reported, and no account key yet.
    XpubSigner(zorv_common::network::Network network, bitcoin::Xpub master,
               bitcoin::MasterBlindingKey slip77)
        : network_(std::move(network)), master_(std::move(master)), slip77_(std::move(slip77)) {}

    // Stores `key` as the extended public key at `path`, replacing one stored before.
    void add(const bitcoin::DerivationPath& path, bitcoin::Xpub key);

    // Always CantSign.
    std::expected<std::uint32_t, Error> sign(elements::Pset& pset) const override;
    // The master key for the empty path, else the key stored for exactly `path` (nothing is
    // derived); UnknownPath with `path` when none is.
    std::expected<bitcoin::Xpub, Error> derive_xpub(
        const bitcoin::DerivationPath& path) const override;
    // The stored key; never fails.
    std::expected<bitcoin::MasterBlindingKey, Error> slip77_master_blinding_key() const override;
    const zorv_common::network::Network& network() const override { return network_; }

private:
    zorv_common::network::Network network_;
    bitcoin::Xpub master_;
    bitcoin::MasterBlindingKey slip77_;
    std::map<bitcoin::DerivationPath, bitcoin::Xpub> keys_;
};

}  // namespace velmarin_wallet::xpub_signer
