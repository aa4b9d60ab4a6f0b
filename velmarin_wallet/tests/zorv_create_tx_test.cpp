/*
 * Builds transactions from accounts that were paid on a fake chain, then inspects the result or
 * the exact refusal text. A test typically funds an account, which mines the payments and scans
 * them in, turns its coins into a request and sends that to the manager. Depending on the signer
 * and the accounts involved, the answer is a final, an unsigned or an AMP0 transaction. Unsigned
 * ones can be signed outside and handed back to be finalised. Signatures are verified against the
 * outputs they spend, which are looked up on the same fake chain.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/bitcoin/src/script.h"
#include "platform/crypto/src/hash.h"
#include "platform/elements/src/pset_proofs.h"
#include "platform/elements/src/sighash.h"
#include "platform/secp/src/ecdsa.h"
#include "velmarin_wallet/src/zorv_mng/create_tx.h"
#include "velmarin_wallet/src/zorv_mng/finish.h"
#include "velmarin_wallet/tests/zorv_mng_fixture.h"
#include "zorv_common/src/outpoint_text.h"
#include "zorv_purse/src/try_unblind.h"

namespace {

using namespace zorv_mng_fixture;

// The account key "[fingerprint/path]key" of a single-signature descriptor text.
std::string account_key(std::string_view phrase) {
    const auto text = descriptor_of(phrase).to_string();
    const auto start = text.find('[');
    return text.substr(start, text.find("/<0;1>") - start);
}

// An account of the AMP0 shape: a 2-of-2 of the wallet's key and another, on one path only.
zorv_purse::descriptor::PurseDescriptor amp0_descriptor() {
    const auto text = descriptor_of().to_string();
    // Takes the blinding key out of "ct(key,…": 3 skips "ct(", and the + 1 keeps the key's own
    // closing bracket. For a text starting "ct(slip77(ab)," the bracket is at 12, so the length is
    // 12 + 1 - 3 = 10 and gives "slip77(ab)".
    const auto blinding = text.substr(3, text.find("),") + 1 - 3);
    return parse("ct(" + blinding + ",elsh(wsh(multi(2," + account_key(kOtherPhrase) + "/0/*," +
                 account_key(kPhrase) + "/0/*))))");
}

// Adds to the manager fixture two wallets made from different phrases, one that spends and one
// that is paid, and helpers that unwrap the manager's answers.
class CreateTx : public Manager {
protected:
    CreateTx() : descriptor_(descriptor_of()), recipient_(descriptor_of(kOtherPhrase)) {}

    // An account of `descriptor` holding one coin per value (the last of other_asset when
    // `with_other` is set), confirmed and scanned.
    zm::AccountId funded(const zorv_purse::descriptor::PurseDescriptor& descriptor,
                         const std::vector<std::uint64_t>& values) {
        std::vector<fake_electrum::LiquidOutput> outputs;
        // Coin i goes to external address i, so {40'000, 25'000} pays address 0 and address 1.
        for (std::uint32_t i = 0; i < values.size(); ++i) {
            outputs.push_back(pay_to(descriptor, Chain::External, i, values[i]));
        }
        builder_.pay(outputs);
        builder_.mine();
        // The account starts after the block is mined, so this one update finds the coins
        // confirmed.
        const auto account = start(descriptor);
        update(account, client());
        return account;
    }
    zm::ElectrumId client() {
        // Created on first use and then shared, so that funding, broadcasting and later updates
        // all go through one client.
        if (!client_) client_ = electrum();
        return *client_;
    }
    std::vector<zorv_purse::model::WalletTxOut> utxos(zm::AccountId account) {
        return ok<zm::response::ListUtxos>(zm::request::ListUtxos{account}).utxos;
    }
    // Spends every coin of `account`, paying `amount` to the other wallet and the rest, less
    // the fee, back as change.
    zm::CreateTxRequest spend_all(zm::AccountId account, std::uint64_t amount,
                                  std::uint64_t fee = 300) {
        // With coins of 40'000 and 25'000, an amount of 30'000 and the default fee, the change is
        // 65'000 - 30'000 - 300 = 34'700. The numbers are unsigned, so the coins must cover amount
        // and fee or the change wraps around to a huge value.
        zm::CreateTxRequest request;
        std::uint64_t total = 0;
        for (const auto& utxo : utxos(account)) {
            request.inputs.push_back({account, utxo.outpoint});
            // Adds up values without looking at the asset, so the account has to hold the policy
            // asset alone.
            total += utxo.unblinded.value;
        }
        request.recipients.push_back({address_of(recipient_, 0), policy_asset(), amount});
        request.changes.push_back({account, policy_asset(), total - amount - fee});
        request.fee = fee;
        return request;
    }
    zm::Result create(zm::CreateTxRequest request) {
        return call(
            zm::request::CreateTx{std::make_unique<zm::CreateTxRequest>(std::move(request))});
    }
    zm::CreatedTx created(zm::CreateTxRequest request) {
        return ok<zm::response::CreateTx>(
                   zm::request::CreateTx{std::make_unique<zm::CreateTxRequest>(std::move(request))})
            .tx;
    }
    std::string create_fails(zm::CreateTxRequest request) {
        auto result = create(std::move(request));
        EXPECT_FALSE(result.has_value());
        // An unexpected success gives an empty string, so the caller's comparison of the text
        // fails as well instead of reading an error that is not there.
        return result ? std::string() : result.error().what();
    }
    zm::UnsignedTx unsigned_tx(zm::CreateTxRequest request) {
        auto tx = created(std::move(request));
        auto* got = std::get_if<zm::created_tx::Unsigned>(&tx);
        EXPECT_NE(got, nullptr) << tx.index();
        // On another kind of answer the failure is already recorded; the empty transaction lets
        // the test carry on without following a null pointer.
        return got ? std::move(*got->tx) : zm::UnsignedTx{};
    }

    // Every input of `tx` carries a signature of the key whose hash its spent output pays, over
    // the input's signature hash.
    void expect_signed(const elements::Transaction& tx) {
        // One cache for all inputs, since the signature hashes share parts that depend on the
        // whole transaction.
        const elements::SighashCache cache(tx);
        for (std::size_t i = 0; i < tx.inputs.size(); ++i) {
            SCOPED_TRACE(i);
            const auto& witness = tx.inputs[i].witness.script_witness;
            // A finished P2WPKH input has two witness items: the signature, then the public key.
            ASSERT_EQ(witness.size(), 2u);
            // The chain builder must know the transaction that is spent, because its output
            // supplies both the script and the value checked below.
            const auto& spent = builder_.transaction(tx.inputs[i].prevout.txid)
                                    .outputs.at(tx.inputs[i].prevout.vout);
            const auto key = *bitcoin::PublicKey::parse(witness[1]);
            // Ties the key in the witness to the coin. Without this, a valid signature by an
            // unrelated key would pass.
            EXPECT_EQ(spent.script_pubkey, bitcoin::p2wpkh_script(crypto::hash160(witness[1])));
            // The signature's last byte is the hash type; 0x01 is SIGHASH_ALL, which commits to
            // all inputs and outputs.
            const std::uint8_t type = witness[0].back();
            EXPECT_EQ(type, 0x01);
            // For P2WPKH the signed script is the P2PKH script of the same key hash, not the
            // output's own script. The value is taken from the spent output in the form it has
            // there, blinded or not.
            const auto digest = cache.segwit_v0(
                i, bitcoin::p2pkh_script(crypto::hash160(witness[1])), spent.value, type);
            ASSERT_TRUE(digest);
            // The hash type byte is not part of the DER signature and has to be cut off before
            // parsing.
            const auto sig = secp::EcdsaSignature::parse_der(
                base::ByteSpan(witness[0]).first(witness[0].size() - 1));
            ASSERT_TRUE(sig);
            EXPECT_TRUE(secp::verify_ecdsa(*sig, *digest, key.key));
        }
    }

    zorv_purse::descriptor::PurseDescriptor descriptor_;
    zorv_purse::descriptor::PurseDescriptor recipient_;
    std::optional<zm::ElectrumId> client_;
};

TEST_F(CreateTx, SignsFinalisesAndBroadcastsATransactionTheRecipientCanOpen) {
    const auto account = funded(descriptor_, {40'000, 25'000});
    auto request = spend_all(account, 30'000);
    request.signer = signer();
    auto tx = created(std::move(request));
    auto* final_tx = std::get_if<zm::created_tx::Final>(&tx);
    ASSERT_NE(final_tx, nullptr) << tx.index();
    expect_signed(final_tx->tx);
    EXPECT_EQ(final_tx->tx.inputs.size(), 2u);
    // The transaction itself has three outputs, the fee included.
    EXPECT_EQ(final_tx->outputs.size(), 2u) << "recipient and change; the fee has no secrets";

    // Searched by script, so the test does not depend on where the recipient's output stands.
    const auto paid = std::find_if(
        final_tx->tx.outputs.begin(), final_tx->tx.outputs.end(), [&](const auto& out) {
            return out.script_pubkey == *recipient_.script_pubkey(Chain::External, 0);
        });
    ASSERT_NE(paid, final_tx->tx.outputs.end());
    // Opens the output with the recipient's descriptor alone, as the other wallet would, without
    // any secrets from the answer.
    const auto opened = zorv_purse::clients::try_unblind(*paid, recipient_);
    ASSERT_TRUE(opened) << opened.error().what();
    EXPECT_EQ(opened->value, 30'000u);
    // The fee is the last output and carries its value openly, as a plain 300.
    EXPECT_EQ(final_tx->tx.outputs.back().value, elements::ConfidentialValue(std::uint64_t{300}));

    const auto broadcast =
        ok<zm::response::Broadcast>(zm::request::Broadcast{final_tx->tx, client()});
    EXPECT_EQ(broadcast.txid, elements::txid(final_tx->tx));
    const auto updated = ok<zm::response::UpdateAccount>(
        zm::request::UpdateAccount{std::nullopt, account, client()});
    ASSERT_TRUE(updated.update_opt.has_value());
    // The account learns of its own spending through the server: exactly the broadcast transaction
    // is new, and the funding one is not reported again.
    EXPECT_EQ(updated.update_opt->new_txids, std::vector<elements::Txid>{broadcast.txid});
    const auto txs = list_txs(account);
    EXPECT_TRUE(std::any_of(txs.begin(), txs.end(),
                            [&](const auto& t) { return t.txid == broadcast.txid; }));
}

TEST_F(CreateTx, LeavesSigningToAnOutsideSignerWhoseSignaturesFinishTxFinalises) {
    const auto account = funded(descriptor_, {40'000, 25'000});
    auto pending = unsigned_tx(spend_all(account, 30'000));
    // The blinding must be complete before anyone signs, since the signatures commit to the
    // blinded outputs.
    EXPECT_TRUE(elements::verify_blinding(pending.pset).has_value())
        << "commitments balance, proofs hold";
    EXPECT_TRUE(pending.amp0_inputs.empty());
    EXPECT_FALSE(pending.amp2.has_value());
    ASSERT_EQ(pending.secrets.inputs.size(), 2u);
    EXPECT_TRUE(pending.secrets.inputs[0] && pending.secrets.inputs[1]);
    // Recipient, change and fee. Secrets and nonces are kept in step with the outputs, with an
    // empty entry for the fee.
    ASSERT_EQ(pending.secrets.outputs.size(), 3u);
    EXPECT_FALSE(pending.secrets.outputs.back().has_value()) << "the fee output";
    EXPECT_EQ(pending.blinding_nonces.size(), 3u);
    EXPECT_EQ(pending.blinding_nonces.back(), "");
    // An outside signer finds its keys by these origins, so each input needs at least one.
    for (const auto& input : pending.pset.inputs) EXPECT_FALSE(input.bip32_derivation.empty());

    // Another copy is refused when nothing is signed.
    auto not_signed = call(zm::request::FinishTx{std::make_unique<zm::UnsignedTx>(pending)});
    ASSERT_FALSE(not_signed.has_value());
    EXPECT_EQ(not_signed.error().what(), "input 0 is not signed");

    // Signs in place and returns the number of signatures added, one for each of the two coins.
    ASSERT_EQ(*signer().sign(pending.pset), 2u);
    auto finished = ok<zm::response::CreateTx>(
        zm::request::FinishTx{std::make_unique<zm::UnsignedTx>(std::move(pending))});
    auto* final_tx = std::get_if<zm::created_tx::Final>(&finished.tx);
    ASSERT_NE(final_tx, nullptr);
    expect_signed(final_tx->tx);
}

TEST_F(CreateTx, GivesTwoChangesOfOneAccountConsecutiveChangeAddresses) {
    // The first change index is used already, so the first unused one is 1.
    builder_.pay({pay_to(descriptor_, Chain::Internal, 0, 10'000)});
    const auto account = funded(descriptor_, {40'000});
    auto request = spend_all(account, 1'000);
    const auto change = request.changes[0].amount;
    // Splits the change without altering the sum. The coins are 10'000 and 40'000, so it is 50'000
    // - 1'000 - 300 = 48'700, now 46'700 and 2'000, and the transaction still balances.
    request.changes = {{account, policy_asset(), change - 2'000}, {account, policy_asset(), 2'000}};
    const auto tx = unsigned_tx(std::move(request));
    // A set, because what matters is which addresses occur, not the order of the outputs.
    std::set<bitcoin::Script> scripts;
    for (const auto& out : tx.pset.outputs) scripts.insert(*out.script);
    EXPECT_TRUE(scripts.contains(*descriptor_.script_pubkey(Chain::Internal, 1)));
    EXPECT_TRUE(scripts.contains(*descriptor_.script_pubkey(Chain::Internal, 2)));
    EXPECT_FALSE(scripts.contains(*descriptor_.script_pubkey(Chain::Internal, 0)));
}

TEST_F(CreateTx, RefusesWhatItCannotBuild) {
    const auto account = funded(descriptor_, {40'000});
    // Started but never updated, so it is a known account without coins. That sets its refusal
    // apart from the one for an unknown account.
    const auto other = start(recipient_);
    const auto coin = utxos(account).at(0).outpoint;
    // Keeps the real transaction id and changes the output number, so the lookup has to compare
    // both parts.
    elements::OutPoint gone = coin;
    gone.vout = 7;
    struct Case {
        const char* name;
        // Changes one thing in a request that is otherwise valid, so that the refusal can have no
        // other cause.
        std::function<void(zm::CreateTxRequest&)> change;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"no inputs", [](auto& r) { r.inputs.clear(); }, "the transaction has no inputs"},
        {"a coin the account does not have", [&](auto& r) { r.inputs[0].outpoint = gone; },
         "the UTXO " + zorv_common::outpoint_text(gone) + " is gone"},
        {"a coin of another account", [&](auto& r) { r.inputs[0].account_id = other; },
         "the UTXO " + zorv_common::outpoint_text(coin) + " is gone"},
        {"a zero amount", [](auto& r) { r.recipients[0].amount = 0; },
         "can't build the transaction: Condition failed: `amount > 0` (0 vs 0)"},
        {"an unconfidential address",
         [&](auto& r) { r.recipients[0].address = address_of(recipient_, 0).to_unconfidential(); },
         "can't build the transaction: only blinded addresses allowed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built afresh for each case, since the one before was altered and moved away.
        auto request = spend_all(account, 1'000);
        c.change(request);
        EXPECT_EQ(create_fails(std::move(request)), c.text);
    }
}

TEST_F(CreateTx, AnUnknownAccountOfTheWorkIsRefusedByName) {
    // Calls create_tx directly with an empty account map, so that the refusal comes from the
    // function itself and not from the manager in front of it.
    zm::AccountMap none;
    zm::CreateTxRequest request;
    request.inputs.push_back({zm::AccountId{9}, {}});
    const auto result = zm::create_tx(none, std::move(request), {});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().what(), "unknown account AccountId(9)");
}

TEST_F(CreateTx, TakesChangeAddressesOfSinglePathAccountsOnlyFromAmp0Pointers) {
    const auto account = funded(descriptor_, {40'000});
    const auto amp0_desc = amp0_descriptor();
    // Paid to address 1, as address 0 is never issued for such an account.
    builder_.pay({pay_to(amp0_desc, Chain::External, 1, 20'000)});
    builder_.mine();
    const auto amp0 = start(amp0_desc);
    update(amp0, client());
    const auto amp0_coin = utxos(amp0).at(0).outpoint;

    const auto with_amp0_change = [&](std::vector<std::uint32_t> pointers, bool amp0_input,
                                      std::size_t changes) {
        auto request = spend_all(account, 1'000);
        // Whether the AMP0 account spends a coin is a separate switch, because pointers alone do
        // not entitle it to a change address.
        if (amp0_input) request.inputs.push_back({amp0, amp0_coin});
        for (std::size_t i = 0; i < changes; ++i)
            request.changes.push_back({amp0, policy_asset(), 500});
        request.amp0 = zm::Amp0Params{amp0, std::move(pointers)};
        return request;
    };
    struct Case {
        const char* name;
        std::vector<std::uint32_t> pointers;
        bool amp0_input;
        std::size_t changes;
        std::string text;
    };
    // The first three share one text: change needs an AMP0 input and at least one pointer for each
    // change output. The last has enough pointers but an invalid one.
    const std::vector<Case> cases = {
        {"no pointer", {}, true, 1, "no address from the AMP0 backend for the change"},
        {"the AMP0 account spends nothing",
         {5},
         false,
         1,
         "no address from the AMP0 backend for the change"},
        {"fewer pointers than changes",
         {5},
         true,
         2,
         "no address from the AMP0 backend for the change"},
        {"pointer 0", {0}, true, 1, "the AMP0 backend never issues the address 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(create_fails(with_amp0_change(c.pointers, c.amp0_input, c.changes)), c.text);
    }

    auto tx = unsigned_tx(with_amp0_change({5, 6}, true, 2));
    // The ordinary coin is spent as well but must not be listed, so the set holds one outpoint.
    EXPECT_EQ(tx.amp0_inputs, std::set<elements::OutPoint>{amp0_coin});
    // The pointer is used directly as the index on the external path, so 5 and 6 give addresses 5
    // and 6.
    for (std::uint32_t pointer : {5u, 6u}) {
        const auto script = *amp0_desc.script_pubkey(Chain::External, pointer);
        const auto out = std::find_if(tx.pset.outputs.begin(), tx.pset.outputs.end(),
                                      [&](const auto& o) { return o.script == script; });
        ASSERT_NE(out, tx.pset.outputs.end()) << pointer;
        EXPECT_EQ(out->bip32_derivation.size(), 2u) << "both keys' origins";
        EXPECT_TRUE(out->witness_script.has_value());
    }

    // Signed by the wallet, the AMP0 input waits for the service with its signature only.
    auto request = with_amp0_change({5}, true, 1);
    // The signer holds one of the two keys in the 2-of-2, so it can complete the ordinary input
    // but not the AMP0 one.
    request.signer = signer();
    auto signed_tx = created(std::move(request));
    auto* amp0_tx = std::get_if<zm::created_tx::Amp0>(&signed_tx);
    ASSERT_NE(amp0_tx, nullptr) << signed_tx.index();
    for (const auto& input : amp0_tx->pset.inputs) {
        const bool is_amp0 =
            elements::OutPoint{*input.previous_txid, *input.output_index} == amp0_coin;
        // The ordinary input is finalised and its partial signatures are cleared; the AMP0 input
        // keeps one partial signature and no final witness.
        EXPECT_EQ(input.final_script_witness.has_value(), !is_amp0);
        EXPECT_EQ(input.partial_sigs.size(), is_amp0 ? 1u : 0u);
    }
    EXPECT_EQ(amp0_tx->blinding_nonces.size(), amp0_tx->pset.outputs.size());
}

TEST_F(CreateTx, WithoutASignerAnswersUnsignedEvenForCoSignedAccounts) {
    const auto account = funded(descriptor_, {40'000});
    auto request = spend_all(account, 1'000);
    // Names an ordinary account as the co-signed one. Without a signer no co-signer is needed, and
    // the server is just carried along in the answer for a later step.
    request.amp2 = zm::Amp2Params{velmarin_wallet::amp2::Server::testnet(), account};
    const auto tx = unsigned_tx(std::move(request));
    EXPECT_EQ(tx.amp2, velmarin_wallet::amp2::Server::testnet());
}

TEST_F(CreateTx, KeepsSecretsOutOfDebugTexts) {
    const auto account = funded(descriptor_, {40'000});
    auto tx = unsigned_tx(spend_all(account, 1'000));
    const auto text = zm::debug_text(tx);
    for (const auto& nonce : tx.blinding_nonces) {
        // The fee's nonce is empty, and find() of an empty string succeeds at position 0, so
        // testing it would fail for no reason.
        if (!nonce.empty()) {
            EXPECT_EQ(text.find(nonce), std::string::npos);
        }
    }
    EXPECT_NE(text.find("blinding_nonces: <hidden>"), std::string::npos) << text;
    // One coin gives one input; the outputs are recipient, change and fee. The text shows whether
    // secrets are present, never their values.
    EXPECT_EQ(zm::debug_text(tx.secrets),
              "PsetSecrets { inputs: [true], outputs: [true, true, false] }");
    // The text still tells whether a signer is set, without showing anything of it.
    EXPECT_EQ(zm::debug_text(zm::TxSigner(signer())), "Some(<hidden>)");
    EXPECT_EQ(zm::debug_text(zm::TxSigner()), "None");
}

}  // namespace
