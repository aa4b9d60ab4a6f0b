// The payjoin service paying a send's network fee: the accepted assets, the offer that becomes
// the review and runs out, the failures of the offer, and the selection with the service's coin
// and outputs. The service is the fake on 127.0.0.1; the test carries each request the model
// makes to it and hands the answer back.
#include <gtest/gtest.h>

#include "testing/fakes/fake_payjoin/src/service.h"
#include "velmarin_common/src/utxo_select/payjoin.h"
#include "velmarin_desktop/tests/send_fixture.h"
#include "velmarin_wallet/src/http.h"
#include "velmarin_wallet/src/payjoin.h"

namespace velmarin_desktop::model::testing {
namespace {

using build::WalletContent;
namespace state = send_tx::state;
namespace out = send_tx::outcome;
namespace http = velmarin_wallet::http;
namespace payjoin = velmarin_wallet::payjoin;
namespace utxo_select = velmarin_common::utxo_select;

// Gold is the only asset the wallet holds and the one the network fee is repaid in. Silver stands
// for an asset the service takes but the wallet lacks.
const elements::AssetId kGold = build::asset(0x60);
const elements::AssetId kSilver = build::asset(0x61);
constexpr DbId kOther{2};
// Has to equal the length the model gives its offer timer, because offer_timers() recognises that
// timer by duration alone.
constexpr auto kOfferLifetime = std::chrono::seconds(300);

// A regtest wallet that holds gold and no L-BTC, beside another wallet, with the fake service
// taking gold and silver; the wallet's link to the trading server is up.
struct PayjoinSetup {
    // The service is declared before the harness and outlives it. The constructor body reads its
    // base_url(), so it is built by then.
    fake_payjoin::Service service{fake_payjoin::Options{.policy_asset = lbtc(Network::Regtest),
                                                        .accepted_assets = {kGold, kSilver}}};
    Harness harness{accepted()};
    // Binds to the model inside `harness`, so it has to stay declared after it: members are
    // initialised in declaration order.
    Model& m = harness.model();

    PayjoinSetup() {
        SendWallet s(WalletContent(Network::Regtest).liquid(Account::P2wpkh));
        // The coins add up to 10,000 gold and no L-BTC, so the wallet cannot pay a network fee
        // itself. The failure cases below rely on this order, with the 6,000 coin first.
        s.start(Account::P2wpkh)
            .coin(Account::P2wpkh, kGold, 6'000)
            .coin(Account::P2wpkh, kGold, 4'000);
        s.entry(kGold, "GOLD", 0);
        s.w().payjoin_url = service.base_url() + "/payjoin";
        // Set by hand so that a page can ask for an offer without loading the list first. Silver
        // is left out, which lets the load test see the list change.
        s.w().payjoin_assets = {kGold};
        s.w().server_connected = true;
        m.wallets.emplace(kSendWallet, std::move(s.w()));
        SendWallet other(WalletContent(Network::Regtest).liquid(Account::P2wpkh));
        // The id is changed to match the key the wallet is stored under, apart from that of the
        // sending wallet.
        other.w().id = kOther;
        m.wallets.emplace(kOther, std::move(other.w()));
    }

    // Looks the wallet up on each call and throws once it has been erased, so tests that close the
    // wallet must not call it afterwards. page() likewise needs an open page.
    wallet::Wallet& w() { return m.wallets.at(kSendWallet); }
    send_tx::Model& page() { return *m.send_tx; }

    // The HTTP request among `effects`, which must be the only one.
    const effect::Http* asked(const Effects& effects) {
        // With no request, or more than one, the check fails and the result is null, which callers
        // test for or leave to carry().
        const auto found = effects_of<effect::Http>(effects);
        EXPECT_EQ(found.size(), 1u);
        return found.size() == 1 ? found[0] : nullptr;
    }
    // Carries the request to the service and hands its answer to the model.
    void carry(const effect::Http* request) {
        ASSERT_NE(request, nullptr);
        // The call to the service blocks and runs only here. Whatever a test changes between
        // review() and carry() therefore happens, for the model, while the request is under way.
        harness.answer_http(request->id, http::execute(request->request));
    }

    // The page on the wallet with one gold output, asking for an offer.
    const effect::Http* review() {
        harness.ui(ui::msg::Main{ui::main_msg::SendTx{}});
        EXPECT_TRUE(m.send_tx);
        // ASSERT macros cannot be used in a function that returns a value, so the failed check is
        // followed by a plain return before page() would dereference nothing.
        if (!m.send_tx) return nullptr;
        harness.ui(ui::msg::SendTx{send_msg::AddOutput{liquid_to(7, Network::Regtest).to_string(),
                                                       liquid_asset(kGold), "1000"}});
        // No fee asset is chosen on the page. As the wallet has no L-BTC, the review settles on
        // gold and asks the service, instead of selecting coins at once.
        auto& effects = harness.ui(ui::msg::SendTx{send_msg::Review{}});
        // The text after << is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(m.errors.empty()) << m.errors.front();
        EXPECT_TRUE(std::holds_alternative<state::AwaitingFeeOffer>(page().state));
        return asked(effects);
    }

    // Returns copies of the live timers that last exactly kOfferLifetime. An empty result means
    // that no offer is being timed.
    std::vector<testing_model_harness::LiveTimer> offer_timers() const {
        std::vector<testing_model_harness::LiveTimer> found;
        for (const auto& t : harness.live_timers()) {
            if (t.duration == kOfferLifetime) found.push_back(t);
        }
        return found;
    }

    // Throws unless the page is in Reviewing with a Liquid selection. The reference points into
    // the page's state, so it must not be kept across a change of state.
    const build_tx::LiquidSelection& shown() {
        return std::get<build_tx::LiquidSelection>(
            std::get<state::Reviewing>(page().state).review.selection);
    }
};

// The setup is a struct of its own so that a test can also build several of them in a loop. As a
// base of the fixture it is made afresh for each TEST_F.
struct Payjoin : ::testing::Test, PayjoinSetup {};

TEST_F(Payjoin, TheAcceptedAssetsAreLoadedAndAFailedLoadLeavesOnlyLbtc) {
    // Starts a load and returns its request unanswered, so that each step below can choose the
    // answer.
    const auto load = [&] {
        return asked(harness.run(
            [](Model& model, Effects& e) { model.load_payjoin_assets(kSendWallet, e); }));
    };
    const auto* request = load();
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->request.url, service.base_url() + "/payjoin");
    EXPECT_EQ(request->request.method, http::HttpMethod::Post);
    EXPECT_EQ(request->request.json.text, R"({"accepted_assets":{}})");
    EXPECT_EQ(request->request.timeout, std::chrono::seconds(30));
    carry(request);
    // The answer replaces the preset list of gold alone. fee_assets() then puts L-BTC first, even
    // though the wallet has none, and adds only those accepted assets that the wallet holds.
    EXPECT_EQ(w().payjoin_assets, (std::vector<elements::AssetId>{kGold, kSilver}));
    // Silver is taken but not held.
    EXPECT_EQ(send_tx::fee_assets(w()),
              (std::vector<elements::AssetId>{lbtc(Network::Regtest), kGold}));

    // A failed call, and an answer the client does not take, both empty the list.
    request = load();
    ASSERT_NE(request, nullptr);
    harness.answer_http(request->id,
                        std::unexpected(http::HttpError{http::HttpError::Transport{"refused"}}));
    EXPECT_TRUE(w().payjoin_assets.empty());
    EXPECT_EQ(send_tx::fee_assets(w()), std::vector<elements::AssetId>{lbtc(Network::Regtest)});
    // Filled again so that the next failure has something to empty; otherwise the check after it
    // would pass without the model doing anything.
    w().payjoin_assets = {kGold};
    request = load();
    ASSERT_NE(request, nullptr);
    // The HTTP call succeeds and the body is valid JSON, but the list is the number 7. This
    // reaches the reading of the answer, not the transport error handled above.
    harness.answer_http(
        request->id,
        http::HttpResponse{http::HttpResponse::Json{
            codec::json::RawValue{R"({"accepted_assets":{"accepted_asset":7}})"}, {}}});
    EXPECT_TRUE(w().payjoin_assets.empty());
    // A failed load is silent: the user loses the other fee assets but sees no error.
    EXPECT_TRUE(m.errors.empty());

    // No wallet, no request; a wallet that closed meanwhile takes no list.
    EXPECT_TRUE(harness.run([](Model& model, Effects& e) { model.load_payjoin_assets(DbId{9}, e); })
                    .empty());
    request = load();
    ASSERT_NE(request, nullptr);
    // Closes the wallet between request and answer. The one wallet left is the other one, so the
    // late answer must not create an entry again for the closed wallet.
    m.wallets.erase(kSendWallet);
    carry(request);
    EXPECT_EQ(m.wallets.size(), 1u);
}

TEST_F(Payjoin, AnOfferBecomesTheReviewWithTheServicesCoinAndOutputsAndRunsOut) {
    const auto* start = review();
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->request.json, payjoin::start_request(kGold, "VelmarinDesktop"));
    EXPECT_EQ(start->request.timeout, std::chrono::seconds(30));
    EXPECT_EQ(start->request.method, http::HttpMethod::Post);
    // The offer's time starts with the answer, not with the request, so nothing is timed yet.
    EXPECT_TRUE(offer_timers().empty());
    carry(start);
    ASSERT_TRUE(m.errors.empty()) << m.errors.front();
    ASSERT_TRUE(std::holds_alternative<state::Reviewing>(page().state));
    // A copy, because the page leaves Reviewing on Broadcast while the offer is still compared
    // with the create request further down.
    const auto selection = shown();
    ASSERT_TRUE(selection.payjoin);
    EXPECT_EQ(selection.payjoin->order_id, "order-1");
    EXPECT_EQ(selection.payjoin->fee_asset, kGold);
    // The service's largest coin, exactly as offered.
    ASSERT_EQ(selection.payjoin->server_utxos.size(), 1u);
    const auto& coin = service.coins()[1];
    EXPECT_EQ(selection.payjoin->server_utxos[0].txid, coin.outpoint.txid);
    EXPECT_EQ(selection.payjoin->server_utxos[0].value, coin.secrets.value);
    // The user's output, then the service's fee, then its change.
    const auto& recipients = selection.selection.updated_recipients;
    // The order matters: `addresses` runs parallel to the recipients, entry by entry, with the
    // user's output at 0, the service's fee at 1 and its change at 2.
    ASSERT_EQ(recipients.size(), 3u);
    EXPECT_EQ(recipients[0].amount, 1000u);
    EXPECT_EQ(recipients[1].asset_id, kGold);
    EXPECT_EQ(recipients[1].amount, selection.payjoin->server_fee);
    EXPECT_EQ(recipients[2].asset_id, lbtc(Network::Regtest));
    // The service's L-BTC coin bears the whole network fee and the rest returns to the service. A
    // coin of 10,000 and a fee of 50 would give a change of 9,950. The wallet repays it through
    // the gold output.
    EXPECT_EQ(recipients[2].amount, coin.secrets.value - selection.selection.network_fee);
    EXPECT_EQ(selection.addresses,
              (std::vector<elements::Address>{liquid_to(7, Network::Regtest), service.fee_address(),
                                              service.change_address()}));
    const auto timers = offer_timers();
    ASSERT_EQ(timers.size(), 1u);

    // The create request carries the offer for the service to sign, with the proxy in force.
    m.proxy = ProxyAddress::parse("127.0.0.1:9050").value();
    auto& effects = harness.ui(ui::msg::SendTx{ui::page_msg::Broadcast{}});
    const auto creates = effects_of<effect::Liquid>(effects);
    ASSERT_EQ(creates.size(), 1u);
    const auto& request = *std::get<zorv::request::CreateTx>(creates[0]->request).request;
    ASSERT_TRUE(request.payjoin);
    EXPECT_EQ(request.payjoin->url, service.base_url() + "/payjoin");
    EXPECT_EQ(request.payjoin->order_id, "order-1");
    EXPECT_EQ(request.payjoin->server_utxos, selection.payjoin->server_utxos);
    EXPECT_EQ(request.payjoin->proxy, m.proxy);
    EXPECT_EQ(request.recipients.size(), 3u);
    // The creation fails while the offer still has time left, so the same review comes back and
    // can be tried again. It also puts the page in the state that the timer has to end below.
    harness.answer_liquid(creates[0]->id,
                          std::unexpected(zorv::Error{zorv_purse::error::Generic{"busy"}}));
    ASSERT_TRUE(std::holds_alternative<state::Reviewing>(page().state));
    // Drops the error of the failed creation, so that the single error counted below is the one
    // about the expiry.
    m.errors.clear();

    // Five minutes on, the review that waits for confirmation is gone.
    harness.fire_timer(timers[0].id);
    EXPECT_TRUE(std::holds_alternative<state::Editing>(page().state));
    ASSERT_EQ(m.errors.size(), 1u);
    EXPECT_EQ(m.errors[0],
              "The fee offer of the Velmarin server has expired. Review the transaction again.");
}

TEST_F(Payjoin, AnOfferForAPageInAnotherStateIsIgnoredButStillRunsOut) {
    harness.ui(ui::msg::Main{ui::main_msg::SendTx{}});
    // A copy of the page in its first state, compared whole after the answer and again after the
    // timer, so that a change to any compared field would show.
    const send_tx::Model before = page();
    // Calls the model directly, since the page is not waiting for an offer. The wallet and its
    // page are still there, so the answer starts a timer although the page does not take the
    // offer.
    const auto* start = asked(
        harness.run([](Model& model, Effects& e) { model.start_payjoin(kSendWallet, kGold, e); }));
    carry(start);
    EXPECT_EQ(page(), before);
    EXPECT_TRUE(m.errors.empty());
    const auto timers = offer_timers();
    ASSERT_EQ(timers.size(), 1u);
    harness.fire_timer(timers[0].id);
    EXPECT_EQ(page(), before);
    EXPECT_TRUE(m.errors.empty());
}

TEST_F(Payjoin, AnOfferAfterTheCloseOrForAnotherWalletsPageIsDroppedWithoutATimer) {
    const auto* start = review();
    // Closes the page while the request is under way. The answer must neither open a page again
    // nor leave a timer behind.
    harness.run([](Model& model, Effects& e) { model.process_send_tx(out::Close{}, e); });
    carry(start);
    EXPECT_FALSE(m.send_tx);
    EXPECT_TRUE(offer_timers().empty());

    start = review();
    // The new page belongs to the other wallet but is put in the very state that waits for an
    // offer. Only the wallet id tells them apart, so checking the state alone would let the wrong
    // page take the offer.
    m.send_tx = send_tx::Model::open(kOther, m.wallets).first;
    m.send_tx->state = state::AwaitingFeeOffer{};
    const send_tx::Model before = page();
    carry(start);
    EXPECT_EQ(page(), before);
    EXPECT_TRUE(offer_timers().empty());
    EXPECT_TRUE(m.errors.empty());
    // Nor does a page without a wallet ask anything.
    EXPECT_TRUE(
        harness.run([](Model& model, Effects& e) { model.start_payjoin(DbId{9}, kGold, e); })
            .empty());
}

TEST_F(Payjoin, AnOfferThatRunsOutWhileSigningLetsTheSigningGoOn) {
    carry(review());
    ASSERT_TRUE(std::holds_alternative<state::Reviewing>(page().state));
    auto& effects = harness.ui(ui::msg::SendTx{ui::page_msg::Broadcast{}});
    const auto creates = effects_of<effect::Liquid>(effects);
    ASSERT_EQ(creates.size(), 1u);
    // Fires while the create request is unanswered. The expiry is only noted in the review,
    // because going back to the form now would abandon a signing already under way.
    harness.fire_timer(offer_timers().at(0).id);
    ASSERT_TRUE(std::holds_alternative<state::Signing>(page().state));
    EXPECT_TRUE(std::get<state::Signing>(page().state).review.fee_offer_expired);
    EXPECT_TRUE(m.errors.empty());
    // Its failure then drops the review: the offer cannot be used again.
    harness.answer_liquid(creates[0]->id,
                          std::unexpected(zorv::Error{zorv_purse::error::Generic{"busy"}}));
    // With the offer still valid the same failure would return to Reviewing. The noted expiry
    // sends the page to the form instead, and the failure is the only error: no second message
    // tells of the expiry.
    EXPECT_TRUE(std::holds_alternative<state::Editing>(page().state));
    EXPECT_EQ(m.errors, std::vector<std::string>{"transaction creation failed: busy"});
}

TEST_F(Payjoin, EachFailureOfTheOfferIsOneErrorAndTheFormAgain) {
    // One way for an offer to fail. `before_answer` changes the wallet or the service after the
    // request was made and before it is answered; `http_failure` replaces the service's answer
    // with a transport error.
    struct Case {
        const char* name;
        std::function<void(PayjoinSetup&)> before_answer;
        std::string error;
        bool http_failure = false;
    };
    const Case cases[] = {
        {"the call failed", [](PayjoinSetup&) {},
         "The Velmarin server did not offer to pay the network fee: refused", true},
        {"the offer was refused",
         [](PayjoinSetup& t) { t.service.set_fault(fake_payjoin::Fault::NoCoins); },
         "The Velmarin server did not offer to pay the network fee: unexpected answer of the "
         "server: no coins"},
        {"the fee asset changed",
         [](PayjoinSetup& t) {
             // With 5,000 L-BTC the wallet would now pay the fee in L-BTC, while the offer under
             // way is for gold. The model must notice the difference and not use the offer.
             t.w()
                 .accounts.at(Account::P2wpkh)
                 .utxos.push_back(build::liquid_coin(build::txid(0x55), 0, lbtc(Network::Regtest),
                                                     5'000, 0, Network::Regtest));
         },
         "the fee asset has changed, review again"},
        {"the wallet closed", [](PayjoinSetup& t) { t.m.wallets.erase(kSendWallet); },
         "the wallet is closed"},
        {"the wallet stopped",
         [](PayjoinSetup& t) { t.w().accounts.at(Account::P2wpkh).account_id.reset(); },
         "the wallet is not ready yet"},
        {"the coins went",
         [](PayjoinSetup& t) {
             // Of the coins of 6,000 and 4,000 the second is removed and the first cut to 500,
             // less than the 1,000 to be sent, so the selection fails even before the service's
             // fee is counted.
             auto& coins = t.w().accounts.at(Account::P2wpkh).utxos;
             coins.pop_back();
             coins[0].unblinded.value = 500;
         },
         "insufficient funds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new setup for each case, since the changes made to the wallet and the service would
        // otherwise carry over into the next one.
        PayjoinSetup t;
        const auto* start = t.review();
        ASSERT_NE(start, nullptr);
        c.before_answer(t);
        if (c.http_failure) {
            t.harness.answer_http(
                start->id, std::unexpected(http::HttpError{http::HttpError::Transport{"refused"}}));
        } else {
            t.carry(start);
        }
        // The page outlives the wallet, so this holds for the closed wallet too. The list of
        // errors is compared whole: a second message for the same failure would break the test.
        EXPECT_TRUE(std::holds_alternative<state::Editing>(t.page().state));
        EXPECT_EQ(t.m.errors, std::vector<std::string>{c.error});
    }
}

// ---- The selection with an offer ------------------------------------------------------------

// The fake's offer, read by the client as a send would.
payjoin::Order offer_of(fake_payjoin::Service& service) {
    http::HttpRequest request;
    request.url = service.base_url() + "/payjoin";
    request.method = http::HttpMethod::Post;
    request.json = payjoin::start_request(kGold, "VelmarinDesktop");
    // Runs the same request that the model would send, but without a harness, and waits for the
    // answer.
    auto answer = http::json_result(http::execute(request));
    EXPECT_TRUE(answer) << answer.error();
    auto order = payjoin::start(Network::Regtest, kGold, *answer);
    EXPECT_TRUE(order) << order.error().what();
    return *order;
}

std::vector<zorv::TxRecipient> one_payment(std::uint64_t amount) {
    return {zorv::TxRecipient{liquid_to(7, Network::Regtest), kGold, amount}};
}

TEST(PayjoinSelection, TheServicesOutputsFollowTheUsersFeeFirstAndItsCoinIsAsOffered) {
    fake_payjoin::Service service{
        fake_payjoin::Options{.policy_asset = lbtc(Network::Regtest), .accepted_assets = {kGold}}};
    SendWallet s(WalletContent(Network::Regtest).liquid(Account::P2wpkh).liquid(Account::P2shWpkh));
    s.start(Account::P2wpkh).start(Account::P2shWpkh);
    // Equal values in two accounts of different kinds, so that value cannot decide which coin goes
    // first and the kind has to.
    s.coin(Account::P2wpkh, kGold, 3'000).coin(Account::P2shWpkh, kGold, 3'000);
    const auto order = offer_of(service);
    // The third argument is the index of the recipient that bears the fee. With std::nullopt the
    // payment stays whole and the service's fee comes on top of it.
    auto selected = build_tx::liquid_select_payjoin(s.w(), one_payment(1'000), std::nullopt, order);
    ASSERT_TRUE(selected) << selected.error();
    const auto& res = selected->selection;
    ASSERT_EQ(res.updated_recipients.size(), 3u);
    EXPECT_EQ(res.updated_recipients[1].address,
              utxo_select::RecipientAddress::known(order.fee_address));
    EXPECT_EQ(res.updated_recipients[2].address,
              utxo_select::RecipientAddress::known(order.change_address));
    EXPECT_EQ(selected->addresses.size(), 3u);
    EXPECT_EQ(selected->payjoin->server_utxos, std::vector{order.utxos[1]});
    EXPECT_EQ(selected->payjoin->order_id, order.order_id);
    // Of two coins of one value the native one goes first, and one is enough.
    ASSERT_EQ(res.inputs.size(), 1u);
    EXPECT_EQ(res.inputs[0].wallet, utxo_select::WalletType::Native);
    // The fee pays for the transaction as it will be.
    std::vector<utxo_select::WalletType> inputs = {utxo_select::WalletType::Native,
                                                   utxo_select::WalletType::Native};
    std::vector<utxo_select::RecipientAddress> outputs;
    for (const auto& r : res.updated_recipients) outputs.push_back(r.address);
    std::vector<utxo_select::WalletType> change;
    for (const auto& c : res.change) change.push_back(c.wallet);
    EXPECT_GE(res.network_fee,
              utxo_select::weight_to_fee(utxo_select::tx_weight(inputs, outputs, change)));

    // The fee deducted from the payment: the fee asset's output pays the service.
    auto deducted = build_tx::liquid_select_payjoin(s.w(), one_payment(1'000), 0, order);
    ASSERT_TRUE(deducted) << deducted.error();
    EXPECT_EQ(deducted->selection.updated_recipients[0].amount,
              1'000 - deducted->payjoin->server_fee);

    // Without its change the service has one output.
    utxo_select::payjoin::Res bare;
    bare.server_fee = 77;
    std::vector<utxo_select::Recipient> recipients;
    std::vector<elements::Address> addresses;
    build_tx::add_service_outputs(order, bare, recipients, addresses);
    ASSERT_EQ(recipients.size(), 1u);
    EXPECT_EQ(recipients[0],
              (utxo_select::Recipient{utxo_select::RecipientAddress::known(order.fee_address),
                                      kGold, 77}));
    EXPECT_EQ(addresses, std::vector<elements::Address>{order.fee_address});
}

TEST(PayjoinSelection, FailuresOfTheSelectionAndOfTheOffersChecks) {
    fake_payjoin::Service service{
        fake_payjoin::Options{.policy_asset = lbtc(Network::Regtest), .accepted_assets = {kGold}}};
    SendWallet s(WalletContent(Network::Regtest).liquid(Account::P2wpkh));
    s.coin(Account::P2wpkh, kGold, 3'000);
    // The offer is fetched once and used for all checks below, so they work on copies when they
    // need it changed.
    auto order = offer_of(service);
    // The wallet has a coin, but its account has not been started, and that is reported before any
    // selection.
    EXPECT_EQ(
        build_tx::liquid_select_payjoin(s.w(), one_payment(1'000), std::nullopt, order).error(),
        "the wallet is not ready yet");
    s.start(Account::P2wpkh);
    // The payment fits into the coin of 3,000 but leaves 1 gold, too little for the service's fee.
    // The selection must count that fee as well as the payment.
    EXPECT_EQ(
        build_tx::liquid_select_payjoin(s.w(), one_payment(2'999), std::nullopt, order).error(),
        "insufficient funds");

    // Addresses whose scripts are longer than the kind the selection priced them as.
    const auto wide = [](std::uint8_t fill) {
        // A P2WSH script takes 34 bytes, against 22 for P2WPKH. Longer outputs make the
        // transaction heavier than the selection reckoned, so its fee could be too low; such an
        // offer is refused.
        crypto::Hash32 hash;
        hash.bytes.fill(fill);
        return *elements::Address::from_script(
            bitcoin::p2wsh_script(hash),
            secp::SecretKey::parse(base::Bytes(32, fill))->public_key(),
            elements::Network::ElementsRegtest);
    };
    auto wide_order = order;
    wide_order.fee_address = wide(0x31);
    wide_order.change_address = wide(0x32);
    EXPECT_EQ(build_tx::liquid_select_payjoin(s.w(), one_payment(1'000), std::nullopt, wide_order)
                  .error(),
              "the addresses of the server's offer are of an unexpected kind");

    // A service coin the offer does not name.
    utxo_select::Utxo stranger = order.select_utxos()[0];
    // The transaction id and value stay those of an offered coin and only the output index
    // differs, so a match on the transaction id alone would wrongly accept it.
    stranger.vout += 1;
    EXPECT_EQ(build_tx::offered_coins(order, {stranger}).error(),
              "the selection has a coin the server did not offer");
    // The selection's own form of a coin is turned back into the offer's entry for it. Index 1 in
    // select_utxos() corresponds to index 1 in `utxos`.
    const auto named = build_tx::offered_coins(order, {order.select_utxos()[1]});
    ASSERT_TRUE(named);
    EXPECT_EQ(*named, std::vector{order.utxos[1]});
}

TEST(PayjoinSelection, TheWalletsCoinsGoLargestFirstThenByKindAssetTxidAndIndex) {
    using utxo_select::Utxo;
    using utxo_select::WalletType;
    const auto a = build::asset(1), b = build::asset(2);
    const auto t1 = build::txid(1), t2 = build::txid(2);
    // Five coins share the value 50, so each later rule decides at least once: native before
    // nested, asset a before b, t1 before t2, index 0 before 1. The nested coin comes last of the
    // five although its asset, transaction and index are the lowest.
    std::vector<Utxo> coins = {
        {WalletType::Nested, a, 50, t1, 0}, {WalletType::Native, b, 50, t1, 0},
        {WalletType::Native, a, 50, t2, 0}, {WalletType::Native, a, 50, t1, 1},
        {WalletType::Native, a, 50, t1, 0}, {WalletType::AMP, a, 900, t2, 3},
        {WalletType::Native, a, 10, t1, 0},
    };
    // Sorts in place. Comparing all the fields gives one fixed order for coins of equal value,
    // whatever order the accounts list them in.
    build_tx::sort_for_payjoin(coins);
    const std::vector<Utxo> expected = {
        {WalletType::AMP, a, 900, t2, 3},   {WalletType::Native, a, 50, t1, 0},
        {WalletType::Native, a, 50, t1, 1}, {WalletType::Native, a, 50, t2, 0},
        {WalletType::Native, b, 50, t1, 0}, {WalletType::Nested, a, 50, t1, 0},
        {WalletType::Native, a, 10, t1, 0},
    };
    EXPECT_EQ(coins, expected);
}

}  // namespace
}  // namespace velmarin_desktop::model::testing
