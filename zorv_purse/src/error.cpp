/*
 * Turns the kit's error values into text and wraps errors of lower layers into the kit's own type.
 * Two tables hold a name and a message template for each variant alternative, and kind.index()
 * picks the row. what() fills the template, debug() joins the row's name with that text, and
 * cause() gives the text of a wrapped error where there is one. The helpers before them lay out
 * floats, durations and HTTP failures. The constructors at the end choose the alternative that a
 * foreign error is stored in.
 */
#include "zorv_purse/src/error.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

#include "platform/codec/src/json/debug_writer.h"
#include "zorv_common/src/outpoint_text.h"

namespace zorv_purse::error {
namespace {

using zorv_common::outpoint_text;
using zorv_common::detail::Overloaded;

// Row i describes alternative i of UrlError::Kind, because what() and debug() look rows up by
// kind.index(). The array size is tied to the variant, so a surplus row does not compile, but two
// swapped rows do compile and would give each error the other's name and text.
constexpr std::array<zorv_common::detail::VariantEntry, std::variant_size_v<UrlError::Kind>>
    kUrlEntries = {{
        {"Url", ""},
        {"Schema", "Invalid schema `{}` supported ones are `ssl` or `tcp`"},
        {"MissingPort", "Port is missing"},
        {"MissingDomain", "Domain is missing"},
        {"SslWithoutDomain", "Cannot specify `ssl` scheme without a domain"},
        {"ValidateWithoutTls", "Cannot validate the domain without tls"},
        {"NoScheme", "Don't specify the scheme in the url"},
    }};

// The rows follow the order of the alternatives in ErrorKind, and the numbers between them give
// the index of the row that comes next: 15 is ElementsEncode, 39 is NotExplicitAddress. A new
// alternative needs its row at the same position, or the rows after it describe the wrong errors.
// Named placeholders such as {missing_sats} must match the argument names used in Error::what().
constexpr std::array<zorv_common::detail::VariantEntry, std::variant_size_v<ErrorKind>> kEntries = {
    {
        // 0
        {"Generic", ""},
        {"EsploraHttpError", "{url} returned HTTP {status}"},
        {"AuthenticationRequired", "authentication required"},
        {"InsufficientCredits", "insufficient credits"},
        {"RateLimited", "rate limited"},
        {"Aes", "Aes {}"},
        {"BlindingBareUnsupported", "Blinding bare key unsupported"},
        {"BlindingViewWildcardUnsupported", "Blinding view key with wildcard unsupported"},
        {"BlindingViewMultiUnsupported", "Blinding view key with multipath unsupported"},
        {"BitcoinBIP32Error", ""},
        {"JsonFrom", ""},
        {"StdIOError", ""},
        {"ClientError", ""},
        {"ElementsRpcError", ""},
        {"ElementsRpcUnexpectedReturn", "Elements RPC returned an unexpected value for call {}"},
        // 15
        {"ElementsEncode", ""},
        {"BitcoinEncode", ""},
        {"ElementsHexFixed", "failed to parse hex"},
        {"ElementsHex", "Hex Error: {}"},
        {"ElementsPset", ""},
        {"ElementsPsetParse", ""},
        {"PsetBlindError", ""},
        {"Secp256k1", ""},
        {"HexToBytesError", ""},
        {"HexToArrayError", ""},
        {"ElementsMiniscript", ""},
        {"ElementsMiniscriptPset", ""},
        {"CannotFinalize", "Cannot finalize inputs: {}"},
        {"DescConversion", ""},
        {"Unblind", ""},
        {"AddressError", ""},
        {"SecpZkpError", ""},
        {"PsetDetailsError", ""},
        {"InvalidKeyOriginXpubError", ""},
        {"UtxoUpdateError", ""},
        {"OutputUpdateError", ""},
        {"ParseInt", ""},
        // 37
        {"HttpClient", ""},
        {"Amp2HttpError", "AMP2 server at {url} returned HTTP {status}"},
        // 39
        {"NotExplicitAddress", "Address must be explicit"},
        {"NotConfidentialAddress", "Address must be confidential"},
        {"NotConfidentialInput", "Input must be confidential"},
        {"InsufficientFunds",
         "Insufficient funds: missing {missing_sats} units for asset {asset_id}"},
        {"FeeRateTooHigh",
         "Fee rate {rate} sats/kvb is higher than {limit} sats/kvb, use allow_high_fee_rate() to "
         "allow it"},
        {"MissingIssuance", "Missing issuance"},
        {"MissingTransaction", "Missing transaction"},
        {"TxidMismatch", "Downloaded transaction txid does not match the requested txid"},
        {"MissingVin", "Missing vin"},
        {"MissingVout", "Missing vout"},
        {"MissingKeyorigin", "Missing keyorigin"},
        {"InvalidAmount", "Invalid amount"},
        {"ScriptNotMine", "The script is not owned by this wallet"},
        // 52
        {"UnsupportedDescriptorWithoutWildcard", "Descriptor without wildcard not supported"},
        {"UnsupportedDescriptorHardenedDerivation",
         "Hardened derivation from an extended public key is unsupported"},
        {"UnsupportedMultipathDescriptor",
         "Multipath descriptor must have only the external/internal multipath (eg '.../<0;1>/*')"},
        {"UnsupportedDescriptorPreSegwit", "Unsupported pre-segwit descriptor"},
        {"UnsupportedDescriptorTaproot", "Unsupported taproot descriptor"},
        {"UnsupportedDescriptorSegwitUnknownVersion",
         "Descriptor not supported: unknown segwit version"},
        // 58
        {"InvalidFedPeg", "Invalid federation peg: {}"},
        {"UnsupportedPeginClaimScript",
         "Pegin claim script must be a native segwit v0 wallet script"},
        {"PeginNetworkMismatch",
         "Federation peg network {fed_peg} does not match wallet network {wallet}"},
        {"PeginOutputNotFound", "Pegin transaction does not pay the expected address"},
        {"PeginOutputAmbiguous", "Pegin transaction pays the expected address more than once"},
        {"PeginOutputIndexOverflow",
         "Pegin transaction output index {vout} does not fit in an outpoint"},
        {"PeginVoutConflictsWithFlags",
         "Pegin transaction output index {vout} conflicts with Elements input flags"},
        {"InvalidPeginProof", "Invalid pegin txout proof: {}"},
        {"PeginTransactionNotInProof",
         "Pegin transaction {txid} is not included in the txout proof"},
        {"PeginUnsupportedBuilderMode", "Pegin inputs cannot be used with {}"},
        // 68
        {"MissingPset", "Missing PSET"},
        {"SendManyEmptyAddressee", "Send many cannot be called with an empty addressee list"},
        {"MissingPrivateBlindingKey", "Private blinding key not available"},
        {"MissingBlindedOutput", "The transaction has confidential inputs but no output to blind"},
        {"UpdateHeightTooOld",
         "Update height {update_tip_height} too old (internal height {cache_tip_height})"},
        {"UpdateOnDifferentStatus",
         "Update created on a wallet with status {update_status} while current wallet has "
         "{purse_status}"},
        // 74
        {"IssuanceReissuanceMutuallyExclusive", "Issuance and reissuance are mutually exclusive"},
        {"IssuanceModesMixing",
         "Cannot mix pinned and non-pinned issuances in the same transaction"},
        {"IssuanceInputCountMismatch", "More issuances than inputs"},
        {"IssuanceOutpointNotInInputsOrder",
         "Issuance pinned to outpoint {} not present in the manual inputs order"},
        {"IssuancePinRequiresInputsOrder",
         "Pinning issuance to input requires manual inputs order"},
        {"IssuanceOutputsAmountMismatch",
         "The (re)issuance outputs sum up to {found} satoshi, but {expected} are (re)issued"},
        // 80
        {"WaterfallsUnimplemented", "Blockchain backend have not implemented waterfalls method"},
        {"ResponseTooLarge", "Response exceeds the maximum size of {limit} bytes"},
        {"ScanTimeout", "Scan did not complete within {}"},
        {"UsingWaterfallsWithElip151",
         "Cannot use waterfalls scan with elip151 because it would reveal the blinding key to the "
         "server"},
        {"CannotEncrypt", "Cannot encrypt"},
        {"CannotParseRecipientKey", "Cannot parse server recipient key"},
        {"WaterfallsUnexpectedPage",
         "Waterfalls returned page {returned}, requested page {requested}"},
        {"Url", ""},
        // 88
        {"ManualCoinSelectionOnlyLbtc",
         "Manual coin selection is not allowed when assets are involved (this limitation will be "
         "removed in the future)"},
        {"MissingWalletUtxo", "Missing wallet UTXO {}"},
        {"DuplicatedOutpoint", "Duplicated outpoint {outpoint} in {place}"},
        {"DuplicatedReissuanceAsset", "Duplicated reissued asset {}"},
        {"InputsOrderRequiresWalletUtxos",
         "Manual inputs order requires `set_wallet_utxos` to be set too"},
        {"InputsOrderUtxosMismatch",
         "Manual inputs order must be exactly the union of the outpoints passed to "
         "`set_wallet_utxos` and the external utxos"},
        {"TokenUtxoNotInInputsOrder",
         "Reissuance token {} utxo is required but not present in the manual inputs order"},
        {"MissingReissuanceTokenUtxo", "Reissuance token {} utxo not found in the wallet"},
        {"ReissuanceOutpointNotInInputsOrder",
         "Reissuance pinned to outpoint {} not present in the manual inputs order"},
        {"ReissuancePinnedInputNotToken",
         "Reissuance pinned to outpoint {outpoint} not holding the reissuance token {token}"},
        {"InputsOrderRequiresPinnedIssuance",
         "Manual inputs order requires issuances to be pinned to inputs"},
        {"LiquidexUnsupportedWithInputsOrder",
         "LiquiDEX make/take is not supported together with a manual inputs order"},
        {"EmptyWitness", "Transaction has empty witness, did you forget to sign and finalize?"},
        {"LiquidexError", ""},
        {"StoreError", "Store error: {}"},
        {"TooManyInputs",
         "Number of transaction inputs ({}) exceeds maximum allowed input count of 256"},
        {"IndexWithoutWildcard", "Cannot use derivation index when the descriptor has no wildcard"},
        // 105
        {"MsgpackValueDecodeError", ""},
        {"MsgpackValueEncodeError", "error while writing multi-byte MessagePack value"},
        {"MsgpackValueExtError", ""},
        {"MsgpackDecodeError", ""},
        {"MsgpackEncodeError", ""},
        {"Amp0AddressError",
         "Cannot generate address for AMP0 wallets using this call, use Amp0::address()"},
        {"Amp0InvalidChallenge", "Invalid login challenge received from the server"},
        {"Amp0BlobHmacMismatch",
         "The blob received from the server does not match the expected hmac"},
        // 113
        {"UnsupportedWithoutDescriptor", "Unsupported (purse does not have CT descriptor)"},
        {"InvalidSpkFormat", "Invalid SPK format: expected 'blinding_key_hex:script_pubkey_hex'"},
        {"IndexOutOfRange", "Index out of range"},
        {"UtxoOnlyIncompatible",
         "Purse and client are incompatible: they must be both 'utxo_only' or both "
         "non-'utxo_only'"},
        {"AsyncSleepMissingWindow", "Cannot access setTimeout for async sleep"},
        {"AsyncSleepFailed", "Async sleep failed: {}"},
        {"InvalidNetwork", "Invalid network"},
        {"PsetValidationError", "PSET validation failed: {}"},
        {"Amp2NoSigsAdded", "AMP2 cosign didn't add any signatures"},
        {"Registry", "Registry error: {}"},
    }};

// The fee-rate ceiling that FeeRateTooHigh names, in sat per 1000 virtual bytes.
constexpr float kFeeRateCeiling = 1000000.0f;

// A 32-bit float as the kit's texts show it: the shortest digits that read back as the same
// float, in plain decimal notation, without a fraction when it has none ("2000000", "0.25").
std::string float_text(float value) {
    // NaN and the infinities have to leave here: to_chars writes them without an exponent, and the
    // std::stoi call below would throw on such text. The sign of a NaN is dropped.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // The shortest round-trip digits, as d.ddde±x, laid out again without the exponent.
    char buffer[32];
    // The buffer cannot overflow, so the error code is not looked at: a sign, nine digits, a point
    // and an exponent such as e-38 come to 15 characters.
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view shortest(buffer, static_cast<std::size_t>(written.ptr - buffer));
    const auto e = shortest.find('e');
    std::string_view mantissa = shortest.substr(0, e);
    // std::stoi accepts the explicit sign and the leading zero that to_chars writes, so "+06"
    // gives 6 and "-01" gives -1.
    const int exponent = std::stoi(std::string(shortest.substr(e + 1)));
    const bool negative = mantissa.starts_with('-');
    // The sign is set aside so that the digits can be counted and padded without it; it returns in
    // the last line.
    if (negative) mantissa.remove_prefix(1);
    std::string digits;
    // Dropping the point leaves the bare significant digits: "1.2345" becomes "12345", and the
    // exponent alone now says where the point belongs.
    for (char c : mantissa) {
        if (c != '.') digits += c;
    }
    // Scientific notation has one digit before its point, hence the added one: 2e+06 gives 7,
    // 1.5e+00 gives 1 and 2.5e-01 gives 0.
    const int point = exponent + 1;  // the number of digits before the decimal point
    std::string out;
    if (point <= 0) {
        // The value is below one, and -point zeros stand between the decimal point and the first
        // digit. For 0.05, written 5e-02, point is -1, so one zero goes in and the result is
        // "0.05"; for 0.25 point is 0 and none does.
        out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        // A whole number: the digits end at or before the decimal point, and zeros fill the gap.
        // 2000000 has the digit "2" and point 7, so six zeros follow. Zero itself arrives as 0e+00
        // and comes out as "0".
        out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        // The point falls inside the digits: 1234.5 has digits "12345" and point 4, which splits
        // them into "1234" and "5". Equal lengths were taken by the branch before, so the fraction
        // is not empty here.
        out = digits.substr(0, static_cast<std::size_t>(point)) + "." +
              digits.substr(static_cast<std::size_t>(point));
    }
    return negative ? "-" + out : out;
}

// A duration in its short debug form: "90s", "1.5s", "250ms", "12µs", "7ns".
std::string duration_text(std::chrono::nanoseconds duration) {
    // A negative duration counts as zero. Without the clamp, the conversion to unsigned would turn
    // it into an enormous time.
    const auto total = static_cast<std::uint64_t>(duration.count() < 0 ? 0 : duration.count());
    // The size is the unit's length in nanoseconds.
    struct Unit {
        std::uint64_t size;
        std::string_view suffix;
    };
    // The order from large to small matters, because the loop takes the first unit that fits. The
    // sizes must be powers of ten, since the fraction's width is counted from their zeros.
    static constexpr Unit kUnits[] = {{1000000000, "s"}, {1000000, "ms"}, {1000, "µs"}, {1, "ns"}};
    for (const auto& unit : kUnits) {
        // Picks the largest unit that goes into the total at least once: 250000000 skips seconds
        // and becomes "250ms". The unit of size 1 is exempt from the test so that a total of zero
        // is still printed, as "0ns".
        if (total < unit.size && unit.size != 1) continue;
        std::string out = std::to_string(total / unit.size);
        // The remainder is the fraction in units of one nanosecond: 1500000000 leaves 500000000
        // after the whole second. A remainder of zero adds no point at all, so 90 seconds reads
        // "90s".
        if (std::uint64_t rest = total % unit.size; rest != 0) {
            std::string fraction = std::to_string(rest);
            // Counts the zeros of the unit's size, which is how many decimal places the fraction
            // has: 1000000000 gives 9 and 1000 gives 3.
            const std::size_t width = std::to_string(unit.size).size() - 1;
            // The leading zeros lost by to_string must be put back before the trailing ones are
            // cut. 1050000000 leaves 50000000, padded to "050000000" and cut to "05", giving
            // "1.05s"; without the padding it would read "1.5s". The cutting loop stops in time
            // because the remainder is not zero and so holds another digit.
            fraction.insert(0, width - fraction.size(), '0');
            while (fraction.back() == '0') fraction.pop_back();
            out += "." + fraction;
        }
        return out + std::string(unit.suffix);
    }
    return "0ns";
}

// Shared by the two alternatives that carry an HTTP status; both of their templates name {url} and
// {status}.
std::string http_status_text(std::string_view text, const HttpStatus& v) {
    std::string out =
        fmt::format(fmt::runtime(text), fmt::arg("url", v.url), fmt::arg("status", v.status));
    // The body is appended after formatting, so braces in a server's answer are not read as
    // placeholders. With status 404 and the body "not found" the text ends in "HTTP 404: not
    // found"; without a body it stops at the status.
    if (v.body) out += ": " + *v.body;
    return out;
}

}  // namespace

// No alternative brings a formatter of its own here, so filling the placeholder of Schema is left
// to table_text.
std::string UrlError::what() const {
    return zorv_common::detail::table_text(kind, kUrlEntries[kind.index()].text,
                                           zorv_common::detail::NoSpecialText{});
}

// The name comes from the same row as the text, so both depend on the order of the table.
std::string UrlError::debug() const {
    return zorv_common::detail::debug_text(kind, kUrlEntries[kind.index()].name, what());
}

// Looks up the row's template and passes it to table_text with a set of overloads, one for each
// alternative whose text needs more than the common treatment. An alternative with named
// placeholders needs an overload here, since only the overload ties its fields to those names.
std::string Error::what() const {
    const std::string_view text = kEntries[kind.index()].text;
    // Fills a template that has a single unnamed placeholder. Because the template is chosen at
    // run time, fmt cannot check it while compiling: a placeholder without a matching argument
    // throws fmt::format_error when the text is made.
    const auto one = [&](const auto& value) { return fmt::format(fmt::runtime(text), value); };
    using fmt::arg;
    return zorv_common::detail::table_text(
        kind, text,
        Overloaded{
            [&](const EsploraHttpError& v) { return http_status_text(text, v); },
            [&](const Amp2HttpError& v) { return http_status_text(text, v); },
            [&](const CannotFinalize& v) {
                // Builds a bracketed list of quoted strings, so that a comma inside one message
                // cannot be taken for a separator. The errors a and b give ["a", "b"], and no
                // errors give [].
                std::string list = "[";
                for (std::size_t i = 0; i < v.errors.size(); ++i) {
                    if (i > 0) list += ", ";
                    codec::json::DebugWriter(list).quoted(v.errors[i]);
                }
                return one(list + "]");
            },
            [](const PsetDetailsError& v) { return v.error.what(); },
            [](const InvalidKeyOriginXpubError& v) { return v.error.what(); },
            [&](const InsufficientFunds& v) {
                // The asset is turned into text first, while the amount is passed as the number it
                // is.
                return fmt::format(fmt::runtime(text), arg("missing_sats", v.missing_sats),
                                   arg("asset_id", v.asset_id.to_string()));
            },
            [&](const FeeRateTooHigh& v) {
                // The error supplies the rate alone; the limit in the text is the constant above.
                // Both go through float_text, so a rate of 2000000 is printed as "2000000" beside
                // the limit "1000000", neither with an exponent.
                return fmt::format(fmt::runtime(text), arg("rate", float_text(v.rate)),
                                   arg("limit", float_text(kFeeRateCeiling)));
            },
            [&](const PeginNetworkMismatch& v) {
                // Arguments are bound by name, so their order here is free: the template mentions
                // fed_peg before wallet.
                return fmt::format(fmt::runtime(text), arg("wallet", v.wallet),
                                   arg("fed_peg", v.fed_peg));
            },
            [&](const PeginOutputIndexOverflow& v) {
                return fmt::format(fmt::runtime(text), arg("vout", v.vout));
            },
            [&](const PeginVoutConflictsWithFlags& v) {
                return fmt::format(fmt::runtime(text), arg("vout", v.vout));
            },
            [&](const PeginTransactionNotInProof& v) {
                return fmt::format(fmt::runtime(text), arg("txid", v.txid.to_string()));
            },
            [&](const UpdateHeightTooOld& v) {
                return fmt::format(fmt::runtime(text),
                                   arg("update_tip_height", v.update_tip_height),
                                   arg("cache_tip_height", v.cache_tip_height));
            },
            [&](const UpdateOnDifferentStatus& v) {
                return fmt::format(fmt::runtime(text), arg("purse_status", v.purse_status),
                                   arg("update_status", v.update_status));
            },
            [&](const IssuanceOutpointNotInInputsOrder& v) {
                // outpoint_text is used for each outpoint in these messages, which keeps their
                // notation the same.
                return one(outpoint_text(v.outpoint));
            },
            [&](const IssuanceOutputsAmountMismatch& v) {
                // The template puts found first and expected second; the names keep the two
                // amounts from being exchanged.
                return fmt::format(fmt::runtime(text), arg("expected", v.expected),
                                   arg("found", v.found));
            },
            [&](const ResponseTooLarge& v) {
                return fmt::format(fmt::runtime(text), arg("limit", v.limit));
            },
            [&](const ScanTimeout& v) { return one(duration_text(v.duration)); },
            [&](const WaterfallsUnexpectedPage& v) {
                // The names matter here, as both fields are pages and a swap would still give a
                // plausible sentence.
                return fmt::format(fmt::runtime(text), arg("requested", v.requested),
                                   arg("returned", v.returned));
            },
            [](const Url& v) { return v.error.what(); },
            [&](const MissingWalletUtxo& v) { return one(outpoint_text(v.outpoint)); },
            [&](const DuplicatedOutpoint& v) {
                // The place says where the duplicate was met and is inserted as stored.
                return fmt::format(fmt::runtime(text), arg("outpoint", outpoint_text(v.outpoint)),
                                   arg("place", v.place));
            },
            [&](const DuplicatedReissuanceAsset& v) { return one(v.asset.to_string()); },
            [&](const TokenUtxoNotInInputsOrder& v) { return one(v.token.to_string()); },
            [&](const MissingReissuanceTokenUtxo& v) { return one(v.token.to_string()); },
            [&](const ReissuanceOutpointNotInInputsOrder& v) {
                return one(outpoint_text(v.outpoint));
            },
            [&](const ReissuancePinnedInputNotToken& v) {
                // Two different identifiers go into this text: the outpoint that was pinned and
                // the token it was expected to hold.
                return fmt::format(fmt::runtime(text), arg("outpoint", outpoint_text(v.outpoint)),
                                   arg("token", v.token.to_string()));
            },
            [](const LiquidexError& v) { return std::string(liquidex::to_string(v.error)); },
            [&](const TooManyInputs& v) { return one(v.count); },
            [&](const PsetValidationError& v) { return one(v.error.what()); },
            [&](const Registry& v) { return one(v.error.what()); },
        });
}

// Uses the full text of what(), so a change to a template shows in the debug form too.
std::string Error::debug() const {
    return zorv_common::detail::debug_text(kind, kEntries[kind.index()].name, what());
}

// Gives the text of the wrapped error without the words that what() puts around it. For a Registry
// error what() reads "Registry error: " and then the inner text, and this returns the inner text
// alone. The alternatives not named here are left to wrapped_cause.
std::optional<std::string> Error::cause() const {
    if (const auto* v = std::get_if<PsetValidationError>(&kind)) return v->error.what();
    if (const auto* v = std::get_if<Registry>(&kind)) return v->error.what();
    return zorv_common::detail::wrapped_cause(kind);
}

// The constructors from here on let code that returns an Error start from the error of a lower
// layer; each decides which alternative, and so which row of the table, it ends up in.
Error::Error(ErrorKind k) : kind(std::move(k)) {}
// The general error type of zorv_common is filed under PsetDetailsError, whatever operation raised
// it.
Error::Error(zorv_common::error::Error e) : kind(PsetDetailsError{std::move(e)}) {}
Error::Error(zorv_common::keyorigin_xpub::InvalidKeyOriginXpub e)
    : kind(InvalidKeyOriginXpubError{std::move(e)}) {}
Error::Error(zorv_common::pset::PsetValidationError e) : kind(PsetValidationError{std::move(e)}) {}
Error::Error(zorv_registry::error::Error e) : kind(Registry{std::move(e)}) {}
// Keeps the whole UrlError, so a caller can still tell MissingPort from Schema by looking into the
// Url alternative.
Error::Error(UrlError e) : kind(Url{std::move(e)}) {}
Error::Error(liquidex::LiquidexError e) : kind(LiquidexError{e}) {}
// This constructor and the two after it keep only the message. The original object is not stored,
// so later code can compare or show its text but not read its other fields.
Error::Error(const secp::Error& e) : kind(Secp256k1(e.what())) {}
Error::Error(const codec::json::Error& e) : kind(JsonFrom(e.what())) {}
Error::Error(const base::FileError& e) : kind(StdIOError(e.what())) {}
Error::Error(const Error& other) = default;
// Being noexcept, the move lets a growing std::vector move its errors instead of copying them. The
// source keeps its alternative, but the content of that alternative is moved from and should not
// be printed.
Error::Error(Error&& other) noexcept = default;
Error& Error::operator=(const Error& other) = default;
Error& Error::operator=(Error&& other) noexcept = default;
Error::~Error() = default;
// Two errors are equal when they hold the same alternative with equal content. Equal text is not
// enough: a Generic and a ClientError with the same message differ.
bool operator==(const Error& a, const Error& b) {
    return a.kind == b.kind;
}

}  // namespace zorv_purse::error
