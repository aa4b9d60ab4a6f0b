// The asset registry's driver inside the model: creating each network's registry on first use,
// turning its requests into HTTP jobs, its answers into cache writes, and its events into wallet
// refreshes and icon images.
#include <fmt/format.h>

#include "platform/base/src/log.h"
#include "platform/base/src/overloaded.h"
#include "velmarin_desktop/src/model/model.h"
#include "velmarin_wallet/src/embedded_assets.h"

namespace velmarin_desktop::model {

namespace {

constexpr std::string_view kLogTarget = "velmarin_desktop::model::asset_registry";
constexpr std::chrono::seconds kRegistryTimeout{20};
namespace ar = velmarin_wallet::asset_registry;
using velmarin_wallet::network::Network;

// Names one flag only, the first that is set in the order malicious, delisted, deregistered. The
// leading comma lets the log line append the result directly, and no flag adds nothing.
std::string_view flag_suffix(const ar::Flags& flags) {
    if (flags.malicious) return ", flagged malicious";
    if (flags.delisted) return ", delisted";
    if (flags.deregistered) return ", deregistered";
    return "";
}

// Picks the service address, an entry in base_urls before the network's own, and builds the
// registry for it. Whatever leaves `online` empty ends in an offline registry with the same
// settings, so the caller gets a usable registry either way.
ar::Registry make_registry(const asset_registry::Registries& registries, Network network) {
    const auto override_url = registries.base_urls.find(network);
    const std::string url =
        override_url != registries.base_urls.end()
            ? override_url->second
            : std::string(velmarin_wallet::network::parameters(network).asset_registry_url);
    // No request goes to a made-up host: a placeholder address means no service.
    std::optional<ar::Registry> online;
    if (!asset_registry::is_placeholder_url(url)) {
        online = ar::Registry::for_url(url, asset_registry::registry_config());
    }
    return online ? std::move(*online) : ar::Registry::offline(asset_registry::registry_config());
}

}  // namespace

// Returns the network's registry, building it on the first call from the disk cache and then the
// built-in data. base_urls is read only during that build, so a later change to it has no effect
// on the network. The reference stays valid when other networks are added, because std::map does
// not move its elements.
asset_registry::NetworkRegistry& Model::registry_of(Network network) {
    if (const auto found = registries.networks.find(network); found != registries.networks.end()) {
        return found->second;
    }
    ar::Registry registry = make_registry(registries, network);
    asset_registry::Store store{dirs.cache_dir / "asset_registry" /
                                std::string(asset_registry::dir_name(network))};
    ar::Snapshot stored = asset_registry::Store::load_snapshot(store.dir);
    const std::vector<ar::IconHash> icons = asset_registry::Store::stored_icons(store.dir);
    // Both counts are taken here because restore is handed the snapshot by move. With 10 stored
    // assets of which 2 are dropped, the log reports 8.
    const std::size_t stored_assets = stored.assets.size();
    const std::size_t stored_missing = stored.missing.size();
    const std::vector<ar::AssetId> dropped = registry.restore(std::move(stored), icons);
    const std::string_view name = velmarin_wallet::network::to_string(network);
    VM_INFO("asset registry: {} cache has {} assets, {} missing, {} icons", name,
            stored_assets - dropped.size(), stored_missing, icons.size());
    if (!dropped.empty()) {
        VM_WARN("asset registry: {} records of the {} cache do not verify and are fetched again",
                dropped.size(), name);
    }
    const std::vector<ar::IconHash> built_in_icons =
        velmarin_wallet::embedded_assets::icon_hashes();
    // Seeding does not depend on the cache, so a network whose cache is absent or unreadable still
    // starts with the built-in records. It comes after the log line above, whose figures therefore
    // cover the cache alone.
    registry.seed(velmarin_wallet::embedded_assets::snapshot(network), built_in_icons);
    return registries.networks
        .emplace(network, asset_registry::NetworkRegistry{std::move(registry), std::move(store)})
        .first->second;
}

void Model::registry_want(Network network, const ui::AssetId& id, Effects& effects) {
    registry_want(network, std::span<const ui::AssetId>(&id, 1), effects);
}

void Model::registry_want(Network network, const std::set<ui::AssetId>& ids, Effects& effects) {
    // A set is not contiguous and cannot back a span, so the ids are copied into a vector that
    // lives until the call returns.
    const std::vector<ui::AssetId> list(ids.begin(), ids.end());
    registry_want(network, std::span<const ui::AssetId>(list), effects);
}

// Creates the registry if need be, marks every id as wanted and pumps once for the whole batch.
// The pump can refresh wallets before this returns, so callers should look up again whatever they
// hold of a wallet.
void Model::registry_want(Network network, std::span<const ui::AssetId> ids, Effects& effects) {
    ar::Registry& registry = registry_of(network).registry;
    for (const auto& id : ids) registry.want(id, wall_clock);
    registry_pump(network, effects);
}

// Moves the registry's pending work into the model: requests become HTTP jobs, events become log
// lines, file writes, images and wallet refreshes. Both queues are emptied into local vectors
// before anything is acted on, because a refresh can lead through update_balances back to
// registry_want and into this method again for the same registry.
void Model::registry_pump(Network network, Effects& effects) {
    const auto entry = registries.networks.find(network);
    if (entry == registries.networks.end()) return;
    ar::Registry& registry = entry->second.registry;
    std::vector<ar::HttpRequest> requests;
    while (auto request = registry.next_request()) requests.push_back(std::move(*request));
    std::vector<ar::Event> events;
    while (auto event = registry.next_event()) events.push_back(std::move(*event));

    for (auto& request : requests) {
        velmarin_wallet::http::HttpRequest job;
        job.url = std::move(request.url);
        job.if_modified_since = std::move(request.if_modified_since);
        job.timeout = kRegistryTimeout;
        job.method = velmarin_wallet::http::HttpMethod::Get;
        // The same flag tells icon requests from record requests: a request for bytes is an icon,
        // and its answer does not rewrite assets.json.
        job.expect_bytes = request.bytes;
        // The handler keeps the network and the request id, not a reference to the registry;
        // registry_answer looks the registry up again when the job ends.
        send_http_job(
            std::move(job),
            [network, id = request.id, save = !request.bytes](
                Model& model, Effects& e, velmarin_wallet::http::HttpResult result) {
                model.registry_answer(network, id, save, std::move(result), e);
            },
            effects);
    }

    std::size_t updated = 0;
    for (auto& event : events) {
        std::visit(base::Overloaded{
                       [&](ar::event::AssetUpdated& e) {
                           const ar::AssetMeta& meta = *e.meta;
                           VM_INFO("asset registry: {} is {:?} ({}) from {}, precision {}{}",
                                   meta.asset_id.to_string(), meta.name,
                                   meta.ticker.value_or("no ticker"), meta.domain,
                                   meta.precision.value(), flag_suffix(meta.flags));
                           // Only counted here, so that five updated records cause one refresh of
                           // the wallets after the loop and not five.
                           ++updated;
                       },
                       [&](ar::event::AssetMissing& e) {
                           VM_INFO("asset registry: {} is not registered", e.id.to_string());
                       },
                       [&](ar::event::Failed& e) {
                           VM_WARN("asset registry: the record of {} was rejected: {}",
                                   e.id.to_string(), e.text);
                       },
                       [&](ar::event::IconFetched& e) {
                           VM_DEBUG("asset registry: icon {}, {} bytes", e.hash.to_string(),
                                    e.bytes.size());
                           // The order matters: the file write and the images use the bytes first,
                           // and the cache takes them by move last, which leaves the event without
                           // them.
                           effects.push_back(effect::WriteFile{
                               asset_registry::Store::icon_path(entry->second.store.dir, e.hash),
                               e.bytes});
                           registry_icon_arrived(network, e.hash, e.bytes, effects);
                           registries.icon_cache.insert_or_assign(e.hash, std::move(e.bytes));
                       },
                   },
                   event);
    }
    // Left to the end because it can re-enter this method; by then this call's events are all
    // handled.
    if (updated > 0) registry_assets_changed(network, effects);
}

void Model::registry_icon_arrived(Network network, const ar::IconHash& hash,
                                  const base::Bytes& bytes, Effects& effects) {
    const auto entry = registries.networks.find(network);
    if (entry == registries.networks.end()) return;
    // The whole list is searched because several assets can name the same icon hash, and each of
    // them needs the image.
    for (const auto& [id, meta] : entry->second.registry.assets()) {
        // A flagged asset keeps its placeholder, as asset_icon gives it: a registry icon would
        // make a malicious or delisted asset look trusted.
        if (meta.icon != hash || meta.flags.any()) continue;
        icons.set_asset_image(id, hash, bytes, effects);
    }
}

void Model::registry_assets_changed(Network network, Effects& effects) {
    // The ids are collected first, since the calls below receive the whole model and iterating
    // over the wallets during them would break if one were added or removed. The contains check
    // covers a wallet that went away in between.
    std::vector<WalletId> ids;
    for (const auto& [id, wallet] : wallets) {
        if (wallet.network == network) ids.push_back(id);
    }
    for (const WalletId id : ids) {
        if (!wallets.contains(id)) continue;
        wallet::update_balances(*this, id, effects);
        wallet::rebuild_market_assets(*this, id, effects);
        tx_notify::settle(*this, id, effects);
    }
}

// Entry point for a finished job: the registry takes in the answer, the cache file is renewed if
// asked, and the pump passes on what the answer produced. Without that last step new events and
// follow-up requests would wait for the next registry_want.
void Model::registry_answer(Network network, ar::ReqId id, bool save,
                            velmarin_wallet::http::HttpResult result, Effects& effects) {
    const auto entry = registries.networks.find(network);
    if (entry == registries.networks.end()) return;
    entry->second.registry.handle(id, asset_registry::registry_result(std::move(result)),
                                  wall_clock);
    // Icon answers skip this; their bytes reach the disk through the IconFetched event.
    if (save) {
        // After every answered record request, whatever the answer: the file follows the state.
        auto text = ar::write_snapshot(entry->second.registry.snapshot());
        if (text) {
            effects.push_back(
                effect::WriteFile{entry->second.store.dir / "assets.json", base::to_bytes(*text)});
        } else {
            VM_ERROR("serializing the asset cache failed: {}", text.error());
        }
    }
    registry_pump(network, effects);
}

// Returns the image id from icons in every case; registry bytes only change what is set for the
// asset, not the id handed out. It looks the registry up without creating it, so asking for an
// icon starts no registry.
ui::ImageId Model::asset_icon(Network network, const ui::AssetId& id, Effects& effects) {
    const ui::ImageId image = icons.get_asset_icon(network, id, effects);
    const auto entry = registries.networks.find(network);
    if (entry == registries.networks.end()) return image;
    const ar::AssetMeta* meta = entry->second.registry.get(id);
    if (meta == nullptr || meta->flags.any() || !meta->icon) return image;
    // The asset already shows this very icon. Stopping here spares a possible file read and a new
    // image each time the balances are rebuilt.
    if (const auto slot = icons.assets.find(id);
        slot != icons.assets.end() && slot->second.icon_hash == meta->icon) {
        return image;
    }
    const ar::IconHash hash = *meta->icon;
    // Null means that the bytes are not at hand yet; registry_icon_arrived sets the image once
    // they have been fetched.
    if (const base::Bytes* bytes = registries.icon_bytes(network, hash)) {
        icons.set_asset_image(id, hash, *bytes, effects);
    }
    return image;
}

}  // namespace velmarin_desktop::model
