// The transfer dialog's requests through the real application model: the rates kept fresh for
// mainnet wallets, every answer of a send and a deposit when it is current, stale or finds no
// dialog, the pipes stored in the wallet file, and Send behind the key unlock.
#include <gtest/gtest.h>

#include "platform/base/src/log.h"
#include "velmarin_desktop/tests/ostrelle_fixture.h"

namespace velmarin_desktop::model::testing {
namespace {

using build::WalletContent;
namespace kv = velmarin_wallet::kv_man;
namespace http = velmarin_wallet::http;
using std::chrono::seconds;

// Bodies for the rates request, in each target chain's own units: the Tron fee 1000000 has 6
// decimals (1.00 USDT), the Liquid fee 150000000 has 8 (1.50 USDt). The Liquid asset id comes from
// usdt(), because a send is refused when the rates name another asset. There is no Ethereum or
// Solana direction, so with these rates a send can only go to Tron.
std::string rates_json() {
    return R"({"directions":[{"from":"liquid","to":"tron","spreadBps":50,"networkFee":1000000,)"
           R"("minPayout":2000000,"expectedSeconds":240,"fees":{"new":{"networkFee":500000}}},)"
           R"({"from":"tron","to":"liquid","spreadBps":25,"networkFee":150000000,)"
           R"("minPayout":1000000000}],"assets":{"liquid":{"id":")" +
           usdt().to_string() + R"(","decimals":8},"tron":{"id":"TR7","decimals":6}}})";
}

// A successful HTTP answer with the text as its raw body. The text need not be valid rates, which
// lets a test hand the model a body it has to refuse.
http::HttpResult json_answer(std::string text) {
    return http::HttpResponse{
        http::HttpResponse::Json{codec::json::RawValue{std::move(text)}, std::nullopt}};
}
// A failed HTTP answer by status code. The error text is optional because the model words its
// message differently with and without one.
http::HttpResult status(std::uint16_t code, std::optional<std::string> error) {
    return std::unexpected(http::HttpError{http::HttpError::Status{code, std::move(error)}});
}
zorv::Result liquid_error(std::string text) {
    return std::unexpected(zorv::Error{zorv_purse::error::Generic{std::move(text)}});
}

// A harness whose model has the funded mainnet wallet open and selected, the rates not asked
// for yet.
class Transfer {
public:
    // The wallet is changed before it is moved into the model. The clock starts at 1000 s, and the
    // times in the rates tests count from there.
    explicit Transfer(SendWallet s = usdt_wallet()) : h(accepted()) {
        // The prepared wallet already carries rates. Dropping them makes the first opening of the
        // dialog send a request, which open() then answers.
        s.w().ostrelle_info.reset();
        h.model().wallets = std::move(s.wallets);
        h.model().selected_wallet = 0;
        h.set_time(seconds(1000), {});
    }

    Model& m() { return h.model(); }
    // Throws when the wallet is no longer open, so a test that closes it must not call this
    // afterwards.
    wallet::Wallet& w() { return m().wallets.at(kSendWallet); }
    // Only valid while the dialog is open; tests that close it look at m().ostrelle itself.
    dialog::Model& d() { return *m().ostrelle; }

    // Opens the dialog and answers its rates request.
    void open() {
        // The ASSERT macros return from this helper only, not from the calling test, so a test
        // goes on after a failure here and may fail again further down.
        auto& effects = h.ui(ui::msg::Main{ui::main_msg::Ostrelle{}});
        ASSERT_TRUE(m().ostrelle.has_value()) << ::testing::PrintToString(m().errors);
        const auto asked = effects_of<effect::Http>(effects);
        ASSERT_EQ(asked.size(), 1u);
        h.answer_http(asked[0]->id, json_answer(rates_json()));
        ASSERT_TRUE(w().ostrelle_info.has_value());
    }
    model::Effects& ui(ui::UiOstrelle message) {
        return h.ui(ui::msg::Ostrelle{std::move(message)});
    }

    // A position in the list of recorded effects. Taken just before a step and handed to the
    // helpers below, it leaves out whatever the earlier steps asked for.
    std::size_t mark() const { return h.all_effects().size(); }
    // The effects of kind E recorded since `mark`.
    template <class E>
    std::vector<const E*> since(std::size_t mark) const {
        // The pointers lead into the harness's own record of effects; nothing is copied.
        std::vector<const E*> found;
        const auto& all = h.all_effects();
        for (std::size_t i = mark; i < all.size(); ++i) {
            if (const auto* typed = std::get_if<E>(all[i])) found.push_back(typed);
        }
        return found;
    }
    // Counts the updates whose key begins with byte 8, the ones this suite takes for stored pipes;
    // other writes to the wallet file are passed over. The empty check comes first because front()
    // on an empty key is undefined.
    std::size_t pipe_writes_since(std::size_t mark) const {
        std::size_t count = 0;
        for (const auto* kv : since<effect::Kv>(mark)) {
            if (const auto* update = std::get_if<kv::Update>(&kv->request)) {
                count += !update->key.empty() && update->key.front() == 8;
            }
        }
        return count;
    }
    // The ids of the Liquid requests of kind R, in the order they were made. A test needs the id
    // to answer the request later.
    template <class R>
    std::vector<zorv::ReqId> liquid_since(std::size_t mark) const {
        std::vector<zorv::ReqId> ids;
        for (const auto* l : since<effect::Liquid>(mark)) {
            if (std::holds_alternative<R>(l->request)) ids.push_back(l->id);
        }
        return ids;
    }

    // The one request of that kind among `effects`.
    static const effect::Liquid& liquid(const model::Effects& effects) {
        // EXPECT_EQ does not stop the test, but at(0) throws on an empty list, so a missing
        // request ends as a failed test and not as a read through a bad pointer.
        const auto found = effects_of<effect::Liquid>(effects);
        EXPECT_EQ(found.size(), 1u);
        return *found.at(0);
    }
    static const effect::Http& http_request(const model::Effects& effects) {
        // Same guard as above: with no request at(0) throws, and with several the count is
        // reported and the first is used.
        const auto found = effects_of<effect::Http>(effects);
        EXPECT_EQ(found.size(), 1u);
        return *found.at(0);
    }

    Harness h;
};

// Walks the clock through the 600 second interval. A testnet wallet is open beside the mainnet
// one, to show that the answer reaches only the wallet that can use it.
TEST(OstrelleRates, AskedForWhenTheDialogOpensAndEvery600Seconds) {
    SendWallet s = usdt_wallet();
    Transfer t(std::move(s));
    // Another wallet on testnet never gets the rates.
    SendWallet testnet(WalletContent(Network::Testnet).liquid(Account::P2wpkh));
    // The testnet wallet is built under the same id as the funded one, so it gets id 2 before it
    // joins the list, matching its key there.
    wallet::Wallet other = std::move(testnet.w());
    other.id = DbId{2};
    t.m().wallets.emplace(DbId{2}, std::move(other));
    auto& opened = t.h.ui(ui::msg::Main{ui::main_msg::Ostrelle{}});
    const auto& request = Transfer::http_request(opened);
    EXPECT_EQ(request.request.url, ostrelle::info_request().url);
    EXPECT_EQ(request.request.method, http::HttpMethod::Get);
    t.h.answer_http(request.id, json_answer(rates_json()));
    ASSERT_TRUE(t.w().ostrelle_info.has_value());
    EXPECT_EQ(t.w().ostrelle_info->directions.size(), 2u);
    EXPECT_FALSE(t.m().wallets.at(DbId{2}).ostrelle_info.has_value());

    // One reading of the clock and whether RetryRates at that moment sends a request.
    struct Step {
        std::int64_t at;  // seconds on the model's clock
        bool asks;
    };
    // Asked at 1000 s: nothing before 1600 s, and nothing while the clock reads earlier.
    const Step steps[] = {{1599, false}, {1000, false}, {999, false}, {1600, true},
                          {1700, false}, {2199, false}, {2200, true}};
    // The request made at 1600 s is never answered, yet 1700 s and 2199 s ask nothing: the
    // interval runs from the asking, not from the answer. 2199 - 1600 is 599, one second short;
    // 2200 - 1600 is 600, so it asks.
    for (const Step& step : steps) {
        t.h.set_time(seconds(step.at), {});
        auto& effects = t.ui(ostrelle_msg::RetryRates{});
        EXPECT_EQ(effects_of<effect::Http>(effects).size(), step.asks ? 1u : 0u) << step.at;
    }
    // The other messages that may need the rates ask too; the rest never do.
    t.h.set_time(seconds(2800), {});
    // At 2800 s the rates are due again, 600 s after the request at 2200 s. Max asks nothing all
    // the same, and Continue at the same clock reading does, which shows that the rates really
    // were due.
    EXPECT_EQ(effects_of<effect::Http>(t.ui(ostrelle_msg::Max{})).size(), 0u);
    EXPECT_EQ(effects_of<effect::Http>(t.ui(ostrelle_msg::Continue{})).size(), 1u);
    // Another 600 s after the request that Continue made, so that SelectChain finds the rates due.
    t.h.set_time(seconds(3400), {});
    // Only the rates: the deposit asks the wallet's account for an address first.
    EXPECT_EQ(
        effects_of<effect::Http>(t.ui(ostrelle_msg::SelectChain{ui::TetherChain::Ethereum})).size(),
        1u);
}

// Each failure leaves the old rates in the wallet, puts its text where the page can show it,
// writes it to the log and clears the time of the last refresh. That cleared time is what allows
// the next trigger to ask without waiting.
TEST(OstrelleRates, AFailureIsKeptForThePageAndTheNextTriggerAsksAtOnce) {
    struct Case {
        const char* name;
        http::HttpResult answer;
        std::string text;
    };
    // The four ways a request can go wrong here: a status with and without a message, a connection
    // that failed, and a body that parses as JSON but holds no rates. The 503 with a message gets
    // a sentence of its own; the others get the short prefix and the reason.
    const Case cases[] = {
        {"status with a message", status(503, "maintenance"),
         "Ostrelle is not taking new transfers right now: maintenance"},
        {"status without a message", status(451, std::nullopt), "Ostrelle: HTTP status 451"},
        {"refused connection",
         std::unexpected(http::HttpError{http::HttpError::Transport{"connection refused"}}),
         "Ostrelle: connection refused"},
        {"not the rates", json_answer(R"({"directions":7})"), "Ostrelle: no directions"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new harness for every case, so that neither the clock nor an error text carries over
        // from the one before.
        Transfer t;
        t.open();
        // A copy of the rates from the opening, to compare with after the failed refresh.
        const auto kept = t.w().ostrelle_info;
        t.h.set_time(seconds(1600), {});
        const auto& request = Transfer::http_request(t.ui(ostrelle_msg::RetryRates{}));
        // The capture has to be in place before the answer is handled, since the failure is logged
        // during that step.
        base::log::ScopedCapture capture;
        t.h.answer_http(request.id, c.answer);
        EXPECT_EQ(t.m().ostrelle_error, c.text);
        // With the time still at 1600 s, the trigger at 1601 s below would be 599 s too early and
        // would ask nothing.
        EXPECT_EQ(t.m().ostrelle_refreshed_at, std::nullopt);
        EXPECT_TRUE(t.m().errors.empty());  // no popup
        EXPECT_EQ(t.w().ostrelle_info, kept);
        EXPECT_NE(capture.sink().text().find("Ostrelle rates failed: " + c.text),
                  std::string::npos);

        // The next trigger asks at once, and the text is gone while the answer is awaited.
        t.h.set_time(seconds(1601), {});
        EXPECT_EQ(effects_of<effect::Http>(t.ui(ostrelle_msg::RetryRates{})).size(), 1u);
        EXPECT_EQ(t.m().ostrelle_error, std::nullopt);
    }
}

// The only wallet here is on testnet. Opening the dialog is refused with a message, and a refresh
// called directly on the model produces no effects either, so the network check does not depend on
// the dialog.
TEST(OstrelleRates, NoRequestWithoutAMainnetWallet) {
    Transfer t(SendWallet(WalletContent(Network::Testnet).liquid(Account::P2wpkh)));
    auto& opened = t.h.ui(ui::msg::Main{ui::main_msg::Ostrelle{}});
    EXPECT_TRUE(effects_of<effect::Http>(opened).empty());
    EXPECT_EQ(t.m().errors, std::vector<std::string>{"Ostrelle works on Liquid mainnet only."});
    auto& refreshed = t.h.run([](Model& m, Effects& e) { m.refresh_ostrelle(e); });
    EXPECT_TRUE(refreshed.empty());
}

// ---- the answers of a deposit and a send ---------------------------------------------------

const std::string kOwnAddress = liquid_to(5, Network::Mainnet).to_string();

// The account's receive address, parsed back from the same text the pipe requests are compared
// with. It answers both the deposit's address request and the send's refund address request.
zorv::Result address_answer() {
    return zorv::response::Address{*elements::Address::parse(kOwnAddress), 4};
}
// The service's answer to a send's pipe request. Amounts are strings with 6 decimals, so the fee
// is 1.00 and the minimum 2.00 USDT. The 300 seconds differ from the 240 of the rates, which lets
// a test tell the two sources apart. The address goes in as it is, so a caller must pass it
// already escaped for JSON.
std::string send_pipe_json(const std::string& address = deposit_address()) {
    return R"({"depositAddress":")" + address +
           R"(","networkFee":"1000000","minPayout":"2000000","expectedSeconds":300})";
}

// The deposit steps: the receive address (A), then the deposit pipe (B).
class Deposit : public Transfer {
public:
    using Transfer::Transfer;
    // Selects Tron: the address request A.
    zorv::ReqId select() {
        // The mark is taken before the click, so that only the request this click causes is
        // counted.
        const std::size_t at = mark();
        ui(ostrelle_msg::SelectChain{ui::TetherChain::Tron});
        const auto ids = liquid_since<zorv::request::Address>(at);
        EXPECT_EQ(ids.size(), 1u);
        return ids.at(0);
    }
    // Answers A: the pipe request B, with the wallet's address as its destination.
    HttpReqId address(zorv::ReqId id) {
        // A deposit has no refund address, hence the nullopt as the last argument of the expected
        // request; the send's request below fills it with the wallet's own address.
        const std::size_t at = mark();
        h.answer_liquid(id, address_answer());
        const auto asked = since<effect::Http>(at);
        EXPECT_EQ(asked.size(), 1u);
        EXPECT_EQ(
            asked.at(0)->request.json,
            ostrelle::create_pipe_request(Chain::Tron, Chain::Liquid, kOwnAddress, std::nullopt)
                .json);
        return asked.at(0)->id;
    }
};

// The send steps: the refund address (C), the send pipe (D), the creation (E), the broadcast
// (F).
class Send : public Deposit {
public:
    using Deposit::Deposit;
    // Fills the send form with a valid address and 100 USDt, which the wallet can cover, then
    // presses Continue. The result is the id of the refund address request C.
    zorv::ReqId go_on() {
        ui(ostrelle_msg::SetDirection{ui::TetherDirection::Send});
        ui(ostrelle_msg::SetAddress{std::string(kTron)});
        ui(ostrelle_msg::SetAmount{"100"});
        // Taken after the form is filled, so the check covers what Continue asks for and nothing
        // the edits might cause.
        const std::size_t at = mark();
        ui(ostrelle_msg::Continue{});
        const auto ids = liquid_since<zorv::request::Address>(at);
        EXPECT_EQ(ids.size(), 1u);
        return ids.at(0);
    }
    // Answers C and checks the pipe request D: the typed Tron address is the destination and the
    // wallet's own address takes refunds. Swapping the two would send a refund to the wrong chain.
    HttpReqId refund(zorv::ReqId id) {
        const std::size_t at = mark();
        h.answer_liquid(id, address_answer());
        const auto asked = since<effect::Http>(at);
        EXPECT_EQ(asked.size(), 1u);
        EXPECT_EQ(
            asked.at(0)->request.json,
            ostrelle::create_pipe_request(Chain::Liquid, Chain::Tron, kTron, kOwnAddress).json);
        return asked.at(0)->id;
    }
    // Answers D. The model must reach the review; if it refused the pipe, its error text is
    // printed, as that names the reason.
    void pipe(HttpReqId id) {
        h.answer_http(id, json_answer(send_pipe_json()));
        EXPECT_TRUE(std::holds_alternative<dialog::state::Review>(d().state))
            << ::testing::PrintToString(m().errors);
    }
    // Send from the review: the creation request E.
    zorv::ReqId send() {
        // Needs the dialog to be in the review and the wallet's keys to be at hand. With locked
        // keys no creation request comes and at(0) throws, so the unlock test sends the message
        // itself.
        const std::size_t at = mark();
        ui(ostrelle_msg::Send{});
        const auto ids = liquid_since<zorv::request::CreateTx>(at);
        EXPECT_EQ(ids.size(), 1u) << ::testing::PrintToString(m().errors);
        return ids.at(0);
    }
    // Answers E with a finished transaction whose parts are empty, which is enough for the model
    // to go on to the broadcast F, and returns the broadcast's id.
    zorv::ReqId created(zorv::ReqId id) {
        const std::size_t at = mark();
        h.answer_liquid(id, zorv::response::CreateTx{zorv::created_tx::Final{{}, {}}});
        const auto ids = liquid_since<zorv::request::Broadcast>(at);
        EXPECT_EQ(ids.size(), 1u);
        return ids.at(0);
    }
    // The coins the creation request at `mark` spends.
    std::vector<std::pair<zorv::AccountId, elements::OutPoint>> inputs_since(std::size_t at) const {
        // Takes the first creation request after the mark. The coins keep their order in the
        // request, so comparing two results also compares the order of the inputs.
        for (const auto* l : since<effect::Liquid>(at)) {
            if (const auto* create = std::get_if<zorv::request::CreateTx>(&l->request)) {
                std::vector<std::pair<zorv::AccountId, elements::OutPoint>> coins;
                for (const auto& input : create->request->inputs) {
                    coins.emplace_back(input.account_id, input.outpoint);
                }
                return coins;
            }
        }
        // The failure does not stop the test. The empty list returned with it would equal another
        // empty list, so the caller checks that the first one has coins.
        ADD_FAILURE() << "no creation request";
        return {};
    }
};

// PrintTo turns both enums into positions in its texts, so a new enumerator must be put at the
// matching place there.
enum class Answer { A, B, C, D, E, F };
enum class When { Current, Stale, NoDialog };

// What one answer does, as the stale-answer table has it.
struct Expect {
    bool popup = false;                  // its failure text reached the error popup
    bool next_request = false;           // A, C: the pipe request; E: the broadcast
    bool stored = false;                 // a pipe was written and added to the wallet
    // Every row for a current dialog must set this: the test reads it with value(), which throws
    // when it is missing. The other rows leave it out, since their dialog is compared with its
    // earlier state or is gone.
    std::optional<std::size_t> state{};  // when current: the dialog's state afterwards
};

struct TableCase {
    Answer answer;
    When when;
    bool success;
    Expect expect;
};

// GoogleTest finds this function through the argument's namespace and uses it to name a failing
// row, for example "C stale failure", instead of printing the struct's bytes.
void PrintTo(const TableCase& c, std::ostream* out) {
    const char* whens[] = {"current", "stale", "no dialog"};
    *out << "ABCDEF"[static_cast<int>(c.answer)] << ' ' << whens[static_cast<int>(c.when)]
         << (c.success ? " success" : " failure");
}

// Positions of the alternatives in dialog::State, compared with state.index(). Reordering or
// inserting an alternative there shifts them, and these numbers must follow. No row ends in the
// alternative at 5, so it has no name here.
constexpr std::size_t kForm = 0, kDepositRequested = 1, kDepositState = 2, kPipeRequested = 3,
                      kReview = 4, kBroadcasting = 6, kSent = 7;

// The popup text expected for each failed request. It matches the failures the test gives below:
// status 451 for B, 403 with a message for D and the manager's "offline" for the rest.
std::string failure_text(Answer answer) {
    // Taken from the error itself, so the expected texts hold whatever wording what() puts around
    // "offline".
    const std::string manager = liquid_error("offline").error().what();
    switch (answer) {
        case Answer::A:
        case Answer::C:
            return "address loading failed: " + manager;
        case Answer::B:
            return "Ostrelle is not available in your country.";
        case Answer::D:
            return "Ostrelle declined this address: no such account";
        case Answer::E:
            return "transaction creation failed: " + manager;
        case Answer::F:
            return "broadcast failed: " + manager;
    }
    return {};
}

class OstrelleAnswers : public ::testing::TestWithParam<TableCase> {};

// Runs one row: lead the dialog to the pending request, make it stale or close it if the row says
// so, then give the answer and compare popup, next request, stored pipe and dialog state with the
// row.
TEST_P(OstrelleAnswers, AsTheStaleAnswerTableSays) {
    const TableCase& c = GetParam();
    Send t;  // it takes a deposit's steps too
    t.open();

    // Leads the dialog up to the request whose answer the case gives.
    std::function<void()> answer;
    // Only prepares the answer. It is given further down, after the dialog has been changed, and
    // that gap is what makes an answer stale. The successful result is built by a function, so it
    // is made only when the row wants success.
    const auto liquid_answer = [&](zorv::ReqId id, std::function<zorv::Result()> ok) {
        answer = [&t, id, ok = std::move(ok), success = c.success] {
            t.h.answer_liquid(id, success ? ok() : liquid_error("offline"));
        };
    };
    const auto http_answer = [&](HttpReqId id, std::string ok, http::HttpResult failed) {
        // The lambda owns both bodies and moves one of them out, hence mutable; it is meant to be
        // called once.
        answer = [&t, id, ok = std::move(ok), failed = std::move(failed),
                  success = c.success]() mutable {
            t.h.answer_http(id, success ? json_answer(std::move(ok)) : std::move(failed));
        };
    };
    Deposit& deposit = t;
    // Nested calls run from the inside out: for D, go_on() leaves C pending, refund() answers it,
    // and the id it returns is that of D, the request still open.
    switch (c.answer) {
        case Answer::A:
            liquid_answer(deposit.select(), address_answer);
            break;
        case Answer::B:
            // A deposit's answer needs only the address. The 451 is worded here as a country
            // block, unlike the same status on the rates request, which is shown as a plain HTTP
            // status.
            http_answer(deposit.address(deposit.select()),
                        R"({"depositAddress":")" + std::string(kTron) + R"("})",
                        status(451, "blocked"));
            break;
        case Answer::C:
            liquid_answer(t.go_on(), address_answer);
            break;
        case Answer::D:
            http_answer(t.refund(t.go_on()), send_pipe_json(), status(403, "no such account"));
            break;
        case Answer::E: {
            t.pipe(t.refund(t.go_on()));
            liquid_answer(t.send(), [] {
                return zorv::Result(zorv::response::CreateTx{zorv::created_tx::Final{{}, {}}});
            });
            break;
        }
        case Answer::F: {
            t.pipe(t.refund(t.go_on()));
            liquid_answer(t.created(t.send()), [] {
                return zorv::Result(
                    zorv::response::Broadcast{*elements::Txid::parse(std::string(64, 'a'))});
            });
            break;
        }
    }
    // The steps so far must not have reported anything, otherwise a popup found below could not be
    // put down to the answer under test.
    ASSERT_TRUE(t.m().errors.empty()) << ::testing::PrintToString(t.m().errors);

    // The dialog stays open in the same state but now waits under another id, so the pending
    // answer no longer belongs to it.
    if (c.when == When::Stale) t.d().request_id = dialog::RequestId::next();
    if (c.when == When::NoDialog) t.m().ostrelle.reset();
    // Copied after the change above, so for a stale row it holds the new id, and the comparison
    // below shows that the answer left it alone.
    const std::optional<dialog::Model> before = t.m().ostrelle;
    const std::size_t pipes = t.w().pipes.size();
    const std::size_t at = t.mark();
    base::log::ScopedCapture capture;
    answer();

    if (c.expect.popup) {
        // The whole list is compared, so a second popup beside the expected one fails the row as
        // well.
        EXPECT_EQ(t.m().errors, std::vector<std::string>{failure_text(c.answer)});
    } else {
        EXPECT_TRUE(t.m().errors.empty()) << ::testing::PrintToString(t.m().errors);
    }
    std::size_t next = 0;
    // The step after a created transaction is a broadcast, a Liquid request. For the other answers
    // the next step could only be an HTTP request; for B, D and F the rows expect none.
    if (c.answer == Answer::E) {
        next = t.liquid_since<zorv::request::Broadcast>(at).size();
    } else {
        next = t.since<effect::Http>(at).size();
    }
    EXPECT_EQ(next, c.expect.next_request ? 1u : 0u);
    // The write to the file and the entry in the wallet's list are checked separately, since one
    // could happen without the other.
    EXPECT_EQ(t.pipe_writes_since(at), c.expect.stored ? 1u : 0u);
    EXPECT_EQ(t.w().pipes.size(), pipes + (c.expect.stored ? 1 : 0));
    switch (c.when) {
        case When::Current:
            ASSERT_TRUE(t.m().ostrelle.has_value());
            EXPECT_EQ(t.d().state.index(), c.expect.state.value());
            break;
        case When::Stale:
            ASSERT_TRUE(t.m().ostrelle.has_value());
            EXPECT_EQ(t.d().state, before->state);
            EXPECT_EQ(t.d().request_id, before->request_id);
            EXPECT_EQ(t.d().last_pipe, before->last_pipe);
            break;
        case When::NoDialog:
            EXPECT_FALSE(t.m().ostrelle.has_value());
            break;
    }
    // This failure gets no popup according to its row, so the log is the one place where it can be
    // found.
    if (c.answer == Answer::D && c.when == When::Stale && !c.success) {
        EXPECT_NE(capture.sink().text().find("Ostrelle pipe failed: " + failure_text(c.answer)),
                  std::string::npos);
    }
}

TableCase row(Answer answer, When when, bool success, Expect expect) {
    return {answer, when, success, expect};
}

using enum Answer;
using enum When;
// Six answers, three situations and two outcomes make 36 rows. A field that a row leaves out keeps
// its default, so {} means that nothing visible happens. Note that A goes on to the pipe request
// even without a dialog while C does not, and that a stale failure of E or F still gets a popup
// while one without a dialog stays silent.
INSTANTIATE_TEST_SUITE_P(
    Table, OstrelleAnswers,
    ::testing::Values(
        // A receive address: the pipe is asked for whatever became of the dialog.
        row(A, Current, true, {.next_request = true, .state = kDepositRequested}),
        row(A, Current, false, {.popup = true, .state = kForm}),
        row(A, Stale, true, {.next_request = true}), row(A, Stale, false, {.popup = true}),
        row(A, NoDialog, true, {.next_request = true}), row(A, NoDialog, false, {.popup = true}),
        // B deposit pipe: stored whatever became of the dialog.
        row(B, Current, true, {.stored = true, .state = kDepositState}),
        row(B, Current, false, {.popup = true, .state = kForm}),
        row(B, Stale, true, {.stored = true}), row(B, Stale, false, {.popup = true}),
        row(B, NoDialog, true, {.stored = true}), row(B, NoDialog, false, {.popup = true}),
        // C refund address: a stale one still asks for the pipe; its failure says nothing.
        row(C, Current, true, {.next_request = true, .state = kPipeRequested}),
        row(C, Current, false, {.popup = true, .state = kForm}),
        row(C, Stale, true, {.next_request = true}), row(C, Stale, false, {}),
        row(C, NoDialog, true, {}), row(C, NoDialog, false, {}),
        // D send pipe.
        row(D, Current, true, {.state = kReview}),
        row(D, Current, false, {.popup = true, .state = kForm}), row(D, Stale, true, {}),
        row(D, Stale, false, {}), row(D, NoDialog, true, {}), row(D, NoDialog, false, {}),
        // E created transaction.
        row(E, Current, true, {.next_request = true, .state = kBroadcasting}),
        row(E, Current, false, {.popup = true, .state = kReview}), row(E, Stale, true, {}),
        row(E, Stale, false, {.popup = true}), row(E, NoDialog, true, {}),
        row(E, NoDialog, false, {}),
        // F broadcast: the send's pipe is stored only for the current answer.
        row(F, Current, true, {.stored = true, .state = kSent}),
        row(F, Current, false, {.popup = true, .state = kReview}), row(F, Stale, true, {}),
        row(F, Stale, false, {.popup = true}), row(F, NoDialog, true, {}),
        row(F, NoDialog, false, {})));

// The service answers a Tron request with an Ethereum address. Coins sent there from Tron would
// not arrive, so the model must refuse it, return to the form and keep nothing, neither in the
// file nor in the wallet's list.
TEST(OstrelleDeposit, AnAddressOfAnotherChainStoresNothing) {
    Deposit t;
    t.open();
    const HttpReqId id = t.address(t.select());
    const std::size_t at = t.mark();
    t.h.answer_http(id, json_answer(R"({"depositAddress":")" + std::string(kEthereum) + R"("})"));
    EXPECT_EQ(t.m().errors, std::vector<std::string>{
                                "Ostrelle sent a deposit address that is not a Tron address"});
    EXPECT_EQ(t.d().state, dialog::State{dialog::state::Form{}});
    EXPECT_EQ(t.pipe_writes_since(at), 0u);
    EXPECT_TRUE(t.w().pipes.empty());
}

// The first selection stores the pipe; the second finds it in the wallet's list and shows the
// deposit page directly, without asking the account for another address.
TEST(OstrelleDeposit, TheStoredPipeIsShownAgainWithoutARequest) {
    Deposit t;
    t.open();
    t.h.answer_http(t.address(t.select()),
                    json_answer(R"({"depositAddress":")" + std::string(kTron) + R"("})"));
    EXPECT_EQ(t.w().pipes, (std::vector<ostrelle::Pipe>{
                               {Chain::Tron, std::string(kTron), Chain::Liquid, kOwnAddress}}));
    // The mark 0 covers the whole run, and the last write in it must be the pipe's. Key and value
    // are compared with what pipe_entry makes, so this checks that the right entry goes to the
    // right wallet, not how it is encoded.
    const auto& write = std::get<kv::Update>(t.since<effect::Kv>(0).back()->request);
    const auto entry = velmarin_wallet::wallet_file::pipe_entry(t.w().pipes.front());
    EXPECT_EQ(write.db, kSendWallet);
    EXPECT_EQ(write.key, entry.key);
    EXPECT_EQ(write.value, entry.value);

    t.ui(ostrelle_msg::Back{});
    // Taken after Back, so the Liquid request of the first selection is not counted.
    const std::size_t at = t.mark();
    t.ui(ostrelle_msg::SelectChain{ui::TetherChain::Tron});
    EXPECT_TRUE(t.since<effect::Liquid>(at).empty());
    EXPECT_EQ(t.d().state,
              (dialog::State{dialog::state::Deposit{Chain::Tron, std::string(kTron)}}));
}

TEST(OstrelleStorePipe, AFailedWriteIsReportedAndThePipeKept) {
    Deposit t;
    t.open();
    const ostrelle::Pipe pipe{Chain::Solana, std::string(kSolana), Chain::Liquid, kOwnAddress};
    // A wallet that is not open: the write fails at once, and no list gets the pipe.
    auto& none = t.h.run([&](Model& m, Effects& e) { m.store_pipe(DbId{9}, pipe, e); });
    EXPECT_TRUE(effects_of<effect::Kv>(none).empty());
    EXPECT_EQ(t.m().errors,
              std::vector<std::string>{"can't save the Ostrelle address: the file is not open"});
    EXPECT_TRUE(t.w().pipes.empty());

    t.m().errors.clear();
    auto& written = t.h.run([&](Model& m, Effects& e) { m.store_pipe(kSendWallet, pipe, e); });
    const auto writes = effects_of<effect::Kv>(written);
    ASSERT_EQ(writes.size(), 1u);
    // The write was issued, and only its answer fails. By then the pipe is already in the wallet's
    // list and it stays there, so the address can still be shown while the wallet is open.
    t.h.answer_kv(writes[0]->id, std::unexpected(kv::Error{kv::NotOpen{}}));
    ASSERT_EQ(t.m().errors.size(), 1u);
    // Only the start is compared; what follows is the storage error's own wording.
    EXPECT_EQ(t.m().errors[0].rfind("can't save the Ostrelle address: ", 0), 0u);
    EXPECT_EQ(t.w().pipes, std::vector<ostrelle::Pipe>{pipe});
}

// A failed creation or broadcast goes back to the review, and Send again spends the same coins.
TEST(OstrelleSend, ARetrySpendsTheReviewedCoins) {
    Send t;
    t.open();
    t.pipe(t.refund(t.go_on()));
    std::size_t at = t.mark();
    const zorv::ReqId first = t.send();
    // The coins chosen for the review. Each later attempt is measured against this list.
    const auto inputs = t.inputs_since(at);
    ASSERT_FALSE(inputs.empty());
    t.h.answer_liquid(first, liquid_error("offline"));
    EXPECT_TRUE(std::holds_alternative<dialog::state::Review>(t.d().state));

    at = t.mark();
    const zorv::ReqId second = t.send();
    EXPECT_EQ(t.inputs_since(at), inputs);
    // The second attempt gets as far as the broadcast before it fails, so both ways back to the
    // review are covered.
    t.h.answer_liquid(t.created(second), liquid_error("offline"));
    EXPECT_TRUE(std::holds_alternative<dialog::state::Review>(t.d().state));

    // More coins meanwhile change nothing of the reviewed send.
    t.w()
        .accounts.at(Account::P2wpkh)
        .utxos.push_back(
            build::liquid_coin(build::txid(0x77), 0, usdt(), 900 * kUsdt, 0, Network::Mainnet));
    at = t.mark();
    t.send();
    EXPECT_EQ(t.inputs_since(at), inputs);
    // One error for the failed creation and one for the failed broadcast; the third attempt is
    // left pending and adds none.
    EXPECT_EQ(t.m().errors.size(), 2u);
}

// The first half follows a send to its end and checks that the pipe is stored only there. The
// second half gives an overlong address, which must show up in the log shortened before the model
// refuses it.
TEST(OstrelleSend, ThePipeIsStoredOnceSentAndLoggedEscapedAndCut) {
    Send t;
    t.open();
    const HttpReqId id = t.refund(t.go_on());
    base::log::ScopedCapture capture;
    t.h.answer_http(id, json_answer(send_pipe_json()));
    EXPECT_NE(
        capture.sink().text().find("Ostrelle pipe Liquid -> tron \"" + deposit_address() + "\""),
        std::string::npos)
        << capture.sink().text();
    // Taken before Send, so the single pipe write counted below falls between pressing Send and
    // the answered broadcast.
    const std::size_t at = t.mark();
    t.h.answer_liquid(t.created(t.send()),
                      zorv::response::Broadcast{*elements::Txid::parse(std::string(64, 'b'))});
    // The 300 seconds are the pipe's own expectedSeconds; the rates would have given 240.
    EXPECT_EQ(t.d().state,
              (dialog::State{dialog::state::Sent{Chain::Tron, std::string(64, 'b'), 300}}));
    EXPECT_EQ(t.pipe_writes_since(at), 1u);
    EXPECT_EQ(t.w().pipes, (std::vector<ostrelle::Pipe>{{Chain::Liquid, deposit_address(),
                                                         Chain::Tron, std::string(kTron)}}));

    // A long answer is logged escaped and cut to 128 characters before any check refuses it.
    Send other;
    other.open();
    const HttpReqId long_id = other.refund(other.go_on());
    const std::string long_address = "q\\" + std::string(300, 'q');
    base::log::ScopedCapture second;
    // The body carries the backslash doubled, as JSON needs, so the decoded address is q, one
    // backslash and 300 more q's.
    other.h.answer_http(long_id, json_answer(send_pipe_json("q\\\\" + std::string(300, 'q'))));
    const std::string logged = second.sink().text();
    // The cut counts decoded characters: q, the backslash and 126 q's make 128. The log then
    // writes the backslash as two, so the quoted text is one character longer than the limit.
    EXPECT_NE(logged.find("Ostrelle pipe Liquid -> tron \"q\\\\" + std::string(126, 'q') + "\"…"),
              std::string::npos)
        << logged;
    // A run of 127 q's anywhere in the log would mean that the cut came too late or that another
    // line printed the address in full.
    EXPECT_EQ(logged.find(std::string(127, 'q')), std::string::npos);
    EXPECT_EQ(other.d().state, dialog::State{dialog::state::Form{}});
    EXPECT_EQ(other.m().errors.size(), 1u);
}

// Send waits for the wallet's keys: a cancelled prompt says nothing, a failure is reported, and
// keys that come after the dialog closed do nothing.
TEST(OstrelleSend, BehindTheKeyUnlock) {
    // A mainnet wallet whose keys are locked, with the given number of wrong PIN entries already
    // on record. It holds 500 USDt to send and 100,000 units of L-BTC for the network fee, so the
    // sends reach the review and stop only at the keys.
    const auto locked = [](std::uint32_t wrong_pins) {
        SendWallet s(WalletContent(Network::Mainnet).locked(wrong_pins).liquid(Account::P2wpkh));
        s.start(Account::P2wpkh);
        s.coin(Account::P2wpkh, usdt(), 500 * kUsdt)
            .coin(Account::P2wpkh, lbtc(Network::Mainnet), 100'000);
        s.entry(usdt(), "USDt", 8);
        return s;
    };
    {
        Send t(locked(0));
        t.open();
        t.pipe(t.refund(t.go_on()));
        auto& asked = t.ui(ostrelle_msg::Send{});
        // Nothing may be created before the keys are there, so pressing Send gives no Liquid
        // request, only the prompt.
        EXPECT_TRUE(effects_of<effect::Liquid>(asked).empty());
        ASSERT_TRUE(t.m().pin_prompt.has_value());
        EXPECT_EQ(t.m().pin_prompt->purpose, "sign the transaction");
        t.h.ui(ui::msg::EnterPin{ui::enter_pin_msg::Cancel{}});
        EXPECT_TRUE(t.m().errors.empty());
        EXPECT_TRUE(std::holds_alternative<dialog::state::Review>(t.d().state));
    }
    {
        // With three wrong entries on record Send reports an error at once; the dialog stays in
        // the review and nothing is created.
        Send t(locked(3));
        t.open();
        t.pipe(t.refund(t.go_on()));
        auto& asked = t.ui(ostrelle_msg::Send{});
        EXPECT_TRUE(effects_of<effect::Liquid>(asked).empty());
        EXPECT_EQ(t.m().errors.size(), 1u);
        EXPECT_TRUE(std::holds_alternative<dialog::state::Review>(t.d().state));
    }
    {
        Send t(locked(0));
        t.open();
        t.pipe(t.refund(t.go_on()));
        t.ui(ostrelle_msg::Send{});
        ASSERT_TRUE(t.m().pin_prompt.has_value());
        // The dialog is closed while the prompt is still waiting, so the prompt's action outlives
        // the dialog it was made for.
        t.ui(ostrelle_msg::Close{});
        ASSERT_FALSE(t.m().ostrelle.has_value());
        auto& keys = t.h.run([](Model& m, Effects& e) {
            // The action is moved out first because reset() destroys the prompt that holds it.
            // Calling it then plays the part of keys arriving late: it must notice that the dialog
            // is gone and produce neither effects nor errors.
            auto action = std::move(m.pin_prompt->action);
            m.pin_prompt.reset();
            (*action)(m, e, {});
        });
        EXPECT_TRUE(keys.empty());
        EXPECT_TRUE(t.m().errors.empty());
    }
    {
        // The wallet closed while the prompt waits: the dialog goes with it, and nothing of it
        // stays on the page stack.
        Send t(locked(0));
        t.open();
        t.pipe(t.refund(t.go_on()));
        t.ui(ostrelle_msg::Send{});
        t.h.ui(ui::msg::Main{ui::main_msg::CloseWallet{0}});
        EXPECT_FALSE(t.m().ostrelle.has_value());
        // A confirmation page left on the stack would show a send whose wallet is no longer open.
        for (const auto& page : t.m().view()) {
            EXPECT_FALSE(std::holds_alternative<ui::page::OstrelleConfirm>(page));
        }
    }
}

}  // namespace
}  // namespace velmarin_desktop::model::testing
