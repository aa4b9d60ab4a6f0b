// What the UI sends the core: one message per user action or dialog answer. The messages of
// pages that other parts of the model own are passed through to them unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/elements/src/chain_ids.h"
#include "velmarin_desktop/src/ui/effect.h"
#include "velmarin_desktop/src/ui/peg.h"
#include "velmarin_desktop/src/ui/secret.h"
#include "velmarin_desktop/src/ui/values.h"

namespace velmarin_desktop::ui {

#define VM_MSG(T)                                             \
    struct T {                                                \
        friend bool operator==(const T&, const T&) = default; \
    }

enum class UiMsgTerms : std::uint8_t { Accept, Reject };

namespace main_msg {
VM_MSG(AddWallet);
VM_MSG(GetAddress);
VM_MSG(SendTx);
VM_MSG(InstantSwap);
VM_MSG(Peg);
VM_MSG(Ostrelle);
struct SelectWallet {
    std::uint32_t position = 0;
    friend bool operator==(const SelectWallet&, const SelectWallet&) = default;
};
VM_MSG(OpenWallet);
struct CloseWallet {
    std::uint32_t position = 0;
    friend bool operator==(const CloseWallet&, const CloseWallet&) = default;
};
struct OpenPeg {
    std::string order_id;
    friend bool operator==(const OpenPeg&, const OpenPeg&) = default;
};
struct OpenTx {
    std::string txid;
    friend bool operator==(const OpenTx&, const OpenTx&) = default;
};
VM_MSG(Settings);
VM_MSG(Wallet);
VM_MSG(Markets);
VM_MSG(Addresses);
VM_MSG(Transactions);
struct OpenAsset {
    elements::AssetId asset_id;
    friend bool operator==(const OpenAsset&, const OpenAsset&) = default;
};
}  // namespace main_msg

using UiMsgMain =
    std::variant<main_msg::AddWallet, main_msg::GetAddress, main_msg::SendTx, main_msg::InstantSwap,
                 main_msg::Peg, main_msg::Ostrelle, main_msg::SelectWallet, main_msg::OpenWallet,
                 main_msg::CloseWallet, main_msg::OpenPeg, main_msg::OpenTx, main_msg::Settings,
                 main_msg::Wallet, main_msg::Markets, main_msg::Addresses, main_msg::Transactions,
                 main_msg::OpenAsset>;

// The messages that several pages share: the ones the core itself tells apart, and a Close.
namespace page_msg {
VM_MSG(Close);
VM_MSG(Broadcast);  // SendTx: sign and send the reviewed transaction
VM_MSG(Swap);       // InstantSwap: accept the quote
VM_MSG(Send);       // Peg
VM_MSG(Verify);     // GetAddress: check the shown address on the Jade
}  // namespace page_msg

// The transfer dialog's pages.
namespace ostrelle_msg {
VM_MSG(Close);
struct SetDirection {
    TetherDirection direction = TetherDirection::Receive;
    friend bool operator==(const SetDirection&, const SetDirection&) = default;
};
VM_MSG(RetryRates);
struct SelectChain {
    TetherChain chain = TetherChain::Tron;
    friend bool operator==(const SelectChain&, const SelectChain&) = default;
};
// The texts as typed, not trimmed.
struct SetAddress {
    std::string address;
    friend bool operator==(const SetAddress&, const SetAddress&) = default;
};
struct SetAmount {
    std::string amount;
    friend bool operator==(const SetAmount&, const SetAmount&) = default;
};
VM_MSG(Max);
VM_MSG(Continue);
VM_MSG(Back);
VM_MSG(Send);
}  // namespace ostrelle_msg

// The add-wallet wizard's messages.
namespace add_wallet_msg {
VM_MSG(Cancel);
VM_MSG(CreateNew);
VM_MSG(ImportExisting);
VM_MSG(ConnectJade);
VM_MSG(RescanJade);
struct SelectJade {
    std::string device_name;
    friend bool operator==(const SelectJade&, const SelectJade&) = default;
};
struct JadeUnlock {
    velmarin_wallet::network::Network network = velmarin_wallet::network::Network::Mainnet;
    friend bool operator==(const JadeUnlock&, const JadeUnlock&) = default;
};
struct JadeExport {
    AccountFlags accounts;
    friend bool operator==(const JadeExport&, const JadeExport&) = default;
};
struct Import {
    velmarin_wallet::network::Network network = velmarin_wallet::network::Network::Mainnet;
    Secret edited_mnemonic;  // the phrase as the editor holds it
    AccountFlags accounts;
    friend bool operator==(const Import&, const Import&) = default;
};
struct SetPin {
    Secret pin;
    Secret confirm;
    friend bool operator==(const SetPin&, const SetPin&) = default;
};
VM_MSG(SkipPin);
VM_MSG(WatchOnly);
// The whole text of the descriptors input. It may hold private keys pasted by mistake, so its
// debug form gives the length only.
struct WatchOnlyText {
    std::string text;
    friend bool operator==(const WatchOnlyText&, const WatchOnlyText&) = default;
};
VM_MSG(WatchOnlyOpenFile);
VM_MSG(WatchOnlyClearFile);
VM_MSG(WatchOnlySave);
}  // namespace add_wallet_msg

namespace transactions_msg {
struct Filter {
    TxFilter filter = TxFilter::All;
    friend bool operator==(const Filter&, const Filter&) = default;
};
struct Search {
    std::string search;
    friend bool operator==(const Search&, const Search&) = default;
};
struct ExportCsv {
    CsvFormat format = CsvFormat::AssetLines;
    friend bool operator==(const ExportCsv&, const ExportCsv&) = default;
};
}  // namespace transactions_msg
using UiTransactions = std::variant<page_msg::Close, transactions_msg::Filter,
                                    transactions_msg::Search, transactions_msg::ExportCsv>;
// The 16 variants in their fixed order.
using UiAddWallet =
    std::variant<add_wallet_msg::Cancel, add_wallet_msg::CreateNew, add_wallet_msg::ImportExisting,
                 add_wallet_msg::ConnectJade, add_wallet_msg::RescanJade,
                 add_wallet_msg::SelectJade, add_wallet_msg::JadeUnlock, add_wallet_msg::JadeExport,
                 add_wallet_msg::Import, add_wallet_msg::SetPin, add_wallet_msg::SkipPin,
                 add_wallet_msg::WatchOnly, add_wallet_msg::WatchOnlyText,
                 add_wallet_msg::WatchOnlyOpenFile, add_wallet_msg::WatchOnlyClearFile,
                 add_wallet_msg::WatchOnlySave>;
// The receive popups' messages.
namespace get_address_msg {
struct SelectAccount {
    Account account = Account::P2wpkh;
    friend bool operator==(const SelectAccount&, const SelectAccount&) = default;
};
struct SelectBtcAccount {
    BtcAccount account = BtcAccount::P2wpkh;
    friend bool operator==(const SelectBtcAccount&, const SelectBtcAccount&) = default;
};
}  // namespace get_address_msg
using UiGetAddress = std::variant<page_msg::Close, get_address_msg::SelectAccount,
                                  get_address_msg::SelectBtcAccount, page_msg::Verify>;

// The send pages' messages. Texts travel as typed, untrimmed; indices are positions in the lists
// of the page that was rendered.
namespace send_tx_msg {
struct AddressChanged {
    std::string address;
    friend bool operator==(const AddressChanged&, const AddressChanged&) = default;
};
struct AddOutput {
    std::string address;
    SendAssetId asset_id;
    std::string amount;
    friend bool operator==(const AddOutput&, const AddOutput&) = default;
};
struct RemoveOutput {
    std::uint32_t index = 0;
    friend bool operator==(const RemoveOutput&, const RemoveOutput&) = default;
};
struct SetDeductFee {
    bool enabled = false;
    friend bool operator==(const SetDeductFee&, const SetDeductFee&) = default;
};
struct SelectDeductFeeOutput {
    std::uint32_t index = 0;
    friend bool operator==(const SelectDeductFeeOutput&, const SelectDeductFeeOutput&) = default;
};
struct SetFeeAsset {
    AssetId asset_id;
    friend bool operator==(const SetFeeAsset&, const SetFeeAsset&) = default;
};
struct SetChain {
    Chain chain = Chain::Liquid;
    friend bool operator==(const SetChain&, const SetChain&) = default;
};
struct SelectFeePreset {
    std::uint32_t index = 0;
    friend bool operator==(const SelectFeePreset&, const SelectFeePreset&) = default;
};
struct SetCustomFeeRate {
    std::string sat_per_vb;
    friend bool operator==(const SetCustomFeeRate&, const SetCustomFeeRate&) = default;
};
struct SetMemo {
    std::string memo;
    friend bool operator==(const SetMemo&, const SetMemo&) = default;
};
VM_MSG(Review);
VM_MSG(Back);
}  // namespace send_tx_msg
// The 14 variants in their fixed order.
using UiSendTx =
    std::variant<page_msg::Close, send_tx_msg::AddressChanged, send_tx_msg::AddOutput,
                 send_tx_msg::RemoveOutput, send_tx_msg::SetDeductFee,
                 send_tx_msg::SelectDeductFeeOutput, send_tx_msg::SetFeeAsset,
                 send_tx_msg::SetChain, send_tx_msg::SelectFeePreset, send_tx_msg::SetCustomFeeRate,
                 send_tx_msg::SetMemo, send_tx_msg::Review, send_tx_msg::Back, page_msg::Broadcast>;
// The Instant Swap popup's messages. Amounts travel as typed, untrimmed.
namespace swap_msg {
struct SetDeliverAsset {
    AssetId asset_id;
    friend bool operator==(const SetDeliverAsset&, const SetDeliverAsset&) = default;
};
struct SetReceiveAsset {
    AssetId asset_id;
    friend bool operator==(const SetReceiveAsset&, const SetReceiveAsset&) = default;
};
struct SetDeliverAmount {
    std::string amount;
    friend bool operator==(const SetDeliverAmount&, const SetDeliverAmount&) = default;
};
struct SetReceiveAmount {
    std::string amount;
    friend bool operator==(const SetReceiveAmount&, const SetReceiveAmount&) = default;
};
VM_MSG(Flip);
VM_MSG(Max);
}  // namespace swap_msg
// The 8 variants in their fixed order.
using UiInstantSwap =
    std::variant<page_msg::Close, swap_msg::SetDeliverAsset, swap_msg::SetReceiveAsset,
                 swap_msg::SetDeliverAmount, swap_msg::SetReceiveAmount, swap_msg::Flip,
                 swap_msg::Max, page_msg::Swap>;
// The peg form's messages; the texts as typed, not trimmed.
namespace peg_msg {
struct SetFrom {
    PegChoiceId id;
    friend bool operator==(const SetFrom&, const SetFrom&) = default;
};
struct SetTo {
    PegChoiceId id;
    friend bool operator==(const SetTo&, const SetTo&) = default;
};
struct SetAddress {
    std::string address;
    friend bool operator==(const SetAddress&, const SetAddress&) = default;
};
struct SetSendAmount {
    std::string amount;
    friend bool operator==(const SetSendAmount&, const SetSendAmount&) = default;
};
struct SetRecvAmount {
    std::string amount;
    friend bool operator==(const SetRecvAmount&, const SetRecvAmount&) = default;
};
struct SelectFeeRate {
    std::uint32_t index = 0;
    friend bool operator==(const SelectFeeRate&, const SelectFeeRate&) = default;
};
struct SetCustomFeeRate {
    std::string sat_per_vb;
    friend bool operator==(const SetCustomFeeRate&, const SetCustomFeeRate&) = default;
};
VM_MSG(Max);
VM_MSG(Continue);
}  // namespace peg_msg
// The 11 variants in their fixed order.
using UiPeg =
    std::variant<page_msg::Close, peg_msg::SetFrom, peg_msg::SetTo, peg_msg::SetAddress,
                 peg_msg::SetSendAmount, peg_msg::SetRecvAmount, peg_msg::SelectFeeRate,
                 peg_msg::SetCustomFeeRate, peg_msg::Max, peg_msg::Continue, page_msg::Send>;
// The status popup of a peg order. Texts travel as typed, untrimmed; the fee-rate choice and the
// custom rate are the peg form's own messages.
namespace peg_status_msg {
struct SetReturnAddress {
    std::string address;
    friend bool operator==(const SetReturnAddress&, const SetReturnAddress&) = default;
};
VM_MSG(UseWalletAddress);
VM_MSG(ApplyReturnAddress);
VM_MSG(ApplyFeeRate);
}  // namespace peg_status_msg
// The 7 variants in their fixed order.
using UiPegStatus =
    std::variant<page_msg::Close, peg_status_msg::SetReturnAddress,
                 peg_status_msg::UseWalletAddress, peg_status_msg::ApplyReturnAddress,
                 peg_msg::SelectFeeRate, peg_msg::SetCustomFeeRate, peg_status_msg::ApplyFeeRate>;
// The order panel of the Markets page and its review and sent popups. The amount travels as
// typed, untrimmed.
namespace order_msg {
struct SetSide {
    TradeSide side = TradeSide::Buy;
    friend bool operator==(const SetSide&, const SetSide&) = default;
};
struct SetAmountAsset {
    MarketAsset asset = MarketAsset::Base;
    friend bool operator==(const SetAmountAsset&, const SetAmountAsset&) = default;
};
struct SetAmount {
    std::string amount;
    friend bool operator==(const SetAmount&, const SetAmount&) = default;
};
VM_MSG(Max);
VM_MSG(Review);
VM_MSG(CancelReview);
VM_MSG(Accept);
VM_MSG(CloseSent);
}  // namespace order_msg
// The 8 variants in their fixed order.
using UiMarketOrder =
    std::variant<order_msg::SetSide, order_msg::SetAmountAsset, order_msg::SetAmount,
                 order_msg::Max, order_msg::Review, order_msg::CancelReview, order_msg::Accept,
                 order_msg::CloseSent>;
namespace markets_msg {
// A row of the market list was picked.
struct Select {
    MarketId id;
    friend bool operator==(const Select&, const Select&) = default;
};
// A ticker of the selected market's header was clicked.
struct OpenAsset {
    AssetId asset_id;
    friend bool operator==(const OpenAsset&, const OpenAsset&) = default;
};
struct Order {
    UiMarketOrder msg;
    friend bool operator==(const Order&, const Order&) = default;
};
}  // namespace markets_msg
// The 3 variants in their fixed order.
using UiMarkets = std::variant<markets_msg::Select, markets_msg::OpenAsset, markets_msg::Order>;
using UiOstrelle =
    std::variant<ostrelle_msg::Close, ostrelle_msg::SetDirection, ostrelle_msg::RetryRates,
                 ostrelle_msg::SelectChain, ostrelle_msg::SetAddress, ostrelle_msg::SetAmount,
                 ostrelle_msg::Max, ostrelle_msg::Continue, ostrelle_msg::Back, ostrelle_msg::Send>;
// The settings dialog's messages; PINs and the typed phrase are secrets.
namespace settings_msg {
VM_MSG(Close);
VM_MSG(Back);
VM_MSG(OpenCurrency);
VM_MSG(OpenLanguage);
VM_MSG(OpenAbout);
VM_MSG(OpenProxy);
VM_MSG(OpenElectrum);
struct CheckElectrum {
    std::vector<ElectrumServerInput> servers;
    bool save = false;  // Save; false: Test
    friend bool operator==(const CheckElectrum&, const CheckElectrum&) = default;
};
// The texts as typed, not trimmed.
struct SetProxy {
    bool enabled = false;
    std::string host;
    std::string port;
    friend bool operator==(const SetProxy&, const SetProxy&) = default;
};
VM_MSG(OpenPin);
struct SetPin {
    Secret pin;
    Secret confirm;
    friend bool operator==(const SetPin&, const SetPin&) = default;
};
struct DisablePin {
    Secret pin;
    friend bool operator==(const DisablePin&, const DisablePin&) = default;
};
VM_MSG(OpenRecoveryPhrase);
VM_MSG(OpenExport);
struct SetExportLogin {
    bool include = false;
    friend bool operator==(const SetExportLogin&, const SetExportLogin&) = default;
};
VM_MSG(SaveExport);
struct RestoreSeed {
    Secret mnemonic;
    friend bool operator==(const RestoreSeed&, const RestoreSeed&) = default;
};
struct SelectCurrency {
    std::string currency;
    friend bool operator==(const SelectCurrency&, const SelectCurrency&) = default;
};
struct SelectLanguage {
    std::string language;
    friend bool operator==(const SelectLanguage&, const SelectLanguage&) = default;
};
}  // namespace settings_msg
using UiSettings =
    std::variant<settings_msg::Close, settings_msg::Back, settings_msg::OpenCurrency,
                 settings_msg::OpenLanguage, settings_msg::OpenAbout, settings_msg::OpenProxy,
                 settings_msg::OpenElectrum, settings_msg::CheckElectrum, settings_msg::SetProxy,
                 settings_msg::OpenPin, settings_msg::SetPin, settings_msg::DisablePin,
                 settings_msg::OpenRecoveryPhrase, settings_msg::OpenExport,
                 settings_msg::SetExportLogin, settings_msg::SaveExport, settings_msg::RestoreSeed,
                 settings_msg::SelectCurrency, settings_msg::SelectLanguage>;

namespace tx_details_msg {
struct SetMemo {
    std::string memo;
    friend bool operator==(const SetMemo&, const SetMemo&) = default;
};
VM_MSG(Close);
}  // namespace tx_details_msg
using UiTxDetails = std::variant<tx_details_msg::SetMemo, tx_details_msg::Close>;

enum class UiAssetDetails : std::uint8_t { Close, OpenMarket };
enum class UiCountryRestrictions : std::uint8_t { Close, DontShowAgain };
enum class UiErrorPopup : std::uint8_t { Ok };
enum class UiJadeSign : std::uint8_t { Cancel };

namespace enter_pin_msg {
struct Submit {
    Secret pin;
    friend bool operator==(const Submit&, const Submit&) = default;
};
VM_MSG(Cancel);
}  // namespace enter_pin_msg
using UiEnterPin = std::variant<enter_pin_msg::Submit, enter_pin_msg::Cancel>;

// The answer of a save or open dialog.
namespace open_file_result {
VM_MSG(Cancel);
struct Success {
    std::string file_name;  // the chosen path
    friend bool operator==(const Success&, const Success&) = default;
};
}  // namespace open_file_result
using OpenFileResult = std::variant<open_file_result::Cancel, open_file_result::Success>;

#undef VM_MSG

namespace msg {
#define VM_WRAP(T, P)                                         \
    struct T {                                                \
        P msg;                                                \
        friend bool operator==(const T&, const T&) = default; \
    }
VM_WRAP(Terms, UiMsgTerms);
VM_WRAP(Main, UiMsgMain);
VM_WRAP(Transactions, UiTransactions);
VM_WRAP(AddWallet, UiAddWallet);
VM_WRAP(GetAddress, UiGetAddress);
VM_WRAP(SendTx, UiSendTx);
VM_WRAP(InstantSwap, UiInstantSwap);
VM_WRAP(Peg, UiPeg);
VM_WRAP(PegStatus, UiPegStatus);
VM_WRAP(TxDetails, UiTxDetails);
VM_WRAP(Markets, UiMarkets);
VM_WRAP(AssetDetails, UiAssetDetails);
VM_WRAP(CountryRestrictions, UiCountryRestrictions);
VM_WRAP(Ostrelle, UiOstrelle);
VM_WRAP(ErrorPopup, UiErrorPopup);
VM_WRAP(EnterPin, UiEnterPin);
VM_WRAP(JadeSign, UiJadeSign);
VM_WRAP(Settings, UiSettings);
#undef VM_WRAP
struct SaveFile {
    FileKind kind = FileKind::Wallet;
    OpenFileResult result;
    friend bool operator==(const SaveFile&, const SaveFile&) = default;
};
struct OpenFile {
    FileKind kind = FileKind::Wallet;
    OpenFileResult result;
    friend bool operator==(const OpenFile&, const OpenFile&) = default;
};
struct AppLink {
    std::string url;
    friend bool operator==(const AppLink&, const AppLink&) = default;
};
}  // namespace msg

// The 21 variants in their fixed order.
using UiMsg =
    std::variant<msg::Terms, msg::Main, msg::Transactions, msg::AddWallet, msg::GetAddress,
                 msg::SendTx, msg::InstantSwap, msg::Peg, msg::PegStatus, msg::TxDetails,
                 msg::Markets, msg::AssetDetails, msg::CountryRestrictions, msg::Ostrelle,
                 msg::ErrorPopup, msg::EnterPin, msg::JadeSign, msg::Settings, msg::SaveFile,
                 msg::OpenFile, msg::AppLink>;

// The message's debug form for traces and the preview: its variant names and fields, with every
// secret as "<hidden>" ("EnterPin(Submit { pin: <hidden> })").
std::string debug_text(const UiMsg& message);

}  // namespace velmarin_desktop::ui
