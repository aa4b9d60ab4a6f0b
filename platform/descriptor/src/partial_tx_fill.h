// Fills one input or output map of a partially signed transaction from a descriptor. Bitcoin
// PSBTs and Liquid PSETs name these fields alike, so one definition serves both.
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <expected>
#include <optional>

#include "platform/base/src/expected.h"
#include "platform/bitcoin/src/script.h"
#include "platform/descriptor/src/descriptor.h"
#include "platform/descriptor/src/spend_info.h"

namespace descriptor::detail {

inline std::unexpected<Error> partial_tx_error(std::string text) {
    return std::unexpected(Error(Error::Kind::Psbt, std::move(text)));
}

// Copies what inputs and outputs both carry; the fields the descriptor gives are set, the
// others kept.
template <class Map>
void fill_common(Map& map, const SpendInfo& info) {
    if (info.redeem_script) map.redeem_script = info.redeem_script;
    if (info.witness_script) map.witness_script = info.witness_script;
    for (const auto& [key, source] : info.bip32_derivation) map.bip32_derivation[key] = source;
    if (info.tap_internal_key) map.tap_internal_key = info.tap_internal_key;
    for (const auto& [key, origin] : info.tap_key_origins) map.tap_key_origins[key] = origin;
}

// A Bitcoin transaction takes Bitcoin descriptors, a Liquid one Liquid descriptors: their
// taproot outputs differ, and their other scripts alike would hide the mix-up.
inline std::expected<void, Error> check_dialect(const Descriptor& descriptor, Dialect dialect) {
    if (descriptor.dialect == dialect) return {};
    return partial_tx_error(dialect == Dialect::Bitcoin
                                ? "a Liquid descriptor cannot fill a Bitcoin transaction"
                                : "a Bitcoin descriptor cannot fill a Liquid transaction");
}

// Input `index` spends `spent` (none when the transaction does not carry it).
template <class Input>
std::expected<void, Error> fill_input(Input& input, std::size_t index,
                                      const std::optional<bitcoin::Script>& spent,
                                      const Descriptor& descriptor, Dialect dialect) {
    VM_TRY_VOID(check_dialect(descriptor, dialect));
    if (!spent) {
        return partial_tx_error(
            fmt::format("input {}: the output it spends is not in the transaction", index));
    }
    const SpendInfo info = VM_TRY(spend_info(descriptor));
    if (*spent != info.script_pubkey) {
        return partial_tx_error(
            fmt::format("input {}: it spends another script than the descriptor's", index));
    }
    fill_common(input, info);
    if (info.tap_merkle_root) input.tap_merkle_root = info.tap_merkle_root;
    for (const auto& [control, leaf] : info.tap_scripts) input.tap_scripts[control] = leaf;
    return {};
}

// Output `index` pays `paid` (none when the transaction does not say).
template <class Output>
std::expected<void, Error> fill_output(Output& output, std::size_t index,
                                       const std::optional<bitcoin::Script>& paid,
                                       const Descriptor& descriptor, Dialect dialect) {
    VM_TRY_VOID(check_dialect(descriptor, dialect));
    if (!paid) return partial_tx_error(fmt::format("output {}: its script is unknown", index));
    const SpendInfo info = VM_TRY(spend_info(descriptor));
    if (*paid != info.script_pubkey) {
        return partial_tx_error(
            fmt::format("output {}: it pays another script than the descriptor's", index));
    }
    fill_common(output, info);
    if (!info.tap_tree.empty()) output.tap_tree = info.tap_tree;
    return {};
}

// Records the descriptor's extended keys that have origins among the global extended keys.
template <class PartialTx>
void add_xpubs(PartialTx& tx, const Descriptor& descriptor) {
    for (const auto& key : descriptor.extended_keys()) {
        if (key.origin) tx.xpubs[key.xpub] = key.origin->key_source();
    }
}

inline std::expected<void, Error> check_index(const char* what, std::size_t index,
                                              std::size_t count) {
    if (index < count) return {};
    return partial_tx_error(fmt::format("{} {} out of range ({} {}s)", what, index, count, what));
}

}  // namespace descriptor::detail
