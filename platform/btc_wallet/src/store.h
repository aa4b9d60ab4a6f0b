// The change-set file of one wallet: a magic of the caller's choosing, then one entry per save,
// each the varint length of the change set, the change set in the compact record encoding and
// the first four bytes of the SHA-256 of those bytes. Opening merges every entry. The file is a
// cache the wallet can rebuild from a server, so any damage makes the whole file refused.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>

#include "platform/base/src/bytes.h"
#include "platform/btc_wallet/src/change_set.h"
#include "platform/btc_wallet/src/error.h"

namespace btc_wallet {

class Store {
public:
    // Opens the store at `path`, or creates it holding `magic` alone (mode 0600: descriptors
    // and history are private), syncing the file and its directory. Store when the file cannot
    // be opened or created, or does not begin with `magic`.
    static std::expected<Store, Error> open_or_create(const std::filesystem::path& path,
                                                      base::ByteSpan magic);

    Store(Store&&) noexcept;
    Store& operator=(Store&&) noexcept;
    ~Store();

    // Every entry merged in file order; none when the file holds no entry. Store, naming the
    // file and the offset, for a bad magic, a length past the end of the file, a checksum that
    // does not match, an entry that does not decode or merge, or a last entry cut short; nothing
    // is returned then.
    std::expected<std::optional<ChangeSet>, Error> load() const;
    // Appends `changes` as one entry and syncs the file.
    std::expected<void, Error> append(const ChangeSet& changes);

    const std::filesystem::path& path() const { return path_; }

private:
    Store(std::filesystem::path path, base::Bytes magic, int fd)
        : path_(std::move(path)), magic_(std::move(magic)), fd_(fd) {}

    std::filesystem::path path_;
    base::Bytes magic_;
    int fd_ = -1;
};

}  // namespace btc_wallet
