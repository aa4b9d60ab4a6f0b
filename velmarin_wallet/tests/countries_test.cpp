// The country table against the ISO 3166-1 list that Debian's iso-codes ships.
#include "velmarin_wallet/src/countries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

namespace velmarin_wallet::countries {
namespace {

constexpr const char* kIsoList = "/usr/share/iso-codes/json/iso_3166-1.json";

// Collects the alpha_3 codes from the list's "3166-1" array. If the file can't be opened, the test
// is marked failed and an empty set comes back, so the parser never runs on a bad stream.
std::set<std::string> iso_codes() {
    std::ifstream in(kIsoList);
    EXPECT_TRUE(in) << "install iso-codes: " << kIsoList;
    std::set<std::string> codes;
    if (!in) return codes;
    const auto list = nlohmann::json::parse(in);
    for (const auto& entry : list.at("3166-1")) {
        codes.insert(entry.at("alpha_3").get<std::string>());
    }
    return codes;
}

// Searches the table linearly by code, null if absent. The pointer outlives the local table, so
// all() has to give a view of lasting storage, not a container by value.
const Country* find(std::string_view code) {
    const auto table = all();
    const auto found = std::ranges::find(table, code, &Country::code);
    return found == table.end() ? nullptr : &*found;
}

TEST(Countries, HoldEveryIsoCodeAndKosovoOnce) {
    std::set<std::string> expected = iso_codes();
    // A list of another length stops the test here, before the comparison with the table.
    ASSERT_EQ(expected.size(), 249u);
    expected.insert("XKX");
    std::set<std::string> codes;
    for (const auto& country : all()) codes.emplace(country.code);
    // The set folds repeats, so comparing sets alone would pass a doubled row: 249 ISO codes plus
    // XKX make 250 rows.
    EXPECT_EQ(all().size(), 250u);  // no code twice
    EXPECT_EQ(codes, expected);
}

TEST(Countries, AreInByteOrderOfTheirAsciiEnglishNames) {
    const auto table = all();
    for (std::size_t i = 0; i < table.size(); ++i) {
        // Where char is signed, a byte such as 0xC3 is negative and would pass the comparison
        // without the cast.
        EXPECT_TRUE(std::ranges::all_of(table[i].name, [](char c) {
            return static_cast<unsigned char>(c) < 0x80;
        })) << table[i].name;
        EXPECT_FALSE(table[i].native_name.empty()) << table[i].code;
        if (i > 0) {
            // Strictly less, so two rows with the same English name fail too.
            EXPECT_LT(table[i - 1].name, table[i].name) << i;
        }
    }
}

TEST(Countries, NameThemInTheirOwnLanguageWhereItDiffers) {
    const auto same =
        std::ranges::count_if(all(), [](const Country& c) { return c.name == c.native_name; });
    // Giving a row a native name that differs from its English one, or the reverse, moves this
    // count.
    EXPECT_EQ(same, 114);

    struct Case {
        std::string_view code, name, native_name;
    };
    const Case cases[] = {
        {"CZE", "Czech Republic", "Česká republika"},
        {"CIV", "Ivory Coast", "Côte d'Ivoire"},
        {"MKD", "Macedonia", "Македонија"},
        {"PSE", "Palestinian Territory", "فلسطين"},
        {"RUS", "Russia", "Россия"},
        {"KOR", "South Korea", "대한민국"},
        {"TWN", "Taiwan", "臺灣"},
        {"USA", "United States", "United States"},
        {"AUT", "Austria", "Österreich"},
        {"CHE", "Switzerland", "Schweiz"},
        {"XKX", "Kosovo", "Republika e Kosovës"},
        {"GBR", "United Kingdom", "United Kingdom"},
    };
    for (const auto& c : cases) {
        const Country* country = find(c.code);
        ASSERT_NE(country, nullptr) << c.code;
        EXPECT_EQ(country->name, c.name);
        EXPECT_EQ(country->native_name, c.native_name);
    }
}

}  // namespace
}  // namespace velmarin_wallet::countries
