/*
 * Checks what the main error type and the errors it wraps show: full text, cause and debug form. A
 * table has one row per alternative of the variant, in declaration order, and the position of each
 * alternative ties the row to its type, so the table also guards the variant's order and
 * completeness. A second table does the same for the texts of the wrapped types, without the
 * position check. The other tests cover optional bodies, short number forms, conversion from lower
 * layers and the passing on of causes. The helpers at the top put the same literals into payloads
 * and expected texts.
 */
#include "zorv_purse/src/error.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

namespace zorv_purse::error {
namespace {

using namespace std::chrono_literals;

// The parse result is dereferenced without a check, so `display` has to be a well-formed asset id;
// the tests here pass just the literal below.
elements::AssetId asset_of(std::string_view display) {
    return *elements::AssetId::parse(display);
}

// Used as payload and, unchanged, inside the expected texts, so a row with an asset passes only if
// parsing and showing the id give back the same 64 digits in the same byte order.
constexpr std::string_view kLbtc =
    "6f0279e9ed041c3d710a9f57d0c02928416460c4b722ae3457a11eec381c526d";
// The byte pattern is not its own mirror image: read backwards it would start with 11 00 99
// instead of 00 11 22. A text that showed the id in the other byte order would therefore differ
// from the expected one.
constexpr std::string_view kTxid =
    "0011223344556677889900112233445566778899001122334455667788990011";

// Outpoints built here differ in `vout` alone. The text constant below ends in ":7", so a row that
// expects it has to be built from `outpoint(7)`.
elements::OutPoint outpoint(std::uint32_t vout) {
    // As with the asset id, the parsed txid is taken without a check, which holds because `kTxid`
    // is a fixed well-formed literal.
    return elements::OutPoint{*bitcoin::Txid::parse(kTxid), vout};
}

// Spelled out by hand, network prefix included, and not taken from the code that formats
// outpoints. A change of that format then fails the rows instead of changing both sides of the
// comparison.
const std::string kOutpointText = "[elements]" + std::string(kTxid) + ":7";

// One row of the big table. Its place in the list matters as much as its content, since the test
// compares it with the index of the alternative held in `error`.
struct Case {
    // Rows name the concrete alternative, and the implicit conversion to `Error` wraps it. That
    // conversion also decides which index the row has.
    Error error;
    // The whole text, compared for equality and not as a prefix, so a change of punctuation or of
    // a limit such as the 256 inputs shows up here.
    std::string text;
};

// Every variant once, in declaration order, with the payload formatting of its text.
std::vector<Case> all_cases() {
    // Pairs of payload values are chosen unequal so that swapped fields show.
    // `UpdateOnDifferentStatus{1, 2}` must say that the update has status 2 and the wallet 1, and
    // `WaterfallsUnexpectedPage{3, 5}` that page 5 came when 3 was requested. Two rows give a
    // payload that must not appear in the text: `ElementsHexFixed` and `MsgpackValueEncodeError`
    // show a fixed sentence whatever they hold. The output index 1099511627776 is 2^40, more than
    // the 32-bit `vout` of an outpoint can take.
    const auto lbtc = asset_of(kLbtc);
    return {
        {Generic{"anything at all"}, "anything at all"},
        {EsploraHttpError{{"https://x/api", 404, std::nullopt}}, "https://x/api returned HTTP 404"},
        {AuthenticationRequired{}, "authentication required"},
        {InsufficientCredits{}, "insufficient credits"},
        {RateLimited{}, "rate limited"},
        {Aes{"bad key"}, "Aes bad key"},
        {BlindingBareUnsupported{}, "Blinding bare key unsupported"},
        {BlindingViewWildcardUnsupported{}, "Blinding view key with wildcard unsupported"},
        {BlindingViewMultiUnsupported{}, "Blinding view key with multipath unsupported"},
        {BitcoinBIP32Error("bip32 text"), "bip32 text"},
        {JsonFrom("json text"), "json text"},
        {StdIOError("io text"), "io text"},
        {ClientError("client text"), "client text"},
        {ElementsRpcError("rpc text"), "rpc text"},
        {ElementsRpcUnexpectedReturn{"getblock"},
         "Elements RPC returned an unexpected value for call getblock"},
        {ElementsEncode("encode text"), "encode text"},
        {BitcoinEncode("btc encode text"), "btc encode text"},
        {ElementsHexFixed("whatever the decoder said"), "failed to parse hex"},
        {ElementsHex{"odd number of digits"}, "Hex Error: odd number of digits"},
        {ElementsPset("pset text"), "pset text"},
        {ElementsPsetParse("base64 text"), "base64 text"},
        {PsetBlindError("blind text"), "blind text"},
        {Secp256k1("secp text"), "secp text"},
        {HexToBytesError("h2b text"), "h2b text"},
        {HexToArrayError("h2a text"), "h2a text"},
        {ElementsMiniscript("miniscript text"), "miniscript text"},
        {ElementsMiniscriptPset("finalize text"), "finalize text"},
        {CannotFinalize{{"input 0: no sig", "input 1: \"odd\""}},
         "Cannot finalize inputs: [\"input 0: no sig\", \"input 1: \\\"odd\\\"\"]"},
        {DescConversion("conversion text"), "conversion text"},
        {Unblind("unblind text"), "unblind text"},
        {AddressError("address text"), "address text"},
        {SecpZkpError("zkp text"), "zkp text"},
        {PsetDetailsError{zorv_common::error::Error{zorv_common::error::MultipleFee{}}},
         "Multiple fee outputs"},
        {InvalidKeyOriginXpubError{{"bad key"}},
         "Invalid key origin xpub \"bad key\", expected [fingerprint/path]xpub"},
        {UtxoUpdateError("utxo update text"), "utxo update text"},
        {OutputUpdateError("output update text"), "output update text"},
        {ParseInt("invalid digit found in string"), "invalid digit found in string"},
        {HttpClient("timed out"), "timed out"},
        {Amp2HttpError{{"https://amp2.example/wallets/sign", 500, std::nullopt}},
         "AMP2 server at https://amp2.example/wallets/sign returned HTTP 500"},
        {NotExplicitAddress{}, "Address must be explicit"},
        {NotConfidentialAddress{}, "Address must be confidential"},
        {NotConfidentialInput{}, "Input must be confidential"},
        {InsufficientFunds{1234, lbtc},
         "Insufficient funds: missing 1234 units for asset " + std::string(kLbtc)},
        {FeeRateTooHigh{2000000.0f},
         "Fee rate 2000000 sats/kvb is higher than 1000000 sats/kvb, use allow_high_fee_rate() "
         "to allow it"},
        {MissingIssuance{}, "Missing issuance"},
        {MissingTransaction{}, "Missing transaction"},
        {TxidMismatch{}, "Downloaded transaction txid does not match the requested txid"},
        {MissingVin{}, "Missing vin"},
        {MissingVout{}, "Missing vout"},
        {MissingKeyorigin{}, "Missing keyorigin"},
        {InvalidAmount{}, "Invalid amount"},
        {ScriptNotMine{}, "The script is not owned by this wallet"},
        {UnsupportedDescriptorWithoutWildcard{}, "Descriptor without wildcard not supported"},
        {UnsupportedDescriptorHardenedDerivation{},
         "Hardened derivation from an extended public key is unsupported"},
        {UnsupportedMultipathDescriptor{},
         "Multipath descriptor must have only the external/internal multipath (eg '.../<0;1>/*')"},
        {UnsupportedDescriptorPreSegwit{}, "Unsupported pre-segwit descriptor"},
        {UnsupportedDescriptorTaproot{}, "Unsupported taproot descriptor"},
        {UnsupportedDescriptorSegwitUnknownVersion{},
         "Descriptor not supported: unknown segwit version"},
        {InvalidFedPeg{"too short"}, "Invalid federation peg: too short"},
        {UnsupportedPeginClaimScript{},
         "Pegin claim script must be a native segwit v0 wallet script"},
        {PeginNetworkMismatch{"liquid", "testnet"},
         "Federation peg network testnet does not match wallet network liquid"},
        {PeginOutputNotFound{}, "Pegin transaction does not pay the expected address"},
        {PeginOutputAmbiguous{}, "Pegin transaction pays the expected address more than once"},
        {PeginOutputIndexOverflow{1099511627776},
         "Pegin transaction output index 1099511627776 does not fit in an outpoint"},
        {PeginVoutConflictsWithFlags{1073741824},
         "Pegin transaction output index 1073741824 conflicts with Elements input flags"},
        {InvalidPeginProof{"truncated"}, "Invalid pegin txout proof: truncated"},
        {PeginTransactionNotInProof{*bitcoin::Txid::parse(kTxid)},
         "Pegin transaction " + std::string(kTxid) + " is not included in the txout proof"},
        {PeginUnsupportedBuilderMode{"drain_lbtc_wallet"},
         "Pegin inputs cannot be used with drain_lbtc_wallet"},
        {MissingPset{}, "Missing PSET"},
        {SendManyEmptyAddressee{}, "Send many cannot be called with an empty addressee list"},
        {MissingPrivateBlindingKey{}, "Private blinding key not available"},
        {MissingBlindedOutput{}, "The transaction has confidential inputs but no output to blind"},
        {UpdateHeightTooOld{100, 120}, "Update height 100 too old (internal height 120)"},
        {UpdateOnDifferentStatus{1, 2},
         "Update created on a wallet with status 2 while current wallet has 1"},
        {IssuanceReissuanceMutuallyExclusive{}, "Issuance and reissuance are mutually exclusive"},
        {IssuanceModesMixing{},
         "Cannot mix pinned and non-pinned issuances in the same transaction"},
        {IssuanceInputCountMismatch{}, "More issuances than inputs"},
        {IssuanceOutpointNotInInputsOrder{outpoint(7)},
         "Issuance pinned to outpoint " + kOutpointText +
             " not present in the manual inputs order"},
        {IssuancePinRequiresInputsOrder{},
         "Pinning issuance to input requires manual inputs order"},
        {IssuanceOutputsAmountMismatch{10, 7},
         "The (re)issuance outputs sum up to 7 satoshi, but 10 are (re)issued"},
        {WaterfallsUnimplemented{}, "Blockchain backend have not implemented waterfalls method"},
        {ResponseTooLarge{1048576}, "Response exceeds the maximum size of 1048576 bytes"},
        {ScanTimeout{90s}, "Scan did not complete within 90s"},
        {UsingWaterfallsWithElip151{},
         "Cannot use waterfalls scan with elip151 because it would reveal the blinding key to the "
         "server"},
        {CannotEncrypt{}, "Cannot encrypt"},
        {CannotParseRecipientKey{}, "Cannot parse server recipient key"},
        {WaterfallsUnexpectedPage{3, 5}, "Waterfalls returned page 5, requested page 3"},
        {Url{UrlError{url::MissingPort{}}}, "Port is missing"},
        {ManualCoinSelectionOnlyLbtc{},
         "Manual coin selection is not allowed when assets are involved (this limitation will be "
         "removed in the future)"},
        {MissingWalletUtxo{outpoint(7)}, "Missing wallet UTXO " + kOutpointText},
        {DuplicatedOutpoint{outpoint(7), "external utxos"},
         "Duplicated outpoint " + kOutpointText + " in external utxos"},
        {DuplicatedReissuanceAsset{lbtc}, "Duplicated reissued asset " + std::string(kLbtc)},
        {InputsOrderRequiresWalletUtxos{},
         "Manual inputs order requires `set_wallet_utxos` to be set too"},
        {InputsOrderUtxosMismatch{},
         "Manual inputs order must be exactly the union of the outpoints passed to "
         "`set_wallet_utxos` and the external utxos"},
        {TokenUtxoNotInInputsOrder{lbtc},
         "Reissuance token " + std::string(kLbtc) +
             " utxo is required but not present in the manual inputs order"},
        {MissingReissuanceTokenUtxo{lbtc},
         "Reissuance token " + std::string(kLbtc) + " utxo not found in the wallet"},
        {ReissuanceOutpointNotInInputsOrder{outpoint(7)},
         "Reissuance pinned to outpoint " + kOutpointText +
             " not present in the manual inputs order"},
        {ReissuancePinnedInputNotToken{outpoint(7), lbtc},
         "Reissuance pinned to outpoint " + kOutpointText + " not holding the reissuance token " +
             std::string(kLbtc)},
        {InputsOrderRequiresPinnedIssuance{},
         "Manual inputs order requires issuances to be pinned to inputs"},
        {LiquidexUnsupportedWithInputsOrder{},
         "LiquiDEX make/take is not supported together with a manual inputs order"},
        {EmptyWitness{}, "Transaction has empty witness, did you forget to sign and finalize?"},
        {LiquidexError{liquidex::LiquidexError::VerificationFailed},
         "Verification failed: amount and asset can be incorrect"},
        {StoreError{"disk full"}, "Store error: disk full"},
        {TooManyInputs{300},
         "Number of transaction inputs (300) exceeds maximum allowed input count of 256"},
        {IndexWithoutWildcard{}, "Cannot use derivation index when the descriptor has no wildcard"},
        {MsgpackValueDecodeError("msgpack decode"), "msgpack decode"},
        {MsgpackValueEncodeError("io failure"), "error while writing multi-byte MessagePack value"},
        {MsgpackValueExtError("ext text"), "ext text"},
        {MsgpackDecodeError("record decode"), "record decode"},
        {MsgpackEncodeError("record encode"), "record encode"},
        {Amp0AddressError{},
         "Cannot generate address for AMP0 wallets using this call, use Amp0::address()"},
        {Amp0InvalidChallenge{}, "Invalid login challenge received from the server"},
        {Amp0BlobHmacMismatch{},
         "The blob received from the server does not match the expected hmac"},
        {UnsupportedWithoutDescriptor{}, "Unsupported (purse does not have CT descriptor)"},
        {InvalidSpkFormat{}, "Invalid SPK format: expected 'blinding_key_hex:script_pubkey_hex'"},
        {IndexOutOfRange{}, "Index out of range"},
        {UtxoOnlyIncompatible{},
         "Purse and client are incompatible: they must be both 'utxo_only' or both "
         "non-'utxo_only'"},
        {AsyncSleepMissingWindow{}, "Cannot access setTimeout for async sleep"},
        {AsyncSleepFailed{"cancelled"}, "Async sleep failed: cancelled"},
        {InvalidNetwork{}, "Invalid network"},
        {PsetValidationError{{zorv_common::pset::DataMismatch{}}},
         "PSET validation failed: PSET data differs between original and returned"},
        {Amp2NoSigsAdded{}, "AMP2 cosign didn't add any signatures"},
        {Registry{{zorv_registry::error::InvalidTicker{}}}, "Registry error: Invalid ticker"},
    };
}

// Needs three checks together: the text of each row, the index of each row, and the number of
// distinct indexes. The first alone would accept a table with missing or repeated alternatives.
TEST(ErrorTest, EveryVariantShowsItsText) {
    const auto cases = all_cases();
    std::set<std::size_t> positions;
    for (const auto& c : cases) {
        // The debug form is added to a failure because many texts are free payload strings, and
        // the text alone would not tell which alternative is at fault.
        EXPECT_EQ(c.error.what(), c.text) << c.error.debug();
        // A set drops repeats, so two rows with the same alternative count once in the total
        // compared at the end.
        positions.insert(c.error.kind.index());
    }
    // Each case names another variant, in declaration order.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // An alternative inserted in the middle of the variant without a row makes this fail from
        // that row on. For example, a new alternative at index 5 moves the old one there to 6,
        // while its row stays at 5. The text printed is that of the first row out of step.
        EXPECT_EQ(cases[i].error.kind.index(), i) << cases[i].text;
    }
    // Catches what the loop can't: an alternative appended at the end of the variant. The existing
    // rows still match their indexes then, but the set is one short of `std::variant_size_v`.
    EXPECT_EQ(positions.size(), std::variant_size_v<ErrorKind>);
}

// The texts of the smaller enumerations that the main one wraps, each variant once.
TEST(ErrorTest, EveryVariantOfTheWrappedEnumerationsShowsItsText) {
    namespace ce = zorv_common::error;
    namespace sh = zorv_common::sighash;
    namespace pv = zorv_common::pset;
    namespace re = zorv_registry::error;
    using LE = liquidex::LiquidexError;
    // The wrapped errors have different types, so each row calls `what()` (or `to_string` for the
    // plain enumeration) at once and stores two strings. Rows are not tied to an index here, so a
    // variant added to one of these enumerations needs its row added by hand. The numbers differ
    // by group, such as 1 and 2 for inputs and 4 for outputs, which keeps a text that shows the
    // wrong kind of position from passing unnoticed. `DataMismatch` also appears in the big table,
    // where the outer error puts its own prefix before the same words.
    const std::pair<std::string, std::string> cases[] = {
        // PSET details
        {ce::Error{ce::MissingPreviousOutput{2, outpoint(7)}}.what(),
         "There is no unblinding information and Input #2 is missing witness_utxo of outpoint " +
             kOutpointText},
        {ce::Error{ce::InputPeginUnsupported{{1}}}.what(),
         "Input #1 has a pegin, but it's not supported"},
        {ce::Error{ce::InputBlindedIssuance{{1}}}.what(),
         "Input #1 has a blinded issuance, but it's not supported"},
        {ce::Error{ce::InputNotBlinded{{1}}}.what(), "Input #1 is not blinded"},
        {ce::Error{ce::InputMineNotUnblindable{{1}}}.what(),
         "Input #1 belongs to the wallet but cannot be unblinded"},
        {ce::Error{ce::InputCommitmentsMismatch{{1}}}.what(),
         "Input #1 belongs to the wallet but its commitments do not match the unblinded values"},
        {ce::Error{ce::OutputAssetNone{{4}}}.what(), "Output #4 has none asset"},
        {ce::Error{ce::OutputValueNone{{4}}}.what(), "Output #4 has none value"},
        {ce::Error{ce::OutputAssetValueNone{{4}}}.what(),
         "Output #4 has none value and none asset"},
        {ce::Error{ce::MultipleFee{}}.what(), "Multiple fee outputs"},
        {ce::Error{ce::BlindedFee{}}.what(), "Fee output is blinded"},
        {ce::Error{ce::InvalidAssetBlindProof{{4}}}.what(),
         "Output #4 has invalid asset blind proof"},
        {ce::Error{ce::InvalidValueBlindProof{{4}}}.what(),
         "Output #4 has invalid value blind proof"},
        {ce::Error{ce::InvalidTxOutSecretsAsset{{4}}}.what(),
         "Output #4 unblinded secrets has invalid asset"},
        {ce::Error{ce::InvalidTxOutSecretsValue{{4}}}.what(),
         "Output #4 unblinded secrets has invalid value"},
        {ce::Error{ce::OutputNotBlinded{{4}}}.what(), "Output #4 is not blinded"},
        {ce::Error{ce::OutputMineNotUnblindable{{4}}}.what(),
         "Output #4 belongs to the wallet but cannot be unblinded"},
        {ce::Error{ce::OutputCommitmentsMismatch{{4}}}.what(),
         "Output #4 belongs to the wallet but its commitments do not match the unblinded values"},
        {ce::Error{ce::MissingPrivateBlindingKey{}}.what(), "Private blinding key not available"},
        {ce::Error{ce::DescConversion("hardened step")}.what(), "hardened step"},
        {ce::Error{ce::Miniscript("bad descriptor")}.what(), "bad descriptor"},
        // signature hashes
        {sh::SighashError{sh::TxExtraction{}}.what(), "transaction extraction from PSET failed"},
        {sh::SighashError{sh::IndexOutOfBounds{{5}}}.what(), "input #5 does not exist"},
        {sh::SighashError{sh::MissingSpentOutput{{5}}}.what(),
         "input #5: the PSET does not carry the spent output"},
        {sh::SighashError{sh::NotTaproot{{5}}}.what(), "input #5: expected a taproot input"},
        {sh::SighashError{sh::UnexpectedTaproot{{5}}}.what(),
         "input #5: expected a non-taproot input"},
        {sh::SighashError{sh::InvalidSighashType{{5}}}.what(),
         "input #5: the declared sighash type is not valid for this input"},
        {sh::SighashError{sh::MissingGenesisHash{}}.what(),
         "taproot input requires the ELIP-101 genesis hash, absent from the PSET"},
        {sh::SighashError{sh::Computation{"taproot text"}}.what(), "taproot text"},
        {sh::SighashError{sh::Psbt{"pset sighash text"}}.what(), "pset sighash text"},
        // PSET validation
        {pv::PsetValidationError{pv::PartialSigsRemoved{{0}}}.what(),
         "input #0: partial signatures removed or changed"},
        {pv::PsetValidationError{pv::TapKeySigChanged{{0}}}.what(),
         "input #0: tap key signature removed or changed"},
        {pv::PsetValidationError{pv::TapScriptSigsRemoved{{0}}}.what(),
         "input #0: tap script signatures removed or changed"},
        {pv::PsetValidationError{pv::MissingKeyOrigin{{0}}}.what(),
         "input #0: added signature has no key origin"},
        {pv::PsetValidationError{pv::MissingInternalKey{{0}}}.what(),
         "input #0: added taproot signature has no internal key"},
        {pv::PsetValidationError{pv::MissingTapKeyOrigin{{0}}}.what(),
         "input #0: added taproot signature has no key origin"},
        {pv::PsetValidationError{pv::WrongFingerprint{{0}}}.what(),
         "input #0: added signature from a different key"},
        {pv::PsetValidationError{pv::DataMismatch{}}.what(),
         "PSET data differs between original and returned"},
        {pv::PsetValidationError{pv::InvalidSignature{}}.what(), "added signature is invalid"},
        {pv::PsetValidationError{pv::Sighash{{sh::IndexOutOfBounds{{9}}}}}.what(),
         "input #9 does not exist"},
        // registry
        {re::Error{re::Generic{"as given"}}.what(), "as given"},
        {re::Error{re::TxidMismatch{}}.what(),
         "Downloaded transaction txid does not match the requested txid"},
        {re::Error{re::HttpClient("http text")}.what(), "http text"},
        {re::Error{re::InvalidDomain{}}.what(), "Invalid domain"},
        {re::Error{re::ContractDoesNotCommitToAssetId{}}.what(),
         "Contract does not commit to asset id"},
        {re::Error{re::JsonFrom("json text")}.what(), "json text"},
        {re::Error{re::InvalidVersion{}}.what(), "Invalid version"},
        {re::Error{re::InvalidPrecision{}}.what(), "Invalid precision"},
        {re::Error{re::InvalidName{}}.what(), "Invalid name"},
        {re::Error{re::InvalidTicker{}}.what(), "Invalid ticker"},
        {re::Error{re::InvalidIssuerPubkey{}}.what(), "Invalid issuer pubkey"},
        {re::Error{re::StdIOError("io text")}.what(), "io text"},
        {re::Error{re::Secp256k1("secp text")}.what(), "secp text"},
        {re::Error{re::InvalidContractForAsset{std::string(kLbtc)}}.what(),
         "Given contract does not commit to asset '" + std::string(kLbtc) + "'"},
        {re::Error{re::InvalidIssuanceTxtForAsset{std::string(kLbtc)}}.what(),
         "Given transaction does not contain issuance of asset '" + std::string(kLbtc) + "'"},
        // LiquiDEX
        {std::string(to_string(LE::InputMissingAsset)), "Missing asset in input"},
        {std::string(to_string(LE::InputMissingAbf)), "Missing abf in input"},
        {std::string(to_string(LE::InputMissingAmount)), "Missing amount in input"},
        {std::string(to_string(LE::InputMissingBlindValueProof)),
         "Missing blind value proof in input"},
        {std::string(to_string(LE::OutputMissingAsset)), "Missing asset in output"},
        {std::string(to_string(LE::OutputMissingAbf)), "Missing abf in output"},
        {std::string(to_string(LE::OutputMissingAmount)), "Missing amount in output"},
        {std::string(to_string(LE::OutputMissingBlindValueProof)),
         "Missing blind value proof in output"},
        {std::string(to_string(LE::UnexpectedInputs)), "Unexpected number of inputs (must be one)"},
        {std::string(to_string(LE::UnexpectedOutputs)),
         "Unexpected number of outputs (must be one)"},
        {std::string(to_string(LE::UnexpectedScalars)),
         "Unexpected number of scalars (must be one)"},
        {std::string(to_string(LE::MakerInvalidParams)), "Invalid parameters for liquidex make"},
        {std::string(to_string(LE::TakerInvalidParams)), "Invalid parameters for liquidex take"},
        {std::string(to_string(LE::VerificationFailed)),
         "Verification failed: amount and asset can be incorrect"},
        {std::string(to_string(LE::MissingSignature)), "Missing signature"},
    };
    // A failure prints both strings, which is enough to find the row since the expected text is
    // written out in the table.
    for (const auto& [shown, text] : cases) EXPECT_EQ(shown, text);
}

// The body is optional and three states count: absent, present and empty. The big table has the
// absent one, where the text stops after the status, as in "returned HTTP 404"; this test adds the
// other two.
TEST(ErrorTest, HttpStatusTextsEndWithTheBodyOnlyWhenThereIsOne) {
    // With a body, the colon and the body follow the status directly: status 500 and "boom" give
    // "HTTP 500: boom".
    EXPECT_EQ(Error(Amp2HttpError{{"https://s", 500, "boom"}}).what(),
              "AMP2 server at https://s returned HTTP 500: boom");
    // The second HTTP error has another lead-in, without "AMP2 server at", but the same rule for
    // the tail, so both types have to be checked.
    EXPECT_EQ(Error(EsploraHttpError{{"https://e", 429, "slow down"}}).what(),
              "https://e returned HTTP 429: slow down");
    // An empty body is still a body: the caller decides to leave it out.
    EXPECT_EQ(Error(EsploraHttpError{{"https://e", 429, ""}}).what(),
              "https://e returned HTTP 429: ");
}

// Numbers appear in messages in the shortest form that still identifies the value, without an
// exponent, and durations in the largest unit that fits. Each row sits at an edge of one of these
// rules.
TEST(ErrorTest, FloatsAndDurationsKeepTheirShortForms) {
    // `text` is a prefix here, unlike in the big table: the fee message goes on with the limit and
    // a hint, which would only repeat in each row.
    struct Shown {
        Error error;
        std::string text;
    };
    // 0.1f must not show the digits it gains when widened to double, and 1e20f must come out as a
    // 1 with twenty zeros although the float nearest to it is a slightly different whole number.
    // 1.5e-7f must be written out as 0.00000015. For durations, 1500ms reaches a second and
    // becomes 1.5s, while 250ms stays in milliseconds. Zero falls to the smallest unit, 0ns.
    // 61000000001ns stays in seconds, without minutes, and keeps all nine decimals, zeros
    // included.
    const Shown cases[] = {
        {FeeRateTooHigh{1000000.5f}, "Fee rate 1000000.5 sats/kvb"},
        {FeeRateTooHigh{0.1f}, "Fee rate 0.1 sats/kvb"},
        {FeeRateTooHigh{1e20f}, "Fee rate 100000000000000000000 sats/kvb"},
        {FeeRateTooHigh{1.5e-7f}, "Fee rate 0.00000015 sats/kvb"},
        {ScanTimeout{1500ms}, "Scan did not complete within 1.5s"},
        {ScanTimeout{250ms}, "Scan did not complete within 250ms"},
        {ScanTimeout{12us}, "Scan did not complete within 12µs"},
        {ScanTimeout{7ns}, "Scan did not complete within 7ns"},
        {ScanTimeout{0ns}, "Scan did not complete within 0ns"},
        {ScanTimeout{std::chrono::nanoseconds(61000000001)},
         "Scan did not complete within 61.000000001s"},
    };
    // The unit is part of each duration prefix, so a wrong choice of unit fails even though the
    // end of the text isn't compared. The full text is printed on failure because `starts_with`
    // gives just true or false.
    for (const auto& c : cases) EXPECT_TRUE(c.error.what().starts_with(c.text)) << c.error.what();
}

// The URL errors have a type of their own, which the main error wraps without a prefix. Checking
// them directly keeps the big table to a single row for them.
TEST(ErrorTest, UrlErrorTexts) {
    // The double braces build a `UrlError` around one alternative. `url::Url` carries a text from
    // elsewhere and shows it as it is; `Schema` puts the rejected scheme between backquotes and
    // names the two supported ones.
    const std::pair<UrlError, std::string> cases[] = {
        {{url::Url("empty host")}, "empty host"},
        {{url::Schema{"http"}}, "Invalid schema `http` supported ones are `ssl` or `tcp`"},
        {{url::MissingPort{}}, "Port is missing"},
        {{url::MissingDomain{}}, "Domain is missing"},
        {{url::SslWithoutDomain{}}, "Cannot specify `ssl` scheme without a domain"},
        {{url::ValidateWithoutTls{}}, "Cannot validate the domain without tls"},
        {{url::NoScheme{}}, "Don't specify the scheme in the url"},
    };
    // Calls `what()` on the `UrlError` itself, so a failure here points at this type and not at
    // the main error around it.
    for (const auto& [error, text] : cases) EXPECT_EQ(error.what(), text);
}

// Code that gets a failure from a lower layer can return it where the main error is expected. The
// copy-initialisations below compile just because these conversions are implicit; making a
// constructor explicit would break them.
TEST(ErrorTest, LowerLayerFailuresConvertToTheVariantOfTheirKind) {
    // The variable may have the name of the namespace: in front of `::`, C++ looks up only
    // namespaces and types, so the variable being declared doesn't hide it. The same holds for
    // `liquidex` below.
    const Error secp = secp::Error{secp::Error::Kind::InvalidPublicKey};
    // The alternative is checked besides the text because several alternatives show a lower
    // layer's text unchanged, and the text alone could not tell them apart.
    EXPECT_TRUE(std::holds_alternative<Secp256k1>(secp.kind));
    // The text comes from the kind given to the lower-layer error; the conversion adds no prefix
    // of its own.
    EXPECT_EQ(secp.what(), "malformed public key");

    // Wrapping goes two levels deep here: `NoScheme` sits in a `UrlError`, which in turn becomes
    // the `Url` alternative.
    const Error url = UrlError{url::NoScheme{}};
    // The alternative is what counts here, as the test of the URL texts above already covers the
    // words.
    EXPECT_TRUE(std::holds_alternative<Url>(url.kind));

    // The position has to survive both wrappings: 3 goes into `InputNotBlinded`, then into the
    // shared library's error, then into the main one.
    const Error details = zorv_common::error::Error{zorv_common::error::InputNotBlinded{{3}}};
    // No text is added on the way out, so "Input #3" reads just as it would from the inner error.
    EXPECT_EQ(details.what(), "Input #3 is not blinded");

    // The source is a bare enumerator, not an object with a `what()`. The conversion has to keep
    // which enumerator it was, so that its text can be looked up later.
    const Error liquidex = liquidex::LiquidexError::MissingSignature;
    // The same words as in the table of wrapped texts, now reached through the main error.
    EXPECT_EQ(liquidex.what(), "Missing signature");
}

// `cause()` gives an optional text. Three groups behave differently: wrappers that hand on a cause
// given to them, wrappers whose inner error is itself the cause, and alternatives with their own
// message, which have none. In the first row the message stays "connection reset" and the cause is
// the second argument.
TEST(ErrorTest, CauseFollowsTheWrappingRule) {
    // A wrapped failure passes on its own cause, and nothing when it has none.
    EXPECT_EQ(Error(ClientError("connection reset", "os error 104")).cause(), "os error 104");
    // Without a second argument the cause is absent, not an empty string, so a caller that prints
    // a chain of causes stops here.
    EXPECT_EQ(Error(ClientError("connection reset")).cause(), std::nullopt);
    // The validation and registry variants give the wrapped error itself.
    EXPECT_EQ(Error(PsetValidationError{{zorv_common::pset::InvalidSignature{}}}).cause(),
              "added signature is invalid");
    // The text of the registry error is "Registry error: Invalid name", and the cause is the part
    // without the prefix.
    EXPECT_EQ(Error(Registry{{zorv_registry::error::InvalidName{}}}).cause(), "Invalid name");
    // Variants with a message of their own have no cause.
    EXPECT_EQ(Error(ElementsHex{"odd number of digits"}).cause(), std::nullopt);
    // "disk full" is already inside the message as "Store error: disk full", so giving it as a
    // cause too would print it twice in a chain.
    EXPECT_EQ(Error(StoreError{"disk full"}).cause(), std::nullopt);
    // An alternative without any payload has nothing it could give as a cause.
    EXPECT_EQ(Error(MissingVout{}).cause(), std::nullopt);
}

// The debug form is what the other tests print when they fail, so it has to name the alternative
// even where the text is a free string.
TEST(ErrorTest, DebugFormNamesTheVariant) {
    // With no payload the name stands alone: the text "Missing vout" is left out, as it would add
    // nothing.
    EXPECT_EQ(Error(MissingVout{}).debug(), "MissingVout");
    // With a payload the name is followed by the whole text in parentheses, not by the raw field
    // values. The text has parentheses of its own, hence the two closing ones.
    EXPECT_EQ(Error(UpdateHeightTooOld{100, 120}).debug(),
              "UpdateHeightTooOld(Update height 100 too old (internal height 120))");
}

}  // namespace
}  // namespace zorv_purse::error
