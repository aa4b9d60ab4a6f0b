/*
 * Checks how payment request texts are split into chain, address, amount, asset, label and
 * message, and which error a faulty one gives. parse() answers in two layers: an empty optional
 * means the text has no payment scheme at all, while a value holds either the request or the error
 * found in it. The tables therefore test the outer layer before the inner one.
 */
#include "velmarin_wallet/src/payment_uri.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace velmarin_wallet::payment_uri;

const std::string kAsset = "ce091c998b83c78bb71a632313ba3760f1763d9cfcffae02258ffa9865a37bd2";

// The braces leave amount, asset, label and message absent, so a row states only what its text
// should set.
PaymentUri uri(Chain chain, std::string address) {
    return {chain, std::move(address), {}, {}, {}, {}};
}
// Works on its own copy and returns it, so an expected value can be changed inside a table row.
template <class F>
PaymentUri with(PaymentUri u, F change) {
    change(u);
    return u;
}

TEST(PaymentUri, ReadsTheSchemesInAnyCase) {
    EXPECT_EQ(scheme_chain("BITCOIN:addr"), Chain::Bitcoin);
    EXPECT_EQ(scheme_chain("  LiquidNetwork:addr \n"), Chain::Liquid);
    EXPECT_EQ(scheme_chain("liquidtestnet:"), Chain::Liquid);
    // The name must be followed directly by the colon, so "bitcoin" and " bitcoin :x" do not
    // count. In the last text the scheme ends at the first colon and is "http", whatever comes
    // later.
    for (const char* other :
         {"lightning:abc", "bare-address", "", "bitcoin", " bitcoin :x", "http://bitcoin:8080"}) {
        EXPECT_EQ(scheme_chain(other), std::nullopt) << other;
        // No scheme is not an error: the outer optional is empty, which leaves the caller free to
        // read the text as something else.
        EXPECT_FALSE(parse(other).has_value()) << other;
    }
}

TEST(PaymentUri, TakesRequestsApart) {
    struct Case {
        std::string text;
        PaymentUri expected;
    };
    // Names of parameters are matched in any case, and unknown or empty ones are skipped, as in
    // "foo=1&&=x". A label of blanks only counts as absent, but " Shop " keeps its outer spaces. A
    // plus sign is read as a space.
    const Case cases[] = {
        {"BITCOIN:addr", uri(Chain::Bitcoin, "addr")},
        {"bitcoin:addr", uri(Chain::Bitcoin, "addr")},
        {"  bitcoin: addr  ", uri(Chain::Bitcoin, "addr")},
        {"liquidnetwork://addr?amount=1.5",
         with(uri(Chain::Liquid, "addr"), [](PaymentUri& u) { u.amount = "1.5"; })},
        {"bitcoin:addr?Amount=1",
         with(uri(Chain::Bitcoin, "addr"), [](PaymentUri& u) { u.amount = "1"; })},
        // Amounts are stored as written.
        {"bitcoin:addr?amount=1.",
         with(uri(Chain::Bitcoin, "addr"), [](PaymentUri& u) { u.amount = "1."; })},
        {"bitcoin:addr?amount=.5",
         with(uri(Chain::Bitcoin, "addr"), [](PaymentUri& u) { u.amount = ".5"; })},
        {"bitcoin:addr?amount=007.000",
         with(uri(Chain::Bitcoin, "addr"), [](PaymentUri& u) { u.amount = "007.000"; })},
        // The asset is ignored on Bitcoin, read on Liquid in its display form.
        {"bitcoin:addr?assetid=zz&assetid=zz", uri(Chain::Bitcoin, "addr")},
        {"liquidnetwork:addr?assetid=" + kAsset,
         with(uri(Chain::Liquid, "addr"),
              [](PaymentUri& u) { u.asset_id = *elements::AssetId::parse(kAsset); })},
        {"liquidnetwork:addr?label=%20%20&message=hi+there",
         with(uri(Chain::Liquid, "addr"), [](PaymentUri& u) { u.message = "hi there"; })},
        {"bitcoin:addr?label=+Shop+&message=%E2%82%AC5", with(uri(Chain::Bitcoin, "addr"),
                                                              [](PaymentUri& u) {
                                                                  u.label = " Shop ";
                                                                  // The literal is split because a hex escape takes
                                                                  // all hex digits that follow: "\xAC5" would be read
                                                                  // as one escape and not as the last byte of the euro
                                                                  // sign and a 5.
                                                                  u.message =
                                                                      "\xE2\x82\xAC"
                                                                      "5";
                                                              })},
        {"liquidtestnet:addr?foo=1&&=x", uri(Chain::Liquid, "addr")},
    };
    for (const auto& c : cases) {
        auto parsed = parse(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.text;
        // Only safe to ask once the outer optional is known to hold a value, hence the two
        // assertions in this order.
        ASSERT_TRUE(parsed->has_value()) << c.text << ": " << parsed->error().text_key();
        EXPECT_EQ(**parsed, c.expected) << c.text;
    }
}

TEST(PaymentUri, RefusesWithTheFirstError) {
    struct Case {
        std::string text;
        Error expected;
    };
    // The error carries the decoded text, so "+1" is reported as " 1", just like "%201".
    auto amount = [](std::string text) { return Error{Error::InvalidAmount{std::move(text)}}; };
    // Parameters are judged from left to right and the first fault ends the reading:
    // "amount=x&amount=1" reports x and never gets to the repetition. A "req-" name is refused
    // even when the rest is a known one such as assetid, and it is reported in lower case.
    const Case cases[] = {
        {"bitcoin:?amount=1", Error{Error::NoAddress{}}},
        {"bitcoin:", Error{Error::NoAddress{}}},
        {"bitcoin://  ?amount=1", Error{Error::NoAddress{}}},
        {"bitcoin:addr?amount=", amount("")},
        {"bitcoin:addr?amount", amount("")},
        {"bitcoin:addr?amount=.", amount(".")},
        {"bitcoin:addr?amount=1.2.3", amount("1.2.3")},
        {"bitcoin:addr?amount=1e8", amount("1e8")},
        {"bitcoin:addr?amount=-1", amount("-1")},
        {"bitcoin:addr?amount=1,5", amount("1,5")},
        {"bitcoin:addr?amount=+1", amount(" 1")},
        {"bitcoin:addr?amount=%201", amount(" 1")},
        {"bitcoin:addr?amount=1&amount=2", Error{Error::Repeated{"amount"}}},
        {"bitcoin:addr?amount=1&AMOUNT=2", Error{Error::Repeated{"amount"}}},
        {"bitcoin:addr?amount=x&amount=1", amount("x")},
        // A second amount that is not one is reported as such, not as repeated.
        {"bitcoin:addr?amount=1&amount=x", amount("x")},
        {"bitcoin:addr?REQ-foo=1", Error{Error::Required{"req-foo"}}},
        {"liquidnetwork:addr?req-assetid=1&amount=x", Error{Error::Required{"req-assetid"}}},
        {"liquidnetwork:addr?assetid=zz", Error{Error::InvalidAsset{"zz"}}},
        {"liquidnetwork:addr?assetid=" + kAsset.substr(2),
         Error{Error::InvalidAsset{kAsset.substr(2)}}},
        {"liquidnetwork:addr?assetid=" + kAsset + "&assetid=" + kAsset,
         Error{Error::Repeated{"assetid"}}},
        // A blank label still counts as given.
        {"bitcoin:addr?label=&label=b", Error{Error::Repeated{"label"}}},
        {"bitcoin:addr?message=a&Message=b", Error{Error::Repeated{"message"}}},
    };
    for (const auto& c : cases) {
        auto parsed = parse(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.text;
        ASSERT_FALSE(parsed->has_value()) << c.text;
        // Compares the text or name inside the error as well as its kind.
        EXPECT_EQ(parsed->error(), c.expected) << c.text << ": " << parsed->error().text_key();
    }
}

// The errors are left without details here, since the key depends on the kind alone.
TEST(PaymentUri, NamesTheTextOfEachError) {
    EXPECT_EQ(Error{Error::NoAddress{}}.text_key(), "send.error.uri_no_address");
    EXPECT_EQ(Error{Error::InvalidAmount{}}.text_key(), "send.error.uri_invalid_amount");
    EXPECT_EQ(Error{Error::InvalidAsset{}}.text_key(), "send.error.uri_invalid_asset");
    EXPECT_EQ(Error{Error::Repeated{}}.text_key(), "send.error.uri_repeated");
    EXPECT_EQ(Error{Error::Required{}}.text_key(), "send.error.uri_required");
}

}  // namespace
