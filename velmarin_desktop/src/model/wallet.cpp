#include "velmarin_desktop/model/wallet.h"

#include "platform/codec/utf8.h"

namespace velmarin_desktop::model::wallet {

std::string Wallet::name() const {
    const std::filesystem::path path(file_path);
    if (!path.has_filename()) return file_path;
    return codec::to_utf8_lossy(path.filename().string());
}

std::expected<Wallet, std::string> open(const std::filesystem::path&, WalletId,
                                        const velmarin_wallet::kv_man::Rows&,
                                        const velmarin_wallet::server_urls::ServerUrls&,
                                        const std::optional<velmarin_types::proxy_address::ProxyAddress>&) {
    return std::unexpected("wallets can't be opened yet");
}

void add_wallet(Model&, Wallet, bool, Effects&) {}
void update_balances(Model&, WalletId, Effects&) {}
void update_all_accounts(Model&, WalletId, Effects&) {}

}  // namespace velmarin_desktop::model::wallet
