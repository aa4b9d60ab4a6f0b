// Scripts: building them push by push, reading them back instruction by instruction, and the
// standard output templates (P2PKH, P2SH, P2WPKH, P2WSH, P2TR, bare multisig, OP_RETURN).
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "platform/base/src/bytes.h"
#include "platform/bitcoin/src/error.h"
#include "platform/codec/src/segwit_address.h"
#include "platform/crypto/src/hash.h"
#include "platform/secp/src/keys.h"

namespace bitcoin {

// The opcodes that this layer writes or recognises.
namespace op {
inline constexpr std::uint8_t k0 = 0x00;
inline constexpr std::uint8_t kPushData1 = 0x4c;
inline constexpr std::uint8_t kPushData2 = 0x4d;
inline constexpr std::uint8_t kPushData4 = 0x4e;
inline constexpr std::uint8_t k1Negate = 0x4f;
inline constexpr std::uint8_t k1 = 0x51;
inline constexpr std::uint8_t k16 = 0x60;
inline constexpr std::uint8_t kReturn = 0x6a;
inline constexpr std::uint8_t kDup = 0x76;
inline constexpr std::uint8_t kEqual = 0x87;
inline constexpr std::uint8_t kEqualVerify = 0x88;
inline constexpr std::uint8_t kHash160 = 0xa9;
inline constexpr std::uint8_t kCodeSeparator = 0xab;
inline constexpr std::uint8_t kCheckSig = 0xac;
inline constexpr std::uint8_t kCheckSigVerify = 0xad;
inline constexpr std::uint8_t kCheckMultiSig = 0xae;
inline constexpr std::uint8_t kCheckSigAdd = 0xba;
inline constexpr std::uint8_t kInvalidOpcode = 0xff;
}  // namespace op

// A script as its bytes. Any bytes are a script; whether they read as instructions is for
// `instructions` to say.
struct Script {
    base::Bytes bytes;

    Script() = default;
    explicit Script(base::Bytes b) : bytes(std::move(b)) {}

    std::size_t size() const { return bytes.size(); }
    bool empty() const { return bytes.empty(); }
    base::ByteSpan span() const { return bytes; }

    // Appends one opcode.
    Script& push_opcode(std::uint8_t opcode);
    // Appends a push of `data` in its shortest push form by length (a direct push up to 75
    // bytes, then PUSHDATA1, 2 or 4); the empty push is OP_0.
    Script& push_data(base::ByteSpan data);
    // Appends a number as script arithmetic reads it: OP_0, OP_1NEGATE and OP_1 to OP_16 for
    // the small ones, else a push of its minimal little-endian sign-magnitude encoding.
    Script& push_int(std::int64_t value);

    friend auto operator<=>(const Script&, const Script&) = default;
    friend bool operator==(const Script&, const Script&) = default;
};

// One instruction of a script: an opcode, and for a push the pushed bytes.
struct Instruction {
    std::uint8_t opcode;
    std::optional<base::Bytes> data;  // set for OP_0 and every push opcode
    friend bool operator==(const Instruction&, const Instruction&) = default;
};

// Where the instruction that starts at `position` (below the script's size) ends, or nothing
// when its push runs past the end of the script.
std::optional<std::size_t> instruction_end(const Script& script, std::size_t position);

// The instructions of `script`. A push that runs past the end fails with InvalidScript.
std::expected<std::vector<Instruction>, Error> instructions(const Script& script);

// The standard output scripts.
Script p2pkh_script(const crypto::Hash20& key_hash);
Script p2sh_script(const crypto::Hash20& script_hash);
Script p2wpkh_script(const crypto::Hash20& key_hash);
Script p2wsh_script(const crypto::Hash32& script_hash);
// The taproot output paying to `output_key` (already tweaked).
Script p2tr_script(const secp::XOnlyPublicKey& output_key);
// OP_n (or OP_0) followed by the program; the version is at most 16 and the program 2 to 40
// bytes (a constant of the caller; else a bug that aborts).
Script witness_program_script(const codec::WitnessProgram& program);
// k-of-n CHECKMULTISIG over `keys` (compressed) in the given order; 1 <= k <= n <= 20, else
// InvalidScript.
std::expected<Script, Error> multisig_script(std::size_t k,
                                             const std::vector<secp::PublicKey>& keys);
// OP_RETURN followed by one push of `data`, or OP_RETURN alone for no data.
Script op_return_script(base::ByteSpan data);

// The hashes, keys and programs that the templates carry, when `script` is exactly of that form.
std::optional<crypto::Hash20> match_p2pkh(const Script& script);
std::optional<crypto::Hash20> match_p2sh(const Script& script);
std::optional<crypto::Hash20> match_p2wpkh(const Script& script);
std::optional<crypto::Hash32> match_p2wsh(const Script& script);
// The 32 bytes of a version-1, 32-byte witness program, whether or not they are a point.
std::optional<base::ByteArray<32>> match_p2tr(const Script& script);
// Any witness program: one version opcode and one direct push of 2 to 40 bytes, 4 to 42 bytes
// in all (a version-0 program of another length than 20 or 32 included).
std::optional<codec::WitnessProgram> match_witness_program(const Script& script);

struct Multisig {
    std::size_t required;
    std::vector<secp::PublicKey> keys;
    friend bool operator==(const Multisig&, const Multisig&) = default;
};
// A k-of-n CHECKMULTISIG of compressed keys that are points of the curve, as multisig_script
// writes it.
std::optional<Multisig> match_multisig(const Script& script);

// The kinds of output scripts, for callers that only need to tell them apart.
enum class ScriptType {
    P2pkh,
    P2sh,
    P2wpkh,
    P2wsh,
    P2tr,
    WitnessUnknown,
    Multisig,
    NullData,
    NonStandard
};
ScriptType classify(const Script& script);

}  // namespace bitcoin
