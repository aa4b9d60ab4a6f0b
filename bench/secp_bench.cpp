// Range-proof rewinds per second on one core: the cost of trying to unblind an output, which a
// wallet scan pays for every confidential output it sees.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "platform/base/src/bytes.h"
#include "platform/secp/src/commitment.h"
#include "platform/secp/src/generator.h"
#include "platform/secp/src/range_proof.h"

namespace {

// Byte i is seed + 7 * i, so seed 1 gives 1, 8, 15 and so on up to 218, the same on every run.
// Clearing the top bit of byte 0 keeps the value, read big-endian, below 2^255 and so below the
// secp256k1 group order.
secp::Scalar fixed_scalar(std::uint8_t seed) {
    secp::Scalar out;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(seed + 7 * i);
    out[0] &= 0x7f;
    return out;
}

}  // namespace

int main() {
    using Clock = std::chrono::steady_clock;
    base::ByteArray<32> asset = fixed_scalar(1);
    secp::Scalar asset_blinder = fixed_scalar(2);
    secp::Scalar value_blinder = fixed_scalar(3);
    base::ByteArray<32> nonce = fixed_scalar(4);
    base::Bytes script(22, 0x14);
    base::Bytes message(64);
    // The first 32 bytes carry the asset and the last 32 its blinder, which fills the message
    // exactly.
    std::copy(asset.begin(), asset.end(), message.begin());
    std::copy(asset_blinder.begin(), asset_blinder.end(), message.begin() + 32);

    auto generator = secp::asset_generator(asset, asset_blinder);
    auto commitment = secp::value_commitment(100'000'000, value_blinder, *generator);
    // The shape of a wallet's outputs: minimum 1, exponent 0, 52 private bits, 64-byte message.
    auto proof = secp::sign_range_proof(*commitment, *generator, 100'000'000, value_blinder, nonce,
                                        message, script, secp::kOutputRangeProofShape);
    if (!generator || !commitment || !proof) {
        std::fprintf(stderr, "could not make the range proof to rewind\n");
        return 1;
    }

    // Takes the same script and nonce the proof was signed with; another nonce would not unblind
    // it.
    auto rewind = [&] {
        return secp::rewind_range_proof(*proof, *commitment, *generator, script, nonce);
    };
    // Untimed rounds keep first-call costs out of the figure and end the run early if the proof
    // does not rewind.
    for (int i = 0; i < 20; ++i) {
        if (!rewind()) {
            std::fprintf(stderr, "rewind failed\n");
            return 1;
        }
    }
    const auto budget = std::chrono::seconds(3);
    std::uint64_t count = 0;
    const auto start = Clock::now();
    auto elapsed = Clock::duration::zero();
    while (elapsed < budget) {
        // The clock is read once per 50 rewinds, so its cost hardly counts. The last batch can run
        // past the budget, so the rate divides by the time really taken: 6,000 rewinds in 3.01 s
        // make 1,993 per second.
        for (int i = 0; i < 50; ++i) {
            if (!rewind()) return 1;
        }
        count += 50;
        elapsed = Clock::now() - start;
    }
    double seconds = std::chrono::duration<double>(elapsed).count();
    std::printf(
        "range-proof rewinds: %.0f per second on one core (%llu in %.2f s, proof of %zu bytes)\n",
        static_cast<double>(count) / seconds, static_cast<unsigned long long>(count), seconds,
        proof->serialize().size());
    return 0;
}
