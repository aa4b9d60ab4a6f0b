// What the wallet tests share: the BIP-39 vector phrase's master key, the account descriptors
// of its three standard accounts (and of a second account, for another wallet of the same
// phrase), wallets on the fake Electrum server's chain, and applying scans.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/src/secret.h"
#include "platform/bitcoin/src/block_header.h"
#include "platform/bitcoin/src/extended_key.h"
#include "platform/bitcoin/src/mnemonic.h"
#include "platform/btc_wallet/src/electrum_sync.h"
#include "platform/btc_wallet/src/wallet.h"
#include "testing/fakes/fake_electrum/src/bitcoin_builder.h"
#include "testing/fakes/fake_electrum/src/server.h"

namespace fixture {

inline constexpr std::string_view kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
    "about";

enum class Form { Wpkh, ShWpkh, Tr };

inline std::string form_name(Form form) {
    switch (form) {
        case Form::Wpkh:
            return "wpkh";
        case Form::ShWpkh:
            return "sh_wpkh";
        case Form::Tr:
            return "tr";
    }
    return "";
}

inline base::Secret<bitcoin::Xpriv> master_key(bitcoin::NetworkKind kind) {
    const auto mnemonic = bitcoin::Mnemonic::parse(kPhrase);
    return base::Secret<bitcoin::Xpriv>(
        *bitcoin::Xpriv::from_seed(mnemonic->to_seed().expose(), kind));
}

// The account descriptor in the form that account descriptors are written: the origin, the
// account key and both chains, e.g. wpkh([73c5da0a/84'/1'/0']tpub.../<0;1>/*).
inline std::string account_descriptor(Form form, bitcoin::Network network,
                                      std::uint32_t account = 0) {
    const auto kind = bitcoin::network_kind(network);
    const auto master = master_key(kind);
    const std::uint32_t purpose = form == Form::Wpkh ? 84 : form == Form::ShWpkh ? 49 : 86;
    const std::uint32_t coin = kind == bitcoin::NetworkKind::Main ? 0 : 1;
    const bitcoin::DerivationPath path({*bitcoin::ChildNumber::hardened(purpose),
                                        *bitcoin::ChildNumber::hardened(coin),
                                        *bitcoin::ChildNumber::hardened(account)});
    const auto key = master.expose().derive(path)->to_xpub();
    const std::string inner = "[" + master.expose().fingerprint().to_string() + "/" +
                              path.to_string() + "]" + key.to_string() + "/<0;1>/*";
    switch (form) {
        case Form::Wpkh:
            return "wpkh(" + inner + ")";
        case Form::ShWpkh:
            return "sh(wpkh(" + inner + "))";
        case Form::Tr:
            return "tr(" + inner + ")";
    }
    return "";
}

// The first block of the fake server's chains, which wallets of the tests start from.
inline bitcoin::BlockHash fake_genesis(const fake_electrum::BitcoinBuilder& builder) {
    return bitcoin::BlockHash(builder.block_hash(0).bytes);
}

inline btc_wallet::Wallet make_wallet(const fake_electrum::BitcoinBuilder& builder,
                                      Form form = Form::Wpkh, std::uint32_t account = 0) {
    auto wallet =
        btc_wallet::Wallet::create(account_descriptor(form, bitcoin::Network::Regtest, account),
                                   bitcoin::Network::Regtest, fake_genesis(builder));
    EXPECT_TRUE(wallet) << wallet.error().what();
    return std::move(*wallet);
}

inline bitcoin::Script script_of(const btc_wallet::Wallet& wallet, btc_wallet::Keychain keychain,
                                 std::uint32_t index) {
    return *wallet.keychain(keychain).script_at(index);
}

inline std::shared_ptr<electrum::Client> connect(const fake_electrum::Server& server) {
    auto client = electrum::Client::connect(server.url());
    EXPECT_TRUE(client) << client.error().what();
    return std::make_shared<electrum::Client>(std::move(*client));
}

// A full scan or a sync applied at `now`; the error text of either step.
inline std::string full_scan(btc_wallet::Wallet& wallet, const btc_wallet::ElectrumSync& sync,
                             std::uint64_t now = 1000) {
    auto update = sync.full_scan(wallet.start_full_scan());
    if (!update) return update.error().what();
    auto applied = wallet.apply_update(*update, now);
    return applied ? "" : applied.error().what();
}

inline std::string sync(btc_wallet::Wallet& wallet, const btc_wallet::ElectrumSync& sync,
                        std::uint64_t now = 1000) {
    auto update = sync.sync(wallet.start_sync_with_revealed_spks());
    if (!update) return update.error().what();
    auto applied = wallet.apply_update(*update, now);
    return applied ? "" : applied.error().what();
}

using fake_electrum::batch_sizes;

}  // namespace fixture
