// The confidential descriptors of the published ELIP-150 and ELIP-151 vectors, read, printed and
// derived into their addresses.
#include <gtest/gtest.h>

#include <map>

#include "platform/base/src/hex.h"
#include "platform/descriptor/src/checksum.h"
#include "testing/support/vector_loader/src/vector_loader.h"
#include "zorv_purse/src/descriptor.h"
#include "zorv_purse/tests/error_position.h"

namespace zorv_purse::descriptor {
namespace {

namespace e = error;

using error::testing::kAccepted;

using error::testing::position;

// Maps each child's label to the first of its values. Children whose values are absent or null are
// left out, so a later at() on such a label throws and fails the test. If a label occurs twice,
// the later one wins.
std::map<std::string, std::string> children(const nlohmann::json& c) {
    std::map<std::string, std::string> out;
    for (const auto& child : c["children"]) {
        if (child.contains("values") && !child["values"].is_null()) {
            out[child["label"].get<std::string>()] = child["values"][0].get<std::string>();
        }
    }
    return out;
}

// The address on Liquid is the listed one; on the two test networks the same script and
// blinding key, written with that network's prefixes.
void expect_addresses(
    const std::expected<elements::Address, Error>& mainnet,
    const std::function<std::expected<elements::Address, Error>(elements::Network)>& address_on,
    const std::string& confidential, const std::string& unconfidential) {
    // A fatal assertion returns from this helper alone, and the calling test carries on after it.
    ASSERT_TRUE(mainnet) << mainnet.error().what();
    EXPECT_EQ(mainnet->to_string(), confidential);
    // An empty string means that the vector lists no unconfidential address, and the comparison is
    // skipped.
    if (!unconfidential.empty()) {
        EXPECT_EQ(mainnet->to_unconfidential().to_string(), unconfidential);
    }
    for (auto network : {elements::Network::LiquidTestnet, elements::Network::ElementsRegtest}) {
        const auto address = address_on(network);
        ASSERT_TRUE(address);
        // The address is written and read back with the same network, so the prefixes have to
        // agree in both directions. The script and blinding key that come out must then equal
        // those of the Liquid address, as the network affects nothing else.
        const auto read = elements::Address::parse(address->to_string(), network);
        ASSERT_TRUE(read) << address->to_string();
        EXPECT_EQ(read->script_pubkey(), mainnet->script_pubkey());
        EXPECT_EQ(read->blinding_key(), mainnet->blinding_key());
    }
}

TEST(DescriptorVectorsTest, Elip150DescriptorsGiveTheirAddresses) {
    const auto vectors = vector_loader::load("elips/elip-0150/test-vectors.json");
    // What the kit makes of each valid descriptor: bare public blinding keys cannot unblind,
    // and P2PKH is not scanned.
    const std::map<std::string, int> kit = {
        {"Valid Descriptor 1", position<e::BlindingBareUnsupported>()},
        {"Valid Descriptor 2", position<e::BlindingBareUnsupported>()},
        {"Valid Descriptor 3", position<e::BlindingBareUnsupported>()},
        {"Valid Descriptor 4", position<e::BlindingBareUnsupported>()},
        {"Valid Descriptor 5", position<e::UnsupportedDescriptorPreSegwit>()},
        {"Valid Descriptor 6", kAccepted},
        {"Valid Descriptor 7", kAccepted},
        {"Valid Descriptor 8", kAccepted},
        {"Valid Descriptor 9", position<e::BlindingBareUnsupported>()},
        {"Valid Descriptor 10", position<e::BlindingBareUnsupported>()},
        {"View Descriptor", kAccepted},
        {"Non-view Descriptor", position<e::BlindingBareUnsupported>()},
        {"View Descriptor 2", kAccepted},
        {"Non-view Descriptor 2", position<e::BlindingBareUnsupported>()},
    };
    // Both counters are checked at the end, so that an empty vector file or one with cases missing
    // cannot pass unnoticed.
    std::size_t valid = 0, invalid = 0;
    for (const auto& c : vectors["cases"]) {
        const std::string label = c["label"].get<std::string>();
        SCOPED_TRACE(label);
        if (label.starts_with("Invalid")) {
            ++invalid;
            // Invalid cases keep their text in the first child, while valid ones keep it in the
            // case's own values.
            const std::string text = c["children"][0]["values"][0].get<std::string>();
            // Both entry points are tried because PurseDescriptor::from_str also attempts a script
            // list, and a broken descriptor must not slip through as one.
            EXPECT_FALSE(parse_confidential(text));
            const auto refused = PurseDescriptor::from_str(text);
            ASSERT_FALSE(refused);
            EXPECT_EQ(static_cast<int>(refused.error().kind.index()),
                      position<e::ElementsMiniscript>());
            continue;
        }
        ++valid;
        const std::string text = c["values"][0].get<std::string>();
        const auto listed = children(c);
        const auto ct = parse_confidential(text);
        ASSERT_TRUE(ct) << ct.error().what();
        // The vector's text must print back unchanged, key form and checksum included.
        EXPECT_EQ(ct->to_string(), text);
        // These descriptors are checked before the rules of PurseDescriptor apply, so the
        // addresses of the bare-key and P2PKH vectors are covered too, although the kit refuses
        // them below.
        expect_addresses(
            ct->address(elements::Network::Liquid),
            [&](elements::Network n) { return ct->address(n); }, listed.at("Confidential address"),
            listed.at("Unconfidential address"));

        const auto purse = PurseDescriptor::from_str(text);
        // A label that is not in the table makes at() throw, so a vector added to the file cannot
        // go by without a stated outcome.
        const int expected = kit.at(label);
        EXPECT_EQ(purse ? kAccepted : static_cast<int>(purse.error().kind.index()), expected);
        // For a refused descriptor the expected variant was the last thing to check.
        if (!purse) continue;
        // From the printed text, index 0 of the receive chain is the listed address.
        const auto printed = PurseDescriptor::from_str(purse->to_string());
        ASSERT_TRUE(printed);
        expect_addresses(
            printed->address(0, elements::Network::Liquid),
            [&](elements::Network n) { return printed->address(0, n); },
            listed.at("Confidential address"), listed.at("Unconfidential address"));
    }
    // The table lists fourteen labels, and the number of valid cases has to match it.
    EXPECT_EQ(valid, kit.size());
    EXPECT_EQ(invalid, 7u);
}

TEST(DescriptorVectorsTest, Elip151DerivesTheViewKeyTheTextsAndTheFirstAddress) {
    const auto vectors = vector_loader::load("elips/elip-0151/test-vectors.json");
    std::size_t valid = 0, invalid = 0;
    for (const auto& c : vectors["cases"]) {
        const std::string label = c["label"].get<std::string>();
        SCOPED_TRACE(label);
        const auto listed = children(c);
        // The result is not asserted yet, because for some invalid cases this parse is itself the
        // step that fails.
        const auto ordinary = ::descriptor::Descriptor::parse(listed.at("Ordinary descriptor"));
        if (label.starts_with("Invalid")) {
            ++invalid;
            // No wildcard (an extended key without steps, or a single key), or multipath keys
            // of different lengths: the kit's own refusals, with the engine's texts.
            const std::string text = listed.at("Invalid confidential descriptor");
            const auto refused = PurseDescriptor::from_str(text);
            ASSERT_FALSE(refused);
            EXPECT_EQ(static_cast<int>(refused.error().kind.index()),
                      position<e::ElementsMiniscript>());
            // If the ordinary descriptor does not parse, the sole reason accepted is keys with
            // different numbers of paths.
            if (!ordinary) {
                EXPECT_EQ(ordinary.error().kind, ::descriptor::Error::Kind::MultipathMismatch);
            }
            // A descriptor that parses can fail here just for lack of a wildcard, which has its
            // own message. Otherwise the engine's text must come through unchanged.
            const std::string expected =
                ordinary ? "elip151 needs a descriptor with a wildcard" : ordinary.error().what();
            EXPECT_EQ(refused.error().what(), expected);
            continue;
        }
        ++valid;
        ASSERT_TRUE(ordinary) << ordinary.error().what();
        // The key is derived from the ordinary descriptor, before either confidential text is
        // read, so a wrong derivation shows up apart from a parsing error.
        const auto view = elip151_view_key(*ordinary);
        ASSERT_TRUE(view) << view.error().what();
        EXPECT_EQ(base::to_hex(view->expose().span()),
                  listed.at("Derived descriptor blinding key"));

        // Both texts, each with its checksum, read to the derived one.
        const std::string derived = listed.at("Derived confidential descriptor");
        const std::string keyword =
            listed.at("Derived confidential descriptor (equivalent version)");
        // The first text spells out the view key and the second uses the keyword. From here on
        // both must behave alike.
        for (const std::string& text : {derived, keyword}) {
            SCOPED_TRACE(text);
            // Removing the checksum and computing it afresh must give the listed text again, which
            // tests the checksum on its own.
            EXPECT_EQ(::descriptor::with_checksum(remove_checksum_if_any(text)), text);
            const auto ct = parse_confidential(text);
            ASSERT_TRUE(ct) << ct.error().what();
            // The keyword is replaced by the key it stands for, so both texts print as the derived
            // one.
            EXPECT_EQ(ct->to_string(), derived);
            // The first address: index 0 of the first path.
            const ConfidentialDescriptor first{
                ct->key, *ct->descriptor.into_single_descriptors()->front().at_index(0)};
            // The key is kept and the descriptor narrowed to its first path at index 0, so for
            // <1;2> this is step 1 and not step 0. No unconfidential address is passed, hence the
            // empty string.
            expect_addresses(
                first.address(elements::Network::Liquid),
                [&](elements::Network n) { return first.address(n); }, listed.at("First address"),
                "");

            // The kit scans the pair <0;1> only.
            const auto purse = PurseDescriptor::from_str(text);
            // This vector is valid for the parser and has just given its address, but
            // PurseDescriptor refuses the pair. The loop then goes on to the other text, which
            // must be refused as well.
            if (text.find("<1;2>") != std::string::npos) {
                ASSERT_FALSE(purse);
                EXPECT_EQ(static_cast<int>(purse.error().kind.index()),
                          position<e::UnsupportedMultipathDescriptor>());
                continue;
            }
            ASSERT_TRUE(purse) << purse.error().what();
            EXPECT_EQ(purse->to_string(), derived);
            // Index 0 through PurseDescriptor has to reach the same listed address as the
            // descriptor narrowed by hand above.
            expect_addresses(
                purse->address(0, elements::Network::Liquid),
                [&](elements::Network n) { return purse->address(0, n); },
                listed.at("First address"), "");
        }
    }
    // Cases are counted once, although each valid one is read in two texts.
    EXPECT_EQ(valid, 4u);
    EXPECT_EQ(invalid, 3u);
}

}  // namespace
}  // namespace zorv_purse::descriptor
