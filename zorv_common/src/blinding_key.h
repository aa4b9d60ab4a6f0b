// The blinding key of a confidential descriptor, in each of its forms, and the blinding key
// pair that it gives an output script.
#pragma once

#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "platform/bitcoin/src/extended_key.h"
#include "platform/bitcoin/src/script.h"
#include "platform/bitcoin/src/slip77.h"
#include "platform/descriptor/src/key.h"
#include "platform/secp/src/keys.h"

namespace zorv_common {

// A SLIP-77 master blinding key: each script's key is derived from it and the script.
struct Slip77Key {
    std::shared_ptr<const bitcoin::MasterBlindingKey> master;
};

// A public blinding key only: it gives addresses but cannot unblind.
struct BareKey {
    ::descriptor::Key key;
};

// A view key written as 64 hex digits, with an optional origin.
struct SingleViewKey {
    std::optional<::descriptor::Origin> origin;
    std::shared_ptr<const secp::SecretKey> key;
};

// A view key written as an extended private key, with its origin and steps as written: a key
// expression whose private form is that extended key.
struct ExtendedViewKey {
    ::descriptor::Key key;

    const ::descriptor::XprivSecret& secret() const {
        return std::get<::descriptor::XprivSecret>(*key.secret);
    }
    bool is_multipath() const;
    bool has_wildcard() const { return secret().wildcard.has_value(); }
};

// Copies share the key material, which is wiped with the last of them.
using DescriptorBlindingKey = std::variant<Slip77Key, BareKey, SingleViewKey, ExtendedViewKey>;

// The private key that the view key stands for: the key itself, or the extended key taken along
// its steps (hardened ones included). Nothing for a key with a multipath step or a wildcard,
// which stands for no single key.
std::optional<secp::SecretKey> view_secret_key(const ExtendedViewKey& key);

// The blinding private key of `script`: SLIP-77's for a master blinding key; for a view key, the
// key (an extended one taken along its steps, as its addresses are) tweaked by the script as
// ELIP-150 prescribes. Nothing for a bare public key, an extended key that stands for several
// keys, or in the negligible case that the tweak gives no valid key.
std::optional<secp::SecretKey> derive_blinding_key(const DescriptorBlindingKey& key,
                                                   const bitcoin::Script& script);

// The blinding public key of `script`: the public side of derive_blinding_key, and for a bare
// key its public key tweaked the same way. Nothing where derive_blinding_key gives nothing and
// for a bare key with a wildcard or a multipath step.
std::optional<secp::PublicKey> derive_blinding_public_key(const DescriptorBlindingKey& key,
                                                          const bitcoin::Script& script);

// The script of burnt coins: OP_RETURN alone, no data.
bitcoin::Script burn_script();

}  // namespace zorv_common
