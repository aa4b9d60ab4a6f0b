// The tail of every send (creation answers, Jade finishing, broadcasts, wallet records), the
// routing of the wallets' server and AMP0 sessions, and the Electrum and watch-only decisions.
#include <gtest/gtest.h>

#include "platform/base/src/hex.h"
#include "platform/base/src/log.h"
#include "platform/elements/src/transaction.h"
#include "velmarin_desktop/tests/amp0_service.h"
#include "velmarin_desktop/tests/model_fixture.h"
#include "velmarin_desktop/tests/server_fixture.h"

namespace velmarin_desktop::model {
namespace {

using namespace testing;
namespace kv = velmarin_wallet::kv_man;
namespace zorv = velmarin_wallet::zorv_mng;
namespace bdk = velmarin_wallet::bdk_mng;
namespace server = velmarin_wallet::server;
namespace amp0 = velmarin_wallet::amp0;
namespace ws_mng = velmarin_wallet::ws_mng;
using velmarin_wallet::account::Account;
using velmarin_wallet::network::Network;

// The value tells the outputs apart: secrets_of(1) holds 1001 and secrets_of(2) holds 1002. The
// other fields stay zero.
elements::TxOutSecrets secrets_of(std::uint8_t fill) {
    elements::TxOutSecrets secrets{};
    secrets.value = 1000 + fill;
    return secrets;
}

// Built in place: through the converting constructors GCC 12 takes parts of the moved answer
// for unset.
zorv::Result created(zorv::CreatedTx tx) {
    // The first tag picks the value side of the result, and the second picks the CreateTx
    // alternative inside it.
    zorv::Result result(std::in_place, std::in_place_type<zorv::response::CreateTx>);
    std::get<zorv::response::CreateTx>(*result).tx = std::move(tx);
    return result;
}

// Every call of a flow callback, with how many key-value requests had been sent by then.
struct Calls {
    // One entry per call, "ok" or the error text, so the size is also the number of calls.
    std::vector<std::string> results;
    // Runs parallel to results. A write queued after the callback would not be counted, which is
    // how the tests see the order of the two.
    std::vector<std::size_t> kv_sent_before;

    // A template because the Liquid and Bitcoin flows hand back different transaction types
    // through the same kind of callback.
    template <class T>
    Continuation<std::expected<T, std::string>> callback() {
        // The closure holds a pointer to this object, so a Calls must not be moved or destroyed
        // while the model may still call it.
        return [this](Model&, Effects& e, std::expected<T, std::string> result) {
            // Counts the requests in the effects handed to this callback, which are those of the
            // current run and not of earlier ones.
            kv_sent_before.push_back(effects_of<effect::Kv>(e).size());
            results.push_back(result ? std::string("ok") : result.error());
        };
    }
};

// ---- Liquid creation -------------------------------------------------------------------------

TEST(LiquidTxCreated, AFinalTransactionStoresItsSecretsBeforeTheCallback) {
    Harness harness(accepted());
    Model& m = harness.model();
    put(m, 1, "/w/a");
    Calls calls;
    elements::Transaction tx;
    // The lock time is part of what the txid hashes, so this transaction's id differs from that of
    // an empty one, and secrets filed under the wrong id would be noticed.
    tx.lock_time = 77;
    auto& effects = harness.run([&](Model& model, Effects& e) {
        model.liquid_tx_created(
            DbId{1}, created(zorv::created_tx::Final{tx, {secrets_of(1), secrets_of(2)}}),
            calls.callback<elements::Transaction>(), e);
    });
    EXPECT_EQ(calls.results, std::vector<std::string>{"ok"});
    // The 1 shows that the write was already queued when the callback ran. Were the order
    // reversed, this would be 0.
    EXPECT_EQ(calls.kv_sent_before, std::vector<std::size_t>{1});
    const auto writes = effects_of<effect::Kv>(effects);
    ASSERT_EQ(writes.size(), 1u);
    // The expected record comes from the wallet file's own encoder, so the test pins which secrets
    // go under which txid without repeating the format.
    const auto expected = velmarin_wallet::wallet_file::tx_secrets_entry(
        elements::txid(tx), std::vector{secrets_of(1), secrets_of(2)});
    const auto& update = std::get<kv::Update>(writes[0]->request);
    EXPECT_EQ(update.db, DbId{1});
    EXPECT_EQ(update.key, expected.key);
    EXPECT_EQ(update.value, expected.value);
    // The model holds the secrets at once, before the write has been answered.
    EXPECT_EQ(m.wallets.at(DbId{1}).tx_secrets.at(elements::txid(tx)).size(), 2u);

    // A failed write is a popup; the send has gone on already.
    harness.answer_kv(writes[0]->id, std::unexpected(kv::Error{kv::NotOpen{}}));
    ASSERT_EQ(m.errors.size(), 1u);
    EXPECT_EQ(m.errors[0], "can't save the blinding factors of the transaction " +
                               elements::txid(tx).to_string() + ": the file is not open");
    // Still one call: the failed write is reported to the user and does not go back into the
    // finished flow.
    EXPECT_EQ(calls.results.size(), 1u);
}

TEST(LiquidTxCreated, NoSecretsNoWrite) {
    Harness harness(accepted());
    Model& m = harness.model();
    put(m, 1, "/w/a");
    Calls calls;
    auto& effects = harness.run([&](Model& model, Effects& e) {
        // A final transaction with an empty list of secrets. Neither an empty record nor an empty
        // entry in the model may come of it.
        model.liquid_tx_created(DbId{1}, created(zorv::created_tx::Final{{}, {}}),
                                calls.callback<elements::Transaction>(), e);
    });
    EXPECT_TRUE(effects.empty());
    EXPECT_EQ(calls.results, std::vector<std::string>{"ok"});
    EXPECT_TRUE(m.wallets.at(DbId{1}).tx_secrets.empty());
}

TEST(LiquidTxCreated, FailuresReachTheCallbackOnce) {
    struct Case {
        const char* name;
        // A function and not a stored answer, because an answer can own an unsigned transaction
        // and so can't be copied out of the const table.
        std::function<zorv::Result()> answer;
        std::string text;
    };
    const Case cases[] = {
        {"manager error",
         [] {
             return zorv::Result(
                 std::unexpected(zorv::Error{zorv_purse::error::Generic{"no coins"}}));
         },
         "transaction creation failed: "},
        {"AMP0 without a session", [] { return created(zorv::created_tx::Amp0{}); },
         "the wallet has no AMP0 account"},
    };
    for (const Case& c : cases) {
        Harness harness(accepted());
        Model& m = harness.model();
        put(m, 1, "/w/a");
        m.wallets.at(DbId{1}).signer = jade_signer();
        Calls calls;
        harness.run([&](Model& model, Effects& e) {
            model.liquid_tx_created(DbId{1}, c.answer(), calls.callback<elements::Transaction>(),
                                    e);
        });
        ASSERT_EQ(calls.results.size(), 1u) << c.name;
        // rfind with position 0 can match only at the very start, so this asks whether the result
        // begins with the text. The manager's own wording after it is left open.
        EXPECT_EQ(calls.results[0].rfind(c.text, 0), 0u) << c.name << ": " << calls.results[0];
        // The callback is the one place where the failure is told; a popup as well would show it
        // twice.
        EXPECT_TRUE(m.errors.empty()) << c.name;
    }
}

TEST(LiquidTxCreatedDeathTest, AnAnswerOfAnotherKindEndsTheProgram) {
    Harness harness(accepted());
    Model& m = harness.model();
    Effects effects;
    // The call runs in a child process, which is expected to end with this text on its error
    // output. The answer is a valid response, only of a kind that does not belong to a creation,
    // and it is not turned into an error for the callback.
    EXPECT_DEATH(m.liquid_tx_created(
                     DbId{1}, zorv::response::StopAccount{},
                     [](Model&, Effects&, LiquidTxResult) {}, effects),
                 "unexpected response");
}

TEST(LiquidTxCreated, TheJadePathFinishesAndCallsBackOnce) {
    Harness harness(accepted());
    Model& m = harness.model();
    put(m, 1, "/w/a");
    m.wallets.at(DbId{1}).signer = jade_signer();
    Calls calls;
    auto unsigned_tx = std::make_unique<zorv::UnsignedTx>();
    // A marker to follow: the same nonce must turn up in the finishing request after the signing.
    unsigned_tx->blinding_nonces = {"n1"};
    harness.run([&](Model& model, Effects& e) {
        model.liquid_tx_created(DbId{1},
                                created(zorv::created_tx::Unsigned{std::move(unsigned_tx)}),
                                calls.callback<elements::Transaction>(), e);
    });
    // The unsigned transaction now waits in m.jade_sign together with its callback, and nothing is
    // reported until the signing is closed.
    ASSERT_TRUE(m.jade_sign);
    EXPECT_EQ(m.jade_sign->wallet_id, DbId{1});
    EXPECT_TRUE(std::holds_alternative<jade_sign::Work::SignPset>(m.jade_sign->work.kind));
    EXPECT_TRUE(calls.results.empty());

    // Plays the end of the signing on the device. The signed set is not yet a transaction, so it
    // goes back to the manager in a FinishTx request.
    auto& finish = harness.run([](Model& model, Effects& e) {
        model.jade_sign_close(jade_sign::Signed{jade_sign::Signed::Pset{}}, e);
    });
    const auto requests = effects_of<effect::Liquid>(finish);
    ASSERT_EQ(requests.size(), 1u);
    const auto& finish_tx = std::get<zorv::request::FinishTx>(requests[0]->request);
    // The transaction sent for finishing is the one that was parked, with its nonces intact.
    EXPECT_EQ(finish_tx.tx->blinding_nonces, std::vector<std::string>{"n1"});
    // Signing alone does not complete the flow; the caller hears of it when the manager has
    // answered.
    EXPECT_TRUE(calls.results.empty());

    // The answer to FinishTx is a creation answer again, so it takes the same way as a transaction
    // that was final from the start, including the secrets stored before the callback.
    harness.answer_liquid(requests[0]->id, created(zorv::created_tx::Final{{}, {secrets_of(3)}}));
    EXPECT_EQ(calls.results, std::vector<std::string>{"ok"});
    EXPECT_EQ(calls.kv_sent_before, std::vector<std::size_t>{1});
}

TEST(LiquidTxCreated, AFailedJadeOrFinishEndsTheFlowWithItsText) {
    // The flow can break at two points after the unsigned answer: while the Jade signs, and when
    // the manager puts the signatures together.
    for (const bool jade_fails : {true, false}) {
        Harness harness(accepted());
        Model& m = harness.model();
        put(m, 1, "/w/a");
        m.wallets.at(DbId{1}).signer = jade_signer();
        Calls calls;
        harness.run([&](Model& model, Effects& e) {
            model.liquid_tx_created(
                DbId{1}, created(zorv::created_tx::Unsigned{std::make_unique<zorv::UnsignedTx>()}),
                calls.callback<elements::Transaction>(), e);
        });
        if (jade_fails) {
            harness.run([](Model& model, Effects& e) {
                model.jade_sign_close(std::unexpected(std::string("signing was cancelled")), e);
            });
            // The text of a failed signing reaches the caller unchanged, while a refusal by the
            // manager below gets the creation prefix.
            EXPECT_EQ(calls.results, std::vector<std::string>{"signing was cancelled"});
            // Without signatures there is no finishing request to answer, so the rest of the loop
            // does not apply.
            continue;
        }
        auto& finish = harness.run([](Model& model, Effects& e) {
            model.jade_sign_close(jade_sign::Signed{jade_sign::Signed::Pset{}}, e);
        });
        // The manager refuses the signatures the Jade added.
        harness.answer_liquid(
            effects_of<effect::Liquid>(finish)[0]->id,
            std::unexpected(zorv::Error{zorv_purse::error::Generic{"bad partial signature"}}));
        ASSERT_EQ(calls.results.size(), 1u);
        EXPECT_EQ(calls.results[0].rfind("transaction creation failed: ", 0), 0u)
            << calls.results[0];
    }
}

// There is room for one signing job. The second creation is refused through its own callback at
// once, and the first must keep its place and stay unanswered.
TEST(LiquidTxCreated, ASecondJadeJobIsRefusedAsBusy) {
    Harness harness(accepted());
    Model& m = harness.model();
    put(m, 1, "/w/a");
    m.wallets.at(DbId{1}).signer = jade_signer();
    Calls first;
    Calls second;
    harness.run([&](Model& model, Effects& e) {
        model.liquid_tx_created(
            DbId{1}, created(zorv::created_tx::Unsigned{std::make_unique<zorv::UnsignedTx>()}),
            first.callback<elements::Transaction>(), e);
        model.liquid_tx_created(
            DbId{1}, created(zorv::created_tx::Unsigned{std::make_unique<zorv::UnsignedTx>()}),
            second.callback<elements::Transaction>(), e);
    });
    EXPECT_TRUE(first.results.empty());
    EXPECT_EQ(second.results,
              std::vector<std::string>{"another transaction is waiting for the Jade"});
}

// ---- Bitcoin creation ------------------------------------------------------------------------

TEST(BtcTxCreated, FinalUnsignedAndErrors) {
    Harness harness(accepted());
    Model& m = harness.model();
    put(m, 1, "/w/a");
    m.wallets.at(DbId{1}).signer = jade_signer();
    // Collects the callbacks of all three creations below: two that end at once, then one that
    // goes through the Jade and becomes the third entry.
    Calls calls;
    harness.run([&](Model& model, Effects& e) {
        model.btc_tx_created(DbId{1}, bdk::response::CreateTx{bdk::created_tx::Final{}},
                             calls.callback<bitcoin::Transaction>(), e);
        model.btc_tx_created(DbId{1}, std::unexpected(bdk::Error::other("insufficient funds")),
                             calls.callback<bitcoin::Transaction>(), e);
    });
    EXPECT_EQ(calls.results,
              (std::vector<std::string>{"ok", "transaction creation failed: insufficient funds"}));
    // Bitcoin transactions have no output secrets.
    EXPECT_EQ(calls.kv_sent_before, (std::vector<std::size_t>{0, 0}));

    harness.run([&](Model& model, Effects& e) {
        auto tx = std::make_unique<bdk::UnsignedTx>();
        // Account 4 is the marker here, and must come back in the finishing request.
        tx->account_ids = {bdk::AccountId{4}};
        model.btc_tx_created(DbId{1},
                             bdk::response::CreateTx{bdk::created_tx::Unsigned{std::move(tx)}},
                             calls.callback<bitcoin::Transaction>(), e);
    });
    ASSERT_TRUE(m.jade_sign);
    // The Bitcoin flow parks its job in the same m.jade_sign as the Liquid one. The kind of work
    // decides which format is signed and which manager is asked to finish.
    EXPECT_TRUE(std::holds_alternative<jade_sign::Work::SignPsbt>(m.jade_sign->work.kind));
    auto& finish = harness.run([](Model& model, Effects& e) {
        model.jade_sign_close(jade_sign::Signed{jade_sign::Signed::Psbt{}}, e);
    });
    const auto requests = effects_of<effect::Bitcoin>(finish);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(std::get<bdk::request::FinishTx>(requests[0]->request).tx->account_ids,
              std::vector<bdk::AccountId>{bdk::AccountId{4}});
    // The finished transaction comes back as an ordinary creation answer and is passed to the
    // callback that was kept during the signing.
    harness.answer_bitcoin(requests[0]->id, bdk::response::CreateTx{bdk::created_tx::Final{}});
    EXPECT_EQ(calls.results.size(), 3u);
    EXPECT_EQ(calls.results.back(), "ok");
}

// ---- broadcasts --------------------------------------------------------------------------------

TEST(Broadcast, GivesTheTxidAsExplorersShowIt) {
    Harness harness(accepted());
    Model& m = harness.model();
    put(m, 1, "/w/a");
    // The request has to name the Electrum client of the wallet's account, so a recognisable id is
    // planted here and looked for below.
    m.wallets.at(DbId{1}).accounts.at(Account::P2wpkh).electrum_id = zorv::ElectrumId{9};
    std::vector<BroadcastResult> results;
    auto& effects = harness.run([&](Model& model, Effects& e) {
        model.broadcast_liquid_tx(
            DbId{1}, elements::Transaction{},
            [&](Model&, Effects&, BroadcastResult r) { results.push_back(r); }, e);
    });
    const auto requests = effects_of<effect::Liquid>(effects);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(std::get<zorv::request::Broadcast>(requests[0]->request).electrum_id.value, 9u);
    elements::Txid txid;
    // Byte k holds the value k, which makes the order visible. Explorers print a txid from its
    // last byte to its first, so byte 31 comes out first as 1f and byte 0 last as 00.
    for (std::size_t k = 0; k < 32; ++k) txid[k] = static_cast<std::uint8_t>(k);
    harness.answer_liquid(requests[0]->id, zorv::response::Broadcast{txid});
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0]);
    EXPECT_EQ(*results[0], "1f1e1d1c1b1a191817161514131211100f0e0d0c0b0a09080706050403020100");

    auto& again = harness.run([&](Model& model, Effects& e) {
        model.broadcast_liquid_tx(
            DbId{1}, elements::Transaction{},
            [&](Model&, Effects&, BroadcastResult r) { results.push_back(r); }, e);
    });
    harness.answer_liquid(effects_of<effect::Liquid>(again)[0]->id,
                          std::unexpected(zorv::Error{zorv_purse::error::Generic{"refused"}}));
    ASSERT_EQ(results.size(), 2u);
    // Only the start is compared: the prefix is the model's, and what follows comes from the
    // manager's error.
    EXPECT_EQ(results[1].error().rfind("broadcast failed: ", 0), 0u) << results[1].error();
}

TEST(Broadcast, ABitcoinBroadcastGoesThroughItsAccountsClient) {
    Harness harness(accepted());
    Model& m = harness.model();
    put(m, 1, "/w/a");
    std::vector<BroadcastResult> results;
    // Returns a pointer because the deduced return type of a lambda drops a reference and would
    // ask for a copy of the effects.
    const auto send = [&] {
        return &harness.run([&](Model& model, Effects& e) {
            model.broadcast_btc_tx(
                DbId{1}, bitcoin::Transaction{},
                [&](Model&, Effects&, BroadcastResult r) { results.push_back(r); }, e);
        });
    };
    // No client has started: nothing to send through.
    EXPECT_TRUE(send()->empty());
    ASSERT_EQ(results.size(), 1u);
    // The failure is given to the callback within the same run, so the caller is not left waiting
    // for an answer to a request that was not sent.
    EXPECT_EQ(results[0], std::unexpected(std::string("broadcast failed: not connected")));

    // From here the wallet's first Bitcoin account has a client, and the same call sends one
    // request through it.
    m.wallets.at(DbId{1}).btc_accounts.begin()->second.electrum_id = bdk::ElectrumId{3};
    const auto requests = effects_of<effect::Bitcoin>(*send());
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(std::get<bdk::request::Broadcast>(requests[0]->request).electrum_id.value, 3u);
    bitcoin::Txid txid;
    txid[0] = 0xab;
    harness.answer_bitcoin(requests[0]->id, bdk::response::Broadcast{txid});
    ASSERT_EQ(results.size(), 2u);
    // The byte set above is the first in memory and so the last pair of digits, after 31 zero
    // bytes printed as 62 zeros.
    EXPECT_EQ(*results[1], std::string(62, '0') + "ab");
}

// ---- memos -------------------------------------------------------------------------------------

TEST(StoreTxMemo, WritesOnlyChangesAndKeepsTheMemoAsTyped) {
    const std::string txid = "00000000000000000000000000000000000000000000000000000000000000ab";
    struct Step {
        std::string memo;
        std::optional<std::string> stored;   // in the model afterwards
        std::optional<std::string> written;  // the record's text, when one is written
    };
    // The steps share one wallet and build on each other: the third is a repeat only because the
    // second stored its memo, and the fourth removes that memo. Blanks decide only whether a memo
    // counts as empty; they are not cut from one that has text.
    const Step steps[] = {
        {"   ", std::nullopt, std::nullopt},  // empty and nothing stored: nothing happens
        {"  rent for May ", "  rent for May ", "  rent for May "},
        {"  rent for May ", "  rent for May ", std::nullopt},  // the same again
        {"\t \n", std::nullopt, ""},                           // empty removes it
        {"", std::nullopt, std::nullopt},
    };
    Harness harness(accepted());
    Model& m = harness.model();
    put(m, 1, "/w/a");
    for (const Step& step : steps) {
        auto& effects = harness.run(
            [&](Model& model, Effects& e) { model.store_tx_memo(DbId{1}, txid, step.memo, e); });
        const auto& memos = m.wallets.at(DbId{1}).tx_memos;
        // An absent memo and an empty one are different outcomes, so the lookup is turned into an
        // optional and a removed memo must be gone from the map.
        EXPECT_EQ(memos.contains(txid) ? std::optional(memos.at(txid)) : std::nullopt, step.stored)
            << "memo \"" << step.memo << "\"";
        const auto writes = effects_of<effect::Kv>(effects);
        // Removing a stored memo also needs a write, with the empty text as its value; otherwise
        // the old memo would be read again from the file later.
        ASSERT_EQ(writes.size(), step.written ? 1u : 0u) << "memo \"" << step.memo << "\"";
        if (!step.written) continue;
        const auto row = velmarin_wallet::wallet_file::tx_memo_entry(
            bitcoin::Txid::parse(txid).value(), *step.written);
        EXPECT_EQ(std::get<kv::Update>(writes[0]->request).value, row.value);
        // Each write is confirmed, so that no error can come from the test itself when the popups
        // are checked at the end.
        harness.answer_kv(writes[0]->id, kv::Updated{});
    }
    EXPECT_TRUE(m.errors.empty());
}

TEST(StoreTxMemo, BadIdsClosedWalletsAndFailedWrites) {
    Harness harness(accepted());
    Model& m = harness.model();
    put(m, 1, "/w/a");
    base::log::ScopedCapture capture;
    auto& none = harness.run([](Model& model, Effects& e) {
        model.store_tx_memo(DbId{1}, "not a txid", "x", e);
        // This id is well formed, but wallet 2 is not open. The note is dropped without a request,
        // just as for the bad id.
        model.store_tx_memo(DbId{2}, std::string(64, 'c'), "x", e);
    });
    EXPECT_TRUE(none.empty());
    EXPECT_NE(capture.sink().text().find("can't store the note of an invalid txid not a txid"),
              std::string::npos);

    // Capital hex digits are a valid txid. An id printed again from its parsed bytes would be in
    // small letters, so the test can tell whether the popup and the map use the id as it was
    // given.
    const std::string txid(64, 'D');
    auto& effects = harness.run(
        [&](Model& model, Effects& e) { model.store_tx_memo(DbId{1}, txid, "gift", e); });
    harness.answer_kv(effects_of<effect::Kv>(effects)[0]->id,
                      std::unexpected(kv::Error{kv::NotOpen{}}));
    EXPECT_EQ(m.errors, std::vector<std::string>{"can't save the note on the transaction " + txid +
                                                 ": the file is not open"});
    // The memo stays in the model, under the id as given.
    EXPECT_EQ(m.wallets.at(DbId{1}).tx_memos.at(txid), "gift");
}

// ---- server-session routing
// ----------------------------------------------------------------------

std::string result_text(const server::Result& result) {
    // Errors are told by their text and everything else counts as "answer", which is enough to see
    // how each request ended.
    if (const auto* error = std::get_if<server::Error>(&result)) return error->what();
    return "answer";
}

TEST(ServerRouting, RequestsOfClosedOrLoggedOutWalletsAnswerAtOnce) {
    Harness harness(accepted());
    Model& m = harness.model();
    put(m, 1, "/w/a");
    std::vector<std::string> results;
    auto& effects = harness.run([&](Model& model, Effects& e) {
        // Wallet 1 is open but has no logged-in session, and wallet 2 does not exist. Both give
        // the same error.
        for (const std::uint64_t id : {1, 2}) {
            model.send_server_request(
                DbId{id}, velmarin_api::Request::make<velmarin_api::Method::Ping>(),
                [&](Model&, Effects&, server::Result r) { results.push_back(result_text(r)); }, e);
        }
    });
    EXPECT_EQ(results, (std::vector<std::string>{"not connected", "not connected"}));
    EXPECT_TRUE(effects.empty());
    // A request that was answered at once must not stay listed, or a later answer could call its
    // callback a second time.
    EXPECT_TRUE(m.server_requests.empty());
}

TEST(ServerRouting, AnswersRoutesAndStopsWithEveryPendingRequestAnswered) {
    Harness harness(accepted());
    Model& m = harness.model();
    put(m, 1, "/w/a");
    put(m, 2, "/w/b");
    // Keeps the id of the connection that belongs to wallet 2, so the test can check that requests
    // leave through it and can deliver messages on it.
    const auto ws = ready_server(harness, 2);
    std::vector<std::string> results;
    const auto ping = [&](Effects& e) {
        m.send_server_request(
            DbId{2}, velmarin_api::Request::make<velmarin_api::Method::Ping>(),
            [&](Model&, Effects&, server::Result r) { results.push_back(result_text(r)); }, e);
    };
    auto& sent = harness.run([&](Model&, Effects& e) { ping(e); });
    ASSERT_EQ(effects_of<effect::Ws>(sent).size(), 1u);
    EXPECT_EQ(effects_of<effect::Ws>(sent)[0]->id, ws);
    // The id is read from the request that was sent, because the answer is matched to its callback
    // by this number.
    const std::int64_t ping_id = server_requests(sent).at(0).id;
    harness.send(runtime::msg::Ws{
        ws, ws_mng::Received{ws_mng::Text(answer_text(ping_id, R"({"Ok":{"Ping":null}})"))}});
    EXPECT_EQ(results, std::vector<std::string>{"answer"});

    // The wallet's own requests of its login are still waiting too.
    const std::size_t waiting = m.server_requests.size();
    harness.run([&](Model&, Effects& e) {
        ping(e);
        ping(e);
    });
    // The two new pings are counted on top of whatever the login left waiting, so the test does
    // not depend on how many requests a login makes.
    EXPECT_EQ(m.server_requests.size(), waiting + 2);
    // The argument is a position counted from zero, not a DbId: 1 is the second wallet, the one
    // with DbId 2.
    harness.run([](Model& model, Effects& e) { model.close_wallet(1, e); });
    EXPECT_EQ(results, (std::vector<std::string>{"answer", "not connected", "not connected"}));
    // Empty altogether: closing the wallet clears its login requests as well as the two pings.
    EXPECT_TRUE(m.server_requests.empty());
    // Later events of the closed wallet's connection go nowhere.
    EXPECT_TRUE(harness.send(runtime::msg::Ws{ws, ws_mng::Disconnected{}}).empty());
}

TEST(ServerRouting, ATimerAlreadyKeptIsReplacedUncalled) {
    Harness harness(accepted());
    Model& m = harness.model();
    put(m, 1, "/w/a");
    const TimerId timer = TimerId::make();
    bool called = false;
    // A callback is planted under the id that the session is about to use for its own timer.
    m.timers.emplace(timer, [&](Model&, Effects&) { called = true; });
    server::Effects session;
    session.push_back(server::effect::StartTimer{timer, std::chrono::seconds(30)});
    auto& effects = harness.run([&](Model& model, Effects& e) {
        model.process_server_effects(DbId{1}, std::move(session), e);
    });
    ASSERT_EQ(effects_of<effect::Timer>(effects).size(), 1u);
    EXPECT_EQ(effects_of<effect::Timer>(effects)[0]->id, timer);
    // The new callback took the old one's place under the same id; it was not added beside it.
    EXPECT_EQ(m.timers.size(), 1u);
    // Firing the id after the replacement shows which callback is kept: the planted one must not
    // run.
    harness.fire_timer(timer);
    EXPECT_FALSE(called);
}

TEST(ServerRouting, AnAnswerNobodyWaitsForIsAWarning) {
    Harness harness(accepted());
    put(harness.model(), 1, "/w/a");
    base::log::ScopedCapture capture;
    server::Effects session;
    // Id 99 was not given to any request, so no callback can be found for this answer.
    session.push_back(server::effect::Event{server::event::Response{
        server::ReqId{99},
        std::make_unique<server::Result>(server::Error{server::error::RequestTimeout{}})}});
    harness.run([&](Model& model, Effects& e) {
        model.process_server_effects(DbId{1}, std::move(session), e);
    });
    // The records are searched instead of compared as a whole, so other log lines do not matter.
    // The level and the message must match in the same record.
    bool warned = false;
    for (const auto& record : capture.sink().records()) {
        warned |= record.level == base::log::Level::Warn &&
                  record.message == "response of an unknown server request ReqId(99)";
    }
    EXPECT_TRUE(warned) << capture.sink().text();
    // Nobody was waiting, so the stray answer stays in the log and is not shown to the user.
    EXPECT_TRUE(harness.model().errors.empty());
}

// ---- AMP0 routing
// --------------------------------------------------------------------------------

amp0::Amp0 watch_only_session() {
    auto descriptor = zorv_purse::descriptor::PurseDescriptor::from_str(
        "ct(slip77(b2396b3ee20509cdb64fe24180a14a72dbd671728eaa49bac69d2bdecb5f5a04),elwpkh(["
        "73c5da0a/"
        "84h/1776h/"
        "0h]xpub661MyMwAqRbcFkPHucMnrGNzDwb6teAX1RbKQmqtEF8kK3Z7LZ59qafCjB9eCRLiTVG3uxBxgKv"
        "RgbubRhqSKXnGGb1aoaqLrpMBDrVxga8/<0;1>/*))");
    // EXPECT and not ASSERT, because an ASSERT leaves the function without a value and so can't be
    // used in one that returns a session.
    EXPECT_TRUE(descriptor);
    // The session is only constructed here, not connected or logged in, which is what makes its
    // requests fail in the test that uses it.
    return amp0::Amp0(
        amp0::Params{amp0::login::WatchOnly{
                         std::move(*descriptor), {"user", base::Secret<std::string>("pw")}, 1},
                     std::nullopt, Network::Regtest});
}

// The list of pointers starts empty and is to be filled with the change addresses. The payjoin
// part is present but without a proxy, so that one set by the model can be seen.
zorv::CreateTxRequest amp0_send() {
    zorv::CreateTxRequest request;
    request.amp0 = zorv::Amp0Params{zorv::AccountId{5}, {}};
    request.payjoin = zorv::PayjoinParams{};
    return request;
}

// The wallet's AMP0 session logs in watch-only to the fake service; each address the model asks
// for is issued by the service and checked by the session.
TEST(Amp0ChangeAddresses, FetchesOneAfterAnotherThenCreates) {
    in_child([] {
        Amp0Service service;
        service.register_wallet();
        Harness harness(accepted());
        Model& m = harness.model();
        put(m, 1, "/w/a");
        Amp0Link link(harness);
        link.connect(DbId{1}, service.watch_only());
        // Issued pointers are counted from this point, since the service has already given some
        // out before the send begins.
        const auto before = service.issued();
        // The proxy is set on the model and not in the request; it must be carried over when the
        // creation is sent.
        m.proxy = ProxyAddress::parse("127.0.0.1:9050").value();
        Calls calls;
        auto& first = harness.run([&](Model& model, Effects& e) {
            model.amp0_change_addresses(DbId{1}, amp0_send(), 2,
                                        calls.callback<elements::Transaction>(), e);
        });
        // The creation is held back until both addresses are there, because their pointers are
        // part of the request.
        EXPECT_TRUE(effects_of<effect::Liquid>(first).empty());
        ASSERT_EQ(m.amp0_address_requests.size(), 1u);
        EXPECT_EQ(m.amp0_address_requests.begin()->first, amp0::ReqId{1});
        // One call is open although two addresses are needed: they are fetched in turn, not
        // together.
        EXPECT_EQ(m.wallets.at(DbId{1}).amp0->client.pending_calls(), 1u);
        // The second address is asked for only once the first has come.
        link.pump_until([&] { return !m.amp0_address_requests.contains(amp0::ReqId{1}); });
        ASSERT_EQ(m.amp0_address_requests.size(), 1u);
        EXPECT_EQ(m.wallets.at(DbId{1}).amp0->client.pending_calls(), 1u);
        // The follow-up request has an id of its own, and the entry of the first one is gone, so
        // each answer finds its own step.
        EXPECT_EQ(m.amp0_address_requests.begin()->first, amp0::ReqId{2});
        EXPECT_EQ(service.issued().size(), before.size() + 1);
        // Looks through all effects since the start, because pumping the link may have run the
        // model several times.
        for (const Effect* e : harness.all_effects()) {
            EXPECT_FALSE(std::holds_alternative<effect::Liquid>(*e))
                << "created before the second address";
        }
        link.pump_until([&] { return m.amp0_address_requests.empty(); });
        // The creation is the last effect of the chain, queued when the second address came in.
        const auto* create = std::get_if<effect::Liquid>(harness.all_effects().back());
        ASSERT_NE(create, nullptr);
        const auto& request = *std::get<zorv::request::CreateTx>(create->request).request;
        const auto issued = service.issued();
        ASSERT_EQ(issued.size(), before.size() + 2);
        // The pointers in the order the service answered, which are new ones.
        EXPECT_EQ(request.amp0->pointers,
                  (std::vector<std::uint32_t>{issued[before.size()], issued[before.size() + 1]}));
        // New pointers lie above every earlier one, so a change address used before is not taken
        // again.
        EXPECT_GT(request.amp0->pointers[0], before.back());
        EXPECT_NE(request.amp0->pointers[0], request.amp0->pointers[1]);
        EXPECT_EQ(request.payjoin->proxy, m.proxy);
        // Having the addresses is not yet a result; the callback waits for the manager's answer to
        // the creation.
        EXPECT_TRUE(calls.results.empty());
        harness.answer_liquid(create->id, created(zorv::created_tx::Final{{}, {}}));
        EXPECT_EQ(calls.results, std::vector<std::string>{"ok"});
    });
}

TEST(Amp0ChangeAddresses, NoneNeededNoSessionOrAFailedAddress) {
    in_child([] {
        Amp0Service service;
        service.register_wallet();
        Harness harness(accepted());
        Model& m = harness.model();
        put(m, 1, "/w/a");
        Calls calls;
        // Without AMP0 change, the send goes straight to the manager.
        auto& direct = harness.run([&](Model& model, Effects& e) {
            // With a count of 0 the AMP0 session is not looked at, so this works although the
            // wallet has none.
            model.amp0_change_addresses(DbId{1}, zorv::CreateTxRequest{}, 0,
                                        calls.callback<elements::Transaction>(), e);
        });
        EXPECT_EQ(effects_of<effect::Liquid>(direct).size(), 1u);
        harness.run([&](Model& model, Effects& e) {
            model.amp0_change_addresses(DbId{1}, amp0_send(), 1,
                                        calls.callback<elements::Transaction>(), e);
            // Wallet 9 is not open at all, and gives the same text as an open wallet without an
            // AMP0 session.
            model.amp0_change_addresses(DbId{9}, amp0_send(), 1,
                                        calls.callback<elements::Transaction>(), e);
        });
        // A session that has not logged in yet answers at once.
        m.wallets.at(DbId{1}).amp0.emplace(
            wallet::Amp0State{amp0::Amp0(service.watch_only()), false});
        harness.run([&](Model& model, Effects& e) {
            model.amp0_change_addresses(DbId{1}, amp0_send(), 2,
                                        calls.callback<elements::Transaction>(), e);
        });
        EXPECT_TRUE(m.amp0_address_requests.empty());
        // Logged in, a script the account's descriptor does not give is refused, and the send
        // ends there without asking for the second address.
        Amp0Link link(harness);
        link.connect(DbId{1}, service.watch_only());
        // From now on the service answers with a script that does not fit the descriptor, which
        // the session compares before the pointer may be used.
        service.service.set_address_fault(fake_amp0::AddressFault::WrongScript);
        const auto before = service.issued();
        harness.run([&](Model& model, Effects& e) {
            model.amp0_change_addresses(DbId{1}, amp0_send(), 2,
                                        calls.callback<elements::Transaction>(), e);
        });
        // The fourth result is the refused address; the three before it were given without waiting
        // for the service.
        link.pump_until([&] { return calls.results.size() == 4; });
        // Two addresses were wanted but one was issued: the chain stops at the first failure.
        ASSERT_EQ(service.issued().size(), before.size() + 1);
        EXPECT_EQ(
            calls.results,
            (std::vector<std::string>{
                "the wallet has no AMP0 account", "the wallet has no AMP0 account",
                "AMP0 address request failed: not connected",
                "AMP0 address request failed: protocol error: the backend script does not match "
                "the descriptor at index " +
                    std::to_string(service.issued().back())}));
        EXPECT_TRUE(m.amp0_address_requests.empty());
        // The creations that were sent must all lack AMP0 parameters, like the direct send at the
        // top. A failed address must not lead to a creation with too few pointers.
        for (const Effect* e : harness.all_effects()) {
            if (const auto* liquid = std::get_if<effect::Liquid>(e)) {
                EXPECT_EQ(std::get<zorv::request::CreateTx>(liquid->request).request->amp0,
                          std::nullopt);
            }
        }
    });
}

TEST(LiquidTxCreated, AnAmp0TransactionWhoseCosignRequestFailsEndsTheFlow) {
    Harness harness(accepted());
    Model& m = harness.model();
    put(m, 1, "/w/a");
    // This session has no connection, so asking it for the co-signature fails straight away.
    m.wallets.at(DbId{1}).amp0.emplace(wallet::Amp0State{watch_only_session(), false});
    Calls calls;
    auto& effects = harness.run([&](Model& model, Effects& e) {
        // The answer carries secrets, which are to be stored only once the service has co-signed.
        // The empty effects below show that they were not written early.
        model.liquid_tx_created(DbId{1}, created(zorv::created_tx::Amp0{{}, {}, {secrets_of(1)}}),
                                calls.callback<elements::Transaction>(), e);
    });
    ASSERT_EQ(calls.results.size(), 1u);
    EXPECT_EQ(calls.results[0].rfind("AMP0 cosigning failed: ", 0), 0u) << calls.results[0];
    // Nothing was co-signed, so no secrets are kept.
    EXPECT_TRUE(effects.empty());
}

TEST(Amp0Routing, ASignerRequestIsLoggedAndDropped) {
    Harness harness(accepted());
    put(harness.model(), 1, "/w/a");
    base::log::ScopedCapture capture;
    amp0::Effects session;
    // The effect is put in by hand, as if the session had asked for a key. A watch-only login has
    // no signer to pass such a request to.
    session.push_back(amp0::effect::SignerRequest{amp0::signer_request::AccountXpub{3}});
    auto& effects = harness.run([&](Model& model, Effects& e) {
        model.process_amp0_effects(DbId{1}, std::move(session), e);
    });
    // No job for a device may come out of it; the error in the log is the only trace.
    EXPECT_TRUE(effects.empty());
    bool logged = false;
    for (const auto& record : capture.sink().records()) {
        logged |=
            record.level == base::log::Level::Error &&
            record.message.starts_with("unexpected signer request of a watch-only AMP0 session: ");
    }
    EXPECT_TRUE(logged) << capture.sink().text();
}

// ---- Electrum servers and watch-only wallets
// -----------------------------------------------------

using velmarin_wallet::electrum_server::Chain;
using velmarin_wallet::electrum_server::Preset;
using velmarin_wallet::electrum_server::Servers;

TEST(SetElectrumServers, ReopensOnlyWhenAnOpenWalletsAddressChanges) {
    // Changes the entry of one network and chain and leaves the others at their defaults, so each
    // case differs from the current settings in a single place.
    const auto custom = [](Network network, Chain chain, std::string host) {
        Servers servers;
        servers.set(network, chain,
                    velmarin_wallet::electrum_server::Address{std::move(host), 50002, true});
        return servers;
    };
    // Writes out the preset's own address as a custom server. The setting differs, but the wallets
    // would connect to the same place as before.
    const auto preset_as_custom = [] {
        Servers servers;
        servers.set(Network::Mainnet, Chain::Liquid,
                    *velmarin_wallet::electrum_server::preset_address(
                        Network::Mainnet, Chain::Liquid, Preset::Default));
        return servers;
    };
    struct Case {
        const char* name;
        std::vector<Network> open;  // the open wallets' networks
        Servers servers;
        // Stored and reopened are separate answers: a changed choice is saved whether or not an
        // open wallet has to reconnect for it.
        bool stored;
        bool reopened;
    };
    const Case cases[] = {
        {"the same choice again", {Network::Mainnet}, Servers{}, false, false},
        {"a testnet server with mainnet wallets",
         {Network::Mainnet, Network::Mainnet},
         custom(Network::Testnet, Chain::Liquid, "electrum.test"),
         true,
         false},
        {"a custom entry equal to the preset", {Network::Mainnet}, preset_as_custom(), true, false},
        {"no open wallet",
         {},
         custom(Network::Mainnet, Chain::Bitcoin, "electrum.test"),
         true,
         false},
        {"one of two wallets affected",
         {Network::Testnet, Network::Mainnet},
         custom(Network::Mainnet, Chain::Bitcoin, "electrum.test"),
         true,
         true},
    };
    for (const Case& c : cases) {
        Harness harness(accepted());
        Model& m = harness.model();
        for (std::size_t k = 0; k < c.open.size(); ++k) {
            // Ids start at 1 while the list of networks starts at 0, hence the shift.
            put(m, k + 1, "/w/" + std::to_string(k));
            m.wallets.at(DbId{k + 1}).network = c.open[k];
        }
        base::log::ScopedCapture capture;
        auto& effects = harness.run(
            [&](Model& model, Effects& e) { model.set_electrum_servers(c.servers, e); });
        EXPECT_EQ(effects_of<effect::SettingsDb>(effects).size(), c.stored ? 1u : 0u) << c.name;
        EXPECT_EQ(m.settings.electrum_servers, c.servers) << c.name;
        // All open wallets are reopened, not just those affected, with two key-value requests
        // each. In the last case one of two wallets has a new address, and 2 * 2 = 4 requests are
        // expected.
        EXPECT_EQ(effects_of<effect::Kv>(effects).size(), c.reopened ? 2 * c.open.size() : 0u)
            << c.name;
        EXPECT_EQ(
            capture.sink().text().find("the Electrum servers changed, reconnecting the wallets") !=
                std::string::npos,
            c.reopened)
            << c.name;
        // Setting the same servers again leaves without a write, a reconnect or a line in the log.
        if (!c.stored) {
            EXPECT_TRUE(capture.sink().text().empty()) << c.name;
        }
    }
}

TEST(WatchOnlyReason, OnlyForAnActiveWatchOnlyWallet) {
    Harness harness(accepted());
    Model& m = harness.model();
    // Without any wallet there is no reason to give, and asking must still work.
    EXPECT_EQ(m.watch_only_reason(), std::nullopt);
    put(m, 1, "/w/jade.vmk");
    put(m, 2, "/w/watch.vmk");
    m.wallets.at(DbId{1}).signer = jade_signer();
    m.wallets.at(DbId{2}).signer = velmarin_wallet::wallet_file::WatchOnly{};
    // A watch-only wallet is open now, but none is selected, so it does not count yet.
    EXPECT_EQ(m.watch_only_reason(), std::nullopt);
    // The selection is a position from zero, so 1 means the second wallet, watch.vmk.
    m.selected_wallet = 1;
    // The text names the wallet by its file name, without the directory it lies in.
    EXPECT_EQ(m.watch_only_reason(),
              "watch.vmk is a watch-only wallet: its keys are not on this computer, so it can't "
              "send or swap.");
}

}  // namespace
}  // namespace velmarin_desktop::model
