// The queries on a small wallet of five transactions, built from two hand-made scan updates.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "zorv_purse/src/purse.h"
#include "zorv_purse/tests/purse_fixture.h"

namespace zorv_purse::purse {
namespace {

using elements::AssetId;
using fixture::filled;
using fixture::own_script;
using fixture::Pay;

// Added to a block's height to give that block's time: block 102 gets 1,700,000,102. The times
// differ by block, so a query that looked up the wrong height would show it.
constexpr std::uint32_t kTime = 1'700'000'000;

// gtest builds a new object of this class for each TEST_F and runs SetUp before the test body, so
// a test may apply more updates to `purse` without touching the others. The order of the members
// matters: `purse` is built from `updates`, which therefore has to be declared first.
class WalletQueries : public ::testing::Test {
protected:
    void SetUp() override {
        // Stands for the other party. Outputs that pay this script have to stay out of the
        // wallet's lists and balances.
        const bitcoin::Script foreign = fixture::script(0xee);
        const auto ext = [](std::uint32_t i) { return own_script(Chain::External, i); };
        // 100: receives 500 and 300.
        t1 = fixture::make_tx({{filled<Txid>(0xf1), 0}},
                              {{ext(0), L, 500}, {ext(1), L, 300}, {foreign, L, 1000}}, 10, 1, L);
        // 101: spends the 500, keeps 310 as change.
        t2 = fixture::make_tx({{t1.txid, 0}},
                              {{own_script(Chain::Internal, 0), L, 310}, {foreign, L, 180}}, 10, 2,
                              L);
        // 102: receives 50 of another asset and 70 explicit.
        t3 = fixture::make_tx({{filled<Txid>(0xf3), 0}}, {{ext(2), A, 50}, {ext(3), L, 70, false}},
                              10, 3, L);
        // 103: pays the wallet an output it could not unblind.
        t4 = fixture::make_tx({{filled<Txid>(0xf4), 0}}, {{ext(4), L, 40}}, 10, 4, L);
        // Unconfirmed: sends the change to the wallet itself, paying 10.
        t5 = fixture::make_tx({{t2.txid, 0}}, {{ext(5), L, 300}}, 10, 5, L);

        update::Update first;
        // The status ties an update to the wallet state it was made from. Replay.h shows the
        // check: a status that is not zero and differs from the current one is refused, so it has
        // to be read from the wallet just before the update is applied.
        first.purse_status = purse.purse_status();
        // An output is known as the wallet's own by its script, so the derived scripts travel in
        // the same update as the transactions that pay them.
        first.derived_scripts = fixture::first_batches();
        fixture::add_tx(first, t1, 100);
        fixture::add_tx(first, t2, 101);
        fixture::add_tx(first, t3, 102);
        fixture::add_tx(first, t4, 103, /*unblinded=*/false);
        for (std::uint32_t h = 100; h <= 103; ++h) first.timestamps.emplace_back(h, kTime + h);
        first.tip = fixture::header(103, kTime + 103);
        // The next index after the highest one paid on each chain so far: external 0 to 4 and
        // internal 0.
        first.last_unused_external = 5;
        first.last_unused_internal = 1;
        ASSERT_TRUE(purse.apply_update(first));

        // A separate update, because its status has to be read after the first one has changed the
        // wallet. It sets neither a tip nor the internal counter, and both keep the values of the
        // first update: height 103 and index 1.
        update::Update second;
        second.purse_status = purse.purse_status();
        fixture::add_tx(second, t5, std::nullopt);
        second.last_unused_external = 6;
        ASSERT_TRUE(purse.apply_update(second));
    }

    // Derives the expected address straight from the descriptor, so that the queries are not
    // compared with themselves. An explicit output is listed under the unconfidential form, hence
    // the flag.
    elements::Address address_at(Chain chain, std::uint32_t index, bool confidential) const {
        auto address = *purse.purse_descriptor().inner_address(
            index, elements::Network::ElementsRegtest, chain);
        return confidential ? address : address.to_unconfidential();
    }

    const AssetId L = fixture::regtest().policy_asset();
    const AssetId A = filled<AssetId>(0xa1);
    // Kept as members because the tests refer to the transactions by txid, which is known only
    // once they are built.
    fixture::BuiltTx t1, t2, t3, t4, t5;
    // Shared with `purse`, which writes its updates here. A test can give the same store to a
    // second builder and get the same wallet under other settings.
    std::shared_ptr<zorv_common::store::MemoryStore> updates =
        std::make_shared<zorv_common::store::MemoryStore>();
    Purse purse = fixture::build(fixture::builder().with_store(updates));
};

TEST(WalletQueriesEmpty, AnEmptyWalletListsNothingAndStartsAtIndexZero) {
    const Purse purse = fixture::build(fixture::builder());
    EXPECT_TRUE(purse.txos()->empty());
    EXPECT_TRUE(purse.utxos()->empty());
    EXPECT_TRUE(purse.transactions()->empty());
    const auto [height, hash, time] = purse.tip();
    EXPECT_EQ(height, 0u);
    EXPECT_TRUE(hash.is_zero());
    // The time is optional, so a wallet with no tip yet reports no time instead of a zero that
    // could be read as one.
    EXPECT_FALSE(time);
    const auto address = purse.address(std::nullopt);
    ASSERT_TRUE(address) << address.error().what();
    EXPECT_EQ(address->second, 0u);
    EXPECT_EQ(address->first,
              *purse.purse_descriptor().address(0, elements::Network::ElementsRegtest));
}

// Newest transactions come first: the unconfirmed one, then heights 102, 101 and 100. Within one
// transaction the output index ascends, as the pairs of t3 and t1 show.
TEST_F(WalletQueries, ListsOwnOutputsByTransactionThenIndex) {
    struct Expected {
        OutPoint outpoint;
        Chain chain;
        std::uint32_t index;
        std::optional<std::uint32_t> height;
        bool spent;
        bool confidential;
    };
    // The output of t4 has no row, since an output without unblinded secrets is not listed. Spent
    // outputs do stay in this list: t2 spends output 0 of t1, and t5 spends output 0 of t2.
    const Expected expected[] = {
        {{t5.txid, 0}, Chain::External, 5, std::nullopt, false, true},
        {{t3.txid, 0}, Chain::External, 2, 102, false, true},
        {{t3.txid, 1}, Chain::External, 3, 102, false, false},  // explicit
        {{t2.txid, 0}, Chain::Internal, 0, 101, true, true},
        {{t1.txid, 0}, Chain::External, 0, 100, true, true},
        {{t1.txid, 1}, Chain::External, 1, 100, false, true},
    };
    const auto txos = purse.txos();
    ASSERT_TRUE(txos) << txos.error().what();
    // Has to stop the test on a mismatch, because the loop below runs to the size of `txos` and
    // would read past the end of `expected` if the list were longer.
    ASSERT_EQ(txos->size(), std::size(expected));
    for (std::size_t i = 0; i < txos->size(); ++i) {
        const auto& got = (*txos)[i];
        const auto& want = expected[i];
        EXPECT_EQ(got.outpoint, want.outpoint) << i;
        EXPECT_EQ(got.ext_int, want.chain) << i;
        EXPECT_EQ(got.wildcard_index, want.index) << i;
        EXPECT_EQ(got.height, want.height) << i;
        EXPECT_EQ(got.is_spent, want.spent) << i;
        EXPECT_EQ(got.script_pubkey, own_script(want.chain, want.index)) << i;
        EXPECT_EQ(got.address, address_at(want.chain, want.index, want.confidential)) << i;
    }
    const auto map = purse.txos_map();
    ASSERT_TRUE(map);
    ASSERT_EQ(map->size(), txos->size());
    // With equal sizes and distinct outpoints, finding each listed output under its own key shows
    // that the map holds the same outputs and no others.
    for (const auto& txout : *txos) EXPECT_EQ(map->at(txout.outpoint), txout);
}

TEST_F(WalletQueries, ListsUnspentOutputsLargestFirstKeepingTheOrderOfEqualOnes) {
    // Two of 300 and one of 50; the explicit 70 only when explicit outputs count.
    const OutPoint a{t1.txid, 1};
    const OutPoint b{t5.txid, 0};
    // Both outputs are worth 300, and ties are settled by outpoint. Which one is smaller depends
    // on the transaction ids, so the test works it out instead of fixing an order.
    const OutPoint first_300 = std::min(a, b);
    const OutPoint second_300 = std::max(a, b);
    const OutPoint of_50{t3.txid, 0};
    const OutPoint explicit_70{t3.txid, 1};
    struct Case {
        bool include_explicit;
        std::vector<OutPoint> expected;
    };
    // With explicit outputs counted, the 70 takes its place by amount, between the second 300 and
    // the 50, and is not appended at the end.
    for (const Case& c : {Case{false, {first_300, second_300, of_50}},
                          Case{true, {first_300, second_300, explicit_70, of_50}}}) {
        // Whether explicit outputs count is a setting of the builder, so each case needs a wallet
        // of its own.
        auto b2 = fixture::builder();
        b2.include_explicit_outputs = c.include_explicit;
        // The same wallet, rebuilt from what the first one stored.
        b2.with_store(updates);
        const Purse wallet = fixture::build(b2);
        const auto utxos = wallet.utxos();
        ASSERT_TRUE(utxos) << utxos.error().what();
        std::vector<OutPoint> got;
        for (const auto& u : *utxos) {
            EXPECT_FALSE(u.is_spent);
            got.push_back(u.outpoint);
        }
        EXPECT_EQ(got, c.expected) << c.include_explicit;
    }
}

TEST_F(WalletQueries, GivesEachTransactionItsBalanceFeeTypeAndTime) {
    using Balance = std::map<AssetId, std::int64_t>;
    const auto listed = purse.transactions();
    ASSERT_TRUE(listed) << listed.error().what();
    // The transaction the wallet could not unblind is left out.
    ASSERT_EQ(listed->size(), 4u);
    // The bindings refer to the elements of the list, newest first. Indexing them is valid only
    // because the size was asserted just above.
    const auto& [u5, c3, s2, r1] = std::tie((*listed)[0], (*listed)[1], (*listed)[2], (*listed)[3]);

    EXPECT_EQ(u5.txid, t5.txid);
    // The wallet spends its 310 and gets 300 back, so only the fee of 10 leaves it: 300 - 310 =
    // -10.
    EXPECT_EQ(u5.balance, (Balance{{L, -10}}));
    EXPECT_EQ(u5.type_, "outgoing");
    EXPECT_FALSE(u5.height);
    EXPECT_FALSE(u5.timestamp);
    ASSERT_EQ(u5.inputs.size(), 1u);
    ASSERT_TRUE(u5.inputs[0]);
    EXPECT_EQ(u5.inputs[0]->outpoint, (OutPoint{t2.txid, 0}));
    EXPECT_TRUE(u5.inputs[0]->is_spent);
    // The entries keep the positions of the transaction's own outputs. One that is not the
    // wallet's, such as the fee, is an empty optional and is not skipped, so index i means the
    // same in both lists.
    ASSERT_EQ(u5.outputs.size(), 2u);
    EXPECT_TRUE(u5.outputs[0]);
    EXPECT_FALSE(u5.outputs[1]) << "the fee";
    EXPECT_EQ(u5.tx, t5.tx);

    EXPECT_EQ(c3.txid, t3.txid);
    // The explicit 70 paid by the same transaction is missing here, because explicit outputs do
    // not count by default. The last part of this test turns them on.
    EXPECT_EQ(c3.balance, (Balance{{A, 50}}));
    EXPECT_EQ(c3.type_, "incoming");
    EXPECT_EQ(c3.height, 102u);
    EXPECT_EQ(c3.timestamp, kTime + 102);
    // The input spends an output the wallet does not know, so its entry is empty.
    EXPECT_FALSE(c3.inputs[0]);

    // 310 of change less the 500 spent gives -190, which is the 180 paid away plus the fee of 10.
    EXPECT_EQ(s2.balance, (Balance{{L, -190}}));
    EXPECT_EQ(s2.type_, "outgoing");
    // 500 + 300. The 1000 paid to the foreign script is no part of it.
    EXPECT_EQ(r1.balance, (Balance{{L, 800}}));
    EXPECT_EQ(r1.type_, "incoming");
    // The fee is that of the transaction, whoever paid it: the incoming ones report 10 as well.
    for (const auto& tx : *listed) EXPECT_EQ(tx.fee, 10u);
    // Inputs and outputs are the wallet outputs that txos_map lists, and only those.
    const auto txos = *purse.txos_map();
    for (const auto& tx : *listed) {
        // Checks both directions: an entry is filled exactly when the map knows the outpoint, and
        // a filled one equals the map's entry, spent flag included.
        const auto same = [&](const std::optional<model::WalletTxOut>& got, const OutPoint& at) {
            const auto found = txos.find(at);
            EXPECT_EQ(got.has_value(), found != txos.end()) << tx.txid.to_string();
            if (got && found != txos.end()) {
                EXPECT_EQ(*got, found->second);
            }
        };
        for (std::size_t i = 0; i < tx.inputs.size(); ++i)
            same(tx.inputs[i], tx.tx.inputs[i].prevout);
        for (std::uint32_t i = 0; i < tx.outputs.size(); ++i) same(tx.outputs[i], {tx.txid, i});
    }

    auto explicit_builder = fixture::builder();
    explicit_builder.include_explicit_outputs = true;
    explicit_builder.with_store(updates);
    const Purse counting = fixture::build(explicit_builder);
    const auto with_explicit = counting.transaction(t3.txid);
    ASSERT_TRUE(with_explicit && *with_explicit);
    // Here the explicit 70 counts, next to the 50 of the other asset.
    EXPECT_EQ((*with_explicit)->balance, (Balance{{L, 70}, {A, 50}}));
}

TEST_F(WalletQueries, PagesCountTheTransactionsTheyLeaveOut) {
    // Display order: t5 (unconfirmed), t4 (left out), t3, t2, t1.
    constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();
    struct Case {
        std::size_t offset;
        std::size_t limit;
        std::vector<Txid> expected;
    };
    // Offset and limit count positions in the display order, t4 included, and t4 is dropped
    // afterwards. Offset 0 with limit 2 covers t5 and t4 and gives only t5; offset 1 with limit 1
    // covers t4 alone and gives nothing. An empty page therefore does not mean the end of the
    // list. In the row with both values at the maximum, a plain sum of the two would wrap around,
    // yet the page has to be empty.
    const Case cases[] = {
        {0, kAll, {t5.txid, t3.txid, t2.txid, t1.txid}},
        {2, 3, {t3.txid, t2.txid, t1.txid}},
        {0, 2, {t5.txid}},
        {1, 1, {}},
        {4, 10, {t1.txid}},
        {5, 3, {}},
        {kAll, kAll, {}},
        {0, 0, {}},
    };
    for (const Case& c : cases) {
        const auto page = purse.transactions_paginated(c.offset, c.limit);
        ASSERT_TRUE(page) << page.error().what();
        std::vector<Txid> got;
        for (const auto& tx : *page) got.push_back(tx.txid);
        EXPECT_EQ(got, c.expected) << c.offset << "," << c.limit;
    }
}

TEST_F(WalletQueries, HandsTheWholeListOverInPagesThatJoinIntoIt) {
    // Display order: t5, t4 (left out), t3, t2, t1: a page that holds t4 comes one short.
    const auto whole = purse.transactions();
    ASSERT_TRUE(whole);
    struct Case {
        std::size_t page;
        std::vector<std::size_t> sizes;
    };
    // Pages of 2 cover t5 and t4, then t3 and t2, then t1, which gives the sizes 1, 2, 1. With
    // pages of 1 the second holds only t4: it is still handed over, empty, and the listing goes on
    // after it.
    const Case cases[] = {
        {1, {1, 0, 1, 1, 1}}, {2, {1, 2, 1}},       {3, {2, 2}}, {5, {4}},
        {256, {4}},           {0, {1, 0, 1, 1, 1}},  // taken as 1
    };
    for (const Case& c : cases) {
        std::vector<model::WalletTx> joined;
        std::vector<std::size_t> sizes;
        // The callback takes each page by value and so owns it, which lets it move the
        // transactions out.
        const auto listed = purse.transactions_by_page(c.page, [&](std::vector<model::WalletTx> p) {
            sizes.push_back(p.size());
            for (auto& tx : p) joined.push_back(std::move(tx));
        });
        ASSERT_TRUE(listed) << listed.error().what();
        EXPECT_EQ(sizes, c.sizes) << c.page;
        EXPECT_EQ(joined, *whole) << c.page;
    }
}

TEST_F(WalletQueries, GivesOneTransactionWithoutLeavingItOut) {
    // The lists leave t4 out, but asking for it by id finds it. Nothing of it could be unblinded,
    // so it has no balance and its type is "unknown", while height and time are there.
    const auto hidden = purse.transaction(t4.txid);
    ASSERT_TRUE(hidden && *hidden);
    EXPECT_TRUE((*hidden)->balance.empty());
    EXPECT_EQ((*hidden)->type_, "unknown");
    EXPECT_EQ((*hidden)->height, 103u);
    EXPECT_EQ((*hidden)->timestamp, kTime + 103);
    // An id the wallet has never met is a successful answer holding nothing, not an error. An
    // error is for an id that the history names and the store lacks, as the last test here shows.
    const auto unknown = purse.transaction(filled<Txid>(0x42));
    ASSERT_TRUE(unknown);
    EXPECT_FALSE(unknown->has_value());

    // A transaction dropped from the history stays in the store, without height or time.
    update::Update drop;
    drop.purse_status = purse.purse_status();
    drop.deleted_txids = {t3.txid};
    ASSERT_TRUE(purse.apply_update(drop));
    const auto dropped = purse.transaction(t3.txid);
    ASSERT_TRUE(dropped && *dropped);
    EXPECT_FALSE((*dropped)->height);
    EXPECT_FALSE((*dropped)->timestamp);
}

// The later update carries no tip, so height, hash and time are still those of the header at 103.
TEST_F(WalletQueries, TipHasItsBlockTime) {
    const auto [height, hash, time] = purse.tip();
    EXPECT_EQ(height, 103u);
    EXPECT_EQ(hash, elements::block_hash(fixture::header(103, kTime + 103)));
    EXPECT_EQ(time, kTime + 103);
}

TEST_F(WalletQueries, AddressesAreAtTheGivenIndexOrAtTheFirstUnusedOne) {
    struct Case {
        Chain chain;
        std::optional<std::uint32_t> index;
        std::uint32_t expected;
    };
    // A given index is used as it is, whether already paid (2) or beyond the counter (7 and 9).
    // Without one the chain's own counter decides: 6 for external after t5 paid index 5, and 1 for
    // internal.
    const Case cases[] = {
        {Chain::External, 7, 7},
        {Chain::External, 2, 2},
        {Chain::External, std::nullopt, 6},
        {Chain::Internal, std::nullopt, 1},
        {Chain::Internal, 9, 9},
    };
    for (const Case& c : cases) {
        const auto got =
            c.chain == Chain::External ? purse.address(c.index) : purse.change(c.index);
        ASSERT_TRUE(got) << got.error().what();
        EXPECT_EQ(got->second, c.expected);
        EXPECT_EQ(got->first, address_at(c.chain, c.expected, true));
    }
    // The same address until an update raises the counter.
    EXPECT_EQ(purse.address(std::nullopt)->second, 6u);
    update::Update raise;
    raise.purse_status = purse.purse_status();
    raise.last_unused_external = 9;
    ASSERT_TRUE(purse.apply_update(raise));
    EXPECT_EQ(purse.address(std::nullopt)->second, 9u);
}

TEST(WalletAddresses, FollowTheFormOfTheDescriptor) {
    const std::string slip77 =
        "slip77(b2396b3ee20509cdb64fe24180a14a72dbd671728eaa49bac69d2bdecb5f5a04)";
    const std::string xpub =
        "xpub661MyMwAqRbcFkPHucMnrGNzDwb6teAX1RbKQmqtEF8kK3Z7LZ59qafCjB9eCRLiTVG3uxBxgKvRgbubRhqSKX"
        "n"
        "GGb1aoaqLrpMBDrVxga8";
    // The path ends in a fixed 7 with no wildcard, so this descriptor has a single address.
    const std::string fixed = "ct(" + slip77 + ",elwpkh(" + xpub + "/0/7))";
    // Two entries, at indexes 0 and 1, which makes 2 the first index out of range.
    const std::string list =
        "c25deb86fa11e49d651d7eae27c220ef930fbd86ea023eebfa73e54875647963:"
        "0014b7c64c32d9c37b30e024e7d028e0fc6b0c4c5a92,:"
        "0014000102030405060708090a0b0c0d0e0f10111213";
    struct Case {
        std::string descriptor;
        std::optional<std::uint32_t> index;
        std::string outcome;  // the index used, or the error's text
    };
    // With no index the fixed descriptor reports the counter, 3, although its address does not
    // depend on it. Any index given is refused, even 0. The list is the other way round: it needs
    // an index, because it has no counter to fall back on that the wallet supports.
    const Case cases[] = {
        {fixed, std::nullopt, "3"},
        {fixed, 0, "Cannot use derivation index when the descriptor has no wildcard"},
        {list, 1, "1"},
        {list, 2, "Index out of range"},
        {list, std::nullopt, "Unsupported (purse does not have CT descriptor)"},
    };
    for (const Case& c : cases) {
        Purse purse = fixture::build(fixture::builder(c.descriptor));
        // No status is set on this update. The steps in replay.h compare the status only when it
        // is not zero.
        update::Update counters;
        counters.last_unused_external = 3;
        ASSERT_TRUE(purse.apply_update(counters));
        const auto got = purse.address(c.index);
        const std::string outcome = got ? std::to_string(got->second) : got.error().what();
        EXPECT_EQ(outcome, c.outcome) << c.descriptor;
        // The index reported is 3 but the address equals the one derived for 0, since without a
        // wildcard the index changes nothing.
        if (got && c.descriptor == fixed) {
            EXPECT_EQ(got->first,
                      *purse.purse_descriptor().address(0, elements::Network::ElementsRegtest));
        }
    }
}

TEST_F(WalletQueries, FindsTheDerivationOfOwnScriptsOnly) {
    EXPECT_EQ(purse.index(own_script(Chain::External, 3)), std::pair(Chain::External, 3u));
    // Internal 19 has not been paid by any of the transactions: the lookup goes over the scripts
    // derived ahead, not only the used ones.
    EXPECT_EQ(purse.index(own_script(Chain::Internal, 19)), std::pair(Chain::Internal, 19u));
    const auto foreign = purse.index(fixture::script(0xee));
    ASSERT_FALSE(foreign);
    EXPECT_TRUE(std::holds_alternative<error::ScriptNotMine>(foreign.error().kind));
    EXPECT_EQ(foreign.error().what(), "The script is not owned by this wallet");
}

// Unspent outputs that the wallet cannot describe fail `utxos`, and are left out of `txos`.
TEST(WalletQueriesFaults, RefuseUnspentOutputsTheWalletCannotDescribe) {
    const auto L = fixture::regtest().policy_asset();
    const bitcoin::Script odd({0x6a});  // an own script of no address form
    const bitcoin::Script hardened = fixture::script(0x48);
    // A hardened index has no key of its own to derive; the scan brought one.
    const auto some_key =
        fixture::wallet_descriptor()
            .derive_script_and_blinding_key(Chain::External, bitcoin::ChildNumber::from_u32(0))
            ->second;
    struct Case {
        std::string name;
        bitcoin::Script script;
        bool unblinded;
        std::string error;
    };
    // Each row spoils one thing that describing an output needs: its secrets, a known script, an
    // index that is not hardened, or a script that has an address form.
    const Case cases[] = {
        {"no secrets", own_script(Chain::External, 0), false, "missing unblinded"},
        {"not own", fixture::script(0xee), true, "missing index"},
        {"hardened", hardened, true, "missing index"},
        {"no address", odd, true, "invalid scriptpubkey"},
    };
    for (const Case& c : cases) {
        Purse purse = fixture::build(fixture::builder());
        const auto paid = fixture::make_tx({}, {{c.script, L, 5}}, 0, 1, L);
        update::Update u;
        u.version = 5;  // its unspent list is the whole set
        u.derived_scripts = fixture::first_batches();
        u.derived_scripts.push_back(
            {Chain::External, *bitcoin::ChildNumber::hardened(3), hardened, some_key});
        u.derived_scripts.push_back(
            {Chain::External, *bitcoin::ChildNumber::normal(40), odd, std::nullopt});
        u.downloaded.txs = {{paid.txid, paid.tx}};
        u.new_heights = {{paid.txid, 7}};
        if (c.unblinded) u.downloaded.unblinded = fixture::secrets_of(paid);
        // The unspent output is named by hand. This is how even the foreign script of the "not
        // own" row gets into the unspent set and reaches `utxos`.
        u.unspent = {{OutPoint{paid.txid, 0}, c.script}};
        // The update itself is accepted in each case; the trouble appears only when the outputs
        // are queried.
        ASSERT_TRUE(purse.apply_update(u)) << c.name;
        const auto utxos = purse.utxos();
        ASSERT_FALSE(utxos) << c.name;
        EXPECT_EQ(utxos.error().what(), c.error) << c.name;
        const auto txos = purse.txos();
        ASSERT_TRUE(txos) << c.name;
        EXPECT_TRUE(txos->empty()) << c.name;
    }
    Purse purse = fixture::build(fixture::builder());
    update::Update u;
    u.derived_scripts = {{Chain::External, *bitcoin::ChildNumber::hardened(3), hardened, some_key}};
    ASSERT_TRUE(purse.apply_update(u));
    // The script is known here, so the error differs from the one for a foreign script: it names
    // the hardened index that `index` cannot return.
    EXPECT_EQ(purse.index(hardened).error().what(), "unexpected hardened derivation");
}

TEST(WalletQueriesFaults, NameATransactionMissingFromTheStore) {
    Purse purse = fixture::build(fixture::builder());
    update::Update u;
    const Txid missing = filled<Txid>(0x5a);
    // Puts the id into the history with a height but supplies no transaction for it, so the
    // queries that need the transaction fail and name the id.
    u.new_heights = {{missing, 3}};
    ASSERT_TRUE(purse.apply_update(u));
    const std::string text = "txos no tx " + missing.to_string();
    EXPECT_EQ(purse.txos().error().what(), text);
    EXPECT_EQ(purse.txos_map().error().what(), text);
    EXPECT_EQ(purse.transactions().error().what(), text);
    std::size_t pages = 0;
    EXPECT_EQ(purse.transactions_by_page(10, [&](std::vector<model::WalletTx>) { ++pages; })
                  .error()
                  .what(),
              text);
    // A caller that acts on pages as they arrive thus gets none of a listing that fails for this
    // reason.
    EXPECT_EQ(pages, 0u) << "the store is checked before the first page";
    EXPECT_EQ(purse.transaction(missing).error().what(), text);
}

}  // namespace
}  // namespace zorv_purse::purse
