// Reading the candles of a price chart.
#include "velmarin_api/src/chart_point.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmarin_api/tests/read_outcome.h"

namespace velmarin_api {
namespace {

using namespace velmarin_api::testing;

// Reads candles from JSON in both accepted shapes, an object with named keys and an array in field
// order, and compares the debug text or the error with its position. One table drives the single
// candle, and a closing check reads a list that mixes both shapes.
TEST(ChartPoint, ReadsACandleFromItsObjectOrArrayForm) {
    const std::string candle = R"(ChartPoint { time: "2024-03-01", open: 1.0, close: 2.5, )"
                               "high: 3.0, low: 0.5, volume: 1200.0 }";
    // The array order is time, open, close, high, low, volume, so close comes before high. Whole
    // numbers are taken as f64 and print as 1.0, but a number in quotes is refused. Object keys
    // may come in any order and an unknown one is skipped. When several keys are missing, the
    // first in field order is named: {"open":1} lacks five and reports `time`. The third text of a
    // failing row marks where in the input the error is expected.
    const Row cases[] = {
        {R"({"time":"2024-03-01","open":1,"close":2.5,"high":3,"low":0.5,"volume":1200})", candle},
        {R"(["2024-03-01",1,2.5,3,0.5,1200])", candle},
        {R"({"volume":1200,"low":0.5,"high":3,"close":2.5,"open":1,"time":"2024-03-01","v":{}})",
         candle},
        // The time is kept as the server's text, whatever it holds.
        {R"(["1709251200",0,0,0,0,0])", R"(ChartPoint { time: "1709251200", open: 0.0, )"
                                        "close: 0.0, high: 0.0, low: 0.0, volume: 0.0 }"},
        {R"(["",0,0,0,0,0])",
         R"(ChartPoint { time: "", open: 0.0, close: 0.0, high: 0.0, low: 0.0, volume: 0.0 })"},
        {R"([1709251200,0,0,0,0,0])", "invalid type: integer `1709251200`, expected a string",
         "1709251200"},
        {R"(["t",1,"2",3,4,5])", R"(invalid type: string "2", expected f64)", "\"2\""},
        {R"(["t",1,2,3,4])", "invalid length 5, expected struct ChartPoint with 6 elements", "4]"},
        {R"(["t",1,2,3,4,5,6])", "trailing characters", "5,6"},
        {R"({"time":"t","open":1,"close":2,"high":3,"low":4})", "missing field `volume`", "4}"},
        {R"({"open":1})", "missing field `time`", "1}"},
        {R"({"time":"t","time":"u"})", "duplicate field `time`", "\"t\",\"time\""},
        {"null", "invalid type: null, expected struct ChartPoint", "null"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_outcome<ChartPoint>(c.text), c.wanted()) << c.text;
    }
    // The shape is chosen per element, so an array and an object can stand side by side in one
    // list.
    EXPECT_EQ(read_outcome<std::vector<ChartPoint>>(R"([["a",1,1,1,1,1],{"time":"b","open":2,)"
                                                    R"("close":2,"high":2,"low":2,"volume":2}])"),
              R"([ChartPoint { time: "a", open: 1.0, close: 1.0, high: 1.0, low: 1.0, )"
              R"(volume: 1.0 }, ChartPoint { time: "b", open: 2.0, close: 2.0, high: 2.0, )"
              "low: 2.0, volume: 2.0 }]");
}

}  // namespace
}  // namespace velmarin_api
