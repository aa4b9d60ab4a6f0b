// The send chain through the application model, every request answered by the test: the page's
// outcomes become manager requests, their answers go back into the page, a failure returns it to
// its review, and answers for a page that is gone or of another wallet change nothing.
#include <gtest/gtest.h>

#include "velmarin_desktop/tests/send_fixture.h"
#include "velmarin_wallet/src/wallet_file.h"

namespace velmarin_desktop::model::testing {
namespace {

using build::WalletContent;
namespace state = send_tx::state;
namespace out = send_tx::outcome;
namespace kv = velmarin_wallet::kv_man;

const elements::AssetId kGold = build::asset(0x60);
// The key of the second wallet. It must differ from kSendWallet, because emplace leaves an
// existing entry in place and an equal key would drop the second wallet without a sign.
constexpr DbId kOther{2};

// A testnet software wallet with L-BTC on Liquid and bitcoin on its BIP84 account, put into the
// model as an open wallet, and a second wallet beside it.
struct SendChain : ::testing::Test {
    // Declared before m, because members are initialised in declaration order and m binds to the
    // model inside this harness.
    Harness harness{accepted()};
    Model& m = harness.model();

    SendChain() {
        SendWallet s(
            WalletContent(Network::Testnet).liquid(Account::P2wpkh).bitcoin(BtcAccount::P2wpkh));
        s.start(Account::P2wpkh).start(BtcAccount::P2wpkh);
        // The L-BTC coin of 90'000 satoshi covers the 0.0002 (20'000 satoshi) that reviewed()
        // sends, with 70'000 left for fee and change. GOLD is registered with precision 0, so its
        // 500 units read as 500 whole GOLD.
        s.coin(Account::P2wpkh, lbtc(), 90'000).coin(Account::P2wpkh, kGold, 500);
        s.coin(BtcAccount::P2wpkh, 80'000);
        s.entry(lbtc(), "tLBTC", 8).entry(kGold, "GOLD", 0);
        m.wallets.emplace(kSendWallet, std::move(s.w()));
        SendWallet other(WalletContent(Network::Testnet).liquid(Account::P2wpkh));
        other.w().id = kOther;
        m.wallets.emplace(kOther, std::move(other.w()));
    }

    // Valid only while a page is open, since it dereferences the optional.
    send_tx::Model& page() { return *m.send_tx; }
    Effects& on_page(ui::UiSendTx message) {
        return harness.ui(ui::msg::SendTx{std::move(message)});
    }

    // The page open on the first wallet with one L-BTC output, reviewed.
    void reviewed(std::string memo = "") {
        harness.ui(ui::msg::Main{ui::main_msg::SendTx{}});
        // A fatal assertion leaves only this helper, not the test that called it.
        ASSERT_TRUE(m.send_tx);
        on_page(send_msg::AddOutput{liquid_to(7).to_string(), liquid_asset(lbtc()), "0.0002"});
        on_page(send_msg::SetMemo{std::move(memo)});
        on_page(send_msg::Review{});
        ASSERT_TRUE(m.errors.empty()) << m.errors.front();
        ASSERT_TRUE(std::holds_alternative<state::Reviewing>(page().state));
    }

    // Broadcast on the reviewed page: the create request it sends.
    const effect::Liquid* broadcast() {
        auto& effects = on_page(ui::page_msg::Broadcast{});
        const auto sent = effects_of<effect::Liquid>(effects);
        // ASSERT macros need a function that returns void, so this helper uses EXPECT and gives
        // back nullptr, which its callers check for.
        EXPECT_EQ(sent.size(), 1u);
        if (sent.size() != 1) return nullptr;
        EXPECT_TRUE(std::holds_alternative<zorv::request::CreateTx>(sent[0]->request));
        EXPECT_TRUE(std::holds_alternative<state::Signing>(page().state));
        return sent[0];
    }

    static zorv::Result created(elements::Transaction tx) {
        // The first tag selects the success side of the result and the second the CreateTx
        // alternative within it. The answer starts empty and only its transaction is filled in, as
        // a finished one.
        zorv::Result result(std::in_place, std::in_place_type<zorv::response::CreateTx>);
        std::get<zorv::response::CreateTx>(*result).tx = zorv::created_tx::Final{std::move(tx), {}};
        return result;
    }
    static zorv::Result failure(std::string text) {
        // This is the bare text of the manager's layer. The model puts the stage in front, so "no
        // coins" reaches the user as "transaction creation failed: no coins".
        return std::unexpected(zorv::Error{zorv_purse::error::Generic{std::move(text)}});
    }

    // Answers the create request; the broadcast request that follows.
    const effect::Liquid* signed_tx(const effect::Liquid* create, const elements::Transaction& tx) {
        harness.answer_liquid(create->id, created(tx));
        // Looks at the last effect so far, so the broadcast request has to be the last thing the
        // creation's answer causes. Another kind of effect emitted after it would make this null.
        const auto* sent = std::get_if<effect::Liquid>(harness.all_effects().back());
        EXPECT_NE(sent, nullptr);
        if (sent == nullptr) return nullptr;
        EXPECT_TRUE(std::holds_alternative<zorv::request::Broadcast>(sent->request));
        EXPECT_TRUE(std::holds_alternative<state::Broadcasting>(page().state));
        return sent;
    }

    std::vector<const kv::Update*> memo_writes() const {
        std::vector<const kv::Update*> found;
        // The harness keeps the effects of earlier cases too, so the result grows and callers
        // compare it with a count taken before. Key-value requests other than Update are passed
        // over.
        for (const Effect* e : harness.all_effects()) {
            const auto* k = std::get_if<effect::Kv>(e);
            if (k == nullptr) continue;
            if (const auto* update = std::get_if<kv::Update>(&k->request)) found.push_back(update);
        }
        return found;
    }
};

elements::Transaction some_tx(std::uint32_t lock_time = 5) {
    // Neither inputs nor outputs are needed, as the tests only follow the txid. The lock time is
    // part of what the txid hashes, so equal values give equal txids and another value gives
    // another one.
    elements::Transaction tx;
    tx.lock_time = lock_time;
    return tx;
}

TEST_F(SendChain, ALiquidSendRunsFromReviewToSentAndStoresOnlyAMemoThatIsNotBlank) {
    struct Case {
        std::string memo;
        std::optional<std::string> stored;
    };
    // Blank includes whitespace, so a tab between spaces is not stored. Any other memo is stored
    // as typed: "  rent " keeps the spaces at both ends.
    const Case cases[] = {{"", std::nullopt}, {" \t ", std::nullopt}, {"  rent ", "  rent "}};
    for (const auto& c : cases) {
        SCOPED_TRACE("memo \"" + c.memo + "\"");
        // The Send action keeps a page that is open on an open wallet, so the old page is dropped
        // to give this case a new form.
        m.send_tx.reset();
        const std::size_t writes_before = memo_writes().size();
        reviewed(c.memo);
        const auto* create = broadcast();
        ASSERT_NE(create, nullptr);
        const auto& request = *std::get<zorv::request::CreateTx>(create->request).request;
        EXPECT_EQ(request.recipients.size(), 1u);
        EXPECT_TRUE(request.signer.has_value());
        const auto tx = some_tx();
        const auto* sent = signed_tx(create, tx);
        ASSERT_NE(sent, nullptr);
        EXPECT_EQ(std::get<zorv::request::Broadcast>(sent->request).electrum_id,
                  *m.wallets.at(kSendWallet).accounts.at(Account::P2wpkh).electrum_id);

        zorv::Result answer(std::in_place, std::in_place_type<zorv::response::Broadcast>);
        std::get<zorv::response::Broadcast>(*answer).txid = elements::txid(tx);
        harness.answer_liquid(sent->id, std::move(answer));
        const std::string txid = elements::txid(tx).to_string();
        EXPECT_EQ(page().state, (send_tx::State{state::Sent{txid}}));
        EXPECT_TRUE(m.errors.empty());
        const auto writes = memo_writes();
        if (!c.stored) {
            // Neither the file nor the map in memory may gain a memo.
            EXPECT_EQ(writes.size(), writes_before);
            EXPECT_FALSE(m.wallets.at(kSendWallet).tx_memos.contains(txid));
            continue;
        }
        ASSERT_EQ(writes.size(), writes_before + 1);
        // The expected row comes from the wallet file's own encoder, so key and value are compared
        // in the form the file uses.
        const auto row = velmarin_wallet::wallet_file::tx_memo_entry(elements::txid(tx), *c.stored);
        EXPECT_EQ(writes.back()->key, row.key);
        EXPECT_EQ(writes.back()->value, row.value);
        EXPECT_EQ(m.wallets.at(kSendWallet).tx_memos.at(txid), *c.stored);
        // A second broadcast answer finds the page sent, and is dropped.
        harness.run([&](Model& model, Effects& e) { model.send_tx_sent("other", e); });
        EXPECT_EQ(page().state, (send_tx::State{state::Sent{txid}}));
    }
}

TEST_F(SendChain, AFailedCreationOrBroadcastReturnsToTheReviewOrToEditingOnceTheOfferExpired) {
    struct Case {
        const char* name;
        bool at_broadcast;
        bool expired;
        std::string error;
    };
    // Each stage fails once with a valid offer and once with an expired one. The long broadcast
    // text must match the one built further down word for word, after the stage's prefix.
    const Case cases[] = {
        {"creation", false, false, "transaction creation failed: no coins"},
        {"creation after expiry", false, true, "transaction creation failed: no coins"},
        {"broadcast", true, false,
         "broadcast failed: it answered the broadcast of transaction 1 with txid 2; the "
         "transaction may still have been broadcast"},
        {"broadcast after expiry", true, true, "broadcast failed: rejected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m.send_tx.reset();
        // reviewed() asserts that no error shows, so the error of the case before has to go first.
        m.errors.clear();
        reviewed();
        // A copy, because leaving Reviewing destroys the state that holds the review; the page
        // must later return to exactly this one.
        const send_tx::Review review = std::get<state::Reviewing>(page().state).review;
        const auto* create = broadcast();
        ASSERT_NE(create, nullptr);
        // Sets the flag in whichever state the page is in now; the requires test skips states that
        // have no review. It has to run after the page reached Signing or Broadcasting and before
        // the answer, because the failure is handled according to the flag found there.
        const auto expire = [&] {
            std::visit(
                [&](auto& s) {
                    if constexpr (requires { s.review; }) s.review.fee_offer_expired = c.expired;
                },
                page().state);
        };
        if (!c.at_broadcast) {
            expire();
            harness.answer_liquid(create->id, failure("no coins"));
        } else {
            const auto* sent = signed_tx(create, some_tx());
            ASSERT_NE(sent, nullptr);
            expire();
            const std::string text = c.expired ? "rejected"
                                               : "it answered the broadcast of transaction 1 with "
                                                 "txid 2; the transaction may still have been "
                                                 "broadcast";
            harness.answer_liquid(sent->id, failure(text));
        }
        ASSERT_EQ(m.errors.size(), 1u);
        EXPECT_EQ(m.errors[0], c.error);
        if (c.expired) {
            // A review whose fee offer has expired is not shown again, so the user has to review
            // anew from the form.
            EXPECT_TRUE(std::holds_alternative<state::Editing>(page().state));
        } else {
            EXPECT_EQ(page().state, (send_tx::State{state::Reviewing{review}}));
            // The user can try again at once.
            EXPECT_NE(broadcast(), nullptr);
        }
    }
}

TEST_F(SendChain, AnswersForAClosedPageOrAPageOfAnotherWalletAreDropped) {
    reviewed();
    const auto* create = broadcast();
    ASSERT_NE(create, nullptr);
    // The page refuses to close while it signs.
    on_page(ui::page_msg::Close{});
    ASSERT_TRUE(m.send_tx);
    // A Close that does arrive drops it; the creation's answer then finds nothing.
    harness.run([](Model& model, Effects& e) { model.process_send_tx(out::Close{}, e); });
    EXPECT_FALSE(m.send_tx);
    harness.answer_liquid(create->id, created(some_tx()));
    EXPECT_FALSE(m.send_tx);
    EXPECT_TRUE(m.errors.empty());

    // A page of another wallet gets nothing of the first wallet's requests.
    reviewed();
    create = broadcast();
    ASSERT_NE(create, nullptr);
    // The outcome is handed to the model directly, past the page's own refusal to close while it
    // signs. The creation request is still unanswered.
    harness.run([](Model& model, Effects& e) { model.process_send_tx(out::Close{}, e); });
    m.send_tx = send_tx::Model::open(kOther, m.wallets).first;
    const send_tx::Model before = page();
    // The id belongs to a request of kSendWallet, while the page is now of kOther. Matching on the
    // open page alone would show this failure on a page that sent nothing.
    harness.answer_liquid(create->id, failure("no coins"));
    EXPECT_EQ(page(), before);
    EXPECT_TRUE(m.errors.empty());
}

TEST_F(SendChain, AnAmp0RequestWhoseChangeGoesElsewhereAsksForNoAddresses) {
    reviewed();
    // The requests below are made by hand and go past the page, so the page is put into Signing by
    // hand too. The temporary copies the review before the assignment replaces the state it came
    // from.
    page().state = state::Signing{std::get<state::Reviewing>(page().state).review};
    zorv::CreateTxRequest request;
    request.amp0 = zorv::Amp0Params{zorv::AccountId{5}, {}};
    // The AMP0 account is 5 and the change goes to accounts 10 and 11, so no AMP0 address is
    // needed for it.
    request.changes = {{zorv::AccountId{10}, lbtc(), 100}, {zorv::AccountId{11}, kGold, 1}};
    auto& effects = harness.run([&](Model& model, Effects& e) {
        model.process_send_tx(out::CreateLiquidTx{std::move(request)}, e);
    });
    // No AMP0 session: any address asked for would have failed the send.
    const auto sent = effects_of<effect::Liquid>(effects);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(m.amp0_address_requests.empty());
    EXPECT_TRUE(m.errors.empty());

    // Change to the AMP0 account needs its addresses, which this wallet cannot give.
    zorv::CreateTxRequest amp0_change;
    amp0_change.amp0 = zorv::Amp0Params{zorv::AccountId{5}, {}};
    amp0_change.changes = {{zorv::AccountId{5}, lbtc(), 100}};
    harness.run([&](Model& model, Effects& e) {
        model.process_send_tx(out::CreateLiquidTx{std::move(amp0_change)}, e);
    });
    ASSERT_EQ(m.errors.size(), 1u);
    EXPECT_EQ(m.errors[0], "the wallet has no AMP0 account");
    // The refusal takes the page back to its review as a failed creation does, though its text has
    // no stage in front.
    EXPECT_TRUE(std::holds_alternative<state::Reviewing>(page().state));
}

TEST_F(SendChain, FeeEstimatesFillTheSuggestionsAndAFailureLeavesACustomRate) {
    struct Case {
        const char* name;
        bool custom;
        bool fails;
    };
    const Case cases[] = {{"success", false, false},
                          {"failure with a preset", false, true},
                          {"failure with a custom rate", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m.send_tx.reset();
        harness.ui(ui::msg::Main{ui::main_msg::SendTx{}});
        ASSERT_TRUE(m.send_tx);
        if (c.custom) {
            // Set before the chain changes, so the case also shows that switching to Bitcoin
            // leaves the typed rate alone.
            on_page(send_msg::SetCustomFeeRate{"7.5"});
        }
        auto& effects = on_page(send_msg::SetChain{ui::Chain::Bitcoin});
        const auto asked = effects_of<effect::Bitcoin>(effects);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(std::get<bdk::request::FeeEstimates>(asked[0]->request).electrum_id,
                  bdk::ElectrumId{30});
        if (c.fails) {
            harness.answer_bitcoin(
                asked[0]->id,
                std::unexpected(bdk::Error{bdk::Error::Other{"electrum error: no estimates"}}));
        } else {
            bdk::Result answer(std::in_place, std::in_place_type<bdk::response::FeeEstimates>);
            // Rates are in satoshi per 1000 weight units. A virtual byte is four units, so 2'500
            // is 10 sat/vB, 1'250 is 5 and 250 is 1.
            std::get<bdk::response::FeeEstimates>(*answer).estimates = {2'500, 1'250, 250};
            harness.answer_bitcoin(asked[0]->id, std::move(answer));
        }
        const auto& choice = page().fee_choice;
        EXPECT_EQ(choice.suggested.has_value(), !c.fails);
        if (!c.fails) {
            EXPECT_EQ(*choice.suggested, (bdk::FeeEstimates{2'500, 1'250, 250}));
        }
        const bool preset = std::holds_alternative<send_tx::FeeChoice::Preset>(choice.selected);
        // When the estimates fail, a selected preset gives way to a custom rate with empty text,
        // which the user has to fill in. A rate already typed stays "7.5".
        EXPECT_EQ(preset, !c.fails && !c.custom);
        EXPECT_EQ(choice.custom_rate, c.custom ? "7.5" : "");
        // Nothing is shown for a failure.
        EXPECT_TRUE(m.errors.empty());
    }
}

TEST_F(SendChain, TheSendActionReplacesAPageWhoseWalletClosedAndKeepsAnOpenWalletsPage) {
    harness.ui(ui::msg::Main{ui::main_msg::SendTx{}});
    ASSERT_TRUE(m.send_tx);
    on_page(send_msg::SetMemo{"kept"});
    harness.ui(ui::msg::Main{ui::main_msg::SendTx{}});
    EXPECT_EQ(page().memo, "kept");
    EXPECT_EQ(page().wallet_id, kSendWallet);

    // The wallet closes under its page, which the stack then leaves out.
    harness.run([](Model& model, Effects& e) { model.close_wallet(0, e); });
    // Closing the wallet does not reset the page, so the next Send action has to notice that the
    // page's wallet is gone.
    ASSERT_TRUE(m.send_tx);
    for (const auto& shown : m.view())
        EXPECT_FALSE(std::holds_alternative<ui::page::SendTx>(shown));
    harness.ui(ui::msg::Main{ui::main_msg::SendTx{}});
    ASSERT_TRUE(m.send_tx);
    EXPECT_EQ(page().wallet_id, kOther);
    EXPECT_EQ(page().memo, "");
    std::size_t forms = 0;
    // A bool adds as 0 or 1, so this counts the send forms in the view: the new one and no
    // leftover.
    for (const auto& shown : m.view()) forms += std::holds_alternative<ui::page::SendTx>(shown);
    EXPECT_EQ(forms, 1u);
}

TEST_F(SendChain, ALockedWalletsPromptKeepsThePageReviewingAndUsable) {
    auto& w = m.wallets.at(kSendWallet);
    // Built only for its locked signer, which replaces the open wallet's. Coins and accounts stay,
    // so the review still works and only signing needs the PIN.
    SendWallet locked(WalletContent(Network::Testnet).locked().liquid(Account::P2wpkh));
    w.signer = std::move(locked.w().signer);
    reviewed();
    auto& effects = on_page(ui::page_msg::Broadcast{});
    EXPECT_TRUE(effects_of<effect::Liquid>(effects).empty());
    ASSERT_TRUE(m.pin_prompt);
    EXPECT_EQ(m.pin_prompt->purpose, "sign the transaction");
    EXPECT_TRUE(std::holds_alternative<state::Reviewing>(page().state));
    // Closing the prompt leaves the review as it was, ready for another try.
    harness.ui(ui::msg::EnterPin{ui::enter_pin_msg::Cancel{}});
    EXPECT_FALSE(m.pin_prompt);
    EXPECT_TRUE(std::holds_alternative<state::Reviewing>(page().state));
    EXPECT_TRUE(m.errors.empty());
    on_page(send_msg::Back{});
    EXPECT_TRUE(std::holds_alternative<state::Editing>(page().state));
}

}  // namespace
}  // namespace velmarin_desktop::model::testing
