// The peg status popup: its messages, the answers it waits for, and its view.
#include "velmarin_desktop/src/model/peg_status.h"

#include <algorithm>
#include <utility>

#include "generated/velmarin_desktop/model_texts.h"
#include "platform/base/src/overloaded.h"
#include "velmarin_desktop/src/model/peg/address.h"
#include "velmarin_desktop/src/model/peg/fee_rates.h"
#include "velmarin_desktop/src/model/tx_list.h"
#include "velmarin_desktop/src/model/wallet.h"
#include "velmarin_desktop/src/text.h"

namespace velmarin_desktop::model::peg_status {

namespace {

namespace msg = ui::peg_status_msg;
using velmarin_wallet::wallet_file::Peg;

Outcome error(std::string text) {
    return outcome::Error{std::move(text)};
}

// Both waiting states count as not idle. `edit_target` uses this to refuse a second edit, and
// `view` to mark the page busy.
bool is_idle(const EditState& edit) {
    return std::holds_alternative<edit::Idle>(edit);
}

// The pointer leads into `wallet.pegs` and is valid only until that list changes, as adding an
// order may move its elements. Look the order up anew for each message or render and do not keep
// the result.
const Peg* find_order(const wallet::Wallet& wallet, const velmarin_api::HashN<32>& order_id) {
    const auto found = std::ranges::find(wallet.pegs, order_id, &Peg::order_id);
    return found == wallet.pegs.end() ? nullptr : &*found;
}

// Null means no status is held for the order, which differs from a status whose deposit list is
// empty.
const velmarin_api::PegStatus* find_status(const wallet::Wallet& wallet,
                                           const velmarin_api::HashN<32>& order_id) {
    const auto found = wallet.peg_statuses.find(order_id);
    return found == wallet.peg_statuses.end() ? nullptr : &found->second;
}

// Every deposit the server saw is paid out; an order without deposits is not.
bool paid_out(const velmarin_api::PegStatus* status) {
    // The empty check is needed because `all_of` is true for an empty list. With two deposits, one
    // `Done` and one not, the result is false, and a new deposit can turn a paid-out order back
    // into one that is not.
    return status != nullptr && !status->list.empty() &&
           std::ranges::all_of(status->list, [](const velmarin_api::TxStatus& entry) {
               return entry.tx_state == velmarin_api::PegTxState::Done;
           });
}

// Empty both when the wallet holds no such value and when the value stored under that key is of
// another type.
std::optional<double> next_block_rate(const wallet::Wallet& wallet) {
    const auto pushed =
        wallet.subscribed_values.find(velmarin_api::SubscribedValueType::PegOutNextBlockFeeRate);
    if (pushed == wallet.subscribed_values.end()) return std::nullopt;
    const auto* next =
        std::get_if<velmarin_api::subscribed_value::PegOutNextBlockFeeRate>(&pushed->second);
    if (next == nullptr) return std::nullopt;
    return next->fee_rate.value;
}

using WalletRecord = wallet::Wallet;

// The wallet and its stored order, as every edit needs them.
struct Target {
    // On a successful `edit_target`, `holder` and `order` are set, while `status` may still be
    // null. All three point into the wallets and are meant for the current message only.
    const WalletRecord* holder = nullptr;
    const Peg* order = nullptr;
    const velmarin_api::PegStatus* status = nullptr;
};

// The preconditions shared by the three edits, in their order: nothing under way, the wallet
// and its order there, `payer_only` the wallet pays the deposit, a peg-out, not paid out.
std::expected<Target, std::string> edit_target(const Model& model, const Wallets& wallets,
                                               bool payer_only, std::string_view peg_in_text) {
    // Checked first, so an edit under way keeps its id; a second one would overwrite it and the
    // first answer would be dropped.
    if (!is_idle(model.edit)) return std::unexpected(std::string("busy"));
    const auto found = wallets.find(model.wallet);
    // A closed wallet and a missing order both give null, so one check covers them. It also guards
    // the later uses of `found->second`, which are valid only when the wallet was found.
    const Peg* order = found == wallets.end() ? nullptr : find_order(found->second, model.order_id);
    if (order == nullptr) return std::unexpected(texts::peg_status::error::order_gone());
    if (payer_only && !order->order.sender) {
        return std::unexpected(std::string("the wallet does not pay this peg"));
    }
    if (order->order.peg_in) return std::unexpected(std::string(peg_in_text));
    const auto* status = find_status(found->second, model.order_id);
    // An order without any status passes, because `paid_out` is false for null.
    if (paid_out(status)) return std::unexpected(texts::peg_status::error::paid_out());
    return Target{&found->second, order, status};
}

constexpr std::string_view kNoReturnAddress = "only a peg-out has a return address";
constexpr std::string_view kNoPayoutFeeRate = "only a peg-out has a payout fee rate";

}  // namespace

// Typed values are stored unchecked and examined only on apply. The three edits share one pattern:
// check the target and input, draw an id, set the waiting state, return the request.
// `address_ready` or `edit_done` later ends the wait.
Outcome Model::update(const Wallets& wallets, const ui::UiPegStatus& message) {
    return std::visit(
        base::Overloaded{
            [](const ui::page_msg::Close&) -> Outcome { return outcome::Close{}; },
            [&](const msg::SetReturnAddress& m) -> Outcome {
                return_address = m.address;
                return outcome::None{};
            },
            [&](const msg::UseWalletAddress&) -> Outcome {
                const auto target = edit_target(*this, wallets, true, kNoReturnAddress);
                if (!target) return error(target.error());
                const RequestId id = RequestId::next();
                // Set before the outcome is returned, because the address request can be refused
                // immediately and `address_ready` must already find this id waiting.
                edit = edit::WaitingAddress{id};
                return outcome::RequestAddress{id, wallet};
            },
            [&](const msg::ApplyReturnAddress&) -> Outcome {
                const auto target = edit_target(*this, wallets, false, kNoReturnAddress);
                if (!target) return error(target.error());
                // A view into `return_address`, which keeps the text as typed; the outcome below
                // gets its own trimmed string.
                const std::string_view trimmed = text::trim(return_address);
                if (trimmed.empty()) return error(texts::peg_status::error::return_address_empty());
                if (auto checked =
                        peg::check_chain_address(target->holder->network, false, trimmed);
                    !checked) {
                    return error(std::move(checked.error()));
                }
                const RequestId id = RequestId::next();
                edit = edit::WaitingEdit{id};
                return outcome::PegReturnAddress{std::string(trimmed), wallet, order_id, id};
            },
            [&](const ui::peg_msg::SelectFeeRate& m) -> Outcome {
                fee_rate_index = m.index;
                return outcome::None{};
            },
            [&](const ui::peg_msg::SetCustomFeeRate& m) -> Outcome {
                custom_fee_rate = m.sat_per_vb;
                return outcome::None{};
            },
            [&](const msg::ApplyFeeRate&) -> Outcome {
                const auto target = edit_target(*this, wallets, false, kNoPayoutFeeRate);
                if (!target) return error(target.error());
                // Worked out before the edit state changes, so a rate that is refused leaves the
                // popup idle and ready for another try.
                auto rate = peg::payout_fee_rate(*target->holder, fee_rate_index, custom_fee_rate);
                if (!rate) return error(std::move(rate.error()));
                const RequestId id = RequestId::next();
                edit = edit::WaitingEdit{id};
                return outcome::PegEdit{order_id, wallet, *rate, id};
            },
        },
        message);
}

// Second half of using the wallet's own address. It goes straight from `WaitingAddress` to
// `WaitingEdit`, with no idle moment between in which another edit could start.
Outcome Model::address_ready(RequestId id, AddressResult result) {
    const auto* waiting = std::get_if<edit::WaitingAddress>(&edit);
    if (waiting == nullptr || waiting->id != id) return outcome::None{};
    if (!result) {
        // Without this the popup would stay busy and refuse all later edits.
        edit = edit::Idle{};
        return error(texts::common::address_loading_failed({.err = result.error()}));
    }
    // The wallet's own address goes to the server as it came, without the typed address's check.
    return_address = std::move(*result);
    // The server request gets a fresh id, so the address answer's id cannot end the wait for the
    // server.
    const RequestId request = RequestId::next();
    edit = edit::WaitingEdit{request};
    return outcome::PegReturnAddress{return_address, wallet, order_id, request};
}

Outcome Model::edit_done(RequestId id, EditResult result) {
    // Matched by id, not by the waiting state alone: the answer for a popup closed meanwhile
    // must not end the wait of the one opened since, nor show there as its result.
    const auto* waiting = std::get_if<edit::WaitingEdit>(&edit);
    if (waiting == nullptr || waiting->id != id) return outcome::None{};
    // Success and failure both end the wait. If the popup waits for id 7, an answer for id 6 has
    // already been dropped above and leaves it busy.
    edit = edit::Idle{};
    if (!result) return error(texts::peg_status::error::edit_failed({.err = result.error()}));
    return outcome::None{};
}

// Builds the page from scratch out of the wallet's record and the held status, changing nothing.
ui::Pages Model::view(const Wallets& wallets) const {
    const auto found = wallets.find(wallet);
    if (found == wallets.end()) return {};
    const WalletRecord& w = found->second;
    const Peg* order = find_order(w, order_id);
    if (order == nullptr) return {};
    const velmarin_api::PegStatus* status = find_status(w, order_id);
    const bool peg_in = order->order.peg_in;

    const std::string_view liquid = tx_list::liquid_ticker(w.network);
    const std::string_view bitcoin = tx_list::bitcoin_ticker(w.network);
    // The two sides of a peg are on different chains: a peg-in deposits bitcoin and pays out on
    // Liquid, a peg-out the reverse. Each amount below takes the ticker of its own side.
    const std::string_view deposit_ticker = peg_in ? bitcoin : liquid;
    const std::string_view payout_ticker = peg_in ? liquid : bitcoin;

    const std::optional<double> next_block = next_block_rate(w);
    // The pushed status's own direction, not the stored one, decides the warning.
    const bool below_next_block = status != nullptr && !status->peg_in && status->fee_rate &&
                                  next_block && status->fee_rate->value < *next_block;

    ui::page::PegStatus page;
    if (status != nullptr) {
        page.txs.reserve(status->list.size());
        for (const velmarin_api::TxStatus& entry : status->list) {
            ui::PegTx tx;
            tx.txid = entry.tx_hash.to_string();
            tx.amount = signed_amount_text(entry.amount, deposit_ticker);
            tx.state = tx_list::tx_state_text(entry, below_next_block);
            // The payout amount and its txid are optional independently of each other, so a row
            // may show one without the other.
            if (entry.payout) tx.payout = signed_amount_text(*entry.payout, payout_ticker);
            if (entry.payout_txid) tx.payout_txid = entry.payout_txid->to_string();
            page.txs.push_back(std::move(tx));
        }
    }

    if (!paid_out(status)) {
        page.editable = true;
        if (!peg_in) {
            if (auto labels = peg::payout_fee_labels(w, fee_rate_index)) {
                // The last label is the custom rate: with four labels, `selected` 3 gives 3 + 1 ==
                // 4. Adding on the left avoids subtracting from an unsigned size, which would wrap
                // for an empty list.
                page.custom_fee = labels->selected + 1 == labels->labels.size();
                page.fee_rate_index = static_cast<std::uint32_t>(labels->selected);
                page.fee_rates = std::move(labels->labels);
            }
        }
        // The comparison is strict: a rate of 2 against a next-block rate of 3 warns, equal rates
        // do not. Being inside the `paid_out` check, the warning disappears once the deposits are
        // paid.
        if (below_next_block) {
            page.warning = texts::peg_status::warning::below_next_block_rate(
                {.next_block = peg::format_fee_rate(*next_block)});
        }
    }

    page.order_id = order_id.to_string();
    page.created = tx_list::format_time(order->order.created_at / 1000);
    page.state = tx_list::peg_state_text(w, status, *order);
    page.peg_address = order->order.peg_address;
    page.recv_address = order->order.receive_address;
    // The address and rate shown are those in the server's status, not the ones typed, so an
    // accepted edit appears here only when a newer status has arrived.
    if (status != nullptr) {
        page.return_address = status->return_address;
        if (status->fee_rate) page.fee_rate = peg::format_fee_rate(status->fee_rate->value);
    }
    page.peg_out = !peg_in;
    // Mirrors the payer and direction checks `edit_target` makes for `UseWalletAddress`; change
    // them together, or the page will offer an action that is refused.
    page.can_use_wallet_address = order->order.sender && !peg_in;
    page.busy = !is_idle(edit);
    return {std::move(page)};
}

}  // namespace velmarin_desktop::model::peg_status
