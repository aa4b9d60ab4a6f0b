// The application settings as the settings database keeps them.
#pragma once

#include <string>

#include "platform/codec/compact/record.h"

namespace velmarin_desktop::model::settings {

// The proxy setting: the address the user typed (host and port joined by a colon, kept while the
// proxy is switched off; empty when none was typed) and whether it is in use. Stored as a
// growable record, read with velmarin_wallet::kv_value::decode_extendable.
struct ProxyValue {
    bool enabled = false;
    std::string address;
    friend bool operator==(const ProxyValue&, const ProxyValue&) = default;
};
constexpr auto compact_record(const ProxyValue*) {
    return codec::compact::record(&ProxyValue::enabled, &ProxyValue::address);
}

}  // namespace velmarin_desktop::model::settings
