// Stand-ins for payloads of the catalogue whose records are not defined yet. The catalogue names
// every method and notification already; a payload family replaces its stand-ins with its real
// records, under the same names, without touching the catalogue.
//
// A result or notification stand-in is never misread as something else: reading one fails the
// whole message with an error that names it. A request stand-in cannot be made at all, so no
// request with a half-defined payload can be sent.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "platform/base/assert.h"
#include "platform/codec/json/dispatch.h"

namespace velmarin_api {

// A type name as a template argument.
template <std::size_t N>
struct PayloadName {
    char text[N];
    constexpr PayloadName(const char (&name)[N]) { std::copy_n(name, N, text); }
    constexpr std::string_view view() const { return {text, N - 1}; }
};

template <PayloadName Name>
struct PendingResult {
    friend bool operator==(const PendingResult&, const PendingResult&) = default;
};

template <PayloadName Name>
struct PendingRequest {
    PendingRequest() = delete;
    PendingRequest(const PendingRequest&) = default;
    PendingRequest& operator=(const PendingRequest&) = default;
    friend bool operator==(const PendingRequest&, const PendingRequest&) = default;
};

namespace detail {
// Skips the payload (so the error stands at its end) and fails with "reading `Name` is not
// supported".
bool fail_pending(codec::json::Reader& r, std::string_view name);
}  // namespace detail

template <PayloadName Name>
bool read_json(codec::json::Reader& r, PendingResult<Name>&) {
    return detail::fail_pending(r, Name.view());
}

template <PayloadName Name>
void write_debug(codec::json::DebugWriter& d, const PendingResult<Name>&) {
    d.text(Name.view());
}

template <PayloadName Name>
void write_json(codec::json::Writer&, const PendingRequest<Name>&) {
    VM_ASSERT(false, "must not exist");
}

}  // namespace velmarin_api
