// The client of one network's asset registry service, without I/O or a clock: the driver tells it
// which assets are wanted, runs the requests it queues, hands back each outcome and takes the
// events it produces. Every time-dependent step gets the wall-clock time from the caller.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/base/src/bytes.h"
#include "velmarin_wallet/src/asset_registry/meta.h"
#include "velmarin_wallet/src/network.h"

namespace velmarin_wallet::asset_registry {

using Duration = std::chrono::system_clock::duration;

struct Config {
    Duration refresh_after = std::chrono::hours(24 * 7);
    Duration missing_retry_after = std::chrono::hours(24);
    Duration retry_base = std::chrono::seconds(60);
    Duration retry_max = std::chrono::seconds(3600);
    std::uint64_t max_icon_bytes = 1024 * 1024;
    bool fetch_icons = true;
};

struct ReqId {
    std::uint64_t value = 0;
    // "ReqId(7)"
    std::string debug() const;
    friend auto operator<=>(const ReqId&, const ReqId&) = default;
};

namespace pending {
struct Asset {
    AssetId id;
    friend auto operator<=>(const Asset&, const Asset&) = default;
};
struct Icon {
    IconHash hash;
    friend auto operator<=>(const Icon&, const Icon&) = default;
};
}  // namespace pending

// What a request asks for; as a key of the back-off state every asset sorts before every icon.
using Pending = std::variant<pending::Asset, pending::Icon>;
using Subject = Pending;

struct Failure {
    Time retry_at{};
    std::uint32_t attempts = 0;
    friend bool operator==(const Failure&, const Failure&) = default;
};

struct HttpRequest {
    std::string url;
    std::optional<std::string> if_modified_since;
    ReqId id;
    bool bytes = false;  // an icon, wanted as raw bytes; a record is JSON
    friend bool operator==(const HttpRequest&, const HttpRequest&) = default;
};

namespace result {
struct Json {
    std::string body;  // the compact JSON text, numbers as received
    std::optional<std::string> last_modified;
};
struct Bytes {
    base::Bytes bytes;
};
struct NotModified {};
struct NotFound {};
struct Failed {
    std::string text;
};
}  // namespace result

using HttpResult = std::variant<result::Json, result::Bytes, result::NotModified, result::NotFound,
                                result::Failed>;

namespace event {
struct AssetUpdated {
    std::unique_ptr<AssetMeta> meta;
};
struct AssetMissing {
    AssetId id;
};
struct Failed {
    AssetId id;
    std::string text;
};
struct IconFetched {
    IconHash hash;
    base::Bytes bytes;
};
}  // namespace event

using Event =
    std::variant<event::AssetUpdated, event::AssetMissing, event::Failed, event::IconFetched>;

class Registry {
public:
    // The network's service, or none when it has no service address (regtest).
    static std::optional<Registry> for_network(network::Network network, Config config);
    static std::optional<Registry> for_url(std::string_view base_url, Config config);
    // Holds records but never asks for any.
    static Registry offline(Config config);

    void want(const AssetId& id, Time now);
    void want_icon(const AssetId& id, const IconHash& hash, Time now);
    void handle(ReqId id, HttpResult outcome, Time now);
    std::optional<HttpRequest> next_request();
    std::optional<Event> next_event();

    const AssetMeta* get(const AssetId& id) const;
    const std::map<AssetId, AssetMeta>& assets() const { return assets_; }
    Snapshot snapshot() const;
    // Built-in data: never replaces a record held already.
    void seed(Snapshot built_in, std::span<const IconHash> icons);
    // The cache's data, replacing what is held; gives the ids of the records it dropped because
    // they no longer verify.
    std::vector<AssetId> restore(Snapshot stored, std::span<const IconHash> icons);

    const std::string& base_url() const { return base_url_; }
    const std::map<Subject, Failure>& failures() const { return failures_; }
    std::size_t pending_count() const { return pending_.size(); }

private:
    Registry(std::string base_url, Config config)
        : base_url_(std::move(base_url)), config_(config) {}

    void request(Pending what, std::string url, std::optional<std::string> if_modified_since);
    void request_record(const AssetId& id, std::optional<std::string> if_modified_since);
    void fail(const Subject& subject, Time now);
    void clear(const Subject& subject) { failures_.erase(subject); }
    bool backing_off(const Subject& subject, Time now) const;
    void handle_icon(const IconHash& hash, HttpResult outcome, Time now);
    void handle_record(const AssetId& id, HttpResult outcome, Time now);
    void accept(const AssetId& id, result::Json json, Time now);

    std::string base_url_;
    std::map<AssetId, AssetMeta> assets_;
    std::map<AssetId, Time> missing_;
    std::set<IconHash> icons_;
    std::map<ReqId, Pending> pending_;
    // The subjects of `pending_`, so that the checks for a request in flight need no scan.
    std::set<Pending> pending_subjects_;
    std::map<Subject, Failure> failures_;
    std::deque<HttpRequest> requests_;
    std::deque<Event> events_;
    Config config_;
    std::uint64_t next_id_ = 0;
};

}  // namespace velmarin_wallet::asset_registry
