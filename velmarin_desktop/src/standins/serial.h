// Stand-in until the Jade device transport is built: a transport that takes commands and reports
// nothing, a port listing that finds no serial ports, and the emulator address of the
// environment.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/net/channel.h"
#include "velmarin_desktop/standins/device.h"

namespace velmarin_desktop::serial {

using velmarin_wallet::device::Command;
using velmarin_wallet::device::DeviceId;
using velmarin_wallet::device::Event;

inline constexpr std::string_view kEmulatorVariable = "VELMARIN_JADE_TCP";

using Callback = std::function<void(DeviceId, Event)>;
using CommandSender = net::Sender<std::pair<DeviceId, Command>>;

// The transport task's handle; the stand-in has no task.
struct TaskHandle {};

class SerialMng {
public:
    // The command sender and the transport task's handle.
    static std::pair<CommandSender, TaskHandle> start(Callback callback);
};

// The Jade emulator's address from VELMARIN_JADE_TCP, when set and not blank.
std::optional<std::string> emulator_from_env();

// The candidate device names: the Jade serial ports (none in the stand-in), then the emulator's
// address when one is given.
std::expected<std::vector<std::string>, std::error_code> jade_device_names(
    const std::optional<std::string>& emulator);

}  // namespace velmarin_desktop::serial
