// The published vectors, and deterministic stand-ins for random values, shared by the curve
// layer's tests.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/base/src/bytes.h"
#include "platform/base/src/hex.h"
#include "platform/crypto/src/hash.h"
#include "platform/secp/src/scalar.h"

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
    return crypto::sha256(data);
}

// A scalar below the group order that stands in for fresh random bytes; the same label gives the
// same scalar.
inline secp::Scalar test_scalar(std::string_view label) {
    auto bytes = sha256(base::to_bytes(label));
    bytes[0] &= 0x7f;
    return secp::Scalar(bytes.bytes);
}

}  // namespace secp_test
