// The wallet's part in PSBTs: filling the inputs and outputs that are its own, preparing its
// coins for other wallets' transactions, and finalising the inputs it can.
#include <fmt/format.h>

#include "platform/base/src/expected.h"
#include "platform/bitcoin/src/psbt_sighash.h"
#include "platform/bitcoin/src/sighash.h"
#include "platform/btc_wallet/src/tx_builder.h"
#include "platform/btc_wallet/src/wallet.h"
#include "platform/descriptor/src/psbt_update.h"
#include "platform/descriptor/src/spend_info.h"
#include "platform/secp/src/ecdsa.h"
#include "platform/secp/src/schnorr.h"

namespace btc_wallet {
namespace {

Error psbt_error(std::string text) {
    return Error(Error::Kind::Psbt, std::move(text));
}

Error input_error(std::size_t index, std::string_view why) {
    return psbt_error(fmt::format("input {}: {}", index, why));
}

// Either field is enough, since a native segwit input ends with a witness alone and a nested one
// with both. finalize_psbt uses this to pass over inputs that are done and to work out its result.
bool is_final(const bitcoin::PsbtInput& input) {
    return input.final_script_sig || input.final_script_witness;
}

// What BIP-174 has a finaliser keep of an input: its spent outputs, the fields that place it in
// the transaction, and the entries it does not know.
void clear_for_final(bitcoin::PsbtInput& input) {
    // Building from an empty input drops whatever is not named below, such as the partial
    // signatures, the redeem script and the taproot key signature. The final fields must therefore
    // be set before the call, while their sources still exist.
    bitcoin::PsbtInput kept;
    kept.non_witness_utxo = std::move(input.non_witness_utxo);
    kept.witness_utxo = std::move(input.witness_utxo);
    kept.final_script_sig = std::move(input.final_script_sig);
    kept.final_script_witness = std::move(input.final_script_witness);
    kept.previous_txid = input.previous_txid;
    kept.output_index = input.output_index;
    kept.sequence = input.sequence;
    kept.required_time_locktime = input.required_time_locktime;
    kept.required_height_locktime = input.required_height_locktime;
    kept.extras = std::move(input.extras);
    kept.order = std::move(input.order);
    input = std::move(kept);
}

// The final fields of one segwit v0 input of `key`, after its signature is checked.
std::expected<void, Error> finalize_ecdsa(bitcoin::PsbtInput& input, std::size_t index,
                                          const bitcoin::Psbt& psbt,
                                          const bitcoin::SighashCache& cache,
                                          const bitcoin::PublicKey& key, bool nested) {
    auto sig = input.partial_sigs.find(key);
    if (sig == input.partial_sigs.end()) return {};  // not signed yet
    // `input` is an element of `psbt`, so the message is made from the input as finalize_psbt has
    // just prepared it, redeem script included.
    auto message = bitcoin::ecdsa_message(psbt, cache, index);
    if (!message) return std::unexpected(input_error(index, message.error().what()));
    // The digest commits to the sighash type, so a mismatch would fail verification anyway;
    // checking it first gives an error that names both types.
    if (sig->second.sighash_type != message->sighash_type) {
        return std::unexpected(input_error(
            index, fmt::format("the signature's sighash type 0x{:02x} is not the input's 0x{:02x}",
                               sig->second.sighash_type, message->sighash_type)));
    }
    if (!secp::verify_ecdsa(sig->second.signature, message->digest, key.key)) {
        return std::unexpected(input_error(index, "the signature does not verify"));
    }
    // A nested input carries its witness program in the scriptSig as a single push. For P2WPKH the
    // program is 22 bytes, so the scriptSig is 23. The caller must have set redeem_script when
    // `nested` is true.
    if (nested) {
        bitcoin::Script script_sig;
        script_sig.push_data(input.redeem_script->span());
        input.final_script_sig = std::move(script_sig);
    }
    // The order is fixed by P2WPKH: signature first, then public key. `sig` points into
    // partial_sigs, so it has to be serialised before clear_for_final replaces the input.
    input.final_script_witness = bitcoin::Witness{sig->second.serialize(), key.serialize()};
    clear_for_final(input);
    return {};
}

// Finalises a key-path spend only. Without a key signature it returns success and leaves the input
// open, which finalize_psbt then reports as false rather than as an error.
std::expected<void, Error> finalize_taproot(bitcoin::PsbtInput& input, std::size_t index,
                                            const bitcoin::Psbt& psbt,
                                            const bitcoin::SighashCache& cache,
                                            const bitcoin::Script& spent) {
    if (!input.tap_key_sig) return {};
    auto message = bitcoin::taproot_message(psbt, cache, index);
    if (!message) return std::unexpected(input_error(index, message.error().what()));
    // The signature is checked against the key in the spent script itself, which is the output key
    // after tweaking. A script that is not P2TR yields an empty span instead of a 32-byte key and
    // ends in the same refusal as a bad signature.
    auto output_key = bitcoin::match_p2tr(spent);
    auto key = secp::XOnlyPublicKey::parse(output_key ? output_key->span() : base::ByteSpan{});
    if (!key || !secp::verify_schnorr(input.tap_key_sig->signature, message->span(), *key)) {
        return std::unexpected(input_error(index, "the signature does not verify"));
    }
    // A key-path witness is the signature alone; the key is already in the output being spent.
    input.final_script_witness = bitcoin::Witness{input.tap_key_sig->serialize()};
    clear_for_final(input);
    return {};
}

}  // namespace

// Fills one input from a coin of the wallet. A failure can come after witness_utxo is set, so on
// an error the caller is left with a partly filled PSBT.
std::expected<void, Error> Wallet::fill_input(bitcoin::Psbt& psbt, std::size_t index,
                                              const LocalOutput& output, bool previous_tx) const {
    bitcoin::PsbtInput& input = psbt.inputs.at(index);
    input.witness_utxo = output.txout;
    const KeychainDescriptor& chain = keychain(output.keychain);
    // A segwit v0 signature commits only to the amount of its own input, so signers want the whole
    // previous transaction to check amounts against. A taproot signature commits to the amounts of
    // all inputs, so there it is added only on request.
    if (previous_tx || !chain.is_taproot()) {
        auto tx = txs_.find(output.outpoint.txid);
        // An entry can exist without its transaction, so finding the txid is not enough.
        if (tx == txs_.end() || !tx->second.tx) {
            return std::unexpected(psbt_error(
                fmt::format("the transaction of {} is not held", to_string(output.outpoint))));
        }
        input.non_witness_utxo = *tx->second.tx;
    }
    const auto definite = VM_TRY(chain.at(output.derivation_index));
    auto filled = descriptor::update_input(psbt, index, definite);
    if (!filled) return std::unexpected(input_error(index, filled.error().what()));
    return {};
}

// An output that pays someone else is left as it is and counts as success, so this can be called
// on every output in turn. The PSBT must hold its unsigned transaction, and `index` must be in
// range.
std::expected<void, Error> Wallet::fill_output(bitcoin::Psbt& psbt, std::size_t index) const {
    const bitcoin::Script& script = psbt.unsigned_tx->outputs.at(index).script_pubkey;
    auto derivation = derivation_of(script);
    if (!derivation) return {};
    const auto definite = VM_TRY(keychain(derivation->first).at(derivation->second));
    auto filled = descriptor::update_output(psbt, index, definite);
    if (!filled) return std::unexpected(psbt_error(filled.error().what()));
    return {};
}

std::expected<ForeignInput, Error> Wallet::foreign_input(const bitcoin::OutPoint& outpoint) const {
    auto utxo = get_utxo(outpoint);
    // get_utxo gives nothing for an unknown outpoint and for a spent one alike, so both end in
    // this error, which carries the outpoint for the caller.
    if (!utxo) {
        Error e(Error::Kind::UnknownUtxo,
                fmt::format("{} is no unspent output of the wallet", to_string(outpoint)));
        e.outpoint = outpoint;
        return std::unexpected(std::move(e));
    }
    // A PSBT of one input serves to fill the input as the wallet's own builder does.
    bitcoin::Transaction tx;
    // The transaction needs no outputs, because only the filled input at index 0 is taken from it.
    tx.inputs.push_back(bitcoin::TxIn{outpoint, {}, kForeignInputSequence, {}});
    auto psbt = bitcoin::psbt_from_unsigned_tx(tx);
    if (!psbt) return std::unexpected(psbt_error(psbt.error().what()));
    VM_TRY_VOID(fill_input(*psbt, 0, *utxo, /*previous_tx=*/true));
    // The weight goes along so that the other wallet can allow for this input's witness in its fee
    // without knowing the descriptor.
    return ForeignInput{std::move(psbt->inputs[0]),
                        keychain(utxo->keychain).max_satisfaction_weight()};
}

// Returns true when every input is final and false when some are still open; a signature that does
// not verify is an error. With two own inputs of which one is signed, that one is finalised and
// the result is false.
std::expected<bool, Error> Wallet::finalize_psbt(bitcoin::Psbt& psbt) const {
    auto unsigned_tx = bitcoin::unsigned_transaction(psbt);
    if (!unsigned_tx) return std::unexpected(psbt_error(unsigned_tx.error().what()));
    // One cache over the unsigned transaction serves all inputs, since finalising changes no part
    // of what it covers.
    const bitcoin::SighashCache cache(*unsigned_tx);
    // Every input is worked on in a copy, so that a refusal leaves the PSBT as it was.
    bitcoin::Psbt out = psbt;
    bool all_final = true;
    for (std::size_t i = 0; i < out.inputs.size(); ++i) {
        bitcoin::PsbtInput& input = out.inputs[i];
        // An input that is already final is left as it came and does not lower the result.
        if (is_final(input)) continue;
        auto spent = bitcoin::spent_output(psbt, i);
        // An input whose spent output is unknown or not the wallet's has no derivation. It is left
        // untouched, so it makes the result false unless it was already final.
        auto derivation = spent ? derivation_of(spent->script_pubkey) : std::nullopt;
        if (derivation) {
            const auto definite = VM_TRY(keychain(derivation->first).at(derivation->second));
            const auto info = descriptor::spend_info(definite);
            if (!info) return std::unexpected(input_error(i, info.error().what()));
            if (std::holds_alternative<descriptor::Tr>(definite.form)) {
                VM_TRY_VOID(finalize_taproot(input, i, out, cache, spent->script_pubkey));
            } else if (info->bip32_derivation.size() == 1 && !info->witness_script) {
                // The branch admits a segwit v0 form with exactly one key and no witness script,
                // so the first entry is the key that must have signed.
                const bitcoin::PublicKey& key = info->bip32_derivation.begin()->first;
                const bool nested = info->redeem_script.has_value();
                // The redeem script comes from the wallet's own descriptor, not from the PSBT, and
                // must be in place before finalize_ecdsa, which pushes it. It stays in the input
                // even when there is no signature yet.
                if (nested) input.redeem_script = info->redeem_script;
                VM_TRY_VOID(finalize_ecdsa(input, i, out, cache, key, nested));
            }
        }
        all_final = all_final && is_final(input);
    }
    // The caller's PSBT is replaced only here, after the last step that can return an error.
    psbt = std::move(out);
    return all_final;
}

}  // namespace btc_wallet
