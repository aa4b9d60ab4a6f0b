/*
 * Writes the requests to a server that adds its own coins to a transaction, and checks its answers
 * before they are used. The calls follow an order: start checks the offer answering start_request
 * and makes an Order, whose coins go to coin selection through select_utxos and into the PSET
 * through pset_input; sign_request then sends the PSET, and signed_pset takes over the server's
 * witnesses once they verify. Answers are read through answer_of, which turns an unexpected
 * variant into an error. The caller carries the order id, the PSET and the server's outpoints
 * between the steps.
 */
#include "velmarin_wallet/src/payjoin.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <variant>

#include "platform/bitcoin/src/script.h"
#include "platform/codec/src/base64.h"
#include "platform/codec/src/json/codec.h"
#include "platform/codec/src/json/float_text.h"
#include "platform/crypto/src/hash.h"
#include "platform/elements/src/sighash.h"
#include "platform/secp/src/commitment.h"
#include "platform/secp/src/ecdsa.h"
#include "platform/secp/src/generator.h"
#include "platform/secp/src/keys.h"
#include "velmarin_common/src/pset_blind.h"
#include "zorv_common/src/outpoint_text.h"

namespace velmarin_wallet::payjoin {
namespace {

std::unexpected<Error> fail(std::string message) {
    return std::unexpected(protocol(std::move(message)));
}

// The answer as a response of the variant `T`: a reader's error, or the debug form of an answer
// of another variant, is the message.
template <class T>
std::expected<T, Error> answer_of(const JsonValue& answer) {
    auto read = response(answer);
    if (!read) return fail(std::move(read.error()));
    if (auto* wanted = std::get_if<T>(&*read)) return std::move(*wanted);
    return fail(codec::json::debug_text(*read));
}

// What is wrong with the fee or the change address, named by `role`.
std::optional<std::string> address_fault(const elements::Address& address,
                                         elements::Network network, std::string_view role) {
    if (address.network() != network) {
        return fmt::format("the {} address is from a different network", role);
    }
    if (!address.is_confidential()) return fmt::format("the {} address is not confidential", role);
    return std::nullopt;
}

bool is_zero(const secp::Scalar& scalar) {
    return std::ranges::all_of(scalar.bytes, [](std::uint8_t b) { return b == 0; });
}

// Whether the coin's secrets make the commitments the service wrote for it.
bool holds_what_is_said(const server_api::Utxo& utxo) {
    const auto generator = secp::asset_generator(utxo.asset_id, utxo.asset_bf);
    // The asset comes first because the value commitment below is built on this generator.
    // Recomputing both shows that the stated asset, value and blinding factors really open the
    // commitments.
    if (!generator || generator->serialize().bytes != utxo.asset_commitment.bytes) return false;
    const auto commitment = secp::value_commitment(utxo.value, utxo.value_bf, *generator);
    return commitment && commitment->serialize().bytes == utxo.value_commitment.bytes;
}

// What is wrong with one coin of an offer.
std::optional<std::string_view> coin_fault(const server_api::Utxo& utxo,
                                           const elements::AssetId& policy_asset) {
    // The cheap comparisons come before the curve arithmetic of holds_what_is_said. Each text is
    // the end of a sentence that start begins with "the coin" and its outpoint.
    if (utxo.asset_id != policy_asset) return "is not L-BTC";
    if (utxo.value == 0) return "is empty";
    const auto& script = utxo.script_pub_key.bytes;
    // This is the P2WPKH form: version 0, then a push of 20 bytes (0x14), 22 bytes in all.
    // signature_fault depends on it, as it accepts only the witness that such a script takes.
    if (script.size() != 22 || script[0] != 0x00 || script[1] != 0x14) {
        return "is not a native SegWit one";
    }
    // One zero factor is enough to refuse the coin: both its asset and its value must be blinded.
    if (is_zero(utxo.asset_bf) || is_zero(utxo.value_bf)) return "is not blinded";
    if (!holds_what_is_said(utxo)) return "does not hold what the server says";
    return std::nullopt;
}

std::optional<elements::OutPoint> outpoint_of(const elements::PsetInput& input) {
    // Both fields are optional in a PSET input, and half an outpoint identifies no coin.
    if (!input.previous_txid || !input.output_index) return std::nullopt;
    return elements::OutPoint{*input.previous_txid, *input.output_index};
}

// What is wrong with the service's input `index` of `returned`, which is to sign the client's
// `input` of `tx`.
std::optional<std::string_view> signature_fault(const elements::SighashCache& cache,
                                                std::size_t index, const elements::PsetInput& input,
                                                const elements::PsetInput& returned) {
    // Two absent outpoints would compare equal here, but signed_pset calls this only for inputs
    // whose outpoint is present.
    if (outpoint_of(returned) != outpoint_of(input)) return "another transaction";
    // The spent output is read from the client's own input, never from the returned one, so the
    // server cannot choose the script or value that its signature is checked against.
    if (!input.witness_utxo) return "missing the spent output";
    if (!returned.final_script_witness) return "not signed";
    // A native SegWit input is spent with an empty script signature; one that is present but empty
    // is tolerated, and signed_pset does not copy it.
    if (returned.final_script_sig && !returned.final_script_sig->bytes.empty()) {
        return "unexpected script";
    }
    const elements::Witness& witness = *returned.final_script_witness;
    // A P2WPKH witness holds exactly two items, the signature and then the public key, which must
    // be in its 33-byte compressed form.
    if (witness.size() != 2) return "unexpected witness";
    const base::Bytes& key_bytes = witness[1];
    if (key_bytes.size() != 33) return "unexpected witness";
    const auto key = secp::PublicKey::parse(key_bytes);
    if (!key) return "unexpected witness";
    const crypto::Hash20 key_hash = crypto::hash160(key_bytes);
    // Ties the key to the coin: without this, a valid signature by an unrelated key would pass the
    // check below, yet the network would reject the input.
    if (bitcoin::p2wpkh_script(key_hash) != input.witness_utxo->script_pubkey) {
        return "signed with another key";
    }
    const base::Bytes& signature_bytes = witness[0];
    // The last byte is the sighash type and at least one signature byte must precede it. Only the
    // ALL type is accepted, as it commits to all inputs and outputs of the transaction.
    if (signature_bytes.size() <= 1 || signature_bytes.back() != elements::sighash::kAll) {
        return "invalid signature";
    }
    // The DER parser must not see the sighash byte: of a 71-byte item, the first 70 go in.
    const auto signature = secp::EcdsaSignature::parse_der(
        base::ByteSpan(signature_bytes.data(), signature_bytes.size() - 1));
    if (!signature) return "invalid signature";
    // For P2WPKH the signed script code is the P2PKH script of the same key hash, not the output's
    // own script. The digest comes from the client's transaction, so a signature made for altered
    // outputs fails here.
    const auto digest = cache.segwit_v0(index, bitcoin::p2pkh_script(key_hash),
                                        input.witness_utxo->value, elements::sighash::kAll);
    if (!digest || !secp::verify_ecdsa(*signature, *digest, *key)) return "invalid signature";
    return std::nullopt;
}

}  // namespace

std::string Error::what() const {
    return "unexpected answer of the server: " + message;
}

Error protocol(std::string message) {
    return Error{std::move(message)};
}

std::vector<velmarin_common::utxo_select::Utxo> Order::select_utxos() const {
    std::vector<velmarin_common::utxo_select::Utxo> coins;
    coins.reserve(utxos.size());
    for (const auto& utxo : utxos) {
        // The wallet type can be fixed because start lets only native SegWit coins into an order.
        coins.push_back({velmarin_common::utxo_select::WalletType::Native, utxo.asset_id,
                         utxo.value, utxo.txid, utxo.vout});
    }
    return coins;
}

std::string url(std::string_view base_url) {
    while (base_url.ends_with('/')) base_url.remove_suffix(1);
    return std::string(base_url) + "/payjoin";
}

JsonValue request(const server_api::Request& request) {
    return JsonValue{codec::json::write(request)};
}

std::expected<server_api::Response, std::string> response(const JsonValue& answer) {
    auto read = codec::json::read<server_api::Response>(answer.text);
    if (!read) return std::unexpected(read.error().what());
    return std::move(*read);
}

JsonValue accepted_assets_request() {
    return request(server_api::AcceptedAssetsRequest{});
}

std::expected<std::vector<elements::AssetId>, Error> accepted_assets(const JsonValue& answer) {
    // The list keeps the server's order, and duplicates are not removed.
    auto accepted = answer_of<server_api::AcceptedAssetsResponse>(answer);
    if (!accepted) return std::unexpected(std::move(accepted.error()));
    std::vector<elements::AssetId> assets;
    assets.reserve(accepted->accepted_asset.size());
    for (const auto& asset : accepted->accepted_asset) assets.push_back(asset.asset_id);
    return assets;
}

JsonValue start_request(const elements::AssetId& fee_asset, std::string_view client_name) {
    return request(server_api::StartRequest{fee_asset, std::string(client_name), std::nullopt});
}

std::expected<Order, Error> start(network::Network network, const elements::AssetId& fee_asset,
                                  const JsonValue& answer) {
    auto offer = answer_of<server_api::StartResponse>(answer);
    if (!offer) return std::unexpected(std::move(offer.error()));

    // Written as a negated conjunction so that NaN is refused along with infinities, zero,
    // negative prices and those above the limit.
    if (!(std::isfinite(offer->price) && offer->price > 0 && offer->price <= kMaxPrice)) {
        return fail(fmt::format("invalid price {}", codec::json::float_plain(offer->price)));
    }
    if (offer->fixed_fee > kMaxFixedFee) {
        return fail(fmt::format("invalid fixed fee {}", offer->fixed_fee));
    }
    const elements::Network chain = network::zorv_network(network).elements_network();
    const elements::Address& fee_address = offer->fee_address.address();
    const elements::Address& change_address = offer->change_address.address();
    if (auto fault = address_fault(fee_address, chain, "fee")) return fail(std::move(*fault));
    if (auto fault = address_fault(change_address, chain, "change")) {
        return fail(std::move(*fault));
    }
    // Runs after both addresses have passed the network and confidentiality checks, so equality is
    // all that is left to rule out.
    if (fee_address == change_address) return fail("one address for the fee and the change");
    if (offer->utxos.empty()) return fail("no coins");
    const elements::AssetId& policy_asset = network::parameters(network).policy_asset;
    for (const auto& utxo : offer->utxos) {
        // One bad coin refuses the whole offer; it is not merely left out of the order.
        if (auto fault = coin_fault(utxo, policy_asset)) {
            return fail(fmt::format("the coin {} {}",
                                    zorv_common::outpoint_text({utxo.txid, utxo.vout}), *fault));
        }
    }
    // The fee asset is the caller's own argument, not something read from the answer, so it must
    // be the one given to start_request. The two addresses are references into `offer` and are
    // copied here.
    return Order{std::move(offer->order_id),
                 std::move(offer->utxos),
                 fee_address,
                 change_address,
                 fee_asset,
                 offer->price,
                 offer->fixed_fee};
}

// Passes on both the commitments and the secrets that open them; for coins of an Order, start has
// already checked that the two agree. The casts select the plain elements types from which the
// confidential fields are built.
velmarin_common::send_tx::pset::PsetInput pset_input(const server_api::Utxo& utxo) {
    return {utxo.txid,
            utxo.vout,
            utxo.script_pub_key,
            elements::ConfidentialAsset(
                static_cast<const elements::AssetCommitment&>(utxo.asset_commitment)),
            elements::ConfidentialValue(
                static_cast<const elements::ValueCommitment&>(utxo.value_commitment)),
            elements::TxOutSecrets{utxo.asset_id, utxo.asset_bf, utxo.value, utxo.value_bf}};
}

JsonValue sign_request(std::string_view order_id, const elements::Pset& pset) {
    // Works on a copy because the next call changes its argument; the caller's PSET keeps its
    // explicit values.
    elements::Pset sent = pset;
    velmarin_common::pset_blind::remove_explicit_values(sent);
    return request(server_api::SignRequest{std::string(order_id), elements::to_base64(sent)});
}

std::expected<void, Error> signed_pset(elements::Pset& pset,
                                       const std::set<elements::OutPoint>& server_outpoints,
                                       const JsonValue& answer) {
    auto signed_answer = answer_of<server_api::SignResponse>(answer);
    if (!signed_answer) return std::unexpected(std::move(signed_answer.error()));
    const auto bytes = codec::base64_decode(signed_answer->pset);
    if (!bytes) return fail("invalid base64");
    const auto returned = elements::parse_pset(*bytes);
    if (!returned) return fail(fmt::format("invalid PSET: {}", returned.error().what()));
    // Equal counts keep `returned->inputs[i]` in range in the loop below, where inputs are matched
    // by position.
    if (returned->inputs.size() != pset.inputs.size()) return fail("another transaction");
    // The transaction to verify is built from the client's PSET. From the returned one only input
    // outpoints, script signatures and witnesses are looked at, so changes elsewhere in it have no
    // effect.
    const auto tx = elements::unsigned_transaction(pset);
    if (!tx) return fail(fmt::format("invalid PSET: {}", tx.error().what()));

    const elements::SighashCache cache(*tx);
    std::size_t signed_count = 0;
    for (std::size_t i = 0; i < pset.inputs.size(); ++i) {
        auto& input = pset.inputs[i];
        const auto spent = outpoint_of(input);
        // Inputs that are not the server's are passed over, whatever was returned for them.
        if (!spent || !server_outpoints.contains(*spent)) continue;
        const auto& theirs = returned->inputs[i];
        if (auto fault = signature_fault(cache, i, input, theirs)) {
            return fail(fmt::format("input {}: {}", i, *fault));
        }
        input.final_script_sig.reset();
        // Copied only after the signature has verified. `pset` is edited in place, so a fault at a
        // later input leaves the witnesses already copied to earlier ones.
        input.final_script_witness = theirs.final_script_witness;
        ++signed_count;
    }
    // Catches a server coin that is absent from the transaction: with two outpoints expected and
    // one found, 1 differs from 2 and the call fails.
    if (signed_count != server_outpoints.size()) {
        return fail("the transaction does not spend the server's coins");
    }
    return {};
}

}  // namespace velmarin_wallet::payjoin
