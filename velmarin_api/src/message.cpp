/*
 * Hands the envelope types to the JSON codec, which works from their json_enum and json_record
 * descriptions.
 */
#include "velmarin_api/src/message.h"

#include <utility>

#include "platform/codec/src/json/codec.h"

namespace velmarin_api {

std::string write_request(RequestId id, Request request) {
    // The RequestMessage wrapper supplies the outer "Request" key.
    return codec::json::write(RequestMessage{RequestBody{std::move(id), std::move(request)}});
}

std::expected<ResponseMessage, ReaderError> read_message(std::string_view text) {
    return codec::json::read<ResponseMessage>(text);
}

std::string debug_text(const ResponseMessage& message) {
    return codec::json::debug_text(message);
}

}  // namespace velmarin_api
