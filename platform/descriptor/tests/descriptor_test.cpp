/*
 * These tests drive Descriptor from text to result: parsing and its errors, splitting multipath
 * keys, deriving at an index, printing, and building scripts and weights. An account descriptor is
 * first split with into_single_descriptors, then fixed with at_index, and only then asked for its
 * script; tests check that skipping a step gives an error. Error tests compare kind, position and
 * full text, so a reworded message breaks them. The key constants are shared by the tests, and
 * several expected positions depend on their lengths.
 */
#include "platform/descriptor/src/descriptor.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/base/src/hex.h"
#include "platform/descriptor/src/checksum.h"

namespace {

using descriptor::Descriptor;
using Kind = descriptor::Error::Kind;

// The text is 111 characters long. After "wpkh(" it covers positions 5 to 115, so the slash behind
// it is at 116 and the first derivation step at 117, the position many error cases expect.
const std::string kXpub =
    "xpub661MyMwAqRbcFW31YEwpkMuc5THy2PSt5bDMsktWQcFF8syAmRUapSCGu8ED9W6oDMSgv6Zz8idoc4a6mr8BDzTJ"
    "Y47LJhkJ8UB7WEGuduB";
const std::string kTpub =
    "tpubD6NzVbkrYhZ4XgiXtGrdW5XDAPFCL9h7we1vwNCpn8tGbBcgfVYjXyhWo4E1xkh56hjod1RhGjxbaTLV3X4FyWueji"
    "f"
    "B9jusQ46QzG87VKp";
// kKey, kUncompressed and kXOnly are three encodings of one public key: 33 bytes with a parity
// prefix, 65 bytes with both coordinates, and the bare 32-byte x coordinate. Tests compare results
// across these forms, so they must be changed together.
const std::string kKey = "03a34b99f22c790c4e36b2b3c2c35a36db06226e41c692fc82b8b56ac1c540c5bd";
const std::string kKey2 = "0260b2003c386519fc9eadf2b5cf124dd8eea4c4e68d5e154050a9346ea98ce600";
const std::string kKey3 = "0362a74e399c39ed5593852a30147f2959b56bb827dfa3e60e464b02ccf87dc5e8";
const std::string kUncompressed =
    "04a34b99f22c790c4e36b2b3c2c35a36db06226e41c692fc82b8b56ac1c540c5bd5b8dec5235a0fa8722476c7709c"
    "02559e3aa73aa03918ba2d492eea75abea235";
const std::string kXOnly = "a34b99f22c790c4e36b2b3c2c35a36db06226e41c692fc82b8b56ac1c540c5bd";

TEST(DescriptorErrors, NameTheKindAndPlaceOfTheFault) {
    struct Case {
        std::string text;
        Kind kind;
        // Counted in bytes from 0 over the whole text, not from the start of the key or fragment
        // at fault.
        std::size_t position;
        std::string reason;
    };
    // Positions point at the smallest part that is wrong. In "/<0;0>" behind kXpub the '<' is at
    // 117 and the repeated index at 120, while a multipath step with too few indexes is reported
    // at its '<'. Faults of a whole fragment, such as a wrong number of arguments, point at the
    // first letter of its name.
    const Case cases[] = {
        {"wpkh([deadbef/0h]" + kKey + ")", Kind::InvalidKey, 6,
         "fingerprint 'deadbef' is not 8 hex digits"},
        {"wpkh([deadbeef/0h/]" + kKey + ")", Kind::InvalidKey, 18, "an empty derivation step"},
        {"wpkh([deadbeef/1/*]" + kKey + ")", Kind::InvalidKey, 17,
         "a key origin holds plain steps only, no wildcard or multipath"},
        {"wpkh([deadbeef/1" + kKey + ")", Kind::InvalidKey, 5,
         "a key origin without its closing ']'"},
        {"wpkh([deadbeef][deadbeef]" + kKey + ")", Kind::InvalidKey, 15,
         "a key origin must come first, once, in brackets"},
        {"wpkh(" + kXpub + "/0H/*)", Kind::InvalidKey, 117, "invalid derivation step '0H'"},
        {"wpkh(" + kXpub + "/2147483648)", Kind::InvalidKey, 117,
         "derivation index 2147483648 out of range (at most 2147483647)"},
        {"wpkh(" + kXpub + "/*/1)", Kind::InvalidKey, 117, "a wildcard must be the last step"},
        {"wpkh(" + kXpub + "/<0;1>/<2;3>)", Kind::InvalidKey, 123, "a second multipath step"},
        {"wpkh(" + kXpub + "/<0;0>)", Kind::InvalidKey, 120,
         "an index repeated within a multipath step"},
        {"wpkh(" + kXpub + "/<0>)", Kind::InvalidKey, 117,
         "a multipath step needs two or more indexes"},
        {"wpkh(" + kKey + "/0)", Kind::InvalidKey, 72,
         "derivation steps after a key that is not an extended key"},
        {"wpkh(" + kUncompressed + ")", Kind::InvalidKey, 5,
         "an uncompressed key in a segwit context"},
        {"wsh(multi(1," + kKey + "," + kUncompressed + "))", Kind::InvalidKey, 79,
         "an uncompressed key in a segwit context"},
        {"pk(" + kXOnly + ")", Kind::InvalidKey, 3, "an x-only key outside tr()"},
        {"pk(05" + kKey.substr(2) + ")", Kind::InvalidKey, 3,
         "public key '05" + kKey.substr(2) + "' has an invalid prefix"},
        {"pk(xpub)", Kind::InvalidKey, 3, "invalid key 'xpub'"},
        // A key of the SLIP-132 versions, which descriptors do not use.
        {"wpkh(zpub6rFR7y4Q2AijBEqTUquhVz398htDFrtymD9xYYfG1m4wAcvPhXNfE3EfH1r1ADqtfSdVCToUG868RvU"
         "UkgDKf31mGDtKsAYz2oz2AGutZYs)",
         Kind::InvalidKey, 5, "an extended key of another version than xpub, tpub, xprv or tprv"},
        {"pk()", Kind::InvalidKey, 3, "a key is missing"},
        {"wpkh(" + kKey + "," + kKey + ")", Kind::InvalidSyntax, 0,
         "wpkh() takes 1 argument, not 2"},
        {"wpkh(pk(" + kKey + "))", Kind::InvalidSyntax, 5, "wpkh() takes a key, not pk()"},
        {"sh(sh(pk(" + kKey + ")))", Kind::InvalidScript, 3, "sh() is not allowed inside sh()"},
        {"wsh(wpkh(" + kKey + "))", Kind::InvalidScript, 4, "wpkh() is not allowed inside wsh()"},
        {"sh(tr(" + kXOnly + "))", Kind::InvalidScript, 3, "tr() is not allowed inside sh()"},
        {"tr(" + kXOnly + ",pkh(" + kKey + "))", Kind::InvalidScript, 68,
         "pkh() is not allowed as a taproot leaf"},
        {"multi_a(1," + kKey + ")", Kind::InvalidScript, 0, "multi_a() is not allowed at the top"},
        {"wpk(" + kKey + ")", Kind::InvalidSyntax, 0, "unknown fragment wpk()"},
        {kKey, Kind::InvalidSyntax, 0,
         "expected a descriptor such as wpkh(...), found '" + kKey + "'"},
        {"multi(0," + kKey + ")", Kind::InvalidSyntax, 6,
         "multi() needs a threshold of 1 or more, not '0'"},
        {"multi(-1," + kKey + ")", Kind::InvalidSyntax, 6,
         "multi() needs a threshold of 1 or more, not '-1'"},
        {"multi(2," + kKey + ")", Kind::InvalidScript, 6, "a threshold of 2 over 1 keys"},
        {"multi(1)", Kind::InvalidSyntax, 0, "multi() needs a threshold and keys"},
        {"tr(" + kXOnly + "," + kKey + ")", Kind::InvalidSyntax, 68,
         "expected a script as a taproot leaf, found '" + kKey + "'"},
        {"raw(abc)", Kind::InvalidSyntax, 4, "raw() takes a script in hex, not 'abc'"},
    };
    for (const auto& c : cases) {
        auto parsed = Descriptor::parse(c.text);
        // A case that parses must end the test here, because the lines below read the error of a
        // failed result.
        ASSERT_FALSE(parsed) << c.text;
        EXPECT_EQ(parsed.error().kind, c.kind) << c.text << ": " << parsed.error().what();
        EXPECT_EQ(parsed.error().what(), c.reason + " at position " + std::to_string(c.position))
            << c.text;
        EXPECT_EQ(parsed.error().position, c.position) << c.text;
    }
}

TEST(DescriptorErrors, ScriptLimitsOfTheirPlace) {
    std::string keys;
    // Each key brings its own leading comma, so the list can follow the threshold "1" directly.
    for (int i = 0; i < 16; ++i) keys += "," + kKey;
    // Sixteen keys fit a witness script but not a redeem script.
    EXPECT_EQ(Descriptor::parse("sh(multi(1" + keys + "))").error().kind, Kind::InvalidScript);
    EXPECT_TRUE(Descriptor::parse("wsh(multi(1" + keys + "))"));
    EXPECT_TRUE(Descriptor::parse("sh(wsh(multi(1" + keys + ")))"));
    // Fifteen uncompressed keys are within the count but over the 520 bytes of a redeem script.
    std::string uncompressed;
    // The script is one byte for the threshold, 15 pushes of 1 + 65 bytes, one byte for the key
    // count and one for the opcode: 1 + 990 + 1 + 1 = 993 bytes.
    for (int i = 0; i < 15; ++i) uncompressed += "," + kUncompressed;
    auto large = Descriptor::parse("sh(multi(1" + uncompressed + "))");
    ASSERT_FALSE(large);
    EXPECT_EQ(large.error().what(), "a redeem script of 993 bytes, more than 520 at position 3");
    std::string twenty_one;
    for (int i = 0; i < 21; ++i) twenty_one += "," + kKey;
    EXPECT_EQ(Descriptor::parse("wsh(multi(1" + twenty_one + "))").error().kind,
              Kind::InvalidScript);
    // A tree deeper than 128 levels.
    std::string tree = "pk(" + kXOnly + ")";
    // Each round puts the old tree one level lower, so after 129 rounds the first leaf lies at
    // depth 129, one more than a taproot control block can prove.
    for (int i = 0; i < 129; ++i) tree = "{" + tree + ",pk(" + kXOnly + ")}";
    EXPECT_EQ(Descriptor::parse("tr(" + kXOnly + "," + tree + ")").error().kind,
              Kind::InvalidScript);
}

TEST(DescriptorErrors, KeyCountLimitsOfEachPlace) {
    auto keys = [](int count) {
        std::string out;
        for (int i = 0; i < count; ++i) out += "," + kKey;
        return out;
    };
    struct Case {
        std::string head;  // the text before the threshold
        std::string tail;  // the closing brackets
        // The test builds one descriptor with exactly this many keys and one with a single key
        // more, so both sides of the limit are covered.
        int most;          // the largest number of keys accepted
        std::size_t position;
        std::string reason;
    };
    // The limit follows the enclosing script: 3 keys bare, 15 in sh(), 20 in wsh(), also when
    // wsh() is itself inside sh(). The el forms share these limits, and their messages name the
    // fragment without the "el". Positions point at the multisig fragment, for example 5 behind
    // "elsh(".
    const Case cases[] = {
        {"multi(", ")", 3, 0, "multi() takes at most 3 keys in bare multisig, not 4"},
        {"sortedmulti(", ")", 3, 0, "sortedmulti() takes at most 3 keys in bare multisig, not 4"},
        {"elmulti(", ")", 3, 0, "multi() takes at most 3 keys in bare multisig, not 4"},
        {"elsortedmulti(", ")", 3, 0, "sortedmulti() takes at most 3 keys in bare multisig, not 4"},
        {"sh(multi(", "))", 15, 3, "multi() takes at most 15 keys here, not 16"},
        {"elsh(sortedmulti(", "))", 15, 5, "sortedmulti() takes at most 15 keys here, not 16"},
        {"wsh(multi(", "))", 20, 4, "multi() takes at most 20 keys here, not 21"},
        {"elwsh(sortedmulti(", "))", 20, 6, "sortedmulti() takes at most 20 keys here, not 21"},
        {"sh(wsh(multi(", ")))", 20, 7, "multi() takes at most 20 keys here, not 21"},
    };
    for (const auto& c : cases) {
        const std::string fits = c.head + "1" + keys(c.most) + c.tail;
        EXPECT_TRUE(Descriptor::parse(fits)) << fits;
        const std::string over = c.head + "1" + keys(c.most + 1) + c.tail;
        auto parsed = Descriptor::parse(over);
        ASSERT_FALSE(parsed) << over;
        EXPECT_EQ(parsed.error().kind, Kind::InvalidScript) << over;
        EXPECT_EQ(parsed.error().position, c.position) << over;
        EXPECT_EQ(parsed.error().what(), c.reason + " at position " + std::to_string(c.position));
    }
}

TEST(DescriptorErrors, MultipathKeysMustAgreeInTheirNumberOfPaths) {
    // The first key has two paths and the second three, so no pairing of paths could give a list
    // of single descriptors. Parsing from text refuses this at once, whereas from_expression
    // accepts it and leaves the check to check_multipath or the split.
    const std::string text = "wsh(multi(2," + kXpub + "/<0;1>/*," + kTpub + "/<0;1;2>/*))";
    auto parsed = Descriptor::parse(text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().kind, Kind::MultipathMismatch);
    // A wrapper gets the descriptor and decides when to check.
    auto expression = descriptor::parse_expression(text).value();
    auto unchecked = Descriptor::from_expression(expression);
    ASSERT_TRUE(unchecked);
    EXPECT_EQ(unchecked->check_multipath().error().kind, Kind::MultipathMismatch);
    EXPECT_EQ(unchecked->into_single_descriptors().error().kind, Kind::MultipathMismatch);
}

TEST(Derivation, SplitsAndDerivesAccountDescriptors) {
    const auto account =
        Descriptor::parse("elwpkh([73c5da0a/84h/1776h/0h]" + kXpub + "/<0;1>/*)").value();
    EXPECT_EQ(account.path_count().value(), 2u);
    EXPECT_TRUE(account.has_wildcard());
    EXPECT_FALSE(account.is_definite());
    const auto chains = account.into_single_descriptors().value();
    ASSERT_EQ(chains.size(), 2u);
    EXPECT_EQ(chains[1].to_string_without_checksum(),
              "elwpkh([73c5da0a/84h/1776h/0h]" + kXpub + "/1/*)");
    const auto change = chains[1].at_index(7).value();
    EXPECT_TRUE(change.is_definite());
    EXPECT_EQ(change.to_string_without_checksum(),
              "elwpkh([73c5da0a/84h/1776h/0h]" + kXpub + "/1/7)");
    const auto* key = change.keys().front();
    // The full path joins the steps of the key origin with those written behind the xpub, here
    // 84h/1776h/0h and 1/7.
    EXPECT_EQ(key->full_path().to_string(bitcoin::HardenedMark::H), "84h/1776h/0h/1/7");
    EXPECT_EQ(key->master_fingerprint().to_string(), "73c5da0a");
    // The derived key is the account key's child 1/7.
    const auto xpub = bitcoin::Xpub::parse(kXpub).value();
    // Only the steps behind the xpub are derived. The origin records how the xpub itself was
    // reached and must not be applied again.
    EXPECT_EQ(key->public_key()->key,
              xpub.derive(bitcoin::DerivationPath::parse("1/7").value())->public_key());
    // A descriptor without multipath splits into itself; without wildcard it derives into
    // itself.
    const auto single = Descriptor::parse("wpkh(" + kKey + ")").value();
    EXPECT_EQ(single.into_single_descriptors()->front().to_string(), single.to_string());
    EXPECT_EQ(single.at_index(5)->to_string(), single.to_string());
}

TEST(Derivation, RefusesHardenedIndexesAndUnsplitMultipath) {
    const auto chains = Descriptor::parse("wpkh(" + kXpub + "/<0;1>/*)").value();
    // Index 0 is valid in itself; the call fails because the multipath step is still open, so
    // splitting must come before at_index.
    EXPECT_EQ(chains.at_index(0).error().kind, Kind::NotDefinite);
    // This has to be a copy: front() refers into a temporary list that is gone at the end of the
    // statement.
    const auto receive = chains.into_single_descriptors()->front();
    // 0x80000000 is 2^31, where the hardened indexes begin. The largest index accepted is
    // 0x7fffffff, or 2147483647. A hardened wildcard is asked for with the "h" in the text, not
    // through the number.
    EXPECT_EQ(receive.at_index(0x80000000).error().kind, Kind::InvalidIndex);
    EXPECT_EQ(receive.at_index(0xffffffff).error().what(),
              "derivation index 4294967295 is not below 2^31");
    EXPECT_TRUE(receive.at_index(0x7fffffff));
    // Scripts need concrete keys.
    EXPECT_EQ(receive.script_pubkey().error().kind, Kind::NotDefinite);
}

TEST(Derivation, HardenedStepsBelowPublicKeysFailWhenDerived) {
    // The hardened step is in turn a fixed step, the wildcard and the first multipath alternative,
    // which front() selects. BIP 32 allows no hardened child of a public key, yet parsing,
    // splitting and at_index all succeed, since they only handle the steps. The error appears when
    // script_pubkey needs the actual key.
    for (const char* path : {"/1h/*", "/*h", "/<0h;1>/*"}) {
        const auto parsed = Descriptor::parse("wpkh(" + kXpub + path + ")").value();
        const auto single = parsed.into_single_descriptors()->front().at_index(3).value();
        auto script = single.script_pubkey();
        ASSERT_FALSE(script) << path;
        EXPECT_EQ(script.error().kind, Kind::Derivation) << path;
    }
    // With the private key written, the same steps derive.
    const std::string xprv =
        "xprv9s21ZrQH143K31xYSDQpPDxsXRTUcvj2iNHm5NUtrGiGG5e2DtALGdso3pGz6ssrdK4PFmM8NSpSBHNqPqm55Q"
        "n3LqFtT2emdEXVYsCzC2U";
    // Index 3 on the wildcard "*h" gives the path 1h/3h. Both steps are hardened, which works here
    // because the private key is at hand.
    const auto secret = Descriptor::parse("wpkh(" + xprv + "/1h/*h)").value();
    EXPECT_TRUE(secret.at_index(3)->script_pubkey());
}

TEST(Derivation, ListsExtendedKeysWithTheirOrigins) {
    const auto multi = Descriptor::parse("wsh(multi(2,[01020304/48h/1h/0h/2h]" + kTpub +
                                         "/<0;1>/*," + kKey + "," + kXpub + "/0/*))")
                           .value();
    // Only keys written as xpub or tpub are listed, in text order. The plain kKey between them is
    // left out here but counted by keys(), hence 2 against 3.
    const auto keys = multi.extended_keys();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].xpub.to_string(), kTpub);
    ASSERT_TRUE(keys[0].origin);
    EXPECT_EQ(keys[0].origin->fingerprint.to_string(), "01020304");
    EXPECT_EQ(keys[0].origin->path.size(), 4u);
    EXPECT_EQ(keys[1].xpub.to_string(), kXpub);
    EXPECT_FALSE(keys[1].origin);
    EXPECT_EQ(multi.keys().size(), 3u);
}

TEST(Printing, KeepsTheHardenedMarksAndPrintsHexInLowerCase) {
    const std::string mixed = "wpkh([deadbeef/0'/1h/2H]" + kKey + ")";
    // "H" is no hardened mark of descriptors.
    EXPECT_FALSE(Descriptor::parse(mixed));
    // Both marks, "'" and "h", are mixed even within one multipath step, so printing has to
    // remember the mark of each index. The checksum covers the text as written, so changing a mark
    // to its equivalent would change the checksum too.
    const std::string text = "sh(wsh(sortedmulti(2,[deadbeef/0'/1h]" + kXpub + "/<0h;1'>/*h," +
                             kKey2 + "," + kKey3 + ")))";
    EXPECT_EQ(Descriptor::parse(text)->to_string(), descriptor::with_checksum(text));
    std::string upper = "pk(" + kKey + ")";
    // The cast to unsigned char is needed because std::toupper is undefined for negative values
    // other than EOF, and a plain char may be negative.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Upper-casing also turned the fragment name into "PK". Restoring it leaves just the hex
    // digits in upper case, which is the part under test.
    upper.replace(0, 2, "pk");
    EXPECT_EQ(Descriptor::parse(upper)->to_string_without_checksum(), "pk(" + kKey + ")");
    EXPECT_EQ(Descriptor::parse("raw(DEADBEEF)")->to_string(), "raw(deadbeef)#89f8spxm");
}

TEST(Printing, TaprootTreesKeepTheirShape) {
    const std::string a = "pk(" + kXOnly + ")";
    const std::string b = "multi_a(1," + kKey2.substr(2) + "," + kKey3.substr(2) + ")";
    // kKey3 comes first although its x coordinate, starting with 62, sorts after the 60 of kKey2.
    // The tree must print with the keys in written order, so sorting may affect the script but not
    // the text.
    const std::string c = "sortedmulti_a(2," + kKey3.substr(2) + "," + kKey2.substr(2) + ")";
    // The shapes are a single leaf, a pair, a tree deeper on the left and one deeper on the right.
    // The last two hold the same leaves in the same order, so only the position of the braces
    // tells them apart.
    for (const std::string& tree : {a, "{" + a + "," + b + "}", "{{" + a + "," + b + "}," + c + "}",
                                    "{" + a + ",{" + b + "," + c + "}}"}) {
        const std::string text = "tr(" + kXOnly + "," + tree + ")";
        auto parsed = Descriptor::parse(text);
        ASSERT_TRUE(parsed) << text << ": " << parsed.error().what();
        EXPECT_EQ(parsed->to_string_without_checksum(), text);
    }
}

// Keys inside tr() are x-only: written as WIF or compressed hex, they print publicly as their x
// coordinate, so the text and its checksum are those of the same descriptor written x-only. The
// private form keeps the WIF. Checksums worked out apart with the standard's own algorithm.
TEST(Printing, KeysInsideTaprootPrintXOnly) {
    const std::string wif = "L4rK1yDtCWekvXuE6oXD9jCYfFNV2cWRpVuPLBcCU2z8TrisoyY1";  // of kKey
    const std::string x2 = kKey2.substr(2);
    const std::string x3 = kKey3.substr(2);
    struct Case {
        std::string written;
        std::string printed;
        // What to_secret_string gives. It differs from the printed form only where a WIF was
        // written; a public key in compressed hex is shortened to its x coordinate in both forms.
        // The checksums differ wherever the texts do.
        std::string secret;
    };
    const Case cases[] = {
        {"tr(" + wif + ")", "tr(" + kXOnly + ")#dh4fyxrd", "tr(" + wif + ")#2j7nxgu3"},
        {"tr(" + kKey + ")", "tr(" + kXOnly + ")#dh4fyxrd", "tr(" + kXOnly + ")#dh4fyxrd"},
        {"tr([deadbeef/86h/0h/0h]" + kKey + ")", "tr([deadbeef/86h/0h/0h]" + kXOnly + ")#n8npx6dm",
         "tr([deadbeef/86h/0h/0h]" + kXOnly + ")#n8npx6dm"},
        {"tr(" + kXOnly + ",pk(" + wif + "))", "tr(" + kXOnly + ",pk(" + kXOnly + "))#pud3qzn3",
         "tr(" + kXOnly + ",pk(" + wif + "))#03nta82e"},
        {"tr(" + kXOnly + ",{pk(" + kKey2 + "),multi_a(1," + kKey3 + "," + wif + ")})",
         "tr(" + kXOnly + ",{pk(" + x2 + "),multi_a(1," + x3 + "," + kXOnly + ")})#lqa427g4",
         "tr(" + kXOnly + ",{pk(" + x2 + "),multi_a(1," + x3 + "," + wif + ")})#wr0t8w6c"},
        {"tr(" + kXOnly + ",sortedmulti_a(1," + kKey3 + "," + wif + "))",
         "tr(" + kXOnly + ",sortedmulti_a(1," + x3 + "," + kXOnly + "))#n7e6l4gg",
         "tr(" + kXOnly + ",sortedmulti_a(1," + x3 + "," + wif + "))#0034ddwq"},
        {"eltr(" + wif + ")", "eltr(" + kXOnly + ")#qtcq6335", "eltr(" + wif + ")#4mttvwql"},
        {"eltr(" + kXOnly + ",{pk(" + kKey2 + "),pk(" + wif + ")})",
         "eltr(" + kXOnly + ",{pk(" + x2 + "),pk(" + kXOnly + ")})#3yarxvq7",
         "eltr(" + kXOnly + ",{pk(" + x2 + "),pk(" + wif + ")})#fd550zl8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        auto parsed = Descriptor::parse(c.written);
        ASSERT_TRUE(parsed) << parsed.error().what();
        EXPECT_EQ(parsed->to_string(), c.printed);
        EXPECT_EQ(parsed->to_secret_string().expose(), c.secret);
        // The scripts are those of the x-only text, which parses back to the same text.
        auto x_only = Descriptor::parse(c.printed);
        ASSERT_TRUE(x_only) << x_only.error().what();
        EXPECT_EQ(x_only->to_string(), c.printed);
        // Equal output scripts show that dropping the parity byte or the private key from the text
        // does not change where the descriptor pays.
        EXPECT_EQ(parsed->script_pubkey().value(), x_only->script_pubkey().value());
        EXPECT_EQ(parsed->taproot_spend().value()->merkle_root,
                  x_only->taproot_spend().value()->merkle_root);
    }
    // Outside tr() the same keys keep their compressed form.
    EXPECT_EQ(Descriptor::parse("wpkh(" + wif + ")")->to_string_without_checksum(),
              "wpkh(" + kKey + ")");
    EXPECT_EQ(Descriptor::parse("sh(wsh(multi(1," + kKey2 + ")))")->to_string_without_checksum(),
              "sh(wsh(multi(1," + kKey2 + ")))");
}

TEST(Scripts, TaprootLeavesAndTheirControlBlocks) {
    // The first value() unwraps the result and the second the optional inside it, which is empty
    // for descriptors that are not taproot.
    const auto spend = Descriptor::parse("tr(" + kXOnly + ",{pk(" + kKey2 + "),multi_a(2," + kKey2 +
                                         "," + kKey3 + ")})")
                           ->taproot_spend()
                           .value()
                           .value();
    ASSERT_EQ(spend.leaves.size(), 2u);
    EXPECT_EQ(base::to_hex(spend.leaves[0].script.span()), "20" + kKey2.substr(2) + "ac");
    // Leaf 1 reads: push 32 bytes (20), key, OP_CHECKSIG (ac), push 32 bytes, key, OP_CHECKSIGADD
    // (ba), OP_2 (52), OP_NUMEQUAL (9c). The first key starts the count of valid signatures, the
    // next one adds to it, and the sum must equal the threshold.
    EXPECT_EQ(base::to_hex(spend.leaves[1].script.span()),
              "20" + kKey2.substr(2) + "ac20" + kKey3.substr(2) + "ba529c");
    // Each leaf's branch is the other leaf, and the root is their branch hash.
    EXPECT_EQ(spend.leaves[0].merkle_branch,
              std::vector{bitcoin::TapNodeHash(spend.leaves[1].hash)});
    EXPECT_EQ(spend.merkle_root,
              bitcoin::tap_branch_hash(bitcoin::TapNodeHash(spend.leaves[0].hash),
                                       bitcoin::TapNodeHash(spend.leaves[1].hash)));
    EXPECT_EQ(spend.leaves[0].hash, bitcoin::tap_leaf_hash(spend.leaves[0].script));
    const auto control = spend.control_block(1);
    // 33 bytes are the leaf version with the parity bit and the internal key; each level of the
    // tree adds a hash of 32 bytes. With two leaves there is one level.
    EXPECT_EQ(control.serialize().size(), 33u + 32u);
    EXPECT_EQ(control.internal_key, spend.internal_key);
}

TEST(Scripts, RedeemAndWitnessScriptsOfNestedForms) {
    const auto nested = Descriptor::parse("sh(wsh(multi(1," + kKey + "," + kKey2 + ")))").value();
    const auto witness = nested.witness_script().value().value();
    // The bytes are OP_1 (51), a 33-byte push (21) before each key, OP_2 (52) for the number of
    // keys and OP_CHECKMULTISIG (ae).
    EXPECT_EQ(base::to_hex(witness.span()), "5121" + kKey + "21" + kKey2 + "52ae");
    const auto redeem = nested.redeem_script().value().value();
    // The nesting is checked from the inside out: the redeem script commits to the SHA-256 of the
    // witness script, and the output script to the HASH160 of the redeem script.
    EXPECT_EQ(redeem, bitcoin::p2wsh_script(crypto::sha256(witness.span())));
    EXPECT_EQ(nested.script_pubkey().value(), bitcoin::p2sh_script(crypto::hash160(redeem.span())));
    const auto plain = Descriptor::parse("wpkh(" + kKey + ")").value();
    // The call itself succeeds, and the optional within is empty: having no such script is an
    // answer, not an error.
    EXPECT_FALSE(plain.redeem_script().value());
    EXPECT_FALSE(plain.witness_script().value());
    EXPECT_FALSE(plain.taproot_spend().value());
}

TEST(Weight, LargestSatisfactionOfEachForm) {
    std::string three = "," + kKey + "," + kKey2 + "," + kKey3;
    struct Case {
        std::string text;
        std::size_t weight;
    };
    // Bytes in the script sig weigh 4 and witness bytes 1. An ECDSA signature counts 73 with its
    // length byte, a taproot signature 66. The 2-of-3 script is 1 + 3 * 34 + 1 + 1 = 105 bytes.
    // With taproot leaves the script path is the larger: signature 66, script 35 and control block
    // 34 for one leaf, or 66 with a second leaf. In multi_a the unused key adds one byte for its
    // empty signature.
    const Case cases[] = {
        {"wpkh(" + kKey + ")", 107},               // signature 73, key 34
        {"wpkh(" + kXpub + "/<0;1>/*)", 107},      // the same before derivation
        {"sh(wpkh(" + kKey + "))", 4 * 23 + 107},  // the redeem script push
        {"pkh(" + kKey + ")", 4 * (73 + 34)},
        {"pkh(" + kUncompressed + ")", 4 * (73 + 66)},
        {"pk(" + kKey + ")", 4 * 73},
        {"multi(2" + three + ")", 4 * (1 + 2 * 73)},
        {"wsh(multi(2" + three + "))", 1 + 2 * 73 + 1 + 105},
        {"sh(wsh(multi(2" + three + ")))", 4 * 35 + 253},
        // 254 bytes of script sig need a three-byte length.
        {"sh(multi(2" + three + "))", 4 * (1 + 2 * 73 + 2 + 105 + 2)},
        {"tr(" + kXOnly + ")", 66},
        {"tr(" + kXOnly + ",pk(" + kKey + "))", 66 + 35 + 34},
        {"tr(" + kXOnly + ",{pk(" + kKey + "),pk(" + kKey2 + ")})", 66 + 35 + 66},
        {"tr(" + kXOnly + ",multi_a(2" + three + "))", 2 * 66 + 1 + 105 + 34},
        {"eltr(" + kXOnly + ")", 66},
    };
    for (const auto& c : cases) {
        auto weight = Descriptor::parse(c.text)->max_satisfaction_weight();
        ASSERT_TRUE(weight) << c.text;
        EXPECT_EQ(*weight, c.weight) << c.text;
    }
    // The elements are spelled out as std::string because a braced list in a range-for needs one
    // common type.
    for (const std::string& text : {"combo(" + kKey + ")", std::string("raw(51)"),
                                    std::string("addr(3PUNyaW7M55oKWJ3kDukwk9bsKvryra15j)")}) {
        EXPECT_EQ(Descriptor::parse(text)->max_satisfaction_weight().error().kind, Kind::NoWeight);
    }
}

// Damaged descriptors never crash the parser; what it accepts prints and parses again.
TEST(Robustness, DamagedTextsGiveDescriptorsOrErrors) {
    const std::string seeds[] = {
        "sh(wsh(sortedmulti(2,[deadbeef/0'/1h]" + kXpub + "/<0;1>/*," + kKey2 + ")))",
        "tr(" + kXOnly + ",{pk(" + kKey2 + "),{multi_a(1," + kKey3 + "),pk(" + kTpub + "/*)}})",
        "elsh(wpkh([deadbeef/49h/1h/0h]" + kTpub + "/<0;1>/*))#abcdefgh",
    };
    const std::string alphabet = "(){},[]/<>;*'h#0123456789abcdefx";
    // The fixed seed makes each run produce the same texts, so a failure can be repeated.
    std::mt19937 random(11);
    for (const auto& seed : seeds) {
        for (int round = 0; round < 400; ++round) {
            std::string text = seed;
            const int edits = 1 + static_cast<int>(random() % 4);
            for (int e = 0; e < edits; ++e) {
                const std::size_t at = random() % text.size();
                switch (random() % 3) {
                    case 0:
                        text[at] = alphabet[random() % alphabet.size()];
                        break;
                    case 1:
                        // The position is below the size, and erase stops at the end of the text,
                        // so a count that reaches past it is harmless.
                        text.erase(at, 1 + random() % 8);
                        break;
                    default:
                        text.insert(at, 1, alphabet[random() % alphabet.size()]);
                }
                // An empty text would make the next edit compute a remainder by zero.
                if (text.empty()) text = "(";
            }
            auto parsed = Descriptor::parse(text);
            if (!parsed) continue;
            auto again = Descriptor::parse(parsed->to_string());
            ASSERT_TRUE(again) << text;
            // The second print is compared with the first, not with the damaged text, because
            // printing may normalise. In the taproot seed kKey2 is written with its 02 prefix and
            // printed without it.
            EXPECT_EQ(again->to_string(), parsed->to_string());
        }
    }
}

}  // namespace
