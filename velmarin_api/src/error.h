// The error object with which the server answers a failed request.
#pragma once

#include <concepts>
#include <string>
#include <string_view>

#include "platform/codec/src/json/builtin.h"
#include "platform/codec/src/json/enumeration.h"
#include "platform/codec/src/json/record.h"

namespace velmarin_api {

enum class ErrorCode {
    ParseError,
    InvalidRequest,
    MethodNotFound,
    InvalidParams,
    InternalError,
    ServerError,
    UnknownToken,
    UnregisteredGaid,
    UnknownUtxo,
    Unknown,  // any other code text, "Unknown" itself included; the text is not kept
};

// Codes from a newer server must not make the whole answer unreadable, hence the catch-all.
template <std::same_as<ErrorCode> Self>
constexpr auto json_enum(const Self*) {
    return codec::json::enumeration<ErrorCode>(
               "ErrorCode",
               {"ParseError", "InvalidRequest", "MethodNotFound", "InvalidParams", "InternalError",
                "ServerError", "UnknownToken", "UnregisteredGaid", "UnknownUtxo", "Unknown"})
        .with_catch_all(ErrorCode::Unknown);
}

// The code's name: "ServerError".
std::string_view to_string(ErrorCode code);

struct Error {
    ErrorCode code = ErrorCode::Unknown;
    std::string message;
    friend bool operator==(const Error&, const Error&) = default;
};

template <std::same_as<Error> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<Error>("Error", field("code", &Error::code),
                                      field("message", &Error::message));
}

// "ServerError: busy".
std::string to_string(const Error& error);

}  // namespace velmarin_api
