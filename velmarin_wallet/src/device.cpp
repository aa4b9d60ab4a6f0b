/*
 * Hands out device ids, recognises emulator names, and turns ids, error kinds and events into
 * text; the id counter is the only state, so the calls need no order.
 */
#include "velmarin_wallet/src/device.h"

#include <fmt/format.h>

#include <atomic>

#include "platform/base/src/overloaded.h"

namespace velmarin_wallet::device {

namespace {
std::atomic<std::uint64_t> next_device_id{0};
}  // namespace

DeviceId DeviceId::make() {
    // fetch_add gives back the value before the increment, so concurrent callers get different
    // ids. Relaxed order is enough because only the number counts; no other data is published
    // through it.
    return DeviceId{next_device_id.fetch_add(1, std::memory_order_relaxed)};
}

std::string debug_text(DeviceId id) {
    return fmt::format("DeviceId({})", id.value);
}

bool is_emulator(std::string_view name) {
    // A bare "tcp:" is 4 bytes long and passes; the address after the prefix is not looked at
    // here.
    return name.size() > 3 && name.starts_with("tcp:");
}

std::string_view to_string(IoError::Kind kind) {
    switch (kind) {
        case IoError::Kind::InvalidInput:
            return "InvalidInput";
        case IoError::Kind::TimedOut:
            return "TimedOut";
        case IoError::Kind::UnexpectedEof:
            return "UnexpectedEof";
        case IoError::Kind::WriteZero:
            return "WriteZero";
        case IoError::Kind::ConnectionRefused:
            return "ConnectionRefused";
        case IoError::Kind::NotFound:
            return "NotFound";
        case IoError::Kind::PermissionDenied:
            return "PermissionDenied";
        case IoError::Kind::Other:
            break;
    }
    // Kind::Other and a value outside the enum both end here.
    return "Other";
}

std::string debug_text(const Event& event) {
    return std::visit(
        base::Overloaded{
            [](const Opened&) { return std::string("Opened"); },
            [](const Failed& f) {
                return fmt::format("Failed({}: {})", to_string(f.error.kind), f.error.message);
            },
            [](const Data& d) { return fmt::format("Data({} bytes)", d.bytes.size()); },
            [](const Closed&) { return std::string("Closed"); },
        },
        event);
}

}  // namespace velmarin_wallet::device
