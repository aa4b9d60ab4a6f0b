/*
 * Builds the PSET of a send by shuffling the coins and the outputs independently, converting each
 * to its PSET form, appending the fee output and blinding the whole. The coins' secrets are
 * collected in the same loop as the PSET inputs, because blind_pset matches the two lists by
 * position. Any failure returns before a result is handed out.
 */
#include "velmarin_common/src/send_tx/pset.h"

#include <bit>
#include <numeric>
#include <utility>

#include "platform/crypto/src/random.h"

namespace velmarin_common::send_tx::pset {
namespace {

// A value drawn uniformly from 0..=bound: random bits masked to the width of `bound`, drawn
// again while above it, so every value is equally likely (a modulo would favour the low ones).
std::size_t uniform_up_to(std::size_t bound, const RandomSource& random) {
    if (bound == 0) return 0;
    // The smallest all-ones mask that covers bound: for 5 it is bit_ceil(6) - 1 = 7, so 6 and 7
    // are drawn again, while for 7 nothing is. More than half of the masked values are always
    // accepted, which keeps the expected number of draws below two.
    const std::uint64_t mask = std::bit_ceil(static_cast<std::uint64_t>(bound) + 1) - 1;
    while (true) {
        std::uint8_t bytes[8];
        random(std::span<std::uint8_t>(bytes));
        std::uint64_t value = 0;
        // The bytes are read with the highest first, so the mask keeps bits of the last ones. With
        // bound 5, a last byte of 14 gives 14 & 7 = 6 and is rejected.
        for (const std::uint8_t b : bytes) value = (value << 8) | b;
        value &= mask;
        if (value <= bound) return static_cast<std::size_t>(value);
    }
}

// Entry k of the result is items[positions[k]]. The positions must be a permutation of the
// indices: a repeated one would yield an item that has already been moved from.
template <class T>
std::vector<T> in_order(std::vector<T> items, std::span<const std::size_t> positions) {
    std::vector<T> out;
    out.reserve(items.size());
    for (const std::size_t p : positions) out.push_back(std::move(items[p]));
    return out;
}

std::unexpected<Error> fail(std::string message) {
    return std::unexpected(Error{std::move(message)});
}

}  // namespace

std::vector<std::size_t> shuffled_positions(std::size_t count, const RandomSource& random) {
    std::vector<std::size_t> positions(count);
    std::iota(positions.begin(), positions.end(), std::size_t{0});
    // The condition compares i before decrementing it, so the body sees count - 1 down to 1.
    // Counts of 0 and 1 skip the body and draw nothing.
    for (std::size_t i = count; i-- > 1;) {
        std::swap(positions[i], positions[uniform_up_to(i, random)]);
    }
    return positions;
}

elements::PsetInput pset_input(const PsetInput& input) {
    elements::PsetInput out;
    out.previous_txid = input.txid;
    out.output_index = input.vout;
    out.witness_utxo = elements::TxOut{
        input.asset_commitment, input.value_commitment, {}, input.script_pub_key, {}};
    return out;
}

std::expected<elements::PsetOutput, Error> pset_output(PsetOutput output) {
    const auto& blinding_key = output.address.blinding_key();
    if (!blinding_key) return fail("only blinded addresses allowed");
    // The amount is unsigned, so 0 is the only value that can fail, and the numbers in the text
    // can be fixed.
    if (output.amount == 0) return fail("Condition failed: `amount > 0` (0 vs 0)");
    // The receiver's blinding key stands in the nonce field, from which the conversion below takes
    // the output's ECDH key.
    const elements::TxOut txout{output.asset_id,
                                output.amount,
                                elements::NonceCommitment(blinding_key->serialize().bytes),
                                output.address.script_pubkey(),
                                {}};
    elements::PsetOutput out = elements::pset_output(txout);
    out.blinding_key = *blinding_key;
    out.blinder_index = 0;
    return out;
}

std::expected<ConstructPsetResult, Error> construct_pset(ConstructPsetArgs args) {
    return construct_pset(std::move(args), crypto::fill_random);
}

std::expected<ConstructPsetResult, Error> construct_pset(ConstructPsetArgs args,
                                                         const RandomSource& random) {
    // The inputs' order is drawn before the outputs' from the same source. Swapping the two lines
    // would change the result for a source that replays fixed bytes.
    const auto input_order = shuffled_positions(args.inputs.size(), random);
    const auto output_order = shuffled_positions(args.outputs.size(), random);
    auto inputs = in_order(std::move(args.inputs), input_order);
    auto outputs = in_order(std::move(args.outputs), output_order);

    ConstructPsetResult result;
    elements::Pset& pset = result.pset;
    pset.tx_version = 2;
    // Input k is blinded against the secrets of the coin that is input k.
    std::vector<elements::TxOutSecrets> secrets;
    secrets.reserve(inputs.size());
    for (const auto& input : inputs) {
        secrets.push_back(input.secrets);
        pset.inputs.push_back(pset_input(input));
    }
    for (auto& output : outputs) {
        auto converted = pset_output(std::move(output));
        if (!converted) return std::unexpected(std::move(converted).error());
        pset.outputs.push_back(std::move(*converted));
    }
    // The fee is paid in the clear, never blinded, and always last.
    pset.outputs.push_back(elements::pset_output(
        elements::TxOut{args.policy_asset, args.network_fee, {}, elements::Script(), {}}));

    // Blinding comes last because the blinders have to balance over the complete set of inputs and
    // outputs; anything added afterwards would not be covered.
    auto blinded = pset_blind::blind_pset(pset, secrets);
    if (!blinded) return fail(blinded.error().what());
    result.blinded_outputs = std::move(*blinded);
    return result;
}

}  // namespace velmarin_common::send_tx::pset
