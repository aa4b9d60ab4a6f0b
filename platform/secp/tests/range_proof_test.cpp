/*
 * Checks range proofs and value commitments from two sides: JSON cases carrying whole
 * transactions, and proofs made in the test from fixed secrets. For a JSON case, the output's
 * commitments are parsed first, then used to locate its proof in the transaction bytes; the nonce
 * derived from the case's keys then opens that proof. The fixture tests sign a proof themselves,
 * so they can change one input at a time and expect a refusal. The last tests leave proofs aside
 * and check the arithmetic that makes the commitments of inputs and outputs cancel out.
 */
#include "platform/secp/src/range_proof.h"

#include <gtest/gtest.h>

#include "platform/secp/src/commitment.h"
#include "platform/secp/src/ecdh.h"
#include "platform/secp/src/generator.h"
#include "platform/secp/src/keys.h"
#include "platform/secp/tests/fixtures.h"

namespace {

using secp_test::test_scalar;

using secp_test::hex;
using secp_test::hex_fixed;

// The range proof of an output sits in the transaction's witness after its length; the one
// that verifies against the output's commitments is the output's.
std::optional<secp::RangeProof> find_range_proof(const base::Bytes& tx, std::size_t length,
                                                 const secp::ValueCommitment& commitment,
                                                 const secp::Generator& generator,
                                                 const base::Bytes& script) {
    // This is the three-byte form of a Bitcoin-style compact size: a 0xfd marker, then the length
    // in little-endian order. A length of 4174 is 0x104e, so the bytes searched for are fd 4e 10.
    // That form covers lengths from 253 to 65535, so the search relies on the proof's length lying
    // in that range.
    const std::uint8_t prefix[] = {0xfd, static_cast<std::uint8_t>(length),
                                   static_cast<std::uint8_t>(length >> 8)};
    // The sum stays on the left of the comparison because the sizes are unsigned: subtracting from
    // tx.size() would wrap around for a short transaction. Written this way, a transaction shorter
    // than the prefix and proof gives no iterations and the result is nullopt.
    for (std::size_t i = 0; i + 3 + length <= tx.size(); ++i) {
        // A prefix match alone proves little, as the same three bytes can turn up inside other
        // data or before another output's proof of equal length. Parsing and verifying below
        // decide, and a candidate that fails either just lets the scan go on.
        if (!std::equal(std::begin(prefix), std::end(prefix), tx.begin() + i)) continue;
        auto proof = secp::RangeProof::parse(base::ByteSpan(tx).subspan(i + 3, length));
        if (proof && secp::verify_range_proof(*proof, commitment, generator, script)) return *proof;
    }
    return std::nullopt;
}

// Bundles what both verifying and rewinding need for one output. The script belongs here because
// the proof is bound to it: checking with another script fails.
struct Output {
    secp::Generator generator;
    secp::ValueCommitment commitment;
    secp::RangeProof proof;
    base::Bytes script;
};

Output read_output(const nlohmann::json& c) {
    // The commitments have to be parsed before the proof is looked for, since the search
    // recognises the right proof by verifying it against them.
    auto generator =
        secp::Generator::parse(hex(c["output"]["asset_commitment"].get<std::string>()));
    auto commitment =
        secp::ValueCommitment::parse(hex(c["output"]["value_commitment"].get<std::string>()));
    EXPECT_TRUE(generator && commitment);
    base::Bytes script = hex(c["script_pubkey"].get<std::string>());
    auto proof = find_range_proof(hex(c["tx_hex"].get<std::string>()),
                                  c["output"]["rangeproof_len"].get<std::size_t>(), *commitment,
                                  *generator, script);
    EXPECT_TRUE(proof) << c["id"];
    return {*generator, *commitment, *proof, script};
}

// The rewind nonce of a confidential output: SHA-256 of the ECDH secret of the receiver's
// blinding key and the sender's ephemeral key.
base::ByteArray<32> rewind_nonce(const nlohmann::json& c) {
    // The sender's ephemeral public key travels in the output's nonce commitment, so the receiver
    // needs only that and the private blinding key to arrive at the shared secret.
    auto ephemeral =
        secp::PublicKey::parse(hex(c["output"]["nonce_commitment"].get<std::string>()));
    auto blinding_key = secp::SecretKey::parse(hex(c["blinding_private_key"].get<std::string>()));
    EXPECT_TRUE(ephemeral && blinding_key);
    return secp_test::sha256(secp::ecdh(*ephemeral, *blinding_key).expose().span());
}

TEST(RangeProof, UnblindsTheConfidentialOutputsOfLiquidTransactions) {
    auto file = secp_test::read_json_vector("liquid-generated/unblind.json");
    // Counts the cases that ran to the end, so that a filter which skips too much cannot let the
    // test pass.
    int positive = 0;
    for (const auto& c : file["cases"]) {
        if (c["negative"].get<bool>()) continue;
        SCOPED_TRACE(c["id"].get<std::string>());
        Output out = read_output(c);
        auto nonce = rewind_nonce(c);
        // Comparing the nonce before using it separates a fault in the key agreement from one in
        // the rewinding, which would otherwise show up only as a failed rewind.
        EXPECT_EQ(base::to_hex(nonce.span()), c["shared_nonce"]);

        auto rewound =
            secp::rewind_range_proof(out.proof, out.commitment, out.generator, out.script, nonce);
        ASSERT_TRUE(rewound);
        const auto& expected = c["expected"];
        // The value is compared as decimal text because the JSON holds it as a string.
        EXPECT_EQ(std::to_string(rewound->value), expected["value"]);
        EXPECT_EQ(base::to_hex(rewound->value_blinder.span()), expected["value_blinder_raw"]);
        // The next lines cut two 32-byte pieces out of the message, so a shorter one must stop the
        // test here. Bytes 0 to 31 are the asset id and bytes 32 to 63 the asset blinder.
        ASSERT_GE(rewound->message.size(), 64u);
        auto asset = *base::ByteArray<32>::from_span(base::ByteSpan(rewound->message).first(32));
        auto asset_blinder = *secp::parse_scalar(base::ByteSpan(rewound->message).subspan(32, 32));
        EXPECT_EQ(base::to_hex(asset.span()), expected["asset_id_raw"]);
        EXPECT_EQ(base::to_hex(asset_blinder.span()), expected["asset_blinder_raw"]);

        // The recovered secrets reproduce both commitments.
        EXPECT_EQ(secp::asset_generator(asset, asset_blinder), out.generator);
        EXPECT_EQ(secp::value_commitment(rewound->value, rewound->value_blinder, out.generator),
                  out.commitment);
        // Rewinding reports the same range as plain verification, which needs no nonce. The
        // comparison also fails if verification yields no range at all.
        EXPECT_EQ(rewound->range,
                  secp::verify_range_proof(out.proof, out.commitment, out.generator, out.script));
        EXPECT_LE(rewound->range.min, rewound->value);
        EXPECT_GE(rewound->range.max, rewound->value);
        ++positive;
    }
    // The count is exact, so adding or removing positive cases in the JSON file means changing
    // this number too.
    EXPECT_EQ(positive, 40);
}

TEST(RangeProof, DoesNotUnblindWithAnotherKeysNonce) {
    auto file = secp_test::read_json_vector("liquid-generated/unblind.json");
    for (const auto& c : file["cases"]) {
        // The empty default makes cases without an expected_error field drop out of the loop
        // instead of throwing.
        if (c.value("expected_error", "") != "wrong_blinding_key") continue;
        SCOPED_TRACE(c["id"].get<std::string>());
        Output out = read_output(c);
        // The proof could still be located in read_output, because verification does not involve
        // the nonce. Only the rewind depends on the blinding key, so that is where the wrong key
        // shows.
        auto rewound = secp::rewind_range_proof(out.proof, out.commitment, out.generator,
                                                out.script, rewind_nonce(c));
        ASSERT_FALSE(rewound);
        EXPECT_EQ(rewound.error().what(), "failed to verify range proof");
    }
}

// The proof opens, but the asset in its message does not make the output's asset commitment:
// the generator check is what tells the unblinder.
TEST(RangeProof, OpensProofsWhoseMessageNamesAnotherAsset) {
    auto file = secp_test::read_json_vector("liquid-generated/unblind.json");
    int checked = 0;
    for (const auto& c : file["cases"]) {
        if (c.value("expected_error", "") != "asset_commitment_mismatch") continue;
        SCOPED_TRACE(c["id"].get<std::string>());
        Output out = read_output(c);
        auto rewound = secp::rewind_range_proof(out.proof, out.commitment, out.generator,
                                                out.script, rewind_nonce(c));
        // Success is expected here: rewinding does not compare the asset named in the message with
        // the generator, so callers have to make that comparison themselves.
        ASSERT_TRUE(rewound);
        auto asset = *base::ByteArray<32>::from_span(base::ByteSpan(rewound->message).first(32));
        // The display form of an asset id is its bytes in reverse order, unlike the raw form
        // compared in the unblinding test.
        EXPECT_EQ(base::to_hex_reversed(asset.span()), c["rewind_message_asset_id_display"]);
        auto asset_blinder = *secp::parse_scalar(base::ByteSpan(rewound->message).subspan(32, 32));
        // Rebuilding the generator from the message's asset and blinder is the check that exposes
        // the mismatch.
        EXPECT_NE(secp::asset_generator(asset, asset_blinder), out.generator);
        ++checked;
    }
    EXPECT_EQ(checked, 3);
}

// Holds one consistent set of secrets and the commitments made from them. GoogleTest builds a new
// fixture object for each test, so a change made in one test does not reach another.
class RangeProofRoundTrip : public ::testing::Test {
protected:
    base::ByteArray<32> asset = hex_fixed<base::ByteArray<32>>(
        "6d521c38ec1ea15734ae22b7c46064412829c0d0579f0a713d1c04ede979026f");
    secp::Scalar asset_blinder = test_scalar("asset blinder");
    secp::Scalar value_blinder = test_scalar("value blinder");
    base::ByteArray<32> nonce = test_scalar("nonce");
    base::Bytes script = hex("0014536a732e229214bab810d2c00dbf9609b67b2f03");
    std::uint64_t value = 123'456'789;
    // Members are initialised in the order they are declared, so the generator must come after the
    // asset and its blinder, and the commitment after the value, its blinder and the generator.
    // Moving one of them up would read members that are not yet set.
    secp::Generator generator = *secp::asset_generator(asset, asset_blinder);
    secp::ValueCommitment commitment = *secp::value_commitment(value, value_blinder, generator);

    // Asset id first, then asset blinder, 64 bytes together: the same layout the unblinding tests
    // read back from the JSON cases' proofs.
    base::Bytes message() const {
        base::Bytes m = asset.to_vector();
        base::append(m, asset_blinder.span());
        return m;
    }
    // Uses the fixture's own values throughout, so a test that wants a mismatch alters copies
    // after signing and leaves the proof itself valid.
    secp::RangeProof sign() const {
        auto proof = secp::sign_range_proof(commitment, generator, value, value_blinder, nonce,
                                            message(), script, secp::kOutputRangeProofShape);
        EXPECT_TRUE(proof);
        return *proof;
    }
};

TEST_F(RangeProofRoundTrip, GivesBackValueBlinderAndMessageToTheNonceHolder) {
    auto proof = sign();
    auto rewound = secp::rewind_range_proof(proof, commitment, generator, script, nonce);
    ASSERT_TRUE(rewound);
    EXPECT_EQ(rewound->value, value);
    EXPECT_EQ(rewound->value_blinder, value_blinder);
    // The rewound message may be longer than the 64 bytes that were signed. The first 64 must
    // match and the rest must be zero, so a reader has to take the fields by position and not by
    // the message's total size.
    ASSERT_GE(rewound->message.size(), 64u);
    EXPECT_EQ(base::Bytes(rewound->message.begin(), rewound->message.begin() + 64), message());
    EXPECT_TRUE(std::all_of(rewound->message.begin() + 64, rewound->message.end(),
                            [](std::uint8_t b) { return b == 0; }));

    auto range = secp::verify_range_proof(proof, commitment, generator, script);
    ASSERT_TRUE(range);
    EXPECT_EQ(range->min, 1u);
    // The upper bound must leave room for at least 52 bits, that is 4,503,599,627,370,495 or more,
    // so the range says little about the actual value of 123,456,789.
    EXPECT_GE(range->max, (std::uint64_t{1} << 52) - 1);
    EXPECT_EQ(proof.exponent(), 0);
    // The range read from the proof alone agrees with the one that verification returns.
    EXPECT_EQ(proof.range(), *range);
}

TEST_F(RangeProofRoundTrip, FailsCleanlyForAWrongNonceOrContext) {
    auto proof = sign();
    auto wrong_nonce = nonce;
    // Flipping the lowest bit of the last byte gives the smallest possible difference, which must
    // already be enough to fail.
    wrong_nonce[31] ^= 1;
    auto other_generator = *secp::asset_generator(asset, test_scalar("other"));
    // Commits to 123,456,790 under the same blinder and generator, so the value is the only thing
    // that differs from the signed commitment.
    auto other_commitment = *secp::value_commitment(value + 1, value_blinder, generator);
    base::Bytes other_script = script;
    other_script.back() ^= 1;

    // The rewinds run while the array is being built; the loop below only inspects the stored
    // results. Each row replaces one argument and keeps the others right, so a failure points at
    // that argument.
    struct Case {
        const char* name;
        std::expected<secp::RewoundRangeProof, secp::Error> rewound;
    } cases[] = {
        {"wrong nonce",
         secp::rewind_range_proof(proof, commitment, generator, script, wrong_nonce)},
        {"other script",
         secp::rewind_range_proof(proof, commitment, generator, other_script, nonce)},
        {"other generator",
         secp::rewind_range_proof(proof, commitment, other_generator, script, nonce)},
        {"other commitment",
         secp::rewind_range_proof(proof, other_commitment, generator, script, nonce)},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.rewound) << c.name;
        // The text is the same whichever argument was wrong, so a caller cannot tell a wrong nonce
        // from a wrong script or commitment by the error.
        EXPECT_EQ(c.rewound.error().what(), "failed to verify range proof") << c.name;
    }
    // Verification takes no nonce, so only the script and the commitment are varied here.
    EXPECT_FALSE(secp::verify_range_proof(proof, commitment, generator, other_script));
    EXPECT_FALSE(secp::verify_range_proof(proof, other_commitment, generator, script));
}

TEST_F(RangeProofRoundTrip, RefusesValuesOutsideTheShape) {
    // Each shape breaks one limit. The minimum is 123,456,790, one more than the value; an
    // exponent of 19 is one above the library's largest, 18; and 65 bits is one more than a 64-bit
    // value has.
    secp::RangeProofShape above_value{.min_value = value + 1, .exponent = 0, .min_bits = 52};
    secp::RangeProofShape bad_exponent{.min_value = 1, .exponent = 19, .min_bits = 52};
    secp::RangeProofShape bad_bits{.min_value = 1, .exponent = 0, .min_bits = 65};
    for (const auto& shape : {above_value, bad_exponent, bad_bits}) {
        // The message is left empty here so that its length cannot be the reason for the refusal.
        auto proof = secp::sign_range_proof(commitment, generator, value, value_blinder, nonce, {},
                                            script, shape);
        ASSERT_FALSE(proof);
        EXPECT_EQ(proof.error().what(), "failed to generate range proof");
    }
    // An oversized message makes signing fail as a whole; it is not cut down to what would fit.
    base::Bytes too_long(4000, 0x42);
    EXPECT_FALSE(secp::sign_range_proof(commitment, generator, value, value_blinder, nonce,
                                        too_long, script, secp::kOutputRangeProofShape));
}

// Two inputs of two assets and three outputs, one of them an unblinded fee: the last output's
// value blinder makes the commitments balance, and only with the values they were made for.
TEST(Commitments, BalanceWithTheLastValueBlinder) {
    auto policy = hex_fixed<base::ByteArray<32>>(
        "6d521c38ec1ea15734ae22b7c46064412829c0d0579f0a713d1c04ede979026f");
    auto token = hex_fixed<base::ByteArray<32>>(
        "ce091c998b83c78bb71a632313ba3760f1763d9cfcffae02258ffa9865a37bd2");
    // The secrets are listed as value, asset blinder, value blinder. Keeping the asset beside them
    // lets the commitments be rebuilt from a coin alone.
    struct Coin {
        base::ByteArray<32> asset;
        secp::CommitmentSecrets secrets;
    };
    std::vector<Coin> inputs = {
        {policy, {5000, test_scalar("in abf 0"), test_scalar("in vbf 0")}},
        {token, {700, test_scalar("in abf 1"), test_scalar("in vbf 1")}},
    };
    // Each asset has to balance separately: 5000 in against 4000 and 1000 out for the first, and
    // 700 against 700 for the second, whose output is added once its blinder is known. The fee's
    // zero blinders leave its amount open, but it still counts in the sum.
    std::vector<Coin> outputs = {
        {policy, {4000, test_scalar("out abf 0"), test_scalar("out vbf 0")}},
        {policy, {1000, secp::Scalar{}, secp::Scalar{}}},  // the fee
    };
    std::vector<secp::CommitmentSecrets> input_secrets, output_secrets;
    for (const auto& coin : inputs) input_secrets.push_back(coin.secrets);
    for (const auto& coin : outputs) output_secrets.push_back(coin.secrets);

    // The last asset blinder has to be fixed first, because the value blinder depends on it. Each
    // coin contributes value times asset blinder plus value blinder; the result is the inputs'
    // total less that of the other outputs and less 700 times this asset blinder, modulo the curve
    // order.
    secp::Scalar last_asset_blinder = test_scalar("out abf 2");
    auto last = secp::last_value_blinder(700, last_asset_blinder, input_secrets, output_secrets);
    ASSERT_TRUE(last);
    outputs.push_back({token, {700, last_asset_blinder, *last}});

    // Commitments are recomputed from the coins at each call, so the changes below need only touch
    // a copy's secrets.
    auto commitments = [](const std::vector<Coin>& coins) {
        std::vector<secp::ValueCommitment> out;
        for (const auto& coin : coins) {
            auto generator = *secp::asset_generator(coin.asset, coin.secrets.asset_blinder);
            out.push_back(
                *secp::value_commitment(coin.secrets.value, coin.secrets.value_blinder, generator));
        }
        return out;
    };
    EXPECT_TRUE(secp::commitments_balance(commitments(inputs), commitments(outputs)));

    auto more_fee = outputs;
    // With 1001 as the fee, the first asset has 5001 going out against 5000 coming in.
    more_fee[1].secrets.value = 1001;
    EXPECT_FALSE(secp::commitments_balance(commitments(inputs), commitments(more_fee)));
    auto other_blinder = outputs;
    // The amounts still balance here, so the failure comes from the blinders alone.
    other_blinder[2].secrets.value_blinder = test_scalar("anything else");
    EXPECT_FALSE(secp::commitments_balance(commitments(inputs), commitments(other_blinder)));
}

TEST(Commitments, RefuseBlindersOutOfRange) {
    secp::Scalar too_big;
    // Thirty-two 0xff bytes make a number above the curve order, so it is no valid scalar although
    // it has the right size.
    too_big.bytes.fill(0xff);
    // The bad scalar stands in the asset blinder's place here and in the value blinder's place in
    // the call further down; both are refused with the same text.
    std::vector<secp::CommitmentSecrets> inputs = {{10, too_big, secp::Scalar{}}};
    auto last = secp::last_value_blinder(10, secp::Scalar{}, inputs, {});
    ASSERT_FALSE(last);
    EXPECT_EQ(last.error().what(), "Tweak must be less than secp curve order");
    auto generator = secp::unblinded_generator(base::ByteArray<32>{});
    EXPECT_EQ(secp::value_commitment(1, too_big, generator).error().what(),
              "Tweak must be less than secp curve order");
    // Zero value with a zero blinder commits to the point at infinity, which has no encoding.
    EXPECT_EQ(secp::value_commitment(0, secp::Scalar{}, generator).error().what(),
              "malformed pedersen commitment");
}

}  // namespace
