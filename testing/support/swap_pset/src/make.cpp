// The making of a swap fixture, as a trading server makes a swap: the wallet's coins and a
// dealer's coin in; USDt to the wallet's receive address and L-BTC change to its change address,
// both blinded with ephemeral keys that go to the wallet beside the PSET; the dealer's L-BTC
// blinded to the dealer; the fee in the clear. The blinding is the project's own (blind_pset);
// the wallet's two outputs then get their range proofs again, made with the ephemeral keys the
// server hands out.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/src/hex.h"
#include "platform/bitcoin/src/script.h"
#include "platform/codec/src/base64.h"
#include "platform/elements/src/blind.h"
#include "platform/elements/src/pset.h"
#include "platform/elements/src/transaction.h"
#include "platform/secp/src/commitment.h"
#include "platform/secp/src/generator.h"
#include "platform/secp/src/range_proof.h"
#include "testing/fakes/fake_electrum/src/liquid_builder.h"
#include "testing/support/swap_pset/src/swap_pset.h"
#include "velmarin_wallet/src/network.h"
#include "zorv_common/src/descriptor.h"
#include "zorv_purse/src/descriptor.h"
#include "zorv_signer/src/software.h"

namespace testing_swap_pset {

namespace {

using velmarin_wallet::network::Network;
using zorv_purse::descriptor::Chain;
constexpr auto kNet = elements::Network::ElementsRegtest;

// The sums tie together: 100,000 less 40,000 of change leaves 60,000, the quote's deliver_amount()
// (59,000 + 700 + 300). The fee of 1,000 equals the quote's two fees, so the dealer's output comes
// to exactly base_amount. Changing one figure alone makes the PSET disagree with the quote.
constexpr std::uint64_t kCoins = 100'000;  // the wallet's L-BTC, over its coins
constexpr std::uint64_t kChange = 40'000;  // back to the wallet
constexpr std::uint64_t kFee = 1'000;      // of the transaction, in the clear
constexpr Quote kQuote{
    .base_amount = 59'000, .quote_amount = 30'000'000, .server_fee = 700, .fixed_fee = 300};

[[noreturn]] void die(const std::string& text) {
    std::fprintf(stderr, "the swap fixture can't be made: %s\n", text.c_str());
    std::abort();
}

// Takes anything that tests as a bool and hands back the wrapper itself, so callers still write *
// or ->. The wrapper's own error is not printed, just `what`.
template <class T>
T must(T value, const char* what) {
    if (!value) die(what);
    return value;
}

// One byte repeated 32 times, so the keys are the same on each run. The parse is not checked:
// `fill` must give a valid secp256k1 key, which 0x00 and 0xff don't.
secp::SecretKey key(std::uint8_t fill) {
    return *secp::SecretKey::parse(base::Bytes(32, fill));
}

template <class Id>
Id filled(std::uint8_t byte) {
    Id id;
    id.bytes.fill(byte);
    return id;
}

// The dealer's side: a coin of the asset the wallet receives, and its address for the L-BTC.
struct Dealer {
    bitcoin::Script script = bitcoin::p2wpkh_script(filled<crypto::Hash20>(0xd0));
    secp::SecretKey blinding = key(0xd1);
    bitcoin::Txid coin_txid = filled<bitcoin::Txid>(0xd2);
};

// What one variant pays the wallet.
struct Shape {
    std::uint64_t receive_value;
    elements::AssetId receive_asset;
    bool change = true;
};

// What swap() works from. `funding_outputs` and `funding_secrets` run parallel to
// `fixture.offered`: an index means the same coin in all three. The two keys are the ephemeral
// ones whose hex goes into the fixture.
struct Making {
    Fixture fixture;
    std::vector<elements::TxOut> funding_outputs;
    std::vector<elements::TxOutSecrets> funding_secrets;
    secp::SecretKey receive_key = key(0x51);
    secp::SecretKey change_key = key(0x52);
    Dealer dealer;
};

// The range proof of a blinded output made again with `ephemeral`, so that whoever holds the
// counterpart of the ephemeral key opens it, as the server's swap intends.
void prove_again(elements::PsetOutput& out, const elements::BlindedOutput& blinded,
                 const secp::SecretKey& ephemeral) {
    // pay() leaves both commitments unset and blind_pset fills them in, so this must run after it.
    // They stay as they are, with the same value and blinders, so the transaction still balances.
    const auto generator = must(secp::Generator::parse(out.asset_commitment->span()), "generator");
    const auto commitment =
        must(secp::ValueCommitment::parse(out.value_commitment->span()), "commitment");
    // A Diffie-Hellman secret of the recipient's public blinding key and the ephemeral key; the
    // recipient gets the same nonce from its private blinding key and `ecdh_key`.
    const auto nonce = elements::range_proof_nonce(*out.blinding_key, ephemeral);
    // The asset id followed by its blinder travels inside the proof, which is how the recipient
    // learns both on opening it.
    base::Bytes message = blinded.asset.to_vector();
    base::append(message, blinded.asset_blinder.span());
    const auto proof =
        must(secp::sign_range_proof(*commitment, *generator, blinded.value, blinded.value_blinder,
                                    nonce.expose(), message, out.script->span(),
                                    secp::kOutputRangeProofShape),
             "range proof");
    // Proof and public key change together: the key left by blind_pset would lead the recipient to
    // another nonce, and the new proof would not open.
    out.value_range_proof = proof->serialize();
    out.ecdh_key = ephemeral.public_key();
}

elements::PsetOutput pay(std::uint64_t amount, const elements::AssetId& asset,
                         const bitcoin::Script& script, std::optional<secp::PublicKey> blinding) {
    elements::PsetOutput out;
    out.amount = amount;
    out.asset = asset;
    out.script = script;
    out.blinding_key = std::move(blinding);
    return out;
}

// Builds and blinds one PSET. Inputs are the dealer's coin, then the wallet's; outputs are
// receive, change if there is one, dealer, fee. The blinding secrets and the later proofs rely on
// these positions.
elements::Pset swap(const Making& made, const Shape& shape) {
    const Fixture& f = made.fixture;
    elements::Pset pset;

    elements::PsetInput dealer_in;
    dealer_in.previous_txid = made.dealer.coin_txid;
    dealer_in.output_index = 1;
    dealer_in.sequence = 0xffffffff;
    elements::TxOut dealer_coin;
    dealer_coin.asset = shape.receive_asset;
    dealer_coin.value = shape.receive_value;
    dealer_coin.script_pubkey = made.dealer.script;
    dealer_in.witness_utxo = dealer_coin;
    pset.inputs.push_back(std::move(dealer_in));
    // One entry per input, in input order. The dealer's coin is unblinded, so its blinders are
    // default scalars.
    std::vector<elements::TxOutSecrets> secrets = {
        {shape.receive_asset, secp::Scalar{}, shape.receive_value, secp::Scalar{}}};

    for (std::size_t i = 0; i < f.offered.size(); ++i) {
        elements::PsetInput wallet_in;
        wallet_in.previous_txid = f.offered[i].txid;
        wallet_in.output_index = f.offered[i].vout;
        wallet_in.sequence = 0xffffffff;
        elements::TxOut spent = made.funding_outputs[i];
        // The range proof moves to its own PSET field before the witness is cleared; the other way
        // round it would be lost.
        wallet_in.utxo_range_proof = std::move(spent.witness.range_proof);
        spent.witness = {};
        wallet_in.witness_utxo = std::move(spent);
        pset.inputs.push_back(std::move(wallet_in));
        secrets.push_back(made.funding_secrets[i]);
    }

    // Keeps the L-BTC balanced: 100,000 - 1,000 - 40,000 = 59,000 with change, 99,000 without.
    const std::uint64_t dealer_gets = kCoins - kFee - (shape.change ? kChange : 0);
    const auto receive = f.receive();
    const auto change = f.change();
    pset.outputs.push_back(pay(shape.receive_value, shape.receive_asset, receive.script_pubkey(),
                               receive.blinding_key()));
    if (shape.change) {
        pset.outputs.push_back(
            pay(kChange, f.deliver_asset, change.script_pubkey(), change.blinding_key()));
    }
    pset.outputs.push_back(
        pay(dealer_gets, f.deliver_asset, made.dealer.script, made.dealer.blinding.public_key()));
    // In Elements an empty script marks the fee output, and without a blinding key it stays in the
    // clear.
    pset.outputs.push_back(pay(kFee, f.deliver_asset, bitcoin::Script(), std::nullopt));

    auto blinded = elements::blind_pset(pset, secrets);
    if (!blinded) die("blinding: " + blinded.error().what());
    // Output 0 is the receive output in each shape. Output 1 is the change only when there is
    // change; otherwise it is the dealer's and keeps the proof from blind_pset.
    prove_again(pset.outputs[0], *(*blinded)[0], made.receive_key);
    if (shape.change) prove_again(pset.outputs[1], *(*blinded)[1], made.change_key);
    return pset;
}

}  // namespace

// Zero is turned away before the remainder is taken, as dividing by it is undefined. The coins
// must be equal: 4 gives 25,000 each, while 3 leaves a remainder of 1 and aborts.
Fixture make(std::size_t wallet_coins) {
    if (wallet_coins == 0 || kCoins % wallet_coins != 0) die("coins that don't share the L-BTC");
    const auto zorv_network = velmarin_wallet::network::zorv_network(Network::Regtest);
    const auto& params = velmarin_wallet::network::parameters(Network::Regtest);
    auto signer =
        must(zorv_signer::software::SwSigner::new_with_network(kPhrase, zorv_network), "signer");
    const auto text = must(zorv_common::descriptor::singlesig_desc(
                               *signer, zorv_common::descriptor::SinglesigScript::Wpkh),
                           "descriptor");
    // Parsed back from the text, so the addresses come from the very descriptor the fixture
    // stores.
    const auto descriptor =
        must(zorv_purse::descriptor::PurseDescriptor::from_str(*text), "descriptor text");

    Making made;
    Fixture& f = made.fixture;
    f.descriptor = *text;
    f.deliver_asset = params.policy_asset;
    f.receive_asset = params.usdt_asset;
    f.quote = kQuote;
    f.receive_index = 1;  // the first unused: the coins sit at 0
    f.change_index = 0;
    f.receive_address =
        must(descriptor->address(f.receive_index, kNet), "receive address")->to_string();
    f.change_address =
        must(descriptor->inner_address(f.change_index, kNet, Chain::Internal), "change address")
            ->to_string();
    f.receive_ephemeral_sk = base::to_hex(made.receive_key.expose());
    f.change_ephemeral_sk = base::to_hex(made.change_key.expose());

    // The wallet's coins, blinded to its first receive address.
    const auto paid = must(descriptor->derive_script_and_blinding_key(
                               Chain::External, *bitcoin::ChildNumber::normal(0)),
                           "coin script");
    fake_electrum::LiquidBuilder builder(params.policy_asset, 0x5a);
    const std::vector<fake_electrum::LiquidOutput> coins(
        wallet_coins, {paid->first, params.policy_asset, kCoins / wallet_coins, paid->second});
    const auto funding = builder.pay(coins);
    f.funding_tx = elements::serialize(builder.transaction(funding));
    // The coins are the funding transaction's outputs 0 to wallet_coins - 1. The three lists grow
    // together here, which keeps their indexes equal for swap().
    for (std::uint32_t vout = 0; vout < wallet_coins; ++vout) {
        made.funding_outputs.push_back(builder.transaction(funding).outputs.at(vout));
        const auto& secrets = builder.secrets(elements::OutPoint{funding, vout});
        made.funding_secrets.push_back(secrets);
        f.offered.push_back(velmarin_api::Utxo{
            .txid = funding,
            .vout = vout,
            .asset = secrets.asset,
            .asset_bf = velmarin_api::AssetBlindingFactor(secrets.asset_blinder.bytes),
            .value = secrets.value,
            .value_bf = velmarin_api::ValueBlindingFactor(secrets.value_blinder.bytes),
            .redeem_script = std::nullopt,
        });
    }

    const std::uint64_t receive = kQuote.receive_amount();
    const auto exact = swap(made, {receive, f.receive_asset});
    f.psets[std::string(kExact)] = elements::to_base64(exact);
    // Receives 29,999,999 units. The dealer's coin shrinks by the same unit, so the PSET still
    // balances and the shortfall shows against the quote.
    f.psets[std::string(kOneUnitShort)] =
        elements::to_base64(swap(made, {receive - 1, f.receive_asset}));
    f.psets[std::string(kWrongAsset)] =
        elements::to_base64(swap(made, {receive, filled<elements::AssetId>(0x5e)}));
    f.psets[std::string(kNoChange)] =
        elements::to_base64(swap(made, {receive, f.receive_asset, false}));
    std::string corrupt = elements::to_base64(exact);
    // '!' is outside the base64 alphabet; the length stays as it was.
    corrupt[20] = '!';
    f.psets[std::string(kCorruptBase64)] = corrupt;
    base::Bytes bytes = elements::serialize(exact);
    // Cut before encoding, so the text is well-formed base64 and it is the PSET inside that ends
    // early.
    bytes.resize(bytes.size() - 16);
    f.psets[std::string(kTruncated)] = codec::base64_encode(bytes);
    return f;
}

}  // namespace testing_swap_pset
