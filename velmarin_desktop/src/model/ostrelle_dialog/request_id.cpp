/*
 * Draws request ids from one atomic counter; fetch_add returns the old value, so the first id is
 * 1.
 */
#include "velmarin_desktop/src/model/ostrelle_dialog/request_id.h"

#include <atomic>

namespace velmarin_desktop::model::ostrelle_dialog {

RequestId RequestId::next() {
    static std::atomic<std::uint64_t> counter{1};
    return RequestId{counter.fetch_add(1)};
}

}  // namespace velmarin_desktop::model::ostrelle_dialog
