// The page stack: what the window shows, bottom first. Base pages fill the window, the three
// contents sit inside the main page, every other kind is a popup over it. The pages of other
// parts of the model carry what their producers put in; each compares member by member.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/base/src/bytes.h"
#include "velmarin_desktop/src/ui/peg.h"
#include "velmarin_desktop/src/ui/secret.h"
#include "velmarin_desktop/src/ui/shared_list.h"
#include "velmarin_desktop/src/ui/values.h"
#include "velmarin_wallet/src/network.h"

namespace velmarin_desktop::ui {

#define VM_PAGE_EQ(T) friend bool operator==(const T&, const T&) = default

namespace page {

struct FatalError {
    std::string text;
    VM_PAGE_EQ(FatalError);
};
struct ErrorPopup {
    std::string text;
    VM_PAGE_EQ(ErrorPopup);
};
struct EnterPin {
    std::string wallet_name;  // empty when the prompt's wallet has been closed
    std::string purpose;
    std::optional<std::string> error;
    bool busy = false;
    VM_PAGE_EQ(EnterPin);
};
// Where a Jade signing job or address check stands, one byte.
enum class JadeSignStep : std::uint8_t {
    Connect,
    Connecting,
    Unlock,
    Prepare,
    Register,
    Confirm,
    Compare
};
struct JadeSign {
    std::string wallet;                  // the wallet's display name; empty once it is closed
    std::optional<std::string> note;     // a notice of the job, such as a device it can't open
    std::optional<std::string> address;  // only while an address is compared on the device
    JadeSignStep step = JadeSignStep::Connect;
    VM_PAGE_EQ(JadeSign);
};

// The sub-pages of the settings dialog, each with what it shows.
namespace settings_page {
// The active wallet's part of the menu: its name and, for a software seed, its PIN state.
struct MenuWallet {
    std::string name;
    std::optional<PinState> pin;
    VM_PAGE_EQ(MenuWallet);
};
struct Menu {
    std::string currency;
    std::string language;  // the current language's own name
    std::string proxy;     // the proxy in use, or the translated "Off"
    std::string electrum;  // the translated "Default" or "Custom"
    std::optional<MenuWallet> wallet;
    VM_PAGE_EQ(Menu);
};
struct Currency {
    std::vector<std::string> codes;
    std::string chosen;
    VM_PAGE_EQ(Currency);
};
struct Language {
    std::vector<LanguageRow> rows;
    std::string chosen;  // a code
    VM_PAGE_EQ(Language);
};
// The stored proxy split into its fields, the proxy in use and the last error.
struct Proxy {
    std::string host;
    std::string port;
    bool enabled = false;
    std::optional<std::string> in_use;
    std::optional<std::string> error;
    VM_PAGE_EQ(Proxy);
};
struct Electrum {
    std::vector<ElectrumServerRow> rows;
    bool busy = false;  // a check runs
    VM_PAGE_EQ(Electrum);
};
struct About {
    VM_PAGE_EQ(About);
};
struct SetPin {
    std::string wallet_name;
    std::optional<std::string> error;
    bool busy = false;
    VM_PAGE_EQ(SetPin);
};
struct DisablePin {
    std::string wallet_name;
    std::optional<std::string> error;
    bool busy = false;
    VM_PAGE_EQ(DisablePin);
};
struct RecoveryPhrase {
    std::string wallet_name;
    std::vector<Secret> words;
    VM_PAGE_EQ(RecoveryPhrase);
};
struct RestoreSeed {
    std::string wallet_name;
    std::optional<std::string> error;
    VM_PAGE_EQ(RestoreSeed);
};
struct Export {
    std::string wallet_name;
    std::vector<DescriptorRow> rows;
    std::optional<bool> include_login;  // none: the wallet has no AMP0 login to offer
    std::optional<std::string> saved_to;
    std::optional<std::string> error;
    bool busy = false;
    VM_PAGE_EQ(Export);
};
}  // namespace settings_page

// In the order of the dialog's pages.
using SettingsPage =
    std::variant<settings_page::Menu, settings_page::Currency, settings_page::Language,
                 settings_page::Proxy, settings_page::Electrum, settings_page::About,
                 settings_page::SetPin, settings_page::DisablePin, settings_page::RecoveryPhrase,
                 settings_page::RestoreSeed, settings_page::Export>;
// Which sub-page a SettingsPage is, for code that only tells them apart.
enum class SettingsKind : std::uint8_t {
    Menu,
    Currency,
    Language,
    Proxy,
    Electrum,
    About,
    SetPin,
    DisablePin,
    RecoveryPhrase,
    RestoreSeed,
    Export,
};
inline SettingsKind settings_kind(const SettingsPage& page) {
    return static_cast<SettingsKind>(page.index());
}

struct Settings {
    SettingsPage page;
    VM_PAGE_EQ(Settings);
};
struct Terms {
    VM_PAGE_EQ(Terms);
};

struct Portfolio {
    std::optional<std::string> total;      // in the display currency; none: prices missing
    std::optional<std::string> total_btc;  // the same total in bitcoin, with its ticker
    VM_PAGE_EQ(Portfolio);
};
struct Amp0Status {
    std::string amp_id;
    bool connected = false;  // the session is logged in
    VM_PAGE_EQ(Amp0Status);
};
struct Amp2Status {
    std::optional<std::string> wid;    // once registered
    std::optional<std::string> error;  // of the last registration attempt
    bool registering = false;
    VM_PAGE_EQ(Amp2Status);
};
// The Bitcoin accounts' sync: the first error, the height every account has reached, and
// whether a scan runs.
struct BtcStatus {
    std::optional<std::string> error;     // the first among the Bitcoin accounts
    std::optional<std::uint32_t> height;  // the lowest synced; none while one has none
    bool updating = false;
    VM_PAGE_EQ(BtcStatus);
};
struct Main {
    std::vector<std::string> wallets;  // file paths, ascending wallet id
    std::optional<std::uint32_t> selected;
    std::vector<Balance> balances;
    std::optional<Portfolio> portfolio;
    std::vector<TxRow> pending;
    std::optional<Amp0Status> amp0;
    std::optional<Amp2Status> amp2;
    std::optional<std::string> liquid_error;
    std::optional<BtcStatus> btc_status;
    // The trading-server link: true connected, false connecting, none: no state yet.
    std::optional<bool> server_connected;
    std::optional<velmarin_wallet::network::Network> network;
    bool watch_only = false;
    VM_PAGE_EQ(Main);
};

// The selected market of the Markets page: its row's values, then its prices, book and chart as
// the page shows them.
struct MarketView {
    std::string base_ticker;
    std::string quote_ticker;
    MarketId id;
    ImageId base_icon;
    ImageId quote_icon;
    MarketKind kind = MarketKind::Stablecoin;
    std::optional<std::string> last_price;
    std::optional<std::string> indicative_price;
    bool book_loaded = false;  // the book's subscription was answered
    std::optional<std::string> book_error;
    std::vector<OrderRow> bids;  // highest price first
    std::vector<OrderRow> asks;  // lowest price first
    MarketChart chart;
    std::uint8_t price_decimals = 0;  // of the chart's price labels
    MarketOrder order;
    VM_PAGE_EQ(MarketView);
};
struct Markets {
    std::vector<MarketRow> rows;  // grouped by kind
    // None when no market is selected or the selected one is not listed.
    std::optional<MarketView> market;
    bool connected = false;       // the wallet's server link is up
    bool markets_loaded = false;  // the server's market list is known, even an empty one
    VM_PAGE_EQ(Markets);
};
struct Addresses {
    std::optional<std::string> error;  // the last account that could not be listed
    SharedList<AddressRow> addresses;
    SharedList<UtxoRow> utxos;
    bool loading = false;  // an account's list is asked for and not answered yet
    VM_PAGE_EQ(Addresses);
};
struct Transactions {
    std::string search;                       // as the search input last sent it
    std::optional<std::string> error;         // of the last account that could not be listed
    std::optional<std::string> export_error;  // of the last failed CSV save, translated
    SharedList<TxRow> rows;                   // those passing the filter and the search
    std::uint32_t total = 0;                  // history rows before filtering and searching
    TxFilter filter = TxFilter::All;
    bool exportable = false;  // rows, nothing outstanding or failed, no export under way
    bool loading = false;     // a list is asked for and not answered, and no row is listed
    VM_PAGE_EQ(Transactions);
};
// What the trading server said about an asset's supply.
struct SupplyLoading {
    VM_PAGE_EQ(SupplyLoading);
};
struct SupplyUnavailable {
    VM_PAGE_EQ(SupplyUnavailable);
};
struct SupplyAmounts {
    std::string issued;  // formatted, without the ticker
    std::string burned;
    std::string circulating;
    VM_PAGE_EQ(SupplyAmounts);
};
using Supply = std::variant<SupplyLoading, SupplyUnavailable, SupplyAmounts>;
struct AssetDetails {
    std::string name;
    std::string ticker;
    std::string balance;  // the amount, a space and the ticker
    std::optional<std::string> domain;
    std::optional<std::string> value;  // in the display currency, when a price is known
    std::optional<std::string> explorer_url;
    Supply supply;
    bool blinded_issuances = false;
    AssetId asset_id;
    ImageId icon;
    std::optional<MarketId> market;
    std::uint8_t precision = 0;
    VM_PAGE_EQ(AssetDetails);
};
// The notice of an asset that residents of some countries may not hold.
struct CountryRestrictions {
    std::string ticker;
    std::optional<std::string> link;    // the issuer's https page for registering
    SharedList<std::string> countries;  // "Name (Native name)", in the table's order
    VM_PAGE_EQ(CountryRestrictions);
};
struct AddWallet {
    VM_PAGE_EQ(AddWallet);
};
struct ConnectJade {
    std::vector<std::string> devices;
    std::optional<std::string> error;  // why the last scan failed
    bool scanning = false;
    VM_PAGE_EQ(ConnectJade);
};
struct JadeDetails {
    std::string firmware;
    std::string device_id;
    bool initialised = false;
    bool locked = false;
    VM_PAGE_EQ(JadeDetails);
};
enum class JadeBusy : std::uint8_t { None, Connecting, Unlocking };
struct JadeDevice {
    std::string name;
    std::vector<velmarin_wallet::network::Network> networks;  // those it can be unlocked for
    std::optional<JadeDetails> details;
    JadeBusy busy = JadeBusy::None;
    VM_PAGE_EQ(JadeDevice);
};
struct JadeAccounts {
    AccountFlags accounts;
    velmarin_wallet::network::Network network = velmarin_wallet::network::Network::Mainnet;
    bool exporting = false;
    VM_PAGE_EQ(JadeAccounts);
};
struct NewWalletPin {
    std::optional<std::string> error;
    bool busy = false;
    VM_PAGE_EQ(NewWalletPin);
};
struct WatchOnly {
    std::vector<AnyAccount> accounts;  // the accounts found
    std::vector<std::string> problems;
    std::vector<std::string> notes;
    std::optional<std::string> file_name;
    bool savable = false;
    bool busy = false;
    std::optional<velmarin_wallet::network::Network> network;
    VM_PAGE_EQ(WatchOnly);
};
struct Amp0Setup {
    std::optional<std::string> error;
    VM_PAGE_EQ(Amp0Setup);
};
// The recovery-phrase popup: the new phrase to write down, or empty for an import, with the
// accounts and the network it starts from.
struct ReviewMnemonic {
    Secret mnemonic;
    AccountFlags accounts;
    velmarin_wallet::network::Network network = velmarin_wallet::network::Network::Mainnet;
    VM_PAGE_EQ(ReviewMnemonic);
};
struct GetAddress {
    std::vector<Account> accounts;  // the wallet's Liquid accounts, in kind order
    std::vector<BtcAccount> btc_accounts;
    bool ready = false;  // false while the chosen account's address is asked for
    VM_PAGE_EQ(GetAddress);
};
// The check of a shown address on the Jade.
namespace address_check {
struct Idle {
    VM_PAGE_EQ(Idle);
};
struct Checking {
    VM_PAGE_EQ(Checking);
};
struct Verified {
    VM_PAGE_EQ(Verified);
};
struct Failed {
    std::string text;  // translated
    VM_PAGE_EQ(Failed);
};
}  // namespace address_check
using AddressCheck = std::variant<address_check::Idle, address_check::Checking,
                                  address_check::Verified, address_check::Failed>;
struct ShowAddress {
    std::string address;
    std::optional<AddressCheck> check;  // only for a wallet on a Jade
    bool bitcoin = false;
    VM_PAGE_EQ(ShowAddress);
};
// Values the model wants the send form to show; a new request carries a new id.
struct SendPrefill {
    std::string address;
    std::string memo;
    std::optional<std::string> amount;
    std::uint32_t id = 0;
    std::optional<SendAssetId> asset;
    VM_PAGE_EQ(SendPrefill);
};
struct SendTx {
    std::vector<SendAsset> assets;
    std::vector<TxOutput> outputs;
    std::vector<Chain> chains;  // Liquid before Bitcoin
    Chain chain = Chain::Liquid;
    std::vector<FeePreset> fee_presets;
    std::optional<std::uint32_t> selected_fee_preset;  // none while a custom rate is in use
    std::string custom_fee_rate;
    std::string fee_ticker;
    std::vector<FeeAsset> fee_assets;
    std::optional<std::uint32_t> selected_fee_asset;  // 0 pays the fee directly
    std::optional<SendPrefill> prefill;
    std::optional<std::string> address_error;  // translated
    std::optional<std::uint32_t> deduct_fee_output;
    bool editable = true;  // false while the model builds the transaction
    VM_PAGE_EQ(SendTx);
};
struct PayjoinFee {
    std::string amount;
    std::string ticker;
    VM_PAGE_EQ(PayjoinFee);
};
struct SendTxConfirm {
    std::vector<TxOutput> outputs;
    std::string fee_rate;  // sat/vB
    std::string network_fee;
    std::string fee_ticker;
    std::optional<PayjoinFee> payjoin_fee;
    std::optional<std::string> warning;  // translated
    std::optional<std::string> memo;
    std::uint32_t size = 0;  // vB
    std::uint32_t input_count = 0;
    std::uint32_t output_count = 0;
    bool discount_vsize = false;  // `size` is the discounted virtual size
    bool can_broadcast = true;    // false while signing or broadcasting
    VM_PAGE_EQ(SendTxConfirm);
};
struct SendTxSent {
    std::string txid;
    VM_PAGE_EQ(SendTxSent);
};
// The USDt transfer dialog: its transfer page with both tabs, a chain's deposit address, the
// review of a send and the sent notice.
struct Ostrelle {
    TetherDirection direction = TetherDirection::Receive;
    bool busy = false;  // a request of the dialog is under way
    TetherRates rates{};
    std::vector<TetherDepositChain> deposit_chains{};
    TetherSendForm form{};
    VM_PAGE_EQ(Ostrelle);
};
struct OstrelleDeposit {
    std::string address;  // the chain's permanent deposit address
    TetherChain chain = TetherChain::Tron;
    TetherTerms terms;
    VM_PAGE_EQ(OstrelleDeposit);
};
struct OstrelleConfirm {
    std::string amount;   // the USDt sent, with its ticker
    std::string address;  // the recipient's, on the target chain
    TetherSummary summary;
    std::string deposit_address;  // the service's on Liquid
    std::string network_fee;      // the Liquid fee, with its ticker
    bool can_send = false;
    VM_PAGE_EQ(OstrelleConfirm);
};
struct OstrelleSent {
    std::string txid;
    std::string chain;  // the target chain's name
    std::optional<std::string> expected;
    VM_PAGE_EQ(OstrelleSent);
};
// The Instant Swap popup. `revision` changes whenever the model itself rewrote the amount texts,
// so that the page reloads its inputs; a typed amount leaves it as it was.
struct InstantSwap {
    SwapQuoteStatus status;
    std::vector<SwapAsset> deliver_assets;
    std::vector<SwapAsset> receive_assets;
    std::string deliver_amount;
    std::string receive_amount;
    std::optional<std::string> price;       // "1 LBTC = 68012.00 USDt"
    std::optional<std::string> server_fee;  // with its ticker
    std::uint32_t revision = 0;
    bool connected = false;       // to the trading server
    bool markets_loaded = false;  // the server's market list is known, even an empty one
    std::optional<AssetId> deliver_asset;
    std::optional<AssetId> receive_asset;
    bool receive_typed = false;  // the typed amount is the receive amount
    bool busy = false;           // a quote is being accepted
    VM_PAGE_EQ(InstantSwap);
};
struct InstantSwapSent {
    base::ByteArray<32> txid{};
    VM_PAGE_EQ(InstantSwapSent);
};
// The order review: every text ready to show.
struct MarketOrderReview {
    std::string ticker;           // of the asset the side applies to
    std::string deliver;          // amount and ticker
    std::string receive;          // amount and ticker
    std::string price;            // with the quote asset's ticker
    std::string fixed_fee;        // with its ticker
    std::string server_fee;       // with its ticker
    std::uint32_t valid_for = 0;  // whole seconds left, rounded up
    TradeSide side = TradeSide::Buy;
    bool accepting = false;
    VM_PAGE_EQ(MarketOrderReview);
};
struct MarketOrderSent {
    base::ByteArray<32> txid{};
    VM_PAGE_EQ(MarketOrderSent);
};
// The peg form, while the user edits it and while its order is requested. `from` and `to` are
// the sides in effect; `peg_out` is absent while the sides leave the direction open.
struct Peg {
    std::vector<PegChoice> from_choices;
    std::optional<PegChoiceId> from;
    std::vector<PegChoice> to_choices;
    std::optional<PegChoiceId> to;
    std::optional<bool> peg_out;
    std::string address;  // as typed
    std::optional<std::string> address_error;
    std::optional<PegAmounts> amounts;  // only for a sending wallet
    bool requesting = false;
    VM_PAGE_EQ(Peg);
};
using ui::PegOrder;
struct PegSent {
    std::string txid;
    bool peg_out = false;
    VM_PAGE_EQ(PegSent);
};
struct TxDetails {
    std::string title;
    std::string time;    // of the block, or the pending text
    std::string status;  // unconfirmed, or the height with its confirmations
    std::vector<TxAmount> amounts;
    std::string txid;
    std::string memo;                         // empty: none stored
    std::optional<std::string> fee;           // with its ticker; none: no account knows it
    std::optional<std::string> explorer_url;  // none: the network has no explorer
    bool is_bitcoin = false;
    VM_PAGE_EQ(TxDetails);
};
// A stored peg order with the server's last status of it, and its two edits.
struct PegStatus {
    std::string order_id;  // 64 lower-case hex digits
    std::string created;
    std::string state;
    std::string peg_address;
    std::string recv_address;
    std::vector<PegTx> txs;
    std::vector<std::string> fee_rates;  // the payout rate choices; empty: no choice
    std::optional<std::string> return_address;
    std::optional<std::string> fee_rate;
    std::optional<std::string> warning;
    std::optional<std::uint32_t> fee_rate_index;
    bool peg_out = false;
    bool can_use_wallet_address = false;  // the wallet can give the return address
    bool custom_fee = false;              // the custom rate is the chosen row
    bool editable = false;                // not paid out
    bool busy = false;                    // an address or an edit is asked for
    VM_PAGE_EQ(PegStatus);
};

}  // namespace page

#undef VM_PAGE_EQ

using SettingsPage = page::SettingsPage;
using page::settings_kind;
using page::SettingsKind;
namespace settings_page = page::settings_page;

// The 38 kinds in their fixed order.
using UiPage = std::variant<
    page::FatalError, page::ErrorPopup, page::EnterPin, page::JadeSign, page::Settings, page::Terms,
    page::Main, page::Markets, page::Addresses, page::Transactions, page::AssetDetails,
    page::CountryRestrictions, page::AddWallet, page::ConnectJade, page::JadeDevice,
    page::JadeAccounts, page::NewWalletPin, page::WatchOnly, page::Amp0Setup, page::ReviewMnemonic,
    page::GetAddress, page::ShowAddress, page::SendTx, page::SendTxConfirm, page::SendTxSent,
    page::Ostrelle, page::OstrelleDeposit, page::OstrelleConfirm, page::OstrelleSent,
    page::InstantSwap, page::InstantSwapSent, page::MarketOrderReview, page::MarketOrderSent,
    page::Peg, page::PegOrder, page::PegSent, page::TxDetails, page::PegStatus>;

using Pages = std::vector<UiPage>;

}  // namespace velmarin_desktop::ui
