/*
 * Applies Liquid descriptors to PSET inputs and outputs through the same detail helpers as the
 * Bitcoin side, passing the Elements dialect. An input's script comes from the output it spends,
 * while an output's script is read straight from its own PSET field. Overloads that take a
 * derivation index derive the descriptor first, then call the plain form.
 */
#include "platform/descriptor/src/pset_update.h"

#include "platform/base/src/expected.h"
#include "platform/descriptor/src/partial_tx_fill.h"

namespace descriptor {
namespace {

std::optional<bitcoin::Script> spent_script(const elements::Pset& pset, std::size_t index) {
    auto spent = elements::spent_output(pset, index);
    // A missing spent output is passed on as an empty script, leaving the refusal to fill_input.
    if (!spent) return std::nullopt;
    return spent->script_pubkey;
}

}  // namespace

std::expected<void, Error> update_input(elements::Pset& pset, std::size_t index,
                                        const Descriptor& descriptor) {
    // Guards the indexing in the arguments of the next call.
    VM_TRY_VOID(detail::check_index("input", index, pset.inputs.size()));
    return detail::fill_input(pset.inputs[index], index, spent_script(pset, index), descriptor,
                              Dialect::Elements);
}

std::expected<void, Error> update_input(elements::Pset& pset, std::size_t index,
                                        const Descriptor& descriptor,
                                        std::uint32_t derivation_index) {
    // If derivation fails, its error is returned even when the input index is also out of range.
    return update_input(pset, index, VM_TRY(descriptor.at_index(derivation_index)));
}

std::expected<void, Error> update_output(elements::Pset& pset, std::size_t index,
                                         const Descriptor& descriptor) {
    // Guards two uses of the index below: the output to fill and the script it is checked against.
    VM_TRY_VOID(detail::check_index("output", index, pset.outputs.size()));
    return detail::fill_output(pset.outputs[index], index, pset.outputs[index].script, descriptor,
                               Dialect::Elements);
}

std::expected<void, Error> update_output(elements::Pset& pset, std::size_t index,
                                         const Descriptor& descriptor,
                                         std::uint32_t derivation_index) {
    return update_output(pset, index, VM_TRY(descriptor.at_index(derivation_index)));
}

void add_global_xpubs(elements::Pset& pset, const Descriptor& descriptor) {
    detail::add_xpubs(pset, descriptor);
}

}  // namespace descriptor
