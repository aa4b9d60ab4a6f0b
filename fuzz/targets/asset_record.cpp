// What the asset registry service sends for one asset, and the cache file the registry keeps: a
// record is accepted only when its contract and issuance give its asset id, and a cache that
// reads writes back to one that reads equal.
#include <algorithm>
#include <filesystem>

#include "fuzz/harness/target.h"
#include "fuzz/harness/vectors.h"
#include "velmarin_wallet/src/asset_registry/records.h"

namespace {

namespace registry = velmarin_wallet::asset_registry;

// A fixed time in place of the clock, so that the same input gives the same result on every run.
const registry::Time kNow = registry::Time(std::chrono::seconds(1'800'000'000));

void run(fuzz::Input input) {
    const std::string_view text = fuzz::as_text(input);
    if (const auto record = registry::read_record(text)) {
        // The id passed in is the record's own, so the record can't be refused for being another
        // asset than the one asked for; its contract and issuance still have to bear that id out.
        const auto meta = registry::accept_record(record->asset_id, text, "Tue, 01 Dec 2026", kNow);
        if (meta) {
            FUZZ_CHECK(meta->asset_id == record->asset_id, "a record kept under another asset");
            FUZZ_CHECK(meta->issuance.has_value(), "an accepted record without its issuance");
            registry::Snapshot snapshot;
            snapshot.assets.emplace(meta->asset_id, *meta);
            const auto written = registry::write_snapshot(snapshot);
            FUZZ_CHECK(written.has_value(), "an accepted record that cannot be cached");
            const auto again = registry::read_snapshot(*written);
            FUZZ_CHECK(again && *again == snapshot, "a cached record reads as another");
        }
        // This stands outside the `meta` branch, so the icon of a refused record is decoded as
        // well.
        if (record->icon) (void)registry::icon_from_href(record->icon->href, record->asset_id);
    }
    (void)registry::read_contract(text);
    // The same text is now tried as a whole cache file. A snapshot that reads but can't be written
    // is let through here, unlike the one built above from an accepted record, which must be
    // writable.
    if (const auto snapshot = registry::read_snapshot(text)) {
        if (const auto written = registry::write_snapshot(*snapshot)) {
            const auto again = registry::read_snapshot(*written);
            FUZZ_CHECK(again && *again == *snapshot, "a written cache reads as another");
        }
    }
}

void seeds(fuzz::Seeds& out) {
    const auto dir = std::filesystem::path(VELMARIN_VECTORS_DIR) / "asset_registry_db";
    std::error_code ignored;
    std::vector<std::string> subdirs;
    // With the error code passed in, a directory that can't be opened gives an empty loop instead
    // of an exception, and the target then starts without these seeds.
    for (const auto& entry : std::filesystem::directory_iterator(dir, ignored)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_directory() && name != "_map") subdirs.push_back(name);
    }
    // Directory order is unspecified; sorting keeps the order of the seeds the same from one
    // machine to the next.
    std::sort(subdirs.begin(), subdirs.end());
    registry::Snapshot snapshot;
    for (const std::string& name : subdirs) {
        for (const auto& file : fuzz::vector_files("asset_registry_db/" + name)) {
            // The file is added before it is read as a record, so refused ones serve as seeds too.
            // Only accepted ones go on into the snapshot.
            out.add("record-" + file.name, file.bytes);
            const std::string_view text(reinterpret_cast<const char*>(file.bytes.data()),
                                        file.bytes.size());
            if (const auto record = registry::read_record(text)) {
                if (auto meta =
                        registry::accept_record(record->asset_id, text, std::nullopt, kNow)) {
                    snapshot.assets.emplace(meta->asset_id, std::move(*meta));
                }
            }
        }
    }
    // `begin()` must not be dereferenced on an empty map. The first asset is also entered as
    // missing, so that the cache seed has both parts filled.
    if (!snapshot.assets.empty()) {
        snapshot.missing.emplace(snapshot.assets.begin()->first, kNow);
        if (const auto written = registry::write_snapshot(snapshot)) out.add("cache", *written);
    }
}

}  // namespace

VELMARIN_FUZZ_TARGET(asset_record, run, seeds);
