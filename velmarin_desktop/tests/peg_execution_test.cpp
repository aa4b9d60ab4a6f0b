// A peg order through the real application model: the receiving address, the server's order on
// the wire, the funding transaction signed, recorded and broadcast, every answer that comes for
// another stage or after Close, the order records in memory and in the wallet files, and Send
// behind the key unlock.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "generated/velmarin_desktop/model_texts.h"
#include "platform/base/src/hex.h"
#include "platform/base/src/log.h"
#include "platform/crypto/src/hash.h"
#include "testing/harnesses/model_harness/src/pin_answers.h"
#include "testing/support/temp_dir/src/temp_dir.h"
#include "velmarin_desktop/tests/peg_fixture.h"
#include "velmarin_desktop/tests/server_fixture.h"
#include "velmarin_wallet/src/kv_man.h"

namespace velmarin_desktop::model::testing {
namespace {

using namespace peg_test;
using namespace testing_model_harness;
using ui::Chain;
namespace msg = ui::peg_msg;
namespace kv = velmarin_wallet::kv_man;
namespace zorv = velmarin_wallet::zorv_mng;
namespace bdk = velmarin_wallet::bdk_mng;
namespace server = velmarin_wallet::server;
namespace ws_mng = velmarin_wallet::ws_mng;
namespace wf = velmarin_wallet::wallet_file;
namespace amp0 = velmarin_wallet::amp0;

// The wall clock the fixture gives the harness, in milliseconds. Orders and their records must
// carry this exact value, so a creation time taken from anywhere else, such as the 1 that
// peg_answer puts in created_at, fails the comparisons.
constexpr std::uint64_t kNow = 1'700'000'000'123;  // ms
const char* const kPin = "482913";

std::chrono::system_clock::time_point at_ms(std::uint64_t ms) {
    return std::chrono::system_clock::time_point{std::chrono::milliseconds(ms)};
}

// The answers of the managers, built in place: GCC 12 takes parts of a moved answer for unset
// through the converting constructors.
template <class Answer, class Result>
Result answer(auto fill) {
    // The first tag selects the value side of the result and the second selects the alternative
    // inside it, which is built empty and then written through the reference that fill receives.
    // The finished answer is thus never moved into the variant.
    Result result(std::in_place, std::in_place_type<Answer>);
    fill(std::get<Answer>(*result));
    return result;
}
zorv::Result liquid_address_answer(const std::string& text) {
    // The parse result is dereferenced without a check, so the text must be a valid address. The
    // fixture's own addresses are; malformed ones belong in peg_answer, where the model does the
    // parsing.
    return zorv::response::Address{*elements::Address::parse(text), 0};
}
bdk::Result btc_address_answer(const std::string& text) {
    return bdk::response::Address{*bitcoin::Address::parse(text), 0};
}
zorv::Result liquid_created(elements::Transaction tx) {
    return answer<zorv::response::CreateTx, zorv::Result>([&](auto& a) {
        // tx is this helper's own by-value copy, captured by reference, so it can be moved out
        // here. Callers that still need the id of the transaction keep their own object and read
        // it from there.
        a.tx = zorv::created_tx::Final{std::move(tx), {}};
    });
}
bdk::Result btc_created(bitcoin::Transaction tx) {
    return answer<bdk::response::CreateTx, bdk::Result>(
        [&](auto& a) { a.tx = bdk::created_tx::Final{std::move(tx)}; });
}
zorv::Result liquid_sent(const bitcoin::Txid& txid) {
    return answer<zorv::response::Broadcast, zorv::Result>([&](auto& a) { a.txid = txid; });
}
bdk::Result btc_sent(const bitcoin::Txid& txid) {
    return answer<bdk::response::Broadcast, bdk::Result>([&](auto& a) { a.txid = txid; });
}
zorv::Result liquid_error(std::string text) {
    // The text comes back inside a longer message, for example "no coins" as the err argument of
    // tx_creation, so each caller picks a wording that it can find again in the model's errors.
    return std::unexpected(zorv::Error{zorv_purse::error::Generic{std::move(text)}});
}

// A funding transaction whose id is told apart by its lock time.
elements::Transaction liquid_tx(std::uint32_t lock_time = 7) {
    elements::Transaction tx;
    tx.lock_time = lock_time;
    return tx;
}
bitcoin::Transaction btc_tx(std::uint32_t lock_time = 7) {
    bitcoin::Transaction tx;
    tx.lock_time = lock_time;
    return tx;
}

std::string peg_answer(const std::string& order_id, const std::string& peg_addr) {
    // The server's Ok answer to a Peg request. Both arguments are pasted between quotes without
    // escaping, so they must hold no quote or backslash. A bad address such as "2N" still gives
    // well-formed JSON, which lets it reach the model's address check instead of failing as JSON.
    return R"({"Ok":{"Peg":{"order_id":")" + order_id + R"(","peg_addr":")" + peg_addr +
           R"(","created_at":1,"expires_at":2,"recv_amount":null}}})";
}

Wallets flow_wallets() {
    // Two newly built wallets, which the tests look up as DbId 1 and DbId 2. Every call builds
    // them again, so a test or a table case may clear accounts or erase a wallet without touching
    // the next one.
    return wallets_of(savings().take(), spending().take());
}

// The common flow of the tests: take a mark, send a message to the model, find the effects
// recorded since that mark, and answer them by their ids. The fixture changes the model in place
// through short accessors, while the finders read the harness's growing list of effects and never
// remove from it, so a mark stays valid for the whole test.
struct PegFlow : ::testing::Test {
    PegFlow() : h(accepted()) {
        m().wallets = flow_wallets();
        m().selected_wallet = 0;
        h.set_time(std::chrono::seconds(10), at_ms(kNow));
        ws[1] = ready_server(h, 1);
        ws[2] = ready_server(h, 2);
        // Taken last, after both links have been made ready, so that whatever was sent while
        // setting them up is not counted by status_requests.
        status_from = mark();
    }

    Model& m() { return h.model(); }
    // Valid only while the dialog is open: Close empties the optional, and reading through it then
    // is undefined. Tests that closed the dialog look at m().peg itself.
    peg::Model& d() { return *m().peg; }
    // Throws when the wallet was erased, so a test that closes a wallet must put it back before it
    // uses this accessor for that id again.
    wallet::Wallet& w(std::uint64_t id) { return m().wallets.at(DbId{id}); }
    Effects& ui(ui::UiPeg message) { return h.ui(ui::msg::Peg{std::move(message)}); }
    // The number of effects recorded so far, which is also the index the next one will get. Passed
    // to a finder, it leaves out everything that happened earlier.
    std::size_t mark() const { return h.all_effects().size(); }

    void open() {
        h.ui(ui::msg::Main{ui::main_msg::Peg{}});
        ASSERT_TRUE(m().peg.has_value());
        // The selectors are part of the dialog, which Close destroys, so they are set again for
        // each new dialog. The assertion above returns from this helper alone, not from the test
        // that called it, but it does keep this line from reading an empty optional.
        d().selectors = fixed.selectors();
    }
    // The form filled in: from `from` to `to`, 0.1 sent.
    void fill(ui::PegChoiceId from, ui::PegChoiceId to, std::string address = {}) {
        open();
        ui(msg::SetFrom{from});
        ui(msg::SetTo{to});
        // An empty address sends no message at all, which is the case where the receiving side is
        // a wallet and the address has to come from that wallet.
        if (!address.empty()) ui(msg::SetAddress{address});
        ui(msg::SetSendAmount{"0.1"});
    }

    // The effects of kind E since `from`, in order, with their positions.
    template <class E>
    std::vector<std::pair<std::size_t, const E*>> since(std::size_t from) const {
        std::vector<std::pair<std::size_t, const E*>> found;
        const auto& all = h.all_effects();
        // The index is the position in the whole list and not an offset from the mark. Positions
        // found by separate calls can therefore be compared, which is how a test shows that a
        // record was written before the broadcast.
        for (std::size_t i = from; i < all.size(); ++i) {
            if (const auto* typed = std::get_if<E>(all[i])) found.emplace_back(i, typed);
        }
        return found;
    }
    template <class Request, class E>
    std::vector<std::pair<std::size_t, const E*>> requests(std::size_t from) const {
        std::vector<std::pair<std::size_t, const E*>> found;
        for (const auto& [i, e] : since<E>(from)) {
            // Liquid, Bitcoin and key-value effects carry a variant of requests, so the effect's
            // type alone does not tell an address request from a broadcast; the alternative has to
            // match too.
            if (std::holds_alternative<Request>(e->request)) found.emplace_back(i, e);
        }
        return found;
    }
    template <class Request>
    zorv::ReqId liquid_request(std::size_t from) const {
        const auto found = requests<Request, effect::Liquid>(from);
        // Exactly one request is expected: a second would mean that the model asked twice. On a
        // mismatch the test goes on with the last one found, or with id 0 when there is none, so
        // that the failure is reported without reading an empty vector.
        EXPECT_EQ(found.size(), 1u);
        return found.empty() ? 0 : found.back().second->id;
    }
    template <class Request>
    bdk::ReqId btc_request(std::size_t from) const {
        const auto found = requests<Request, effect::Bitcoin>(from);
        EXPECT_EQ(found.size(), 1u);
        return found.empty() ? 0 : found.back().second->id;
    }
    std::vector<std::pair<std::size_t, const kv::Update*>> kv_writes(std::size_t from) const {
        std::vector<std::pair<std::size_t, const kv::Update*>> out;
        for (const auto& [i, e] : since<effect::Kv>(from)) {
            // Other requests to the key-value manager are skipped; only updates count as records
            // being written.
            if (const auto* update = std::get_if<kv::Update>(&e->request)) {
                out.emplace_back(i, update);
            }
        }
        return out;
    }

    // The requests sent on wallet `id`'s link since `from`, in order.
    std::vector<SentRequest> sent_on(std::uint64_t id, std::size_t from) const {
        std::vector<SentRequest> found;
        for (const auto& [i, e] : since<effect::Ws>(from)) {
            const auto* send = std::get_if<ws_mng::Send>(&e->command);
            // Commands other than a text message on this wallet's link are passed over, and so is
            // text that does not parse as a request. The link id is compared because both wallets
            // share one list of effects.
            const auto* text = send ? std::get_if<ws_mng::Text>(&send->message) : nullptr;
            if (e->id != ws.at(id) || text == nullptr) continue;
            if (auto request = parse_request(text->data)) found.push_back(std::move(*request));
        }
        return found;
    }
    // The Peg request sent on wallet `id`'s link since `from`: its id on the wire and payload.
    std::pair<std::int64_t, std::string> sent_peg(std::uint64_t id, std::size_t from) const {
        std::vector<std::pair<std::int64_t, std::string>> found;
        for (const auto& request : sent_on(id, from)) {
            if (request.method == "Peg") {
                // parse_request splits the method from its payload. They are joined again here, so
                // that a test can compare the whole request body with one literal, including the
                // fields that are null.
                found.emplace_back(request.id, R"({"Peg":)" + request.payload + "}");
            }
        }
        EXPECT_EQ(found.size(), 1u);
        return found.empty() ? std::pair<std::int64_t, std::string>{} : found.back();
    }
    void server_answers(std::uint64_t id, std::int64_t request, std::string_view result) {
        // The id ties the answer to one request on the link. Passing the id of an earlier request
        // is how the tests imitate an answer that comes late.
        h.send(runtime::msg::Ws{ws.at(id),
                                ws_mng::Received{ws_mng::Text(answer_text(request, result))}});
    }
    // Continue, then the receiving wallet's address `address`, then the server's order.
    void order(std::string address, std::string peg_addr, std::uint8_t order = 9) {
        // One mark covers both steps, because the order goes out while the address answer is being
        // handled. The helper expects a form filled from wallet 1 to wallet 2; with a typed
        // address there would be no address request to find.
        const auto before = mark();
        ui(msg::Continue{});
        // Read while the state is still Requesting; in any other state std::get throws. A peg-in
        // pays out on Liquid and a peg-out on Bitcoin, so this flag tells which manager was asked
        // for the address.
        const bool liquid = std::get<peg::state::Requesting>(d().state).pending.peg_in;
        if (liquid) {
            h.answer_liquid(liquid_request<zorv::request::Address>(before),
                            liquid_address_answer(address));
        } else {
            h.answer_bitcoin(btc_request<bdk::request::Address>(before),
                             btc_address_answer(address));
        }
        const auto [id, payload] = sent_peg(1, before);
        server_answers(1, id, peg_answer(build::order_id(order).to_string(), peg_addr));
    }

    // Throws unless the server's order has been taken, so stage() works only between that answer
    // and the Sent state. After a successful broadcast the tests look at d().state directly.
    peg::Order& created() { return std::get<peg::state::Created>(d().state).order; }
    ui::TxStage stage() { return created().tx_stage; }

    // The wallet of each order status request sent since `status_from`, by wallet.
    std::vector<std::string> status_requests() const {
        std::vector<std::string> out;
        // The map is walked by wallet id, so the result is sorted by wallet and not by time of
        // sending. A repeated request shows up as a repeated entry: {"1", "2"} means one request
        // for each wallet, however many times the order was funded.
        for (const auto& [wallet, link] : ws) {
            for (const auto& request : sent_on(wallet, status_from)) {
                if (request.method == "PegStatus") out.push_back(std::to_string(wallet));
            }
        }
        return out;
    }

    Harness h;
    std::map<std::uint64_t, ws_mng::WsId> ws;
    std::size_t status_from = 0;
    FixedFeeSelectors fixed;
    // The four addresses are made from different last arguments, 0x51 to 0x54, so a peg address
    // used where a payout address belongs fails the comparison. The Liquid ones are confidential,
    // which the model demands of a peg address.
    const std::string liquid_peg_addr =
        liquid_address(AddressKind::P2wpkh, Network::Testnet, true, 0x51);
    const std::string btc_peg_addr = btc_address(AddressKind::P2tr, Network::Testnet, 0x52);
    const std::string btc_payout = btc_address(AddressKind::P2tr, Network::Testnet, 0x53);
    const std::string liquid_payout =
        liquid_address(AddressKind::P2wpkh, Network::Testnet, true, 0x54);
};

wf::Peg record(std::uint8_t order, bool peg_in, bool sender, bool receiver, std::string peg_addr,
               std::string recv_addr, std::optional<std::string> txid) {
    // The record a wallet should hold for one order. The flags say which side this wallet is on:
    // with both parties in the program the two records differ in sender, receiver and txid, and
    // only the sender's carries the funding txid.
    return wf::Peg{build::order_id(order),
                   wf::PegValue{peg_in, sender, receiver, std::move(peg_addr), std::move(recv_addr),
                                kNow, std::move(txid)}};
}

TEST_F(PegFlow, WalletToWalletKeepsBothRecordsBeforeTheBroadcast) {
    // Liquid to Bitcoin is a peg-out, so the server's peg address is a Liquid one, paid by wallet
    // 1, and the payout address is a Bitcoin one, supplied by wallet 2.
    fill(side(1, Chain::Liquid), side(2, Chain::Bitcoin));
    auto before = mark();
    ui(msg::Continue{});
    // The receiving wallet's address comes first: wallet 2's Bitcoin payout account.
    const auto address_id = btc_request<bdk::request::Address>(before);
    const auto* asked = requests<bdk::request::Address, effect::Bitcoin>(before).at(0).second;
    EXPECT_EQ(std::get<bdk::request::Address>(asked->request).account_id,
              w(2).btc_accounts.at(BtcAccount::P2tr).account_id);
    // The payout address is a field of the order, so nothing may go to the server until the wallet
    // has supplied it.
    EXPECT_TRUE(since<effect::Ws>(before).empty());
    before = mark();
    h.answer_bitcoin(address_id, btc_address_answer(btc_payout));
    // Then the order, through the sending wallet's link, with the chosen payout rate.
    const auto [request_id, payload] = sent_peg(1, before);
    // The amount typed in the form is not sent to the server: send_amount stays null although the
    // form holds 0.1. The payout rate is sent because this order pays out on Bitcoin.
    EXPECT_EQ(payload, R"({"Peg":{"recv_addr":")" + btc_payout +
                           R"(","send_amount":null,"peg_in":false,"device_key":null,)"
                           R"("peg_out_amounts":null,"fee_rate":2.5,"blocks":null}})");
    before = mark();
    server_answers(1, request_id, peg_answer(build::order_id(9).to_string(), liquid_peg_addr));
    // Nothing is kept before the funding transaction exists.
    EXPECT_TRUE(kv_writes(before).empty());
    ASSERT_EQ(stage(), ui::TxStage::Ready);
    // The creation time is the model's own clock and not the server's created_at, which is 1 in
    // the answer above.
    EXPECT_EQ(created().created_at, kNow);
    EXPECT_EQ(created().peg_addr, liquid_peg_addr);

    before = mark();
    ui(ui::page_msg::Send{});
    ASSERT_EQ(stage(), ui::TxStage::Signing);
    const auto create_id = liquid_request<zorv::request::CreateTx>(before);
    before = mark();
    const elements::Transaction tx = liquid_tx();
    h.answer_liquid(create_id, liquid_created(tx));
    ASSERT_EQ(stage(), ui::TxStage::Sending);
    const std::string txid = elements::txid(tx).to_string();
    const auto writes = kv_writes(before);
    const auto broadcasts = requests<zorv::request::Broadcast, effect::Liquid>(before);
    ASSERT_EQ(writes.size(), 2u);
    // The later of the two writes is compared with the broadcast, which covers the earlier one as
    // well because the finder keeps the order of the effects.
    ASSERT_EQ(broadcasts.size(), 1u);
    // Both records are queued before the broadcast: a failed one leaves them kept.
    EXPECT_LT(writes[1].first, broadcasts[0].first);
    const wf::Peg sent = record(9, false, true, false, liquid_peg_addr, btc_payout, txid);
    const wf::Peg received =
        record(9, false, false, true, liquid_peg_addr, btc_payout, std::nullopt);
    const auto row_of = [](const wf::Peg& peg) { return wf::peg_entry(peg); };
    EXPECT_EQ(writes[0].second->db, DbId{1});
    EXPECT_EQ(writes[0].second->key, row_of(sent).key);
    EXPECT_EQ(writes[0].second->value, row_of(sent).value);
    EXPECT_EQ(writes[1].second->db, DbId{2});
    EXPECT_EQ(writes[1].second->value, row_of(received).value);
    EXPECT_EQ(w(1).pegs, std::vector<wf::Peg>{sent});
    EXPECT_EQ(w(2).pegs, std::vector<wf::Peg>{received});
    // One status request for each wallet that got a record, each on that wallet's own link.
    EXPECT_EQ(status_requests(), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(std::get<zorv::request::Broadcast>(broadcasts[0].second->request).electrum_id,
              w(1).accounts.at(Account::P2wpkh).electrum_id);

    h.answer_liquid(broadcasts[0].second->id, liquid_sent(elements::txid(tx)));
    // The flag in the state is false for this peg-out and true for the peg-in of the next test,
    // while the page shown for this same peg-out carries true. The two flags do not mean the same
    // and must not be compared with each other.
    EXPECT_EQ(std::get<peg::state::Sent>(d().state), (peg::state::Sent{txid, false}));
    EXPECT_EQ(m().view().back(), ui::UiPage(ui::page::PegSent{txid, true}));
    EXPECT_TRUE(m().errors.empty());
    ui(ui::page_msg::Close{});
    EXPECT_FALSE(m().peg.has_value());
}

TEST_F(PegFlow, WalletToAnAddressKeepsOnlyTheSendersRecord) {
    open();
    // A peg-in: the fee estimates first.
    auto before = mark();
    // Choosing a Bitcoin sender is what triggers the request for fee estimates; no further message
    // is needed. They are answered before Continue, so the funding transaction can be built with a
    // rate.
    ui(msg::SetFrom{side(1, Chain::Bitcoin)});
    const auto estimates = btc_request<bdk::request::FeeEstimates>(before);
    h.answer_bitcoin(estimates, answer<bdk::response::FeeEstimates, bdk::Result>([](auto& a) {
                         a.estimates = {2'000, 1'000, 500};
                     }));
    EXPECT_EQ(d().estimates.at(DbId{1}), peg::Estimates(peg::estimates::Ready{2'000, 1'000, 500}));
    ui(msg::SetTo{ui::peg_choice::Address{}});
    // The spaces around the address are deliberate: the payload below must hold the address
    // without them, so the order is checked to use the trimmed text.
    ui(msg::SetAddress{" " + liquid_payout + " "});
    ui(msg::SetSendAmount{"0.1"});
    before = mark();
    ui(msg::Continue{});
    // No address to ask for: the order at once, without a payout rate.
    EXPECT_TRUE((requests<zorv::request::Address, effect::Liquid>(before).empty()));
    const auto [request_id, payload] = sent_peg(1, before);
    // The payout goes to Liquid here, so fee_rate is null even though estimates for the sending
    // side are loaded: those serve the funding transaction and are not part of the order.
    EXPECT_EQ(payload, R"({"Peg":{"recv_addr":")" + liquid_payout +
                           R"(","send_amount":null,"peg_in":true,"device_key":null,)"
                           R"("peg_out_amounts":null,"fee_rate":null,"blocks":null}})");
    server_answers(1, request_id, peg_answer(build::order_id(4).to_string(), btc_peg_addr));
    ASSERT_EQ(stage(), ui::TxStage::Ready);

    before = mark();
    ui(ui::page_msg::Send{});
    const auto create_id = btc_request<bdk::request::CreateTx>(before);
    before = mark();
    const bitcoin::Transaction tx = btc_tx();
    h.answer_bitcoin(create_id, btc_created(tx));
    // The id as explorers show it: the hash of the transaction without its witness, its bytes
    // reversed, in lower-case hex.
    const std::string txid =
        base::to_hex_reversed(crypto::sha256d(bitcoin::serialize_without_witness(tx)).bytes);
    ASSERT_EQ(txid, bitcoin::txid(tx).to_string());
    const auto writes = kv_writes(before);
    const auto broadcasts = requests<bdk::request::Broadcast, effect::Bitcoin>(before);
    ASSERT_EQ(writes.size(), 1u);
    ASSERT_EQ(broadcasts.size(), 1u);
    EXPECT_LT(writes[0].first, broadcasts[0].first);
    const wf::Peg sent = record(4, true, true, false, btc_peg_addr, liquid_payout, txid);
    EXPECT_EQ(writes[0].second->value, wf::peg_entry(sent).value);
    EXPECT_EQ(w(1).pegs, std::vector<wf::Peg>{sent});
    // Wallet 2 takes no part in this order, since the payout address was typed in, and must not
    // get a record merely because it is open.
    EXPECT_TRUE(w(2).pegs.empty());
    h.answer_bitcoin(broadcasts[0].second->id, btc_sent(bitcoin::txid(tx)));
    EXPECT_EQ(std::get<peg::state::Sent>(d().state), (peg::state::Sent{txid, true}));
}

TEST_F(PegFlow, SomeoneElseToAWalletIsKeptAtOnceAndCannotBeSent) {
    open();
    // With an outside sender no funding transaction will ever be built here, so there is nothing
    // to wait for and the record is written as soon as the order arrives. No amount is entered
    // either.
    ui(msg::SetFrom{ui::peg_choice::External{}});
    ui(msg::SetTo{side(2, Chain::Liquid)});
    auto before = mark();
    ui(msg::Continue{});
    h.answer_liquid(liquid_request<zorv::request::Address>(before),
                    liquid_address_answer(liquid_payout));
    // Asked through the receiving wallet's link, which is the order's.
    const auto [request_id, payload] = sent_peg(2, before);
    // Only the two fields that this choice of sides decides are checked: a payout on Liquid makes
    // it a peg-in, and a peg-in has no payout rate.
    EXPECT_NE(payload.find(R"("peg_in":true)"), std::string::npos);
    EXPECT_NE(payload.find(R"("fee_rate":null)"), std::string::npos);
    before = mark();
    server_answers(2, request_id, peg_answer(build::order_id(6).to_string(), btc_peg_addr));
    ASSERT_EQ(stage(), ui::TxStage::External);
    const auto writes = kv_writes(before);
    ASSERT_EQ(writes.size(), 1u);
    const wf::Peg kept = record(6, true, false, true, btc_peg_addr, liquid_payout, std::nullopt);
    EXPECT_EQ(writes[0].second->db, DbId{2});
    EXPECT_EQ(writes[0].second->value, wf::peg_entry(kept).value);
    EXPECT_EQ(w(2).pegs, std::vector<wf::Peg>{kept});
    EXPECT_TRUE(w(1).pegs.empty());

    // Send is a message that can still arrive although the program has nothing to send for this
    // order. It has to answer with an error and leave the order on the screen, with its peg
    // address and no rows.
    const auto& sent = ui(ui::page_msg::Send{});
    EXPECT_TRUE(effects_of<effect::Liquid>(sent).empty());
    EXPECT_EQ(m().errors, std::vector<std::string>{texts::peg::error::tx_not_ready()});
    const auto page = std::get<ui::PegOrder>(d().view(m().wallets).at(0));
    EXPECT_EQ(page.peg_address, btc_peg_addr);
    EXPECT_TRUE(page.rows.empty());
}

TEST_F(PegFlow, TheRequestingStageTakesOnlyItsOwnAnswers) {
    struct Case {
        const char* what;
        std::function<void(PegFlow&, std::int64_t request)> answer;
        std::string error;  // shown, and the form is edited again
    };
    // Both are well-formed Liquid addresses, unlike "2N" in the last case, so each gets past the
    // parser and is refused by a later check: one for its missing blinding key, the other for its
    // network. Liquid addresses are used because wallet 1 sends Liquid and would pay to the peg
    // address.
    const std::string bare = liquid_address(AddressKind::P2wpkh, Network::Testnet, false);
    const std::string mainnet = liquid_address(AddressKind::P2wpkh, Network::Mainnet);
    const Case cases[] = {
        {"a server error",
         [](PegFlow& f, std::int64_t r) {
             f.server_answers(1, r, R"({"Err":{"code":"ServerError","message":"no pegs today"}})");
         },
         texts::peg::error::order_failed({.error = "server error: ServerError: no pegs today"})},
        {"an answer of another kind",
         [](PegFlow& f, std::int64_t r) { f.server_answers(1, r, R"({"Ok":{"Ping":null}})"); },
         texts::peg::error::order_failed({.error = "unexpected server response"})},
        {"a peg address without blinding key",
         [&](PegFlow& f, std::int64_t r) {
             f.server_answers(1, r, peg_answer(build::order_id(1).to_string(), bare));
         },
         texts::peg::error::build_tx({.err = "the peg address is not confidential"})},
        {"a peg address of another network",
         [&](PegFlow& f, std::int64_t r) {
             f.server_answers(1, r, peg_answer(build::order_id(1).to_string(), mainnet));
         },
         texts::peg::error::build_tx({.err = "the peg address is from a different network"})},
        {"a peg address that is no address",
         [&](PegFlow& f, std::int64_t r) {
             f.server_answers(1, r, peg_answer(build::order_id(1).to_string(), "2N"));
         },
         texts::peg::error::build_tx(
             {.err = "invalid peg address: " +
                     std::string(elements::Address::parse("2N").error().what())})},
    };
    for (const Case& c : cases) {
        // Errors belong to the model and outlive the dialog, so they are cleared for each case.
        // Close at the end of the loop does the rest: the next fill opens a new dialog with an
        // empty form.
        m().errors.clear();
        // The leading space shows that the form keeps the text as it was typed. Trimming applies
        // to the address that goes into the order, not to the field the user returns to.
        fill(side(1, Chain::Liquid), ui::peg_choice::Address{}, " " + btc_payout);
        const auto before = mark();
        ui(msg::Continue{});
        c.answer(*this, sent_peg(1, before).first);
        EXPECT_TRUE(std::holds_alternative<peg::state::Edit>(d().state)) << c.what;
        EXPECT_EQ(m().errors, std::vector<std::string>{c.error}) << c.what;
        // The form keeps what the user entered, and nothing was kept or sent.
        EXPECT_EQ(d().address, " " + btc_payout) << c.what;
        EXPECT_EQ(d().amount, "0.1") << c.what;
        EXPECT_TRUE(kv_writes(before).empty()) << c.what;
        EXPECT_TRUE((requests<zorv::request::CreateTx, effect::Liquid>(before).empty())) << c.what;
        ui(ui::page_msg::Close{});
    }
}

TEST_F(PegFlow, AnAddressThatFailsReturnsToTheForm) {
    fill(side(1, Chain::Bitcoin), side(2, Chain::Liquid));
    // The estimates are written straight into the dialog instead of answering the request that
    // choosing a Bitcoin sender has made. This test is about the address, not about how the rates
    // arrive.
    d().estimates[DbId{1}] = peg::estimates::Ready{2'000, 1'000, 500};
    const auto before = mark();
    ui(msg::Continue{});
    h.answer_liquid(liquid_request<zorv::request::Address>(before), liquid_error("no keys"));
    EXPECT_TRUE(std::holds_alternative<peg::state::Edit>(d().state));
    EXPECT_EQ(m().errors,
              std::vector<std::string>{texts::common::address_loading_failed({.err = "no keys"})});
    EXPECT_TRUE(since<effect::Ws>(before).empty());
}

TEST_F(PegFlow, AnswersAfterCloseOrForAnEarlierContinueAreDropped) {
    fill(side(1, Chain::Liquid), side(2, Chain::Bitcoin));
    auto before = mark();
    ui(msg::Continue{});
    const auto stale_address = btc_request<bdk::request::Address>(before);
    // The address request is still open when the dialog closes. Its answer must neither send an
    // order nor show an error, since the user has already left.
    ui(ui::page_msg::Close{});
    h.answer_bitcoin(stale_address, btc_address_answer(btc_payout));
    EXPECT_TRUE(since<effect::Ws>(before).empty());
    EXPECT_TRUE(m().errors.empty());

    // Close, a new dialog and a new Continue: the first request's answers find another id.
    fill(side(1, Chain::Liquid), side(2, Chain::Bitcoin));
    before = mark();
    ui(msg::Continue{});
    const auto first_address = btc_request<bdk::request::Address>(before);
    h.answer_bitcoin(first_address, btc_address_answer(btc_payout));
    const auto first_order = sent_peg(1, before).first;
    ui(ui::page_msg::Close{});
    fill(side(1, Chain::Liquid), side(2, Chain::Bitcoin));
    before = mark();
    ui(msg::Continue{});
    const auto second_address = btc_request<bdk::request::Address>(before);
    // The old order's answer comes while the second attempt waits for its address. Both attempts
    // are in the Requesting state, so the state alone cannot tell them apart; the request id has
    // to. Were this answer taken, the dialog would show order 2 with an attempt the user has
    // abandoned.
    server_answers(1, first_order, peg_answer(build::order_id(2).to_string(), liquid_peg_addr));
    EXPECT_TRUE(std::holds_alternative<peg::state::Requesting>(d().state));
    h.answer_bitcoin(second_address, btc_address_answer(btc_payout));
    const auto second_order = sent_peg(1, before).first;
    server_answers(1, second_order, peg_answer(build::order_id(3).to_string(), liquid_peg_addr));
    // Order 3 belongs to the second Continue. That it is accepted shows that dropping the stale
    // answer did not harm the attempt in progress.
    EXPECT_EQ(created().order_id, build::order_id(3));
    EXPECT_TRUE(m().errors.empty());
    EXPECT_TRUE(kv_writes(before).empty());
}

TEST_F(PegFlow, TheFundingTransactionGoesBackToSendOnEachFailure) {
    fill(side(1, Chain::Liquid), side(2, Chain::Bitcoin));
    // One order serves the whole test. Every failure has to bring the same order back to Ready, so
    // that Send can be pressed again without asking the server for a new one.
    order(btc_payout, liquid_peg_addr);
    ASSERT_EQ(stage(), ui::TxStage::Ready);
    struct Case {
        const char* what;
        // Runs between the request for the transaction and its answer, to change the wallet while
        // the signing is under way.
        std::function<void(PegFlow&)> before_answer;
        std::function<zorv::Result()> answer;
        std::string error;
    };
    const Case cases[] = {
        {"the creation failed", [](PegFlow&) {}, [] { return liquid_error("no coins"); },
         texts::model::error::tx_creation({.err = "no coins"})},
        {"the Electrum client went away",
         [](PegFlow& f) { f.w(1).accounts.at(Account::P2wpkh).electrum_id.reset(); },
         [] { return liquid_created(liquid_tx()); }, texts::common::electrum_not_connected()},
    };
    // Kept so that the end of each round can put the client back; the next Send needs it.
    const auto electrum = w(1).accounts.at(Account::P2wpkh).electrum_id;
    for (const Case& c : cases) {
        m().errors.clear();
        auto before = mark();
        ui(ui::page_msg::Send{});
        const auto create_id = liquid_request<zorv::request::CreateTx>(before);
        c.before_answer(*this);
        before = mark();
        h.answer_liquid(create_id, c.answer());
        EXPECT_EQ(stage(), ui::TxStage::Ready) << c.what;
        EXPECT_EQ(m().errors, std::vector<std::string>{c.error}) << c.what;
        EXPECT_TRUE(kv_writes(before).empty()) << c.what;
        // No request at all to the Liquid side, and so no broadcast either, even in the second
        // case where a signed transaction was delivered.
        EXPECT_TRUE(since<effect::Liquid>(before).empty()) << c.what;
        w(1).accounts.at(Account::P2wpkh).electrum_id = electrum;
    }

    // A failed broadcast: the records stay with the txid, and Send builds a new transaction.
    m().errors.clear();
    auto before = mark();
    ui(ui::page_msg::Send{});
    // Lock times 1 and 2 give the two attempts different transaction ids, so the checks below can
    // tell whether the record names the first or the second transaction.
    h.answer_liquid(liquid_request<zorv::request::CreateTx>(before), liquid_created(liquid_tx(1)));
    ASSERT_EQ(stage(), ui::TxStage::Sending);
    const auto broadcast = liquid_request<zorv::request::Broadcast>(before);
    h.answer_liquid(broadcast, liquid_error("mempool full"));
    EXPECT_EQ(stage(), ui::TxStage::Ready);
    EXPECT_EQ(m().errors,
              std::vector<std::string>{texts::model::error::broadcast({.err = "mempool full"})});
    ASSERT_EQ(w(1).pegs.size(), 1u);
    // The record was written before the broadcast and a failed broadcast does not take it back.
    // The transaction may have reached the network in spite of the error, and the wallet must then
    // still know the order it paid.
    EXPECT_EQ(w(1).pegs[0].order.funding_txid, elements::txid(liquid_tx(1)).to_string());

    before = mark();
    ui(ui::page_msg::Send{});
    h.answer_liquid(liquid_request<zorv::request::CreateTx>(before), liquid_created(liquid_tx(2)));
    // The same order again: its records are replaced, and its status is not asked for again.
    EXPECT_EQ(w(1).pegs.size(), 1u);
    EXPECT_EQ(w(1).pegs[0].order.funding_txid, elements::txid(liquid_tx(2)).to_string());
    // Counted from the fixture's start, so this covers both attempts: a second request for either
    // wallet would appear as an extra entry.
    EXPECT_EQ(status_requests(), (std::vector<std::string>{"1", "2"}));
    h.answer_liquid(liquid_request<zorv::request::Broadcast>(before),
                    liquid_sent(elements::txid(liquid_tx(2))));
    EXPECT_TRUE(std::holds_alternative<peg::state::Sent>(d().state));
}

TEST_F(PegFlow, AWalletClosedDuringTheFlow) {
    // The sending wallet closed before its signed transaction arrives: nothing is kept or sent.
    fill(side(1, Chain::Liquid), side(2, Chain::Bitcoin));
    order(btc_payout, liquid_peg_addr);
    auto before = mark();
    ui(ui::page_msg::Send{});
    const auto create_id = liquid_request<zorv::request::CreateTx>(before);
    // Moved out and not simply erased, so that the same wallet can be opened again for the second
    // half of the test.
    wallet::Wallet kept = std::move(w(1));
    m().wallets.erase(DbId{1});
    before = mark();
    h.answer_liquid(create_id, liquid_created(liquid_tx()));
    EXPECT_EQ(stage(), ui::TxStage::Ready);
    EXPECT_EQ(m().errors, std::vector<std::string>{texts::peg::error::sending_wallet_closed()});
    EXPECT_TRUE(kv_writes(before).empty());
    // Send now finds the wallet closed too.
    m().errors.clear();
    ui(ui::page_msg::Send{});
    // The message differs from the one above: sending_wallet_closed is told when a signed
    // transaction finds no wallet, wallet_closed when Send itself does.
    EXPECT_EQ(m().errors, std::vector<std::string>{texts::common::wallet_closed()});
    ui(ui::page_msg::Close{});
    m().wallets.emplace(DbId{1}, std::move(kept));

    // The receiving wallet closed before the signed transaction: its write fails and says so,
    // the sender's record is kept and the broadcast still goes out.
    m().errors.clear();
    // Starts the count of status requests anew, so the check below concerns the second order
    // alone.
    status_from = mark();
    fill(side(1, Chain::Liquid), side(2, Chain::Bitcoin));
    order(btc_payout, liquid_peg_addr, 11);
    before = mark();
    ui(ui::page_msg::Send{});
    const auto second = liquid_request<zorv::request::CreateTx>(before);
    // Closed after Send and before the answer, so the record for this wallet is attempted while
    // the transaction is being handled.
    m().wallets.erase(DbId{2});
    before = mark();
    h.answer_liquid(second, liquid_created(liquid_tx()));
    EXPECT_EQ(kv_writes(before).size(), 1u);
    EXPECT_EQ(m().errors, std::vector<std::string>{texts::model::error::save_peg_order(
                              {.err = "the file is not open"})});
    EXPECT_EQ(w(1).pegs.size(), 1u);
    // A status is asked for only where a record was kept, so the closed wallet 2 sends nothing
    // although it was the order's receiver.
    EXPECT_EQ(status_requests(), std::vector<std::string>{"1"});
    EXPECT_EQ((requests<zorv::request::Broadcast, effect::Liquid>(before).size()), 1u);
    EXPECT_EQ(stage(), ui::TxStage::Sending);
}

TEST_F(PegFlow, ATransactionForAClosedDialogIsNeitherKeptNorSent) {
    fill(side(1, Chain::Liquid), side(2, Chain::Bitcoin));
    order(btc_payout, liquid_peg_addr);
    auto before = mark();
    ui(ui::page_msg::Send{});
    const auto create_id = liquid_request<zorv::request::CreateTx>(before);
    // Closed between signing and its answer. The records and the broadcast both come from handling
    // that answer, so dropping it is enough to leave no trace of the order.
    ui(ui::page_msg::Close{});
    before = mark();
    h.answer_liquid(create_id, liquid_created(liquid_tx()));
    EXPECT_TRUE(kv_writes(before).empty());
    EXPECT_TRUE(since<effect::Liquid>(before).empty());
    EXPECT_TRUE(w(1).pegs.empty());
    EXPECT_TRUE(m().errors.empty());

    // A broadcast already asked for still happens; its answer finds no dialog, whatever it is,
    // and the records written before it stay.
    for (const bool fails : {false, true}) {
        fill(side(1, Chain::Liquid), side(2, Chain::Bitcoin));
        // Order ids 20 and 21 keep the two rounds apart: with the same id the second record would
        // replace the first, and the count of two below could not hold. The lock times follow the
        // same numbers, giving each round its own txid.
        order(btc_payout, liquid_peg_addr, fails ? 21 : 20);
        before = mark();
        ui(ui::page_msg::Send{});
        const elements::Transaction tx = liquid_tx(fails ? 21 : 20);
        h.answer_liquid(liquid_request<zorv::request::CreateTx>(before), liquid_created(tx));
        const auto broadcast = liquid_request<zorv::request::Broadcast>(before);
        ui(ui::page_msg::Close{});
        // The dialog is gone, so even a failed broadcast is not reported. The sender's record is
        // what remains of the order.
        h.answer_liquid(broadcast,
                        fails ? liquid_error("mempool full") : liquid_sent(elements::txid(tx)));
        EXPECT_FALSE(m().peg.has_value()) << fails;
        EXPECT_TRUE(m().errors.empty()) << fails;
    }
    ASSERT_EQ(w(1).pegs.size(), 2u);
    // The records are in the order they were added, so the second belongs to the round whose
    // broadcast failed. The first part of the test added none.
    EXPECT_EQ(w(1).pegs[1].order.funding_txid, elements::txid(liquid_tx(21)).to_string());
}

TEST_F(PegFlow, FeeEstimatesAreAskedOnceAndAFailureLeavesOnlyTheCustomRate) {
    open();
    auto before = mark();
    ui(msg::SetFrom{side(1, Chain::Bitcoin)});
    const auto asked = requests<bdk::request::FeeEstimates, effect::Bitcoin>(before);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(std::get<bdk::request::FeeEstimates>(asked[0].second->request).electrum_id,
              w(1).btc_electrum_id());
    // Asked for already: neither typing nor a change of sides asks again.
    ui(msg::SetSendAmount{"0.1"});
    // Going to Liquid and back to Bitcoin chooses the same wallet a second time. The first request
    // is still unanswered, so the check covers requests in progress and not only loaded estimates.
    ui(msg::SetFrom{side(1, Chain::Liquid)});
    ui(msg::SetFrom{side(1, Chain::Bitcoin)});
    EXPECT_EQ((requests<bdk::request::FeeEstimates, effect::Bitcoin>(before).size()), 1u);

    // Started before the answer, since the failure is reported only in the log; the user is shown
    // no error because a custom rate can still be entered.
    base::log::ScopedCapture logs;
    h.answer_bitcoin(asked[0].second->id,
                     std::unexpected(bdk::Error{bdk::Error::Other{"electrum gone"}}));
    EXPECT_EQ(d().estimates.at(DbId{1}), peg::Estimates(peg::estimates::Failed{}));
    EXPECT_NE(logs.sink().text().find("fee estimates failed: electrum gone"), std::string::npos);
    EXPECT_TRUE(m().errors.empty());
    const auto page = std::get<ui::page::Peg>(d().view(m().wallets).at(0));
    ASSERT_TRUE(page.amounts.has_value());
    // With no estimates the list holds the custom entry alone, and it has to be selected already,
    // or the form would show a choice that does not exist.
    EXPECT_EQ(page.amounts->fee_rates, std::vector<std::string>{texts::peg::fee_rate::custom()});
    EXPECT_TRUE(page.amounts->custom_fee);

    // An answer for a dialog that was closed meanwhile changes nothing.
    ui(ui::page_msg::Close{});
    // A new dialog has no estimates, so it asks again for the same wallet; what the earlier dialog
    // asked does not count.
    open();
    before = mark();
    ui(msg::SetFrom{side(1, Chain::Bitcoin)});
    const auto again = btc_request<bdk::request::FeeEstimates>(before);
    ui(ui::page_msg::Close{});
    h.answer_bitcoin(again, answer<bdk::response::FeeEstimates, bdk::Result>([](auto& a) {
                         a.estimates = {2'000, 1'000, 500};
                     }));
    EXPECT_FALSE(m().peg.has_value());
}

TEST_F(PegFlow, AWalletClosedWhileTheServerCreatesTheOrder) {
    const auto created_for = [&](std::uint8_t order, const std::string& peg_addr) -> Effects& {
        // The order is handed to the dialog directly, without a message on a link, and carries the
        // id of the current request so that it is not dropped as stale. The dialog must be in the
        // Requesting state, or std::get throws.
        const peg::RequestId id = std::get<peg::state::Requesting>(d().state).id;
        velmarin_api::PegResponse answer;
        answer.order_id = build::order_id(order);
        answer.peg_addr = peg_addr;
        // The dialog's own result is passed on to process_peg, which turns it into writes and
        // errors. Both steps run inside one harness call, so their effects are collected together.
        return h.run([&](Model& model, Effects& e) {
            model.process_peg(
                model.peg->peg_created(model.wallets, id, std::move(answer), model.wall_clock), e);
        });
    };
    // The sending wallet: its peg address cannot be checked, so nothing is funded or kept.
    fill(side(1, Chain::Liquid), ui::peg_choice::Address{}, btc_payout);
    ui(msg::Continue{});
    wallet::Wallet sender = std::move(w(1));
    m().wallets.erase(DbId{1});
    const auto& refused = created_for(3, liquid_peg_addr);
    EXPECT_TRUE(std::holds_alternative<peg::state::Edit>(d().state));
    // The reason is nested: the text for the closed wallet becomes the err of build_tx, the same
    // message that wraps the other refusals of a peg address.
    EXPECT_EQ(m().errors, std::vector<std::string>{texts::peg::error::build_tx(
                              {.err = texts::peg::error::sending_wallet_closed()})});
    EXPECT_TRUE(effects_of<effect::Kv>(refused).empty());
    ui(ui::page_msg::Close{});
    m().wallets.emplace(DbId{1}, std::move(sender));

    // The receiving wallet of someone else's order: the order is shown, its record is not kept
    // and the failed write says so.
    m().errors.clear();
    open();
    ui(msg::SetFrom{ui::peg_choice::External{}});
    ui(msg::SetTo{side(2, Chain::Liquid)});
    auto before = mark();
    ui(msg::Continue{});
    h.answer_liquid(liquid_request<zorv::request::Address>(before),
                    liquid_address_answer(liquid_payout));
    // Closed after the payout address was given, so the order is already under way and the server
    // may well create it.
    m().wallets.erase(DbId{2});
    before = mark();
    created_for(4, btc_peg_addr);
    // The order is still shown although its record was lost. The user needs the peg address to
    // pass on, and hiding it would lose an order that exists on the server.
    EXPECT_EQ(stage(), ui::TxStage::External);
    // The write never reaches a file: the wallet's is closed.
    EXPECT_TRUE(kv_writes(before).empty());
    EXPECT_EQ(m().errors, std::vector<std::string>{texts::model::error::save_peg_order(
                              {.err = "the file is not open"})});
    EXPECT_TRUE(status_requests().empty());
}

TEST_F(PegFlow, ANewRecordAsksForItsStatusOnlyWhileConnectedAndEveryRecordRebuildsTheHistory) {
    // Opens the history for wallet 2 before the order exists, so that the new row can get there
    // only by the list being rebuilt.
    m().transactions.emplace();
    m().transactions->wallet_id = DbId{2};
    // Only the wallet's flag is cleared; its link in the harness stays, so the order can still be
    // created. What the flag must hold back is the status request that would follow the new
    // record.
    w(2).server_connected = false;
    open();
    ui(msg::SetFrom{ui::peg_choice::External{}});
    ui(msg::SetTo{side(2, Chain::Liquid)});
    const auto before = mark();
    ui(msg::Continue{});
    h.answer_liquid(liquid_request<zorv::request::Address>(before),
                    liquid_address_answer(liquid_payout));
    server_answers(2, sent_peg(2, before).first,
                   peg_answer(build::order_id(6).to_string(), btc_peg_addr));
    EXPECT_EQ(w(2).pegs.size(), 1u);
    EXPECT_TRUE(status_requests().empty());
    // The open history of the receiving wallet lists the new order.
    const auto& listed = m().transactions->listed;
    // No status has come in, so the row is built from the kept record alone.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].row.id, build::order_id(6).to_string());
}

TEST_F(PegFlow, PayoutAddressesComeFromThePayoutAccountOfTheChain) {
    struct Case {
        const char* what;
        // Applied to wallet 2 just before the request, to bring it into the state that the case
        // names.
        std::function<void(wallet::Wallet&)> wallet;
        Chain chain;
        std::string refusal;  // empty: a request goes out
    };
    // The cases go through what can be missing, from the account itself to its registration, its
    // running state or its session. Each has its own message, so a check made in the wrong order
    // shows up as the wrong text.
    const Case cases[] = {
        {"no Liquid account", [](wallet::Wallet& w) { w.accounts.clear(); }, Chain::Liquid,
         texts::model::error::no_account_on_chain()},
        {"no Bitcoin account", [](wallet::Wallet& w) { w.btc_accounts.clear(); }, Chain::Bitcoin,
         texts::model::error::no_account_on_chain()},
        {"a Bitcoin account not started",
         [](wallet::Wallet& w) { w.btc_accounts.at(BtcAccount::P2tr).account_id.reset(); },
         Chain::Bitcoin, texts::common::bitcoin_account_not_ready()},
        {"a Liquid account not started",
         [](wallet::Wallet& w) { w.accounts.at(Account::P2wpkh).account_id.reset(); },
         Chain::Liquid, texts::common::account_not_ready()},
        {"an AMP2 account not registered",
         [](wallet::Wallet& w) {
             w.accounts.clear();
             w.accounts.emplace(Account::Amp2, test_account());
             // An AMP2 account without a wallet id is unregistered, and that is told before
             // anything about the account not being started. The next case has an id and so gets
             // past this check to the following one.
             w.amp2_wallet_id = wf::Amp2Value{std::nullopt};
         },
         Chain::Liquid, texts::model::error::amp2_unregistered()},
        {"an AMP2 account registered but not started",
         [](wallet::Wallet& w) {
             w.accounts.clear();
             w.accounts.emplace(Account::Amp2, test_account());
             w.amp2_wallet_id = wf::Amp2Value{"wid"};
         },
         Chain::Liquid, texts::common::account_not_ready()},
        {"an AMP0 account without its session",
         [](wallet::Wallet& w) {
             w.accounts.clear();
             w.accounts.emplace(Account::Amp0, test_account());
         },
         Chain::Liquid, texts::common::amp_backend_not_connected()},
        {"Liquid", [](wallet::Wallet&) {}, Chain::Liquid, ""},
        {"Bitcoin", [](wallet::Wallet&) {}, Chain::Bitcoin, ""},
    };
    for (const Case& c : cases) {
        // New wallets for every case, since the earlier ones have had accounts cleared or ids
        // reset.
        m().wallets = flow_wallets();
        c.wallet(w(2));
        std::vector<std::string> got;
        auto& effects = h.run([&](Model& model, Effects& e) {
            model.request_payout_address(
                DbId{2}, c.chain,
                [&](Model&, Effects&, std::expected<std::string, std::string> r) {
                    // The callback may run long after the call returns, when the answer arrives,
                    // so got has to live until the end of the round. The "address " prefix keeps a
                    // returned address from being mistaken for an error text.
                    got.push_back(r ? "address " + *r : r.error());
                },
                e);
        });
        if (!c.refusal.empty()) {
            // Told within the same call.
            EXPECT_EQ(got, std::vector<std::string>{c.refusal}) << c.what;
            // A refusal leaves no request behind, so no answer can come later and call the
            // callback a second time.
            EXPECT_TRUE(effects.empty()) << c.what;
            continue;
        }
        // For a request that went out, the callback must wait for the manager's answer and not run
        // within the call.
        EXPECT_TRUE(got.empty()) << c.what;
        if (c.chain == Chain::Liquid) {
            const auto asked = effects_of<effect::Liquid>(effects);
            ASSERT_EQ(asked.size(), 1u) << c.what;
            EXPECT_EQ(std::get<zorv::request::Address>(asked[0]->request).account_id,
                      w(2).accounts.at(Account::P2wpkh).account_id);
            h.answer_liquid(asked[0]->id, liquid_address_answer(liquid_payout));
            EXPECT_EQ(got, std::vector<std::string>{"address " + liquid_payout});
        } else {
            const auto asked = effects_of<effect::Bitcoin>(effects);
            ASSERT_EQ(asked.size(), 1u) << c.what;
            // The Bitcoin case is answered with a failure and the Liquid one with an address, so
            // the two share the work of showing both outcomes. The manager's text reaches the
            // caller without anything added.
            h.answer_bitcoin(asked[0]->id,
                             std::unexpected(bdk::Error{bdk::Error::Other{"wallet busy"}}));
            EXPECT_EQ(got, std::vector<std::string>{"wallet busy"});
        }
    }
    // A connected AMP0 account asks the service; what its session answers reaches the caller.
    // This session never logged in, so it refuses at once.
    auto opened =
        wallet::open("/w/amp.vmk", DbId{2}, build::WalletContent(Network::Testnet).amp0(1).rows(),
                     velmarin_wallet::server_urls::ServerUrls{"wss://a.invalid", "wss://b.invalid",
                                                              "ws://127.0.0.1:9"},
                     std::nullopt);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    m().wallets.erase(DbId{2});
    m().wallets.emplace(DbId{2}, std::move(*opened));
    // Set by hand to get past the check that gave amp_backend_not_connected in the table. The
    // request then reaches the session, whose own refusal has to come back through the same
    // callback.
    w(2).amp0->connected = true;
    std::vector<std::string> amp0_got;
    h.run([&](Model& model, Effects& e) {
        model.request_payout_address(
            DbId{2}, Chain::Liquid,
            [&](Model&, Effects&, std::expected<std::string, std::string> r) {
                amp0_got.push_back(r ? "address " + *r : r.error());
            },
            e);
    });
    EXPECT_EQ(amp0_got, std::vector<std::string>{amp0::Error{amp0::error::NotConnected{}}.what()});
    // The refused request leaves no entry waiting for an answer that will not come.
    EXPECT_TRUE(m().amp0_address_requests.empty());

    std::vector<std::string> got;
    h.run([&](Model& model, Effects& e) {
        model.request_payout_address(
            DbId{8}, Chain::Liquid,
            [&](Model&, Effects&, std::expected<std::string, std::string> r) {
                got.push_back(r ? *r : r.error());
            },
            e);
    });
    EXPECT_EQ(got, std::vector<std::string>{texts::common::wallet_closed()});
}

TEST_F(PegFlow, TheRecordsReadBackFromTheWalletFilesAsTheyWereWritten) {
    fill(side(1, Chain::Liquid), side(2, Chain::Bitcoin));
    order(btc_payout, liquid_peg_addr);
    auto before = mark();
    ui(ui::page_msg::Send{});
    const elements::Transaction tx = liquid_tx();
    h.answer_liquid(liquid_request<zorv::request::CreateTx>(before), liquid_created(tx));
    // These are the updates the model asked for, kept as they are and given below to a real
    // manager, so what is tested is the model's own rows and not rows built by the test.
    const auto writes = kv_writes(before);
    ASSERT_EQ(writes.size(), 2u);

    // The real key-value manager, with two files whose ids are the wallets'.
    std::mutex lock;
    std::condition_variable arrived;
    std::map<kv::ReqId, kv::Result> answers;
    // The callback uses the lock, the condition and the map, which are declared before the manager
    // and so are destroyed after it. Moving the manager above them would let a late answer touch
    // objects that are gone.
    kv::KvManager manager([&](kv::ReqId id, kv::Result result) {
        const std::lock_guard guard(lock);
        answers.emplace(id, std::move(result));
        arrived.notify_all();
    });
    kv::ReqId next = 0;
    // Turns the manager's callbacks into a plain call: send under a new id, then wait up to ten
    // seconds for that id. If nothing comes, the expectation fails and the lookup after it throws,
    // which ends the test instead of leaving it hanging.
    const auto ask = [&](kv::Request request) {
        const kv::ReqId id = ++next;
        manager.send(id, std::move(request));
        std::unique_lock guard(lock);
        EXPECT_TRUE(arrived.wait_for(guard, std::chrono::seconds(10),
                                     [&] { return answers.contains(id); }));
        auto result = std::move(answers.at(id));
        answers.erase(id);
        return result;
    };
    testing_temp_dir::TempDir dir;
    const std::filesystem::path files[] = {dir / "savings.vmk", dir / "spending.vmk"};
    const kv::Rows content = build::WalletContent(Network::Testnet).liquid(Account::P2wpkh).rows();
    for (std::uint64_t k = 0; k < 2; ++k) {
        auto saved = ask(kv::Save{files[k], content});
        ASSERT_TRUE(saved.has_value());
        // The manager numbers the files as they are saved, 1 and then 2. The recorded updates name
        // DbId 1 and 2, so the saving order has to match the wallets or each record would land in
        // the other file.
        ASSERT_EQ(std::get<kv::Saved>(*saved).db, DbId{k + 1});
    }
    for (const auto& [i, write] : writes) ASSERT_TRUE(ask(*write).has_value());
    // Both files are closed before they are opened again, so the rows checked below are the ones
    // read from disk.
    for (std::uint64_t k = 0; k < 2; ++k) ASSERT_TRUE(ask(kv::Close{DbId{k + 1}}).has_value());
    const std::string txid = elements::txid(tx).to_string();
    const wf::Peg expected[] = {
        record(9, false, true, false, liquid_peg_addr, btc_payout, txid),
        record(9, false, false, true, liquid_peg_addr, btc_payout, std::nullopt),
    };
    for (std::size_t k = 0; k < 2; ++k) {
        auto opened = ask(kv::Open{files[k]});
        ASSERT_TRUE(opened.has_value());
        const auto& rows = std::get<kv::Opened>(*opened).rows;
        const auto row = wf::peg_entry(expected[k]);
        // One row more than the file started with: the record was added without replacing any of
        // the wallet's own rows and without being written twice.
        EXPECT_EQ(rows.size(), content.size() + 1);
        EXPECT_EQ(std::ranges::count(rows, row), 1);
        // And the file gives back the record the wallet holds.
        const auto loaded = wf::load(kv::Rows(std::get<kv::Opened>(*opened).rows));
        ASSERT_TRUE(loaded.has_value());
        EXPECT_EQ(loaded->pegs, std::vector<wf::Peg>{expected[k]});
        // The file, the expected record and the wallet in memory must agree. For the receiver this
        // includes the missing txid, which has to survive the round trip as missing and not come
        // back as an empty text.
        EXPECT_EQ(w(k + 1).pegs, std::vector<wf::Peg>{expected[k]});
    }
}

// ---- Send behind the key unlock ---------------------------------------------------------------

struct PegSendGate : PegFlow {
    // The order created and Ready, the sending wallet's seed locked behind the PIN.
    void ready(bool locked) {
        if (locked) {
            // Replaces the signer with a locked seed before the form is filled, so that Send has
            // to ask for the PIN. Creating the order works without the keys.
            w(1).signer = wf::LockedSeed{base::Secret<base::Bytes>({7, 7}), 0};
        }
        fill(side(1, Chain::Liquid), side(2, Chain::Bitcoin));
        order(btc_payout, liquid_peg_addr);
        ASSERT_EQ(stage(), ui::TxStage::Ready);
        m().errors.clear();
    }
    Effects& submit() {
        // The returned effects hold the PIN job that the submission started; the tests take its id
        // from there to answer it.
        return h.ui(ui::msg::EnterPin{ui::enter_pin_msg::Submit{ui::Secret(kPin)}});
    }
    std::size_t creates(std::size_t from) {
        // Returns a count and expects nothing, unlike liquid_request, because several tests here
        // need to show that no transaction was asked for.
        return requests<zorv::request::CreateTx, effect::Liquid>(from).size();
    }
};

TEST_F(PegSendGate, AWalletWithItsPhraseSendsAtOnce) {
    ready(false);
    const auto before = mark();
    ui(ui::page_msg::Send{});
    EXPECT_EQ(creates(before), 1u);
    EXPECT_EQ(stage(), ui::TxStage::Signing);
    // With the keys at hand the unlock calls back within the same message, so the request is out
    // and the stage is Signing without a prompt in between.
    EXPECT_FALSE(m().pin_prompt.has_value());
}

TEST_F(PegSendGate, ALockedSeedAsksForThePinWithThePegsPurpose) {
    ready(true);
    auto before = mark();
    ui(ui::page_msg::Send{});
    ASSERT_TRUE(m().pin_prompt.has_value());
    EXPECT_EQ(m().pin_prompt->purpose, texts::model::pin_purpose::sign_peg());
    EXPECT_EQ(m().pin_prompt->wallet_id, DbId{1});
    // The PIN prompt alone asks for no transaction: the request is built in the callback that
    // brings the keys.
    EXPECT_EQ(creates(before), 0u);
    // Still Ready until the keys are there.
    EXPECT_EQ(stage(), ui::TxStage::Ready);
    const auto jobs = pin_jobs(submit());
    ASSERT_EQ(jobs.size(), 1u);
    before = mark();
    h.answer_pin(jobs[0]->job.id, pin_bytes(base::Bytes(16, 0)));
    EXPECT_EQ(creates(before), 1u);
    EXPECT_EQ(stage(), ui::TxStage::Signing);
    // The phrase was held only while the request was built.
    EXPECT_FALSE(w(1).unlocked.has_value());
}

TEST_F(PegSendGate, AFailureWithATextIsShownAndOneWithoutEndsTheAttempt) {
    ready(true);
    // Another prompt waits: the unlock fails with its text.
    h.run([](Model& model, Effects& e) {
        // An unlock for another purpose takes the prompt first. There is one prompt for the whole
        // model, so the peg's unlock fails at once with a text.
        unlock::with_keys(
            model, DbId{1}, "something else", [](Model&, Effects&, unlock::KeysResult) {}, e);
    });
    auto before = mark();
    ui(ui::page_msg::Send{});
    EXPECT_EQ(m().errors, std::vector<std::string>{texts::unlock::error::pin_prompt_busy()});
    EXPECT_EQ(stage(), ui::TxStage::Ready);
    // This ends the other unlock, not the peg's, and frees the prompt for the attempts that
    // follow.
    h.ui(ui::msg::EnterPin{ui::enter_pin_msg::Cancel{}});

    // Cancelled: nothing is shown, and Send may be pressed again.
    m().errors.clear();
    ui(ui::page_msg::Send{});
    ASSERT_TRUE(m().pin_prompt.has_value());
    h.ui(ui::msg::EnterPin{ui::enter_pin_msg::Cancel{}});
    EXPECT_TRUE(m().errors.empty());
    EXPECT_EQ(stage(), ui::TxStage::Ready);
    // The mark was taken before the first Send, so this covers the busy attempt and the cancelled
    // one together.
    EXPECT_EQ(creates(before), 0u);
    ui(ui::page_msg::Send{});
    EXPECT_TRUE(m().pin_prompt.has_value());
}

TEST_F(PegSendGate, KeysThatArriveAfterTheDialogClosedBuildNothing) {
    ready(true);
    ui(ui::page_msg::Send{});
    const auto jobs = pin_jobs(submit());
    ASSERT_EQ(jobs.size(), 1u);
    // The PIN has been submitted but its job is not done. The keys then arrive for a dialog that
    // no longer exists, and the callback must notice that before it builds a request.
    ui(ui::page_msg::Close{});
    const auto before = mark();
    h.answer_pin(jobs[0]->job.id, pin_bytes(base::Bytes(16, 0)));
    EXPECT_FALSE(m().peg.has_value());
    EXPECT_EQ(creates(before), 0u);
    EXPECT_TRUE(m().errors.empty());
}

// The unlock may never call back when the wallet closes between the read and the call; the
// dialog is still Ready then, so nothing stays busy.
TEST_F(PegSendGate, NoCallbackAtAllLeavesTheDialogAsItWas) {
    ready(true);
    ui(ui::page_msg::Send{});
    const auto jobs = pin_jobs(submit());
    ASSERT_EQ(jobs.size(), 1u);
    // Taken away after the PIN was submitted and before its answer, the moment at which the unlock
    // has no wallet left to hand keys from.
    wallet::Wallet kept = std::move(w(1));
    m().wallets.erase(DbId{1});
    auto before = mark();
    h.answer_pin(jobs[0]->job.id, pin_bytes(base::Bytes(16, 0)));
    EXPECT_FALSE(m().pin_prompt.has_value());
    // The stage changes to Signing only once the keys are there, so an unlock that ends without
    // calling back needs no clean-up. Setting it earlier would leave the dialog stuck with Send
    // disabled by a step that never finishes.
    EXPECT_EQ(stage(), ui::TxStage::Ready);
    EXPECT_EQ(creates(before), 0u);
    EXPECT_TRUE(m().errors.empty());
    // Opened again, the wallet's order can be sent.
    m().wallets.emplace(DbId{1}, std::move(kept));
    ui(ui::page_msg::Send{});
    ASSERT_TRUE(m().pin_prompt.has_value());
    // The second attempt makes a new PIN job with its own id; the first one has already been
    // answered and cannot be used again.
    const auto again = pin_jobs(submit());
    ASSERT_EQ(again.size(), 1u);
    before = mark();
    h.answer_pin(again[0]->job.id, pin_bytes(base::Bytes(16, 0)));
    EXPECT_EQ(creates(before), 1u);
}

}  // namespace
}  // namespace velmarin_desktop::model::testing
