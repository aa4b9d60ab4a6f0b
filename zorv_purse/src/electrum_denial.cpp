/*
 * Decides whether a failed Electrum call was a refusal of service and picks the kit error for it.
 * electrum_client_error asks electrum_denial_variant, which looks through retried attempts, parses
 * the server's error text and hands the object to denial_of_error_object. A step that recognises
 * nothing returns nullopt, and the failure then becomes a ClientError with its own text.
 */
#include "zorv_purse/src/electrum_denial.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

namespace zorv_purse::error {
namespace {

constexpr std::string_view kProxySource = "electrs-electrum-proxy";

}  // namespace

std::optional<Error> denial_of_error_object(const nlohmann::json& error_object) {
    if (!error_object.is_object()) return std::nullopt;
    const auto data = error_object.find("data");
    if (data == error_object.end() || !data->is_object()) return std::nullopt;
    const auto source = data->find("source");
    // The type test must stay ahead of get_ref, which throws when the value is not a string.
    if (source == data->end() || !source->is_string() ||
        source->get_ref<const std::string&>() != kProxySource) {
        return std::nullopt;
    }
    const auto code = error_object.find("code");
    // An integer of 64 signed bits: a float or a text, or a number past that range, is none.
    if (code == error_object.end() || !code->is_number_integer()) return std::nullopt;
    // is_number_integer also accepts unsigned values, and reading a large one as signed would
    // wrap: 18446744073709519612 would turn into -32004 and pass for a denial.
    if (code->is_number_unsigned() &&
        code->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
        return std::nullopt;
    }
    switch (code->get<std::int64_t>()) {
        case -32004:
            return AuthenticationRequired{};
        case -32003:
        case -32002:
            return RateLimited{};
        case -32000:
            return InsufficientCredits{};
        default:
            return std::nullopt;
    }
}

}  // namespace zorv_purse::error

namespace zorv_purse::error {

std::optional<Error> electrum_denial_variant(const electrum::Error& failure) {
    using Kind = electrum::Error::Kind;
    if (failure.kind == Kind::AllAttemptsFailed) {
        for (const electrum::Error& attempt : failure.attempts) {
            // The call is recursive, so an attempt that itself holds a list of attempts is
            // searched to its end before the next one.
            if (auto denial = electrum_denial_variant(attempt)) return denial;
        }
        return std::nullopt;
    }
    if (failure.kind != Kind::Server) return std::nullopt;
    // The client keeps the object as the server sent it; one that is no JSON maps to nothing.
    const auto object = nlohmann::json::parse(failure.error_object.text, nullptr, false);
    // Parsing runs with exceptions off, so malformed text arrives here as a discarded value
    // instead of a throw.
    if (object.is_discarded()) return std::nullopt;
    return denial_of_error_object(object);
}

Error electrum_client_error(const electrum::Error& failure) {
    if (auto denial = electrum_denial_variant(failure)) return std::move(*denial);
    return ClientError(failure.what());
}

}  // namespace zorv_purse::error
