// Signing a Liquid PSET on a Jade, as a value without I/O: the job checks the PSET and builds
// every record the device needs, then takes the device's answers one at a time and hands back
// the signed PSET once each signature has been checked. Beside it: the firmware gate, the asset
// descriptions sent with a transaction, and the multisig registration that lets the device
// recognise a multisig output as the wallet's change.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/base/src/bytes.h"
#include "platform/bitcoin/src/derivation_path.h"
#include "platform/bitcoin/src/public_key.h"
#include "platform/codec/src/cbor/value.h"
#include "platform/elements/src/confidential.h"
#include "platform/elements/src/pset.h"
#include "platform/elements/src/unblind.h"
#include "velmarin_wallet/src/jade/protocol.h"
#include "zorv_purse/src/descriptor.h"

namespace velmarin_wallet::jade::sign {

namespace error {
struct Unsupported {
    std::string text;
    friend bool operator==(const Unsupported&, const Unsupported&) = default;
};
struct Refused {
    friend bool operator==(Refused, Refused) = default;
};
struct UnexpectedReply {
    std::string text;
    friend bool operator==(const UnexpectedReply&, const UnexpectedReply&) = default;
};
struct MissingSignature {
    std::size_t input = 0;
    friend bool operator==(const MissingSignature&, const MissingSignature&) = default;
};
struct InvalidSignature {
    std::string text;
    friend bool operator==(const InvalidSignature&, const InvalidSignature&) = default;
};
}  // namespace error

// The failure of a Liquid or a Bitcoin signing job.
struct Error : std::variant<error::Unsupported, error::Refused, error::UnexpectedReply,
                            error::MissingSignature, error::InvalidSignature> {
    using variant::variant;

    static Error unsupported(std::string text) { return error::Unsupported{std::move(text)}; }
    static Error unexpected_reply(std::string text) {
        return error::UnexpectedReply{std::move(text)};
    }
    static Error invalid_signature(std::string text) {
        return error::InvalidSignature{std::move(text)};
    }

    // "the transaction can't be signed with a Jade: {}", "the device refused the transaction",
    // "unexpected reply of the device: {}", "the device did not sign input {}", "invalid
    // signature from the device: {}".
    std::string what() const;
};

// What `Job::reply` asks for next: send a request, or take the signed PSET.
namespace step {
struct Send {
    protocol::Request request;
};
struct Done {
    elements::Pset pset;
};
}  // namespace step
using Step = std::variant<step::Send, step::Done>;

// The registration on the device of a multisig account, as the wallet sees it.
struct Multisig {
    std::string name;  // the prefix and 8 lower-case hex digits; ASCII, at most 15 characters
    std::vector<protocol::MultisigSigner> signers;  // in the order of the multi fragment
    std::uint32_t threshold = 0;
    std::optional<base::ByteArray<32>> master_blinding_key;  // a secret: never logged

    // The registration of a confidential wsh(multi(k,...)) descriptor over extended keys, named
    // `prefix` and the first 4 bytes of the SHA-256 of the keys' texts in order. Nothing for
    // any other descriptor, sortedmulti, a plain key, or a name over 15 ASCII characters.
    static std::optional<Multisig> from_descriptor(
        std::string_view prefix, const zorv_purse::descriptor::PurseDescriptor& descriptor);

    // The "register_multisig" request of this multisig on `network`.
    protocol::Request register_request(protocol::JadeNetwork network) const;
    // True when some output of `pset` is this multisig's (change_output recognises it).
    bool pays(const elements::Pset& pset) const;
    // A P2WSH output whose derivation entries give every signer the same two steps below its
    // registered derivation; change when the first step is 1. The script itself is not compared
    // with those keys: the device derives and checks it.
    std::optional<protocol::ChangeOutput> change_output(const elements::PsetOutput& output) const;

    friend bool operator==(const Multisig&, const Multisig&) = default;
};

// What the model knows of a transaction besides its PSET.
struct JobDetails {
    // Descriptions of its registered assets (from asset_info), sent as they are.
    std::vector<protocol::AssetInfo> asset_info;
    // Per input: the secrets of the output it spends, when known; may be shorter than the inputs.
    std::vector<std::optional<elements::TxOutSecrets>> input_secrets;
    // Per output: its secrets, when known; may be shorter than the outputs.
    std::vector<std::optional<elements::TxOutSecrets>> output_secrets;
    // A registered multisig whose outputs are declared as change.
    std::optional<Multisig> multisig;
    // A swap: inputs must be proven, change checked against them, and a summary sent.
    bool is_swap = false;
};

// The conversation of one Liquid signing: "sign_liquid_tx", one "tx_input" per input, then one
// "get_signature" per input. Anti-exfil signatures are asked for with an empty host commitment
// and host entropy.
class Job {
public:
    // Checks `pset` (never changed) and builds the job with its first request. Unsupported with
    // the reason when the PSET cannot be signed on a Jade: checks run in PSET order, so the
    // first failing input or output is the one named.
    static std::expected<std::pair<Job, protocol::Request>, Error> with(
        protocol::JadeNetwork network, const elements::Pset& pset,
        const bitcoin::Fingerprint& fingerprint, JobDetails details);

    // Takes the device's answer to the last request: the next request to send, or the signed
    // PSET (a copy of the one given, with the device's signatures, each checked). Every answer
    // gives a step or an error; after Done or an error the job is over.
    std::expected<Step, Error> reply(protocol::Response response);

    const elements::Pset& pset() const { return pset_; }

private:
    Job(elements::Pset pset, std::deque<protocol::TxInputParams> inputs,
        std::vector<std::optional<bitcoin::PublicKey>> keys, bitcoin::Fingerprint fingerprint)
        : pset_(std::move(pset)),
          inputs_(std::move(inputs)),
          keys_(std::move(keys)),
          fingerprint_(fingerprint) {}

    std::expected<Step, Error> finish();

    elements::Pset pset_;
    std::deque<protocol::TxInputParams> inputs_;
    std::vector<std::optional<bitcoin::PublicKey>> keys_;
    std::vector<base::Bytes> signatures_;
    bitcoin::Fingerprint fingerprint_;
    // 0: waiting for the answer to sign_liquid_tx; 1: sending tx_input records; 2: collecting
    // signatures.
    int state_ = 0;
};

// Whether the firmware `version` ("1.0.36", "1.0.36-beta") is at least `minimum` (major,
// minor, patch). The text is cut at its first character that is neither a digit nor "."; a
// text that does not then hold three numbers is never enough.
bool firmware_at_least(std::string_view version, std::array<std::uint32_t, 3> minimum);

// The description of an asset for the device: nothing unless `contract` is a JSON object that
// converts (contract_cbor), whose compact text is at most 760 bytes, and whose hash with the
// issuance prevout gives `asset`.
std::optional<protocol::AssetInfo> asset_info(const elements::AssetId& asset,
                                              const nlohmann::json& contract,
                                              const elements::OutPoint& issuance_prevout);

// The change entry of a single-key (P2WPKH, P2SH-P2WPKH) or AMP0 (P2SH 2-of-2) output of the
// wallet of `fingerprint`, from its derivation entries and script shape; nothing otherwise.
std::optional<protocol::ChangeOutput> change_output(const elements::PsetOutput& output,
                                                    const bitcoin::Fingerprint& fingerprint);

// The commitments of a confidential output with what proves them: its secrets when they make
// its commitments, else its blind proofs with its explicit asset and amount; nothing otherwise.
std::optional<protocol::TrustedCommitment> trusted_commitment(
    const elements::PsetOutput& output, const std::optional<elements::TxOutSecrets>& secrets);

// The asset and value blinders of `secrets` (in their stored order), when both commitments are
// commitments and the secrets make them; nothing otherwise.
struct Factors {
    base::ByteArray<32> abf;
    base::ByteArray<32> vbf;
    friend bool operator==(const Factors&, const Factors&) = default;
};
std::optional<Factors> factors(const std::optional<elements::TxOutSecrets>& secrets,
                               const elements::ConfidentialAsset& asset,
                               const elements::ConfidentialValue& value);

// A JSON contract as CBOR: integers that fit 64 bits, object keys sorted by their bytes.
// Nothing when a number is fractional or too large.
std::optional<::codec::cbor::Value> contract_cbor(const nlohmann::json& contract);

// Appends `value` to `out` as JSON without white space, texts between quotes as they are (no
// escaping: the device hashes the same bytes). False for byte strings, floats, tags, simple
// values and maps with keys that are not texts; `out` may then hold part of the text.
[[nodiscard]] bool jade_json(const ::codec::cbor::Value& value, std::string& out);

// What one input of the wallet spends.
struct WalletInput {
    std::size_t index = 0;
    elements::AssetId asset;
    std::uint64_t value = 0;
};

// The wallet's side of a swap as the device shows it: per asset (in ascending order of the
// internal bytes), what the wallet's inputs spend less its change, and what its other outputs
// receive. `change` has one entry per output. Unsupported for an output that does not say what
// it holds, change above what is spent, or a total beyond 64 bits.
std::expected<protocol::AdditionalInfo, Error> swap_summary(
    const elements::Pset& pset, const std::vector<WalletInput>& wallet_inputs,
    const std::vector<std::optional<protocol::ChangeOutput>>& change);

// A derivation path as the device takes it: child numbers, hardened ones with the top bit set.
protocol::Path to_path(const bitcoin::DerivationPath& path);

}  // namespace velmarin_wallet::jade::sign
