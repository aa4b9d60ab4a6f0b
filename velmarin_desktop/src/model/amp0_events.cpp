// The co-signed Liquid accounts' own work beyond the account sync: the AMP0 session's events,
// which start and refresh the AMP0 account, and the AMP2 account's one registration with its
// co-signer.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "generated/velmarin_desktop/model_texts.h"
#include "platform/base/src/assert.h"
#include "platform/base/src/log.h"
#include "platform/base/src/overloaded.h"
#include "velmarin_desktop/src/model/model.h"

namespace velmarin_desktop::model::wallet {

namespace {

constexpr std::string_view kTarget = "velmarin_desktop::model::wallet";
using base::log::Level;
namespace amp0 = velmarin_wallet::amp0;
namespace zorv = velmarin_wallet::zorv_mng;
namespace kv = velmarin_wallet::kv_man;

// The wait before a failed AMP2 registration is tried again: ten minutes.
constexpr std::chrono::seconds kAmp2Retry{600};

// Events and callbacks carry only the wallet's id, since the wallet may be closed before they
// arrive; null then tells the caller to stop.
Wallet* find(Model& model, WalletId id) {
    const auto found = model.wallets.find(id);
    return found == model.wallets.end() ? nullptr : &found->second;
}

// Null both when the wallet is not open and when it has no AMP0 account.
AccountData* amp0_account(Model& model, WalletId id) {
    Wallet* wallet = find(model, id);
    if (wallet == nullptr) return nullptr;
    const auto account = wallet->accounts.find(Account::Amp0);
    return account == wallet->accounts.end() ? nullptr : &account->second;
}

// The service is checked before its account is used: another AMP ID is another wallet on the
// service, another descriptor another account, and either would show coins that are not this
// wallet's.
void logged_in(Model& model, WalletId id, amp0::event::LoggedIn& event, Effects& effects) {
    VM_LOG_TO(kTarget, Level::Info, "AMP0 account connected: {}, subaccount {}", event.amp_id,
              event.subaccount);
    Wallet* wallet = find(model, id);
    if (wallet == nullptr || !wallet->amp0) return;
    if (event.amp_id != wallet->amp0->amp_id) {
        model.show_error(fmt::format("the backend reports another AMP ID: {}", event.amp_id));
        return;
    }
    // Set once the AMP ID matches and before the descriptor is compared. A different descriptor
    // therefore leaves the session marked as connected, but the account is neither refreshed nor
    // started.
    wallet->amp0->connected = true;
    AccountData* account = amp0_account(model, id);
    if (account == nullptr) return;
    if (!(account->descriptor == event.descriptor)) {
        model.show_error("the AMP0 account descriptor changed");
        return;
    }
    account->scan_to_index = event.last_index;
    // An account with an id is already running and only needs an update; one without is started
    // now.
    if (account->account_id) {
        call_wallet_update(model, id, Account::Amp0, effects);
    } else {
        start_zorv_account(model, id, Account::Amp0, effects);
    }
}

void address_answered(Model& model, WalletId id, amp0::Event event, Effects& effects) {
    auto& address = std::get<amp0::event::Address>(event);
    if (address.result) {
        if (AccountData* account = amp0_account(model, id)) {
            // Keeps the highest index seen, so answers may come in any order: at 7, a pointer of 5
            // changes nothing. An unset index counts as 0.
            account->scan_to_index =
                std::max(account->scan_to_index.value_or(0), address.result->pointer);
        }
    }
    // The waiting callback is taken out of the map before it is called, so it runs once and may
    // itself add new requests. It also receives failed results. An answer nobody waits for ends
    // here, after its pointer has been counted.
    auto waiting = model.amp0_address_requests.extract(address.req_id);
    if (waiting.empty()) return;
    waiting.mapped()(model, effects, std::move(event));
}

void amp2_registered(Model& model, WalletId id, zorv::Result result, Effects& effects) {
    Wallet* wallet = find(model, id);
    if (wallet == nullptr || !wallet->amp2_server) return;
    // Cleared on success and failure alike: register_amp2 does nothing while it is set, so the
    // retry below would otherwise have no effect.
    wallet->amp2_registering = false;
    if (!result) {
        std::string err = result.error().what();
        VM_LOG_TO(kTarget, Level::Warn, "AMP2 registration failed: {}", err);
        wallet->amp2_error = std::move(err);
        // The retry goes through register_amp2, which checks everything again, so it ends quietly
        // if the wallet has been closed or registered in the meantime.
        model.send_timer(
            kAmp2Retry, [id](Model& m, Effects& e) { register_amp2(m, id, e); }, effects);
        return;
    }
    const auto* registered = std::get_if<zorv::response::Amp2Register>(&*result);
    VM_ASSERT(registered != nullptr, "unexpected response");
    VM_LOG_TO(kTarget, Level::Info, "AMP2 account registered: {}", registered->wid);
    // Takes effect in memory before the row is written. If the write fails, the user sees an
    // error, while the open wallet keeps its id.
    wallet->amp2_wallet_id = velmarin_wallet::wallet_file::Amp2Value{registered->wid};
    wallet->amp2_error.reset();
    auto row = velmarin_wallet::wallet_file::amp2_entry(registered->wid);
    model.send_kv_request(
        kv::Update{id, std::move(row.key), std::move(row.value)},
        [](Model& m, Effects&, kv::Result written) {
            if (!written) {
                m.show_error(
                    texts::wallet::error::save_amp2_wallet_id({.err = written.error().what()}));
            }
        },
        effects);
}

}  // namespace

void on_amp0_event(Model& model, WalletId id, amp0::Event event, Effects& effects) {
    std::visit(base::Overloaded{
                   [&](amp0::event::LoggedIn& logged) { logged_in(model, id, logged, effects); },
                   [&](amp0::event::Disconnected& lost) {
                       VM_LOG_TO(kTarget, Level::Warn, "AMP0 account disconnected: {}", lost.error);
                       if (Wallet* wallet = find(model, id); wallet != nullptr && wallet->amp0) {
                           wallet->amp0->connected = false;
                       }
                   },
                   [&](amp0::event::NewTx& tx) {
                       VM_LOG_TO(kTarget, Level::Debug, "new AMP0 transaction {}",
                                 tx.txid.to_string());
                       call_wallet_update(model, id, Account::Amp0, effects);
                   },
                   [&](amp0::event::Address&) {},
               },
               event);
    // Handled after the visit because the event is passed on whole by move, which must not happen
    // while a handler still holds a reference into it.
    if (std::holds_alternative<amp0::event::Address>(event)) {
        address_answered(model, id, std::move(event), effects);
    }
}

void register_amp2(Model& model, WalletId id, Effects& effects) {
    Wallet* wallet = find(model, id);
    // Registration needs a co-signer and an amp2_wallet_id whose inner id is still empty; a filled
    // one means the account is already registered. A request under way also stops a second one.
    if (wallet == nullptr || !wallet->amp2_server || !wallet->amp2_wallet_id ||
        wallet->amp2_wallet_id->wallet_id || wallet->amp2_registering) {
        return;
    }
    const auto account = wallet->accounts.find(Account::Amp2);
    if (account == wallet->accounts.end()) return;
    // Set before the request is sent and cleared when its answer arrives, so calls in between send
    // nothing.
    wallet->amp2_registering = true;
    // The request gets its own copy of the descriptor and does not depend on the account staying
    // in the model.
    model.send_zorv_request(
        zorv::request::Amp2Register{
            *wallet->amp2_server,
            std::make_unique<zorv_purse::descriptor::PurseDescriptor>(account->second.descriptor)},
        [id](Model& m, Effects& e, zorv::Result result) {
            amp2_registered(m, id, std::move(result), e);
        },
        effects);
}

}  // namespace velmarin_desktop::model::wallet
