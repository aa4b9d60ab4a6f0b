// Where fixture coins come from: a coinbase transaction made for each payment, paying a script
// that anyone can spend; and the fixed heights and times of fixture blocks.
#pragma once

#include <cstdint>

#include "platform/bitcoin/src/script.h"

namespace fake_electrum {

// OP_TRUE: faucet coins, and what a payment gives back beyond its outputs and fee, pay it.
bitcoin::Script faucet_script();
// The input script of the `n`th faucet coinbase; the count keeps their txids apart.
bitcoin::Script faucet_coinbase_script(std::uint64_t n);

inline constexpr std::uint32_t kFixtureBlockVersion = 0x20000000;
// The time of block `height` of a chain whose blocks come every `interval` seconds.
constexpr std::uint32_t fixture_block_time(std::uint32_t height, std::uint32_t interval) {
    return 1'700'000'000 + interval * height;
}

}  // namespace fake_electrum
