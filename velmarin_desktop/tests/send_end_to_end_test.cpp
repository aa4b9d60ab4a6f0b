// The send page's review and creation requests against the real account managers: a software
// wallet opened through the model and synced from the fake Electrum servers of both chains; the
// page reviews a send, builds its request, and the manager's transaction is checked against the
// review.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "platform/bitcoin/src/block_header.h"
#include "platform/btc_wallet/src/wallet.h"
#include "testing/fakes/fake_electrum/src/bitcoin_builder.h"
#include "testing/fakes/fake_electrum/src/liquid_builder.h"
#include "testing/fakes/fake_electrum/src/server.h"
#include "velmarin_desktop/tests/executor_fixture.h"
#include "velmarin_desktop/tests/send_fixture.h"

namespace velmarin_desktop::model::testing {
namespace {

namespace electrum_server = velmarin_wallet::electrum_server;
using zorv_purse::descriptor::Chain;

const elements::AssetId kGold = build::asset(0x60);

struct SendEndToEnd : ::testing::Test, ExecutorModel {
    // The same content gives the addresses that the chains pay and the rows of the file that is
    // opened, so the wallet finds the coins as its own.
    build::WalletContent content =
        build::WalletContent(Network::Testnet).liquid(Account::P2wpkh).bitcoin(BtcAccount::P2wpkh);
    fake_electrum::LiquidBuilder liquid_chain{lbtc()};
    // The wallet's Testnet goes with Signet on the Bitcoin side, so this chain starts from
    // Signet's genesis block and pay_bitcoin parses its descriptor for Signet.
    fake_electrum::BitcoinBuilder bitcoin_chain{
        bitcoin::genesis_block_header(bitcoin::Network::Signet)};
    // Optional because a server is built from a chain that SetUp first has to pay and mine.
    std::optional<fake_electrum::Server> liquid_server;
    std::optional<fake_electrum::Server> bitcoin_server;
    DbId wallet{};

    SendEndToEnd() {
        with_liquid_manager();
        with_bitcoin_manager();
    }

    void pay_liquid(std::uint32_t index, const elements::AssetId& asset, std::uint64_t value) {
        const auto& descriptor = content.content().accounts.at(Account::P2wpkh);
        // Script and blinding key come from the same index. The output is blinded to that key,
        // which lets the wallet read asset and amount when it syncs.
        const auto pay = descriptor.derive_script_and_blinding_key(
            Chain::External, *bitcoin::ChildNumber::normal(index));
        ASSERT_TRUE(pay) << pay.error().what();
        liquid_chain.pay({{pay->first, asset, value, pay->second}});
    }
    void pay_bitcoin(std::uint32_t index, std::uint64_t value) {
        auto chains = btc_wallet::parse_wallet_descriptor(
            content.content().btc_accounts.at(BtcAccount::P2wpkh), bitcoin::Network::Signet);
        ASSERT_TRUE(chains) << chains.error().what();
        // The parsed descriptor holds one entry per keychain; the external one gives the receiving
        // scripts.
        const auto script =
            (*chains)[static_cast<std::size_t>(btc_wallet::Keychain::External)].script_at(index);
        bitcoin_chain.pay({{*script, value}});
    }

    // Three Liquid coins (two of L-BTC, one of gold) and two Bitcoin coins, confirmed, synced
    // through the model's own account sync.
    void SetUp() override {
        pay_liquid(0, lbtc(), 70'000);
        pay_liquid(1, lbtc(), 40'000);
        pay_liquid(2, kGold, 500);
        liquid_chain.mine();
        pay_bitcoin(0, 50'000);
        pay_bitcoin(1, 30'000);
        bitcoin_chain.mine();
        liquid_server.emplace(liquid_chain.chain());
        // 20, 10 and 4 sat/vB for one, three and six blocks.
        auto bitcoin = bitcoin_chain.chain();
        // Electrum states estimates in BTC per 1000 virtual bytes: 0.0002 BTC is 20'000 satoshi,
        // which over 1000 vB makes 20 sat/vB.
        bitcoin.fee_estimates = {{1, 0.0002}, {3, 0.0001}, {6, 0.00004}};
        bitcoin_server.emplace(std::move(bitcoin));
        start();
        // The addresses have to be in the settings before the wallet opens, so that its accounts
        // connect to the fakes on this machine.
        auto& servers = harness->model().settings.electrum_servers;
        servers.set(Network::Testnet, electrum_server::Chain::Liquid,
                    electrum_server::Address{"127.0.0.1", liquid_server->port(), false});
        servers.set(Network::Testnet, electrum_server::Chain::Bitcoin,
                    electrum_server::Address{"127.0.0.1", bitcoin_server->port(), false});
        wallet = open_file("send.vmk", content.rows());
        pump_until([&] {
            const auto& w = harness->model().wallets.at(wallet);
            const auto& l = w.accounts.at(Account::P2wpkh);
            const auto& b = w.btc_accounts.at(BtcAccount::P2wpkh);
            // synced alone is not enough. Lists still pending would let the coin counts below be
            // read too early.
            return l.synced && l.pending_lists == 0 && b.synced && b.pending_lists == 0;
        });
        ASSERT_EQ(w().accounts.at(Account::P2wpkh).utxos.size(), 3u);
        ASSERT_EQ(w().btc_accounts.at(BtcAccount::P2wpkh).utxos.size(), 2u);
        // The balances list both assets, gold as an asset nobody describes (no decimals).
        const auto* gold = send_tx::balance_entry(w(), kGold);
        ASSERT_NE(gold, nullptr);
        ASSERT_EQ(gold->precision, 0u);
        ASSERT_NE(send_tx::balance_entry(w(), lbtc()), nullptr);
        harness->ui(ui::msg::Main{ui::main_msg::SendTx{}});
        ASSERT_TRUE(harness->model().send_tx.has_value());
    }

    wallet::Wallet& w() { return harness->model().wallets.at(wallet); }
    send_tx::Model& page() { return *harness->model().send_tx; }
    void on_page(ui::UiSendTx message) {
        harness->ui(ui::msg::SendTx{std::move(message)});
        ASSERT_TRUE(harness->model().errors.empty()) << harness->model().errors.front();
    }
    const send_tx::Review& review() {
        // std::get throws unless the page is reviewing. The reference points into the page's state
        // and ends with it, so tests that compare after a broadcast keep a copy.
        return std::get<send_tx::state::Reviewing>(page().state).review;
    }

    // Broadcast on the page as the user confirms it, then the model's work until the page is
    // sent or an error shows; the page's states on the way, each once.
    std::vector<std::size_t> confirm() {
        // Starts with the state before the click, so a full send reads 2, 3, 4, 5.
        std::vector<std::size_t> seen = {page().state.index()};
        const auto note = [&] {
            // Compared with the last entry only, so a state that comes back later is listed again:
            // a failed broadcast gives 2, 3, 4, 2.
            if (harness->model().send_tx && page().state.index() != seen.back()) {
                seen.push_back(page().state.index());
            }
        };
        harness->ui(ui::msg::SendTx{ui::page_msg::Broadcast{}});
        // Noted before pumping, because the click itself moves the page to Signing. The wait below
        // also ends on Reviewing, which is how a failed send ends, so it relies on the page having
        // left that state by now.
        note();
        pump_until([&] {
            note();
            return std::holds_alternative<send_tx::state::Sent>(page().state) ||
                   !harness->model().errors.empty() ||
                   std::holds_alternative<send_tx::state::Reviewing>(page().state);
        });
        return seen;
    }
    std::string sent_txid() {
        // Read from the view rather than from the state, so it checks the txid the user is shown.
        // The local copy keeps the pages alive while the loop points into them.
        const auto pages = harness->model().view();
        for (const auto& shown : pages) {
            if (const auto* sent = std::get_if<ui::page::SendTxSent>(&shown)) return sent->txid;
        }
        ADD_FAILURE() << "no sent page";
        return {};
    }
    // Until the account's own listing has the transaction.
    template <class Account>
    void listed(const Account& account, const std::string& txid) {
        // Works for Liquid and Bitcoin accounts alike, as both have these fields. It waits for the
        // account to be idle as well as for the txid, so a following send starts from settled
        // lists.
        pump_until([&] {
            return account.pending_lists == 0 && !account.updating &&
                   std::ranges::any_of(account.txs,
                                       [&](const auto& tx) { return tx.txid.to_string() == txid; });
        });
    }
};

// Positions of the alternatives in the page's state variant. They have to follow if its order
// changes, since confirm() records bare indexes.
constexpr std::size_t kReviewing = 2, kSigning = 3, kBroadcasting = 4, kSent = 5;

std::multiset<std::pair<elements::AssetId, std::uint64_t>> values(
    const std::vector<std::pair<elements::AssetId, std::uint64_t>>& list) {
    // A multiset ignores the order of outputs but still counts equal pairs, so a duplicated or
    // lost output shows.
    return {list.begin(), list.end()};
}

TEST_F(SendEndToEnd, TheLiquidRequestOfAReviewMakesTheReviewedTransaction) {
    // 80'000 satoshi is more than either L-BTC coin (70'000 and 40'000), so both are spent,
    // 110'000 in all. With the fee deducted from the recipient, 30'000 comes back as change.
    on_page(send_msg::AddOutput{liquid_to(7).to_string(), liquid_asset(lbtc()), "0.0008"});
    on_page(send_msg::AddOutput{liquid_to(8).to_string(), liquid_asset(kGold), "200"});
    on_page(send_msg::SetDeductFee{true});
    on_page(send_msg::Review{});
    // A copy, so that the selection referred to below outlives the page's move to Signing.
    const auto shown = review();
    const auto& selection = std::get<build_tx::LiquidSelection>(shown.selection).selection;
    const std::uint64_t fee = selection.network_fee;
    ASSERT_EQ(shown.outputs.size(), 2u);
    // The fee comes off the L-BTC output only. The gold output keeps its 200, since the fee is
    // paid in L-BTC.
    EXPECT_EQ(shown.outputs[0].amount(), 80'000 - fee);
    EXPECT_EQ(shown.outputs[1].amount(), 200u);

    // The page is asked directly, not through the model, so the test holds the outcome and can
    // pass the request to the manager itself.
    send_tx::Outcome built = page().update(harness->model().wallets, ui::page_msg::Broadcast{});
    ASSERT_TRUE(std::holds_alternative<send_tx::outcome::CreateLiquidTx>(built)) << error_of(built);
    auto request = std::move(std::get<send_tx::outcome::CreateLiquidTx>(built).request);
    auto created = std::get<zorv::response::CreateTx>(
        call(zorv::request::CreateTx{std::make_unique<zorv::CreateTxRequest>(std::move(request))}));
    auto* final_tx = std::get_if<zorv::created_tx::Final>(&created.tx);
    ASSERT_NE(final_tx, nullptr) << "a software wallet's transaction comes back signed";
    const elements::Transaction& tx = final_tx->tx;

    // Exactly the selected coins.
    std::set<elements::OutPoint> spent;
    for (const auto& input : tx.inputs) spent.insert(input.prevout);
    std::set<elements::OutPoint> selected;
    for (const auto& coin : selection.inputs) selected.insert({coin.txid, coin.vout});
    EXPECT_EQ(spent, selected);
    // The sets above would hide a coin listed twice, so the counts are compared too.
    EXPECT_EQ(tx.inputs.size(), selection.inputs.size());

    // The fee output last, with the review's fee; the recipients open with their own keys to the
    // reviewed amounts; the rest is the review's change.
    ASSERT_FALSE(tx.outputs.empty());
    // On Liquid the fee is an output of its own with a visible amount, so it can be read without a
    // key.
    ASSERT_TRUE(tx.outputs.back().is_fee());
    EXPECT_EQ(*tx.outputs.back().value.explicit_value(), fee);
    // Maps each recipient's script to the byte that, repeated 32 times, is the secret blinding key
    // of that address.
    const std::map<bitcoin::Script, std::uint8_t> recipients = {{liquid_to(7).script_pubkey(), 7},
                                                                {liquid_to(8).script_pubkey(), 8}};
    std::vector<std::pair<elements::AssetId, std::uint64_t>> paid, change;
    // The manager lists the clear values of all outputs but the fee. As the fee is last, index i
    // means the same output in both lists.
    ASSERT_EQ(final_tx->outputs.size(), tx.outputs.size() - 1);
    for (std::size_t i = 0; i + 1 < tx.outputs.size(); ++i) {
        const auto& output = tx.outputs[i];
        if (const auto to = recipients.find(output.script_pubkey); to != recipients.end()) {
            const auto key = secp::SecretKey::parse(base::Bytes(32, to->second));
            // Opening the output with the recipient's key shows that the recipient can read asset
            // and amount, not just that the manager reports them.
            const auto opened = elements::unblind(output, *key);
            ASSERT_TRUE(opened.has_value()) << opened.error().what();
            paid.emplace_back(opened->asset, opened->value);
        } else {
            // The test has no key for the wallet's change, so it takes the values the manager
            // reports.
            change.emplace_back(final_tx->outputs[i].asset, final_tx->outputs[i].value);
        }
    }
    EXPECT_EQ(values(paid), values({{lbtc(), 80'000 - fee}, {kGold, 200}}));
    std::vector<std::pair<elements::AssetId, std::uint64_t>> reviewed_change;
    for (const auto& c : selection.change) reviewed_change.emplace_back(c.asset_id, c.value);
    EXPECT_EQ(values(change), values(reviewed_change));
    // Gold leaves 500 - 200 = 300 and L-BTC leaves 110'000 - 80'000 = 30'000.
    EXPECT_EQ(change.size(), 2u);  // of gold and of L-BTC

    // The signed transaction goes on to its broadcast through the account's Electrum client.
    const auto next = page().liquid_created(harness->model().wallets, tx);
    ASSERT_TRUE(std::holds_alternative<send_tx::outcome::BroadcastLiquidTx>(next))
        << error_of(next);
    EXPECT_EQ(std::get<send_tx::outcome::BroadcastLiquidTx>(next).electrum_id,
              *w().accounts.at(Account::P2wpkh).electrum_id);
    EXPECT_TRUE(std::holds_alternative<send_tx::state::Broadcasting>(page().state));
}

TEST_F(SendEndToEnd, TheBitcoinRequestOfAReviewMakesTheReviewedTransaction) {
    on_page(send_msg::SetChain{ui::Chain::Bitcoin});
    // 60'000 satoshi is more than the larger coin of 50'000, so both coins are needed. Of their
    // 80'000, 20'000 less the fee is change.
    on_page(send_msg::AddOutput{bitcoin_to(7).to_string(), bitcoin_asset(), "0.0006"});
    on_page(send_msg::SetCustomFeeRate{"3.5"});
    on_page(send_msg::Review{});
    // The references taken from this copy stay valid after the request has moved the page on.
    const auto shown = review();
    const auto& bitcoin_selection = std::get<build_tx::BitcoinSelection>(shown.selection);
    const auto& selection = bitcoin_selection.selection;
    ASSERT_EQ(selection.inputs.size(), 2u);
    ASSERT_TRUE(selection.change.has_value());

    send_tx::Outcome built = page().update(harness->model().wallets, ui::page_msg::Broadcast{});
    ASSERT_TRUE(std::holds_alternative<send_tx::outcome::CreateBitcoinTx>(built))
        << error_of(built);
    auto request = std::move(std::get<send_tx::outcome::CreateBitcoinTx>(built).request);
    auto created = std::get<bdk::response::CreateTx>(
        call(bdk::request::CreateTx{std::make_unique<bdk::CreateTxRequest>(std::move(request))}));
    auto* final_tx = std::get_if<bdk::created_tx::Final>(&created.tx);
    ASSERT_NE(final_tx, nullptr) << "a software wallet's transaction comes back signed";
    const bitcoin::Transaction& tx = final_tx->tx;

    std::set<bitcoin::OutPoint> spent, selected;
    for (const auto& input : tx.inputs) spent.insert(input.prevout);
    for (const auto& coin : selection.inputs) selected.insert(coin.outpoint);
    EXPECT_EQ(spent, selected);

    std::uint64_t in = 0, out = 0;
    for (const auto& coin : selection.inputs) in += coin.value;
    ASSERT_EQ(tx.outputs.size(), 2u);
    std::optional<std::uint64_t> to_recipient, to_change;
    for (const auto& output : tx.outputs) {
        out += output.value;
        // With one recipient and one change output, whatever does not pay the recipient's script
        // must be the change.
        if (output.script_pubkey == bitcoin_to(7).script_pubkey()) {
            to_recipient = output.value;
        } else {
            to_change = output.value;
        }
    }
    EXPECT_EQ(to_recipient, std::optional<std::uint64_t>(60'000));
    EXPECT_EQ(to_change, selection.change);
    // Bitcoin has no fee output: the fee is what the inputs hold beyond the outputs.
    EXPECT_EQ(in - out, selection.network_fee);
    // 3.5 sat/vB of the weight the review counts.
    const auto weight = velmarin_common::btc_select::tx_weight(
        selection.inputs, bitcoin_selection.addresses, bitcoin_selection.change_type);
    // 3.5 sat/vB is 0.875 per weight unit, or 875 per 1000. Adding 999 rounds up: a weight of 700
    // gives 612.5, so the fee is 613.
    EXPECT_EQ(selection.network_fee, (weight * 875 + 999) / 1000);

    const auto next = page().btc_created(harness->model().wallets, tx);
    ASSERT_TRUE(std::holds_alternative<send_tx::outcome::BroadcastBitcoinTx>(next))
        << error_of(next);
}

// The whole send through the page and the real managers: the memo came from a payment request
// whose label holds a byte that is no UTF-8, and is in the file after the wallet opens again.
TEST_F(SendEndToEnd, ALiquidSendGoesFromTheFormToSentAndItsMemoOutlivesAReopen) {
    const std::string to = liquid_to(7).to_string();
    // %FF decodes to the single byte 0xFF, which UTF-8 never contains. The memo holds the
    // replacement character U+FFFD instead, the three bytes EF BF BD.
    on_page(send_msg::AddressChanged{"liquidtestnet:" + to + "?amount=0.0003&label=caf%FF"});
    EXPECT_EQ(page().memo, "caf\xEF\xBF\xBD");
    EXPECT_EQ(page().state.index(), 0u);
    // The payment request leaves the page in its first state, and the output is still added by a
    // message of its own.
    on_page(send_msg::AddOutput{to, liquid_asset(lbtc()), "0.0003"});
    on_page(send_msg::Review{});
    EXPECT_EQ(confirm(), (std::vector<std::size_t>{kReviewing, kSigning, kBroadcasting, kSent}));
    ASSERT_TRUE(harness->model().errors.empty()) << harness->model().errors.front();

    // The server has the transaction the page names, and the fast sync lists it.
    const auto broadcast = liquid_server->broadcasts();
    ASSERT_EQ(broadcast.size(), 1u);
    const auto tx = elements::parse_transaction(broadcast[0]);
    ASSERT_TRUE(tx);
    const std::string txid = elements::txid(*tx).to_string();
    EXPECT_EQ(sent_txid(), txid);
    listed(w().accounts.at(Account::P2wpkh), txid);
    EXPECT_EQ(w().tx_memos.at(txid), "caf\xEF\xBF\xBD");

    // Back from the sent page closes it; the memo is read from the file again.
    on_page(send_msg::Back{});
    EXPECT_FALSE(harness->model().send_tx);
    restart({w().path});
    ASSERT_EQ(harness->model().wallets.size(), 1u);
    // The only wallet is taken as it comes, without relying on the id it had before the restart.
    EXPECT_EQ(harness->model().wallets.begin()->second.tx_memos.at(txid), "caf\xEF\xBF\xBD");
}

// A server that answers a broadcast with another txid: the Electrum layer's text reaches the
// user, and the page is back at its review, from which the send goes out.
TEST_F(SendEndToEnd, ABroadcastAnsweredWithAnotherTxidReturnsToTheReviewWithTheLayersText) {
    // The sync has numbered many requests on the connection before the broadcast: the lie
    // answers every id it may have.
    liquid_server->inject(fake_electrum::lie("blockchain.transaction.broadcast",
                                             "\"" + std::string(64, 'e') + "\"", 2048));
    on_page(send_msg::AddOutput{liquid_to(7).to_string(), liquid_asset(lbtc()), "0.0003"});
    on_page(send_msg::Review{});
    // Kept by value, because the page passes through two other states before it has to show the
    // same review again.
    const auto shown = review();
    EXPECT_EQ(confirm(),
              (std::vector<std::size_t>{kReviewing, kSigning, kBroadcasting, kReviewing}));
    auto& errors = harness->model().errors;
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].starts_with("broadcast failed: ")) << errors[0];
    EXPECT_NE(errors[0].find("the transaction may still have been broadcast"), std::string::npos)
        << errors[0];
    // The failure must not change coins, amounts or fee, so the user confirms the same send again.
    EXPECT_EQ(review(), shown);
    // confirm() stops as soon as an error is present, so the old one would end the second attempt
    // early.
    errors.clear();
    EXPECT_EQ(confirm(), (std::vector<std::size_t>{kReviewing, kSigning, kBroadcasting, kSent}));
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// Bitcoin at the server's normal rate, then, on a new page, at a rate the user typed.
TEST_F(SendEndToEnd, ABitcoinSendUsesTheServersEstimateThenACustomRate) {
    // One complete send, from choosing the chain to closing the sent page. The rate is in satoshi
    // per 1000 weight units, so 2'500 stands for the normal 10 sat/vB and 750 for a typed "3".
    const auto send = [&](std::optional<std::string> custom, std::uint64_t rate,
                          const bitcoin::Address& to) {
        on_page(send_msg::SetChain{ui::Chain::Bitcoin});
        // The estimates come from the server after the chain is chosen. Without this wait the
        // presets could still be empty.
        pump_until([&] { return page().fee_choice.suggested.has_value(); });
        EXPECT_EQ(page().fee_choice.presets(),
                  (std::vector<ui::FeePreset>{{"Fast", "20"}, {"Normal", "10"}, {"Slow", "4"}}));
        // Without a custom rate the page stays on its preselected preset, which the expected fee
        // shows to be the normal one.
        if (custom) on_page(send_msg::SetCustomFeeRate{*custom});
        on_page(send_msg::AddOutput{to.to_string(), bitcoin_asset(), "0.0001"});
        on_page(send_msg::Review{});
        // Refers into the page's state, so it is used only before confirm() moves the page on.
        const auto& s = std::get<build_tx::BitcoinSelection>(review().selection);
        // A selection without change has no change output to weigh, so the type is passed only
        // when there is change. Otherwise the expected fee would be too high.
        const auto weight = velmarin_common::btc_select::tx_weight(
            s.selection.inputs, s.addresses,
            s.selection.change ? std::optional(s.change_type) : std::nullopt);
        // Rounded up to a whole satoshi: at 2'500, a weight of 561 gives 1'402.5 and so a fee of
        // 1'403.
        EXPECT_EQ(s.selection.network_fee, (weight * rate + 999) / 1000);
        EXPECT_EQ(confirm(),
                  (std::vector<std::size_t>{kReviewing, kSigning, kBroadcasting, kSent}));
        ASSERT_TRUE(harness->model().errors.empty()) << harness->model().errors.front();
        // The server keeps the broadcasts of both sends, so the latest is the one made here.
        const auto tx = bitcoin::parse_transaction(bitcoin_server->broadcasts().back());
        ASSERT_TRUE(tx);
        const std::string txid = bitcoin::txid(*tx).to_string();
        EXPECT_EQ(sent_txid(), txid);
        // Any position will do, as the order of recipient and change is not fixed here. 0.0001 BTC
        // is 10'000 satoshi.
        EXPECT_TRUE(std::ranges::any_of(tx->outputs, [&](const auto& output) {
            return output.script_pubkey == to.script_pubkey() && output.value == 10'000;
        }));
        // Waiting for the listing lets the second send choose from coins that already reflect the
        // first.
        listed(w().btc_accounts.at(BtcAccount::P2wpkh), txid);
        on_page(send_msg::Back{});
        EXPECT_FALSE(harness->model().send_tx);
    };
    send(std::nullopt, 2'500, bitcoin_to(7));
    // The first send closed its page, so the second needs a new one, which starts again without a
    // custom rate.
    harness->ui(ui::msg::Main{ui::main_msg::SendTx{}});
    ASSERT_TRUE(harness->model().send_tx);
    send("3", 750, bitcoin_to(8));
    EXPECT_EQ(bitcoin_server->broadcasts().size(), 2u);
}

}  // namespace
}  // namespace velmarin_desktop::model::testing
