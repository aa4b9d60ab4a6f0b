/*
 * Builds the sending and receiving choices of the peg form from the open wallets and settles which
 * of them is in effect. The receiving list depends on the sender, so the sender has to be resolved
 * first and the receivers built for that result. The checks rebuild the same lists and look the id
 * up in them, so a choice is accepted exactly when a list built at that moment would offer it.
 */
#include "velmarin_desktop/src/model/peg/sides.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

#include "generated/velmarin_desktop/model_texts.h"
#include "velmarin_desktop/src/model/addresses.h"
#include "velmarin_desktop/src/model/tx_list.h"
#include "velmarin_desktop/src/model/wallet.h"
#include "velmarin_wallet/src/amount.h"

namespace velmarin_desktop::model::peg {

namespace {

using velmarin_wallet::account::Account;
using velmarin_wallet::account::BtcAccount;
using velmarin_wallet::amount::AssetPrecision;

constexpr std::string_view kDot = " \u00b7 ";

// "savings · LBTC (0.50000000 LBTC)".
std::string sender_label(const wallet::Wallet& wallet, std::string_view ticker,
                         std::uint64_t balance) {
    // Both chains count in units of eight decimals, so one precision serves either ticker:
    // 50000000 gives 0.50000000.
    const auto precision = AssetPrecision::try_from(8).value();
    std::string label = wallet_name(wallet);
    label += kDot;
    label += ticker;
    label += " (";
    label += velmarin_wallet::amount::format_amount(balance, precision);
    label += ' ';
    label += ticker;
    label += ')';
    return label;
}

const ui::peg_choice::Wallet* as_wallet(const ui::PegChoiceId& id) {
    return std::get_if<ui::peg_choice::Wallet>(&id);
}

// Compares ids only, so a label whose balance has changed does not undo a choice. The id includes
// the chain: a wallet's Liquid side does not stand for its Bitcoin side.
bool offers(const std::vector<Entry>& entries, const ui::PegChoiceId& id) {
    return std::ranges::find(entries, id, &Entry::id) != entries.end();
}

}  // namespace

std::vector<Entry> from_entries(const Wallets& wallets) {
    std::vector<Entry> entries;
    for (const auto& [id, wallet] : wallets) {
        if (wallet.is_watch_only()) continue;  // it cannot sign the deposit
        if (!wallet.accounts.empty()) {
            const auto& lbtc = velmarin_wallet::network::parameters(wallet.network).policy_asset;
            entries.push_back({sender_label(wallet, tx_list::liquid_ticker(wallet.network),
                                            wallet.balance_of(lbtc)),
                               ui::peg_choice::Wallet{id, ui::Chain::Liquid}});
        }
        // Deliberately over every Bitcoin account, started or not: the label shows what the
        // wallet holds, while Max and the calculation spend from the started accounts only.
        if (!wallet.btc_accounts.empty()) {
            entries.push_back({sender_label(wallet, tx_list::bitcoin_ticker(wallet.network),
                                            wallet.btc_balance()),
                               ui::peg_choice::Wallet{id, ui::Chain::Bitcoin}});
        }
    }
    // Added whatever the wallets hold, so the list is never empty; being last, it becomes the
    // default only when no wallet side is offered.
    entries.push_back({texts::peg::choice::external(), ui::peg_choice::External{}});
    return entries;
}

std::vector<Entry> to_entries(const Wallets& wallets, const ui::PegChoiceId& sender) {
    std::vector<ui::Chain> chains;
    // Stays empty for an outside sender or a closed wallet, and the network filter below is then
    // off.
    std::optional<velmarin_wallet::network::Network> network;
    const bool external = std::holds_alternative<ui::peg_choice::External>(sender);
    if (const auto* side = as_wallet(sender)) {
        // A peg changes chains, so a Liquid sender leaves only Bitcoin receivers and the reverse.
        chains = {side->chain == ui::Chain::Liquid ? ui::Chain::Bitcoin : ui::Chain::Liquid};
        if (const auto found = wallets.find(side->wallet); found != wallets.end()) {
            network = found->second.network;
        }
    } else if (external) {
        chains = {ui::Chain::Liquid, ui::Chain::Bitcoin};
    }
    std::vector<Entry> entries;
    for (const auto& [id, wallet] : wallets) {
        if (network && wallet.network != *network) continue;
        for (const ui::Chain chain : chains) {
            const auto account = wallet.payout_account(chain);
            // A wallet with no payout account on this chain could not be paid there, so that side
            // is left out while its other side may still be listed.
            if (!account) continue;
            std::string label = wallet_name(wallet);
            label += kDot;
            label += chain == ui::Chain::Liquid ? "Liquid " : "Bitcoin ";
            label += std::visit([](auto kind) { return addresses::account_name(kind); }, *account);
            entries.push_back({std::move(label), ui::peg_choice::Wallet{id, chain}});
        }
    }
    // An order is kept in a wallet's file. When someone else sends, only the receiving side can
    // supply that wallet, so a typed address is not offered.
    if (!external)
        entries.push_back({texts::peg::choice::enter_address(), ui::peg_choice::Address{}});
    return entries;
}

std::string wallet_name(const wallet::Wallet& wallet) {
    const std::string name = wallet.name();
    // Only the last extension goes: "savings.old.dat" becomes "savings.old". The stem is empty for
    // a name that ends in a slash, for example, and the whole name is used instead.
    std::string stem = std::filesystem::path(name).stem().string();
    return stem.empty() ? name : stem;
}

std::expected<void, std::string> check_sender(const Wallets& wallets, const ui::PegChoiceId& id) {
    if (!offers(from_entries(wallets), id)) {
        return std::unexpected(texts::peg::error::sender_unavailable());
    }
    return {};
}

std::expected<void, std::string> check_receiver(const Wallets& wallets,
                                                const ui::PegChoiceId& sender,
                                                const ui::PegChoiceId& id) {
    if (!offers(to_entries(wallets, sender), id)) {
        return std::unexpected(texts::peg::error::receiver_unavailable());
    }
    return {};
}

ui::PegChoiceId effective_sender(const std::optional<ui::PegChoiceId>& chosen,
                                 const std::vector<Entry>& senders) {
    if (chosen && offers(senders, *chosen)) return *chosen;
    if (senders.empty()) return ui::peg_choice::External{};
    return senders.front().id;
}

std::optional<ui::PegChoiceId> effective_receiver(const std::optional<ui::PegChoiceId>& chosen,
                                                  const ui::PegChoiceId& sender,
                                                  const std::vector<Entry>& receivers) {
    // The user's choice wins while it is offered. Otherwise, with wallet 2 sending Liquid and the
    // Bitcoin sides of wallets 1 and 2 listed, wallet 2 is taken although wallet 1 comes first.
    if (chosen && offers(receivers, *chosen)) return *chosen;
    if (const auto* from = as_wallet(sender)) {
        for (const auto& entry : receivers) {
            const auto* side = as_wallet(entry.id);
            if (side && side->wallet == from->wallet) return entry.id;
        }
    }
    for (const auto& entry : receivers) {
        if (as_wallet(entry.id)) return entry.id;
    }
    for (const auto& entry : receivers) {
        if (std::holds_alternative<ui::peg_choice::Address>(entry.id)) return entry.id;
    }
    // Reached with an empty list, as when someone else sends and no open wallet has a payout
    // account.
    return std::nullopt;
}

}  // namespace velmarin_desktop::model::peg
