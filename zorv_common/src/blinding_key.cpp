/*
 * Turns a descriptor's blinding key and an output script into the blinding key pair of that
 * script. The private side is worked out first and the public side taken from it, except for a
 * bare key, whose public key is tweaked directly. A step that yields no key comes back as an empty
 * optional, which the callers here pass on.
 */
#include "zorv_common/src/blinding_key.h"

#include "platform/elements/src/blinding_key.h"

namespace zorv_common {

bool ExtendedViewKey::is_multipath() const {
    for (const auto& element : secret().path) {
        if (element.is_multipath()) return true;
    }
    return false;
}

std::optional<secp::SecretKey> view_secret_key(const ExtendedViewKey& key) {
    if (key.has_wildcard() || key.is_multipath()) return std::nullopt;
    std::vector<bitcoin::ChildNumber> steps;
    // The check above has ruled out multipath steps, so front() takes the one choice that each
    // step has.
    for (const auto& element : key.secret().path) steps.push_back(element.choices.front().child);
    auto derived = key.secret().xpriv->derive(bitcoin::DerivationPath(std::move(steps)));
    if (!derived) return std::nullopt;
    return derived->private_key().clone();
}

std::optional<secp::SecretKey> derive_blinding_key(const DescriptorBlindingKey& key,
                                                   const bitcoin::Script& script) {
    const auto tweaked = [&](const secp::SecretKey& view) -> std::optional<secp::SecretKey> {
        auto out = elements::elip150_blinding_key(view, script);
        if (!out) return std::nullopt;
        return std::move(*out);
    };
    if (const auto* slip77 = std::get_if<Slip77Key>(&key)) {
        auto out = slip77->master->blinding_private_key(script);
        if (!out) return std::nullopt;
        return std::move(*out);
    }
    if (const auto* single = std::get_if<SingleViewKey>(&key)) return tweaked(*single->key);
    if (const auto* extended = std::get_if<ExtendedViewKey>(&key)) {
        const auto view = view_secret_key(*extended);
        if (!view) return std::nullopt;
        return tweaked(*view);
    }
    // Only a bare key gets here: it has no private half to tweak.
    return std::nullopt;
}

std::optional<secp::PublicKey> derive_blinding_public_key(const DescriptorBlindingKey& key,
                                                          const bitcoin::Script& script) {
    // The bare key is handled first because derive_blinding_key gives nothing for it.
    if (const auto* bare = std::get_if<BareKey>(&key)) {
        const auto view = bare->key.public_key();
        if (!view) return std::nullopt;
        auto out = elements::elip150_blinding_public_key(view->key, script);
        if (!out) return std::nullopt;
        return *out;
    }
    // Going through the private key keeps the public key in step with the one that unblinds.
    const auto secret = derive_blinding_key(key, script);
    if (!secret) return std::nullopt;
    return secret->public_key();
}

bitcoin::Script burn_script() {
    bitcoin::Script script;
    script.push_opcode(bitcoin::op::kReturn);
    return script;
}

}  // namespace zorv_common
