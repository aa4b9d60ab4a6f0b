// The USDt transfer dialog's model: one dialog at a time, for one wallet, owned by the
// application model.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "velmarin_desktop/model/fwd.h"
#include "velmarin_desktop/model/ostrelle_dialog/records.h"
#include "velmarin_desktop/ui/msg.h"
#include "velmarin_desktop/ui/page.h"

namespace velmarin_desktop::model::ostrelle_dialog {

struct Model {
    WalletId wallet_id{};
    // Only SetDirection changes it; the dialog's operations never look at it.
    ui::TetherDirection direction = ui::TetherDirection::Receive;
    // The Send tab's texts as typed.
    std::string address{};
    std::string amount{};
    // Counts the model's own rewrites of `amount` (wrapping), so that the page takes the text
    // over only then and never overwrites what the user types.
    std::uint32_t amount_rev = 0;
    RequestId request_id{};
    State state{};
    std::optional<LastPipe> last_pipe{};

    // Stand-in until the dialog's operations are built: opens the Form for any wallet.
    static std::expected<Model, std::string> open(WalletId wallet, const Wallets& wallets);
    // Stand-in until the dialog's operations are built: changes nothing.
    Outcome update(const Wallets& wallets, const ui::UiOstrelle& message);
    // Stand-in until the dialog's view is built: an empty form page.
    ui::Pages view(const Wallets& wallets, const std::optional<std::string>& rates_error) const;
};

}  // namespace velmarin_desktop::model::ostrelle_dialog
