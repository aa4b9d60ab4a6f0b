// The coins a swap offers: which accounts take part, the order of the coins, the redeem scripts of
// P2SH-wrapped coins (checked against the BIP 143 examples), the failures that stop a start, the
// swap balance and the accounts that sign.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/src/hex.h"
#include "testing/support/vector_loader/src/vector_loader.h"
#include "velmarin_desktop/src/model/instant_swap/inputs.h"
#include "velmarin_desktop/tests/instant_swap_fixture.h"

namespace velmarin_desktop::model::testing {
namespace {

namespace m = ui::swap_msg;
namespace qs = swap::quote_state;
using zorv_purse::descriptor::PurseDescriptor;

// Puts coins into the accounts of the fixture wallet, asks swap_utxos for those of one asset, and
// compares the returned list or error with what went in. The expected redeem scripts come from
// published transactions read by bip143_input, whose public keys are placed in descriptors under
// the fixed blinding key here. Coins live inside an account's data, so a test that replaces an
// account must set its descriptor first and add coins afterwards. Some tests also open a popup, to
// follow the same result into the quote state, the balance rows or an error message.
constexpr std::string_view kBlinding =
    "slip77(b2396b3ee20509cdb64fe24180a14a72dbd671728eaa49bac69d2bdecb5f5a04)";

// The wrapped spend of a BIP 143 example: the redeem script its script sig pushes, and the
// witness it spends with.
struct Wrapped {
    base::Bytes redeem_script;
    // For P2SH-P2WPKH item 1 is the public key; for P2SH-P2WSH the last item is the witness
    // script. The tests rebuild descriptors from these.
    bitcoin::Witness witness;
};
// Finds the example by name and reads its first input. An unknown name records a failure and
// returns an empty Wrapped, so the caller carries on with empty data.
Wrapped bip143_input(std::string_view example) {
    const auto vectors = vector_loader::load("bips/bip-0143/test-vectors.json");
    for (const auto& e : vectors["examples"]) {
        if (e["example"] != example) continue;
        const auto tx = bitcoin::parse_transaction(vector_loader::hex(e["signed_tx"]));
        EXPECT_TRUE(tx.has_value());
        const auto& input = tx->inputs.at(0);
        // One push: its length byte, then the script.
        const auto& sig = input.script_sig.bytes;
        // Pushes of up to 75 bytes have a single length byte, so dropping one byte is enough: 0x16
        // before a 22-byte script, 0x22 before a 34-byte one.
        return {base::Bytes(sig.begin() + 1, sig.end()), input.witness};
    }
    // Googletest's ASSERT macros return void, so a function that returns a value has to report
    // with the non-fatal form.
    ADD_FAILURE() << "no BIP 143 example " << example;
    return {};
}

// The nested account's coins are added before the native ones, so the expected 100, 200, 300 shows
// that the list follows the account order, and within an account the order of its coins.
TEST_F(SwapTest, OffersTheDeliveredAssetsCoinsOfTheSwapAccountsInOrder) {
    put(build::WalletContent(Network::Testnet)
            .liquid(Account::P2wpkh)
            .liquid(Account::P2shWpkh)
            .amp2("registered"));
    // The new wallet has nothing started, and just the native account gets an id here. That
    // separates offering coins, which needs no id, from signing, which does.
    wallet().accounts.at(Account::P2wpkh).account_id = kNative;
    coin(Account::P2shWpkh, kLbtc, 300, 2);
    coin(Account::P2shWpkh, kUsdt, 1);
    coin(Account::P2wpkh, kLbtc, 100, 7);
    coin(Account::Amp2, kLbtc, 999);
    // Fifty coins of another asset sit between the two native L-BTC coins, so the coin of 200 is
    // found only if the whole list is searched.
    for (std::uint32_t i = 0; i < 50; ++i) coin(Account::P2wpkh, kUsdt, 2);
    coin(Account::P2wpkh, kLbtc, 200, 8);

    const auto got = swap::swap_utxos(wallet(), kLbtc);
    ASSERT_TRUE(got.has_value()) << got.error();
    std::vector<std::uint64_t> values;
    for (const auto& u : *got) {
        values.push_back(u.value);
        EXPECT_EQ(u.asset, kLbtc);
    }
    EXPECT_EQ(values, (std::vector<std::uint64_t>{100, 200, 300}));
    const auto& native = wallet().accounts.at(Account::P2wpkh).utxos.front();
    EXPECT_EQ((*got)[0].txid, native.outpoint.txid);
    EXPECT_EQ((*got)[0].vout, native.outpoint.vout);
    EXPECT_EQ((*got)[0].asset_bf.bytes, native.unblinded.asset_blinder.bytes);
    EXPECT_EQ((*got)[0].value_bf.bytes, native.unblinded.value_blinder.bytes);
    EXPECT_FALSE((*got)[0].redeem_script.has_value());
    ASSERT_TRUE((*got)[2].redeem_script.has_value());
    // A P2WPKH redeem script is 22 bytes: version 0 (00), a push of 20 bytes (14) and the key
    // hash. The native coin above needs none.
    EXPECT_EQ((*got)[2].redeem_script->size(), 22u);
    EXPECT_EQ(base::to_hex((*got)[2].redeem_script->span()).substr(0, 4), "0014");

    // The balance counts every swap account, started or not; only started ones sign.
    EXPECT_EQ(wallet().balance_in(kLbtc, swap::swap_account), 600u);
    EXPECT_EQ(swap::signing_accounts(wallet()), std::vector<AccountId>{kNative});
    // Starting the AMP2 account must not make it a signer, since it is no swap account; its 999
    // was likewise left out of the 600.
    wallet().accounts.at(Account::Amp2).account_id = AccountId{13};
    wallet().accounts.at(Account::P2shWpkh).account_id = kNested;
    EXPECT_EQ(swap::signing_accounts(wallet()), (std::vector<AccountId>{kNative, kNested}));
}

// The descriptors hold fixed keys without a wildcard, so the derived script can be compared byte
// for byte with the one the published transaction pushes.
TEST_F(SwapTest, WrappedCoinsCarryTheRedeemScriptsOfBip143) {
    const auto wpkh = bip143_input("P2SH-P2WPKH");
    const auto wsh = bip143_input("P2SH-P2WSH");
    // The multisig's keys, from its witness script: OP_6, six 33-byte pushes, OP_6, CHECKMULTISIG.
    const auto& script = wsh.witness.back();
    std::string keys;
    // The script has 1 + 6 × 34 + 2 = 207 bytes, so `at` takes 1, 35, 69, 103, 137 and 171 and
    // stops before the last two opcodes. Reading from at + 1 skips the push's length byte, and the
    // leading comma fits after "multi(6".
    for (std::size_t at = 1; at + 34 <= script.size() - 2; at += 34) {
        keys += "," + base::to_hex(base::ByteSpan(script).subspan(at + 1, 33));
    }
    struct Case {
        const char* what;
        Account account;
        std::string descriptor;
        base::Bytes redeem_script;
    };
    const Case cases[] = {
        {"P2SH-P2WPKH", Account::P2shWpkh,
         "ct(" + std::string(kBlinding) + ",elsh(wpkh(" + base::to_hex(wpkh.witness.at(1)) + ")))",
         wpkh.redeem_script},
        {"P2SH-P2WSH", Account::Amp0,
         "ct(" + std::string(kBlinding) + ",elsh(wsh(multi(6" + keys + "))))", wsh.redeem_script},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Checks the vector before relying on it: a wrapped witness script hash gives 2 + 32 = 34
        // bytes, a wrapped key hash 2 + 20 = 22.
        ASSERT_EQ(c.redeem_script.size(), c.account == Account::Amp0 ? 34u : 22u);
        auto descriptor = PurseDescriptor::from_str(c.descriptor);
        ASSERT_TRUE(descriptor.has_value()) << descriptor.error().what();
        wallet().accounts.insert_or_assign(c.account, wallet::AccountData(std::move(*descriptor)));
        coin(c.account, kUsdt, 5);
        const auto got = swap::swap_utxos(wallet(), kUsdt);
        ASSERT_TRUE(got.has_value()) << got.error();
        ASSERT_EQ(got->size(), 1u);
        ASSERT_TRUE(got->at(0).redeem_script.has_value());
        EXPECT_EQ(got->at(0).redeem_script->bytes, c.redeem_script);
        // Takes the account away with its coin, so that the next case again finds exactly one USDt
        // coin.
        wallet().accounts.erase(c.account);
    }
}

TEST_F(SwapTest, AStartReusesTheScriptsItDerivedWhileTheDescriptorStays) {
    coin(Account::P2shWpkh, kLbtc, 5, 3);
    coin(Account::P2shWpkh, kLbtc, 6, 4);
    swap::RedeemScripts kept;
    const auto fresh = swap::swap_utxos(wallet(), kLbtc);
    ASSERT_TRUE(fresh.has_value());
    // The first call with `kept` fills it and the second can read from it; both must equal the
    // result derived without it.
    EXPECT_EQ(swap::swap_utxos(wallet(), kLbtc, &kept), fresh);
    EXPECT_EQ(swap::swap_utxos(wallet(), kLbtc, &kept), fresh);
    // Another descriptor for the same account: its own scripts at the same indexes.
    const auto wpkh = bip143_input("P2SH-P2WPKH");
    auto& nested = wallet().accounts.at(Account::P2shWpkh);
    // Assigning new AccountData replaces the coins too, so they are saved and put back. The
    // indexes 3 and 4 thus stay the same while `kept` still holds the old descriptor's scripts for
    // them.
    auto utxos = nested.utxos;
    nested = wallet::AccountData(*PurseDescriptor::from_str(
        "ct(" + std::string(kBlinding) + ",elsh(wpkh(" + base::to_hex(wpkh.witness.at(1)) + ")))"));
    nested.utxos = utxos;
    const auto other = swap::swap_utxos(wallet(), kLbtc, &kept);
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->at(0).redeem_script->bytes, wpkh.redeem_script);
    EXPECT_EQ(other, swap::swap_utxos(wallet(), kLbtc));
}

TEST_F(SwapTest, OneCoinWhoseScriptCantBeDerivedFailsTheStart) {
    // A witness script hash used directly, without the P2SH wrapper, leaves no redeem script to
    // offer.
    const std::string amp0_like =
        "ct(" + std::string(kBlinding) + ",elwsh(multi(1," + std::string(kTestXpub) + "/<0;1>/*)))";
    struct Case {
        const char* what;
        std::string descriptor;
        std::uint32_t index;
        std::string error;
    };
    const auto& nested = wallet().accounts.at(Account::P2shWpkh).descriptor;
    // Normal BIP 32 child indexes end at 2^31 - 1, so 2^31 is the first hardened one and can't be
    // derived from public keys. The error is taken from the library, so its wording isn't repeated
    // in the table.
    const auto hardened =
        nested.definite_descriptor(zorv_purse::descriptor::Chain::External, 1u << 31);
    ASSERT_FALSE(hardened.has_value());
    const Case cases[] = {
        {"a hardened index", nested.to_string(), 1u << 31,
         "can't derive the UTXO descriptor: " + hardened.error().what()},
        {"an unwrapped descriptor", amp0_like, 0, "unexpected descriptor of a P2SH UTXO"},
        {"no descriptor, only scripts", ":0014" + std::string(40, 'a'), 0,
         "the account has no descriptor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto descriptor = PurseDescriptor::from_str(c.descriptor);
        ASSERT_TRUE(descriptor.has_value()) << descriptor.error().what();
        wallet().accounts.insert_or_assign(Account::P2shWpkh,
                                           wallet::AccountData(std::move(*descriptor)));
        // The native account alone could pay.
        coin(Account::P2wpkh, kLbtc, 10'000'000);
        coin(Account::P2shWpkh, kLbtc, 1, c.index);
        EXPECT_EQ(swap::swap_utxos(wallet(), kLbtc), std::unexpected(c.error));
        auto popup = open();
        // The 0.01 asked for is 1,000,000 units and the native coin holds 10,000,000, yet the
        // start still fails: a coin without a script is reported, not skipped.
        popup.update(model.wallets, m::SetDeliverAmount{"0.01"}, {});
        EXPECT_FALSE(popup.started.has_value());
        EXPECT_EQ(popup.quote, swap::QuoteState(qs::Failed{c.error}));
        // Without such coins it does not matter.
        EXPECT_TRUE(swap::swap_utxos(wallet(), kUsdt).has_value());
    }
}

TEST_F(SwapTest, AWalletHoldingTheAssetOnlyInAmp2OffersNothing) {
    put(build::WalletContent(Network::Testnet).liquid(Account::P2wpkh).amp2("registered"));
    // put() leaves a wallet that is not connected and has no markets, and the popup below needs
    // both.
    wallet().server_connected = true;
    wallet().markets = std::vector{market(kLbtc, kUsdt)};
    wallet().market_assets = every_known_asset();
    coin(Account::Amp2, kLbtc, 50'000);
    // Holding no usable coin is an empty list, not an error; the refusal comes later, from Max.
    EXPECT_EQ(swap::swap_utxos(wallet(), kLbtc), std::vector<velmarin_api::Utxo>{});
    EXPECT_EQ(wallet().balance_in(kLbtc, swap::swap_account), 0u);
    auto popup = open();
    const auto rows =
        std::get<ui::page::InstantSwap>(popup.view(model.wallets).at(0)).deliver_assets;
    ASSERT_EQ(rows.at(0).asset_id, kLbtc);
    EXPECT_EQ(rows.at(0).balance, "0.00000000");
    const auto out = popup.update(model.wallets, m::Max{}, {});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(std::get<swap::outcome::ShowError>(out[0]).text, "nothing to deliver");
}

// A plain 64-bit sum would wrap to 0 at the second coin and end at 3. The third coin shows that
// the balance stays at the limit once it is reached.
TEST_F(SwapTest, TheBalanceStopsAtTheLargestAmount) {
    coin(Account::P2wpkh, kLbtc, UINT64_MAX - 1);
    coin(Account::P2shWpkh, kLbtc, 2);
    coin(Account::P2shWpkh, kLbtc, 3);
    EXPECT_EQ(wallet().balance_in(kLbtc, swap::swap_account), 18446744073709551615u);
    const auto rows =
        std::get<ui::page::InstantSwap>(open().view(model.wallets).at(0)).deliver_assets;
    // Rows are sorted by ticker, so L-BTC comes second, after EURx. With 8 decimals the largest
    // amount still prints all of its digits.
    EXPECT_EQ(rows.at(1).balance, "184467440737.09551615");
    // Any filter: the AMP2 account alone.
    EXPECT_EQ(wallet().balance_in(kLbtc, [](Account a) { return a == Account::Amp2; }), 0u);
}

}  // namespace
}  // namespace velmarin_desktop::model::testing
