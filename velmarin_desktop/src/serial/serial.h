// The device transport: one task on the runtime owns every open Jade port (a USB serial port, or
// an emulator over TCP), takes commands from a queue and reports what it reads through a
// callback; and the blocking discovery of the names that may be a Jade. Asio stays in the .cpp
// files.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/src/runtime.h"
#include "velmarin_types/src/proxy_address.h"
#include "velmarin_wallet/src/device.h"

namespace velmarin_desktop::serial {

using velmarin_wallet::device::Command;
using velmarin_wallet::device::DeviceId;
using velmarin_wallet::device::Event;
using velmarin_wallet::device::IoError;

// Called on the transport task for every event; it must not block.
using Callback = std::function<void(DeviceId, Event)>;

struct Options {
    std::chrono::milliseconds connect_timeout{3000};  // of an emulator's TCP connect
    std::chrono::milliseconds write_timeout{3000};    // of one whole write
};

// The handle of the transport task. Dropping it ends the task, which drops every port without
// reporting anything.
class SerialMng {
public:
    // Spawns the task on `runtime`.
    SerialMng(net::Runtime& runtime, Callback callback, Options options = {});
    ~SerialMng();
    SerialMng(SerialMng&&) noexcept;
    SerialMng& operator=(SerialMng&&) noexcept;

    // Queues a command and returns at once; dropped once the task has ended. Safe from any
    // thread. Commands are carried out one at a time, in order, each to its end (an emulator's
    // connect and every write may take up to their time-outs).
    void send(DeviceId id, Command command) const;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

// An IP socket address in its standard text form: "127.0.0.1:30121", "[::1]:30121".
struct SocketAddress {
    velmarin_types::proxy_address::IpAddress ip;
    std::uint16_t port = 0;

    // The standard form only: no host names, no leading zeros in the port. Failure text: "invalid
    // socket address syntax".
    static std::expected<SocketAddress, std::string> parse(std::string_view text);
    std::string to_string() const;
    friend bool operator==(const SocketAddress&, const SocketAddress&) = default;
};

// What the system's enumeration says of one serial port.
struct PortInfo {
    std::string name;
    bool usb = false;
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
};

// The names of the USB ports whose vendor and product ids are those of a Jade's USB bridge,
// sorted and without duplicates, one per device.
std::vector<std::string> jade_port_names(const std::vector<PortInfo>& ports);

// Of `names`, drops each "/dev/tty.X" whose twin "/dev/cu.X" is also listed.
std::vector<std::string> one_port_per_device(std::vector<std::string> names);

// Blocking. The system's serial ports that may be a Jade, or the enumeration's error.
std::expected<std::vector<std::string>, IoError> usb_device_names();

// Blocking. Without an emulator, usb_device_names; with one, the USB names (none when the
// enumeration fails) followed by the emulator's name, never an error.
std::expected<std::vector<std::string>, IoError> jade_device_names(
    const std::optional<std::string>& emulator);

// The emulator's device name from VELMARIN_JADE_TCP: "tcp:" and the address, or nothing when
// the variable is unset, blank or no socket address (logged as an error).
std::optional<std::string> emulator_from_env();
// The same for the variable's value.
std::optional<std::string> emulator_from_value(std::optional<std::string_view> value);

}  // namespace velmarin_desktop::serial
