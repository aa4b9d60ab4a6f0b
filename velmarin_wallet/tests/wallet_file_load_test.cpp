/*
 * Exercises the conversion between a wallet in memory and the key-value rows of its file, in both
 * directions. save turns a NewWallet into rows or refuses it. load turns rows back into a wallet:
 * it fails with a message when a defining record is bad or the set is inconsistent, but leaves out
 * bad remembering records and goes on. Rows reach load directly, through a KvDb file, through the
 * KvManager, or after SQL has altered the file. Small builders at the top make the rows that the
 * cases combine and spoil.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/src/hex.h"
#include "platform/base/src/log.h"
#include "testing/support/temp_dir/src/temp_dir.h"
#include "velmarin_wallet/src/kv_man.h"
#include "velmarin_wallet/src/kvdb.h"
#include "velmarin_wallet/src/pin.h"
#include "velmarin_wallet/src/sqlite.h"
#include "velmarin_wallet/src/wallet_file.h"
#include "velmarin_wallet/tests/answer_log.h"
#include "velmarin_wallet/tests/wallet_fixture.h"

namespace velmarin_wallet::wallet_file {
namespace {

using account::Account;
using account::BtcAccount;
using base::Bytes;
using kvdb::Row;
using kvdb::Rows;
using network::Network;
using testing::h;
using testing::hex_of;

// error_lines filters by this target, so messages logged by other parts do not disturb the
// comparisons.
constexpr std::string_view kTarget = "velmarin_wallet::wallet_file";

// Takes the bytes as hex, which lets a case state encodings that the typed builders below do not
// give, such as cut values or keys in a longer form.
Row raw(const std::string& key_hex, const std::string& value_hex) {
    return Row{h(key_hex), h(value_hex)};
}
Row network_row(Network network = Network::Testnet) {
    return entry(key::Network{}, NetworkValue{network});
}
// The length is a parameter because load checks it: 16 bytes make a valid seed, while 15 bytes
// still encode as a row but fail later with "invalid entropy".
Row seed_row(std::size_t entropy_bytes = 16) {
    return entry(key::Seed{}, SeedValue(SeedEntropy{base::Secret<Bytes>(Bytes(entropy_bytes, 0))}));
}
// The lock bytes are mere filler. The case that uses this row expects an error about the set as a
// whole, so the value has to get through the reading of single rows first.
Row locked_row() {
    return entry(key::Seed{}, SeedValue(LockedSeed{base::Secret<Bytes>(Bytes(113, 7)), 1}));
}
Row jade_row() {
    return entry(key::Jade{}, JadeValue{"jade-1", testing::xpub()});
}
// The key alone carries the mark; its value is empty.
Row watch_only_row() {
    return raw("0d", "");
}
// The text goes into the value without being parsed, so a case can pass something like "wpkh(" and
// leave it to load to reject it.
Row account_row(Account kind, const std::string& text = testing::kWpkhText) {
    return entry(key::Account{kind}, AccuntValue{text});
}
Row btc_row(BtcAccount kind, const std::string& text = testing::kBtcWpkhText) {
    return entry(key::BtcAccount{kind}, BtcAccountValue{text});
}
Amp0Account amp0_login() {
    return Amp0Account{"GA2x", "watcher", base::Secret<std::string>("s3cret"), 1};
}
Row amp0_row() {
    return entry(key::Amp0{}, amp0_login());
}

// The rows of a valid software wallet with one account; cases add to or change them.
Rows base_rows() {
    Rows rows;
    rows.push_back(network_row());
    rows.push_back(seed_row());
    rows.push_back(account_row(Account::P2wpkh));
    return rows;
}

// Appends, so the added rows are read after the base rows. Since a later record of the same key
// wins, a case can spoil or replace one record of a valid wallet without taking the first one out.
Rows with(Rows rows, std::vector<Row> more) {
    for (auto& row : more) rows.push_back(std::move(row));
    return rows;
}

// Collects the messages of kTarget in the order they were logged. It also checks their level as it
// goes, so a warning under this target fails the test even when its text is the expected one.
std::vector<std::string> error_lines(const base::log::CaptureSink& sink) {
    std::vector<std::string> lines;
    for (const auto& record : sink.records()) {
        if (record.target == kTarget) {
            EXPECT_EQ(record.level, base::log::Level::Error) << record.message;
            lines.push_back(record.message);
        }
    }
    return lines;
}

// ---- save ---------------------------------------------------------------------------------

NewWallet software_wallet() {
    // A wallet that save accepts as it stands, with one account and a recovery phrase. The cases
    // below start from it and change one thing, so a refusal or a difference comes from that
    // change.
    NewWallet wallet{.amp0 = std::nullopt,
                     .signer = testing::mnemonic(),
                     .accounts = {},
                     .btc_accounts = {},
                     .network = Network::Testnet};
    wallet.accounts.emplace(Account::P2wpkh, testing::descriptor(testing::kWpkhText));
    return wallet;
}

TEST(WalletFileSave, WritesTheRowsOfANewWalletInOrder) {
    NewWallet wallet{.amp0 = amp0_login(),
                     .signer = testing::mnemonic(),
                     .accounts = {},
                     .btc_accounts = {},
                     .network = Network::Regtest};
    // The accounts go in as Amp2, Amp0, P2wpkh, the reverse of the expected keys 0300, 0302, 0303,
    // and the bitcoin accounts are reversed too. The order of the rows therefore cannot come from
    // the order of insertion.
    wallet.accounts.emplace(Account::Amp2, testing::descriptor(testing::kMultiText));
    wallet.accounts.emplace(Account::Amp0, testing::descriptor(testing::kMultiText));
    wallet.accounts.emplace(Account::P2wpkh, testing::descriptor(testing::kWpkhText));
    wallet.btc_accounts.emplace(BtcAccount::P2tr, testing::kBtcTrText);
    wallet.btc_accounts.emplace(BtcAccount::P2wpkh, testing::kBtcWpkhText);

    const auto rows = save(wallet);
    ASSERT_TRUE(rows) << rows.error().what();
    std::vector<std::string> keys;
    for (const auto& row : *rows) keys.push_back(base::to_hex(row.key));
    // The first byte is the kind of record and the second, where there is one, the index of the
    // account. Kind 03 holds accounts, 04 bitcoin accounts, 05 the AMP0 login, 00 the network and
    // 01 the seed. The Amp2 account brings a 06 row of its own, although nothing else was set for
    // it.
    EXPECT_EQ(keys, (std::vector<std::string>{"0300", "0302", "0303", "06", "0400", "0402", "05",
                                              "00", "01"}));
    // Compared with the text that the parsed descriptor prints, not with the constant it was
    // parsed from. The bitcoin account further down is compared with its constant directly.
    const std::string wpkh = testing::descriptor(testing::kWpkhText).to_string();
    EXPECT_EQ((*rows)[0].value, codec::compact::encode(AccuntValue{wpkh}));
    EXPECT_EQ(base::to_hex((*rows)[3].value), "00");  // AMP2 not registered yet
    EXPECT_EQ((*rows)[4].value, codec::compact::encode(BtcAccountValue{testing::kBtcWpkhText}));
    EXPECT_EQ((*rows)[6].value, codec::compact::encode(amp0_login()));
    // The network is stored as its index, and 02 is Regtest.
    EXPECT_EQ(base::to_hex((*rows)[7].value), "02");
    // The first 00 selects the plain entropy among the two kinds of seed, 10 is the length 16, and
    // the 32 hex digits are the 16 bytes themselves.
    EXPECT_EQ(base::to_hex((*rows)[8].value), "0010" + std::string(32, '0'));
}

TEST(WalletFileSave, RefusesWalletsWithoutAccountsOrWithHalfAnAmp0Account) {
    struct Case {
        const char* name;
        std::function<void(NewWallet&)> change;
        const char* message;
    };
    const Case cases[] = {
        {"no account at all", [](NewWallet& w) { w.accounts.clear(); },
         "select at least one account"},
        {"AMP0 account without login",
         [](NewWallet& w) {
             w.accounts.emplace(Account::Amp0, testing::descriptor(testing::kMultiText));
         },
         "the AMP0 account needs its descriptor and its login data"},
        {"login without AMP0 account", [](NewWallet& w) { w.amp0 = amp0_login(); },
         "the AMP0 account needs its descriptor and its login data"},
        {"only the login",
         [](NewWallet& w) {
             // This breaks two rules at once, as there is no account and the login has no
             // descriptor. The expected message shows that the AMP0 rule is checked before the one
             // about accounts.
             w.accounts.clear();
             w.amp0 = amp0_login();
         },
         "the AMP0 account needs its descriptor and its login data"},
    };
    for (const auto& c : cases) {
        NewWallet wallet = software_wallet();
        c.change(wallet);
        const auto rows = save(wallet);
        ASSERT_FALSE(rows) << c.name;
        EXPECT_EQ(rows.error().what(), c.message) << c.name;
    }
    // Bitcoin accounts alone are enough.
    NewWallet bitcoin_only = software_wallet();
    bitcoin_only.accounts.clear();
    bitcoin_only.btc_accounts.emplace(BtcAccount::P2wpkh, testing::kBtcWpkhText);
    EXPECT_TRUE(save(bitcoin_only));
}

// ---- save, file, load ---------------------------------------------------------------------

// A PIN lock of 32 bytes of entropy, as the PIN lock stores it: 129 bytes.
pelko_pin_client::pin_data::PinData pin_lock() {
    // Salt 16, identifier 32, hmac 32 and encrypted data 48 bytes add up to 128, and the stored
    // record is one byte longer. The four parts use different fill bytes, so a mix-up between them
    // would show when the lock is read back.
    pelko_pin_client::pin_data::PinData data;
    data.salt = testing::fixed<pelko_pin_client::crypto::Salt>(std::string(32, '1'));
    data.pin_identifier = *pelko_pin_client::crypto::ClientKey::parse(Bytes(32, 0x22));
    data.hmac = testing::fixed<crypto::Hash32>(std::string(64, '3'));
    data.encrypted_data.assign(48, 0x44);
    return data;
}

// The rows of `wallet` written to a wallet file and read back from it.
Rows through_file(const testing_temp_dir::TempDir& dir, const NewWallet& wallet) {
    auto rows = save(wallet);
    EXPECT_TRUE(rows) << rows.error().what();
    const auto path = dir / "wallet.vmk";
    auto saved = kvdb::KvDb::save(path, std::move(*rows));
    EXPECT_TRUE(saved) << saved.error().what();
    // The connection that wrote the rows is closed before the file is opened again, so the rows
    // returned are those that reached the file.
    std::move(*saved).close();
    auto opened = kvdb::KvDb::open(path);
    EXPECT_TRUE(opened) << opened.error().what();
    return std::move(opened->rows);
}

TEST(WalletFileLoad, EachKindOfWalletComesBackFromItsFile) {
    struct Case {
        const char* name;
        std::function<NewWallet()> make;
        // Returns nothing so that the checks can use the ASSERT macros. A failed one leaves just
        // this function, and the test still goes on to compare the other fields.
        std::function<void(const Signer&)> check_signer;
        // Says whether load has to give an amp2 value. It is set for the case with an Amp2
        // account, whose record holds no registration yet and so equals a default Amp2Value.
        bool amp2_record;
    };
    const Case cases[] = {
        {"recovery phrase",
         [] {
             NewWallet w = software_wallet();
             w.signer = testing::mnemonic(32);
             w.accounts.emplace(Account::P2shWpkh, testing::descriptor(testing::kShWpkhText));
             w.btc_accounts.emplace(BtcAccount::P2tr, testing::kBtcTrText);
             return w;
         },
         [](const Signer& s) {
             ASSERT_TRUE(std::holds_alternative<bitcoin::Mnemonic>(s));
             EXPECT_EQ(std::get<bitcoin::Mnemonic>(s).phrase(), testing::mnemonic(32).phrase());
         },
         false},
        {"PIN-locked seed with an AMP2 account",
         [] {
             NewWallet w = software_wallet();
             const Bytes record = pin::convert::to_bin(pin_lock());
             EXPECT_EQ(record.size(), 129u);
             // The count of wrong PINs is stored together with the lock. The check below wants the
             // 3 back, since a count lost on the way would give the user fresh attempts at each
             // opening.
             w.signer = LockedSeed{base::Secret<Bytes>(record), 3};
             w.accounts.emplace(Account::Amp2, testing::descriptor(testing::kMultiText));
             return w;
         },
         [](const Signer& s) {
             ASSERT_TRUE(std::holds_alternative<LockedSeed>(s));
             const auto& locked = std::get<LockedSeed>(s);
             EXPECT_EQ(locked.wrong_pins, 3u);
             // Still the lock it was, for the unlock to read.
             EXPECT_EQ(pin::convert::from_bin(locked.pin_data.expose()), pin_lock());
         },
         true},
        {"Jade with an AMP0 account",
         [] {
             NewWallet w = software_wallet();
             w.signer = JadeValue{"jade-1", testing::xpub(testing::kXpub2)};
             w.amp0 = amp0_login();
             w.accounts.emplace(Account::Amp0, testing::descriptor(testing::kMultiText));
             w.network = Network::Mainnet;
             return w;
         },
         [](const Signer& s) {
             ASSERT_TRUE(std::holds_alternative<JadeValue>(s));
             EXPECT_EQ(std::get<JadeValue>(s),
                       (JadeValue{"jade-1", testing::xpub(testing::kXpub2)}));
         },
         false},
        {"watch-only",
         [] {
             NewWallet w = software_wallet();
             w.signer = WatchOnly{};
             return w;
         },
         [](const Signer& s) { EXPECT_TRUE(std::holds_alternative<WatchOnly>(s)); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // through_file uses a fixed file name, so each case gets a directory of its own.
        testing_temp_dir::TempDir dir;
        const NewWallet wallet = c.make();
        auto loaded = load(through_file(dir, wallet));
        ASSERT_TRUE(loaded) << loaded.error().what();

        EXPECT_EQ(loaded->network, wallet.network);
        c.check_signer(loaded->signer);
        EXPECT_EQ(loaded->accounts, wallet.accounts);
        EXPECT_EQ(loaded->btc_accounts, wallet.btc_accounts);
        EXPECT_EQ(loaded->amp0, wallet.amp0);
        EXPECT_EQ(loaded->amp2, c.amp2_record ? std::optional(Amp2Value{}) : std::nullopt);
        // save writes what defines a wallet and none of what it remembers later, so these
        // collections have to be empty after the first load.
        EXPECT_TRUE(loaded->pegs.empty());
        EXPECT_TRUE(loaded->pipes.empty());
        EXPECT_TRUE(loaded->tx_secrets.empty());
        EXPECT_TRUE(loaded->receive_indexes.empty());
        EXPECT_TRUE(loaded->btc_receive_indexes.empty());
        EXPECT_TRUE(loaded->swap_addresses.empty());
        EXPECT_TRUE(loaded->tx_memos.empty());
    }
}

// ---- load failures ------------------------------------------------------------------------

TEST(WalletFileLoad, FailsOnBadDefiningRecordsAndInconsistentSets) {
    struct Case {
        const char* name;
        Rows rows;
        // The message that load must end with. Where a case breaks several rules it also fixes
        // their order: network first, then the signer, the AMP0 pair, the AMP2 pair, and last the
        // need for an account. Within the signer rules, a seed beside a Jade is reported before a
        // watch-only mark beside keys.
        std::string message;
        // Left unset where the message alone matters; the loop then skips the comparison of
        // causes.
        std::optional<std::string> cause = std::nullopt;
    };
    // 03 is the account kind, and 80 00 is the varint 0 in two bytes: 80 carries no value bits but
    // announces another byte. As bytes this key differs from 0300, so a file can hold both, yet
    // load decodes the same account from them.
    const std::string dup_key = "038000";  // P2wpkh again, in a longer form
    // The raw values are cut or wrong in one place. In 02c328 the length 2 is right, but c3 opens
    // a two-byte UTF-8 sequence that 28 cannot continue. In 0447413278 the four letters GA2x are
    // complete and the rest of the login is absent. The value 05 promises five characters and
    // holds none. From "no rows" on, single rows read well and the fault lies in the set, or in
    // the length of the entropy.
    Case cases[] = {
        // What a row holds.
        {"network 3", with(base_rows(), {raw("00", "03")}), "invalid NetworkValue",
         "invalid enum variant index 3"},
        {"empty network", with(base_rows(), {raw("00", "")}), "invalid NetworkValue",
         "Hit the end of buffer, expected more data"},
        {"empty seed", with(base_rows(), {raw("01", "")}), "invalid SeedValue",
         "Hit the end of buffer, expected more data"},
        {"seed kind 2", with(base_rows(), {raw("01", "0200")}), "invalid SeedValue",
         "invalid enum variant index 2"},
        {"Jade key not a key",
         with(base_rows(), {raw("02",
                                "0164"
                                "0478707562")}),
         "invalid JadeValue", "invalid extended public key"},
        {"account text not UTF-8", with(base_rows(), {raw("0301", "02c328")}),
         "invalid AccuntValue", "invalid UTF-8 in text"},
        {"account text no descriptor", with(base_rows(), {account_row(Account::P2shWpkh, "wpkh(")}),
         "invalid descriptor"},
        {"empty account value", with(base_rows(), {raw(dup_key, "")}), "invalid AccuntValue"},
        {"same account twice, both valid",
         with(base_rows(), {Row{h(dup_key), account_row(Account::P2wpkh).value}}),
         "duplicate account P2wpkh"},
        {"bitcoin account text cut", with(base_rows(), {raw("0402", "05")}),
         "invalid BtcAccountValue"},
        {"same bitcoin account twice",
         with(base_rows(),
              {btc_row(BtcAccount::P2tr), Row{h("048200"), btc_row(BtcAccount::P2tr).value}}),
         "duplicate bitcoin account P2tr"},
        {"AMP0 login cut", with(base_rows(), {raw("05", "0447413278")}), "invalid Amp0Value"},
        {"empty AMP2", with(base_rows(), {raw("06", "")}), "invalid Amp2Value"},
        {"AMP2 tag 2", with(base_rows(), {raw("06", "02")}), "invalid Amp2Value",
         "invalid option tag 2, expected 0 or 1"},
        // The set as a whole, checked in this order.
        {"no rows", {}, "no network"},
        {"no network", {seed_row(), account_row(Account::P2wpkh)}, "no network"},
        {"no network before no signer", {account_row(Account::P2wpkh)}, "no network"},
        {"no seed and no Jade",
         {network_row(), account_row(Account::P2wpkh)},
         "no seed and no Jade"},
        {"Jade and watch-only",
         {network_row(), jade_row(), watch_only_row(), account_row(Account::P2wpkh)},
         "a watch-only wallet with keys"},
        {"seed and Jade", with(base_rows(), {jade_row()}), "both a seed and a Jade are stored"},
        {"seed, Jade and watch-only", with(base_rows(), {jade_row(), watch_only_row()}),
         "both a seed and a Jade are stored"},
        {"seed and watch-only", with(base_rows(), {watch_only_row()}),
         "a watch-only wallet with keys"},
        {"locked seed and watch-only",
         {network_row(), locked_row(), watch_only_row(), account_row(Account::P2wpkh)},
         "a watch-only wallet with keys"},
        {"entropy of 15 bytes",
         {network_row(), seed_row(15), account_row(Account::P2wpkh)},
         "invalid entropy"},
        {"signer before AMP0", {network_row(), account_row(Account::Amp0)}, "no seed and no Jade"},
        {"AMP0 account without login", with(base_rows(), {account_row(Account::Amp0)}),
         "the AMP0 account state is missing"},
        {"AMP0 login without account, before the AMP2 and account rules",
         {network_row(), seed_row(), amp0_row(), amp2_entry(std::nullopt)},
         "the AMP0 account descriptor is missing"},
        {"AMP2 account without record", with(base_rows(), {account_row(Account::Amp2)}),
         "the AMP2 account state is missing"},
        {"AMP2 record without account, before the account rule",
         {network_row(), seed_row(), amp2_entry("w1")},
         "the AMP2 account descriptor is missing"},
        {"no accounts", {network_row(), seed_row()}, "no accounts found"},
        {"only remembering records",
         {network_row(), seed_row(), receive_index_entry(Account::P2wpkh, 3)},
         "no accounts found"},
    };
    for (auto& c : cases) {
        // load consumes the rows, which is why the cases are not const and each can be used once.
        const auto loaded = load(std::move(c.rows));
        ASSERT_FALSE(loaded) << c.name;
        EXPECT_EQ(loaded.error().what(), c.message) << c.name;
        if (c.cause) {
            EXPECT_EQ(loaded.error().cause, c.cause) << c.name;
        }
    }
}

TEST(WalletFileLoad, KeepsTheCauseOfEntropyAndDescriptorFailures) {
    // Checks that a cause is present without fixing its wording.
    const auto entropy = load({network_row(), seed_row(12), account_row(Account::P2wpkh)});
    ASSERT_FALSE(entropy);
    EXPECT_TRUE(entropy.error().cause && !entropy.error().cause->empty());
    // Here the cause has to be exactly the text the descriptor parser gives for the same input, so
    // load must pass it on unchanged.
    const auto descriptor = load(with(base_rows(), {account_row(Account::P2shWpkh, "elwpkh(")}));
    ASSERT_FALSE(descriptor);
    EXPECT_EQ(descriptor.error().cause,
              zorv_purse::descriptor::PurseDescriptor::from_str("elwpkh(").error().what());
}

// Every case adds one row to a valid wallet. The load has to succeed without that record, because
// losing a note or an index must not lock the user out of the wallet, and it has to log exactly
// the listed lines.
TEST(WalletFileLoad, SkipsBadRememberingRecordsWithTheirLogLine) {
    struct Case {
        const char* name;
        // Keys hold the kind and then their fields, with texts led by their length. A pipe key
        // such as 08 06 "liquid" 04 "lq1x" names the deposit chain and address, and its value
        // gives the destination in the same form.
        Row row;
        // Empty where the row has to be passed over in silence, either because its key cannot be
        // read or because an absent swap index is a valid value.
        std::vector<std::string> logged;
    };
    const std::string txid_text = testing::txid().to_string();
    const std::string txid_key = base::to_hex(testing::txid().span());
    // An order id of 64 digits. Peg keys hold it as characters, so its length byte is 40, which is
    // 64; the odd case adds one digit and uses 41 for 65.
    const std::string order = "00aa11bb22cc33dd44ee55ff66007711882299330044aa55bb66cc77dd88ee99";
    // The leading 01 counts one entry. The second group of 32 bytes is all ff, which is above the
    // order of the secp256k1 group and therefore no valid scalar.
    const std::string bad_blinder =
        "01" + std::string(64, '3') + std::string(64, 'f') + "05" + std::string(64, '0');
    // Varints carry seven bits a byte, lowest first. ffffffff1f holds 28 one bits and five more
    // from 1f, 33 in all, which is too many for a 32-bit index. The pipe length c801 is 72 + 128 =
    // 200, while six bytes follow it. The key 8f01 is the varint 143, a kind that load does not
    // know, although its first byte looks close to a known one. The cut key keeps 20 hex digits,
    // so 10 of the 32 bytes of a txid.
    const Case cases[] = {
        {"receive index with an empty value",
         raw("0a00", ""),
         {"invalid receive index record P2wpkh"}},
        {"bitcoin receive index past 32 bits",
         raw("0b02", "ffffffff1f"),
         {"invalid bitcoin receive index record P2tr"}},
        {"swap index tag 2", raw("0e0301", "02"), {"invalid swap address record Amp2"}},
        {"swap index empty", raw("0e0000", ""), {"invalid swap address record P2wpkh"}},
        {"swap index absent", raw("0e0000", "00"), {}},
        {"note not UTF-8",
         raw("0c" + txid_key, "01ff"),
         {"invalid transaction note record " + txid_text}},
        {"blinding factor out of range",
         raw("09" + txid_key, bad_blinder),
         {"invalid blinding factors record " + txid_text}},
        {"blinding factors cut",
         raw("09" + txid_key, "02" + std::string(64, '3')),
         {"invalid blinding factors record " + txid_text}},
        {"peg id not 64 digits", raw("0703" + hex_of("xyz"), "00"), {"invalid peg record xyz"}},
        {"peg id odd",
         raw("0741" + hex_of(order + "a"), "00"),
         {"invalid peg record " + order + "a"}},
        {"peg value with flag 2",
         raw("0740" + hex_of(order), "02"),
         {"invalid peg record " + order}},
        {"pipe chain in capitals",
         raw("0806" + hex_of("liquid") + "04" + hex_of("lq1x"), "06" + hex_of("Liquid") + "00"),
         {"invalid pipe record liquid/lq1x"}},
        {"pipe to an unknown chain",
         raw("0806" + hex_of("liquid") + "04" + hex_of("lq1x"), "07" + hex_of("bitcoin") + "00"),
         {"invalid pipe record liquid/lq1x"}},
        {"pipe to no chain",
         raw("0806" + hex_of("liquid") + "04" + hex_of("lq1x"), ""),
         {"invalid pipe record liquid/lq1x"}},
        {"pipe from an unknown chain",
         raw("0807" + hex_of("bitcoin") + "02" + hex_of("bc"), "04" + hex_of("tron") + "00"),
         {"invalid pipe record bitcoin/bc"}},
        {"pipe value longer than stored",
         raw("0804" + hex_of("tron") + "01" + hex_of("t"), "c801" + hex_of("liquid")),
         {"invalid pipe record tron/t"}},
        {"pipe from no chain",
         raw("080004" + hex_of("lq1x"), "04" + hex_of("tron") + "00"),
         {"invalid pipe record /lq1x"}},
        {"pipe to an empty chain name",
         raw("0806" + hex_of("liquid") + "04" + hex_of("lq1x"), "0004" + hex_of("abcd")),
         {"invalid pipe record liquid/lq1x"}},
        {"pipe address not UTF-8",
         raw("0806" + hex_of("liquid") + "04" + hex_of("lq1x"), "04" + hex_of("tron") + "02c328"),
         {"invalid pipe record liquid/lq1x"}},
        // The padding would complete a cut address with zero bytes.
        {"pipe address cut",
         raw("0806" + hex_of("liquid") + "04" + hex_of("lq1x"), "04" + hex_of("tron") + "0461"),
         {"invalid pipe record liquid/lq1x"}},
        {"pipe chain name cut",
         raw("0806" + hex_of("liquid") + "04" + hex_of("lq1x"), "06" + hex_of("liq")),
         {"invalid pipe record liquid/lq1x"}},
        {"pipe address holding U+0000",
         raw("0806" + hex_of("liquid") + "04" + hex_of("lq1x"), "04" + hex_of("tron") + "03610062"),
         {"invalid pipe record liquid/lq1x"}},
        // Keys that do not read are left out without a word.
        {"unknown kind", raw("0f", "00"), {}},
        {"unknown account kind", raw("0304", hex_of("anything")), {}},
        {"cut key", raw("0c" + txid_key.substr(0, 20), "00"), {}},
        {"empty key", raw("", "00"), {}},
        {"watch-only mark of a newer kind", raw("8f01", ""), {}},
    };
    for (const auto& c : cases) {
        base::log::ScopedCapture capture;
        const auto loaded = load(with(base_rows(), {Row{c.row.key, c.row.value}}));
        ASSERT_TRUE(loaded) << c.name << ": " << loaded.error().what();
        // The whole list is compared, so an extra line fails just as a missing one does.
        EXPECT_EQ(error_lines(capture.sink()), c.logged) << c.name;
        // The wallet itself is all there, and the bad record is not.
        EXPECT_EQ(loaded->accounts.size(), 1u) << c.name;
        EXPECT_TRUE(std::holds_alternative<bitcoin::Mnemonic>(loaded->signer)) << c.name;
        EXPECT_TRUE(loaded->pegs.empty() && loaded->pipes.empty() && loaded->tx_secrets.empty() &&
                    loaded->receive_indexes.empty() && loaded->btc_receive_indexes.empty() &&
                    loaded->swap_addresses.empty() && loaded->tx_memos.empty())
            << c.name;
    }
}

TEST(WalletFileLoad, ReadsTheRememberingRecords) {
    // The two ids differ at both ends, and the second has letters, which lets the upper-case key
    // further down be checked against it.
    const auto order_a = *velmarin_api::HashN<32>::from_hex(std::string(63, '0') + "1");
    const auto order_b = *velmarin_api::HashN<32>::from_hex(std::string(63, 'f') + "e");
    const PegValue peg_in{true, true, false, "pa", "ra", 1700000000000, "ff"};
    // The second blinding factor is zero. parse_scalar accepts it, unlike the all-ff one in the
    // test above, and it has to survive the way through the row.
    const elements::TxOutSecrets secrets{testing::fixed<elements::AssetId>(std::string(64, '1')),
                                         *secp::parse_scalar(Bytes(32, 0x22)), 7,
                                         *secp::parse_scalar(Bytes(32, 0))};
    const auto other_txid = testing::txid(std::string(64, 'e'));
    base::log::ScopedCapture capture;
    const auto loaded = load(
        with(base_rows(),
             {
                 peg_entry(Peg{order_a, peg_in}),
                 // Upper-case digits and a value written before the last two fields existed.
                 Row{h("0740" + hex_of(std::string(63, 'F') + "E")), h("000001"
                                                                       "0170"
                                                                       "0172")},
                 pipe_entry({ostrelle::Chain::Tron, "T9y", ostrelle::Chain::Liquid, "lq1dest"}),
                 raw("0806" + hex_of("liquid") + "04" + hex_of("lq1x"), "0474726f6e0461626364ffff"),
                 raw("0806" + hex_of("liquid") + "02" + hex_of("lq"), "06" + hex_of("liquid")),
                 tx_secrets_entry(testing::txid(), std::span(&secrets, 1)),
                 raw("09" + base::to_hex(other_txid.span()), ""),
                 receive_index_entry(Account::P2wpkh, 300),
                 receive_index_entry(Account::Amp2, 1),
                 btc_receive_index_entry(BtcAccount::P2tr, 9),
                 tx_memo_entry(testing::txid(), "rent"),
                 tx_memo_entry(other_txid, ""),
                 swap_address_entry(Account::P2wpkh, true, 5),
                 swap_address_entry(Account::P2wpkh, false, std::nullopt),
             }));
    ASSERT_TRUE(loaded) << loaded.error().what();
    // The shorter, longer and empty forms used here are all valid, so none of them may leave a
    // line in the log.
    EXPECT_TRUE(error_lines(capture.sink()).empty());

    // The value of the second peg reads as three flags 00 00 01, then 01 70 for "p" and 01 72 for
    // "r". It ends there, and the number and the bytes that would follow come back as 0 and empty.
    EXPECT_EQ(loaded->pegs, (std::vector<Peg>{
                                Peg{order_a, peg_in},
                                Peg{order_b, PegValue{false, false, true, "p", "r", 0, {}}},
                            }));
    // The pipes keep the order of their rows. In the second value 04 "tron" 04 "abcd" is complete
    // and the trailing ffff is ignored. The third value ends after the chain name and gives an
    // empty address, whereas an address that starts and is then cut counts as invalid.
    EXPECT_EQ(loaded->pipes, (std::vector<ostrelle::Pipe>{
                                 {ostrelle::Chain::Tron, "T9y", ostrelle::Chain::Liquid, "lq1dest"},
                                 {ostrelle::Chain::Liquid, "lq1x", ostrelle::Chain::Tron, "abcd"},
                                 {ostrelle::Chain::Liquid, "lq", ostrelle::Chain::Liquid, ""},
                             }));
    // An empty value means a transaction without secrets and keeps its entry in the map.
    EXPECT_EQ(loaded->tx_secrets, (std::map<bitcoin::Txid, std::vector<elements::TxOutSecrets>>{
                                      {testing::txid(), {secrets}},
                                      {other_txid, {}},
                                  }));
    EXPECT_EQ(loaded->receive_indexes,
              (std::map<Account, std::uint32_t>{{Account::P2wpkh, 300}, {Account::Amp2, 1}}));
    EXPECT_EQ(loaded->btc_receive_indexes,
              (std::map<BtcAccount, std::uint32_t>{{BtcAccount::P2tr, 9}}));
    // The empty note, in contrast to the empty list of secrets above, leaves no entry.
    EXPECT_EQ(loaded->tx_memos,
              (std::map<std::string, std::string>{{testing::txid().to_string(), "rent"}}));
    // The flag is part of the key, so the same account can have one index for each value of it.
    // The record without an index leaves no entry.
    EXPECT_EQ(loaded->swap_addresses,
              (std::map<std::pair<Account, bool>, std::uint32_t>{{{Account::P2wpkh, true}, 5}}));
}

// The keys 8000, 8a0000, 8c00 and 8e000200 spell the kinds 00, 0a, 0c and 0e with a two-byte
// varint. They are different byte strings from the short forms, so both can stand in one file, and
// load has to settle which one counts.
TEST(WalletFileLoad, ALaterRecordOfTheSameKeyWins) {
    // Only another encoding of the same key can repeat it: a longer varint of its index.
    const auto loaded =
        load(with(base_rows(), {
                                   raw("00", "00"),
                                   raw("8000", "02"),
                                   receive_index_entry(Account::P2wpkh, 4),
                                   raw("8a0000", "05"),
                                   tx_memo_entry(testing::txid(), "old"),
                                   Row{h("8c00" + base::to_hex(testing::txid().span())), h("00")},
                                   swap_address_entry(Account::Amp0, false, 2),
                                   raw("8e000200", "00"),
                               }));
    ASSERT_TRUE(loaded) << loaded.error().what();
    EXPECT_EQ(loaded->network, Network::Regtest);
    EXPECT_EQ(loaded->receive_indexes.at(Account::P2wpkh), 5u);
    // An empty note and an absent swap index take the place of deleting the record.
    EXPECT_TRUE(loaded->tx_memos.empty());
    EXPECT_TRUE(loaded->swap_addresses.empty());
}

// Stores pipes into a saved wallet file the way the running program does, through the
// key-value manager, and opens the file again.
TEST(WalletFileLoad, PipesStoredThroughTheManagerComeBackFromTheFile) {
    testing_temp_dir::TempDir dir;
    const auto path = dir / "wallet.vmk";
    auto rows = save(software_wallet());
    ASSERT_TRUE(rows) << rows.error().what();
    const ostrelle::Pipe send{ostrelle::Chain::Liquid, "lq1qqdeposit", ostrelle::Chain::Tron,
                              "TA4Y62o6YC2Zsck9rZVGTvqW1AQ7X9zTnj"};
    const ostrelle::Pipe receive{ostrelle::Chain::Solana,
                                 "7kuT1dfMhUysWcLEV1eYk8ir7RTjszHmsUdrrPQNThcv",
                                 ostrelle::Chain::Liquid, "lq1qqfirst"};
    // Only the destination differs from receive. The key of a pipe is made from its deposit side,
    // so this update replaces the row of receive instead of adding another.
    ostrelle::Pipe again = receive;
    again.destination_address = "lq1qqsecond";

    using Log = testing::AnswerLog<kv_man::ReqId, kv_man::Result>;
    Log log;
    {
        kv_man::KvManager manager(log.callback());
        manager.send(1, kv_man::Save{path, std::move(*rows)});
        // The later requests need the database id, which comes with this answer, so Save is the
        // one request that has to be awaited before going on.
        ASSERT_TRUE(log.wait_for(1));
        const auto saved = log.take().at(0).result;
        ASSERT_TRUE(saved) << saved.error().what();
        const kv_man::DbId db = std::get<kv_man::Saved>(*saved).db;
        // The remaining requests go out without waiting: three updates with ids 2 to 4, Close with
        // 5 and Open with 6, hence the five answers awaited below. Open finds all the pipes only
        // if the manager handles requests in the order they were sent.
        kv_man::ReqId id = 2;
        for (const auto& pipe : {send, receive, again}) {
            auto row = pipe_entry(pipe);
            manager.send(id++, kv_man::Update{db, std::move(row.key), std::move(row.value)});
        }
        manager.send(id++, kv_man::Close{db});
        manager.send(id++, kv_man::Open{path});
        ASSERT_TRUE(log.wait_for(5));
        auto answers = log.take();
        for (const auto& answer : answers) {
            ASSERT_TRUE(answer.result) << answer.result.error().what();
        }
        // rows gave its contents to Save and now takes those read from the file. Open was sent
        // last, so its answer is the last one.
        rows = std::move(std::get<kv_man::Opened>(*answers.back().result).rows);
        std::move(manager).shutdown();
    }
    base::log::ScopedCapture capture;
    const auto loaded = load(std::move(*rows));
    ASSERT_TRUE(loaded) << loaded.error().what();
    EXPECT_TRUE(error_lines(capture.sink()).empty());
    // One record per deposit side, the later destination kept, in the file's key order ("tron",
    // "solana" and "liquid" sort by their length bytes first).
    EXPECT_EQ(loaded->pipes, (std::vector<ostrelle::Pipe>{send, again}));
}

// ---- files changed by hand ----------------------------------------------------------------

// Runs `sql` on the wallet file at `path`, as another program would.
void edit_file(const std::filesystem::path& path, const std::string& sql) {
    // Opened without the create flag, so a wrong path is an error and does not leave a new empty
    // database behind. The ASSERT macros below leave this helper, not the test that calls it.
    auto db = sqlite::Connection::open(path, sqlite::OpenMode::ReadWrite);
    ASSERT_TRUE(db) << db.error().what();
    auto done = db->exec(sql);
    ASSERT_TRUE(done) << done.error().what();
}

TEST(WalletFileLoad, AFileCorruptedByHandLoadsWithItsErrors) {
    struct Case {
        const char* name;
        std::string sql;
        std::optional<std::string> failure;  // else the load succeeds, logging `logged`
        std::vector<std::string> logged = {};
    };
    // The values stay valid for SQLite and break only when load decodes them. 0010 announces 16
    // bytes of entropy and has none. The garbled descriptor announces ten characters, ct(x1234)),
    // which are readable text but no descriptor. In ffffffffff every byte asks for another, so the
    // varint never ends.
    const Case cases[] = {
        {"seed cut", "UPDATE kv SET v = X'0010' WHERE k = X'01'", "invalid SeedValue"},
        {"network out of range", "UPDATE kv SET v = X'07' WHERE k = X'00'", "invalid NetworkValue"},
        {"descriptor garbled", "UPDATE kv SET v = X'0a6374287831323334292929' WHERE k = X'0300'",
         "invalid descriptor"},
        {"network row gone", "DELETE FROM kv WHERE k = X'00'", "no network"},
        {"watch-only mark added", "INSERT INTO kv VALUES (X'0d', X'')",
         "a watch-only wallet with keys"},
        {"garbage index added",
         "INSERT INTO kv VALUES (X'0a01', X'ffffffffff')",
         std::nullopt,
         {"invalid receive index record P2shWpkh"}},
        {"unknown row added", "INSERT INTO kv VALUES (X'2a', X'0102')", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing_temp_dir::TempDir dir;
        auto rows = save(software_wallet());
        ASSERT_TRUE(rows);
        const auto path = dir / "wallet.vmk";
        // The file is closed before the SQL runs, so the edit meets no other open connection, as
        // when a user changes a wallet that is not in use.
        std::move(*kvdb::KvDb::save(path, std::move(*rows))).close();
        edit_file(path, c.sql);

        auto opened = kvdb::KvDb::open(path);
        ASSERT_TRUE(opened) << opened.error().what();
        // The capture starts after the file is written and opened, so that the lines compared are
        // those of load.
        base::log::ScopedCapture capture;
        const auto loaded = load(std::move(opened->rows));
        if (c.failure) {
            ASSERT_FALSE(loaded);
            EXPECT_EQ(loaded.error().what(), *c.failure);
        } else {
            ASSERT_TRUE(loaded) << loaded.error().what();
            EXPECT_EQ(error_lines(capture.sink()), c.logged);
        }
    }
}

TEST(WalletFileLoad, DamagedRowsNeverBreakTheLoad) {
    NewWallet wallet = software_wallet();
    wallet.accounts.emplace(Account::Amp2, testing::descriptor(testing::kMultiText));
    wallet.btc_accounts.emplace(BtcAccount::P2tr, testing::kBtcTrText);
    auto saved = save(wallet);
    ASSERT_TRUE(saved);
    Rows rows = std::move(*saved);
    // Adds remembering records to the defining ones, so that the damage also meets the rows that
    // load may drop instead of failing.
    rows.push_back(tx_memo_entry(testing::txid(), "note"));
    rows.push_back(pipe_entry({ostrelle::Chain::Tron, "T9y", ostrelle::Chain::Liquid, "lq1"}));
    rows.push_back(peg_entry(Peg{*velmarin_api::HashN<32>::from_hex(std::string(64, '7')),
                                 PegValue{true, true, true, "a", "b", 3, "c"}}));
    // An unchanged copy of the rows. Each load works on its own copy of these, so one change never
    // adds to the next.
    const Rows original = [&] {
        Rows copy;
        for (const auto& row : rows) copy.push_back(Row{row.key, row.value});
        return copy;
    }();

    // Every row cut at every length, and every byte of it replaced, one change at a time: each
    // load gives a wallet or an error.
    base::log::ScopedCapture quiet;
    std::size_t loads = 0;
    // Loads the full set with a single row exchanged. A success is accepted whatever it contains,
    // since many changes still give a valid wallet; a failure has to bring a message.
    auto try_load = [&](std::size_t index, Row damaged) {
        Rows copy;
        for (std::size_t k = 0; k < original.size(); ++k) {
            copy.push_back(k == index ? damaged : Row{original[k].key, original[k].value});
        }
        auto loaded = load(std::move(copy));
        if (!loaded) {
            EXPECT_FALSE(loaded.error().what().empty());
        }
        ++loads;
    };
    for (std::size_t index = 0; index < original.size(); ++index) {
        const Row& row = original[index];
        // The cut runs from 0, an empty value, to one byte short of the whole, so the undamaged
        // row is not among them.
        for (std::size_t cut = 0; cut < row.value.size(); ++cut) {
            try_load(index, Row{row.key, Bytes(row.value.begin(), row.value.begin() + cut)});
        }
        for (std::size_t cut = 0; cut < row.key.size(); ++cut) {
            try_load(index, Row{Bytes(row.key.begin(), row.key.begin() + cut), row.value});
        }
        for (std::size_t at = 0; at < row.value.size(); ++at) {
            // The three bytes upset different readers: 00 is a zero length or index, 80 is a
            // varint byte that asks for another, and ff never occurs in UTF-8. A byte that already
            // has the value leaves the row as it was, which does no harm here.
            for (std::uint8_t b : {std::uint8_t{0x00}, std::uint8_t{0x80}, std::uint8_t{0xff}}) {
                Row damaged{row.key, row.value};
                damaged.value[at] = b;
                try_load(index, std::move(damaged));
            }
        }
    }
    // Shows that the loops really ran, as the checks in try_load would also pass if it were never
    // called.
    EXPECT_GT(loads, original.size());
}

}  // namespace
}  // namespace velmarin_wallet::wallet_file
