/*
 * Decodes and encodes the values of single PSBT fields, and orders pairs for writing.
 * PsbtFieldReader carries the name of the map and the PSBT version, so its errors say where they
 * arose; its methods check key data and length before they decode. Entries without a typed field
 * pass through keep_extra with their bytes intact. On the way out, PsbtPairList gathers typed
 * pairs and extras separately, and take() merges them by type.
 */
#include "platform/bitcoin/src/psbt_fields.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/base/src/expected.h"

namespace bitcoin {

std::expected<EcdsaSig, Error> EcdsaSig::parse(base::ByteSpan bytes) {
    // Tested first, because size() - 1 below would wrap around for an empty span.
    if (bytes.empty()) return std::unexpected(invalid_psbt("an empty ECDSA signature"));
    // The last byte is the sighash type and the rest is DER: 71 bytes split into 70 and 1. The
    // type is kept as it came, with no check of its value.
    auto signature = secp::EcdsaSignature::parse_der(bytes.first(bytes.size() - 1));
    if (!signature)
        return std::unexpected(invalid_psbt("an ECDSA signature that is not strict DER"));
    return EcdsaSig{*signature, bytes.back()};
}

base::Bytes EcdsaSig::serialize() const {
    base::Bytes out = signature.serialize_der();
    out.push_back(sighash_type);
    return out;
}

std::expected<SchnorrSig, Error> SchnorrSig::parse(base::ByteSpan bytes) {
    if (bytes.size() != 64 && bytes.size() != 65) {
        return std::unexpected(invalid_psbt("a Schnorr signature is 64 or 65 bytes"));
    }
    // The dereference relies on the length check above, which guarantees 64 bytes to take.
    SchnorrSig out{*secp::SchnorrSignature::from_span<secp::SchnorrSignature>(bytes.first(64)),
                   std::nullopt};
    // A 65th byte is stored even when it is zero, so serialize() can tell it from the 64-byte form
    // and give back the same length.
    if (bytes.size() == 65) out.sighash_type = bytes[64];
    return out;
}

base::Bytes SchnorrSig::serialize() const {
    base::Bytes out = signature.to_vector();
    if (sighash_type) out.push_back(*sighash_type);
    return out;
}

Error PsbtFieldReader::fail(std::string_view what) const {
    return invalid_psbt(fmt::format("{}: {}", map_, what));
}

Error PsbtFieldReader::malformed(std::string_view field) const {
    return fail(fmt::format("malformed {}", field));
}

Error PsbtFieldReader::wrong_size(std::string_view field, std::size_t size) const {
    return fail(fmt::format("{} is not {} bytes", field, size));
}

std::expected<void, Error> PsbtFieldReader::no_key(const PsbtPair& pair,
                                                   std::string_view field) const {
    // A field that occurs once per map has a key made of its type alone.
    if (pair.key.data.empty()) return {};
    return std::unexpected(fail(fmt::format("the {} key has key data", field)));
}

std::expected<void, Error> PsbtFieldReader::version_is(std::uint32_t version,
                                                       std::string_view field) const {
    if (version_ == version) return {};
    return std::unexpected(fail(fmt::format("only version {} PSBTs have {}", version, field)));
}

std::expected<std::uint32_t, Error> PsbtFieldReader::u32(const PsbtPair& pair,
                                                         std::string_view field) const {
    VM_TRY_VOID(no_key(pair, field));
    // The exact size makes the unchecked read below succeed; longer values are refused, not
    // truncated.
    if (pair.value.size() != 4) return std::unexpected(wrong_size(field, 4));
    ByteReader r(pair.value);
    return *r.u32();
}

std::expected<std::uint64_t, Error> PsbtFieldReader::u64(const PsbtPair& pair,
                                                         std::string_view field) const {
    VM_TRY_VOID(no_key(pair, field));
    if (pair.value.size() != 8) return std::unexpected(wrong_size(field, 8));
    ByteReader r(pair.value);
    return *r.u64();
}

std::expected<Script, Error> PsbtFieldReader::script(const PsbtPair& pair,
                                                     std::string_view field) const {
    VM_TRY_VOID(no_key(pair, field));
    return Script(pair.value);
}

std::expected<KeySource, Error> PsbtFieldReader::key_source(base::ByteSpan value,
                                                            std::string_view field) const {
    // Four bytes of fingerprint, then four per step: 16 bytes are a fingerprint and three steps,
    // and 4 bytes alone mean an empty path. Multiples of four also keep the unchecked reads below
    // from running short.
    if (value.size() < 4 || value.size() % 4 != 0) {
        return std::unexpected(fail(fmt::format("malformed {} origin", field)));
    }
    ByteReader r(value);
    KeySource source{*r.array<Fingerprint>(), {}};
    std::vector<ChildNumber> steps;
    while (!r.empty()) steps.push_back(ChildNumber::from_u32(*r.u32()));
    source.path = DerivationPath(std::move(steps));
    return source;
}

std::expected<PublicKey, Error> PsbtFieldReader::public_key(base::ByteSpan data,
                                                            std::string_view field) const {
    if (data.size() != 33 && data.size() != 65) {
        return std::unexpected(fail(fmt::format("the {} key is not a public key", field)));
    }
    auto key = PublicKey::parse(data);
    if (!key) {
        return std::unexpected(fail(fmt::format("the {} key is not a valid public key", field)));
    }
    return *key;
}

std::expected<secp::XOnlyPublicKey, Error> PsbtFieldReader::x_only(base::ByteSpan data,
                                                                   std::string_view field) const {
    auto key = secp::XOnlyPublicKey::parse(data);
    // The length is tested along with the parse, and the key is used only when both hold.
    if (data.size() != 32 || !key) {
        return std::unexpected(fail(fmt::format("{} is not an x-only public key", field)));
    }
    return *key;
}

std::expected<TapKeyOrigin, Error> PsbtFieldReader::tap_key_origin(base::ByteSpan value) const {
    ByteReader r(value);
    // A lambda, so that a bad count and a truncated hash both end in the single error below, which
    // names the map. One leaf hash and a two-step path take 1 + 32 + 4 + 8 = 45 bytes.
    auto leaf_hashes = [&]() -> std::expected<std::vector<TapLeafHash>, Error> {
        const std::size_t count = VM_TRY(r.count(32));
        std::vector<TapLeafHash> out;
        for (std::size_t i = 0; i < count; ++i) out.push_back(VM_TRY(r.array<TapLeafHash>()));
        return out;
    };
    auto hashes = leaf_hashes();
    if (!hashes) return std::unexpected(malformed("taproot key origin"));
    // Read before the origin is built: a return out of VM_TRY inside the braces would leave the
    // hashes already moved into it undestroyed.
    auto source = VM_TRY(key_source(r.rest(), "taproot key"));
    return TapKeyOrigin{std::move(*hashes), std::move(source)};
}

std::expected<SchnorrSig, Error> PsbtFieldReader::schnorr(base::ByteSpan value,
                                                          std::string_view field) const {
    auto sig = SchnorrSig::parse(value);
    if (!sig) return std::unexpected(fail(fmt::format("{} is not 64 or 65 bytes", field)));
    return *sig;
}

std::expected<void, Error> PsbtFieldReader::keep_extra(PsbtPair pair,
                                                       std::vector<PsbtExtraEntry>& extras) const {
    PsbtExtraEntry entry{std::move(pair.key), std::move(pair.value), std::nullopt};
    if (entry.key.type == kPsbtProprietaryType) {
        // Decoded from the entry, as the pair's key has been moved. The decoded form is an extra
        // view: add_extras writes the raw key, so a change to `proprietary` alone does not reach
        // the output.
        auto key = ProprietaryKey::decode(entry.key.data);
        if (!key) return std::unexpected(fail("malformed proprietary key"));
        entry.proprietary = std::move(*key);
    }
    extras.push_back(std::move(entry));
    return {};
}

PsbtEntryOrder entry_order(const std::vector<PsbtPair>& pairs) {
    PsbtEntryOrder order;
    // Keys are copied, leaving the pairs intact for the reader that consumes them next.
    for (const auto& p : pairs) order.keys.push_back(p.key);
    return order;
}

void PsbtPairList::add(std::uint64_t type, base::Bytes key, base::Bytes value) {
    pairs_.push_back({{type, std::move(key)}, std::move(value)});
}

void PsbtPairList::add_u32(std::uint64_t type, std::uint32_t value) {
    ByteWriter w;
    w.u32(value);
    add(type, w.take());
}

void PsbtPairList::add_u64(std::uint64_t type, std::uint64_t value) {
    ByteWriter w;
    w.u64(value);
    add(type, w.take());
}

void PsbtPairList::add_extras(const std::vector<PsbtExtraEntry>& extras) {
    for (const auto& e : extras) extras_.push_back({e.key, e.value});
}

std::vector<PsbtPair> PsbtPairList::take() {
    // Stable, so pairs of one type, such as several partial signatures, stay in the order they
    // were added.
    std::stable_sort(pairs_.begin(), pairs_.end(),
                     [](const PsbtPair& a, const PsbtPair& b) { return a.key.type < b.key.type; });
    std::vector<PsbtPair> out;
    std::size_t t = 0;
    for (auto& extra : extras_) {
        // Typed pairs go before extras of the same type: types 0, 3 and 7 with an extra of type 5
        // give 0, 3, 5, 7. The extras themselves are not sorted; 9 then 4 with a typed 6 gives 6,
        // 9, 4, and nothing is lost.
        while (t < pairs_.size() && pairs_[t].key.type <= extra.key.type) {
            out.push_back(std::move(pairs_[t++]));
        }
        out.push_back(std::move(extra));
    }
    while (t < pairs_.size()) out.push_back(std::move(pairs_[t++]));
    // The elements were moved from, so both lists are emptied and the next take() starts afresh.
    pairs_.clear();
    extras_.clear();
    return out;
}

// The inverse of key_source: no step count is written, since the reader takes it from the length.
base::Bytes encode_key_source(const KeySource& source) {
    ByteWriter w;
    w.bytes(source.fingerprint.span());
    for (auto step : source.path.steps()) w.u32(step.to_u32());
    return w.take();
}

base::Bytes encode_tap_key_origin(const TapKeyOrigin& origin) {
    ByteWriter w;
    w.compact_size(origin.leaf_hashes.size());
    for (const auto& h : origin.leaf_hashes) w.bytes(h.span());
    // Must come last: the source has no length of its own, and tap_key_origin reads it as
    // everything after the hashes.
    w.bytes(encode_key_source(origin.source));
    return w.take();
}

}  // namespace bitcoin
