/*
 * Builds the complete list of pages to display from the current model, starting afresh on every
 * call and changing nothing in the model. The main page comes first, then each open dialog or
 * popup adds its own pages, so the order of the statements in Model::view is the order of the
 * stack. Optional state in the model decides whether a page appears: an empty optional contributes
 * nothing.
 */
#include <iterator>

#include "velmarin_desktop/src/model/country_restrictions.h"
#include "velmarin_desktop/src/model/model.h"

namespace velmarin_desktop::model {

namespace {

void append(ui::Pages& stack, ui::Pages pages) {
    stack.insert(stack.end(), std::make_move_iterator(pages.begin()),
                 std::make_move_iterator(pages.end()));
}

void append(ui::Pages& stack, std::optional<ui::UiPage> page) {
    if (page) stack.push_back(std::move(*page));
}

// With no active wallet the page carries only the wallet paths and the selection; the other fields
// keep their defaults.
ui::page::Main main_page(const Model& model) {
    ui::page::Main main;
    for (const auto& [id, wallet] : model.wallets) main.wallets.push_back(wallet.path);
    // The selection is a position in the order of model.wallets, which is also the order the loop
    // above fills main.wallets in, so the index fits both.
    if (model.selected_wallet) main.selected = static_cast<std::uint32_t>(*model.selected_wallet);
    const wallet::Wallet* wallet = model.active_wallet();
    if (wallet == nullptr) return main;

    static const portfolio::Prices kNoPrices;
    const auto prices = model.prices.find(wallet->network);
    // A network that has no price entry is handled with an empty price table, not as an error.
    auto portfolio =
        portfolio::view(*wallet, prices == model.prices.end() ? kNoPrices : prices->second,
                        settings_dialog::current_currency(model));
    main.balances = std::move(portfolio.balances);
    main.portfolio = std::move(portfolio.portfolio);
    main.pending = tx_list::pending_rows(model, *wallet);
    using velmarin_wallet::account::Account;
    if (wallet->accounts.contains(Account::Amp0)) {
        ui::page::Amp0Status amp0;
        // The AMP ID is known once the session has logged in.
        if (wallet->amp0) {
            if (const auto& login = wallet->amp0->client.logged_in()) amp0.amp_id = login->second;
            amp0.connected = wallet->amp0->connected;
        }
        main.amp0 = std::move(amp0);
    }
    main.liquid_error = wallet->liquid_error();
    if (wallet->accounts.contains(Account::Amp2)) {
        // The AMP2 id is optional at two levels: the wallet may hold no AMP2 record, or a record
        // whose wallet_id is still unset. Both reach the page as nullopt.
        main.amp2 = ui::page::Amp2Status{
            wallet->amp2_wallet_id ? wallet->amp2_wallet_id->wallet_id : std::nullopt,
            wallet->amp2_error, wallet->amp2_registering};
    }
    main.btc_status = wallet->btc_status();
    main.server_connected = wallet->server_connected;
    main.watch_only = wallet->is_watch_only();
    main.network = wallet->network;
    return main;
}

}  // namespace

ui::Pages Model::view() const {
    ui::Pages stack;
    // Until the terms are accepted they are the only page; even pending errors stay out of the
    // stack.
    if (!settings.terms_accepted) {
        stack.push_back(ui::page::Terms{});
        return stack;
    }
    stack.push_back(main_page(*this));
    if (markets) append(stack, markets::view(*markets, *this));
    if (addresses) stack.push_back(addresses::view(*addresses));
    if (transactions) stack.push_back(transactions::view(*transactions));
    if (add_wallet) append(stack, add_wallet->view());
    if (get_address) append(stack, get_address->view(wallets));
    if (send_tx) append(stack, send_tx->view(wallets));
    if (instant_swap) append(stack, instant_swap->view(wallets));
    // Markets add pages twice: their own view near the bottom, and the order pages here, after the
    // address, send and swap dialogs.
    if (markets) append(stack, markets->order.order_pages(wallets, elapsed));
    if (peg) append(stack, peg->view(wallets));
    if (peg_status) append(stack, peg_status->view(wallets));
    // Details show only while their wallet is the active one. The comparison comes before
    // wallets.at, which throws for an id that is not in the map.
    if (tx_details && active_wallet_id() == tx_details->wallet) {
        if (auto details =
                tx_list::details_page(*this, wallets.at(tx_details->wallet), *tx_details)) {
            stack.push_back(std::move(*details));
        }
    }
    if (asset_details) append(stack, asset_details::view(*asset_details, *this));
    if (country_notice) {
        append(stack, country_restrictions::view(*country_notice, *this));
    }
    if (ostrelle) append(stack, ostrelle->view(wallets, ostrelle_error));
    if (settings_dialog) stack.push_back(settings_dialog::view(*settings_dialog, *this));
    if (pin_prompt) {
        // The prompt refers to its wallet by id, so a failed lookup gives an empty name and the
        // prompt is still shown.
        const auto wallet = wallets.find(pin_prompt->wallet_id);
        stack.push_back(
            ui::page::EnterPin{wallet == wallets.end() ? std::string() : wallet->second.name(),
                               pin_prompt->purpose, pin_prompt->error, pin_prompt->busy});
    }
    if (jade_sign) stack.push_back(jade_sign::view(*jade_sign, *this));
    // Errors go last, one popup each, so they follow every other page.
    for (const std::string& error : errors) stack.push_back(ui::page::ErrorPopup{error});
    return stack;
}

}  // namespace velmarin_desktop::model
