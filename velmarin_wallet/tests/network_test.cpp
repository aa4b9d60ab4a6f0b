/*
 * Checks the constants of the three networks and the choice of a server URL for each. The network
 * tests share one table of expected values, kRows, and compare its rows with the records from
 * parameters(), the byte order of their asset ids and the coin types of zorv_network(). The URL
 * tests hand ServerUrls::from_env a made-up environment: env() turns a map into the getter it
 * reads, and kDefaults, built from an empty map, is the baseline that overrides are compared with.
 */
#include "velmarin_wallet/src/network.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "platform/base/src/hex.h"
#include "platform/base/src/log.h"
#include "velmarin_types/src/env.h"
#include "velmarin_wallet/src/server_urls.h"

namespace velmarin_wallet::network {
namespace {

// The expected constants are spelled out here rather than taken from the code under test, so a
// changed value in parameters() makes a test fail. The views point at string literals and stay
// valid for the whole run.
struct Row {
    Network network;
    std::string_view bech32_hrp;
    std::string_view blech32_hrp;
    std::string_view policy_asset;
    std::string_view usdt_asset;
    std::string_view p2sh_wpkh_path;
    std::string_view p2wpkh_path;
    bitcoin::Network bitcoin_network;
    // Not interchangeable with bitcoin_network: the Testnet record holds Bitcoin's Testnet, while
    // btc_network() answers Signet for it. The other two rows agree.
    bitcoin::Network btc_network;
    bool has_services;  // asset registry and AMP0 service key
};

const Row kRows[] = {
    {Network::Mainnet, "ex", "lq",
     "6f0279e9ed041c3d710a9f57d0c02928416460c4b722ae3457a11eec381c526d",
     "ce091c998b83c78bb71a632313ba3760f1763d9cfcffae02258ffa9865a37bd2", "49'/1776'/0'",
     "84'/1776'/0'", bitcoin::Network::Bitcoin, bitcoin::Network::Bitcoin, true},
    {Network::Testnet, "tex", "tlq",
     "144c654344aa716d6f3abcc1ca90e5641e4e2a7f633bc09fe3baf64585819a49",
     "b612eb46313a2cd6ebabd8b7a8eed5696e29898b87a43bff41c94f51acef9d73", "49'/1'/0'", "84'/1'/0'",
     bitcoin::Network::Testnet, bitcoin::Network::Signet, true},
    {Network::Regtest, "ert", "el",
     "2184a905372defaf7b0f506c01a54f734f7c0d0d60bbd1c2d90896a9438c1b76",
     "dd7fc500fbb8527cfa188cfb6e1a76194edc2884f779f63bfa3ccb2fea0b697e", "49'/1'/0'", "84'/1'/0'",
     bitcoin::Network::Regtest, bitcoin::Network::Regtest, false},
};

TEST(Network, ParametersHoldEachNetworksConstants) {
    for (const Row& row : kRows) {
        // Adds the network to the failure messages of this pass, which otherwise show only the two
        // values.
        SCOPED_TRACE(to_string(row.network));
        const NetworkParameters& p = parameters(row.network);
        EXPECT_EQ(&p, &parameters(row.network));  // one shared record
        EXPECT_EQ(p.address_params.bech32_hrp, row.bech32_hrp);
        EXPECT_EQ(p.address_params.blech32_hrp, row.blech32_hrp);
        EXPECT_EQ(p.policy_asset.to_string(), row.policy_asset);
        EXPECT_EQ(p.usdt_asset.to_string(), row.usdt_asset);
        EXPECT_EQ(p.p2sh_wpkh_path.to_string(), row.p2sh_wpkh_path);
        EXPECT_EQ(p.p2wpkh_path.to_string(), row.p2wpkh_path);
        EXPECT_EQ(p.bitcoin_network, row.bitcoin_network);
        EXPECT_EQ(btc_network(row.network), row.btc_network);
        EXPECT_EQ(!p.asset_registry_url.empty(), row.has_services);
        // Both are hex text: 66 digits make the 33 bytes of a compressed public key, 64 digits the
        // 32 bytes of a chain code. A network without services has empty strings here, not a
        // missing record.
        EXPECT_EQ(p.amp0_service_pubkey.size(), row.has_services ? 66u : 0u);
        EXPECT_EQ(p.amp0_service_chain_code.size(), row.has_services ? 64u : 0u);
        // Account paths have exactly three steps, hardened throughout, as in 84'/1776'/0'.
        // ASSERT_EQ leaves the whole test on a wrong length, so the remaining rows are then not
        // checked.
        for (const auto* path : {&p.p2sh_wpkh_path, &p.p2wpkh_path}) {
            ASSERT_EQ(path->size(), 3u);
            for (const auto step : path->steps()) EXPECT_TRUE(step.is_hardened());
        }
    }
    EXPECT_EQ(parameters(Network::Mainnet).amp0_service_pubkey,
              "02c408c3bb8a3d526103fb93246f54897bdd997904d3e18295b49a26965cb41b7f");
    EXPECT_EQ(parameters(Network::Testnet).amp0_service_chain_code,
              "c660eec6d9c536f4121854146da22e02d4c91d72af004d41729b9a592f0788e5");
}

// Asset ids are shown in the reverse of the order they are stored and hashed in.
TEST(Network, AssetIdsAreStoredInReverseOfTheirDisplayOrder) {
    for (const Row& row : kRows) {
        for (const auto& [id, text] :
             {std::pair{parameters(row.network).policy_asset, row.policy_asset},
              std::pair{parameters(row.network).usdt_asset, row.usdt_asset}}) {
            // For example, the Mainnet policy asset is shown as 6f02...526d, so its stored bytes
            // begin 6d 52 and end 02 6f.
            auto stored = *base::from_hex(text);
            std::reverse(stored.begin(), stored.end());
            EXPECT_EQ(base::Bytes(id.span().begin(), id.span().end()), stored) << text;
        }
    }
    // Liquid's own L-BTC, as the chain layer knows it.
    EXPECT_EQ(parameters(Network::Mainnet).policy_asset,
              elements::network_params(elements::Network::Liquid).policy_asset);
}

TEST(Network, ZorvNetworkCarriesTheRegtestPolicyAsset) {
    EXPECT_TRUE(zorv_network(Network::Mainnet).is_mainnet());
    EXPECT_TRUE(
        std::holds_alternative<zorv_common::network::Testnet>(zorv_network(Network::Testnet).kind));
    // Kept in a named variable because get_if returns a pointer into it. The pointer is null when
    // the variant holds another kind, so the assertion has to come before the first use of params.
    const auto regtest = zorv_network(Network::Regtest);
    const auto* params = std::get_if<zorv_common::network::Regtest>(&regtest.kind);
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(params->params.policy_asset.to_string(),
              "2184a905372defaf7b0f506c01a54f734f7c0d0d60bbd1c2d90896a9438c1b76");
    // Everything but the policy asset is the builder's default.
    const auto defaults = zorv_common::network::ElementsParamsBuilder{}.build();
    EXPECT_EQ(params->params.genesis_block_hash, defaults.genesis_block_hash);
    EXPECT_EQ(params->params.parent_genesis_block_hash, defaults.parent_genesis_block_hash);
    EXPECT_EQ(regtest.policy_asset(), parameters(Network::Regtest).policy_asset);
    for (const Row& row : kRows) {
        // The coin type is the middle step of the account path: 1776 in 84'/1776'/0' for Mainnet,
        // 1 for the other two. If the two sources drifted apart, keys derived by one would not
        // match those of the other.
        EXPECT_EQ(zorv_network(row.network).coin_type(),
                  parameters(row.network).p2wpkh_path.steps()[1].index());
    }
}

}  // namespace
}  // namespace velmarin_wallet::network

namespace velmarin_wallet::server_urls {
namespace {

// An environment of the given variables only.
environment::Getter env(std::map<std::string, std::string> variables) {
    // The getter owns its copy of the map, so it stays usable after env() returns. An absent name
    // gives nullopt, which is different from a variable set to an empty string. The name is turned
    // into a std::string because the map can only be searched by its own key type.
    return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
        const auto found = variables.find(std::string(name));
        if (found == variables.end()) return std::nullopt;
        return found->second;
    };
}

const ServerUrls kDefaults = ServerUrls::from_env(env({}));

TEST(ServerUrls, DefaultsAreTheEnvironmentsOfEachNetwork) {
    using velmarin_types::env::Env;
    EXPECT_EQ(kDefaults.mainnet, Env::base_server_ws_url(Env::Prod));
    EXPECT_EQ(kDefaults.testnet, Env::base_server_ws_url(Env::Testnet));
    EXPECT_EQ(kDefaults.regtest, Env::base_server_ws_url(Env::LocalRegtest));
    // Comparing addresses shows that url() hands out the member itself and not a copy.
    EXPECT_EQ(&kDefaults.url(network::Network::Testnet), &kDefaults.testnet);
}

TEST(ServerUrls, AnOverrideIsTrimmedAndLoggedOnce) {
    struct Case {
        std::string name;
        std::map<std::string, std::string> variables;
        ServerUrls want;
        std::vector<std::string> logged;
    };
    ServerUrls testnet = kDefaults;
    testnet.testnet = "wss://t.example:8443/x";
    ServerUrls all{"ws://a", "ws://b", "ws://c"};
    // The stored URL is trimmed, but the log line quotes the value untrimmed. Values that are
    // blank, empty or not UTF-8 leave the default in place and log nothing. With all three set,
    // the records come in the order mainnet, testnet, regtest, which is not the alphabetical order
    // of the map.
    const Case cases[] = {
        {"none set", {}, kDefaults, {}},
        {"testnet with spaces",
         {{"VELMARIN_SERVER_URL_TESTNET", " \t wss://t.example:8443/x \n"}},
         testnet,
         {"VELMARIN_SERVER_URL_TESTNET overrides the server URL:  \t wss://t.example:8443/x \n"}},
        // Unicode white space counts too (a no-break space).
        {"no-break space around",
         {{"VELMARIN_SERVER_URL_TESTNET", "\u00a0wss://t.example:8443/x"}},
         testnet,
         {"VELMARIN_SERVER_URL_TESTNET overrides the server URL: \u00a0wss://t.example:8443/x"}},
        {"spaces only", {{"VELMARIN_SERVER_URL_MAINNET", "  \t "}}, kDefaults, {}},
        {"empty", {{"VELMARIN_SERVER_URL_REGTEST", ""}}, kDefaults, {}},
        {"not UTF-8", {{"VELMARIN_SERVER_URL_MAINNET", "wss://\xff.example"}}, kDefaults, {}},
        {"all three",
         {{"VELMARIN_SERVER_URL_MAINNET", "ws://a"},
          {"VELMARIN_SERVER_URL_TESTNET", "ws://b"},
          {"VELMARIN_SERVER_URL_REGTEST", "ws://c"}},
         all,
         {"VELMARIN_SERVER_URL_MAINNET overrides the server URL: ws://a",
          "VELMARIN_SERVER_URL_TESTNET overrides the server URL: ws://b",
          "VELMARIN_SERVER_URL_REGTEST overrides the server URL: ws://c"}},
        // Not checked further: a bad URL fails when the session connects.
        {"not a URL",
         {{"VELMARIN_SERVER_URL_REGTEST", "no url"}},
         ServerUrls{kDefaults.mainnet, kDefaults.testnet, "no url"},
         {"VELMARIN_SERVER_URL_REGTEST overrides the server URL: no url"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop and before from_env runs, so that it catches the records of
        // this case and none of an earlier one.
        base::log::ScopedCapture capture;
        EXPECT_EQ(ServerUrls::from_env(env(c.variables)), c.want);
        std::vector<std::string> logged;
        for (const auto& record : capture.sink().records()) {
            EXPECT_EQ(record.level, base::log::Level::Info);
            EXPECT_EQ(record.target, "velmarin_wallet::server_urls");
            logged.push_back(record.message);
        }
        EXPECT_EQ(logged, c.logged);
    }
}

TEST(ServerUrls, HttpUrlTurnsWebsocketSchemesIntoHttpOnes) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"wss://api.example:443/path", "https://api.example:443/path"},
        {"ws://127.0.0.1:22615", "http://127.0.0.1:22615"},
        {"https://api.example", "https://api.example"},
        {"http://x", "http://x"},
        {"", ""},
        {"w", "w"},
        {"ws", "http"},
    };
    for (const auto& [url, want] : cases) EXPECT_EQ(http_url(url), want) << url;
}

}  // namespace
}  // namespace velmarin_wallet::server_urls
