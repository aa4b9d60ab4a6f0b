// Between a flow that wants to pay somebody (the send page, pegs, USDt transfers) and the account
// managers: coin selection over a wallet's cached coins, and the transaction-creation requests
// built from a selection. Pure functions of the open wallet and their arguments: nothing is sent
// and nothing is kept. Failures are the texts the callers show, translated when they are made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bitcoin/src/address.h"
#include "platform/elements/src/address.h"
#include "velmarin_common/src/btc_select.h"
#include "velmarin_common/src/utxo_select.h"
#include "velmarin_wallet/src/account.h"
#include "velmarin_wallet/src/bdk_mng/manager.h"
#include "velmarin_wallet/src/zorv_mng/manager.h"

namespace velmarin_wallet::payjoin {
struct Order;
}

namespace velmarin_common::utxo_select::payjoin {
struct Res;
}

namespace velmarin_desktop::model::wallet {
struct Wallet;
}

namespace velmarin_desktop::model::build_tx {

using velmarin_wallet::account::Account;
using velmarin_wallet::account::BtcAccount;
using WalletType = velmarin_common::utxo_select::WalletType;
using ScriptType = velmarin_common::btc_select::ScriptType;

// Account kinds and coin-selection kinds correspond one to one.
WalletType wallet_type(Account account);
Account account_of(WalletType wallet);
ScriptType script_type(BtcAccount account);
BtcAccount btc_account_of(ScriptType script);

// The payjoin part of a Liquid selection: the service's offer that pays the network fee, the
// service's coins the selection spends and the fee the user pays the service.
struct Payjoin {
    std::string order_id;
    std::vector<velmarin_payjoin::server_api::Utxo> server_utxos;
    elements::AssetId fee_asset;
    std::uint64_t server_fee = 0;

    // The create request's payjoin part, posted to `url`; its proxy is set just before sending.
    velmarin_wallet::zorv_mng::PayjoinParams params(const std::string& url) const;
    friend bool operator==(const Payjoin&, const Payjoin&) = default;
};

// A Liquid coin selection, kept by the caller until it builds the request from it.
struct LiquidSelection {
    velmarin_common::utxo_select::Res selection;
    // The addresses of the selection's updated recipients, in the same order.
    std::vector<elements::Address> addresses;
    std::optional<Payjoin> payjoin;
    friend bool operator==(const LiquidSelection&, const LiquidSelection&) = default;
};

// A Bitcoin coin selection with what the review shows of it.
struct BitcoinSelection {
    velmarin_common::btc_select::Res selection;
    // The addresses of the page's recipients, for the size estimate.
    std::vector<bitcoin::Address> addresses;
    ScriptType change_type = ScriptType::P2wpkh;
    friend bool operator==(const BitcoinSelection&, const BitcoinSelection&) = default;
};

// The wallet's coins of its usable Liquid accounts for `recipients` (kept in their order), the
// fee taken out of the recipient at `deduct_fee` when given. "build_tx.error.wallet_not_ready"
// when no Liquid account has started; a failed selection gives select_error's text.
std::expected<LiquidSelection, std::string> liquid_select(
    const wallet::Wallet& wallet, std::vector<velmarin_wallet::zorv_mng::TxRecipient> recipients,
    std::optional<std::size_t> deduct_fee);

// As liquid_select, with the payjoin service's offer paying the network fee: one of its coins
// joins the inputs, and its fee (then its change, when there is one) follow the recipients. The
// fee is checked again with the service's real addresses ("the addresses of the server's offer
// are of an unexpected kind"), and every service coin spent must be one the offer named ("the
// selection has a coin the server did not offer").
std::expected<LiquidSelection, std::string> liquid_select_payjoin(
    const wallet::Wallet& wallet, std::vector<velmarin_wallet::zorv_mng::TxRecipient> recipients,
    std::optional<std::size_t> deduct_fee, const velmarin_wallet::payjoin::Order& order);

// Orders the wallet's coins as the payjoin selection tries them: larger values first, equal ones
// by account kind, asset, txid and output index, so that the same coins always give the same
// transaction.
void sort_for_payjoin(std::vector<velmarin_common::utxo_select::Utxo>& coins);

// The offer's own records of the service coins a selection spends, in the selection's order, or
// "the selection has a coin the server did not offer".
std::expected<std::vector<velmarin_payjoin::server_api::Utxo>, std::string> offered_coins(
    const velmarin_wallet::payjoin::Order& order,
    const std::vector<velmarin_common::utxo_select::Utxo>& coins);

// Appends the service's outputs to a payjoin selection's recipients and their addresses: its fee
// to the offer's fee address, then, when the selection has one, its change.
void add_service_outputs(const velmarin_wallet::payjoin::Order& order,
                         const velmarin_common::utxo_select::payjoin::Res& selected,
                         std::vector<velmarin_common::utxo_select::Recipient>& recipients,
                         std::vector<elements::Address>& addresses);

// The text of a failed Liquid selection: a lack of funds names the accounts that were left out,
// as "{error} ({account error}, {account error})"; a refusal of the arguments never does.
std::string select_error(const velmarin_common::utxo_select::Error& error,
                         const std::vector<std::string>& account_errors);

// The Liquid manager's create request for `selection`, paying `addresses` (one per updated
// recipient, in order). The signer is the wallet's software signer, none on a Jade; the AMP0 and
// AMP2 parts are there only when an input comes from that account. Fails with the reason the
// wallet cannot sign ("wallet.error.watch_only", "wallet.error.locked"), the signer's text, "one
// address per recipient", or "build_tx.error.account_not_ready" for a coin or change of an
// account that is not usable any more.
std::expected<velmarin_wallet::zorv_mng::CreateTxRequest, std::string> liquid(
    const wallet::Wallet& wallet, velmarin_common::utxo_select::Res selection,
    std::vector<elements::Address> addresses);

// The Bitcoin manager's create request for `selection`: the recipients paid to `addresses`, the
// change to the first started account (BIP84 first), the master key of the phrase (none on a
// Jade). Fails like `liquid`, or with "common.bitcoin_accounts_not_ready".
std::expected<velmarin_wallet::bdk_mng::CreateTxRequest, std::string> bitcoin(
    const wallet::Wallet& wallet, velmarin_common::btc_select::Res selection,
    std::vector<bitcoin::Address> addresses);

// The change outputs of the request that go to its AMP0 account: each needs an address of the
// AMP0 service before the request can be sent.
std::uint32_t amp0_changes(const velmarin_wallet::zorv_mng::CreateTxRequest& request);

}  // namespace velmarin_desktop::model::build_tx
