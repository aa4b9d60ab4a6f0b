// The receive page on the harness: the refusals of each choice, the AMP0 and AMP2 accounts before
// and after their service is ready, the failures of the three address requests, the Jade check's
// state on the page, and the view of each step.
#include <gtest/gtest.h>

#include "platform/elements/src/address.h"
#include "velmarin_desktop/tests/sync_fixture.h"

namespace velmarin_desktop::model::testing {
namespace {

namespace amp0 = velmarin_wallet::amp0;
namespace msg = ui::msg;
namespace step = get_address::step;
namespace verify_state = get_address::verify_state;
using ui::get_address_msg::SelectAccount;
using ui::get_address_msg::SelectBtcAccount;

// Used as the answer to Liquid address requests. No test derives it from an account, so it shows
// only that the page displays what the request returned.
constexpr const char* kAddress = "ex1q03w05d4asegx7xn8za0cemxmqg2ke89dzsus0d";

// The harness with one wallet and its receive page. It is kept apart from the gtest fixture so
// that table tests can build a fresh one for each case. Except for h and model(), the helpers need
// open() first: wallet() throws without the wallet, and page() reads an optional that open()
// fills.
struct Receive {
    Harness h{accepted()};

    Model& model() { return h.model(); }
    wallet::Wallet& wallet() { return model().wallets.at(kWallet); }
    get_address::Model& page() { return *model().get_address; }

    // The wallet of `content`, open and active, and its receive page.
    void open(const build::WalletContent& content) {
        add(h, content);
        h.ui(msg::Main{ui::main_msg::GetAddress{}});
        ASSERT_TRUE(model().get_address.has_value());
    }
    // Sets the id that a running account manager would have assigned; until then the page refuses
    // the account as not ready. The account must be part of the opened content, as at() throws
    // otherwise.
    void start(Account kind, std::uint64_t id) {
        wallet().accounts.at(kind).account_id = zorv::AccountId{id};
    }
    void start(BtcAccount kind, std::uint64_t id) {
        wallet().btc_accounts.at(kind).account_id = bdk::AccountId{id};
    }
    // Sends the choice as the user interface does. The casts rely on the model's and the
    // interface's account enums having the same values.
    Effects& ask(get_address::AnyAccount account) {
        if (const auto* liquid = std::get_if<Account>(&account)) {
            return h.ui(msg::GetAddress{SelectAccount{static_cast<ui::Account>(*liquid)}});
        }
        return h.ui(msg::GetAddress{
            SelectBtcAccount{static_cast<ui::BtcAccount>(std::get<BtcAccount>(account))}});
    }
    Effects& verify() { return h.ui(msg::GetAddress{ui::page_msg::Verify{}}); }

    // The one Liquid address request of `effects`, for `account_id`.
    zorv::ReqId liquid_request(const Effects& effects, std::uint64_t account_id) {
        const auto asked = effects_of<effect::Liquid>(effects);
        EXPECT_EQ(asked.size(), 1u);
        // ASSERT macros can't be used in a function that returns a value, so the count is checked
        // again here; otherwise asked[0] would read past an empty list.
        if (asked.size() != 1) return {};
        EXPECT_EQ(std::get<zorv::request::Address>(asked[0]->request).account_id,
                  zorv::AccountId{account_id});
        return asked[0]->id;
    }
    // The account's address at `index` shown on the page.
    void show(Account kind, std::uint32_t index) {
        // The account must have been started, since its id is read without a check. The answer
        // goes to the request just made, and the page must then show an address.
        const auto id = liquid_request(ask(kind), wallet().accounts.at(kind).account_id->value);
        h.answer_liquid(id, zorv::Response{zorv::response::Address{
                                elements::Address::parse(kAddress).value(), index}});
        ASSERT_NE(std::get_if<step::Shown>(&page().step), nullptr);
    }

    // The receive page as the view stacks it, under any popups.
    ui::UiPage shown_page() {
        // Popups can lie on top of the page, so the whole stack is searched instead of taking its
        // last entry.
        for (auto& page : model().view()) {
            if (std::holds_alternative<ui::page::GetAddress>(page) ||
                std::holds_alternative<ui::page::ShowAddress>(page)) {
                return page;
            }
        }
        ADD_FAILURE() << "no receive page";
        return {};
    }
};

struct GetAddressPage : ::testing::Test, Receive {};

// The base for most tests: one account on each chain, to which cases add AMP0, AMP2 or a Jade as
// they need.
build::WalletContent software() {
    return build::WalletContent(Network::Testnet)
        .liquid(Account::P2wpkh)
        .bitcoin(BtcAccount::P2wpkh);
}

// Each case opens its own wallet, prepares it, sends one message and compares the page with a copy
// made before. Step and request id must be unchanged and no effect may be sent, so a refusal can't
// leave the page loading with nothing to answer it.
TEST_F(GetAddressPage, EveryRefusalIsAnErrorWithItsTextAndLeavesThePageAsItWas) {
    struct Case {
        const char* what;
        build::WalletContent content;
        std::function<void(Receive&)> prepare;
        ui::UiGetAddress message;
        std::string error;
    };
    const auto nothing = [](Receive&) {};
    const Case cases[] = {
        {"an account the wallet lacks", software(), nothing, SelectAccount{ui::Account::P2shWpkh},
         "unknown account"},
        {"a Liquid account not started", software(), nothing, SelectAccount{ui::Account::P2wpkh},
         "the account is not ready yet"},
        {"no AMP0 account", software(), nothing, SelectAccount{ui::Account::Amp0},
         "the wallet has no AMP0 account"},
        {"AMP0 before its login", software().amp0(), nothing, SelectAccount{ui::Account::Amp0},
         "not connected to the AMP backend yet"},
        {"no AMP2 account", software(), nothing, SelectAccount{ui::Account::Amp2},
         "the wallet has no AMP2 account"},
        {"AMP2 before its registration", software().amp2(),
         [](Receive& t) { t.start(Account::Amp2, 4); }, SelectAccount{ui::Account::Amp2},
         "the AMP2 account is not registered on the AMP2 server yet"},
        {"a Bitcoin account the wallet lacks", software(), nothing,
         SelectBtcAccount{ui::BtcAccount::P2tr}, "the wallet has no such bitcoin account"},
        {"a Bitcoin account not started", software(), nothing,
         SelectBtcAccount{ui::BtcAccount::P2wpkh}, "the bitcoin account is not ready yet"},
        {"the wallet closed under the page", software(),
         [](Receive& t) {
             // The account is started before the wallets are cleared, so the missing wallet is the
             // only reason left for the refusal.
             t.start(Account::P2wpkh, 1);
             t.model().wallets.clear();
         },
         SelectAccount{ui::Account::P2wpkh}, "unexpected wallet_id"},
        {"Verify on a software wallet", software(), nothing, ui::page_msg::Verify{},
         "the wallet has no Jade"},
        {"Verify before an address is shown", software().jade(), nothing, ui::page_msg::Verify{},
         "unexpected state"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Receive t;
        t.open(c.content);
        c.prepare(t);
        // A copy and not a reference, because the message acts on the page itself.
        const auto before = t.page();
        auto& effects = t.h.ui(msg::GetAddress{c.message});
        EXPECT_EQ(t.model().errors, std::vector<std::string>{c.error});
        EXPECT_EQ(t.page().step, before.step);
        EXPECT_EQ(t.page().request, before.request);
        EXPECT_TRUE(effects.empty());
        EXPECT_FALSE(t.model().jade_sign);
    }
}

TEST_F(GetAddressPage, AChoiceWhileLoadingIsRefusedAndTheFirstRequestStillShows) {
    open(software());
    start(Account::P2wpkh, 1);
    start(BtcAccount::P2wpkh, 2);
    // The id is kept so that this first request can be answered after the refused choices.
    const auto first = liquid_request(ask(Account::P2wpkh), 1);
    const auto waiting = page().request;
    ASSERT_TRUE(waiting.has_value());
    // The same account and one of the other chain are both tried: the refusal depends on the
    // loading step, not on which account is chosen.
    for (const get_address::AnyAccount again :
         {get_address::AnyAccount{Account::P2wpkh}, get_address::AnyAccount{BtcAccount::P2wpkh}}) {
        EXPECT_TRUE(ask(again).empty());
    }
    EXPECT_EQ(model().errors, (std::vector<std::string>{"unexpected state", "unexpected state"}));
    EXPECT_EQ(page().request, waiting);
    EXPECT_EQ(page().step, (get_address::Step{step::Loading{false, Account::P2wpkh}}));
    // The answer is still taken, which shows that the refusals left the waiting request's id in
    // place.
    h.answer_liquid(first, zorv::Response{zorv::response::Address{
                               elements::Address::parse(kAddress).value(), 3}});
    EXPECT_EQ(page().step, (get_address::Step{step::Shown{kAddress, verify_state::Idle{}, false,
                                                          Account::P2wpkh, 3}}));
}

TEST_F(GetAddressPage, AnAmp2AccountOnceRegisteredIsAskedLikeAnyOther) {
    open(software().amp2());
    start(Account::Amp2, 6);
    // The account has an id by now, but without a wallet id from the AMP2 server the choice still
    // sends nothing.
    EXPECT_TRUE(ask(Account::Amp2).empty());
    wallet().amp2_wallet_id->wallet_id = "amp2-wallet";
    liquid_request(ask(Account::Amp2), 6);
    EXPECT_EQ(page().step, (get_address::Step{step::Loading{false, Account::Amp2}}));
}

TEST_F(GetAddressPage, AFailedRequestShowsItsKeyAndOffersTheChoiceAgain) {
    struct Case {
        const char* what;
        get_address::AnyAccount account;
        std::function<void(Receive&, const Effects&)> fail;
        std::string error;
    };
    // The same error object is sent as the answer and used for the expected text, so the two can't
    // drift apart.
    const zorv::Error liquid_error{zorv_purse::error::Generic{"no server"}};
    const Case cases[] = {
        {"Liquid", Account::P2wpkh,
         [&](Receive& t, const Effects& asked) {
             t.h.answer_liquid(t.liquid_request(asked, 1), std::unexpected(liquid_error));
         },
         "address loading failed: " + liquid_error.what()},
        {"Bitcoin", BtcAccount::P2wpkh,
         [](Receive& t, const Effects& asked) {
             const auto requests = effects_of<effect::Bitcoin>(asked);
             ASSERT_EQ(requests.size(), 1u);
             t.h.answer_bitcoin(requests[0]->id, std::unexpected(bdk::Error::other("no server")));
         },
         "bitcoin address loading failed: no server"},
        // The wallet's session is asked, and one that has lost its connection answers at once.
        {"AMP0", Account::Amp0, [](Receive&, const Effects&) {},
         "AMP0 address request failed: " + amp0::Error{amp0::error::NotConnected{}}.what()},
    };
    // All three accounts are made ready in each case, so the failure of the request itself is what
    // gets tested.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Receive t;
        t.open(software().amp0());
        t.start(Account::P2wpkh, 1);
        t.start(BtcAccount::P2wpkh, 2);
        // The flag gets past the page's own check, but no connection stands behind the session.
        // The AMP0 request thus fails inside ask(), and its case has nothing left to do in fail.
        t.wallet().amp0->connected = true;
        auto& asked = t.ask(c.account);
        c.fail(t, asked);
        EXPECT_EQ(t.model().errors, std::vector<std::string>{c.error});
        EXPECT_EQ(t.page().step, get_address::Step{step::ChooseAccount{}});
        // The page is kept in a variable because choice points into it.
        const auto shown = t.shown_page();
        const auto* choice = std::get_if<ui::page::GetAddress>(&shown);
        ASSERT_NE(choice, nullptr);
        EXPECT_TRUE(choice->ready);
    }
}

TEST_F(GetAddressPage, AnAmp0RequestThatCannotBeSentEndsTheLoadingWithItsText) {
    open(software().amp0());
    const auto id = get_address::RequestId::next();
    // The loading state is set by hand and the outcome is handed to the model directly, since a
    // choice made through the page would be refused before any request, and this path would not be
    // reached.
    page().step = step::Loading{false, Account::Amp0};
    page().request = id;
    // The session went away between the choice and the request.
    wallet().amp0.reset();
    h.run([&](Model& m, Effects& e) {
        m.process_get_address(get_address::outcome::Amp0Address{id}, e);
    });
    EXPECT_EQ(model().errors, std::vector<std::string>{
                                  "AMP0 address request failed: the wallet has no AMP0 account"});
    EXPECT_EQ(page().step, get_address::Step{step::ChooseAccount{}});
    // No entry may be left behind for a request that was never sent.
    EXPECT_TRUE(model().amp0_address_requests.empty());
}

// Answers are matched to the page by request id. If an id came back, a late answer could be taken
// for that of a newer request.
TEST_F(GetAddressPage, RequestIdsNeverRepeat) {
    const auto a = get_address::RequestId::next();
    const auto b = get_address::RequestId::next();
    EXPECT_GT(a.value, 0u);
    EXPECT_LT(a, b);
}

TEST_F(GetAddressPage, TheShownPageOffersTheJadeCheckOnlyForAJadeWallet) {
    open(software());
    start(Account::P2wpkh, 1);
    show(Account::P2wpkh, 2);
    // The software wallet's page has no check state at all, while the Jade wallet's page below
    // starts with an idle one and a true flag.
    EXPECT_EQ(shown_page(), (ui::UiPage{ui::page::ShowAddress{kAddress, std::nullopt, false}}));

    // A second harness of its own, so that the two wallets don't share a model.
    Receive jade;
    jade.open(software().jade());
    jade.start(BtcAccount::P2wpkh, 2);
    const auto asked = effects_of<effect::Bitcoin>(jade.ask(BtcAccount::P2wpkh));
    ASSERT_EQ(asked.size(), 1u);
    const auto btc = bitcoin::Address::parse("tb1qw508d6qejxtdg4y5r3zarvary0c5xw7kxpjzsx").value();
    jade.h.answer_bitcoin(asked[0]->id, bdk::Response{bdk::response::Address{btc, 8}});
    EXPECT_EQ(jade.shown_page(), (ui::UiPage{ui::page::ShowAddress{
                                     btc.to_string(), ui::page::address_check::Idle{}, true}}));
}

TEST_F(GetAddressPage, AJadeCheckRunsOnceAtATimeAndAFailureCanBeTriedAgain) {
    open(software().jade());
    start(Account::P2wpkh, 1);
    show(Account::P2wpkh, 2);
    const auto& first = verify();
    EXPECT_EQ(effects_of<effect::ScanJade>(first).size(), 1u);
    // Remembered so that the steps below can tell whether the running check was kept, ignored a
    // foreign result or was replaced.
    const auto checking = page().request;
    ASSERT_TRUE(model().jade_sign);
    const auto* work = std::get_if<jade_sign::Work::VerifyAddress>(&model().jade_sign->work.kind);
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(work->address, kAddress);
    // The device is given the account's target with the index, 2, so that it can derive the
    // address itself and the result can be compared with the one on the page.
    const auto* target = std::get_if<jade_sign::AddressTarget::Liquid>(&work->target.kind);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->index, 2u);
    EXPECT_FALSE(target->amp2);
    EXPECT_EQ(
        shown_page(),
        (ui::UiPage{ui::page::ShowAddress{kAddress, ui::page::address_check::Checking{}, false}}));

    // A second Verify while the first runs does nothing.
    EXPECT_TRUE(verify().empty());
    // Unlike a second choice while an address loads, a second Verify is ignored without an error.
    EXPECT_EQ(page().request, checking);
    EXPECT_TRUE(model().errors.empty());

    // A result of another request is not this check's.
    page().verified(get_address::RequestId{checking->value + 1000}, {});
    EXPECT_TRUE(
        std::holds_alternative<verify_state::Verifying>(std::get<step::Shown>(page().step).verify));

    // Cancelling ends the signing work and leaves the reason in the page's check state. It adds
    // nothing to the model's errors, so no popup follows an act of the user.
    h.ui(msg::JadeSign{ui::UiJadeSign::Cancel});
    EXPECT_FALSE(model().jade_sign);
    EXPECT_EQ(
        shown_page(),
        (ui::UiPage{ui::page::ShowAddress{
            kAddress, ui::page::address_check::Failed{"the verification was cancelled"}, false}}));
    EXPECT_TRUE(model().errors.empty());

    // The address is still shown after the failure, so Verify can start again; it takes a new
    // request id, which keeps results of the cancelled check out.
    verify();
    EXPECT_TRUE(model().jade_sign);
    EXPECT_NE(page().request, checking);
    EXPECT_TRUE(
        std::holds_alternative<verify_state::Verifying>(std::get<step::Shown>(page().step).verify));
}

TEST_F(GetAddressPage, TheChoiceListsTheWalletsAccountsInKeyOrderAndNoneOnceItCloses) {
    // The accounts are added in the reverse of their key order, so the expected lists can't come
    // from the order of insertion.
    open(build::WalletContent(Network::Testnet)
             .liquid(Account::P2shWpkh)
             .liquid(Account::P2wpkh)
             .bitcoin(BtcAccount::P2tr)
             .bitcoin(BtcAccount::P2wpkh));
    const std::vector<ui::Account> liquid{ui::Account::P2wpkh, ui::Account::P2shWpkh};
    const std::vector<ui::BtcAccount> bitcoin{ui::BtcAccount::P2wpkh, ui::BtcAccount::P2tr};
    EXPECT_EQ(shown_page(), (ui::UiPage{ui::page::GetAddress{liquid, bitcoin, true}}));

    start(Account::P2wpkh, 1);
    ask(Account::P2wpkh);
    // While a request is waiting the lists stay the same and only the ready flag turns false.
    EXPECT_EQ(shown_page(), (ui::UiPage{ui::page::GetAddress{liquid, bitcoin, false}}));

    model().wallets.clear();
    // The page is asked directly, with the empty wallet map as its argument. It holds only the
    // wallet's id, so it must cope with one that is no longer found, and lists no accounts then.
    EXPECT_EQ(page().view(model().wallets), (ui::Pages{ui::page::GetAddress{{}, {}, false}}));
}

}  // namespace
}  // namespace velmarin_desktop::model::testing
