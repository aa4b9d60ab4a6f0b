// Stand-in until the send flow is built: the send page.
#pragma once

#include <utility>
#include <vector>

#include "velmarin_desktop/model/fwd.h"
#include "velmarin_desktop/ui/msg.h"
#include "velmarin_desktop/ui/page.h"

namespace velmarin_desktop::model::send_tx {

struct Outcome {};
using Outcomes = std::vector<Outcome>;

struct Model {
    WalletId wallet;

    static std::pair<Model, Outcomes> open(WalletId wallet, const Wallets& wallets);
    Outcomes update(const Wallets& wallets, const ui::UiSendTx& message);
    ui::Pages view(const Wallets& wallets) const;
};

}  // namespace velmarin_desktop::model::send_tx
