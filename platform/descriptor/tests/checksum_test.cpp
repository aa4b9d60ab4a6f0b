/*
 * These tests pin down the descriptor checksum: computing it, appending it, and stripping it off
 * again with a check. Fixed examples come first, then cases picked by label from the shared JSON
 * vectors, then the exact error texts. Each picked text goes through both strip_checksum and
 * Descriptor::parse, so the two entry points must agree on what is accepted.
 */
#include "platform/descriptor/src/checksum.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/descriptor/src/descriptor.h"
#include "testing/support/vector_loader/src/vector_loader.h"

namespace {

using descriptor::Error;
using Kind = descriptor::Error::Kind;

TEST(Checksum, MatchesTheStandardsExamples) {
    EXPECT_EQ(descriptor::checksum("raw(deadbeef)").value(), "89f8spxm");
    EXPECT_EQ(descriptor::with_checksum("raw(deadbeef)"), "raw(deadbeef)#89f8spxm");
    // Every character group of the set takes part: a text of all three groups.
    EXPECT_EQ(
        descriptor::checksum("ct(slip77(b2396b3ee20509cdb64fe24180a14a72dbd671728eaa49bac69d2b"
                             "decb5f5a04),elpkh(xpub69H7F5d8KSRgmmdJg2KhpAK8SR3DjMwAdkxj3Zux"
                             "V27CprR9LgpeyGmXUbC6wb7ERfvrnKZjXoUmmDznezpbZb7ap6r1D3tgFxHmwM"
                             "kQTPH))")
            .value(),
        "hw2glz99");
}

// The checksum cases of the standard, by label: which texts are accepted, and for the others
// which kind of error and where.
TEST(Checksum, StandardCasesAcceptOrRefuse) {
    struct Expect {
        bool valid;
        // These defaults let an accepted case be written as {true}; its kind and position are then
        // not read.
        Kind kind = Kind::InvalidChecksum;
        std::size_t position = 0;
    };
    // In "raw(deadbeef)#89f8spxm" the body fills positions 0 to 12, '#' is at 13 and the checksum
    // starts at 14. A missing checksum is therefore reported at the '#', a wrong or badly sized
    // one at 14.
    const std::map<std::string, Expect> expected = {
        {"Valid checksum", {true}},
        {"No checksum", {true}},
        {"Missing checksum", {false, Kind::InvalidChecksum, 13}},
        {"Too long checksum (9 chars)", {false, Kind::InvalidChecksum, 14}},
        {"Too short checksum (7 chars)", {false, Kind::InvalidChecksum, 14}},
        {"Error in payload", {false, Kind::InvalidChecksum, 14}},
        {"Error in checksum", {false, Kind::InvalidChecksum, 14}},
        {"Invalid characters in payload", {false, Kind::InvalidCharacter, 4}},
    };
    const auto vectors = vector_loader::load("bips/bip-0380/test-vectors.json");
    std::size_t seen = 0;
    for (const auto& c : vectors["cases"]) {
        const auto it = expected.find(c["label"].get<std::string>());
        if (it == expected.end()) continue;
        ++seen;
        const std::string text = c["values"].back().get<std::string>();
        auto body = descriptor::strip_checksum(text);
        auto parsed = descriptor::Descriptor::parse(text);
        if (it->second.valid) {
            EXPECT_EQ(body.value(), "raw(deadbeef)") << text;
            ASSERT_TRUE(parsed) << text << ": " << parsed.error().what();
            EXPECT_EQ(parsed->to_string(), "raw(deadbeef)#89f8spxm");
        } else {
            ASSERT_FALSE(body) << text;
            EXPECT_EQ(body.error().kind, it->second.kind) << text;
            EXPECT_EQ(body.error().position, it->second.position) << body.error().what();
            EXPECT_FALSE(parsed) << text;
        }
    }
    // Labels outside the table are skipped above, so without this count a renamed label in the
    // JSON would silently drop its case.
    EXPECT_EQ(seen, expected.size());
}

TEST(Checksum, ErrorTextsNameTheFault) {
    EXPECT_EQ(descriptor::strip_checksum("raw(deadbeef)#89f8spx").error().what(),
              "a checksum of 7 characters, expected 8 at position 14");
    EXPECT_EQ(descriptor::strip_checksum("raw(deedbeef)#89f8spxm").error().what(),
              "checksum '89f8spxm' does not match the computed 'xj8ljs75' at position 14");
    // The two bytes are one UTF-8 character, but the error names just the first byte, at its byte
    // offset behind "raw(".
    EXPECT_EQ(descriptor::strip_checksum("raw(\xc3\x9c)").error().what(),
              "invalid character byte 0xc3 at position 4");
    // The body is checked for its characters even without a checksum to compare.
    EXPECT_EQ(descriptor::strip_checksum("raw(de\tad)").error().kind, Kind::InvalidCharacter);
}

}  // namespace
