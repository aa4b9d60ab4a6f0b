// The seed lock on the real executor, key-value manager and wallet files, against the fake PIN
// server on loopback.
#include <gtest/gtest.h>

#include "platform/base/src/hex.h"
#include "platform/base/src/log.h"
#include "testing/fakes/fake_pin_server/src/server.h"
#include "velmarin_desktop/src/model/seed_lock.h"
#include "velmarin_desktop/tests/executor_fixture.h"
#include "velmarin_wallet/src/kvdb.h"
#include "velmarin_wallet/src/wallet_file.h"

namespace velmarin_desktop::model {
namespace {

using namespace testing;
namespace wf = velmarin_wallet::wallet_file;
namespace kv = velmarin_wallet::kv_man;
using seed_lock::DoneResult;
using seed_lock::PhraseResult;

constexpr const char* kPin = "482913";
constexpr const char* kWrongPin = "111111";
const base::Bytes kEntropy(16, 0x5a);

bitcoin::Mnemonic phrase() {
    return bitcoin::Mnemonic::from_entropy(kEntropy).value();
}

// A wallet file with one Liquid account and the phrase in the clear.
kv::Rows plain_rows() {
    auto rows = watch_only_rows();
    rows.pop_back();  // the watch-only mark
    rows.push_back(*wf::seed_entry(wf::Signer(phrase())));
    return rows;
}

struct SeedLockEndToEnd : ::testing::Test, ExecutorModel {
    fake_pin_server::Server server;
    std::string path;
    base::log::ScopedCapture capture;

    Harness& begin() {
        env.set("VELMARIN_PIN_SERVER",
                server.base_url() + "," + base::to_hex(server.public_key().serialize()));
        context.pin_server = std::make_shared<const velmarin_wallet::pin::PinServer>(
            velmarin_wallet::pin::PinServer::from_env());
        start();
        open_file("wallet.vmk", plain_rows());
        path = harness->model().wallets.begin()->second.path;
        return *harness;
    }
    // Closes the open wallet (if any) as the user would, then opens its file again.
    void reopen() {
        Model& m = harness->model();
        if (!m.wallets.empty()) {
            m.selected_wallet = 0;
            harness->run([](Model& model, Effects& e) { model.close_wallet(0, e); });
            ASSERT_TRUE(harness->pump(kWait));  // the file's Close
        }
        harness->run([this](Model& model, Effects& e) { model.open_wallet(path, e); });
        ASSERT_TRUE(harness->pump(kWait));
        ASSERT_EQ(m.wallets.size(), 1u) << ::testing::PrintToString(m.errors);
    }
    WalletId id() { return harness->model().wallets.begin()->first; }
    const wf::Signer& signer() { return harness->model().wallets.begin()->second.signer; }
    std::uint32_t count() { return std::get<wf::LockedSeed>(signer()).wrong_pins; }

    // Runs one operation and pumps answers until its continuation has run.
    template <class Result, class Op>
    Result run(Op op, const char* pin) {
        std::optional<Result> out;
        harness->run([&](Model& model, Effects& e) {
            op(
                model, id(), base::Secret<std::string>(pin),
                [&out](Model&, Effects&, Result r) { out = std::move(r); }, e);
        });
        while (!out) {
            if (!harness->pump(kWait))
                return std::unexpected(seed_lock::Error{seed_lock::error::Other{"no answer"}});
        }
        return std::move(*out);
    }
    PhraseResult read(const char* pin) { return run<PhraseResult>(seed_lock::read, pin); }
    // Hands the model the answers of the file writes still running (the counts' writes).
    void settle() {
        pump_until([this] { return harness->model().kv_requests.empty(); });
    }
    void expect_no_secrets_logged() {
        const std::string log = capture.sink().text();
        EXPECT_EQ(log.find(kPin), std::string::npos);
        EXPECT_EQ(log.find(kWrongPin), std::string::npos);
        EXPECT_EQ(log.find(phrase().phrase().expose()), std::string::npos);
        EXPECT_EQ(log.find(base::to_hex(kEntropy)), std::string::npos);
    }
};

TEST_F(SeedLockEndToEnd, LocksReopensAndUnlocksWithThePin) {
    begin();
    auto locked = run<DoneResult>(seed_lock::lock, kPin);
    ASSERT_TRUE(locked) << locked.error().what();
    reopen();
    ASSERT_TRUE(std::holds_alternative<wf::LockedSeed>(signer()));
    EXPECT_EQ(count(), 0u);
    auto unlocked = read(kPin);
    ASSERT_TRUE(unlocked) << unlocked.error().what();
    EXPECT_EQ(*unlocked, phrase());
    // Removing the PIN stores the phrase in the clear again.
    auto removed = run<DoneResult>(seed_lock::unlock, kPin);
    ASSERT_TRUE(removed) << removed.error().what();
    reopen();
    EXPECT_EQ(signer(), wf::Signer(phrase()));
    expect_no_secrets_logged();
}

TEST_F(SeedLockEndToEnd, ThreeWrongPinsStayCountedInTheFile) {
    begin();
    ASSERT_TRUE(run<DoneResult>(seed_lock::lock, kPin));
    for (int k = 0; k < 3; ++k) EXPECT_FALSE(read(kWrongPin));
    settle();
    reopen();
    EXPECT_EQ(count(), 3u);
    auto lost = read(kPin);
    ASSERT_FALSE(lost);
    EXPECT_TRUE(std::holds_alternative<seed_lock::error::SeedLost>(lost.error()));
    expect_no_secrets_logged();
}

// With the count lost, the PIN server's own limit still holds: it forgot the entry after three
// wrong PINs, so the right PIN after a restart unlocks nothing.
TEST_F(SeedLockEndToEnd, ThePinServersLimitHoldsWhenTheCountIsNotWritten) {
    begin();
    ASSERT_TRUE(run<DoneResult>(seed_lock::lock, kPin));
    // The file goes away under the model: every count write fails.
    context.kv_manager->send(999'999, kv::Close{id()});
    ASSERT_TRUE(harness->next_message(kWait).has_value());  // the Close's own answer
    for (int k = 0; k < 3; ++k) EXPECT_FALSE(read(kWrongPin));
    settle();
    EXPECT_NE(capture.sink().text().find("can't record the wrong PINs: "), std::string::npos);
    harness->model().wallets.clear();
    harness->model().selected_wallet.reset();
    reopen();
    EXPECT_EQ(count(), 0u);
    auto right = read(kPin);
    ASSERT_FALSE(right);
    EXPECT_EQ(right.error().what(), "wrong PIN, 2 attempts left");
    expect_no_secrets_logged();
}

}  // namespace
}  // namespace velmarin_desktop::model
