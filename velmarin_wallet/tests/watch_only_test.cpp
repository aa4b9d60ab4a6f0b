/*
 * Checks how a watch-only wallet is exported as JSON and read back, and how one is built from
 * pasted descriptor lines. Both kinds of text go through parse, whose Parsed result carries the
 * accounts found, the problems, the notes and, when nothing stands in the way, a wallet with its
 * network. The descriptors come from one fixed phrase through keys(), and small helpers assemble
 * files around them. Tables then pair a text with the exact result. Problems are gathered rather
 * than stopping at the first, and debug texts must not reveal key material.
 */
#include "velmarin_wallet/src/watch_only.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bitcoin/src/extended_key.h"

namespace velmarin_wallet::watch_only {
namespace {

using network::Network;
using zorv_purse::descriptor::PurseDescriptor;

// The built descriptors carry this phrase's master fingerprint, 73c5da0a, which a test below
// searches for, so another phrase would break it.
constexpr std::string_view kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
// Filled by position, so it depends on the member order of AccountSelection. keys() sets amp2
// again for each network.
constexpr account::AccountSelection kAll{true, true, false, true, true, true, true};
// A WIF private key (the BIP-84 vector's first receiving key).
constexpr std::string_view kWif = "KyZpNDKnfs94vbrwhJneDi77V6jF64PWPF8x5cdJb8ifgg2DUc9d";

std::string golden(std::string_view name) {
    std::ifstream in(std::string(VELMARIN_SOURCE_DIR) + "/velmarin_wallet/tests/golden/" +
                     std::string(name));
    // ASSERT can't be used in a function that returns a value. A missing file is reported here and
    // yields an empty text, so the comparison in the caller fails as well.
    EXPECT_TRUE(in) << name;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The descriptors of the phrase's accounts on `network`.
struct Keys {
    // Liquid descriptors are kept parsed and Bitcoin ones as text, the same types that Export
    // takes.
    std::map<Account, PurseDescriptor> liquid;
    std::map<BtcAccount, std::string> bitcoin;
};
// The results are dereferenced directly, so the phrase, network and selection must be ones that
// the builders accept.
Keys keys(Network network) {
    auto mnemonic = *bitcoin::Mnemonic::parse(kPhrase);
    const auto signer = *account::sw_signer(network, mnemonic);
    account::AccountSelection selection = kAll;
    // AMP2 is requested on testnet alone, so tests look up Account::Amp2 only in the testnet map.
    selection.amp2 = network == Network::Testnet;
    return {*account::build_descriptors(signer, network, selection),
            *account::build_btc_descriptors(signer, network, selection)};
}

// The key depends on the seed byte alone: equal numbers give equal keys across helpers, which is
// how both AMP0 forms come to describe the same account.
std::string tpub(std::uint8_t seed) {
    return bitcoin::Xpriv::from_seed(base::Bytes(32, seed), bitcoin::NetworkKind::Test)
        ->to_xpub()
        .to_string();
}
constexpr std::string_view kSlip77 =
    "slip77(9c8e4f05c7711a98c838be228bcb84924d4570ca53f35fa1c793e58841d47023)";

// An AMP0 account as the kit recognises it: the service key with a 34-step origin.
std::string amp0_with_origin() {
    std::string origin = "[0557d83a/3";
    // The origin already holds step 3, and the loop adds 1 to 33, which makes 34 steps:
    // 3/1/2/.../33.
    for (int i = 1; i < 34; ++i) origin += "/" + std::to_string(i);
    return "ct(" + std::string(kSlip77) + ",elsh(wsh(multi(2," + origin + "]" + tpub(1) + "/*," +
           tpub(2) + "/*))))";
}
// The same account as the AMP0 login's own descriptors write it: the service key bare.
std::string amp0_bare() {
    return "ct(" + std::string(kSlip77) + ",elsh(wsh(multi(2," + tpub(1) + "/*," + tpub(2) +
           "/*))))";
}

// The quotes in the password force the writer to escape it. In the exported text they appear as
// \"word\".
FileAmp0 login() {
    return {"GA0qaEjzKDyUGhMPBPIJLdUNsVSABF", "watcher", base::Secret<std::string>("pass \"word\""),
            7};
}

// The index is checked before the access, so a missing problem answers false instead of reading
// past the end.
template <class T>
bool holds(const Parsed& parsed, std::size_t index) {
    return index < parsed.problems.size() && std::holds_alternative<T>(parsed.problems[index]);
}

// When the result isn't exactly one BadFile, the returned text says so and includes the debug
// form. The caller's search then fails with a useful message, and no exception comes from
// std::get.
std::string bad_file_text(const Parsed& parsed) {
    if (parsed.problems.size() != 1 || !holds<problem::BadFile>(parsed, 0)) {
        return "not a single BadFile: " + parsed.debug();
    }
    return std::get<problem::BadFile>(parsed.problems[0]).text;
}

// The pieces are pasted in as they are. The two lists take entries already joined by commas, and
// extra lands after the last list, so it has to start with a comma of its own, as kLogin does.
std::string file(std::string_view network, std::string_view liquid, std::string_view bitcoin,
                 std::string_view extra = "") {
    return "{\"type\": \"velmarin-watch-only\", \"version\": 1, \"network\": \"" +
           std::string(network) + "\", \"liquid\": [" + std::string(liquid) + "], \"bitcoin\": [" +
           std::string(bitcoin) + "]" + std::string(extra) + "}";
}
// Nothing is escaped, so neither argument may contain a double quote or a backslash.
std::string entry(std::string_view name, std::string_view descriptor) {
    return "{\"account\": \"" + std::string(name) + "\", \"descriptor\": \"" +
           std::string(descriptor) + "\"}";
}
constexpr std::string_view kLogin =
    ", \"amp0\": {\"amp_id\": \"a\", \"username\": \"u\", \"password\": \"p\", \"subaccount\": 1}";

// Covers a wallet with an AMP0 login, one without, and one with no Bitcoin accounts. For each, the
// text must equal the golden file and parsing it must restore an equal Export.
TEST(WatchOnlyTest, WritesTheExportFileAndReadsItBack) {
    const Keys testnet = keys(Network::Testnet);
    const Keys mainnet = keys(Network::Mainnet);
    const Keys regtest = keys(Network::Regtest);

    Export with_amp0{login(), testnet.liquid, testnet.bitcoin, Network::Testnet};
    // The phrase's own descriptors are joined by an AMP0 one made from fixed test keys, since an
    // AMP0 account in a file needs both its descriptor and the login.
    with_amp0.liquid.emplace(Account::Amp0, *PurseDescriptor::from_str(amp0_with_origin()));
    const Export without_amp0{std::nullopt, mainnet.liquid, mainnet.bitcoin, Network::Mainnet};
    const Export no_bitcoin{std::nullopt, regtest.liquid, {}, Network::Regtest};

    struct Case {
        // A pointer avoids copying the wallets, which outlive the loop.
        const Export* wallet;
        std::string golden;
    };
    for (const Case& c : {Case{&with_amp0, "watch_only_testnet_amp0.json"},
                          Case{&without_amp0, "watch_only_mainnet.json"},
                          Case{&no_bitcoin, "watch_only_regtest_no_bitcoin.json"}}) {
        SCOPED_TRACE(c.golden);
        const auto text = c.wallet->to_json();
        // Compared byte for byte, so member order and whitespace are part of the expected output
        // as well.
        EXPECT_EQ(text.expose(), golden(c.golden));
        const Parsed parsed = parse(text.expose());
        EXPECT_TRUE(parsed.problems.empty()) << parsed.debug();
        EXPECT_TRUE(parsed.notes.empty()) << parsed.debug();
        ASSERT_TRUE(parsed.wallet.has_value()) << parsed.debug();
        EXPECT_EQ(*parsed.wallet, *c.wallet);
        EXPECT_EQ(parsed.network, c.wallet->network);
        // Each exported account must be recognised, and none counted twice.
        EXPECT_EQ(parsed.found.size(), c.wallet->liquid.size() + c.wallet->bitcoin.size());
    }
    EXPECT_EQ(with_amp0.to_json().expose().find("null"), std::string::npos);
    // The password is in the file, and nowhere in what a log line would show.
    EXPECT_NE(with_amp0.to_json().expose().find("pass \\\"word\\\""), std::string::npos);
    // Looks for the bare word, without quotes, so that no way of escaping the password could hide
    // it from the search.
    EXPECT_EQ(parse(with_amp0.to_json().expose()).debug().find("pass"), std::string::npos);
}

struct LineCase {
    std::string name;
    std::string text;
    // The problems carry line numbers that start at 1 and count blank lines.
    std::vector<Problem> problems;
    // Accounts recognised in the order of their lines, listed even when a problem on another line
    // prevents a wallet.
    std::vector<AccountKind> found;
    std::optional<Network> network;  // of the wallet, when there is one
};

// Any problem withholds the wallet but not the accounts already recognised. A text with nothing in
// it is the other case without a wallet: no problems and nothing found.
TEST(WatchOnlyTest, ReadsPastedLines) {
    const Keys test = keys(Network::Testnet);
    const Keys main = keys(Network::Mainnet);
    const std::string liquid_test = test.liquid.at(Account::P2wpkh).to_string();
    const std::string nested_test = test.liquid.at(Account::P2shWpkh).to_string();
    const std::string amp2_test = test.liquid.at(Account::Amp2).to_string();
    const std::string liquid_main = main.liquid.at(Account::P2wpkh).to_string();
    const std::string wpkh_main = main.bitcoin.at(BtcAccount::P2wpkh);
    const std::string tr_test = test.bitcoin.at(BtcAccount::P2tr);
    const std::string sh_test = test.bitcoin.at(BtcAccount::P2shWpkh);
    std::string wpkh_main_receive_only = wpkh_main;
    // Replaces the five characters of the receive and change pair with the receive chain alone,
    // which must be reported as SingleChain.
    wpkh_main_receive_only.replace(wpkh_main.find("<0;1>"), 5, "0");
    std::string liquid_single = "ct(" + std::string(kSlip77) + ",elwpkh(" + tpub(3) + "/0/*))";
    // Cuts out the bare key between the closing bracket of the origin and the next slash.
    // Searching for the slash from the bracket on skips those inside the origin path.
    const std::string xpub =
        main.bitcoin.at(BtcAccount::P2wpkh)
            .substr(wpkh_main.find(']') + 1,
                    wpkh_main.find('/', wpkh_main.find(']')) - wpkh_main.find(']') - 1);

    using namespace problem;
    const std::vector<LineCase> cases = {
        {"blank", " \n\t\r\n\xC2\xA0\n", {}, {}, std::nullopt},
        {"every kind of one network",
         liquid_test + "\n" + nested_test + "\n" + amp2_test + "\n" + tr_test + "\n" + sh_test,
         {},
         {Account::P2wpkh, Account::P2shWpkh, Account::Amp2, BtcAccount::P2tr,
          BtcAccount::P2shWpkh},
         Network::Testnet},
        {"mainnet",
         "  " + wpkh_main + "  \n" + liquid_main,
         {},
         {BtcAccount::P2wpkh, Account::P2wpkh},
         Network::Mainnet},
        {"private extended keys anywhere",
         "wpkh(tprv8ZgxMBicQKsPd)\nnot even a descriptor xprv\n" + tr_test,
         {PrivateKey{1}, PrivateKey{2}},
         {BtcAccount::P2tr},
         std::nullopt},
        {"a single private key",
         "wpkh(" + std::string(kWif) + ")\n" + tr_test,
         {PrivateKey{1}},
         {BtcAccount::P2tr},
         std::nullopt},
        {"a Liquid single private key",
         "ct(" + std::string(kSlip77) + ",elwpkh(" + std::string(kWif) + "))",
         {PrivateKey{1}},
         {},
         std::nullopt},
        {"other forms",
         "pkh(" + xpub + "/<0;1>/*)\nwsh(multi(1," + xpub + "/<0;1>/*))\ntr(" + xpub +
             "/<0;1>/*,pk(" + xpub + "/<0;1>/*))\nct(" + std::string(kSlip77) + ",elwsh(multi(1," +
             tpub(4) + "/<0;1>/*)))",
         {Unsupported{1}, Unsupported{2}, Unsupported{3}, Unsupported{4}},
         {},
         std::nullopt},
        {"one chain",
         wpkh_main_receive_only + "\nwpkh(" + xpub + ")\n" + liquid_single,
         {SingleChain{1}, SingleChain{2}, SingleChain{3}},
         {},
         std::nullopt},
        {"AMP0 pasted, in both forms",
         amp0_with_origin() + "\n" + amp0_bare(),
         {Amp0NeedsFile{1}, Amp0NeedsFile{2}},
         {},
         std::nullopt},
        {"two BIP-84 accounts",
         wpkh_main + "\n" + wpkh_main,
         {Duplicate{2, BtcAccount::P2wpkh}},
         {BtcAccount::P2wpkh},
         std::nullopt},
        {"networks mixed",
         liquid_test + "\n" + wpkh_main + "\n" + tr_test,
         {OtherNetwork{2}},
         {Account::P2wpkh, BtcAccount::P2tr},
         std::nullopt},
        // The view key that the keyword stands for is derived from the descriptor itself.
        {"an ELIP-151 view key",
         "ct(elip151,elwpkh(" + tpub(3) + "/<0;1>/*))\n" + tr_test,
         {},
         {Account::P2wpkh, BtcAccount::P2tr},
         Network::Testnet},
        {"CRLF lines counted with the empty ones",
         "\r\n\r\n" + tr_test + "\r\n\r\npkh(" + xpub + "/<0;1>/*)\r\n",
         {Unsupported{5}},
         {BtcAccount::P2tr},
         std::nullopt},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Parsed parsed = parse(c.text);
        EXPECT_EQ(parsed.problems, c.problems) << parsed.debug();
        EXPECT_EQ(parsed.found, c.found) << parsed.debug();
        EXPECT_TRUE(parsed.notes.empty());
        // The network is given only along with a wallet, so it stays empty when a problem remains,
        // even if the recognised lines agree on one.
        EXPECT_EQ(parsed.network, c.network);
        EXPECT_EQ(parsed.wallet.has_value(), c.network.has_value());
        if (parsed.wallet) {
            // Pasted lines have no place for a login, which is why AMP0 descriptors are answered
            // with Amp0NeedsFile.
            EXPECT_FALSE(parsed.wallet->amp0.has_value());
            EXPECT_EQ(parsed.wallet->network, *c.network);
        }
        // What a log line would show never holds a key.
        EXPECT_EQ(parsed.debug().find(std::string(kWif)), std::string::npos);
        // "pub" covers both the xpub and the tpub spelling.
        EXPECT_EQ(parsed.debug().find("pub"), std::string::npos) << parsed.debug();
    }
}

// Three ways to fail: an unclosed expression, a mistyped key, and a view key that is too short.
// Each has to come out as Invalid with its line number and a reason, and a bad line must not stop
// the reading of those after it.
TEST(WatchOnlyTest, SaysWhyALineIsNoDescriptor) {
    const std::string typo =
        "wpkh(zprvAdG4iTXWBoARxkkzNpNh8r6Qag3irQB8PzEMkAFeTRXxHpbF9z4Qg/<0;1>/*)";
    const Parsed parsed = parse("garbage(\n" + typo + "\nct(slip77(00),elwpkh(x))");
    ASSERT_EQ(parsed.problems.size(), 3u) << parsed.debug();
    for (std::size_t i = 0; i < 3; ++i) {
        // get_if yields null for another kind of problem, so the assertion can print the whole
        // result where std::get would throw.
        const auto* invalid = std::get_if<problem::Invalid>(&parsed.problems[i]);
        ASSERT_NE(invalid, nullptr) << parsed.debug();
        EXPECT_EQ(invalid->line, i + 1);
        EXPECT_FALSE(invalid->error.empty());
    }
    // The parser may quote the mistyped private key; the debug form shows no error text.
    EXPECT_EQ(parsed.debug().find("zprv"), std::string::npos);
    // The reason is kept in the problem for the user, but the debug form is limited to the line
    // number.
    EXPECT_EQ(debug(parsed.problems[1]), "Invalid { line: 2 }");
}

// A descriptor typed with other spellings must be stored exactly as the wallet would build it,
// because the text itself serves as an identity, for example in the cache name.
TEST(WatchOnlyTest, WritesPastedBitcoinDescriptorsCanonically) {
    const Keys main = keys(Network::Mainnet);
    const std::string built = main.bitcoin.at(BtcAccount::P2wpkh);
    std::string typed = built;
    typed.replace(typed.find("73c5da0a"), 8, "73C5DA0A");
    // Mixes both marks for hardened steps, h and the apostrophe, in one path. The replaced and the
    // new text are both nine characters long.
    typed.replace(typed.find("84'/0'/0'"), 9, "84h/0'/0h");
    const auto parsed = ::descriptor::Descriptor::parse(typed);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().what();
    typed = parsed->to_string();  // with its checksum
    const auto line = bitcoin_line(typed, 4);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(*line, (BitcoinAccount{BtcAccount::P2wpkh, built, false}));
    // The cache name is derived from the descriptor text, so a leftover difference in spelling
    // would lead the same account to another cache.
    EXPECT_EQ(account::cache_name("w", line->descriptor), account::cache_name("w", built));
    const Parsed pasted = parse(typed);
    ASSERT_TRUE(pasted.wallet.has_value());
    EXPECT_EQ(pasted.wallet->bitcoin.at(BtcAccount::P2wpkh), built);
}

struct FileCase {
    std::string name;
    std::string text;
    std::vector<Problem> problems;
    std::vector<Note> notes;
    std::vector<AccountKind> found;
    // Whether a wallet results; the network is expected exactly when it does.
    bool wallet = false;
    // Whether that wallet keeps an AMP0 login. It is looked at only when there is a wallet, so
    // refused files leave it at its default.
    bool login = false;
};

// In a file the network is declared and each descriptor is checked against it, while pasted lines
// have to reveal theirs. An account that can't be used but does no harm becomes a note and leaves
// the rest usable; a wrong descriptor becomes a problem and withholds the wallet.
TEST(WatchOnlyTest, ReadsFiles) {
    const Keys test = keys(Network::Testnet);
    const Keys main = keys(Network::Mainnet);
    const std::string p2wpkh = test.liquid.at(Account::P2wpkh).to_string();
    const std::string p2wpkh_main = main.liquid.at(Account::P2wpkh).to_string();
    const std::string tr = test.bitcoin.at(BtcAccount::P2tr);
    const std::string wpkh = test.bitcoin.at(BtcAccount::P2wpkh);
    const std::string wpkh_main = main.bitcoin.at(BtcAccount::P2wpkh);
    std::string single = wpkh;
    // Keeps only the change chain, so the result is a valid descriptor but not one of the account.
    single.replace(single.find("<0;1>"), 5, "1");

    using namespace problem;
    const auto bad = [](std::string text) {
        return std::vector<Problem>{BadFile{std::move(text)}};
    };
    // A Liquid descriptor takes the kind its entry names, whereas a Bitcoin one must match that
    // name. The duplicate is reported at position 3 because the unknown entry before it is counted
    // too. The last three cases fix the order of checks: a wrong type wins over version 9, and
    // version 2 wins over the network "x". So a newer file is reported as newer even when its
    // other members mean nothing here.
    const std::vector<FileCase> cases = {
        {"version 0, members in any order",
         "{\"liquid\": [" + entry("p2wpkh", p2wpkh) +
             "], \"network\": \"testnet\", \"version\": 0, \"type\": \"velmarin-watch-only\"}",
         {},
         {},
         {Account::P2wpkh},
         true},
        {"no accounts", file("mainnet", "", ""), {}, {}, {}, false},
        {"no lists at all",
         R"({"type": "velmarin-watch-only", "version": 1, "network": "mainnet"})",
         {},
         {},
         {},
         false},
        {"unknown members skipped, null login",
         "{\"x\": {\"deep\": [1, {\"a\": null}]}, \"type\": \"velmarin-watch-only\", \"version\": "
         "1, \"network\": \"testnet\", \"amp0\": null, \"bitcoin\": [{\"account\": \"p2tr\", "
         "\"label\": 5, \"descriptor\": \"" +
             tr + "\"}]}",
         {},
         {},
         {BtcAccount::P2tr},
         true},
        {"CRLF lines",
         "{\r\n\"type\": \"velmarin-watch-only\",\r\n\"version\": 1,\r\n\"network\": "
         "\"testnet\",\r\n\"bitcoin\": [\r\n" +
             entry("p2tr", tr) + "\r\n]\r\n}\r\n",
         {},
         {},
         {BtcAccount::P2tr},
         true},
        {"an unknown kind is left out",
         file("testnet", entry("p2pkh", p2wpkh) + "," + entry("p2wpkh", p2wpkh),
              entry("p2wsh", tr)),
         {},
         {note::UnknownAccount{"p2pkh"}, note::UnknownAccount{"p2wsh"}},
         {Account::P2wpkh},
         true},
        {"AMP0 without its login",
         file("testnet", entry("amp0", amp0_with_origin()) + "," + entry("p2wpkh", p2wpkh), ""),
         {},
         {note::Amp0WithoutLogin{}},
         {Account::P2wpkh},
         true},
        {"a login without AMP0 is dropped",
         file("testnet", entry("p2wpkh", p2wpkh), "", kLogin),
         {},
         {},
         {Account::P2wpkh},
         true,
         false},
        {"AMP0 with the origin form",
         file("testnet", entry("amp0", amp0_with_origin()), "", kLogin),
         {},
         {},
         {Account::Amp0},
         true,
         true},
        {"AMP0 with the bare form",
         file("testnet", entry("amp0", amp0_bare()), "", kLogin),
         {},
         {},
         {Account::Amp0},
         true,
         true},
        {"the Liquid kind is the name's",
         file("testnet", entry("p2sh-p2wpkh", p2wpkh), entry("p2wpkh", wpkh)),
         {},
         {},
         {Account::P2shWpkh, BtcAccount::P2wpkh},
         true},
        {"an ELIP-151 view key",
         file("testnet", entry("p2wpkh", "ct(elip151,elwpkh(" + tpub(5) + "/<0;1>/*))"), ""),
         {},
         {},
         {Account::P2wpkh},
         true},
        {"regtest takes test keys",
         file("regtest", entry("p2wpkh", p2wpkh), entry("p2tr", tr)),
         {},
         {},
         {Account::P2wpkh, BtcAccount::P2tr},
         true},
        {"regtest refuses main keys",
         file("regtest", entry("p2wpkh", p2wpkh_main), entry("p2wpkh", wpkh_main)),
         {BadFile{"liquid account p2wpkh: a descriptor of another network"},
          BadFile{"bitcoin account p2wpkh: a descriptor of another account or network"}},
         {},
         {},
         false},
        {"mainnet refuses test keys",
         file("mainnet", entry("p2wpkh", p2wpkh), entry("p2tr", tr)),
         {BadFile{"liquid account p2wpkh: a descriptor of another network"},
          BadFile{"bitcoin account p2tr: a descriptor of another account or network"}},
         {},
         {},
         false},
        {"a Bitcoin descriptor under another kind",
         file("testnet", "", entry("p2wpkh", tr)),
         {BadFile{"bitcoin account p2wpkh: a descriptor of another account or network"}},
         {},
         {},
         false},
        {"private keys",
         file("testnet", entry("p2wpkh", "ct(slip77(00),elwpkh(tprv))"),
              entry("p2wpkh", "wpkh(" + std::string(kWif) + ")")),
         {BadFile{"liquid account p2wpkh: a private key"},
          BadFile{"bitcoin account p2wpkh: a private key"}},
         {},
         {},
         false},
        {"not descriptors of the account",
         file("testnet", entry("p2wpkh", ":0014b7c64c32d9c37b30e024e7d028e0fc6b0c4c5a92"),
              entry("p2wpkh", single) + "," + entry("p2tr", "pkh(" + tr.substr(3))),
         {BadFile{"liquid account p2wpkh: not a descriptor"},
          BadFile{"bitcoin account p2wpkh: not a descriptor of the account"},
          BadFile{"bitcoin account p2tr: not a descriptor of the account"}},
         {},
         {},
         false},
        {"a duplicate account, at its position",
         file("testnet",
              entry("x", p2wpkh) + "," + entry("p2wpkh", p2wpkh) + "," + entry("p2wpkh", p2wpkh),
              ""),
         {Duplicate{3, Account::P2wpkh}},
         {note::UnknownAccount{"x"}},
         {Account::P2wpkh},
         false},
        {"unknown type",
         R"({"type": "velmarin-watch-only\n", "version": 9, "network": "x"})",
         bad("unknown type \"velmarin-watch-only\\n\""),
         {},
         {},
         false},
        {"newer",
         R"({"type": "velmarin-watch-only", "version": 2, "network": "x"})",
         {NewerFile{2}},
         {},
         {},
         false},
        {"unknown network",
         R"({"type": "velmarin-watch-only", "version": 1, "network": "signet"})",
         bad("unknown network \"signet\""),
         {},
         {},
         false},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Parsed parsed = parse(c.text);
        EXPECT_EQ(parsed.problems, c.problems) << parsed.debug();
        EXPECT_EQ(parsed.notes, c.notes) << parsed.debug();
        EXPECT_EQ(parsed.found, c.found) << parsed.debug();
        ASSERT_EQ(parsed.wallet.has_value(), c.wallet) << parsed.debug();
        // A file that names its network still reports none when no wallet comes of it.
        EXPECT_EQ(parsed.network.has_value(), c.wallet);
        if (parsed.wallet) {
            EXPECT_EQ(parsed.wallet->amp0.has_value(), c.login);
        }
    }
}

// These texts fail in the JSON reader, before accounts are looked at, so each gives a single
// BadFile and nothing found. Text that begins with a brace, even after spaces, is treated as a
// file and not as pasted lines.
TEST(WatchOnlyTest, RefusesFilesTheReaderRefuses) {
    // A complete file with empty lists, so that the trailing " x" is the sole reason for its
    // refusal.
    const std::string ok = file("testnet", "", "");
    struct Case {
        std::string text;
        std::string says;  // found in the reader's text
    };
    // The number 4294967296 is 2^32, one more than the version field can hold, and -1 lies below
    // its range. The 300 open brackets sit in an unknown member: its value is skipped, yet its
    // depth still counts against the reader's limit.
    const std::vector<Case> cases = {
        {"{", "EOF"},
        {ok + " x", "trailing"},
        {R"({"type": "velmarin-watch-only", "type": "velmarin-watch-only", "version": 1})",
         "duplicate field `type`"},
        {R"({"type": "velmarin-watch-only", "network": "testnet"})", "missing field `version`"},
        {R"({"type": "velmarin-watch-only", "version": -1, "network": "testnet"})", "u32"},
        {R"({"type": "velmarin-watch-only", "version": 4294967296, "network": "testnet"})", "u32"},
        {file("testnet", "5", ""), "struct FileAccount"},
        {file("testnet", R"({"account": "p2wpkh"})", ""), "missing field `descriptor`"},
        {file("testnet", "", "", R"(, "amp0": [])"), "struct FileAmp0"},
        {file("testnet", "", "", R"(, "amp0": {"amp_id": "a", "username": "u", "password": "p"})"),
         "missing field `subaccount`"},
        {"  {\"type\": 1}", "string"},
        {R"({"type": "velmarin-watch-only", "version": 1, "network": "testnet", "liquid": {}})",
         "sequence"},
        {"{\"x\": " + std::string(300, '['), "recursion"},
        {"{\"a\": \"\xFF\"}", "invalid unicode code point"},
    };
    for (const Case& c : cases) {
        // Shortened because one of the texts holds hundreds of brackets.
        SCOPED_TRACE(c.text.substr(0, 100));
        const Parsed parsed = parse(c.text);
        // Only a part of the message is matched, which leaves room for the position that the
        // reader adds.
        EXPECT_NE(bad_file_text(parsed).find(c.says), std::string::npos) << bad_file_text(parsed);
        EXPECT_TRUE(parsed.found.empty());
        EXPECT_FALSE(parsed.wallet.has_value());
    }
    // The reader names the place: the second line here.
    EXPECT_NE(bad_file_text(parse("{\n\"type\": 1}")).find("line 2"), std::string::npos);
}

// Large, deeply nested or binary text must come back as problems, without a crash and without a
// wallet.
TEST(WatchOnlyTest, ReadsAnyTextWithoutFailing) {
    const std::string tr = keys(Network::Testnet).bitcoin.at(BtcAccount::P2tr);
    std::string junk;
    // 7919 is odd, so the products run through all 256 byte values before repeating, and 4096
    // bytes hold 16 such rounds. NUL, quotes, line breaks and invalid UTF-8 are thus all included.
    for (int i = 0; i < 4096; ++i) junk.push_back(static_cast<char>((i * 7919) % 256));
    std::string deep = std::string(200, '[') + std::string(200, ']');
    // Grows to exactly 1 MiB: each line has 8 characters with its line break, which makes 131072
    // lines.
    std::string invalid;
    while (invalid.size() < (1u << 20)) invalid += "wpkh(x)\n";
    // Stops at the first whole line that reaches 100 KiB, so its size is a multiple of the line
    // length and the division below is exact.
    std::string repeated;
    while (repeated.size() < (100u << 10)) repeated += tr + "\n";
    // Pointers let the body tell by address which text it has, and spare a copy of the large ones.
    for (const std::string* text : {&junk, &deep, &invalid, &repeated}) {
        const Parsed parsed = parse(*text);
        EXPECT_FALSE(parsed.wallet.has_value());
        EXPECT_FALSE(parsed.problems.empty());
        if (text == &invalid) {
            // One problem for each line: the list is not cut short, however long the input.
            EXPECT_EQ(parsed.problems.size(), invalid.size() / 8);
        }
        if (text == &repeated) {
            // The first line is found; each of the others is the same account again.
            EXPECT_EQ(parsed.found, std::vector<AccountKind>{BtcAccount::P2tr});
            EXPECT_EQ(parsed.problems.size(), repeated.size() / (tr.size() + 1) - 1);
        }
    }
    // The prefixes steer the same bytes elsewhere: the brace into the file reader, and "ct(" into
    // what starts like a Liquid descriptor.
    for (const std::string& text : {"{" + junk, "ct(" + junk}) {
        EXPECT_FALSE(parse(text).problems.empty());
    }
}

}  // namespace
}  // namespace velmarin_wallet::watch_only
