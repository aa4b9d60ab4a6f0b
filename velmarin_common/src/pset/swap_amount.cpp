/*
 * Works out what a swap transaction takes from a wallet and gives to it, by summing per asset the
 * offered coins it spends and the outputs it pays to the wallet's two scripts. get_swap_amount
 * fills one map from the inputs, has open_output unblind each wallet output into a second map, and
 * then nets off whatever came back in the sent asset. An output's amount counts only after both of
 * its commitments have been rebuilt from the opened secrets and compared byte for byte. The first
 * failing check ends the work with its message, and nothing is kept between calls.
 */
#include "velmarin_common/src/pset/swap_amount.h"

#include <algorithm>
#include <limits>
#include <map>

#include "platform/base/src/expected.h"
#include "platform/base/src/log.h"
#include "platform/elements/src/unblind.h"
#include "platform/secp/src/commitment.h"
#include "platform/secp/src/generator.h"
#include "platform/secp/src/range_proof.h"
#include "platform/secp/src/scalar.h"

namespace velmarin_common::pset::swap_amount {
namespace {

constexpr std::string_view kLogTarget = "velmarin_common::pset::swap_amount";

std::unexpected<Error> fail(std::string message) {
    return std::unexpected(Error{std::move(message)});
}

// Tests against the room left below the 64-bit limit, because the sum itself would wrap silently.
// On false the total is unchanged. The lookup creates a missing entry at 0, so even a coin of
// value 0 makes its asset appear in the map.
bool add(std::map<elements::AssetId, std::uint64_t>& totals, const elements::AssetId& asset,
         std::uint64_t value) {
    std::uint64_t& total = totals[asset];
    if (value > std::numeric_limits<std::uint64_t>::max() - total) return false;
    total += value;
    return true;
}

struct Opened {
    elements::AssetId asset;
    std::uint64_t value = 0;
};

// Opens a wallet output blinded to `address` with the ephemeral key `ephemeral`.
std::expected<Opened, Error> open_output(const elements::TxOut& output,
                                         const elements::Address& address,
                                         const secp::SecretKey& ephemeral) {
    const auto& blinding_key = address.blinding_key();
    if (!blinding_key) return fail("addresses must be confidential");
    // The sender's ephemeral public key travels in the output as its nonce. The comparison below
    // therefore ties the output to this very key, and with it to the shared secret that the rewind
    // needs.
    const secp::PublicKey expected_nonce = ephemeral.public_key();
    const auto shared_secret = elements::range_proof_nonce(*blinding_key, ephemeral);

    const auto* value_commitment = output.value.commitment();
    if (!value_commitment) return fail("output value must be confidential");
    const auto* asset_commitment = output.asset.commitment();
    if (!asset_commitment) return fail("output asset must be confidential");
    const auto* nonce = output.nonce.commitment();
    if (!nonce || nonce->bytes != expected_nonce.serialize().bytes) {
        return fail("unexpected output nonce");
    }
    if (output.witness.range_proof.empty()) return fail("missing rangeproof");

    auto proof = secp::RangeProof::parse(output.witness.range_proof);
    auto commitment = secp::ValueCommitment::parse(value_commitment->span());
    auto generator = secp::Generator::parse(asset_commitment->span());
    if (!proof || !commitment || !generator) return fail("unblind error");
    // Rewinding with the shared secret gives back the value, its blinder and the embedded message.
    // The output's script goes in as the proof's extra data, so it has to be the same script the
    // proof was made for.
    auto rewound = secp::rewind_range_proof(*proof, *commitment, *generator,
                                            output.script_pubkey.span(), shared_secret.expose());
    if (!rewound) return fail("unblind error");

    // The message holds the asset id, then the asset blinder.
    if (rewound->message.size() < 64) return fail("message split error");
    // The size check above keeps both 32-byte slices inside the message; neither slice may be
    // taken before it.
    const auto asset = *elements::AssetId::from_span<elements::AssetId>(
        base::ByteSpan(rewound->message).first(32));
    auto asset_bf = secp::parse_scalar(base::ByteSpan(rewound->message).subspan(32, 32));
    if (!asset_bf) return fail("invalid asset_bf in message");
    if (!secp::is_valid_scalar(rewound->value_blinder)) return fail("invalid value_bf in message");

    // The proof holds whatever its message claims; only the commitments tie the asset and the
    // value to the output.
    auto made_generator = secp::asset_generator(asset, *asset_bf);
    if (!made_generator || made_generator->serialize().bytes != asset_commitment->bytes) {
        return fail("unexpected asset commitment");
    }
    // Built on the generator just matched to the output's asset commitment. The order of the two
    // checks matters: a value commitment speaks only for the generator it was made with, so the
    // asset has to be settled first.
    auto made_commitment =
        secp::value_commitment(rewound->value, rewound->value_blinder, *made_generator);
    if (!made_commitment || made_commitment->serialize().bytes != value_commitment->bytes) {
        return fail("unexpected value commitment");
    }
    return Opened{asset, rewound->value};
}

}  // namespace

std::string debug_text(const SwapAmount& amount) {
    return "SwapAmount { send_asset: " + amount.send_asset.to_string() +
           ", send_amount: " + std::to_string(amount.send_amount) +
           ", recv_asset: " + amount.recv_asset.to_string() +
           ", recv_amount: " + std::to_string(amount.recv_amount) + " }";
}

std::expected<SwapAmount, Error> get_swap_amount(
    const elements::Transaction& tx, std::span<const velmarin_api::Utxo> utxos,
    const elements::Address& receive_address, const elements::Address& change_address,
    const secp::SecretKey& receive_ephemeral_sk,
    const std::optional<secp::SecretKey>& change_ephemeral_sk) {
    std::map<elements::AssetId, std::uint64_t> sent;
    for (const auto& input : tx.inputs) {
        // Taking the first match and stopping means that a coin listed twice in utxos still counts
        // once for its input.
        const auto coin = std::ranges::find_if(utxos, [&](const velmarin_api::Utxo& u) {
            return u.txid == input.prevout.txid && u.vout == input.prevout.vout;
        });
        // An input that matches no offered coin adds nothing to the sent side and is no error,
        // since a swap can spend other parties' coins as well.
        if (coin == utxos.end()) continue;
        if (!add(sent, coin->asset, coin->value)) return fail("input total amount overflow");
    }
    // Exactly one asset may be sent. The two checks also make the read of the map's first entry
    // below valid.
    if (sent.empty()) return fail("no UTXO asset found");
    if (sent.size() > 1) return fail("more than one input asset found");
    const auto [send_asset, sent_total] = *sent.begin();

    const elements::Script receive_script = receive_address.script_pubkey();
    const elements::Script change_script = change_address.script_pubkey();
    const elements::Txid txid = elements::txid(tx);
    std::map<elements::AssetId, std::uint64_t> received;
    for (std::size_t index = 0; index < tx.outputs.size(); ++index) {
        const auto& output = tx.outputs[index];
        // Starts as an empty success and is overwritten in both branches that reach the error
        // check; the third branch leaves the iteration before it.
        std::expected<Opened, Error> opened;
        // The receive script is compared first, so if both addresses had the same script, its
        // outputs would be opened with the receive key.
        if (output.script_pubkey == receive_script) {
            opened = open_output(output, receive_address, receive_ephemeral_sk);
        } else if (output.script_pubkey == change_script) {
            // The change key is optional and is missed only when an output really pays the change
            // script.
            if (!change_ephemeral_sk) return fail("change_ephemeral_sk is not set");
            opened = open_output(output, change_address, *change_ephemeral_sk);
        } else {
            continue;
        }
        if (!opened) return std::unexpected(std::move(opened).error());
        VM_DEBUG("unblinded output: txid {}, vout {}, asset {}, value {}", txid.to_string(), index,
                 opened->asset.to_string(), opened->value);
        if (!add(received, opened->asset, opened->value)) {
            return fail("output total amount overflow");
        }
    }

    std::uint64_t send_amount = sent_total;
    // Coins of 10000 with 2500 coming back in the same asset give a send_amount of 7500. More
    // coming back than went in is refused, since the unsigned subtraction would wrap.
    if (auto change = received.find(send_asset); change != received.end()) {
        if (change->second > sent_total) return fail("change amount underflow");
        send_amount = sent_total - change->second;
        // With the change entry gone, the map holds only assets other than the sent one, so the
        // size checks below count exactly the assets received.
        received.erase(change);
    }
    if (received.empty()) return fail("no receive output found");
    if (received.size() > 1) return fail("more than one receive output found");
    return SwapAmount{send_asset, send_amount, received.begin()->first, received.begin()->second};
}

}  // namespace velmarin_common::pset::swap_amount
