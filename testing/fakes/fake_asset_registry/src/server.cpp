/*
 * Answers HTTP requests for registry records and icons from a map of assets in memory, spoiling an
 * answer where the asset's fault asks for it. Records are stored without their icon link; each
 * record request parses the stored text afresh, applies the fault and adds the link, status and
 * admin flags, so a changed asset shows in the next answer. The link and the path that the icon is
 * served under are both worked out from the icon's SHA-256, in two places that must stay in step.
 * One mutex guards the assets and the Last-Modified text.
 */
#include "testing/fakes/fake_asset_registry/src/server.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/base/src/hex.h"
#include "platform/codec/src/base64.h"
#include "platform/codec/src/json/codec.h"
#include "platform/codec/src/json/ordered_value.h"
#include "platform/crypto/src/hash.h"
#include "platform/elements/src/issuance.h"

namespace fake_asset_registry {

namespace {

using codec::json::OrderedValue;

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("can't read " + path.string());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The value must hold an object; std::get throws for any other kind.
OrderedValue::Object& members(OrderedValue& value) {
    return std::get<OrderedValue::Object>(value.value);
}

// The pointer leads into the object's own member list, so adding or removing a member there can
// leave it dangling. If a key is repeated, the first one is found.
OrderedValue* member(OrderedValue& object, std::string_view key) {
    for (auto& m : members(object)) {
        if (m.key == key) return &m.value;
    }
    return nullptr;
}

void set_member(OrderedValue& object, std::string key, OrderedValue value) {
    // An existing member is replaced where it stands, so the order of the record's members is
    // kept; a new one goes to the end.
    if (OrderedValue* existing = member(object, key)) {
        *existing = std::move(value);
        return;
    }
    members(object).push_back({std::move(key), std::move(value)});
}

// The icon's bytes as the fault serves them.
base::Bytes served_icon(const base::Bytes& icon, Fault fault) {
    // One byte more than 1 MiB: 1024 * 1024 + 1 = 1048577.
    if (fault == Fault::HugeIcon) return base::Bytes(1048577, 0x42);
    if (fault == Fault::WrongIconBytes) {
        base::Bytes other = icon;
        other.push_back(0);
        return other;
    }
    return icon;
}

std::string icon_hash(const base::Bytes& bytes) {
    return base::to_hex(crypto::sha256(bytes).span());
}

}  // namespace

// The name goes into the JSON text unescaped, so it must hold no quotes, backslashes or control
// characters. The issuance txid is the same for each record, so two records with one name need
// different vouts to get different ids.
MadeRecord make_record(std::string_view name, std::uint32_t vout) {
    const std::string contract = R"({"entity":{"domain":"d.io"},"name":")" + std::string(name) +
                                 R"(","precision":2,"ticker":"MADE"})";
    // Members in key order already: the issuer's hash is the SHA-256 of this text.
    const elements::ContractHash hash(crypto::sha256(base::to_bytes(contract)).bytes);
    const bitcoin::OutPoint prevout{
        bitcoin::Txid::parse("104d7e80058e4a1830825ae825ec50366354b599e3dc70b3401c9043fbe53010")
            .value(),
        vout};
    const std::string id =
        elements::issued_asset_id(elements::asset_entropy(prevout, hash)).to_string();
    // The contract is embedded exactly as it was hashed, so a reader that hashes this member's
    // text gets the id's contract hash.
    return {id, R"({"asset_id":")" + id + R"(","contract":)" + contract +
                    R"(,"issuance_prevout":{"txid":")" + prevout.txid.to_string() + R"(","vout":)" +
                    std::to_string(vout) + "}}"};
}

Server::Server() {
    // The handler keeps a pointer to this object. http_ is the last member declared, so it is
    // destroyed first, while the mutex and the assets that the handler uses still exist.
    http_.handle([this](const fake_http::Request& request) { return answer(request); });
}

void Server::add_vector_asset(const std::filesystem::path& db, std::string_view asset_id) {
    const std::string id(asset_id);
    Asset asset;
    // Records lie in directories named by the first two characters of the id: "ab12" would be read
    // from "ab/ab12.json".
    asset.record = read_file(db / id.substr(0, 2) / (id + ".json"));
    auto icons =
        codec::json::read<std::map<std::string, std::string>>(read_file(db / "icons.json"));
    if (!icons) throw std::runtime_error("icons.json: " + icons.error().what());
    // An asset missing from icons.json is added without an icon: its record gets no link and its
    // icon path answers 404.
    if (const auto icon = icons->find(id); icon != icons->end()) {
        asset.icon = codec::base64_decode(icon->second).value();
    }
    add(id, std::move(asset));
}

void Server::add(std::string asset_id, Asset asset) {
    std::lock_guard lock(mutex_);
    assets_.insert_or_assign(std::move(asset_id), std::move(asset));
}

Asset& Server::asset(const std::string& asset_id) {
    std::lock_guard lock(mutex_);
    return assets_.at(asset_id);
}

void Server::set_last_modified(std::string text) {
    std::lock_guard lock(mutex_);
    last_modified_ = std::move(text);
}

// Takes no lock itself: answer() calls it with the mutex held, and a std::mutex must not be locked
// twice by one thread. The stored record must be a JSON object.
std::string Server::record_body(const std::string& id, const Asset& asset) const {
    OrderedValue record = codec::json::read<OrderedValue>(asset.record).value();
    switch (asset.fault) {
        case Fault::OtherAsset:
            set_member(record, "asset_id", {std::string(64, 'e')});
            break;
        case Fault::NoPrevout:
            std::erase_if(members(record),
                          [](const auto& m) { return m.key == "issuance_prevout"; });
            break;
        case Fault::ChangedContract:
            // This needs a record that has a contract object. The asset_id stays as it was, which
            // is what makes the two disagree.
            set_member(*member(record, "contract"), "name", {std::string("Changed name")});
            break;
        default:
            break;
    }
    if (asset.icon) {
        // Only HugeIcon is passed on. For WrongIconBytes the link therefore names the hash of the
        // true icon, while answer() serves that icon with a zero byte added.
        std::string hash = icon_hash(served_icon(
            *asset.icon, asset.fault == Fault::HugeIcon ? Fault::HugeIcon : Fault::None));
        // answer() compares against lower-case digits, so a link with a letter raised here gets
        // 404 when it is followed as written.
        if (asset.fault == Fault::UpperCaseHref) {
            for (char& c : hash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        set_member(
            record, "icon",
            {OrderedValue::Object{{"href", {"/v2/assets/" + id + "/icon/" + hash + ".png"}}}});
    }
    if (asset.status) set_member(record, "status", {*asset.status});
    if (asset.admin) {
        set_member(record, "admin",
                   {OrderedValue::Object{{"malicious", {asset.admin->first}},
                                         {"delisted", {asset.admin->second}}}});
    }
    return codec::json::write(record);
}

fake_http::Response Server::answer(const fake_http::Request& request) {
    std::lock_guard lock(mutex_);
    constexpr std::string_view kPrefix = "/v2/assets/";
    std::string_view path = request.target;
    if (request.method != "GET" || !path.starts_with(kPrefix)) return {.status = 404};
    path.remove_prefix(kPrefix.size());
    // With no further slash, find gives npos and the whole rest is the id; "ab12/icon/x.png" gives
    // "ab12". The size check below tells the two kinds of request apart.
    const std::string id(path.substr(0, path.find('/')));
    const auto found = assets_.find(id);
    if (found == assets_.end()) return {.status = 404, .body = R"({"error":"not found"})"};
    const Asset& asset = found->second;
    if (path.size() == id.size()) {
        // The faults come before the date check, so a client that sends a matching
        // If-Modified-Since still meets them.
        if (asset.fault == Fault::Status500) return {.status = 500};
        if (asset.fault == Fault::Silent) return {.raw = ""};
        // The header is compared as text, not as a date: an earlier or later time gets the full
        // record.
        if (request.header("If-Modified-Since") == last_modified_) return {.status = 304};
        return {
            .status = 200,
            .headers = {{"Content-Type", "application/json"}, {"Last-Modified", last_modified_}},
            .body = record_body(id, asset)};
    }
    if (!asset.icon || asset.fault == Fault::IconNotFound) return {.status = 404};
    const base::Bytes bytes = served_icon(*asset.icon, asset.fault);
    // This must name the same hash as the link in record_body: the true icon's for WrongIconBytes,
    // otherwise that of the bytes served.
    const std::string expected =
        "/icon/" + icon_hash(asset.fault == Fault::WrongIconBytes ? *asset.icon : bytes) + ".png";
    if (path.substr(id.size()) != expected) return {.status = 404};
    return {.status = 200,
            .headers = {{"Content-Type", "image/png"}},
            .body = std::string(bytes.begin(), bytes.end())};
}

}  // namespace fake_asset_registry
