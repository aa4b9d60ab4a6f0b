/*
 * Handles the disk and address side of the asset registries and translates HTTP outcomes for them.
 * At a network's first use the snapshot and the icon names are read from its cache directory; icon
 * contents are read later, one at a time, when icon_bytes is asked for them. Faults in the cache
 * do not stop the model: a bad snapshot counts as empty and a bad icon file gives way to the
 * built-in icon. Icons found either way are kept in icon_cache, shared by all networks.
 */
#include "velmarin_desktop/src/model/asset_registry/registries.h"

#include <cerrno>
#include <system_error>

#include "platform/base/src/file.h"
#include "platform/base/src/log.h"
#include "platform/codec/src/utf8.h"
#include "velmarin_wallet/src/embedded_assets.h"

namespace velmarin_desktop::model::asset_registry {

namespace {

constexpr std::string_view kLogTarget = "velmarin_desktop::model::asset_registry";
namespace ar = velmarin_wallet::asset_registry;

}  // namespace

ar::Config registry_config() {
    using namespace std::chrono_literals;
    // In larger units: records refresh after 7 days, missing ones are retried after 1 day, retries
    // range from 1 minute to 1 hour, and an icon may take 1 MiB. icon_bytes applies the same size
    // limit to cached files.
    return ar::Config{
        .refresh_after = 604800s,
        .missing_retry_after = 86400s,
        .retry_base = 60s,
        .retry_max = 3600s,
        .max_icon_bytes = 1048576,
        .fetch_icons = true,
    };
}

ar::Snapshot Store::load_snapshot(const std::filesystem::path& dir) {
    const std::filesystem::path path = dir / "assets.json";
    auto bytes = base::read_file(path);
    if (!bytes) {
        // An absent file is the normal state before the first save, so it gets no warning.
        if (bytes.error().code != ENOENT) {
            VM_WARN("reading the asset cache {} failed: {}", path.string(), bytes.error().what());
        }
        return {};
    }
    auto snapshot = ar::read_snapshot(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!snapshot) {
        VM_WARN("ignoring the asset cache {}: {}", path.string(), snapshot.error());
        return {};
    }
    return std::move(*snapshot);
}

std::vector<IconHash> Store::stored_icons(const std::filesystem::path& dir) {
    std::vector<IconHash> hashes;
    std::error_code error;
    // The error_code forms of the constructor and of increment keep a missing or unreadable
    // directory from throwing; a fault midway ends the listing with the hashes found so far.
    std::filesystem::directory_iterator entries(dir / "icons", error);
    if (error) return hashes;
    constexpr std::string_view kSuffix = ".png";
    for (auto it = std::filesystem::begin(entries); it != std::filesystem::end(entries);
         it.increment(error)) {
        if (error) break;
        const std::string name = codec::to_utf8_lossy(it->path().filename().string());
        if (!name.ends_with(kSuffix)) continue;
        if (auto hash = IconHash::from_hex(
                std::string_view(name).substr(0, name.size() - kSuffix.size()))) {
            hashes.push_back(*hash);
        }
    }
    return hashes;
}

std::filesystem::path Store::icon_path(const std::filesystem::path& dir, const IconHash& hash) {
    return dir / "icons" / (hash.to_string() + ".png");
}

// The pointer leads into icon_cache and survives later insertions of other icons, as std::map
// keeps its elements in place. Storing the same hash again replaces the bytes behind it.
const base::Bytes* Registries::icon_bytes(Network network, const IconHash& hash) {
    if (const auto cached = icon_cache.find(hash); cached != icon_cache.end()) {
        return &cached->second;
    }
    const auto entry = networks.find(network);
    if (entry == networks.end()) return nullptr;
    const std::filesystem::path path = Store::icon_path(entry->second.store.dir, hash);
    // A file larger than any accepted icon is no icon of this hash; the read stops early.
    auto bytes = base::read_file(path, registry_config().max_icon_bytes);
    std::optional<base::Bytes> found;
    // The file name is only a claim; the content must hash to the same value, so a truncated or
    // altered file is not shown.
    if (bytes && IconHash::of(*bytes) == hash) {
        found = std::move(*bytes);
    } else if (bytes || bytes.error().code == 0) {
        // Reached on a wrong digest or on a read error with code 0. An error with another code,
        // such as ENOENT for an icon not cached yet, goes on to the built-in icon silently.
        VM_WARN("ignoring the cached icon {}: wrong hash", path.string());
    }
    if (!found) {
        const auto built_in = velmarin_wallet::embedded_assets::icon(hash);
        if (!built_in) return nullptr;
        found.emplace(built_in->begin(), built_in->end());
    }
    return &icon_cache.insert_or_assign(hash, std::move(*found)).first->second;
}

// The result names a directory on disk, so changing a string would leave the existing cache of
// that network unused.
std::string_view dir_name(Network network) {
    switch (network) {
        case Network::Mainnet:
            return "mainnet";
        case Network::Testnet:
            return "testnet";
        case Network::Regtest:
            break;
    }
    return "regtest";
}

// Cuts the address down to its host: "a.invalid.:80/x" loses the path, the port and the final dot
// and is compared as "a.invalid".
bool is_placeholder_url(std::string_view url) {
    const auto scheme = url.find("://");
    if (scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
    // The path goes first so that an '@' or ':' in it is not taken for part of the host; the user
    // part goes before the port for the same reason, as it may hold a colon.
    url = url.substr(0, url.find_first_of("/?#"));
    if (const auto at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
    if (const auto colon = url.rfind(':'); colon != std::string_view::npos) {
        url = url.substr(0, colon);
    }
    while (url.ends_with('.')) url.remove_suffix(1);
    return url == "invalid" || url.ends_with(".invalid");
}

ar::HttpResult registry_result(velmarin_wallet::http::HttpResult result) {
    namespace http = velmarin_wallet::http;
    if (!result) {
        if (const auto* status = std::get_if<http::HttpError::Status>(&result.error().kind);
            status != nullptr && status->code == 404) {
            return ar::result::NotFound{};
        }
        return ar::result::Failed{result.error().what()};
    }
    // The last branch takes every kind that is neither Json nor Bytes, so a new alternative added
    // to the response would be reported as NotModified unless it gets its own branch.
    return std::visit(
        [](auto& answer) -> ar::HttpResult {
            using A = std::decay_t<decltype(answer)>;
            if constexpr (std::is_same_v<A, http::HttpResponse::Json>) {
                return ar::result::Json{std::move(answer.body.text),
                                        std::move(answer.last_modified)};
            } else if constexpr (std::is_same_v<A, http::HttpResponse::Bytes>) {
                return ar::result::Bytes{std::move(answer.bytes)};
            } else {
                return ar::result::NotModified{};
            }
        },
        result->kind);
}

}  // namespace velmarin_desktop::model::asset_registry
