/*
 * Checks which JSON-RPC error objects denial_of_error_object turns into a denial. A denial needs
 * an integer code from a small set at the top level and the exact proxy source under data; if
 * either is missing or of another type, the result is empty and not a failure.
 */
#include "zorv_purse/src/electrum_denial.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace zorv_purse::error {
namespace {

TEST(ElectrumDenialTest, ProxyRefusalsBecomeTheirDenialVariant) {
    // Each case pairs an error object with the text of its denial, or with nullopt where there
    // must be none. Codes -32003 and -32002 share one text, and neither key order nor extra fields
    // matter.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {R"({"code":-32004,"message":"x","data":{"source":"electrs-electrum-proxy"}})",
         "authentication required"},
        {R"({"code":-32003,"data":{"source":"electrs-electrum-proxy"}})", "rate limited"},
        {R"({"code":-32002,"data":{"source":"electrs-electrum-proxy","n":1}})", "rate limited"},
        {R"({"data":{"source":"electrs-electrum-proxy"},"code":-32000})", "insufficient credits"},
        {R"({"code":-32001,"data":{"source":"electrs-electrum-proxy"}})", std::nullopt},
        {R"({"code":-1,"data":{"source":"electrs-electrum-proxy"}})", std::nullopt},
        // Another source, or the same in other letter case.
        {R"({"code":-32004,"data":{"source":"electrs"}})", std::nullopt},
        {R"({"code":-32004,"data":{"source":"Electrs-Electrum-Proxy"}})", std::nullopt},
        // The code is the object's own, and an integer.
        {R"({"code":-32004.0,"data":{"source":"electrs-electrum-proxy"}})", std::nullopt},
        {R"({"code":"-32004","data":{"source":"electrs-electrum-proxy"}})", std::nullopt},
        {R"({"code":18446744073709551615,"data":{"source":"electrs-electrum-proxy"}})",
         std::nullopt},
        {R"({"data":{"source":"electrs-electrum-proxy","code":-32004}})", std::nullopt},
        // No data, data of another type, no source.
        {R"({"code":-32004})", std::nullopt},
        {R"({"code":-32004,"data":"electrs-electrum-proxy"})", std::nullopt},
        {R"({"code":-32004,"data":{}})", std::nullopt},
        {R"("electrs-electrum-proxy")", std::nullopt},
    };
    for (const auto& [object, text] : cases) {
        SCOPED_TRACE(object);
        const auto denial = denial_of_error_object(nlohmann::json::parse(object));
        // Stops the test on a mismatch, so below, where a denial exists, the expected text exists
        // too and can be dereferenced.
        ASSERT_EQ(denial.has_value(), text.has_value());
        if (denial) {
            EXPECT_EQ(denial->what(), *text);
        }
    }
}

}  // namespace
}  // namespace zorv_purse::error
