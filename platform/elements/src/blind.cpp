/*
 * Blinds a PSET in one call. The counts are checked first, then blinded inputs get their proofs; a
 * first pass over the outputs finds the last one to blind and gathers the explicit amounts, and a
 * second pass makes commitments and proofs. The list of output balances ties the passes together:
 * the last value blinder is computed from it, so by then it must hold every other output. Curve
 * errors come back as blinding errors, and nothing is rolled back on failure.
 */
#include "platform/elements/src/blind.h"

#include <fmt/format.h>

#include "platform/base/src/expected.h"
#include "platform/crypto/src/random.h"
#include "platform/secp/src/blind_proofs.h"
#include "platform/secp/src/commitment.h"
#include "platform/secp/src/generator.h"
#include "platform/secp/src/keys.h"
#include "platform/secp/src/range_proof.h"
#include "platform/secp/src/surjection_proof.h"

namespace elements {
namespace {

std::unexpected<Error> fail(Error::Kind kind, std::string text,
                            std::optional<std::size_t> index = std::nullopt) {
    return std::unexpected(Error(kind, std::move(text), index));
}

std::unexpected<Error> invalid_input(std::size_t index, std::string_view what) {
    return fail(Error::Kind::InvalidBlindingInput, fmt::format("invalid input: {}", what), index);
}

// The curve layer's failure to make a commitment or proof.
template <class T>
std::expected<T, Error> made(std::expected<T, secp::Error> result) {
    if (!result) {
        return fail(Error::Kind::Blinding,
                    fmt::format("blinding error: {}", result.error().what()));
    }
    return std::move(*result);
}

// A random scalar below the group order, as blinders must be.
secp::Scalar random_scalar() {
    // Draws again instead of reducing modulo the group order, so that valid scalars stay equally
    // likely; a repeat is extremely rare.
    while (true) {
        auto s = crypto::random_value<secp::Scalar>();
        if (secp::is_valid_scalar(s)) return s;
    }
}

secp::SecretKey random_secret_key() {
    while (true) {
        if (auto key = secp::SecretKey::from_secret(
                base::Secret(crypto::random_value<base::ByteArray<32>>()))) {
            return std::move(*key);
        }
    }
}

// The nonce of a proof that shows a value in the clear: fresh randomness, a valid secret key.
base::ByteArray<32> random_proof_nonce() {
    return random_secret_key().expose();
}

// The order is value, asset blinder, value blinder. Both blinders have the same type, so swapping
// them would compile and spoil the balance.
secp::CommitmentSecrets balance_of(const TxOutSecrets& s) {
    return {s.value, s.asset_blinder, s.value_blinder};
}

// One non-zero blinder is enough to count as blinded; two zeros mark an explicit output.
bool is_blinded(const TxOutSecrets& s) {
    return !s.asset_blinder.is_zero() || !s.value_blinder.is_zero();
}

// The generator of the asset that input `index` spends.
std::expected<secp::Generator, Error> spent_generator(const TxOut& spent, std::size_t index) {
    if (const auto* asset = spent.asset.explicit_value()) return secp::unblinded_generator(*asset);
    if (const auto* commitment = spent.asset.commitment()) {
        return made(secp::Generator::parse(commitment->span()));
    }
    return invalid_input(index, "no asset_gen");
}

// Proves the explicit value and asset of a blinded input against the output it spends.
std::expected<void, Error> prove_input(PsetInput& input, std::size_t index,
                                       const TxOutSecrets& secrets) {
    if (!input.witness_utxo) return invalid_input(index, "no witness_utxo");
    const TxOut& spent = *input.witness_utxo;
    // Generator and value commitment are parsed from the output being spent, not rebuilt from the
    // secrets, so the value proof is made against that very output.
    const auto generator = VM_TRY(spent_generator(spent, index));
    auto asset_proof = VM_TRY(made(secp::prove_blind_asset(
        secrets.asset, secrets.asset_blinder, crypto::random_value<base::ByteArray<32>>())));
    const auto* value = spent.value.commitment();
    if (!value) return invalid_input(index, "invalid commitment");
    const auto commitment = VM_TRY(made(secp::ValueCommitment::parse(value->span())));
    auto value_proof = VM_TRY(made(secp::prove_blind_value(
        commitment, generator, secrets.value, secrets.value_blinder, random_proof_nonce())));
    // The input's fields are touched only now that both proofs exist, so an error above leaves
    // this input as it was.
    remove_raw_explicit_values(input);
    input.explicit_value = secrets.value;
    input.value_proof = value_proof.serialize();
    input.explicit_asset = secrets.asset;
    input.asset_proof = asset_proof.serialize();
    return {};
}

}  // namespace

std::expected<std::vector<std::optional<BlindedOutput>>, Error> blind_pset(
    Pset& pset, std::span<const TxOutSecrets> input_secrets) {
    if (pset.inputs.size() > kMaxBlindingInputs) {
        return fail(Error::Kind::TooManyInputs,
                    fmt::format("too many tx inputs: {}, must be no more than {}",
                                pset.inputs.size(), kMaxBlindingInputs));
    }
    // The surjection proofs cover exactly the inputs' assets, so a secret missing (or one too
    // many) would make outputs that no node accepts.
    if (input_secrets.size() != pset.inputs.size()) {
        return fail(Error::Kind::InvalidBlindingInput,
                    fmt::format("invalid input: {} input secrets for {} inputs",
                                input_secrets.size(), pset.inputs.size()));
    }
    for (std::size_t k = 0; k < pset.inputs.size(); ++k) {
        if (is_blinded(input_secrets[k])) {
            VM_TRY_VOID(prove_input(pset.inputs[k], k, input_secrets[k]));
        }
    }

    // The outputs left unblinded count in the balance with zero blinders; the last output to
    // blind takes the value blinder that balances everything else.
    std::vector<secp::CommitmentSecrets> balance;
    std::optional<std::size_t> last_blinded;
    for (std::size_t i = 0; i < pset.outputs.size(); ++i) {
        const auto& output = pset.outputs[i];
        if (output.blinding_key) {
            // Its amount is checked in the second pass, which is why a missing amount on an output
            // left explicit is reported first.
            last_blinded = i;
            continue;
        }
        if (!output.amount) {
            return fail(Error::Kind::UnknownOutputValue,
                        fmt::format("output {} value must be set", i), i);
        }
        balance.push_back({*output.amount, {}, {}});
    }
    if (!last_blinded) return fail(Error::Kind::NoBlindingOutput, "no blinding output found");

    std::vector<secp::SurjectionInput> domain;
    std::vector<secp::CommitmentSecrets> inputs;
    // Unblinded inputs join too, with zero blinders: an output's asset may come from any input,
    // and the balance needs them all.
    for (const auto& s : input_secrets) {
        domain.push_back({s.asset, VM_TRY(made(secp::asset_generator(s.asset, s.asset_blinder))),
                          s.asset_blinder});
        inputs.push_back(balance_of(s));
    }

    std::vector<std::optional<BlindedOutput>> blinded(pset.outputs.size());
    for (std::size_t i = 0; i < pset.outputs.size(); ++i) {
        auto& output = pset.outputs[i];
        // Checked before the skip below, so an output that stays explicit needs its asset as well.
        if (!output.asset) {
            return fail(Error::Kind::UnknownOutputAsset,
                        fmt::format("output {} asset must be set", i), i);
        }
        if (!output.amount) {
            return fail(Error::Kind::UnknownOutputValue,
                        fmt::format("output {} value must be set", i), i);
        }
        if (!output.blinding_key) continue;
        const AssetId asset = *output.asset;
        const std::uint64_t amount = *output.amount;

        const secp::Scalar asset_blinder = random_scalar();
        const auto generator = VM_TRY(made(secp::asset_generator(asset, asset_blinder)));
        // With outputs 0 and 2 to blind and 1 explicit, the first pass puts 1 in the balance and
        // this loop adds 0. At i = 2 the balance holds both, and the blinder solved from it makes
        // inputs and outputs cancel. Reaching the last output any earlier would leave one out.
        const secp::Scalar value_blinder =
            i == *last_blinded
                ? VM_TRY(made(secp::last_value_blinder(amount, asset_blinder, inputs, balance)))
                : random_scalar();
        const auto commitment =
            VM_TRY(made(secp::value_commitment(amount, value_blinder, generator)));
        const secp::SecretKey ephemeral = random_secret_key();
        // The receiver can derive the same nonce from its blinding key and the ephemeral public
        // key stored below.
        auto nonce = range_proof_nonce(*output.blinding_key, ephemeral);

        // The range proof carries the asset and its blinder as a message, so whoever holds the
        // nonce can recover them along with the value. The proof also commits to the script, an
        // empty one when the output has none.
        base::Bytes message = asset.to_vector();
        base::append(message, asset_blinder.span());
        auto range_proof = VM_TRY(made(secp::sign_range_proof(
            commitment, generator, amount, value_blinder, nonce.expose(), message,
            output.script.value_or(Script()).span(), secp::kOutputRangeProofShape)));
        // Shows that the asset is among those of the domain without telling which input it came
        // from, so an asset that no input brings cannot be proved.
        auto surjection_proof = VM_TRY(made(secp::generate_surjection_proof(
            asset, asset_blinder, domain, crypto::random_value<base::ByteArray<32>>())));
        auto blind_asset_proof = VM_TRY(made(secp::prove_blind_asset(
            asset, asset_blinder, crypto::random_value<base::ByteArray<32>>())));
        auto blind_value_proof = VM_TRY(made(secp::prove_blind_value(
            commitment, generator, amount, value_blinder, random_proof_nonce())));

        // This output's proofs all exist before its first field is set. Outputs earlier in the
        // loop are already written, though, so a failure can leave the PSET half done.
        output.value_range_proof = range_proof.serialize();
        output.asset_surjection_proof = surjection_proof.serialize();
        output.value_commitment = ValueCommitment(commitment.serialize().bytes);
        output.asset_commitment = AssetCommitment(generator.serialize().bytes);
        output.ecdh_key = ephemeral.public_key();
        output.blind_asset_proof = blind_asset_proof.serialize();
        output.blind_value_proof = blind_value_proof.serialize();
        blinded[i] = BlindedOutput{asset, asset_blinder, value_blinder, std::move(nonce), amount};
        // The last value blinder is computed from this entry, so it has to be in place before the
        // loop reaches that output.
        balance.push_back({amount, asset_blinder, value_blinder});
    }
    return blinded;
}

}  // namespace elements
