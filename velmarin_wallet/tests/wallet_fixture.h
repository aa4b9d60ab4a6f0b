// Texts and values that wallet-file tests build their wallets from.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/base/src/hex.h"
#include "platform/bitcoin/src/extended_key.h"
#include "platform/bitcoin/src/mnemonic.h"
#include "platform/bitcoin/src/transaction.h"
#include "zorv_purse/src/descriptor.h"

namespace velmarin_wallet::testing {

inline const std::string kXpub =
    "xpub661MyMwAqRbcFkPHucMnrGNzDwb6teAX1RbKQmqtEF8kK3Z7LZ59qafCjB9eCRLiTVG3uxBxgKvRgbubRhqSKXnGG"
    "b1aoaqLrpMBDrVxga8";
inline const std::string kXpub2 =
    "xpub69H7F5d8KSRgmmdJg2KhpAK8SR3DjMwAdkxj3ZuxV27CprR9LgpeyGmXUbC6wb7ERfvrnKZjXoUmmDznezpbZb7ap"
    "6r1D3tgFxHmwMkQTPH";
inline const std::string kSlip77 =
    "slip77(b2396b3ee20509cdb64fe24180a14a72dbd671728eaa49bac69d2bdecb5f5a04)";

// Confidential descriptor texts of the Liquid account kinds, without checksums.
inline const std::string kWpkhText =
    "ct(" + kSlip77 + ",elwpkh([73c5da0a/84h/1776h/0h]" + kXpub + "/<0;1>/*))";
inline const std::string kShWpkhText =
    "ct(" + kSlip77 + ",elsh(wpkh([73c5da0a/49h/1776h/0h]" + kXpub + "/<0;1>/*)))";
inline const std::string kMultiText =
    "ct(" + kSlip77 + ",elwsh(multi(2," + kXpub + "/<0;1>/*," + kXpub2 + "/<0;1>/*)))";

inline const std::string kBtcWpkhText = "wpkh([73c5da0a/84h/0h/0h]" + kXpub + "/<0;1>/*)";
inline const std::string kBtcTrText = "tr([73c5da0a/86h/0h/0h]" + kXpub + "/<0;1>/*)";

inline zorv_purse::descriptor::PurseDescriptor descriptor(const std::string& text) {
    auto parsed = zorv_purse::descriptor::PurseDescriptor::from_str(text);
    EXPECT_TRUE(parsed) << text << ": " << parsed.error().what();
    return std::move(*parsed);
}

inline bitcoin::Xpub xpub(const std::string& text = kXpub) {
    return *bitcoin::Xpub::parse(text);
}

// "abandon abandon ... about": the phrase of 16 zero bytes.
inline bitcoin::Mnemonic mnemonic(std::size_t entropy_bytes = 16) {
    return *bitcoin::Mnemonic::from_entropy(base::Bytes(entropy_bytes, 0));
}

// A transaction id by its usual text.
inline bitcoin::Txid txid(std::string_view display =
                              "00112233445566778899aabbccddeeff"
                              "0123456789abcdef0123456789abcdef") {
    return *bitcoin::Txid::parse(display);
}

inline base::Bytes h(std::string_view hex) {
    auto bytes = base::from_hex(hex);
    EXPECT_TRUE(bytes) << hex;
    return bytes ? *bytes : base::Bytes{};
}

// A fixed-size value by its hex, in stored order.
template <class T>
T fixed(std::string_view hex) {
    auto value = base::from_hex_fixed<T>(hex);
    EXPECT_TRUE(value) << hex;
    return value ? *value : T{};
}

// The hex of a text's bytes.
inline std::string hex_of(std::string_view text) {
    return base::to_hex(base::to_bytes(text));
}

}  // namespace velmarin_wallet::testing
