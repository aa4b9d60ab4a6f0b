/*
 * Checks both directions between the settings in memory and their key-value rows. Reading folds
 * rows in the order given into a default Settings, where a row that does not decode leaves the
 * fields as they were. Writing goes through setters that change the field and append a database
 * effect, while the static update appends the effect alone. The last test joins the two by sending
 * the effects to a database file, reopening it and comparing what is read with what was set.
 */
#include "velmarin_desktop/src/model/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/src/hex.h"
#include "platform/base/src/log.h"
#include "platform/codec/src/compact/codec.h"
#include "testing/support/temp_dir/src/temp_dir.h"

namespace velmarin_desktop::model::settings {
namespace {

using velmarin_wallet::electrum_server::Address;
using velmarin_wallet::electrum_server::Chain;
using velmarin_wallet::electrum_server::Preset;
using velmarin_wallet::network::Network;
using velmarin_wallet::settings_db::Item;

// Both strings must be valid hex, because the parsed results are dereferenced without a check.
Item row(std::string_view key_hex, std::string_view value_hex) {
    return Item{*base::from_hex(key_hex), *base::from_hex(value_hex)};
}

TEST(Settings, EmptyDatabaseGivesTheDefaults) {
    const Settings settings = Settings::from_items({});
    EXPECT_FALSE(settings.terms_accepted);
    EXPECT_TRUE(settings.open_wallets.empty());
    EXPECT_EQ(settings.currency, std::nullopt);
    // No row at all gives no proxy, which differs from a row with an empty value: that one gives a
    // proxy that is off.
    EXPECT_EQ(settings.proxy, std::nullopt);
    EXPECT_FALSE(settings.country_restrictions_dismissed);
    EXPECT_EQ(settings.language, std::nullopt);
    EXPECT_TRUE(settings.electrum_servers.choices().empty());
}

// Each row read alone: what it sets, and what it logs when it is refused.
TEST(Settings, ReadsEachEntryAndSkipsWhatDoesNotDecode) {
    struct Case {
        const char* name;
        const char* key;
        const char* value;
        Settings expected;
        const char* log;  // a fragment of the one record, or "" for none
    };
    // Each expected value is a default Settings with one field changed, so the comparison also
    // shows that a row leaves the other fields alone.
    Settings terms;
    terms.terms_accepted = true;
    Settings dismissed;
    dismissed.country_restrictions_dismissed = true;
    Settings wallets;
    wallets.open_wallets = {"/w/a.db", "b"};
    Settings currency;
    currency.currency = "EUR";
    Settings proxy_on;
    proxy_on.proxy = ProxyValue{true, ""};
    Settings proxy_off;
    proxy_off.proxy = ProxyValue{false, ""};
    Settings proxy_full;
    proxy_full.proxy = ProxyValue{true, "127.0.0.1:9050"};
    Settings one_wallet;
    one_wallet.open_wallets = {"a.vmk"};
    Settings custom;
    custom.electrum_servers.set(Network::Mainnet, Chain::Liquid, Address{"h", 50002, true});
    Settings english;
    english.language = "en";
    Settings servers;
    servers.electrum_servers.set(Network::Testnet, Chain::Bitcoin, Preset::TestnetExplorer);
    servers.electrum_servers.set(Network::Mainnet, Chain::Liquid,
                                 Address{"e.example", 50002, true});
    // Keys hold an enum index, and texts and lists start with their length: 02 07 announces two
    // wallets and a text of 7 bytes, then ends. Numbers are stored 7 bits per byte, lowest first,
    // so d2 86 03 is 82 + 6 * 128 + 3 * 16384 = 50002. In the over-long key the fifth byte starts
    // at bit 28, so its 0x10 lands on bit 32, past a 32-bit index. An unknown language is dropped
    // without a log record, unlike the values that fail to decode.
    const Case cases[] = {
        {"terms", "00", "", terms, ""},
        {"terms with content", "00", "ff01", terms, ""},
        {"dismissed", "04", "", dismissed, ""},
        {"wallets", "01",
         "02072f772f612e646201"
         "62",
         wallets, ""},
        {"one wallet", "01", "0105612e766d6b", one_wallet, ""},
        {"no wallets", "01", "00", {}, ""},
        {"wallets cut short", "01", "0207", {}, "invalid OpenWallets value: Hit the end"},
        {"currency", "02", "03455552", currency, ""},
        {"currency not UTF-8", "02", "01ff", {}, "invalid Currency value: invalid UTF-8"},
        {"proxy single byte", "03", "01", proxy_on, ""},
        {"proxy empty", "03", "", proxy_off, ""},
        {"proxy full", "03", "010e3132372e302e302e313a39303530", proxy_full, ""},
        {"proxy bad flag", "03", "02", {}, "invalid Proxy value: invalid flag byte 2"},
        {"language", "05", "02656e", english, ""},
        {"language unknown", "05", "027a7a", {}, ""},
        {"servers", "06",
         "02"
         "000001"
         "09652e6578616d706c65"
         "d28603"
         "01"  // mainnet Liquid custom
         "010100"
         "02",  // testnet Bitcoin preset 2
         servers, ""},
        {"servers custom", "06",
         "0100000101"
         "68"
         "d28603"
         "01",
         custom, ""},
        {"servers network 3",
         "06",
         "01030000"
         "01",
         {},
         "invalid ElectrumServers value"},
        {"key 7", "07", "", {}, "invalid key: invalid enum variant index 7"},
        {"empty key", "", "", {}, "invalid key: Hit the end of buffer"},
        {"over-long key", "8080808010", "", {}, "invalid key:"},
        {"six-byte key", "808080808000", "", {}, "invalid key:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh capture per case keeps the records of earlier rows out of the count below.
        base::log::ScopedCapture capture;
        const Item items[] = {row(c.key, c.value)};
        EXPECT_EQ(Settings::from_items(items), c.expected);
        const auto records = capture.sink().records();
        // The view compares the characters; comparing the two pointers would not tell whether the
        // text is empty.
        if (std::string_view(c.log).empty()) {
            EXPECT_TRUE(records.empty()) << capture.sink().text();
        } else {
            // The count must hold before the first record is indexed, so a mismatch ends the test
            // here.
            ASSERT_EQ(records.size(), 1u) << capture.sink().text();
            EXPECT_NE(records[0].message.find(c.log), std::string::npos) << records[0].message;
            EXPECT_EQ(records[0].target, "velmarin_desktop::model::settings");
        }
    }
}

TEST(Settings, ARefusedRowKeepsTheEarlierValue) {
    // The second key still names the currency, as its tag 02 is followed by a spare byte, but its
    // value is one byte of invalid UTF-8.
    const Item items[] = {row("02", "03455552"), row("0280", "01ff")};
    EXPECT_EQ(Settings::from_items(items).currency, "EUR");
}

// A key with bytes after its tag names the same entry: the later row in key order wins.
TEST(Settings, TheLaterRowOfATagWins) {
    // from_items is handed the rows directly here, so the array itself has to be in key order.
    const Item items[] = {row("02", "03455552"), row("0200", "03434846")};
    EXPECT_EQ(Settings::from_items(items).currency, "CHF");
}

TEST(Settings, SettersWriteWholeEntriesWithRequestIdZero) {
    Settings settings;
    Effects effects;
    // An empty list is still written, as the single count byte 00, so that it replaces a longer
    // list stored before.
    settings.update_wallets(effects, {});
    settings.update_wallets(effects, {"a.vmk"});
    settings.set_currency(effects, "CHF");
    settings.set_currency(effects, "EUR");
    settings.set_proxy(effects, ProxyValue{true, "h:1"});
    settings.set_language(effects, "en");
    velmarin_wallet::electrum_server::Servers servers;
    servers.set(Network::Testnet, Chain::Bitcoin, Preset::TestnetExplorer);
    settings.set_electrum_servers(effects, servers);
    // update is static and has no Settings to change: it queues the row and leaves terms_accepted
    // as it was.
    Settings::update(effects, SettingsKey::TermsAccepted, {});

    // One entry per call, in call order: the two currency writes both appear, as nothing merges
    // them.
    const std::pair<const char*, const char*> written[] = {
        {"01", "00"},         {"01", "0105612e766d6b"}, {"02", "03434846"},   {"02", "03455552"},
        {"03", "0103683a31"}, {"05", "02656e"},         {"06", "0101010002"}, {"00", ""},
    };
    // The sizes must match first, since the loop indexes written by the position of the effect.
    ASSERT_EQ(effects.size(), std::size(written));
    for (std::size_t k = 0; k < effects.size(); ++k) {
        const auto& write = std::get<effect::SettingsDb>(effects[k]);
        EXPECT_EQ(write.id, 0u);
        EXPECT_EQ(base::to_hex(write.item.k), written[k].first) << k;
        EXPECT_EQ(base::to_hex(write.item.v), written[k].second) << k;
    }
    EXPECT_EQ(settings.currency, "EUR");
    EXPECT_EQ(settings.electrum_servers, servers);
}

// What the setters write reads back the same from a real settings database.
TEST(Settings, RoundTripsThroughTheSettingsDatabase) {
    testing_temp_dir::TempDir dir;
    Settings settings;
    Effects effects;
    // These two calls queue rows without touching settings, so the flags are set by hand below to
    // match what will be read back.
    Settings::update(effects, SettingsKey::TermsAccepted, {});
    Settings::update(effects, SettingsKey::CountryRestrictionsDismissed, {});
    settings.terms_accepted = true;
    settings.country_restrictions_dismissed = true;
    settings.update_wallets(effects, {"/home/u/one.db", "/home/u/two.db"});
    settings.set_currency(effects, "USD");
    settings.set_currency(effects, "EUR");
    // A proxy that is off keeps its address, which must survive the round trip too.
    settings.set_proxy(effects, ProxyValue{false, "127.0.0.1:9050"});
    settings.set_language(effects, "en");
    velmarin_wallet::electrum_server::Servers servers;
    servers.set(Network::Mainnet, Chain::Bitcoin, Address{"10.0.0.1", 50001, false});
    settings.set_electrum_servers(effects, servers);
    {
        auto started = velmarin_wallet::settings_db::SettingsDb::start(dir.path() / "settings.db",
                                                                       [](auto, auto) {});
        ASSERT_TRUE(started) << started.error().what();
        for (auto& e : effects) {
            auto& write = std::get<effect::SettingsDb>(e);
            // The items are moved out, so effects must not be read for its rows after this loop.
            started->db.send(write.id, std::move(write.item));
        }
        // The first database is shut down before the same path is opened again, so the rows
        // compared below are those read at the second start.
        std::move(started->db).shutdown();
    }
    auto reopened = velmarin_wallet::settings_db::SettingsDb::start(dir.path() / "settings.db",
                                                                    [](auto, auto) {});
    ASSERT_TRUE(reopened);
    // Eight writes leave seven rows, because the two currency writes share a key and the later
    // one, EUR, replaces USD.
    EXPECT_EQ(reopened->items.size(), 7u);
    EXPECT_EQ(Settings::from_items(reopened->items), settings);
    std::move(reopened->db).shutdown();
}

}  // namespace
}  // namespace velmarin_desktop::model::settings
