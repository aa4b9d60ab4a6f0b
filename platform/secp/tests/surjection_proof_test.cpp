/*
 * Tests surjection proofs, which show that an output's asset is among the inputs' assets without
 * telling which, and the blind proofs that tie a commitment to an explicit asset or value. The
 * prover gets the inputs with their assets and blinders; the verifier gets only the generators, in
 * the same order, and the output's generator. Most failures are provoked by handing the verifier
 * something other than what was proved over.
 */
#include "platform/secp/src/surjection_proof.h"

#include <gtest/gtest.h>

#include "platform/secp/src/blind_proofs.h"
#include "platform/secp/src/commitment.h"
#include "platform/secp/src/generator.h"
#include "platform/secp/src/range_proof.h"
#include "platform/secp/tests/fixtures.h"

namespace {

using secp_test::test_scalar;

// Hashing the label gives a repeatable 32-byte id, and different labels give different assets.
base::ByteArray<32> test_asset(std::string_view label) {
    return secp_test::sha256(base::to_bytes(label));
}

// Three inputs of three assets; the output spends the second input's asset.
class ThreeInputs : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 3; ++i) {
            auto asset = test_asset("asset " + std::to_string(i));
            auto blinder = test_scalar("input blinder " + std::to_string(i));
            // The prover's entry holds asset, generator and blinder, while the verifier's list
            // below takes the generator alone. Both lists are filled in the same pass because
            // their order must agree.
            domain.push_back({asset, *secp::asset_generator(asset, blinder), blinder});
            generators.push_back(domain.back().generator);
        }
        // The output shares its asset with input 1 but has its own blinder, so its generator
        // differs from each input's generator.
        target = *secp::asset_generator(domain[1].asset, output_blinder);
    }

    secp::SurjectionProof prove() const {
        auto proof = secp::generate_surjection_proof(domain[1].asset, output_blinder, domain, seed);
        EXPECT_TRUE(proof);
        return *proof;
    }

    std::vector<secp::SurjectionInput> domain;
    std::vector<secp::Generator> generators;
    secp::Scalar output_blinder = test_scalar("output blinder");
    base::ByteArray<32> seed = test_asset("seed");
    // Only a starting value; SetUp replaces it before a test body runs.
    secp::Generator target = secp::unblinded_generator(base::ByteArray<32>{});
};

TEST_F(ThreeInputs, ProvesTheOutputAssetIsAmongTheInputs) {
    auto proof = prove();
    EXPECT_EQ(proof.input_count(), 3u);
    // All three inputs take part in the proof, so the count gives no hint of which one matches.
    EXPECT_EQ(proof.used_input_count(), 3u);
    EXPECT_TRUE(secp::verify_surjection_proof(proof, generators, target));

    // The proof must survive being written out and read back, both as an equal object and as one
    // that still verifies.
    auto reparsed = secp::SurjectionProof::parse(proof.serialize());
    ASSERT_TRUE(reparsed);
    EXPECT_EQ(*reparsed, proof);
    EXPECT_TRUE(secp::verify_surjection_proof(*reparsed, generators, target));
}

TEST_F(ThreeInputs, FailsWhenTheInputsAreNotTheOnesProvedOver) {
    auto proof = prove();
    // An asset and blinder that occur nowhere in the domain.
    auto outsider = *secp::asset_generator(test_asset("asset 9"), test_scalar("x"));
    auto swapped = generators;
    swapped[1] = outsider;
    auto reordered = generators;
    // The same generators in another order must fail: the proof is bound to positions, not to a
    // set.
    std::swap(reordered[0], reordered[1]);
    // The first two inputs still include the matching one at index 1, yet the proof must fail
    // because it was made over three.
    auto fewer = std::vector<secp::Generator>(generators.begin(), generators.begin() + 2);
    auto more = generators;
    more.push_back(outsider);

    struct Case {
        const char* name;
        std::vector<secp::Generator> domain;
        secp::Generator target;
    } cases[] = {
        {"input generator swapped", swapped, target},
        {"inputs reordered", reordered, target},
        {"one input fewer", fewer, target},
        {"one input more", more, target},
        {"another output generator", generators,
         *secp::asset_generator(domain[1].asset, test_scalar("other"))},
    };
    // The last row keeps the right asset and changes only the output's blinder, which shows that
    // the proof holds for one generator and not for the asset in general.
    for (const auto& c : cases) {
        EXPECT_FALSE(secp::verify_surjection_proof(proof, c.domain, c.target)) << c.name;
    }
}

TEST_F(ThreeInputs, CannotProveAnAssetNoInputHas) {
    auto proof =
        secp::generate_surjection_proof(test_asset("asset 7"), output_blinder, domain, seed);
    ASSERT_FALSE(proof);
    EXPECT_EQ(proof.error().what(), "failed to prove surjection");

    // An output generator equal to its input's cannot be proved either (the library's rule).
    auto same = secp::generate_surjection_proof(domain[1].asset, domain[1].blinder, domain, seed);
    EXPECT_FALSE(same);
    // With no inputs there is nothing for the asset to match, so proving fails.
    EXPECT_FALSE(secp::generate_surjection_proof(domain[1].asset, output_blinder, {}, seed));
}

TEST(SurjectionProof, CoversUpTo256InputsAndRefusesMore) {
    std::vector<secp::SurjectionInput> domain;
    auto asset = test_asset("one asset");
    // Builds one input more than the limit, so that the same list serves both the largest accepted
    // size and the first refused one.
    for (int i = 0; i < 257; ++i) {
        auto blinder = test_scalar("blinder " + std::to_string(i));
        domain.push_back({asset, *secp::asset_generator(asset, blinder), blinder});
    }
    auto seed = test_asset("seed");
    auto blinder = test_scalar("output");
    // A view over the list lets the test take the first 256 inputs without copying them.
    std::span<const secp::SurjectionInput> all(domain);
    auto proof = secp::generate_surjection_proof(asset, blinder, all.first(256), seed);
    ASSERT_TRUE(proof);
    EXPECT_EQ(proof->input_count(), 256u);
    std::vector<secp::Generator> generators;
    for (const auto& input : all.first(256)) generators.push_back(input.generator);
    EXPECT_TRUE(
        secp::verify_surjection_proof(*proof, generators, *secp::asset_generator(asset, blinder)));

    auto too_many = secp::generate_surjection_proof(asset, blinder, all, seed);
    // Exceeding the limit gives the same error text as an asset that no input has.
    ASSERT_FALSE(too_many);
    EXPECT_EQ(too_many.error().what(), "failed to prove surjection");
}

TEST(BlindProofs, ShowTheExplicitAssetBehindAGenerator) {
    auto asset = test_asset("asset");
    auto blinder = test_scalar("asset blinder");
    auto generator = *secp::asset_generator(asset, blinder);
    auto proof = secp::prove_blind_asset(asset, blinder, test_asset("seed"));
    ASSERT_TRUE(proof);
    // The proof is a surjection proof over a single input, so it can point to one asset only.
    EXPECT_EQ(proof->input_count(), 1u);
    EXPECT_TRUE(secp::verify_blind_asset(*proof, asset, generator));
    // The asset and the generator are varied in turn; the proof must hold for exactly the pair it
    // was made for.
    EXPECT_FALSE(secp::verify_blind_asset(*proof, test_asset("another asset"), generator));
    EXPECT_FALSE(secp::verify_blind_asset(
        *proof, asset, *secp::asset_generator(asset, test_scalar("another blinder"))));
}

TEST(BlindProofs, ShowTheExactValueBehindACommitment) {
    auto generator = *secp::asset_generator(test_asset("asset"), test_scalar("asset blinder"));
    auto value_blinder = test_scalar("value blinder");
    // The value is below 2^52, which is about 4.5 * 10^15, so it also fits the range proof made at
    // the end of this test.
    const std::uint64_t value = 2'100'000'000'000'000;
    auto commitment = *secp::value_commitment(value, value_blinder, generator);
    auto proof =
        secp::prove_blind_value(commitment, generator, value, value_blinder, test_scalar("nonce"));
    ASSERT_TRUE(proof);
    // An exponent of -1 is the library's mark for a proof that makes the exact value public.
    EXPECT_EQ(proof->exponent(), -1);
    EXPECT_TRUE(secp::verify_blind_value(*proof, value, commitment, generator));
    // Both neighbours are tried, so that a check against a lower or an upper bound alone would be
    // caught.
    EXPECT_FALSE(secp::verify_blind_value(*proof, value - 1, commitment, generator));
    EXPECT_FALSE(secp::verify_blind_value(*proof, value + 1, commitment, generator));

    // A proof that hides the value proves a range, not the exact value.
    auto ranged =
        secp::sign_range_proof(commitment, generator, value, value_blinder, test_scalar("nonce"),
                               {}, {}, secp::kOutputRangeProofShape);
    ASSERT_TRUE(ranged);
    // The commitment, the generator and the value are all right here; the proof is refused because
    // it leaves more than one value possible.
    EXPECT_FALSE(secp::verify_blind_value(*ranged, value, commitment, generator));
}

}  // namespace
