/*
 * Signs with keys derived from one master key, and spoils signatures on purpose where a test has
 * set a fault for an input. A Liquid transaction takes a series of calls: sign_liquid_tx() stores
 * it, each tx_input() signs the next input and queues the result, and get_signature() hands the
 * queue out in order. A PSBT is signed in a single call and returned with its signatures filled
 * in. Nothing here locks; FakeJade makes its calls under its own mutex.
 */
#include "testing/fakes/fake_jade/src/signer.h"

#include <fmt/format.h>

#include "platform/bitcoin/src/mnemonic.h"
#include "platform/bitcoin/src/psbt.h"
#include "platform/bitcoin/src/psbt_fields.h"
#include "platform/bitcoin/src/script.h"
#include "platform/bitcoin/src/sighash.h"
#include "platform/elements/src/sighash.h"
#include "platform/secp/src/ecdsa.h"
#include "platform/secp/src/schnorr.h"
#include "platform/secp/src/taproot.h"
#include "testing/fakes/fake_jade/src/cbor_fields.h"

namespace fake_jade {

namespace cbor = codec::cbor;

namespace {

constexpr std::uint8_t kAll = 0x01;

// Null or a value that is no array gives the empty path; a step that is no unsigned number counts
// as 0.
bitcoin::DerivationPath path_of(const Value* v) {
    std::vector<bitcoin::ChildNumber> steps;
    if (const auto* list = v ? v->get_if<cbor::Array>() : nullptr) {
        for (const auto& step : *list) {
            steps.push_back(bitcoin::ChildNumber::from_u32(
                static_cast<std::uint32_t>(unsigned_of(&step).value_or(0))));
        }
    }
    return bitcoin::DerivationPath(std::move(steps));
}

// A key that is none of the seed's.
secp::SecretKey other_key() {
    base::ByteArray<32> bytes;
    bytes[31] = 0x77;
    return *secp::SecretKey::parse(bytes.span());
}

// The form a witness carries: the DER bytes and one sighash type byte, so 70 bytes of DER become
// 71.
base::Bytes with_type(const secp::EcdsaSignature& signature, std::uint8_t type) {
    base::Bytes out = signature.serialize_der();
    out.push_back(type);
    return out;
}

}  // namespace

const bitcoin::Xpriv& test_master() {
    // Built on the first call and then shared, so the slow step from phrase to seed runs once.
    static const bitcoin::Xpriv master = [] {
        const auto mnemonic = bitcoin::Mnemonic::parse(kTestPhrase).value();
        return bitcoin::Xpriv::from_seed(mnemonic.to_seed().expose(), bitcoin::NetworkKind::Test)
            .value();
    }();
    return master;
}

// Replaces s by n - s, with n the order of the secp256k1 group. Both satisfy the ECDSA equation,
// so the result still verifies mathematically but breaks the low-s rule.
base::Bytes high_s(base::ByteSpan der) {
    static const auto order = *base::from_hex_fixed<base::ByteArray<32>>(
        "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141");
    base::ByteArray<64> compact = secp::EcdsaSignature::parse_der(der)->serialize_compact();
    int borrow = 0;
    // Big-endian subtraction from the last byte up; s is the second half of the compact form, and
    // r stays. With 0x41 - 0x50 = -15, the byte becomes 241 and 1 is borrowed from the next.
    for (int i = 31; i >= 0; --i) {
        int d = order[i] - compact[32 + i] - borrow;
        borrow = d < 0;
        compact[32 + i] = static_cast<std::uint8_t>(d + (borrow ? 256 : 0));
    }
    return secp::EcdsaSignature::parse_compact(compact.span())->serialize_der();
}

Signer::Signer(const bitcoin::Xpriv& master) : master_(master.clone()) {}

bitcoin::Fingerprint Signer::fingerprint() const {
    return master_.fingerprint();
}

void Signer::fault(std::size_t input, SignatureFault fault) {
    // Stays in force for later signings until replaced or cleared.
    faults_[input] = fault;
}
void Signer::fault(PsbtFault fault) {
    psbt_fault_ = fault;
}
SignatureFault Signer::fault_of(std::size_t input) const {
    const auto it = faults_.find(input);
    return it == faults_.end() ? SignatureFault::None : it->second;
}

void Signer::clear_faults() {
    // The current transaction and the registrations are kept.
    faults_.clear();
    psbt_fault_.reset();
}

std::expected<Value, std::string> Signer::sign_liquid_tx(const Value& params) {
    const auto txn = bytes_of(find(params, "txn"));
    if (!txn) return std::unexpected("sign_liquid_tx without txn");
    auto tx = elements::parse_transaction(*txn);
    if (!tx) return std::unexpected("invalid txn: " + tx.error().what());
    // An empty optional equals no number, so a missing num_inputs is refused here as well.
    if (unsigned_of(find(params, "num_inputs")) != tx->inputs.size()) {
        return std::unexpected("num_inputs does not match the transaction");
    }
    // Reached after all checks, so a refused request leaves the transaction before it untouched.
    // The counters start over with the new one.
    tx_ = std::move(*tx);
    inputs_seen_ = 0;
    signatures_.clear();
    signatures_given_ = 0;
    return Value(true);
}

std::expected<Value, std::string> Signer::tx_input(const Value& params) {
    if (!tx_ || inputs_seen_ >= tx_->inputs.size()) return std::unexpected("unexpected tx_input");
    // The input's index is the count of calls so far, not a field of the request. An empty
    // signature is queued too, which keeps the queue in step with the inputs.
    signatures_.push_back(liquid_signature(inputs_seen_++, params));
    // The signer's commitment of an anti-exfil signature; the host does not look at it.
    return cbor::bytes(base::Bytes(32, 0x5c));
}

std::expected<Value, std::string> Signer::get_signature(const Value&) {
    // After two tx_input calls two signatures can be fetched and a third is refused, so the host
    // may fetch after each input or all at the end.
    if (!tx_ || signatures_given_ >= signatures_.size()) {
        return std::unexpected("unexpected get_signature");
    }
    return cbor::bytes(signatures_[signatures_given_++]);
}

base::Bytes Signer::liquid_signature(std::size_t input, const Value& params) const {
    const auto fault = fault_of(input);
    const auto* path = find(params, "path");
    // An input without a path is not this wallet's and gets an empty signature. Foreign puts a
    // real signature there instead, over a fixed digest and by a key that is not the seed's.
    if (path == nullptr) {
        if (fault != SignatureFault::Foreign) return {};
        base::ByteArray<32> digest;
        digest.bytes.fill(0x3c);
        return with_type(secp::sign_ecdsa(other_key(), digest), kAll);
    }
    // These three need no digest, so they work whatever the other fields hold.
    if (fault == SignatureFault::Empty) return {};
    if (fault == SignatureFault::OneByte) return {0x01};
    // 0x30 opens a DER sequence, but the length 0x55 promises 85 bytes where two follow before the
    // type byte.
    if (fault == SignatureFault::NotDer) return base::Bytes{0x30, 0x55, 0x55, 0x55, 0x01};
    const auto script = bytes_of(find(params, "script")).value_or(base::Bytes{});
    const auto commitment = bytes_of(find(params, "value_commitment")).value_or(base::Bytes{});
    bitcoin::ByteReader reader(commitment);
    const auto value = elements::read_confidential_value(reader);
    // A missing or unreadable commitment ends in an empty signature, not in an error reply.
    if (!value) return {};
    const elements::SighashCache cache(*tx_);
    // The digest covers the value commitment of the spent output, so a wrong one from the host
    // gives a signature that does not verify.
    const auto digest = cache.segwit_v0(input, bitcoin::Script(script), *value, kAll);
    if (!digest) return {};
    const auto key = master_.derive(path_of(path));
    const bool wrong_key = fault == SignatureFault::WrongKey || fault == SignatureFault::Foreign;
    // A path that does not derive falls back to the foreign key as well.
    const auto signature =
        secp::sign_ecdsa(wrong_key || !key ? other_key() : key->private_key().clone(), *digest);
    if (fault == SignatureFault::HighS) {
        auto out = high_s(signature.serialize_der());
        out.push_back(kAll);
        return out;
    }
    // WrongSighash changes the appended byte alone: the digest was made for kAll, so the signature
    // does not fit the type it claims.
    return with_type(signature, fault == SignatureFault::WrongSighash ? 0x81 : kAll);
}

std::expected<Value, std::string> Signer::sign_psbt(const Value& params) {
    const auto bytes = bytes_of(find(params, "psbt"));
    if (!bytes) return std::unexpected("sign_psbt without psbt");
    auto psbt = bitcoin::parse_psbt(*bytes);
    if (!psbt) return std::unexpected("invalid psbt: " + psbt.error().what());
    const auto tx = bitcoin::unsigned_transaction(*psbt);
    if (!tx) return std::unexpected("invalid psbt: " + tx.error().what());
    // Gathered before any signing, because a taproot digest covers the amounts and scripts of all
    // spent outputs. One input without its output therefore refuses the whole PSBT.
    std::vector<bitcoin::TxOut> spent;
    for (const auto& input : psbt->inputs) {
        if (!input.witness_utxo) return std::unexpected("an input without its spent output");
        spent.push_back(*input.witness_utxo);
    }
    const bitcoin::SighashCache cache(*tx);
    const auto fp = fingerprint();
    for (std::size_t i = 0; i < psbt->inputs.size(); ++i) {
        auto& input = psbt->inputs[i];
        const auto fault = fault_of(i);
        // The input goes back as it came.
        if (fault == SignatureFault::Repeat || fault == SignatureFault::Empty) continue;
        const bitcoin::TapKeyOrigin* tap = nullptr;
        for (const auto& [key, origin] : input.tap_key_origins) {
            // An origin with leaf hashes belongs to a script leaf; without them it is the internal
            // key, which signs by the key path.
            if (origin.source.fingerprint == fp && origin.leaf_hashes.empty()) tap = &origin;
        }
        if (tap != nullptr) {
            const auto key = master_.derive(tap->source.path);
            if (!key) continue;
            const secp::Keypair internal(key->private_key());
            std::optional<base::ByteArray<32>> root;
            if (input.tap_merkle_root) root = base::ByteArray<32>(input.tap_merkle_root->bytes);
            auto tweaked = secp::taproot_tweak_keypair(secp::kBitcoinTapTweakTag, internal, root);
            // Unlike the ECDSA case below, this type also goes into the digest, so the signature
            // is valid for 0x81 but not of the default type.
            const std::uint8_t type = fault == SignatureFault::WrongSighash ? 0x81 : 0x00;
            const auto digest = cache.taproot(i, spent, type);
            if (!tweaked || !digest) continue;
            // The output commits to the tweaked key, so a signature by the untweaked one fails
            // against it.
            const auto& signer = fault == SignatureFault::WrongKey ? internal : *tweaked;
            base::ByteArray<32> aux;
            // Taken from the input's index instead of a random source, so signing the same PSBT
            // again gives the same signatures.
            aux[0] = static_cast<std::uint8_t>(i);
            input.tap_key_sig =
                bitcoin::SchnorrSig{secp::sign_schnorr(signer, digest->span(), aux),
                                    type == 0 ? std::nullopt : std::optional<std::uint8_t>(type)};
            continue;
        }
        const bitcoin::PublicKey* public_key = nullptr;
        const bitcoin::KeySource* source = nullptr;
        for (const auto& [key, origin] : input.bip32_derivation) {
            if (origin.fingerprint == fp) {
                public_key = &key;
                source = &origin;
                break;
            }
        }
        // An input with no key of this master stays unsigned, unless Foreign asks for a signature
        // there. On an input of our own, Foreign changes nothing.
        if (public_key == nullptr && fault != SignatureFault::Foreign) continue;
        const auto& script = spent[i].script_pubkey;
        // For P2WPKH nested in P2SH the redeem script holds the witness program; otherwise the
        // output's script does. Inputs of other kinds yield no script code and are skipped.
        const auto& code_of =
            input.redeem_script && bitcoin::match_p2sh(script) ? *input.redeem_script : script;
        const auto code = bitcoin::p2wpkh_script_code(code_of);
        if (!code) continue;
        const auto digest = cache.segwit_v0(i, *code, spent[i].value, kAll);
        if (!digest) continue;
        const bool wrong_key = public_key == nullptr || fault == SignatureFault::WrongKey;
        const auto key =
            wrong_key ? other_key() : master_.derive(source->path)->private_key().clone();
        auto signature = secp::sign_ecdsa(key, *digest);
        if (fault == SignatureFault::HighS) {
            signature = *secp::EcdsaSignature::parse_der(high_s(signature.serialize_der()));
        }
        // A foreign signature is filed under its own public key, so it matches that key but not
        // the one the input needs.
        const bitcoin::PublicKey under =
            wrong_key ? bitcoin::PublicKey{key.public_key(), true} : *public_key;
        input.partial_sigs.insert_or_assign(
            under,
            bitcoin::EcdsaSig{signature, static_cast<std::uint8_t>(
                                             fault == SignatureFault::WrongSighash ? 0x03 : kAll)});
    }
    // Done after signing, so the signatures belong to the transaction as it came while the one
    // returned differs from it.
    if (psbt_fault_ == PsbtFault::OtherTransaction) {
        if (psbt->unsigned_tx) {
            psbt->unsigned_tx->inputs[0].sequence ^= 1;
        } else {
            // Without a global transaction the sequence sits in the input, where a missing one
            // counts as 0xffffffff: 0xfffffffe is written.
            psbt->inputs[0].sequence = psbt->inputs[0].sequence.value_or(0xffffffff) ^ 1;
        }
    }
    return cbor::bytes(bitcoin::serialize(*psbt));
}

std::expected<Value, std::string> Signer::register_multisig(const Value& params) {
    const auto name = text_of(find(params, "multisig_name"));
    // Names of 1 to 15 bytes pass. Beyond the name, the descriptor's variant is the one thing
    // checked.
    if (name.empty() || name.size() > 15) return std::unexpected("invalid multisig name");
    const auto* descriptor = find(params, "descriptor");
    if (descriptor == nullptr || text_of(find(*descriptor, "variant")) != "wsh(multi(k))") {
        return std::unexpected("unsupported multisig");
    }
    registered_.push_back(name);
    return Value(true);
}

}  // namespace fake_jade
