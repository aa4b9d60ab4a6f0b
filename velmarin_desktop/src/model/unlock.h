// Stand-in until the unlock model is built: making a wallet's keys available, through the PIN
// prompt when they are locked.
#pragma once

#include <string>
#include <variant>

#include "velmarin_desktop/model/fwd.h"
#include "velmarin_desktop/ui/msg.h"

namespace velmarin_desktop::model::unlock {

namespace result {
struct Unlocked {};
struct Cancelled {};
struct Failed {
    std::string text;
};
}  // namespace result
using Result = std::variant<result::Unlocked, result::Cancelled, result::Failed>;

// Calls `then` once with the outcome. The stand-in always opens the PIN prompt and answers with
// the prompt's Submit (unlocked) or Cancel, without a PIN check.
void with_keys(Model& model, WalletId wallet, std::string purpose, bool flag,
               Continuation<Result> then, Effects& effects);
void update(Model& model, const ui::UiEnterPin& message, Effects& effects);

}  // namespace velmarin_desktop::model::unlock
