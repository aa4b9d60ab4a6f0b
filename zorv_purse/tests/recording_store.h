// A store in memory that records the writes and removals that reach it, and can be told to
// fail them, for the tests of what the cache and the update persister write.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zorv_common/memory_store.h"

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
        if (fail_writes) return std::unexpected(StoreFailure{});
        log.push_back("put " + std::string(key));
        return inner.put(key, value);
    }
    std::expected<void, StoreError> remove(std::string_view key) override {
        if (fail_writes) return std::unexpected(StoreFailure{});
        log.push_back("remove " + std::string(key));
        return inner.remove(key);
    }
    bool is_persisted() const override { return persisted; }
    std::string debug() const override { return "RecordingStore"; }

    zorv_common::store::MemoryStore inner;
    std::vector<std::string> log;
    bool fail_reads = false;
    bool fail_writes = false;
    bool persisted = false;
};

}  // namespace fixture
