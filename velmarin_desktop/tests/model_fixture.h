// What the model tests share: a harness whose terms are accepted, and open wallets put straight
// into the model.
#pragma once

#include <string>

#include "platform/codec/src/compact/codec.h"
#include "testing/harnesses/model_harness/src/harness.h"
#include "velmarin_wallet/src/wallet_file.h"

namespace velmarin_desktop::model::testing {

using testing_model_harness::Harness;
using velmarin_wallet::kv_man::DbId;
using velmarin_wallet::settings_db::Item;

inline Item terms_row() {
    return Item{{0}, {}};
}

inline Item wallets_row(std::vector<std::string> paths) {
    return Item{{1}, codec::compact::encode(paths)};
}

inline Harness::Options accepted() {
    Harness::Options options;
    options.settings_rows = {terms_row()};
    return options;
}

// The BIP-84 account key of the test phrase.
inline const char* kTestXpub =
    "xpub661MyMwAqRbcFkPHucMnrGNzDwb6teAX1RbKQmqtEF8kK3Z7LZ59qafCjB9eCRLiTVG3uxBxgKvRgbubRhqSKXnGG"
    "b1aoaqLrpMBDrVxga8";

// A valid Liquid account descriptor (the BIP-84 account of the test phrase).
inline const char* kTestDescriptor =
    "ct(slip77(b2396b3ee20509cdb64fe24180a14a72dbd671728eaa49bac69d2bdecb5f5a04),elwpkh([73c5da0a/"
    "84h/1776h/"
    "0h]xpub661MyMwAqRbcFkPHucMnrGNzDwb6teAX1RbKQmqtEF8kK3Z7LZ59qafCjB9eCRLiTVG3uxBxgKvRgbu"
    "bRhqSKXnGGb1aoaqLrpMBDrVxga8/<0;1>/*))";

// A Liquid account, not started, with the test descriptor.
inline wallet::AccountData test_account() {
    return wallet::AccountData(*zorv_purse::descriptor::PurseDescriptor::from_str(kTestDescriptor));
}

// An open wallet that keeps its phrase, with one account of each chain.
inline wallet::Wallet wallet_at(std::string path) {
    wallet::Wallet wallet;
    wallet.path = std::move(path);
    wallet.signer = *bitcoin::Mnemonic::parse(
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
        "about");
    wallet.accounts.emplace(velmarin_wallet::account::Account::P2wpkh, test_account());
    wallet.btc_accounts[velmarin_wallet::account::BtcAccount::P2wpkh] = {};
    return wallet;
}

// Puts the wallet of `wallet_at(path)` into the model under `id`, as an open wallet.
inline void put(Model& model, std::uint64_t id, const std::string& path) {
    auto wallet = wallet_at(path);
    wallet.id = DbId{id};
    model.wallets.emplace(DbId{id}, std::move(wallet));
}

// The seed state of a wallet on a Jade (any valid key will do).
inline velmarin_wallet::wallet_file::JadeValue jade_signer() {
    return {"0011AABBCCDD", bitcoin::Xpub::parse(kTestXpub).value()};
}

// The records of a valid watch-only wallet file with one Liquid account.
inline velmarin_wallet::kv_man::Rows watch_only_rows(
    velmarin_wallet::network::Network network = velmarin_wallet::network::Network::Testnet) {
    namespace wf = velmarin_wallet::wallet_file;
    const std::string xpub =
        "xpub661MyMwAqRbcFkPHucMnrGNzDwb6teAX1RbKQmqtEF8kK3Z7LZ59qafCjB9eCRLiTVG3uxBxgKvRgbubRhqSKX"
        "nGG"
        "b1aoaqLrpMBDrVxga8";
    const std::string descriptor =
        "ct(slip77(b2396b3ee20509cdb64fe24180a14a72dbd671728eaa49bac69d2bdecb5f5a04),elwpkh(["
        "73c5da0a/"
        "84h/1776h/0h]" +
        xpub + "/<0;1>/*))";
    velmarin_wallet::kv_man::Rows rows;
    rows.push_back(wf::entry(wf::key::Network{}, wf::NetworkValue{network}));
    rows.push_back(wf::entry(wf::key::Account{velmarin_wallet::account::Account::P2wpkh},
                             wf::AccuntValue{descriptor}));
    rows.push_back(
        velmarin_wallet::kvdb::Row{codec::compact::encode(wf::Key{wf::key::WatchOnly{}}), {}});
    return rows;
}

// A default value with one member set, without a partial aggregate initialiser.
template <class T, class M, class V>
T with(M T::*member, V value) {
    T out{};
    out.*member = std::move(value);
    return out;
}

template <class E>
std::vector<const E*> effects_of(const Effects& effects) {
    std::vector<const E*> found;
    for (const auto& e : effects) {
        if (const auto* typed = std::get_if<E>(&e)) found.push_back(typed);
    }
    return found;
}

}  // namespace velmarin_desktop::model::testing
