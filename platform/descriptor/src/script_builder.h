// The scripts of descriptor fragments, written with the bytes that a caller gives for each key:
// the derived keys for real scripts, or placeholders of the same size where only the size
// matters (satisfaction weights of descriptors with wildcards).
#pragma once

#include <expected>
#include <functional>
#include <variant>

#include "platform/base/src/bytes.h"
#include "platform/bitcoin/src/script.h"
#include "platform/descriptor/src/descriptor.h"

namespace descriptor::detail {

// The bytes of `key` as a script carries it: 33 or 65 bytes, or its 32-byte x-only form in
// taproot leaves.
using KeyBytes = std::function<std::expected<base::Bytes, Error>(const Key& key, bool x_only)>;

// Keys derived: the descriptor must be definite.
KeyBytes derived_key_bytes();
// Zero bytes of each key's size.
KeyBytes placeholder_key_bytes();

// The script of a fragment inside wsh() or sh(), or at the top: P2PK, P2PKH or multisig.
std::expected<bitcoin::Script, Error> legacy_script(const std::variant<Pk, Pkh, Multi>& fragment,
                                                    const KeyBytes& key_bytes);
// The script of a taproot leaf.
std::expected<bitcoin::Script, Error> leaf_script(const TapScript& leaf, const KeyBytes& key_bytes);
// The redeem script of an sh() descriptor.
std::expected<bitcoin::Script, Error> sh_redeem_script(const Sh& sh, const KeyBytes& key_bytes);

}  // namespace descriptor::detail
