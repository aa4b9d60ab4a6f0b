// Which serial ports may be a Jade, and the emulator named by the environment.
#include <libserialport.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <set>
#include <utility>

#include "platform/base/src/log.h"
#include "platform/codec/src/display.h"
#include "platform/codec/src/utf8.h"
#include "velmarin_desktop/src/serial/serial.h"

namespace velmarin_desktop::serial {

namespace {

// Finds the device names worth offering. usb_device_names copies libserialport's list into
// PortInfo values, jade_port_names keeps those whose id pair is in a fixed table, and
// one_port_per_device removes double entries; jade_device_names runs this chain and appends the
// emulator. The emulator's name comes from the environment by way of SocketAddress::parse, and the
// same parser reads it again when the transport connects. Nothing is remembered between calls, so
// each listing shows the ports as they are at that moment.
constexpr std::string_view kLogTarget = "velmarin_desktop::serial";
constexpr std::string_view kEmulatorVariable = "VELMARIN_JADE_TCP";
constexpr std::string_view kInvalidSyntax = "invalid socket address syntax";

struct UsbId {
    std::uint16_t vendor;
    std::uint16_t product;
};

// The USB serial bridges of the Jade models.
constexpr std::array<UsbId, 6> kJadeBridges{{
    {0x0403, 0x6001},  // FTDI
    {0x10C4, 0xEA60},  // Silicon Labs
    {0x1A86, 0x55D4},  // WCH
    {0x1A86, 0x7523},  // WCH
    {0x303A, 0x1001},  // Espressif
    {0x303A, 0x4001},  // Espressif
}};

// Accepts plain decimal digits without sign or blanks: "0" and "30121" pass, "080" and "" do not.
// Five digits give at most 99999, so the sum cannot overflow, and "65536" is caught by the range
// check after the loop.
std::optional<std::uint16_t> parse_port(std::string_view text) {
    if (text.empty() || text.size() > 5) return std::nullopt;
    if (text.size() > 1 && text.front() == '0') return std::nullopt;
    std::uint32_t port = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        port = port * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (port > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

}  // namespace

std::expected<SocketAddress, std::string> SocketAddress::parse(std::string_view text) {
    using velmarin_types::proxy_address::IpAddress;
    // Splits at the last colon because an IPv6 host has colons of its own: "[::1]:30121" gives
    // "[::1]" and "30121".
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::unexpected(std::string(kInvalidSyntax));
    const auto host = text.substr(0, colon);
    const auto port = parse_port(text.substr(colon + 1));
    if (!port) return std::unexpected(std::string(kInvalidSyntax));
    std::optional<IpAddress> ip;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        ip = IpAddress::parse(host.substr(1, host.size() - 2));
        if (ip && ip->family != IpAddress::Family::V6) ip.reset();
    } else {
        ip = IpAddress::parse(host);
        if (ip && ip->family != IpAddress::Family::V4) ip.reset();
    }
    if (!ip) return std::unexpected(std::string(kInvalidSyntax));
    return SocketAddress{*ip, *port};
}

std::string SocketAddress::to_string() const {
    using velmarin_types::proxy_address::IpAddress;
    if (ip.family == IpAddress::Family::V6) return fmt::format("[{}]:{}", ip.to_string(), port);
    return fmt::format("{}:{}", ip.to_string(), port);
}

std::vector<std::string> one_port_per_device(std::vector<std::string> names) {
    constexpr std::string_view kDialIn = "/dev/tty.";
    constexpr std::string_view kCallOut = "/dev/cu.";
    // A full copy, since the loop moves strings out of `names` while later entries still have to
    // be looked up. With "/dev/cu.X" and "/dev/tty.X" only the first is kept; a "/dev/tty.X"
    // without its twin stays.
    const std::set<std::string> listed(names.begin(), names.end());
    std::vector<std::string> kept;
    kept.reserve(names.size());
    for (auto& name : names) {
        if (name.size() >= kDialIn.size() && name.starts_with(kDialIn) &&
            listed.contains(std::string(kCallOut) + name.substr(kDialIn.size()))) {
            continue;
        }
        kept.push_back(std::move(name));
    }
    return kept;
}

std::vector<std::string> jade_port_names(const std::vector<PortInfo>& ports) {
    std::vector<std::string> names;
    for (const auto& port : ports) {
        if (!port.usb) continue;
        // Both ids must match within one row; the vendor of one row with the product of another is
        // no match.
        const bool jade = std::any_of(kJadeBridges.begin(), kJadeBridges.end(), [&](UsbId id) {
            return id.vendor == port.vendor_id && id.product == port.product_id;
        });
        if (jade) names.push_back(port.name);
    }
    // std::unique removes only neighbouring duplicates, so the sort must come first. The last step
    // keeps the order it is given, so the result stays sorted.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return one_port_per_device(std::move(names));
}

std::expected<std::vector<std::string>, IoError> usb_device_names() {
    struct sp_port** list = nullptr;
    if (sp_list_ports(&list) != SP_OK) {
        char* message = sp_last_error_message();
        // The text has to be taken into the error before sp_free_error_message releases it.
        IoError error{IoError::Kind::Other, message != nullptr ? message : "listing failed"};
        sp_free_error_message(message);
        return std::unexpected(std::move(error));
    }
    std::vector<PortInfo> ports;
    // The list ends with a null pointer, so an empty list skips the loop.
    for (struct sp_port** p = list; *p != nullptr; ++p) {
        PortInfo info;
        if (const char* name = sp_get_port_name(*p)) info.name = name;
        info.usb = sp_get_port_transport(*p) == SP_TRANSPORT_USB;
        int vid = 0;
        int pid = 0;
        if (info.usb && sp_get_port_usb_vid_pid(*p, &vid, &pid) == SP_OK) {
            info.vendor_id = static_cast<std::uint16_t>(vid);
            info.product_id = static_cast<std::uint16_t>(pid);
        } else {
            // A USB port whose ids cannot be read is treated as not USB, and jade_port_names then
            // passes over it.
            info.usb = false;
        }
        ports.push_back(std::move(info));
    }
    // Comes after the loop because the names libserialport returns belong to the ports; `ports`
    // holds its own copies.
    sp_free_port_list(list);
    return jade_port_names(ports);
}

std::expected<std::vector<std::string>, IoError> jade_device_names(
    const std::optional<std::string>& emulator) {
    auto names = usb_device_names();
    if (!emulator) return names;
    if (!names) {
        VM_DEBUG("listing the serial ports failed: {}", names.error().what());
        names = std::vector<std::string>{};
    }
    names->push_back(*emulator);
    return names;
}

std::optional<std::string> emulator_from_value(std::optional<std::string_view> value) {
    if (!value) return std::nullopt;
    const auto trimmed = codec::trim_white_space(*value);
    if (trimmed.empty()) return std::nullopt;
    auto address = SocketAddress::parse(trimmed);
    if (!address) {
        VM_ERROR("ignoring {}={}: {}", kEmulatorVariable, codec::quoted(trimmed), address.error());
        return std::nullopt;
    }
    VM_INFO("{} adds the Jade emulator at {}", kEmulatorVariable, address->to_string());
    // open_device cuts off this four-character prefix and parses the rest again, so prefix and cut
    // must change together.
    return "tcp:" + address->to_string();
}

std::optional<std::string> emulator_from_env() {
    const char* value = std::getenv(std::string(kEmulatorVariable).c_str());
    // A value that is not UTF-8 counts as unset and, unlike a malformed address, is not logged.
    if (value == nullptr || !codec::is_valid_utf8(value)) return std::nullopt;
    return emulator_from_value(std::string_view(value));
}

}  // namespace velmarin_desktop::serial
