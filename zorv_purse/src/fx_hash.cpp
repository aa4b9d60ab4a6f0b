#include "zorv_purse/src/fx_hash.h"

#include <bit>
#include <cstring>
#include <type_traits>

namespace zorv_purse::fx_hash {
namespace {

std::uint64_t little_endian(base::ByteSpan bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = bytes.size(); i-- > 0;) value = (value << 8) | bytes[i];
    return value;
}

// The same for a whole word, in one load where the machine is little-endian: the status hashes
// every id and script of the wallet, once per replayed update.
template <std::size_t N>
std::uint64_t little_endian_word(const std::uint8_t* bytes) {
    if constexpr (std::endian::native == std::endian::little) {
        std::conditional_t<N == 8, std::uint64_t, std::uint32_t> value;
        std::memcpy(&value, bytes, N);
        return value;
    } else {
        return little_endian(base::ByteSpan(bytes, N));
    }
}

}  // namespace

void FxHasher::write(base::ByteSpan bytes) {
    while (bytes.size() >= 8) {
        add_word(little_endian_word<8>(bytes.data()));
        bytes = bytes.subspan(8);
    }
    if (bytes.size() >= 4) {
        add_word(little_endian_word<4>(bytes.data()));
        bytes = bytes.subspan(4);
    }
    for (std::uint8_t byte : bytes) add_word(byte);
}

void FxHasher::write_str(std::string_view text) {
    write(base::ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    add_word(0xff);
}

}  // namespace zorv_purse::fx_hash
