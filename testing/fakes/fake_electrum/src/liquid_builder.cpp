/*
 * Turns lists of wanted outputs into serialized transactions and blocks on a Chain, and keeps the
 * amount, asset and blinders of each output so that later spends can balance against them. pay
 * makes a faucet transaction and hands its outpoints to spend; both end in add, which puts the
 * bytes in the mempool and files the transaction and its secrets under the txid. mine and
 * reorganize change headers_ and chain_ together, so a block's height is also its index in
 * headers_. Blinders and keys are drawn from random_ in output order, so reordering the draws
 * changes the bytes of a fixture.
 */
#include "testing/fakes/fake_electrum/src/liquid_builder.h"

#include <algorithm>

#include "platform/base/src/assert.h"
#include "platform/secp/src/commitment.h"
#include "platform/secp/src/generator.h"
#include "platform/secp/src/range_proof.h"
#include "platform/secp/src/surjection_proof.h"
#include "testing/fakes/fake_electrum/src/merkle.h"

namespace fake_electrum {
namespace {

constexpr std::uint32_t kBlockInterval = 60;

// Nonce and witness keep their defaults: an explicit output has no key to exchange and nothing to
// prove.
elements::TxOut explicit_output(const bitcoin::Script& script, const elements::AssetId& asset,
                                std::uint64_t value) {
    elements::TxOut out;
    out.asset = asset;
    out.value = value;
    out.script_pubkey = script;
    return out;
}

// The blinders stay zero, which lets spend put explicit and confidential coins through the same
// arithmetic.
elements::TxOutSecrets explicit_secrets(const elements::AssetId& asset, std::uint64_t value) {
    elements::TxOutSecrets secrets;
    secrets.asset = asset;
    secrets.value = value;
    return secrets;
}

template <class T>
T must(std::expected<T, secp::Error> value, const char* message) {
    VM_ASSERT(value.has_value(), message);
    return std::move(*value);
}

}  // namespace

// The genesis block is mined at once, while the mempool is still empty, so its merkle root is
// zero.
LiquidBuilder::LiquidBuilder(const elements::AssetId& policy_asset, std::uint64_t seed)
    : policy_asset_(policy_asset), random_(seed) {
    mine();
}

// Makes one faucet coin per asset, for exactly the sum needed, so that spend has nothing to give
// back. With the default fee of 250 and outputs of 1000 and 500 in the policy asset, the coin is
// 1750. Both transactions enter the mempool.
bitcoin::Txid LiquidBuilder::pay(const std::vector<LiquidOutput>& outputs, std::uint64_t fee) {
    std::map<elements::AssetId, std::uint64_t> needed{{policy_asset_, fee}};
    for (const LiquidOutput& output : outputs) needed[output.asset] += output.value;

    elements::Transaction faucet;
    elements::TxIn coinbase;
    coinbase.prevout = {bitcoin::Txid{}, elements::kNullIndex};
    // The count differs for each faucet transaction; two equal payments would otherwise have
    // faucets with the same txid.
    coinbase.script_sig = faucet_coinbase_script(++faucet_count_);
    faucet.inputs.push_back(std::move(coinbase));
    std::vector<elements::TxOutSecrets> secrets;
    for (const auto& [asset, value] : needed) {
        faucet.outputs.push_back(explicit_output(faucet_script(), asset, value));
        secrets.push_back(explicit_secrets(asset, value));
    }
    // Read before the move below empties the transaction.
    const std::size_t coins = faucet.outputs.size();
    const bitcoin::Txid faucet_id = add(std::move(faucet), std::move(secrets));

    std::vector<elements::OutPoint> inputs;
    for (std::uint32_t k = 0; k < coins; ++k) inputs.push_back({faucet_id, k});
    return spend(inputs, outputs, fee);
}

// Collects the secrets of the coins, checks the sums per asset, adds the change, and then makes
// the outputs in order with the fee last.
bitcoin::Txid LiquidBuilder::spend(const std::vector<elements::OutPoint>& inputs,
                                   const std::vector<LiquidOutput>& outputs, std::uint64_t fee) {
    elements::Transaction tx;
    std::vector<secp::SurjectionInput> domain;
    std::vector<secp::CommitmentSecrets> spent;
    std::map<elements::AssetId, std::uint64_t> left;
    for (const elements::OutPoint& outpoint : inputs) {
        const elements::TxOutSecrets& coin = secrets(outpoint);
        elements::TxIn in;
        in.prevout = outpoint;
        tx.inputs.push_back(std::move(in));
        // The coin's generator is rebuilt from its asset and blinder; these entries are what each
        // output's surjection proof chooses from.
        domain.push_back({coin.asset,
                          must(secp::asset_generator(coin.asset, coin.asset_blinder),
                               "a coin's asset must make a generator"),
                          coin.asset_blinder});
        spent.push_back({coin.value, coin.asset_blinder, coin.value_blinder});
        left[coin.asset] += coin.value;
    }

    std::vector<LiquidOutput> paid = outputs;
    std::map<elements::AssetId, std::uint64_t> owed{{policy_asset_, fee}};
    for (const LiquidOutput& output : outputs) owed[output.asset] += output.value;
    for (const auto& [asset, value] : owed) {
        // An asset that no input holds reads as zero here and fails for any positive amount.
        // Inputs of 1750 against outputs of 1000 and a fee of 250 leave 500.
        VM_ASSERT(left[asset] >= value, "the inputs must cover the outputs and the fee");
        left[asset] -= value;
    }
    // Change goes after the requested outputs, so their indexes stay as the caller gave them.
    for (const auto& [asset, value] : left) {
        if (value > 0) paid.push_back({faucet_script(), asset, value, std::nullopt});
    }

    const auto last_blinded = std::find_if(paid.rbegin(), paid.rend(), [](const LiquidOutput& o) {
        return o.blinding_key.has_value();
    });
    // With four outputs of which 0 and 2 are blinded, the reverse search stops one step in, and 4
    // - 1 - 1 gives 2. Without a blinded output the index is past the end and matches no k.
    const std::size_t last_index = last_blinded == paid.rend()
                                       ? paid.size()
                                       : paid.size() - 1 - (last_blinded - paid.rbegin());

    std::vector<elements::TxOutSecrets> made;
    std::vector<secp::CommitmentSecrets> blinded;
    for (std::size_t k = 0; k < paid.size(); ++k) {
        const LiquidOutput& output = paid[k];
        if (!output.blinding_key) {
            tx.outputs.push_back(explicit_output(output.script, output.asset, output.value));
            made.push_back(explicit_secrets(output.asset, output.value));
            continue;
        }
        // The last blinded output's value blinder balances the commitments of the whole
        // transaction, so that it is one a node would accept.
        const secp::Scalar asset_blinder = random_.scalar();
        // Computed from all inputs and the blinded outputs before this one, so only the last can
        // take this role. Explicit outputs are left out, as their zero blinders add nothing to the
        // sum.
        const secp::Scalar value_blinder =
            k == last_index
                ? must(secp::last_value_blinder(output.value, asset_blinder, spent, blinded),
                       "the blinders must balance")
                : random_.scalar();
        const secp::Generator generator = must(secp::asset_generator(output.asset, asset_blinder),
                                               "an asset must make a generator");
        const secp::ValueCommitment commitment =
            must(secp::value_commitment(output.value, value_blinder, generator),
                 "a value must make a commitment");
        // The public half travels as the output's nonce, from which the receiver derives the same
        // range proof nonce with its blinding key.
        const secp::SecretKey ephemeral = random_.secret_key();
        const auto nonce = elements::range_proof_nonce(*output.blinding_key, ephemeral);
        // The proof carries the asset and then its blinder, which the receiver recovers on opening
        // it; the script is committed to as well, so the proof does not fit another script.
        base::Bytes message = output.asset.to_vector();
        base::append(message, asset_blinder.span());
        const secp::RangeProof range_proof =
            must(secp::sign_range_proof(commitment, generator, output.value, value_blinder,
                                        nonce.expose(), message, output.script.span(),
                                        secp::kOutputRangeProofShape),
                 "a confidential output must have a value of at least 1");
        const secp::SurjectionProof surjection_proof = must(
            secp::generate_surjection_proof(output.asset, asset_blinder, domain, random_.bytes()),
            "an output's asset must be among the inputs'");

        elements::TxOut out;
        out.asset = elements::AssetCommitment(generator.serialize().bytes);
        out.value = elements::ValueCommitment(commitment.serialize().bytes);
        out.nonce = elements::NonceCommitment(ephemeral.public_key().serialize().bytes);
        out.script_pubkey = output.script;
        out.witness = {surjection_proof.serialize(), range_proof.serialize()};
        tx.outputs.push_back(std::move(out));

        elements::TxOutSecrets secrets;
        secrets.asset = output.asset;
        secrets.asset_blinder = asset_blinder;
        secrets.value = output.value;
        secrets.value_blinder = value_blinder;
        // Every output gets an entry in made, explicit or not, because add matches secrets to
        // outputs by position; blinded holds the confidential ones alone.
        made.push_back(secrets);
        blinded.push_back({output.value, asset_blinder, value_blinder});
    }
    // An empty script is what marks an output as the fee in Elements.
    tx.outputs.push_back(explicit_output(bitcoin::Script{}, policy_asset_, fee));
    made.push_back(explicit_secrets(policy_asset_, fee));
    return add(std::move(tx), std::move(made));
}

bitcoin::Txid LiquidBuilder::add(elements::Transaction tx,
                                 std::vector<elements::TxOutSecrets> secrets) {
    // Serialized before tx is moved into the map; the id that the chain returns is the key for
    // everything stored here.
    const bitcoin::Txid id = chain_.add_to_mempool(elements::serialize(tx));
    for (std::uint32_t k = 0; k < secrets.size(); ++k) secrets_[{id, k}] = std::move(secrets[k]);
    transactions_.emplace(id, std::move(tx));
    return id;
}

std::uint32_t LiquidBuilder::mine() {
    const auto height = static_cast<std::uint32_t>(headers_.size());
    elements::BlockHeader header;
    header.version = kFixtureBlockVersion;
    // Genesis has no predecessor and keeps the default hash.
    if (height > 0) header.prev_block_hash = elements::block_hash(headers_.back());
    // Must be taken before confirm_mempool, which moves these transactions into the block.
    header.merkle_root = merkle_root(chain_.mempool());
    header.time = fixture_block_time(height, kBlockInterval);
    header.height = height;
    header.extension = elements::LegacyProof{faucet_script(), bitcoin::Script{}};
    chain_.confirm_mempool(elements::serialize(header));
    headers_.push_back(std::move(header));
    return height;
}

// Keeps heights 0 to `height`: with six headers, a height of 3 keeps four and the next block is
// again at 4. The size test stops resize from adding blank headers when `height` is above the tip.
// Records in transactions_ and secrets_ remain.
void LiquidBuilder::reorganize(std::uint32_t height) {
    chain_.truncate(height);
    if (headers_.size() > std::size_t{height} + 1) headers_.resize(std::size_t{height} + 1);
}

// Only the chain forgets it; transaction and secrets still answer for this txid.
void LiquidBuilder::drop(const bitcoin::Txid& txid) {
    chain_.remove_from_mempool(txid);
}

const elements::Transaction& LiquidBuilder::transaction(const bitcoin::Txid& txid) const {
    auto found = transactions_.find(txid);
    VM_ASSERT(found != transactions_.end(), "the transaction must have been made here");
    return found->second;
}

const elements::TxOutSecrets& LiquidBuilder::secrets(const elements::OutPoint& outpoint) const {
    auto found = secrets_.find(outpoint);
    VM_ASSERT(found != secrets_.end(), "the output must have been made here");
    return found->second;
}

// The reference points into a vector, so do not hold it across mine or reorganize.
const elements::BlockHeader& LiquidBuilder::header(std::uint32_t height) const {
    VM_ASSERT(height < headers_.size(), "the block must exist");
    return headers_[height];
}

}  // namespace fake_electrum
