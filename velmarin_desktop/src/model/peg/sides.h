// The two side lists of the peg form, where the funds come from and where they go, and how the
// sides the user chose are resolved against them. The lists hold no state: they are made from the
// open wallets whenever they are needed, so wallets that open or close, accounts that start and
// balances that change show at the next render.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "velmarin_desktop/src/model/fwd.h"
#include "velmarin_desktop/src/ui/peg.h"

namespace velmarin_desktop::model::peg {

// One choice of a side list.
struct Entry {
    std::string label;
    ui::PegChoiceId id;
    friend bool operator==(const Entry&, const Entry&) = default;
};

// The senders: for each open wallet that can sign, in id order, its Liquid side then its Bitcoin
// side (each when it has an account of that chain) with its balance; then, always last, someone
// else.
std::vector<Entry> from_entries(const Wallets& wallets);

// The receivers for `sender`: the other chain of every open wallet of the sender's network (of
// every wallet when the sender's wallet is closed), both chains of every wallet when someone else
// sends, each through the chain's payout account; then a typed address, unless someone else sends.
std::vector<Entry> to_entries(const Wallets& wallets, const ui::PegChoiceId& sender);

// The wallet's file name without its last extension, or the whole name when that leaves nothing.
std::string wallet_name(const wallet::Wallet& wallet);

// Whether the pages may choose `id`: the sending list must offer it, else
// "peg.error.sender_unavailable"; the receiving list for `sender` must offer it, else
// "peg.error.receiver_unavailable". The ids come back from the pages, so a wallet may have closed
// or lost its account since they were shown.
std::expected<void, std::string> check_sender(const Wallets& wallets, const ui::PegChoiceId& id);
std::expected<void, std::string> check_receiver(const Wallets& wallets,
                                                const ui::PegChoiceId& sender,
                                                const ui::PegChoiceId& id);

// The chosen sender when `senders` offers it, else the first sender (never absent: the list
// always ends with someone else).
ui::PegChoiceId effective_sender(const std::optional<ui::PegChoiceId>& chosen,
                                 const std::vector<Entry>& senders);

// The chosen receiver when `receivers` offers it; else the first side of the sending wallet
// itself, else the first wallet side, else the typed address; never someone else.
std::optional<ui::PegChoiceId> effective_receiver(const std::optional<ui::PegChoiceId>& chosen,
                                                  const ui::PegChoiceId& sender,
                                                  const std::vector<Entry>& receivers);

}  // namespace velmarin_desktop::model::peg
