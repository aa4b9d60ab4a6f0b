/*
 * Finds the end of one CBOR value without building it. Between calls it keeps the position of the
 * next unfinished head and a stack of open tags, arrays, maps and chunked strings. scan reads one
 * head at a time and either opens a frame or passes a finished item to item_done, which closes the
 * frames that item completes; the value ends when the stack is empty. When bytes run out, position
 * and stack stay as they are, so the next call must pass the same buffer from its start.
 */
#include "platform/codec/src/cbor/scanner.h"

#include <fmt/format.h>

#include <string>

namespace codec::cbor {

void Scanner::reset() {
    pos_ = 0;
    stack_.clear();
}

// Chunked strings do not count towards the depth limit, but tags do, just like arrays and maps.
std::size_t Scanner::containers() const {
    std::size_t n = 0;
    for (const auto& f : stack_) n += f.string_major < 0 ? 1 : 0;
    return n;
}

// A closed frame is itself an item of the frame around it, hence the loop: in 81 81 01 the integer
// closes both arrays. An indefinite frame stops the loop, as it waits for its break byte.
bool Scanner::item_done() {
    while (!stack_.empty()) {
        Frame& top = stack_.back();
        if (top.indefinite) return false;
        if (--top.remaining > 0) return false;
        stack_.pop_back();
    }
    return true;
}

Scanner::Result Scanner::scan(base::ByteSpan bytes, const Limits& limits) {
    const auto fail = [this](std::string message) -> Result {
        reset();
        return Invalid{std::move(message)};
    };
    while (true) {
        if (pos_ >= bytes.size()) break;
        const std::uint8_t initial = bytes[pos_];
        const std::uint8_t major = initial >> 5;
        const std::uint8_t info = initial & 31;
        Frame* top = stack_.empty() ? nullptr : &stack_.back();
        if (initial == 0xff) {
            // A break right after a tag is refused too, because the tag's frame is definite and
            // still waits for its item.
            if (top == nullptr || !top->indefinite) return fail("unexpected break");
            stack_.pop_back();
            pos_ += 1;
            if (item_done()) {
                // reset sets pos_ to zero, so the end is saved first.
                const std::size_t end = pos_;
                reset();
                return Complete{end};
            }
            continue;
        }
        if (top != nullptr && top->string_major >= 0 &&
            (major != top->string_major || info == 31)) {
            return fail("invalid chunk in an indefinite-length string");
        }
        if (info > 27 && info < 31) {
            return fail(fmt::format("reserved additional information {} in the byte {:#04x}", info,
                                    initial));
        }
        std::size_t head = 1;
        std::uint64_t argument = info;
        if (info >= 24 && info <= 27) {
            const std::size_t width = std::size_t{1} << (info - 24);
            // pos_ still points at the initial byte, so a head cut in two is read again from its
            // start on the next call.
            if (bytes.size() - pos_ < 1 + width) break;
            // The argument is big-endian: 19 01 00 has width 2 and gives 256, with a head of 3
            // bytes.
            argument = 0;
            for (std::size_t i = 0; i < width; ++i)
                argument = (argument << 8) | bytes[pos_ + 1 + i];
            head += width;
        }
        const bool indefinite = info == 31;
        const auto check_length = [&](std::uint64_t length) -> bool {
            return length <= limits.max_length;
        };
        bool done = false;
        switch (major) {
            case 0:
            case 1:
            case 6:
                if (indefinite)
                    return fail(fmt::format("indefinite length in major type {}", major));
                if (major == 6) {
                    if (containers() + 1 > limits.max_depth) {
                        return fail(std::string(kDepthLimitExceeded));
                    }
                    stack_.push_back(Frame{1, false, -1});
                    pos_ += head;
                } else {
                    pos_ += head;
                    done = true;
                }
                break;
            case 2:
            case 3:
                if (indefinite) {
                    stack_.push_back(Frame{0, true, major});
                    pos_ += 1;
                    break;
                }
                if (!check_length(argument)) {
                    return fail(fmt::format("length {} exceeds the limit of {}", argument,
                                            limits.max_length));
                }
                // The head is known to be present, so this subtraction cannot wrap, whereas adding
                // a huge argument to pos_ could. pos_ moves only once the whole string has
                // arrived.
                if (bytes.size() - pos_ - head < argument) goto need_more;
                pos_ += head + static_cast<std::size_t>(argument);
                done = true;
                break;
            case 4:
            case 5:
                if (containers() + 1 > limits.max_depth) {
                    return fail(std::string(kDepthLimitExceeded));
                }
                if (indefinite) {
                    stack_.push_back(Frame{0, true, -1});
                    pos_ += 1;
                    break;
                }
                if (!check_length(argument)) {
                    return fail(fmt::format("length {} exceeds the limit of {}", argument,
                                            limits.max_length));
                }
                pos_ += head;
                // An empty container gets no frame: item_done would decrement its zero count and
                // wrap around.
                if (argument == 0) {
                    done = true;
                } else {
                    // Keys and values are separate items, so a map of 2 pairs waits for 4.
                    stack_.push_back(Frame{major == 5 ? argument * 2 : argument, false, -1});
                }
                break;
            default:
                // Floats need no case of their own, as their 2, 4 or 8 bytes were already counted
                // into head.
                if (info == 24 && argument < 32) {
                    return fail(fmt::format("invalid simple value {}", argument));
                }
                pos_ += head;
                done = true;
                break;
        }
        if (done && item_done()) {
            const std::size_t end = pos_;
            reset();
            return Complete{end};
        }
    }
need_more:
    // The size is tested only while the value is incomplete, so a finished value followed by many
    // further bytes still gives Complete.
    if (bytes.size() > limits.max_length) {
        return fail(
            fmt::format("an incomplete value exceeds the limit of {} bytes", limits.max_length));
    }
    return NeedMore{};
}

}  // namespace codec::cbor
