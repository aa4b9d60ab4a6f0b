// The payjoin service's part of a send: which assets it takes as fee, asked when the wallet's
// trading-server session connects, and the fee offer a send page asks for, which runs out after
// five minutes.
#include <fmt/format.h>

#include "platform/base/src/log.h"
#include "velmarin_desktop/src/model/model.h"
#include "velmarin_wallet/src/payjoin.h"

namespace velmarin_desktop::model {

namespace {

constexpr std::string_view kTarget = "velmarin_desktop::model::payjoin";
namespace payjoin = velmarin_wallet::payjoin;
namespace http = velmarin_wallet::http;

// An offer is good for this long after it arrives.
constexpr std::chrono::seconds kOfferLifetime{300};

http::HttpRequest post(const std::string& url, codec::json::RawValue body) {
    http::HttpRequest request;
    request.url = url;
    request.json = std::move(body);
    request.timeout = payjoin::kTimeout;
    request.method = http::HttpMethod::Post;
    return request;
}

std::string asset_list(const std::vector<elements::AssetId>& assets) {
    std::vector<std::string> ids;
    ids.reserve(assets.size());
    for (const auto& asset : assets) ids.push_back(asset.to_string());
    return fmt::format("[{}]", fmt::join(ids, ", "));
}

}  // namespace

void Model::load_payjoin_assets(WalletId wallet_id, Effects& effects) {
    const auto found = wallets.find(wallet_id);
    if (found == wallets.end()) return;
    send_http_request(
        post(found->second.payjoin_url, payjoin::accepted_assets_request()),
        [wallet_id](Model& m, Effects&, JsonResult result) {
            std::vector<elements::AssetId> assets;
            if (!result) {
                VM_LOG_TO(kTarget, base::log::Level::Warn, "loading the payjoin assets failed: {}",
                          result.error());
            } else if (auto accepted = payjoin::accepted_assets(*result); !accepted) {
                VM_LOG_TO(kTarget, base::log::Level::Warn, "loading the payjoin assets failed: {}",
                          accepted.error().what());
            } else {
                assets = std::move(*accepted);
            }
            VM_LOG_TO(kTarget, base::log::Level::Debug, "payjoin assets: {}", asset_list(assets));
            // A failure empties an earlier list too: the service may no longer take those.
            if (const auto open = m.wallets.find(wallet_id); open != m.wallets.end()) {
                open->second.payjoin_assets = std::move(assets);
            }
        },
        effects);
}

void Model::start_payjoin(WalletId wallet_id, elements::AssetId fee_asset, Effects& effects) {
    const auto found = wallets.find(wallet_id);
    if (found == wallets.end()) return;
    const auto network = found->second.network;
    send_http_request(
        post(found->second.payjoin_url, payjoin::start_request(fee_asset, payjoin::kClientName)),
        [wallet_id, network, fee_asset](Model& m, Effects& e, JsonResult answer) {
            std::expected<payjoin::Order, std::string> offer = std::unexpected(std::string());
            if (!answer) {
                offer = std::unexpected(std::move(answer.error()));
            } else if (auto checked = payjoin::start(network, fee_asset, *answer); !checked) {
                offer = std::unexpected(checked.error().what());
            } else {
                offer = std::move(*checked);
            }
            // An offer for a page that is gone, or that now belongs to another wallet, is of no
            // use to anybody: it gets no timer either.
            if (!m.send_tx || m.send_tx->wallet_id != wallet_id) return;
            std::optional<std::string> order_id;
            if (offer) order_id = offer->order_id;
            m.process_send_tx(m.send_tx->payjoin_started(m.wallets, std::move(offer)), e);
            // The offer runs out whatever the page made of it; a later review uses another one.
            if (!order_id) return;
            m.send_timer(
                kOfferLifetime,
                [wallet_id, order_id = std::move(*order_id)](Model& m2, Effects& e2) {
                    if (!m2.send_tx || m2.send_tx->wallet_id != wallet_id) return;
                    m2.process_send_tx(m2.send_tx->payjoin_expired(order_id), e2);
                },
                e);
        },
        effects);
}

}  // namespace velmarin_desktop::model
