// The 64-bit hash of the wallet status: fast, not keyed, and the same in every run, so that a
// stored scan update can be matched to the wallet it was computed on.
#pragma once

#include <bit>
#include <cstdint>
#include <string_view>

#include "platform/base/src/bytes.h"

namespace zorv_purse::fx_hash {

class FxHasher {
public:
    static constexpr std::uint64_t kMultiplier = 0x517cc1b727220a95;

    // One word: h = (rotate_left(h, 5) XOR word) * multiplier, wrapping.
    void add_word(std::uint64_t word) { state_ = (std::rotl(state_, 5) ^ word) * kMultiplier; }

    // Bytes as little-endian 8-byte words, then one 4-byte word if 4 or more bytes remain, then
    // each remaining byte.
    void write(base::ByteSpan bytes);
    // A text as hashed maps and structs hash it: its bytes, then one byte 0xFF.
    void write_str(std::string_view text);

    std::uint64_t finish() const { return state_; }

private:
    std::uint64_t state_ = 0;
};

}  // namespace zorv_purse::fx_hash
