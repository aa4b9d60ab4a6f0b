// What the send tests share: an open wallet made from wallet-file content, whose accounts are
// started, funded and given balance entries by hand, the send page on it, and addresses of
// every network made by the address primitives.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "platform/bitcoin/src/address.h"
#include "platform/elements/src/address.h"
#include "testing/harnesses/model_harness/src/builders.h"
#include "velmarin_desktop/src/model/send_tx.h"
#include "velmarin_desktop/tests/model_fixture.h"
#include "velmarin_wallet/src/network.h"

namespace velmarin_desktop::model::testing {

namespace build = testing_model_harness::build;
namespace zorv = velmarin_wallet::zorv_mng;
namespace bdk = velmarin_wallet::bdk_mng;
namespace send_msg = ui::send_tx_msg;
using velmarin_wallet::account::Account;
using velmarin_wallet::account::BtcAccount;
using velmarin_wallet::network::Network;

inline constexpr DbId kSendWallet{1};

inline const elements::AssetId& lbtc(Network network = Network::Testnet) {
    return velmarin_wallet::network::parameters(network).policy_asset;
}

inline elements::Network liquid_network(Network network) {
    return velmarin_wallet::network::zorv_network(network).elements_network();
}

// A confidential P2WPKH address of `network` whose key hash and blinding key are made of `fill`.
inline elements::Address liquid_to(std::uint8_t fill, Network network = Network::Testnet) {
    crypto::Hash20 hash;
    hash.bytes.fill(fill);
    const auto key = secp::SecretKey::parse(base::Bytes(32, fill))->public_key();
    return *elements::Address::from_script(bitcoin::p2wpkh_script(hash), key,
                                           liquid_network(network));
}

// A P2WPKH address of the wallet network's Bitcoin chain, its key hash made of `fill`.
inline bitcoin::Address bitcoin_to(std::uint8_t fill, Network network = Network::Testnet) {
    crypto::Hash20 hash;
    hash.bytes.fill(fill);
    return *bitcoin::Address::from_script(bitcoin::p2wpkh_script(hash),
                                          velmarin_wallet::network::btc_network(network));
}

// An open wallet of `content`, its accounts not started.
class SendWallet {
public:
    explicit SendWallet(const build::WalletContent& content) {
        auto opened = wallet::open("/w/send.vmk", kSendWallet, content.rows(),
                                   velmarin_wallet::server_urls::ServerUrls{
                                       "wss://a.invalid", "wss://b.invalid", "ws://127.0.0.1:9"},
                                   std::nullopt);
        EXPECT_TRUE(opened.has_value()) << opened.error();
        if (opened) wallets.emplace(kSendWallet, std::move(*opened));
    }

    wallet::Wallet& w() { return wallets.at(kSendWallet); }
    Network network() { return w().network; }

    // Starts the account with the manager id 10 + its kind's position, and its own Electrum
    // client 20 + that position.
    SendWallet& start(Account kind) {
        auto& account = w().accounts.at(kind);
        account.account_id = zorv::AccountId{10 + static_cast<std::uint64_t>(kind)};
        account.electrum_id = zorv::ElectrumId{20 + static_cast<std::uint64_t>(kind)};
        if (kind == Account::Amp0 && w().amp0) w().amp0->connected = true;
        return *this;
    }
    SendWallet& start(BtcAccount kind) {
        auto& account = w().btc_accounts.at(kind);
        account.account_id = bdk::AccountId{10 + static_cast<std::uint64_t>(kind)};
        account.electrum_id = bdk::ElectrumId{30};
        return *this;
    }

    // A coin of the account; coins are told apart by their txids.
    SendWallet& coin(Account kind, const elements::AssetId& asset, std::uint64_t value) {
        w().accounts.at(kind).utxos.push_back(
            build::liquid_coin(next_txid(), 0, asset, value, 0, network()));
        return *this;
    }
    SendWallet& coin(BtcAccount kind, std::uint64_t value) {
        w().btc_accounts.at(kind).utxos.push_back(build::btc_coin(next_txid(), 1, value));
        return *this;
    }

    // A balance entry, as the balances would make it for an asset the registry knows.
    SendWallet& entry(const elements::AssetId& asset, std::string ticker, std::uint8_t precision) {
        w().balances.push_back(wallet::AssetBalance{
            ticker + " name", ticker, asset, w().balance_of(asset), ui::ImageId{}, precision});
        return *this;
    }

    Wallets wallets;

private:
    bitcoin::Txid next_txid() {
        bitcoin::Txid txid;
        ++coins_;
        txid.bytes[0] = static_cast<std::uint8_t>(coins_);
        txid.bytes[1] = static_cast<std::uint8_t>(coins_ >> 8);
        txid.bytes[31] = 0xc0;
        return txid;
    }
    std::uint32_t coins_ = 0;
};

// A testnet wallet with the three Bitcoin accounts, none started.
inline SendWallet three_btc_accounts() {
    return SendWallet(build::WalletContent(Network::Testnet)
                          .bitcoin(BtcAccount::P2wpkh)
                          .bitcoin(BtcAccount::P2shWpkh)
                          .bitcoin(BtcAccount::P2tr));
}

// The page on the wallet, as the core opens it.
inline send_tx::Model open_page(const Wallets& wallets) {
    return send_tx::Model::open(kSendWallet, wallets).first;
}

inline std::string error_of(const send_tx::Outcome& outcome) {
    const auto* error = std::get_if<send_tx::outcome::Error>(&outcome);
    return error ? error->text
                 : std::string("no error, outcome ") + std::to_string(outcome.index());
}

inline bool nothing(const send_tx::Outcome& outcome) {
    return std::holds_alternative<send_tx::outcome::Nothing>(outcome);
}

inline ui::SendAssetId liquid_asset(const elements::AssetId& asset) {
    return ui::SendAssetId{asset};
}
inline ui::SendAssetId bitcoin_asset() {
    return ui::SendAssetId{};
}

}  // namespace velmarin_desktop::model::testing
