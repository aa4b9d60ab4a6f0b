// The published descriptor examples: each valid one parses, prints back as written (with its
// checksum; compressed keys inside tr() as x-only) and derives the listed scripts; each invalid
// one is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/src/hex.h"
#include "platform/descriptor/src/checksum.h"
#include "platform/descriptor/src/descriptor.h"
#include "testing/support/vector_loader/src/vector_loader.h"

namespace {

using descriptor::Descriptor;
using nlohmann::json;

bool is_valid_section(const json& c) {
    return c["section"].get<std::string>().starts_with("Valid");
}

std::vector<std::string> hex_of(const std::vector<bitcoin::Script>& scripts) {
    std::vector<std::string> out;
    for (const auto& script : scripts) out.push_back(base::to_hex(script.span()));
    return out;
}

std::vector<std::string> values_of(const json& node) {
    std::vector<std::string> out;
    for (const auto& value : node["values"]) out.push_back(value.get<std::string>());
    return out;
}

// The scripts a descriptor lists: per derivation index when it has a wildcard (one child each, or
// for combo() a "Child n" group each), else all of them together.
std::vector<std::vector<std::string>> listed_scripts(const json& c, bool wildcard) {
    std::vector<std::vector<std::string>> out;
    if (!c.contains("children")) return out;
    for (const auto& child : c["children"]) {
        if (child.contains("children")) {
            out.emplace_back();
            for (const auto& script : child["children"]) out.back().push_back(script["values"][0]);
        } else if (wildcard) {
            out.push_back(values_of(child));
        } else {
            if (out.empty()) out.emplace_back();
            out.back().push_back(child["values"][0]);
        }
    }
    return out;
}

// The one case whose bullet lost its label when the list was extracted: the standard gives it
// as invalid ("pkh() nested in tr"), and it lists no script.
bool listed_without_label_as_invalid(const std::string& text) {
    return text.starts_with("tr(") && text.find(",pkh(") != std::string::npos;
}

// `text` as it prints: inside tr() a compressed public key (66 hex digits between separators)
// prints as its x coordinate. Private keys print as written.
std::string as_printed(const std::string& text) {
    if (!text.starts_with("tr(")) return text;
    auto is_hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = i;
        while (end < text.size() && is_hex(text[end])) ++end;
        const bool key_start = i > 0 && std::string_view("(,]").contains(text[i - 1]);
        const bool key_end = end < text.size() && std::string_view("),").contains(text[end]);
        if (end - i == 66 && key_start && key_end &&
            (text.substr(i, 2) == "02" || text.substr(i, 2) == "03")) {
            out += text.substr(i + 2, 64);
        } else {
            out += text.substr(i, std::max<std::size_t>(end - i, 1));
        }
        i = std::max(end, i + 1);
    }
    return out;
}

void check_valid(const std::string& text, const json& c) {
    SCOPED_TRACE(text);
    auto parsed = Descriptor::parse(text);
    ASSERT_TRUE(parsed) << parsed.error().what();
    EXPECT_EQ(parsed->to_secret_string().expose(), descriptor::with_checksum(as_printed(text)));
    // The printed text parses again to the same descriptor.
    auto again = Descriptor::parse(parsed->to_secret_string().expose());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->to_string(), parsed->to_string());

    const auto listed = listed_scripts(c, parsed->has_wildcard());
    ASSERT_FALSE(listed.empty());
    for (std::size_t i = 0; i < listed.size(); ++i) {
        auto derived = parsed->has_wildcard()
                           ? parsed->at_index(static_cast<std::uint32_t>(i))
                           : std::expected<Descriptor, descriptor::Error>(*parsed);
        ASSERT_TRUE(derived) << derived.error().what();
        auto scripts = derived->script_pubkeys();
        ASSERT_TRUE(scripts) << "index " << i << ": " << scripts.error().what();
        EXPECT_EQ(hex_of(*scripts), listed[i]) << "index " << i;
    }
}

void check_file(const std::string& name) {
    const auto vectors = vector_loader::load("bips/" + name + "/test-vectors.json");
    std::size_t valid = 0;
    std::size_t invalid = 0;
    for (const auto& c : vectors["cases"]) {
        const auto values = values_of(c);
        if (is_valid_section(c) && !listed_without_label_as_invalid(values.front())) {
            ++valid;
            check_valid(values.front(), c);
            continue;
        }
        // Every value of an invalid case is refused, the bare names of its label included.
        for (const auto& text : values) {
            ++invalid;
            auto parsed = Descriptor::parse(text);
            EXPECT_FALSE(parsed) << name << ": " << text << " was accepted as "
                                 << parsed->to_string();
        }
    }
    EXPECT_GT(valid, 0u) << name;
    EXPECT_GT(invalid, 0u) << name;
}

TEST(StandardVectors, BareAndLegacyDescriptors) {
    check_file("bip-0381");
}
TEST(StandardVectors, SegwitDescriptors) {
    check_file("bip-0382");
}
TEST(StandardVectors, MultisigDescriptors) {
    check_file("bip-0383");
}
TEST(StandardVectors, ComboDescriptors) {
    check_file("bip-0384");
}
TEST(StandardVectors, RawAndAddrDescriptors) {
    check_file("bip-0385");
}
TEST(StandardVectors, TaprootDescriptors) {
    check_file("bip-0386");
}

// A key written as an extended private key with hardened steps prints, publicly, as the key
// below those steps with the steps moved into its origin: the second form the standard lists.
TEST(StandardVectors, PrivateKeysPrintAsTheirPublicSide) {
    const auto secret =
        Descriptor::parse(
            "pkh(xprv9s21ZrQH143K31xYSDQpPDxsXRTUcvj2iNHm5NUtrGiGG5e2DtALGdso3pGz6ssrdK4PFmM8NSpSB"
            "HNqPqm55Qn3LqFtT2emdEXVYsCzC2U/2147483647'/0)")
            .value();
    EXPECT_TRUE(secret.has_secrets());
    EXPECT_EQ(secret.to_string_without_checksum(),
              "pkh([bd16bee5/2147483647']xpub69H7F5dQzmVd3vPuLKtcXJziMEQByuDidnX3YdwgtNsecY5HRGt"
              "AAQC5mXTt4dsv9RzyjgDjAQs9VGVV6ydYCHnprc9vvaA5YtqWyL6hyds/0)");
    const auto wif =
        Descriptor::parse("pk(L4rK1yDtCWekvXuE6oXD9jCYfFNV2cWRpVuPLBcCU2z8TrisoyY1)").value();
    EXPECT_EQ(wif.to_string_without_checksum(),
              "pk(03a34b99f22c790c4e36b2b3c2c35a36db06226e41c692fc82b8b56ac1c540c5bd)");
    EXPECT_FALSE(Descriptor::parse(wif.to_string())->has_secrets());
}

TEST(StandardVectors, MultipathDescriptorsSplitIntoTheListedOnes) {
    const auto vectors = vector_loader::load("bips/bip-0389/test-vectors.json");
    std::size_t valid = 0;
    for (const auto& c : vectors["cases"]) {
        const std::string text = c["values"].back();
        SCOPED_TRACE(text);
        auto parsed = Descriptor::parse(text);
        if (!is_valid_section(c)) {
            EXPECT_FALSE(parsed);
            continue;
        }
        ++valid;
        ASSERT_TRUE(parsed) << parsed.error().what();
        EXPECT_EQ(parsed->to_secret_string().expose(), descriptor::with_checksum(text));
        auto singles = parsed->into_single_descriptors();
        ASSERT_TRUE(singles);
        std::vector<std::string> printed;
        for (const auto& single : *singles) {
            printed.push_back(single.to_secret_string_without_checksum().expose());
        }
        std::vector<std::string> listed;
        for (const auto& child : c["children"]) listed.push_back(child["values"][0]);
        EXPECT_EQ(printed, listed);
    }
    EXPECT_GT(valid, 0u);
}

TEST(StandardVectors, KeyExpressions) {
    const auto vectors = vector_loader::load("bips/bip-0380/test-vectors.json");
    std::size_t checked = 0;
    for (const auto& c : vectors["cases"]) {
        const std::string section = c["section"];
        if (!section.contains("expression")) continue;
        const std::string text = c["values"].back();
        auto key = descriptor::Key::parse(text, 0, descriptor::KeyContext::Legacy);
        ++checked;
        if (section.starts_with("Valid")) {
            ASSERT_TRUE(key) << text << ": " << key.error().what();
            EXPECT_EQ(key->to_secret_string().expose(), text);
            // The same key inside a descriptor, with a checksum over it.
            auto in_pk = Descriptor::parse("pk(" + text + ")");
            ASSERT_TRUE(in_pk) << text;
            EXPECT_EQ(in_pk->to_secret_string().expose(),
                      descriptor::with_checksum("pk(" + text + ")"));
        } else {
            EXPECT_FALSE(key) << text << " was accepted as " << key->to_string();
            EXPECT_EQ(key.error().kind, descriptor::Error::Kind::InvalidKey) << text;
        }
    }
    EXPECT_GT(checked, 0u);
}

}  // namespace
