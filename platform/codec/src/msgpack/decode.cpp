#include "platform/codec/msgpack/decode.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>

#include "platform/base/expected.h"

namespace codec::msgpack {
namespace {

class Reader {
public:
    explicit Reader(base::ByteSpan bytes) : bytes_(bytes) {}

    std::size_t position() const { return pos_; }

    std::expected<Value, Error> value(std::size_t depth) {
        const auto marker = VM_TRY(byte());
        if (marker <= 0x7f) return UInt{marker};
        if (marker >= 0xe0) return Int{static_cast<std::int8_t>(marker)};
        if (marker >= 0x80 && marker <= 0x8f) return map(marker & 0x0f, depth);
        if (marker >= 0x90 && marker <= 0x9f) return array(marker & 0x0f, depth);
        if (marker >= 0xa0 && marker <= 0xbf) return str(marker & 0x1f);
        switch (marker) {
            case 0xc0: return Nil{};
            case 0xc2: return false;
            case 0xc3: return true;
            case 0xc4: return bin(VM_TRY(be<std::uint8_t>()));
            case 0xc5: return bin(VM_TRY(be<std::uint16_t>()));
            case 0xc6: return bin(VM_TRY(be<std::uint32_t>()));
            case 0xc7: return ext(VM_TRY(be<std::uint8_t>()));
            case 0xc8: return ext(VM_TRY(be<std::uint16_t>()));
            case 0xc9: return ext(VM_TRY(be<std::uint32_t>()));
            case 0xca: return Float32{std::bit_cast<float>(VM_TRY(be<std::uint32_t>()))};
            case 0xcb: return Float64{std::bit_cast<double>(VM_TRY(be<std::uint64_t>()))};
            case 0xcc: return UInt{VM_TRY(be<std::uint8_t>())};
            case 0xcd: return UInt{VM_TRY(be<std::uint16_t>())};
            case 0xce: return UInt{VM_TRY(be<std::uint32_t>())};
            case 0xcf: return UInt{VM_TRY(be<std::uint64_t>())};
            case 0xd0: return Int{static_cast<std::int8_t>(VM_TRY(be<std::uint8_t>()))};
            case 0xd1: return Int{static_cast<std::int16_t>(VM_TRY(be<std::uint16_t>()))};
            case 0xd2: return Int{static_cast<std::int32_t>(VM_TRY(be<std::uint32_t>()))};
            case 0xd3: return Int{static_cast<std::int64_t>(VM_TRY(be<std::uint64_t>()))};
            case 0xd4: return ext(1);
            case 0xd5: return ext(2);
            case 0xd6: return ext(4);
            case 0xd7: return ext(8);
            case 0xd8: return ext(16);
            case 0xd9: return str(VM_TRY(be<std::uint8_t>()));
            case 0xda: return str(VM_TRY(be<std::uint16_t>()));
            case 0xdb: return str(VM_TRY(be<std::uint32_t>()));
            case 0xdc: return array(VM_TRY(be<std::uint16_t>()), depth);
            case 0xdd: return array(VM_TRY(be<std::uint32_t>()), depth);
            case 0xde: return map(VM_TRY(be<std::uint16_t>()), depth);
            case 0xdf: return map(VM_TRY(be<std::uint32_t>()), depth);
            default: return std::unexpected(Error{fmt::format("invalid marker {:#04x}", marker)});
        }
    }

private:
    static std::unexpected<Error> truncated() {
        return std::unexpected(Error{std::string(kUnexpectedEnd)});
    }

    std::size_t remaining() const { return bytes_.size() - pos_; }

    std::expected<std::uint8_t, Error> byte() {
        if (remaining() < 1) return truncated();
        return bytes_[pos_++];
    }

    template <class U>
    std::expected<U, Error> be() {
        if (remaining() < sizeof(U)) return truncated();
        U v = 0;
        for (std::size_t i = 0; i < sizeof(U); ++i) v = static_cast<U>((v << 8) | bytes_[pos_ + i]);
        pos_ += sizeof(U);
        return v;
    }

    std::expected<base::ByteSpan, Error> take(std::size_t n) {
        if (remaining() < n) return truncated();
        auto span = bytes_.subspan(pos_, n);
        pos_ += n;
        return span;
    }

    std::expected<Value, Error> str(std::size_t n) {
        const auto span = VM_TRY(take(n));
        return Str{std::string(span.begin(), span.end())};
    }

    std::expected<Value, Error> bin(std::size_t n) {
        const auto span = VM_TRY(take(n));
        return Bin{base::Bytes(span.begin(), span.end())};
    }

    std::expected<Value, Error> ext(std::size_t n) {
        const auto type = static_cast<std::int8_t>(VM_TRY(byte()));
        const auto span = VM_TRY(take(n));
        return Ext{type, base::Bytes(span.begin(), span.end())};
    }

    // Every element takes at least one byte, so room is reserved for no more elements than the
    // bytes left could hold, whatever the count says.
    std::expected<Value, Error> array(std::size_t count, std::size_t depth) {
        if (depth + 1 > kMaxDepth) return std::unexpected(Error{std::string(kDepthLimitExceeded)});
        Array items;
        items.reserve(std::min(count, remaining()));
        for (std::size_t i = 0; i < count; ++i) items.push_back(VM_TRY(value(depth + 1)));
        return items;
    }

    std::expected<Value, Error> map(std::size_t count, std::size_t depth) {
        if (depth + 1 > kMaxDepth) return std::unexpected(Error{std::string(kDepthLimitExceeded)});
        Map entries;
        entries.reserve(std::min(count, remaining() / 2));
        for (std::size_t i = 0; i < count; ++i) {
            auto key = VM_TRY(value(depth + 1));
            auto item = VM_TRY(value(depth + 1));
            entries.emplace_back(std::move(key), std::move(item));
        }
        return entries;
    }

    base::ByteSpan bytes_;
    std::size_t pos_ = 0;
};

}  // namespace

std::expected<Decoded, Error> decode_prefix(base::ByteSpan bytes) {
    Reader reader(bytes);
    auto value = VM_TRY(reader.value(0));
    return Decoded{std::move(value), reader.position()};
}

std::expected<Value, Error> decode(base::ByteSpan bytes) {
    auto decoded = VM_TRY(decode_prefix(bytes));
    return std::move(decoded.value);
}

}  // namespace codec::msgpack
