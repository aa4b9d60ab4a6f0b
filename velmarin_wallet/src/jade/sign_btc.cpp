/*
 * Runs a PSBT signing in two halves that share the stored PSBT, the fingerprint and one flag per
 * input. The first half refuses inputs it cannot handle, flags those with a derivation of the
 * wallet's fingerprint, and keeps the PSBT for later. The second half treats the device's PSBT as
 * a source of candidate signatures: it compares the transactions, then goes input by input and
 * copies what verifies into a copy of the stored PSBT. The first failure ends the call, so a
 * partly signed result is never returned.
 */
#include "velmarin_wallet/src/jade/sign_btc.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/bitcoin/src/psbt_fields.h"
#include "platform/bitcoin/src/script.h"
#include "platform/bitcoin/src/sighash.h"
#include "platform/secp/src/ecdsa.h"
#include "platform/secp/src/schnorr.h"

namespace velmarin_wallet::jade::sign_btc {

namespace {

namespace sighash = bitcoin::sighash;

std::unexpected<Error> unsupported(std::size_t i, std::string_view reason) {
    return std::unexpected(Error::unsupported(fmt::format("input {}: {}", i, reason)));
}
std::unexpected<Error> invalid(std::size_t i, std::string_view reason) {
    return std::unexpected(Error::invalid_signature(fmt::format("input {}: {}", i, reason)));
}

// The layout is OP_HASH160, a 20-byte push and OP_EQUAL: 1 + 1 + 20 + 1 = 23 bytes. The size is
// tested first, which keeps the indexes in range.
bool is_p2sh(const bitcoin::Script& s) {
    return s.size() == 23 && s.bytes[0] == 0xa9 && s.bytes[1] == 0x14 && s.bytes[22] == 0x87;
}

// Version, lock time, inputs and outputs of the two unsigned transactions.
bool same_transaction(const bitcoin::Psbt& ours, const bitcoin::Psbt& theirs) {
    // Equal counts also let reply index the device's inputs by the positions of the stored ones.
    if (ours.inputs.size() != theirs.inputs.size()) return false;
    const auto a = bitcoin::unsigned_transaction(ours);
    const auto b = bitcoin::unsigned_transaction(theirs);
    // A transaction that cannot be built on either side counts as a difference.
    return a && b && a->version == b->version && a->lock_time == b->lock_time &&
           a->inputs == b->inputs && a->outputs == b->outputs;
}

}  // namespace

std::expected<std::pair<Job, protocol::Request>, Error> Job::create(
    protocol::JadeNetwork network, const bitcoin::Psbt& psbt,
    const bitcoin::Fingerprint& fingerprint) {
    std::vector<bool> wallet_inputs;
    wallet_inputs.reserve(psbt.inputs.size());
    for (std::size_t i = 0; i < psbt.inputs.size(); ++i) {
        const auto& input = psbt.inputs[i];
        // Required of foreign inputs too: reply reads the spent output of every input, and a
        // taproot digest commits to all of them.
        if (!input.witness_utxo) return unsupported(i, "the spent output is not in the PSBT");
        const auto ours = [&](const auto& entry) { return entry.fingerprint == fingerprint; };
        const bool taproot =
            std::any_of(input.tap_key_origins.begin(), input.tap_key_origins.end(),
                        [&](const auto& origin) { return ours(origin.second.source); });
        // An input with both kinds of derivation counts as taproot, so an explicit SIGHASH_DEFAULT
        // passes there but is refused for an ECDSA input. An absent type passes for both.
        const bool ecdsa =
            !taproot && std::any_of(input.bip32_derivation.begin(), input.bip32_derivation.end(),
                                    [&](const auto& entry) { return ours(entry.second); });
        const auto type = input.sighash_type;
        if (taproot && type && *type != sighash::kDefault && *type != sighash::kAll) {
            return unsupported(i, "only SIGHASH_ALL is signed");
        }
        if (ecdsa && type && *type != sighash::kAll) {
            return unsupported(i, "only SIGHASH_ALL is signed");
        }
        wallet_inputs.push_back(taproot || ecdsa);
    }
    // This also refuses a PSBT without inputs, since none_of is true for an empty range.
    if (std::none_of(wallet_inputs.begin(), wallet_inputs.end(), [](bool b) { return b; })) {
        return std::unexpected(Error::unsupported("no input belongs to the wallet"));
    }
    // The device needs only the spent outputs, and full previous transactions can be large.
    bitcoin::Psbt sent = psbt;
    for (auto& input : sent.inputs) input.non_witness_utxo.reset();
    protocol::SignPsbtParams params{network, bitcoin::serialize(sent), std::nullopt};
    // The job keeps the full PSBT, not the reduced copy, so the signed result still has its
    // previous transactions.
    return std::pair{Job(psbt, std::move(wallet_inputs), fingerprint),
                     protocol::Request(std::move(params))};
}

std::expected<bitcoin::Psbt, Error> Job::reply(protocol::Response response) const {
    const auto* answer = std::get_if<protocol::Response::SignPsbt>(&response.kind);
    if (answer == nullptr) return std::unexpected(Error::unexpected_reply(response.debug()));
    auto theirs = bitcoin::parse_psbt(answer->value);
    if (!theirs) {
        return std::unexpected(
            Error::unexpected_reply(fmt::format("not a PSBT: {}", theirs.error().what())));
    }
    if (!same_transaction(psbt_, *theirs)) {
        return std::unexpected(Error::unexpected_reply("the PSBT of another transaction"));
    }
    auto tx = bitcoin::unsigned_transaction(psbt_);
    if (!tx) return std::unexpected(Error::unexpected_reply("the PSBT of another transaction"));
    const bitcoin::SighashCache cache(*tx);
    std::vector<bitcoin::TxOut> spent;
    spent.reserve(psbt_.inputs.size());
    for (const auto& input : psbt_.inputs) spent.push_back(*input.witness_utxo);

    bitcoin::Psbt result = psbt_;
    for (std::size_t i = 0; i < psbt_.inputs.size(); ++i) {
        const auto& ours = psbt_.inputs[i];
        const auto& their = theirs->inputs[i];
        std::vector<std::pair<bitcoin::PublicKey, bitcoin::EcdsaSig>> added;
        // A key that already has a signature is skipped, so the device cannot replace it: with A
        // stored and A and B returned, only B is added.
        for (const auto& [key, sig] : their.partial_sigs) {
            if (!ours.partial_sigs.contains(key)) added.emplace_back(key, sig);
        }
        const auto* key_sig =
            their.tap_key_sig && !ours.tap_key_sig ? &*their.tap_key_sig : nullptr;
        if (!wallet_inputs_[i]) {
            if (!added.empty() || key_sig != nullptr) {
                return std::unexpected(Error::unexpected_reply(
                    fmt::format("a signature for input {}, which is not the wallet's", i)));
            }
            continue;
        }
        const auto& script = spent[i].script_pubkey;
        // The flag does not say which kind of input this is, so the device's answer picks the
        // branch and the spent script must then confirm it.
        if (key_sig != nullptr) {
            const auto program = bitcoin::match_p2tr(script);
            if (!program) return invalid(i, "a taproot signature for another kind of output");
            const auto output_key = secp::XOnlyPublicKey::parse(program->span());
            if (!output_key) return invalid(i, "a taproot signature for another kind of output");
            const auto type = key_sig->sighash_type.value_or(sighash::kDefault);
            auto digest = cache.taproot(i, spent, type);
            if (!digest) return invalid(i, digest.error().what());
            // The digest follows the type the signature itself names, so a signature of a narrower
            // type could verify and still leave outputs uncommitted.
            if (type != sighash::kDefault && type != sighash::kAll) {
                return invalid(i, "unexpected sighash type");
            }
            if (!secp::verify_schnorr(key_sig->signature, digest->span(), *output_key)) {
                return invalid(i, "the signature does not verify");
            }
            result.inputs[i].tap_key_sig = *key_sig;
            continue;
        }
        if (added.empty()) return std::unexpected(Error(sign::error::MissingSignature{i}));
        for (const auto& [key, sig] : added) {
            // The key is looked up in the stored derivations, as those the device returns prove
            // nothing.
            const auto origin = ours.bip32_derivation.find(key);
            if (origin == ours.bip32_derivation.end() ||
                origin->second.fingerprint != fingerprint_) {
                return invalid(i, "a signature by a key that is not the wallet's");
            }
            if (sig.sighash_type != sighash::kAll) return invalid(i, "unexpected sighash type");
            // For P2WPKH nested in P2SH the witness program is in the redeem script; a native
            // output has it in the script itself.
            const auto& code_of =
                ours.redeem_script && is_p2sh(script) ? *ours.redeem_script : script;
            auto script_code = bitcoin::p2wpkh_script_code(code_of);
            if (!script_code) return invalid(i, script_code.error().what());
            auto digest = cache.segwit_v0(i, *script_code, spent[i].value, sighash::kAll);
            if (!digest) return invalid(i, digest.error().what());
            if (!secp::verify_ecdsa(sig.signature, *digest, key.key)) {
                return invalid(i, "the signature does not verify");
            }
            result.inputs[i].partial_sigs.insert_or_assign(key, sig);
        }
    }
    return result;
}

}  // namespace velmarin_wallet::jade::sign_btc
