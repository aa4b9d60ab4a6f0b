// The image ids of the built-in pictures and of the assets, and the icon names the registry's
// cache directory may hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/harnesses/model_harness/src/builders.h"
#include "testing/support/temp_dir/src/temp_dir.h"
#include "velmarin_desktop/tests/model_fixture.h"

namespace velmarin_desktop::model {
namespace {

using namespace testing;
namespace build = testing_model_harness::build;
namespace ar = velmarin_wallet::asset_registry;
using velmarin_wallet::network::Network;

// Picks the image effects out of a batch, in order. The pointers lead into the batch passed in, so
// it has to outlive them and stay unchanged.
std::vector<const ui::effect::Image*> images(const Effects& effects) {
    std::vector<const ui::effect::Image*> out;
    for (const auto* ui_effect : effects_of<effect::Ui>(effects)) {
        if (const auto* image = std::get_if<ui::effect::Image>(&ui_effect->effect)) {
            out.push_back(image);
        }
    }
    return out;
}

std::string text_of(const base::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Width, height and the alpha flag of a lossless WebP file (the VP8L header of its one chunk).
struct WebpHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool alpha = false;
    friend bool operator==(const WebpHeader&, const WebpHeader&) = default;
};
std::optional<WebpHeader> lossless_webp(const base::Bytes& bytes) {
    // Byte 24 is the last one read, hence the minimum of 25. The size fields at 4 to 7 and 16 to
    // 19 are not compared, and 0x2f is the signature byte that opens lossless data.
    if (bytes.size() < 25 || text_of(base::Bytes(bytes.begin(), bytes.begin() + 4)) != "RIFF" ||
        text_of(base::Bytes(bytes.begin() + 8, bytes.begin() + 16)) != "WEBPVP8L" ||
        bytes[20] != 0x2f) {
        return std::nullopt;
    }
    // Four bytes, lowest first. The last is widened before the shift because a set top bit would
    // not fit into an int.
    const std::uint32_t bits = bytes[21] | (bytes[22] << 8) | (bytes[23] << 16) |
                               (static_cast<std::uint32_t>(bytes[24]) << 24);
    // Width and height take 14 bits each and are stored less one, so 192 is held as 191. The alpha
    // flag is the next bit, number 28.
    return WebpHeader{(bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1, ((bits >> 28) & 1) != 0};
}

TEST(BuiltInPictures, AreSentAtStartInTheirOrderBeforeAnyOpenRequest) {
    Harness::Options options = accepted();
    // One stored wallet makes the start send an open request, which gives the pictures something
    // to come before.
    options.settings_rows.push_back(wallets_row({"/w/a.vmk"}));
    Harness h(options);
    const Effects& start = h.initial_effects();
    const auto shown = images(start);
    std::vector<std::uint32_t> ids;
    for (const auto* image : shown) ids.push_back(image->id.value);
    // Id 6 is sent fifth, so from there on a picture's place and its id differ. The checks below
    // go by place.
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{0, 1, 2, 3, 6, 4, 5}));
    // The pictures come first, then the stored wallet's open request.
    ASSERT_EQ(start.size(), 8u);
    EXPECT_TRUE(std::holds_alternative<effect::Kv>(start.back()));

    // Places 0 and 4 hold ids 0 and 6, the two pictures that are WebP files and not SVG.
    for (const std::size_t webp : {std::size_t{0}, std::size_t{4}}) {
        SCOPED_TRACE(shown[webp]->id.value);
        EXPECT_EQ(lossless_webp(shown[webp]->bytes), (WebpHeader{192, 192, true}));
    }
    EXPECT_NE(shown[0]->bytes, shown[4]->bytes);
    // The discs differ in their colour only.
    const std::pair<std::size_t, std::string> discs[] = {
        {1, "#f7931a"}, {2, "#4cc452"}, {3, "#2aa9d8"}, {5, "#6a67c4"}, {6, "#c4679a"}};
    for (const auto& [at, colour] : discs) {
        const std::string svg = text_of(shown[at]->bytes);
        SCOPED_TRACE(svg);
        EXPECT_TRUE(svg.starts_with("<svg")) << "the UI tells SVG by its start";
        EXPECT_NE(svg.find(R"(viewBox="0 0 300 300")"), std::string::npos);
        EXPECT_NE(svg.find(R"(<circle cx="150" cy="150" r="150" fill=")" + colour + "\"/>"),
                  std::string::npos);
        // The mark for the colour in the SVG template must have been replaced.
        EXPECT_EQ(svg.find("@COLOUR@"), std::string::npos);
        std::string plain = svg;
        // With the colour taken out, each disc must equal the first one treated the same way, so
        // any other difference shows.
        plain.replace(plain.find(colour), colour.size(), "#");
        EXPECT_EQ(plain, [&] {
            std::string first = text_of(shown[1]->bytes);
            return first.replace(first.find("#f7931a"), 7, "#");
        }());
        // One white path: the sign.
        EXPECT_NE(svg.find(R"(<path fill="#fff" d=")"), std::string::npos);
        // The second search starts one character after the first hit, so finding nothing means
        // there is a single path.
        EXPECT_EQ(svg.find("<path", svg.find("<path") + 1), std::string::npos);
    }
    EXPECT_TRUE(h.model().icons.assets.empty());
    // The last id given out is 6, which is why assets are numbered from 7.
    EXPECT_EQ(h.model().icons.last_image_id, 6u);
}

TEST(AssetIcons, NumberAssetsFromSevenAndShowEachIconOncePerHash) {
    Effects start;
    // Making the data sends the built-in pictures into this batch. The placeholder is taken from
    // it further down.
    icons::Data data = icons::Data::make(start);
    const elements::AssetId gold = build::asset(0x60);
    const elements::AssetId silver = build::asset(0x61);
    const base::Bytes png{0x89, 'P', 'N', 'G', 1};
    const base::Bytes other_png{0x89, 'P', 'N', 'G', 2};
    const ar::IconHash hash = ar::IconHash::of(png);
    const ar::IconHash other_hash = ar::IconHash::of(other_png);
    using Step = std::function<ui::ImageId(Effects&)>;
    // Both helpers return a step to be run later. It refers to the shared data but holds its own
    // copy of the other arguments.
    const auto icon = [&](const elements::AssetId& asset) {
        return Step(
            [&data, asset](Effects& e) { return data.get_asset_icon(Network::Mainnet, asset, e); });
    };
    const auto set = [&](const elements::AssetId& asset, const ar::IconHash& h,
                         const base::Bytes& b) {
        return Step([&data, asset, h, b](Effects& e) {
            data.set_asset_image(asset, h, b, e);
            return ui::ImageId{};
        });
    };
    struct Case {
        std::string what;
        Step step;
        std::optional<std::uint32_t> returned;  // compared when given
        std::vector<std::pair<std::uint32_t, std::optional<base::Bytes>>>
            shown;  // none: placeholder
    };
    // The steps build on each other. The first one leaves no entry, so gold still gets 7
    // afterwards. A new icon goes out under the asset's old id, so whatever shows image 7 need not
    // learn another number.
    const Case cases[] = {
        {"an icon for an asset never asked for", set(gold, hash, png), std::nullopt, {}},
        {"the first unknown asset", icon(gold), 7, {{7, std::nullopt}}},
        {"the same asset again", icon(gold), 7, {}},
        {"the next asset", icon(silver), 8, {{8, std::nullopt}}},
        {"its registry icon", set(gold, hash, png), std::nullopt, {{7, png}}},
        {"the same icon again", set(gold, hash, png), std::nullopt, {}},
        {"the asset asked for once more", icon(gold), 7, {}},
        {"a new icon of the asset",
         set(gold, other_hash, other_png),
         std::nullopt,
         {{7, other_png}}},
    };
    // The first built-in picture, id 0, serves as the placeholder for an asset whose icon has not
    // arrived.
    const auto placeholder = images(start).front()->bytes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Effects effects;
        const ui::ImageId got = c.step(effects);
        if (c.returned) {
            EXPECT_EQ(got.value, *c.returned);
        }
        std::vector<std::pair<std::uint32_t, std::optional<base::Bytes>>> shown;
        for (const auto* image : images(effects)) {
            // No bytes stands for the placeholder, so the table of cases need not repeat the
            // picture.
            shown.emplace_back(image->id.value, image->bytes == placeholder
                                                    ? std::nullopt
                                                    : std::optional<base::Bytes>(image->bytes));
        }
        EXPECT_EQ(shown, c.shown);
        // Image effects are the only ones expected, so the whole batch has to be as long as the
        // list of pictures.
        EXPECT_EQ(effects.size(), c.shown.size());
    }
    EXPECT_EQ(data.assets.size(), 2u);
    // The entry remembers the hash of the icon last shown, which is how the same icon is
    // recognised and not sent twice.
    EXPECT_EQ(data.assets.at(gold), (icons::AssetIcon{ui::ImageId{7}, other_hash}));
    EXPECT_EQ(data.last_image_id, 8u);
}

TEST(AssetIcons, ThePolicyAssetHasItsNetworksSignAndNoEntry) {
    Effects start;
    icons::Data data = icons::Data::make(start);
    // These ids belong to pictures sent at the start, so looking one up needs neither a new number
    // nor an effect.
    const std::pair<Network, std::uint32_t> cases[] = {
        {Network::Mainnet, 6}, {Network::Testnet, 4}, {Network::Regtest, 5}};
    for (const auto& [network, expected] : cases) {
        Effects effects;
        const auto& lbtc = velmarin_wallet::network::parameters(network).policy_asset;
        for (int twice = 0; twice < 2; ++twice) {
            EXPECT_EQ(data.get_asset_icon(network, lbtc, effects).value, expected);
        }
        // An icon offered for the policy asset is ignored, so the built-in sign can't be replaced.
        data.set_asset_image(lbtc, ar::IconHash::of(base::Bytes{1}), base::Bytes{1}, effects);
        EXPECT_TRUE(effects.empty());
    }
    EXPECT_TRUE(data.assets.empty());
    EXPECT_EQ(data.last_image_id, 6u);
    // Another network's L-BTC is an asset like any other there.
    Effects effects;
    // The policy asset is judged by the network passed in. Under Mainnet the Testnet one is
    // unknown and gets the first free number, 7.
    const auto& testnet_lbtc = velmarin_wallet::network::parameters(Network::Testnet).policy_asset;
    EXPECT_EQ(data.get_asset_icon(Network::Mainnet, testnet_lbtc, effects).value, 7u);
    EXPECT_EQ(icons::bitcoin_image(Network::Mainnet).value, 1u);
    EXPECT_EQ(icons::bitcoin_image(Network::Testnet).value, 2u);
    EXPECT_EQ(icons::bitcoin_image(Network::Regtest).value, 3u);
}

TEST(StoredIcons, AreThePngNamesOf32ByteHexHashes) {
    testing_temp_dir::TempDir cache;
    namespace fs = std::filesystem;
    const fs::path icons = cache.path() / "icons";
    fs::create_directories(icons);
    const ar::IconHash kept = ar::IconHash::of(base::Bytes{7});
    const std::string valid = kept.to_string() + ".png";
    // Only the first name is 64 hexadecimal digits, which make 32 bytes, followed by ".png" in
    // small letters.
    const std::string names[] = {
        valid,
        std::string(63, 'a') + ".png",               // odd length
        std::string(64, 'z') + ".png",               // not hexadecimal
        std::string(66, 'a') + ".png",               // 33 bytes
        std::string(64, 'b') + ".PNG",               // another suffix
        std::string(64, 'c'),                        // none
        std::string(62, 'd') + "\xff\xfe" + ".png",  // not UTF-8
    };
    // The content does not match the hash in the name, so listing goes by names alone.
    for (const std::string& name : names) std::ofstream(icons / name) << "bytes";
    // A directory is listed by its name too; what a name holds is checked when it is read.
    const ar::IconHash dir_hash = ar::IconHash::of(base::Bytes{8});
    fs::create_directories(icons / (dir_hash.to_string() + ".png"));
    auto stored = asset_registry::Store::stored_icons(cache.path());
    // Directory entries come in no fixed order, so both lists are sorted before they are compared.
    std::ranges::sort(stored);
    auto expected = std::vector<ar::IconHash>{kept, dir_hash};
    std::ranges::sort(expected);
    EXPECT_EQ(stored, expected);

    // A cache whose "icons" can't be listed has none.
    testing_temp_dir::TempDir broken;
    // A file stands where the directory should be, so listing it fails, and that counts as no
    // icons and not as an error.
    std::ofstream(broken.path() / "icons") << "a file, not a directory";
    EXPECT_TRUE(asset_registry::Store::stored_icons(broken.path()).empty());
    EXPECT_TRUE(asset_registry::Store::stored_icons(broken.path() / "missing").empty());
}

}  // namespace
}  // namespace velmarin_desktop::model
