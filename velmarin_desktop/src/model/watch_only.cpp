// Whether a new Electrum server choice reaches an open wallet, and why a wallet can't spend.
#include "generated/velmarin_desktop/model_texts.h"
#include "platform/base/src/log.h"
#include "velmarin_desktop/src/model/model.h"

namespace velmarin_desktop::model {

// Stores a changed server choice and reopens the wallets only if an open wallet's Liquid or
// Bitcoin address differs under it. The comparison needs the old settings, so it runs before they
// are replaced.
void Model::set_electrum_servers(velmarin_wallet::electrum_server::Servers servers,
                                 Effects& effects) {
    using velmarin_wallet::electrum_server::Chain;
    if (servers == settings.electrum_servers) return;
    bool affected = false;
    for (const auto& [id, wallet] : wallets) {
        for (const Chain chain : {Chain::Liquid, Chain::Bitcoin}) {
            // Addresses are compared per network: with only Mainnet wallets open, a change to
            // another network's address alone leaves `affected` false.
            if (servers.address(wallet.network, chain) !=
                settings.electrum_servers.address(wallet.network, chain)) {
                affected = true;
                break;
            }
        }
        // The inner break leaves only the chain loop.
        if (affected) break;
    }
    settings.set_electrum_servers(effects, std::move(servers));
    if (!affected) return;
    VM_LOG_TO("velmarin_desktop::model", base::log::Level::Info,
              "the Electrum servers changed, reconnecting the wallets");
    reopen_wallets(effects);
}

// No value means either no active wallet or one that is not watch-only.
std::optional<std::string> Model::watch_only_reason() const {
    const wallet::Wallet* wallet = active_wallet();
    if (wallet == nullptr || !wallet->is_watch_only()) return std::nullopt;
    return texts::model::error::watch_only({.wallet = wallet->name()});
}

}  // namespace velmarin_desktop::model
