// The server's prices of one market, as its "market_price" pushes give them.
#pragma once

#include <optional>

namespace velmarin_desktop::model::markets {

struct Price {
    std::optional<double> ind_price;   // the indicative price
    std::optional<double> last_price;  // of the last trade
    friend bool operator==(const Price&, const Price&) = default;
};

}  // namespace velmarin_desktop::model::markets
