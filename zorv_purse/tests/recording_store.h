// A store in memory that records the writes and removals that reach it, and can be told to
// fail them, for the tests of what the cache and the update persister write.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "zorv_common/src/memory_store.h"

namespace fixture {

struct StoreFailure {
    std::string what() const { return "disk full"; }
};

class RecordingStore final : public zorv_common::store::DynStore {
public:
    using StoreError = zorv_common::store::StoreError;

    std::expected<std::optional<base::Bytes>, StoreError> get(std::string_view key) override {
        if (fail_reads) return std::unexpected(StoreFailure{});
        return inner.get(key);
    }
    std::expected<void, StoreError> put(std::string_view key, base::ByteSpan value) override {
        if (refuses("put " + std::string(key))) return std::unexpected(StoreFailure{});
        log.push_back("put " + std::string(key));
        return inner.put(key, value);
    }
    std::expected<void, StoreError> remove(std::string_view key) override {
        if (refuses("remove " + std::string(key))) return std::unexpected(StoreFailure{});
        log.push_back("remove " + std::string(key));
        return inner.remove(key);
    }
    bool is_persisted() const override { return persisted; }
    std::string debug() const override { return "RecordingStore"; }

    zorv_common::store::MemoryStore inner;
    std::vector<std::string> log;
    bool fail_reads = false;
    bool fail_writes = false;
    // Set: this many more writes and removals succeed, then every one fails, as if the process
    // had been killed there.
    std::optional<std::size_t> writes_left;
    // Writes or removals that fail ("put 000000000000", "remove merging").
    std::set<std::string> refused;
    bool persisted = false;

private:
    bool refuses(const std::string& operation) {
        if (fail_writes || refused.contains(operation)) return true;
        if (!writes_left) return false;
        if (*writes_left == 0) return true;
        --*writes_left;
        return false;
    }
};

}  // namespace fixture
