// The one way to run an action that needs a software wallet's keys: at once for a phrase held in
// the clear or a Jade, through the PIN prompt for a locked seed, whose phrase the wallet then
// holds only while the action runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "velmarin_desktop/src/model/fwd.h"
#include "velmarin_desktop/src/ui/msg.h"

namespace velmarin_desktop::model::unlock {

namespace keys_error {
// The user closed the prompt: callers do nothing.
struct Cancelled {
    friend bool operator==(const Cancelled&, const Cancelled&) = default;
};
// A translated text for display.
struct Failed {
    std::string text;
    friend bool operator==(const Failed&, const Failed&) = default;
};
}  // namespace keys_error
using KeysError = std::variant<keys_error::Cancelled, keys_error::Failed>;
using KeysResult = std::expected<void, KeysError>;
// Called once with the outcome; on success the wallet's keys are available during the call.
using Action = Continuation<KeysResult>;

// The ids of the prompts, over the whole process; the first is 1.
extern std::atomic<std::uint64_t> NEXT_ID;

// The open PIN prompt; the model holds at most one.
struct PinPrompt {
    std::string purpose;               // translated, from the caller
    std::optional<std::string> error;  // of the last attempt; cleared on each submit
    std::uint64_t id = 0;
    WalletId wallet_id;
    // Held by pointer: the callback's type can only be completed beside the complete model.
    std::unique_ptr<Action> action;
    bool busy = false;  // a PIN check is running; submits are ignored
};

// Runs `action` with the keys of `wallet`, `purpose` naming what they are for in the prompt. It
// fails at once for a closed or watch-only wallet, a lost seed or while another prompt waits.
void with_keys(Model& model, WalletId wallet, std::string purpose, Action action, Effects& effects);

// The prompt's Submit and Cancel.
void update(Model& model, const ui::UiEnterPin& message, Effects& effects);

}  // namespace velmarin_desktop::model::unlock
