// The request side of the protocol: params maps, method names and debug texts.
#include <algorithm>
#include <array>

#include "platform/base/src/overloaded.h"
#include "platform/codec/src/cbor/diagnostic.h"
#include "velmarin_wallet/src/jade/cbor_records.h"
#include "velmarin_wallet/src/jade/protocol.h"

namespace velmarin_wallet::jade::protocol {

namespace cbor = ::codec::cbor;

// Each cbor_record overload ties wire keys to members. The unnamed pointer argument is never read;
// its type alone selects the overload. For the request kinds the same record feeds both
// cbor::to_value in Request::params and cbor::debug_text in Request::debug, so a change here shows
// up in the bytes sent and in the logged text alike.
constexpr auto cbor_record(const SetEpochParams*) {
    return record<SetEpochParams>("SetEpochParams", field("epoch", &SetEpochParams::epoch));
}
constexpr auto cbor_record(const AddEntropyParams*) {
    // redact() concerns the debug text; the entropy itself still has to reach the device.
    return record<AddEntropyParams>("AddEntropyParams",
                                    field("entropy", &AddEntropyParams::entropy).redact());
}
constexpr auto cbor_record(const AuthUserParams*) {
    using T = AuthUserParams;
    return record<T>("AuthUserParams", field("network", &T::network), field("epoch", &T::epoch));
}
constexpr auto cbor_record(const GetXpubParams*) {
    using T = GetXpubParams;
    return record<T>("GetXpubParams", field("network", &T::network), field("path", &T::path));
}
constexpr auto cbor_record(const GetReceiveAddressParams*) {
    using T = GetReceiveAddressParams;
    // Flattening puts the keys of the chosen address kind beside "network" instead of under an
    // "address" key. A single-key request is thus one map with network, variant and path, and a
    // multisig one has network, multisig_name and paths.
    return record<T>("GetReceiveAddressParams", field("network", &T::network),
                     field("address", &T::address).flattened());
}
constexpr auto cbor_record(const GetMasterBlindingKeyParams*) {
    using T = GetMasterBlindingKeyParams;
    return record<T>("GetMasterBlindingKeyParams", field("only_if_silent", &T::only_if_silent));
}
constexpr auto cbor_record(const SignMessageParams*) {
    using T = SignMessageParams;
    // The host commitment given here and the host entropy of GetSignatureParams belong to one
    // exchange: the commitment travels with the message, the entropy with the later request for
    // the signature.
    return record<T>("SignMessageParams", field("message", &T::message), field("path", &T::path),
                     field("ae_host_commitment", &T::ae_host_commitment));
}
constexpr auto cbor_record(const GetSignatureParams*) {
    using T = GetSignatureParams;
    return record<T>("GetSignatureParams", field("ae_host_entropy", &T::ae_host_entropy));
}
constexpr auto cbor_record(const DebugSetMnemonicParams*) {
    using T = DebugSetMnemonicParams;
    // Mnemonic and passphrase can each restore the wallet's secrets, so neither may lose its
    // redact() when fields are rearranged.
    return record<T>("DebugSetMnemonicParams", field("mnemonic", &T::mnemonic).redact(),
                     field("passphrase", &T::passphrase).redact(),
                     field("temporary_wallet", &T::temporary_wallet));
}
constexpr auto cbor_record(const GetExtendedDataParams*) {
    using T = GetExtendedDataParams;
    // Names the request being continued by its id and method, and the piece wanted by seqnum and
    // seqlen, the same two counters that RawResponse carries in a reply.
    return record<T>("GetExtendedDataParams", field("origid", &T::origid), field("orig", &T::orig),
                     field("seqnum", &T::seqnum), field("seqlen", &T::seqlen));
}

namespace address_kind {
// Argument-dependent lookup for a pointer to Single searches address_kind and not the namespace
// around it, so the overloads for these types have to stay inside this block. Since the kinds are
// flattened into the request, their keys must not clash with "network".
constexpr auto cbor_record(const Single*) {
    return record<Single>("Single", field("variant", &Single::variant),
                          field("path", &Single::path));
}
constexpr auto cbor_record(const Multi*) {
    return record<Multi>("Multi", field("multisig_name", &Multi::multisig_name),
                         field("paths", &Multi::paths));
}
// The last two fields are optional; receive.cpp leaves both unset for the AMP0 addresses it
// builds.
constexpr auto cbor_record(const Green*) {
    return record<Green>("Green", field("subaccount", &Green::subaccount),
                         field("branch", &Green::branch), field("pointer", &Green::pointer),
                         field("recovery_xpub", &Green::recovery_xpub),
                         field("csv_blocks", &Green::csv_blocks));
}
}  // namespace address_kind

namespace change_address {
// A different type from address_kind::Green despite the shared name: this one carries a whole
// path, while the other splits it into subaccount, branch and pointer.
constexpr auto cbor_record(const Green*) {
    return record<Green>("Green", field("path", &Green::path));
}
}  // namespace change_address

constexpr auto cbor_record(const TrustedCommitment*) {
    using T = TrustedCommitment;
    // The commitments and proofs can be shown, but abf and vbf are the blinding factors that open
    // them, so those two are redacted.
    return record<T>("TrustedCommitment", field("asset_id", &T::asset_id),
                     field("value", &T::value), field("asset_generator", &T::asset_generator),
                     field("value_commitment", &T::value_commitment),
                     field("blinding_key", &T::blinding_key), field("abf", &T::abf).redact(),
                     field("vbf", &T::vbf).redact(),
                     field("asset_blind_proof", &T::asset_blind_proof),
                     field("value_blind_proof", &T::value_blind_proof));
}
constexpr auto cbor_record(const ChangeOutput*) {
    using T = ChangeOutput;
    // The address is flattened here too, so its keys share one map with "is_change" and must not
    // reuse that name.
    return record<T>("ChangeOutput", field("address", &T::address).flattened(),
                     field("is_change", &T::is_change));
}
constexpr auto cbor_record(const Prevout*) {
    return record<Prevout>("Prevout", field("txid", &Prevout::txid), field("vout", &Prevout::vout));
}
constexpr auto cbor_record(const AssetInfo*) {
    using T = AssetInfo;
    return record<T>("AssetInfo", field("asset_id", &T::asset_id), field("contract", &T::contract),
                     field("issuance_prevout", &T::issuance_prevout));
}
constexpr auto cbor_record(const AssetSummary*) {
    using T = AssetSummary;
    return record<T>("AssetSummary", field("asset_id", &T::asset_id),
                     field("satoshi", &T::satoshi));
}
constexpr auto cbor_record(const AdditionalInfo*) {
    using T = AdditionalInfo;
    return record<T>("AdditionalInfo", field("tx_type", &T::tx_type),
                     field("is_partial", &T::is_partial),
                     field("wallet_input_summary", &T::wallet_input_summary),
                     field("wallet_output_summary", &T::wallet_output_summary));
}
constexpr auto cbor_record(const SignLiquidTxParams*) {
    using T = SignLiquidTxParams;
    // num_inputs announces how many inputs the transaction has; the details of an input are not
    // part of this map but have their own request, TxInputParams.
    return record<T>(
        "SignLiquidTxParams", field("network", &T::network), field("txn", &T::txn),
        field("num_inputs", &T::num_inputs), field("use_ae_signatures", &T::use_ae_signatures),
        field("trusted_commitments", &T::trusted_commitments), field("change", &T::change),
        field("asset_info", &T::asset_info), field("additional_info", &T::additional_info));
}
constexpr auto cbor_record(const TxInputParams*) {
    using T = TxInputParams;
    // The wire key and the debug name are set separately in this record. The script goes out as
    // "script" but is labelled script_code, which keeps it apart from scriptpubkey in the text.
    // Fields marked omit_when_empty are dropped when they hold nothing, so an empty byte string is
    // not sent in their place.
    return record<T>(
        "TxInputParams", field("is_witness", &T::is_witness),
        field("script", &T::script_code).omit_when_empty().labelled("script_code"),
        field("value_commitment", &T::value_commitment), field("path", &T::path),
        field("sighash", &T::sighash), field("ae_host_commitment", &T::ae_host_commitment),
        field("scriptpubkey", &T::scriptpubkey).omit_when_empty(),
        field("asset_generator", &T::asset_generator).omit_when_empty(),
        field("asset_id", &T::asset_id), field("value", &T::value),
        field("abf", &T::abf).show_presence("blinding_factors"), field("vbf", &T::vbf).hide(),
        field("asset_blind_proof", &T::asset_blind_proof).hide(),
        field("value_blind_proof", &T::value_blind_proof).hide());
}
constexpr auto cbor_record(const SignPsbtParams*) {
    using T = SignPsbtParams;
    // A PSBT can be large, so the debug text gives its length as psbt_len in place of the bytes.
    return record<T>("SignPsbtParams", field("network", &T::network),
                     field("psbt", &T::psbt).show_length("psbt_len"),
                     field("additional_info", &T::additional_info));
}
constexpr auto cbor_record(const GetBlindingKeyParams*) {
    using T = GetBlindingKeyParams;
    return record<T>("GetBlindingKeyParams", field("script", &T::script));
}
constexpr auto cbor_record(const GetSharedNonceParams*) {
    using T = GetSharedNonceParams;
    return record<T>("GetSharedNonceParams", field("script", &T::script),
                     field("their_pubkey", &T::their_pubkey));
}
constexpr auto cbor_record(const GetCommitmentsParams*) {
    using T = GetCommitmentsParams;
    // The vbf is one the host supplies, and it is redacted just as the one in the Commitments
    // reply is.
    return record<T>("GetCommitmentsParams", field("asset_id", &T::asset_id),
                     field("value", &T::value), field("hash_prevouts", &T::hash_prevouts),
                     field("output_index", &T::output_index), field("vbf", &T::vbf).redact());
}
constexpr auto cbor_record(const GetBlindingFactorParams*) {
    using T = GetBlindingFactorParams;
    // hash_prevouts and output_index pin the factor to one output of one transaction, and "type"
    // says which of its factors is wanted.
    return record<T>("GetBlindingFactorParams", field("hash_prevouts", &T::hash_prevouts),
                     field("output_index", &T::output_index), field("type", &T::type));
}
constexpr auto cbor_record(const RegisterMultisigParams*) {
    using T = RegisterMultisigParams;
    return record<T>("RegisterMultisigParams", field("network", &T::network),
                     field("multisig_name", &T::multisig_name),
                     field("descriptor", &T::descriptor));
}
constexpr auto cbor_record(const GetRegisteredMultisigParams*) {
    using T = GetRegisteredMultisigParams;
    return record<T>("GetRegisteredMultisigParams", field("multisig_name", &T::multisig_name));
}

namespace {

struct KindName {
    std::string_view name;    // the variant, in debug texts
    std::string_view method;  // on the wire
};

// Indexed by Request::Kind's index(), so the rows must follow the order of the variant's
// alternatives. The array size catches a surplus row at compile time, but a missing or swapped one
// still compiles and gives wrong or empty names. Generic has an empty method because it brings its
// own.
constexpr std::array<KindName, std::variant_size_v<Request::Kind>> kKinds{{
    {"Ping", "ping"},
    {"Logout", "logout"},
    {"GetVersionInfo", "get_version_info"},
    {"SetEpoch", "set_epoch"},
    {"AddEntropy", "add_entropy"},
    {"AuthUser", "auth_user"},
    {"GetXpub", "get_xpub"},
    {"GetReceiveAddress", "get_receive_address"},
    {"GetMasterBlindingKey", "get_master_blinding_key"},
    {"SignMessage", "sign_message"},
    {"GetSignature", "get_signature"},
    {"SignLiquidTx", "sign_liquid_tx"},
    {"TxInput", "tx_input"},
    {"SignPsbt", "sign_psbt"},
    {"RegisterMultisig", "register_multisig"},
    {"GetRegisteredMultisigs", "get_registered_multisigs"},
    {"GetRegisteredMultisig", "get_registered_multisig"},
    {"GetBlindingKey", "get_blinding_key"},
    {"GetSharedNonce", "get_shared_nonce"},
    {"GetCommitments", "get_commitments"},
    {"GetBlindingFactor", "get_blinding_factor"},
    {"DebugSetMnemonic", "debug_set_mnemonic"},
    {"Generic", ""},
}};

// Lists the kinds that send no params. A new kind without fields must be added here, or params()
// and debug() will treat it as one with a record.
template <class T>
constexpr bool kHasNoParams =
    std::is_same_v<T, Request::Ping> || std::is_same_v<T, Request::Logout> ||
    std::is_same_v<T, Request::GetVersionInfo> ||
    std::is_same_v<T, Request::GetRegisteredMultisigs>;

}  // namespace

std::string_view to_string(JadeNetwork network) {
    return cbor::wire_name(network);
}
std::string_view to_string(Variant variant) {
    return cbor::wire_name(variant);
}
std::string_view to_string(TxType type) {
    return cbor::wire_name(type);
}
std::string_view to_string(BlindingFactorType type) {
    return cbor::wire_name(type);
}

// Reverses the byte order: an internal id of 01 02 ... 20 becomes 20 ... 02 01. The separate type
// keeps the two orders from being mixed up, and to_internal undoes the change exactly.
JadeAssetId JadeAssetId::from(const elements::AssetId& internal) {
    JadeAssetId out;
    std::reverse_copy(internal.begin(), internal.end(), out.begin());
    return out;
}

elements::AssetId JadeAssetId::to_internal() const {
    elements::AssetId out;
    std::reverse_copy(begin(), end(), out.begin());
    return out;
}

// For a Generic request the view points into the request's own string, so it must not outlive the
// request. For the other kinds it refers to a literal in kKinds.
std::string_view Request::method() const {
    if (const auto* generic = std::get_if<Generic>(&kind)) return generic->method;
    return kKinds[kind.index()].method;
}

std::expected<std::optional<Value>, Error> Request::params() const {
    // The lambda spells out its return type because std::visit needs the same type from every
    // alternative, while the branches would deduce different ones.
    return std::visit(
        [](const auto& r) -> std::expected<std::optional<Value>, Error> {
            using T = std::remove_cvref_t<decltype(r)>;
            if constexpr (kHasNoParams<T>) {
                // An empty optional means that there are no params at all, which differs from
                // params holding a CBOR null.
                return std::nullopt;
            } else if constexpr (std::is_same_v<T, Generic>) {
                // The caller's value is passed on as given; no record checks or reorders it.
                return std::optional<Value>(r.params);
            } else {
                return std::optional<Value>(cbor::to_value(r));
            }
        },
        kind);
}

// Gives the variant name alone for kinds without params, the name with the record's text in
// parentheses for the others, and method and params in braces for Generic. Redaction follows the
// records, so a Generic request's params are printed in full.
std::string Request::debug() const {
    return std::visit(
        [this](const auto& r) {
            using T = std::remove_cvref_t<decltype(r)>;
            std::string out(kKinds[kind.index()].name);
            if constexpr (kHasNoParams<T>) {
                return out;
            } else if constexpr (std::is_same_v<T, Generic>) {
                return out + " { method: " + ::codec::quoted(r.method) +
                       ", params: " + cbor::diagnostic(r.params) + " }";
            } else {
                return out + "(" + cbor::debug_text(r) + ")";
            }
        },
        kind);
}

// Framed by the manager: not a request of the application, but written the same way.
Value get_extended_data_params(const GetExtendedDataParams& params) {
    return cbor::to_value(params);
}

}  // namespace velmarin_wallet::jade::protocol
