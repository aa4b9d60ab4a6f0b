#include <cstdlib>

#include "platform/base/log.h"
#include "velmarin_desktop/model/model.h"
#include "velmarin_desktop/text.h"

namespace velmarin_desktop::model {

namespace {

constexpr std::string_view kTarget = "velmarin_desktop::model";
constexpr const char* kProxyVariable = "SOCKS_SERVER";

}  // namespace

std::optional<ProxyAddress> effective_proxy(const settings::Settings& settings) {
    if (settings.proxy && settings.proxy->enabled) {
        auto parsed = ProxyAddress::parse(settings.proxy->address);
        if (parsed) {
            VM_LOG_TO(kTarget, base::log::Level::Info, "using the SOCKS5 proxy {} of the settings",
                      settings.proxy->address);
            return *parsed;
        }
        VM_LOG_TO(kTarget, base::log::Level::Error, "ignoring the proxy setting {}: {}",
                  text::debug_quoted(std::string_view(settings.proxy->address)), parsed.error().what());
    }
    const char* value = std::getenv(kProxyVariable);
    if (value == nullptr || !text::is_utf8(value)) return std::nullopt;
    const std::string_view trimmed = text::trim(value);
    if (trimmed.empty()) return std::nullopt;
    auto parsed = ProxyAddress::parse(trimmed);
    if (!parsed) {
        VM_LOG_TO(kTarget, base::log::Level::Error, "ignoring {}={}: {}", kProxyVariable,
                  text::debug_quoted(std::string_view(value)), parsed.error().what());
        return std::nullopt;
    }
    VM_LOG_TO(kTarget, base::log::Level::Info, "using the SOCKS5 proxy {} from {}", trimmed,
              kProxyVariable);
    return *parsed;
}

// Stand-in until proxy changes are built: a new setting takes effect at the next start.
void Model::apply_proxy(Effects&) {}

// Stand-in until launch links are built: a link is only logged.
void Model::app_link(const std::string& url) {
    VM_LOG_TO(kTarget, base::log::Level::Info, "app link: {}", text::debug_quoted(std::string_view(url)));
}

}  // namespace velmarin_desktop::model
