// The Liquid asset registry service on 127.0.0.1, for the tests: "/v2/assets/<id>" answers with
// the asset's record (and a Last-Modified header, or 304 to a matching If-Modified-Since), 404
// for an id it does not hold, and "/v2/assets/<id>/icon/<hash>.png" with the icon's bytes. An
// asset's answers can be given one of the faults the real service (or a network) shows.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/src/bytes.h"
#include "testing/fakes/fake_http/src/server.h"

namespace fake_asset_registry {

enum class Fault {
    None,
    WrongIconBytes,   // the icon's bytes are not those its hash names
    HugeIcon,         // an icon of 1,048,577 bytes (the href names their hash)
    Status500,        // the record answers 500
    Silent,           // the record request is cut off without an answer
    OtherAsset,       // the record is about another asset
    NoPrevout,        // the record has no "issuance_prevout"
    ChangedContract,  // the contract's name is changed, so the id no longer derives
    UpperCaseHref,    // the icon's href writes the hash in upper-case digits
    IconNotFound,     // the icon answers 404
};

struct Asset {
    std::string record;  // the record as the service holds it, without "icon"
    std::optional<base::Bytes> icon;
    std::optional<std::string> status;
    std::optional<std::pair<bool, bool>> admin;  // malicious, delisted
    Fault fault = Fault::None;
};

// A record of an asset issued here: its contract (name, precision 2, domain "d.io") and prevout
// derive its id by the Elements issuance rules, so it verifies.
struct MadeRecord {
    std::string asset_id;
    std::string record;
};
MadeRecord make_record(std::string_view name, std::uint32_t vout = 0);

class Server {
public:
    Server();

    // An asset of the vector records ("<db>/<xx>/<id>.json", icon from "icons.json").
    void add_vector_asset(const std::filesystem::path& db, std::string_view asset_id);
    void add(std::string asset_id, Asset asset);
    // Changes an asset that was added.
    Asset& asset(const std::string& asset_id);
    void set_last_modified(std::string text);

    std::string base_url() const { return http_.url(""); }
    std::vector<fake_http::Request> requests() const { return http_.requests(); }

private:
    fake_http::Response answer(const fake_http::Request& request);
    std::string record_body(const std::string& id, const Asset& asset) const;

    mutable std::mutex mutex_;
    std::map<std::string, Asset> assets_;
    std::string last_modified_ = "Tue, 10 Nov 2026 08:08:13 GMT";
    fake_http::Server http_;
};

}  // namespace fake_asset_registry
