/*
 * Keeps one primary instance per data directory and passes later launches to it. The process that
 * gets the lock on the lock file becomes the primary and listens on a Unix socket; a later one
 * connects, sends its link and closes. The primary's listener thread serves one connection at a
 * time and runs the callback itself. The lock, not the socket file, decides who is primary, so the
 * socket is removed or bound only while the lock is held. The guard therefore stops the thread,
 * removes the socket and frees the lock last.
 */
#include "velmarin_desktop/src/instance.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include "platform/base/src/expected.h"
#include "platform/base/src/hex.h"
#include "platform/base/src/log.h"
#include "platform/crypto/src/hash.h"
#include "velmarin_desktop/src/text.h"

namespace velmarin_desktop::instance {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::string_view kLogTarget = "velmarin_desktop::instance::unix";
constexpr std::size_t kMaxSocketPathInDataDir = 100;
// One byte past the largest accepted message, so that a longer one is seen as such.
constexpr std::size_t kMessageLimit = 16 * 1024 + 1;
constexpr auto kReadTimeout = std::chrono::seconds(2);
constexpr auto kConnectRetry = std::chrono::milliseconds(20);

// The default is evaluated at each call, so `code` is the errno of the system call that just
// failed. Checks with no system error behind them pass 0, which what() leaves out of its text.
Error error_of(std::string message, int code = errno) {
    return Error{std::move(message), code};
}

std::string quoted(const fs::path& path) {
    return text::debug_quoted(path);
}

std::string sha256_hex(std::string_view data) {
    return base::to_hex(crypto::sha256(
        base::ByteSpan(reinterpret_cast<const std::uint8_t*>(data.data()), data.size())));
}

std::optional<fs::path> absolute_from_environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return fs::path(value);
}

// A directory that only this user can enter: made with mode 0700 when missing, and refused when
// it is a link, someone else's, or open to others, since a socket in it receives launch links.
std::expected<void, Error> prepare_private_dir(const fs::path& dir) {
    // An existing directory is no failure here, but it gets the same checks below as a new one.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected(error_of(fmt::format("can't create {}", quoted(dir))));
    }
    struct stat st {};
    // lstat does not follow a link, so a link to a directory shows up as a link and fails the
    // directory test.
    if (::lstat(dir.c_str(), &st) != 0) {
        return std::unexpected(error_of(fmt::format("can't inspect {}", quoted(dir))));
    }
    if (!S_ISDIR(st.st_mode)) {
        return std::unexpected(error_of(fmt::format("{} is not a directory", quoted(dir)), 0));
    }
    if (st.st_uid != ::geteuid()) {
        return std::unexpected(error_of(fmt::format("{} belongs to another user", quoted(dir)), 0));
    }
    // The mask covers every group and other bit: mode 0700 gives 0 and passes, 0750 gives 050 and
    // is refused.
    if ((st.st_mode & 077) != 0) {
        return std::unexpected(error_of(fmt::format("{} is open to other users", quoted(dir)), 0));
    }
    return {};
}

std::expected<sockaddr_un, Error> socket_address(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path exactly as long as sun_path is refused too, because the copy below includes the
    // terminating null. Where sun_path has 108 bytes, the longest path is 107.
    if (path.native().size() >= sizeof address.sun_path) {
        return std::unexpected(
            error_of(fmt::format("the socket path {} is too long", quoted(path)), ENAMETOOLONG));
    }
    std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
    return address;
}

std::expected<UniqueFd, Error> connect_to(const fs::path& path) {
    const auto address = VM_TRY(socket_address(path));
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return std::unexpected(error_of("can't make a socket"));
    int rc;
    do {
        rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return std::unexpected(error_of(fmt::format("can't connect to {}", quoted(path))));
    return fd;
}

std::expected<void, Error> send_all(int fd, std::string_view data, const fs::path& path) {
    // One send may take only part of the data, so the loop drops what was taken and goes on. Empty
    // data succeeds without a call.
    while (!data.empty()) {
        // No SIGPIPE when the running instance has closed the connection: that is an error here.
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(error_of(fmt::format("can't write to {}", quoted(path))));
        if (n == 0) return std::unexpected(error_of("failed to write whole buffer", 0));
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// After Failed, errno still holds the error of poll, and the callers build their messages from it.
enum class Wait { Ready, Stopped, TimedOut, Failed };

// Waits until `fd` can be read, the guard asks the listener to stop, or `deadline` passes.
Wait wait_readable(int fd, int wake, std::optional<Clock::time_point> deadline) {
    for (;;) {
        // Without a deadline poll waits with no time limit. The remaining time is worked out anew
        // in each round, so an interrupted wait does not start the full time-out again.
        int timeout_ms = -1;
        if (deadline) {
            // Rounding up turns 0.4 ms into 1 ms; rounding down would give 0 and make the loop
            // spin until the deadline.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
            if (left.count() <= 0) return Wait::TimedOut;
            timeout_ms = static_cast<int>(left.count());
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        const int rc = ::poll(fds, 2, timeout_ms);
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0) return Wait::Failed;
        // The stop request is tested first, so it wins when a launch arrives at the same moment.
        // Nothing reads the wake descriptor, so once written it stays readable and ends every
        // later wait as well.
        if (fds[1].revents != 0) return Wait::Stopped;
        if (fds[0].revents != 0) return Wait::Ready;
    }
}

// Look at `refused` before `bytes`: when both are empty, the message is a valid launch without a
// link.
struct Message {
    std::string bytes;
    std::string refused;  // why it was not understood; empty when it was
};

// Reads one launch message: everything until the peer closes, within the read time-out.
Message read_message(int connection, int wake) {
    Message message;
    // One deadline covers the whole message, so a peer that sends a byte every second is still cut
    // off after two seconds.
    const auto deadline = Clock::now() + kReadTimeout;
    std::array<char, 4096> buffer{};
    while (message.bytes.size() < kMessageLimit) {
        switch (wait_readable(connection, wake, deadline)) {
            case Wait::Ready:
                break;
            case Wait::Stopped:
                return {{}, "the app is quitting"};
            case Wait::TimedOut:
                return {{}, fmt::format("no message within {} seconds", kReadTimeout.count())};
            case Wait::Failed:
                return {{}, std::strerror(errno)};
        }
        // After 16384 bytes there is room for one more. If the peer closes instead of sending it,
        // the message is accepted; if the byte comes, the size reaches the limit and the message
        // is refused.
        const std::size_t room = std::min(buffer.size(), kMessageLimit - message.bytes.size());
        const ssize_t n = ::recv(connection, buffer.data(), room, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return {{}, std::strerror(errno)};
        if (n == 0) break;
        message.bytes.append(buffer.data(), static_cast<std::size_t>(n));
    }
    if (message.bytes.size() >= kMessageLimit) {
        message.refused = "the message is too long";
    } else if (!text::is_utf8(message.bytes)) {
        message.refused = "the message is not UTF-8";
    }
    return message;
}

bool from_this_user(int connection) {
    // The kernel supplies these credentials, so they do not depend on anything the peer sends. If
    // they can't be read, the peer counts as another user.
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           peer.uid == ::geteuid();
}

// Body of the listener thread. It owns the listening socket and shares `stop` with the guard, but
// only borrows `wake`, which must stay open until the thread has been joined. A refused launch is
// logged and the loop goes on; a failed wait or accept ends the thread. The callback runs here, so
// the next launch waits until it returns.
void listen_for_launches(UniqueFd listener, int wake, std::shared_ptr<std::atomic<bool>> stop,
                         LaunchCallback callback) {
    ::pthread_setname_np(::pthread_self(), "instance");
    for (;;) {
        const Wait waited = wait_readable(listener.get(), wake, std::nullopt);
        if (stop->load() || waited == Wait::Stopped) return;
        if (waited == Wait::Failed) {
            VM_ERROR("waiting for a launch failed: {}", std::strerror(errno));
            return;
        }
        // The listener is non-blocking, so if the peer has already gone the accept returns at once
        // rather than holding the thread where the wake descriptor can't reach it.
        UniqueFd connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (stop->load()) return;
        if (!connection) {
            // The peer may have gone between the wake-up and the accept; that is no failure.
            if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED) continue;
            VM_ERROR("waiting for a launch failed: {}", std::strerror(errno));
            return;
        }
        // Every other user is refused: the socket carries links that ask for logins and
        // signatures, which only this user's own launches may bring.
        if (!from_this_user(connection.get())) {
            VM_WARN("a launch was not understood: {}", "it came from another user");
            continue;
        }
        Message message = read_message(connection.get(), wake);
        connection.reset();
        // The stop may have come while the message was being read; the launch is then dropped
        // without a callback.
        if (stop->load()) return;
        if (!message.refused.empty()) {
            VM_WARN("a launch was not understood: {}", message.refused);
            continue;
        }
        const std::string_view link = text::trim(message.bytes);
        // A launch with no link, or with nothing but white space, still reaches the callback, as
        // nullopt.
        callback(link.empty() ? std::nullopt : std::optional<std::string>(link));
    }
}

}  // namespace

namespace unix {

// Builds guards; a friend of Guard so that only start makes one.
struct GuardFactory {
    // Must be called with the lock held, as the first step removes whatever socket is at the path.
    // The lock stays in the parameter until everything has succeeded, so on a failure the socket
    // file is removed before the lock is freed.
    static std::expected<Guard, Error> listen(const fs::path& socket_path, UniqueFd lock_file,
                                              LaunchCallback callback) {
        // A primary that ended without its clean-up leaves its socket file behind, and bind fails
        // on a path that exists.
        if (::unlink(socket_path.c_str()) != 0 && errno != ENOENT) {
            return std::unexpected(
                error_of(fmt::format("can't remove the old socket {}", quoted(socket_path))));
        }
        const auto address = VM_TRY(socket_address(socket_path));
        UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!listener) return std::unexpected(error_of("can't make a socket"));
        if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
                0 ||
            ::listen(listener.get(), SOMAXCONN) != 0) {
            return std::unexpected(
                error_of(fmt::format("can't listen on {}", quoted(socket_path))));
        }
        Guard guard;
        guard.socket_path_ = socket_path;
        // The flag lives on the heap, shared with the thread, so it keeps its address when the
        // guard is moved.
        guard.stop_ = std::make_shared<std::atomic<bool>>(false);
        guard.wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!guard.wake_) {
            ::unlink(socket_path.c_str());
            return std::unexpected(error_of("can't make an event descriptor"));
        }
        try {
            guard.listener_.emplace(listen_for_launches, std::move(listener), guard.wake_.get(),
                                    guard.stop_, std::move(callback));
        } catch (const std::system_error& e) {
            ::unlink(socket_path.c_str());
            return std::unexpected(error_of("can't start the listener thread", e.code().value()));
        }
        guard.lock_file_ = std::move(lock_file);
        return guard;
    }
};

// Whatever this guard runs is shut down before it takes over the other's parts. Moving `stop_`
// leaves it null in `other`, whose release() then does nothing.
Guard& Guard::operator=(Guard&& other) noexcept {
    if (this != &other) {
        release();
        socket_path_ = std::move(other.socket_path_);
        stop_ = std::move(other.stop_);
        wake_ = std::move(other.wake_);
        listener_ = std::move(other.listener_);
        lock_file_ = std::move(other.lock_file_);
    }
    return *this;
}

// A null `stop_` means that there is nothing to release, so a second call is harmless. The flag is
// set before the write, so the woken thread finds it true. After the join no callback is running
// or will start.
void Guard::release() {
    if (!stop_) return;
    stop_->store(true);
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_.get(), &one, sizeof one);
    if (listener_ && listener_->joinable()) listener_->join();
    listener_.reset();
    ::unlink(socket_path_.c_str());
    wake_.reset();
    // The lock goes after the socket file: freed earlier, it would let a new primary bind its own
    // socket, which the unlink here would then remove.
    lock_file_.reset();
    stop_.reset();
}

}  // namespace unix

std::string Error::what() const {
    // With EMFILE, for example, the text reads "can't make a socket: Too many open files".
    if (code == 0) return message;
    return fmt::format("{}: {}", message, std::strerror(code));
}

Rendezvous Rendezvous::for_data_dir(const fs::path& data_dir, const fs::path& fallback_dir) {
    Rendezvous rendezvous;
    rendezvous.lock_path = data_dir / "instance.lock";
    rendezvous.socket_path = data_dir / "instance.sock";
    // "/instance.sock" adds 14 bytes, so a data directory of 86 bytes gives exactly 100 and keeps
    // its socket, while one of 87 moves it to the fallback directory. The hash of the data
    // directory in the name keeps instances with different data apart there.
    if (rendezvous.socket_path.native().size() > kMaxSocketPathInDataDir) {
        rendezvous.socket_path =
            fallback_dir / fmt::format("velmarin-desktop-{}.sock", sha256_hex(data_dir.native()));
    }
    return rendezvous;
}

Rendezvous Rendezvous::create(const dirs::Dirs& dirs) {
    if (auto runtime = absolute_from_environment("XDG_RUNTIME_DIR")) {
        return for_data_dir(dirs.data_dir, *runtime);
    }
    // Without a runtime directory the socket must not sit in the shared temporary directory
    // under a name that anyone can take first.
    const fs::path temporary = absolute_from_environment("TMPDIR").value_or("/tmp");
    const fs::path fallback = temporary / fmt::format("velmarin-{}", ::geteuid());
    Rendezvous rendezvous = for_data_dir(dirs.data_dir, fallback);
    // Only a socket that really moved to the fallback needs the private directory; otherwise start
    // neither makes nor checks it.
    if (rendezvous.socket_path.parent_path() == fallback) rendezvous.private_dir = fallback;
    return rendezvous;
}

std::expected<Outcome, Error> start(const Rendezvous& rendezvous,
                                    std::optional<std::string_view> link,
                                    std::chrono::milliseconds connect_timeout,
                                    LaunchCallback callback) {
    if (rendezvous.private_dir) VM_TRY_VOID(prepare_private_dir(*rendezvous.private_dir));

    // Never truncated and never removed: the lock lives on the open file, not its content.
    UniqueFd lock_file(::open(rendezvous.lock_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    if (!lock_file) {
        return std::unexpected(
            error_of(fmt::format("can't open the lock file {}", quoted(rendezvous.lock_path))));
    }
    // True means that the lock is now ours, false that another open file holds it; other failures
    // are errors. The kernel frees the lock when its holder ends, even by a crash, so no stale
    // lock remains.
    const auto try_lock = [&]() -> std::expected<bool, Error> {
        if (::flock(lock_file.get(), LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EWOULDBLOCK) return false;
        return std::unexpected(
            error_of(fmt::format("can't lock {}", quoted(rendezvous.lock_path))));
    };
    // Moves the lock file and the callback away, so it can run only once; both callers return its
    // result directly.
    const auto become_primary = [&]() -> std::expected<Outcome, Error> {
        auto guard = VM_TRY(unix::GuardFactory::listen(rendezvous.socket_path, std::move(lock_file),
                                                       std::move(callback)));
        return Outcome{Primary{std::move(guard)}};
    };

    if (VM_TRY(try_lock())) return become_primary();

    const auto first_attempt = Clock::now();
    // The primary takes the lock before it listens, so a connection may fail for a moment while it
    // starts, hence the retries. At least one attempt is made even with a time-out of zero. With
    // 50 ms and attempts near 0, 20, 40 and 60 ms, the one at 60 is the last.
    for (;;) {
        auto connection = connect_to(rendezvous.socket_path);
        if (connection) {
            lock_file.reset();
            // Without a link nothing is sent, and closing the connection alone tells the primary
            // of the launch. With one, the close on return marks the end of the message.
            if (link && !link->empty()) {
                if (auto sent = send_all(connection->get(), *link, rendezvous.socket_path); !sent) {
                    return Outcome{Unreachable{sent.error()}};
                }
            }
            return Outcome{Secondary{}};
        }
        if (Clock::now() - first_attempt >= connect_timeout) {
            return Outcome{Unreachable{connection.error()}};
        }
        std::this_thread::sleep_for(kConnectRetry);
        // The instance may have quit in the meantime; then this launch takes its place.
        if (VM_TRY(try_lock())) return become_primary();
    }
}

}  // namespace velmarin_desktop::instance
