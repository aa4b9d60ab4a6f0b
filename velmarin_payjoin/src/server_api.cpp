/*
 * Converts blinding factors and commitments between their JSON strings and fixed byte arrays. Both
 * kinds of factor share one reading template and both kinds of commitment another, so the public
 * overloads only choose the type and, for commitments, the parser. Text that decodes to no
 * acceptable value is refused through the reader's fail_value. Writing checks nothing and must
 * keep the byte order that reading expects: reversed for factors, straight for commitments.
 */
#include "velmarin_payjoin/src/server_api.h"

#include "platform/base/src/hex.h"
#include "platform/secp/src/commitment.h"
#include "platform/secp/src/generator.h"

namespace velmarin_payjoin::server_api {
namespace {

template <class T>
bool read_factor(codec::json::Reader& r, T& factor) {
    std::string_view text;
    if (!r.read_string_view(text, "an ASCII hex string")) return false;
    auto decoded = velmarin_api::detail::decode_reversed_hex(text, factor.bytes);
    if (!decoded) return r.fail_value(decoded.error().what());
    // The digits were decoded straight into `factor`, so when this check fails it already holds
    // the refused bytes; a caller must not use it after false.
    if (!secp::is_valid_scalar(factor)) return r.fail_value("malformed blinding factor");
    return true;
}

// `parse` checks that the bytes are a point of the commitment's kind.
template <class T, class Parse>
bool read_commitment(codec::json::Reader& r, T& commitment, Parse parse) {
    std::string_view text;
    if (!r.read_string_view(text, "a hex string")) return false;
    auto bytes = base::from_hex(text);
    if (!bytes) return r.fail_value(bytes.error().what());
    if (bytes->size() != T::kSize) {
        return r.fail_value(
            base::HexError{base::HexError::Kind::WrongLength, 0, text.size(), T::kSize}.what());
    }
    auto point = parse(*bytes);
    if (!point) return r.fail_value(point.error().what());
    // Parsing serves only as a check: the point is dropped and the received bytes are kept, so
    // writing gives back the same encoding. The length test above has to come first for this copy
    // to fit.
    std::copy(bytes->begin(), bytes->end(), commitment.bytes.begin());
    return true;
}

std::string reversed_hex(const base::ByteArray<32>& value) {
    return base::to_hex_reversed(value.span());
}

}  // namespace

bool read_json(codec::json::Reader& r, AssetBlindingFactor& factor) {
    return read_factor(r, factor);
}
bool read_json(codec::json::Reader& r, ValueBlindingFactor& factor) {
    return read_factor(r, factor);
}
bool read_json(codec::json::Reader& r, AssetCommitment& commitment) {
    return read_commitment(r, commitment, secp::Generator::parse);
}
bool read_json(codec::json::Reader& r, ValueCommitment& commitment) {
    // The qualified name matters: a plain ValueCommitment here is this namespace's own struct.
    return read_commitment(r, commitment, secp::ValueCommitment::parse);
}

void write_json(codec::json::Writer& w, const AssetBlindingFactor& factor) {
    w.string(reversed_hex(factor));
}
void write_json(codec::json::Writer& w, const ValueBlindingFactor& factor) {
    w.string(reversed_hex(factor));
}
void write_json(codec::json::Writer& w, const AssetCommitment& commitment) {
    w.string(base::to_hex(commitment.span()));
}
void write_json(codec::json::Writer& w, const ValueCommitment& commitment) {
    w.string(base::to_hex(commitment.span()));
}

void write_debug(codec::json::DebugWriter& d, const AssetBlindingFactor& factor) {
    d.text(reversed_hex(factor));
}
void write_debug(codec::json::DebugWriter& d, const ValueBlindingFactor& factor) {
    d.text(reversed_hex(factor));
}
void write_debug(codec::json::DebugWriter& d, const AssetCommitment& commitment) {
    d.text(base::to_hex(commitment.span()));
}
void write_debug(codec::json::DebugWriter& d, const ValueCommitment& commitment) {
    d.text(base::to_hex(commitment.span()));
}

}  // namespace velmarin_payjoin::server_api
