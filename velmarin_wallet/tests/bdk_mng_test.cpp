/*
 * Drives the account manager through its request and answer interface and checks ids, stores,
 * address choice, scans, listings and connections. Each fixture test gets its own manager, server
 * and directory, so request, account and client ids start at 1 again. The usual path is to build
 * payments with the chain builder, start an account and a client, update, and then compare the
 * answers with scripts and addresses derived separately from the descriptor. A payment stays
 * invisible to an account until an update has run. Several tests also count log messages, which
 * makes the moment a capture is opened part of the check.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/src/log.h"
#include "platform/codec/src/display.h"
#include "platform/net/src/tls.h"
#include "testing/fakes/fake_socks5/src/proxy.h"
#include "testing/support/test_ca/src/test_ca.h"
#include "velmarin_wallet/tests/bdk_mng_fixture.h"

namespace {

using namespace bdk_mng_fixture;
using namespace std::chrono_literals;

// Keeps only records of exactly this level and of the manager's own target, so the tests can
// compare whole lists without being disturbed by other modules' logging.
std::vector<std::string> messages(base::log::ScopedCapture& capture, base::log::Level level) {
    std::vector<std::string> out;
    for (const auto& r : capture.sink().records()) {
        if (r.level == level && r.target == "velmarin_wallet::bdk_mng") out.push_back(r.message);
    }
    return out;
}

TEST(BdkMngTexts, IdsAndErrorsShowAsTheirTexts) {
    EXPECT_EQ(bm::debug_text(bm::AccountId{3}), "AccountId(3)");
    EXPECT_EQ(bm::debug_text(bm::ElectrumId{1}), "ElectrumId(1)");
    EXPECT_EQ(bm::Error::other("no recipients").what(), "no recipients");
    // The amount needed comes first and the amount available second; swapping them would still
    // compile and only the text would show it.
    EXPECT_EQ((bm::Error{bm::Error::InsufficientFunds{201'000, 100'000}}.what()),
              "insufficient funds: 201000 sats needed, 100000 sats available");
    // The same error object supplies the expected text, so the check covers the prefix and the
    // unchanged inner message, not the wording of the Electrum client.
    const auto refused = electrum::Error::of(electrum::Error::Kind::Connect, "127.0.0.1:1", "x");
    EXPECT_EQ(bm::Error{bm::Error::Electrum{refused}}.what(), "electrum error: " + refused.what());
    EXPECT_EQ(bm::Error{bm::Error::Io{std::make_error_code(std::errc::permission_denied)}}.what(),
              "IO error: Permission denied");
}

using BdkMng = Manager;

// Ids name accounts and clients in later requests, so giving a freed id to a new account could
// send an old request to the wrong one. Stopping account 1 while 2 runs must therefore lead to 3.
TEST_F(BdkMng, CountsAccountIdsAndElectrumIdsApartAndNeverReusesThem) {
    const auto descriptor = descriptor_of(BtcAccount::P2wpkh);
    EXPECT_EQ(start(descriptor).value, 1u);
    EXPECT_EQ(start(descriptor).value, 2u);
    stop(bm::AccountId{1});
    EXPECT_EQ(start(descriptor).value, 3u);
    // Three accounts have been started by now, and the first client still gets 1, which shows that
    // the two counters are separate.
    EXPECT_EQ(electrum().value, 1u);
    EXPECT_EQ(electrum().value, 2u);
    ok<bm::response::StopElectrum>(bm::request::StopElectrum{bm::ElectrumId{1}});
    EXPECT_EQ(electrum().value, 3u);
}

TEST_F(BdkMng, AnswersStopsAtOnceWhileEarlierJobsStillRun) {
    const auto account = start(descriptor_of(BtcAccount::P2wpkh));
    const auto client = electrum();
    // Holding back a history answer for 300 ms keeps the update running well past the 50 ms sleep
    // below, so both stops arrive while it is in progress.
    server_.inject({fake_electrum::AnswerSlowly{300ms}, "blockchain.scripthash.get_history", 1});
    const auto update = send(bm::request::UpdateAccount{account, client});
    // Gives the update time to get under way before the stops are sent.
    std::this_thread::sleep_for(50ms);
    const auto stop_account = send(bm::request::StopAccount{account});
    const auto stop_electrum = send(bm::request::StopElectrum{client});
    EXPECT_TRUE(answers_.wait(stop_account).has_value());
    EXPECT_TRUE(answers_.wait(stop_electrum).has_value());
    // The update keeps its own references and still completes.
    EXPECT_TRUE(answers_.wait(update).has_value());
    // Ids 1 and 2 are the two starts, the update is 3 and the stops are 4 and 5. The expected
    // order is thus 1, 2, 4, 5, 3: the stops overtake the job that was sent before them.
    EXPECT_EQ(answers_.order(),
              (std::vector<bm::ReqId>{1, 2, stop_account, stop_electrum, update}));
}

TEST_F(BdkMng, ASecondStartOnOneFileWaitsForTheFirstAccountAndThenGivesUp) {
    const auto descriptor = descriptor_of(BtcAccount::P2wpkh);
    // Taken once and passed to each start, because a path left to the helper would change with
    // every request and the starts would not meet on one file.
    const auto path = fresh_path();
    const auto first = start(descriptor, std::nullopt, path);
    // Opened after the first start, so the messages counted below belong to the second start
    // alone.
    base::log::ScopedCapture capture;
    // The first account still runs, so this call blocks for the fixture's whole 400 ms wait before
    // it fails.
    EXPECT_EQ(fails(start_request(descriptor, path)), "the bitcoin wallet cache " +
                                                          codec::quoted(path.string()) +
                                                          " is in use by another account");
    // The file is polled every 20 ms during the wait, yet the message must appear once, not once
    // per poll.
    EXPECT_EQ(messages(capture, base::log::Level::Debug),
              std::vector<std::string>{"the bitcoin wallet cache " + codec::quoted(path.string()) +
                                       " is still in use, waiting for it"});

    // Stopped while the second start waits: that start goes on with the file.
    const auto second = send(start_request(descriptor, path));
    // Long enough for the second start to find the file busy and poll a few times, and far below
    // the 400 ms after which it would give up.
    std::this_thread::sleep_for(60ms);
    stop(first);
    const auto opened = answers_.wait(second);
    ASSERT_TRUE(opened.has_value()) << opened.error().what();
    // The refused start in between used up no account id, so this one gets 2.
    EXPECT_EQ(std::get<bm::response::StartAccount>(*opened).account_id.value, 2u);
}

TEST_F(BdkMng, CreatesTheStoreAndItsDirectoryAndKeepsTheRevealedAddresses) {
    const auto descriptor = descriptor_of(BtcAccount::P2tr);
    // Neither directory exists yet. Once x.bdk is a regular file, a path below it can't get a
    // parent directory, which the last check relies on.
    const auto path = dir_.path() / "bitcoin" / "deeper" / "x.bdk";
    const auto account = start(descriptor, std::nullopt, path);
    EXPECT_EQ(address(account).index, 0u);
    // Change addresses count on their own chain: the receive address handed out above does not
    // move the change index from 0.
    const auto change = ok<bm::response::ChangeAddress>(bm::request::ChangeAddress{account});
    EXPECT_EQ(change.address, address_of(descriptor, Keychain::Internal, 0));
    stop(account);
    // Read only after the stop, when the account is done with its file. The marker at the start is
    // 14 bytes long, and the same length is used for the buffer and the read.
    std::ifstream file(path, std::ios::binary);
    std::string magic(14, '\0');
    file.read(magic.data(), 14);
    EXPECT_EQ(magic, "velmarin_btc_1");

    // Reopened from the file: the change address is still the unused one.
    const auto again = start(descriptor, std::nullopt, path);
    EXPECT_EQ(ok<bm::response::ChangeAddress>(bm::request::ChangeAddress{again}).address,
              address_of(descriptor, Keychain::Internal, 0));
    // A directory that cannot be made.
    EXPECT_TRUE(fails(start_request(descriptor, path / "y")).starts_with("IO error: "));
}

// The window starts right after the highest used index and is 20 long. Repeated requests walk
// through it and start over at its beginning, so handed-out addresses don't run further and
// further ahead of the used ones.
TEST_F(BdkMng, HandsOutReceiveAddressesInAWindowBeyondTheFirstUnused) {
    const auto descriptor = descriptor_of(BtcAccount::P2wpkh);
    const auto client = electrum();
    {
        // A new account: 0 to 19, then 0 again.
        const auto account = start(descriptor);
        // Nothing has been paid, so the window is 0 to 19 and the twenty-first request below comes
        // back to 0.
        for (std::uint32_t expected = 0; expected < 20; ++expected) {
            const auto got = address(account);
            ASSERT_EQ(got.index, expected);
            EXPECT_EQ(got.address, address_of(descriptor, Keychain::External, expected));
        }
        EXPECT_EQ(address(account).index, 0u);
        stop(account);
    }
    // A payment to index 5 moves the start of the window to 6, even though 0 to 4 have received
    // nothing. The window is then 6 to 25.
    builder_.pay({pay_to(descriptor, Keychain::External, 5, 10'000)});
    struct Case {
        std::optional<std::uint32_t> last;
        std::vector<std::uint32_t> handed;
    };
    // The next candidate is the last handed-out index plus one, taken only if it lies in the
    // window. With 2 the candidate 3 is too low, so 6 and then 7 follow; with 24 the candidate 25
    // still fits, and the request after it wraps to 6.
    const std::vector<Case> cases = {
        {2, {6, 7}},        // below the first unused index
        {30, {6}},          // 31 is not below 6 + 20
        {24, {25, 6}},      // 25 is the last of the window 6..25
        {0xffffffff, {6}},  // no overflow
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(*c.last);
        // Every case starts on a new file, so the position comes from the passed index alone and
        // not from what an earlier case stored.
        const auto account = start(descriptor, c.last);
        // Has to come before the address requests: without it the account would not know of the
        // payment and its window would start at 0.
        update(account, client);
        for (std::uint32_t expected : c.handed) EXPECT_EQ(address(account).index, expected);
        stop(account);
    }
}

// A store that does not fit or does not parse must not keep an account from starting, as its
// contents can be fetched again from the server. The loss is reported by one warning, and the new
// store must work like one of a new account.
TEST_F(BdkMng, RebuildsAStoreThatCannotBeLoadedWithOneWarning) {
    const auto descriptor = descriptor_of(BtcAccount::P2wpkh);
    // One payment serves all cases, since each rebuilt account has to find it again from nothing.
    const auto txid = builder_.pay({pay_to(descriptor, Keychain::External, 3, 10'000)});
    builder_.mine();
    const auto client = electrum();
    struct Case {
        std::string name;
        // Writes the damaged file at the path.
        std::function<void(const std::filesystem::path&)> damage;
    };
    // Makes a store that is intact but belongs to something else, by running a real account on the
    // path. The returned function keeps copies of the arguments, because it is called long after
    // this one has returned.
    const auto written_by = [this](std::string other, bitcoin::Network network) {
        return [this, other, network](const std::filesystem::path& path) {
            // Sent as a request of its own because the start helper has no parameter for the
            // network. The stop is needed so that the file is free for the start under test.
            stop(ok<bm::response::StartAccount>(start_request(other, path, std::nullopt, network))
                     .account_id);
        };
    };
    // Makes a valid store of the right descriptor with one revealed address, then changes its
    // bytes, so the edit is the only thing wrong with the file.
    const auto edited = [this, descriptor](std::function<void(std::string&)> edit) {
        return [this, descriptor, edit](const std::filesystem::path& path) {
            const auto account = start(descriptor, std::nullopt, path);
            address(account);
            stop(account);
            std::string bytes;
            {
                // The inner block closes the input stream before the same path is written again.
                std::ifstream in(path, std::ios::binary);
                bytes.assign(std::istreambuf_iterator<char>(in), {});
            }
            edit(bytes);
            // The stream is a temporary, so it is flushed and closed at the end of this statement,
            // before the account is started on the file.
            std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        };
    };
    // The first two are well-formed stores whose descriptor or network does not match. The last
    // two have the right owner but damaged bytes: three missing at the end, or a capital first
    // letter in the marker.
    const std::vector<Case> cases = {
        {"another descriptor",
         written_by(descriptor_of(BtcAccount::P2tr), bitcoin::Network::Regtest)},
        {"another network", written_by(descriptor, bitcoin::Network::Signet)},
        {"truncated", edited([](std::string& b) { b.resize(b.size() - 3); })},
        {"bad magic", edited([](std::string& b) { b[0] = 'V'; })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = fresh_path();
        c.damage(path);
        // Opened after the damage is done, so that only the start under test is counted.
        base::log::ScopedCapture capture;
        const auto account = start(descriptor, std::nullopt, path);
        const auto warnings = messages(capture, base::log::Level::Warn);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_TRUE(warnings[0].starts_with("can't load the bitcoin wallet cache " +
                                            codec::quoted(path.string()) + ", rebuilding it: "))
            << warnings[0];
        // Empty again, and its first update is a full scan that finds the payment at index 3.
        EXPECT_TRUE(list_txs(account).empty());
        // Index 3 was not handed out by the new store, so looking at revealed scripts alone would
        // not reach the payment. Finding it shows that the rebuilt account scans from the
        // beginning.
        const auto found = update(account, client);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->new_txids, std::vector<bitcoin::Txid>{txid});
        stop(account);
        // The rebuilt file loads without a warning.
        base::log::ScopedCapture again;
        // Stopping at once is enough: the warning, if there were one, would be logged by the
        // start.
        stop(start(descriptor, std::nullopt, path));
        EXPECT_TRUE(messages(again, base::log::Level::Warn).empty());
    }
}

// Follows one account through a full scan, a sync with a confirmation, a sync without news and a
// sync that only moves the tip. The request batches seen by the server tell the two kinds of
// update apart.
TEST_F(BdkMng, ScansFullyFirstThenSyncsTheRevealedScripts) {
    const auto descriptor = descriptor_of(BtcAccount::P2shWpkh);
    // Change index 12 is paid although no address of the change chain was handed out, so only a
    // scan with a gap limit can find it.
    const auto paid = builder_.pay({pay_to(descriptor, Keychain::External, 0, 10'000),
                                    pay_to(descriptor, Keychain::Internal, 12, 4'000)});
    const auto account = start(descriptor);
    const auto client = electrum();

    const auto first = update(account, client);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->new_txids, std::vector<bitcoin::Txid>{paid});
    EXPECT_TRUE(first->txs_changed);
    // The payment has not been mined, so the tip is still the genesis block at height 0.
    EXPECT_EQ(first->height, 0u);
    EXPECT_EQ(first->tip_hash, bitcoin::genesis_block_hash(bitcoin::Network::Regtest));
    // Receive chain 0-29 (the gap ends at 20), change chain 0-39 (it ends at 32): batches of 10.
    const auto scanned = fake_electrum::batch_sizes(server_, "blockchain.scripthash.get_history");
    // Three batches for the receive chain and four for the change chain make the seven expected
    // here.
    EXPECT_EQ(scanned, std::vector<std::size_t>(7, 10));
    // The full scan fetched the payment, not the faucet coin it spends: no fee yet.
    EXPECT_EQ(list_txs(account).at(0).fee, std::nullopt);

    // Then syncs of the revealed scripts, receive 0 and change 0..12, in batches of 10, which
    // fetch the spent faucet coin: the fee is known.
    const auto height = builder_.mine();
    const auto confirmed = update(account, client);
    // The server counts from its start, so this list still begins with the seven batches of the
    // full scan; the comparison below skips them.
    const auto synced = fake_electrum::batch_sizes(server_, "blockchain.scripthash.get_history");
    // One receive script and thirteen change scripts are 14 in all, which gives a batch of 10 and
    // one of 4.
    EXPECT_EQ(std::vector<std::size_t>(synced.begin() + scanned.size(), synced.end()),
              (std::vector<std::size_t>{10, 4}));
    ASSERT_TRUE(confirmed.has_value());
    // The transaction was already known, so it is not reported as new, but its move into a block
    // still counts as a change to the history.
    EXPECT_TRUE(confirmed->new_txids.empty());
    EXPECT_TRUE(confirmed->txs_changed);
    EXPECT_EQ(confirmed->height, height);
    EXPECT_EQ(list_txs(account).at(0).fee, fake_electrum::BitcoinBuilder::kDefaultFee);

    // Nothing new: no update. A tip alone is an update without history changes.
    EXPECT_EQ(update(account, client), std::nullopt);
    builder_.mine();
    const auto tip_only = update(account, client);
    ASSERT_TRUE(tip_only.has_value());
    EXPECT_TRUE(tip_only->new_txids.empty());
    // A new block changes confirmation counts but no transaction of the account, so the flag stays
    // false while the update itself is still reported.
    EXPECT_FALSE(tip_only->txs_changed);
    EXPECT_EQ(tip_only->height, height + 1);
    EXPECT_EQ(tip_only->tip_hash, bitcoin::BlockHash(builder_.block_hash(height + 1).bytes));
}

// Blocks that do not connect to the account's own genesis must be rejected as a whole, so that
// transactions of a foreign chain do not get into the store.
TEST_F(BdkMng, AnUpdateFromAnotherChainIsRefusedAndChangesNothing) {
    const auto descriptor = descriptor_of(BtcAccount::P2wpkh);
    builder_.pay({pay_to(descriptor, Keychain::External, 0, 10'000)});
    builder_.mine();
    const auto account = start(descriptor);
    const auto client = electrum();
    update(account, client);

    fake_electrum::BitcoinBuilder other;  // a chain of another genesis block
    other.pay({pay_to(descriptor, Keychain::External, 1, 20'000)});
    other.mine();
    // Set directly, and the update below is sent as a plain request, because the update helper
    // would put the fixture's own chain back on the server.
    server_.set_chain(other.chain());
    const auto refused = fails(bm::request::UpdateAccount{account, client});
    EXPECT_TRUE(refused.starts_with("can't apply the chain update: ")) << refused;
    // The foreign chain pays index 1 of the same descriptor, so a partly applied update would show
    // up here as a second transaction.
    EXPECT_EQ(list_txs(account).size(), 1u);
    // A connection failure has to keep its own kind of error and not be reported as a chain that
    // does not fit.
    server_.inject({fake_electrum::DropConnection{}, std::nullopt, 4});
    EXPECT_TRUE(fails(bm::request::UpdateAccount{account, client}).starts_with("electrum error: "));
}

TEST_F(BdkMng, ListsTransactionsBelowTheThresholdOrAskedFor) {
    const auto descriptor = descriptor_of(BtcAccount::P2wpkh);
    const auto deep = builder_.pay({pay_to(descriptor, Keychain::External, 0, 1'000)});
    builder_.mine();  // height 1: 6 confirmations under tip 6
    // Heights 2 to 5, so that the next payment is mined at height 6.
    for (int i = 0; i < 4; ++i) builder_.mine();
    const auto recent = builder_.pay({pay_to(descriptor, Keychain::External, 1, 2'000)});
    const auto tip = builder_.mine();  // height 6
    const auto unconfirmed = builder_.pay({pay_to(descriptor, Keychain::External, 2, 3'000)});
    const auto account = start(descriptor);
    update(account, electrum());

    const auto ids = [](const std::vector<bm::TxInfo>& txs) {
        std::set<bitcoin::Txid> out;
        for (const auto& tx : txs) out.insert(tx.txid);
        return out;
    };
    const auto all = list_txs(account);
    EXPECT_EQ(ids(all), (std::set<bitcoin::Txid>{deep, recent, unconfirmed}));
    // At tip 6 the transaction at height 1 has 6 - 1 + 1 = 6 confirmations. The limit is
    // exclusive, so it drops out, while the one at height 6 with a single confirmation and the
    // unconfirmed one stay.
    EXPECT_EQ(ids(list_txs(account, bm::ListTxsFilter{{}, 6})),
              (std::set<bitcoin::Txid>{recent, unconfirmed}));
    // Naming a txid adds it to the list even though it has reached the limit, and does not
    // restrict the list to the named ones.
    EXPECT_EQ(ids(list_txs(account, bm::ListTxsFilter{{deep}, 6})),
              (std::set<bitcoin::Txid>{deep, recent, unconfirmed}));
    EXPECT_EQ(ok<bm::response::ListTxs>(bm::request::ListTxs{account, std::nullopt}).tip_height,
              tip);

    // Confirmed ones by height, then the unconfirmed one, stamped with the time it was seen.
    ASSERT_EQ(all.size(), 3u);
    // The position in the list matters from here on, unlike in the set comparisons above.
    EXPECT_EQ(all[0].txid, deep);
    EXPECT_EQ(all[0].height, 1u);
    EXPECT_EQ(all[1].height, tip);
    EXPECT_EQ(all[2].height, std::nullopt);
    // The coins came from outside the account, so the whole output counts as received and nothing
    // as sent.
    EXPECT_EQ(all[0].received, 1'000u);
    EXPECT_EQ(all[0].sent, 0u);
    ASSERT_TRUE(all[0].timestamp && all[2].timestamp);
    EXPECT_LT(*all[0].timestamp, *all[1].timestamp);
    const auto now =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count());
    // The time seen lies between the start of the test and now. The 60 second margin leaves room
    // for a slow run while still ruling out zero or another unit.
    EXPECT_LE(*all[2].timestamp, now);
    EXPECT_GT(*all[2].timestamp, now - 60);
}

TEST_F(BdkMng, ListsUsedAddressesAndTheNextReceiveAddress) {
    const auto descriptor = descriptor_of(BtcAccount::P2tr);
    const auto client = electrum();
    // Started before any payment exists and not updated, so it shows what a new account lists: its
    // first receive address, unused.
    const auto fresh = start(descriptor);
    const auto none = ok<bm::response::ListAddresses>(bm::request::ListAddresses{fresh});
    EXPECT_EQ(none.addresses, (std::vector<bm::AddressInfo>{
                                  {address_of(descriptor, Keychain::External, 0), 0, false, 0}}));

    // Two outputs of one transaction go to the same receive address, so that counting outputs and
    // counting transactions give different results.
    builder_.pay({pay_to(descriptor, Keychain::External, 1, 1'000),
                  pay_to(descriptor, Keychain::External, 1, 2'000),
                  pay_to(descriptor, Keychain::Internal, 0, 3'000)});
    const auto used = start(descriptor);
    update(used, client);
    // Index 1 shows 2, because outputs are counted and not transactions. Receive index 0 lies
    // below the used one and is listed with a count of 0, followed by the change chain, whose
    // entry has the flag set.
    EXPECT_EQ(ok<bm::response::ListAddresses>(bm::request::ListAddresses{used}).addresses,
              (std::vector<bm::AddressInfo>{
                  {address_of(descriptor, Keychain::External, 0), 0, false, 0},  // revealed, unused
                  {address_of(descriptor, Keychain::External, 1), 1, false, 2},
                  {address_of(descriptor, Keychain::Internal, 0), 0, true, 1}}));
}

TEST_F(BdkMng, FindsTheAccountsATransactionTouches) {
    const auto a = descriptor_of(BtcAccount::P2wpkh);
    const auto b = descriptor_of(BtcAccount::P2shWpkh);
    const auto c = descriptor_of(BtcAccount::P2tr);
    // One transaction pays two of the three accounts, leaving the third as the one that must be
    // left out.
    const auto txid = builder_.pay(
        {pay_to(a, Keychain::External, 0, 1'000), pay_to(b, Keychain::External, 0, 2'000)});
    const auto client = electrum();
    const auto ida = start(a);
    const auto idb = start(b);
    const auto idc = start(c);
    // Every account needs its own update, since each keeps its own store and knows only
    // transactions found for its own scripts.
    update(ida, client);
    update(idb, client);
    update(idc, client);
    // The answer keeps the order in which the accounts were asked about, not the order of their
    // ids: out of idc, idb, ida it leaves idb, ida.
    EXPECT_EQ(
        ok<bm::response::TxAccounts>(bm::request::TxAccounts{ida, txid, {idc, idb, ida}}).touched,
        (std::vector<bm::AccountId>{idb, ida}));
    // The transaction is looked up in the first account of the request. This one was not paid by
    // it and so does not know it, even though the account being asked about does.
    EXPECT_EQ(fails(bm::request::TxAccounts{idc, txid, {ida}}),
              "unknown transaction " + txid.to_string());
}

TEST_F(BdkMng, ChecksAServerWithAClientOfItsOwn) {
    builder_.mine();
    builder_.mine();
    // Needed here because the check does not go through the update helper, which would publish the
    // two new blocks itself.
    serve();
    const auto checked =
        ok<bm::response::CheckElectrum>(bm::request::CheckElectrum{electrum_params()});
    EXPECT_EQ(checked.genesis, bitcoin::genesis_block_hash(bitcoin::Network::Regtest));
    EXPECT_EQ(checked.height, 2u);
    // Had the check used up a client id, this first registered client would get 2.
    EXPECT_EQ(electrum().value, 1u) << "the check registered no client";

    // Another network's server answers just the same; its genesis block tells it apart.
    fake_electrum::BitcoinBuilder mainnet(bitcoin::genesis_block_header(bitcoin::Network::Bitcoin));
    fake_electrum::Server other(mainnet.chain());
    // The check reports the foreign genesis block and succeeds; comparing it with the expected
    // network is left to the caller.
    const auto foreign = ok<bm::response::CheckElectrum>(bm::request::CheckElectrum{
        bm::ElectrumParams{other.url(), std::chrono::seconds(5), std::nullopt}});
    EXPECT_EQ(foreign.genesis, bitcoin::genesis_block_hash(bitcoin::Network::Bitcoin));
    EXPECT_EQ(foreign.height, 0u);

    // Only the header request is answered with an error, so a server that accepts the connection
    // but can't deliver a header still fails the check.
    server_.inject({fake_electrum::AnswerError{R"({"code":-1,"message":"no header"})"},
                    "blockchain.block.header", 4});
    EXPECT_TRUE(
        fails(bm::request::CheckElectrum{electrum_params()}).starts_with("electrum error: "));
}

// The host name exists only in the proxy's routes and in the certificate, so the check can succeed
// only if the name travels unchanged to both the proxy and the TLS handshake.
TEST_F(BdkMng, ReachesServersThroughAProxyThatResolvesTheNameAndOverCheckedTls) {
    test_ca::Authority authority;
    // Makes the test authority a trusted root for as long as this object lives, so it has to stay
    // in scope for both connections.
    net::tls::ScopedTestAnchors anchors(authority.certificate_pem());
    fake_electrum::Server tls(builder_.chain(),
                              {.certificate = authority.issue({"electrum.example"})});
    // Maps the public-looking name and port to the local port of the TLS server.
    fake_socks5::Proxy proxy({.routes = {{{"electrum.example", 50002}, tls.port()}}});
    const bm::ProxyAddress at{*velmarin_types::proxy_address::IpAddress::parse("127.0.0.1"),
                              proxy.port()};
    const bm::ElectrumParams params{"ssl://electrum.example:50002", std::chrono::seconds(5), at};
    EXPECT_EQ(ok<bm::response::CheckElectrum>(bm::request::CheckElectrum{params}).genesis,
              bitcoin::genesis_block_hash(bitcoin::Network::Regtest));
    ASSERT_FALSE(proxy.requests().empty());
    // The domain address type shows that the name was passed on to the proxy and not resolved on
    // this side first.
    EXPECT_EQ(proxy.requests()[0],
              (fake_socks5::Request{fake_socks5::AddressType::Domain, "electrum.example", 50002}));

    // The certificate names another host: refused.
    fake_socks5::Proxy wrong({.routes = {{{"other.example", 50002}, tls.port()}}});
    const bm::ElectrumParams misnamed{"ssl://other.example:50002", std::chrono::seconds(5),
                                      bm::ProxyAddress{at.ip, wrong.port()}};
    EXPECT_TRUE(fails(bm::request::StartElectrum{misnamed}).starts_with("electrum error: "));
}

// A server's answer to a broadcast is compared with the txid computed from the transaction itself.
// A mismatch is an error, but it does not prove that the transaction was not sent, and the text
// must say so.
TEST_F(BdkMng, RefusesABroadcastAnsweredWithAnotherTxid) {
    const auto client = electrum();
    bitcoin::Transaction tx;
    tx.version = 2;
    tx.inputs.push_back(bitcoin::TxIn{{bitcoin::Txid{}, 0}, {}, 0xffffffff, {}});
    tx.outputs.push_back({1'000, bitcoin::Script(base::Bytes{0x51})});
    // As long as a real txid and made of valid hex digits, so the answer is well-formed and the
    // mismatch alone causes the error.
    const std::string lie(64, 'a');
    server_.inject(fake_electrum::lie("blockchain.transaction.broadcast", "\"" + lie + "\""));
    EXPECT_EQ(fails(bm::request::Broadcast{client, tx}),
              "the Electrum server answered the broadcast of transaction " +
                  bitcoin::txid(tx).to_string() + " with txid " + lie +
                  "; the transaction may still have been broadcast");
}

// Destroying the manager must not lose requests that were already accepted: each one still gets
// its answer, and the loop ends afterwards.
TEST_F(BdkMng, DroppingTheHandleStillAnswersWhatIsQueuedAndEndsTheLoop) {
    const auto account = start(descriptor_of(BtcAccount::P2wpkh));
    base::log::ScopedCapture capture;
    std::vector<bm::ReqId> queued;
    for (int i = 0; i < 5; ++i) queued.push_back(send(bm::request::Address{account}));
    queued.push_back(send(bm::request::StopAccount{account}));
    // Comes right after the sends, so requests may well still be waiting in the queue at this
    // point.
    mng_.reset();
    for (const auto id : queued) EXPECT_TRUE(answers_.wait(id).has_value()) << id;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // The loop logs its end on a runtime thread, possibly after the last answer has arrived, so
    // the message is polled for with a limit of five seconds.
    while (messages(capture, base::log::Level::Debug).empty() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(messages(capture, base::log::Level::Debug),
              std::vector<std::string>{"stop bdk mng loop"});
}

}  // namespace
