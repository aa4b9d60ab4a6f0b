/*
 * Reads and writes a PinData as JSON with its binary fields in hex. Reading fills a private wire
 * struct whose field types each have their own read_json, picked by overload, to check the hex and
 * the length or key. Only a record that was read whole is moved into the caller's PinData. Writing
 * goes field by field and must keep the same names as the wire record.
 */
#include "pelko_pin_client/src/pin_data.h"

#include <fmt/format.h>

#include "pelko_pin_client/src/hex_text.h"
#include "platform/base/src/hex.h"
#include "platform/codec/src/json/codec.h"

namespace pelko_pin_client::pin_data {

namespace {

// The fields as they are read, each checked by its own reader.
struct HexData {
    base::Bytes bytes;
};
struct HexClientKey {
    crypto::ClientKey key;
};
struct HexSalt {
    crypto::Salt salt;
};
struct HexHmac {
    ::crypto::Hash32 hmac;
};

// A fixed-size value from hex; another length fails with the invalid-length text.
template <class T>
bool read_fixed(codec::json::Reader& r, T& out) {
    base::Bytes bytes;
    if (!read_hex_text(r, bytes)) return false;
    // The size has to be settled before the copy, which writes into a fixed array: a 17-byte salt
    // would run past the 16 bytes of an IV.
    if (bytes.size() != T::kSize) {
        return r.fail_invalid_length(bytes.size(),
                                     fmt::format("{} bytes where expected", T::kSize));
    }
    std::copy(bytes.begin(), bytes.end(), out.bytes.begin());
    return true;
}

bool read_json(codec::json::Reader& r, HexData& out) {
    return read_hex_text(r, out.bytes);
}

bool read_json(codec::json::Reader& r, HexClientKey& out) {
    base::Bytes bytes;
    if (!read_hex_text(r, bytes)) return false;
    auto key = crypto::ClientKey::parse(bytes);
    // Wiped before the result is looked at, so that the failing path clears the decoded key bytes
    // as well.
    base::secure_wipe(bytes.data(), bytes.size());
    if (!key) return r.fail_value(key.error().what());
    out.key = std::move(*key);
    return true;
}

bool read_json(codec::json::Reader& r, HexSalt& out) {
    return read_fixed(r, out.salt);
}
bool read_json(codec::json::Reader& r, HexHmac& out) {
    return read_fixed(r, out.hmac);
}

struct PinDataWire {
    HexData encrypted_data;
    HexClientKey pin_identifier;
    HexSalt salt;
    std::optional<HexHmac> hmac;
};

constexpr auto json_record(const PinDataWire*) {
    using codec::json::field;
    return codec::json::record<PinDataWire>(
        "PinData", field("encrypted_data", &PinDataWire::encrypted_data),
        field("pin_identifier", &PinDataWire::pin_identifier), field("salt", &PinDataWire::salt),
        field("hmac", &PinDataWire::hmac));
}

}  // namespace

bool read_json(codec::json::Reader& r, PinData& out) {
    PinDataWire wire;
    // Returning here leaves `out` untouched, so a bad field never gives a half-filled lock.
    if (!codec::json::read_value(r, wire)) return false;
    out.encrypted_data = std::move(wire.encrypted_data.bytes);
    out.pin_identifier = std::move(wire.pin_identifier.key);
    out.salt = wire.salt.salt;
    // Clears an HMAC left over in a reused `out`, which would otherwise be paired with a record
    // that has none.
    out.hmac.reset();
    if (wire.hmac) out.hmac = wire.hmac->hmac;
    return true;
}

void write_json(codec::json::Writer& w, const PinData& value) {
    w.begin_object();
    w.key("encrypted_data");
    w.string(base::to_hex(value.encrypted_data));
    w.key("pin_identifier");
    w.string(base::to_hex(value.pin_identifier.expose().span()));
    w.key("salt");
    w.string(base::to_hex(value.salt.span()));
    w.key("hmac");
    // The key is written either way, with null standing for a lock without an HMAC.
    if (value.hmac) {
        w.string(base::to_hex(value.hmac->span()));
    } else {
        w.null();
    }
    w.end_object();
}

}  // namespace pelko_pin_client::pin_data
