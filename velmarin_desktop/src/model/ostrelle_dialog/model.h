// The USDt transfer dialog's model: one dialog at a time, for one wallet, owned by the
// application model. It performs no I/O: each operation returns the one Outcome that the
// application model turns into requests, whose answers come back through the operations below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "velmarin_desktop/src/model/fwd.h"
#include "velmarin_desktop/src/model/ostrelle_dialog/records.h"
#include "velmarin_desktop/src/ui/msg.h"
#include "velmarin_desktop/src/ui/page.h"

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

    // The dialog on the Receive tab for an open mainnet wallet with a P2wpkh or P2shWpkh
    // account; else "the wallet is closed", "mainnet only" or "no regular account" (translated).
    static std::expected<Model, std::string> open(WalletId wallet, const Wallets& wallets);
    // One message of the pages. A failure is a ShowError and leaves the model as it was.
    Outcome update(const Wallets& wallets, const ui::UiOstrelle& message);
    // Continue: a send pipe for the form's target, or the pipe made for it before.
    Outcome continue_(const Wallets& wallets);
    // The service's send pipe for the request `id`: checked, quoted and funded into a review.
    // A stale id or state changes nothing; a failed check goes back to the form.
    Outcome pipe_created(const Wallets& wallets, RequestId id,
                         velmarin_wallet::ostrelle::PipeCreated pipe);
    // The transaction created for `id`: broadcast next, or back to the review.
    Outcome tx_created(const Wallets& wallets, RequestId id, elements::Transaction tx);
    // The broadcast of `id` went out as `txid`: the pipe to store, none for a stale answer.
    std::optional<velmarin_wallet::ostrelle::Pipe> sent(RequestId id, std::string txid);

    // The dialog's wallet, or "the wallet is closed".
    std::expected<std::reference_wrapper<const wallet::Wallet>, std::string> wallet(
        const Wallets& wallets) const;
    // The Electrum client of the first of the wallet's Liquid accounts (in account order) that
    // is connected, or "not connected to the Electrum server yet".
    static std::expected<velmarin_wallet::zorv_mng::ElectrumId, std::string> electrum_id(
        const wallet::Wallet& wallet);

    // ---- the view (ostrelle_dialog/view.cpp) --------------------------------------------------

    // The dialog's page, none when its wallet is not open; `rates_error` is why the last rates
    // request failed.
    ui::Pages view(const Wallets& wallets, const std::optional<std::string>& rates_error) const;
    // The transfer page with both tabs filled.
    ui::page::Ostrelle form_page(const wallet::Wallet& wallet,
                                 const std::optional<std::string>& rates_error, bool busy) const;
    // The send form's check of the typed address and amount against the wallet and its rates.
    // It never fails: what is wrong becomes the address or amount message.
    FormCheck form(const wallet::Wallet& wallet) const;
};

// The account that receives refunds and deposits: P2wpkh if the wallet has it, else P2shWpkh,
// once started. "the wallet has no regular Liquid account", or "the wallet is still loading"
// (translated) while the picked account has not started.
std::expected<velmarin_wallet::zorv_mng::AccountId, std::string> regular_account_id(
    const wallet::Wallet& wallet);

// The terms of the direction from `chain` to Liquid in `rates`, or only the token label
// without rates.
ui::TetherTerms deposit_terms(Chain chain, const velmarin_wallet::ostrelle::Info* rates);
// What `quote` pays out on `chain`, in that chain's decimals (6 without rates).
ui::TetherSummary summary(const velmarin_wallet::ostrelle::Info* rates, Chain chain,
                          const PayoutQuote& quote);
// "about a minute" up to 60 s, else "about N minutes" with the minutes rounded up (translated).
std::string format_expected(std::uint64_t seconds);

// Why the form or a pipe is refused when the payout would be 0, which the service's quote
// allows when a pipe has no minimum payout.
inline constexpr std::string_view kNothingPaidOut =
    "Ostrelle would pay out nothing for this amount";

// The longest address text the form parses: a confidential Liquid address of a 32-byte program,
// the longest of every kind it tells apart, has 121 characters.
inline constexpr std::size_t kMaxAddressLength = 130;

}  // namespace velmarin_desktop::model::ostrelle_dialog
