/*
 * Gives the order enums their text through the shared variant_name helper, without a second name
 * list.
 */
#include "velmarin_api/src/order_book.h"

#include "velmarin_api/src/variant_name.h"

namespace velmarin_api {

std::string_view to_string(OrderSide side) {
    return variant_name(side);
}

std::string_view to_string(OrderType type) {
    return variant_name(type);
}

}  // namespace velmarin_api
