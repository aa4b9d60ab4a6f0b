// A Liquid send through the model on the real executor, key-value manager and Liquid account
// manager, against the fake Electrum server of a confidential regtest chain.
#include <gtest/gtest.h>

#include "platform/elements/src/transaction.h"
#include "testing/fakes/fake_electrum/src/liquid_builder.h"
#include "testing/fakes/fake_electrum/src/server.h"
#include "velmarin_desktop/tests/executor_fixture.h"
#include "velmarin_desktop/tests/jade_tcp_fixture.h"
#include "velmarin_desktop/tests/model_fixture.h"
#include "velmarin_wallet/src/kvdb.h"
#include "velmarin_wallet/src/network.h"
#include "zorv_common/src/descriptor.h"
#include "zorv_signer/src/software.h"

namespace velmarin_desktop::model {
namespace {

using namespace testing;
namespace kv = velmarin_wallet::kv_man;
namespace zorv = velmarin_wallet::zorv_mng;
using zorv_purse::descriptor::Chain;
using zorv_purse::descriptor::PurseDescriptor;
using zorv_signer::software::SwSigner;
// The sender's phrase. The wallet's descriptor, the software signer and the fake Jade are all
// derived from it, so a signature from either signer fits the coins that SetUp pays out.
constexpr std::string_view kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
    "about";
// The recipient's phrase. It has to differ from the sender's, or the payment would come back to
// the wallet as another coin of its own.
constexpr std::string_view kOtherPhrase =
    "legal winner thank year wave sausage worth useful legal winner thank yellow";

zorv_common::network::Network regtest() {
    return velmarin_wallet::network::zorv_network(velmarin_wallet::network::Network::Regtest);
}

SwSigner signer(std::string_view phrase = kPhrase) {
    return SwSigner::new_with_network(phrase, regtest()).value();
}

// Builds the descriptor from the very signer that signs later, then parses its text, so watching
// and signing use the same keys. A phrase or descriptor that does not parse throws from value().
PurseDescriptor descriptor_of(std::string_view phrase) {
    const auto text = zorv_common::descriptor::singlesig_desc(
        signer(phrase), zorv_common::descriptor::SinglesigScript::Wpkh);
    return PurseDescriptor::from_str(text.value()).value();
}

// A funded wallet for the send tests. The server is optional because it can only be built once the
// funding is mined into the chain it serves, and `wallet` and `path` are filled in by SetUp.
struct LiquidSend : ::testing::Test, ExecutorModel {
    fake_electrum::LiquidBuilder builder{regtest().policy_asset()};
    PurseDescriptor mine = descriptor_of(kPhrase);
    PurseDescriptor theirs = descriptor_of(kOtherPhrase);
    std::optional<fake_electrum::Server> electrum;
    std::string path;
    DbId wallet{};

    // The choice of the real Liquid manager is made in the constructor because SetUp calls
    // start(), which needs it to be settled.
    LiquidSend() { with_liquid_manager(); }

    // Looks the account up anew on every call instead of keeping a reference. The at() calls throw
    // if the model does not hold the wallet or the account.
    wallet::AccountData& account() {
        return harness->model().wallets.at(wallet).accounts.at(
            velmarin_wallet::account::Account::P2wpkh);
    }

    // An output to the wallet's own address at `index`. The blinding key derived with the script
    // goes along, so the amount is hidden on the chain and the wallet can still unblind it.
    fake_electrum::LiquidOutput pay_to(std::uint32_t index, std::uint64_t value) {
        auto derived = mine.derive_script_and_blinding_key(Chain::External,
                                                           *bitcoin::ChildNumber::normal(index));
        return {derived->first, regtest().policy_asset(), value, derived->second};
    }

    // A wallet opened from its file, whose account is funded with two coins, started and synced.
    void SetUp() override {
        // Funds 40'000 + 25'000 = 65'000 on two different indexes, so that spending both coins
        // takes two keys and two signatures. This has to be mined before the server gets the
        // chain.
        builder.pay({pay_to(0, 40'000), pay_to(1, 25'000)});
        builder.mine();
        electrum.emplace(builder.chain());
        start();
        wallet = open_file("send.vmk", watch_only_rows(velmarin_wallet::network::Network::Regtest));
        path = harness->model().wallets.at(wallet).path;

        // The ids in these answers are stored on the account because the update at the end of
        // SetUp, and later spend(), read them from there.
        account().account_id =
            std::get<zorv::response::StartAccount>(
                call(zorv::request::StartAccount{
                    std::make_unique<zorv::StartAccountRequest>(zorv::StartAccountRequest{
                        mine, regtest(), harness->dirs().cache_dir / "account", std::nullopt})}))
                .account_id;
        auto url = zorv_purse::clients::electrum_url::ElectrumUrl::from_str(electrum->url());
        ASSERT_TRUE(url);
        account().electrum_id = std::get<zorv::response::StartElectrum>(
                                    call(zorv::request::StartElectrum{zorv::ElectrumParams{
                                        *url, std::chrono::seconds(5), std::nullopt}}))
                                    .electrum_id;
        // Comes last because it needs both ids. It brings the account up to date from the server,
        // and without it spend() would list no coins.
        call(zorv::request::UpdateAccount{std::nullopt, *account().account_id,
                                          *account().electrum_id});
    }

    // Spends both coins: `amount` to the other wallet, the rest less the fee back as change.
    zorv::CreateTxRequest spend(std::uint64_t amount, std::uint64_t fee = 300) {
        const auto id = *account().account_id;
        zorv::CreateTxRequest request;
        std::uint64_t total = 0;
        const auto listed = std::get<zorv::response::ListUtxos>(call(zorv::request::ListUtxos{id}));
        // Takes every listed coin and adds up the unblinded values, as the change below depends on
        // the exact total.
        for (const auto& utxo : listed.utxos) {
            request.inputs.push_back({id, utxo.outpoint});
            total += utxo.unblinded.value;
        }
        request.recipients.push_back({theirs.address(0, elements::Network::ElementsRegtest).value(),
                                      regtest().policy_asset(), amount});
        // With the default fee a send of 30'000 gives 65'000 - 30'000 - 300 = 34'700 of change.
        // The values are unsigned, so `amount` plus `fee` must not exceed the total, or the change
        // wraps round to a huge number.
        request.changes.push_back({id, regtest().policy_asset(), total - amount - fee});
        request.fee = fee;
        return request;
    }
};

TEST_F(LiquidSend, ASoftwareSignedSendStoresItsSecretsThenBroadcasts) {
    auto request = spend(30'000);
    // With a signer in the request the transaction is signed on the way, without a Jade session.
    request.signer = signer();
    std::vector<LiquidTxResult> created;
    bool secrets_sent_first = false;
    harness->run([&](Model& m, Effects& e) {
        m.amp0_change_addresses(
            wallet, std::move(request), 0,
            [&](Model&, Effects& later, LiquidTxResult r) {
                // Looks at the effects as they stand when the answer arrives. An update found here
                // was queued before the caller learned of the transaction, so the secrets are on
                // their way to the file before anything can be broadcast.
                for (const auto* k : effects_of<effect::Kv>(later)) {
                    secrets_sent_first |= std::holds_alternative<kv::Update>(k->request);
                }
                created.push_back(std::move(r));
            },
            e);
    });
    pump_until([&] { return !created.empty(); });
    ASSERT_EQ(created.size(), 1u);
    ASSERT_TRUE(created[0]) << created[0].error();
    EXPECT_TRUE(secrets_sent_first);
    const auto txid = elements::txid(*created[0]);
    // A copy on purpose: it is compared with the file's rows after the wallet has been closed.
    const auto stored = harness->model().wallets.at(wallet).tx_secrets;
    ASSERT_TRUE(stored.contains(txid));
    EXPECT_EQ(stored.at(txid).size(), 2u);

    std::vector<BroadcastResult> sent;
    harness->run([&](Model& m, Effects& e) {
        m.broadcast_liquid_tx(
            wallet, *created[0],
            [&](Model&, Effects&, BroadcastResult r) { sent.push_back(std::move(r)); }, e);
    });
    pump_until([&] { return !sent.empty(); });
    ASSERT_TRUE(sent[0]) << sent[0].error();
    EXPECT_EQ(*sent[0], txid.to_string());
    EXPECT_EQ(electrum->broadcasts().size(), 1u);
    EXPECT_TRUE(harness->model().errors.empty());

    // The record is in the file once it is closed.
    harness->run([](Model& m, Effects& e) { m.close_wallet(0, e); });
    const Model& model = harness->model();
    // Both request tables have to run empty first, as an open one could still be a write or the
    // close of the file that is read next.
    pump_until([&] { return model.kv_requests.empty() && model.zorv_requests.empty(); });
    auto file = velmarin_wallet::kvdb::KvDb::open(path);
    ASSERT_TRUE(file);
    // The expected row comes from the same function as the wallet's own, and the search below
    // matches the whole row, key and value.
    const auto row = velmarin_wallet::wallet_file::tx_secrets_entry(txid, stored.at(txid));
    EXPECT_NE(std::ranges::find(file->rows, row), file->rows.end());
}

TEST_F(LiquidSend, AnUnsignedSendIsSignedOutsideAndFinishedWithOneCallback) {
    // The wallet keeps its keys on a Jade, for which the software signer stands in.
    harness->model().wallets.at(wallet).signer = jade_signer();
    std::vector<LiquidTxResult> created;
    harness->run([&](Model& m, Effects& e) {
        m.amp0_change_addresses(
            wallet, spend(30'000), 0,
            [&](Model&, Effects&, LiquidTxResult r) { created.push_back(std::move(r)); }, e);
    });
    // Also stops on an early answer, so a send that fails before it reaches the Jade shows its
    // error below instead of pumping on for a session that will not come.
    pump_until([&] { return harness->model().jade_sign.has_value() || !created.empty(); });
    ASSERT_TRUE(created.empty()) << created[0].error();
    // The session's port scan answers first.
    pump_until([&] { return !harness->model().jade_sign->scanning; });
    auto& session = *harness->model().jade_sign;
    // The transaction is copied out of the session, signed here in place of the device and handed
    // back through the close.
    auto pset = std::get<jade_sign::Work::SignPset>(session.work.kind).pset;
    // The signer returns the number of signatures it added, one for each of the two coins.
    ASSERT_EQ(signer().sign(pset).value(), 2u);
    harness->run([&](Model& m, Effects& e) {
        // Closing the session with a signed result is how a device's success is reported. The
        // waiting send then goes on to finish the transaction.
        m.jade_sign_close(jade_sign::Signed{jade_sign::Signed::Pset{std::move(pset)}}, e);
    });
    pump_until([&] { return !created.empty(); });
    // Pumps on past the first answer until the file writes are done, so that a second call of the
    // continuation would show up in the size check below.
    pump_until([&] { return harness->model().kv_requests.empty(); });
    EXPECT_TRUE(harness->model().errors.empty());
    ASSERT_EQ(created.size(), 1u);
    ASSERT_TRUE(created[0]) << created[0].error();
    EXPECT_EQ(created[0]->inputs.size(), 2u);
    EXPECT_TRUE(
        harness->model().wallets.at(wallet).tx_secrets.contains(elements::txid(*created[0])));
}

// The same wallet on the fake Jade over TCP: the model finds it by its scan, unlocks it through
// the fake PIN server and signs on it; the timers stay in the test's hands.
struct JadeLiquidSend : LiquidSend {
    JadeOnTcp device{kPhrase};

    void SetUp() override {
        // The order matters: the device is attached before the base SetUp starts the model, and
        // the signer is set after it, because the wallet does not exist earlier.
        device.attach(*this);
        LiquidSend::SetUp();
        harness->model().wallets.at(wallet).signer = device.record();
    }

    // Creates the send of `amount` and waits for the flow's answer; `meanwhile` runs on every
    // message until it returns true once.
    LiquidTxResult send(
        std::uint64_t amount, const std::function<bool()>& meanwhile = [] { return true; }) {
        std::vector<LiquidTxResult> created;
        harness->run([&](Model& m, Effects& e) {
            m.amp0_change_addresses(
                wallet, spend(amount), 0,
                [&](Model&, Effects&, LiquidTxResult r) { created.push_back(std::move(r)); }, e);
        });
        bool done = false;
        pump_until([&] {
            // Asked again each time the pump checks its condition, until it returns true, and not
            // after that. The default returns true at once and so does nothing.
            if (!done) done = meanwhile();
            return !created.empty();
        });
        EXPECT_EQ(created.size(), 1u);
        // By the time the caller has its answer the signing session must be gone, whether the send
        // succeeded or failed.
        EXPECT_FALSE(harness->model().jade_sign);
        return std::move(created.front());
    }

    // The live timer of the last request that waits for the user.
    std::optional<TimerId> user_wait() {
        // Keeps the last match in the list. Requests to the device can have other timeouts, and
        // the 300 seconds pick out those that wait for a person. Without such a timer the result
        // is empty.
        std::optional<TimerId> last;
        for (const auto& timer : harness->live_timers()) {
            if (timer.duration == std::chrono::seconds(300)) last = timer.id;
        }
        return last;
    }
    std::size_t count(std::string_view method) {
        std::size_t n = 0;
        for (const auto& r : device.jade.requests()) n += r.method == method;
        return n;
    }
};

TEST_F(JadeLiquidSend, IsSignedByTheDevicesKeyAndBroadcast) {
    auto created = send(30'000);
    ASSERT_TRUE(created) << created.error();
    EXPECT_TRUE(device.jade.faults().empty()) << ::testing::PrintToString(device.jade.faults());
    // One unlock and one signing request: a plain send must not repeat either.
    EXPECT_EQ(count("auth_user"), 1u);
    EXPECT_EQ(count("sign_liquid_tx"), 1u);
    EXPECT_EQ(created->inputs.size(), 2u);

    std::vector<BroadcastResult> sent;
    harness->run([&](Model& m, Effects& e) {
        m.broadcast_liquid_tx(
            wallet, *created,
            [&](Model&, Effects&, BroadcastResult r) { sent.push_back(std::move(r)); }, e);
    });
    pump_until([&] { return !sent.empty(); });
    ASSERT_TRUE(sent[0]) << sent[0].error();
    EXPECT_EQ(electrum->broadcasts().size(), 1u);
}

TEST_F(JadeLiquidSend, WhatTheDeviceGetsWrongEndsTheSendAndNothingIsBroadcast) {
    struct Case {
        const char* name;
        std::function<void(fake_jade::FakeJade&)> script;
        std::string expected;
        bool times_out = false;
    };
    // Each expected text is only the beginning of the error, as the invalid signature cases end in
    // a detail that is not pinned down. The two signature faults are put on different inputs, 0
    // and 1, so both are shown to be checked.
    const std::vector<Case> cases{
        {"refused", [](fake_jade::FakeJade& j) { j.on("sign_liquid_tx", {.error = "declined"}); },
         "the transaction was declined on the Jade"},
        {"silent", [](fake_jade::FakeJade& j) { j.on("sign_liquid_tx", {.silent = true}); },
         "signing with the Jade failed: request timeout", true},
        {"a one-byte signature",
         [](fake_jade::FakeJade& j) {
             j.with_signer(
                 [](fake_jade::Signer& s) { s.fault(0, fake_jade::SignatureFault::OneByte); });
         },
         "signing with the Jade failed: invalid signature from the device: "},
        {"a signature that is not DER",
         [](fake_jade::FakeJade& j) {
             j.with_signer(
                 [](fake_jade::Signer& s) { s.fault(1, fake_jade::SignatureFault::NotDer); });
         },
         "signing with the Jade failed: invalid signature from the device: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        device.jade.type_pin("1234");
        c.script(device.jade);
        const auto created = send(30'000, [&] {
            // The signing's first request, sent as the step turns to Confirm, is the last one
            // that started a wait for the user. The model's own state says so: the device may
            // read the request only after the model's last message, which would leave nothing
            // to pump.
            if (!c.times_out) return false;
            const auto& session = harness->model().jade_sign;
            if (!session || session->step != ui::page::JadeSignStep::Confirm) return false;
            const auto timer = user_wait();
            if (!timer) return false;
            // Timers do not run out by themselves here, so the silent case would wait for good if
            // the test did not fire this one.
            harness->fire_timer(*timer);
            return true;
        });
        ASSERT_FALSE(created);
        // rfind with position 0 can match at the start only, which makes this a prefix check.
        EXPECT_EQ(created.error().rfind(c.expected, 0), 0u) << created.error();
        // Takes back the script and the faults, otherwise the next case would fail for this one's
        // reason.
        device.jade.forget("sign_liquid_tx");
        device.jade.with_signer([](fake_jade::Signer& s) { s.clear_faults(); });
    }
    // Checked after all the cases, so it covers each of the four failed sends.
    EXPECT_TRUE(electrum->broadcasts().empty());
}

TEST_F(JadeLiquidSend, ADeviceThatClosesMidJobIsFoundAgainAndSignsFromTheStart) {
    // The connection drops in the middle of the answer to an input, when the signing job is
    // already under way.
    device.jade.on("tx_input", {.close_mid_reply = true});
    const auto created = send(30'000, [&] {
        const auto& session = harness->model().jade_sign;
        // Waits for the model to notice the loss and to arm its rescan. Before that there is no
        // timer to fire.
        if (!session || session->hint != "the device was disconnected" || !session->rescan_timer) {
            return false;
        }
        EXPECT_EQ(session->step, ui::page::JadeSignStep::Connect);
        // The fault has to go before the rescan, or the second attempt would break at the same
        // place.
        device.jade.forget("tx_input");
        device.jade.type_pin("1234");
        harness->fire_timer(*session->rescan_timer);
        return true;
    });
    ASSERT_TRUE(created) << created.error();
    // One signing request per connection shows that the job was begun again and not resumed at the
    // input where it broke off.
    EXPECT_EQ(count("sign_liquid_tx"), 2u);
}

}  // namespace
}  // namespace velmarin_desktop::model
