// What passes between an AMP0 session and the wallet's signer: the public key material a full
// login needs, the two questions the session asks and their answers, and the watch-only
// credentials with which a saved wallet logs in without a signer.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <variant>

#include "platform/base/src/secret.h"
#include "platform/bitcoin/src/extended_key.h"
#include "platform/bitcoin/src/slip77.h"

namespace velmarin_wallet::amp0 {

// Computed once from the wallet's keys before a full-login session is made. Move-only: the
// blinding key opens every amount of the account; copies are explicit (`clone`).
struct SignerData {
    bitcoin::Xpub master_xpub;     // the master node
    bitcoin::Xpub gait_path_xpub;  // m/18241'
    bitcoin::MasterBlindingKey master_blinding_key;

    SignerData clone() const {
        return {master_xpub, gait_path_xpub, {master_blinding_key.key.clone()}};
    }
    friend bool operator==(const SignerData&, const SignerData&) = default;
};

// The watch-only login. The password is a secret; the user name is only ever shown hidden.
struct Credentials {
    std::string username;
    base::Secret<std::string> password;

    Credentials clone() const { return {username, password.clone()}; }
    friend bool operator==(const Credentials&, const Credentials&) = default;
};

namespace signer_request {
// The signature of the login message built from the service's challenge, by the login key.
struct SignChallenge {
    std::string challenge;
    friend bool operator==(const SignChallenge&, const SignChallenge&) = default;
};
// The extended public key at m/3'/pointer'.
struct AccountXpub {
    std::uint32_t pointer = 0;
    friend bool operator==(const AccountXpub&, const AccountXpub&) = default;
};
}  // namespace signer_request

using SignerRequest = std::variant<signer_request::SignChallenge, signer_request::AccountXpub>;

namespace signer_response {
// The DER signature in lower-case hex, or the signer's failure text.
struct SignChallenge {
    std::expected<std::string, std::string> signature;
    friend bool operator==(const SignChallenge&, const SignChallenge&) = default;
};
// The key, or the signer's failure text.
struct AccountXpub {
    std::expected<bitcoin::Xpub, std::string> xpub;
    friend bool operator==(const AccountXpub&, const AccountXpub&) = default;
};
}  // namespace signer_response

using SignerResponse = std::variant<signer_response::SignChallenge, signer_response::AccountXpub>;

// "SignerData { master_xpub: xpub…, gait_path_xpub: xpub…, master_blinding_key: <hidden> }".
std::string debug_text(const SignerData& data);
// "Credentials { username: <hidden>, password: <hidden> }".
std::string debug_text(const Credentials& credentials);
// "SignChallenge { challenge: \"…\" }", "AccountXpub { pointer: 1 }".
std::string debug_text(const SignerRequest& request);
std::string debug_text(const SignerResponse& response);

}  // namespace velmarin_wallet::amp0
