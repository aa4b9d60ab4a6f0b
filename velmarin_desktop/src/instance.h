// The single-instance rendezvous: one instance per user holds an advisory lock on a file in the
// data directory and listens on a Unix-domain socket beside it; a later launch hands its launch
// link to that instance over the socket and ends.
//
// The launch message is the raw UTF-8 text of the link (at most 16,384 bytes; none for a launch
// without a link) and ends where the connection ends. The running instance never replies.
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "velmarin_desktop/src/dirs.h"
#include "velmarin_desktop/src/unique_fd.h"

namespace velmarin_desktop::instance {

struct Error {
    std::string message;  // what failed, e.g. "can't connect to "/x/instance.sock""
    int code = 0;         // errno, or 0 where no system call failed

    // The message, then ": " and the system's text of `code` when there is one.
    std::string what() const;
};

struct Rendezvous {
    std::filesystem::path lock_path;
    std::filesystem::path socket_path;
    // Set when the socket lives in a per-user directory under the shared temporary directory:
    // start creates it with mode 0700 and refuses it unless it is this user's own and private.
    std::optional<std::filesystem::path> private_dir;

    // The rendezvous of `dirs.data_dir`. A socket path too long for the data directory goes to
    // the user's runtime directory ($XDG_RUNTIME_DIR), or without one to "velmarin-<uid>" in the
    // temporary directory.
    static Rendezvous create(const dirs::Dirs& dirs);

    // "instance.lock" and "instance.sock" in `data_dir`; when the socket's path would be longer
    // than 100 bytes, "velmarin-desktop-<SHA-256 of the data directory's path, hex>.sock" in
    // `fallback_dir` instead.
    static Rendezvous for_data_dir(const std::filesystem::path& data_dir,
                                   const std::filesystem::path& fallback_dir);

    friend bool operator==(const Rendezvous&, const Rendezvous&) = default;
};

// Called on the listener thread once per later launch, with its link or with none.
using LaunchCallback = std::move_only_function<void(std::optional<std::string>)>;

namespace unix {

// Held by the single instance for its lifetime. Releasing it (destruction) stops the listener,
// removes the socket file and releases the lock; the lock file stays on disk.
class Guard {
public:
    Guard(Guard&& other) noexcept = default;
    Guard& operator=(Guard&& other) noexcept;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { release(); }

    const std::filesystem::path& socket_path() const { return socket_path_; }

private:
    friend struct GuardFactory;
    Guard() = default;
    void release();

    std::filesystem::path socket_path_;
    std::shared_ptr<std::atomic<bool>> stop_;
    UniqueFd wake_;  // written on release so that the listener stops waiting at once
    std::optional<std::thread> listener_;
    UniqueFd lock_file_;
};

}  // namespace unix

// This process is the single instance.
struct Primary {
    unix::Guard guard;
};

// Another instance runs and has received this launch.
struct Secondary {};

// Another instance holds the lock, but this launch could not be handed to it: no connection
// within the time-out, or the link could not be sent. Another process uses the data directory,
// so this one must not run on it.
struct Unreachable {
    Error error;
};

using Outcome = std::variant<Primary, Secondary, Unreachable>;

// Takes the lock and becomes the single instance, or hands `link` to the instance that holds
// it, trying to connect every 20 ms for up to `connect_timeout`. An error means that neither
// could be done (the lock file, the socket or the listener thread failed).
std::expected<Outcome, Error> start(const Rendezvous& rendezvous,
                                    std::optional<std::string_view> link,
                                    std::chrono::milliseconds connect_timeout,
                                    LaunchCallback callback);

}  // namespace velmarin_desktop::instance
