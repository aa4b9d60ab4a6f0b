// Reading speed of the JSON layer: a list of 5,000 asset records (about 1 MB, the size of the
// server's asset list) read into records, next to a general document parser reading the same text.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/codec/json/any_value.h"
#include "platform/codec/json/codec.h"

namespace bench {

enum class MarketType { Stablecoin, Amp, Token };
constexpr auto json_enum(const MarketType*) {
    return codec::json::enumeration<MarketType>("MarketType", {"Stablecoin", "Amp", "Token"});
}

struct IssuancePrevout {
    std::string txid;
    std::uint32_t vout = 0;
};
constexpr auto json_record(const IssuancePrevout*) {
    using codec::json::field;
    return codec::json::record<IssuancePrevout>("IssuancePrevout",
                                                field("txid", &IssuancePrevout::txid),
                                                field("vout", &IssuancePrevout::vout));
}

struct AmpAssetRestrictions {
    std::optional<std::vector<std::string>> allowed_countries;
};
constexpr auto json_record(const AmpAssetRestrictions*) {
    using codec::json::field;
    return codec::json::record<AmpAssetRestrictions>(
        "AmpAssetRestrictions",
        field("allowed_countries", &AmpAssetRestrictions::allowed_countries));
}

struct Asset {
    std::string asset_id;
    std::string name;
    std::string ticker;
    std::optional<std::string> icon;
    std::uint8_t precision = 0;
    std::optional<std::string> icon_url;
    std::optional<bool> instant_swaps;
    std::optional<std::string> domain;
    std::optional<std::string> domain_agent;
    std::optional<std::string> domain_agent_link;
    std::optional<bool> always_show;
    std::optional<IssuancePrevout> issuance_prevout;
    std::optional<std::string> issuer_pubkey;
    std::optional<nlohmann::json> contract;
    std::optional<MarketType> market_type;
    std::optional<double> server_fee;
    std::optional<AmpAssetRestrictions> amp_asset_restrictions;
    std::optional<bool> payjoin;
};
constexpr auto json_record(const Asset*) {
    using codec::json::field;
    return codec::json::record<Asset>(
        "Asset", field("asset_id", &Asset::asset_id), field("name", &Asset::name),
        field("ticker", &Asset::ticker), field("icon", &Asset::icon),
        field("precision", &Asset::precision), field("icon_url", &Asset::icon_url),
        field("instant_swaps", &Asset::instant_swaps), field("domain", &Asset::domain),
        field("domain_agent", &Asset::domain_agent),
        field("domain_agent_link", &Asset::domain_agent_link),
        field("always_show", &Asset::always_show),
        field("issuance_prevout", &Asset::issuance_prevout),
        field("issuer_pubkey", &Asset::issuer_pubkey), field("contract", &Asset::contract),
        field("market_type", &Asset::market_type), field("server_fee", &Asset::server_fee),
        field("amp_asset_restrictions", &Asset::amp_asset_restrictions),
        field("payjoin", &Asset::payjoin));
}

struct AssetsResponse {
    std::vector<Asset> assets;
};
constexpr auto json_record(const AssetsResponse*) {
    return codec::json::record<AssetsResponse>(
        "AssetsResponse", codec::json::field("assets", &AssetsResponse::assets));
}

std::string hex64(unsigned seed) {
    std::string out;
    for (int k = 0; k < 8; ++k) out += fmt::format("{:08x}", seed * 2654435761u + k * 40503u);
    return out;
}

// A lean list: the required keys and the few optional ones most assets carry (about 200 bytes a
// record).
std::string lean_asset_list(int count) {
    std::string out = R"({"assets":[)";
    const char* kinds[] = {"Stablecoin", "Amp", "Token"};
    for (int k = 0; k < count; ++k) {
        if (k) out += ',';
        out += fmt::format(R"({{"asset_id":"{}","name":"Asset {}","ticker":"T{}","precision":{},)"
                           R"("instant_swaps":{},"market_type":"{}","server_fee":{}}})",
                           hex64(k), k, k, k % 9, k % 2 ? "true" : "false", kinds[k % 3],
                           0.0025 * (k % 7));
    }
    out += "]}";
    return out;
}

// The full list: every optional key present, some null, each asset with its contract.
std::string full_asset_list(int count) {
    std::string out = R"({"assets":[)";
    const char* kinds[] = {"\"Stablecoin\"", "\"Amp\"", "\"Token\"", "null"};
    for (int k = 0; k < count; ++k) {
        if (k) out += ',';
        out += fmt::format(
            R"({{"asset_id":"{}","name":"Asset number {} \u00e9","ticker":"T{}","icon":null,)"
            R"("precision":{},"icon_url":"https://assets.example/icons/{}.png","instant_swaps":{},)"
            R"("domain":"issuer{}.example","domain_agent":null,"domain_agent_link":null,)"
            R"("always_show":{},"issuance_prevout":{{"txid":"{}","vout":{}}},)"
            R"("issuer_pubkey":"02{}","contract":{{"entity":{{"domain":"issuer{}.example"}},)"
            R"("issuer_pubkey":"02{}","name":"Asset number {}","precision":{},"ticker":"T{}",)"
            R"("version":0}},"market_type":{},"server_fee":{},)"
            R"("amp_asset_restrictions":{},"payjoin":{}}})",
            hex64(k), k, k, k % 9, k, k % 2 ? "true" : "false", k, k % 3 ? "false" : "true",
            hex64(k + 7), k % 5, hex64(k + 3), k, hex64(k + 3), k, k % 9, k, kinds[k % 4],
            0.0025 * (k % 7), k % 10 ? "null" : R"({"allowed_countries":["FR","DE"]})",
            k % 2 ? "true" : "null");
    }
    out += "]}";
    return out;
}

template <class F>
double megabytes_per_second(const std::string& text, int rounds, F read) {
    double best = 1e30;
    for (int r = 0; r < rounds; ++r) {
        auto start = std::chrono::steady_clock::now();
        read();
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return static_cast<double>(text.size()) / 1e6 / best;
}

}  // namespace bench

volatile std::size_t sink = 0;

void compare(const char* title, const std::string& text) {
    std::size_t checked = 0;
    auto records = [&] {
        auto response = codec::json::read<bench::AssetsResponse>(text);
        if (!response) {
            std::fprintf(stderr, "%s\n", response.error().what().c_str());
            std::exit(1);
        }
        checked += response->assets.size();
    };
    auto document = [&] { checked += nlohmann::json::parse(text)["assets"].size(); };
    records();
    document();

    const int rounds = 30;
    double ours = bench::megabytes_per_second(text, rounds, records);
    double theirs = bench::megabytes_per_second(text, rounds, document);
    std::printf("%s: %.2f MB, 5000 records (best of %d rounds)\n", title, text.size() / 1e6,
                rounds);
    std::printf("  %-44s %8.1f MB/s\n", "codec::json::read<AssetsResponse> (records)", ours);
    std::printf("  %-44s %8.1f MB/s\n", "nlohmann::json::parse (document)", theirs);
    std::printf("  ratio %.2f\n", ours / theirs);
    sink = sink + checked;
}

int main() {
    compare("lean asset list", bench::lean_asset_list(5000));
    compare("full asset list", bench::full_asset_list(5000));
}
