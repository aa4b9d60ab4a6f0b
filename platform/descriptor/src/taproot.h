// Taproot outputs of descriptors: the script tree's leaf and branch hashes, the tweak of the
// internal key, and what a script-path spend of each leaf reveals. Liquid hashes all of them
// under its own tags and leaf version.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/bitcoin/src/script.h"
#include "platform/bitcoin/src/taproot.h"
#include "platform/descriptor/src/error.h"
#include "platform/secp/src/keys.h"

namespace descriptor {

enum class Dialect;

// The leaf version of tapscript leaves: 0xc0 on Bitcoin, 0xc4 on Liquid.
std::uint8_t tapscript_leaf_version(Dialect dialect);

struct TaprootLeaf {
    std::uint8_t depth = 0;
    std::uint8_t leaf_version = 0;
    bitcoin::Script script;
    bitcoin::TapLeafHash hash;
    // The sibling hashes from the leaf up to the root's child, as its control block lists them.
    std::vector<bitcoin::TapNodeHash> merkle_branch;
};

struct TaprootSpend {
    secp::XOnlyPublicKey internal_key;
    std::optional<bitcoin::TapNodeHash> merkle_root;  // none without script tree
    secp::XOnlyPublicKey output_key;
    secp::Parity output_key_parity = secp::Parity::Even;
    std::vector<TaprootLeaf> leaves;  // depth first, as in the descriptor

    // The control block of a script-path spend of leaves[i].
    bitcoin::ControlBlock control_block(std::size_t i) const;
};

struct TaprootLeafScript {
    std::uint8_t depth = 0;
    bitcoin::Script script;
};

// The spend data of `internal_key` with `leaves` (depth first, forming one tree, as the
// descriptor parser guarantees). InvalidKey in the negligible case that the tweak fails.
std::expected<TaprootSpend, Error> build_taproot_spend(
    Dialect dialect, const secp::XOnlyPublicKey& internal_key,
    const std::vector<TaprootLeafScript>& leaves);

}  // namespace descriptor
