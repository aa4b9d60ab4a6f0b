// Stand-in until the wallets and accounts model is built: the receive page. The core reads its
// wallet, its request token and whether it waits for an address.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "velmarin_desktop/model/fwd.h"
#include "velmarin_wallet/bdk_mng/manager.h"
#include "velmarin_wallet/zorv_mng/manager.h"
#include "velmarin_desktop/ui/msg.h"
#include "velmarin_desktop/ui/page.h"

namespace velmarin_desktop::model::get_address {

namespace outcome {
struct Nothing {};
struct Close {};
struct Error {
    std::string text;
};
struct Liquid {
    velmarin_wallet::zorv_mng::Request request;
};
struct Bitcoin {
    velmarin_wallet::bdk_mng::Request request;
};
struct Amp0 {};
struct VerifyOnJade {
    std::string address;
};
}  // namespace outcome
using Outcome = std::variant<outcome::Nothing, outcome::Close, outcome::Error, outcome::Liquid,
                             outcome::Bitcoin, outcome::Amp0, outcome::VerifyOnJade>;

struct ShownAddress {
    std::string address;
    std::uint32_t index = 0;
};

struct Model {
    WalletId wallet;
    std::uint64_t token = 0;
    bool loading = false;
    std::optional<ShownAddress> shown;

    // The page in its initial state for the wallet, with request token 0.
    static Model open(WalletId wallet);

    Outcome update(const Wallets& wallets, const ui::UiGetAddress& message);
    ui::Pages view(const Wallets& wallets) const;
    void verified(std::uint64_t token, const std::expected<void, std::string>& result);

    // An address arrived for the request that is waiting.
    void show(std::string address, std::uint32_t index);
    // The waiting request failed: back to the state before it.
    void not_loaded();
};

}  // namespace velmarin_desktop::model::get_address
