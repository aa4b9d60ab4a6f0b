// What the trading server sends: responses to requests and notifications, with every payload of
// the catalogue, market ones included.
#include <algorithm>
#include <filesystem>

#include "fuzz/harness/target.h"
#include "platform/base/src/file.h"
#include "platform/codec/src/json/codec.h"
#include "velmarin_api/src/message.h"

namespace {

void run(fuzz::Input input) {
    const auto message = velmarin_api::read_message(fuzz::as_text(input));
    if (!message) {
        FUZZ_CHECK(message.error().line >= 1, "an error before the first line");
        return;
    }
    // Log lines show every message; secrets show as "<hidden>" whatever the payload.
    const std::string shown = velmarin_api::debug_text(*message);
    FUZZ_CHECK(!shown.empty(), "a message shows as nothing");
    // What reads writes back to a text that reads as the same message.
    const std::string written = codec::json::write(*message);
    const auto again = velmarin_api::read_message(written);
    FUZZ_CHECK(again.has_value(), "a written message does not read back");
    FUZZ_CHECK(codec::json::write(*again) == written, "a written message reads as another");
    FUZZ_CHECK(velmarin_api::debug_text(*again) == shown, "a written message shows differently");
}

// The messages the tests read: raw literals of their sources that hold a whole message.
void seeds(fuzz::Seeds& out) {
    const std::filesystem::path tests =
        std::filesystem::path(VELMARIN_SOURCE_DIR) / "velmarin_api/tests";
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(tests, error))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        const auto bytes = base::read_file(file);
        if (!bytes) continue;
        const std::string source(bytes->begin(), bytes->end());
        for (std::size_t at = source.find("R\"("); at != std::string::npos;
             at = source.find("R\"(", at + 3)) {
            const std::size_t end = source.find(")\"", at + 3);
            if (end == std::string::npos) break;
            const std::string literal = source.substr(at + 3, end - at - 3);
            if (velmarin_api::read_message(literal)) {
                out.add(file.stem().string() + "-" + std::to_string(at), literal);
            }
        }
    }
}

}  // namespace

VELMARIN_FUZZ_TARGET(api_message, run, seeds);
