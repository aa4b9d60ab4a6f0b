// The Jade's RPC vocabulary: the requests the application sends with their params records, the
// reply frame, and the typed results. Values on the wire are CBOR: byte data as byte strings,
// paths as arrays of child numbers (hardened ones with the top bit set), optional fields left out.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/base/src/bytes.h"
#include "platform/bitcoin/src/derivation_path.h"
#include "platform/bitcoin/src/extended_key.h"
#include "platform/bitcoin/src/slip77.h"
#include "platform/codec/src/cbor/value.h"
#include "platform/elements/src/chain_ids.h"
#include "velmarin_wallet/src/jade/error.h"

namespace velmarin_wallet::jade::protocol {

using ::codec::cbor::Value;
using Path = std::vector<std::uint32_t>;

// A Liquid asset id as the device takes it: 32 bytes in display order, the reverse of the
// internal order in which the wallet keeps asset ids.
struct JadeAssetId : base::ByteArray<32> {
    using ByteArray::ByteArray;
    static JadeAssetId from(const elements::AssetId& internal);
    elements::AssetId to_internal() const;
};

enum class JadeNetwork {
    Bitcoin,
    BitcoinTestnet,
    BitcoinRegtest,
    Liquid,
    LiquidTestnet,
    LiquidRegtest
};
// The script kind of a single-signature address.
enum class Variant { Pkh, Wpkh, ShWpkh, Tr };
enum class TxType { Swap, SendPayment };
enum class BlindingFactorType { Asset, Value };

// "liquid", "sh(wpkh(k))", "send_payment", "VALUE": the wire texts.
std::string_view to_string(JadeNetwork network);
std::string_view to_string(Variant variant);
std::string_view to_string(TxType type);
std::string_view to_string(BlindingFactorType type);

// The address that "get_receive_address" shows; its fields go into the request map itself.
namespace address_kind {
struct Single {
    Variant variant = Variant::Wpkh;
    Path path;
    friend bool operator==(const Single&, const Single&) = default;
};
struct Multi {
    std::string multisig_name;
    std::vector<Path> paths;
    friend bool operator==(const Multi&, const Multi&) = default;
};
struct Green {
    std::uint32_t subaccount = 0;
    std::uint32_t branch = 0;
    std::uint32_t pointer = 0;
    std::optional<std::string> recovery_xpub;
    std::optional<std::uint32_t> csv_blocks;
    friend bool operator==(const Green&, const Green&) = default;
};
}  // namespace address_kind
using AddressKind = std::variant<address_kind::Single, address_kind::Multi, address_kind::Green>;

// The wallet address of a change output; its fields go into the enclosing map. The single-key
// and multisig forms are those of the receive address.
namespace change_address {
using Single = address_kind::Single;
using Multi = address_kind::Multi;
// No script kind is sent for an AMP0 change output.
struct Green {
    Path path;
    friend bool operator==(const Green&, const Green&) = default;
};
}  // namespace change_address
using ChangeAddress =
    std::variant<change_address::Single, change_address::Multi, change_address::Green>;

// ---- Params records; the keys follow the member order.

struct SetEpochParams {
    std::uint64_t epoch = 0;
    friend bool operator==(const SetEpochParams&, const SetEpochParams&) = default;
};
struct AddEntropyParams {
    base::Bytes entropy;  // never shown in debug texts
    friend bool operator==(const AddEntropyParams&, const AddEntropyParams&) = default;
};
struct AuthUserParams {
    JadeNetwork network = JadeNetwork::Liquid;
    std::uint64_t epoch = 0;
    friend bool operator==(const AuthUserParams&, const AuthUserParams&) = default;
};
struct GetXpubParams {
    JadeNetwork network = JadeNetwork::Liquid;
    Path path;
    friend bool operator==(const GetXpubParams&, const GetXpubParams&) = default;
};
struct GetReceiveAddressParams {
    JadeNetwork network = JadeNetwork::Liquid;
    AddressKind address;
    friend bool operator==(const GetReceiveAddressParams&,
                           const GetReceiveAddressParams&) = default;
};
struct GetMasterBlindingKeyParams {
    bool only_if_silent = false;
    friend bool operator==(const GetMasterBlindingKeyParams&,
                           const GetMasterBlindingKeyParams&) = default;
};
struct SignMessageParams {
    std::string message;
    Path path;
    std::optional<base::Bytes> ae_host_commitment;
    friend bool operator==(const SignMessageParams&, const SignMessageParams&) = default;
};
struct GetSignatureParams {
    base::Bytes ae_host_entropy;
    friend bool operator==(const GetSignatureParams&, const GetSignatureParams&) = default;
};
// For development devices only; the phrase and passphrase never show in debug texts.
struct DebugSetMnemonicParams {
    std::string mnemonic;
    std::optional<std::string> passphrase;
    bool temporary_wallet = false;
    friend bool operator==(const DebugSetMnemonicParams&, const DebugSetMnemonicParams&) = default;
};
// The chunk fetch of the manager itself.
struct GetExtendedDataParams {
    std::string origid;  // the id of the request whose reply is chunked
    std::string orig;    // that request's method
    std::uint64_t seqnum = 0;
    std::uint64_t seqlen = 0;
    friend bool operator==(const GetExtendedDataParams&, const GetExtendedDataParams&) = default;
};

// The output blinding data the host vouches for. `abf` and `vbf` are secrets: debug texts only
// say whether they are there.
struct TrustedCommitment {
    JadeAssetId asset_id;
    std::uint64_t value = 0;
    base::Bytes asset_generator;
    base::Bytes value_commitment;
    base::Bytes blinding_key;
    std::optional<base::Bytes> abf;
    std::optional<base::Bytes> vbf;
    std::optional<base::Bytes> asset_blind_proof;
    std::optional<base::Bytes> value_blind_proof;
    friend bool operator==(const TrustedCommitment&, const TrustedCommitment&) = default;
};
struct ChangeOutput {
    ChangeAddress address;
    bool is_change = true;
    friend bool operator==(const ChangeOutput&, const ChangeOutput&) = default;
};
struct Prevout {
    std::string txid;  // hex text
    std::uint32_t vout = 0;
    friend bool operator==(const Prevout&, const Prevout&) = default;
};
struct AssetInfo {
    std::string asset_id;  // hex text, unlike every other asset id of the requests
    Value contract;        // passed through unchanged
    Prevout issuance_prevout;
    friend bool operator==(const AssetInfo&, const AssetInfo&) = default;
};
struct AssetSummary {
    JadeAssetId asset_id;
    std::uint64_t satoshi = 0;
    friend bool operator==(const AssetSummary&, const AssetSummary&) = default;
};
struct AdditionalInfo {
    TxType tx_type = TxType::SendPayment;
    bool is_partial = false;
    std::vector<AssetSummary> wallet_input_summary;
    std::vector<AssetSummary> wallet_output_summary;
    friend bool operator==(const AdditionalInfo&, const AdditionalInfo&) = default;
};
struct SignLiquidTxParams {
    JadeNetwork network = JadeNetwork::Liquid;
    base::Bytes txn;
    std::uint32_t num_inputs = 0;
    bool use_ae_signatures = false;
    std::vector<std::optional<TrustedCommitment>> trusted_commitments;  // one per output
    std::vector<std::optional<ChangeOutput>> change;                    // one per output
    std::vector<AssetInfo> asset_info;
    std::optional<AdditionalInfo> additional_info;
    friend bool operator==(const SignLiquidTxParams&, const SignLiquidTxParams&) = default;
};
// One per transaction input. Empty script, script pubkey and asset generator are left out; the
// value commitment and host commitment are always sent.
struct TxInputParams {
    std::optional<bool> is_witness;
    base::Bytes script_code;  // key "script"
    base::Bytes value_commitment;
    std::optional<Path> path;
    std::optional<std::uint32_t> sighash;
    base::Bytes ae_host_commitment;
    base::Bytes scriptpubkey;
    base::Bytes asset_generator;
    std::optional<JadeAssetId> asset_id;
    std::optional<std::uint64_t> value;
    std::optional<base::Bytes> abf;
    std::optional<base::Bytes> vbf;
    std::optional<base::Bytes> asset_blind_proof;
    std::optional<base::Bytes> value_blind_proof;
    friend bool operator==(const TxInputParams&, const TxInputParams&) = default;
};
struct SignPsbtParams {
    JadeNetwork network = JadeNetwork::Bitcoin;
    base::Bytes psbt;  // debug texts show its length only
    std::optional<AdditionalInfo> additional_info;
    friend bool operator==(const SignPsbtParams&, const SignPsbtParams&) = default;
};
struct GetBlindingKeyParams {
    base::Bytes script;
    friend bool operator==(const GetBlindingKeyParams&, const GetBlindingKeyParams&) = default;
};
struct GetSharedNonceParams {
    base::Bytes script;
    base::Bytes their_pubkey;
    friend bool operator==(const GetSharedNonceParams&, const GetSharedNonceParams&) = default;
};
struct GetCommitmentsParams {
    JadeAssetId asset_id;
    std::uint64_t value = 0;
    base::Bytes hash_prevouts;
    std::uint32_t output_index = 0;
    std::optional<base::Bytes> vbf;
    friend bool operator==(const GetCommitmentsParams&, const GetCommitmentsParams&) = default;
};
struct GetBlindingFactorParams {
    base::Bytes hash_prevouts;
    std::uint32_t output_index = 0;
    BlindingFactorType type = BlindingFactorType::Asset;
    friend bool operator==(const GetBlindingFactorParams&,
                           const GetBlindingFactorParams&) = default;
};

// A co-signer of a multisig registration.
struct MultisigSigner {
    bitcoin::Fingerprint fingerprint;  // of the key's origin
    Path derivation;                   // the key's origin path
    bitcoin::Xpub xpub;
    Path path;  // below `xpub`; may be empty
    friend bool operator==(const MultisigSigner&, const MultisigSigner&) = default;
};
// The master blinding key is a secret: debug texts only say whether it is there.
struct MultisigDescriptor {
    std::string variant;  // "wsh(multi(k))"
    bool sorted = false;
    std::uint32_t threshold = 0;
    std::optional<base::Bytes> master_blinding_key;
    std::vector<MultisigSigner> signers;
    friend bool operator==(const MultisigDescriptor&, const MultisigDescriptor&) = default;
};
struct RegisterMultisigParams {
    JadeNetwork network = JadeNetwork::Liquid;
    std::string multisig_name;
    MultisigDescriptor descriptor;
    friend bool operator==(const RegisterMultisigParams&, const RegisterMultisigParams&) = default;
};
struct GetRegisteredMultisigParams {
    std::string multisig_name;
    friend bool operator==(const GetRegisteredMultisigParams&,
                           const GetRegisteredMultisigParams&) = default;
};

// The params map of the manager's chunk fetch "get_extended_data".
Value get_extended_data_params(const GetExtendedDataParams& params);

// ---- Results.

enum class JadeState { Uninit, Unsaved, Locked, Ready, Temp };
enum class JadeNetworks { All, Main, Test };

// The device's self-description (the reply to "get_version_info").
struct VersionInfo {
    std::string jade_version;
    JadeState jade_state = JadeState::Uninit;
    JadeNetworks jade_networks = JadeNetworks::All;
    bool jade_has_pin = false;
    std::optional<std::string> efusemac;
    std::optional<std::string> board_type;
    std::optional<std::string> jade_config;
    std::optional<std::string> jade_features;
    std::optional<std::uint32_t> jade_ota_max_chunk;
    std::optional<std::string> idf_version;
    std::optional<std::string> chip_features;
    std::optional<std::uint8_t> battery_status;
    friend bool operator==(const VersionInfo&, const VersionInfo&) = default;
};

// The reply to "get_commitments". The factors are secrets and never show in debug texts.
struct Commitments {
    JadeAssetId asset_id;  // as received
    std::uint64_t value = 0;
    base::Bytes abf;
    base::Bytes vbf;
    base::Bytes asset_generator;
    base::Bytes value_commitment;
    friend bool operator==(const Commitments&, const Commitments&) = default;
};

namespace signature_result {
struct Tx {
    base::Bytes signature;
    friend bool operator==(const Tx&, const Tx&) = default;
};
struct Message {
    std::string signature;
    friend bool operator==(const Message&, const Message&) = default;
};
}  // namespace signature_result
using SignatureResult = std::variant<signature_result::Tx, signature_result::Message>;

namespace sign_message_result {
// The device's commitment in the anti-exfil exchange.
struct SignerCommitment {
    base::Bytes commitment;
    friend bool operator==(const SignerCommitment&, const SignerCommitment&) = default;
};
struct Signature {
    std::string signature;
    friend bool operator==(const Signature&, const Signature&) = default;
};
}  // namespace sign_message_result
using SignMessageResult =
    std::variant<sign_message_result::SignerCommitment, sign_message_result::Signature>;

// One entry of the "get_registered_multisigs" reply.
struct RegisteredMultisig {
    std::string variant;
    bool sorted = false;
    std::uint32_t threshold = 0;
    std::uint32_t num_signers = 0;
    base::Bytes master_blinding_key;  // a secret: never shown
    friend bool operator==(const RegisteredMultisig&, const RegisteredMultisig&) = default;
};
struct RegisteredMultisigDetails {
    std::string multisig_name;
    MultisigDescriptor descriptor;
    friend bool operator==(const RegisteredMultisigDetails&,
                           const RegisteredMultisigDetails&) = default;
};

// The HTTP call the device asks the host to make to its PIN server.
struct HttpParams {
    std::vector<std::string> urls;  // clear and onion addresses
    std::string method;
    std::string accept;
    Value data;  // the body, opaque to the host
    friend bool operator==(const HttpParams&, const HttpParams&) = default;
};
struct HttpRequest {
    HttpParams params;
    std::string on_reply;  // key "on-reply": the method that carries the server's answer back

    // The URL to call: with `use_onion` the first onion URL; without, the first clear one that
    // begins "https://", else the first clear one. Nothing when there is no such URL.
    std::optional<std::string_view> url(bool use_onion) const;
    friend bool operator==(const HttpRequest&, const HttpRequest&) = default;
};

namespace auth_user_result {
// The exchange is over: unlocked or not.
struct Done {
    bool unlocked = false;
    friend bool operator==(const Done&, const Done&) = default;
};
struct Http {
    HttpRequest request;
    friend bool operator==(const Http&, const Http&) = default;
};
}  // namespace auth_user_result

// The device's answer to "auth_user" and to each relayed PIN-server reply.
struct AuthUserResult : std::variant<auth_user_result::Done, auth_user_result::Http> {
    using variant::variant;
    // true or false: Done; a map holding "http_request": Http; anything else is a protocol error.
    static std::expected<AuthUserResult, Error> from_value(Value value);
};

// The typed result of one request: alternative i answers request kind i.
struct Response {
    struct Ping {
        std::uint8_t value = 0;
    };
    struct Logout {
        bool value = false;
    };
    struct VersionInfo {
        protocol::VersionInfo value;
    };
    struct SetEpoch {
        bool value = false;
    };
    struct AddEntropy {
        bool value = false;
    };
    struct AuthUser {
        AuthUserResult value;
    };
    struct Xpub {
        bitcoin::Xpub value;
    };
    struct ReceiveAddress {
        std::string value;
    };
    struct MasterBlindingKey {
        bitcoin::MasterBlindingKey value;
    };
    struct SignMessage {
        SignMessageResult value;
    };
    struct Signature {
        SignatureResult value;
    };
    struct SignLiquidTx {
        bool value = false;
    };
    struct TxInput {
        base::Bytes value;
    };
    struct SignPsbt {
        base::Bytes value;
    };
    struct RegisterMultisig {
        bool value = false;
    };
    struct RegisteredMultisigs {
        std::map<std::string, RegisteredMultisig> value;
    };
    struct RegisteredMultisig {
        RegisteredMultisigDetails value;
    };
    struct BlindingKey {
        base::Bytes value;
    };
    struct SharedNonce {
        base::Bytes value;
    };
    struct Commitments {
        protocol::Commitments value;
    };
    struct BlindingFactor {
        base::Bytes value;
    };
    struct DebugSetMnemonic {
        bool value = false;
    };
    struct Generic {
        Value value;
    };

    using Kind = std::variant<Ping, Logout, VersionInfo, SetEpoch, AddEntropy, AuthUser, Xpub,
                              ReceiveAddress, MasterBlindingKey, SignMessage, Signature,
                              SignLiquidTx, TxInput, SignPsbt, RegisterMultisig,
                              RegisteredMultisigs, RegisteredMultisig, BlindingKey, SharedNonce,
                              Commitments, BlindingFactor, DebugSetMnemonic, Generic>;
    Kind kind;

    // The variant and its fields; secrets (the master blinding key, blinding factors, shared
    // nonces) show as "<redacted>".
    std::string debug() const;
};

// Turns a reply's result value into the response of the request that chose it.
using Decoder = std::expected<Response, Error> (*)(Value result);

// One request. Alternative i has method i and decoder i.
struct Request {
    struct Ping {};
    struct Logout {};
    struct GetVersionInfo {};
    struct GetRegisteredMultisigs {};
    // Any method with any params, passed through; the reply's result comes back unchanged.
    struct Generic {
        std::string method;
        Value params;
    };

    using Kind =
        std::variant<Ping, Logout, GetVersionInfo, SetEpochParams, AddEntropyParams, AuthUserParams,
                     GetXpubParams, GetReceiveAddressParams, GetMasterBlindingKeyParams,
                     SignMessageParams, GetSignatureParams, SignLiquidTxParams, TxInputParams,
                     SignPsbtParams, RegisterMultisigParams, GetRegisteredMultisigs,
                     GetRegisteredMultisigParams, GetBlindingKeyParams, GetSharedNonceParams,
                     GetCommitmentsParams, GetBlindingFactorParams, DebugSetMnemonicParams,
                     Generic>;
    Kind kind;

    template <class T>
        requires std::is_constructible_v<Kind, T&&>
    Request(T&& value) : kind(std::forward<T>(value)) {}

    // "ping", "get_receive_address", ...; a Generic request's own method.
    std::string_view method() const;
    // The params map, or nothing for the four requests without params; Protocol with "params
    // serialization failed: {}" when it cannot be built.
    std::expected<std::optional<Value>, Error> params() const;
    // The decoder of this kind of request.
    Decoder decoder() const;
    // The name and the record, as the manager logs it; secrets show as "<redacted>", a PSBT as
    // its length, the blinding values of a "tx_input" as one presence flag.
    std::string debug() const;
};

// The reply frame of every request.
struct ErrorDetails {
    std::int64_t code = 0;
    std::string message;
    std::optional<Value> data;
    friend bool operator==(const ErrorDetails&, const ErrorDetails&) = default;
};
struct RawResponse {
    std::string id;
    std::optional<Value> result;
    std::optional<ErrorDetails> error;
    std::optional<std::uint64_t> seqnum;
    std::optional<std::uint64_t> seqlen;

    // The frame, or the decoder's message.
    static std::expected<RawResponse, std::string> from_value(const Value& value);
    friend bool operator==(const RawResponse&, const RawResponse&) = default;
};

// Result readers with the "parsing {type} failed: {}" wording.
std::expected<VersionInfo, Error> parse_version_info(Value result);
std::expected<Commitments, Error> parse_commitments(Value result);
std::expected<RegisteredMultisigDetails, Error> parse_registered_multisig(Value result);
std::expected<bool, Error> parse_bool(Value result);

// The debug texts of the result records.
std::string debug_text(const VersionInfo& value);
std::string debug_text(const Commitments& value);
std::string debug_text(const RegisteredMultisig& value);
std::string debug_text(const RegisteredMultisigDetails& value);
std::string debug_text(const AuthUserResult& value);

}  // namespace velmarin_wallet::jade::protocol
