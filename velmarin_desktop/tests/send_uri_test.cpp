// Payment requests pasted into the send page's address input: what they fill in (chain, address,
// asset, amount, memo), the texts of what they get wrong, and the memo rules between requests.
#include <gtest/gtest.h>

#include "platform/codec/src/utf8.h"
#include "velmarin_desktop/tests/send_fixture.h"

namespace velmarin_desktop::model::testing {
namespace {

using build::WalletContent;

const elements::AssetId kGold = build::asset(0x60);     // held, no decimals
const elements::AssetId kSilver = build::asset(0x61);   // an entry without coins
const elements::AssetId kUnknown = build::asset(0x62);  // nothing known

// A testnet wallet with L-BTC and 10 gold on Liquid, a started Bitcoin account holding
// `btc` satoshi.
SendWallet funded(std::uint64_t btc = 0) {
    // Both chains have a started account, so a request for either one finds a place to go.
    SendWallet s(
        WalletContent(Network::Testnet).liquid(Account::P2wpkh).bitcoin(BtcAccount::P2wpkh));
    s.start(Account::P2wpkh).start(BtcAccount::P2wpkh);
    s.coin(Account::P2wpkh, lbtc(), 50'000).coin(Account::P2wpkh, kGold, 10);
    // With the default of 0 the Bitcoin account is started but empty. The page can then switch to
    // Bitcoin while the wallet has no tBTC to send.
    if (btc) s.coin(BtcAccount::P2wpkh, btc);
    // Silver gets an entry but no coin, so messages can name it by its ticker. `kUnknown` is left
    // out on purpose and has to be named by its id.
    s.entry(lbtc(), "tLBTC", 8).entry(kGold, "GOLD", 0).entry(kSilver, "SILV", 2);
    return s;
}

// The requests below are built from this text, and a prefill is expected to hand back exactly the
// same text.
const std::string kLiquid = liquid_to(7).to_string();
const std::string kBitcoin = bitcoin_to(7).to_string();

// `query` brings its own question mark; an empty one gives a request with nothing but the address.
std::string liquid_uri(const std::string& query) {
    return "liquidtestnet:" + kLiquid + query;
}

TEST(SendUri, FillsTheFormOrNamesWhatIsWrong) {
    // Errors fall into two groups. If the request itself cannot be accepted, for example a
    // repeated key or an address of another network, the form is left alone. If only the amount or
    // the asset does not fit this wallet, the address is filled in and the error is shown beside
    // it.
    struct Case {
        const char* what;
        std::string text;
        std::optional<std::string> error;
        bool prefilled;  // the address went into the form
        std::optional<ui::SendAssetId> asset;
        std::optional<std::string> amount;
    };
    // Two amounts show the difference: `1e5` is not a number in this format and fills in nothing,
    // while `1.5` is a number that gold with 0 decimals cannot take, so address and asset are kept
    // and the amount is dropped. Keys are compared without regard to case, which makes `amount`
    // and `Amount` a repetition. An asset without an entry is named by the first 8 characters of
    // its id.
    const Case cases[] = {
        {"a plain address", kLiquid, std::nullopt, false, std::nullopt, std::nullopt},
        {"L-BTC by default", liquid_uri("?amount=0.0002"), std::nullopt, true, liquid_asset(lbtc()),
         "0.0002"},
        {"an asset held", liquid_uri("?assetid=" + kGold.to_string() + "&amount=3"), std::nullopt,
         true, liquid_asset(kGold), "3"},
        {"no address", "liquidtestnet:?amount=1", "the payment request has no address", false,
         std::nullopt, std::nullopt},
        {"a zero amount", liquid_uri("?amount=0"),
         "the amount 0 of the payment request is not valid", true, liquid_asset(lbtc()),
         std::nullopt},
        {"a fraction of an asset without decimals",
         liquid_uri("?assetid=" + kGold.to_string() + "&amount=1.5"),
         "the amount 1.5 of the payment request is not valid", true, liquid_asset(kGold),
         std::nullopt},
        {"an amount that is no number", liquid_uri("?amount=1e5"),
         "the amount 1e5 of the payment request is not valid", false, std::nullopt, std::nullopt},
        {"an asset id that is none", liquid_uri("?assetid=gold"),
         "the asset gold of the payment request is not valid", false, std::nullopt, std::nullopt},
        {"a repeated key", liquid_uri("?amount=1&Amount=2"),
         "the payment request has amount more than once", false, std::nullopt, std::nullopt},
        {"a required key", liquid_uri("?req-pay=1"),
         "the payment request needs req-pay, which this wallet does not support", false,
         std::nullopt, std::nullopt},
        {"an asset with an entry but no coins",
         liquid_uri("?assetid=" + kSilver.to_string() + "&amount=1"),
         "the payment request is for SILV, which this wallet has none of", true, std::nullopt,
         std::nullopt},
        {"an asset nobody knows", liquid_uri("?assetid=" + kUnknown.to_string()),
         "the payment request is for " + kUnknown.to_string().substr(0, 8) +
             "…, which this wallet has none of",
         true, std::nullopt, std::nullopt},
        {"an address of another network",
         "liquidtestnet:" + liquid_to(7, Network::Mainnet).to_string(),
         "the address is from a different network", false, std::nullopt, std::nullopt},
        {"an unconfidential address",
         "liquidtestnet:" + liquid_to(7).to_unconfidential().to_string(),
         "only confidential addresses are supported", false, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new wallet and page for each case, so that the expected prefill id is 1 and nothing
        // carries over from the case before.
        SendWallet s = funded();
        send_tx::Model page = open_page(s.wallets);
        // Set beforehand so that the cases without an error prove that new input clears the old
        // text.
        page.address_error = "an earlier error";
        const auto got = page.update(s.wallets, send_msg::AddressChanged{c.text});
        // What is wrong with a request is shown at the address input through `address_error`; the
        // outcome of the update stays empty even then.
        EXPECT_TRUE(nothing(got)) << error_of(got);
        EXPECT_EQ(page.address_error, c.error);
        EXPECT_EQ(page.chain, ui::Chain::Liquid);
        if (!c.prefilled) {
            EXPECT_FALSE(page.prefill.has_value());
            // The counter is untouched too: input that fills in nothing must not use up an id.
            EXPECT_EQ(page.prefill_id, 0u);
            continue;
        }
        ASSERT_TRUE(page.prefill.has_value());
        EXPECT_EQ(page.prefill->address, kLiquid);
        EXPECT_EQ(page.prefill->asset, c.asset);
        EXPECT_EQ(page.prefill->amount, c.amount);
        EXPECT_EQ(page.prefill->id, 1u);
    }
}

// The request's chain becomes the page's when the page has no outputs yet.
TEST(SendUri, ARequestForTheOtherChainSwitchesAnEmptyPage) {
    SendWallet s = funded(120'000);
    send_tx::Model page = open_page(s.wallets);
    // An index into the outputs of the old chain would mean nothing after the switch, so it is set
    // here to see it cleared.
    page.deduct_fee = 0;
    const auto got =
        page.update(s.wallets, send_msg::AddressChanged{"bitcoin:" + kBitcoin + "?amount=0.0005"});
    // Without fee suggestions the switch asks for them.
    const auto* fetch = std::get_if<send_tx::outcome::FetchFeeEstimates>(&got);
    ASSERT_NE(fetch, nullptr) << error_of(got);
    EXPECT_EQ(fetch->electrum_id, bdk::ElectrumId{30});
    EXPECT_EQ(page.chain, ui::Chain::Bitcoin);
    EXPECT_FALSE(page.deduct_fee.has_value());
    EXPECT_FALSE(page.address_error.has_value());
    ASSERT_TRUE(page.prefill.has_value());
    EXPECT_EQ(page.prefill->address, kBitcoin);
    // The wallet holds 120'000 satoshi, so asset and amount are both filled in, unlike with the
    // empty account below.
    EXPECT_EQ(page.prefill->asset, bitcoin_asset());
    EXPECT_EQ(page.prefill->amount, "0.0005");

    // Bitcoin not held: the chain still switches, but neither asset nor amount is filled in.
    SendWallet empty = funded();
    send_tx::Model other = open_page(empty.wallets);
    // The outcome is not looked at, since the fee request that follows a switch is covered above.
    other.update(empty.wallets, send_msg::AddressChanged{"bitcoin:" + kBitcoin + "?amount=0.0005"});
    EXPECT_EQ(other.chain, ui::Chain::Bitcoin);
    EXPECT_EQ(other.address_error,
              "the payment request is for tBTC, which this wallet has none of");
    // The missing balance does not cost the user the address, which is filled in beside the error.
    ASSERT_TRUE(other.prefill.has_value());
    EXPECT_EQ(other.prefill->address, kBitcoin);
    EXPECT_FALSE(other.prefill->asset.has_value());
    EXPECT_FALSE(other.prefill->amount.has_value());
}

// With outputs added, or without accounts on the request's chain, only the address is filled in.
TEST(SendUri, ARequestForTheOtherChainOnlyFillsTheAddressWhenItCannotSwitch) {
    SendWallet s = funded(120'000);
    send_tx::Model page = open_page(s.wallets);
    // One Liquid output on the page is enough to hold the chain, because outputs of both chains
    // cannot go into one transaction.
    ASSERT_TRUE(nothing(
        page.update(s.wallets, send_msg::AddOutput{kLiquid, liquid_asset(lbtc()), "0.0001"})));
    // A memo typed by the user, to be checked against the label `shop` in the request that
    // follows.
    page.update(s.wallets, send_msg::SetMemo{"rent"});
    const auto outputs = page.outputs;
    const auto got = page.update(
        s.wallets, send_msg::AddressChanged{"bitcoin:" + kBitcoin + "?amount=0.0005&label=shop"});
    EXPECT_TRUE(nothing(got)) << error_of(got);
    EXPECT_EQ(page.chain, ui::Chain::Liquid);
    EXPECT_EQ(page.outputs, outputs);
    // A request that cannot switch the chain is not reported as an error; it is treated as a
    // source for the address only.
    EXPECT_FALSE(page.address_error.has_value());
    EXPECT_EQ(page.memo, "rent");
    // Comparing the whole value makes the test fail if the request's amount or asset slips in.
    // Both optional fields are empty, the memo is the page's own and not the label, and 1 is the
    // first id handed out.
    const ui::page::SendPrefill address_only{kBitcoin, "rent", std::nullopt, 1, std::nullopt};
    EXPECT_EQ(page.prefill, address_only);

    // Here the page has no outputs, so the missing Bitcoin account alone keeps it on Liquid.
    SendWallet liquid_only(WalletContent(Network::Testnet).liquid(Account::P2wpkh));
    liquid_only.start(Account::P2wpkh)
        .coin(Account::P2wpkh, lbtc(), 50'000)
        .entry(lbtc(), "tLBTC", 8);
    send_tx::Model single = open_page(liquid_only.wallets);
    single.update(liquid_only.wallets, send_msg::AddressChanged{"bitcoin:" + kBitcoin});
    EXPECT_EQ(single.chain, ui::Chain::Liquid);
    ASSERT_TRUE(single.prefill.has_value());
    EXPECT_EQ(single.prefill->address, kBitcoin);
    // Neither the page nor the request has a memo, which the prefill carries as an empty text.
    EXPECT_EQ(single.prefill->memo, "");
    EXPECT_FALSE(single.prefill->asset.has_value());
}

TEST(SendUri, AMemoTypedIsKeptAndAMemoOfTheLastRequestGivesWay) {
    SendWallet s = funded();
    send_tx::Model page = open_page(s.wallets);
    // All requests go to the same page, because the rules under test depend on where the memo of
    // the previous step came from.
    const auto paste = [&](const std::string& query) {
        page.update(s.wallets, send_msg::AddressChanged{liquid_uri(query)});
    };
    paste("?label=Coffee%20shop");
    // `%20` is decoded to a space, and the page and the prefill receive the same text.
    EXPECT_EQ(page.memo, "Coffee shop");
    EXPECT_EQ(page.prefill->memo, "Coffee shop");
    // The message wins over the label.
    paste("?label=Shop&message=Order%2042");
    // "Coffee shop" came from a request, so the next request may replace it.
    EXPECT_EQ(page.memo, "Order 42");
    // A request without texts empties a memo that came from a request.
    paste("");
    EXPECT_EQ(page.memo, "");
    // `uri_memo` is emptied along with the memo, so no text of an earlier request stays behind.
    EXPECT_EQ(page.uri_memo, "");
    page.update(s.wallets, send_msg::SetMemo{"my own"});
    paste("?message=Theirs");
    // The typed memo wins, and the prefill repeats it instead of "Theirs". Otherwise filling in
    // the form would overwrite what the user wrote.
    EXPECT_EQ(page.memo, "my own");
    EXPECT_EQ(page.prefill->memo, "my own");
    // A blank memo counts as none.
    page.update(s.wallets, send_msg::SetMemo{" \t"});
    paste("?message=Theirs");
    EXPECT_EQ(page.memo, "Theirs");
}

TEST(SendUri, EachPrefillHasAHigherIdEvenForEqualValues) {
    SendWallet s = funded();
    send_tx::Model page = open_page(s.wallets);
    page.update(s.wallets, send_msg::AddressChanged{liquid_uri("?amount=1")});
    // A copy, since the next request replaces the prefill on the page.
    const auto first = *page.prefill;
    page.update(s.wallets, send_msg::AddressChanged{liquid_uri("?amount=1")});
    EXPECT_EQ(page.prefill->id, first.id + 1);
    auto same = *page.prefill;
    // With the id made equal the rest can be compared as a whole. It shows that the id is the only
    // thing telling two identical requests apart.
    same.id = first.id;
    EXPECT_EQ(same, first);
    // Adding the output clears the prefill; the next one still counts on.
    page.update(s.wallets, send_msg::AddOutput{kLiquid, liquid_asset(lbtc()), "1"});
    EXPECT_FALSE(page.prefill.has_value());
    page.update(s.wallets, send_msg::AddressChanged{"bitcoin:" + kBitcoin});
    // Clearing the prefill does not reset the counter, so the ids run 1, 2, 3. Starting over would
    // give a new prefill an id that was already used.
    EXPECT_EQ(page.prefill->id, first.id + 2);
}

// Texts of a request are percent-decoded bytes; what the page keeps or shows of them is UTF-8,
// since the memo goes into the wallet file, whose records hold UTF-8 only.
TEST(SendUri, TextsThatAreNotUtf8BecomeReplacementCharacters) {
    // The UTF-8 encoding of U+FFFD, the Unicode replacement character.
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        const char* what;
        std::string query;
        std::string memo;
        std::optional<std::string> error;
    };
    // `%FF%FE` gives two replacement characters, one for each invalid byte. In `caf%C3%A9%C3` the
    // first two bytes after `caf` form a valid é and are kept, while the last one starts a
    // sequence that does not continue and is replaced. The other cases are refused, so the memo
    // stays empty, and where the message quotes the request the quote is repaired in the same way.
    const Case cases[] = {
        {"label", "?label=%FF%FE", replacement + replacement, std::nullopt},
        {"message", "?message=caf%C3%A9%C3", "caf\xC3\xA9" + replacement, std::nullopt},
        {"asset", "?assetid=%C3", "",
         "the asset " + replacement + " of the payment request is not valid"},
        {"amount", "?amount=1%FF", "",
         "the amount 1" + replacement + " of the payment request is not valid"},
        {"required key", "?req-%FF=1", "",
         "the payment request needs req-" + replacement + ", which this wallet does not support"},
        {"repeated key", "?label=a&label=%FF", "", "the payment request has label more than once"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SendWallet s = funded();
        send_tx::Model page = open_page(s.wallets);
        page.update(s.wallets, send_msg::AddressChanged{liquid_uri(c.query)});
        EXPECT_EQ(page.memo, c.memo);
        EXPECT_TRUE(codec::is_valid_utf8(page.memo));
        EXPECT_EQ(page.address_error, c.error);
        // The error quotes bytes taken from the request, so it needs the same guarantee as the
        // memo.
        if (page.address_error) {
            EXPECT_TRUE(codec::is_valid_utf8(*page.address_error));
        }
        // Refused requests may leave no prefill, so its memo is checked only where there is one.
        if (page.prefill) {
            EXPECT_TRUE(codec::is_valid_utf8(page.prefill->memo));
        }
    }
}

TEST(SendUri, AClosedWalletIsAnErrorAndOtherStatesRefuseTheInput) {
    SendWallet s = funded();
    send_tx::Model page = open_page(s.wallets);
    const Wallets none;
    // A closed wallet comes back as the outcome of the update, unlike a faulty request, which is
    // reported in `address_error`.
    EXPECT_EQ(error_of(page.update(none, send_msg::AddressChanged{liquid_uri("")})),
              "the wallet is closed");
    // A plain address needs no wallet.
    EXPECT_TRUE(nothing(page.update(none, send_msg::AddressChanged{kLiquid})));
    page.state = send_tx::state::AwaitingFeeOffer{};
    // A copy of the whole page, so that the last check catches a change to any field that takes
    // part in the comparison.
    const auto before = page;
    EXPECT_EQ(error_of(page.update(s.wallets, send_msg::AddressChanged{liquid_uri("")})),
              "unexpected state");
    EXPECT_EQ(page, before);
}

}  // namespace
}  // namespace velmarin_desktop::model::testing
