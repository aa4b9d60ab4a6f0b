/*
 * Decides whether an action runs at once with a wallet's keys, is refused, or has to wait for a
 * PIN. For a locked seed, with_keys stores the action in the model's one prompt. A submit starts
 * seed_lock::read, and read_answered then runs the action, fails it, or leaves the prompt open for
 * another try. The action is moved out and the prompt reset before the action is called, so it
 * finds no open prompt and may cause a new one.
 */
#include "velmarin_desktop/src/model/unlock.h"

#include <utility>

#include "generated/velmarin_desktop/model_texts.h"
#include "platform/base/src/overloaded.h"
#include "velmarin_desktop/src/model/model.h"
#include "velmarin_desktop/src/model/seed_lock.h"

namespace velmarin_desktop::model::unlock {

std::atomic<std::uint64_t> NEXT_ID{1};

namespace {

namespace wallet_file = velmarin_wallet::wallet_file;

KeysResult failed(std::string text) {
    return std::unexpected(keys_error::Failed{std::move(text)});
}

// The answer of the read that the prompt `id` started.
void read_answered(Model& model, WalletId wallet, std::uint64_t id, seed_lock::PhraseResult result,
                   Effects& effects) {
    // A prompt that was cancelled (or replaced) meanwhile drops the answer; a phrase goes out of
    // scope here and is wiped.
    if (!model.pin_prompt || model.pin_prompt->id != id) return;
    if (result) {
        auto action = std::move(model.pin_prompt->action);
        model.pin_prompt.reset();
        const auto found = model.wallets.find(wallet);
        if (found == model.wallets.end()) return;  // closed meanwhile: the action is dropped
        found->second.unlocked = std::move(*result);
        (*action)(model, effects, {});
        // The action may have closed the wallet; the phrase must not outlive the call either way.
        if (const auto again = model.wallets.find(wallet); again != model.wallets.end()) {
            again->second.unlocked.reset();
        }
        return;
    }
    // A lost seed ends the prompt, as no further PIN can help. The other errors, below, keep it
    // open, show their text and clear busy so that the user can submit again.
    if (std::holds_alternative<seed_lock::error::SeedLost>(result.error())) {
        auto action = std::move(model.pin_prompt->action);
        model.pin_prompt.reset();
        (*action)(model, effects, failed(result.error().what()));
        return;
    }
    model.pin_prompt->busy = false;
    model.pin_prompt->error = result.error().what();
}

}  // namespace

// In all cases but the locked seed the action has already run when this returns, so a caller must
// not rely on work it does after the call coming first.
void with_keys(Model& model, WalletId wallet, std::string purpose, Action action,
               Effects& effects) {
    const auto found = model.wallets.find(wallet);
    if (found == model.wallets.end()) {
        action(model, effects, failed(texts::common::wallet_closed()));
        return;
    }
    const auto& signer = found->second.signer;
    if (std::holds_alternative<wallet_file::WatchOnly>(signer)) {
        action(model, effects, failed(texts::wallet::error::watch_only()));
        return;
    }
    const auto* locked = std::get_if<wallet_file::LockedSeed>(&signer);
    if (locked == nullptr) {  // a phrase in the clear, or a Jade that the action drives
        action(model, effects, {});
        return;
    }
    // Tested before a prompt opens, so that nobody is asked for a PIN that can no longer unlock
    // anything.
    if (locked->wrong_pins >= seed_lock::kWrongPinLimit) {
        action(model, effects, failed(seed_lock::Error{seed_lock::error::SeedLost{}}.what()));
        return;
    }
    // The new action is refused rather than the old prompt replaced, which would drop the action
    // waiting in it without an answer.
    if (model.pin_prompt) {
        action(model, effects, failed(texts::unlock::error::pin_prompt_busy()));
        return;
    }
    model.pin_prompt = PinPrompt{std::move(purpose),
                                 std::nullopt,
                                 NEXT_ID.fetch_add(1),
                                 wallet,
                                 std::make_unique<Action>(std::move(action)),
                                 false};
}

void update(Model& model, const ui::UiEnterPin& message, Effects& effects) {
    std::visit(base::Overloaded{
                   [&](const ui::enter_pin_msg::Submit& submit) {
                       if (!model.pin_prompt || model.pin_prompt->busy) return;
                       model.pin_prompt->busy = true;
                       model.pin_prompt->error.reset();
                       // Copied out because the prompt may be gone or another one open when the
                       // answer arrives.
                       const WalletId wallet = model.pin_prompt->wallet_id;
                       const std::uint64_t id = model.pin_prompt->id;
                       seed_lock::read(
                           model, wallet, submit.pin.to_secret(),
                           [wallet, id](Model& m, Effects& e, seed_lock::PhraseResult result) {
                               read_answered(m, wallet, id, std::move(result), e);
                           },
                           effects);
                   },
                   [&](const ui::enter_pin_msg::Cancel&) {
                       // Cancelling also works while a PIN check is running: the late answer then
                       // finds no prompt with its id and is dropped.
                       if (!model.pin_prompt) return;
                       auto action = std::move(model.pin_prompt->action);
                       model.pin_prompt.reset();
                       (*action)(model, effects, std::unexpected(keys_error::Cancelled{}));
                   },
               },
               message);
}

}  // namespace velmarin_desktop::model::unlock
