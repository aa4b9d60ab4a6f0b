/*
 * Runs `start()` against real lock files, Unix sockets, threads and child processes, and checks
 * which outcome a launch gets: `Primary`, `Secondary`, `Unreachable` or an error. A `Rendezvous`
 * names the lock and the socket. Whoever gets the lock listens on the socket, and later launches
 * deliver their link there. What the listener hands on goes through the callback of a `Launches`
 * queue, from which the test takes it in order, with a time limit. A `Launches` is declared before
 * the `Primary` that calls it, so that it is destroyed after the listener has stopped.
 */
#include "velmarin_desktop/src/instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/src/log.h"
#include "velmarin_desktop/tests/test_env.h"

// POSIX leaves the declaration of this variable to the program. `launch_process` copies its
// entries into the helper's environment.
extern char** environ;

namespace velmarin_desktop::instance {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::read_text;
using test_support::ScopedEnv;
using test_support::TempDir;

// The launches a primary received, in order.
class Launches {
public:
    // The callback keeps a plain pointer to this object, so the object must stay in place and
    // outlive whatever holds the callback. It takes the lock because a launch can arrive while the
    // test thread is inside `next()`.
    LaunchCallback callback() {
        return [this](std::optional<std::string> link) {
            std::lock_guard lock(mutex_);
            received_.push_back(std::move(link));
            arrived_.notify_all();
        };
    }
    // The next launch, or "<none arrived>" after a bounded wait.
    std::optional<std::string> next(std::chrono::milliseconds within = 5s) {
        std::unique_lock lock(mutex_);
        // The predicate is checked before sleeping, so a launch that came in earlier is returned
        // at once and a spurious wakeup does not end the wait. A timeout needs a text of its own
        // because `nullopt` is a real result: a launch without a link.
        if (!arrived_.wait_for(lock, within, [this] { return !received_.empty(); })) {
            return "<none arrived>";
        }
        auto link = std::move(received_.front());
        received_.pop_front();
        return link;
    }
    // Looks at this moment only and does not wait, so a launch still on its way is not seen.
    bool empty() {
        std::lock_guard lock(mutex_);
        return received_.empty();
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::optional<std::string>> received_;
};

// Starts without a link and moves the guard out of the outcome, so the caller's object alone
// decides when the socket and the lock are released. `std::get` throws if the outcome is another
// alternative.
Primary become_primary(const Rendezvous& rendezvous, Launches& launches) {
    auto outcome = start(rendezvous, std::nullopt, 1s, launches.callback());
    EXPECT_TRUE(outcome) << outcome.error().what();
    EXPECT_TRUE(std::holds_alternative<Primary>(*outcome));
    return std::get<Primary>(std::move(*outcome));
}

// A raw client: connects, sends `bytes` and closes (or stays open while the object lives).
class Client {
public:
    explicit Client(const fs::path& socket) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Linux gives `sun_path` 108 bytes, the terminator included, so the path may be at most
        // 107 bytes long.
        std::strcpy(address.sun_path, socket.c_str());
        EXPECT_EQ(::connect(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
            << std::strerror(errno);
    }
    void send(std::string_view bytes) {
        // With MSG_NOSIGNAL a listener that has already hung up shows as a failed send; without it
        // SIGPIPE would end the whole test program.
        ASSERT_EQ(::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    void close() { fd_.reset(); }

private:
    UniqueFd fd_;
};

// The client is destroyed on return, and closing the socket is what ends the message. That is why
// texts without a newline, and even an empty one, count as complete launches, while a client that
// stays open without sending has to be timed out.
void send_launch(const fs::path& socket, std::string_view bytes) {
    Client client(socket);
    client.send(bytes);
}

class RendezvousTest : public ::testing::Test {
protected:
    // Declared before `rendezvous_`, whose initializer already uses its path.
    TempDir tmp_;
    Rendezvous rendezvous_ = Rendezvous::for_data_dir(tmp_.path(), tmp_ / "fallback");
};

// --- paths ---------------------------------------------------------------------------------

TEST(RendezvousPaths, SocketMovesToTheFallbackOnlyPast100Bytes) {
    // "/" and 85 letters: with "/instance.sock" the socket path is exactly 100 bytes.
    const fs::path at_limit = "/" + std::string(85, 'a');
    // One letter more gives 1 + 86 + 14 = 101 bytes, the shortest path that has to move.
    const fs::path past_limit = "/" + std::string(86, 'a');
    ASSERT_EQ((at_limit / "instance.sock").native().size(), 100u);

    const auto kept = Rendezvous::for_data_dir(at_limit, "/run/user/1000");
    EXPECT_EQ(kept.lock_path, at_limit / "instance.lock");
    EXPECT_EQ(kept.socket_path, at_limit / "instance.sock");

    const auto moved = Rendezvous::for_data_dir(past_limit, "/run/user/1000");
    // Only the socket moves. The lock stays in the data directory, so launches that share the
    // directory still compete for the same lock.
    EXPECT_EQ(moved.lock_path, past_limit / "instance.lock");
    // The SHA-256 of the 87 bytes of the data directory's path.
    EXPECT_EQ(moved.socket_path,
              "/run/user/1000/velmarin-desktop-"
              "76669a10a802e2fd4706448f1c89493db596c5d02f0c0bd0edf454ac0c96a144.sock");
}

TEST(RendezvousPaths, FallbackIsTheRuntimeDirElseAPrivateTemporaryDir) {
    dirs::Dirs long_dirs;
    // 121 bytes, or 135 with the socket's name, so the socket cannot stay in the data directory
    // and a fallback has to be chosen.
    long_dirs.data_dir = "/" + std::string(120, 'd');
    dirs::Dirs short_dirs;
    short_dirs.data_dir = "/home/u/.local/share/velmarin";
    {
        ScopedEnv env;
        env.set("XDG_RUNTIME_DIR", "/run/user/1000");
        const auto r = Rendezvous::create(long_dirs);
        EXPECT_EQ(r.socket_path.parent_path(), "/run/user/1000");
        EXPECT_EQ(r.private_dir, std::nullopt);
    }
    const fs::path per_user = "/var/tmp/velmarin-" + std::to_string(::geteuid());
    // An empty and a relative XDG_RUNTIME_DIR are both treated as if it were not set. The socket
    // then goes to a directory under TMPDIR named after the effective user id, and `private_dir`
    // names that directory so that `start()` makes and checks it.
    for (const char* runtime : {"", "relative/run"}) {
        ScopedEnv env;
        env.set("XDG_RUNTIME_DIR", runtime).set("TMPDIR", "/var/tmp");
        const auto r = Rendezvous::create(long_dirs);
        EXPECT_EQ(r.socket_path.parent_path(), per_user) << runtime;
        EXPECT_EQ(r.private_dir, per_user) << runtime;
        // With a short data directory the socket path is 43 bytes, so the fallback does not matter
        // and there is no private directory, even without a usable runtime directory.
        EXPECT_EQ(Rendezvous::create(short_dirs),
                  (Rendezvous{short_dirs.data_dir / "instance.lock",
                              short_dirs.data_dir / "instance.sock", std::nullopt}));
    }
}

// --- primary and launches ------------------------------------------------------------------

TEST_F(RendezvousTest, PrimaryReceivesTrimmedLinksAndEmptyLaunches) {
    Launches launches;
    Primary primary = become_primary(rendezvous_, launches);
    EXPECT_TRUE(fs::exists(rendezvous_.lock_path));
    EXPECT_TRUE(fs::exists(rendezvous_.socket_path));

    struct Case {
        std::string_view sent;
        std::optional<std::string> received;
    };
    // Trimming covers Unicode white space as well as ASCII: the last case has U+00A0 in front of
    // the link and U+3000 behind it. A message with nothing left after trimming counts as a launch
    // without a link.
    const Case cases[] = {
        {"darureduzavuv:login?request_id=1\n", "darureduzavuv:login?request_id=1"},
        {"", std::nullopt},
        {" \t\n", std::nullopt},
        {"\xC2\xA0link\xE3\x80\x80", "link"},
    };
    for (const auto& c : cases) {
        send_launch(rendezvous_.socket_path, c.sent);
        // Waiting for each launch before sending the next ties a wrong result to the case that
        // caused it.
        EXPECT_EQ(launches.next(), c.received) << c.sent;
    }
}

// An flock belongs to the open file and not to the process, so a second start in the same process
// finds the lock taken, just as one in another process would.
TEST_F(RendezvousTest, SecondStartInProcessIsSecondaryAndDeliversItsLink) {
    Launches launches;
    Primary primary = become_primary(rendezvous_, launches);
    Launches unused;
    auto second = start(rendezvous_, "darureduzavuv:sign", 1s, unused.callback());
    ASSERT_TRUE(second) << second.error().what();
    EXPECT_TRUE(std::holds_alternative<Secondary>(*second));
    EXPECT_EQ(launches.next(), "darureduzavuv:sign");
}

TEST_F(RendezvousTest, RefusesOversizedAndNonUtf8MessagesAndGoesOn) {
    Launches launches;
    base::log::ScopedCapture capture;
    Primary primary = become_primary(rendezvous_, launches);

    // 16384 bytes is the longest message accepted. The loop below tries one byte more and a length
    // far beyond the limit, and then a text with the byte 0xFF, which never occurs in UTF-8.
    const std::string at_limit(16384, 'a');
    send_launch(rendezvous_.socket_path, at_limit);
    EXPECT_EQ(launches.next(), at_limit);

    for (const std::string& refused :
         {std::string(16385, 'a'), std::string(40000, 'a'), std::string("link\xff")}) {
        send_launch(rendezvous_.socket_path, refused);
    }
    // The listener handles one launch after the other, so this one comes after the refusals.
    send_launch(rendezvous_.socket_path, "after");
    EXPECT_EQ(launches.next(), "after");

    std::vector<std::string> warnings;
    // Other code may log into the same capture, so only the listener's target is compared. The
    // whole list has to match, which also shows that the accepted messages caused no warning.
    for (const auto& record : capture.sink().records()) {
        if (record.target == "velmarin_desktop::instance::unix") {
            EXPECT_EQ(record.level, base::log::Level::Warn);
            warnings.push_back(record.message);
        }
    }
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "a launch was not understood: the message is too long",
                            "a launch was not understood: the message is too long",
                            "a launch was not understood: the message is not UTF-8",
                        }));
}

TEST_F(RendezvousTest, SilentClientIsDroppedAfterTwoSeconds) {
    Launches launches;
    base::log::ScopedCapture capture;
    Primary primary = become_primary(rendezvous_, launches);

    // Taken before the silent client connects, so the measured time includes the whole time the
    // listener spends on it.
    const auto began = std::chrono::steady_clock::now();
    Client silent(rendezvous_.socket_path);
    send_launch(rendezvous_.socket_path, "queued behind");
    EXPECT_EQ(launches.next(4s), "queued behind");
    const auto waited = std::chrono::steady_clock::now() - began;
    // The lower bound shows that the second launch really was held up by the silent client. The
    // upper one lies below 4 seconds, so the listener waited out the limit once and not twice.
    EXPECT_GE(waited, 1900ms);
    EXPECT_LT(waited, 3500ms);
    EXPECT_NE(
        capture.sink().text().find("a launch was not understood: no message within 2 seconds"),
        std::string::npos)
        << capture.sink().text();
}

TEST_F(RendezvousTest, StaleSocketDoesNotStopTheNextInstance) {
    // What a crashed instance leaves: the socket file, nobody listening, the lock free.
    {
        UniqueFd stale(::socket(AF_UNIX, SOCK_STREAM, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, rendezvous_.socket_path.c_str());
        // Closing a bound Unix socket leaves its file behind, and binding to an existing path
        // fails with EADDRINUSE. The next primary can therefore listen only if it clears the old
        // file away first.
        ASSERT_EQ(::bind(stale.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    ASSERT_TRUE(fs::exists(rendezvous_.socket_path));
    Launches launches;
    Primary primary = become_primary(rendezvous_, launches);
    send_launch(rendezvous_.socket_path, "works");
    EXPECT_EQ(launches.next(), "works");
}

TEST_F(RendezvousTest, ReleaseStopsTheListenerAndFreesTheLock) {
    Launches launches;
    {
        Primary primary = become_primary(rendezvous_, launches);
        // Both guards end with this block, `moved` first and the emptied `primary` after it.
        Primary moved = std::move(primary);  // a moved-from guard releases nothing
    }
    EXPECT_FALSE(fs::exists(rendezvous_.socket_path));
    // The lock file stays on purpose: if it were deleted, one launch could hold the lock on the
    // old file while another locks a new file of the same name.
    EXPECT_TRUE(fs::exists(rendezvous_.lock_path));
    UniqueFd lock(::open(rendezvous_.lock_path.c_str(), O_WRONLY));
    // LOCK_NB makes a lock that is still held fail at once instead of hanging the test.
    EXPECT_EQ(::flock(lock.get(), LOCK_EX | LOCK_NB), 0);
    // Has to come before the next start, which would otherwise find the lock held by this test.
    lock.reset();
    // And the next start becomes the single instance again.
    Primary again = become_primary(rendezvous_, launches);
    EXPECT_TRUE(launches.empty());
}

TEST_F(RendezvousTest, ReleaseDoesNotWaitForASilentClient) {
    Launches launches;
    // The optional lets the test choose the moment of release and measure it.
    auto primary = std::make_optional(become_primary(rendezvous_, launches));
    Client silent(rendezvous_.socket_path);
    send_launch(rendezvous_.socket_path, "");
    const auto began = std::chrono::steady_clock::now();
    primary.reset();
    // One second is less than the 2 seconds a silent client is allowed, so the release must have
    // cut that wait short, although one client is still connected and another launch is queued
    // behind it.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
}

// --- the lock held by an instance that does not answer -------------------------------------

TEST_F(RendezvousTest, HeldLockWithoutListenerIsUnreachable) {
    // No instance has run yet, so the file has to be created here. Holding its lock without
    // listening imitates an instance that hangs.
    UniqueFd holder(::open(rendezvous_.lock_path.c_str(), O_WRONLY | O_CREAT, 0600));
    ASSERT_EQ(::flock(holder.get(), LOCK_EX | LOCK_NB), 0);
    struct Case {
        bool stale_socket;
        int code;
    };
    // The order matters: the first case needs the socket file to be absent, and the second leaves
    // one behind. Connecting to a missing file gives ENOENT, and to a file without a listener
    // ECONNREFUSED.
    for (const Case c : {Case{false, ENOENT}, Case{true, ECONNREFUSED}}) {
        if (c.stale_socket) {
            UniqueFd stale(::socket(AF_UNIX, SOCK_STREAM, 0));
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strcpy(address.sun_path, rendezvous_.socket_path.c_str());
            ASSERT_EQ(::bind(stale.get(), reinterpret_cast<sockaddr*>(&address), sizeof address),
                      0);
        }
        Launches launches;
        const auto began = std::chrono::steady_clock::now();
        // The launch does not give up at the first failed connection. It uses up its 200 ms, since
        // the holder might still begin to listen or quit, and then reports the connection error.
        auto outcome = start(rendezvous_, "darureduzavuv:x", 200ms, launches.callback());
        const auto waited = std::chrono::steady_clock::now() - began;
        ASSERT_TRUE(outcome) << outcome.error().what();
        ASSERT_TRUE(std::holds_alternative<Unreachable>(*outcome));
        const Error& error = std::get<Unreachable>(*outcome).error;
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.what(), "can't connect to \"" + rendezvous_.socket_path.string() +
                                    "\": " + std::strerror(c.code));
        EXPECT_GE(waited, 200ms);
        EXPECT_LT(waited, 1s);
    }
}

// Passes whichever thread is faster: if the lock is freed before the launch tries it, the launch
// gets it at once, and otherwise while it waits.
TEST_F(RendezvousTest, LaunchTakesOverWhenTheHolderQuitsWhileItWaits) {
    auto holder = std::make_optional<UniqueFd>(
        ::open(rendezvous_.lock_path.c_str(), O_WRONLY | O_CREAT, 0600));
    ASSERT_EQ(::flock(holder->get(), LOCK_EX | LOCK_NB), 0);
    Launches launches;
    std::optional<std::expected<Outcome, Error>> outcome;
    std::thread launch(
        [&] { outcome = start(rendezvous_, std::nullopt, 5s, launches.callback()); });
    holder.reset();  // the instance quits without ever listening
    // Must come before `outcome` is read, because the other thread writes it.
    launch.join();
    ASSERT_TRUE(*outcome) << (*outcome).error().what();
    EXPECT_TRUE(std::holds_alternative<Primary>(**outcome));
}

TEST_F(RendezvousTest, FailsWhenTheLockFileCannotBeOpened) {
    // `start()` does not create a missing data directory. Without a lock file it cannot tell who
    // is first, so this is an error and not `Unreachable`.
    const auto nowhere = Rendezvous::for_data_dir(tmp_ / "missing", tmp_.path());
    Launches launches;
    auto outcome = start(nowhere, std::nullopt, 100ms, launches.callback());
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().what(), "can't open the lock file \"" + nowhere.lock_path.string() +
                                          "\": No such file or directory");
}

// --- the private fallback directory --------------------------------------------------------

TEST_F(RendezvousTest, PrivateFallbackDirIsMadeAndChecked) {
    const fs::path dir = tmp_ / "velmarin-private";
    Rendezvous rendezvous = rendezvous_;
    rendezvous.socket_path = dir / "x.sock";
    rendezvous.private_dir = dir;
    Launches launches;
    {
        Primary primary = become_primary(rendezvous, launches);
        // `lstat` does not follow a link, so the mode is that of the directory itself.
        struct stat st {};
        ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        send_launch(rendezvous.socket_path, "through the private dir");
        EXPECT_EQ(launches.next(), "through the private dir");
    }

    struct Case {
        std::string name;
        std::function<void()> spoil;
        std::string error;
    };
    // The cases build on each other and on the directory the first primary left behind. That
    // primary has to be gone by now, or these starts would find the lock held.
    std::vector<Case> cases = {
        {"open to others", [&] { fs::permissions(dir, fs::perms::all); },
         "\"" + dir.string() + "\" is open to other users"},
        {"a link",
         [&] {
             fs::remove_all(dir);
             fs::create_directory(tmp_ / "elsewhere");
             fs::create_directory_symlink(tmp_ / "elsewhere", dir);
         },
         "\"" + dir.string() + "\" is not a directory"},
    };
    if (::geteuid() == 0) {
        cases.push_back({"someone else's",
                         [&] {
                             // Here `dir` is still the link of the previous case, and `remove_all`
                             // deletes the link without touching its target.
                             fs::remove_all(dir);
                             fs::create_directory(dir);
                             // Mode 0700 leaves the owner as the only thing wrong, so the error
                             // cannot be the one about other users' access.
                             fs::permissions(dir, fs::perms::owner_all);
                             ASSERT_EQ(::chown(dir.c_str(), 4242, 4242), 0);
                         },
                         "\"" + dir.string() + "\" belongs to another user"});
    }
    for (const auto& c : cases) {
        c.spoil();
        auto outcome = start(rendezvous, std::nullopt, 100ms, launches.callback());
        ASSERT_FALSE(outcome) << c.name;
        EXPECT_EQ(outcome.error().what(), c.error) << c.name;
    }
}

TEST_F(RendezvousTest, RefusesLaunchesOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    Launches launches;
    base::log::ScopedCapture capture;
    Primary primary = become_primary(rendezvous_, launches);
    // Connecting needs search permission on the directory and write permission on the socket. Both
    // are opened up so that the refusal comes from the listener and not from the file system.
    fs::permissions(tmp_.path(), fs::perms::all);
    fs::permissions(rendezvous_.socket_path, fs::perms::all);
    const pid_t child = ::fork();
    // The group is changed first, because after `setuid` the child no longer has the right to do
    // it. The exit codes tell the parent which step failed: 2 for the change of user, 3 for the
    // connection.
    if (child == 0) {
        // Only system calls between fork and exit: the parent has other threads.
        if (::setgid(4242) != 0 || ::setuid(4242) != 0) ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies no terminator; the zeroed address supplies it.
        std::memcpy(address.sun_path, rendezvous_.socket_path.c_str(),
                    rendezvous_.socket_path.native().size());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
        // The listener may refuse the stranger before the link is even sent, so a failed send is
        // as good an outcome as a sent one: what matters is that the link never arrives.
        const char link[] = "darureduzavuv:from-a-stranger";
        (void)::send(fd, link, sizeof link - 1, MSG_NOSIGNAL);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The stranger has already exited, so its connection was queued before this one. Had its link
    // been let through, `next()` would return that link instead of "own".
    send_launch(rendezvous_.socket_path, "own");
    EXPECT_EQ(launches.next(), "own");
    EXPECT_NE(capture.sink().text().find("a launch was not understood: it came from another user"),
              std::string::npos);
}

// --- two processes -------------------------------------------------------------------------

// Run as its own process by the tests below: a later launch of the program.
TEST(RendezvousHelper, LaterLaunch) {
    // An ordinary run of the test program has no such variable and skips this test.
    const char* result_file = std::getenv("VELMARIN_TEST_LAUNCH_RESULT");
    if (result_file == nullptr) GTEST_SKIP() << "only run as a helper process";
    const char* link = std::getenv("VELMARIN_TEST_LAUNCH_LINK");
    // The fixture's fallback directory is a different one, so both processes meet at one socket
    // only while it stays in the data directory, that is, while the directory's path is at most 86
    // bytes.
    const auto rendezvous = Rendezvous::for_data_dir(std::getenv("VELMARIN_TEST_DATA_DIR"), "/tmp");
    auto outcome = start(rendezvous, link ? std::optional<std::string_view>(link) : std::nullopt,
                         1s, [](std::optional<std::string>) {});
    std::string result = !outcome                                        ? "error"
                         : std::holds_alternative<Secondary>(*outcome)   ? "secondary"
                         : std::holds_alternative<Unreachable>(*outcome) ? "unreachable"
                                                                         : "primary";
    // The result goes through a file because the parent sends the helper's standard output to
    // /dev/null. `outcome` is still alive here, so a primary gives up its lock only after this.
    test_support::write_text(result_file, result);
}

// Starts this test program again as a later launch and returns what its rendezvous gave.
std::string launch_process(const fs::path& data_dir, std::optional<std::string> link) {
    TempDir out;
    std::vector<std::string> env_text = {
        "VELMARIN_TEST_LAUNCH_RESULT=" + (out / "result").string(),
        "VELMARIN_TEST_DATA_DIR=" + data_dir.string(),
    };
    if (link) env_text.push_back("VELMARIN_TEST_LAUNCH_LINK=" + *link);
    // Holds pointers into the strings of `env_text`, which must not change from here on. The new
    // variables come before the inherited ones, because `getenv` takes the first match.
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=RendezvousHelper.LaterLaunch";
    // Names the running executable, so the helper is the same build wherever it is stored.
    std::string program = "/proc/self/exe";
    char* argv[] = {program.data(), filter.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int rc = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return "spawn failed";

    // Bounded: a hung launch fails the test instead of the run.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    pollfd ready{pidfd, POLLIN, 0};
    const bool ended = ::poll(&ready, 1, 10000) == 1;
    if (!ended) ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pidfd);
    if (!ended) return "hung";
    // Read before `out` is destroyed on return.
    return read_text(out / "result");
}

TEST_F(RendezvousTest, LaterLaunchInAnotherProcessHandsOverItsLink) {
    Launches launches;
    Primary primary = become_primary(rendezvous_, launches);
    EXPECT_EQ(launch_process(tmp_.path(), "darureduzavuv:login?request_id=7\n"), "secondary");
    EXPECT_EQ(launches.next(), "darureduzavuv:login?request_id=7");
    EXPECT_EQ(launch_process(tmp_.path(), std::nullopt), "secondary");
    EXPECT_EQ(launches.next(), std::nullopt);
}

TEST_F(RendezvousTest, LaunchInAnotherProcessBecomesPrimaryWhenAlone) {
    // With nobody to deliver to, the helper takes the lock itself, and its link does not change
    // that.
    EXPECT_EQ(launch_process(tmp_.path(), "darureduzavuv:x"), "primary");
    // It released everything when it ended, so this process is the single instance now.
    Launches launches;
    Primary primary = become_primary(rendezvous_, launches);
}

}  // namespace
}  // namespace velmarin_desktop::instance
