/*
 * Builds repeatable test material from two fixed master keys: key expressions, descriptors, and
 * PSETs and PSBTs that spend made-up coins. On the Elements side, payment adds inputs, outputs and
 * a fee to one PSET and passes it to blind together with the coins, listed in input order. On the
 * Bitcoin side, btc_payment makes the previous transactions first, then the transaction spending
 * them, then the PSBT with its descriptor data. Blinders are computed from a coin's seed byte, so
 * secrets and output_of agree on a coin without storing anything. The one piece of changing shared
 * state is next_txid_byte, which makes outpoints depend on the inputs added earlier in the
 * process.
 */
#include "testing/fakes/fake_jade/src/wallet.h"

#include <fmt/format.h>

#include <cstdlib>
#include <iostream>

#include "platform/descriptor/src/psbt_update.h"
#include "platform/descriptor/src/pset_update.h"
#include "platform/elements/src/blind.h"
#include "platform/secp/src/commitment.h"
#include "platform/secp/src/generator.h"
#include "testing/fakes/fake_jade/src/signer.h"

namespace fake_jade::wallet {

namespace {

// The static is built on the first call and lives until the process ends, so callers can keep the
// reference. Its seed is 32 bytes of 0x42.
const bitcoin::Xpriv& other_master() {
    static const bitcoin::Xpriv master = [] {
        base::Bytes seed(32, 0x42);
        return bitcoin::Xpriv::from_seed(seed, bitcoin::NetworkKind::Test).value();
    }();
    return master;
}

// Aborts instead of returning an error, so fixture code after a failed step never runs on
// half-built data.
[[noreturn]] void die(std::string_view what) {
    std::cerr << "fake_jade::wallet: " << what << "\n";
    std::abort();
}

// Unwraps a descriptor result by moving the value out; on an error it aborts with `what` as the
// prefix of the message.
template <class T>
T check(std::expected<T, ::descriptor::Error> value, std::string_view what) {
    if (!value) die(fmt::format("{}: {}", what, value.error().what()));
    return std::move(*value);
}
void check(std::expected<void, ::descriptor::Error> value, std::string_view what) {
    if (!value) die(fmt::format("{}: {}", what, value.error().what()));
}

// The leading 0x01 keeps the number above zero and far below the curve order, which starts with
// 0xff, so the scalar is valid for any tag and seed. The tag keeps the two blinders of one coin
// apart: seed 1 ends in a0 01 for the asset and b0 01 for the value.
secp::Scalar scalar(std::uint8_t tag, std::uint8_t seed) {
    secp::Scalar out;
    out[0] = 0x01;
    out[30] = tag;
    out[31] = seed;
    return out;
}

// One fixed key serves all blinded outputs, so the blinding key does not tell two outputs apart.
secp::PublicKey receiver_blinding_key() {
    base::ByteArray<32> bytes;
    bytes[31] = 0x42;
    return secp::SecretKey::parse(bytes.span())->public_key();
}

// Goes up by one per add_input call across all PSETs of the process. It wraps from 255 to 0, so a
// txid comes back after 256 inputs; within one PSET the output index still differs.
std::uint8_t next_txid_byte = 1;

}  // namespace

bitcoin::Fingerprint fingerprint() {
    return test_master().fingerprint();
}

// The path is derived on the private key before to_xpub, because hardened steps cannot be derived
// from a public key. The origin is printed from the parsed path with the h mark, so "84h/1h/0h"
// gives "[fingerprint/84h/1h/0h]" and then the key. A path that does not parse makes value()
// throw.
std::string key(std::string_view path, bool other) {
    const auto& master = other ? other_master() : test_master();
    const auto parsed = bitcoin::DerivationPath::parse(path).value();
    const auto xpub = master.derive(parsed).value().to_xpub();
    return fmt::format("[{}/{}]{}", master.fingerprint().to_string(),
                       parsed.to_string(bitcoin::HardenedMark::H), xpub.to_string());
}

std::string bare_key(std::string_view path, bool other) {
    const auto& master = other ? other_master() : test_master();
    return master.derive(bitcoin::DerivationPath::parse(path).value())
        .value()
        .to_xpub()
        .to_string();
}

secp::PublicKey test_key() {
    return test_master().derive_child(bitcoin::ChildNumber::from_u32(0))->to_xpub().public_key();
}

::descriptor::Descriptor descriptor(std::string_view text) {
    return check(::descriptor::Descriptor::parse(text), text);
}

// The same byte fills the whole id, so it reads the same in either byte order.
elements::AssetId asset(std::uint8_t n) {
    elements::AssetId out;
    out.bytes.fill(n);
    return out;
}
elements::AssetId policy_asset() {
    return asset(0x6d);
}

elements::TxOutSecrets secrets(const Coin& coin) {
    // An explicit coin gets value-initialised blinders, since nothing hides its asset or amount.
    if (!coin.confidential) return {coin.asset, {}, coin.value, {}};
    return {coin.asset, scalar(0xa0, coin.seed), coin.value, scalar(0xb0, coin.seed)};
}

elements::TxOut output_of(const Coin& coin, const bitcoin::Script& script) {
    elements::TxOut out;
    out.script_pubkey = script;
    if (!coin.confidential) {
        out.asset = coin.asset;
        out.value = coin.value;
        return out;
    }
    const auto s = secrets(coin);
    // The value commitment is made over the blinded asset generator, so the generator has to come
    // first. Using the blinders from secrets lets the same coin later be given to blind as the
    // opening of this output.
    const auto generator = secp::asset_generator(s.asset, s.asset_blinder).value();
    const auto commitment = secp::value_commitment(s.value, s.value_blinder, generator).value();
    out.asset = elements::AssetCommitment(generator.serialize().bytes);
    out.value = elements::ValueCommitment(commitment.serialize().bytes);
    out.nonce = elements::NonceCommitment(receiver_blinding_key().serialize().bytes);
    return out;
}

void add_input(elements::Pset& pset, const ::descriptor::Descriptor& descriptor,
               std::uint32_t index, const Coin& coin) {
    const auto definite = check(descriptor.at_index(index), "at_index");
    elements::PsetInput input;
    elements::Txid txid;
    txid.bytes.fill(next_txid_byte++);
    input.previous_txid = txid;
    // The size is read before the push, so this is the input's own position: 0 for the first, 1
    // for the second.
    input.output_index = static_cast<std::uint32_t>(pset.inputs.size());
    // Below 0xfffffffe, so the input signals replacement under BIP-125 and leaves the lock time in
    // force.
    input.sequence = 0xfffffffd;
    input.witness_utxo = output_of(coin, check(definite.script_pubkey(), "script_pubkey"));
    pset.inputs.push_back(std::move(input));
    // The updater addresses the input by its index, so it runs after the push.
    check(::descriptor::update_input(pset, pset.inputs.size() - 1, definite), "update_input");
}

void add_output(elements::Pset& pset, const bitcoin::Script& script, const elements::AssetId& asset,
                std::uint64_t amount, bool blinded) {
    elements::PsetOutput output;
    output.script = script;
    output.asset = asset;
    output.amount = amount;
    if (blinded) {
        output.blinding_key = receiver_blinding_key();
        // Names input 0 as the one whose owner blinds this output.
        output.blinder_index = 0;
    }
    pset.outputs.push_back(std::move(output));
}

void add_output(elements::Pset& pset, const ::descriptor::Descriptor& descriptor,
                std::uint32_t index, const elements::AssetId& asset, std::uint64_t amount,
                bool blinded) {
    const auto definite = check(descriptor.at_index(index), "at_index");
    add_output(pset, check(definite.script_pubkey(), "script_pubkey"), asset, amount, blinded);
    check(::descriptor::update_output(pset, pset.outputs.size() - 1, definite), "update_output");
}

void add_fee(elements::Pset& pset, std::uint64_t amount) {
    // In Elements an output with an empty script is the fee, and its asset and amount must be
    // explicit, hence no blinding.
    add_output(pset, bitcoin::Script(), policy_asset(), amount, false);
}

// Takes the PSET by value, so the caller's copy stays unblinded unless it is moved in. `coins`
// must follow the order of the inputs, because the secrets are matched to them by position.
Blinded blind(elements::Pset pset, const std::vector<Coin>& coins) {
    std::vector<elements::TxOutSecrets> spent;
    Blinded out;
    for (const auto& coin : coins) {
        spent.push_back(secrets(coin));
        out.input_secrets.push_back(secrets(coin));
    }
    auto blinded = elements::blind_pset(pset, spent);
    if (!blinded) die(blinded.error().what());
    for (const auto& output : *blinded) {
        if (output) {
            out.output_secrets.push_back(elements::TxOutSecrets{
                output->asset, output->asset_blinder, output->value, output->value_blinder});
        } else {
            // An empty entry stands for an output that was not blinded, such as the fee, so that
            // later entries keep their output's index.
            out.output_secrets.emplace_back();
        }
    }
    out.pset = std::move(pset);
    return out;
}

// Needs at least one input, or the fee is taken from zero and wraps, and at least one output,
// because the total is divided by `outputs`.
Blinded payment(std::size_t inputs, std::size_t outputs) {
    const auto receive = descriptor(fmt::format("elwpkh({}/0/*)", key("84h/1h/0h")));
    const auto change = descriptor(fmt::format("elwpkh({}/1/*)", key("84h/1h/0h")));
    const auto foreign = descriptor(fmt::format("elwpkh({}/0/*)", key("84h/1h/0h", true)));
    elements::Pset pset;
    std::vector<Coin> coins;
    for (std::size_t i = 0; i < inputs; ++i) {
        coins.push_back({policy_asset(), 100'000, true, static_cast<std::uint8_t>(i + 1)});
        add_input(pset, receive, static_cast<std::uint32_t>(i), coins.back());
    }
    const std::uint64_t fee = 1'000;
    const std::uint64_t total = 100'000 * inputs - fee;
    // The division rounds down and the change output takes the remainder. With 2 inputs and 3
    // outputs the total is 199,000, two payments get 66,333 and the change gets 66,334, so inputs
    // equal outputs plus fee.
    const std::uint64_t each = total / outputs;
    for (std::size_t i = 0; i + 1 < outputs; ++i) {
        add_output(pset,
                   check(foreign.at_index(static_cast<std::uint32_t>(i)), "at_index")
                       .script_pubkey()
                       .value(),
                   policy_asset(), each);
    }
    add_output(pset, change, 3, policy_asset(), total - each * (outputs - 1));
    add_fee(pset, fee);
    return blind(std::move(pset), coins);
}

bitcoin::Psbt btc_payment(std::size_t inputs) {
    const std::vector<::descriptor::Descriptor> kinds{
        descriptor(fmt::format("wpkh({}/0/*)", key("84h/1h/0h"))),
        descriptor(fmt::format("sh(wpkh({}/0/*))", key("49h/1h/0h"))),
        descriptor(fmt::format("tr({}/0/*)", key("86h/1h/0h")))};
    const auto stranger = descriptor(fmt::format("wpkh({}/0/*)", key("84h/1h/0h", true)));
    // Holds pointers into `kinds` and to `stranger`, which must stay in place until the updater
    // loop at the end. With 4 inputs the kinds run wpkh, sh(wpkh), tr, wpkh at indexes 0 to 3,
    // then the stranger at index 0.
    std::vector<std::pair<const ::descriptor::Descriptor*, std::uint32_t>> spends;
    for (std::size_t i = 0; i < inputs; ++i) {
        spends.emplace_back(&kinds[i % kinds.size()], static_cast<std::uint32_t>(i));
    }
    spends.emplace_back(&stranger, 0);

    bitcoin::Transaction tx;
    std::vector<bitcoin::Transaction> previous;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < spends.size(); ++i) {
        const auto definite = check(spends[i].first->at_index(spends[i].second), "at_index");
        bitcoin::Transaction prev;
        bitcoin::TxIn funding;
        // A different funding txid per previous transaction.
        funding.prevout.txid.bytes.fill(static_cast<std::uint8_t>(i + 1));
        prev.inputs.push_back(funding);
        // Odd inputs spend output 1, behind a filler output of 5,000, so code that assumes output
        // 0 picks the wrong amount and script.
        const std::uint32_t vout = static_cast<std::uint32_t>(i % 2);
        if (vout == 1) prev.outputs.push_back({5'000, bitcoin::Script(base::Bytes{0x51})});
        // The amount grows with the index, so spent outputs that get swapped between inputs have
        // different values.
        prev.outputs.push_back({20'000 + i, check(definite.script_pubkey(), "script_pubkey")});
        total += 20'000 + i;
        bitcoin::TxIn input;
        // The outpoint is the real txid of `prev`, so `prev` must be complete here; any later
        // change would break the match with non_witness_utxo.
        input.prevout = {bitcoin::txid(prev), vout};
        input.sequence = 0xfffffffd;
        tx.inputs.push_back(input);
        previous.push_back(std::move(prev));
    }
    // Leaves a fee of 1,000: with one input of the seed the total is 20,000 + 20,001 and the
    // output gets 39,001.
    tx.outputs.push_back(
        {total - 1'000, check(stranger.at_index(7), "at_index").script_pubkey().value()});
    auto psbt = bitcoin::psbt_from_unsigned_tx(tx);
    if (!psbt) die(psbt.error().what());
    for (std::size_t i = 0; i < spends.size(); ++i) {
        const auto vout = tx.inputs[i].prevout.vout;
        psbt->inputs[i].witness_utxo = previous[i].outputs[vout];
        psbt->inputs[i].non_witness_utxo = previous[i];
        check(::descriptor::update_input(*psbt, i, *spends[i].first, spends[i].second),
              "update_input");
    }
    return std::move(*psbt);
}

}  // namespace fake_jade::wallet
