/*
 * Translates between the rows of the settings database and the fields of Settings. Reading takes
 * all rows at once and fills a fresh object, row by row. Writing goes through the setters, which
 * first change the field in memory and then queue an effect with the encoded entry, so the object
 * is current at once while the database write happens when the effect is carried out. Each value
 * must be encoded in the form that from_items decodes for the same key.
 */
#include "velmarin_desktop/src/model/settings.h"

#include <utility>

#include "platform/base/src/log.h"
#include "platform/codec/src/compact/codec.h"
#include "platform/codec/src/leb128.h"
#include "velmarin_desktop/src/i18n.h"
#include "velmarin_wallet/src/kv_value.h"

namespace velmarin_desktop::model::settings {

namespace {

constexpr std::string_view kTarget = "velmarin_desktop::model::settings";

void log_invalid(std::string_view entry, const codec::compact::Error& error) {
    VM_LOG_TO(kTarget, base::log::Level::Error, "invalid {} value: {}", entry, error.what());
}

}  // namespace

// Starts from the defaults, so a setting without a row keeps its default. If a key occurred twice,
// the later row would win.
Settings Settings::from_items(std::span<const velmarin_wallet::settings_db::Item> items) {
    Settings settings;
    for (const auto& item : items) {
        const auto key = codec::compact::decode<SettingsKey>(item.k);
        // A tag outside the known set does not decode and its row is skipped, so one foreign entry
        // does not stop the remaining settings from loading.
        if (!key) {
            VM_LOG_TO(kTarget, base::log::Level::Warn, "invalid key: {}", key.error().what());
            continue;
        }
        const base::ByteSpan value(item.v);
        switch (*key) {
            // For this key and the next the presence of the row is the whole information; its
            // value is not looked at.
            case SettingsKey::TermsAccepted:
                settings.terms_accepted = true;
                break;
            case SettingsKey::CountryRestrictionsDismissed:
                settings.country_restrictions_dismissed = true;
                break;
            case SettingsKey::OpenWallets: {
                auto wallets = codec::compact::decode<std::vector<std::string>>(value);
                if (wallets) {
                    settings.open_wallets = std::move(*wallets);
                } else {
                    log_invalid("OpenWallets", wallets.error());
                }
                break;
            }
            case SettingsKey::Currency: {
                auto currency = codec::compact::decode<std::string>(value);
                if (currency) {
                    settings.currency = std::move(*currency);
                } else {
                    log_invalid("Currency", currency.error());
                }
                break;
            }
            case SettingsKey::Proxy: {
                auto proxy = velmarin_wallet::kv_value::decode_extendable<ProxyValue>(value);
                if (proxy) {
                    settings.proxy = std::move(*proxy);
                } else {
                    log_invalid("Proxy", proxy.error());
                }
                break;
            }
            case SettingsKey::Language: {
                auto language = codec::compact::decode<std::string>(value);
                if (language) {
                    // The stored text goes through i18n::find, so a language that is not available
                    // leaves the field empty instead of holding an unusable code. Nothing is
                    // logged in that case.
                    settings.language = i18n::find(*language);
                } else {
                    log_invalid("Language", language.error());
                }
                break;
            }
            case SettingsKey::ElectrumServers: {
                auto servers = velmarin_wallet::electrum_server::Servers::decode(value);
                if (servers) {
                    settings.electrum_servers = std::move(*servers);
                } else {
                    log_invalid("ElectrumServers", servers.error());
                }
                break;
            }
        }
    }
    return settings;
}

void Settings::update(Effects& effects, SettingsKey key, base::Bytes value) {
    base::Bytes key_bytes;
    // Tags below 128 take one byte, so ElectrumServers, tag 6, gets the key byte 0x06. The tags
    // are part of the stored format: renumbering them would attach old rows to other settings.
    codec::write_leb128(key_bytes, static_cast<std::uint32_t>(key));
    effects.push_back(effect::SettingsDb{0, {std::move(key_bytes), std::move(value)}});
}

void Settings::set_currency(Effects& effects, std::string value) {
    currency = std::move(value);
    // Encoded from the field, because the parameter has just been moved from. The other setters
    // follow the same order.
    update(effects, SettingsKey::Currency, codec::compact::encode(*currency));
}

void Settings::set_language(Effects& effects, std::string value) {
    language = std::move(value);
    update(effects, SettingsKey::Language, codec::compact::encode(*language));
}

void Settings::set_proxy(Effects& effects, ProxyValue value) {
    proxy = std::move(value);
    update(effects, SettingsKey::Proxy, codec::compact::encode(*proxy));
}

void Settings::set_electrum_servers(Effects& effects,
                                    velmarin_wallet::electrum_server::Servers servers) {
    electrum_servers = std::move(servers);
    // Servers brings its own encoding, matching the Servers::decode in from_items, instead of the
    // compact codec used for the other values.
    update(effects, SettingsKey::ElectrumServers, electrum_servers.encode());
}

void Settings::update_wallets(Effects& effects, std::vector<std::string> paths) {
    open_wallets = std::move(paths);
    update(effects, SettingsKey::OpenWallets, codec::compact::encode(open_wallets));
}

}  // namespace velmarin_desktop::model::settings
