/*
 * Checks how the wallet manager handles SignPset requests and, at the end, how TxAccounts tells
 * which accounts a transaction concerns. SetUp funds one account with two coins and starts a
 * second, empty one; swap_pset() has the manager build an unsigned transaction from the first to
 * the second, and request() wraps it with what the application agreed to: the listed accounts, the
 * offered coins and the signer's fingerprint. The tests alter that request or its PSET and read
 * the refusal, the final witnesses or the secrets that come back. With a signer the answer is
 * SignPset, without one UnsignedPset.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/bitcoin/src/script.h"
#include "velmarin_wallet/src/zorv_mng/sign_pset.h"
#include "velmarin_wallet/tests/zorv_mng_fixture.h"

namespace {

using namespace zorv_mng_fixture;

class SignPset : public Manager {
protected:
    SignPset() : descriptor_(descriptor_of()), other_(descriptor_of(kOtherPhrase)) {}

    void SetUp() override {
        builder_.pay({pay_to(descriptor_, Chain::External, 0, 40'000),
                      pay_to(descriptor_, Chain::External, 1, 20'000)});
        builder_.mine();
        client_ = electrum();
        account_ = start(descriptor_);
        other_account_ = start(other_);
        update(account_, client_);
        update(other_account_, client_);
        // The coins are kept in whatever order ListUtxos returns them, so coins_[0] need not be
        // the one of 40,000; tests find a coin's input through input_of().
        for (const auto& utxo :
             ok<zm::response::ListUtxos>(zm::request::ListUtxos{account_}).utxos) {
            coins_.push_back(utxo.outpoint);
        }
    }

    // A PSET spending both coins of the account, paying the other wallet and change, built by
    // the manager without signing.
    elements::Pset swap_pset() {
        zm::CreateTxRequest request;
        for (const auto& coin : coins_) request.inputs.push_back({account_, coin});
        // The two coins hold 60,000 together: 50,000 goes to the other wallet, 9,700 to change and
        // 300 to the fee.
        request.recipients.push_back({address_of(other_, 0), policy_asset(), 50'000});
        request.changes.push_back({account_, policy_asset(), 9'700});
        request.fee = 300;
        auto created = ok<zm::response::CreateTx>(
            zm::request::CreateTx{std::make_unique<zm::CreateTxRequest>(std::move(request))});
        auto* pending = std::get_if<zm::created_tx::Unsigned>(&created.tx);
        // EXPECT is used since ASSERT cannot stand in a function that returns a value; on failure
        // the caller gets an empty PSET.
        EXPECT_NE(pending, nullptr);
        return pending ? pending->tx->pset : elements::Pset{};
    }
    // As it stands the request is one the manager accepts; it carries no signer, so a test that
    // wants signatures sets one.
    zm::SignPsetRequest request(elements::Pset pset) {
        zm::SignPsetRequest r;
        r.account_ids = {account_, other_account_};
        r.pset = std::move(pset);
        r.offered = std::set<elements::OutPoint>(coins_.begin(), coins_.end());
        r.fingerprint = signer().fingerprint();
        return r;
    }
    zm::Result sign(zm::SignPsetRequest r) {
        return call(zm::request::SignPset{std::make_unique<zm::SignPsetRequest>(std::move(r))});
    }
    std::size_t input_of(const elements::Pset& pset, const elements::OutPoint& coin) {
        for (std::size_t i = 0; i < pset.inputs.size(); ++i) {
            if (*pset.inputs[i].previous_txid == coin.txid &&
                *pset.inputs[i].output_index == coin.vout) {
                return i;
            }
        }
        ADD_FAILURE() << "no input spends the coin";
        return 0;
    }

    zorv_purse::descriptor::PurseDescriptor descriptor_;
    zorv_purse::descriptor::PurseDescriptor other_;
    zm::ElectrumId client_;
    zm::AccountId account_;
    zm::AccountId other_account_;
    std::vector<elements::OutPoint> coins_;
};

TEST_F(SignPset, RefusesBeforeSigningWhatTheApplicationDidNotAgreeTo) {
    const auto pset = swap_pset();
    // The refusals name an input by its index, which depends on where the manager put the coin.
    const std::size_t second = input_of(pset, coins_[1]);
    struct Case {
        const char* name;
        std::function<void(zm::SignPsetRequest&)> change;
        std::string text;
    };
    // Clearing the whole offer leaves both inputs unoffered, and the text names the first, input
    // 0. The sighash cases use 0x03, SIGHASH_SINGLE, and 0x81, which is SIGHASH_ALL (0x01) with
    // the ANYONECANPAY bit (0x80).
    const std::vector<Case> cases = {
        {"nothing offered", [](auto& r) { r.offered.clear(); },
         "input 0 spends a coin of the wallet that was not offered"},
        {"one coin not offered", [&](auto& r) { r.offered.erase(coins_[1]); },
         "input " + std::to_string(second) + " spends a coin of the wallet that was not offered"},
        {"SIGHASH_SINGLE", [&](auto& r) { r.pset.inputs[second].sighash_type = 0x03; },
         "input " + std::to_string(second) + " has an unusual sighash type"},
        {"ANYONECANPAY", [&](auto& r) { r.pset.inputs[second].sighash_type = 0x81; },
         "input " + std::to_string(second) + " has an unusual sighash type"},
        {"another signer", [](auto& r) { r.signer = signer(kOtherPhrase); },
         "the signer is not the one the PSET was checked for"},
        {"an AMP0 account not listed",
         [&](auto& r) {
             // The AMP0 account is named but left out of account_ids, so it is refused as unknown
             // though the manager has started it.
             r.account_ids = {account_};
             r.amp0_account = other_account_;
         },
         "unknown account " + zm::debug_text(other_account_)},
    };
    for (bool with_signer : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (with_signer ? " with signer" : " without"));
            auto r = request(pset);
            if (with_signer) r.signer = signer();
            c.change(r);
            // The case of another signer sets one itself, so in the pass without a signer it would
            // only repeat the other pass, where its change replaces the default signer.
            if (!with_signer && r.signer) continue;
            const auto result = sign(std::move(r));
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().what(), c.text);
        }
    }
}

TEST_F(SignPset, SignsAndFinishesWithTheSoftwareSignerAndLeavesOthersInputsAlone) {
    auto pset = swap_pset();
    // An input of another party, asking for a type this wallet never signs with.
    elements::PsetInput foreign;
    // Made-up bytes keep the outpoint and the script from matching anything the wallet holds. 0x83
    // is SIGHASH_SINGLE with ANYONECANPAY, the kind of type refused on the wallet's own inputs, so
    // success shows that the check passes over foreign ones.
    foreign.previous_txid = elements::Txid{};
    foreign.previous_txid->bytes.fill(0x77);
    foreign.output_index = 3;
    foreign.sighash_type = 0x83;
    elements::TxOut spent;
    spent.asset = policy_asset();
    spent.value = std::uint64_t{1'000};
    crypto::Hash20 someone;
    someone.bytes.fill(0x55);
    spent.script_pubkey = bitcoin::p2wpkh_script(someone);
    foreign.witness_utxo = spent;
    pset.inputs.push_back(foreign);
    auto r = request(pset);
    r.signer = signer();
    const auto signed_pset = ok<zm::response::SignPset>(
        zm::request::SignPset{std::make_unique<zm::SignPsetRequest>(std::move(r))});
    for (const auto& coin : coins_) {
        const auto& input = signed_pset.pset.inputs[input_of(signed_pset.pset, coin)];
        EXPECT_TRUE(input.final_script_witness.has_value());
        EXPECT_TRUE(input.partial_sigs.empty());
    }
    // The foreign input was pushed last, so back() finds it as long as the manager keeps the order
    // of the inputs.
    EXPECT_FALSE(signed_pset.pset.inputs.back().final_script_witness.has_value());
}

TEST_F(SignPset, WithoutASignerGivesTheSecretsOfTheListedAccountsOnly) {
    const auto pset = swap_pset();
    for (bool other_listed : {true, false}) {
        SCOPED_TRACE(other_listed);
        auto r = request(pset);
        if (!other_listed) r.account_ids = {account_};
        const auto answer = ok<zm::response::UnsignedPset>(
            zm::request::SignPset{std::make_unique<zm::SignPsetRequest>(std::move(r))});
        EXPECT_TRUE(answer.amp0_inputs.empty());
        ASSERT_EQ(answer.secrets.inputs.size(), 2u);
        EXPECT_EQ(*answer.secrets.inputs[input_of(answer.pset, coins_[0])],
                  builder_.secrets(coins_[0]));
        ASSERT_EQ(answer.secrets.outputs.size(), 3u);
        std::size_t known = 0;
        for (std::size_t i = 0; i < answer.pset.outputs.size(); ++i) {
            const auto& entry = answer.secrets.outputs[i];
            if (!entry) continue;
            ++known;
            EXPECT_EQ(entry->value, *answer.pset.outputs[i].amount);
        }
        // Of the three outputs, the change belongs to account_ and the payment to other_account_,
        // so listing both gives 2 known entries and listing account_ alone gives 1.
        EXPECT_EQ(known, other_listed ? 2u : 1u) << "the fee output never has secrets";
    }
}

TEST_F(SignPset, TellsWhichAccountsATransactionTouchesInTheirOrder) {
    // The same phrase with another script type gives a separate account with its own addresses.
    const auto third_desc =
        descriptor_of(kPhrase, zorv_common::descriptor::SinglesigScript::ShWpkh);
    const auto third = start(third_desc);
    // Pays only the third account: it spends nothing of it.
    const auto paying = builder_.pay({pay_to(third_desc, Chain::External, 0, 1'000)});
    serve();
    // Spends the account's coins and pays the other wallet; nothing of the third.
    const auto pset = swap_pset();
    auto r = request(pset);
    r.signer = signer();
    auto signed_pset = ok<zm::response::SignPset>(
        zm::request::SignPset{std::make_unique<zm::SignPsetRequest>(std::move(r))});
    // Extraction needs a final witness on each input, so the PSET is signed first; both of its
    // inputs are the account's.
    const auto tx = *elements::extract_transaction(signed_pset.pset);
    const auto txid = ok<zm::response::Broadcast>(zm::request::Broadcast{tx, client_}).txid;
    // The server keeps the broadcast transaction in its mempool; serving the builder's chain
    // again would drop it.
    for (auto account : {account_, other_account_, third}) {
        ok<zm::response::UpdateAccount>(zm::request::UpdateAccount{std::nullopt, account, client_});
    }

    struct Case {
        std::vector<zm::AccountId> accounts;
        zm::AccountId holder;
        elements::Txid txid;
        std::vector<zm::AccountId> touched;
    };
    // The answer follows the order of the request and keeps duplicates: third, other, account
    // gives other, account, and account twice gives account twice. In the last case, being paid is
    // enough to count as touched.
    const std::vector<Case> cases = {
        {{third, other_account_, account_}, account_, txid, {other_account_, account_}},
        {{account_, account_}, account_, txid, {account_, account_}},
        {{account_, other_account_, third}, third, paying, {third}},
    };
    for (const auto& c : cases) {
        const auto got =
            ok<zm::response::TxAccounts>(zm::request::TxAccounts{c.accounts, c.holder, c.txid});
        EXPECT_EQ(got.touched, c.touched);
    }
    elements::Txid unknown;
    unknown.bytes.fill(0x99);
    EXPECT_EQ(fails(zm::request::TxAccounts{{account_}, account_, unknown}),
              "unknown transaction " + unknown.to_string());
}

}  // namespace
