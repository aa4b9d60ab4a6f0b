// Stand-in until peg-in and peg-out are built: the peg dialog.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "velmarin_desktop/model/fwd.h"
#include "velmarin_desktop/ui/msg.h"
#include "velmarin_desktop/ui/page.h"

namespace velmarin_desktop::model::peg {

struct Outcome {};
using Outcomes = std::vector<Outcome>;

struct Model {
    std::optional<WalletId> wallet;
    std::uint8_t stage = 0;  // the first two take a Send
    bool ready = false;

    static std::pair<Model, Outcomes> open(std::optional<WalletId> wallet, const Wallets& wallets);
    Outcomes update(const Wallets& wallets, const ui::UiPeg& message);
    ui::Pages view(const Wallets& wallets) const;
    bool ready_to_send() const { return stage < 2 && ready; }
};

}  // namespace velmarin_desktop::model::peg
