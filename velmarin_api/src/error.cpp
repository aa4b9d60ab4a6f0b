/*
 * Turns error codes and whole errors into text, taking the names from the enum's JSON table so
 * that they match the wire.
 */
#include "velmarin_api/src/error.h"

#include "platform/base/src/assert.h"

namespace velmarin_api {

std::string_view to_string(ErrorCode code) {
    constexpr const auto& kTable = codec::json::kEnumTable<ErrorCode>;
    auto index = static_cast<std::size_t>(code);
    // An integer cast to ErrorCode could lie past the table.
    VM_ASSERT(index < kTable.kSize, "must be a declared error code");
    return kTable.names[index];
}

std::string to_string(const Error& error) {
    std::string text(to_string(error.code));
    text += ": ";
    text += error.message;
    return text;
}

}  // namespace velmarin_api
