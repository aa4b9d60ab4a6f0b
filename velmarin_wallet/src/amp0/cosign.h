// Co-signing an AMP0 spend: the delayed-signature request for a user-signed PSET, and the check
// that the service's answer is the same transaction with valid service signatures in place of
// the placeholders and nothing else changed. No I/O: the caller POSTs the body to the URL.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/codec/src/json/raw_value.h"
#include "platform/codec/src/json/record.h"
#include "platform/elements/src/pset.h"
#include "platform/elements/src/transaction.h"
#include "platform/secp/src/keys.h"
#include "velmarin_wallet/src/amp0/error.h"
#include "velmarin_wallet/src/network.h"

namespace velmarin_wallet::amp0::cosign {

// An input that spends an AMP0 coin, with what checking the service's signature needs.
struct Amp0Input {
    std::size_t index = 0;
    elements::ConfidentialValue value;  // of the spent output
    elements::Script witness_script;
    secp::PublicKey service_key;  // the witness script's first key
};

// The service's answer; other keys are ignored, a key given twice is refused, and an array of
// the three values in this order reads the same.
struct Answer {
    bool result = false;
    std::string error;              // the empty text when absent
    std::optional<std::string> tx;  // absent or null: none
};
constexpr auto json_record(const Answer*) {
    using codec::json::field;
    return codec::json::record<Answer>("Answer", field("result", &Answer::result),
                                       field("error", &Answer::error).defaulted(),
                                       field("tx", &Answer::tx));
}

// What is sent: the transaction with placeholders, the caller's blinding nonces, and one
// script per input (the witness script of an AMP0 input, empty for the others).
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

struct Request {
    std::string url;             // the network's delayed-signature URL
    codec::json::RawValue body;  // a Body
    elements::Transaction tx;    // with the placeholders
    std::vector<Amp0Input> inputs;

    // The co-signed transaction of the service's answer (JSON), once each AMP0 input's new
    // signature verifies under its service key and the transaction, placeholders put back, is
    // `tx` exactly. Protocol errors "unexpected answer: {why}", "no transaction in the answer",
    // "invalid tx hex", "invalid tx: {why}", "input {}: invalid backend signature", "the
    // cosigned transaction does not match"; a refusal is a Backend error with its reason.
    std::expected<elements::Transaction, Error> response(codec::json::RawValue answer) const;
};

// The request for `pset`, signed by the user and not finalised in its AMP0 inputs (the other
// inputs final). Protocol errors "no AMP0 cosigning endpoint configured" (a build without the
// operator's address) and "no AMP0 cosigning endpoint on regtest"; Transaction errors of
// prepare_for_cosign, "input {}: missing the spent output", "input {}: unexpected witness
// script" and "no AMP0 inputs to cosign".
std::expected<Request, Error> request(network::Network network, const elements::Pset& pset,
                                      std::vector<std::string> blinding_nonces);

// `request` with the delayed-signature URL given: the rest of its work, for a caller that has
// chosen the endpoint.
std::expected<Request, Error> request_to(std::string url, const elements::Pset& pset,
                                         std::vector<std::string> blinding_nonces);

// The service's refusal while it has not yet seen a transaction whose output is spent: the
// same request may succeed later.
bool parent_not_seen(const Error& error);

}  // namespace velmarin_wallet::amp0::cosign
