#include "velmarin_desktop/catalogue_gen/src/emit.h"

#include <gtest/gtest.h>

namespace catalogue_gen {
namespace {

TEST(CppStringLiteral, KeepsEveryByteOfTheText) {
    struct Case {
        std::string text;
        std::string literal;
    };
    const Case cases[] = {
        {"can't connect: %{err}", R"("can't connect: %{err}")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        // Octal escapes end after three digits, so a digit after one stays a digit.
        {"20–30", R"("20\342\200\22330")"},
        {"Solde\u00a0: x", R"("Solde\302\240: x")"},
        {"Why?"
         "?=",
         R"("Why\?\?=")"},
        {"", R"("")"},
    };
    for (const Case& c : cases) EXPECT_EQ(cpp_string_literal(c.text), c.literal) << c.text;
}

}  // namespace
}  // namespace catalogue_gen
