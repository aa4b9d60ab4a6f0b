// The instant swap's addresses: which account gives them, one request shared by the popup and the
// order form, the kept receive indexes and when they stop being reused, and the check of the
// addresses that the server resolves for AMP assets.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/base/src/log.h"
#include "velmarin_desktop/src/model/instant_swap/addresses.h"
#include "velmarin_desktop/src/model/instant_swap/order.h"
#include "velmarin_desktop/src/model/model.h"
#include "velmarin_desktop/tests/instant_swap_fixture.h"
#include "velmarin_wallet/src/wallet_file.h"

namespace velmarin_desktop::model {
namespace {

using namespace testing;
namespace zorv = velmarin_wallet::zorv_mng;
namespace kv = velmarin_wallet::kv_man;
namespace amp0 = velmarin_wallet::amp0;
namespace wf = velmarin_wallet::wallet_file;
namespace source = swap::address_source;
using swap::address_cache::Refused;
using zorv_purse::descriptor::Chain;
using zorv_purse::descriptor::PurseDescriptor;

// Each address the tests derive, and each one they expect, is encoded for this one network, so
// they can be compared for equality.
constexpr auto kNet = elements::Network::LiquidTestnet;
const elements::AssetId kAmpAsset = build::asset(0xC0);  // "SEC", traded in an AMP market

// An AMP0 account as the login writes it: the service key bare, so that it derives addresses.
const std::string kSlip77 =
    "slip77(b2396b3ee20509cdb64fe24180a14a72dbd671728eaa49bac69d2bdecb5f5a04)";
const std::string kServiceKey =
    "xpub661MyMwAqRbcFkPHucMnrGNzDwb6teAX1RbKQmqtEF8kK3Z7LZ59qafCjB9eCRLiTVG3uxBxgKvRgbubRhqSKXnGGb"
    "1a"
    "oaqLrpMBDrVxga8";
const std::string kUserKey =
    "xpub69H7F5d8KSRgmmdJg2KhpAK8SR3DjMwAdkxj3ZuxV27CprR9LgpeyGmXUbC6wb7ERfvrnKZjXoUmmDznezpbZb7ap6"
    "r1"
    "D3tgFxHmwMkQTPH";
// `service_origin` goes directly in front of the service key, so an empty string leaves that key
// bare. The user key has its origin in both forms, and both keys end in the wildcard that takes
// the address pointer.
std::string amp0_text(const std::string& service_origin) {
    return "ct(" + kSlip77 + ",elsh(wsh(multi(2," + service_origin + kServiceKey +
           "/*,[01020304/1h/7]" + kUserKey + "/*))))";
}
const std::string kAmp0Descriptor = amp0_text("");
// The same account as other tools write it: the service key with its 34-step origin.
std::string thirty_four_steps() {
    std::string origin = "[0557d83a/3";
    // The origin starts with step 3 and the loop adds steps 1 to 33, which makes 1 + 33 = 34
    // steps.
    for (int i = 1; i < 34; ++i) origin += "/" + std::to_string(i);
    return amp0_text(origin + "]");
}

// Fixture for the address tests. It builds the wallet, opens the two swap instances, sends their
// address requests and plays the Liquid manager that answers them. The helpers act on the `model`
// and `harness` inherited from SwapTest, so what one step leaves in the wallet is there for the
// next.
class AddressTest : public SwapTest {
protected:
    AddressTest() { reset(); }

    // Two started single-signature accounts, a Stablecoin and an AMP market.
    void reset() {
        put(build::WalletContent(Network::Testnet)
                .liquid(Account::P2wpkh)
                .liquid(Account::P2shWpkh));
        auto& w = wallet();
        // An account counts as started once it has an `account_id`. The two accounts get different
        // ids, so a test can tell from the source which one was chosen.
        w.accounts.at(Account::P2wpkh).account_id = kNative;
        w.accounts.at(Account::P2shWpkh).account_id = kNested;
        w.server_connected = true;
        // The second market is what makes kAmpAsset an AMP asset to the source rules. The first
        // lets ordinary swaps be tried on the same wallet.
        w.markets = std::vector<MarketInfo>{market(kLbtc, kUsdt),
                                            market(kAmpAsset, kLbtc, MarketType::Amp)};
        w.market_assets = every_known_asset();
        w.market_assets.push_back(known(kAmpAsset, "SEC", 0, 6));
    }
    // The same with an AMP0 account beside them (or alone), logged in or not.
    void with_amp0(bool single_sig = true, bool logged_in = true) {
        build::WalletContent content(Network::Testnet);
        if (single_sig) content.liquid(Account::P2wpkh).liquid(Account::P2shWpkh);
        content.amp0(1, false).liquid(Account::Amp0, kAmp0Descriptor);
        // Copied out before `put` gives the wallet its new content, and moved back in below, so
        // the AMP market set up by `reset` is still there.
        auto markets = wallet().markets;
        auto assets = wallet().market_assets;
        put(content);
        auto& w = wallet();
        if (single_sig) {
            w.accounts.at(Account::P2wpkh).account_id = kNative;
            w.accounts.at(Account::P2shWpkh).account_id = kNested;
        }
        w.server_connected = true;
        w.markets = std::move(markets);
        w.market_assets = std::move(assets);
        // Without a login the account exists but gives no addresses: the sources then fail with
        // "not connected to the AMP backend yet".
        w.amp0->connected = logged_in;
    }

    // The account must exist in the wallet. The reference points into the wallet's own entry, so
    // don't hold it across a `put` or an erase.
    const PurseDescriptor& descriptor(Account account) {
        return wallet().accounts.at(account).descriptor;
    }
    elements::Address address_of(Account account, std::uint32_t index) {
        // The result is dereferenced unchecked, so the descriptor must be able to derive
        // addresses. The 34-step one can't, and its test calls this before switching to it.
        return *descriptor(account).address(index, kNet);
    }
    // A coin of the account at the address of `index`.
    void coin_at(Account account, std::uint32_t index) {
        // All coins made here share one transaction id and output number. Only the index and the
        // script set below tell two of them apart.
        auto coin = build::liquid_coin(build::txid(0x40), 0, kLbtc, 1000, index);
        coin.script_pubkey = *descriptor(account).script_pubkey(Chain::External, index);
        wallet().accounts.at(account).utxos.push_back(std::move(coin));
    }

    // The popup, open on the wallet with its first start waiting for its addresses.
    swap::Model& popup() {
        // Each call puts a fresh instance in place, without the address cache of the one before,
        // so a test can go through a start again by calling this repeatedly.
        model.instant_swap = open();
        return *model.instant_swap;
    }
    // The order form of the Markets page, started the same way.
    swap::Model& order_form() {
        // Only the order form matters here; the other parts of the page stay in their loading
        // state. The returned reference lives as long as `model.markets`.
        model.markets = markets::Page{kSwapWallet,  open(),
                                      false,        markets::book::Loading{},
                                      std::nullopt, ui::market_chart::Loading{}};
        return model.markets->order;
    }
    // Plays the step in which an instance that waits for addresses has them requested. The
    // instance must be open with `requested_sources` set; the effects returned are those of this
    // step.
    Effects& fetch(swap::Which which) {
        auto* swap = model.swap_model(which);
        EXPECT_TRUE(swap && swap->requested_sources);
        // A copy, because the call can clear `requested_sources` while it runs: when the request
        // can't be sent, the failure reaches the instance before the call returns.
        const auto sources = *swap->requested_sources;
        return harness.run(
            [&](Model& m, Effects& e) { m.instant_swap_addresses(which, sources, e); });
    }

    // Answers every Liquid manager request of `effects`, and those that the answers send in
    // turn: receive addresses at `index`, change addresses at index 0 of the internal chain.
    void answer_all(const Effects& effects, std::uint32_t index) {
        std::vector<const effect::Liquid*> pending = effects_of<effect::Liquid>(effects);
        while (!pending.empty()) {
            // Taken before the answers go in, as they append to the same log. Everything from this
            // position on was sent in reply to this round and forms the next one. For a fresh
            // popup, round one answers the receive address, round two the change address that it
            // led to, and round three is empty.
            const std::size_t seen = harness.all_effects().size();
            for (const auto* request : pending) {
                if (std::holds_alternative<zorv::request::Address>(request->request)) {
                    // The account named in the request is not looked at: the address is the native
                    // account's. Use this only where the receive source is that account.
                    harness.answer_liquid(
                        request->id,
                        zorv::response::Address{address_of(Account::P2wpkh, index), index});
                } else {
                    // Any Liquid request other than `Address` lands here, so the effects passed in
                    // must hold only address requests.
                    harness.answer_liquid(request->id, zorv::response::ChangeAddress{change()});
                }
            }
            pending.clear();
            const auto& all = harness.all_effects();
            for (std::size_t i = seen; i < all.size(); ++i) {
                if (const auto* liquid = std::get_if<effect::Liquid>(all[i]))
                    pending.push_back(liquid);
            }
        }
    }
    elements::Address change() {
        // The index is fixed at 0, so every change answer is the same address and two instances
        // end up with equal change.
        return *descriptor(Account::P2wpkh).inner_address(0, kNet, Chain::Internal);
    }
    static std::size_t count(const Effects& effects, bool receive) {
        std::size_t n = 0;
        for (const auto* request : effects_of<effect::Liquid>(effects)) {
            // Adds 1 when the comparison holds. With `receive` false it counts every Liquid
            // request that is not for a receive address, whatever its kind.
            n += std::holds_alternative<zorv::request::Address>(request->request) == receive;
        }
        return n;
    }
    // The swap-address records that the effects write, in order.
    static std::vector<kv::Update> writes(const Effects& effects) {
        std::vector<kv::Update> out;
        for (const auto* request : effects_of<effect::Kv>(effects)) {
            if (const auto* update = std::get_if<kv::Update>(&request->request))
                out.push_back(*update);
        }
        return out;
    }
    // What a kept index looks like as a write. Without an index it is the record that drops the
    // entry. Key and value come from `swap_address_entry`, so the tests check which records are
    // written and not how they are encoded.
    static kv::Update record(Account account, bool is_change, std::optional<std::uint32_t> index) {
        auto row = wf::swap_address_entry(account, is_change, index);
        return kv::Update{kSwapWallet, row.key, row.value};
    }
    static void expect_writes(const Effects& effects, const std::vector<kv::Update>& wanted) {
        const auto got = writes(effects);
        // Ends the helper on a mismatch, which keeps the loop from indexing past the end of
        // `wanted`. It leaves only this helper; the calling test goes on.
        ASSERT_EQ(got.size(), wanted.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].db, wanted[i].db);
            EXPECT_EQ(got[i].key, wanted[i].key) << i;
            EXPECT_EQ(got[i].value, wanted[i].value) << i;
        }
    }
    std::optional<elements::Address> cached_receive(const swap::Model& m) {
        if (!m.address_cache) return std::nullopt;
        return m.address_cache->second.receive;
    }
};

// The text of a failed quote, or "" in every other state, so comparing with "" checks that the
// instance has not failed.
std::string failure(const swap::Model& m) {
    const auto* failed = std::get_if<swap::quote_state::Failed>(&m.quote);
    return failed ? failed->text : "";
}

// ---- Sources ----------------------------------------------------------------------------------

TEST_F(AddressTest, SourcesFollowTheAccountsAndTheAmpMarkets) {
    using Expected = std::expected<swap::AddressSources, std::string>;
    // The receive source comes first and the change source second. Selling the AMP asset for L-BTC
    // therefore wants {native account, Amp0}: L-BTC comes in on the native account and the rest of
    // the asset goes back to AMP0.
    const Expected regular =
        swap::AddressSources{source::Account{kNative}, source::Account{kNative}};
    struct Case {
        const char* name;
        std::function<void()> arrange;
        elements::AssetId deliver, receive;
        Expected wanted;
    };
    // The rules behind the cases: an AMP asset on either side needs a logged-in AMP0 account for
    // that side, and any other asset takes the native account, then the nested one, then AMP0. A
    // chosen account that is not ready gives an error, with no fallback to the next. In the last
    // case both sides fail, the receive side for the account that has not started and the change
    // side for the absent AMP0, and the first error is returned.
    const std::vector<Case> cases = {
        {"both single-signature accounts started", [] {}, kLbtc, kUsdt, regular},
        {"the first kind decides even when it has not started",
         [&] { wallet().accounts.at(Account::P2wpkh).account_id.reset(); }, kLbtc, kUsdt,
         std::unexpected(std::string("the account is not ready yet"))},
        {"the nested account when there is no native one",
         [&] { wallet().accounts.erase(Account::P2wpkh); }, kLbtc, kUsdt,
         swap::AddressSources{source::Account{kNested}, source::Account{kNested}}},
        {"an AMP2 account never gives addresses",
         [&] {
             auto amp2 =
                 wallet::AccountData(*PurseDescriptor::from_str(build::kMultisigDescriptor));
             // With an id the account counts as started, so the error can only come from its kind.
             amp2.account_id = AccountId{13};
             wallet().accounts.clear();
             wallet().accounts.emplace(Account::Amp2, std::move(amp2));
         },
         kLbtc, kUsdt, std::unexpected(std::string("the wallet has no account to swap into"))},
        {"only an AMP0 account", [&] { with_amp0(false); }, kLbtc, kUsdt,
         swap::AddressSources{source::Amp0{}, source::Amp0{}}},
        {"only an AMP0 account, not logged in", [&] { with_amp0(false, false); }, kLbtc, kUsdt,
         std::unexpected(std::string("the wallet is not connected to the AMP backend yet"))},
        {"selling an AMP asset takes its change from AMP0", [&] { with_amp0(); }, kAmpAsset, kLbtc,
         swap::AddressSources{source::Account{kNative}, source::Amp0{}}},
        {"buying one takes the server's address", [&] { with_amp0(); }, kLbtc, kAmpAsset,
         swap::AddressSources{source::AmpAsset{kAmpAsset}, source::Account{kNative}}},
        {"buying one without an AMP0 account", [] {}, kLbtc, kAmpAsset,
         std::unexpected(std::string("the wallet has no AMP account"))},
        {"selling one without an AMP0 account", [] {}, kAmpAsset, kLbtc,
         std::unexpected(std::string("the wallet has no AMP account"))},
        {"buying one while AMP0 is not logged in", [&] { with_amp0(true, false); }, kLbtc,
         kAmpAsset,
         std::unexpected(std::string("the wallet is not connected to the AMP backend yet"))},
        {"the receive side's error comes first",
         [&] { wallet().accounts.at(Account::P2wpkh).account_id.reset(); }, kAmpAsset, kUsdt,
         std::unexpected(std::string("the account is not ready yet"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed before each case, since `arrange` erases accounts and clears ids that the next
        // case counts on.
        reset();
        c.arrange();
        EXPECT_EQ(swap::Model::address_sources(wallet(), c.deliver, c.receive), c.wanted);
    }
}

// ---- Shared requests and kept indexes -----------------------------------------------------------

TEST_F(AddressTest, ThePopupAndTheOrderFormShareOneReceiveRequest) {
    // Logged in, so that both start requests go out and stay running once the addresses came.
    link_up(harness, kSwapWallet);
    swap::Model& p = popup();
    swap::Model& o = order_form();
    // Equal sources mean the same wallet, account and direction, which is the key that requests
    // are shared under.
    ASSERT_EQ(p.requested_sources, o.requested_sources);
    auto& first = fetch(swap::Which::Popup);
    // Must come before the first request is answered. While that one runs, the order form only
    // joins its list of waiters; afterwards it would find a kept index instead.
    auto& second = fetch(swap::Which::OrderForm);
    EXPECT_EQ(count(first, true), 1u);
    EXPECT_EQ(count(second, true), 0u);
    // The one receive answer goes to both waiters, and each then asks for its own change address.
    // These follow-up requests are answered in the next round.
    answer_all(first, 3);

    // Each got the same receive address, and a change address of its own request.
    const auto& effects = harness.all_effects();
    std::size_t change_requests = 0;
    for (const auto* e : effects) {
        const auto* liquid = std::get_if<effect::Liquid>(e);
        change_requests +=
            liquid && std::holds_alternative<zorv::request::ChangeAddress>(liquid->request);
    }
    EXPECT_EQ(change_requests, 2u);
    // The key is the account and whether the address is for change. The value is the index that
    // came with the answer.
    EXPECT_EQ(wallet().swap_addresses.at({Account::P2wpkh, false}), 3u);
    EXPECT_TRUE(model.swap_address_waiters.empty());
    for (const swap::Model* m : {&p, &o}) {
        EXPECT_EQ(cached_receive(*m), address_of(Account::P2wpkh, 3));
        EXPECT_EQ(m->address_cache->second.change, change());
        EXPECT_FALSE(m->requested_sources);
        ASSERT_TRUE(m->started.has_value());
        EXPECT_TRUE(m->started->requested);
    }
}

TEST_F(AddressTest, AKeptIndexIsReusedUntilACoinLandsAndNotAfterThatCoinIsSpent) {
    wallet().swap_addresses[{Account::P2wpkh, false}] = 4;
    // No coin there yet: the same address again, only a change address asked for.
    popup();
    auto& reused = fetch(swap::Which::Popup);
    EXPECT_EQ(count(reused, true), 0u);
    // The index 0 plays no part: no receive request went out, and change answers don't use it.
    answer_all(reused, 0);
    EXPECT_EQ(cached_receive(*model.instant_swap), address_of(Account::P2wpkh, 4));

    // A coin arrived at it: a new address is asked for, and the entry goes, in the file too.
    coin_at(Account::P2wpkh, 4);
    popup();
    auto& renewed = fetch(swap::Which::Popup);
    EXPECT_EQ(count(renewed, true), 1u);
    expect_writes(renewed, {record(Account::P2wpkh, false, std::nullopt)});
    EXPECT_FALSE(wallet().swap_addresses.contains({Account::P2wpkh, false}));
    // The id is copied out because answering produces further effects. The failed answer leaves
    // the account with no kept index, which the next part builds on.
    const auto request = effects_of<effect::Liquid>(renewed).at(0)->id;
    harness.answer_liquid(
        request, std::unexpected(zorv::Error{zorv_purse::error::Generic{"electrum is down"}}));
    EXPECT_EQ(failure(*model.instant_swap), "address request failed: electrum is down");

    // The coin is spent: the address stays used.
    wallet().accounts.at(Account::P2wpkh).utxos.clear();
    popup();
    auto& after = fetch(swap::Which::Popup);
    EXPECT_EQ(count(after, true), 1u);
    answer_all(after, 5);
    EXPECT_EQ(cached_receive(*model.instant_swap), address_of(Account::P2wpkh, 5));
    EXPECT_EQ(wallet().swap_addresses.at({Account::P2wpkh, false}), 5u);
}

TEST_F(AddressTest, AnAnswerForAClosedInstanceIsDropped) {
    popup();
    auto& sent = fetch(swap::Which::Popup);
    ASSERT_EQ(count(sent, true), 1u);
    // The popup closes, and opens again on another wallet before the answer comes.
    model.instant_swap.reset();
    model.instant_swap = swap::Model{.wallet_id = DbId{77}};
    answer_all(sent, 2);
    // The index is kept for the wallet all the same; no change address is asked for.
    EXPECT_EQ(wallet().swap_addresses.at({Account::P2wpkh, false}), 2u);
    for (const auto* e : harness.all_effects()) {
        const auto* liquid = std::get_if<effect::Liquid>(e);
        EXPECT_FALSE(liquid &&
                     std::holds_alternative<zorv::request::ChangeAddress>(liquid->request));
    }
    EXPECT_TRUE(model.swap_address_waiters.empty());

    // A change address that arrives once the popup is another wallet's is dropped too.
    popup();
    // Index 2 was kept above and holds no coin, so this start skips the receive request and sends
    // only the one for change. Switching the wallet id now puts the change answer in the wrong
    // wallet.
    auto& again = fetch(swap::Which::Popup);
    model.instant_swap->wallet_id = DbId{77};
    answer_all(again, 0);
    EXPECT_FALSE(model.instant_swap->address_cache);
}

TEST_F(AddressTest, KeepingWritesTheRecordAlsoWithoutAnIndexAndLogsAFailedWrite) {
    base::log::ScopedCapture logs;
    // The wallet of this test has no AMP0 account. The index is kept all the same, so keeping
    // doesn't depend on the account being there.
    auto& kept = harness.run([](Model& m, Effects& e) {
        m.keep_swap_address(kSwapWallet, Account::Amp0, true, 300, e);
    });
    expect_writes(kept, {record(Account::Amp0, true, 300)});
    EXPECT_EQ(wallet().swap_addresses.at({Account::Amp0, true}), 300u);
    EXPECT_NE(logs.sink().text().find("the swap address of Amp0 (change: true): 300"),
              std::string::npos);
    harness.answer_kv(effects_of<effect::Kv>(kept).at(0)->id,
                      std::unexpected(kv::Error{kv::NotOpen{}}));
    EXPECT_NE(logs.sink().text().find("can't save the swap address: the file is not open"),
              std::string::npos);
    // A failed write is only logged. The index in memory stays, and this session goes on using it.
    EXPECT_EQ(wallet().swap_addresses.at({Account::Amp0, true}), 300u);

    auto& dropped = harness.run([](Model& m, Effects& e) {
        m.keep_swap_address(kSwapWallet, Account::Amp0, true, std::nullopt, e);
    });
    // Dropping an entry has to be written as well, or the file would still hold 300 while memory
    // holds nothing.
    expect_writes(dropped, {record(Account::Amp0, true, std::nullopt)});
    EXPECT_TRUE(wallet().swap_addresses.empty());

    // A closed wallet keeps nothing and writes nothing.
    auto& closed = harness.run(
        [](Model& m, Effects& e) { m.keep_swap_address(DbId{99}, Account::P2wpkh, false, 1, e); });
    EXPECT_TRUE(closed.empty());
}

TEST_F(AddressTest, AKeptAmp0PointerIsReusedOnlyWhenTheServiceIssuedIt) {
    struct Case {
        const char* name;
        // Becomes `scan_to_index`. Issued pointers run from 1 to this number inclusive, so with 10
        // issued, 10 is reused while 0 and 11 are not.
        std::optional<std::uint32_t> issued;
        std::uint32_t kept;
        bool reused;
        // Null means that the case doesn't check the log, not that the log must be empty.
        const char* warning;
    };
    const Case cases[] = {
        {"issued", 10, 10, true, nullptr},
        {"pointer 0", 10, 0, false, "the kept AMP address 0 is not one of the 10 issued"},
        {"above the last issued", 10, 11, false,
         "the kept AMP address 11 is not one of the 10 issued"},
        {"nothing issued known", std::nullopt, 3, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        with_amp0(false);
        wallet().accounts.at(Account::Amp0).scan_to_index = c.issued;
        wallet().swap_addresses[{Account::Amp0, false}] = c.kept;
        base::log::ScopedCapture logs;
        const auto kept = swap::address_cache::kept(wallet(), Account::Amp0, false);
        EXPECT_EQ(kept.has_value(), c.reused);
        if (c.reused) {
            EXPECT_EQ(*kept, address_of(Account::Amp0, c.kept));
        }
        if (c.warning) {
            EXPECT_NE(logs.sink().text().find(c.warning), std::string::npos);
        }

        // Not reused: the service is asked (it is not connected here, so it refuses at once).
        popup();
        // The model lives through all the cases and its id counter keeps growing, so only the
        // difference shows whether this case made a request. An id is used up even when the
        // request is then refused.
        const auto before = model.next_amp0_address_id;
        std::optional<SwapAddressResult> got;
        harness.run([&](Model& m, Effects& e) {
            m.swap_address(
                swap::Which::Popup, source::Amp0{}, false,
                [&](Model&, Effects&, SwapAddressResult r) { got = std::move(r); }, e);
        });
        // Both ways answer before `run` returns: a kept address is handed over directly, and a
        // refused request reports its error at once.
        ASSERT_TRUE(got);
        EXPECT_EQ(model.next_amp0_address_id - before, c.reused ? 0u : 1u);
        if (c.reused) {
            EXPECT_EQ(*got, address_of(Account::Amp0, c.kept));
        } else {
            // `rfind` with position 0 looks only at the start of the text, so a result of 0 means
            // that it begins with this prefix.
            EXPECT_EQ(got->error().rfind("AMP address request failed: ", 0), 0u) << got->error();
        }
        EXPECT_TRUE(model.swap_address_waiters.empty());
    }
}

TEST_F(AddressTest, AnAmp0RequestThatCannotBeSentAnswersEveryWaiter) {
    with_amp0(false);
    swap::Model& p = popup();
    swap::Model& o = order_form();
    // Both models must be open before the session is taken away below, because Amp0 is only given
    // as a source while the session is logged in.
    ASSERT_EQ(p.requested_sources, (swap::AddressSources{source::Amp0{}, source::Amp0{}}));
    // The account is there, its session is not: nothing could ever answer.
    wallet().amp0.reset();
    base::log::ScopedCapture logs;
    fetch(swap::Which::Popup);
    fetch(swap::Which::OrderForm);
    // A waiter left behind would block its key: the next one to ask would be told that a request
    // is already running, and none would be sent.
    EXPECT_TRUE(model.swap_address_waiters.empty());
    for (const swap::Model* m : {&p, &o}) {
        EXPECT_EQ(failure(*m), "the wallet has no AMP0 account");
        EXPECT_FALSE(m->requested_sources);
        EXPECT_FALSE(m->started);
    }
    EXPECT_NE(logs.sink().text().find("AMP address request failed: the wallet has no AMP0 account"),
              std::string::npos);
}

TEST_F(AddressTest, AnAnswerReachesEveryWaiterOfItsKeyInOrder) {
    with_amp0(false);
    std::vector<std::string> texts;
    const auto waiter = [&](int n) {
        // Each waiter holds its own number by value but shares `texts`, so the texts show both who
        // was called and in which order.
        return [&texts, n](Model&, Effects&, SwapAddressResult r) {
            texts.push_back(std::to_string(n) + " " + (r ? r->to_string() : r.error()));
        };
    };
    harness.run([&](Model& m, Effects& e) {
        // True tells the caller that it is the first for this key and has to send the request.
        // False means that one is already running and its answer will come here too.
        EXPECT_TRUE(m.wait_swap_address(kSwapWallet, Account::Amp0, false, waiter(1)));
        EXPECT_FALSE(m.wait_swap_address(kSwapWallet, Account::Amp0, false, waiter(2)));
        // Another key has its own list.
        EXPECT_TRUE(m.wait_swap_address(kSwapWallet, Account::Amp0, true, waiter(3)));
        m.swap_address_arrived(kSwapWallet, Account::Amp0, false,
                               std::unexpected(std::string("AMP address request failed: x")), e);
    });
    EXPECT_EQ(texts, (std::vector<std::string>{"1 AMP address request failed: x",
                                               "2 AMP address request failed: x"}));
    EXPECT_TRUE(wallet().swap_addresses.empty());
    // Waiter 3 asked for a change address, so the failed receive request leaves it waiting. The
    // second half of the test answers it.
    ASSERT_EQ(model.swap_address_waiters.size(), 1u);

    // An address is kept first, then each waiter gets its copy.
    texts.clear();
    const auto address = address_of(Account::Amp0, 7);
    auto& arrived = harness.run([&](Model& m, Effects& e) {
        m.swap_address_arrived(kSwapWallet, Account::Amp0, true,
                               std::pair{address, std::uint32_t{7}}, e);
    });
    EXPECT_EQ(texts, (std::vector<std::string>{"3 " + address.to_string()}));
    expect_writes(arrived, {record(Account::Amp0, true, 7)});
    EXPECT_TRUE(model.swap_address_waiters.empty());
}

// ---- The AMP address check ----------------------------------------------------------------------

TEST_F(AddressTest, TheAmpAddressCheckScansAThousandPointersAheadThenBack) {
    with_amp0(false);
    const auto other = *PurseDescriptor::from_str(build::kMultisigDescriptor);
    struct Case {
        const char* name;
        // The highest pointer among these is L in the case names, and L is 0 without coins.
        std::vector<std::uint32_t> coins;  // the account's coins at these pointers
        elements::Address address;
        std::expected<std::uint32_t, std::string> wanted;
    };
    const auto refused = [](const elements::Address& a) {
        return std::unexpected("" + a.to_string() + " is not an address of the AMP account");
    };
    const auto at = [&](std::uint32_t i) { return address_of(Account::Amp0, i); };
    // The same script as pointer 3, which is within range, but without the blinding key. Matching
    // scripts alone would accept it; only comparing the whole address turns it down.
    const auto unconfidential = at(3).to_unconfidential();
    const auto foreign = *other.address(3, kNet);
    // The search covers L+1 to L+1000 and then goes back from L to 1; pointer 0 is not part of it.
    // With a coin at 5 it reaches 1005, so 1005 is found and 1006 refused. Without coins it covers
    // 1 to 1000.
    const std::vector<Case> cases = {
        {"L+1 with L from the coins", {5}, at(6), 6},
        {"L+1000", {5}, at(1005), 1005},
        {"L+1001", {5}, at(1006), refused(at(1006))},
        {"L itself", {5}, at(5), 5},
        {"below L", {2, 5}, at(1), 1},
        {"pointer 0", {5}, at(0), refused(at(0))},
        {"1000 without coins", {}, at(1000), 1000},
        {"1001 without coins", {}, at(1001), refused(at(1001))},
        {"the script matches, the blinding key does not",
         {5},
         unconfidential,
         refused(unconfidential)},
        {"another account's", {5}, foreign, refused(foreign)},
    };
    // The scripts are kept across the cases, as the wallet keeps them; the first case derives
    // its own too.
    swap::Amp0Scripts scripts;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& account = wallet().accounts.at(Account::Amp0);
        // Cleared for each case, since coins left from the one before could raise L and move the
        // range.
        account.utxos.clear();
        for (const auto pointer : c.coins) coin_at(Account::Amp0, pointer);
        if (&c == &cases.front()) {
            EXPECT_EQ(swap::amp0_address_index(wallet(), c.address), c.wanted);
        }
        EXPECT_EQ(swap::amp0_address_index(wallet(), c.address, &scripts), c.wanted);
    }
    // The cases with L = 5 look at 6 to 1005 and at 1 to 5. Those without coins need 1 to 1000,
    // which are among them, so sharing the map adds no entry twice and none for pointer 0.
    EXPECT_EQ(scripts.size(), 1005u);  // pointers 1 to L+1000 = 1005
}

TEST_F(AddressTest, AThirtyFourStepDescriptorFindsNothingAndNeverCrashes) {
    with_amp0(false);
    // Derived while the account still has its bare service key, as the descriptor set next gives
    // no addresses.
    const auto bare_address = address_of(Account::Amp0, 3);
    wallet().accounts.at(Account::Amp0).descriptor =
        *PurseDescriptor::from_str(thirty_four_steps());
    ASSERT_TRUE(descriptor(Account::Amp0).is_amp0());
    auto& account = wallet().accounts.at(Account::Amp0);
    // Pointer 3 lies within the 10 issued, so the range check passes and the refusal comes from
    // the address that can't be derived.
    account.scan_to_index = 10;
    wallet().swap_addresses[{Account::Amp0, false}] = 3;
    EXPECT_EQ(swap::address_cache::kept(wallet(), Account::Amp0, false),
              std::unexpected(Refused::NotKept));
    EXPECT_TRUE(swap::address_cache::used(wallet(), {bare_address, bare_address}).empty());
    // Its scripts do match the address; its addresses can't be derived to compare.
    EXPECT_EQ(swap::amp0_address_index(wallet(), bare_address),
              std::unexpected(bare_address.to_string() + " is not an address of the AMP account"));
}

TEST_F(AddressTest, AnUnregisteredAmpIdNamesTheRegistrarWhenTheServerListsOne) {
    EXPECT_EQ(swap::order::unregistered_amp_id(wallet(), kAmpAsset),
              "The AMP ID of the wallet is not registered for SEC.");
    // The server lists the asset but names no agent for it, which gives the same text as having no
    // list at all.
    wallet().server_assets.emplace();
    (*wallet().server_assets)[kAmpAsset] = country_restrictions::ServerAsset{};
    EXPECT_EQ(swap::order::unregistered_amp_id(wallet(), kAmpAsset),
              "The AMP ID of the wallet is not registered for SEC.");
    (*wallet().server_assets)[kAmpAsset].domain_agent = "registrar.example.org/<b>";
    EXPECT_EQ(swap::order::unregistered_amp_id(wallet(), kAmpAsset),
              "The AMP ID of the wallet is not registered for SEC. Register it at "
              "https://registrar.example.org/<b>");
    // An asset the wallet does not know is named by its short id.
    EXPECT_EQ(swap::order::unregistered_amp_id(wallet(), kNameless),
              "The AMP ID of the wallet is not registered for " +
                  wallet::short_asset_id(kNameless) + ".");
}

// ---- After a swap -------------------------------------------------------------------------------

TEST_F(AddressTest, ACompletedSwapDropsTheEntriesOfItsAddressesAndBothCaches) {
    with_amp0();
    auto& w = wallet();
    // The kept change pointer 300 has to lie within the issued ones, or it would be refused before
    // it could be compared with the swap's address.
    w.accounts.at(Account::Amp0).scan_to_index = 400;
    w.swap_addresses = {{{Account::P2wpkh, false}, 5},
                        {{Account::P2shWpkh, false}, 2},
                        {{Account::Amp0, true}, 300}};
    // Receive first, change second. Each is compared with the kept entry of its own direction, so
    // the native index 5 matches as a receive address and the AMP0 index 300 as change.
    const swap::Addresses used{address_of(Account::P2wpkh, 5), address_of(Account::Amp0, 300)};
    EXPECT_EQ(
        swap::address_cache::used(wallet(), used),
        (std::vector<swap::address_cache::Key>{{Account::P2wpkh, false}, {Account::Amp0, true}}));

    swap::Model& p = popup();
    swap::Model& o = order_form();
    // The caches are filled by hand, so no requests are needed. The popup holds the addresses of
    // the swap, the order form a pair that has nothing in common with them.
    p.address_cache.emplace(p.started->sources, used);
    o.address_cache.emplace(o.started->sources, swap::Addresses{change(), change()});
    auto& done =
        harness.run([&](Model& m, Effects& e) { m.swap_addresses_used(kSwapWallet, used, e); });
    expect_writes(done, {record(Account::P2wpkh, false, std::nullopt),
                         record(Account::Amp0, true, std::nullopt)});
    // The nested account's entry stays: its address had no part in the swap and can still be given
    // out.
    EXPECT_EQ(wallet().swap_addresses,
              (std::map<std::pair<Account, bool>, std::uint32_t>{{{Account::P2shWpkh, false}, 2}}));
    EXPECT_FALSE(p.address_cache);
    EXPECT_TRUE(o.address_cache);  // it shares no address with the swap

    // forget_addresses matches either address against either.
    o.forget_addresses(swap::Addresses{address_of(Account::Amp0, 1), change()});
    EXPECT_FALSE(o.address_cache);
}

// ---- The instance's side ------------------------------------------------------------------------

TEST_F(AddressTest, AnswersForOtherSourcesOrAStartThatAskedAlreadyAreDropped) {
    // A model of its own, outside the page and the popup, so its methods are called directly and
    // their outcomes read from the return value.
    swap::Model m = open();
    ASSERT_TRUE(m.started && m.requested_sources);
    const auto sources = *m.requested_sources;
    const swap::AddressSources other{source::Account{kNested}, source::Account{kNested}};
    const swap::Addresses pair{address_of(Account::P2wpkh, 1), change()};

    // An answer is taken only if its sources equal those the instance waits for. One for the
    // nested account brings no outcome and leaves the instance waiting for its own.
    EXPECT_TRUE(m.addresses_ready(other, pair).empty());
    EXPECT_TRUE(m.requested_sources);
    m.addresses_failed(other, "no");
    EXPECT_TRUE(m.started);

    const auto out = m.addresses_ready(sources, pair);
    EXPECT_EQ(kinds(out), std::vector<std::size_t>{kind<swap::outcome::StartQuotes>()});
    EXPECT_FALSE(m.requested_sources);
    // The addresses are cached together with the sources they came from, so that a later start can
    // tell whether they still fit.
    EXPECT_EQ(m.address_cache, std::optional(std::pair{sources, pair}));
    // Once start_quotes went out, neither a second answer nor a failure changes the start.
    EXPECT_TRUE(m.addresses_ready(sources, pair).empty());
    // The sources are right this time, but nothing is awaited any more. If this failure were let
    // through, it would end a start whose quotes have already been asked for.
    m.addresses_failed(sources, "late");
    EXPECT_TRUE(m.started);
    EXPECT_EQ(failure(m), "");
}

}  // namespace
}  // namespace velmarin_desktop::model
