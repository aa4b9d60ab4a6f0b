/*
 * Checks the blinding proofs and commitments of a PSET by turning its asset and value fields into
 * curve points and testing proofs against them. verify_blind_proofs tests a proof only where the
 * explicit value and the commitment it links are both at hand, so it also accepts a PSET that is
 * still being filled in. verify_blinding needs more: it builds the unsigned transaction, gathers
 * generators and commitments from the inputs, and then uses that finished list for the surjection
 * proofs of the outputs and for the balance at the end. Both stop at the first failure and leave
 * the PSET unchanged.
 */
#include "platform/elements/src/pset_proofs.h"

#include <fmt/format.h>

#include <vector>

#include "platform/base/src/expected.h"
#include "platform/elements/src/issuance.h"
#include "platform/secp/src/blind_proofs.h"
#include "platform/secp/src/commitment.h"
#include "platform/secp/src/generator.h"
#include "platform/secp/src/range_proof.h"
#include "platform/secp/src/surjection_proof.h"

namespace elements {
namespace {

// For index 0 and an input's value proof the text reads "input 0: the value proof does not hold";
// the index also travels as a field of its own, so callers need not parse the text.
std::unexpected<Error> invalid_proof(std::string_view map, std::size_t index,
                                     std::string_view proof) {
    return std::unexpected(Error(Error::Kind::InvalidPset,
                                 fmt::format("{} {}: the {} does not hold", map, index, proof),
                                 index));
}

std::unexpected<Error> unsound(std::string text, std::optional<std::size_t> index) {
    return std::unexpected(Error(Error::Kind::InvalidBlinding, std::move(text), index));
}

// The generator that an asset field stands for: the commitment itself, or the unblinded
// generator of an explicit asset; none for a null field or a commitment off the curve.
std::optional<secp::Generator> generator_of(const ConfidentialAsset& asset) {
    if (const auto* id = asset.explicit_value()) return secp::unblinded_generator(*id);
    if (const auto* commitment = asset.commitment()) {
        if (auto g = secp::Generator::parse(commitment->span())) return *g;
    }
    return std::nullopt;
}

std::optional<secp::ValueCommitment> parse_commitment(const ValueCommitment& commitment) {
    auto parsed = secp::ValueCommitment::parse(commitment.span());
    if (!parsed) return std::nullopt;
    return *parsed;
}

// Whether `proof` shows that `commitment`, made over `generator`, hides exactly `value`.
bool value_proof_holds(const base::Bytes& proof, std::uint64_t value,
                       const ValueCommitment& commitment,
                       const std::optional<secp::Generator>& generator) {
    auto parsed = secp::RangeProof::parse(proof);
    auto c = parse_commitment(commitment);
    // An unreadable proof, a malformed commitment or a missing generator counts as a proof that
    // does not hold. The presence tests must stay ahead of the call, which dereferences all three.
    return parsed && c && generator && secp::verify_blind_value(*parsed, value, *c, *generator);
}

// Whether `proof` shows that `commitment` blinds `asset`.
bool asset_proof_holds(const base::Bytes& proof, const AssetId& asset,
                       const AssetCommitment& commitment) {
    auto parsed = secp::SurjectionProof::parse(proof);
    auto g = secp::Generator::parse(commitment.span());
    return parsed && g && secp::verify_blind_asset(*parsed, asset, *g);
}

// Runs two groups of checks: the value and asset proofs against the spent output, skipped when the
// PSET lacks it, then the proofs of an issuance.
std::expected<void, Error> verify_input_proofs(const Pset& pset, std::size_t i) {
    const auto& input = pset.inputs[i];
    if (auto spent = spent_output(pset, i)) {
        const auto* value = spent->value.commitment();
        if (input.explicit_value && input.value_proof && value &&
            !value_proof_holds(*input.value_proof, *input.explicit_value, *value,
                               generator_of(spent->asset))) {
            return invalid_proof("input", i, "value proof");
        }
        const auto* asset = spent->asset.commitment();
        if (input.explicit_asset && input.asset_proof && asset &&
            !asset_proof_holds(*input.asset_proof, *input.explicit_asset, *asset)) {
            return invalid_proof("input", i, "asset proof");
        }
    }
    const auto issued = issuance(input);
    // The ids of an issued asset and its token derive from the outpoint being spent, so without a
    // txid and an index there is no generator to test against, and the issuance proofs are passed
    // over.
    if (!issued || !input.previous_txid || !input.output_index) return {};
    TxIn txin;
    txin.prevout = {*input.previous_txid, *input.output_index};
    txin.issuance = issued;
    const auto ids = issued_ids(txin);
    if (input.issuance_value && input.issuance_blind_value_proof &&
        input.issuance_value_commitment &&
        !value_proof_holds(*input.issuance_blind_value_proof, *input.issuance_value,
                           *input.issuance_value_commitment,
                           secp::unblinded_generator(ids->asset))) {
        return invalid_proof("input", i, "issuance blind value proof");
    }
    // A complete set of fields for inflation keys fails when the issuance has no token id, since
    // there is then no asset that the commitment could be over.
    if (input.issuance_inflation_keys && input.issuance_blind_inflation_keys_proof &&
        input.issuance_inflation_keys_commitment &&
        !(ids->token && value_proof_holds(*input.issuance_blind_inflation_keys_proof,
                                          *input.issuance_inflation_keys,
                                          *input.issuance_inflation_keys_commitment,
                                          secp::unblinded_generator(*ids->token)))) {
        return invalid_proof("input", i, "issuance blind inflation keys proof");
    }
    return {};
}

std::expected<void, Error> verify_output_proofs(const PsetOutput& output, std::size_t i) {
    if (output.amount && output.blind_value_proof && output.value_commitment) {
        std::optional<secp::Generator> generator;
        // A value commitment is made over the generator of its output's asset, the blinded one if
        // the asset is blinded, so the commitment takes precedence over the explicit asset even
        // when both are present. With neither, the generator stays empty and the value proof
        // fails.
        if (output.asset_commitment) {
            generator = generator_of(*output.asset_commitment);
        } else if (output.asset) {
            generator = generator_of(*output.asset);
        }
        if (!value_proof_holds(*output.blind_value_proof, *output.amount, *output.value_commitment,
                               generator)) {
            return invalid_proof("output", i, "blind value proof");
        }
    }
    if (output.asset && output.blind_asset_proof && output.asset_commitment &&
        !asset_proof_holds(*output.blind_asset_proof, *output.asset, *output.asset_commitment)) {
        return invalid_proof("output", i, "blind asset proof");
    }
    return {};
}

// The commitment that a value field adds to its side of the balance, over `generator`; none
// for a zero explicit value, which adds nothing (and has no commitment).
std::expected<std::optional<secp::ValueCommitment>, Error> balance_term(
    const ConfidentialValue& value, const secp::Generator& generator, std::string_view what,
    std::optional<std::size_t> index) {
    if (const auto* commitment = value.commitment()) {
        if (auto c = parse_commitment(*commitment)) return *c;
        return unsound(fmt::format("{}: a malformed value commitment", what), index);
    }
    // A null value ends up here as 0 as well and adds no term.
    const std::uint64_t amount = value.explicit_value() ? *value.explicit_value() : 0;
    if (amount == 0) return std::nullopt;
    // A default Scalar is the zero blinder, so explicit amounts cancel by plain arithmetic: over
    // one generator, an explicit 5 among the inputs equals an explicit 3 and 2 among the outputs.
    auto c = secp::value_commitment(amount, secp::Scalar(), generator);
    if (!c) return unsound(fmt::format("{}: the value cannot be committed to", what), index);
    return *c;
}

}  // namespace

std::expected<void, Error> verify_blind_proofs(const Pset& pset) {
    for (std::size_t i = 0; i < pset.inputs.size(); ++i) VM_TRY_VOID(verify_input_proofs(pset, i));
    for (std::size_t i = 0; i < pset.outputs.size(); ++i) {
        VM_TRY_VOID(verify_output_proofs(pset.outputs[i], i));
    }
    return {};
}

std::expected<void, Error> verify_blinding(const Pset& pset) {
    const Transaction tx = VM_TRY(unsigned_transaction(pset));
    // Generators in the order the surjection proofs expect. A proof refers to entries by position,
    // so duplicates must stay: two inputs of one asset give two entries.
    std::vector<secp::Generator> domain;
    std::vector<secp::ValueCommitment> inputs, outputs;
    auto add = [](std::vector<secp::ValueCommitment>& side,
                  const std::optional<secp::ValueCommitment>& term) {
        if (term) side.push_back(*term);
    };
    for (std::size_t i = 0; i < tx.inputs.size(); ++i) {
        const std::string what = fmt::format("input {}", i);
        const auto spent = spent_output(pset, i);
        if (!spent) return unsound(what + ": the PSET does not carry the spent output", i);
        const auto generator = generator_of(spent->asset);
        if (!generator) return unsound(what + ": the spent output has no valid asset", i);
        domain.push_back(*generator);
        add(inputs, VM_TRY(balance_term(spent->value, *generator, what, i)));
        const auto ids = issued_ids(tx.inputs[i]);
        if (!ids) continue;
        const auto& issued = *tx.inputs[i].issuance;
        // A null amount adds neither a generator nor a term, while an explicit zero adds the
        // generator alone.
        if (!issued.amount.is_null()) {
            domain.push_back(secp::unblinded_generator(ids->asset));
            add(inputs, VM_TRY(balance_term(issued.amount, domain.back(), what, i)));
        }
        if (!issued.inflation_keys.is_null() && ids->token) {
            domain.push_back(secp::unblinded_generator(*ids->token));
            add(inputs, VM_TRY(balance_term(issued.inflation_keys, domain.back(), what, i)));
        }
    }
    for (std::size_t i = 0; i < tx.outputs.size(); ++i) {
        const auto& out = tx.outputs[i];
        const std::string what = fmt::format("output {}", i);
        const auto generator = generator_of(out.asset);
        if (!generator) return unsound(what + ": a malformed asset commitment", i);
        // Commitments add up modulo the curve order, so a huge hidden value could act as a
        // negative one and still balance; the range proof rules that out. Explicit values are
        // readable and need none.
        if (out.value.is_confidential()) {
            auto proof = secp::RangeProof::parse(out.witness.range_proof);
            auto commitment = parse_commitment(*out.value.commitment());
            if (!proof || !commitment ||
                !secp::verify_range_proof(*proof, *commitment, *generator,
                                          out.script_pubkey.span())) {
                return unsound(what + ": the range proof does not hold", i);
            }
        }
        // An explicit asset needs no proof of origin, as the balance below ties it to the inputs.
        if (out.asset.is_confidential()) {
            auto proof = secp::SurjectionProof::parse(out.witness.surjection_proof);
            if (!proof || !secp::verify_surjection_proof(*proof, domain, *generator)) {
                return unsound(what + ": the surjection proof does not hold", i);
            }
        }
        add(outputs, VM_TRY(balance_term(out.value, *generator, what, i)));
    }
    // Generators of different assets are unrelated points, so the sums agree only if every asset
    // balances by itself. Fees need no extra term because Elements writes them as outputs of their
    // own.
    if (!secp::commitments_balance(inputs, outputs)) {
        return unsound("the commitments of the inputs and the outputs do not balance",
                       std::nullopt);
    }
    return {};
}

}  // namespace elements
