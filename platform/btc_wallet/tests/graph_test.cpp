// The transaction graph over the local chain: how chain updates connect and reorganise, which
// transactions are canonical, what staging keeps, and how change sets merge.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/btc_wallet/src/chain.h"
#include "platform/btc_wallet/src/change_set.h"
#include "platform/btc_wallet/src/wallet.h"
#include "platform/btc_wallet/tests/fixture.h"

namespace {

using bitcoin::BlockHash;
using bitcoin::Transaction;
using bitcoin::Txid;
using btc_wallet::Keychain;
using btc_wallet::Update;
using btc_wallet::Wallet;

// Drives the wallet's view of the chain and its transactions with hand-made data and checks what
// is left standing. The first test works on a bare LocalChain and the last on plain change sets.
// Between them the Graph fixture owns one wallet on the fake genesis block, builds transactions
// that pay or spend its scripts and wraps them in updates for apply_update. The second argument of
// apply_update is the time that sightings and evictions are stamped with, so the tests raise or
// repeat it to decide conflicts. A block hash is one tag byte repeated: equal tags are the same
// block, and different tags at one height are rival blocks.
BlockHash hash(std::uint8_t tag) {
    BlockHash h;
    h.bytes.fill(tag);
    return h;
}

TEST(LocalChain, ConnectsAtThePointOfAgreementAndReplacesWhatIsAbove) {
    using Blocks = std::map<std::uint32_t, BlockHash>;
    struct Case {
        std::string name;
        Blocks local;
        Blocks update;
        std::optional<Blocks> after;  // none: refused
    };
    // In "replaces above the agreement" both sides share block 3, so the local block 5 gives way
    // to 0x55 and block 6 is added. In "disagrees below its agreement" block 5 matches while block
    // 3 differs, which no real chain can do because a block commits to its ancestors, so the
    // update is refused.
    const Case cases[] = {
        {"extends",
         {{0, hash(0)}},
         {{0, hash(0)}, {5, hash(5)}},
         Blocks{{0, hash(0)}, {5, hash(5)}}},
        {"replaces above the agreement",
         {{0, hash(0)}, {3, hash(3)}, {5, hash(5)}},
         {{3, hash(3)}, {5, hash(0x55)}, {6, hash(6)}},
         Blocks{{0, hash(0)}, {3, hash(3)}, {5, hash(0x55)}, {6, hash(6)}}},
        {"drops local blocks above a disagreement",
         {{0, hash(0)}, {3, hash(3)}, {5, hash(5)}},
         {{0, hash(0)}, {3, hash(0x33)}},
         Blocks{{0, hash(0)}, {3, hash(0x33)}}},
        {"keeps a higher local tip without disagreement",
         {{0, hash(0)}, {5, hash(5)}},
         {{0, hash(0)}, {3, hash(3)}},
         Blocks{{0, hash(0)}, {3, hash(3)}, {5, hash(5)}}},
        {"another chain",
         {{0, hash(0)}, {5, hash(5)}},
         {{0, hash(1)}, {5, hash(0x55)}},
         std::nullopt},
        {"nothing in common", {{0, hash(0)}}, {{7, hash(7)}}, std::nullopt},
        {"disagrees below its agreement",
         {{0, hash(0)}, {3, hash(3)}, {5, hash(5)}},
         {{3, hash(0x33)}, {5, hash(5)}},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        btc_wallet::LocalChain chain(c.local.at(0));
        btc_wallet::ChainChanges setup;
        // The local blocks go in as a ready change set, so the starting state does not depend on
        // changes_for, the method under test. Each case needs a local block at height 0, which the
        // constructor takes.
        for (const auto& [height, h] : c.local) setup[height] = {1, h};
        chain.apply(setup);
        // changes_for only works out the difference; the chain moves when apply gets the result.
        // That is why a refused update cannot leave it half changed.
        const auto changes = chain.changes_for(c.update);
        if (!c.after) {
            ASSERT_FALSE(changes);
            EXPECT_EQ(changes.error().kind, btc_wallet::Error::Kind::ChainUpdate);
            EXPECT_TRUE(changes.error().what().starts_with("the update does not connect"));
            continue;
        }
        ASSERT_TRUE(changes) << changes.error().what();
        chain.apply(*changes);
        EXPECT_EQ(chain.blocks(), *c.after);
        // Applying the same update again changes nothing.
        EXPECT_TRUE(chain.changes_for(c.update)->empty());
    }
}

// Builds transactions paying and spending a wallet's scripts, and updates that list them.
class Graph : public ::testing::Test {
protected:
    // The input spends an outpoint that the wallet has never seen, so the payment counts as money
    // from outside and its fee is unknown. Payments with different salts spend different outpoints
    // and do not conflict.
    Transaction pay(std::uint32_t index, std::uint64_t value, std::uint32_t salt) {
        Transaction tx;
        tx.inputs.push_back({{hash_txid(salt), 0}, {}, 0xffffffff, {}});
        tx.outputs.push_back({value, fixture::script_of(wallet, Keychain::External, index)});
        return tx;
    }
    // Two calls with the same outpoint give conflicting transactions, which most of the conflict
    // tests build on. The scripts and witnesses stay empty, and what the inputs hold above `value`
    // is the fee.
    static Transaction spend(const std::vector<bitcoin::OutPoint>& from, bitcoin::Script to,
                             std::uint64_t value) {
        Transaction tx;
        for (const auto& outpoint : from) tx.inputs.push_back({outpoint, {}, 0xfffffffd, {}});
        tx.outputs.push_back({value, std::move(to)});
        return tx;
    }
    // Only the low byte of the salt counts: salts 1 and 257 give the same txid, and payments made
    // with them would conflict.
    static Txid hash_txid(std::uint32_t salt) {
        Txid id;
        id.bytes.fill(static_cast<std::uint8_t>(salt));
        id.bytes[31] = 0x77;
        return id;
    }
    // An update that lists `txs` as unconfirmed, on the chain of the genesis block alone.
    Update seen(std::vector<Transaction> txs) {
        Update update;
        update.chain = {{0, genesis}};
        // The txids are taken before `txs` is moved into the update; the other way round the loop
        // would run over a moved-from vector.
        for (const auto& tx : txs) update.unconfirmed.push_back(bitcoin::txid(tx));
        update.txs = std::move(txs);
        return update;
    }
    // The anchor names the same block that the chain part carries, which is what makes the
    // transaction count as confirmed. It is not listed as unconfirmed, so it gets no seen time to
    // fall back on if the block goes. The height must be above 0, where the genesis entry already
    // stands.
    Update confirmed(const Transaction& tx, std::uint32_t height, const BlockHash& block) {
        Update update;
        update.chain = {{0, genesis}, {height, block}};
        update.txs = {tx};
        update.anchors = {{bitcoin::txid(tx), {{height, block}, 1'700'000'000 + height}}};
        return update;
    }
    // Keeps the wallet's own listing order; the comparisons below expect the confirmed funding
    // ahead of the unconfirmed spend.
    std::vector<Txid> canonical() const {
        std::vector<Txid> out;
        for (const auto& c : wallet.transactions()) out.push_back(c.txid);
        return out;
    }

    // Members are initialised in the order of declaration: the genesis hash and the wallet are
    // both made from the builder, so it has to come first.
    fake_electrum::BitcoinBuilder builder;
    BlockHash genesis = fixture::fake_genesis(builder);
    Wallet wallet = fixture::make_wallet(builder);
};

TEST_F(Graph, TheLaterSeenOfTwoConflictsWinsThenTheHigherTxid) {
    const Transaction funding = pay(0, 50'000, 1);
    ASSERT_TRUE(wallet.apply_update(confirmed(funding, 1, hash(1)), 100));
    const bitcoin::OutPoint coin{bitcoin::txid(funding), 0};
    const Transaction a = spend({coin}, fixture::script_of(wallet, Keychain::External, 1), 40'000);
    const Transaction b = spend({coin}, fixture::script_of(wallet, Keychain::External, 2), 30'000);
    ASSERT_TRUE(wallet.apply_update(seen({a}), 200));
    ASSERT_TRUE(wallet.apply_update(seen({b}), 300));
    // Both spend the same coin, so only one can be canonical: b was seen at 300 and a at 200.
    EXPECT_EQ(canonical(), (std::vector{bitcoin::txid(funding), bitcoin::txid(b)}));
    EXPECT_EQ(wallet.get_utxo({bitcoin::txid(b), 0})->txout.value, 30'000u);
    EXPECT_FALSE(wallet.get_tx(bitcoin::txid(a)));
    // Seen again later, the first one wins back.
    ASSERT_TRUE(wallet.apply_update(seen({a}), 400));
    EXPECT_EQ(canonical(), (std::vector{bitcoin::txid(funding), bitcoin::txid(a)}));
    // Seen at the same time, the higher txid wins.
    ASSERT_TRUE(wallet.apply_update(seen({b}), 400));
    // Both were now last seen at 400. The txid settles the tie, so the outcome does not hang on
    // which update came in last.
    const Txid higher = std::max(bitcoin::txid(a), bitcoin::txid(b));
    EXPECT_EQ(canonical(), (std::vector{bitcoin::txid(funding), higher}));
    // The spent coin is listed once, spent.
    const auto outputs = wallet.list_outputs();
    const auto spent = std::find_if(outputs.begin(), outputs.end(),
                                    [&](const auto& o) { return o.outpoint == coin; });
    // An ASSERT, because the next line dereferences the iterator.
    ASSERT_NE(spent, outputs.end());
    EXPECT_TRUE(spent->is_spent);
}

TEST_F(Graph, AConfirmedTransactionBeatsUnconfirmedConflictsAndTheirChildren) {
    const Transaction funding = pay(0, 50'000, 1);
    ASSERT_TRUE(wallet.apply_update(seen({funding}), 100));
    const bitcoin::OutPoint coin{bitcoin::txid(funding), 0};
    const Transaction mined =
        spend({coin}, fixture::script_of(wallet, Keychain::Internal, 0), 49'000);
    const Transaction loser =
        spend({coin}, fixture::script_of(wallet, Keychain::External, 1), 48'000);
    const Transaction child = spend({{bitcoin::txid(loser), 0}},
                                    fixture::script_of(wallet, Keychain::External, 2), 47'000);
    ASSERT_TRUE(wallet.apply_update(seen({loser, child}), 500));
    EXPECT_EQ(canonical().size(), 3u);
    // The conflict is mined: the unconfirmed spend and its child leave; the funding stays,
    // unconfirmed, as the mined transaction's parent.
    Update update = confirmed(mined, 1, hash(1));
    ASSERT_TRUE(wallet.apply_update(update, 600));
    const auto c = canonical();
    EXPECT_EQ(c.size(), 2u);
    // The mined transaction has no seen time and the loser was seen at 500, yet the anchor in a
    // block of the wallet's chain decides. The child falls with the loser because the output it
    // spends no longer exists.
    EXPECT_TRUE(wallet.get_tx(bitcoin::txid(mined))->position.is_confirmed());
    EXPECT_FALSE(wallet.get_tx(bitcoin::txid(loser)));
    EXPECT_FALSE(wallet.get_tx(bitcoin::txid(child)));
}

TEST_F(Graph, AChildSeenLaterCarriesItsParentOverAConflict) {
    const Transaction funding = pay(0, 50'000, 1);
    ASSERT_TRUE(wallet.apply_update(confirmed(funding, 1, hash(1)), 100));
    const bitcoin::OutPoint coin{bitcoin::txid(funding), 0};
    const Transaction parent =
        spend({coin}, fixture::script_of(wallet, Keychain::External, 1), 40'000);
    const Transaction rival =
        spend({coin}, fixture::script_of(wallet, Keychain::External, 2), 30'000);
    const Transaction child = spend({{bitcoin::txid(parent), 0}},
                                    fixture::script_of(wallet, Keychain::External, 3), 39'000);
    ASSERT_TRUE(wallet.apply_update(seen({parent}), 200));
    ASSERT_TRUE(wallet.apply_update(seen({rival}), 300));
    // On its own the parent, seen at 200, loses to the rival seen at 300. The child seen at 400
    // can only be valid with its parent, so the parent takes part in the conflict with the child's
    // 400.
    ASSERT_TRUE(wallet.apply_update(seen({child}), 400));
    EXPECT_TRUE(wallet.get_tx(bitcoin::txid(parent)));
    EXPECT_TRUE(wallet.get_tx(bitcoin::txid(child)));
    EXPECT_FALSE(wallet.get_tx(bitcoin::txid(rival)));
}

TEST_F(Graph, EvictionAndReorganisationTakeTransactionsOut) {
    const Transaction early = pay(0, 10'000, 1);
    const Transaction late = pay(1, 20'000, 2);
    ASSERT_TRUE(wallet.apply_update(seen({early}), 100));
    ASSERT_TRUE(wallet.apply_update(confirmed(late, 2, hash(2)), 100));
    EXPECT_EQ(canonical().size(), 2u);
    EXPECT_EQ(wallet.get_tx(bitcoin::txid(early))->position.first_seen, 100u);

    Update evicted;
    evicted.chain = {{0, genesis}};
    evicted.evicted = {bitcoin::txid(early)};
    ASSERT_TRUE(wallet.apply_update(evicted, 150));
    // The eviction is stamped with the time of the update, 150, which is later than the sighting
    // at 100, so the transaction leaves. The sighting at 160 below outdoes it in turn.
    EXPECT_EQ(wallet.staged().evicted_at.at(bitcoin::txid(early)), 150u);
    EXPECT_EQ(canonical(), std::vector{bitcoin::txid(late)});
    // Seen again after its eviction, it is back.
    ASSERT_TRUE(wallet.apply_update(seen({early}), 160));
    EXPECT_EQ(canonical().size(), 2u);

    // Block 2 is replaced: the anchor no longer counts, and a transaction never seen
    // unconfirmed is no longer listed; its output still counts as used.
    Update reorganised;
    reorganised.chain = {{0, genesis}, {2, hash(0x22)}};
    ASSERT_TRUE(wallet.apply_update(reorganised, 170));
    EXPECT_EQ(canonical(), std::vector{bitcoin::txid(early)});
    EXPECT_EQ(wallet.tip().hash, hash(0x22));
    // `late` paid index 1 and is no longer canonical, but the index stays used, so its address is
    // not taken for a fresh one.
    EXPECT_EQ(wallet.highest_index_with_output(Keychain::External), 1u);
    EXPECT_EQ(wallet.list_unspent().size(), 1u);
}

TEST_F(Graph, StagesOnlyWhatChanges) {
    const Transaction tx = pay(0, 10'000, 1);
    ASSERT_TRUE(wallet.apply_update(confirmed(tx, 1, hash(1)), 100));
    (void)wallet.take_staged();
    // The same again stages nothing.
    ASSERT_TRUE(wallet.apply_update(confirmed(tx, 1, hash(1)), 200));
    // The time went from 100 to 200, yet nothing is staged: block, anchor and transaction are
    // known, and no unconfirmed transaction is listed that would get a new seen time.
    EXPECT_TRUE(wallet.staged().is_empty());
    // A tip that moved, without unconfirmed transactions, stages a chain change only.
    Update tip = confirmed(tx, 1, hash(1));
    tip.chain[2] = hash(2);
    ASSERT_TRUE(wallet.apply_update(tip, 300));
    EXPECT_FALSE(wallet.staged().is_empty());
    EXPECT_FALSE(wallet.staged().has_transaction_changes());
    EXPECT_EQ(wallet.tip().height, 2u);
    // A refused update changes nothing at all.
    (void)wallet.take_staged();
    Update other = confirmed(pay(1, 5, 2), 3, hash(3));
    // The update carries a new transaction and a new block 3, but its genesis differs and no
    // height agrees. The checks after it show that neither part got in.
    other.chain[0] = hash(0xee);
    EXPECT_FALSE(wallet.apply_update(other, 400));
    EXPECT_TRUE(wallet.staged().is_empty());
    EXPECT_EQ(canonical().size(), 1u);
    EXPECT_EQ(wallet.tip().height, 2u);
}

TEST_F(Graph, CountsSentReceivedAndTheFeeOnlyWhenEveryInputIsKnown) {
    const Transaction funding = pay(0, 50'000, 1);
    ASSERT_TRUE(wallet.apply_update(confirmed(funding, 1, hash(1)), 100));
    bitcoin::Script theirs;
    theirs.push_opcode(bitcoin::op::k1);
    Transaction payment = spend({{bitcoin::txid(funding), 0}}, theirs, 30'000);
    payment.outputs.push_back({19'000, fixture::script_of(wallet, Keychain::Internal, 0)});
    // Sent is the full value of the own inputs, 50,000, with the change not taken off; the 19,000
    // of change appears as received. The fee is 50,000 - 30,000 - 19,000 = 1,000.
    EXPECT_EQ(wallet.sent_and_received(payment), (btc_wallet::SentAndReceived{50'000, 19'000}));
    EXPECT_EQ(wallet.calculate_fee(payment), 1'000u);
    EXPECT_EQ(wallet.sent_and_received(funding), (btc_wallet::SentAndReceived{0, 50'000}));
    EXPECT_FALSE(wallet.calculate_fee(funding));  // its input is nobody's we know
    // An output known alone is enough.
    Update outputs = seen({});
    // Only the value and script of the spent output are supplied, not the transaction that made
    // it: 50,500 - 50,000 leaves a fee of 500.
    outputs.txouts[funding.inputs[0].prevout] = {50'500, theirs};
    ASSERT_TRUE(wallet.apply_update(outputs, 200));
    EXPECT_EQ(wallet.calculate_fee(funding), 500u);
    // Outputs above the inputs: no fee.
    Transaction overpaying = payment;
    // The outputs now come to 40,000 + 19,000 = 59,000 against 50,000 of input. Subtracting these
    // unsigned amounts would wrap round to a huge fee.
    overpaying.outputs[0].value = 40'000;
    EXPECT_FALSE(wallet.calculate_fee(overpaying));
}

TEST(ChangeSet, MergesTheSameInAnyOrderAndRoundTripsThroughItsEncoding) {
    btc_wallet::ChangeSet a;
    a.descriptor = "wpkh(a)";
    a.blocks[5] = {1, hash(5)};
    // Both sets use the same default Txid as key, so that their entries meet in the merge and a
    // rule has to pick one.
    a.first_seen[Txid()] = 10;
    a.last_seen[Txid()] = 10;
    a.last_revealed[Keychain::External] = 7;
    a.anchors.insert({{{5, hash(5)}, 99}, Txid()});
    btc_wallet::ChangeSet b;
    b.descriptor = "wpkh(a)";
    b.network = bitcoin::Network::Signet;
    // A higher revision without a hash: the block was taken out after `a` recorded it.
    b.blocks[5] = {2, std::nullopt};
    b.first_seen[Txid()] = 20;
    b.last_seen[Txid()] = 20;
    b.evicted_at[Txid()] = 15;
    b.last_revealed[Keychain::External] = 3;
    b.last_revealed[Keychain::Internal] = 1;
    b.txouts[{Txid(), 1}] = {7, bitcoin::Script(base::Bytes{0x51})};

    btc_wallet::ChangeSet ab = a;
    ASSERT_TRUE(ab.merge(b));
    btc_wallet::ChangeSet ba = b;
    ASSERT_TRUE(ba.merge(a));
    // Each field has a rule that ignores the order of merging: first seen takes the lower of 10
    // and 20, last seen the higher, last revealed the higher of 7 and 3, and a block its highest
    // revision.
    EXPECT_EQ(ab, ba);
    EXPECT_EQ(ab.blocks.at(5).hash, std::nullopt);  // the later revision
    EXPECT_EQ(ab.first_seen.at(Txid()), 10u);
    EXPECT_EQ(ab.last_seen.at(Txid()), 20u);
    EXPECT_EQ(ab.last_revealed.at(Keychain::External), 7u);
    EXPECT_EQ(btc_wallet::decode(btc_wallet::encode(ab)), ab);

    btc_wallet::ChangeSet other = b;
    other.descriptor = "wpkh(b)";
    btc_wallet::ChangeSet before = a;
    const auto refused = before.merge(other);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, btc_wallet::Error::Kind::Unreadable);
    // A refused merge must leave its target as it was, including the fields that could have been
    // merged.
    EXPECT_EQ(before, a);
}

}  // namespace
