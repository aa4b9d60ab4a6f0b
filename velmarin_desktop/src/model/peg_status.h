// Stand-in until peg-in and peg-out are built: the status page of a peg order.
#pragma once

#include <vector>

#include "velmarin_desktop/model/fwd.h"
#include "velmarin_desktop/ui/msg.h"
#include "velmarin_desktop/ui/page.h"

namespace velmarin_desktop::model::peg_status {

struct Outcome {};
using Outcomes = std::vector<Outcome>;

struct Model {
    Outcomes update(const Wallets& wallets, const ui::UiPegStatus& message);
    ui::Pages view(const Wallets& wallets) const;
};

}  // namespace velmarin_desktop::model::peg_status
