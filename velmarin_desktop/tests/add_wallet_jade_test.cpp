// The wizard's Jade way on the real executor and device transport, against the fake Jade over
// TCP and the fake PIN server on loopback: the scan loop, the networks a device offers, the
// unlock, the key export and the wallet it builds; and the AMP0 step's signer answers and
// retries.
#include <gtest/gtest.h>

#include "platform/base/src/hex.h"
#include "platform/base/src/log.h"
#include "platform/codec/src/base64.h"
#include "platform/secp/src/ecdsa_rfc6979.h"
#include "testing/fakes/fake_jade/src/cbor_fields.h"
#include "testing/fakes/fake_jade/src/fake_jade.h"
#include "testing/fakes/fake_pin_server/src/server.h"
#include "velmarin_desktop/src/model/add_wallet.h"
#include "velmarin_desktop/tests/amp0_service.h"
#include "velmarin_desktop/tests/executor_fixture.h"
#include "velmarin_wallet/src/xpub_signer.h"

namespace velmarin_desktop::model {
namespace {

using namespace testing;
namespace aw = add_wallet;
namespace msg = ui::add_wallet_msg;
namespace wf = velmarin_wallet::wallet_file;
namespace cbor = codec::cbor;
namespace account = velmarin_wallet::account;
using velmarin_wallet::network::Network;

// One phrase serves as the seed of the fake Jade, as the key of the software signer and as the
// phrase typed in the AMP0 test. That is what lets the tests expect equal descriptors from the
// device and from software.
constexpr std::string_view kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
// The wizard uses this value as the device's id: the tests expect it on the device page, in the
// accounts step and in the signer of the wallet that is built.
constexpr std::string_view kEfusemac = "0011AABBCCDD";

// The device's answer to get_version_info, from which the wizard works out what the device offers.
// Tests vary the networks and the state; the other fields stay the same.
cbor::Value version_info(std::string_view networks, std::string_view state) {
    cbor::Map out;
    out.emplace_back(cbor::text("JADE_VERSION"), cbor::text("1.0.36"));
    out.emplace_back(cbor::text("JADE_STATE"), cbor::text(std::string(state)));
    out.emplace_back(cbor::text("JADE_NETWORKS"), cbor::text(std::string(networks)));
    // Stays true even when a test passes the state "UNINIT", so the refusal of an empty device
    // can't come from this field and must come from the state.
    out.emplace_back(cbor::text("JADE_HAS_PIN"), true);
    out.emplace_back(cbor::text("EFUSEMAC"), cbor::text(std::string(kEfusemac)));
    return out;
}

// Takes pointers to members, so a call names just the accounts it ticks; the flags not named keep
// their default values.
ui::AccountFlags flags(std::initializer_list<bool ui::AccountFlags::*> on) {
    ui::AccountFlags f;
    for (auto member : on) f.*member = true;
    return f;
}

// Writes a request's derivation path as text for comparison with the expected lists. A request
// without parameters, without a path or with a path that is not an array gives plain "m", the same
// as an empty path.
std::string path_text(const std::optional<cbor::Value>& params) {
    std::string out = "m";
    const auto* path = params ? fake_jade::find(*params, "path") : nullptr;
    const auto* list = path == nullptr ? nullptr : path->get_if<cbor::Array>();
    if (list == nullptr) return out;
    for (const auto& step : *list) {
        const auto value = fake_jade::unsigned_of(&step).value_or(0);
        // The top bit marks a hardened step and is written as an apostrophe, the lower 31 bits are
        // the index. The steps 0x80000054, 0x80000001, 0x80000000 become m/84'/1'/0', while 5
        // would become m/5.
        out += "/" + std::to_string(value & 0x7fffffff) + ((value & 0x80000000) != 0 ? "'" : "");
    }
    return out;
}

// The methods, with their paths, that the device was asked from request `from` on.
std::vector<std::string> asked(const fake_jade::FakeJade& jade, std::size_t from) {
    // A test takes `requests().size()` before the action it looks at and passes it as `from`,
    // which leaves out the requests made while the device was being paired.
    std::vector<std::string> out;
    // A copy of the list, so requests that arrive during the loop do not change it.
    const auto requests = jade.requests();
    for (std::size_t i = from; i < requests.size(); ++i) {
        const auto& r = requests[i];
        out.push_back(r.method == "get_xpub" || r.method == "sign_message"
                          ? r.method + " " + path_text(r.params)
                          : r.method);
    }
    return out;
}

// The PIN server is declared before the Jade that is given its address, so it is built first and
// destroyed after it. The constructor only prepares the context and does not call start(); each
// test does that itself, after further setup such as with_ws_manager().
struct JadeWizard : ::testing::Test, ExecutorModel {
    fake_pin_server::Server pin_server{fake_pin_server::Options{.base_path = "/pin"}};
    fake_jade::FakeJade jade;

    JadeWizard() {
        jade.use_pin_server(
            {pin_server.base_url(), "http://pinserverxyz.onion/pin", pin_server.public_key()});
        jade.type_pin("1234");
        auto mnemonic = bitcoin::Mnemonic::parse(kPhrase);
        // The seed of the shared phrase makes the device's keys equal to those of the software
        // signer.
        jade.use_seed(mnemonic->to_seed().expose());
        // The answer for tests that don't care about the device's networks. A later on() for the
        // same method replaces it.
        jade.on("get_version_info", {.result = version_info("TEST", "LOCKED")});
        // The callback keeps its own copy of the sender and does nothing but queue the event. The
        // model therefore handles device events in turn with the other messages, when the test
        // pumps the queue.
        auto sender = queue.first;
        context.serial_mng.emplace(
            rt, [sender](velmarin_wallet::device::DeviceId id, velmarin_wallet::device::Event e) {
                sender.send(runtime::msg::Device{id, std::move(e)});
            });
        // Makes the scan list the fake under the same name that to_info() later selects.
        context.jade_emulator = jade.device_name();
    }
    Model& m() { return harness->model(); }
    void send(ui::UiAddWallet message) { harness->ui(ui::msg::AddWallet{std::move(message)}); }
    // Gives null when the wizard is closed or in another state, so waits can poll it at any
    // moment. The pointer leads into the wizard's current state: a message may replace that state,
    // so fetch it again after each one.
    aw::JadeStep* step() {
        if (!m().add_wallet) return nullptr;
        auto* jade_state = std::get_if<aw::state::Jade>(&m().add_wallet->state);
        return jade_state == nullptr ? nullptr : &jade_state->step;
    }
    template <class S>
    S* at() {
        // Null covers both another step and no Jade state at all, so a test can check "is it on
        // this step" in one expression.
        auto* s = step();
        return s == nullptr ? nullptr : std::get_if<S>(s);
    }
    // True in the steps that wait for the device. The helpers below start waiting for the opposite
    // right after sending a message, so they rely on that message having entered one of these
    // steps already; otherwise the wait would end at once.
    bool busy() {
        return at<aw::jade_step::Connecting>() || at<aw::jade_step::Unlocking>() ||
               at<aw::jade_step::Exporting>();
    }
    // Opens the wizard's device list and waits for the fake to be listed.
    void to_list() {
        // ConnectJade leads to the list from the later steps of the pairing too, so only a closed
        // wizard has to be opened first. Tests use this to pair again in a loop.
        if (!m().add_wallet) harness->ui(ui::msg::Main{ui::main_msg::AddWallet{}});
        send(msg::ConnectJade{});
        // The Scanning step is entered before the scan has answered, so being on it is not enough;
        // `scanning` must have gone back to false for the device list to be filled.
        pump_until([&] {
            const auto* list = at<aw::jade_step::Scanning>();
            return list != nullptr && !m().add_wallet->scanning;
        });
    }
    // Selects the fake and waits until the device has been read.
    void to_info() {
        to_list();
        send(msg::SelectJade{jade.device_name()});
        // The wait also ends when the device is refused, and then the wizard is on the list again.
        // The caller has to check for the Info step before using it.
        pump_until([&] { return !busy(); });
    }
    // Runs the whole pairing up to the choice of accounts. A failed ASSERT here returns from this
    // helper only and the calling test goes on, so a test that needs the accounts step must not
    // take it for granted after a failure.
    void to_accounts(Network network = Network::Testnet) {
        to_info();
        ASSERT_NE(at<aw::jade_step::Info>(), nullptr);
        send(msg::JadeUnlock{network});
        pump_until([&] { return !busy(); });
        ASSERT_NE(at<aw::jade_step::Accounts>(), nullptr) << ::testing::PrintToString(m().errors);
    }
    // Waits only for the device's part. Depending on the accounts and the answers the wizard is
    // then on the save step, on the AMP0 step or back on the list, and the test checks which.
    void export_keys(const ui::AccountFlags& accounts) {
        send(msg::JadeExport{accounts});
        pump_until([&] { return !busy(); });
    }
    bool in_save() {
        return m().add_wallet && std::holds_alternative<aw::state::Save>(m().add_wallet->state);
    }
};

TEST_F(JadeWizard, TheListRefreshesEverySecondAndKeepsItsDevicesOnAScanError) {
    start();
    harness->ui(ui::msg::Main{ui::main_msg::AddWallet{}});
    // Entering the list starts one scan. The rescan right after it must start none, since the
    // first has not been answered yet.
    EXPECT_EQ(
        effects_of<effect::ScanJade>(harness->ui(ui::msg::AddWallet{msg::ConnectJade{}})).size(),
        1u);
    // One scan at a time.
    EXPECT_TRUE(
        effects_of<effect::ScanJade>(harness->ui(ui::msg::AddWallet{msg::RescanJade{}})).empty());
    pump_until([&] { return !m().add_wallet->scanning; });
    // A copy, because the scan error sent further down changes the step this list belongs to, and
    // the list before and after are to be compared.
    const auto devices = at<aw::jade_step::Scanning>()->devices;
    EXPECT_NE(std::find(devices.begin(), devices.end(), jade.device_name()), devices.end());
    // The finished scan leaves exactly one timer, set to one second, and firing it starts the next
    // scan. With two live timers the scans would multiply.
    ASSERT_EQ(harness->live_timers().size(), 1u);
    EXPECT_EQ(harness->live_timers()[0].duration, std::chrono::seconds(1));
    // The timer is fired by hand, so the test does not wait for the second to pass.
    harness->fire_timer(harness->live_timers()[0].id);
    EXPECT_TRUE(m().add_wallet->scanning);

    // This error stands in for the answer of the scan that the timer has just started. It is shown
    // on the page and not as a popup, the devices found earlier stay listed, and one timer remains
    // so that the list goes on refreshing.
    harness->send(runtime::msg::JadeDevices{std::unexpected(velmarin_wallet::device::IoError{
        velmarin_wallet::device::IoError::Kind::Other, "no ports"})});
    EXPECT_EQ(at<aw::jade_step::Scanning>()->error, std::optional<std::string>("no ports"));
    EXPECT_EQ(at<aw::jade_step::Scanning>()->devices, devices);
    EXPECT_EQ(harness->live_timers().size(), 1u);
    EXPECT_TRUE(m().errors.empty());
    pump_until([&] { return !m().add_wallet->scanning; });  // the late real answer
}

TEST_F(JadeWizard, ADeviceOffersTheNetworksItIsBoundToAndAnEmptyOneIsRefused) {
    start();
    struct Case {
        const char* networks;
        const char* state;
        std::vector<Network> offered;
        bool locked;
    };
    // "TEST" covers both Testnet and Regtest, "MAIN" only Mainnet and "ALL" the three of them. Of
    // these states only "READY" counts as unlocked; "UNSAVED" is shown as locked, yet still as
    // initialised.
    const std::vector<Case> cases = {
        {"ALL", "READY", {Network::Mainnet, Network::Testnet, Network::Regtest}, false},
        {"MAIN", "LOCKED", {Network::Mainnet}, true},
        {"TEST", "UNSAVED", {Network::Testnet, Network::Regtest}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.networks);
        // Set before to_info(), which makes the wizard read the device afresh and so pick up the
        // new answer.
        jade.on("get_version_info", {.result = version_info(c.networks, c.state)});
        to_info();
        const auto* info = at<aw::jade_step::Info>();
        ASSERT_NE(info, nullptr) << ::testing::PrintToString(m().errors);
        EXPECT_EQ(info->networks, c.offered);
        const auto page = std::get<ui::page::JadeDevice>(m().add_wallet->view().back());
        EXPECT_EQ(page.name, jade.device_name());
        ASSERT_TRUE(page.details.has_value());
        EXPECT_EQ(page.details->device_id, kEfusemac);
        EXPECT_EQ(page.details->locked, c.locked);
        EXPECT_TRUE(page.details->initialised);
    }
    // A network the device does not offer leaves its page as it was.
    jade.on("get_version_info", {.result = version_info("MAIN", "LOCKED")});
    to_info();
    send(msg::JadeUnlock{Network::Testnet});
    EXPECT_EQ(m().errors, std::vector<std::string>{"the device can't be used on this network"});
    EXPECT_NE(at<aw::jade_step::Info>(), nullptr);

    // Errors pile up in the model until they are taken away, and the next check compares the whole
    // list with a single text.
    m().errors.clear();
    jade.on("get_version_info", {.result = version_info("ALL", "UNINIT")});
    to_info();
    EXPECT_EQ(m().errors, std::vector<std::string>{
                              "the Jade has no wallet yet, set it up on the device first"});
    // A device without a wallet never gets a page of its own: the user is sent back to the list.
    EXPECT_NE(at<aw::jade_step::Scanning>(), nullptr);
}

// Three unlocks of one device: one cancelled while the PIN server is being asked, one that
// succeeds although a foreign answer arrives, and one where the PIN server fails. Requests are
// told apart by their ids, so an answer counts only while its own request is pending.
TEST_F(JadeWizard, TheUnlockGoesThroughThePinServerAndStaleAnswersAreIgnored) {
    start();
    // Collects the ids of the HTTP requests from every effect since the start, so the list only
    // grows and its last entry is the newest request. To see a new one, a test compares the size
    // with the size before.
    const auto http_ids = [&] {
        std::vector<HttpReqId> ids;
        for (const auto* e : harness->all_effects()) {
            if (const auto* http = std::get_if<effect::Http>(e)) ids.push_back(http->id);
        }
        return ids;
    };
    // The failure a broken connection would give, made by hand so that the test decides when it
    // arrives and under which id.
    const auto transport_failure = [](std::string text) {
        return velmarin_wallet::http::HttpResult(std::unexpected(velmarin_wallet::http::HttpError{
            velmarin_wallet::http::HttpError::Transport{std::move(text)}}));
    };
    // Back to the list while the PIN server is asked: its answer finds nobody waiting.
    to_info();
    send(msg::JadeUnlock{Network::Testnet});
    pump_until([&] { return !http_ids().empty(); });
    send(msg::Cancel{});
    ASSERT_NE(at<aw::jade_step::Scanning>(), nullptr);
    // Carries the id of the request that was cancelled. Nothing may come of it: no error popup and
    // no change of step.
    harness->send(runtime::msg::Http{http_ids().back(), transport_failure("late")});
    EXPECT_TRUE(m().errors.empty());
    EXPECT_NE(at<aw::jade_step::Scanning>(), nullptr);
    pump_until([&] { return !m().add_wallet->scanning; });

    to_info();
    // The cancelled request is still in the list, so waiting for a non-empty list would end before
    // the new request has been made.
    const std::size_t before = http_ids().size();
    send(msg::JadeUnlock{Network::Testnet});
    pump_until([&] { return http_ids().size() > before; });
    // An answer under another id changes nothing; the pending one goes on.
    harness->send(runtime::msg::Http{http_ids().back() + 7, transport_failure("stale")});
    EXPECT_NE(at<aw::jade_step::Unlocking>(), nullptr);
    // Now the real answers of the fake PIN server are let through and the unlock finishes, which
    // shows that the foreign answer did not use up the pending request.
    pump_until([&] { return !busy(); });
    ASSERT_NE(at<aw::jade_step::Accounts>(), nullptr) << ::testing::PrintToString(m().errors);
    EXPECT_TRUE(m().errors.empty());
    EXPECT_TRUE(jade.faults().empty());
    const auto page = std::get<ui::page::JadeAccounts>(m().add_wallet->view().back());
    EXPECT_EQ(page.accounts, aw::default_accounts());
    EXPECT_EQ(page.network, Network::Testnet);
    EXPECT_EQ(at<aw::jade_step::Accounts>()->device_id, kEfusemac);

    // A PIN-server failure ends the pairing.
    to_info();
    const std::size_t asked_before = http_ids().size();
    send(msg::JadeUnlock{Network::Testnet});
    // The executor's own answer may come first; the failure is given by hand before it.
    while (http_ids().size() == asked_before) ASSERT_TRUE(harness->pump(kWait));
    // Delivered to the model directly, ahead of whatever the executor has put in the queue. The
    // real answer to the same request can still come later, by which time the pairing has ended.
    harness->send(runtime::msg::Http{http_ids().back(), transport_failure("refused")});
    EXPECT_EQ(m().errors, std::vector<std::string>{"the pinserver request failed: refused"});
    EXPECT_NE(at<aw::jade_step::Scanning>(), nullptr);
}

// The software signer's and the device's descriptors of one phrase, for `accounts`.
struct Built {
    std::map<account::Account, zorv_purse::descriptor::PurseDescriptor> liquid;
    std::map<account::BtcAccount, std::string> bitcoin;
};
// The expected side of the comparison: the same builders, fed by a signer that holds the phrase.
// The results are dereferenced unchecked, so pass only accounts that the builders accept on that
// network.
Built software(Network network, const ui::AccountFlags& accounts) {
    const auto mnemonic = *bitcoin::Mnemonic::parse(kPhrase);
    const auto signer = *account::sw_signer(network, mnemonic);
    return {*account::build_descriptors(signer, network, aw::selection(accounts)),
            *account::build_btc_descriptors(signer, network, aw::selection(accounts))};
}

TEST_F(JadeWizard, TheExportAsksForTheKeysInOrderAndBuildsTheSoftwareSignersDescriptors) {
    start();
    // Paired once for the whole table. Each case ends by cancelling the save dialog, which returns
    // to the accounts page with the device still unlocked, ready for the next case.
    to_accounts();
    struct Case {
        const char* name;
        ui::AccountFlags accounts;
        std::vector<std::string> asked;
    };
    // The second step 1' in these paths is the coin type shared by test networks. A case with an
    // empty `asked` has no written list and is checked only against the paths that signer_paths
    // gives.
    const std::vector<Case> cases = {
        {"default",
         aw::default_accounts(),
         {"get_xpub m", "get_master_blinding_key", "get_xpub m/84'/1'/0'", "get_xpub m/49'/1'/0'"}},
        {"bitcoin only",
         flags({&ui::AccountFlags::btc_p2wpkh}),
         {"get_xpub m", "get_master_blinding_key", "get_xpub m/84'/1'/0'"}},
        {"all but AMP0",
         flags({&ui::AccountFlags::p2wpkh, &ui::AccountFlags::p2sh_wpkh, &ui::AccountFlags::amp2,
                &ui::AccountFlags::btc_p2wpkh, &ui::AccountFlags::btc_p2sh_wpkh,
                &ui::AccountFlags::btc_p2tr}),
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t from = jade.requests().size();
        export_keys(c.accounts);
        ASSERT_TRUE(in_save()) << ::testing::PrintToString(m().errors);
        // The queue follows the builders' own list of paths.
        auto paths = *account::signer_paths(Network::Testnet, aw::selection(c.accounts));
        // These two are asked for first whatever is ticked, even in the case with Bitcoin accounts
        // only.
        std::vector<std::string> expected = {"get_xpub m", "get_master_blinding_key"};
        for (const auto& p : paths) expected.push_back("get_xpub " + p.to_string_with_m());
        EXPECT_EQ(asked(jade, from), expected);
        // The list above takes its paths from signer_paths, so a wrong path there could be wrong
        // on both sides. The written lists are independent of it.
        if (!c.asked.empty()) {
            EXPECT_EQ(asked(jade, from), c.asked);
        }

        // A reference into the wizard's state. The cancelled dialog below replaces that state, so
        // neither `wallet` nor `signer` may be used after it.
        const auto& wallet = std::get<aw::state::Save>(m().add_wallet->state).wallet;
        const Built sw = software(Network::Testnet, c.accounts);
        EXPECT_EQ(wallet.accounts, sw.liquid);
        EXPECT_EQ(wallet.btc_accounts, sw.bitcoin);
        EXPECT_EQ(wallet.network, Network::Testnet);
        const auto* signer = std::get_if<wf::JadeValue>(&wallet.signer);
        ASSERT_NE(signer, nullptr);
        EXPECT_EQ(signer->device_id, kEfusemac);
        EXPECT_FALSE(wallet.amp0.has_value());
        // The dialog cancelled: back on the accounts page with the same ticks.
        harness->ui(ui::msg::SaveFile{ui::FileKind::Wallet, ui::open_file_result::Cancel{}});
        // The step has been rebuilt from what the export carried along; losing the ticks would
        // make the user choose the accounts again.
        ASSERT_NE(at<aw::jade_step::Accounts>(), nullptr);
        EXPECT_EQ(at<aw::jade_step::Accounts>()->accounts, c.accounts);
    }
    // Shows that in the "bitcoin only" case above the equal Liquid maps were both empty, so a
    // wallet without Liquid accounts can be built.
    EXPECT_TRUE(software(Network::Testnet, flags({&ui::AccountFlags::btc_p2wpkh})).liquid.empty());

    // With AMP0 the gait-path key comes last.
    const auto with_amp0 = flags({&ui::AccountFlags::p2wpkh, &ui::AccountFlags::amp0});
    // Sent without the wait in export_keys(), so that the queue can be looked at while the first
    // request is still open.
    send(msg::JadeExport{with_amp0});
    const auto* exporting = at<aw::jade_step::Exporting>();
    ASSERT_NE(exporting, nullptr);
    ASSERT_FALSE(exporting->queue.empty());
    EXPECT_EQ(aw::debug_text(exporting->queue.back()), "Xpub(m/18241')");
    // What remains is the master blinding key, the one key for P2wpkh and the AMP0 key checked
    // above. With the master key already asked for, this export makes four requests.
    EXPECT_EQ(exporting->queue.size(), 3u);  // the master key is on its way
    EXPECT_TRUE(m().add_wallet->view().back() ==
                ui::UiPage(ui::page::JadeAccounts{with_amp0, Network::Testnet, true}));

    // No account: refused on the page.
    pump_until([&] { return !busy(); });
    // An export with AMP0 goes on to a further step, so the wizard is brought back and paired
    // again; the refusal below is then tested on a newly opened accounts page.
    send(msg::Cancel{});
    to_accounts();
    m().errors.clear();
    // Flags with nothing ticked are refused before the device is asked for a key, and the user
    // stays on the page to tick something.
    send(msg::JadeExport{ui::AccountFlags{}});
    EXPECT_EQ(m().errors, std::vector<std::string>{"select at least one account"});
    EXPECT_NE(at<aw::jade_step::Accounts>(), nullptr);
}

TEST_F(JadeWizard, ADeviceFailureDuringTheExportEndsThePairingOnTheList) {
    start();
    struct Case {
        const char* method;
        fake_jade::Reply reply;
        std::string error;  // the start of the popup's text
    };
    // Three ways to fail on the same request: the device answers with an error, it answers with
    // text where a key belongs, or the connection drops in the middle of the reply. The first two
    // are reported as a failed export, the last as a lost device.
    const std::vector<Case> cases = {
        {"get_master_blinding_key",
         {.error = "declined"},
         "exporting the keys failed: Jade error -32000: declined"},
        {"get_master_blinding_key",
         {.result = cbor::text("not a key")},
         "exporting the keys failed: "},
        {"get_master_blinding_key", {.close_mid_reply = true}, "the device is disconnected: "},
    };
    // A failure ends the pairing, so each case has to go through the list and the unlock again.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        jade.on("get_version_info", {.result = version_info("TEST", "LOCKED")});
        to_accounts();
        m().errors.clear();
        // Set after the pairing, so the failure falls into the export. It replaces the reply that
        // the case before left under the same method.
        jade.on(c.method, c.reply);
        export_keys(aw::default_accounts());
        ASSERT_EQ(m().errors.size(), 1u);
        // Only the start is compared: for some cases the text goes on with the reason given by a
        // lower layer, which is not fixed here.
        EXPECT_EQ(m().errors[0].substr(0, c.error.size()), c.error) << m().errors[0];
        EXPECT_NE(at<aw::jade_step::Scanning>(), nullptr);
        EXPECT_FALSE(m().add_wallet->link.has_value() && at<aw::jade_step::Exporting>());
    }
}

// Drives the wizard's own model without harness, executor or device. The step is made by hand with
// no keys collected, which makes the build fail in a predictable way, once with a link to the
// device and once without.
TEST(JadeWizardBuild, AFailedBuildReturnsToTheAccountsWithTheSameTicksOrToTheListWithoutALink) {
    for (const bool linked : {true, false}) {
        SCOPED_TRACE(linked);
        auto wizard = aw::Model::make("/tmp", std::nullopt);
        Effects effects;
        // The link only has to be present for this test. The effects it asks for are collected in
        // a local list and not carried out, so nothing connects to this address.
        if (linked) wizard.link.emplace(aw::Link::open("tcp:127.0.0.1:1", effects));
        const auto accounts = flags({&ui::AccountFlags::p2wpkh, &ui::AccountFlags::btc_p2tr});
        aw::jade_step::Exporting step;
        step.device_id = "dev";
        step.accounts = accounts;
        step.network = Network::Testnet;
        wizard.state = aw::state::Jade{std::move(step)};
        // The queue of the step is empty, so there is no key left to ask for and the call goes
        // straight on to building the wallet, which fails for want of the master xpub.
        wizard.export_next(effects);
        const auto outcomes = wizard.take_outcomes();
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(std::get<aw::outcome::Error>(outcomes[0]).text,
                  "can't build the wallet: no master xpub");
        const auto* jade_state = std::get_if<aw::state::Jade>(&wizard.state);
        ASSERT_NE(jade_state, nullptr);
        // With the link still there the keys can be asked for again, so the wizard returns to the
        // accounts with the ticks and the device id kept. Without it there is no device to ask,
        // and only the list is left.
        if (linked) {
            const auto* back = std::get_if<aw::jade_step::Accounts>(&jade_state->step);
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(back->accounts, accounts);
            EXPECT_EQ(back->device_id, "dev");
        } else {
            EXPECT_TRUE(std::holds_alternative<aw::jade_step::Scanning>(jade_state->step));
        }
    }
}

// Shows that the list from signer_paths is sufficient: a signer that knows nothing but the public
// keys on that list must build the same descriptors as one that holds the phrase.
TEST(JadeWizardBuild, TheSignerPathsKeysGiveTheSoftwareSignersDescriptorsOnEveryNetwork) {
    const auto mnemonic = *bitcoin::Mnemonic::parse(kPhrase);
    // One account per entry, so a missing path is blamed on the account that needs it and can't be
    // hidden by another account using the same key.
    const std::vector<std::pair<const char*, ui::AccountFlags>> kinds = {
        {"P2wpkh", flags({&ui::AccountFlags::p2wpkh})},
        {"P2shWpkh", flags({&ui::AccountFlags::p2sh_wpkh})},
        {"Amp2", flags({&ui::AccountFlags::amp2})},
        {"BIP84", flags({&ui::AccountFlags::btc_p2wpkh})},
        {"BIP49", flags({&ui::AccountFlags::btc_p2sh_wpkh})},
        {"BIP86", flags({&ui::AccountFlags::btc_p2tr})},
    };
    for (const Network network : {Network::Mainnet, Network::Testnet, Network::Regtest}) {
        const auto sw = *account::sw_signer(network, mnemonic);
        for (const auto& [name, accounts] : kinds) {
            SCOPED_TRACE(std::string(velmarin_wallet::network::to_string(network)) + " " + name);
            const auto chosen = aw::selection(accounts);
            auto paths = account::signer_paths(network, chosen);
            // AMP2 is accepted on Testnet only. On the other networks signer_paths must give an
            // error, and there are no descriptors to compare.
            if (accounts.amp2 && network != Network::Testnet) {
                EXPECT_FALSE(paths.has_value());
                continue;
            }
            ASSERT_TRUE(paths.has_value()) << paths.error().what();
            // Gets the master xpub, the blinding key and, in the loop below, the listed keys.
            // Hardened children can't be derived from a public key, so if signer_paths left one
            // out the builders would have no way to make up for it and the build would fail.
            velmarin_wallet::xpub_signer::XpubSigner hw(sw.network(), *sw.derive_xpub({}),
                                                        *sw.slip77_master_blinding_key());
            for (const auto& p : *paths) hw.add(p, *sw.derive_xpub(p));
            const auto sw_liquid = account::build_descriptors(sw, network, chosen);
            const auto hw_liquid = account::build_descriptors(hw, network, chosen);
            ASSERT_TRUE(hw_liquid.has_value()) << hw_liquid.error().what();
            EXPECT_EQ(*hw_liquid, *sw_liquid);
            const auto sw_btc = account::build_btc_descriptors(sw, network, chosen);
            const auto hw_btc = account::build_btc_descriptors(hw, network, chosen);
            ASSERT_TRUE(hw_btc.has_value()) << hw_btc.error().what();
            EXPECT_EQ(*hw_btc, *sw_btc);
            // The one ticked account must give exactly one descriptor, in either the Liquid or the
            // Bitcoin map. Without this two empty maps on both sides would pass as equal.
            EXPECT_EQ(hw_liquid->size() + hw_btc->size(), 1u);
            for (const auto& [kind, descriptor] : *hw_liquid) {
                EXPECT_EQ(descriptor.to_string().find('h'), descriptor.to_string().find("h("))
                    << "steps are written with '";
            }
        }
    }
}

TEST(JadeWizardSignature, ALoginSignatureIsReadAsCompactAndWrittenAsDer) {
    const auto key = *secp::SecretKey::parse(base::Bytes(32, 7));
    base::ByteArray<32> digest;
    digest.bytes.fill(9);
    const auto signature = secp::sign_ecdsa_rfc6979(key, digest);
    const auto& compact = signature.serialize_compact();
    const base::Bytes bytes64(compact.begin(), compact.end());
    // The longer form has one header byte before the 64 bytes of the compact signature. The copy
    // starts at index 1, so index 0 keeps the fill value, and both forms must give the same DER
    // text.
    base::Bytes bytes65(65, 0x1f);
    std::copy(compact.begin(), compact.end(), bytes65.begin() + 1);
    const std::string der = base::to_hex(signature.serialize_der());
    struct Case {
        std::string input;
        // For a failure this is the start of the error text, not the whole of it.
        std::expected<std::string, std::string> want;
    };
    // 63 and 66 lie just outside the two accepted sizes, 64 and 65. The 64 bytes of 0xff have a
    // good size but encode numbers above the order of the curve, so they are refused only when the
    // signature itself is parsed.
    const std::vector<Case> cases = {
        {codec::base64_encode(bytes64), der},
        {codec::base64_encode(bytes65), der},
        {codec::base64_encode(base::Bytes(63, 1)), std::unexpected("unexpected signature size 63")},
        {codec::base64_encode(base::Bytes(66, 1)), std::unexpected("unexpected signature size 66")},
        {codec::base64_encode(base::Bytes(64, 0xff)), std::unexpected("invalid signature: ")},
        {"not base64!", std::unexpected("invalid signature encoding: ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const auto got = aw::login_signature(c.input);
        if (c.want) {
            EXPECT_EQ(got, c.want);
        } else {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error().substr(0, c.want.error().size()), c.want.error()) << got.error();
        }
    }
}

// Here the test plays the service and the clock itself: it refuses each connection by a message,
// fires the retry timer by hand and looks at the effects for the next attempt. The delays are
// checked without any waiting.
TEST(Amp0Setup, TheRetryTextShowsWhileTheServiceRefusesAndCancelStopsTheClient) {
    Harness h(accepted());
    Model& m = h.model();
    h.ui(ui::msg::Main{ui::main_msg::AddWallet{}});
    h.ui(ui::msg::AddWallet{msg::ImportExisting{}});
    const auto accounts = flags({&ui::AccountFlags::p2wpkh, &ui::AccountFlags::amp0});
    h.ui(ui::msg::AddWallet{
        msg::Import{Network::Regtest, ui::Secret(std::string(kPhrase)), accounts}});
    const auto& started = h.ui(ui::msg::AddWallet{msg::SkipPin{}});
    ASSERT_TRUE(std::holds_alternative<aw::state::Amp0>(m.add_wallet->state))
        << ::testing::PrintToString(m.errors);
    // Finds the id of the client that a set of effects connects, or nothing when they start no
    // connection. The test needs it to address the events it makes up.
    const auto connect =
        [&](const Effects& effects) -> std::optional<velmarin_wallet::ws_mng::WsId> {
        for (const auto* ws : effects_of<effect::Ws>(effects)) {
            if (std::holds_alternative<velmarin_wallet::ws_mng::Connect>(ws->command))
                return ws->id;
        }
        return std::nullopt;
    };
    auto ws = connect(started);
    ASSERT_TRUE(ws.has_value());
    // The wizard keeps the id of its client, by which it later knows the client's events from
    // those of others.
    EXPECT_EQ(m.add_wallet->amp0_ws, ws);
    // The step keeps the login apart from the page.
    const auto& step = std::get<aw::state::Amp0>(m.add_wallet->state).step;
    EXPECT_EQ(step.username.expose().substr(0, 5), "vlmr_");

    // Gives the client a refused connection and captures what is logged meanwhile. The failure has
    // to be in the log, but neither the password nor the username of the login may be.
    const auto refuse = [&](velmarin_wallet::ws_mng::WsId id) {
        base::log::ScopedCapture capture;
        h.send(runtime::msg::Ws{id, velmarin_wallet::ws_mng::ConnectFailed{
                                        velmarin_wallet::ws_mng::WebSocket{"connection refused"}}});
        EXPECT_NE(capture.sink().text().find("AMP0 setup failed: "), std::string::npos);
        EXPECT_EQ(capture.sink().text().find(step.password.expose()), std::string::npos);
        EXPECT_EQ(capture.sink().text().find(step.username.expose()), std::string::npos);
    };
    std::vector<std::chrono::milliseconds> delays;
    for (int attempt = 0; attempt < 3; ++attempt) {
        refuse(*ws);
        const auto page = std::get<ui::page::Amp0Setup>(m.add_wallet->view().back());
        ASSERT_TRUE(page.error.has_value());
        EXPECT_NE(page.error->find("connection refused"), std::string::npos) << *page.error;
        // The retry timer is taken to be the last one in the list, the one that the refusal has
        // just armed.
        const auto timers = h.live_timers();
        ASSERT_FALSE(timers.empty());
        delays.push_back(
            std::chrono::duration_cast<std::chrono::milliseconds>(timers.back().duration));
        // Firing the timer gives back the effects of the next attempt, which must contain a new
        // connect. Its id replaces the old one, so the next refusal goes to the current client.
        ws = connect(h.send(runtime::msg::Timer{timers.back().id}));
        ASSERT_TRUE(ws.has_value());
    }
    // The delay doubles after each failure: 1, 2, then 4 seconds.
    EXPECT_EQ(delays,
              (std::vector<std::chrono::milliseconds>{
                  std::chrono::seconds(1), std::chrono::seconds(2), std::chrono::seconds(4)}));
    // The failures are shown on the page of the step alone; a popup for each retry would pile up
    // while the service is away.
    EXPECT_TRUE(m.errors.empty());

    // A wallet that was started from a phrase goes back to the phrase page with the phrase and the
    // ticks kept, and the client's id is forgotten. That is why the late event below finds nobody.
    h.ui(ui::msg::AddWallet{msg::Cancel{}});
    const auto* phrase = std::get_if<aw::state::Phrase>(&m.add_wallet->state);
    ASSERT_NE(phrase, nullptr);
    EXPECT_EQ(phrase->phrase.expose(), kPhrase);
    EXPECT_EQ(phrase->accounts, accounts);
    EXPECT_FALSE(m.add_wallet->amp0_ws.has_value());
    // A late event of the stopped client reaches nobody.
    h.send(runtime::msg::Ws{*ws, velmarin_wallet::ws_mng::Connected{}});
    EXPECT_TRUE(std::holds_alternative<aw::state::Phrase>(m.add_wallet->state));
}

// The fake service as the regtest service; run in a child process, since the regtest service is
// read from the environment once per process. The child ends without running the destructors of
// statics, since the fixture's threads still run then.
void in_own_process(const std::function<void()>& body) {
    // In this style the child starts the test program anew and runs up to this point again,
    // instead of being a bare fork of a process with running threads. It therefore reads the
    // environment afresh, and `body` runs only in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto run = [&] {
        body();
        // std::_Exit does not flush the C streams, so without this the failure messages printed in
        // the child could be lost.
        std::fflush(nullptr);
        // The parent does not see the child's test results, so they are passed on as the exit
        // code. HasFailure() also covers an ASSERT in `body`, which only returns from `body`.
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

TEST_F(JadeWizard, AJadeWalletWithAmp0IsSetUpOnTheServiceSavedAndOpenedAgain) {
    in_own_process([&] {
        // The order matters: the service has to exist before something reads the regtest service
        // from the environment, and the socket manager has to be in the context before start().
        Amp0Service service;
        with_ws_manager();
        start();
        to_accounts(Network::Regtest);  // the device page never offers it; the test asks itself
        const auto accounts = flags({&ui::AccountFlags::p2wpkh, &ui::AccountFlags::amp0});
        const std::size_t from = jade.requests().size();
        export_keys(accounts);
        ASSERT_TRUE(m().add_wallet.has_value());
        // With AMP0 ticked, the device's keys are not enough to build the wallet, so the wizard
        // goes to the AMP0 step before it offers to save.
        ASSERT_TRUE(std::holds_alternative<aw::state::Amp0>(m().add_wallet->state))
            << ::testing::PrintToString(m().errors);
        // Waits for the setup on the service to leave this step in whatever direction, a closed
        // wizard included; the next line then asks for the save step.
        pump_until([&] {
            return !m().add_wallet ||
                   !std::holds_alternative<aw::state::Amp0>(m().add_wallet->state);
        });
        ASSERT_TRUE(in_save()) << ::testing::PrintToString(m().errors);
        EXPECT_FALSE(m().add_wallet->amp0_ws.has_value());
        // Setting up AMP0 needs the device again, for the login's signature and for keys beyond
        // the usual accounts. Only the presence of these requests is checked, not their order, and
        // for m/3' only the start of the path.
        const auto calls = asked(jade, from);
        EXPECT_NE(std::find(calls.begin(), calls.end(), "sign_message m/1195487518"), calls.end())
            << ::testing::PrintToString(calls);
        EXPECT_NE(
            std::find_if(calls.begin(), calls.end(),
                         [](const std::string& c) { return c.starts_with("get_xpub m/3'/"); }),
            calls.end())
            << ::testing::PrintToString(calls);
        EXPECT_NE(std::find(calls.begin(), calls.end(), "get_xpub m/18241'"), calls.end());

        const auto& wallet = std::get<aw::state::Save>(m().add_wallet->state).wallet;
        ASSERT_TRUE(wallet.amp0.has_value());
        ASSERT_TRUE(wallet.accounts.contains(account::Account::Amp0));
        // Copies, because saving closes the wizard and `wallet` goes with it. They are compared
        // with the wallet that is opened from the file.
        const std::string descriptor = wallet.accounts.at(account::Account::Amp0).to_string();
        const std::string amp_id = wallet.amp0->amp_id;

        const std::string path = (harness->dirs().wallets_dir / "wallet.vmk").string();
        harness->ui(ui::msg::SaveFile{ui::FileKind::Wallet, ui::open_file_result::Success{path}});
        pump_until([&] { return !m().wallets.empty() || !m().errors.empty(); });
        ASSERT_TRUE(m().errors.empty()) << ::testing::PrintToString(m().errors);
        EXPECT_FALSE(m().add_wallet.has_value());
        // The wallet just saved also becomes the active one, so the user lands in it.
        const auto* open = m().active_wallet();
        ASSERT_NE(open, nullptr);
        EXPECT_TRUE(std::holds_alternative<wf::JadeValue>(open->signer));
        ASSERT_TRUE(open->amp0.has_value());
        EXPECT_EQ(open->amp0->amp_id, amp_id);
        ASSERT_TRUE(open->accounts.contains(account::Account::Amp0));
        EXPECT_EQ(open->accounts.at(account::Account::Amp0).descriptor.to_string(), descriptor);
        EXPECT_TRUE(open->accounts.contains(account::Account::P2wpkh));
        // Exactly the two ticked accounts, P2wpkh and AMP0, and no other.
        EXPECT_EQ(open->accounts.size(), 2u);
    });
}

TEST_F(JadeWizard, ALoginSignatureOfAWrongSizeKeepsTheStepRetrying) {
    in_own_process([&] {
        Amp0Service service;
        with_ws_manager();
        start();
        // Replaces the fake's real signature with 63 bytes, one short of the compact form. The
        // pairing and the key export don't use this method, so the wizard gets as far as the AMP0
        // login before it fails.
        jade.on("sign_message", {.result = cbor::text(codec::base64_encode(base::Bytes(63, 1)))});
        to_accounts(Network::Regtest);
        export_keys(flags({&ui::AccountFlags::amp0}));
        ASSERT_TRUE(std::holds_alternative<aw::state::Amp0>(m().add_wallet->state))
            << ::testing::PrintToString(m().errors);
        // std::get throws if the wizard has left the AMP0 step, so this wait also checks that the
        // bad signature is kept as an error on the step and does not end it.
        pump_until([&] {
            return std::get<aw::state::Amp0>(m().add_wallet->state).step.error.has_value();
        });
        const auto& error = *std::get<aw::state::Amp0>(m().add_wallet->state).step.error;
        EXPECT_NE(error.find("unexpected signature size 63"), std::string::npos) << error;
        send(msg::Cancel{});
        // A wallet started from a Jade goes back to the accounts page, with the ticks kept, and
        // the client is dropped so that no further retry reaches the wizard.
        const auto* back = at<aw::jade_step::Accounts>();
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->accounts, flags({&ui::AccountFlags::amp0}));
        EXPECT_FALSE(m().add_wallet->amp0_ws.has_value());
    });
}

}  // namespace
}  // namespace velmarin_desktop::model
