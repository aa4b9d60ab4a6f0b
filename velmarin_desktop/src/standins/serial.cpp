#include "velmarin_desktop/standins/serial.h"

#include <cstdlib>

#include "velmarin_desktop/text.h"

namespace velmarin_desktop::serial {

std::pair<CommandSender, TaskHandle> SerialMng::start(Callback) {
    // No transport runs: the receiving end goes at once, so commands are dropped as they would
    // be for a transport that has ended.
    auto channel = net::make_channel<std::pair<DeviceId, Command>>();
    return {std::move(channel.first), TaskHandle{}};
}

std::optional<std::string> emulator_from_env() {
    const char* value = std::getenv(std::string(kEmulatorVariable).c_str());
    if (value == nullptr) return std::nullopt;
    const std::string_view trimmed = text::trim(value);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::expected<std::vector<std::string>, std::error_code> jade_device_names(
    const std::optional<std::string>& emulator) {
    std::vector<std::string> names;
    if (emulator) names.push_back(*emulator);
    return names;
}

}  // namespace velmarin_desktop::serial
