// The envelope of the server API: what the client sends (one request with its id) and what it
// receives (a response to a request, or a notification), each one JSON text.
#pragma once

#include <concepts>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/codec/src/json/enumeration.h"
#include "platform/codec/src/json/error.h"
#include "platform/codec/src/json/record.h"
#include "velmarin_api/src/error.h"
#include "velmarin_api/src/notification.h"
#include "velmarin_api/src/request.h"
#include "velmarin_api/src/request_id.h"
#include "velmarin_api/src/response.h"

namespace velmarin_api {

// Why a received text was rejected; its text ends with " at line L column C".
using ReaderError = codec::json::Error;

struct RequestBody {
    RequestId id;
    Request request;
};

template <std::same_as<RequestBody> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<RequestBody>("Request", field("id", &RequestBody::id),
                                            field("request", &RequestBody::request));
}

// `{"Request":[ID,{"<Method>":PAYLOAD}]}`.
struct RequestMessage : std::variant<RequestBody> {
    using variant::variant;
};

template <std::same_as<RequestMessage> Self>
constexpr auto json_enum(const Self*) {
    return codec::json::enumeration<RequestMessage>("RequestMessage",
                                                    {codec::json::tuple_variant("Request")});
}

// `{"Ok":{"<Method>":RESULT}}` or `{"Err":{"code":CODE,"message":TEXT}}`.
struct ResponseResult : std::variant<Response, Error> {
    using variant::variant;
};

template <std::same_as<ResponseResult> Self>
constexpr auto json_enum(const Self*) {
    using codec::json::newtype;
    return codec::json::enumeration<ResponseResult>("ResponseResult",
                                                    {newtype("Ok"), newtype("Err")});
}

// The answer to the request with `id`; no id when the server could not tell which request failed.
struct ResponseBody {
    std::optional<RequestId> id;
    ResponseResult result;
};

template <std::same_as<ResponseBody> Self>
constexpr auto json_record(const Self*) {
    using codec::json::field;
    return codec::json::record<ResponseBody>("Response", field("id", &ResponseBody::id),
                                             field("result", &ResponseBody::result));
}

// `{"Response":[ID,RESULT]}` or `{"Notification":{"<Kind>":PAYLOAD}}`.
struct ResponseMessage : std::variant<ResponseBody, Notification> {
    using variant::variant;
};

template <std::same_as<ResponseMessage> Self>
constexpr auto json_enum(const Self*) {
    using namespace codec::json;
    return enumeration<ResponseMessage>("ResponseMessage",
                                        {tuple_variant("Response"), newtype("Notification")});
}

// The request message as one compact JSON text. Does not fail.
std::string write_request(RequestId id, Request request);

// Reads one received text. A text that fails is rejected whole: nothing of it is returned, only
// its first error.
std::expected<ResponseMessage, ReaderError> read_message(std::string_view text);

// The debug text of a received message, for log lines: `Response(Some(Int(7)), Ok(Ping(None)))`.
std::string debug_text(const ResponseMessage& message);

}  // namespace velmarin_api
