// Stores that keep nothing on disk: a map in memory, and one that keeps nothing at all.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "zorv_common/src/store.h"

namespace zorv_common::store {

// A map in memory, for what need not survive the process. Never fails.
class MemoryStore final : public DynStore {
public:
    std::expected<std::optional<base::Bytes>, StoreError> get(std::string_view key) override;
    std::expected<void, StoreError> put(std::string_view key, base::ByteSpan value) override;
    std::expected<void, StoreError> remove(std::string_view key) override;
    bool is_persisted() const override { return false; }
    std::string debug() const override;

private:
    mutable std::mutex mutex_;
    std::map<std::string, base::Bytes, std::less<>> data_;
};

// Keeps nothing: every read finds nothing, every write succeeds. Reports `persisted` as given.
class FakeStore final : public DynStore {
public:
    explicit FakeStore(bool persisted) : persisted_(persisted) {}

    std::expected<std::optional<base::Bytes>, StoreError> get(std::string_view) override {
        return std::optional<base::Bytes>();
    }
    std::expected<void, StoreError> put(std::string_view, base::ByteSpan) override { return {}; }
    std::expected<void, StoreError> remove(std::string_view) override { return {}; }
    bool is_persisted() const override { return persisted_; }
    std::string debug() const override;

private:
    bool persisted_;
};

}  // namespace zorv_common::store
