// The wallet keeps its transactions without their proofs: every query must answer as it did
// with them, live, after a restart, and after a restart from a store an earlier build wrote
// with the proofs in it.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/crypto/src/aes_key.h"
#include "testing/support/temp_dir/src/temp_dir.h"
#include "zorv_common/src/encrypted_store.h"
#include "zorv_common/src/file_store.h"
#include "zorv_purse/src/purse_builder.h"
#include "zorv_purse/tests/purse_fixture.h"

namespace zorv_purse::purse {
namespace {

using fixture::filled;
using fixture::own_script;
using update::Update;

const elements::AssetId kL = fixture::regtest().policy_asset();
const elements::AssetId kOther = filled<elements::AssetId>(0x0a);

bool has_proofs(const elements::Transaction& tx) {
    for (const auto& in : tx.inputs) {
        if (!in.witness.issuance_amount_range_proof.empty() ||
            !in.witness.inflation_keys_range_proof.empty()) {
            return true;
        }
    }
    for (const auto& out : tx.outputs) {
        if (!out.witness.empty()) return true;
    }
    return false;
}

// Proofs on every output, an issuance with its proofs on one input, and a script witness that
// the wallet keeps.
fixture::BuiltTx with_proofs(fixture::BuiltTx built, std::uint8_t seed) {
    auto& in = built.tx.inputs.front();
    if (seed == 2) {
        elements::AssetIssuance issuance;
        issuance.amount = std::uint64_t{1'000};
        in.issuance = issuance;
        built.txid = elements::txid(built.tx);
        in.witness.issuance_amount_range_proof.assign(3000, seed);
        in.witness.inflation_keys_range_proof.assign(3000, seed);
    }
    in.witness.script_witness = {base::Bytes(72, 0x30), base::Bytes(33, 0x02)};
    for (auto& out : built.tx.outputs) {
        out.witness.range_proof.assign(4174, seed);
        out.witness.surjection_proof.assign(67, seed);
    }
    EXPECT_EQ(elements::txid(built.tx), built.txid) << "the txid leaves the witnesses out";
    return built;
}

// Three transactions: one pays the wallet twice, one spends one of those outputs and pays
// change and another asset, and one (unconfirmed, with an issuance) pays a foreign script.
Update history(const Purse& purse) {
    Update u;
    u.purse_status = purse.purse_status();
    u.derived_scripts = fixture::first_batches();
    bitcoin::Script foreign({0x00, 0x14});
    foreign.bytes.resize(22, 0xee);
    const auto first = with_proofs(fixture::make_tx({{filled<Txid>(0xf0), 0}},
                                                    {{own_script(Chain::External, 0), kL, 5'000},
                                                     {own_script(Chain::External, 1), kL, 3'000},
                                                     {foreign, kL, 700}},
                                                    100, 1, kL),
                                   1);
    const auto second =
        with_proofs(fixture::make_tx({{first.txid, 1}},
                                     {{own_script(Chain::Internal, 0), kL, 2'900},
                                      {own_script(Chain::External, 2), kOther, 40, false}},
                                     100, 2, kL),
                    2);
    const auto third =
        with_proofs(fixture::make_tx({{filled<Txid>(0xf1), 3}}, {{foreign, kL, 9}}, 1, 3, kL), 3);
    fixture::add_tx(u, first, 100);
    fixture::add_tx(u, second, 101);
    fixture::add_tx(u, third, std::nullopt);
    u.tip = fixture::header(101, 1'700'000'101);
    u.timestamps = {{100, 1'700'000'100}, {101, 1'700'000'101}};
    u.last_unused_external = 3;
    u.last_unused_internal = 1;
    return u;
}

// Everything a caller can ask a wallet, PSET details included.
struct Answers {
    std::uint64_t status = 0;
    std::vector<model::WalletTxOut> txos, utxos;
    std::vector<model::WalletTx> transactions;
    std::vector<std::optional<model::WalletTx>> each;
    elements::Pset details;
    friend bool operator==(const Answers&, const Answers&) = default;
};

Answers ask(const Purse& purse) {
    Answers a;
    a.status = purse.purse_status();
    a.txos = purse.txos().value();
    a.utxos = purse.utxos().value();
    a.transactions = purse.transactions().value();
    for (const auto& tx : a.transactions) a.each.push_back(purse.transaction(tx.txid).value());
    // A spend of every unspent output, as the account manager builds it from the previous
    // outputs the wallet holds.
    for (const auto& utxo : a.utxos) {
        const auto prev = purse.transaction(utxo.outpoint.txid).value();
        EXPECT_TRUE(prev) << utxo.outpoint.txid.to_string();
        elements::PsetInput in;
        in.previous_txid = utxo.outpoint.txid;
        in.output_index = utxo.outpoint.vout;
        in.witness_utxo = prev->tx.outputs.at(utxo.outpoint.vout);
        a.details.inputs.push_back(in);
    }
    elements::PsetOutput change;
    change.script = own_script(Chain::Internal, 1);
    change.amount = 1;
    change.asset = kL;
    a.details.outputs.push_back(change);
    EXPECT_TRUE(purse.add_details(a.details));
    return a;
}

TEST(PurseProofs, QueriesAnswerTheSameWithoutTheProofsLiveAndAfterARestart) {
    testing_temp_dir::TempDir dir;
    const auto open = [&](const char* name) {
        PurseBuilder b = fixture::builder();
        b.with_store(zorv_common::store::FileStore::create(dir.path() / name).value());
        b.encrypt_updates_store = true;
        b.merge_threshold = 20;
        b.include_explicit_outputs = true;
        return b;
    };

    // What the wallet answered while it kept the proofs: the same history, brought without
    // any. The stored proofs change no answer, only the bytes of the transactions listed.
    Purse reference = fixture::build(open("reference"));
    Update bare = history(reference);
    update::drop_proofs(bare);
    ASSERT_TRUE(reference.apply_update(bare));
    const Answers expected = ask(reference);
    // The third touches nothing of the wallet's and is left out.
    ASSERT_EQ(expected.transactions.size(), 2u);
    ASSERT_EQ(expected.utxos.size(), 3u);

    Purse live = fixture::build(open("live"));
    const Update full = history(live);
    ASSERT_TRUE(has_proofs(full.downloaded.txs[1].second));
    ASSERT_TRUE(live.apply_update(full));
    EXPECT_EQ(ask(live), expected);
    for (const auto& [txid, tx] : full.downloaded.txs) {
        const auto held = live.cache().tx(txid);
        ASSERT_TRUE(held) << txid.to_string();
        EXPECT_FALSE(has_proofs(*held)) << txid.to_string();
        EXPECT_EQ(held->inputs[0].witness.script_witness, tx.inputs[0].witness.script_witness);
        EXPECT_EQ(held->inputs[0].issuance, tx.inputs[0].issuance);
    }
    const auto blob = live.persister().get_update(0).value();
    ASSERT_TRUE(blob);
    for (const auto& [txid, tx] : blob->downloaded.txs) EXPECT_FALSE(has_proofs(tx));

    Purse restarted = fixture::build(open("live"));
    EXPECT_EQ(ask(restarted), expected);

    // An earlier build stored the scan as it came, proofs and all.
    {
        update::UpdatesPersister earlier(
            20, std::make_shared<zorv_common::store::EncryptedStore>(
                    zorv_common::store::FileStore::create(dir.path() / "earlier").value(),
                    crypto::Aes256Key(fixture::wallet_descriptor().encryption_key_bytes().bytes),
                    false));
        Purse empty = fixture::build(fixture::builder());
        ASSERT_TRUE(earlier.set_update(0, history(empty)));
    }
    const auto file = dir.path() / "earlier" / update::update_key(0);
    const auto stored_size = std::filesystem::file_size(file);
    Purse migrated = fixture::build(open("earlier"));
    EXPECT_EQ(ask(migrated), expected);
    EXPECT_LT(std::filesystem::file_size(file), stored_size / 5)
        << "the stored update is written back without its proofs";
    EXPECT_EQ(ask(fixture::build(open("earlier"))), expected);
}

TEST(UpdateProofs, AReaderCanDropThemAsItReads) {
    Purse empty = fixture::build(fixture::builder());
    const Update full = history(empty);
    const base::Bytes blob = full.serialize().value();

    bool dropped = false;
    const Update kept = Update::deserialize(blob, update::Proofs::Keep, &dropped).value();
    EXPECT_EQ(kept, full);
    EXPECT_FALSE(dropped) << "only a reader that drops them reports any";

    Update bare = full;
    EXPECT_TRUE(update::drop_proofs(bare));
    EXPECT_FALSE(update::drop_proofs(bare)) << "nothing is left to drop";
    EXPECT_EQ(Update::deserialize(blob, update::Proofs::Drop, &dropped).value(), bare);
    EXPECT_TRUE(dropped);
    EXPECT_EQ(Update::deserialize(bare.serialize().value(), update::Proofs::Drop, &dropped).value(),
              bare);
    EXPECT_FALSE(dropped);
    for (std::size_t i = 0; i < bare.downloaded.txs.size(); ++i) {
        EXPECT_EQ(elements::txid(bare.downloaded.txs[i].second), full.downloaded.txs[i].first);
    }

    // A sink takes the transactions in their order, and the update comes without them.
    std::vector<std::pair<Txid, elements::Transaction>> sunk;
    const auto rest = Update::deserialize(
        blob, update::Proofs::Drop, &dropped,
        [&](const Txid& txid, const elements::Transaction& tx) { sunk.emplace_back(txid, tx); });
    ASSERT_TRUE(rest);
    EXPECT_EQ(sunk, bare.downloaded.txs);
    Update without = bare;
    without.downloaded.txs.clear();
    EXPECT_EQ(*rest, without);
}

}  // namespace
}  // namespace zorv_purse::purse
