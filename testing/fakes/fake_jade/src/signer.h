// The signing side of the fake Jade, with one seed: it answers "sign_liquid_tx", "tx_input",
// "get_signature" and "sign_psbt" as the device does, computing each digest itself from what
// the host sent (the transaction, and per input its script code, value commitment and path),
// so that a wrong request field gives a signature that does not check out. On request it gets
// one input's signature wrong in a chosen way, or answers a PSBT wrongly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/src/bytes.h"
#include "platform/bitcoin/src/derivation_path.h"
#include "platform/bitcoin/src/extended_key.h"
#include "platform/codec/src/cbor/value.h"
#include "platform/elements/src/transaction.h"

namespace fake_jade {

using codec::cbor::Value;

// The phrase of the fake's seed (the BIP-39 test phrase of 12 words).
inline constexpr std::string_view kTestPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

// The master key of kTestPhrase (testnet), computed once.
const bitcoin::Xpriv& test_master();

// How one input's signature comes out wrong.
enum class SignatureFault {
    None,          // as the device signs
    Empty,         // no signature (an empty byte string, or the input left unsigned)
    Foreign,       // a signature although the input is not the device's
    OneByte,       // the single byte 0x01
    NotDer,        // bytes that are no DER signature, with a sighash byte
    HighS,         // the signature with s replaced by n - s
    WrongKey,      // made with another key
    WrongSighash,  // the sighash byte 0x81 (0x83 in a PSBT, where the byte must parse)
    Repeat,        // a PSBT: the input's signatures left as they were sent
};

// How the PSBT answer as a whole comes out wrong.
enum class PsbtFault {
    OtherTransaction,  // one input's sequence changed
};

class Signer {
public:
    explicit Signer(const bitcoin::Xpriv& master);
    Signer(const Signer&) = delete;
    Signer& operator=(const Signer&) = delete;

    bitcoin::Fingerprint fingerprint() const;

    // Input `input`'s signature comes out wrong as `fault` says, from now on.
    void fault(std::size_t input, SignatureFault fault);
    void fault(PsbtFault fault);
    void clear_faults();

    // The answers, or the text of an error reply for params the device would refuse.
    std::expected<Value, std::string> sign_liquid_tx(const Value& params);
    std::expected<Value, std::string> tx_input(const Value& params);
    std::expected<Value, std::string> get_signature(const Value& params);
    std::expected<Value, std::string> sign_psbt(const Value& params);

    // The multisig names registered so far.
    const std::vector<std::string>& registered() const { return registered_; }
    std::expected<Value, std::string> register_multisig(const Value& params);

private:
    SignatureFault fault_of(std::size_t input) const;
    base::Bytes liquid_signature(std::size_t input, const Value& params) const;

    bitcoin::Xpriv master_;
    std::map<std::size_t, SignatureFault> faults_;
    std::optional<PsbtFault> psbt_fault_;
    std::optional<elements::Transaction> tx_;
    std::size_t inputs_seen_ = 0;
    std::vector<base::Bytes> signatures_;
    std::size_t signatures_given_ = 0;
    std::vector<std::string> registered_;
};

// The signature `der` with s replaced by n - s (the same signature in high-S form).
base::Bytes high_s(base::ByteSpan der);

}  // namespace fake_jade
