// The AMP0 logins, the session set-up, addresses and transaction notifications, with the
// session fed by the fake service's own answers. The regtest service is named by the
// environment, read once per process: each test runs in a child process of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/base/src/hex.h"
#include "platform/base/src/log.h"
#include "testing/fakes/fake_amp0/src/service.h"
#include "velmarin_wallet/src/amp0/login_message.h"
#include "velmarin_wallet/src/amp0/sw_signer.h"
#include "velmarin_wallet/tests/amp0_harness.h"
#include "velmarin_wallet/tests/amp0_wallet_keys.h"

namespace {

using namespace amp0_test;
using velmarin_wallet::network::Network;

using amp0_keys::kGaitPath;
using amp0_keys::kPhrase;
using amp0_keys::kWalletBlindingKey;
// The account of subaccount 1 on regtest, as the login writes it: worked out apart from this
// code with the fake service's master key (BIP-32 master of 32 bytes 0x5e).
constexpr std::string_view kGoldenDescriptor =
    "ct(slip77(9c8e4f05c7711a98c838be228bcb84924d4570ca53f35fa1c793e58841d47023),elsh(wsh(multi(2,"
    "tpubEDKbeSABF7HtsAjfvfUA4m1D28J8XSCvXwB2vhEvKShEQGCUAxnnsggDMXVaFpWkEfKKoLvssAb4Rm2HTZw718Ua7J"
    "158Co3WvLC19ZMGT7"
    "/*,[73c5da0a/3h/1h]"
    "tpubDAmsEwSQwstj4b44EitZfDGkK8QiHMeVdAtoMfhSz6EyJuT9JesPZ7U1HC4udFErbKqJkinq5VSttatjMMMRhr4J3C"
    "FFfV1jemRQ5qDnL4e"
    "/1/*))))";

// Both sides depend on this seed: Served hands the private key to the fake service and in_child
// puts its xpub in the environment. Changing a byte also invalidates kGoldenDescriptor, which was
// worked out from it.
bitcoin::Xpriv service_master() {
    return *bitcoin::Xpriv::from_seed(base::Bytes(32, 0x5e), bitcoin::NetworkKind::Test);
}

// Each call builds a new signer from the same phrase, so keys taken from separate calls agree and
// can be compared with each other.
amp0::sw_signer::SwSigner wallet_signer() {
    return amp0::sw_signer::SwSigner(*bitcoin::Mnemonic::parse(kPhrase), Network::Regtest);
}

// Derived from the signer's blinding key alone, so a test can recompute what the full login stored
// at the service and compare the two.
amp0::Credentials wallet_credentials() {
    return amp0::watch_only_credentials::from_blinding_key(
        wallet_signer().signer_data().master_blinding_key);
}

// Asks the signer the same question the session asks during a login, so a subaccount record built
// with this key matches what the session later gets. The answer is dereferenced unchecked: a
// pointer the signer refuses must not be passed here.
bitcoin::Xpub account_xpub(std::uint32_t pointer) {
    auto answer = wallet_signer().respond(amp0::signer_request::AccountXpub{pointer});
    return *std::get<amp0::signer_response::AccountXpub>(answer).xpub;
}

// Runs `body` in a child process whose environment names the fake regtest service; the test
// fails when any check in the child does.
// With that value already in the environment the body runs in the test's own process, where
// its failures show in full.
void in_child(const std::function<void()>& body) {
    // The service's URL and its master xpub, joined by a comma. The check below compares the whole
    // text, so a run inside the test's own process needs exactly this value.
    const std::string value = "http://127.0.0.1:1," + service_master().to_xpub().to_string();
    if (const char* set = std::getenv("VELMARIN_AMP0_REGTEST"); set && set == value) {
        body();
        return;
    }
    // In this style the child runs the test binary anew instead of continuing a fork, so a value
    // the parent may already have read and kept from the environment is not inherited.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A failed check in the child is not counted by the parent; only the exit code carries it
    // over. The explicit exit is also needed because EXPECT_EXIT fails when its statement returns.
    const auto run = [&] {
        ::setenv("VELMARIN_AMP0_REGTEST", value.c_str(), 1);
        // Must come after setenv: the variable is read once per process, so a body that ran first
        // would fix the old value for good.
        body();
        std::exit(testing::Test::HasFailure() ? 1 : 0);
    };
    // The empty pattern accepts whatever the child prints; the exit code alone decides.
    EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
}

// With the namespace "ns", "ns.vault.fund" becomes "vault.fund". A name without the prefix comes
// back whole, so a call outside the namespace shows up as such in `steps`.
std::string suffix(const std::string& procedure) {
    const std::string prefix = std::string(amp0::procedure_namespace()) + ".";
    return procedure.starts_with(prefix) ? procedure.substr(prefix.size()) : procedure;
}

// A session served by the fake service: every call it sends is answered, every signer request
// goes to the wallet's software signer, every SUBSCRIBE is confirmed, until it sends nothing
// more. `replace` answers a procedure (by suffix) in the service's place.
class Served {
public:
    explicit Served(amp0::Params params)
        : h(std::move(params), true),
          service(service_master(), std::string(amp0::procedure_namespace()), "amp0-sv.invalid") {}

    // Plays the transport's part by hand: start, connection with the subprotocol, then the
    // WELCOME. Everything is synchronous, so on return the login has finished, failed, or is
    // waiting for a call in `hold` or one answered Silent. Set `replace`, `signer`, `hold` and the
    // service's wallets before calling it.
    void connect() {
        h.start();
        h.feed(ws_mng::Connected{std::string(amp0::kSubprotocol)});
        h.receive(msg::Welcome{amp0::WampId{77}, {}});
        pump();
    }

    // The effects move to `h.kept` before they are handled, where the harness finds the
    // connection and the timers; handling appends only to `h.effects`.
    void pump() {
        // Handling one batch makes the session queue the next, for example a result leads to the
        // next call. The loop ends when a whole batch has produced nothing new.
        while (!h.effects.empty()) {
            // Marks where this batch starts in `h.kept`, so that effects of earlier rounds are not
            // handled twice.
            const std::size_t first = h.kept.size();
            for (auto& effect : h.effects) h.kept.push_back(std::move(effect));
            // Has to happen before the handling: the session's next effects are appended to this
            // vector, and clearing it afterwards would lose them.
            h.effects.clear();
            for (std::size_t i = first; i < h.kept.size(); ++i) handle(h.kept[i]);
        }
    }

    // Calls sent, by suffix and the signer's questions as "signer …", in order.
    std::vector<std::string> steps;
    // Filled by `handle` only, so an event shows up here after a pump. The tests clear it between
    // phases to look at one phase alone.
    std::vector<amp0::Event> events;
    std::vector<std::pair<amp0::WampId, std::string>> subscriptions;  // id, topic
    // A replaced call never reaches the service, so the service's own state does not change
    // either: with "login.register" replaced, no wallet is registered.
    std::map<std::string, std::function<fake_amp0::Reply(const fake_amp0::Call&)>> replace;
    // Answers the signer in the software signer's place when set.
    std::function<amp0::SignerResponse(const amp0::SignerRequest&)> signer;
    // Calls of these suffixes are held back in `held` instead of being answered.
    std::set<std::string> hold;
    // Kept with their request ids, so a test can pass them to `answer` later and in any order.
    std::vector<fake_amp0::Call> held;

    // Also called by the tests for held calls. It only feeds the session; the effects that follow
    // wait in `h.effects` until the next pump.
    void answer(const fake_amp0::Call& call) {
        const auto found = replace.find(suffix(call.procedure));
        const auto reply = found != replace.end() ? found->second(call) : service.answer(call);
        // The reply carries the id of the call it answers, which is how the session tells apart
        // several calls of the same procedure in flight.
        const amp0::WampId request{call.request};
        switch (reply.kind) {
            case fake_amp0::Reply::Kind::Result:
                h.receive(msg::Result{request, {}, reply.args, std::nullopt});
                break;
            case fake_amp0::Reply::Kind::Error:
                // A WAMP ERROR names the type of the request it refers to as well as its id, hence
                // kCall.
                h.receive(msg::Error{msg::kCall, request, {}, reply.uri, reply.args, std::nullopt});
                break;
            case fake_amp0::Reply::Kind::Silent:
                // The call stays pending and the session goes on waiting.
                break;
            case fake_amp0::Reply::Kind::Drop:
                // The connection ends in place of an answer, without an error from the transport.
                h.feed(ws_mng::Disconnected{std::nullopt});
                break;
        }
    }

    // All disconnect texts in order. Comparing the whole vector with one text therefore also
    // proves that there was exactly one disconnect.
    std::vector<std::string> disconnects() const {
        std::vector<std::string> out;
        for (const auto& e : events) {
            if (const auto* d = std::get_if<amp0::event::Disconnected>(&e)) out.push_back(d->error);
        }
        return out;
    }
    // The first LoggedIn, or null. The pointer goes into `events`, so it is invalid once that
    // vector is cleared or grows; copy what is needed before going on.
    const amp0::event::LoggedIn* logged_in() const {
        for (const auto& e : events) {
            if (const auto* l = std::get_if<amp0::event::LoggedIn>(&e)) return l;
        }
        return nullptr;
    }

    Harness h;
    fake_amp0::Service service;

private:
    // Takes application events, signer requests and binary messages to the service. Every other
    // effect, such as a timer or another transport command, is left in `h.kept` for the harness.
    void handle(amp0::Effect& effect) {
        if (auto* event = std::get_if<amp0::effect::Event>(&effect)) {
            // Copied rather than moved, because the effect stays in `h.kept`, whose texts are
            // searched for secrets later.
            events.push_back(event->event);
            return;
        }
        if (auto* ask = std::get_if<amp0::effect::SignerRequest>(&effect)) {
            steps.push_back("signer " + amp0::debug_text(ask->request));
            h.answer(signer ? signer(ask->request) : wallet_signer().respond(ask->request));
            return;
        }
        // Each lookup gives null when the one before did, so an effect of any other shape ends at
        // the single check below.
        auto* ws = std::get_if<amp0::effect::Ws>(&effect);
        auto* send = ws ? std::get_if<ws_mng::Send>(&ws->command) : nullptr;
        auto* binary = send ? std::get_if<ws_mng::Binary>(&send->message) : nullptr;
        if (!binary) return;
        auto decoded = msg::decode(binary->data);
        // A failed assertion leaves only this function: the test is marked as failed, but pump
        // carries on with the next effect.
        ASSERT_TRUE(decoded.has_value());
        if (auto* sub = std::get_if<msg::Subscribe>(&*decoded)) {
            // Ids run 5000, 5001 and so on. The list is not emptied on a disconnect, so a
            // subscription made after a reconnection gets a fresh id.
            const amp0::WampId id{5000 + subscriptions.size()};
            subscriptions.emplace_back(id, sub->topic);
            h.receive(msg::Subscribed{sub->request, id});
            return;
        }
        auto* call = std::get_if<msg::Call>(&*decoded);
        // Messages other than SUBSCRIBE and CALL get no reply here; the WELCOME comes from
        // `connect` without waiting for one.
        if (!call) return;
        // Recorded before the `hold` check, so a held call counts as a step although it has no
        // answer yet.
        steps.push_back(suffix(call->procedure));
        // A call sent without an argument list reaches the service with an empty one.
        fake_amp0::Call c{0, call->request.value, call->procedure,
                          call->args.value_or(msg::Args{})};
        if (hold.contains(suffix(call->procedure))) {
            held.push_back(std::move(c));
            return;
        }
        answer(c);
    }
};

// Without credentials the login has no watch-only access to set up, and "addressbook.sync_custom"
// is missing from its steps.
amp0::Params full_params(bool with_credentials = true) {
    std::optional<amp0::Credentials> credentials;
    if (with_credentials) credentials = wallet_credentials();
    return amp0::Params{amp0::login::Full{std::move(credentials), wallet_signer().signer_data()},
                        std::nullopt, Network::Regtest};
}

// Descriptor and pointer are passed separately so that a test can make them disagree, for example
// pointer 2 with a descriptor that names subaccount 1.
amp0::Params watch_params(const amp0::PurseDescriptor& descriptor, std::uint32_t pointer = 1) {
    return amp0::Params{amp0::login::WatchOnly{descriptor, wallet_credentials(), pointer},
                        std::nullopt, Network::Regtest};
}

std::vector<std::string> repeat(const std::string& step, int n) {
    return std::vector<std::string>(static_cast<std::size_t>(n), step);
}

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// In the tests `s` is usually the Served object, which hides the helper amp0_test::s; this name
// stays reachable there.
mp::Value s_(std::string text) {
    return amp0_test::s(std::move(text));
}

// Only the start of the step's text: the challenge itself follows, and without_challenges drops it
// together with the rest.
const std::string kChallengeStep = "signer SignChallenge { challenge: ";

// The wallet known to the service, registered with `subaccounts`.
fake_amp0::WalletRecord known_wallet(std::vector<fake_amp0::SubaccountRecord> subaccounts) {
    // Starts without watch-only credentials and without uploads. A test of the watch-only login
    // must set `watch_only` on the record before adding it to the service.
    return fake_amp0::WalletRecord{wallet_signer().signer_data().master_xpub,
                                   std::string(kGaitPath),
                                   "GAwallet",
                                   std::move(subaccounts),
                                   std::nullopt,
                                   {}};
}

// Replaces the whole step, not just the challenge, so lists of expected steps can be written as
// constants.
std::vector<std::string> without_challenges(std::vector<std::string> steps) {
    for (auto& s : steps) {
        if (s.starts_with(kChallengeStep)) s = "signer SignChallenge";
    }
    return steps;
}

TEST(Amp0Login, FirstFullLoginOfAnUnknownWalletThenItsWatchOnlyLogin) {
    in_child([] {
        // Created before the sessions, so the search for secrets at the end covers the logs of the
        // full login and of both watch-only logins.
        base::log::ScopedCapture logs;
        Served full(full_params());
        full.connect();
        // The first authenticate finds no wallet, so the login registers and then needs a new
        // challenge and signature for the second. With no subaccount listed, number 1 is created.
        // The twenty addresses from vault.fund are uploaded together in one call, and the
        // credentials are stored last.
        EXPECT_EQ(
            without_challenges(full.steps),
            concat({{"login.get_trezor_challenge", "signer SignChallenge", "login.authenticate",
                     "login.register", "login.get_trezor_challenge", "signer SignChallenge",
                     "login.authenticate", "signer AccountXpub { pointer: 1 }",
                     "txs.create_subaccount_v2", "addressbook.get_my_addresses"},
                    repeat("vault.fund", 20),
                    {"txs.upload_authorized_assets_confidential_address",
                     "addressbook.sync_custom"}}));
        EXPECT_TRUE(full.disconnects().empty());
        const auto* logged = full.logged_in();
        ASSERT_NE(logged, nullptr);
        // The golden text has no checksum, so the one written by to_string is cut off before
        // comparing.
        EXPECT_EQ(zorv_purse::descriptor::remove_checksum_if_any(logged->descriptor.to_string()),
                  kGoldenDescriptor);
        EXPECT_FALSE(logged->descriptor.is_amp0());
        EXPECT_EQ(logged->subaccount, 1u);
        // A new subaccount has issued nothing, so twenty vault.fund calls take the index from 0 to
        // 20.
        EXPECT_EQ(logged->last_index, 20u);
        EXPECT_EQ(full.h.session.state(), amp0::State::Ready);
        ASSERT_EQ(full.subscriptions.size(), 1u);

        const auto wallets = full.service.wallets();
        ASSERT_EQ(wallets.size(), 1u);
        EXPECT_EQ(wallets[0].gait_path, kGaitPath);
        // Two receiving ids are in play: the subaccount's becomes the amp_id, while the wallet's
        // own names the notification topic checked below.
        EXPECT_EQ(logged->amp_id, wallets[0].subaccounts.at(0).receiving_id);
        EXPECT_EQ(full.subscriptions[0].second, std::string(amp0::procedure_namespace()) +
                                                    ".txs.wallet_" + wallets[0].receiving_id);
        EXPECT_EQ(wallets[0].uploaded.size(), 20u);
        // The first uploaded address has index 1, not 0.
        EXPECT_EQ(wallets[0].uploaded.front(),
                  logged->descriptor.address(1, elements::Network::ElementsRegtest)->to_string());
        const auto credentials = wallet_credentials();
        EXPECT_EQ(wallets[0].watch_only,
                  (std::pair{credentials.username, credentials.password.expose()}));

        // The saved wallet logs in watch-only, its descriptor written with either mark.
        const std::string text = std::string(kGoldenDescriptor);
        std::string apostrophes = text;
        // Both texts are seven characters long, and the pattern occurs only in the key origin, so
        // nothing else in the descriptor changes.
        apostrophes.replace(apostrophes.find("/3h/1h]"), 7, "/3'/1']");
        for (const auto& stored : {text, apostrophes}) {
            Served watch(watch_params(*amp0::PurseDescriptor::from_str(stored)));
            // The record left behind by the full login goes to a new service, so this login works
            // only if the first one really stored the credentials and the subaccount.
            watch.service.add_wallet(wallets[0]);
            watch.connect();
            // Two calls and no signer step: the descriptor and credentials in the parameters are
            // enough.
            EXPECT_EQ(watch.steps, (std::vector<std::string>{"login.watch_only_v2",
                                                             "addressbook.get_my_addresses"}));
            ASSERT_NE(watch.logged_in(), nullptr) << stored;
            EXPECT_EQ(watch.logged_in()->last_index, 20u);
            EXPECT_EQ(watch.logged_in()->amp_id, logged->amp_id);
            EXPECT_TRUE(watch.disconnects().empty()) << testing::PrintToString(watch.disconnects());
        }

        // Nothing secret reached the log or an event.
        std::string texts = logs.sink().text();
        for (const auto& e : full.events) texts += amp0::debug_text(e);
        // The kept effects include every message sent, among them the call that stored the
        // credentials, so their debug texts must hide these too.
        for (const auto& e : full.h.kept) texts += amp0::debug_text(e);
        for (std::string_view secret :
             {kPhrase, kWalletBlindingKey, std::string_view(credentials.username),
              std::string_view(credentials.password.expose())}) {
            EXPECT_EQ(texts.find(secret), std::string::npos) << secret;
        }
    });
}

TEST(Amp0Login, ChoosesTheSubaccountPointer) {
    in_child([] {
        // Pointers 1 and 4 of another type: the new AMP subaccount is 5.
        {
            Served s(full_params());
            // The highest pointer counts whatever its type: max(1, 4) + 1 = 5. The free numbers 2
            // and 3 are not used.
            s.service.add_wallet(known_wallet({{1, "2of2", 0, "GA1", std::nullopt, 1, {}},
                                               {4, "2of3", 0, "GA4", std::nullopt, 1, {}}}));
            s.connect();
            // Steps 0 to 2 are the challenge, its signature and the authenticate; the question for
            // the account key comes next.
            EXPECT_EQ(s.steps.at(3), "signer AccountXpub { pointer: 5 }");
            ASSERT_NE(s.logged_in(), nullptr);
            EXPECT_EQ(s.logged_in()->subaccount, 5u);
            EXPECT_EQ(s.service.wallets()[0].subaccounts.back().pointer, 5u);
        }
        // An AMP subaccount without required_ca: no address is fetched or uploaded; its last
        // issued addresses 3, 7 and 7 are looked at, the second 7 checked.
        {
            Served s(full_params(false));
            fake_amp0::SubaccountRecord amp{
                2, "2of2_no_recovery", std::nullopt, "AMPtwo", account_xpub(2), 8, {}};
            // `p` picks the service's key and `user_p` the wallet's. Only equal values give the
            // script of an address of this account; different ones make a mismatch on purpose.
            const auto script_at = [&](std::uint32_t p, std::uint32_t user_p) {
                const auto service_key =
                    s.service.address_key(std::string(kGaitPath), 2, p).public_key();
                const auto user = amp.user_xpub->derive_child(*bitcoin::ChildNumber::normal(1))
                                      ->derive_child(*bitcoin::ChildNumber::normal(user_p));
                // The key order matters for a multisig script: service first, then user, as in the
                // descriptor's multi(2,...).
                return *bitcoin::multisig_script(2, {service_key, user->public_key()});
            };
            // The first entry for 7 pairs service key 7 with user key 6. Checking it would end the
            // login with a mismatch, so success shows that the later entry was the one used.
            amp.issued = {{3, script_at(3, 3)}, {7, script_at(7, 6)}, {7, script_at(7, 7)}};
            s.service.add_wallet(known_wallet({amp}));
            s.connect();
            // The subaccount exists, so no create call appears, but the signer is still asked for
            // its account key.
            EXPECT_EQ(
                without_challenges(s.steps),
                (std::vector<std::string>{"login.get_trezor_challenge", "signer SignChallenge",
                                          "login.authenticate", "signer AccountXpub { pointer: 2 }",
                                          "addressbook.get_my_addresses"}));
            ASSERT_NE(s.logged_in(), nullptr) << testing::PrintToString(s.disconnects());
            EXPECT_EQ(s.logged_in()->amp_id, "AMPtwo");
            EXPECT_EQ(s.logged_in()->last_index, 7u);
        }
        // A pointer that leaves no room for the hardened bit, from the list or as the highest
        // plus one (wrapping in 32 bits), is refused before the signer is asked.
        struct Case {
            fake_amp0::SubaccountRecord subaccount;
            std::string error;
        };
        // The limit is 2^31 = 2147483648. The first record has that pointer itself; the second
        // gives 0x7fffffff + 1, the same number; the third gives 0xffffffff + 1 = 4294967296,
        // which 32 bits would turn into 0, a pointer that looks valid.
        const Case cases[] = {
            {{0x80000000u, "2of2_no_recovery", 0, "AMPx", std::nullopt, 1, {}},
             "protocol error: subaccount pointer 2147483648 is out of range"},
            {{0x7fffffffu, "2of2", 0, "GAx", std::nullopt, 1, {}},
             "protocol error: subaccount pointer 2147483648 is out of range"},
            {{0xffffffffu, "2of2", 0, "GAx", std::nullopt, 1, {}},
             "protocol error: subaccount pointer 4294967296 is out of range"},
        };
        for (const auto& c : cases) {
            Served s(full_params());
            s.service.add_wallet(known_wallet({c.subaccount}));
            s.connect();
            // Challenge, signature and authenticate only: no "signer AccountXpub" step follows.
            EXPECT_EQ(s.steps.size(), 3u);
            EXPECT_EQ(s.disconnects(), (std::vector<std::string>{c.error}));
        }
    });
}

// Each failure of a step gives Disconnected with its text, and a reconnection after 1 s that
// starts the login again from the beginning.
TEST(Amp0Login, EachFailureDisconnectsAndReconnects) {
    in_child([] {
        using fake_amp0::Reply;
        // Makes an answer that returns the same single value for every call. The value is captured
        // by copy, so it outlives this expression.
        const auto result = [](mp::Value v) {
            return [v](const fake_amp0::Call&) { return Reply::result({v}); };
        };
        // `setup` changes the service or the replacements before the connection is made;
        // `watch_only` selects both the parameters and the first step expected after the
        // reconnection.
        struct Case {
            std::string name;
            bool watch_only;
            std::function<void(Served&)> setup;
            std::string error;
        };
        // The subaccount claims that address 1 was issued with a one-byte script, which cannot
        // equal the two-key script derived from the descriptor.
        const auto mismatching = [](Served& s) {
            s.service.add_wallet(known_wallet({{1,
                                                "2of2_no_recovery",
                                                0,
                                                "AMPone",
                                                account_xpub(1),
                                                2,
                                                {{1, bitcoin::Script(base::Bytes{0x51})}}}}));
        };
        // A wallet the watch-only login can find: AMP subaccount 1 with the signer's key, and the
        // credentials already stored.
        const auto stored_wallet = [](Served& s) {
            auto wallet =
                known_wallet({{1, "2of2_no_recovery", 0, "AMPone", account_xpub(1), 1, {}}});
            const auto credentials = wallet_credentials();
            wallet.watch_only = {credentials.username, credentials.password.expose()};
            s.service.add_wallet(wallet);
        };
        const std::vector<Case> cases = {
            {"challenge refused", false,
             [](Served& s) {
                 // The text shown to the user is the second argument, "busy"; neither the URI nor
                 // the first argument appears in the error.
                 s.replace["login.get_trezor_challenge"] = [](const fake_amp0::Call&) {
                     return Reply::error("com.fake.error",
                                         std::vector<mp::Value>{s_("e"), s_("busy")});
                 };
             },
             "backend error: busy"},
            {"challenge without argument", false,
             [](Served& s) {
                 // A result with an empty argument list, unlike the next case, where the result
                 // has no list at all; each has its own error text.
                 s.replace["login.get_trezor_challenge"] = [](const fake_amp0::Call&) {
                     return Reply::result({});
                 };
             },
             "protocol error: empty arguments"},
            {"challenge without result", false,
             [](Served& s) {
                 s.replace["login.get_trezor_challenge"] = [](const fake_amp0::Call&) {
                     return Reply::empty_result();
                 };
             },
             "protocol error: empty result"},
            {"signer fails", false,
             [](Served& s) {
                 // The right kind of answer carrying a failure, so the signer's own text is
                 // reported. In the next case the kind itself is wrong, and its text "x" is not
                 // shown.
                 s.signer = [](const amp0::SignerRequest&) -> amp0::SignerResponse {
                     return amp0::signer_response::SignChallenge{
                         std::unexpected("the device is locked")};
                 };
             },
             "signer error: the device is locked"},
            {"signer answers the other question", false,
             [](Served& s) {
                 s.signer = [](const amp0::SignerRequest&) -> amp0::SignerResponse {
                     return amp0::signer_response::AccountXpub{std::unexpected("x")};
                 };
             },
             "protocol error: unexpected signer response"},
            {"still unknown after registering", false,
             [=](Served& s) { s.replace["login.authenticate"] = result(false); },
             "protocol error: login failed after registration"},
            {"registration refused", false,
             [=](Served& s) { s.replace["login.register"] = result(false); },
             "backend error: registration failed"},
            {"invalid gait path", false,
             [](Served& s) {
                 // Too short to be a path. The case with 128 zeros further down has a well-formed
                 // one, which gets past this check.
                 auto wallet = known_wallet({});
                 wallet.gait_path = "abc";
                 s.service.add_wallet(wallet);
             },
             "protocol error: invalid gait_path"},
            {"last issued address does not match", false, mismatching,
             "protocol error: the backend script does not match the descriptor at index 1"},
            {"upload refused", false,
             [=](Served& s) {
                 s.replace["txs.upload_authorized_assets_confidential_address"] = result(false);
             },
             "backend error: uploading confidential addresses failed"},
            {"watch-only set-up refused", false,
             [=](Served& s) { s.replace["addressbook.sync_custom"] = result(false); },
             "backend error: setting the watch-only credentials failed"},
            {"no wallet for the credentials", true, [](Served&) {},
             "backend error: watch-only login failed, no wallet found"},
            {"stored subaccount missing", true,
             [=](Served& s) {
                 stored_wallet(s);
                 // The service would list subaccount 1 of the stored wallet, so the answer is
                 // built by hand with an empty list.
                 s.replace["login.watch_only_v2"] = [](const fake_amp0::Call&) {
                     return Reply::result({mp::Map{{s_("gait_path"), s_(std::string(kGaitPath))},
                                                   {s_("receiving_id"), s_("GAwallet")},
                                                   {s_("subaccounts"), mp::Array{}}}});
                 };
             },
             "protocol error: the AMP subaccount 1 is missing"},
            {"stored subaccount of another type", true,
             [](Served& s) {
                 // Pointer 1 is found, so the refusal comes from the type alone.
                 auto wallet = known_wallet({{1, "2of3", 0, "GA1", std::nullopt, 1, {}}});
                 const auto credentials = wallet_credentials();
                 wallet.watch_only = {credentials.username, credentials.password.expose()};
                 s.service.add_wallet(wallet);
             },
             "protocol error: subaccount 1 is not an AMP account: 2of3"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            Served s(c.watch_only ? watch_params(*amp0::PurseDescriptor::from_str(
                                        std::string(kGoldenDescriptor)))
                                  : full_params());
            // Has to precede connect, which runs the login to its end before returning.
            c.setup(s);
            s.connect();
            EXPECT_EQ(s.disconnects(), (std::vector<std::string>{c.error}));
            EXPECT_EQ(s.logged_in(), nullptr);
            EXPECT_EQ(s.h.session.state(), amp0::State::WaitingToReconnect);
            // `steps` goes on growing over the reconnection, so this count is the index of the
            // second login's first step.
            const std::size_t before = s.steps.size();
            // Fires the one-second timer in place of waiting. What `setup` changed is still in
            // force and the second login may fail as well; only its first step is checked.
            s.h.fire_last(std::chrono::seconds(1));
            s.h.feed(ws_mng::Connected{std::string(amp0::kSubprotocol)});
            s.h.receive(msg::Welcome{amp0::WampId{78}, {}});
            s.pump();
            ASSERT_GT(s.steps.size(), before);
            EXPECT_EQ(s.steps[before],
                      c.watch_only ? "login.watch_only_v2" : "login.get_trezor_challenge");
        }
        // A stored descriptor of another subaccount (the stored pointer is 2, the text names 1),
        // or of another service key (the service reports another gait path).
        for (const bool other_pointer : {true, false}) {
            // With pointer 2 the service does list that subaccount, so the login gets as far as
            // comparing the descriptor, and it is this comparison that fails.
            Served s(watch_params(*amp0::PurseDescriptor::from_str(std::string(kGoldenDescriptor)),
                                  other_pointer ? 2 : 1));
            auto wallet =
                known_wallet({{1, "2of2_no_recovery", 0, "AMPone", account_xpub(1), 1, {}},
                              {2, "2of2_no_recovery", 0, "AMPtwo", account_xpub(2), 1, {}}});
            // The service's key is derived along this path, so another well-formed path gives
            // another key than the one written in the descriptor.
            if (!other_pointer) wallet.gait_path = std::string(128, '0');
            const auto credentials = wallet_credentials();
            wallet.watch_only = {credentials.username, credentials.password.expose()};
            s.service.add_wallet(wallet);
            s.connect();
            EXPECT_EQ(
                s.disconnects(),
                (std::vector<std::string>{fmt::format(
                    "protocol error: the stored descriptor is not the AMP subaccount {} of this "
                    "wallet",
                    other_pointer ? 2 : 1)}));
        }
    });
}

// The descriptor text holds the master blinding key: when it does not parse, the error (which
// reaches the log and the add-wallet flow's screen) shows the key hidden.
TEST(Amp0Login, AnUnparsableDescriptorKeepsItsKeyHidden) {
    std::string text(kGoldenDescriptor);
    // Asks for three signatures from two keys, which cannot parse, while the blinding key before
    // it stays intact and readable in the text.
    text.replace(text.find("multi(2,"), 8, "multi(3,");
    const auto parsed = amp0::PurseDescriptor::from_str(text);
    ASSERT_FALSE(parsed.has_value());
    // The key is passed separately so that it can be found and hidden in the text, which could not
    // be parsed to locate it.
    const auto error = amp0::invalid_descriptor(text, parsed.error().what(),
                                                wallet_signer().signer_data().master_blinding_key);
    const std::string shown = error.what();
    EXPECT_TRUE(shown.starts_with(
        "protocol error: invalid descriptor ct(slip77(<hidden>),elsh(wsh(multi(3,"))
        << shown;
    // The parser's own reason still follows the descriptor after its closing parenthesis.
    EXPECT_NE(shown.find("): "), std::string::npos);
    EXPECT_EQ(shown.find(kWalletBlindingKey), std::string::npos) << shown;
}

// After the login: addresses from the service, checked, each reaching its own request; and the
// wallet's transaction notifications.
TEST(Amp0Addresses, RequestsAndNotifications) {
    in_child([] {
        base::log::ScopedCapture logs;
        Served s(full_params());
        // Outside state 5 the answer is at once, without a call.
        s.h.session.request_address(amp0::ReqId{1}, s.h.effects);
        ASSERT_EQ(s.h.effects.size(), 1u);
        EXPECT_EQ(amp0::debug_text(s.h.effects[0]),
                  "Event(Address(ReqId(1), Err(\"not connected\")))");
        s.h.effects.clear();

        s.connect();
        ASSERT_NE(s.logged_in(), nullptr);
        // Copied, because clearing the events below destroys the LoggedIn it comes from.
        const auto descriptor = s.logged_in()->descriptor;
        s.events.clear();

        // Two requests answered out of order.
        s.hold = {"vault.fund"};
        s.h.session.request_address(amp0::ReqId{10}, s.h.effects);
        s.h.session.request_address(amp0::ReqId{11}, s.h.effects);
        s.pump();
        ASSERT_EQ(s.held.size(), 2u);
        EXPECT_NE(s.held[0].request, s.held[1].request);
        s.hold.clear();
        const auto first = s.held[0];
        const auto second = s.held[1];
        // The service sees a held call only at this moment, so it hands out indexes in the order
        // of answering, not of asking.
        s.answer(second);
        s.answer(first);
        s.pump();
        ASSERT_EQ(s.events.size(), 2u);
        // Named by the time of the request: `late` was asked second but answered first, so it is
        // the first event.
        const auto& late = std::get<amp0::event::Address>(s.events[0]);
        const auto& early = std::get<amp0::event::Address>(s.events[1]);
        EXPECT_EQ(late.req_id.value, 11u);
        EXPECT_EQ(early.req_id.value, 10u);
        ASSERT_TRUE(early.result && late.result);
        // The service issued 21 to the call it answered first (the later request's), then 22.
        EXPECT_EQ(late.result->pointer, 21u);
        EXPECT_EQ(early.result->pointer, 22u);
        EXPECT_EQ(late.result->address,
                  *descriptor.address(21, elements::Network::ElementsRegtest));
        EXPECT_EQ(early.result->address,
                  *descriptor.address(22, elements::Network::ElementsRegtest));
        EXPECT_EQ(s.h.session.last_index(), 22u);

        // Faults: refused with their texts; the last index stays.
        struct Case {
            fake_amp0::AddressFault fault;
            std::string error;
        };
        const Case cases[] = {
            {fake_amp0::AddressFault::WrongScript,
             "protocol error: the backend script does not match the descriptor at index 23"},
            {fake_amp0::AddressFault::OtherSubaccount,
             "protocol error: address of another subaccount"},
        };
        for (const auto& c : cases) {
            s.events.clear();
            // The service has issued 22 addresses by now, which is why the first error names index
            // 23.
            s.service.set_address_fault(c.fault);
            s.h.session.request_address(amp0::ReqId{20}, s.h.effects);
            s.pump();
            ASSERT_EQ(s.events.size(), 1u);
            const auto& answer = std::get<amp0::event::Address>(s.events[0]);
            ASSERT_FALSE(answer.result.has_value());
            EXPECT_EQ(answer.result.error().what(), c.error);
            EXPECT_EQ(s.h.session.last_index(), 22u);
            // A refused address fails only its own request; the session is not disconnected.
            EXPECT_EQ(s.h.session.state(), amp0::State::Ready);
        }

        // Notifications: only those of the session's subaccount reach the model.
        s.events.clear();
        const auto subscription = s.subscriptions.at(0).first;
        const std::string txid(64, 'a');
        // Pumps after each notification, so the events can be checked right away.
        const auto notify = [&](amp0::WampId id, std::optional<msg::Args> args) {
            s.h.receive(msg::Event{id, amp0::WampId{1}, {}, std::move(args), std::nullopt});
            s.pump();
        };
        const auto tx_event = [&](mp::Array subaccounts) {
            return msg::Args{
                mp::Map{{s_("subaccounts"), std::move(subaccounts)}, {s_("txhash"), s_(txid)}}};
        };
        // The session's subaccount is 1. It is missing from {0, 3}, so nothing is reported; {0, 1}
        // contains it next to another and gives one event.
        notify(subscription, tx_event({u(0), u(3)}));
        EXPECT_TRUE(s.events.empty());
        notify(subscription, tx_event({u(0), u(1)}));
        ASSERT_EQ(s.events.size(), 1u);
        EXPECT_EQ(std::get<amp0::event::NewTx>(s.events[0]).txid.to_string(), txid);
        s.events.clear();
        // Three malformed notifications, each stopped at a different stage: no argument list, an
        // empty list, and an argument that is not the expected map. Each leaves its own line in
        // the log.
        notify(subscription, std::nullopt);
        notify(subscription, msg::Args{});
        notify(subscription, msg::Args{s_("garbage")});
        // The content would match subaccount 1, so only the unknown subscription id can be the
        // reason for dropping it.
        notify(amp0::WampId{999}, tx_event({u(1)}));
        EXPECT_TRUE(s.events.empty());
        const std::string log = logs.sink().text();
        EXPECT_NE(log.find("invalid tx event: protocol error: empty event"), std::string::npos)
            << log;
        EXPECT_NE(log.find("invalid tx event: protocol error: empty arguments"), std::string::npos);
        EXPECT_NE(log.find("invalid tx event: protocol error: parsing "), std::string::npos);
        EXPECT_NE(log.find("event for an unknown subscription 999"), std::string::npos);
        EXPECT_EQ(s.h.session.state(), amp0::State::Ready);

        // A request pending when the connection drops gets the connection's error.
        s.events.clear();
        // Holding the call keeps the request pending until the connection is closed below.
        s.hold = {"vault.fund"};
        s.h.session.request_address(amp0::ReqId{30}, s.h.effects);
        s.pump();
        s.h.feed(ws_mng::Disconnected{std::nullopt});
        s.pump();
        // At least one, because the disconnect can add events of its own. The pending request's
        // answer has to come first, as the next line reads it from index 0.
        ASSERT_GE(s.events.size(), 1u);
        const auto& dropped = std::get<amp0::event::Address>(s.events[0]);
        EXPECT_EQ(dropped.result.error().what(), "connection error: closed by the backend");
    });
}

}  // namespace
