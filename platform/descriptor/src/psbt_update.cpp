/*
 * Looks up the script that the PSBT itself gives for an input or output and hands it, with the
 * descriptor and the Bitcoin dialect, to the shared fill helpers in detail. The index is
 * range-checked before that lookup. The overloads with a derivation index derive a definite
 * descriptor first and pass it to the plain ones, so a failed derivation returns before the PSBT
 * is looked at.
 */
#include "platform/descriptor/src/psbt_update.h"

#include "platform/base/src/expected.h"
#include "platform/descriptor/src/partial_tx_fill.h"

namespace descriptor {
namespace {

std::optional<bitcoin::Script> spent_script(const bitcoin::Psbt& psbt, std::size_t index) {
    auto spent = bitcoin::spent_output(psbt, index);
    if (!spent) return std::nullopt;
    return spent->script_pubkey;
}

std::optional<bitcoin::Script> paid_script(const bitcoin::Psbt& psbt, std::size_t index) {
    // A version 0 PSBT keeps its output scripts in the unsigned transaction, so that copy is
    // preferred; otherwise the output's own field is used, which may be empty. The bounds test
    // covers the transaction's list alone: the caller must already have checked the index against
    // psbt.outputs.
    if (psbt.version == 0 && psbt.unsigned_tx && index < psbt.unsigned_tx->outputs.size()) {
        return psbt.unsigned_tx->outputs[index].script_pubkey;
    }
    return psbt.outputs[index].script;
}

}  // namespace

std::expected<void, Error> update_input(bitcoin::Psbt& psbt, std::size_t index,
                                        const Descriptor& descriptor) {
    // Has to come first, because the arguments of the next call already index psbt.inputs.
    VM_TRY_VOID(detail::check_index("input", index, psbt.inputs.size()));
    return detail::fill_input(psbt.inputs[index], index, spent_script(psbt, index), descriptor,
                              Dialect::Bitcoin);
}

std::expected<void, Error> update_input(bitcoin::Psbt& psbt, std::size_t index,
                                        const Descriptor& descriptor,
                                        std::uint32_t derivation_index) {
    return update_input(psbt, index, VM_TRY(descriptor.at_index(derivation_index)));
}

std::expected<void, Error> update_output(bitcoin::Psbt& psbt, std::size_t index,
                                         const Descriptor& descriptor) {
    VM_TRY_VOID(detail::check_index("output", index, psbt.outputs.size()));
    return detail::fill_output(psbt.outputs[index], index, paid_script(psbt, index), descriptor,
                               Dialect::Bitcoin);
}

std::expected<void, Error> update_output(bitcoin::Psbt& psbt, std::size_t index,
                                         const Descriptor& descriptor,
                                         std::uint32_t derivation_index) {
    return update_output(psbt, index, VM_TRY(descriptor.at_index(derivation_index)));
}

void add_global_xpubs(bitcoin::Psbt& psbt, const Descriptor& descriptor) {
    detail::add_xpubs(psbt, descriptor);
}

}  // namespace descriptor
