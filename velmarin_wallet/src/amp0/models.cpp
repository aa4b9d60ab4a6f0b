/*
 * Turns the hex text in the service's MessagePack answers into scripts and transaction ids. The
 * record tables attach these two readers to their script and txhash fields, and both report a
 * wrong kind or bad hex as the same codec error type.
 */
#include "velmarin_wallet/src/amp0/models.h"

#include "platform/base/src/expected.h"
#include "platform/base/src/hex.h"

namespace velmarin_wallet::amp0::models {

namespace mp = codec::msgpack;

namespace {
constexpr std::string_view kScript = "a script";
}  // namespace

std::expected<bitcoin::Script, mp::Error> read_script(mp::Reader& r, std::size_t depth) {
    const mp::Head head = VM_TRY(r.next(depth));
    // Text only: a bin would be bytes of unknown meaning, not the service's hex.
    if (head.kind != mp::Head::Kind::Str) {
        return std::unexpected(mp::invalid_type(mp::unexpected(head), kScript));
    }
    const std::string_view text(reinterpret_cast<const char*>(head.bytes.data()),
                                head.bytes.size());
    auto bytes = base::from_hex(text);
    if (!bytes) return std::unexpected(mp::Error{bytes.error().what()});
    return bitcoin::Script(std::move(*bytes));
}

std::expected<bitcoin::Txid, mp::Error> deserialize_txid(mp::Reader& r, std::size_t depth) {
    const std::string text = VM_TRY(mp::read_value<std::string>(r, depth));
    // Display order is the reverse of the stored order, so the first two digits end up in byte 31.
    auto txid = base::from_hex_fixed<bitcoin::Txid>(text, /*reversed=*/true);
    if (!txid) return std::unexpected(mp::Error{txid.error().what()});
    return *txid;
}

}  // namespace velmarin_wallet::amp0::models
