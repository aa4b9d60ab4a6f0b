// The transport task. One loop takes commands and read results from a single queue and handles
// each to its end before looking at the next, so the bytes of two writes never interleave and an
// Open after a Close finds the old port gone. Each port has a reader task that only posts what it
// read into that queue; a result of a port that is no longer registered is dropped.
#include "velmarin_desktop/src/serial/serial.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <unordered_map>

#include "platform/base/src/log.h"
#include "platform/net/src/async.h"
#include "platform/net/src/channel_await.h"

namespace velmarin_desktop::serial {

namespace {

namespace asio = net::asio;
using namespace asio::experimental::awaitable_operators;
using boost::system::error_code;
using tcp = asio::ip::tcp;

// Carries commands to the open ports and their events back to the callback. SerialMng::send wraps
// a command in an Order, and Loop::handle opens, writes or closes; open_device registers the new
// Port under a fresh generation and starts read_port, whose results return through the queue to
// on_read. An error on an open port ends in fail_port, which closes it and reports Closed, while a
// failed open reports Failed. The port table needs no lock because only the loop's own coroutine
// touches it. The last handle to go posts Shutdown.
constexpr std::string_view kLogTarget = "velmarin_desktop::serial";
// Upper bound of one read, and so of one Data event; longer input arrives as several events.
constexpr std::size_t kReadSize = 4096;

IoError io_error(const error_code& ec) {
    using Kind = IoError::Kind;
    Kind kind = Kind::Other;
    if (ec == asio::error::connection_refused) {
        kind = Kind::ConnectionRefused;
    } else if (ec == asio::error::timed_out) {
        kind = Kind::TimedOut;
    } else if (ec == asio::error::eof) {
        kind = Kind::UnexpectedEof;
    } else if (ec == asio::error::access_denied) {
        kind = Kind::PermissionDenied;
    } else if (ec.value() == ENOENT && ec.category() == boost::system::system_category()) {
        // The category is compared too, because the same number in another category would mean a
        // different error.
        kind = Kind::NotFound;
    }
    return IoError{kind, ec.message()};
}

// Uses the system category so that io_error can recognise the code: EACCES from open, for example,
// compares equal to access_denied and becomes PermissionDenied.
IoError errno_error(int err) {
    return io_error(error_code(err, boost::system::system_category()));
}

IoError timed_out() {
    return IoError{IoError::Kind::TimedOut, "timed out"};
}

// An open device: a serial port's descriptor or an emulator's socket. The reader and the writer
// share it; the last of them to let go closes it.
class Port {
public:
    explicit Port(tcp::socket socket) : stream_(std::move(socket)) {}
    explicit Port(asio::posix::stream_descriptor fd) : stream_(std::move(fd)) {}

    template <class Buffer>
    net::Task<std::tuple<error_code, std::size_t>> read_some(Buffer buffer) {
        // as_tuple hands the error back as a value instead of throwing, so callers must look at
        // the error code before the count.
        if (auto* s = std::get_if<tcp::socket>(&stream_)) {
            co_return co_await s->async_read_some(buffer, asio::as_tuple(asio::use_awaitable));
        }
        co_return co_await std::get<asio::posix::stream_descriptor>(stream_).async_read_some(
            buffer, asio::as_tuple(asio::use_awaitable));
    }

    net::Task<std::tuple<error_code, std::size_t>> write_all(asio::const_buffer buffer) {
        if (auto* s = std::get_if<tcp::socket>(&stream_)) {
            co_return co_await asio::async_write(*s, buffer, asio::as_tuple(asio::use_awaitable));
        }
        co_return co_await asio::async_write(std::get<asio::posix::stream_descriptor>(stream_),
                                             buffer, asio::as_tuple(asio::use_awaitable));
    }

    // Also cancels pending operations, which then complete with operation_aborted; this is how a
    // waiting reader is made to stop.
    void close() {
        error_code ignored;
        std::visit([&](auto& s) { s.close(ignored); }, stream_);
    }

private:
    std::variant<tcp::socket, asio::posix::stream_descriptor> stream_;
};

struct Order {
    DeviceId id;
    Command command;
};
// What a reader found: bytes, or the end of its port.
struct ReadResult {
    DeviceId id;
    // Tells apart successive ports opened under one id, so that a late result of the earlier one
    // can be recognised.
    std::uint64_t generation;
    std::variant<base::Bytes, IoError> outcome;
};
struct Shutdown {};
using Item = std::variant<Order, ReadResult, Shutdown>;

// The reading half: every block goes to the loop, and so does the end (end of stream as
// "port closed"). A port closed by the loop ends the reader quietly.
net::Task<void> read_port(std::shared_ptr<Port> port, DeviceId id, std::uint64_t generation,
                          net::Sender<Item> loop) {
    // Lives in the coroutine frame and so stays valid while a read is pending. Each block is
    // copied out before the next read overwrites it.
    std::array<std::uint8_t, kReadSize> buffer{};
    while (true) {
        auto [ec, n] = co_await port->read_some(asio::buffer(buffer));
        // The loop closed the port: a pending read reports operation_aborted, a read begun after
        // the close reports bad_descriptor. Neither is posted, since the loop already knows.
        if (ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor) co_return;
        if (ec == asio::error::eof || (!ec && n == 0)) {
            loop.send(
                ReadResult{id, generation, IoError{IoError::Kind::UnexpectedEof, "port closed"}});
            co_return;
        }
        if (ec) {
            loop.send(ReadResult{id, generation, io_error(ec)});
            co_return;
        }
        if (!loop.send(
                ReadResult{id, generation, base::Bytes(buffer.begin(), buffer.begin() + n)})) {
            co_return;
        }
    }
}

// 115200 baud, 8 data bits, no parity, one stop bit, no flow control, raw bytes; the modem
// lines (DTR among them) are left as they are, and the port is held exclusively.
std::expected<int, IoError> open_serial(const std::string& path) {
    // O_NOCTTY keeps the device from becoming the controlling terminal, O_NONBLOCK keeps open from
    // waiting for a carrier and the later reads from blocking the thread, and O_CLOEXEC keeps
    // child processes from inheriting the descriptor.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno_error(errno));
    // Takes errno as an argument, so it is read before close can overwrite it.
    const auto fail = [fd](int err) {
        ::close(fd);
        return std::unexpected(errno_error(err));
    };
    if (::ioctl(fd, TIOCEXCL) != 0) return fail(errno);
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return fail(errno);
    ::cfmakeraw(&tio);
    // CSIZE is a mask of several bits and must be cleared before CS8 is set. CLOCAL ignores the
    // modem status lines, and CREAD turns the receiver on.
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    // The speeds are only stored in `tio` here; the tcsetattr call below applies them with the
    // other settings.
    if (::cfsetispeed(&tio, B115200) != 0 || ::cfsetospeed(&tio, B115200) != 0) return fail(errno);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) return fail(errno);
    return fd;
}

class Loop {
public:
    Loop(Callback callback, Options options, net::Sender<Item> self)
        : callback_(std::move(callback)), options_(options), self_(std::move(self)) {}

    net::Task<void> run(net::Receiver<Item> items) {
        while (true) {
            auto item = co_await net::receive(items);
            if (!item || std::holds_alternative<Shutdown>(*item)) break;
            if (auto* order = std::get_if<Order>(&*item)) {
                // Awaited to its end, so during a slow connect or write the read results wait in
                // the queue and no event is reported.
                co_await handle(order->id, std::move(order->command));
            } else {
                on_read(std::get<ReadResult>(std::move(*item)));
            }
        }
        // Clearing the table alone would not close the ports, because each reader still shares its
        // own; the close ends the pending reads.
        for (auto& [id, open] : ports_) open.port->close();
        ports_.clear();
    }

private:
    struct Open {
        std::shared_ptr<Port> port;
        std::uint64_t generation;
    };

    net::Task<void> handle(DeviceId id, Command command) {
        if (auto* open = std::get_if<velmarin_wallet::device::Open>(&command)) {
            // The name is passed by reference, which holds because `command` lives in this
            // coroutine's frame until open_device has finished.
            co_await open_device(id, open->name);
        } else if (auto* write = std::get_if<velmarin_wallet::device::Write>(&command)) {
            co_await write_device(id, std::move(write->bytes));
        } else {
            VM_DEBUG("close serial port {}", velmarin_wallet::device::debug_text(id));
            // A requested close produces no event, unlike one caused by a failure.
            close_port(id);
        }
    }

    net::Task<std::expected<std::shared_ptr<Port>, IoError>> connect_tcp(std::string_view rest) {
        auto address = SocketAddress::parse(rest);
        if (!address)
            co_return std::unexpected(IoError{IoError::Kind::InvalidInput, address.error()});
        const auto executor = co_await asio::this_coro::executor;
        tcp::socket socket(executor);
        const auto ip = asio::ip::make_address(address->ip.to_string());
        const tcp::endpoint endpoint(ip, address->port);
        asio::steady_timer timer(executor, options_.connect_timeout);
        auto connect = socket.async_connect(endpoint, asio::as_tuple(asio::use_awaitable));
        auto expiry = timer.async_wait(asio::as_tuple(asio::use_awaitable));
        // Whichever finishes first wins and the other is cancelled. A refused connect also
        // finishes, so it arrives at index 0 with its error in `ec`; index 1 means that the timer
        // ran out.
        auto outcome = co_await (std::move(connect) || std::move(expiry));
        if (outcome.index() == 1) co_return std::unexpected(timed_out());
        const auto [ec] = std::get<0>(outcome);
        if (ec) co_return std::unexpected(io_error(ec));
        error_code nodelay;
        // Sends small writes at once instead of collecting them. If the option cannot be set, the
        // open counts as failed.
        socket.set_option(tcp::no_delay(true), nodelay);
        if (nodelay) co_return std::unexpected(io_error(nodelay));
        co_return std::make_shared<Port>(std::move(socket));
    }

    net::Task<void> open_device(DeviceId id, const std::string& name) {
        VM_DEBUG("open serial port {} as {}", name, velmarin_wallet::device::debug_text(id));
        // An open under an id already in use replaces the old port without a Closed event. If the
        // new open then fails, the id has no port at all.
        close_port(id);
        std::expected<std::shared_ptr<Port>, IoError> opened =
            std::unexpected(IoError{IoError::Kind::Other, "not opened"});
        if (velmarin_wallet::device::is_emulator(name)) {
            opened = co_await connect_tcp(std::string_view(name).substr(4));
        } else {
            const auto executor = co_await asio::this_coro::executor;
            auto fd = open_serial(name);
            if (fd) {
                // The stream_descriptor takes over the descriptor and closes it, so it must not be
                // closed here as well.
                opened = std::make_shared<Port>(asio::posix::stream_descriptor(executor, *fd));
            } else {
                opened = std::unexpected(std::move(fd.error()));
            }
        }
        if (!opened) {
            VM_DEBUG("open serial port {} failed: {}", name, opened.error().what());
            callback_(id, velmarin_wallet::device::Failed{std::move(opened.error())});
            co_return;
        }
        const std::uint64_t generation = next_generation_++;
        // Registered before the reader starts, since on_read drops results of unknown ports.
        // Opened still precedes the first Data, because the reader's results wait in the queue
        // until this order is done.
        ports_[id] = Open{*opened, generation};
        const auto executor = co_await asio::this_coro::executor;
        net::spawn(executor, read_port(*opened, id, generation, self_));
        callback_(id, velmarin_wallet::device::Opened{});
    }

    net::Task<void> write_device(DeviceId id, base::Bytes bytes) {
        auto it = ports_.find(id);
        // A write to an id without an open port is dropped with no event.
        if (it == ports_.end()) co_return;
        std::shared_ptr<Port> port = it->second.port;
        const auto executor = co_await asio::this_coro::executor;
        asio::steady_timer timer(executor, options_.write_timeout);
        // `bytes` belongs to this coroutine's frame and so outlives the write that reads from it.
        auto write = port->write_all(asio::buffer(bytes));
        auto expiry = timer.async_wait(asio::as_tuple(asio::use_awaitable));
        auto outcome = co_await (std::move(write) || std::move(expiry));
        std::optional<IoError> failure;
        if (outcome.index() == 1) {
            // Part of the bytes may already have gone out, so the port is closed rather than used
            // again with a message cut short.
            failure = timed_out();
        } else {
            const auto [ec, n] = std::get<0>(outcome);
            if (ec) {
                failure = io_error(ec);
            } else if (n < bytes.size()) {
                failure = IoError{IoError::Kind::WriteZero, "failed to write whole buffer"};
            }
        }
        // Success is not reported; a failed write shows only as Closed, with the reason in the
        // log.
        if (failure) fail_port(id, *failure);
    }

    void on_read(ReadResult result) {
        auto it = ports_.find(result.id);
        // If an id was opened as generation 0, closed and opened again as 1, a block still queued
        // from 0 is dropped here instead of passing as data of the new port.
        if (it == ports_.end() || it->second.generation != result.generation) return;
        if (auto* bytes = std::get_if<base::Bytes>(&result.outcome)) {
            callback_(result.id, velmarin_wallet::device::Data{std::move(*bytes)});
            return;
        }
        fail_port(result.id, std::get<IoError>(result.outcome));
    }

    void fail_port(DeviceId id, const IoError& error) {
        VM_DEBUG("serial port {} failed: {}, closing", velmarin_wallet::device::debug_text(id),
                 error.what());
        // The port is gone before the callback runs, so whoever hears Closed finds the id free.
        // Results still queued for it are then ignored, and Closed is not reported twice.
        close_port(id);
        callback_(id, velmarin_wallet::device::Closed{});
    }

    void close_port(DeviceId id) {
        auto it = ports_.find(id);
        if (it == ports_.end()) return;
        // An explicit close is needed because the reader holds the port too; erasing the entry
        // would leave the device open.
        it->second.port->close();
        ports_.erase(it);
    }

    Callback callback_;
    Options options_;
    net::Sender<Item> self_;
    std::unordered_map<DeviceId, Open> ports_;
    std::uint64_t next_generation_ = 0;
};

// Holds the Loop in its own frame, so the object lives as long as the coroutine running on it.
net::Task<void> run(net::Receiver<Item> items, std::shared_ptr<Loop> loop) {
    co_await loop->run(std::move(items));
}

}  // namespace

// The last handle tells the loop to end.
struct SerialMng::Shared {
    explicit Shared(net::Sender<Item> s) : sender(std::move(s)) {}
    // The loop keeps a sender to its own queue, so the end has to be announced by a message. It
    // queues behind the orders already sent, which are still carried out.
    ~Shared() { sender.send(Shutdown{}); }
    net::Sender<Item> sender;
};

SerialMng::SerialMng(net::Runtime& runtime, Callback callback, Options options) {
    auto [sender, receiver] = net::make_channel<Item>();
    auto loop = std::make_shared<Loop>(std::move(callback), options, sender);
    // The strand keeps the loop and the readers it spawns from running at the same time, even when
    // several threads serve the io_context.
    net::spawn(net::asio::make_strand(runtime.io()), run(std::move(receiver), std::move(loop)));
    shared_ = std::make_shared<Shared>(std::move(sender));
}

SerialMng::~SerialMng() = default;
SerialMng::SerialMng(SerialMng&&) noexcept = default;
SerialMng& SerialMng::operator=(SerialMng&&) noexcept = default;

void SerialMng::send(DeviceId id, Command command) const {
    // A handle that was moved from has no shared state, and its commands are dropped.
    if (shared_) shared_->sender.send(Item{Order{id, std::move(command)}});
}

}  // namespace velmarin_desktop::serial
