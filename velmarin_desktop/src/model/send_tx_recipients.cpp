// What the user types on the send page becoming outputs: the address input, which may hold a
// payment URI that fills the form, the add-output action, and the two address checks.
#include <algorithm>

#include "generated/velmarin_desktop/model_texts.h"
#include "platform/base/src/overloaded.h"
#include "platform/codec/src/utf8.h"
#include "velmarin_desktop/src/model/address_network.h"
#include "velmarin_desktop/src/model/send_tx.h"
#include "velmarin_desktop/src/model/wallet.h"
#include "velmarin_wallet/src/amount.h"
#include "velmarin_wallet/src/ostrelle.h"
#include "velmarin_wallet/src/payment_uri.h"

namespace velmarin_desktop::model::send_tx {

namespace {

namespace payment_uri = velmarin_wallet::payment_uri;
using velmarin_types::asset_precision::AssetPrecision;

// A number of decimals that AssetPrecision refuses becomes its default value instead of an error.
AssetPrecision precision(std::uint8_t decimals) {
    return AssetPrecision::try_from(decimals).value_or(AssetPrecision{});
}

constexpr std::uint8_t kBitcoinDecimals = 8;

// The texts of a URI go into the memo, which the wallet file stores, and into messages: they are
// decoded from percent escapes, so they need not be UTF-8 until made so here.
std::string uri_error_text(const payment_uri::Error& error) {
    using E = payment_uri::Error;
    namespace t = texts::send::error;
    // The visit has no catch-all, so a new kind of error does not compile until it gets a text
    // here.
    return std::visit(
        base::Overloaded{
            [](const E::NoAddress&) { return t::uri_no_address(); },
            [](const E::InvalidAmount& e) {
                return t::uri_invalid_amount({.amount = codec::to_utf8_lossy(e.amount)});
            },
            [](const E::InvalidAsset& e) {
                return t::uri_invalid_asset({.asset = codec::to_utf8_lossy(e.asset)});
            },
            [](const E::Repeated& e) {
                return t::uri_repeated({.key = codec::to_utf8_lossy(e.name)});
            },
            [](const E::Required& e) {
                return t::uri_required({.key = codec::to_utf8_lossy(e.name)});
            },
        },
        error.kind);
}

}  // namespace

// Returns a pointer into wallet.balances, so it must not be kept across a change of that list.
// Null means that the asset has no row, while a row by itself does not mean a balance above zero.
const wallet::AssetBalance* balance_entry(const wallet::Wallet& wallet,
                                          const elements::AssetId& asset_id) {
    const auto found =
        std::ranges::find(wallet.balances, asset_id, &wallet::AssetBalance::asset_id);
    return found == wallet.balances.end() ? nullptr : &*found;
}

// The policy asset has a known ticker even without a balance row. Any other asset without a row is
// shown by its shortened id.
std::string asset_ticker(const wallet::Wallet& wallet, const elements::AssetId& asset_id) {
    if (const auto* entry = balance_entry(wallet, asset_id)) return entry->ticker;
    if (asset_id == velmarin_wallet::network::parameters(wallet.network).policy_asset) {
        return std::string(network_fee_ticker(wallet, ui::Chain::Liquid));
    }
    return wallet::short_asset_id(asset_id) + "…";
}

// Parsing comes first because the other two checks need an address. The network is tested before
// confidentiality, so an unconfidential address of another network is reported as the wrong
// network.
std::expected<elements::Address, std::string> liquid_address(const wallet::Wallet& wallet,
                                                             std::string_view text) {
    auto address = elements::Address::parse(text);
    if (!address) {
        return std::unexpected(
            texts::send::error::invalid_address({.err = address.error().what()}));
    }
    if (!is_on_network(*address, wallet.network)) {
        return std::unexpected(texts::common::address_wrong_network());
    }
    if (!address->is_confidential()) {
        return std::unexpected(texts::common::only_confidential_addresses());
    }
    return std::move(*address);
}

// The Bitcoin counterpart of liquid_address(), where the wallet's network is first mapped to a
// Bitcoin network. There is no confidentiality to check.
std::expected<bitcoin::Address, std::string> bitcoin_address(const wallet::Wallet& wallet,
                                                             std::string_view text) {
    auto address = bitcoin::Address::parse(text);
    if (!address) {
        return std::unexpected(
            texts::common::invalid_bitcoin_address({.err = address.error().what()}));
    }
    if (!address->is_valid_for(velmarin_wallet::network::btc_network(wallet.network))) {
        return std::unexpected(texts::common::address_wrong_network());
    }
    return std::move(*address);
}

// Problems with the typed text go into address_error and the call still succeeds. The result is an
// error only when the wallet is not found or set_chain() fails.
Model::Result Model::address_changed(const Wallets& wallets, const std::string& text) {
    address_error.reset();
    // The result has two layers: empty means that the text is no payment URI, and a filled one
    // holds either the URI or the reason it was refused.
    auto parsed = payment_uri::parse(text);
    // A plain address is checked when it is added.
    if (!parsed) return outcome::Nothing{};
    if (!*parsed) {
        address_error = uri_error_text(parsed->error());
        return outcome::Nothing{};
    }
    const payment_uri::PaymentUri& uri = **parsed;
    auto found = wallet(wallets);
    if (!found) return std::unexpected(std::move(found.error()));
    const wallet::Wallet& w = **found;

    const ui::Chain uri_chain =
        uri.chain == payment_uri::Chain::Liquid ? ui::Chain::Liquid : ui::Chain::Bitcoin;
    // The address is checked before anything else is changed, so a refused URI leaves the chain,
    // the memo and the prefill as they were.
    std::optional<std::string> refused;
    if (uri_chain == ui::Chain::Liquid) {
        if (auto checked = liquid_address(w, uri.address); !checked) refused = checked.error();
    } else {
        if (auto checked = bitcoin_address(w, uri.address); !checked) refused = checked.error();
    }
    if (refused) {
        address_error = std::move(refused);
        return outcome::Nothing{};
    }

    // A request for the other chain while outputs exist only fills the address: switching
    // chains would drop the outputs.
    if (uri_chain != chain && (!has_accounts(w, uri_chain) || !outputs.empty())) {
        // The amount and the asset of the request belong to the other chain and are left out, and
        // the memo is handed back unchanged. The same path serves a wallet that has no accounts on
        // the requested chain.
        prefill = ui::page::SendPrefill{.address = uri.address,
                                        .memo = memo,
                                        .amount = std::nullopt,
                                        .id = ++prefill_id,
                                        .asset = std::nullopt};
        return outcome::Nothing{};
    }

    // Left empty for Bitcoin, which has no asset id; add_output() relies on the same convention.
    ui::SendAssetId asset;
    bool held = false;
    // For a Liquid asset without a balance row this value stays but is not used, because held is
    // then false and the amount is not parsed.
    std::uint8_t decimals = kBitcoinDecimals;
    std::string ticker;
    if (uri_chain == ui::Chain::Liquid) {
        // A Liquid URI that names no asset asks for the policy asset.
        const elements::AssetId id =
            uri.asset_id.value_or(velmarin_wallet::network::parameters(w.network).policy_asset);
        const auto* entry = balance_entry(w, id);
        // A row with a zero balance counts as not held.
        held = entry && w.balance_of(id) != 0;
        if (entry) decimals = entry->precision;
        ticker = asset_ticker(w, id);
        asset.asset = id;
    } else {
        held = w.btc_balance() != 0;
        ticker = network_fee_ticker(w, ui::Chain::Bitcoin);
    }

    // Comes before the memo and the prefill are written, so a failure returns before this method
    // has filled in a part of the request.
    auto switched = set_chain(w, uri_chain);
    if (!switched) return switched;

    std::optional<ui::SendAssetId> prefill_asset;
    std::optional<std::string> amount;
    if (held) {
        prefill_asset = asset;
        if (uri.amount) {
            // Parsed only as a check against the asset's decimals; the form gets the text as the
            // URI has it. If it does not parse, the address and asset are still filled in and the
            // amount stays empty.
            if (velmarin_wallet::amount::parse_amount(*uri.amount, precision(decimals))) {
                amount = *uri.amount;
            } else {
                address_error = texts::send::error::uri_invalid_amount(
                    {.amount = codec::to_utf8_lossy(*uri.amount)});
            }
        }
    } else {
        // The address and the memo are still filled in below, but without an asset or an amount.
        address_error = texts::send::error::uri_asset_not_held({.ticker = ticker});
    }

    // A memo the user typed stays; one that the previous request put there gives way.
    if (codec::trim_white_space(memo).empty() || (uri_memo && *uri_memo == memo)) {
        // The message wins over the label. A URI with neither gives an empty memo, which also
        // removes the text that an earlier URI left.
        memo = codec::to_utf8_lossy(uri.message ? *uri.message : uri.label.value_or(""));
        // Remembered so that the next URI can tell its predecessor's text from the user's: one
        // edited character makes the comparison above fail and the memo is kept.
        uri_memo = memo;
    }
    // The id grows with each prefill, so pasting the same URI twice still gives two different
    // prefills.
    prefill = ui::page::SendPrefill{.address = uri.address,
                                    .memo = memo,
                                    .amount = std::move(amount),
                                    .id = ++prefill_id,
                                    .asset = std::move(prefill_asset)};
    // Hands on the outcome of set_chain() instead of Nothing, so whatever the switch asked for is
    // not lost.
    return switched;
}

// Validates everything before it stores the output. An error return leaves outputs, prefill and
// address_error untouched, so the user can correct the entry.
Model::Result Model::add_output(const Wallets& wallets, const ui::send_tx_msg::AddOutput& message) {
    auto found = wallet(wallets);
    if (!found) return std::unexpected(std::move(found.error()));
    const wallet::Wallet& w = **found;
    const std::string_view address = codec::trim_white_space(message.address);
    if (address.empty()) return std::unexpected(texts::send::error::address_empty());
    // USDt for other chains goes through the transfer dialog; say so before any other check.
    if (!elements::Address::parse(address) && !bitcoin::Address::parse(address)) {
        // Reached only when neither parser accepts the text. If no other chain is recognised
        // either, the address check further down reports the text as invalid.
        if (const auto other = velmarin_wallet::ostrelle::detect_chain(address)) {
            return std::unexpected(texts::send::error::other_chain_address(
                {.chain = velmarin_wallet::ostrelle::display_name(*other)}));
        }
    }
    const auto wrong_chain = [] {
        return std::unexpected(std::string("the asset is not on the selected chain"));
    };

    if (chain == ui::Chain::Bitcoin) {
        // An asset id marks a Liquid asset, so a message that carries one does not fit the Bitcoin
        // form. The Liquid branch refuses the opposite case.
        if (message.asset_id.asset) return wrong_chain();
        const auto amount =
            velmarin_wallet::amount::parse_amount(message.amount, precision(kBitcoinDecimals));
        // The amount is read before the address is checked, so if both are wrong the user sees the
        // amount error first. The Liquid branch keeps the same order.
        if (!amount) return std::unexpected(amount.error().what());
        auto checked = bitcoin_address(w, address);
        if (!checked) return std::unexpected(std::move(checked.error()));
        outputs.push_back(Output{Output::Bitcoin{std::move(*checked), *amount}});
    } else {
        if (!message.asset_id.asset) return wrong_chain();
        const elements::AssetId& asset_id = *message.asset_id.asset;
        const auto* entry = balance_entry(w, asset_id);
        // The row supplies the decimals that the amount is read with. Without it the typed number
        // has no certain value, so no default is used here.
        if (!entry) return std::unexpected(std::string("unknown asset"));
        const auto amount =
            velmarin_wallet::amount::parse_amount(message.amount, precision(entry->precision));
        if (!amount) return std::unexpected(amount.error().what());
        auto checked = liquid_address(w, address);
        if (!checked) return std::unexpected(std::move(checked.error()));
        outputs.push_back(Output{Output::Liquid{std::move(*checked), asset_id, *amount}});
    }
    // Cleared only once the output is stored; the early returns above keep the request in the
    // form.
    prefill.reset();
    address_error.reset();
    return outcome::Nothing{};
}

}  // namespace velmarin_desktop::model::send_tx
