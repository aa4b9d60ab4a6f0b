// The jobs of the Liquid account manager that open accounts and Electrum clients, keep accounts
// in step with the chain, answer queries about one account and broadcast. Each runs on the
// blocking pool with the objects the loop handed it, taking their locks in the manager's order:
// receive index before wallet, Electrum client before wallet, wallet before transaction cache.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>

#include "velmarin_wallet/src/zorv_mng/manager.h"
#include "velmarin_wallet/src/zorv_mng/state.h"
#include "zorv_purse/src/rewind_pool.h"

namespace velmarin_wallet::zorv_mng {

// How StartAccount waits for a cache directory still held by another wallet.
using manager_jobs::PathWait;

// Opens the account's encrypted store in `request.path` and builds its wallet from the updates
// kept there, once no live wallet holds that directory (waiting at most `wait.limit`, then
// Generic "the wallet cache \"...\" is in use by another account"). A store that cannot be opened
// is StdIOError. When the stored updates do not replay although the descriptor builds without
// them, the store's files are removed and the wallet starts empty, with a warning. The wallet is
// entered into `guard` under the path.
std::expected<PurseHandle, Error> start_account(const StartAccountRequest& request,
                                                PathGuard& guard, PathWait wait);

// Connects a client to the server, through the proxy when there is one.
std::expected<ElectrumClient, Error> start_electrum(const ElectrumParams& params);

// Connects a client of its own and reads the server's tip and block 0.
std::expected<response::CheckElectrum, Error> check_electrum(const ElectrumParams& params);

// Scans the account through the client and applies what changed.
std::expected<response::UpdateAccount, Error> update_account(
    std::optional<std::uint32_t> scan_to_index, SharedPurse& wallet, TxCache& cache,
    SharedElectrum& client, const zorv_purse::clients::blocking::RewindPool& pool);

std::expected<response::AddDetails, Error> add_account_details(const SharedPurse& wallet,
                                                               elements::Pset pset);
// The next fresh receive address, at most 20 beyond the first unused one.
std::expected<response::Address, Error> address(SharedPurse& wallet, ReceiveIndex& index);
std::expected<response::ChangeAddress, Error> change_address(const SharedPurse& wallet);
std::expected<response::ListUtxos, Error> list_utxos(const SharedPurse& wallet);
std::expected<response::ListTxs, Error> list_txs(const std::optional<ListTxsFilter>& filter,
                                                 const SharedPurse& wallet, TxCache& cache);
std::expected<response::ListAddresses, Error> list_addresses(const SharedPurse& wallet);
std::expected<response::Broadcast, Error> broadcast(const elements::Transaction& tx,
                                                    SharedElectrum& client);

}  // namespace velmarin_wallet::zorv_mng
