/*
 * Collects what a PSBT or PSET records about spending a descriptor's output. The output script is
 * built first, so a descriptor that is not definite, or a combo(), fails before anything else is
 * gathered. Taproot descriptors then take a separate path and return with x-only key origins and
 * leaf data; other forms get redeem and witness scripts and derivations by full public key.
 */
#include "platform/descriptor/src/spend_info.h"

#include <algorithm>

#include "platform/base/src/expected.h"
#include "platform/descriptor/src/form_keys.h"

namespace descriptor {
namespace {

// The leaves (by position) of a taproot tree whose scripts hold `key`.
std::vector<std::size_t> leaves_with_key(const Tr& tr, const secp::XOnlyPublicKey& key) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < tr.tree.size(); ++i) {
        bool found = false;
        auto check = [&](const Key& leaf_key) {
            auto leaf_x = leaf_key.x_only_public_key();
            // Keys are compared after derivation, so the same key written in two ways still
            // matches. One that fails to derive counts as no match.
            found = found || (leaf_x && *leaf_x == key);
        };
        std::visit([&](const auto& script) { detail::visit_keys(script, check); },
                   tr.tree[i].script);
        if (found) out.push_back(i);
    }
    return out;
}

std::expected<void, Error> add_taproot(const Descriptor& descriptor, const Tr& tr,
                                       SpendInfo& info) {
    // value() is sound because tr is the form of this same descriptor, for which taproot_spend()
    // does not return an empty optional.
    const auto spend = VM_TRY(descriptor.taproot_spend()).value();
    info.tap_internal_key = spend.internal_key;
    info.tap_merkle_root = spend.merkle_root;
    for (std::size_t i = 0; i < spend.leaves.size(); ++i) {
        const auto& leaf = spend.leaves[i];
        info.tap_scripts[spend.control_block(i)] = {leaf.script, leaf.leaf_version};
        info.tap_tree.push_back({leaf.depth, leaf.leaf_version, leaf.script});
    }
    for (const Key* key : descriptor.keys()) {
        const auto x_only = VM_TRY(key->x_only_public_key());
        // A key used in several places gets one entry, with the source of its first appearance;
        // its leaves were all gathered then.
        if (info.tap_key_origins.contains(x_only)) continue;
        bitcoin::TapKeyOrigin origin{{}, key->key_source()};
        // Positions found in tr.tree index spend.leaves, so both must keep the same order. A key
        // that appears solely as the internal key ends with no leaf hashes.
        for (std::size_t leaf : leaves_with_key(tr, x_only)) {
            origin.leaf_hashes.push_back(spend.leaves[leaf].hash);
        }
        info.tap_key_origins.emplace(x_only, std::move(origin));
    }
    return {};
}

}  // namespace

std::expected<SpendInfo, Error> spend_info(const Descriptor& descriptor) {
    SpendInfo info;
    info.script_pubkey = VM_TRY(descriptor.script_pubkey());
    if (const auto* tr = std::get_if<Tr>(&descriptor.form)) {
        VM_TRY_VOID(add_taproot(descriptor, *tr, info));
        return info;
    }
    info.redeem_script = VM_TRY(descriptor.redeem_script());
    info.witness_script = VM_TRY(descriptor.witness_script());
    for (const Key* key : descriptor.keys()) {
        // emplace keeps the first source when two key expressions derive the same public key.
        info.bip32_derivation.emplace(VM_TRY(key->public_key()), key->key_source());
    }
    return info;
}

}  // namespace descriptor
