/*
 * Checks the functions that sum up one transaction for display: its type, its fee and its balance
 * per asset. They are called directly on transactions built by hand, with no wallet or store
 * behind them. The type takes a balance and a fee as arguments, so the type test states both
 * itself and does not depend on the other two functions. The balance is worked out from a map of
 * the wallet's own outputs, keyed by outpoint.
 */
#include "zorv_purse/src/transaction_summary.h"

#include <gtest/gtest.h>

#include "zorv_purse/tests/fixture.h"

namespace zorv_purse::purse {
namespace {

using elements::AssetId;
using fixture::filled;

// The policy asset is handed to `tx_type` as an argument, so a made-up id will do, as long as it
// differs from the other two.
const AssetId kPolicy = filled<AssetId>(0x50);
const AssetId kA = filled<AssetId>(0xa0);
const AssetId kB = filled<AssetId>(0xb0);

// A blinding nonce other than zero is what makes an issuance a reissuance. Without an amount the
// input carries an issuance record that issues nothing, and `tx_type` has to pass over it.
elements::TxIn issuing_input(bool reissuance, bool with_amount = true) {
    elements::TxIn in;
    in.prevout = OutPoint{filled<Txid>(0x11), 0};
    elements::AssetIssuance issuance;
    if (reissuance) issuance.blinding_nonce = filled<base::ByteArray<32>>(0x01);
    if (with_amount) issuance.amount = std::uint64_t{1000};
    in.issuance = issuance;
    return in;
}

elements::TxOut paying(base::Bytes script) {
    elements::TxOut out;
    out.asset = kPolicy;
    out.value = std::uint64_t{5};
    out.script_pubkey = bitcoin::Script(std::move(script));
    return out;
}

TEST(TxType, TakesTheFirstRuleThatHolds) {
    using Balance = std::map<AssetId, std::int64_t>;
    struct Case {
        std::string name;
        std::vector<elements::TxIn> inputs;
        std::vector<elements::TxOut> outputs;
        Balance balance;
        std::uint64_t fee;
        std::string expected;
    };
    // Stands before the issuing input in the first row, to show that the search does not stop at
    // the first input.
    const elements::TxIn plain{};
    // Several rows would fit more than one rule, and the order decides. The burn row has only a
    // negative balance and would be "outgoing" if the output script were not looked at first; the
    // script has to be the single byte 0x6a, as the data carrier row shows. A redeposit needs the
    // policy asset alone with a balance of exactly plus the fee: -3, another asset, or a second
    // asset beside it falls through to the signs. A balance of zero counts as neither received nor
    // spent.
    const Case cases[] = {
        {"new issuance", {plain, issuing_input(false)}, {}, {{kA, 5}}, 1, "issuance"},
        {"reissuance", {issuing_input(true)}, {}, {{kA, 5}}, 1, "reissuance"},
        // Every input is looked at for a new issuance before any for a reissuance.
        {"issuance after a reissuance",
         {issuing_input(true), issuing_input(false)},
         {},
         {},
         0,
         "issuance"},
        {"issuance record with no amounts",
         {issuing_input(false, false)},
         {},
         {{kA, 5}},
         0,
         "incoming"},
        {"burn", {}, {paying({0x6a})}, {{kA, -5}}, 0, "burn"},
        {"data carrier is no burn", {}, {paying({0x6a, 0x01, 0x00})}, {{kA, -5}}, 0, "outgoing"},
        {"no balance", {}, {}, {}, 3, "unknown"},
        {"policy asset coming back as the fee", {}, {}, {{kPolicy, 3}}, 3, "redeposit"},
        {"sent to oneself, paying the fee", {}, {}, {{kPolicy, -3}}, 3, "outgoing"},
        {"another asset equal to the fee", {}, {}, {{kA, 3}}, 3, "incoming"},
        {"policy asset and another one", {}, {}, {{kPolicy, 3}, {kA, 1}}, 3, "incoming"},
        {"all received", {}, {}, {{kA, 2}, {kB, 1}}, 0, "incoming"},
        {"all spent", {}, {}, {{kA, -2}, {kB, -1}}, 0, "outgoing"},
        {"received one, spent another", {}, {}, {{kA, 2}, {kB, -1}}, 0, "unknown"},
        {"received and spent alike", {}, {}, {{kA, 0}}, 0, "unknown"},
    };
    for (const Case& c : cases) {
        elements::Transaction tx;
        tx.inputs = c.inputs;
        tx.outputs = c.outputs;
        EXPECT_EQ(tx_type(tx, kPolicy, c.balance, c.fee), c.expected) << c.name;
    }
}

TEST(TxFee, AddsExplicitValuesPaidToEmptyScriptsWhateverTheirAsset) {
    elements::Transaction tx;
    const auto out = [](const AssetId& asset, elements::ConfidentialValue value,
                        base::Bytes script) {
        elements::TxOut o;
        o.asset = asset;
        o.value = value;
        o.script_pubkey = bitcoin::Script(std::move(script));
        return o;
    };
    // A blinded value cannot be read as a number, so its output adds nothing to the fee although
    // its script is empty.
    elements::ValueCommitment hidden;
    hidden[0] = 0x08;
    // 30 + 7 = 37: the asset makes no difference, the blinded value is passed over, and the 1000
    // has a script and is thus a payment.
    tx.outputs = {out(kPolicy, std::uint64_t{30}, {}), out(kA, std::uint64_t{7}, {}),
                  out(kPolicy, hidden, {}), out(kPolicy, std::uint64_t{1000}, {0x51})};
    EXPECT_EQ(tx_fee(tx), 37u);
    EXPECT_EQ(tx_fee(elements::Transaction{}), 0u);
}

// Builds an entry of the wallet's output map. Leaving the value blinder unset is what makes the
// output explicit. The entries share one script, which does no harm because the balance finds them
// by outpoint.
model::WalletTxOut own(const OutPoint& outpoint, const AssetId& asset, std::uint64_t value,
                       bool blinded) {
    elements::TxOutSecrets secrets;
    secrets.asset = asset;
    secrets.value = value;
    if (blinded) secrets.value_blinder = filled<secp::Scalar>(0x07);
    const bitcoin::Script script = fixture::script(0x33);
    return {outpoint,
            script,
            std::nullopt,
            secrets,
            0,
            descriptor::Chain::External,
            false,
            *elements::Address::from_script(script, std::nullopt, elements::Network::Liquid)};
}

TEST(TxBalance, AddsOwnOutputsAndTakesOffTheOwnOutputsSpent) {
    const Txid spent_txid = filled<Txid>(0x21);
    const Txid txid = filled<Txid>(0x22);
    elements::Transaction tx;
    tx.inputs.resize(3);
    tx.inputs[0].prevout = {spent_txid, 0};  // own A, 50
    tx.inputs[1].prevout = {spent_txid, 1};  // own B, 9
    tx.inputs[2].prevout = {filled<Txid>(0x99), 0};
    // The outputs stay blank: the amounts come from the map, where {txid, index} is looked up, and
    // not from the transaction.
    tx.outputs.resize(4);  // 0: own A 50, 1: own explicit policy 4, 2: foreign, 3: own B 2
    std::map<OutPoint, model::WalletTxOut> txos;
    for (const auto& o : {own({spent_txid, 0}, kA, 50, true), own({spent_txid, 1}, kB, 9, true),
                          own({txid, 0}, kA, 50, true), own({txid, 1}, kPolicy, 4, false),
                          own({txid, 3}, kB, 2, true)}) {
        txos.emplace(o.outpoint, o);
    }
    using Balance = std::map<AssetId, std::int64_t>;
    // A: 50 received less 50 spent leaves 0, and the entry is kept, not removed. B: 2 - 9 = -7.
    // The third input and output 2 are not in the map and count for nothing. The explicit 4 of the
    // policy asset appears only when the last argument is true.
    EXPECT_EQ(tx_balance(txid, tx, txos, false), (Balance{{kA, 0}, {kB, -7}}));
    EXPECT_EQ(tx_balance(txid, tx, txos, true), (Balance{{kA, 0}, {kB, -7}, {kPolicy, 4}}));
    EXPECT_TRUE(tx_balance(filled<Txid>(0x55), elements::Transaction{}, txos, true).empty());
}

}  // namespace
}  // namespace zorv_purse::purse
