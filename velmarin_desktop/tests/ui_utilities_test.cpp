/*
 * Checks small functions and value types of the user interface that need no model: telling the
 * chain of a typed address, looking up BIP39 words, printing messages for the log, comparing
 * shared lists and splitting a recovery phrase into words. The larger tests are tables of inputs
 * with their expected results, run through one loop, so a new case is a new row. The tests share
 * no state and can run in any order. The expected texts are exact, so a renamed message or field
 * shows up here.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "velmarin_desktop/src/ui/address_kind.h"
#include "velmarin_desktop/src/ui/msg.h"
#include "velmarin_desktop/src/ui/shared_list.h"

namespace velmarin_desktop::ui {
namespace {

// White space around the text is ignored, and a text that is empty without it has no kind. The
// network plays no part: mainnet, testnet and regtest forms give the same kind.
TEST(AddressKind, ClassifiesTypedAddresses) {
    struct Case {
        const char* text;
        std::optional<AddressKind> kind;
    };
    // The two Ethereum rows differ only in the case of their letters, so a checksum written in the
    // case cannot be a condition. The testnet Bitcoin, Tron and Solana rows are all base58 and
    // must still be told apart. The last row shows that a known prefix alone is not enough.
    const Case cases[] = {
        {"", std::nullopt},
        {" \t\n", std::nullopt},
        {"  "
         "lq1qq0jz963k7c5qvunrhu8qeyazulfwlysr7jaa9egzm0jyxlf83vpsxlzulgmtmpjsdudxw96l3nkdkqs4djw2"
         "6hy7t0f7l4yf0\n",
         AddressKind::Liquid},
        {"tex1q6xm25eduvr2cl4spp63e8n2pw8hevsraml9tlx", AddressKind::Liquid},
        {"ert1qm507k0pj408lcrcu5u2f9rmjj8pzae3q0syt4c", AddressKind::Liquid},
        {"tb1qw508d6qejxtdg4y5r3zarvary0c5xw7kxpjzsx", AddressKind::Bitcoin},
        {"mzK2FFDEhxqHcmrJw1ysqFkVyhUULo45hZ", AddressKind::Bitcoin},
        {"bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4", AddressKind::Bitcoin},
        {"0x52908400098527886E0F7030069857D2E4169EE7", AddressKind::Ethereum},
        {"0x52908400098527886e0f7030069857d2e4169eE7", AddressKind::Ethereum},
        {"TA4Y62o6YC2Zsck9rZVGTvqW1AQ7X9zTnj", AddressKind::Tron},
        {"7kuT1dfMhUysWcLEV1eYk8ir7RTjszHmsUdrrPQNThcv", AddressKind::Solana},
        {"lq1 not an address", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(address_kind(c.text), c.kind) << c.text;
    }
}

TEST(Bip39Words, LooksUpWordsAndPrefixes) {
    // An empty prefix matches the whole list of 2048 words, which is in alphabetical order from
    // abandon to zoo.
    EXPECT_EQ(bip39_words_by_prefix("").size(), 2048u);
    EXPECT_EQ(bip39_words_by_prefix("").front(), "abandon");
    EXPECT_EQ(bip39_words_by_prefix("").back(), "zoo");
    const auto aban = bip39_words_by_prefix("aban");
    ASSERT_EQ(aban.size(), 1u);
    EXPECT_EQ(aban[0], "abandon");
    // A prefix that finds a word is not a word itself. The lookup is exact in case too, so typed
    // text has to be lowered first.
    EXPECT_FALSE(is_bip39_word("aban"));
    EXPECT_TRUE(is_bip39_word("abandon"));
    EXPECT_FALSE(is_bip39_word("Abandon"));
    EXPECT_FALSE(is_bip39_word(""));
    EXPECT_TRUE(is_bip39_word("zoo"));
    EXPECT_FALSE(is_bip39_word("zoos"));
    const auto ab = bip39_words_by_prefix("ab");
    // The matches are copied into a vector to be compared as a whole, which checks their order as
    // well as that none is missing.
    EXPECT_EQ(std::vector<std::string_view>(ab.begin(), ab.end()),
              (std::vector<std::string_view>{"abandon", "ability", "able", "about", "above",
                                             "absent", "absorb", "abstract", "absurd", "abuse"}));
    // This prefix would sort after zoo, the last word, so the search ends past the end of the list
    // and must give an empty range.
    EXPECT_TRUE(bip39_words_by_prefix("zz").empty());
}

// Every message that can carry a secret prints it hidden, however it is formatted.
TEST(UiMsgDebug, HidesSecretsAndNamesTheRest) {
    // The secret is printed as a value, through a const reference and by debug_text, since each of
    // these could pick a different overload and print the content.
    const Secret pin("1234");
    EXPECT_EQ(fmt::format("{}", pin), "<hidden>");
    const Secret& by_reference = pin;
    EXPECT_EQ(fmt::format("{}", by_reference), "<hidden>");
    EXPECT_EQ(debug_text(by_reference), "<hidden>");

    struct Case {
        UiMsg message;
        const char* text;
    };
    // Typed text is printed as it was entered, spaces and commas included, in quotes and with
    // quotes and line breaks escaped, so one message stays on one line. An asset id prints its
    // bytes in reverse: the 1 in the first byte comes out as the last digit. Some inner messages
    // are used by more than one page, such as SelectFeeRate under both Peg and PegStatus, and the
    // outer name tells them apart.
    const Case cases[] = {
        {msg::EnterPin{enter_pin_msg::Submit{Secret("987654")}},
         "EnterPin(Submit { pin: <hidden> })"},
        {msg::EnterPin{enter_pin_msg::Cancel{}}, "EnterPin(Cancel)"},
        {msg::Terms{UiMsgTerms::Reject}, "Terms(Reject)"},
        {msg::Main{main_msg::SelectWallet{2}}, "Main(SelectWallet { position: 2 })"},
        {msg::Main{main_msg::OpenTx{"ab\"c"}}, "Main(OpenTx { txid: \"ab\\\"c\" })"},
        {msg::TxDetails{tx_details_msg::SetMemo{"rent"}}, "TxDetails(SetMemo { memo: \"rent\" })"},
        {msg::Transactions{transactions_msg::Filter{TxFilter::Pegs}},
         "Transactions(Filter { filter: Pegs })"},
        {msg::Transactions{transactions_msg::Search{" x"}},
         "Transactions(Search { search: \" x\" })"},
        {msg::Transactions{transactions_msg::ExportCsv{CsvFormat::AssetColumns}},
         "Transactions(ExportCsv { format: AssetColumns })"},
        {msg::SendTx{page_msg::Broadcast{}}, "SendTx(Broadcast)"},
        {msg::InstantSwap{
             swap_msg::SetReceiveAsset{elements::AssetId(std::array<std::uint8_t, 32>{1})}},
         "InstantSwap(SetReceiveAsset { asset_id: "
         "0000000000000000000000000000000000000000000000000000000000000001 })"},
        {msg::InstantSwap{swap_msg::SetDeliverAmount{" 0,5"}},
         "InstantSwap(SetDeliverAmount { amount: \" 0,5\" })"},
        {msg::InstantSwap{swap_msg::Flip{}}, "InstantSwap(Flip)"},
        {msg::SendTx{send_tx_msg::AddOutput{" bc1q", SendAssetId{}, "0.1 "}},
         "SendTx(AddOutput { address: \" bc1q\", asset_id: Bitcoin, amount: \"0.1 \" })"},
        {msg::SendTx{send_tx_msg::SetChain{Chain::Bitcoin}}, "SendTx(SetChain { chain: Bitcoin })"},
        {msg::SendTx{send_tx_msg::SetDeductFee{true}}, "SendTx(SetDeductFee { enabled: true })"},
        {msg::GetAddress{get_address_msg::SelectBtcAccount{BtcAccount::P2tr}},
         "GetAddress(SelectBtcAccount { account: P2tr })"},
        {msg::Ostrelle{ostrelle_msg::SelectChain{TetherChain::Ethereum}},
         "Ostrelle(SelectChain { chain: Ethereum })"},
        {msg::Ostrelle{ostrelle_msg::SetDirection{TetherDirection::Send}},
         "Ostrelle(SetDirection(Send))"},
        {msg::Ostrelle{ostrelle_msg::SetAddress{" T\"9\n"}},
         "Ostrelle(SetAddress { address: \" T\\\"9\\n\" })"},
        {msg::Ostrelle{ostrelle_msg::SetAmount{"1,5"}}, "Ostrelle(SetAmount { amount: \"1,5\" })"},
        {msg::Ostrelle{ostrelle_msg::Back{}}, "Ostrelle(Back)"},
        {msg::Peg{peg_msg::SetFrom{peg_choice::Wallet{{3}, Chain::Bitcoin}}},
         "Peg(SetFrom(Wallet { wallet: DbId(3), chain: Bitcoin }))"},
        {msg::Peg{peg_msg::SetTo{peg_choice::Address{}}}, "Peg(SetTo(Address))"},
        {msg::Peg{peg_msg::SetFrom{peg_choice::External{}}}, "Peg(SetFrom(External))"},
        {msg::Peg{peg_msg::SetRecvAmount{" 0,5"}}, "Peg(SetRecvAmount { amount: \" 0,5\" })"},
        {msg::Peg{peg_msg::SelectFeeRate{2}}, "Peg(SelectFeeRate { index: 2 })"},
        {msg::Peg{peg_msg::SetCustomFeeRate{"1.5"}},
         "Peg(SetCustomFeeRate { sat_per_vb: \"1.5\" })"},
        {msg::Peg{peg_msg::Continue{}}, "Peg(Continue)"},
        {msg::Peg{page_msg::Send{}}, "Peg(Send)"},
        {msg::PegStatus{peg_status_msg::SetReturnAddress{" el1q"}},
         "PegStatus(SetReturnAddress { address: \" el1q\" })"},
        {msg::PegStatus{peg_status_msg::UseWalletAddress{}}, "PegStatus(UseWalletAddress)"},
        {msg::PegStatus{peg_msg::SelectFeeRate{1}}, "PegStatus(SelectFeeRate { index: 1 })"},
        {msg::PegStatus{peg_status_msg::ApplyFeeRate{}}, "PegStatus(ApplyFeeRate)"},
        {msg::CountryRestrictions{UiCountryRestrictions::DontShowAgain},
         "CountryRestrictions(DontShowAgain)"},
        {msg::SaveFile{FileKind::TxHistory, open_file_result::Success{"/tmp/h.csv"}},
         "SaveFile(TxHistory, Success { file_name: \"/tmp/h.csv\" })"},
        {msg::OpenFile{FileKind::Wallet, open_file_result::Cancel{}}, "OpenFile(Wallet, Cancel)"},
        {msg::AppLink{"velmarin://x"}, "AppLink { url: \"velmarin://x\" }"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(debug_text(c.message), c.text);
        // Only the EnterPin row holds these digits. The check is separate from the expected text,
        // so a row changed to match a leaking output would still fail.
        EXPECT_EQ(debug_text(c.message).find("987654"), std::string::npos);
    }
}

TEST(SharedList, ComparesByIdentityThenByContent) {
    const SharedList<int> a(std::vector<int>{1, 2, 3});
    const SharedList<int> same = a;
    const SharedList<int> copy(std::vector<int>{1, 2, 3});
    const SharedList<int> other(std::vector<int>{1, 2});
    // Copying a list shares its storage, so both give the same result here; the list built
    // separately below is equal only by its content.
    EXPECT_EQ(a.shared(), same.shared());
    EXPECT_EQ(a, same);
    EXPECT_EQ(a, copy);
    EXPECT_NE(a, other);
    // A default list must equal one built from an empty vector, though the two do not come from
    // the same storage.
    EXPECT_EQ(SharedList<int>(), SharedList<int>(std::vector<int>{}));
}

}  // namespace
// One rule for the phrase editor and the new wallet's word count: Unicode white space splits,
// the simple case mapping lowers.
TEST(PhraseWords, SplitAtUnicodeWhiteSpaceAndLowerOneCodePointToOne) {
    // The words are the text split at white space and lowered. The single word is the whole text,
    // trimmed at its ends and lowered but not split, so separators inside it stay as they are. The
    // literals with the byte FF are written in two pieces because a hexadecimal escape takes in
    // all the hex digits after it, and the letter A would become part of the number.
    const struct {
        std::string_view text;
        std::vector<std::string> words;
        std::string word;  // phrase_word of the text
    } cases[] = {
        {"", {}, ""},
        {" \t\n ", {}, ""},
        {"Abandon", {"abandon"}, "abandon"},
        {"  ABANDON\r\n", {"abandon"}, "abandon"},
        // A no-break space, an ideographic space, a line separator and a next-line control.
        {"zoo\u00A0abandon\u3000ABLE\u2028x\u0085y",
         {"zoo", "abandon", "able", "x", "y"},
         "zoo\u00A0abandon\u3000able\u2028x\u0085y"},
        // Accented capitals map to their small letters; the sharp s has no simple upper form to
        // undo and stays; the Kelvin sign maps to a plain k.
        {"\u00C9T\u00C9 Stra\u00DFe \u212A",
         {"\u00E9t\u00E9", "stra\u00DFe", "k"},
         "\u00E9t\u00E9 stra\u00DFe k"},
        // A zero-width space is no white space; a byte that is not UTF-8 is kept.
        {"ab\u200Bc \xFF"
         "A",
         {"ab\u200Bc",
          "\xFF"
          "a"},
         "ab\u200Bc \xFF"
         "a"},
    };
    for (const auto& c : cases) {
        // Both functions get the same text, so the two results can differ only in splitting, not
        // in which letters are lowered or what counts as white space.
        EXPECT_EQ(phrase_words(c.text), c.words) << c.text;
        EXPECT_EQ(phrase_word(c.text), c.word) << c.text;
    }
}

}  // namespace velmarin_desktop::ui
