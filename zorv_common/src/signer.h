// What the kit asks of a signer: signatures for a PSET, extended public keys, the SLIP-77 master
// blinding key and the key-origin texts of account keys. The software signer holds a recovery
// phrase; the account managers' xpub-only signer holds nothing but public keys.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "platform/bitcoin/src/derivation_path.h"
#include "platform/bitcoin/src/extended_key.h"
#include "platform/bitcoin/src/slip77.h"
#include "platform/elements/src/pset.h"
#include "zorv_common/src/keyorigin_xpub.h"
#include "zorv_common/src/network.h"

namespace zorv_common::signer {

// The BIP-32 purpose of an account path, in this order.
enum class AccountPurpose { Bip84, Bip49, Bip87, Bip86 };

// 84, 49, 87 or 86.
std::uint32_t purpose_number(AccountPurpose purpose);

// The account path purpose'/coin'/0', with coin 1776 when `mainnet` is set and 1 otherwise.
bitcoin::DerivationPath account_path(AccountPurpose purpose, bool mainnet);

// A signer whose failures are of type E; E has the display text `what()` and the debug text
// `debug()`. A signer never changes once made, so every operation is const.
template <class E>
class Signer {
public:
    using Error = E;

    virtual ~Signer() = default;

    // Adds the signer's signatures to `pset` in place and returns how many it added; 0 when
    // no input is the signer's.
    virtual std::expected<std::uint32_t, E> sign(elements::Pset& pset) const = 0;
    // The extended public key at `path` below the master key (the master key for the empty
    // path).
    virtual std::expected<bitcoin::Xpub, E> derive_xpub(
        const bitcoin::DerivationPath& path) const = 0;
    // The wallet's SLIP-77 master blinding key.
    virtual std::expected<bitcoin::MasterBlindingKey, E> slip77_master_blinding_key() const = 0;
    // The network the signer was made for.
    virtual const network::Network& network() const = 0;

    // "[fingerprint/purposeh/coinh/0h]xpub": the master fingerprint in 8 lowercase hex digits,
    // the account path of `purpose` (coin 1776 when `mainnet` is set, else 1) and the extended
    // public key there. The failures of derive_xpub are passed on unchanged.
    std::expected<std::string, E> keyorigin_xpub(AccountPurpose purpose, bool mainnet) const {
        const bitcoin::DerivationPath path = account_path(purpose, mainnet);
        auto master = derive_xpub(bitcoin::DerivationPath{});
        if (!master) return std::unexpected(std::move(master).error());
        auto xpub = derive_xpub(path);
        if (!xpub) return std::unexpected(std::move(xpub).error());
        const keyorigin_xpub::KeyOriginXpub text{bitcoin::KeySource{master->fingerprint(), path},
                                                 std::move(*xpub)};
        return text.to_string();
    }

protected:
    Signer() = default;
    Signer(const Signer&) = default;
    Signer(Signer&&) noexcept = default;
    Signer& operator=(const Signer&) = default;
    Signer& operator=(Signer&&) noexcept = default;
};

}  // namespace zorv_common::signer
