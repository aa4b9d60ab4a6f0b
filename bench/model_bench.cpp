// The application model's costs on the run task: one update of a mixed stream of messages, and
// one view with the comparison that decides whether the page stack is sent, for a history page
// of 10 to 10,000 rows that is unchanged (the same shared list) or rebuilt (equal, new list);
// closing and reopening 20 wallets, routing websocket events over 20 open wallets, a wallet's
// spendable coins out of 15,000 (the balances of as many coins have 50 ms), and checking a phrase
// against a wallet of five accounts; and the account sync's side on the run task: one answer of
// 15,000 coins, one of 1,000 unconfirmed transactions, and one update tick of 20 accounts (the
// Liquid accounts are scanned every 10 s).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/src/log.h"
#include "velmarin_desktop/src/model/model.h"
#include "velmarin_wallet/src/wallet_file.h"

namespace {

using namespace velmarin_desktop;
using Clock = std::chrono::steady_clock;

// Averages the time since `start` over `n` operations, so whatever the caller's loop does besides
// the measured call is included. 10,000 messages in 25 ms give 2.5 us each. `n` must not be zero.
double micros_since(Clock::time_point start, std::size_t n) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() /
           static_cast<double>(n);
}

// The callers dereference the result of parsing this text without a check, so it has to stay a
// valid descriptor. wallet_rows spells out the same text again, so a change here does not reach
// the wallets of bench_reopen.
constexpr const char* kDescriptor =
    "ct(slip77(b2396b3ee20509cdb64fe24180a14a72dbd671728eaa49bac69d2bdecb5f5a04),elwpkh([73c5da0a/"
    "84h/1776h/"
    "0h]xpub661MyMwAqRbcFkPHucMnrGNzDwb6teAX1RbKQmqtEF8kK3Z7LZ59qafCjB9eCRLiTVG3uxBxgKvRgbu"
    "bRhqSKXnGGb1aoaqLrpMBDrVxga8/<0;1>/*))";

// Builds a model holding wallets 1 to 3, each with one P2wpkh account. The wallets go straight
// into the map, with no open request and no answer, so their accounts have no account id until a
// bench assigns one. Benches that need another set of wallets clear the map first.
std::unique_ptr<model::Model> fresh_model() {
    const auto root = std::filesystem::temp_directory_path() / "velmarin-model-bench";
    dirs::Dirs dirs{root / "wallets", root, root, root / "cache"};
    const velmarin_wallet::settings_db::Item terms{{0}, {}};
    // `made` is a pair with the owning pointer first; its second half is dropped. The reference
    // `m` stays valid after the pointer is moved out at the end, because the model itself does not
    // move.
    auto made = model::Model::make(dirs, std::span(&terms, 1), {}, "en");
    auto& m = *made.first;
    for (std::uint64_t id = 1; id <= 3; ++id) {
        model::wallet::Wallet wallet;
        wallet.path = "/home/user/wallet-" + std::to_string(id) + ".db";
        wallet.accounts.emplace(
            velmarin_wallet::account::Account::P2wpkh,
            model::wallet::AccountData(
                *zorv_purse::descriptor::PurseDescriptor::from_str(kDescriptor)));
        m.wallets.emplace(velmarin_wallet::kv_man::DbId{id}, std::move(wallet));
    }
    // The explicit move is needed: a member of a local is not moved implicitly on return, and a
    // unique_ptr cannot be copied.
    return std::move(made.first);
}

// Makes the same content for the same `n` on each call, which bench_views needs to get a list that
// is equal but separate. The ids are 64 characters long and cycle through six letters, so row 7 is
// all "b" and ids repeat from row 6 on.
std::vector<ui::TxRow> rows(std::size_t n) {
    std::vector<ui::TxRow> out(n);
    for (std::size_t k = 0; k < n; ++k) {
        out[k].id = std::string(64, static_cast<char>('a' + k % 6));
        out[k].title = "Received";
        out[k].detail = "Liquid";
        out[k].time = "2026-12-16 05:30";
        out[k].amounts = {{"+0.00100000 L-BTC", false}};
    }
    return out;
}

// Sends five kinds of message in turn, 2,000 of each, to one model whose state carries over from
// message to message. Building each message is part of the measured time.
void bench_updates() {
    auto model = fresh_model();
    constexpr std::size_t kMessages = 10'000;
    const auto start = Clock::now();
    for (std::size_t k = 0; k < kMessages; ++k) {
        runtime::Msg message;
        switch (k % 5) {
            case 0:
                // `k` is a multiple of 5 here, so the selected values run 0, 2, 1, 0 and so on:
                // each selection differs from the one before it and stays below the number of
                // wallets in fresh_model.
                message = runtime::msg::Ui{
                    ui::msg::Main{ui::main_msg::SelectWallet{static_cast<std::uint32_t>(k % 3)}}};
                break;
            case 1:
                message = runtime::msg::Ui{ui::msg::Main{ui::main_msg::Transactions{}}};
                break;
            case 2:
                message = runtime::msg::Ui{ui::msg::ErrorPopup{ui::UiErrorPopup::Ok}};
                break;
            case 3:
                message = runtime::msg::SettingsDb{0, {}};
                break;
            default:
                message = runtime::msg::LanguageSet{};
                break;
        }
        // The first clock is simulated and advances 1 ms per message, so it never runs backwards;
        // the second is the real wall clock, whose reading is also timed.
        auto effects = model->update_at(std::move(message), std::chrono::milliseconds(k),
                                        std::chrono::system_clock::now());
        // Reading the size gives the result a use, so the optimizer cannot treat it as dead. The
        // empty line would be printed only for more than a million effects from a single message.
        if (effects.size() > 1'000'000) std::puts("");
    }
    std::printf("update_at, 10,000 mixed messages: %.3f us per message\n",
                micros_since(start, kMessages));
}

// Times the view together with its comparison against `last`, first on an untouched model and then
// with a new list of equal rows. All 250 comparisons, 200 and 50, should come out equal. A lower
// printed count means that some found a difference, and the times then no longer stand for a full
// comparison.
void bench_views(std::size_t n) {
    auto model = fresh_model();
    model->transactions = model::transactions::Page{};
    model->transactions->wallet_id = velmarin_wallet::kv_man::DbId{1};
    model->transactions->visible = ui::SharedList<ui::TxRow>(rows(n));
    // Taken after the page and its rows are in place. Changing anything on the page after this
    // line would make the comparisons below unequal.
    const ui::Pages last = model->view();
    constexpr std::size_t kRounds = 200;
    std::size_t equal = 0;
    auto start = Clock::now();
    // Nothing in the model changes between rounds. The temporary page stack is destroyed within
    // the same statement, so its cleanup counts in the time as well.
    for (std::size_t k = 0; k < kRounds; ++k) equal += model->view() == last ? 1 : 0;
    const double unchanged = micros_since(start, kRounds);

    // Equal rows in a list of their own: the comparison must look at every row. Only the view
    // and the comparison are timed, not the making of the list.
    std::chrono::duration<double, std::micro> spent{};
    constexpr std::size_t kRebuilt = 50;
    for (std::size_t k = 0; k < kRebuilt; ++k) {
        model->transactions->visible = ui::SharedList<ui::TxRow>(rows(n));
        const auto t0 = Clock::now();
        equal += model->view() == last ? 1 : 0;
        // The clock's integer ticks convert to fractional microseconds without a cast, so short
        // rounds are summed without rounding.
        spent += Clock::now() - t0;
    }
    const double rebuilt = spent.count() / kRebuilt;
    std::printf("view and compare, %5zu rows: unchanged %.3f us, rebuilt %.3f us (%zu equal)\n", n,
                unchanged, rebuilt, equal);
}

// The records of a watch-only wallet with one Liquid account.
velmarin_wallet::kv_man::Rows wallet_rows() {
    namespace wf = velmarin_wallet::wallet_file;
    // Here the descriptor is stored as text, as a wallet record; in fresh_model it is parsed
    // before it reaches the account.
    const std::string descriptor =
        "ct(slip77(b2396b3ee20509cdb64fe24180a14a72dbd671728eaa49bac69d2bdecb5f5a04),elwpkh(["
        "73c5da0a/"
        "84h/1776h/"
        "0h]xpub661MyMwAqRbcFkPHucMnrGNzDwb6teAX1RbKQmqtEF8kK3Z7LZ59qafCjB9eCRLiTVG3uxBxgKv"
        "RgbubRhqSKXnGGb1aoaqLrpMBDrVxga8/<0;1>/*))";
    velmarin_wallet::kv_man::Rows rows;
    rows.push_back(wf::entry(wf::key::Network{},
                             wf::NetworkValue{velmarin_wallet::network::Network::Mainnet}));
    rows.push_back(wf::entry(wf::key::Account{velmarin_wallet::account::Account::P2wpkh},
                             wf::AccuntValue{descriptor}));
    // This row consists of a key with an empty value, so it is put together by hand from the
    // encoded key, while the two rows above pass a key and a value to wf::entry.
    rows.push_back({codec::compact::encode(wf::Key{wf::key::WatchOnly{}}), {}});
    return rows;
}

// Closes 20 wallets and opens them again, answering each open as the key-value manager would:
// the model's whole share of a proxy or Electrum change.
void bench_reopen() {
    // The three wallets of fresh_model are removed so that only the 20 opened through requests
    // take part.
    auto model = fresh_model();
    model->wallets.clear();
    const auto rows = wallet_rows();
    // Grows over the whole run, so no database id is used twice. With 20 opens answered each time,
    // the first opening takes 1 to 20, the first round 21 to 40, and the last of the 50 rounds
    // ends at 1,020.
    std::uint64_t next_db = 1;
    // Plays the key-value manager: it picks the open requests out of the effects and answers them
    // at once, skipping other effects. The effects that the answers themselves produce are
    // dropped, so nothing beyond the opening is carried further.
    const auto answer_opens = [&](model::Effects effects) {
        for (auto& effect : effects) {
            const auto* kv = std::get_if<model::effect::Kv>(&effect);
            if (kv == nullptr ||
                !std::holds_alternative<velmarin_wallet::kv_man::Open>(kv->request)) {
                continue;
            }
            // The answer repeats the id of its request. `rows` is copied into each answer, and in
            // the timed rounds that copy is part of the result.
            model->update(runtime::msg::Kv{
                kv->id,
                velmarin_wallet::kv_man::Opened{velmarin_wallet::kv_man::DbId{next_db++}, rows}});
        }
    };
    model::Effects opens;
    for (int k = 0; k < 20; ++k)
        model->open_wallet("/home/user/w" + std::to_string(k) + ".vmk", opens);
    // The first opening ends before the clock starts, so each timed round begins with wallets to
    // close.
    answer_opens(std::move(opens));
    constexpr std::size_t kRounds = 50;
    const auto start = Clock::now();
    for (std::size_t k = 0; k < kRounds; ++k) {
        model::Effects effects;
        model->reopen_wallets(effects);
        answer_opens(std::move(effects));
    }
    // The time is for one round of all 20 wallets, not for one wallet. The count shows whether all
    // of them came back after the last round.
    std::printf("close and reopen 20 wallets: %.1f us (%zu open)\n", micros_since(start, kRounds),
                model->wallets.size());
}

// Routes websocket events to the server sessions of 20 open wallets, each connecting.
void bench_routing() {
    auto model = fresh_model();
    model->wallets.clear();
    std::vector<velmarin_wallet::ws_mng::WsId> connections;
    for (std::uint64_t id = 1; id <= 20; ++id) {
        model::wallet::Wallet wallet;
        wallet.path = "/home/user/w" + std::to_string(id) + ".vmk";
        velmarin_wallet::server::Config config;
        config.url = "wss://trade.invalid";
        wallet.server = velmarin_wallet::server::Server(std::move(config));
        velmarin_wallet::server::Effects started;
        // The session has to be started before its connection id can be read: the id comes from
        // the first effect that start() puts out. If the list were empty or began with another
        // kind of effect, at() or std::get would throw.
        wallet.server.start(started);
        // The wallet keeps the id that the events below carry, and `connections` holds the same
        // ids for choosing a target.
        wallet.server_ws = std::get<velmarin_wallet::server::effect::Ws>(started.at(0)).ws;
        connections.push_back(*wallet.server_ws);
        model->wallets.emplace(velmarin_wallet::kv_man::DbId{id}, std::move(wallet));
    }
    constexpr std::size_t kEvents = 1'000;
    const auto start = Clock::now();
    std::size_t effects_out = 0;
    for (std::size_t k = 0; k < kEvents; ++k) {
        // 7 and 20 have no common factor, so the index runs 0, 7, 14, 1, 8 and so on, reaching
        // each of the 20 connections once in 20 events. That makes 50 events per wallet, and
        // neighbouring events go to different wallets.
        const auto ws = connections[(k * 7) % connections.size()];
        velmarin_wallet::ws_mng::Event event = velmarin_wallet::ws_mng::Connected{};
        if (k % 2 == 1)
            event = velmarin_wallet::ws_mng::Received{velmarin_wallet::ws_mng::Text("{}")};
        effects_out += model->update(runtime::msg::Ws{ws, std::move(event)}).size();
    }
    std::printf("route 1,000 websocket events over 20 wallets: %.3f us per event (%zu effects)\n",
                micros_since(start, kEvents), effects_out);
}

// The coins a send may use, from 15,000 coins in four started Liquid accounts.
void bench_spendable_utxos() {
    using velmarin_wallet::account::Account;
    auto descriptor = *zorv_purse::descriptor::PurseDescriptor::from_str(kDescriptor);
    model::wallet::Wallet wallet;
    // Set before the rest, because the Amp0 parameters and the policy asset below are read from
    // this field.
    wallet.network = velmarin_wallet::network::Network::Testnet;
    wallet.amp0.emplace(
        model::wallet::Amp0State{velmarin_wallet::amp0::Amp0(velmarin_wallet::amp0::Params{
                                     velmarin_wallet::amp0::login::WatchOnly{
                                         descriptor, {"user", base::Secret<std::string>("pw")}, 1},
                                     std::nullopt, wallet.network}),
                                 true});
    wallet.amp2_server = velmarin_wallet::amp2::Server::testnet();
    wallet.amp2_wallet_id = velmarin_wallet::wallet_file::Amp2Value{"registered"};
    // A version 0 witness program: 0x00 is the version, 0x14 the length of the 20 bytes that
    // follow, 22 bytes in all. Length and size must change together, since the address made from
    // the script is dereferenced without a check.
    base::Bytes script{0x00, 0x14};
    script.resize(22, 0x11);
    const auto address = *elements::Address::from_script(bitcoin::Script(script), std::nullopt,
                                                         elements::Network::LiquidTestnet);
    const auto lbtc = velmarin_wallet::network::parameters(wallet.network).policy_asset;
    constexpr std::size_t kCoins = 15'000;
    std::uint64_t id = 0;
    // Each of the four accounts gets 3,750 coins and an account id from 1 to 4. The divisor in the
    // inner loop has to match the length of this list, or the total is no longer 15,000.
    for (const Account kind : {Account::P2wpkh, Account::P2shWpkh, Account::Amp0, Account::Amp2}) {
        auto& account =
            wallet.accounts.emplace(kind, model::wallet::AccountData(descriptor)).first->second;
        account.account_id = velmarin_wallet::zorv_mng::AccountId{++id};
        for (std::size_t k = 0; k < kCoins / 4; ++k) {
            zorv_purse::model::WalletTxOut coin{.outpoint = {},
                                                .script_pubkey = bitcoin::Script(script),
                                                .height = 100,
                                                .unblinded = {},
                                                .wildcard_index = static_cast<std::uint32_t>(k),
                                                .ext_int = zorv_purse::descriptor::Chain::External,
                                                .is_spent = false,
                                                .address = address};
            // The low two bytes of `k` tell the coins of one account apart: 3,000 is 0x0BB8 and
            // gives B8, 0B. `k` starts over in each account, so the account's id in vout keeps the
            // outpoints distinct across accounts.
            coin.outpoint.txid.bytes[0] = static_cast<std::uint8_t>(k);
            coin.outpoint.txid.bytes[1] = static_cast<std::uint8_t>(k >> 8);
            coin.outpoint.vout = static_cast<std::uint32_t>(id);
            coin.unblinded.asset = lbtc;
            coin.unblinded.value = 1'000 + k;
            account.utxos.push_back(std::move(coin));
        }
    }
    constexpr int kRounds = 50;
    std::size_t total = 0;
    const auto start = Clock::now();
    // Each call returns a list of its own, so building and freeing it are part of the time. The
    // sum is divided by the rounds when printed, which gives the coins per call.
    for (int k = 0; k < kRounds; ++k) total += wallet.spendable_utxos().utxos.size();
    std::printf("spendable_utxos over 15,000 coins in 4 accounts: %.1f us (%zu coins)\n",
                micros_since(start, kRounds), total / kRounds);
}

// Whether the test phrase is the one of a wallet with five single-signature accounts.
void bench_is_from_mnemonic() {
    namespace account = velmarin_wallet::account;
    const auto network = velmarin_wallet::network::Network::Mainnet;
    const auto phrase = *bitcoin::Mnemonic::parse(
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
        "about");
    const auto signer = *account::sw_signer(network, phrase);
    // Two Liquid and three Bitcoin accounts; the same selection goes to both builders below.
    const account::AccountSelection every{.p2wpkh = true,
                                          .p2sh_wpkh = true,
                                          .btc_p2wpkh = true,
                                          .btc_p2sh_wpkh = true,
                                          .btc_p2tr = true};
    model::wallet::Wallet wallet;
    wallet.network = network;
    // The descriptors come from the signer of the phrase that is checked later, so a match is
    // expected in every round. Both results are dereferenced in the loops below without a check.
    auto liquid = account::build_descriptors(signer, network, every);
    auto bitcoin = account::build_btc_descriptors(signer, network, every);
    for (auto& [kind, descriptor] : *liquid) {
        wallet.accounts.emplace(kind, model::wallet::AccountData(std::move(descriptor)));
    }
    // Bitcoin descriptors are kept as text in a map of their own, whose entry is created by the
    // access; the Liquid ones above are wrapped in AccountData.
    for (auto& [kind, text] : *bitcoin) wallet.btc_accounts[kind].descriptor = std::move(text);
    constexpr int kRounds = 10;
    int matched = 0;
    const auto start = Clock::now();
    // A check that gives no answer counts as no match, so anything below 10 of 10 in the output
    // shows a mismatch or a failure.
    for (int k = 0; k < kRounds; ++k) matched += wallet.is_from_mnemonic(phrase).value_or(false);
    std::printf("is_from_mnemonic for 5 accounts: %.2f ms (%d of %d matched)\n",
                micros_since(start, kRounds) / 1000.0, matched, kRounds);
}

// The Liquid request of kind R among `effects`, by its id.
template <class R>
std::uint64_t request_id(const model::Effects& effects) {
    // Returns the first match and ignores later ones. A missing request ends the program with
    // status 1, since without its id there is nothing to answer.
    for (const auto& effect : effects) {
        if (const auto* liquid = std::get_if<model::effect::Liquid>(&effect)) {
            if (std::holds_alternative<R>(liquid->request)) return liquid->id;
        }
    }
    std::puts("the request was not sent");
    std::exit(1);
}

// Times one answer. `result` is taken by value, so the caller's copy of 15,000 coins is made
// before the clock starts and only a move is timed. The effects are freed after the time is taken.
double answer_micros(model::Model& m, std::uint64_t id, velmarin_wallet::zorv_mng::Result result) {
    const auto start = Clock::now();
    auto effects = m.update_at(runtime::msg::Liquid{id, std::move(result)}, std::chrono::seconds(1),
                               std::chrono::system_clock::now());
    const double micros = micros_since(start, 1);
    if (effects.size() > 1'000'000) std::puts("");
    return micros;
}

// Answers of the listings of one account that a scan asked for: the model keeps the coins
// (checking each one's value) and the recent transactions (narrowing the scan's new txids to
// those listed).
void bench_listings() {
    namespace zorv = velmarin_wallet::zorv_mng;
    using velmarin_wallet::account::Account;
    const velmarin_wallet::kv_man::DbId id{1};
    auto m = fresh_model();
    // Stands in for the start of the account, which fresh_model leaves out.
    m->wallets.at(id).accounts.at(Account::P2wpkh).account_id = zorv::AccountId{1};
    const auto lbtc =
        velmarin_wallet::network::parameters(velmarin_wallet::network::Network::Mainnet)
            .policy_asset;
    base::Bytes script{0x00, 0x14};
    script.resize(22, 0x11);
    const auto address = *elements::Address::from_script(bitcoin::Script(script), std::nullopt,
                                                         elements::Network::Liquid);
    std::vector<zorv_purse::model::WalletTxOut> coins;
    coins.reserve(15'000);
    for (std::size_t k = 0; k < 15'000; ++k) {
        zorv_purse::model::WalletTxOut coin{.outpoint = {},
                                            .script_pubkey = bitcoin::Script(script),
                                            .height = 100,
                                            .unblinded = {},
                                            .wildcard_index = static_cast<std::uint32_t>(k),
                                            .ext_int = zorv_purse::descriptor::Chain::External,
                                            .is_spent = false,
                                            .address = address};
        // Two bytes are enough for distinct txids, as 15,000 is below 65,536: the last coin,
        // 14,999 or 0x3A97, gets 97, 3A.
        coin.outpoint.txid.bytes[0] = static_cast<std::uint8_t>(k);
        coin.outpoint.txid.bytes[1] = static_cast<std::uint8_t>(k >> 8);
        coin.unblinded.asset = lbtc;
        coin.unblinded.value = 1'000 + k;
        coins.push_back(std::move(coin));
    }
    std::vector<zorv::TxInfo> txs(1'000);
    for (std::size_t k = 0; k < txs.size(); ++k) {
        txs[k].txid.bytes[0] = static_cast<std::uint8_t>(k);
        txs[k].txid.bytes[1] = static_cast<std::uint8_t>(k >> 8);
        txs[k].balance.emplace(lbtc, 1'000);
        txs[k].fee = 30;
    }
    constexpr int kRounds = 20;
    double utxo_micros = 0;
    double txs_micros = 0;
    for (int round = 0; round < kRounds; ++round) {
        auto& account = m->wallets.at(id).accounts.at(Account::P2wpkh);
        // Set again in each round, because both listings have to be requested anew; if either
        // request were absent from `sent`, request_id would end the program.
        account.reload_needed = true;
        model::Effects sent;
        // A scan's three new txids, one of them not in the listing.
        model::wallet::reload_wallet_utxos(*m, id, Account::P2wpkh,
                                           {txs[10].txid, txs[500].txid, bitcoin::Txid{}}, sent);
        // Both requests are taken from the same `sent` list but timed into separate sums. The
        // coins are answered first, so the transactions always meet an account that already has
        // its coins.
        utxo_micros += answer_micros(*m, request_id<zorv::request::ListUtxos>(sent),
                                     zorv::response::ListUtxos{coins});
        txs_micros += answer_micros(*m, request_id<zorv::request::ListTxs>(sent),
                                    zorv::response::ListTxs{txs, 800'000});
    }
    std::printf("ListUtxos answer of 15,000 coins: %.0f us (the balances' anchor is 50 ms)\n",
                utxo_micros / kRounds);
    std::printf("ListTxs answer of 1,000 unconfirmed transactions: %.0f us\n",
                txs_micros / kRounds);
}

// One update tick of 20 open accounts, each connected and idle: the timer fires and sends the
// scan, whose answer (nothing new) schedules the next one.
void bench_update_tick() {
    namespace zorv = velmarin_wallet::zorv_mng;
    using velmarin_wallet::account::Account;
    auto m = fresh_model();
    m->wallets.clear();
    constexpr std::uint64_t kAccounts = 20;
    for (std::uint64_t id = 1; id <= kAccounts; ++id) {
        model::wallet::Wallet wallet;
        wallet.id = velmarin_wallet::kv_man::DbId{id};
        wallet.path = "/home/user/wallet-" + std::to_string(id) + ".db";
        auto& account =
            wallet.accounts
                .emplace(Account::P2wpkh,
                         model::wallet::AccountData(
                             *zorv_purse::descriptor::PurseDescriptor::from_str(kDescriptor)))
                .first->second;
        account.account_id = zorv::AccountId{id};
        account.electrum_id = zorv::ElectrumId{id};
        // Puts the account directly into its idle state with no listing due, so that the ticks
        // measure the scan cycle alone.
        account.scanned = account.synced = true;
        account.reload_needed = false;
        m->wallets.emplace(wallet.id, std::move(wallet));
    }
    // Runs the first scan of each account before the clock starts. Its empty answer leaves
    // update_timer set, which the timed loop dereferences without a check.
    for (auto& [id, wallet] : m->wallets) {
        model::Effects sent;
        model::wallet::call_wallet_update(*m, id, Account::P2wpkh, sent);
        m->update_at(runtime::msg::Liquid{request_id<zorv::request::UpdateAccount>(sent),
                                          zorv::response::UpdateAccount{}},
                     std::chrono::seconds(1), std::chrono::system_clock::now());
    }
    constexpr int kTicks = 200;
    const auto start = Clock::now();
    for (int tick = 0; tick < kTicks; ++tick) {
        for (auto& [id, wallet] : m->wallets) {
            // Read anew on each tick, since the answer to the previous scan scheduled a new timer.
            // The id is copied out before update_at changes the account.
            const auto timer = *wallet.accounts.at(Account::P2wpkh).update_timer;
            auto sent = m->update_at(runtime::msg::Timer{timer}, std::chrono::seconds(10),
                                     std::chrono::system_clock::now());
            // Only the height is filled in, with the same figure on each tick, so the answer
            // brings no transactions.
            zorv::Update update;
            update.height = 800'000;
            m->update_at(runtime::msg::Liquid{request_id<zorv::request::UpdateAccount>(sent),
                                              zorv::response::UpdateAccount{update}},
                         std::chrono::seconds(10), std::chrono::system_clock::now());
        }
    }
    // One tick covers two update_at calls for each of the 20 accounts, so the figure is the cost
    // of 40 calls, averaged over 200 ticks.
    std::printf("update tick of 20 accounts: %.1f us (one tick every 10 s)\n",
                micros_since(start, kTicks));
}

}  // namespace

// Each bench builds its own model or wallet, so none depends on what an earlier one left in
// memory. The figures are only printed: no limit is checked, and a slow run still returns 0.
int main() {
    base::log::set_sink(nullptr);
    bench_updates();
    for (std::size_t n : {10u, 1'000u, 10'000u}) bench_views(n);
    bench_reopen();
    bench_routing();
    bench_spendable_utxos();
    bench_is_from_mnemonic();
    bench_listings();
    bench_update_tick();
    return 0;
}
