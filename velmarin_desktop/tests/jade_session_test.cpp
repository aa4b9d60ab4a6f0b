// The Jade signing session on the model, the device played at the wire: refusals at open, the
// scan and its rescans with their hints, devices tried in turn, the version checks, the unlock,
// the root-key match, the AMP2 registration, the signing loop with its refusals, time-outs and
// disconnections, the swap's unlock and release, cancel, and the popup.
#include <gtest/gtest.h>

#include "platform/base/src/log.h"
#include "testing/fakes/fake_jade/src/wallet.h"
#include "velmarin_desktop/tests/jade_session_fixture.h"
#include "velmarin_wallet/tests/jade_sign_fixture.h"

namespace velmarin_desktop::model {
namespace {

using namespace testing;
namespace fixture = jade_sign_fixture;
namespace fw = fake_jade::wallet;
using Work = jade_sign::Work;
using Target = jade_sign::AddressTarget;

// A payment of the fake's seed that the Liquid job accepts.
fw::Blinded payment() {
    return fixture::send_pset();
}

// A plain substring search over everything captured so far, so the capture has to be created
// before the step whose log line is checked.
bool contains(base::log::ScopedCapture& log, const std::string& text) {
    return log.sink().text().find(text) != std::string::npos;
}

// Adds the two works that the base fixture's helpers don't cover directly. Both report through
// replies, so a test reads the outcome of each work there in the order the callbacks ran.
struct JadeSession : JadeSessionTest {
    // A verification whose reply notes its result.
    Work verify(Target target) {
        // The callback captures this, so the work must not outlive the fixture. Success is noted
        // as "ok" and a failure as its bare error text, which is why tests can compare replies
        // with the user-visible strings.
        return Work{Work::VerifyAddress{"tlq1qq-address", std::move(target),
                                        [this](Model&, Effects&, jade_sign::Done r) {
                                            replies.push_back(r ? "ok" : r.error());
                                        }}};
    }
    // The payment as a work, with the secrets the job needs.
    Work pay() {
        // One call supplies all three parts: the secrets belong to the blinding of this very PSET
        // and would not fit the PSET of another call.
        const auto b = payment();
        return sign_pset(b.pset, b.input_secrets, b.output_secrets);
    }
};

Target liquid_target() {
    return Target{Target::Liquid{test_account().descriptor, false, 3}};
}
Target bitcoin_target() {
    return Target{Target::Bitcoin{velmarin_wallet::account::BtcAccount::P2wpkh, 3}};
}

TEST_F(JadeSession, AWorkForAWalletWithoutAJadeIsRefusedAtOnceWithoutAPopup) {
    // Only wallet 1 is put into the model here. Id 9 covers an id that this test never adds, and
    // both must get the same answer.
    put(model(), 1, "/wallets/soft.vmk");
    for (const std::uint64_t id : {1u, 9u}) {
        auto& effects = open(DbId{id}, unlock());
        // No effects at all means no scan was started: the refusal reaches the caller through the
        // work's callback, before the session exists.
        EXPECT_TRUE(effects.empty());
    }
    EXPECT_EQ(replies, (Replies{"the wallet has no Jade", "the wallet has no Jade"}));
    EXPECT_FALSE(model().jade_sign);
    for (const auto& page : model().view())
        EXPECT_FALSE(std::holds_alternative<ui::page::JadeSign>(page));
}

TEST_F(JadeSession, ASecondWorkIsRefusedAsBusyAndTheRunningSessionGoesOn) {
    const auto first = add_wallet(1);
    const auto second = add_wallet(2);
    auto& effects = open(first, pay());
    EXPECT_EQ(effects_of<effect::ScanJade>(effects).size(), 1u);
    const auto& started = session();
    EXPECT_EQ(started.step, JadeStep::Connect);
    EXPECT_TRUE(started.scanning);
    EXPECT_FALSE(started.hint);

    // There is one session for the whole model, not one per wallet, so both of these are refused.
    // Each refusal goes to the new work's own callback and leaves the running work unanswered.
    open(first, unlock());   // a work in progress
    open(second, unlock());  // another wallet
    EXPECT_EQ(replies, (Replies{"another transaction is waiting for the Jade",
                                "another transaction is waiting for the Jade"}));
    EXPECT_EQ(session().wallet_id, first);
    // Had a refused unlock replaced the running work, another kind would be held here.
    EXPECT_TRUE(std::holds_alternative<Work::SignPset>(session().work.kind));
    EXPECT_EQ(scans(), 1u);
    // Driving the session on to Confirm shows that the two refusals left it usable, not merely
    // present.
    connect();
    EXPECT_EQ(step(), JadeStep::Confirm);
}

TEST_F(JadeSession, OfSeveralDevicesOnlyTheOneWithTheWalletsIdIsUsed) {
    const auto wallet = add_wallet(1);
    open(wallet, unlock());
    // More than one candidate turns the id check on. With a single one it stays off and the root
    // key decides, as ASingleDeviceIsNotComparedByIdButByItsKey shows.
    scan({"/dev/ttyACM0", "/dev/ttyACM1", "/dev/ttyACM2"});
    EXPECT_TRUE(session().check_device_id);
    EXPECT_EQ(step(), JadeStep::Connecting);
    // Taken as a copy, because device refers to the next candidate as soon as this one is given
    // up.
    const DeviceId first = *device;

    // The first holds another id: it is closed and the next tried, with no hint.
    port_opened();
    expect("get_version_info");
    // The wallet's id is 0011AABBCCDD, so this reply is well formed but names another device.
    reply(Version{.id = "FFFF00000000"}.value());
    EXPECT_NE(device, first);
    EXPECT_EQ(device_name, "/dev/ttyACM1");
    // Counts the Close commands sent to one device. The null check comes first in the chain, so
    // the id and command are read only from Device effects; each match adds 1 and anything else
    // adds 0.
    const auto closes = [&](DeviceId id) {
        std::size_t n = 0;
        for (const auto* e : h.all_effects()) {
            const auto* command = std::get_if<effect::Device>(e);
            n += command != nullptr && command->id == id &&
                 std::holds_alternative<velmarin_wallet::device::Close>(command->command);
        }
        return n;
    };
    EXPECT_EQ(closes(first), 1u);
    // A device with another id is no failure to tell the user about while candidates remain, so no
    // hint is set.
    EXPECT_FALSE(session().hint);
    EXPECT_EQ(step(), JadeStep::Connecting);

    // A device without an id does not match either; the third has the id.
    port_opened();
    expect("get_version_info");
    reply(Version{.id = std::nullopt}.value());
    EXPECT_EQ(device_name, "/dev/ttyACM2");
    port_opened();
    expect("get_version_info");
    // The default Version carries the wallet's id, so the third candidate passes and the session
    // goes on to the unlock.
    reply(Version{}.value());
    EXPECT_EQ(step(), JadeStep::Unlock);
    EXPECT_TRUE(replies.empty());
}

TEST_F(JadeSession, WhenNoDeviceFoundHasTheWalletsIdTheSessionEnds) {
    const auto wallet = add_wallet(1);
    open(wallet, unlock());
    scan({"/dev/ttyACM0", "/dev/ttyACM1"});
    // The ids become FFFF00000000 and FFFF00000001, neither of them the wallet's. After the second
    // the queue is empty and the session ends. It does not rescan, unlike after a device that
    // fails to open or answers badly.
    for (int i = 0; i < 2; ++i) {
        port_opened();
        expect("get_version_info");
        reply(Version{.id = "FFFF0000000" + std::to_string(i)}.value());
    }
    EXPECT_EQ(replies,
              Replies{"none of the connected devices is the Jade of this wallet (0011AABBCCDD)"});
    EXPECT_FALSE(model().jade_sign);
}

TEST_F(JadeSession, ASingleDeviceIsNotComparedByIdButByItsKey) {
    const auto wallet = add_wallet(1);
    open(wallet, unlock());
    scan({std::string(kPort)});
    EXPECT_FALSE(session().check_device_id);
    port_opened();
    expect("get_version_info");
    // The id is wrong on purpose. The session must still go on to auth_user, since a lone device
    // is judged later by its key.
    reply(Version{.id = "FFFF00000000"}.value());
    const Asked auth = expect("auth_user");
    // The Liquid network of the wallet and the model's clock in whole seconds.
    ASSERT_TRUE(auth.params);
    EXPECT_EQ(fake_jade::text_of(fake_jade::find(*auth.params, "network")), "testnet-liquid");
    // A missing or non-integer epoch becomes 0 through value_or and so fails the comparison
    // instead of being dereferenced.
    EXPECT_EQ(fake_jade::unsigned_of(fake_jade::find(*auth.params, "epoch")).value_or(0),
              1'700'000'000u);
    reply(true);
    const Asked root = expect("get_xpub");
    ASSERT_TRUE(root.params);
    // An empty path asks for the root key itself and not for a derived child.
    EXPECT_EQ(fake_jade::find(*root.params, "path")->get_if<cbor::Array>()->size(), 0u);
    // Another wallet's key, on the same depth and network.
    const auto other = bitcoin::Xpriv::from_seed(base::Bytes(32, 0x42), bitcoin::NetworkKind::Test)
                           .value()
                           .to_xpub();
    // The key is valid and parses, so the session ends on the comparison with the wallet's key and
    // not on a decoding error.
    reply(cbor::text(other.to_string()));
    EXPECT_EQ(replies, Replies{"the Jade holds another wallet than this one: check its passphrase "
                               "and its recovery phrase"});
}

TEST_F(JadeSession, TheRootKeyMatchesOnItsPublicKeyAndChainCodeAlone) {
    const auto wallet = add_wallet(1);
    open(wallet, unlock());
    scan({std::string(kPort)});
    port_opened();
    expect("get_version_info");
    reply(Version{}.value());
    expect("auth_user");
    reply(true);
    expect("get_xpub");
    // The same key as a main-network key of another depth and parent.
    const auto stored = root_key();
    // Network, depth and parent fingerprint are part of a serialised xpub, so its text differs
    // from the stored key's and a comparison of strings would reject it. The child number, chain
    // code and public key are taken over unchanged.
    const bitcoin::Xpub relabelled(bitcoin::NetworkKind::Main, 3, bitcoin::Fingerprint{},
                                   stored.child_number(), stored.chain_code(), stored.public_key());
    reply(cbor::text(relabelled.to_string()));
    EXPECT_EQ(replies, Replies{"ok"});
    // The unlock has been answered, yet the session stays open in Prepare, ready for a work that
    // follows.
    EXPECT_EQ(step(), JadeStep::Prepare);
}

TEST_F(JadeSession, WithoutADeviceTheSessionRescansEverySecondUntilCancelled) {
    const auto wallet = add_wallet(1);
    open(wallet, unlock());
    for (int round = 0; round < 3; ++round) {
        h.send(runtime::msg::JadeDevices{
            std::unexpected(velmarin_wallet::device::IoError{{}, "no permission"})});
        EXPECT_EQ(step(), JadeStep::Connect);
        EXPECT_EQ(session().hint, "looking for the device failed: no permission");
        // Exactly one rescan timer may be pending in each round. More would mean that timers pile
        // up and scans overlap.
        const auto rescans = timers_of(std::chrono::seconds(1));
        ASSERT_EQ(rescans.size(), 1u);
        EXPECT_FALSE(session().scanning);
        h.fire_timer(rescans[0]);
        EXPECT_TRUE(session().scanning);
        // The scan made by open counts as the first, so the total is 2 after the timer of round 0,
        // 3 after round 1 and 4 after round 2.
        EXPECT_EQ(scans(), 2u + round);
    }
    // A scan that finds nothing rescans without a hint.
    scan({});
    EXPECT_FALSE(session().hint);
    // This timer is left unfired on purpose: the next scan answer then arrives while the session
    // isn't scanning.
    ASSERT_EQ(timers_of(std::chrono::seconds(1)).size(), 1u);
    // A late answer of a scan nobody waits for changes nothing.
    scan({std::string(kPort)});
    EXPECT_FALSE(session().link);

    // Cancel comes while the rescan timer is still pending, which is what makes the check of the
    // model's timers below meaningful.
    h.ui(ui::msg::JadeSign{ui::UiJadeSign::Cancel});
    EXPECT_EQ(replies, Replies{"signing was cancelled"});
    EXPECT_FALSE(model().jade_sign);
    // The rescan's continuation is gone with the session.
    EXPECT_TRUE(model().timers.empty());
}

// The first check that fails, by work, device and its description.
struct CheckCase {
    const char* name;
    // A factory and not a finished work: each work is built only when its case runs, with a
    // callback of its own.
    std::function<Work()> work;
    Version version;
    // The port matters to the firmware check: a device reached over a tcp: port is taken as the
    // emulator and is exempt from the minimum.
    std::string port;
    // The network of the wallet. What the device supports is in version.networks, and the check
    // compares the two.
    Network network;
    std::string expected;  // "" when the device passes to the unlock
};

TEST_F(JadeSession, EachWorkChecksTheFirmwareStateAndNetworkOfTheDevice) {
    const std::string old_psbt =
        "the Jade firmware 1.0.35 is too old, signing needs 1.0.36 or newer";
    // Liquid works and the unlock need 1.0.34, Bitcoin works 1.0.36. So 1.0.35 passes for a PSET
    // and fails for a PSBT, and 1.0.33 fails even for an unlock. UNINIT is refused, while LOCKED
    // passes because the unlock comes next. A MAIN device refuses a testnet wallet, a TEST device
    // takes regtest but not mainnet, and an ALL device takes mainnet.
    const std::vector<CheckCase> cases{
        {"Liquid PSET on 1.0.35",
         [&] { return pay(); },
         {.firmware = "1.0.35"},
         std::string(kPort),
         Network::Testnet,
         ""},
        {"Liquid address on 1.0.35",
         [&] { return verify(liquid_target()); },
         {.firmware = "1.0.35"},
         std::string(kPort),
         Network::Testnet,
         ""},
        {"Bitcoin PSBT on 1.0.35",
         [&] { return sign_psbt(fw::btc_payment(2)); },
         {.firmware = "1.0.35"},
         std::string(kPort),
         Network::Testnet,
         old_psbt},
        {"Bitcoin address on 1.0.35",
         [&] { return verify(bitcoin_target()); },
         {.firmware = "1.0.35"},
         std::string(kPort),
         Network::Testnet,
         old_psbt},
        {"unlock on 1.0.33",
         [&] { return unlock(); },
         {.firmware = "1.0.33"},
         std::string(kPort),
         Network::Testnet,
         "the Jade firmware 1.0.33 is too old, signing needs 1.0.34 or newer"},
        {"the emulator on any firmware",
         [&] { return sign_psbt(fw::btc_payment(2)); },
         {.firmware = "0.1.2"},
         "tcp:127.0.0.1:30121",
         Network::Testnet,
         ""},
        {"no wallet on the device",
         [&] { return unlock(); },
         {.state = "UNINIT"},
         std::string(kPort),
         Network::Testnet,
         "the Jade has no wallet"},
        {"a locked device",
         [&] { return unlock(); },
         {.state = "LOCKED"},
         std::string(kPort),
         Network::Testnet,
         ""},
        {"testnet wallet on a Main device",
         [&] { return unlock(); },
         {.networks = "MAIN"},
         std::string(kPort),
         Network::Testnet,
         "the Jade can't be used on the network of this wallet"},
        {"regtest wallet on a Test device",
         [&] { return unlock(); },
         {.networks = "TEST"},
         std::string(kPort),
         Network::Regtest,
         ""},
        {"mainnet wallet on a Test device",
         [&] { return unlock(); },
         {.networks = "TEST"},
         std::string(kPort),
         Network::Mainnet,
         "the Jade can't be used on the network of this wallet"},
        {"mainnet wallet on an All device",
         [&] { return unlock(); },
         {.networks = "ALL"},
         std::string(kPort),
         Network::Mainnet,
         ""},
    };
    // Every case gets a wallet id of its own, and the wallet is erased at the end of the round, so
    // no case sees the wallet of the one before.
    std::uint64_t id = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        replies.clear();
        const auto wallet = add_wallet(id++, c.network);
        open(wallet, c.work());
        scan({c.port});
        port_opened();
        expect("get_version_info");
        // The firmware, state and network checks are all decided on this one reply: a refused case
        // ends here, before auth_user is sent.
        reply(c.version.value());
        if (c.expected.empty()) {
            EXPECT_EQ(step(), JadeStep::Unlock);
            EXPECT_TRUE(replies.empty());
            const Asked auth = expect("auth_user");
            // Anything that is neither Mainnet nor Testnet falls to the last name, which in this
            // table is reached by the regtest case.
            const std::string network = c.network == Network::Mainnet   ? "liquid"
                                        : c.network == Network::Testnet ? "testnet-liquid"
                                                                        : "localtest-liquid";
            EXPECT_EQ(fake_jade::text_of(fake_jade::find(*auth.params, "network")), network);
            // A device that passes leaves its session running. It is finished by hand, or the next
            // round's open would be refused as busy.
            h.run([](Model& m, Effects& e) { m.jade_sign_finish("done", e); });
        } else {
            EXPECT_EQ(replies, Replies{c.expected});
            EXPECT_FALSE(model().jade_sign);
        }
        model().wallets.erase(wallet);
    }
}

TEST_F(JadeSession, TheUnlockGoesThroughThePinServerTheDeviceNames) {
    const auto wallet = add_wallet(1);
    open(wallet, unlock());
    scan({std::string(kPort)});
    port_opened();
    expect("get_version_info");
    reply(Version{}.value());
    expect("auth_user");
    // Builds the reply by which the device asks the host to make an HTTP call for it: params says
    // what to send and where, and on-reply names the device method that takes the answer. Only
    // on-reply varies between the rounds.
    const auto http_request = [](std::string on_reply) {
        cbor::Map params;
        cbor::Array urls;
        urls.push_back(cbor::text("https://pin.example.invalid/start_handshake"));
        urls.push_back(cbor::text("http://pinxyz.onion/start_handshake"));
        params.emplace_back(cbor::text("urls"), std::move(urls));
        params.emplace_back(cbor::text("method"), cbor::text("POST"));
        params.emplace_back(cbor::text("accept"), cbor::text("json"));
        cbor::Map data;
        data.emplace_back(cbor::text("cke"), cbor::text("00ff"));
        params.emplace_back(cbor::text("data"), std::move(data));
        cbor::Map asked;
        asked.emplace_back(cbor::text("params"), std::move(params));
        asked.emplace_back(cbor::text("on-reply"), cbor::text(std::move(on_reply)));
        cbor::Map out;
        out.emplace_back(cbor::text("http_request"), std::move(asked));
        return cbor::Value(std::move(out));
    };
    // auth_user is answered with a request in place of true or false, so the unlock is neither
    // accepted nor declined yet.
    reply(http_request("handshake_init"));
    ASSERT_TRUE(replies.empty()) << replies[0];
    ASSERT_TRUE(session().pinserver_request);
    // Copied out because the session clears pinserver_request once the answer is in, while the id
    // is still needed to find the effect and to answer it.
    const HttpReqId call = *session().pinserver_request;
    bool found = false;
    for (const auto* e : h.all_effects()) {
        const auto* http = std::get_if<effect::Http>(e);
        if (http == nullptr || http->id != call) continue;
        found = true;
        // The device offered two addresses. The first is called and the onion one is left alone.
        EXPECT_EQ(http->request.url, "https://pin.example.invalid/start_handshake");
        EXPECT_EQ(http->request.timeout, std::chrono::seconds(30));
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(step(), JadeStep::Unlock);

    // The answer goes back to the device under the method it named.
    namespace http = velmarin_wallet::http;
    h.answer_http(call, http::HttpResponse{http::HttpResponse::Json{
                            codec::json::RawValue{R"({"ske":"11"})"}, std::nullopt}});
    // The pending id is cleared before the device replies again, so the second round can set a new
    // one.
    EXPECT_FALSE(session().pinserver_request);
    // The JSON body of the answer becomes the params of this request: {"ske":"11"} arrives as a
    // field ske with the text 11.
    const Asked back = expect("handshake_init");
    ASSERT_TRUE(back.params);
    EXPECT_EQ(fake_jade::text_of(fake_jade::find(*back.params, "ske")), "11");

    // A second round whose call fails ends the session with the failure.
    reply(http_request("handshake_complete"));
    // The session takes a second http_request as the reply to handshake_init, so the rounds can
    // follow one another. Here the transport fails, and that failure isn't retried.
    h.answer_http(*session().pinserver_request,
                  std::unexpected(http::HttpError{http::HttpError::Transport{"refused"}}));
    ASSERT_EQ(replies.size(), 1u);
    // rfind with position 0 matches only at the start, so this is a prefix test. The detail after
    // the colon comes from the HTTP error and is left open.
    EXPECT_EQ(replies[0].rfind("the pinserver request failed: ", 0), 0u) << replies[0];
}

TEST_F(JadeSession, EachUnlockAndKeyFailureEndsTheSessionWithItsText) {
    struct Case {
        const char* name;
        std::function<void(JadeSession&)> answer;
        std::string expected;
    };
    // The first three cases answer auth_user itself. The last two accept the unlock and then spoil
    // the get_xpub reply, so they must carry the other prefix. Expected texts that end in a colon
    // and a space leave the parser's wording open.
    const std::vector<Case> cases{
        {"declined", [](JadeSession& t) { t.reply(false); }, "the unlock was declined on the Jade"},
        {"device error", [](JadeSession& t) { t.refuse(-32600, "bad"); },
         "unlocking the Jade failed: Jade error -32600: bad"},
        {"unexpected reply", [](JadeSession& t) { t.reply(cbor::text("what")); },
         "unlocking the Jade failed: "},
        {"key request fails",
         [](JadeSession& t) {
             t.reply(true);
             t.expect("get_xpub");
             t.refuse(-32603, "no key");
         },
         "reading the key of the Jade failed: Jade error -32603: no key"},
        {"key reply of another kind",
         [](JadeSession& t) {
             t.reply(true);
             t.expect("get_xpub");
             t.reply(cbor::text("not a key"));
         },
         "reading the key of the Jade failed: "},
    };
    std::uint64_t id = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        replies.clear();
        // Works without any clean-up only because the case before has ended its session; otherwise
        // this open would be refused as busy.
        open(add_wallet(id++), unlock());
        scan({std::string(kPort)});
        port_opened();
        expect("get_version_info");
        reply(Version{}.value());
        expect("auth_user");
        c.answer(*this);
        // An ASSERT, since the next line reads replies[0]. It also catches a failure that is
        // reported twice.
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].rfind(c.expected, 0), 0u) << replies[0];
        EXPECT_FALSE(model().jade_sign);
    }
}

TEST_F(JadeSession, ADeviceThatFailsOrAnswersBadlyBecomesAHintAndTheNextIsTried) {
    const auto wallet = add_wallet(1);
    open(wallet, unlock());
    // The fourth port isn't reached. The third device is lost after its garbage, and that sends
    // the session back to Connect with an empty queue, whereas a failed open or a refused version
    // request moves on to the next port.
    scan({"/dev/ttyACM0", "/dev/ttyACM1", "/dev/ttyACM2", "/dev/ttyACM3"});
    // Open failed, version request failed, garbage: the next device each time, no hint yet.
    device_event(velmarin_wallet::device::Failed{{{}, "busy"}});
    EXPECT_EQ(device_name, "/dev/ttyACM1");
    EXPECT_FALSE(session().hint);
    port_opened();
    expect("get_version_info");
    // A refused version request only costs this candidate its turn. The session neither ends nor
    // sets a hint while others are queued.
    refuse(-32601, "unknown");
    EXPECT_EQ(device_name, "/dev/ttyACM2");
    port_opened();
    expect("get_version_info");
    send_bytes({0xff});  // no CBOR value starts so: the manager drops the device
    EXPECT_EQ(step(), JadeStep::Connect);
    EXPECT_EQ(session().hint, "the device was disconnected");
    // A scan nobody waits for is ignored while the queue is emptied.
    EXPECT_TRUE(session().devices.empty());

    // The last candidate's failure is the hint that stays while the session rescans.
    h.fire_timer(timers_of(std::chrono::seconds(1)).at(0));
    scan({std::string(kPort)});
    port_opened();
    expect("get_version_info");
    // Unlike the 0xff above this is valid CBOR, so the connection survives and the failure comes
    // from reading the reply, which gives the hint another text.
    reply(true);  // no device description
    EXPECT_EQ(
        session().hint.value_or("").rfind("reading the device info failed: protocol error: ", 0),
        0u)
        << session().hint.value_or("");
    EXPECT_EQ(step(), JadeStep::Connect);
    // at(0) throws when no one-second timer is pending, so a session that stopped rescanning fails
    // the test right here.
    h.fire_timer(timers_of(std::chrono::seconds(1)).at(0));
    scan({std::string(kPort)});
    device_event(velmarin_wallet::device::Failed{{{}, "in use"}});
    EXPECT_EQ(session().hint, "can't open the device: in use");
    // No device trouble in this test reached the caller: the work stays open, and only the hint
    // tells the user.
    EXPECT_TRUE(replies.empty());
}

TEST_F(JadeSession, ALiquidPaymentIsSignedOnTheDevice) {
    const auto wallet = add_wallet(1);
    // Kept const and not moved into the work, so the unsigned PSET is still there to compare with
    // the signed one.
    const auto b = payment();
    open(wallet, sign_pset(b.pset, b.input_secrets, b.output_secrets));
    connect();
    EXPECT_EQ(step(), JadeStep::Confirm);
    // The signer works from the fake's own master key, the seed the payment's coins belong to.
    fake_jade::Signer signer(fake_jade::test_master());
    sign_on_device(signer);
    EXPECT_EQ(replies, Replies{"signed"});
    ASSERT_TRUE(signed_pset);
    fixture::expect_signed(b.pset, *signed_pset, 2);
    EXPECT_FALSE(model().jade_sign);
}

TEST_F(JadeSession, ABitcoinPaymentIsSignedOnTheDevice) {
    const auto wallet = add_wallet(1);
    const auto psbt = fw::btc_payment(2);
    open(wallet, sign_psbt(psbt));
    connect();
    const Asked asked = expect("sign_psbt");
    // A Bitcoin job names the plain Bitcoin network, although the unlock of the same wallet uses
    // testnet-liquid.
    EXPECT_EQ(fake_jade::text_of(fake_jade::find(*asked.params, "network")), "testnet");
    fake_jade::Signer signer(fake_jade::test_master());
    // The whole PSBT travels in one request and returns in one reply, without the input-by-input
    // exchange of the Liquid job.
    auto answer = signer.sign_psbt(*asked.params);
    ASSERT_TRUE(answer) << answer.error();
    reply(std::move(*answer));
    EXPECT_EQ(replies, Replies{"signed"});
    ASSERT_TRUE(signed_psbt);
    EXPECT_FALSE(signed_psbt->inputs[0].partial_sigs.empty());
}

TEST_F(JadeSession, SigningFailuresEndTheSessionWithTheirText) {
    struct Case {
        const char* name;
        std::function<void(JadeSession&)> answer;
        std::string expected;
    };
    // Only error code -32000 is read as the user's refusal and gets the declined text. Any other
    // code, such as -32603, is reported as a failure with its code and message.
    const std::vector<Case> cases{
        {"refused on the device", [](JadeSession& t) { t.refuse(-32000, "declined"); },
         "the transaction was declined on the Jade"},
        {"another device error", [](JadeSession& t) { t.refuse(-32603, "oops"); },
         "signing with the Jade failed: Jade error -32603: oops"},
        {"a time-out",
         [](JadeSession& t) {
             // Firing the 300-second timer plays a device that never answers. The ASSERT leaves
             // only this lambda, so if no such timer exists the case also fails on the count of
             // replies below.
             const auto waits = t.timers_of(std::chrono::seconds(300));
             ASSERT_FALSE(waits.empty());
             t.h.fire_timer(waits.back());
         },
         "signing with the Jade failed: request timeout"},
        {"a reply the job can't use", [](JadeSession& t) { t.reply(cbor::text("x")); },
         "signing with the Jade failed: "},
    };
    std::uint64_t id = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        replies.clear();
        const auto b = payment();
        open(add_wallet(id++), sign_pset(b.pset, b.input_secrets, b.output_secrets));
        connect();
        expect("sign_liquid_tx");
        c.answer(*this);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].rfind(c.expected, 0), 0u) << replies[0];
        EXPECT_FALSE(model().jade_sign);
    }
}

TEST_F(JadeSession, APsetTheJobRefusesEndsWithTheJobsOwnText) {
    const auto wallet = add_wallet(1);
    open(wallet, sign_pset(elements::Pset{}));
    connect();
    ASSERT_EQ(replies.size(), 1u);
    // This prefix differs from "signing with the Jade failed: ", which belongs to errors of a job
    // that is already talking to the device.
    EXPECT_EQ(replies[0].rfind("the transaction can't be signed with a Jade: ", 0), 0u)
        << replies[0];
}

TEST_F(JadeSession, UnpluggedDuringTheJobTheSessionReconnectsAndStartsTheJobAgain) {
    const auto wallet = add_wallet(1);
    const auto b = payment();
    open(wallet, sign_pset(b.pset, b.input_secrets, b.output_secrets));
    connect();
    expect("sign_liquid_tx");
    // Accepting the first request moves the job on to tx_input, so the cable is pulled in the
    // middle of the exchange and not at its start.
    reply(true);
    expect("tx_input");
    unplug();
    EXPECT_EQ(step(), JadeStep::Connect);
    EXPECT_EQ(session().hint, "the device was disconnected");
    // The device has to be unlocked anew after a reconnection, so nothing of the earlier unlock
    // may be kept.
    EXPECT_FALSE(session().unlocked);
    EXPECT_FALSE(session().link);
    // The job's progress is dropped but the work stays with its PSET, which is what lets the job
    // start again from its first request.
    EXPECT_FALSE(std::get<Work::SignPset>(session().work.kind).job);
    EXPECT_TRUE(replies.empty());
    // The view shows the hint on the Connect step.
    const auto pages = model().view();
    // get_if points into pages, so the view is held in a named variable for as long as popup is
    // used.
    const auto* popup = std::get_if<ui::page::JadeSign>(&pages.back());
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->note, "the device was disconnected");
    EXPECT_EQ(popup->step, JadeStep::Connect);

    h.fire_timer(timers_of(std::chrono::seconds(1)).at(0));
    EXPECT_TRUE(session().scanning);
    connect();  // version, unlock and key again
    EXPECT_FALSE(session().hint);
    fake_jade::Signer signer(fake_jade::test_master());
    written();
    sign_on_device(signer);  // from the job's first request
    EXPECT_EQ(replies, Replies{"signed"});
}

TEST_F(JadeSession, AnAmp2ChangeRegistersTheMultisigFirstAndARefusalStillSigns) {
    const auto amp2 = zorv_purse::descriptor::PurseDescriptor::from_str(
        "ct(slip77(9c8e4f05c7711a98c838be228bcb84924d4570ca53f35fa1c793e58841d47023)," +
        fixture::amp2_text("<0;1>") + ")");
    ASSERT_TRUE(amp2) << amp2.error().what();
    elements::Pset pset;
    // The single coin of 30'000 covers the outputs exactly: 20'000 to a foreign script, 9'000 of
    // change and 1'000 of fee.
    const std::vector<fw::Coin> coins{{fw::policy_asset(), 30'000, true, 8}};
    fw::add_input(pset, fw::descriptor(fixture::amp2_text()), 0, coins[0]);
    fw::add_output(pset, fixture::foreign().at_index(1)->script_pubkey().value(),
                   fw::policy_asset(), 20'000);
    // This is the change: the same AMP2 descriptor with 1 in place of <0;1>, at index 2. It is the
    // second output, which is why entry 1 is inspected below.
    fw::add_output(pset, fw::descriptor(fixture::amp2_text("1")), 2, fw::policy_asset(), 9'000);
    fw::add_fee(pset, 1'000);
    const auto b = fw::blind(std::move(pset), coins);

    for (const bool accepted : {true, false}) {
        SCOPED_TRACE(accepted ? "accepted" : "refused");
        replies.clear();
        const auto wallet = add_wallet(accepted ? 1 : 2);
        // The account has to be in the wallet before open, because the session already holds the
        // multisig to register right after open, before any device is found.
        model().wallets.at(wallet).accounts.emplace(velmarin_wallet::account::Account::Amp2,
                                                    wallet::AccountData(*amp2));
        open(wallet, sign_pset(b.pset, b.input_secrets, b.output_secrets));
        ASSERT_TRUE(session().multisig);
        EXPECT_EQ(session().multisig->name.rfind("amp2_", 0), 0u);
        connect();
        EXPECT_EQ(step(), JadeStep::Register);
        const Asked registration = expect("register_multisig");
        EXPECT_EQ(fake_jade::text_of(fake_jade::find(*registration.params, "network")),
                  "testnet-liquid");
        if (accepted) {
            reply(true);
        } else {
            // The same code that ends a signing job is harmless here: the session only forgets the
            // multisig and goes on to sign.
            refuse(-32000, "declined");
        }
        EXPECT_EQ(session().registered, accepted);
        EXPECT_EQ(session().multisig.has_value(), accepted);
        EXPECT_EQ(step(), JadeStep::Confirm);
        // The change is declared as the multisig's only when it was registered.
        const Asked first = expect("sign_liquid_tx");
        const auto* change = fake_jade::find(*first.params, "change");
        ASSERT_NE(change, nullptr);
        const auto& entries = *change->get_if<cbor::Array>();
        // One entry for each output, the fee included: foreign, change, fee. Entry 1 is a map when
        // the multisig was registered and some other kind of value when it was refused.
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[1].get_if<cbor::Map>() != nullptr, accepted);
        // The job is left at its first request, so the session is ended by hand before the next
        // round opens its own.
        h.run([](Model& m, Effects& e) { m.jade_sign_finish("done", e); });
        model().wallets.erase(wallet);
    }
}

TEST_F(JadeSession, ASwapUnlocksFirstThenSignsAtOnceOrIsReleased) {
    const auto wallet = add_wallet(1);
    open(wallet, unlock());
    // Once the unlock has been answered the work becomes Idle and the device stays connected. That
    // idle state is what lets the next open of this wallet through where a running work would
    // refuse it.
    connect();
    EXPECT_EQ(replies, Replies{"ok"});
    EXPECT_EQ(step(), JadeStep::Prepare);
    EXPECT_TRUE(std::holds_alternative<Work::Idle>(session().work.kind));

    // The swap's PSET starts its job without another unlock; its result ends the session.
    const auto b = payment();
    open(wallet, sign_pset(b.pset, b.input_secrets, b.output_secrets));
    // Confirm is reached without a connect() in between: no new scan, version request or unlock
    // takes place.
    EXPECT_EQ(step(), JadeStep::Confirm);
    fake_jade::Signer signer(fake_jade::test_master());
    sign_on_device(signer);
    EXPECT_EQ(replies, (Replies{"ok", "signed"}));
    EXPECT_FALSE(model().jade_sign);

    // An abandoned swap gives the device back: no reply, only the log line.
    replies.clear();
    open(wallet, unlock());
    connect();
    h.run([&](Model& m, Effects& e) { m.jade_release(DbId{99}, e); });  // another wallet's
    EXPECT_TRUE(model().jade_sign);
    // The capture starts only now, so the line found below stems from this release and not from
    // the one for wallet 99.
    base::log::ScopedCapture log;
    h.run([&](Model& m, Effects& e) { m.jade_release(wallet, e); });
    EXPECT_FALSE(model().jade_sign);
    // The only entry is still the "ok" of the unlock: the release itself answers nobody.
    EXPECT_EQ(replies, Replies{"ok"});
    EXPECT_TRUE(contains(log, "signing with Jade failed: nothing to sign"));
    // A release without an idle session does nothing.
    open(wallet, unlock());
    // The session is still looking for its device and its unlock is unanswered, so it isn't idle
    // and must survive the release.
    h.run([&](Model& m, Effects& e) { m.jade_release(wallet, e); });
    EXPECT_TRUE(model().jade_sign);
}

TEST_F(JadeSession, APsetHandedWhileTheIdleSessionReconnectsStartsAfterTheUnlock) {
    const auto wallet = add_wallet(1);
    open(wallet, unlock());
    connect();
    // An idle session reconnects like a working one; losing the device doesn't end it.
    unplug();
    EXPECT_EQ(step(), JadeStep::Connect);
    const auto b = payment();
    open(wallet, sign_pset(b.pset, b.input_secrets, b.output_secrets));
    // The PSET is taken over but nothing is sent: the step stays at Connect until the pending
    // rescan finds the device, and the unlock comes before the job.
    EXPECT_EQ(step(), JadeStep::Connect);
    EXPECT_TRUE(quiet());
    h.fire_timer(timers_of(std::chrono::seconds(1)).at(0));
    connect();
    fake_jade::Signer signer(fake_jade::test_master());
    sign_on_device(signer);
    EXPECT_EQ(replies, (Replies{"ok", "signed"}));
}

TEST_F(JadeSession, AWorkTakingOverAnIdleSessionIsHeldToItsOwnFirmwareMinimum) {
    const auto wallet = add_wallet(1);
    // Unlocked on 1.0.35, enough for the unlock and for Liquid.
    open(wallet, unlock());
    connect(Version{.firmware = "1.0.35"});
    // The version is remembered because a work that takes over the idle session is checked against
    // it without a new version request.
    EXPECT_EQ(session().firmware, "1.0.35");
    open(wallet, sign_psbt(fw::btc_payment(2)));
    EXPECT_EQ(replies, (Replies{"ok",
                                "the Jade firmware 1.0.35 is too old, signing needs 1.0.36 "
                                "or newer"}));
    // The refusal ends the whole session, although the device was already unlocked for this
    // wallet.
    EXPECT_FALSE(model().jade_sign);
    EXPECT_TRUE(quiet());

    // A Liquid PSET on the same firmware proceeds; the emulator is exempt for a PSBT.
    replies.clear();
    open(wallet, unlock());
    connect(Version{.firmware = "1.0.35"});
    const auto b = payment();
    open(wallet, sign_pset(b.pset, b.input_secrets, b.output_secrets));
    EXPECT_EQ(step(), JadeStep::Confirm);
    // Ends the Liquid job begun above, since the next open needs the session gone.
    h.run([](Model& m, Effects& e) { m.jade_sign_finish("done", e); });
    replies.clear();
    open(wallet, unlock());
    // The same firmware as in the refused case above; only the tcp: port differs, and that alone
    // lets the PSBT through.
    connect(Version{.firmware = "1.0.35"}, {"tcp:127.0.0.1:30121"});
    open(wallet, sign_psbt(fw::btc_payment(2)));
    EXPECT_EQ(step(), JadeStep::Confirm);
    EXPECT_EQ(replies, Replies{"ok"});
}

TEST_F(JadeSession, CancelEndsTheSessionWithTheTextOfItsWorkAndClosesTheDevice) {
    const auto wallet = add_wallet(1);
    // A late Cancel, with no session, changes nothing.
    EXPECT_TRUE(h.ui(ui::msg::JadeSign{ui::UiJadeSign::Cancel}).empty());

    open(wallet, pay());
    connect();
    auto& effects = h.ui(ui::msg::JadeSign{ui::UiJadeSign::Cancel});
    const auto commands = effects_of<effect::Device>(effects);
    // Cancelling sends the device a single command, the Close, and no further request.
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<velmarin_wallet::device::Close>(commands[0]->command));
    EXPECT_EQ(replies, Replies{"signing was cancelled"});
    for (const auto& page : model().view())
        EXPECT_FALSE(std::holds_alternative<ui::page::JadeSign>(page));

    // Declared before open because the callback writes to it by reference. A result of its own
    // also keeps this text apart from the one already in replies.
    std::string verified;
    open(wallet, Work{Work::VerifyAddress{"tlq1-address", liquid_target(),
                                          [&](Model&, Effects&, jade_sign::Done r) {
                                              verified = r ? "ok" : r.error();
                                          }}});
    h.ui(ui::msg::JadeSign{ui::UiJadeSign::Cancel});
    // The text follows the kind of the work: the payment above was told that signing was
    // cancelled.
    EXPECT_EQ(verified, "the verification was cancelled");
    // The device's late answers find nobody.
    EXPECT_TRUE(h.send(runtime::msg::Device{*device, velmarin_wallet::device::Closed{}}).empty());
}

TEST_F(JadeSession, ThePopupShowsTheWalletTheHintTheAddressAndTheStep) {
    const auto wallet = add_wallet(1);
    // Returns a copy, since the pages it reads from end with the call. A missing popup is reported
    // by the EXPECT and then yields an empty page, so the caller's comparison fails without a null
    // dereference.
    const auto popup = [&]() -> ui::page::JadeSign {
        const auto pages = model().view();
        const auto* page = std::get_if<ui::page::JadeSign>(&pages.back());
        EXPECT_NE(page, nullptr);
        return page == nullptr ? ui::page::JadeSign{} : *page;
    };
    open(wallet, pay());
    EXPECT_EQ(popup(),
              (ui::page::JadeSign{"jade-1.vmk", std::nullopt, std::nullopt, JadeStep::Connect}));
    h.send(
        runtime::msg::JadeDevices{std::unexpected(velmarin_wallet::device::IoError{{}, "denied"})});
    EXPECT_EQ(popup().note, "looking for the device failed: denied");
    h.fire_timer(timers_of(std::chrono::seconds(1)).at(0));
    scan({std::string(kPort)});
    EXPECT_EQ(popup().step, JadeStep::Connecting);
    port_opened();
    expect("get_version_info");
    reply(Version{}.value());
    // Comparing the whole page also shows that the "denied" note is gone once a scan has found a
    // device.
    EXPECT_EQ(popup(),
              (ui::page::JadeSign{"jade-1.vmk", std::nullopt, std::nullopt, JadeStep::Unlock}));
    h.run([](Model& m, Effects& e) { m.jade_sign_finish("done", e); });

    // A verification shows its address; the wallet gone, the name is empty.
    open(wallet, verify(liquid_target()));
    EXPECT_EQ(popup().address, "tlq1qq-address");
    // The popup looks the wallet's name up when the view is built, so a wallet removed during the
    // session must give an empty name and not break the view.
    model().wallets.erase(wallet);
    EXPECT_EQ(popup().wallet, "");

    // The popup comes after the PIN prompt and before the error popups.
    model().show_error("first");
    model().pin_prompt = unlock::PinPrompt{};
    const auto pages = model().view();
    // Guards the indices below: with fewer than three pages, size() - 3 would wrap around to a
    // huge index.
    ASSERT_GE(pages.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<ui::page::EnterPin>(pages[pages.size() - 3]));
    EXPECT_TRUE(std::holds_alternative<ui::page::JadeSign>(pages[pages.size() - 2]));
    EXPECT_TRUE(std::holds_alternative<ui::page::ErrorPopup>(pages.back()));
}

TEST_F(JadeSession, DeviceEventsOfOtherDevicesAndForeignTimersPassTheSessionBy) {
    const auto wallet = add_wallet(1);
    open(wallet, unlock());
    scan({std::string(kPort)});
    base::log::ScopedCapture log;
    // Shifted far from the session's own id, so that it names no device opened in this test.
    const DeviceId stranger{device->value + 1'000};
    EXPECT_TRUE(h.send(runtime::msg::Device{stranger, velmarin_wallet::device::Opened{}}).empty());
    EXPECT_TRUE(contains(
        log, "event of an unknown device DeviceId(" + std::to_string(stranger.value) + ")"));
    // A freshly made timer id is one that nothing waits for. It must be dropped without effects
    // and without moving the session's step.
    EXPECT_TRUE(h.send(runtime::msg::Timer{TimerId::make()}).empty());
    EXPECT_EQ(step(), JadeStep::Connecting);
}

}  // namespace
}  // namespace velmarin_desktop::model
