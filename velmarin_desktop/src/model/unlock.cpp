#include "velmarin_desktop/model/model.h"
#include "velmarin_desktop/model/unlock.h"

namespace velmarin_desktop::model::unlock {

void with_keys(Model& model, WalletId wallet, std::string purpose, bool, Continuation<Result> then,
               Effects&) {
    model.pin_prompt =
        PinPrompt{std::move(purpose), std::nullopt, wallet, false,
                  std::make_unique<Continuation<Result>>(std::move(then))};
}

void update(Model& model, const ui::UiEnterPin& message, Effects& effects) {
    if (!model.pin_prompt) return;
    auto then = std::move(model.pin_prompt->then);
    model.pin_prompt.reset();
    if (!then) return;
    if (std::holds_alternative<ui::enter_pin_msg::Submit>(message)) {
        (*then)(model, effects, result::Unlocked{});
    } else {
        (*then)(model, effects, result::Cancelled{});
    }
}

}  // namespace velmarin_desktop::model::unlock
