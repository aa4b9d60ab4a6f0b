/*
 * Reads a finished coin selection the same way for either chain, and answers repeated selections
 * from a small list of earlier ones. A miss calls the caller's function, drops the front entry
 * when the list is full and appends the new result.
 */
#include "velmarin_desktop/src/model/peg/selection.h"

#include <algorithm>

#include "platform/base/src/assert.h"

namespace velmarin_desktop::model::peg {

ui::Chain Selection::chain() const {
    return std::holds_alternative<Liquid>(kind) ? ui::Chain::Liquid : ui::Chain::Bitcoin;
}

std::uint64_t Selection::peg_amount() const {
    return std::visit(
        [](const auto& selection) -> std::uint64_t {
            const auto& recipients = selection.res.updated_recipients;
            return recipients.empty() ? 0 : recipients.front().amount;
        },
        kind);
}

std::uint64_t Selection::network_fee() const {
    return std::visit([](const auto& selection) { return selection.res.network_fee; }, kind);
}

SelectResult SelectionMemo::find_or_run(const SelectArgs& args,
                                        const std::function<SelectResult(const SelectArgs&)>& run) {
    VM_ASSERT(!borrowed_, "memo borrowed twice");
    const auto found = std::ranges::find(entries_, args, &Entry::first);
    if (found != entries_.end()) return found->second;
    borrowed_ = true;
    SelectResult result = run(args);
    borrowed_ = false;
    // A hit leaves the order as it is, so the front is the entry stored first, not the one unused
    // longest; a fifth set of arguments drops it.
    if (entries_.size() == kCapacity) entries_.erase(entries_.begin());
    entries_.emplace_back(args, result);
    return result;
}

}  // namespace velmarin_desktop::model::peg
