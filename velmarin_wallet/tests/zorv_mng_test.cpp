/*
 * Checks the account manager from the outside: requests go in through the fixture, and the
 * answers, log records and cache directories are compared with a chain the test builds itself.
 * Most tests pay a descriptor, start an account on it, update it through an Electrum client and
 * then query it; an account knows nothing of the chain before its first update. Two groups skip
 * the manager and call the confirmation count, the id texts and the account start directly. Height
 * arithmetic relies on the first mined block having height 1.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/src/log.h"
#include "velmarin_wallet/src/zorv_mng/accounts.h"
#include "velmarin_wallet/src/zorv_mng/manager.h"
#include "velmarin_wallet/tests/zorv_mng_fixture.h"

namespace {

using namespace zorv_mng_fixture;
using namespace std::chrono_literals;

TEST(ZorvMngConfirmations, CountsFromTheConfirmingBlock) {
    constexpr std::uint32_t kMax = 0xffffffff;
    struct Case {
        std::optional<std::uint32_t> height;
        std::uint32_t tip;
        std::uint32_t expected;
    };
    // The count is tip - height + 1, so height 100 under tip 150 gives 51. No height gives 0. A
    // tip below the height still gives 1, and height 0 under the largest tip stays at the maximum
    // where the + 1 would wrap to 0.
    for (const auto& c : std::vector<Case>{{std::nullopt, 100, 0},
                                           {100, 100, 1},
                                           {100, 99, 1},
                                           {100, 150, 51},
                                           {0, kMax, kMax}}) {
        EXPECT_EQ(zm::confirmations(c.height, c.tip), c.expected)
            << c.height.value_or(0) << " under " << c.tip;
    }
}

// The type name is part of the text, so an account and a client with the same number stay
// distinguishable.
TEST(ZorvMngIds, PrintTheirTypeAndNumber) {
    EXPECT_EQ(zm::debug_text(zm::AccountId{3}), "AccountId(3)");
    EXPECT_EQ(zm::debug_text(zm::ElectrumId{1}), "ElectrumId(1)");
}

using ZorvMng = Manager;

TEST_F(ZorvMng, CountsAccountIdsAndElectrumIdsApartAndNeverReusesThem) {
    const auto descriptor = descriptor_of();
    EXPECT_EQ(start(descriptor).value, 1u);
    EXPECT_EQ(start(descriptor).value, 2u);
    // Stopping account 1 leaves a gap: the next start gets 3, so an old id cannot come to mean
    // another account.
    ok<zm::response::StopAccount>(zm::request::StopAccount{zm::AccountId{1}});
    EXPECT_EQ(start(descriptor).value, 3u);
    // The clients start from 1 again although three accounts came before, so the two counters are
    // separate.
    EXPECT_EQ(electrum().value, 1u);
    EXPECT_EQ(electrum().value, 2u);
}

TEST_F(ZorvMng, ACacheDirectoryThatIsAFileFailsAndRegistersNothing) {
    const auto file = dir_.path() / "file";
    // The temporary stream closes at the end of this statement, so the file is there before the
    // request is sent.
    std::ofstream(file) << "x";
    auto result = call(start_request(descriptor_of(), file));
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(std::holds_alternative<zorv_purse::error::StdIOError>(result.error().kind));
    EXPECT_EQ(result.error().what(), "FileStore root path is a file");
    // The failed start used up no id, so the first account that does start is number 1.
    EXPECT_EQ(start(descriptor_of()).value, 1u);
}

TEST_F(ZorvMng, AnswersStopsAtOnceWhileEarlierJobsStillRun) {
    const auto account = start(descriptor_of());
    const auto client = electrum();
    // Holds back one history answer for 300 ms, so that the update is still busy when the stops
    // are sent.
    server_.inject({fake_electrum::AnswerSlowly{300ms}, "blockchain.scripthash.get_history", 1});
    // Sent directly, because the fixture's update() would wait for the answer and leave nothing
    // running to overtake.
    const auto update = send(zm::request::UpdateAccount{std::nullopt, account, client});
    // Gives the update time to begin before the stops arrive. The pause has to stay well below the
    // 300 ms delay.
    std::this_thread::sleep_for(50ms);
    const auto stop_account = send(zm::request::StopAccount{account});
    const auto stop_electrum = send(zm::request::StopElectrum{client});
    EXPECT_TRUE(answers_.wait(stop_account).has_value());
    EXPECT_TRUE(answers_.wait(stop_electrum).has_value());
    // The update keeps its own references and still completes.
    EXPECT_TRUE(answers_.wait(update).has_value());
    // The ids are 1 for the account, 2 for the client, 3 for the update, and 4 and 5 for the
    // stops, so the expected order is 1, 2, 4, 5, 3.
    EXPECT_EQ(answers_.order(),
              (std::vector<zm::ReqId>{1, 2, stop_account, stop_electrum, update}));
}

TEST_F(ZorvMng, HandsOutReceiveAddressesInAWindowBeyondTheFirstUnused) {
    const auto descriptor = descriptor_of();
    // Index 0 and 1 receive payments, so the first unused index is 2.
    builder_.pay({pay_to(descriptor, Chain::External, 0, 1000),
                  pay_to(descriptor, Chain::External, 1, 1000)});
    // last is the index stored by an earlier run, and handed lists what successive requests must
    // return. An account steps on from the last index it gave, as long as the next one is within
    // the window.
    struct Case {
        std::optional<std::uint32_t> last;
        std::vector<std::uint32_t> handed;
    };
    // With first unused index 2 the window is 2 to 21. Stored index 20 leads to 21, then 22 falls
    // outside and it starts over at 2. The largest stored index has no successor and also leads to
    // 2.
    const std::vector<Case> cases = {
        {std::nullopt, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {0, {2, 3}},       // a stored index below the first unused one
        {20, {21, 2, 3}},  // 21 is the last of the window 2..21
        {21, {2, 3}},      // the window is used up: back to the first unused
        {0xffffffff, {2}},
    };
    const auto client = electrum();
    for (const auto& c : cases) {
        // 12345 only marks the case without a stored index in a failure message.
        SCOPED_TRACE(c.last.value_or(12345));
        const auto account = start(descriptor, c.last);
        // The account learns of the two payments here. They are not mined, so an unconfirmed
        // payment is enough to make an address count as used.
        update(account, client);
        for (std::uint32_t expected : c.handed) {
            const auto got = ok<zm::response::Address>(zm::request::Address{account});
            EXPECT_EQ(got.index, expected);
            EXPECT_EQ(got.address, address_of(descriptor, expected));
        }
        ok<zm::response::StopAccount>(zm::request::StopAccount{account});
    }
}

// The tip ends at height 5. deep is in block 1 with 5 confirmations, two in block 3 with 2, one in
// block 5 with 1, and the last payment has none.
TEST_F(ZorvMng, FiltersTransactionsByConfirmationsOrId) {
    const auto descriptor = descriptor_of();
    const auto deep = builder_.pay({pay_to(descriptor, Chain::External, 0, 1000)});
    builder_.mine();
    builder_.mine();
    const auto two = builder_.pay({pay_to(descriptor, Chain::External, 1, 1000)});
    builder_.mine();
    builder_.mine();
    const auto one = builder_.pay({pay_to(descriptor, Chain::External, 2, 1000)});
    builder_.mine();
    const auto unconfirmed = builder_.pay({pay_to(descriptor, Chain::External, 3, 1000)});
    const auto account = start(descriptor);
    update(account, electrum());

    // Compares as sets, so the test does not depend on the order of the list.
    const auto ids = [](const std::vector<zm::TxInfo>& txs) {
        std::set<elements::Txid> out;
        for (const auto& tx : txs) out.insert(tx.txid);
        return out;
    };
    EXPECT_EQ(ids(list_txs(account)), (std::set<elements::Txid>{deep, two, one, unconfirmed}));
    // The number is an exclusive upper limit: below 2 confirmations means 1 or 0, which leaves out
    // the transaction that has exactly 2.
    EXPECT_EQ(ids(list_txs(account, zm::ListTxsFilter{{}, 2})),
              (std::set<elements::Txid>{one, unconfirmed}));
    // A listed id is added whatever its depth, so deep appears with its 5 confirmations.
    EXPECT_EQ(ids(list_txs(account, zm::ListTxsFilter{{deep}, 2})),
              (std::set<elements::Txid>{deep, one, unconfirmed}));
    // No count is below 0, so limit 0 without ids matches nothing, not even the unconfirmed
    // payment.
    EXPECT_EQ(ids(list_txs(account, zm::ListTxsFilter{{}, 0})), (std::set<elements::Txid>{}));
}

TEST_F(ZorvMng, ListsTheAccountsTransactionsWithTheirSecrets) {
    const auto descriptor = descriptor_of();
    // One transaction pays both chains in two assets, so the balance must cover the change chain
    // and keep the assets apart.
    const auto txid = builder_.pay({pay_to(descriptor, Chain::External, 0, 7000),
                                    pay_to(descriptor, Chain::Internal, 0, 300, other_asset())});
    builder_.mine();
    const auto account = start(descriptor);
    update(account, electrum());
    const auto txs = ok<zm::response::ListTxs>(zm::request::ListTxs{std::nullopt, account});
    ASSERT_EQ(txs.txs.size(), 1u);
    const auto& tx = txs.txs[0];
    EXPECT_EQ(tx.txid, txid);
    EXPECT_EQ(tx.height, 1u);
    EXPECT_EQ(txs.tip_height, 1u);
    EXPECT_EQ(tx.balance, (std::map<elements::AssetId, std::int64_t>{{policy_asset(), 7000},
                                                                     {other_asset(), 300}}));
    ASSERT_EQ(tx.unblinded.size(), 2u);
    // The secrets are expected in output order, equal to those the builder blinded the outputs
    // with.
    EXPECT_EQ(tx.unblinded[0], builder_.secrets({txid, 0}));
    EXPECT_EQ(tx.unblinded[1], builder_.secrets({txid, 1}));
}

TEST_F(ZorvMng, AConfirmationAloneClearsTheCachedListAndATipAloneKeepsIt) {
    const auto descriptor = descriptor_of();
    const auto txid = builder_.pay({pay_to(descriptor, Chain::External, 0, 1000)});
    const auto account = start(descriptor);
    const auto client = electrum();
    const auto first = update(account, client);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->new_txids, std::vector<elements::Txid>{txid});
    EXPECT_TRUE(first->txs_changed);
    // Reads the list while the payment is unconfirmed. If that list were kept past the next
    // update, the height check after the block would fail.
    EXPECT_EQ(list_txs(account).at(0).height, std::nullopt);

    const auto height = builder_.mine();
    const auto confirmed = update(account, client);
    ASSERT_TRUE(confirmed.has_value());
    EXPECT_TRUE(confirmed->new_txids.empty());
    // txs_changed stays false although the payment was just confirmed. A caller that relies on it
    // alone would miss the new height.
    EXPECT_FALSE(confirmed->txs_changed);
    EXPECT_EQ(confirmed->height, height);
    EXPECT_EQ(confirmed->tip_hash, elements::block_hash(builder_.header(height)));
    EXPECT_EQ(list_txs(account).at(0).height, height);

    // Two more blocks bring the tip to height + 2, so the payment now has 2 + 1 = 3 confirmations.
    builder_.mine();
    builder_.mine();
    const auto tip_only = update(account, client);
    ASSERT_TRUE(tip_only.has_value());
    EXPECT_FALSE(tip_only->txs_changed);
    // The tip in the answer has to be the new one even though no transaction changed, since the
    // confirmation filter counts from it.
    const auto listed =
        ok<zm::response::ListTxs>(zm::request::ListTxs{zm::ListTxsFilter{{}, 3}, account});
    EXPECT_EQ(listed.tip_height, height + 2);
    EXPECT_TRUE(listed.txs.empty()) << "3 confirmations are not below 3";
}

TEST_F(ZorvMng, ListsUsedAddressesAndTheFirstUnusedOne) {
    const auto descriptor = descriptor_of();
    const auto client = electrum();
    const auto fresh = start(descriptor);
    update(fresh, client);
    const auto none = ok<zm::response::ListAddresses>(zm::request::ListAddresses{fresh});
    ASSERT_EQ(none.addresses.size(), 1u);
    // The fields are address, index, internal flag and number of outputs. An account without
    // payments still lists receive address 0.
    EXPECT_EQ(none.addresses[0], (zm::AddressInfo{address_of(descriptor, 0), 0, false, 0}));

    // Index 0 stays unpaid and index 1 is paid twice, which separates the first unused address
    // from the lowest unpaid one.
    builder_.pay({pay_to(descriptor, Chain::External, 1, 1000),
                  pay_to(descriptor, Chain::External, 1, 2000),
                  pay_to(descriptor, Chain::Internal, 0, 3000)});
    const auto used = start(descriptor);
    update(used, client);
    const auto listed = ok<zm::response::ListAddresses>(zm::request::ListAddresses{used});
    // Receive entries come first, then change. Index 0 is missing because the first unused index
    // follows the highest used one, and no unused change address is added.
    ASSERT_EQ(listed.addresses.size(), 3u);
    EXPECT_EQ(listed.addresses[0].index, 1u);
    EXPECT_EQ(listed.addresses[0].outputs, 2u);
    EXPECT_FALSE(listed.addresses[0].internal);
    EXPECT_EQ(listed.addresses[1].index, 2u) << "the first unused receive address";
    EXPECT_EQ(listed.addresses[1].outputs, 0u);
    EXPECT_TRUE(listed.addresses[2].internal);
    EXPECT_EQ(listed.addresses[2].outputs, 1u);
}

TEST_F(ZorvMng, GivesChangeAddressesOnlyToAccountsWithAChangeChain) {
    const auto two_paths = start(descriptor_of());
    const auto change = ok<zm::response::ChangeAddress>(zm::request::ChangeAddress{two_paths});
    EXPECT_EQ(change.address, *descriptor_of().inner_address(0, elements::Network::ElementsRegtest,
                                                             Chain::Internal));

    const auto two_path_descriptor = descriptor_of();
    auto single_text = two_path_descriptor.confidential()->to_string();
    // The checksum after "#" covers the whole text, so it has to go before the text is edited.
    single_text = single_text.substr(0, single_text.find('#'));
    // Replaces the five characters of "<0;1>", the pair of receive and change paths, with the
    // receive path alone.
    single_text.replace(single_text.find("<0;1>"), 5, "0");
    const auto single = start(parse(single_text));
    EXPECT_EQ(fails(zm::request::ChangeAddress{single}),
              "the account has no change addresses of its own");
}

TEST_F(ZorvMng, ChecksAServerWithAClientOfItsOwn) {
    builder_.mine();
    builder_.mine();
    // Needed here because no account is updated, and it is update() that otherwise serves the
    // builder's chain.
    serve();
    const auto checked =
        ok<zm::response::CheckElectrum>(zm::request::CheckElectrum{electrum_params()});
    EXPECT_EQ(checked.genesis, elements::block_hash(builder_.header(0)));
    EXPECT_EQ(checked.height, 2u);
    EXPECT_EQ(electrum().value, 1u) << "the check registered no client";

    // With the block header requests answered by an error, the check must fail as a whole.
    server_.inject({fake_electrum::AnswerError{R"({"code":-1,"message":"no header"})"},
                    "blockchain.block.header", 4});
    EXPECT_FALSE(call(zm::request::CheckElectrum{electrum_params()}).has_value());
}

TEST_F(ZorvMng, RebuildsACacheWhoseStoredUpdatesDoNotReplay) {
    const auto descriptor = descriptor_of();
    builder_.pay({pay_to(descriptor, Chain::External, 0, 1000)});
    builder_.mine();
    // A second asset and an unconfirmed payment, so the rebuilt account has more to restore than
    // one confirmed coin.
    builder_.pay({pay_to(descriptor, Chain::External, 1, 2500, other_asset())});
    const auto path = dir_.path() / "cache";
    const auto client = electrum();
    const auto account = start(descriptor, std::nullopt, path);
    update(account, client);
    const auto before = list_txs(account);
    const auto utxos_before = ok<zm::response::ListUtxos>(zm::request::ListUtxos{account}).utxos;
    ASSERT_EQ(before.size(), 2u);
    // Stopped before the files are touched, so the next start has to read them from the directory
    // again.
    ok<zm::response::StopAccount>(zm::request::StopAccount{account});

    // Damage every stored update, and leave a directory and a link that must survive.
    std::size_t damaged = 0;
    // Runs before the directory and the link are added, as they must not be damaged: writing
    // through the link would overwrite the file outside.
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        std::ofstream(entry.path(), std::ios::binary | std::ios::trunc) << "not an update";
        ++damaged;
    }
    ASSERT_GT(damaged, 0u);
    std::filesystem::create_directory(path / "kept");
    std::ofstream(dir_.path() / "outside") << "x";
    // The link points out of the cache, so the checks below can tell removing cache files from
    // following a link to a file elsewhere.
    std::filesystem::create_symlink(dir_.path() / "outside", path / "link");

    base::log::ScopedCapture capture;
    const auto restarted = start(descriptor, std::nullopt, path);
    EXPECT_NE(capture.sink().text().find("can't load the wallet cache \"" + path.string() +
                                         "\", rebuilding it: "),
              std::string::npos)
        << capture.sink().text();
    // Still empty before an update: nothing of the damaged files was taken over, and starting does
    // not fetch from the server.
    EXPECT_TRUE(list_txs(restarted).empty());
    EXPECT_TRUE(std::filesystem::exists(path / "kept"));
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "outside"));
    EXPECT_TRUE(std::filesystem::is_symlink(path / "link"));

    update(restarted, client);
    // One update must bring back the same transactions and coins as before the damage, in the same
    // order.
    EXPECT_EQ(list_txs(restarted), before);
    EXPECT_EQ(ok<zm::response::ListUtxos>(zm::request::ListUtxos{restarted}).utxos, utxos_before);
}

TEST_F(ZorvMng, ReplaysStoredUpdatesAtTheNextStart) {
    const auto descriptor = descriptor_of();
    builder_.pay({pay_to(descriptor, Chain::External, 0, 1000)});
    const auto path = dir_.path() / "cache";
    const auto account = start(descriptor, std::nullopt, path);
    update(account, electrum());
    const auto before = list_txs(account);
    ok<zm::response::StopAccount>(zm::request::StopAccount{account});
    const auto again = start(descriptor, std::nullopt, path);
    // No update was made since the restart, so the list can only come from the files in the
    // directory.
    EXPECT_EQ(list_txs(again), before);
}

TEST_F(ZorvMng, LogsTheEndOfItsLoopOnceTheHandleIsGoneAndQueuedRequestsAreDone) {
    // Starts before the handle is dropped, so the record of the loop's end cannot be missed.
    base::log::ScopedCapture capture;
    // Still taken from the queue and started; its answer would come through the loop, which
    // is gone by then, so none comes.
    send(start_request(descriptor_of(), dir_.path() / "a"));
    mng_.reset();
    // The loop ends on another thread, so the log is polled, at most 200 times 10 ms or about 2
    // seconds. The assertion below decides whether the record came.
    for (int i = 0;
         i < 200 && capture.sink().text().find("stop wallet mng loop") == std::string::npos; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    const auto records = capture.sink().records();
    const auto found = std::find_if(records.begin(), records.end(), [](const auto& r) {
        return r.message == "stop wallet mng loop";
    });
    ASSERT_NE(found, records.end());
    EXPECT_EQ(found->level, base::log::Level::Debug);
    EXPECT_EQ(found->target, "velmarin_wallet::zorv_mng");
}

TEST(ZorvMngStartAccount, WaitsForACacheDirectoryStillHeldAndGivesUpAfterTheLimit) {
    testing_temp_dir::TempDir dir;
    const zm::StartAccountRequest request{descriptor_of(), regtest(), dir.path() / "c",
                                          std::nullopt};
    // All three starts share this guard and one request, so they compete for the same directory.
    zm::PathGuard guard;
    // held keeps the first wallet alive, and with it the directory in use, until the release
    // thread resets it.
    auto held = zm::start_account(request, guard, {});
    ASSERT_TRUE(held.has_value());

    {
        base::log::ScopedCapture capture;
        const auto started = std::chrono::steady_clock::now();
        auto second = zm::start_account(request, guard, {.limit = 150ms, .poll = 10ms});
        // Checks the lower bound only, since a busy machine may take longer than the limit.
        EXPECT_GE(std::chrono::steady_clock::now() - started, 150ms);
        ASSERT_FALSE(second.has_value());
        EXPECT_EQ(second.error().what(), "the wallet cache \"" + request.path.string() +
                                             "\" is in use by another account");
        std::size_t waits = 0;
        for (const auto& r : capture.sink().records()) {
            if (r.message == "the wallet cache \"" + request.path.string() +
                                 "\" is still in use, waiting for it") {
                ++waits;
                EXPECT_EQ(r.level, base::log::Level::Debug);
            }
        }
        // A limit of 150 ms with a poll every 10 ms allows about 15 tries, but the wait may be
        // logged only once.
        EXPECT_EQ(waits, 1u);
    }

    // Released while the next start waits: it succeeds as soon as the wallet is gone.
    std::jthread release([&] {
        std::this_thread::sleep_for(50ms);
        held->reset();
    });
    // The limit is far above the 50 ms until the release, so a slow machine does not turn the wait
    // into a failure.
    auto third = zm::start_account(request, guard, {.limit = 5000ms, .poll = 10ms});
    EXPECT_TRUE(third.has_value()) << third.error().what();
}

}  // namespace
