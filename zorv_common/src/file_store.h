// A store that keeps one file per key in a root directory, every write atomic.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "zorv_common/src/store.h"

namespace zorv_common::store {

// An I/O failure of a file store: a root or key refused before any file is touched
// (InvalidInput, with its fixed text), or what the operating system reported.
struct IoError {
    enum class Kind { InvalidInput, Os };
    Kind kind = Kind::Os;
    int code = 0;  // errno for Os
    std::string text;

    const std::string& what() const { return text; }
    friend bool operator==(const IoError&, const IoError&) = default;
};

class FileStore final : public DynStore {
public:
    // Longest key, as the longest file name most file systems take.
    static constexpr std::size_t kMaxKeyLength = 255;

    // A store rooted at `root`. A root that is a regular file is refused ("FileStore root path is
    // a file"); a missing root is created with its missing parents (mode 0777 before the umask).
    // The root need not be empty; temporary files that writes killed part-way left in it are
    // removed (one that cannot be is logged and left).
    static std::expected<std::shared_ptr<FileStore>, IoError> create(std::filesystem::path root);

    // The file of `key` below the root, once the key is known to be a plain file name: UTF-8,
    // not empty, at most 255 bytes, not "." or "..", and none of / \ NUL : * ? < > |.
    std::expected<std::filesystem::path, IoError> file_path(std::string_view key) const;

    // Flushes a directory's entries to disk.
    static std::expected<void, IoError> sync_dir(const std::filesystem::path& dir);

    std::expected<std::optional<base::Bytes>, StoreError> get(std::string_view key) override;
    // Atomic: a reader sees the old value or the new one, never a mix. The value reaches the
    // disk through a temporary file of mode 0600 beside it (".tmp:" and six letters or digits,
    // a name no key has), so every value file is private.
    std::expected<void, StoreError> put(std::string_view key, base::ByteSpan value) override;
    // Deletes the file; the directory is not flushed.
    std::expected<void, StoreError> remove(std::string_view key) override;
    bool is_persisted() const override { return true; }
    std::string debug() const override;

    const std::filesystem::path& root() const { return root_; }

    // Use create().
    explicit FileStore(std::filesystem::path root) : root_(std::move(root)) {}

private:
    std::expected<void, IoError> write_atomic(const std::filesystem::path& target,
                                              base::ByteSpan value) const;

    // Every operation holds it from start to end, so two writers of one key never interleave.
    mutable std::mutex mutex_;
    std::filesystem::path root_;
};

}  // namespace zorv_common::store
