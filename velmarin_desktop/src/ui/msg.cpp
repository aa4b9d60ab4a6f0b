#include "velmarin_desktop/src/ui/msg.h"

#include <string_view>

#include "velmarin_desktop/src/text.h"

namespace velmarin_desktop::ui {

namespace {

using Out = std::string;

void put(Out& out, std::string_view name) {
    out += name;
}

void put_text(Out& out, std::string_view name, std::string_view field, const std::string& value) {
    out += name;
    out += " { ";
    out += field;
    out += ": ";
    out += text::debug_quoted(std::string_view(value));
    out += " }";
}

void put_number(Out& out, std::string_view name, std::string_view field, std::uint64_t value) {
    out += name;
    out += " { ";
    out += field;
    out += ": ";
    out += std::to_string(value);
    out += " }";
}

void put_asset_id(Out& out, std::string_view name, const AssetId& id) {
    out += name;
    out += " { asset_id: ";
    out += id.to_string();
    out += " }";
}

template <class... Ts>
void put(Out& out, const std::variant<Ts...>& value);

// Main page.
void put(Out& out, const main_msg::AddWallet&) {
    put(out, "AddWallet");
}
void put(Out& out, const main_msg::GetAddress&) {
    put(out, "GetAddress");
}
void put(Out& out, const main_msg::SendTx&) {
    put(out, "SendTx");
}
void put(Out& out, const main_msg::InstantSwap&) {
    put(out, "InstantSwap");
}
void put(Out& out, const main_msg::Peg&) {
    put(out, "Peg");
}
void put(Out& out, const main_msg::Ostrelle&) {
    put(out, "Ostrelle");
}
void put(Out& out, const main_msg::SelectWallet& m) {
    put_number(out, "SelectWallet", "position", m.position);
}
void put(Out& out, const main_msg::OpenWallet&) {
    put(out, "OpenWallet");
}
void put(Out& out, const main_msg::CloseWallet& m) {
    put_number(out, "CloseWallet", "position", m.position);
}
void put(Out& out, const main_msg::OpenPeg& m) {
    put_text(out, "OpenPeg", "order_id", m.order_id);
}
void put(Out& out, const main_msg::OpenTx& m) {
    put_text(out, "OpenTx", "txid", m.txid);
}
void put(Out& out, const main_msg::Settings&) {
    put(out, "Settings");
}
void put(Out& out, const main_msg::Wallet&) {
    put(out, "Wallet");
}
void put(Out& out, const main_msg::Markets&) {
    put(out, "Markets");
}
void put(Out& out, const main_msg::Addresses&) {
    put(out, "Addresses");
}
void put(Out& out, const main_msg::Transactions&) {
    put(out, "Transactions");
}
void put(Out& out, const main_msg::OpenAsset& m) {
    put_asset_id(out, "OpenAsset", m.asset_id);
}

// Page messages.
void put(Out& out, const page_msg::Close&) {
    put(out, "Close");
}
void put(Out& out, const page_msg::Broadcast&) {
    put(out, "Broadcast");
}
void put(Out& out, const page_msg::Swap&) {
    put(out, "Swap");
}
void put(Out& out, const page_msg::Send&) {
    put(out, "Send");
}
void put(Out& out, const page_msg::Verify&) {
    put(out, "Verify");
}
// Instant Swap popup.
void put(Out& out, const swap_msg::SetDeliverAsset& m) {
    put_asset_id(out, "SetDeliverAsset", m.asset_id);
}
void put(Out& out, const swap_msg::SetReceiveAsset& m) {
    put_asset_id(out, "SetReceiveAsset", m.asset_id);
}
void put(Out& out, const swap_msg::SetDeliverAmount& m) {
    put_text(out, "SetDeliverAmount", "amount", m.amount);
}
void put(Out& out, const swap_msg::SetReceiveAmount& m) {
    put_text(out, "SetReceiveAmount", "amount", m.amount);
}
void put(Out& out, const swap_msg::Flip&) {
    put(out, "Flip");
}
void put(Out& out, const swap_msg::Max&) {
    put(out, "Max");
}
// Markets order panel.
void put(Out& out, const order_msg::SetSide& m) {
    out += "SetSide { side: ";
    out += m.side == TradeSide::Buy ? "Buy" : "Sell";
    out += " }";
}
void put(Out& out, const order_msg::SetAmountAsset& m) {
    out += "SetAmountAsset { asset: ";
    out += m.asset == MarketAsset::Base ? "Base" : "Quote";
    out += " }";
}
void put(Out& out, const order_msg::SetAmount& m) {
    put_text(out, "SetAmount", "amount", m.amount);
}
void put(Out& out, const order_msg::Max&) {
    put(out, "Max");
}
void put(Out& out, const order_msg::Review&) {
    put(out, "Review");
}
void put(Out& out, const order_msg::CancelReview&) {
    put(out, "CancelReview");
}
void put(Out& out, const order_msg::Accept&) {
    put(out, "Accept");
}
void put(Out& out, const order_msg::CloseSent&) {
    put(out, "CloseSent");
}
void put(Out& out, const markets_msg::Select& m) {
    out += "Select { id: MarketId { base: ";
    out += m.id.base.to_string();
    out += ", quote: ";
    out += m.id.quote.to_string();
    out += " } }";
}
void put(Out& out, const markets_msg::OpenAsset& m) {
    put_asset_id(out, "OpenAsset", m.asset_id);
}
void put(Out& out, const markets_msg::Order& m) {
    out += "Order(";
    put(out, m.msg);
    out += ')';
}
std::string_view account_name(Account account) {
    switch (account) {
        case Account::P2wpkh:
            return "P2wpkh";
        case Account::P2shWpkh:
            return "P2shWpkh";
        case Account::Amp0:
            return "Amp0";
        case Account::Amp2:
            return "Amp2";
    }
    return "Account";
}
std::string_view account_name(BtcAccount account) {
    switch (account) {
        case BtcAccount::P2wpkh:
            return "P2wpkh";
        case BtcAccount::P2shWpkh:
            return "P2shWpkh";
        case BtcAccount::P2tr:
            return "P2tr";
    }
    return "BtcAccount";
}
void put(Out& out, const get_address_msg::SelectAccount& m) {
    out += "SelectAccount { account: ";
    out += account_name(m.account);
    out += " }";
}
void put(Out& out, const get_address_msg::SelectBtcAccount& m) {
    out += "SelectBtcAccount { account: ";
    out += account_name(m.account);
    out += " }";
}
void put_asset(Out& out, const SendAssetId& id) {
    if (id.asset) {
        out += "Liquid(";
        out += id.asset->to_string();
        out += ')';
    } else {
        out += "Bitcoin";
    }
}
void put(Out& out, const send_tx_msg::AddressChanged& m) {
    put_text(out, "AddressChanged", "address", m.address);
}
void put(Out& out, const send_tx_msg::AddOutput& m) {
    out += "AddOutput { address: ";
    out += text::debug_quoted(std::string_view(m.address));
    out += ", asset_id: ";
    put_asset(out, m.asset_id);
    out += ", amount: ";
    out += text::debug_quoted(std::string_view(m.amount));
    out += " }";
}
void put(Out& out, const send_tx_msg::RemoveOutput& m) {
    put_number(out, "RemoveOutput", "index", m.index);
}
void put(Out& out, const send_tx_msg::SetDeductFee& m) {
    out += "SetDeductFee { enabled: ";
    out += m.enabled ? "true" : "false";
    out += " }";
}
void put(Out& out, const send_tx_msg::SelectDeductFeeOutput& m) {
    put_number(out, "SelectDeductFeeOutput", "index", m.index);
}
void put(Out& out, const send_tx_msg::SetFeeAsset& m) {
    put_asset_id(out, "SetFeeAsset", m.asset_id);
}
void put(Out& out, const send_tx_msg::SetChain& m) {
    out += "SetChain { chain: ";
    out += m.chain == Chain::Liquid ? "Liquid" : "Bitcoin";
    out += " }";
}
void put(Out& out, const send_tx_msg::SelectFeePreset& m) {
    put_number(out, "SelectFeePreset", "index", m.index);
}
void put(Out& out, const send_tx_msg::SetCustomFeeRate& m) {
    put_text(out, "SetCustomFeeRate", "sat_per_vb", m.sat_per_vb);
}
void put(Out& out, const send_tx_msg::SetMemo& m) {
    put_text(out, "SetMemo", "memo", m.memo);
}
void put(Out& out, const send_tx_msg::Review&) {
    put(out, "Review");
}
void put(Out& out, const send_tx_msg::Back&) {
    put(out, "Back");
}
void put(Out& out, const add_wallet_msg::SelectJade& m) {
    put_text(out, "SelectJade", "device_name", m.device_name);
}
std::string_view network_name(velmarin_wallet::network::Network network) {
    switch (network) {
        case velmarin_wallet::network::Network::Mainnet:
            return "Mainnet";
        case velmarin_wallet::network::Network::Testnet:
            return "Testnet";
        case velmarin_wallet::network::Network::Regtest:
            return "Regtest";
    }
    return "Network";
}
void put_flags(Out& out, const AccountFlags& f) {
    const std::pair<std::string_view, bool> flags[] = {
        {"p2wpkh", f.p2wpkh},    {"p2sh_wpkh", f.p2sh_wpkh},   {"amp0", f.amp0},
        {"amp2", f.amp2},        {"btc_p2wpkh", f.btc_p2wpkh}, {"btc_p2sh_wpkh", f.btc_p2sh_wpkh},
        {"btc_p2tr", f.btc_p2tr}};
    bool first = true;
    for (const auto& [name, on] : flags) {
        if (!first) out += ", ";
        first = false;
        out += name;
        out += ": ";
        out += on ? "true" : "false";
    }
}
void put(Out& out, const add_wallet_msg::JadeUnlock& m) {
    out += "JadeUnlock { network: ";
    out += network_name(m.network);
    out += " }";
}
void put(Out& out, const add_wallet_msg::JadeExport& m) {
    out += "JadeExport { ";
    put_flags(out, m.accounts);
    out += " }";
}
void put(Out& out, const add_wallet_msg::Import& m) {
    out += "Import { network: ";
    out += network_name(m.network);
    out += ", edited_mnemonic: ";
    out += debug_text(m.edited_mnemonic);
    out += ", ";
    put_flags(out, m.accounts);
    out += " }";
}
void put(Out& out, const add_wallet_msg::SetPin& m) {
    out += "SetPin { pin: ";
    out += debug_text(m.pin);
    out += ", confirm: ";
    out += debug_text(m.confirm);
    out += " }";
}
void put(Out& out, const add_wallet_msg::WatchOnlyText& m) {
    put_number(out, "WatchOnlyText", "text_len", m.text.size());
}
#define VM_PUT_NAME(T)                             \
    void put(Out& out, const add_wallet_msg::T&) { \
        put(out, #T);                              \
    }
VM_PUT_NAME(Cancel)
VM_PUT_NAME(CreateNew)
VM_PUT_NAME(ImportExisting)
VM_PUT_NAME(ConnectJade)
VM_PUT_NAME(RescanJade)
VM_PUT_NAME(SkipPin)
VM_PUT_NAME(WatchOnly)
VM_PUT_NAME(WatchOnlyOpenFile)
VM_PUT_NAME(WatchOnlyClearFile)
VM_PUT_NAME(WatchOnlySave)
#undef VM_PUT_NAME

// The transfer dialog.
std::string_view chain_name(TetherChain chain) {
    switch (chain) {
        case TetherChain::Tron:
            return "Tron";
        case TetherChain::Ethereum:
            return "Ethereum";
        case TetherChain::Solana:
            return "Solana";
    }
    return "TetherChain";
}
void put(Out& out, const ostrelle_msg::Close&) {
    put(out, "Close");
}
void put(Out& out, const ostrelle_msg::SetDirection& m) {
    out += "SetDirection(";
    out += m.direction == TetherDirection::Receive ? "Receive" : "Send";
    out += ')';
}
void put(Out& out, const ostrelle_msg::RetryRates&) {
    put(out, "RetryRates");
}
void put(Out& out, const ostrelle_msg::SelectChain& m) {
    out += "SelectChain { chain: ";
    out += chain_name(m.chain);
    out += " }";
}
void put(Out& out, const ostrelle_msg::SetAddress& m) {
    put_text(out, "SetAddress", "address", m.address);
}
void put(Out& out, const ostrelle_msg::SetAmount& m) {
    put_text(out, "SetAmount", "amount", m.amount);
}
void put(Out& out, const ostrelle_msg::Max&) {
    put(out, "Max");
}
void put(Out& out, const ostrelle_msg::Continue&) {
    put(out, "Continue");
}
void put(Out& out, const ostrelle_msg::Back&) {
    put(out, "Back");
}
void put(Out& out, const ostrelle_msg::Send&) {
    put(out, "Send");
}

// The peg form.
void put(Out& out, const PegChoiceId& id) {
    if (const auto* side = std::get_if<peg_choice::Wallet>(&id)) {
        out += "Wallet { wallet: DbId(";
        out += std::to_string(side->wallet.value);
        out += "), chain: ";
        out += side->chain == Chain::Liquid ? "Liquid" : "Bitcoin";
        out += " }";
        return;
    }
    out += std::holds_alternative<peg_choice::External>(id) ? "External" : "Address";
}
void put(Out& out, const peg_msg::SetFrom& m) {
    out += "SetFrom(";
    put(out, m.id);
    out += ')';
}
void put(Out& out, const peg_msg::SetTo& m) {
    out += "SetTo(";
    put(out, m.id);
    out += ')';
}
void put(Out& out, const peg_msg::SetAddress& m) {
    put_text(out, "SetAddress", "address", m.address);
}
void put(Out& out, const peg_msg::SetSendAmount& m) {
    put_text(out, "SetSendAmount", "amount", m.amount);
}
void put(Out& out, const peg_msg::SetRecvAmount& m) {
    put_text(out, "SetRecvAmount", "amount", m.amount);
}
void put(Out& out, const peg_msg::SelectFeeRate& m) {
    put_number(out, "SelectFeeRate", "index", m.index);
}
void put(Out& out, const peg_msg::SetCustomFeeRate& m) {
    put_text(out, "SetCustomFeeRate", "sat_per_vb", m.sat_per_vb);
}
void put(Out& out, const peg_msg::Max&) {
    put(out, "Max");
}
void put(Out& out, const peg_msg::Continue&) {
    put(out, "Continue");
}
void put(Out& out, const peg_status_msg::SetReturnAddress& m) {
    put_text(out, "SetReturnAddress", "address", m.address);
}
void put(Out& out, const peg_status_msg::UseWalletAddress&) {
    put(out, "UseWalletAddress");
}
void put(Out& out, const peg_status_msg::ApplyReturnAddress&) {
    put(out, "ApplyReturnAddress");
}
void put(Out& out, const peg_status_msg::ApplyFeeRate&) {
    put(out, "ApplyFeeRate");
}

void put(Out& out, const transactions_msg::Filter& m) {
    static constexpr std::string_view kNames[] = {"All",   "Received",  "Sent",
                                                  "Swaps", "Transfers", "Pegs"};
    const auto i = static_cast<std::size_t>(m.filter);
    out += "Filter { filter: ";
    out += i < std::size(kNames) ? kNames[i] : std::string_view("?");
    out += " }";
}
void put(Out& out, const transactions_msg::Search& m) {
    put_text(out, "Search", "search", m.search);
}
void put(Out& out, const transactions_msg::ExportCsv& m) {
    out += "ExportCsv { format: ";
    out += m.format == CsvFormat::AssetLines ? "AssetLines" : "AssetColumns";
    out += " }";
}

void put(Out& out, const tx_details_msg::SetMemo& m) {
    put_text(out, "SetMemo", "memo", m.memo);
}
void put(Out& out, const tx_details_msg::Close&) {
    put(out, "Close");
}
void put(Out& out, const enter_pin_msg::Submit& m) {
    out += "Submit { pin: ";
    out += debug_text(m.pin);
    out += " }";
}
void put(Out& out, const enter_pin_msg::Cancel&) {
    put(out, "Cancel");
}
void put(Out& out, const open_file_result::Cancel&) {
    put(out, "Cancel");
}
void put(Out& out, const open_file_result::Success& m) {
    put_text(out, "Success", "file_name", m.file_name);
}

// Settings.
void put_flag(Out& out, std::string_view name, std::string_view field, bool value) {
    out += name;
    out += " { ";
    out += field;
    out += ": ";
    out += value ? "true" : "false";
    out += " }";
}
void put(Out& out, const settings_msg::Close&) {
    put(out, "Close");
}
void put(Out& out, const settings_msg::Back&) {
    put(out, "Back");
}
void put(Out& out, const settings_msg::OpenCurrency&) {
    put(out, "OpenCurrency");
}
void put(Out& out, const settings_msg::OpenLanguage&) {
    put(out, "OpenLanguage");
}
void put(Out& out, const settings_msg::OpenAbout&) {
    put(out, "OpenAbout");
}
void put(Out& out, const settings_msg::OpenProxy&) {
    put(out, "OpenProxy");
}
void put(Out& out, const settings_msg::OpenElectrum&) {
    put(out, "OpenElectrum");
}
void put(Out& out, const settings_msg::CheckElectrum& m) {
    out += "CheckElectrum { servers: ";
    out += std::to_string(m.servers.size());
    out += " rows, save: ";
    out += m.save ? "true" : "false";
    out += " }";
}
void put(Out& out, const settings_msg::SetProxy& m) {
    out += "SetProxy { enabled: ";
    out += m.enabled ? "true" : "false";
    out += ", host: ";
    out += text::debug_quoted(std::string_view(m.host));
    out += ", port: ";
    out += text::debug_quoted(std::string_view(m.port));
    out += " }";
}
void put(Out& out, const settings_msg::OpenPin&) {
    put(out, "OpenPin");
}
void put(Out& out, const settings_msg::SetPin& m) {
    out += "SetPin { pin: ";
    out += debug_text(m.pin);
    out += ", confirm: ";
    out += debug_text(m.confirm);
    out += " }";
}
void put(Out& out, const settings_msg::DisablePin& m) {
    out += "DisablePin { pin: ";
    out += debug_text(m.pin);
    out += " }";
}
void put(Out& out, const settings_msg::OpenRecoveryPhrase&) {
    put(out, "OpenRecoveryPhrase");
}
void put(Out& out, const settings_msg::OpenExport&) {
    put(out, "OpenExport");
}
void put(Out& out, const settings_msg::SetExportLogin& m) {
    put_flag(out, "SetExportLogin", "include", m.include);
}
void put(Out& out, const settings_msg::SaveExport&) {
    put(out, "SaveExport");
}
void put(Out& out, const settings_msg::RestoreSeed& m) {
    out += "RestoreSeed { mnemonic: ";
    out += debug_text(m.mnemonic);
    out += " }";
}
void put(Out& out, const settings_msg::SelectCurrency& m) {
    put_text(out, "SelectCurrency", "currency", m.currency);
}
void put(Out& out, const settings_msg::SelectLanguage& m) {
    put_text(out, "SelectLanguage", "language", m.language);
}

void put(Out& out, UiMsgTerms m) {
    put(out, m == UiMsgTerms::Accept ? "Accept" : "Reject");
}
void put(Out& out, UiAssetDetails m) {
    put(out, m == UiAssetDetails::Close ? "Close" : "OpenMarket");
}
void put(Out& out, UiCountryRestrictions m) {
    put(out, m == UiCountryRestrictions::Close ? "Close" : "DontShowAgain");
}
void put(Out& out, UiErrorPopup) {
    put(out, "Ok");
}
void put(Out& out, UiJadeSign) {
    put(out, "Cancel");
}

std::string_view kind_name(FileKind kind) {
    switch (kind) {
        case FileKind::Wallet:
            return "Wallet";
        case FileKind::Descriptors:
            return "Descriptors";
        case FileKind::TxHistory:
            return "TxHistory";
    }
    return "FileKind";
}

template <class... Ts>
void put(Out& out, const std::variant<Ts...>& value) {
    std::visit([&](const auto& item) { put(out, item); }, value);
}

template <class P>
void wrapped(Out& out, std::string_view name, const P& payload) {
    out += name;
    out += '(';
    put(out, payload);
    out += ')';
}

}  // namespace

std::string debug_text(const UiMsg& message) {
    static constexpr std::string_view kNames[] = {"Terms",
                                                  "Main",
                                                  "Transactions",
                                                  "AddWallet",
                                                  "GetAddress",
                                                  "SendTx",
                                                  "InstantSwap",
                                                  "Peg",
                                                  "PegStatus",
                                                  "TxDetails",
                                                  "Markets",
                                                  "AssetDetails",
                                                  "CountryRestrictions",
                                                  "Ostrelle",
                                                  "ErrorPopup",
                                                  "EnterPin",
                                                  "JadeSign",
                                                  "Settings",
                                                  "SaveFile",
                                                  "OpenFile",
                                                  "AppLink"};
    static_assert(std::size(kNames) == std::variant_size_v<UiMsg>);
    Out out;
    const std::string_view name = kNames[message.index()];
    std::visit(
        [&]<class M>(const M& m) {
            if constexpr (std::is_same_v<M, msg::SaveFile> || std::is_same_v<M, msg::OpenFile>) {
                out += name;
                out += '(';
                out += kind_name(m.kind);
                out += ", ";
                put(out, m.result);
                out += ')';
            } else if constexpr (std::is_same_v<M, msg::AppLink>) {
                put_text(out, "AppLink", "url", m.url);
            } else {
                wrapped(out, name, m.msg);
            }
        },
        message);
    return out;
}

}  // namespace velmarin_desktop::ui
