// A secret locked with a PIN: encrypted locally under the key that the PIN server keeps for the
// client key and the PIN.
#pragma once

#include <optional>

#include "pelko_pin_client/src/crypto.h"
#include "platform/base/src/bytes.h"
#include "platform/codec/src/json/reader.h"
#include "platform/codec/src/json/writer.h"
#include "platform/crypto/src/hash.h"

namespace pelko_pin_client::pin_data {

struct PinData {
    // AES-256-CBC with PKCS#7 padding of the secret under the server key, IV = `salt`.
    base::Bytes encrypted_data;
    // The client key of every exchange made for this lock.
    crypto::ClientKey pin_identifier;
    crypto::Salt salt;
    // HMAC-SHA256 under the server key over salt ‖ encrypted_data. A lock made here always has
    // one; without it, unlocking cannot tell a wrong PIN from damaged data before decrypting.
    std::optional<::crypto::Hash32> hmac;

    PinData clone() const { return PinData{encrypted_data, pin_identifier.clone(), salt, hmac}; }
    friend bool operator==(const PinData&, const PinData&) = default;
};

// The JSON text form: {"encrypted_data":hex,"pin_identifier":hex,"salt":hex,"hmac":hex or null},
// read in any key order or as an array, "hmac" null or missing when absent. Read and written
// through codec::json::read<PinData> and codec::json::write.
bool read_json(codec::json::Reader& r, PinData& out);
void write_json(codec::json::Writer& w, const PinData& value);

}  // namespace pelko_pin_client::pin_data
