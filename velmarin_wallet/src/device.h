// The vocabulary of the device transport: which opening of a device, what to do with it, and what
// it reported. A Jade is a USB serial port by its path, or an emulator as "tcp:" and a socket
// address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/base/src/bytes.h"

namespace velmarin_wallet::device {

// Names one opening of a device. Ids come from one process-wide counter, so events of an earlier
// opening can always be told apart.
struct DeviceId {
    std::uint64_t value = 0;

    // The next id of the process-wide counter (0 first). Safe from any thread.
    static DeviceId make();

    friend auto operator<=>(const DeviceId&, const DeviceId&) = default;
};

// "DeviceId(7)".
std::string debug_text(DeviceId id);

// Whether `name` is the emulator form: longer than 3 bytes and beginning "tcp:" (case matters).
bool is_emulator(std::string_view name);

// Commands of one device id.
struct Open {
    std::string name;
    friend bool operator==(const Open&, const Open&) = default;
};
struct Write {
    base::Bytes bytes;
    friend bool operator==(const Write&, const Write&) = default;
};
struct Close {
    friend bool operator==(Close, Close) = default;
};
using Command = std::variant<Open, Write, Close>;

// An I/O failure of the transport: what kind, and the system's (or the parser's) text.
struct IoError {
    enum class Kind {
        InvalidInput,
        TimedOut,
        UnexpectedEof,
        WriteZero,
        ConnectionRefused,
        NotFound,
        PermissionDenied,
        Other,
    };
    Kind kind = Kind::Other;
    std::string message;

    // The message alone, as the model shows it.
    const std::string& what() const { return message; }
    friend bool operator==(const IoError&, const IoError&) = default;
};

// "InvalidInput", "TimedOut", ...
std::string_view to_string(IoError::Kind kind);

// Events of one device id: Opened or Failed answers each Open; Data carries 1 to 4096 bytes in
// order; Closed is the last event of an open device.
struct Opened {
    friend bool operator==(Opened, Opened) = default;
};
struct Failed {
    IoError error;
    friend bool operator==(const Failed&, const Failed&) = default;
};
struct Data {
    base::Bytes bytes;
    friend bool operator==(const Data&, const Data&) = default;
};
struct Closed {
    friend bool operator==(Closed, Closed) = default;
};
using Event = std::variant<Opened, Failed, Data, Closed>;

// "Opened", "Failed(TimedOut: timed out)", "Data(12 bytes)", "Closed".
std::string debug_text(const Event& event);

}  // namespace velmarin_wallet::device

template <>
struct std::hash<velmarin_wallet::device::DeviceId> {
    std::size_t operator()(velmarin_wallet::device::DeviceId id) const noexcept {
        return std::hash<std::uint64_t>{}(id.value);
    }
};
