/*
 * Exercises how the model hands out requests and takes their answers back. A send call files a
 * continuation under an id from its family's own counter and appends an effect with that id. The
 * test then plays the outside world by sending a runtime message with the same id, and the model
 * runs the continuation. The cases also cover the work done around that path: filling in the
 * proxy, refusing writes to closed wallets and storing a changed receive index. An answer whose id
 * is not waited for is dropped for HTTP, user files and cancelled timers, but aborts the process
 * for the wallet file, Liquid, Bitcoin and PIN families.
 */
#include <gtest/gtest.h>

#include "platform/base/src/log.h"
#include "platform/elements/src/address.h"
#include "velmarin_desktop/tests/model_fixture.h"
#include "velmarin_wallet/src/wallet_file.h"

namespace velmarin_desktop::model {
namespace {

using namespace testing;
namespace kv = velmarin_wallet::kv_man;
namespace zorv = velmarin_wallet::zorv_mng;
namespace bdk = velmarin_wallet::bdk_mng;

TEST(ModelMake, NoStoredWalletsGiveNoOpenRequests) {
    Harness harness;
    // The built-in pictures only.
    for (const Effect& effect : harness.initial_effects()) {
        // get_if gives null for any effect that is not a Ui one, so the check below fails on other
        // kinds of effect instead of throwing.
        const auto* shown = std::get_if<effect::Ui>(&effect);
        EXPECT_TRUE(shown && std::holds_alternative<ui::effect::Image>(shown->effect));
    }
    EXPECT_TRUE(effects_of<effect::Kv>(harness.initial_effects()).empty());
    EXPECT_EQ(harness.model().active_wallet_id(), std::nullopt);
    // The counter still at its start value shows that no HTTP request was made and dropped again
    // during start-up.
    EXPECT_EQ(harness.model().next_http_id, kFirstHttpCounter);
}

TEST(ModelMake, OpensTheStoredWalletsInOrderWithIdsFromOne) {
    Harness::Options options;
    // The paths are stored with b before a, so an implementation that sorted them would fail the
    // checks below.
    options.settings_rows = {wallets_row({"/w/b.db", "/w/a.db"})};
    Harness harness(options);
    const auto opens = effects_of<effect::Kv>(harness.initial_effects());
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[0]->id, 1u);
    EXPECT_EQ(std::get<kv::Open>(opens[0]->request).path, "/w/b.db");
    EXPECT_EQ(opens[1]->id, 2u);
    EXPECT_EQ(std::get<kv::Open>(opens[1]->request).path, "/w/a.db");
}

TEST(ModelMake, TheSameSeedGivesTheSameJitter) {
    Harness one;
    Harness two;
    one.model().seed_rng(42);
    two.model().seed_rng(42);
    // Four draws are compared, so the two generators must also advance alike and not only start
    // alike.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(one.model().rng(), two.model().rng());
}

TEST(ModelRequests, FirstIdsOfEachFamily) {
    Harness harness(accepted());
    Model& model = harness.model();
    Effects effects;
    // The effects are appended in the order of the calls, which is why the checks below can go by
    // index: 0 to 2 are the three managers, 3 and 4 the two HTTP requests, 5 the file and 6 the
    // PIN job.
    model.send_kv_request(
        kv::Open{"/x"}, [](Model&, Effects&, kv::Result) {}, effects);
    model.send_zorv_request(
        zorv::request::StopAccount{}, [](Model&, Effects&, zorv::Result) {}, effects);
    model.send_bdk_request(
        bdk::request::StopAccount{}, [](Model&, Effects&, bdk::Result) {}, effects);
    model.send_http_request(
        {}, [](Model&, Effects&, JsonResult) {}, effects);
    model.send_http_request(
        {}, [](Model&, Effects&, JsonResult) {}, effects);
    model.send_file_request(
        user_file::Read{"/f"}, [](Model&, Effects&, const runtime::UserFileResult&) {}, effects);
    model.send_pin_request(
        true, base::Secret<std::string>("1"), base::Secret<base::Bytes>(),
        [](Model&, Effects&, runtime::PinResult) {}, effects);
    ASSERT_EQ(effects.size(), 7u);
    EXPECT_EQ(std::get<effect::Kv>(effects[0]).id, 1u);
    EXPECT_EQ(std::get<effect::Liquid>(effects[1]).id, 1u);
    EXPECT_EQ(std::get<effect::Bitcoin>(effects[2]).id, 1u);
    // HTTP ids live in the upper half of the 64-bit range, so the first is 2^63 + 1 and the second
    // 2^63 + 2. The 1 is typed before it is shifted, because shifting a plain int by 63 is
    // undefined.
    EXPECT_EQ(std::get<effect::Http>(effects[3]).id, (HttpReqId{1} << 63) + 1);
    EXPECT_EQ(std::get<effect::Http>(effects[4]).id, (HttpReqId{1} << 63) + 2);
    EXPECT_EQ(std::get<effect::ReadUserFile>(effects[5]).id, 1u);
    EXPECT_EQ(std::get<effect::Pin>(effects[6]).job.id, 1u);
}

TEST(ModelRequests, HttpAndPinJobsCarryTheModelsProxy) {
    Harness harness(accepted());
    Model& model = harness.model();
    model.proxy = ProxyAddress::parse("127.0.0.1:9050").value();
    Effects effects;
    velmarin_wallet::http::HttpRequest request;
    // The request leaves without a proxy of its own, so the one found in the effect can only have
    // been put there by the model.
    request.proxy = std::nullopt;
    model.send_http_request(
        std::move(request), [](Model&, Effects&, JsonResult) {}, effects);
    model.send_pin_request(
        false, base::Secret<std::string>("1"), base::Secret<base::Bytes>(),
        [](Model&, Effects&, runtime::PinResult) {}, effects);
    EXPECT_EQ(std::get<effect::Http>(effects[0]).request.proxy, model.proxy);
    EXPECT_EQ(std::get<effect::Pin>(effects[1]).job.proxy, model.proxy);
    EXPECT_FALSE(std::get<effect::Pin>(effects[1]).job.encrypt);
}

TEST(ModelRequests, AWriteToAClosedWalletIsAnsweredAtOnce) {
    Harness harness(accepted());
    Model& model = harness.model();
    // Only id 3 is open. The update below names id 4, which has no wallet behind it.
    model.wallets.emplace(DbId{3}, wallet_at("/w/open.db"));
    base::log::ScopedCapture capture;
    Effects effects;
    std::optional<kv::Result> answer;
    // The continuation runs inside this call, not after a message. That is why no effect is
    // appended and the id counter stays at 0: there is no request left that an answer could belong
    // to.
    model.send_kv_request(
        kv::Update{DbId{4}, {1}, {2}},
        [&](Model&, Effects&, kv::Result result) { answer = std::move(result); }, effects);
    EXPECT_TRUE(effects.empty());
    EXPECT_EQ(model.next_kv_id, 0u);
    ASSERT_TRUE(answer.has_value());
    // Two layers are checked: the outer optional says that the continuation ran, the inner result
    // says that it was given an error.
    ASSERT_FALSE(answer->has_value());
    EXPECT_EQ(answer->error().what(), "the file is not open");
    EXPECT_NE(capture.sink().text().find("no wallet file to write to, the wallet is closed"),
              std::string::npos);

    // The open wallet's file, and requests that are not updates, are not guarded.
    model.send_kv_request(
        kv::Update{DbId{3}, {1}, {2}}, [](Model&, Effects&, kv::Result) {}, effects);
    // Id 9 is not open either, yet a close still becomes an effect. Together with the update for
    // the open wallet that makes the two effects counted below.
    model.send_kv_request(
        kv::Close{DbId{9}}, [](Model&, Effects&, kv::Result) {}, effects);
    EXPECT_EQ(effects.size(), 2u);
}

// The receive index is written when it changes, whatever the direction, and not when it repeats.
TEST(ModelRequests, RemembersTheLastReceiveIndex) {
    Harness harness(accepted());
    Model& model = harness.model();
    auto wallet = wallet_at("/w/a.db");
    // The Liquid and the Bitcoin account both get the number 7. The key checks at the end would
    // therefore notice an answer that was booked on the account of the other kind.
    wallet.accounts.at(velmarin_wallet::account::Account::P2wpkh).account_id = zorv::AccountId{7};
    wallet.btc_accounts[velmarin_wallet::account::BtcAccount::P2wpkh].account_id =
        bdk::AccountId{7};
    model.wallets.emplace(DbId{1}, std::move(wallet));

    struct Step {
        std::uint32_t index;
        bool written;
    };
    // Traced through: 5 is new and written, the second 5 is not, 3 is lower but different and is
    // written, 4 is written and its repeat is not. The rule is "differs from the last one", not
    // "is higher", so five answers give three writes.
    const Step steps[] = {{5, true}, {5, false}, {3, true}, {4, true}, {4, false}};
    int calls = 0;
    for (const Step& step : steps) {
        Effects effects;
        model.send_zorv_request(
            zorv::request::Address{zorv::AccountId{7}},
            [&](Model&, Effects&, zorv::Result result) {
                // Counts the answers, as the caller's continuation has to run for repeated indexes
                // too, where the model writes nothing.
                ++calls;
                EXPECT_EQ(std::get<zorv::response::Address>(*result).index, step.index);
            },
            effects);
        const auto id = std::get<effect::Liquid>(effects[0]).id;
        auto& answered = harness.send(runtime::msg::Liquid{
            id, zorv::Response{zorv::response::Address{
                    elements::Address::parse("ex1q03w05d4asegx7xn8za0cemxmqg2ke89dzsus0d").value(),
                    step.index}}});
        const auto writes = effects_of<effect::Kv>(answered);
        ASSERT_EQ(writes.size(), step.written ? 1u : 0u) << step.index;
        if (step.written) {
            const auto& update = std::get<kv::Update>(writes[0]->request);
            const auto row = velmarin_wallet::wallet_file::receive_index_entry(
                velmarin_wallet::account::Account::P2wpkh, step.index);
            EXPECT_EQ(update.db, DbId{1});
            EXPECT_EQ(update.key, row.key);
            EXPECT_EQ(update.value, row.value);
        }
        // The index in memory must match after each step, including those without a write, since
        // the next answer is compared with it.
        EXPECT_EQ(model.wallets.at(DbId{1})
                      .accounts.at(velmarin_wallet::account::Account::P2wpkh)
                      .receive_index,
                  step.index);
    }
    EXPECT_EQ(calls, 5);

    // The Bitcoin twin writes its own record.
    Effects effects;
    model.send_bdk_request(
        bdk::request::Address{bdk::AccountId{7}}, [](Model&, Effects&, bdk::Result) {}, effects);
    auto& answered = harness.send(runtime::msg::Bitcoin{
        std::get<effect::Bitcoin>(effects[0]).id,
        bdk::Response{bdk::response::Address{
            *bitcoin::Address::parse("bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4"), 2}}});
    const auto writes = effects_of<effect::Kv>(answered);
    ASSERT_EQ(writes.size(), 1u);
    // Only the key is compared here: it is what separates the Bitcoin record from the Liquid one.
    EXPECT_EQ(std::get<kv::Update>(writes[0]->request).key,
              velmarin_wallet::wallet_file::btc_receive_index_entry(
                  velmarin_wallet::account::BtcAccount::P2wpkh, 2)
                  .key);
}

TEST(ModelRequests, ACancelledTimerIsNotRun) {
    Harness harness(accepted());
    Model& model = harness.model();
    Effects effects;
    bool ran = false;
    const auto id = model.send_timer(
        std::chrono::seconds(30), [&](Model&, Effects&) { ran = true; }, effects);
    const auto other = model.send_timer(
        std::chrono::seconds(1), [&](Model&, Effects&) {}, effects);
    ASSERT_EQ(effects.size(), 2u);
    EXPECT_EQ(std::get<effect::Timer>(effects[0]).duration, std::chrono::seconds(30));
    EXPECT_NE(id, other);
    // Cancelling means erasing the entry. The effect has already been handed out, so the timer
    // message can still arrive and has to find nothing to run.
    model.timers.erase(id);
    harness.send(runtime::msg::Timer{id});
    EXPECT_FALSE(ran);
}

TEST(ModelRequests, AnHttpAnswerWithoutARequestIsDroppedWithoutAWizard) {
    Harness harness(accepted());
    // 12345 lies far below 2^63 + 1, the first HTTP id, so it cannot match a request of the model.
    auto& effects = harness.send(runtime::msg::Http{
        12345,
        velmarin_wallet::http::HttpResponse{velmarin_wallet::http::HttpResponse::NotModified{}}});
    EXPECT_TRUE(effects.empty());
    // The same leniency holds for user files: id 99 was not asked for, and its bytes are dropped
    // without an effect or an abort.
    auto& file = harness.send(runtime::msg::UserFile{99, base::Bytes{1}});
    EXPECT_TRUE(file.empty());
}

TEST(ModelRequests, HttpAnswersReachTheirContinuationAsJson) {
    Harness harness(accepted());
    Model& model = harness.model();
    Effects effects;
    // The optional tells "not called" apart from "called with an error", as the error itself is
    // the expected outcome.
    std::optional<JsonResult> got;
    model.send_http_request(
        {}, [&](Model&, Effects&, JsonResult r) { got = std::move(r); }, effects);
    const auto id = std::get<effect::Http>(effects[0]).id;
    // The HTTP failure is turned into text before the continuation sees it: status 404 with the
    // body "not found" becomes the string "404: not found".
    harness.send(
        runtime::msg::Http{id, std::unexpected(velmarin_wallet::http::HttpError{
                                   velmarin_wallet::http::HttpError::Status{404, "not found"}})});
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->error(), "404: not found");
}

// EXPECT_DEATH runs its statement in a child process, so the harness here survives all four aborts
// and can be shared. The DeathTest suffix makes googletest run this suite ahead of the ordinary
// ones.
TEST(ModelRequestsDeathTest, AnAnswerNobodyWaitsForIsFatal) {
    Harness harness(accepted());
    EXPECT_DEATH(harness.send(runtime::msg::Kv{5, kv::Response{kv::Closed{}}}), "must exist");
    EXPECT_DEATH(harness.send(runtime::msg::Liquid{5, zorv::Response{}}), "must exist");
    EXPECT_DEATH(harness.send(runtime::msg::Bitcoin{5, bdk::Response{}}), "must exist");
    EXPECT_DEATH(harness.send(runtime::msg::Pin{5, base::Secret<base::Bytes>()}), "must exist");
}

}  // namespace
}  // namespace velmarin_desktop::model
