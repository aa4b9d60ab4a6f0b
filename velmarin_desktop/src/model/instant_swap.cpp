// The application model's side of the instant swap: the events of a wallet that reach its two
// instances, and the execution of their outcomes.
#include "velmarin_desktop/model/instant_swap/model.h"
#include "velmarin_desktop/model/model.h"

namespace velmarin_desktop::model {

namespace {

// The instance of `which` when it belongs to `wallet`.
instant_swap::Model* instance_of(Model& model, instant_swap::Which which, WalletId wallet) {
    instant_swap::Model* found = nullptr;
    if (which == instant_swap::Which::Popup) {
        if (model.instant_swap) found = &*model.instant_swap;
    } else if (model.markets && model.markets->order_form) {
        found = &*model.markets->order_form;
    }
    return found && found->wallet_id == wallet ? found : nullptr;
}

constexpr instant_swap::Which kBoth[] = {instant_swap::Which::Popup,
                                         instant_swap::Which::OrderForm};

}  // namespace

void Model::instant_swap_quote(WalletId wallet, const velmarin_api::mkt::QuoteNotif& notif,
                               Effects& effects) {
    for (const auto which : kBoth) {
        if (auto* swap = instance_of(*this, which, wallet)) {
            process_instant_swap(which, swap->on_quote(wallets, notif, elapsed), effects);
        }
    }
}

void Model::instant_swap_markets_changed(WalletId wallet, Effects& effects) {
    const auto found = wallets.find(wallet);
    if (found == wallets.end()) return;
    for (const auto which : kBoth) {
        if (auto* swap = instance_of(*this, which, wallet)) {
            if (which == instant_swap::Which::Popup) swap->ensure_assets(found->second);
            process_instant_swap(which, swap->restart(wallets), effects);
        }
    }
}

void Model::instant_swap_server_connected(WalletId wallet, Effects& effects) {
    for (const auto which : kBoth) {
        if (auto* swap = instance_of(*this, which, wallet)) {
            process_instant_swap(which, swap->server_connected(wallets), effects);
        }
    }
}

// Stand-ins until the acceptance and the order form are built: they execute nothing.
void Model::process_instant_swap(instant_swap::Which, instant_swap::Outcomes, Effects&) {}
void Model::start_accept(instant_swap::Which, Effects&) {}
void Model::pause_order(WalletId, bool, Effects&) {}

}  // namespace velmarin_desktop::model
