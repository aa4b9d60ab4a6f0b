// The ids of the transfer dialog's requests.
#pragma once

#include <compare>
#include <cstdint>

namespace velmarin_desktop::model::ostrelle_dialog {

// The id of the request whose answer the dialog waits for. Ids come from one counter for the
// whole process, so an answer can never carry the id of a later dialog; a new dialog holds 0,
// which no request carries.
struct RequestId {
    std::uint64_t value = 0;

    // The next id of the process's counter, from 1 on; safe from any thread.
    static RequestId next();
    friend auto operator<=>(const RequestId&, const RequestId&) = default;
};

}  // namespace velmarin_desktop::model::ostrelle_dialog
