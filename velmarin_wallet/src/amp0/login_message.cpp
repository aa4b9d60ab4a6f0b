#include "velmarin_wallet/src/amp0/login_message.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/base/src/assert.h"
#include "platform/base/src/hex.h"
#include "platform/bitcoin/src/script.h"
#include "platform/crypto/src/hkdf.h"
#include "platform/crypto/src/hmac.h"
#include "platform/elements/src/address.h"
#include "velmarin_wallet/src/amp0/service.h"

namespace velmarin_wallet::amp0 {

std::string login_message(std::string_view challenge) {
    std::string text(login_domain());
    text += "      login ";
    text += challenge;
    return text;
}

std::string login_address(const bitcoin::Xpub& master, network::Network network) {
    const auto script =
        bitcoin::p2pkh_script(crypto::hash160(master.public_key().serialize().span()));
    auto address = elements::Address::from_script(
        script, std::nullopt, network::zorv_network(network).elements_network());
    VM_ASSERT(address.has_value(), "a P2PKH script has an address");
    return address->to_string();
}

std::string gait_path(const bitcoin::Xpub& gait_path_xpub) {
    base::Bytes message(gait_path_xpub.chain_code().begin(), gait_path_xpub.chain_code().end());
    const auto& key = gait_path_xpub.public_key().serialize();
    message.insert(message.end(), key.begin(), key.end());
    const std::string_view label = gait_path_label();
    const auto mac = crypto::hmac_sha512(
        base::ByteSpan(reinterpret_cast<const std::uint8_t*>(label.data()), label.size()), message);
    return base::to_hex(mac.span());
}

std::string account_descriptor_text(const bitcoin::MasterBlindingKey& blinding_key,
                                    const bitcoin::Xpub& service_xpub,
                                    const bitcoin::Fingerprint& master_fingerprint,
                                    std::uint32_t pointer, const bitcoin::Xpub& account_xpub) {
    return fmt::format("ct(slip77({}),elsh(wsh(multi(2,{}/*,[{}/3h/{}h]{}/1/*))))",
                       base::to_hex(blinding_key.key.expose().span()), service_xpub.to_string(),
                       master_fingerprint.to_string(), pointer, account_xpub.to_string());
}

Error invalid_descriptor(std::string_view text, std::string_view why,
                         const bitcoin::MasterBlindingKey& blinding_key) {
    const std::string key = base::to_hex(blinding_key.key.expose().span());
    const auto hidden = [&](std::string_view in) {
        std::string out(in);
        for (auto at = out.find(key); at != std::string::npos; at = out.find(key, at)) {
            out.replace(at, key.size(), "<hidden>");
        }
        return out;
    };
    return Error{
        error::Protocol{fmt::format("invalid descriptor {}: {}", hidden(text), hidden(why))}};
}

namespace watch_only_credentials {

base::Secret<base::ByteArray<32>> derive(const base::ByteArray<32>& key, std::string_view label) {
    const auto okm = crypto::hkdf_sha256(
        {}, key.span(),
        base::ByteSpan(reinterpret_cast<const std::uint8_t*>(label.data()), label.size()), 32);
    base::Secret<base::ByteArray<32>> out;
    std::copy(okm.expose().begin(), okm.expose().end(), out.expose_mut().begin());
    return out;
}

Credentials from_blinding_key(const bitcoin::MasterBlindingKey& key) {
    const auto user = derive(key.key.expose(), kUsernameLabel);
    const auto password = derive(key.key.expose(), kPasswordLabel);
    return Credentials{std::string(kUsernamePrefix) + base::to_hex(user.expose().span().first(10)),
                       base::Secret<std::string>(base::to_hex(password.expose().span().first(16)))};
}

}  // namespace watch_only_credentials

}  // namespace velmarin_wallet::amp0
