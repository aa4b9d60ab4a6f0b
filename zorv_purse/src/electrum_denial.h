// An Electrum server's refusal to serve, read from the JSON-RPC error object of its answer: the
// kit reports it as one of three service-denial errors instead of a generic client error.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>

#include "platform/electrum/src/error.h"
#include "zorv_purse/src/error.h"

namespace zorv_purse::error {

// AuthenticationRequired, InsufficientCredits or RateLimited for an error object that a
// metering proxy in front of the server sent: its member "data" holds "source" equal to
// "electrs-electrum-proxy" (exactly), and its own "code" is an integer that names the denial
// (-32004, -32003 or -32002, -32000). Nothing for any other object. The Electrum client applies
// it to each protocol failure of a request, in order, and reports the first denial found.
std::optional<Error> denial_of_error_object(const nlohmann::json& error_object);

// The denial behind a failure of the Electrum protocol client: that of the error object the
// server refused a request with, or for a call tried several times the first denial among its
// attempts' failures, in order. Nothing for any other failure.
std::optional<Error> electrum_denial_variant(const electrum::Error& failure);

// A failure of the Electrum protocol client as the kit reports it: its denial when it has one,
// else ClientError with the client's own text.
Error electrum_client_error(const electrum::Error& failure);

}  // namespace zorv_purse::error
