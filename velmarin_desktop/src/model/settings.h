// The application settings as the settings database keeps them: one entry per setting, keyed by
// its tag, rewritten whole on every change.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/base/src/bytes.h"
#include "platform/codec/src/compact/enumeration.h"
#include "platform/codec/src/compact/record.h"
#include "velmarin_desktop/src/model/effect.h"
#include "velmarin_wallet/src/electrum_server.h"
#include "velmarin_wallet/src/settings_db.h"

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

// The key of each entry: a varint of this tag (so one byte for every tag here).
enum class SettingsKey : std::uint32_t {
    TermsAccepted = 0,
    OpenWallets = 1,
    Currency = 2,
    Proxy = 3,
    CountryRestrictionsDismissed = 4,
    Language = 5,
    ElectrumServers = 6,
};
constexpr auto compact_enum(const SettingsKey*) {
    return codec::compact::enumeration<SettingsKey>(7);
}

struct Settings {
    bool terms_accepted = false;
    // The open wallets' file paths in ascending wallet-id order, the order they were opened in.
    std::vector<std::string> open_wallets;
    std::optional<std::string> currency;  // none: the portfolio shows "USD"
    std::optional<ProxyValue> proxy;
    bool country_restrictions_dismissed = false;
    std::optional<std::string> language;  // always an available locale
    velmarin_wallet::electrum_server::Servers electrum_servers;

    // The settings held by the database's rows (ascending key order). Rows that do not decode
    // are logged and skipped, leaving that field at its default; never fails.
    static Settings from_items(std::span<const velmarin_wallet::settings_db::Item> items);

    // Appends the write of one entry: request id 0, the tag's key byte and `value`.
    static void update(Effects& effects, SettingsKey key, base::Bytes value);

    // Each setter replaces the value and writes its whole entry.
    void set_currency(Effects& effects, std::string currency);
    void set_language(Effects& effects, std::string language);
    void set_proxy(Effects& effects, ProxyValue proxy);
    void set_electrum_servers(Effects& effects, velmarin_wallet::electrum_server::Servers servers);
    void update_wallets(Effects& effects, std::vector<std::string> paths);

    friend bool operator==(const Settings&, const Settings&) = default;
};

}  // namespace velmarin_desktop::model::settings
