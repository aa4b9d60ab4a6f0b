// The Electrum page: the form's rules, a test or a save of the four servers through the account
// managers, their answers, and the page's rows.
#include <array>
#include <chrono>
#include <string>
#include <utility>

#include "generated/velmarin_desktop/model_texts.h"
#include "platform/base/src/assert.h"
#include "platform/base/src/log.h"
#include "platform/base/src/overloaded.h"
#include "platform/bitcoin/src/block_header.h"
#include "platform/codec/src/utf8.h"
#include "platform/elements/src/network.h"
#include "velmarin_desktop/src/model/model.h"
#include "velmarin_desktop/src/model/settings_dialog.h"
#include "velmarin_desktop/src/model/settings_dialog/internal.h"
#include "velmarin_desktop/src/text.h"

namespace velmarin_desktop::model::settings_dialog::electrum {

namespace {

// Checks the servers entered on the Electrum page by asking them for their chain's first block,
// and stores them on a save. `check` turns the form into a server map and a queue, `start_run`
// marks the page and sends the queue, and each answer comes back through `checked`, which counts
// down to the end of the run. The run's state lives in the page, while its id comes from a counter
// on the model, so an answer that outlives its page or run matches nothing and is dropped.
// `electrum_rows` builds the rows from the stored servers and the page's statuses.
constexpr std::string_view kTarget = "velmarin_desktop::model::settings_dialog::electrum";
// Long enough for a server behind Tor.
constexpr std::chrono::seconds kCheckTimeout{20};

namespace es = velmarin_wallet::electrum_server;
using es::Preset;

// The order is a contract: the index in the form's answer and in the view's row is a position in
// these arrays. Reordering one changes which server a picked index names.
constexpr std::array<Preset, 2> kLiquidPresets{Preset::Default, Preset::Explorer};
constexpr std::array<Preset, 2> kBitcoinPresets{Preset::Default, Preset::Explorer};
// Signet replaces the second entry here, so index 1 means Explorer on mainnet but TestnetExplorer
// on the test network.
constexpr std::array<Preset, 2> kBitcoinTestPresets{Preset::Default, Preset::TestnetExplorer};

// The four rows of the page, in their order.
constexpr std::array<Key, 4> kRows{
    Key{Network::Mainnet, Chain::Liquid}, Key{Network::Mainnet, Chain::Bitcoin},
    Key{Network::Testnet, Chain::Liquid}, Key{Network::Testnet, Chain::Bitcoin}};

// Folds ASCII capitals only, which is enough for this suffix. "X.ONION" gives the tail ".ONION",
// which matches once lowered; "onion" is shorter than the six characters of the suffix and fails
// at once, before `substr` could be given a wrapped position.
bool ends_with_onion(std::string_view host) {
    constexpr std::string_view kOnion = ".onion";
    if (host.size() < kOnion.size()) return false;
    const std::string_view tail = host.substr(host.size() - kOnion.size());
    for (std::size_t i = 0; i < kOnion.size(); ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kOnion[i]) return false;
    }
    return true;
}

// Regtest carries its own parameters, so its first block is read from the network value; the other
// networks take theirs from the fixed table.
elements::BlockHash liquid_genesis(Network network) {
    const auto chain = velmarin_wallet::network::zorv_network(network);
    if (const auto* regtest = std::get_if<zorv_common::network::Regtest>(&chain.kind)) {
        return regtest->params.genesis_block_hash;
    }
    return elements::network_params(chain.elements_network()).genesis_block_hash;
}

// The Bitcoin chain a network's wallets follow: the test network is Signet.
bitcoin::BlockHash bitcoin_genesis(Network network) {
    switch (network) {
        case Network::Mainnet:
            return bitcoin::genesis_block_hash(bitcoin::Network::Bitcoin);
        case Network::Testnet:
            return bitcoin::genesis_block_hash(bitcoin::Network::Signet);
        case Network::Regtest:
            break;
    }
    return bitcoin::genesis_block_hash(bitcoin::Network::Regtest);
}

// A manager's answer to a check: the server's first block decides whether it is on the chain.
template <class Answer, class Result, class Hash>
Outcome outcome_of(const Result& result, const Hash& genesis) {
    // A failed request keeps its own text, which `checked` later puts into the translated message.
    // Reaching a server of another chain is not a failed request and gets its own outcome.
    if (!result) return outcome::Failed{result.error().what()};
    const auto* answer = std::get_if<Answer>(&*result);
    VM_ASSERT(answer != nullptr, "unexpected response");
    if (answer->genesis == genesis) return outcome::Reached{answer->height};
    return outcome::OtherChain{};
}

struct Queued {
    Key key;
    es::Address address;
};

// Takes `saving` only for a save; without it the run is a test and stores nothing. Callers pass a
// queue with at least one entry, since a run with nothing pending would get no answer to end it.
void start_run(Model& model, page::Electrum& page, std::optional<es::Servers> saving,
               const std::vector<Queued>& queue, Effects& effects) {
    // Counted on the model and not on the page, so a page closed and opened again cannot reuse the
    // id of a run still being answered.
    const std::uint64_t id = ++model.electrum_check_id;
    for (const Queued& q : queue) page.statuses[q.key] = ui::ElectrumChecking{};
    // The full count and the state are set before the first request goes out. An answer arriving
    // during the sending loop then finds its run, and cannot end it while others are still to be
    // sent.
    const auto pending = static_cast<std::uint32_t>(queue.size());
    if (saving) {
        page.check = check_state::Saving{std::move(*saving), id, pending};
    } else {
        page.check = check_state::Testing{id, pending};
    }
    for (const Queued& q : queue)
        send_check(model, id, q.key.first, q.key.second, q.address, effects);
}

}  // namespace

// The spans point into arrays of static storage, so a caller may hold them for as long as it
// likes.
std::span<const Preset> presets(Network network, Chain chain) {
    if (network == Network::Regtest) return {};
    if (chain == Chain::Liquid) return kLiquidPresets;
    return network == Network::Testnet ? std::span<const Preset>(kBitcoinTestPresets)
                                       : std::span<const Preset>(kBitcoinPresets);
}

// Returns views of string literals, which stay valid for the whole program. The word order differs
// by chain: the network follows "Liquid" but precedes "Bitcoin".
std::string_view chain_label(Network network, Chain chain) {
    const bool liquid = chain == Chain::Liquid;
    switch (network) {
        case Network::Mainnet:
            return liquid ? "Liquid" : "Bitcoin";
        case Network::Testnet:
            return liquid ? "Liquid Testnet" : "Testnet Bitcoin";
        case Network::Regtest:
            break;
    }
    return liquid ? "Liquid Regtest" : "Regtest Bitcoin";
}

std::expected<es::Address, std::string> custom_server(const ui::ElectrumCustom& custom, Chain chain,
                                                      bool have_proxy) {
    std::string_view host = text::trim(custom.host);
    if (host.empty()) return std::unexpected(texts::settings::electrum::host_missing());
    // Takes the brackets off an IPv6 literal, so "[::1]" goes on as "::1". The size test keeps a
    // lone "[" from counting as both ends, and "[]" leaves nothing, which is reported as a missing
    // host.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
        if (host.empty()) return std::unexpected(texts::settings::electrum::host_missing());
    }
    if (host.find("://") != std::string_view::npos) {
        return std::unexpected(texts::settings::electrum::host_scheme());
    }
    if (host.find('/') != std::string_view::npos || has_white_space(host)) {
        return std::unexpected(texts::settings::electrum::host_invalid());
    }
    // Read only once the host has passed, so a form with both fields wrong reports the host first.
    // "+50001" gives 50001, while "0" and "65536" are refused.
    const auto port = parse_port(text::trim(custom.port));
    if (!port) return std::unexpected(texts::settings::proxy::port_invalid());
    es::Address address{std::string(host), *port, custom.tls};
    // No certificate names an IP address, so a Liquid server cannot be checked that way.
    if (chain == Chain::Liquid && address.tls && address.host_is_ip()) {
        return std::unexpected(texts::settings::electrum::tls_needs_name());
    }
    // Compared without regard to case: "X.ONION" must not reach ordinary DNS either.
    if (ends_with_onion(address.host) && !have_proxy) {
        return std::unexpected(texts::settings::electrum::onion_needs_proxy());
    }
    return address;
}

void check(Model& model, const std::vector<ui::ElectrumServerInput>& servers, bool save,
           Effects& effects) {
    auto* page = page_if<page::Electrum>(model);
    // While a run is going on, a further test or save is dropped, so the servers being saved
    // cannot change under the checks already sent.
    if (page == nullptr || !std::holds_alternative<check_state::Idle>(page->check)) return;
    const es::Servers& current = model.settings.electrum_servers;
    // Starts as a copy of the stored map, so a row the form does not send keeps its server.
    es::Servers next = current;
    std::vector<Queued> queue;
    bool had_error = false;
    for (const ui::ElectrumServerInput& input : servers) {
        if (input.network == Network::Regtest) {
            VM_LOG_TO(kTarget, base::log::Level::Error, "no Electrum server can be picked for {}",
                      velmarin_wallet::network::to_string(input.network));
            continue;
        }
        const Key key{input.network, input.chain};
        // An old result says nothing about the server now entered. It goes even when this row ends
        // up needing no check.
        page->statuses.erase(key);
        std::optional<std::string> error;
        if (input.selected) {
            const auto offered = presets(input.network, input.chain);
            // The index comes from the form and is tested before it is used; an index equal to the
            // number of presets is already out of range.
            if (*input.selected >= offered.size()) {
                error = "no preset " + std::to_string(*input.selected);
            } else {
                const Preset preset = offered[*input.selected];
                next.set(input.network, input.chain, preset);
                // A save stores a preset without asking its server; only a test queues it. Saving
                // three presets and one new custom server therefore starts a run with one check
                // pending.
                if (!save) {
                    auto address = es::preset_address(input.network, input.chain, preset);
                    VM_ASSERT(address.has_value(), "every offered preset has an address");
                    queue.push_back({key, std::move(*address)});
                }
            }
        } else {
            auto address = custom_server(input.custom, input.chain, model.proxy.has_value());
            if (!address) {
                error = std::move(address.error());
            } else {
                // A save does not ask again for a custom server equal to the stored one, so an
                // unreachable server already in use does not keep the other rows from being saved.
                // A test asks regardless.
                const bool unchanged =
                    save && current.get(input.network, input.chain) == es::Server{*address};
                next.set(input.network, input.chain, *address);
                if (!unchanged) queue.push_back({key, std::move(*address)});
            }
        }
        // The loop goes on after an error, so one pass shows the errors of all rows.
        if (error) {
            page->statuses[key] = ui::ElectrumFailed{std::move(*error)};
            had_error = true;
        }
    }
    // A save is all or nothing: one bad row stops it before any request is sent. A test still runs
    // for the rows that passed the rules.
    if (save) {
        if (had_error) return;
        // Nothing has to be asked, so the servers are stored at once. Assigning the menu destroys
        // the page that `page` points to, so nothing may use it afterwards.
        if (queue.empty()) {
            model.set_electrum_servers(std::move(next), effects);
            model.settings_dialog = page::Menu{};
            return;
        }
        start_run(model, *page, std::move(next), queue, effects);
        return;
    }
    if (!queue.empty()) start_run(model, *page, std::nullopt, queue, effects);
}

// The continuations capture the id and network by value and look the page up again through
// `checked`, because the page may be gone when the answer comes. The branch taken fixes the chain,
// which also decides the genesis hash compared.
void send_check(Model& model, std::uint64_t check_id, Network network, Chain chain,
                const es::Address& address, Effects& effects) {
    namespace zm = velmarin_wallet::zorv_mng;
    namespace bm = velmarin_wallet::bdk_mng;
    if (chain == Chain::Liquid) {
        model.send_zorv_request(
            zm::request::CheckElectrum{
                zm::ElectrumParams{address.liquid_url(), kCheckTimeout, model.proxy}},
            [check_id, network](Model& m, Effects& e, zm::Result result) {
                auto outcome =
                    outcome_of<zm::response::CheckElectrum>(result, liquid_genesis(network));
                checked(m, check_id, network, Chain::Liquid, std::move(outcome), e);
            },
            effects);
        return;
    }
    // This manager takes the timeout in milliseconds, so the 20 seconds become 20000.
    model.send_bdk_request(
        bm::request::CheckElectrum{bm::ElectrumParams{
            address.bitcoin_url(), std::chrono::milliseconds(kCheckTimeout), model.proxy}},
        [check_id, network](Model& m, Effects& e, bm::Result result) {
            auto outcome =
                outcome_of<bm::response::CheckElectrum>(result, bitcoin_genesis(network));
            checked(m, check_id, network, Chain::Bitcoin, std::move(outcome), e);
        },
        effects);
}

void checked(Model& model, std::uint64_t check_id, Network network, Chain chain, Outcome outcome,
             Effects& effects) {
    auto* page = page_if<page::Electrum>(model);
    if (page == nullptr) return;
    auto* testing = std::get_if<check_state::Testing>(&page->check);
    auto* saving = std::get_if<check_state::Saving>(&page->check);
    // Run 5's late answer must not touch run 6: it would lower the wrong count and overwrite a row
    // being checked. An idle page has neither state and drops the answer too.
    if (!(testing && testing->check_id == check_id) && !(saving && saving->check_id == check_id)) {
        return;
    }
    std::uint32_t& pending = testing ? testing->pending : saving->pending;
    // The count is unsigned, and lowering it from zero would wrap to a huge number and leave the
    // run without an end.
    if (pending > 0) --pending;
    page->statuses[Key{network, chain}] = std::visit(
        base::Overloaded{
            [](const outcome::Reached& r) -> ui::ElectrumStatus {
                return ui::ElectrumConnected{r.height};
            },
            [&](const outcome::OtherChain&) -> ui::ElectrumStatus {
                return ui::ElectrumFailed{
                    texts::settings::electrum::other_chain({.chain = chain_label(network, chain)})};
            },
            [](const outcome::Failed& f) -> ui::ElectrumStatus {
                return ui::ElectrumFailed{texts::settings::electrum::unreachable({.err = f.text})};
            },
        },
        outcome);
    // With three checks the count goes 3, 2, 1, 0, and only the last answer gets past this line,
    // whichever server it came from.
    if (pending > 0) return;
    // Moved out first, because the next assignment destroys the Saving state and with it the
    // servers and the count that `pending` refers to.
    std::optional<es::Servers> to_store;
    if (saving) to_store = std::move(saving->servers);
    // Idle again before the result is judged, so a save that failed leaves the page ready for
    // another try with its statuses still showing.
    page->check = check_state::Idle{};
    if (!to_store) return;
    // Judged over the statuses on the page and not over this last answer alone, so an earlier
    // failure in the run also blocks the store.
    const bool all_passed = std::ranges::none_of(page->statuses, [](const auto& entry) {
        return std::holds_alternative<ui::ElectrumFailed>(entry.second);
    });
    if (!all_passed) return;
    model.set_electrum_servers(std::move(*to_store), effects);
    model.settings_dialog = page::Menu{};
}

}  // namespace velmarin_desktop::model::settings_dialog::electrum

namespace velmarin_desktop::model::settings_dialog {

// Shows what is stored, not what a running save is about to store.
std::vector<ui::ElectrumServerRow> electrum_rows(const Model& model, const page::Electrum& page) {
    namespace es = velmarin_wallet::electrum_server;
    std::vector<ui::ElectrumServerRow> rows;
    for (const auto& [network, chain] : electrum::kRows) {
        ui::ElectrumServerRow row;
        row.network = network;
        row.chain = chain;
        const auto offered = electrum::presets(network, chain);
        for (const es::Preset preset : offered) {
            const auto address = es::preset_address(network, chain, preset);
            VM_ASSERT(address.has_value(), "every offered preset has an address");
            row.presets.push_back(
                ui::ElectrumPreset{std::string(es::preset_label(preset)), address->host_port()});
        }
        const es::Server chosen = model.settings.electrum_servers.get(network, chain);
        if (const auto* custom = std::get_if<es::Address>(&chosen)) {
            row.host = custom->host;
            row.port = std::to_string(custom->port);
            row.tls = custom->tls;
        } else {
            // The index is the preset's distance from the start of the list, so the second entry
            // gives 1. A stored preset that the list does not offer shows as the first one.
            const auto at = std::ranges::find(offered, std::get<es::Preset>(chosen));
            row.selected =
                at == offered.end() ? 0 : static_cast<std::uint32_t>(at - offered.begin());
            // With a preset chosen, host and port stay as the row's defaults and TLS starts
            // switched on for a custom server typed next.
            row.tls = true;
        }
        // A row without a status was not checked on this page, and its status field keeps its
        // default.
        if (const auto found = page.statuses.find({network, chain}); found != page.statuses.end()) {
            row.status = found->second;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace velmarin_desktop::model::settings_dialog
