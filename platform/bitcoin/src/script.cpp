/*
 * Builds scripts by appending to a byte vector and reads them back, either as a list of
 * instructions or by matching whole templates. The builders rest on push_data and push_int, whose
 * encodings the matchers expect, so a change to one side must be mirrored in the other. Fixed-size
 * templates are compared at byte offsets, while multisig goes through the instruction parser
 * because its length varies. The classifier tries the matchers in turn and reduces their answers
 * to one kind.
 */
#include "platform/bitcoin/src/script.h"

#include <algorithm>
#include <cstdlib>

#include "platform/base/src/assert.h"

namespace bitcoin {
namespace {

Error invalid_script(std::string text) {
    return Error(Error::Kind::InvalidScript, std::move(text));
}

// The small number an opcode stands for (OP_0, OP_1 .. OP_16), if it is one.
std::optional<std::size_t> small_number(std::uint8_t opcode) {
    if (opcode == op::k0) return 0;
    // OP_1 to OP_16 are consecutive, so 0x60 gives 0x60 - 0x51 + 1 = 16.
    if (opcode >= op::k1 && opcode <= op::k16) return opcode - op::k1 + 1;
    return std::nullopt;
}

// The inverse of small_number; `n` must be at most 16, or the result is some unrelated opcode.
std::uint8_t small_number_opcode(std::size_t n) {
    return n == 0 ? op::k0 : static_cast<std::uint8_t>(op::k1 + n - 1);
}

}  // namespace

Script& Script::push_opcode(std::uint8_t opcode) {
    bytes.push_back(opcode);
    return *this;
}

Script& Script::push_data(base::ByteSpan data) {
    const std::size_t n = data.size();
    // Below 0x4c the length byte is itself the opcode, which is why an empty push comes out as
    // OP_0.
    if (n < op::kPushData1) {
        bytes.push_back(static_cast<std::uint8_t>(n));
    } else if (n <= 0xff) {
        bytes.push_back(op::kPushData1);
        bytes.push_back(static_cast<std::uint8_t>(n));
    } else if (n <= 0xffff) {
        // The length is little-endian: 300 bytes (0x012c) are written as 4d 2c 01 and then the
        // data.
        bytes.push_back(op::kPushData2);
        bytes.push_back(static_cast<std::uint8_t>(n));
        bytes.push_back(static_cast<std::uint8_t>(n >> 8));
    } else {
        bytes.push_back(op::kPushData4);
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    }
    base::append(bytes, data);
    return *this;
}

// Some results: 17 is pushed as 11, 128 as 80 00, -5 as 85 and -1000 as e8 83.
Script& Script::push_int(std::int64_t value) {
    if (value == -1) return push_opcode(op::k1Negate);
    if (value >= 0 && value <= 16) return push_opcode(small_number_opcode(value));
    const bool negative = value < 0;
    // The magnitude of INT64_MIN does not fit in int64; it does in uint64.
    std::uint64_t magnitude =
        negative ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
    base::Bytes encoded;
    // Emits the low byte first. Zero has already returned as OP_0, so at least one byte is written
    // and the `back()` below has something to read.
    while (magnitude > 0) {
        encoded.push_back(static_cast<std::uint8_t>(magnitude & 0xff));
        magnitude >>= 8;
    }
    // The top bit of the last byte is the sign: add a byte when the magnitude already uses it.
    if (encoded.back() & 0x80) {
        encoded.push_back(negative ? 0x80 : 0x00);
    } else if (negative) {
        encoded.back() |= 0x80;
    }
    return push_data(encoded);
}

// Reads only the opcode and its length bytes, never the pushed data. For 4d 2c 01 at position 0
// the width is 2, the size 0x2c + (0x01 << 8) = 300 and the end 303.
std::optional<std::size_t> instruction_end(const Script& script, std::size_t position) {
    const auto& b = script.bytes;
    const std::uint8_t opcode = b[position];
    std::size_t i = position + 1;
    // Everything above PUSHDATA4 is a single byte without data, OP_1NEGATE and OP_1 to OP_16
    // included.
    if (opcode > op::kPushData4) return i;
    const std::size_t width = opcode == op::kPushData1   ? 1
                              : opcode == op::kPushData2 ? 2
                              : opcode == op::kPushData4 ? 4
                                                         : 0;
    // `i` is at most the script's size here, so the subtraction cannot wrap. Comparing what
    // remains also avoids adding a size read from the script before it is known to fit.
    if (b.size() - i < width) return std::nullopt;
    // With no length bytes the opcode is the size, from 0 for OP_0 to 75; otherwise the size is
    // gathered from the bytes after it.
    std::size_t size = width == 0 ? opcode : 0;
    for (std::size_t k = 0; k < width; ++k) size |= static_cast<std::size_t>(b[i + k]) << (8 * k);
    i += width;
    if (b.size() - i < size) return std::nullopt;
    return i + size;
}

// An empty script gives an empty list. A bad push discards the instructions read before it, so the
// caller gets all of them or an error.
std::expected<std::vector<Instruction>, Error> instructions(const Script& script) {
    std::vector<Instruction> out;
    const auto& b = script.bytes;
    std::size_t i = 0;
    while (i < b.size()) {
        auto end = instruction_end(script, i);
        if (!end) return std::unexpected(invalid_script("a push runs past the end of the script"));
        const std::uint8_t opcode = b[i];
        if (opcode > op::kPushData4) {
            out.push_back({opcode, std::nullopt});
        } else {
            // The pushed bytes are the last ones of the instruction, after any length bytes.
            const std::size_t header = opcode == op::kPushData1   ? 2
                                       : opcode == op::kPushData2 ? 3
                                       : opcode == op::kPushData4 ? 5
                                                                  : 1;
            // For OP_0 both iterators coincide, so its data is set but empty, which keeps it
            // distinct from opcodes that push no bytes this way.
            out.push_back({opcode, base::Bytes(b.begin() + i + header, b.begin() + *end)});
        }
        // The end is at least one past the start, so the loop always advances.
        i = *end;
    }
    return out;
}

// The hash takes a direct push, length byte 20 and then the bytes, for 3 + 20 + 2 = 25 bytes in
// all; match_p2pkh checks these very offsets.
Script p2pkh_script(const crypto::Hash20& key_hash) {
    Script s;
    s.push_opcode(op::kDup).push_opcode(op::kHash160).push_data(key_hash.span());
    s.push_opcode(op::kEqualVerify).push_opcode(op::kCheckSig);
    return s;
}

Script p2sh_script(const crypto::Hash20& script_hash) {
    Script s;
    s.push_opcode(op::kHash160).push_data(script_hash.span()).push_opcode(op::kEqual);
    return s;
}

Script witness_program_script(const codec::WitnessProgram& program) {
    VM_ASSERT(program.version <= 16 && program.program.size() >= 2 && program.program.size() <= 40,
              "a witness program has a version up to 16 and 2 to 40 bytes");
    Script s;
    // With at most 40 bytes push_data picks a direct push, so the program's length is always the
    // script's second byte, where match_witness_program looks for it.
    s.push_opcode(small_number_opcode(program.version)).push_data(program.program);
    return s;
}

Script p2wpkh_script(const crypto::Hash20& key_hash) {
    return witness_program_script({0, key_hash.to_vector()});
}

Script p2wsh_script(const crypto::Hash32& script_hash) {
    return witness_program_script({0, script_hash.to_vector()});
}

Script p2tr_script(const secp::XOnlyPublicKey& output_key) {
    return witness_program_script({1, output_key.serialize().to_vector()});
}

std::expected<Script, Error> multisig_script(std::size_t k,
                                             const std::vector<secp::PublicKey>& keys) {
    // An empty key list is refused too, since `k` is at least 1 and may not exceed the number of
    // keys.
    if (k < 1 || k > keys.size() || keys.size() > 20) {
        return std::unexpected(invalid_script("a multisig needs 1 <= k <= n <= 20"));
    }
    Script s;
    s.push_int(static_cast<std::int64_t>(k));
    // The keys are not sorted: the same keys in another order make a different script, and so a
    // different script hash.
    for (const auto& key : keys) s.push_data(key.serialize().span());
    s.push_int(static_cast<std::int64_t>(keys.size()));
    s.push_opcode(op::kCheckMultiSig);
    return s;
}

Script op_return_script(base::ByteSpan data) {
    Script s;
    s.push_opcode(op::kReturn);
    // Pushing empty data would append OP_0 and give 6a 00 instead of 6a alone.
    if (!data.empty()) s.push_data(data);
    return s;
}

std::optional<crypto::Hash20> match_p2pkh(const Script& script) {
    const auto& b = script.bytes;
    // The size is tested first, so the fixed offsets that follow are within the script.
    if (b.size() != 25 || b[0] != op::kDup || b[1] != op::kHash160 || b[2] != 20 ||
        b[23] != op::kEqualVerify || b[24] != op::kCheckSig) {
        return std::nullopt;
    }
    return crypto::Hash20::from_span<crypto::Hash20>(script.span().subspan(3, 20));
}

std::optional<crypto::Hash20> match_p2sh(const Script& script) {
    const auto& b = script.bytes;
    if (b.size() != 23 || b[0] != op::kHash160 || b[1] != 20 || b[22] != op::kEqual) {
        return std::nullopt;
    }
    return crypto::Hash20::from_span<crypto::Hash20>(script.span().subspan(2, 20));
}

std::optional<codec::WitnessProgram> match_witness_program(const Script& script) {
    const auto& b = script.bytes;
    if (b.size() < 4 || b.size() > 42) return std::nullopt;
    auto version = small_number(b[0]);
    // The second byte must account for the whole rest of the script. As the size is 4 to 42, this
    // also limits it to 2 to 40, which is always a direct push. A P2WSH script has 0x20 + 2 = 34
    // bytes.
    if (!version || b[1] + 2u != b.size()) return std::nullopt;
    return codec::WitnessProgram{static_cast<std::uint8_t>(*version),
                                 base::Bytes(b.begin() + 2, b.end())};
}

// Only the version is tested here; P2WPKH and P2WSH share version 0 and differ in program length,
// so the 20-byte requirement rests on `from_span`.
std::optional<crypto::Hash20> match_p2wpkh(const Script& script) {
    auto program = match_witness_program(script);
    if (!program || program->version != 0) return std::nullopt;
    return crypto::Hash20::from_span<crypto::Hash20>(program->program);
}

std::optional<crypto::Hash32> match_p2wsh(const Script& script) {
    auto program = match_witness_program(script);
    if (!program || program->version != 0) return std::nullopt;
    return crypto::Hash32::from_span<crypto::Hash32>(program->program);
}

std::optional<base::ByteArray<32>> match_p2tr(const Script& script) {
    auto program = match_witness_program(script);
    if (!program || program->version != 1) return std::nullopt;
    return base::ByteArray<32>::from_span(program->program);
}

std::optional<Multisig> match_multisig(const Script& script) {
    auto parsed = instructions(script);
    // The smallest form has four instructions: k, one key, n and CHECKMULTISIG. This also keeps
    // the accesses from the back within range.
    if (!parsed || parsed->size() < 4) return std::nullopt;
    const auto& ins = *parsed;
    if (ins.back().opcode != op::kCheckMultiSig || ins.back().data) return std::nullopt;
    // Counts up to 16 are OP_n; 17 to 20 are one-byte pushes, as push_int writes them.
    auto count = [](const Instruction& in) -> std::optional<std::size_t> {
        if (!in.data) return small_number(in.opcode);
        // A pushed count of 16 or less is refused, because push_int would have used an opcode:
        // OP_5 counts as 5, but the push 01 05 does not.
        if (in.data->size() == 1 && (*in.data)[0] > 16 && (*in.data)[0] <= 20) {
            return (*in.data)[0];
        }
        return std::nullopt;
    };
    auto k = count(ins.front());
    auto n = count(ins[ins.size() - 2]);
    // Besides the keys there are k, n and CHECKMULTISIG, so a 2-of-3 has 3 + 3 = 6 instructions.
    // This ties the stated n to the number of keys and keeps the loop's indexes between the two
    // counts.
    if (!k || !n || *k < 1 || *k > *n || *n + 3 != ins.size()) return std::nullopt;
    Multisig out{*k, {}};
    for (std::size_t i = 1; i <= *n; ++i) {
        const auto& push = ins[i].data;
        // The opcode is compared as well as the size, since PUSHDATA1 could push the same 33 bytes
        // in a longer form.
        if (!push || push->size() != 33 || ins[i].opcode != 33) return std::nullopt;
        auto key = secp::PublicKey::parse(*push);
        if (!key) return std::nullopt;
        out.keys.push_back(*key);
    }
    return out;
}

ScriptType classify(const Script& script) {
    if (match_p2pkh(script)) return ScriptType::P2pkh;
    if (match_p2sh(script)) return ScriptType::P2sh;
    if (auto program = match_witness_program(script)) {
        if (program->version == 0 && program->program.size() == 20) return ScriptType::P2wpkh;
        if (program->version == 0 && program->program.size() == 32) return ScriptType::P2wsh;
        if (program->version == 1 && program->program.size() == 32) return ScriptType::P2tr;
        // Version 0 with a length other than 20 or 32 is NonStandard, whereas version 1 with a
        // length other than 32, and versions 2 to 16, are WitnessUnknown.
        if (program->version == 0) return ScriptType::NonStandard;
        return ScriptType::WitnessUnknown;
    }
    // Only the first byte counts; what follows OP_RETURN is not parsed, so even a push that runs
    // past the end is NullData.
    if (!script.empty() && script.bytes[0] == op::kReturn) return ScriptType::NullData;
    if (match_multisig(script)) return ScriptType::Multisig;
    return ScriptType::NonStandard;
}

}  // namespace bitcoin
