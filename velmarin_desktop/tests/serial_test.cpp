/*
 * Checks how Jade devices are found and how bytes travel to and from them. Discovery is tested on
 * plain lists of ports and on the emulator setting, the transport on a pseudo-terminal and on
 * loopback TCP sockets. Requests go into the transport under a device id, and its answers arrive
 * through a callback that queues them under a mutex for the test thread. An id must be opened
 * before writes have an effect; after a failed open or a disconnect, further requests for it are
 * silently dropped.
 */
#include "velmarin_desktop/src/serial/serial.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "platform/base/src/log.h"

namespace velmarin_desktop::serial {
namespace {

using namespace std::chrono_literals;
namespace device = velmarin_wallet::device;

TEST(SerialDiscovery, KeepsOnlyJadeBridgesAndOnePortPerDevice) {
    // The list is unsorted and repeats one port on purpose. Of the 12 entries, two fail the USB or
    // id check, one is a duplicate and two are "tty" twins of "cu" ports, which leaves 7 in sorted
    // order.
    const std::vector<PortInfo> ports{
        {"/dev/tty.usbserial-2", true, 0x10C4, 0xEA60},
        {"/dev/cu.usbserial-1", true, 0x10C4, 0xEA60},
        {"/dev/tty.usbserial-1", true, 0x10C4, 0xEA60},
        {"/dev/cu.usbserial-2", true, 0x10C4, 0xEA60},
        {"/dev/cu.usbserial-2", true, 0x10C4, 0xEA60},
        {"/dev/tty.usbmodem1", true, 0x303A, 0x4001},
        {"/dev/ttyUSB0", true, 0x1A86, 0x7523},
        {"/dev/ttyUSB1", true, 0x0403, 0x6015},  // an FTDI chip no Jade has
        {"/dev/ttyS0", false, 0x10C4, 0xEA60},   // not USB
        {"/dev/ttyACM0", true, 0x303A, 0x1001},
        {"/dev/ttyUSB2", true, 0x1A86, 0x55D4},
        {"/dev/ttyUSB3", true, 0x0403, 0x6001},
    };
    EXPECT_EQ(jade_port_names(ports),
              (std::vector<std::string>{"/dev/cu.usbserial-1", "/dev/cu.usbserial-2",
                                        "/dev/tty.usbmodem1", "/dev/ttyACM0", "/dev/ttyUSB0",
                                        "/dev/ttyUSB2", "/dev/ttyUSB3"}));
    // The twin rule only touches "/dev/tty." names with a "/dev/cu." twin (nothing on Linux).
    EXPECT_EQ(
        one_port_per_device({"/dev/cu.a", "/dev/tty.", "/dev/tty.a", "/dev/tty.b", "/dev/ttyUSB0"}),
        (std::vector<std::string>{"/dev/cu.a", "/dev/tty.", "/dev/tty.b", "/dev/ttyUSB0"}));
}

TEST(SerialDiscovery, ReadsTheEmulatorSettingWithoutResolvingNames) {
    // Surrounding whitespace is trimmed, Unicode spaces such as U+3000 included, and a blank value
    // counts as unset. The rest must be a numeric address with a port: "localhost" is refused
    // without a lookup, and IPv6 needs brackets, because in "::1:30121" the port cannot be told
    // from the address.
    struct Case {
        std::optional<std::string> value;
        std::optional<std::string> expected;
        std::string log;  // empty: nothing logged
    } cases[] = {
        {" 127.0.0.1:30121\t", "tcp:127.0.0.1:30121",
         "VELMARIN_JADE_TCP adds the Jade emulator at 127.0.0.1:30121"},
        {"[::1]:30121", "tcp:[::1]:30121",
         "VELMARIN_JADE_TCP adds the Jade emulator at [::1]:30121"},
        {"localhost:30121", std::nullopt,
         "ignoring VELMARIN_JADE_TCP=\"localhost:30121\": invalid socket address syntax"},
        {"127.0.0.1", std::nullopt,
         "ignoring VELMARIN_JADE_TCP=\"127.0.0.1\": invalid socket address syntax"},
        {"::1:30121", std::nullopt,
         "ignoring VELMARIN_JADE_TCP=\"::1:30121\": invalid socket address syntax"},
        {"", std::nullopt, ""},
        {"   ", std::nullopt, ""},
        {"\u00a0\u2028", std::nullopt, ""},
        {"\u3000127.0.0.1:30121\u00a0", "tcp:127.0.0.1:30121",
         "VELMARIN_JADE_TCP adds the Jade emulator at 127.0.0.1:30121"},
        {std::nullopt, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        // A fresh capture for each case keeps the log of one value out of the next comparison.
        base::log::ScopedCapture capture;
        EXPECT_EQ(emulator_from_value(c.value), c.expected) << c.value.value_or("<unset>");
        EXPECT_EQ(capture.sink().text(), c.log.empty() ? c.log : c.log + "\n");
    }
    ::setenv("VELMARIN_JADE_TCP", " 127.0.0.1:30121 ", 1);
    EXPECT_EQ(emulator_from_env(), std::optional<std::string>("tcp:127.0.0.1:30121"));
    // The list also holds whatever real ports the machine has, so only its last entry, where the
    // emulator goes, can be checked.
    auto names = jade_device_names(emulator_from_env());
    ASSERT_TRUE(names);
    EXPECT_EQ(names->back(), "tcp:127.0.0.1:30121");
    ::unsetenv("VELMARIN_JADE_TCP");
    // The variable belongs to the whole process, so it is removed before anything else could read
    // it.
    EXPECT_EQ(emulator_from_env(), std::nullopt);
    // Just the prefix decides, in lower case. Whether the address is valid comes out when the
    // device is opened.
    EXPECT_TRUE(device::is_emulator("tcp:1"));
    EXPECT_TRUE(device::is_emulator("tcp:"));  // longer than 3 bytes: an emulator that fails
    EXPECT_FALSE(device::is_emulator("tcp"));
    EXPECT_FALSE(device::is_emulator("TCP:127.0.0.1:1"));
}

// The transport with a callback that the test thread waits on.
struct Transport {
    struct Seen {
        DeviceId id;
        Event event;
    };
    // Guards events, which the callback fills while the test thread takes from it.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Seen> events;
    // Members are destroyed in reverse order: the transport goes before the runtime it uses, and
    // both go before the queue, mutex and condition variable that the callback touches.
    net::Runtime runtime;
    SerialMng serial;

    explicit Transport(Options options = {})
        : serial(
              runtime,
              [this](DeviceId id, Event event) {
                  {
                      // The inner block releases the lock before notify_all, so the woken thread
                      // does not run straight into a held mutex.
                      std::lock_guard lock(mutex);
                      events.push_back({id, std::move(event)});
                  }
                  changed.notify_all();
              },
              options) {}

    // The next event, waiting at most `bound`.
    std::optional<Seen> next(std::chrono::milliseconds bound = 5s) {
        std::unique_lock lock(mutex);
        // The predicate covers events queued before the wait began as well as spurious wakeups.
        // Running out of time gives nullopt, which tests also use to show that nothing happened.
        if (!changed.wait_for(lock, bound, [&] { return !events.empty(); })) return std::nullopt;
        Seen e = std::move(events.front());
        events.pop_front();
        return e;
    }
};

// Opens a device that must fail and returns the error. It takes the oldest queued event, so
// earlier events must have been consumed. A timeout or another event is recorded as a test failure
// and yields a default IoError.
IoError failure_of(Transport& t, DeviceId id, const std::string& name) {
    t.serial.send(id, device::Open{name});
    auto e = t.next();
    EXPECT_TRUE(e);
    if (!e) return {};
    EXPECT_EQ(e->id, id);
    const auto* failed = std::get_if<device::Failed>(&e->event);
    EXPECT_NE(failed, nullptr) << device::debug_text(e->event);
    return failed != nullptr ? failed->error : IoError{};
}

TEST(SerialTransport, ReadsAndWritesAPseudoTerminalUntilItIsUnplugged) {
    int master = -1;
    int slave = -1;
    char name[256] = {};
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    ::close(slave);  // the transport opens it again by its path
    Transport t;
    const auto id = DeviceId::make();
    t.serial.send(id, device::Open{name});
    auto opened = t.next();
    ASSERT_TRUE(opened);
    ASSERT_TRUE(std::holds_alternative<device::Opened>(opened->event))
        << device::debug_text(opened->event);

    // Line feed and carriage return are among the bytes because a terminal that is not in raw mode
    // may translate them.
    t.serial.send(id, device::Write{base::Bytes{1, 2, 3, 0x0a, 0x0d, 0xff}});
    base::Bytes got(6);
    std::size_t have = 0;
    // A read may return only part of the message, so the loop collects until all 6 bytes are
    // there, and poll limits each wait to 5 seconds.
    while (have < got.size()) {
        pollfd p{master, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 5000), 1);
        const auto n = ::read(master, got.data() + have, got.size() - have);
        ASSERT_GT(n, 0);
        have += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(got, (base::Bytes{1, 2, 3, 0x0a, 0x0d, 0xff}));

    base::Bytes reply(10000);
    // The pattern runs through all 256 byte values, control characters included: at i = 37 the
    // product 259 is stored as 3, which is Ctrl-C to a terminal in its normal mode.
    for (std::size_t i = 0; i < reply.size(); ++i) reply[i] = static_cast<std::uint8_t>(i * 7);
    std::size_t written = 0;
    while (written < reply.size()) {
        const auto n = ::write(master, reply.data() + written, reply.size() - written);
        ASSERT_GT(n, 0);
        written += static_cast<std::size_t>(n);
    }
    base::Bytes received;
    int data_events = 0;
    while (received.size() < reply.size()) {
        auto e = t.next();
        ASSERT_TRUE(e);
        const auto* data = std::get_if<device::Data>(&e->event);
        ASSERT_NE(data, nullptr) << device::debug_text(e->event);
        EXPECT_GE(data->bytes.size(), 1u);
        EXPECT_LE(data->bytes.size(), 4096u);
        received.insert(received.end(), data->bytes.begin(), data->bytes.end());
        ++data_events;
    }
    // With at most 4096 bytes per event, two events carry no more than 8192, so 10000 bytes need
    // at least three.
    EXPECT_GE(data_events, 3);
    EXPECT_EQ(received, reply);

    ::close(master);  // unplugged
    // Closed arrives without a Close request: losing the other end is enough.
    auto closed = t.next();
    ASSERT_TRUE(closed);
    EXPECT_TRUE(std::holds_alternative<device::Closed>(closed->event))
        << device::debug_text(closed->event);
    t.serial.send(id, device::Write{base::Bytes{1}});
    t.serial.send(id, device::Close{});
    EXPECT_FALSE(t.next(200ms));
}

TEST(SerialTransport, RefusesDevicesThatCannotBeOpened) {
    Transport t;
    // A port of 127.0.0.1 that nothing listens on.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port lets the kernel choose a free one, and getsockname reads it back. Closing
    // the socket then leaves a port number where a connect is refused.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    ::close(probe);
    const auto refused =
        failure_of(t, DeviceId::make(), "tcp:127.0.0.1:" + std::to_string(ntohs(addr.sin_port)));
    EXPECT_EQ(refused.kind, IoError::Kind::ConnectionRefused) << refused.message;

    // The prefix alone makes it an emulator, so the empty address is a syntax error and not a
    // missing path.
    const auto empty = failure_of(t, DeviceId::make(), "tcp:");
    EXPECT_EQ(empty.kind, IoError::Kind::InvalidInput);
    EXPECT_EQ(empty.message, "invalid socket address syntax");
    const auto name = failure_of(t, DeviceId::make(), "tcp:localhost:30121");
    EXPECT_EQ(name.kind, IoError::Kind::InvalidInput);
    // Upper case is no emulator name: it is opened as a serial port path, which does not exist.
    const auto upper = failure_of(t, DeviceId::make(), "TCP:127.0.0.1:30121");
    EXPECT_EQ(upper.kind, IoError::Kind::NotFound) << upper.message;
    // Nothing is registered after a failed open: writes and closes do nothing.
    t.serial.send(DeviceId::make(), device::Write{base::Bytes{1}});
    EXPECT_FALSE(t.next(100ms));
}

TEST(SerialTransport, AConnectThatNeverCompletesTimesOut) {
    // A listener whose backlog is full and which never accepts: further connects stay pending.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    std::vector<int> fillers;
    // The sockets are non-blocking because a connect to the full queue would otherwise hang the
    // test itself. The results are ignored, since a pending connect reports an error too.
    for (int i = 0; i < 4; ++i) {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        (void)::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        fillers.push_back(s);
    }
    // The limit must stay well below the 5 seconds that next() waits, or the failure would come
    // too late to be seen.
    Transport t(Options{.connect_timeout = 300ms, .write_timeout = 300ms});
    const auto error =
        failure_of(t, DeviceId::make(), "tcp:127.0.0.1:" + std::to_string(ntohs(addr.sin_port)));
    EXPECT_EQ(error.kind, IoError::Kind::TimedOut) << error.message;
    EXPECT_EQ(error.message, "timed out");
    // They stay open until the result is in, because their connections are what keeps the queue
    // full.
    for (const int s : fillers) ::close(s);
    ::close(listener);
}

}  // namespace
}  // namespace velmarin_desktop::serial
