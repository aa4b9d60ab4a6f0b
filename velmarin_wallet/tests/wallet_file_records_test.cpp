/*
 * Pins the stored byte form of wallet-file keys and values by comparing encoded records with
 * literal hex and decoding that hex again. Keys come first, then values, then the helpers that
 * turn wallet objects into key-value rows. Two decoders take part: the strict
 * codec::compact::decode, which fails when bytes are missing, and kv_value::decode_extendable,
 * which reads missing trailing fields as zeros. Kind indexes, lengths and numbers share one
 * variable-length form, seven bits to a byte with the low bits first. A literal edited to suit new
 * code is therefore a change of the stored format.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/src/hex.h"
#include "velmarin_wallet/src/kv_value.h"
#include "velmarin_wallet/src/wallet_file.h"
#include "velmarin_wallet/tests/wallet_fixture.h"

namespace velmarin_wallet::wallet_file {
namespace {

using account::Account;
using account::BtcAccount;
using base::Bytes;
using codec::compact::Error;
using Kind = codec::compact::Error::Kind;
using testing::h;
using testing::hex_of;

// `value` encodes as `hex`, and `hex` reads back as `value`.
template <class T>
void expect_record(const T& value, const std::string& hex) {
    // Both directions are needed: a field order swapped in the encoder and the decoder alike would
    // still round-trip, and only the fixed hex catches it.
    EXPECT_EQ(base::to_hex(codec::compact::encode(value)), hex);
    auto decoded = codec::compact::decode<T>(h(hex));
    // The assertion leaves just this helper, not the calling test, so later records are still
    // checked. It also guards the dereference below.
    ASSERT_TRUE(decoded) << hex << ": " << decoded.error().what();
    EXPECT_TRUE(*decoded == value) << hex;
}

// 64 hex characters. Peg keys store this text and not the 32 bytes it stands for, which is why
// their length byte is 0x40.
const std::string kOrderId = "00aa11bb22cc33dd44ee55ff66007711882299330044aa55bb66cc77dd88ee99";
// The internal order of the fixture's transaction id: its text read backwards by byte.
const std::string kTxidBytes = "efcdab8967452301efcdab8967452301ffeeddccbbaa99887766554433221100";

// The first byte is the index of the key's kind and the fields follow without separators, so
// reordering the kinds would make stored rows read as other kinds. For example 0e0201 is kind 14,
// account index 2 (Amp0) and flag 1. Texts carry a length first, while a transaction id has a
// fixed size and carries none.
TEST(WalletFileKey, EachKindHasItsIndexAndFields) {
    expect_record(Key(key::Network{}), "00");
    expect_record(Key(key::Seed{}), "01");
    expect_record(Key(key::Jade{}), "02");
    expect_record(Key(key::Account{Account::P2shWpkh}), "0301");
    expect_record(Key(key::BtcAccount{BtcAccount::P2tr}), "0402");
    expect_record(Key(key::Amp0{}), "05");
    expect_record(Key(key::Amp2{}), "06");
    expect_record(Key(key::Peg{kOrderId}), "0740" + hex_of(kOrderId));
    expect_record(Key(key::Pipe{"tron", "abcd"}), "080474726f6e0461626364");
    expect_record(Key(key::TxSecrets{testing::txid()}), "09" + kTxidBytes);
    expect_record(Key(key::ReceiveIndex{Account::Amp2}), "0a03");
    expect_record(Key(key::BtcReceiveIndex{BtcAccount::P2shWpkh}), "0b01");
    expect_record(Key(key::TxMemo{testing::txid()}), "0c" + kTxidBytes);
    expect_record(Key(key::WatchOnly{}), "0d");
    expect_record(Key(key::SwapAddress{Account::Amp0, true}), "0e0201");
}

// Decoding is more lenient than encoding: several byte strings can give one key, though the
// encoder writes just one of them. Code that compares raw key bytes can't assume that equal keys
// have equal bytes.
TEST(WalletFileKey, ReadsLongerFormsAndIgnoresTrailingBytes) {
    struct Case {
        const char* bytes;
        Key key;
    };
    // In 038000 the account index is 80 00: the high bit of 80 says that another byte follows, and
    // both add zero, so it is P2wpkh. In 830000 the kind itself is spelt that way, 83 00 being 3.
    // The other three carry bytes after the last field, which are ignored.
    const Case cases[] = {
        {"038000", key::Account{Account::P2wpkh}},
        {"830000", key::Account{Account::P2wpkh}},
        {"0005", key::Network{}},
        {"0e000100", key::SwapAddress{Account::P2wpkh, true}},
        {"0d0d0d", key::WatchOnly{}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(codec::compact::decode<Key>(h(c.bytes)), c.key) << c.bytes;
    }
    // An order id is kept as stored: parsing it is the loader's business.
    const std::string upper = "00AA11BB22CC33DD44EE55FF66007711882299330044AA55BB66CC77DD88EE99";
    // The upper-case text has to survive unchanged; folding its case here would give a key whose
    // bytes differ from the stored row's.
    EXPECT_EQ(codec::compact::decode<Key>(h("0740" + hex_of(upper))), Key(key::Peg{upper}));
}

// The expected errors include the offending number where there is one, so a refusal for the wrong
// reason fails the test too.
TEST(WalletFileKey, RefusesUnknownKindsAndCutKeys) {
    struct Case {
        const char* bytes;
        Error error;
    };
    // 0f is one past the last kind, 14, and ff01 is 127 + 128 = 255, which shows that an index is
    // read whole before it is refused. 0740 promises 64 bytes of text and has none. 0801ff00 has a
    // one-byte text, ff, which UTF-8 doesn't allow. The 09 key holds 30 bytes of a 32-byte
    // transaction id.
    const Case cases[] = {
        {"", {Kind::UnexpectedEnd}},
        {"0f", {Kind::InvalidVariant, 15}},
        {"ff01", {Kind::InvalidVariant, 255}},
        {"0304", {Kind::InvalidVariant, 4}},
        {"0403", {Kind::InvalidVariant, 3}},
        {"0a04", {Kind::InvalidVariant, 4}},
        {"03", {Kind::UnexpectedEnd}},
        {"0e02", {Kind::UnexpectedEnd}},
        {"0e0202", {Kind::InvalidFlag, 2}},
        {"0740", {Kind::UnexpectedEnd}},
        {"0801ff00", {Kind::InvalidUtf8}},
        {"09ffeeddccbbaa99887766554433221100ffeeddccbbaa9988776655443322", {Kind::UnexpectedEnd}},
    };
    for (const auto& c : cases) {
        const auto key = codec::compact::decode<Key>(h(c.bytes));
        ASSERT_FALSE(key) << c.bytes;
        EXPECT_EQ(key.error(), c.error) << c.bytes << ": " << key.error().what();
    }
}

// Values have no kind byte of their own, as the row's key already tells which type to decode.
// Optional fields start with a tag, 00 for absent or 01 followed by the content.
TEST(WalletFileValues, ExamplesEncodeAndReadBack) {
    expect_record(NetworkValue{network::Network::Mainnet}, "00");
    expect_record(NetworkValue{network::Network::Regtest}, "02");
    // 300 is 2 * 128 + 44: the low seven bits, 0x2c, get the continuation bit and become ac, and
    // then comes 02.
    expect_record(ReceiveIndexValue{300}, "ac02");
    expect_record(SwapAddressValue{}, "00");
    expect_record(SwapAddressValue{5}, "0105");
    expect_record(Amp2Value{}, "00");
    expect_record(Amp2Value{"w1"}, "01027731");
    expect_record(TxMemoValue{}, "00");
    expect_record(TxMemoValue{"rent"}, "0472656e74");
    expect_record(AccuntValue{"ct(x)"}, "056374287829");
    expect_record(BtcAccountValue{"wpkh(x)"}, "07" + hex_of("wpkh(x)"));
    // The leading byte picks the alternative: 00 for plain entropy, 01 for a locked seed. Then 10
    // is the length, 16 bytes.
    expect_record(SeedValue(SeedEntropy{base::Secret<Bytes>(Bytes(16, 0xab))}),
                  "0010" + base::to_hex(Bytes(16, 0xab)));
    // After the alternative 01 come the length 03, the three bytes, and the count 300 as ac02.
    expect_record(SeedValue(LockedSeed{base::Secret<Bytes>(Bytes{1, 2, 3}), 300}),
                  "0103010203ac02");
    expect_record(Amp0Value{"GA1", "user", base::Secret<std::string>("pass"), 2},
                  "03474131"
                  "0475736572"
                  "0470617373"
                  "02");
    // The key is stored as its text, 0x6f = 111 characters, and not as raw key bytes.
    expect_record(JadeValue{"dev", testing::xpub()},
                  "03646576"
                  "6f" +
                      hex_of(testing::kXpub));
    // Three flags of one byte each, two texts, the time as a six-byte number, and the optional
    // funding transaction id, here the two-character text "ff" and so 6666 in hex.
    expect_record(PegValue{true, false, true, "pa", "ra", 1700000000000, "ff"},
                  "010001"
                  "027061"
                  "027261"
                  "80d095ffbc31"
                  "01026666");
    // Seven zero bytes, one for each field. This is what lets zero padding stand in for fields
    // that an older record lacks.
    expect_record(PegValue{}, "00000000000000");
    const std::string asset(64, 'a');
    const std::string abf = "01" + std::string(62, '0');
    const std::string vbf = std::string(62, '0') + "02";
    // The leading 01 is the number of outputs. The asset and both blinding factors are fixed at 32
    // bytes and have no length, so only the amount varies in size: 1000 = 7 * 128 + 104 gives
    // e807.
    expect_record(TxSecretsValue{{OutputSecretsValue{testing::fixed<elements::AssetId>(asset),
                                                     testing::fixed<base::ByteArray<32>>(abf), 1000,
                                                     testing::fixed<base::ByteArray<32>>(vbf)}}},
                  "01" + asset + abf + "e807" + vbf);
    expect_record(TxSecretsValue{}, "00");
    expect_record(ostrelle::PipeValue{"tron", "abcd"}, "0474726f6e0461626364");
}

TEST(WalletFileValues, RefusesWhatTheirFieldsForbid) {
    struct Case {
        const char* what;
        std::expected<void, Error> result;
        Kind kind;
    };
    // The type_identity argument carries the record type so that one lambda serves them all.
    // Dropping the decoded value and keeping just the error lets results of different types share
    // a table.
    auto check = []<class T>(std::type_identity<T>, const std::string& hex) {
        auto value = codec::compact::decode<T>(h(hex));
        if (!value) return std::expected<void, Error>(std::unexpected(value.error()));
        return std::expected<void, Error>();
    };
    // ffffffff10 sets bit 32, one more than a 32-bit number holds. 8080808080 ends while still
    // asking for more, yet counts as an overflow and not as a cut record, because five bytes
    // already use up the 32 bits. In 02c328 the byte c3 needs a continuation byte, which 28 is
    // not.
    const Case cases[] = {
        {"empty network", check(std::type_identity<NetworkValue>{}, ""), Kind::UnexpectedEnd},
        {"network 3", check(std::type_identity<NetworkValue>{}, "03"), Kind::InvalidVariant},
        {"empty seed", check(std::type_identity<SeedValue>{}, ""), Kind::UnexpectedEnd},
        {"seed kind 2", check(std::type_identity<SeedValue>{}, "020100"), Kind::InvalidVariant},
        {"locked seed without its count", check(std::type_identity<SeedValue>{}, "010101"),
         Kind::UnexpectedEnd},
        {"Jade key not a key",
         check(std::type_identity<JadeValue>{},
               "0164"
               "0478707562"),
         Kind::InvalidValue},
        {"Jade key not a text", check(std::type_identity<JadeValue>{}, "016401ff"),
         Kind::InvalidUtf8},
        {"AMP0 subaccount past 32 bits",
         check(std::type_identity<Amp0Value>{},
               "00"
               "00"
               "00"
               "ffffffff10"),
         Kind::Overflow},
        {"AMP2 tag 2", check(std::type_identity<Amp2Value>{}, "02"), Kind::InvalidOptionTag},
        {"empty AMP2", check(std::type_identity<Amp2Value>{}, ""), Kind::UnexpectedEnd},
        {"index past 32 bits", check(std::type_identity<ReceiveIndexValue>{}, "8080808080"),
         Kind::Overflow},
        {"swap tag 2", check(std::type_identity<SwapAddressValue>{}, "02"), Kind::InvalidOptionTag},
        {"peg flag 2", check(std::type_identity<PegValue>{}, "02"), Kind::InvalidFlag},
        {"account text not UTF-8", check(std::type_identity<AccuntValue>{}, "02c328"),
         Kind::InvalidUtf8},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.result) << c.what;
        // Only the kind is compared here; the number that comes with some errors is checked for
        // keys above.
        EXPECT_EQ(c.result.error().kind, c.kind) << c.what << ": " << c.result.error().what();
    }
}

// Fields may be added to these records only at the end, and zero must mean "not set" for them. Old
// records are then read as if zeros followed, and bytes after the last known field are skipped.
TEST(WalletFileValues, GrowableRecordsReadMissingTrailingFieldsAsZero) {
    // A stored note of zero bytes is the empty note.
    EXPECT_EQ(kv_value::decode_extendable<TxMemoValue>({}), TxMemoValue{});
    EXPECT_EQ(kv_value::decode_extendable<TxSecretsValue>({}), TxSecretsValue{});
    // A peg order written before its time and funding transaction were added.
    EXPECT_EQ(kv_value::decode_extendable<PegValue>(h("010100"
                                                      "027061"
                                                      "027261")),
              (PegValue{true, true, false, "pa", "ra", 0, std::nullopt}));
    // One written by a newer version with a field more.
    EXPECT_EQ(kv_value::decode_extendable<PegValue>(h("000000"
                                                      "00"
                                                      "00"
                                                      "05"
                                                      "00"
                                                      "01")),
              (PegValue{false, false, false, "", "", 5, std::nullopt}));
    // A pipe value whose address is missing, and one whose address runs into the padding.
    EXPECT_EQ(kv_value::decode_extendable<ostrelle::PipeValue>(h("06" + hex_of("liquid"))),
              (ostrelle::PipeValue{"liquid", ""}));
    // The text claims three bytes and has one, so two padding zeros become part of it; the
    // explicit length in the expected string keeps them. The padding is limited: the next check
    // claims c801 = 200 bytes, has two, and is refused.
    EXPECT_EQ(kv_value::decode_extendable<ostrelle::PipeValue>(h("0474726f6e0361")),
              (ostrelle::PipeValue{"tron", std::string("a\0\0", 3)}));
    // A length past the stored bytes and the padding fails; so does a strict value of no bytes.
    EXPECT_EQ(kv_value::decode_extendable<ostrelle::PipeValue>(h("c801"
                                                                 "6162"))
                  .error()
                  .kind,
              Kind::UnexpectedEnd);
    // A seed has no meaningful default, so missing bytes must be an error and not a seed of zeros.
    EXPECT_FALSE(codec::compact::decode<SeedValue>({}));
}

TEST(WalletFileEntries, RowsOfEachHelper) {
    struct Case {
        const char* what;
        kvdb::Row row;
        std::string key;
        std::string value;
    };
    // The two factors differ so that swapping them would show up in the expected hex: 22 repeated
    // before the amount, zeros after it.
    const elements::TxOutSecrets secrets{testing::fixed<elements::AssetId>(std::string(64, '1')),
                                         *secp::parse_scalar(Bytes(32, 0x22)), 7,
                                         *secp::parse_scalar(Bytes(32, 0x00))};
    const Peg peg{*velmarin_api::HashN<32>::from_hex(kOrderId),
                  PegValue{true, true, false, "p", "r", 1, std::nullopt}};
    // An absent swap index, an empty note and an unregistered AMP2 still give a row, with the
    // value 00, so writing it replaces what an earlier row held. For a pipe, the source chain and
    // address form the key and the destination forms the value, so one source has one destination.
    const Case cases[] = {
        {"receive index", receive_index_entry(Account::Amp0, 300), "0a02", "ac02"},
        {"bitcoin receive index", btc_receive_index_entry(BtcAccount::P2tr, 1), "0b02", "01"},
        {"swap index", swap_address_entry(Account::P2shWpkh, false, 5), "0e0100", "0105"},
        {"no swap index", swap_address_entry(Account::P2shWpkh, true, std::nullopt), "0e0101",
         "00"},
        {"note", tx_memo_entry(testing::txid(), "rent"), "0c" + kTxidBytes, "0472656e74"},
        {"empty note", tx_memo_entry(testing::txid(), ""), "0c" + kTxidBytes, "00"},
        {"output secrets", tx_secrets_entry(testing::txid(), std::span(&secrets, 1)),
         "09" + kTxidBytes,
         "01" + std::string(64, '1') + std::string(64, '2') + "07" + std::string(64, '0')},
        // The order id's text is the lower-case display form of its bytes.
        {"peg order", peg_entry(peg), "0740" + hex_of(kOrderId),
         "010100"
         "0170"
         "0172"
         "01"
         "00"},
        {"pipe",
         pipe_entry(ostrelle::Pipe{ostrelle::Chain::Liquid, "lq1x", ostrelle::Chain::Tron, "abcd"}),
         "0806" + hex_of("liquid") + "04" + hex_of("lq1x"), "0474726f6e0461626364"},
        {"unregistered AMP2", amp2_entry(std::nullopt), "06", "00"},
        {"registered AMP2", amp2_entry("w1"), "06", "01027731"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::to_hex(c.row.key), c.key) << c.what;
        EXPECT_EQ(base::to_hex(c.row.value), c.value) << c.what;
    }
}

// Only signers that hold seed material yield a row. For the others the helper returns nothing,
// which differs from a row with an empty value.
TEST(WalletFileEntries, SeedRowOfEachSigner) {
    EXPECT_FALSE(seed_entry(Signer(JadeValue{"dev", testing::xpub()})));
    EXPECT_FALSE(seed_entry(Signer(WatchOnly{})));

    const auto phrase = seed_entry(Signer(testing::mnemonic()));
    ASSERT_TRUE(phrase);
    EXPECT_EQ(base::to_hex(phrase->key), "01");
    // The phrase's entropy is stored, not its words: 00 for the plain form, 10 for 16 bytes, then
    // the 16 zero bytes.
    EXPECT_EQ(base::to_hex(phrase->value), "0010" + std::string(32, '0'));

    const LockedSeed locked{base::Secret<Bytes>(Bytes(113, 0x5c)), 2};
    // The signer gets a clone, which leaves the original here to compare with what is read back.
    const auto row = seed_entry(Signer(locked.clone()));
    ASSERT_TRUE(row);
    EXPECT_EQ(base::to_hex(row->key), "01");
    auto read = codec::compact::decode<SeedValue>(row->value);
    ASSERT_TRUE(read);
    // std::get throws on the wrong alternative, so the kind is asserted first.
    ASSERT_TRUE(std::holds_alternative<LockedSeed>(*read));
    EXPECT_EQ(std::get<LockedSeed>(*read), locked);
}

// Decoding accepts any 32 bytes as a blinding factor; tx_secrets is the step that demands a valid
// scalar, and it can therefore fail on a record that decoded well.
TEST(WalletFileEntries, OutputSecretsNeedValidBlindingFactors) {
    const std::string asset(64, '5');
    auto value = [&](const std::string& abf, const std::string& vbf) {
        return TxSecretsValue{{OutputSecretsValue{testing::fixed<elements::AssetId>(asset),
                                                  testing::fixed<base::ByteArray<32>>(abf), 9,
                                                  testing::fixed<base::ByteArray<32>>(vbf)}}};
    };
    const std::string zero(64, '0');
    // The order of the secp256k1 group. A scalar must be smaller than this, so the value one below
    // it is the largest that passes.
    const std::string order = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";
    const std::string below = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140";

    // Explicit outputs have zero blinders.
    const auto explicit_output = tx_secrets(value(zero, zero));
    ASSERT_TRUE(explicit_output);
    ASSERT_EQ(explicit_output->size(), 1u);
    EXPECT_EQ((*explicit_output)[0].asset, testing::fixed<elements::AssetId>(asset));
    EXPECT_EQ((*explicit_output)[0].value, 9u);
    EXPECT_TRUE((*explicit_output)[0].value_blinder.is_zero());
    EXPECT_TRUE(tx_secrets(value(below, below)));
    // Each factor is tried alone at the limit, so a check on just one of them would be noticed.
    EXPECT_FALSE(tx_secrets(value(order, zero)));
    EXPECT_FALSE(tx_secrets(value(zero, order)));
    // No outputs is a valid result, an empty list, and not a failure.
    EXPECT_EQ(tx_secrets(TxSecretsValue{}), std::vector<elements::TxOutSecrets>{});

    // What the entry stores reads back as the same secrets.
    const auto secrets = *tx_secrets(value(below, zero));
    const auto row = tx_secrets_entry(testing::txid(), secrets);
    const auto stored = kv_value::decode_extendable<TxSecretsValue>(row.value);
    ASSERT_TRUE(stored);
    EXPECT_EQ(tx_secrets(*stored), secrets);
}

}  // namespace
}  // namespace velmarin_wallet::wallet_file
