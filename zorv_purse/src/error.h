// The one error of the Liquid purse library, and the failures of reading an Electrum endpoint
// text. Every kit operation fails with `Error`; its texts are what users and logs see.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/base/src/file.h"
#include "platform/bitcoin/src/transaction.h"
#include "platform/codec/src/json/error.h"
#include "platform/elements/src/chain_ids.h"
#include "platform/elements/src/transaction.h"
#include "platform/secp/src/error.h"
#include "zorv_common/src/error.h"
#include "zorv_common/src/error_variant.h"
#include "zorv_common/src/keyorigin_xpub.h"
#include "zorv_common/src/pset.h"
#include "zorv_purse/src/liquidex.h"
#include "zorv_registry/src/error.h"

namespace zorv_purse::error {

using zorv_common::TextVariant;
using zorv_common::UnitVariant;
using zorv_common::WrappedError;

// The alternatives of UrlError.
namespace url {
struct Url : WrappedError {  // the URL parser's failure
    using WrappedError::WrappedError;
};
struct Schema : TextVariant {};  // the scheme that was given
struct MissingPort : UnitVariant {};
struct MissingDomain : UnitVariant {};
struct SslWithoutDomain : UnitVariant {};
struct ValidateWithoutTls : UnitVariant {};
struct NoScheme : UnitVariant {};
}  // namespace url

// The failures of reading an Electrum endpoint text.
struct UrlError {
    using Kind = std::variant<url::Url, url::Schema, url::MissingPort, url::MissingDomain,
                              url::SslWithoutDomain, url::ValidateWithoutTls, url::NoScheme>;
    Kind kind;

    // The display text, such as "Port is missing".
    std::string what() const;
    // The variant's name, then its display text in parentheses when it carries values.
    std::string debug() const;

    friend bool operator==(const UrlError&, const UrlError&) = default;
};

// The alternatives of Error, in declaration order. One that wraps the failure of a lower layer
// (derived from WrappedError) keeps that failure's text; payloads that name libraries outside
// the kit are kept as their texts.
#define ZORV_WRAPPED(Name)                \
    struct Name : WrappedError {          \
        using WrappedError::WrappedError; \
    }

// A failure reported by an HTTP service: the URL asked, the status, the body when there is one.
struct HttpStatus {
    std::string url;
    std::uint16_t status = 0;
    std::optional<std::string> body;
    friend bool operator==(const HttpStatus&, const HttpStatus&) = default;
};

// General, service and transport failures.
struct Generic : TextVariant {};
struct EsploraHttpError : HttpStatus {};
struct AuthenticationRequired : UnitVariant {};
struct InsufficientCredits : UnitVariant {};
struct RateLimited : UnitVariant {};
struct Aes : TextVariant {};
struct BlindingBareUnsupported : UnitVariant {};
struct BlindingViewWildcardUnsupported : UnitVariant {};
struct BlindingViewMultiUnsupported : UnitVariant {};
ZORV_WRAPPED(BitcoinBIP32Error);
ZORV_WRAPPED(JsonFrom);
ZORV_WRAPPED(StdIOError);
ZORV_WRAPPED(ClientError);
ZORV_WRAPPED(ElementsRpcError);
struct ElementsRpcUnexpectedReturn : TextVariant {};  // the call's name

// Encoding, PSET and key failures.
ZORV_WRAPPED(ElementsEncode);
ZORV_WRAPPED(BitcoinEncode);
ZORV_WRAPPED(ElementsHexFixed);       // always shows "failed to parse hex"
struct ElementsHex : TextVariant {};  // the hex decoder's text, shown after "Hex Error: "
ZORV_WRAPPED(ElementsPset);
ZORV_WRAPPED(ElementsPsetParse);
ZORV_WRAPPED(PsetBlindError);
ZORV_WRAPPED(Secp256k1);
ZORV_WRAPPED(HexToBytesError);
ZORV_WRAPPED(HexToArrayError);
ZORV_WRAPPED(ElementsMiniscript);
ZORV_WRAPPED(ElementsMiniscriptPset);
// One failure of finalising or satisfying an input, per failed input.
struct CannotFinalize {
    std::vector<std::string> errors;
    friend bool operator==(const CannotFinalize&, const CannotFinalize&) = default;
};
ZORV_WRAPPED(DescConversion);
ZORV_WRAPPED(Unblind);
ZORV_WRAPPED(AddressError);
ZORV_WRAPPED(SecpZkpError);
struct PsetDetailsError {
    zorv_common::error::Error error;
    friend bool operator==(const PsetDetailsError&, const PsetDetailsError&) = default;
};
struct InvalidKeyOriginXpubError {
    zorv_common::keyorigin_xpub::InvalidKeyOriginXpub error;
    friend bool operator==(const InvalidKeyOriginXpubError&,
                           const InvalidKeyOriginXpubError&) = default;
};
ZORV_WRAPPED(UtxoUpdateError);
ZORV_WRAPPED(OutputUpdateError);
ZORV_WRAPPED(ParseInt);

// HTTP failures.
ZORV_WRAPPED(HttpClient);
struct Amp2HttpError : HttpStatus {};

// Addresses, funds and transactions.
struct NotExplicitAddress : UnitVariant {};
struct NotConfidentialAddress : UnitVariant {};
struct NotConfidentialInput : UnitVariant {};
struct InsufficientFunds {
    std::uint64_t missing_sats = 0;
    elements::AssetId asset_id;
    friend bool operator==(const InsufficientFunds&, const InsufficientFunds&) = default;
};
struct FeeRateTooHigh {
    float rate = 0;  // sat per 1000 virtual bytes
    friend bool operator==(const FeeRateTooHigh&, const FeeRateTooHigh&) = default;
};
struct MissingIssuance : UnitVariant {};
struct MissingTransaction : UnitVariant {};
struct TxidMismatch : UnitVariant {};
struct MissingVin : UnitVariant {};
struct MissingVout : UnitVariant {};
struct MissingKeyorigin : UnitVariant {};
struct InvalidAmount : UnitVariant {};
struct ScriptNotMine : UnitVariant {};

// Descriptors.
struct UnsupportedDescriptorWithoutWildcard : UnitVariant {};
struct UnsupportedDescriptorHardenedDerivation : UnitVariant {};
struct UnsupportedMultipathDescriptor : UnitVariant {};
struct UnsupportedDescriptorPreSegwit : UnitVariant {};
struct UnsupportedDescriptorTaproot : UnitVariant {};
struct UnsupportedDescriptorSegwitUnknownVersion : UnitVariant {};

// Peg-in claims.
struct InvalidFedPeg : TextVariant {};
struct UnsupportedPeginClaimScript : UnitVariant {};
struct PeginNetworkMismatch {
    std::string wallet;  // network names
    std::string fed_peg;
    friend bool operator==(const PeginNetworkMismatch&, const PeginNetworkMismatch&) = default;
};
struct PeginOutputNotFound : UnitVariant {};
struct PeginOutputAmbiguous : UnitVariant {};
struct PeginOutputIndexOverflow {
    std::size_t vout = 0;
    friend bool operator==(const PeginOutputIndexOverflow&,
                           const PeginOutputIndexOverflow&) = default;
};
struct PeginVoutConflictsWithFlags {
    std::uint32_t vout = 0;
    friend bool operator==(const PeginVoutConflictsWithFlags&,
                           const PeginVoutConflictsWithFlags&) = default;
};
struct InvalidPeginProof : TextVariant {};
struct PeginTransactionNotInProof {
    bitcoin::Txid txid;
    friend bool operator==(const PeginTransactionNotInProof&,
                           const PeginTransactionNotInProof&) = default;
};
struct PeginUnsupportedBuilderMode : TextVariant {};  // the builder mode

// Transaction building and updates.
struct MissingPset : UnitVariant {};
struct SendManyEmptyAddressee : UnitVariant {};
struct MissingPrivateBlindingKey : UnitVariant {};
struct MissingBlindedOutput : UnitVariant {};
struct UpdateHeightTooOld {
    std::uint32_t update_tip_height = 0;
    std::uint32_t cache_tip_height = 0;
    friend bool operator==(const UpdateHeightTooOld&, const UpdateHeightTooOld&) = default;
};
struct UpdateOnDifferentStatus {
    std::uint64_t purse_status = 0;
    std::uint64_t update_status = 0;
    friend bool operator==(const UpdateOnDifferentStatus&,
                           const UpdateOnDifferentStatus&) = default;
};

// Issuance.
struct IssuanceReissuanceMutuallyExclusive : UnitVariant {};
struct IssuanceModesMixing : UnitVariant {};
struct IssuanceInputCountMismatch : UnitVariant {};
struct IssuanceOutpointNotInInputsOrder {
    elements::OutPoint outpoint;
    friend bool operator==(const IssuanceOutpointNotInInputsOrder&,
                           const IssuanceOutpointNotInInputsOrder&) = default;
};
struct IssuancePinRequiresInputsOrder : UnitVariant {};
struct IssuanceOutputsAmountMismatch {
    std::uint64_t expected = 0;
    std::uint64_t found = 0;
    friend bool operator==(const IssuanceOutputsAmountMismatch&,
                           const IssuanceOutputsAmountMismatch&) = default;
};

// Scanning back ends, limits, encryption and endpoints.
struct WaterfallsUnimplemented : UnitVariant {};
struct ResponseTooLarge {
    std::size_t limit = 0;  // bytes
    friend bool operator==(const ResponseTooLarge&, const ResponseTooLarge&) = default;
};
struct ScanTimeout {
    std::chrono::nanoseconds duration{};
    friend bool operator==(const ScanTimeout&, const ScanTimeout&) = default;
};
struct UsingWaterfallsWithElip151 : UnitVariant {};
struct CannotEncrypt : UnitVariant {};
struct CannotParseRecipientKey : UnitVariant {};
struct WaterfallsUnexpectedPage {
    std::uint32_t requested = 0;
    std::uint16_t returned = 0;
    friend bool operator==(const WaterfallsUnexpectedPage&,
                           const WaterfallsUnexpectedPage&) = default;
};
struct Url {
    UrlError error;
    friend bool operator==(const Url&, const Url&) = default;
};

// Manual coin selection, inputs order and LiquiDEX.
struct ManualCoinSelectionOnlyLbtc : UnitVariant {};
struct MissingWalletUtxo {
    elements::OutPoint outpoint;
    friend bool operator==(const MissingWalletUtxo&, const MissingWalletUtxo&) = default;
};
struct DuplicatedOutpoint {
    elements::OutPoint outpoint;
    std::string place;
    friend bool operator==(const DuplicatedOutpoint&, const DuplicatedOutpoint&) = default;
};
struct DuplicatedReissuanceAsset {
    elements::AssetId asset;
    friend bool operator==(const DuplicatedReissuanceAsset&,
                           const DuplicatedReissuanceAsset&) = default;
};
struct InputsOrderRequiresWalletUtxos : UnitVariant {};
struct InputsOrderUtxosMismatch : UnitVariant {};
struct TokenUtxoNotInInputsOrder {
    elements::AssetId token;
    friend bool operator==(const TokenUtxoNotInInputsOrder&,
                           const TokenUtxoNotInInputsOrder&) = default;
};
struct MissingReissuanceTokenUtxo {
    elements::AssetId token;
    friend bool operator==(const MissingReissuanceTokenUtxo&,
                           const MissingReissuanceTokenUtxo&) = default;
};
struct ReissuanceOutpointNotInInputsOrder {
    elements::OutPoint outpoint;
    friend bool operator==(const ReissuanceOutpointNotInInputsOrder&,
                           const ReissuanceOutpointNotInInputsOrder&) = default;
};
struct ReissuancePinnedInputNotToken {
    elements::OutPoint outpoint;
    elements::AssetId token;
    friend bool operator==(const ReissuancePinnedInputNotToken&,
                           const ReissuancePinnedInputNotToken&) = default;
};
struct InputsOrderRequiresPinnedIssuance : UnitVariant {};
struct LiquidexUnsupportedWithInputsOrder : UnitVariant {};
struct EmptyWitness : UnitVariant {};
struct LiquidexError {
    liquidex::LiquidexError error;
    friend bool operator==(const LiquidexError&, const LiquidexError&) = default;
};
// The failure of a store, whatever its kind, by its text.
struct StoreError : TextVariant {};
struct TooManyInputs {
    std::size_t count = 0;
    friend bool operator==(const TooManyInputs&, const TooManyInputs&) = default;
};
struct IndexWithoutWildcard : UnitVariant {};

// MessagePack and AMP0.
ZORV_WRAPPED(MsgpackValueDecodeError);
ZORV_WRAPPED(MsgpackValueEncodeError);  // always shows its fixed text
ZORV_WRAPPED(MsgpackValueExtError);
ZORV_WRAPPED(MsgpackDecodeError);
ZORV_WRAPPED(MsgpackEncodeError);
struct Amp0AddressError : UnitVariant {};
struct Amp0InvalidChallenge : UnitVariant {};
struct Amp0BlobHmacMismatch : UnitVariant {};

// Wallet and client compatibility, AMP2 and registry.
struct UnsupportedWithoutDescriptor : UnitVariant {};
struct InvalidSpkFormat : UnitVariant {};
struct IndexOutOfRange : UnitVariant {};
struct UtxoOnlyIncompatible : UnitVariant {};
struct AsyncSleepMissingWindow : UnitVariant {};
struct AsyncSleepFailed : TextVariant {};
struct InvalidNetwork : UnitVariant {};
struct PsetValidationError {
    zorv_common::pset::PsetValidationError error;
    friend bool operator==(const PsetValidationError&, const PsetValidationError&) = default;
};
struct Amp2NoSigsAdded : UnitVariant {};
struct Registry {
    zorv_registry::error::Error error;
    friend bool operator==(const Registry&, const Registry&) = default;
};

#undef ZORV_WRAPPED

using ErrorKind = std::variant<
    Generic, EsploraHttpError, AuthenticationRequired, InsufficientCredits, RateLimited, Aes,
    BlindingBareUnsupported, BlindingViewWildcardUnsupported, BlindingViewMultiUnsupported,
    BitcoinBIP32Error, JsonFrom, StdIOError, ClientError, ElementsRpcError,
    ElementsRpcUnexpectedReturn,
    // 15
    ElementsEncode, BitcoinEncode, ElementsHexFixed, ElementsHex, ElementsPset, ElementsPsetParse,
    PsetBlindError, Secp256k1, HexToBytesError, HexToArrayError, ElementsMiniscript,
    ElementsMiniscriptPset, CannotFinalize, DescConversion, Unblind, AddressError, SecpZkpError,
    PsetDetailsError, InvalidKeyOriginXpubError, UtxoUpdateError, OutputUpdateError, ParseInt,
    // 37
    HttpClient, Amp2HttpError,
    // 39
    NotExplicitAddress, NotConfidentialAddress, NotConfidentialInput, InsufficientFunds,
    FeeRateTooHigh, MissingIssuance, MissingTransaction, TxidMismatch, MissingVin, MissingVout,
    MissingKeyorigin, InvalidAmount, ScriptNotMine,
    // 52
    UnsupportedDescriptorWithoutWildcard, UnsupportedDescriptorHardenedDerivation,
    UnsupportedMultipathDescriptor, UnsupportedDescriptorPreSegwit, UnsupportedDescriptorTaproot,
    UnsupportedDescriptorSegwitUnknownVersion,
    // 58
    InvalidFedPeg, UnsupportedPeginClaimScript, PeginNetworkMismatch, PeginOutputNotFound,
    PeginOutputAmbiguous, PeginOutputIndexOverflow, PeginVoutConflictsWithFlags, InvalidPeginProof,
    PeginTransactionNotInProof, PeginUnsupportedBuilderMode,
    // 68
    MissingPset, SendManyEmptyAddressee, MissingPrivateBlindingKey, MissingBlindedOutput,
    UpdateHeightTooOld, UpdateOnDifferentStatus,
    // 74
    IssuanceReissuanceMutuallyExclusive, IssuanceModesMixing, IssuanceInputCountMismatch,
    IssuanceOutpointNotInInputsOrder, IssuancePinRequiresInputsOrder, IssuanceOutputsAmountMismatch,
    // 80
    WaterfallsUnimplemented, ResponseTooLarge, ScanTimeout, UsingWaterfallsWithElip151,
    CannotEncrypt, CannotParseRecipientKey, WaterfallsUnexpectedPage, Url,
    // 88
    ManualCoinSelectionOnlyLbtc, MissingWalletUtxo, DuplicatedOutpoint, DuplicatedReissuanceAsset,
    InputsOrderRequiresWalletUtxos, InputsOrderUtxosMismatch, TokenUtxoNotInInputsOrder,
    MissingReissuanceTokenUtxo, ReissuanceOutpointNotInInputsOrder, ReissuancePinnedInputNotToken,
    InputsOrderRequiresPinnedIssuance, LiquidexUnsupportedWithInputsOrder, EmptyWitness,
    LiquidexError, StoreError, TooManyInputs, IndexWithoutWildcard,
    // 105
    MsgpackValueDecodeError, MsgpackValueEncodeError, MsgpackValueExtError, MsgpackDecodeError,
    MsgpackEncodeError, Amp0AddressError, Amp0InvalidChallenge, Amp0BlobHmacMismatch,
    // 113
    UnsupportedWithoutDescriptor, InvalidSpkFormat, IndexOutOfRange, UtxoOnlyIncompatible,
    AsyncSleepMissingWindow, AsyncSleepFailed, InvalidNetwork, PsetValidationError, Amp2NoSigsAdded,
    Registry>;

static_assert(std::variant_size_v<ErrorKind> == 123);

struct Error {
    ErrorKind kind;

    // Any alternative, and the failure of a lower layer as the alternative that wraps its kind.
    template <class T>
        requires std::is_constructible_v<ErrorKind, T&&> &&
                 (!std::is_same_v<std::decay_t<T>, ErrorKind>)
    Error(T&& alternative) : kind(std::forward<T>(alternative)) {}
    // Out of line, with the copies, moves and comparison below: with 123 alternatives every
    // one of them is costly to compile, and the error is in most of the program's headers.
    explicit Error(ErrorKind k);
    Error(zorv_common::error::Error e);
    Error(zorv_common::keyorigin_xpub::InvalidKeyOriginXpub e);
    Error(zorv_common::pset::PsetValidationError e);
    Error(zorv_registry::error::Error e);
    Error(UrlError e);
    Error(liquidex::LiquidexError e);
    Error(const secp::Error& e);
    Error(const codec::json::Error& e);
    Error(const base::FileError& e);
    Error(const Error& other);
    Error(Error&& other) noexcept;
    Error& operator=(const Error& other);
    Error& operator=(Error&& other) noexcept;
    ~Error();

    // The display text, such as "Missing vout" or "Update height 100 too old (internal height
    // 120)". A variant that wraps a failure shows that failure's own text.
    std::string what() const;
    // The variant's name, then its display text in parentheses when it carries values. For logs.
    std::string debug() const;
    // The text of the failure behind this one: the wrapped failure's own cause for the wrapping
    // variants, the wrapped error itself for PsetValidationError and Registry, else none.
    std::optional<std::string> cause() const;

    friend bool operator==(const Error&, const Error&);
};

}  // namespace zorv_purse::error
