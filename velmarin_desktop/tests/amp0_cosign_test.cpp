// The AMP0 co-signing request: one POST per attempt, another 3 s after each answer that the
// service has not seen the spent coins yet while attempts are left, and one call of the
// continuation at the end, whatever ends it.
#include <gtest/gtest.h>

#include "velmarin_desktop/tests/model_fixture.h"
#include "velmarin_wallet/src/http.h"

namespace velmarin_desktop::model::testing {
namespace {

namespace http = velmarin_wallet::http;
namespace cosign = velmarin_wallet::amp0::cosign;

// Every request that out() returns is compared with this URL. The answers are handed in by the
// tests through answer_http.
constexpr std::string_view kUrl = "http://127.0.0.1:9/delayed_signature";
// The one answer here that leads to a retry. kDeclined has the same shape, with result false and
// an error string, so only the error text tells the two apart.
constexpr std::string_view kNotSeen =
    R"({"result":false,"error":"bad-txns-inputs-missingorspent: No such mempool or blockchain transaction. Use gettransaction for wallet transactions."})";
constexpr std::string_view kDeclined = R"({"result":false,"error":"declined by policy"})";

// Builds an equal request on each call, so start() can give one away and out() can still compare
// the posted body with a new one.
cosign::Request request() {
    cosign::Request r;
    r.url = std::string(kUrl);
    r.body = codec::json::RawValue{R"({"tx":"00","blinding_nonces":[],"scripts":[]})"};
    return r;
}

// A refusal is still a successful HTTP result: the failure is in the body, not in an HttpError.
http::HttpResult json(std::string_view body) {
    return http::HttpResponse{
        http::HttpResponse::Json{codec::json::RawValue{std::string(body)}, {}}};
}

// Drives one co-signing run and collects what its continuation gets. The continuation captures
// this, so the object must stay in place until the run has ended.
struct Cosigning {
    Harness harness{accepted()};
    std::vector<LiquidTxResult> results;
    // How many HTTP effects out() has already gone past; at the end of a run it is the number of
    // POSTs sent.
    std::size_t posts = 0;

    void start(std::uint32_t attempts) {
        harness.run([&](Model& m, Effects& e) {
            m.amp0_cosign_request(
                request(), attempts,
                [this](Model&, Effects&, LiquidTxResult r) { results.push_back(std::move(r)); }, e);
        });
    }

    // The request out now, checked to be the POST of the body; none when there is none.
    std::optional<HttpReqId> out() {
        const auto& all = harness.all_effects();
        std::optional<HttpReqId> found;
        std::size_t seen = 0;
        for (const Effect* e : all) {
            const auto* h = std::get_if<effect::Http>(e);
            if (h == nullptr) continue;
            // The effects list still holds the earlier requests, so the first posts of them are
            // skipped. With posts at 2 and three HTTP effects, only the third is checked and
            // returned.
            if (++seen <= posts) continue;
            EXPECT_EQ(h->request.url, kUrl);
            EXPECT_EQ(h->request.method, http::HttpMethod::Post);
            EXPECT_EQ(h->request.json, request().body);
            EXPECT_EQ(h->request.timeout, std::chrono::seconds(60));
            EXPECT_FALSE(found) << "two requests out at once";
            found = h->id;
        }
        // Moving the count on means a request is returned once; a second call with nothing new
        // gives none.
        posts = seen;
        return found;
    }
};

TEST(Amp0Cosign, ElevenNotSeenAnswersAreTenRetriesThreeSecondsApartThenTheError) {
    Cosigning c;
    c.start(10);
    // The 10 attempts count retries, not POSTs: the first POST plus ten more makes eleven calls.
    for (int call = 1; call <= 11; ++call) {
        SCOPED_TRACE("call " + std::to_string(call));
        const auto id = c.out();
        ASSERT_TRUE(id);
        EXPECT_TRUE(c.harness.live_timers().empty());
        c.harness.answer_http(*id, json(kNotSeen));
        // The eleventh answer finds no attempts left and ends the run, so the checks below, no
        // result yet and one timer waiting, hold only for calls 1 to 10.
        if (call == 11) break;
        EXPECT_TRUE(c.results.empty());
        const auto timers = c.harness.live_timers();
        ASSERT_EQ(timers.size(), 1u);
        EXPECT_EQ(timers[0].duration, std::chrono::seconds(3));
        // Nothing goes out before the timer fires.
        EXPECT_FALSE(c.out());
        // Firing the timer sends the next POST, which out() picks up at the top of the next round.
        c.harness.fire_timer(timers[0].id);
    }
    EXPECT_FALSE(c.out());
    EXPECT_TRUE(c.harness.live_timers().empty());
    ASSERT_EQ(c.results.size(), 1u);
    ASSERT_FALSE(c.results[0]);
    EXPECT_EQ(c.results[0].error(),
              "AMP0 cosigning failed: backend error: bad-txns-inputs-missingorspent: No such "
              "mempool or blockchain transaction. Use gettransaction for wallet transactions.");
    EXPECT_EQ(c.posts, 11u);
    // The failure goes to the continuation alone and is not added to the model's error list.
    EXPECT_TRUE(c.harness.model().errors.empty());
}

TEST(Amp0Cosign, AnyOtherEndIsAtOnce) {
    struct Case {
        const char* name;
        // The rows with 10 show that the run ends because of the answer, not because the attempts
        // ran out; 0 still allows the first POST.
        std::uint32_t attempts;
        http::HttpResult answer;
        std::string error;
    };
    const Case cases[] = {
        {"not seen with no attempts left", 0, json(kNotSeen),
         "AMP0 cosigning failed: backend error: bad-txns-inputs-missingorspent: No such mempool "
         "or blockchain transaction. Use gettransaction for wallet transactions."},
        {"another refusal", 10, json(kDeclined),
         "AMP0 cosigning failed: backend error: declined by policy"},
        {"a time-out", 10,
         std::unexpected(http::HttpError{http::HttpError::Transport{"timed out after 60 s"}}),
         "AMP0 cosigning failed: timed out after 60 s"},
        {"an error status", 10,
         std::unexpected(http::HttpError{http::HttpError::Status{500, std::nullopt}}),
         "AMP0 cosigning failed: HTTP status 500"},
        {"an answer without its transaction", 10, json(R"({"result":true})"),
         "AMP0 cosigning failed: protocol error: no transaction in the answer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new run for each case, so posts and results start from zero.
        Cosigning s;
        s.start(c.attempts);
        const auto id = s.out();
        ASSERT_TRUE(id);
        s.harness.answer_http(*id, c.answer);
        ASSERT_EQ(s.results.size(), 1u);
        ASSERT_FALSE(s.results[0]);
        EXPECT_EQ(s.results[0].error(), c.error);
        // With neither a timer nor a new request left, nothing can call the continuation a second
        // time.
        EXPECT_TRUE(s.harness.live_timers().empty());
        EXPECT_FALSE(s.out());
    }
}

}  // namespace
}  // namespace velmarin_desktop::model::testing
