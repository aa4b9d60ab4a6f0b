// A Bitcoin send through the model on the real executor, key-value manager and Bitcoin account
// manager, against the fake Electrum server of a regtest chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "platform/base/src/hex.h"
#include "platform/bitcoin/src/block_header.h"
#include "platform/bitcoin/src/mnemonic.h"
#include "platform/btc_wallet/src/keychain.h"
#include "platform/crypto/src/hash.h"
#include "testing/fakes/fake_electrum/src/bitcoin_builder.h"
#include "testing/fakes/fake_electrum/src/server.h"
#include "velmarin_desktop/tests/executor_fixture.h"
#include "velmarin_desktop/tests/jade_tcp_fixture.h"
#include "velmarin_desktop/tests/model_fixture.h"
#include "velmarin_wallet/src/bdk_mng/create_tx.h"

namespace velmarin_desktop::model {
namespace {

using namespace testing;
namespace bdk = velmarin_wallet::bdk_mng;
using velmarin_wallet::account::BtcAccount;
using velmarin_wallet::network::Network;
// `mine`, the software signer and the fake Jade's `device` all take their keys from this phrase.
// They must keep sharing it, or the signatures would not fit the coins that `SetUp` pays to
// `mine`.
constexpr std::string_view kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
    "about";
// The recipient's wallet. Its keys differ from those of `kPhrase`, so a payment to it leaves the
// wallet under test and only the change comes back.
constexpr std::string_view kOtherPhrase =
    "legal winner thank year wave sausage worth useful legal winner thank yellow";

// The phrase must be a valid mnemonic, since the parse result is dereferenced unchecked; both
// constants above are. The key stays wrapped in a `Secret`, and callers reach it through
// `expose()`.
base::Secret<bitcoin::Xpriv> master_key(std::string_view phrase = kPhrase) {
    return velmarin_wallet::account::btc_master_key(Network::Regtest,
                                                    *bitcoin::Mnemonic::parse(phrase));
}

// Derives the account key from the master key along the P2WPKH path, then keeps only its public
// half. The descriptor can therefore watch and build but not sign. The master fingerprint and the
// path go in beside the key, which is how a descriptor records where its key comes from.
std::string descriptor_of(std::string_view phrase) {
    const auto master = master_key(phrase);
    const auto path = velmarin_wallet::account::account_path(BtcAccount::P2wpkh, Network::Regtest);
    return velmarin_wallet::account::descriptor(BtcAccount::P2wpkh, master.expose().fingerprint(),
                                                path, master.expose().derive(path)->to_xpub());
}

// Gives the receiving script at `index`: the descriptor is parsed into its chains and the external
// one is asked. `SetUp` funds indices 0 and 1 of `mine`, and `spend` pays index 0 of `theirs`.
bitcoin::Script script_of(const std::string& descriptor, std::uint32_t index) {
    auto chains = btc_wallet::parse_wallet_descriptor(descriptor, bitcoin::Network::Regtest);
    EXPECT_TRUE(chains) << chains.error().what();
    return *(*chains)[static_cast<std::size_t>(btc_wallet::Keychain::External)].script_at(index);
}

// Fixture for sends from one P2WPKH account. `SetUp` leaves the account started and synced,
// `spend` builds a request from its coins, and `create` runs that request through the model. A
// test then pumps until its result vector fills.
struct BitcoinSend : ::testing::Test, ExecutorModel {
    fake_electrum::BitcoinBuilder builder{bitcoin::genesis_block_header(bitcoin::Network::Regtest)};
    std::string mine = descriptor_of(kPhrase);
    std::string theirs = descriptor_of(kOtherPhrase);
    // Empty until `SetUp`, because the server is built from the chain and that chain needs its
    // funding block first.
    std::optional<fake_electrum::Server> electrum;
    DbId wallet{};

    BitcoinSend() { with_bitcoin_manager(); }

    // Looks the account up anew on each call, so no reference to model state has to be kept while
    // the harness runs. `wallet` must already hold the id from `open_file`.
    wallet::BtcAccountData& account() {
        return harness->model().wallets.at(wallet).btc_accounts[BtcAccount::P2wpkh];
    }

    // A wallet opened from its file, whose Bitcoin account is funded with two coins, started
    // and synced.
    void SetUp() override {
        // 40'000 + 25'000 gives 65'000 to spend. Two coins at two addresses make each send sign
        // two inputs with two different keys.
        builder.pay({{script_of(mine, 0), 40'000}, {script_of(mine, 1), 25'000}});
        builder.mine();
        electrum.emplace(builder.chain());
        start();
        wallet = open_file("send.vmk", watch_only_rows(Network::Regtest));

        // The ids returned by the manager are stored in the model's account, where `spend` and the
        // update below read them. Both the account and the Electrum client must have started
        // before `UpdateAccount` can name them.
        account().account_id =
            std::get<bdk::response::StartAccount>(
                call(bdk::request::StartAccount{std::make_unique<bdk::StartAccountRequest>(
                    bdk::StartAccountRequest{harness->dirs().cache_dir / "bitcoin.bdk", mine,
                                             std::nullopt, bitcoin::Network::Regtest})}))
                .account_id;
        account().electrum_id = std::get<bdk::response::StartElectrum>(
                                    call(bdk::request::StartElectrum{bdk::ElectrumParams{
                                        electrum->url(), std::chrono::seconds(5), std::nullopt}}))
                                    .electrum_id;
        // Syncs the account against the server. Without this step `ListUtxos` in `spend` would
        // have no coins to list.
        call(bdk::request::UpdateAccount{*account().account_id, *account().electrum_id});
    }

    // Spends both coins: `amount` to the other wallet, the rest less the fee back as change.
    bdk::CreateTxRequest spend(std::uint64_t amount, std::uint64_t fee = 500) {
        // `master_key` is left unset here. A test that sets it gets a transaction signed by the
        // manager; one that doesn't sends the flow through the Jade session.
        const auto id = *account().account_id;
        bdk::CreateTxRequest request;
        std::uint64_t total = 0;
        const auto listed = std::get<bdk::response::ListUtxos>(call(bdk::request::ListUtxos{id}));
        for (const auto& utxo : listed.utxos) {
            request.inputs.push_back({id, utxo.outpoint});
            total += utxo.txout.value;
        }
        request.recipients.push_back(
            {*bitcoin::Address::from_script(script_of(theirs, 0), bitcoin::Network::Regtest),
             amount});
        // With the 65'000 of `SetUp`, an amount of 30'000 and the default fee of 500, the change
        // is 65'000 - 30'000 - 500 = 34'500. The arithmetic is unsigned, so amount plus fee must
        // not exceed the total.
        request.change = bdk::TxChange{id, total - amount - fee};
        request.network_fee = fee;
        return request;
    }

    // Sends the creation through the model as a send does; the flow callback's answers.
    std::vector<BtcTxResult>& create(bdk::CreateTxRequest request,
                                     std::vector<BtcTxResult>& created,
                                     std::size_t* kv_sent_before_callback = nullptr) {
        // Only starts the flow: the answer arrives while the caller pumps. `created` and the
        // counter are captured by reference and pointer, so both must outlive the flow.
        harness->run([&](Model& m, Effects& e) {
            m.send_bdk_request(
                bdk::request::CreateTx{std::make_unique<bdk::CreateTxRequest>(std::move(request))},
                [&created, kv_sent_before_callback, this](Model& m2, Effects& e2,
                                                          bdk::Result result) {
                    // The manager's raw answer is not yet the flow's result. `btc_tx_created`
                    // either finishes with it or first has it signed on the Jade, and then calls
                    // the inner callback.
                    m2.btc_tx_created(
                        wallet, std::move(result),
                        [&created, kv_sent_before_callback](Model&, Effects& later, BtcTxResult r) {
                            // Counts the key-value effects already queued in the batch at the
                            // moment the callback runs, so a write made ahead of the answer would
                            // show up here.
                            if (kv_sent_before_callback != nullptr) {
                                *kv_sent_before_callback = effects_of<effect::Kv>(later).size();
                            }
                            created.push_back(std::move(r));
                        },
                        e2);
                },
                e);
        });
        return created;
    }
};

TEST_F(BitcoinSend, ASoftwareSignedSendComesBackFinalAndBroadcasts) {
    auto request = spend(30'000);
    request.master_key = master_key();
    std::vector<BtcTxResult> created;
    // Starts at a value the check below rejects, so a callback that never stored a count can't
    // pass for zero writes.
    std::size_t kv_before = 99;
    create(std::move(request), created, &kv_before);
    pump_until([&] { return !created.empty(); });
    ASSERT_EQ(created.size(), 1u);
    ASSERT_TRUE(created[0]) << created[0].error();
    EXPECT_EQ(created[0]->inputs.size(), 2u);
    // A Bitcoin transaction has no output secrets to keep: nothing is written for it.
    EXPECT_EQ(kv_before, 0u);

    std::vector<BroadcastResult> sent;
    harness->run([&](Model& m, Effects& e) {
        m.broadcast_btc_tx(
            wallet, *created[0],
            [&](Model&, Effects&, BroadcastResult r) { sent.push_back(std::move(r)); }, e);
    });
    pump_until([&] { return !sent.empty(); });
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_TRUE(sent[0]) << sent[0].error();
    // The id as explorers show it: the double SHA-256 of the transaction without its witness,
    // byte-reversed.
    auto hash = crypto::sha256d(bitcoin::serialize_without_witness(*created[0]));
    std::reverse(hash.begin(), hash.end());
    EXPECT_EQ(*sent[0], base::to_hex(hash));
    ASSERT_EQ(electrum->broadcasts().size(), 1u);
    // The server must have received the full serialization, witness included, unlike the bytes
    // hashed for the id above.
    EXPECT_EQ(electrum->broadcasts()[0], bitcoin::serialize(*created[0]));
    EXPECT_TRUE(harness->model().errors.empty());
}

TEST_F(BitcoinSend, AnUnsignedSendIsSignedOutsideAndFinishedWithOneCallback) {
    // The wallet keeps its keys on a Jade, for which the software signer stands in.
    harness->model().wallets.at(wallet).signer = jade_signer();
    std::vector<BtcTxResult> created;
    create(spend(30'000), created);
    // Also stops when the flow ends early, so a failed creation shows its error text in the next
    // assertion instead of leaving the pump waiting for a session.
    pump_until([&] { return harness->model().jade_sign.has_value() || !created.empty(); });
    ASSERT_TRUE(created.empty()) << created[0].error();
    // The session's port scan answers first.
    pump_until([&] { return !harness->model().jade_sign->scanning; });
    auto& session = *harness->model().jade_sign;
    // Takes a copy of the PSBT out of the session, so signing leaves the session's own work
    // untouched and the copy can be moved into the closing answer.
    auto psbt = std::get<jade_sign::Work::SignPsbt>(session.work.kind).psbt;
    ASSERT_TRUE(bdk::software_sign(master_key(), psbt));
    harness->run([&](Model& m, Effects& e) {
        m.jade_sign_close(jade_sign::Signed{jade_sign::Signed::Psbt{std::move(psbt)}}, e);
    });
    pump_until([&] { return !created.empty(); });
    EXPECT_FALSE(harness->model().jade_sign.has_value());
    // Nothing more comes for this flow.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // A second answer would arrive through this queue; the pause gives the executor's threads time
    // to deliver one.
    EXPECT_FALSE(queue.second.try_receive().has_value());
    ASSERT_EQ(created.size(), 1u);
    ASSERT_TRUE(created[0]) << created[0].error();
    EXPECT_EQ(created[0]->inputs.size(), 2u);
    // A P2WPKH input is spent with two witness items, the signature and the public key, so a count
    // of two shows that each input was finalized.
    for (const auto& input : created[0]->inputs) EXPECT_EQ(input.witness.size(), 2u);
    EXPECT_TRUE(harness->model().errors.empty());
}

// The PSBT is handed back just as the session held it, under a `Signed` answer. The flow must
// notice the absent signatures itself and still end with a callback.
TEST_F(BitcoinSend, AnUnsignedSendThatStaysUnsignedEndsTheFlowWithItsText) {
    harness->model().wallets.at(wallet).signer = jade_signer();
    std::vector<BtcTxResult> created;
    create(spend(30'000), created);
    pump_until([&] { return harness->model().jade_sign.has_value(); });
    pump_until([&] { return !harness->model().jade_sign->scanning; });
    auto psbt = std::get<jade_sign::Work::SignPsbt>(harness->model().jade_sign->work.kind).psbt;
    harness->run([&](Model& m, Effects& e) {
        m.jade_sign_close(jade_sign::Signed{jade_sign::Signed::Psbt{std::move(psbt)}}, e);
    });
    pump_until([&] { return !created.empty(); });
    ASSERT_EQ(created.size(), 1u);
    ASSERT_FALSE(created[0]);
    EXPECT_EQ(created[0].error(),
              "transaction creation failed: the transaction is not fully signed");
}

// The same wallet on the fake Jade over TCP, unlocked through the fake PIN server.
struct JadeBitcoinSend : BitcoinSend {
    JadeOnTcp device{kPhrase};

    // The device is attached before the base `SetUp`, which starts the executor. The signer is set
    // after it, because the wallet exists only once its file has been opened.
    void SetUp() override {
        device.attach(*this);
        BitcoinSend::SetUp();
        harness->model().wallets.at(wallet).signer = device.record();
    }
};

// Unlike the tests above, nothing here closes the signing session by hand: the model talks to the
// fake device, and the test only pumps until the result comes.
TEST_F(JadeBitcoinSend, IsSignedByTheDevicesKeyAndBroadcast) {
    std::vector<BtcTxResult> created;
    create(spend(30'000), created);
    pump_until([&] { return !created.empty(); });
    ASSERT_EQ(created.size(), 1u);
    ASSERT_TRUE(created[0]) << created[0].error();
    EXPECT_FALSE(harness->model().jade_sign);
    EXPECT_TRUE(device.jade.faults().empty());
    for (const auto& input : created[0]->inputs) EXPECT_EQ(input.witness.size(), 2u);

    std::vector<BroadcastResult> sent;
    harness->run([&](Model& m, Effects& e) {
        m.broadcast_btc_tx(
            wallet, *created[0],
            [&](Model&, Effects&, BroadcastResult r) { sent.push_back(std::move(r)); }, e);
    });
    pump_until([&] { return !sent.empty(); });
    ASSERT_TRUE(sent[0]) << sent[0].error();
    ASSERT_EQ(electrum->broadcasts().size(), 1u);
}

TEST_F(JadeBitcoinSend, ABadSignatureOfTheDeviceEndsTheSendUnbroadcast) {
    // A PSBT must parse, so the device's bad signature is one of another key.
    device.jade.with_signer(
        [](fake_jade::Signer& s) { s.fault(0, fake_jade::SignatureFault::WrongKey); });
    std::vector<BtcTxResult> created;
    create(spend(30'000), created);
    pump_until([&] { return !created.empty(); });
    ASSERT_FALSE(created[0]);
    // `rfind` with position 0 matches only at the start, so this checks the prefix and leaves the
    // rest of the error text open.
    EXPECT_EQ(created[0].error().rfind("signing with the Jade failed: ", 0), 0u)
        << created[0].error();
    EXPECT_TRUE(electrum->broadcasts().empty());
}

}  // namespace
}  // namespace velmarin_desktop::model
