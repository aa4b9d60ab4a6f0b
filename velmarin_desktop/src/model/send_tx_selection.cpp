// The coin selection of the send page's outputs when the user asks for a review: which coins are
// spent, what each output finally pays, the change and the network fee. Everything comes from
// the wallet's cached coins; nothing is asked of a manager.
#include "generated/velmarin_desktop/model_texts.h"
#include "platform/base/src/assert.h"
#include "velmarin_desktop/src/model/send_tx.h"
#include "velmarin_desktop/src/model/wallet.h"

namespace velmarin_desktop::model::send_tx {

namespace btc_select = velmarin_common::btc_select;
namespace zorv = velmarin_wallet::zorv_mng;

// Returns the selection together with the final amount of each page output, in page order. With a
// null offer the ordinary selection runs, otherwise the payjoin one.
std::expected<std::pair<build_tx::LiquidSelection, std::vector<std::uint64_t>>, std::string>
Model::select_liquid(const wallet::Wallet& wallet,
                     const velmarin_wallet::payjoin::Order* offer) const {
    std::vector<zorv::TxRecipient> recipients;
    recipients.reserve(outputs.size());
    for (const auto& output : outputs) {
        const auto* liquid = std::get_if<Output::Liquid>(&output.kind);
        if (!liquid)
            return std::unexpected(std::string("a bitcoin output in a Liquid transaction"));
        recipients.push_back(zorv::TxRecipient{liquid->address, liquid->asset_id, liquid->amount});
    }
    // The fee is taken only from an output of the asset that pays it; from any other it is added
    // on top.
    std::optional<std::size_t> deduct;
    // The stored index can point past the outputs or at an output of another asset. Both cases
    // leave deduct empty, and the fee is then added on top.
    if (deduct_fee && *deduct_fee < outputs.size()) {
        const auto* sent = outputs[*deduct_fee].liquid_asset();
        if (sent && *sent == fee_asset(wallet)) deduct = deduct_fee;
    }
    // Only one branch of the conditional runs, so the recipients are moved once.
    auto selected =
        offer ? build_tx::liquid_select_payjoin(wallet, std::move(recipients), deduct, *offer)
              : build_tx::liquid_select(wallet, std::move(recipients), deduct);
    if (!selected) return std::unexpected(std::move(selected.error()));

    // Read out before the selection is moved into the result on the next line.
    auto amounts = settled_amounts(selected->selection.updated_recipients, outputs.size());
    return std::pair{std::move(*selected), std::move(amounts)};
}

// The updated recipients begin with the page's own outputs, and entries added by a fee offer
// follow. With two outputs and four recipients, the first two amounts are returned.
std::vector<std::uint64_t> settled_amounts(
    const std::vector<velmarin_common::utxo_select::Recipient>& updated, std::size_t outputs) {
    // Guards the indexing below: a shorter list would be read past its end.
    VM_ASSERT(updated.size() >= outputs, "a recipient per output");
    std::vector<std::uint64_t> amounts;
    amounts.reserve(outputs);
    for (std::size_t i = 0; i < outputs; ++i) amounts.push_back(updated[i].amount);
    return amounts;
}

// Gathers the coins of all started Bitcoin accounts into one selection, so a payment may spend
// from several accounts at once. The rate is in sat per 1000 weight units, as FeeChoice::rate()
// returns it.
std::expected<std::pair<build_tx::BitcoinSelection, std::vector<std::uint64_t>>, std::string>
Model::select_bitcoin(const wallet::Wallet& wallet, std::uint64_t fee_rate) const {
    btc_select::Args args;
    args.recipients.reserve(outputs.size());
    std::vector<bitcoin::Address> addresses;
    addresses.reserve(outputs.size());
    for (const auto& output : outputs) {
        const auto* payment = std::get_if<Output::Bitcoin>(&output.kind);
        if (!payment)
            return std::unexpected(std::string("a Liquid output in a bitcoin transaction"));
        args.recipients.push_back(btc_select::Recipient{payment->address, payment->amount});
        // Kept beside the recipients because the arguments are moved into the selection, while the
        // confirm page needs the addresses again to work out the size.
        addresses.push_back(payment->address);
    }
    const auto started = wallet.started_btc_accounts();
    // This return must stay ahead of started.front() below, which needs at least one account.
    if (started.empty()) return std::unexpected(texts::common::bitcoin_accounts_not_ready());
    std::size_t total = 0;
    for (const auto& [kind, account] : started) total += account->utxos.size();
    args.utxos.reserve(total);
    for (const auto& [kind, account] : started) {
        // Every coin carries the script type of its account, since inputs of different types
        // differ in weight and so in fee.
        const auto type = build_tx::script_type(kind);
        for (const auto& coin : account->utxos) {
            args.utxos.push_back(btc_select::Utxo{type, coin.txout.value, coin.outpoint});
        }
    }
    // Change takes the type of the first started account. It is stored in the result too, so that
    // the size shown later counts the same kind of change output.
    const auto change_type = build_tx::script_type(started.front().first);
    // Needs no asset comparison as in select_liquid(), because Bitcoin outputs are in the asset
    // that pays the fee.
    args.deduct_fee = deduct_fee;
    args.change = change_type;
    args.fee_rate = fee_rate;
    args.use_all_utxos = false;
    auto selected = btc_select::select(std::move(args));
    if (!selected) return std::unexpected(selected.error().what());

    // Copied out before the selection is moved into the pair below.
    std::vector<std::uint64_t> amounts;
    amounts.reserve(selected->updated_recipients.size());
    for (const auto& recipient : selected->updated_recipients) amounts.push_back(recipient.amount);
    return std::pair{
        build_tx::BitcoinSelection{std::move(*selected), std::move(addresses), change_type},
        std::move(amounts)};
}

}  // namespace velmarin_desktop::model::send_tx
