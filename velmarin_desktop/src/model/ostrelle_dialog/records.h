// The records of the USDt transfer dialog: its stages, the send it prepares, the result of its
// send-form check, and the one outcome that each of its operations hands to the application
// model.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "platform/elements/src/chain_ids.h"
#include "platform/elements/src/transaction.h"
#include "velmarin_desktop/src/model/build_tx.h"
#include "velmarin_desktop/src/model/ostrelle_dialog/request_id.h"
#include "velmarin_desktop/src/ui/values.h"
#include "velmarin_wallet/src/ostrelle.h"
#include "velmarin_wallet/src/zorv_mng/manager.h"

namespace velmarin_desktop::model::ostrelle_dialog {

using Chain = velmarin_wallet::ostrelle::Chain;

// The chain of a page's chain choice: the UI's chains are the model's without Liquid.
Chain chain_of(ui::TetherChain chain);
// The page's form of a chain; Liquid has none.
std::optional<ui::TetherChain> tether_chain(Chain chain);

// What the form check makes of a complete send form.
struct SendTarget {
    std::string address{};     // as typed, without white space at its ends
    std::uint64_t amount = 0;  // Liquid USDt base units (8 decimals)
    Chain chain = Chain::Tron;
    friend bool operator==(const SendTarget&, const SendTarget&) = default;
};

// What a send pays out on the target chain, in that chain's USDT base units.
struct PayoutQuote {
    std::optional<std::uint64_t> network_fee{};
    std::optional<std::uint64_t> expected_seconds{};
    std::uint64_t payout = 0;
    friend bool operator==(const PayoutQuote&, const PayoutQuote&) = default;
};

// The result of the send-form check: a quote when the amount gives one, a message for each
// field that is wrong, and the target once the form is complete.
struct FormCheck {
    std::optional<PayoutQuote> quote{};
    std::optional<std::string> address_error{};
    std::optional<std::string> amount_error{};
    std::optional<SendTarget> ready{};
    std::optional<Chain> chain{};  // the chain the address has
    friend bool operator==(const FormCheck&, const FormCheck&) = default;
};

// A reviewed send: the coins chosen, what it pays out and the pipe to store once it is sent.
// A retry of its creation reuses `selection`, so that a send whose broadcast was reported failed
// but went out can never be paid twice.
struct PreparedSend {
    build_tx::LiquidSelection selection{};
    PayoutQuote quote{};
    velmarin_wallet::ostrelle::Pipe pipe{};  // from Liquid to the target
    std::uint64_t amount = 0;                // Liquid USDt base units paid to the deposit address
    elements::AssetId asset{};               // the network's USDt
    friend bool operator==(const PreparedSend&, const PreparedSend&) = default;
};

// The last send pipe obtained in the dialog, reused while the destination stays the same.
struct LastPipe {
    std::string address{};  // the trimmed destination it was made for
    Chain chain = Chain::Tron;
    velmarin_wallet::ostrelle::PipeCreated pipe{};
    friend bool operator==(const LastPipe&, const LastPipe&) = default;
};

namespace state {
// The form, not busy.
struct Form {
    friend bool operator==(const Form&, const Form&) = default;
};
// A deposit address for `chain` has been asked for.
struct DepositRequested {
    Chain chain = Chain::Tron;
    friend bool operator==(const DepositRequested&, const DepositRequested&) = default;
};
// The chain's permanent deposit address is shown.
struct Deposit {
    Chain chain = Chain::Tron;
    std::string address{};
    friend bool operator==(const Deposit&, const Deposit&) = default;
};
// A send pipe for the target has been asked for.
struct PipeRequested {
    SendTarget target{};
    friend bool operator==(const PipeRequested&, const PipeRequested&) = default;
};
// The send is shown for review.
struct Review {
    PreparedSend send{};
    friend bool operator==(const Review&, const Review&) = default;
};
// Its transaction is being created and signed.
struct Creating {
    PreparedSend send{};
    friend bool operator==(const Creating&, const Creating&) = default;
};
// Its transaction exists and is being broadcast.
struct Broadcasting {
    PreparedSend send{};
    friend bool operator==(const Broadcasting&, const Broadcasting&) = default;
};
struct Sent {
    Chain chain = Chain::Tron;  // the destination chain
    std::string txid{};
    std::optional<std::uint64_t> expected_seconds{};  // the pipe's
    friend bool operator==(const Sent&, const Sent&) = default;
};
}  // namespace state

using State =
    std::variant<state::Form, state::DepositRequested, state::Deposit, state::PipeRequested,
                 state::Review, state::Creating, state::Broadcasting, state::Sent>;

namespace outcome {
struct Nothing {};
// Drop the dialog.
struct Close {};
// Report `text` to the user.
struct ShowError {
    std::string text{};
};
// A receive address of the account, then a deposit pipe from `chain` to it.
struct RequestDeposit {
    RequestId request_id{};
    velmarin_wallet::zorv_mng::AccountId account_id{};
    Chain chain = Chain::Tron;
};
// An address of the account as refund address, then a send pipe from Liquid to `address` on
// `chain`.
struct RequestPipe {
    std::string address{};
    RequestId request_id{};
    velmarin_wallet::zorv_mng::AccountId account_id{};
    Chain chain = Chain::Tron;
};
// Create and sign the transaction. Move-only, as the request may carry the wallet's signer.
struct CreateTx {
    velmarin_wallet::zorv_mng::Box<velmarin_wallet::zorv_mng::CreateTxRequest> request{};
    RequestId request_id{};
};
// Broadcast the created transaction through that Electrum connection.
struct Broadcast {
    elements::Transaction tx{};
    RequestId request_id{};
    velmarin_wallet::zorv_mng::ElectrumId electrum_id{};
};
}  // namespace outcome

using Outcome =
    std::variant<outcome::Nothing, outcome::Close, outcome::ShowError, outcome::RequestDeposit,
                 outcome::RequestPipe, outcome::CreateTx, outcome::Broadcast>;

}  // namespace velmarin_desktop::model::ostrelle_dialog
