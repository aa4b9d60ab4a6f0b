// Registry records made in the tests: contracts whose asset ids the tests derive themselves, so
// that the records verify (the vector records anchor the derivation itself).
#pragma once

#include <string>

#include "platform/codec/src/json/codec.h"
#include "platform/elements/src/issuance.h"
#include "velmarin_wallet/src/asset_registry/verify.h"

namespace velmarin_wallet::asset_registry::testing {

inline const bitcoin::OutPoint kPrevout{
    bitcoin::Txid::parse("104d7e80058e4a1830825ae825ec50366354b599e3dc70b3401c9043fbe53010")
        .value(),
    1};

inline Time at(std::int64_t secs) {
    return Time(std::chrono::seconds(secs));
}

// An asset of the given name with a contract that derives its id.
struct MadeAsset {
    Json contract;
    AssetId id;

    explicit MadeAsset(std::string name, std::uint32_t vout = 1) {
        contract =
            codec::json::read<Json>(R"({"name":")" + name +
                                    R"(","precision":2,"entity":{"domain":"d.io"},"ticker":"TK"})")
                .value();
        prevout = {kPrevout.txid, vout};
        id = elements::issued_asset_id(elements::asset_entropy(prevout, contract_hash(contract)));
    }

    // The service's record, with `extra` members added at its end.
    std::string record(std::string_view extra = {}) const {
        return R"({"asset_id":")" + id.to_string() + R"(","contract":)" +
               codec::json::write(contract) + R"(,"issuance_prevout":{"txid":")" +
               prevout.txid.to_string() + R"(","vout":)" + std::to_string(prevout.vout) + "}" +
               std::string(extra) + "}";
    }
    std::string icon_href(const IconHash& hash) const {
        return "/v2/assets/" + id.to_string() + "/icon/" + hash.to_string() + ".png";
    }
    std::string record_with_icon(const IconHash& hash) const {
        return record(R"(,"icon":{"href":")" + icon_href(hash) + "\"}");
    }

    bitcoin::OutPoint prevout;
};

}  // namespace velmarin_wallet::asset_registry::testing
