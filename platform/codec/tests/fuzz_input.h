// Inputs for the short fuzz-style loops of the codec tests.
#pragma once

#include <cstdint>
#include <random>

#include "platform/base/src/bytes.h"

namespace codec_fuzz {

// `input` after one to four random edits: a byte replaced, inserted or removed, or the tail cut.
inline base::Bytes mutate(base::Bytes input, std::mt19937& rng) {
    const auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n)(rng);
    };
    const std::size_t rounds = 1 + pick(3);
    for (std::size_t r = 0; r < rounds && !input.empty(); ++r) {
        const auto at = static_cast<std::ptrdiff_t>(pick(input.size() - 1));
        switch (pick(3)) {
            case 0:
                input[at] = static_cast<std::uint8_t>(rng());
                break;
            case 1:
                input.insert(input.begin() + at, static_cast<std::uint8_t>(rng()));
                break;
            case 2:
                input.erase(input.begin() + at);
                break;
            default:
                input.resize(pick(input.size()));
                break;
        }
    }
    return input;
}

// Even rounds mutate `seed`, odd ones are random bytes of up to 47.
inline base::Bytes next_input(int round, const base::Bytes& seed, std::mt19937& rng) {
    if (round % 2 == 0) return mutate(seed, rng);
    base::Bytes input(rng() % 48);
    for (auto& b : input) b = static_cast<std::uint8_t>(rng());
    return input;
}

}  // namespace codec_fuzz
