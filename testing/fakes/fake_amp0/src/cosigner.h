// The AMP0 service's delayed-signature endpoint, as a function of the request body: it finds
// each input whose script entry is not empty, signs it with the service key that is the first
// key of that witness script, over the Elements segwit version 0 digest of the spent output the
// test told it of (the service knows them from the chain), and answers {"result", "tx"} with
// its signature in place of the placeholder. Faults on request bend the answer the way a faulty
// or hostile service would.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/elements/src/transaction.h"
#include "platform/secp/src/keys.h"

namespace fake_amp0 {

enum class CosignFault {
    None,
    ParentNotSeen,             // refused with the service's reason for an unknown parent
    HighS,                     // the signature with s replaced by n - s
    SighashByte,               // 0x81 (ALL | ANYONECANPAY) in place of 0x01
    ChangeOutputThenSign,      // the last output's script changed, then signed over
    ChangeSequenceThenSign,    // input 0's sequence changed, then signed over
    ChangeOutputAfterSigning,  // signed, then the last output's script changed
    ChangeOtherWitness,        // signed, then a non-AMP0 input's witness gets an element
    DropInput,                 // signed, then the last input removed
    RefuseWithError,           // {"result": false, "error": "declined by policy"}
    RefuseBare,                // {"result": false}
    NullTx,                    // {"result": true, "tx": null}
    NoTx,                      // {"result": true}
    ArrayForm,                 // [true, "", "<tx>"]
    DuplicateKey,              // "result" given twice
};

struct Cosigner {
    // The outputs that inputs spend, by outpoint.
    std::map<elements::OutPoint, elements::TxOut> spent;
    // The service's keys, by public key.
    std::map<secp::PublicKey, secp::SecretKey> keys;
    CosignFault fault = CosignFault::None;
    // How many of the next requests are refused as ParentNotSeen before `fault` applies: the
    // service learns of a just-broadcast parent a little later.
    std::uint32_t not_seen_first = 0;

    // The answer body (JSON text) for one request body; a body it cannot read gets a refusal.
    std::string answer(const std::string& body) const;
    // The answer to the next request: as `answer`, after the `not_seen_first` refusals.
    std::string next_answer(const std::string& body);
};

}  // namespace fake_amp0
