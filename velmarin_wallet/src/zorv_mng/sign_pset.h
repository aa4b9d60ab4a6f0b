// Signing a PSET that another party built (a swap's or a market order's), and telling which
// accounts of a wallet a transaction touches.
#pragma once

#include <expected>
#include <map>
#include <vector>

#include "velmarin_wallet/src/zorv_mng/manager.h"
#include "velmarin_wallet/src/zorv_mng/state.h"

namespace velmarin_wallet::zorv_mng {

// Adds the listed accounts' details to the request's PSET, refuses it when an input of the
// wallet (its key origins name `fingerprint`) spends a coin that was not offered or asks for
// another sighash type than ALL, and then signs and finishes it with the software signer
// (SignPset), or answers it unsigned with the secrets an outside signer needs (UnsignedPset).
// The checks run before any signature is made.
Result sign_pset(const AccountMap& accounts, SignPsetRequest request);

// The secrets of a PSET as the wallet knows them: its coins' for the inputs that spend them,
// and for each blinded output carrying key derivations, what the first of `descriptors` that
// opens it finds.
PsetSecrets own_secrets(const elements::Pset& pset,
                        const std::map<OutPoint, elements::TxOutSecrets>& coins,
                        const std::vector<zorv_purse::descriptor::PurseDescriptor>& descriptors);

// The members of `accounts`, in their order, that the transaction `txid` (known to the wallet
// of `account_id`) spends from or pays to. Generic "unknown transaction ..." when that wallet
// does not know it.
std::expected<std::vector<AccountId>, Error> tx_accounts_touched(
    const AccountMap& wallets, const std::vector<AccountId>& accounts, AccountId account_id,
    const elements::Txid& txid);

}  // namespace velmarin_wallet::zorv_mng
