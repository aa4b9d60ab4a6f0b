#include "velmarin_wallet/src/asset_registry/verify.h"

#include <fmt/format.h>

#include <vector>

#include "platform/codec/src/json/codec.h"
#include "platform/codec/src/utf8.h"
#include "platform/crypto/src/hash.h"
#include "velmarin_wallet/src/asset_registry/records.h"

namespace velmarin_wallet::asset_registry {

Json sorted(const Json& value) {
    return codec::json::sorted(value);
}

elements::ContractHash contract_hash(const Json& contract) {
    const std::string text = codec::json::write(codec::json::sorted(contract));
    return elements::ContractHash(crypto::sha256(base::to_bytes(text)).bytes);
}

std::expected<Issued, std::string> verify_issuance(const AssetId& asset_id, const Json& contract,
                                                   const bitcoin::OutPoint& prevout) {
    if (!contract.is_object()) return std::unexpected("the contract is not an object");
    Json sorted_contract = codec::json::sorted(contract);
    const std::string text = codec::json::write(sorted_contract);
    // The text is the writer's own and always reads back, so hashing it cannot fail.
    const elements::ContractHash hash(crypto::sha256(base::to_bytes(text)).bytes);
    const AssetId derived = elements::issued_asset_id(elements::asset_entropy(prevout, hash));
    if (derived != asset_id) {
        return std::unexpected(
            fmt::format("the contract and the issuance prevout derive {}, not {}",
                        derived.to_string(), asset_id.to_string()));
    }
    auto fields = read_contract(text);
    if (!fields) return std::unexpected("bad contract fields: " + fields.error());
    if (fields->precision > AssetPrecision::kMax) {
        return std::unexpected(fmt::format("bad precision {}", fields->precision));
    }
    if (codec::trim_white_space(fields->name).empty()) return std::unexpected("empty name");
    std::optional<std::string> ticker = std::move(fields->ticker);
    if (ticker && ticker->empty()) ticker.reset();
    return Issued{std::move(fields->name),
                  std::move(fields->entity.domain),
                  std::move(ticker),
                  std::move(sorted_contract),
                  prevout,
                  fields->precision};
}

std::expected<void, std::string> verify_stored(const AssetId& asset_id, const AssetMeta& meta,
                                               const Issuance& issuance) {
    if (meta.asset_id != asset_id) {
        return std::unexpected("the record is about another asset " + meta.asset_id.to_string());
    }
    auto issued = verify_issuance(asset_id, issuance.contract, issuance.prevout);
    if (!issued) return std::unexpected(issued.error());
    std::vector<std::string_view> differ;
    if (issued->name != meta.name) differ.push_back("name");
    if (issued->ticker != meta.ticker) differ.push_back("ticker");
    if (issued->precision != meta.precision.value()) differ.push_back("precision");
    if (issued->domain != meta.domain) differ.push_back("domain");
    if (!differ.empty()) {
        return std::unexpected(fmt::format("the {} of the record is not the one of its contract",
                                           fmt::join(differ, ", ")));
    }
    return {};
}

}  // namespace velmarin_wallet::asset_registry
