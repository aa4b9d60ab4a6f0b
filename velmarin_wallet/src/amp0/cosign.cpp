/*
 * Builds the request that asks the service to sign a transaction, and checks the answer against
 * it. request finds the URL, and request_to turns the PSET into a JSON body and a Request that
 * remembers the transaction sent and, for each input still to be signed, its script, value and
 * service key. Request::response accepts an answer only if it is that same transaction with valid
 * service signatures in place of the placeholders. A Request therefore has to be kept until its
 * own answer arrives.
 */
#include "velmarin_wallet/src/amp0/cosign.h"

#include <fmt/format.h>

#include "platform/base/src/hex.h"
#include "platform/bitcoin/src/script.h"
#include "platform/codec/src/json/codec.h"
#include "platform/elements/src/sighash.h"
#include "platform/secp/src/ecdsa.h"
#include "velmarin_wallet/src/amp0/placeholder.h"
#include "velmarin_wallet/src/amp0/service.h"

namespace velmarin_wallet::amp0::cosign {

namespace {

Error protocol(std::string text) {
    return Error{error::Protocol{std::move(text)}};
}
Error transaction(std::string text) {
    return Error{error::Transaction{std::move(text)}};
}

std::expected<std::string, Error> delayed_signature_url(network::Network network) {
    if (network == network::Network::Regtest) {
        const auto& backend = RegtestBackend::get();
        if (!backend) return std::unexpected(protocol("no AMP0 cosigning endpoint on regtest"));
        // This URL is used whole, whereas the base URL below still gets its last path segment
        // appended.
        return backend->delayed_signature_url;
    }
    const std::string_view base = cosign_base_url(network);
    // A placeholder names no host: a signed transaction is never posted to one.
    if (is_placeholder_url(base)) {
        return std::unexpected(protocol("no AMP0 cosigning endpoint configured"));
    }
    return fmt::format("{}/delayed_signature", base);
}

// The first push of `script` that is a public key, pushes of any encoding counted.
std::optional<secp::PublicKey> first_key(const elements::Script& script) {
    auto steps = bitcoin::instructions(script);
    if (!steps) return std::nullopt;
    for (const auto& step : *steps) {
        // A step without data is a plain opcode. Compressed keys have 33 bytes and uncompressed
        // ones 65; data of such a length that does not parse as a key is passed over as well.
        if (!step.data || (step.data->size() != 33 && step.data->size() != 65)) continue;
        if (auto key = secp::PublicKey::parse(*step.data)) return *key;
    }
    return std::nullopt;
}

}  // namespace

std::expected<Request, Error> request(network::Network network, const elements::Pset& pset,
                                      std::vector<std::string> blinding_nonces) {
    auto url = delayed_signature_url(network);
    if (!url) return std::unexpected(url.error());
    return request_to(std::move(*url), pset, std::move(blinding_nonces));
}

std::expected<Request, Error> request_to(std::string url, const elements::Pset& pset,
                                         std::vector<std::string> blinding_nonces) {
    // This transaction is both what is sent and what the answer is compared with, so its witnesses
    // must already hold the placeholder signatures that response puts back.
    auto tx = prepare_for_cosign(pset);
    if (!tx) return std::unexpected(tx.error());
    Body body{base::to_hex(elements::serialize(*tx)), std::move(blinding_nonces), {}};
    body.scripts.reserve(pset.inputs.size());
    std::vector<Amp0Input> inputs;
    for (std::size_t i = 0; i < pset.inputs.size(); ++i) {
        const auto& input = pset.inputs[i];
        if (input.final_script_witness || input.final_script_sig) {
            // An input that is already final gets an empty entry, so that scripts line up with the
            // transaction's inputs. With the second of three inputs final, scripts has three
            // entries and `inputs` holds the indexes 0 and 2.
            body.scripts.emplace_back();
            continue;
        }
        const auto& script = *input.witness_script;  // prepare_for_cosign checked it
        // The spent output's value is needed later, because a segwit v0 digest commits to the
        // amount.
        if (!input.witness_utxo) {
            return std::unexpected(
                transaction(fmt::format("input {}: missing the spent output", i)));
        }
        // The first key in the script is taken as the service's, and response verifies the
        // signature against it.
        auto key = first_key(script);
        if (!key) {
            return std::unexpected(
                transaction(fmt::format("input {}: unexpected witness script", i)));
        }
        body.scripts.push_back(base::to_hex(script.span()));
        inputs.push_back(Amp0Input{i, input.witness_utxo->value, script, *key});
    }
    // Reached with nothing collected when the PSET has no inputs or all of them are final.
    if (inputs.empty()) return std::unexpected(transaction("no AMP0 inputs to cosign"));
    return Request{std::move(url), codec::json::RawValue{codec::json::write(body)}, std::move(*tx),
                   std::move(inputs)};
}

std::expected<elements::Transaction, Error> Request::response(codec::json::RawValue answer) const {
    auto read = codec::json::read<Answer>(answer.text);
    if (!read) return std::unexpected(protocol("unexpected answer: " + read.error().what()));
    // A refusal by the service keeps its own text as a Backend error, which is what
    // parent_not_seen searches.
    if (!read->result) return std::unexpected(Error{error::Backend{std::move(read->error)}});
    if (!read->tx) return std::unexpected(protocol("no transaction in the answer"));
    auto bytes = base::from_hex(*read->tx);
    if (!bytes) return std::unexpected(protocol("invalid tx hex"));
    auto decoded = elements::parse_transaction(*bytes);
    if (!decoded) return std::unexpected(protocol("invalid tx: " + decoded.error().what()));

    const auto mismatch = [] {
        return std::unexpected(protocol("the cosigned transaction does not match"));
    };
    // A segwit v0 digest does not cover witness data, so the signatures in the answer do not
    // affect these digests.
    const elements::SighashCache digests(*decoded);
    elements::Transaction copy = *decoded;
    for (const auto& input : inputs) {
        // The answer may have fewer inputs or shorter witnesses than what was sent, so both sizes
        // are tested before indexing.
        if (input.index >= copy.inputs.size()) return mismatch();
        auto& stack = copy.inputs[input.index].witness.script_witness;
        if (stack.size() < 2) return mismatch();
        // Takes the service's signature out and puts the placeholder back in one step, which
        // prepares `copy` for the comparison after the loop.
        const base::Bytes signature = std::exchange(stack[1], placeholder_signature());
        const auto invalid = [&] {
            return std::unexpected(
                protocol(fmt::format("input {}: invalid backend signature", input.index)));
        };
        // The last byte is the sighash type and the rest is the DER signature: an item of 71 bytes
        // has 70 of DER. Any type other than kAll is refused.
        if (signature.size() < 2 || signature.back() != elements::sighash::kAll) return invalid();
        auto parsed =
            secp::EcdsaSignature::parse_der(base::ByteSpan(signature).first(signature.size() - 1));
        if (!parsed) return invalid();
        // Script and value come from the stored request and not from the answer.
        auto digest = digests.segwit_v0(input.index, input.witness_script, input.value,
                                        elements::sighash::kAll);
        if (!digest || !secp::verify_ecdsa(*parsed, *digest, input.service_key)) return invalid();
    }
    // With the placeholders back, any other difference, such as a changed output or witness item,
    // shows up here. The caller gets `decoded`, which still has the real signatures.
    if (copy != tx) return mismatch();
    return std::move(*decoded);
}

bool parent_not_seen(const Error& error) {
    const auto* backend = std::get_if<error::Backend>(&error);
    // The condition is recognised by the service's wording alone, as a case-sensitive substring,
    // so text around it does not matter but a rewording would.
    return backend &&
           backend->text.find("No such mempool or blockchain transaction") != std::string::npos;
}

}  // namespace velmarin_wallet::amp0::cosign
