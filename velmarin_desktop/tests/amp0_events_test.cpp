// The AMP0 session's events in an open wallet and the AMP2 account's registration, on the
// harness: the login's checks, start or update of the AMP0 account, the scan-to index, address
// answers, and one registration in flight with its retry and its record.
#include <gtest/gtest.h>

#include "velmarin_desktop/tests/sync_fixture.h"
#include "velmarin_wallet/src/wallet_file.h"

namespace velmarin_desktop::model::testing {
namespace {

namespace amp0 = velmarin_wallet::amp0;
namespace kv = velmarin_wallet::kv_man;

// A wallet with a P2wpkh account beside the AMP0 one. The first sends start requests of its own
// when the wallet is added, which amp0_requests() has to leave out.
struct Amp0Wallet {
    Amp0Wallet() { add(h, build::WalletContent(Network::Testnet).liquid(Account::P2wpkh).amp0()); }
    void event(amp0::Event e) {
        // The lambda moves the event out, so it is good for a single run.
        h.run([&](Model& m, Effects& effects) {
            wallet::on_amp0_event(m, kWallet, std::move(e), effects);
        });
    }
    wallet::Wallet& wallet() { return h.model().wallets.at(kWallet); }
    wallet::AccountData& account() { return wallet().accounts.at(Account::Amp0); }
    // The AMP0 account's own requests: those after the two of the P2wpkh account's start.
    template <class R>
    std::vector<std::pair<std::uint64_t, const R*>> amp0_requests() const {
        auto all = sent<effect::Liquid, R>(h);
        // The P2wpkh account starts first, so its request is at the front of both lists. Erasing
        // from an empty vector is undefined, so that account must already have sent a request of
        // type R when this is called.
        if constexpr (std::is_same_v<R, zorv::request::StartAccount> ||
                      std::is_same_v<R, zorv::request::StartElectrum>) {
            all.erase(all.begin());
        }
        return all;
    }
    // Not filtered by account, so the tests look at the last entry or compare sizes before and
    // after an event.
    std::vector<std::pair<std::uint64_t, const zorv::request::UpdateAccount*>> scans() const {
        return sent<effect::Liquid, zorv::request::UpdateAccount>(h);
    }
    // Logged in, its account started and connected, first scan answered.
    void started() {
        // The order matters: the login brings out StartAccount, its answer brings out
        // StartElectrum, and the answer to that brings out the scan. Each at(0) throws if the step
        // before it sent nothing.
        event(build::amp0_logged_in("GA3AmpId", 1, 4));
        h.answer_liquid(amp0_requests<zorv::request::StartAccount>().at(0).first,
                        LiquidSide::started(7));
        h.answer_liquid(amp0_requests<zorv::request::StartElectrum>().at(0).first,
                        LiquidSide::connected(7));
        h.answer_liquid(scans().back().first, LiquidSide::nothing_new());
    }

    Harness h{accepted()};
};

TEST(Amp0Events, ALoginOfAnotherAmpIdOrDescriptorNeitherStartsNorUpdatesTheAccount) {
    struct Case {
        const char* what;
        amp0::Event login;
        std::string error;
        // Whether the session counts as connected after the login. Another AMP ID leaves it
        // unconnected; a changed descriptor leaves it connected, but the account is not touched.
        bool connected;
    };
    // Only the descriptor is swapped, so the AMP ID check passes and the descriptor check is the
    // one that refuses.
    amp0::Event other_descriptor = build::amp0_logged_in();
    std::get<amp0::event::LoggedIn>(other_descriptor).descriptor =
        *zorv_purse::descriptor::PurseDescriptor::from_str(kTestDescriptor);
    const Case cases[] = {
        {"another AMP ID", build::amp0_logged_in("GA2Other"),
         "the backend reports another AMP ID: GA2Other", false},
        {"another descriptor", other_descriptor, "the AMP0 account descriptor changed", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without a start the login could wrongly send StartAccount, and with one it could wrongly
        // send UpdateAccount, so both states are tried.
        for (const bool already_started : {false, true}) {
            Amp0Wallet w;
            if (already_started) {
                w.started();
                // Drops the connection first, so that connected afterwards shows what the refused
                // login did and not what started() left behind.
                w.event(build::amp0_disconnected("gone"));
            }
            const auto starts = w.amp0_requests<zorv::request::StartAccount>().size();
            const auto scans = w.scans().size();
            // The errors are compared as a whole list below, so messages from the setup must be
            // gone.
            w.h.model().errors.clear();
            w.event(c.login);
            EXPECT_EQ(w.h.model().errors, std::vector<std::string>{c.error});
            EXPECT_EQ(w.wallet().amp0->connected, c.connected);
            EXPECT_EQ(w.amp0_requests<zorv::request::StartAccount>().size(), starts);
            EXPECT_EQ(w.scans().size(), scans);
        }
    }
}

TEST(Amp0Events, ALoginStartsTheAccountOnceAndUpdatesItAfterwards) {
    Amp0Wallet w;
    // Opening the wallet does not start the AMP0 account; that waits for the login.
    EXPECT_TRUE(w.amp0_requests<zorv::request::StartAccount>().empty());
    w.event(build::amp0_logged_in("GA3AmpId", 1, 4));
    EXPECT_TRUE(w.wallet().amp0->connected);
    ASSERT_EQ(w.amp0_requests<zorv::request::StartAccount>().size(), 1u);
    EXPECT_EQ(w.amp0_requests<zorv::request::StartAccount>()[0].second->request->descriptor,
              w.account().descriptor);
    // The index comes from the pointer in the login, the 4 passed above.
    EXPECT_EQ(w.account().scan_to_index, 4u);
    w.h.answer_liquid(w.amp0_requests<zorv::request::StartAccount>()[0].first,
                      LiquidSide::started(7));
    w.h.answer_liquid(w.amp0_requests<zorv::request::StartElectrum>()[0].first,
                      LiquidSide::connected(7));
    // The first scan reaches the reported pointer.
    const auto scan = w.scans().back();
    // The ID 7 is the one given in the answer to StartAccount, which shows that this scan belongs
    // to the AMP0 account and not to the P2wpkh one.
    EXPECT_EQ(scan.second->account_id.value, 7u);
    EXPECT_EQ(scan.second->scan_to_index, 4u);
    w.h.answer_liquid(scan.first, LiquidSide::nothing_new());

    // A reconnect's login updates the started account with the pointer it reports, even a lower
    // one, instead of starting it again.
    w.event(build::amp0_disconnected("connection reset"));
    EXPECT_FALSE(w.wallet().amp0->connected);
    w.event(build::amp0_logged_in("GA3AmpId", 1, 2));
    EXPECT_TRUE(w.wallet().amp0->connected);
    EXPECT_EQ(w.amp0_requests<zorv::request::StartAccount>().size(), 1u);
    const auto again = w.scans().back();
    // Had the login sent no scan, back() would still be the old request with the old ID, so a
    // different ID proves a new one.
    EXPECT_NE(again.first, scan.first);
    EXPECT_EQ(again.second->scan_to_index, 2u);
    w.h.answer_liquid(again.first, LiquidSide::nothing_new());

    // A new transaction of the service's is scanned for at once.
    w.event(build::amp0_new_tx(build::txid(5)));
    EXPECT_NE(w.scans().back().first, again.first);
}

// An address only ever raises the index: a stored 3 with pointer 5 becomes 5, a stored 9 stays 9,
// and with none stored the pointer is taken. A login differs, as it can also lower it.
TEST(Amp0Events, AnAddressRaisesTheScanToIndexAndReachesItsRequest) {
    struct Case {
        const char* what;
        std::optional<std::uint32_t> before;
        std::uint32_t pointer;
        std::uint32_t after;
    };
    const Case cases[] = {
        {"above", 3, 5, 5},
        {"below", 9, 5, 9},
        {"none stored", std::nullopt, 5, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Amp0Wallet w;
        w.account().scan_to_index = c.before;
        std::vector<amp0::Event> answered;
        // Stands in for a caller waiting on request 3. The continuation gets the whole event, and
        // its entry is gone from the map afterwards, so it can't be called again.
        w.h.model().amp0_address_requests.emplace(
            amp0::ReqId{3},
            [&](Model&, Effects&, amp0::Event e) { answered.push_back(std::move(e)); });
        w.event(build::amp0_address(amp0::ReqId{3}, c.pointer));
        EXPECT_EQ(w.account().scan_to_index, c.after);
        ASSERT_EQ(answered.size(), 1u);
        EXPECT_EQ(std::get<amp0::event::Address>(answered[0]).result->pointer, c.pointer);
        EXPECT_TRUE(w.h.model().amp0_address_requests.empty());
    }
    {
        SCOPED_TRACE("no request waits for it");
        Amp0Wallet w;
        bool called = false;
        // Request 1 waits while the answer is for request 2. The entry must stay and its
        // continuation must not run, yet the index still rises to 6.
        w.h.model().amp0_address_requests.emplace(
            amp0::ReqId{1}, [&](Model&, Effects&, amp0::Event) { called = true; });
        const auto& effects = w.h.run([&](Model& m, Effects& e) {
            wallet::on_amp0_event(m, kWallet, build::amp0_address(amp0::ReqId{2}, 6), e);
        });
        // The account has not been started here, so the higher index is stored without a scan
        // being sent.
        EXPECT_TRUE(effects.empty());
        EXPECT_FALSE(called);
        EXPECT_EQ(w.account().scan_to_index, 6u);
        EXPECT_EQ(w.h.model().amp0_address_requests.size(), 1u);
    }
    {
        SCOPED_TRACE("a failed address leaves the index");
        Amp0Wallet w;
        w.account().scan_to_index = 2;
        w.event(build::amp0_address_error(amp0::ReqId{4}, amp0::Error{amp0::error::Timeout{}}));
        EXPECT_EQ(w.account().scan_to_index, 2u);
    }
}

// ---- AMP2 ------------------------------------------------------------------------------------

struct Amp2Wallet {
    // With no ID given the account is unregistered and opening the wallet sends a registration;
    // with one given nothing is sent.
    explicit Amp2Wallet(std::optional<std::string> registered = std::nullopt) {
        add(h, build::WalletContent(Network::Testnet)
                   .liquid(Account::P2wpkh)
                   .amp2(std::move(registered)));
    }
    wallet::Wallet& wallet() { return h.model().wallets.at(kWallet); }
    std::vector<std::pair<std::uint64_t, const zorv::request::Amp2Register*>> registrations()
        const {
        return sent<effect::Liquid, zorv::request::Amp2Register>(h);
    }
    // The updates among the key-value requests, oldest first; other kinds of request are skipped.
    std::vector<const kv::Update*> writes() const {
        std::vector<const kv::Update*> found;
        for (const auto* e : h.all_effects()) {
            if (const auto* request = std::get_if<effect::Kv>(e)) {
                if (const auto* update = std::get_if<kv::Update>(&request->request))
                    found.push_back(update);
            }
        }
        return found;
    }
    void register_again() {
        h.run([](Model& m, Effects& e) { wallet::register_amp2(m, kWallet, e); });
    }
    // Later matches overwrite earlier ones, so the last write wins. It is none before the first
    // write, so callers may dereference it only once an ID has been saved.
    std::optional<std::uint64_t> kv_id_of_last_write() const {
        std::optional<std::uint64_t> id;
        for (const auto* e : h.all_effects()) {
            if (const auto* request = std::get_if<effect::Kv>(e)) {
                if (std::holds_alternative<kv::Update>(request->request)) id = request->id;
            }
        }
        return id;
    }

    Harness h{accepted()};
};

TEST(Amp2Registration, OneRequestInFlightThenARetryAfter600SecondsWritesTheIdOnce) {
    Amp2Wallet w;
    // Adding the wallet was enough to send this one; register_again() has not been called yet.
    ASSERT_EQ(w.registrations().size(), 1u);
    const auto& sent_request = *w.registrations()[0].second;
    EXPECT_EQ(*sent_request.descriptor, w.wallet().accounts.at(Account::Amp2).descriptor);
    EXPECT_EQ(sent_request.server.url, w.wallet().amp2_server->url);
    EXPECT_EQ(sent_request.server.keyorigin_xpub, w.wallet().amp2_server->keyorigin_xpub);
    EXPECT_TRUE(w.wallet().amp2_registering);
    // While amp2_registering is set, another call sends nothing.
    w.register_again();
    EXPECT_EQ(w.registrations().size(), 1u);

    w.h.answer_liquid(w.registrations()[0].first, LiquidSide::failure("server busy"));
    // The failure must clear the flag, or the retry would be held back as if a request were still
    // out.
    EXPECT_FALSE(w.wallet().amp2_registering);
    EXPECT_EQ(w.wallet().amp2_error, "server busy");
    const auto timers = w.h.live_timers();
    // Other timers may be live too, so only the newest one is checked.
    ASSERT_FALSE(timers.empty());
    EXPECT_EQ(timers.back().duration, std::chrono::seconds(600));
    // A failed attempt has no ID to save, so nothing is written until the retry succeeds.
    EXPECT_TRUE(w.writes().empty());

    w.h.fire_timer(timers.back().id);
    ASSERT_EQ(w.registrations().size(), 2u);
    // Success stores the ID, clears the error of the first attempt and writes one record.
    w.h.answer_liquid(w.registrations()[1].first,
                      zorv::Result(zorv::response::Amp2Register{"wid-42"}));
    EXPECT_EQ(w.wallet().amp2_wallet_id->wallet_id, "wid-42");
    EXPECT_EQ(w.wallet().amp2_error, std::nullopt);
    ASSERT_EQ(w.writes().size(), 1u);
    // The expected record is built with amp2_entry, so this checks that the right entry goes into
    // this wallet's database, not how the entry is laid out.
    const auto record = velmarin_wallet::wallet_file::amp2_entry(std::string("wid-42"));
    EXPECT_EQ(w.writes()[0]->db, kWallet);
    EXPECT_EQ(w.writes()[0]->key, record.key);
    EXPECT_EQ(w.writes()[0]->value, record.value);
    w.h.answer_kv(*w.kv_id_of_last_write(), kv::Result(kv::Updated{}));
    EXPECT_TRUE(w.h.model().errors.empty());

    // Registered: nothing more is sent.
    w.register_again();
    EXPECT_EQ(w.registrations().size(), 2u);
}

TEST(Amp2Registration, AFailedSaveOfTheIdIsShown) {
    Amp2Wallet w;
    w.h.answer_liquid(w.registrations()[0].first,
                      zorv::Result(zorv::response::Amp2Register{"wid-1"}));
    // The registration itself succeeded; only the write fails, and the reason from the store is
    // appended to the message shown.
    w.h.answer_kv(*w.kv_id_of_last_write(), std::unexpected(kv::Error{kv::NotOpen{}}));
    EXPECT_EQ(w.h.model().errors, std::vector<std::string>{"can't save the AMP2 wallet ID: " +
                                                           kv::Error{kv::NotOpen{}}.what()});
}

TEST(Amp2Registration, NothingIsSentForARegisteredAccountOrAClosedWallet) {
    {
        Amp2Wallet w("wid-0");
        EXPECT_TRUE(w.registrations().empty());
    }
    {
        Amp2Wallet w;
        w.h.answer_liquid(w.registrations()[0].first, LiquidSide::failure("down"));
        // The timer's ID is taken before the wallet is closed, so that the retry can still be
        // fired afterwards.
        const auto retry = w.h.live_timers().back().id;
        w.h.run([](Model& m, Effects& e) { m.close_wallet(0, e); });
        // The retry now finds its wallet gone and must send nothing. The count comes from the
        // harness's effects, so it can still be read, while wallet() looks the wallet up with at()
        // and can't be used here.
        w.h.fire_timer(retry);
        EXPECT_EQ(w.registrations().size(), 1u);
    }
}

}  // namespace
}  // namespace velmarin_desktop::model::testing
