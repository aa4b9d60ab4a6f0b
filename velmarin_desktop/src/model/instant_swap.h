// Stand-in until the instant swap is built: the Instant Swap popup, whose model also serves as
// the order form of the Markets content.
#pragma once

#include <chrono>
#include <utility>
#include <vector>

#include "velmarin_desktop/model/fwd.h"
#include "velmarin_desktop/ui/msg.h"
#include "velmarin_desktop/ui/page.h"

namespace velmarin_desktop::model::instant_swap {

// Which of the two swap models an operation is for.
enum class Which : std::uint8_t { Popup, OrderForm };

struct Outcome {};
using Outcomes = std::vector<Outcome>;

struct Model {
    WalletId wallet;

    static std::pair<Model, Outcomes> open(WalletId wallet, const Wallets& wallets);
    Outcomes update(const Wallets& wallets, const ui::UiInstantSwap& message,
                    std::chrono::nanoseconds elapsed);
    ui::Pages view(const Wallets& wallets) const;
    // The review and sent pages of the Markets order form.
    ui::Pages order_pages(const Wallets& wallets, std::chrono::nanoseconds elapsed) const;
};

}  // namespace velmarin_desktop::model::instant_swap
