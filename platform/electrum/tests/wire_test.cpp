/*
 * Feeds literal JSON texts to the wire functions and compares what they parse with expected
 * values, so neither a connection nor a server takes part. A parser's result is false on failure
 * and then carries an error, so the tests of histories and notifications assert it before they
 * read the value. Well-formed answers come first; a table of texts that must be refused follows.
 */
#include "platform/electrum/src/wire.h"

#include <gtest/gtest.h>

#include "platform/base/src/hex.h"

namespace electrum {
namespace {

constexpr std::string_view kTxid =
    "a1075db55d416d3ca199f55b6084e2115b9345e16c5cf302fc80e9d5fbf5d48d";

TEST(ScriptHash, IsTheReversedSha256OfTheScript) {
    // The protocol's own example: the P2PKH script of 1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNa.
    const auto script = *base::from_hex("76a91462e907b15cbf27d5425399ebf6f0fb50ebb88f1888ac");
    const ScriptHash hash = script_hash(script);
    EXPECT_EQ(hash.to_string(), "8b01df4e368ea28f8dc0423bcf7a4923e3a12d307c875e47a0cfbf90b5c39161");
    EXPECT_EQ(ScriptHash::parse(hash.to_string()), hash);
    EXPECT_EQ(wire::script_hash_params(hash),
              R"(["8b01df4e368ea28f8dc0423bcf7a4923e3a12d307c875e47a0cfbf90b5c39161"])");
}

TEST(Wire, ReadsHistoriesInTheServersOrder) {
    // Doubled braces are fmt's escape for a literal one, and {0} puts the same txid in all three
    // entries.
    auto history = wire::history(fmt::format(
        R"([{{"tx_hash":"{0}","height":120}},{{"tx_hash":"{0}","height":-1,"fee":250}},)"
        R"({{"height":0,"tx_hash":"{0}","extra":true}}])",
        kTxid));
    ASSERT_TRUE(history) << history.error();
    const bitcoin::Txid txid = *bitcoin::Txid::parse(kTxid);
    // A missing fee reads as no value, not as zero. The third entry has its keys in another order
    // and one unknown key, and neither may matter.
    EXPECT_EQ(*history, (std::vector<HistoryEntry>{
                            {txid, 120, std::nullopt}, {txid, -1, 250}, {txid, 0, std::nullopt}}));
    // The wire form is the display form: the bytes in reverse.
    EXPECT_EQ(txid.bytes.back(), 0xa1);
}

TEST(Wire, ReadsNotifications) {
    auto tip = wire::header_notification(R"([{"height":7,"hex":"00ff"}])");
    ASSERT_TRUE(tip) << tip.error();
    EXPECT_EQ(*tip, (HeaderNotification{7, {0x00, 0xff}}));

    // 64 hex digits make 32 bytes. As the bytes are all alike, this text reads the same in either
    // byte order, so the test does not depend on the reversal.
    const std::string hash(64, 'b');
    auto status =
        wire::script_hash_notification(fmt::format(R"(["{}","{}"])", hash, std::string(64, 'c')));
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(status->script_hash.to_string(), hash);
    EXPECT_EQ(status->status->to_string(), std::string(64, 'c'));
    auto emptied = wire::script_hash_notification(fmt::format(R"(["{}",null])", hash));
    ASSERT_TRUE(emptied) << emptied.error();
    EXPECT_EQ(emptied->status, std::nullopt);
}

TEST(Wire, RefusesAnswersOfTheWrongShape) {
    struct Case {
        std::string_view name;
        bool ok;
    };
    const std::string hash(64, 'b');
    // Only the success or failure of each parse is kept, and the name identifies a failing case.
    // 4294967296 is 2^32, which cut to 32 bits would pass as height 0.
    const Case cases[] = {
        {"odd hex", bool(wire::hex_bytes(R"("abc")"))},
        {"hex of a number", bool(wire::hex_bytes("12"))},
        {"short txid", bool(wire::txid(R"("abcd")"))},
        {"history entry without height",
         bool(wire::history(fmt::format(R"([{{"tx_hash":"{}"}}])", kTxid)))},
        {"height beyond 32 bits",
         bool(wire::history(fmt::format(R"([{{"tx_hash":"{}","height":4294967296}}])", kTxid)))},
        {"history height below -1",
         bool(wire::history(fmt::format(R"([{{"tx_hash":"{}","height":-2}}])", kTxid)))},
        {"negative tip height", bool(wire::header(R"({"height":-1,"hex":"00"})"))},
        {"header notification of two",
         bool(wire::header_notification(R"([{"height":1,"hex":"00"},{"height":2,"hex":"00"}])"))},
        {"status notification without hash",
         bool(wire::script_hash_notification(R"([null,null])"))},
        {"short status", bool(wire::status(R"("abcd")"))},
        {"version of one", bool(wire::server_version(R"(["only"])"))},
        {"fee as text", bool(wire::fee_rate(R"("0.1")"))},
    };
    for (const Case& c : cases) EXPECT_FALSE(c.ok) << c.name;
    // A null status is valid, and so is a fee rate of -1: the refusals above do not extend to
    // them.
    EXPECT_TRUE(wire::status("null"));
    EXPECT_EQ(*wire::fee_rate("-1"), -1.0);
}

}  // namespace
}  // namespace electrum
