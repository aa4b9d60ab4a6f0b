// Access to the published vectors kept in the repository.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/base/bytes.h"
#include "platform/base/hex.h"

namespace encoding_test {

inline nlohmann::json load_vectors(std::string_view relative_path) {
    std::ifstream in(std::string(VELMARIN_VECTORS_DIR) + "/" + std::string(relative_path));
    EXPECT_TRUE(in) << "missing vectors " << relative_path;
    return nlohmann::json::parse(in);
}

// The bytes of hex text in a vector file; the files are trusted, so bad hex fails the test.
inline base::Bytes hex(const nlohmann::json& text) {
    auto bytes = base::from_hex(text.get<std::string>());
    EXPECT_TRUE(bytes) << text;
    return bytes.value_or(base::Bytes{});
}

template <class T>
T fixed(const nlohmann::json& text) {
    auto value = base::from_hex_fixed<T>(text.get<std::string>());
    EXPECT_TRUE(value) << text;
    return value.value_or(T{});
}

}  // namespace encoding_test
