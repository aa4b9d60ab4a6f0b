// The jobs of the Bitcoin account manager that open accounts and Electrum clients, bring accounts
// up to date, answer queries about them and broadcast. Each runs on the blocking pool with the
// objects the loop handed it; none holds an account's lock while it waits for a server.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velmarin_wallet/src/bdk_mng/manager.h"
#include "velmarin_wallet/src/bdk_mng/state.h"

namespace velmarin_wallet::bdk_mng {

// The store file's first bytes.
inline constexpr std::string_view kStoreMagic = "velmarin_btc_1";
// How far beyond the first unused receive index Address hands out fresh addresses.
inline constexpr std::uint32_t kReceiveWindow = 20;

// Opens the account of `request` once no live account holds its file (waiting at most
// `wait.limit`, then Other "the bitcoin wallet cache \"...\" is in use by another account"),
// creating the file's directory (Io on failure). A file that cannot be loaded, or that holds
// another descriptor or network, is deleted and made again with one warning. The account is
// entered into `guard` under the path; openings wait for each other.
std::expected<AccountHandle, Error> start_account(const StartAccountRequest& request,
                                                  PathGuard& guard, manager_jobs::PathWait wait);

// The file at `path` opened (or created) and its wallet loaded (or created and saved). Other with
// the store's or the wallet's text on failure.
std::expected<Account, Error> open_account(const std::filesystem::path& path,
                                           std::string_view descriptor, bitcoin::Network network,
                                           std::optional<std::uint32_t> last_receive_index);

// A client connected to the server, through the proxy when there is one; Electrum on failure.
std::expected<ElectrumHandle, Error> start_electrum(const ElectrumParams& params);
// A client of its own reads the server's tip height and the hash of its block 0, then closes.
std::expected<response::CheckElectrum, Error> check_electrum(const ElectrumParams& params);

// The first update after an opening is a full scan (stop gap 20, batches of 10, spent
// transactions not fetched); later ones sync the revealed scripts (batches of 10, fetching what
// the found transactions spend). `now` stamps unconfirmed transactions (seconds since 1970).
std::expected<response::UpdateAccount, Error> update_account(SharedAccount& account,
                                                             const btc_wallet::ElectrumSync& client,
                                                             std::uint64_t now);

// The next fresh receive address: from the first index no output pays up to 19 beyond it, then
// from there again.
std::expected<response::Address, Error> receive_address(Account& account);
std::expected<response::ChangeAddress, Error> change_address(Account& account);
response::ListUtxos list_utxos(const Account& account);
response::ListTxs list_txs(const Account& account, const std::optional<ListTxsFilter>& filter);
response::ListAddresses list_addresses(const Account& account);
// The accounts of `accounts` whose coins the transaction of `holder` spends or pays, each looked
// at under its own lock alone; Other "unknown transaction {}" when `holder` does not know it.
std::expected<response::TxAccounts, Error> touched_accounts(
    SharedAccount& holder, const bitcoin::Txid& txid,
    const std::vector<std::pair<AccountId, AccountHandle>>& accounts);
// Sends the transaction; Other when the server reports another txid than the transaction's.
std::expected<response::Broadcast, Error> broadcast(const btc_wallet::ElectrumSync& client,
                                                    const bitcoin::Transaction& tx);

}  // namespace velmarin_wallet::bdk_mng
