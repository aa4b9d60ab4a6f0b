// PIN lock records: the stored form in the wallet file, and the JSON form of a lock.
#include "fuzz/harness/target.h"
#include "pelko_pin_client/src/pin_data.h"
#include "platform/codec/src/json/codec.h"
#include "velmarin_wallet/src/pin.h"

namespace {

namespace convert = velmarin_wallet::pin::convert;
using pelko_pin_client::pin_data::PinData;

// Reads the same bytes as a stored record, as a lock converted from such a record, and as the JSON
// form of a lock, each independently of the others. Whatever one of them accepts is written and
// read again, and must come out the same. The stored form must yield an HMAC, while the JSON form
// may lack one, so the seed without an HMAC is given only as JSON.
void run(fuzz::Input input) {
    if (const auto bin = convert::PinDataBin::decode(input)) {
        const base::Bytes written = bin->encode();
        const auto again = convert::PinDataBin::decode(written);
        FUZZ_CHECK(again && again->encode() == written, "a written record reads as another");
    }
    if (const auto data = convert::from_bin(input)) {
        FUZZ_CHECK(data->hmac.has_value(), "a stored record without its HMAC");
        const auto again = convert::from_bin(convert::to_bin(*data));
        FUZZ_CHECK(again && *again == *data, "a written lock reads as another");
    }
    if (const auto data = codec::json::read<PinData>(fuzz::as_text(input))) {
        const auto again = codec::json::read<PinData>(codec::json::write(*data));
        FUZZ_CHECK(again && *again == *data, "a written JSON lock reads as another");
    }
}

PinData lock(std::size_t secret_size) {
    // The size is that of a secret padded to blocks of 16 bytes, where an exact multiple gains a
    // whole block: 16 gives 32, and 32 gives 48.
    PinData data{base::Bytes(secret_size + 16 - secret_size % 16, 0xc3),
                 *pelko_pin_client::crypto::ClientKey::parse(base::Bytes(32, 0x21)),
                 {},
                 std::nullopt};
    data.salt.bytes.fill(0x5a);
    ::crypto::Hash32 hmac;
    hmac.bytes.fill(0x77);
    data.hmac = hmac;
    return data;
}

void seeds(fuzz::Seeds& out) {
    // The records of a 16- and a 32-byte secret, as locking writes them, and their JSON forms.
    for (std::size_t size : {16u, 32u}) {
        const PinData data = lock(size);
        out.add("record-" + std::to_string(size), convert::to_bin(data));
        out.add("json-" + std::to_string(size), codec::json::write(data));
    }
    PinData no_hmac = lock(16);
    no_hmac.hmac.reset();
    out.add("json-no-hmac", codec::json::write(no_hmac));
}

}  // namespace

VELMARIN_FUZZ_TARGET(pin_lock, run, seeds);
