// Bitcoin transactions through the manager: built from the caller's coins, outputs and fee,
// signed in software or elsewhere, finalised, broadcast and seen by the next sync; the refusals
// of creation; and the fee estimates of a server.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/base/src/log.h"
#include "platform/btc_wallet/src/signer.h"
#include "platform/btc_wallet/tests/verify_spends.h"
#include "velmarin_common/src/btc_select.h"
#include "velmarin_wallet/src/bdk_mng/create_tx.h"
#include "velmarin_wallet/tests/bdk_mng_fixture.h"

namespace {

using namespace bdk_mng_fixture;
namespace btc_select = velmarin_common::btc_select;
using Network = velmarin_wallet::network::Network;

// Rates go from BTC per 1000 virtual bytes to satoshis per 1000 weight units, four of which make a
// virtual byte: 0.0003 BTC is 30'000 sats, divided by 4 gives 7'500.
TEST(BdkFeeEstimates, TurnsServerAnswersIntoOrderedRates) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        std::optional<std::uint64_t> rate;
        bool warned = false;
    };
    // The results run from 250 to 1'250'000. 0.0000099 gives 247.5 and is raised to 250, while
    // 0.00001002 gives 250.5 and is rounded up to 251. 0.05 is exactly the upper limit, and
    // anything finite above it is ignored with a warning. -1 is an Electrum server's answer when
    // it has no estimate; like zero, NaN and infinity it gives no rate and no warning.
    const Case cases[] = {
        {0.05, 1'250'000},   {0.0500001, std::nullopt, true},
        {0.0000099, 250},    {0.00001002, 251},
        {0.0003, 7'500},     {-1, std::nullopt},
        {0, std::nullopt},   {nan, std::nullopt},
        {inf, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Made anew for each value, so that a warning for one can't be counted for the next.
        base::log::ScopedCapture capture;
        EXPECT_EQ(bm::estimate_rate(c.value), c.rate);
        std::vector<std::string> warnings;
        for (const auto& r : capture.sink().records()) {
            if (r.level == base::log::Level::Warn) warnings.push_back(r.message);
        }
        EXPECT_EQ(warnings, c.warned ? std::vector<std::string>{"the fee estimate of 0.0500001 "
                                                                "BTC/kB is ignored, it is too high"}
                                     : std::vector<std::string>{});
    }

    // The targets are numbers of blocks. A faster target must never be cheaper than a slower one.
    struct Order {
        double target_1, target_3, target_6;
        bm::FeeEstimates expected;
    };
    // A target without a usable estimate starts at 250 and is then raised to the rate of the
    // slower targets. In the fourth row the 6-block rate of 5'000 lifts both the 250 of the
    // 3-block target and the missing 1-block one. In the last, the first estimate is above the
    // limit and is replaced by the 3-block rate.
    const Order orders[] = {
        {-1, -1, -1, {250, 250, 250}},
        {0.0002, 0.0003, -1, {7'500, 7'500, 250}},  // the lower 1-block estimate is raised
        {0.0003, 0.0002, 0.0001, {7'500, 5'000, 2'500}},
        {-1, 0.00001, 0.0002, {5'000, 5'000, 5'000}},
        {0.0500001, 0.05, -1, {1'250'000, 1'250'000, 250}},
    };
    for (const Order& o : orders) {
        EXPECT_EQ(bm::ordered_estimates(o.target_1, o.target_3, o.target_6), o.expected)
            << o.target_1 << " " << o.target_3 << " " << o.target_6;
    }
}

// The tests share one path: `funded` pays, starts and syncs accounts, `create` builds a request,
// and `created` or `final_tx` runs it through the manager. Without a master key the outcome is an
// unsigned transaction, with one that signs all inputs a final one.
class BdkTx : public Manager {
protected:
    // `coin` and `output` keep their defaults for an account with value 0, which can therefore
    // take change but has nothing to spend. `output` is kept for checking signatures against it
    // later.
    struct Funded {
        bm::AccountId id;
        std::string descriptor;
        bitcoin::OutPoint coin;
        bitcoin::TxOut output;
    };

    // Accounts of the kinds, each paid `values` (0 for none) at receive index 0 in one block.
    std::vector<Funded> funded(const std::vector<std::pair<BtcAccount, std::uint64_t>>& accounts) {
        std::vector<Funded> out;
        for (const auto& [kind, value] : accounts) {
            Funded f{.id = {}, .descriptor = descriptor_of(kind), .coin = {}, .output = {}};
            if (value > 0) {
                f.output = {value, script_of(f.descriptor, Keychain::External, 0)};
                // The payment has a single output, so the coin is at index 0 of the returned
                // transaction.
                f.coin = {builder_.pay({{f.output.script_pubkey, value}}), 0};
            }
            out.push_back(std::move(f));
        }
        // Mined before any account starts, so the first sync of each already finds its coin
        // confirmed.
        builder_.mine();
        for (auto& f : out) {
            f.id = start(f.descriptor);
            update(f.id, client_);
        }
        return out;
    }

    // The address depends just on its kind and network, so a second call gives the same one and
    // the tests can compare against it.
    static bitcoin::Address stranger(btc_select::ScriptType kind = btc_select::ScriptType::P2wpkh,
                                     bitcoin::Network network = bitcoin::Network::Regtest) {
        return btc_select::placeholder_address(kind, network);
    }

    static bm::Request create(std::vector<bm::TxInput> inputs,
                              std::vector<btc_select::Recipient> recipients,
                              std::optional<bm::TxChange> change, std::uint64_t fee,
                              bool with_key = false, std::string_view phrase = kPhrase) {
        // The amounts go in as given: inputs must equal recipients plus change plus fee, or the
        // manager refuses the request.
        auto request = std::make_unique<bm::CreateTxRequest>();
        request->inputs = std::move(inputs);
        request->recipients = std::move(recipients);
        request->change = change;
        request->network_fee = fee;
        // `phrase` has no effect unless `with_key` is set. Another wallet's phrase gives a key
        // that can't sign for the inputs.
        if (with_key) request->master_key.emplace(master_key(phrase));
        return bm::request::CreateTx{std::move(request)};
    }

    // The response and its transaction are moved out, so a request serves for one call; a test
    // that repeats an attempt builds it again.
    bm::CreatedTx created(bm::Request request) {
        return std::move(ok<bm::response::CreateTx>(std::move(request)).tx);
    }

    bitcoin::Transaction final_tx(bm::Request request) {
        auto tx = created(std::move(request));
        auto* final_tx = std::get_if<bm::created_tx::Final>(&tx);
        // ASSERT macros need a function returning void, so this throws, which gtest reports as a
        // failure of the test.
        if (final_tx == nullptr) throw std::runtime_error("not final");
        return std::move(final_tx->tx);
    }

    bm::ElectrumId client_ = electrum();
};

TEST_F(BdkTx, FeeEstimatesComeFromOneBatchOfTheServer) {
    auto chain = builder_.chain();
    // No estimate for 6 blocks is set, so that target gets the minimum of 250, and the 1-block
    // rate of 5'000 is raised to the 7'500 of the 3-block one.
    chain.fee_estimates = {{1, 0.0002}, {3, 0.0003}};
    server_.set_chain(chain);
    EXPECT_EQ(ok<bm::response::FeeEstimates>(bm::request::FeeEstimates{client_}).estimates,
              (bm::FeeEstimates{7'500, 7'500, 250}));
    // The three targets travel in one batch of three calls, not in three batches.
    EXPECT_EQ(fake_electrum::batch_sizes(server_, "blockchain.estimatefee"),
              std::vector<std::size_t>{3});
    server_.inject(
        {fake_electrum::AnswerError{R"({"code":-1,"message":"no"})"}, "blockchain.estimatefee", 4});
    // An error from the server fails the whole request; it is not treated like a missing estimate
    // and replaced by the minimum.
    EXPECT_TRUE(fails(bm::request::FeeEstimates{client_}).starts_with("electrum error: "));
}

TEST_F(BdkTx, SendsFromEachAccountKindWithASoftwareKey) {
    for (const BtcAccount kind : {BtcAccount::P2wpkh, BtcAccount::P2shWpkh, BtcAccount::P2tr}) {
        SCOPED_TRACE(std::string(velmarin_wallet::account::to_string(kind)));
        // 60'000 to the recipient, 39'000 of change and a fee of 1'000 add up to the coin of
        // 100'000.
        const auto account = funded({{kind, 100'000}}).at(0);
        const auto tx = final_tx(create({{account.id, account.coin}}, {{stranger(), 60'000}},
                                        bm::TxChange{account.id, 39'000}, 1'000, true));
        // Checks the signatures against the output being spent, independently of the manager's own
        // view of the transaction.
        fixture::verify_spends(tx, {account.output});
        // The recipient comes first and the change second, on the first address of the account's
        // internal keychain. The outpoint checked after the sync relies on this order.
        ASSERT_EQ(tx.outputs.size(), 2u);
        EXPECT_EQ(tx.outputs[0], (bitcoin::TxOut{60'000, stranger().script_pubkey()}));
        EXPECT_EQ(tx.outputs[1],
                  (bitcoin::TxOut{39'000, script_of(account.descriptor, Keychain::Internal, 0)}));

        const auto txid = ok<bm::response::Broadcast>(bm::request::Broadcast{client_, tx}).txid;
        EXPECT_EQ(txid, bitcoin::txid(tx));
        EXPECT_EQ(server_.broadcasts().back(), bitcoin::serialize(tx));
        // The server's chain now holds the broadcast: the account syncs from it as it is.
        const auto seen =
            ok<bm::response::UpdateAccount>(bm::request::UpdateAccount{account.id, client_})
                .update_opt;
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(seen->new_txids, std::vector<bitcoin::Txid>{txid});
        const auto utxos = ok<bm::response::ListUtxos>(bm::request::ListUtxos{account.id}).utxos;
        // The original coin is spent, so the change at output 1 is all that the account has left.
        ASSERT_EQ(utxos.size(), 1u);
        EXPECT_EQ(utxos[0].outpoint, (bitcoin::OutPoint{txid, 1}));
        EXPECT_EQ(utxos[0].keychain, Keychain::Internal);
        stop(account.id);
    }
}

TEST_F(BdkTx, SpendsTwoAccountsCoinsWithTheChangeToAThird) {
    const auto accounts = funded(
        {{BtcAccount::P2wpkh, 50'000}, {BtcAccount::P2shWpkh, 70'000}, {BtcAccount::P2tr, 0}});
    const auto& a = accounts[0];
    const auto& b = accounts[1];
    const auto& c = accounts[2];
    // Builds the same request anew for each attempt, since a request is moved into the manager.
    // The amounts balance: 50'000 + 70'000 = 100'000 + 18'500 + 1'500.
    const auto request = [&](bool with_key) {
        return create({{a.id, a.coin}, {b.id, b.coin}}, {{stranger(), 100'000}},
                      bm::TxChange{c.id, 18'500}, 1'500, with_key);
    };
    // Without a key: the owners of the inputs, not the change's account.
    auto unsigned_tx = created(request(false));
    auto* pending = std::get_if<bm::created_tx::Unsigned>(&unsigned_tx);
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(pending->tx->account_ids, (std::vector<bm::AccountId>{a.id, b.id}));

    // The unsigned attempt didn't reserve the coins, so the same two can be used again, and one
    // key signs for both account kinds.
    const auto tx = final_tx(request(true));
    // The spent outputs are listed in the order of the inputs, each of which is checked against
    // its own.
    fixture::verify_spends(tx, {a.output, b.output});
    EXPECT_EQ(tx.outputs.at(1),
              (bitcoin::TxOut{18'500, script_of(c.descriptor, Keychain::Internal, 0)}))
        << "the change address that the unsigned attempt revealed";
    const auto txid = ok<bm::response::Broadcast>(bm::request::Broadcast{client_, tx}).txid;

    // The third account syncs too: it spent nothing, but the change belongs to it and shows up as
    // its first coin.
    for (const auto& account : accounts) {
        ok<bm::response::UpdateAccount>(bm::request::UpdateAccount{account.id, client_});
    }
    const auto unspent = [&](bm::AccountId id) {
        return ok<bm::response::ListUtxos>(bm::request::ListUtxos{id}).utxos.size();
    };
    EXPECT_EQ(unspent(a.id), 0u);
    EXPECT_EQ(unspent(b.id), 0u);
    EXPECT_EQ(unspent(c.id), 1u);
    // An account counts as touched whether it lost a coin, as the first two did, or received one,
    // as the third did.
    EXPECT_EQ(ok<bm::response::TxAccounts>(bm::request::TxAccounts{c.id, txid, {a.id, b.id, c.id}})
                  .touched,
              (std::vector<bm::AccountId>{a.id, b.id, c.id}));
}

TEST_F(BdkTx, AnUnsignedTransactionCarriesWhatASignerNeedsAndComesBackFinal) {
    for (const BtcAccount kind : {BtcAccount::P2wpkh, BtcAccount::P2shWpkh, BtcAccount::P2tr}) {
        SCOPED_TRACE(std::string(velmarin_wallet::account::to_string(kind)));
        const auto account = funded({{kind, 100'000}}).at(0);
        auto tx = created(create({{account.id, account.coin}}, {{stranger(), 60'000}},
                                 bm::TxChange{account.id, 39'000}, 1'000));
        auto* pending = std::get_if<bm::created_tx::Unsigned>(&tx);
        ASSERT_NE(pending, nullptr);
        // A copy, so that signing it below leaves the manager's unsigned transaction as it was for
        // the first FinishTx.
        bitcoin::Psbt psbt = pending->tx->psbt;
        EXPECT_EQ(pending->tx->account_ids, std::vector<bm::AccountId>{account.id});
        // The key origins carry the fingerprint of the master key, by which an external signer
        // finds out which inputs it has keys for.
        const auto fingerprint = master_key().expose().fingerprint();
        const auto& input = psbt.inputs.at(0);
        EXPECT_EQ(input.witness_utxo, account.output);
        const auto& change = psbt.outputs.at(1);
        // Taproot keys have PSBT fields of their own, so the origins are looked for there and not
        // in `bip32_derivation`.
        if (kind == BtcAccount::P2tr) {
            ASSERT_EQ(input.tap_key_origins.size(), 1u);
            EXPECT_EQ(input.tap_key_origins.begin()->second.source.fingerprint, fingerprint);
            EXPECT_TRUE(input.tap_internal_key.has_value());
            EXPECT_EQ(change.tap_key_origins.size(), 1u) << "the signer can tell change";
        } else {
            ASSERT_EQ(input.bip32_derivation.size(), 1u);
            EXPECT_EQ(input.bip32_derivation.begin()->second.fingerprint, fingerprint);
            // The older segwit signatures don't commit to the amounts of all inputs, so the signer
            // gets the whole previous transaction to check them; a taproot signature does commit
            // to them.
            EXPECT_TRUE(input.non_witness_utxo.has_value());
            EXPECT_EQ(change.bip32_derivation.size(), 1u) << "the signer can tell change";
        }
        // The recipient's output carries no key origin, so a signer doesn't take it for the
        // wallet's own.
        EXPECT_TRUE(psbt.outputs.at(0).bip32_derivation.empty());

        // FinishTx takes ownership of what it is given, and the account ids of the original are
        // needed again for the signed one.
        auto unsigned_back = std::make_unique<bm::UnsignedTx>(*pending->tx);
        EXPECT_EQ(fails(bm::request::FinishTx{std::move(unsigned_back)}),
                  "the transaction is not fully signed");
        // Signed elsewhere, then finished by the manager.
        ASSERT_TRUE(bm::software_sign(master_key(), psbt));
        auto signed_back = std::make_unique<bm::UnsignedTx>(
            bm::UnsignedTx{std::move(psbt), pending->tx->account_ids});
        // The signed PSBT still has to be finalised: the manager turns its signatures into the
        // witnesses of a final transaction.
        const auto finished = created(bm::request::FinishTx{std::move(signed_back)});
        const auto* final_tx = std::get_if<bm::created_tx::Final>(&finished);
        ASSERT_NE(final_tx, nullptr);
        fixture::verify_spends(final_tx->tx, {account.output});
        stop(account.id);
    }
}

TEST_F(BdkTx, RefusesWhatCannotBeBuiltAndKeepsTheChangeAddress) {
    const auto accounts = funded({{BtcAccount::P2wpkh, 100'000}, {BtcAccount::P2shWpkh, 70'000}});
    const auto& a = accounts[0];
    const auto& b = accounts[1];
    // The transaction is real but this output is in no account's list of coins. It is used both as
    // an account's own input and as one of a second account, with the same error expected.
    const bitcoin::OutPoint nowhere{a.coin.txid, 5};
    // With 60'000 paid out of 100'000 this leaves 1'005 sats, 5 more than the fee asked for. The
    // other cases that use it must fail earlier, on the address or the coin, so they also fix that
    // the balance is checked after those.
    const auto change = bm::TxChange{a.id, 38'995};
    const auto testnet = stranger(btc_select::ScriptType::P2wpkh, bitcoin::Network::Testnet);
    struct Case {
        std::string name;
        bm::Request request;
        std::string error;
    };
    // The first case lacks both recipients and inputs, which fixes the order of those two checks.
    // The shortfall counts the fee: 200'000 + 1'000 are needed. The last case balances, so it is
    // built and fails at signing: with a key given, an incomplete signature is an error and not an
    // unsigned result.
    Case cases[] = {
        {"nothing", create({}, {}, std::nullopt, 0), "no recipients"},
        {"no inputs", create({}, {{stranger(), 1'000}}, std::nullopt, 0),
         "the transaction has no inputs"},
        {"a testnet address", create({{a.id, a.coin}}, {{testnet, 1'000}}, change, 1'000),
         "the address " + testnet.to_string() + " is not valid for regtest"},
        {"a foreign coin that is gone",
         create({{a.id, a.coin}, {b.id, nowhere}}, {{stranger(), 60'000}}, change, 1'000),
         "the UTXO " + a.coin.txid.to_string() + ":5 is gone"},
        {"an own coin that is gone",
         create({{a.id, nowhere}}, {{stranger(), 60'000}}, change, 1'000),
         "the UTXO " + a.coin.txid.to_string() + ":5 is gone"},
        {"too little", create({{a.id, a.coin}}, {{stranger(), 200'000}}, std::nullopt, 1'000),
         "insufficient funds: 201000 sats needed, 100000 sats available"},
        // 5 sats more than the outputs and the fee: not paid as a higher fee.
        {"a surplus", create({{a.id, a.coin}}, {{stranger(), 60'000}}, change, 1'000),
         "the amounts don't balance: the fee is 1005 sats, 1000 requested"},
        {"another wallet's key",
         create({{a.id, a.coin}}, {{stranger(), 60'000}}, bm::TxChange{a.id, 39'000}, 1'000, true,
                kOtherPhrase),
         "the transaction is not fully signed"},
    };
    // The cases share the accounts and their state; none of them spends a coin, so the later ones
    // still find what they need.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fails(std::move(c.request)), c.error);
    }

    // Every failed attempt used the same change address: the first one is still unused. Legacy
    // test addresses are valid on regtest.
    const auto legacy = stranger(btc_select::ScriptType::P2shWpkh);
    // These amounts balance, so the same coin that the failed attempts named can now be built into
    // a transaction.
    auto tx =
        created(create({{a.id, a.coin}}, {{legacy, 60'000}}, bm::TxChange{a.id, 39'000}, 1'000));
    const auto& psbt = std::get<bm::created_tx::Unsigned>(tx).tx->psbt;
    EXPECT_EQ(psbt.unsigned_tx->outputs.at(1).script_pubkey,
              script_of(a.descriptor, Keychain::Internal, 0));
    // Building a transaction doesn't use the address up: asked afterwards, the manager still gives
    // the one at index 0.
    EXPECT_EQ(ok<bm::response::ChangeAddress>(bm::request::ChangeAddress{a.id}).address,
              address_of(a.descriptor, Keychain::Internal, 0));

    // A mainnet account refuses a test network's address, naming its network.
    const auto mainnet =
        ok<bm::response::StartAccount>(
            start_request(descriptor_of(BtcAccount::P2wpkh, kPhrase, Network::Mainnet),
                          fresh_path(), std::nullopt, bitcoin::Network::Bitcoin))
            .account_id;
    // This account was never synced and holds no such coin, so the address must be refused before
    // the inputs are looked up.
    EXPECT_EQ(fails(create({{mainnet, a.coin}}, {{testnet, 1'000}}, std::nullopt, 0)),
              "the address " + testnet.to_string() + " is not valid for bitcoin");
}

TEST(BdkCreateTx, NamesAnAccountThatIsNotLocked) {
    bm::CreateTxRequest request;
    request.inputs = {{bm::AccountId{7}, {}}};
    // A recipient is needed, or the request might be refused for having none before its account is
    // looked up.
    request.recipients = {
        {btc_select::placeholder_address(btc_select::ScriptType::P2tr, bitcoin::Network::Regtest),
         1'000}};
    // The empty first argument stands for no locked accounts, so the account of the input can't be
    // found, and the error names it.
    EXPECT_EQ(bm::create_tx({}, request).error().what(), "unknown account AccountId(7)");
    // No change is set, so the input's account is the whole set.
    EXPECT_EQ(bm::tx_accounts(request), std::set<bm::AccountId>{bm::AccountId{7}});
}

}  // namespace
