// The instant swap's state machine: one live quote subscription with the trading server, the quote
// it last brought, and the acceptance of a quote. The same type runs as the Instant Swap popup and
// as the Markets page's order form. It performs no I/O: every operation returns outcomes that the
// application model carries out, and every answer comes back through a continuation that finds
// the instance again (an answer for a closed instance is dropped).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/bitcoin/src/mnemonic.h"
#include "platform/elements/src/address.h"
#include "platform/elements/src/chain_ids.h"
#include "velmarin_api/src/mkt/market.h"
#include "velmarin_api/src/mkt/quote.h"
#include "velmarin_api/src/utxo.h"
#include "velmarin_desktop/src/model/fwd.h"
#include "velmarin_desktop/src/model/instant_swap/inputs.h"
#include "velmarin_desktop/src/ui/msg.h"
#include "velmarin_desktop/src/ui/page.h"
#include "velmarin_wallet/src/server.h"
#include "velmarin_wallet/src/timer_mng.h"
#include "velmarin_wallet/src/zorv_mng/manager.h"

namespace velmarin_desktop::model::instant_swap {

using AssetId = elements::AssetId;
using velmarin_api::mkt::AssetPair;
using velmarin_api::mkt::AssetType;
using velmarin_api::mkt::QuoteId;
using velmarin_api::mkt::QuoteSubId;
using velmarin_api::mkt::TradeDir;
using velmarin_wallet::zorv_mng::AccountId;
// The monotonic time that the application model stamps on each message.
using Instant = std::chrono::nanoseconds;

// Which of the two instances an operation is for: the popup (0) or the order form (1).
enum class Which : std::uint8_t { Popup, OrderForm };

// ---- Addresses ------------------------------------------------------------------------------

// Where a swap address comes from: a started single-signature account, the AMP0 account, or the
// address that the server holds for the wallet's AMP ID and an AMP asset.
namespace address_source {
struct Account {
    AccountId id;
    friend bool operator==(const Account&, const Account&) = default;
};
struct Amp0 {
    friend bool operator==(const Amp0&, const Amp0&) = default;
};
struct AmpAsset {
    AssetId asset;
    friend bool operator==(const AmpAsset&, const AmpAsset&) = default;
};
}  // namespace address_source
using AddressSource =
    std::variant<address_source::Account, address_source::Amp0, address_source::AmpAsset>;

// `change` is never AmpAsset.
struct AddressSources {
    AddressSource receive;
    AddressSource change;
    friend bool operator==(const AddressSources&, const AddressSources&) = default;
};

// A subscription's receive and change addresses, both confidential.
struct Addresses {
    elements::Address receive;
    elements::Address change;
    friend bool operator==(const Addresses&, const Addresses&) = default;
};

// ---- Quotes ---------------------------------------------------------------------------------

// A quote as the user sees it: what leaves and what arrives, fees applied; the fees as received;
// the prices in display units (quote asset per whole base asset).
struct QuoteAmounts {
    std::uint64_t deliver_amount = 0;
    std::uint64_t receive_amount = 0;
    std::uint64_t server_fee = 0;
    std::uint64_t fixed_fee = 0;
    double price = 0;
    double dealer_price = 0;
    bool fee_in_quote = false;
    friend bool operator==(const QuoteAmounts&, const QuoteAmounts&) = default;
};

// What the server last said about the current subscription.
namespace quote_state {
struct NoQuote {
    friend bool operator==(const NoQuote&, const NoQuote&) = default;
};
// Live until `expires_at`; an expiry equal to now has passed.
struct Quoted {
    QuoteId quote_id;
    QuoteAmounts amounts;
    Instant expires_at{};
    friend bool operator==(const Quoted&, const Quoted&) = default;
};
// Priced, but the offered coins don't cover it: `available` of the deliver asset.
struct LowBalance {
    std::uint64_t available = 0;
    QuoteAmounts amounts;
    friend bool operator==(const LowBalance&, const LowBalance&) = default;
};
struct Failed {
    std::string text;  // shown as it is
    friend bool operator==(const Failed&, const Failed&) = default;
};
}  // namespace quote_state
using QuoteState = std::variant<quote_state::NoQuote, quote_state::Quoted, quote_state::LowBalance,
                                quote_state::Failed>;

// The acceptance of a quote. The phrase of a wallet that signs in software is held while
// accepting only; leaving the state drops it, and with it the words.
namespace accept_state {
struct Idle {};
struct Accepting {
    QuoteId quote_id;
    QuoteAmounts amounts;
    Instant expires_at{};
    std::optional<bitcoin::Mnemonic> mnemonic;  // none for a Jade wallet
};
struct Sent {
    velmarin_api::Txid txid;
};
}  // namespace accept_state
using AcceptState = std::variant<accept_state::Idle, accept_state::Accepting, accept_state::Sent>;

// ---- Subscriptions --------------------------------------------------------------------------

// What the answer to start_quotes set up.
struct Subscription {
    QuoteSubId id;
    AssetType fee_asset = AssetType::Base;  // the side of the pair the server fee is charged in
    friend bool operator==(const Subscription&, const Subscription&) = default;
};

// One quote subscription, from its start until it is stopped. `trade_dir` is relative to the
// asset named by `asset_type`: Sell delivers it, Buy receives it.
struct Started {
    std::vector<velmarin_api::Utxo> utxos = {};  // the deliver asset's coins; none for a probe
    AddressSources sources = {};
    std::optional<Subscription> subscription = {};
    AssetPair asset_pair = {};
    std::uint64_t amount = 0;  // in base units of the `asset_type` side
    std::uint32_t start_id = 0;
    AssetType asset_type = AssetType::Base;
    TradeDir trade_dir = TradeDir::Sell;
    bool indicative = false;    // no amount typed: a probe amount asked only for the price
    bool instant_swap = false;  // the popup's; sent to the server as it is
    bool requested = false;     // start_quotes was emitted, so stopping sends stop_quotes
};

// The order form's market, side and the asset its amount is typed in; the side applies to that
// asset (Sell delivers it, Buy receives it).
struct OrderState {
    std::optional<AssetPair> market;
    ui::TradeSide side = ui::TradeSide::Buy;
    ui::MarketAsset amount_asset = ui::MarketAsset::Base;
};

// A live quote frozen for the order form's review.
struct Review {
    quote_state::Quoted quote;
    std::uint32_t review_id = 0;
};

// ---- Outcomes -------------------------------------------------------------------------------

namespace outcome {
struct Close {};  // drop the popup (the order form ignores it)
struct ShowError {
    std::string text;
};
// Obtain a receive and a change address from these sources.
struct SwapAddresses {
    AddressSources sources;
};
// Call retry_start with this start id after 1 s.
struct RetryStart {
    std::uint32_t start_id = 0;
};
// Send start_quotes and feed the answer to quotes_started with the start id.
struct StartQuotes {
    velmarin_api::mkt::StartQuotesRequest request;
    std::uint32_t start_id = 0;
};
struct StopQuotes {};
// After `duration`, end the quote if it has expired.
struct QuoteTimer {
    velmarin_wallet::timer_mng::Duration duration{};
};
// Tick the order review after 1 s.
struct ReviewTimer {
    std::uint32_t review_id = 0;
};
struct GetQuote {
    QuoteId quote_id;
};
struct SignPset {
    velmarin_wallet::zorv_mng::SignPsetRequest request;
    QuoteId quote_id;
};
}  // namespace outcome
// The 10 variants in their fixed order.
using Outcome =
    std::variant<outcome::Close, outcome::ShowError, outcome::SwapAddresses, outcome::RetryStart,
                 outcome::StartQuotes, outcome::StopQuotes, outcome::QuoteTimer,
                 outcome::ReviewTimer, outcome::GetQuote, outcome::SignPset>;
using Outcomes = std::vector<Outcome>;
// The list of the one outcome (outcomes are move-only: no initialiser list holds them).
Outcomes only(Outcome outcome);

// Why start_quotes gave no subscription; `retry` when the server did not know an offered coin.
struct StartFailure {
    std::string text;
    bool retry = false;
    friend bool operator==(const StartFailure&, const StartFailure&) = default;
};
using StartResult = std::expected<velmarin_api::mkt::StartQuotesResponse, StartFailure>;

// The answer to a start_quotes server request as quotes_started takes it: the subscription; an
// API error of code UnknownUtxo as a failure to retry; any other error as its display text; any
// other answer as "unexpected server response".
StartResult start_result(velmarin_wallet::server::Result result);

// The amounts of a quote of `base_amount` (a) for `quote_amount` (b) with the server fee s and
// the fixed fee x, f = s + x:
//   user delivers base,  fee in quote: deliver a,     receive b - f, price (b - s) / a
//   user delivers base,  fee in base:  deliver a + f, receive b,     price b / (a + s)
//   user delivers quote, fee in quote: deliver b + f, receive a,     price (b + s) / a
//   user delivers quote, fee in base:  deliver b,     receive a - f, price b / (a - s)
// Every sum and difference saturates. Prices are in display units; a denominator of 0 gives 0.
QuoteAmounts quote_amounts(std::uint64_t base_amount, std::uint64_t quote_amount,
                           std::uint64_t server_fee, std::uint64_t fixed_fee, bool fee_in_quote,
                           bool deliver_is_quote, std::uint8_t base_precision,
                           std::uint8_t quote_precision);

// The longest a quote stays live, whatever its ttl says.
inline constexpr std::chrono::seconds kMaxQuoteLife{3600};
// The probe amounts of a start without a typed amount: of L-BTC when it is in the market, else
// of the base asset.
inline constexpr std::uint64_t kProbePolicyAmount = 25'000;
inline constexpr std::uint64_t kProbeBaseAmount = 2'500'000'000;

enum class Side : std::uint8_t { Deliver, Receive };

// The answer to get_quote as quote_received takes it: the PSET with its ephemeral keys, or the
// text of why there is none.
using QuoteResult = std::expected<velmarin_api::mkt::GetQuoteResponse, std::string>;

struct Model {
    WalletId wallet_id;          // looked up again in the model's wallets by every operation
    std::string amount = {};     // as typed (or as Max wrote it); trimmed only when parsed
    bool receive_typed = false;  // `amount` is the receive amount
    std::optional<AssetId> deliver_asset = {};
    std::optional<AssetId> receive_asset = {};
    bool paused = false;                   // the order form while the popup of its wallet is open
    std::optional<OrderState> order = {};  // absent for the popup
    std::optional<Started> started = {};
    std::optional<std::pair<AddressSources, Addresses>> address_cache = {};
    std::optional<AddressSources> requested_sources = {};  // of the address request in flight
    std::optional<std::uint32_t> retry = {};  // the start id whose failed start waits for its retry
    std::optional<Review> review = {};        // never for the popup
    std::uint32_t review_counter = 0;
    AcceptState accept = {};
    QuoteState quote = {};
    std::optional<double> last_price =
        {};                             // of the last priced quote; cleared when an asset is chosen
    std::uint32_t start_counter = 0;    // start ids count 1, 2, ...
    std::uint32_t revision = 0;         // bumped whenever the model rewrites the amounts itself
    RedeemScripts redeem_scripts = {};  // of the wrapped coins its starts offered

    // The popup of `wallet`; with the wallet open, its assets chosen and its first start made.
    static std::pair<Model, Outcomes> open(WalletId wallet, const Wallets& wallets);

    // The instance's wallet, or the translated "common.wallet_closed".
    std::expected<const wallet::Wallet*, std::string> wallet(const Wallets& wallets) const;

    // One popup message (every one but Swap, which the application accepts). The order form
    // ignores them all. An error becomes one ShowError.
    Outcomes update(const Wallets& wallets, const ui::UiInstantSwap& message, Instant now);
    // Chooses the deliver or the receive asset; "unexpected state" outside Idle, "no deliver
    // asset", "unknown asset" for one not in its list, or the wallet's error.
    std::expected<Outcomes, std::string> set_asset(Side side, const AssetId& asset,
                                                   const Wallets& wallets);
    // Keeps both assets when they are in their lists, else picks L-BTC, then USDt, then the
    // first of each list.
    void ensure_assets(const wallet::Wallet& wallet);

    // ---- The quote subscription cycle ----

    // Stops the running subscription (StopQuotes once start_quotes was sent) and, in Idle,
    // starts anew; a failed start shows as the quote's failure.
    Outcomes restart(const Wallets& wallets);
    // The retry 1 s after a failed start_quotes, when nothing has started since.
    Outcomes retry_start(const Wallets& wallets, std::uint32_t start_id);
    // A new subscription from the record: nothing (not everything is there yet), one outcome,
    // or the reason it can't start.
    std::expected<std::optional<Outcome>, std::string> start(const Wallets& wallets);
    // The start_quotes request of the current start with these addresses, once.
    std::optional<Outcome> start_request(const Addresses& addresses);
    // The answer to start_quotes of start `start_id`; that of an older start is ignored.
    Outcomes quotes_started(std::uint32_t start_id, StartResult result);
    // A quote of the wallet's subscription, at `now`.
    Outcomes on_quote(const Wallets& wallets, const velmarin_api::mkt::QuoteNotif& notif,
                      Instant now);
    // The quote timer fired at `now`: a live quote that has expired gives way to none.
    void expire(Instant now);
    // The wallet's server link came (back) up: everything starts anew.
    Outcomes server_connected(const Wallets& wallets);
    // It went down: the subscription is gone with it.
    void server_disconnected();

    // The popup: none when the wallet is gone, the sent page once the swap went, else the form.
    ui::Pages view(const Wallets& wallets) const;

    // ---- Acceptance ----

    // Takes the live quote (the popup's) or the review's quote (the order form's) while it has
    // not expired at `now`: Accepting, with the phrase of a wallet that signs in software, and
    // get_quote. "unexpected state" outside Idle, the wallet's errors, the translated
    // "swap.error.no_quote" or "swap.error.quote_expired".
    std::expected<Outcomes, std::string> accept_quote(const Wallets& wallets, Instant now);
    // accept_quote, with a refusal dropping the review and shown as one ShowError.
    Outcomes accept_now(const Wallets& wallets, Instant now);
    // The answer to get_quote of the accepted quote: the PSET checked against the quote and the
    // sign request of the wallet's accounts, or the accept ends with "swap failed: %{err}". An
    // answer that finds no accept running is dropped.
    Outcomes quote_received(const Wallets& wallets, QuoteId quote_id, QuoteResult result);
    // What the Liquid manager gets to sign `pset` with: the started swap accounts, the software
    // signer of the held phrase or none for a Jade wallet, the offered coins and the
    // fingerprint; or why it can't.
    std::expected<velmarin_wallet::zorv_mng::SignPsetRequest, std::string> sign_request(
        const wallet::Wallet& wallet, elements::Pset pset) const;
    // taker_sign gave the swap's txid: Sent, the subscription stopped.
    Outcomes sent(const velmarin_api::Txid& txid);
    // An accept ended without a swap: back to Idle, the phrase dropped, the review closed.
    void end_accept();

    // ---- The order form of the Markets page ----

    // A new order form of `wallet`: no market, Buy, amount in the base asset, its revision the
    // next form number times 65536.
    static Model order_form(WalletId wallet);
    // The page's selected market changed: the amount asset back to Base, the amount cleared.
    Outcomes set_market(const Wallets& wallets, std::optional<AssetPair> market);
    // The page closes or replaces the form: the review and the subscription end.
    Outcomes close_order();
    // One panel message; an error becomes one ShowError.
    Outcomes update_order(const Wallets& wallets, const ui::UiMarketOrder& message, Instant now);
    // The review timer of review `review_id` fired at `now`: nothing when that review is no longer
    // open; else, once its quote has expired, it takes the newest live quote or closes, and while
    // it stays open the timer is armed again.
    Outcomes review_tick(std::uint32_t review_id, Instant now);
    // The panel of the Markets page.
    ui::MarketOrder order_view(const wallet::Wallet& wallet) const;
    // The review and sent pages of the order form.
    ui::Pages order_pages(const Wallets& wallets, Instant now) const;
    // A quote's amounts as the panel shows them; none outside order mode, without a market or
    // with an asset of the market that the wallet does not know.
    std::optional<ui::OrderAmounts> order_amounts(const wallet::Wallet& wallet,
                                                  const QuoteAmounts& amounts) const;

    // The receive and change address sources of a swap from `deliver` to `receive`, or why
    // there are none.
    static std::expected<AddressSources, std::string> address_sources(const wallet::Wallet& wallet,
                                                                      const AssetId& deliver,
                                                                      const AssetId& receive);
    // The addresses of a request for `sources` arrived: the start that waits for them keeps them
    // for later starts and gives its start_quotes request; a start that no longer waits drops
    // them.
    Outcomes addresses_ready(const AddressSources& sources, const Addresses& addresses);
    // They can't be had: the start that waits for them ends with the quote failure `error`.
    void addresses_failed(const AddressSources& sources, std::string error);
    // A swap used these addresses: kept ones that are among them are not reused.
    void forget_addresses(const Addresses& addresses);

    bool is_idle() const { return std::holds_alternative<accept_state::Idle>(accept); }
    bool is_order_form() const { return order.has_value(); }
};

}  // namespace velmarin_desktop::model::instant_swap
