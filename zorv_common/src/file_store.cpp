#include "zorv_common/src/file_store.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "platform/base/src/expected.h"
#include "platform/base/src/file.h"
#include "platform/base/src/log.h"
#include "platform/codec/src/utf8.h"
#include "platform/crypto/src/random.h"

namespace zorv_common::store {

namespace {

constexpr std::string_view kLogTarget = "zorv_common::file_store";

IoError invalid_input(std::string text) {
    return IoError{IoError::Kind::InvalidInput, EINVAL, std::move(text)};
}

IoError os_error(std::string operation, const std::filesystem::path& path, int code = errno) {
    return IoError{IoError::Kind::Os, code,
                   base::FileError{std::move(operation), path.string(), code}.what()};
}

IoError from_file_error(const base::FileError& error) {
    return IoError{IoError::Kind::Os, error.code, error.what()};
}

constexpr std::string_view kTemporaryPrefix = ".tmp:";
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// A temporary file is named ".tmp:" and six random letters or digits. The colon is refused in
// keys, so no value file can ever have that name, and removing temporaries wipes no value.
std::string temporary_name() {
    std::array<std::uint8_t, 6> random{};
    crypto::fill_random(random);
    std::string name(kTemporaryPrefix);
    for (std::uint8_t byte : random) name.push_back(kAlphabet[byte % kAlphabet.size()]);
    return name;
}

bool is_temporary_name(std::string_view name) {
    if (name.size() != kTemporaryPrefix.size() + 6 || !name.starts_with(kTemporaryPrefix)) {
        return false;
    }
    return name.substr(kTemporaryPrefix.size()).find_first_not_of(kAlphabet) ==
           std::string_view::npos;
}

// Only a write killed part-way leaves a temporary behind: one left from before the store was
// opened is never renamed into place any more.
std::expected<void, IoError> remove_temporaries(const std::filesystem::path& root) {
    std::error_code error;
    std::filesystem::directory_iterator entries(root, error);
    if (error) return std::unexpected(os_error("list", root, error.value()));
    for (const auto& entry : entries) {
        if (!is_temporary_name(entry.path().filename().string())) continue;
        if (!entry.is_regular_file(error)) continue;
        if (::unlink(entry.path().c_str()) != 0 && errno != ENOENT) {
            return std::unexpected(os_error("remove", entry.path()));
        }
    }
    return {};
}

// Closes a descriptor on every path out of the atomic write.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now; false when the close reports an error (a late write failure).
    bool close() {
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc == 0;
    }

private:
    int fd_;
};

bool write_all(int fd, base::ByteSpan data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool has_forbidden_character(std::string_view key) {
    static constexpr std::string_view kForbidden("/\\\0:*?<>|", 9);
    return key.find_first_of(kForbidden) != std::string_view::npos;
}

}  // namespace

std::expected<std::shared_ptr<FileStore>, IoError> FileStore::create(std::filesystem::path root) {
    struct stat st {};
    if (::stat(root.c_str(), &st) == 0) {
        if (S_ISREG(st.st_mode)) {
            return std::unexpected(invalid_input("FileStore root path is a file"));
        }
    } else {
        std::error_code error;
        std::filesystem::create_directories(root, error);
        if (error) {
            return std::unexpected(os_error("create", root, error.value()));
        }
    }
    // A leftover that cannot be removed costs disk space, not data: the store opens anyway.
    if (auto removed = remove_temporaries(root); !removed) {
        VM_WARN("failed to remove a stale temporary file: {}", removed.error().what());
    }
    return std::make_shared<FileStore>(std::move(root));
}

std::expected<std::filesystem::path, IoError> FileStore::file_path(std::string_view key) const {
    if (!codec::is_valid_utf8(key)) {
        return std::unexpected(invalid_input("store key is not valid UTF-8"));
    }
    if (key.empty()) return std::unexpected(invalid_input("store key is empty"));
    if (key.size() > kMaxKeyLength) {
        return std::unexpected(
            invalid_input("store key exceeds maximum file name length (255 bytes)"));
    }
    if (key == "." || key == ".." || has_forbidden_character(key)) {
        return std::unexpected(invalid_input("store key contains invalid file name characters"));
    }
    return root_ / std::filesystem::path(std::string(key));
}

std::expected<void, IoError> FileStore::sync_dir(const std::filesystem::path& dir) {
    if (auto synced = base::sync_directory(dir); !synced) {
        return std::unexpected(from_file_error(synced.error()));
    }
    return {};
}

std::expected<std::optional<base::Bytes>, StoreError> FileStore::get(std::string_view key) {
    std::lock_guard lock(mutex_);
    const auto path = VM_TRY(file_path(key));
    auto bytes = base::read_file(path);
    if (bytes) return std::optional<base::Bytes>(std::move(*bytes));
    if (bytes.error().code == ENOENT) return std::optional<base::Bytes>();
    return std::unexpected(from_file_error(bytes.error()));
}

std::expected<void, StoreError> FileStore::put(std::string_view key, base::ByteSpan value) {
    std::lock_guard lock(mutex_);
    const auto path = VM_TRY(file_path(key));
    VM_TRY_VOID(write_atomic(path, value));
    return {};
}

std::expected<void, IoError> FileStore::write_atomic(const std::filesystem::path& target,
                                                     base::ByteSpan value) const {
    std::filesystem::path temp;
    int raw_fd = -1;
    // A name already taken (a left-over of a crash, or a key of that form) is drawn again.
    for (int attempt = 0; attempt < 64 && raw_fd < 0; ++attempt) {
        temp = root_ / temporary_name();
        raw_fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (raw_fd < 0 && errno != EEXIST) return std::unexpected(os_error("create", temp));
    }
    if (raw_fd < 0) return std::unexpected(os_error("create", temp));
    Fd fd(raw_fd);

    // Nothing of a failed write may stay behind.
    auto fail = [&](IoError error) {
        if (fd.get() >= 0) fd.close();
        ::unlink(temp.c_str());
        return std::unexpected(std::move(error));
    };

    // The umask may have narrowed the mode; the file must be exactly the owner's.
    if (::fchmod(fd.get(), 0600) != 0) return fail(os_error("chmod", temp));
    if (!write_all(fd.get(), value)) return fail(os_error("write", temp));
    if (::fsync(fd.get()) != 0) return fail(os_error("sync", temp));
    if (!fd.close()) return fail(os_error("close", temp));

    if (::rename(temp.c_str(), target.c_str()) != 0) {
        if (errno != EEXIST) return fail(os_error("rename", target));
        // Where a rename will not replace a file, remove the old one and try once more.
        if (::unlink(target.c_str()) != 0 && errno != ENOENT) {
            return fail(os_error("remove", target));
        }
        if (::rename(temp.c_str(), target.c_str()) != 0) return fail(os_error("rename", target));
    }
    return sync_dir(root_);
}

std::expected<void, StoreError> FileStore::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    const auto path = VM_TRY(file_path(key));
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return std::unexpected(os_error("remove", path));
    }
    return {};
}

std::string FileStore::debug() const {
    return fmt::format("FileStore {{ root: {:?} }}", root_.string());
}

}  // namespace zorv_common::store
