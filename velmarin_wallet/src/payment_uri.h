// Payment requests pasted or scanned on the send page in the manner of BIP 21: a scheme naming
// the chain, the address and query parameters such as the amount. Only taken apart and checked
// here; the send page checks the address against the wallet's network and converts the amount.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/elements/src/chain_ids.h"

namespace velmarin_wallet::payment_uri {

enum class Chain { Bitcoin, Liquid };

struct PaymentUri {
    Chain chain = Chain::Bitcoin;
    // Not validated yet.
    std::string address;
    // As written: decimal digits with at most one point.
    std::optional<std::string> amount;
    // Liquid only.
    std::optional<elements::AssetId> asset_id;
    std::optional<std::string> label;
    std::optional<std::string> message;
    friend bool operator==(const PaymentUri&, const PaymentUri&) = default;
};

struct Error {
    struct NoAddress {
        friend bool operator==(const NoAddress&, const NoAddress&) = default;
    };
    struct InvalidAmount {
        std::string amount;
        friend bool operator==(const InvalidAmount&, const InvalidAmount&) = default;
    };
    struct InvalidAsset {
        std::string asset;
        friend bool operator==(const InvalidAsset&, const InvalidAsset&) = default;
    };
    // A parameter given twice; its name in lower case.
    struct Repeated {
        std::string name;
        friend bool operator==(const Repeated&, const Repeated&) = default;
    };
    // A "req-" parameter this wallet does not understand, which refuses the whole request; its
    // name in lower case.
    struct Required {
        std::string name;
        friend bool operator==(const Required&, const Required&) = default;
    };
    std::variant<NoAddress, InvalidAmount, InvalidAsset, Repeated, Required> kind;

    // The key of the text the send page shows: "send.error.uri_no_address",
    // "send.error.uri_invalid_amount", "send.error.uri_invalid_asset", "send.error.uri_repeated",
    // "send.error.uri_required".
    std::string_view text_key() const;
    friend bool operator==(const Error&, const Error&) = default;
};

// The chain that the scheme of `text` (what comes before its first colon, the text trimmed of
// white space) names, whatever its letter case: "bitcoin", or "liquidnetwork" and
// "liquidtestnet"; none for any other text.
std::optional<Chain> scheme_chain(std::string_view text);

// None when `text` is not a payment URI of a known scheme (the caller takes it as a bare
// address). Otherwise its parts, or the first error among its parameters, read in order with
// their names in lower case: "amount", "assetid" (Liquid only; ignored on Bitcoin), "label" and
// "message", each at most once; any other "req-" parameter is refused; the rest is ignored. A
// label or message of white space only is dropped.
std::optional<std::expected<PaymentUri, Error>> parse(std::string_view text);

}  // namespace velmarin_wallet::payment_uri
