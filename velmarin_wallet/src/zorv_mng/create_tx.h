// Liquid transaction creation, and the frame of every request that reads several accounts at
// once.
#pragma once

#include <expected>
#include <functional>
#include <set>

#include "velmarin_wallet/src/zorv_mng/manager.h"
#include "velmarin_wallet/src/zorv_mng/state.h"
#include "zorv_purse/src/amp2.h"

namespace velmarin_wallet::zorv_mng {

using AccountWork = std::move_only_function<Result(const AccountMap&)>;

// Runs `work` on the blocking pool over the wallets of `ids` (each must be open: "must exist"),
// read-locked in ascending id order for the whole job, and answers its result.
void with_accounts(Data& data, ReqId id, const std::set<AccountId>& ids, AccountWork work);

// The accounts a creation reads: those of its inputs and of its changes.
std::set<AccountId> tx_accounts(const CreateTxRequest& request);

// Builds the blinded PSET that spends the request's coins and pays its recipients and changes,
// with every account's signing details, then signs and finishes it with the request's signer,
// or hands it back unsigned. Texts of its own are Generic; failures of the wallets, the signer
// and finishing pass through.
std::expected<CreatedTx, Error> create_tx(const AccountMap& accounts, CreateTxRequest request,
                                          const zorv_purse::amp2::Agent& agent);

}  // namespace velmarin_wallet::zorv_mng
