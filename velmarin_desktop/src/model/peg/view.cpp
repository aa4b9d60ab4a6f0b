// The peg dialog's page: the form while it is edited or its order requested, the created order,
// and the sent notice. Every text is final; the calculation runs on each render, and its memo
// keeps that cheap.
#include <limits>
#include <utility>

#include "generated/velmarin_desktop/model_texts.h"
#include "velmarin_desktop/src/model/peg/fee_rates.h"
#include "velmarin_desktop/src/model/peg/model.h"
#include "velmarin_desktop/src/model/peg/sides.h"
#include "velmarin_desktop/src/model/tx_list.h"
#include "velmarin_desktop/src/model/wallet.h"
#include "velmarin_desktop/src/text.h"
#include "velmarin_wallet/src/amount.h"

namespace velmarin_desktop::model::peg {

namespace {

namespace label = texts::peg::label;
using velmarin_api::SubscribedValueType;
using velmarin_wallet::network::Network;

std::string amount_text(std::uint64_t amount) {
    return velmarin_wallet::amount::format_amount(
        amount, velmarin_wallet::amount::AssetPrecision::try_from(8).value());
}

std::string amount_text(std::uint64_t amount, std::string_view ticker) {
    std::string text = amount_text(amount);
    text += ' ';
    text += ticker;
    return text;
}

std::string_view ticker(Network network, ui::Chain chain) {
    return chain == ui::Chain::Liquid ? tx_list::liquid_ticker(network)
                                      : tx_list::bitcoin_ticker(network);
}

ui::Chain other(ui::Chain chain) {
    return chain == ui::Chain::Liquid ? ui::Chain::Bitcoin : ui::Chain::Liquid;
}

std::vector<ui::PegChoice> choices(const std::vector<Entry>& entries) {
    std::vector<ui::PegChoice> out;
    out.reserve(entries.size());
    for (const auto& entry : entries) out.push_back({entry.label, entry.id});
    return out;
}

// Whether the server says how much it can pay out at once in this direction.
bool holds_wallet_balance(const wallet::Wallet& wallet, bool peg_in) {
    return wallet.subscribed_values.contains(peg_in ? SubscribedValueType::PegInWalletBalance
                                                    : SubscribedValueType::PegOutWalletBalance);
}

std::optional<std::uint32_t> index_u32(std::size_t index) {
    // An index that does not fit is reported as no selection; a plain cast would wrap it round to
    // a different row.
    if (index > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(index);
}

// The created order, as the order page shows it.
ui::PegOrder order_view(const Order& order) {
    const Pending& pending = order.pending;
    ui::PegOrder view{.from = pending.from_label,
                      .to = pending.to_label,
                      .peg_address = order.peg_addr,
                      .recv_address = pending.recv_addr,
                      .order_id = order.order_id.to_string(),
                      .rows = {},
                      .peg_out = !pending.peg_in,
                      .tx_stage = order.tx_stage};
    // When someone else pays the deposit there are no calculated amounts to show, so the rows stay
    // empty.
    if (pending.selection) {
        // The total, the network fee and the peg amount are all in the coin being sent; only the
        // received amount is in the other chain's ticker.
        const ui::Chain send_chain = pending.peg_in ? ui::Chain::Bitcoin : ui::Chain::Liquid;
        const auto send_ticker = ticker(pending.network, send_chain);
        const auto recv_ticker = ticker(pending.network, other(send_chain));
        view.rows = {
            {label::send(), amount_text(pending.total, send_ticker)},
            {pending.peg_in ? label::btc_network_fee() : label::liquid_network_fee(),
             amount_text(pending.network_fee, send_ticker)},
            {label::peg_amount(), amount_text(pending.peg_amount, send_ticker)},
            {label::receive(), amount_text(pending.recv_amount, recv_ticker)},
        };
    }
    return view;
}

}  // namespace

// Null, still requested and failed estimates all give the bare preset names, so the list keeps its
// three rows while an answer is awaited and a chosen row index stays valid.
std::vector<std::string> Model::fee_rates(const Estimates* estimates) {
    namespace preset = texts::common::fee_preset;
    std::vector<std::string> labels{preset::fast(), preset::normal(), preset::slow()};
    const auto* ready = estimates ? std::get_if<estimates::Ready>(estimates) : nullptr;
    if (ready == nullptr) return labels;
    // Must stay in the order of the labels above, since the two are joined by row number.
    const std::uint64_t rates[] = {ready->fast, ready->normal, ready->slow};
    for (std::size_t row = 0; row < labels.size(); ++row) {
        labels[row] += " (" + format_btc_fee_rate(rates[row]) + ")";
    }
    return labels;
}

std::vector<ui::PegFeeRow> Model::placeholder_rows(std::array<std::string, 3> labels,
                                                   std::optional<std::string> fourth) {
    std::vector<ui::PegFeeRow> rows;
    for (auto& text : labels) rows.push_back({std::move(text), "-"});
    if (fourth) rows.push_back({std::move(*fourth), "-"});
    return rows;
}

// The edited and the requesting stage share the form page; the form itself tells them apart by its
// requesting flag.
ui::Pages Model::view(const Wallets& wallets) const {
    if (const auto* created = std::get_if<state::Created>(&state)) {
        return {order_view(created->order)};
    }
    if (const auto* sent = std::get_if<state::Sent>(&state)) {
        return {ui::page::PegSent{sent->txid, !sent->peg_in}};
    }
    return {form_view(wallets)};
}

ui::page::Peg Model::form_view(const Wallets& wallets) const {
    ui::page::Peg page;
    const auto senders = from_entries(wallets);
    page.from_choices = choices(senders);
    // The resolved sides go to the page only. The stored choice is left alone, so a side that
    // vanishes from the list and comes back is in effect again.
    const ui::PegChoiceId sender = effective_sender(from, senders);
    page.from = sender;
    const auto receivers = to_entries(wallets, sender);
    page.to_choices = choices(receivers);
    page.to = effective_receiver(to, sender, receivers);

    // The sender's chain decides the direction. With an outside sender the receiver's chain does:
    // receiving Bitcoin means L-BTC is deposited, which is a peg-out. With no wallet on either
    // side the page keeps its default.
    if (const auto* side = std::get_if<ui::peg_choice::Wallet>(&sender)) {
        page.peg_out = side->chain == ui::Chain::Liquid;
    } else if (const auto* paid =
                   page.to ? std::get_if<ui::peg_choice::Wallet>(&*page.to) : nullptr) {
        page.peg_out = paid->chain == ui::Chain::Bitcoin;
    }
    // The text goes back exactly as typed, so blanks do not vanish under the user's cursor; only
    // the check below works on the trimmed text.
    page.address = address;
    page.requesting = std::holds_alternative<state::Requesting>(state);
    if (page.to && std::holds_alternative<ui::peg_choice::Address>(*page.to)) {
        // Blanks are no address yet, and no error either.
        const std::string_view typed = text::trim(address);
        if (!typed.empty()) {
            if (auto checked = check_address(wallets, sender, typed); !checked) {
                page.address_error = std::move(checked.error());
            }
        }
    }
    page.amounts = amounts_view(wallets, sender);
    return page;
}

std::optional<ui::PegAmounts> Model::amounts_view(const Wallets& wallets,
                                                  const ui::PegChoiceId& sender) const {
    const auto* side = std::get_if<ui::peg_choice::Wallet>(&sender);
    // An outside sender has no balance or coins here to calculate with, so the page gets no
    // amounts section at all.
    if (side == nullptr) return std::nullopt;
    const auto found = wallets.find(side->wallet);
    if (found == wallets.end()) return std::nullopt;
    const wallet::Wallet& wallet = found->second;
    const bool peg_in = side->chain == ui::Chain::Bitcoin;

    ui::PegAmounts amounts;
    amounts.send_ticker = ticker(wallet.network, side->chain);
    amounts.recv_ticker = ticker(wallet.network, other(side->chain));
    // The fee choice means different things by direction: for a peg-in it prices the wallet's own
    // Bitcoin funding transaction, for a peg-out the Bitcoin payout. Both branches read the same
    // stored row index, so each has to fit it to its own list.
    if (peg_in) {
        amounts.fee_title = texts::peg::title::btc_network_fee_rate();
        const auto entry = estimates.find(wallet.id);
        // A wallet without an entry yields null, which is shown like a request still under way.
        const Estimates* known = entry == estimates.end() ? nullptr : &entry->second;
        if (known != nullptr && std::holds_alternative<estimates::Failed>(*known)) {
            // Only a typed rate can price the transaction.
            amounts.fee_rates = {texts::peg::fee_rate::custom()};
            // The custom row is the only one here, so its index is 0 and not kCustomBtcRow; the
            // stored index is ignored but kept.
            amounts.fee_rate_index = 0;
            amounts.custom_fee = true;
        } else {
            amounts.fee_rates = fee_rates(known);
            // Has to follow the three presets, which puts it at index 3; kCustomBtcRow must name
            // that same place.
            amounts.fee_rates.push_back(texts::peg::fee_rate::custom());
            // No stored index, or one beyond the custom row, falls back to the default row, so the
            // index sent to the page stays within the list.
            const std::size_t row = fee_rate_index && *fee_rate_index <= kCustomBtcRow
                                        ? *fee_rate_index
                                        : kDefaultBtcRow;
            amounts.fee_rate_index = static_cast<std::uint32_t>(row);
            amounts.custom_fee = row == kCustomBtcRow;
        }
    } else {
        amounts.fee_title = texts::peg::title::btc_payout_fee_rate();
        if (auto payout = payout_fee_labels(wallet, fee_rate_index)) {
            // The custom row is the last label: with four labels, selected 3 gives 3 + 1 == 4.
            // Adding one avoids subtracting from a size of zero. The size must be read before the
            // labels are moved out below.
            amounts.custom_fee = payout->selected + 1 == payout->labels.size();
            amounts.fee_rate_index = index_u32(payout->selected);
            amounts.fee_rates = std::move(payout->labels);
        }
    }

    std::string computed;
    // Two kinds of failure come back: no calculation at all, which leaves only a message, or a
    // calculation that has rows to show and may still carry an error of its own.
    const auto calculation = calc(wallet, peg_in);
    if (!calculation) {
        // The placeholders name the fees of this direction with a dash for each value, so the
        // table is still there while nothing can be calculated.
        std::array<std::string, 3> labels =
            peg_in ? std::array<std::string, 3>{label::btc_network_fee(),
                                                label::velmarin_fixed_fee(), label::velmarin_fee()}
                   : std::array<std::string, 3>{label::liquid_network_fee(), label::velmarin_fee(),
                                                label::btc_payout_fee()};
        std::optional<std::string> fourth;
        // The fourth row is added only when the server has sent its wallet balance for this
        // direction.
        if (holds_wallet_balance(wallet, peg_in)) fourth = label::paid_after();
        amounts.rows = placeholder_rows(std::move(labels), std::move(fourth));
        amounts.error = calculation.error();
    } else {
        amounts.rows = calculation->rows;
        amounts.error = calculation->error;
        amounts.notice = calculation->warning;
        if (calculation->amounts) {
            // Fills the side the user did not type: a typed receive amount gets the total to send,
            // a typed send amount gets what arrives.
            computed = amount_text(amount_is_recv ? calculation->amounts->total
                                                  : calculation->amounts->recv_amount);
        }
        // Amounts alone are not enough, as a calculation may hold them together with an error. A
        // warning is shown as a notice and does not hold the user back.
        amounts.ready = calculation->amounts.has_value() && !calculation->error;
    }
    // The typed side returns as the user's own text, not reformatted, and the other is blank when
    // nothing was computed. The two conditions are opposite, so the computed text is moved exactly
    // once.
    amounts.send_amount = amount_is_recv ? std::move(computed) : amount;
    amounts.recv_amount = amount_is_recv ? amount : std::move(computed);
    amounts.amount_rev = amount_rev;
    amounts.amount_is_recv = amount_is_recv;
    return amounts;
}

}  // namespace velmarin_desktop::model::peg
