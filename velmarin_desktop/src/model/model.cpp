/*
 * Builds the application state at start-up and holds its small shared helpers. Start-up fills one
 * effect list while the state is assembled, then returns both together; later messages enter
 * through the time-stamping wrapper, which passes them on to the general update. The active wallet
 * is worked out afresh on each call from the stored position.
 */
#include "velmarin_desktop/src/model/model.h"

#include <iterator>

#include "platform/base/src/log.h"

namespace velmarin_desktop::model {

std::pair<std::unique_ptr<Model>, Effects> Model::make(
    dirs::Dirs dirs, std::span<const velmarin_wallet::settings_db::Item> settings_rows,
    velmarin_wallet::server_urls::ServerUrls server_urls,
    std::optional<std::string> system_language) {
    Effects effects;
    auto settings = settings::Settings::from_items(settings_rows);
    // Derived here because the settings are moved into the model below.
    auto proxy = effective_proxy(settings);
    auto icons = icons::Data::make(effects);

    auto model = std::make_unique<Model>();
    model->dirs = std::move(dirs);
    model->settings = std::move(settings);
    model->server_urls = std::move(server_urls);
    model->system_language = std::move(system_language);
    model->proxy = std::move(proxy);
    model->icons = std::move(icons);

    // A copy, so the loop does not depend on the setting staying unchanged while requests are
    // sent.
    const auto paths = model->settings.open_wallets;
    for (const std::string& path : paths) model->send_open_request(path, false, effects);
    return {std::move(model), std::move(effects)};
}

void Model::seed_rng(std::uint64_t seed) {
    rng.seed(seed);
}

Effects Model::update_at(runtime::Msg message, std::chrono::nanoseconds now_elapsed,
                         std::chrono::system_clock::time_point now) {
    // Both times are set before the update, so its handlers see this message's times.
    elapsed = now_elapsed;
    wall_clock = now;
    return update(std::move(message));
}

void Model::show_error(std::string text) {
    VM_LOG_TO("velmarin_desktop::model", base::log::Level::Debug, "reported error: {}", text);
    // Moves the text away, so the log line must come first.
    errors.push_back(std::move(text));
}

std::optional<WalletId> Model::active_wallet_id() const {
    if (wallets.empty()) return std::nullopt;
    // A position in map order, not an id: with wallets 3, 7 and 9, position 1 gives 7.
    const std::size_t position = selected_wallet.value_or(0);
    // A stale selection (past the open wallets) counts as none.
    if (position >= wallets.size()) return wallets.begin()->first;
    return std::next(wallets.begin(), static_cast<std::ptrdiff_t>(position))->first;
}

const wallet::Wallet* Model::active_wallet() const {
    const auto id = active_wallet_id();
    return id ? &wallets.at(*id) : nullptr;
}

}  // namespace velmarin_desktop::model
