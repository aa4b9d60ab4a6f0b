// The transfer dialog's pages, and the check of its send form that Continue relies on too.
#include <algorithm>
#include <array>

#include "generated/velmarin_desktop/model_texts.h"
#include "platform/base/src/overloaded.h"
#include "platform/bitcoin/src/address.h"
#include "platform/elements/src/address.h"
#include "velmarin_desktop/src/model/ostrelle_dialog/model.h"
#include "velmarin_desktop/src/model/ostrelle_dialog/usdt.h"
#include "velmarin_desktop/src/model/send_tx.h"
#include "velmarin_desktop/src/model/tx_list.h"
#include "velmarin_desktop/src/model/wallet.h"
#include "velmarin_desktop/src/text.h"
#include "velmarin_wallet/src/amount.h"

namespace velmarin_desktop::model::ostrelle_dialog {

namespace {

namespace ostrelle = velmarin_wallet::ostrelle;
using velmarin_wallet::amount::AssetPrecision;

// The order in which form_page lists the deposit choices. Liquid must stay out, because form_page
// dereferences tether_chain for each entry and that is empty for Liquid.
constexpr std::array<Chain, 3> kDepositChains = {Chain::Tron, Chain::Ethereum, Chain::Solana};

// The name of the chain's USDT token, the same in every language.
std::string_view token_label(Chain chain) {
    switch (chain) {
        case Chain::Liquid:
            return "Liquid USDt";
        case Chain::Tron:
            return "USDT (TRC-20)";
        case Chain::Ethereum:
            return "USDT (ERC-20)";
        case Chain::Solana:
            return "USDT (SPL)";
    }
    return "USDT";
}

// Null means that the wallet holds no rates. The pointer leads into the wallet, so it must not
// outlive it or a replacement of its rates.
const ostrelle::Info* rates_of(const wallet::Wallet& wallet) {
    return wallet.ostrelle_info ? &*wallet.ostrelle_info : nullptr;
}

// Both ends of the pipe must match: a send pipe starts on Liquid, so it does not count as a
// deposit address for the chain it pays out on.
bool keeps_deposit_address(const wallet::Wallet& wallet, Chain chain) {
    return std::ranges::any_of(wallet.pipes, [&](const ostrelle::Pipe& pipe) {
        return pipe.deposit_chain == chain && pipe.destination_chain == Chain::Liquid;
    });
}

// The message of the address field, or the chain the address is on.
std::variant<std::string, Chain> check_address(std::string_view trimmed) {
    // Every address the checks below know is shorter: a long paste is refused without
    // decoding it on every render.
    if (trimmed.size() > kMaxAddressLength) return texts::ostrelle::error::unknown_address();
    // Liquid and Bitcoin addresses are tried before detect_chain so that each gets its own message
    // instead of the unknown address one.
    if (elements::Address::parse(trimmed)) return texts::ostrelle::error::liquid_address();
    if (bitcoin::Address::parse(trimmed)) return texts::ostrelle::error::bitcoin_address();
    const auto chain = ostrelle::detect_chain(trimmed);
    if (!chain || *chain == Chain::Liquid) return texts::ostrelle::error::unknown_address();
    return *chain;
}

// Only zeros and decimal points: no amount yet, and nothing to complain about.
bool no_amount_yet(std::string_view trimmed) {
    // An empty text passes too, since all_of holds for no characters. "0.00" gives neither an
    // amount nor a message, while "0.05" goes on to the parser because of its 5.
    return std::ranges::all_of(trimmed, [](char c) { return c == '0' || c == '.' || c == ','; });
}

}  // namespace

// Address and amount are checked separately first, then together against the rates. There is one
// amount message: a fault of the rates replaces a parse error, and the balance is compared only if
// no message is set. Without rates there is no quote, so ready stays empty even when both fields
// are valid.
FormCheck Model::form(const wallet::Wallet& wallet) const {
    FormCheck check;
    const std::string_view trimmed_address = text::trim(address);
    if (!trimmed_address.empty()) {
        auto checked = check_address(trimmed_address);
        if (auto* chain = std::get_if<Chain>(&checked)) {
            check.chain = *chain;
        } else {
            check.address_error = std::move(std::get<std::string>(checked));
        }
    }

    std::optional<std::uint64_t> parsed;
    if (const std::string_view trimmed = text::trim(amount); !no_amount_yet(trimmed)) {
        // At 8 decimals "1.5" becomes 150000000 base units. The precision is dereferenced
        // unchecked, which relies on try_from accepting 8.
        auto value = velmarin_wallet::amount::parse_amount(
            trimmed, *AssetPrecision::try_from(kUsdtDecimals));
        if (value) {
            parsed = *value;
        } else {
            check.amount_error =
                texts::ostrelle::error::invalid_amount({.err = value.error().what()});
        }
    }

    const auto& usdt = network_usdt(wallet);
    if (wallet.ostrelle_info && check.chain) {
        const ostrelle::Info& rates = *wallet.ostrelle_info;
        // The rates' own faults come before the amount's: they hold for every amount.
        [&] {
            // The return leaves only the lambda. The balance check and the ready test below still
            // run, and the message set here is what makes both conditions false.
            if (auto named = check_usdt(rates, wallet); !named) {
                check.amount_error = std::move(named.error());
                return;
            }
            const auto direction = ostrelle::send_direction(rates, *check.chain);
            if (!direction) {
                check.amount_error = direction.error().what();
                return;
            }
            if (!parsed) return;
            const auto payout =
                ostrelle::send_quote(rates, *check.chain, *parsed, std::nullopt, std::nullopt);
            if (!payout) {
                check.amount_error = payout.error().what();
            } else if (*payout == 0) {
                check.amount_error = std::string(kNothingPaidOut);
            } else {
                // The fee for a new pipe is preferred where the rates name one; otherwise the
                // direction's network fee is used.
                check.quote =
                    PayoutQuote{direction->new_pipe_network_fee.value_or(direction->network_fee),
                                direction->expected_seconds, *payout};
            }
        }();
    }

    const std::uint64_t balance = wallet.balance_of(usdt);
    // This runs even without an address or rates, so too large an amount is reported early. The
    // whole balance may be sent: with 500000000 base units held, 500000000 passes and 500000001 is
    // refused. A quote already made is kept.
    if (parsed && !check.amount_error && *parsed > balance) {
        check.amount_error = texts::ostrelle::error::insufficient_usdt(
            {.balance = ostrelle::format_units(balance, kUsdtDecimals)});
    }

    // A quote is made only from a parsed amount, so parsed holds a value here. The address is
    // copied because trimmed_address is only a view.
    if (check.chain && check.quote && !check.amount_error) {
        check.ready = SendTarget{std::string(trimmed_address), *parsed, *check.chain};
    }
    return check;
}

ui::TetherTerms deposit_terms(Chain chain, const ostrelle::Info* rates) {
    ui::TetherTerms terms{.token = std::string(token_label(chain))};
    if (rates == nullptr) return terms;
    // The contract and the direction's terms are looked up separately, and whichever the rates
    // lack leaves its fields at their defaults.
    if (const auto asset = rates->assets.find(chain); asset != rates->assets.end()) {
        terms.contract = asset->second.id;
    }
    // The deposit side's fee and minimum are in Liquid USDt, whatever the chain.
    if (const auto direction = rates->direction(chain, Chain::Liquid)) {
        terms.spread = ostrelle::format_spread(direction->spread_bps);
        terms.network_fee = ostrelle::format_units(direction->network_fee, kUsdtDecimals);
        terms.min_payout = ostrelle::format_units(direction->min_payout, kUsdtDecimals);
        if (direction->expected_seconds) {
            terms.expected = format_expected(*direction->expected_seconds);
        }
    }
    return terms;
}

ui::TetherSummary summary(const ostrelle::Info* rates, Chain chain, const PayoutQuote& quote) {
    // Payout and fee count in the target chain's units, unlike the 8-decimal fee of deposit_terms:
    // at 6 decimals, 12500000 means 12.5.
    const std::uint8_t decimals = rates != nullptr ? rates->decimals(chain) : 6;
    std::string spread = "-";
    if (rates != nullptr) {
        // The spread comes from the current rates but the amounts from the quote, so on a review
        // page it can change while the payout stays.
        if (const auto direction = rates->direction(Chain::Liquid, chain)) {
            spread = ostrelle::format_spread(direction->spread_bps);
        }
    }
    ui::TetherSummary out{
        .chain = std::string(ostrelle::display_name(chain)),
        .token = std::string(token_label(chain)),
        .amount = ostrelle::format_units(quote.payout, decimals),
        .spread = std::move(spread),
    };
    if (quote.network_fee) out.network_fee = ostrelle::format_units(*quote.network_fee, decimals);
    if (quote.expected_seconds) out.expected = format_expected(*quote.expected_seconds);
    return out;
}

std::string format_expected(std::uint64_t seconds) {
    // Dividing first and adding one for a remainder rounds up without the overflow that seconds +
    // 59 could have. 0 and 60 give 1, 61 gives 2 and 150 gives 3.
    const std::uint64_t minutes = std::max<std::uint64_t>(1, seconds / 60 + (seconds % 60 != 0));
    if (minutes == 1) return texts::ostrelle::expected::one();
    return texts::ostrelle::expected::other({.minutes = minutes});
}

ui::page::Ostrelle Model::form_page(const wallet::Wallet& wallet,
                                    const std::optional<std::string>& rates_error,
                                    bool busy) const {
    const ostrelle::Info* rates = rates_of(wallet);
    ui::page::Ostrelle page{.direction = direction, .busy = busy};
    // Loaded rates win over an error: while the wallet still holds rates, a failed request is not
    // shown.
    if (rates != nullptr) {
        page.rates = ui::tether_rates::Loaded{};
    } else if (rates_error) {
        page.rates = ui::tether_rates::Failed{*rates_error};
    } else {
        page.rates = ui::tether_rates::Loading{};
    }
    for (const Chain chain : kDepositChains) {
        page.deposit_chains.push_back(ui::TetherDepositChain{
            .has_address = keeps_deposit_address(wallet, chain),
            .chain = *tether_chain(chain),
            .terms = deposit_terms(chain, rates),
        });
    }

    FormCheck check = form(wallet);
    const auto& usdt = network_usdt(wallet);
    auto& f = page.form;
    f.balance = ostrelle::format_units(wallet.balance_of(usdt), kUsdtDecimals);
    if (const auto* entry = send_tx::balance_entry(wallet, usdt)) f.icon = entry->image;
    if (check.chain) f.chain = tether_chain(*check.chain);
    f.address_error = std::move(check.address_error);
    f.amount = amount;
    f.amount_rev = amount_rev;
    // Set even next to an amount message, as when the quote worked but the balance is too small. A
    // quote exists only with rates, so rates is not null here.
    if (check.chain && check.quote) f.summary = summary(rates, *check.chain, *check.quote);
    f.amount_error = std::move(check.amount_error);
    f.can_continue = check.ready.has_value();
    return page;
}

ui::Pages Model::view(const Wallets& wallets, const std::optional<std::string>& rates_error) const {
    const auto found = wallets.find(wallet_id);
    if (found == wallets.end()) return {};
    const wallet::Wallet& w = found->second;
    const ostrelle::Info* rates = rates_of(w);

    // Shared by the review, creating and broadcasting pages; only the review passes can_send as
    // true, so a send under way is not offered again. The network_fee here is that of the Liquid
    // transaction, formatted with the same 8 decimals as USDt, while the service's own fee is part
    // of the summary.
    const auto confirm = [&](const PreparedSend& send, bool can_send) -> ui::UiPage {
        const auto* entry = send_tx::balance_entry(w, send.asset);
        return ui::page::OstrelleConfirm{
            .amount = ostrelle::format_units(send.amount, kUsdtDecimals) + " " +
                      (entry != nullptr ? entry->ticker : std::string("USDt")),
            .address = send.pipe.destination_address,
            .summary = summary(rates, send.pipe.destination_chain, send.quote),
            .deposit_address = send.pipe.deposit_address,
            .network_fee =
                velmarin_wallet::amount::format_amount(send.selection.selection.network_fee,
                                                       *AssetPrecision::try_from(kUsdtDecimals)) +
                " " + std::string(tx_list::liquid_ticker(w.network)),
            .can_send = can_send,
        };
    };

    // Overloaded needs a handler for each alternative of State, so a new state does not compile
    // until it has one here. The two requested states keep the form up, marked busy.
    return std::visit(
        base::Overloaded{
            [&](const state::Form&) -> ui::Pages { return {form_page(w, rates_error, false)}; },
            [&](const state::DepositRequested&) -> ui::Pages {
                return {form_page(w, rates_error, true)};
            },
            [&](const state::PipeRequested&) -> ui::Pages {
                return {form_page(w, rates_error, true)};
            },
            [&](const state::Deposit& deposit) -> ui::Pages {
                const auto chain = tether_chain(deposit.chain);
                // Liquid has no page form, so such a deposit yields no page instead of
                // dereferencing an empty optional.
                if (!chain) return {};
                return {ui::page::OstrelleDeposit{deposit.address, *chain,
                                                  deposit_terms(deposit.chain, rates)}};
            },
            [&](const state::Review& review) -> ui::Pages { return {confirm(review.send, true)}; },
            [&](const state::Creating& creating) -> ui::Pages {
                return {confirm(creating.send, false)};
            },
            [&](const state::Broadcasting& broadcasting) -> ui::Pages {
                return {confirm(broadcasting.send, false)};
            },
            [&](const state::Sent& sent) -> ui::Pages {
                ui::page::OstrelleSent page{
                    sent.txid, std::string(ostrelle::display_name(sent.chain)), std::nullopt};
                if (sent.expected_seconds) page.expected = format_expected(*sent.expected_seconds);
                return {std::move(page)};
            },
        },
        state);
}

}  // namespace velmarin_desktop::model::ostrelle_dialog
