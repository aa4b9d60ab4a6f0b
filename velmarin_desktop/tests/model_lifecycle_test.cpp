// Wallets into and out of the model, and the proxy changes that reopen them.
#include <gtest/gtest.h>

#include "platform/base/src/log.h"
#include "platform/base/src/overloaded.h"
#include "velmarin_desktop/tests/model_fixture.h"
#include "velmarin_desktop/tests/test_env.h"

namespace velmarin_desktop::model {
namespace {

using namespace testing;
namespace kv = velmarin_wallet::kv_man;
namespace zorv = velmarin_wallet::zorv_mng;
namespace bdk = velmarin_wallet::bdk_mng;
using velmarin_wallet::account::Account;
using velmarin_wallet::account::BtcAccount;

// The paths come in the order in which the model iterates its wallets. The tests compare the
// setting and the written lists with this order.
std::vector<std::string> paths_of(const Model& model) {
    std::vector<std::string> paths;
    for (const auto& [id, wallet] : model.wallets) paths.push_back(wallet.path);
    return paths;
}

// Returns no value when no wallet is active, so that a table can state that case beside the ones
// with a path.
std::optional<std::string> active_path(const Model& model) {
    const auto* wallet = model.active_wallet();
    return wallet ? std::optional(wallet->path) : std::nullopt;
}

// The open-wallets lists written to the settings database, in order.
std::vector<std::vector<std::string>> written_lists(const std::vector<Effect*>& effects) {
    std::vector<std::vector<std::string>> lists;
    for (const Effect* e : effects) {
        const auto* write = std::get_if<effect::SettingsDb>(e);
        // Byte 1 is the key that `wallets_row` of the fixture uses for the list. Writes of other
        // settings rows are passed over.
        if (write == nullptr || write->item.k != base::Bytes{1}) continue;
        auto decoded = codec::compact::decode<std::vector<std::string>>(write->item.v);
        EXPECT_TRUE(decoded);
        // A value that doesn't decode has failed the test on the line before; the empty list keeps
        // one entry for each write of the row, so later entries don't move up.
        lists.push_back(decoded ? *decoded : std::vector<std::string>{});
    }
    return lists;
}

// Turns the file requests into short lines that a test can compare in order. Open and save are
// named by path, close and update by the id of the open file. The visitor has no catch-all, so a
// new kind of request has to be given a line here before this compiles.
std::vector<std::string> kv_requests(const Effects& effects) {
    std::vector<std::string> lines;
    for (const auto* kv_effect : effects_of<effect::Kv>(effects)) {
        std::visit(
            base::Overloaded{
                [&](const kv::Open& o) { lines.push_back("open " + o.path.string()); },
                [&](const kv::Close& c) { lines.push_back("close " + std::to_string(c.db.value)); },
                [&](const kv::Save& s) { lines.push_back("save " + s.path.string()); },
                [&](const kv::Update& u) {
                    lines.push_back("update " + std::to_string(u.db.value));
                },
            },
            kv_effect->request);
    }
    return lines;
}

// The files that close requests were sent for, in order.
std::vector<std::uint64_t> closed_files(const std::vector<Effect*>& effects) {
    std::vector<std::uint64_t> ids;
    for (const Effect* e : effects) {
        if (const auto* k = std::get_if<effect::Kv>(e)) {
            if (const auto* c = std::get_if<kv::Close>(&k->request)) ids.push_back(c->db.value);
        }
    }
    return ids;
}

// By default the answer holds the records of a valid watch-only wallet. Passing {} gives a file
// that opens but whose records can't be loaded, which fails with "no network".
kv::Result opened(std::uint64_t id, kv::Rows rows = watch_only_rows()) {
    return kv::Opened{DbId{id}, std::move(rows)};
}

// ---- closing -----------------------------------------------------------------------------

TEST(ModelCloseWallet, KeepsTheActiveWalletOrTheNearestPosition) {
    struct Case {
        const char* name;
        std::size_t count;
        std::optional<std::size_t> selected;
        std::uint32_t close;
        std::optional<std::size_t> selected_after;
        std::optional<std::string> active_after;
    };
    // The selection is a position, so it has to move when a wallet before it goes: closing 0 while
    // 2 is selected makes it 1, still /w/c. Closing the selected wallet keeps the position if one
    // remains there, so 0 stays 0 and now means /w/b; otherwise it falls back to the new last one,
    // 2 to 1. With no selection before, the first wallet becomes active.
    const Case cases[] = {
        {"the only wallet", 1, 0, 0, std::nullopt, std::nullopt},
        {"the selected last of three", 3, 2, 2, 1, "/w/b"},
        {"the selected first of three", 3, 0, 0, 0, "/w/b"},
        {"the first while the last is selected", 3, 2, 0, 1, "/w/c"},
        {"the last with nothing selected", 3, std::nullopt, 2, 0, "/w/a"},
    };
    for (const Case& c : cases) {
        Harness harness(accepted());
        Model& m = harness.model();
        const std::vector<std::string> all{"/w/a", "/w/b", "/w/c"};
        // The ids run one ahead of the positions: position 0 holds id 1. The check of the close
        // request below counts on this.
        for (std::size_t k = 0; k < c.count; ++k) put(m, k + 1, all[k]);
        m.selected_wallet = c.selected;
        auto& effects =
            harness.run([&](Model& model, Effects& e) { model.close_wallet(c.close, e); });
        EXPECT_EQ(m.selected_wallet, c.selected_after) << c.name;
        EXPECT_EQ(active_path(m), c.active_after) << c.name;
        EXPECT_EQ(m.settings.open_wallets, paths_of(m)) << c.name;
        // The setting in memory and the list written to the database must agree after the close,
        // also when the list has become empty.
        EXPECT_EQ(written_lists(harness.all_effects()).back(), paths_of(m)) << c.name;
        EXPECT_EQ(kv_requests(effects),
                  std::vector<std::string>{"close " + std::to_string(c.close + 1)})
            << c.name;
    }
}

TEST(ModelCloseWallet, APositionPastTheEndDoesNothing) {
    Harness harness(accepted());
    Model& m = harness.model();
    put(m, 1, "/w/a");
    m.selected_wallet = 0;
    // With one wallet open, position 1 is the first one out of range. An empty effect list also
    // means that no settings row was written.
    EXPECT_TRUE(harness.run([](Model& model, Effects& e) { model.close_wallet(1, e); }).empty());
    EXPECT_EQ(m.wallets.size(), 1u);
    EXPECT_EQ(m.selected_wallet, 0u);
}

TEST(ModelCloseWallet, StopsOnlyWhatStartedAndDropsTheAccountTimers) {
    Harness harness(accepted());
    Model& m = harness.model();
    put(m, 1, "/w/a");
    auto& wallet = m.wallets.at(DbId{1});
    const TimerId sync = TimerId::make();
    const TimerId retry = TimerId::make();
    auto& liquid = wallet.accounts.at(Account::P2wpkh);
    // The ids are set by hand to make the account look started, with both its watcher and its
    // Electrum connection to stop.
    liquid.account_id = zorv::AccountId{11};
    liquid.electrum_id = zorv::ElectrumId{12};
    liquid.update_timer = sync;
    wallet.accounts.emplace(Account::P2shWpkh, test_account());  // never started
    // This account gets an account id but no Electrum id, so one stop is due for it and not two.
    wallet.btc_accounts[BtcAccount::P2wpkh].account_id = bdk::AccountId{21};
    wallet.btc_accounts[BtcAccount::P2wpkh].electrum_retry_timer = retry;
    int fired = 0;
    // The callbacks count their runs, which tells a timer that was dropped from one that was fired
    // early.
    m.timers.emplace(sync, [&](Model&, Effects&) { ++fired; });
    m.timers.emplace(retry, [&](Model&, Effects&) { ++fired; });
    // A timer that belongs to no account; it must outlive the close.
    const TimerId other = TimerId::make();
    m.timers.emplace(other, [&](Model&, Effects&) {});

    auto& effects = harness.run([](Model& model, Effects& e) { model.close_wallet(0, e); });
    const auto liquid_stops = effects_of<effect::Liquid>(effects);
    // Both stops belong to the one started account, the account first and its Electrum connection
    // second. The P2shWpkh account has no ids and adds none.
    ASSERT_EQ(liquid_stops.size(), 2u);
    EXPECT_EQ(std::get<zorv::request::StopAccount>(liquid_stops[0]->request).account_id.value, 11u);
    EXPECT_EQ(std::get<zorv::request::StopElectrum>(liquid_stops[1]->request).electrum_id.value,
              12u);
    const auto btc_stops = effects_of<effect::Bitcoin>(effects);
    ASSERT_EQ(btc_stops.size(), 1u);
    EXPECT_EQ(std::get<bdk::request::StopAccount>(btc_stops[0]->request).account_id.value, 21u);
    EXPECT_FALSE(m.timers.contains(sync));
    EXPECT_FALSE(m.timers.contains(retry));
    EXPECT_TRUE(m.timers.contains(other));
    EXPECT_EQ(fired, 0);
    // The stop answers are ignored.
    harness.answer_liquid(liquid_stops[0]->id, zorv::response::StopAccount{});
    harness.answer_bitcoin(btc_stops[0]->id, bdk::response::StopAccount{});
    EXPECT_TRUE(m.errors.empty());
}

TEST(ModelCloseWallet, AWalletThatNeverStartedSendsNoStops) {
    Harness harness(accepted());
    Model& m = harness.model();
    // The fixture's wallet has accounts of both chains but none of the ids that a started account
    // gets, so there is nothing to stop.
    put(m, 1, "/w/a");
    auto& effects = harness.run([](Model& model, Effects& e) { model.close_wallet(0, e); });
    EXPECT_TRUE(effects_of<effect::Liquid>(effects).empty());
    EXPECT_TRUE(effects_of<effect::Bitcoin>(effects).empty());
}

TEST(ModelCloseWallet, EndsOnlyTheClosedWalletsJadeJob) {
    // The job belongs to the wallet at position 1, which has id 2. Closing position 0 must leave
    // it alone, and closing position 1 must end it.
    for (const std::uint32_t closed : {0u, 1u}) {
        Harness harness(accepted());
        Model& m = harness.model();
        put(m, 1, "/w/a");
        put(m, 2, "/w/b");
        // The fixture's wallet signs with its own phrase, so the signer is replaced to make it a
        // Jade wallet.
        m.wallets.at(DbId{2}).signer = jade_signer();
        std::vector<jade_sign::PsetResult> results;
        harness.run([&](Model& model, Effects& e) {
            model.jade_sign_open(
                DbId{2},
                jade_sign::Work{jade_sign::Work::SignPset{
                    .reply = [&](Model&, Effects&,
                                 jade_sign::PsetResult r) { results.push_back(std::move(r)); }}},
                e);
        });
        harness.run([&](Model& model, Effects& e) { model.close_wallet(closed, e); });
        if (closed == 1) {
            ASSERT_EQ(results.size(), 1u);
            // The job is not dropped in silence: its reply callback runs once with this error, so
            // whoever asked for the signature is told.
            EXPECT_EQ(results[0], std::unexpected(std::string("the wallet is closed")));
            EXPECT_FALSE(m.jade_sign);
        } else {
            EXPECT_TRUE(results.empty());
            ASSERT_TRUE(m.jade_sign);
            EXPECT_EQ(m.jade_sign->wallet_id, DbId{2});
        }
    }
}

TEST(ModelCloseWallet, ClosesTheWalletsPagesAndLeavesTheSendPagesHarmless) {
    Harness harness(accepted());
    Model& m = harness.model();
    put(m, 1, "/w/a");
    put(m, 2, "/w/b");
    // Each page is a default value with nothing but its wallet id set, as that id is what decides
    // whether the close removes it.
    m.instant_swap = with(&instant_swap::Model::wallet_id, DbId{1});
    m.markets = with(&markets::Page::wallet, DbId{1});
    m.addresses = with(&addresses::Page::wallet_id, DbId{2});
    m.transactions = with(&transactions::Page::wallet_id, DbId{1});
    m.asset_details = with(&asset_details::State::wallet, DbId{1});
    m.send_tx = with(&send_tx::Model::wallet_id, DbId{1});
    // Unlike the Jade job, a waiter for a swap address is dropped without being called; running it
    // fails the test.
    m.swap_address_waiters[{DbId{1}, Account::P2wpkh, false}].push_back(
        [](Model&, Effects&, SwapAddressResult) { ADD_FAILURE() << "a dropped waiter ran"; });
    // Indexing creates an empty entry for wallet 2. It must be the one entry left after wallet 1
    // is closed.
    m.swap_address_waiters[{DbId{2}, Account::P2wpkh, false}];
    harness.run([](Model& model, Effects& e) { model.close_wallet(0, e); });
    EXPECT_FALSE(m.instant_swap);
    EXPECT_FALSE(m.markets);
    EXPECT_TRUE(m.addresses);  // another wallet's
    EXPECT_FALSE(m.transactions);
    EXPECT_FALSE(m.asset_details);
    // The send page stays although it names the closed wallet, so the model must cope with its
    // later calls, which are made below.
    EXPECT_TRUE(m.send_tx);
    EXPECT_EQ(m.swap_address_waiters.size(), 1u);

    // What the send page may still ask for the closed wallet writes nothing to its file.
    auto& later = harness.run([](Model& model, Effects& e) {
        model.store_tx_memo(DbId{1}, std::string(64, 'a'), "rent", e);
        model.store_tx_secrets(DbId{1}, bitcoin::Txid{}, {elements::TxOutSecrets{}}, e);
    });
    EXPECT_TRUE(effects_of<effect::Kv>(later).empty());
    // Two calls but one error: the memo for a closed wallet is ignored quietly, while blinding
    // factors that can't be saved are reported.
    ASSERT_EQ(m.errors.size(), 1u);
    EXPECT_EQ(m.errors[0], "can't save the blinding factors of the transaction " +
                               std::string(64, '0') + ": the file is not open");
}

// ---- opening and reopening ------------------------------------------------------------------

TEST(ModelOpenWallet, OpensSelectsAndRecordsTheWallet) {
    Harness harness(accepted());
    Model& m = harness.model();
    put(m, 1, "/w/a");
    m.selected_wallet = 0;
    auto& effects = harness.run([](Model& model, Effects& e) { model.open_wallet("/w/b", e); });
    ASSERT_EQ(kv_requests(effects), std::vector<std::string>{"open /w/b"});
    // The answer is matched to its request by the id of the effect. The 5 is the id of the opened
    // file, under which the wallet is then kept in the model.
    harness.answer_kv(effects_of<effect::Kv>(effects)[0]->id, opened(5));
    EXPECT_EQ(paths_of(m), (std::vector<std::string>{"/w/a", "/w/b"}));
    // An open asked for in this way moves the selection to the new wallet, from /w/a to /w/b.
    EXPECT_EQ(active_path(m), "/w/b");
    EXPECT_TRUE(m.wallets.at(DbId{5}).is_watch_only());
    EXPECT_EQ(m.settings.open_wallets, paths_of(m));
    // The path counts as opening until its answer is in; left behind, it would still be treated as
    // a wallet on its way.
    EXPECT_TRUE(m.opening_wallets.empty());
}

TEST(ModelOpenWallet, FailuresShowTheirTextAndCloseWhatWasOpened) {
    Harness harness(accepted());
    Model& m = harness.model();
    auto& first = harness.run([](Model& model, Effects& e) { model.open_wallet("/w/a", e); });
    harness.answer_kv(effects_of<effect::Kv>(first)[0]->id,
                      std::unexpected(kv::Error{kv::AlreadyOpen{}}));
    auto& second = harness.run([](Model& model, Effects& e) { model.open_wallet("/w/b", e); });
    // This failure comes later than the first: the file did open, as number 3, and its empty
    // records are what can't be loaded.
    harness.answer_kv(effects_of<effect::Kv>(second)[0]->id, opened(3, {}));
    EXPECT_EQ(m.errors,
              (std::vector<std::string>{"can't open wallet file /w/a: the file is already open",
                                        "can't open wallet /w/b: no network"}));
    // One close for two failures: the first request never got a file, so there is none to give
    // back.
    EXPECT_TRUE(m.wallets.empty());
    // The records that fail to load leave their file closed again.
    EXPECT_EQ(closed_files(harness.all_effects()), std::vector<std::uint64_t>{3});
    // No wallet entered the model, so the stored list stays as it was.
    EXPECT_TRUE(written_lists(harness.all_effects()).empty());
}

TEST(ModelOpenWalletDeathTest, AnAnswerOfAnotherKindEndsTheProgram) {
    Harness harness(accepted());
    Model& m = harness.model();
    Effects effects;
    // The handler is called directly with a Saved answer, a success of the wrong kind for an open.
    // gtest runs the statement in a child process, so the model of this process is not changed by
    // it.
    EXPECT_DEATH(m.wallet_opened("/w/a", false, kv::Saved{DbId{1}}, effects),
                 "unexpected response");
}

TEST(ModelReopenWallets, ClosesAllThenOpensAllKeepingTheSelection) {
    Harness harness(accepted());
    Model& m = harness.model();
    put(m, 1, "/w/a");
    put(m, 2, "/w/b");
    // `put` touches the wallets alone, so the setting has to be filled in to match them.
    m.settings.open_wallets = {"/w/a", "/w/b"};
    m.selected_wallet = 1;
    auto& effects = harness.run([](Model& model, Effects& e) { model.reopen_wallets(e); });
    // Both closes go out ahead of the opens, since the same files are opened again and a file that
    // is still open is refused as already open.
    EXPECT_EQ(kv_requests(effects),
              (std::vector<std::string>{"close 1", "close 2", "open /w/a", "open /w/b"}));
    // Closing for a reopen writes no list, unlike `close_wallet`. A list written now would lack
    // the wallets that are about to come back.
    EXPECT_TRUE(written_lists(harness.all_effects()).empty());
    const auto requests = effects_of<effect::Kv>(effects);
    // The requests keep the order checked above: 0 and 1 are the closes, 2 and 3 the opens. The
    // reopened files get new ids, 3 and 4.
    harness.answer_kv(requests[0]->id, kv::Closed{});
    harness.answer_kv(requests[1]->id, kv::Closed{});
    harness.answer_kv(requests[2]->id, opened(3));
    harness.answer_kv(requests[3]->id, opened(4));
    EXPECT_EQ(paths_of(m), (std::vector<std::string>{"/w/a", "/w/b"}));
    // The selection has to follow the path, as the id that /w/b had before the reopen no longer
    // exists.
    EXPECT_EQ(active_path(m), "/w/b");
    // Each successful open writes the list once. The first write already names /w/b, whose open
    // was not answered yet.
    EXPECT_EQ(written_lists(harness.all_effects()),
              (std::vector<std::vector<std::string>>{{"/w/a", "/w/b"}, {"/w/a", "/w/b"}}));
}

TEST(ModelReopenWallets, AFailedOpenKeepsItsPathInTheSetting) {
    Harness harness(accepted());
    Model& m = harness.model();
    put(m, 1, "/w/a");
    put(m, 2, "/w/b");
    m.settings.open_wallets = {"/w/a", "/w/b"};
    auto& effects = harness.run([](Model& model, Effects& e) { model.reopen_wallets(e); });
    const auto requests = effects_of<effect::Kv>(effects);
    harness.answer_kv(requests[2]->id, opened(3));
    // /w/b fails after /w/a has opened, so the setting was written once with both paths before the
    // failure.
    harness.answer_kv(requests[3]->id,
                      std::unexpected(kv::Error{kv::Kvdb{velmarin_wallet::kvdb::Error{}}}));
    EXPECT_EQ(paths_of(m), std::vector<std::string>{"/w/a"});
    // The setting may name more wallets than are open. Keeping /w/b there lets a later start try
    // it again, as the stored list is what start-up opens.
    EXPECT_EQ(m.settings.open_wallets, (std::vector<std::string>{"/w/a", "/w/b"}));
    ASSERT_EQ(m.errors.size(), 1u);
    // The text of the database error follows the prefix and is not part of the check.
    EXPECT_EQ(m.errors[0].rfind("can't open wallet file /w/b: ", 0), 0u) << m.errors[0];
}

TEST(ModelMakeOpens, NeverWritesAListWithoutAWalletStillOpening) {
    Harness::Options options = accepted();
    // The list is in the settings rows the harness starts with, so the opens are among the initial
    // effects and no test call asks for them.
    options.settings_rows.push_back(wallets_row({"/w/a", "/w/b"}));
    Harness harness(options);
    const auto opens = effects_of<effect::Kv>(harness.initial_effects());
    ASSERT_EQ(opens.size(), 2u);
    harness.answer_kv(opens[0]->id, opened(1));
    // One of two opens is answered, yet the write holds both paths. If it held /w/a alone and the
    // program ended here, /w/b would be missing at the next start.
    EXPECT_EQ(written_lists(harness.all_effects()),
              (std::vector<std::vector<std::string>>{{"/w/a", "/w/b"}}));
    harness.answer_kv(opens[1]->id, opened(2));
    EXPECT_EQ(written_lists(harness.all_effects()).back(),
              (std::vector<std::string>{"/w/a", "/w/b"}));
    // Neither start-up open selects: the first stays active.
    EXPECT_EQ(active_path(harness.model()), "/w/a");
}

// ---- saving a new wallet --------------------------------------------------------------------

TEST(ModelSaveWallet, GivesTheWizardItsTextOnFailure) {
    struct Case {
        kv::Error error;
        std::string text;
    };
    // A wallet that is already open gets a sentence of its own; other errors are added to the
    // general "can't save wallet" text.
    const Case cases[] = {
        {kv::Error{kv::AlreadyOpen{}}, "wallet /w/new.vmk is already open"},
        {kv::Error{kv::NotOpen{}}, "can't save wallet /w/new.vmk: the file is not open"},
    };
    for (const Case& c : cases) {
        Harness harness(accepted());
        Model& m = harness.model();
        // The wizard must exist when the answer comes in, to show that a failed save leaves it in
        // place.
        m.add_wallet = add_wallet::Model{};
        auto& effects = harness.run([](Model& model, Effects& e) {
            model.save_wallet("/w/new.vmk", watch_only_rows(), e);
        });
        const auto saves = effects_of<effect::Kv>(effects);
        ASSERT_EQ(saves.size(), 1u);
        // The records reach the save request unchanged.
        EXPECT_EQ(std::get<kv::Save>(saves[0]->request).rows, watch_only_rows());
        harness.answer_kv(saves[0]->id, std::unexpected(c.error));
        // The wizard, open but past its save, shows the text in the error popup.
        ASSERT_TRUE(m.add_wallet);
        EXPECT_EQ(m.errors, std::vector<std::string>{c.text});
    }
}

TEST(ModelSaveWallet, OpensTheSavedRecordsOrClosesTheNewFile) {
    for (const bool valid : {true, false}) {
        Harness harness(accepted());
        Model& m = harness.model();
        put(m, 1, "/w/a");
        m.selected_wallet = 0;
        m.add_wallet = add_wallet::Model{};
        auto& effects = harness.run([&](Model& model, Effects& e) {
            // Empty records make the save itself succeed and the loading afterwards fail, which is
            // a different path from an error answer.
            model.save_wallet("/w/new.vmk", valid ? watch_only_rows() : kv::Rows{}, e);
        });
        harness.answer_kv(effects_of<effect::Kv>(effects)[0]->id, kv::Saved{DbId{7}});
        // Once the file is saved the wizard is closed, whether or not the records load. It stays
        // open when the save itself fails.
        EXPECT_FALSE(m.add_wallet);
        if (valid) {
            EXPECT_EQ(active_path(m), "/w/new.vmk");
            EXPECT_EQ(m.settings.open_wallets, (std::vector<std::string>{"/w/a", "/w/new.vmk"}));
        } else {
            // The message speaks of saving although the file was written, since saving is what the
            // user asked for.
            EXPECT_EQ(m.errors,
                      std::vector<std::string>{"can't save wallet /w/new.vmk: no network"});
            // A Saved answer leaves the new file open under id 7, so giving up on the wallet has
            // to close it.
            EXPECT_EQ(closed_files(harness.all_effects()), std::vector<std::uint64_t>{7});
            EXPECT_EQ(paths_of(m), std::vector<std::string>{"/w/a"});
        }
    }
}

// ---- the proxy -----------------------------------------------------------------------------

// The lines this model logged, as "level message".
std::vector<std::string> model_lines(const base::log::CaptureSink& sink) {
    std::vector<std::string> lines;
    for (const auto& record : sink.records()) {
        // Log lines of other targets are skipped, so the tests may compare the number of lines
        // exactly.
        if (record.target != "velmarin_desktop::model") continue;
        const char* level = record.level == base::log::Level::Error  ? "error"
                            : record.level == base::log::Level::Info ? "info"
                                                                     : "other";
        lines.push_back(std::string(level) + " " + record.message);
    }
    return lines;
}

using velmarin_types::proxy_address::IpAddress;

TEST(EffectiveProxy, TakesTheSettingThenTheVariable) {
    struct Case {
        const char* name;
        std::optional<settings::ProxyValue> setting;
        std::optional<std::string> variable;
        std::optional<std::string> proxy;
        std::vector<std::string> lines;
    };
    // An enabled setting wins over the variable. A disabled one is passed over without a line, and
    // one that doesn't parse logs an error before the variable gets its turn. The variable is
    // trimmed before parsing, but an error quotes it as it was, with the leading space of " bad
    // value". Spaces alone count as no variable. For a host name the log shows the name, while the
    // proxy holds the resolved address, 10.0.0.7.
    const Case cases[] = {
        {"setting disabled, padded variable",
         settings::ProxyValue{false, "127.0.0.1:1"},
         "  127.0.0.1:9050 \t",
         "socks5://127.0.0.1:9050",
         {"info using the SOCKS5 proxy 127.0.0.1:9050 from SOCKS_SERVER"}},
        {"setting enabled",
         settings::ProxyValue{true, "127.0.0.1:9150"},
         "127.0.0.1:9050",
         "socks5://127.0.0.1:9150",
         {"info using the SOCKS5 proxy 127.0.0.1:9150 of the settings"}},
        {"unparsable setting, no variable",
         settings::ProxyValue{true, "nonsense"},
         std::nullopt,
         std::nullopt,
         {"error ignoring the proxy setting \"nonsense\": "}},
        {"unparsable setting, good variable",
         settings::ProxyValue{true, "nonsense"},
         "127.0.0.1:9050",
         "socks5://127.0.0.1:9050",
         {"error ignoring the proxy setting \"nonsense\": ",
          "info using the SOCKS5 proxy 127.0.0.1:9050 from SOCKS_SERVER"}},
        {"variable of spaces only", std::nullopt, "   ", std::nullopt, {}},
        {"no variable", std::nullopt, std::nullopt, std::nullopt, {}},
        {"unparsable variable",
         std::nullopt,
         " bad value",
         std::nullopt,
         {"error ignoring SOCKS_SERVER=\" bad value\": "}},
        {"a host name through the resolver",
         settings::ProxyValue{true, "proxy.test:1080"},
         std::nullopt,
         "socks5://10.0.0.7:1080",
         {"info using the SOCKS5 proxy proxy.test:1080 of the settings"}},
        {"a name the resolver does not know",
         std::nullopt,
         "nowhere.test:1080",
         std::nullopt,
         {"error ignoring SOCKS_SERVER=\"nowhere.test:1080\": "}},
    };
    // The resolver is passed in, so the test needs no network: it knows one name and fails for any
    // other.
    const velmarin_types::proxy_address::Resolver resolve =
        [](std::string_view host) -> std::expected<std::vector<IpAddress>, std::string> {
        if (host == "proxy.test") return std::vector<IpAddress>{*IpAddress::parse("10.0.0.7")};
        return std::unexpected(std::string("no such name"));
    };
    for (const Case& c : cases) {
        test_support::ScopedEnv env;
        // The variable is set or removed in each case, so a SOCKS_SERVER in the environment of the
        // test run can't decide the result.
        if (c.variable) {
            env.set("SOCKS_SERVER", *c.variable);
        } else {
            env.unset("SOCKS_SERVER");
        }
        settings::Settings s;
        s.proxy = c.setting;
        base::log::ScopedCapture capture;
        const auto proxy = effective_proxy(s, resolve);
        EXPECT_EQ(proxy ? std::optional(proxy->to_string()) : std::nullopt, c.proxy) << c.name;
        const auto lines = model_lines(capture.sink());
        // This has to be an ASSERT: the loop below indexes the expected lines by the same counter
        // and would run past their end if the sizes differed.
        ASSERT_EQ(lines.size(), c.lines.size()) << c.name;
        for (std::size_t k = 0; k < lines.size(); ++k) {
            // Error lines end with the parser's own text.
            EXPECT_EQ(lines[k].rfind(c.lines[k], 0), 0u) << c.name << ": " << lines[k];
        }
    }
}

TEST(ApplyProxy, ReopensOnlyWhenTheProxyChanges) {
    test_support::ScopedEnv env;
    // Without the variable, switching the setting off leaves no proxy at all, which the second
    // half needs.
    env.unset("SOCKS_SERVER");
    Harness harness(accepted());
    Model& m = harness.model();
    put(m, 1, "/w/a");
    put(m, 2, "/w/b");
    m.selected_wallet = 1;
    // The setting and the proxy in use are made to agree, as if the setting had been applied
    // earlier. The first call then finds nothing to change.
    m.settings.proxy = settings::ProxyValue{true, "127.0.0.1:9050"};
    m.proxy = ProxyAddress::parse("127.0.0.1:9050").value();
    {
        base::log::ScopedCapture capture;
        // The proxy is worked out again on each call, but with an equal result no wallet is closed
        // and no effect is sent.
        EXPECT_TRUE(harness.run([](Model& model, Effects& e) { model.apply_proxy(e); }).empty());
        // Only the evaluation's own line: no change, no reconnect.
        EXPECT_EQ(
            model_lines(capture.sink()),
            std::vector<std::string>{"info using the SOCKS5 proxy 127.0.0.1:9050 of the settings"});
        EXPECT_EQ(m.wallets.size(), 2u);
    }
    m.settings.proxy = settings::ProxyValue{false, "127.0.0.1:9050"};
    base::log::ScopedCapture capture;
    auto& effects = harness.run([](Model& model, Effects& e) { model.apply_proxy(e); });
    EXPECT_EQ(m.proxy, std::nullopt);
    const auto lines = model_lines(capture.sink());
    // The line is searched for among the lines logged, so other lines of the model may stand
    // beside it.
    EXPECT_NE(
        std::ranges::find(lines, "info the proxy changed to no proxy, reconnecting the wallets"),
        lines.end());
    EXPECT_EQ(kv_requests(effects),
              (std::vector<std::string>{"close 1", "close 2", "open /w/a", "open /w/b"}));
    const auto requests = effects_of<effect::Kv>(effects);
    // The opens are answered in reverse, /w/b before /w/a. The wallet that was selected before
    // must be active at the end whatever the order of the answers.
    harness.answer_kv(requests[3]->id, opened(4));
    harness.answer_kv(requests[2]->id, opened(3));
    EXPECT_EQ(active_path(m), "/w/b");
}

}  // namespace
}  // namespace velmarin_desktop::model
