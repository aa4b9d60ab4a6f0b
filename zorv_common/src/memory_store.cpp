/*
 * Implements the in-memory map store and the debug texts of both memory stores. Each map operation
 * holds the one mutex for its whole length, so threads may share a store.
 */
#include "zorv_common/src/memory_store.h"

#include <fmt/format.h>

namespace zorv_common::store {

std::expected<std::optional<base::Bytes>, StoreError> MemoryStore::get(std::string_view key) {
    std::lock_guard lock(mutex_);
    const auto found = data_.find(key);
    // A missing key is a success holding an empty optional, not an error.
    if (found == data_.end()) return std::optional<base::Bytes>();
    return std::optional<base::Bytes>(found->second);
}

std::expected<void, StoreError> MemoryStore::put(std::string_view key, base::ByteSpan value) {
    std::lock_guard lock(mutex_);
    data_.insert_or_assign(std::string(key), base::Bytes(value.begin(), value.end()));
    return {};
}

std::expected<void, StoreError> MemoryStore::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    // An absent key is left alone and still reported as success, so removing twice is harmless.
    if (const auto found = data_.find(key); found != data_.end()) data_.erase(found);
    return {};
}

std::string MemoryStore::debug() const {
    std::lock_guard lock(mutex_);
    return fmt::format("MemoryStore {{ data: <{} entries> }}", data_.size());
}

std::string FakeStore::debug() const {
    return fmt::format("FakeStore {{ persisted: {} }}", persisted_);
}

}  // namespace zorv_common::store
