// The test wallet of the AMP0 tests, the BIP-39 phrase "abandon … about", and values of it worked
// out apart from this code with the built-in placeholder gait-path label.
#pragma once

#include <string_view>

namespace amp0_keys {

inline constexpr std::string_view kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
// Its SLIP-77 master blinding key.
inline constexpr std::string_view kWalletBlindingKey =
    "9c8e4f05c7711a98c838be228bcb84924d4570ca53f35fa1c793e58841d47023";
// HMAC-SHA512 with "amp0-sv.invalid HD wallet path"; the same on every network, since the
// versions of the keys do not enter it.
inline constexpr std::string_view kGaitPath =
    "67f9b7619bc3cc050df072f1dd5aeca476fb7b6dff16db084c8b4a178b0483cc"
    "79623d0371be82800ce7521e9b4d49c7938a8417f9467f0f8ec211a28f6b34cf";

}  // namespace amp0_keys
