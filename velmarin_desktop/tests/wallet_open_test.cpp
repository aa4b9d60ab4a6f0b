// Opening a wallet record from its file's rows, and adding it to the model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/harnesses/model_harness/src/builders.h"
#include "velmarin_api/src/endpoint.h"
#include "velmarin_desktop/tests/model_fixture.h"

namespace velmarin_desktop::model::testing {
namespace {

namespace build = testing_model_harness::build;
namespace wf = velmarin_wallet::wallet_file;
using build::WalletContent;
using velmarin_wallet::account::Account;
using velmarin_wallet::account::BtcAccount;
using velmarin_wallet::network::Network;

// Builds wallet files as rows, opens them with wallet::open and puts the results into a model with
// wallet::add_wallet. The WalletOpen tests check which failing check is reported, and that opening
// copies the stored content while the sessions stay stopped and the accounts unstarted. The
// WalletAdd tests run add_wallet through the harness and read the effects it emits, since their
// order is part of what is checked, along with the open-wallets setting, the active wallet and the
// copied ostrelle_info. A wallet is opened first and then moved into add_wallet. The three
// addresses here are told apart by network: a testnet wallet gets the second one.
const velmarin_wallet::server_urls::ServerUrls kUrls{"wss://main.invalid/", "wss://test.invalid/",
                                                     "ws://127.0.0.1:9/api"};

std::expected<wallet::Wallet, std::string> open(const WalletContent& content, std::uint64_t id = 1,
                                                std::string path = "/w/wallet.vmk") {
    // Opens without a proxy; the test that needs one calls wallet::open itself.
    return wallet::open(std::move(path), DbId{id}, content.rows(), kUrls, std::nullopt);
}

// The rows of a content with one row's value replaced.
velmarin_wallet::kv_man::Rows with_bad_account_row(const WalletContent& content) {
    auto rows = content.rows();
    for (auto& row : rows) {
        // Only the key of this entry is compared, so its value can be left at the default.
        if (row.key == wf::entry(wf::key::Account{Account::P2wpkh}, wf::AccuntValue{}).key) {
            // The text has the shape of a descriptor, but x is not a key, so decoding the row
            // fails while the rest of the file stays readable.
            row.value =
                wf::entry(wf::key::Account{Account::P2wpkh}, wf::AccuntValue{"elwpkh(x)"}).value;
        }
    }
    return rows;
}

TEST(WalletOpen, RefusesAFileWithTheFirstFailingCheck) {
    const auto plain = WalletContent(Network::Testnet).liquid(Account::P2wpkh);
    auto no_network = plain.rows();
    // Relies on rows() giving the network row first. If that order changes, another row is removed
    // and the expected error below is no longer about the network.
    no_network.erase(no_network.begin());
    const auto bad_descriptor = with_bad_account_row(plain);

    struct Case {
        const char* what;
        velmarin_wallet::kv_man::Rows rows;
        std::string error;
    };
    std::vector<Case> cases;
    // The decoder's own texts, as it gives them.
    cases.push_back({"no network row", no_network,
                     wf::load(velmarin_wallet::kv_man::Rows(no_network)).error().what()});
    // The expected text is taken from the decoder itself, so the case checks that wallet::open
    // passes it on unchanged and holds through a rewording.
    cases.push_back({"a descriptor that does not read", bad_descriptor,
                     wf::load(velmarin_wallet::kv_man::Rows(bad_descriptor)).error().what()});
    // Two faults in one file: the missing AMP0 account is reported and the missing AMP2 server is
    // not, which fixes the order of the two checks.
    cases.push_back({"AMP0 record without its account, AMP2 on mainnet",
                     WalletContent(Network::Mainnet)
                         .liquid(Account::P2wpkh)
                         .amp0(1, /*with_account=*/false)
                         .amp2()
                         .rows(),
                     "the AMP0 account descriptor is missing"});
    cases.push_back({"AMP2 on mainnet",
                     WalletContent(Network::Mainnet).liquid(Account::P2wpkh).amp2().rows(),
                     "there is no AMP2 server for Mainnet"});
    // A registered AMP2 id and a complete AMP0 account don't change the answer: the network alone
    // decides whether there is a server.
    cases.push_back({"AMP2 on mainnet with an AMP0 account",
                     WalletContent(Network::Mainnet).amp0().amp2("registered-id").rows(),
                     "there is no AMP2 server for Mainnet"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Guards the cases whose text comes from the decoder: an empty text would make the
        // comparison below say nothing.
        EXPECT_NE(c.error, "");
        const auto opened = wallet::open("/w/a.vmk", DbId{1}, c.rows, kUrls, std::nullopt);
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error(), c.error);
    }
}

TEST(WalletOpen, AnAmp2WalletOnTestnetHasItsServer) {
    // One wallet not registered with AMP2 yet and one registered; both open and both get the
    // server.
    for (const auto& wallet_id :
         {std::optional<std::string>(), std::optional<std::string>("w-1")}) {
        const auto opened = open(WalletContent(Network::Testnet).amp2(wallet_id));
        ASSERT_TRUE(opened.has_value()) << opened.error();
        EXPECT_EQ(opened->amp2_server,
                  velmarin_wallet::amp2::Server::for_network(Network::Testnet));
        // Two levels of optional: the outer one says that the wallet has an AMP2 account, the
        // inner wallet_id that the account is registered. An unregistered wallet has the first
        // without the second.
        ASSERT_TRUE(opened->amp2_wallet_id.has_value());
        EXPECT_EQ(opened->amp2_wallet_id->wallet_id, wallet_id);
    }
    // Same network, but no AMP2 account: the server is set by the account, not by the network
    // alone.
    const auto without = open(WalletContent(Network::Testnet).liquid(Account::P2wpkh));
    ASSERT_TRUE(without.has_value());
    EXPECT_FALSE(without->amp2_server.has_value());
    EXPECT_FALSE(without->amp2_wallet_id.has_value());
}

TEST(WalletOpen, TakesTheFileContentAndStartsNothing) {
    // The numbers differ from field to field (subaccount 4, receive indexes 7 and 3, swap address
    // index 11), so a value that lands in the wrong place shows up.
    const auto content =
        WalletContent(Network::Testnet)
            .liquid(Account::P2wpkh)
            .liquid(Account::P2shWpkh)
            .amp0(4)
            .bitcoin(BtcAccount::P2tr)
            .receive_index(Account::P2shWpkh, 7)
            .btc_receive_index(BtcAccount::P2tr, 3)
            .peg(1, true, 1'700'000'000'000)
            .memo(build::txid(2), "rent")
            .tx_secrets(build::txid(3), {build::output_secrets(build::asset(9), 500)})
            .swap_address(Account::P2wpkh, true, 11)
            .pipe(velmarin_wallet::ostrelle::Chain::Tron, "lq1deposit", "Tdest");
    const velmarin_types::proxy_address::ProxyAddress proxy{
        *velmarin_types::proxy_address::IpAddress::parse("127.0.0.1"), 9050};
    // The byte \xff is not valid UTF-8, so the path would change if it were converted to text on
    // the way.
    const auto opened = wallet::open("/w/\xff.vmk", DbId{4}, content.rows(), kUrls, proxy);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    const wallet::Wallet& w = *opened;
    const auto& c = content.content();

    EXPECT_EQ(w.id, DbId{4});
    EXPECT_EQ(w.path, "/w/\xff.vmk");  // the setting keeps the bytes as given
    EXPECT_EQ(w.network, Network::Testnet);
    EXPECT_EQ(w.signer, c.signer);
    // The two Liquid accounts and the AMP0 one share this map; the Bitcoin account has a map of
    // its own.
    ASSERT_EQ(w.accounts.size(), 3u);
    for (const auto& [kind, account] : w.accounts) {
        SCOPED_TRACE(velmarin_wallet::account::to_string(kind));
        EXPECT_EQ(account.descriptor, c.accounts.at(kind));
        // An account without a stored index stays empty instead of starting at 0, so "never
        // stored" can be told from index 0.
        EXPECT_EQ(account.receive_index,
                  kind == Account::P2shWpkh ? std::optional<std::uint32_t>(7) : std::nullopt);
        EXPECT_FALSE(account.account_id.has_value());
        // The account is marked for loading but has no id yet: the load is due, and nothing has
        // begun it.
        EXPECT_TRUE(account.reload_needed);
        EXPECT_FALSE(account.scanned || account.synced || account.updating || account.connecting);
    }
    ASSERT_EQ(w.btc_accounts.size(), 1u);
    EXPECT_EQ(w.btc_accounts.at(BtcAccount::P2tr).descriptor, c.btc_accounts.at(BtcAccount::P2tr));
    EXPECT_EQ(w.btc_accounts.at(BtcAccount::P2tr).receive_index, 3u);
    EXPECT_TRUE(w.btc_accounts.at(BtcAccount::P2tr).reload_needed);

    // The AMP0 session holds the stored login and descriptor unchanged, and waits.
    ASSERT_TRUE(w.amp0.has_value());
    EXPECT_FALSE(w.amp0->connected);
    EXPECT_EQ(w.amp0->client.state(), velmarin_wallet::amp0::State::Stopped);
    const auto& params = w.amp0->client.params();
    EXPECT_EQ(params.network, Network::Testnet);
    EXPECT_EQ(params.proxy, proxy);
    // std::get throws for another kind of login, so this also checks that the AMP0 session logs in
    // as watch-only with the stored credentials.
    const auto& login = std::get<velmarin_wallet::amp0::login::WatchOnly>(params.login);
    EXPECT_EQ(login.descriptor, c.accounts.at(Account::Amp0));
    EXPECT_EQ(login.credentials.username, c.amp0->watch_only_user);
    EXPECT_EQ(login.credentials.password, c.amp0->watch_only_password);
    EXPECT_EQ(login.subaccount, 4u);

    EXPECT_EQ(w.server.state(), velmarin_wallet::server::State::Stopped);
    EXPECT_EQ(w.server.url(), "wss://test.invalid/" + std::string(velmarin_api::kWsPathSegment));
    EXPECT_EQ(w.payjoin_url, "https://test.invalid/payjoin");
    // No connection id exists yet; it appears once add_wallet starts the server session.
    EXPECT_FALSE(w.server_ws.has_value());

    EXPECT_EQ(w.pegs, c.pegs);
    EXPECT_EQ(w.pipes, c.pipes);
    EXPECT_EQ(w.tx_memos, c.tx_memos);
    EXPECT_EQ(w.tx_secrets, c.tx_secrets);
    EXPECT_EQ(w.swap_addresses, c.swap_addresses);
    EXPECT_FALSE(w.ostrelle_info.has_value());
    EXPECT_FALSE(w.server_connected);
    EXPECT_TRUE(w.balances.empty());
}

// ---- add_wallet -----------------------------------------------------------------------------

std::vector<std::string> paths_of(const Model& model) {
    std::vector<std::string> paths;
    // Follows the order of model.wallets, which is by id and not by time of adding.
    for (const auto& [id, w] : model.wallets) paths.push_back(w.path);
    return paths;
}

wallet::Wallet opened(const WalletContent& content, std::uint64_t id, std::string path) {
    auto w = open(content, id, std::move(path));
    // The message is built only when the check fails, so error() is not called on a wallet that
    // opened.
    EXPECT_TRUE(w.has_value()) << w.error();
    return std::move(*w);
}

template <class E>
std::vector<std::size_t> positions_of(const Effects& effects) {
    // Gives indexes and not the effects themselves, so that the order between different kinds of
    // effects can be compared.
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < effects.size(); ++i) {
        if (std::holds_alternative<E>(effects[i])) found.push_back(i);
    }
    return found;
}

TEST(WalletAdd, StartsTheAccountsThenTheSessionsInOrder) {
    Harness h(accepted());
    Model& m = h.model();
    // Regtest: its AMP0 service address is a real one, so the session opens a connection.
    const auto content = WalletContent(Network::Regtest)
                             .bitcoin(BtcAccount::P2tr)
                             .liquid(Account::P2shWpkh)
                             .amp0()
                             .bitcoin(BtcAccount::P2wpkh)
                             .liquid(Account::P2wpkh);
    // The content above lists its accounts out of key order and mixes Bitcoin with Liquid, so the
    // order found below can't come from the order of these calls.
    auto w = opened(content, 3, "/w/r.vmk");
    // A registry that asks a service, so that the balances' ask for USDt shows where they ran.
    build::registry(m, Network::Regtest, {}, "http://registry.invalid");
    const Effects& effects =
        h.run([&](Model& model, Effects& e) { wallet::add_wallet(model, std::move(w), false, e); });

    // The balances are computed once (one ask for USDt), first: L-BTC at 0 before any coin is
    // listed.
    ASSERT_EQ(m.wallets.at(DbId{3}).balances.size(), 1u);
    EXPECT_EQ(m.wallets.at(DbId{3}).balances[0].amount, 0u);
    // The ask for USDt is the one Http effect, and it comes before the first Liquid effect: the
    // balances are computed before an account starts.
    const auto asks = positions_of<effect::Http>(effects);
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_LT(asks[0], positions_of<effect::Liquid>(effects).at(0));

    // Every account but the AMP0 one starts, Liquid in key order then Bitcoin, each with its own
    // Electrum client; the AMP0 connection comes next, then the server's, then the open-wallets
    // setting.
    const auto& added = m.wallets.at(DbId{3});
    std::vector<std::string> started;
    // Ends as the index of the last Liquid or Bitcoin effect, whether it starts a client or an
    // account. Both sessions must come after it.
    std::size_t last_start = 0;
    for (std::size_t i = 0; i < effects.size(); ++i) {
        if (const auto* liquid = std::get_if<effect::Liquid>(&effects[i])) {
            last_start = i;
            if (const auto* start = std::get_if<velmarin_wallet::zorv_mng::request::StartAccount>(
                    &liquid->request)) {
                // The descriptor identifies the account that was started, and the list of them is
                // compared in one go below.
                started.push_back(start->request->descriptor.to_string());
            } else {
                // An account start and a client start are the two requests allowed here; another
                // kind of request fails the test.
                EXPECT_TRUE(
                    std::holds_alternative<velmarin_wallet::zorv_mng::request::StartElectrum>(
                        liquid->request));
            }
        } else if (const auto* btc = std::get_if<effect::Bitcoin>(&effects[i])) {
            last_start = i;
            if (const auto* start =
                    std::get_if<velmarin_wallet::bdk_mng::request::StartAccount>(&btc->request)) {
                started.push_back(start->request->descriptor);
            } else {
                EXPECT_TRUE(
                    std::holds_alternative<velmarin_wallet::bdk_mng::request::StartElectrum>(
                        btc->request));
            }
        }
    }
    EXPECT_EQ(started,
              (std::vector<std::string>{added.accounts.at(Account::P2wpkh).descriptor.to_string(),
                                        added.accounts.at(Account::P2shWpkh).descriptor.to_string(),
                                        added.btc_accounts.at(BtcAccount::P2wpkh).descriptor,
                                        added.btc_accounts.at(BtcAccount::P2tr).descriptor}));
    // Two accounts with two requests each, StartElectrum and StartAccount, make 4. The AMP0
    // account is in the same map but adds none, or there would be more.
    EXPECT_EQ(effects_of<effect::Liquid>(effects).size(), 4u);
    EXPECT_EQ(effects_of<effect::Bitcoin>(effects).size(), 4u);
    const auto ws = positions_of<effect::Ws>(effects);
    ASSERT_EQ(ws.size(), 2u);
    // The ids stored in the wallet must match the opened connections, because the two sessions are
    // told apart by them.
    EXPECT_EQ(std::get<effect::Ws>(effects[ws[0]]).id, added.amp0_ws);
    EXPECT_EQ(std::get<effect::Ws>(effects[ws[1]]).id, added.server_ws);
    EXPECT_EQ(added.amp0->client.state(), velmarin_wallet::amp0::State::Connecting);
    EXPECT_EQ(added.server.state(), velmarin_wallet::server::State::Connecting);
    EXPECT_LT(last_start, ws[0]);
    const auto settings = positions_of<effect::SettingsDb>(effects);
    ASSERT_EQ(settings.size(), 1u);
    // The setting is written once, after both connections were asked for.
    EXPECT_GT(settings[0], ws[1]);
    EXPECT_EQ(m.settings.open_wallets, std::vector<std::string>{"/w/r.vmk"});
}

TEST(WalletAdd, WritesTheOpenWalletsInIdOrderThenThePendingOnes) {
    Harness h(accepted());
    Model& m = h.model();
    const auto content = WalletContent(Network::Testnet).liquid(Account::P2wpkh);
    // Listed b before a, so the test tells the kept order of the pending list from a sorted one.
    m.opening_wallets = {"/w/pending-b.vmk", "/w/pending-a.vmk"};
    // Wallet 5 is added before wallet 2. The second add rewrites the whole setting, and wallet 2
    // moves in front of wallet 5.
    for (const auto& [id, path] : {std::pair{5u, "/w/five.vmk"}, std::pair{2u, "/w/two.vmk"}}) {
        auto w = opened(content, id, path);
        h.run([&](Model& model, Effects& e) { wallet::add_wallet(model, std::move(w), false, e); });
    }
    EXPECT_EQ(m.settings.open_wallets,
              (std::vector<std::string>{"/w/two.vmk", "/w/five.vmk", "/w/pending-b.vmk",
                                        "/w/pending-a.vmk"}));
    // The pending paths are in the setting but not in the model: they are files still being
    // opened, and leaving them out of the setting would forget them.
    EXPECT_EQ(paths_of(m), (std::vector<std::string>{"/w/two.vmk", "/w/five.vmk"}));
}

TEST(WalletAdd, TheFirstWalletBecomesActiveAndALaterOneOnlyWhenAsked) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::uint64_t, bool>> adds;  // id, make_active
        std::uint64_t active;
    };
    // In the last case wallet 1 becomes active because there is none yet, wallet 2 takes over
    // because it asks, and wallet 3 changes nothing, which leaves 2.
    const Case cases[] = {
        {"first, not asked", {{1, false}}, 1},
        {"first, asked", {{1, true}}, 1},
        {"second, not asked", {{1, false}, {2, false}}, 1},
        {"second, asked", {{1, false}, {2, true}}, 2},
        {"third, not asked, after an asked second", {{1, false}, {2, true}, {3, false}}, 2},
    };
    const auto content = WalletContent(Network::Testnet).liquid(Account::P2wpkh);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh model for each case, as the first-wallet rule depends on no wallet being open.
        Harness h(accepted());
        for (const auto& [id, make_active] : c.adds) {
            auto w = opened(content, id, "/w/" + std::to_string(id));
            h.run([&, make_active](Model& model, Effects& e) {
                wallet::add_wallet(model, std::move(w), make_active, e);
            });
        }
        EXPECT_EQ(h.model().active_wallet_id(), DbId{c.active});
    }
}

TEST(WalletAdd, AMainnetWalletCopiesTheFirstOstrelleInformation) {
    // One direction here and two in the second, so the size of the copy tells which wallet it was
    // taken from.
    velmarin_wallet::ostrelle::Info first;
    first.directions.resize(1);
    first.directions[0].min_payout = 111;
    velmarin_wallet::ostrelle::Info second;
    second.directions.resize(2);

    struct Case {
        const char* what;
        Network network;
        std::optional<std::size_t> copied;  // the number of directions of the copy
    };
    const Case cases[] = {
        {"mainnet", Network::Mainnet, 1},
        {"testnet", Network::Testnet, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h(accepted());
        Model& m = h.model();
        // Has the lowest id but no information, so the search must go past it to wallet 2 instead
        // of stopping at the first wallet.
        put(m, 1, "/w/none");  // holds nothing
        put(m, 2, "/w/first");
        m.wallets.at(DbId{2}).ostrelle_info = first;
        put(m, 3, "/w/second");
        m.wallets.at(DbId{3}).ostrelle_info = second;
        auto w = opened(WalletContent(c.network).liquid(Account::P2wpkh), 4, "/w/new");
        h.run([&](Model& model, Effects& e) { wallet::add_wallet(model, std::move(w), false, e); });
        const auto& info = m.wallets.at(DbId{4}).ostrelle_info;
        // Checked before the contents are read: on testnet the wallet must stay without
        // information even though wallets 2 and 3 have some.
        ASSERT_EQ(info.has_value(), c.copied.has_value());
        if (info) {
            EXPECT_EQ(info->directions.size(), *c.copied);
            EXPECT_EQ(info->directions[0].min_payout, 111u);
        }
    }
}

// EXPECT_DEATH runs its statement in a child process and matches the text against what that
// process prints to stderr, so the abort doesn't end the test run. The DeathTest ending makes
// gtest run this suite before the others.
TEST(WalletAddDeathTest, AnIdAlreadyOpenIsABrokenInvariant) {
    Harness h(accepted());
    put(h.model(), 1, "/w/a");
    auto w = opened(WalletContent(Network::Testnet).liquid(Account::P2wpkh), 1, "/w/b");
    EXPECT_DEATH(
        h.run([&](Model& model, Effects& e) { wallet::add_wallet(model, std::move(w), false, e); }),
        "a wallet id was given out twice");
}

}  // namespace
}  // namespace velmarin_desktop::model::testing
