// The history of a software wallet with two Liquid accounts and a Bitcoin account, opened from
// its file through the model, on the real executor and account managers, against the fake
// Electrum servers: a receive, a send and a transfer between the two Liquid accounts as the main
// page's pending list and the details popup show them, and the history page's CSV export of
// both chains written to files; timers are fired by hand.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "platform/base/src/file.h"
#include "platform/base/src/hex.h"
#include "platform/bitcoin/src/block_header.h"
#include "testing/fakes/fake_electrum/src/bitcoin_builder.h"
#include "testing/fakes/fake_electrum/src/liquid_builder.h"
#include "testing/fakes/fake_electrum/src/server.h"
#include "velmarin_desktop/src/model/explorer.h"
#include "velmarin_desktop/src/model/transactions.h"
#include "velmarin_desktop/src/model/tx_list.h"
#include "velmarin_desktop/tests/executor_fixture.h"
#include "velmarin_desktop/tests/sync_fixture.h"

namespace velmarin_desktop::model {
namespace {

using namespace testing;
namespace electrum_server = velmarin_wallet::electrum_server;
using zorv_purse::descriptor::Chain;

const elements::AssetId& tlbtc() {
    static const auto asset = velmarin_wallet::network::parameters(Network::Testnet).policy_asset;
    return asset;
}

// Tests first put their transactions into the chain builders, then call start_wallet(), which
// gives the servers the chains built so far and waits for the sync. Later Liquid blocks reach the
// wallet through scan_liquid().
struct HistoryEndToEnd : ExecutorModel {
    static constexpr std::uint64_t kFee = fake_electrum::LiquidBuilder::kDefaultFee;

    // The opened wallet file and the addresses from to() and pay_bitcoin() both come from this one
    // content. With different keys in the two places the payments would go to scripts the opened
    // accounts don't derive.
    build::WalletContent content = build::WalletContent(Network::Testnet)
                                       .liquid(Account::P2wpkh)
                                       .liquid(Account::P2shWpkh)
                                       .bitcoin(BtcAccount::P2wpkh);
    fake_electrum::LiquidBuilder liquid_chain{tlbtc()};
    fake_electrum::BitcoinBuilder bitcoin_chain{
        bitcoin::genesis_block_header(bitcoin::Network::Signet)};
    // Empty until start_wallet(), because each server is constructed from the chain its builder
    // holds at that moment.
    std::optional<fake_electrum::Server> liquid_server;
    std::optional<fake_electrum::Server> bitcoin_server;
    DbId wallet{};

    HistoryEndToEnd() {
        with_liquid_manager();
        with_bitcoin_manager();
    }

    // Makes a policy-asset output that the given account can find and unblind: script and blinding
    // key are derived together, for the same chain and index.
    fake_electrum::LiquidOutput to(Account account, Chain chain, std::uint32_t index,
                                   std::uint64_t value) {
        const auto pay = content.content().accounts.at(account).derive_script_and_blinding_key(
            chain, *bitcoin::ChildNumber::normal(index));
        EXPECT_TRUE(pay) << pay.error().what();
        return {pay->first, tlbtc(), value, pay->second};
    }

    bitcoin::Txid pay_bitcoin(std::uint32_t index, std::uint64_t value) {
        return bitcoin_chain.pay({{btc_receive_script(content, BtcAccount::P2wpkh, index), value}});
    }

    // The order matters: the servers start before their ports are read, and the addresses are set
    // before the wallet is opened, so that its accounts sync against the fakes.
    void start_wallet() {
        liquid_server.emplace(liquid_chain.chain());
        bitcoin_server.emplace(bitcoin_chain.chain());
        start();
        auto& servers = harness->model().settings.electrum_servers;
        servers.set(Network::Testnet, electrum_server::Chain::Liquid,
                    electrum_server::Address{"127.0.0.1", liquid_server->port(), false});
        servers.set(Network::Testnet, electrum_server::Chain::Bitcoin,
                    electrum_server::Address{"127.0.0.1", bitcoin_server->port(), false});
        wallet = open_file("history.vmk", content.rows());
        pump_until([&] { return idle(); });
    }

    // True when no account on either chain has work left. An account that hasn't synced yet counts
    // as busy even if no update runs, so the wait after open_file() can't end before the first
    // sync.
    bool idle() {
        const auto& w = harness->model().wallets.at(wallet);
        for (const auto& [kind, account] : w.accounts) {
            if (!account.synced || account.updating || account.pending_lists > 0) return false;
        }
        for (const auto& [kind, account] : w.btc_accounts) {
            if (!account.synced || account.updating || account.pending_lists > 0) return false;
        }
        return true;
    }

    // The fake serves the chain as mined so far; one scan of every Liquid account, as their
    // update timers start it.
    void scan_liquid() {
        liquid_server->set_chain(liquid_chain.chain());
        for (auto& [kind, account] : harness->model().wallets.at(wallet).accounts) {
            // Without an armed timer there is nothing to fire; the assertion then ends this
            // helper, not the test that called it.
            ASSERT_TRUE(account.update_timer);
            harness->fire_timer(*account.update_timer);
        }
        pump_until([&] { return idle(); });
    }

    // Returns copies of the rows, so they outlive the page list. A missing main page is recorded
    // as a failure, which sets it apart from a pending list that is truly empty.
    std::vector<ui::TxRow> pending() {
        for (const auto& page : harness->model().view()) {
            if (const auto* main = std::get_if<ui::page::Main>(&page)) return main->pending;
        }
        ADD_FAILURE() << "no main page";
        return {};
    }
    // Opens the popup as the interface does, by a message with the txid as text, and returns a
    // copy, or nullopt if the view has none. The popup stays open afterwards; a call with another
    // txid switches it.
    std::optional<ui::page::TxDetails> details(const bitcoin::Txid& txid) {
        harness->ui(ui::msg::Main{ui::main_msg::OpenTx{txid.to_string()}});
        for (const auto& page : harness->model().view()) {
            if (const auto* shown = std::get_if<ui::page::TxDetails>(&page)) return *shown;
        }
        return std::nullopt;
    }
};

TEST(HistoryEndToEnd, AReceiveASendAndATransferShowTheirKindsAmountsAndFees) {
    HistoryEndToEnd s;
    using A = Account;
    const bitcoin::Txid receive =
        s.liquid_chain.pay({s.to(A::P2wpkh, Chain::External, 0, 100'000)});
    // 30,000 to someone else, the rest back as change.
    const bitcoin::Script theirs(base::Bytes(22, 0x51));
    // Output 0 goes to a script outside the wallet, with no blinding key; output 1 is the change,
    // 100,000 - 30,000 - 250 = 69,750. The next spend names that change as {send, 1}, so the order
    // of the outputs matters.
    const bitcoin::Txid send = s.liquid_chain.spend(
        {{receive, 0}},
        {{theirs, tlbtc(), 30'000, std::nullopt},
         s.to(A::P2wpkh, Chain::Internal, 0, 100'000 - 30'000 - HistoryEndToEnd::kFee)});
    // The first account puts in 69,750 and gets 19,500 back, a loss of 50,250. The second gains
    // 50,000, so the wallet as a whole loses just the fee, which makes this a transfer.
    const bitcoin::Txid transfer = s.liquid_chain.spend(
        {{send, 1}},
        {s.to(A::P2shWpkh, Chain::External, 0, 50'000),
         s.to(A::P2wpkh, Chain::Internal, 1, 69'750 - 50'000 - HistoryEndToEnd::kFee)});
    s.start_wallet();

    // Unconfirmed, all three wait on the main page, newest first as the fake saw them.
    const auto rows = s.pending();
    ASSERT_EQ(rows.size(), 3u);
    // Looking rows up by txid keeps these checks independent of the list's order. The map points
    // into rows, which has to outlive it.
    std::map<std::string, const ui::TxRow*> by_id;
    for (const auto& row : rows) by_id[row.id] = &row;
    ASSERT_TRUE(by_id.contains(receive.to_string()));
    ASSERT_TRUE(by_id.contains(send.to_string()));
    ASSERT_TRUE(by_id.contains(transfer.to_string()));
    const auto& received = *by_id[receive.to_string()];
    EXPECT_EQ(received.title, "Received");
    EXPECT_EQ(received.amounts, (std::vector<ui::TxAmount>{{"+0.00100000 tLBTC", false}}));
    EXPECT_EQ(received.confirmations, "0/2");
    const auto& sent = *by_id[send.to_string()];
    EXPECT_EQ(sent.title, "Sent");
    // The fee counts as part of a send: 30,000 + 250 = 30,250.
    EXPECT_EQ(sent.amounts, (std::vector<ui::TxAmount>{{"-0.00030250 tLBTC", true}}));
    const auto& moved = *by_id[transfer.to_string()];
    EXPECT_EQ(moved.title, "Transfer");
    // A transfer shows two amounts instead: the 50,000 moved, without a sign, and the fee of 250
    // as the loss.
    EXPECT_EQ(moved.amounts,
              (std::vector<ui::TxAmount>{{"0.00050000 tLBTC", true}, {"-0.00000250 tLBTC", true}}));

    // The details: the fee, and the link with the secrets the fixture blinded the receive with.
    auto popup = s.details(send);
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->fee, "0.00000250 tLBTC");
    EXPECT_EQ(popup->status, "Unconfirmed");
    popup = s.details(receive);
    ASSERT_TRUE(popup);
    const auto& secrets = s.liquid_chain.secrets({receive, 0});
    // After the # come the value, the asset id and the two blinders as byte-reversed hex. A
    // browser doesn't send this part of a URL to the server.
    EXPECT_EQ(popup->explorer_url,
              std::string(*explorer::base_url(ui::Chain::Liquid, Network::Testnet)) + "/tx/" +
                  receive.to_string() + "#blinded=" + std::to_string(secrets.value) + "," +
                  secrets.asset.to_string() + "," +
                  base::to_hex_reversed(secrets.value_blinder.span()) + "," +
                  base::to_hex_reversed(secrets.asset_blinder.span()));
    s.harness->ui(ui::msg::TxDetails{ui::tx_details_msg::Close{}});

    // Mined: one confirmation each, still pending; one block more and they are settled.
    const std::uint32_t height = s.liquid_chain.mine();
    // mine() changes only the builder; the wallet learns of the block when the server gets the new
    // chain and the accounts scan again.
    s.scan_liquid();
    const auto confirmed = s.pending();
    ASSERT_EQ(confirmed.size(), 3u);
    for (const auto& row : confirmed) EXPECT_EQ(row.confirmations, "1/2") << row.id;
    EXPECT_EQ(s.details(transfer)->status,
              "In block " + std::to_string(height) + ", 1 of 2 confirmations");
    // No transaction is added, the block just raises the tip: (height + 1) - height + 1 = 2
    // confirmations, the number needed.
    s.liquid_chain.mine();
    s.scan_liquid();
    EXPECT_TRUE(s.pending().empty());
}

// A wallet with both chains' transactions, an asset whose registry texts would be formulas and
// a memo that would be one: the page lists them all and writes both layouts into the user's
// directory through the file job, byte for byte as the goldens; a path in a missing directory
// fails on the page and leaves nothing behind.
TEST(HistoryEndToEnd, ThePageExportsTheSyncedHistoryInBothLayouts) {
    HistoryEndToEnd s;
    using A = Account;
    const elements::AssetId token = build::asset(0x31);
    const bitcoin::Txid receive =
        s.liquid_chain.pay({s.to(A::P2wpkh, Chain::External, 0, 100'000)});
    // Used only for its script and blinding key: to() pays in the policy asset, so the next
    // payment puts in the token and its own value.
    const auto token_to = s.to(A::P2shWpkh, Chain::External, 0, 0);
    const bitcoin::Txid tokens =
        s.liquid_chain.pay({{token_to.script, token, 5'000, token_to.blinding_key}});
    s.liquid_chain.mine();
    // Made after mine(), so it stays unconfirmed and the export covers both states. The first
    // account gets 100,000 - 50,000 - 250 = 49,750 back.
    const bitcoin::Txid transfer = s.liquid_chain.spend(
        {{receive, 0}},
        {s.to(A::P2shWpkh, Chain::External, 1, 50'000),
         s.to(A::P2wpkh, Chain::Internal, 0, 100'000 - 50'000 - HistoryEndToEnd::kFee)});
    const bitcoin::Txid btc = s.pay_bitcoin(0, 50'000);
    s.bitcoin_chain.mine();
    s.start_wallet();
    auto& h = *s.harness;
    // Ticker and domain begin with = and +, which spreadsheets read as the start of a formula.
    // With precision 2 the 5,000 units count as 50.00.
    build::registry(h.model(), Network::Testnet, {[&] {
                        auto meta = build::asset_meta(token, "Formula token", "=EVIL()", 2);
                        meta.domain = "+token.example";
                        return meta;
                    }()});
    h.run([&](Model& m, Effects& e) {
        m.store_tx_memo(s.wallet, receive.to_string(), "=1+1 rent", e);
    });

    h.ui(ui::msg::Main{ui::main_msg::Transactions{}});
    s.pump_until([&] { return h.model().transactions->pending == 0; });
    const auto& page = *h.model().transactions;
    ASSERT_FALSE(page.error.has_value()) << *page.error;
    std::set<std::string> listed;
    for (const auto& row : page.listed) listed.insert(row.row.id);
    EXPECT_EQ(listed, (std::set<std::string>{receive.to_string(), tokens.to_string(),
                                             transfer.to_string(), btc.to_string()}));

    const std::filesystem::path dir = h.dirs().user_dir;
    const auto golden = [](const char* name) {
        const auto bytes = base::read_file(std::filesystem::path(VELMARIN_SOURCE_DIR) /
                                           "velmarin_desktop/tests/golden/history_csv" / name);
        EXPECT_TRUE(bytes.has_value()) << name;
        return bytes.value_or(base::Bytes{});
    };
    // Walks one export through its states: the request leaves the page in AwaitingPath, the
    // dialog's answer supplies the path, and Writing lasts until the file job reports. Both Idle
    // and Failed end the wait, so a failed write comes back to the caller to check.
    const auto save = [&](ui::CsvFormat format, const std::filesystem::path& path) {
        h.ui(ui::msg::Transactions{ui::transactions_msg::ExportCsv{format}});
        EXPECT_TRUE(std::holds_alternative<transactions::export_state::AwaitingPath>(
            h.model().transactions->export_state));
        h.ui(ui::msg::SaveFile{ui::FileKind::TxHistory,
                               ui::open_file_result::Success{path.string()}});
        s.pump_until([&] {
            return !std::holds_alternative<transactions::export_state::Writing>(
                h.model().transactions->export_state);
        });
    };
    save(ui::CsvFormat::AssetLines, dir / "history-transactions.csv");
    EXPECT_TRUE(std::holds_alternative<transactions::export_state::Idle>(page.export_state));
    EXPECT_EQ(base::read_file(dir / "history-transactions.csv"), golden("end_to_end.lines.csv"));
    save(ui::CsvFormat::AssetColumns, dir / "columns.csv");
    EXPECT_EQ(base::read_file(dir / "columns.csv"), golden("end_to_end.columns.csv"));

    const std::filesystem::path nowhere = dir / "missing" / "history.csv";
    save(ui::CsvFormat::AssetLines, nowhere);
    const auto* failed = std::get_if<transactions::export_state::Failed>(&page.export_state);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->message, "Saving " + nowhere.string() + " failed: can't open " +
                                   nowhere.string() + ": No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
    // Lists what all three saves left in the user directory; a stray temporary file from any of
    // them would show up here.
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.is_regular_file()) files.insert(entry.path().filename().string());
    }
    EXPECT_EQ(files, (std::set<std::string>{"columns.csv", "history-transactions.csv"}));
    // The failed save is reported on the page alone, not in the model's error list as well.
    EXPECT_TRUE(h.model().errors.empty());
}

}  // namespace
}  // namespace velmarin_desktop::model
