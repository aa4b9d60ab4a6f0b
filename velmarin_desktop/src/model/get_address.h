// The receive page: the user picks an account of the wallet, the page shows a fresh receive
// address of it and, for a wallet on a Jade, has the address checked on the device. `update`
// turns the page's messages into outcomes that the application core carries out; the answers
// come back through `shown`, `not_shown` and `verified`, each with the id of its request.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "velmarin_desktop/src/model/fwd.h"
#include "velmarin_desktop/src/ui/msg.h"
#include "velmarin_desktop/src/ui/page.h"
#include "velmarin_wallet/src/account.h"
#include "velmarin_wallet/src/bdk_mng/manager.h"
#include "velmarin_wallet/src/zorv_mng/manager.h"

namespace velmarin_desktop::model::get_address {

// A Liquid or a Bitcoin account, as the step's `is_bitcoin` says.
using AnyAccount =
    std::variant<velmarin_wallet::account::Account, velmarin_wallet::account::BtcAccount>;

// Ties an answer to the request the page waits for; ids never repeat within a run.
struct RequestId {
    std::uint64_t value = 0;
    // The next value of one process-wide counter, 1 first.
    static RequestId next();
    friend auto operator<=>(const RequestId&, const RequestId&) = default;
};

namespace verify_state {
struct Idle {
    friend bool operator==(Idle, Idle) = default;
};
struct Verifying {
    friend bool operator==(Verifying, Verifying) = default;
};
struct Verified {
    friend bool operator==(Verified, Verified) = default;
};
struct Failed {
    std::string text;
    friend bool operator==(const Failed&, const Failed&) = default;
};
}  // namespace verify_state
using VerifyState = std::variant<verify_state::Idle, verify_state::Verifying,
                                 verify_state::Verified, verify_state::Failed>;

namespace step {
struct ChooseAccount {
    friend bool operator==(ChooseAccount, ChooseAccount) = default;
};
struct Loading {
    bool is_bitcoin = false;
    AnyAccount account;
    friend bool operator==(const Loading&, const Loading&) = default;
};
struct Shown {
    std::string address;
    VerifyState verify;
    bool is_bitcoin = false;
    AnyAccount account;
    std::uint32_t index = 0;
    friend bool operator==(const Shown&, const Shown&) = default;
};
}  // namespace step
using Step = std::variant<step::ChooseAccount, step::Loading, step::Shown>;

namespace outcome {
struct Nothing {
    friend bool operator==(Nothing, Nothing) = default;
};
struct Close {
    friend bool operator==(Close, Close) = default;
};
struct Error {
    std::string text;
    friend bool operator==(const Error&, const Error&) = default;
};
struct LiquidAddress {
    velmarin_wallet::zorv_mng::AccountId account_id;
    RequestId request;
    friend bool operator==(const LiquidAddress&, const LiquidAddress&) = default;
};
struct Amp0Address {
    RequestId request;
    friend bool operator==(const Amp0Address&, const Amp0Address&) = default;
};
struct BitcoinAddress {
    velmarin_wallet::bdk_mng::AccountId account_id;
    RequestId request;
    friend bool operator==(const BitcoinAddress&, const BitcoinAddress&) = default;
};
struct Verify {
    std::string address;
    bool is_bitcoin = false;
    AnyAccount account;
    std::uint32_t index = 0;
    RequestId request;
    friend bool operator==(const Verify&, const Verify&) = default;
};
}  // namespace outcome
using Outcome =
    std::variant<outcome::Nothing, outcome::Close, outcome::Error, outcome::LiquidAddress,
                 outcome::Amp0Address, outcome::BitcoinAddress, outcome::Verify>;

struct Model {
    Step step;
    WalletId wallet_id;
    std::optional<RequestId> request;

    // A fresh page of the wallet: the account choice, no request.
    static Model open(WalletId wallet);

    // Every refusal is an Error outcome and leaves the page as it was.
    Outcome update(const Wallets& wallets, const ui::UiGetAddress& message);
    ui::Pages view(const Wallets& wallets) const;
    // The Jade check's result, taken only by the shown page of that request.
    void verified(RequestId id, const std::expected<void, std::string>& result);

    // Whether the page waits for the address of request `id`.
    bool waits_for(RequestId id) const;
    // The address of request `id` arrived: shown, if the page waits for it.
    void shown(RequestId id, std::string address, std::uint32_t index);
    // Request `id` failed: back to the account choice, if the page waits for it.
    void not_shown(RequestId id);
};

}  // namespace velmarin_desktop::model::get_address
