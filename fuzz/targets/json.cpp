// The JSON reader, as every text from the trading server and the Electrum servers meets it.
#include <algorithm>

#include "fuzz/harness/target.h"
#include "fuzz/harness/vectors.h"
#include "platform/codec/src/json/any_value.h"
#include "platform/codec/src/json/codec.h"
#include "platform/codec/src/json/raw_value.h"

namespace {

void run(fuzz::Input input) {
    const std::string_view text = fuzz::as_text(input);
    const auto any = codec::json::read<nlohmann::json>(text);
    const auto raw = codec::json::read<codec::json::RawValue>(text);
    // Skipping checks the syntax as reading does; only reading refuses numbers beyond a double.
    FUZZ_CHECK(!any || raw, "a text that reads is refused when skipped");
    if (!any) {
        const auto lines = 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
        FUZZ_CHECK(any.error().line >= 1 && any.error().line <= lines, "an error outside the text");
        return;
    }
    const std::string written = codec::json::write(*any);
    const auto again = codec::json::read<nlohmann::json>(written);
    FUZZ_CHECK(again.has_value(), "the written text does not read back");
    FUZZ_CHECK(*again == *any, "the written text reads back as another value");
    FUZZ_CHECK(codec::json::write(*again) == written, "writing is not stable");
    // A compacted value is the same value.
    const auto compacted = codec::json::read<nlohmann::json>(raw->text);
    FUZZ_CHECK(compacted && *compacted == *any, "compacting changed the value");
}

void seeds(fuzz::Seeds& out) {
    for (const auto& file : fuzz::vector_files("json/test_parsing")) {
        if (file.bytes.size() <= 4096) out.add(file.name, file.bytes);
    }
}

}  // namespace

VELMARIN_FUZZ_TARGET(json, run, seeds);
