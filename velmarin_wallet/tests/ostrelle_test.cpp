/*
 * Tests the wallet's side of a service that moves USDT between Liquid and three other chains,
 * without sending a request. The tests follow the path of a transfer: detect the chain of an
 * address, build the HTTP requests, parse the answers into Info and PipeCreated, work out a quote
 * from a direction and its terms, and word the results and failures for the user. The parsers get
 * raw JSON text, while the quote tests fill an Info by hand. The one piece of process-wide state
 * is the variable VELMARIN_OSTRELLE_URL, which the fixture saves and restores.
 */
#include "velmarin_wallet/src/ostrelle.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace velmarin_wallet::ostrelle {
namespace {

// The text is in display order and lower case, the form in which an id is printed back. It equals
// the Mainnet USDt id in the network tests.
constexpr std::string_view kLiquidUsdt =
    "ce091c998b83c78bb71a632313ba3760f1763d9cfcffae02258ffa9865a37bd2";

// Wraps the text without parsing it, so broken JSON reaches the function under test too.
JsonValue json(std::string text) {
    return JsonValue{std::move(text)};
}

// The error text of a failed result, or "ok".
template <class T>
std::string error_of(const std::expected<T, Error>& result) {
    return result ? "ok" : result.error().text;
}

TEST(OstrelleChain, WireNamesAreExactAndLowerCase) {
    struct Case {
        Chain chain;
        std::string_view wire;
        std::string_view display;
    };
    const Case cases[] = {
        {Chain::Liquid, "liquid", "Liquid"},
        {Chain::Tron, "tron", "Tron"},
        {Chain::Ethereum, "ethereum", "Ethereum"},
        {Chain::Solana, "solana", "Solana"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wire_name(c.chain), c.wire);
        EXPECT_EQ(display_name(c.chain), c.display);
    }
    // The two mappings must be inverses: a chain whose wire name could be written but not read
    // back would be dropped from the service's answers.
    for (Chain chain : {Chain::Liquid, Chain::Tron, Chain::Ethereum, Chain::Solana}) {
        EXPECT_EQ(chain_from_wire_name(wire_name(chain)), chain) << wire_name(chain);
    }
    EXPECT_EQ(wire_name(Chain::Ethereum), "ethereum");
    // The lookup neither trims nor folds case, so "solana " with its trailing blank and "TRON" are
    // unknown chains.
    for (const char* name : {"Liquid", "TRON", "", "solana ", "bitcoin"}) {
        EXPECT_FALSE(chain_from_wire_name(name)) << name;
    }
}

// The address forms of the three transfer chains, their look-alikes, and the fall-through of a
// failed Tron or Ethereum form to the Solana check.
TEST(OstrelleChain, DetectsTheChainOfAnAddress) {
    struct Case {
        const char* text;
        std::optional<Chain> chain;
    };
    // Outer white space is ignored, inner white space is not. A Tron address is base58 of 25
    // bytes: a leading 0x41, 20 bytes of hash and 4 of checksum. A Solana address is base58 of
    // exactly 32 bytes without a checksum, so the two broken Tron forms fail there on length
    // alone. A broken Ethereum form cannot pass as Solana, because the base58 alphabet has no 0.
    // The Liquid address fails for the same reason, and its l is not in the alphabet either.
    const Case cases[] = {
        {"TA4Y62o6YC2Zsck9rZVGTvqW1AQ7X9zTnj", Chain::Tron},
        {" TA4Y62o6YC2Zsck9rZVGTvqW1AQ7X9zTnj\n", Chain::Tron},
        {"TA4Y62o6YC2Zsck9rZVGTvqW1AQ7X9zTnk", std::nullopt},  // checksum broken
        {"TZQ9596PFNVSh3tEsypax47Hdff4DKLkmj", std::nullopt},  // payload starts 0x42
        {"0x52908400098527886E0F7030069857D2E4169EE7", Chain::Ethereum},
        {"0x52908400098527886e0f7030069857d2e4169ee7", Chain::Ethereum},
        {"0x52908400098527886e0f7030069857d2e4169eeg", std::nullopt},
        {"0x52908400098527886e0f7030069857d2e4169ee", std::nullopt},  // 41 characters
        {"7kuT1dfMhUysWcLEV1eYk8ir7RTjszHmsUdrrPQNThcv", Chain::Solana},
        {"11111111111111111111111111111111", Chain::Solana},           // 32 zero bytes
        {"5SV2hdVK1ZezefdyJMyk8fvkE9qZvZshnqmvg28eJp", std::nullopt},  // 31 bytes
        {"7kuT1dfMhUysWcLEV1eYk8ir7RTjszHmsU drrPQNThcv", std::nullopt},
        {"lq1qq0jz963k7c5qvunrhu8qeyazulfwlysr7jaa9egzm0jyxlf83vpsx", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detect_chain(c.text), c.chain) << c.text;
    }
}

// ---- endpoint and requests ----------------------------------------------------------------

TEST(OstrelleEndpoint, BaseUrlIsTheTrimmedValueOrTheBuiltInOne) {
    const std::string fallback(default_base_url());
    struct Case {
        const char* name;
        std::optional<std::string> value;
        std::string url;
    };
    const Case cases[] = {
        {"path, slashes and spaces", "  https://h/p//  ", "https://h/p"},
        {"plain", "http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"wide white space", "\xE3\x80\x80https://h/\xC2\xA0\t", "https://h"},
        {"inner slashes kept", "https://h//a/b/", "https://h//a/b"},
        // A zero-width space is no white space: it stays, and so the slash before it.
        {"zero-width space", "https://h/\xE2\x80\x8B", "https://h/\xE2\x80\x8B"},
        {"one slash", "/", fallback},
        {"slashes and blanks", " // ", fallback},
        {"blanks", " \t\n", fallback},
        {"empty", "", fallback},
        {"unset", std::nullopt, fallback},
        {"not UTF-8", "https://h/\xFF", fallback},
    };
    for (const auto& c : cases) {
        // The view points into the string of the case, which outlives the call. An unset value
        // stays nullopt and is tested apart from an empty one.
        const auto value = c.value ? std::optional<std::string_view>(*c.value) : std::nullopt;
        EXPECT_EQ(base_url_from(value), c.url) << c.name;
    }
}

TEST(OstrelleEndpoint, TheBuiltInEndpointReachesNoRealHost) {
    // The top-level domain .invalid is reserved and never resolves, so a request made without a
    // configured URL ends at the name lookup.
    const std::string_view url = default_base_url();
    EXPECT_TRUE(url.starts_with("https://")) << url;
    EXPECT_TRUE(url.ends_with(".invalid")) << url;
}

// Restores VELMARIN_OSTRELLE_URL at the end of a test.
class OstrelleUrl : public ::testing::Test {
protected:
    // The value is copied because a later setenv may invalidate the pointer from getenv. If the
    // variable is not set, saved_ stays empty, and TearDown then removes the variable instead of
    // leaving it behind as an empty string.
    void SetUp() override {
        if (const char* value = ::getenv("VELMARIN_OSTRELLE_URL")) saved_ = value;
    }
    void TearDown() override {
        if (saved_) {
            ::setenv("VELMARIN_OSTRELLE_URL", saved_->c_str(), 1);
        } else {
            ::unsetenv("VELMARIN_OSTRELLE_URL");
        }
    }
    // The last argument, 1, makes setenv replace a value that is already there; with 0 the second
    // call in a test would change nothing.
    static void set(const char* value) { ::setenv("VELMARIN_OSTRELLE_URL", value, 1); }

private:
    std::optional<std::string> saved_;
};

TEST_F(OstrelleUrl, IsReadAgainForEveryRequest) {
    set(" http://127.0.0.1:1/a/ ");
    // The value is cleaned before the path is added: the blanks and the last slash go, the inner
    // /a stays, and /info follows with a single slash.
    EXPECT_EQ(info_request().url, "http://127.0.0.1:1/a/info");
    set("http://127.0.0.1:2");
    // A URL remembered from the first request would show here as port 1.
    EXPECT_EQ(info_request().url, "http://127.0.0.1:2/info");
    EXPECT_EQ(create_pipe_request(Chain::Tron, Chain::Liquid, "lq1", std::nullopt).url,
              "http://127.0.0.1:2/pipes");
    ::unsetenv("VELMARIN_OSTRELLE_URL");
    // Removing the variable in mid-test is allowed, since TearDown puts back whatever SetUp found.
    EXPECT_EQ(base_url(), default_base_url());
}

TEST_F(OstrelleUrl, RequestsCarryTheirMethodBodyAndTimeOut) {
    set("http://127.0.0.1:9/");
    const http::HttpRequest info = info_request();
    EXPECT_EQ(info.method, http::HttpMethod::Get);
    EXPECT_EQ(info.timeout, std::chrono::seconds(30));
    EXPECT_FALSE(info.if_modified_since);
    EXPECT_FALSE(info.proxy);
    EXPECT_FALSE(info.expect_bytes);

    struct Case {
        Chain deposit;
        Chain destination;
        const char* address;
        // nullopt leaves the member out of the body, while an empty string is sent as an empty
        // refundAddress.
        std::optional<std::string_view> refund;
        const char* body;
    };
    const Case cases[] = {
        // A receive pipe: exactly three members.
        {Chain::Tron, Chain::Liquid, "lq1qqdest", std::nullopt,
         R"({"depositChain":"tron","destChain":"liquid","destAddress":"lq1qqdest"})"},
        // A send pipe: the refund address last; the destination as passed, blanks and all.
        {Chain::Liquid, Chain::Solana, " 7kuT \"x\" ", "lq1qqrefund",
         R"({"depositChain":"liquid","destChain":"solana","destAddress":" 7kuT \"x\" ",)"
         R"("refundAddress":"lq1qqrefund"})"},
        {Chain::Liquid, Chain::Ethereum, "0xab", "",
         R"({"depositChain":"liquid","destChain":"ethereum","destAddress":"0xab",)"
         R"("refundAddress":""})"},
    };
    // The body is compared as text, so the order of the members, the missing spaces and the
    // escaped quotes are all part of the expectation, not only the JSON value.
    for (const auto& c : cases) {
        const http::HttpRequest pipe =
            create_pipe_request(c.deposit, c.destination, c.address, c.refund);
        EXPECT_EQ(pipe.url, "http://127.0.0.1:9/pipes");
        EXPECT_EQ(pipe.method, http::HttpMethod::Post);
        EXPECT_EQ(pipe.timeout, std::chrono::seconds(30));
        EXPECT_FALSE(pipe.if_modified_since);
        EXPECT_FALSE(pipe.proxy);
        EXPECT_EQ(pipe.json.text, c.body);
    }
}

// ---- answers --------------------------------------------------------------------------------

TEST(OstrelleAnswer, ReadsNumbersFromDigitStringsAndWholeNumbers) {
    struct Case {
        const char* json;
        std::optional<std::uint64_t> value;
    };
    // A string may hold one plus sign and then digits only; blanks, a fraction or an underscore
    // make it unreadable. A bare number must be written as a whole one, so 50.0 and 5e1 are
    // refused although their value is whole. The largest value is 18446744073709551615; one more
    // gives nullopt instead of wrapping to 0.
    const Case cases[] = {
        {R"("50")", 50},
        {R"("+50")", 50},
        {R"("0")", 0},
        {R"("007")", 7},
        {R"("18446744073709551615")", UINT64_MAX},
        {R"("18446744073709551616")", std::nullopt},
        {R"("")", std::nullopt},
        {R"("+")", std::nullopt},
        {R"("-")", std::nullopt},
        {R"("++5")", std::nullopt},
        {R"("-1")", std::nullopt},
        {R"(" 5")", std::nullopt},
        {R"("5 ")", std::nullopt},
        {R"("50.0")", std::nullopt},
        {R"("5_0")", std::nullopt},
        {R"("\u0035")", 5},  // the string's value counts, not its spelling
        {"50", 50},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"50.0", std::nullopt},
        {"5e1", std::nullopt},
        {"50.5", std::nullopt},
        {"-1", std::nullopt},
        {"null", std::nullopt},
        {"true", std::nullopt},
        {"[5]", std::nullopt},
        {R"({"a":5})", std::nullopt},
        {"5 x", std::nullopt},  // not one JSON value
    };
    for (const auto& c : cases) EXPECT_EQ(string_u64(json(c.json)), c.value) << c.json;
}

// A valid info answer with one direction, whose parts the cases replace.
std::string info_text(const std::string& direction, const std::string& assets) {
    // Both arguments are pasted in as raw JSON, so direction may also be empty or hold several
    // elements separated by commas.
    return R"({"directions":[)" + direction + R"(],"assets":)" + assets + "}";
}
// Quoted and bare numbers are mixed so that both spellings are read. The text has to end with the
// closing brace of the object, because the availability test cuts off its last character to add
// members.
const std::string kDirection =
    R"({"from":"liquid","to":"tron","spreadBps":"50","networkFee":1000000,"minPayout":"2"})";
// Liquid has to be listed with 8 decimals, or parsing any answer that uses these assets would
// fail.
const std::string kAssets = R"({"liquid":{"id":")" + std::string(kLiquidUsdt) +
                            R"(","decimals":8},"tron":{"id":"TR7","decimals":6}})";

TEST(OstrelleInfo, ReadsDirectionsAndAssetsInTheAnswersOrder) {
    // The second direction carries every optional member along with unknown ones, which are
    // ignored. The third repeats the pair of the first with other numbers, and the asset key
    // "tron" appears twice.
    const std::string text =
        R"({"directions":[)" + kDirection +
        R"(,{"from":"tron","to":"liquid","spreadBps":0,"networkFee":"0","minPayout":"+1",)"
        R"("expectedSeconds":"90","fees":{"new":{"networkFee":"7","minPayout":8}},)"
        R"("available":false,"paused":true,"extra":[1,{"x":null}]},)"
        R"({"from":"liquid","to":"tron","spreadBps":1,"networkFee":1,"minPayout":1}],)"
        R"("assets":{"solana":{"id":"Es9","decimals":6},"liquid":{"id":")" +
        std::string(kLiquidUsdt) +
        R"(","decimals":8},"tron":{"id":"old","decimals":18},"tron":{"id":"TR7","decimals":6}},)"
        R"("other":1})";
    const auto info = Info::parse(json(text));
    ASSERT_TRUE(info) << info.error().text;
    // Repeated pairs are kept, not merged. Which of them counts is decided later, by the lookup.
    ASSERT_EQ(info->directions.size(), 3u);
    EXPECT_EQ(info->directions[0], (Direction{.from = Chain::Liquid,
                                              .to = Chain::Tron,
                                              .spread_bps = 50,
                                              .network_fee = 1000000,
                                              .min_payout = 2}));
    // The terms for a new pipe come from the nested fees.new object and are stored beside the
    // direction's own fee and minimum, without replacing them.
    EXPECT_EQ(info->directions[1], (Direction{.from = Chain::Tron,
                                              .to = Chain::Liquid,
                                              .spread_bps = 0,
                                              .network_fee = 0,
                                              .min_payout = 1,
                                              .expected_seconds = 90,
                                              .new_pipe_network_fee = 7,
                                              .new_pipe_min_payout = 8,
                                              .available = false,
                                              .paused = true}));
    // For a repeated key the last asset wins, so Tron has TR7 with 6 decimals and not "old" with
    // 18. This is the opposite of directions, where the first of a pair counts.
    EXPECT_EQ(info->assets, (std::map<Chain, Asset>{{Chain::Liquid, {std::string(kLiquidUsdt), 8}},
                                                    {Chain::Tron, {"TR7", 6}},
                                                    {Chain::Solana, {"Es9", 6}}}));
    // Lookups take the first direction of a pair.
    EXPECT_EQ(info->direction(Chain::Liquid, Chain::Tron), info->directions[0]);
    EXPECT_EQ(info->direction(Chain::Tron, Chain::Liquid), info->directions[1]);
    EXPECT_FALSE(info->direction(Chain::Liquid, Chain::Solana));
}

TEST(OstrelleInfo, SkipsOrFailsEachPartAsItsRuleSays) {
    struct Case {
        const char* name;
        std::string text;
        std::string outcome;  // "ok" or the failure
        // Looked at only when parsing succeeds, so a case that expects a failure may leave it at
        // any value.
        std::size_t directions = 1;
    };
    // The outer brace is left open on purpose: the cases append another asset and close it.
    const std::string liquid_only =
        R"({"liquid":{"id":")" + std::string(kLiquidUsdt) + R"(","decimals":8})";
    // The value is pasted in as raw JSON, so a case chooses between a bare number, a quoted string
    // and null.
    auto spread = [](const std::string& value) {
        return R"({"from":"liquid","to":"tron","spreadBps":)" + value +
               R"(,"networkFee":1,"minPayout":1})";
    };
    // Unknown chains are skipped, so a chain the wallet does not know cannot spoil an answer. A
    // known pair with an unreadable number fails the whole answer, even after a good direction.
    // Broken JSON counts as an answer without directions. Liquid needs exactly 8 decimals, the
    // others may have up to 18, and a number beyond 255 has its own message. Liquid being absent
    // is reported last: the case with two bad assets has no Liquid entry and still names solana.
    const Case cases[] = {
        {"valid", info_text(kDirection, kAssets), "ok"},
        {"no directions", R"({"assets":)" + kAssets + "}", "no directions"},
        {"directions an object", R"({"directions":{},"assets":)" + kAssets + "}", "no directions"},
        {"answer an array", "[]", "no directions"},
        {"answer no JSON", "{\"directions\":[", "no directions"},
        {"empty directions", info_text("", kAssets), "ok", 0},
        // A direction of unknown chains is dropped before its numbers are looked at.
        {"unknown from", info_text(R"({"from":"bitcoin","to":"tron"})", kAssets), "ok", 0},
        {"missing to", info_text(R"({"from":"liquid","spreadBps":"x"})", kAssets), "ok", 0},
        {"chain not a string", info_text(R"({"from":1,"to":"tron"})", kAssets), "ok", 0},
        {"chain in capitals", info_text(R"({"from":"Liquid","to":"tron"})", kAssets), "ok", 0},
        {"element not an object", info_text("5," + kDirection, kAssets), "ok", 1},
        // Known chains need their three numbers, checked in this order.
        {"no numbers", info_text(R"({"from":"liquid","to":"tron"})", kAssets),
         "direction without spreadBps"},
        {"no minPayout",
         info_text(R"({"from":"liquid","to":"tron","spreadBps":1,"networkFee":1})", kAssets),
         "direction without minPayout"},
        {"fee a float",
         info_text(R"({"from":"liquid","to":"tron","spreadBps":1,"networkFee":1.0})", kAssets),
         "direction without networkFee"},
        {"spread as number", info_text(spread("50"), kAssets), "ok"},
        {"spread with plus", info_text(spread(R"("+50")"), kAssets), "ok"},
        {"spread 50.0", info_text(spread(R"("50.0")"), kAssets), "direction without spreadBps"},
        {"spread -1", info_text(spread(R"("-1")"), kAssets), "direction without spreadBps"},
        {"spread empty", info_text(spread(R"("")"), kAssets), "direction without spreadBps"},
        {"spread 50.5", info_text(spread("50.5"), kAssets), "direction without spreadBps"},
        {"bad direction after a good one", info_text(kDirection + "," + spread("null"), kAssets),
         "direction without spreadBps"},
        // Assets.
        {"no assets", R"({"directions":[]})", "no Liquid USDt asset", 0},
        {"assets an array", R"({"directions":[],"assets":[1]})", "no Liquid USDt asset", 0},
        {"liquid decimals a string",
         info_text(kDirection,
                   R"({"liquid":{"id":")" + std::string(kLiquidUsdt) + R"(","decimals":"8"}})"),
         "no Liquid USDt asset"},
        {"liquid id a number", info_text(kDirection, R"({"liquid":{"id":5,"decimals":8}})"),
         "no Liquid USDt asset"},
        {"liquid decimals 6",
         info_text(kDirection,
                   R"({"liquid":{"id":")" + std::string(kLiquidUsdt) + R"(","decimals":6}})"),
         "Liquid USDt has 6 decimals, not 8"},
        {"tron decimals 18",
         info_text(kDirection, liquid_only + R"(,"tron":{"id":"t","decimals":18}})"), "ok"},
        {"tron decimals 19",
         info_text(kDirection, liquid_only + R"(,"tron":{"id":"t","decimals":19}})"),
         "tron USDT has 19 decimals"},
        {"tron decimals 256",
         info_text(kDirection, liquid_only + R"(,"tron":{"id":"t","decimals":256}})"),
         "invalid value: integer `256`, expected u8"},
        {"tron decimals beyond 64 bits",
         info_text(kDirection,
                   liquid_only + R"(,"tron":{"id":"t","decimals":99999999999999999999}})"),
         "invalid value: integer `99999999999999999999`, expected u8"},
        {"tron decimals a float",
         info_text(kDirection, liquid_only + R"(,"tron":{"id":"t","decimals":6.0}})"), "ok"},
        {"unknown chain with bad decimals",
         info_text(kDirection, liquid_only + R"(,"bitcoin":{"id":"t","decimals":300}})"), "ok"},
        // The first bad asset in the answer's order decides.
        {"two bad assets",
         info_text(kDirection,
                   R"({"solana":{"id":"s","decimals":20},"tron":{"id":"t","decimals":19}})"),
         "solana USDT has 20 decimals"},
        // Directions come first.
        {"bad direction and bad asset",
         info_text(R"({"from":"liquid","to":"tron"})", R"({"tron":{"id":"t","decimals":19}})"),
         "direction without spreadBps"},
    };
    for (const auto& c : cases) {
        const auto info = Info::parse(json(c.text));
        EXPECT_EQ(error_of(info), c.outcome) << c.name;
        if (info) {
            EXPECT_EQ(info->directions.size(), c.directions) << c.name;
        }
    }
}

TEST(OstrelleInfo, ReadsAvailabilityOnlyFromBooleans) {
    struct Case {
        const char* members;
        bool available;
        bool paused;
    };
    // The defaults are available and not paused, and only a real true or false changes them. The
    // string "false" and the number 0 therefore leave a direction open, and the string "true" does
    // not pause it.
    const Case cases[] = {
        {"", true, false},
        {R"(,"available":false)", false, false},
        {R"(,"available":"false")", true, false},
        {R"(,"available":0)", true, false},
        {R"(,"paused":true)", true, true},
        {R"(,"paused":"true")", true, false},
        {R"(,"paused":null)", true, false},
    };
    for (const auto& c : cases) {
        // Drops the closing brace of kDirection, adds the members of the case and closes the
        // object again.
        const std::string direction = kDirection.substr(0, kDirection.size() - 1) + c.members + "}";
        const auto info = Info::parse(json(info_text(direction, kAssets)));
        ASSERT_TRUE(info) << c.members << ": " << info.error().text;
        EXPECT_EQ(info->directions.at(0).available, c.available) << c.members;
        EXPECT_EQ(info->directions.at(0).paused, c.paused) << c.members;
    }
}

TEST(OstrelleInfo, LooksUpTheLiquidAssetAndEachChainsDecimals) {
    Info info;
    // An Info that did not come from parse() may lack the Liquid asset, so the lookup has to
    // report this itself.
    EXPECT_EQ(error_of(info.liquid_usdt()), "no Liquid USDt asset");
    // Without an asset entry decimals() still answers, with 8 for Liquid and 6 for Ethereum. An
    // entry in assets takes precedence, as the change to 18 below shows.
    EXPECT_EQ(info.decimals(Chain::Liquid), 8);
    EXPECT_EQ(info.decimals(Chain::Ethereum), 6);
    info.assets[Chain::Ethereum] = Asset{"0xdac", 18};
    EXPECT_EQ(info.decimals(Chain::Ethereum), 18);

    struct Case {
        std::string id;
        std::string outcome;
    };
    std::string upper(kLiquidUsdt);
    // The cast is needed because toupper is undefined for negative values, which a plain char can
    // have.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // An id must be 64 hex digits in either case. The bad ones are 62 and 66 digits long, have a g
    // as the last of 64, or are empty. Upper case is accepted but comes back in lower case, which
    // is why one expected text serves both good ids.
    const Case cases[] = {
        {std::string(kLiquidUsdt), "ok"},
        {upper, "ok"},
        {std::string(kLiquidUsdt.substr(2)), "invalid Liquid USDt asset id"},
        {std::string(kLiquidUsdt) + "00", "invalid Liquid USDt asset id"},
        {std::string(63, '0') + "g", "invalid Liquid USDt asset id"},
        {"", "invalid Liquid USDt asset id"},
    };
    for (const auto& c : cases) {
        info.assets[Chain::Liquid] = Asset{c.id, 8};
        const auto id = info.liquid_usdt();
        EXPECT_EQ(error_of(id), c.outcome) << c.id;
        // The id is shown in its display order, as the service writes it.
        if (id) {
            EXPECT_EQ(id->to_string(), kLiquidUsdt);
        }
    }
}

TEST(OstrelleAnswer, ReadsThePipeAnswer) {
    struct Case {
        const char* text;
        std::string outcome;
        // Compared only when the answer is accepted, so failing cases leave it at its default.
        PipeCreated pipe = {};
    };
    // The address is required and kept exactly as sent, blanks included. Control characters are
    // refused, both those below 0x20 and 0x7f, whether they arrive escaped or raw. JSON allows a
    // raw 0x7f in a string, so the parser alone would not stop it. The three numbers are optional:
    // an unreadable one such as "5.0" or -6 is left unset and does not fail the answer.
    const Case cases[] = {
        {R"({"depositAddress":"lq1qqdeposit"})", "ok", {.deposit_address = "lq1qqdeposit"}},
        {R"({"depositAddress":" lq1 ","networkFee":"5","minPayout":6,"expectedSeconds":"+7"})",
         "ok",
         {.deposit_address = " lq1 ", .network_fee = 5, .min_payout = 6, .expected_seconds = 7}},
        {R"({"depositAddress":"a","networkFee":"5.0","minPayout":-6})",
         "ok",
         {.deposit_address = "a"}},
        {R"({"depositAddress":""})", "Ostrelle sent no deposit address"},
        {R"({"depositAddress":5})", "Ostrelle sent no deposit address"},
        {R"({"address":"lq1"})", "Ostrelle sent no deposit address"},
        {R"(["lq1"])", "Ostrelle sent no deposit address"},
        {"lq1", "Ostrelle sent no deposit address"},
        {R"({"depositAddress":"lq1\u0000x"})", "Ostrelle sent an invalid depositAddress"},
        {R"({"depositAddress":"lq1\n"})", "Ostrelle sent an invalid depositAddress"},
        {R"({"depositAddress":"\u001f"})", "Ostrelle sent an invalid depositAddress"},
        {R"({"depositAddress":"lq1\u007f"})", "Ostrelle sent an invalid depositAddress"},
        {"{\"depositAddress\":\"lq1\x7fq\"}", "Ostrelle sent an invalid depositAddress"},
    };
    for (const auto& c : cases) {
        const auto pipe = PipeCreated::parse(json(c.text));
        EXPECT_EQ(error_of(pipe), c.outcome) << c.text;
        if (pipe) {
            EXPECT_EQ(*pipe, c.pipe) << c.text;
        }
    }
}

// ---- quotes ---------------------------------------------------------------------------------

// Rates with Liquid at 8 decimals and Tron at 6, and one direction from Liquid to each target.
Info rates(std::vector<Direction> directions) {
    // Filled in directly, without Info::parse, so a test can set up directions and decimals
    // freely. Solana and Ethereum have no asset entry here; tests that need their decimals add
    // one.
    Info info;
    info.directions = std::move(directions);
    info.assets = {{Chain::Liquid, {std::string(kLiquidUsdt), 8}}, {Chain::Tron, {"TR7", 6}}};
    return info;
}
Direction to(Chain target, std::uint64_t spread, std::uint64_t fee, std::uint64_t minimum) {
    // The optional terms stay unset and the direction is open, so a test changes just the field it
    // is about.
    return Direction{.from = Chain::Liquid,
                     .to = target,
                     .spread_bps = spread,
                     .network_fee = fee,
                     .min_payout = minimum};
}

TEST(OstrelleQuote, FindsTheFirstSendDirectionOnly) {
    Direction paused = to(Chain::Tron, 0, 0, 0);
    paused.paused = true;
    Direction unavailable = to(Chain::Solana, 0, 0, 0);
    unavailable.available = false;
    // Leads from Ethereum to Liquid. It ends at Liquid but does not start there, so it must not be
    // taken for a way to send to Liquid.
    Direction back = to(Chain::Liquid, 0, 0, 0);
    back.from = Chain::Ethereum;
    // The order matters: the paused Tron direction stands before the open one, so the result tells
    // whether the search stops at the first match.
    const Info info =
        rates({paused, to(Chain::Tron, 1, 0, 0), unavailable, back, to(Chain::Ethereum, 2, 0, 0)});
    struct Case {
        Chain target;
        std::string outcome;
    };
    const Case cases[] = {
        // A later open direction does not stand in for a paused first one.
        {Chain::Tron, "Ostrelle has paused payouts to Tron, try again later"},
        {Chain::Solana, "Ostrelle has paused payouts to Solana, try again later"},
        {Chain::Ethereum, "ok"},
        {Chain::Liquid, "Ostrelle does not send to Liquid yet"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of(send_direction(info, c.target)), c.outcome) << display_name(c.target);
    }
    // The spread of 2 identifies the direction that was found, since the others have 0 or 1.
    EXPECT_EQ(send_direction(info, Chain::Ethereum)->spread_bps, 2u);
    EXPECT_EQ(error_of(send_direction(rates({}), Chain::Solana)),
              "Ostrelle does not send to Solana yet");
}

TEST(OstrelleQuote, PaysOutAfterSpreadConversionAndFee) {
    Info info = rates({});
    info.assets[Chain::Ethereum] = Asset{"e", 18};
    info.assets[Chain::Solana] = Asset{"s", 0};
    struct Case {
        const char* name;
        Chain target;
        std::uint64_t spread;
        std::uint64_t amount;
        std::uint64_t fee;
        std::optional<std::uint64_t> payout;
    };
    // The spread is taken off first, then the amount is converted to the target's decimals, and
    // the fee, given in the target's units, comes last. In the worked example 10000000000 less
    // 50/10000 is 9950000000, divided by 100 is 99500000, less 1000000 is 98500000. A result of
    // zero or less is nullopt, as is one that does not fit 64 bits. The largest amount times 10000
    // exceeds 64 bits, so the steps in between need a wider type.
    const Case cases[] = {
        {"worked example", Chain::Tron, 50, 10000000000, 1000000, 98500000},
        // 8 to 6 decimals drops the remainder of the conversion.
        {"199 units", Chain::Tron, 0, 199, 0, 1},
        {"99 units", Chain::Tron, 0, 99, 0, std::nullopt},
        {"remainder of the spread", Chain::Tron, 1, 200, 0, 1},
        {"spread 10000", Chain::Tron, 10000, 10000000000, 0, std::nullopt},
        {"spread 10001", Chain::Tron, 10001, 10000000000, 0, std::nullopt},
        {"converted equal to the fee", Chain::Tron, 0, 100, 1, std::nullopt},
        {"one above the fee", Chain::Tron, 0, 200, 1, 1},
        // 8 to 18 decimals: the largest amount stays exact where 64 bits would overflow.
        {"to 18 decimals", Chain::Ethereum, 0, 1, 0, 10000000000},
        {"beyond 64 bits", Chain::Ethereum, 0, UINT64_MAX, 0, std::nullopt},
        {"to 0 decimals", Chain::Solana, 0, 250000000, 1, 1},
        {"largest amount", Chain::Tron, 0, UINT64_MAX, 0, UINT64_MAX / 100},
    };
    for (const auto& c : cases) {
        // The direction carries a fee of 0, so the fee that counts is the one passed as an
        // argument.
        EXPECT_EQ(payout(info, to(c.target, c.spread, 0, 0), c.amount, c.fee), c.payout) << c.name;
    }
}

TEST(OstrelleQuote, QuotesWithThePipesTermsFirstThenTheNewPipeOnes) {
    Direction direction = to(Chain::Tron, 50, 1000000, 2000000);
    // rates() gets a copy of the direction, so the new-pipe terms set below reach only the second
    // Info.
    const Info plain = rates({direction});
    direction.new_pipe_network_fee = 500000;
    direction.new_pipe_min_payout = 99000000;
    const Info newer = rates({direction});
    struct Case {
        const char* name;
        // A reference to one of the two Infos above, which therefore have to outlive the table.
        const Info& info;
        std::uint64_t amount;
        std::optional<std::uint64_t> fee;
        std::optional<std::uint64_t> minimum;
        std::string outcome;
        std::uint64_t quote = 0;
        Chain target = Chain::Tron;
    };
    // Fee and minimum are chosen separately: the argument first, then the new-pipe term, then the
    // direction's own. With the new-pipe fee, 99500000 less 500000 is 99000000, exactly the
    // minimum, so reaching the minimum is enough. For 9000000000 the payout is 89550000 less
    // 500000, or 89050000, which fails until the pipe's own minimum of 1 replaces the other. A
    // missing direction is reported even with a minimum of 0.
    const Case cases[] = {
        {"plain terms", plain, 10000000000, std::nullopt, std::nullopt, "ok", 98500000},
        {"new-pipe terms", newer, 10000000000, std::nullopt, std::nullopt, "ok", 99000000},
        {"pipe's own fee", newer, 10000000000, 0, std::nullopt, "ok", 99500000},
        {"below the new-pipe minimum", newer, 9000000000, std::nullopt, std::nullopt,
         "Below Ostrelle's minimum: at least 99.00 USDT must arrive on Tron"},
        {"pipe's own minimum", newer, 9000000000, std::nullopt, 1, "ok", 89050000},
        {"below the plain minimum", plain, 100, std::nullopt, std::nullopt,
         "Below Ostrelle's minimum: at least 2.00 USDT must arrive on Tron"},
        // No payout at all is a quote of 0, which only a minimum of 0 lets through.
        {"nothing left, minimum 0", plain, 100, std::nullopt, 0, "ok", 0},
        {"no direction", plain, 100, std::nullopt, 0, "Ostrelle does not send to Solana yet", 0,
         Chain::Solana},
    };
    for (const auto& c : cases) {
        const auto quote = send_quote(c.info, c.target, c.amount, c.fee, c.minimum);
        EXPECT_EQ(error_of(quote), c.outcome) << c.name;
        if (quote) {
            EXPECT_EQ(*quote, c.quote) << c.name;
        }
    }
}

// ---- texts ----------------------------------------------------------------------------------

TEST(OstrelleText, FormatsUnitsWithAtLeastTwoDecimals) {
    struct Case {
        std::uint64_t amount;
        std::uint8_t decimals;
        const char* text;
    };
    // Zeros at the end are dropped, but two decimals always remain, and missing ones are filled
    // in: 10 with 1 decimal is 1.00, and 5 with none is 5.00. Zeros after the point must survive,
    // as in 0.0001 for 100 units. With 20 decimals the divisor would be 10 to the 20th, which no
    // longer fits 64 bits, so dividing by a 64-bit power of ten would not do.
    const Case cases[] = {
        {1500000, 6, "1.50"},
        {1234567, 6, "1.234567"},
        {100, 6, "0.0001"},
        {0, 6, "0.00"},
        {5, 0, "5.00"},
        {10, 1, "1.00"},
        {123456789, 8, "1.23456789"},
        {98500000, 6, "98.50"},
        {UINT64_MAX, 18, "18.446744073709551615"},
        {UINT64_MAX, 0, "18446744073709551615.00"},
        {1, 20, "0.00000000000000000001"},
    };
    for (const auto& c : cases) {
        // The plus turns the 8-bit number into an int; otherwise the stream would print it as a
        // character.
        EXPECT_EQ(format_units(c.amount, c.decimals), c.text) << c.amount << " " << +c.decimals;
    }
}

TEST(OstrelleText, FormatsSpreadsAsPercentages) {
    struct Case {
        std::uint64_t bps;
        const char* text;
    };
    // A basis point is a hundredth of a percent. Zeros are dropped only behind the point, so 110
    // gives 1.1% while 1000 keeps its zero and gives 10%. For 5 the fraction must be padded to
    // 0.05%, or it would read as half a percent.
    const Case cases[] = {{50, "0.5%"},     {5, "0.05%"},       {100, "1%"},
                          {1234, "12.34%"}, {1000, "10%"},      {0, "0%"},
                          {10000, "100%"},  {10001, "100.01%"}, {110, "1.1%"}};
    for (const auto& c : cases) EXPECT_EQ(format_spread(c.bps), c.text) << c.bps;
}

TEST(OstrelleText, ExplainsFailuresByTheirStatus) {
    struct Case {
        const char* failure;
        const char* text;
    };
    // The text is split at the first ": " only, so a later one stays in the message, as in the 403
    // case. A three-byte first part is compared with the known statuses; any other first part is
    // dropped. For 451 and 429 a fixed sentence replaces the service's words, while 403 and 503
    // keep them. Without the separator, blank included, the text is shown whole, so "451:no space"
    // is not taken as a status.
    const Case cases[] = {
        {"451: blocked", "Ostrelle is not available in your country."},
        {"403: bad address: try another",
         "Ostrelle declined this address: bad address: try another"},
        {"429: slow down", "Too many Ostrelle requests from this connection, try again later."},
        {"503: maintenance", "Ostrelle is not taking new transfers right now: maintenance"},
        {"500: oops", "Ostrelle: oops"},
        {"404: ", "Ostrelle: "},
        // A status without an "error" member has no ": ".
        {"HTTP status 429", "Ostrelle: HTTP status 429"},
        {"HTTP status 451", "Ostrelle: HTTP status 451"},
        // Only a 3-byte part before the first ": " is a status.
        {"4510: x", "Ostrelle: x"},
        {"connection refused: tcp connect: 127.0.0.1", "Ostrelle: tcp connect: 127.0.0.1"},
        {"timed out", "Ostrelle: timed out"},
        {"451:no space", "Ostrelle: 451:no space"},
        {"", "Ostrelle: "},
    };
    for (const auto& c : cases) EXPECT_EQ(explain_error(c.failure), c.text) << c.failure;
}

}  // namespace
}  // namespace velmarin_wallet::ostrelle
