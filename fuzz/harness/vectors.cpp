#include "fuzz/harness/vectors.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/base/src/file.h"
#include "platform/base/src/hex.h"

namespace fuzz {

namespace {

std::filesystem::path below_vectors(std::string_view path) {
    return std::filesystem::path(VELMARIN_VECTORS_DIR) / path;
}

void collect(const nlohmann::json& value, std::vector<std::string>& out) {
    if (value.is_string()) {
        out.push_back(value.get<std::string>());
    } else if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            out.push_back(key);
            collect(member, out);
        }
    } else if (value.is_array()) {
        for (const auto& element : value) collect(element, out);
    }
}

}  // namespace

std::vector<std::string> vector_strings(std::string_view path) {
    std::ifstream in(below_vectors(path));
    if (!in) return {};
    std::vector<std::string> out;
    if (path.ends_with(".json")) {
        auto document = nlohmann::json::parse(in, nullptr, false);
        if (!document.is_discarded()) collect(document, out);
        return out;
    }
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::vector<base::Bytes> vector_hex(std::string_view path, std::size_t min_bytes) {
    std::vector<base::Bytes> out;
    for (const std::string& text : vector_strings(path)) {
        auto bytes = base::from_hex(text);
        if (bytes && bytes->size() >= min_bytes) out.push_back(std::move(*bytes));
    }
    return out;
}

std::vector<VectorFile> vector_files(std::string_view path) {
    std::vector<VectorFile> out;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(below_vectors(path), error)) {
        if (!entry.is_regular_file()) continue;
        auto bytes = base::read_file(entry.path());
        if (bytes) out.push_back({entry.path().filename().string(), std::move(*bytes)});
    }
    std::sort(out.begin(), out.end(),
              [](const VectorFile& a, const VectorFile& b) { return a.name < b.name; });
    return out;
}

}  // namespace fuzz
