// Reading speed of the JSON layer: a list of 5,000 asset records (about 1 MB, the size of the
// server's asset list) read into the server API's own records, checks of their values included,
// next to a general document parser reading the same text.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "bench/support.h"
#include "platform/codec/src/json/codec.h"
#include "velmarin_api/src/assets.h"

namespace bench {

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
    return static_cast<double>(text.size()) / 1e6 / best_seconds(rounds, read);
}

}  // namespace bench

volatile std::size_t sink = 0;

void compare(const char* title, const std::string& text) {
    std::size_t checked = 0;
    auto records = [&] {
        auto response = codec::json::read<velmarin_api::AssetsResponse>(text);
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
