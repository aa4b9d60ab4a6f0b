// Full scans of a wallet against the fake Electrum server.
#include "zorv_purse/src/full_scan.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <map>
#include <thread>

#include "platform/base/src/log.h"
#include "platform/net/src/runtime.h"
#include "testing/support/temp_dir/src/temp_dir.h"
#include "zorv_common/src/file_store.h"
#include "zorv_common/src/memory_store.h"
#include "zorv_common/src/outpoint_text.h"
#include "zorv_purse/tests/electrum_fixture.h"
#include "zorv_purse/tests/purse_fixture.h"

namespace zorv_purse::clients::blocking {
namespace {

using descriptor::Chain;
using fake_electrum::AnswerError;
using fake_electrum::DropConnection;
using fake_electrum::FaultRule;
using fake_electrum::LiquidBuilder;
using fake_electrum::LiquidOutput;
using fake_electrum::Server;
using fixture::batch_sizes;
using fixture::ElectrumClient;
using fixture::kPolicyAsset;
using purse::Purse;
using update::Update;

// The protocol's method names, used both to pick the requests counted in the server's record and
// to aim faults at one kind of request.
constexpr std::string_view kHistory = "blockchain.scripthash.get_history";
// Asked for once per wallet transaction that is not held yet; a scan that finds all of them in the
// wallet sends no such request.
constexpr std::string_view kTransaction = "blockchain.transaction.get";
// Asked for to learn block times. A scan sends it when the time of the tip or of a confirmed
// transaction's block is not known yet.
constexpr std::string_view kHeader = "blockchain.block.header";

// A second asset beside the policy asset, so that sums per asset and the unblinded asset itself
// are put to the test, not just values.
const elements::AssetId kOtherAsset = fixture::filled<elements::AssetId>(0x40);

// Equal tags give equal keys and different tags different ones. The tests use these for parties
// that are not the wallet: an output blinded to such a key can't be opened with the wallet's own.
secp::SecretKey key(std::uint8_t tag) {
    // Dereferenced without a check, so the tag has to give 32 bytes that form a valid secret key,
    // as the small tags used here do.
    return *secp::SecretKey::parse(base::Bytes(32, tag));
}

// A chain of the fixture builder with payments to the fixture wallet, the server serving it, a
// client and the wallet. Payments are blinded to the wallet's keys unless told otherwise.
struct World {
    // Takes the builder by value, so a test can keep its own copy and build a second wallet from
    // it later, as the rebuild test does.
    explicit World(purse::PurseBuilder b = fixture::builder()) : purse(fixture::build(b)) {}

    // `chain` and `index` choose the wallet script. With `blinded` false the output has no
    // blinding key, which makes its asset and value explicit.
    LiquidOutput to(Chain chain, std::uint32_t index, std::uint64_t value,
                    const elements::AssetId& asset = kPolicyAsset, bool blinded = true) const {
        // Script and blinding key come from the descriptor, not from the wallet under test, so the
        // expected values don't depend on what the scan derives.
        const auto [script, blinding] =
            *descriptor.derive_script_and_blinding_key(chain, *bitcoin::ChildNumber::normal(index));
        // Tests that need an output the wallet can recognise but not open take this result and
        // replace its blinding key.
        return {script, asset, value, blinded ? blinding : std::nullopt};
    }
    // Serves the builder's chain as it is now.
    void serve() { server.set_chain(builder.chain()); }

    // By default no index is asked for beyond the wallet's own, and an empty pool leaves the
    // opening of outputs to the calling thread. The nested result has three outcomes: an error,
    // success with nothing changed, and an update.
    std::expected<std::optional<Update>, error::Error> scan(std::uint32_t index = 0,
                                                            const RewindPool& pool = {}) {
        // Reads from the wallet and the server but does not change the wallet; a test that wants
        // the result kept has to apply it.
        return full_scan_to_index_default(client, purse, index, pool);
    }
    // Scans and applies the update, which must be there.
    Update scan_and_apply(std::uint32_t index = 0) {
        // The steps of this helper report with EXPECT because ASSERT can be used just in functions
        // that return nothing, and this one returns the update.
        auto update = scan(index);
        // The message after `<<` is evaluated only when the check fails, which is what makes the
        // call of `error()` valid here.
        EXPECT_TRUE(update.has_value()) << update.error().what();
        // An empty inner value means that nothing changed. Tests that expect this call `scan`
        // instead.
        EXPECT_TRUE(update.has_value() && update->has_value());
        // A copy, since the update is both applied to the wallet and handed back for comparison.
        Update u = **update;
        // Applying moves the wallet to a new status. The next scan starts from it, so scripts,
        // transactions and times learned now are not reported again.
        const auto applied = purse.apply_update(u);
        // An update made for another status of the wallet would be refused; here it was made just
        // before, with nothing applied in between.
        EXPECT_TRUE(applied.has_value()) << applied.error().what();
        // Returned so that a test can compare what was reported with what the wallet holds
        // afterwards.
        return u;
    }

    // The members are built in this order and each needs an earlier one: the server starts with
    // the builder's chain and the client connects to the server. Destruction runs the other way,
    // so the client is gone before the server it talks to. The descriptor is the fixture's own,
    // whatever builder the wallet came from.
    descriptor::PurseDescriptor descriptor = fixture::wallet_descriptor();
    // Changes made here reach the server just when `serve()` is called, so a test can prepare a
    // whole new state before any of it can be seen.
    LiquidBuilder builder{kPolicyAsset, 3};
    // Starts with the chain as first built, where the header at height 0 is the tip.
    Server server{builder.chain()};
    // One connection for the whole test; counts of requests therefore add up over several scans,
    // and tests compare with the count before.
    ElectrumClient client = fixture::connect(server);
    Purse purse;
};

// The list mixes both chains, so its size alone would not show whether each chain was followed far
// enough.
std::size_t count_on(const std::vector<update::DerivedScript>& scripts, Chain chain) {
    return std::count_if(scripts.begin(), scripts.end(),
                         [&](const auto& s) { return s.chain == chain; });
}

// The base case for the counts used later: even an empty wallet costs one batch of 20 scripts on
// each chain, and the first empty batch ends a chain.
TEST(FullScan, FindsNothingForAnEmptyWalletButItsScriptsAndTheTip) {
    World w;
    const auto scanned = w.scan();
    ASSERT_TRUE(scanned.has_value()) << scanned.error().what();
    ASSERT_TRUE(scanned->has_value());
    const Update& u = **scanned;
    // Part of the stored form of an update, so it is fixed here as a number instead of being
    // compared with a constant.
    EXPECT_EQ(u.version, 4);
    // An update carries the status of the wallet it was made for, which is how a later application
    // can tell that it fits.
    EXPECT_EQ(u.purse_status, w.purse.purse_status());
    EXPECT_EQ(u.tip, w.builder.header(0));
    EXPECT_EQ(
        u.timestamps,
        (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, w.builder.header(0).time}}));
    // One batch of 20 on each of two chains. The scripts are reported although none was used, so
    // the wallet doesn't have to derive them again.
    ASSERT_EQ(u.derived_scripts.size(), 40u);
    EXPECT_EQ(count_on(u.derived_scripts, Chain::External), 20u);
    // Each entry is checked against the descriptor by its own chain and index, so a script stored
    // under the wrong index fails.
    for (const auto& derived : u.derived_scripts) {
        EXPECT_EQ(derived.script_pubkey,
                  w.descriptor.script_pubkey(derived.chain, derived.child.index()));
        // The blinding public key is needed to show a confidential address, so it has to come with
        // each script.
        EXPECT_TRUE(derived.blinding_pubkey.has_value());
    }
    EXPECT_TRUE(u.downloaded.txs.empty());
    EXPECT_TRUE(u.new_heights.empty());
    EXPECT_TRUE(u.deleted_txids.empty());
    EXPECT_TRUE(u.unspent.empty());
    // Zero stands for "no index used yet" and is at the same time the first one free. After a
    // payment to index 0 it would be 1.
    EXPECT_EQ(u.last_unused_external, 0u);
    EXPECT_EQ(u.last_unused_internal, 0u);

    // One request line per chain with 20 calls each, not 40 separate requests.
    EXPECT_EQ(batch_sizes(w.server, kHistory), (std::vector<std::size_t>{20, 20}));
    // Just the tip's header, for its time.
    EXPECT_EQ(batch_sizes(w.server, kHeader), std::vector<std::size_t>{1});
    EXPECT_TRUE(batch_sizes(w.server, kTransaction).empty());
}

TEST(FullScan, KeepsReportingTheTipWhileNoWalletTransactionIsAtIt) {
    World w;
    w.scan_and_apply();

    // Nothing new: the same tip, and its time asked for again.
    const auto again = w.scan();
    // Although nothing happened there is an update, since no wallet transaction is confirmed at
    // the tip and its time is therefore not kept.
    ASSERT_TRUE(again.has_value() && again->has_value());
    // Starts from a default update and fills in three fields. Comparing the whole then also proves
    // that the rest is empty, above all the scripts, which the first scan already gave.
    Update expected;
    // Read after the first update was applied; the status from before would not match.
    expected.purse_status = w.purse.purse_status();
    expected.tip = w.builder.header(0);
    expected.timestamps = {{0, w.builder.header(0).time}};
    // This second update is not applied, so the wallet and its status stay the same for the scan
    // below.
    EXPECT_EQ(**again, expected);

    // A block with nothing for the wallet: only the new tip and its time.
    w.builder.mine();
    // The server still has the old chain until this call, and the scan would report header 0
    // again.
    w.serve();
    const auto mined = w.scan();
    ASSERT_TRUE(mined.has_value() && mined->has_value());
    // The status in `expected` stays, as nothing was applied since; just the tip and its time
    // differ.
    expected.tip = w.builder.header(1);
    expected.timestamps = {{1, w.builder.header(1).time}};
    EXPECT_EQ(**mined, expected);
}

TEST(FullScan, FindsNothingChangedOnlyWhenAWalletTransactionIsConfirmedAtTheTip) {
    World w;
    // Paid first and mined next, so the transaction is in block 1, which is also the tip. That is
    // the condition under which the tip's time stays known.
    w.builder.pay({w.to(Chain::External, 0, 5000)});
    w.builder.mine();
    w.serve();
    w.scan_and_apply();
    // The number of lines received so far. What comes after this position belongs to the second
    // scan alone.
    const auto lines = w.server.received().size();

    const auto again = w.scan();
    ASSERT_TRUE(again.has_value()) << again.error().what();
    // Success without an update, as opposed to the test above, where the tip was reported again.
    EXPECT_EQ(*again, std::nullopt);
    // Histories only: the transaction is held and the tip's time is known.
    const auto received = w.server.received();
    // Starts at the saved position and looks at every method of each line, since one line can
    // carry a batch of calls.
    for (std::size_t i = lines; i < received.size(); ++i) {
        for (const auto& method : received[i].methods) {
            // The subscription call answers with the tip, so the scan learns that it hasn't moved
            // without asking for a header.
            EXPECT_TRUE(method == kHistory || method == "blockchain.headers.subscribe") << method;
        }
    }
}

TEST(FullScan, LooksPastEmptyBatchesUpToTheIndexAsked) {
    // With a bound b, the first empty batch n ends a chain once 20n + 1 >= b.
    const std::pair<std::uint32_t, std::size_t> cases[] = {
        {0, 1}, {1, 1}, {2, 2}, {21, 2}, {22, 3}, {40, 3}, {41, 3}, {42, 4},
    };
    // For a bound of 21, batch 0 gives 1, which is less than 21, and batch 1 gives 21, so the
    // chain ends after 2 batches. For 22, batch 1 is no longer enough and batch 2, with 41, makes
    // it 3.
    for (const auto& [index, batches] : cases) {
        SCOPED_TRACE(index);
        // A new wallet for each row: an applied or cached state from the row before could change
        // how far the scan looks.
        World w;
        const auto scanned = w.scan(index);
        ASSERT_TRUE(scanned.has_value() && scanned->has_value());
        // Both chains are empty and follow the same rule, hence twice the number. The bound moves
        // the end by whole batches; no batch is cut to fewer than 20 scripts.
        EXPECT_EQ(batch_sizes(w.server, kHistory), std::vector<std::size_t>(2 * batches, 20));
        // The scripts of empty batches are reported as well, so a bound of 42 gives 4 batches on
        // two chains and 160 scripts.
        EXPECT_EQ((**scanned).derived_scripts.size(), 40 * batches);
    }
}

TEST(FullScan, FindsAPaymentBehindAnEmptyBatchOnlyWhenAskedToLookThere) {
    struct Case {
        std::uint32_t index;
        bool found;
        std::size_t batches;  // of both chains
    };
    // Found in batch 1 of the external chain, whose empty batch 2 then ends it.
    const Case cases[] = {{0, false, 2}, {1, false, 2}, {2, true, 3 + 2}, {25, true, 3 + 3}};
    // Index 25 lies in batch 1 (20 to 39). With bound 2 the external chain reads batches 0, 1 and
    // 2, and the internal one stops after batch 1, as 21 is at least 2. With bound 25 the internal
    // chain goes on to batch 2, as 21 is less than 25, which makes 3 and 3.
    for (const auto& [index, found, batches] : cases) {
        SCOPED_TRACE(index);
        World w;
        // Left unconfirmed on purpose: being found depends on the script's history alone, not on a
        // block.
        const auto paid = w.builder.pay({w.to(Chain::External, 25, 700)});
        w.serve();
        const auto scanned = w.scan(index);
        ASSERT_TRUE(scanned.has_value() && scanned->has_value());
        const Update& u = **scanned;
        // One past the highest used index: 25 gives 26. If the payment is missed the counter stays
        // at 0, as if the wallet were empty.
        EXPECT_EQ(u.last_unused_external, found ? 26u : 0u);
        // The count shows that the bound alone decides how far the search goes before the payment
        // is found.
        EXPECT_EQ(batch_sizes(w.server, kHistory), std::vector<std::size_t>(batches, 20));
        ASSERT_EQ(u.downloaded.txs.size(), found ? 1u : 0u);
        if (found) {
            // The downloaded list holds pairs of id and transaction; the id has to be that of the
            // payment.
            EXPECT_EQ(u.downloaded.txs[0].first, paid);
        }
    }
}

TEST(FullScan, FollowsHistoriesOverSeveralBatches) {
    World w;
    // What the scan must report, filled in as the payments are made; an empty height stands for
    // unconfirmed.
    std::map<elements::Txid, std::optional<std::uint32_t>> heights;
    // 5 and 19 fall in external batch 0 and 33 in batch 1, so following them takes a second batch
    // with a history and a third, empty one to end.
    for (std::uint32_t index : {5u, 19u, 33u}) {
        heights[w.builder.pay({w.to(Chain::External, index, 1000 + index)})] = 1;
    }
    // The internal chain gets a payment too, in batch 0, which makes the two chains end at
    // different depths.
    heights[w.builder.pay({w.to(Chain::Internal, 3, 400)})] = 1;
    w.builder.mine();
    // After the block, to index 19 again: this script then has one confirmed and one unconfirmed
    // transaction, and both must be reported.
    heights[w.builder.pay({w.to(Chain::External, 19, 90)})] = std::nullopt;
    w.serve();

    const Update u = w.scan_and_apply();
    // The highest index decides, not the latest payment: 33 gives 34, although the last payment
    // went to 19.
    EXPECT_EQ(u.last_unused_external, 34u);
    EXPECT_EQ(u.last_unused_internal, 4u);
    // External batches 0 and 1 hold histories, 2 is empty; internal batch 0 holds one, 1 is
    // empty.
    EXPECT_EQ(batch_sizes(w.server, kHistory), (std::vector<std::size_t>(5, 20)));
    EXPECT_EQ(count_on(u.derived_scripts, Chain::External), 60u);
    EXPECT_EQ(count_on(u.derived_scripts, Chain::Internal), 40u);
    // Turned into a map because the order of the list is not what this test is about. The number
    // of transactions is checked separately below.
    EXPECT_EQ(std::map(u.new_heights.begin(), u.new_heights.end()), heights);
    EXPECT_EQ(u.downloaded.txs.size(), 5u);
    // All five in a single request line, asked for after the histories of both chains are known.
    EXPECT_EQ(batch_sizes(w.server, kTransaction), std::vector<std::size_t>{5});
    // Four transactions are confirmed in block 1, which is also the tip, yet its time appears
    // once.
    EXPECT_EQ(
        u.timestamps,
        (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, w.builder.header(1).time}}));
    // The internal counter is first in this pair and the external one second.
    EXPECT_EQ(w.purse.last_unused(), (std::pair<std::uint32_t, std::uint32_t>{4, 34}));

    // The wallet's own counters make the next scan look as far as this one went; with every
    // batch cached, every transaction held and the tip's time known, nothing changed.
    const auto again = w.scan();
    // The scan is called with index 0 again; the depth comes from the counters the wallet has
    // stored.
    ASSERT_TRUE(again.has_value()) << again.error().what();
    EXPECT_EQ(*again, std::nullopt);
    // Ten in total, so the second scan asked for the same five batches: histories can change and
    // are read each time.
    EXPECT_EQ(batch_sizes(w.server, kHistory), (std::vector<std::size_t>(10, 20)));
}

TEST(FullScan, ListsHeightChangesWithoutDownloadingAgain) {
    World w;
    // Both payments start out unconfirmed and are held by the wallet after the first scan. The
    // second scan then sees one gain a height and the other vanish.
    const auto confirming = w.builder.pay({w.to(Chain::External, 0, 100)});
    const auto dropping = w.builder.pay({w.to(Chain::External, 1, 200)});
    w.serve();
    w.scan_and_apply();

    // Dropped before mining, otherwise the block would confirm it too.
    w.builder.drop(dropping);
    w.builder.mine();
    w.serve();
    // The record covers the server's whole life, so the count before the second scan is needed to
    // show that this one added nothing.
    const auto transactions_asked = fixture::asked(w.server, kTransaction).requests;
    const Update u = w.scan_and_apply();
    // Just the one that changed. A transaction whose height stayed the same would not be listed.
    EXPECT_EQ(
        u.new_heights,
        (std::vector<std::pair<elements::Txid, std::optional<std::uint32_t>>>{{confirming, 1}}));
    // A transaction the wallet knows but no history names any more is reported as deleted, which
    // is different from becoming unconfirmed.
    EXPECT_EQ(u.deleted_txids, std::vector<elements::Txid>{dropping});
    EXPECT_TRUE(u.downloaded.txs.empty());
    // The transaction that got a height is already held, so its content isn't asked for again.
    EXPECT_EQ(fixture::asked(w.server, kTransaction).requests, transactions_asked);
    // After the update the dropped transaction is gone from the wallet's own heights, not just
    // marked.
    EXPECT_EQ(w.purse.cache().heights,
              (std::map<elements::Txid, std::optional<std::uint32_t>>{{confirming, 1}}));
}

TEST(FullScan, LogsAndSkipsWalletOutputsThatDoNotOpen) {
    World w;
    // The script belongs to the wallet, so the output counts as its own, but the blinding key does
    // not, so opening it fails. A sender who blinds to the wrong key produces the same thing.
    LiquidOutput stranger = w.to(Chain::External, 2, 300);
    stranger.blinding_key = key(9).public_key();
    // Four outputs, four outcomes: 0 opens, 1 is the wallet's but doesn't open, 2 is explicit and
    // needs no opening, 3 belongs to someone else.
    const auto txid = w.builder.pay({w.to(Chain::External, 1, 100),
                                     stranger,
                                     w.to(Chain::Internal, 0, 5, kOtherAsset, false),
                                     {fixture::script(7), kPolicyAsset, 10, key(8).public_key()}});
    w.serve();
    // Set up just before the scan, so the records below all come from this scan and from applying
    // its result.
    base::log::ScopedCapture capture;
    const Update u = w.scan_and_apply();

    // One output that doesn't open must not cost the transaction: it is kept whole.
    ASSERT_EQ(u.downloaded.txs.size(), 1u);
    EXPECT_EQ(u.downloaded.txs[0].first, txid);
    // Outputs 0 and 2 in the order of the transaction. The explicit one is listed too, with its
    // secrets, so later code can treat both kinds alike.
    EXPECT_EQ(
        u.downloaded.unblinded,
        (std::vector<std::pair<elements::OutPoint, elements::TxOutSecrets>>{
            {{txid, 0}, w.builder.secrets({txid, 0})}, {{txid, 2}, w.builder.secrets({txid, 2})}}));
    // Just the info level is collected; the summary of the scan is looked for in the full text
    // further down.
    std::vector<std::string> infos;
    for (const auto& record : capture.sink().records()) {
        if (record.level == base::log::Level::Info) {
            EXPECT_EQ(record.target, "zorv_purse::clients::blocking");
            infos.push_back(record.message);
        }
    }
    // Exactly one message, for output 1. Output 3 can't be opened either, but its script isn't the
    // wallet's, so nothing is said about it.
    EXPECT_EQ(infos, std::vector<std::string>{
                         zorv_common::outpoint_text({txid, 1}) +
                         " cannot unblind, ignoring (could be sender messed up with the "
                         "blinding process)"});
    EXPECT_NE(capture.sink().text().find(
                  "something changed: !new_txs.txs.is_empty():true last_unused_changed:true "
                  "!scripts.is_empty():true !timestamps.is_empty():true"),
              std::string::npos);
    // One header, since the payment is unconfirmed and just the tip's time is needed.
    EXPECT_NE(capture.sink().text().find("1 headers_downloaded"), std::string::npos);
}

TEST(FullScan, ScansAListOfScriptsInOneBatch) {
    // This world serves to derive scripts and keys for the list; its wallet and server are not
    // used.
    World seed;
    std::string text;
    std::vector<bitcoin::Script> scripts;
    for (std::uint32_t i = 0; i < 3; ++i) {
        // Taken from the internal chain on purpose: the wallet built from the list can't know
        // that, and the checks below show which chain it reports.
        const bitcoin::Script script = seed.descriptor.script_pubkey(Chain::Internal, i).value();
        // The blinding key is derived from the descriptor's key and the script. It matches the one
        // `to()` blinds with, which is what lets the listed wallet open the payment.
        const auto blinding =
            zorv_common::derive_blinding_key(seed.descriptor.confidential()->key, script);
        // Entries have the form blinding key, colon, script, both in hex, and are separated by
        // commas with none at the end.
        text += (i > 0 ? "," : "") + base::to_hex(blinding->expose().span()) + ":" +
                base::to_hex(script.span());
        // Kept in list order, since that order becomes the index.
        scripts.push_back(script);
    }
    // The wallet comes from the text, while the world's descriptor is still the fixture's, so
    // `to()` can pay the listed scripts.
    World w(fixture::builder(text));
    const auto txid = w.builder.pay({w.to(Chain::Internal, 2, 800)});
    w.serve();
    // The bound of 50 would lead a descriptor wallet through several batches. A list has an end,
    // so here it changes nothing.
    const Update u = w.scan_and_apply(50);

    // A single request with the three scripts: not filled up to 20 and with no second one for an
    // internal chain.
    EXPECT_EQ(batch_sizes(w.server, kHistory), std::vector<std::size_t>{3});
    ASSERT_EQ(u.derived_scripts.size(), 3u);
    for (const auto& derived : u.derived_scripts) {
        // Listed scripts are reported on the external chain, whatever chain they were derived
        // from.
        EXPECT_EQ(derived.chain, Chain::External);
        // The index is the position in the list: entry 2 is the internal script 2 of the
        // descriptor.
        EXPECT_EQ(derived.script_pubkey, scripts[derived.child.index()]);
    }
    // The payment went to position 2, so the first unused is 3, one past the end of the list.
    EXPECT_EQ(u.last_unused_external, 3u);
    EXPECT_EQ(u.downloaded.unblinded,
              (std::vector<std::pair<elements::OutPoint, elements::TxOutSecrets>>{
                  {{txid, 0}, w.builder.secrets({txid, 0})}}));
}

TEST(FullScan, RefusesAUtxoOnlyWalletBeforeAsking) {
    purse::PurseBuilder b = fixture::builder();
    // The wallet is of the kind that knows unspent outputs only, while the Electrum client reports
    // full histories.
    b.utxo_only = true;
    World w(b);
    // Counted after the world is built, because connecting may already have sent something.
    const auto lines = w.server.received().size();
    const auto scanned = w.scan();
    ASSERT_FALSE(scanned.has_value());
    EXPECT_EQ(scanned.error().what(),
              "Purse and client are incompatible: they must be both 'utxo_only' or both "
              "non-'utxo_only'");
    // No new line: the check comes before the first request, so a wrong pairing costs no network
    // traffic.
    EXPECT_EQ(w.server.received().size(), lines);
}

// Passes every call on to another back end; the tests' back ends change what they need of it.
class ForwardingBackend : public BlockchainBackend {
public:
    // Holds a reference, not a copy or an owner, so the inner back end has to live longer than
    // this one.
    explicit ForwardingBackend(BlockchainBackend& inner) : inner_(inner) {}
    std::expected<std::vector<elements::BlockHeader>, Error> get_headers(
        std::span<const std::uint32_t> heights,
        const std::map<std::uint32_t, elements::BlockHash>& hashes) override {
        // Heights and known hashes go through unchanged; the answer is the inner one's, error
        // included.
        return inner_.get_headers(heights, hashes);
    }
    std::expected<std::vector<elements::Transaction>, Error> get_transactions(
        std::span<const elements::Txid> txids) override {
        return inner_.get_transactions(txids);
    }
    // Passed on explicitly because the base class has its own version of this call. Without this
    // override that version would run, and the inner back end's way of handing over transactions
    // would go untested.
    std::expected<void, Error> get_transactions_as_they_come(
        std::span<const elements::Txid> txids, const TransactionArrived& arrived) override {
        // The callback itself is handed down, so the inner back end decides when and from where it
        // is called.
        return inner_.get_transactions_as_they_come(txids, arrived);
    }
    std::expected<std::vector<std::vector<History>>, Error> get_scripts_history(
        std::span<const bitcoin::Script> scripts) override {
        return inner_.get_scripts_history(scripts);
    }
    std::expected<elements::BlockHeader, Error> tip() override { return inner_.tip(); }
    std::expected<elements::Txid, Error> broadcast(const elements::Transaction& tx) override {
        return inner_.broadcast(tx);
    }
    // Has to be the inner answer, since the scan refuses a back end whose kind differs from the
    // wallet's.
    bool utxo_only() const override { return inner_.utxo_only(); }
    std::set<Capability> capabilities() const override { return inner_.capabilities(); }

protected:
    // Protected, not private, because the derived back ends below call the inner one directly for
    // the part they change.
    BlockchainBackend& inner_;
};

// A back end that lets a block be found while the scan runs, between the histories and the tip.
class MiningBackend final : public ForwardingBackend {
public:
    MiningBackend(BlockchainBackend& inner, std::function<void()> mine)
        : ForwardingBackend(inner), mine_(std::move(mine)) {}
    // Depends on the scan asking for the tip after the histories. The block appears at that
    // moment, when the histories have already been read.
    std::expected<elements::BlockHeader, Error> tip() override {
        // Runs on each call, so a scan that asked for the tip twice would get two blocks, and the
        // check for header 1 would fail.
        mine_();
        return inner_.tip();
    }

private:
    std::function<void()> mine_;
};

TEST(FullScan, TakesTheTipOfABlockFoundDuringTheScan) {
    World w;
    const auto txid = w.builder.pay({w.to(Chain::External, 0, 100)});
    w.serve();
    // The block has to be served as well as mined, or the client would still be given the old tip.
    MiningBackend backend(w.client, [&] {
        w.builder.mine();
        w.serve();
    });
    // Called directly and not through `scan`, which uses the plain client.
    const auto scanned = full_scan_to_index_default(backend, w.purse, 0);
    ASSERT_TRUE(scanned.has_value() && scanned->has_value());
    const Update& u = **scanned;
    // The histories were read before the block: the transaction is still unconfirmed there.
    EXPECT_EQ(u.tip, w.builder.header(1));
    // Unconfirmed at tip 1, although block 1 holds it. The update reflects what each question was
    // answered, and the next scan puts it right.
    EXPECT_EQ(u.new_heights, (std::vector<std::pair<elements::Txid, std::optional<std::uint32_t>>>{
                                 {txid, std::nullopt}}));
    // The time belongs to the new tip, so tip and time fit together even if the histories are
    // older.
    EXPECT_EQ(
        u.timestamps,
        (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, w.builder.header(1).time}}));
    // The update is accepted as it is; the wallet stays usable between the two scans.
    ASSERT_TRUE(w.purse.apply_update(u).has_value());

    // Uses the plain client, so no further block is mined and the tip stays at 1.
    const Update next = w.scan_and_apply();
    // The height alone is reported, as the difference to what the wallet holds.
    EXPECT_EQ(next.new_heights,
              (std::vector<std::pair<elements::Txid, std::optional<std::uint32_t>>>{{txid, 1}}));
}

TEST(FullScan, FailsWithTheClientsErrorAndLeavesTheStoredWalletAsItWas) {
    // `faults` is injected before the second scan. `expected` is either the exact text of the
    // error, the word "ElementsEncode" for a check of the alternative, or empty.
    struct Case {
        std::string name;
        std::vector<FaultRule> faults;
        std::string expected;  // empty: a ClientError
    };
    // The server's own error object as raw JSON. Its `source` names the proxy, and the client
    // shows such a refusal as its credits error instead of a general client failure.
    const std::string proxy_refusal =
        R"({"code":-32000,"message":"pay","data":{"source":"electrs-electrum-proxy"}})";
    const Case cases[] = {
        {"connection lost on every attempt", {{DropConnection{}, std::string(kHistory), 2}}, ""},
        {"garbage", {{fake_electrum::AnswerGarbage{}, std::string(kTransaction)}}, ""},
        {"refused by the metering proxy",
         {{AnswerError{proxy_refusal}, std::string(kHeader)}},
         "insufficient credits"},
        {"a lie", {fixture::lie(std::string(kTransaction), R"("00")", 400)}, "ElementsEncode"},
    };
    // Each row has its own world, as a fault left over in a server could hit the next row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The test keeps its own pointer to the store, so it can read the entries directly, past
        // the wallet.
        auto store = std::make_shared<zorv_common::store::MemoryStore>();
        purse::PurseBuilder b = fixture::builder();
        b.with_store(store);
        World w(b);
        w.builder.pay({w.to(Chain::External, 0, 100)});
        w.serve();
        // A successful scan first: there has to be a stored state that a failing scan could
        // damage. It is stored under key 0.
        w.scan_and_apply();
        const auto status = w.purse.purse_status();
        // The bytes of the first update, for comparison after the failure.
        const auto stored = store->get(update::update_key(0)).value();

        // The second payment and the block make the next scan ask for histories, a transaction and
        // a header, so whichever request a row spoils is really sent.
        w.builder.pay({w.to(Chain::External, 1, 200)});
        w.builder.mine();
        w.serve();
        // After the first scan, otherwise that one would fail instead.
        for (const FaultRule& fault : c.faults) w.server.inject(fault);
        // In an optional so that the capture can be ended right after the scan; the checks and the
        // second attempt then log as usual.
        std::optional<base::log::ScopedCapture> quiet(std::in_place);
        const auto scanned = w.scan();
        quiet.reset();
        ASSERT_FALSE(scanned.has_value());
        // A lost connection and an unreadable answer carry texts from lower layers, so just the
        // alternative is checked for them.
        if (c.expected.empty()) {
            EXPECT_TRUE(std::holds_alternative<error::ClientError>(scanned.error().kind))
                << scanned.error().debug();
        } else if (c.expected == "ElementsEncode") {
            EXPECT_TRUE(std::holds_alternative<error::ElementsEncode>(scanned.error().kind))
                << scanned.error().debug();
        } else {
            EXPECT_EQ(scanned.error().what(), c.expected);
        }
        // Status and store both stay the same: a failed scan leaves neither a changed wallet nor a
        // half-written update.
        EXPECT_EQ(w.purse.purse_status(), status);
        EXPECT_EQ(store->get(update::update_key(0)).value(), stored);
        // No second entry, not even an empty one. The next successful scan can use key 1.
        EXPECT_EQ(store->get(update::update_key(1)).value(), std::nullopt);

        // The same scan succeeds once the server behaves.
        EXPECT_EQ(w.scan_and_apply().downloaded.txs.size(), 1u);
    }
}

// Payments of two assets to several indexes of both chains, and spends of some of them back to
// the wallet and away.
struct Balances {
    // What the wallet must hold for each asset, added up by the test itself and independent of
    // anything the scan reports.
    std::map<elements::AssetId, std::uint64_t> paid;
    // The first payment of an asset creates its entry at zero, so no setup for each asset is
    // needed.
    void add(const elements::AssetId& asset, std::uint64_t value) { paid[asset] += value; }
};

// Adds up the unblinded values of unspent outputs. An asset without any is absent from the map
// instead of being zero, as in the expected one.
std::map<elements::AssetId, std::uint64_t> balance_of(const Purse& purse) {
    std::map<elements::AssetId, std::uint64_t> out;
    const auto utxos = purse.utxos();
    EXPECT_TRUE(utxos.has_value()) << utxos.error().what();
    // Uses the opened values, so a wrongly opened output changes the sum, and one that was not
    // opened is missing from it.
    for (const auto& utxo : *utxos) out[utxo.unblinded.asset] += utxo.unblinded.value;
    return out;
}

TEST(FullScan, AppliedAndRebuiltWalletsHoldWhatTheFixtureBlinded) {
    // Declared before the store and the wallet, so the directory is removed after both are gone.
    testing_temp_dir::TempDir dir;
    purse::PurseBuilder b = fixture::builder();
    b.with_store(zorv_common::store::FileStore::create(dir.path() / "account").value());
    b.merge_threshold = 20;
    World w(b);

    Balances expected;
    std::vector<elements::OutPoint> coins;
    // Positions 2 and 5 pay the other asset. That gives 10,000 + 11,000 + 13,000 + 14,000 = 48,000
    // of the policy asset and 12,000 + 15,000 = 27,000 of the other. Even positions go to the
    // external chain and odd ones to the internal, with indexes up to 15, all inside the first
    // batch.
    for (std::uint32_t i = 0; i < 6; ++i) {
        const auto& asset = i % 3 == 2 ? kOtherAsset : kPolicyAsset;
        const std::uint64_t value = 10'000 + 1000 * i;
        // Each payment is a transaction of its own whose first output is the coin, hence output
        // number 0.
        coins.push_back(
            {w.builder.pay({w.to(i % 2 ? Chain::Internal : Chain::External, 3 * i, value, asset)}),
             0});
        expected.add(asset, value);
    }
    w.builder.mine();
    w.serve();
    w.scan_and_apply();
    EXPECT_EQ(balance_of(w.purse), expected.paid);

    // Spend two coins: part back to the wallet, part to someone else, the fee from the wallet.
    w.builder.spend({coins[0], coins[1]},
                    {w.to(Chain::Internal, 4, 12'000),
                     {fixture::script(9), kPolicyAsset, 8000, key(4).public_key()}},
                    1000);
    // The two coins hold 21,000: 12,000 come back, 8,000 go away and 1,000 is the fee. The wallet
    // loses 9,000 and keeps 39,000.
    expected.paid[kPolicyAsset] -= 10'000 + 11'000 - 12'000;
    w.builder.mine();
    // After the block, so it stays unconfirmed: the balance has to include it, giving 27,777 of
    // the other asset.
    w.builder.pay({w.to(Chain::External, 2, 777, kOtherAsset)});
    expected.add(kOtherAsset, 777);
    w.serve();
    w.scan_and_apply();
    EXPECT_EQ(balance_of(w.purse), expected.paid);

    // The same builder with the same store gives a wallet made from the stored updates alone; no
    // scan takes place.
    const auto rebuilt = b.build();
    ASSERT_TRUE(rebuilt.has_value()) << rebuilt.error().what();
    // The status depends on the updates applied, so equality shows that none was lost or applied
    // twice.
    EXPECT_EQ(rebuilt->purse_status(), w.purse.purse_status());
    EXPECT_EQ(balance_of(*rebuilt), expected.paid);
    // Stronger than the balance: outputs and transactions must agree in their details and in their
    // order.
    EXPECT_EQ(rebuilt->utxos(), w.purse.utxos());
    EXPECT_EQ(rebuilt->transactions(), w.purse.transactions());
}

// Hands the transactions over only once all are in, as a back end without its own way of
// handing them over does: the scan then opens them in turn, as it always could.
class AllAtOnceBackend final : public ForwardingBackend {
public:
    using ForwardingBackend::ForwardingBackend;
    // Needed because the class above forwards this call, which would bring back the client's own
    // way of handing over.
    std::expected<void, Error> get_transactions_as_they_come(
        std::span<const elements::Txid> txids, const TransactionArrived& arrived) override {
        // The qualified name calls the base version directly, without virtual dispatch. An
        // unqualified call would come back to this function without end.
        return BlockchainBackend::get_transactions_as_they_come(txids, arrived);
    }
};

// Payments over three batches of the external chain and two of the internal one, confirmed and
// not, with outputs of others, outputs of the wallet that do not open and explicit ones: an
// answer of several parts.
void pay_a_mix(World& w) {
    // The wallet's external indexes run from 0 to 46 and the internal ones from 0 to 27, which
    // touches three and two batches.
    for (std::uint32_t i = 0; i < 10; ++i) {
        LiquidOutput foreign{fixture::script(20 + i), kPolicyAsset, 50, key(5).public_key()};
        // On index 5i, next to the good output on 5i + 1, so both lie in the wallet's range but
        // never share a script.
        LiquidOutput spoiled = w.to(Chain::External, 5 * i, 60);
        spoiled.blinding_key = key(6).public_key();
        // Outputs 0 and 3 can be read by the wallet, output 3 being blinded for even `i` and
        // explicit for odd. Output 2 is its own but stays closed.
        w.builder.pay({w.to(Chain::External, 5 * i + 1, 100 + i), foreign, spoiled,
                       w.to(Chain::Internal, 3 * i, 7, kOtherAsset, i % 2 == 0)});
        // Blocks follow payments 3 and 7, which puts four in each block and leaves the last two
        // unconfirmed.
        if (i % 4 == 3) w.builder.mine();
    }
    w.serve();
}

// Explicit payments to several indexes: transactions that cost nothing to open.
void pay_explicitly(World& w, std::uint32_t count) {
    // Even positions go to the external chain, odd ones to the internal. Each transaction has one
    // output, which makes it easy to see whether one is missing.
    for (std::uint32_t i = 0; i < count; ++i) {
        w.builder.pay(
            {w.to(i % 2 ? Chain::Internal : Chain::External, i, 100 + i, kPolicyAsset, false)});
    }
    w.serve();
}

TEST(FullScan, GivesTheUpdateOfOpeningOutputsInTurnWithAnyPool) {
    World w;
    pay_a_mix(w);
    // Opening every output on the calling thread once all transactions are in.
    AllAtOnceBackend in_turn(w.client);
    // The reference log is kept as text, because the order of messages is part of what the pools
    // must not change.
    base::log::ScopedCapture reference_log;
    const auto reference = full_scan_to_index_default(in_turn, w.purse, 0, RewindPool{});
    const std::string reference_text = reference_log.sink().text();
    ASSERT_TRUE(reference.has_value() && reference->has_value());
    // Bytes depend on the order of lists, so the comparison below also catches results put
    // together in the order in which threads finished.
    const base::Bytes expected = *(**reference).serialize();
    // Two readable outputs in each of ten transactions. This makes sure the reference itself is
    // full before others are compared with it.
    ASSERT_EQ((**reference).downloaded.unblinded.size(), 20u);
    ASSERT_EQ((**reference).downloaded.txs.size(), 10u);

    RewindThreads two(2);
    // Declared before the pool that captures it by reference, so it is still there whenever that
    // pool is used.
    net::Runtime runtime({.threads = 1, .blocking_threads = 3});
    const RewindPool runtime_pool{
        [&](std::move_only_function<void()> job) { runtime.spawn_blocking(std::move(job)); }, 3};
    // Jobs pile up here unrun, so the scan has to get everything done on its own thread although
    // the pool promises four helpers.
    std::vector<std::move_only_function<void()>> never_run;
    const RewindPool busy_pool{
        [&](std::move_only_function<void()> job) { never_run.push_back(std::move(job)); }, 4};
    // A null pointer stands for the empty pool, as in the loops of the tests below.
    const std::pair<std::string, const RewindPool*> pools[] = {
        {"none", nullptr},
        {"two threads", &two.pool()},
        {"the machine's", &machine_rewind_pool()},
        {"a runtime's blocking pool", &runtime_pool},
        {"a pool that never runs a job", &busy_pool},
    };
    // None of the updates is applied, so each scan starts from the same wallet and has to give the
    // same result.
    for (const auto& [name, pool] : pools) {
        SCOPED_TRACE(name);
        // A new capture for each pool, so that its text holds the messages of one scan.
        base::log::ScopedCapture log;
        const auto scanned = w.scan(0, pool ? *pool : RewindPool{});
        ASSERT_TRUE(scanned.has_value() && scanned->has_value());
        EXPECT_EQ(*(**scanned).serialize(), expected);
        EXPECT_EQ(**scanned, **reference);
        // The messages about outputs that don't open must come in the order of the transactions,
        // whichever thread found them.
        EXPECT_EQ(log.sink().text(), reference_text);
    }
    // Run after their scans have returned: a late job has to find no work and must not touch
    // anything the scan left behind.
    for (auto& job : never_run) job();
}

// Hands each transaction over only once the scan took the one before: a scan that waited for
// the whole answer before opening any would never see the second.
class OneByOneBackend final : public ForwardingBackend {
public:
    using ForwardingBackend::ForwardingBackend;
    std::expected<void, Error> get_transactions_as_they_come(
        std::span<const elements::Txid> txids, const TransactionArrived& arrived) override {
        // Asks the inner back end directly, as this class's own version of the call below reports
        // a failure.
        auto txs = inner_.get_transactions(txids);
        if (!txs) return std::unexpected(txs.error());
        for (std::size_t place = 0; place < txs->size(); ++place) {
            // Shared, because the callable handed over may be run later and on another thread than
            // this loop.
            auto taken = std::make_shared<std::promise<void>>();
            auto was_taken = taken->get_future();
            // The scan gets a place and a callable instead of the transaction, and fetches the
            // content by running it. That run is the moment this back end waits for. It can be
            // done once: it moves the transaction out, and a promise can be set one time.
            arrived(place,
                    [taken, tx = std::move((*txs)[place])]() mutable
                    -> std::expected<elements::Transaction, Error> {
                        taken->set_value();
                        return std::move(tx);
                    });
            // The limit turns a scan that waits for the whole answer into a count instead of a
            // test that hangs.
            if (was_taken.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
                ++untaken;
            }
        }
        return {};
    }
    std::expected<std::vector<elements::Transaction>, Error> get_transactions(
        std::span<const elements::Txid>) override {
        // Keeps the test honest: by asking for all at once the scan would get round the waiting
        // above and pass for the wrong reason.
        ADD_FAILURE() << "the scan asks for the transactions as they come";
        return std::unexpected(error::Generic{"not asked so"});
    }
    // Read by the test after the scan and expected to be 0.
    std::atomic<int> untaken = 0;
};

TEST(FullScan, OpensEachTransactionWhileTheRestAreStillComing) {
    World w;
    pay_explicitly(w, 8);
    // The normal client's result, to show that handing over one by one changes nothing in the
    // update.
    const auto expected = w.scan(0, RewindPool{});
    ASSERT_TRUE(expected.has_value() && expected->has_value());
    RewindThreads two(2);
    // The cast gives both entries the same type, which the braced list needs to be deduced. With
    // the null one, the opening has to keep pace without any helper.
    for (const RewindPool* pool : {static_cast<const RewindPool*>(nullptr), &two.pool()}) {
        // A new back end for each pool, so the count belongs to one scan.
        OneByOneBackend backend(w.client);
        const auto scanned =
            full_scan_to_index_default(backend, w.purse, 0, pool ? *pool : RewindPool{});
        EXPECT_EQ(backend.untaken, 0);
        ASSERT_TRUE(scanned.has_value() && scanned->has_value());
        EXPECT_EQ(**scanned, **expected);
    }
}

// Hands over what it was given, in the order given, then answers the request with `outcome`.
class ScriptedBackend final : public ForwardingBackend {
public:
    using Item = std::pair<std::size_t, std::expected<elements::Transaction, Error>>;
    ScriptedBackend(BlockchainBackend& inner, std::vector<Item> items,
                    std::expected<void, Error> outcome)
        : ForwardingBackend(inner), items_(std::move(items)), outcome_(std::move(outcome)) {}
    std::expected<void, Error> get_transactions_as_they_come(
        std::span<const elements::Txid>, const TransactionArrived& arrived) override {
        // Moves the items out, so an object of this class answers one scan; the test makes a new
        // one each time.
        for (auto& [place, tx] : items_) {
            arrived(place, [tx = std::move(tx)]() mutable { return std::move(tx); });
        }
        // Given after all items were handed over, so the scan already has some content when it
        // learns that the request failed.
        return outcome_;
    }

private:
    std::vector<Item> items_;
    std::expected<void, Error> outcome_;
};

TEST(FullScan, FailsWithTheFirstFailureInTheOrderAskedWhateverTheOrderOfArrival) {
    World w;
    pay_explicitly(w, 8);
    std::vector<elements::Transaction> txs;
    {
        const auto scanned = w.scan(0, RewindPool{});
        ASSERT_TRUE(scanned.has_value() && scanned->has_value());
        // Taken in the order of the update, which is the order in which the scan asks, so an index
        // here is also a place.
        for (const auto& [txid, tx] : (**scanned).downloaded.txs) txs.push_back(tx);
    }
    // Three errors that differ from each other, so the result tells which failure was chosen.
    const Error mismatch{error::TxidMismatch{}};
    const Error encoding{error::ElementsEncode("the transaction ends early")};
    const Error refused{error::Generic{"refused by the server"}};
    // Without a failure the item is the right transaction for its place; with one the place is
    // answered by the error.
    auto item = [&](std::size_t place, const std::optional<Error>& failure = std::nullopt) {
        return failure ? ScriptedBackend::Item{place, std::unexpected(*failure)}
                       : ScriptedBackend::Item{place, txs[place]};
    };
    struct Case {
        std::string name;
        std::vector<ScriptedBackend::Item> items;
        std::expected<void, Error> outcome;
        Error expected;
    };
    const std::size_t last = txs.size() - 1;
    std::vector<Case> cases;
    {
        std::vector<ScriptedBackend::Item> items;
        // Counts down from the last place to 0 with an unsigned index, by testing before the
        // decrement. Place 5 fails first in time, then place 2; the scan has to report the one of
        // place 2.
        for (std::size_t place = last + 1; place-- > 0;) {
            items.push_back(item(place, place == 2   ? std::optional(mismatch)
                                        : place == 5 ? std::optional(encoding)
                                                     : std::nullopt));
        }
        cases.push_back({"two failures, the later one first", std::move(items), {}, mismatch});
    }
    {
        std::vector<ScriptedBackend::Item> items;
        // All others succeed, so an error at the very end must not be lost because the rest is
        // complete.
        for (std::size_t place = 0; place <= last; ++place)
            items.push_back(item(place, place == last ? std::optional(encoding) : std::nullopt));
        cases.push_back({"the last fails", std::move(items), {}, encoding});
    }
    // The failure of the request goes before that of an item, even though the bad item came
    // earlier.
    cases.push_back({"the request fails after some came, one of them bad",
                     {item(0), item(1, mismatch)},
                     std::unexpected(refused),
                     refused});
    {
        std::vector<ScriptedBackend::Item> items;
        // The last place is left out and the request still succeeds. The scan has to notice the
        // gap itself and name the missing transaction by its id.
        for (std::size_t place = 0; place < last; ++place) items.push_back(item(place));
        cases.push_back(
            {"one never comes",
             std::move(items),
             {},
             error::Generic{"the server's answer lacks transaction " +
                            (**w.scan(0, RewindPool{})).downloaded.txs[last].first.to_string()}});
    }
    RewindThreads two(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const RewindPool* pool : {static_cast<const RewindPool*>(nullptr), &two.pool()}) {
            // Gets copies of the items, since it uses them up and each row runs twice.
            ScriptedBackend backend(w.client, c.items, c.outcome);
            base::log::ScopedCapture log;
            const auto scanned =
                full_scan_to_index_default(backend, w.purse, 0, pool ? *pool : RewindPool{});
            ASSERT_FALSE(scanned.has_value());
            // Compares the whole error, so the text with the id of the missing transaction has to
            // match as well.
            EXPECT_EQ(scanned.error(), c.expected) << scanned.error().debug();
            // Nothing of the transactions is reported when the scan fails.
            EXPECT_EQ(log.sink().text().find("cannot unblind"), std::string::npos);
        }
    }
}

TEST(RewindPool, DoesWorkThatComesInOverTimeOnceEach) {
    RewindThreads three(3);
    // The empty pool shows that the thread in `run()` is enough, and the other that several
    // threads share the items without doing one twice.
    for (const RewindPool* pool : {static_cast<const RewindPool*>(nullptr), &three.pool()}) {
        constexpr std::size_t kItems = 200;
        // Atomic because items may be handled on different threads, and a double call of one item
        // would otherwise be a data race.
        std::vector<std::atomic<int>> calls(kItems);
        WorkQueue queue([&](std::size_t i) { ++calls[i]; }, pool ? *pool : RewindPool{});
        // Declared after the queue and the counters, so the thread is joined before either of them
        // is destroyed.
        std::jthread producer([&] {
            for (std::size_t i = 0; i < kItems; ++i) {
                queue.push(i);
                // Pauses after items 0, 50, 100 and 150, which gives the workers time to find the
                // queue empty before it is closed. An empty queue must not be taken for a finished
                // one.
                if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // Tells `run()` that nothing more will come; without it the call below would keep
            // waiting.
            queue.close();
        });
        // Returns after the close and after the last item is done, so the counters can be read
        // right away.
        queue.run();
        for (std::size_t i = 0; i < kItems; ++i) EXPECT_EQ(calls[i], 1) << i;
    }
}

TEST(RewindPool, FinishesWhenTheCallerIsThePoolsOnlyThread) {
    RewindThreads one_helper(2);
    const RewindPool& pool = one_helper.pool();
    // The result comes through a promise because the work runs on the pool's thread while the test
    // waits outside.
    std::promise<std::vector<int>> finished;
    auto result = finished.get_future();
    // The jobs asked for queue behind the job that asks for them.
    pool.spawn([&] {
        std::vector<int> calls(20, 0);
        // Called from the pool's own thread, so the helpers it asks for can't start before it
        // returns. It has to finish the work itself instead of waiting for them.
        for_each_index(
            calls.size(), [&](std::size_t i) { ++calls[i]; }, pool);
        finished.set_value(calls);
    });
    // A limit on the wait makes a deadlock show as a failed check.
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(result.get(), std::vector<int>(20, 1));
}

TEST(RewindPool, FinishesOnTheCallingThreadWhenNoJobRuns) {
    std::vector<std::move_only_function<void()>> held;
    // Takes every job and runs none, like a pool whose threads are all busy elsewhere.
    const RewindPool pool{
        [&](std::move_only_function<void()> job) { held.push_back(std::move(job)); }, 4};
    std::vector<int> calls(10, 0);
    // Returns with all ten done, although none of the helpers it asked for has started.
    for_each_index(
        calls.size(), [&](std::size_t i) { ++calls[i]; }, pool);
    // Plain integers are enough for the counters, as just this thread has worked on them so far.
    EXPECT_EQ(calls, std::vector<int>(10, 1));
    // Jobs that start after the work is done find none and touch nothing.
    ASSERT_EQ(held.size(), 4u);
    // By now `for_each_index` has returned, so a job may rely just on what it owns or shares, not
    // on that call's local variables.
    for (auto& job : held) job();
    EXPECT_EQ(calls, std::vector<int>(10, 1));
}

}  // namespace
}  // namespace zorv_purse::clients::blocking
