// The value types of PSBT fields and the checked reading and canonical writing of single
// fields, shared by every map kind (and by Liquid's PSETs, which add fields of their own).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/src/bytes.h"
#include "platform/bitcoin/src/byte_stream.h"
#include "platform/bitcoin/src/derivation_path.h"
#include "platform/bitcoin/src/error.h"
#include "platform/bitcoin/src/psbt_map.h"
#include "platform/bitcoin/src/public_key.h"
#include "platform/bitcoin/src/script.h"
#include "platform/bitcoin/src/taproot.h"
#include "platform/secp/src/ecdsa.h"
#include "platform/secp/src/keys.h"
#include "platform/secp/src/schnorr.h"

namespace bitcoin {

// An ECDSA signature as inputs carry it: strict DER followed by the sighash type byte.
struct EcdsaSig {
    secp::EcdsaSignature signature;
    std::uint8_t sighash_type = 0x01;

    static std::expected<EcdsaSig, Error> parse(base::ByteSpan bytes);
    base::Bytes serialize() const;
    friend bool operator==(const EcdsaSig&, const EcdsaSig&) = default;
};

// A BIP-340 signature with the sighash type byte that follows it unless the type is the
// default one.
struct SchnorrSig {
    secp::SchnorrSignature signature;
    std::optional<std::uint8_t> sighash_type;

    // 64 or 65 bytes.
    static std::expected<SchnorrSig, Error> parse(base::ByteSpan bytes);
    base::Bytes serialize() const;
    friend bool operator==(const SchnorrSig&, const SchnorrSig&) = default;
};

// A leaf's script with its leaf version, the value of a leaf-script entry.
struct LeafScript {
    Script script;
    std::uint8_t leaf_version = kTapscriptLeafVersion;
    friend auto operator<=>(const LeafScript&, const LeafScript&) = default;
    friend bool operator==(const LeafScript&, const LeafScript&) = default;
};

// The origin of a taproot key and the leaves it appears in (none for the internal key).
struct TapKeyOrigin {
    std::vector<TapLeafHash> leaf_hashes;
    KeySource source;
    friend bool operator==(const TapKeyOrigin&, const TapKeyOrigin&) = default;
};

// Reads the fields of one map, naming the map in every error ("input 2: ...").
class PsbtFieldReader {
public:
    PsbtFieldReader(std::string map_name, std::uint32_t version)
        : map_(std::move(map_name)), version_(version) {}

    // InvalidPsbt with the map's name before `what`.
    Error fail(std::string_view what) const;
    // Refuses key data after the type of a field that has none.
    std::expected<void, Error> no_key(const PsbtPair& pair, std::string_view field) const;
    // Refuses a field that only PSBTs of another version have.
    std::expected<void, Error> version_is(std::uint32_t version, std::string_view field) const;

    std::expected<std::uint32_t, Error> u32(const PsbtPair& pair, std::string_view field) const;
    std::expected<std::uint64_t, Error> u64(const PsbtPair& pair, std::string_view field) const;
    std::expected<Script, Error> script(const PsbtPair& pair, std::string_view field) const;
    std::expected<KeySource, Error> key_source(base::ByteSpan value, std::string_view field) const;
    std::expected<PublicKey, Error> public_key(base::ByteSpan data, std::string_view field) const;
    std::expected<secp::XOnlyPublicKey, Error> x_only(base::ByteSpan data,
                                                      std::string_view field) const;
    std::expected<TapKeyOrigin, Error> tap_key_origin(base::ByteSpan value) const;
    std::expected<SchnorrSig, Error> schnorr(base::ByteSpan value, std::string_view field) const;
    // A proprietary entry (its key decoded) or one of an unknown type, appended to `extras`.
    std::expected<void, Error> keep_extra(PsbtPair pair, std::vector<PsbtExtraEntry>& extras) const;

    // Reads `value` whole with `read`; anything left over or missing is a malformed field.
    template <class T>
    std::expected<T, Error> whole(
        base::ByteSpan value, std::string_view field,
        const std::function<std::expected<T, Error>(ByteReader&)>& read) const {
        ByteReader r(value);
        auto parsed = read(r);
        if (!parsed || !r.empty()) return std::unexpected(malformed(field));
        return parsed;
    }

    // A value of exactly T's size.
    template <class T>
    std::expected<T, Error> fixed(base::ByteSpan data, std::string_view field) const {
        auto value = T::template from_span<T>(data);
        if (!value) return std::unexpected(wrong_size(field, T::kSize));
        return *value;
    }

    template <class K, class V>
    std::expected<void, Error> insert(std::map<K, V>& map, K key, V value) const {
        if (!map.emplace(std::move(key), std::move(value)).second) {
            return std::unexpected(fail("duplicate key"));
        }
        return {};
    }

private:
    Error malformed(std::string_view field) const;
    Error wrong_size(std::string_view field, std::size_t size) const;

    std::string map_;
    std::uint32_t version_;
};

// The keys of `pairs` in their order, to be kept with the map they were read into.
PsbtEntryOrder entry_order(const std::vector<PsbtPair>& pairs);

// Collects a map's fields for writing, in the canonical order that write_psbt_map starts from.
class PsbtPairList {
public:
    void add(std::uint64_t type, base::Bytes key, base::Bytes value);
    void add(std::uint64_t type, base::Bytes value) { add(type, {}, std::move(value)); }
    void add_u32(std::uint64_t type, std::uint32_t value);
    void add_u64(std::uint64_t type, std::uint64_t value);
    void add_extras(const std::vector<PsbtExtraEntry>& extras);
    // Typed fields by key type (each type's entries added in key order), with the extra entries
    // in their own order, each before the first typed field of a higher type.
    std::vector<PsbtPair> take();

private:
    std::vector<PsbtPair> pairs_;
    std::vector<PsbtPair> extras_;
};

base::Bytes encode_key_source(const KeySource& source);
base::Bytes encode_tap_key_origin(const TapKeyOrigin& origin);

}  // namespace bitcoin
