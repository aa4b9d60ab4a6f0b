#include "platform/descriptor/psbt_update.h"

#include <fmt/format.h>

#include "platform/base/expected.h"
#include "platform/descriptor/spend_info.h"

namespace descriptor {
namespace {

std::unexpected<Error> psbt_error(std::string text) {
    return std::unexpected(Error(Error::Kind::Psbt, std::move(text)));
}

std::expected<bitcoin::Script, Error> output_script(const bitcoin::Psbt& psbt, std::size_t index) {
    if (psbt.version == 0 && psbt.unsigned_tx && index < psbt.unsigned_tx->outputs.size()) {
        return psbt.unsigned_tx->outputs[index].script_pubkey;
    }
    if (psbt.version == 2 && psbt.outputs[index].script) return *psbt.outputs[index].script;
    return psbt_error(fmt::format("output {}: its script is unknown", index));
}

// Copies what both inputs and outputs carry; the fields the caller has are set, others kept.
template <class Map>
void fill_common(Map& map, const SpendInfo& info) {
    if (info.redeem_script) map.redeem_script = info.redeem_script;
    if (info.witness_script) map.witness_script = info.witness_script;
    for (const auto& [key, source] : info.bip32_derivation) map.bip32_derivation[key] = source;
    if (info.tap_internal_key) map.tap_internal_key = info.tap_internal_key;
    for (const auto& [key, origin] : info.tap_key_origins) map.tap_key_origins[key] = origin;
}

}  // namespace

std::expected<void, Error> update_input(bitcoin::Psbt& psbt, std::size_t index,
                                        const Descriptor& descriptor) {
    if (index >= psbt.inputs.size()) {
        return psbt_error(
            fmt::format("input {} out of range ({} inputs)", index, psbt.inputs.size()));
    }
    const auto spent = bitcoin::spent_output(psbt, index);
    if (!spent) {
        return psbt_error(fmt::format("input {}: the output it spends is not in the PSBT", index));
    }
    const SpendInfo info = VM_TRY(spend_info(descriptor));
    if (spent->script_pubkey != info.script_pubkey) {
        return psbt_error(
            fmt::format("input {}: it spends another script than the descriptor's", index));
    }
    auto& input = psbt.inputs[index];
    fill_common(input, info);
    if (info.tap_merkle_root) input.tap_merkle_root = info.tap_merkle_root;
    for (const auto& [control, leaf] : info.tap_scripts) input.tap_scripts[control] = leaf;
    return {};
}

std::expected<void, Error> update_input(bitcoin::Psbt& psbt, std::size_t index,
                                        const Descriptor& descriptor,
                                        std::uint32_t derivation_index) {
    return update_input(psbt, index, VM_TRY(descriptor.at_index(derivation_index)));
}

std::expected<void, Error> update_output(bitcoin::Psbt& psbt, std::size_t index,
                                         const Descriptor& descriptor) {
    if (index >= psbt.outputs.size()) {
        return psbt_error(
            fmt::format("output {} out of range ({} outputs)", index, psbt.outputs.size()));
    }
    const auto script = VM_TRY(output_script(psbt, index));
    const SpendInfo info = VM_TRY(spend_info(descriptor));
    if (script != info.script_pubkey) {
        return psbt_error(
            fmt::format("output {}: it pays another script than the descriptor's", index));
    }
    auto& output = psbt.outputs[index];
    fill_common(output, info);
    if (!info.tap_tree.empty()) output.tap_tree = info.tap_tree;
    return {};
}

std::expected<void, Error> update_output(bitcoin::Psbt& psbt, std::size_t index,
                                         const Descriptor& descriptor,
                                         std::uint32_t derivation_index) {
    return update_output(psbt, index, VM_TRY(descriptor.at_index(derivation_index)));
}

void add_global_xpubs(bitcoin::Psbt& psbt, const Descriptor& descriptor) {
    for (const auto& key : descriptor.extended_keys()) {
        if (!key.origin) continue;
        std::vector<bitcoin::ChildNumber> path;
        for (const Step& step : key.origin->path) path.push_back(step.child);
        psbt.xpubs[key.xpub] = {key.origin->fingerprint, bitcoin::DerivationPath(std::move(path))};
    }
}

}  // namespace descriptor
