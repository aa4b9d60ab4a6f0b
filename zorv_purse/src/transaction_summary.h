// What a transaction did to the wallet: its balance per asset, its fee and the word it is listed
// under.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/elements/src/chain_ids.h"
#include "platform/elements/src/transaction.h"
#include "zorv_purse/src/model.h"

namespace zorv_purse::purse {

using elements::OutPoint;
using elements::Txid;

// The net effect of `tx` on the wallet per asset: the values of its wallet outputs added, those
// of the wallet outputs its inputs spend taken off. Explicit outputs count only with
// `include_explicit_outputs`. An asset that the wallet received and spent in equal amounts
// stays with 0.
std::map<elements::AssetId, std::int64_t> tx_balance(
    const Txid& txid, const elements::Transaction& tx,
    const std::map<OutPoint, model::WalletTxOut>& txos, bool include_explicit_outputs);
// The explicit values paid to empty scripts, whatever their asset.
std::uint64_t tx_fee(const elements::Transaction& tx);
// The word a transaction is listed under, by the first rule that holds: "issuance",
// "reissuance", "burn", "unknown" (no balance), "redeposit", "incoming", "outgoing", else
// "unknown".
std::string tx_type(const elements::Transaction& tx, const elements::AssetId& policy_asset,
                    const std::map<elements::AssetId, std::int64_t>& balance, std::uint64_t fee);

}  // namespace zorv_purse::purse
