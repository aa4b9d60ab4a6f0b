// The registry's state machine, with the clock in the tests' hands.
#include <gtest/gtest.h>

#include "platform/base/src/log.h"
#include "velmarin_wallet/src/asset_registry/registry.h"
#include "velmarin_wallet/tests/asset_registry_fixture.h"

namespace velmarin_wallet::asset_registry {
namespace {

using namespace std::chrono_literals;
using testing::at;
using testing::MadeAsset;

// Has no trailing slash, while the fixture opens its registry with "//" appended. Since the
// expected URLs are built from this constant, comparing them also checks that the slashes are cut
// off.
constexpr std::string_view kBase = "https://registry.test";

// The registry does no I/O of its own: `want` queues requests, the test takes them with
// `next_request`, answers by request id through `handle`, and reads the effects from `next_event`.
// Times are passed in, so a test moves the clock by changing `now` or passing a later time.
struct RegistryTest : ::testing::Test {
    Registry registry = Registry::for_url(std::string(kBase) + "//", Config{}).value();
    Time now = at(1'800'000'000);

    // Drains the queue, so an empty result means that nothing is left to ask, and a second call
    // returns just what was queued in between.
    std::vector<HttpRequest> requests() {
        std::vector<HttpRequest> out;
        while (auto r = registry.next_request()) out.push_back(std::move(*r));
        return out;
    }
    // Drains the events in the order they were raised. Some tests call it just to discard earlier
    // events before they check that a later step raises none.
    std::vector<Event> events() {
        std::vector<Event> out;
        while (auto e = registry.next_event()) out.push_back(std::move(*e));
        return out;
    }
    // Wants `id` and answers the one record request with `outcome`.
    void fetch(const AssetId& id, HttpResult outcome) {
        registry.want(id, now);
        auto queued = requests();
        // A failed ASSERT leaves this helper but not the calling test. The count holds only if
        // `id` is due at `now` and no earlier request is still queued, so the callers use this to
        // check that a retry is due.
        ASSERT_EQ(queued.size(), 1u);
        registry.handle(queued[0].id, std::move(outcome), now);
    }
};

TEST_F(RegistryTest, AsksOnceForAnUnknownAsset) {
    const MadeAsset asset("Coin");
    registry.want(asset.id, now);
    // The first request has been neither taken nor answered at this point, so the second want must
    // find it pending and add nothing.
    registry.want(asset.id, now);
    const auto queued = requests();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].url, std::string(kBase) + "/v2/assets/" + asset.id.to_string());
    EXPECT_EQ(queued[0].if_modified_since, std::nullopt);
    // False marks a request that expects JSON; an icon request has it true, and an answer of the
    // wrong kind is a failure.
    EXPECT_FALSE(queued[0].bytes);
    EXPECT_EQ(queued[0].id.debug(), "ReqId(0)");
}

TEST_F(RegistryTest, StoresAVerifiedRecordAndRefreshesItAfterSevenDays) {
    const MadeAsset asset("Coin");
    // The second member is the Last-Modified value. The registry keeps it with the record and
    // sends it back as `if_modified_since` at the next refresh.
    fetch(asset.id, result::Json{asset.record(), "Tue, 10 Nov 2026 08:08:13 GMT"});
    auto got = events();
    ASSERT_EQ(got.size(), 1u);
    const auto& updated = std::get<event::AssetUpdated>(got[0]);
    EXPECT_EQ(updated.meta->name, "Coin");
    EXPECT_EQ(registry.get(asset.id)->fetched_at, now);

    // At six days the record is still fresh; at exactly seven it is due, so the limit itself
    // counts as expired.
    registry.want(asset.id, now + 24h * 6);
    EXPECT_TRUE(requests().empty());
    registry.want(asset.id, now + 24h * 7);
    const auto queued = requests();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].if_modified_since, "Tue, 10 Nov 2026 08:08:13 GMT");

    // The same content under a new Last-Modified is no change, but the times move on.
    const Time later = now + 24h * 7;
    // The added member changes the JSON text but not the contract, so comparing raw answers would
    // wrongly raise an update here.
    registry.handle(queued[0].id, result::Json{asset.record(R"(,"other":1)"), "LM2"}, later);
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(registry.get(asset.id)->fetched_at, later);
    EXPECT_EQ(registry.get(asset.id)->last_modified, "LM2");

    // A 304 confirms the record.
    registry.want(asset.id, later + 24h * 7);
    const auto again = requests();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].if_modified_since, "LM2");
    // Asked on day 14 and answered on day 15: `fetched_at` takes the time given to `handle`, not
    // that of the want.
    registry.handle(again[0].id, result::NotModified{}, later + 24h * 8);
    EXPECT_EQ(registry.get(asset.id)->fetched_at, later + 24h * 8);
    EXPECT_TRUE(registry.failures().empty());
}

TEST_F(RegistryTest, WaitsSevenDaysAfterAFetchTimeInTheFuture) {
    const MadeAsset asset("Coin");
    fetch(asset.id, result::Json{asset.record(), std::nullopt});
    Snapshot stored = registry.snapshot();
    // This is the state after a clock was set back: the record's age is negative at `now`. It
    // falls due seven days after the stored time, on day 8, so at day 7 it is just six days old.
    stored.assets.at(asset.id).fetched_at = now + 24h;
    // The registry already holds this record with `now` as its fetch time. The stored time must
    // replace it, or the want at day 7 would queue a request.
    registry.restore(stored, {});
    for (const Time t : {now, now + 24h * 7, now + 24h * 8 - 1s}) {
        registry.want(asset.id, t);
        EXPECT_TRUE(requests().empty());
    }
    registry.want(asset.id, now + 24h * 8);
    EXPECT_EQ(requests().size(), 1u);
}

TEST_F(RegistryTest, BacksOffFromSixtySecondsToAnHour) {
    const MadeAsset asset("Coin");
    // The delay doubles with each failure: 60 s after the first, 1920 s after the sixth. The
    // seventh would give 3840 s and is held at 3600 s.
    const std::chrono::seconds expected[] = {60s,   120s,  240s,  480s, 960s,
                                             1920s, 3600s, 3600s, 3600s};
    for (const auto delay : expected) {
        fetch(asset.id, result::Failed{"HTTP status 500"});
        const Failure failure = registry.failures().at(pending::Asset{asset.id});
        EXPECT_EQ(failure.retry_at, now + delay);
        // One second before `retry_at` nothing is asked. The next round's `fetch` runs exactly at
        // `retry_at` and needs a request, so both sides of the limit are checked.
        registry.want(asset.id, now + delay - 1s);
        EXPECT_TRUE(requests().empty());
        now += delay;
    }
    // The count goes on after the delay has reached its cap: nine rounds, nine attempts.
    EXPECT_EQ(registry.failures().at(pending::Asset{asset.id}).attempts, 9u);
    EXPECT_TRUE(events().empty());
    // A success clears the back-off.
    fetch(asset.id, result::Json{asset.record(), std::nullopt});
    EXPECT_TRUE(registry.failures().empty());
}

TEST_F(RegistryTest, CountsA304WithoutARecordAsAFailure) {
    const MadeAsset asset("Coin");
    // Nothing is held, so the request carried no `if_modified_since` and there is no record that a
    // 304 could confirm.
    fetch(asset.id, result::NotModified{});
    EXPECT_EQ(registry.failures().at(pending::Asset{asset.id}).attempts, 1u);
    EXPECT_EQ(registry.get(asset.id), nullptr);
    EXPECT_TRUE(events().empty());
}

TEST_F(RegistryTest, RemembersAMissingAssetForADay) {
    const MadeAsset asset("Coin");
    fetch(asset.id, result::NotFound{});
    auto got = events();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(std::get<event::AssetMissing>(got[0]).id, asset.id);
    // The entry holds the time of the answer, and the day of silence is counted from it.
    EXPECT_EQ(registry.snapshot().missing.at(asset.id), now);
    registry.want(asset.id, now + 24h - 1s);
    EXPECT_TRUE(requests().empty());
    // Exactly one day later the asset may be asked for again, which the count inside `fetch`
    // checks. The record that arrives then clears the missing entry.
    now += 24h;
    fetch(asset.id, result::Json{asset.record(), std::nullopt});
    EXPECT_TRUE(registry.snapshot().missing.empty());
}

TEST_F(RegistryTest, KeepsAVerifiedRecordThatTheServiceNoLongerKnows) {
    const MadeAsset asset("Coin");
    fetch(asset.id, result::Json{asset.record(), std::nullopt});
    // Discards the update of the first fetch, so that the last check sees just what the 404
    // causes.
    events();
    now += 24h * 7;
    fetch(asset.id, result::NotFound{});
    EXPECT_NE(registry.get(asset.id), nullptr);
    // For a verified record the 404 counts as a refresh: the fetch time moves on, and the record
    // is neither dropped nor listed as missing.
    EXPECT_EQ(registry.get(asset.id)->fetched_at, now);
    EXPECT_TRUE(registry.snapshot().missing.empty());
    EXPECT_TRUE(events().empty());
}

TEST_F(RegistryTest, RejectsBadAnswersToARecordRequest) {
    const MadeAsset asset("Coin");
    const MadeAsset other("Other");
    // `text` is compared as a prefix, because the message for a bad record goes on with the detail
    // of what was wrong.
    struct Case {
        HttpResult outcome;
        std::string text;
    };
    // The record of `other` is sound for its own id, so comparing it with the requested id is what
    // must refuse it.
    Case cases[] = {
        {result::Bytes{{1, 2}}, "bytes delivered for a JSON request"},
        {result::Json{other.record(), std::nullopt},
         "record is about another asset " + other.id.to_string()},
        {result::Json{"[]", std::nullopt}, "bad record: "},
    };
    for (auto& c : cases) {
        // Each case needs its own registry: the failure leaves the asset backing off, and a second
        // want at the same time would queue nothing.
        Registry fresh = Registry::for_url(kBase, Config{}).value();
        fresh.want(asset.id, now);
        const auto id = fresh.next_request()->id;
        fresh.handle(id, std::move(c.outcome), now);
        auto event = fresh.next_event();
        ASSERT_TRUE(event.has_value());
        const auto& failed = std::get<event::Failed>(*event);
        EXPECT_EQ(failed.id, asset.id);
        EXPECT_TRUE(failed.text.starts_with(c.text)) << failed.text;
        EXPECT_EQ(fresh.failures().at(pending::Asset{asset.id}).attempts, 1u);
        EXPECT_EQ(fresh.get(asset.id), nullptr);
    }
}

TEST_F(RegistryTest, OnlyWarnsOfAnAnswerToNoRequest) {
    // Must be in place before `handle` is called, as the warning is the one visible effect of the
    // stray answer.
    base::log::ScopedCapture capture;
    registry.handle(ReqId{99}, result::NotFound{}, now);
    EXPECT_TRUE(events().empty());
    EXPECT_NE(
        capture.sink().text().find("asset registry: response to an unknown request ReqId(99)"),
        std::string::npos);
}

TEST_F(RegistryTest, FetchesASharedIconOnceAndChecksItsSize) {
    struct Case {
        std::size_t size;
        bool accepted;
    };
    // The limit of 1 MiB is inclusive: 1'048'576 bytes pass and 1'048'577 are refused. The hash is
    // taken from the same bytes in both cases, so the size alone decides.
    for (const Case c : {Case{1024 * 1024, true}, Case{1024 * 1024 + 1, false}}) {
        Registry fresh = Registry::for_url(kBase, Config{}).value();
        const base::Bytes png(c.size, 0x5a);
        const IconHash hash = IconHash::of(png);
        const MadeAsset a("A"), b("B");
        fresh.want(a.id, now);
        fresh.want(b.id, now);
        const auto for_a = fresh.next_request();
        const auto for_b = fresh.next_request();
        fresh.handle(for_a->id, result::Json{a.record_with_icon(hash), {}}, now);
        // The second record names the icon while the request caused by the first is still queued,
        // so it must join that one.
        fresh.handle(for_b->id, result::Json{b.record_with_icon(hash), {}}, now);
        const auto icon = fresh.next_request();
        ASSERT_TRUE(icon.has_value());
        EXPECT_FALSE(fresh.next_request().has_value());  // one request for the two assets
        EXPECT_TRUE(icon->bytes);
        // The address is the href of the record that named the icon first, here that of `a`,
        // though the bytes serve both assets.
        EXPECT_EQ(icon->url, std::string(kBase) + a.icon_href(hash));
        fresh.handle(icon->id, result::Bytes{png}, now);
        std::vector<Event> got;
        while (auto e = fresh.next_event()) got.push_back(std::move(*e));
        // Two record updates come first, then the icon's event at index 2. A refused icon raises
        // no event and shows up in `failures` alone.
        ASSERT_EQ(got.size(), c.accepted ? 3u : 2u);
        if (c.accepted) {
            EXPECT_EQ(std::get<event::IconFetched>(got[2]).hash, hash);
            EXPECT_TRUE(fresh.failures().empty());
        } else {
            EXPECT_EQ(fresh.failures().at(pending::Icon{hash}).attempts, 1u);
        }
        // Held or backing off: no new request.
        fresh.want(a.id, now + 30s);
        EXPECT_FALSE(fresh.next_request().has_value());
    }
}

TEST_F(RegistryTest, RefusesIconBytesOfAnotherHash) {
    const base::Bytes png{1, 2, 3};
    const IconHash hash = IconHash::of(png);
    const MadeAsset asset("Coin");
    fetch(asset.id, result::Json{asset.record_with_icon(hash), {}});
    const auto icon = requests();
    ASSERT_EQ(icon.size(), 1u);
    // A single byte is well within the size limit, so the hash mismatch is what refuses it.
    registry.handle(icon[0].id, result::Bytes{{9}}, now);
    EXPECT_EQ(events().size(), 1u);  // the record's update only
    EXPECT_EQ(registry.failures().at(pending::Icon{hash}).attempts, 1u);
    // After the back-off the icon is asked for again by the next want.
    registry.want(asset.id, now + 60s);
    // The record is a minute old and not due for seven days, so the one request can't be for the
    // record.
    EXPECT_EQ(requests().size(), 1u);
}

TEST_F(RegistryTest, SeedNeverReplacesARestoredRecord) {
    const MadeAsset asset("Coin");
    fetch(asset.id, result::Json{asset.record(), "LM"});
    Snapshot stored = registry.snapshot();
    const MadeAsset gone("Gone");
    // Makes the restored state say that this asset is missing, so that the seeded record has to
    // override it.
    stored.missing.emplace(gone.id, now);

    Registry restarted = Registry::for_url(kBase, Config{}).value();
    EXPECT_TRUE(restarted.restore(stored, {}).empty());
    Snapshot built_in;
    AssetMeta seeded = stored.assets.at(asset.id);
    // The name now differs from the contract's, which `restore` would reject. `seed` takes the
    // record as it is, so the name shows below which source won.
    seeded.name = "Built in";
    seeded.last_modified = "old";
    built_in.assets.emplace(asset.id, seeded);
    AssetMeta other = seeded;
    other.asset_id = gone.id;
    built_in.assets.emplace(gone.id, other);
    built_in.missing.emplace(MadeAsset("X").id, now);
    // Runs after `restore`: the restored "Coin" stays, while the asset known just as missing gets
    // the built-in record.
    restarted.seed(built_in, {});
    EXPECT_EQ(restarted.get(asset.id)->name, "Coin");
    EXPECT_EQ(restarted.get(gone.id)->name, "Built in");
    // Empty for two reasons: the seeded record removed the entry of `gone`, and the missing
    // entries of a seed are not taken over.
    EXPECT_TRUE(restarted.snapshot().missing.empty());
}

TEST_F(RegistryTest, RestoreDropsWhatNoLongerVerifies) {
    const MadeAsset good("Good"), bad("Bad");
    fetch(good.id, result::Json{good.record(), {}});
    fetch(bad.id, result::Json{bad.record(), {}});
    Snapshot stored = registry.snapshot();
    // The contract still says "Bad", so the stored name no longer agrees with it.
    stored.assets.at(bad.id).name = "Changed";
    AssetMeta no_issuance = stored.assets.at(good.id);
    no_issuance.asset_id = MadeAsset("Plain").id;
    no_issuance.issuance.reset();
    stored.assets.emplace(no_issuance.asset_id, no_issuance);

    base::log::ScopedCapture capture;
    Registry restarted = Registry::for_url(kBase, Config{}).value();
    // The returned list names the records that failed verification. The one without issuance is
    // dropped as well but not listed, since it has nothing to verify against.
    EXPECT_EQ(restarted.restore(stored, {}), std::vector<AssetId>{bad.id});
    EXPECT_NE(restarted.get(good.id), nullptr);
    EXPECT_EQ(restarted.get(bad.id), nullptr);
    EXPECT_EQ(restarted.get(no_issuance.asset_id), nullptr);
    EXPECT_NE(capture.sink().text().find("asset registry: dropping the stored record of " +
                                         bad.id.to_string() +
                                         ": the name of the record is not the one of its contract"),
              std::string::npos);
}

TEST_F(RegistryTest, AsksAtOnceForARecordWithoutIssuance) {
    const MadeAsset asset("Coin");
    Snapshot built_in;
    AssetMeta seeded;
    seeded.asset_id = asset.id;
    seeded.name = "Seeded";
    built_in.assets.emplace(asset.id, seeded);
    // Goes in through `seed`, because `restore` would drop a record without issuance.
    registry.seed(built_in, {});
    registry.want(asset.id, now);
    const auto queued = requests();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].if_modified_since, std::nullopt);
    // A 404 for it is a failure: the record stays.
    registry.handle(queued[0].id, result::NotFound{}, now);
    EXPECT_EQ(registry.get(asset.id)->name, "Seeded");
    EXPECT_EQ(registry.failures().at(pending::Asset{asset.id}).attempts, 1u);
}

TEST(RegistryOffline, NeverAsks) {
    Registry registry = Registry::offline(Config{});
    // An offline registry accepts the want and queues nothing, so its callers need no separate
    // path.
    registry.want(MadeAsset("Coin").id, testing::at(0));
    EXPECT_FALSE(registry.next_request().has_value());
    // Once the trailing slashes are cut, nothing is left of this URL, so no registry is made;
    // regtest has none either.
    EXPECT_FALSE(Registry::for_url("//", Config{}).has_value());
    EXPECT_FALSE(Registry::for_network(network::Network::Regtest, Config{}).has_value());
    EXPECT_EQ(Registry::for_url("https://r.test///", Config{})->base_url(), "https://r.test");
}

}  // namespace
}  // namespace velmarin_wallet::asset_registry
