// The peg status popup through the real application model: which wallet's order it opens on,
// its refusals, the return address and payout fee rate as they reach the server, the answers
// that come for a popup closed or replaced meanwhile, and the view it builds from the stored
// order and the server's pushed status.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "generated/velmarin_desktop/model_texts.h"
#include "velmarin_desktop/src/model/peg/fee_rates.h"
#include "velmarin_desktop/src/model/peg_status.h"
#include "velmarin_desktop/tests/peg_fixture.h"
#include "velmarin_desktop/tests/server_fixture.h"

namespace velmarin_desktop::model::testing {
namespace {

using namespace peg_test;
using namespace testing_model_harness;
namespace msg = ui::peg_status_msg;
namespace zorv = velmarin_wallet::zorv_mng;
namespace wf = velmarin_wallet::wallet_file;
namespace api = velmarin_api;

// 2023-11-14 22:13:20.123 UTC.
constexpr std::uint64_t kCreatedMs = 1'700'000'000'123;

// The third flag is the inverse of sender, so a record never has both set. The addresses carry the
// order number, so order 9 shows peg-address-9 and recv-address-9 and a test can tell whose record
// it sees. Without a funding_txid the record knows of no funding transaction.
wf::Peg stored(std::uint8_t order, bool peg_in, bool sender,
               std::optional<std::string> funding_txid = std::nullopt) {
    return wf::Peg{
        build::order_id(order),
        wf::PegValue{peg_in, sender, !sender, "peg-address-" + std::to_string(order),
                     "recv-address-" + std::to_string(order), kCreatedMs, std::move(funding_txid)}};
}

// The creation time matters when an order has several deposits, because the latest one gives the
// order its state.
api::TxStatus deposit(std::int64_t amount, api::PegTxState state, std::int64_t created_at = 1) {
    return build::peg_tx(amount, state, created_at);
}

// The parse result is dereferenced unchecked, so the text must be a valid Liquid address.
zorv::Result address_answer(const std::string& text) {
    return zorv::response::Address{*elements::Address::parse(text), 0};
}

// Each test starts with wallets 1 and 2 open, each with a ready server link, and wallet 1 holding
// order 9. Tests act through UI messages and through answers fed in as the server or the Liquid
// side would send them, then look at the model, the built page and the recorded effects. Statuses
// and block rates are written straight into the wallet instead.
struct PegStatusTest : ::testing::Test {
    PegStatusTest() : h(accepted()) {
        m().wallets = wallets_of(savings().take(), spending().take());
        // This is a position among the open wallets and not an id: 0 means wallet 1.
        m().selected_wallet = 0;
        ws[1] = ready_server(h, 1);
        ws[2] = ready_server(h, 2);
        // A peg-out that wallet 1 pays, the order every test opens unless it says otherwise.
        w(1).pegs.push_back(stored(9, false, true));
    }

    Model& m() { return h.model(); }
    wallet::Wallet& w(std::uint64_t id) { return m().wallets.at(DbId{id}); }
    // Valid only while a popup is open, since the optional is dereferenced without a check. Tests
    // that may have none look at m().peg_status first.
    peg_status::Model& popup() { return *m().peg_status; }
    // The number of effects recorded so far. Taken just before an action and handed to sent,
    // sent_one or address_request, it leaves out whatever happened earlier, including the traffic
    // of the fixture's setup.
    std::size_t mark() const { return h.all_effects().size(); }

    void open(std::string order_id) { h.ui(ui::msg::Main{ui::main_msg::OpenPeg{order_id}}); }
    void open(std::uint8_t order = 9) { open(build::order_id(order).to_string()); }
    Effects& ui(ui::UiPegStatus message) { return h.ui(ui::msg::PegStatus{std::move(message)}); }

    // Stores the status directly, with no server message involved, and replaces an earlier status
    // of the same order. The wallet need not hold that order.
    void push_status(std::uint64_t wallet, api::PegStatus status) {
        w(wallet).peg_statuses.insert_or_assign(status.order_id, std::move(status));
    }
    // Sets the value on wallet 1 alone. It stays until it is overwritten or erased, so tests that
    // loop over cases must clear it themselves.
    void next_block(double rate) {
        w(1).subscribed_values.insert_or_assign(
            api::SubscribedValueType::PegOutNextBlockFeeRate,
            sv::PegOutNextBlockFeeRate{velmarin_types::fee_rate::FeeRateSats{rate}});
    }

    // Builds the page anew on each call, so a change to the wallets shows without reopening the
    // popup. A fatal assertion cannot be used in a function that returns a value, so a wrong count
    // is recorded as a failure and an empty page is returned instead of reading past the end.
    ui::page::PegStatus page() {
        const auto pages = popup().view(m().wallets);
        EXPECT_EQ(pages.size(), 1u);
        return pages.empty() ? ui::page::PegStatus{} : std::get<ui::page::PegStatus>(pages.at(0));
    }

    std::vector<SentRequest> sent(std::uint64_t wallet, std::size_t from) const {
        return requests_on(h.all_effects(), ws.at(wallet), from);
    }
    // The one request of `method` sent on wallet 1's link since `from`.
    SentRequest sent_one(std::string_view method, std::size_t from) const {
        // Requests with other method names are let through, so this says nothing about the rest of
        // the traffic. If none matches, the test is marked as failed and an empty request comes
        // back.
        std::vector<SentRequest> found;
        for (auto& request : sent(1, from)) {
            if (request.method == method) found.push_back(std::move(request));
        }
        EXPECT_EQ(found.size(), 1u) << method;
        return found.empty() ? SentRequest{} : found.back();
    }
    // The answer carries the id of the request it belongs to, which is how a test can answer
    // requests late or out of order.
    void server_answers(std::int64_t request, std::string_view result) {
        h.send(runtime::msg::Ws{ws.at(1),
                                ws_mng::Received{ws_mng::Text(answer_text(request, result))}});
    }
    // The Liquid address request since `from`, the one the popup's wallet address asks for.
    zorv::ReqId address_request(std::size_t from) const {
        std::vector<zorv::ReqId> found;
        const auto& all = h.all_effects();
        // Address requests go to the Liquid side as effects and not over a server link, so sent
        // does not show them and the effects have to be searched here.
        for (std::size_t i = from; i < all.size(); ++i) {
            const auto* e = std::get_if<effect::Liquid>(all[i]);
            if (e && std::holds_alternative<zorv::request::Address>(e->request)) {
                found.push_back(e->id);
            }
        }
        EXPECT_EQ(found.size(), 1u);
        return found.empty() ? 0 : found.back();
    }

    std::string order_text(std::uint8_t order = 9) const {
        return build::order_id(order).to_string();
    }
    // Different fill values give different addresses, so a test can tell which of several answers
    // was used.
    std::string liquid(std::uint8_t fill, bool confidential = true,
                       Network network = Network::Testnet) const {
        return liquid_address(AddressKind::P2wpkh, network, confidential, fill);
    }

    Harness h;
    std::map<std::uint64_t, ws_mng::WsId> ws;
};

// ---- Opening ----------------------------------------------------------------------------------

TEST_F(PegStatusTest, OpensOnTheShownWalletFirstThenTheFirstWalletThatHoldsTheOrder) {
    // The selected value is a position, so 1 means wallet 2. With both wallets holding order 5 the
    // shown wallet 2 wins over the lower id, while with wallet 1 shown but empty-handed the search
    // moves on to wallet 2.
    struct Case {
        const char* name;
        std::size_t selected;
        std::vector<std::uint64_t> holders;  // besides none
        std::optional<std::uint64_t> opened;
    };
    const Case cases[] = {
        {"the shown wallet over a lower id", 1, {1, 2}, 2},
        {"the shown wallet alone", 0, {1}, 1},
        {"the first holder when the shown one has none", 0, {2}, 2},
        {"nobody holds it", 0, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Also removes order 9 from the fixture, so the holders of a case are exactly those it
        // lists.
        for (auto& [id, wallet] : m().wallets) wallet.pegs.clear();
        for (const auto holder : c.holders) w(holder).pegs.push_back(stored(5, false, true));
        m().peg_status.reset();
        m().selected_wallet = c.selected;
        open(5);
        // Must be fatal: popup() below would dereference an empty optional if nothing had opened.
        ASSERT_EQ(m().peg_status.has_value(), c.opened.has_value());
        if (c.opened) {
            EXPECT_EQ(popup().wallet, DbId{*c.opened});
        }
    }
}

// The texts are one character short, one too long, the right length with a z in front, and empty.
// All are ignored silently, without even an error for the user.
TEST_F(PegStatusTest, AnIdThatIsNoOrderIdOpensNothingAndShowsNothing) {
    const std::string id = order_text();
    for (const std::string& text : {id.substr(1), id + "0", "z" + id.substr(1), std::string()}) {
        SCOPED_TRACE(text);
        open(text);
        EXPECT_FALSE(m().peg_status.has_value());
        EXPECT_TRUE(m().errors.empty());
    }
}

// The three messages leave a typed address, a picked row and a pending address request behind.
// Opening order 8 must drop all of them, or an edit begun for order 9 would carry over to another
// order.
TEST_F(PegStatusTest, OpeningAnotherOrderStartsAFreshPopup) {
    w(1).pegs.push_back(stored(8, false, true));
    open();
    ui(msg::SetReturnAddress{"typed"});
    ui(ui::peg_msg::SelectFeeRate{1});
    ui(msg::UseWalletAddress{});
    open(8);
    EXPECT_EQ(popup().order_id, build::order_id(8));
    EXPECT_EQ(popup().return_address, "");
    EXPECT_EQ(popup().fee_rate_index, std::nullopt);
    EXPECT_EQ(popup().edit, peg_status::EditState{peg_status::edit::Idle{}});
}

TEST_F(PegStatusTest, OpeningSendsNothing) {
    const auto before = mark();
    open();
    EXPECT_TRUE(sent(1, before).empty());
    EXPECT_TRUE(sent(2, before).empty());
}

// ---- Refusals ---------------------------------------------------------------------------------

TEST_F(PegStatusTest, EachEditIsRefusedWithItsTextAndSendsNothing) {
    namespace t = texts::peg_status::error;
    const ui::UiPegStatus use = msg::UseWalletAddress{};
    const ui::UiPegStatus apply_address = msg::ApplyReturnAddress{};
    const ui::UiPegStatus apply_fee = msg::ApplyFeeRate{};
    // The setup runs after the popup has opened, so each case describes a change that happens
    // underneath an open popup.
    struct Case {
        const char* name;
        std::function<void(PegStatusTest&)> setup;
        ui::UiPegStatus message;
        std::string error;
    };
    const auto peg_in = [](PegStatusTest& f) { f.w(1).pegs = {stored(9, true, true)}; };
    // One deposit that is done is enough to make the order paid out, as it is the only one.
    const auto paid_out = [](PegStatusTest& f) {
        f.push_status(1, build::peg_status(9, false, {deposit(10, api::PegTxState::Done)}));
    };
    const auto not_paying = [](PegStatusTest& f) { f.w(1).pegs = {stored(9, false, false)}; };
    const auto gone = [](PegStatusTest& f) { f.w(1).pegs.clear(); };
    const auto valid_address = [](PegStatusTest& f) { f.ui(msg::SetReturnAddress{f.liquid(3)}); };
    // These cases also fix the order of the checks. A vanished order is reported whatever the
    // edit, and in the last case a perfectly valid address still gets the paid-out text, so the
    // state of the order is tested before the input. Blanks alone count as an empty address,
    // because the text is trimmed first.
    const Case cases[] = {
        {"order gone: wallet address", gone, use, t::order_gone()},
        {"order gone: return address", gone, apply_address, t::order_gone()},
        {"order gone: fee rate", gone, apply_fee, t::order_gone()},
        {"not this wallet's deposit", not_paying, use, "the wallet does not pay this peg"},
        {"peg-in: wallet address", peg_in, use, "only a peg-out has a return address"},
        {"peg-in: return address", peg_in, apply_address, "only a peg-out has a return address"},
        {"peg-in: fee rate", peg_in, apply_fee, "only a peg-out has a payout fee rate"},
        {"paid out: wallet address", paid_out, use, t::paid_out()},
        {"paid out: return address", paid_out, apply_address, t::paid_out()},
        {"paid out: fee rate", paid_out, apply_fee, t::paid_out()},
        {"blank return address", [](PegStatusTest& f) { f.ui(msg::SetReturnAddress{" \t "}); },
         apply_address, t::return_address_empty()},
        {"unconfidential return address",
         [](PegStatusTest& f) { f.ui(msg::SetReturnAddress{f.liquid(3, false)}); }, apply_address,
         texts::common::only_confidential_addresses()},
        {"return address of another network",
         [](PegStatusTest& f) { f.ui(msg::SetReturnAddress{f.liquid(3, true, Network::Mainnet)}); },
         apply_address, texts::common::address_wrong_network()},
        {"a Bitcoin return address",
         [](PegStatusTest& f) {
             f.ui(msg::SetReturnAddress{btc_address(AddressKind::P2wpkh, Network::Testnet)});
         },
         apply_address,
         peg::check_chain_address(Network::Testnet, false,
                                  btc_address(AddressKind::P2wpkh, Network::Testnet))
             .error()},
        {"no server rates", [](PegStatusTest& f) { f.w(1).server_status.reset(); }, apply_fee,
         texts::peg::status::waiting_server_fee_rates()},
        {"custom rate too low",
         [](PegStatusTest& f) {
             // Row 2 comes after the two server rates and is the custom one. Without picking it
             // the typed 0.5 would be ignored and the first server rate sent.
             f.ui(ui::peg_msg::SelectFeeRate{2});
             f.ui(ui::peg_msg::SetCustomFeeRate{"0.5"});
         },
         apply_fee, texts::common::fee_rate_too_low()},
        {"a refusal is not undone by a valid address: still paid out",
         [&](PegStatusTest& f) {
             paid_out(f);
             valid_address(f);
         },
         apply_address, t::paid_out()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m().peg_status.reset();
        m().errors.clear();
        w(1).pegs = {stored(9, false, true)};
        w(1).peg_statuses.clear();
        // One case removes the server's status and with it the rates, so a fresh copy is put back
        // before the next case.
        w(1).server_status = savings().take().server_status;
        open();
        c.setup(*this);
        // Taken after the setup, so that effects of the setup's own messages are not held against
        // the refused edit.
        const auto before = mark();
        ui(c.message);
        EXPECT_EQ(m().errors, std::vector<std::string>{c.error});
        EXPECT_EQ(popup().edit, peg_status::EditState{peg_status::edit::Idle{}});
        EXPECT_TRUE(sent(1, before).empty());
        // Stronger than the check above: no effect of any kind may be recorded, which also rules
        // out an address request to the Liquid side.
        EXPECT_EQ(mark(), before);
    }
}

// One edit at a time is allowed per popup, whichever of the three it is. The pending fee edit is
// never answered here, so the popup stays busy throughout.
TEST_F(PegStatusTest, EveryEditIsRefusedAsBusyWhileOneIsUnderWay) {
    open();
    ui(ui::peg_msg::SelectFeeRate{0});
    ui(msg::ApplyFeeRate{});
    ASSERT_TRUE(std::holds_alternative<peg_status::edit::WaitingEdit>(popup().edit));
    // A valid address is typed first, so that the refusal of the return address below can come
    // only from the pending edit.
    ui(msg::SetReturnAddress{liquid(3)});
    for (const ui::UiPegStatus& message : std::vector<ui::UiPegStatus>{
             msg::UseWalletAddress{}, msg::ApplyReturnAddress{}, msg::ApplyFeeRate{}}) {
        m().errors.clear();
        const auto before = mark();
        ui(message);
        EXPECT_EQ(m().errors, std::vector<std::string>{"busy"});
        EXPECT_EQ(mark(), before);
    }
    // The texts and the choice are still taken.
    ui(ui::peg_msg::SelectFeeRate{1});
    ui(ui::peg_msg::SetCustomFeeRate{"7"});
    EXPECT_EQ(popup().fee_rate_index, 1u);
    EXPECT_EQ(popup().custom_fee_rate, "7");
    EXPECT_EQ(popup().return_address, liquid(3));
}

// ---- The two edits on the wire ----------------------------------------------------------------

TEST_F(PegStatusTest, ATypedReturnAddressIsSentTrimmedAndTheInputKeepsItsBlanks) {
    open();
    // The blanks are cut from what is sent and checked, while the input field keeps the text as
    // typed, so applying does not change it under the user's hands.
    const std::string typed = "  " + liquid(3) + "\t";
    ui(msg::SetReturnAddress{typed});
    const auto before = mark();
    ui(msg::ApplyReturnAddress{});
    const auto request = sent_one("PegReturnAddress", before);
    EXPECT_EQ(request.payload,
              R"({"order_id":")" + order_text() + R"(","address":")" + liquid(3) + R"("})");
    EXPECT_EQ(popup().return_address, typed);
    EXPECT_TRUE(page().busy);

    // A new mark separates the status request that follows the answer from the edit request before
    // it.
    const auto answered = mark();
    server_answers(request.id, R"({"Ok":{"PegReturnAddress":null}})");
    EXPECT_EQ(popup().edit, peg_status::EditState{peg_status::edit::Idle{}});
    EXPECT_TRUE(m().errors.empty());
    // The server's view of the order is asked for again.
    EXPECT_EQ(sent_one("PegStatus", answered).payload, R"({"order_id":")" + order_text() + R"("})");
}

// One click runs two steps. The popup first waits for an address from the wallet, then puts it
// into the input and at once sends it to the server, going from waiting for the address to waiting
// for the edit without becoming idle in between.
TEST_F(PegStatusTest, TheWalletsAddressFillsTheInputAndIsSentInOneStep) {
    open();
    ui(msg::SetReturnAddress{"half typed"});
    const auto before = mark();
    ui(msg::UseWalletAddress{});
    // Nothing may reach the server yet, as there is no address to send before the wallet has
    // answered.
    EXPECT_TRUE(sent(1, before).empty());
    EXPECT_TRUE(page().busy);
    const auto asked = mark();
    // Sent as the wallet gave it, without the typed address's check.
    h.answer_liquid(address_request(before), address_answer(liquid(4)));
    EXPECT_EQ(popup().return_address, liquid(4));
    EXPECT_EQ(sent_one("PegReturnAddress", asked).payload,
              R"({"order_id":")" + order_text() + R"(","address":")" + liquid(4) + R"("})");
    EXPECT_TRUE(std::holds_alternative<peg_status::edit::WaitingEdit>(popup().edit));
}

// The input is overwritten only when an address arrives. On failure the half typed text survives,
// the popup becomes idle so that the user can try again, and the wallet's error is shown inside
// the popup's own text.
TEST_F(PegStatusTest, AFailedWalletAddressLeavesTheInputAsItWas) {
    open();
    ui(msg::SetReturnAddress{"half typed"});
    const auto before = mark();
    ui(msg::UseWalletAddress{});
    h.answer_liquid(address_request(before),
                    std::unexpected(zorv::Error{zorv_purse::error::Generic{"no keys"}}));
    EXPECT_EQ(popup().return_address, "half typed");
    EXPECT_EQ(popup().edit, peg_status::EditState{peg_status::edit::Idle{}});
    ASSERT_EQ(m().errors.size(), 1u);
    EXPECT_EQ(m().errors[0],
              texts::common::address_loading_failed(
                  {.err = zorv::Error{zorv_purse::error::Generic{"no keys"}}.what()}));
    EXPECT_TRUE(sent(1, before).empty());
}

// Both popups show the same order and both wait for an address, so neither the order nor the state
// can tell the answers apart. What decides is the request id: the first answer belongs to the
// closed popup and must change nothing.
TEST_F(PegStatusTest, AnAddressForAPopupOpenedAgainMeanwhileIsDropped) {
    open();
    const auto first = mark();
    ui(msg::UseWalletAddress{});
    const auto first_id = address_request(first);
    ui(ui::page_msg::Close{});
    open();
    const auto second = mark();
    ui(msg::UseWalletAddress{});
    const auto second_id = address_request(second);

    const auto late = mark();
    h.answer_liquid(first_id, address_answer(liquid(4)));
    EXPECT_TRUE(sent(1, late).empty());
    EXPECT_EQ(popup().return_address, "");
    EXPECT_TRUE(std::holds_alternative<peg_status::edit::WaitingAddress>(popup().edit));

    h.answer_liquid(second_id, address_answer(liquid(5)));
    EXPECT_EQ(popup().return_address, liquid(5));
    // Counted from before the first answer, so exactly one request in all also proves that the
    // dropped address was not sent.
    EXPECT_EQ(sent_one("PegReturnAddress", late).payload,
              R"({"order_id":")" + order_text() + R"(","address":")" + liquid(5) + R"("})");
}

TEST_F(PegStatusTest, TheChosenPayoutRateIsSent) {
    // The server's rates of wallet 1 are 2.5 (next block) and 1.0 (6 blocks); the row after them
    // is the custom rate.
    struct Case {
        const char* name;
        std::optional<std::uint32_t> row;
        std::string custom;
        std::string payload_rate;
    };
    const Case cases[] = {
        {"no row picked: the first", std::nullopt, "", "2.5"},
        {"the second rate", 1, "", "1.0"},
        {"the custom rate", 2, "3.125", "3.125"},
        {"a custom rate typed without its row stays unused", 0, "9", "2.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m().peg_status.reset();
        // A fresh popup for each case, because the picked row, the custom text and the pending
        // edit would otherwise last into the next one.
        open();
        if (c.row) ui(ui::peg_msg::SelectFeeRate{*c.row});
        if (!c.custom.empty()) ui(ui::peg_msg::SetCustomFeeRate{c.custom});
        const auto before = mark();
        ui(msg::ApplyFeeRate{});
        // The rate is written as a bare JSON number next to the quoted order id, and a whole rate
        // keeps its decimal: 1.0 and not 1.
        EXPECT_EQ(sent_one("PegEdit", before).payload,
                  R"({"order_id":")" + order_text() + R"(","fee_rate":)" + c.payload_rate + "}");
    }
}

TEST_F(PegStatusTest, TheServersAnswerToAnEdit) {
    struct Case {
        const char* name;
        std::string answer;
        std::optional<std::string> error;
    };
    // A success for another kind of request counts as a failure, so the popup does not report an
    // edit that was not confirmed. In all three cases the popup becomes idle again.
    const Case cases[] = {
        {"success", R"({"Ok":{"PegEdit":null}})", std::nullopt},
        {"refused", R"({"Err":{"code":"ServerError","message":"too late"}})",
         texts::peg_status::error::edit_failed({.err = "server error: ServerError: too late"})},
        {"an answer of another kind", R"({"Ok":{"PegReturnAddress":null}})",
         texts::peg_status::error::edit_failed({.err = "unexpected server response"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m().peg_status.reset();
        m().errors.clear();
        open();
        const auto before = mark();
        ui(msg::ApplyFeeRate{});
        const auto request = sent_one("PegEdit", before);
        const auto answered = mark();
        server_answers(request.id, c.answer);
        EXPECT_EQ(popup().edit, peg_status::EditState{peg_status::edit::Idle{}});
        EXPECT_EQ(m().errors,
                  c.error ? std::vector<std::string>{*c.error} : std::vector<std::string>{});
        // Only a success asks for the order's status again.
        std::size_t status_requests = 0;
        // Adds 1 for each match. Counting is needed because sent_one would fail the test in the
        // cases where no status request is expected.
        for (const auto& r : sent(1, answered)) status_requests += r.method == "PegStatus";
        EXPECT_EQ(status_requests, c.error ? 0u : 1u);
    }
}

// The refreshed status belongs to the wallet and not to the popup, so it is fetched although
// nobody is looking. The popup must not come back because of the late answer.
TEST_F(PegStatusTest, ASuccessfulEditAsksForTheStatusEvenWhenThePopupClosedMeanwhile) {
    open();
    const auto before = mark();
    ui(msg::ApplyFeeRate{});
    const auto request = sent_one("PegEdit", before);
    ui(ui::page_msg::Close{});
    const auto answered = mark();
    server_answers(request.id, R"({"Ok":{"PegEdit":null}})");
    EXPECT_EQ(sent_one("PegStatus", answered).payload, R"({"order_id":")" + order_text() + R"("})");
    EXPECT_FALSE(m().peg_status.has_value());
    EXPECT_TRUE(m().errors.empty());
}

TEST_F(PegStatusTest, AnEditAnswerForAClosedPopupLeavesTheNextPopupsEditWaiting) {
    // Page A asks for an edit and closes; page B, of another order, asks for its own. A's answer
    // must neither end B's wait nor show as B's result.
    w(1).pegs.push_back(stored(8, false, true));
    open(9);
    auto before = mark();
    ui(msg::ApplyFeeRate{});
    const auto edit_a = sent_one("PegEdit", before);
    ui(ui::page_msg::Close{});
    open(8);
    before = mark();
    ui(msg::ApplyFeeRate{});
    const auto edit_b = sent_one("PegEdit", before);

    // The answer to A is an error on purpose of the check: shown at all, it would appear next to
    // order 8, which has not failed.
    server_answers(edit_a.id, R"({"Err":{"code":"ServerError","message":"A failed"}})");
    EXPECT_TRUE(m().errors.empty());
    EXPECT_TRUE(page().busy);

    // Only the answer to B's own request ends the wait.
    server_answers(edit_b.id, R"({"Ok":{"PegEdit":null}})");
    EXPECT_FALSE(page().busy);
    EXPECT_TRUE(m().errors.empty());
}

TEST_F(PegStatusTest, AnEditWithoutTheServersLinkFailsWithTheLinksText) {
    open();
    h.send(runtime::msg::Ws{ws.at(1), ws_mng::Disconnected{}});
    // Cleared after the link went down, so that what is compared is the error of the edit alone.
    m().errors.clear();
    ui(msg::ApplyFeeRate{});
    EXPECT_EQ(m().errors, std::vector<std::string>{
                              texts::peg_status::error::edit_failed({.err = "not connected"})});
    // With no link no answer can come, so the edit fails at once and the popup is not left busy
    // for good.
    EXPECT_EQ(popup().edit, peg_status::EditState{peg_status::edit::Idle{}});
}

TEST_F(PegStatusTest, AClosedWalletLeavesThePopupDrawingNothing) {
    open();
    // The 0 is the position of wallet 1, which holds the order. Wallet 2 stays open but does not
    // have order 9.
    h.run([](Model& model, Effects& effects) { model.close_wallet(0, effects); });
    // The popup stays until it is closed, but draws nothing and takes no edit.
    ASSERT_TRUE(m().peg_status.has_value());
    EXPECT_TRUE(popup().view(m().wallets).empty());
    m().errors.clear();
    ui(msg::ApplyFeeRate{});
    EXPECT_EQ(m().errors, std::vector<std::string>{texts::peg_status::error::order_gone()});
}

// ---- The view ---------------------------------------------------------------------------------

TEST_F(PegStatusTest, TheViewOfAnOrderWithoutStatus) {
    // Has to exist before the page is built, because the creation time is shown in local time. The
    // expected text lies 5 hours 30 minutes ahead of UTC: 22:13 on the 14th becomes 03:43 on the
    // 15th, with the seconds dropped.
    build::FixedZone zone;
    open();
    const ui::page::PegStatus p = page();
    EXPECT_EQ(p.order_id, order_text());
    EXPECT_EQ(p.created, "2023-11-15 03:43");
    // The link is up but no status has come, which reads differently from a lost link, checked at
    // the end of this test.
    EXPECT_EQ(p.state, texts::tx::peg_status::waiting_status());
    EXPECT_EQ(p.peg_address, "peg-address-9");
    EXPECT_EQ(p.recv_address, "recv-address-9");
    EXPECT_TRUE(p.txs.empty());
    EXPECT_EQ(p.return_address, std::nullopt);
    EXPECT_EQ(p.fee_rate, std::nullopt);
    EXPECT_EQ(p.warning, std::nullopt);
    EXPECT_TRUE(p.peg_out);
    EXPECT_TRUE(p.can_use_wallet_address);
    EXPECT_TRUE(p.editable);
    EXPECT_FALSE(p.busy);
    EXPECT_EQ(p.fee_rates, (std::vector<std::string>{peg::fee_rate_label({1, {2.5}}),
                                                     peg::fee_rate_label({6, {1.0}}),
                                                     texts::peg::fee_rate::custom()}));
    // No row has been picked, so the popup itself holds none; the page shows the first row, the
    // same one an edit would send.
    EXPECT_EQ(p.fee_rate_index, 0u);
    EXPECT_FALSE(p.custom_fee);

    w(1).server_connected = false;
    EXPECT_EQ(page().state, texts::tx::peg_status::not_connected());
}

// Whether the custom field is shown depends on the row alone. Typing a rate leaves the row where
// it is, and picking a server rate hides the field again.
TEST_F(PegStatusTest, TheFeeChoiceFollowsThePickedRow) {
    open();
    ui(ui::peg_msg::SelectFeeRate{2});
    EXPECT_EQ(page().fee_rate_index, 2u);
    EXPECT_TRUE(page().custom_fee);
    ui(ui::peg_msg::SetCustomFeeRate{"4"});
    EXPECT_EQ(page().fee_rate_index, 2u);
    ui(ui::peg_msg::SelectFeeRate{1});
    EXPECT_FALSE(page().custom_fee);
}

TEST_F(PegStatusTest, APegInHasNeitherFeeChoiceNorWalletAddress) {
    w(1).pegs = {stored(9, true, true, "ab")};
    open();
    const auto p = page();
    EXPECT_FALSE(p.peg_out);
    EXPECT_FALSE(p.can_use_wallet_address);
    EXPECT_TRUE(p.fee_rates.empty());
    EXPECT_EQ(p.fee_rate_index, std::nullopt);
    // The order still counts as editable, since that flag follows the payout. It is the direction
    // that takes away the rates and the wallet address.
    EXPECT_TRUE(p.editable);
    // A status without deposits waits for the funding transaction this wallet sent.
    push_status(1, build::peg_status(9, true));
    EXPECT_EQ(page().state, texts::tx::peg_status::waiting_detection());
}

// A paid-out order loses its fee rows, its selection and its warning together, because there is no
// payout left to change.
TEST_F(PegStatusTest, PaidOutOnlyWhenEveryDepositIsDone) {
    using S = api::PegTxState;
    struct Case {
        const char* name;
        std::vector<api::TxStatus> list;
        bool paid_out;
    };
    // The empty list needs its own case: asking whether all deposits are done is trivially true
    // without deposits, yet such an order is not paid out. A deposit below the minimum is not done
    // either, so it keeps the order editable.
    const Case cases[] = {
        {"no deposits", {}, false},
        {"one done", {deposit(10, S::Done)}, true},
        {"all done", {deposit(10, S::Done), deposit(20, S::Done)}, true},
        {"one still processing", {deposit(10, S::Done), deposit(20, S::Processing)}, false},
        {"below the minimum", {deposit(10, S::InsufficientAmount)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m().peg_status.reset();
        // Next block at 5 against a held rate of 1 would warn in every case, so a missing warning
        // can be put down to the payout.
        next_block(5);
        auto status = build::peg_status(9, false, c.list);
        status.fee_rate = velmarin_types::fee_rate::FeeRateSats{1};
        push_status(1, status);
        open();
        const auto p = page();
        EXPECT_EQ(p.editable, !c.paid_out);
        EXPECT_EQ(p.fee_rates.empty(), c.paid_out);
        EXPECT_EQ(p.fee_rate_index.has_value(), !c.paid_out);
        EXPECT_FALSE(p.custom_fee);
        EXPECT_EQ(p.warning.has_value(), !c.paid_out);
        // What the server holds is shown either way.
        EXPECT_EQ(p.fee_rate, peg::format_fee_rate(1));
    }
}

// The warning needs a peg-out status, a held rate and a next-block rate, with the held one
// strictly lower: 2 against 5 warns, 2 against 2 does not. The stored record is a peg-out
// throughout, so the last case differs just in the status.
TEST_F(PegStatusTest, ARateBelowTheNextBlocksWarnsAndTheDepositWaitsForIt) {
    using S = api::PegTxState;
    struct Case {
        const char* name;
        std::optional<double> next_block;
        std::optional<double> held;
        bool status_peg_in;
        bool warned;
    };
    const Case cases[] = {
        {"below", 5.0, 2.0, false, true},
        {"equal", 2.0, 2.0, false, false},
        {"above", 1.5, 2.0, false, false},
        {"no next-block value", std::nullopt, 2.0, false, false},
        {"no held rate", 5.0, std::nullopt, false, false},
        // The status's own direction decides, whatever the stored record says.
        {"the status says peg-in", 5.0, 2.0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m().peg_status.reset();
        // The value outlives a case, so without this the case without a next-block rate would
        // still see the one set before it.
        w(1).subscribed_values.erase(api::SubscribedValueType::PegOutNextBlockFeeRate);
        if (c.next_block) next_block(*c.next_block);
        auto status = build::peg_status(9, c.status_peg_in, {deposit(10'000, S::Processing)});
        if (c.held) status.fee_rate = velmarin_types::fee_rate::FeeRateSats{*c.held};
        push_status(1, status);
        open();
        const auto p = page();
        ASSERT_EQ(p.txs.size(), 1u);
        // The same comparison changes the text of a deposit being processed, so the deposit and
        // the warning cannot contradict each other.
        EXPECT_EQ(p.txs[0].state, c.warned ? texts::tx::peg_status::waiting_fee_rate()
                                           : texts::tx::peg_status::processing());
        if (c.warned) {
            EXPECT_EQ(p.warning, texts::peg_status::warning::below_next_block_rate(
                                     {.next_block = "5 sat/vB"}));
        } else {
            EXPECT_EQ(p.warning, std::nullopt);
        }
    }
}

TEST_F(PegStatusTest, DepositsWithTheirAmountsTickersAndPayouts) {
    using S = api::PegTxState;
    // The amount is negative, yet it is shown without a sign: -1,000,000 gives 0.01000000. The
    // payout of 998,369 gives 0.00998369.
    auto paid = deposit(-1'000'000, S::Done, 5);
    paid.payout = 998'369;
    paid.payout_txid = build::order_id(0xab);
    // Created at 7 and so later than the paid one at 5, which makes it the deposit that gives the
    // order its state. It has no payout yet, so both payout fields of its row stay empty.
    auto pending = deposit(2'000'000, S::Detected, 7);
    pending.detected_confs = 1;
    pending.total_confs = 2;
    auto status = build::peg_status(9, false, {paid, pending});
    status.return_address = "return-here";
    push_status(1, status);
    open();
    const auto p = page();
    ASSERT_EQ(p.txs.size(), 2u);
    EXPECT_EQ(p.txs[0], (ui::PegTx{paid.tx_hash.to_string(), "0.01000000 tLBTC",
                                   texts::tx::peg_status::paid_out(), "0.00998369 tBTC",
                                   build::order_id(0xab).to_string()}));
    EXPECT_EQ(p.txs[1],
              (ui::PegTx{pending.tx_hash.to_string(), "0.02000000 tLBTC",
                         texts::tx::peg_status::detected_confs({.detected = 1, .total = 2}),
                         std::nullopt, std::nullopt}));
    // The order's state is that of its latest deposit.
    EXPECT_EQ(p.state, p.txs[1].state);
    EXPECT_EQ(p.return_address, "return-here");

    // A peg-in's deposits are Bitcoin and its payouts Liquid, by the stored flag.
    w(1).pegs = {stored(9, true, true)};
    EXPECT_EQ(page().txs[0].amount, "0.01000000 tBTC");
    EXPECT_EQ(page().txs[0].payout, "0.00998369 tLBTC");
}

// The smallest 64-bit value has no positive counterpart, so negating it as a signed number would
// overflow. Its magnitude 9223372036854775808 must be formed as unsigned, giving
// 92233720368.54775808. One above it is the largest magnitude that still fits signed, ending in
// 807.
TEST_F(PegStatusTest, TheSmallestAmountIsShownByItsMagnitude) {
    auto entry = deposit(std::numeric_limits<std::int64_t>::min(), api::PegTxState::Done);
    entry.payout = std::numeric_limits<std::int64_t>::min() + 1;
    push_status(1, build::peg_status(9, false, {entry}));
    open();
    const auto p = page();
    ASSERT_EQ(p.txs.size(), 1u);
    EXPECT_EQ(p.txs[0].amount, "92233720368.54775808 tLBTC");
    EXPECT_EQ(p.txs[0].payout, "92233720368.54775807 tBTC");
}

// The popup keeps the ids of its wallet and order and looks both up whenever it is drawn. That is
// why the page disappears with the record and returns, in the same popup, once the record is back.
TEST_F(PegStatusTest, NothingIsDrawnWhileTheWalletOrItsOrderIsGone) {
    open();
    w(1).pegs.clear();
    EXPECT_TRUE(popup().view(m().wallets).empty());
    w(1).pegs.push_back(stored(9, false, true));
    EXPECT_EQ(popup().view(m().wallets).size(), 1u);
    // A status pushed for an order the wallet does not hold changes nothing.
    push_status(1, build::peg_status(7, false, {deposit(1, api::PegTxState::Done)}));
    EXPECT_TRUE(page().txs.empty());
}

}  // namespace
}  // namespace velmarin_desktop::model::testing
