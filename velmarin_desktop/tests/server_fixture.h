// A wallet's trading-server session driven through the model's own routing: logged in by hand,
// its requests read back from the texts the session sends, and answers and pushes fed in as the
// server writes them.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmarin_desktop/tests/model_fixture.h"

namespace velmarin_desktop::model::testing {

namespace server = velmarin_wallet::server;
namespace ws_mng = velmarin_wallet::ws_mng;

inline constexpr std::string_view kLoginOk = R"({"Ok":{"LoginClient":{"cookie":"c00k1e"}}})";

// {"Response":[{"Int":ID},RESULT]}.
inline std::string answer_text(std::int64_t id, std::string_view result) {
    return fmt::format(R"({{"Response":[{{"Int":{}}},{}]}})", id, result);
}

// {"Notification":{"KIND":PAYLOAD}}.
inline std::string notification_text(std::string_view kind, std::string_view payload) {
    return fmt::format(R"({{"Notification":{{"{}":{}}}}})", kind, payload);
}

// Connects the wallet's session and logs it in through the model's routing; the wallet's
// Connected handling runs on the login answer. The connection's id.
inline ws_mng::WsId ready_server(Harness& harness, std::uint64_t id) {
    Model& m = harness.model();
    auto& wallet = m.wallets.at(DbId{id});
    server::Config config;
    config.url = "wss://trade.test";
    wallet.server = server::Server(std::move(config));
    server::Effects started;
    wallet.server.start(started);
    const auto ws = std::get<server::effect::Ws>(started.at(0)).ws;
    wallet.server_ws = ws;
    harness.send(runtime::msg::Ws{ws, ws_mng::Connected{}});
    harness.send(runtime::msg::Ws{ws, ws_mng::Received{ws_mng::Text(answer_text(1, kLoginOk))}});
    EXPECT_EQ(wallet.server.state(), server::State::Ready);
    return ws;
}

// A request as the session wrote it.
struct SentRequest {
    std::int64_t id = 0;
    std::string method;
    std::string payload;  // its JSON text
};

// The request a text holds, as the session wrote it (its payload's keys in the written order).
// Read by hand rather than with std::regex: libstdc++'s matcher recurses once per character of
// a ".*", which overflows the stack on a request that carries a whole PSET.
inline std::optional<SentRequest> parse_request(std::string_view text) {
    constexpr std::string_view kHead = R"({"Request":[{"Int":)";
    constexpr std::string_view kBetween = R"(},{")";
    constexpr std::string_view kTail = "}]}";
    if (!text.starts_with(kHead) || !text.ends_with(kTail)) return std::nullopt;
    text.remove_prefix(kHead.size());
    text.remove_suffix(kTail.size());
    const auto word_end = [&](auto is_part) {
        std::size_t n = 0;
        while (n < text.size() && is_part(static_cast<unsigned char>(text[n]))) ++n;
        return n;
    };
    const std::size_t digits = word_end([](unsigned char c) { return std::isdigit(c) != 0; });
    if (digits == 0 || !text.substr(digits).starts_with(kBetween)) return std::nullopt;
    SentRequest request;
    request.id = std::stoll(std::string(text.substr(0, digits)));
    text.remove_prefix(digits + kBetween.size());
    const std::size_t letters =
        word_end([](unsigned char c) { return std::isalnum(c) != 0 || c == '_'; });
    if (letters == 0 || !text.substr(letters).starts_with("\":")) return std::nullopt;
    request.method = std::string(text.substr(0, letters));
    request.payload = std::string(text.substr(letters + 2));
    return request;
}

// The request that `effect` sends, if it sends one.
inline std::optional<SentRequest> server_request(const Effect& effect) {
    const auto* ws = std::get_if<effect::Ws>(&effect);
    const auto* send = ws ? std::get_if<ws_mng::Send>(&ws->command) : nullptr;
    const auto* text = send ? std::get_if<ws_mng::Text>(&send->message) : nullptr;
    if (text == nullptr) return std::nullopt;
    return parse_request(text->data);
}

// The server requests among `effects`, in order (the login's included when there).
inline std::vector<SentRequest> server_requests(const Effects& effects) {
    std::vector<SentRequest> found;
    for (const Effect& effect : effects) {
        if (auto request = server_request(effect)) found.push_back(std::move(*request));
    }
    return found;
}
// The same among the harness's recorded effects from position `from` on.
inline std::vector<SentRequest> server_requests(const std::vector<Effect*>& recorded,
                                                std::size_t from) {
    std::vector<SentRequest> found;
    for (std::size_t k = from; k < recorded.size(); ++k) {
        if (auto request = server_request(*recorded[k])) found.push_back(std::move(*request));
    }
    return found;
}

// The requests among the recorded effects from position `from` on that went out on connection
// `ws`.
inline std::vector<SentRequest> requests_on(const std::vector<Effect*>& recorded, ws_mng::WsId ws,
                                            std::size_t from) {
    std::vector<SentRequest> found;
    for (std::size_t k = from; k < recorded.size(); ++k) {
        const auto* effect = std::get_if<effect::Ws>(recorded[k]);
        if (effect == nullptr || effect->id != ws) continue;
        if (auto request = server_request(*recorded[k])) found.push_back(std::move(*request));
    }
    return found;
}

// "Method payload" of each request, for comparing lists.
inline std::vector<std::string> described(const std::vector<SentRequest>& requests) {
    std::vector<std::string> out;
    for (const auto& request : requests) out.push_back(request.method + " " + request.payload);
    return out;
}

// "Method payload" of each request a wallet sends when its link comes up, in order: the market
// list and the server's asset list when it has Liquid accounts, the prices and rates when no
// price refresh of the network is pending, the status, the nine value subscriptions, then the
// status of each stored peg order.
inline std::vector<std::string> connect_requests(bool liquid,
                                                 const std::vector<velmarin_api::HashN<32>>& pegs,
                                                 bool prices = true) {
    std::vector<std::string> out;
    if (liquid) {
        out.push_back(R"(Market {"list_markets":{}})");
        out.push_back(
            R"(Assets {"embedded_icons":false,"all_assets":true,"amp_asset_restrictions":true})");
    }
    if (prices) {
        out.push_back("PortfolioPrices null");
        out.push_back("ConversionRates null");
    }
    out.push_back("ServerStatus null");
    for (const auto type : {"PegInMinAmount", "PegInWalletBalance", "PegInFixedFee", "PegInFeeRate",
                            "PegOutMinAmount", "PegOutWalletBalance", "PegOutNextBlockFeeRate",
                            "PegOutFeeRate", "PegOutFixedFeeVsize"}) {
        out.push_back("SubscribeValue {\"value\":\"" + std::string(type) + "\"}");
    }
    for (const auto& order : pegs) {
        out.push_back("PegStatus {\"order_id\":\"" + order.to_string() + "\"}");
    }
    return out;
}

}  // namespace velmarin_desktop::model::testing
