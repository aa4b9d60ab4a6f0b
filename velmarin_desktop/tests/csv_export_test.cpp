// The CSV file of the history, byte for byte: one fixture wallet per case written in both layouts
// and compared with its golden file, every golden read back by a small RFC 4180 reader, and the
// cell rules, the guard against formulas and the proposed file name.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "platform/base/src/file.h"
#include "velmarin_desktop/src/model/transactions/csv.h"
#include "velmarin_desktop/tests/tx_list_fixture.h"
#include "velmarin_wallet/src/asset_registry/meta.h"

namespace velmarin_desktop::model::transactions::csv {
namespace {

using namespace testing;
using velmarin_wallet::asset_registry::AssetMeta;

constexpr std::uint64_t kT0 = 1'700'000'000;  // 2023-11-14 22:13:20 UTC

// An empty name gives the directory itself, which the read-back test relies on to list the golden
// files.
std::filesystem::path golden(const std::string& name) {
    return std::filesystem::path(VELMARIN_SOURCE_DIR) /
           "velmarin_desktop/tests/golden/history_csv" / name;
}

// A file that cannot be read fails the test but still returns an empty string, so the caller goes
// on to its remaining files. The content is taken as bytes, which keeps CR LF intact for the
// comparison.
std::string read_golden(const std::string& name) {
    const auto bytes = base::read_file(golden(name));
    EXPECT_TRUE(bytes.has_value()) << golden(name);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// RFC 4180: records end with CR LF; a field is either free of quotes, commas, CR and LF, or
// quoted, with each inner quote doubled. Anything else is an error, as is a last record without
// its CR LF.
std::optional<std::vector<std::vector<std::string>>> read_csv(std::string_view text) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    std::size_t at = 0;
    // Each turn reads one field and the separator behind it. A comma leaves the record open for
    // another field, and CR LF completes it.
    while (at < text.size()) {
        if (text[at] == '"') {
            ++at;
            while (true) {
                if (at >= text.size()) return std::nullopt;
                if (text[at] == '"') {
                    // Inside quotes, two quotes in a row stand for one character and a single
                    // quote ends the field: "a""b" in the file becomes a"b.
                    if (at + 1 < text.size() && text[at + 1] == '"') {
                        field.push_back('"');
                        at += 2;
                        continue;
                    }
                    ++at;
                    break;
                }
                field.push_back(text[at++]);
            }
        } else {
            while (at < text.size() && text[at] != ',' && text[at] != '\r') {
                // A quote after the start of a plain field, or an LF without its CR, makes the
                // whole text invalid instead of being taken as content.
                if (text[at] == '"' || text[at] == '\n') return std::nullopt;
                field.push_back(text[at++]);
            }
        }
        // The field ran up to the end of the text, so the CR LF that must close its record is
        // absent.
        if (at >= text.size()) return std::nullopt;
        if (text[at] == ',') {
            record.push_back(std::move(field));
            // A moved-from string has an unspecified value, so it is cleared before the next field
            // is appended to it.
            field.clear();
            ++at;
            continue;
        }
        // Also rejects text after a closing quote, as in "a"b, and a CR that has no LF behind it.
        if (text.substr(at, 2) != "\r\n") return std::nullopt;
        at += 2;
        record.push_back(std::move(field));
        field.clear();
        records.push_back(std::move(record));
        record.clear();
    }
    // Empty text gives no records and is not an error here; a caller that needs at least one has
    // to check for it.
    return records;
}

AssetMeta meta(const elements::AssetId& id, std::optional<std::string> ticker,
               std::uint8_t precision, std::string domain) {
    // The name comes from the first four characters of the id, so it differs from the ticker, and
    // a file that showed the name in its place would not match.
    auto record =
        build::asset_meta(id, "Asset " + id.to_string().substr(0, 4), std::move(ticker), precision);
    record.domain = std::move(domain);
    return record;
}

// One fixture wallet: its transactions, memos and the registry of its network (mainnet).
struct Case {
    std::string name;  // the golden files' stem
    std::vector<zorv::TxInfo> liquid;
    std::vector<bdk::TxInfo> bitcoin;
    std::map<std::string, std::string> memos;
    std::vector<AssetMeta> registry;
};

std::vector<Case> cases() {
    using build::asset;
    using build::txid;
    // A confirmed transaction with a single L-BTC amount, for cases in which just the id, the
    // amount or the time matters.
    const auto received = [](std::uint8_t id, std::int64_t amount, std::uint64_t time) {
        return liquid(txid(id), {{lbtc(), amount}}, 250, 10, time);
    };
    const AssetMeta usdt = meta(asset(0x31), "USDt", 2, "tether.to");
    const AssetMeta eurx = meta(asset(0x32), "EURx", 2, "eurx.example");
    AssetMeta flagged = meta(asset(0x3a), "SCAM", 2, "scam.example");
    flagged.flags.delisted = true;

    std::vector<Case> out;
    // With no transactions the files must still hold a record, because the read-back test refuses
    // a golden without one.
    out.push_back({"empty", {}, {}, {}, {}});
    out.push_back({"all_zero", {liquid(txid(0xa1), {{lbtc(), 0}}, 250, 10, kT0)}, {}, {}, {}});
    out.push_back({"three_assets",
                   {liquid(txid(0xb1), {{lbtc(), 100'000}, {asset(0x31), -500}, {asset(0x32), -7}},
                           250, 10, kT0)},
                   {bitcoin_record(txid(0xb2), 0, 20'000, 141, 800'000, kT0 + 60)},
                   {},
                   {usdt, eurx}});
    // 0x31 and 0x33 have the same ticker under different domains, 0x35 differs from them in letter
    // case and has no domain, and the ticker of 0x34 is its own.
    out.push_back(
        {"shared_ticker",
         {liquid(txid(0xc1),
                 {{asset(0x31), 100}, {asset(0x33), 200}, {asset(0x34), 300}, {asset(0x35), 400}},
                 250, 10, kT0)},
         {},
         {},
         {usdt, meta(asset(0x33), "USDt", 2, "other-tether.example"),
          meta(asset(0x34), "EURx", 2, "eurx.example"), meta(asset(0x35), "usdt", 2, "")}});
    // Tickers and domains alike begin with characters that could start a formula, and 0x36 and
    // 0x38 also share one ticker.
    out.push_back(
        {"formula_texts",
         {liquid(txid(0xd1), {{asset(0x36), 1}, {asset(0x37), 2}, {asset(0x38), 3}}, 250, 10, kT0)},
         {},
         {},
         {meta(asset(0x36), "=SUM(A1)", 1, "+evil.example"),
          meta(asset(0x37), "+X", 1, "@home.example"),
          meta(asset(0x38), "=SUM(A1)", 1, "-dash.example")}});
    const std::string memos[] = {
        "coffee, beans",      "say \"hi\"",
        "line one\nline two", "=HYPERLINK(\"http://evil.invalid\",\"click\")",
        "\ttab first",        "@SUM(1+1)",
        "plain note"};
    Case memo_case{"memos", {}, {}, {}, {}};
    for (std::uint8_t i = 0; i < std::size(memos); ++i) {
        // Times lie a minute apart, so the order of the rows is settled by time and the read-back
        // test can expect the memos in the order of this array.
        memo_case.liquid.push_back(received(0xe1 + i, 1'000, kT0 + 60u * i));
        memo_case.memos[txid(0xe1 + i).to_string()] = memos[i];
    }
    out.push_back(std::move(memo_case));
    // At precision 0 the raw amount -42 already means 42 whole units, next to an L-BTC amount that
    // has decimals.
    out.push_back({"precision_zero",
                   {liquid(txid(0xf1), {{asset(0x39), -42}, {lbtc(), -250}}, 250, 10, kT0)},
                   {},
                   {},
                   {meta(asset(0x39), "PTS", 0, "points.example")}});
    // Three ways to lack a usable registry entry: 0x3a is registered but delisted, 0x3b is not
    // registered, and 0x3c is registered without a ticker.
    out.push_back(
        {"flagged",
         {liquid(txid(0x61), {{asset(0x3a), 1234}, {asset(0x3b), 5}, {asset(0x3c), 7'000}}, 250, 10,
                 kT0)},
         {},
         {},
         {flagged, meta(asset(0x3c), std::nullopt, 3, "noticker.example")}});
    // The records go in out of order: the later of the two timed ones comes first, and one Liquid
    // and one Bitcoin record have no time at all.
    out.push_back({"unconfirmed_last",
                   {received(0x71, 1'000, kT0 + 120), liquid(txid(0x03), {{lbtc(), 1'000}}, 250),
                    received(0x73, 1'000, kT0)},
                   {bitcoin_record(txid(0x02), 0, 2'000)},
                   {},
                   {}});
    // In stored-byte order the txids go the other way round.
    out.push_back({"equal_times",
                   {liquid(testing::txid(0x01, 0xff), {{lbtc(), 3'000}}, 250, 10, kT0),
                    liquid(testing::txid(0x02, 0x00), {{lbtc(), 1'000}}, 250, 10, kT0)},
                   {bitcoin_record(testing::txid(0x03, 0x80), 0, 2'000, 141, 800'000, kT0)},
                   {},
                   {}});
    // One ordinary time stands beside the largest signed and the largest unsigned 64-bit value;
    // the latter would turn into -1 if it were cast to a signed number.
    out.push_back({"out_of_range",
                   {received(0x81, 1'000, kT0),
                    received(0x82, 2'000,
                             static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))},
                   {bitcoin_record(txid(0x83), 0, 3'000, 141, 800'000,
                                   std::numeric_limits<std::uint64_t>::max())},
                   {},
                   {}});
    return out;
}

struct CsvExport : ::testing::Test {
    Harness h{accepted()};
    Model& m = h.model();

    std::string write(const Case& c, ui::CsvFormat format) {
        build::registry(m, Network::Mainnet, c.registry);
        wallet::Wallet w = open_wallet();
        w.tx_memos = c.memos;
        // A name in front of :: is looked up without regard to functions, so build::registry above
        // is the test helper, while this plain build is the exporter being tested. Liquid and
        // Bitcoin records are merged separately before they go in.
        return build(m, w, tx_list::merge_liquid(c.liquid), tx_list::merge_bitcoin(c.bitcoin),
                     local_zone, format);
    }
};

TEST_F(CsvExport, EachFixtureWalletGivesItsGoldenFilesInBothLayouts) {
    for (const Case& c : cases()) {
        for (const auto& [format, layout] :
             {std::pair{ui::CsvFormat::AssetLines, ".lines.csv"},
              std::pair{ui::CsvFormat::AssetColumns, ".columns.csv"}}) {
            const std::string name = c.name + layout;
            SCOPED_TRACE(name);
            EXPECT_EQ(write(c, format), read_golden(name));
        }
    }
}

TEST_F(CsvExport, EveryGoldenReadsBackToTheCellsItWasWrittenFrom) {
    std::size_t files = 0;
    // Goes through the directory and not through cases(), so a golden file that no case writes any
    // more is still read and checked.
    for (const auto& entry : std::filesystem::directory_iterator(golden(""))) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        const std::string text = read_golden(name);
        EXPECT_FALSE(text.starts_with("\xEF\xBB\xBF"));
        const auto records = read_csv(text);
        ASSERT_TRUE(records.has_value());
        ASSERT_FALSE(records->empty());
        std::string again;
        for (const auto& record : *records) {
            // Each record must be as wide as the first one, which keeps the columns aligned.
            EXPECT_EQ(record.size(), records->front().size());
            push_line(again, record);
        }
        // Writing the cells again must give the same bytes. This is stricter than reading alone: a
        // needlessly quoted cell would be read without error but come back without its quotes.
        EXPECT_EQ(again, text);
        ++files;
    }
    // An empty directory would otherwise pass, because the loop would have checked nothing.
    EXPECT_GT(files, 0u);

    // What a spreadsheet gets from the memos: the texts as typed, a formula made harmless.
    const auto records = read_csv(read_golden("memos.lines.csv"));
    ASSERT_TRUE(records);
    std::vector<std::string> memos;
    // Record 0 holds the headings and the memo is the last column. Each of these transactions
    // moves one asset, so it takes one line in this layout.
    for (std::size_t i = 1; i < records->size(); ++i) memos.push_back((*records)[i].back());
    EXPECT_EQ(memos, (std::vector<std::string>{"coffee, beans", "say \"hi\"", "line one\nline two",
                                               "'=HYPERLINK(\"http://evil.invalid\",\"click\")",
                                               "'\ttab first", "'@SUM(1+1)", "plain note"}));
}

TEST_F(CsvExport, TimesAreThoseOfTheLocalZone) {
    // Has to exist before write is called. The expected time is 5 hours 30 minutes ahead of UTC,
    // which takes 22:13:20 past midnight into the next day.
    build::FixedZone zone;
    Case c{"", {liquid(build::txid(0xa1), {{lbtc(), 0}}, 250, 10, kT0)}, {}, {}, {}};
    const std::string text = write(c, ui::CsvFormat::AssetColumns);
    // The leading CR LF ties the match to the start of a record after the first, with the time as
    // its first cell and the txid as its second.
    EXPECT_NE(text.find("\r\n2023-11-15 03:43:20," + build::txid(0xa1).to_string()),
              std::string::npos)
        << text;
}

TEST(CsvCells, QuoteOnlyWhatNeedsItAndDoubleInnerQuotes) {
    const struct {
        std::string_view text;
        std::string_view cell;
    } cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"", "\"\"\"\""},
        {"cr\rhere", "\"cr\rhere\""},
        {"lf\nhere", "\"lf\nhere\""},
        {"tab\tand 'quote'", "tab\tand 'quote'"},
    };
    // This function just quotes: commas, quotes, CR and LF call for it, while tabs and apostrophes
    // do not. A lone quote becomes four, two around it and two for itself.
    for (const auto& c : cases) EXPECT_EQ(cell(c.text), c.cell) << c.text;
}

TEST(CsvCells, ForeignTextsNeverStartAFormula) {
    const struct {
        std::string_view text;
        std::string_view guarded;
    } cases[] = {
        {"", ""},
        {"=1+1", "'=1+1"},
        {"+1", "'+1"},
        {"-1", "'-1"},
        {"@A1", "'@A1"},
        {"\tx", "'\tx"},
        {"\rx", "'\rx"},
        {"a=1", "a=1"},
        {" =1", " =1"},
        {"'=1", "'=1"},
        // A full-width equals sign is another character.
        {"\uFF1D1", "\uFF1D1"},
        {"\nx", "\nx"},
    };
    // One apostrophe is put in front when the first character is =, +, -, @, tab or CR. Later
    // characters do not count, so " =1" stays as it is, and so does a text that already starts
    // with an apostrophe.
    for (const auto& c : cases) EXPECT_EQ(foreign(c.text), c.guarded) << c.text;
}

TEST(CsvCells, EveryLineEndsWithCrLf) {
    std::string text;
    push_line(text, std::vector<std::string>{"a", "b,c", ""});
    push_line(text, std::vector<std::string>{});
    push_line(text, std::vector<std::string>{"x\ny"});
    // An empty last field still leaves its comma, a record without fields is a bare CR LF, and the
    // LF inside the quoted field stays a plain LF.
    EXPECT_EQ(text, "a,\"b,c\",\r\n\r\n\"x\ny\"\r\n");
}

TEST(CsvFileName, IsTheWalletFilesStemWithTheSuffix) {
    const struct {
        std::string path;
        std::string name;
    } cases[] = {
        {"/home/u/wallets/savings.vmk", "savings-transactions.csv"},
        {"/home/u/wallets/savings", "savings-transactions.csv"},
        {"/home/u/wallets/my.old.vmk", "my.old-transactions.csv"},
        {"/home/u/wallets/.vmk", ".vmk-transactions.csv"},
        // Paths that name no file.
        {"/home/u/wallets/", "wallet-transactions.csv"},
        {"/home/u/..", "wallet-transactions.csv"},
        {"", "wallet-transactions.csv"},
        {"/w/caf\xC3\xA9\xFF.vmk", "caf\xC3\xA9\xEF\xBF\xBD-transactions.csv"},
    };
    // Just the last extension is removed, so my.old.vmk keeps "my.old", and a name that is nothing
    // but ".vmk" is kept whole. A byte that is not valid UTF-8 is replaced by U+FFFD, the bytes EF
    // BF BD, while the valid é before it is kept.
    for (const auto& c : cases) {
        wallet::Wallet w;
        w.path = c.path;
        EXPECT_EQ(file_name(w), c.name) << c.path;
    }
}

}  // namespace
}  // namespace velmarin_desktop::model::transactions::csv
