#include "zorv_purse/src/fx_hash.h"

namespace zorv_purse::fx_hash {
namespace {

std::uint64_t little_endian(base::ByteSpan bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = bytes.size(); i-- > 0;) value = (value << 8) | bytes[i];
    return value;
}

}  // namespace

void FxHasher::write(base::ByteSpan bytes) {
    while (bytes.size() >= 8) {
        add_word(little_endian(bytes.first(8)));
        bytes = bytes.subspan(8);
    }
    if (bytes.size() >= 4) {
        add_word(little_endian(bytes.first(4)));
        bytes = bytes.subspan(4);
    }
    for (std::uint8_t byte : bytes) add_word(byte);
}

void FxHasher::write_str(std::string_view text) {
    write(base::ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    add_word(0xff);
}

}  // namespace zorv_purse::fx_hash
