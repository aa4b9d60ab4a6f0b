/*
 * Checks the harness that the model tests stand on: its clock and zone, the matching of answers to
 * waiting requests by id and kind, and timers fired by hand. Misuse has to add one non-fatal
 * failure and return, so that the checks after it can show the model was left as it was.
 */
#include "testing/harnesses/model_harness/src/harness.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <ctime>

namespace testing_model_harness {
namespace {

namespace kv = velmarin_wallet::kv_man;
namespace zorv = velmarin_wallet::zorv_mng;

// Model::make asks to open every wallet that was open: two requests for the tests to answer.
Harness::Options two_wallets() {
    Harness::Options options;
    // The stored list names two wallets, so the model starts with kv requests 1 and 2 waiting; the
    // tests below use those ids directly.
    options.settings_rows = {{{1}, codec::compact::encode(std::vector<std::string>{"/a", "/b"})}};
    return options;
}

TEST(Harness, TimesAreShownInUtc) {
    const std::time_t t = 0;
    std::tm local{};
    ::localtime_r(&t, &local);
    EXPECT_EQ(local.tm_hour, 0);
    EXPECT_EQ(local.tm_gmtoff, 0);
}

TEST(Harness, StampsEachMessageWithTheTimeSet) {
    Harness harness;
    const auto wall = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    // The time is set before the message is sent, since sending is what copies it into the model.
    // Elapsed and wall time are set separately.
    harness.set_time(std::chrono::seconds(5), wall);
    harness.send(runtime::msg::LanguageSet{});
    EXPECT_EQ(harness.model().elapsed, std::chrono::seconds(5));
    EXPECT_EQ(harness.model().wall_clock, wall);
}

TEST(Harness, AnswersARecordedRequest) {
    Harness harness(two_wallets());
    // The seven built-in pictures, then the two open requests.
    ASSERT_EQ(harness.all_effects().size(), 9u);
    // The second request is answered first, and with an error: the answer is matched by id and not
    // by order, and a failure also ends the wait.
    harness.answer_kv(2, std::unexpected(kv::Error{kv::AlreadyOpen{}}));
    EXPECT_FALSE(harness.model().kv_requests.contains(2));
    EXPECT_TRUE(harness.model().kv_requests.contains(1));
}

TEST(Harness, AnAnswerToAnUnknownIdFailsTheTest) {
    Harness harness(two_wallets());
    // Only ids 1 and 2 were given out, so 3 was never asked. Request 1 fails further down for
    // another reason: its answer has already been used up.
    EXPECT_NONFATAL_FAILURE(harness.answer_kv(3, kv::Response{kv::Opened{}}),
                            "no kv request 3 is waiting for an answer");
    harness.answer_kv(1, kv::Response{kv::Opened{}});
    EXPECT_NONFATAL_FAILURE(harness.answer_kv(1, kv::Response{kv::Opened{}}),
                            "no kv request 1 is waiting");
    // Liquid requests are looked up apart from kv requests, so a kv request numbered 1 doesn't
    // count here.
    EXPECT_NONFATAL_FAILURE(harness.answer_liquid(1, zorv::Response{}),
                            "no Liquid request 1 is waiting");
}

TEST(Harness, AnAnswerOfTheWrongKindFailsTheTest) {
    Harness harness(two_wallets());
    EXPECT_NONFATAL_FAILURE(harness.answer_kv(1, kv::Response{kv::Saved{}}),
                            "kv request 1 of kind 1 answered with a response of kind 0, not 1");
    // The model never saw it: the request still waits.
    EXPECT_TRUE(harness.model().kv_requests.contains(1));

    // Runs code directly on the model to make a Liquid request, which gets id 1. Its callback can
    // stay empty, because the mismatched answer below must not reach it.
    harness.run([](model::Model& m, model::Effects& e) {
        m.send_zorv_request(
            zorv::request::Address{}, [](model::Model&, model::Effects&, zorv::Result) {}, e);
    });
    EXPECT_NONFATAL_FAILURE(
        harness.answer_liquid(1, zorv::Response{zorv::response::StopAccount{}}),
        "Liquid request 1 of kind 5 answered with a response of kind 17, not 5");
}

TEST(Harness, FiresTimersByHandOnce) {
    Harness harness;
    int fired = 0;
    TimerId id;
    // The callbacks capture locals by reference, so `fired` and `id` must outlive the timers.
    harness.run([&](model::Model& m, model::Effects& e) {
        id = m.send_timer(
            std::chrono::seconds(30), [&](model::Model&, model::Effects&) { ++fired; }, e);
        m.send_timer(
            std::chrono::milliseconds(1500), [](model::Model&, model::Effects&) {}, e);
    });
    const auto live = harness.live_timers();
    ASSERT_EQ(live.size(), 2u);
    // Live timers are listed in the order they were started.
    EXPECT_EQ(live[0], (LiveTimer{id, std::chrono::seconds(30)}));
    EXPECT_EQ(live[1].duration, std::chrono::milliseconds(1500));
    harness.fire_timer(id);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(harness.live_timers().size(), 1u);
    EXPECT_NONFATAL_FAILURE(harness.fire_timer(id),
                            "is not live (never started, or fired already)");
    // The refused second firing must not run the callback again.
    EXPECT_EQ(fired, 1);
}

}  // namespace
}  // namespace testing_model_harness
