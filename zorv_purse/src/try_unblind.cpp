/*
 * Recovers asset, value and blinders of one output. Explicit outputs are answered from their own
 * fields, while confidential ones first need a blinding key found through the descriptor, which is
 * then used to open them.
 */
#include "zorv_purse/src/try_unblind.h"

#include <optional>

#include "zorv_common/src/blinding_key.h"

namespace zorv_purse::clients {
namespace {

// With a confidential descriptor the key is derived for whatever script is given, without checking
// that it belongs to the wallet. Otherwise the script must be in the descriptor's list.
std::optional<secp::SecretKey> blinding_secret_key(const descriptor::PurseDescriptor& descriptor,
                                                   const bitcoin::Script& script) {
    if (const auto* ct = descriptor.confidential()) {
        return zorv_common::derive_blinding_key(ct->key, script);
    }
    for (const descriptor::Spk& spk : *descriptor.spks()) {
        if (spk.script_pubkey == script) {
            // The first entry with this script decides; a later duplicate that has a key is not
            // tried.
            if (!spk.blinding_key) return std::nullopt;
            return spk.blinding_key->clone();
        }
    }
    return std::nullopt;
}

}  // namespace

std::expected<elements::TxOutSecrets, error::Error> try_unblind(
    const elements::TxOut& output, const descriptor::PurseDescriptor& descriptor) {
    if (output.asset.is_explicit() && output.value.is_explicit()) {
        elements::TxOutSecrets secrets;
        secrets.asset = *output.asset.explicit_value();
        secrets.value = *output.value.explicit_value();
        return secrets;
    }
    // All three parts must be confidential; a blinded output with a null nonce falls through to
    // the Generic error.
    if (output.asset.is_confidential() && output.value.is_confidential() &&
        output.nonce.is_confidential()) {
        const auto key = blinding_secret_key(descriptor, output.script_pubkey);
        if (!key) return std::unexpected(error::MissingPrivateBlindingKey{});
        auto secrets = elements::unblind(output, *key);
        if (!secrets) return std::unexpected(error::Unblind(secrets.error().what()));
        return std::move(*secrets);
    }
    return std::unexpected(error::Generic{"received unconfidential or null asset/value/nonce"});
}

}  // namespace zorv_purse::clients
