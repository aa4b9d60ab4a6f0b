/*
 * Parses CBOR by recursive descent over a byte span, with a Reader whose position only moves
 * forward. Each item starts with its head, and the major type then selects how the content is
 * read; arrays, maps and tags call back into the item reader one level deeper. Failures travel up
 * as a Stop that separates input that is merely short from input that is malformed. The front
 * decoder turns that into its three-way result, and the whole-buffer decoder builds on it,
 * treating short input and leftover bytes as errors.
 */
#include "platform/codec/src/cbor/decode.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <string_view>

#include "platform/base/src/expected.h"
#include "platform/codec/src/cbor/half.h"
#include "platform/codec/src/utf8.h"

namespace codec::cbor {
namespace {

// Why a read stopped: the bytes ran out (more may come), or they can never be well-formed.
struct Stop {
    bool need_more = false;
    std::string message;
};

std::unexpected<Stop> more() {
    return std::unexpected(Stop{true, {}});
}

std::unexpected<Stop> invalid(std::string message) {
    return std::unexpected(Stop{false, std::move(message)});
}

constexpr std::uint8_t kBreak = 0xff;
constexpr std::uint8_t kIndefinite = 31;

// The initial byte split into its top three and low five bits, with the argument they announce: a
// value, a length, a count, a tag number or raw float bits, depending on the major type.
struct Head {
    std::uint8_t major = 0;
    std::uint8_t info = 0;       // the low five bits of the initial byte
    std::uint64_t argument = 0;  // meaningless when info is kIndefinite
};

// Serves one decoding attempt. After a Stop, the position may be in the middle of a value and
// nothing is rolled back, so a retry needs a new Reader from the start of the value.
class Reader {
public:
    Reader(base::ByteSpan bytes, const Limits& limits) : bytes_(bytes), limits_(limits) {}

    std::size_t position() const { return pos_; }

    // `depth` is the number of containers and tags already around this item. Those three kinds
    // call enter before recursing, which bounds the stack use by the depth limit.
    std::expected<Value, Stop> item(std::size_t depth) {
        const auto head = VM_TRY(read_head());
        switch (head.major) {
            case 0:
                if (head.info == kIndefinite) return invalid_indefinite(head);
                return Unsigned{head.argument};
            case 1:
                if (head.info == kIndefinite) return invalid_indefinite(head);
                return Negative{head.argument};
            case 2: {
                auto data = VM_TRY(string_bytes(head));
                return ByteString{base::Bytes(data.begin(), data.end())};
            }
            case 3: {
                auto data = VM_TRY(string_bytes(head));
                return Text{std::move(data)};
            }
            case 4:
                return array(head, depth);
            case 5:
                return map(head, depth);
            case 6: {
                if (head.info == kIndefinite) return invalid_indefinite(head);
                VM_TRY_VOID(enter(depth));
                auto inner = VM_TRY(item(depth + 1));
                return Tag(head.argument, std::move(inner));
            }
            // The major type has three bits, so only 7 remains here.
            default:
                return simple_or_float(head);
        }
    }

private:
    std::size_t remaining() const { return bytes_.size() - pos_; }

    // Looks without consuming, which lets the loops over indefinite-length content test for the
    // break byte and leave any other byte for read_head.
    std::expected<std::uint8_t, Stop> peek() const {
        if (remaining() < 1) return more();
        return bytes_[pos_];
    }

    // Moves the position only once the whole head is present. The bytes 19 01 00 give major type
    // 0, info 25, a width of 2 and the argument 256, and advance by 3.
    std::expected<Head, Stop> read_head() {
        const auto initial = VM_TRY(peek());
        Head head{static_cast<std::uint8_t>(initial >> 5), static_cast<std::uint8_t>(initial & 31),
                  0};
        if (head.info < 24) {
            head.argument = head.info;
            pos_ += 1;
            return head;
        }
        if (head.info == kIndefinite) {
            // The loops that may end on a break consume it themselves before reading a head. One
            // that arrives here stands where an item is required, for instance in place of a map
            // value.
            if (initial == kBreak) return invalid("unexpected break");
            pos_ += 1;
            return head;
        }
        if (head.info > 27) {
            return invalid(fmt::format("reserved additional information {} in the byte {:#04x}",
                                       head.info, initial));
        }
        // Info 24, 25, 26 and 27 stand for 1, 2, 4 and 8 argument bytes, most significant first.
        const std::size_t width = std::size_t{1} << (head.info - 24);
        if (remaining() < 1 + width) return more();
        for (std::size_t i = 0; i < width; ++i) {
            head.argument = (head.argument << 8) | bytes_[pos_ + 1 + i];
        }
        pos_ += 1 + width;
        return head;
    }

    static std::unexpected<Stop> invalid_indefinite(const Head& head) {
        return invalid(fmt::format("indefinite length in major type {}", head.major));
    }

    std::expected<void, Stop> check_length(std::uint64_t length) const {
        if (length > limits_.max_length) {
            return invalid(
                fmt::format("length {} exceeds the limit of {}", length, limits_.max_length));
        }
        return {};
    }

    std::expected<void, Stop> enter(std::size_t depth) const {
        // With a limit of 256, a container at depth 255 is accepted and one at depth 256 is not.
        // Scalars do not count, so they may sit inside the deepest container.
        if (depth + 1 > limits_.max_depth) return invalid(std::string(kDepthLimitExceeded));
        return {};
    }

    // The bytes of a definite-length string, checked against the limit and then against the
    // bytes present before anything is copied.
    std::expected<std::string_view, Stop> definite_chunk(const Head& head) {
        // The limit comes before the test for missing bytes: an oversized length must be reported
        // as invalid, not as a request for more input.
        VM_TRY_VOID(check_length(head.argument));
        if (remaining() < head.argument) return more();
        const auto* start = reinterpret_cast<const char*>(bytes_.data() + pos_);
        std::string_view chunk(start, static_cast<std::size_t>(head.argument));
        // Each chunk is checked by itself, so a character split across two chunks of an
        // indefinite-length text is invalid even if the joined text would be valid. Byte strings
        // skip the test.
        if (head.major == 3 && !is_valid_utf8(chunk)) {
            return invalid("invalid UTF-8 in a text string");
        }
        pos_ += chunk.size();
        return chunk;
    }

    // The content of a byte or text string; an indefinite-length one is the concatenation of
    // its definite-length chunks of the same major type.
    std::expected<std::string, Stop> string_bytes(const Head& head) {
        // The chunk is a view into the input buffer; the copy made here lets the value outlive
        // that buffer.
        if (head.info != kIndefinite) return std::string(VM_TRY(definite_chunk(head)));
        std::string data;
        while (true) {
            if (VM_TRY(peek()) == kBreak) {
                pos_ += 1;
                return data;
            }
            const auto chunk_head = VM_TRY(read_head());
            // Chunks may not be indefinite themselves, so this loop never nests.
            if (chunk_head.major != head.major || chunk_head.info == kIndefinite) {
                return invalid("invalid chunk in an indefinite-length string");
            }
            const auto chunk = VM_TRY(definite_chunk(chunk_head));
            // Small chunks could add up without end, so the running total is held to the same
            // limit before each append.
            VM_TRY_VOID(check_length(data.size() + chunk.size()));
            data.append(chunk);
        }
    }

    // Each element takes at least one byte, so room is reserved for no more elements than the
    // bytes present could hold, whatever the count says.
    std::expected<Value, Stop> array(const Head& head, std::size_t depth) {
        VM_TRY_VOID(enter(depth));
        Array items;
        if (head.info == kIndefinite) {
            while (VM_TRY(peek()) != kBreak) items.push_back(VM_TRY(item(depth + 1)));
            pos_ += 1;
            return items;
        }
        VM_TRY_VOID(check_length(head.argument));
        items.reserve(std::min<std::size_t>(head.argument, remaining()));
        for (std::uint64_t i = 0; i < head.argument; ++i) items.push_back(VM_TRY(item(depth + 1)));
        return items;
    }

    std::expected<Value, Stop> map(const Head& head, std::size_t depth) {
        VM_TRY_VOID(enter(depth));
        Map entries;
        // Reads the key first, as it comes first in the input. Entries keep their input order, and
        // repeated keys are all kept.
        const auto entry = [&]() -> std::expected<void, Stop> {
            auto key = VM_TRY(item(depth + 1));
            auto value = VM_TRY(item(depth + 1));
            entries.emplace_back(std::move(key), std::move(value));
            return {};
        };
        if (head.info == kIndefinite) {
            while (VM_TRY(peek()) != kBreak) VM_TRY_VOID(entry());
            pos_ += 1;
            return entries;
        }
        VM_TRY_VOID(check_length(head.argument));
        // An entry takes at least two bytes, one for the key and one for the value, so the bytes
        // present can hold at most half as many entries.
        entries.reserve(std::min<std::size_t>(head.argument, remaining() / 2));
        for (std::uint64_t i = 0; i < head.argument; ++i) VM_TRY_VOID(entry());
        return entries;
    }

    std::expected<Value, Stop> simple_or_float(const Head& head) {
        switch (head.info) {
            case 20:
                return false;
            case 21:
                return true;
            case 22:
                return Null{};
            case 24:
                // One-byte simple values below 32 are not well-formed (they have short forms).
                if (head.argument < 32) {
                    return invalid(fmt::format("invalid simple value {}", head.argument));
                }
                return Simple{static_cast<std::uint8_t>(head.argument)};
            case 25:
                // The three float widths all become a double, which represents the narrower ones
                // exactly; the width they arrived in is not kept.
                return Float{from_half(static_cast<std::uint16_t>(head.argument))};
            case 26:
                return Float{static_cast<double>(
                    std::bit_cast<float>(static_cast<std::uint32_t>(head.argument)))};
            case 27:
                return Float{std::bit_cast<double>(head.argument)};
            case kIndefinite:
                return invalid("unexpected break");
            default:
                // Info 0 to 19 and 23 end here; 28 to 30 were already refused in read_head.
                return Simple{head.info};
        }
    }

    base::ByteSpan bytes_;
    // A reference, which may be bound to the caller's default-argument temporary. That is enough
    // because the Reader lives only within the decode_front call.
    const Limits& limits_;
    std::size_t pos_ = 0;
};

}  // namespace

FrontResult decode_front(base::ByteSpan bytes, const Limits& limits) {
    Reader reader(bytes, limits);
    auto value = reader.item(0);
    if (!value) {
        if (value.error().need_more) return NeedMore{};
        return Invalid{std::move(value.error().message)};
    }
    return Decoded{std::move(*value), reader.position()};
}

// Takes the buffer as complete, so a request for more input becomes a final error here.
std::expected<Value, Error> decode(base::ByteSpan bytes, const Limits& limits) {
    auto result = decode_front(bytes, limits);
    if (std::holds_alternative<NeedMore>(result)) {
        return std::unexpected(Error{"unexpected end of input"});
    }
    if (auto* bad = std::get_if<Invalid>(&result)) return std::unexpected(Error{bad->message});
    auto& decoded = std::get<Decoded>(result);
    if (decoded.consumed != bytes.size()) {
        return std::unexpected(Error{"trailing bytes after the value"});
    }
    return std::move(decoded.value);
}

}  // namespace codec::cbor
