// The kinds of accounts a wallet holds. Their positions are what wallet-file keys store, and
// their order is the order of the maps keyed by them.
#pragma once

#include <string_view>

#include "platform/codec/compact/enumeration.h"

namespace velmarin_wallet::account {

// A Liquid account.
enum class Account { P2wpkh, P2shWpkh, Amp0, Amp2 };

// A Bitcoin account: the BIP-84, BIP-49 and BIP-86 accounts.
enum class BtcAccount { P2wpkh, P2shWpkh, P2tr };

constexpr auto compact_enum(const Account*) {
    return codec::compact::enumeration<Account>(4);
}
constexpr auto compact_enum(const BtcAccount*) {
    return codec::compact::enumeration<BtcAccount>(3);
}

// The variant's name ("P2wpkh", "P2shWpkh", "Amp0", "Amp2"): the debug text that messages show.
constexpr std::string_view to_string(Account account) {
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

// "P2wpkh", "P2shWpkh", "P2tr".
constexpr std::string_view to_string(BtcAccount account) {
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

}  // namespace velmarin_wallet::account
