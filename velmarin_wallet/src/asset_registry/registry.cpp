#include "velmarin_wallet/src/asset_registry/registry.h"

#include <fmt/format.h>

#include <limits>

#include "platform/base/src/assert.h"
#include "platform/base/src/log.h"
#include "velmarin_wallet/src/asset_registry/records.h"
#include "velmarin_wallet/src/asset_registry/verify.h"

namespace velmarin_wallet::asset_registry {

namespace {

constexpr std::string_view kLogTarget = "velmarin_wallet::asset_registry";

// Whether a fetched record tells the user anything new; the fetch time and Last-Modified alone
// do not, and a contract's member order does not.
bool changed(const AssetMeta& before, const AssetMeta& after) {
    if (before.name != after.name || before.ticker != after.ticker ||
        before.precision != after.precision || before.domain != after.domain ||
        before.icon != after.icon || before.flags != after.flags) {
        return true;
    }
    if (before.issuance.has_value() != after.issuance.has_value()) return true;
    if (!before.issuance) return false;
    return before.issuance->prevout != after.issuance->prevout ||
           codec::json::sorted(before.issuance->contract) !=
               codec::json::sorted(after.issuance->contract);
}

}  // namespace

std::string ReqId::debug() const {
    return fmt::format("ReqId({})", value);
}

std::optional<Registry> Registry::for_network(network::Network network, Config config) {
    return for_url(network::parameters(network).asset_registry_url, config);
}

std::optional<Registry> Registry::for_url(std::string_view base_url, Config config) {
    while (base_url.ends_with('/')) base_url.remove_suffix(1);
    if (base_url.empty()) return std::nullopt;
    return Registry(std::string(base_url), config);
}

Registry Registry::offline(Config config) {
    return Registry({}, config);
}

void Registry::request(Pending what, std::string url,
                       std::optional<std::string> if_modified_since) {
    VM_ASSERT(next_id_ != std::numeric_limits<std::uint64_t>::max(), "request ids overflow");
    const ReqId id{next_id_++};
    const bool bytes = std::holds_alternative<pending::Icon>(what);
    pending_subjects_.insert(what);
    pending_.emplace(id, std::move(what));
    requests_.push_back({std::move(url), std::move(if_modified_since), id, bytes});
}

void Registry::request_record(const AssetId& id, std::optional<std::string> if_modified_since) {
    request(pending::Asset{id}, base_url_ + "/v2/assets/" + id.to_string(),
            std::move(if_modified_since));
}

bool Registry::backing_off(const Subject& subject, Time now) const {
    const auto failure = failures_.find(subject);
    return failure != failures_.end() && now < failure->second.retry_at;
}

void Registry::want(const AssetId& id, Time now) {
    if (base_url_.empty()) return;
    const auto stored = assets_.find(id);
    if (stored != assets_.end() && stored->second.icon) want_icon(id, *stored->second.icon, now);
    if (pending_subjects_.contains(pending::Asset{id})) return;
    if (backing_off(pending::Asset{id}, now)) return;
    if (stored != assets_.end()) {
        const AssetMeta& meta = stored->second;
        if (!meta.issuance) return request_record(id, std::nullopt);
        if (now < meta.fetched_at || now - meta.fetched_at < config_.refresh_after) return;
        return request_record(id, meta.last_modified);
    }
    if (const auto missing = missing_.find(id); missing != missing_.end()) {
        if (now < missing->second || now - missing->second < config_.missing_retry_after) return;
    }
    request_record(id, std::nullopt);
}

void Registry::want_icon(const AssetId& id, const IconHash& hash, Time now) {
    if (!config_.fetch_icons || icons_.contains(hash)) return;
    if (pending_subjects_.contains(pending::Icon{hash})) return;
    if (backing_off(pending::Icon{hash}, now)) return;
    request(pending::Icon{hash},
            base_url_ + "/v2/assets/" + id.to_string() + "/icon/" + hash.to_string() + ".png",
            std::nullopt);
}

void Registry::fail(const Subject& subject, Time now) {
    Failure& failure = failures_[subject];
    VM_ASSERT(failure.attempts != std::numeric_limits<std::uint32_t>::max(),
              "failed attempts overflow");
    ++failure.attempts;
    const std::uint32_t exponent = std::min<std::uint32_t>(failure.attempts - 1, 16);
    // retry_base * 2^16 stays far inside the duration's range for any sensible base; the cap
    // keeps a huge base from overflowing.
    const auto base = config_.retry_base.count();
    const auto max = std::numeric_limits<Duration::rep>::max();
    const Duration delay = base > (max >> exponent) ? Duration::max() : Duration(base << exponent);
    failure.retry_at = now + std::min(delay, config_.retry_max);
}

void Registry::handle(ReqId id, HttpResult outcome, Time now) {
    const auto entry = pending_.find(id);
    if (entry == pending_.end()) {
        VM_LOG_TO(kLogTarget, base::log::Level::Warn,
                  "asset registry: response to an unknown request {}", id.debug());
        return;
    }
    const Pending what = entry->second;
    pending_.erase(entry);
    pending_subjects_.erase(what);
    if (const auto* icon = std::get_if<pending::Icon>(&what)) {
        handle_icon(icon->hash, std::move(outcome), now);
    } else {
        handle_record(std::get<pending::Asset>(what).id, std::move(outcome), now);
    }
}

void Registry::handle_icon(const IconHash& hash, HttpResult outcome, Time now) {
    using base::log::Level;
    const Subject subject = pending::Icon{hash};
    const std::string text = hash.to_string();
    if (auto* bytes = std::get_if<result::Bytes>(&outcome)) {
        if (bytes->bytes.size() > config_.max_icon_bytes) {
            VM_LOG_TO(kLogTarget, Level::Warn, "asset registry: icon {} is too large ({} bytes)",
                      text, bytes->bytes.size());
            return fail(subject, now);
        }
        if (IconHash::of(bytes->bytes) != hash) {
            VM_LOG_TO(kLogTarget, Level::Warn, "asset registry: icon bytes do not match {}", text);
            return fail(subject, now);
        }
        clear(subject);
        icons_.insert(hash);
        events_.push_back(event::IconFetched{hash, std::move(bytes->bytes)});
        return;
    }
    if (std::holds_alternative<result::NotFound>(outcome)) {
        VM_LOG_TO(kLogTarget, Level::Debug, "asset registry: icon {} not found", text);
    } else if (const auto* failed = std::get_if<result::Failed>(&outcome)) {
        VM_LOG_TO(kLogTarget, Level::Debug, "asset registry: fetching icon {} failed: {}", text,
                  failed->text);
    } else {
        VM_LOG_TO(kLogTarget, Level::Warn, "asset registry: unexpected response for icon {}", text);
    }
    fail(subject, now);
}

void Registry::handle_record(const AssetId& id, HttpResult outcome, Time now) {
    const Subject subject = pending::Asset{id};
    const auto stored = assets_.find(id);
    const bool verified = stored != assets_.end() && stored->second.issuance.has_value();
    std::visit(
        [&](auto& answer) {
            using A = std::decay_t<decltype(answer)>;
            if constexpr (std::is_same_v<A, result::Json>) {
                accept(id, std::move(answer), now);
            } else if constexpr (std::is_same_v<A, result::Bytes>) {
                fail(subject, now);
                events_.push_back(event::Failed{id, "bytes delivered for a JSON request"});
            } else if constexpr (std::is_same_v<A, result::NotModified>) {
                if (!verified) return fail(subject, now);
                stored->second.fetched_at = now;
                clear(subject);
            } else if constexpr (std::is_same_v<A, result::NotFound>) {
                // A verified record stays: its issuance proves it, whatever the service says now.
                if (verified) {
                    stored->second.fetched_at = now;
                    return clear(subject);
                }
                if (stored != assets_.end()) return fail(subject, now);
                clear(subject);
                missing_.insert_or_assign(id, now);
                events_.push_back(event::AssetMissing{id});
            } else {
                VM_LOG_TO(kLogTarget, base::log::Level::Debug,
                          "asset registry: fetching {} failed: {}", id.to_string(), answer.text);
                fail(subject, now);
            }
        },
        outcome);
}

void Registry::accept(const AssetId& id, result::Json json, Time now) {
    auto meta = accept_record(id, json.body, std::move(json.last_modified), now);
    if (!meta) {
        VM_LOG_TO(kLogTarget, base::log::Level::Warn,
                  "asset registry: rejected the record of {}: {}", id.to_string(), meta.error());
        fail(pending::Asset{id}, now);
        events_.push_back(event::Failed{id, std::move(meta.error())});
        return;
    }
    clear(pending::Asset{id});
    missing_.erase(id);
    const auto stored = assets_.find(id);
    const bool is_new = stored == assets_.end() || changed(stored->second, *meta);
    if (meta->icon) want_icon(id, *meta->icon, now);
    std::unique_ptr<AssetMeta> copy = is_new ? std::make_unique<AssetMeta>(*meta) : nullptr;
    assets_.insert_or_assign(id, std::move(*meta));
    if (copy) events_.push_back(event::AssetUpdated{std::move(copy)});
}

std::optional<HttpRequest> Registry::next_request() {
    if (requests_.empty()) return std::nullopt;
    HttpRequest request = std::move(requests_.front());
    requests_.pop_front();
    return request;
}

std::optional<Event> Registry::next_event() {
    if (events_.empty()) return std::nullopt;
    Event event = std::move(events_.front());
    events_.pop_front();
    return event;
}

const AssetMeta* Registry::get(const AssetId& id) const {
    const auto found = assets_.find(id);
    return found == assets_.end() ? nullptr : &found->second;
}

Snapshot Registry::snapshot() const {
    return {assets_, missing_};
}

void Registry::seed(Snapshot built_in, std::span<const IconHash> icons) {
    for (auto& [id, meta] : built_in.assets) {
        assets_.try_emplace(id, std::move(meta));
        missing_.erase(id);
    }
    icons_.insert(icons.begin(), icons.end());
}

std::vector<AssetId> Registry::restore(Snapshot stored, std::span<const IconHash> icons) {
    std::vector<AssetId> dropped;
    std::map<AssetId, AssetMeta> kept;
    for (auto& [id, meta] : stored.assets) {
        if (!meta.issuance) continue;
        if (auto verified = verify_stored(id, meta, *meta.issuance); !verified) {
            VM_LOG_TO(kLogTarget, base::log::Level::Warn,
                      "asset registry: dropping the stored record of {}: {}", id.to_string(),
                      verified.error());
            dropped.push_back(id);
            continue;
        }
        kept.emplace_hint(kept.end(), id, std::move(meta));
    }
    assets_ = std::move(kept);
    missing_ = std::move(stored.missing);
    icons_.insert(icons.begin(), icons.end());
    return dropped;
}

}  // namespace velmarin_wallet::asset_registry
