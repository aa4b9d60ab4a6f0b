// Finds where the first CBOR value of a growing buffer ends, resuming where the last look
// stopped: a value that arrives in many small pieces is walked once, not once per piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

#include "platform/base/src/bytes.h"
#include "platform/codec/src/cbor/decode.h"

namespace codec::cbor {

class Scanner {
public:
    // The first value ends after `end` bytes.
    struct Complete {
        std::size_t end = 0;
    };
    using Result = std::variant<NeedMore, Invalid, Complete>;

    // Looks at `bytes`, which begin with the value being scanned and only ever grow between
    // calls. A buffer that grows past `limits.max_length` without completing its value is
    // invalid. After Complete or Invalid the scanner starts afresh.
    Result scan(base::ByteSpan bytes, const Limits& limits = {});
    void reset();

private:
    struct Frame {
        std::uint64_t remaining = 0;  // items left of a definite container or tag
        bool indefinite = false;
        int string_major = -1;  // 2 or 3 for the chunks of an indefinite-length string
    };
    // One item ended at `pos_`; true when that completes the whole value.
    bool item_done();
    std::size_t containers() const;

    std::size_t pos_ = 0;
    std::vector<Frame> stack_;
};

}  // namespace codec::cbor
