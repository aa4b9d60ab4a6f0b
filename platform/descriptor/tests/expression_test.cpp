/*
 * These tests cover the parser that turns descriptor text into a tree of words, calls and brace
 * pairs, before anything is known about keys or scripts. A helper writes a parsed tree back as
 * text, so a whole shape can be compared as one string. Other tests check the recorded positions,
 * the exact errors, very deep nesting and random input.
 */
#include "platform/descriptor/src/expression.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using descriptor::Expression;
using descriptor::parse_expression;
using Kind = descriptor::Expression::Kind;

// The expression as text again, for comparing shapes in one line.
std::string shape(const Expression& e) {
    std::string out;
    if (e.kind == Kind::Braces) {
        return "{" + shape(e.args[0]) + "," + shape(e.args[1]) + "}";
    }
    // Words are put in quotes and call names are not, so an empty word stays visible: "pk()" gives
    // pk(''), a call with one empty argument.
    out = e.kind == Kind::Word ? "'" + e.name + "'" : e.name;
    if (e.kind == Kind::Call) {
        out += "(";
        for (std::size_t i = 0; i < e.args.size(); ++i) out += (i ? "," : "") + shape(e.args[i]);
        out += ")";
    }
    return out;
}

TEST(Expression, ParsesWordsCallsAndTrees) {
    struct Case {
        const char* text;
        const char* shape;
    };
    const Case cases[] = {
        {"word", "'word'"},
        {"pk()", "pk('')"},
        {"multi(2,a,b/0/*)", "multi('2','a','b/0/*')"},
        {"sh(wsh(pk([ab/1h]c)))", "sh(wsh(pk('[ab/1h]c')))"},
        {"tr(k,{pk(a),{pk(b),pk(c)}})", "tr('k',{pk('a'),{pk('b'),pk('c')}})"},
        {"ct(elip151,elwpkh(x/<0;1>/*))", "ct('elip151',elwpkh('x/<0;1>/*'))"},
        {"f(,)", "f('','')"},
    };
    for (const auto& c : cases) {
        auto e = parse_expression(c.text);
        ASSERT_TRUE(e) << c.text << ": " << e.error().what();
        EXPECT_EQ(shape(*e), c.shape) << c.text;
        // The end is one past the last character used, so this shows that the whole text was
        // consumed.
        EXPECT_EQ(e->end, std::string_view(c.text).size());
    }
}

TEST(Expression, RecordsWhereEachPartStarts) {
    const auto e = parse_expression("sh(multi(2,ab,cd))").value();
    const auto& multi = e.args[0];
    EXPECT_EQ(multi.position, 3u);
    // The closing bracket of multi() is at 16 and its end is 17, while its position is the first
    // letter of the name.
    EXPECT_EQ(multi.end, 17u);
    EXPECT_EQ(multi.args[0].position, 9u);
    EXPECT_EQ(multi.args[2].position, 14u);
}

TEST(Expression, RefusesMalformedTextNamingThePlace) {
    struct Case {
        const char* text;
        std::size_t position;
        const char* what;
    };
    // Text that stops too early is reported at its length, as in "pk(a" at 4. Otherwise the
    // position is that of the first character that cannot follow, such as the '}' at 11 where a
    // tree still needs its second branch.
    const Case cases[] = {
        {"pk(a", 4, "expected ',' or ')' after an argument of pk(), found the end of the text"},
        {"pk(a))", 5, "unexpected ')' after the expression"},
        {"pk(a)b", 5, "unexpected 'b' after the expression"},
        {"(a)", 0, "'(' without a name before it"},
        {"tr(k,{pk(a)})", 11, "expected ',' in a taproot tree, found '}'"},
        {"tr(k,{pk(a),pk(b),pk(c)})", 17, "expected '}' in a taproot tree, found ','"},
        {"pk(a(b)c)", 7, "expected ',' or ')' after an argument of pk(), found 'c'"},
    };
    for (const auto& c : cases) {
        auto e = parse_expression(c.text);
        ASSERT_FALSE(e) << c.text;
        EXPECT_EQ(e.error().position, c.position) << c.text;
        EXPECT_EQ(e.error().what(),
                  std::string(c.what) + " at position " + std::to_string(c.position))
            << c.text;
    }
}

TEST(Expression, RefusesDeepNestingInsteadOfExhaustingTheStack) {
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "a(";
    auto e = parse_expression(deep);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().kind, descriptor::Error::Kind::InvalidSyntax);
    // Braces nest without any call between them, so their depth needs its own check.
    std::string braces(100000, '{');
    EXPECT_FALSE(parse_expression(braces));
}

TEST(Expression, AnyTextGivesAnExpressionOrAnError) {
    std::mt19937 random(7);
    const std::string alphabet = "(){},ab/*<>;[]'h0 #";
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        // Lengths run from 0 to 39, so the empty text can occur as well. Refused texts need no
        // further check: returning at all is the point.
        const int length = static_cast<int>(random() % 40);
        for (int i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
        auto e = parse_expression(text);
        if (e) {
            EXPECT_EQ(e->end, text.size());
        }
    }
}

}  // namespace
