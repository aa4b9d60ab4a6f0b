// Builds Liquid fixture chains for the fake server: transactions that pay wallet scripts with
// explicit or confidential outputs (blinded to a given key, with real commitments and proofs,
// so that the receiver's unblinding opens them), blocks that confirm them, and the secrets of
// every output made. Coins come from a faucet: a coinbase-like transaction made for each
// payment and paying a script of OP_TRUE. Everything is deterministic.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "platform/bitcoin/src/script.h"
#include "platform/elements/src/block_header.h"
#include "platform/elements/src/transaction.h"
#include "platform/elements/src/unblind.h"
#include "platform/secp/src/keys.h"
#include "testing/fakes/fake_electrum/src/chain.h"
#include "testing/fakes/fake_electrum/src/faucet.h"
#include "testing/fakes/fake_electrum/src/fixture_random.h"

namespace fake_electrum {

struct LiquidOutput {
    bitcoin::Script script;
    elements::AssetId asset;
    std::uint64_t value = 0;
    // Blinded to this key when present (the value must then be at least 1); explicit otherwise.
    std::optional<secp::PublicKey> blinding_key{};
};

class LiquidBuilder {
public:
    static constexpr std::uint64_t kDefaultFee = 250;

    // A chain of one genesis block; fees are paid in `policy_asset`. `seed` varies every
    // blinder, key and proof.
    explicit LiquidBuilder(const elements::AssetId& policy_asset, std::uint64_t seed = 0);

    // An unconfirmed transaction paying `outputs` (in that order, then the fee output) from
    // faucet coins made for it; its txid.
    bitcoin::Txid pay(const std::vector<LiquidOutput>& outputs, std::uint64_t fee = kDefaultFee);
    // An unconfirmed transaction spending `inputs` (outputs that this builder made) to
    // `outputs`; whatever the inputs hold beyond the outputs and the fee goes back to the faucet
    // in explicit outputs. Inputs that do not cover them are a bug of the test and abort.
    bitcoin::Txid spend(const std::vector<elements::OutPoint>& inputs,
                        const std::vector<LiquidOutput>& outputs, std::uint64_t fee = kDefaultFee);
    // Confirms every unconfirmed transaction in a new block; its height.
    std::uint32_t mine();

    // Drops the blocks above `height`, forgetting their transactions: a reorganisation, after
    // which new blocks are mined from there.
    void reorganize(std::uint32_t height);
    // Forgets an unconfirmed transaction, as a server does when it expires.
    void drop(const bitcoin::Txid& txid);

    const Chain& chain() const { return chain_; }
    const elements::Transaction& transaction(const bitcoin::Txid& txid) const;
    // What an output made by this builder holds; its blinders are zero when it is explicit.
    const elements::TxOutSecrets& secrets(const elements::OutPoint& outpoint) const;
    const elements::BlockHeader& header(std::uint32_t height) const;

private:
    bitcoin::Txid add(elements::Transaction tx, std::vector<elements::TxOutSecrets> secrets);

    elements::AssetId policy_asset_;
    FixtureRandom random_;
    Chain chain_{ChainKind::Liquid};
    std::vector<elements::BlockHeader> headers_;
    std::map<bitcoin::Txid, elements::Transaction> transactions_;
    std::map<elements::OutPoint, elements::TxOutSecrets> secrets_;
    std::uint64_t faucet_count_ = 0;
};

}  // namespace fake_electrum
