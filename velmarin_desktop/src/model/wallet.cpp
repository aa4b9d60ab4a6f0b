#include "velmarin_desktop/model/wallet.h"

#include <iterator>

#include "platform/codec/utf8.h"
#include "velmarin_desktop/model/model.h"
#include "velmarin_wallet/wallet_file.h"

namespace velmarin_desktop::model::wallet {

std::string Wallet::name() const {
    const std::filesystem::path path(file_path);
    if (!path.has_filename()) return file_path;
    return codec::to_utf8_lossy(path.filename().string());
}

std::expected<Wallet, std::string> open(const std::filesystem::path& path, WalletId id,
                                        const velmarin_wallet::kv_man::Rows& rows,
                                        const velmarin_wallet::server_urls::ServerUrls&,
                                        const std::optional<velmarin_types::proxy_address::ProxyAddress>&) {
    namespace wallet_file = velmarin_wallet::wallet_file;
    auto copy = rows;
    auto loaded = wallet_file::load(std::move(copy));
    if (!loaded) return std::unexpected(loaded.error().what());
    Wallet wallet;
    wallet.id = id;
    wallet.file_path = codec::to_utf8_lossy(path.string());
    wallet.network = loaded->network;
    wallet.signer = std::visit(
        [](const auto& signer) {
            using S = std::decay_t<decltype(signer)>;
            if constexpr (std::is_same_v<S, wallet_file::LockedSeed>) return SignerKind::Locked;
            if constexpr (std::is_same_v<S, wallet_file::JadeValue>) return SignerKind::Jade;
            if constexpr (std::is_same_v<S, wallet_file::WatchOnly>) return SignerKind::WatchOnly;
            return SignerKind::Mnemonic;
        },
        loaded->signer);
    for (const auto& [kind, descriptor] : loaded->accounts) wallet.accounts[kind] = {};
    for (const auto& [kind, descriptor] : loaded->btc_accounts) wallet.btc_accounts[kind] = {};
    wallet.tx_secrets = std::move(loaded->tx_secrets);
    wallet.memos = std::move(loaded->tx_memos);
    return wallet;
}

void add_wallet(Model& model, Wallet wallet, bool select, Effects& effects) {
    const WalletId id = wallet.id;
    // A wallet of a lower id shifts the positions: the selected wallet stays the one selected.
    const auto selected = model.selected_wallet ? model.active_wallet_id() : std::nullopt;
    model.wallets.insert_or_assign(id, std::move(wallet));
    model.write_open_wallets(effects);
    const WalletId shown = select || !selected ? id : *selected;
    model.selected_wallet = static_cast<std::size_t>(
        std::distance(model.wallets.begin(), model.wallets.find(shown)));
}

std::vector<StandinCall>& standin_calls() {
    static std::vector<StandinCall> calls;
    return calls;
}

void update_balances(Model&, WalletId id, Effects&) {
    standin_calls().push_back({"update_balances", id});
}
void rebuild_market_assets(Model&, WalletId id, Effects&) {
    standin_calls().push_back({"rebuild_market_assets", id});
}
void update_all_accounts(Model&, WalletId, Effects&) {}
void on_server_event(Model&, WalletId, velmarin_wallet::server::Event, Effects&) {}

void on_amp0_event(Model& model, WalletId, velmarin_wallet::amp0::Event event, Effects& effects) {
    auto* address = std::get_if<velmarin_wallet::amp0::event::Address>(&event);
    if (address == nullptr) return;
    auto node = model.amp0_address_requests.extract(address->req_id);
    if (node.empty()) return;
    node.mapped()(model, effects, std::move(event));
}

void start_fast_sync(Model&, WalletId, Effects&) {}
void start_btc_fast_sync(Model&, WalletId, Effects&) {}

}  // namespace velmarin_desktop::model::wallet

namespace velmarin_desktop::model::tx_notify {
void settle(Model&, WalletId id, Effects&) {
    wallet::standin_calls().push_back({"settle", id});
}
}  // namespace velmarin_desktop::model::tx_notify
