// Reading the published vectors and a few conversions that the curve layer's tests share.
#pragma once

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/base/bytes.h"
#include "platform/base/hex.h"

namespace secp_test {

inline std::string read_vector_file(std::string_view relative) {
    std::ifstream in(std::string(VELMARIN_VECTORS_DIR) + "/" + std::string(relative),
                     std::ios::binary);
    EXPECT_TRUE(in) << relative;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline nlohmann::json read_json_vector(std::string_view relative) {
    return nlohmann::json::parse(read_vector_file(relative));
}

// Hex that a vector file holds; a malformed one is a broken fixture.
inline base::Bytes hex(std::string_view text) {
    auto bytes = base::from_hex(text);
    EXPECT_TRUE(bytes) << text;
    return bytes ? *bytes : base::Bytes{};
}

template <class T>
T hex_fixed(std::string_view text) {
    auto value = base::from_hex_fixed<T>(text);
    EXPECT_TRUE(value) << text;
    return value ? *value : T{};
}

inline base::ByteArray<32> sha256(base::ByteSpan data) {
    base::ByteArray<32> out;
    SHA256(data.data(), data.size(), out.data());
    return out;
}

}  // namespace secp_test
