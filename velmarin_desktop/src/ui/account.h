// Which account of a wallet a row or a choice refers to, as the pages show it.
#pragma once

#include <cstdint>
#include <variant>

namespace velmarin_desktop::ui {

// The Liquid account kinds, in the order that accounts of a wallet are listed.
enum class Account : std::uint8_t { P2wpkh, P2shWpkh, Amp0, Amp2 };

// The Bitcoin account kinds (the BIP84, BIP49 and BIP86 accounts).
enum class BtcAccount : std::uint8_t { P2wpkh, P2shWpkh, P2tr };

// An account of either chain: the chain, then the kind of that chain.
using AnyAccount = std::variant<Account, BtcAccount>;

// The accounts chosen for a new wallet: the Liquid P2wpkh, P2shWpkh, AMP0 and AMP2 accounts,
// then the Bitcoin BIP84, BIP49 and BIP86 ones.
struct AccountFlags {
    bool p2wpkh = false;
    bool p2sh_wpkh = false;
    bool amp0 = false;
    bool amp2 = false;
    bool btc_p2wpkh = false;
    bool btc_p2sh_wpkh = false;
    bool btc_p2tr = false;
    friend bool operator==(const AccountFlags&, const AccountFlags&) = default;
};

}  // namespace velmarin_desktop::ui
