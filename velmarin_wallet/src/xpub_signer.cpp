/*
 * Answers key requests by lookup alone: add fills a map that derive_xpub reads, so a path must be
 * added before it is asked for.
 */
#include "velmarin_wallet/src/xpub_signer.h"

#include <fmt/format.h>

namespace velmarin_wallet::xpub_signer {

std::string Error::debug() const {
    if (const auto* unknown = std::get_if<UnknownPath>(&kind)) {
        return fmt::format("UnknownPath({})", unknown->path.to_string());
    }
    return "CantSign";
}

void XpubSigner::add(const bitcoin::DerivationPath& path, bitcoin::Xpub key) {
    keys_.insert_or_assign(path, std::move(key));
}

std::expected<std::uint32_t, Error> XpubSigner::sign(elements::Pset&) const {
    return std::unexpected(Error{CantSign{}});
}

std::expected<bitcoin::Xpub, Error> XpubSigner::derive_xpub(
    const bitcoin::DerivationPath& path) const {
    // Tested before the map, so a key added under the empty path never replaces the master.
    if (path.empty()) return master_;
    // With only 84'/1'/0' added, asking for 84'/1'/0'/0 ends in UnknownPath.
    const auto found = keys_.find(path);
    if (found == keys_.end()) return std::unexpected(Error{UnknownPath{path}});
    return found->second;
}

std::expected<bitcoin::MasterBlindingKey, Error> XpubSigner::slip77_master_blinding_key() const {
    // Cloned so that the signer keeps its own key for later calls.
    return bitcoin::MasterBlindingKey{slip77_.key.clone()};
}

}  // namespace velmarin_wallet::xpub_signer
