// Stand-in until the Ostrelle transfers are built: the USDt transfer dialog.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "velmarin_desktop/model/fwd.h"
#include "velmarin_desktop/ui/msg.h"
#include "velmarin_desktop/ui/page.h"

namespace velmarin_desktop::model::ostrelle_dialog {

struct Outcome {};
using Outcomes = std::vector<Outcome>;

struct Model {
    WalletId wallet;
    bool confirming = false;  // at the confirmation stage

    static std::expected<Model, std::string> open(WalletId wallet, const Wallets& wallets);
    Outcomes update(const Wallets& wallets, const ui::UiOstrelle& message);
    ui::Pages view(const Wallets& wallets, const std::optional<std::string>& kept) const;
};

}  // namespace velmarin_desktop::model::ostrelle_dialog
