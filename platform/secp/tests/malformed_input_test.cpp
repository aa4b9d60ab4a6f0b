// Bytes from outside (keys, signatures, commitments, proofs) that are not what they claim give
// an error; none of them reaches an argument check of either library, which would abort.
#include <gtest/gtest.h>

#include "platform/secp/src/commitment.h"
#include "platform/secp/src/ecdsa.h"
#include "platform/secp/src/generator.h"
#include "platform/secp/src/keys.h"
#include "platform/secp/src/range_proof.h"
#include "platform/secp/src/recovery.h"
#include "platform/secp/src/surjection_proof.h"
#include "platform/secp/tests/fixtures.h"

namespace {

using secp_test::test_scalar;

using secp_test::hex;

// A generator starts with 0x0a or 0x0b and a commitment with 0x08 or 0x09. Each reader must refuse
// the other's prefixes, so that the two 33-byte encodings can't be swapped.
TEST(MalformedInput, FixedSizeValuesRefuseEveryWrongShape) {
    base::Bytes valid_generator =
        hex("0b96bcff0ef90376ec4b840862fe641ae531a39a71119c4b9f854454dd633a4869");
    base::Bytes valid_commitment =
        hex("082b47f865c1ce8a22890b59cec04d42834d1b91201785d7f776517668580ea155");
    // The unaltered bytes have to parse first; otherwise the refusals below could have some other
    // cause than the change made.
    ASSERT_TRUE(secp::Generator::parse(valid_generator));
    ASSERT_TRUE(secp::ValueCommitment::parse(valid_commitment));

    // Takes its argument by value, so the valid bytes stay intact for the cases that follow.
    auto with_prefix = [](base::Bytes bytes, std::uint8_t prefix) {
        bytes[0] = prefix;
        return bytes;
    };
    auto cut = [](const base::Bytes& bytes) { return base::Bytes(bytes.begin(), bytes.end() - 1); };
    // The prefix is valid, but x equals the field size, the first value that is no longer a field
    // element.
    base::Bytes x_at_field_size =
        hex("0afffffffffffffffffffffffffffffffffffffffffffffffffffffffefffffc2f");

    struct Case {
        const char* name;
        base::Bytes bytes;
    } generators[] = {
        {"empty", {}},
        {"cut short", cut(valid_generator)},
        {"commitment prefix", with_prefix(valid_generator, 0x08)},
        {"public key prefix", with_prefix(valid_generator, 0x02)},
        {"explicit asset prefix", with_prefix(valid_generator, 0x01)},
        {"x at the field size", x_at_field_size},
    };
    for (const auto& c : generators) {
        auto parsed = secp::Generator::parse(c.bytes);
        ASSERT_FALSE(parsed) << c.name;
        EXPECT_EQ(parsed.error().what(), "malformed generator");
    }
    // The x at the field size gets the commitment prefix 0x09 here, so x is again the only thing
    // wrong.
    Case commitments[] = {
        {"empty", {}},
        {"cut short", cut(valid_commitment)},
        {"generator prefix", with_prefix(valid_commitment, 0x0a)},
        {"explicit value prefix", with_prefix(valid_commitment, 0x01)},
        {"x at the field size", with_prefix(x_at_field_size, 0x09)},
    };
    for (const auto& c : commitments) {
        auto parsed = secp::ValueCommitment::parse(c.bytes);
        ASSERT_FALSE(parsed) << c.name;
        EXPECT_EQ(parsed.error().what(), "malformed pedersen commitment");
    }
}

// The surjection proof starts with a two-byte little-endian input count, then a bitmap with one
// bit for each input, then the 32-byte values. 03 00 is three inputs and 01 01 is 257, one more
// than the limit of 256.
TEST(MalformedInput, ProofHeadersRefuseWhatCannotBeAProof) {
    struct Case {
        const char* name;
        base::Bytes bytes;
    } surjection[] = {
        {"empty", {}},
        {"one byte", {0x01}},
        {"257 inputs", hex("0101")},
        {"bitmap padding set",
         [] {
             base::Bytes b =
                 hex("0300");  // three inputs, so the bitmap's top five bits are padding
             // 0x09 sets bits 0 and 3, but three inputs own only bits 0 to 2.
             b.push_back(0x09);
             // 64 bytes are the two values that one used input needs, so the length would be right
             // if the stray bit were ignored.
             b.resize(b.size() + 64, 0);
             return b;
         }()},
        {"scalars missing",
         [] {
             base::Bytes b = hex("030007");  // three used inputs need four 32-byte values
             // 96 bytes are three values, one short of the four (128 bytes) required.
             b.resize(b.size() + 96, 0);
             return b;
         }()},
    };
    for (const auto& c : surjection) {
        auto parsed = secp::SurjectionProof::parse(c.bytes);
        ASSERT_FALSE(parsed) << c.name;
        EXPECT_EQ(parsed.error().what(), "malformed surjection proof");
    }
    // RangeProof::parse already refuses these, in the wording of a failed verification, before any
    // commitment is involved.
    for (const auto& bytes : {base::Bytes{}, base::Bytes{0x60}, base::Bytes(5, 0xff)}) {
        auto parsed = secp::RangeProof::parse(bytes);
        ASSERT_FALSE(parsed) << base::to_hex(bytes);
        EXPECT_EQ(parsed.error().what(), "failed to verify range proof");
    }
}

// Every changed byte of a genuine proof makes it fail, whether or not its header still parses.
TEST(MalformedInput, AlteredProofsNeverVerify) {
    auto asset = secp_test::sha256(base::to_bytes("asset"));
    auto abf = test_scalar("abf");
    auto vbf = test_scalar("vbf");
    auto nonce = test_scalar("nonce");
    auto generator = *secp::asset_generator(asset, abf);
    auto commitment = *secp::value_commitment(42, vbf, generator);
    base::Bytes script = hex("0014536a732e229214bab810d2c00dbf9609b67b2f03");
    // The value and blinder must be the ones the commitment was made with. The script is bound
    // into the proof as extra data, so the same script has to be passed again to verify or rewind.
    auto range_proof = *secp::sign_range_proof(commitment, generator, 42, vbf, nonce, asset.span(),
                                               script, secp::kOutputRangeProofShape);

    // The prover's list holds each input's asset and blinder, the verifier's only the generators.
    // Both are filled in one loop because the proof depends on their order.
    std::vector<secp::SurjectionInput> domain;
    std::vector<secp::Generator> generators;
    for (int i = 0; i < 3; ++i) {
        // One asset under three different blinders gives three different generators, each a
        // possible match for the output.
        auto blinder = test_scalar("input " + std::to_string(i));
        domain.push_back({asset, *secp::asset_generator(asset, blinder), blinder});
        generators.push_back(domain.back().generator);
    }
    auto surjection_proof = *secp::generate_surjection_proof(asset, abf, domain, nonce);

    const base::Bytes& range_bytes = range_proof.serialize();
    // Samples every 97th byte, so a proof of 5134 bytes would be altered in 53 places, one at a
    // time.
    for (std::size_t i = 0; i < range_bytes.size(); i += 97) {
        base::Bytes altered = range_bytes;
        // Flipping a bit changes the byte whatever it held, which writing a fixed value would not
        // ensure.
        altered[i] ^= 0x01;
        auto parsed = secp::RangeProof::parse(altered);
        // A refusal by the parser counts as a pass; only a proof that still parses has to be
        // caught by verification.
        if (!parsed) continue;
        EXPECT_FALSE(secp::verify_range_proof(*parsed, commitment, generator, script)) << i;
        // The nonce is the right one, so rewinding must fail because of the altered byte alone.
        EXPECT_FALSE(secp::rewind_range_proof(*parsed, commitment, generator, script, nonce)) << i;
    }
    auto truncated =
        secp::RangeProof::parse(base::ByteSpan(range_bytes).first(range_bytes.size() / 2));
    // Whether half a proof parses is left open; if it does, rewinding must refuse it.
    if (truncated) {
        EXPECT_FALSE(secp::rewind_range_proof(*truncated, commitment, generator, script, nonce));
    }

    const base::Bytes& surjection_bytes = surjection_proof.serialize();
    // Here each byte is altered in turn, which covers the input count, the bitmap and all the
    // values.
    for (std::size_t i = 0; i < surjection_bytes.size(); ++i) {
        base::Bytes altered = surjection_bytes;
        altered[i] ^= 0x01;
        auto parsed = secp::SurjectionProof::parse(altered);
        if (!parsed) continue;
        EXPECT_FALSE(secp::verify_surjection_proof(*parsed, generators, generator)) << i;
    }
}

// Results are thrown away, since the point is that each reader returns at all instead of aborting.
// The lengths surround the 64-byte compact, 65-byte recoverable and roughly 70-byte DER forms, and
// 0x30 is the tag that opens a DER signature.
TEST(MalformedInput, SignatureReadersTakeAnyBytes) {
    for (std::size_t length : {0, 1, 8, 63, 64, 65, 70, 72, 73}) {
        for (std::uint8_t fill : {0x00, 0x30, 0xff}) {
            base::Bytes bytes(length, fill);
            (void)secp::EcdsaSignature::parse_der(bytes);
            (void)secp::EcdsaSignature::parse_compact(bytes);
            (void)secp::RecoverableSignature::parse(bytes);
            (void)secp::PublicKey::parse(bytes);
            (void)secp::XOnlyPublicKey::parse(bytes);
            (void)secp::SecretKey::parse(bytes);
        }
    }
    // A recoverable signature of zeros parses, and recovering a key from it fails cleanly.
    base::Bytes zeros(65, 0);
    // 31 is the lowest header the parser takes. The zero r and s are below the order, so they pass
    // the parser, and it is recover that has to reject them.
    zeros[0] = 31;
    auto signature = secp::RecoverableSignature::parse(zeros);
    ASSERT_TRUE(signature);
    EXPECT_FALSE(secp::recover(*signature, base::ByteArray<32>{}));
}

}  // namespace
