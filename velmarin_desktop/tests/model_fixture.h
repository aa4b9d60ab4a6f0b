// What the model tests share: a harness whose terms are accepted, and open wallets put straight
// into the model.
#pragma once

#include <string>

#include "platform/codec/compact/codec.h"
#include "testing/model_harness/harness.h"

namespace velmarin_desktop::model::testing {

using testing_model_harness::Harness;
using velmarin_wallet::kv_man::DbId;
using velmarin_wallet::settings_db::Item;

inline Item terms_row() { return Item{{0}, {}}; }

inline Item wallets_row(std::vector<std::string> paths) {
    return Item{{1}, codec::compact::encode(paths)};
}

inline Harness::Options accepted() {
    Harness::Options options;
    options.settings_rows = {terms_row()};
    return options;
}

// An open wallet with one account of each chain.
inline wallet::Wallet wallet_at(std::string path) {
    wallet::Wallet wallet;
    wallet.file_path = std::move(path);
    wallet.accounts[velmarin_wallet::account::Account::P2wpkh] = {};
    wallet.btc_accounts[velmarin_wallet::account::BtcAccount::P2wpkh] = {};
    return wallet;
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
