/*
 * Builds a PSET whose 2-of-2 inputs carry the user's signature alone, along with a Cosigner
 * holding the matching service keys and spent outputs. Keys come from hashed names, so equal
 * arguments give equal keys. All inputs and outputs are put in place first; only then is the
 * transaction formed and signed, because the signatures commit to all of them.
 */
#include "testing/fakes/fake_amp0/src/spend.h"

#include <string>

#include "platform/bitcoin/src/script.h"
#include "platform/crypto/src/hash.h"
#include "platform/elements/src/network.h"
#include "platform/elements/src/sighash.h"
#include "platform/secp/src/ecdsa.h"

namespace fake_amp0 {

namespace {

// The SHA-256 of the name serves as the secret key, so a name always gives the same key and
// different names give unrelated ones.
secp::SecretKey key(const std::string& name) {
    const auto bytes = crypto::sha256(
        base::ByteSpan(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
    return *secp::SecretKey::parse(bytes.span());
}

// Ids differ as long as seeds do. AMP0 inputs use 1, 2, 3 and so on, the foreign input 0xf0, so up
// to 239 AMP0 inputs stay clear of it.
elements::Txid txid(std::uint8_t seed) {
    elements::Txid id;
    id.bytes.fill(seed);
    return id;
}

elements::TxOut coin(const elements::Script& script, std::uint64_t amount) {
    elements::TxOut out;
    out.asset = elements::network_params(elements::Network::ElementsRegtest).policy_asset;
    out.value = amount;
    out.script_pubkey = script;
    return out;
}

elements::PsetOutput output(const elements::Script& script, std::uint64_t amount) {
    elements::PsetOutput out;
    out.script = script;
    out.amount = amount;
    out.asset = elements::network_params(elements::Network::ElementsRegtest).policy_asset;
    return out;
}

}  // namespace

Spend make_spend(std::size_t amp0_inputs, bool foreign_first) {
    Spend spend;
    auto& pset = spend.pset;
    std::vector<elements::TxOut> spent;
    const auto foreign_key = key("foreign");
    const auto foreign_script =
        bitcoin::p2wpkh_script(crypto::hash160(foreign_key.public_key().serialize().span()));
    // Adds the coin to the PSET, the running list of spent outputs and the co-signer's map in one
    // go, which keeps the three in step. Seeds 1, 2 and 3 give output indexes 1, 2 and 0.
    const auto add_input = [&](const elements::TxOut& utxo, std::uint8_t seed) {
        elements::PsetInput input;
        input.previous_txid = txid(seed);
        input.output_index = seed % 3;
        input.sequence = 0xfffffffd;
        input.witness_utxo = utxo;
        spent.push_back(utxo);
        spend.cosigner.spent[{*input.previous_txid, *input.output_index}] = utxo;
        pset.inputs.push_back(std::move(input));
    };
    if (foreign_first) add_input(coin(foreign_script, 5000), 0xf0);
    std::vector<secp::SecretKey> user_secrets;
    for (std::size_t i = 0; i < amp0_inputs; ++i) {
        auto user = key("user " + std::to_string(i));
        auto service = key("service " + std::to_string(i));
        const auto witness_script =
            *bitcoin::multisig_script(2, {service.public_key(), user.public_key()});
        // The coin pays a P2SH of the P2WSH of the 2-of-2 script, so a signer needs both inner
        // scripts, set on the input below.
        const auto redeem = bitcoin::p2wsh_script(crypto::sha256(witness_script.span()));
        const auto script = bitcoin::p2sh_script(crypto::hash160(redeem.span()));
        // Taken before the input is added, so the size is the position it will get: the first is
        // 0, or 1 after a foreign input.
        spend.amp0_indexes.push_back(pset.inputs.size());
        add_input(coin(script, 100000 + i), static_cast<std::uint8_t>(i + 1));
        pset.inputs.back().redeem_script = redeem;
        pset.inputs.back().witness_script = witness_script;
        spend.user_keys.push_back(user.public_key());
        spend.service_keys.push_back(service.public_key());
        spend.cosigner.keys.emplace(service.public_key(), service.clone());
        user_secrets.push_back(std::move(user));
    }
    std::uint64_t total = 0;
    // With a foreign input and two AMP0 ones the total is 5000 + 100000 + 100001 = 205001, so the
    // payee gets 204001 and the fee is 1000.
    for (const auto& s : spent) total += *s.value.explicit_value();
    pset.outputs.push_back(output(
        bitcoin::p2wpkh_script(crypto::hash160(key("payee").public_key().serialize().span())),
        total - 1000));
    // In Elements an output with an empty script is the fee.
    pset.outputs.push_back(output(elements::Script(), 1000));

    // No input or output may be added or changed after this point, or the signatures below no
    // longer fit.
    const auto tx = *elements::unsigned_transaction(pset);
    const elements::SighashCache digests(tx);
    for (std::size_t i = 0; i < amp0_inputs; ++i) {
        const std::size_t index = spend.amp0_indexes[i];
        auto& input = pset.inputs[index];
        const auto digest = *digests.segwit_v0(index, *input.witness_script,
                                               input.witness_utxo->value, elements::sighash::kAll);
        input.partial_sigs.insert_or_assign(
            bitcoin::PublicKey{user_secrets[i].public_key(), true},
            bitcoin::EcdsaSig{secp::sign_ecdsa(user_secrets[i], digest), 0x01});
    }
    // The foreign input was added first, so it is at index 0. The script code of a P2WPKH input is
    // the P2PKH script of the same key hash, not the script it is locked with.
    if (foreign_first) {
        auto& input = pset.inputs[0];
        const auto code =
            bitcoin::p2pkh_script(crypto::hash160(foreign_key.public_key().serialize().span()));
        const auto digest =
            *digests.segwit_v0(0, code, input.witness_utxo->value, elements::sighash::kAll);
        auto sig = secp::sign_ecdsa(foreign_key, digest).serialize_der();
        sig.push_back(0x01);
        const auto pub = foreign_key.public_key();
        input.final_script_witness = elements::Witness{sig, pub.serialize().to_vector()};
        input.final_script_sig = elements::Script();
    }
    return spend;
}

}  // namespace fake_amp0
