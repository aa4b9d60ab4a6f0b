// The model's side of the asset registry: one registry per network, created on first use from
// the network's disk cache and the built-in data, and the icon bytes read during this run. The
// driver itself is part of the model (driver.cpp): registry_want, registry_pump, asset_icon.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/src/bytes.h"
#include "velmarin_wallet/src/asset_registry/registry.h"
#include "velmarin_wallet/src/http.h"
#include "velmarin_wallet/src/network.h"

namespace velmarin_desktop::model::asset_registry {

using velmarin_wallet::asset_registry::IconHash;
using velmarin_wallet::network::Network;

// The settings every registry of the model runs with.
velmarin_wallet::asset_registry::Config registry_config();

// A network's cache directory: "assets.json" and "icons/<hash>.png".
struct Store {
    std::filesystem::path dir;

    // The stored snapshot; empty (with a warning, unless the file is simply absent) on any fault.
    static velmarin_wallet::asset_registry::Snapshot load_snapshot(
        const std::filesystem::path& dir);
    // The hashes named by the icon files, in listing order; other names are skipped. No file is
    // opened: the bytes are checked when the icon is used.
    static std::vector<IconHash> stored_icons(const std::filesystem::path& dir);
    static std::filesystem::path icon_path(const std::filesystem::path& dir, const IconHash& hash);
};

struct NetworkRegistry {
    velmarin_wallet::asset_registry::Registry registry;
    Store store;
};

struct Registries {
    std::map<Network, NetworkRegistry> networks;
    // Every icon read, built in or fetched during this run, for all networks; only grows.
    std::map<IconHash, base::Bytes> icon_cache;
    // Service addresses in place of the networks' own, set before a network's first use (tests
    // point a network at a fake service this way).
    std::map<Network, std::string> base_urls;

    // The icon's bytes: from this run's cache, else the cache file when its digest matches, else
    // the built-in icon; none without a registry for the network.
    const base::Bytes* icon_bytes(Network network, const IconHash& hash);
};

// "mainnet", "testnet", "regtest".
std::string_view dir_name(Network network);

// True for a service address whose host is a placeholder under ".invalid" (no operator set one):
// such a network runs from its built-in and cached records only.
bool is_placeholder_url(std::string_view url);

// The registry's form of an HTTP job's outcome; only status 404 is told apart.
velmarin_wallet::asset_registry::HttpResult registry_result(
    velmarin_wallet::http::HttpResult result);

}  // namespace velmarin_desktop::model::asset_registry
