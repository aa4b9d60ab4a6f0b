// The time to build and blind the PSET of a send, beside the raw cost of the proofs it makes,
// measured in the same run: the proofs are the floor of what blinding costs, and the rest
// (shuffles, PSET fields, commitments, keys) should add little to it (target: within 10%).
// Every coin is blinded, as a wallet's coins are.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/bitcoin/src/script.h"
#include "platform/crypto/src/random.h"
#include "platform/elements/src/address.h"
#include "platform/elements/src/network.h"
#include "platform/secp/src/blind_proofs.h"
#include "platform/secp/src/commitment.h"
#include "platform/secp/src/generator.h"
#include "platform/secp/src/keys.h"
#include "platform/secp/src/range_proof.h"
#include "platform/secp/src/surjection_proof.h"
#include "velmarin_common/src/send_tx/pset.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace send = velmarin_common::send_tx::pset;

const elements::AssetId kLbtc = elements::network_params(elements::Network::Liquid).policy_asset;

template <class T>
T filled(std::uint8_t byte) {
    T value;
    value.bytes.fill(byte);
    return value;
}

send::PsetInput coin(std::uint64_t value, std::size_t n) {
    send::PsetInput in;
    in.txid.bytes[0] = static_cast<std::uint8_t>(n);
    in.txid.bytes[1] = static_cast<std::uint8_t>(n >> 8);
    in.vout = static_cast<std::uint32_t>(n);
    in.script_pub_key = bitcoin::p2wpkh_script(filled<crypto::Hash20>(7));
    in.secrets = {kLbtc, filled<secp::Scalar>(static_cast<std::uint8_t>(n % 200 + 1)), value,
                  filled<secp::Scalar>(static_cast<std::uint8_t>(n % 200 + 2))};
    const auto generator = *secp::asset_generator(kLbtc, in.secrets.asset_blinder);
    in.asset_commitment = elements::AssetCommitment(generator.serialize().bytes);
    in.value_commitment = elements::ValueCommitment(
        secp::value_commitment(value, in.secrets.value_blinder, generator)->serialize().bytes);
    return in;
}

send::ConstructPsetArgs send_of(std::size_t inputs, std::size_t outputs) {
    send::ConstructPsetArgs args;
    args.policy_asset = kLbtc;
    args.network_fee = 1'000;
    for (std::size_t n = 0; n < inputs; ++n) args.inputs.push_back(coin(100'000, n));
    const std::uint64_t total = 100'000 * inputs - args.network_fee;
    for (std::size_t n = 0; n < outputs; ++n) {
        const auto key = *secp::SecretKey::parse(base::Bytes(32, static_cast<std::uint8_t>(n + 1)));
        const auto address =
            *elements::Address::from_script(bitcoin::p2wpkh_script(filled<crypto::Hash20>(n)),
                                            key.public_key(), elements::Network::Liquid);
        const std::uint64_t amount =
            n + 1 < outputs ? total / outputs : total - (total / outputs) * (outputs - 1);
        args.outputs.push_back({address, kLbtc, amount});
    }
    return args;
}

// The proofs a construction of that size makes, through the curve layer alone: per blinded
// output a range proof, a surjection proof over every input, and the blind value and asset
// proofs; per blinded input its value and asset proofs.
void raw_proofs(std::size_t inputs, std::size_t outputs) {
    const auto script = bitcoin::p2wpkh_script(filled<crypto::Hash20>(3));
    const auto blinder = filled<secp::Scalar>(0x21);
    const auto generator = *secp::asset_generator(kLbtc, blinder);
    const auto commitment = *secp::value_commitment(100'000, blinder, generator);
    std::vector<secp::SurjectionInput> domain;
    for (std::size_t n = 0; n < inputs; ++n) {
        const auto b = filled<secp::Scalar>(static_cast<std::uint8_t>(n % 200 + 1));
        domain.push_back({kLbtc, *secp::asset_generator(kLbtc, b), b});
    }
    const auto nonce = filled<base::ByteArray<32>>(0x31);
    // The asset id and the asset blinder, as an output's proof embeds them.
    base::Bytes message(64);
    std::copy(kLbtc.begin(), kLbtc.end(), message.begin());
    std::copy(blinder.begin(), blinder.end(), message.begin() + 32);
    bool ok = true;
    const auto blind_proofs = [&] {
        ok &= secp::prove_blind_asset(kLbtc, blinder, crypto::random_value<base::ByteArray<32>>())
                  .has_value();
        ok &= secp::prove_blind_value(commitment, generator, 100'000, blinder, nonce).has_value();
    };
    for (std::size_t n = 0; n < inputs; ++n) blind_proofs();
    for (std::size_t n = 0; n < outputs; ++n) {
        ok &= secp::sign_range_proof(commitment, generator, 100'000, blinder, nonce, message,
                                     script.span(), secp::kOutputRangeProofShape)
                  .has_value();
        ok &= secp::generate_surjection_proof(kLbtc, filled<secp::Scalar>(0xee), domain,
                                              crypto::random_value<base::ByteArray<32>>())
                  .has_value();
        blind_proofs();
    }
    if (!ok) {
        std::fprintf(stderr, "a raw proof failed\n");
        std::exit(1);
    }
}

template <class F>
double ms(F f, int rounds) {
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) f();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / rounds;
}

}  // namespace

int main() {
    struct Size {
        std::size_t inputs;
        std::size_t outputs;
        int rounds;
    };
    std::printf("PSET construction and blinding against the raw proofs it makes (one core)\n");
    for (const Size s : {Size{2, 2, 10}, Size{20, 3, 6}, Size{256, 2, 2}}) {
        // The arguments are made once: the coins' commitments are not part of construction.
        const send::ConstructPsetArgs args = send_of(s.inputs, s.outputs);
        const auto build = [&] {
            auto built = send::construct_pset(args);
            if (!built) {
                std::fprintf(stderr, "construction failed: %s\n", built.error().what().c_str());
                std::exit(1);
            }
        };
        const auto raw = [&] { raw_proofs(s.inputs, s.outputs); };
        build();
        raw();
        // Alternate short rounds so that both see the same machine, and keep the best round of
        // each: other work on the machine only ever adds time.
        double build_ms = 1e300;
        double raw_ms = 1e300;
        for (int i = 0; i < 5; ++i) {
            build_ms = std::min(build_ms, ms(build, s.rounds));
            raw_ms = std::min(raw_ms, ms(raw, s.rounds));
        }
        std::printf(
            "  %3zu inputs, %zu outputs: construction %8.2f ms, raw proofs %8.2f ms, "
            "%+.1f%%\n",
            s.inputs, s.outputs, build_ms, raw_ms, (build_ms / raw_ms - 1.0) * 100.0);
    }
    return 0;
}
