// Reads the published vectors kept in the repository (testing/vectors/), for tests. The vector
// files are trusted: a missing file or bad hex in one fails the test that reads it.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/base/src/bytes.h"
#include "platform/base/src/hex.h"

namespace vector_loader {

// The JSON file at `relative_path` below the vectors directory. Keep the result in a variable
// before iterating over a member of it: a range-for over a member of the temporary dangles.
inline nlohmann::json load(std::string_view relative_path) {
    std::ifstream in(std::string(VELMARIN_VECTORS_DIR) + "/" + std::string(relative_path));
    EXPECT_TRUE(in) << "missing vectors " << relative_path;
    return nlohmann::json::parse(in);
}

// The bytes of a hex string of a vector file.
inline base::Bytes hex(const nlohmann::json& text) {
    auto bytes = base::from_hex(text.get<std::string>());
    EXPECT_TRUE(bytes) << text;
    return bytes.value_or(base::Bytes{});
}

// A fixed-size value from a hex string of exactly its size.
template <class T>
T fixed(const nlohmann::json& text) {
    auto value = base::from_hex_fixed<T>(text.get<std::string>());
    EXPECT_TRUE(value) << text;
    return value.value_or(T{});
}

}  // namespace vector_loader
