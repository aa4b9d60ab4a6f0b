/*
 * Runs a text template filler over a table of templates, values and expected results, and checks
 * the argument type that holds a value as text. Each filler case compares the whole result, so
 * what must stay untouched counts as much as what is replaced. The argument type is checked for
 * its decimal output and for surviving copies.
 */
#include "velmarin_desktop/src/placeholders.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace velmarin_desktop {
namespace {

TEST(FillPlaceholders, FillsInOnePassAndLeavesTheRestAsWritten) {
    struct Case {
        std::string text;
        std::vector<Placeholder> values;
        std::string filled;
    };
    // In the case with a and b, the inserted "%{b}" is not scanned again; only the "%{b}" written
    // in the template becomes "B", which gives "%{b}B".
    const Case cases[] = {
        {"swap failed: %{err}", {{"err", "request timeout"}}, "swap failed: request timeout"},
        {"swap failed: %{err}", {}, "swap failed: %{err}"},
        {"swap failed: %{err}", {{"error", "x"}}, "swap failed: %{err}"},  // names match exactly
        {"swap failed: %{err}", {{"Err", "x"}}, "swap failed: %{err}"},
        // A value is inserted, never expanded.
        {"swap failed: %{err}", {{"err", "%{err}"}}, "swap failed: %{err}"},
        {"%{a}%{b}", {{"a", "%{b}"}, {"b", "B"}}, "%{b}B"},
        {"add a %{ticker} output, from %{ticker}",
         {{"ticker", "LBTC"}},
         "add a LBTC output, from LBTC"},
        {"fee %{err", {{"err", "x"}}, "fee %{err"},
        {"%{a} and %{b", {{"a", "A"}, {"b", "B"}}, "A and %{b"},
        {"%{a %{b}", {{"b", "B"}}, "%{a %{b}"},  // the name runs to the next "}"
        {"%{}", {{"", "empty"}}, "empty"},
        {"no placeholder", {{"err", "x"}}, "no placeholder"},
        {"} %{x} {", {{"x", "X"}}, "} X {"},
        {"%{x}", {{"x", "first"}, {"x", "second"}}, "first"},
        {"", {{"x", "X"}}, ""},
        {"%{x}%", {{"x", "X"}}, "X%"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fill_placeholders(c.text, c.values), c.filled) << c.text;
    }
}

TEST(TextArg, WritesWholeNumbersInDecimal) {
    struct Case {
        TextArg arg;
        std::string_view text;
    };
    // The signed minimum has no positive counterpart in 64 bits, and the unsigned maximum fits no
    // signed type. The std::uint8_t must print as a number, not as a character.
    const Case cases[] = {
        {TextArg(0), "0"},
        {TextArg(-5), "-5"},
        {TextArg(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {TextArg(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
        {TextArg(std::uint8_t{200}), "200"},
        {TextArg("5000"), "5000"},
        {TextArg(std::string_view("")), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.arg.view(), c.text);
}

TEST(TextArg, KeepsItsNumberWhenCopied) {
    // Each arg dies at the end of its turn and the vector may reallocate, so a copy whose view
    // pointed into its source would dangle.
    std::vector<TextArg> copies;
    for (int i = 0; i < 3; ++i) {
        TextArg arg(1000 + i);
        copies.push_back(arg);
    }
    EXPECT_EQ(copies[0].view(), "1000");
    EXPECT_EQ(copies[2].view(), "1002");
}

}  // namespace
}  // namespace velmarin_desktop
