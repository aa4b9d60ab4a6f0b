/*
 * Builds the byte strings that Bitcoin signatures commit to and hashes them, with one layout each
 * for legacy, segwit and taproot. A digest method first settles whether the request can be met,
 * then appends fields to a ByteWriter in a fixed order and hashes the result, so a moved field or
 * a changed width gives another digest. Segwit and taproot draw on one lazily filled set of single
 * SHA-256 hashes: segwit hashes them once more, taproot takes them as they stand. The legacy
 * digest shares nothing and serializes the transaction anew on each call.
 */
#include "platform/bitcoin/src/sighash.h"

#include <fmt/format.h>

#include "platform/bitcoin/src/byte_stream.h"
#include "platform/crypto/src/tagged_hash.h"

namespace bitcoin {
namespace {

Error sighash_error(std::string text) {
    return Error(Error::Kind::Sighash, std::move(text));
}

Error bad_index(std::size_t index, std::size_t inputs) {
    return sighash_error(
        fmt::format("input {} does not exist in a transaction of {} inputs", index, inputs));
}

// The tag object is built on the first call and reused after that; C++ makes the initialization of
// a local static safe across threads.
const crypto::TaggedHash& tap_sighash_tag() {
    static const crypto::TaggedHash tag("TapSighash");
    return tag;
}

crypto::Hash32 sha256_of(const ByteWriter& w) {
    return crypto::sha256(w.data());
}

}  // namespace

// Works in two passes, because the length prefix comes before the bytes and has to leave out the
// separators. For the script 51 ab 52 the first pass finds a separator at position 1; the second
// writes the length 2, then 51, then 52.
void write_legacy_script_code(ByteWriter& out, const Script& script) {
    const auto& b = script.bytes;
    std::vector<std::size_t> separators;  // positions of the OP_CODESEPARATOR bytes
    std::size_t i = 0;
    while (i < b.size()) {
        auto end = instruction_end(script, i);
        if (!end) break;
        // Looks only at the first byte of an instruction, so a byte of the same value inside
        // pushed data stays in the script code.
        if (b[i] == op::kCodeSeparator) separators.push_back(i);
        i = *end;
    }
    out.compact_size(b.size() - separators.size());
    std::size_t from = 0;
    for (auto at : separators) {
        out.bytes(base::ByteSpan(b).subspan(from, at - from));
        from = at + 1;
    }
    out.bytes(base::ByteSpan(b).subspan(from));
}

// 0x80 alone is refused: the default type cannot be combined with the anyone-can-pay bit.
bool is_valid_taproot_sighash_type(std::uint32_t type) {
    return type <= 0x03 || (type >= 0x81 && type <= 0x83);
}

bool is_standard_ecdsa_sighash_type(std::uint32_t type) {
    return (type >= 0x01 && type <= 0x03) || (type >= 0x81 && type <= 0x83);
}

std::expected<void, Error> check_taproot_request(std::size_t index, std::size_t inputs,
                                                 std::size_t outputs, std::size_t spent_outputs,
                                                 std::uint8_t type,
                                                 const std::optional<base::Bytes>& annex) {
    if (index >= inputs) return std::unexpected(bad_index(index, inputs));
    // Together with the index check above, this makes spent_outputs[index] a valid access for the
    // caller.
    if (spent_outputs != inputs) {
        return std::unexpected(sighash_error(
            fmt::format("{} spent outputs for a transaction of {} inputs", spent_outputs, inputs)));
    }
    if (!is_valid_taproot_sighash_type(type)) {
        return std::unexpected(
            sighash_error(fmt::format("invalid taproot sighash type 0x{:02x}", type)));
    }
    if (annex && (annex->empty() || (*annex)[0] != 0x50)) {
        return std::unexpected(sighash_error("an annex starts with 0x50"));
    }
    // The mask drops the anyone-can-pay bit, so this catches 0x03 and 0x83 alike. The taproot
    // digest indexes the outputs without a further check and relies on it.
    if ((type & 0x03) == sighash::kSingle && index >= outputs) {
        return std::unexpected(sighash_error(
            fmt::format("SIGHASH_SINGLE for input {} without an output of the same index", index)));
    }
    return {};
}

std::uint8_t taproot_spend_type(const std::optional<base::Bytes>& annex,
                                const std::optional<TapLeafSpend>& leaf) {
    return static_cast<std::uint8_t>((leaf ? 2 : 0) | (annex ? 1 : 0));
}

void write_taproot_annex(ByteWriter& out, const std::optional<base::Bytes>& annex) {
    if (!annex) return;
    // The annex goes into a writer of its own because only the 32-byte hash of its prefixed form
    // enters the digest. Without an annex nothing is written, and the low bit of the spend type
    // tells the two cases apart.
    ByteWriter a;
    a.var_bytes(*annex);
    out.bytes(sha256_of(a).span());
}

void write_tapscript_extension(ByteWriter& out, const std::optional<TapLeafSpend>& leaf) {
    if (!leaf) return;
    out.bytes(leaf->leaf_hash.span());
    out.u8(0x00);  // the key version of BIP-342
    out.u32(leaf->code_separator_position);
}

crypto::Hash32 legacy_single_without_output() {
    crypto::Hash32 out;
    // The 1 sits in the first byte, as in a 256-bit integer stored little-endian.
    out[0] = 1;
    return out;
}

std::expected<Script, Error> p2wpkh_script_code(const Script& script_pubkey) {
    auto hash = match_p2wpkh(script_pubkey);
    if (!hash)
        return std::unexpected(sighash_error("script is not a script pubkey for a p2wpkh output"));
    return p2pkh_script(*hash);
}

// Fills the cache on the first call and returns the same object afterwards; nothing resets it, so
// a later change to the transaction would not show. The method is const but writes shared_ on that
// first call, so threads that use one cache need their own locking.
const SighashCache::Shared& SighashCache::shared() const {
    if (!shared_) {
        ByteWriter prevouts, sequences, outputs;
        for (const auto& in : tx_.inputs) {
            write_outpoint(prevouts, in.prevout);
            sequences.u32(in.sequence);
        }
        for (const auto& o : tx_.outputs) write_txout(outputs, o);
        shared_ = Shared{sha256_of(prevouts), sha256_of(sequences), sha256_of(outputs)};
    }
    return *shared_;
}

std::expected<crypto::Hash32, Error> SighashCache::legacy(std::size_t index,
                                                          const Script& script_code,
                                                          std::uint32_t type) const {
    if (index >= tx_.inputs.size()) return std::unexpected(bad_index(index, tx_.inputs.size()));
    // Only the low five bits choose the outputs, and a value other than 2 or 3 counts as all of
    // them. 0x81 gives 1, with the anyone-can-pay bit tested separately.
    const std::uint32_t base_type = type & 0x1f;
    const bool anyone = (type & sighash::kAnyoneCanPay) != 0;
    // Has to come before any serialization, since the SIGHASH_SINGLE branch below reads
    // tx_.outputs[index].
    if (base_type == sighash::kSingle && index >= tx_.outputs.size()) {
        return legacy_single_without_output();
    }

    ByteWriter w;
    w.u32(tx_.version);
    w.compact_size(anyone ? 1 : tx_.inputs.size());
    for (std::size_t i = 0; i < tx_.inputs.size(); ++i) {
        if (anyone && i != index) continue;
        const auto& in = tx_.inputs[i];
        write_outpoint(w, in.prevout);
        if (i == index) {
            write_legacy_script_code(w, script_code);
        } else {
            // The other inputs get an empty script, because their real ones may hold signatures
            // that do not exist yet.
            w.compact_size(0);
        }
        // With SIGHASH_NONE and SIGHASH_SINGLE the sequences of the other inputs are not committed
        // to, so their owners can still change them.
        const bool zero_sequence =
            i != index && (base_type == sighash::kSingle || base_type == sighash::kNone);
        w.u32(zero_sequence ? 0 : in.sequence);
    }
    if (base_type == sighash::kNone) {
        w.compact_size(0);
    } else if (base_type == sighash::kSingle) {
        // The output list is cut off after the signed one. For index 2 the count is 3: two blanked
        // outputs, then output 2 itself.
        w.compact_size(index + 1);
        // The outputs before the signed one are blanked: value -1 and an empty script.
        for (std::size_t i = 0; i < index; ++i) write_txout(w, TxOut{0xffffffffffffffff, {}});
        write_txout(w, tx_.outputs[index]);
    } else {
        w.compact_size(tx_.outputs.size());
        for (const auto& o : tx_.outputs) write_txout(w, o);
    }
    w.u32(tx_.lock_time);
    // The type goes in with all 32 bits, including those that choose nothing: 0x41 covers the same
    // fields as 0x01 but gives a different digest.
    w.u32(type);
    return crypto::sha256d(w.data());
}

std::expected<crypto::Hash32, Error> SighashCache::segwit_v0(std::size_t index,
                                                             const Script& script_code,
                                                             std::uint64_t value,
                                                             std::uint32_t type) const {
    if (index >= tx_.inputs.size()) return std::unexpected(bad_index(index, tx_.inputs.size()));
    const std::uint32_t base_type = type & 0x1f;
    const bool anyone = (type & sighash::kAnyoneCanPay) != 0;
    const bool all_outputs = base_type != sighash::kSingle && base_type != sighash::kNone;
    // Stands in for each hash that the type leaves uncommitted; the field keeps its 32 bytes, so
    // the layout stays fixed.
    const crypto::Hash32 zero;

    ByteWriter w;
    w.u32(tx_.version);
    // The conditional evaluates shared() only when it is needed, so a type such as 0x83 never
    // fills the cache.
    w.bytes((anyone ? zero : crypto::sha256(shared().prevouts.span())).span());
    w.bytes((anyone || !all_outputs ? zero : crypto::sha256(shared().sequences.span())).span());
    const auto& in = tx_.inputs[index];
    write_outpoint(w, in.prevout);
    // Written whole: unlike in the legacy digest, OP_CODESEPARATORs are not taken out here.
    w.var_bytes(script_code.span());
    w.u64(value);
    w.u32(in.sequence);
    if (all_outputs) {
        w.bytes(crypto::sha256(shared().outputs.span()).span());
    } else if (base_type == sighash::kSingle && index < tx_.outputs.size()) {
        ByteWriter single;
        write_txout(single, tx_.outputs[index]);
        w.bytes(crypto::sha256d(single.data()).span());
    } else {
        // Reached by SIGHASH_NONE, and by SIGHASH_SINGLE past the last output, where the legacy
        // digest gives the value 1 instead of an ordinary hash.
        w.bytes(zero.span());
    }
    w.u32(tx_.lock_time);
    w.u32(type);
    return crypto::sha256d(w.data());
}

std::expected<crypto::Hash32, Error> SighashCache::taproot(
    std::size_t index, std::span<const TxOut> spent_outputs, std::uint8_t type,
    const std::optional<base::Bytes>& annex, const std::optional<TapLeafSpend>& leaf) const {
    if (auto checked = check_taproot_request(index, tx_.inputs.size(), tx_.outputs.size(),
                                             spent_outputs.size(), type, annex);
        !checked) {
        return std::unexpected(checked.error());
    }
    // 0x00 and 0x01 both cover all outputs, but their digests differ through the type byte written
    // below.
    const std::uint8_t output_type = type & 0x03;
    const bool anyone = (type & sighash::kAnyoneCanPay) != 0;

    ByteWriter w;
    w.u8(0x00);  // the epoch
    w.u8(type);
    w.u32(tx_.version);
    w.u32(tx_.lock_time);
    if (!anyone) {
        // Amounts and scripts come from the caller and not from the transaction, so they are
        // hashed on each call and not kept in the cache.
        ByteWriter amounts, scripts;
        for (const auto& o : spent_outputs) {
            amounts.u64(o.value);
            scripts.var_bytes(o.script_pubkey.span());
        }
        w.bytes(shared().prevouts.span());
        w.bytes(sha256_of(amounts).span());
        w.bytes(sha256_of(scripts).span());
        w.bytes(shared().sequences.span());
    }
    if (output_type != sighash::kNone && output_type != sighash::kSingle) {
        w.bytes(shared().outputs.span());
    }
    w.u8(taproot_spend_type(annex, leaf));
    if (anyone) {
        const auto& in = tx_.inputs[index];
        write_outpoint(w, in.prevout);
        write_txout(w, spent_outputs[index]);
        w.u32(in.sequence);
    } else {
        // The position is committed to only when all inputs are; with anyone-can-pay the input's
        // own data takes its place, so the input may move within the transaction.
        w.u32(static_cast<std::uint32_t>(index));
    }
    // The annex hash has to stand between the input data and the hash of the single output, and
    // the tapscript part comes last.
    write_taproot_annex(w, annex);
    if (output_type == sighash::kSingle) {
        ByteWriter single;
        write_txout(single, tx_.outputs[index]);
        w.bytes(sha256_of(single).span());
    }
    write_tapscript_extension(w, leaf);
    return tap_sighash_tag().hash(w.data());
}

}  // namespace bitcoin
