// Seed material from the published vectors kept in the repository (testing/vectors).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/src/bytes.h"

namespace fuzz {

// Every string in the JSON (or CSV, or plain) vector file at `path` below the vectors directory,
// in the order they stand. The strings of a JSON file are its keys and string values; of any
// other file, its lines. A missing file gives nothing (the replayer then reports a target
// without seeds).
std::vector<std::string> vector_strings(std::string_view path);

// The strings of `path` that are hex of at least `min_bytes` bytes, decoded.
std::vector<base::Bytes> vector_hex(std::string_view path, std::size_t min_bytes = 1);

// The files directly in the directory `path` below the vectors directory, by name.
struct VectorFile {
    std::string name;
    base::Bytes bytes;
};
std::vector<VectorFile> vector_files(std::string_view path);

}  // namespace fuzz
