/*
 * Turns a JSON request into a signed transaction or a refusal, with a fault able to step in at
 * several points. Canned refusals come first, before the body is read. Changes the signature
 * should cover are made next, then the inputs are signed, then changes the signature should not
 * cover, and last the odd response shapes. That order gives the faults their meaning, so a new one
 * has to go in at the right stage. The spent and keys maps must be filled before a request that is
 * to be signed.
 */
#include "testing/fakes/fake_amp0/src/cosigner.h"

#include <fmt/format.h>

#include <optional>
#include <vector>

#include "platform/base/src/hex.h"
#include "platform/bitcoin/src/script.h"
#include "platform/codec/src/json/codec.h"
#include "platform/elements/src/sighash.h"
#include "platform/secp/src/ecdsa.h"

namespace fake_amp0 {

namespace {

struct Body {
    std::string tx;
    std::vector<std::string> blinding_nonces;
    std::vector<std::string> scripts;
};
constexpr auto json_record(const Body*) {
    using codec::json::field;
    return codec::json::record<Body>("Body", field("tx", &Body::tx),
                                     field("blinding_nonces", &Body::blinding_nonces),
                                     field("scripts", &Body::scripts));
}

// The reason goes through the JSON writer, since it may carry a parser's message with characters
// that need escaping. refusal("no digest") gives {"result":false,"error":"no digest"}.
std::string refusal(std::string_view reason) {
    std::string out = R"({"result":false,"error":)";
    codec::json::Writer w(out);
    w.string(reason);
    out += "}";
    return out;
}

// s replaced by n - s: the same signature in its high-S form.
secp::EcdsaSignature high_s(const secp::EcdsaSignature& signature) {
    // n with its most significant byte first, the same layout as s in the second half of the
    // compact form.
    static constexpr std::uint8_t kOrder[32] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                                0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe,
                                                0xba, 0xae, 0xdc, 0xe6, 0xaf, 0x48, 0xa0, 0x3b,
                                                0xbf, 0xd2, 0x5e, 0x8c, 0xd0, 0x36, 0x41, 0x41};
    auto compact = signature.serialize_compact();
    int borrow = 0;
    // Long subtraction from the lowest byte up. If the last byte of s is 0x50, then 0x41 - 0x50 is
    // -15, stored as 0xf1 with a borrow of 1 for the next byte. As s lies between 1 and n - 1, no
    // borrow is left at the end.
    for (int i = 31; i >= 0; --i) {
        const int d = kOrder[i] - compact[32 + i] - borrow;
        compact[32 + i] = static_cast<std::uint8_t>(d & 0xff);
        borrow = d < 0 ? 1 : 0;
    }
    return *secp::EcdsaSignature::parse_compact(compact.span());
}

// Opcodes without data and pushes that do not parse as a public key are passed over. A script that
// cannot be split into instructions gives no key, which answer reports as "not our key".
std::optional<secp::PublicKey> first_key(const elements::Script& script) {
    auto steps = bitcoin::instructions(script);
    if (!steps) return std::nullopt;
    for (const auto& step : *steps) {
        if (!step.data) continue;
        if (auto key = secp::PublicKey::parse(*step.data)) return *key;
    }
    return std::nullopt;
}

}  // namespace

std::string Cosigner::next_answer(const std::string& body) {
    if (not_seen_first == 0) return answer(body);
    --not_seen_first;
    // A separate object carries the temporary fault, so this one's own fault stays as set. With
    // not_seen_first at 2, two calls are refused and the third reaches answer with the configured
    // fault.
    Cosigner refusing;
    refusing.fault = CosignFault::ParentNotSeen;
    return refusing.answer(body);
}

std::string Cosigner::answer(const std::string& text) const {
    // These answers do not depend on the body, so even a malformed request gets them.
    switch (fault) {
        case CosignFault::ParentNotSeen:
            return refusal(
                "bad-txns-inputs-missingorspent: No such mempool or blockchain transaction. Use "
                "gettransaction for wallet transactions.");
        case CosignFault::RefuseWithError:
            return refusal("declined by policy");
        case CosignFault::RefuseBare:
            return R"({"result":false})";
        case CosignFault::NullTx:
            return R"({"result":true,"tx":null})";
        case CosignFault::NoTx:
            return R"({"result":true})";
        default:
            break;
    }
    auto body = codec::json::read<Body>(text);
    if (!body) return refusal("invalid request: " + body.error().what());
    auto bytes = base::from_hex(body->tx);
    if (!bytes) return refusal("invalid transaction");
    auto parsed = elements::parse_transaction(*bytes);
    if (!parsed) return refusal("invalid transaction");
    elements::Transaction tx = std::move(*parsed);
    if (body->scripts.size() != tx.inputs.size()) return refusal("one script per input expected");
    // Made before the copy for the digests is taken, so the signatures are valid for the altered
    // transaction and only a comparison with the request shows the change.
    if (fault == CosignFault::ChangeOutputThenSign && !tx.outputs.empty()) {
        tx.outputs.back().script_pubkey.bytes.push_back(0x51);
    }
    // Flips the lowest bit, so 0xfffffffe becomes 0xffffffff.
    if (fault == CosignFault::ChangeSequenceThenSign && !tx.inputs.empty())
        tx.inputs[0].sequence ^= 1;
    // The placeholders do not enter the digests, so a copy taken now serves them all.
    const elements::Transaction unsigned_tx = tx;
    const elements::SighashCache digests(unsigned_tx);
    for (std::size_t i = 0; i < tx.inputs.size(); ++i) {
        // An empty entry marks an input that is not the service's to sign, and its witness stays
        // as sent.
        if (body->scripts[i].empty()) continue;
        auto script_bytes = base::from_hex(body->scripts[i]);
        if (!script_bytes) return refusal("invalid script");
        const elements::Script script(std::move(*script_bytes));
        const auto key = first_key(script);
        // A script without a key and a key that is not in the map both end at keys.end(), so one
        // check refuses both.
        const auto secret = key ? keys.find(*key) : keys.end();
        if (secret == keys.end()) return refusal(fmt::format("input {}: not our key", i));
        const auto spent_output = spent.find(tx.inputs[i].prevout);
        if (spent_output == spent.end()) {
            return refusal(
                "bad-txns-inputs-missingorspent: No such mempool or blockchain transaction");
        }
        // The spent output's value is part of a segwit version 0 digest, and the transaction does
        // not contain it, hence the lookup in spent.
        auto digest =
            digests.segwit_v0(i, script, spent_output->second.value, elements::sighash::kAll);
        if (!digest) return refusal("no digest");
        auto signature = secp::sign_ecdsa(secret->second, *digest);
        if (fault == CosignFault::HighS) signature = high_s(signature);
        base::Bytes der = signature.serialize_der();
        // The sighash byte follows the DER signature. The digest was made with kAll either way, so
        // under SighashByte the signature does not match the type it declares.
        der.push_back(fault == CosignFault::SighashByte ? 0x81 : 0x01);
        auto& stack = tx.inputs[i].witness.script_witness;
        // The signature replaces element 1, so the request must already hold at least two
        // elements. The others are kept.
        if (stack.size() < 2) return refusal(fmt::format("input {}: no placeholder", i));
        stack[1] = std::move(der);
    }
    // Signing is over, so these changes leave the signatures covering the transaction as it was
    // before.
    switch (fault) {
        case CosignFault::ChangeOutputAfterSigning:
            if (!tx.outputs.empty()) tx.outputs.back().script_pubkey.bytes.push_back(0x51);
            break;
        case CosignFault::ChangeOtherWitness:
            for (std::size_t i = 0; i < tx.inputs.size(); ++i) {
                // Only the first input with an empty script entry is touched. If there is none,
                // the answer is an ordinary one.
                if (body->scripts[i].empty()) {
                    tx.inputs[i].witness.script_witness.push_back({0x01});
                    break;
                }
            }
            break;
        case CosignFault::DropInput:
            if (!tx.inputs.empty()) tx.inputs.pop_back();
            break;
        default:
            break;
    }
    const std::string hex = base::to_hex(elements::serialize(tx));
    if (fault == CosignFault::ArrayForm) return fmt::format(R"([true,"","{}"])", hex);
    // A reader that keeps the first "result" sees success, and one that keeps the last sees a
    // refusal that still carries a transaction.
    if (fault == CosignFault::DuplicateKey) {
        return fmt::format(R"({{"result":true,"tx":"{}","result":false}})", hex);
    }
    return fmt::format(R"({{"result":true,"tx":"{}"}})", hex);
}

}  // namespace fake_amp0
