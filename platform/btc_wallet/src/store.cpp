/*
 * Keeps a wallet's change sets in a file that grows by one entry per save. open_or_create checks
 * or writes the magic and leaves a Store owning the open descriptor; append writes through that
 * descriptor, while load reads the whole file again by its path and folds the entries into one
 * ChangeSet. append and load must agree on the entry layout, so a change to one needs the same
 * change in the other.
 */
#include "platform/btc_wallet/src/store.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/base/src/file.h"
#include "platform/codec/src/leb128.h"
#include "platform/crypto/src/hash.h"

namespace btc_wallet {
namespace {

// Part of the file format: load steps over this many bytes after each entry, so another value
// would make existing files unreadable.
constexpr std::size_t kChecksumSize = 4;

Error store_error(std::string text) {
    return Error(Error::Kind::Store, std::move(text));
}

// Reads errno, so it has to be called before anything else that may change it.
Error system_error(std::string_view what, const std::filesystem::path& path) {
    return store_error(
        fmt::format("can't {} the wallet store {}: {}", what, path.string(), std::strerror(errno)));
}

Error damaged(const std::filesystem::path& path, std::size_t offset, std::string_view why) {
    return store_error(
        fmt::format("the wallet store {} is damaged at offset {}: {}", path.string(), offset, why));
}

std::array<std::uint8_t, kChecksumSize> checksum(base::ByteSpan entry) {
    const crypto::Hash32 hash = crypto::sha256(entry);
    std::array<std::uint8_t, kChecksumSize> out{};
    std::copy_n(hash.begin(), kChecksumSize, out.begin());
    return out;
}

// write may take fewer bytes than it is given: if 60 of 100 are taken, the next round offers the
// other 40. An interrupted call is repeated, and a result of zero counts as failure, which keeps
// the loop from spinning.
bool write_all(int fd, base::ByteSpan data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data = data.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::expected<Store, Error> Store::open_or_create(const std::filesystem::path& path,
                                                  base::ByteSpan magic) {
    base::Bytes magic_bytes(magic.begin(), magic.end());
    // Opened without O_CREAT first, so that a missing file, which needs its magic written, is told
    // apart from an existing one, which needs it checked.
    int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        // O_EXCL makes this fail if another process created the file since the first open, so that
        // two magics are not written to it.
        fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) return std::unexpected(system_error("create", path));
        // Takes over the descriptor before the first write, so each return below closes it.
        Store store(path, std::move(magic_bytes), fd);
        if (!write_all(fd, magic) || ::fsync(fd) != 0) {
            // The error is built before the unlink, which could change errno. The file is removed
            // because a partly written magic would be refused at the next opening.
            auto failure = system_error("write", path);
            ::unlink(path.c_str());
            return std::unexpected(std::move(failure));
        }
        if (auto synced = base::sync_directory(path.parent_path()); !synced) {
            return std::unexpected(store_error(synced.error().what()));
        }
        return store;
    }
    if (fd < 0) return std::unexpected(system_error("open", path));
    Store store(path, std::move(magic_bytes), fd);
    base::Bytes head(magic.size());
    const ssize_t n = ::pread(fd, head.data(), head.size(), 0);
    // A file shorter than the magic gives a short read and is refused as well.
    if (n != static_cast<ssize_t>(head.size()) ||
        !std::equal(head.begin(), head.end(), magic.begin())) {
        return std::unexpected(damaged(path, 0, "it does not begin with the store's magic"));
    }
    return store;
}

// The source is left with -1, which its destructor skips, so the descriptor is closed once.
Store::Store(Store&& other) noexcept
    : path_(std::move(other.path_)),
      magic_(std::move(other.magic_)),
      fd_(std::exchange(other.fd_, -1)) {}

Store& Store::operator=(Store&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        path_ = std::move(other.path_);
        magic_ = std::move(other.magic_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Store::~Store() {
    if (fd_ >= 0) ::close(fd_);
}

std::expected<std::optional<ChangeSet>, Error> Store::load() const {
    auto bytes = base::read_file(path_);
    if (!bytes) return std::unexpected(store_error(bytes.error().what()));
    const base::ByteSpan all(*bytes);
    if (all.size() < magic_.size() || !std::equal(magic_.begin(), magic_.end(), all.begin())) {
        return std::unexpected(damaged(path_, 0, "it does not begin with the store's magic"));
    }
    // Stays empty until the first entry is read, which keeps a file without entries distinct from
    // one whose entries change nothing.
    std::optional<ChangeSet> merged;
    std::size_t offset = magic_.size();
    while (offset < all.size()) {
        base::ByteSpan rest = all.subspan(offset);
        auto length = codec::read_leb128(rest, 64);
        if (!length) return std::unexpected(damaged(path_, offset, "the last entry is cut short"));
        // read_leb128 has moved `rest` past the length, so this is the number of bytes the length
        // took. In a file of 50 bytes with an entry at offset 8 and 41 bytes left after the
        // length, it is 50 - 8 - 41 = 1; with a length of 37 the next offset is 8 + 1 + 37 + 4 =
        // 50, the end.
        const std::size_t body = all.size() - offset - rest.size();
        // The first test keeps the unsigned subtraction in the second from wrapping; adding the
        // checksum size to a huge length could wrap instead.
        if (*length > rest.size() || rest.size() - *length < kChecksumSize) {
            return std::unexpected(
                damaged(path_, offset, "the entry's length runs past the end of the file"));
        }
        const base::ByteSpan entry = rest.first(*length);
        const base::ByteSpan stored_sum = rest.subspan(*length, kChecksumSize);
        const auto sum = checksum(entry);
        if (!std::equal(sum.begin(), sum.end(), stored_sum.begin())) {
            return std::unexpected(damaged(path_, offset, "the entry's checksum does not match"));
        }
        auto changes = decode(entry);
        if (!changes) {
            return std::unexpected(
                damaged(path_, offset, "the entry cannot be read: " + changes.error()));
        }
        if (!merged) {
            merged = std::move(*changes);
        } else if (auto ok = merged->merge(*changes); !ok) {
            return std::unexpected(damaged(path_, offset, ok.error().what()));
        }
        offset += body + *length + kChecksumSize;
    }
    return merged;
}

// The entry is put together in one buffer before it is written. A change set of 300 encoded bytes
// takes 306: two for the length, 300 for itself and four for the checksum, which does not cover
// the length.
std::expected<void, Error> Store::append(const ChangeSet& changes) {
    const base::Bytes entry = encode(changes);
    base::Bytes out;
    codec::write_leb128(out, entry.size());
    base::append(out, entry);
    const auto sum = checksum(entry);
    base::append(out, sum);
    if (!write_all(fd_, out) || ::fdatasync(fd_) != 0) {
        return std::unexpected(system_error("write", path_));
    }
    return {};
}

}  // namespace btc_wallet
