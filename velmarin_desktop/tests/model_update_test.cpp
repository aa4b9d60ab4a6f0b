/*
 * Feeds the model the messages of the user interface and of the runtime, and checks the state it
 * ends up in and the effects it asks for. Most cases start from a harness with accepted terms, set
 * up wallets or pages directly in the model, send a message and look at the pages, the error list
 * or the log. A second fixture builds on the two-wallet one to follow the receive page, where a
 * choice of account leads to a request whose answer may arrive after the page was closed or opened
 * again. Messages for pages that are not open have to be dropped without a trace.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/base/src/log.h"
#include "platform/elements/src/address.h"
#include "velmarin_desktop/tests/model_fixture.h"

namespace velmarin_desktop::model {
namespace {

using namespace testing;
namespace kv = velmarin_wallet::kv_man;
namespace zorv = velmarin_wallet::zorv_mng;
namespace bdk = velmarin_wallet::bdk_mng;
namespace msg = ui::msg;
namespace main_msg = ui::main_msg;

constexpr const char* kLiquidAddress = "ex1q03w05d4asegx7xn8za0cemxmqg2ke89dzsus0d";

// The address is the same each time, so the index is what tells one answer from another in the
// tests below.
zorv::Response liquid_address(std::uint32_t index) {
    return zorv::response::Address{elements::Address::parse(kLiquidAddress).value(), index};
}

// Two open wallets, ids 3 and 8, the first one selected by default.
struct TwoWallets : ::testing::Test {
    // Declared ahead of `model`, which is a reference into it: members are initialised in the
    // order of their declaration.
    Harness harness{accepted()};
    Model& model = harness.model();
    TwoWallets() {
        // The ids 3 and 8 differ from the positions 0 and 1 on purpose, so code that mixed up a
        // wallet's id with its place in the list would fail.
        model.wallets.emplace(DbId{3}, wallet_at("/w/three.db"));
        model.wallets.emplace(DbId{8}, wallet_at("/w/eight.db"));
    }
};

TEST(ModelUpdate, TermsAcceptIsStoredAndRejectExits) {
    Harness harness;
    auto& accepted_effects = harness.ui(msg::Terms{ui::UiMsgTerms::Accept});
    EXPECT_TRUE(harness.model().settings.terms_accepted);
    const auto writes = effects_of<effect::SettingsDb>(accepted_effects);
    ASSERT_EQ(writes.size(), 1u);
    // The acceptance is one row with the key byte 0 and an empty value, so the key alone carries
    // it.
    EXPECT_EQ(writes[0]->item.k, base::Bytes{0});
    EXPECT_TRUE(writes[0]->item.v.empty());

    auto& rejected = harness.ui(msg::Terms{ui::UiMsgTerms::Reject});
    ASSERT_EQ(rejected.size(), 1u);
    EXPECT_EQ(std::get<effect::Exit>(rejected[0]).code, 0);
}

TEST_F(TwoWallets, SelectWalletIgnoresTheCurrentAndPositionsPastTheEnd) {
    EXPECT_EQ(model.active_wallet_id(), DbId{3});
    model.selected_wallet = 0;
    // Serves as a marker: the details are closed by a real change of wallet, so finding them still
    // open after the loop proves that nothing was switched.
    model.asset_details = with(&asset_details::State::wallet, DbId{3});
    // 0 is the wallet already shown, 2 is the first position past the end of a list of two, and 7
    // is well past it.
    for (std::uint32_t position : {0u, 2u, 7u}) {
        EXPECT_TRUE(harness.ui(msg::Main{main_msg::SelectWallet{position}}).empty()) << position;
        EXPECT_EQ(model.selected_wallet, 0u);
    }
    EXPECT_TRUE(model.asset_details.has_value());

    model.transactions = with(&transactions::Page::wallet_id, DbId{3});
    harness.ui(msg::Main{main_msg::SelectWallet{1}});
    EXPECT_EQ(model.selected_wallet, 1u);
    // Position 1 resolves to the wallet with id 8.
    EXPECT_EQ(model.active_wallet_id(), DbId{8});
    EXPECT_FALSE(model.asset_details.has_value());
}

TEST_F(TwoWallets, OpeningAnOpenWalletFileShowsAnError) {
    harness.ui(msg::OpenFile{ui::FileKind::Wallet, ui::open_file_result::Success{"/w/eight.db"}});
    EXPECT_EQ(model.errors, std::vector<std::string>{"wallet /w/eight.db is already open"});
    // The path is compared with the open wallets first, so no request to open the file a second
    // time was sent.
    EXPECT_EQ(model.next_kv_id, 0u);
    EXPECT_TRUE(
        harness.ui(msg::OpenFile{ui::FileKind::Wallet, ui::open_file_result::Cancel{}}).empty());
}

TEST_F(TwoWallets, InstantSwapNeedsALiquidAccount) {
    // Clears the Liquid accounts of wallet 3 only. Its Bitcoin accounts stay, which is the case
    // the message describes.
    model.wallets.at(DbId{3}).accounts.clear();
    harness.ui(msg::Main{main_msg::InstantSwap{}});
    EXPECT_EQ(model.errors, std::vector<std::string>{
                                "Instant swaps need a Liquid account, this wallet has bitcoin "
                                "accounts only."});
    EXPECT_FALSE(model.instant_swap.has_value());

    model.selected_wallet = 1;
    harness.ui(msg::Main{main_msg::InstantSwap{}});
    ASSERT_TRUE(model.instant_swap.has_value());
    // The swap is tied to the wallet's id and not to its position, so it still names wallet 8 if
    // the selection changes.
    EXPECT_EQ(model.instant_swap->wallet_id, DbId{8});
}

TEST(ModelUpdate, ErrorPopupOkRemovesTheNewest) {
    Harness harness(accepted());
    // With no error to close, Ok must do nothing rather than take from an empty list.
    EXPECT_TRUE(harness.ui(msg::ErrorPopup{ui::UiErrorPopup::Ok}).empty());
    harness.model().show_error("one");
    harness.model().show_error("two");
    harness.model().show_error("three");
    harness.ui(msg::ErrorPopup{ui::UiErrorPopup::Ok});
    EXPECT_EQ(harness.model().errors, (std::vector<std::string>{"one", "two"}));
}

TEST(ModelUpdate, MessagesOfClosedPagesAreDropped) {
    Harness harness(accepted());
    // No page is open and there is no wallet. The Main messages at the end normally open
    // something, but they have nothing to act on here, so even Markets stays closed.
    const ui::UiMsg messages[] = {
        msg::AddWallet{ui::add_wallet_msg::Cancel{}},
        msg::GetAddress{ui::page_msg::Close{}},
        msg::SendTx{ui::page_msg::Broadcast{}},
        msg::Peg{ui::page_msg::Send{}},
        msg::PegStatus{ui::page_msg::Close{}},
        msg::Ostrelle{ui::ostrelle_msg::RetryRates{}},
        msg::TxDetails{ui::tx_details_msg::SetMemo{"x"}},
        msg::SaveFile{ui::FileKind::Wallet, ui::open_file_result::Cancel{}},
        msg::OpenFile{ui::FileKind::Descriptors, ui::open_file_result::Cancel{}},
        msg::OpenFile{ui::FileKind::TxHistory, ui::open_file_result::Success{"/h"}},
        msg::Main{main_msg::GetAddress{}},
        msg::Main{main_msg::SendTx{}},
        msg::Main{main_msg::Markets{}},
        msg::Main{main_msg::OpenTx{"ab"}}};
    for (const auto& message : messages) {
        // The message's text is printed on failure, as the loop would not show otherwise which one
        // was not dropped.
        EXPECT_TRUE(harness.ui(message).empty()) << ui::debug_text(message);
    }
    EXPECT_FALSE(harness.model().pin_prompt.has_value());
    EXPECT_FALSE(harness.model().markets.has_value());
    EXPECT_TRUE(harness.model().errors.empty());
}

TEST_F(TwoWallets, MainPageContentsReplaceEachOther) {
    harness.ui(msg::Main{main_msg::Markets{}});
    EXPECT_TRUE(model.markets.has_value());
    // Put in place directly, so two contents exist at once and the next message has to clear both.
    model.addresses = with(&addresses::Page::wallet_id, DbId{3});
    harness.ui(msg::Main{main_msg::Wallet{}});
    EXPECT_FALSE(model.markets.has_value());
    EXPECT_FALSE(model.addresses.has_value());
    harness.ui(msg::Main{main_msg::OpenWallet{}});
    harness.ui(msg::Main{main_msg::Settings{}});
    // The settings dialog has to open although a request for a wallet file has just been made and
    // not answered.
    EXPECT_TRUE(model.settings_dialog.has_value());
    harness.ui(msg::Main{main_msg::AddWallet{}});
    EXPECT_TRUE(model.add_wallet.has_value());
}

TEST(ModelUpdate, OpenWalletAsksForAFile) {
    Harness harness(accepted());
    auto& effects = harness.ui(msg::Main{main_msg::OpenWallet{}});
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_EQ(std::get<effect::Ui>(effects[0]).effect,
              ui::UiEffect(ui::effect::OpenFile{ui::FileKind::Wallet}));
}

TEST(ModelUpdate, SwapReachesStartAcceptWithThePopupClosed) {
    // The stand-in start_accept does nothing; the message must not be dropped as a closed page's
    // message would be (no crash, no popup opened).
    Harness harness(accepted());
    EXPECT_TRUE(harness.ui(msg::InstantSwap{ui::page_msg::Swap{}}).empty());
    EXPECT_FALSE(harness.model().instant_swap.has_value());
}

TEST_F(TwoWallets, SendAfterUnlockActsOnlyOnAnOpenPage) {
    // A locked seed cannot sign, so Broadcast has to go through the PIN prompt before anything is
    // sent.
    model.wallets.at(DbId{3}).signer =
        velmarin_wallet::wallet_file::LockedSeed{base::Secret<base::Bytes>(base::Bytes{1, 2}), 0};
    harness.ui(msg::Main{main_msg::SendTx{}});
    ASSERT_TRUE(model.send_tx.has_value());
    harness.ui(msg::SendTx{ui::page_msg::Broadcast{}});
    ASSERT_TRUE(model.pin_prompt.has_value());
    EXPECT_EQ(model.pin_prompt->purpose, "sign the transaction");
    EXPECT_EQ(model.pin_prompt->wallet_id, DbId{3});
    // Closed meanwhile: the unlock's answer is dropped.
    model.send_tx.reset();
    auto& submitted = harness.ui(msg::EnterPin{ui::enter_pin_msg::Submit{ui::Secret("123456")}});
    // The job's id is needed to answer it, and exactly one job shows that a submit starts the work
    // once.
    const auto jobs = effects_of<effect::Pin>(submitted);
    ASSERT_EQ(jobs.size(), 1u);
    harness.answer_pin(jobs[0]->job.id, base::Secret<base::Bytes>(base::Bytes(16, 0)));
    EXPECT_FALSE(model.pin_prompt.has_value());
    EXPECT_TRUE(model.errors.empty());
    // The decrypted secret must not stay on the wallet when the page that asked for it is gone.
    EXPECT_FALSE(model.wallets.at(DbId{3}).unlocked.has_value());
}

TEST_F(TwoWallets, ASettingsWriteThatFailedIsShown) {
    // An empty result is a success and must stay silent. The failure below is shown with the path
    // of the settings file and the database's own text.
    harness.send(runtime::msg::SettingsDb{0, {}});
    EXPECT_TRUE(model.errors.empty());
    harness.send(runtime::msg::SettingsDb{
        0, std::unexpected(velmarin_wallet::sqlite::Error{13, "database or disk is full"})});
    ASSERT_EQ(model.errors.size(), 1u);
    EXPECT_EQ(model.errors[0], "Saving " + (harness.dirs().data_dir / "settings.db").string() +
                                   " failed: database or disk is full");
}

TEST_F(TwoWallets, WebSocketEventsGoToTheirOwner) {
    using velmarin_wallet::ws_mng::WsId;
    // Connections have three kinds of owner: a wallet's server, a wallet's amp0 connection and the
    // dialog that adds a wallet. Each gets its own id, so each lookup is exercised once.
    model.wallets.at(DbId{3}).server_ws = WsId{50};
    model.wallets.at(DbId{8}).amp0_ws = WsId{51};
    model.add_wallet.emplace();
    model.add_wallet->amp0_ws = WsId{52};
    base::log::ScopedCapture capture;
    for (std::uint64_t id : {50, 51, 52}) {
        EXPECT_TRUE(
            harness.send(runtime::msg::Ws{WsId{id}, velmarin_wallet::ws_mng::Connected{}}).empty());
    }
    // This has to be checked before the event for id 53 is sent, because the capture keeps all
    // that was logged and would contain the warning from then on.
    EXPECT_EQ(capture.sink().text().find("unknown connection"), std::string::npos);
    harness.send(runtime::msg::Ws{WsId{53}, velmarin_wallet::ws_mng::Connected{}});
    EXPECT_NE(capture.sink().text().find("WebSocket event of an unknown connection WsId(53)"),
              std::string::npos);
    harness.send(runtime::msg::Device{{9}, velmarin_wallet::device::Opened{}});
    EXPECT_NE(capture.sink().text().find("event of an unknown device"), std::string::npos);
}

TEST(ModelUpdate, LaunchLinksAreOnlyLogged) {
    Harness harness(accepted());
    base::log::ScopedCapture capture;
    EXPECT_TRUE(harness.ui(msg::AppLink{"darureduzavuv://login/?request_id=r7"}).empty());
    EXPECT_TRUE(harness.ui(msg::AppLink{"mailto:someone"}).empty());
    const std::string logged = capture.sink().text();
    // The request id is read out of the link's query and logged. A link of another scheme gets the
    // second message instead.
    EXPECT_NE(logged.find("app link: Login request r7"), std::string::npos) << logged;
    EXPECT_NE(logged.find("app link is not understood: "), std::string::npos) << logged;
    // One page in the view: neither link opened another on top of it.
    EXPECT_EQ(harness.model().view().size(), 1u);
}

TEST(ModelUpdate, LanguageSetWithoutWalletsDoesNothing) {
    Harness harness(accepted());
    EXPECT_TRUE(harness.send(runtime::msg::LanguageSet{}).empty());
}

TEST(ModelUpdate, AJadeScanAnswerReachesTheSigningSessionWaitingForIt) {
    Harness harness(accepted());
    Model& model = harness.model();
    put(model, 1, "/w/a");
    model.wallets.at(DbId{1}).signer = jade_signer();
    harness.run([](Model& m, Effects& e) {
        m.jade_sign_open(DbId{1}, jade_sign::Work{jade_sign::Work::Unlock{}}, e);
    });
    // A failed scan ends the scanning but not the session, which keeps the reason as a hint for
    // the user.
    harness.send(runtime::msg::JadeDevices{std::unexpected(velmarin_wallet::device::IoError{
        velmarin_wallet::device::IoError::Kind::Other, "no ports"})});
    EXPECT_FALSE(model.jade_sign->scanning);
    EXPECT_EQ(model.jade_sign->hint, "looking for the device failed: no ports");

    // Set by hand to stand for a second scan, since a list is taken only by a session that is
    // waiting for one.
    model.jade_sign->scanning = true;
    harness.send(
        runtime::msg::JadeDevices{std::vector<std::string>{"/dev/ttyACM0", "127.0.0.1:1"}});
    EXPECT_FALSE(model.jade_sign->scanning);
    EXPECT_TRUE(model.jade_sign->check_device_id);
    ASSERT_TRUE(model.jade_sign->link);
    // Of the two names offered only the first is opened, which is why the session has one device
    // and not two.
    EXPECT_EQ(model.jade_sign->link->name, "/dev/ttyACM0");
    EXPECT_EQ(model.jade_sign->devices.size(), 1u);

    // A session that holds a device already takes no list, and one that asked for no scan
    // neither.
    for (const bool asked : {true, false}) {
        model.jade_sign->scanning = asked;
        // A list that is not taken still ends the scan: with `asked` true the flag drops to false,
        // while the link and the single device stay as they were.
        harness.send(runtime::msg::JadeDevices{std::vector<std::string>{"x"}});
        EXPECT_FALSE(model.jade_sign->scanning);
        EXPECT_EQ(model.jade_sign->devices.size(), 1u);
        EXPECT_EQ(model.jade_sign->link->name, "/dev/ttyACM0");
    }
}

// The receive page through the core: each address request carries the page's request id, only
// the page still loading that request takes the answer, and a failure is always reported.
struct ReceivePage : TwoWallets {
    // Runs after the two wallets exist. The Liquid account gets id 1 and the Bitcoin account id 2,
    // so a request shows which of them was asked, and the page is left open at the choice of
    // account.
    ReceivePage() {
        auto& wallet = model.wallets.at(DbId{3});
        wallet.accounts.at(velmarin_wallet::account::Account::P2wpkh).account_id =
            zorv::AccountId{1};
        wallet.btc_accounts.at(velmarin_wallet::account::BtcAccount::P2wpkh).account_id =
            bdk::AccountId{2};
        harness.ui(msg::Main{main_msg::GetAddress{}});
    }
    // Chooses the Liquid account on the open page and returns the id of the request this causes.
    // It reports with EXPECT and returns an empty id on failure, because ASSERT works only in
    // functions that return nothing.
    zorv::ReqId request_liquid() {
        const auto asked = effects_of<effect::Liquid>(
            harness.ui(msg::GetAddress{ui::get_address_msg::SelectAccount{ui::Account::P2wpkh}}));
        EXPECT_EQ(asked.size(), 1u);
        if (asked.empty()) return zorv::ReqId{};
        EXPECT_EQ(std::get<zorv::request::Address>(asked[0]->request).account_id,
                  zorv::AccountId{1});
        return asked[0]->id;
    }
    // Leaves a new page without a request of its own, while a request of the closed page is still
    // on its way and can be answered later.
    void reopen() {
        harness.ui(msg::GetAddress{ui::page_msg::Close{}});
        harness.ui(msg::Main{main_msg::GetAddress{}});
    }
    // The page must be open, as its step is read without a check. The same goes for shown().
    bool loading() const {
        return std::holds_alternative<get_address::step::Loading>(model.get_address->step);
    }
    // Null unless an address is on display. The pointer leads into the page's step, so it must be
    // fetched again after any message that may change the step.
    const get_address::step::Shown* shown() const {
        return std::get_if<get_address::step::Shown>(&model.get_address->step);
    }
};

TEST_F(ReceivePage, OpensForTheActiveWalletWithoutARequest) {
    // A second harness, because the fixture's own page was already opened by its constructor.
    Harness fresh(accepted());
    fresh.model().wallets.emplace(DbId{5}, wallet_at("/w/5.db"));
    fresh.ui(msg::Main{main_msg::GetAddress{}});
    ASSERT_TRUE(fresh.model().get_address.has_value());
    EXPECT_EQ(fresh.model().get_address->wallet_id, DbId{5});
    EXPECT_FALSE(fresh.model().get_address->request.has_value());
    EXPECT_TRUE(
        std::holds_alternative<get_address::step::ChooseAccount>(fresh.model().get_address->step));

    // A page that is open stays as it is.
    const auto id = request_liquid();
    // If this opened a new page, the loading step and the request id would be lost and the answer
    // below would be ignored as stale.
    harness.ui(msg::Main{main_msg::GetAddress{}});
    EXPECT_TRUE(loading());
    harness.send(runtime::msg::Liquid{id, liquid_address(9)});
    EXPECT_NE(shown(), nullptr);
}

TEST_F(ReceivePage, ShowsTheAnswerOfItsOwnRequest) {
    const auto id = request_liquid();
    harness.send(runtime::msg::Liquid{id, liquid_address(9)});
    ASSERT_NE(shown(), nullptr);
    // The step is compared as a whole, so the account and the index kept beside the address text
    // are checked with it.
    EXPECT_EQ(*shown(),
              (get_address::step::Shown{kLiquidAddress, get_address::verify_state::Idle{}, false,
                                        velmarin_wallet::account::Account::P2wpkh, 9}));
    EXPECT_TRUE(model.errors.empty());
}

TEST_F(ReceivePage, IgnoresAStaleAnswerButReportsAStaleFailure) {
    // Three requests are now open and only the last belongs to the page on screen. The first then
    // answers well and is ignored, the second fails and is reported, and neither ends the loading.
    const auto first = request_liquid();
    reopen();
    const auto second = request_liquid();
    reopen();
    const auto third = request_liquid();
    harness.send(runtime::msg::Liquid{first, liquid_address(9)});
    EXPECT_TRUE(loading());
    harness.send(runtime::msg::Liquid{
        second, std::unexpected(zorv::Error{zorv_purse::error::Generic{"no server"}})});
    EXPECT_TRUE(loading());
    ASSERT_EQ(model.errors.size(), 1u);
    EXPECT_TRUE(model.errors[0].starts_with("address loading failed: ")) << model.errors[0];
    harness.send(runtime::msg::Liquid{third, liquid_address(4)});
    ASSERT_NE(shown(), nullptr);
    // The stale answer carried index 9 and the page's own 4, so the 4 proves which of them was
    // taken.
    EXPECT_EQ(shown()->index, 4u);
}

TEST_F(ReceivePage, AFailureOfItsOwnRequestOffersTheAccountChoiceAgain) {
    const auto asked = effects_of<effect::Bitcoin>(
        harness.ui(msg::GetAddress{ui::get_address_msg::SelectBtcAccount{ui::BtcAccount::P2wpkh}}));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(std::get<bdk::request::Address>(asked[0]->request).account_id, bdk::AccountId{2});
    harness.send(
        runtime::msg::Bitcoin{asked[0]->id, std::unexpected(bdk::Error::other("no server"))});
    // The page goes back to the choice of account instead of staying in loading, so the user can
    // try again.
    EXPECT_TRUE(std::holds_alternative<get_address::step::ChooseAccount>(model.get_address->step));
    EXPECT_EQ(model.errors, std::vector<std::string>{"bitcoin address loading failed: no server"});
    // The page as the view shows it: the choice is open again.
    const auto pages = model.view();
    const auto shown = std::ranges::find_if(
        pages, [](const ui::UiPage& p) { return std::holds_alternative<ui::page::GetAddress>(p); });
    ASSERT_NE(shown, pages.end());
    EXPECT_TRUE(std::get<ui::page::GetAddress>(*shown).ready);
}

TEST_F(ReceivePage, ClosedMeanwhileTheAnswerIsIgnored) {
    const auto id = request_liquid();
    harness.ui(msg::GetAddress{ui::page_msg::Close{}});
    EXPECT_FALSE(model.get_address.has_value());
    // The request itself is still known to the model, so its answer is no abort. It finds no page,
    // opens none and reports no error.
    harness.send(runtime::msg::Liquid{id, liquid_address(9)});
    EXPECT_FALSE(model.get_address.has_value());
    EXPECT_TRUE(model.errors.empty());
}

TEST_F(ReceivePage, AnAnswerOfAnotherKindIsFatal) {
    // The id is a live one, so the abort comes from the kind of the answer and not from a missing
    // request, which dies with a different text.
    const auto id = request_liquid();
    EXPECT_DEATH(
        harness.send(runtime::msg::Liquid{id, zorv::Response{zorv::response::StopAccount{}}}),
        "unexpected response");
}

}  // namespace
}  // namespace velmarin_desktop::model
