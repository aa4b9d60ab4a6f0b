// Outputs unblinded per second on one core, against the range-proof rewinds per second on the
// same proofs: the rewind is the floor of what opening an output costs, and everything else
// (reading the transaction, the nonce, parsing the fields, checking the commitments) should add
// little to it. A wallet scan pays this for every confidential output it sees.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/base/src/hex.h"
#include "platform/elements/src/transaction.h"
#include "platform/elements/src/unblind.h"
#include "platform/secp/src/commitment.h"
#include "platform/secp/src/generator.h"
#include "platform/secp/src/range_proof.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Case {
    base::Bytes tx;
    std::size_t vout;
    secp::SecretKey key;
    // What the raw rewind is given, prepared once.
    secp::RangeProof proof;
    secp::ValueCommitment commitment;
    secp::Generator generator;
    base::Bytes script;
    base::ByteArray<32> nonce;
};

std::vector<Case> load_cases() {
    std::ifstream in(std::string(VELMARIN_VECTORS_DIR) + "/liquid-generated/unblind.json");
    const auto vectors = nlohmann::json::parse(in);
    std::vector<Case> out;
    for (const auto& c : vectors["cases"]) {
        if (c["negative"].get<bool>()) continue;
        base::Bytes bytes = *base::from_hex(c["tx_hex"].get<std::string>());
        const auto tx = *elements::parse_transaction(bytes);
        const std::size_t vout = c["vout"].get<std::size_t>();
        const elements::TxOut& o = tx.outputs[vout];
        auto key =
            *secp::SecretKey::parse(*base::from_hex(c["blinding_private_key"].get<std::string>()));
        auto nonce =
            elements::range_proof_nonce(*secp::PublicKey::parse(o.nonce.commitment()->span()), key);
        out.push_back({std::move(bytes), vout, std::move(key),
                       *secp::RangeProof::parse(o.witness.range_proof),
                       *secp::ValueCommitment::parse(o.value.commitment()->span()),
                       *secp::Generator::parse(o.asset.commitment()->span()), o.script_pubkey.bytes,
                       nonce.expose()});
    }
    return out;
}

// Runs `one` over the cases in turn for about `budget`, and returns the rate per second.
template <class F>
double rate(const std::vector<Case>& cases, Clock::duration budget, F one) {
    std::uint64_t count = 0;
    const auto start = Clock::now();
    auto elapsed = Clock::duration::zero();
    while (elapsed < budget) {
        for (const Case& c : cases) {
            if (!one(c)) {
                std::fprintf(stderr, "an output failed to open\n");
                std::exit(1);
            }
        }
        count += cases.size();
        elapsed = Clock::now() - start;
    }
    return static_cast<double>(count) / std::chrono::duration<double>(elapsed).count();
}

}  // namespace

int main() {
    const std::vector<Case> cases = load_cases();
    if (cases.empty()) {
        std::fprintf(stderr, "no outputs to open\n");
        return 1;
    }
    const auto raw = [](const Case& c) {
        return secp::rewind_range_proof(c.proof, c.commitment, c.generator, c.script, c.nonce)
            .has_value();
    };
    const auto whole = [](const Case& c) {
        auto tx = elements::parse_transaction(c.tx);
        return tx && elements::unblind(tx->outputs[c.vout], c.key).has_value();
    };
    // Warm up, then alternate short rounds so that both see the same machine.
    rate(cases, std::chrono::milliseconds(300), raw);
    rate(cases, std::chrono::milliseconds(300), whole);
    double raw_total = 0;
    double whole_total = 0;
    const int rounds = 5;
    for (int i = 0; i < rounds; ++i) {
        raw_total += rate(cases, std::chrono::milliseconds(800), raw);
        whole_total += rate(cases, std::chrono::milliseconds(800), whole);
    }
    const double raw_rate = raw_total / rounds;
    const double whole_rate = whole_total / rounds;
    std::printf(
        "outputs unblinded: %.0f per second on one core (%zu outputs, transaction read "
        "included)\n",
        whole_rate, cases.size());
    std::printf("raw range-proof rewinds: %.0f per second on one core (same proofs)\n", raw_rate);
    std::printf("whole per-output cost: %.1f%% above the raw rewind\n",
                (raw_rate / whole_rate - 1.0) * 100.0);
    return 0;
}
