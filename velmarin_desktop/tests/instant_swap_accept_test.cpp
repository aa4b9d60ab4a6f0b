// A swap's acceptance through the model: Swap, get_quote and the check of the PSET it brings, the
// sign request to the Liquid manager, taker_sign and the sent swap; each way an accept ends early,
// with its text and nothing signed; and the phrase held only while the accept runs.
#include <gtest/gtest.h>

#include "platform/descriptor/src/pset_update.h"
#include "velmarin_desktop/src/model/instant_swap/addresses.h"
#include "velmarin_desktop/tests/jade_session_fixture.h"
#include "velmarin_desktop/tests/swap_accept_fixture.h"
#include "velmarin_wallet/src/account.h"
#include "velmarin_wallet/src/wallet_file.h"

namespace velmarin_desktop::model {
namespace {

using namespace testing;
namespace wf = velmarin_wallet::wallet_file;
namespace as = swap::accept_state;

// The PSET as the manager hands it back: the fixture's with the wallet's input finalised (by a
// made-up witness), so that the test sees which PSET taker_sign carries.
elements::Pset signed_copy(const std::string& base64) {
    // The parse result is dereferenced unchecked, so this takes only a variant known to decode.
    // Input 1 is the wallet's own; the Jade fixture below describes and signs the same index.
    auto pset = *elements::parse_pset_base64(base64);
    pset.inputs.at(1).final_script_witness = bitcoin::Witness{{0x30, 0x01}, {0x02}};
    return pset;
}

// Follows one accept from end to end and looks at the state between the steps: the phrase is held
// and quoting runs on until the server answers taker_sign, and that answer alone moves the popup
// to Sent.
TEST_F(AcceptTest, AMatchingPsetIsSignedSentAndItsAddressesAreUsed) {
    popup_quoted();
    swap_pressed();
    EXPECT_TRUE(holds_phrase());
    // The request is matched as literal JSON, so a change in the wire form fails here even if the
    // code that builds and parses it stays consistent with itself.
    EXPECT_NE(last("get_quote").payload.find(R"({"get_quote":{"quote_id":9}})"), std::string::npos);
    EXPECT_TRUE(instance().started.has_value());  // quoting goes on while accepting

    pset_arrives(fx::kExact);
    // Pairs of the manager's request id and a pointer to the request. The id is what answer_liquid
    // needs to route the made-up answer back to this accept.
    const auto signs = liquid<zorv::request::SignPset>();
    ASSERT_EQ(signs.size(), 1u);
    const zorv::SignPsetRequest& request = *signs[0].second->request;
    EXPECT_EQ(request.account_ids, std::vector{kAccount});
    EXPECT_EQ(request.amp0_account, std::nullopt);
    // The manager is told which outpoint the wallet put up for this swap. The set holds the
    // fixture's single offered coin and nothing else from the PSET.
    EXPECT_EQ(request.offered,
              (std::set<zorv::OutPoint>{{f.offered.at(0).txid, f.offered.at(0).vout}}));
    // The expected signer is derived afresh from the fixture's phrase, so equal fingerprints show
    // that the request's signer comes from that same phrase on Regtest.
    const auto signer = velmarin_wallet::account::sw_signer(Network::Regtest,
                                                            *bitcoin::Mnemonic::parse(fx::kPhrase));
    ASSERT_TRUE(request.signer.has_value());
    // The fingerprint travels beside the signer, not just inside it, because a Jade wallet sends
    // the request with no signer at all and the manager still gets the fingerprint.
    EXPECT_EQ(request.fingerprint, signer->fingerprint());
    EXPECT_EQ(request.signer->fingerprint(), signer->fingerprint());
    // Compared as base64, which shows that the PSET checked against the quote is the one handed on
    // for signing, without changes.
    EXPECT_EQ(elements::to_base64(request.pset), f.pset(fx::kExact));

    // The added witness makes this encoding differ from the server's PSET. Finding it in
    // taker_sign therefore proves that the manager's result is sent and not the PSET that came
    // with get_quote.
    const auto signed_pset = signed_copy(f.pset(fx::kExact));
    harness.answer_liquid(signs[0].first, zorv::Response(zorv::response::SignPset{signed_pset}));
    EXPECT_NE(last("taker_sign").payload.find(elements::to_base64(signed_pset)), std::string::npos);
    // Sending taker_sign does not finish the accept: a refusal can still come back and has to find
    // the popup in Accepting.
    EXPECT_TRUE(std::holds_alternative<as::Accepting>(instance().accept));

    // Counted beforehand because only the difference matters: the sent swap has to add exactly one
    // stop_quotes to whatever was sent before.
    const auto stops = sent("stop_quotes").size();
    bitcoin::Txid txid;
    txid.bytes.fill(0x7d);
    // The result is bound by reference, so the file writes are looked for below before the test
    // drives the model with its next message.
    auto& effects = answer("taker_sign", mkt::TakerSignResponse{txid});
    EXPECT_EQ(std::get<as::Sent>(instance().accept).txid, txid);
    EXPECT_EQ(sent("stop_quotes").size(), stops + 1);
    EXPECT_FALSE(instance().started.has_value());
    EXPECT_EQ(instance().quote, swap::QuoteState(swap::quote_state::NoQuote{}));
    // The kept receive address is used now: it goes from memory and from the file.
    EXPECT_FALSE(wallet().swap_addresses.contains({Account::P2wpkh, false}));
    // An entry without an index is still a row: it has the same key as the kept address and
    // overwrites it. On the next load such a row yields no kept address, so the used one cannot
    // return from the file.
    const auto row = wf::swap_address_entry(Account::P2wpkh, false, std::nullopt);
    const auto writes = effects_of<effect::Kv>(effects);
    // Other writes may leave in the same step, so the row is searched for among them, by key and
    // value, rather than expected at a fixed place.
    EXPECT_TRUE(std::ranges::any_of(writes, [&](const effect::Kv* kv) {
        const auto* update = std::get_if<velmarin_wallet::kv_man::Update>(&kv->request);
        return update && update->key == row.key && update->value == row.value;
    }));
    // The sent swap also arms this timer on the account. The late answer in the last test of the
    // order form marks the address used but leaves the timer unset.
    EXPECT_TRUE(wallet().accounts.at(Account::P2wpkh).fast_sync_timer.has_value());
    EXPECT_EQ(model.view().back(),
              ui::UiPage(ui::page::InstantSwapSent{base::ByteArray<32>(txid.bytes)}));

    // Closing the sent page drops the popup and sends nothing more.
    const auto requests = sent().size();
    harness.ui(ui::msg::InstantSwap{ui::page_msg::Close{}});
    EXPECT_FALSE(model.instant_swap.has_value());
    EXPECT_EQ(sent().size(), requests);
}

// Runs five bad PSETs through one popup. Each must end with a single error, no sign request, the
// accept back at Idle and the subscription alive, so that the following row can start from a fresh
// quote.
TEST_F(AcceptTest, APsetThatDoesNotMatchTheQuoteIsRefusedWithItsText) {
    const auto& lbtc = f.deliver_asset.to_string();
    const auto& usdt = f.receive_asset.to_string();
    // Rebuilds the text the model prints for a pair of amounts. The send side is what leaves the
    // wallet net of change: with kNoChange nothing comes back, so it reads 100'000 instead of the
    // quoted 60'000.
    const auto amount = [&](std::uint64_t send, const std::string& recv_asset, std::uint64_t recv) {
        return "SwapAmount { send_asset: " + lbtc + ", send_amount: " + std::to_string(send) +
               ", recv_asset: " + recv_asset + ", recv_amount: " + std::to_string(recv) + " }";
    };
    const std::string expected = amount(60'000, usdt, 30'000'000);
    elements::AssetId other;  // what the wrong-asset PSET pays
    // The expected text contains this asset's id, so the fill byte has to agree with the asset
    // paid in the fixture's kWrongAsset PSET.
    other.bytes.fill(0x5e);
    const struct {
        std::string_view variant;
        std::string error;
    } cases[] = {
        {fx::kOneUnitShort, "swap failed: the swap amounts differ from the quote: " +
                                amount(60'000, usdt, 29'999'999) + ", expected " + expected},
        {fx::kWrongAsset, "swap failed: the swap amounts differ from the quote: " +
                              amount(60'000, other.to_string(), 30'000'000) + ", expected " +
                              expected},
        {fx::kNoChange, "swap failed: the swap amounts differ from the quote: " +
                            amount(100'000, usdt, 30'000'000) + ", expected " + expected},
        {fx::kCorruptBase64, "swap failed: invalid PSET encoding: "},
        {fx::kTruncated, "swap failed: invalid PSET: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant);
        // Errors pile up in the model. Without clearing them the second row would see two and fail
        // the count below.
        model.errors.clear();
        // Just the first row opens the popup. A refused PSET leaves it open, so later rows reuse
        // it together with its subscription.
        if (!model.instant_swap) popup_quoted();
        swap_pressed();
        pset_arrives(c.variant);
        ASSERT_EQ(model.errors.size(), 1u);
        // An expected text that ends in a colon and a space is a prefix. The parser's own detail
        // follows it, and the test asks for some detail to be there without fixing its wording.
        if (c.error.ends_with(": ")) {
            EXPECT_TRUE(model.errors[0].starts_with(c.error)) << model.errors[0];
            EXPECT_GT(model.errors[0].size(), c.error.size());
        } else {
            EXPECT_EQ(model.errors[0], c.error);
        }
        // The check comes before the request to the manager, so a PSET that fails it must leave no
        // trace there.
        EXPECT_TRUE(liquid<zorv::request::SignPset>().empty());
        EXPECT_TRUE(std::holds_alternative<as::Idle>(instance().accept));
        // The subscription runs on: the next quote can be accepted.
        EXPECT_TRUE(instance().started && instance().started->subscription);
        // The quote that the next row accepts. It arrives over the subscription that outlived the
        // refusal, without a new start.
        push_quote(kQuoteId + 1);
    }
}

// Calls the popup's model directly instead of going through the harness, because the answer's
// quote id and the popup's state have to be changed between the accept and its answer.
TEST_F(AcceptTest, AnAcceptEndsEarlyWhenTheAnswerIsNotForItsQuote) {
    popup_quoted();
    // Built anew for each call, as every row delivers the answer twice: once to end the accept and
    // once more as the late duplicate.
    const auto answer_of = [&] { return swap::QuoteResult(f.get_quote(fx::kExact)); };
    // Each row breaks one condition and keeps the others intact, so the text shows which condition
    // was caught. The first changes nothing in the popup and answers for a different quote id.
    const struct {
        const char* name;
        std::function<void(swap::Model&)> change;
        swap::QuoteId answered;
        std::string error;
    } cases[] = {
        {"another quote", [](swap::Model&) {}, swap::QuoteId{kQuoteId + 5},
         "swap failed: unexpected quote"},
        {"stopped", [](swap::Model& m) { m.started.reset(); }, swap::QuoteId{kQuoteId},
         "swap failed: the quotes are stopped"},
        {"no addresses", [](swap::Model& m) { m.address_cache.reset(); }, swap::QuoteId{kQuoteId},
         "swap failed: no addresses"},
    };
    swap::Model& popup = instance();
    // Copies, not references: the rows reset these members in the popup, and each row starts by
    // putting them back.
    const auto started = popup.started;
    const auto cache = popup.address_cache;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        popup.started = started;
        popup.address_cache = cache;
        // One second is well within the quote's 30 seconds, so the accept starts and returns a
        // single outcome, the request for the PSET. The outcome is not given to the model, so the
        // test itself supplies the answer.
        const auto accepted = popup.accept_now(model.wallets, 1s);
        ASSERT_EQ(kinds(accepted), std::vector{kind<swap::outcome::GetQuote>()});
        EXPECT_TRUE(holds_phrase());
        // The change falls after the accept has begun and before its answer, which is the window
        // these checks exist for. Made earlier, it would test the start of the accept instead.
        c.change(popup);
        const auto out = popup.quote_received(model.wallets, c.answered, answer_of());
        ASSERT_EQ(kinds(out), std::vector{kind<swap::outcome::ShowError>()});
        EXPECT_EQ(std::get<swap::outcome::ShowError>(out[0]).text, c.error);
        EXPECT_TRUE(std::holds_alternative<as::Idle>(popup.accept));
        // A late answer finds no accept and is dropped.
        EXPECT_TRUE(popup.quote_received(model.wallets, c.answered, answer_of()).empty());
    }
}

TEST_F(AcceptTest, AFailedGetQuoteEndsTheAcceptAndALateAnswerIsDropped) {
    popup_quoted();
    swap_pressed();
    refuse("get_quote", "ServerError", "no such quote");
    // The text is built up in layers: the step that failed, then the kind of error, then the
    // server's code and its message.
    EXPECT_EQ(model.errors,
              std::vector<std::string>{"swap failed: server error: ServerError: no such quote"});
    EXPECT_TRUE(std::holds_alternative<as::Idle>(instance().accept));
    // The id and the PSET are both right here. The answer is dropped purely because the accept has
    // gone back to Idle.
    const auto late =
        instance().quote_received(model.wallets, swap::QuoteId{kQuoteId}, f.get_quote(fx::kExact));
    EXPECT_TRUE(late.empty());
    EXPECT_TRUE(liquid<zorv::request::SignPset>().empty());
}

TEST_F(AcceptTest, AQuoteThatExpiresAtSwapIsRefusedAndTheNextOneCanBeAccepted) {
    popup_quoted();  // at 0 s, live for 30 s
    // The limit itself counts as expired: quoted at 0 s for 30 s, the quote is already refused at
    // 30 s, not first at 31 s.
    harness.set_time(30s, {});
    harness.ui(ui::msg::InstantSwap{ui::page_msg::Swap{}});
    EXPECT_EQ(model.errors, std::vector<std::string>{"the quote expired"});
    // The expiry is looked at before anything is sent, so the server sees no get_quote for a dead
    // quote.
    EXPECT_TRUE(sent("get_quote").empty());
    EXPECT_TRUE(std::holds_alternative<as::Idle>(instance().accept));
    EXPECT_TRUE(instance().started && instance().started->subscription);

    push_quote(kQuoteId + 1);
    swap_pressed();
    // The accepted quote's expiry is not looked at again.
    harness.set_time(600s, {});
    pset_arrives(fx::kExact);
    EXPECT_EQ(liquid<zorv::request::SignPset>().size(), 1u);

    // Swap while an accept runs is refused.
    model.errors.clear();
    harness.ui(ui::msg::InstantSwap{ui::page_msg::Swap{}});
    EXPECT_EQ(model.errors, std::vector<std::string>{"unexpected state"});
    // The second press reports an error but must leave the running accept alone; its sign request
    // is still out and waits for an answer.
    EXPECT_TRUE(std::holds_alternative<as::Accepting>(instance().accept));
}

TEST_F(AcceptTest, ClosingThePinPromptEndsTheSwapWithoutAWord) {
    // A seed behind a PIN in place of the open signer. The bytes are filler: the prompt is
    // cancelled, so nothing tries to unlock them.
    wallet().signer = wf::LockedSeed{base::Secret<base::Bytes>({7, 7}), 0};
    popup_quoted();
    // The PIN is asked for before get_quote goes out, so backing out costs no quote and there is
    // nothing to undo at the server.
    harness.ui(ui::msg::InstantSwap{ui::page_msg::Swap{}});
    ASSERT_TRUE(model.pin_prompt.has_value());
    EXPECT_EQ(model.pin_prompt->purpose, "sign the swap");
    harness.ui(ui::msg::EnterPin{ui::enter_pin_msg::Cancel{}});
    EXPECT_FALSE(model.pin_prompt.has_value());
    // Cancelling the PIN is silent, unlike cancelling the Jade, which leaves the text that signing
    // was cancelled.
    EXPECT_TRUE(model.errors.empty());
    EXPECT_TRUE(sent("get_quote").empty());
    EXPECT_TRUE(std::holds_alternative<as::Idle>(instance().accept));
}

// Fails the accept after its PSET has passed the check, first at the manager and then twice at
// taker_sign. The rounds share one popup, so each also shows that the failure before it left the
// popup fit for another Swap.
TEST_F(AcceptTest, SigningAndTakerSignFailuresEndTheAcceptWithTheirTexts) {
    const auto signed_pset = signed_copy(f.pset(fx::kExact));
    // Brings the popup to the point where the manager holds a sign request. Errors are cleared
    // first so that each round compares the list with exactly its own text.
    const auto until_signed = [&] {
        model.errors.clear();
        swap_pressed();
        pset_arrives(fx::kExact);
    };
    popup_quoted();

    until_signed();
    // The newest request is the one to answer, since earlier rounds may have left theirs in the
    // list.
    harness.answer_liquid(liquid<zorv::request::SignPset>().back().first,
                          std::unexpected(zorv::Error(zorv_purse::error::Generic{"no keys"})));
    EXPECT_EQ(model.errors, std::vector<std::string>{"signing failed: no keys"});
    EXPECT_TRUE(std::holds_alternative<as::Idle>(instance().accept));
    EXPECT_TRUE(sent("taker_sign").empty());

    // Both rows get past signing and fail on the server's answer. A refusal carries the swap's
    // prefix and the server's words; a valid answer of the wrong kind gives a plain text with
    // neither.
    const struct {
        const char* name;
        std::function<void()> answer;
        std::string error;
    } cases[] = {
        {"refused", [&] { refuse("taker_sign", "ServerError", "bad signature"); },
         "swap failed: server error: ServerError: bad signature"},
        {"another answer", [&] { answer("taker_sign", mkt::Response(mkt::StopQuotesResponse{})); },
         "unexpected server response"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        until_signed();
        harness.answer_liquid(liquid<zorv::request::SignPset>().back().first,
                              zorv::Response(zorv::response::SignPset{signed_pset}));
        c.answer();
        EXPECT_EQ(model.errors, std::vector<std::string>{c.error});
        EXPECT_TRUE(std::holds_alternative<as::Idle>(instance().accept));
        // A failure keeps the quotes running, whereas the sent swap stops them and resets this
        // member.
        EXPECT_TRUE(instance().started.has_value());
        // Nothing was used: the kept address stays.
        EXPECT_TRUE(wallet().swap_addresses.contains({Account::P2wpkh, false}));
    }
}

// The fixture's wallet kept on a Jade: the device holds the same phrase and is played at the
// wire; the Liquid manager, played by the test, hands back the PSET unsigned.
class JadeAcceptTest : public AcceptTest {
protected:
    // Swaps just the signer; the account, coin and descriptor stay those of the base fixture, so
    // the same PSETs still belong to the wallet.
    JadeAcceptTest() {
        wallet().signer = wf::JadeValue{std::string(kDeviceId), JadeDevice::root_key()};
    }

    // The manager's answer to a sign request without a signer: the PSET with the wallet's input
    // described, and the secrets of the coin it spends.
    zorv::response::UnsignedPset unsigned_pset() const {
        // Starts from the PSET that passes the quote check, because the answer has to describe the
        // transaction the accept is waiting for.
        auto pset = *elements::parse_pset_base64(f.pset(fx::kExact));
        const auto descriptor = *zorv_purse::descriptor::PurseDescriptor::from_str(f.descriptor);
        // The offered coin sits at index 0 of the external chain, so the descriptor is fixed to
        // that one address before it can describe the input.
        const auto definite =
            descriptor.definite_descriptor(zorv_purse::descriptor::Chain::External, 0);
        // An EXPECT and not an ASSERT, since gtest's fatal assertions return without a value and
        // cannot be used in a function that returns one.
        EXPECT_TRUE(definite && ::descriptor::update_input(pset, 1, *definite));
        zorv::PsetSecrets secrets;
        // The secrets run parallel to the PSET's inputs and outputs, so both lists get its
        // lengths. Entries other than input 1 stay empty.
        secrets.inputs.resize(pset.inputs.size());
        secrets.outputs.resize(pset.outputs.size());
        const auto& coin = f.offered.at(0);
        secrets.inputs[1] = elements::TxOutSecrets{coin.asset, secp::Scalar(coin.asset_bf.bytes),
                                                   coin.value, secp::Scalar(coin.value_bf.bytes)};
        return {std::move(pset), {}, std::move(secrets)};
    }
    // Swap pressed on the live quote and the Jade found and unlocked: get_quote is out.
    void unlocked_and_accepted() {
        // Checks the order as well as the result: Swap first opens the Jade's sign session, and
        // get_quote waits until the device is connected. The count of one is absolute, so this
        // works only while the test has sent no earlier get_quote.
        harness.ui(ui::msg::InstantSwap{ui::page_msg::Swap{}});
        ASSERT_TRUE(model.jade_sign.has_value());
        EXPECT_TRUE(sent("get_quote").empty());
        jade.connect();
        ASSERT_EQ(sent("get_quote").size(), 1u);
        ASSERT_TRUE(std::holds_alternative<as::Accepting>(instance().accept));
    }
    // The PSET arrives, passes the check and comes back from the manager unsigned.
    void handed_back_unsigned() {
        // The assertions in this helper end the helper and not the test that calls it, so a
        // failure here is followed by failures in the caller's own checks.
        pset_arrives(fx::kExact);
        const auto signs = liquid<zorv::request::SignPset>();
        ASSERT_EQ(signs.size(), 1u);
        harness.answer_liquid(signs[0].first, zorv::Response(unsigned_pset()));
    }

    // The harness belongs to the base class, so it is built before this device and outlives it.
    JadeDevice jade{harness};
};

// Differs from the phrase wallet in two places: the device is unlocked before the quote is taken,
// and the manager is asked twice, once to prepare the PSET and once to finish it with the device's
// signature.
TEST_F(JadeAcceptTest, TheJadeIsUnlockedFirstThenSignsThePsetTheManagerFinishes) {
    popup_quoted();
    unlocked_and_accepted();
    EXPECT_FALSE(holds_phrase());
    // The unlocked device is held without work while the PSET is fetched, so signing can follow
    // without looking for it again.
    EXPECT_TRUE(std::holds_alternative<jade_sign::Work::Idle>(model.jade_sign->work.kind));

    pset_arrives(fx::kExact);
    const auto signs = liquid<zorv::request::SignPset>();
    ASSERT_EQ(signs.size(), 1u);
    const zorv::SignPsetRequest& request = *signs[0].second->request;
    // With no signer in the request the manager cannot sign, and the fingerprint tells it whose
    // keys are meant.
    EXPECT_FALSE(request.signer.has_value());
    EXPECT_EQ(request.fingerprint, fake_jade::test_master().fingerprint());
    EXPECT_EQ(request.account_ids, std::vector{kAccount});

    harness.answer_liquid(signs[0].first, zorv::Response(unsigned_pset()));
    // The type of the manager's answer decides the way on: an unsigned PSET goes to the device for
    // confirmation, while a signed one would go straight to the server.
    EXPECT_EQ(jade.step(), JadeStep::Confirm);
    fake_jade::Signer signer(fake_jade::test_master());
    jade.sign_on_device(signer);
    // The device is given back as soon as it has signed; finishing the PSET and taker_sign no
    // longer need it.
    EXPECT_FALSE(model.jade_sign.has_value());
    ASSERT_TRUE(model.errors.empty()) << model.errors[0];

    // The device's signature goes back to the manager to be finished, then to the server.
    const auto finishes = liquid<zorv::request::FinishPset>();
    ASSERT_EQ(finishes.size(), 1u);
    // One partial signature on the wallet's input: the device's signature has been merged in, but
    // the input is not final yet, which is why taker_sign still waits.
    EXPECT_EQ(finishes[0].second->pset.inputs.at(1).partial_sigs.size(), 1u);
    EXPECT_TRUE(finishes[0].second->amp0_inputs.empty());
    EXPECT_TRUE(sent("taker_sign").empty());
    const auto finished = signed_copy(f.pset(fx::kExact));
    harness.answer_liquid(finishes[0].first, zorv::Response(zorv::response::SignPset{finished}));
    EXPECT_NE(last("taker_sign").payload.find(elements::to_base64(finished)), std::string::npos);

    bitcoin::Txid txid;
    txid.bytes.fill(0x3a);
    answer("taker_sign", mkt::TakerSignResponse{txid});
    EXPECT_EQ(std::get<as::Sent>(instance().accept).txid, txid);
    EXPECT_TRUE(model.errors.empty());
}

TEST_F(JadeAcceptTest, EveryWayTheJadeFailsEndsTheAcceptAndGivesTheDeviceBack) {
    popup_quoted();

    // Cancelled while the device is looked for: its text, and no quote taken.
    harness.ui(ui::msg::InstantSwap{ui::page_msg::Swap{}});
    harness.ui(ui::msg::JadeSign{ui::UiJadeSign::Cancel});
    EXPECT_EQ(model.errors, std::vector<std::string>{"signing was cancelled"});
    EXPECT_TRUE(sent("get_quote").empty());
    EXPECT_TRUE(std::holds_alternative<as::Idle>(instance().accept));

    // A PSET that fails its check releases the unlocked device.
    model.errors.clear();
    // No new quote is pushed after the cancel: it took none, and the live quote can still be
    // accepted.
    unlocked_and_accepted();
    pset_arrives(fx::kOneUnitShort);
    ASSERT_EQ(model.errors.size(), 1u);
    EXPECT_TRUE(model.errors[0].starts_with("swap failed: the swap amounts differ"))
        << model.errors[0];
    EXPECT_FALSE(model.jade_sign.has_value());
    EXPECT_TRUE(std::holds_alternative<as::Idle>(instance().accept));

    // The device no longer held when the unsigned PSET comes back.
    model.errors.clear();
    push_quote(kQuoteId + 1);
    // The round before has already sent a get_quote, so this one is measured against the count at
    // its start.
    const auto asked = sent("get_quote").size();
    harness.ui(ui::msg::InstantSwap{ui::page_msg::Swap{}});
    jade.connect();
    ASSERT_EQ(sent("get_quote").size(), asked + 1);
    // Cancelling now releases the device but does not end the accept. The PSET is still checked
    // and sent to the manager, and the error comes once the unsigned PSET finds no device; the
    // single entry expected below shows that the cancel itself added none.
    harness.ui(ui::msg::JadeSign{ui::UiJadeSign::Cancel});
    EXPECT_FALSE(model.jade_sign.has_value());
    pset_arrives(fx::kExact);
    const auto signs = liquid<zorv::request::SignPset>();
    ASSERT_EQ(signs.size(), 1u);
    harness.answer_liquid(signs[0].first, zorv::Response(unsigned_pset()));
    EXPECT_EQ(model.errors, std::vector<std::string>{"signing failed: signing was cancelled"});
    EXPECT_TRUE(std::holds_alternative<as::Idle>(instance().accept));
    EXPECT_TRUE(liquid<zorv::request::FinishPset>().empty());
    EXPECT_TRUE(instance().started && instance().started->subscription);
}

TEST_F(JadeAcceptTest, ATransactionDeclinedOnTheDeviceEndsAsASigningFailure) {
    popup_quoted();
    unlocked_and_accepted();
    handed_back_unsigned();
    jade.expect("sign_liquid_tx");
    jade.refuse(-32000, "declined");
    // The reason shown is the model's own sentence, not the message the device sent with its
    // refusal. The prefix marks it as a signing failure, not a swap failure, since the server had
    // no part in it.
    EXPECT_EQ(model.errors,
              std::vector<std::string>{"signing failed: the transaction was declined on the Jade"});
    EXPECT_FALSE(model.jade_sign.has_value());
    EXPECT_TRUE(std::holds_alternative<as::Idle>(instance().accept));
    EXPECT_TRUE(liquid<zorv::request::FinishPset>().empty());
    EXPECT_TRUE(sent("taker_sign").empty());
}

// The order form on the fixture's market, selling the typed L-BTC, its quote live and reviewed.
class OrderAcceptTest : public AcceptTest {
protected:
    Effects& order(ui::UiMarketOrder message) {
        return harness.ui(ui::msg::Markets{ui::markets_msg::Order{std::move(message)}});
    }
    // The steps build on each other: the page and its market, then side and amount, then the
    // address, and after these the subscription with its quote. Review comes last, as it needs a
    // live quote to show.
    void reviewed() {
        model.markets = markets::Page{kAcceptWallet, swap::Model::order_form(kAcceptWallet),
                                      false,         markets::book::Loading{},
                                      std::nullopt,  ui::market_chart::Loading{}};
        // Setting the market returns outcomes instead of acting on them, so they are passed to the
        // model here under the order form's tag, as opposed to the popup's.
        harness.run([&](Model& m, Effects& e) {
            auto& form = m.markets->order;
            m.process_instant_swap(
                swap::Which::OrderForm,
                form.set_market(m.wallets, mkt::AssetPair{f.deliver_asset, f.receive_asset}), e);
        });
        order(ui::order_msg::SetSide{ui::TradeSide::Sell});
        // 0.0006 L-BTC is 60'000 units at eight decimals, the amount that the fixture's matching
        // PSET sends.
        order(ui::order_msg::SetAmount{"0.0006"});
        change_address_arrives();
        subscribed_and_quoted(swap::Which::OrderForm);
        order(ui::order_msg::Review{});
        ASSERT_TRUE(instance(swap::Which::OrderForm).review.has_value());
    }
    // The signed PSET handed back and taker_sign sent.
    void signed_and_sent() {
        // The form's counterpart to the popup's Swap. From here on both take the same path through
        // the PSET check, the manager and taker_sign.
        order(ui::order_msg::Accept{});
        ASSERT_TRUE(holds_phrase(swap::Which::OrderForm));
        pset_arrives(fx::kExact);
        const auto signs = liquid<zorv::request::SignPset>();
        ASSERT_EQ(signs.size(), 1u);
        harness.answer_liquid(
            signs[0].first,
            zorv::Response(zorv::response::SignPset{signed_copy(f.pset(fx::kExact))}));
        ASSERT_EQ(sent("taker_sign").size(), 1u);
    }
};

TEST_F(OrderAcceptTest, TheReviewedQuoteIsAcceptedAndTheSentPageClosesBackToQuoting) {
    reviewed();
    // The review's timer runs on the model's timers.
    const auto timers = harness.live_timers();
    ASSERT_FALSE(timers.empty());
    EXPECT_EQ(timers.back().duration, std::chrono::seconds(1));
    // The clock is moved before the timer is fired, so the review counts down by the model's time.
    // A new id with the same length afterwards shows that the timer runs once and is set again.
    harness.set_time(1s, {});
    harness.fire_timer(timers.back().id);
    EXPECT_EQ(harness.live_timers().back().duration, std::chrono::seconds(1));
    EXPECT_NE(harness.live_timers().back().id, timers.back().id);

    signed_and_sent();
    const auto pages = model.view();
    const auto* review = std::get_if<ui::page::MarketOrderReview>(&pages.back());
    ASSERT_NE(review, nullptr);
    // The review stays on screen while taker_sign is out, marked as accepting, and gives way to
    // the sent page on the answer.
    EXPECT_TRUE(review->accepting);
    EXPECT_EQ(review->deliver, "0.00060000 L-BTC");
    EXPECT_EQ(review->receive, "0.30000000 USDt");
    // One of the quote's 30 seconds has passed on the model's clock, which leaves 29.
    EXPECT_EQ(review->valid_for, 29u);

    bitcoin::Txid txid;
    txid.bytes.fill(0x4b);
    answer("taker_sign", mkt::TakerSignResponse{txid});
    auto& form = instance(swap::Which::OrderForm);
    EXPECT_EQ(std::get<as::Sent>(form.accept).txid, txid);
    // The review has to go together with the change to Sent, so that the last page in the view is
    // the sent page.
    EXPECT_FALSE(form.review.has_value());
    EXPECT_EQ(model.view().back(),
              ui::UiPage(ui::page::MarketOrderSent{base::ByteArray<32>(txid.bytes)}));
    EXPECT_FALSE(wallet().swap_addresses.contains({Account::P2wpkh, false}));

    // Closing the sent page clears the amount and quotes again once one is typed.
    const auto revision = form.revision;
    order(ui::order_msg::CloseSent{});
    EXPECT_TRUE(form.is_idle());
    EXPECT_EQ(form.amount, "");
    // The model empties the amount itself here instead of taking it from a typed message, and the
    // revision goes up by exactly one with it.
    EXPECT_EQ(form.revision, revision + 1);
    EXPECT_TRUE(std::ranges::none_of(model.view(), [](const ui::UiPage& page) {
        return std::holds_alternative<ui::page::MarketOrderSent>(page);
    }));
}

TEST_F(OrderAcceptTest, ATakerSignAnswerAfterTheFormWentStillMarksTheAddressesUsed) {
    reviewed();
    signed_and_sent();
    // Removes the form, and with it the accept state, while taker_sign is still out. The answer
    // must then be handled from what the model keeps outside the form.
    model.markets.reset();
    bitcoin::Txid txid;
    txid.bytes.fill(0x4c);
    answer("taker_sign", mkt::TakerSignResponse{txid});
    // The transaction was sent whether or not the form is still there, so its receive address must
    // not be offered to another swap.
    EXPECT_FALSE(wallet().swap_addresses.contains({Account::P2wpkh, false}));
    EXPECT_FALSE(wallet().accounts.at(Account::P2wpkh).fast_sync_timer.has_value());
    EXPECT_TRUE(model.errors.empty());
}

}  // namespace
}  // namespace velmarin_desktop::model
