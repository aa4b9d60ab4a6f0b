/*
 * Decides which SOCKS5 proxy the model uses and reconnects the wallets when that choice changes.
 * The settings come first and the environment variable second; the outcome is kept in the model's
 * proxy member, which the HTTP and PIN requests copy as they are sent. Launch links are handled
 * here too, but only written to the log.
 */
#include <cstdlib>

#include "platform/base/src/log.h"
#include "velmarin_common/src/wallet_connect.h"
#include "velmarin_desktop/src/model/model.h"
#include "velmarin_desktop/src/text.h"

namespace velmarin_desktop::model {

namespace {

constexpr std::string_view kTarget = "velmarin_desktop::model";
constexpr const char* kProxyVariable = "SOCKS_SERVER";

}  // namespace

std::optional<ProxyAddress> effective_proxy(const settings::Settings& settings) {
    return effective_proxy(settings, velmarin_types::proxy_address::system_resolve);
}

// The resolver is a parameter so that a caller can supply its own lookup; the overload above
// passes the system's.
std::optional<ProxyAddress> effective_proxy(
    const settings::Settings& settings, const velmarin_types::proxy_address::Resolver& resolve) {
    if (settings.proxy && settings.proxy->enabled) {
        auto parsed = ProxyAddress::parse(settings.proxy->address, resolve);
        if (parsed) {
            VM_LOG_TO(kTarget, base::log::Level::Info, "using the SOCKS5 proxy {} of the settings",
                      settings.proxy->address);
            return *parsed;
        }
        // An enabled address that does not parse is no final answer: the search goes on with the
        // environment variable.
        VM_LOG_TO(kTarget, base::log::Level::Error, "ignoring the proxy setting {}: {}",
                  text::debug_quoted(std::string_view(settings.proxy->address)),
                  parsed.error().what());
    }
    const char* value = std::getenv(kProxyVariable);
    // An unset, non-UTF-8 or blank variable means no proxy and is passed over silently; other text
    // that fails to parse is logged.
    if (value == nullptr || !text::is_utf8(value)) return std::nullopt;
    const std::string_view trimmed = text::trim(value);
    if (trimmed.empty()) return std::nullopt;
    auto parsed = ProxyAddress::parse(trimmed, resolve);
    if (!parsed) {
        VM_LOG_TO(kTarget, base::log::Level::Error, "ignoring {}={}: {}", kProxyVariable,
                  text::debug_quoted(std::string_view(value)), parsed.error().what());
        return std::nullopt;
    }
    VM_LOG_TO(kTarget, base::log::Level::Info, "using the SOCKS5 proxy {} from {}", trimmed,
              kProxyVariable);
    return *parsed;
}

void Model::apply_proxy(Effects& effects) {
    use_proxy(effective_proxy(settings), effects);
}

void Model::use_proxy(std::optional<ProxyAddress> effective, Effects& effects) {
    // Reopening interrupts each connection, so an unchanged proxy must end here.
    if (effective == proxy) return;
    VM_LOG_TO(kTarget, base::log::Level::Info, "the proxy changed to {}, reconnecting the wallets",
              effective ? effective->to_string() : std::string("no proxy"));
    // Stored before the wallets reopen, so that whatever they start finds the new proxy in the
    // model.
    proxy = std::move(effective);
    reopen_wallets(effects);
}

// A launch link changes nothing: it is only logged.
void Model::app_link(const std::string& url) {
    namespace wallet_connect = velmarin_common::wallet_connect;
    const auto link = wallet_connect::parse_app_link(url);
    if (!link) {
        VM_LOG_TO(kTarget, base::log::Level::Warn, "app link is not understood: {}",
                  link.error().what());
        return;
    }
    VM_LOG_TO(kTarget, base::log::Level::Info, "app link: {} request {}",
              link->link_type == wallet_connect::LinkType::Login ? "Login" : "Sign",
              link->request_id);
}

}  // namespace velmarin_desktop::model
