/*
 * Sends pictures to the UI as effects, each under a number by which pages then refer to it.
 * `Data::make` sends the built-in ones once under the fixed numbers 0 to 6. An asset gets its own
 * number, from 7 on, when its icon is first asked for, and starts with the placeholder. A registry
 * icon is later sent under that same number, so a page that already holds the number need not
 * change.
 */
#include "velmarin_desktop/src/model/icons.h"

#include <string>
#include <string_view>

#include "platform/base/src/assert.h"
#include "velmarin_desktop/src/model/pictures.h"

namespace velmarin_desktop::model::icons {

namespace {

using velmarin_wallet::network::Network;

void show(ui::ImageId id, base::Bytes bytes, Effects& effects) {
    effects.push_back(effect::Ui{ui::effect::Image{std::move(bytes), id}});
}

base::Bytes bytes_of(std::span<const std::uint8_t> picture) {
    return base::Bytes(picture.begin(), picture.end());
}

// The bitcoin-sign disc in `colour`.
base::Bytes disc(std::string_view colour) {
    const auto picture = pictures::bitcoin_disc();
    std::string svg(picture.begin(), picture.end());
    constexpr std::string_view kSlot = "@COLOUR@";
    // The first marker found is the one replaced: for mainnet the eight characters "@COLOUR@" give
    // way to the seven of "#f7931a". A picture without the marker fails the assertion.
    const auto at = svg.find(kSlot);
    VM_ASSERT(at != std::string::npos, "the disc picture has a colour slot");
    svg.replace(at, kSlot.size(), colour);
    return base::Bytes(svg.begin(), svg.end());
}

}  // namespace

ui::ImageId bitcoin_image(Network network) {
    switch (network) {
        case Network::Mainnet:
            return ui::ImageId{1};
        case Network::Testnet:
            return ui::ImageId{2};
        case Network::Regtest:
            return ui::ImageId{3};
    }
    return ui::ImageId{1};
}

ui::ImageId policy_image(Network network) {
    switch (network) {
        case Network::Mainnet:
            return ui::ImageId{6};
        case Network::Testnet:
            return ui::ImageId{4};
        case Network::Regtest:
            return ui::ImageId{5};
    }
    return ui::ImageId{6};
}

Data Data::make(Effects& effects) {
    show(kPlaceholderImage, bytes_of(pictures::placeholder()), effects);
    show(bitcoin_image(Network::Mainnet), disc("#f7931a"), effects);
    show(bitcoin_image(Network::Testnet), disc("#4cc452"), effects);
    show(bitcoin_image(Network::Regtest), disc("#2aa9d8"), effects);
    show(policy_image(Network::Mainnet), bytes_of(pictures::lbtc_mainnet()), effects);
    show(policy_image(Network::Testnet), disc("#6a67c4"), effects);
    show(policy_image(Network::Regtest), disc("#c4679a"), effects);
    return Data{};
}

ui::ImageId Data::get_asset_icon(Network network, const ui::AssetId& asset, Effects& effects) {
    // The policy asset is answered before the map is touched, so this call makes no entry for it,
    // and without an entry `set_asset_image` sends nothing.
    if (asset == velmarin_wallet::network::parameters(network).policy_asset) {
        return policy_image(network);
    }
    if (const auto found = assets.find(asset); found != assets.end()) return found->second.image;
    // 2^32 - 7 assets are never met in one run: the id is not wrapped.
    VM_ASSERT(last_image_id < UINT32_MAX, "image ids left");
    // Counted up before use: the counter starts at 6, the last built-in id, so the first asset
    // gets 7.
    const ui::ImageId image{++last_image_id};
    assets.emplace(asset, AssetIcon{image, std::nullopt});
    show(image, bytes_of(pictures::placeholder()), effects);
    return image;
}

void Data::set_asset_image(const ui::AssetId& asset,
                           const velmarin_wallet::asset_registry::IconHash& hash,
                           const base::Bytes& bytes, Effects& effects) {
    const auto found = assets.find(asset);
    // An asset without an entry has no number to send to, and its icon is dropped, not kept for
    // later. While the placeholder shows, the stored hash is empty and equals no hash, so the
    // first icon gets through.
    if (found == assets.end() || found->second.icon_hash == hash) return;
    found->second.icon_hash = hash;
    show(found->second.image, bytes, effects);
}

}  // namespace velmarin_desktop::model::icons
