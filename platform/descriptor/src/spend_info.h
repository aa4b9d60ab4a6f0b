// What a partially signed transaction records about an output that a definite descriptor
// describes: the same for a spent output (an input) and for a paid one (an output), and for
// Bitcoin PSBTs and Liquid PSETs alike, which each copy it into their own fields.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <vector>

#include "platform/bitcoin/src/derivation_path.h"
#include "platform/bitcoin/src/psbt_fields.h"
#include "platform/bitcoin/src/public_key.h"
#include "platform/bitcoin/src/script.h"
#include "platform/bitcoin/src/taproot.h"
#include "platform/descriptor/src/descriptor.h"
#include "platform/secp/src/keys.h"

namespace descriptor {

struct SpendInfo {
    bitcoin::Script script_pubkey;
    std::optional<bitcoin::Script> redeem_script;   // sh()
    std::optional<bitcoin::Script> witness_script;  // wsh(), sh(wsh())
    // Every key of a non-taproot script with the master fingerprint and path it comes from.
    std::map<bitcoin::PublicKey, bitcoin::KeySource> bip32_derivation;

    // Taproot: the internal key, the tree's root, and each x-only key with the leaves it signs
    // in (none for the internal key alone) and where it comes from.
    std::optional<secp::XOnlyPublicKey> tap_internal_key;
    std::optional<bitcoin::TapNodeHash> tap_merkle_root;
    std::map<secp::XOnlyPublicKey, bitcoin::TapKeyOrigin> tap_key_origins;
    // Each leaf's control block with its script (inputs), and the leaves depth first (outputs).
    std::map<bitcoin::ControlBlock, bitcoin::LeafScript> tap_scripts;
    std::vector<bitcoin::TapTreeLeaf> tap_tree;
};

// The spend data of a definite descriptor. NotDefinite for a descriptor with a wildcard or a
// multipath step (derive it at an index first) and for combo(); Derivation for a key that
// cannot be derived.
std::expected<SpendInfo, Error> spend_info(const Descriptor& descriptor);

}  // namespace descriptor
