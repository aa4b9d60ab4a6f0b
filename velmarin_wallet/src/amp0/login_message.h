// The two texts a full login depends on besides the keys: the login text a signer signs for the
// service's challenge, and the watch-only user name and password, derived from the wallet's
// master blinding key alone (so a watch-only export of the account logs in watch-only too).
#pragma once

#include <string>
#include <string_view>

#include "platform/base/src/bytes.h"
#include "platform/base/src/secret.h"
#include "platform/bitcoin/src/extended_key.h"
#include "platform/bitcoin/src/slip77.h"
#include "velmarin_wallet/src/amp0/error.h"
#include "velmarin_wallet/src/amp0/signer.h"
#include "velmarin_wallet/src/network.h"

namespace velmarin_wallet::amp0 {

// The service's domain, six spaces, "login " and `challenge` exactly as received.
std::string login_message(std::string_view challenge);

// The address the challenge is asked for: the Liquid P2PKH address (no blinding key) of the
// master public key.
std::string login_address(const bitcoin::Xpub& master, network::Network network);

// HMAC-SHA512 keyed with the service's gait-path label over the chain code and the public key
// of m/18241': 128 lower-case hex digits. The service derives its keys of the wallet along it.
std::string gait_path(const bitcoin::Xpub& gait_path_xpub);

// "ct(slip77(KEY),elsh(wsh(multi(2,SERVICE/*,[FINGERPRINT/3h/POINTERh]ACCOUNT/1/*))))": the text
// of an AMP0 account's descriptor, its identity in wallet files; the service key is written
// bare, without its origin.
std::string account_descriptor_text(const bitcoin::MasterBlindingKey& blinding_key,
                                    const bitcoin::Xpub& service_xpub,
                                    const bitcoin::Fingerprint& master_fingerprint,
                                    std::uint32_t pointer, const bitcoin::Xpub& account_xpub);

// Protocol error "invalid descriptor {text}: {why}" with the master blinding key written
// "<hidden>" in both: the error reaches the log and the add-wallet flow's screen.
Error invalid_descriptor(std::string_view text, std::string_view why,
                         const bitcoin::MasterBlindingKey& blinding_key);

namespace watch_only_credentials {

inline constexpr std::string_view kUsernameLabel = "vortibex_member/qrx_token";
inline constexpr std::string_view kPasswordLabel = "vortibex_member/qrx_quillnet";
inline constexpr std::string_view kUsernamePrefix = "vlmr_";

// HKDF-SHA256 of `key` with an empty salt and `label` as info: 32 bytes.
base::Secret<base::ByteArray<32>> derive(const base::ByteArray<32>& key, std::string_view label);

// "vlmr_" and the first 10 bytes of the user-name derivation in hex (25 characters); the first
// 16 bytes of the password derivation in hex (32 characters). The function of the namespace's
// name: C++ does not let one name be both.
Credentials from_blinding_key(const bitcoin::MasterBlindingKey& key);

}  // namespace watch_only_credentials

}  // namespace velmarin_wallet::amp0
