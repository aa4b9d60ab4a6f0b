// The output scripts of an AMP0 account's address pointers, each derived once: the check of an
// address that the server hands out compares it with up to a thousand pointers beyond the last one
// issued, and with every pointer below, on each resolution.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/bitcoin/src/script.h"
#include "zorv_purse/src/descriptor.h"

namespace velmarin_desktop::model::instant_swap {

class Amp0Scripts {
public:
    // Kept scripts beyond this many are derived again when asked for, so that a pointer range of
    // any size costs bounded memory.
    static constexpr std::size_t kMaxKept = 1 << 20;

    // Starts a scan with `descriptor`: the scripts of another descriptor are dropped.
    void use(const zorv_purse::descriptor::PurseDescriptor& descriptor);
    // The script of the external chain of the descriptor last used at `pointer`; null when it
    // can't be derived. Valid until the next call.
    const bitcoin::Script* at(const zorv_purse::descriptor::PurseDescriptor& descriptor,
                              std::uint32_t pointer);

    std::size_t size() const { return scripts_.size(); }

private:
    std::string descriptor_;
    std::unordered_map<std::uint32_t, std::optional<bitcoin::Script>> scripts_;
    std::optional<bitcoin::Script> scratch_;
};

}  // namespace velmarin_desktop::model::instant_swap
