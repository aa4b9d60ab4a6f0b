/*
 * Exercises verify_blinding on PSETs taken from generated vectors, first as they stand and then
 * with one change each. The unchanged ones must pass, which shows that the failures in the table
 * come from the change and not from the data. Each failure is compared as a whole error: kind,
 * message and index.
 */
#include "platform/elements/src/pset_proofs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testing/support/vector_loader/src/vector_loader.h"

namespace {

using elements::Error;
using elements::Pset;

// Keeps the cases marked as blinded, in file order, so that front() is the same PSET on every run.
std::vector<Pset> blinded_vector_psets() {
    const auto vectors = vector_loader::load("liquid-generated/pset.json");
    std::vector<Pset> out;
    for (const auto& c : vectors["cases"]) {
        if (!c["blinded"].get<bool>()) continue;
        out.push_back(*elements::parse_pset_base64(c["base64"].get<std::string>()));
    }
    return out;
}

// The PSETs that another blinder made hold up: their proofs verify over the inputs' assets and
// their commitments balance. A change to any of them shows.
TEST(PsetProofs, VerifiesTheBlindingOfGeneratedPsets) {
    const auto psets = blinded_vector_psets();
    // Without this count, a vector file with no blinded case would let the loop below pass without
    // checking anything.
    ASSERT_EQ(psets.size(), 5u);
    for (const auto& pset : psets) {
        auto verified = elements::verify_blinding(pset);
        EXPECT_TRUE(verified) << verified.error().what();
    }

    struct Case {
        const char* name;
        std::function<void(Pset&)> change;
        std::string error;
        std::optional<std::size_t> index;
    };
    // A range proof also covers the output's script, so changing the script breaks it. Raising the
    // fee by one leaves the proofs intact and upsets the sum alone, which belongs to no single
    // output, so that error has no index.
    const std::vector<Case> cases = {
        {"range proof", [](Pset& p) { (*p.outputs[0].value_range_proof)[100] ^= 1; },
         "output 0: the range proof does not hold", 0},
        {"script under the range proof", [](Pset& p) { p.outputs[0].script->bytes.back() ^= 1; },
         "output 0: the range proof does not hold", 0},
        {"surjection proof", [](Pset& p) { p.outputs[0].asset_surjection_proof->back() ^= 1; },
         "output 0: the surjection proof does not hold", 0},
        {"spent asset", [](Pset& p) { p.inputs[0].witness_utxo->asset = *p.outputs.back().asset; },
         "output 0: the surjection proof does not hold", 0},
        {"fee", [](Pset& p) { *p.outputs.back().amount += 1; },
         "the commitments of the inputs and the outputs do not balance", std::nullopt},
        {"missing spent output", [](Pset& p) { p.inputs[0].witness_utxo.reset(); },
         "input 0: the PSET does not carry the spent output", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case edits its own copy, so changes do not add up.
        Pset changed = psets.front();
        c.change(changed);
        auto verified = elements::verify_blinding(changed);
        ASSERT_FALSE(verified);
        EXPECT_EQ(verified.error(), Error(Error::Kind::InvalidBlinding, c.error, c.index));
    }
}

}  // namespace
