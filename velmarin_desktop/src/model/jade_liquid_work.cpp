// What a Liquid signing on the Jade takes besides the PSET: the blinding secrets that came with
// it, and the issuance data of the assets it pays out in the clear, so that the device can show
// who issued them.
#include <nlohmann/json.hpp>
#include <set>

#include "platform/codec/src/json/codec.h"
#include "velmarin_desktop/src/model/model.h"

namespace velmarin_desktop::model {

namespace {

namespace jade = velmarin_wallet::jade;

// The record's contract for the device's own conversion; a contract that does not read back as
// the same JSON (a number written with a fraction, say) is simply not sent.
std::optional<jade::protocol::AssetInfo> device_asset_info(
    const elements::AssetId& asset, const velmarin_wallet::asset_registry::Issuance& issuance) {
    auto contract = nlohmann::json::parse(codec::json::write(issuance.contract), nullptr, false);
    if (contract.is_discarded()) return std::nullopt;
    return jade::sign::asset_info(asset, contract, issuance.prevout);
}

}  // namespace

std::vector<jade::protocol::AssetInfo> Model::jade_asset_info(WalletId wallet_id,
                                                              const elements::Pset& pset) {
    std::vector<jade::protocol::AssetInfo> out;
    const auto found = wallets.find(wallet_id);
    if (found == wallets.end()) return out;
    // Ordered by the ids' stored bytes, each once.
    std::set<elements::AssetId> assets;
    for (const auto& output : pset.outputs) {
        if (output.asset) assets.insert(*output.asset);
    }
    if (assets.empty()) return out;
    const auto& registry = registry_of(found->second.network).registry;
    for (const auto& asset : assets) {
        const auto* record = registry.get(asset);
        if (record == nullptr || record->flags.any() || !record->issuance) continue;
        if (auto info = device_asset_info(asset, *record->issuance))
            out.push_back(std::move(*info));
    }
    return out;
}

jade_sign::Work Model::jade_liquid_work(WalletId wallet, elements::Pset pset,
                                        velmarin_wallet::zorv_mng::PsetSecrets secrets, bool swap,
                                        Continuation<jade_sign::PsetResult> reply) {
    auto asset_info = jade_asset_info(wallet, pset);
    return jade_sign::Work{jade_sign::Work::SignPset{
        .pset = std::move(pset),
        .input_secrets = std::move(secrets.inputs),
        .output_secrets = std::move(secrets.outputs),
        .asset_info = std::move(asset_info),
        .job = std::nullopt,
        .swap = swap,
        .reply = std::move(reply),
    }};
}

}  // namespace velmarin_desktop::model
