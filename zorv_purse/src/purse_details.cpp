// Filling a PSET's own inputs and outputs from the wallet's descriptor, so that a signer finds
// its keys' derivations and the scripts it signs for.
#include "platform/base/src/expected.h"
#include "platform/descriptor/src/pset_update.h"
#include "zorv_purse/src/purse.h"

namespace zorv_purse::purse {

namespace {

bool not_mine(const Error& error) {
    return std::holds_alternative<error::ScriptNotMine>(error.kind);
}

}  // namespace

std::expected<void, Error> Purse::add_details(elements::Pset& pset) const {
    const auto* ct = descriptor_.confidential();
    if (!ct) return {};

    // The definite descriptor of an own script; none for another wallet's.
    const auto definite_of = [&](const bitcoin::Script& script)
        -> std::expected<std::optional<::descriptor::Descriptor>, Error> {
        auto path = index(script);
        if (!path) {
            if (not_mine(path.error())) return std::nullopt;
            return std::unexpected(std::move(path).error());
        }
        auto definite = descriptor_.definite_descriptor(path->first, path->second);
        if (!definite) {
            if (not_mine(definite.error())) return std::nullopt;
            return std::unexpected(std::move(definite).error());
        }
        return std::optional(std::move(*definite));
    };

    // The scripts are read from a copy, as the updates change the PSET's own lists.
    const std::vector<elements::PsetInput> inputs = pset.inputs;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (!inputs[i].witness_utxo) continue;
        const auto definite = VM_TRY(definite_of(inputs[i].witness_utxo->script_pubkey));
        if (!definite) continue;
        if (auto updated = ::descriptor::update_input(pset, i, *definite); !updated) {
            return std::unexpected(error::UtxoUpdateError(updated.error().what()));
        }
    }
    const std::vector<elements::PsetOutput> outputs = pset.outputs;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (!outputs[i].script) continue;
        const auto definite = VM_TRY(definite_of(*outputs[i].script));
        if (!definite) continue;
        if (auto updated = ::descriptor::update_output(pset, i, *definite); !updated) {
            return std::unexpected(error::OutputUpdateError(updated.error().what()));
        }
    }
    ::descriptor::add_global_xpubs(pset, ct->descriptor);
    return {};
}

}  // namespace zorv_purse::purse
