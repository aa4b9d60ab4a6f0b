/*
 * Turns a wallet's cached coins and a list of payments into a coin selection, and a finished
 * selection into the create request that an account manager takes. On the Liquid side
 * liquid_select or its payjoin variant runs first; the caller holds the result and later hands the
 * selection and its addresses to liquid. Recipients and addresses travel as two parallel lists, so
 * position i in one must stay position i in the other from selection to request. Account ids are
 * looked up again when the request is built, because an account may have stopped being usable
 * since the selection.
 */
#include "velmarin_desktop/src/model/build_tx.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>
#include <variant>

#include "generated/velmarin_desktop/model_texts.h"
#include "velmarin_common/src/utxo_select/payjoin.h"
#include "velmarin_desktop/src/model/wallet.h"
#include "velmarin_wallet/src/network.h"
#include "velmarin_wallet/src/payjoin.h"

namespace velmarin_desktop::model::build_tx {

namespace utxo_select = velmarin_common::utxo_select;
namespace btc_select = velmarin_common::btc_select;
namespace zorv = velmarin_wallet::zorv_mng;
namespace bdk = velmarin_wallet::bdk_mng;
namespace wallet_file = velmarin_wallet::wallet_file;

// account_of is the inverse, so a round trip gives the same account back. A new account kind needs
// a case in both switches; without one it would reach the final return and be treated as Native.
WalletType wallet_type(Account account) {
    switch (account) {
        case Account::P2wpkh:
            return WalletType::Native;
        case Account::P2shWpkh:
            return WalletType::Nested;
        case Account::Amp0:
            return WalletType::AMP;
        case Account::Amp2:
            return WalletType::AMP2;
    }
    return WalletType::Native;
}

// liquid uses this to turn the kind noted on a coin into the key under which the wallet lists its
// started accounts. A wrong pair here would attach the coin to another account's id.
Account account_of(WalletType wallet) {
    switch (wallet) {
        case WalletType::Native:
            return Account::P2wpkh;
        case WalletType::Nested:
            return Account::P2shWpkh;
        case WalletType::AMP:
            return Account::Amp0;
        case WalletType::AMP2:
            return Account::Amp2;
    }
    return Account::P2wpkh;
}

ScriptType script_type(BtcAccount account) {
    switch (account) {
        case BtcAccount::P2wpkh:
            return ScriptType::P2wpkh;
        case BtcAccount::P2shWpkh:
            return ScriptType::P2shWpkh;
        case BtcAccount::P2tr:
            return ScriptType::P2tr;
    }
    return ScriptType::P2wpkh;
}

// bitcoin compares the result with the kinds of the started accounts to find the owner of a coin,
// so this must stay the exact inverse of script_type.
BtcAccount btc_account_of(ScriptType script) {
    switch (script) {
        case ScriptType::P2wpkh:
            return BtcAccount::P2wpkh;
        case ScriptType::P2shWpkh:
            return BtcAccount::P2shWpkh;
        case ScriptType::P2tr:
            return BtcAccount::P2tr;
    }
    return BtcAccount::P2wpkh;
}

// Copies the order id and the coins instead of moving them, so the selection stays whole and the
// call can be repeated.
zorv::PayjoinParams Payjoin::params(const std::string& url) const {
    return zorv::PayjoinParams{
        .url = url, .order_id = order_id, .server_utxos = server_utxos, .proxy = std::nullopt};
}

std::expected<LiquidSelection, std::string> liquid_select(const wallet::Wallet& wallet,
                                                          std::vector<zorv::TxRecipient> recipients,
                                                          std::optional<std::size_t> deduct_fee) {
    auto spendable = wallet.spendable_utxos();
    // A wallet without a started account is told apart from one without coins: in the second case
    // the selection still runs and decides the outcome itself.
    if (spendable.account_ids.empty())
        return std::unexpected(texts::build_tx::error::wallet_not_ready());

    utxo_select::Args args;
    args.policy_asset = velmarin_wallet::network::parameters(wallet.network).policy_asset;
    // Moves out the coin list alone; spendable.errors is still read below if the selection fails.
    args.utxos = std::move(spendable.utxos);
    args.recipients.reserve(recipients.size());
    std::vector<elements::Address> addresses;
    addresses.reserve(recipients.size());
    // The address is copied into the selection's recipient first and moved into the caller's list
    // after. Swapping the two pushes would hand the selection a moved-from address.
    for (auto& recipient : recipients) {
        args.recipients.push_back(utxo_select::Recipient{
            .address = utxo_select::RecipientAddress::known(recipient.address),
            .asset_id = recipient.asset_id,
            .amount = recipient.amount,
        });
        addresses.push_back(std::move(recipient.address));
    }
    args.deduct_fee = deduct_fee;
    auto selected = utxo_select::select(std::move(args));
    if (!selected) return std::unexpected(select_error(selected.error(), spendable.errors));
    return LiquidSelection{std::move(*selected), std::move(addresses), std::nullopt};
}

void sort_for_payjoin(std::vector<utxo_select::Utxo>& coins) {
    // Coins worth 500, 900 and 500 come out as 900 first, then the two 500s in the order of the
    // tied fields. A txid and vout name one output, so distinct coins never compare equal and the
    // unstable sort still gives one fixed order.
    std::ranges::sort(coins, [](const utxo_select::Utxo& a, const utxo_select::Utxo& b) {
        if (a.value != b.value) return a.value > b.value;
        return std::tie(a.wallet, a.asset_id, a.txid, a.vout) <
               std::tie(b.wallet, b.asset_id, b.txid, b.vout);
    });
}

std::expected<std::vector<velmarin_payjoin::server_api::Utxo>, std::string> offered_coins(
    const velmarin_wallet::payjoin::Order& order, const std::vector<utxo_select::Utxo>& coins) {
    std::vector<velmarin_payjoin::server_api::Utxo> offered;
    offered.reserve(coins.size());
    for (const auto& coin : coins) {
        // Txid and output index identify a coin, so nothing else is compared. The offer's record
        // is copied because the result needs the server API's type, not the selection's own.
        const auto found = std::ranges::find_if(order.utxos, [&](const auto& utxo) {
            return utxo.txid == coin.txid && utxo.vout == coin.vout;
        });
        if (found == order.utxos.end()) {
            // One unknown coin fails the whole call and drops the records gathered so far. An
            // empty coin list gives an empty result, not an error.
            return std::unexpected(
                std::string("the selection has a coin the server did not offer"));
        }
        offered.push_back(*found);
    }
    return offered;
}

void add_service_outputs(const velmarin_wallet::payjoin::Order& order,
                         const utxo_select::payjoin::Res& selected,
                         std::vector<utxo_select::Recipient>& recipients,
                         std::vector<elements::Address>& addresses) {
    // Each output is appended to both lists in the same step, which keeps them parallel for the
    // size check in liquid. The fee output is added unconditionally, so the lists grow by one or
    // two entries.
    recipients.push_back(
        utxo_select::Recipient{utxo_select::RecipientAddress::known(order.fee_address),
                               order.asset_id, selected.server_fee});
    addresses.push_back(order.fee_address);
    if (selected.server_change) {
        recipients.push_back(utxo_select::Recipient{
            utxo_select::RecipientAddress::known(order.change_address),
            selected.server_change->asset_id, selected.server_change->value});
        addresses.push_back(order.change_address);
    }
}

std::expected<LiquidSelection, std::string> liquid_select_payjoin(
    const wallet::Wallet& wallet, std::vector<zorv::TxRecipient> recipients,
    std::optional<std::size_t> deduct_fee, const velmarin_wallet::payjoin::Order& order) {
    auto spendable = wallet.spendable_utxos();
    if (spendable.account_ids.empty())
        return std::unexpected(texts::build_tx::error::wallet_not_ready());

    utxo_select::payjoin::Args args;
    args.policy_asset = velmarin_wallet::network::parameters(wallet.network).policy_asset;
    args.fee_asset = order.asset_id;
    args.utxos = std::move(spendable.utxos);
    // The payjoin selection tries coins in the order given, so the sort has to happen before args
    // is handed over.
    sort_for_payjoin(args.utxos);
    std::vector<elements::Address> addresses;
    // The two spare places are for the service's fee and change outputs.
    addresses.reserve(recipients.size() + 2);
    args.recipients.reserve(recipients.size());
    for (auto& recipient : recipients) {
        args.recipients.push_back(utxo_select::Recipient{
            .address = utxo_select::RecipientAddress::known(recipient.address),
            .asset_id = recipient.asset_id,
            .amount = recipient.amount,
        });
        addresses.push_back(std::move(recipient.address));
    }
    args.server_utxos = order.select_utxos();
    args.price = order.price;
    args.fixed_fee = order.fixed_fee;
    args.deduct_fee = deduct_fee;
    auto selected = utxo_select::payjoin::select(std::move(args));
    if (!selected) return std::unexpected(select_error(selected.error(), spendable.errors));

    // From here on selected->updated_recipients is moved-from. Passing *selected on still works
    // because add_service_outputs reads just server_fee and server_change from it.
    std::vector<utxo_select::Recipient> all = std::move(selected->updated_recipients);
    add_service_outputs(order, *selected, all, addresses);

    // The selection priced the service's outputs by the kind of its coin; its real addresses may
    // be longer, and then the fee would fall short of what the network relays.
    std::vector<utxo_select::WalletType> inputs;
    // The weight is that of the final transaction, so the wallet's and the service's inputs are
    // counted together, and the outputs come from the list that already includes the service's.
    inputs.reserve(selected->inputs.size() + selected->server_inputs.size());
    for (const auto& coin : selected->inputs) inputs.push_back(coin.wallet);
    for (const auto& coin : selected->server_inputs) inputs.push_back(coin.wallet);
    std::vector<utxo_select::RecipientAddress> outputs;
    outputs.reserve(all.size());
    for (const auto& recipient : all) outputs.push_back(recipient.address);
    std::vector<utxo_select::WalletType> change;
    change.reserve(selected->change.size());
    for (const auto& c : selected->change) change.push_back(c.wallet);
    // If the selection set a network fee of 40 and the real addresses need 41, the offer is
    // refused; a need of 40 or less passes. The fee is not raised here, since the selection's
    // amounts were already settled around it.
    if (selected->network_fee <
        utxo_select::weight_to_fee(utxo_select::tx_weight(inputs, outputs, change))) {
        return std::unexpected(
            std::string("the addresses of the server's offer are of an unexpected kind"));
    }

    auto server_utxos = offered_coins(order, selected->server_inputs);
    if (!server_utxos) return std::unexpected(std::move(server_utxos.error()));
    // The selection's inputs are the wallet's own coins alone; the service's coins go into the
    // payjoin part as the offer's records. The recipients do include the service's outputs, so
    // liquid builds those like the others.
    return LiquidSelection{
        utxo_select::Res{std::move(selected->inputs), std::move(all), std::move(selected->change),
                         selected->network_fee},
        std::move(addresses),
        Payjoin{order.order_id, std::move(*server_utxos), order.asset_id, selected->server_fee}};
}

std::string select_error(const utxo_select::Error& error,
                         const std::vector<std::string>& account_errors) {
    // Both kinds can come from coins that are missing because their account is not usable, so
    // naming those accounts helps to explain the failure.
    const bool short_of_funds =
        std::holds_alternative<utxo_select::Error::InsufficientFunds>(error.kind) ||
        std::holds_alternative<utxo_select::Error::NoUtxosForNetworkFee>(error.kind);
    if (!short_of_funds || account_errors.empty()) return error.what();
    return fmt::format("{} ({})", error.what(), fmt::join(account_errors, ", "));
}

namespace {

bool on_jade(const wallet::Wallet& wallet) {
    return std::holds_alternative<wallet_file::JadeValue>(wallet.signer);
}

std::string account_not_ready(std::string_view account) {
    return texts::build_tx::error::account_not_ready({.account = account});
}

constexpr std::string_view kOneAddressPerRecipient = "one address per recipient";

}  // namespace

std::expected<zorv::CreateTxRequest, std::string> liquid(const wallet::Wallet& wallet,
                                                         utxo_select::Res selection,
                                                         std::vector<elements::Address> addresses) {
    zorv::TxSigner signer;
    if (!on_jade(wallet)) {
        // The reason the wallet cannot sign goes out before the selection is looked at, so a
        // locked wallet reports that even if an account is gone too.
        const auto phrase = wallet.mnemonic();
        if (!phrase) return std::unexpected(phrase.error());
        auto made = velmarin_wallet::account::sw_signer(wallet.network, phrase->get());
        if (!made) return std::unexpected(made.error().full_text());
        signer.emplace(std::move(*made));
    }

    const auto started = wallet.spendable_utxos().account_ids;
    // Guards the indexing of updated_recipients in the recipient loop below, which runs to
    // addresses.size().
    if (selection.updated_recipients.size() != addresses.size()) {
        return std::unexpected(std::string(kOneAddressPerRecipient));
    }
    // Serves inputs and change alike. The first one whose account is absent from started ends the
    // whole call, so no partial request is returned.
    const auto account_id = [&](WalletType type) -> std::expected<zorv::AccountId, std::string> {
        const Account account = account_of(type);
        const auto found = started.find(account);
        if (found == started.end()) {
            return std::unexpected(account_not_ready(velmarin_wallet::account::to_string(account)));
        }
        return found->second;
    };

    zorv::CreateTxRequest request;
    request.inputs.reserve(selection.inputs.size());
    // One AMP0 coin among ten inputs is enough to set its flag, and a later coin of another kind
    // does not clear it.
    bool from_amp0 = false;
    bool from_amp2 = false;
    for (const auto& coin : selection.inputs) {
        auto id = account_id(coin.wallet);
        if (!id) return std::unexpected(std::move(id.error()));
        from_amp0 = from_amp0 || coin.wallet == WalletType::AMP;
        from_amp2 = from_amp2 || coin.wallet == WalletType::AMP2;
        request.inputs.push_back(zorv::TxInput{*id, zorv::OutPoint{coin.txid, coin.vout}});
    }
    request.changes.reserve(selection.change.size());
    for (const auto& change : selection.change) {
        auto id = account_id(change.wallet);
        if (!id) return std::unexpected(std::move(id.error()));
        request.changes.push_back(zorv::TxChange{*id, change.asset_id, change.value});
    }
    // Only the inputs decide: a co-signer is asked only for what it must sign.
    if (const auto amp0 = started.find(Account::Amp0); amp0 != started.end() && from_amp0) {
        request.amp0 = zorv::Amp0Params{amp0->second, {}};
    }
    if (const auto amp2 = started.find(Account::Amp2);
        amp2 != started.end() && from_amp2 && wallet.amp2_server) {
        request.amp2 = zorv::Amp2Params{*wallet.amp2_server, amp2->second};
    }
    request.recipients.reserve(addresses.size());
    // Assets and amounts come from the selection, not from the original payment, because the
    // selection may have changed them: a recipient of 1000 that bears a network fee of 40 is paid
    // 960.
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const auto& recipient = selection.updated_recipients[i];
        request.recipients.push_back(
            zorv::TxRecipient{std::move(addresses[i]), recipient.asset_id, recipient.amount});
    }
    request.fee = selection.network_fee;
    request.signer = std::move(signer);
    return request;
}

std::expected<bdk::CreateTxRequest, std::string> bitcoin(const wallet::Wallet& wallet,
                                                         btc_select::Res selection,
                                                         std::vector<bitcoin::Address> addresses) {
    bdk::CreateTxRequest request;
    // On a Jade master_key keeps its default. Otherwise a phrase failure returns before the
    // account check, so a locked wallet is reported as locked even when no account has started.
    if (!on_jade(wallet)) {
        const auto phrase = wallet.mnemonic();
        if (!phrase) return std::unexpected(phrase.error());
        request.master_key =
            velmarin_wallet::account::btc_master_key(wallet.network, phrase->get());
    }

    const auto started = wallet.started_btc_accounts();
    // An empty list has to stop here, because front() below is undefined on it.
    if (started.empty()) return std::unexpected(texts::common::bitcoin_accounts_not_ready());
    if (selection.updated_recipients.size() != addresses.size()) {
        return std::unexpected(std::string(kOneAddressPerRecipient));
    }
    request.inputs.reserve(selection.inputs.size());
    for (const auto& coin : selection.inputs) {
        // A coin carries a script type and a started account a BtcAccount kind; the conversion
        // makes the two comparable. The account id is dereferenced below, which relies on started
        // accounts having one.
        const BtcAccount kind = btc_account_of(coin.script_type);
        const auto found =
            std::ranges::find_if(started, [&](const auto& entry) { return entry.first == kind; });
        if (found == started.end()) {
            return std::unexpected(account_not_ready(btc_select::to_string(coin.script_type)));
        }
        request.inputs.push_back(bdk::TxInput{*found->second->account_id, coin.outpoint});
    }
    // The kinds of the inputs play no part: if the first started account is P2wpkh, spending a
    // P2tr coin still returns the change to P2wpkh. A selection without change leaves
    // request.change unset.
    if (selection.change) {
        request.change = bdk::TxChange{*started.front().second->account_id, *selection.change};
    }
    // Keeps the selection's amounts and then overwrites the address of each entry; the equal sizes
    // checked above keep the index in range.
    request.recipients = std::move(selection.updated_recipients);
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        request.recipients[i].address = std::move(addresses[i]);
    }
    request.network_fee = selection.network_fee;
    return request;
}

// With 3 as the AMP0 account and changes to 3, 5 and 3 the result is 2. A request without an AMP0
// part gives 0, since there is no account to compare with.
std::uint32_t amp0_changes(const zorv::CreateTxRequest& request) {
    if (!request.amp0) return 0;
    return static_cast<std::uint32_t>(
        std::ranges::count_if(request.changes, [&](const zorv::TxChange& change) {
            return change.account_id == request.amp0->account_id;
        }));
}

}  // namespace velmarin_desktop::model::build_tx
