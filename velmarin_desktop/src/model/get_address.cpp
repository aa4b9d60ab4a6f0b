/*
 * Drives the receive page as a small state machine: picking an account leads from the choice to
 * loading, the arriving address leads on to the shown step, and a failed request leads back to the
 * choice. `update` starts no work itself: it checks the message against the step and the wallet,
 * stores a new request id and returns an outcome for its caller to carry out. The answer must
 * bring that id back, and one whose id or step no longer fits is ignored. The wallet is looked up
 * by id in each `update` and `view`, so one that has gone gives an error or an empty choice.
 */
#include "velmarin_desktop/src/model/get_address.h"

#include <atomic>

#include "generated/velmarin_desktop/model_texts.h"
#include "platform/base/src/overloaded.h"
#include "velmarin_desktop/src/model/wallet.h"

namespace velmarin_desktop::model::get_address {

namespace {

using velmarin_wallet::account::Account;
using velmarin_wallet::account::BtcAccount;
namespace wallet_file = velmarin_wallet::wallet_file;

// The page names the wallet's account kinds by the UI's enumerations, which list them alike.
Account kind_of(ui::Account account) {
    // The cast keeps the number and checks nothing, so both enumerations must number their kinds
    // alike; the same holds for the three casts that follow.
    return static_cast<Account>(account);
}
BtcAccount kind_of(ui::BtcAccount account) {
    return static_cast<BtcAccount>(account);
}
ui::Account ui_kind(Account account) {
    return static_cast<ui::Account>(account);
}
ui::BtcAccount ui_kind(BtcAccount account) {
    return static_cast<ui::BtcAccount>(account);
}
// Stops the build when one of the named kinds has different numbers on the two sides. A new kind
// has to go to the same place in both enumerations, since the casts above know nothing but the
// number.
static_assert(static_cast<int>(ui::Account::P2shWpkh) == static_cast<int>(Account::P2shWpkh) &&
              static_cast<int>(ui::Account::Amp0) == static_cast<int>(Account::Amp0) &&
              static_cast<int>(ui::Account::Amp2) == static_cast<int>(Account::Amp2));
static_assert(static_cast<int>(ui::BtcAccount::P2shWpkh) ==
                  static_cast<int>(BtcAccount::P2shWpkh) &&
              static_cast<int>(ui::BtcAccount::P2tr) == static_cast<int>(BtcAccount::P2tr));

outcome::Error error(std::string text) {
    return outcome::Error{std::move(text)};
}

// The pointer leads into the map and lasts until that wallet is erased; an unknown id gives null,
// which callers have to check.
const wallet::Wallet* find(const Wallets& wallets, WalletId id) {
    const auto found = wallets.find(id);
    return found == wallets.end() ? nullptr : &found->second;
}

// A missing wallet counts as not being on a Jade, so callers may pass the result of `find`
// unchecked.
bool on_jade(const wallet::Wallet* wallet) {
    return wallet != nullptr && std::holds_alternative<wallet_file::JadeValue>(wallet->signer);
}

ui::page::AddressCheck check_of(const VerifyState& state) {
    namespace check = ui::page::address_check;
    // There is no catch-all case: a new verify state does not compile until it is given its
    // picture on the page here.
    return std::visit(
        base::Overloaded{
            [](const verify_state::Idle&) -> ui::page::AddressCheck { return check::Idle{}; },
            [](const verify_state::Verifying&) -> ui::page::AddressCheck {
                return check::Checking{};
            },
            [](const verify_state::Verified&) -> ui::page::AddressCheck {
                return check::Verified{};
            },
            [](const verify_state::Failed& failed) -> ui::page::AddressCheck {
                return check::Failed{failed.text};
            },
        },
        state);
}

}  // namespace

// `fetch_add` returns the value before the addition, so the first call gives 0 + 1 = 1 and a
// default id of 0 matches no request. Relaxed order is enough because the ids need to be distinct
// and order no other memory.
RequestId RequestId::next() {
    static std::atomic<std::uint64_t> counter{0};
    return RequestId{counter.fetch_add(1, std::memory_order_relaxed) + 1};
}

Model Model::open(WalletId wallet) {
    return Model{step::ChooseAccount{}, wallet, std::nullopt};
}

Outcome Model::update(const Wallets& wallets, const ui::UiGetAddress& message) {
    namespace msg = ui::get_address_msg;
    const wallet::Wallet* wallet = find(wallets, wallet_id);
    // Both account messages need this step, so a second pick while an address is loading is
    // refused and cannot replace the request under way.
    const bool choosing = std::holds_alternative<step::ChooseAccount>(step);
    return std::visit(
        base::Overloaded{
            [](const ui::page_msg::Close&) -> Outcome { return outcome::Close{}; },
            [&](const msg::SelectAccount& select) -> Outcome {
                if (!choosing) return error("unexpected state");
                if (wallet == nullptr) return error("unexpected wallet_id");
                const Account account = kind_of(select.account);
                // AMP0 is handled apart from the other Liquid accounts: its address is asked for
                // without an account id, but needs the AMP0 connection to be up.
                if (account == Account::Amp0) {
                    if (!wallet->amp0) return error("the wallet has no AMP0 account");
                    if (!wallet->amp0->connected) {
                        return error(texts::receive::error::amp_not_connected());
                    }
                    // The id and the step change after the last check has passed; set earlier, a
                    // refusal would leave the page loading with no request behind it.
                    request = RequestId::next();
                    step = step::Loading{false, account};
                    return outcome::Amp0Address{*request};
                }
                // These checks come on top of the common ones: an AMP2 account that passes them
                // still goes through the lookup below.
                if (account == Account::Amp2) {
                    if (!wallet->amp2_wallet_id) return error("the wallet has no AMP2 account");
                    if (!wallet->amp2_wallet_id->wallet_id) {
                        return error(texts::common::amp2_not_registered());
                    }
                }
                const auto found = wallet->accounts.find(account);
                if (found == wallet->accounts.end()) return error("unknown account");
                // An account can be in the map before it has its id, and without the id there is
                // nothing to ask an address of.
                if (!found->second.account_id) return error(texts::common::account_not_ready());
                request = RequestId::next();
                step = step::Loading{false, account};
                return outcome::LiquidAddress{*found->second.account_id, *request};
            },
            [&](const msg::SelectBtcAccount& select) -> Outcome {
                if (!choosing) return error("unexpected state");
                if (wallet == nullptr) return error("unexpected wallet_id");
                const BtcAccount account = kind_of(select.account);
                const auto found = wallet->btc_accounts.find(account);
                if (found == wallet->btc_accounts.end()) {
                    return error("the wallet has no such bitcoin account");
                }
                if (!found->second.account_id) {
                    return error(texts::common::bitcoin_account_not_ready());
                }
                request = RequestId::next();
                // The flag must agree with the kind held in `account`: true goes with a
                // BtcAccount, false with an Account.
                step = step::Loading{true, account};
                return outcome::BitcoinAddress{*found->second.account_id, *request};
            },
            [&](const ui::page_msg::Verify&) -> Outcome {
                if (!on_jade(wallet)) return error("the wallet has no Jade");
                auto* shown_step = std::get_if<step::Shown>(&step);
                if (shown_step == nullptr) return error("unexpected state");
                // One check at a time.
                if (std::holds_alternative<verify_state::Verifying>(shown_step->verify)) {
                    return outcome::Nothing{};
                }
                shown_step->verify = verify_state::Verifying{};
                // The new id takes the place of the address request's, or of an earlier check's,
                // so a late answer to either no longer fits.
                request = RequestId::next();
                return outcome::Verify{shown_step->address, shown_step->is_bitcoin,
                                       shown_step->account, shown_step->index, *request};
            },
        },
        message);
}

// Loading has no page of its own: it shows the account choice with `ready` false. For a wallet
// that is not on a Jade the check stays empty, whatever the verify state holds.
ui::Pages Model::view(const Wallets& wallets) const {
    const wallet::Wallet* wallet = find(wallets, wallet_id);
    if (const auto* shown_step = std::get_if<step::Shown>(&step)) {
        std::optional<ui::page::AddressCheck> check;
        if (on_jade(wallet)) check = check_of(shown_step->verify);
        return {
            ui::page::ShowAddress{shown_step->address, std::move(check), shown_step->is_bitcoin}};
    }
    ui::page::GetAddress page;
    if (wallet != nullptr) {
        // Kinds are listed whether or not their account has an id yet; refusing one that is not
        // ready is left to `update`.
        for (const auto& [kind, account] : wallet->accounts) page.accounts.push_back(ui_kind(kind));
        for (const auto& [kind, account] : wallet->btc_accounts) {
            page.btc_accounts.push_back(ui_kind(kind));
        }
    }
    page.ready = std::holds_alternative<step::ChooseAccount>(step);
    return {std::move(page)};
}

void Model::verified(RequestId id, const std::expected<void, std::string>& result) {
    auto* shown_step = std::get_if<step::Shown>(&step);
    // An empty `request` is unequal to any id, so a page that has asked for nothing takes no
    // result.
    if (shown_step == nullptr || request != id) return;
    if (result) {
        shown_step->verify = verify_state::Verified{};
    } else {
        shown_step->verify = verify_state::Failed{result.error()};
    }
}

bool Model::waits_for(RequestId id) const {
    // The id alone would not do: `request` keeps its value once the address is shown, and a
    // repeated answer would then be taken again.
    return request == id && std::holds_alternative<step::Loading>(step);
}

void Model::shown(RequestId id, std::string address, std::uint32_t index) {
    if (!waits_for(id)) return;
    // This cannot throw, since `waits_for` has just found the step to be Loading.
    auto loading = std::get<step::Loading>(std::move(step));
    step = step::Shown{std::move(address), verify_state::Idle{}, loading.is_bitcoin,
                       loading.account, index};
}

void Model::not_shown(RequestId id) {
    // The old id stays in `request` but matches nothing from here on, because `waits_for` also
    // asks for the Loading step.
    if (waits_for(id)) step = step::ChooseAccount{};
}

}  // namespace velmarin_desktop::model::get_address
