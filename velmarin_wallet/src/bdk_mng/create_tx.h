// The Bitcoin account manager's transaction jobs: building a transaction from exactly the inputs,
// outputs and fee the caller chose, signing it with a software key, finalising what an outside
// signer signed, and the fee rates of an Electrum server's estimates.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "platform/base/src/secret.h"
#include "platform/bitcoin/src/extended_key.h"
#include "platform/bitcoin/src/psbt.h"
#include "platform/bitcoin/src/transaction.h"
#include "velmarin_wallet/src/bdk_mng/manager.h"
#include "velmarin_wallet/src/bdk_mng/state.h"

namespace velmarin_wallet::bdk_mng {

// The accounts a CreateTx request locks: the change's account and every input's.
std::set<AccountId> tx_accounts(const CreateTxRequest& request);

// Builds the transaction in the main account (the change's, else the first input's), the other
// accounts' coins entering as foreign inputs. The change address is revealed and saved before
// anything is built, so a failed attempt leaves it to the next one. The built transaction must
// pay exactly `network_fee`. Unsigned without a master key; signed and finalised with one.
std::expected<CreatedTx, Error> create_tx(const AccountMap& accounts, CreateTxRequest& request);

// Signs every input whose key origins name `master`: ECDSA for segwit v0, a BIP-86 key-path
// signature for taproot. Other "signing failed: {}" naming the refused inputs.
std::expected<void, Error> software_sign(const base::Secret<bitcoin::Xpriv>& master,
                                         bitcoin::Psbt& psbt);

// Offers the PSBT to each account's wallet to finalise its own inputs, and extracts the
// transaction once one reports every input final; Other "the transaction is not fully signed"
// when none does.
std::expected<bitcoin::Transaction, Error> finish_tx(std::span<Account* const> accounts,
                                                     bitcoin::Psbt psbt);

// The fee rate of one blockchain.estimatefee answer (BTC per kilobyte): value × 100,000 × 250,
// rounded half away from zero; none for an answer that is no estimate (zero, negative, not
// finite) or above 1,250,000 (logged as ignored), and at least 250.
std::optional<std::uint64_t> estimate_rate(double btc_per_kb);
// The presets from the answers for 1, 3 and 6 blocks: slow from 6 (else 250), normal from 3 and
// fast from 1, each raised to the one below it.
FeeEstimates ordered_estimates(double target_1, double target_3, double target_6);
// Asks the server for the three targets in one batch.
std::expected<FeeEstimates, Error> fee_estimates(const btc_wallet::ElectrumSync& client);

}  // namespace velmarin_wallet::bdk_mng
