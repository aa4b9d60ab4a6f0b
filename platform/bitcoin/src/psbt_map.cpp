/*
 * Splits serialized PSBT maps into raw key-value pairs and joins them again, and packs and unpacks
 * the key data of proprietary entries. Reading goes on to the zero-length key and refuses a
 * repeated key. Writing takes the pairs in canonical order together with the key order recorded at
 * reading, and uses the latter to put known pairs back in their places.
 */
#include "platform/bitcoin/src/psbt_map.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "platform/base/src/expected.h"

namespace bitcoin {

Error invalid_psbt(std::string text) {
    return Error(Error::Kind::InvalidPsbt, std::move(text));
}

std::expected<ProprietaryKey, Error> ProprietaryKey::decode(base::ByteSpan key_data) {
    ByteReader in(key_data);
    ProprietaryKey out;
    auto identifier = in.var_bytes();
    if (!identifier) return std::unexpected(invalid_psbt("malformed proprietary key"));
    auto subtype = in.compact_size();
    if (!subtype) return std::unexpected(invalid_psbt("malformed proprietary key"));
    out.identifier = std::move(*identifier);
    out.subtype = *subtype;
    // Whatever is left after the subtype is the key, which may be empty.
    out.key.assign(in.rest().begin(), in.rest().end());
    return out;
}

base::Bytes ProprietaryKey::encode() const {
    ByteWriter out;
    out.var_bytes(identifier);
    out.compact_size(subtype);
    out.bytes(key);
    return out.take();
}

const base::Bytes* find_proprietary(const std::vector<PsbtExtraEntry>& extras,
                                    base::ByteSpan identifier, std::uint64_t subtype,
                                    base::ByteSpan key) {
    for (const auto& e : extras) {
        if (!e.proprietary || e.proprietary->subtype != subtype) continue;
        if (!std::ranges::equal(e.proprietary->identifier, identifier)) continue;
        if (!std::ranges::equal(e.proprietary->key, key)) continue;
        return &e.value;
    }
    return nullptr;
}

std::expected<std::vector<PsbtPair>, Error> read_psbt_map(ByteReader& in) {
    std::vector<PsbtPair> pairs;
    std::map<PsbtKey, bool> seen;
    while (true) {
        const base::Bytes key_bytes = VM_TRY(in.var_bytes());
        // A zero key length is the separator and has no value after it, so the map ends before
        // another read.
        if (key_bytes.empty()) return pairs;
        ByteReader key_reader(key_bytes);
        auto type = key_reader.compact_size();
        if (!type) return std::unexpected(invalid_psbt("malformed key type"));
        PsbtPair pair;
        pair.key.type = *type;
        pair.key.data.assign(key_reader.rest().begin(), key_reader.rest().end());
        pair.value = VM_TRY(in.var_bytes());
        // Type and key data are compared together, so entries of one type with different key data
        // are all kept.
        if (!seen.emplace(pair.key, true).second) {
            return std::unexpected(invalid_psbt("duplicate key"));
        }
        pairs.push_back(std::move(pair));
    }
}

void write_psbt_map(ByteWriter& out, std::vector<PsbtPair> pairs, const PsbtEntryOrder& order) {
    std::map<PsbtKey, std::size_t> read_at;
    for (std::size_t i = 0; i < order.keys.size(); ++i) read_at.emplace(order.keys[i], i);
    // Each pair's place: its read position, or just after the pair it follows canonically.
    std::vector<std::tuple<long long, int, std::size_t>> places;
    // With -1, added pairs that come before any read pair sort to the front.
    long long last = -1;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        auto it = read_at.find(pairs[i].key);
        if (it != read_at.end()) {
            last = static_cast<long long>(it->second);
            places.emplace_back(last, 0, i);
        } else {
            // If B, A were read and the pairs are A, N, B, then A gets (1,0,0), N (1,1,1) and B
            // (0,0,2), which writes B, A, N.
            places.emplace_back(last, 1, i);
        }
    }
    std::sort(places.begin(), places.end());
    for (const auto& [rank, added, i] : places) {
        const auto& pair = pairs[i];
        ByteWriter key;
        key.compact_size(pair.key.type);
        key.bytes(pair.key.data);
        out.var_bytes(key.data());
        out.var_bytes(pair.value);
    }
    out.u8(0x00);
}

}  // namespace bitcoin
