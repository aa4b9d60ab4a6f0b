/*
 * Reads the JSON record of one asset and turns it into an AssetMeta once its issuance has been
 * verified. The tables and read_json tell the codec the shape of the record and of the contract,
 * while read_record and read_contract reduce the codec's failures to text. accept_record brings
 * the parts together: it reads the record, compares the id, verifies contract and prevout, and
 * then adds icon and flags. Nothing partial comes back from a failed step.
 */
#include "velmarin_wallet/src/asset_registry/records.h"

#include "platform/base/src/hex.h"
#include "platform/codec/src/json/codec.h"
#include "velmarin_api/src/chain_values.h"
#include "velmarin_wallet/src/asset_registry/verify.h"

namespace velmarin_wallet::asset_registry {

// An object with two members here, unlike the snapshot, which stores a prevout as one text.
constexpr auto json_record(const Prevout*) {
    using codec::json::field;
    return codec::json::record<Prevout>("Prevout", field("txid", &Prevout::txid),
                                        field("vout", &Prevout::vout));
}

constexpr auto json_record(const IconRef*) {
    return codec::json::record<IconRef>("IconRef", codec::json::field("href", &IconRef::href));
}

// Not called json_record, because Admin has its own read_json, which uses this table for the
// object form. The defaults let either member be absent.
constexpr auto admin_table() {
    using codec::json::field;
    return codec::json::record<Admin>("Admin", field("malicious", &Admin::malicious).defaulted(),
                                      field("delisted", &Admin::delisted).defaulted());
}

// As a record, except that the array form may end before either member: both have defaults.
bool read_json(codec::json::Reader& r, Admin& admin) {
    constexpr auto table = admin_table();
    // peek does not consume anything, so read_record still sees the whole value and reports what
    // is neither an array nor a fitting object.
    if (r.peek() != codec::json::Reader::Next::Array) {
        return codec::json::detail::read_record(r, admin, table, {"struct", {}, "Admin"});
    }
    if (!r.begin_array({})) return false;
    // The array form has no names, so this order is its meaning: [true] sets malicious alone,
    // [false, true] sets delisted, and [] changes neither.
    bool* members[] = {&admin.malicious, &admin.delisted};
    for (bool* member : members) {
        bool more = false;
        if (!r.next_element(more)) return false;
        if (!more) return true;
        if (!codec::json::read_value(r, *member)) return false;
    }
    // Reached once both elements are read, with the end of the array still to consume. In the
    // early return above, next_element has already met that end.
    return r.end_array();
}

constexpr auto json_record(const Record*) {
    using codec::json::field;
    return codec::json::record<Record>(
        "Record", field("asset_id", &Record::asset_id), field("contract", &Record::contract),
        field("issuance_prevout", &Record::issuance_prevout), field("icon", &Record::icon),
        field("status", &Record::status), field("admin", &Record::admin));
}

constexpr auto json_record(const Entity*) {
    return codec::json::record<Entity>("Entity", codec::json::field("domain", &Entity::domain));
}

constexpr auto json_record(const Contract*) {
    using codec::json::field;
    return codec::json::record<Contract>(
        "Contract", field("name", &Contract::name), field("precision", &Contract::precision),
        field("ticker", &Contract::ticker), field("entity", &Contract::entity));
}

std::expected<Record, std::string> read_record(std::string_view json) {
    auto record = codec::json::read<Record>(json);
    if (!record) return std::unexpected(record.error().what());
    return std::move(*record);
}

std::expected<Contract, std::string> read_contract(std::string_view json) {
    auto contract = codec::json::read<Contract>(json);
    if (!contract) return std::unexpected(contract.error().what());
    return std::move(*contract);
}

// Accepts exactly "/v2/assets/<asset id>/icon/<64 hex digits>.png". As the id is part of the
// prefix, a path to another asset's icon gives none.
std::optional<IconHash> icon_from_href(std::string_view href, const AssetId& asset_id) {
    const std::string prefix = "/v2/assets/" + asset_id.to_string() + "/icon/";
    constexpr std::string_view kSuffix = ".png";
    if (!href.starts_with(prefix)) return std::nullopt;
    std::string_view rest = href.substr(prefix.size());
    if (rest.size() < kSuffix.size() || !rest.ends_with(kSuffix)) return std::nullopt;
    auto hash = IconHash::from_hex(rest.substr(0, rest.size() - kSuffix.size()));
    if (!hash) return std::nullopt;
    // Only the canonical lower-case form names the file the registry will fetch.
    if (prefix + hash->to_string() + std::string(kSuffix) != href) return std::nullopt;
    return hash;
}

std::expected<AssetMeta, std::string> accept_record(const AssetId& asset_id, std::string_view body,
                                                    std::optional<std::string> last_modified,
                                                    Time now) {
    auto record = read_record(body);
    if (!record) return std::unexpected("bad record: " + record.error());
    // verify_issuance is given the requested id, not the record's, so this is the one place where
    // the id the record claims is examined.
    if (record->asset_id != asset_id) {
        return std::unexpected("record is about another asset " + record->asset_id.to_string());
    }
    // The field may be absent in a record that reads well, but an asset id is derived from the
    // spent output and the contract, so without it there is nothing to check against.
    if (!record->issuance_prevout) {
        return std::unexpected("no issuance prevout, the asset id cannot be verified");
    }
    const bitcoin::OutPoint prevout{record->issuance_prevout->txid, record->issuance_prevout->vout};
    // Name, ticker, precision, domain and contract are taken from this result from here on, not
    // from the record. Icon and flags come from the record itself and are not covered by the asset
    // id.
    auto issued = verify_issuance(asset_id, record->contract, prevout);
    if (!issued) return std::unexpected(issued.error());
    // The precision is 8 or less here: verify_issuance tested it.
    const auto precision = AssetPrecision::try_from(issued->precision).value_or(AssetPrecision{});
    std::optional<IconHash> icon;
    // An href of another form only leaves the icon empty; the record is still accepted.
    if (record->icon) icon = icon_from_href(record->icon->href, asset_id);
    const Admin admin = record->admin.value_or(Admin{});
    // Designated initialisers must follow the order in which AssetMeta declares its members. The
    // status comparison is exact, so an absent status or any other text leaves deregistered false.
    return AssetMeta{
        .asset_id = asset_id,
        .name = std::move(issued->name),
        .ticker = std::move(issued->ticker),
        .precision = precision,
        .domain = std::move(issued->domain),
        .icon = icon,
        .flags = {.malicious = admin.malicious,
                  .delisted = admin.delisted,
                  .deregistered = record->status == "deregistered"},
        .fetched_at = now,
        .last_modified = std::move(last_modified),
        .issuance = Issuance{std::move(issued->contract), prevout},
    };
}

}  // namespace velmarin_wallet::asset_registry
