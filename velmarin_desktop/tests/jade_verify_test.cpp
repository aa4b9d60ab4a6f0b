// The check of a receive address on the Jade, asked for by the receive page and the device played
// at the wire: the target built from the account, the firmware of a Bitcoin address, the AMP2
// registration, the device's answer compared with the page's address, and the page that gets the
// result or has gone.
#include <gtest/gtest.h>

#include "platform/base/src/log.h"
#include "velmarin_desktop/tests/jade_session_fixture.h"
#include "velmarin_wallet/tests/jade_sign_fixture.h"

namespace velmarin_desktop::model {
namespace {

using namespace testing;
namespace fixture = jade_sign_fixture;
namespace verify_state = get_address::verify_state;
using velmarin_wallet::account::Account;
using velmarin_wallet::account::BtcAccount;

// This is not a well-formed address. The check compares texts, so a recognisable string is enough.
constexpr std::string_view kLiquid = "tlq1qq-the-address";

struct JadeVerify : JadeSessionTest {
    // The wallet is added while the fixture is constructed, so the test bodies find it in the
    // model.
    WalletId wallet = add_wallet(1);

    // The receive page of the wallet showing `address` of the account at `index`, and its Verify.
    Effects& check(get_address::AnyAccount account, std::string address, std::uint32_t index = 0) {
        // The page is placed straight into its Shown step, skipping the steps that would fetch an
        // address, and then Verify is pressed. The new request id sets this page apart from
        // earlier ones, which the last test depends on.
        model().get_address = get_address::Model::open(wallet);
        model().get_address->request = get_address::RequestId::next();
        model().get_address->step =
            get_address::step::Shown{std::move(address), verify_state::Idle{},
                                     std::holds_alternative<BtcAccount>(account), account, index};
        return h.ui(ui::msg::GetAddress{ui::page_msg::Verify{}});
    }
    Effects& check_liquid(std::uint32_t index = 0) {
        return check(Account::P2wpkh, std::string(kLiquid), index);
    }
    // The page's check as text: "verifying", "verified", "idle" or the failure's text.
    std::string state() {
        // A closed page and a page in another step get texts of their own, so a test that ends in
        // the wrong place fails with a readable word instead of dereferencing null.
        if (!model().get_address) return "closed";
        const auto* shown = std::get_if<get_address::step::Shown>(&model().get_address->step);
        if (shown == nullptr) return "not shown";
        if (std::holds_alternative<verify_state::Verifying>(shown->verify)) return "verifying";
        if (std::holds_alternative<verify_state::Verified>(shown->verify)) return "verified";
        if (const auto* failed = std::get_if<verify_state::Failed>(&shown->verify))
            return failed->text;
        return "idle";
    }
    std::string param(const Asked& asked, std::string_view key) {
        // Missing parameters and a missing key both read as an empty string. Comparing two param()
        // results can therefore match when neither exists, unless one of them is also checked for
        // content.
        const auto* value =
            asked.params ? fake_jade::find(*asked.params, std::string(key)) : nullptr;
        return value == nullptr ? "" : fake_jade::text_of(value);
    }
};

TEST_F(JadeVerify, ALiquidAddressThatTheDeviceShowsTooIsVerified) {
    check_liquid(7);
    // The page says so at once, before a device has been found; the session is still at its
    // Connect step.
    EXPECT_EQ(state(), "verifying");
    EXPECT_EQ(step(), JadeStep::Connect);
    connect();
    EXPECT_EQ(step(), JadeStep::Compare);
    const Asked asked = expect("get_receive_address");
    EXPECT_EQ(param(asked, "network"), "testnet-liquid");
    // The popup is the last page of the view. It must show the wallet's address while the device
    // is still waiting, so that the user can compare the two by eye.
    const auto pages = model().view();
    const auto* popup = std::get_if<ui::page::JadeSign>(&pages.back());
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->address, kLiquid);
    EXPECT_EQ(popup->step, JadeStep::Compare);
    reply(cbor::text(std::string(kLiquid)));
    EXPECT_EQ(state(), "verified");
    // A finished check must release the session, because a session left open would block the next
    // check.
    EXPECT_FALSE(model().jade_sign);
    EXPECT_TRUE(model().errors.empty());
}

TEST_F(JadeVerify, EachOtherAnswerOfTheDeviceEndsTheCheckWithItsText) {
    struct Case {
        const char* name;
        std::function<void(JadeVerify&)> answer;
        std::string expected;
        // A value is expected just for the two mismatches. A refusal, a device error and a timeout
        // yield no address to compare, so they must not log such a line.
        std::optional<std::string> logged;  // the error line naming both addresses
    };
    const std::string wallet_has = ", the wallet has " + std::string(kLiquid);
    // The comparison is exact, so a change of case counts as another address. Code -32000 reads as
    // the user declining, while -32603 is reported as a failure with its code and text. The
    // timeout is played by firing the latest 300-second timer.
    const std::vector<Case> cases{
        {"another address", [](JadeVerify& t) { t.reply(cbor::text("tlq1qq-another")); },
         "the Jade made another address (tlq1qq-another): do not use this one",
         "the Jade made the address tlq1qq-another" + wallet_has},
        {"the same address but for its case",
         [](JadeVerify& t) { t.reply(cbor::text("TLQ1QQ-THE-ADDRESS")); },
         "the Jade made another address (TLQ1QQ-THE-ADDRESS): do not use this one",
         "the Jade made the address TLQ1QQ-THE-ADDRESS" + wallet_has},
        {"refused on the device", [](JadeVerify& t) { t.refuse(-32000, "no"); },
         "the address was declined on the Jade", std::nullopt},
        {"a device error", [](JadeVerify& t) { t.refuse(-32603, "broken"); },
         "showing the address on the Jade failed: Jade error -32603: broken", std::nullopt},
        {"no answer in time",
         [](JadeVerify& t) { t.h.fire_timer(t.timers_of(std::chrono::seconds(300)).back()); },
         "showing the address on the Jade failed: request timeout", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The capture lives for one case, so a line logged by an earlier case can't satisfy a
        // later one.
        base::log::ScopedCapture log;
        check_liquid();
        connect();
        expect("get_receive_address");
        c.answer(*this);
        EXPECT_EQ(state(), c.expected);
        // The cases share one model, so this also guards the next round: a session still open here
        // would make the following check fail as busy.
        EXPECT_FALSE(model().jade_sign);
        EXPECT_TRUE(model().errors.empty());
        std::optional<std::string> logged;
        for (const auto& record : log.sink().records()) {
            if (record.message.starts_with("the Jade made the address")) {
                EXPECT_EQ(record.level, base::log::Level::Error);
                logged = record.message;
            }
        }
        EXPECT_EQ(logged, c.logged);
    }
}

TEST_F(JadeVerify, ABitcoinAddressNeedsNewerFirmwareThanALiquidOneOnTheSameDevice) {
    // Firmware 1.0.35 is one step below the 1.0.36 that Bitcoin needs. The connection is played by
    // hand because the check already ends at the version reply.
    check(BtcAccount::P2wpkh, "tb1q-address", 2);
    scan({std::string(kPort)});
    port_opened();
    expect("get_version_info");
    reply(Version{.firmware = "1.0.35"}.value());
    EXPECT_EQ(state(), "the Jade firmware 1.0.35 is too old, signing needs 1.0.36 or newer");
    EXPECT_FALSE(model().jade_sign);

    check_liquid();
    connect(Version{.firmware = "1.0.35"});
    EXPECT_EQ(param(expect("get_receive_address"), "network"), "testnet-liquid");
    // The Liquid check has proved its point once the request is out. Ending the session directly,
    // with no device answer, frees it for the Bitcoin check that follows.
    h.run([](Model& m, Effects& e) { m.jade_sign_finish("done", e); });

    check(BtcAccount::P2wpkh, "tb1q-address", 2);
    // The fixture's default version is new enough, so the same Bitcoin check now runs to its end.
    connect();
    const Asked asked = expect("get_receive_address");
    EXPECT_EQ(param(asked, "network"), "testnet");
    reply(cbor::text("tb1q-address"));
    EXPECT_EQ(state(), "verified");
}

TEST_F(JadeVerify, AnAmp2AddressIsShownOnlyOnceItsAccountIsRegisteredOnTheDevice) {
    const auto amp2 = zorv_purse::descriptor::PurseDescriptor::from_str(
        "ct(slip77(9c8e4f05c7711a98c838be228bcb84924d4570ca53f35fa1c793e58841d47023)," +
        fixture::amp2_text("<0;1>") + ")");
    ASSERT_TRUE(amp2) << amp2.error().what();
    // The fixture's wallet gets the AMP2 account here; without it the check would stop because the
    // account is not ready.
    model().wallets.at(wallet).accounts.emplace(Account::Amp2, wallet::AccountData(*amp2));
    // The registration is asked for in both rounds, although the first round has already been
    // accepted: an earlier success does not skip the step.
    for (const bool accepted : {true, false}) {
        SCOPED_TRACE(accepted ? "registered" : "refused");
        check(Account::Amp2, "tlq1-amp2", 4);
        connect();
        EXPECT_EQ(step(), JadeStep::Register);
        const Asked registration = expect("register_multisig");
        if (accepted) {
            reply(true);
            EXPECT_EQ(step(), JadeStep::Compare);
            const Asked asked = expect("get_receive_address");
            EXPECT_EQ(param(asked, "multisig_name"), param(registration, "multisig_name"));
            // The prefix check also rules out an empty name, which the equality above would accept
            // if both requests lacked the field.
            EXPECT_EQ(param(asked, "multisig_name").rfind("amp2_", 0), 0u);
            reply(cbor::text("tlq1-amp2"));
            EXPECT_EQ(state(), "verified");
        } else {
            refuse(-32000, "declined");
            EXPECT_EQ(
                state(),
                "the Jade can show an AMP2 address only once the account is registered on it");
            // After a refusal nothing more may be sent, in particular no address request for a
            // multisig the device does not know.
            EXPECT_TRUE(quiet());
        }
        EXPECT_FALSE(model().jade_sign);
    }
}

TEST_F(JadeVerify, RefusalsBeforeAnySessionReachThePage) {
    // An account the wallet does not hold: answered at once, no session and no popup.
    auto& effects = check(Account::P2shWpkh, "tlq1-x");
    EXPECT_EQ(state(), "the account is not ready yet");
    // No effects means that no scan or timer was started for a check that could not begin.
    EXPECT_TRUE(effects.empty());
    EXPECT_FALSE(model().jade_sign);
    for (const auto& page : model().view())
        EXPECT_FALSE(std::holds_alternative<ui::page::JadeSign>(page));

    // A signing waits for the Jade: the session is left to it.
    open(wallet, unlock());
    check(BtcAccount::P2wpkh, "tb1q-address");
    EXPECT_EQ(state(), "another transaction is waiting for the Jade");
    // The unlock must still own the session after the refused check. The refusal goes to the page
    // alone and adds nothing to the model's errors.
    EXPECT_TRUE(std::holds_alternative<jade_sign::Work::Unlock>(session().work.kind));
    EXPECT_TRUE(model().errors.empty());
}

TEST_F(JadeVerify, AnAddressTheDeviceCannotDescribeEndsWithItsOwnText) {
    // Index 0x80000000 is the first one in the hardened range; the highest ordinary index is
    // 0x7fffffff. The refusal appears after the device has connected, and no address request is
    // sent.
    check(BtcAccount::P2wpkh, "tb1q-address", 0x8000'0000u);
    connect();
    EXPECT_EQ(state().rfind("the address can't be shown on a Jade: ", 0), 0u) << state();
    EXPECT_TRUE(quiet());
    EXPECT_FALSE(model().jade_sign);
}

TEST_F(JadeVerify, ADisconnectionWhileComparingAsksAgainOnceTheDeviceIsBack) {
    check_liquid(3);
    connect();
    expect("get_receive_address");
    unplug();
    // Losing the device does not fail the check: the page keeps waiting while the session falls
    // back to Connect. Firing the one-second timer starts the next search, and the address request
    // is then sent afresh.
    EXPECT_EQ(state(), "verifying");
    EXPECT_EQ(step(), JadeStep::Connect);
    h.fire_timer(timers_of(std::chrono::seconds(1)).back());
    connect();
    expect("get_receive_address");
    reply(cbor::text(std::string(kLiquid)));
    EXPECT_EQ(state(), "verified");
}

TEST_F(JadeVerify, AClosedPageDropsTheResultAndCancelEndsTheCheck) {
    check_liquid();
    connect();
    expect("get_receive_address");
    h.ui(ui::msg::GetAddress{ui::page_msg::Close{}});
    EXPECT_FALSE(model().get_address);
    // Closing the page leaves the session running, since the device is still showing the address.
    // Its answer then ends the session without reopening the page or raising an error.
    ASSERT_TRUE(model().jade_sign);
    reply(cbor::text(std::string(kLiquid)));
    EXPECT_FALSE(model().jade_sign);
    EXPECT_FALSE(model().get_address);
    EXPECT_TRUE(model().errors.empty());

    // Closed and opened again on the same address: the old check's end is not the new page's.
    check_liquid();
    h.ui(ui::msg::GetAddress{ui::page_msg::Close{}});
    // Wallet, account, address and index are the same as before, so the new request id is what
    // tells this page from the one that started the check.
    model().get_address = get_address::Model::open(wallet);
    model().get_address->request = get_address::RequestId::next();
    model().get_address->step = get_address::step::Shown{std::string(kLiquid), verify_state::Idle{},
                                                         false, Account::P2wpkh, 0};
    h.ui(ui::msg::JadeSign{ui::UiJadeSign::Cancel});
    EXPECT_FALSE(model().jade_sign);
    // The cancelled check belonged to the closed page, so the new one must stay untouched instead
    // of showing a cancellation.
    EXPECT_EQ(state(), "idle");

    // The counterpart: with its own page still open, the same Cancel does reach it.
    check_liquid();
    h.ui(ui::msg::JadeSign{ui::UiJadeSign::Cancel});
    EXPECT_EQ(state(), "the verification was cancelled");
    EXPECT_FALSE(model().jade_sign);
}

}  // namespace
}  // namespace velmarin_desktop::model
